// What a change wave tells the functionals it reaches: impulse data for an incoming functional
// (what changed on the object) and reverse impulses for an outgoing functional's reverse
// execution. None of them owns the values it names.
#pragma once

#include <cstdint>
#include <memory>

#include "data/engine/wave_phases.h"
#include "foundation/containers/root_object.h"
#include "storage/base/atom_value_base.h"

namespace kr {

class TCustomVal;
class TListVal;
class TStructVal;
class TValRef;

class TInImpulseData : public TObject {
 public:
  ~TInImpulseData() override;
};

// An unset or reset of a value: the phase, with the Nil phases folded into their plain ones.
class TUREventIID : public TInImpulseData {
 public:
  TWavePhase Phase() const { return FPhase; }
  void SetPhase(TWavePhase phase) { FPhase = UREventPhase(phase); }

 private:
  TWavePhase FPhase = wpUnset;
};

// A set wave: what the socket's functional made of the new and of the old value (either may be
// nil), and the target's own value as the wave found it.
class TDirectIID : public TInImpulseData {
 public:
  TDirectIID(std::unique_ptr<TValRef> newValue, std::unique_ptr<TValRef> oldValue,
             std::unique_ptr<TValRef> current);
  ~TDirectIID() override;

  std::unique_ptr<TValRef> NewValue;
  std::unique_ptr<TValRef> OldValue;
  std::unique_ptr<TValRef> Current;
  // The keys a keyed functional gave the new and the old value (nil: none).
  std::unique_ptr<TValRef> NewKey;
  std::unique_ptr<TValRef> OldKey;
};

// An unset or reset carrying values: the add flag tells whether the value joins (1) or leaves
// (0) the target's sources; two values, owned by the data.
class TURDataIID : public TUREventIID {
 public:
  TURDataIID(TWavePhase phase, bool add, std::unique_ptr<TValRef> value,
             std::unique_ptr<TValRef> other);
  ~TURDataIID() override;

  bool Add = false;
  std::unique_ptr<TValRef> Value;
  std::unique_ptr<TValRef> Other;
};

class TListIterateIID : public TInImpulseData {};

// An element inserted into or deleted from a list: the list, the element's data and key.
class TListInsDelIID : public TListIterateIID {
 public:
  TListInsDelIID(TListVal* list, TAtomValue* data, TAtomValue* key)
      : List(list), Data(data), Key(key) {}
  virtual bool IsInsert() const = 0;

  TListVal* const List;
  TAtomValue* const Data;
  TAtomValue* const Key;
};

class TListInsertIID : public TListInsDelIID {
 public:
  using TListInsDelIID::TListInsDelIID;
  bool IsInsert() const override { return true; }
};

class TListDeleteIID : public TListInsDelIID {
 public:
  using TListInsDelIID::TListInsDelIID;
  bool IsInsert() const override { return false; }
};

// List modifier kinds.
inline constexpr std::uint8_t lmkInsert = 1;
inline constexpr std::uint8_t lmkDelete = 2;

// The impulse of a list modifier's kind (1 insert, 2 delete); any other kind raises
// "CASE OUT OF RANGE: Rec.ListModifier.Kind".
std::unique_ptr<TListInsDelIID> CreateListInsDelIID(std::uint8_t kind, TListVal* list,
                                                    TAtomValue* data, TAtomValue* key);

// One impulse to an incoming functional: its index, its data (owned) and the object's value.
class TIncomingImpulse : public TObject {
 public:
  TIncomingImpulse(std::int32_t index, std::unique_ptr<TInImpulseData> data, TStructVal* object)
      : Index(index), Data(std::move(data)), Object(object) {}
  ~TIncomingImpulse() override;

  std::int32_t Index;
  std::unique_ptr<TInImpulseData> Data;
  TStructVal* Object;
};

class TReverseImpulse : public TObject {
 public:
  ~TReverseImpulse() override;
};

class TSingleReverseImpulse : public TReverseImpulse {
 public:
  explicit TSingleReverseImpulse(TCustomVal* value) : Value(value) {}
  TCustomVal* Value;
};

class TListReverseImpulse : public TReverseImpulse {};

// Two object addresses of a list element's change.
class TIterateListReverseImpulse : public TListReverseImpulse {
 public:
  TIterateListReverseImpulse(TAtomValue* first, TAtomValue* second)
      : First(first), Second(second) {}
  TAtomValue* First;
  TAtomValue* Second;
};

class TInsertListReverseImpulse : public TIterateListReverseImpulse {
 public:
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};

class TDeleteListReverseImpulse : public TIterateListReverseImpulse {
 public:
  using TIterateListReverseImpulse::TIterateListReverseImpulse;
};

}  // namespace kr
