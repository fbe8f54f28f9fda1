// Attribute storage strategies: how the value of an attribute is kept. The store kind byte of
// the attribute selects one of five shared strategies (kind k is item k + 1 of the list made at
// start-up): 0 the node of the object's tree, 1 computed on read by the attribute's computing
// functional with a per-object cache, 2 the session's current user object, 3 the current user's
// variables object, 4 a value of the session's evaluation context. TStructVal routes every read,
// write and flag access of an attribute through its strategy.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "data/values/value_tree.h"
#include "platform/sync.h"

namespace kr {

class TModifier;
class TSingleModifier;
class TListModifier;

// The module's log channel, "omStoreFunctional".
const TSysLog& StoreFunctionalLog();

class TStoreFunctional : public TObject {
 public:
  ~TStoreFunctional() override;

  virtual std::uint8_t GetState(TStructVal& value, std::int32_t ida, std::uint32_t element) = 0;
  virtual bool GetSpareFlag(TStructVal& value, std::int32_t ida, std::uint32_t element) = 0;
  virtual bool IsHidden(TStructVal& value, std::int32_t ida, std::uint32_t element) = 0;
  virtual void SetState(TStructVal& value, std::int32_t ida, std::uint8_t state, std::uint32_t element) = 0;
  virtual void SetSpareFlag(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) = 0;
  virtual void SetHidden(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) = 0;
  virtual bool NeedsRecalc(TStructVal& value, std::int32_t ida, std::uint32_t element) = 0;
  virtual void SetNeedsRecalc(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) = 0;
  // A new value (the caller's) or nil.
  virtual std::unique_ptr<TCustomVal> ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t element) = 0;
  virtual void WriteValue(TStructVal& value, std::int32_t ida, TCustomVal* newValue, std::uint32_t element) = 0;
  // The modifier reference is the handle of the session's modifier.
  virtual void SetModifier(TStructVal& value, std::int32_t ida, std::uint32_t handle, std::uint32_t element) = 0;
  virtual std::uint32_t GetModifier(TStructVal& value, std::int32_t ida, std::uint32_t element) = 0;
  virtual bool IsComputed() { return false; }
  virtual bool IsStored() { return true; }
};

// Store kind 0: the attribute node (StoreIndex, element) of the object's tree.
class TStoreStd : public TStoreFunctional {
 public:
  std::uint8_t GetState(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
  bool GetSpareFlag(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
  bool IsHidden(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
  void SetState(TStructVal& value, std::int32_t ida, std::uint8_t state, std::uint32_t element) override;
  void SetSpareFlag(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) override;
  void SetHidden(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) override;
  bool NeedsRecalc(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
  void SetNeedsRecalc(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) override;
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
  // Atom: its bytes, state 1 (state 2 without bytes); outer list: its IDL (state 2 without);
  // nil: state 2; object: its node copied in; inner list: its node copied in; anything else
  // raises "TStructVal.WriteValue ... частично не реализована / Val ..." with the class name.
  void WriteValue(TStructVal& value, std::int32_t ida, TCustomVal* newValue, std::uint32_t element) override;
  void SetModifier(TStructVal& value, std::int32_t ida, std::uint32_t handle, std::uint32_t element) override;
  std::uint32_t GetModifier(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
};

// The base of the strategies whose values are never stored: flags read false, every writer
// raises "Алгоритмическая ошибка ... недопустимый вызов".
class TStoreNotStored : public TStoreFunctional {
 public:
  bool GetSpareFlag(TStructVal&, std::int32_t, std::uint32_t) override { return false; }
  bool IsHidden(TStructVal&, std::int32_t, std::uint32_t) override { return false; }
  bool NeedsRecalc(TStructVal&, std::int32_t, std::uint32_t) override { return false; }
  void SetState(TStructVal& value, std::int32_t ida, std::uint8_t state, std::uint32_t element) override;
  void SetSpareFlag(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) override;
  void SetHidden(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) override;
  void SetNeedsRecalc(TStructVal& value, std::int32_t ida, bool flag, std::uint32_t element) override;
  void WriteValue(TStructVal& value, std::int32_t ida, TCustomVal* newValue, std::uint32_t element) override;
  void SetModifier(TStructVal& value, std::int32_t ida, std::uint32_t handle, std::uint32_t element) override;
  std::uint32_t GetModifier(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
  bool IsStored() override { return false; }
};

// Store kind 2: state 1 with a current user object, 2 without; the value is its address.
class TStoreUserObject : public TStoreNotStored {
 public:
  std::uint8_t GetState(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
};

// Store kind 3: the address of the current user's variables object.
class TStoreUserVarsObject : public TStoreUserObject {
 public:
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
};

// Store kind 4: state 1; the value registered for the attribute in the session's context.
class TStoreOpenCtx : public TStoreNotStored {
 public:
  std::uint8_t GetState(TStructVal&, std::int32_t, std::uint32_t) override { return 1; }
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
};

// The values of computed attributes kept with one opened object (the object service keeps it in
// the object's cache slot). Keys: attribute, element, the current user (0 for values that do not
// depend on the user, which every user shares) and the session's stamps.
class TComputedValueCache : public TObject {
 public:
  using TKey = std::tuple<std::int32_t, std::uint32_t, TObjId, std::uint32_t, std::uint32_t, std::uint32_t>;
  // A copy of the cached value; nil when none.
  std::unique_ptr<TCustomVal> Find(const TKey& key);
  void Store(const TKey& key, TCustomVal& value);
  std::size_t Count() const { return Values.size(); }

 private:
  // Bounded, so that a long session with changing stamps does not grow it without end.
  static constexpr std::size_t kMaxValues = 4096;
  std::map<TKey, std::unique_ptr<TCustomVal>> Values;
};

// Store kind 1: computed on read, cached per object.
class TStoreDynamic : public TStoreNotStored {
 public:
  std::uint8_t GetState(TStructVal&, std::int32_t, std::uint32_t) override { return 1; }
  std::unique_ptr<TCustomVal> ReadValue(TStructVal& value, std::int32_t ida, std::uint32_t element) override;
  bool IsComputed() override { return true; }

 private:
  plat::TCriticalSection CacheLock;
};

// The wave point on which a computed attribute is evaluated: the object, the binding of function
// kind 2, the element as parameter, the attribute, and the modifier (single or list) into which
// the computing functional writes its result. It answers what an execution of an incoming
// functional is asked; FuncKind is its flag byte, which stays 0, and ParamIndex is 0.
class TRecalcInExec : public TObject {
 public:
  TRecalcInExec(TStructVal& object, std::uint8_t kind, std::uint32_t element, TAttr& attr,
                TModifier& modifier)
      : FObject(object), FKind(kind), FElement(element), FAttr(attr), FModifier(modifier) {}

  TModifier& Modifier() { return FModifier; }
  TStructVal& ObjectValue() { return FObject; }
  TAttr& Attr() { return FAttr; }
  std::uint32_t Element() const { return FElement; }
  std::uint8_t FuncKind() const { return FFlag; }
  // The modifier as a list or single modifier; any other raises the invalid-cast error.
  TListModifier& ListModifier();
  TSingleModifier& SingleModifier();
  std::int32_t ParamIndex() const { return 0; }
  // The function kind of the binding the point was made for (2: the computing functional).
  std::uint8_t BindingKind() const { return FKind; }

 private:
  TStructVal& FObject;
  const std::uint8_t FKind;
  const std::uint32_t FElement;
  TAttr& FAttr;
  TModifier& FModifier;
  const std::uint8_t FFlag = 0;
};

// The strategy of the attribute's store kind; a kind above 4 raises "CASE OUT OF RANGE: Store".
TStoreFunctional& StrategyOfAttr(const TAttr& attr);
// The strategy of store kind k (item k + 1 of the shared list).
TStoreFunctional& StrategyOfKind(std::uint8_t kind);
// The child number of the attribute node: the IDA with the declaration's direct-IDA switch on,
// else the attribute's storage position when not 0, else the IDA.
std::uint32_t StoreIndex(TStructVal& value, std::int32_t ida);
// Pushes StoreIndex on the value's point.
void PushAttrNode(TStructVal& value, std::int32_t ida);
// The body of TStructVal::DoSaveToPoint: each attribute in IDA order saved at its child number.
void SaveStructToPoint(TStructVal& value, THDSPoint& point);

}  // namespace kr
