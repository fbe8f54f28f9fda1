// The declaration keeper: a whole metadata declaration turned into one cell-tree record and back.
//
// That record is the format of every saved declaration: the metadata files ("MetaLocal.xml",
// "MetaClient.xml", "MetaServer.xml", "MetaAuto.xml": one packed cell tree each, binary despite
// the name), the metadata carried by the new-metadata action and by transaction re-execution, and
// the metadata of the document store. It is a container of the container index keeper: numbered
// value items (INT, BOOL, STR, raw bytes) and numbered child lists of entries, each entry again a
// container. All numbers are little-endian; types are referred to by entity number, attributes,
// sockets and forms by IDA, IDS and IDF. Slots are stored in the order of their ids (holes and
// inherited slots included), so an entry's position is its id.
//
//   root      1 version text  3 facade variables cell (hex)  4 model GUID  5 structure version
//             6 format version (3 written, 0..3 read)  7 alteration number  8 alteration time
//             9 raw: the metadata's own file tree, packed
//             list 1: type records by IDT      list 3: role records
//   type      1 entity number  2 name  3 kind  4 CID  5 removed  6 PriorAnc  7 exactness
//             8 icon (hex)  9 NameAttr  10..13 the four forms  14 IOMask  15 task  16 GUID
//             17 PrimaryAttr
//             list 1: ancestors (item 1: entity number)  list 2: attribute slots by IDA
//             list 3: resource slots by IDF (1 state; states 0, 2: 2 number 3 removed 4 name
//             5 second code 6 first code 7 number)
//   attribute 1 raw header: state u8 | inherited-from IDT u16 | IDV u16   (version 2: 3 bytes)
//   slot      states 0 and 2 only: 2 raw 39 bytes:
//               options u16 (bit 4 removed, bit 6 hidden) | number u32 | physic u8 |
//               type number u32 | exactness i16 | element count u16 | key type number u32 |
//               key composition u8 | key exactness i16 | link descriptor u32 u32 | CID u32 |
//               delete, restore, lack triggers u8 u8 u8 | store u8 | visibility u8
//             3 name  4 IOMask  5/6, 7/8, 9/10 initialising, calculating, limiting functionals
//             11 element names (CR LF)  14 GUID  15 free text
//             list 1: allowed types  list 2: forbidden types  list 3: socket slots by IDS
//   socket    1 raw header: state u8 | inactive u8 | options u16 (bit 6 removed) | number u32
//   slot      base and not removed only: 2 raw 32 bytes:
//               kind u8 | element u16 | Get, Set, context 1, context 2 links (IDA u16, IDS u16
//               each) | vector u8 | functional kind u8 | parameter u16 | marker u8 |
//               own type number u32 | CID u32
//             3/4 outgoing functional  5/6 source functional  7 extra byte (when not 0)
//   functional  name item: class name; list: entry i item 1 = text of parameter i
//   role      1 0  2 number  3 removed  4 hidden  5 CID  6 name  7 GUID
//             list 1: access entries (1 flag, 2 raw code byte, 3 target GUID, 4 number)
//
// Versions 0 and 1 keep attribute and socket slots as numbered value items instead of raw
// records; from version 1 on every type and role entry is stored zlib-compressed.
//
// Loading reads the record into a fresh declaration, fills the inherited slots from the
// ancestors and then binds the stored socket links (IDA, IDS pairs) into links between entities,
// dropping what cannot be bound. Every error while reading frees the partly built declaration.
// A damaged record gives a clear error (a missing value, a bad state or kind, an entity number
// that names no type, a cycle of ancestors), never a crash.
//
// Saving walks the declaration once and can be stopped half way from another thread
// (AbortRequested); the partial record is then not to be stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/registry/container_index_keeper.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"

namespace kr {

class TAttr;
class TDeclaration;
class TResource;
class TSocket;
class TType;

// The module's log channel, "omDeclarationKeeper".
const TSysLog& DeclKeeperLog();

// The format version the writer writes.
inline constexpr std::int32_t DeclRecordFormatVersion = 3;

class TOmDeclarationKeeperParams : public TObject {
 public:
  // Unlinked sockets found at load are marked removed (otherwise only their links are cleared).
  bool RemoveUnlinkedSockets = false;
};

class TomDeclarationKeeper : public TObject {
 public:
  // Takes the parameters over; nil gives the defaults.
  explicit TomDeclarationKeeper(std::unique_ptr<TOmDeclarationKeeperParams> params = nullptr);
  ~TomDeclarationKeeper() override;
  TomDeclarationKeeper(const TomDeclarationKeeper&) = delete;
  TomDeclarationKeeper& operator=(const TomDeclarationKeeper&) = delete;

  // Log the binding time.
  bool LogTiming = false;
  // Set by another thread to stop a running Write before its next attribute or socket slot.
  std::atomic<bool> AbortRequested{false};
  // The format version of the record being read or written.
  std::int32_t FormatVersion = 0;
  std::unique_ptr<TOmDeclarationKeeperParams> Params;
  // Messages meant for the user (an unlinked incoming socket removed, errors found at load);
  // they are logged as well. Without a handler they are only logged.
  std::function<void(const std::string& message)> OnShowMessage;

  // Replaces the parameters (nil gives the defaults).
  void SetParams(std::unique_ptr<TOmDeclarationKeeperParams> params);

  // Reads a whole declaration from the container positioned at the root record, resolves the
  // inherited slots and binds the links. The caller owns the result. An empty root record raises
  // "Переданы пустые метаданные".
  std::unique_ptr<TDeclaration> Read(TContainerIndexKeeper& container);
  // Writes the declaration into an empty container (format version 3, compressed entries).
  // Returns early, leaving a partial record, when AbortRequested is found set; the answer is
  // false then.
  bool Write(const TDeclaration& declaration, TContainerIndexKeeper& container);
  // Root item 6 into FormatVersion; compressed entries unless it is 0.
  void ReadFormatVersion(TContainerIndexKeeper& container);
  // Root item 1.
  static std::string ReadVersionText(TContainerIndexKeeper& container);
  // A temporary keeper reads the declaration from a container over the tree (not taken over).
  static std::unique_ptr<TDeclaration> LoadFromRecord(PConstCellTree tree);
  // A temporary keeper writes the declaration into a new tree, which the caller owns (free it
  // with FreeCellTree).
  static PCellTree SaveToRecord(const TDeclaration& declaration);

  // The two steps after reading; Read calls them in this order. Bind uses the links stored by
  // the last Read of this keeper.
  void ResolveInherited(TDeclaration& declaration);
  void Bind(TDeclaration& declaration);

  // Link fields of a socket while they still hold stored ids: 0 GetA, 1 GetS, 2 SetA, 3 SetS,
  // 4 GetCtxA, 5 GetCtxS, 6 second context attribute, 7 second context socket. 0 = nothing
  // stored (empty or bound).
  struct TStoredLinks {
    std::int32_t Id[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  };
  // Ids of a type's attribute and form references until they are bound.
  struct TStoredTypeRefs {
    std::int32_t NameAttr = 0, PrimaryAttr = 0, FormCreate = 0, FormModify = 0, FormList = 0, FormSelect = 0;
  };

 private:
  class TReader;
  class TWriter;
  class TBinder;
  friend class TReader;
  friend class TWriter;
  friend class TBinder;

  void ShowMessage(const std::string& message) const;

  std::unordered_map<TSocket*, TStoredLinks> FStoredLinks;
  std::vector<TStoredTypeRefs> FStoredTypeRefs;  // by IDT - 1
};

}  // namespace kr
