// Sockets and the socket map.
//
// An attribute keeps its sockets in numbered slots (IDS, 1-based); each slot record holds
//   state (TSocketsRecState) | socket | slot flags (8 bits) | order position (16 bits) |
//   visit mark (8 bits).
// A base slot owns its socket; an inherited slot refers to the ancestor attribute's socket.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "metadata/model/declaration.h"
#include "metadata/model/func_point.h"

namespace kr {

// Bounds every walk along socket links: a damaged declaration with a cycle of links must not
// loop forever.
inline constexpr int MaxChainSteps = 100000;

enum TSocketKind : std::uint8_t {
  skMain = 0,
  skParam = 1,
  skTrpGet = 2,
  skTrpSet = 3,
  skConstant = 4
};
enum TSocketVector : std::uint8_t { svOut = 0, svIn = 1 };
enum TSocketsRecState : std::uint8_t { srsBase = 0, srsInherited = 1, srsHole = 2 };
// Raises "AState" (case out of range) for a byte that is no slot state.
TSocketsRecState CheckSocketsRecState(std::uint8_t state);

struct TSocketsRec {
  TSocketsRecState State = srsBase;
  TSocket* Socket = nullptr;
  std::uint8_t Flags = 0;
  std::uint16_t Order = 0;
  std::uint8_t VisitMark = 0;
};

class TSockets : public TCustomMap {
 public:
  TSockets() = default;
  ~TSockets() override;
  TSockets(const TSockets&) = delete;
  TSockets& operator=(const TSockets&) = delete;

  // Appends a slot; the socket (when given) takes the new IDS and is registered. Returns the
  // IDS.
  std::int32_t AddSlot(TSocketsRecState state, TSocket* socket);
  std::int32_t AddSlot(const TSocketsRec& rec);
  void SetSocket(std::int32_t ids, TSocket* socket);
  void SetState(std::int32_t ids, TSocketsRecState state);
  void SetSlot(std::int32_t ids, TSocketsRecState state, TSocket* socket);
  void SetFlags(std::int32_t ids, std::uint8_t flags) { Slot(ids).Flags = flags; }
  void SetOrder(std::int32_t ids, std::uint16_t position) { Slot(ids).Order = position; }
  void SetVisitMark(std::int32_t ids, std::uint8_t mark) { Slot(ids).VisitMark = mark; }
  // Gives the old record and leaves a hole; the socket is not freed (the caller owns it).
  void MakeHole(std::int32_t ids, TSocketsRec& old);
  // Frees a base slot's socket, removes the slot and renumbers the later base sockets.
  void DeleteSlot(std::int32_t ids);

  void GetSlot(std::int32_t ids, TSocketsRec& rec) const { rec = Slot(ids); }
  TSocket* SocketByIDS(std::int32_t ids) const { return Slot(ids).Socket; }
  TSocket* SocketByIDSOrNil(std::int32_t ids) const {
    return ids == 0 ? nullptr : SocketByIDS(ids);
  }
  TSocketsRecState StateByIDS(std::int32_t ids) const { return Slot(ids).State; }
  std::uint8_t FlagsByIDS(std::int32_t ids) const { return Slot(ids).Flags; }
  std::uint8_t VisitMark(std::int32_t ids) const { return Slot(ids).VisitMark; }
  std::uint16_t OrderByIDS(std::int32_t ids) const { return Slot(ids).Order; }
  std::int32_t Count() const { return static_cast<std::int32_t>(FItems.size()); }
  bool HasIDS(std::int32_t ids) const { return ids >= 1 && ids <= Count(); }

 private:
  const TSocketsRec& Slot(std::int32_t ids) const;
  TSocketsRec& Slot(std::int32_t ids);
  std::vector<TSocketsRec> FItems;
};

// Marks derived from the declaration by the metadata constructor's cache sweep.
struct TSocketCache {
  bool ActiveOut = false;          // an active outgoing socket of a list attribute
  bool ChainEnd = false;           // the socket just before its main socket's second chain end
  bool SuperObjectSocket = false;  // socket 1 of the standard class's link to the superclass
  bool SourceEndOption = false;    // option 2 of the last socket of the source chain
  bool ListTransport = false;      // a reverse in main socket fed through a list transport
  std::uint8_t OutChainFlags = 0;  // 1 chain link 1, 2 chain link 2, 4 the target end has link 1
  bool SortingFeed = false;        // feeds a sorting from its base list, or a single's set
  std::int32_t SourceElement = 0;  // the element of an array end that a transport reads or writes
  std::uint8_t PropagatedValue = 0;  // the activity bound of the in main socket's group
  bool ChainedActivity = false;    // a propagated value that reaches a main socket
  bool Calculation = false;        // the calculating functional's own test passed
  bool TransportSource = false;    // fed over a transport from an internal-relation attribute
  bool Reversible = false;         // active (option 2) and its target end can take a reverse
  bool ListLink = false;           // a reverse transport from SELF to a reference list
};

class TSocket : public TDeclEntity {
 public:
  TSocket() = default;
  // Stamps the IDS of a destroyed socket.
  ~TSocket() override;

  std::int32_t IDS = 0;
  std::int32_t Element = 0;
  std::uint8_t Kind = skMain;
  std::uint8_t Vector = svOut;
  std::int32_t ParamNo = 0;
  TType* ValueType = nullptr;
  std::uint8_t FuncKind = 0;
  std::uint8_t ModeByte = 0;
  TAttr* SetA = nullptr;
  TAttr* GetCtxA = nullptr;
  TAttr* GetA = nullptr;
  TSocket* SetS = nullptr;
  TSocket* GetCtxS = nullptr;
  TSocket* GetS = nullptr;
  bool Removed = false;
  TAttr* SetCtxA = nullptr;
  TSocket* SetCtxS = nullptr;
  std::uint16_t Options = 0;
  std::int8_t Priority = 0;
  std::unique_ptr<TFunctional> OutFunc;  // owned
  std::unique_ptr<TFunctional> SrcFunc;  // owned
  // Set while a data source is being built: the socket iterators pass over it.
  bool NewMark = false;
  TSocketCache Cached;

  std::int32_t PlaceID() const override { return IDS; }
  // Copies Kind, Element, options 0-4 and 7, the eight links, Vector, FuncKind, ParamNo,
  // ModeByte, ValueType and copies of OutFunc and SrcFunc; not Priority, Removed nor option 5.
  void Assign(const TDeclEntity& source) override;

  bool IsMain() const { return Kind == skMain; }
  bool IsParam() const { return Kind == skParam; }
  bool IsTrpGet() const { return Kind == skTrpGet; }
  bool IsTrpSet() const { return Kind == skTrpSet; }
  bool IsTransport() const { return IsTrpGet() || IsTrpSet(); }
  bool IsConstant() const { return Kind == skConstant; }
  bool IsIn() const { return Vector == svIn; }
  bool IsOut() const { return Vector == svOut; }

  // Direction 0 source, 1 target, 2 first chain, 3 second chain; others raise "ADirection".
  TAttr* AttrByDirection(int direction) const;
  TSocket* SocketByDirection(int direction) const;
  TAttr* ChainAttr(bool second) const { return second ? SetCtxA : GetCtxA; }
  TSocket* ChainSocket(bool second) const { return second ? SetCtxS : GetCtxS; }
  std::int32_t ElementFor(std::int32_t element) const {
    return HasOption(0) ? element : Element;
  }
  TType* TargetValueType() const;
  // The context entity a socket of function kind 4 names by its entity number in the parameter
  // number field (the context attribute its value is handed to); nil for other sockets and for a
  // number that names no entity.
  const TDeclEntity* ContextKey() const;

  bool HasOption(int n) const { return n >= 0 && n <= 15 && ((Options >> n) & 1); }
  void SetOption(int n, bool on);
  void SetSetCtxS(TSocket* socket) { SetCtxS = socket; }
  // Take the functional over and free the old one (setting the held object again changes
  // nothing).
  void SetOutFunc(TFunctional* functional) { SetOwnedFunctional(OutFunc, functional); }
  void SetSrcFunc(TFunctional* functional) { SetOwnedFunctional(SrcFunc, functional); }
};

}  // namespace kr
