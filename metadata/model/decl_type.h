// A declared type: a data type or a class, with its direct ancestors (multiple inheritance) and
// its attribute slots by IDA. Inheritance works on slots: a descendant has a slot for every
// attribute of its ancestors under the same IDA, marked inherited, redefined or hole.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/declaration.h"

namespace kr {

// Type kinds.
inline constexpr std::uint8_t tkRoot = 0;
inline constexpr std::uint8_t tkAtomic = 1;
inline constexpr std::uint8_t tkEnumeration = 2;
inline constexpr std::uint8_t tkUnbounded = 3;
inline constexpr std::uint8_t tkStructure = 4;
inline constexpr std::uint8_t tkClass = 5;
inline constexpr std::uint8_t tkExternalData = 6;

// Standard attribute numbers.
inline constexpr std::int32_t IDA_TYPE = 1;
inline constexpr std::int32_t IDA_DELETED = 2;
inline constexpr std::int32_t IDA_SELF = 3;
inline constexpr std::int32_t IDA_SUPEROBJECT = 4;

class TClassInfo;

// A functional of an attribute that handles an event of the type's objects.
struct TFuncEventHandler {
  std::int32_t Event = 0;
  std::int32_t IDA = 0;
  std::uint8_t FuncKind = 0;  // 1 initialising, 2 calculating, 3 limiting
  bool operator==(const TFuncEventHandler&) const = default;
};

// Properties derived from the declaration by the metadata constructor's cache sweep.
struct TTypeCache {
  std::int32_t ChildCount = 0;             // types that list this one among their ancestors
  TAttr* InternalRelationAttr = nullptr;   // first attribute of an internal relation, own side
  TAttr* MountPointAttr = nullptr;         // the last attribute with option 7
  std::vector<TType*> EmbeddingTypes;      // types that embed this one
  std::vector<TAttr*> EmbeddingAttrs;      // the attributes through which they embed it
  // The atom value class of the type's values (a data-layer class, opaque here); nil for types
  // without one.
  const TClassInfo* AtomClass = nullptr;
  std::vector<TFuncEventHandler> FuncEventHandlers;
};

class TType : public TDeclEntity {
 public:
  TType();
  ~TType() override;

  std::int32_t IDT = 0;
  std::string Name;
  std::unique_ptr<TTypeList> Ancestors;
  std::uint8_t Kind = tkRoot;
  std::unique_ptr<TAttrs> Attrs;
  std::unique_ptr<TResources> Resources;  // form slots by IDF
  std::int16_t Exactness = 0;
  std::int32_t PriorAnc = 0;
  PCell Icon = nullptr;  // owned
  std::string IOMask;
  std::string Task;
  TAttr* NameAttr = nullptr;
  TResource* FormModify = nullptr;
  TResource* FormCreate = nullptr;
  TResource* FormSelect = nullptr;
  TResource* FormList = nullptr;
  std::int32_t CreatedObjects = 0;  // counted by the data engine
  // Marked by the closed-period lock: the type is an event class, and the IDA of its event date.
  bool LockEventClass = false;
  std::int32_t LockEventAttr = 0;
  std::string GUID;
  TAttr* PrimaryAttr = nullptr;
  std::vector<std::int32_t> IDVIndex;  // IDV -> IDA (index 0 unused)
  TTypeCache Cached;

  std::int32_t PlaceID() const override { return IDT; }
  void DeclarationChanged() override;
  void Assign(const TDeclEntity& source) override;

  // Kind and identity tests.
  bool isAtom() const { return Kind == tkAtomic || Kind == tkEnumeration || Kind == tkUnbounded; }
  bool isStruct() const { return Kind == tkStructure || Kind == tkClass; }
  bool IsClass() const { return Kind == tkClass; }
  bool IsUnbounded() const { return Kind == tkUnbounded; }
  bool IsSuperclass() const { return IDT == 30; }
  bool IsClassRoot() const;
  bool IsStandardClass() const;
  bool IsStandard() const { return IDT < 32; }
  bool IsUserEntity() const { return IDT > 31; }
  bool IsUserClass() const { return IsClass() && IDT > 31; }
  bool IsStandardAttrID(std::int32_t ida) const { return ida < (IsUserClass() ? 5 : 4); }
  // 0 centuries .. 6 seconds; a type of no time discrete raises.
  std::uint8_t TimeDiscreteUnit() const;

  // Inheritance.
  bool ISA(const TType* other) const;
  static bool IsRelated(const TType* a, const TType* b);
  static TType* MoreDerivedType(TType* a, TType* b);
  bool ISAAny(const TTypeList* list, bool defaultValue) const;
  TType* CommonAncestor(const TType* other) const;
  bool HasDirectAncestor(const TType* type) const;
  bool NextChildType(TType*& type) const;
  // The direct children, collected first, so that a walk may change slots while it goes.
  std::vector<TType*> ChildTypes() const;
  // Adds the type and all its descendants to the list, each once.
  void CollectFamily(std::vector<TType*>& out) const;
  std::int32_t PriorAncestor() const;

  // Attributes.
  bool HasIDA(std::int32_t ida) const { return Attrs->HasIDA(ida); }
  std::int32_t AttrCount() const { return Attrs->Count(); }
  TAttr* AttrByIDAOrNil(std::int32_t ida) const { return Attrs->AttrByIDAOrNil(ida); }
  TAttr* TypeAttr() const;
  TAttr* DeletedAttr() const;
  TAttr* SelfAttr() const;
  TAttr* SuperObjectAttr() const;
  // The object hierarchy of the type, made by its internal relation: the parent reference (the
  // relation's own end) and the list of children used to step down (its other end). Nil when the
  // type has no internal relation or its other end is unknown.
  TAttr* HierarchyParentAttr() const {
    TAttr* parent = Cached.InternalRelationAttr;
    return parent && parent->Cached.OppositeAttr ? parent : nullptr;
  }
  TAttr* HierarchyStepDownAttr() const {
    TAttr* parent = HierarchyParentAttr();
    return parent ? parent->Cached.OppositeAttr : nullptr;
  }
  // Attributes in IDA order; holes and deleted attributes skipped, inherited slots returned.
  bool NextAttr(TAttr*& attr) const;
  TAttr* AttrByName(std::string_view name, const TAttr* except = nullptr) const;
  TAttr* AttrByGUID(std::string_view guid) const;
  TAttr* NameAttribute() const;
  std::int32_t IDAByIDV(std::int32_t idv) const;
  bool IsAttrNameFree(std::string_view name, const TAttr* except) const;
  std::string MakeUniqueAttrName(std::string_view name, const TAttr* except) const;
  bool HasIDAInSubtree(std::int32_t ida) const;
  bool HasSocketInSubtree(std::int32_t ida, std::int32_t ids) const;
  void RebuildIDVIndex();

  // Slot resolution along the ancestors.
  std::int32_t SourceHint(std::int32_t ida) const;
  bool NextAncestorWithAttr(TType*& ancestor, std::int32_t ida) const;
  std::int32_t CountAncestorsWithAttr(std::int32_t ida) const;
  bool InheritsAttrFrom(std::int32_t ida, std::int32_t idt) const;
  bool AncestorLacksAttr(std::int32_t idt, std::int32_t ida) const;
  TType* TopAncestorWithAttr(std::int32_t ida) const;
  bool NextAncestorWithSocket(TType*& ancestor, std::int32_t ida, std::int32_t ids) const;
  std::int32_t CountAncestorsWithSocket(std::int32_t ida, std::int32_t ids) const;
  // The type that really holds socket IDS of attribute IDA; nil for a hole.
  const TType* DefiningType(std::int32_t ida, std::int32_t ids) const;

  // Resources (forms).
  std::int32_t ResourceCount() const { return Resources->Count(); }
  bool HasIDF(std::int32_t idf) const { return Resources->HasIDF(idf); }
  // Resources in IDF order; holes and deleted resources skipped, inherited slots returned.
  bool NextResource(TResource*& resource) const;
  // The direct ancestor (list order) that provides an inherited or redefined slot IDF: it has
  // the slot and no hole there. Nil for a base or hole slot and when none provides it.
  TType* ResourceSource(std::int32_t idf) const;
  // The number of direct ancestors that provide slot IDF; 0 for a base or hole slot.
  std::int32_t CountResourceSources(std::int32_t idf) const;
  // ResourceSource followed upward while it gives a type; the type itself when none.
  TType* TopResourceSource(std::int32_t idf) const;

  // Socket ends. Kind is a TSocketKind; kinds above 4 raise "AKind".
  TAttr* ResolveGetAttr(std::uint8_t kind, TType* linkedType, TType*& holder, std::int32_t ida,
                        const TAttr* socketAttr) const;
  TAttr* ResolveSetAttr(std::uint8_t kind, TType* linkedType, TType*& holder, std::int32_t ida,
                        const TAttr* socketAttr) const;

  void SetName(std::string_view name) { Name = name; }
  void SetGUID(std::string_view guid) { GUID = guid; }
  // Takes the cell over, frees the old one.
  void SetIcon(PCell cell);
};

TSocket* SocketOf(const TAttr* attr, std::int32_t ids);

}  // namespace kr
