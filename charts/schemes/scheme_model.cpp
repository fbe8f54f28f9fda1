/*
 * Builds, searches and edits the tree of scheme elements and takes their captions from the
 * metadata. Parents own their children, while the selection and the show list hold ids that are
 * looked up from the root at each use, so an id whose element is gone gives null. The manager's
 * New methods return loose elements owned by the caller until Place hangs them into a tree.
 * Relation ends are made in pairs that know each other by id, and Delete follows that link to
 * remove both. Commands live in one list shared by all managers.
 */
#include "charts/schemes/scheme_model.h"

#include <algorithm>

#include "data/facade/om_global.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

// Excess is dropped without an error: a 40-byte id keeps its first 38. SetId, SetParentId and the
// reference list cut alike, so an overlong id still matches its element.
std::string CutId(std::string_view id) {
  return std::string(id.substr(0, std::min(id.size(), kSchemeIdLength)));
}

// For work that cannot go on without metadata. The OrNil lookups below give null in that case
// instead of failing, which lets captions of a loaded scheme come out empty.
TMetaConstructor& SchemeConstructor() {
  TMetaConstructor* mc = OMGlobal().Constructor();
  if (!mc || !mc->GetDeclaration()) RaiseError("Нет метаданных");
  return *mc;
}

}  // namespace

TType* SchemeClassOrNil(std::int32_t idt) {
  TDeclaration* decl = OMGlobal().Declaration();
  if (!decl || !decl->Types->HasIDT(idt)) return nullptr;
  TType* type = decl->TypeByIDT(idt);
  // A deleted class counts as absent, so callers need only one null test.
  return type && !type->Deleted ? type : nullptr;
}

TAttr* SchemeAttrOrNil(std::int32_t idt, std::int32_t ida) {
  TType* type = SchemeClassOrNil(idt);
  // The class must be found first, as the other tests go through it. A number the class has may
  // still be a hole, which counts as absent just like a deleted attribute.
  if (!type || !type->HasIDA(ida) || type->Attrs->StateByIDA(ida) == amrsHole) return nullptr;
  TAttr* attr = type->AttrByIDAOrNil(ida);
  return attr && !attr->Deleted ? attr : nullptr;
}

// --- entities --------------------------------------------------------------------------------

void TKRSchemeEntity::WriteToCell(TContainerIndexKeeper&) {}
void TKRSchemeEntity::ReadFromCell(TContainerIndexKeeper&) {}

std::string TKRSchemeEntityClass::GetCaption() const {
  TType* type = SchemeClassOrNil(IDT);
  return type ? type->Name : std::string();
}

std::string TKRSchemeEntityAttr::GetCaption() const {
  TAttr* attr = SchemeAttrOrNil(IDT, IDA);
  if (!attr) return {};
  std::string caption = attr->GetDisplayName();
  // Element 0 means the attribute as a whole and adds no suffix. With display name "Size" and
  // element name "X" the caption is "Size.X".
  if (Element != 0) caption += "." + attr->GetElementName(Element);
  return caption;
}

// The New methods cast the result to the class paired with the kind they passed, so a changed
// pairing here makes those casts wrong. The kind may also come straight from a file, hence the
// error for unknown values.
std::unique_ptr<TKRSchemeEntity> NewSchemeEntity(std::uint8_t kind) {
  switch (kind) {
    case skScheme: return std::make_unique<TKRSchemeEntityScheme>();
    case skRect: return std::make_unique<TKRSchemeEntityRect>();
    case skClass: return std::make_unique<TKRSchemeEntityClass>();
    case skAttr: return std::make_unique<TKRSchemeEntityAttr>();
    case skSchemeRef: return std::make_unique<TKRSchemeEntitySchemeRef>();
    case skRelationPoint1: return std::make_unique<TKRSchemeEntityRelationPoint1>();
    case skRelationPoint2: return std::make_unique<TKRSchemeEntityRelationPoint2>();
    case skArrow: return std::make_unique<TKRSchemeEntityArrow>();
    default: RaiseError("Не реализовано");
  }
}

TClassList& SchemeEntityClassList() {
  // Being local to the function, the list is built at its first use, whatever the order of static
  // initialisation.
  static TClassList list(&TKRSchemeEntity::ClassInfo());
  return list;
}

void RegisterSchemeEntityClasses() {
  TClassList& list = SchemeEntityClassList();
  // Includes the shared bases of the relation ends, which NewSchemeEntity does not create. The
  // Contains test lets this function run again without double entries.
  for (TClass kind : {&TKRSchemeEntityScheme::ClassInfo(), &TKRSchemeEntityRect::ClassInfo(),
                      &TKRSchemeEntityClass::ClassInfo(), &TKRSchemeEntityAttr::ClassInfo(),
                      &TKRSchemeEntitySchemeRef::ClassInfo(),
                      &TKRSchemeEntityCutomPoint::ClassInfo(),
                      &TKRSchemeEntityRelationPoint::ClassInfo(),
                      &TKRSchemeEntityRelationPoint1::ClassInfo(),
                      &TKRSchemeEntityRelationPoint2::ClassInfo(),
                      &TKRSchemeEntityArrow::ClassInfo()})
    if (!list.Contains(kind)) list.RegisterClass(kind);
}

// --- elements --------------------------------------------------------------------------------

TKRSchemeElementCustom::TKRSchemeElementCustom() = default;
TKRSchemeElementCustom::~TKRSchemeElementCustom() = default;

void TKRSchemeElementCustom::SetId(std::string_view id) { FId = CutId(id); }
void TKRSchemeElementCustom::SetParentId(std::string_view id) { FParentId = CutId(id); }

TKRSchemeElementCustom* TKRSchemeElementCustom::Child(int i) const {
  if (i < 1 || i > ChildCount()) RaiseError("Индекс элемента схемы вне диапазона");
  return FChildren[static_cast<std::size_t>(i - 1)].get();
}

// Takes ownership only. The parent pointer and parent id are the caller's to set, as Place and
// LoadElement do.
void TKRSchemeElementCustom::AddChild(std::unique_ptr<TKRSchemeElementCustom> child) {
  FChildren.push_back(std::move(child));
}

// Looks among direct children only and gives null when the element is not there. Ownership passes
// to the caller, so ignoring the result frees the element and its subtree.
std::unique_ptr<TKRSchemeElementCustom> TKRSchemeElementCustom::RemoveChild(
    TKRSchemeElementCustom* child) {
  auto it = std::find_if(FChildren.begin(), FChildren.end(),
                         [child](const auto& item) { return item.get() == child; });
  if (it == FChildren.end()) return nullptr;
  // Moved out before the erase, which would otherwise destroy the element along with its slot.
  std::unique_ptr<TKRSchemeElementCustom> taken = std::move(*it);
  FChildren.erase(it);
  return taken;
}

// Keeps this object's address and its place under a parent while replacing what it holds; its
// former children are freed by the assignment. The other element must be a different object,
// because its child list is cleared.
void TKRSchemeElementCustom::TakeContentOf(TKRSchemeElementCustom& other) {
  FId = std::move(other.FId);
  FName = std::move(other.FName);
  FEntity = std::move(other.FEntity);
  FVisualState = std::move(other.FVisualState);
  FParentId = std::move(other.FParentId);
  FChildren = std::move(other.FChildren);
  other.FChildren.clear();
  // The moved children still point to the other element, which may be freed soon after. Deeper
  // levels need no change, since their parents did not move.
  for (auto& child : FChildren) child->SetParent(this);
}

void TKRSchemeElementCustom::AfterSave(TKrschemeStore&, TContainerIndexKeeper&) {}
void TKRSchemeElementCustom::AfterLoad(TKrschemeStore&, TContainerIndexKeeper&) {}

void TKRSchemeElementRefs::Add(std::string_view id) { FIds.push_back(CutId(id)); }

const std::string& TKRSchemeElementRefs::Item(int i) const {
  if (i < 1 || i > Count()) RaiseError("Индекс элемента схемы вне диапазона");
  return FIds[static_cast<std::size_t>(i - 1)];
}

TKrschAction* TKrschActionRefList::Item(int i) const {
  if (i < 1 || i > Count()) RaiseError("Индекс команды схемы вне диапазона");
  return FItems[static_cast<std::size_t>(i - 1)];
}

// --- params ----------------------------------------------------------------------------------

TKRSchemeElementCustom* TKrschActionParams::Selected(int i) const {
  // Null stands for no root, a number out of range, or an id no longer found in the tree.
  if (!Root || i < 1 || i > SelectedCount()) return nullptr;
  // A temporary manager is enough, as FindById works from its arguments alone.
  TKrschemeManager manager;
  return manager.FindById(Root, Selection->Item(i));
}

TKRSchemeElementCustom* TKrschActionParams::FirstSelected() const { return Selected(1); }
TKRSchemeElementCustom* TKrschActionParams::SecondSelected() const { return Selected(2); }

int TKrschActionParams::SelectedTotal() const {
  TKrschemeManager manager;
  // Each selected id counts as one even if its element is gone; only those found add their
  // descendants. Two selected elements, one with 3 descendants and one with none, give 2 + 3 = 5.
  int total = SelectedCount();
  for (int i = 1; i <= SelectedCount(); ++i)
    if (TKRSchemeElementCustom* element = Selected(i)) total += manager.DescendantCount(*element);
  return total;
}

void TKrschActionParams::AddToShow(const TKRSchemeElementCustom& element) {
  // Made at the first addition; ClearToShow empties the list but keeps it.
  if (!FToShow) FToShow = std::make_unique<TKRSchemeElementRefs>();
  FToShow->Add(element.Id());
}

TKRSchemeElementCustom* TKrschActionParams::ToShow(int i) const {
  if (!Root || i < 1 || i > ToShowCount()) return nullptr;
  TKrschemeManager manager;
  return manager.FindById(Root, FToShow->Item(i));
}

void TKrschActionParams::ClearToShow() {
  if (FToShow) FToShow->Clear();
}

// --- manager ---------------------------------------------------------------------------------

std::unique_ptr<TKRSchemeElementCustom> TKrschemeManager::NewElement(std::uint8_t kind) const {
  auto element = std::make_unique<TKRSchemeElementCustom>();
  element->SetEntity(NewSchemeEntity(kind));
  // The fresh id is what lets selections and partner links tell this element from others.
  element->SetId(NewGuidString());
  return element;
}

std::unique_ptr<TKRSchemeElementCustom> TKrschemeManager::NewScheme(std::string_view name) const {
  auto element = NewElement(skScheme);
  element->SetName(std::string(name));
  return element;
}

std::unique_ptr<TKRSchemeElementCustom> TKrschemeManager::NewText(TKrschActionParams&) const {
  auto element = NewElement(skRect);
  element->SetName(element->Entity()->GetCaption());
  return element;
}

std::unique_ptr<TKRSchemeElementCustom> TKrschemeManager::NewClass(TKrschActionParams&,
                                                                   std::int32_t idt) const {
  auto element = NewElement(skClass);
  // Set before the caption is taken, which looks the class up by this number. An unknown number
  // gives an empty name here, not an error as in NewRelation.
  static_cast<TKRSchemeEntityClass*>(element->Entity())->IDT = idt;
  element->SetName(element->Entity()->GetCaption());
  return element;
}

std::unique_ptr<TKRSchemeElementCustom> TKrschemeManager::NewAttr(TKrschActionParams&,
                                                                  std::int32_t idt,
                                                                  std::int32_t ida) const {
  auto element = NewElement(skAttr);
  auto* entity = static_cast<TKRSchemeEntityAttr*>(element->Entity());
  entity->IDT = idt;
  entity->IDA = ida;
  element->SetName(entity->GetCaption());
  return element;
}

std::unique_ptr<TKRSchemeElementCustom> TKrschemeManager::NewSchemeRef(
    TKrschActionParams&, std::string_view fileName) const {
  auto element = NewElement(skSchemeRef);
  auto* entity = static_cast<TKRSchemeEntitySchemeRef*>(element->Entity());
  // Cut to 38 because the reader refuses a longer link name; a link made here can therefore be
  // read back.
  entity->FileName = CutId(fileName);
  element->SetName(entity->GetCaption());
  return element;
}

TKrschemeManager::TRelationEnds TKrschemeManager::NewRelation(std::int32_t idt, std::int32_t ida,
                                                              std::int32_t element) const {
  // All checks come before the first element is made, so a refused relation leaves nothing behind.
  TMetaConstructor& mc = SchemeConstructor();
  TType* type = SchemeClassOrNil(idt);
  if (!type) RaiseErrorFmt("Нет класса с номером %d", {idt});
  if (!SchemeAttrOrNil(idt, ida)) RaiseErrorFmt("Нет атрибута %d у класса \"%s\"", {ida, type->Name});
  TType* otherType = nullptr;
  // Yields the attribute at the far end and, through the last argument, the class that has it.
  TAttr* reverse = mc.OppositeAttr(type, ida, &otherType);
  if (!reverse || !otherType) RaiseError("Атрибут не является концом отношения");
  auto end1 = NewElement(skRelationPoint1);
  auto end2 = NewElement(skRelationPoint2);
  auto* point1 = static_cast<TKRSchemeEntityRelationPoint*>(end1->Entity());
  auto* point2 = static_cast<TKRSchemeEntityRelationPoint*>(end2->Entity());
  point1->IDT = idt;
  point1->IDA = ida;
  point1->Element = element;
  // The second end describes the relation from the other side. If attribute 3 of class 10 is
  // opposite to attribute 5 of class 12, the first end holds 10 and 3, the second 12 and 5. The
  // element number is the same in both.
  point2->IDT = otherType->IDT;
  point2->IDA = reverse->IDA;
  point2->Element = element;
  // The ids are crossed, so both ends must exist by now. FindPartner depends on this link.
  point1->PartnerId = end2->Id();
  point2->PartnerId = end1->Id();
  end1->SetName(point1->GetCaption());
  end2->SetName(point2->GetCaption());
  return {std::move(end1), std::move(end2)};
}

TKRSchemeElementCustom* TKrschemeManager::Place(TKRSchemeElementCustom& root,
                                                std::unique_ptr<TKRSchemeElementCustom> element,
                                                TKRSchemeElementCustom* parent) const {
  // The fallback to the root is for parts of a scheme. A scheme without a parent is not placed:
  // null is returned and the element is freed with the parameter.
  if (!parent && !element->IsScheme()) parent = &root;
  TKRSchemeElementCustom* placed = element.get();
  if (!parent) return nullptr;  // a scheme is a root of its own: nothing to put it in
  placed->SetParentId(parent->Id());
  placed->SetParent(parent);
  parent->AddChild(std::move(element));
  return placed;
}

void TKrschemeManager::MarkToShow(const TKRSchemeElementCustom& element,
                                  TKrschActionParams& params, bool recursive) const {
  // Adds the parent before its children, so the show list runs from the top down.
  params.AddToShow(element);
  if (!recursive) return;
  for (int i = 1; i <= element.ChildCount(); ++i) MarkToShow(*element.Child(i), params, true);
}

void TKrschemeManager::DetachItems(TKRSchemeElementCustom& element, bool recursive) const {
  element.SetItem(nullptr);
  if (!recursive) return;
  for (int i = 1; i <= element.ChildCount(); ++i) DetachItems(*element.Child(i), true);
}

// Searches depth first and counts the start itself; if an id occurs twice, the first one in child
// order is returned.
TKRSchemeElementCustom* TKrschemeManager::FindById(TKRSchemeElementCustom* start,
                                                   std::string_view id) const {
  if (!start) return nullptr;
  if (start->Id() == id) return start;
  for (int i = 1; i <= start->ChildCount(); ++i)
    if (TKRSchemeElementCustom* found = FindById(start->Child(i), id)) return found;
  return nullptr;
}

namespace {

// Compares addresses and never reads through the second argument, so Delete can ask about a
// partner that may already be freed.
bool Contains(const TKRSchemeElementCustom& start, const TKRSchemeElementCustom* element) {
  if (&start == element) return true;
  for (int i = 1; i <= start.ChildCount(); ++i)
    if (Contains(*start.Child(i), element)) return true;
  return false;
}

bool IsRelationEnd(const TKRSchemeElementCustom& element) {
  return element.Kind() == skRelationPoint1 || element.Kind() == skRelationPoint2;
}

}  // namespace

TKRSchemeElementCustom* TKrschemeManager::FindPartner(TKRSchemeElementCustom& root,
                                                      const TKRSchemeElementCustom& element) const {
  if (!IsRelationEnd(element)) return nullptr;
  // The kind test above is what makes this cast valid.
  const auto* point = static_cast<const TKRSchemeEntityCutomPoint*>(element.Entity());
  TKRSchemeElementCustom* partner = FindById(&root, point->PartnerId);
  // The stored id may lead nowhere or to an element of another kind; neither counts as a partner.
  if (!partner || !IsRelationEnd(*partner)) return nullptr;
  // Walks from the element itself up to the root. A partner on that path is ignored, since
  // deleting it would free the element while its own deletion is still running.
  for (const TKRSchemeElementCustom* up = &element; up; up = up->Parent())
    if (up == partner) return nullptr;
  return partner;
}

void TKrschemeManager::Delete(TKRSchemeElementCustom& root, TKRSchemeElementCustom* element) const {
  if (!element || element == &root) return;
  // The partner is never the element or one of its ancestors (FindPartner); deleting the
  // children may take it along first, so it is looked for again afterwards.
  TKRSchemeElementCustom* partner = FindPartner(root, *element);
  for (int i = element->ChildCount(); i >= 1; --i) {
    // Deleting one child can take a sibling along as its partner. With three children where 2 and
    // 3 are partners, i = 3 removes both, i = 2 is now past the end and is skipped, and i = 1
    // removes the last one.
    if (i > element->ChildCount()) continue;
    Delete(root, element->Child(i));
  }
  // The returned owner is dropped at once, which frees the element; it must not be used below.
  if (TKRSchemeElementCustom* parent = element->Parent()) parent->RemoveChild(element);
  // The recursion ends here because the partner's own search no longer finds the element just
  // removed.
  if (partner && Contains(root, partner)) Delete(root, partner);
}

// Looks at direct children only and keeps their order. The pointers are borrowed and hold until
// the child is removed; an empty list of kinds gives an empty result.
std::vector<TKRSchemeElementCustom*> TKrschemeManager::ChildrenOfKinds(
    const TKRSchemeElementCustom& element, std::initializer_list<std::uint8_t> kinds,
    std::initializer_list<const TKRSchemeElementCustom*> excluded) const {
  std::vector<TKRSchemeElementCustom*> result;
  for (int i = 1; i <= element.ChildCount(); ++i) {
    TKRSchemeElementCustom* child = element.Child(i);
    if (std::find(kinds.begin(), kinds.end(), child->Kind()) == kinds.end()) continue;
    if (std::find(excluded.begin(), excluded.end(), child) != excluded.end()) continue;
    result.push_back(child);
  }
  return result;
}

int TKrschemeManager::DescendantCount(const TKRSchemeElementCustom& element) const {
  int count = 0;
  // The element itself is not counted. Two children, one of which has a child of its own, give (1
  // + 1) + (1 + 0) = 3.
  for (int i = 1; i <= element.ChildCount(); ++i) count += 1 + DescendantCount(*element.Child(i));
  return count;
}

namespace {

std::vector<std::unique_ptr<TKrschAction>>& CommandRegistry() {
  static std::vector<std::unique_ptr<TKrschAction>> registry;
  return registry;
}

}  // namespace

void TKrschemeManager::RegisterCommand(std::unique_ptr<TKrschAction> command,
                                       std::string_view name, std::string_view caption,
                                       std::string_view category) {
  auto& registry = CommandRegistry();
  for (const auto& item : registry)
    if (item->Name() == name) return;
  command->FName = std::string(name);
  command->FCaption = std::string(caption);
  command->FCategory = std::string(category);
  registry.push_back(std::move(command));
}

int TKrschemeManager::CommandCount() { return static_cast<int>(CommandRegistry().size()); }

TKrschAction* TKrschemeManager::Command(int i) {
  if (i < 1 || i > CommandCount()) RaiseError("Индекс команды схемы вне диапазона");
  // The registry keeps ownership. Later registrations move only the owning pointers, so a
  // command's address, as held in an editor's enabled list, stays valid.
  return CommandRegistry()[static_cast<std::size_t>(i - 1)].get();
}

}  // namespace kr
