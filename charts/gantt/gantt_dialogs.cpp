/*
 * Builds the modal property dialogs for a Gantt item template and for its band and graph elements,
 * and runs the list page from which elements are added, edited, deleted and moved. Each list row
 * carries a plain pointer to its element, so the rows have to follow the template's own
 * collection. An element's dialog comes from its CreateDialog; its LoadValues fills the controls
 * from the element and its ApplyValues writes them back. Data parts travel by ownership: a page is
 * shown the element's part, hands over its edited one on apply, and is then pointed at the part
 * the element now holds.
 */
#include "charts/gantt/gantt_dialogs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "charts/gantt/gantt_adapters.h"
#include "charts/gantt/gantt_templates.h"
#include "components/attr/dp_attr.h"
#include "components/base/prop_editor_panel.h"
#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "components/trees/tree_item_panels.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/font.h"
#include "platform/numconv.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/edit.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Parents a dialog to the main panel and places it next to the target.
void PlaceAt(TKRCustomDialog& dialog, TObject* target) {
  // With no main form the dialog simply keeps the parent it already has; the target is set in
  // either case.
  if (plat::TWinControl* main = plat::Application().MainForm) dialog.SetParent(main);
  dialog.SetTarget(target);
}

// Null for an element without an owner. AddBand and AddGraphic therefore set Owner before the
// dialog opens, so that the part pages of a new element can already get the template's data
// source.
TClDataSource* TemplateSource(const TGanttItemElem& element) {
  return element.Owner ? element.Owner->GetDataSource() : nullptr;
}

// A missing part gives an empty text, so callers can build a row without testing each part first.
std::string PartName(const TGanttItemElem& element, const char* key) {
  TCustomDataPart* part = element.GetPart(key);
  return part ? part->GetDisplayName() : std::string();
}

// A property page built by the caller, with its caption and picture.
TKRPropPanelCustom* AddPlainPage(TKRTreePageControl* pages, const std::string& caption,
                                 const std::string& imageAddr) {
  // The lambda captures both strings by reference, so it may run only during this call and must
  // not be stored by anyone.
  return pages->AddPage(
      [&](plat::TComponent* owner) {
        auto* page = new TKRPropPanelCustom(owner);
        page->SetCaption(caption);
        page->SetImageAddr(imageAddr);
        return page;
      },
      nullptr, std::string());
}

// "Визуальные свойства": the element's properties through the adapter, applied at once.
TPropEditorSimplePanel* AddPropsPage(TKRTreePageControl* pages, TClass adapter) {
  // The cast is valid because the lambda creates exactly this class; changing one means changing
  // the other.
  auto* page = static_cast<TPropEditorSimplePanel*>(pages->AddPage(
      [](plat::TComponent* owner) { return new TPropEditorSimplePanel(owner); }, nullptr,
      "Визуальные свойства"));
  page->SetFrame(fsSunken);
  page->SetSkinType(1);
  page->RegisterAdapter(adapter);
  return page;
}

TSelectDataPartPropPanel* AddPartPage(TKRTreePageControl* pages, TKRCustomTreeItem* parent,
                                      const std::string& caption) {
  // The parent decides the nesting: the band dialog passes the item of its range page, the graph
  // dialog passes null.
  return pages->AddPage<TSelectDataPartPropPanel>(parent, caption);
}

// The page shows a copy of the element's part.
void ShowPart(TSelectDataPartPropPanel* page, TGanttItemElem& element, const char* key) {
  page->SetDefaultDataSource(TemplateSource(element));
  page->SetDataPart(element.GetPart(key));
}

// The element takes the part the page hands over; the page goes on with a copy of it.
void TakePart(TSelectDataPartPropPanel* page, TGanttItemElem& element, const char* key) {
  // Ownership goes from the page to this local and on to the element. The page is set to null
  // before SetPart, so it refers to no part while the element's is exchanged, and is reloaded from
  // the new one afterwards. A null result is passed on too, unlike in
  // TGanttTreeCurDatePropPanel::ApplyValues, which then keeps the old part.
  std::unique_ptr<TCustomDataPart> part = page->TakeDataPart();
  page->SetDataPart(nullptr);
  element.SetPart(key, std::move(part));
  page->SetDataPart(element.GetPart(key));
  page->LoadValues();
}

// The whole-number value of a border; a text that is no number is refused with the field named.
std::int32_t BorderValue(TKRSpinEdit* spin, const char* caption) {
  // The raw text is checked apart from Value(), because only the text shows what was really typed
  // and can be quoted in the message. The NaN test covers a text that parses but still gives no
  // usable number.
  const std::string text = spin->Edit()->Text().Text();
  double typed = 0;
  if (!plat::TryStrToFloat(text, typed) || std::isnan(typed)) {
    RaiseErrorFmt(kGanttBorderUnreadable, {caption, text});
  }
  // Fractions are cut toward zero, not rounded: a Value() of 12.7 gives 12.
  return static_cast<std::int32_t>(std::trunc(spin->Value()));
}

}  // namespace

// --- TDPGanttItemBandsPropPanel ------------------------------------------------------------------

TDPGanttItemBandsPropPanel::TDPGanttItemBandsPropPanel(plat::TComponent* owner,
                                                       TDPTreeItemGantt* item)
    : TKRPropPanelCustom(owner), FItem(item) {
  SetCaption(kGanttBandsPageCaption);
  SetImageAddr("vector_active");
  // The handlers capture this, which holds because the actions are components of the panel and do
  // not outlive it.
  FAddBand = TKRAction::Create(
      this, [this](TObject* sender) { AddBand(sender); }, "add", kGanttAddBandCaption,
      kGanttAddBandCaption, std::string());
  FAddGraphic = TKRAction::Create(
      this, [this](TObject* sender) { AddGraphic(sender); }, "func_minmax::::add",
      kGanttAddGraphicCaption, kGanttAddGraphicCaption, std::string());
  FEdit = TKRAction::Create(
      this, [this](TObject* sender) { EditSelected(sender); }, "view", kGanttEditCaption,
      kGanttEditCaption, std::string());
  FDelete = TKRAction::Create(
      this, [this](TObject*) { DeleteSelected(); }, "delete", kGanttDeleteCaption,
      kGanttDeleteCaption, std::string());
  FUp = TKRAction::Create(
      this, [this](TObject*) { MoveSelected(true); }, "up", kGanttUpCaption, kGanttUpCaption,
      std::string());
  FDown = TKRAction::Create(
      this, [this](TObject*) { MoveSelected(false); }, "down", kGanttDownCaption,
      kGanttDownCaption, std::string());

  TLayoutSaver saver;
  LayoutBegin(this, loHorizontal, 0, 4);
  FList = LayoutAddTree(true, std::string(), ckLeft);
  FList->AddColumn(std::string(), "colors", 20);
  FList->AddColumn("Название", std::string(), 100);
  FList->AddColumn("Описание", std::string(), 200);
  FList->SetColumnsVisible(true);
  TKRToolBar* bar = LayoutAddToolBar(true, bskSmallFlat, 0);
  FMenu = new TKRPopupMenu(this);
  // The button and the menu item share one action object, and the order of this list is the order
  // in both places.
  for (TKRAction* action : {FAddBand, FAddGraphic, FEdit, FDelete, FUp, FDown}) {
    bar->AddActionButton(action);
    TKRMenuItem::CreateForAction(FMenu, action);
  }
  FList->SetPopupMenu(FMenu);
  FList->DblClickAction = FEdit;
  FList->OnChange = [this](TObject*) { UpdateActionStates(); };
  // The list is still empty here, so this first call leaves Edit and Delete disabled until a row
  // is selected.
  UpdateActionStates();
}

// Turns the integer stored by AddRow back into the element pointer. The row does not own the
// element, so a row must never remain after its element has left the template. Null when nothing
// is selected.
TGanttItemElem* TDPGanttItemBandsPropPanel::SelectedElement() const {
  TKRCustomTreeItem* row = FList->FirstSelected();
  return row ? reinterpret_cast<TGanttItemElem*>(row->Data) : nullptr;
}

// The fallback uses the element's current Index: an unnamed band with Index 2 reads "Диапазон 2".
// The number belongs to the position, so it has to be rebuilt after a move.
std::string TDPGanttItemBandsPropPanel::RowName(const TGanttItemElem& element) {
  if (!element.Name.empty()) return element.Name;
  const char* prefix = dynamic_cast<const TGanttGraphic*>(&element) ? "График " : "Диапазон ";
  return prefix + std::to_string(element.Index);
}

// A graph shows its data part alone, not the maximum. A band without a start part gets an empty
// text even if it has an end; with parts displayed as "A" and "B" it reads "A - B".
std::string TDPGanttItemBandsPropPanel::RowDescription(const TGanttItemElem& element) {
  if (dynamic_cast<const TGanttGraphic*>(&element)) return PartName(element, kGanttDataDP);
  if (!element.GetPart(kGanttStartDP)) return std::string();
  return PartName(element, kGanttStartDP) + " - " + PartName(element, kGanttEndDP);
}

// Fills an existing row from the element in its Data, so it serves both a new row and one whose
// element was just edited. Value indexes 0, 1 and 2 match the order in which the constructor adds
// the columns.
void TDPGanttItemBandsPropPanel::ShowRow(TKRCustomTreeItem* row) {
  auto* item = dynamic_cast<TKRTreeItem*>(row);
  if (!item) return;
  const auto* element = reinterpret_cast<const TGanttItemElem*>(row->Data);
  std::int32_t color = 0;
  if (const auto* band = dynamic_cast<const TGanttBand*>(element)) color = band->Color;
  if (const auto* graphic = dynamic_cast<const TGanttGraphic*>(element)) color = graphic->Color;
  // The dot is the round bullet of the symbol font, in the element's colour.
  TKRTextContainer* dot = item->GetValue(0)->GetTextContainer();
  // The font is made once per row and handed to the container through OwnsFont; later calls only
  // recolour it.
  if (!dot->Font()) {
    auto* font = new plat::TFont();
    font->SetName("Wingdings");
    font->SetSize(14);
    dot->SetFont(font);
    dot->OwnsFont = true;
  }
  dot->Font()->SetColor(static_cast<plat::TColor>(color));
  dot->SetText("l");
  item->GetValue(1)->GetTextContainer()->SetText(RowName(*element));
  item->GetValue(2)->GetTextContainer()->SetText(RowDescription(*element));
}

void TDPGanttItemBandsPropPanel::AddRow(TGanttItemElem* element) {
  auto* row = new TKRTreeItem(FList);
  // Data must be set before ShowRow, which reads the element from it.
  row->Data = reinterpret_cast<std::intptr_t>(element);
  ShowRow(row);
}

// Up and Down are not set here; MoveSelected checks the selection itself and returns without one.
void TDPGanttItemBandsPropPanel::UpdateActionStates() {
  const bool selected = SelectedElement() != nullptr;
  FAddBand->SetEnabled(true);
  FAddGraphic->SetEnabled(true);
  FEdit->SetEnabled(selected);
  FDelete->SetEnabled(selected);
}

void TDPGanttItemBandsPropPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  {
    // Clearing removes rows only, since Data is a bare number to the tree and the elements stay
    // with the template. Without a template the list just ends up empty.
    TKRTreeUpdateScope update(FList);
    FList->Items()->Clear();
    if (FItem) {
      for (int i = 0; i < FItem->ElementCount(); ++i) AddRow(FItem->Element(i));
    }
  }
  UpdateActionStates();
}

void TDPGanttItemBandsPropPanel::AddElement(std::unique_ptr<TGanttItemElem> element,
                                            TObject* target) {
  // The dialog works directly on the element, which no template holds yet. On cancel the local
  // dialog is destroyed before the element parameter, so it never points at a dead object.
  std::unique_ptr<TKRTreePageDialog> dialog = element->CreateDialog(nullptr);
  if (!dialog) return;
  PlaceAt(*dialog, target);
  if (dialog->ShowModal() != mrOk) return;  // the element goes with the scope
  // The dialog goes first, so nothing still edits the element once the template owns it. The
  // pointer returned by AddElement is used from here on, because the unique_ptr has been moved
  // from.
  dialog.reset();
  TGanttItemElem* added = FItem->AddElement(std::move(element));
  AddRow(added);
  FList->SelectItem(FList->Items()->GetItem(FList->Items()->Count() - 1));
  UpdateActionStates();
}

void TDPGanttItemBandsPropPanel::AddBand(TObject* target) {
  if (!FItem) return;
  auto band = std::make_unique<TGanttBand>();
  band->Owner = FItem;
  // A band starts with its two ends as attribute parts; RowDescription needs the start part to
  // show any text at all.
  band->SetPart(kGanttStartDP, std::make_unique<TDPAttr>());
  band->SetPart(kGanttEndDP, std::make_unique<TDPAttr>());
  AddElement(std::move(band), target);
}

void TDPGanttItemBandsPropPanel::AddGraphic(TObject* target) {
  if (!FItem) return;
  auto graphic = std::make_unique<TGanttGraphic>();
  graphic->Owner = FItem;
  graphic->SetPart(kGanttDataDP, std::make_unique<TDPAttr>());
  graphic->SetPart(kGanttMaximumDP, std::make_unique<TDPAttr>());
  AddElement(std::move(graphic), target);
}

void TDPGanttItemBandsPropPanel::EditSelected(TObject* target) {
  TGanttItemElem* element = SelectedElement();
  if (!element) return;
  // The copy is declared before the dialog that edits it, so it outlives the dialog on every
  // return path.
  std::unique_ptr<TGanttItemElem> copy = element->Create();
  copy->Assign(*element);
  std::unique_ptr<TKRTreePageDialog> dialog = copy->CreateDialog(nullptr);
  if (!dialog) return;
  PlaceAt(*dialog, target);
  if (dialog->ShowModal() != mrOk) return;
  dialog.reset();
  // Values are assigned into the existing object instead of replacing it, so the pointer in the
  // row stays valid and only the row's texts and colour need redrawing.
  element->Assign(*copy);
  ShowRow(FList->FirstSelected());
}

void TDPGanttItemBandsPropPanel::DeleteSelected() {
  TGanttItemElem* element = SelectedElement();
  if (!FItem || !element) return;
  if (!AskYesNo("Удаление", "Продолжить?", FDelete)) return;
  // The row goes before the element, so the list holds no pointer to an element that has been
  // removed. The element pointer was read beforehand, as the selection is lost with the row.
  delete FList->FirstSelected();
  FItem->RemoveElement(element);
  UpdateActionStates();
}

void TDPGanttItemBandsPropPanel::MoveSelected(bool up) {
  TGanttItemElem* element = SelectedElement();
  if (!FItem || !element) return;
  if (up) {
    FItem->MoveElementUp(element);
  } else {
    FItem->MoveElementDown(element);
  }
  // Rows stand in the order of the elements, so the list is rebuilt. That drops the selection, and
  // the loop below finds the element again by its pointer, which only works because moving keeps
  // the same object.
  LoadValues();
  // The moved element stays selected.
  for (int i = 0; i < FList->Items()->Count(); ++i) {
    TKRCustomTreeItem* row = FList->Items()->GetItem(i);
    if (reinterpret_cast<TGanttItemElem*>(row->Data) == element) FList->SelectItem(row);
  }
  UpdateActionStates();
}

// --- TDPGanttItemPropDialog ----------------------------------------------------------------------

TDPGanttItemPropDialog::TDPGanttItemPropDialog(plat::TComponent* owner, TDPTreeItemGantt* item)
    : TKRTreePageDialog(owner) {
  GetCaption()->SetText(kDSListPropsDialogCaption);
  GetIcon()->SetImageAddr("view");
  // The three pages receive the same template pointer, and each cast relies on its lambda creating
  // that class.
  FListPage = static_cast<TDPDSListPropPanel*>(PageControl()->AddPage(
      [item](plat::TComponent* pageOwner) { return new TDPDSListPropPanel(pageOwner, item); },
      nullptr, std::string()));
  FFieldsPage = static_cast<TDPFieldsPropPanel*>(PageControl()->AddPage(
      [item](plat::TComponent* pageOwner) { return new TDPFieldsPropPanel(pageOwner, item); },
      nullptr, std::string()));
  FBandsPage = static_cast<TDPGanttItemBandsPropPanel*>(PageControl()->AddPage(
      [item](plat::TComponent* pageOwner) {
        return new TDPGanttItemBandsPropPanel(pageOwner, item);
      },
      nullptr, std::string()));
}

bool EditGanttItemProps(TDPTreeItemGantt& item, TObject* target) {
  auto dialog = std::make_unique<TDPGanttItemPropDialog>(nullptr, &item);
  PlaceAt(*dialog, target);
  // False does not mean that the template is unchanged: the elements page works on it directly
  // while the dialog is open.
  return dialog->ShowModal() == mrOk;
}

// --- TDPGanttBandPropDialog ----------------------------------------------------------------------

const char* const* TDPGanttBandPropDialog::PartKeys(int& count) {
  // The index ties three lists together: these keys, the captions in the constructor and
  // FPartPages. A new key needs the same place in all three, a new count here and a larger array
  // in the class.
  static const char* const keys[] = {kGanttStartDP, kGanttEndDP, kGanttLabelDP, kGanttColorDP,
                                     kGanttEnabledDP};
  count = 5;
  return keys;
}

TDPGanttBandPropDialog::TDPGanttBandPropDialog(plat::TComponent* owner, TGanttBand* band)
    : TKRTreePageDialog(owner), FBand(band) {
  GetCaption()->SetText(kGanttBandDialogCaption);
  GetIcon()->SetImageAddr("vector_active");
  TKRTreePageControl* pages = PageControl();
  TKRPropPanelCustom* main = AddPlainPage(pages, "Основные", "object");
  {
    TLayoutSaver saver;
    LayoutBegin(main, loVertical, -1, -1);
    FName = LayoutAddEdit("Название диапазона (Например, \"план\", \"факт\")", ckLeft);
    FAddOneDay = LayoutAddCheckBox("Добавить 1 день к последней дате", nullptr);
    FMoveLeft = LayoutAddCheckBox("Разрешить двигать левую границу", nullptr);
    FMoveRight = LayoutAddCheckBox("Разрешить двигать правую границу", nullptr);
    FMouseTransparent = LayoutAddCheckBox("Прозрачен для мышки", nullptr);
    LayoutAddGroupBox("Координаты по вертикали", gbVertical | gbPushFirst);
    // The handler touches both spin edits, which are created just after this box, so it must not
    // run before they exist.
    FAutoPlace = LayoutAddCheckBox("Располагать автоматически",
                                   [this](TObject*) { UpdateSpinStates(); });
    FUpper = LayoutAddSpinEdit(kGanttUpperBorderCaption, ckLeft);
    FLower = LayoutAddSpinEdit(kGanttLowerBorderCaption, ckLeft);
    LayoutPop();
  }
  // The borders are percentages, so 100 is the upper limit.
  FUpper->MaxValue = 100;
  FLower->MaxValue = 100;
  FProps = AddPropsPage(pages, &TDPGanttBandPropAdapter::ClassInfo());
  TKRPanel* range = pages->AddPanelPage("Диапазон", "vector_active", nullptr);
  TKRCustomTreeItem* rangeItem = pages->PageItem(range);
  const char* captions[] = {"Начало", "Конец", "Подпись", "Цвет", "Разрешить перемещение"};
  for (int i = 0; i < 5; ++i) FPartPages[i] = AddPartPage(pages, rangeItem, captions[i]);
}

void TDPGanttBandPropDialog::UpdateSpinStates() {
  const bool manual = !FAutoPlace->Checked();
  FUpper->SetEnabled(manual);
  FLower->SetEnabled(manual);
}

void TDPGanttBandPropDialog::LoadValues() {
  FName->SetTextSilently(FBand->Name);
  // AllowedMoves is a bit mask: 1 for the left border, 2 for the right, so 3 ticks both boxes.
  FMoveLeft->SetChecked((FBand->AllowedMoves & 1) != 0);
  FMoveRight->SetChecked((FBand->AllowedMoves & 2) != 0);
  FMouseTransparent->SetChecked(FBand->MouseTransparent);
  int count = 0;
  const char* const* keys = PartKeys(count);
  for (int i = 0; i < count; ++i) ShowPart(FPartPages[i], *FBand, keys[i]);
  // There is no separate flag for automatic placing: the pair 0 and 0 stands for it. A range of 0
  // to 40 is manual, while borders entered as 0 and 0 come back as automatic.
  FAutoPlace->SetChecked(FBand->VertRange[0] == 0 && FBand->VertRange[1] == 0);
  FUpper->SetValueSilently(FBand->VertRange[0]);
  FLower->SetValueSilently(FBand->VertRange[1]);
  FAddOneDay->SetChecked(FBand->AddOneDay);
  // Called directly, so the spin edits match the box whether or not SetChecked runs its handler.
  UpdateSpinStates();
  FProps->EditObject(FBand);
  TKRTreePageDialog::LoadValues();
}

void TDPGanttBandPropDialog::ApplyValues() {
  const bool automatic = FAutoPlace->Checked();
  std::int32_t upper = 0, lower = 0;
  // With automatic placing the border texts are not read at all, so an unreadable one left in a
  // disabled field cannot stop the apply.
  if (!automatic) {
    upper = BorderValue(FUpper, kGanttUpperBorderCaption);
    lower = BorderValue(FLower, kGanttLowerBorderCaption);
  }
  // The base call precedes TakePart, which replaces the parts the pages hold.
  TKRTreePageDialog::ApplyValues();
  FBand->Name = FName->Text().Text();
  int count = 0;
  const char* const* keys = PartKeys(count);
  for (int i = 0; i < count; ++i) TakePart(FPartPages[i], *FBand, keys[i]);
  FBand->AddOneDay = FAddOneDay->Checked();
  FBand->MouseTransparent = FMouseTransparent->Checked();
  FBand->AllowedMoves =
      static_cast<std::uint8_t>((FMoveRight->Checked() ? 2 : 0) + (FMoveLeft->Checked() ? 1 : 0));
  if (automatic) {
    FBand->VertRange[0] = FBand->VertRange[1] = 0;
  } else {
    // The borders are stored in ascending order whichever field they came from: 70 as upper and 20
    // as lower become 20 and 70.
    FBand->VertRange[0] = std::min(upper, lower);
    FBand->VertRange[1] = std::max(upper, lower);
  }
}

// --- TDPGanttGraphicPropDialog -------------------------------------------------------------------

TDPGanttGraphicPropDialog::TDPGanttGraphicPropDialog(plat::TComponent* owner,
                                                     TGanttGraphic* graphic)
    : TKRTreePageDialog(owner), FGraphic(graphic) {
  GetCaption()->SetText(kGanttGraphicDialogCaption);
  GetIcon()->SetImageAddr("func_minmax");
  TKRTreePageControl* pages = PageControl();
  TKRPropPanelCustom* main = AddPlainPage(pages, "Основные", "object");
  {
    TLayoutSaver saver;
    LayoutBegin(main, loVertical, -1, -1);
    FName = LayoutAddEdit("Название графика", ckLeft);
  }
  FProps = AddPropsPage(pages, &TDPGanttGraphicPropAdapter::ClassInfo());
  // Both part pages stand at the top level, as a graph has no range page to group them under.
  FData = AddPartPage(pages, nullptr, "Данные");
  FMaximum = AddPartPage(pages, nullptr, "Максимум по данным");
}

void TDPGanttGraphicPropDialog::LoadValues() {
  FName->SetTextSilently(FGraphic->Name);
  ShowPart(FData, *FGraphic, kGanttDataDP);
  ShowPart(FMaximum, *FGraphic, kGanttMaximumDP);
  FProps->EditObject(FGraphic);
  TKRTreePageDialog::LoadValues();
}

void TDPGanttGraphicPropDialog::ApplyValues() {
  // Follows the band dialog's order, base call first and parts afterwards, but has no number
  // fields to check beforehand.
  TKRTreePageDialog::ApplyValues();
  FGraphic->Name = FName->Text().Text();
  TakePart(FData, *FGraphic, kGanttDataDP);
  TakePart(FMaximum, *FGraphic, kGanttMaximumDP);
}

}  // namespace kr
