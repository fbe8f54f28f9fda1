/*
 * Lets the user pick the functional that gives an attribute its value and manage the sources that
 * feed its parameters. Loading selects the stored functional and lists its sockets under their
 * parameters; picking another shows parameters without sockets, and FStoredShown tells these two
 * states apart. The pick is stored by StoreFunctional, on applying the panel or just before a
 * source is added or edited. A source is edited through a wrapper and a modal dialog chosen by its
 * kind. Socket items keep addresses, not facade pointers, so a socket is looked up again before
 * use.
 */
#include "designer_om/sources/in_func_panel.h"

#include <memory>
#include <utility>

#include "data/facade/om_global.h"
#include "designer_om/routes/value_sources.h"
#include "designer_om/sources/const_source_dialog.h"
#include "designer_om/sources/direct_source_dialogs.h"
#include "designer_om/sources/route_source_dialog.h"
#include "designer_om/sources/source_dialog_support.h"
#include "foundation/base/errors.h"
#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"
#include "metadata/alteration/socket_alteration.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/entities/source_connections.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "platform/format.h"
#include "runtime/omui/entity_display.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/form.h"
#include "ui/controls/layout.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr int kSocketCaptionLimit = 100;
// The option number that marks a socket as reversed; both the item's mark and the two reverse
// actions are decided by it.
constexpr int kReverseOption = 5;
// Looked up by class name among the source functionals when a constant is added.
constexpr const char* kConstSourceFuncClass = "TAtomConstSourceFunc";

class TElementItem : public TKRTreeItem {
 public:
  TElementItem(TObject* parent, std::int32_t element) : TKRTreeItem(parent), Element(element) {}
  std::int32_t Element;
};

// One row for each applicable parameter. The type itself is the test for a parameter row:
// ItemParam gives null for element and socket rows, which switches the adding actions off.
class TParamItem : public TKRTreeItem {
 public:
  TParamItem(TObject* parent, const TInParam* param) : TKRTreeItem(parent), Param(param) {}
  const TInParam* Param;  // the registry's declaration
};

// Declarations are numbered from 1, and the combo stores 0 for "no functional". With 12
// declarations, 0 and 13 give null while 1 to 12 are looked up; a declaration that is not an
// incoming one also gives null.
const TInFuncDecl* InDeclAt(std::intptr_t index) {
  const TFuncDelcList& list = FuncManager().InFuncDecls();
  if (index <= 0 || index > list.Count()) return nullptr;
  return dynamic_cast<const TInFuncDecl*>(list.GetDecl(static_cast<int>(index)));
}

// Accepts null, so the result of GetInFunc can be passed in unchecked; a functional without an
// incoming declaration gives null too.
const TInFuncDecl* InDeclOf(const TFunctional* functional) {
  const auto* ex = dynamic_cast<const TFuncEx*>(functional);
  return ex ? dynamic_cast<const TInFuncDecl*>(ex->Decl) : nullptr;
}

// The socket's caption on one line of at most 100 characters and "...".
std::string SocketItemText(std::string caption) {
  std::string text;
  text.reserve(caption.size());
  for (std::size_t i = 0; i < caption.size(); ++i) {
    // Only the pair is replaced, by one space: "A\r\nB" becomes "A B". A lone carriage return or
    // line feed is kept.
    if (caption[i] == '\r' && i + 1 < caption.size() && caption[i + 1] == '\n') {
      text += ' ';
      ++i;
    } else {
      text += caption[i];
    }
  }
  // A text of exactly 100 characters stays whole; one of 101 is cut to 100 and ends up 103 long
  // with the dots.
  if (text.size() > static_cast<std::size_t>(kSocketCaptionLimit))
    text = text.substr(0, kSocketCaptionLimit) + "...";
  return text;
}

// A source as the designer knows it: a connection by its route (its item's caption leads with
// the activity it was built with, which would contradict the message), any other by its caption.
std::string SourceName(TOMSocket& socket) {
  // Groupings and reference dependencies have main sockets as well, so the kind alone does not
  // settle it: only an entity that really is a TConnection is named by its route, and the rest
  // fall through to the caption.
  if (socket.Socket && socket.Socket->Kind == skMain) {
    std::unique_ptr<TSocketAddr> address = socket.ToSocketAddr();
    std::unique_ptr<TCustomSource> source =
        address ? CurrentSourceConstructor().SourceEntityFor(*address) : nullptr;
    if (auto* connection = dynamic_cast<TConnection*>(source.get())) {
      std::string route = GetMetaRouteText(socket.OwnerAttr.Owner.Type, connection->Route.get());
      // Strips leading spaces. If the route text holds nothing else, the search gives npos and the
      // whole text is erased.
      route.erase(0, route.find_first_not_of(' '));
      return SocketItemText(route);
    }
  }
  return SocketItemText(EntityCaption(&socket));
}

}  // namespace

TOMInFuncPropPanel::TOMInFuncPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption(kInFuncPanelCaption);
  SetImageAddr("function");

  // Wraps a method without parameters as an action; the method pointer is captured by value
  // because the lambda outlives this constructor.
  auto action = [this](void (TOMInFuncPropPanel::*step)(), const char* image,
                       const char* caption) {
    return TKRAction::Create(
        this, [this, step](TObject*) { (this->*step)(); }, image, caption, caption, "");
  };
  // The kind captured here is one bit of the mask that UpdateActions tests for visibility and
  // AddSource tests again before it opens a dialog.
  auto addAction = [this](std::uint8_t kind, const char* image, const char* caption) {
    return TKRAction::Create(
        this, [this, kind](TObject*) { AddSource(kind); }, image, caption, caption, "");
  };
  FAddRoute = addAction(kSourceKindRoute, "move_left::::new", "Добавить источник значения");
  FAddConstant = addAction(kSourceKindConstant, "const::::new", "Добавить константу");
  FAddDirect = addAction(kSourceKindDirect, "ref16::::new", "Добавить ссылочную зависимость");
  FAddGrouping = addAction(kSourceKindGrouping, "create_grouping::::new", "Добавить группировку");
  FSetReverse = TKRAction::Create(
      this, [this](TObject*) { SetReverse(true); }, kReverseImage, "Установить реверс",
      "Установить реверс", "");
  FClearReverse = TKRAction::Create(
      this, [this](TObject*) { SetReverse(false); }, "arrows\\move_right::::res>cancel",
      "Отменить реверс", "Отменить реверс", "");
  FProperties = action(&TOMInFuncPropPanel::EditSource, "view", "Свойства");
  FDelete = action(&TOMInFuncPropPanel::DeleteSource, "res>cancel", "Удалить");

  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, -1);
  TKRGroupBox* functionBox = LayoutAddGroupBox("Функция", gbVertical | gbPushFirst);
  functionBox->SetVertPolicy(spMinimum);
  FFunction = LayoutAddComboBox(std::string(), ckLeft, nullptr);
  FDescription = LayoutAddMemo(false, "Описание", ckTop);
  // The constraints are read, changed in one field and set back, so the control's other limits
  // stay as they were.
  plat::TSizeConstraints constraints = FDescription->Constraints();
  constraints.MinHeight = 40;
  FDescription->SetConstraints(constraints);
  // The description keeps to its minimum: the parameters below take the height.
  FDescription->SetLayoutHeight(40);
  FDescription->SetVertPolicy(spMinimum);
  if (TKRLayout* block = FDescription->Layout()) block->SetVertPolicy(spMinimum);
  LayoutPop();
  TKRGroupBox* paramsBox = LayoutAddGroupBox("Параметры", gbVertical | gbPushFirst);
  paramsBox->SetVertPolicy(spStretch);
  FTree = LayoutAddTree(false, std::string(), ckLeft);
  FTree->SetVertPolicy(spStretch);
  FTree->SetLayoutHeight(120);
  LayoutPop();

  FTree->DblClickAction = FProperties;
  FTree->EnterAction = FProperties;
  auto* menu = new TKRPopupMenu(this);
  for (TKRAction* item : {FAddRoute, FAddConstant, FAddDirect, FAddGrouping, FSetReverse,
                          FClearReverse, FProperties})
    TKRMenuItem::CreateForAction(menu, item);
  TKRMenuItem::CreateSeparator(menu);
  TKRMenuItem::CreateForAction(menu, FDelete);
  FTree->SetPopupMenu(menu);
  FTree->OnChange = [this](TObject*) { UpdateActions(); };
  FFunction->OnChange = [this](TObject*) { FunctionChanged(); };
  // With nothing selected yet, this hides all eight actions; they appear as the selection allows.
  UpdateActions();
}

TOMInFuncPropPanel::~TOMInFuncPropPanel() {
  // The flag silences FunctionChanged, and dropping OnChange keeps the clearing of the items from
  // running UpdateActions, which would query the object model from a panel being destroyed.
  FLoading = true;
  FTree->OnChange = nullptr;
  FTree->Items()->Clear();
}

void TOMInFuncPropPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttr = std::move(address);
}

// A non-null result has its Attr set and is not deleted, which lets callers use attr->Attr without
// a check. Null stands for no address, an unknown class or attribute, or a deleted attribute.
TOMAttr* TOMInFuncPropPanel::FacadeAttr() const {
  if (!FAttr) return nullptr;
  TOMType* type = OMGlobal().TypeByIDT(FAttr->IDT);
  TOMAttr* attr = type ? type->AttrByIDA(FAttr->IDA) : nullptr;
  return attr && attr->Attr && !attr->IsDeleted() ? attr : nullptr;
}

TOMSocket* TOMInFuncPropPanel::FacadeSocket(const TOMSocketAddr& address) {
  return FacadeSocket(address.IDT, address.IDA, address.IDS);
}

// A non-null result has its Socket set; UpdateActions and EditSource dereference it on that
// ground.
TOMSocket* TOMInFuncPropPanel::FacadeSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids) {
  TOMType* type = OMGlobal().TypeByIDT(idt);
  TOMAttr* attr = type ? type->AttrByIDA(ida) : nullptr;
  TOMSocket* socket = attr ? attr->SocketByIDS(ids) : nullptr;
  return socket && socket->Socket ? socket : nullptr;
}

// The functional in the metadata, as against SelectedDecl, the one in the combo. The two differ
// from the moment another is picked until StoreFunctional has run.
const TInFuncDecl* TOMInFuncPropPanel::StoredDecl() const {
  TOMAttr* attr = FacadeAttr();
  return attr ? InDeclOf(attr->Attr->GetInFunc(Kind)) : nullptr;
}

// Null means either that nothing is selected or that the "no functional" item is; FunctionChanged
// asks Selected() to tell these apart.
const TInFuncDecl* TOMInFuncPropPanel::SelectedDecl() const {
  return FFunction->Selected() ? InDeclAt(FFunction->GetSelectedData()) : nullptr;
}

// --- The function combo ---------------------------------------------------------------------

// System attributes and relation ends holding one value are calculated by what the metadata
// gave them: the calculation tab (and the initialisation tab of a system attribute that does
// not refer to the superclass) offers only that.
bool TOMInFuncPropPanel::IsFixedCase(TOMAttr& attr) const {
  if (Kind == fkCalc) return (attr.IsRelation() && attr.Attr->IsSingle()) || attr.IsSystemAttr();
  if (Kind == fkInit) return attr.IsSystemAttr() && !attr.Attr->RefersToSuperclass();
  // For other kinds nothing is fixed, and FillFunctions offers the full list.
  return false;
}

void TOMInFuncPropPanel::FillFunctions() {
  FFunction->Clear();
  TOMAttr* attr = FacadeAttr();
  if (!attr) return;
  if (IsFixedCase(*attr)) {
    if (const TInFuncDecl* decl = InDeclOf(attr->Attr->GetInFunc(fkCalc)))
      FFunction->AddItem(decl->Caption, decl->IconKey, decl->Index);
    else
      FFunction->AddItem(kNoInFuncItem, std::string(), 0);
    return;
  }
  // Its data 0 is no valid declaration number, so SelectedDecl gives null for this item.
  FFunction->AddItem(kNoInFuncItem, std::string(), 0);
  std::unique_ptr<TFuncPnt> point = attr->MakeFuncPnt(Kind, 0);
  for (std::int32_t index : CurrentSourceConstructor().ListInFuncs(*point, Kind == fkLimit)) {
    // The item's data is the declaration's number: LoadValues finds the stored functional by it,
    // and InDeclAt leads back from it to the declaration.
    if (const TInFuncDecl* decl = InDeclAt(index))
      FFunction->AddItem(decl->Caption, decl->IconKey, decl->Index);
  }
}

void TOMInFuncPropPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  // Must be set before FillParams, which lists sockets only in this state. It also makes
  // StoreFunctional do nothing until the user picks another functional.
  FStoredShown = true;
  FLoading = true;
  // The flag has to be reset on an error too; left set, it would make FunctionChanged ignore later
  // picks.
  try {
    FillFunctions();
    if (const TInFuncDecl* stored = StoredDecl()) {
      // A stored functional that the list does not offer is added to it, so the combo shows what
      // the attribute really has.
      if (!FFunction->SelectByData(stored->Index))
        FFunction->SetSelected(FFunction->AddItem(stored->Caption, stored->IconKey, stored->Index));
    } else {
      // Nothing is selected when no functional is stored, not even the "no functional" item;
      // FillParams then leaves the tree empty and disabled.
      FFunction->SetItemIndex(-1);
    }
  } catch (...) {
    FLoading = false;
    throw;
  }
  FLoading = false;
  // Both calls read the combo's selection, so they follow once it is settled.
  RefreshDescription();
  FillParams();
}

void TOMInFuncPropPanel::FunctionChanged() {
  if (FLoading) return;
  // Picking the stored functional again is no change: its sockets stay shown and nothing is
  // stored over its parameter values.
  const TInFuncDecl* stored = StoredDecl();
  const TInFuncDecl* chosen = SelectedDecl();
  // With F stored, picking F gives true, and picking G or "no functional" gives false. With
  // nothing stored, only the "no functional" item gives true.
  FStoredShown = stored ? chosen == stored : FFunction->Selected() && chosen == nullptr;
  RefreshDescription();
  FillParams();
}

void TOMInFuncPropPanel::RefreshDescription() {
  const TInFuncDecl* decl = SelectedDecl();
  FDescription->SetEnabled(decl != nullptr);
  FDescription->SetTextSilently(decl ? decl->Hint : std::string());
}

// --- The parameters tree --------------------------------------------------------------------

void TOMInFuncPropPanel::FillParams() {
  {
    // The inner block closes the update scope before the view and the actions are refreshed below.
    TKRTreeUpdateScope scope(FTree);
    FTree->Items()->Clear();
    const TInFuncDecl* decl = SelectedDecl();
    TOMAttr* attr = FacadeAttr();
    FTree->SetEnabled(decl != nullptr && attr != nullptr);
    if (decl && attr) {
      if (attr->Attr->IsArray()) {
        // Starts at 0, so an array of 3 elements gives four groups: one without a name for sockets
        // that have Element 0, then one for each element.
        for (std::int32_t element = 0; element <= attr->Attr->ElementCount; ++element) {
          auto* item = new TElementItem(FTree, element);
          item->GetImageContainer()->SetImageAddr("attr_store_mode#0");
          if (element > 0) item->GetTextContainer()->SetText(attr->Attr->GetElementName(element));
          AddParamItems(item, *attr, *decl, element);
          item->SetExpanded(true);
        }
      } else {
        // Without an array the parameters stand directly under the tree and take sockets with
        // Element 0.
        AddParamItems(FTree, *attr, *decl, 0);
      }
    }
  }
  FTree->UpdateView();
  UpdateActions();
}

void TOMInFuncPropPanel::AddParamItems(TObject* parent, TOMAttr& attr, const TInFuncDecl& decl,
                                       std::int32_t element) {
  // The functional answers which of its parameters apply at the attribute.
  std::unique_ptr<TFuncEx> functional = FuncManager().CreateFunctional(fmkIncoming, decl.Index);
  // If the functional is not an incoming one, no parameter is left out.
  const auto* incoming = dynamic_cast<const TIncomingFunc*>(functional.get());
  std::unique_ptr<TFuncPnt> point = attr.MakeFuncPnt(Kind, 0);
  const bool array = attr.Attr->IsArray();
  // A declaration without parameters runs no step. Numbering starts at 1 and is compared with the
  // sockets' ParamNo below, so a skipped parameter does not renumber the following ones.
  for (int n = 1; decl.Params && n <= decl.Params->Count(); ++n) {
    if (incoming && incoming->IsParamIgnored(*point, n)) continue;
    const TInParam* param = decl.Params->GetParam(n);
    auto* item = new TParamItem(parent, param);
    item->GetImageContainer()->SetImageAddr("metric");
    item->GetTextContainer()->SetText(param->Caption);
    // The sockets belong to the stored functional. Without this test, those of its parameter 1
    // would appear under parameter 1 of a functional that was merely picked.
    if (!FStoredShown) continue;
    TOMSocket* socket = nullptr;
    while (attr.NextSocket(socket)) {
      const TSocket* s = socket->Socket;
      // Sockets in any state but srsBase are left out; TellInactiveSources applies the same
      // filter, so its message names sources of the kind listed here.
      if (attr.Attr->Sockets->StateByIDS(socket->ID) != srsBase) continue;
      if (!s || s->Deleted || s->Removed || !s->IsIn()) continue;
      if (s->ParamNo != n || s->FuncKind != Kind) continue;
      // In an array a socket with Element 2 is listed only under group 2. Elsewhere the element
      // passed is 0, so a socket with a non-zero element is left out.
      if ((array || s->Element != 0) && s->Element != element) continue;
      AddSocketItem(item, *socket);
    }
    item->SetExpanded(true);
  }
}

TKRTreeItem* TOMInFuncPropPanel::AddSocketItem(TKRCustomTreeItem* parent, TOMSocket& socket) {
  auto* item = new TKRTreeItem(parent);
  // Ties the socket's address to the item, from where ItemSocket reads it back. ShowSocketItem
  // follows and sets the icon and the shortened one-line caption.
  ShowEntityOnControl(item, &socket, kShowAddr);
  ShowSocketItem(item, socket);
  return item;
}

void TOMInFuncPropPanel::ShowSocketItem(TKRTreeItem* item, TOMSocket& socket) {
  item->GetImageContainer()->SetImage(EntityIcon(&socket));
  item->GetTextContainer()->SetText(SocketItemText(EntityCaption(&socket)));
  const bool reverse = socket.Socket && socket.Socket->HasOption(kReverseOption);
  // Assigned for both states, not just for a reversed socket, because the same item is redrawn
  // after the reverse is cancelled.
  item->FirstValue()->GetImageContainer(1)->SetImageAddr(reverse ? kReverseImage : "");
}

void TOMInFuncPropPanel::RefreshSocketItems() {
  TKRTreeItemList* roots = FTree->Items();
  // Walks the tree from its first root through NextItem, and an empty tree ends at once. All
  // socket rows are redrawn in place, which keeps the items and the selection, unlike FillParams.
  for (TKRCustomTreeItem* item = roots->Count() ? roots->GetItem(0) : nullptr; item;
       item = item->NextItem()) {
    const TOMSocketAddr* address = ItemSocket(item);
    TOMSocket* socket = address ? FacadeSocket(*address) : nullptr;
    // The cast holds because only rows made by AddSocketItem have an address here; parameter and
    // element rows give null.
    if (socket) ShowSocketItem(static_cast<TKRTreeItem*>(item), *socket);
  }
  FTree->UpdateView();
}

const TInParam* TOMInFuncPropPanel::ItemParam(TKRCustomTreeItem* item) {
  auto* param = dynamic_cast<TParamItem*>(item);
  return param ? param->Param : nullptr;
}

std::int32_t TOMInFuncPropPanel::ItemElement(TKRCustomTreeItem* item) {
  for (; item; item = item->GetParentItem())
    if (auto* element = dynamic_cast<TElementItem*>(item)) return element->GetIndex();
  return 0;
}

const TOMSocketAddr* TOMInFuncPropPanel::ItemSocket(TKRCustomTreeItem* item) {
  // Parameter and element rows are ruled out by type before the item is asked for an entity
  // address.
  if (!item || dynamic_cast<TParamItem*>(item) || dynamic_cast<TElementItem*>(item))
    return nullptr;
  return dynamic_cast<const TOMSocketAddr*>(ControlEntityAddr(item));
}

// --- Actions --------------------------------------------------------------------------------

void TOMInFuncPropPanel::UpdateActions() {
  TKRCustomTreeItem* selected = FTree->FirstSelected();
  const TInParam* param = ItemParam(selected);
  const TInFuncDecl* decl = SelectedDecl();
  // The mask is 0 unless a parameter row and a functional are selected, which hides all four
  // adding actions. It follows the functional in the combo, stored or not.
  const std::uint8_t kinds =
      param && decl ? TMetaConstructor::AllowedSourceKinds(decl->Index, param->Index) : 0;
  FAddRoute->SetVisible(kinds & kSourceKindRoute);
  FAddConstant->SetVisible(kinds & kSourceKindConstant);
  FAddGrouping->SetVisible(kinds & kSourceKindGrouping);
  FAddDirect->SetVisible(kinds & kSourceKindDirect);

  const TOMSocketAddr* address = ItemSocket(selected);
  TOMSocket* socket = address ? FacadeSocket(*address) : nullptr;
  const bool reverse = socket && socket->Socket->HasOption(kReverseOption);
  bool canReverse = false;
  // The question is asked only for a socket not yet reversed, so setting and cancelling a reverse
  // are never offered together. The message filled by the call is not shown.
  if (socket && !reverse) {
    std::string message;
    try {
      canReverse = CurrentSourceConstructor().CanSetSocketReverse(address->IDT, address->IDA,
                                                                  message, address->IDS);
    } catch (const Exception&) {
      // A socket the metadata no longer has takes no reverse.
      canReverse = false;
    }
  }
  FProperties->SetVisible(socket != nullptr);
  FDelete->SetVisible(socket != nullptr);
  FSetReverse->SetVisible(canReverse);
  FClearReverse->SetVisible(reverse);
}

void TOMInFuncPropPanel::StoreFunctional() {
  // Makes repeated calls harmless: AddSource, EditSource and ApplyValues all call this, and only
  // the first after a new pick writes anything.
  if (FStoredShown) return;
  // An attribute deleted meanwhile takes no functional.
  TOMAttr* attr = FacadeAttr();
  if (!attr) RaiseError("атрибут не найден");
  // Read before the update, because afterwards the attribute has the new functional and the
  // earlier state can no longer be told.
  const bool hadFunctional = attr->Attr->GetInFunc(Kind) != nullptr;
  const TInFuncDecl* decl = SelectedDecl();
  const std::string key = decl && decl->FuncClass ? decl->FuncClass->ClassName() : std::string();
  const std::int32_t idt = FAttr->IDT, ida = FAttr->IDA;
  const std::uint8_t kind = Kind;
  RunInUpdate([&] { CurrentSourceConstructor().SetAttrFunc(idt, ida, kind, key); });
  // An error that leaves the update skips this line, so the pick still counts as unstored and the
  // next call tries again.
  FStoredShown = true;
  // Sources made while the attribute had no functional of this kind were switched off then, and
  // giving it one does not switch them on: the designer must hear of it now, not find out later
  // that the value never follows them.
  if (!hadFunctional && decl) TellInactiveSources();
}

void TOMInFuncPropPanel::TellInactiveSources() {
  TOMAttr* attr = FacadeAttr();
  if (!attr) return;
  std::string text;
  TOMSocket* socket = nullptr;
  while (attr->NextSocket(socket)) {
    const TSocket* s = socket->Socket;
    if (attr->Attr->Sockets->StateByIDS(socket->ID) != srsBase) continue;
    // The sockets of all parameters of this kind are checked, since the missing functional
    // concerned them all.
    if (!s || s->Deleted || s->Removed || !s->IsIn() || s->FuncKind != Kind) continue;
    if (!(attr->Attr->Sockets->FlagsByIDS(socket->ID) & SocketInactiveFlag)) continue;
    if (!text.empty()) text += "\r";
    text += plat::Format(kInactiveSourceText, {SourceName(*socket)});
  }
  // All inactive sources are gathered into one message; if there are none, no box appears.
  if (!text.empty()) ShowInfoBox(kInactiveSourceCaption, text, 0);
}

void TOMInFuncPropPanel::ApplyValues() {
  TKRPropPanelCustom::ApplyValues();
  // Only the choice of functional waits for this call; deleting a source and changing its reverse
  // are written at once.
  StoreFunctional();
}

void TOMInFuncPropPanel::PlaceDialog(TKRCustomDialog& dialog) {
  // The dialog gets the parent of the form that holds the panel; if either is missing, it keeps
  // the parent it was created with.
  if (TKRCustomForm* form = FindParentForm(this))
    if (plat::TWinControl* parent = form->Parent()) dialog.SetParent(parent);
  if (TKRCustomTreeItem* item = FTree->FirstSelected()) dialog.SetTarget(item);
}

void TOMInFuncPropPanel::AddSource(std::uint8_t sourceKind) {
  TKRCustomTreeItem* selected = FTree->FirstSelected();
  const TInParam* param = ItemParam(selected);
  const TInFuncDecl* decl = SelectedDecl();
  if (!param || !decl || !FAttr) return;
  // Checked again here, so the rule holds however the action was started and not only through its
  // visibility.
  if (!(TMetaConstructor::AllowedSourceKinds(decl->Index, param->Index) & sourceKind)) return;
  // Must come before the source is made: a source created while the attribute has no functional of
  // this kind is switched off. The call does not rebuild the tree, so the selected item stays
  // usable below.
  StoreFunctional();

  const std::int32_t number = param->Index;
  auto address = [&] {
    return std::make_unique<TElemAddr>(FAttr->IDT, FAttr->IDA, ItemElement(selected));
  };
  // The order of these two matters. Locals are destroyed in reverse, so the dialog goes first and
  // never holds a pointer to a freed source.
  std::unique_ptr<TVSourceCustom> source;
  std::unique_ptr<TKRCustomDialog> dialog;
  switch (sourceKind) {
    case kSourceKindConstant: {
      auto constant = TVSourceFunc::CreateNew(address(), number, Kind);
      // The functional is set before the dialog gets the source, so the dialog opens on a constant
      // and not on an undefined source function.
      constant->SetFunc(FuncManager().IndexOfClassName(kConstSourceFuncClass, fmkSource));
      auto constDialog = std::make_unique<TOMConstSourceDialog>();
      constDialog->SetSource(constant.get());
      source = std::move(constant);
      dialog = std::move(constDialog);
      break;
    }
    case kSourceKindRoute: {
      auto route = TVSourceRoute::CreateNew(address(), number, Kind);
      auto routeDialog = std::make_unique<TOMRouteSourceDialog>();
      routeDialog->Source = route.get();
      source = std::move(route);
      dialog = std::move(routeDialog);
      break;
    }
    case kSourceKindDirect: {
      // A reference dependency takes no parameter number, and neither does a grouping, unlike a
      // constant or a route.
      auto direct = TVSourceDirect::CreateNew(address(), Kind);
      auto directDialog = std::make_unique<TOMDirectSourceDialog>();
      directDialog->Source = direct.get();
      source = std::move(direct);
      dialog = std::move(directDialog);
      break;
    }
    case kSourceKindGrouping: {
      auto grouping = TVSourceGrouping::CreateNew(address(), Kind);
      auto groupingDialog = std::make_unique<TOMGroupingSourceDialog>();
      groupingDialog->Source = grouping.get();
      source = std::move(grouping);
      dialog = std::move(groupingDialog);
      break;
    }
    default:
      return;
  }
  PlaceDialog(*dialog);
  // Taken before the modal loop, because the tree may be rebuilt while the dialog is open and the
  // selected pointer would then dangle.
  std::weak_ptr<const void> alive = selected->LifeToken();
  // IsNew() still being true after OK means that nothing was stored, so there is no socket to
  // show.
  if (dialog->ShowModal() != mrOk || source->IsNew() || alive.expired()) return;
  const TSocketAddr* stored = source->SocketAddr();
  TOMSocket* socket = stored ? FacadeSocket(stored->IDT, stored->IDA, stored->IDS) : nullptr;
  if (!socket) return;
  // Only the new row is added under its parameter; the other rows and their pointers stay valid.
  TKRTreeItem* item = AddSocketItem(selected, *socket);
  selected->SetExpanded(true);
  FTree->SelectItem(item);
  FTree->MakeItemVisible(item);
  UpdateActions();
}

void TOMInFuncPropPanel::EditSource() {
  const TOMSocketAddr* selected = ItemSocket(FTree->FirstSelected());
  TOMSocket* socket = selected ? FacadeSocket(*selected) : nullptr;
  if (!socket) return;
  // Tested before StoreFunctional, so refusing to edit an inherited socket writes nothing.
  if (socket->IsInherited()) {
    ShowInfoBox(kInheritedSocketEditCaption, kInheritedSocketEditText, 0);
    return;
  }
  // A copy, because the selected address is reached through the tree item and is needed again
  // after the update.
  const TSocketAddr address(selected->IDT, selected->IDA, selected->IDS);
  StoreFunctional();
  // Storing the functional may change the facade, so the former pointer is replaced; a socket that
  // is gone by now ends the edit quietly.
  socket = FacadeSocket(address.IDT, address.IDA, address.IDS);
  if (!socket) return;

  // As in AddSource, the source is declared first so that it outlives the dialog pointing to it.
  std::unique_ptr<TVSourceCustom> source;
  std::unique_ptr<TKRCustomDialog> dialog;
  if (socket->Socket->Kind == skConstant) {
    auto constant = TVSourceFunc::CreateFor(address);
    auto constDialog = std::make_unique<TOMConstSourceDialog>();
    constDialog->SetSource(constant.get());
    source = std::move(constant);
    dialog = std::move(constDialog);
  } else if (socket->Socket->Kind == skMain) {
    // The main socket of a grouping or a reference dependency is no connection: each opens in
    // its own dialog, so that a connection is never written over it.
    std::unique_ptr<TCustomSource> entity = CurrentSourceConstructor().SourceEntityFor(address);
    if (dynamic_cast<TGrouping*>(entity.get())) {
      auto grouping = TVSourceGrouping::CreateFor(address);
      auto groupingDialog = std::make_unique<TOMGroupingSourceDialog>();
      groupingDialog->Source = grouping.get();
      source = std::move(grouping);
      dialog = std::move(groupingDialog);
    } else if (dynamic_cast<TDirect*>(entity.get())) {
      auto direct = TVSourceDirect::CreateFor(address);
      auto directDialog = std::make_unique<TOMDirectSourceDialog>();
      directDialog->Source = direct.get();
      source = std::move(direct);
      dialog = std::move(directDialog);
    } else {
      // The remaining main sockets open as routes, including one for which no entity was found.
      auto route = TVSourceRoute::CreateFor(address);
      auto routeDialog = std::make_unique<TOMRouteSourceDialog>();
      routeDialog->Source = route.get();
      source = std::move(route);
      dialog = std::move(routeDialog);
    }
  } else {
    // Sockets of any other kind have no dialog, and the action does nothing for them.
    return;
  }
  PlaceDialog(*dialog);
  if (dialog->ShowModal() != mrOk) return;
  // Rebuilds all items, so item and address pointers taken earlier in this method must not be used
  // after it.
  FillParams();
}

void TOMInFuncPropPanel::DeleteSource() {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  const TOMSocketAddr* selected = ItemSocket(item);
  TOMSocket* socket = selected ? FacadeSocket(*selected) : nullptr;
  if (!socket) return;
  // The numbers and the life token are taken first, since the item and its address may disappear
  // during the question or the update.
  const std::int32_t idt = selected->IDT, ida = selected->IDA, ids = selected->IDS;
  std::weak_ptr<const void> alive = item->LifeToken();
  // Asked before the update opens: No leaves even the declaration's version as it was.
  if (socket->IsInherited() &&
      !AskYesNo(kInheritedSocketDeleteCaption, kInheritedSocketDeleteText, this))
    return;
  RunInUpdate([&] {
    // Looked up again inside the update; a socket that has gone meanwhile raises an error and does
    // not pass for a successful deletion.
    TOMSocket* current = FacadeSocket(idt, ida, ids);
    if (!current) RaiseError("сокет не найден");
    current->Delete();
  });
  // If the tree was rebuilt meanwhile, the item is already freed, and deleting it again would free
  // it twice.
  if (!alive.expired()) delete item;
  UpdateActions();
}

void TOMInFuncPropPanel::SetReverse(bool reverse) {
  const TOMSocketAddr* selected = ItemSocket(FTree->FirstSelected());
  if (!selected) return;
  // Copied so that the update does not depend on the tree item's address. Whether a reverse is
  // permitted was settled in UpdateActions, which shows the action only then.
  const std::int32_t idt = selected->IDT, ida = selected->IDA, ids = selected->IDS;
  RunInUpdate([&] {
    TMetaConstructor& mc = CurrentSourceConstructor();
    if (reverse)
      mc.SetSocketReverse(idt, ida, ids);
    else
      mc.ClearSocketReverse(idt, ida, ids);
  });
  RefreshSocketItems();
  // Setting or cancelling a reverse swaps which of the two actions applies, though the selection
  // has not changed and reports nothing.
  UpdateActions();
}

}  // namespace kr
