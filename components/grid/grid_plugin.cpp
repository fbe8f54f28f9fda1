/*
 * Puts grids onto scenario forms and ties the grid tools into the designer. The plugin makes its
 * actions once and registers them with each session that opens; the action mapper later finds them
 * there by name and offers those that suit the selected entity. Placing asks for a list data
 * source in a one-page dialog and then builds the grid inside the selected container, while moving
 * shifts a column among its siblings and in the header together. A property adapter separately
 * exposes the border width of image columns. The registration functions at the end make all this
 * known and may be called repeatedly.
 */
#include "components/grid/grid_plugin.h"

#include <memory>
#include <mutex>

#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/data/ds_pickers.h"
#include "components/design/design_forms.h"
#include "components/design/ds_props_plugin.h"
#include "components/fields/fields_plugin.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/grid/grid_panels.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/grids/cell_grid.h"

namespace kr {

namespace {

// The design-action kind of the grid tools.
constexpr std::uint8_t kGridActionKinds = 4;

}  // namespace

// --- TGridPlaceDialog ----------------------------------------------------------------------------

TGridPlaceDialog::TGridPlaceDialog(plat::TComponent* owner) : TKRMasterDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Размещение сетки");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr(kGridImageName);
  FSourcePage = AddPage("Укажите источник данных", "ds");
  {
    TLayoutSaver saver;
    LayoutBegin(FSourcePage, loVertical, -1, -1);
    FSourceTree = LayoutAddControl<TDSListTree>();
  }
  FSourceTree->OnDSChange = [this](TDSListTree*, TCustomDataSource*) { UpdateFinish(); };
  SetFirstFocused(FSourceTree);
  // Nothing is chosen yet, so this leaves OK disabled until the tree reports a suitable source.
  UpdateFinish();
}

TGridPlaceDialog::~TGridPlaceDialog() {
  // The handler captures this dialog. It is taken off first so that a selection change during the
  // rest of the destruction cannot call UpdateFinish on an object already partly gone.
  if (FSourceTree) FSourceTree->OnDSChange = nullptr;
}

TClDataSource* TGridPlaceDialog::ChosenDataSource() const {
  // A selected source of another kind gives nil, just like no selection, and so keeps OK disabled.
  return FSourceTree ? dynamic_cast<TClDataSource*>(FSourceTree->GetSelectedDS()) : nullptr;
}

TKRMasterPage* TGridPlaceDialog::NextPage() {
  // Before the first page there is no current page, which leads to the source page; from there nil
  // ends the sequence.
  return CurrentPage() == nullptr ? FSourcePage : nullptr;
}

void TGridPlaceDialog::ChangePage(TKRMasterPage* page) {
  if (page == FSourcePage) {
    // The tree is filled on entering the page, so SetDataSources must be called before the dialog
    // is shown.
    FSourceTree->SetDSList(TDSPickList(FDataSources.begin(), FDataSources.end()));
  }
  TKRMasterDialog::ChangePage(page);
  // Asked again after the base call, so the state of OK that remains is the one that fits the
  // current selection.
  UpdateFinish();
}

void TGridPlaceDialog::ApplyValues() {
  TKRMasterDialog::ApplyValues();
  // The result is fixed only when the values are applied. PlaceGrid reads it after mrOk and still
  // checks it for nil.
  FResult = ChosenDataSource();
}

void TGridPlaceDialog::UpdateFinish() { ActionOk->SetEnabled(ChosenDataSource() != nullptr); }

// --- Placing and moving --------------------------------------------------------------------------

std::vector<TClDataSource*> GridPlaceCandidates(TScenarioEntity* entity) {
  std::vector<TClDataSource*> sources;
  if (!entity) return sources;
  for (TScenarioDataSource* source : entity->GetDataSources(true)) {
    auto* client = dynamic_cast<TClDataSource*>(source);
    // Only client sources that are lists qualify. The result may be empty, in which case the
    // dialog offers nothing and cannot be confirmed through its OK action.
    if (client && client->GetIsList()) sources.push_back(client);
  }
  return sources;
}

// Returns the new grid, or nil when nothing is selected, the dialog is cancelled or no source
// results. An error while the grid is being set up removes it and goes on to the caller.
TDGrid* PlaceGrid(TClientSession& session) {
  TScenarioEntity* container = session.Selection()->Selected();
  if (!container) return nullptr;
  // Copied before the modal dialog runs, so the grid lands at the point where the command was
  // given even if the selection's point changes meanwhile.
  const plat::TPoint point = session.Selection()->Point;
  TClDataSource* source = nullptr;
  {
    auto dialog = std::make_unique<TGridPlaceDialog>();
    dialog->SetDataSources(GridPlaceCandidates(container));
    TClientApplication* client = session.GetClientApplication();
    plat::TWinControl* host = client ? client->GetMainPanel() : nullptr;
    // The main form stands in when there is no main panel. With neither, the dialog is shown
    // without a parent and keeps its own position.
    if (!host) host = plat::Application().MainForm;
    if (host) {
      // At the selection's point, kept within the main panel.
      dialog->SetParent(host);
      // The selection's point is in screen coordinates, while the bounds of a child are relative
      // to its parent.
      const plat::TPoint at = host->ScreenToClient(point);
      dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
      dialog->SetPositionMode(pmKeepInParent);
    }
    if (dialog->ShowModal() != mrOk) return nullptr;
    // Taken out while the dialog still exists; the block ends before the grid is made, so the
    // dialog is gone by then.
    source = dialog->Result();
  }
  if (!source) return nullptr;

  auto made = std::make_unique<TDGrid>();
  TDGrid* grid = made.get();
  // Ownership passes to the container here. The raw pointer is needed from now on, as the unique
  // pointer no longer holds the grid.
  container->InsertComponent(made.release());
  try {
    // The order matters: parent and session are set before the view is built, and the source,
    // position and display follow on the finished view.
    grid->SetParentEntity(container);
    grid->SetSession(&session);
    grid->BuildView();
    grid->SetDataSource(source);
    PlaceEntityAt(grid, point, -1);
    grid->ShowView();
    grid->FocusControl();
  } catch (...) {
    // No smart pointer guards the grid any more, so a half-built one would stay in the container
    // unless it is freed here.
    FreeEntity(grid);
    throw;
  }
  return grid;
}

// Moves the first selected entity if it is a column, and returns whether it moved. Nothing happens
// in run mode, without a parent entity, or when the move would pass either end; there is no
// wrapping round.
bool MoveGridColumn(TClientSession& session, int delta) {
  if (session.IsRunMode()) return false;
  TScenarioSelection* selection = session.Selection();
  TScenarioEntity* first = selection->GetCount() > 0 ? selection->GetItem(0) : nullptr;
  auto* column = dynamic_cast<TDGridColumn*>(first);
  if (!column || !column->ParentEntity()) return false;
  TDGrid* grid = column->Grid();
  // The columns are the grid's children; a column not yet shown in the header counts among the
  // siblings only.
  const int count = grid ? grid->ColumnCount() : column->ParentEntity()->GetChildCount();
  const int index = column->GetIndex();
  const int target = index + delta;
  // The target must fit both the header and the list of siblings. With 3 header columns and 4
  // children, moving index 2 by 1 gives 3, which is a valid child position but is refused because
  // the header has no such place. Index 0 moved by -1 is refused as negative.
  if (index < 0 || target < 0 || target >= count ||
      target >= column->ParentEntity()->GetChildCount()) {
    return false;
  }
  column->SetIndex(target);
  // The header column gets the same index so that the display order keeps up with the child order.
  // A column not yet shown has no header column to move.
  if (TGridColumn* header = column->HeaderColumn()) header->SetIndex(target);
  return true;
}

// --- TGridPlugin ---------------------------------------------------------------------------------

TGridPlugin::TGridPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = "Сценарная сетка";
  Description = "Сценарная сетка и все что с ней связано";
  Category = "Дизайн";
  ImageName = "classes";
}

TGridPlugin::~TGridPlugin() = default;

void TGridPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // Works on the addresses of the fields so that the matching field itself is cleared.
  // SessionOpened would otherwise register an action that has been destroyed.
  for (TDesignAction** action : {&FPlace, &FMoveLeft, &FMoveRight}) {
    if (component == *action) *action = nullptr;
  }
}

void TGridPlugin::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  // Without a client application no actions are made; the fields stay nil and SessionOpened passes
  // over them.
  if (!GetClientApplication()) return;
  FPlace = new TDesignAction(
      this, 0,
      [this](TObject*) {
        // The session is looked up at each click and not captured, because the action is made
        // before a session opens and may be used with several in turn.
        if (TClientSession* session = PluginClientSession(*this)) PlaceGrid(*session);
      },
      kGridImageName, "", "Разместить сетку", kPlaceGridAction, kGridActionKinds);
  FMoveLeft = new TDesignAction(
      this, plat::ShortCut(plat::VK_LEFT, plat::ssCtrl),
      [this](TObject*) {
        if (TClientSession* session = PluginClientSession(*this)) MoveGridColumn(*session, -1);
      },
      "left", "", "Переместить колонку влево", kColumnMoveLeftAction, kGridActionKinds);
  FMoveRight = new TDesignAction(
      this, plat::ShortCut(plat::VK_RIGHT, plat::ssCtrl),
      [this](TObject*) {
        if (TClientSession* session = PluginClientSession(*this)) MoveGridColumn(*session, 1);
      },
      "right", "", "Переместить колонку вправо", kColumnMoveRightAction, kGridActionKinds);
}

void TGridPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = PluginClientSession(*this);
  if (!session) return;
  for (TDesignAction* action : {FPlace, FMoveLeft, FMoveRight}) {
    // The same action objects are registered with every session opened, and a field cleared by
    // Notification is skipped.
    if (action) session->RegisterAction(action);
  }
}

// --- TGridActionMapper ---------------------------------------------------------------------------

void TGridActionMapper::MapActions() {
  auto* session = dynamic_cast<TClientSession*>(Session());
  // Context actions belong to a session at work on a scenario; for a designer desktop nothing is
  // offered.
  if (!session || session->DesignerDesktop()) return;
  TScenarioEntity* entity = session->Selection()->Selected();
  if (!entity) return;
  TKRActionList* actions = session->SessionActions();
  const auto offer = [this, actions](const char* name) {
    // A name with no registered action is passed over. That matters for the text and label
    // actions, which this plugin does not make and which are offered only if the session has them.
    if (TKRCustomAction* action = actions ? actions->FindByName(name) : nullptr) {
      AddContextAction(action);
    }
  };
  // Asked of the entity's base: an entity on its way out answers as that base, and is offered
  // nothing.
  const TCustomScenarioEntity* base = entity;
  const TClassInfo* kind = &base->ClassType();
  if (kind->InheritsFrom(&TDesignCustomForm::ClassInfo()) ||
      InheritsFromClassNamed(kind, "TDecorPanel")) {
    // The branches exclude one another and this one is tested first: an entity that matches here
    // gets only the placing action.
    offer(kPlaceGridAction);
  } else if (dynamic_cast<TDGridColumn*>(entity)) {
    offer(kColumnMoveLeftAction);
    offer(kColumnMoveRightAction);
    offer(kEditTextAction);
  } else if (dynamic_cast<TDGrid*>(entity)) {
    offer(kCreateLabelAction);
  }
}

// --- TDGridImagePropAdapter ---------------------------------------------------------------------

TDGridImagePropAdapter::TDGridImagePropAdapter() = default;

bool TDGridImagePropAdapter::Accepts(TObject* object) const {
  // The hook is part of the test because EntityAssigned cannot make the property without it.
  return plat::ServicePart<TComponentsServices>().MakeTypedProp &&
         dynamic_cast<TDGridImage*>(object) != nullptr;
}

void TDGridImagePropAdapter::EntityAssigned() {
  const auto& make = plat::ServicePart<TComponentsServices>().MakeTypedProp;
  // The property is made once and kept when the adapter is given another entity; a second pass
  // would add it twice.
  if (FBorder || !make) return;
  const comprops::TPropIdentityText identity{kGridImageBorderPropUid, "Визуальные\\Изображение",
                                             "Ширина границы строки", "prop_width"};
  if (std::unique_ptr<comprops::TComPropCustom> prop = make(plat::TFieldForm::Integer, identity)) {
    // The property itself is moved into AddProp, and FBorder keeps only a plain pointer, used to
    // recognise it in ReadProp and WriteProp.
    FBorder = AddProp(std::move(prop));
  }
}

void TDGridImagePropAdapter::ReadProp(comprops::TComPropCustom* prop) {
  auto* column = dynamic_cast<TDGridImage*>(Entity());
  // Properties other than the border are left alone, and so is the call when the entity is no
  // image column.
  if (!column || !prop || prop != FBorder) return;
  const TCellHolder cell(IntegerToCell(column->ImageBorder()));
  prop->SetValueCell(cell.get());
}

void TDGridImagePropAdapter::WriteProp(comprops::TComPropCustom* prop) {
  auto* column = dynamic_cast<TDGridImage*>(Entity());
  if (!column || !prop || prop != FBorder) return;
  const TCellHolder cell = prop->GetValueCell();
  // The cell must be an integer of at least 4 bytes. A text cell holding "5" or a 2-byte integer
  // is refused with an error naming the property, and the column keeps its border.
  if (CellKind(cell.get()) != kCellInt || CellDataSize(cell.get()) < 4) {
    RaiseErrorFmt("Значение свойства \"%s\" не является целым числом", {prop->GetCaption()});
  }
  column->SetImageBorder(static_cast<std::int32_t>(CellToInteger(cell.get())));
}

// --- Registration --------------------------------------------------------------------------------

void RegisterGridPluginClasses() {
  static std::once_flag once;
  // Plugin and mapper classes are registered once per process. The panel classes stay outside
  // because their registration checks the list itself and can restore entries on a later call.
  std::call_once(once, [] {
    RegisterPluginClasses({&TGridPlugin::ClassInfo()});
    RegisterActionMapperClasses({&TGridActionMapper::ClassInfo()});
  });
  RegisterGridPanelClasses();
}

void RegisterGridPropAdapters(comprops::TPropMan& manager) {
  // Checked against the given manager and not by a static flag, since each manager has its own
  // class list and needs the adapter registered separately.
  if (!manager.Classes().Contains(&TDGridImagePropAdapter::ClassInfo())) {
    manager.RegisterAdapter(&TDGridImagePropAdapter::ClassInfo());
  }
}

}  // namespace kr
