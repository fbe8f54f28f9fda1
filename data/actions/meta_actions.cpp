/*
 * Implements actions on metadata and scenarios, two of which carry one whole cell that they own
 * and store as parameter 1. Executing new metadata unpacks and checks the cell, builds a
 * declaration from it, installs that in the session and then passes the still compressed cell to
 * the engine. The scenario action carries its cell but only logs when run.
 */
#include "data/actions/meta_actions.h"

#include <memory>

#include "data/actions/action_engine.h"
#include "data/session/data_session.h"
#include "data/session/session_services.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/keeper/meta_holder.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"
#include "storage/personal/data_object_cache.h"

namespace kr {

namespace {

constexpr std::uint8_t kMetaCellKind = kCellZip;

// A stored whole cell: the bytes must be exactly one cell, header included.
PCell ReadWholeCell(const TActionParamPoint& point, std::uint32_t child, const char* what) {
  std::uint32_t size = 0;
  // An absent parameter gives null, which leaves the action without a cell. Found bytes stay with
  // the point, so a copy is returned.
  const std::uint8_t* bytes = point.GetDataAt(child, 0, size);
  if (!bytes) return nullptr;
  // The length is tested first so that CellSize is not asked about fewer than 4 bytes. A 40-byte
  // parameter whose cell reports 36 is refused.
  if (size < 4 || CellSize(reinterpret_cast<PConstCell>(bytes)) != size)
    RaiseErrorFmt("Повреждена ячейка %s: %d байт", {what, static_cast<std::int64_t>(size)});
  return CopyCell(reinterpret_cast<PConstCell>(bytes));
}

void WriteWholeCell(TActionParamPoint& point, std::uint32_t child, PConstCell cell) {
  point.SetDataAt(child, 0, cell, CellSize(cell));
}

PCell CopyOrNil(PConstCell cell) { return cell ? CopyCell(cell) : nullptr; }

}  // namespace

// ---- TWholeCellAction

void TWholeCellAction::CopyFrom(const TOMDataAction& source, bool allowed) {
  TCustomTransactionAction::CopyFrom(source, allowed);
  auto* from = dynamic_cast<const TWholeCellAction*>(&source);
  // The cell is copied only from the same class or a descendant, so a scenario cell cannot end up
  // in a metadata action although both share this base.
  if (from && from->ClassType().InheritsFrom(&ClassType()))
    FCell.reset(CopyOrNil(from->FCell.get()));
}

void TWholeCellAction::WriteToPoint(TActionParamPoint& point) const {
  WriteWholeCell(point, 1, FCell.get());
}

void TWholeCellAction::ReadFromPoint(const TActionParamPoint& point) {
  FCell.reset(ReadWholeCell(point, 1, FWhat));
}

std::string TWholeCellAction::KBytes(const char* format) const {
  // Measures the cell as held, so for metadata this is the compressed size: 1536 bytes give 1.5.
  return plat::Format(format, {static_cast<double>(CellSize(FCell.get())) / 1024.0});
}

// ---- TActionNewMeta

void TActionNewMeta::Execute() {
  if (!FCell) RaiseError("Действие [Новые метаданные]: нет образа метаданных");
  TCellHolder image(DecompressCell(FCell.get()));
  // The block is checked against its size before the loader reads the record from it.
  CheckCellTreeBlock(image.get(), CellSize(image.get()));
  std::unique_ptr<TDeclaration> declaration = TomDeclarationKeeper::LoadFromRecord(image.get());
  RecalcDeclarationCache(declaration.get());

  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx || !ctx->DataEngine) RaiseError("Сессия данных не связана с движком данных");
  // A session with no declaration yet skips both comparisons. Otherwise a different GUID stops the
  // action before anything is installed, while a lower version is only logged: 11 over 12 still
  // goes in.
  if (TDeclaration* current = ctx->DataEngine->GetDeclaration()) {
    if (current->GUID != declaration->GUID)
      RaiseError("Попытка применить чужеродные метаданные.");
    if (declaration->StructureVersion < current->StructureVersion)
      TSysLog::WriteAs("omTrAction_Meta", "Внимание! Версия применяемых метаданных меньше текущей!");
  }
  // The engine keeps the holder, which owns the declaration.
  auto meta = std::make_unique<TMetaObj>(declaration.get(), true);
  // Released only once the holder exists, so a failed allocation still frees the declaration;
  // without the release it would be freed twice.
  declaration.release();
  ctx->InstallMetadata(meta.release(), true);
  CurrentActionEngine().InitMetaData(FCell.get(), CellSize(FCell.get()));
}

void TActionNewMeta::GetTraceText(std::string& text) const {
  text = KBytes("метаданные %f Кбайт");
}

void TActionNewMeta::SetMetaRecord(PConstCellTree record) {
  // Execute expects a compressed cell, so the record is packed here; the caller's record is left
  // as it was.
  FCell.reset(CompressCell(record, kMetaCellKind));
}

// ---- TActionNewScenario

void TActionNewScenario::Execute() {
  TSysLog::WriteAs("TActionNewScenario", "Действие ничего не делает, потому что уже устарело");
}

void TActionNewScenario::GetTraceText(std::string& text) const {
  text = KBytes("сценарий %f Кбайт");
}

void TActionNewScenario::SetScenarioCell(PConstCell cell) { FCell.reset(CopyOrNil(cell)); }

// ---- TActionMetaOnNewMetaAfter

void TActionMetaOnNewMetaAfter::Execute() { CurrentActionEngine().InitSuperObject(); }

}  // namespace kr
