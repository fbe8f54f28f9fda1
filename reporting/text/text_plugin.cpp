/*
 * Creates report entities under the session's selected entity in answer to menu actions, and fits
 * the context menu to what that entity already holds. A handler calls Target, which reads the
 * selection and records the change, then makes the child, builds its view and focuses its control.
 * The actions are made in AfterConstruction and registered in SessionOpened, so construction has
 * to come first. The mapper fetches the same action objects from the plug-in by index, and that
 * index also ties together the caption table, the handlers and FActions.
 */
#include "reporting/text/text_plugin.h"

#include <memory>
#include <mutex>

#include "components/base/components_services.h"
#include "components/design/ds_props_plugin.h"
#include "components/design/place_entity.h"
#include "components/grid/grid_plugin.h"
#include "components/parts/calc_part.h"
#include "datasources/client/cl_data_source.h"
#include "designer/formdesign/decor_plugin.h"
#include "designer/formdesign/std_actions.h"
#include "platform/gui/application.h"
#include "reporting/page/design_plugin_support.h"
#include "reporting/text/text_containers.h"
#include "reporting/text/text_fields.h"
#include "reporting/text/text_list.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/controls/form.h"

namespace kr {

namespace {

// Every action belongs to the text reports' design menu (kind 4).
constexpr std::uint8_t kTextReportKinds = 1 << 4;

struct TRepTextActionInfo {
  const char* Name;
  const char* Caption;
  const char* Hint;
  const char* ImageAddr;
};

// Rows stand in the order of TRepTextActionIndex, because AfterConstruction uses the row number as
// the index into both the handlers and FActions. A row moved alone would put its caption on
// another action's handler.
constexpr std::array<TRepTextActionInfo, kRepTextActionCount> kActionInfos{{
    {kRepTextNewLineAction, "Новая строка", "", "attr_store_mode::::new"},
    {kRepTextLabelAction, "Текстовая метка", "Метка в текстовом отчёте", "caption"},
    {kRepTextSpecSymbolAction, "Специальный символ", "", "metric"},
    {kRepTextListAction, "Список", "", "scroll"},
    {kRepTextXMLAction, "XML контейнер", "", "object::::create_child_class"},
    {kRepTextBoolAction, "Логический контейнер", "", "object::::question2"},
}};

// Holds indices into FActions, here 1, 2, 0, 3, 4, 5, so the registration order can differ from
// the enum without disturbing the tables.
constexpr std::array<int, kRepTextActionCount> kRegistrationOrder{
    rtaLabel, rtaSpecSymbol, rtaNewLine, rtaList, rtaXMLContainer, rtaBoolContainer};

// A container of the class in the target with a formula part, its view built and shown.
template <class T>
T* PlaceContainer(TScenarioEntity& target, TClientSession& session, const char* formula) {
  T* container = NewChild<T>(target, session);
  try {
    // The source and the formula part are set before BuildView, so the view is built from a
    // container that already has both.
    container->SetDataSource(target.FindDataSourceRef());
    auto part = std::make_unique<TDPCalc>();
    part->SetFormula(formula);
    container->SetDataPart(std::move(part));
    container->BuildView();
    container->ShowView();
  } catch (...) {
    // A container that failed halfway is freed before the error passes on, so the target does not
    // keep a partly built child. Focusing comes after the try block, so an error there leaves the
    // finished container in place.
    FreeEntity(container);
    throw;
  }
  container->FocusControl();
  return container;
}

// The grid placing wizard offering the sources, at the selection's point on the main panel.
TClDataSource* RunListWizard(TClientSession& session,
                             const std::vector<TClDataSource*>& candidates) {
  auto dialog = std::make_unique<TGridPlaceDialog>();
  dialog->SetDataSources(candidates);
  TClientApplication* client = session.GetClientApplication();
  plat::TWinControl* host = client ? client->GetMainPanel() : nullptr;
  // Without a client application or a main panel the application's main form is the host. With
  // neither, the dialog is shown without a parent or a computed position.
  if (!host) host = plat::Application().MainForm;
  if (host) {
    dialog->SetParent(host);
    // The selection's point is in screen coordinates and SetBounds takes the parent's, hence the
    // conversion through the same host that became the parent. The dialog keeps its own size.
    const plat::TPoint at = host->ScreenToClient(session.Selection()->Point);
    dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
    dialog->SetPositionMode(pmKeepInParent);
  }
  if (dialog->ShowModal() != mrOk) return nullptr;
  return dialog->Result();
}

// Holds lines: has children and the first is a line.
bool HoldsLines(TCustomScenarioEntity& entity) {
  // The count is tested first, so an empty entity answers false without asking for child 0.
  // Looking at one child is enough only while lines and elements are not mixed in one entity.
  return entity.GetChildCount() > 0 && dynamic_cast<TRepTextLine*>(entity.GetChild(0));
}

}  // namespace

// --- TRepTextPlugin ----------------------------------------------------------------------------

TRepTextPlugin::TRepTextPlugin(plat::TComponent* owner) : TCustomFormPlugin(owner) {
  Caption = "Текстовые отчеты";
  Description = "Работа с отчетами, выгружаемыми в текстовом виде";
  Category = "Дизайн";
  ImageName = "list:printer";
  ListWizard = &RunListWizard;
}

TRepTextPlugin::~TRepTextPlugin() = default;

void TRepTextPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomFormPlugin::Notification(component, operation);
  // FActions holds plain pointers to components that can be destroyed before the plug-in, so a
  // removal is passed on together with the array.
  if (operation == plat::TOperation::opRemove) ForgetRemovedAction(FActions, component);
}

void TRepTextPlugin::AfterConstruction() {
  TCustomFormPlugin::AfterConstruction();
  // Outside a client application FActions keeps its null entries. Action then returns nil, and
  // SessionOpened finds nothing to register.
  if (!GetClientApplication()) return;
  // The handlers follow the enum as well: entry 1 is PlaceLabel, which the loop below joins with
  // row 1 of kActionInfos and stores at rtaLabel, also 1.
  const std::array<plat::TNotifyEvent, kRepTextActionCount> handlers{
      [this](TObject*) { NewLine(); },
      [this](TObject*) { PlaceLabel(); },
      [this](TObject*) { PlaceSpecSymbol(); },
      [this](TObject*) { PlaceList(); },
      [this](TObject*) { PlaceXMLContainer(); },
      [this](TObject*) { PlaceBoolContainer(); },
  };
  for (std::size_t i = 0; i < kActionInfos.size(); ++i) {
    const TRepTextActionInfo& info = kActionInfos[i];
    FActions[i] = new TDesignAction(this, 0, handlers[i], info.ImageAddr, info.Hint, info.Caption,
                                    info.Name, kTextReportKinds);
  }
}

void TRepTextPlugin::SessionOpened() {
  TCustomFormPlugin::SessionOpened();
  TClientSession* session = CurrentSession();
  if (!session) return;
  for (int index : kRegistrationOrder) {
    // An entry can be null when no actions were made, so each one is tested before it is
    // registered.
    if (TDesignAction* action = FActions[static_cast<std::size_t>(index)]) {
      session->RegisterAction(action);
    }
  }
}

TDesignAction* TRepTextPlugin::Action(int index) const {
  // With kRepTextActionCount equal to 6, indices 0 to 5 pass; the check comes before the cast,
  // which would turn -1 into a huge index.
  if (index < 0 || index >= kRepTextActionCount) return nullptr;
  return FActions[static_cast<std::size_t>(index)];
}

TClientSession* TRepTextPlugin::CurrentSession() const { return PluginClientSession(*this); }

// A non-null result also means that a session exists, which is why the handlers dereference
// CurrentSession() without a test of their own. The listener hears of the change before the
// session records it, and both happen before the handler creates anything.
TScenarioEntity* TRepTextPlugin::Target(const char* caption) {
  TClientSession* session = CurrentSession();
  TScenarioEntity* target = session ? session->Selection()->Selected() : nullptr;
  if (!target) return nullptr;
  if (OnAnnounce) OnAnnounce(target, caption);
  session->RecordDesignChange(target, caption);
  return target;
}

TScenarioEntity* TRepTextPlugin::NewLine() {
  TScenarioEntity* target = Target("Создание строки в текстовом отчёте");
  if (!target) return nullptr;
  auto* after = dynamic_cast<TRepTextLine*>(target);
  // With a line selected the new one becomes its sibling, otherwise a child of the selected
  // entity. A line whose parent is not a TScenarioEntity gives null here, and nothing is created.
  auto* parent = after ? dynamic_cast<TScenarioEntity*>(after->ParentEntity()) : target;
  if (!parent) return nullptr;
  auto* line = NewChild<TRepTextLine>(*parent, *CurrentSession());
  try {
    line->BuildView();
    if (after) {
      // The visual order and the entity order are kept separately, so both are moved: after a line
      // whose control and entity indices are both 2, the new line takes 3 in each. The control's
      // index is set only when both lines have a control.
      if (after->Control() && line->Control()) {
        line->Control()->SetIndex(after->Control()->GetIndex() + 1);
      }
      line->SetIndex(after->GetIndex() + 1);
      // The layout is redone last, once both indices have their final values.
      if (line->Control()) RelayoutTextItem(line->Control());
    }
  } catch (...) {
    FreeEntity(line);
    throw;
  }
  line->FocusControl();
  return line;
}

TScenarioEntity* TRepTextPlugin::PlaceLabel() {
  TScenarioEntity* target = Target("Создание метки в текстовом отчёте");
  if (!target) return nullptr;
  auto* label = NewChild<TRepTextLabel>(*target, *CurrentSession());
  try {
    // Building is the step guarded here: if it throws, the label is freed and the caller sees the
    // error, not a half-made entity.
    label->BuildView();
  } catch (...) {
    FreeEntity(label);
    throw;
  }
  label->FocusControl();
  return label;
}

TScenarioEntity* TRepTextPlugin::PlaceSpecSymbol() {
  TScenarioEntity* target = Target("Создание специального символа");
  if (!target) return nullptr;
  auto* symbol = NewChild<TRepTextSpecSymbol>(*target, *CurrentSession());
  try {
    symbol->BuildView();
  } catch (...) {
    FreeEntity(symbol);
    throw;
  }
  symbol->FocusControl();
  return symbol;
}

TScenarioEntity* TRepTextPlugin::PlaceList() {
  TScenarioEntity* target = Target("Размещение списка в текстовом отчёте");
  if (!target) return nullptr;
  TClientSession& session = *CurrentSession();
  // The source is chosen before the list is created, so a cancelled wizard leaves no entity to
  // remove. An empty ListWizard counts as cancelled.
  TClDataSource* source = ListWizard ? ListWizard(session, TextListCandidates(*target)) : nullptr;
  if (!source) return nullptr;
  auto* list = NewChild<TRepTextList>(*target, session);
  try {
    list->BuildView();
    // Here the view is built before the source is set, the reverse of PlaceContainer, and it is
    // shown only when both steps are done.
    list->SetDataSource(source);
    list->ShowView();
  } catch (...) {
    FreeEntity(list);
    throw;
  }
  list->FocusControl();
  return list;
}

TScenarioEntity* TRepTextPlugin::PlaceXMLContainer() {
  TScenarioEntity* target = Target("Размещение XML контейнера в текстовом отчёте");
  if (!target) return nullptr;
  return PlaceContainer<TRepTextXMLContainer>(*target, *CurrentSession(), kXMLContainerFormula);
}

TScenarioEntity* TRepTextPlugin::PlaceBoolContainer() {
  TScenarioEntity* target = Target("Размещение логического контейнера в текстовом отчёте");
  if (!target) return nullptr;
  return PlaceContainer<TRepTextBoolContainer>(*target, *CurrentSession(), kBoolContainerFormula);
}

// --- TRepTextActionMapper ----------------------------------------------------------------------

void TRepTextActionMapper::MapActions() {
  TCustomActionMapper::MapActions();
  TScenarioEntity* entity = MappedEntity(*this);
  if (!entity) return;
  // Both helpers accept null, so a plug-in that is not found or an action that was not made just
  // leaves its menu item untouched.
  const auto offer = [this](TKRCustomAction* action) {
    if (action) AddContextAction(action);
  };
  const auto hide = [this](TKRCustomAction* action) {
    if (action) HideContextAction(action);
  };
  auto* plugin = FindPlugin<TRepTextPlugin>();
  const auto own = [plugin](int index) { return plugin ? plugin->Action(index) : nullptr; };
  auto* std = FindPlugin<TStdScenarioActionsPlugin>();
  auto* decor = FindPlugin<TDecorEntityPlugin>();
  auto* dsProps = FindPlugin<TDSPropsPlugin>();
  auto* placer = FindPlugin<TDesignOMEntityPlugin>();

  const bool line = dynamic_cast<TRepTextLine*>(entity) != nullptr;
  const bool list = dynamic_cast<TRepTextListCustom*>(entity) != nullptr;
  // A list counts as a container too, so the rules for elements and new lines below cover it.
  const bool container = dynamic_cast<TRepTextXMLContainer*>(entity) ||
                         dynamic_cast<TRepTextBoolContainer*>(entity) || list;
  const bool page = dynamic_cast<TRepTextPage*>(entity) != nullptr;
  const bool holdsLines = HoldsLines(*entity);

  // An empty container passes both this test and the next one and is offered elements and a new
  // line alike. Its first child decides: a label there leaves the elements, a line leaves only the
  // new line.
  if ((line || container) && !holdsLines) {
    offer(placer ? placer->PlaceAction() : nullptr);
    for (int index : {rtaLabel, rtaSpecSymbol, rtaList, rtaXMLContainer, rtaBoolContainer}) {
      offer(own(index));
    }
  }
  if (container && (entity->GetChildCount() == 0 || holdsLines)) offer(own(rtaNewLine));
  // A selected line is offered a new line whatever it contains, since NewLine puts that one beside
  // it and not inside.
  if (line) offer(own(rtaNewLine));
  if (page) hide(std ? std->Action(saDelete) : nullptr);
  // This test goes by the entity's menu kind, not its class, so it applies independently of the
  // flags computed above.
  if (entity->GetDesignMenuKind() == kTextReportContainerKind) {
    hide(std ? std->Action(saVisualProps) : nullptr);
    hide(decor ? decor->CreateAction(0) : nullptr);
  }
  if (page || list || line) offer(dsProps ? dsProps->Action() : nullptr);
}

// --- Registration ------------------------------------------------------------------------------

std::vector<TClDataSource*> TextListCandidates(TScenarioEntity& entity) {
  std::vector<TClDataSource*> candidates;
  for (TScenarioDataSource* source : entity.GetDataSources(false)) {
    auto* client = dynamic_cast<TClDataSource*>(source);
    // Sources that are not client sources, or not lists, are skipped and the rest keep their
    // order. When none fits, the wizard receives an empty vector.
    if (client && client->GetIsList()) candidates.push_back(client);
  }
  return candidates;
}

TScenarioEntity* MakeTextReportItem(int kind, TScenarioEntity* parent, int) {
  if (kind != rikTextList) return nullptr;
  auto* list = new TRepTextList(parent);
  try {
    list->SetParentEntity(parent);
    // The session comes from the parent, so a list made without a parent is returned with no
    // session set.
    if (parent) list->SetSession(parent->GetSession());
  } catch (...) {
    FreeEntity(list);
    throw;
  }
  return list;
}

void RegisterTextPluginClasses() {
  static std::once_flag once;
  // Later calls skip the registration. If it throws, call_once leaves the flag unset and the next
  // call tries again.
  std::call_once(once, [] {
    RegisterPluginClasses({&TRepTextPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TRepTextActionMapper::ClassInfo()});
  });
}

}  // namespace kr
