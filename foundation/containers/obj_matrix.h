// A two-level table of pointers addressed (column, row), both 0-based. Rows are made when a cell
// of theirs is first stored; cells never stored read as nil. Cells are freed by the cell
// ownership mode when they are replaced or cut off by a smaller size, and with the matrix.
#pragma once

#include "foundation/containers/obj_list.h"

namespace kr {

class TObjMatrix : public TObject {
 public:
  // Create: size 0 x 0, cell mode 0.
  TObjMatrix();
  // CreateOwning: size 0 x 0, the given cell mode.
  explicit TObjMatrix(TOwnMode mode);
  TObjMatrix(const TObjMatrix&) = delete;
  TObjMatrix& operator=(const TObjMatrix&) = delete;
  ~TObjMatrix() override;

  TOwnMode Mode() const { return FMode; }
  // Sets the cell mode of the matrix and of every existing row.
  void SetMode(TOwnMode mode);
  // Nothing when unchanged; otherwise takes the new size and cuts the rows and cells beyond it
  // (freed by their modes). Nothing is added. A negative size raises "Обращение за пределы
  // матрицы".
  void SetSize(int columns, int rows);
  // SetSize to the larger of the current and the given value on each axis.
  void EnsureSize(int columns, int rows);
  // "Обращение за пределы матрицы" when the column or the row is outside the size; nil for a
  // cell never stored; else the item.
  void* GetItem(int column, int row) const;
  // Same checks; returns the item and empties the cell without freeing the item.
  void* TakeAt(int column, int row);
  // Same checks; stores the item, making the row when needed. A replaced item is freed by the
  // cell mode; storing the item the cell already holds does nothing.
  void SetItem(int column, int row, void* item);
  int ColCount() const { return FColCount; }
  int RowCount() const { return FRowCount; }

 private:
  void CheckCell(int column, int row) const;
  TObjList* RowOrNil(int row) const;

  TObjList FRows{omObject};  // row TObjLists, made on first store
  int FColCount = 0;
  int FRowCount = 0;
  TOwnMode FMode = omNone;
};

}  // namespace kr
