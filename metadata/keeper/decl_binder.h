// Binding a declaration just read from its record (decl_format.h).
//
// The record names other entities by number: a type its name attribute, primary attribute and
// forms by IDA and IDF, a socket its links by IDA and IDS pairs. The reader keeps those ids in a
// TDeclStoredRefs beside the declaration; once every type is read, the binder first fills the
// inherited slots from the ancestors, then turns the stored ids into pointers between entities
// (following the chains of main sockets), drops what cannot be bound and reports it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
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

// What the reader keeps for the binder.
struct TDeclStoredRefs {
  std::unordered_map<TSocket*, TDeclStoredLinks> Links;  // only sockets with a stored id
  std::vector<TDeclStoredTypeRefs> TypeRefs;             // by IDT - 1

  void Clear() {
    Links.clear();
    TypeRefs.clear();
  }
};

// Fills every empty inherited attribute, resource and socket slot from the ancestors. A resource
// slot no ancestor provides raises "предок ресурса не найден"; an attribute or socket slot left
// empty is logged. A cycle or an overlong chain of ancestors raises.
void ResolveInheritedSlots(TDeclaration& declaration);

// Binds the stored ids of a declaration whose inherited slots are filled. Bound ids are cleared
// from the stored refs; dangling ones are cleared, counted and reported through showMessage.
class TDeclBinder {
 public:
  using TShowMessage = std::function<void(const std::string& message)>;

  // removeUnlinkedSockets: a socket with a dangling link is marked removed (otherwise only the
  // link is cleared).
  TDeclBinder(TDeclaration& declaration, TDeclStoredRefs& stored, bool removeUnlinkedSockets,
              TShowMessage showMessage);

  void Run();

 private:
  std::int32_t Stored(TSocket& socket, int field);
  std::int32_t StoredA(TSocket& socket, int link) { return Stored(socket, 2 * link); }
  std::int32_t StoredS(TSocket& socket, int link) { return Stored(socket, 2 * link + 1); }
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
