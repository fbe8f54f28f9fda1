/*
 * Lets a designer edit popup menus on private copies and hands the result to the session only on
 * apply. LoadValues clones the session's configuration into FConfig and gives each kind's editor a
 * clone of its menu; ApplyValues collects the editors' menus back into FConfig and sends the
 * session a clone. The kinds run without gaps from kFirstEditedMenuKind to kLastEditedMenuKind,
 * and the loops and the panel array rely on that range.
 */
#include "designer/tools/design_menu_page.h"

#include <utility>

#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tabs.h"

namespace kr {

TDesignMenuEditPropPanel::TDesignMenuEditPropPanel(plat::TComponent* owner)
    : TAppOptPropPanelCustom(owner) {
  SetCaption("Настройка меню конструктора");
  SetImageAddr("list2::::edit");
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 0, 0);
    FTabs = LayoutAddControl<TKRTabControl>();
  }
  // Turned on before the loop, which expects a new tab at the last index as soon as a panel takes
  // the tab control as its parent.
  FTabs->SetAutoTabs(true);
  for (std::uint8_t kind = kFirstEditedMenuKind; kind <= kLastEditedMenuKind; ++kind) {
    auto* panel = new TDesignMenuEditPanel(this);
    panel->SetMenuKind(kind);
    panel->SetParent(FTabs);
    // The tab made for the panel shows its caption and image.
    TKRTab* tab = FTabs->GetTab(FTabs->TabCount() - 1);
    tab->Text().SetText(panel->Caption());
    if (!panel->ImageAddr().empty()) tab->Image().SetImageAddr(panel->ImageAddr());
    FPanels[kind - kFirstEditedMenuKind] = panel;
  }
  FTabs->SetTabIndex(0);
}

TDesignMenuEditPropPanel::~TDesignMenuEditPropPanel() = default;

bool TDesignMenuEditPropPanel::IsAvailable() { return IsDesignerSessionNow(); }

TClientSession* TDesignMenuEditPropPanel::Session() {
  TClientApplication* application = ClientApplication();
  return application ? dynamic_cast<TClientSession*>(application->GetClientSession()) : nullptr;
}

TDesignMenuEditPanel* TDesignMenuEditPropPanel::KindPanel(std::uint8_t kind) const {
  // Keeps the index inside FPanels; the subtraction below turns the first kind into slot 0.
  if (kind < kFirstEditedMenuKind || kind > kLastEditedMenuKind) return nullptr;
  return FPanels[kind - kFirstEditedMenuKind];
}

TKRActionList* TDesignMenuEditPropPanel::SessionActions() const {
  TClientSession* session = Session();
  return session ? session->SessionActions() : nullptr;
}

void TDesignMenuEditPropPanel::LoadValues() {
  TClientSession* session = Session();
  std::unique_ptr<TDesignMenuConfig> config =
      session ? TDesignMenuConfig::Clone(session->DesignMenuConfig()) : nullptr;
  // Without a session the editors start from a default configuration, so FConfig is set after
  // every load.
  FConfig = config ? std::move(config) : std::make_unique<TDesignMenuConfig>();
  TKRActionList* actions = SessionActions();
  for (std::uint8_t kind = kFirstEditedMenuKind; kind <= kLastEditedMenuKind; ++kind) {
    TDesignMenuEditPanel* panel = KindPanel(kind);
    panel->SetSessionActions(actions);
    panel->SetItems(TDesignMenuItem::Clone(FConfig->GetMenu(kind)));
    panel->LoadValues();
  }
}

void TDesignMenuEditPropPanel::ApplyValues() {
  if (!FConfig) FConfig = std::make_unique<TDesignMenuConfig>();
  for (std::uint8_t kind = kFirstEditedMenuKind; kind <= kLastEditedMenuKind; ++kind) {
    TDesignMenuEditPanel* panel = KindPanel(kind);
    // Has to come before Items() is read, so that the tree includes the editor's pending changes.
    panel->ExecuteApply();
    FConfig->SetMenu(kind, TDesignMenuItem::Clone(panel->Items()));
  }
  if (TClientSession* session = Session()) {
    // The page keeps FConfig for another Apply, so the session gets a clone.
    session->SetDesignMenuConfig(TDesignMenuConfig::Clone(FConfig.get()));
  }
}

void RegisterDesignMenuPage() {
  // A second registration of one class would raise the list's error.
  if (AppOptPanelClassList().Contains(&TDesignMenuEditPropPanel::ClassInfo())) return;
  RegisterAppOptPanelClass<TDesignMenuEditPropPanel>();
}

}  // namespace kr
