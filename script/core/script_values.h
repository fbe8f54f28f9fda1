// The values of the script language: atoms, lists and (in script_units.h) calls, all shared by
// reference counting, the argument map of a call, the type records the parser checks, and the
// exceptions that carry script errors and control flow.
//
// Ownership: a new value has count 1, owned by its maker. Evaluate, Execute, GetItem, GetKey,
// ValueByKey and Clone return a new reference that the caller releases; Current of an iterator
// and GetAtom lend. Add, Insert, TParams::SetParam, TVarValueHolder and EScriptReturn::SetValue
// take over the reference they are given. Parsed trees are shared by every thread that runs them,
// so the counts are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/containers/root_object.h"
#include "storage/base/atom_value_base.h"

namespace kr {

class TAtomFloat;
class TContext;
class TListVal;
class TSharedObj;
class TValueRef;

// Objects that describe themselves in one line (listings and diagnostics).
class TObjectInfo : public TObject {
 public:
  virtual std::string GetInfoText() const { return std::string(); }
  virtual const char* ClassName() const { return "TObjectInfo"; }
};

// The type of a value as the parser checks it: kind bits (1 an atom or another single value,
// 2 a list, 7 any, 0 unchecked) and a class name (empty: any class).
struct TValuePhys {
  std::uint8_t Kind = 0;
  std::string ClassName;
};

void SetPhys(TValuePhys& phys, std::uint8_t kind, std::string_view className);
inline void SetPhysAny(TValuePhys& phys) { SetPhys(phys, 7, ""); }
inline void SetPhysUnchecked(TValuePhys& phys) { SetPhys(phys, 0, ""); }
// Declared kind 0 accepts everything; no common kind bit refuses; two class names must be equal.
bool IsPhysCompatible(const TValuePhys& declared, const TValuePhys& actual);

class TValue : public TObjectInfo {
 public:
  TValue() = default;
  TValue(const TValue&) = delete;
  TValue& operator=(const TValue&) = delete;
  const char* ClassName() const override { return "TValue"; }

  // A new value with count 1.
  virtual TValue* Clone() const = 0;
  // A new reference or nil.
  virtual TValue* Evaluate(TContext* context) = 0;
  // Evaluate for arithmetic, which needs no value made for a number: true with the number when
  // the result is a set number atom (exactly TAtomFloat), else false with the result (a new
  // reference or nil) in value. Base: Evaluate.
  virtual bool EvaluateNumber(TContext* context, long double& number, TValueRef& value);
  virtual void GetPhys(TContext* context, TValuePhys& phys) = 0;
  // A hook no class uses.
  virtual void Notify(void* argument) {}

  static TValue* AddRef(TValue* value);
  // One reference less; the value is freed with its last one. Nil is ignored.
  static void Release(TValue* value);
  static TValue* SafeClone(const TValue* value) { return value ? value->Clone() : nullptr; }
  // Raises "Недопустимо изменение константного значения" for a constant value.
  static void CheckWritable(const TValue* value);

  std::int32_t RefCount() const { return FRefCount.load(std::memory_order_relaxed); }

  // What a value is, known without a cast: the evaluation path asks on every step.
  enum class TKind : std::uint8_t { Other, Atom, List, Call };
  TKind Kind() const { return FKind; }

  // 1-based positions in the text the value was parsed from (first character and the one just
  // after); 0 for values the parser did not make.
  std::int32_t StartPos = 0;
  std::int32_t EndPos = 0;
  bool Constant = false;

 protected:
  explicit TValue(TKind kind) : FKind(kind) {}
  // Gives back to the thread's script budget what the value was charged, when that budget
  // still runs.
  ~TValue() override;

 private:
  friend void ChargeScriptMemory(TValue* value, std::int64_t bytes);
  friend void CreditScriptMemory(TValue* value, std::int64_t bytes);

  std::atomic<std::int32_t> FRefCount{1};
  TKind FKind = TKind::Other;
  // What the value holds charged to a script budget, and that budget's id (script_budget.h).
  std::uint32_t FBudgetBytes = 0;
  std::uint32_t FBudgetId = 0;
};

// Charges bytes that the value holds to the thread's script budget (script_budget.h), when one
// runs; raises its error when that holds more than its limit. The value records the charge
// (kept also when the charge raised) and gives it back when freed.
void ChargeScriptMemory(TValue* value, std::int64_t bytes);
// Gives part of the value's charge back (a list slot deleted).
void CreditScriptMemory(TValue* value, std::int64_t bytes);

// One owned reference to a value: released when the holder goes.
class TValueRef {
 public:
  TValueRef() = default;
  // Takes over the reference given.
  explicit TValueRef(TValue* value) : FValue(value) {}
  TValueRef(TValueRef&& other) noexcept : FValue(std::exchange(other.FValue, nullptr)) {}
  TValueRef& operator=(TValueRef&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.FValue, nullptr));
    return *this;
  }
  TValueRef(const TValueRef&) = delete;
  TValueRef& operator=(const TValueRef&) = delete;
  ~TValueRef() { TValue::Release(FValue); }

  TValue* Get() const { return FValue; }
  TValue* operator->() const { return FValue; }
  explicit operator bool() const { return FValue != nullptr; }
  // Hands the reference to the caller.
  TValue* Detach() { return std::exchange(FValue, nullptr); }
  void Reset(TValue* value = nullptr) { TValue::Release(std::exchange(FValue, value)); }

 private:
  TValue* FValue = nullptr;
};

// --- atoms -----------------------------------------------------------------------------------------

class TValueAtomCustom : public TValue {
 public:
  TValueAtomCustom() : TValue(TKind::Atom) {}
  const char* ClassName() const override { return "TValueAtomCustom"; }
  // The atom, lent; may be nil.
  virtual TAtomValue* GetAtom() const = 0;
  // The atom's debug text with its class name, "OMVal=nil" without an atom.
  std::string GetInfoText() const override;
  TValue* Evaluate(TContext* context) override { return AddRef(this); }
  bool EvaluateNumber(TContext* context, long double& number, TValueRef& value) override;
  // Kind 1 and the atom's class name.
  void GetPhys(TContext* context, TValuePhys& phys) override;
};

// Owns its atom.
class TValueAtom : public TValueAtomCustom {
 public:
  // The atom's data is charged to the thread's script budget.
  explicit TValueAtom(std::unique_ptr<TAtomValue> atom);
  const char* ClassName() const override { return "TValueAtom"; }
  TAtomValue* GetAtom() const override { return FAtom.get(); }
  TValue* Clone() const override;

 private:
  std::unique_ptr<TAtomValue> FAtom;
};

// An atom value made in one piece with its atom (numbers, logic values and strings): the
// results of arithmetic, comparison, logic and joined strings, made on every step of a loop.
template <class TAtom>
class TValueAtomInline : public TValueAtom {
 public:
  TValueAtomInline() : TValueAtom(nullptr) {}
  TAtomValue* GetAtom() const override { return const_cast<TAtom*>(&FInline); }
  TAtom& Atom() { return FInline; }
  TValue* Clone() const override;
  // A number reads its own atom, asking nothing (the arithmetic of loops).
  bool EvaluateNumber(TContext* context, long double& number, TValueRef& value) override {
    if constexpr (std::is_same_v<TAtom, TAtomFloat>) {
      if (FInline.IsUnset()) return TValueAtom::EvaluateNumber(context, number, value);
      number = FInline.GetValue();
      return true;
    } else {
      return TValueAtom::EvaluateNumber(context, number, value);
    }
  }

  // Made and freed on every step of a loop: each thread keeps a few freed blocks for reuse.
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size);

 private:
  TAtom FInline;
};

// A new number, logic and string value.
TValue* NewNumberValue(long double value);
TValue* NewLogicValue(bool value);
TValue* NewStringValue(std::string_view text);
// A new string value that takes the text over (a large result of a function, made once).
TValue* NewStringValueFrom(std::string&& text);

// The atom value itself when the value is one, else nil (no cast).
inline TValueAtomCustom* AsAtomValue(TValue* value) {
  return value && value->Kind() == TValue::TKind::Atom ? static_cast<TValueAtomCustom*>(value)
                                                       : nullptr;
}

// Follows an atom node of object data held through a shared holder: GetAtom is the node's
// current atom. Clone gives a TValueAtom over a copy of it.
class TValueAtomOM : public TValueAtomCustom {
 public:
  // Takes over the holder (over a TAtomVal).
  explicit TValueAtomOM(std::unique_ptr<TSharedObj> holder);
  ~TValueAtomOM() override;
  const char* ClassName() const override { return "TValueAtomOM"; }
  TAtomValue* GetAtom() const override;
  TValue* Clone() const override;

 private:
  std::unique_ptr<TSharedObj> FHolder;
};

// --- lists -----------------------------------------------------------------------------------------

class TValueListIteratorCustom : public TObject {
 public:
  // The current item, lent.
  virtual TValue* Current() = 0;
  // Steps on; false when there is no further item.
  virtual bool Next() = 0;
};

// Lists count from 0.
class TValueListCustom : public TValue {
 public:
  TValueListCustom() : TValue(TKind::List) {}
  const char* ClassName() const override { return "TValueListCustom"; }
  virtual int Count() const = 0;
  virtual TValue* GetItem(int index) = 0;
  virtual TValue* GetKey(int index) { return nullptr; }
  virtual TValue* ValueByKey(TValue* value) { return nullptr; }
  virtual std::unique_ptr<TValueListIteratorCustom> CreateIterator() = 0;
  virtual void Add(TValue* value) = 0;
  virtual void Delete(int index) = 0;
  virtual void Insert(int index, TValue* value) = 0;
  // The items of a list that cannot change (written in a script), to be read in place; nil for
  // any other list.
  virtual const std::vector<TValue*>* FixedItems() const { return nullptr; }

  // "<class: item; item>".
  std::string GetInfoText() const override;
  // The list itself; the items are not evaluated.
  TValue* Evaluate(TContext* context) override { return AddRef(this); }
};

class TValueListSimple : public TValueListCustom {
 public:
  TValueListSimple() = default;
  ~TValueListSimple() override;
  const char* ClassName() const override { return "TValueListSimple"; }

  int Count() const override { return static_cast<int>(FItems.size()); }
  // An index outside the list raises "List index out of bounds (%d)".
  TValue* GetItem(int index) override;
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() override;
  void Add(TValue* value) override;
  void Delete(int index) override;
  void Insert(int index, TValue* value) override;
  // A non-constant list of clones of the items; lists nested deeper than a few thousand levels
  // raise the nesting error instead.
  TValue* Clone() const override;
  // Kind 2 and the items' common class name, "var" when they differ.
  void GetPhys(TContext* context, TValuePhys& phys) override;

  const std::vector<TValue*>& Items() const { return FItems; }
  const std::vector<TValue*>* FixedItems() const override { return Constant ? &FItems : nullptr; }

 private:
  void CheckIndex(int index, int highest) const;
  // The first non-nil item's class name (the atom's class for atoms), "var" when they differ.
  std::string ElementTypeName() const;

  std::vector<TValue*> FItems;
  std::string FTypeName;
  bool FTypeKnown = false;
  // Insert into a list that has never held an item appends, whatever the index.
  bool FHadItem = false;
};

class TValueListIteratorSimple : public TValueListIteratorCustom {
 public:
  explicit TValueListIteratorSimple(const std::vector<TValue*>& items) : FItems(items) {}
  // Raises "Список пуст или достигнут его конец" outside the list.
  TValue* Current() override;
  bool Next() override;

 private:
  const std::vector<TValue*>& FItems;
  int FIndex = -1;
};

// A read-only view of a list of object data held through a shared holder (over a TListVal):
// it follows the stored list. Items and keys come as new TValueAtom values over copies of the
// element's atoms; reading one moves the list's position onto the element. Adding, inserting and
// deleting are refused: stored lists change through the data engine. Clone gives a plain list
// of the element copies.
class TValueListOM : public TValueListCustom {
 public:
  // Takes over the holder. A holder without a list gives an empty view.
  explicit TValueListOM(std::unique_ptr<TSharedObj> holder);
  ~TValueListOM() override;
  const char* ClassName() const override { return "TValueListOM"; }

  int Count() const override;
  // An index outside the list raises "List index out of bounds (%d)".
  TValue* GetItem(int index) override;
  // The same index rule; nil for a list without keys.
  TValue* GetKey(int index) override;
  // The element whose key equals the atom of value (an atom value, else nil); nil when there is
  // none, when the list has no keys or when the atom is not of the key's class.
  TValue* ValueByKey(TValue* value) override;
  std::unique_ptr<TValueListIteratorCustom> CreateIterator() override;
  // Raise "Запрещено добавление в списки OM" (Add, Insert) and "Запрещено удаление из списков
  // OM напрямую" (Delete); value is released.
  void Add(TValue* value) override;
  void Delete(int index) override;
  void Insert(int index, TValue* value) override;
  TValue* Clone() const override;
  // Kind 2 and the class name of the element atoms (empty when the list's type has none).
  void GetPhys(TContext* context, TValuePhys& phys) override;

  // The held list; nil when the holder holds none.
  TListVal* List() const;

 private:
  // Positions the list on element index, which must lie in 0 .. count - 1.
  TListVal& PositionOn(int index) const;

  std::unique_ptr<TSharedObj> FHolder;
  std::string FElementClass;
};

// Walks a view of object data by its own index, positioning the list on each step, so that a
// loop body that reads the same list elsewhere does not disturb the walk. Current is a
// TValueAtom over a copy of the element, made once per position and kept until the next step.
class TValueListIteratorOM : public TValueListIteratorCustom {
 public:
  // The view must outlive the iterator.
  explicit TValueListIteratorOM(TValueListOM& list) : FList(list) {}
  // Raises "Список пуст или достигнут его конец" outside the list.
  TValue* Current() override;
  bool Next() override;

 private:
  TValueListOM& FList;
  int FIndex = -1;
  TValueRef FCurrent;
};

// Two names compared in line: the names of arguments and context items are short, and a call of
// the library's comparison costs more than the comparison.
inline bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A name looked up in contexts with its hash computed once: call sites keep theirs, so a lookup
// through a chain of contexts hashes nothing.
std::size_t HashScriptName(std::string_view text);

struct TNameRef {
  std::string_view Text;
  std::size_t Hash = 0;
};

class TNameKey {
 public:
  TNameKey() = default;
  explicit TNameKey(std::string text) : FText(std::move(text)), FHash(HashScriptName(FText)) {}
  const std::string& Text() const { return FText; }
  TNameRef Ref() const { return {FText, FHash}; }

 private:
  std::string FText;
  std::size_t FHash = 0;
};

// --- arguments -----------------------------------------------------------------------------------

// The arguments of a call by name; every entry owns one reference.
class TParams : public TObjectInfo {
 public:
  TParams() = default;
  TParams(const TParams&) = delete;
  TParams& operator=(const TParams&) = delete;
  const char* ClassName() const override { return "TParams"; }

  // Takes over value, replacing (and releasing) an earlier entry of the name.
  void SetParam(const std::string& name, TValue* value);
  // The stored expression, lent, or nil; nil params give nil.
  static TValue* FindParam(const TParams* params, std::string_view name);
  // The stored expression evaluated in context (a new reference), nil when absent.
  static TValue* EvalParam(const TParams* params, std::string_view name, TContext* context);
  // The same through TValue::EvaluateNumber: false with nil in value when absent.
  static bool EvalParamNumber(const TParams* params, std::string_view name, TContext* context,
                              long double& number, TValueRef& value);
  // The same for readers that only look at the value: an atom or a list written in the call is
  // lent as it stands (evaluating it would only add a reference), anything else is evaluated.
  static class TArgValue ReadParam(const TParams* params, std::string_view name,
                                   TContext* context);
  // Clears, then shares every entry of other.
  void Assign(const TParams& other);
  void Clear();
  int Count() const { return static_cast<int>(FItems.size()); }
  using TEntry = std::pair<std::string, TValueRef>;
  // Sorted by name.
  const std::vector<TEntry>& Items() const { return FItems; }

  // A variable's key ("vars/" + NAME) that the call's function derives from an argument written
  // in the call: made on first use and kept with the arguments (a parsed call's arguments do not
  // change; parsed trees are shared by threads, so it is published atomically). tag tells the
  // deriving functions apart. Nil when the argument is not a written atom.
  template <class Make>
  const TNameKey* DerivedKey(std::uint8_t tag, std::string_view param, Make&& make) const;
  // The site id of the derived key (ScriptSiteOf: what a lookup of the key keeps is known by
  // it); 0 before the key is derived.
  std::uint64_t DerivedSite() const {
    const TDerived* derived = FDerived.load(std::memory_order_acquire);
    return derived ? derived->Site : 0;
  }

  // "NAME:info, NAME:info".
  std::string GetInfoText() const override;

  ~TParams() override;

 private:
  struct TDerived {
    std::uint8_t Tag;
    TNameKey Key;
    std::uint64_t Site;
  };
  void ForgetDerived();
  const TNameKey* PublishDerived(std::uint8_t tag, std::string key) const;

  // A handful of entries: a sorted vector searched in order.
  std::vector<TEntry> FItems;
  mutable std::atomic<TDerived*> FDerived{nullptr};
};

template <class Make>
const TNameKey* TParams::DerivedKey(std::uint8_t tag, std::string_view param, Make&& make) const {
  if (TDerived* derived = FDerived.load(std::memory_order_acquire))
    return derived->Tag == tag ? &derived->Key : nullptr;
  TValue* expression = FindParam(this, param);
  if (!expression || !expression->Constant || expression->Kind() != TValue::TKind::Atom)
    return nullptr;
  return PublishDerived(tag, make(expression));
}

// An argument's value for reading: lent (an atom or a list written in the call) or owned
// (evaluated).
class TArgValue {
 public:
  TArgValue() = default;
  TArgValue(TValue* value, bool owned) : FValue(value), FOwned(owned) {}
  TArgValue(TArgValue&& other) noexcept
      : FValue(std::exchange(other.FValue, nullptr)), FOwned(other.FOwned) {}
  TArgValue& operator=(TArgValue&&) = delete;
  TArgValue(const TArgValue&) = delete;
  ~TArgValue() {
    if (FOwned) TValue::Release(FValue);
  }
  TValue* Get() const { return FValue; }
  explicit operator bool() const { return FValue != nullptr; }

 private:
  TValue* FValue = nullptr;
  bool FOwned = false;
};

inline TValue* TParams::FindParam(const TParams* params, std::string_view name) {
  if (!params) return nullptr;
  for (const TEntry& entry : params->FItems)
    if (SameName(entry.first, name)) return entry.second.Get();
  return nullptr;
}

inline TArgValue TParams::ReadParam(const TParams* params, std::string_view name,
                                    TContext* context) {
  TValue* expression = FindParam(params, name);
  if (!expression) return {};
  // Atoms and lists evaluate to themselves.
  if (expression->Kind() == TValue::TKind::Atom || expression->Kind() == TValue::TKind::List)
    return {expression, false};
  return {expression->Evaluate(context), true};
}

// --- reading values --------------------------------------------------------------------------------

// The number of a value whose atom is exactly a TAtomFloat (not a class derived from it) and set,
// the number arithmetic computes with directly; false for nil and for any other value.
bool ExactNumberOf(TValue* value, long double& number);

// The atom's text; empty for nil. A value that is no atom value raises the invalid cast.
std::string ValueText(TValue* value);
// The number of a TAtomFloat atom; 0 for nil.
long double ValueNum(TValue* value);
// The logic of a TAtomLogic atom; false for nil.
bool ValueBool(TValue* value);
// "<nil>" for nil; else the info text, or the class name when that is empty.
std::string ValueInfoText(const TObjectInfo* value);
// The atom of an atom value, which must be of the class (else the invalid cast); nil for nil.
TAtomValue* ValueAtomOf(TValue* value, const TClassInfo* atomClass);

// A number rounded to the nearest integer, halves to even; outside the 32-bit range raises
// "Число вне диапазона целых: <value>".
std::int32_t RoundToInt32(long double value);

// --- exceptions ------------------------------------------------------------------------------------

// An error the script sees: its message and the position of the call that failed (0 until the
// error is placed at a call).
class EScript : public Exception {
 public:
  explicit EScript(std::string message, std::int32_t position = 0)
      : Exception(std::move(message)), Position(position) {}
  ~EScript() override;
  std::int32_t Position = 0;
};

[[noreturn]] void RaiseScriptError(std::string_view message);
[[noreturn]] void RaiseScriptErrorAt(std::string_view message, std::int32_t position);

// Control flow: not errors, passed through every call unchanged.
class EScriptHidden : public Exception {
 public:
  using Exception::Exception;
  ~EScriptHidden() override;
};

// Runs a step of a script function: control flow and script errors pass unchanged, any other
// error of the run-time layer reaches the script as an EScript with its own text.
template <class TStep>
auto PassErrorTexts(TStep&& step) -> decltype(step()) {
  try {
    return step();
  } catch (EScriptHidden&) {
    throw;
  } catch (EScript&) {
    throw;
  } catch (const Exception& e) {
    throw EScript(e.Message);
  }
}

class EScriptReturn : public EScriptHidden {
 public:
  // Takes over value.
  explicit EScriptReturn(TValue* value = nullptr) : EScriptHidden("return"), FValue(value) {}
  EScriptReturn(const EScriptReturn& other)
      : EScriptHidden(other), FValue(TValue::AddRef(other.FValue.Get())) {}
  ~EScriptReturn() override;
  // Releases the carried value and takes over value.
  void SetValue(TValue* value) { FValue.Reset(value); }
  TValue* Value() const { return FValue.Get(); }
  // Hands the carried reference to the caller.
  TValue* TakeValue() { return FValue.Detach(); }

 private:
  TValueRef FValue;
};

class EScriptContinue : public EScriptHidden {
 public:
  EScriptContinue() : EScriptHidden("continue") {}
  ~EScriptContinue() override;
};

class EScriptBreak : public EScriptHidden {
 public:
  EScriptBreak() : EScriptHidden("break") {}
  ~EScriptBreak() override;
};

}  // namespace kr
