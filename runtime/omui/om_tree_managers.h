// Tree managers: non-visual helpers that fill a tree control with object-model entities and read
// the user's choice back as addresses.
//
// Every item shows its entity through ShowEntityOnControl and holds a copy of the entity's address
// as its data object, so refills compare items by address: an item whose address is still listed
// is kept (with its expansion and selection), new entities get new items, the rest are freed.
//
//   TOMTypeHierarchyTreeManager  the classes below a root type (subtypes as children)
//   TOMAncestorsTreeManager      the ancestors of one type (ancestors as children)
//   TOMTreeManager               the object model under a root: types, attributes as path steps
//                                and elements, shaped by the option bits below
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/cells/values.h"
#include "foundation/containers/signals.h"
#include "metadata/addr/om_addr.h"
#include "platform/component.h"
#include "platform/gui/control.h"

namespace kr {

class TKRCustomTree;
class TKRCustomTreeItem;
class TKRTreeItemList;
class TOMType;
class TOMAttr;

// Option bits of TOMTreeManager (bits not named here have no effect).
constexpr std::uint32_t omtoRelationInfo = 0x1;        // "link1"/"link2" image, technical caption
constexpr std::uint32_t omtoStandardAttrs = 0x2;       // TYPE, DELETED, SELF
constexpr std::uint32_t omtoDeclFlagged = 0x4;         // entities with the declaration flag
constexpr std::uint32_t omtoSuperclassRelations = 0x8; // relations to the superclass
constexpr std::uint32_t omtoPlainAttrs = 0x10;         // non-relation attributes
constexpr std::uint32_t omtoOutEnds = 0x20;            // outgoing relation ends
constexpr std::uint32_t omtoInEnds = 0x40;             // incoming relation ends
constexpr std::uint32_t omtoElements = 0x80;           // array / multiple incoming elements
constexpr std::uint32_t omtoEmbeddingOut = 0x100;      // outgoing end of an embedding
constexpr std::uint32_t omtoEmbeddingIn = 0x200;       // incoming end of an embedding
constexpr std::uint32_t omtoSingleRefs = 0x400;        // single references, expanded
constexpr std::uint32_t omtoSortings = 0x1000;         // sortings
constexpr std::uint32_t omtoExpandOut = 0x2000;        // expand outgoing ends
constexpr std::uint32_t omtoExpandIn = 0x4000;         // expand incoming ends
constexpr std::uint32_t omtoExpandEmbeddingOut = 0x8000;
constexpr std::uint32_t omtoExpandEmbeddingIn = 0x10000;

// The text of the flip element (element -1) in a tree.
constexpr const char* kFlipElementCaption = "[ Элемент-перевёртыш ]";

class TCustomTreeManager : public plat::TComponent {
 public:
  explicit TCustomTreeManager(plat::TComponent* owner = nullptr);
  ~TCustomTreeManager() override;

  TKRCustomTree* Tree() const { return FTree; }
  // Binds the manager to another tree (not owned); a change calls TreeChanged with the old one.
  void SetTree(TKRCustomTree* tree);
  // Fills the whole tree inside the tree's begin and end update; "Не указано дерево" without one.
  void Refill();
  // The item that shows the entity or address becomes the only selected item; nil clears.
  void SelectEntity(TObject* entity);

  // --- Virtual operations ---
  // Fills the children of the item, or the top level for nil.
  virtual void Fill(TKRCustomTreeItem* parent) = 0;
  virtual void TreeChanged(TKRCustomTree* oldTree) {}
  // The address of the first selected item (held by the item); nil when nothing is selected.
  virtual TOMAddr* GetSelectedAddr();

 protected:
  // Made on first use; the manager's own connections to the tree's signals.
  TSignalConnections& Connections();
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRCustomTree* FTree = nullptr;
  std::unique_ptr<TSignalConnections> FConnections;
};

// The class hierarchy under a root type.
class TOMTypeHierarchyTreeManager : public TCustomTreeManager {
 public:
  // The root is the standard class root "Класс".
  explicit TOMTypeHierarchyTreeManager(plat::TComponent* owner = nullptr);
  ~TOMTypeHierarchyTreeManager() override;

  const TOMTypeAddr* RootAddr() const { return FRootAddr.get(); }
  void SetRootAddr(std::unique_ptr<TOMTypeAddr> address);
  // Shows the root itself as the one top item.
  bool ShowRoot = false;
  // Types it rejects are left out with their subtypes.
  std::function<bool(TOMType* type)> OnFilterType;

  // The type address of the selected item; nil when nothing is selected.
  TOMTypeAddr* GetSelectedType();
  // Selects the item of the type and scrolls it into view; nil or an unknown type clears.
  void SelectType(const TOMTypeAddr* address);

  void Fill(TKRCustomTreeItem* parent) override;

 private:
  void FillList(TKRTreeItemList* list, TOMType* type);

  std::unique_ptr<TOMTypeAddr> FRootAddr;
};

// The ancestors of one type, each followed by its own ancestors.
class TOMAncestorsTreeManager : public TCustomTreeManager {
 public:
  explicit TOMAncestorsTreeManager(plat::TComponent* owner = nullptr);
  ~TOMAncestorsTreeManager() override;

  const TOMTypeAddr* TypeAddr() const { return FType.get(); }
  void SetType(std::unique_ptr<TOMTypeAddr> address);

  // Only the top level; an item raises "Item <> nil".
  void Fill(TKRCustomTreeItem* parent) override;

 private:
  std::unique_ptr<TOMTypeAddr> FType;
};

using TOMAddrFilterEvent = std::function<bool(const TOMAddr& address)>;
using TOMItemSelectableEvent = std::function<bool(TKRCustomTreeItem* item)>;

// The object model under a root address.
class TOMTreeManager : public TCustomTreeManager {
 public:
  // The item-selectable test is set to "the item's address is not in the disabled list".
  explicit TOMTreeManager(plat::TComponent* owner = nullptr);
  ~TOMTreeManager() override;

  // Nil lists every type.
  const TOMAddr* RootAddr() const { return FRootAddr.get(); }
  void SetRootAddr(std::unique_ptr<TOMAddr> address);

  std::uint32_t Options = 0;
  // Addresses whose items cannot be selected (not owned).
  const TValueList* DisabledList = nullptr;
  // Attribute addresses whose elements are not expanded (not owned).
  const TValueList* NoElementList = nullptr;
  // Attribute addresses that get the flip element first; made by the owner when needed.
  std::unique_ptr<TValueList> FlipList;
  // Only the root class: attributes are not expanded, and an address is selected once.
  bool RootClassOnly = false;

  // Applied after the built-in rules.
  TOMAddrFilterEvent OnFilter;
  TOMItemSelectableEvent OnItemSelectable;
  plat::TNotifyEvent OnSelectionChanged;

  // Copies of the selected items' addresses in selection order, elements -1 turned to 0; built
  // on first request and kept until the selection changes.
  const TValueList& GetSelectedAddrs();
  // The first of them; nil when nothing is selected.
  TOMAddr* GetSelectedAddr() override;

  // The children of an address (nil: the root's), as the tree lists them.
  void ListChildren(const TOMAddr* address, std::vector<std::unique_ptr<TOMAddr>>& children);
  bool HasChildren(const TOMAddr* address);

  void Fill(TKRCustomTreeItem* parent) override;
  void TreeChanged(TKRCustomTree* oldTree) override;

 private:
  // The candidates before the visibility rule and the filter event.
  void ListCandidates(const TOMAddr* address, std::vector<std::unique_ptr<TOMAddr>>& out);
  bool CandidateAttrAllowed(TOMAttr* attr) const;
  std::int32_t ExpandableAttrCount(TOMAttr* attr, std::int32_t elem) const;
  bool ShowsElements(const TOMAttrAddr& address, TOMAttr* attr) const;
  bool IsVisible(const TOMAddr& address);
  bool InList(const TValueList* list, const TOMAddr& address) const;
  void ShowItem(TKRCustomTreeItem* item, const TOMAddr& address, const TOMAddr* parentAddr);
  void Bind();
  void SelectionChanged(TObject* sender, std::intptr_t parameter);
  void Expanding(TKRCustomTreeItem* item, bool& expanded);
  void Selecting(TKRCustomTreeItem* item, bool& selected);

  std::unique_ptr<TOMAddr> FRootAddr;
  std::unique_ptr<TValueList> FSelected;
};

// Two attribute addresses are the same item only with the same element as well.
bool SameTreeAddr(const TOMAddr* a, const TOMAddr* b);
// The IDT of a standard type by its fixed name ("Класс", "Атомарные", ...); 0 for no such type.
// The name a user reads for a relation kind byte (rkSingle is "унитарное"), in the trees'
// relation details; "неизвестный вид" past the known kinds.
const char* RelationKindText(std::uint8_t kind);
std::int32_t StandardTypeIDT(std::string_view name);

}  // namespace kr
