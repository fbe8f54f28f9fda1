/*
 * Carries a change of one attribute on to the attributes computed from it. Propagate takes the
 * changed point through the phases in a fixed order, and ServePhase picks the sockets that take
 * part in each and starts a main, parameter or transport wave. The waves find the targets with
 * iterators, calculate what each socket passes on and wrap it in an impulse. RunImpulse then
 * checks a limit, initialises the target or runs its calculating functional inside a modification.
 * The current phase and socket index travel on the modifier that the waves share.
 * RunReverseSockets goes the other way and writes a computed value back to its sources, with a
 * skip record that keeps that change from returning.
 */
#include "data/engine/change_waves.h"

#include "data/engine/data_engine.h"
#include "data/engine/object_triggers.h"
#include "data/engine/period_lock.h"
#include "data/values/storage_strategies.h"
#include "data/actions/transact_errors.h"
#include "data/engine/value_iterators.h"
#include "foundation/base/errors.h"
#include "platform/thread.h"

namespace kr {

// The impulse owns its data and its value reference, while source and socket are plain pointers
// that must outlive it. The source may be null, as in the impulses of EventImpulse.
TFullIncomingImpulse::TFullIncomingImpulse(TStructVal* source,
                                           std::unique_ptr<TInImpulseData> data,
                                           std::uint32_t element, std::unique_ptr<TValRef> value,
                                           std::int32_t param, TSocket* socket)
    : TIncomingImpulse(param, std::move(data), source),
      Element(element),
      ValueRef(std::move(value)),
      ParamNo(param),
      Socket(socket) {}

TFullIncomingImpulse::~TFullIncomingImpulse() = default;

// Option 0 makes a socket work element by element; without it the attribute is passed on as a
// whole. No other kind comes from here, so the branches for other kinds in the callers are guards.
int WaveKind(const TSocket& socket) { return socket.HasOption(0) ? wkSameElement : wkWhole; }

// Element 0 stands for the whole attribute. A change of element 5 gives {5} for a socket with
// option 0 and {0} for one without it.
std::vector<std::uint32_t> WaveElements(const TSocket& socket, std::uint32_t element) {
  switch (WaveKind(socket)) {
    case wkSameElement: return {element};
    case wkWhole: return {0};
  }
  RaiseCaseOutOfRangeProc("WaveKind");
}

namespace {

// Ownership passes to the reference. An empty pointer stays empty instead of becoming a reference
// to nothing, so callers can test the result itself for "no value".
std::unique_ptr<TValRef> Owned(std::unique_ptr<TCustomVal> value) {
  return value ? std::make_unique<TValRef>(value.release(), true) : nullptr;
}

// The reference does not own the value, so the caller must keep the value alive for as long as the
// reference is in use.
std::unique_ptr<TValRef> Borrowed(TCustomVal* value) {
  return value ? std::make_unique<TValRef>(value, false) : nullptr;
}

// Translates the wave's element into the one the target socket works on; the impulse and the skip
// test both use the translated number.
std::uint32_t TargetElement(const TSocket& socket, std::uint32_t element) {
  return static_cast<std::uint32_t>(socket.ElementFor(static_cast<std::int32_t>(element)));
}

// Whether the socket is switched off as a source for the attribute in the object's type.
bool SourceSwitchedOff(TStructVal& object, TAttr& attr, const TSocket& socket) {
  // The object's type may hold an attribute of its own in place of the one given, and then the
  // flags of that one count.
  TAttr* mapped = object.MapAttr(&attr);
  if (!mapped) mapped = &attr;
  // Flags are looked up only for an id the attribute has; a socket it does not list counts as
  // switched on.
  return mapped->HasIDS(socket.IDS) &&
         (mapped->Sockets->FlagsByIDS(socket.IDS) & kSocketSourceInactive) != 0;
}

// Compared by IDA and not by pointer, so another attribute object with the same id still counts as
// the primary one.
bool IsPrimaryAttr(TModifyCustom& point) {
  TType* type = point.Object.Type;
  return type && type->PrimaryAttr && type->PrimaryAttr->IDA == point.Attr.IDA;
}

// Two struct values can stand for the same object, so their addresses are compared, not the
// pointers. When either has no address the answer is false, and a skip record then matches
// nothing.
bool SameObject(TStructVal* a, TStructVal* b) {
  return a && b && a->Addr && b->Addr && TAtomDataAddr::SameObjectAddr(*a->Addr, b->Addr.get());
}

// Object, attribute and socket are entered as pointers, so the record must not outlive them; the
// source value is moved in and belongs to the record.
void FillRecord(TOutCalcRecord& record, TSocket& socket, TStructVal& object, TAttr& attr,
                std::uint32_t element, std::unique_ptr<TCustomVal> source) {
  record.Object = &object;
  record.Attr = &attr;
  record.Element = element;
  record.Source = std::move(source);
  record.Socket = &socket;
}

// The record of an iteration, which keeps it.
std::unique_ptr<TOutCalcRecord> RecordFor(TSocket& socket, TStructVal& object, TAttr& attr,
                                          std::uint32_t element,
                                          std::unique_ptr<TCustomVal> source) {
  auto record = std::make_unique<TOutCalcRecord>();
  FillRecord(*record, socket, object, attr, element, std::move(source));
  return record;
}

// The record lives on the stack for this one call and its P1 is left unset; CalculateKeyed is the
// variant that fills in the near parameter.
std::unique_ptr<TCustomVal> CalculateFor(TSocket& socket, TStructVal& object, TAttr& attr,
                                         std::uint32_t element,
                                         std::unique_ptr<TCustomVal> source) {
  TOutCalcRecord record;
  FillRecord(record, socket, object, attr, element, std::move(source));
  return EngineFunctionals().CalculateSocket(socket, record);
}

// A side that was never read is a null reference and gives a null value, so callers need no test
// of their own.
TCustomVal* SideValue(const std::unique_ptr<TValRef>& side) { return side ? side->Val : nullptr; }

// The side of a main socket on which a parameter's value is given to it: the chain end that the
// parameter's socket is, else the one chain end the main socket has; side 0 (the near parameter)
// otherwise.
bool GivenOnSecondSide(TSocket& main, TSocket& param) {
  TSocket* first = main.ChainSocket(false);
  TSocket* second = main.ChainSocket(true);
  // The second end is tested first, so a parameter socket found at both ends counts as side 1.
  if (second == &param) return true;
  if (first == &param) return false;
  // Reached when neither end is the parameter's socket. Only a main socket whose single chain end
  // is the second one gives side 1; with both ends, or none, the value goes to side 0.
  return !first && second;
}

// A target's calculation: the socket functional on the value with the near parameter read at
// the socket's chain end 0, giving the result and the key a keyed functional makes of it (a
// sorting's element: the object under its key).
std::unique_ptr<TCustomVal> CalculateKeyed(TSocket& socket, TStructVal& object, TAttr& attr,
                                           std::uint32_t element,
                                           std::unique_ptr<TCustomVal> source,
                                           const std::unique_ptr<TValRef>& near,
                                           std::unique_ptr<TCustomVal>& key) {
  TOutCalcRecord record;
  FillRecord(record, socket, object, attr, element, std::move(source));
  // Only the near side enters the record. The far side reaches a functional through BeginIterate
  // alone.
  record.P1 = AtomOf(SideValue(near));
  return EngineFunctionals().CalculateSocketKeyed(socket, record, key);
}

}  // namespace

// --- the phases ---------------------------------------------------------------------------------

void TChangeWaves::CheckAction(TOMDataAction& action) { CheckLockAction(FEngine, action); }

void TChangeWaves::CheckModify(TModifyCustom& point) { CheckLockModify(FEngine, point); }

void TChangeWaves::CheckValueDomain(TModifyCustom& point, TCustomVal* value) {
  // The kr:: qualifier is needed: inside the class the bare name finds this method, which hides
  // the free function.
  kr::CheckValueDomain(FEngine, point, value);
}

void TChangeWaves::ApplyObjectState(const TAtomDataAddr& address, bool deleted) {
  // Qualified for the same reason as in CheckValueDomain.
  kr::ApplyObjectState(FEngine, address, deleted);
}

std::unique_ptr<TCustomVal> TChangeWaves::SocketParamValue(TStructVal& object, TAttr& attr,
                                                           TSocket& socket, std::uint32_t) {
  return EngineFunctionals().SourceValue(socket, object, &attr);
}

void TChangeWaves::Propagate(TModifyCustom& point, int set, TSkipSource* skip) {
  // The order is part of the contract: what the old value gave is withdrawn in wpUnset before the
  // new value arrives in wpReset, with the set phase between them. An attribute that is not
  // primary passes through three phases, wpUnset, wpSet and wpReset; a primary one passes through
  // all five.
  static constexpr TWavePhase kPhases[] = {wpUnset, wpResetNil, wpSet, wpUnsetNil, wpReset};
  TModifier& modifier = point.GetModifier();
  for (TWavePhase phase : kPhases) {
    if ((phase == wpResetNil || phase == wpUnsetNil) && !IsPrimaryAttr(point)) continue;
    // The phase goes onto the shared modifier before any socket is served, so that code reading
    // the modifier during the wave sees the phase it is in. Nothing here puts the earlier value
    // back.
    modifier.Phase = phase;
    ServePhase(point, set, skip, phase);
  }
}

void TChangeWaves::ServePhase(TModifyCustom& point, int set, TSkipSource* skip,
                              TWavePhase phase) {
  TModifier& modifier = point.GetModifier();
  // The kind groups the phases for SocketFilter: 0 for the two unset phases, 2 for the set phase,
  // 4 for the two reset phases. For example wpUnsetNil gives 0, and the filter then asks the
  // socket for option 3.
  const int emitKind = phase == wpSet ? 2 : (phase == wpUnset || phase == wpUnsetNil) ? 0 : 4;
  // The value of a computed attribute is not kept in the store, so its modifier is not stored
  // below either.
  const bool dynamic = StrategyOfAttr(point.Attr).IsComputed();
  auto* list = dynamic_cast<TListModifier*>(&modifier);
  // With the two tests below, a deletion is served in wpUnset, wpResetNil and wpSet, and every
  // other list change in wpSet, wpUnsetNil and wpReset. The set phase is open to both.
  if (list) {
    // A deletion leaves in the unset phases, an insert (or a whole list) arrives in the reset
    // phases.
    if ((phase == wpUnset || phase == wpResetNil) && list->Kind != lmkDelete) return;
    if ((phase == wpUnsetNil || phase == wpReset) && list->Kind == lmkDelete) return;
  }
  TSocket* socket = nullptr;
  while (point.Attr.NextOrderedSocket(socket)) {
    if (!SocketFilter(point, *socket, emitKind, set)) continue;
    // Set only for sockets that passed the filter. The modifier is stored just after this, at the
    // first such socket, so a change that no socket takes up is not stored by this method.
    modifier.SocketIndex = point.Attr.SocketOrderIndex(socket);
    // Everything the wave reaches reads the new value through the store.
    if (!point.ModifierStored && !dynamic) point.StoreModifier();
    if (phase == wpSet) {
      // The set phase hands over the old and new value together, which only a main socket can do;
      // any other kind let through by the filter is an error.
      if (!socket->IsMain()) RaiseCaseOutOfRangeProc("Socket.Kind");
      MainWave(point.Object, &modifier, skip, false, 0, set, nullptr, nullptr, *socket, wpSet,
               point.Element, point.Attr);
      continue;
    }
    if (socket->IsParam()) {
      // Stays null in the two nil phases: the old value belongs to wpUnset and the new one to
      // wpReset.
      TCustomVal* value = nullptr;
      if (phase == wpUnset) value = ModifierOldValue(modifier, false);
      if (phase == wpReset) value = ModifierNewValue(modifier, false);
      ParamWave(point, value, *socket, phase);
    } else if (socket->IsTransport()) {
      TransportWave(point, phase, *socket);
    } else if (phase == wpUnset || phase == wpResetNil) {
      // Outside the set phase only parameter and transport sockets are served. A socket of another
      // kind raises, with this text in wpUnset and wpResetNil and the shorter one in wpUnsetNil
      // and wpReset.
      RaiseCaseOutOfRangeProc("Socket.Kind {11859E3F-8BFE-49CC-8D20-2139D224E3AF}");
    } else {
      RaiseCaseOutOfRangeProc("Socket.Kind");
    }
  }
}

// Decides whether a socket takes part in this phase. The ActiveOut test is an equality, so a run
// with pkListIncrement reaches only sockets with the mark and any other run only those without it;
// no socket is served by both kinds of run.
bool TChangeWaves::SocketFilter(TModifyCustom& point, TSocket& socket, int emitKind, int set) {
  if (!socket.IsOut()) return false;
  int option = 0;
  // Maps the kinds 0, 2 and 4 to the options 3, 2 and 4, which say for each direction whether the
  // socket emits.
  switch (emitKind) {
    case 0: option = 3; break;
    case 2: option = 2; break;
    case 4: option = 4; break;
    default: RaiseCaseOutOfRangeProc("AEmitKind");
  }
  if (!socket.HasOption(option)) return false;
  // Sockets of an active list serve the element-by-element changes of its list functionals.
  if (socket.Cached.ActiveOut != (set == pkListIncrement)) return false;
  // A socket with element 0 listens to all elements. One bound to element 2 ignores a change of
  // element 3.
  if (socket.Element != 0 && static_cast<std::uint32_t>(socket.Element) != point.Element)
    return false;
  TModifier& modifier = point.GetModifier();
  // A change of the value's state, hidden or shown again, concerns transport sockets only; main
  // and parameter sockets do not pass it on.
  if (dynamic_cast<TValueStateModifier*>(&modifier) && !socket.IsTransport()) return false;
  // An outgoing functional has the last word here, and the modifier's NoPropagation and PassMarker
  // are then not looked at by this method.
  if (socket.OutFunc) return EngineFunctionals().AcceptsModifier(socket, modifier);
  // The attribute's equality functional passes every change the modifier lets go, as a reader
  // of marker 0 does.
  return !modifier.NoPropagation && modifier.PassMarker == 0;
}

// --- main wave ----------------------------------------------------------------------------------

void TChangeWaves::MainWave(TStructVal& object, TModifier* modifier, TSkipSource* skip,
                            bool hasExplicit, std::uint32_t explicitElement, int set,
                            TCustomVal* given1, TCustomVal* given0, TSocket& socket,
                            TWavePhase phase, std::uint32_t element, TAttr& attr) {
  // For each element the side values are read, an iterated functional begins, and every target
  // found gets an impulse made from the result. Relies on wpReset being the last valid phase in
  // the enumeration.
  if (phase > wpReset) RaiseCaseOutOfRangeProc("APhase");
  // A parameter or transport wave has settled the element already and passes it explicitly.
  // Choosing again here would turn its element 3 into 0 for a socket without option 0.
  const std::vector<std::uint32_t> elements =
      hasExplicit ? std::vector<std::uint32_t>{explicitElement} : WaveElements(socket, element);
  for (const std::uint32_t t : elements) {
    // The side values, read at the socket's chain ends (outside the set phase given ones
    // first): while a chain end's source is not worked off, the element waits.
    bool notReady = false;
    std::unique_ptr<TValRef> sides[2];
    for (int side = 0; side < 2; ++side) {
      // Side 0 is the near parameter, side 1 the far one. ParamWave and TransportWave give at most
      // one of them; the other comes in as null and is read at its chain end.
      TCustomVal* given = side == 1 ? given1 : given0;
      TSocket* end = socket.ChainSocket(side == 1);
      TAttr* endAttr = end ? object.MapAttr(socket.ChainAttr(side == 1)) : nullptr;
      if (phase != wpSet && given) {
        // The caller keeps ownership; the given value has to live until this wave returns.
        sides[side] = Borrowed(given);
      } else if (endAttr) {
        bool sideNotReady = false;
        sides[side] = FEngine.ReadThroughSocket(object, *endAttr, &sideNotReady, t, end);
        notReady = notReady || sideNotReady;
      }
    }
    if (notReady) continue;
    const bool listIncrement = phase == wpSet && set == pkListIncrement;
    // An iterated functional begins its iterations once for the element: in the set phase for
    // the new and the old value, otherwise for the value read through the socket.
    TEngineFunctionals& functionals = EngineFunctionals();
    // A list increment never iterates: it travels as the inserted or deleted element itself, built
    // further down.
    const bool iterated = !listIncrement && socket.OutFunc && functionals.IsIterated(socket);
    std::unique_ptr<TOutIteration> iterNew, iterOld;
    if (iterated) {
      // The side values go in as raw pointers. They stay valid because sides is declared before
      // both iterations and is therefore destroyed after them.
      const auto begin = [&](std::unique_ptr<TCustomVal> source) {
        return functionals.BeginIterate(socket,
                                        RecordFor(socket, object, attr, t, std::move(source)),
                                        SideValue(sides[0]), SideValue(sides[1]));
      };
      if (phase == wpSet) {
        // Without a modifier no iteration begins in the set phase, and the targets then get no
        // data. The values are copied because each iteration's record owns its source, while the
        // modifier keeps its own.
        if (modifier) {
          iterNew = begin(TCustomVal::Copy(ModifierNewValue(*modifier, false), true));
          iterOld = begin(TCustomVal::Copy(ModifierOldValue(*modifier, false), true));
        }
      } else {
        // A given value is a side value (a parameter's change); the source is the socket's.
        bool readNotReady = false;
        iterNew = begin(FEngine.ReadStoredValue(object, attr, &readNotReady, &socket, t));
      }
    }
    TAttr* setAttr = object.MapAttr(socket.SetA);
    // Walks from the object along the socket's SetS to the attributes that take its value;
    // CurSocket is the socket on which the target receives it.
    TSetIterator targets(FEngine, &object, t, socket.SetS, setAttr);
    while (targets.Step()) {
      TSocket* in = targets.CurSocket;
      if (!targets.CurObject || !targets.CurAttr || !in) continue;
      const std::uint32_t targetElement = TargetElement(*in, t);
      // Leaves out the attribute a reverse write came from; otherwise the write to the source
      // would come straight back to it. A record with a socket must match that very socket, one
      // without it matches by IDS. Element and object must agree as well, and the element is
      // compared in the target's numbering.
      if (skip && (skip->Socket ? skip->Socket == in : skip->IDS == in->IDS) &&
          skip->Element == targetElement && SameObject(skip->Object, targets.CurObject))
        continue;
      std::unique_ptr<TInImpulseData> data;
      if (iterated) {
        // The old iteration ends first.
        const auto end = [&](TOutIteration* iteration, std::unique_ptr<TCustomVal>& value,
                             std::unique_ptr<TCustomVal>& key) {
          // Called for each target on the same iteration, with that target's own exactness and
          // value. An iteration that never began leaves value and key null.
          if (iteration)
            functionals.EndIterate(*iteration, *targets.CurObject, targetElement,
                                   static_cast<std::uint16_t>(targets.CurAttr->Exactness),
                                   targets.Value ? targets.Value->Val : nullptr, value, key);
        };
        std::unique_ptr<TCustomVal> newValue, newKey, oldValue, oldKey;
        end(iterOld.get(), oldValue, oldKey);
        end(iterNew.get(), newValue, newKey);
        if (phase == wpSet) {
          // One of the two is enough. With an old value and no new one the target still gets an
          // impulse, so it can drop what it had; with neither it is left alone.
          if (newValue || oldValue) {
            auto direct = std::make_unique<TDirectIID>(Owned(std::move(newValue)),
                                                       Owned(std::move(oldValue)),
                                                       TValRef::Borrow(targets.Value.get()));
            direct->NewKey = Owned(std::move(newKey));
            direct->OldKey = Owned(std::move(oldKey));
            data = std::move(direct);
          }
        } else if (newValue) {
          // In these phases only iterNew was begun, so there is one value to send and the old one
          // is null.
          data = std::make_unique<TURDataIID>(phase, true, Owned(std::move(newValue)),
                                              Owned(std::move(newKey)));
        }
      } else if (listIncrement) {
        // The cast gives null for a missing modifier or one that is not a list, and lmkNone names
        // no change; in both cases the target gets no impulse.
        auto* list = dynamic_cast<TListModifier*>(modifier);
        if (list && list->Kind != lmkNone)
          data = CreateListInsDelIID(list->Kind, dynamic_cast<TListVal*>(list->List.get()),
                                     list->Data.get(), list->Key.get());
      } else if (phase == wpSet) {
        // The same calculation runs on the new and on the old value, with the same near parameter,
        // so the two results are comparable. It is repeated for each target because every impulse
        // takes ownership of its results.
        std::unique_ptr<TCustomVal> newResult, oldResult, newKey, oldKey;
        if (modifier) {
          newResult = CalculateKeyed(socket, object, attr, t,
                                     TCustomVal::Copy(ModifierNewValue(*modifier, false), true),
                                     sides[0], newKey);
          oldResult = CalculateKeyed(socket, object, attr, t,
                                     TCustomVal::Copy(ModifierOldValue(*modifier, false), true),
                                     sides[0], oldKey);
        }
        if (newResult || oldResult) {
          auto direct = std::make_unique<TDirectIID>(Owned(std::move(newResult)),
                                                     Owned(std::move(oldResult)),
                                                     TValRef::Borrow(targets.Value.get()));
          direct->NewKey = Owned(std::move(newKey));
          direct->OldKey = Owned(std::move(oldKey));
          data = std::move(direct);
        }
      } else {
        // A given value is a side value (a parameter's change); the source is the socket's.
        bool readNotReady = false;
        std::unique_ptr<TCustomVal> key;
        std::unique_ptr<TCustomVal> result =
            CalculateKeyed(socket, object, attr, t,
                           FEngine.ReadStoredValue(object, attr, &readNotReady, &socket, t),
                           sides[0], key);
        if (result)
          data = std::make_unique<TURDataIID>(phase, true, Owned(std::move(result)),
                                              Owned(std::move(key)));
      }
      if (!data || targets.NotReady) continue;
      // The impulse carries the parameter number of the receiving socket, since it is the target's
      // functional that reads it.
      TFullIncomingImpulse impulse(&object, std::move(data), targetElement,
                                   TValRef::Borrow(targets.Value.get()), in->ParamNo, in);
      RunImpulse(*targets.CurObject, *targets.CurAttr, impulse, targetElement);
    }
  }
}

// --- parameter and transport waves --------------------------------------------------------------

void TChangeWaves::ParamWave(TModifyCustom& point, TCustomVal* value, TSocket& socket,
                             TWavePhase phase) {
  // A change of a parameter leaves the main source as it was. Where the parameter feeds an
  // outgoing socket, that socket's main wave is run again with the parameter as a given side;
  // where it feeds an incoming one, the target gets an event.
  for (const std::uint32_t e : WaveElements(socket, point.Element)) {
    // The value passes through the parameter socket's own functional first. The result is owned by
    // this pass of the loop and only lent to the waves below.
    std::unique_ptr<TCustomVal> param =
        CalculateFor(socket, point.Object, point.Attr, e, TCustomVal::Copy(value, true));
    TSetIterator targets(FEngine, &point.Object, e, &socket, &point.Attr);
    while (targets.Step()) {
      TSocket* reached = targets.CurSocket;
      // The iterator may yield the socket it started from; feeding the value back into that one is
      // left out.
      if (!targets.CurObject || !targets.CurAttr || !reached || reached == &socket) continue;
      if (reached->IsOut()) {
        // Exactly one side is given and the other passed as null, so MainWave reads the other at
        // its chain end. There is no modifier, because the main value itself did not change.
        const bool second = GivenOnSecondSide(*reached, socket);
        MainWave(*targets.CurObject, nullptr, nullptr, true, e, pkNormal,
                 second ? param.get() : nullptr, second ? nullptr : param.get(), *reached, phase,
                 e, *targets.CurAttr);
      } else
        EventImpulse(*targets.CurObject, *targets.CurAttr, param.get(), *reached, phase,
                     TargetElement(*reached, e));
    }
  }
}

void TChangeWaves::EventImpulse(TStructVal& object, TAttr& attr, TCustomVal* value,
                                TSocket& socket, TWavePhase phase, std::uint32_t element) {
  if (socket.IsIn() && SourceSwitchedOff(object, attr, socket)) return;
  // The data holds the phase only; the value rides in the impulse's value reference, borrowed from
  // the caller. The impulse has no source object.
  auto data = std::make_unique<TUREventIID>();
  data->SetPhase(phase);
  TFullIncomingImpulse impulse(nullptr, std::move(data), element, Borrowed(value), socket.ParamNo,
                               &socket);
  RunImpulse(object, attr, impulse, element);
}

void TChangeWaves::TransportWave(TModifyCustom& point, TWavePhase phase, TSocket& socket) {
  TModifier& modifier = point.GetModifier();
  TCustomVal* carried = nullptr;
  // First settles which value the reference carries in this phase, then finds the targets, and for
  // each target the sources whose values must leave or arrive because the reference moved.
  if (auto* state = dynamic_cast<TValueStateModifier*>(&modifier)) {
    // A value hidden leaves the targets in the unset phase, one shown again reaches them in the
    // reset phase; the nil phases carry nothing, as for a single value.
    if (phase == wpResetNil || phase == wpUnsetNil) return;
    // Asks the modifier for the value that goes with this phase. Without one nothing is carried
    // and the wave ends here.
    carried = state->PhaseValue(phase);
    if (!carried) return;
  } else {
    // A hidden value is not carried along references.
    if (modifier.Hidden) return;
    // When a reference changes from object 7 to object 9, wpUnset carries 7 and wpReset carries 9,
    // so targets reached through 7 are released before those reached through 9 are served. The set
    // phase raises, as transport has no part in it.
    if (auto* single = dynamic_cast<TSingleModifier*>(&modifier)) {
      switch (phase) {
        case wpUnset: carried = single->OldVal.get(); break;
        case wpReset: carried = single->NewVal.get(); break;
        // The nil phases of a primary reference carry nothing: its old and new value travel in
        // the plain phases.
        case wpResetNil:
        case wpUnsetNil: return;
        default: RaiseCaseOutOfRangeProc("APhase");
      }
    } else {
      // The whole list after the change: the list layer makes no one-element lists yet.
      carried = modifier.CurrentValue();
    }
  }
  if (!socket.IsTrpGet() && !socket.IsTrpSet()) RaiseCaseOutOfRangeProc("ASocket.Kind");
  TStructVal& object = point.Object;
  for (const std::uint32_t e : WaveElements(socket, point.Element)) {
    std::unique_ptr<TSetIterator> targets;
    // With a get transport the reference lies on the way to the source, so the targets are found
    // from this object along SetS. With a set transport it lies on the way to the target, and the
    // walk begins at the reference itself.
    if (socket.IsTrpGet()) {
      targets = std::make_unique<TSetIterator>(FEngine, &object, e, socket.SetS,
                                               object.MapAttr(socket.SetA));
    } else {
      targets = std::make_unique<TSetIterator>(FEngine, &object, e, &socket, &point.Attr);
      // Makes the walk follow the value of this phase. The changed attribute may already read as
      // the new value, and in wpUnset the targets of the old one have to be found.
      targets->GivenValue = carried;
    }
    while (targets->Step()) {
      TSocket* in = targets->CurSocket;
      if (targets->NotReady || !targets->CurObject || !targets->CurAttr || !in) continue;
      const std::uint32_t targetElement = TargetElement(*in, e);
      // A target that only wants an initial value and has one already is passed over before its
      // sources are walked.
      if (in->FuncKind == fkInit &&
          !NeedsInit(*targets->CurObject, *targets->CurAttr, in->ParamNo, fkInit, targetElement))
        continue;
      std::unique_ptr<TGetIterator> sources;
      // The mirror of the choice made for the targets: a get transport reaches its sources through
      // the carried reference, a set transport through GetS, from where this object's own value
      // comes.
      if (socket.IsTrpGet())
        sources = std::make_unique<TGetIterator>(FEngine, &object, nullptr, carried,
                                                 targets->CurObject, e, &socket, &point.Attr);
      else
        sources = std::make_unique<TGetIterator>(FEngine, &object, nullptr, nullptr,
                                                 targets->CurObject, e, socket.GetS,
                                                 object.MapAttr(socket.GetA));
      while (sources->Step()) {
        if (sources->NotReady || !sources->CurSocket) continue;
        // A main source sends its value as data for the phase, and the impulse names the object
        // the value came from, not the one holding the reference. A parameter source is handled as
        // in ParamWave. Other kinds send nothing.
        if (sources->CurSocket->IsMain()) {
          auto data = std::make_unique<TURDataIID>(phase, false, std::move(sources->Value),
                                                   std::move(sources->OtherValue));
          TFullIncomingImpulse impulse(sources->CurObject, std::move(data), e,
                                       TValRef::Borrow(targets->Value.get()), in->ParamNo, in);
          RunImpulse(*targets->CurObject, *targets->CurAttr, impulse, targetElement);
        } else if (sources->CurSocket->IsParam()) {
          TCustomVal* value = TValRef::GetVal(sources->Value.get());
          const bool second = GivenOnSecondSide(*in, socket);
          if (in->IsOut())
            MainWave(*targets->CurObject, nullptr, nullptr, true, e, pkNormal,
                     second ? value : nullptr, second ? nullptr : value, *in, phase, e,
                     *targets->CurAttr);
          else
            EventImpulse(*targets->CurObject, *targets->CurAttr, value, *in, phase, targetElement);
        }
      }
    }
  }
}

// --- impulses -----------------------------------------------------------------------------------

void TChangeWaves::RunImpulse(TStructVal& object, TAttr& attr, TFullIncomingImpulse& impulse,
                              std::uint32_t element) {
  // An impulse without a socket, on a switched-off source, or on a target held by the session when
  // option 7 is set, ends without effect. After that the socket's FuncKind chooses between limit
  // check, initialisation and calculation.
  TSocket* socket = impulse.Socket;
  if (!socket) return;
  if (SourceSwitchedOff(object, attr, *socket)) return;
  // A target the running session holds already is left to the change that holds it.
  if (socket->HasOption(7) && object.GetAttrState(attr.IDA, element) == kDataStateModifier) return;
  const std::uint8_t kind = socket->FuncKind;
  // A limit changes nothing in the target. A failed condition raises with the text the check
  // filled in; an attribute without a limit functional passes.
  if (kind == fkLimit) {
    std::string text;
    if (attr.LimitFunc &&
        !EngineFunctionals().CheckCondition(*attr.LimitFunc, object, attr, element, impulse, text))
      FEngine.RaiseLimitViolation(object, attr, text);
    return;
  }
  const bool needsInit = NeedsInit(object, attr, socket->ParamNo, kind, element);
  // An initial value is given only while the element lacks one, so later changes of the source do
  // not overwrite what is there.
  if (kind == fkInit) {
    if (needsInit) FEngine.InitAttrElem(object, attr, 0, &impulse, element);
    return;
  }
  if (kind != fkCalc || !attr.CalcFunc) return;
  // The declaration keeps no full-recalculation mark: a functional runs in full when the
  // element was never computed, and always for a dynamic attribute.
  const bool full = needsInit || StrategyOfAttr(attr).IsComputed();
  // Only a full run asks the functional whether it accepts the impulse; a partial run goes
  // straight to execution.
  if (full && !EngineFunctionals().AcceptsImpulse(*attr.CalcFunc, impulse)) return;
  // The clock is read only when a limit above 0 is set; with 0 or less there is no timing and no
  // log line.
  const std::int32_t slowLimit = FEngine.Params().LogInFuncCalcTime;
  const std::uint32_t started = slowLimit > 0 ? plat::GetTickCount() : 0;
  // From here on every path has to end the modification: with apply after success, without it when
  // the functional raises.
  std::unique_ptr<TModifyCustom> point = FEngine.BeginModify(object, attr, false, false, element);
  try {
    TFullInExec exec(*point, fkCalc, &impulse);
    exec.Full = full;
    EngineFunctionals().ExecuteIncoming(*attr.CalcFunc, exec);
  } catch (const plat::Exception& e) {
    // An ETransactError passes on without extra lines; any other platform exception first has the
    // details of the failed modification written, while the point still exists.
    if (!dynamic_cast<const ETransactError*>(&e)) WriteModifyFailureLines(*point);
    FEngine.EndModify(point, false, nullptr, nullptr, false);
    throw;
  } catch (...) {
    // Exceptions not derived from plat::Exception need the same ending, or the modification would
    // stay open.
    FEngine.EndModify(point, false, nullptr, nullptr, false);
    throw;
  }
  FEngine.EndModify(point, true, nullptr, nullptr, false);
  if (slowLimit > 0) {
    // Unsigned subtraction stays right when the 32-bit tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 0x20, 32 ms. The time covers the beginning and ending of the modification as well.
    const std::uint32_t took = plat::GetTickCount() - started;
    // Only a longer time is logged: with a limit of 100, 100 ms is silent and 101 ms is written.
    if (took > static_cast<std::uint32_t>(slowLimit)) {
      TSessionContext* ctx = CurrentSessionContext();
      DataEngineLog().WriteFmt(
          ". %s Функционал исполнялся %d ms. Obj: %s;   Type: %s;  Attr: %s  Func:%s",
          {ctx ? ctx->TraceIndent() : std::string(), static_cast<std::int64_t>(took),
           object.Addr ? object.Addr->GetText() : std::string(),
           object.Type ? object.Type->Name : std::string(), attr.GetDisplayName(),
           FunctionalText(attr.CalcFunc.get())});
    }
  }
}

bool TChangeWaves::NeedsInit(TStructVal& object, TAttr& attr, std::int32_t param,
                             std::uint8_t kind, std::uint32_t element) {
  // An absent or nil element needs initialising whatever the kind of functional.
  const std::uint8_t state = object.GetAttrState(attr.IDA, element);
  if (state == kDataStateAbsent || state == kDataStateNil) return true;
  // A present list asks its computing functional whether a detail is missing.
  TFunctional* functional = kind >= fkInit && kind <= fkLimit ? attr.GetInFunc(kind) : nullptr;
  // A present element that is not a list is complete. The test for a missing functional must stay
  // ahead of the call below, which dereferences it.
  if (!attr.IsList() || kind == 0 || !functional || kind == fkLimit) return false;
  return EngineFunctionals().CheckDetail(*functional, object, attr, element, param);
}

// --- active sources -----------------------------------------------------------------------------

bool TChangeWaves::HasActiveSource(TStructVal& object, TAttr& attr, int kind,
                                   std::uint32_t element) {
  // Passing the object adds the check that the source can be reached from it; HasActiveSourceFor
  // with a null object judges by the declaration alone.
  return HasActiveSourceFor(&object, attr, kind, element);
}

bool TChangeWaves::HasActiveSourceFor(TStructVal* object, TAttr& attr, int kind,
                                      std::uint32_t element) {
  if (kind < fkInit || kind > fkLimit) return false;
  TFunctional* functional = attr.GetInFunc(static_cast<std::uint8_t>(kind));
  if (!functional) return false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, kSocketSourceInactive)) {
    // Only incoming main and constant sockets bring a value of their own; one usable socket is
    // enough for the answer.
    if (!socket->IsIn() || !(socket->IsMain() || socket->IsConstant())) continue;
    if (!SocketAppliesTo(*socket, element) || socket->FuncKind != kind) continue;
    if (!EngineFunctionals().WatchesParam(*functional, socket->ParamNo)) continue;
    if (object && !Source_isActual(*object, *socket, element)) continue;
    return true;
  }
  return false;
}

bool TChangeWaves::Source_isActual(TStructVal& object, TSocket& socket, std::uint32_t) {
  // The declaration keeps no hierarchy sources. A nested object's source is missing when the
  // reference its first transport hop reads is empty or of a type the hop refuses.
  if (!object.HasAddr() || socket.IsConstant()) return true;
  // Only the first hop is examined. A source that needs no transport, or whose reference attribute
  // does not map to this object, counts as present.
  TSocket* hop = socket.GetS;
  if (!hop || !hop->IsTransport()) return true;
  TAttr* attr = object.MapAttr(socket.GetA);
  if (!attr) return true;
  std::unique_ptr<TCustomVal> value = object.ReadAttr(attr->IDA, 0);
  if (!value || TCustomVal::IsEmpty(value.get())) return false;
  if (hop->ValueType) {
    auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value.get()));
    // An address with object id 0 is not checked for its type and counts as present.
    if (addr && addr->GetObjectID() != 0) {
      // The struct value is made only to learn the type of the object referred to. One without a
      // type is not refused.
      std::unique_ptr<TStructVal> reached = TStructVal::CreateByAddr(*addr);
      if (reached->Type && !reached->Type->ISA(hop->ValueType)) return false;
    }
  }
  return true;
}

bool TChangeWaves::SourcesRefuseClearing(TStructVal* object, TAttr& attr, int mode,
                                         std::uint32_t element) {
  // True when at least one main source is usable and none of the usable ones has option 5. A
  // single usable source with that option answers false at once, since RunReverseSockets can then
  // write the change back to it.
  TFunctional* functional = attr.CalcFunc.get();
  if (!functional) return false;
  bool active = false;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, kSocketSourceInactive)) {
    if (!socket->IsIn() || !socket->IsMain() || !SocketAppliesTo(*socket, element)) continue;
    if (socket->FuncKind != fkCalc) continue;
    if (!EngineFunctionals().WatchesParam(*functional, socket->ParamNo)) continue;
    // Every main socket carries data; the modes differ only in what a functional watches.
    (void)mode;
    if (object && !Source_isActual(*object, *socket, element)) continue;
    if (socket->HasOption(5)) return false;
    active = true;
  }
  return active;
}

// --- reverse sockets ----------------------------------------------------------------------------

void TChangeWaves::RunReverseSockets(TModifyCustom& point, bool& changed) {
  // For each socket with option 5 the value to give back is worked out, the sources are found
  // along GetS, and each is written through ReverseOut.
  changed = false;
  TFunctional* functional = point.Attr.CalcFunc.get();
  if (!functional) return;
  TEngineFunctionals& functionals = EngineFunctionals();
  TSocket* socket = nullptr;
  while (point.Attr.NextSocket(socket, 0)) {
    if (!socket->HasOption(5) || !SocketAppliesTo(*socket, point.Element)) continue;
    // The values the parameter's other sockets bring, for a functional that combines them.
    std::vector<std::unique_ptr<TCustomVal>> kept;
    // Raw pointers into the copies held by kept. The copies lie on the heap, so they do not move
    // when the vectors grow, and kept must live until ReverseValue has returned.
    std::vector<TCustomVal*> others;
    if (!functionals.IsEqualityKind(*functional)) {
      // The parameter walk runs with the point set to fkCalc. The former kind is put back on both
      // ways out, also when the walk raises.
      const std::uint8_t kind = point.FuncKind;
      point.FuncKind = fkCalc;
      try {
        std::unique_ptr<TGetParamDataRec> record =
            NewParamData(point, socket->ParamNo, false, nullptr);
        // Leaves out the socket being reversed; its present value is the one about to be replaced
        // and must not count among the others.
        record->SkippedIDS = socket->IDS;
        while (NextParamValue(FEngine, *record)) {
          kept.push_back(TCustomVal::Copy(TValRef::GetVal(record->Value.get()), true));
          others.push_back(kept.back().get());
        }
      } catch (...) {
        point.FuncKind = kind;
        throw;
      }
      point.FuncKind = kind;
    }
    // One value serves all the sources of this socket, unless the reverse is iterative and works
    // out a value for each source.
    std::unique_ptr<TCustomVal> value =
        functionals.ReverseValue(*functional, point, socket->ParamNo, others);
    const bool iterative = functionals.IsParamOptional(*functional, socket->ParamNo);
    std::uint32_t element = 0;
    switch (WaveKind(*socket)) {
      case wkEveryElement: RaiseError("недопустимая ветка");
      case wkSameElement: element = point.Element; break;
      case wkWhole: element = 0; break;
      default: RaiseCaseOutOfRangeProc("ChooseWaveKind(ReverseSocket)");
    }
    std::unique_ptr<TValRef> start;
    // When the socket has a context, the walk to the sources starts from the value read there. If
    // that is not ready the change raises, unlike in MainWave, which passes over such an element.
    if (TAttr* end = socket->GetCtxS ? point.Object.MapAttr(socket->GetCtxA) : nullptr) {
      bool notReady = false;
      start = FEngine.ReadThroughSocket(point.Object, *end, &notReady, element, socket->GetCtxS);
      if (notReady)
        throw ETransactError(
            "реверс не смог отработать, так как реверсный источник находится в деотработанном "
            "состоянии",
            true, static_cast<std::int32_t>(element), &point.Attr,
            TAtomValue::Copy(point.Object.Addr.get()));
    }
    TGetIterator sources(FEngine, &point.Object, nullptr, TValRef::GetVal(start.get()), nullptr,
                         element, socket->GetS, point.Object.MapAttr(socket->GetA));
    // Only an iterative reverse needs what each source brings.
    sources.NoCalculation = !iterative;
    // Made once per socket and handed to every step, so a functional can carry over from one
    // source to the next.
    std::unique_ptr<TIterateReverseSafe> state =
        iterative ? functionals.BeginIterativeReverse(*functional, point, socket->ParamNo)
                  : nullptr;
    while (sources.Step()) {
      if (!sources.CurObject || !sources.CurAttr || !sources.CurSocket) continue;
      std::unique_ptr<TCustomVal> step;
      if (iterative) {
        step = functionals.IterativeReverseStep(*functional, point, socket->ParamNo, state.get(),
                                                sources.CurAttr->Exactness,
                                                TValRef::GetVal(sources.Value.get()),
                                                TValRef::GetVal(sources.OtherValue.get()));
        // No value from the step means that this source is left as it is.
        if (!step) continue;
      }
      // Names this attribute's socket as the origin, so that the wave set off by the write to the
      // source passes it over in MainWave.
      TSkipSource skip;
      skip.Object = &point.Object;
      skip.IDS = socket->IDS;
      skip.Socket = socket;
      skip.Element = element;
      TSingleReverseImpulse impulse(iterative ? step.get() : value.get());
      bool written = false;
      FEngine.ReverseOut(*sources.CurObject, *sources.CurAttr, &written, &skip, impulse, 0,
                         TargetElement(*sources.CurSocket, element));
      // Gathered over all sources and sockets: one write that took effect is enough, and a later
      // one without effect does not reset it.
      if (written) changed = true;
    }
  }
}

}  // namespace kr
