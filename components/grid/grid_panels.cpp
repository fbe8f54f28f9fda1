/*
 * Fills the designer's property pages from the selected grid or column and writes the edited
 * values back. Each page fetches its entity through a dynamic cast, so an entity of another kind
 * counts as none: loading then shows fallback values or leaves the page alone, and applying
 * changes nothing on it. Controls are built in the constructors and must exist before LoadValues
 * or ApplyValues runs. Between the two the edits live in the controls, except for the modify path
 * and the text look, which are kept as private copies until applied. The sorting switches go
 * further than the column and change the shared settings of its data source.
 */
#include "components/grid/grid_panels.h"

#include <utility>

#include "components/attr/dp_attr.h"
#include "components/attr/dp_attr_panel.h"
#include "components/base/components_services.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "datasources/base/ds_sorting.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/numconv.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/controls/button.h"
#include "ui/controls/form.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/grids/cell_grid.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

// The path field's button while a path is set, and while none is.
constexpr const char* kClearPathImage = "res>cancel";
constexpr const char* kChoosePathImage = "view";
// The mode of the form-options panel: a reference with creation.
constexpr int kGridFormOptionsMode = 3;

// The mode is stored as each item's data, which is what SelectByData matches in LoadValues and
// SelectedMode reads back. Item order and captions can therefore change freely, but an item
// without its mode would break both directions.
void FillModeItems(TKRComboBox& combo) {
  combo.AddItem("Запрещена", "cancel", gmmNone);
  combo.AddItem("Внутри сетки", kGridImageName, gmmInternal);
  combo.AddItem("Через объектную форму", "form", gmmForm);
}

// Turns the selected item's data back into a mode. Data that is neither gmmNone nor gmmForm ends
// as gmmInternal, the same mode the page shows when it has no grid.
TGridModifyMode SelectedMode(const TKRComboBox& combo) {
  switch (combo.GetSelectedData()) {
    case gmmNone: return gmmNone;
    case gmmForm: return gmmForm;
    default: return gmmInternal;
  }
}

// The row height as the cell grid keeps it; any other text is refused as no integer.
std::int32_t ParseRowHeight(const std::string& text) {
  const std::int32_t height = plat::StrToInt(text);
  // The limits are inclusive: 1 and kMaxRowHeight pass, while "0" parses well as a number and is
  // still refused here with the same error as text that is no number.
  if (height < 1 || height > kMaxRowHeight) {
    plat::RaiseInvalidInteger(text);
  }
  return height;
}

// The attribute of a column whose sorting the designer may set: the column's client source and
// its attribute part's valid address; nil otherwise.
const TOMAttrAddr* SortableColumnAttr(TDGridColumn* column, TClDataSource** source) {
  *source = column ? dynamic_cast<TClDataSource*>(column->DataSource()) : nullptr;
  auto* part = column ? dynamic_cast<TDPAttr*>(column->DataPart()) : nullptr;
  const TOMAttrAddr* address = part ? part->GetAttrAddr() : nullptr;
  // The source may already be written when nil is returned, for example for a client source whose
  // column has no attribute part. Callers must therefore test the returned address and not the
  // source; a non-nil address guarantees a non-nil source.
  if (!*source || !TOMAddr::IsValid(address)) return nullptr;
  return address;
}

// Two nils do not count as equal, so a source with no default sorting attribute does not match a
// column that has no attribute either.
bool SameAttr(const TOMAttrAddr* left, const TOMAttrAddr* right) {
  return left && right && left->IsEqualTo(*right);
}

}  // namespace

// --- TGridPropsPanel -----------------------------------------------------------------------------

TGridPropsPanel::TGridPropsPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Настройка сетки");
  SetImageAddr(kGridImageName);
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  LayoutAddGroupBox("Визуальные характеристики", gbVertical | gbPushFirst);
  FHeader = LayoutAddCheckBox("Показывать шапку", nullptr);
  FLines = LayoutAddCheckBox("Показывать линии сетки", nullptr);
  FRowHeight = LayoutAddEdit("Высота строки", ckLeft);
  FSlaveList = LayoutAddCheckBox("Задавать список дочернему источнику данных", nullptr);
  LayoutPop();
}

TGridPropsPanel::~TGridPropsPanel() = default;

TDGrid* TGridPropsPanel::Grid() const { return dynamic_cast<TDGrid*>(Entity()); }

void TGridPropsPanel::LoadValues() {
  TDGrid* grid = Grid();
  // A grid can be present without its control. The look settings are then shown as off or empty,
  // while the slave-list switch is still read from the grid itself.
  TKRGridCtrl* control = grid ? grid->Control() : nullptr;
  FHeader->SetChecked(control && control->HeaderVisible());
  FLines->SetChecked(control && control->DrawLines());
  FRowHeight->SetTextSilently(control ? plat::IntToStr(control->RowHeight()) : std::string());
  FSlaveList->SetChecked(grid && grid->DefineSlaveList());
}

void TGridPropsPanel::ApplyValues() {
  TDGrid* grid = Grid();
  if (!grid) return;
  TKRGridCtrl* control = grid->Control();
  if (control) {
    control->SetHeaderVisible(FHeader->Checked());
    control->SetDrawLines(FLines->Checked());
  }
  // Parsed before anything below is written, so refused text leaves the grid's height and the
  // stored default as they were. The parse does not depend on the control, and the default is
  // stored even when there is no control to receive the height.
  const std::int32_t height = ParseRowHeight(FRowHeight->Text().Text());
  if (control) control->SetRowHeight(height);
  // The next grid made, on any form, starts with this height.
  TConfigStore store(kGridConfigStore);
  store.WriteCell(kGridDefaultRowHeightKey, IntegerToCell(height));
  grid->SetDefineSlaveList(FSlaveList->Checked());
}

// --- TGridFormsPanel -----------------------------------------------------------------------------

TGridFormsPanel::TGridFormsPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Создание/Модификация");
  SetImageAddr("::new::edit");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FCreateMode = LayoutAddComboBox("Создание", ckTop, nullptr);
  FModifyMode = LayoutAddComboBox("Модификация / Просмотр", ckTop, nullptr);
  LayoutPop();
  FPathField = LayoutAddDataField(kChoosePathImage, "Просмотр объекта по пути", ckLeft,
                                  [this](TObject*) { ModifyPathButtonClick(); });
  if (TKRImagePanel* label = GetCaptionLabel(FPathField)) label->Image().SetImageAddr("view");
  // The option is added to those the field already has. Being read-only, the field only displays
  // the path; FModifyPath holds the real value and is changed through the button.
  FPathField->SetOptions(FPathField->Options() | poReadOnly);
  FDelete = LayoutAddCheckBox("Удаление разрешено", nullptr);
  FOptionsHost = LayoutAddControl<TKRPanel>();
  FOptionsHost->SetVisible(false);
  // Both combo boxes must be filled before the first LoadValues, which selects their items by
  // mode.
  for (TKRComboBox* combo : {FCreateMode, FModifyMode}) FillModeItems(*combo);
}

TGridFormsPanel::~TGridFormsPanel() = default;

TDGrid* TGridFormsPanel::Grid() const { return dynamic_cast<TDGrid*>(Entity()); }

void TGridFormsPanel::LoadValues() {
  TDGrid* grid = Grid();
  FCreateMode->SelectByData(grid ? grid->CreateMode() : gmmInternal);
  FModifyMode->SelectByData(grid ? grid->ModifyMode() : gmmInternal);
  // The page edits its own clone, so clearing or choosing a path leaves the grid untouched until
  // ApplyValues.
  FModifyPath = grid ? CloneOMAddr(grid->ModifyPath()) : nullptr;
  ShowModifyPath();
  // The check box says "allowed" while the grid stores "disabled", so the value is inverted here
  // and again in ApplyValues. Without a grid the box is cleared.
  FDelete->SetChecked(grid && !grid->DeleteDisabled());

  const auto& make = plat::ServicePart<TComponentsServices>().MakeFormOptionsPanel;
  // The options are requested only when there is also a hook to make a panel for them, so a load
  // without the hook does not call EnsureFormOptions on the grid.
  TFormLoadOptions* options = grid && make ? grid->EnsureFormOptions() : nullptr;
  // Made anew on every load: a former panel may edit another grid's options.
  delete FOptionsPanel;
  // Cleared before the hook is called: if making the new panel throws, or there are no options,
  // the field does not keep a pointer to the deleted panel.
  FOptionsPanel = nullptr;
  if (options) {
    FOptionsPanel = make(FOptionsHost, options, kGridFormOptionsMode);
    if (FOptionsPanel) {
      FOptionsPanel->SetParent(FOptionsHost);
      FOptionsPanel->SetAlignClient(true);
      FOptionsPanel->LoadValues();
    }
  }
  // The hook may return nil even when options exist, so visibility follows the panel actually made
  // and not the options.
  FOptionsHost->SetVisible(FOptionsPanel != nullptr);
}

void TGridFormsPanel::ApplyValues() {
  TDGrid* grid = Grid();
  if (!grid) return;
  if (FOptionsPanel) FOptionsPanel->ApplyValues();
  grid->SetCreateMode(SelectedMode(*FCreateMode));
  grid->SetModifyMode(SelectedMode(*FModifyMode));
  grid->SetDeleteDisabled(!FDelete->Checked());
  // An invalid path is written as nil, the same as a cleared one. The grid receives a second
  // clone, so the page keeps its own copy and can go on editing after an apply.
  grid->SetModifyPath(TOMAddr::IsValid(FModifyPath.get()) ? CloneOMAddr(FModifyPath.get())
                                                          : nullptr);
}

void TGridFormsPanel::ModifyPathButtonClick() {
  // The button is a toggle. With a path set, one click clears it and opens no dialog; choosing a
  // different path takes a second click.
  if (FModifyPath) {
    FModifyPath.reset();
    ShowModifyPath();
    return;
  }
  TDGrid* grid = Grid();
  auto* source = grid ? dynamic_cast<TCustomDataSource*>(grid->DataSource()) : nullptr;
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  // The class is checked before the dialog is made, because its type id becomes the root of the
  // tree to choose from.
  if (!TOMAddr::IsValid(classAddr)) RaiseError(kNoSourceClass);
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  dialog->SetParent(plat::Application().MainForm);
  dialog->Manager()->Options = kGridModifyPathTreeOptions;
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(classAddr->IDT));
  if (TKRButton* button = FPathField->GetButton()) {
    dialog->SetTarget(button);
  } else {
    dialog->SetTarget(FPathField);
  }
  // Reached only with no path set, so cancelling leaves the path empty.
  if (dialog->ShowModal() != mrOk) return;
  // The chosen node may be something other than an attribute; the cast then gives nil and the
  // choice is ignored.
  auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr());
  if (!chosen) return;
  // Cloned because the dialog is destroyed when this method returns, and the page needs an address
  // of its own.
  FModifyPath = CloneOMAddr(chosen);
  ShowModifyPath();
}

// Brings the field's text, icon and button picture in line with FModifyPath. It must be called
// after each change of the path, since the picture tells whether the next click will clear or
// choose.
void TGridFormsPanel::ShowModifyPath() {
  if (FModifyPath) {
    ShowEntityOnControl(FPathField, FModifyPath.get(), kShowIcon | kShowCaption);
  } else {
    FPathField->Image().SetImage(nullptr);
    FPathField->SetTextSilently(std::string());
  }
  if (TKRButton* button = FPathField->GetButton()) {
    button->Image().SetImageAddr(FModifyPath ? kClearPathImage : kChoosePathImage);
  }
}

// --- TDGridColumnPropPanel -----------------------------------------------------------------------

TDGridColumnPropPanel::TDGridColumnPropPanel(plat::TComponent* owner)
    : TDataFieldPropPanel(owner) {
  SetCaption("Колонка");
  SetImageAddr("attr_store_mode#0");
  TLayoutSaver saver;
  // The field panel's layout goes on.
  SetCurrentLayout(OwnLayout());
  FTemplate = LayoutAddCaptioned<TTemplateField>("Шаблон", ckLeft);
  FHideZero = LayoutAddCheckBox("Скрыть нулевые значения", nullptr);
  FAutoSelect = LayoutAddCheckBox("Автовыделение текста", nullptr);
  FSortingGroup = LayoutAddGroupBox("Сортировка", gbVertical | gbPushFirst);
  FSortable = LayoutAddCheckBox("Разрешить по этой колонке", nullptr);
  FDefaultSort = LayoutAddCheckBox("Сортировать по умолчанию по этой колонке", nullptr);
  LayoutPop();
}

TDGridColumnPropPanel::~TDGridColumnPropPanel() = default;

TDGridColumn* TDGridColumnPropPanel::Column() const {
  return dynamic_cast<TDGridColumn*>(Entity());
}

void TDGridColumnPropPanel::LoadValues() {
  TDataFieldPropPanel::LoadValues();
  TDGridColumn* column = Column();
  TCustomDataPart* part = column ? column->DataPart() : nullptr;
  // Without a data part the kind is 0 and the default template is empty, so nothing from the
  // previously shown column stays in the field.
  FTemplate->SetKind(static_cast<std::uint8_t>(part ? AtomClassKind(part->ValueClass()) : 0));
  FTemplate->SetDefaultTemplate(part ? part->GetTemplate() : std::string());
  FTemplate->SetTemplate(column ? column->Template() : std::string());

  auto* edit = dynamic_cast<TDGridEdit*>(column);
  // The two switches exist only on TDGridEdit columns. For other columns they are hidden and also
  // unchecked below, so no old state is carried over.
  FHideZero->SetLayoutVisible(edit != nullptr);
  FAutoSelect->SetLayoutVisible(edit != nullptr);
  FHideZero->SetChecked(edit && edit->HideZeroValue());
  FAutoSelect->SetChecked(edit && !edit->DenyAutoSelect());

  TClDataSource* source = nullptr;
  const TOMAttrAddr* attr = SortableColumnAttr(column, &source);
  FSortable->SetEnabled(attr != nullptr);
  FDefaultSort->SetEnabled(attr != nullptr);
  // The source is dereferenced only after the attribute test, which is what guarantees that it is
  // set.
  FSortable->SetChecked(attr && source->SortingProps().IsSortAttr(attr));
  FDefaultSort->SetChecked(attr && SameAttr(source->SortingProps().DefSortingAttr(), attr));
}

void TDGridColumnPropPanel::ApplyValues() {
  TDataFieldPropPanel::ApplyValues();
  TDGridColumn* column = Column();
  if (!column) return;
  column->SetTemplate(FTemplate->GetTemplate());
  // The same cast as in LoadValues: for other column kinds the hidden switches are not written.
  if (auto* edit = dynamic_cast<TDGridEdit*>(column)) {
    edit->SetHideZeroValue(FHideZero->Checked());
    edit->SetDenyAutoSelect(!FAutoSelect->Checked());
  }
  TClDataSource* source = nullptr;
  const TOMAttrAddr* attr = SortableColumnAttr(column, &source);
  if (!attr) return;
  TDSSortingProps& sorting = source->SortingProps();
  sorting.SetAttrSorted(attr, FSortable->Checked());
  // Read after SetAttrSorted, so the default is compared as it stands once that call is done.
  const bool isDefault = SameAttr(sorting.DefSortingAttr(), attr);
  // Only a real change is written. Checked while another column is the default moves the default
  // here; unchecked while this column is the default clears it; unchecked while another column is
  // the default leaves that one alone.
  if (FDefaultSort->Checked() && !isDefault) {
    sorting.SetDefSortingAttr(CloneOMAddr(attr));
  } else if (!FDefaultSort->Checked() && isDefault) {
    sorting.SetDefSortingAttr(nullptr);
  }
}

// --- TGridEditTextPropsPanel ---------------------------------------------------------------------

TGridEditTextPropsPanel::TGridEditTextPropsPanel(plat::TComponent* owner)
    : TSEPropPanel(owner), FWorkText(std::make_unique<TKRTextContainer>()) {
  SetCaption("Свойства текста");
  SetImageAddr("caption");
  const auto& makeSelectors = plat::ServicePart<TComponentsServices>().MakeTextLookSelectors;
  // Without the hook the page keeps its caption and picture but gets no layout, and FLookGroup
  // stays nil. The working copy already exists, so loading and applying still work.
  if (!makeSelectors) return;
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FLookGroup = LayoutAddGroupBox("Визуальные свойства", gbVertical | gbPushFirst);
  // The selectors receive the container itself. LoadValues therefore refills it with Assign;
  // replacing the object would leave them with the old one.
  makeSelectors(FLookGroup, *FWorkText, false);
  LayoutPop();
}

TGridEditTextPropsPanel::~TGridEditTextPropsPanel() = default;

TDGridEdit* TGridEditTextPropsPanel::Column() const { return dynamic_cast<TDGridEdit*>(Entity()); }

void TGridEditTextPropsPanel::LoadValues() {
  if (TDGridEdit* column = Column()) FWorkText->Assign(&column->TextOptions());
}

void TGridEditTextPropsPanel::ApplyValues() {
  // Copies the whole working text back, so LoadValues must have run for this column first or its
  // options would be overwritten with those of the earlier content.
  if (TDGridEdit* column = Column()) column->TextOptions().Assign(FWorkText.get());
}

// --- Registration --------------------------------------------------------------------------------

void RegisterGridPanelClasses() {
  TClassList& classes = StoredClassList();
  for (TClass panel : {&TGridPropsPanel::ClassInfo(), &TGridFormsPanel::ClassInfo(),
                       &TDGridColumnPropPanel::ClassInfo(), &TGridEditTextPropsPanel::ClassInfo()}) {
    // The test for each class makes a repeated call harmless and lets a partly filled list be
    // completed.
    if (!classes.Contains(panel)) classes.RegisterClass(panel);
  }
}

}  // namespace kr
