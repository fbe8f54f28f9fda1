// The object-model value as a typed value (type code 8), so that values of the object model
// travel in value cells and value lists like any other typed value.
//
// Here it holds the value's stored form: one cell (any kind), nil for the empty value. Its
// binary form in a value cell is that cell's bytes, header included; no bytes for the empty
// value. The application runtime builds its value handling on this class rather than on a second
// one, and registers it alone when it starts (RegisterOMValueClass).
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/cells/values.h"

namespace kr {

class TOMValue : public TCustomValue {
 public:
  KR_CLASS(TOMValue, TCustomValue)

  static constexpr std::uint8_t kKind = 8;

  TOMValue() = default;
  // Holds a copy of the cell (nil: the empty value).
  explicit TOMValue(PConstCell cell);
  ~TOMValue() override;

  // The stored form, owned by the value; nil when empty.
  PConstCell Cell() const { return FCell.get(); }
  // Replaces the content with a copy of the cell.
  void SetCell(PConstCell cell);

  // The cell's text (CellToText); "" when empty.
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  bool IsEmpty() const override { return !FCell; }
  // The same cell bytes (SameCell).
  bool IsEqualTo(const TCustomValue& other) const override;
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  // Reads one whole cell when bytes remain, checking its size against them ("Неверный размер
  // ячейки", "Несовпадение размера данных"); no bytes give the empty value.
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) override;
  void CopyFrom(const TCustomValue& source) override;

 private:
  TCellHolder FCell;
};

// Registers TOMValue in the value-class registry, once however often it is called.
void RegisterOMValueClass();

}  // namespace kr
