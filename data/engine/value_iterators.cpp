/*
 * Follows chains of sockets from object to object and reads the values found at their ends,
 * honouring changes of the session that are still under way. The base iterator walks one link and
 * nests another iterator for the next link, so a candidate surfaces from the innermost level
 * outwards; the set and get variants decide where a chain goes on and what is computed at its end.
 * Reading through a socket builds a get iterator, which itself reads its chain ends through
 * sockets, so the two recurse into each other. Parameter values of a modify point are drawn on top
 * of that, socket after socket, with the arriving impulse served first. The plain iterators at the
 * end walk stored values of an attribute and open the objects they refer to.
 */
#include "data/engine/value_iterators.h"

#include "data/engine/change_waves.h"
#include "data/engine/data_engine.h"
#include "foundation/base/errors.h"

namespace kr {

namespace {

// The walk keeps its own copy because the value it comes from may be only borrowed. The cast
// relies on a copy of a struct value being a struct value again.
std::unique_ptr<TStructVal> CopyObject(TStructVal& object) {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(&object, false);
  return std::unique_ptr<TStructVal>(static_cast<TStructVal*>(copy.release()));
}

// Nil in gives nil out, so callers can test the reference alone; otherwise the reference takes
// over the released value.
std::unique_ptr<TValRef> OwnedRef(std::unique_ptr<TCustomVal> value) {
  return value ? std::make_unique<TValRef>(value.release(), true) : nullptr;
}

// A reference the caller may keep after the iterator that made it is gone.
std::unique_ptr<TValRef> KeepOwned(std::unique_ptr<TValRef> ref) {
  if (ref) ref->MakeOwned();
  return ref;
}

// Accepts nil, which counts as no transport; a true answer therefore also proves that the socket
// may be dereferenced.
bool IsTransportSocket(const TSocket* socket) { return socket && socket->IsTransport(); }

// Reads through chain ends nested deeper than this come from a declaration whose chain ends lead
// back into themselves.
constexpr int kMaxSocketReadDepth = 64;
// Chains longer than this come from socket links and references that lead round in a circle.
constexpr int kMaxChainLinks = 1000;

}  // namespace

// A state modifier holds one value for both sides, so for a transport socket the new state decides
// which side is empty: going to dsHidden gives old = value, new = nil; going to dsNormal gives old
// = nil, new = value. Other sockets see the same value on both sides. The pointer stays the
// modifier's, so callers copy what they keep.
TCustomVal* ModifierNewValue(TModifier& modifier, bool transport) {
  if (auto* state = dynamic_cast<TValueStateModifier*>(&modifier))
    return transport && state->NewState == dsHidden ? nullptr : state->Value.get();
  return modifier.CurrentValue();
}

// A single modifier keeps its old value apart. A modifier of neither tested class answers its
// current value here too, so its old and new sides are the same.
TCustomVal* ModifierOldValue(TModifier& modifier, bool transport) {
  if (auto* single = dynamic_cast<TSingleModifier*>(&modifier)) return single->OldVal.get();
  if (auto* state = dynamic_cast<TValueStateModifier*>(&modifier))
    return transport && state->NewState == dsNormal ? nullptr : state->Value.get();
  return modifier.CurrentValue();
}

// --- reading through sockets (the engine's part) ---------------------------------------------

std::unique_ptr<TCustomVal> TDataEngine::ReadStoredValue(TStructVal& object, TAttr& attr,
                                                         bool* notReady, TSocket* socket,
                                                         std::uint32_t element) {
  // With no socket there is no side to choose, so the overload without one answers, including the
  // notReady flag.
  if (!socket) return ReadStoredValue(object, attr, notReady, element);
  if (notReady) *notReady = false;
  // Objects are not kept in hierarchies by the declaration: every object is the top of its
  // own, so a socket that serves the top only always serves.
  if (attr.IsArray() && element == 0 && socket->Element == 0) return nullptr;
  // While a session modifier holds the element, the socket must see either the old or the new
  // value, depending on the modifier's phase and on how far the wave has come.
  if (object.GetAttrState(attr.IDA, element) == kDataStateModifier) {
    TModifier* modifier = SessionModifier(object.GetAttrModifier(attr.IDA, element));
    // The element is held by a modifier, but SessionModifier gave none for it: the read answers
    // nil and leaves notReady false.
    if (!modifier) return nullptr;
    const bool param = socket->IsParam() || socket->IsTransport();
    const int order = attr.SocketOrderIndex(socket);
    // A socket counts as passed once the modifier's index has reached its place in the order. With
    // order 2, index 1 is not passed and index 2 is; a negative order is never passed.
    const bool passed = order >= 0 && modifier->SocketIndex >= order;
    switch (SocketValueCode(modifier->Phase, param, passed)) {
      case svcOld:
        return TCustomVal::Copy(ModifierOldValue(*modifier, socket->IsTransport()), true);
      case svcNew:
        return TCustomVal::Copy(ModifierNewValue(*modifier, socket->IsTransport()), true);
      case svcNone:
        // The wave has not worked this source off for the socket yet.
        if (notReady) *notReady = true;
        return nullptr;
    }
  }
  // Outside a modification a hidden element is nil to a transport socket, in line with the sides
  // chosen for state modifiers; other sockets still read it.
  if (socket->IsTransport() && object.IsAttrHidden(attr.IDA, element)) return nullptr;
  return object.ReadAttr(attr.IDA, element);
}

// Answers the value of the first candidate the chain accepts, even when that candidate is not
// ready, and nil when there is none.
std::unique_ptr<TValRef> TDataEngine::ReadThroughSocket(TStructVal& object, TAttr& attr,
                                                        bool* notReady, std::uint32_t element,
                                                        TSocket* socket) {
  // Cleared before the early returns, so that nil from a missing or removed socket is not taken
  // for a value still pending.
  if (notReady) *notReady = false;
  if (!socket) return nullptr;
  // A removed socket is logged and read as nil instead of raising, so one stale link does not
  // abort the whole calculation.
  if (socket->Removed || socket->Deleted) {
    DataEngineLog().Write("Помарка в метаданных! Запрос значения через удаленный сокет: " +
                          (object.Type ? object.Type->Name : std::string()) + "." +
                          attr.GetDisplayName() + "." + std::to_string(socket->IDS));
    return nullptr;
  }
  // Chain ends are read through chains of their own; a declaration whose chain ends lead back
  // into themselves would read forever.
  thread_local int depth = 0;
  // Tested before the increment: 64 reads may be nested on a thread, the 65th raises, and the
  // raise leaves the counter as it was.
  if (depth >= kMaxSocketReadDepth)
    RaiseError("Зацикленная цепочка сокетов: " + (object.Type ? object.Type->Name : std::string()) +
               "." + attr.Name + "." + std::to_string(socket->IDS));
  ++depth;
  // Lowers the counter on every way out, exceptions included; without it a failed read would use
  // up depth for the rest of the thread's life. The iterator declared after it is destroyed first,
  // still within the counted depth.
  struct TLeave {
    int& Depth;
    ~TLeave() { --Depth; }
  } leave{depth};
  TGetIterator sources(*this, &object, nullptr, nullptr, nullptr, element, socket, &attr);
  if (!sources.Step()) return nullptr;
  if (notReady) *notReady = sources.NotReady;
  return KeepOwned(std::move(sources.Value));
}

// The element comes from the argument, not from record.Element, so a functional can read a
// neighbouring element of the same attribute. Passing no notReady means a pending source simply
// looks like nil.
std::unique_ptr<TCustomVal> TDataEngine::ReadStoredValueAt(TOutCalcRecord& record,
                                                           std::uint32_t element) {
  if (!record.Object || !record.Attr) return nullptr;
  return ReadStoredValue(*record.Object, *record.Attr, nullptr, record.Socket, element);
}

// Unlike ReadThroughSocket this goes on past nil and empty values until one has content. The
// answer is a copy because the iterator owns the value and ends with this call.
std::unique_ptr<TCustomVal> TDataEngine::FirstSourceValue(TStructVal& object, TAttr& attr,
                                                          TSocket& socket,
                                                          std::uint32_t element) {
  TGetIterator sources(*this, &object, nullptr, nullptr, nullptr, element, &socket, &attr);
  while (sources.Step()) {
    TCustomVal* value = TValRef::GetVal(sources.Value.get());
    if (value && !TCustomVal::IsEmpty(value)) return TCustomVal::Copy(value, true);
  }
  return nullptr;
}

// --- chain iterators ------------------------------------------------------------------------

TCustomIterator::TCustomIterator(TDataEngine& engine, TStructVal* start, std::uint32_t element,
                                 TSocket* socket, TAttr* attr)
    : Engine(engine), Start(start), Element(element), LinkSocket(socket), LinkAttr(attr) {}

TCustomIterator::~TCustomIterator() = default;

// With option 0 the link works element by element and takes the element of the walk; otherwise the
// socket names a fixed one. For a walk at element 3 and a socket with Element 0, the answer is 3
// with the option and 0 without.
std::uint32_t TCustomIterator::LinkElement() const {
  if (!LinkSocket || LinkSocket->HasOption(0)) return Element;
  return static_cast<std::uint32_t>(LinkSocket->Element);
}

std::uint32_t TCustomIterator::LinkIDE() const {
  return LinkObject && LinkObject->Addr ? LinkObject->Addr->GetIDE() : 0;
}

// Finds the declared attribute's counterpart on the object just reached; nil when there is no
// object, and the nested iterator must cope with a nil attribute.
TAttr* TCustomIterator::MapOnLinkObject(const TAttr* attr) const {
  return LinkObject && attr ? LinkObject->MapAttr(attr) : nullptr;
}

// State 0 has not started, 1 still has list elements to take, 2 has taken its last object. False
// is final: by then the state is 2 and no nested iterator is left, so further calls answer false
// as well.
bool TCustomIterator::Step() {
  // Each pass either ends the walk or moves it on by one candidate, so the loop ends with the
  // objects the link values hold.
  for (;;) {
    bool result = false;
    switch (State) {
      case 0:
        // The order matters: a given value replaces the link's own source. Next, a main or
        // parameter socket begins at the start object itself, borrowed; only then is the link
        // attribute's stored value read.
        if (GivenValue) {
          LinkValue = std::make_unique<TValRef>(GivenValue, false);
        } else if (LinkSocket && (LinkSocket->IsMain() || LinkSocket->IsParam())) {
          LinkValue = std::make_unique<TValRef>(Start, false);
        } else if (Start && LinkAttr) {
          LinkValue = OwnedRef(Engine.ReadStoredValue(*Start, *LinkAttr, nullptr, LinkSocket,
                                                   LinkElement()));
        }
        result = Advance();
        break;
      case 1:
        result = Advance();
        break;
      case 2:
        // The last object of this link is taken, but the chain behind it may still have
        // candidates.
        if (Nested && Nested->Step()) {
          result = true;
        } else {
          Nested.reset();
          result = false;
        }
        break;
      default:
        RaiseCaseOutOfRangeProc("State");
    }
    if (!result) return false;
    // TakeCurrent may clear this to reject the candidate; the loop then looks for the next one
    // instead of ending the walk.
    bool accept = true;
    TakeCurrent(accept);
    if (accept) return true;
  }
}

bool TCustomIterator::Advance() {
  // The open nested chain is drained before the next object is taken, which makes the walk depth
  // first. Nested starts from LinkObject, so that object must not be replaced while the nested
  // iterator is in use.
  if (Nested) {
    if (Nested->Step()) return true;
    Nested.reset();
  }
  while (NextObject()) {
    // A list element without a usable address leaves LinkObject nil; it is passed over without
    // ending the list.
    if (!LinkObject || Filtered(*LinkObject)) continue;
    // No further link: this object itself is the candidate.
    if (!NextLink()) return true;
    // The outermost iterator has depth 0, so the error comes when an iterator at depth 1000 still
    // finds a next link.
    if (Depth >= kMaxChainLinks)
      RaiseError("Зацикленная цепочка сокетов: " +
                 (LinkObject->Type ? LinkObject->Type->Name : std::string()) + "." +
                 (LinkAttr ? LinkAttr->Name : std::string()) + "." +
                 std::to_string(LinkSocket ? LinkSocket->IDS : 0));
    Nested = MakeNested();
    // MakeNested does not set the depth, so it must be set here before the first Step, or the
    // circle check would never trigger.
    Nested->Depth = Depth + 1;
    // An object whose chain yields nothing is dropped, and the loop goes on to the next object.
    if (Nested->Step()) return true;
    Nested.reset();
  }
  return false;
}

// Clears LinkObject first, so an element that cannot be used leaves nil rather than the previous
// object. The position is 1-based.
void TCustomIterator::TakeListElement(TCustomVal& list) {
  LinkObject.reset();
  std::unique_ptr<TAtomValue> data, key;
  TListEditing* lists = ListEditingOrNil();
  if (lists) lists->ElementAt(list, FListPosition, data, key);
  auto* addr = dynamic_cast<TAtomDataAddr*>(data.get());
  // An unset address or object ID 0 refers to no object.
  if (addr && !addr->IsUnset() && addr->GetObjectID() != 0) {
    LinkObject = TStructVal::CreateByAddr(*addr);
    return;
  }
  if (auto* outer = dynamic_cast<TOuterListVal*>(&list))
    DataEngineLog().WriteFmt("IDL = %d Count=%d pos=%d",
                             {static_cast<std::int64_t>(outer->IDL), FListCount, FListPosition});
}

// True means a position was taken, not that it holds an object: LinkObject may be nil. The state
// moves ahead to 2 together with the last object, so a list of 3 is in state 1 after elements 1
// and 2 and in state 2 after element 3.
bool TCustomIterator::NextObject() {
  switch (State) {
    case 0: {
      TCustomVal* value = TValRef::GetVal(LinkValue.get());
      if (!value) {
        State = 2;
        return false;
      }
      if (auto* object = dynamic_cast<TStructVal*>(value)) {
        State = 2;
        LinkObject = CopyObject(*object);
        // For a transport hop, unless its attribute is vmOutside, the object counts only when it
        // has a point. The state is already 2, so false ends this link.
        if (!IsTransportSocket(LinkSocket) || (LinkAttr && LinkAttr->ValMethod() == vmOutside))
          return true;
        return LinkObject->HasPoint();
      }
      if (auto* list = dynamic_cast<TListVal*>(value)) {
        TListEditing* lists = ListEditingOrNil();
        FListCount = lists ? lists->ElementCount(*list) : 0;
        if (FListCount <= 0) {
          State = 2;
          return false;
        }
        FListPosition = 1;
        TakeListElement(*list);
        // A list of one element goes straight to state 2.
        State = FListPosition >= FListCount ? 2 : 1;
        return true;
      }
      if (auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value))) {
        State = 2;
        // The state was set before this test, so a reference to nothing ends the link for good.
        if (addr->IsUnset() || addr->GetObjectID() == 0) return false;
        LinkObject = TStructVal::CreateByAddr(*addr);
        return true;
      }
      RaiseUnexpectedBranch("if EnumedValue.Val is");
    }
    case 1: {
      // LinkValue must stay the same list between calls; the element count was taken once in state
      // 0 and is not read again.
      auto* list = dynamic_cast<TListVal*>(TValRef::GetVal(LinkValue.get()));
      if (!list)
        RaiseError("Ветка не ожидалась к исполнению {30F9C94E-CA37-4D21-A34E-0C501C6FE254}");
      ++FListPosition;
      TakeListElement(*list);
      if (FListPosition >= FListCount) State = 2;
      return true;
    }
    case 2:
      return false;
    default:
      RaiseCaseOutOfRangeProc("State");
  }
}

// True makes Advance skip the object together with the whole chain behind it. An object without a
// type, or a socket without a value type, is not held to the type constraint.
bool TCustomIterator::Filtered(TStructVal& object) {
  // The declaration keeps no required element for a transport hop; the type constraint of a hop
  // is the socket's own type.
  if (IsTransportSocket(LinkSocket) && LinkSocket->ValueType && object.Type &&
      !object.Type->ISA(LinkSocket->ValueType))
    return true;
  return IsFiltered(object);
}

// The current pointers are not owned: they lead into the innermost iterator's LinkObject and hold
// only until the next Step.
void TCustomIterator::TakeCurrent(bool&) {
  if (Nested) {
    CurObject = Nested->CurObject;
    CurAttr = Nested->CurAttr;
    CurSocket = Nested->CurSocket;
    NotReady = Nested->NotReady;
    return;
  }
  CurObject = LinkObject.get();
  CurAttr = LinkAttr;
  CurSocket = LinkSocket;
  NotReady = false;
}

// --- set iterator -----------------------------------------------------------------------------

TSocket* TSetIterator::NextLink() {
  // A set chain ends at a main socket even if SetS is filled; a get chain ends only where GetS is
  // nil.
  if (!LinkSocket || LinkSocket->IsMain()) return nullptr;
  return LinkSocket->SetS;
}

std::unique_ptr<TCustomIterator> TSetIterator::MakeNested() {
  TSocket* next = LinkSocket->SetS;
  // The next link receives LinkElement(), so a fixed element of this socket replaces the walk's
  // element from here on. The get iterator hands on Element unchanged.
  auto nested = std::make_unique<TSetIterator>(Engine, LinkObject.get(), LinkElement(), next,
                                               MapOnLinkObject(LinkSocket->SetA));
  nested->PassedElement = PassedElement;
  return nested;
}

void TSetIterator::TakeCurrent(bool& accept) {
  Value.reset();
  if (Nested) {
    // The nested iterator keeps its value and this level only borrows it, so the reference is
    // dropped at the top of each call.
    Value = TValRef::Borrow(static_cast<TSetIterator&>(*Nested).Value.get());
    TCustomIterator::TakeCurrent(accept);
    return;
  }
  bool notReady = false;
  // The context value is read on the object this link starts from, not on the object it has
  // reached.
  if (LinkSocket && LinkSocket->GetCtxS && Start) {
    if (TAttr* end = Start->MapAttr(LinkSocket->GetCtxA))
      Value = Engine.ReadThroughSocket(*Start, *end, &notReady, LinkElement(), LinkSocket->GetCtxS);
  }
  TCustomIterator::TakeCurrent(accept);
  // Merged only now because the base call has just overwritten NotReady.
  NotReady = NotReady || notReady;
}

// --- get iterator -----------------------------------------------------------------------------

TGetIterator::TGetIterator(TDataEngine& engine, TStructVal* start, TFullIncomingImpulse* impulse,
                           TCustomVal* given, TStructVal* target, std::uint32_t element,
                           TSocket* socket, TAttr* attr)
    : TCustomIterator(engine, start, element, socket, attr),
      Target(target),
      TargetGiven(given),
      Impulse(impulse) {
  // A given value serves twice: as TargetGiven, and here as the source the walk starts from.
  GivenValue = given;
}

TSocket* TGetIterator::NextLink() { return LinkSocket ? LinkSocket->GetS : nullptr; }

// The nested iterator gets no given value, or it would start from that value instead of its own
// link; TargetGiven is handed down separately.
std::unique_ptr<TCustomIterator> TGetIterator::MakeNested() {
  auto nested = std::make_unique<TGetIterator>(Engine, LinkObject.get(), Impulse, nullptr, Target,
                                               Element, LinkSocket->GetS,
                                               MapOnLinkObject(LinkSocket->GetA));
  nested->TargetGiven = TargetGiven;
  nested->NoCalculation = NoCalculation;
  return nested;
}

// Passes over the object the impulse came from. The address is compared as it stands and then with
// its IDE set to 0: a candidate with IDE 2 also matches a source address with IDE 0. The clearing
// is done on a copy, leaving the object's own address intact.
bool TGetIterator::IsFiltered(TStructVal& object) {
  TStructVal* source = Impulse ? Impulse->SourceObject() : nullptr;
  if (!source || !source->Addr || !object.Addr) return false;
  if (TAtomDataAddr::SameObjectAddr(*source->Addr, object.Addr.get())) return true;
  std::unique_ptr<TAtomDataAddr> cleared = TAtomDataAddr::CopyDataAddr(object.Addr.get());
  cleared->SetIDE(0);
  return TAtomDataAddr::SameObjectAddr(*source->Addr, cleared.get());
}

void TGetIterator::TakeCurrent(bool& accept) {
  TCustomIterator::TakeCurrent(accept);
  Value.reset();
  OtherValue.reset();
  Side0.reset();
  Side1.reset();
  if (Nested) {
    auto& nested = static_cast<TGetIterator&>(*Nested);
    // Moved, not borrowed: the calculation was done once at the innermost level, and each level
    // passes the results outwards.
    Value = std::move(nested.Value);
    OtherValue = std::move(nested.OtherValue);
    Side0 = std::move(nested.Side0);
    Side1 = std::move(nested.Side1);
    return;
  }
  // The attribute may have no counterpart on the object reached; such a candidate is rejected and
  // the walk goes on.
  if (!CurObject || !CurAttr || !CurSocket) {
    accept = false;
    return;
  }
  const std::uint32_t element = LinkElement();
  // Reads both chain ends, 0 and 1. An end without a socket or without a mapped attribute leaves
  // its side nil, and one end not being ready marks the whole candidate.
  for (int side = 0; side < 2; ++side) {
    TSocket* end = CurSocket->ChainSocket(side == 1);
    TAttr* endAttr = end ? CurObject->MapAttr(CurSocket->ChainAttr(side == 1)) : nullptr;
    if (!endAttr) continue;
    bool notReady = false;
    (side == 0 ? Side0 : Side1) =
        Engine.ReadThroughSocket(*CurObject, *endAttr, &notReady, element, end);
    NotReady = NotReady || notReady;
  }
  // The candidate stays accepted with a nil Value; only the objects and the two sides are wanted
  // then.
  if (NoCalculation) return;
  TOutCalcRecord record;
  record.Object = CurObject;
  record.Attr = CurAttr;
  record.Element = element;
  record.Socket = CurSocket;
  bool notReady = false;
  record.Source = Engine.ReadStoredValue(*CurObject, *CurAttr, &notReady, CurSocket, element);
  // A pending stored value delays the candidate only for a parameter socket; for others Source is
  // just nil.
  if (CurSocket->IsParam()) NotReady = NotReady || notReady;
  // The near parameter is read at chain end 0; a keyed functional's key is the other value.
  record.P1 = AtomOf(TValRef::GetVal(Side0.get()));
  std::unique_ptr<TCustomVal> key;
  std::unique_ptr<TCustomVal> result =
      EngineFunctionals().CalculateSocketKeyed(*CurSocket, record, key);
  // A functional without a result rejects the candidate, so Step tries the next object.
  if (!result) {
    accept = false;
    return;
  }
  Value = OwnedRef(std::move(result));
  if (key) OtherValue = OwnedRef(std::move(key));
}

// --- parameter values ---------------------------------------------------------------------------

TGetParamDataRec::~TGetParamDataRec() = default;

// The record keeps the impulse pointer without owning it, so the impulse must outlive the
// stepping.
std::unique_ptr<TGetParamDataRec> NewParamData(TModifyCustom& point, std::int32_t param,
                                               bool impulseSocketOnly,
                                               TFullIncomingImpulse* impulse) {
  auto record = std::make_unique<TGetParamDataRec>(point, param);
  record->ImpulseSocketOnly = impulseSocketOnly;
  record->Impulse = impulse;
  return record;
}

// The search goes on after the socket passed in, and nil starts from the first; hand the same
// variable back to get the next match. Input sockets that are main or constant are accepted, the
// two kinds NextParamValue can work off.
bool FindParamSocket(TModifyCustom& point, std::int32_t param, TSocket*& socket) {
  while (point.Attr.NextSocket(socket, kSocketSourceInactive)) {
    if (!socket->IsIn() || !(socket->IsMain() || socket->IsConstant())) continue;
    if (socket->ParamNo != param || socket->FuncKind != point.FuncKind) continue;
    if (!SocketAppliesTo(*socket, point.Element)) continue;
    return true;
  }
  return false;
}

namespace {

// The next accepted socket of the record after its current one; nil when none.
TSocket* NextAcceptedSocket(TGetParamDataRec& record) {
  // In this mode the impulse's socket is the only source, so there is never a next one.
  if (record.ImpulseSocketOnly) return nullptr;
  TSocket* socket = record.CurSocket;
  while (FindParamSocket(record.Point, record.ParamNo, socket))
    if (socket->IDS != record.SkippedIDS) return socket;
  return nullptr;
}

void MakeCurrent(TGetParamDataRec& record, TSocket* socket) {
  record.CurSocket = socket;
  // The iterator goes before StartValue because its TargetGiven points into that value.
  record.Iterator.reset();
  record.StartValue.reset();
  // The declaration keeps no element-wise mark apart from option 0: an element-wise socket
  // reads the point's own element.
  record.ElementWise = false;
  record.CurElement = record.Point.Element;
}

// Compares the socket by identity; without an impulse or a current socket the answer is no.
bool ImpulseCameThrough(const TGetParamDataRec& record) {
  return record.Impulse && record.Impulse->Socket && record.CurSocket &&
         record.Impulse->Socket == record.CurSocket;
}

}  // namespace

// State 0 picks the first socket, 1 draws values from the current one, 2 moves on to the next, 3
// is finished for good. Setting again runs the new state within the same call, so sockets that
// yield nothing are not seen by the caller.
bool NextParamValue(TDataEngine& engine, TGetParamDataRec& record) {
  bool answer = false;
  for (bool again = true; again;) {
    again = false;
    switch (record.State) {
      case 0:
      case 2: {
        TSocket* socket = nullptr;
        if (record.State == 0) {
          record.ImpulseUsed = false;
          // Impulse-only without an impulse falls to NextAcceptedSocket, which answers nil in that
          // mode, so the record ends without values.
          socket = record.ImpulseSocketOnly && record.Impulse ? record.Impulse->Socket
                                                              : NextAcceptedSocket(record);
        } else {
          socket = NextAcceptedSocket(record);
        }
        if (!socket) {
          record.State = 3;
          answer = false;
          break;
        }
        MakeCurrent(record, socket);
        record.State = 1;
        again = true;
        break;
      }
      case 1: {
        TSocket& socket = *record.CurSocket;
        if (socket.IsConstant()) {
          TAttr* attr = &record.Point.Attr;
          record.ConstantValue = EngineFunctionals().SourceValue(socket, record.Point.Object, attr);
          // The reference only borrows; ConstantValue in the record keeps the constant alive. A
          // constant gives exactly one value, hence state 2.
          record.Value = std::make_unique<TValRef>(record.ConstantValue.get(), false);
          record.OtherValue.reset();
          record.State = 2;
          answer = true;
          break;
        }
        if (!socket.IsMain()) RaiseCaseOutOfRangeProc("Rec.CurSocket.Kind");
        // The impulse that arrived through this socket first.
        if (!record.ImpulseUsed && ImpulseCameThrough(record)) {
          // Marked before the data is looked at, so the impulse is served at most once per record
          // and the following call goes on to the iterator.
          record.ImpulseUsed = true;
          if (auto* direct = dynamic_cast<TDirectIID*>(record.Impulse->Data.get())) {
            // A keyed value comes with its key; any other with the old value.
            record.Value = TValRef::Borrow(direct->NewValue.get());
            record.OtherValue = TValRef::Borrow(direct->NewKey ? direct->NewKey.get()
                                                                : direct->OldValue.get());
            answer = true;
            break;
          }
          if (auto* data = dynamic_cast<TURDataIID*>(record.Impulse->Data.get())) {
            record.ImpulseHasValue = true;
            // Outside wpReset the impulse's data gives no value here and the source is read by the
            // walk below.
            if (data->Phase() == wpReset) {
              record.Value = TValRef::Borrow(data->Value.get());
              record.OtherValue = TValRef::Borrow(data->Other.get());
              answer = true;
              break;
            }
          }
        }
        // Made once per socket and kept in the record: the state stays 1, so later calls resume
        // the same walk.
        if (!record.Iterator) {
          TStructVal& object = record.Point.Object;
          const bool through = ImpulseCameThrough(record);
          if (through) {
            record.StartValue = TValRef::Borrow(record.Impulse->ValueRef.get());
          } else if (TAttr* end = object.MapAttr(socket.GetCtxA); end && socket.GetCtxS) {
            record.StartValue =
                engine.ReadThroughSocket(object, *end, nullptr, record.CurElement, socket.GetCtxS);
          }
          // The impulse's own source gave its value above already: the walk passes it over.
          record.Iterator = std::make_unique<TGetIterator>(
              engine, &object, through ? record.Impulse : nullptr, nullptr, &object,
              record.CurElement, socket.GetS, object.MapAttr(socket.GetA));
          // Set after construction and not passed as the given value: the walk must still start
          // from its link, with the start value only at hand for the target.
          record.Iterator->TargetGiven = TValRef::GetVal(record.StartValue.get());
        }
        bool found = false;
        while (record.Iterator->Step()) {
          // Sources whose wave has not come through yet are left out rather than reported as
          // empty.
          if (record.Iterator->NotReady) continue;
          record.Value = std::move(record.Iterator->Value);
          record.OtherValue = std::move(record.Iterator->OtherValue);
          found = true;
          break;
        }
        if (found) {
          answer = true;
          break;
        }
        // The socket is exhausted; the next one is tried in this same call.
        record.Iterator.reset();
        record.State = 2;
        again = true;
        break;
      }
      case 3:
        answer = false;
        break;
      default:
        RaiseCaseOutOfRangeProc("ParamDataRec.State");
    }
  }
  // Counts calls, the final one that answers false included.
  ++record.Index;
  return answer;
}

void ForEachParamValue(TDataEngine& engine, TModifyCustom& point, std::int32_t param,
                       TFullIncomingImpulse* impulse,
                       const std::function<void(TCustomVal*, TCustomVal*)>& step) {
  std::unique_ptr<TGetParamDataRec> record = NewParamData(point, param, false, impulse);
  // The step gets bare pointers, either of which may be nil; they hold only during the call
  // because the next value replaces the references.
  while (NextParamValue(engine, *record))
    step(TValRef::GetVal(record->Value.get()), TValRef::GetVal(record->OtherValue.get()));
  FreeParamData(record);
}

// Answers the attribute of the last link and the element of the socket that link leads to. For a
// chain S0 to S1 by A1 and S1 to S2 by A2, that is A2 with S2's element; a socket without GetS
// gives nil and 0.
TAttr* ChainFarEnd(const TSocket& socket, std::uint32_t& element) {
  element = 0;
  TAttr* attr = nullptr;
  const TSocket* link = &socket;
  // Bounded: a damaged declaration may link a chain into a circle.
  for (int step = 0; step < MaxChainSteps && link->GetS; ++step) {
    attr = link->GetA;
    link = link->GetS;
  }
  if (attr) element = static_cast<std::uint32_t>(link->Element);
  return attr;
}

// Only the first matching main socket counts: if it has no chain the answer is nil and no further
// socket is tried. Constants are not considered.
TAttr* FindParamFarAttr(TAttr& attr, std::uint8_t kind, std::int32_t param, std::uint32_t element,
                        std::uint32_t& farElement) {
  farElement = 0;
  TSocket* socket = nullptr;
  while (attr.NextSocket(socket, kSocketSourceInactive)) {
    if (socket->IsIn() && socket->IsMain() && socket->FuncKind == kind &&
        socket->ParamNo == param && SocketAppliesTo(*socket, element))
      return ChainFarEnd(*socket, farElement);
  }
  return nullptr;
}

// --- stored values ------------------------------------------------------------------------------

TAttrElmValsIterator::TAttrElmValsIterator(TDataEngine& engine, TStructVal& object,
                                           std::int32_t ida)
    : FEngine(engine), FObject(object), FAttr(object.FindAttr(ida)) {}

// An array with ElementCount 3 gives elements 1, 2, 3; any other attribute gives element 0 once.
// True with a nil Current means the element exists but has no value. The attribute number given at
// construction must exist on the object.
bool TAttrElmValsIterator::Next() {
  if (!FStarted) {
    FStarted = true;
    if (FAttr->IsArray()) {
      if (FAttr->ElementCount <= 0) return false;
      Element = 1;
    } else {
      Element = 0;
    }
  } else {
    if (!FAttr->IsArray() || Element >= static_cast<std::uint32_t>(FAttr->ElementCount)) {
      Current.reset();
      return false;
    }
    ++Element;
  }
  Current = FEngine.ReadStoredValue(FObject, *FAttr, nullptr, Element);
  return true;
}

TValsIteratorCustom::~TValsIteratorCustom() = default;

// A list gives its elements, any other value gives itself once, borrowed, and nil gives nothing.
bool TValueValsIterator::Next() {
  auto* list = dynamic_cast<TListVal*>(FValue);
  if (!list) {
    if (Started) {
      FCurrent.reset();
      return false;
    }
    Started = true;
    if (!FValue) return false;
    FCurrent = std::make_unique<TValRef>(FValue, false);
    return true;
  }
  Started = true;
  TListEditing* lists = ListEditingOrNil();
  // Without list editing the count is 0, so the code below the check may use lists freely. The
  // count is read on each call.
  const int count = lists ? lists->ElementCount(*list) : 0;
  if (FPosition >= count) {
    FCurrent.reset();
    return false;
  }
  // Raised before the read because ElementAt counts from 1: the first call reads element 1, and a
  // list of 2 ends on the third call.
  ++FPosition;
  std::unique_ptr<TAtomValue> data, key;
  lists->ElementAt(*list, FPosition, data, key);
  FCurrent = data ? OwnedRef(TAtomVal::CreateAtom(std::move(data), list->Type)) : nullptr;
  return true;
}

bool TAllAttrValsIterator::Next() {
  Started = true;
  for (;;) {
    if (FValues && FValues->Next()) return true;
    // FValues points into the element value held by FElements, so it must go before FElements
    // moves on. A nil or empty element just brings the loop to the next one.
    FValues.reset();
    if (!FElements.Next()) return false;
    FValues = std::make_unique<TValueValsIterator>(FElements.GetList());
  }
}

TDObjIterator::~TDObjIterator() = default;

bool TDObjIterator::Next() {
  FCurrent = nullptr;
  while (FValues->Next()) {
    TCustomVal* value = FValues->CurrentRef();
    if (!value) return false;
    if (auto* object = dynamic_cast<TStructVal*>(value)) {
      FCurrent = object;
      ++FCount;
      return true;
    }
    auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value));
    if (!addr) return false;
    // References to no object are skipped and not counted.
    if (addr->IsUnset() || addr->GetObjectID() == 0) continue;
    // An object opened from an address is owned here and lives until the next address is opened;
    // one found directly as a value still belongs to FValues.
    FOwned = TStructVal::CreateByAddr(*addr);
    FCurrent = FOwned.get();
    ++FCount;
    return true;
  }
  return false;
}

}  // namespace kr
