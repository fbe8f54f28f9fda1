// The designer half of the client session: run and design mode, the session's actions and the
// toolbar actions, the designer's selection and context actions, the design popup menus, the
// designer desktop and the layout store.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/config_store.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_session.h"
#include "runtime/client/docking.h"
#include "runtime/omui/entity_display.h"
#include "runtime/client/toolbar_manager.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/panel.h"
#include "ui/controls/size_editor.h"

namespace kr {

namespace {

constexpr const char* kLogSource = "SC_Client";

// Stored records deeper than this are damage, not a layout: they are refused before the
// recursive readers (design-menu items) walk them.
constexpr int kMaxLayoutRecordDepth = 64;

// The name an unnamed toolbar action gets: "A" and the caption's checksum read as a signed
// 32-bit number, without its sign.
std::string ToolbarActionName(const std::string& caption) {
  const auto checksum = static_cast<std::int32_t>(BufferChecksum(caption.data(), caption.size()));
  std::string digits = std::to_string(checksum);
  if (!digits.empty() && digits.front() == '-') digits.erase(0, 1);
  return "A" + digits;
}

// A cell read from the layout store must be a sound cell tree whose nodes nest no deeper than
// the limit; else "Повреждено дерево ячеек: ..." is raised.
void CheckLayoutRecord(PConstCell cell) {
  if (CellKind(cell) != kCellTree) {
    RaiseError("Повреждено дерево ячеек: ячейка не является деревом");
  }
  CheckCellTreeBlock(cell, CellSize(cell));
  TCellTreeReader reader(cell);
  std::vector<std::pair<PConstCell, int>> pending;
  if (PConstCell root = reader.Root()) pending.emplace_back(root, 1);
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (CellKind(node) != kCellNode) continue;
    if (depth > kMaxLayoutRecordDepth) {
      RaiseError("Повреждено дерево ячеек: слишком глубокая вложенность");
    }
    const std::uint32_t slots = CellDataSize(node) / 4;
    for (std::uint32_t slot = 1; slot <= slots; ++slot) {
      if (PConstCell child = reader.Child(node, slot)) pending.emplace_back(child, depth + 1);
    }
  }
}

// Reads one part of the layout from a stored record. The record comes from a file: when reading
// raises, the part gets back the state it had (saved before) and the failure is logged, so a
// damaged key costs only itself.
void LoadLayoutPart(const char* key, const std::function<TCellHolder()>& save,
                    const std::function<void(PConstCell)>& load, PConstCell cell) {
  if (!cell) return;
  TCellHolder before;
  try {
    CheckLayoutRecord(cell);
    before = save();
    load(cell);
  } catch (const std::exception& error) {
    TSysLog::WriteAs(kLogSource, std::string("Раскладка \"") + key +
                                     "\" не прочитана: " + error.what());
    if (before) {
      try {
        load(before.get());
      } catch (const std::exception&) {
        // What we wrote ourselves reads back; should it not, the part stays as reading left it.
      }
    }
  }
}

// A menu item of a configured design menu that stands for a session action: the configured
// caption and icon stay when the action changes (the action's own would replace them).
class TConfiguredMenuItem : public TKRMenuItem {
 public:
  TConfiguredMenuItem(plat::TComponent* owner, std::string caption, std::string icon)
      : TKRMenuItem(owner), FConfigCaption(std::move(caption)), FConfigIcon(std::move(icon)) {}

 protected:
  void ActionChange(TObject* sender, bool checkDefaults) override {
    TKRMenuItem::ActionChange(sender, checkDefaults);
    if (!FConfigCaption.empty()) CaptionContainer().SetText(FConfigCaption);
    if (!FConfigIcon.empty()) ImageContainer().SetImageAddr(FConfigIcon);
  }

 private:
  std::string FConfigCaption;
  std::string FConfigIcon;
};

plat::TMenuItem* AddActionItem(plat::TMenu& menu, plat::TMenuItem& parent,
                               TKRCustomAction* action, const TDesignMenuItem* config) {
  auto item = std::make_unique<TConfiguredMenuItem>(&menu, config ? config->Caption : "",
                                                    config ? config->Icon : "");
  parent.Add(item.get());
  TConfiguredMenuItem* added = item.release();  // the parent's tree (and the menu) hold it now
  added->SetAction(action);
  return added;
}

// Adds the configured sub-items of `config` under `parent`. An item naming a session action
// becomes that action's item (the action leaves the candidates); an item without an action name
// becomes a group of its sub-items. An item naming an action the session does not have adds no
// item of its own: its sub-items take its place in its parent, so that the commands configured
// beneath it are not lost with it.
void AddConfiguredItems(plat::TMenu& menu, plat::TMenuItem& parent, const TDesignMenuItem& config,
                        TKRActionList& actions, std::vector<TKRCustomAction*>& candidates) {
  for (int i = 0; i < config.Count(); ++i) {
    const TDesignMenuItem& entry = *config.Item(i);
    plat::TMenuItem* under = nullptr;
    if (!entry.ActionName.empty()) {
      TKRCustomAction* action = actions.FindByName(entry.ActionName);
      if (action) {
        candidates.erase(std::remove(candidates.begin(), candidates.end(), action),
                         candidates.end());
        under = AddActionItem(menu, parent, action, &entry);
      } else {
        under = &parent;
      }
    } else {
      under = TKRMenuItem::CreateWithImage(&parent, nullptr, entry.Caption, entry.Icon);
    }
    AddConfiguredItems(menu, *under, entry, actions, candidates);
  }
}

// An item is visible when its action is, or when it is a plain entry (no action, no sub-items,
// no separator), or when one of its sub-items is visible.
bool UpdateItemVisibility(plat::TMenuItem& item) {
  bool anySub = false;
  for (int i = 0; i < item.Count(); ++i) anySub = UpdateItemVisibility(*item.Items(i)) || anySub;
  bool visible = anySub;
  if (auto* action = dynamic_cast<plat::TCustomAction*>(item.Action())) {
    visible = visible || action->Visible();
  } else if (!item.Action()) {
    visible = visible || (item.Count() == 0 && !item.IsLine());
  }
  item.SetVisible(visible);
  return visible;
}

// The selected entity's design-menu kind; -1 when it has no design menu (kinds 0..4 have one).
int MenuKindOf(const TScenarioEntity* entity) {
  const int kind = entity ? entity->GetDesignMenuKind() : 0;
  return kind >= 0 && kind < TDesignMenuConfig::kMenuKinds ? kind : -1;
}

// The form the address names, when it exists and is not deleted.
TOMForm* ExistingForm(const TCustomValue* address) {
  const auto* form = dynamic_cast<const TOMFormAddr*>(address);
  if (!form || !TOMAddr::IsValid(form)) return nullptr;
  TOMForm* found = OMGlobal().FormByAddr(*form);
  return found && !found->IsDeleted() ? found : nullptr;
}

}  // namespace

// --- Run mode ---------------------------------------------------------------------------------

void TClientSession::SetEditMode(bool value) {
  FEditMode = value ? 1 : 0;
  UpdateRunMode();
}

void TClientSession::SetDesignerDesktop(bool value) {
  FDesignerDesktop = value ? 1 : 0;
  UpdateRunMode();
}

void TClientSession::UpdateRunMode() {
  const std::uint8_t run = (FEditMode == 0 && FDesignerDesktop == 0) ? 1 : 0;
  if (run == FRunMode) return;
  FRunMode = run;
  if (run) {
    FSaveSignal->Emit();
    SizeEditors().Clear();
  }
  FModeChangedSignal->Emit();
  SetDesignMode(!run);
  MapContextActions();
}

void TClientSession::SetPerUserPainter(bool value) { FPerUserPainter = value ? 1 : 0; }

void TClientSession::RecordDesignChange(TObject* entity, const std::string& caption) {}

// --- Actions ----------------------------------------------------------------------------------

void TClientSession::RegisterAction(TKRCustomAction* action) {
  if (!action) return;
  FActions->AddAction(action);
  if (TClientApplication* application = GetClientApplication()) {
    if (TKRActionList* main = application->GetMainActions()) main->AddAction(action);
  }
  // A menu built before the action came would never offer it.
  FDesignMenusDirty = 1;
}

void TClientSession::RegisterActions(const std::vector<TKRCustomAction*>& actions) {
  for (TKRCustomAction* action : actions) RegisterAction(action);
}

void TClientSession::AddToolbarActions(const std::vector<TKRCustomAction*>& actions) {
  for (TKRCustomAction* action : actions) {
    auto* toolAction = dynamic_cast<TKRAction*>(action);
    if (!toolAction) continue;
    if (toolAction->Name().empty()) toolAction->SetName(ToolbarActionName(toolAction->Caption()));
    // Owned by the manager as a component; freed again when the manager refuses it.
    auto tool = std::make_unique<TActionTool>(FToolbarManager, toolAction);
    FToolbarManager->AddTool(tool.get());
    tool.release();
  }
}

// --- Selection and context actions --------------------------------------------------------------

void TClientSession::SelectEntity(TScenarioEntity* entity, plat::TPoint point,
                                  plat::TPoint secondPoint) {
  FSelection->SetSelected(entity);
  FSelection->Point = point;
  FSelection->SecondPoint = secondPoint;
  MapContextActions();
  BuildDesignMenus();
  UpdateDesignMenuCaption();
  const int kind = MenuKindOf(entity);
  if (kind >= 0 && FDesignMenus[kind]) FDesignMenus[kind]->Popup(point.X, point.Y);
}

void TClientSession::MapContextActions() {
  if (!Application() || !Application()->Session()) return;
  // A free in progress (a form closing, its frames going with its controls) leaves a tree that is
  // half-destroyed: the mappers run from the loop once the free is over. Without a loop to post
  // to they run now; the selection has let go of every entity being freed.
  if (EntityFreeInProgress() &&
      AppSignals().PostCallOnce(&TClientSession::DeferredMapContextActions,
                                reinterpret_cast<void*>(
                                    static_cast<std::uintptr_t>(FHandle.Value()))) >= 0) {
    return;
  }
  kr::MapContextActions(FContextActions, FMappers, FActions);
}

void TClientSession::DeferredMapContextActions(void* handle) {
  // The session may have gone meanwhile: its handle then reads as nil.
  auto* self = plat::GlobalHandleTable().Lookup<TClientSession>(
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle)));
  if (!self || self->FDestroying) return;
  if (!self->Application() || !self->Application()->Session()) return;
  kr::MapContextActions(self->FContextActions, self->FMappers, self->FActions);
}

// --- Design menus ------------------------------------------------------------------------------

TKRPopupMenu* TClientSession::DesignMenu(int kind) const {
  if (kind < 0 || kind >= TDesignMenuConfig::kMenuKinds) return nullptr;
  return FDesignMenus[kind].get();
}

void TClientSession::SetDesignMenuConfig(std::unique_ptr<TDesignMenuConfig> config) {
  FDesignMenuConfig = config ? std::move(config) : std::make_unique<TDesignMenuConfig>();
  FDesignMenusDirty = 1;
}

void TClientSession::BuildDesignMenus() {
  const int kind = MenuKindOf(FSelection->Selected());
  if (kind < 0) return;
  if (FDesignMenus[kind] && !FDesignMenusDirty) return;
  // Dirty menus of the other kinds go too: they are made again when their kind is next shown.
  if (FDesignMenusDirty) {
    for (auto& menu : FDesignMenus) menu.reset();
  }
  FDesignMenusDirty = 0;
  auto menu = std::make_unique<TKRPopupMenu>();
  TKRMenuItem::CreateHeader(menu.get(), " ");
  std::vector<TKRCustomAction*> candidates;
  for (int i = 0; i < FActions->Count(); ++i) {
    auto* action = dynamic_cast<TDesignAction*>(FActions->GetAction(i));
    if (action && action->OffersKind(kind)) candidates.push_back(action);
  }
  if (const TDesignMenuItem* config = FDesignMenuConfig->GetMenu(kind)) {
    AddConfiguredItems(*menu, *menu->Items(), *config, *FActions, candidates);
  }
  for (TKRCustomAction* action : candidates) AddActionItem(*menu, *menu->Items(), action, nullptr);
  FDesignMenus[kind] = std::move(menu);
}

void TClientSession::UpdateDesignMenuCaption() {
  TScenarioEntity* entity = FSelection->Selected();
  const int kind = MenuKindOf(entity);
  if (kind < 0 || !FDesignMenus[kind]) return;
  plat::TMenuItem* root = FDesignMenus[kind]->Items();
  if (entity && root->Count() > 0) {
    if (auto* header = dynamic_cast<TKRMenuItem*>(root->Items(0)); header && header->IsHeader()) {
      std::string caption = entity->GetDesignCaption();
      if (caption.empty()) caption = entity->ClassType().ClassName();
      header->CaptionContainer().SetText(caption);
    }
  }
  for (int i = 0; i < root->Count(); ++i) UpdateItemVisibility(*root->Items(i));
}

// --- Design sizing frames -----------------------------------------------------------------------

void TClientSession::ConnectSizingFrames() {
  FFrameConnections = std::make_unique<TSignalConnections>(this);
  TSizeEditorList& frames = SizeEditors();
  FFrameConnections->Connect(frames.SelectionSignal(),
                             SignalHandler<&TClientSession::SizingFrameSelection>(this));
  FFrameConnections->Connect(frames.ApplySignal(),
                             SignalHandler<&TClientSession::SizingFrameApplied>(this));
}

void TClientSession::SizingFrameSelection(TObject* sender, std::intptr_t parameter) {
  auto* frame = dynamic_cast<TSizeEditor*>(sender);
  plat::TControl* control = frame ? frame->Target() : nullptr;
  auto* entity = dynamic_cast<TScenarioEntity*>(
      control ? TCustomScenarioEntity::FindByControl(control) : nullptr);
  if (entity) {
    if (parameter == plat::lnAdded) {
      FSelection->AddEntity(entity);
    } else {
      FSelection->RemoveEntity(entity);
    }
  }
  MapContextActions();
}

void TClientSession::SizingFrameApplied(TObject* sender, std::intptr_t parameter) {
  try {
    TSizeEditorList& frames = SizeEditors();
    TSizeEditor* first = frames.Count() > 0 ? frames.GetEditor(0) : nullptr;
    plat::TControl* control = first ? first->Target() : nullptr;
    TCustomScenarioEntity* entity =
        control ? TCustomScenarioEntity::FindByControl(control) : nullptr;
    if (entity) RecordDesignChange(entity, "Изменение размера/перемещение");
  } catch (const std::exception&) {
    // Recording is advisory: the move itself goes on.
  }
}

// --- Designer desktop ---------------------------------------------------------------------------

void TClientSession::OpenDesignerDesktop() {
  TOMGlobal& facade = OMGlobal();
  if (!facade.IsOpen() || ExistingForm(FDesktopAddress.get())) return;
  std::unique_ptr<TCustomValue> desktop;
  // The last desktop first: a form is made only when nothing else can be shown.
  try {
    TConfigStore store(kSessionLayoutStore);
    if (PConstCell cell = store.ReadCell(kLayoutLastDesktop)) {
      std::unique_ptr<TCustomValue> last = CellToValue(cell);
      if (ExistingForm(last.get())) desktop = std::move(last);
    }
  } catch (const std::exception& error) {
    TSysLog::WriteAs(kLogSource,
                     std::string("Последний рабочий стол не прочитан: ") + error.what());
  }
  if (!desktop) {
    TOMType* superclass = facade.SuperclassType();
    if (!superclass) return;
    if (TOMForm* form = FindTypeForm(TOMTypeAddr(superclass->ID), ftConstructDesktop, fkNone)) {
      desktop = form->FormAddr();
    } else {
      desktop = CreateTypeForm(*superclass, kDesignerDesktopName, ftConstructDesktop, fkObject);
    }
  }
  SetDesktop(std::move(desktop));
}

// --- Layout -------------------------------------------------------------------------------------

void TClientSession::SaveLayout() {
  if (!FLayoutLoaded) return;
  TConfigStore store(kSessionLayoutStore);
  if (IsDesignerSession()) store.WriteCell(kLayoutDesignerMenus, FDesignMenuConfig->AsCell());
  store.WriteCell(kLayoutToolbars, FToolbarManager->SaveToRecord());
  TDockHostPanel* hosts[] = {FDockLeft, FDockTop, FDockRight, FDockBottom};
  if (std::all_of(std::begin(hosts), std::end(hosts), [](auto* host) { return host; })) {
    TObjMaker maker(TObjMaker::CreateNew);
    for (int i = 0; i < 4; ++i) {
      TMakerChildScope field(maker, i + 1);
      hosts[i]->SaveToMaker(maker);
    }
    store.WriteCell(kLayoutDockHosts, maker.DetachTree(true));
  }
  if (FPerUserPainter) {
    store.WriteCell(kLayoutPainterPrefix + LoginInfo().UserName,
                    FPainterImage->SaveToCell().release());
  }
  if (IsDesignerSession() && FDesktopAddress) {
    store.WriteCell(kLayoutLastDesktop, ValueToCell(FDesktopAddress.get()));
  }
}

void TClientSession::LoadLayout() {
  TConfigStore store(kSessionLayoutStore);
  auto read = [&store](const std::string& key) -> PConstCell {
    try {
      return store.ReadCell(key);
    } catch (const std::exception& error) {
      TSysLog::WriteAs(kLogSource, "Раскладка \"" + key + "\" не прочитана: " + error.what());
      return nullptr;
    }
  };

  LoadLayoutPart(
      kLayoutDesignerMenus, [this] { return TCellHolder(FDesignMenuConfig->AsCell()); },
      [this](PConstCell cell) {
        auto config = std::make_unique<TDesignMenuConfig>();
        config->LoadFromCell(cell);
        SetDesignMenuConfig(std::move(config));
      },
      read(kLayoutDesignerMenus));

  LoadLayoutPart(
      kLayoutToolbars, [this] { return TCellHolder(FToolbarManager->SaveToRecord()); },
      [this](PConstCell cell) { FToolbarManager->LoadFromRecord(cell); }, read(kLayoutToolbars));

  TDockHostPanel* hosts[] = {FDockLeft, FDockTop, FDockRight, FDockBottom};
  if (std::all_of(std::begin(hosts), std::end(hosts), [](auto* host) { return host; })) {
    LoadLayoutPart(
        kLayoutDockHosts,
        [&hosts] {
          TObjMaker maker(TObjMaker::CreateNew);
          for (int i = 0; i < 4; ++i) {
            TMakerChildScope field(maker, i + 1);
            hosts[i]->SaveToMaker(maker);
          }
          return TCellHolder(maker.DetachTree(true));
        },
        [&hosts](PConstCell cell) {
          TObjMaker maker(TObjMaker::CreateOn, const_cast<PCellTree>(cell), false);
          for (int i = 0; i < 4; ++i) {
            if (!maker.IsNode(i + 1)) continue;
            TMakerChildScope field(maker, i + 1);
            hosts[i]->LoadFromMaker(maker);
          }
        },
        read(kLayoutDockHosts));
  }

  const std::string painterKey = kLayoutPainterPrefix + LoginInfo().UserName;
  LoadLayoutPart(
      painterKey.c_str(), [this] { return FPainterImage->SaveToCell(); },
      [this](PConstCell cell) {
        FPainterImage->LoadFromCell(cell);
        FPainterImage->Changed();
      },
      read(painterKey));

  FLayoutLoaded = 1;
}

void TClientSession::QuickSave() {
  FSaveSignal->Emit();
  SaveLayout();
}

}  // namespace kr
