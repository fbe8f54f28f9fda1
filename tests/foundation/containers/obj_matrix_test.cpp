/*
 * Checks a matrix of object pointers: its bounds checks, which stored items it frees, and how
 * resizing and mode changes act on cells already there. The tests store TrackedCell objects, whose
 * destructor raises a counter held by the test, so the counter shows when an item is deleted.
 * Column comes before row in the calls. Each counter is declared ahead of its matrix, because the
 * matrix may still delete cells as it dies.
 */
#include "foundation/containers/obj_matrix.h"

#include <gtest/gtest.h>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

class TrackedCell : public TObject {
 public:
  explicit TrackedCell(int& freed) : freed_(freed) {}
  ~TrackedCell() override { ++freed_; }

 private:
  int& freed_;
};

TEST(ObjMatrix, CellsNeverStoredReadNilAndOutsideRaises) {
  TObjMatrix m;
  EXPECT_THROW_MSG(m.GetItem(0, 0), EKRException, "Обращение за пределы матрицы");
  m.SetSize(3, 1);
  EXPECT_EQ(nullptr, m.GetItem(2, 0));
  EXPECT_THROW_MSG(m.GetItem(3, 0), EKRException, "Обращение за пределы матрицы");
  EXPECT_THROW_MSG(m.GetItem(0, 1), EKRException, "Обращение за пределы матрицы");
  EXPECT_THROW_MSG(m.GetItem(-1, 0), EKRException, "Обращение за пределы матрицы");
  EXPECT_THROW_MSG(m.SetItem(0, 1, nullptr), EKRException, "Обращение за пределы матрицы");
  EXPECT_THROW_MSG(m.TakeAt(3, 0), EKRException, "Обращение за пределы матрицы");
  EXPECT_THROW_MSG(m.SetSize(-1, 0), EKRException, "Обращение за пределы матрицы");
  // The refused SetSize(-1, 0) must leave the 3 by 1 size as it was.
  EXPECT_EQ(3, m.ColCount());
  EXPECT_EQ(1, m.RowCount());
}

TEST(ObjMatrix, StoresReplacesAndTakes) {
  int freed = 0;
  {
    TObjMatrix m(omObject);
    m.SetSize(4, 3);
    auto* a = new TrackedCell(freed);
    m.SetItem(3, 2, a);
    EXPECT_EQ(a, m.GetItem(3, 2));
    EXPECT_EQ(nullptr, m.GetItem(0, 2));
    EXPECT_EQ(nullptr, m.GetItem(3, 1));
    m.SetItem(3, 2, a);  // the same item: kept
    EXPECT_EQ(0, freed);
    m.SetItem(3, 2, new TrackedCell(freed));
    EXPECT_EQ(1, freed);
    // TakeAt hands the item over without freeing it, so the test deletes b and the count becomes
    // 2; the cell stored afterwards goes with the matrix and makes it 3.
    auto* b = static_cast<TrackedCell*>(static_cast<TObject*>(m.TakeAt(3, 2)));
    EXPECT_EQ(nullptr, m.GetItem(3, 2));
    EXPECT_EQ(nullptr, m.TakeAt(0, 0));
    EXPECT_EQ(1, freed);
    delete b;
    m.SetItem(0, 0, new TrackedCell(freed));
  }
  EXPECT_EQ(3, freed);
}

TEST(ObjMatrix, SetSizeCutsRowsAndCellsAndAddsNothing) {
  int freed = 0;
  TObjMatrix m(omObject);
  m.SetSize(3, 3);
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.SetItem(c, r, new TrackedCell(freed));
  }
  m.SetSize(2, 2);  // drops row 2 (3 cells) and column 2 of rows 0 and 1
  EXPECT_EQ(5, freed);
  m.SetSize(3, 3);  // grows back empty
  EXPECT_EQ(nullptr, m.GetItem(2, 0));
  EXPECT_EQ(nullptr, m.GetItem(0, 2));
  EXPECT_NE(nullptr, m.GetItem(1, 1));
  m.EnsureSize(1, 5);
  EXPECT_EQ(3, m.ColCount());
  EXPECT_EQ(5, m.RowCount());
  m.EnsureSize(0, 0);
  EXPECT_EQ(5, m.RowCount());
  m.SetSize(0, 0);
  // Four cells survived the cut to 2 by 2, and freeing them gives 5 + 4 = 9.
  EXPECT_EQ(9, freed);
}

TEST(ObjMatrix, SetModeReachesExistingRows) {
  int freed = 0;
  // Lives on the stack, so a matrix in omObject mode must not hold it; it is stored only after the
  // switch to omNone.
  TrackedCell kept(freed);
  TObjMatrix m(omObject);
  m.SetSize(2, 2);
  m.SetItem(0, 0, new TrackedCell(freed));
  m.SetMode(omNone);
  EXPECT_EQ(omNone, m.Mode());
  auto* a = static_cast<TrackedCell*>(static_cast<TObject*>(m.GetItem(0, 0)));
  m.SetItem(0, 0, &kept);  // the row no longer frees
  EXPECT_EQ(0, freed);
  delete a;
  m.SetItem(1, 1, &kept);  // a new row takes the matrix's mode
  m.SetSize(0, 0);
  EXPECT_EQ(1, freed);
  EXPECT_THROW(m.SetMode(5), EKRException);
}

}  // namespace
}  // namespace kr
