/*
 * Fills tree controls with object-model types, attributes and elements, and turns the user's
 * selection back into addresses. Refill wraps a virtual Fill in the tree's update calls; the
 * hierarchy and model fills reconcile existing items with a fresh address list, while the ancestor
 * fill clears and rebuilds. Hierarchy and ancestor trees are built to full depth at once, whereas
 * the model tree goes deeper only below open items and leaves the rest to the expanding event.
 * Changing a root or an option only stores it, so Refill must follow for it to show. The model
 * manager caches the selected addresses until the selection or the tree changes.
 */
#include "runtime/omui/om_tree_managers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/format.h"
#include "runtime/omui/entity_display.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// A type lists its attributes only when at least one of these bits is set. The bits add up to
// 0x1070, so Options 0x400 (omtoSingleRefs alone) gives a type no children, although
// CandidateAttrAllowed would accept its single references.
constexpr std::uint32_t kClassChildrenBits = omtoPlainAttrs | omtoOutEnds | omtoInEnds | omtoSortings;

// The kind test also rejects nil, and the static_casts to TOMTypeAddr and TOMAttrAddr further down
// rely on these two checks.
bool IsTypeAddr(const TOMAddr* address) { return address && address->GetKind() == TOMTypeAddr::kKind; }
bool IsAttrAddr(const TOMAddr* address) { return address && address->GetKind() == TOMAttrAddr::kKind; }

std::unique_ptr<TOMAddr> CloneAddr(const TOMAddr& address) { return CloneOMAddr(&address); }

// Keeps the items of the list whose address is still wanted, makes items for new addresses and
// frees the rest; answers the items in the order of the addresses.
std::vector<TKRTreeItem*> SyncItems(TKRTreeItemList* list,
                                    const std::vector<std::unique_ptr<TOMAddr>>& addresses) {
  // Work on a snapshot, because creating and deleting items changes the list itself. A matched
  // item leaves the snapshot, so one item never serves two equal addresses, and whatever remains
  // at the end is no longer wanted.
  std::vector<TKRCustomTreeItem*> old;
  for (int i = 0; i < list->Count(); ++i) old.push_back(list->GetItem(i));
  std::vector<TKRTreeItem*> items;
  items.reserve(addresses.size());
  for (const auto& address : addresses) {
    TKRTreeItem* kept = nullptr;
    for (auto it = old.begin(); it != old.end(); ++it) {
      auto* candidate = dynamic_cast<TKRTreeItem*>(*it);
      if (candidate && SameTreeAddr(ControlEntityAddr(candidate), address.get())) {
        kept = candidate;
        old.erase(it);
        break;
      }
    }
    items.push_back(kept ? kept : new TKRTreeItem(list->Owner()));
  }
  // Delete before reordering, so that the indexes set below count only the wanted items. Going
  // upwards from 0 then leaves the positions already settled undisturbed.
  for (TKRCustomTreeItem* gone : old) delete gone;
  // Kept items move to the place of their entity in the listing (keeping their state), so a
  // refill after a change of options shows the declaration order again.
  for (std::size_t i = 0; i < items.size(); ++i)
    if (items[i]->GetIndex() != static_cast<int>(i)) items[i]->SetIndex(static_cast<int>(i));
  return items;
}

TKRTreeItemList* ListOf(TKRCustomTree* tree, TKRCustomTreeItem* parent) {
  return parent ? parent->EnsureChildList() : tree->Items();
}

// Both the facade type and the declaration inside it may be missing, so each is tested before the
// user-class question is asked.
bool IsUserClassRef(TOMAttr* attr) {
  return attr->IsSingleObjectRef() && attr->ValueType && attr->ValueType->Type &&
         attr->ValueType->Type->IsUserClass();
}

bool IsEmbedding(TOMAttr* attr) { return attr->IsRelation() && attr->RelationKind() == rkEmbedding; }

// An array, or an incoming relation end that holds more than one object.
bool HasElements(TOMAttr* attr) {
  return (attr->Attr && attr->Attr->IsArray()) ||
         (attr->IsRelationIn() && attr->GetMultiplicity() > 1);
}

// Meaningful only after HasElements has said yes. The array test comes first, as it does there: an
// array declared with 4 elements gives 4, and an incoming end of multiplicity 3 gives 3.
std::int32_t ElementCountOf(TOMAttr* attr) {
  if (attr->Attr && attr->Attr->IsArray()) return attr->Attr->ElementCount;
  return attr->GetMultiplicity();
}

}  // namespace

// The index is the kind byte itself, so the order of the texts must not change: kind 2 gives
// "вложение", kind 9 the last text, and 10 or more the fallback.
const char* RelationKindText(std::uint8_t kind) {
  // In the order of the kind bytes 0..9.
  static const char* const texts[] = {"без вида",      "унитарное",    "вложение",
                                      "соответствие",  "один к одному", "хаотичное",
                                      "перечисление",  "внутреннее",   "передаточное",
                                      "унитарное обратное"};
  return kind < std::size(texts) ? texts[kind] : "неизвестный вид";
}

// The name must match a row exactly. A caller has to expect 0, which the hierarchy manager's
// constructor would pass straight into its root address.
std::int32_t StandardTypeIDT(std::string_view name) {
  for (const TStandardTypeRow& row : StandardTypeRows())
    if (row.Name == name) return row.IDT;
  return 0;
}

// Nil equals nothing, not even another nil, so items without an address never match. Kinds are
// compared first, so IsEqualTo only ever sees two addresses of the same kind.
bool SameTreeAddr(const TOMAddr* a, const TOMAddr* b) {
  if (!a || !b) return false;
  return a->GetKind() == b->GetKind() && a->IsEqualTo(*b);
}

// --- TCustomTreeManager ----------------------------------------------------------------------------

TCustomTreeManager::TCustomTreeManager(plat::TComponent* owner) : plat::TComponent(owner) {}

// Withdraws the free notification; otherwise a tree that outlives the manager would later notify a
// destroyed component.
TCustomTreeManager::~TCustomTreeManager() {
  if (FTree) FTree->plat::TComponent::RemoveFreeNotification(this);
}

TSignalConnections& TCustomTreeManager::Connections() {
  if (!FConnections) FConnections = std::make_unique<TSignalConnections>(this);
  return *FConnections;
}

// FTree already holds the new tree when TreeChanged runs, because TOMTreeManager binds its events
// to Tree() from there; the old tree is reachable only through the argument. Setting the same tree
// again does nothing, so events are not connected twice.
void TCustomTreeManager::SetTree(TKRCustomTree* tree) {
  if (tree == FTree) return;
  TKRCustomTree* old = FTree;
  if (old) old->plat::TComponent::RemoveFreeNotification(this);
  FTree = tree;
  if (tree) tree->plat::TComponent::FreeNotification(this);
  TreeChanged(old);
}

// The pointer is cleared directly and not through SetTree, so TreeChanged does not run against a
// tree that is being destroyed.
void TCustomTreeManager::Notification(plat::TComponent* component, plat::TOperation operation) {
  plat::TComponent::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FTree) FTree = nullptr;
}

// EndUpdate is called on the failing path too, since Fill can raise and an unmatched BeginUpdate
// would leave the tree in its update state.
void TCustomTreeManager::Refill() {
  if (!FTree) RaiseError("Не указано дерево");
  FTree->BeginUpdate();
  try {
    Fill(nullptr);
  } catch (...) {
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
}

void TCustomTreeManager::SelectEntity(TObject* entity) {
  if (!FTree) return;
  TKRCustomTreeItem* item = entity ? FindEntityTreeItem(*FTree, entity) : nullptr;
  if (item) item->ExpandParents();
  FTree->SelectItem(item);
}

// Answers the address held by the item itself, not a copy, so it must not be used after that item
// is freed by a refill.
TOMAddr* TCustomTreeManager::GetSelectedAddr() {
  TKRCustomTreeItem* item = FTree ? FTree->FirstSelected() : nullptr;
  return item ? ControlEntityAddr(item) : nullptr;
}

// --- TOMTypeHierarchyTreeManager -------------------------------------------------------------------

TOMTypeHierarchyTreeManager::TOMTypeHierarchyTreeManager(plat::TComponent* owner)
    : TCustomTreeManager(owner),
      FRootAddr(std::make_unique<TOMTypeAddr>(StandardTypeIDT("Класс"))) {}

TOMTypeHierarchyTreeManager::~TOMTypeHierarchyTreeManager() = default;

void TOMTypeHierarchyTreeManager::SetRootAddr(std::unique_ptr<TOMTypeAddr> address) {
  FRootAddr = std::move(address);
}

void TOMTypeHierarchyTreeManager::Fill(TKRCustomTreeItem* parent) {
  if (!Tree()) RaiseError("Не указано дерево");
  TOMGlobal& global = OMGlobal();
  if (!parent) {
    // A root that is unset or cannot be resolved leaves root nil. Both branches then sync against
    // an empty listing, which removes the old items instead of leaving a stale tree.
    TOMType* root = FRootAddr ? global.TypeByAddr(*FRootAddr) : nullptr;
    if (ShowRoot) {
      std::vector<std::unique_ptr<TOMAddr>> top;
      if (root) top.push_back(root->TypeAddr());
      std::vector<TKRTreeItem*> items = SyncItems(Tree()->Items(), top);
      for (TKRTreeItem* item : items) {
        ShowEntityOnControl(item, root, 7);
        FillList(item->EnsureChildList(), root);
      }
    } else {
      FillList(Tree()->Items(), root);
    }
    return;
  }
  auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(parent));
  TOMType* type = IsTypeAddr(address) ? global.TypeByAddr(*address) : nullptr;
  FillList(parent->EnsureChildList(), type);
}

void TOMTypeHierarchyTreeManager::FillList(TKRTreeItemList* list, TOMType* type) {
  // The types on the way down: a damaged declaration whose ancestors form a loop must not make
  // the fill run for ever.
  std::vector<TOMType*> path;
  std::function<void(TKRTreeItemList*, TOMType*)> fill = [&](TKRTreeItemList* into,
                                                            TOMType* of) {
    std::vector<TOMType*> children;
    // A type already on the current path gets no children. If A lists B and B lists A again, the
    // tree shows A, B, A and stops there. The path covers one branch only, so a type reached
    // through two different parents is still filled out under each.
    if (of && std::find(path.begin(), path.end(), of) == path.end()) {
      TOMType* child = nullptr;
      // The variable child is also the cursor of the walk: it starts as nil and NextChildType
      // advances it, so the skips below must leave it untouched.
      while (of->NextChildType(child)) {
        if (child->IsDeleted()) continue;
        if (OnFilterType && !OnFilterType(child)) continue;
        children.push_back(child);
      }
    }
    std::vector<std::unique_ptr<TOMAddr>> addresses;
    for (TOMType* child : children) addresses.push_back(child->TypeAddr());
    std::vector<TKRTreeItem*> items = SyncItems(into, addresses);
    // Pushed even when nil, so that it always pairs with the pop after the loop.
    path.push_back(of);
    for (std::size_t i = 0; i < items.size(); ++i) {
      ShowEntityOnControl(items[i], children[i], 7);
      fill(items[i]->EnsureChildList(), children[i]);
    }
    path.pop_back();
  };
  fill(list, type);
}

TOMTypeAddr* TOMTypeHierarchyTreeManager::GetSelectedType() {
  TOMAddr* address = GetSelectedAddr();
  return IsTypeAddr(address) ? static_cast<TOMTypeAddr*>(address) : nullptr;
}

// The parents are expanded before the item is selected and scrolled to, since an item inside a
// closed branch has no visible place to scroll to.
void TOMTypeHierarchyTreeManager::SelectType(const TOMTypeAddr* address) {
  if (!Tree()) return;
  TKRCustomTreeItem* item =
      address ? FindEntityTreeItem(*Tree(), const_cast<TOMTypeAddr*>(address)) : nullptr;
  if (item) item->ExpandParents();
  Tree()->SelectItem(item);
  if (item) Tree()->MakeItemVisible(item);
}

// --- TOMAncestorsTreeManager -----------------------------------------------------------------------

TOMAncestorsTreeManager::TOMAncestorsTreeManager(plat::TComponent* owner)
    : TCustomTreeManager(owner) {}

TOMAncestorsTreeManager::~TOMAncestorsTreeManager() = default;

void TOMAncestorsTreeManager::SetType(std::unique_ptr<TOMTypeAddr> address) {
  FType = std::move(address);
}

void TOMAncestorsTreeManager::Fill(TKRCustomTreeItem* parent) {
  if (parent) RaiseError("Item <> nil");
  if (!Tree()) RaiseError("Не указано дерево");
  // Nothing is kept here: each fill starts from an empty tree, so expansion and selection are
  // lost, unlike in the managers that go through SyncItems.
  Tree()->Items()->Clear();
  TOMGlobal& global = OMGlobal();
  TOMType* type = FType ? global.TypeByAddr(*FType) : nullptr;
  std::vector<TType*> path;
  std::function<void(TObject*, TType*)> add = [&](TObject* into, TType* of) {
    // The path stops loops, but it is popped on the way back. If B and C are both ancestors of A
    // and both descend from D, D appears twice, once under each.
    if (!of || !of->Ancestors || std::find(path.begin(), path.end(), of) != path.end()) return;
    path.push_back(of);
    // An ancestor that a damaged declaration lists twice is shown once: else every level of a
    // long chain would double the tree.
    std::vector<TType*> listed;
    // Positions in the ancestor list run from 1 to Count() inclusive. An ancestor whose IDT has no
    // facade type is skipped together with everything above it.
    for (int i = 1; i <= of->Ancestors->Count(); ++i) {
      TType* ancestor = of->Ancestors->TypeAt(i);
      TOMType* facade = ancestor ? global.TypeByIDT(ancestor->IDT) : nullptr;
      if (!facade || std::find(listed.begin(), listed.end(), ancestor) != listed.end()) continue;
      listed.push_back(ancestor);
      auto* item = new TKRTreeItem(into);
      ShowEntityOnControl(item, facade, 7);
      add(item, ancestor);
    }
    path.pop_back();
  };
  if (type) add(Tree(), type->Type);
}

// --- TOMTreeManager --------------------------------------------------------------------------------

TOMTreeManager::TOMTreeManager(plat::TComponent* owner) : TCustomTreeManager(owner) {
  // The disabled list is read when the test runs, so a list assigned later takes effect at the
  // next Fill. An item without an address counts as selectable. Replacing this handler drops the
  // disabled-list check unless the new one repeats it.
  OnItemSelectable = [this](TKRCustomTreeItem* item) {
    TOMAddr* address = ControlEntityAddr(item);
    return !(address && InList(DisabledList, *address));
  };
}

TOMTreeManager::~TOMTreeManager() {
  // The tree may outlive the manager: its events must not call into it any more.
  if (TKRCustomTree* tree = Tree()) {
    tree->OnExpanding = nullptr;
    tree->OnSelecting = nullptr;
  }
}

void TOMTreeManager::SetRootAddr(std::unique_ptr<TOMAddr> address) { FRootAddr = std::move(address); }

// A missing list contains nothing. Values that are not addresses turn into nil in the cast and are
// passed over by SameTreeAddr.
bool TOMTreeManager::InList(const TValueList* list, const TOMAddr& address) const {
  if (!list) return false;
  for (int i = 0; i < list->Count(); ++i) {
    auto* item = dynamic_cast<TOMAddr*>(list->GetValue(i));
    if (SameTreeAddr(item, &address)) return true;
  }
  return false;
}

// Only the whole attribute (element 0) opens into elements; an element is never split again, which
// would repeat the same list below itself.
bool TOMTreeManager::ShowsElements(const TOMAttrAddr& address, TOMAttr* attr) const {
  if (address.Elem != 0 || !(Options & omtoElements) || !HasElements(attr)) return false;
  return !InList(NoElementList, address);
}

// The exclusions come first and each needs its own bit to be lifted; only then must the attribute
// belong to a requested group. An embedding's outgoing end therefore needs omtoEmbeddingOut as
// well as a group bit such as omtoOutEnds. With Options 0x85F8, incoming embedding ends are
// dropped because 0x200 is absent, while other incoming ends pass through 0x40.
bool TOMTreeManager::CandidateAttrAllowed(TOMAttr* attr) const {
  if (attr->IsDeleted()) return false;
  const bool relation = attr->IsRelation();
  if (relation && attr->Attr->RefersToSuperclass() && !(Options & omtoSuperclassRelations))
    return false;
  if (attr->IsDeclFlagSet() && !(Options & omtoDeclFlagged)) return false;
  if (!attr->IsUserAttr() && !(Options & omtoStandardAttrs)) return false;
  if (IsEmbedding(attr)) {
    if (attr->IsRelationOut() && !(Options & omtoEmbeddingOut)) return false;
    if (attr->IsRelationIn() && !(Options & omtoEmbeddingIn)) return false;
  }
  // Non-relations pass at once when omtoPlainAttrs is set. Without it, a sorting or a single
  // reference can still enter through its own bit; relations always need one of the bits tested
  // here.
  if (!(Options & omtoPlainAttrs) || relation) {
    const bool shown = ((Options & omtoInEnds) && attr->IsRelationIn()) ||
                       ((Options & omtoOutEnds) && attr->IsRelationOut()) ||
                       ((Options & omtoSortings) && attr->IsSorting()) ||
                       ((Options & omtoSingleRefs) && IsUserClassRef(attr));
    if (!shown) return false;
  }
  return true;
}

// Answers how many attributes of the value type to try, not how many will show; 0 makes the item a
// leaf. With Options 0x85F8 neither omtoExpandOut nor omtoExpandIn is set, so only single
// relations and single references to a user class lead on, by way of omtoSingleRefs.
std::int32_t TOMTreeManager::ExpandableAttrCount(TOMAttr* attr, std::int32_t elem) const {
  TOMType* valueType = attr->ValueType;
  if (!valueType) return 0;
  if (!attr->IsRelation()) {
    // A whole plain array is reached through its elements only; other plain attributes lead on
    // only when they refer to one object of a user class.
    if (attr->Attr->IsArray() && elem == 0) return 0;
    if (!IsUserClassRef(attr)) return 0;
  }
  if (IsEmbedding(attr)) {
    if (attr->IsRelationOut() && !(Options & omtoExpandEmbeddingOut)) return 0;
    if (attr->IsRelationIn() && !(Options & omtoExpandEmbeddingIn)) return 0;
  }
  const bool expands =
      (attr->IsRelationOut() && (Options & omtoExpandOut)) ||
      (attr->IsRelationIn() && (Options & omtoExpandIn)) ||
      ((Options & omtoSingleRefs) &&
       ((attr->IsRelation() && attr->Attr->IsSingle()) || IsUserClassRef(attr)));
  return expands ? valueType->AttrCount() : 0;
}

void TOMTreeManager::ListCandidates(const TOMAddr* address,
                                    std::vector<std::unique_ptr<TOMAddr>>& out) {
  TOMGlobal& global = OMGlobal();
  if (!address) {
    // Every type; holes and deleted types name nothing that could be shown.
    for (std::int32_t idt = 1; idt <= global.TypeCount(); ++idt) {
      TOMType* type = global.TypeByIDT(idt);
      if (type && type->Type && !type->IsDeleted()) out.push_back(type->TypeAddr());
    }
    return;
  }
  if (!TOMAddr::IsValid(address)) return;
  TOMEntity* entity = global.EntityByAddr(*address);
  // An entity with the declaration flag has no children whatever the options say: omtoDeclFlagged
  // can list such an attribute but does not open it.
  if (!entity || entity->IsDeleted() || entity->IsDeclFlagSet()) return;

  TOMType* owner = nullptr;
  std::int32_t count = 0;
  const auto* attrAddr = IsAttrAddr(address) ? static_cast<const TOMAttrAddr*>(address) : nullptr;
  if (IsTypeAddr(address)) {
    owner = static_cast<TOMType*>(entity);
    count = (Options & kClassChildrenBits) ? owner->AttrCount() : 0;
  } else if (attrAddr) {
    // In root-class-only mode the type's own attributes are listed and the tree ends there,
    // without elements or further path steps.
    if (RootClassOnly) return;
    auto* attr = static_cast<TOMAttr*>(entity);
    // An attribute shown through its elements offers nothing else, hence the return. With 3
    // elements the order is 1, 2, 3, preceded by -1 when the attribute is in the flip list. The
    // attributes of the value type appear one level lower, under each element.
    if (ShowsElements(*attrAddr, attr)) {
      const std::int32_t n = ElementCountOf(attr);
      if (InList(FlipList.get(), *attrAddr)) {
        auto flip = CloneOMAddr(attrAddr);
        flip->Elem = -1;
        out.push_back(std::move(flip));
      }
      for (std::int32_t elem = 1; elem <= n; ++elem) {
        auto child = CloneOMAddr(attrAddr);
        child->Elem = elem;
        out.push_back(std::move(child));
      }
      return;
    }
    owner = attr->ValueType;
    count = ExpandableAttrCount(attr, attrAddr->Elem);
    // A path holds at most 255 steps; the tree ends there.
    if (attrAddr->PathCount() >= TOMPathAddr::kMaxPathSteps) count = 0;
  }
  for (std::int32_t ida = 1; owner && ida <= count; ++ida) {
    TOMAttr* candidate = owner->AttrByIDA(ida);
    if (!candidate || !CandidateAttrAllowed(candidate)) continue;
    if (attrAddr) {
      // The current attribute becomes the last step of the path, with its element, and the child
      // takes its place at the end. Below attribute 5, element 2, the child for ida 7 has the
      // added step (5, 2), then IDA 7, Elem 0. That IDA counts within the value type, not within
      // the class where the path began.
      auto child = CloneOMAddr(attrAddr);
      child->AddStep(attrAddr->IDA, attrAddr->Elem);
      child->IDA = ida;
      child->Elem = 0;
      out.push_back(std::move(child));
    } else {
      out.push_back(candidate->AttrAddr());
    }
  }
}

// A disabled address stays in the tree as long as something below it can be shown, since hiding it
// would cut off its children; without any it disappears. The mutual recursion with HasChildren
// goes on only through addresses in the disabled list, each one longer or more specific than the
// last, so it ends.
bool TOMTreeManager::IsVisible(const TOMAddr& address) {
  if (InList(DisabledList, address) && !HasChildren(&address)) return false;
  return !OnFilter || OnFilter(address);
}

void TOMTreeManager::ListChildren(const TOMAddr* address,
                                  std::vector<std::unique_ptr<TOMAddr>>& children) {
  std::vector<std::unique_ptr<TOMAddr>> candidates;
  ListCandidates(address, candidates);
  for (auto& candidate : candidates)
    if (IsVisible(*candidate)) children.push_back(std::move(candidate));
}

// Applies the same rules as ListChildren, so the expand mark agrees with what opening the item
// would list. Nil means "no address" here and gives false, whereas ListChildren takes nil as
// "every type".
bool TOMTreeManager::HasChildren(const TOMAddr* address) {
  if (!address) return false;
  std::vector<std::unique_ptr<TOMAddr>> candidates;
  ListCandidates(address, candidates);
  for (const auto& candidate : candidates)
    if (IsVisible(*candidate)) return true;
  return false;
}

void TOMTreeManager::ShowItem(TKRCustomTreeItem* target, const TOMAddr& address,
                              const TOMAddr* parentAddr) {
  auto* item = dynamic_cast<TKRTreeItem*>(target);
  if (!item) return;
  if (!IsAttrAddr(&address)) {
    ShowEntityOnControl(item, const_cast<TOMAddr*>(&address), 7);
    return;
  }
  const auto& attrAddr = static_cast<const TOMAttrAddr&>(address);
  TOMAttr* attr = OMGlobal().AttrByAddr(attrAddr);
  // The short element caption is used only directly below the whole attribute.
  const bool element = attr && attrAddr.Elem != 0 && IsAttrAddr(parentAddr) &&
                       static_cast<const TOMAttrAddr*>(parentAddr)->Elem == 0 &&
                       HasElements(attr);
  if (element) {
    std::string text;
    if (attrAddr.Elem == -1) {
      text = kFlipElementCaption;
    } else {
      // For an incoming end that is not an embedding, the element names come from the opposite
      // attribute when there is one. Without a declaration the plain element number is the
      // caption.
      TOMAttr* names = attr;
      if (attr->IsRelationIn() && !IsEmbedding(attr))
        if (TOMAttr* opposite = attr->OppositeAttr()) names = opposite;
      text = names->Attr ? names->Attr->GetElementName(attrAddr.Elem) : std::to_string(attrAddr.Elem);
    }
    item->GetImageContainer()->SetImageAddr(std::string());
    item->GetTextContainer()->SetText(text);
  } else {
    ShowEntityOnControl(item, const_cast<TOMAddr*>(&address), 1);
    std::string text = attr ? AttrElementDisplayName(*attr, 0) : EntityCaption(nullptr);
    const bool relationInfo = attr && (Options & omtoRelationInfo) && attr->IsRelation();
    // A kept item loses the link image of an earlier fill.
    if (relationInfo || item->FirstValue()->ImageCount() > 1)
      item->FirstValue()->GetImageContainer(1)->SetImageAddr(
          !relationInfo ? "" : attr->IsRelationOut() ? "link2" : "link1");
    if (relationInfo) {
      // The level is always written as 0. For an attribute "Строки" of kind 2 with modification
      // count 3 and multiplicity 1, the caption is "Строки <вложение-[level:0 SVC:3 кратн:1]>".
      text = plat::Format("%s <%s-[level:%d SVC:%d кратн:%d]>",
                          {text, std::string(RelationKindText(attr->RelationKind())), 0,
                           attr->Attr->ModificationCount,
                           static_cast<std::int32_t>(attr->GetMultiplicity())});
    }
    item->GetTextContainer()->SetText(text);
  }
  // The item gets its own copy, because the listing that address belongs to is freed when Fill
  // returns. Later fills, selection and the selectable test read it back from the item.
  item->SetDataObject(CloneAddr(address));
}

void TOMTreeManager::Fill(TKRCustomTreeItem* parent) {
  if (!Tree()) RaiseError("Не указано дерево");
  // A nil address means "every type" to ListChildren. That is right for an unset root but not for
  // an item without an address, hence the separate test below.
  TOMAddr* parentAddr = parent ? ControlEntityAddr(parent) : FRootAddr.get();
  std::vector<std::unique_ptr<TOMAddr>> children;
  // An item without an address has nothing below it.
  if (!parent || parentAddr) ListChildren(parentAddr, children);
  TKRTreeItemList* list = ListOf(Tree(), parent);
  std::vector<TKRTreeItem*> items = SyncItems(list, children);
  for (std::size_t i = 0; i < items.size(); ++i) {
    TKRTreeItem* item = items[i];
    // Must come before the selectable test, which reads the address from the item; a new item has
    // none until it is shown.
    ShowItem(item, *children[i], parentAddr);
    item->SetHasChildren(HasChildren(children[i].get()));
    item->SetUnselectable(OnItemSelectable && !OnItemSelectable(item));
    // An open item shows its children as they are now; one left without children closes.
    if (item->Expanded()) {
      Fill(item);
      if (item->ChildCount() == 0) item->SetExpanded(false);
    }
  }
}

// The handlers on the old tree capture this manager, so they are removed before the new tree is
// bound. The cached selection came from the old tree and goes too.
void TOMTreeManager::TreeChanged(TKRCustomTree* oldTree) {
  if (oldTree) {
    Connections().Disconnect(oldTree->SelectionSignal());
    oldTree->OnExpanding = nullptr;
    oldTree->OnSelecting = nullptr;
  }
  FSelected.reset();
  Bind();
}

void TOMTreeManager::Bind() {
  TKRCustomTree* tree = Tree();
  if (!tree) return;
  Connections().Connect(tree->SelectionSignal(),
                        SignalHandler<&TOMTreeManager::SelectionChanged>(this));
  tree->OnExpanding = [this](TKRCustomTreeItem* item, bool& expanded) { Expanding(item, expanded); };
  tree->OnSelecting = [this](TKRCustomTreeItem* item, bool& selected) { Selecting(item, selected); };
}

// The cache is dropped before the event, so a handler that asks for the selected addresses gets
// the new ones. Pointers and references obtained earlier from GetSelectedAddr or GetSelectedAddrs
// are dead from here on.
void TOMTreeManager::SelectionChanged(TObject* sender, std::intptr_t parameter) {
  FSelected.reset();
  if (OnSelectionChanged) OnSelectionChanged(this);
}

// Children are listed again at each opening, so a branch that was closed during a refill picks up
// the current options and lists. If nothing is left, the opening is refused and the expand mark
// removed. Closing needs no work.
void TOMTreeManager::Expanding(TKRCustomTreeItem* item, bool& expanded) {
  if (!expanded || !item) return;
  Fill(item);
  if (item->ChildCount() == 0) {
    item->SetHasChildren(false);
    expanded = false;
  }
}

// Refuses a second item with the same address, in root-class-only mode only. The item itself is
// skipped in the comparison, so selecting it again is not refused.
void TOMTreeManager::Selecting(TKRCustomTreeItem* item, bool& selected) {
  if (!selected || !RootClassOnly || !item) return;
  TOMAddr* address = ControlEntityAddr(item);
  if (!address || !Tree()) return;
  for (int i = 0; i < Tree()->SelectedCount(); ++i) {
    TKRCustomTreeItem* other = Tree()->GetSelected(i);
    if (other != item && SameTreeAddr(ControlEntityAddr(other), address)) {
      selected = false;
      return;
    }
  }
}

// Works on copies, because the item must keep its -1 to be recognised by the next refill. Path
// steps are cleaned as well as the end: step (5, -1) followed by IDA 7 becomes (5, 0) and IDA 7.
// Items without an address are left out, so the list can be shorter than the tree's selection.
const TValueList& TOMTreeManager::GetSelectedAddrs() {
  if (FSelected) return *FSelected;
  FSelected = std::make_unique<TValueList>();
  TKRCustomTree* tree = Tree();
  for (int i = 0; tree && i < tree->SelectedCount(); ++i) {
    TOMAddr* address = ControlEntityAddr(tree->GetSelected(i));
    if (!address) continue;
    std::unique_ptr<TOMAddr> copy = CloneAddr(*address);
    if (IsAttrAddr(copy.get())) {
      // The flip element stands for the relation itself.
      auto* attrAddr = static_cast<TOMAttrAddr*>(copy.get());
      for (int n = 1; n <= attrAddr->PathCount(); ++n)
        if (attrAddr->PathItem(n).Elem == -1) attrAddr->PathItem(n).Elem = 0;
      if (attrAddr->Elem == -1) attrAddr->Elem = 0;
    }
    FSelected->AddValue(std::move(copy));
  }
  return *FSelected;
}

// Unlike the base version, this answers the manager's cleaned copy and not the item's own address.
// The cast holds because only addresses are ever added to the cache.
TOMAddr* TOMTreeManager::GetSelectedAddr() {
  const TValueList& selected = GetSelectedAddrs();
  return selected.Count() > 0 ? static_cast<TOMAddr*>(selected.GetValue(0)) : nullptr;
}

}  // namespace kr
