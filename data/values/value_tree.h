// The value tree: how object data looks to the rest of the program. A TStructVal is the value of
// one object (or of an object nested in another) bound to its address and to a point on the
// object's HDS tree (storage/service/data_object_base.h); every attribute read, write and flag
// access goes through the attribute's storage strategy (storage_strategies.h). Values read out
// are TCustomVal instances owned by the caller.
//
// Object value tree (one object in its HDS tree; stored by the object service, read back
// exactly):
//   root node      the object node; the tree header is the 32-byte object header (bytes 0-3 the
//                  IDO, 4-7 the IDT given at creation, 28 deleted, 30 in the trash)
//   child n        the node of attribute IDA, n = StoreIndex: the IDA when the declaration's
//                  direct-IDA switch is on, else the attribute's storage position when not 0,
//                  else the IDA
//   attribute node by the attribute's value physics:
//     single atom or reference   data node: the atom's raw bytes; state 1 value, 2 empty
//     nested structure           container of the nested object's attribute nodes, laid out by
//                                these rules; absent or state 2: no nested object
//     array                      container; child i is element i, laid out by these rules
//     inner list                 the inner list layout of the list values
//     outer list                 data node: the list id (4 bytes) state 1; state 2 without id
//     changed in the session     state 3: 4 bytes, the handle of the session's modifier
//   attribute 1 (TYPE) holds the object's IDT as a number atom; attribute 2 (DELETED) a logic
//   atom. Flag bits 3 (hidden) and 4 (recalculation) are kept per attribute and element.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_type.h"
#include "storage/service/data_object_base.h"

namespace kr {

class TValRef;
class TCustomVal;
class TStructVal;
class TListVal;

// The module's log channel, "ValueEngine".
const TSysLog& ValueEngineLog();

// What the value tree asks of the calling thread's session of data. The session installs it
// when it becomes current (SetValueSession); without one the tree works without a declaration,
// user or context.
class TValueSession {
 public:
  virtual ~TValueSession();
  // The declaration the session works with; nil when none.
  virtual TDeclaration* Declaration() = 0;
  // The current user object (0 when no user is logged in).
  virtual TObjId CurrentUserObject() = 0;
  // The point on the value of the session modifier that the handle names, for stepping into a
  // nested object that the session changed; a modifier that holds no single value raises
  // "Алгоритмическая ошибка ... not (Modifier is TSingleModifier)".
  virtual std::unique_ptr<THDSPoint> ModifierValuePoint(std::uint32_t handle);
  // A deep copy of the value registered for the context attribute's key in the session's context
  // stack (the most recent entry first); nil when none is registered.
  virtual std::unique_ptr<TCustomVal> ContextValue(const TAttr& attr);
  // Runs the attribute's computing functional for the object and element: the context entries
  // of its constant sockets pushed, the evaluation depth entered, the functional executed on a
  // recalculation point into a modifier, everything undone also on an error. Answers a copy of
  // the modifier's value. Base: raises "Вычисление атрибута %s недоступно: нет сессии данных".
  virtual std::unique_ptr<TCustomVal> ComputeValue(TStructVal& object, TAttr& attr,
                                                   std::uint32_t element);
  // The session values that key the computed-value cache beside the user (version stamps of
  // the session); zeros in the base.
  virtual void CacheStamps(std::uint32_t (&stamps)[3]);
};

// Installs the calling thread's session (not owned; nil: none) and answers the previous one.
TValueSession* SetValueSession(TValueSession* session);
TValueSession* CurrentValueSession();

// --- Values -------------------------------------------------------------------------------------

class TCustomVal : public TObject {
 public:
  KR_ROOT_CLASS(TCustomVal)

  TCustomVal() = default;
  ~TCustomVal() override;
  TCustomVal(const TCustomVal&) = delete;
  TCustomVal& operator=(const TCustomVal&) = delete;

  // With take the value keeps the point and the variable becomes nil; otherwise it keeps a
  // clone when it keeps one at all.
  virtual void DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) = 0;
  // Writes the value into the point's node.
  virtual void DoSaveToPoint(THDSPoint& point) = 0;
  virtual void DoGetText(std::string& text);
  virtual void DoGetSortText(std::string& text);
  virtual void DoClear() {}
  virtual bool IsUnset() { return false; }
  // Raises "нет реализации".
  virtual void DoSetText(std::string_view text);
  virtual void Assign(TCustomVal& source, bool deep);
  virtual void CopyAttributes(const TCustomVal& source);
  virtual bool DoIsEmpty() { return false; }
  virtual void DeleteAll() {}
  virtual void ResetCache() {}

  // Nil-safe operations.
  // A new instance of the same class assigned from the value; nil for nil.
  static std::unique_ptr<TCustomVal> Copy(TCustomVal* value, bool deep);
  static std::string GetText(TCustomVal* value);
  static std::string GetSortText(TCustomVal* value);
  static void SetText(TCustomVal* value, std::string_view text);
  static void Clear(TCustomVal* value);
  // IsUnset; true for nil.
  static bool IsEmpty(TCustomVal* value);
  static void SaveToPoint(TCustomVal* value, THDSPoint& point);
  static void LoadFromPoint(TCustomVal* value, std::unique_ptr<THDSPoint> point, bool take);
  static std::unique_ptr<TValRef> MakeRef(TCustomVal* value, bool owned);
  // "[nil]"; short: the text; else class/type/method/complex/"val ... " and the text.
  static std::string DebugText(TCustomVal* value, bool shortForm);

  TType* Type = nullptr;
  TValMethod ValMethod = vmInside;
  TValComplex Complex = vcSimple;
};

// A copy that must be a single value (atom or structure); nil for nil.
class TSingleVal;
std::unique_ptr<TSingleVal> CopySingleVal(TCustomVal* value, bool deep);

class TUnitaryVal : public TCustomVal {
 public:
  KR_CLASS(TUnitaryVal, TCustomVal)
};

class TSingleVal : public TUnitaryVal {
 public:
  KR_CLASS(TSingleVal, TUnitaryVal)
};

class TAtomVal : public TSingleVal {
 public:
  KR_CLASS(TAtomVal, TSingleVal)

  TAtomVal() = default;
  // Without take the atom is copied.
  static std::unique_ptr<TAtomVal> CreateAtom(const TAtomValue* atom, TType* type);
  static std::unique_ptr<TAtomVal> CreateAtom(std::unique_ptr<TAtomValue> atom, TType* type);

  void DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  // DoLoadFromPoint from the point's child (a, b; 0 for no step), read in place.
  void LoadFromChild(THDSPoint& point, std::uint32_t a, std::uint32_t b);
  void DoSaveToPoint(THDSPoint& point) override;
  void DoGetText(std::string& text) override;
  void DoGetSortText(std::string& text) override;
  void DoClear() override;
  bool IsUnset() override { return Atom && Atom->IsUnset(); }
  void DoSetText(std::string_view text) override;
  void Assign(TCustomVal& source, bool deep) override;
  bool DoIsEmpty() override { return TAtomValue::IsEmptyOrDefault(Atom.get()); }
  void DeleteAll() override { DoClear(); }

  TAtomValue* GetAtom() const { return Atom.get(); }
  void SetAtom(std::unique_ptr<TAtomValue> atom) { Atom = std::move(atom); }
  std::unique_ptr<TAtomValue> ExtractAtom() { return std::move(Atom); }
  // 0 less, 1 equal, 2 greater.
  static std::uint8_t Compare(const TAtomVal* a, const TAtomVal* b);
  static bool CompareOp(const TAtomVal* a, std::uint8_t op, const TAtomVal* b);
  static bool IsEqualTo(const TAtomVal* a, const TAtomVal* b) { return CompareOp(a, 8, b); }
  // True for nil or an unset atom.
  static bool IsEmptyAtom(const TAtomVal* value);

  std::unique_ptr<TAtomValue> Atom;
};

// The atom of an atom-kind value; nil for nil and for other values.
TAtomValue* AtomOf(TCustomVal* value);
// Typed readers (a default for nil) and writers; the atom must be of the named kind.
long double ValToFloat(TCustomVal* value);
void SetValFloat(TCustomVal* value, long double x);
std::string ValToStr(TCustomVal* value);
void SetValStr(TCustomVal* value, std::string_view text);
bool ValToBool(TCustomVal* value);
void SetValBool(TCustomVal* value, bool flag);
std::int32_t ValToDayNum(TCustomVal* value);
void SetValDayNum(TCustomVal* value, std::int32_t day);
std::int32_t ValToTimeNum(TCustomVal* value);
void SetValTimeNum(TCustomVal* value, std::int32_t time);
std::int64_t ValToEventNum(TCustomVal* value);
void SetValEventNum(TCustomVal* value, std::int64_t event);
std::uint8_t ValToOperation(TCustomVal* value);
bool RefValToBool(const TValRef* ref);
long double RefValToFloat(const TValRef* ref);
// Rounds an atom value to the attribute's precision (the atom's exactness rule).
void ApplyAtomPrecision(TCustomVal* value, std::int16_t n);

class TStructVal;

// An array attribute: a point on the array node, child i is element i.
class TArrayVal : public TCustomVal {
 public:
  KR_CLASS(TArrayVal, TCustomVal)

  TArrayVal();
  ~TArrayVal() override;

  int Count();
  // The value of element i (value factory); nil for an absent nested element.
  std::unique_ptr<TCustomVal> Element(std::uint32_t i);

  void DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  void DoSaveToPoint(THDSPoint& point) override;
  void DoClear() override { Point.reset(); }
  void CopyAttributes(const TCustomVal& source) override;

  std::unique_ptr<THDSPoint> Point;
  std::uint8_t ElementKind = 0;
  TType* KeyType = nullptr;
  std::uint8_t KeyComplex = 0;
  std::uint8_t Unique = 0;
  std::int32_t IDA = 0;
  std::unique_ptr<TAtomDataAddr> Addr;
};

// The value of one object, or of an object nested in another.
class TStructVal : public TSingleVal {
 public:
  KR_CLASS(TStructVal, TSingleVal)

  TStructVal();
  ~TStructVal() override;

  // Takes the point; the type becomes the one the data names when it names one.
  static std::unique_ptr<TStructVal> CreateOnPoint(const TAtomDataAddr* addr, TType* type,
                                                   std::unique_ptr<THDSPoint> point);
  // Over a scratch tree of its own.
  static std::unique_ptr<TStructVal> CreateInMemory(const TAtomDataAddr* addr, TType* type);
  // Opens the object in the current session (HDSPService::CreateOnID), then resolves the type.
  static std::unique_ptr<TStructVal> CreateByID(TObjId id);
  // CreateByID with the address's object id, then FollowAddr.
  static std::unique_ptr<TStructVal> CreateByAddr(const TAtomDataAddr& addr);
  // As CreateByAddr for an atom-kind value holding an object address.
  static std::unique_ptr<TStructVal> CreateByVal(TCustomVal* value);
  // A new object of the type in the session's write state.
  static std::unique_ptr<TStructVal> CreateNew(TType* type, TObjId id);

  // --- attributes (element 0: the attribute node itself) ---
  std::unique_ptr<TCustomVal> ReadAttr(std::int32_t ida, std::uint32_t element = 0);
  void WriteAttr(std::int32_t ida, std::uint32_t element, TCustomVal* value);
  std::uint8_t GetAttrState(std::int32_t ida, std::uint32_t element = 0);
  void SetAttrState(std::int32_t ida, std::uint32_t element, std::uint8_t state);
  bool IsAttrHidden(std::int32_t ida, std::uint32_t element = 0);
  void SetAttrHidden(std::int32_t ida, std::uint32_t element, bool flag);
  bool NeedsRecalc(std::int32_t ida, std::uint32_t element = 0);
  void SetNeedsRecalc(std::int32_t ida, std::uint32_t element, bool flag);
  std::uint32_t GetAttrModifier(std::int32_t ida, std::uint32_t element = 0);
  void SetAttrModifier(std::int32_t ida, std::uint32_t element, std::uint32_t handle);
  bool IsAttrEmpty(std::int32_t ida, std::uint32_t element = 0);
  bool IsDeleted();
  // The attribute of the type; raises "mep_GetIndexes: Индекс не получен" when absent.
  TAttr* FindAttr(std::int32_t ida);
  // The attribute of this type with the same IDA; nil for nil or when absent.
  TAttr* MapAttr(const TAttr* attr);
  bool HasPoint() const { return Point != nullptr; }
  bool HasAddr() const { return Addr->GetCount() > 0; }
  void GetHeader(std::uint8_t (&header)[32]);
  std::uint8_t* GetHeaderPtr();
  std::string GetCaptionText();
  // The type has an object hierarchy (TType::HierarchyParentAttr); the object is its top (no
  // parent); the object has no children to step down to.
  bool IsHierarchical() const;
  bool IsHierarchyTop();
  bool HierarchyListEmpty();

  // --- type ---
  void UpdateType();
  void ResolveType();

  // --- navigation ---
  void StepInto(std::uint32_t a, std::uint32_t element, bool byPosition);
  void FollowSteps(const TAtomCustomPath& path, std::uint32_t n);
  // Follows all steps but the last; answers the last step's attribute and element (nil, 0 for
  // an empty path).
  void ResolvePath(const TAtomCustomPath& path, TAttr*& attr, std::uint32_t& element);
  std::unique_ptr<TStructVal> ResolvePathCopy(const TAtomCustomPath& path, TAttr*& attr,
                                              std::uint32_t& element);
  std::unique_ptr<TStructVal> StepCopy(std::uint32_t ida, std::uint32_t element);
  void FollowAddr(const TAtomDataAddr& addr);
  void SetAddr(const TAtomDataAddr& addr);
  std::unique_ptr<TStructVal> GetHolder();
  bool HasRefTarget(std::uint32_t a, std::uint32_t element, bool byPosition);
  bool FollowPath(const TAtomDataAddr& addr, std::uint32_t n);
  static bool OpenObjectByAddr(const TAtomDataAddr& addr, std::unique_ptr<TStructVal>& value);
  static bool IsRefAttr(const TAttr* attr);
  static bool IsNestedAttr(const TAttr* attr);

  // --- TCustomVal ---
  void DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) override;
  void DoSaveToPoint(THDSPoint& point) override;
  void DoGetText(std::string& text) override;
  void DoClear() override { Point.reset(); }
  bool DoIsEmpty() override;
  void Assign(TCustomVal& source, bool deep) override;

  // One line per attribute on the "ValueEngine" log (debugging).
  void DumpToLog(const std::string& indent);
  // The dump's lines.
  void DumpLines(const std::string& indent, std::vector<std::string>& lines, int depth = 0);

  std::unique_ptr<THDSPoint> Point;
  std::unique_ptr<TAtomDataAddr> Addr;

 private:
  TDeclaration* Declaration() const;
  void RequirePoint() const;
};

// Owned or borrowed reference to a value.
class TValRef : public TObject {
 public:
  TValRef(TCustomVal* value, bool owns) : Val(value), Owns(owns) {}
  ~TValRef() override;
  TValRef(const TValRef&) = delete;
  TValRef& operator=(const TValRef&) = delete;

  static TCustomVal* GetVal(const TValRef* ref) { return ref ? ref->Val : nullptr; }
  // Frees the old value when owned.
  void SetVal(TCustomVal* value, bool owns);
  void SetOwned(bool owns) { Owns = owns; }
  // Hands the value out and clears the owned flag.
  TCustomVal* ExtractVal();
  // A borrowing reference replaces its value by a copy and becomes owning.
  void MakeOwned();
  // A new borrowing reference to the same value; nil for nil.
  static std::unique_ptr<TValRef> Borrow(const TValRef* ref);
  static std::string DebugText(const TValRef* ref);

  TCustomVal* Val = nullptr;
  bool Owns = false;
};

// --- Empty values and the value factory -----------------------------------------------------------

// An empty value of every attribute shape (physics unpacked by CreateValueForAttr).
std::unique_ptr<TCustomVal> CreateValueForAttr(TType* type, std::uint8_t physics);
std::unique_ptr<TCustomVal> CreateValueForKind(TType* type, std::uint8_t isArray,
                                               std::uint8_t elementKind, std::uint8_t complex,
                                               std::uint8_t method);
// An empty range (complex 1) or an atom of the type's value class made from raw bytes.
std::unique_ptr<TAtomValue> CreateAtomForAttr(TType* type, std::uint8_t complex, const void* data,
                                              std::size_t size);
std::unique_ptr<TAtomVal> CreateAtomValForAttr(TType* type, std::uint8_t complex,
                                               const void* data, std::size_t size);
std::unique_ptr<TAtomVal> WrapAtomVal(TType* type, std::unique_ptr<TAtomValue> atom,
                                      std::uint8_t complex);
std::unique_ptr<TAtomRange> CreateAttrRange(const TAttr& attr);
// The class of the type's values (the class the type names; object address for a class type).
TClass ValueClassOf(const TType* type);

// What the value factory needs of an attribute.
struct TValueShape {
  TType* ValueType = nullptr;
  TValMethod Method = vmInside;
  std::uint8_t Complex = 0;
  std::uint8_t ElementKind = 0;
  TType* KeyType = nullptr;
  std::uint8_t KeyComplex = 0;
  std::uint8_t Unique = 0;
  std::int32_t IDA = 0;
  std::uint32_t Element = 0;
  static TValueShape Of(const TAttr& attr, std::uint32_t element);
};

// A value for a stored node (the point is taken); nil for an absent nested object.
std::unique_ptr<TCustomVal> MakeValueForNode(const TAtomDataAddr* holder,
                                             std::unique_ptr<THDSPoint> point,
                                             const TValueShape& shape);
// MakeValueForNode for the parent's child (a, b; 0 for no step). An atom keeps no point: it is
// read through the parent's, which spares reopening the object; any other value gets a point of
// its own.
std::unique_ptr<TCustomVal> MakeValueForChild(const TAtomDataAddr* holder, THDSPoint& parent,
                                              std::uint32_t a, std::uint32_t b,
                                              const TValueShape& shape);

}  // namespace kr

// The list values belong to this family of values; their cursors are a topic of their own.
#include "data/values/list_values.h"
