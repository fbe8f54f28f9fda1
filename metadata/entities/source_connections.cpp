/*
 * Stores, reads back and compares the value sources of attributes. A connection is a start socket
 * on the target attribute, from which a chain of sockets follows a route to the attribute that
 * supplies the value. Loading turns the stored links into TMetaRoute objects; saving compares
 * these with the stored chain, then rewrites the chain in place or deletes it and builds it anew.
 * Sockets are saved one at a time and refer to each other by number, so a socket must be saved
 * before another can link to it. The route helpers only read the declaration, and the connection
 * code relies on them throughout.
 */
#include "metadata/entities/source_connections.h"

#include <vector>

#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/relation_ops.h"
#include "metadata/entities/virtual_meta_funcs.h"

namespace kr {

namespace {

// Bounds every walk along socket links, so a damaged chain cannot loop.
constexpr int kMaxChainLength = 256;

// Gives null, not an error, for a null type, a number of 0 or less, a number the type lacks or a
// hole in its numbering, so a caller can pass an unchecked number and test the result.
TAttr* ConnectionLiveAttr(const TType* type, std::int32_t ida) {
  if (!type || ida <= 0 || !type->HasIDA(ida) || type->Attrs->IsHole(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// Resolves type, attribute and socket in turn, each only once the one before it exists. A place
// whose IDA is 0 therefore yields null.
TSocket* SocketAt(const TDeclaration& decl, const TSocketPlace& place) {
  TType* type = decl.Types->HasIDT(place.IDT) ? decl.TypeByIDT(place.IDT) : nullptr;
  TAttr* attr = ConnectionLiveAttr(type, place.IDA);
  return attr && attr->HasIDS(place.IDS) ? attr->Sockets->SocketByIDS(place.IDS) : nullptr;
}

TSocketPlace PlaceOf(const TSocketAddr& address) {
  return {address.IDT, address.IDA, address.IDS};
}

std::unique_ptr<TVSocket> BoundSocket(TMetaConstructor* constructor, const TSocketPlace& place) {
  return std::make_unique<TVSocket>(constructor, true,
                                    std::make_unique<TSocketAddr>(place.IDT, place.IDA, place.IDS));
}

// The address given here has no socket number yet, so callers save the new socket before they link
// others to it.
std::unique_ptr<TVSocket> NewSocket(TMetaConstructor* constructor, std::int32_t idt,
                                    std::int32_t ida) {
  auto socket = std::make_unique<TVSocket>(constructor, true);
  socket->SetAttrAddr(std::make_unique<TAttrAddr>(idt, ida));
  return socket;
}

// Link 0 is the source, 1 the target, and 2 and 3 the parameter links that loading reads back as
// GetCtx and SetCtx. The numbers are copied at the time of the call, so a linked socket must
// already be saved; null clears the link with zeros. Nothing is stored until the caller saves the
// changed socket.
void SetLink(TVSocket& from, int link, const TVSocket* to) {
  from.Props->DirAttr[link] = to ? to->Addr->IDA : 0;
  from.Props->DirSocket[link] = to ? to->Addr->IDS : 0;
}

// The sockets of a stored chain hanging on link L of a socket: the transport-get sockets in
// order, the final socket, and the set sockets by step (step 1 first).
struct TStoredChain {
  std::vector<TSocketPlace> Gets;
  TSocketPlace Final;
  // Can be shorter than Gets, because a way back may end before the last step; check an index
  // against its size.
  std::vector<TSocketPlace> Sets;
};

// Walks up the source links while the sockets are transport-get ones, then from the final socket
// down the target links while they are transport-set ones. A chain without steps gives empty lists
// and a Final equal to the place passed in.
TStoredChain ReadStoredChain(const TMetaStructAlteration& alt, const TSocketPlace& first) {
  const TDeclaration& decl = *alt.Declaration();
  TStoredChain chain;
  TSocketPlace p = first;
  for (int n = 0; n < kMaxChainLength; ++n) {
    TSocket* socket = SocketAt(decl, p);
    if (!socket || !socket->IsTrpGet()) break;
    chain.Gets.push_back(p);
    // Moves p on to the next socket of the chain; a get socket that leads nowhere means a broken
    // chain and raises.
    if (!alt.ChainStepUp(p.IDT, p.IDA, p.IDS)) RaiseError("not NextGetStep");
  }
  chain.Final = p;
  std::vector<TSocketPlace> down;
  TSocketPlace q = p;
  for (int n = 0; n < kMaxChainLength && alt.ChainStepDown(q.IDT, q.IDA, q.IDS); ++n) {
    TSocket* socket = SocketAt(decl, q);
    if (!socket || !socket->IsTrpSet()) break;
    down.push_back(q);
  }
  // The walk down starts at the source end and meets the last step first: for two steps it
  // collects set 2, set 1, and the reversal makes index 0 belong to step 1.
  chain.Sets.assign(down.rbegin(), down.rend());
  return chain;
}

}  // namespace

// --- TConnectionView ------------------------------------------------------------------------

std::int32_t TConnectionView::TargetIDT() const { return FConnection.Target->IDT; }
std::int32_t TConnectionView::TargetIDA() const { return FConnection.Target->IDA; }
std::uint8_t TConnectionView::FuncKind() const { return FConnection.FuncKind; }
std::int32_t TConnectionView::ParamNo() const { return FConnection.ParamNo; }
std::uint8_t TConnectionView::Activity() const { return FConnection.Activity; }
// Writes straight through to the viewed connection, which is how the activity correction in
// TConnection::Validate takes effect.
void TConnectionView::SetActivity(std::uint8_t activity) { FConnection.Activity = activity; }
TMetaRoute* TConnectionView::Route() const { return FConnection.Route.get(); }
std::string TConnectionView::ParamName() const {
  return InParamMarksOf(FConnection.InFunc(), FConnection.ParamNo).Name;
}
void TConnectionView::Save() { FConnection.Save(); }

// --- Route helpers --------------------------------------------------------------------------
//
// The one implementation of these walks; the constructor's members (relation_ops.cpp) call them.
// They read only the declaration's links.

TSocket* RelationSocketOf(TType* type, std::int32_t ida) {
  TAttr* attr = ConnectionLiveAttr(type, ida);
  if (!attr || attr->X1 == 0) return nullptr;
  // The incoming end holds the relation's connection itself, so a main input socket is sought
  // there; the outgoing end only holds a transport socket on that connection's way back.
  bool ownSide = LinkDirection(attr->X1) == 0;
  TType* classRoot = type->Declaration ? type->Declaration->Types->ClassRootType() : nullptr;
  TSocket* firstCandidate = nullptr;
  for (std::int32_t ids = 1; ids <= attr->SocketCount(); ++ids) {
    TSocket* socket = attr->Sockets->SocketByIDS(ids);
    if (!socket || socket->Deleted || socket->Removed) continue;
    bool candidate;
    if (!ownSide) {
      // Each link is tested before it is followed. The match is a connection that reads SELF
      // exactly one step away, which sets it apart from other connections feeding the same
      // attribute.
      candidate = socket->IsMain() && socket->IsIn() && socket->GetA && socket->GetS &&
                  socket->GetS->GetA && socket->GetS->GetA->IDA == IDA_SELF;
    } else {
      // The way back of the other end's connection: its source link names SELF.
      const TAttr* target = socket->SetA;
      // SELF as the source is not enough, so the target must also look like an end: a relation
      // end, a mount point or an attribute of a class type, and not a sorting link.
      candidate = socket->IsTransport() && socket->GetA && socket->GetA->IDA == IDA_SELF &&
                  target && !LinkIsSorting(target->X1) &&
                  (LinkIsRelationEnd(target->X1) || target->HasOption(aoMountPoint) ||
                   (target->AType && classRoot && target->AType->ISA(classRoot)));
    }
    if (!candidate) continue;
    // A socket in the base state wins even over an earlier match. With candidates 2 and 5 of which
    // only 5 is base, 5 is returned; with neither base, 2 is.
    if (attr->Sockets->StateByIDS(ids) == srsBase) return socket;
    if (!firstCandidate) firstCandidate = socket;
  }
  return firstCandidate;
}

std::int32_t OppositeIDAOf(TType* type, std::int32_t ida) {
  TAttr* attr = ConnectionLiveAttr(type, ida);
  TSocket* socket = RelationSocketOf(type, ida);
  if (!attr || !socket) return 0;
  // On the outgoing end the transport socket's target link names the opposite attribute directly;
  // the incoming end has to follow two source links first.
  if (LinkDirection(attr->X1) == 0) return TDeclEntity::GetID(socket->SetA);
  // The relation's own connection: target socket <- get socket on the end <- final socket on
  // SELF of the other class, whose target link names the other end.
  const TSocket* final = socket->GetS ? socket->GetS->GetS : nullptr;
  return final ? TDeclEntity::GetID(final->SetA) : 0;
}

TAttr* OppositeAttrOf(TType* type, std::int32_t ida, TType** oppositeType) {
  // Cleared first, so that a caller sees null whenever no opposite end is found.
  if (oppositeType) *oppositeType = nullptr;
  TAttr* attr = ConnectionLiveAttr(type, ida);
  std::int32_t other = attr ? OppositeIDAOf(type, ida) : 0;
  // The opposite number is looked up in the attribute's declared type, and a number that is no
  // longer live there gives null.
  TAttr* result = other != 0 ? ConnectionLiveAttr(attr->AType, other) : nullptr;
  if (result && oppositeType) *oppositeType = attr->AType;
  return result;
}

// Rebuilds a route from a stored chain in three passes: the get sockets, the set sockets, then one
// route step from each pair. A missing type, declaration or first socket gives null, while a chain
// broken further on raises. The caller owns the result.
std::unique_ptr<TMetaRoute> RouteOfSocket(TType* type, std::int32_t ida, std::int32_t ids) {
  if (!type || !type->Declaration) return nullptr;
  const TDeclaration& decl = *type->Declaration;
  TSocketPlace p{type->IDT, ida, ids};
  TSocket* final = SocketAt(decl, p);
  if (!final) return nullptr;
  auto route = std::make_unique<TMetaRoute>();
  // The get chain, the same steps ChainStepUp takes; a step that leads to no socket, or a chain
  // that does not end (a damaged, cyclic one), raises.
  std::vector<TSocketPlace> gets;
  while (final->IsTrpGet()) {
    if (static_cast<int>(gets.size()) >= kMaxChainLength) RaiseError("not NextGetStep");
    gets.push_back(p);
    TAttr* attr = ConnectionLiveAttr(decl.TypeByIDT(p.IDT), p.IDA);
    // A type named on the get socket takes precedence over the attribute's declared type, just as
    // GetType does when WriteChain follows a step.
    TType* next = final->ValueType ? final->ValueType : attr->AType;
    if (!next || !final->GetA || !final->GetS) RaiseError("not NextGetStep");
    p = {next->IDT, final->GetA->IDA, final->GetS->IDS};
    final = SocketAt(decl, p);
    if (!final) RaiseError("not NextGetStep");
  }
  // The set sockets, nearest the source first.
  std::vector<TSocketPlace> sets;
  // A link gives only a pointer to the set socket, while the route needs its numbers, so each set
  // socket is searched for among the attributes of the type it should lie on.
  TSocket* s = final->SetS;
  TType* setHolder = decl.TypeByIDT(p.IDT);
  for (int n = 0; s && s->IsTrpSet() && n < kMaxChainLength; ++n) {
    // Added before the search with zero numbers. If the search fails, SocketAt returns null for
    // this place and the step below keeps only its get side.
    sets.push_back({setHolder->IDT, 0, 0});
    TAttr* holderAttr = nullptr;
    for (std::int32_t a = 1; a <= setHolder->AttrCount() && !holderAttr; ++a) {
      TAttr* candidate = ConnectionLiveAttr(setHolder, a);
      if (candidate && candidate->Sockets->Count() > 0)
        for (std::int32_t k = 1; k <= candidate->SocketCount(); ++k)
          if (candidate->Sockets->SocketByIDS(k) == s) {
            holderAttr = candidate;
            sets.back().IDA = a;
            sets.back().IDS = k;
          }
    }
    // The next set socket lies on the type this one leads to, so the holder must advance together
    // with s.
    TType* next = s->ValueType ? s->ValueType : holderAttr ? holderAttr->AType : nullptr;
    if (!next) break;
    setHolder = next;
    s = s->SetS;
  }
  // Collected from the source end, so reversed to line up with gets: index 0 is step 1 in both.
  std::vector<TSocketPlace> setsByStep(sets.rbegin(), sets.rend());
  for (std::size_t i = 0; i < gets.size(); ++i) {
    TSocket* get = SocketAt(decl, gets[i]);
    TType* holder = decl.TypeByIDT(gets[i].IDT);
    TAttr* stepAttr = ConnectionLiveAttr(holder, gets[i].IDA);
    TInterimMetaRouteUnit* unit = route->Path->AddStep(
        gets[i].IDA, 0, 0, 0, get->HasOption(0) ? 1 : 0, TDeclEntity::GetID(get->ValueType),
        get->Element);
    // WriteChain puts the transport options on the get sockets of the first TransportCount steps
    // and on the set sockets of the rest, so counting the marked get sockets recovers the number.
    if (get->HasOption(3) || get->HasOption(4)) ++route->TransportCount;
    if (i < setsByStep.size()) {
      TSocket* set = SocketAt(decl, setsByStep[i]);
      if (!set) continue;
      unit->SetElement = set->Element;
      unit->SetArrayFlag = set->HasOption(0) ? 1 : 0;
      // The holder is named only when it differs from the step attribute's declared type, which
      // WriteChain uses when SetType is unset.
      if (stepAttr && setsByStep[i].IDT != TDeclEntity::GetID(stepAttr->AType))
        unit->SetType = setsByStep[i].IDT;
      // The way back is named only when it is not the step's opposite relation end (the one the
      // chain writer takes for an unnamed way back).
      TAttr* opposite = OppositeAttrOf(holder, gets[i].IDA);
      if (!opposite || opposite->IDA != setsByStep[i].IDA) unit->BackIDA = setsByStep[i].IDA;
    }
  }
  // After the get walk p is the place of the final socket, so it supplies the route's last
  // attribute.
  route->Last->IDA = p.IDA;
  route->Last->Element = final->Element;
  route->Last->ArrayFlag = final->HasOption(0) ? 1 : 0;
  route->Last->OutFunc = OutFuncIndexOf(FunctionalKey(final->OutFunc.get()));
  return route;
}

// Follows the steps without raising: a step that resolves to no type ends the walk with null. A
// type named by the step is used if the declaration has it, otherwise the attribute's declared
// type. A route without steps ends on the type passed in.
TType* RouteEndType(TType* type, const TMetaRoute* route, TAttr** endAttr) {
  if (endAttr) *endAttr = nullptr;
  if (!type || !route) return nullptr;
  TType* current = type;
  for (int i = 1; i <= route->Path->Count() && current; ++i) {
    const TInterimMetaRouteUnit* unit = route->Path->Item(i);
    TAttr* attr = ConnectionLiveAttr(current, unit->IDA);
    if (unit->GetType && current->Declaration && current->Declaration->Types->HasIDT(unit->GetType))
      current = current->Declaration->TypeByIDT(unit->GetType);
    else
      current = attr ? attr->AType : nullptr;
  }
  if (current && endAttr) *endAttr = ConnectionLiveAttr(current, route->Last->IDA);
  return current;
}

// True as soon as one step is not a full reference or cannot be followed. A route without steps
// has none, and neither has a null one.
bool RouteHasNonRefStep(TType* type, const TMetaRoute* route) {
  if (!type || !route) return false;
  TType* current = type;
  for (int i = 1; i <= route->Path->Count(); ++i) {
    const TInterimMetaRouteUnit* unit = route->Path->Item(i);
    TAttr* attr = ConnectionLiveAttr(current, unit->IDA);
    if (!attr) return true;
    // A mount point counts as a reference only when the step names the type it leads to; other
    // attributes need a relation link.
    bool reference = attr->HasOption(aoMountPoint) ? unit->GetType != 0 : attr->X1 != 0;
    if (!reference) return true;
    current = unit->GetType && type->Declaration && type->Declaration->Types->HasIDT(unit->GetType)
                  ? type->Declaration->TypeByIDT(unit->GetType)
                  : attr->AType;
    // A step whose objects have no type cannot be followed.
    if (!current) return true;
  }
  return false;
}

// --- TCustomSource --------------------------------------------------------------------------

TCustomSource::TCustomSource(TMetaConstructor* constructor, std::unique_ptr<TSocketAddr> start)
    : TVirtualMeta(constructor, start == nullptr), StartSocket(std::move(start)) {}

TType* TCustomSource::GetType() const {
  return Target ? Target->ResolveType(Declaration()) : nullptr;
}

TAttr* TCustomSource::TargetAttr() const {
  return Target ? Target->ResolveAttr(Declaration()) : nullptr;
}

TSocket* TCustomSource::Socket() const {
  return StartSocket ? StartSocket->ResolveSocket(Declaration()) : nullptr;
}

void TCustomSource::LoadFromMeta() {
  TSocket* socket = Socket();
  if (!socket) RaiseError("сокет не найден");
  Target = std::make_unique<TElemAddr>(StartSocket->IDT, StartSocket->IDA, socket->Element);
  FuncKind = socket->FuncKind;
}

void TCustomSource::GetText(std::string& text) const {
  TVirtualMeta::GetText(text);
  TType* type = GetType();
  TAttr* attr = TargetAttr();
  text += " " + plat::Format("Цель: %s(%d).%s(%d)",
                             {TypeNameOf(type), TDeclEntity::GetID(type),
                              attr ? attr->GetDisplayName() : std::string(),
                              TDeclEntity::GetID(attr)});
  std::string description;
  GetDescription(description);
  if (!description.empty()) text += " " + description;
}

// A stored source whose route still agrees is rewritten in place. Otherwise it is deleted and
// saved as a new one, provided its class allows a rebuild.
void TCustomSource::Save() {
  if (!IsNew && !RouteAgrees()) {
    if (!MayRebuild())
      RaiseError("Попытка удалить источник, не поддерживающий пересоздание. " + Description());
    // Deletion resolves the socket through StartSocket, so the address may be dropped only
    // afterwards. With IsNew set, the save below then creates a new start socket.
    DeleteFromMeta();
    StartSocket.reset();
    IsNew = true;
  }
  TVirtualMeta::Save();
}

// Runs BuildRoute inside three nested scopes: activity lock, socket marking and conglomerate. Each
// is closed in reverse order on both the normal and the failing path, so a new exit from here must
// do the same.
void TCustomSource::WriteToMeta() {
  TMetaStructAlteration& alt = Alteration();
  // A stored source passes on the conglomerate number of its start socket; a new one passes 0.
  std::int32_t cid = 0;
  if (!IsNew) {
    TSocket* socket = Socket();
    cid = socket ? socket->CID : 0;
  }
  alt.LockActivity();
  alt.BeginSocketMarking();
  try {
    alt.BeginConglomerate(cid);
    try {
      BuildRoute();
    } catch (...) {
      alt.EndConglomerate();
      throw;
    }
    alt.EndConglomerate();
  } catch (...) {
    alt.EndSocketMarking();
    alt.UnlockActivity();
    throw;
  }
  alt.EndSocketMarking();
  alt.UnlockActivity();
  // Resolved only now because for a new source BuildRoute is what sets StartSocket. The fit check
  // and the activity recalculation both need the finished chain.
  TType* type = StartSocket ? StartSocket->ResolveType(Declaration()) : nullptr;
  if (!type) RaiseError("попытка построить несовместимый источник данных");
  if (!alt.SourceFitsParam(type, StartSocket->IDA, StartSocket->IDS))
    RaiseError("попытка построить несовместимый источник данных");
  alt.RecalcSocketActivityDown(type, StartSocket->IDA, StartSocket->IDS);
}

void TCustomSource::DeleteFromMeta() {
  TType* type = StartSocket ? StartSocket->ResolveType(Declaration()) : nullptr;
  // A source deleted before is gone: deleting it again is refused, not done once more.
  TSocket* socket = StartSocket ? StartSocket->ResolveSocket(Declaration()) : nullptr;
  if (!type || !socket || socket->Deleted) RaiseError("сокет не найден");
  Alteration().DeleteSocket(type, StartSocket->IDA, StartSocket->IDS, false);
}

void TCustomStdSource::LoadFromMeta() {
  TCustomSource::LoadFromMeta();
  TSocket* socket = Socket();
  ParamNo = socket->ParamNo;
  WholeArray = socket->HasOption(0) ? 1 : 0;
}

// Null when the target attribute does not resolve or FuncKind lies outside 1..3.
TFunctional* TCustomStdSource::InFunc() const {
  TAttr* attr = TargetAttr();
  return attr && FuncKind >= 1 && FuncKind <= 3 ? attr->GetInFunc(FuncKind) : nullptr;
}

// --- TConnection ----------------------------------------------------------------------------

TConnection::TConnection(TMetaConstructor* constructor, bool load,
                         std::unique_ptr<TSocketAddr> start)
    : TCustomStdSource(constructor, std::move(start)) {
  // A virtual call from a base constructor would not reach this class's LoadFromMeta, so loading
  // starts here.
  if (load && !IsNew) Reload();
}

TAttr* TConnection::EndAttr(TType** endType) const {
  TAttr* end = nullptr;
  TType* type = RouteEndType(GetType(), Route.get(), &end);
  if (endType) *endType = type;
  return end;
}

// True for the connection that holds a relation together: its target is of a class type and has an
// opposite end, and its start socket is the very one RelationSocketOf picks for that attribute.
bool TConnection::IsBaseRefConnection() const {
  TType* type = GetType();
  TAttr* attr = TargetAttr();
  TSocket* socket = Socket();
  if (!type || !attr || !socket || !attr->AType || !attr->AType->IsClass()) return false;
  if (!OppositeAttrOf(type, attr->IDA)) return false;
  return RelationSocketOf(type, attr->IDA) == socket;
}

void TConnection::GetExtraText(std::string& text) const {
  text = IsBaseRefConnection() ? " базовое ссылочное соединение" : "";
}

void TConnection::LoadFromMeta() {
  TCustomStdSource::LoadFromMeta();
  TDeclaration& decl = Declaration();
  TSocket* socket = Socket();
  TType* type = GetType();
  // Both halves of the source link are needed to find the first socket of the chain; without them
  // the connection has no route.
  Route = socket->GetA && socket->GetS ? RouteOfSocket(type, socket->GetA->IDA, socket->GetS->IDS)
                                       : nullptr;
  TargetParamRoute = socket->GetCtxA && socket->GetCtxS
                         ? RouteOfSocket(type, socket->GetCtxA->IDA, socket->GetCtxS->IDS)
                         : nullptr;
  // These two hang on the final socket, which may not be found below, so values from an earlier
  // load are cleared first.
  SourceParamRoute.reset();
  ExtraRoute.reset();
  TargetOption7 = socket->HasOption(7) ? 1 : 0;
  // Activity from the options the writer gave: the final main socket's option 2 for activity 0,
  // transport options for 1, none for 2.
  Activity = 2;
  if (socket->GetA && socket->GetS) {
    TStoredChain chain =
        ReadStoredChain(Alteration(), {type->IDT, socket->GetA->IDA, socket->GetS->IDS});
    TSocket* final = SocketAt(decl, chain.Final);
    bool transport = false;
    for (const TSocketPlace& p : chain.Gets)
      if (TSocket* s = SocketAt(decl, p); s && (s->HasOption(3) || s->HasOption(4))) transport = true;
    for (const TSocketPlace& p : chain.Sets)
      if (TSocket* s = SocketAt(decl, p); s && (s->HasOption(3) || s->HasOption(4))) transport = true;
    // Tested before the transport flag because activity 0 sets transport options on the steps as
    // well; the other way round it would be read as 1.
    if (final && final->HasOption(2))
      Activity = 0;
    else if (transport)
      Activity = 1;
    if (final) {
      TType* finalType = decl.TypeByIDT(chain.Final.IDT);
      // The parameter chains of the final socket start in the type at the end of the route, not in
      // the target's type.
      if (final->GetCtxA && final->GetCtxS)
        SourceParamRoute = RouteOfSocket(finalType, final->GetCtxA->IDA, final->GetCtxS->IDS);
      if (final->SetCtxA && final->SetCtxS)
        ExtraRoute = RouteOfSocket(finalType, final->SetCtxA->IDA, final->SetCtxS->IDS);
    }
  }
}

// Tells TCustomSource::Save whether the stored chains still match the routes held here; false
// leads to a rebuild or, where that is not allowed, to an error.
bool TConnection::RouteAgrees() const {
  TSocket* socket = Socket();
  TType* type = GetType();
  if (!socket || !type) return false;
  std::unique_ptr<TMetaRoute> main =
      socket->GetA && socket->GetS ? RouteOfSocket(type, socket->GetA->IDA, socket->GetS->IDS)
                                   : nullptr;
  if (!TMetaRoute::SameRoute(main.get(), Route.get(), false)) return false;
  bool hasTargetParam = socket->GetCtxA && socket->GetCtxS;
  // A target parameter added or removed is a disagreement in itself; the routes are compared only
  // when both exist.
  if (hasTargetParam != (TargetParamRoute != nullptr)) return false;
  if (hasTargetParam) {
    auto stored = RouteOfSocket(type, socket->GetCtxA->IDA, socket->GetCtxS->IDS);
    if (!TMetaRoute::SameRoute(stored.get(), TargetParamRoute.get(), true)) return false;
  }
  bool finalHasChains = false;
  if (socket->GetA && socket->GetS) {
    TStoredChain chain =
        ReadStoredChain(Alteration(), {type->IDT, socket->GetA->IDA, socket->GetS->IDS});
    if (TSocket* final = SocketAt(Declaration(), chain.Final))
      finalHasChains = final->GetCtxA || final->SetCtxA;
  }
  // Parameter chains on the final socket are not compared step by step. If any is stored or
  // requested, only the base reference connection counts as agreeing, and any other connection
  // goes down the rebuild path.
  if (finalHasChains || SourceParamRoute || ExtraRoute) return IsBaseRefConnection();
  return true;
}

void TConnection::Validate() {
  if (!Route) RaiseError("Источник значения(ий) не задан");
  TCustomStdSource::Validate();
  // The view wraps this object, so a correction made through it changes Activity here before
  // anything is written.
  TConnectionView view(*this);
  bool changed = false;
  Constructor->AutoCorrectActivity(view, changed);
}

// Reads Route without a test, so the caller must have made sure that it is set.
void TConnection::CheckBeforeWrite() const {
  TType* type = GetType();
  TType* endType = nullptr;
  EndAttr(&endType);
  const TInParamMarks param = InParamMarksOf(InFunc(), ParamNo);
  struct TRouteCase {
    const TMetaRoute* Route;
    TType* From;
  };
  // The target's parameter is followed from the target's type, while the source parameter and the
  // extra route hang on the final socket and so start where the main route ends.
  const TRouteCase routes[] = {{Route.get(), type},
                               {TargetParamRoute.get(), type},
                               {SourceParamRoute.get(), endType},
                               {ExtraRoute.get(), endType}};
  if (Activity == 0) {
    for (const TRouteCase& item : routes) {
      if (!item.Route) continue;
      std::string key = OutFuncKeyOf(item.Route->Last->OutFunc);
      // An output function that does not allow activity is still accepted when the input parameter
      // is marked as always active.
      if (!key.empty() && !OutFuncMarksOf(key).AllowsActivity && !param.AlwaysActive)
        RaiseError("в активном соединении задан параметр, который не может быть активным");
      if (RouteHasNonRefStep(item.From, item.Route))
        RaiseError(
            "невозможно строить активное соединение через полуссылку или отсутствует указание "
            "оппозитного атрибута при переходе через монтирование");
    }
  }
  std::string mainKey = OutFuncKeyOf(Route->Last->OutFunc);
  if (!mainKey.empty()) {
    TOutFuncMarks marks = OutFuncMarksOf(mainKey);
    // For both needs 2 means required and 0 forbidden; with a value such as 1 the parameter may be
    // given or left out.
    if (marks.SourceParamNeed == 2 && !SourceParamRoute)
      RaiseError("праметр источника необходим, но не задан");
    if (marks.TargetParamNeed == 2 && !TargetParamRoute)
      RaiseError("целевой праметр необходим, но не задан");
    if (marks.SourceParamNeed == 0 && SourceParamRoute)
      RaiseError("праметр источника НЕ нужен, но задан");
    if (marks.TargetParamNeed == 0 && TargetParamRoute)
      RaiseError("целевой праметр НЕ нужен, но задан");
  }
  for (const TMetaRoute* paramRoute :
       {TargetParamRoute.get(), SourceParamRoute.get(), ExtraRoute.get()}) {
    if (!paramRoute) continue;
    std::string key = OutFuncKeyOf(paramRoute->Last->OutFunc);
    if (key.empty()) continue;
    TOutFuncMarks marks = OutFuncMarksOf(key);
    if (marks.IterativeMemory) RaiseError("функция параметра с итеративной памятью (ЗАПРЕЩЕНО)");
    // A parameter route has no parameter chains of its own, so a function that requires one could
    // not be fed.
    if (marks.SourceParamNeed == 2 || marks.TargetParamNeed == 2)
      RaiseError("функция параметра с параметрами (ЗАПРЕЩЕНО)");
  }
}

void TConnection::WriteToMeta() {
  if (!Route) RaiseError("Источник значения(ий) не задан");
  CheckBeforeWrite();
  TCustomStdSource::WriteToMeta();
}

// Saves the start socket, then hangs the chains on it: the main route on link 0 and the target
// parameter on link 2. The source parameter and the extra route go on links 2 and 3 of the final
// socket.
void TConnection::BuildRoute() {
  TType* type = GetType();
  TAttr* attr = TargetAttr();
  if (!type || !attr) RaiseError("цель источника не задана");
  if (!IsNew) MetaConstructorLog().Write("Внимание! Модификация соединения: " + Description());
  // Activity 0 gives a and b, 1 gives only b, 2 gives neither. So a governs the fully active
  // connection, and b the transport options along the steps.
  bool a = Activity == 0;
  bool b = Activity < 2;
  TInParamMarks param = InParamMarksOf(InFunc(), ParamNo);
  bool p1 = param.ActivityPermit1;
  bool p2 = param.ActivityPermit2;

  std::unique_ptr<TVSocket> target;
  if (IsNew || !Socket()) {
    target = NewSocket(Constructor, type->IDT, attr->IDA);
    target->Props->Kind = skMain;
    target->Props->Vector = svIn;
    target->Props->Option2 = 0;
  } else {
    // The existing socket is reused, so its number and whatever links to it stay valid.
    target = BoundSocket(Constructor, PlaceOf(*StartSocket));
  }
  target->Props->Element = Target->Element;
  target->Props->Option0 = WholeArray;
  target->Props->FuncKind = FuncKind;
  target->Props->ParamNo = ParamNo;
  target->Props->Option7 = TargetOption7;
  // Must precede the chains: WriteChain resolves the stored start socket and links the first
  // sockets back to its address.
  target->Save();

  std::unique_ptr<TVSocket> final = WriteChain(Route.get(), *target, 0, a, p1, p2, b);
  // The target parameter is active already with activity 1, hence b, while the chains on the
  // source side need activity 0.
  WriteChain(TargetParamRoute.get(), *target, 2, b, p1, p2, b);
  if (final) {
    WriteChain(SourceParamRoute.get(), *final, 2, a, p1, p2, b);
    WriteChain(ExtraRoute.get(), *final, 3, a, p1, p2, b);
  }
  // For a new source this is the first time the address is known; WriteToMeta resolves it right
  // after this method returns.
  StartSocket = TSocketAddr::Copy(*target->Addr);
}

// Writes one route onto the given link of the start socket and returns the final socket, or null
// for a null route. For two steps the source links run start, get 1, get 2, final, and the target
// links run back final, set 2, set 1, start.
std::unique_ptr<TVSocket> TConnection::WriteChain(const TMetaRoute* route, TVSocket& start,
                                                  int link, bool active, bool permit1,
                                                  bool permit2, bool b) {
  TDeclaration& decl = Declaration();
  TMetaStructAlteration& alt = Alteration();
  TSocket* startSocket = start.GetSocket();
  TType* startType = start.Addr->ResolveType(decl);
  TAttr* linkedAttr = startSocket->AttrByDirection(link);
  TSocket* linked = startSocket->SocketByDirection(link);
  // The chain on that link as stored: linked sockets lie in the start socket's own type.
  std::unique_ptr<TStoredChain> stored;
  if (linkedAttr && linked)
    stored = std::make_unique<TStoredChain>(
        ReadStoredChain(alt, {startType->IDT, linkedAttr->IDA, linked->IDS}));

  // No route means the chain is no longer wanted. Its places were collected beforehand, so
  // deleting the sockets cannot disturb the walk, and the start socket's link is cleared last.
  if (!route) {
    if (stored) {
      auto drop = [&](const TSocketPlace& p) {
        alt.DeleteSocket(decl.TypeByIDT(p.IDT), p.IDA, p.IDS, true);
      };
      for (const TSocketPlace& p : stored->Gets) drop(p);
      for (const TSocketPlace& p : stored->Sets) drop(p);
      drop(stored->Final);
      SetLink(start, link, nullptr);
      start.Save();
    }
    return nullptr;
  }

  // Compared before the first socket is written, so a refused change leaves this chain as it was.
  if (stored) {
    std::unique_ptr<TMetaRoute> old =
        RouteOfSocket(startType, linkedAttr->IDA, linked->IDS);
    // Only the same steps can be rewritten in place: a step added, dropped or changed would
    // leave sockets of the old chain behind.
    if (!old || old->Path->Count() != route->Path->Count())
      RaiseError("Неподдерживаемая модификация соединения.");
    for (int i = 1; i <= route->Path->Count(); ++i)
      if (!SameRouteUnit(old->Path->Item(i), route->Path->Item(i), false))
        RaiseError("Неподдерживаемая модификация соединения.");
  }

  TType* current = startType;
  TVSocket* previous = &start;
  // Only the first socket hangs on the requested link; from the second on, the chain continues
  // over source link 0.
  int previousLink = link;
  // With three steps and a count of 1, the transport options go on get 1, set 2 and set 3.
  int transportLeft = route->TransportCount;
  bool backEnded = false;
  std::vector<std::unique_ptr<TVSocket>> gets;
  std::vector<std::unique_ptr<TVSocket>> sets;
  for (int i = 1; i <= route->Path->Count(); ++i) {
    const TInterimMetaRouteUnit* unit = route->Path->Item(i);
    TAttr* stepAttr = ConnectionLiveAttr(current, unit->IDA);
    if (!stepAttr) RaiseErrorFmt("атрибут маршрута не найден: %d.%d", {current->IDT, unit->IDA});
    std::size_t index = static_cast<std::size_t>(i - 1);
    std::unique_ptr<TVSocket> get = stored ? BoundSocket(Constructor, stored->Gets[index])
                                           : NewSocket(Constructor, current->IDT, unit->IDA);
    // Taken before the decrement, so that the step which uses up the count still carries its
    // options on the get socket.
    bool early = transportLeft > 0;
    if (transportLeft > 0) --transportLeft;
    get->Props->Kind = skTrpGet;
    get->Props->Vector = svOut;
    get->Props->Element = unit->GetElement;
    get->Props->Option0 = unit->GetArrayFlag;
    get->Props->TypeID = unit->GetType;
    get->Props->Option4 = early && b && permit2;
    get->Props->Option3 = early && b && permit1;
    // Its target link names the way back one level up: the start socket for the first step,
    // else the previous step's set socket (none once the way back has ended).
    TVSocket* back = i == 1 ? &start : index <= sets.size() ? sets[index - 1].get() : nullptr;
    // Get 1 points back at the start socket and get 2 at set 1. If step 2 has no way back, get 3
    // finds index 2 above a size of 1 and gets an empty link.
    SetLink(*get, 1, back);
    get->Save();
    // Possible only now that the get socket has been saved; the previous one is therefore saved a
    // second time.
    SetLink(*previous, previousLink, get.get());
    previous->Save();

    TType* next = unit->GetType ? decl.TypeByIDT(unit->GetType) : stepAttr->AType;
    if (!next) RaiseErrorFmt("атрибут маршрута не найден: %d.%d", {current->IDT, unit->IDA});
    if (!backEnded) {
      // A way back named by the step wins; failing that, a relation end supplies its opposite end.
      std::int32_t backIDA = unit->BackIDA;
      if (backIDA == 0 && LinkIsRelationEnd(stepAttr->X1))
        if (TAttr* opposite = OppositeAttrOf(current, unit->IDA)) backIDA = opposite->IDA;
      if (backIDA == 0) {
        // The way back must be unbroken to reach the start, so once a step lacks it no later step
        // gets a set socket.
        backEnded = true;
      } else {
        // The set socket lies on the named type or else on the attribute's declared type.
        TType* holder = unit->SetType ? decl.TypeByIDT(unit->SetType) : stepAttr->AType;
        // A step over an embedded class's mount point comes back over the owner's embedding
        // attribute, which only the owner, the type the step leads into, has.
        if (!unit->SetType && !ConnectionLiveAttr(holder, backIDA) &&
            ConnectionLiveAttr(next, backIDA))
          holder = next;
        if (!ConnectionLiveAttr(holder, backIDA))
          RaiseErrorFmt("атрибут маршрута не найден: %d.%d", {TDeclEntity::GetID(holder), backIDA});
        std::unique_ptr<TVSocket> set =
            stored && index < stored->Sets.size() ? BoundSocket(Constructor, stored->Sets[index])
                                                  : NewSocket(Constructor, holder->IDT, backIDA);
        set->Props->Kind = skTrpSet;
        set->Props->Vector = svOut;
        set->Props->Element = unit->SetElement;
        set->Props->Option0 = unit->SetArrayFlag;
        set->Props->Option4 = !early && b && permit2;
        set->Props->Option3 = !early && b && permit1;
        // Set sockets are chained towards the start: the first points at the start socket, each
        // later one at the set socket of the step before.
        SetLink(*set, 1, sets.empty() ? &start : sets.back().get());
        set->Save();
        sets.push_back(std::move(set));
      }
    }
    previous = get.get();
    previousLink = 0;
    gets.push_back(std::move(get));
    current = next;
  }

  TAttr* endAttr = ConnectionLiveAttr(current, route->Last->IDA);
  if (!endAttr)
    RaiseErrorFmt("атрибут маршрута не найден: %d.%d", {current->IDT, route->Last->IDA});
  std::unique_ptr<TVSocket> final = stored ? BoundSocket(Constructor, stored->Final)
                                           : NewSocket(Constructor, current->IDT, endAttr->IDA);
  TSocketProps& props = *final->Props;
  props.Vector = svOut;
  props.Element = route->Last->Element;
  props.Option0 = route->Last->ArrayFlag;
  std::string key = OutFuncKeyOf(route->Last->OutFunc);
  // A route that names no output function gets the equality function, chosen by whether the end
  // attribute is a list.
  if (key.empty()) key = EqualityOutFuncKeyOf(endAttr->IsList());
  // The function is cleared only when it changes, so rewriting a chain with the same one keeps
  // what MainFunc already holds.
  if (props.MainFunc->Key != key) {
    props.MainFunc->Key = key;
    props.MainFunc->Clear();
  }
  // A parameter read straight from the socket's own object ends in a parameter socket with options
  // 3 and 4. The main route, and a parameter route with steps, end in a main socket that shows
  // activity in option 2.
  if (link != 0 && route->Path->Count() == 0) {
    props.Kind = skParam;
    props.Option2 = 0;
    props.Option3 = active && permit1;
    props.Option4 = active && permit2;
  } else {
    props.Kind = skMain;
    props.Option2 = active && permit2;
    props.Option3 = 0;
    props.Option4 = 0;
  }
  // Its target link names the way back: the last set socket, or, on the start socket's own
  // object (no steps), the start socket itself (a parameter's change reaches the socket it
  // feeds, a same-object value its target).
  TVSocket* way = sets.empty() ? (route->Path->Count() == 0 ? &start : nullptr) : sets.back().get();
  SetLink(*final, 1, way);
  final->Save();
  SetLink(*previous, previousLink, final.get());
  previous->Save();
  // A set socket's source link names the socket that follows its step's get socket (the next
  // get socket, or the final one), as the declaration record binds it: the transport wave of a
  // changed reference starts its walk back to the sources there.
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // This needs sockets created after the set socket itself, so it waits until the chain is
    // complete. With two steps, set 1 points at get 2 and set 2 at the final socket.
    SetLink(*sets[i], 0, i + 1 < gets.size() ? gets[i + 1].get() : final.get());
    sets[i]->Save();
  }
  return final;
}

}  // namespace kr
