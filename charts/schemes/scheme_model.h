// The model of the scheme editor: the tree of scheme elements, the entity that gives each element
// its kind and the metadata it is bound to, the stateless manager that makes, places, finds and
// deletes elements, and the base of the editor commands with their registry and parameters.
//
// Kinds: 1 scheme (the root), 2 text box, 3 class, 4 attribute, 6 link to another scheme, 7 and 8
// the two ends of a relation (7 at the class that owns the relation attribute, 8 at the other
// class), 9 arrow. There is no kind 5. Ids are GUID texts in braces, at most 38 characters.
// Captions of classes and attributes are looked up in the current declaration each time; a class
// or attribute that no longer exists gives an empty caption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/containers/class_list.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TContainerIndexKeeper;
class TKrschemeStore;
class TKrschActionParams;
class TAttr;
class TType;

// The longest id, partner id or stored scheme-link name.
inline constexpr std::size_t kSchemeIdLength = 38;

enum TKRSchemeKind : std::uint8_t {
  skScheme = 1,
  skRect = 2,
  skClass = 3,
  skAttr = 4,
  skSchemeRef = 6,
  skRelationPoint1 = 7,
  skRelationPoint2 = 8,
  skArrow = 9
};

// The kind-specific part of an element.
class TKRSchemeEntity : public TObject {
 public:
  KR_ROOT_CLASS(TKRSchemeEntity)
  explicit TKRSchemeEntity(std::uint8_t kind) : FKind(kind) {}
  std::uint8_t Kind() const { return FKind; }

  // The kind's data fields at the keeper's current node (scheme_file.h gives the layout).
  virtual void WriteToCell(TContainerIndexKeeper& keeper);
  virtual void ReadFromCell(TContainerIndexKeeper& keeper);
  // The caption that becomes the element's name.
  virtual std::string GetCaption() const = 0;
  virtual double GetDefaultWidth() const { return 50; }
  virtual double GetDefaultHeight() const { return 50; }

 private:
  std::uint8_t FKind;
};

class TKRSchemeEntityScheme : public TKRSchemeEntity {
 public:
  KR_CLASS(TKRSchemeEntityScheme, TKRSchemeEntity)
  TKRSchemeEntityScheme() : TKRSchemeEntity(skScheme) {}
  std::string GetCaption() const override { return "Новая схема"; }
};

class TKRSchemeEntityRect : public TKRSchemeEntity {
 public:
  KR_CLASS(TKRSchemeEntityRect, TKRSchemeEntity)
  TKRSchemeEntityRect() : TKRSchemeEntity(skRect) {}
  std::string GetCaption() const override { return "Text"; }
  double GetDefaultWidth() const override { return 200; }
};

class TKRSchemeEntityClass : public TKRSchemeEntity {
 public:
  KR_CLASS(TKRSchemeEntityClass, TKRSchemeEntity)
  TKRSchemeEntityClass() : TKRSchemeEntity(skClass) {}
  void WriteToCell(TContainerIndexKeeper& keeper) override;
  void ReadFromCell(TContainerIndexKeeper& keeper) override;
  // The class's name; empty when the class does not exist.
  std::string GetCaption() const override;
  double GetDefaultWidth() const override { return 500; }
  double GetDefaultHeight() const override { return 300; }

  std::int32_t IDT = 0;
};

class TKRSchemeEntityAttr : public TKRSchemeEntity {
 public:
  KR_CLASS(TKRSchemeEntityAttr, TKRSchemeEntity)
  TKRSchemeEntityAttr() : TKRSchemeEntity(skAttr) {}
  void WriteToCell(TContainerIndexKeeper& keeper) override;
  void ReadFromCell(TContainerIndexKeeper& keeper) override;
  // The attribute's display name, with an element number N other than 0 followed by "." and the
  // name of element N; empty when the class or the attribute does not exist.
  std::string GetCaption() const override;
  double GetDefaultWidth() const override { return 300; }
  double GetDefaultHeight() const override { return 60; }

  std::int32_t IDT = 0;
  std::int32_t IDA = 0;
  std::int32_t Element = 0;
};

class TKRSchemeEntitySchemeRef : public TKRSchemeEntity {
 public:
  KR_CLASS(TKRSchemeEntitySchemeRef, TKRSchemeEntity)
  TKRSchemeEntitySchemeRef() : TKRSchemeEntity(skSchemeRef) {}
  void WriteToCell(TContainerIndexKeeper& keeper) override;
  void ReadFromCell(TContainerIndexKeeper& keeper) override;
  std::string GetCaption() const override { return "Переход: " + FileName; }
  double GetDefaultWidth() const override { return 500; }

  // At most kSchemeIdLength characters.
  std::string FileName;
};

// An end point with the id of its partner.
class TKRSchemeEntityCutomPoint : public TKRSchemeEntity {
 public:
  KR_CLASS(TKRSchemeEntityCutomPoint, TKRSchemeEntity)
  using TKRSchemeEntity::TKRSchemeEntity;
  void WriteToCell(TContainerIndexKeeper& keeper) override;
  void ReadFromCell(TContainerIndexKeeper& keeper) override;
  std::string GetCaption() const override { return {}; }
  double GetDefaultWidth() const override { return 60; }
  double GetDefaultHeight() const override { return 60; }

  // At most kSchemeIdLength characters.
  std::string PartnerId;
};

// An end of a relation: the relation attribute that this end stands for.
class TKRSchemeEntityRelationPoint : public TKRSchemeEntityCutomPoint {
 public:
  KR_CLASS(TKRSchemeEntityRelationPoint, TKRSchemeEntityCutomPoint)
  using TKRSchemeEntityCutomPoint::TKRSchemeEntityCutomPoint;
  void WriteToCell(TContainerIndexKeeper& keeper) override;
  void ReadFromCell(TContainerIndexKeeper& keeper) override;

  std::int32_t IDT = 0;
  std::int32_t IDA = 0;
  std::int32_t Element = 0;
};

class TKRSchemeEntityRelationPoint1 : public TKRSchemeEntityRelationPoint {
 public:
  KR_CLASS(TKRSchemeEntityRelationPoint1, TKRSchemeEntityRelationPoint)
  TKRSchemeEntityRelationPoint1() : TKRSchemeEntityRelationPoint(skRelationPoint1) {}
};

class TKRSchemeEntityRelationPoint2 : public TKRSchemeEntityRelationPoint {
 public:
  KR_CLASS(TKRSchemeEntityRelationPoint2, TKRSchemeEntityRelationPoint)
  TKRSchemeEntityRelationPoint2() : TKRSchemeEntityRelationPoint(skRelationPoint2) {}
};

class TKRSchemeEntityArrow : public TKRSchemeEntity {
 public:
  KR_CLASS(TKRSchemeEntityArrow, TKRSchemeEntity)
  TKRSchemeEntityArrow() : TKRSchemeEntity(skArrow) {}
  std::string GetCaption() const override { return "Arrow"; }
};

// The element kinds' classes, the entity classes by name (descendants of TKRSchemeEntity only).
TClassList& SchemeEntityClassList();
// Registers the eight kinds' classes and their two point bases; a repeated call changes nothing.
void RegisterSchemeEntityClasses();

// A new entity of the kind; a kind outside 1-4 and 6-9 raises "Не реализовано".
std::unique_ptr<TKRSchemeEntity> NewSchemeEntity(std::uint8_t kind);

// One node of the scheme tree; owns its entity, its children and its visual state.
class TKRSchemeElementCustom : public TObject {
 public:
  TKRSchemeElementCustom();
  ~TKRSchemeElementCustom() override;

  const std::string& Id() const { return FId; }
  // Cut to kSchemeIdLength characters.
  void SetId(std::string_view id);
  const std::string& Name() const { return FName; }
  void SetName(std::string name) { FName = std::move(name); }
  TKRSchemeElementCustom* Parent() const { return FParent; }
  void SetParent(TKRSchemeElementCustom* parent) { FParent = parent; }
  const std::string& ParentId() const { return FParentId; }
  void SetParentId(std::string_view id);
  // The canvas item that shows the element; not owned.
  TObject* Item() const { return FItem; }
  void SetItem(TObject* item) { FItem = item; }

  TKRSchemeEntity* Entity() const { return FEntity.get(); }
  void SetEntity(std::unique_ptr<TKRSchemeEntity> entity) { FEntity = std::move(entity); }
  // The entity's kind; 0 without an entity.
  std::uint8_t Kind() const { return FEntity ? FEntity->Kind() : 0; }
  bool IsScheme() const { return Kind() == skScheme; }

  // The packed cell tree of the canvas item's stored properties, without its cell header; none
  // until the canvas first stores it.
  const std::optional<std::string>& VisualState() const { return FVisualState; }
  void SetVisualState(std::optional<std::string> state) { FVisualState = std::move(state); }

  // Children, 1-based, owned.
  int ChildCount() const { return static_cast<int>(FChildren.size()); }
  TKRSchemeElementCustom* Child(int i) const;
  void AddChild(std::unique_ptr<TKRSchemeElementCustom> child);
  // Takes the child out of the list; nil when it is not a child.
  std::unique_ptr<TKRSchemeElementCustom> RemoveChild(TKRSchemeElementCustom* child);
  void ClearChildren() { FChildren.clear(); }
  // Takes over the other element's id, name, entity, visual state, parent id and children (a
  // scheme read whole into a new root replaces the shown one so); the item link stays.
  void TakeContentOf(TKRSchemeElementCustom& other);

  // The element and its subtree at the keeper's current node (scheme_file.h); the scheme root
  // then saves the keeper through the store under its name.
  void SaveTo(TKrschemeStore& store, TContainerIndexKeeper& keeper);
  // Replaces id, name, entity, visual state, parent id and children by those stored at the
  // keeper's current node.
  void LoadFrom(TKrschemeStore& store, TContainerIndexKeeper& keeper);

  virtual void AfterSave(TKrschemeStore& store, TContainerIndexKeeper& keeper);
  virtual void AfterLoad(TKrschemeStore& store, TContainerIndexKeeper& keeper);

 private:
  std::string FId;
  TKRSchemeElementCustom* FParent = nullptr;
  std::string FParentId;
  std::vector<std::unique_ptr<TKRSchemeElementCustom>> FChildren;
  TObject* FItem = nullptr;
  std::unique_ptr<TKRSchemeEntity> FEntity;
  std::string FName;
  std::optional<std::string> FVisualState;
};

// A 1-based list of element ids (the editor's selection, the elements a command made).
class TKRSchemeElementRefs : public TObject {
 public:
  // Cut to kSchemeIdLength characters.
  void Add(std::string_view id);
  void Clear() { FIds.clear(); }
  int Count() const { return static_cast<int>(FIds.size()); }
  const std::string& Item(int i) const;

 private:
  std::vector<std::string> FIds;
};

class TKrschemeManager;

// One editor command.
class TKrschAction : public TObject {
 public:
  const std::string& Name() const { return FName; }
  const std::string& Caption() const { return FCaption; }
  const std::string& Category() const { return FCategory; }
  virtual bool IsEnabled(TKrschActionParams& params) = 0;
  virtual void Execute(TKrschActionParams& params) = 0;
  // True for the commands that the canvas's default action runs.
  virtual bool IsElementDefault() const { return false; }

 private:
  friend class TKrschemeManager;
  std::string FName;
  std::string FCaption;
  std::string FCategory;
};

// A 1-based list of commands that does not own them.
class TKrschActionRefList : public TObject {
 public:
  void Add(TKrschAction* action) { FItems.push_back(action); }
  void Clear() { FItems.clear(); }
  int Count() const { return static_cast<int>(FItems.size()); }
  TKrschAction* Item(int i) const;

 private:
  std::vector<TKrschAction*> FItems;
};

// What a command works on; the editor builds a new one before each enabled test and each run.
class TKrschActionParams : public TObject {
 public:
  TKRSchemeElementCustom* Root = nullptr;
  TKRSchemeElementRefs* Selection = nullptr;  // not owned
  TKrschemeManager* Manager = nullptr;
  float X = 0;
  float Y = 0;
  TKrschemeStore* Store = nullptr;
  TObject* Target = nullptr;
  bool Reload = false;

  int SelectedCount() const { return Selection ? Selection->Count() : 0; }
  // The element of the i-th selected id, found from the root; nil when it names none.
  TKRSchemeElementCustom* Selected(int i) const;
  TKRSchemeElementCustom* FirstSelected() const;
  TKRSchemeElementCustom* SecondSelected() const;
  // The selected elements plus all their descendants (ids that name nothing count as one).
  int SelectedTotal() const;

  void AddToShow(const TKRSchemeElementCustom& element);
  int ToShowCount() const { return FToShow ? FToShow->Count() : 0; }
  TKRSchemeElementCustom* ToShow(int i) const;
  void ClearToShow();
  void SetReload() { Reload = true; }

 private:
  std::unique_ptr<TKRSchemeElementRefs> FToShow;
};

// The model operations and the access to the command registry; no state of its own.
class TKrschemeManager : public TObject {
 public:
  using TRelationEnds = std::pair<std::unique_ptr<TKRSchemeElementCustom>,
                                  std::unique_ptr<TKRSchemeElementCustom>>;

  // A new element with a new id and an entity of the kind, named by the entity's caption; a
  // kind outside 1-4 and 6-9 raises "Не реализовано".
  std::unique_ptr<TKRSchemeElementCustom> NewElement(std::uint8_t kind) const;
  std::unique_ptr<TKRSchemeElementCustom> NewScheme(std::string_view name) const;
  std::unique_ptr<TKRSchemeElementCustom> NewText(TKrschActionParams& params) const;
  std::unique_ptr<TKRSchemeElementCustom> NewClass(TKrschActionParams& params,
                                                   std::int32_t idt) const;
  std::unique_ptr<TKRSchemeElementCustom> NewAttr(TKrschActionParams& params, std::int32_t idt,
                                                  std::int32_t ida) const;
  // Keeps the first kSchemeIdLength characters of the file name.
  std::unique_ptr<TKRSchemeElementCustom> NewSchemeRef(TKrschActionParams& params,
                                                       std::string_view fileName) const;
  // End 1 (kind 7) for the attribute; end 2 (kind 8) for its reverse attribute in the value
  // type, with the same element number; each names the other as partner. Raises when the class,
  // the attribute or the reverse attribute does not exist.
  TRelationEnds NewRelation(std::int32_t idt, std::int32_t ida, std::int32_t element) const;

  // Appends the element to the parent's children (nil: the root, unless the element is a
  // scheme); returns it.
  TKRSchemeElementCustom* Place(TKRSchemeElementCustom& root,
                                std::unique_ptr<TKRSchemeElementCustom> element,
                                TKRSchemeElementCustom* parent) const;
  // The id (and with recursive those of all descendants, parents first) onto the to-show list.
  void MarkToShow(const TKRSchemeElementCustom& element, TKrschActionParams& params,
                  bool recursive) const;
  void DetachItems(TKRSchemeElementCustom& element, bool recursive) const;
  // Case-sensitive, depth first; nil when none matches.
  TKRSchemeElementCustom* FindById(TKRSchemeElementCustom* start, std::string_view id) const;
  // The other end of a relation end: only a relation end that is neither the element itself nor
  // one of its ancestors; nil otherwise.
  TKRSchemeElementCustom* FindPartner(TKRSchemeElementCustom& root,
                                      const TKRSchemeElementCustom& element) const;
  // Removes and frees the element with its subtree; a relation end takes its partner along.
  // The root itself is not deleted.
  void Delete(TKRSchemeElementCustom& root, TKRSchemeElementCustom* element) const;
  // The direct children whose kind is in the set, in child order, without the excluded ones.
  std::vector<TKRSchemeElementCustom*> ChildrenOfKinds(
      const TKRSchemeElementCustom& element, std::initializer_list<std::uint8_t> kinds,
      std::initializer_list<const TKRSchemeElementCustom*> excluded = {}) const;
  int DescendantCount(const TKRSchemeElementCustom& element) const;

  // The process's command registry, in registration order. A name already registered is kept
  // as it is, so that a repeated registration step changes nothing.
  static void RegisterCommand(std::unique_ptr<TKrschAction> command, std::string_view name,
                              std::string_view caption, std::string_view category);
  static int CommandCount();
  static TKrschAction* Command(int i);
};

// The declaration lookups of the scheme: nil when the class or attribute does not exist.
TType* SchemeClassOrNil(std::int32_t idt);
TAttr* SchemeAttrOrNil(std::int32_t idt, std::int32_t ida);

}  // namespace kr
