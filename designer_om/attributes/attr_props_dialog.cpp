/*
 * Builds and runs the page tree that edits one existing attribute. The constructor creates the
 * pages and controls once, LoadValues fills them from the metadata, and ApplyValues checks the
 * input and then writes it back through RunInOMUpdate. FAttrAddr is the state they share: the
 * dialog keeps its own address and hands clones to its panels, so it must be set before
 * LoadValues, which raises an error when the address leads to no attribute. Edits to the element
 * list stay in the tree control until Apply reads them. Page visibility, set on load, also decides
 * what Apply writes for the element list.
 */
#include "designer_om/attributes/attr_props_dialog.h"

#include <limits>
#include <string>
#include <utility>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/attributes/attr_dialogs.h"
#include "designer_om/relations/om_update.h"
#include "designer_om/relations/relation_panel.h"
#include "designer_om/relations/sortings.h"
#include "designer_om/relations/trigger_panels.h"
#include "designer_om/sources/embed_panel.h"
#include "designer_om/sources/in_func_panel.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/numconv.h"
#include "platform/string_list.h"
#include "runtime/omui/entity_display.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tabs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// The fallback tells "nothing selected" apart from a selected item whose data is 0. ChosenPhysics
// passes the stored part here, so an empty combo changes nothing.
std::uint8_t SelectedPropByte(const TKRComboBox* combo, std::uint8_t unselected = 0) {
  return combo->Selected() ? static_cast<std::uint8_t>(combo->GetSelectedData()) : unselected;
}

// The flag is added to the options already set, so the control's other options survive.
void MakePropReadOnly(TKRCustomPanel* control) {
  control->SetOptions(control->Options() | poReadOnly);
}

// "Точность значения" as the 16-bit precision field; a text that is no number, or a number the
// field cannot hold, is refused with the conversion error before anything is written.
std::int16_t ParseAttrPrecision(const std::string& text) {
  // The text is parsed in 64 bits so that the range test sees the real number. A direct narrowing
  // would turn 40000 into -25536 and store it; here 40000 fails the test below and is refused.
  std::int64_t value = 0;
  if (!plat::TryStrToInt64(text, value) || value < std::numeric_limits<std::int16_t>::min() ||
      value > std::numeric_limits<std::int16_t>::max())
    plat::RaiseInvalidInteger(text);
  return static_cast<std::int16_t>(value);
}

// Element names are stored as lines: a typed line break would split one name into two.
std::string OneLineElementName(std::string name) {
  // Each break character becomes one blank, so the length stays the same: "a\r\nb" turns into "a",
  // two blanks, "b".
  for (char& c : name)
    if (c == '\r' || c == '\n') c = ' ';
  return name;
}

// Column 1 holds the name and column 0 the number, as AppendElementItem lays them out. A null
// item, an item of another class or a missing value or text reads as an empty name, so callers
// need no checks of their own.
std::string ElementItemName(TKRCustomTreeItem* item) {
  auto* row = dynamic_cast<TKRTreeItem*>(item);
  const TKRItemValue* value = row ? row->ValueAt(1) : nullptr;
  const TKRTextContainer* text = value ? value->TextContainer() : nullptr;
  return text ? text->Text() : std::string();
}

// The number is written to column 0 as plain text at creation. The stored list is built from the
// row order, not from this number.
void AppendElementItem(TKRTree* list, int number, const std::string& name) {
  auto* item = new TKRTreeItem(list, std::string(), std::to_string(number));
  item->GetValue(1)->GetTextContainer()->SetText(name);
}

}  // namespace

// The four panel pages have to exist before the Build methods run, because each of those lays its
// controls out on one of them. SetFirstFocused comes last for the same reason: FName is null until
// BuildMainPage has made it.
TOMAttrPropDialog::TOMAttrPropDialog(plat::TComponent* owner) : TKRTreePageDialog(owner) {
  KeepState = true;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText(kAttrPropDialogCaption);
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("attribute::::view");
  SetButtons(dbOk | dbApply | dbCancel);

  TKRTreePageControl* pages = PageControl();
  FMainPage = pages->AddPanelPage("Основные", "object", nullptr);
  FExtraPage = pages->AddPanelPage("Дополнительные", "execution", nullptr);
  FFunctionsPage = pages->AddPanelPage("Функциональность", "function", nullptr);
  FElementsPage = pages->AddPanelPage("Элементы", "attr_store_mode#1", nullptr);
  BuildMainPage();
  BuildExtraPage();
  BuildFunctionsPage();
  BuildElementsPage();
  FEmbedPage = pages->AddPage<TOMEmbedPropPanel>();
  FRelationPage = pages->AddPage<TOMRelationPropPanel>();
  FRedefinePage = pages->AddPage<TOMRedefineRefPanel>();
  FSortingsPage = pages->AddPage<TOMSortingsPanel>();
  FTriggersPage = pages->AddPage<TOMAttrTriggersPanel>();
  SetFirstFocused(FName);
}

// BeforeDestruction is called here while the members and overrides of this class still exist. Once
// the base destructor runs, virtual calls no longer reach this class.
TOMAttrPropDialog::~TOMAttrPropDialog() { BeforeDestruction(); }

void TOMAttrPropDialog::BuildMainPage() {
  TLayoutSaver saver;
  LayoutBegin(FMainPage, loVertical, -1, -1);
  FName = LayoutAddEdit("Имя", ckGroupBox);
  FTypeData = LayoutAddDataField(std::string(), "Тип", ckGroupBox, nullptr);
  MakePropReadOnly(FTypeData);
  FTemplateGroup = LayoutAddGroupBox("Шаблон", gbVertical | gbPushFirst);
  FTemplate = LayoutAddControl<TTemplateField>();
  // Closes the group opened with gbPushFirst, so that the precision edit and what follows go on
  // the page itself. LoadValues can then hide the template group without hiding them.
  LayoutPop();
  FPrecision = LayoutAddEdit("Точность значения", ckGroupBox);
  FInterface = LayoutAddCheckBox("Интерфейсный (показывать в диалоге подключения)", nullptr);
  FStorage = LayoutAddComboBox("Режим хранения значения", ckGroupBox, nullptr);
}

void TOMAttrPropDialog::BuildExtraPage() {
  TLayoutSaver saver;
  LayoutBegin(FExtraPage, loVertical, -1, -1);
  LayoutAddGroupBox("Физика значения", gbVertical | gbPushFirst);
  // Three of the four physics combos come ready-made from the layout helper; the fourth, for the
  // complex, is filled here. All four carry the part's value as item data, which LoadValues
  // selects by and ChosenPhysics reads back.
  const TPhysicsCombos physics = LayoutAddPhysicsCombos();
  FPhysArray = physics.Array;
  FPhysElement = physics.Element;
  FPhysMethod = physics.Method;
  FPhysComplex = LayoutAddComboBox("Комплекс элемента", ckLeft, nullptr);
  FPhysComplex->AddItem("Простой", "", vcSimple);
  FPhysComplex->AddItem("Интервал", "", vcInterval);
  LayoutPop();
  FUID = LayoutAddEdit("UID", ckGroupBox);
  FIDA = LayoutAddEdit("IDA", ckGroupBox);
  // The two identifiers are shown for information only: ApplyValues never reads these edits.
  MakePropReadOnly(FUID);
  MakePropReadOnly(FIDA);
  FObjHier = LayoutAddCheckBox("Объектно-иерархичное значение.", nullptr);
}

void TOMAttrPropDialog::BuildFunctionsPage() {
  {
    // This saver ends with the block, before the loop below opens a layout of its own for each
    // tab.
    TLayoutSaver saver;
    LayoutBegin(FFunctionsPage, loVertical, 0, 0);
    FTabs = LayoutAddControl<TKRTabControl>();
  }
  // The incoming functional tabs: kind 2, 1, 3.
  const struct {
    const char* Text;
    const char* Image;
  } funcTabs[3] = {{"Вычисление", "calc"}, {"Инициализация", "new"}, {"Ограничение", "res>cancel"}};
  // The tab texts, the kinds and FFuncPanels share one index: 0 is the calculation, 1 the
  // initialization and 2 the limit. Reordering one list without the others would put a panel under
  // the wrong title.
  const std::uint8_t funcKinds[3] = {fkCalc, fkInit, fkLimit};
  for (int i = 0; i < 3; ++i) {
    FTabs->AddPage(funcTabs[i].Text, funcTabs[i].Image);
    // The page just added is the last one, so its index is the count minus one.
    auto* host = static_cast<TKRCustomPanel*>(FTabs->GetPage(FTabs->PageCount() - 1));
    TLayoutSaver saver;
    LayoutBegin(host, loVertical, 0, 0);
    FFuncPanels[i] = LayoutAddControl<TOMInFuncPropPanel>();
    FFuncPanels[i]->Kind = funcKinds[i];
  }
  FTabs->AddPage("Исходящие соединения", "link1");
  auto* outHost = static_cast<TKRCustomPanel*>(FTabs->GetPage(FTabs->PageCount() - 1));
  FTabs->AddPage("Последовательность", "link1");
  auto* sequenceHost = static_cast<TKRCustomPanel*>(FTabs->GetPage(FTabs->PageCount() - 1));
  TLayoutSaver saver;
  LayoutBegin(outHost, loVertical, 0, 0);
  FOutSockets = LayoutAddControl<TOMAttrOutSocketsPanel>();
  LayoutBegin(sequenceHost, loVertical, 0, 0);
  FSequence = LayoutAddControl<TOMAttrSequencePanel>();
  // Tab 0 is the calculation, so the functions page opens there whatever tab the additions above
  // left active.
  FTabs->SetTabIndex(0);
}

void TOMAttrPropDialog::BuildElementsPage() {
  // Each action is used by a tool bar button and by a menu item, and the rename action also by
  // double click and Enter. Enabling or disabling the action in UpdateElementActions therefore
  // covers its uses together.
  FAddElement = TKRAction::Create(
      this, [this](TObject*) { AddElement(); }, "add", "Добавить элемент", "Добавить элемент",
      std::string());
  FDeleteElement = TKRAction::Create(
      this, [this](TObject*) { DeleteElement(); }, "delete", "Удалить элемент",
      "Удалить элемент", std::string());
  FRenameElement = TKRAction::Create(
      this, [this](TObject*) { RenameElement(); }, "edit", "Переименовать элемент",
      "Переименовать элемент", std::string());
  TLayoutSaver saver;
  LayoutBegin(FElementsPage, loVertical, -1, -1);
  TKRGroupBox* box = LayoutAddGroupBox("Список элементов", gbPushFirst);
  box->SetVertPolicy(spStretch);
  LayoutBegin(box, loHorizontal, -1, 4);
  FElements = LayoutAddTree(true, std::string(), ckLeft);
  TKRToolBar* bar = LayoutAddToolBar(true, bskSmallFlat, 0);
  LayoutPop();
  FElements->AddColumn("№", std::string(), 50);
  FElements->AddColumn("Наименование", std::string(), 200);
  FElements->SetShowGrayRows(true);
  auto* menu = new TKRPopupMenu(this);
  FAddButton = bar->AddActionButton(FAddElement);
  FDeleteButton = bar->AddActionButton(FDeleteElement);
  FRenameButton = bar->AddActionButton(FRenameElement);
  for (TKRAction* action : {FAddElement, FDeleteElement, FRenameElement})
    TKRMenuItem::CreateForAction(menu, action);
  FElements->SetPopupMenu(menu);
  FElements->DblClickAction = FRenameElement;
  FElements->EnterAction = FRenameElement;
  FElements->OnChange = [this](TObject*) { UpdateElementActions(); };
  // Sets the starting state by hand: the list is still empty, so there is no selection change to
  // trigger the handler.
  UpdateElementActions();
}

// Only the address changes here. The controls keep showing the earlier attribute until LoadValues
// runs.
void TOMAttrPropDialog::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
}

bool TOMAttrPropDialog::PageShown(plat::TControl* page) const {
  return PageControl()->IsPageVisible(page);
}

// The list is rebuilt on each load because the user-variable mode depends on the owner type: it is
// offered only when the constructor counts that type as a free user type. If the stored mode is
// not in the list, LoadValues leaves the combo empty and ApplyValues keeps the old mode.
void TOMAttrPropDialog::FillStorageModes() {
  FStorage->Clear();
  FStorage->AddItem("Стандартный", "", asmStandard);
  FStorage->AddItem("Динамически вычисляемое", "", asmDynamic);
  TType* owner = FAttrAddr ? AttrDialogsTypeOrNil(FAttrAddr->IDT) : nullptr;
  if (owner && AttrDialogsConstructor().IsFreeUserType(owner))
    FStorage->AddItem("Разделяется между пользователями", "", asmUserVar);
  FStorage->AddItem("Открытый параметр", "", asmOpenParam);
}

// The count decides the number of rows and the text only supplies names. With a count of 3 and the
// lines "A" and "B" the rows are "A", "B" and an empty third; with a count of 1 the line "B" is
// not shown.
void TOMAttrPropDialog::FillElements(std::int32_t count, const std::string& names) {
  {
    TKRTreeUpdateScope update(FElements);
    // The selection goes first, so that it does not refer to items that the next line removes.
    FElements->ClearSelection();
    FElements->Items()->Clear();
    plat::TStringList lines;
    lines.SetText(names);
    for (std::int32_t i = 1; i <= count; ++i)
      AppendElementItem(FElements, i, i <= lines.Count() ? lines.Strings(i - 1) : std::string());
  }
  UpdateElementActions();
}

// Adding needs no selection, while deleting and renaming work on the first selected item. Code
// that changes the rows or the selection has to end here, or the buttons would show a stale state.
void TOMAttrPropDialog::UpdateElementActions() {
  const bool selected = FElements->FirstSelected() != nullptr;
  FAddElement->SetEnabled(true);
  FDeleteElement->SetEnabled(selected);
  FRenameElement->SetEnabled(selected);
}

std::vector<std::string> TOMAttrPropDialog::ElementNames() const {
  std::vector<std::string> names;
  TKRTreeItemList* items = FElements->Items();
  for (int i = 0; i < items->Count(); ++i) names.push_back(ElementItemName(items->GetItem(i)));
  return names;
}

void TOMAttrPropDialog::AddElement() {
  std::string name;
  if (!ShowInputDialog(kNewElementPrompt, std::string(), name, FAddElement, 0)) return;
  // The new row goes to the end and takes the count plus one: after three rows it is number 4.
  AppendElementItem(FElements, FElements->Items()->Count() + 1, OneLineElementName(name));
  UpdateElementActions();
}

void TOMAttrPropDialog::RenameElement() {
  auto* item = dynamic_cast<TKRTreeItem*>(FElements->FirstSelected());
  // Double click and Enter start this action too, so a call without a usable selection has to be
  // harmless.
  if (!item) return;
  std::string name;
  if (!ShowInputDialog(kElementNamePrompt, ElementItemName(item), name, FRenameElement, 0)) return;
  item->GetValue(1)->GetTextContainer()->SetText(OneLineElementName(name));
}

void TOMAttrPropDialog::DeleteElement() {
  TKRCustomTreeItem* item = FElements->FirstSelected();
  if (!item) return;
  // The list selects the next item itself.
  delete item;
  UpdateElementActions();
}

// Example: if no combo has a selection, all four parts come from the stored byte, the result
// equals it, and ApplyValues asks nothing. If only the method combo changes, the other parts and
// the low two bits stay as stored.
std::uint8_t TOMAttrPropDialog::ChosenPhysics(std::uint8_t stored) const {
  const std::uint8_t physics = MakeValPhys(
      SelectedPropByte(FPhysArray, Phys_Get_Array(stored)),
      SelectedPropByte(FPhysElement, Phys_Get_Element(stored)),
      SelectedPropByte(FPhysMethod, Phys_Get_Method(stored)),
      SelectedPropByte(FPhysComplex, Phys_Get_Complex(stored)));
  return static_cast<std::uint8_t>(ValPhysKind(physics) | (stored & 3));
}

void TOMAttrPropDialog::LoadValues() {
  TOMAttr* attr = AttrOfAddr(FAttrAddr.get());
  // An address can outlive its attribute, so a reload stops here before any control is touched.
  if (!attr || !attr->Attr) RaiseError("атрибут не найден");
  TMetaConstructor& mc = AttrDialogsConstructor();
  const bool embeddingOut = attr->RelationKind() == rkEmbedding && attr->IsRelationOut();
  FillStorageModes();

  // The entity reads the stored properties, and props refers into it, so it has to live until the
  // last use of props below.
  TVAttr entity(&mc, true, attr->ToAttrAddr());
  const TAttrProps& props = *entity.Props;
  TType* owner = attr->Owner.Type;
  const std::int32_t ida = attr->Attr->IDA;

  FName->SetTextSilently(props.Name);
  // ApplyValues compares with this name to see whether the user changed it here.
  FLoadedName = props.Name;
  if (attr->ValueType) {
    ShowEntityOnControl(FTypeData, attr->ValueType, kShowIcon | kShowCaption | kShowAddr);
  } else {
    // Without a value type both the object and the text are cleared, so a reload does not keep
    // showing the earlier type.
    FTypeData->SetDataObject(nullptr);
    FTypeData->SetTextSilently(std::string());
  }
  TType* valueType = attr->Attr->ValueType();
  const int kind = TypeAtomClassKind(valueType);
  FTemplate->SetKind(static_cast<std::uint8_t>(kind));
  // Only the kinds 1 to 3 have a template. For others the group is hidden, and ApplyValues then
  // leaves the stored mask alone.
  const bool templated = kind >= 1 && kind <= 3;
  FTemplateGroup->SetVisible(templated);
  if (templated) {
    FTemplate->SetDefaultTemplate(valueType ? valueType->IOMask : std::string());
    FTemplate->SetTemplate(props.IOMask);
  }

  FPhysArray->SelectByData(props.IsArray() ? 1 : 0);
  // An element kind the combo does not list gives an empty combo instead of a wrong choice, and
  // ChosenPhysics then keeps the stored kind.
  if (!FPhysElement->SelectByData(props.ElementKind())) FPhysElement->SetItemIndex(-1);
  FPhysMethod->SelectByData(props.ValMethod());
  FPhysComplex->SelectByData(props.ValComplex());

  // Being a user variable is asked from the constructor and takes precedence over the Store
  // property, which alone would not show it.
  FLoadedStorage = mc.IsUserVar(owner, ida) ? asmUserVar : props.Store;
  if (!FStorage->SelectByData(FLoadedStorage)) FStorage->SetItemIndex(-1);
  FInterface->SetChecked(props.EVisibility == 1);
  FPrecision->SetTextSilently(std::to_string(props.Exactness));
  FUID->SetTextSilently(std::to_string(attr->Attr->UID));
  FIDA->SetTextSilently(std::to_string(ida));
  const bool hierarchical = owner && owner->HierarchyParentAttr() != nullptr;
  FObjHier->SetVisible(hierarchical);
  FObjHier->SetChecked(props.ObjHEntry != 0);

  TKRTreePageControl* pages = PageControl();
  // Pages that do not fit the attribute are hidden, and an address is handed only to those that
  // are shown. Each receives its own clone, since it takes ownership of what it is given.
  pages->SetPageVisible(FEmbedPage, embeddingOut);
  if (embeddingOut) FEmbedPage->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
  const bool relation = attr->IsRelation();
  pages->SetPageVisible(FRelationPage, relation);
  pages->SetPageVisible(FTriggersPage, relation);
  pages->SetPageVisible(FRedefinePage,
                        relation && attr->ValueType && attr->ValueType->HasChildTypes());
  if (relation) {
    FRelationPage->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
    FTriggersPage->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
  }
  const bool sortings = TMetaConstructor::IsSortingBase(attr->Attr);
  pages->SetPageVisible(FSortingsPage, sortings);
  if (sortings) FSortingsPage->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
  const bool array = props.IsArray();
  pages->SetPageVisible(FElementsPage, array);
  if (array) FillElements(props.ElementCount, props.ElementNames);

  // These panels sit inside tabs of the functions page, so they are given the address and loaded
  // by direct calls here.
  for (TOMInFuncPropPanel* panel : FFuncPanels) {
    panel->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
    panel->LoadValues();
  }
  FOutSockets->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
  FOutSockets->LoadValues();
  FSequence->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));
  FSequence->LoadValues();
  if (PageShown(FRedefinePage)) FRedefinePage->SetAttrAddr(CloneOMAddr(FAttrAddr.get()));

  // A reload after Apply stays on the page the user was on, when it is still shown.
  plat::TControl* active = pages->ActivePage();
  // The base load can change the active page. The one noted above is selected again only if it is
  // still visible, since a changed attribute may have lost it.
  TKRTreePageDialog::LoadValues();
  if (active && active != pages->ActivePage() && pages->IsPageVisible(active)) {
    pages->Tree()->SelectItem(pages->PageItem(active));
    pages->ShowSelectedPage();
    pages->UpdateHeader();
  }
}

// The checks and the question come before the update begins, so a refusal there leaves the
// metadata as it was. Inside the update the order is the attribute's own properties, the
// user-variable state, the functionals and last the pages.
void TOMAttrPropDialog::ApplyValues() {
  TOMAttr* attr = AttrOfAddr(FAttrAddr.get());
  if (!attr || !attr->Attr) RaiseError("атрибут не найден");
  const std::string name = FName->Text().Text();
  if (name.empty()) RaiseError("Не указано имя атрибута");
  const std::int16_t precision = ParseAttrPrecision(FPrecision->Text().Text());
  // The stored byte is the reference both for combos without a selection and for the comparison
  // that decides whether to ask.
  const std::uint8_t physics = ChosenPhysics(attr->Attr->Physic);
  // The metadata takes a new physics with only a log line, while stored values may not fit it.
  if (physics != attr->Attr->Physic &&
      !AskYesNo(kApplyChangesCaption, kAttrPhysicsChangedText, ButtonApply))
    plat::Abort();
  const bool elements = PageShown(FElementsPage);
  const std::vector<std::string> names = ElementNames();
  // The relation page writes the attribute's name too, after this page: a name changed here
  // only goes there, so that the page does not put the old one back.
  if (PageShown(FRelationPage) && name != FLoadedName &&
      FRelationPage->FirstNameEdit()->Text().Text() == FLoadedName)
    FRelationPage->FirstNameEdit()->Text().SetText(name);

  RunInOMUpdate([&] {
    TMetaConstructor& mc = AttrDialogsConstructor();
    // The identifiers are kept as plain numbers so that the type can be looked up again after
    // Save, instead of relying on a pointer taken before it.
    const std::int32_t idt = FAttrAddr->IDT;
    const std::int32_t ida = FAttrAddr->IDA;
    TVAttr entity(&mc, true, FAttrAddr->ToAttrAddr());
    TAttrProps& props = *entity.Props;
    props.Name = name;
    props.Exactness = precision;
    props.Physic = physics;

    TType* owner = AttrDialogsTypeOrNil(idt);
    if (!owner) RaiseError("атрибут не найден");
    const std::uint8_t old = mc.IsUserVar(owner, ida) ? asmUserVar : props.Store;
    // An empty combo means "leave as it is", so neither the Store property nor the user-variable
    // state changes.
    const std::uint8_t chosen = FStorage->Selected() ? SelectedPropByte(FStorage) : old;
    // Store is written here only for a plain mode replacing a plain mode. From standard to open
    // parameter it is set at once; from standard to user variable it stays as it is and
    // MakeUserVar does the change below.
    if (old != asmUserVar && (chosen < asmUserVar || chosen == asmOpenParam))
      props.Store = chosen;
    if (FTemplateGroup->Visible()) props.IOMask = FTemplate->GetTemplate();
    if (FInterface->Visible()) props.EVisibility = FInterface->Checked() ? 1 : 0;
    if (elements) {
      props.ElementCount = static_cast<std::int32_t>(names.size());
      // Missing names read as empty: trailing empty ones are not written, so that an unchanged
      // list stores the text it was read from.
      std::size_t kept = names.size();
      while (kept > 0 && names[kept - 1].empty()) --kept;
      plat::TStringList lines;
      for (std::size_t i = 0; i < kept; ++i) lines.Add(names[i]);
      props.ElementNames = lines.Text();
    }
    props.ObjHEntry = FObjHier->Checked() ? 1 : 0;
    entity.Save();

    // Looked up again because the saved entity may have changed the type's model.
    owner = AttrDialogsTypeOrNil(idt);
    if (!owner) RaiseError("атрибут не найден");
    if (chosen == asmUserVar && old != asmUserVar) {
      if (!mc.IsUserVar(owner, ida)) mc.MakeUserVar(owner, ida);
    } else if (chosen != asmUserVar && old == asmUserVar && mc.IsUserVar(owner, ida)) {
      mc.UnmakeUserVar(owner, ida);
      // The first entity was saved without the chosen mode, as the attribute was still a user
      // variable then. A second one, read after the change, writes it.
      TVAttr back(&mc, true, FAttrAddr->ToAttrAddr());
      back.Props->Store = chosen;
      back.Save();
    }

    // The chosen functionals, then the pages that write their own part; a page that cannot
    // apply refuses the whole update.
    for (TOMInFuncPropPanel* panel : FFuncPanels) panel->ExecuteApply();
    // The remaining pages apply inside the same update, so they succeed or fail together with the
    // properties saved above.
    TKRTreePageDialog::ApplyValues();
  });
}

void TOMAttrPropDialog::CloseQuery(bool& canClose) {
  TKRTreePageDialog::CloseQuery(canClose);
  // A modal caller learns the outcome from ShowModal, so only a modeless close is told. The flag
  // is set before the callback, so a handler that closes the dialog again does not get a second
  // call.
  if (!canClose || IsModal() || FClosedTold) return;
  FClosedTold = true;
  if (OnClosed) OnClosed(this);
}

void ShowAttrPropDialog(const TOMAttrAddr& attribute, const plat::TRect& near) {
  if (!AttrOfAddr(&attribute)) RaiseError("атрибут не найден");
  // The unique_ptr holds the dialog during the setup, so an exception in a later step frees it. It
  // is released only when the dialog is visible.
  auto dialog = std::make_unique<TOMAttrPropDialog>(nullptr);
  if (plat::TWinControl* main = plat::Application().MainForm) dialog->SetParent(main);
  dialog->SetAttrAddr(CloneOMAddr(&attribute));
  // The dialog opens with its top left corner at the rectangle's lower left one. That point is in
  // screen coordinates, so it is converted when there is a parent, then moved as needed to fit the
  // dialog's size.
  plat::TPoint at{near.Left, near.Bottom};
  if (plat::TWinControl* parent = dialog->Parent()) at = parent->ScreenToClient(at);
  at = dialog->FitPointInParent(at, {dialog->Width(), dialog->Height()});
  dialog->SetBounds(at.X, at.Y, dialog->Width(), dialog->Height());
  dialog->SetVisible(true);
  // A modeless dialog frees itself when closed.
  dialog.release()->BringToFront();
}

}  // namespace kr
