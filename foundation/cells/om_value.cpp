/*
 * Keeps one optional cell as a typed value and moves it to and from raw bytes. Construction and
 * CopyFrom fill the holder through SetCell, which copies, while ReadBinary puts the cell it has
 * just read there directly. An empty holder is the empty value.
 */
#include "foundation/cells/om_value.h"

#include <mutex>

#include "foundation/base/errors.h"

namespace kr {

TOMValue::TOMValue(PConstCell cell) { SetCell(cell); }

TOMValue::~TOMValue() = default;

void TOMValue::SetCell(PConstCell cell) { FCell.reset(cell ? CopyCell(cell) : nullptr); }

std::string TOMValue::ToText() const { return FCell ? CellToText(FCell.get()) : std::string(); }

bool TOMValue::IsEqualTo(const TCustomValue& other) const {
  const auto* value = dynamic_cast<const TOMValue*>(&other);
  return value && SameCell(FCell.get(), value->FCell.get());
}

std::size_t TOMValue::DataSize() const { return CellSize(FCell.get()); }

void TOMValue::WriteBinary(std::uint8_t*& place) const {
  WriteValueBytes(place, FCell.get(), CellSize(FCell.get()));
}

void TOMValue::ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) {
  if (place >= end) {
    FCell.reset();
    return;
  }
  // The header's size is only believed up to the bytes there are; ReadCellFromBytes refuses a
  // size that disagrees with the count it is given.
  const std::size_t available = static_cast<std::size_t>(end - place);
  // CellSize reads the size from the header, so the bytes of the header must be there first.
  if (available < 4) RaiseError("Несовпадение размера данных");
  const std::size_t size = CellSize(reinterpret_cast<PConstCell>(place));
  // With 12 bytes left, a header size of 8 passes 8 and place then moves on by 8; a header size of
  // 20 passes 12, which disagrees with the header and is refused.
  FCell.reset(ReadCellFromBytes(place, size >= 4 && size <= available ? size : available));
  place += CellSize(FCell.get());
}

void TOMValue::CopyFrom(const TCustomValue& source) {
  const auto* value = dynamic_cast<const TOMValue*>(&source);
  if (!value) RaiseInvalidCast();
  if (value != this) SetCell(value->Cell());
}

void RegisterOMValueClass() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterValueClasses({&TOMValue::ClassInfo()}); });
}

}  // namespace kr
