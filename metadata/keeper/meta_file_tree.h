// The metadata's own file tree: small files (start-up scripts, data-version alteration texts)
// kept inside the metadata declaration, so that they travel with the metadata file. The data
// starter mounts it as the drive "om".
//
// The tree is not held between operations: each operation asks RecordProvider for the tree of
// the current declaration, attaches it, works and detaches it, so a reloaded or replaced
// declaration is picked up by the next operation.
//
// Every change is a metadata alteration: a write opens a session of the constructor (which takes
// the metadata lock and excludes the metadata save thread), works inside Lock and ends the
// session with commit; a failed write ends it without commit, which reloads the declaration.
// Lock order for a write: the metadata lock first, then Lock; a read takes only Lock.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "foundation/cells/cell_tree.h"
#include "platform/sync.h"
#include "storage/base/vfs.h"

namespace kr {

class TMetaConstructor;

class TConstructorVFSLocalCS : public TVFSLocal {
 public:
  // Gives the cell tree the files live in (the attached tree of the current declaration).
  using TRecordProvider = std::function<PCellTree()>;

  TConstructorVFSLocalCS();
  ~TConstructorVFSLocalCS() override;

  // Serialises the operations of this tree between threads.
  plat::TCriticalSection Lock;
  // Frames every change with its alteration sessions; not owned. Reads work without it.
  TMetaConstructor* Constructor = nullptr;
  TRecordProvider RecordProvider;

  // Reads: the tree attached for the operation only.
  void List(std::string_view path, plat::TStringList& strings) override;
  bool FolderExists(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  TCellHolder ReadFile(std::string_view path) override;
  // Writes: inside an alteration session; without a constructor they raise
  // "Нет конструтора метаданных".
  void CreateFolder(std::string_view path) override;
  void Delete(std::string_view path) override;
  void WriteFile(std::string_view path, PConstCell cell) override;
  void Clear() override;

  // The provider's tree.
  PCellTree Tree() override;
  // Refused: "Запрещено менять указатель".
  void SetTree(PCellTree tree) override;

  // Writes a text file (a STR cell) when it is missing or holds another text; with keep set an
  // existing file whose text is not blank after trimming is left as it is. Nothing is written
  // (and no session opened) when nothing would change.
  void WriteText(std::string_view fileName, std::string_view text, bool keep);
  // The text of a file; empty when the file does not exist.
  std::string ReadText(std::string_view fileName);

 private:
  // Runs the operation with the provider's tree attached, inside Lock.
  template <class F>
  auto Attached(F&& operation);
  // Runs the operation attached, inside an alteration session that commits on success.
  template <class F>
  void Edit(F&& operation);
  bool TextNeedsWrite(std::string_view fileName, std::string_view text, bool keep);
};

}  // namespace kr
