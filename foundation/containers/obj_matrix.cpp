/*
 * Keeps a sparse table: FRows holds a list for a row once something is stored in it, while the
 * logical size lives apart in FColCount and FRowCount. Cell access is checked against that size
 * first and only then looks up the row, so a missing or short row reads as nil. Storing never
 * enlarges the size; callers raise it beforehand with SetSize or EnsureSize.
 */
#include "foundation/containers/obj_matrix.h"

#include <algorithm>
#include <memory>

#include "foundation/base/errors.h"

namespace kr {

namespace {

constexpr const char* kOutOfMatrix = "Обращение за пределы матрицы";

}  // namespace

TObjMatrix::TObjMatrix() = default;

TObjMatrix::TObjMatrix(TOwnMode mode) {
  SetMode(mode);
}

TObjMatrix::~TObjMatrix() = default;

TObjList* TObjMatrix::RowOrNil(int row) const {
  // Row lists are stored as their TObject part, which is how the row list frees them.
  return static_cast<TObjList*>(static_cast<TObject*>(FRows.ItemOrNil(row)));
}

void TObjMatrix::SetMode(TOwnMode mode) {
  CheckOwnMode(mode);
  FMode = mode;
  for (int r = 0; r < FRows.Count(); ++r) {
    if (TObjList* row = RowOrNil(r)) row->SetOwnMode(mode);
  }
}

void TObjMatrix::SetSize(int columns, int rows) {
  if (columns == FColCount && rows == FRowCount) return;
  if (columns < 0 || rows < 0) RaiseError(kOutOfMatrix);
  FColCount = columns;
  FRowCount = rows;
  // Deleting a row list frees its cells too. With 5 rows of which only 0 and 1 were stored, FRows
  // counts 2, so a cut to 3 rows removes nothing here.
  if (FRows.Count() > rows) FRows.SetCount(rows);
  for (int r = 0; r < FRows.Count(); ++r) {
    TObjList* row = RowOrNil(r);
    if (row != nullptr && row->Count() > columns) row->SetCount(columns);
  }
}

void TObjMatrix::EnsureSize(int columns, int rows) {
  SetSize(std::max(columns, FColCount), std::max(rows, FRowCount));
}

void TObjMatrix::CheckCell(int column, int row) const {
  if (column < 0 || column >= FColCount || row < 0 || row >= FRowCount) RaiseError(kOutOfMatrix);
}

void* TObjMatrix::GetItem(int column, int row) const {
  CheckCell(column, row);
  const TObjList* cells = RowOrNil(row);
  return cells == nullptr ? nullptr : cells->ItemOrNil(column);
}

void* TObjMatrix::TakeAt(int column, int row) {
  CheckCell(column, row);
  TObjList* cells = RowOrNil(row);
  if (cells == nullptr || column >= cells->Count()) return nullptr;
  return cells->TakeAt(column);
}

void TObjMatrix::SetItem(int column, int row, void* item) {
  CheckCell(column, row);
  TObjList* cells = RowOrNil(row);
  if (cells == nullptr) {
    // The unique_ptr holds the new row until FRows has stored it, so an exception while FRows
    // grows deletes the row instead of leaking it.
    auto made = std::make_unique<TObjList>(FMode);
    FRows.PutExtending(row, static_cast<TObject*>(made.get()));
    cells = made.release();
  }
  cells->PutExtending(column, item);
}

}  // namespace kr
