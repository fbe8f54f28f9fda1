// The declaration keeper: a whole metadata declaration turned into one cell-tree record and back.
//
// The record's layout is described in decl_format.h. The keeper is the door the rest of the
// engine uses; the work is done by the reader (decl_reader.h), the binder (decl_binder.h) and the
// writer (decl_writer.h).
//
// Loading reads the record into a fresh declaration, fills the inherited slots from the
// ancestors and then binds the stored socket links (IDA, IDS pairs) into links between entities,
// dropping what cannot be bound. Every error while reading frees the partly built declaration.
//
// Saving walks the declaration once and can be stopped half way from another thread
// (AbortRequested); the partial record is then not to be stored.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/registry/container_index_keeper.h"
#include "metadata/keeper/decl_binder.h"
#include "metadata/keeper/decl_format.h"

namespace kr {

class TDeclaration;

// The module's log channel, "omDeclarationKeeper".
const TSysLog& DeclKeeperLog();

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
  // the last Read of this keeper. Both use the work lists the reader collected when given the
  // declaration being read, else they find the work in the declaration.
  void ResolveInherited(TDeclaration& declaration);
  void Bind(TDeclaration& declaration);

 private:
  void ShowMessage(const std::string& message) const;

  TDeclStoredRefs FStored;  // of the last Read, until it is bound
};

}  // namespace kr
