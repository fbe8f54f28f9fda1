// The reader of the declaration record (decl_format.h): fills a fresh declaration from the
// record and keeps the ids that name other entities for the binder (decl_binder.h).
//
// A damaged record gives a clear error (a missing value, a bad state or kind, an entity number
// that names no type, a cycle of ancestors), never a crash; the caller frees the partly built
// declaration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/registry/container_index_keeper.h"
#include "metadata/keeper/decl_binder.h"

namespace kr {

class TAttr;
class TDeclaration;
class TFunctional;
class TSocket;
class TType;
class TTypeList;

// Root item "format version", checked (0..DeclRecordFormatVersion, else "Неизвестная версия
// формата метаданных"); sets the container's pack mode for that version.
std::int32_t ReadDeclFormatVersion(TContainerIndexKeeper& container);
// Root item "version text".
std::string ReadDeclVersionText(TContainerIndexKeeper& container);

class TDeclRecordReader {
 public:
  // The container stands at the root record, its pack mode set for formatVersion.
  TDeclRecordReader(TContainerIndexKeeper& container, TDeclaration& declaration,
                    std::int32_t formatVersion, TDeclStoredRefs& stored);

  // Reads the root values, the types with their slots and the roles; the inherited slots stay
  // empty and the references between entities stay ids in the stored refs, which also get the
  // work lists of the resolution and the binder.
  void Run();

 private:
  TType* TypeByUID(std::int32_t uid);
  void ReadRoot();
  void ReadTypes();
  void ReadAncestors();
  void CheckAncestorCycles();
  void ReadSlots();
  void ReadResourceSlot(TType& type);
  void ReadAttrSlot(TType& type);
  void ReadAttrRecord(TAttr& attr);
  void ReadNumberedAttr(TAttr& attr);
  void ReadTypeList(int list, TTypeList& types);
  // owner: the attribute named in the log line of an unknown functional class.
  std::unique_ptr<TFunctional> ReadFunctional(int nameItem, std::uint8_t listKind, const TAttr& owner);
  void ReadSocketSlot(TType& type, TAttr& attr, std::int32_t ida);
  void ReadNumberedSocket(TSocket& socket, TDeclStoredLinks& links, std::int32_t& ownType);
  void ReadRoles();
  void ReadAccess();
  void NoteUID(std::int32_t uid);

  TContainerIndexKeeper& C_;
  TDeclaration& D_;
  const std::int32_t Version_;
  TDeclStoredRefs& Stored_;
  std::int32_t MaxUID_ = 0;
  // The ancestors' entity numbers of every type, read with the type: those of type k are
  // AncestorUIDs_[AncestorStarts_[k - 1] .. AncestorStarts_[k]).
  std::vector<std::int32_t> AncestorUIDs_;
  std::vector<std::size_t> AncestorStarts_;
};

}  // namespace kr
