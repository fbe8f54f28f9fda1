/*
 * Shows, for the class embedded through one attribute, where its attributes take their values from
 * within that embedding, and lets the user choose or clear such a source. Loading settles the
 * element first, builds the embedding path from it and fills the tree last; picking another
 * element repeats the last two steps. Choosing and clearing both collect the sockets that match
 * the current path, change them inside an object-model update and redraw just the selected item.
 * Tree items hold ids, not facade pointers, so attributes are looked up in the global object model
 * when they are needed.
 */
#include "designer_om/sources/embed_panel.h"

#include <utility>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/routes/value_sources.h"
#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/func_point.h"
#include "platform/gui/keys.h"
#include "runtime/omui/entity_display.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/form.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr std::uint8_t kRouteConnectionKind = 2;  // functional kind fed: the calculated value
constexpr const char* kDirectFuncClass = "TInFunc_Direct";

// An item of the list: an interface attribute, or one element of an array attribute.
class TEmbedItem : public TKRTreeItem {
 public:
  // An attribute's own row passes element 0 and false; a child row passes its element number, from
  // 1, and true. EmbeddingSockets relies on this pair to tell the two apart.
  TEmbedItem(TObject* parent, std::int32_t ida, std::int32_t element, bool elementNamed)
      : TKRTreeItem(parent), IDA(ida), Element(element), ElementNamed(elementNamed) {}
  std::int32_t IDA;
  std::int32_t Element;
  bool ElementNamed;  // a child item of one element
};

// Gives null both for no item and for an item of another class, so callers can pass
// FirstSelected() straight in and test one result.
TEmbedItem* AsEmbedItem(TKRCustomTreeItem* item) { return dynamic_cast<TEmbedItem*>(item); }

// A null image is accepted: ShowItemSource passes it to reset the source icon before it knows
// whether the row has a source.
void SetItemIcon(TKRTreeItem* item, int column, std::unique_ptr<TKRImage> image) {
  TKRImageContainer* container = item->GetValue(column)->GetImageContainer(0);
  if (image)
    container->SetImage(std::move(image));
  else
    container->SetImageAddr(std::string());
}

// Runs the step inside one object-model update: cancelled and raised again on any error.
template <class F>
void InUpdate(F&& step) {
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    step();
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  // Reached only when the step has succeeded. It stands after the try block, so CancelUpdate
  // answers errors of the step and not one raised by EndUpdate itself.
  global.EndUpdate();
}

}  // namespace

// The two actions come first because the tool bar, the tree's double click and Enter, and the menu
// all share them. The closing UpdateActions call reads the tree and both actions, so it has to
// stay after their creation.
TOMEmbedPropPanel::TOMEmbedPropPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
  SetCaption("Настройка подключения");
  SetImageAddr("create_interface");
  FChooseAction = TKRAction::Create(
      this, [this](TObject*) { ChooseSource(); }, "view", "Выбрать источник значения",
      "Выбрать источник значения", "");
  FClearAction = TKRAction::Create(
      this, [this](TObject*) { ClearSource(); }, "res>cancel", "Очистить источник значения",
      "Очистить источник значения", "");

  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, -1);
  FElementCombo = LayoutAddComboBox("Элемент подключения", ckLeft, nullptr);
  FToolBar = LayoutAddToolBar(false, tbkSmall, -1);
  FToolBar->AddActionButton(FChooseAction);
  FToolBar->AddActionButton(FClearAction);
  FTree = LayoutAddTree(false, std::string(), ckTop);
  FTree->AddColumn("Атрибут", "attribute", 200);
  FTree->AddColumn("Источник", "arrows\\move_left", 200);
  FTree->SetColumnsVisible(true);
  FTree->SetSelectLine(true);
  FTree->DblClickAction = FChooseAction;
  FTree->EnterAction = FChooseAction;
  auto* menu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(menu, FChooseAction);
  TKRMenuItem::CreateForAction(menu, FClearAction);
  FTree->SetPopupMenu(menu);
  FTree->OnChange = [this](TObject*) { UpdateActions(); };
  FElementCombo->OnChange = [this](TObject*) { ElementChanged(); };
  UpdateActions();
}

TOMEmbedPropPanel::~TOMEmbedPropPanel() {
  // Makes ElementChanged return at once if the combo reports a change during destruction. The
  // items are cleared here, while the tree and the actions still exist, because a selection change
  // would run UpdateActions, which reads them.
  FLoading = true;
  FTree->Items()->Clear();
}

void TOMEmbedPropPanel::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  // Redraws nothing: the path and the list stay those of the former address until LoadValues runs.
  FAddress = std::move(address);
}

TOMAttr* TOMEmbedPropPanel::EmbeddingAttr() const {
  if (!FAddress) return nullptr;
  TOMType* owner = OMGlobal().TypeByIDT(FAddress->IDT);
  return owner ? owner->AttrByIDA(FAddress->IDA) : nullptr;
}

// The embedded class is the value type of the embedding attribute. Null passes through from an
// unresolved address, and FillTree then shows an empty list.
TOMType* TOMEmbedPropPanel::EmbeddedType() const {
  TOMAttr* attr = EmbeddingAttr();
  return attr ? attr->ValueType : nullptr;
}

// --- Loading -------------------------------------------------------------------------------

void TOMEmbedPropPanel::LoadValues() {
  TKRPropPanelCustom::LoadValues();
  // Filling the combo and selecting its first item can report changes; the flag keeps
  // ElementChanged from rebuilding the tree for each of them. Path and tree are built once below,
  // when the selection is settled.
  FLoading = true;
  FElementCombo->Clear();
  // A non-zero element in the address fixes the element, so the combo stays empty and is hidden
  // together with its caption.
  const bool elementNamed = FAddress && FAddress->Elem != 0;
  FElementCombo->SetVisible(!elementNamed);
  if (auto* caption = GetCaptionLabel(FElementCombo)) caption->SetVisible(!elementNamed);
  if (!elementNamed) {
    // Elements are numbered from 1 and the number is kept as the item's data. A multiplicity of 3
    // gives items with data 1, 2 and 3; the first is selected, so the path starts with element 1.
    if (TOMAttr* attr = EmbeddingAttr()) {
      for (int n = 1; n <= attr->GetMultiplicity(); ++n)
        FElementCombo->AddItem(attr->Attr->GetElementName(n), std::string(), n);
    }
    if (FElementCombo->GetItems()->Count() > 0) FElementCombo->SetItemIndex(0);
  }
  FLoading = false;
  RebuildPath();
  FillTree();
}

void TOMEmbedPropPanel::ElementChanged() {
  if (FLoading) return;
  RebuildPath();
  FillTree();
}

void TOMEmbedPropPanel::RebuildPath() {
  // A path object exists after this call even without an address; it then has no step, and
  // EmbeddingSockets answers such a path with no sockets.
  FPath = std::make_unique<TEmbedPath>();
  if (!FAddress) return;
  // The address's own element wins over the combo. With Elem 0 and the second combo item selected,
  // the step gets element 2; with nothing selected it keeps 0.
  std::int32_t element = FAddress->Elem;
  if (element == 0 && FElementCombo->Selected())
    element = static_cast<std::int32_t>(FElementCombo->GetSelectedData());
  FPath->AddStep(FAddress->IDT, FAddress->IDA, element);
}

void TOMEmbedPropPanel::FillTree() {
  {
    // The inner block ends the update scope before UpdateActions reads the selection of the
    // refilled tree.
    TKRTreeUpdateScope update(FTree);
    FTree->Items()->Clear();
    if (TOMType* embedded = EmbeddedType()) {
      TOMAttr* attr = nullptr;
      while (embedded->NextAttr(attr)) {
        if (!attr->Attr || attr->Attr->EVisibility != 1) continue;
        auto* item = new TEmbedItem(FTree, attr->Attr->IDA, 0, false);
        SetItemIcon(item, 0, EntityIcon(attr));
        item->GetTextContainer()->SetText(EntityCaption(attr));
        ShowItemSource(item);
        // An array attribute of 3 elements gives four rows: its own with element 0, and children 1
        // to 3, each with a source of its own. Any other attribute has count 0 and no children.
        const std::int32_t count = attr->Attr->IsArray() ? attr->Attr->ElementCount : 0;
        for (std::int32_t n = 1; n <= count; ++n) {
          auto* child = new TEmbedItem(item, attr->Attr->IDA, n, true);
          child->GetTextContainer()->SetText(attr->Attr->GetElementName(n));
          ShowItemSource(child);
        }
        if (count > 0) item->SetExpanded(true);
      }
    }
  }
  UpdateActions();
}

std::vector<std::int32_t> TOMEmbedPropPanel::EmbeddingSockets(TOMAttr& attr,
                                                              std::int32_t element,
                                                              bool elementNamed) const {
  // Ids are collected in ascending order; both callers that delete walk the result backwards and
  // depend on that order.
  std::vector<std::int32_t> ids;
  TAttr* decl = attr.Attr;
  if (!decl || !FPath || FPath->Len() == 0) return ids;
  TMetaConstructor& mc = CurrentSourceConstructor();
  TType* type = attr.Owner.Type;
  // An array's sockets are split by element: one with Element 2 belongs to child row 2, not to the
  // attribute's own row, which takes Element 0. For an attribute that is no array the element is
  // not compared.
  const bool compareElement = decl->IsArray() || elementNamed;
  for (std::int32_t ids_ = 1; ids_ <= decl->SocketCount(); ++ids_) {
    if (decl->Sockets->StateByIDS(ids_) != srsBase) continue;
    const TSocket* socket = decl->Sockets->SocketByIDS(ids_);
    if (!socket || socket->Deleted) continue;
    if (compareElement && socket->Element != element) continue;
    if (!socket->GetS || socket->GetS->Kind != skTrpGet) continue;
    // Decides whether the socket belongs to this embedding. Without it, sockets bound to another
    // embedding or element would be shown here, and ClearSource would delete them.
    if (!mc.MatchesEmbedPath(type, decl->IDA, FPath.get(), ids_)) continue;
    ids.push_back(ids_);
  }
  return ids;
}

void TOMEmbedPropPanel::ShowItemSource(TKRTreeItem* treeItem) {
  TEmbedItem* item = AsEmbedItem(treeItem);
  TKRTextContainer* text = item->GetValue(1)->GetTextContainer();
  // The source column is blanked before anything is looked up, so each early return below leaves a
  // row without a source and not with the former one.
  text->SetText(std::string());
  SetItemIcon(item, 1, nullptr);
  TOMType* embedded = EmbeddedType();
  TOMAttr* attr = embedded ? embedded->AttrByIDA(item->IDA) : nullptr;
  if (!attr) return;
  const std::vector<std::int32_t> ids = EmbeddingSockets(*attr, item->Element, item->ElementNamed);
  if (ids.empty()) return;
  // Only the first matching socket is shown if there are several. SourceEnd gives the class,
  // attribute and socket at which the value starts.
  const TSocketPlace end =
      CurrentSourceConstructor().SourceEnd(embedded->Type->IDT, item->IDA, ids.front());
  TOMType* sourceType = OMGlobal().TypeByIDT(end.IDT);
  TOMAttr* source = sourceType ? sourceType->AttrByIDA(end.IDA) : nullptr;
  if (!source) return;
  TSocket* socket = source->Attr ? source->Attr->Sockets->SocketByIDS(end.IDS) : nullptr;
  const std::int32_t element = socket ? socket->Element : 0;
  SetItemIcon(item, 1, EntityIcon(source));
  std::string caption = EntityCaption(source);
  // Element 0 stands for the whole attribute and adds nothing; a higher one adds the element's
  // name, as in "Caption[name]".
  if (element > 0 && source->Attr) caption += "[" + source->Attr->GetElementName(element) + "]";
  text->SetText(caption);
}

void TOMEmbedPropPanel::UpdateActions() {
  auto* item = AsEmbedItem(FTree->FirstSelected());
  FChooseAction->SetEnabled(item != nullptr);
  // Whether there is something to clear is read from the text of the source column, so
  // ShowItemSource must run before this method after a change.
  FClearAction->SetEnabled(item && !item->GetValue(1)->GetTextContainer()->Text().empty());
}

bool TOMEmbedPropPanel::ItemTarget(TKRCustomTreeItem* treeItem, std::int32_t& ida,
                                   std::int32_t& element) {
  TEmbedItem* item = AsEmbedItem(treeItem);
  // On false, ida and element keep the values the caller gave them.
  if (!item) return false;
  ida = item->IDA;
  element = item->Element;
  return true;
}

// --- Choosing and clearing -----------------------------------------------------------------

std::int32_t TOMEmbedPropPanel::PrepareCalcFunc(TOMAttr& attr) {
  TAttr* decl = attr.Attr;
  const std::string calc = FunctionalKey(decl->GetInFunc(kRouteConnectionKind));
  // A relation keeps the functional it has: the route feeds parameter 2 of the direct functional
  // and index 0 otherwise. Other attributes are given the default functional for their list or
  // single value below and are fed through parameter 1.
  if (attr.IsRelation()) return calc == kDirectFuncClass ? 2 : 0;
  const TInFuncDecl* wanted = FuncManager().DefaultInFuncDecl(decl->IsList());
  const std::string wantedClass =
      wanted && wanted->FuncClass ? wanted->FuncClass->ClassName() : std::string();
  // Nothing is written when the functional already fits or no default is registered. Otherwise the
  // change is an update of its own, finished before the source dialog opens.
  if (!wantedClass.empty() && calc != wantedClass) {
    InUpdate([&] {
      CurrentSourceConstructor().SetAttrFunc(attr.Owner.Type->IDT, decl->IDA,
                                             kRouteConnectionKind, wantedClass);
    });
  }
  return 1;
}

void TOMEmbedPropPanel::ChooseSource() {
  TEmbedItem* item = AsEmbedItem(FTree->FirstSelected());
  TOMType* embedded = EmbeddedType();
  if (!item || !embedded || !FPath) return;
  // Kept as a number because the facade pointers are fetched again after PrepareCalcFunc.
  const std::int32_t idt = embedded->Type->IDT;
  TOMAttr* attr = embedded->AttrByIDA(item->IDA);
  if (!attr) return;
  const std::int32_t param = PrepareCalcFunc(*attr);
  // The binding may have been rebuilt: the facade is looked up again.
  embedded = EmbeddedType();
  attr = embedded ? embedded->AttrByIDA(item->IDA) : nullptr;
  if (!attr) return;

  auto source = TVSourceRoute::CreateNew(std::make_unique<TElemAddr>(idt, item->IDA, item->Element),
                                         param, kRouteConnectionKind);
  std::unique_ptr<TMetaRouteTree> tree = source->RouteTree(rdMain, 2, 2, FPath.get());
  if (tree) {
    // Only the steps into this embedding's owner stay at the top: a step narrowed to another
    // class leads into another embedding.
    for (int n = tree->Count(); n >= 1; --n) {
      // Counting down keeps a deletion from shifting the children still to be visited. Units of
      // another kind and steps with GetType 0 are kept.
      auto* step = dynamic_cast<TInterimMetaRouteUnit*>(tree->Child(n)->Unit.get());
      if (step && step->GetType != 0 && step->GetType != FAddress->IDT) tree->DeleteChild(n);
    }
  }
  // The pruned tree is given alone: a scanner beside it would replace it by its own scan.
  auto dialog = std::make_unique<TOMRouteTreeDialog>();
  if (TKRCustomForm* form = FindParentForm(this))
    if (plat::TWinControl* parent = form->Parent()) dialog->SetParent(parent);
  dialog->SetCaptionText(kEmbedSourceDialogCaption);
  dialog->StartType = idt;
  dialog->SetRouteTree(std::move(tree));
  if (OnSourceDialog) OnSourceDialog(*dialog);
  // Up to here no socket has been touched, so leaving without a choice keeps the present source.
  if (dialog->ShowModal() != mrOk || !dialog->SelectedNode()) return;
  source->SetRouteFromTree(rdMain, dialog->SelectedNode());
  // Collected before SaveSource, so the new socket is not among those deleted.
  const std::vector<std::int32_t> old = EmbeddingSockets(*attr, item->Element, item->ElementNamed);
  // Deleting and saving share one update: if saving fails, the former sockets come back with the
  // cancelled update.
  InUpdate([&] {
    for (auto it = old.rbegin(); it != old.rend(); ++it)
      if (TOMSocket* socket = attr->SocketByIDS(*it)) socket->Delete();
    source->SaveSource();
  });
  ShowItemSource(item);
  UpdateActions();
}

void TOMEmbedPropPanel::ClearSource() {
  TEmbedItem* item = AsEmbedItem(FTree->FirstSelected());
  TOMType* embedded = EmbeddedType();
  TOMAttr* attr = item && embedded ? embedded->AttrByIDA(item->IDA) : nullptr;
  if (!attr) return;
  // Uses the same match that ShowItemSource displays, so sources of the attribute in other
  // embeddings are left alone.
  const std::vector<std::int32_t> ids = EmbeddingSockets(*attr, item->Element, item->ElementNamed);
  InUpdate([&] {
    // From the last: deleting a socket renumbers the later ones.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it)
      if (TOMSocket* socket = attr->SocketByIDS(*it)) socket->Delete();
  });
  // The text must be blanked before UpdateActions, which disables clearing on the strength of it.
  ShowItemSource(item);
  UpdateActions();
}

}  // namespace kr
