// The declaration: the in-memory object model of one data base, and its entity registry.
//
// Entities are addressed by place (a type by IDT, an attribute by IDT and IDA, a socket by IDT,
// IDA and IDS) and by UID, a number unique inside the declaration and kept in the registry
// (`TDeclList`, item N is the entity whose UID is N). Place numbers are never reused inside a
// class tree: deleting marks an entity deleted or turns its slot into a hole.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/containers/obj_list.h"
#include "foundation/jobs/sys_log.h"
#include "platform/sync.h"

namespace kr {

class TDeclaration;
class TType;
class TAttr;
class TSocket;
class TDeclRoles;
struct TSystemClasses;

// UID and CID of a destroyed entity; IDS of a destroyed socket.
inline constexpr std::int32_t DestroyedEntityMark = 88888888;
inline constexpr std::int32_t DestroyedSocketIDS = 888888;
// The largest UID a registry accepts. UIDs come from stored records; the bound keeps a damaged
// number from growing the registry without limit.
inline constexpr std::int32_t MaxDeclUID = 0x00FFFFFF;

// The metadata lock: one process-wide re-entrant critical section, held by alterations and by
// the background save of the declaration.
plat::TCriticalSection& MetadataLock();
// The module's log channel, "omDeclaration".
const TSysLog& DeclarationLog();

class TDeclEntity : public TObject {
 public:
  TDeclEntity() = default;
  TDeclEntity(const TDeclEntity&) = delete;
  TDeclEntity& operator=(const TDeclEntity&) = delete;
  // Clears the entity's registry slot when it still points here, then stamps the UID and CID of
  // a destroyed entity.
  ~TDeclEntity() override;

  bool Deleted = false;
  std::int32_t UID = 0;
  std::int32_t CID = 0;
  bool Hidden = false;
  TDeclaration* Declaration = nullptr;

  // Sets Declaration and calls DeclarationChanged.
  void SetDeclaration(TDeclaration* declaration);

  virtual void DeclarationChanged() {}
  // Copies Declaration, Deleted, UID, CID and Hidden; descendants add their own fields.
  virtual void Assign(const TDeclEntity& source);
  virtual bool SameState(const TDeclEntity& other) const;
  // The place number (IDT, IDA, IDS, IDF); 0 in the base.
  virtual std::int32_t PlaceID() const { return 0; }

  // The place number of any entity, 0 for nil.
  static std::int32_t GetID(const TDeclEntity* entity) { return entity ? entity->PlaceID() : 0; }
};

// The base of the slot maps: the owning declaration (not owned).
class TCustomMap : public TObject {
 public:
  TDeclaration* Declaration = nullptr;
};

// Sets the map's declaration; nothing for a nil map.
inline void SetMapDeclaration(TCustomMap* map, TDeclaration* declaration) {
  if (map) map->Declaration = declaration;
}

// The ordered, non-owning list of type references (ancestor and value-type lists), 1-based.
class TTypeList : public TObject {
 public:
  TIndexList Items;

  int Add(TType* type);
  // Appends only when absent; non-zero when the type was present or was added (0 for nil).
  int AddUnique(TType* type);
  int Add(TType* type, bool unique) { return unique ? AddUnique(type) : Add(type); }
  // AddUnique of every item of other; nil adds nothing.
  void AddList(const TTypeList* other);
  // Appends the type with that IDT; nil for IDT 0.
  int AddByIDT(TDeclaration& declaration, std::int32_t idt);
  void Assign(const TTypeList& other);
  void Clear() { Items.Clear(); }
  void Delete(int position) { Items.Delete(position); }
  void RemoveList(const TTypeList* other);
  int Count() const { return Items.GetCount(); }
  TType* TypeAt(int position) const { return static_cast<TType*>(Items.GetItem(position)); }
  bool Contains(const TType* type) const { return IndexOf(type) != 0; }
  int IndexOf(const TType* type) const { return Items.IndexOf(type); }
  bool SameSet(const TTypeList& other) const;
  bool Disjoint(const TTypeList& other) const;
};

// Item 1, nil for an empty or nil list.
TType* FirstType(const TTypeList* list);
// Each item as "%d=%s  " (IDT, name) joined; "[nil]" for a nil list.
std::string TypeListText(const TTypeList* list);

// The entity registry: item N is the entity whose UID is N; does not own its items.
//
// Numbers run from 1 to GetCount, the highest number made valid so far (EnsureIndex); asking
// outside that range raises the list index error. The memory follows the number of entities
// held, not the highest number: numbers up to a bound proportional to the entities held stand
// in a dense array (UIDs are given out in sequence, so nearly all do), the rest in a hash map.
// A damaged record whose one entity is numbered near MaxDeclUID thus costs one map entry, not
// an array of that length.
class TDeclList : public TObject {
 public:
  std::int32_t LastUID = 0;
  std::int32_t NextUID();

  int GetCount() const { return FCount; }
  // The item; nil for an empty slot.
  void* GetItem(int index) const {
    if (index < 1 || index > FCount) IndexError(index);
    const auto at = static_cast<std::size_t>(index - 1);
    return at < FDense.size() ? FDense[at] : SparseItem(index);
  }
  void SetItem(int index, void* item);
  // Index 0 raises "некорректный индекс (NO_INDEX)"; an index past the count raises the count
  // to it (new slots nil). Returns true.
  bool EnsureIndex(int index);

  // The items that are not nil.
  int HeldCount() const { return FHeld; }
  // The slots memory is taken for (dense array capacity, map entries and buckets): what the
  // registry costs, whatever the highest number.
  std::size_t SlotCapacity() const { return FDense.capacity() + FSparse.size() + FSparse.bucket_count(); }

  // The item as a type; nil for 0 or an empty slot; another class raises "другой тип сущности".
  TType* TypeAt(std::int32_t uid) const;
  // The item of any index list as an attribute (nil for an empty slot).
  static TAttr* AttrListItem(const TIndexList& list, int index);

 private:
  // The dense array may reach max(DenseMinimum, 2 * items held).
  static constexpr int DenseMinimum = 1024;

  [[noreturn]] static void IndexError(int index);
  void* SparseItem(int index) const;
  // Lengthens the dense array to cover the index and moves the map items it now covers.
  void GrowDense(int index);

  std::vector<void*> FDense;                        // numbers 1..FDense.size()
  std::unordered_map<std::int32_t, void*> FSparse;  // numbers past the dense array, never nil
  int FCount = 0;
  int FHeld = 0;
};

class TTypes : public TObject {
 public:
  explicit TTypes(TDeclaration* declaration);
  ~TTypes() override;

  TIndexList Items{omObject};  // owns its TType items, 1-based by IDT
  TDeclaration* Declaration;

  // Appends, gives the type its IDT and registers it; returns the IDT.
  std::int32_t Add(std::unique_ptr<TType> type);
  TType* TypeByIDT(std::int32_t idt) const;
  std::int32_t Count() const { return Items.GetCount(); }
  bool HasIDT(std::int32_t idt) const { return idt >= 1 && idt <= Count(); }
  TType* TypeByName(std::string_view name) const;
  TType* TypeByGUID(std::string_view guid) const;
  bool IsTypeNameFree(std::string_view name, const TType* except) const;
  std::string MakeUniqueTypeName(std::string_view name, const TType* except) const;
  bool IsAByIDT(std::int32_t idt1, std::int32_t idt2) const;

  // The standard types in their fixed slots.
  TType* StandardType(std::int32_t idt) const { return TypeByIDT(idt); }
  TType* RootType() const { return TypeByIDT(1); }
  TType* AtomicType() const { return TypeByIDT(2); }
  TType* EnumType() const { return TypeByIDT(3); }
  TType* LogicType() const { return TypeByIDT(4); }
  TType* SymbolType() const { return TypeByIDT(5); }
  TType* OperationType() const { return TypeByIDT(6); }
  TType* WeekDayType() const { return TypeByIDT(7); }
  TType* MonthOfYearType() const { return TypeByIDT(8); }
  TType* UnboundedType() const { return TypeByIDT(9); }
  TType* StringType() const { return TypeByIDT(10); }
  TType* DateType() const { return TypeByIDT(11); }
  TType* TimeType() const { return TypeByIDT(12); }
  TType* EventType() const { return TypeByIDT(13); }
  TType* NumericType() const { return TypeByIDT(14); }
  TType* NumberType() const { return TypeByIDT(15); }
  TType* ModelEntityType() const { return TypeByIDT(16); }
  TType* DataTypeType() const { return TypeByIDT(17); }
  TType* AttributeType() const { return TypeByIDT(18); }
  TType* ConnectorType() const { return TypeByIDT(19); }
  TType* EventDiscreteType() const { return TypeByIDT(20); }
  TType* CenturiesType() const { return TypeByIDT(21); }
  TType* YearsType() const { return TypeByIDT(22); }
  TType* MonthsType() const { return TypeByIDT(23); }
  TType* DaysType() const { return TypeByIDT(24); }
  TType* HoursType() const { return TypeByIDT(25); }
  TType* MinutesType() const { return TypeByIDT(26); }
  TType* SecondsType() const { return TypeByIDT(27); }
  TType* StructureType() const { return TypeByIDT(28); }
  // Nil when the declaration predates the class types (fewer slots).
  TType* ClassRootType() const { return Count() >= 29 ? TypeByIDT(29) : nullptr; }
  TType* SuperclassType() const { return Count() >= 30 ? TypeByIDT(30) : nullptr; }
  TType* StandardClassType() const { return Count() >= 31 ? TypeByIDT(31) : nullptr; }
};

class TDeclaration : public TObject {
 public:
  TDeclaration();
  ~TDeclaration() override;
  TDeclaration(const TDeclaration&) = delete;
  TDeclaration& operator=(const TDeclaration&) = delete;

  std::unique_ptr<TTypes> Types;
  std::string Version;
  bool CacheValid = false;
  std::unique_ptr<TDeclList> Entities;
  std::string GUID;
  PCell FacadeData = nullptr;  // owned
  std::int32_t StructureVersion = 0;
  std::int32_t AlterationCount = 0;
  std::string AlterationDate;
  bool SpecialGUID = false;
  PCell ExtraData = nullptr;  // owned cell tree; an empty tree when the file has none
  std::unique_ptr<TDeclRoles> Roles;
  bool OldEmbedding = false;
  TType* ExternalDataType = nullptr;  // cached by the constructor's sweep; nil when absent
  // The system classes and attributes (standard_types.h), cached by the constructor's sweep; nil
  // before the first sweep.
  std::shared_ptr<const TSystemClasses> SystemClasses;
  // Set once the closed-period lock has marked the event classes of this declaration.
  bool LockPrepared = false;

  TType* TypeByIDT(std::int32_t idt) const { return Types->TypeByIDT(idt); }
  TType* TypeByIDTOrNil(std::int32_t idt) const { return idt == 0 ? nullptr : TypeByIDT(idt); }
  TDeclEntity* EntityByUID(std::int32_t uid) const;
  // Iterators over the types in IDT order, skipping deleted ones; start with nil / 0.
  bool NextType(TType*& type) const;
  bool NextTypeID(std::int32_t& idt, bool skipDeleted) const;
  // The first non-deleted type with that GUID text, else the first non-deleted role with it.
  TDeclEntity* EntityByGUID(std::string_view guid) const;
  bool IsNewEmbedding() const { return !OldEmbedding; }

  // Gives the entity its UID (the one passed, or a new one when it has none), checks the
  // registry slot and stores the entity there. Nil does nothing.
  void RegisterEntity(TDeclEntity* entity, std::int32_t uid);
  // Used when a stored declaration is loaded; a UID outside 1..MaxDeclUID raises
  // "неверный UID сущности".
  void SetEntityAt(std::int32_t uid, TDeclEntity* entity);
  // A number outside 0..MaxDeclUID raises "неверный UID сущности".
  void SetLastUID(std::int32_t n);

  std::int32_t MaxUID() const;
  std::int32_t MaxCID() const;
  std::int32_t FindCID(std::int32_t n, bool& found) const;
  void CountClassesAndAttrs(std::int32_t& typeCount, std::int32_t& attrCount) const;

  void SetVersion(std::string_view version) { Version = version; }
  // Take the cell (tree) over and free the old one.
  void SetFacadeData(PCell cell);
  void SetExtraData(PCell tree);

  // A number that moves whenever the declaration changes: the metadata constructor moves it when
  // an alteration begins and whenever it signals a change. Stamps come from one process-wide
  // counter, so a declaration made in place of another never repeats the stamp of the old one.
  // Readers that cache what they derive from the declaration compare it; it is never stored.
  std::uint32_t ChangeStamp() const { return FChangeStamp.load(std::memory_order_acquire); }
  void TouchChangeStamp();

 private:
  std::atomic<std::uint32_t> FChangeStamp;
};

// Small helpers used across the metadata.
std::int32_t EntityUIDOf(const TDeclEntity* entity);
std::string TypeNameOf(const TType* type);
std::string ClassNameOf(const TObject* object);
TType* TypeOrSelf(TType* type, std::int32_t idt);
inline TType* OverrideType(TType* type, TType* override_) { return override_ ? override_ : type; }
// Trims the name (empty gives `fallback`), then tries name, name + " 1", name + " 2", ...
// until `isFree` accepts one.
std::string MakeUniqueName(std::string_view name, std::string_view fallback,
                           const std::function<bool(const std::string&)>& isFree);

}  // namespace kr
