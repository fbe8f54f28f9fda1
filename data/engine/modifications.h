// Modifications of attribute values: the modify point that one change of one attribute element
// lives in, the modifiers that hold its old and new value, the execution records handed to
// functionals, and the two small interfaces through which the data engine reaches the layers
// that are built on it or beside it:
//   TEngineFunctionals  the functional layer runs outgoing (read and reverse), incoming and limit
//                       functionals for the engine; installed by the engine wiring as part of
//                       the engine services record (TDataServices)
//   TEngineWaves        change waves along sockets, reverse sockets, closed-period and domain
//                       checks and the deletion triggers; the engine runs its own change waves
//                       (change_waves.h) unless another is installed on it
//   TListEditing        element changes of list values, installed in the same record
// The engine operations that open and end modifications are members of TDataEngine
// (data_engine.h) and are implemented with these classes in modifications.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/engine/impulses.h"
#include "data/values/value_tree.h"
#include "data/engine/wave_phases.h"
#include "foundation/containers/root_object.h"
#include "metadata/model/value_physics.h"

namespace kr {

class TDataEngine;
class TSessionContext;
class TOMDataAction;
class TFunctional;
class TRecalcInExec;
class TSocket;

// Value states of an element: TDataState (dsNormal, dsHidden) of the metadata's value physics.
// "dsNormal", "dsHidden"; any other raises "CASE OUT OF RANGE: State".
std::string DataStateName(std::uint8_t state);
// List modifier kinds: none, insert, delete.
inline constexpr std::uint8_t lmkNone = 0;
// "lmkNone", "lmkInsert", "lmkDelete".
std::string ListModifierKindName(std::uint8_t kind);

// --- Modifiers ----------------------------------------------------------------------------------

// One pending change of one attribute element.
class TModifier : public TObject {
 public:
  KR_ROOT_CLASS(TModifier)
  ~TModifier() override;

  // Whether applying the modifier changes the stored data.
  virtual bool IsChanged() = 0;
  // The value readers see while the modifier holds the element (not owned); nil for none.
  virtual TCustomVal* CurrentValue() = 0;
  // The modifier's own text for failure lines.
  virtual std::string OwnText() = 0;
  // Rounds the values to the attribute's exactness.
  virtual void AdjustExactness(const TAttr& attr) {}

  TWavePhase Phase = wpSet;
  // The order position (TAttr::SocketOrderIndex) of the socket the wave serves; -1 before the
  // first one.
  std::int32_t SocketIndex = -1;
  bool Hidden = false;
  bool NoPropagation = false;
  // Which readers a change passes: 0 every reader but the additive one; 1 only the additive
  // reader, while the additive analytics hand on their amount changes.
  std::uint8_t PassMarker = 0;
};

// The change of a single value: old and new value (either may be nil).
class TSingleModifier : public TModifier {
 public:
  KR_CLASS(TSingleModifier, TModifier)
  ~TSingleModifier() override;

  // Two nils, or a nil against an empty atom, do not differ; two atoms differ when their
  // equality answers false or their empty flags differ; objects differ by their addresses.
  bool IsChanged() override;
  TCustomVal* CurrentValue() override { return NewVal.get(); }
  std::string OwnText() override;
  void AdjustExactness(const TAttr& attr) override;
  // The new value given up (the modifier keeps none).
  std::unique_ptr<TCustomVal> TakeNewValue() { return std::move(NewVal); }

  std::unique_ptr<TCustomVal> OldVal;
  std::unique_ptr<TCustomVal> NewVal;
  // The value as the element held it when the modifier was made.
  std::unique_ptr<TValRef> CurRef;
};

// One element inserted into or deleted from a list.
class TListModifier : public TModifier {
 public:
  KR_CLASS(TListModifier, TModifier)
  ~TListModifier() override;

  // A pending insert or delete, until applying it tells otherwise.
  bool IsChanged() override;
  TCustomVal* CurrentValue() override { return List.get(); }
  std::string OwnText() override;
  // Performs the insert or delete on the list (TListEditing); answers whether the list changed.
  bool Apply();

  std::unique_ptr<TCustomVal> List;  // the list value of the element
  std::uint8_t Kind = lmkNone;
  std::unique_ptr<TAtomValue> Key;
  std::unique_ptr<TAtomValue> Data;
  // Set by a list functional that applied the change element by element.
  bool Done = false;
  bool Applied = false;
  bool Changed = false;
};

// The change of a value's state (visible or hidden); the value itself stays.
class TValueStateModifier : public TModifier {
 public:
  KR_CLASS(TValueStateModifier, TModifier)
  ~TValueStateModifier() override;

  bool IsChanged() override { return OldState != NewState; }
  TCustomVal* CurrentValue() override { return Value.get(); }
  std::string OwnText() override;
  // The value as a transport socket passes it on in the phase (not owned): hiding takes it away
  // in wpUnset, showing brings it in wpReset; nil in the other of the two. Another phase raises
  // "Phase 1" or "Phase 2", another pair of states an unexpected branch.
  TCustomVal* PhaseValue(TWavePhase phase);

  std::unique_ptr<TCustomVal> Value;
  std::uint8_t OldState = dsNormal;
  std::uint8_t NewState = dsNormal;
};

// Session modifiers by the handle stored in the element (data state 3); per thread.
std::uint32_t RegisterSessionModifier(TModifier* modifier);
void UnregisterSessionModifier(std::uint32_t handle);
// Nil when the handle names none.
TModifier* SessionModifier(std::uint32_t handle);

// A point on the object that the session modifier of the handle holds as its new value, for
// stepping into a nested object while it is being made or changed; a modifier that holds no
// object raises "Алгоритмическая ошибка ... not (Modifier is TSingleModifier)".
std::unique_ptr<THDSPoint> SessionModifierValuePoint(std::uint32_t handle);

// The one-line description of a modifier used by the engine's log lines.
std::string ModifierText(TModifier* modifier);

// --- Modify points ------------------------------------------------------------------------------

// One modification of one attribute element, from BeginModify to EndModify.
class TModifyCustom : public TObject {
 public:
  KR_ROOT_CLASS(TModifyCustom)
  TModifyCustom(TDataEngine& engine, TStructVal& object, TAttr& attr, std::uint32_t element,
                bool readOld);
  ~TModifyCustom() override;

  TModifier& GetModifier();
  bool HasModifier() const { return Modifier != nullptr || Presented != nullptr; }
  bool HasPrevious() const { return Previous != nullptr; }
  void SetModifier(std::unique_ptr<TModifier> modifier);
  bool IsChanged();
  // Makes the modifier the element's session modifier (data state 3); a second one over a
  // previous modifier, or storing twice, raises.
  void StoreModifier();
  // Takes the session modifier off the element's handle registry (the element keeps its data).
  void ReleaseHandle();

  virtual std::unique_ptr<TModifier> CreateModifier() = 0;
  virtual void Store() = 0;

  TDataEngine& Engine;
  TStructVal& Object;
  TAttr& Attr;
  std::uint32_t Element;
  std::uint8_t FuncKind = 0;
  std::unique_ptr<TModifier> Modifier;
  bool ModifierStored = false;
  std::uint32_t Handle = 0;
  TModifier* Previous = nullptr;
  TSessionContext* Session = nullptr;
  bool ReadOld = false;

 protected:
  // A modifier owned by someone else that the point answers instead of its own (a computed
  // attribute's read); the point never frees or replaces it.
  TModifier* Presented = nullptr;
};

class TModify : public TModifyCustom {
 public:
  KR_CLASS(TModify, TModifyCustom)
  using TModifyCustom::TModifyCustom;
  std::unique_ptr<TModifier> CreateModifier() override;
  void Store() override;
};

class TStateModify : public TModifyCustom {
 public:
  KR_CLASS(TStateModify, TModifyCustom)
  using TModifyCustom::TModifyCustom;
  std::unique_ptr<TModifier> CreateModifier() override;
  void Store() override;
  void SetTargetState(std::uint8_t state);
  std::uint8_t GetOldState();

  std::uint8_t TargetState = dsNormal;
};

// The point of a computed attribute's read: the computing functional runs on it as on any
// modify point, but it writes into the reader's modifier (borrowed from the recalculation point)
// and nothing is stored or propagated.
class TRecalcModify : public TModifyCustom {
 public:
  KR_CLASS(TRecalcModify, TModifyCustom)
  TRecalcModify(TDataEngine& engine, TRecalcInExec& exec);
  // Never reached (the reader's modifier is presented); raises.
  std::unique_ptr<TModifier> CreateModifier() override;
  // A read stores nothing; raises.
  void Store() override;
};

// The origin of a reverse write, so that the wave it causes does not come back to it.
class TSkipSource : public TObject {
 public:
  TStructVal* Object = nullptr;
  std::int32_t IDS = 0;
  std::uint32_t Element = 0;
  // The in-socket itself: socket ids are numbered per attribute, so the id alone would also
  // match the sockets of the same number on the object's other attributes.
  TSocket* Socket = nullptr;
};

// The execution record of an incoming functional.
class TFullInExec : public TObject {
 public:
  TFullInExec(TModifyCustom& point, std::uint8_t funcKind, TIncomingImpulse* impulse)
      : Point(point), FuncKind(funcKind), Impulse(impulse) {}
  TModifier& Modifier() { return Point.GetModifier(); }
  TStructVal& ObjectValue() { return Point.Object; }
  TAttr& Attr() { return Point.Attr; }
  std::uint32_t Element() const { return Point.Element; }
  // The point's modifier as a list or single modifier; nil when it is another kind.
  TListModifier* ListModifier();
  TSingleModifier* SingleModifier();

  TModifyCustom& Point;
  const std::uint8_t FuncKind;
  TIncomingImpulse* Impulse;
  // Run in full (recompute from every source) rather than only for the impulse.
  bool Full = true;
  bool NoWave = false;
  std::int32_t ParamIndex = 0;
};

// The reverse execution record of an outgoing functional.
class TFullOutReverseExec : public TObject {
 public:
  explicit TFullOutReverseExec(TModifyCustom& point) : Point(point) {}
  TModifier& GetModifier() { return Point.GetModifier(); }
  // The point's attribute passes list increments to its sockets.
  bool HasListSockets() const { return Point.Attr.Cached.ActiveListOut; }
  bool HasOutgoingSockets() const { return HasListSockets(); }

  TModifyCustom& Point;
  TReverseImpulse* Impulse = nullptr;
};

// What an outgoing functional reads from: the element of the object and its stored value.
class TOutCalcRecord : public TObject {
 public:
  TStructVal* Object = nullptr;
  TAttr* Attr = nullptr;
  std::uint32_t Element = 0;
  std::unique_ptr<TCustomVal> Source;  // owned by the record
  // The far (P4) and near (P1) parameter values, borrowed.
  TAtomValue* P4 = nullptr;
  TAtomValue* P1 = nullptr;
  // The far parameter when it is a whole value rather than one atom (a list of addresses),
  // borrowed; nil on the common single-value read, whose far value is P4.
  TCustomVal* FarVal = nullptr;
  // The socket the value is read through (nil: none).
  TSocket* Socket = nullptr;
};

// The engine log's lines about a modification that failed: the object, the attribute and
// element, the modifiers.
void WriteModifyFailureLines(TModifyCustom& point);

// --- Interfaces to the layers around the engine ------------------------------------------------

// What a functional keeps while a reverse walks the sources of one parameter element by element.
class TIterateReverseSafe {
 public:
  virtual ~TIterateReverseSafe() = default;
};

// An iteration of an iterated socket functional, begun once for a source value and ended once
// per target of the wave; what it keeps belongs to the functional layer.
class TOutIteration {
 public:
  virtual ~TOutIteration() = default;
};

class TEngineFunctionals {
 public:
  virtual ~TEngineFunctionals();
  // The value the outgoing functional at the position (0: the equality functional of the
  // attribute's kind) reads; nil for none.
  virtual std::unique_ptr<TCustomVal> Calculate(int position, TOutCalcRecord& record) = 0;
  // Whether that functional's reverse needs the old value of a dynamic attribute.
  virtual bool ReverseReadsOld(int position, const TAttr& attr) { return false; }
  // Fills the modifier of the execution's point from the reverse impulse.
  virtual void ExecuteReverse(int position, TFullOutReverseExec& exec,
                              TReverseImpulse& impulse) = 0;
  // Runs an incoming functional in full mode into the execution's modifier.
  virtual void ExecuteIncoming(TFunctional& functional, TFullInExec& exec) = 0;
  // Runs a computing functional in full mode on the recalculation point of a computed attribute
  // that is read (storage_strategies.h). Base: raises "Вычисление атрибута %s недоступно".
  virtual void ExecuteRecalc(TFunctional& functional, TRecalcInExec& exec);
  // The limit functional's answer for the point's modifier; text: why it refused.
  virtual bool CheckLimit(TFunctional& functional, TModifyCustom& point, std::string& text) = 0;
  // A computing functional told that a reverse write changed the element it computes (only
  // functionals whose declaration handles deletions act on it); nothing in the base.
  virtual void HandleDeleted(TFunctional& functional, TStructVal& object, TAttr& attr,
                             std::uint32_t element, TCustomVal* newValue) {}
  // An event functional told that an attribute of the object is about to change (the running
  // modification is the session's current one); nothing in the base.
  virtual void BeforeAttrModify(TFunctional& functional, TStructVal& object, TAttr& attr,
                                std::uint32_t element) {}
  // Whether the functional belongs to the assignment family (it copies its parameter); the
  // closed-period lock follows event dates along such functionals. False in the base.
  virtual bool IsAssignmentFunc(const TFunctional& functional) { return false; }

  // What the change waves ask of the functionals. The bases are what a functional that declares
  // nothing special does.
  // The value the socket's functional computes from the record (the socket's value as its
  // targets see it); base: the outgoing functional at position 0 (the attribute's equality).
  virtual std::unique_ptr<TCustomVal> CalculateSocket(TSocket& socket, TOutCalcRecord& record) {
    return Calculate(0, record);
  }
  // The same with the result's other value, the key a keyed functional gives its value (a
  // sorting's element is its object under its key); base: no key.
  virtual std::unique_ptr<TCustomVal> CalculateSocketKeyed(TSocket& socket, TOutCalcRecord& record,
                                                           std::unique_ptr<TCustomVal>& key) {
    key.reset();
    return CalculateSocket(socket, record);
  }
  // Whether the socket's functional lets the modifier's change pass the socket.
  virtual bool AcceptsModifier(TSocket& socket, TModifier& modifier) { return true; }
  // Whether the socket's functional computes by iteration (its declaration has iterative
  // memory): the wave then begins an iteration per source value (the record; the near values
  // read at the socket's chain ends, borrowed) and ends it once per target (the target's element,
  // its attribute's exactness and the far value read at the target), which gives the value and
  // key of that target's impulse. Base: no functional iterates.
  virtual bool IsIterated(TSocket& socket) { return false; }
  virtual std::unique_ptr<TOutIteration> BeginIterate(TSocket& socket,
                                                      std::unique_ptr<TOutCalcRecord> record,
                                                      TCustomVal* near, TCustomVal* near2) {
    return nullptr;
  }
  virtual void EndIterate(TOutIteration& iteration, TStructVal& target, std::uint32_t element,
                          std::uint16_t exactness, TCustomVal* far,
                          std::unique_ptr<TCustomVal>& value, std::unique_ptr<TCustomVal>& key) {}
  // Whether a computing functional run for an impulse in full mode takes it.
  virtual bool AcceptsImpulse(TFunctional& functional, TIncomingImpulse& impulse) { return true; }
  // Whether the incoming functional reads the parameter.
  virtual bool WatchesParam(TFunctional& functional, std::int32_t param) { return true; }
  // The limit functional's condition for an impulse that reached it through a limit socket;
  // text: why it refused.
  virtual bool CheckCondition(TFunctional& functional, TStructVal& object, TAttr& attr,
                              std::uint32_t element, TIncomingImpulse& impulse,
                              std::string& text) {
    return true;
  }
  // The value a constant socket's source functional gives for the object and attribute.
  virtual std::unique_ptr<TCustomVal> SourceValue(TSocket& socket, TStructVal& object,
                                                  TAttr* attr) {
    return nullptr;
  }
  // Whether a computing functional of a present list element finds a detail missing, so that
  // an initialising impulse still runs it.
  virtual bool CheckDetail(TFunctional& functional, TStructVal& object, TAttr& attr,
                           std::uint32_t element, std::int32_t param) {
    return false;
  }
  // Reverse sockets. Whether the functional is an equality (its reverse is the value itself);
  // whether it declares the parameter optional (its reverse then goes source by source).
  virtual bool IsEqualityKind(TFunctional& functional) { return true; }
  virtual bool IsParamOptional(TFunctional& functional, std::int32_t param) { return false; }
  // The value a computing functional writes back to the sources of the parameter when the
  // computed value was set directly, given the values the parameter's other sockets bring;
  // base: the point's new value.
  virtual std::unique_ptr<TCustomVal> ReverseValue(TFunctional& functional, TModifyCustom& point,
                                                   std::int32_t param,
                                                   const std::vector<TCustomVal*>& others);
  // An optional parameter's reverse goes source by source: begun once per reverse socket (the
  // functional's state for the walk, nil when it keeps none), then a step per source gives the
  // value for that source, given the value it brings (far), its companion (near) and the
  // exactness of the source attribute; nil writes nothing to that source.
  virtual std::unique_ptr<TIterateReverseSafe> BeginIterativeReverse(TFunctional& functional,
                                                                     TModifyCustom& point,
                                                                     std::int32_t param) {
    return nullptr;
  }
  virtual std::unique_ptr<TCustomVal> IterativeReverseStep(TFunctional& functional,
                                                           TModifyCustom& point,
                                                           std::int32_t param,
                                                           TIterateReverseSafe* state,
                                                           std::int16_t farExactness,
                                                           TCustomVal* far, TCustomVal* near) {
    return nullptr;
  }
};

// The installed functional layer; raises "Функционалы движка данных не подключены" when the
// engine services record has none.
TEngineFunctionals& EngineFunctionals();

// Socket kinds handed to Propagate.
inline constexpr int pkNormal = 0;
inline constexpr int pkListIncrement = 1;

// The parts of the engine that work along sockets and guard the data. The base is what the
// engine does without them: no sockets, no lock, no domains, no triggers.
class TEngineWaves {
 public:
  virtual ~TEngineWaves();
  // Closed-period check of an action and of a modification.
  virtual void CheckAction(TOMDataAction& action) {}
  virtual void CheckModify(TModifyCustom& point) {}
  // Domain check of the new value of a class-typed attribute.
  virtual void CheckValueDomain(TModifyCustom& point, TCustomVal* value) {}
  // Serves the out-sockets of the point's attribute of the kind.
  virtual void Propagate(TModifyCustom& point, int socketKind, TSkipSource* skip) {}
  // Runs the reverse sockets; changed is cleared first and set when a reverse write changed data.
  virtual void RunReverseSockets(TModifyCustom& point, bool& changed) {}
  // Whether the attribute's functional of the kind has an active source for the element.
  virtual bool HasActiveSource(TStructVal& object, TAttr& attr, int kind, std::uint32_t element) {
    return false;
  }
  // Whether the computing functional's input sockets refuse clearing the element in the mode:
  // active data sources exist and none of them is a reverse socket.
  virtual bool SourcesRefuseClearing(TStructVal* object, TAttr& attr, int mode,
                                     std::uint32_t element) {
    return false;
  }
  // The deletion or restore triggers of the object.
  virtual void ApplyObjectState(const TAtomDataAddr& address, bool deleted) {}
  // The value that the socket (a constant socket of the computed attribute) hands to the
  // context of the computation for the object and element; nil in the base.
  virtual std::unique_ptr<TCustomVal> SocketParamValue(TStructVal& object, TAttr& attr,
                                                       TSocket& socket, std::uint32_t element) {
    return nullptr;
  }
};

class TListEditing {
 public:
  virtual ~TListEditing();
  // Inserts (lmkInsert) or deletes (lmkDelete) the element of key and data; whether the list
  // changed.
  virtual bool Apply(TCustomVal& list, std::uint8_t kind, TAtomValue* key, TAtomValue* data) = 0;
  // Removes the element only when the list's locate finds key and data exactly.
  virtual bool RemoveExact(TCustomVal& list, TAtomValue* key, TAtomValue* data) = 0;
  // Whether the list's locate finds key and data exactly.
  virtual bool ContainsExact(TCustomVal& list, TAtomValue* key, TAtomValue* data) = 0;
  // The number of elements, and copies of the data and key of the element at the 1-based
  // position (false outside 1..count); what the value iterators walk lists with.
  virtual int ElementCount(TCustomVal& /*list*/) { return 0; }
  virtual bool ElementAt(TCustomVal& /*list*/, int /*position*/,
                         std::unique_ptr<TAtomValue>& /*data*/,
                         std::unique_ptr<TAtomValue>& /*key*/) {
    return false;
  }
};

// The installed list layer, or nil when none is installed.
TListEditing* ListEditingOrNil();

// The installed list layer; raises "Изменение списков недоступно" when none is installed.
TListEditing& ListEditing();

// The data layer's part of the engine services record (platform/engine_services.h): the layers
// that the engine reaches upwards. Empty members are not installed.
struct TDataServices {
  TEngineFunctionals* Functionals = nullptr;
  TListEditing* Lists = nullptr;
};

}  // namespace kr
