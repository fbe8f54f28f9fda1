/*
 * Four property panels that show and edit the metadata of one attribute: its triggers, the class
 * its reference is narrowed to, its outgoing connections and the order of its sockets. The owner
 * first hands a panel an address through SetAttrAddr, which only stores it; LoadValues then
 * resolves the address to the live attribute and rebuilds the controls, leaving them empty when
 * nothing is found. The trigger and reference panels write in ApplyValues, which resolves the
 * address again and saves only when a choice differs from the present value. The connection list
 * writes nothing, while the sequence panel writes a priority at once from its button, in its own
 * alteration, and then reloads itself.
 */
#include "designer_om/relations/trigger_panels.h"

#include <utility>

#include "data/facade/om_global.h"
#include "designer_om/relations/om_update.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "platform/numconv.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

// The position of a text is the value stored in DelTrigger and also the bit tested in the trigger
// mask, so reordering or inserting entries would change the meaning of stored data.
const char* const kDeleteTriggerTexts[6] = {
    "Отсутствие реакции",
    "Удаление объекта по ссылке",
    "Удаление объекта (ов) по ссылке, оставляя объекты связанными",
    "Ограничение удаления при наличии значения в ссылке",
    "Разрыв отношения",
    "Одностороннее расцепление",
};

// Shared by the combos for a deleted and for an absent object; as with the delete texts, the index
// is the stored value.
const char* const kRestoreTriggerTexts[4] = {
    "Отсутствие реакции",
    "Прервать выполнение восстановления (генерация ошибки)",
    "Очистка значения ссылки",
    "Восстановить объект по ссылке",
};

namespace {

constexpr std::uint32_t kNoteColor = 0x800080;
constexpr const char* kPriorityPrompt = "введите приоритет: -127..127";

// The combo's items: the choices whose bit the mask sets, in data order; the current value is
// selected when it is offered.
void FillTriggerCombo(TKRComboBox* combo, const char* const* texts, int count, std::uint8_t mask,
                      std::uint8_t current) {
  combo->Clear();
  for (int data = 0; data < count; ++data) {
    // The item carries its choice as data because its position in the list may differ. With mask
    // 0b001010 and count 6 only choices 1 and 3 are added, at positions 0 and 1, so selecting by
    // position would give the wrong trigger.
    if ((mask >> data) & 1) combo->AddItem(texts[data], std::string(), data);
  }
  // The bound check comes first, so a stored value beyond the texts is never used as a shift. A
  // current value that the mask leaves out stays unselected, which ChosenTrigger later reads as
  // "keep what is stored".
  if (current < count && ((mask >> current) & 1)) combo->SelectByData(current);
}

// The selected choice; the attribute's value when none is selected, so that a value the list
// does not offer is kept rather than replaced unasked.
std::uint8_t ChosenTrigger(TKRComboBox* combo, std::uint8_t current) {
  return combo->Selected() ? static_cast<std::uint8_t>(combo->GetSelectedData()) : current;
}

}  // namespace

// --- TOMAttrTriggersPanel ------------------------------------------------------------------------

TOMAttrTriggersPanel::TOMAttrTriggersPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Триггеры");
  SetImageAddr("res>cancel");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FDeleteCombo = LayoutAddComboBox("Триггер удаления", ckGroupBox, nullptr);
  LayoutAddGroupBox("Триггера восстановления (варианты по состоянию объекта)",
                    gbVertical | gbPushFirst);
  FDeletedCombo = LayoutAddComboBox("Объект удален", ckLeft, nullptr);
  FAbsentCombo = LayoutAddComboBox("Объект отсутствует", ckLeft, nullptr);
  LayoutPop();
}

TOMAttrTriggersPanel::~TOMAttrTriggersPanel() = default;

void TOMAttrTriggersPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
}

void TOMAttrTriggersPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  // Cleared before the attribute is looked up, so that the early return below cannot leave the
  // choices of a previous attribute on screen.
  for (TKRComboBox* combo : {FDeleteCombo, FDeletedCombo, FAbsentCombo}) combo->Clear();
  TOMAttr* attr = AttrOfAddr(FAttrAddr.get());
  if (!attr || !attr->Attr) return;
  // A sorting is no relation end of its own: it offers nothing.
  const std::uint8_t kind = attr->IsSorting() ? 0 : attr->RelationKind();
  const std::uint8_t end = attr->IsRelationIn() ? 1 : 0;
  const TAttr& decl = *attr->Attr;
  // The last argument of TriggerMask picks the trigger the mask is for: 0 for deletion, 1 for
  // restoring when the object is deleted, 2 for restoring when it is absent. It must match the
  // combo and the field passed alongside it.
  FillTriggerCombo(FDeleteCombo, kDeleteTriggerTexts, 6, TriggerMask(kind, end, 0),
                   decl.DelTrigger);
  FillTriggerCombo(FDeletedCombo, kRestoreTriggerTexts, 4, TriggerMask(kind, end, 1),
                   decl.RstrDelTrgr);
  FillTriggerCombo(FAbsentCombo, kRestoreTriggerTexts, 4, TriggerMask(kind, end, 2),
                   decl.RstrLackTrgr);
}

void TOMAttrTriggersPanel::ApplyValues() {
  TKRPropPanelCustom::ApplyValues();
  if (!TOMAddr::IsValid(FAttrAddr.get())) return;
  TVAttr entity(OMGlobal().Constructor(), true, FAttrAddr->ToAttrAddr());
  TAttrProps& props = *entity.Props;
  // The fallback values come from the entity just opened, not from what LoadValues saw, so a combo
  // without a selection compares equal below and causes no write.
  const std::uint8_t del = ChosenTrigger(FDeleteCombo, props.DelTrigger);
  const std::uint8_t deleted = ChosenTrigger(FDeletedCombo, props.RstrDelTrgr);
  const std::uint8_t absent = ChosenTrigger(FAbsentCombo, props.RstrLackTrgr);
  if (del == props.DelTrigger && deleted == props.RstrDelTrgr && absent == props.RstrLackTrgr)
    return;
  props.DelTrigger = del;
  props.RstrDelTrgr = deleted;
  props.RstrLackTrgr = absent;
  entity.Save();
}

// --- TOMRedefineRefPanel -------------------------------------------------------------------------

TOMRedefineRefPanel::TOMRedefineRefPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Переопределение ссылки");
  SetImageAddr("create_relation:configure");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FBaseData = LayoutAddDataField("", "Базовый класс", ckGroupBox, nullptr);
  FBaseData->AutoEdit = false;
  FClassCombo = LayoutAddCaptioned<TKRTypeHierarchyCombo>("Переопределенный класс", ckGroupBox);
  // The root set in LoadValues is the declared class itself; showing it lets the user choose that
  // class again and not only its descendants.
  FClassCombo->Manager()->ShowRoot = true;
}

TOMRedefineRefPanel::~TOMRedefineRefPanel() = default;

void TOMRedefineRefPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
}

void TOMRedefineRefPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  TOMAttr* attr = AttrOfAddr(FAttrAddr.get());
  TType* declared = attr && attr->Attr ? attr->Attr->AType : nullptr;
  TOMType* declaredFacade = declared ? OMGlobal().TypeByIDT(declared->IDT) : nullptr;
  // Without a declared class there is nothing to narrow, so both controls are emptied, including
  // the data object and the root left from an earlier load.
  if (!declaredFacade) {
    FBaseData->Text().SetText(std::string());
    FBaseData->SetDataObject(nullptr);
    FClassCombo->Manager()->SetRootAddr(nullptr);
    FClassCombo->Clear();
    return;
  }
  ShowEntityOnControl(FBaseData, declaredFacade, kShowIcon | kShowCaption | kShowAddr);
  // The order matters: the root decides which classes Refill lists, and the selection can only be
  // made among items already listed.
  FClassCombo->Manager()->SetRootAddr(declaredFacade->TypeAddr());
  FClassCombo->Refill();
  TType* present = attr->Attr->ValueType();
  // When the attribute yields no value type, the declared class is preselected.
  TOMTypeAddr presentAddr(present ? present->IDT : declared->IDT);
  FClassCombo->SetSelectedType(&presentAddr);
}

void TOMRedefineRefPanel::ApplyValues() {
  TKRPropPanelCustom::ApplyValues();
  if (!TOMAddr::IsValid(FAttrAddr.get())) return;
  // Nothing chosen writes nothing: an empty list would drop the narrowing unasked.
  TOMTypeAddr* chosen = FClassCombo->GetSelectedType();
  if (!TOMAddr::IsValid(chosen)) return;
  const std::int32_t idt = OMGlobal().TypeIDOfAddr(*chosen);
  TOMAttr* attr = AttrOfAddr(FAttrAddr.get());
  TType* present = attr && attr->Attr ? attr->Attr->ValueType() : nullptr;
  // Choosing the class already in force is no change, so no metadata update is started for it.
  if (present && present->IDT == idt) return;
  RunInOMUpdate([&] {
    TVAttr entity(OMGlobal().Constructor(), true, FAttrAddr->ToAttrAddr());
    // Clearing first makes the chosen class the only entry; without it the new class would be
    // added beside the earlier ones.
    entity.Props->Legal->Clear();
    entity.Props->Legal->AddIDT(idt);
    entity.Save();
  });
}

// --- TOMAttrOutSocketsPanel ----------------------------------------------------------------------

TOMAttrOutSocketsPanel::TOMAttrOutSocketsPanel(plat::TComponent* owner)
    : TKRPropPanelCustom(owner) {
  SetCaption("Список исходящих соединений из атрибута");
  SetImageAddr("link1");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FList = LayoutAddTree(true, std::string(), ckLeft);
}

TOMAttrOutSocketsPanel::~TOMAttrOutSocketsPanel() = default;

void TOMAttrOutSocketsPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
}

void TOMAttrOutSocketsPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  TKRTreeUpdateScope update(FList);
  // The selection is dropped before the items it refers to are removed.
  FList->ClearSelection();
  FList->Items()->Clear();
  TOMAttr* attr = AttrOfAddr(FAttrAddr.get());
  if (attr && attr->Attr) {
    TMetaConstructor* mc = OMGlobal().Constructor();
    const std::int32_t idt = attr->Owner.Type->IDT;
    TOMSocket* socket = nullptr;
    // The socket doubles as the cursor: it starts as null and NextSocket moves it on, so the
    // continue below skips one entry without stalling the loop.
    while (attr->NextSocket(socket)) {
      if (!socket->Socket || !socket->Socket->IsOut() || socket->IsDeleted()) continue;
      std::string text;
      mc->ConnectionsText(idt, attr->Attr->IDA, text, false, socket->Socket->IDS);
      new TKRTreeItem(FList, std::string(), text);
    }
  }
}

// --- TOMAttrSequencePanel ------------------------------------------------------------------------

TOMAttrSequencePanel::TOMAttrSequencePanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Последовательность отработки сокетов");
  SetImageAddr("link1");
  // Created before the layout because the tool bar button further down is built from this action.
  FPriorityAction = TKRAction::Create(
      this, [this](TObject*) { SetPriority(); }, "place", "Установить приоритет сокету",
      "Установить приоритет сокету", "");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  FPriorityEdit = LayoutAddEdit("Приоритет", ckLeft);
  FPriorityEdit->SetTextSilently(kPriorityPrompt);
  TKRToolBar* bar = LayoutAddToolBar(false, 0, 0);
  FPriorityButton = bar->AddActionButton(FPriorityAction);
  LayoutPop();
  FList = LayoutAddTree(true, std::string(), ckLeft);
  LayoutPush();
  LayoutBeginNested(loHorizontal, 0, -1);
  // Wrapped to the panel's width rather than widening it to one long line.
  FNoteLabel = LayoutAddLabel(
      "Внимание! \r\n"
      "1. Так как сокет не переопределяется, то его приоритет влияет на последователность "
      "отработки во всех атрибутах, где он присутствует.\r\n"
      "2. При модификации соединения, сокет может потерять свой приоритет.",
      std::string(), tsVertAlignTop | tsHorizAlignLeft | tsWordWrap);
  FNoteLabel->SetLayoutHint({100, 80});
  FNoteLabel->Font().SetColor(kNoteColor);
  LayoutPop();
}

TOMAttrSequencePanel::~TOMAttrSequencePanel() = default;

void TOMAttrSequencePanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
}

void TOMAttrSequencePanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  TKRTreeUpdateScope update(FList);
  FList->ClearSelection();
  FList->Items()->Clear();
  TOMAttr* attr = AttrOfAddr(FAttrAddr.get());
  if (attr && attr->Attr) {
    TMetaConstructor* mc = OMGlobal().Constructor();
    const std::int32_t idt = attr->Owner.Type->IDT;
    const std::int32_t ida = attr->Attr->IDA;
    TSocket* socket = nullptr;
    while (attr->Attr->NextOrderedSocket(socket)) {
      std::string text;
      mc->ConnectionsText(idt, ida, text, true, socket->IDS);
      // The priority is widened to int so that it is formatted as a number and not as a character.
      // Priority 5 with IDS 12 gives " 5:   text (IDS=12)", the number padded to two places.
      auto* item = new TKRTreeItem(FList, std::string(),
                                   plat::Format("%2d:   %s (IDS=%d)",
                                                {static_cast<int>(socket->Priority), text,
                                                 socket->IDS}));
      // SetPriority finds its socket through this address, not through the displayed text; an item
      // without it would be ignored there.
      item->SetDataObject(std::make_unique<TOMSocketAddr>(idt, ida, socket->IDS));
    }
  }
}

void TOMAttrSequencePanel::SetPriority() {
  TKRCustomTreeItem* item = FList->FirstSelected();
  auto* address = item ? dynamic_cast<TOMSocketAddr*>(item->DataObject()) : nullptr;
  if (!address) return;
  // Parsed at 32 bits so that the range check sees the number as typed: 200 is refused here,
  // whereas cast straight to a signed byte it would become -56. -128 would fit the byte but lies
  // below the minimum and is refused too.
  const std::int32_t priority = plat::StrToInt(FPriorityEdit->Text().Text());
  // The stored priority is one signed byte: a value outside its range would wrap.
  if (priority < kMinSocketPriority || priority > kMaxSocketPriority)
    RaiseError(kSocketPriorityRange);
  TMetaConstructor* mc = OMGlobal().Constructor();
  // Copied out of the address, which belongs to the list item; the reload at the end removes that
  // item, so the address must not be used after it.
  const std::int32_t idt = address->IDT, ida = address->IDA, ids = address->IDS;
  mc->Alter([&] {
    // The socket is looked up again by its numbers inside the alteration, in the declaration the
    // constructor gives there. A type, attribute or socket that is gone ends in the error below
    // instead of a null access.
    TDeclaration* decl = mc->GetDeclaration();
    TType* type = decl ? decl->TypeByIDT(idt) : nullptr;
    TAttr* attr = type ? type->AttrByIDAOrNil(ida) : nullptr;
    TSocket* socket = attr && attr->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
    if (!socket) RaiseErrorFmt("сокет не найден: %d.%d.%d", {idt, ida, ids});
    socket->Priority = static_cast<std::int8_t>(priority);
  });
  // The priority is part of the item text and may change the processing order, so the whole list
  // is rebuilt; the selection is lost with it.
  LoadValues();
}

}  // namespace kr
