/*
 * Adds the designer's placing actions for page reports and decides where the context menu shows
 * them. After construction the plug-in builds its actions from a static table, and an opening
 * session gets them registered. A triggered action reads the session's selected entity, announces
 * the change, then creates and builds the new child. The mapper looks the plug-in up by class and
 * takes the same actions from it by index, so the table, the handlers and the index enum must keep
 * one order.
 */
#include "reporting/page/reports_plugin.h"

#include <memory>
#include <mutex>

#include "components/base/components_services.h"
#include "components/buttons/buttons_plugin.h"
#include "components/design/ds_props_plugin.h"
#include "components/design/place_entity.h"
#include "designer/formdesign/decor_plugin.h"
#include "designer/formdesign/std_actions.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/containers/class_list.h"
#include "platform/gui/free_watch.h"
#include "runtime/scenario/control_interface.h"
#include "reporting/page/design_plugin_support.h"
#include "reporting/page/report_button.h"
#include "reporting/page/report_form.h"
#include "reporting/page/report_sheet.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/forms/form_declarations.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

// Design-menu kinds: the report button in the forms' menu (2), the sheet items in the sheet's (3).
constexpr std::uint8_t kButtonKinds = 1 << 2;
constexpr std::uint8_t kSheetKinds = 1 << 3;

// A row of the static action table. AfterConstruction copies its values into a TDesignAction; the
// pointers refer to string literals, so the row owns nothing.
struct TReportsActionInfo {
  const char* Name;
  const char* Caption;
  const char* ImageAddr;
  std::uint8_t Kinds;
};

// Rows are matched by position with TReportsActionIndex and with the handler array in
// AfterConstruction. Index 2, for example, is raPlaceLabel, the "PlaceReportLabel" row and the
// handler that calls PlaceDecor(false). Moving a row here alone would put a caption on another
// action's handler.
constexpr std::array<TReportsActionInfo, kReportsActionCount> kActionInfos{{
    {kPlaceReportButtonAction, "Кнопка отчета", "button:printer", kButtonKinds},
    {kPlaceReportMainPanelAction, "Основная панель отчета", "print_panels#2", kSheetKinds},
    {kPlaceReportLabelAction, "Метка", "caption", kSheetKinds},
    {kPlaceReportPanelAction, "Панель", "panel", kSheetKinds},
    {kPlaceReportTableAction, "Разместить отчетную таблицу", "grid", kSheetKinds},
}};

// The placement gap of the sheet that holds the entity's control; the default without one.
std::int32_t SheetGap(TScenarioEntity& entity) {
  // The cast yields null both for an entity without a control and for a control that is no report
  // item, so both cases end at the default gap.
  auto* item = dynamic_cast<TKRReportItem*>(entity.GetControl());
  TKRReportPageCustom* sheet = item ? item->GetPage() : nullptr;
  return sheet ? sheet->GridStep() : TEntityPlacer::kDefaultGap;
}

// Report items are no window controls: the height goes through the control interface.
void SetControlHeight(TScenarioEntity& entity, std::int32_t height) {
  // An entity without a control interface is left as it is. Otherwise the top edge stays and the
  // bottom moves: with Top 20 and a height of 50, Bottom becomes 70.
  TControlInterface* control = entity.ControlInterface();
  if (!control) return;
  plat::TRect bounds = control->GetBoundsRect();
  bounds.Bottom = bounds.Top + height;
  control->SetBoundsRect(bounds);
}

}  // namespace

// --- TReportsPlugin ------------------------------------------------------------------------------

TReportsPlugin::TReportsPlugin(plat::TComponent* owner) : TCustomFormPlugin(owner) {
  Caption = "Отчеты";
  Description = "Предоставляет набор действий для работы с отчетами";
  Category = "Дизайн";
  ImageName = "list:printer";
  // Both wizards are replaceable function members, and these are their defaults. Since they are
  // set in the constructor, a caller can exchange them, or empty them, at any time before an
  // action runs.
  ButtonWizard = [](const std::vector<TClDataSource*>& sources, plat::TPoint point,
                    TReportButtonChoice& choice) {
    return RunPlaceReportMaster(sources, point, choice);
  };
  TableWizard = [](TReportTable& table) { return RunReportTableWizard(table); };
}

TReportsPlugin::~TReportsPlugin() = default;

void TReportsPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomFormPlugin::Notification(component, operation);
  // The actions are components of this plug-in and may be removed before it, so the stored
  // pointers are handed over for cleanup here. Code that reads FActions therefore tests for null.
  if (operation == plat::TOperation::opRemove) ForgetRemovedAction(FActions, component);
}

void TReportsPlugin::AfterConstruction() {
  TCustomFormPlugin::AfterConstruction();
  // Without a client application the slots keep their null initial values; Action then answers
  // null and SessionOpened registers nothing.
  if (!GetClientApplication()) return;
  // The order must follow TReportsActionIndex. The label and the panel share PlaceDecor and differ
  // in its flag: false makes text, true a frame.
  const std::array<plat::TNotifyEvent, kReportsActionCount> handlers{
      [this](TObject*) { PlaceReportButton(); },
      [this](TObject*) { PlaceMainPanel(); },
      [this](TObject*) { PlaceDecor(false); },
      [this](TObject*) { PlaceDecor(true); },
      [this](TObject*) { PlaceTable(); },
  };
  for (std::size_t i = 0; i < kActionInfos.size(); ++i) {
    const TReportsActionInfo& info = kActionInfos[i];
    FActions[i] = new TDesignAction(this, 0, handlers[i], info.ImageAddr, "", info.Caption,
                                    info.Name, info.Kinds);
  }
}

void TReportsPlugin::SessionOpened() {
  TCustomFormPlugin::SessionOpened();
  TClientSession* session = CurrentSession();
  if (!session) return;
  for (TDesignAction* action : FActions) {
    if (action) session->RegisterAction(action);
  }
}

void TReportsPlugin::LoadForm() {
  TFormDecl* decl = FindFormDecl(RequestFormAddr());
  // Returning before the base call is what leaves the request to others: an undeclared form and
  // one of another type both stop here.
  if (!decl || decl->FormType != ftReport) return;
  TCustomFormPlugin::LoadForm();
}

TCustomFormEntity* TReportsPlugin::CreateDefaultForm() {
  TFormLoadParams* request = CurrentRequest();
  return request ? new TReportForm(request->Parent) : nullptr;
}

TDesignAction* TReportsPlugin::Action(int index) const {
  // The range is checked while the index is still signed; a negative value converted to size_t
  // would turn into a huge index.
  if (index < 0 || index >= kReportsActionCount) return nullptr;
  return FActions[static_cast<std::size_t>(index)];
}

TClientSession* TReportsPlugin::CurrentSession() const { return PluginClientSession(*this); }

void TReportsPlugin::Announce(TClientSession& session, TObject* entity,
                              const std::string& caption) {
  // The listener hears the change before the session records it, and an empty listener is skipped.
  if (OnAnnounce) OnAnnounce(entity, caption);
  session.RecordDesignChange(entity, caption);
}

TScenarioEntity* TReportsPlugin::PlaceReportButton() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  // An emptied ButtonWizard ends the action before anything is announced or created.
  if (!selected || !ButtonWizard) return nullptr;
  std::vector<TClDataSource*> sources;
  // The wizard works with client data sources, so sources of other classes are dropped by the
  // cast. The list may end up empty, and the wizard still runs.
  for (TScenarioDataSource* source : selected->GetDataSources(false)) {
    if (auto* client = dynamic_cast<TClDataSource*>(source)) sources.push_back(client);
  }
  TReportButtonChoice choice;
  // The wizard is modal, so the selected entity can be freed while it runs. The watch has to exist
  // before the call, and Gone is read after it, before the pointer is used again.
  const plat::TFreeWatch watch(selected);
  if (!ButtonWizard(sources, session->Selection()->Point, choice) || watch.Gone) return nullptr;
  // The button goes where the wizard was asked for, whatever its modal run selected meanwhile.
  if (session->Selection()->Selected() != selected) session->Selection()->SetSelected(selected);
  Announce(*session, selected, kReportButtonChange);
  // The callback fills the new button from the wizard's choice. Link and form are moved out, so
  // the choice must not be read for them afterwards.
  TDActionButton* button = PlaceButton(
      *session, &TDReportButton::ClassInfo(), [&choice](TDActionButton& made) {
        auto& report = dynamic_cast<TDReportButton&>(made);
        report.SetDataSource(choice.DataSource);
        report.SetAttrAddr(std::move(choice.Link));
        report.SetFormAddr(std::move(choice.Form));
      });
  if (button) button->FocusControl();
  return button;
}

TScenarioEntity* TReportsPlugin::PlaceMainPanel() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return nullptr;
  // The class is checked before the announcement, so a wrong selection raises without a design
  // change being recorded.
  auto* sheet = dynamic_cast<TReportPage*>(selected);
  if (!sheet) RaiseInvalidCast();
  Announce(*session, sheet, kReportMainPanelChange);
  auto* panel = NewChild<TReportPanel>(*sheet, *session);
  // From here the panel exists, so a failure while it is typed, built or focused must free it
  // before the error goes on; otherwise a half-built panel would stay on the sheet.
  try {
    panel->SetPanelType(rptMain);
    panel->BuildView();
    panel->FocusControl();
  } catch (...) {
    FreeEntity(panel);
    throw;
  }
  return panel;
}

// One method serves both decorations. They are announced with the same caption; the flag matters
// just for the decoration type, which is set before the view is built.
TScenarioEntity* TReportsPlugin::PlaceDecor(bool frame) {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return nullptr;
  auto* parent = dynamic_cast<TReportItem*>(selected);
  if (!parent) RaiseInvalidCast();
  Announce(*session, parent, kReportLabelChange);
  auto* decor = NewChild<TReportDecor>(*parent, *session);
  try {
    decor->SetDecorType(frame ? dtFrame : dtText);
    decor->BuildView();
    // Placing comes after BuildView and takes its gap from the sheet that holds the parent, so new
    // items follow that sheet's grid step.
    PlaceEntityAt(decor, session->Selection()->Point, SheetGap(*parent));
    decor->FocusControl();
  } catch (...) {
    FreeEntity(decor);
    throw;
  }
  return decor;
}

// Builds the table with its first row, places and focuses it, and then lets the wizard edit it.
// The final height is worked out last, because the wizard may change the number of rows.
TScenarioEntity* TReportsPlugin::PlaceTable() {
  TClientSession* session = CurrentSession();
  TScenarioEntity* selected = session ? session->Selection()->Selected() : nullptr;
  if (!selected) return nullptr;
  auto* parent = dynamic_cast<TReportItem*>(selected);
  if (!parent) RaiseInvalidCast();
  Announce(*session, parent, kReportTableChange);
  auto* table = NewChild<TReportTable>(*parent, *session);
  try {
    table->BuildView();
    // The table gets the height of one part first, which matches the single row added next.
    SetControlHeight(*table, kReportPartHeight);
    auto* row = NewChild<TReportPanel>(*table, *session);
    row->SetPanelType(rptLine);
    row->BuildView();
    PlaceEntityAt(table, session->Selection()->Point, SheetGap(*parent));
    table->FocusControl();
    // An empty TableWizard counts as confirmed. A refusal frees the table and answers null, so
    // callers must not expect an entity each time.
    if (TableWizard && !TableWizard(*table)) {
      FreeEntity(table);
      return nullptr;
    }
    // Counts the panels directly among the table's components; panels nested deeper are not seen.
    // With three of them the table becomes three times kReportPartHeight high.
    int parts = 0;
    for (int i = 0; i < table->ComponentCount(); ++i) {
      if (dynamic_cast<TReportPanel*>(table->Components(i))) ++parts;
    }
    SetControlHeight(*table, kReportPartHeight * parts);
  } catch (...) {
    FreeEntity(table);
    throw;
  }
  return table;
}

// --- TRepActionMapper ----------------------------------------------------------------------------

void TRepActionMapper::MapActions() {
  TScenarioEntity* entity = MappedEntity(*this);
  if (!entity) return;
  // Both helpers accept null, so a plug-in that isn't loaded simply contributes no action and the
  // conditions below need no checks of their own.
  const auto offer = [this](TKRCustomAction* action) {
    if (action) AddContextAction(action);
  };
  const auto hide = [this](TKRCustomAction* action) {
    if (action) HideContextAction(action);
  };
  auto* reports = FindPlugin<TReportsPlugin>();
  const auto own = [reports](int index) { return reports ? reports->Action(index) : nullptr; };
  auto* std = FindPlugin<TStdScenarioActionsPlugin>();
  auto* decor = FindPlugin<TDecorEntityPlugin>();
  auto* dsProps = FindPlugin<TDSPropsPlugin>();
  auto* placer = FindPlugin<TDesignOMEntityPlugin>();

  const int menuKind = entity->GetDesignMenuKind();
  const int itemKind = entity->GetItemKind();
  auto* sheet = dynamic_cast<TReportPage*>(entity);
  auto* panel = dynamic_cast<TReportPanel*>(entity);
  auto* decoration = dynamic_cast<TReportDecor*>(entity);
  auto* table = dynamic_cast<TReportTable*>(entity);
  // The -1 stands for an entity that is no panel, which lets the later comparisons run without
  // testing the pointer again.
  const int panelKind = panel ? static_cast<int>(panel->PanelType()) : -1;

  if (menuKind == 2 && (itemKind == 1 || itemKind == 2)) offer(own(raPlaceButton));
  if (sheet) offer(own(raPlaceMainPanel));
  // These three go to panels and decorations. A sheet is offered the main panel instead, and a
  // table none of the placing actions.
  if (panel || decoration) {
    offer(own(raPlaceLabel));
    offer(own(raPlacePanel));
    offer(own(raPlaceTable));
  }
  // A table's line panel and the sheet itself can't be deleted from this menu.
  if (panelKind == rptLine || sheet) hide(std ? std->Action(saDelete) : nullptr);
  if (menuKind == 4) {
    hide(std ? std->Action(saVisualProps) : nullptr);
    hide(decor ? decor->CreateAction(0) : nullptr);
  }
  // Line panels and decorations are left out here, unlike the sheet, the table and the four panel
  // types named.
  if (sheet || table || panelKind == rptTopRunTitle || panelKind == rptBottomRunTitle ||
      panelKind == rptMain || panelKind == rptFooter) {
    offer(dsProps ? dsProps->Action() : nullptr);
  }
  if (panel || decoration) offer(placer ? placer->PlaceAction() : nullptr);
  if (table) hide(placer ? placer->PlaceAction() : nullptr);
}

// --- Registration --------------------------------------------------------------------------------

TScenarioEntity* MakeReportPlaceItem(int kind, TScenarioEntity* parent, int panelType) {
  // Unknown kinds are turned away before anything is allocated. For a table the panelType argument
  // is ignored.
  if (kind != rikReportTable && kind != rikReportPanel) return nullptr;
  TScenarioEntity* item = nullptr;
  if (kind == rikReportTable) {
    item = new TReportTable(parent);
  } else {
    auto* panel = new TReportPanel(parent);
    panel->SetPanelType(static_cast<TReportPanelType>(panelType));
    item = panel;
  }
  // The item is already constructed, so a failure while it is attached frees it. Without a parent
  // it gets no session, and the caller has to supply one.
  try {
    item->SetParentEntity(parent);
    if (parent) item->SetSession(parent->GetSession());
  } catch (...) {
    FreeEntity(item);
    throw;
  }
  return item;
}

void RegisterReportsPluginClasses() {
  // Repeated calls, also from several threads, register once. If registration throws, the flag
  // stays unset and the next call tries again.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterPluginClasses({&TReportsPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TRepActionMapper::ClassInfo()});
  });
}

}  // namespace kr
