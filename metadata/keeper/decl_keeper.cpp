/*
 * Turns a stored record into a live declaration and back by running the reader, the slot resolver,
 * the binder and the writer in the order they depend on each other. Read lets the reader fill
 * FStored while it parses; ResolveInherited and Bind then work from it. FStored is cleared on
 * success and on failure alike, because it points into a declaration the keeper does not own. When
 * reading, the format version comes from the record; when writing, it is set to the current one.
 * The two static helpers wrap a cell tree in a container and run a short-lived keeper with default
 * parameters.
 */
#include "metadata/keeper/decl_keeper.h"

#include <chrono>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/keeper/decl_reader.h"
#include "metadata/keeper/decl_writer.h"
#include "metadata/model/declaration.h"

namespace kr {

const TSysLog& DeclKeeperLog() {
  static const TSysLog log("omDeclarationKeeper");
  return log;
}

TomDeclarationKeeper::TomDeclarationKeeper(std::unique_ptr<TOmDeclarationKeeperParams> params) {
  SetParams(std::move(params));
}

TomDeclarationKeeper::~TomDeclarationKeeper() = default;

void TomDeclarationKeeper::SetParams(std::unique_ptr<TOmDeclarationKeeperParams> params) {
  // Leaves Params non-null, which Bind counts on when it reads RemoveUnlinkedSockets without a
  // check.
  Params = params ? std::move(params) : std::make_unique<TOmDeclarationKeeperParams>();
}

void TomDeclarationKeeper::ShowMessage(const std::string& message) const {
  DeclKeeperLog().Write(message);
  if (OnShowMessage) OnShowMessage(message);
}

void TomDeclarationKeeper::ReadFormatVersion(TContainerIndexKeeper& container) {
  FormatVersion = ReadDeclFormatVersion(container);
}

std::string TomDeclarationKeeper::ReadVersionText(TContainerIndexKeeper& container) {
  return ReadDeclVersionText(container);
}

std::unique_ptr<TDeclaration> TomDeclarationKeeper::Read(TContainerIndexKeeper& container) {
  FStored.Clear();
  if (container.GetCount() == 0) RaiseError("Переданы пустые метаданные");
  // Also sets the container's pack mode, so it has to run before the reader expands an entry.
  ReadFormatVersion(container);
  auto declaration = std::make_unique<TDeclaration>();
  try {
    TDeclRecordReader(container, *declaration, FormatVersion, FStored).Run();
    ResolveInherited(*declaration);
    Bind(*declaration);
  } catch (...) {
    // The stored references point into the declaration that unwinding is about to free.
    FStored.Clear();
    throw;
  }
  FStored.Clear();
  return declaration;
}

void TomDeclarationKeeper::ResolveInherited(TDeclaration& declaration) {
  // Compared by address: the collected work lists fit only the declaration they were gathered
  // from.
  if (FStored.Declaration == &declaration) {
    ResolveInheritedSlots(declaration, FStored.Work);
    return;
  }
  ResolveInheritedSlots(declaration, CollectDeclWork(declaration));
}

void TomDeclarationKeeper::Bind(TDeclaration& declaration) {
  const auto start = std::chrono::steady_clock::now();
  TDeclBinder(declaration, FStored, Params->RemoveUnlinkedSockets,
              [this](const std::string& message) { ShowMessage(message); })
      .Run();
  FStored.Links.Clear();
  if (LogTiming) {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    DeclKeeperLog().WriteFmt("на связывание метаданных потрачено: %d ms", {static_cast<std::int32_t>(ms)});
  }
}

bool TomDeclarationKeeper::Write(const TDeclaration& declaration, TContainerIndexKeeper& container) {
  FormatVersion = DeclRecordFormatVersion;
  return TDeclRecordWriter(container, declaration, AbortRequested).Run();
}

std::unique_ptr<TDeclaration> TomDeclarationKeeper::LoadFromRecord(PConstCellTree tree) {
  auto maker = std::make_unique<TObjMaker>(TObjMaker::CreateOn, const_cast<PCellTree>(tree), false);
  TContainerIndexKeeper container(std::move(maker));
  TomDeclarationKeeper keeper;
  return keeper.Read(container);
}

PCellTree TomDeclarationKeeper::SaveToRecord(const TDeclaration& declaration) {
  TContainerIndexKeeper container(TContainerIndexKeeper::CreateNew);
  TomDeclarationKeeper keeper;
  // The result needs no check: nothing else can reach this local keeper to set AbortRequested.
  keeper.Write(declaration, container);
  return container.DetachTree();
}

}  // namespace kr
