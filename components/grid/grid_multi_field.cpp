/*
 * Shows several values in one grid cell, a band for each sub-cell, and supplies the designer panel
 * and dialog that edit the sub-cells. The column owns its sub-cells and each sub-cell owns its
 * data part, with a plain pointer back to the column that supplies source, session and value
 * filter. FillCell moves each part to the cell's row, reads its text and then applies the look.
 * Parts read from a record stay in the loading state until ResolveLinks, and their context is
 * updated once the view is built. The panel's rows point straight at the column's sub-cells, so
 * rows and sub-cells must be changed together.
 */
#include "components/grid/grid_multi_field.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "components/data/data_part_panels.h"
#include "components/grid/grid.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/font.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/grids/cell_grid.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

// The helpers are named apart from the other grid files': a unity build compiles them together.
namespace gmf {

// An empty template text stands for no template at all.
std::string ContainerTemplate(const std::string& text) { return text.empty() ? "*" : text; }

// The class of exactly that name in the list; nil when none (the grid designer's panels come
// later).
TClass ClassNamed(const TClassList& list, std::string_view name) {
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
  }
  return nullptr;
}

// A value's band: the template of a shown text, "###" for one that cannot be read or formatted.
void FillBandText(TKRTextContainer& text, TCustomDataPart* part, const TGMFValue& value) {
  // The text stays empty without a part, or when hide-zero is on and the value shows nothing. An
  // empty text takes the plain "*" template, so the sub-cell's template is not applied to a
  // missing value. For a shown "12" the sub-cell's own template is used, then the part's, then "*"
  // when both are empty.
  try {
    std::string shown;
    if (part) {
      TCustomVal* holder = part->GetVal();
      if (!(value.HideZeroValue() && ValueShowsNothing(holder))) {
        shown = TCustomVal::GetText(holder);
      }
    }
    text.DisplayTemplate = shown.empty() ? std::string("*") : ContainerTemplate(value.TemplateText());
    text.SetFormattedText(shown);
  } catch (const std::exception&) {
    // One band that cannot be shown must not cost the whole refresh of the grid.
    text.DisplayTemplate = "*";
    // The failed template may be the cause of the error, so the marker is set as plain text after
    // the template has gone back to "*".
    text.SetText(kGridInvalidText);
  }
}

// The band's look: the sub-cell's own text style, margins and font where the user set them;
// otherwise numbers right-aligned and anything else left-aligned.
void ApplyBandLook(TKRTextContainer& text, TCustomDataPart* part, const TKRTextContainer& options) {
  // ModifyFlags decides each aspect separately: a user who set only the font still gets the
  // alignment chosen from the value class below.
  if (options.ModifyFlags & tmfTextStyle) {
    text.SetTextStyle(options.TextStyle());
  } else {
    // Starts from the band's present style and changes the horizontal bits only, so vertical
    // alignment and ellipsis bits stay. The opposite bits must be cleared because a band refilled
    // with another kind of value still carries the alignment of the last one.
    TTextStyle style = text.TextStyle();
    const TClass valueClass = part ? part->ValueClass() : nullptr;
    if (valueClass && valueClass->InheritsFrom(&TAtomFloat::ClassInfo())) {
      style = (style | tsHorizAlignRight) & ~(tsHorizAlignLeft | tsHorizAlignCenter);
    } else {
      style = (style | tsHorizAlignLeft) & ~(tsHorizAlignCenter | tsHorizAlignRight);
    }
    text.SetTextStyle(style);
  }
  if (options.ModifyFlags & tmfMargins) text.SetMargins(options.Margins());
  if ((options.ModifyFlags & tmfFont) && options.Font()) {
    // The band keeps a font of its own, made once.
    if (!text.Font() || !text.OwnsFont) {
      // A font the band does not own may be in use elsewhere, and the Assign below would change it
      // there too. Later refreshes find an owned font and only assign into it, with no new
      // allocation.
      text.SetFont(new plat::TFont(*options.Font()));
      text.OwnsFont = true;
    }
    text.Font()->Assign(*options.Font());
  }
}

// Parents a dialog to the main panel and places it at the target.
void PlaceDialog(TKRCustomDialog& dialog, TObject* target) {
  // Without a main form the dialog keeps the parent it has; the target is set in either case.
  if (plat::TWinControl* main = plat::Application().MainForm) dialog.SetParent(main);
  dialog.SetTarget(target);
}

}  // namespace gmf

// --- TGMFValue -----------------------------------------------------------------------------------

TGMFValue::TGMFValue() : FTextOptions(std::make_unique<TKRTextContainer>()) {
  // These setters mark their settings in ModifyFlags, so the flags are cleared last. Otherwise
  // ApplyBandLook would take the defaults for user settings and, through the text style, switch
  // off the right alignment of numbers.
  FTextOptions->SetMargins({4, 0, 4, 0});
  FTextOptions->SetTextStyle(tsVertAlignCenter | tsEllipsis);
  // The defaults above are no settings of the user's.
  FTextOptions->ModifyFlags = 0;
}

TGMFValue::~TGMFValue() = default;

void TGMFValue::SetOwner(TDGridMultiField* column) {
  // AddValue sets the owner again on sub-cells that were given it earlier; the early return keeps
  // their parts from being bound a second time.
  if (column == FOwner) return;
  FOwner = column;
  BindPart();
}

void TGMFValue::SetDataPart(std::unique_ptr<TCustomDataPart> part) {
  // Both pointers hold the same object here. The argument must let go of it, or its destructor
  // would free the part that FDataPart still holds.
  if (part && part.get() == FDataPart.get()) {
    (void)part.release();
    return;
  }
  FDataPart = std::move(part);
  BindPart();
}

// Runs after a change of owner or of part, so the two can be set in either order. Without a part
// there is nothing to bind, and the later SetDataPart does the work.
void TGMFValue::BindPart() {
  if (!FDataPart) return;
  FDataPart->SetListMode(true);
  TDGridMultiField* column = FOwner;
  FDataPart->SetDataSource(column ? column->ColumnDataSource() : nullptr);
  FDataPart->SetSession(column ? column->ColumnSession() : nullptr);
  FDataPart->SetOwnerEntity(column);
  // A sub-cell without a column must not keep the old filter, since that lambda holds a plain
  // pointer to the former column.
  if (!column) {
    FDataPart->ValueTypeFilter = nullptr;
    return;
  }
  FDataPart->ValueTypeFilter = [column](const TDPValueType& valueType) {
    return column->AcceptsValueType(valueType);
  };
  // Before the view is built the context is left alone; ViewCreated updates it for each part then.
  if (column->ViewBuilt()) FDataPart->UpdateContext();
}

// The sub-cell's own template wins. With neither a template nor a part the answer is empty, which
// FillBandText turns into "*".
std::string TGMFValue::TemplateText() const {
  if (!FTemplate.empty()) return FTemplate;
  return FDataPart ? FDataPart->GetTemplate() : std::string();
}

std::string TGMFValue::DisplayName() const {
  return FDataPart ? FDataPart->GetDisplayName() : std::string();
}

// The part's class name is stored beside its own record because LoadFromMaker needs the class to
// create the part before it can read the rest. The field numbers 1 and 2 here must match those
// read there.
void TGMFValue::SaveToMaker(TObjMaker& maker) {
  if (FDataPart) {
    TObjMaker record(TObjMaker::CreateNew);
    record.WriteString(1, FDataPart->ClassType().ClassName());
    record.SetCellAt(2, FDataPart->SaveToCell());
    TComponentSaver(&maker).WriteValue(kGMFDataPartKey, record.DetachTree(true));
  }
  TComponentSaver::SaveComponentProps(this, &maker);
  // Always written: an empty record when nothing of the look was set.
  TCellHolder text = FTextOptions->SaveToCell();
  if (!text) {
    TObjMaker empty(TObjMaker::CreateNew);
    text.reset(empty.DetachTree(true));
  }
  TComponentSaver(&maker).WriteValue(kGMFTextOptsKey, text.release());
}

void TGMFValue::LoadFromMaker(TObjMaker& maker) {
  // A record without this key leaves the present part as it is.
  if (PCell cell = TComponentSaver(&maker).ReadValue(kGMFDataPartKey)) {
    TObjMaker record;
    OpenCheckedRecord(cell, record);
    PCell name = record.CellAt(1);
    // Checked before the conversion to a string, so a missing or non-string name raises an error
    // that names the key.
    if (!name || CellKind(name) != kCellStr) {
      RaiseError(plat::Format("Неверный тип значения \"%s\"", {kGMFDataPartKey}));
    }
    // The record is input: the name must be a class of the data-part class list.
    std::unique_ptr<TCustomDataPart> part = CreateDataPart(CellToString(name));
    // The loading flag goes on before the part reads its record and stays on after SetDataPart;
    // the column's ResolveLinks turns it off. Binding comes last, so a part whose record fails to
    // read never replaces the present one.
    part->SetLoading(true);
    if (PCell own = record.CellAt(2)) part->LoadFromCell(own);
    SetDataPart(std::move(part));
  }
  TComponentSaver::LoadComponentProps(this, &maker);
  if (PCell text = TComponentSaver(&maker).ReadValue(kGMFTextOptsKey)) {
    FTextOptions->LoadFromCell(text);
  }
}

// --- TDGridMultiField ----------------------------------------------------------------------------

TDGridMultiField::TDGridMultiField(plat::TComponent* owner) : TDGridColumn(owner) {}

TDGridMultiField::~TDGridMultiField() {
  // The sub-cells' parts name the column as their entity: they go while it still stands.
  FValues.clear();
}

TGMFValue* TDGridMultiField::AddValue(std::unique_ptr<TGMFValue> value) {
  // An empty pointer is refused, so the loops over FValues can use each entry without a null test.
  if (!value) return nullptr;
  value->SetOwner(this);
  FValues.push_back(std::move(value));
  return FValues.back().get();
}

void TDGridMultiField::RemoveValue(TGMFValue* value) {
  // Compares addresses only and does not look into the given sub-cell. Erasing the entry frees the
  // sub-cell, so the caller's pointer is dead afterwards.
  auto found = std::find_if(FValues.begin(), FValues.end(),
                            [value](const auto& held) { return held.get() == value; });
  if (found != FValues.end()) FValues.erase(found);
}

TClDataSource* TDGridMultiField::ColumnDataSource() const {
  // The cast gives nil for a source of another kind as well as for none; FillCell then leaves the
  // cell untouched.
  return dynamic_cast<TClDataSource*>(DataSource());
}

TClientSession* TDGridMultiField::ColumnSession() const {
  return dynamic_cast<TClientSession*>(GetSession());
}

// --- Cells ---

void TDGridMultiField::FillCell(TGridCell* cell) {
  TClDataSource* source = ColumnDataSource();
  if (!cell || !source) return;
  // The cell's Y is the row index in the data source, compared with the current index there to
  // tell the parts whether they are read for the current row.
  const std::int32_t row = cell->Position().Y;
  const bool currentRow = row == source->Selection().CurrentIndex;
  // One band per sub-cell: the bands of sub-cells removed since go.
  cell->TrimValues(ValueCount());
  // Band i belongs to sub-cell i. If a cell held five bands and the column now has three
  // sub-cells, the trim leaves bands 0 to 2, and this loop fills them.
  for (int i = 0; i < ValueCount(); ++i) {
    TGMFValue& value = *FValues[static_cast<std::size_t>(i)];
    TCustomDataPart* part = value.DataPart();
    // The row must be set before FillBandText reads the value: the same part serves all rows of
    // the column and would otherwise give the value of the row filled last.
    if (part) {
      part->SetIsCurrentRow(currentRow);
      part->SetRow(row);
    }
    TGridCellValue* band = cell->GetValue(i);
    // A band shows text only: a picture a cell kept from another column goes.
    if (TKRImageContainer* image = band->ImageIfAny()) image->Clear();
    TKRTextContainer* text = band->GetTextContainer();
    text->BeginUpdate();
    try {
      gmf::FillBandText(*text, part, value);
      gmf::ApplyBandLook(*text, part, value.TextOptions());
    } catch (...) {
      // Closes the BeginUpdate on the failing path too, or the container would stay in its
      // updating state. FillBandText handles standard exceptions itself, but ApplyBandLook can
      // still throw.
      text->EndUpdate(true);
      throw;
    }
    text->EndUpdate(true);
  }
}

void TDGridMultiField::UpdateColumnActions() {
  TDGridColumn::UpdateColumnActions();
  // The default action belongs to the whole grid, so a column that is not current must leave it
  // alone.
  if (!IsCurrentColumn()) return;
  if (TDGrid* grid = Grid()) grid->SetDefaultAction(grid->EditAction());
}

// --- Class answers ---

bool TDGridMultiField::AcceptsValueType(const TDPValueType& value) const {
  // Only single values of a known atom class pass. The test below uses InheritsFrom, so classes
  // derived from the listed ones are accepted too. BindPart installs this test as the filter of
  // each sub-cell's part.
  if (ValPhysKind(value.Physics) != PhysSingle || !value.AtomClass) return false;
  for (TClass accepted : {&TAtomString::ClassInfo(), &TAtomFloat::ClassInfo(),
                          &TAtomDate::ClassInfo(), &TAtomTime::ClassInfo(),
                          &TAtomEvent::ClassInfo()}) {
    if (value.AtomClass->InheritsFrom(accepted)) return true;
  }
  return false;
}

std::string TDGridMultiField::ClassCaption() const { return kGMFCaption; }

std::string TDGridMultiField::ClassImageName() const { return kGMFImageName; }

std::string TDGridMultiField::GetDisplayName() {
  std::string joined;
  // Sub-cells named "A", "" and "B" give "A, B": the separator is added only when something
  // already stands before it.
  for (const auto& value : FValues) {
    const std::string name = value->DisplayName();
    if (name.empty()) continue;
    if (!joined.empty()) joined += ", ";
    joined += name;
  }
  return joined;
}

std::string TDGridMultiField::GetDesignCaption() { return kGMFCaption; }

TKRImage* TDGridMultiField::GetImage() {
  // The picture is fetched on the first request and kept by the column; one that was set earlier
  // is not replaced.
  if (!Image()) SetImage(ImageFromAddr(kGMFImageName));
  return Image();
}

void TDGridMultiField::GetPropPanelClasses(std::vector<TClass>& classes) {
  TDGridColumn::GetPropPanelClasses(classes);
  // The parts are the sub-cells' own: the column's data-part and column panels do not apply.
  std::erase(classes, &TSEDataPartPropPanel::ClassInfo());
  // This panel is looked up by name in the class list, so nothing is removed while no class of
  // that name is registered.
  if (TClass panel = gmf::ClassNamed(StoredClassList(), "TDGridColumnPropPanel")) {
    std::erase(classes, panel);
  }
  classes.push_back(&TGMFSubCellsPanel::ClassInfo());
}

// --- Life cycle ---

void TDGridMultiField::ViewCreated() {
  // The base goes first, then the parts get the context update that BindPart held back while the
  // view was not built.
  TDGridColumn::ViewCreated();
  for (const auto& value : FValues) {
    if (TCustomDataPart* part = value->DataPart()) {
      // Sub-cells read before the column joined its form had no session to take then.
      if (!part->Session()) part->SetSession(ColumnSession());
      part->UpdateContext();
    }
  }
}

void TDGridMultiField::ResolveLinks() {
  TDGridColumn::ResolveLinks();
  for (const auto& value : FValues) {
    if (TCustomDataPart* part = value->DataPart()) {
      // Ends the loading state that the sub-cell's LoadFromMaker began; the out-functions are
      // re-read only after that.
      part->SetLoading(false);
      part->OutFuncChanged();
    }
  }
  // BindDataPart leaves the column's own part in place during loading, so this is where it finally
  // goes.
  if (DataPart()) DropOwnDataPart();
}

void TDGridMultiField::DropOwnDataPart() {
  // The flag makes BindDataPart return early while the part is being taken away. It is reset on an
  // exception too, as a flag left on would stop later parts from becoming sub-cells.
  FDroppingOwnPart = true;
  try {
    SetDataPart(nullptr);
  } catch (...) {
    FDroppingOwnPart = false;
    throw;
  }
  FDroppingOwnPart = false;
}

void TDGridMultiField::BindDataPart() {
  TDGridColumn::BindDataPart();
  TCustomDataPart* own = DataPart();
  // Only the first part given to an empty column is turned into a sub-cell; with sub-cells present
  // the part is left as it is.
  if (FDroppingOwnPart || !own || !FValues.empty()) return;
  auto value = std::make_unique<TGMFValue>();
  value->SetOwner(this);
  // The copy must be made before DropOwnDataPart, which takes away the part it is copied from.
  value->SetDataPart(CloneDataPart(own));
  // While a record is read the part is read into after it is given: it stays until ResolveLinks.
  if (!IsLoading() && !FReadingRecord) DropOwnDataPart();
  AddValue(std::move(value));
}

void TDGridMultiField::BindDataSource(TScenarioDataSource* oldSource) {
  TDGridColumn::BindDataSource(oldSource);
  TClDataSource* source = ColumnDataSource();
  for (const auto& value : FValues) {
    // The parts keep their own reference to the source, so each must be told of the change. It
    // becomes nil when the new source is not a client data source.
    if (TCustomDataPart* part = value->DataPart()) part->SetDataSource(source);
  }
}

// --- Records ---

void TDGridMultiField::SaveToMaker(TObjMaker& maker) {
  TDGridColumn::SaveToMaker(maker);
  // An empty list writes no key at all, and LoadFromMaker reads a missing key as a column without
  // sub-cells.
  if (FValues.empty()) return;
  TObjMaker values(TObjMaker::CreateNew);
  for (std::size_t i = 0; i < FValues.size(); ++i) {
    // Children are numbered from 1: the sub-cell at index 0 goes to child 1, index 1 to child 2.
    // The scope ends with each turn, so the next child is opened from the root again.
    TMakerChildScope child(values, static_cast<int>(i) + 1);
    FValues[i]->SaveToMaker(values);
  }
  TComponentSaver(&maker).WriteValue(kGMFValuesKey, values.DetachTree(true));
}

void TDGridMultiField::LoadFromMaker(TObjMaker& maker) {
  // Tells BindDataPart that the base is still reading the column's own part, which therefore must
  // not be dropped yet.
  FReadingRecord = true;
  try {
    TDGridColumn::LoadFromMaker(maker);
  } catch (...) {
    FReadingRecord = false;
    throw;
  }
  FReadingRecord = false;
  // Clears the former sub-cells and also one that BindDataPart may have made during the base's
  // reading. From here the list comes from the "Values" record alone.
  FValues.clear();
  PCell cell = TComponentSaver(&maker).ReadValue(kGMFValuesKey);
  if (!cell) return;
  TObjMaker values;
  OpenCheckedRecord(cell, values);
  const int count = values.ChildCount(0);
  for (int i = 1; i <= count; ++i) {
    // Children that are not nodes are skipped, and the rest close up: with nodes at 1 and 3 only,
    // the sub-cells get indexes 0 and 1.
    if (!values.IsNode(i)) continue;
    auto value = std::make_unique<TGMFValue>();
    // The owner first: the part it reads binds to the column.
    value->SetOwner(this);
    {
      // The scope must stay open while the sub-cell reads, because it reads from the maker's
      // current node.
      TMakerChildScope child(values, i);
      value->LoadFromMaker(values);
    }
    AddValue(std::move(value));
  }
}

// --- TGMFValuePropDialog -------------------------------------------------------------------------

TGMFValuePropDialog::TGMFValuePropDialog(plat::TComponent* owner, TGMFValue* value)
    : TKRTreePageDialog(owner), FValue(value), FWorkText(std::make_unique<TKRTextContainer>()) {
  GetCaption()->SetText("Свойства под-ячейки");
  GetIcon()->SetImageAddr("view");
  FMainPage = PageControl()->AddPage(
      [](plat::TComponent* pageOwner) {
        auto* page = new TKRPropPanelCustom(pageOwner);
        page->SetCaption("Основные");
        page->SetImageAddr("object");
        return page;
      },
      nullptr, std::string());
  {
    TLayoutSaver saver;
    LayoutBegin(FMainPage, loVertical, -1, -1);
    FTemplate = LayoutAddCaptioned<TTemplateField>("Шаблон", ckLeft);
    FHideZero = LayoutAddCheckBox("Скрыть нулевые значения", nullptr);
    const auto& makeSelectors = plat::ServicePart<TComponentsServices>().MakeTextLookSelectors;
    // The selectors come from a service that may not be set; the group is then left out and
    // FLookGroup stays nil. They work on FWorkText, so the sub-cell's own text options change only
    // in ApplyValues.
    if (makeSelectors) {
      FLookGroup = LayoutAddGroupBox("Визуальные свойства ячейки", gbVertical | gbPushFirst);
      makeSelectors(FLookGroup, *FWorkText, false);
      LayoutPop();
    }
  }
  FPartPage = PageControl()->AddPage<TSelectDataPartPropPanel>();
  TDGridMultiField* column = value ? value->Owner() : nullptr;
  FPartPage->SetDefaultDataSource(column ? column->ColumnDataSource() : nullptr);
  FPartPage->SetDataPart(value ? value->DataPart() : nullptr);
  // The template field follows a new kind of part; the page's own handler runs first.
  TKRComboBox* kinds = FPartPage->KindCombo();
  // The old handler is captured before the new one replaces it. It has to run first so that
  // WorkingPart already gives the newly chosen part when the template field is updated.
  kinds->OnChange = [this, previous = kinds->OnChange](TObject* sender) {
    if (previous) previous(sender);
    UpdateTemplateKind();
  };
}

TGMFValuePropDialog::~TGMFValuePropDialog() = default;

void TGMFValuePropDialog::UpdateTemplateKind() {
  // Uses the part being edited on the page, not the one in the sub-cell, so the field follows a
  // choice that is not yet confirmed. Without a part the kind is 0 and the default template is
  // empty.
  TCustomDataPart* part = FPartPage->WorkingPart();
  FTemplate->SetKind(static_cast<std::uint8_t>(part ? AtomClassKind(part->ValueClass()) : 0));
  FTemplate->SetDefaultTemplate(part ? part->GetTemplate() : std::string());
}

void TGMFValuePropDialog::LoadValues() {
  TKRTreePageDialog::LoadValues();
  if (!FValue) return;
  // The kind and default template are set up before the sub-cell's stored template is put into the
  // field.
  UpdateTemplateKind();
  FTemplate->SetTemplate(FValue->Template());
  FHideZero->SetChecked(FValue->HideZeroValue());
  FWorkText->Assign(&FValue->TextOptions());
}

void TGMFValuePropDialog::ApplyValues() {
  TKRTreePageDialog::ApplyValues();
  if (!FValue) return;
  // When the page hands over no part, the sub-cell keeps the one it has; an empty result does not
  // clear it.
  if (std::unique_ptr<TCustomDataPart> part = FPartPage->TakeDataPart()) {
    FValue->SetDataPart(std::move(part));
  }
  FValue->SetTemplate(FTemplate->GetTemplate());
  FValue->SetHideZeroValue(FHideZero->Checked());
  FValue->TextOptions().Assign(FWorkText.get());
}

bool EditGMFValue(TGMFValue& value, TObject* target) {
  auto dialog = std::make_unique<TGMFValuePropDialog>(nullptr, &value);
  gmf::PlaceDialog(*dialog, target);
  return dialog->ShowModal() == mrOk;
}

// --- TGMFSubCellsPanel ---------------------------------------------------------------------------

TGMFSubCellsPanel::TGMFSubCellsPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption(kGMFPanelCaption);
  SetImageAddr(kGMFPanelImage);
  FAdd = TKRAction::Create(
      this, [this](TObject* sender) { AddValue(sender); }, "add", "Добавить", "Добавить",
      std::string());
  FProps = TKRAction::Create(
      this, [this](TObject* sender) { EditSelected(sender); }, "view", "Свойства", "Свойства",
      std::string());
  FDelete = TKRAction::Create(
      this, [this](TObject*) { DeleteSelected(); }, "delete", "Удалить", "Удалить",
      std::string());
  // Layout calls work on a shared current position, which the saver restores when the constructor
  // ends.
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 4, 4);
  TKRToolBar* bar = LayoutAddToolBar(false, bskSmallFlat, 0);
  FList = LayoutAddTree(true, std::string(), ckLeft);
  FMenu = new TKRPopupMenu(this);
  // Add and properties, a separator, then delete: in the menu and on the tool bar alike.
  for (TKRAction* action : {FAdd, FProps}) {
    bar->AddActionButton(action);
    TKRMenuItem::CreateForAction(FMenu, action);
  }
  bar->AddSeparator();
  TKRMenuItem::CreateSeparator(FMenu);
  bar->AddActionButton(FDelete);
  TKRMenuItem::CreateForAction(FMenu, FDelete);
  FList->SetPopupMenu(FMenu);
  FList->DblClickAction = FProps;
  FList->OnChange = [this](TObject*) { UpdateActionStates(); };
  // Nothing is selected yet, so this starts the properties and delete actions disabled.
  UpdateActionStates();
}

TDGridMultiField* TGMFSubCellsPanel::Column() const {
  return dynamic_cast<TDGridMultiField*>(Entity());
}

TGMFValue* TGMFSubCellsPanel::SelectedValue() const {
  TKRCustomTreeItem* row = FList->FirstSelected();
  // The row holds the sub-cell's address as an integer and does not own it. It is valid only while
  // the column holds that sub-cell.
  return row ? reinterpret_cast<TGMFValue*>(row->Data) : nullptr;
}

void TGMFSubCellsPanel::UpdateActionStates() {
  const bool selected = SelectedValue() != nullptr;
  FProps->SetEnabled(selected);
  FDelete->SetEnabled(selected);
}

void TGMFSubCellsPanel::ShowRow(TKRCustomTreeItem* row, TGMFValue* value) {
  auto* item = dynamic_cast<TKRTreeItem*>(row);
  if (!item || !value) return;
  const std::string name = value->DisplayName();
  item->GetTextContainer()->SetText(name.empty() ? std::string(kGMFRowNoNameCaption)
                                                 : plat::Format(kGMFRowCaption, {name}));
}

void TGMFSubCellsPanel::LoadValues() {
  // Rows are rebuilt from nothing, so no row keeps a pointer from an earlier entity or list.
  FList->Items()->Clear();
  if (TDGridMultiField* column = Column()) {
    for (int i = 0; i < column->ValueCount(); ++i) {
      auto* row = new TKRTreeItem(FList);
      row->Data = reinterpret_cast<std::intptr_t>(column->Value(i));
      ShowRow(row, column->Value(i));
    }
  }
  UpdateActionStates();
}

void TGMFSubCellsPanel::AddValue(TObject* target) {
  TDGridMultiField* column = Column();
  if (!column) return;
  auto value = std::make_unique<TGMFValue>();
  // The column's source and session for the dialog; the column holds it only when confirmed.
  value->SetOwner(column);
  value->SetDataPart(std::make_unique<TDPAttr>());
  // On cancel the local pointer frees the sub-cell, and neither the column nor the list has seen
  // it.
  if (!EditGMFValue(*value, target)) return;
  TGMFValue* added = column->AddValue(std::move(value));
  auto* row = new TKRTreeItem(FList);
  row->Data = reinterpret_cast<std::intptr_t>(added);
  ShowRow(row, added);
  FList->SelectItem(row);
  UpdateActionStates();
}

void TGMFSubCellsPanel::EditSelected(TObject* target) {
  TGMFValue* value = SelectedValue();
  if (!value || !EditGMFValue(*value, target)) return;
  // The dialog changes the sub-cell in place, so the row's pointer still holds and only the
  // caption, which shows the part's name, needs refreshing.
  ShowRow(FList->FirstSelected(), value);
}

void TGMFSubCellsPanel::DeleteSelected() {
  TDGridMultiField* column = Column();
  TGMFValue* value = SelectedValue();
  if (!column || !value) return;
  if (!AskYesNo("Удаление", kGMFDeleteQuestion, FDelete)) return;
  // The row goes before the sub-cell: deleting it can change the selection, and no row may point
  // at a freed sub-cell by then. The value pointer was taken beforehand for this reason.
  delete FList->FirstSelected();
  column->RemoveValue(value);
  UpdateActionStates();
}

// --- Registration --------------------------------------------------------------------------------

void RegisterGridMultiFieldClasses() {
  // The lists are asked first so that a repeated call does not register the same class twice.
  if (!ScenarioEntityClassList().Contains(&TDGridMultiField::ClassInfo())) {
    RegisterScenarioEntityClasses({&TDGridMultiField::ClassInfo()});
  }
  RegisterDataFieldClasses({&TDGridMultiField::ClassInfo()});
  TClassList& list = StoredClassList();
  if (!list.Contains(&TGMFSubCellsPanel::ClassInfo())) {
    list.RegisterClass(&TGMFSubCellsPanel::ClassInfo());
  }
}

}  // namespace kr
