/*
 * Turns a declaration whose cross references are stored as numeric ids into one linked by
 * pointers. CollectDeclWork lists the inherited slots and own sockets, ResolveInheritedSlots fills
 * those slots from the ancestors, and the binder follows the stored ids from each listed socket
 * and sets links in both directions. The shared state is the stored-link table: binding a link
 * zeroes its ids, so an id still non-zero at the end is dangling. Slots should be filled before
 * binding, because the binder looks up attributes and sockets through them.
 */
#include "metadata/keeper/decl_binder.h"

#include <set>
#include <tuple>
#include <utility>

#include "foundation/base/errors.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"

namespace kr {

// --- Inherited slots ------------------------------------------------------------------------

namespace {

// The resolution below recurses along the ancestors. Deeper than the number of types only along
// a cycle (which the reader refuses, but a declaration built elsewhere may hold); the fixed bound
// keeps a damaged record with an absurdly long chain from exhausting the stack.
constexpr int kMaxInheritanceDepth = 1000;

// The first call passes depth 0 and each step to an ancestor adds 1. With 5 types depth 5 still
// passes and depth 6 raises; with 2000 types the fixed bound raises at 1001.
void CheckDepth(const TDeclaration& decl, int depth) {
  if (depth > decl.Types->Count() || depth > kMaxInheritanceDepth)
    RaiseError("Ошибка в метаданных: цикл или слишком длинная цепочка наследования типов");
}

// Slots of one kind whose search along the ancestors has already failed: (type, IDA or IDF, IDS
// or 0). A found slot is filled and not searched again; a failed one would be searched once per
// path leading to it, and with several ancestors per type the paths multiply beyond any waiting.
class TFailedSlots {
 public:
  bool Has(const TType& type, std::int32_t id, std::int32_t ids = 0) const {
    return Failed_.count(Key(type, id, ids)) != 0;
  }
  void Add(const TType& type, std::int32_t id, std::int32_t ids = 0) {
    Failed_.insert(Key(type, id, ids));
  }

 private:
  using TKey = std::tuple<const TType*, std::int32_t, std::int32_t>;
  // Attributes and resources leave ids at 0. An IDA and an IDF with the same number would give the
  // same key, so each kind of slot needs a set of its own.
  static TKey Key(const TType& type, std::int32_t id, std::int32_t ids) { return {&type, id, ids}; }
  std::set<TKey> Failed_;
};

// Returns the slot's attribute, filling this slot and the empty inherited ones on the path to the
// provider. A slot that is not inherited, or is already filled, returns at once with what it
// holds; nullptr means nothing was found.
TAttr* ResolveAttrSlot(TDeclaration& decl, TType& type, std::int32_t ida, int depth,
                       TFailedSlots& failed, bool registered) {
  CheckDepth(decl, depth);
  if (!type.Attrs->HasIDA(ida)) return nullptr;
  TAttrsRec rec;
  type.Attrs->GetSlot(ida, rec);
  if (rec.State != amrsInherited || rec.Attr) return rec.Attr;
  if (failed.Has(type, ida)) return nullptr;
  auto provides = [&](TType* ancestor) {
    return ancestor && ancestor->Attrs->HasIDA(ida) && !ancestor->Attrs->IsHole(ida);
  };
  TAttr* found = nullptr;
  // The hinted type is asked before the ancestors and so wins over their order. A hint of 0, or
  // one that yields nothing, falls through to the ordinary search.
  const std::int32_t hint = type.SourceHint(ida);
  if (hint != 0) {
    TType* source = decl.TypeByIDT(hint);
    if (provides(source)) found = ResolveAttrSlot(decl, *source, ida, depth + 1, failed, registered);
  }
  // The first ancestor that yields an attribute wins, so ancestor order matters. An ancestor that
  // already failed through the hint is answered from the failed set.
  for (int i = 1; !found && i <= type.Ancestors->Count(); ++i) {
    TType* ancestor = type.Ancestors->TypeAt(i);
    if (provides(ancestor)) found = ResolveAttrSlot(decl, *ancestor, ida, depth + 1, failed, registered);
  }
  if (found && registered)
    type.Attrs->FillInherited(ida, found);
  else if (found)
    type.Attrs->SetAttr(ida, found);
  else
    failed.Add(type, ida);
  return found;
}

// Works like the attribute search but has no source hint. It only returns nullptr on failure;
// ResolveInheritedSlots turns that into an error.
TResource* ResolveResourceSlot(TDeclaration& decl, TType& type, std::int32_t idf, int depth,
                               TFailedSlots& failed) {
  CheckDepth(decl, depth);
  if (!type.Resources->HasIDF(idf)) return nullptr;
  TResourcesRec rec;
  type.Resources->GetSlot(idf, rec);
  if (rec.State != rrsInherited || rec.Resource) return rec.Resource;
  if (failed.Has(type, idf)) return nullptr;
  for (int i = 1; i <= type.Ancestors->Count(); ++i) {
    TType* ancestor = type.Ancestors->TypeAt(i);
    if (!ancestor || !ancestor->Resources->HasIDF(idf) || ancestor->Resources->StateByIDF(idf) == rrsHole)
      continue;
    if (TResource* found = ResolveResourceSlot(decl, *ancestor, idf, depth + 1, failed)) {
      type.Resources->SetResource(idf, found);
      return found;
    }
  }
  failed.Add(type, idf);
  return nullptr;
}

// The socket of an inherited socket slot, from the first direct ancestor that has it; an empty
// inherited slot of that ancestor is resolved first.
TSocket* FindInheritedSocket(TDeclaration& decl, TType& type, std::int32_t ida, std::int32_t ids,
                             int depth, TFailedSlots& failed) {
  CheckDepth(decl, depth);
  if (failed.Has(type, ida, ids)) return nullptr;
  for (int i = 1; i <= type.Ancestors->Count(); ++i) {
    TType* ancestor = type.Ancestors->TypeAt(i);
    if (!ancestor || !ancestor->Attrs->HasIDA(ida) || ancestor->Attrs->IsHole(ida)) continue;
    // An ancestor whose attribute slot is still empty gives nullptr here and is passed over, so
    // the attribute sweep must be finished before sockets are searched.
    TAttr* attr = ancestor->Attrs->AttrByIDA(ida);
    if (!attr || !attr->Sockets->HasIDS(ids)) continue;
    const TSocketsRecState state = attr->Sockets->StateByIDS(ids);
    if (state == srsHole) continue;
    if (TSocket* socket = attr->Sockets->SocketByIDS(ids)) return socket;
    if (state != srsInherited) continue;
    if (TSocket* socket = FindInheritedSocket(decl, *ancestor, ida, ids, depth + 1, failed)) {
      // Fills the ancestor's slot on the way back, so later searches through it stop at
      // SocketByIDS. The slot of the type passed in is left for the caller to fill.
      attr->Sockets->SetSocket(ids, socket);
      return socket;
    }
  }
  failed.Add(type, ida, ids);
  return nullptr;
}

}  // namespace

// Changes nothing in the declaration. The lists hold plain pointers to its types, attributes and
// sockets, so they are usable only while those objects stay alive.
TDeclWorkList CollectDeclWork(const TDeclaration& declaration) {
  TDeclWorkList work;
  for (int idt = 1; idt <= declaration.Types->Count(); ++idt) {
    TType* type = declaration.TypeByIDT(idt);
    if (!type) continue;
    for (std::int32_t idf = 1; idf <= type->Resources->Count(); ++idf)
      if (type->Resources->StateByIDF(idf) == rrsInherited) work.InheritedResources.push_back({type, idf});
    for (std::int32_t ida = 1; ida <= type->Attrs->Count(); ++ida) {
      const TAttrsRecState state = type->Attrs->StateByIDA(ida);
      if (state == amrsInherited) {
        // IDS 0 marks the slot of the attribute itself, since socket numbers start at 1. The
        // sockets of an inherited attribute are not listed here, only under a type that holds the
        // attribute without inheriting it.
        work.InheritedSlots.push_back({type, nullptr, ida, 0});
        continue;
      }
      TAttr* attr = type->Attrs->AttrByIDA(ida);
      if (state == amrsHole || !attr) continue;
      for (std::int32_t ids = 1; ids <= attr->Sockets->Count(); ++ids) {
        const TSocketsRecState socketState = attr->Sockets->StateByIDS(ids);
        if (socketState == srsInherited)
          work.InheritedSlots.push_back({type, attr, ida, ids});
        else if (TSocket* socket = attr->Sockets->SocketByIDS(ids); socket && socketState == srsBase)
          work.OwnSockets.push_back({type, attr, socket});
      }
    }
  }
  return work;
}

// The four sweeps go through the inherited slots only, in the order of the declaration: every
// other slot has nothing to fill, and walking all of them again costs more than the filling.
void ResolveInheritedSlots(TDeclaration& declaration, const TDeclWorkList& work) {
  // The sets live for one call only: a remembered failure would be wrong once a slot or an
  // ancestor list changed.
  TFailedSlots failedAttrs, failedResources, failedSockets;
  for (const TDeclInheritedSlot& slot : work.InheritedSlots)
    if (slot.IDS == 0) ResolveAttrSlot(declaration, *slot.Type, slot.IDA, 0, failedAttrs, work.Registered);
  for (const TDeclInheritedResource& slot : work.InheritedResources) {
    TResources& resources = *slot.Type->Resources;
    // The search for an earlier slot may have filled this one while passing through its type, so
    // the state is tested again.
    if (resources.StateByIDF(slot.IDF) != rrsInherited || resources.ResourceByIDF(slot.IDF)) continue;
    // A resource without a provider stops the whole resolution, whereas a missing attribute or
    // socket is only logged in the last sweep.
    if (!ResolveResourceSlot(declaration, *slot.Type, slot.IDF, 0, failedResources))
      RaiseError("предок ресурса не найден");
  }
  for (const TDeclInheritedSlot& slot : work.InheritedSlots) {
    // Socket slots of deleted types are left empty, and the reporting sweep skips them too.
    // Attribute slots of deleted types are still resolved and reported.
    if (slot.IDS == 0 || slot.Type->Deleted) continue;
    TSockets& sockets = *slot.Attr->Sockets;
    if (sockets.StateByIDS(slot.IDS) != srsInherited || sockets.SocketByIDS(slot.IDS)) continue;
    if (TSocket* socket = FindInheritedSocket(declaration, *slot.Type, slot.IDA, slot.IDS, 0, failedSockets))
      sockets.SetSocket(slot.IDS, socket);
  }
  // This sweep only reports. A slot that found no provider stays null.
  for (const TDeclInheritedSlot& slot : work.InheritedSlots) {
    const TType& type = *slot.Type;
    if (slot.IDS == 0) {
      if (type.Attrs->StateByIDA(slot.IDA) == amrsInherited && !type.Attrs->AttrByIDA(slot.IDA))
        DeclKeeperLog().Write("незаполненный унаследованный атрибут");
      continue;
    }
    if (type.Deleted) continue;
    const TSockets& sockets = *slot.Attr->Sockets;
    if (sockets.StateByIDS(slot.IDS) == srsInherited && !sockets.SocketByIDS(slot.IDS))
      DeclKeeperLog().Write("незаполненный унаследованный сокет ... " +
                            plat::Format("type=%s attr=%s socket=%d", {type.Name, slot.Attr->Name, slot.IDS}));
  }
}

// --- Stored links ---------------------------------------------------------------------------

std::size_t TDeclStoredLinkTable::FirstSlot(const TSocket* socket) const {
  // Fibonacci hashing of the address without its alignment bits.
  const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(socket) >> 4);
  // The mask works as a modulo only while the index size is a power of two: with 64 slots it keeps
  // the low 6 bits, giving 0 to 63. The index must not be empty here.
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & (Index_.size() - 1);
}

// Sizes run 64, 128, 256 and so on. Entries_ is untouched and the positions held in the slots stay
// valid, but the place of a slot depends on the index size, so each one is inserted again.
void TDeclStoredLinkTable::Grow() {
  std::vector<TSlot> old = std::move(Index_);
  Index_.assign(old.empty() ? 64 : old.size() * 2, TSlot{});
  for (const TSlot& slot : old) {
    if (!slot.Socket) continue;
    std::size_t at = FirstSlot(slot.Socket);
    while (Index_[at].Socket) at = (at + 1) & (Index_.size() - 1);
    Index_[at] = slot;
  }
}

// A second Add for the same socket overwrites its links, so a socket has one entry. The address
// must not be null, because null marks a free slot.
void TDeclStoredLinkTable::Add(TSocket* socket, const TDeclStoredLinks& links) {
  if (TDeclStoredLinks* held = Find(socket)) {
    *held = links;
    return;
  }
  // Keeps the index at most half full, so probing always meets a free slot and ends. With 64 slots
  // the 32nd entry still fits (64 > 64 is false); the 33rd gives 66 and doubles the index first.
  if ((Entries_.size() + 1) * 2 > Index_.size()) Grow();
  std::size_t at = FirstSlot(socket);
  while (Index_[at].Socket) at = (at + 1) & (Index_.size() - 1);
  Index_[at] = TSlot{socket, Entries_.size()};
  Entries_.push_back(links);
}

TDeclStoredLinks* TDeclStoredLinkTable::Find(const TSocket* socket) {
  // Also covers the table before its first Add, when the index has no slots to probe.
  if (Entries_.empty()) return nullptr;
  for (std::size_t at = FirstSlot(socket);; at = (at + 1) & (Index_.size() - 1)) {
    const TSlot& slot = Index_[at];
    if (slot.Socket == socket) return &Entries_[slot.Entry];
    // A free slot proves the socket absent, since Add would have put it there. The result points
    // into Entries_, so writing through it changes the table.
    if (!slot.Socket) return nullptr;
  }
}

bool TDeclStoredLinkTable::AnyLeft() const {
  for (const TDeclStoredLinks& links : Entries_)
    for (std::int32_t id : links.Id)
      if (id != 0) return true;
  return false;
}

// Both are emptied together, because the index holds positions in Entries_.
void TDeclStoredLinkTable::Clear() {
  Entries_ = {};
  Index_ = {};
}

// --- Binding --------------------------------------------------------------------------------

namespace {

// This helper and the next accept a null owner, so a failed lookup can be passed straight on and
// simply yields nullptr again.
TAttr* BoundAttrOrNil(const TType* type, std::int32_t ida) {
  return type && type->Attrs->HasIDA(ida) ? type->Attrs->AttrByIDA(ida) : nullptr;
}
TSocket* SocketOrNil(const TAttr* attr, std::int32_t ids) {
  return attr && attr->Sockets->HasIDS(ids) ? attr->Sockets->SocketByIDS(ids) : nullptr;
}
TResource* ResourceOrNil(const TType& type, std::int32_t idf) {
  return type.Resources->HasIDF(idf) ? type.Resources->ResourceByIDF(idf) : nullptr;
}

const char* SocketKindName(std::uint8_t kind) {
  switch (kind) {
    case skMain:
      return "skMain";
    case skParam:
      return "skParam";
    case skTrpGet:
      return "skTrpGet";
    case skTrpSet:
      return "skTrpSet";
    case skConstant:
      return "skConstant";
    default:
      return "?";
  }
}

// Indexed like the stored ids: field 2 * link is the attribute and 2 * link + 1 the socket. Field
// 5 is therefore the socket of link 2, GetCtxS.
constexpr const char* kLinkFieldNames[8] = {"GetA",    "GetS",    "SetA",     "SetS",
                                            "GetCtxA", "GetCtxS", "GetCtxA2", "GetCtxS2"};

// Link 0 is Get, 1 is Set, 2 the first context link, and other values the second. The numbering
// must match LinkSocketField, because SetLink writes both fields with one number.
TAttr*& LinkAttrField(TSocket& s, int link) {
  switch (link) {
    case 0:
      return s.GetA;
    case 1:
      return s.SetA;
    case 2:
      return s.GetCtxA;
    default:
      return s.SetCtxA;
  }
}
TSocket*& LinkSocketField(TSocket& s, int link) {
  switch (link) {
    case 0:
      return s.GetS;
    case 1:
      return s.SetS;
    case 2:
      return s.GetCtxS;
    default:
      return s.SetCtxS;
  }
}

}  // namespace

TDeclBinder::TDeclBinder(TDeclaration& declaration, TDeclStoredRefs& stored, bool removeUnlinkedSockets,
                         TShowMessage showMessage)
    : D_(declaration),
      Stored_(stored),
      RemoveUnlinkedSockets_(removeUnlinkedSockets),
      ShowMessage_(std::move(showMessage)) {}
void TDeclBinder::Run() {
  BindTypes();
  BindMainChains();
  // Must come last: it treats each id still stored as dangling, so running it before the chains
  // are bound would wipe links that could be resolved.
  int unlinked = ClearDanglingLinks();
  if (unlinked != 0) {
    std::string message = "Внимание, при загрузке метаданных обнаружены ошибки.";
    if (RemoveUnlinkedSockets_)
      message += "\r\nНесвязанные сокеты были удалены. (N=" + std::to_string(unlinked) +
                 ")\r\nИсправления вступят в силу после первой модификации метаданных.";
    ShowMessage_(message);
  }
}

// Zero means that no id was stored or that the link is already bound. A caller that needs an id
// must therefore read it before calling SetLink on that link.
std::int32_t TDeclBinder::Stored(const TSocket& socket, int field) {
  const TDeclStoredLinks* links = Stored_.Links.Find(&socket);
  return links ? links->Id[field] : 0;
}

// Both ids are zeroed even when null pointers are passed, so a link cleared on purpose is settled
// too and is not counted as dangling later.
void TDeclBinder::SetLink(TSocket& socket, int link, TAttr* attr, TSocket* target) {
  LinkAttrField(socket, link) = attr;
  LinkSocketField(socket, link) = target;
  if (TDeclStoredLinks* links = Stored_.Links.Find(&socket)) {
    links->Id[2 * link] = 0;
    links->Id[2 * link + 1] = 0;
  }
}

void TDeclBinder::BindTypes() {
  for (int idt = 1; idt <= D_.Types->Count(); ++idt) {
    // IDTs start at 1 and TypeRefs at 0, so type 3 reads TypeRefs[2]. When fewer records than
    // types are stored, the remaining types keep their references unchanged.
    if (static_cast<std::size_t>(idt) > Stored_.TypeRefs.size()) break;
    const TDeclStoredTypeRefs& refs = Stored_.TypeRefs[static_cast<std::size_t>(idt - 1)];
    TType& type = *D_.TypeByIDT(idt);
    type.NameAttr = BoundAttrOrNil(&type, refs.NameAttr);
    type.PrimaryAttr = BoundAttrOrNil(&type, refs.PrimaryAttr);
    type.FormCreate = ResourceOrNil(type, refs.FormCreate);
    type.FormModify = ResourceOrNil(type, refs.FormModify);
    type.FormList = ResourceOrNil(type, refs.FormList);
    type.FormSelect = ResourceOrNil(type, refs.FormSelect);
  }
}

// The attribute of a chain step; a missing one is reported and ends the chain.
TAttr* TDeclBinder::ChainAttr(const TType* type, std::int32_t ida) {
  TAttr* attr = BoundAttrOrNil(type, ida);
  if (!attr)
    ShowMessage_(plat::Format("Ошибка в метаданных: Атрибут не найден: %s.%d", {TypeNameOf(type), ida}));
  return attr;
}
TSocket* TDeclBinder::ChainSocket(const TAttr* attr, std::int32_t ids) {
  if (!attr) {
    ShowMessage_(plat::Format("Ошибка в метаданных: Атрибут = nil, IDS = %d", {ids}));
    return nullptr;
  }
  TSocket* socket = SocketOrNil(attr, ids);
  if (!socket)
    ShowMessage_(plat::Format("Ошибка в метаданных: Сокет не найден: %s.%d", {attr->Name, ids}));
  return socket;
}

// Chain 0 follows the Get link of main socket M, chains 1 and 2 its context links.
void TDeclBinder::ResolveChain(TType& type, TAttr& x, TSocket& m, int chain) {
  // Maps chains 0, 1 and 2 to links 0, 2 and 3. Link 1 is skipped because it is the Set link,
  // which points back and is filled during the walk.
  const int link = chain == 0 ? 0 : chain + 1;
  const std::int32_t ida = StoredA(m, link);
  const std::int32_t ids = StoredS(m, link);
  if (ida == 0 && ids == 0) return;
  TAttr* currentA = ChainAttr(&type, ida);
  // Leaving here keeps the ids of the main socket in the table, so ClearDanglingLinks finds and
  // counts them.
  if (!currentA) return;
  TSocket* currentS = ChainSocket(currentA, ids);
  TAttr* previousA = &x;
  TSocket* previousS = &m;
  // Current is the socket just reached; previous is the Set socket one level back, the main socket
  // at first, or null without a way back. A ring of Get links cannot loop forever, because
  // following a link zeroes its ids and a second visit reads 0.
  for (int step = 0; currentS; ++step) {
    // Only the first step of a context chain hangs on the context link of the main socket. Later
    // steps, and the whole of chain 0, use the Get link of the previous socket.
    if (step == 0 && chain != 0)
      SetLink(m, link, currentA, currentS);
    else if (previousS)
      SetLink(*previousS, 0, currentA, currentS);
    if (previousA)
      SetLink(*currentS, 1, previousA, previousS);
    else
      SetLink(*currentS, 1, nullptr, nullptr);
    TAttr* nextA = nullptr;
    TSocket* nextS = nullptr;
    TAttr* backA = nullptr;
    TSocket* backS = nullptr;
    const std::int32_t getA = StoredA(*currentS, 0);
    if (getA != 0) {
      const std::int32_t getS = StoredS(*currentS, 0);
      // The next attribute is looked up in the type this step leads to. A value type set on the
      // socket takes precedence over the attribute's own.
      TType* nextType = currentS->ValueType ? currentS->ValueType
                        : currentA          ? currentA->ValueType()
                                            : nullptr;
      nextA = ChainAttr(nextType, getA);
      // Stopping before SetLink leaves this socket's Get ids stored, so the broken step is counted
      // as dangling as well as reported.
      if (!nextA) return;
      nextS = ChainSocket(nextA, getS);
      if (!nextS) return;
      // Read now, because the next pass rebinds the Set link of this socket and zeroes the id.
      const std::int32_t setA = StoredA(*nextS, 1);
      if (setA != 0) {
        backA = BoundAttrOrNil(nextType, setA);
        backS = SocketOrNil(backA, StoredS(*nextS, 1));
        if (backS) SetLink(*backS, 1, previousA, previousS);
      }
      SetLink(*currentS, 0, nextA, nextS);
    }
    // Example: main M leads to get socket G, then to final F, whose stored Set link names B. The
    // first pass gives M.Get = G, G.Set = M, B.Set = M and G.Get = F; the second gives B.Get = F
    // and F.Set = B.
    previousA = backA;
    previousS = backS;
    currentA = nextA;
    currentS = nextS;
  }
}

void TDeclBinder::BindMainChains() {
  TDeclWorkList collected;
  const TDeclWorkList* work = &Stored_.Work;
  // The prepared list points into the declaration it was collected from, so for a different one
  // the work is collected afresh.
  if (Stored_.Declaration != &D_) {
    collected = CollectDeclWork(D_);
    work = &collected;
  }
  // Base slots stay base while binding; only the socket being bound may become removed.
  for (const TDeclOwnSocket& own : work->OwnSockets)
    if (!own.Socket->Removed) BindSocket(*own.Type, *own.Attr, *own.Socket);
}

void TDeclBinder::BindSocket(TType& type, TAttr& attr, TSocket& socket) {
  if (socket.Kind == skMain) {
    if (socket.IsIn()) {
      ResolveChain(type, attr, socket, 0);
      if (StoredA(socket, 2) != 0) ResolveChain(type, attr, socket, 1);
      if (StoredA(socket, 3) != 0) ResolveChain(type, attr, socket, 2);
      // Tested after chain 0, which would have set GetS. An incoming socket with no source socket
      // id is removed whatever RemoveUnlinkedSockets_ says; one whose id failed to resolve keeps
      // it and is left to the dangling check.
      if (!socket.GetS && StoredS(socket, 0) == 0) {
        ShowMessage_(plat::Format("Несвязанный входящий сокет удаляется: %s.%s.%d",
                                    {type.Name, attr.GetDisplayName(), socket.IDS}));
        socket.Removed = true;
      }
    } else {
      if (StoredA(socket, 2) != 0) ResolveChain(type, attr, socket, 1);
      if (StoredA(socket, 3) != 0) ResolveChain(type, attr, socket, 2);
    }
  } else if (socket.IsTransport() && StoredS(socket, 2) != 0) {
    TAttr* partnerA = BoundAttrOrNil(&type, StoredA(socket, 2));
    TSocket* partner = SocketOrNil(partnerA, StoredS(socket, 2));
    // A missing partner stays a stored id: the dangling check clears and counts it.
    if (partner) {
      // For a transport socket, link 2 names its partner in the same type. The partner's Set link
      // is pointed back, so the pair can be followed both ways.
      SetLink(socket, 2, partnerA, partner);
      SetLink(*partner, 1, &attr, &socket);
    }
  }
}

int TDeclBinder::ClearDanglingLinks() {
  // Usually every stored id was bound; then there is nothing to look for.
  if (!Stored_.Links.AnyLeft()) return 0;
  int count = 0;
  for (int idt = 1; idt <= D_.Types->Count(); ++idt) {
    TType& type = *D_.TypeByIDT(idt);
    if (type.Deleted) continue;
    for (std::int32_t ida = 1; ida <= type.Attrs->Count(); ++ida) {
      if (type.Attrs->StateByIDA(ida) == amrsHole) continue;
      TAttr* attr = type.Attrs->AttrByIDA(ida);
      if (!attr || attr->Deleted) continue;
      for (std::int32_t ids = 1; ids <= attr->Sockets->Count(); ++ids) {
        if (attr->Sockets->StateByIDS(ids) == srsHole) continue;
        TSocket* socket = attr->Sockets->SocketByIDS(ids);
        if (!socket || socket->Deleted || socket->Removed) continue;
        TDeclStoredLinks* links = Stored_.Links.Find(socket);
        if (!links) continue;
        for (int field = 0; field < 8; ++field) {
          const std::int32_t id = links->Id[field];
          if (id == 0) continue;
          // Inherited attribute slots are walked too, so the same socket may turn up again under a
          // descendant. Zeroing the id keeps it from being counted twice.
          links->Id[field] = 0;
          if (field % 2 == 0)
            LinkAttrField(*socket, field / 2) = nullptr;
          else
            LinkSocketField(*socket, field / 2) = nullptr;
          // Counts link fields, not sockets: a socket left with both GetA and GetS unresolved adds
          // 2.
          ++count;
          std::string description = plat::Format(
              "%s.%s ids=%d kind=%s %s",
              {type.Name, attr->Name, socket->IDS, SocketKindName(socket->Kind), kLinkFieldNames[field]});
          if (socket->IsMain()) description += std::string("  ") + (socket->IsIn() ? "svIn" : "svOut");
          description = plat::Format("%s  PtrVal = %d", {description, id});
          if (RemoveUnlinkedSockets_) {
            DeclKeeperLog().WriteFmt("Несвязанный сокет удаляется: %s.%s.%d",
                                     {type.Name, attr->Name, socket->IDS});
            // The field loop goes on after the mark, so the socket's other unresolved links are
            // cleared and counted too. Without removal the socket stays, with those pointers null.
            socket->Removed = true;
          } else {
            DeclKeeperLog().Write("Найден несвязанный указатель ... " + description);
          }
        }
      }
    }
  }
  return count;
}

}  // namespace kr
