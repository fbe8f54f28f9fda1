/*
 * Keeps an attribute's sockets in a vector of slot records and implements the socket's own copying
 * and link lookups. The IDS of a slot is its vector index plus one, and a base socket stores the
 * same number, so adding, replacing and deleting slots must keep both in step. The slot state
 * decides ownership: base sockets are freed with the map, inherited ones are left to the ancestor.
 * Sockets are given the map's Declaration, when there is one, and registered with it as they
 * enter.
 */
#include "metadata/model/decl_socket.h"

#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"

namespace kr {

// The byte is unsigned and srsHole (2) is the highest state, so one upper test is enough: 3
// raises.
TSocketsRecState CheckSocketsRecState(std::uint8_t state) {
  if (state > srsHole) RaiseCaseOutOfRangeProc("AState");
  return static_cast<TSocketsRecState>(state);
}

// --- TSockets -------------------------------------------------------------------------------

TSockets::~TSockets() {
  for (TSocketsRec& rec : FItems)
    if (rec.State != srsInherited) {
      TSocket* socket = rec.Socket;
      // The slot is emptied before the delete, so nothing that runs during destruction finds the
      // dying socket through the map.
      rec.Socket = nullptr;
      delete socket;
    }
}

const TSocketsRec& TSockets::Slot(std::int32_t ids) const {
  if (!HasIDS(ids)) plat::TList::Error("List index out of bounds (%d)", ids);
  return FItems[ids - 1];
}

TSocketsRec& TSockets::Slot(std::int32_t ids) {
  return const_cast<TSocketsRec&>(static_cast<const TSockets*>(this)->Slot(ids));
}

std::int32_t TSockets::AddSlot(TSocketsRecState state, TSocket* socket) {
  TSocketsRec rec;
  rec.State = state;
  rec.Socket = socket;
  return AddSlot(rec);
}

std::int32_t TSockets::AddSlot(const TSocketsRec& rec) {
  // Tested before the push, so a bad state leaves the map unchanged.
  CheckSocketsRecState(rec.State);
  FItems.push_back(rec);
  auto ids = static_cast<std::int32_t>(FItems.size());
  // An inherited slot only refers to the ancestor's socket, which keeps its own IDS.
  if (rec.Socket && rec.State != srsInherited) {
    rec.Socket->IDS = ids;
    if (Declaration) {
      if (rec.Socket->Declaration != Declaration) rec.Socket->SetDeclaration(Declaration);
      try {
        // On a refusal the slot stays in the map as a hole, so the number is used up and Count()
        // has grown by one.
        Declaration->RegisterEntity(rec.Socket, 0);
      } catch (...) {
        FItems.back().Socket = nullptr;  // refused: the caller keeps the socket
        FItems.back().State = srsHole;
        throw;
      }
    }
  }
  return ids;
}

void TSockets::SetSocket(std::int32_t ids, TSocket* socket) {
  TSocketsRec& rec = Slot(ids);
  TSocketsRecState state = rec.State;
  if (state != srsInherited && rec.Socket != socket) {
    // Inherited slots were excluded above, so what gets here is a hole that still holds a socket.
    // It is logged and the replacement goes on.
    if (rec.Socket && state != srsBase)
      DeclarationLog().Write(
          "WARNING! TSockets.SetSocket: assigned(rec.Socket) and (OldState <> srsBase)");
    TSocket* old = rec.Socket;
    rec.Socket = nullptr;
    // While the old socket is destroyed the slot reads as an empty hole; the real state is put
    // back afterwards.
    rec.State = srsHole;
    delete old;
    rec.State = state;
  }
  rec.Socket = socket;
  if (socket) {
    socket->IDS = ids;
    if (Declaration) {
      if (state != srsInherited && socket->Declaration != Declaration)
        socket->SetDeclaration(Declaration);
      Declaration->RegisterEntity(socket, 0);
    }
  }
}

void TSockets::SetState(std::int32_t ids, TSocketsRecState state) {
  Slot(ids).State = CheckSocketsRecState(state);
}

void TSockets::SetSlot(std::int32_t ids, TSocketsRecState state, TSocket* socket) {
  // The socket goes first because SetSocket judges ownership by the old state. With the state set
  // first, a slot turning from base to inherited would keep its old socket from being freed.
  SetSocket(ids, socket);
  SetState(ids, state);
}

void TSockets::MakeHole(std::int32_t ids, TSocketsRec& old) {
  TSocketsRec& rec = Slot(ids);
  old = rec;
  // Flags, order and visit mark stay on the slot; the caller's copy in old holds them as well.
  rec.State = srsHole;
  rec.Socket = nullptr;
}

void TSockets::DeleteSlot(std::int32_t ids) {
  TSocketsRec& rec = Slot(ids);
  if (rec.State == srsBase) {
    TSocket* socket = rec.Socket;
    rec.Socket = nullptr;
    rec.State = srsHole;
    delete socket;
  }
  FItems.erase(FItems.begin() + (ids - 1));
  // After the erase the former slot ids + 1 sits at ids. Deleting slot 2 of 3 moves slot 3 down,
  // and its base socket changes IDS from 3 to 2. Inherited sockets are skipped, since their number
  // belongs to the ancestor.
  for (std::int32_t i = ids; i <= Count(); ++i) {
    TSocketsRec& later = FItems[i - 1];
    if (later.State == srsBase && later.Socket) later.Socket->IDS = i;
  }
}

// --- TSocket --------------------------------------------------------------------------------

TSocket::~TSocket() { IDS = DestroyedSocketIDS; }

void TSocket::Assign(const TDeclEntity& source) {
  TDeclEntity::Assign(source);
  const auto& from = dynamic_cast<const TSocket&>(source);
  Kind = from.Kind;
  Element = from.Element;
  // Bits outside this list keep the target's value: Options 0x20 assigned from 0x05 becomes 0x25.
  for (int bit : {0, 1, 2, 3, 4, 7}) SetOption(bit, from.HasOption(bit));
  GetA = from.GetA;
  GetS = from.GetS;
  SetA = from.SetA;
  SetS = from.SetS;
  GetCtxA = from.GetCtxA;
  GetCtxS = from.GetCtxS;
  SetCtxA = from.SetCtxA;
  SetCtxS = from.SetCtxS;
  Vector = from.Vector;
  FuncKind = from.FuncKind;
  ParamNo = from.ParamNo;
  ModeByte = from.ModeByte;
  ValueType = from.ValueType;
  // The links above are shared pointers to the same objects, but a functional is owned by its
  // socket and therefore has to be cloned.
  OutFunc = CloneFunctional(from.OutFunc.get());
  SrcFunc = CloneFunctional(from.SrcFunc.get());
}

TAttr* TSocket::AttrByDirection(int direction) const {
  switch (direction) {
    case 0: return GetA;
    case 1: return SetA;
    case 2: return GetCtxA;
    case 3: return SetCtxA;
  }
  RaiseCaseOutOfRangeProc("ADirection");
}

TSocket* TSocket::SocketByDirection(int direction) const {
  switch (direction) {
    case 0: return GetS;
    case 1: return SetS;
    case 2: return GetCtxS;
    case 3: return SetCtxS;
  }
  RaiseCaseOutOfRangeProc("ADirection");
}

const TDeclEntity* TSocket::ContextKey() const {
  // ParamNo is an entity number here, so it is checked against the entity count before the lookup.
  if (FuncKind != 4 || !Declaration || ParamNo <= 0 || ParamNo > Declaration->Entities->GetCount())
    return nullptr;
  return Declaration->EntityByUID(ParamNo);
}

// The value type set on the target socket wins over the type of the target attribute; without
// either the result is null.
TType* TSocket::TargetValueType() const {
  if (SetS && SetS->ValueType) return SetS->ValueType;
  return SetA ? SetA->AType : nullptr;
}

void TSocket::SetOption(int n, bool on) {
  // Options has 16 bits, so a number outside 0 to 15 is ignored without an error. For n = 3 the
  // mask is 0x0008.
  if (n < 0 || n > 15) return;
  Options = static_cast<std::uint16_t>(on ? (Options | (1u << n)) : (Options & ~(1u << n)));
}

}  // namespace kr
