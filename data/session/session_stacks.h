// Small holders of a session of data: the reference to a block's current object, the close stack
// of the storage strategies and the session's number increments.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/values/value_tree.h"
#include "foundation/containers/root_object.h"
#include "storage/base/atom_value_base.h"

namespace kr {

// A reference to an object value that may or may not own it. It starts empty and owning.
class TDObjRef : public TObject {
 public:
  TDObjRef() = default;
  ~TDObjRef() override;
  TDObjRef(const TDObjRef&) = delete;
  TDObjRef& operator=(const TDObjRef&) = delete;

  TStructVal* Value() const { return FValue; }
  bool Owned() const { return FOwned; }
  // Frees the old value when owned, then keeps the new one with the given ownership.
  void SetValue(TStructVal* value, bool owned);
  void SetOwned(std::unique_ptr<TStructVal> value) { SetValue(value.release(), true); }
  // Hands the value out when the reference owned it, leaving the reference empty and not
  // owning; a borrowed value is not handed out (nil).
  std::unique_ptr<TStructVal> Take();
  // A copy of the value on the same object (opened again in the thread's session); nil for none.
  std::unique_ptr<TStructVal> CopyValue() const;

 private:
  TStructVal* FValue = nullptr;
  bool FOwned = true;
};

// Key-value pairs pushed by the storage strategies while they compute: keys are any pointer (not
// owned), values are owned. Kept as one list, key then value, made on the first push.
class TCloseCtxStack : public TObject {
 public:
  TCloseCtxStack() = default;
  ~TCloseCtxStack() override;
  TCloseCtxStack(const TCloseCtxStack&) = delete;
  TCloseCtxStack& operator=(const TCloseCtxStack&) = delete;

  void Push(const void* key, std::unique_ptr<TCustomVal> value);
  // The value of the topmost pair with the key; nil for a nil or empty stack or no match.
  static TCustomVal* Find(const TCloseCtxStack* stack, const void* key);
  TCustomVal* Find(const void* key) const { return Find(this, key); }
  // Frees the values of the top n pairs and drops them; n beyond the count drops all.
  void Pop(int n);
  int PairCount() const { return static_cast<int>(FItems.size() / 2); }

 private:
  // Even positions keys, odd positions values (owned, stored as pointers for the pair layout).
  std::vector<void*> FItems;
};

class TSessionNumIncs : public TObject {
 public:
  // One session counter by name. Nested: the outgoing functional that uses it has the same name
  // in the functional layer.
  class TSessionNumInc : public TObject {
   public:
    std::string Name;
    std::unique_ptr<TAtomValue> Value;
    std::int32_t Count = 0;
  };

  // The entry of the name (exact comparison), first match; nil when none.
  TSessionNumInc* Find(std::string_view name) const;
  TSessionNumInc& Add(std::string_view name, const TAtomValue* value);
  int Count() const { return static_cast<int>(FItems.size()); }

 private:
  std::vector<std::unique_ptr<TSessionNumInc>> FItems;
};

}  // namespace kr
