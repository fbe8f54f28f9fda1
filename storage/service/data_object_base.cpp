#include "storage/service/data_object_base.h"

#include "foundation/cells/cell_tree.h"
#include "foundation/base/errors.h"

namespace kr {

namespace {
thread_local TSessionObjOpener SessionObjOpener;
}  // namespace

TSessionObjOpener SetSessionObjOpener(TSessionObjOpener opener) {
  TSessionObjOpener previous = std::move(SessionObjOpener);
  SessionObjOpener = std::move(opener);
  return previous;
}

TDObjCustom::~TDObjCustom() = default;

void TDObjCustom::Attach(TObjId id) {
  if (Access) return;
  if (!SessionObjOpener) RaiseError("Нет текущей сессии данных");
  Access = SessionObjOpener(id);
}

void TDObjCustom::Detach() {
  if (Access) ReleaseAccess(std::move(Access));
}

PCell THDSPoint::CurrentCell() const {
  if (!Access) return nullptr;
  return GetCellAtPath(Access->GetObj(), nullptr);
}

const std::uint8_t* THDSPoint::GetData(std::uint32_t* size) const {
  if (size) *size = 0;
  const PCell cell = CurrentCell();
  if (!cell || CellDataSize(cell) == 0) return nullptr;
  if (size) *size = CellDataSize(cell);
  return CellData(cell);
}

void HDSPService::SetData(const void* bytes, std::uint32_t size) {
  if (!Access) RaiseError("HDSPService: нет объекта");
  Access->BeginModify();
  const PCell old = CurrentCell();
  const std::uint8_t kind = old ? CellKind(old) : 0;
  // SetCellAtPath takes the new cell over and frees it when it fails; it frees the old one.
  SetCellAtPath(Access->GetObj(), nullptr, MakeCell(kind, bytes, size));
}

}  // namespace kr
