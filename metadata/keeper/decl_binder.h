// Binding a declaration just read from its record (decl_format.h).
//
// The record names other entities by number: a type its name attribute, primary attribute and
// forms by IDA and IDF, a socket its links by IDA and IDS pairs. The reader keeps those ids in a
// TDeclStoredRefs beside the declaration; once every type is read, the binder first fills the
// inherited slots from the ancestors, then turns the stored ids into pointers between entities
// (following the chains of main sockets), drops what cannot be bound and reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kr {

class TAttr;
class TDeclaration;
class TSocket;
class TType;

// Link fields of a socket while they still hold stored ids: 0 GetA, 1 GetS, 2 SetA, 3 SetS,
// 4 GetCtxA, 5 GetCtxS, 6 second context attribute, 7 second context socket. 0 = nothing
// stored (empty or bound).
struct TDeclStoredLinks {
  std::int32_t Id[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// Ids of a type's attribute and form references until they are bound.
struct TDeclStoredTypeRefs {
  std::int32_t NameAttr = 0, PrimaryAttr = 0, FormCreate = 0, FormModify = 0, FormList = 0, FormSelect = 0;
};

// An inherited slot to fill: an attribute slot of a type (Attr nil, IDS 0), or a socket slot of
// an attribute the type holds in a base or redefined slot.
struct TDeclInheritedSlot {
  TType* Type = nullptr;
  TAttr* Attr = nullptr;
  std::int32_t IDA = 0;
  std::int32_t IDS = 0;
};

// An inherited resource slot to fill.
struct TDeclInheritedResource {
  TType* Type = nullptr;
  std::int32_t IDF = 0;
};

// A socket held in a base slot of an attribute that a type holds in a base or redefined slot:
// the sockets whose links the binder follows.
struct TDeclOwnSocket {
  TType* Type = nullptr;
  TAttr* Attr = nullptr;
  TSocket* Socket = nullptr;
};

// Where resolving and binding have work, each list in the order of the declaration (IDT, then
// IDF or IDA, then IDS). Collected while the record is read, so that neither step walks every
// slot of the declaration again; CollectDeclWork walks a declaration to find the same lists.
struct TDeclWorkList {
  std::vector<TDeclInheritedSlot> InheritedSlots;
  std::vector<TDeclInheritedResource> InheritedResources;
  std::vector<TDeclOwnSocket> OwnSockets;
  // Every attribute held in a base or redefined slot is registered in the declaration (true for
  // a declaration the reader built): an inherited slot then only takes the pointer.
  bool Registered = false;
};
TDeclWorkList CollectDeclWork(const TDeclaration& declaration);

// The stored links of the sockets that have any, in the order they were read, with an index by
// socket.
class TDeclStoredLinkTable {
 public:
  // Keeps the links of a socket (replacing what it had).
  void Add(TSocket* socket, const TDeclStoredLinks& links);
  // The socket's links; nil when it has none.
  TDeclStoredLinks* Find(const TSocket* socket);
  // A stored id is left in some socket (none left is the usual end of binding).
  bool AnyLeft() const;
  bool Empty() const { return Entries_.empty(); }
  void Clear();

 private:
  // The index is one flat block (a socket a load reads has no allocation of its own here):
  // open addressing over the socket's address, a power-of-two size at least twice the entries.
  struct TSlot {
    const TSocket* Socket = nullptr;  // nil: free
    std::size_t Entry = 0;
  };
  std::size_t FirstSlot(const TSocket* socket) const;
  void Grow();

  std::vector<TDeclStoredLinks> Entries_;
  std::vector<TSlot> Index_;
};

// What the reader keeps for the resolution and the binder.
struct TDeclStoredRefs {
  const TDeclaration* Declaration = nullptr;  // the declaration these refs were read for
  TDeclStoredLinkTable Links;                 // only sockets with a stored id
  std::vector<TDeclStoredTypeRefs> TypeRefs;  // by IDT - 1
  TDeclWorkList Work;

  void Clear() {
    Declaration = nullptr;
    Links.Clear();
    TypeRefs.clear();
    Work = TDeclWorkList();
  }
};

// Fills every empty inherited attribute, resource and socket slot from the ancestors. A resource
// slot no ancestor provides raises "предок ресурса не найден"; an attribute or socket slot left
// empty is logged. A cycle or an overlong chain of ancestors raises. `work` names the inherited
// slots of the declaration (CollectDeclWork, or what the reader collected).
void ResolveInheritedSlots(TDeclaration& declaration, const TDeclWorkList& work);

// Binds the stored ids of a declaration whose inherited slots are filled. Bound ids are cleared
// from the stored refs; dangling ones are cleared, counted and reported through showMessage.
// The sockets to bind are the stored refs' work list when they were read for this declaration,
// else those CollectDeclWork finds.
class TDeclBinder {
 public:
  using TShowMessage = std::function<void(const std::string& message)>;

  // removeUnlinkedSockets: a socket with a dangling link is marked removed (otherwise only the
  // link is cleared).
  TDeclBinder(TDeclaration& declaration, TDeclStoredRefs& stored, bool removeUnlinkedSockets,
              TShowMessage showMessage);

  void Run();

 private:
  std::int32_t Stored(const TSocket& socket, int field);
  std::int32_t StoredA(const TSocket& socket, int link) { return Stored(socket, 2 * link); }
  std::int32_t StoredS(const TSocket& socket, int link) { return Stored(socket, 2 * link + 1); }
  void SetLink(TSocket& socket, int link, TAttr* attr, TSocket* target);

  void BindTypes();
  TAttr* ChainAttr(const TType* type, std::int32_t ida);
  TSocket* ChainSocket(const TAttr* attr, std::int32_t ids);
  void ResolveChain(TType& type, TAttr& x, TSocket& m, int chain);
  void BindMainChains();
  void BindSocket(TType& type, TAttr& attr, TSocket& socket);
  int ClearDanglingLinks();

  TDeclaration& D_;
  TDeclStoredRefs& Stored_;
  bool RemoveUnlinkedSockets_;
  TShowMessage ShowMessage_;
};

}  // namespace kr
