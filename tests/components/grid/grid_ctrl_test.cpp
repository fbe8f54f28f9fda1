// The grid control of the form grid: its least size and the last column that takes the rest of
// the client width, on the fixture's grid (three columns).
#include <gtest/gtest.h>

#include <cstdint>

#include "grid_fixture.h"

namespace kr {
namespace {

class GridCtrlTest : public test::GridTest {
 protected:
  std::int32_t ClientWidth() const { return Ctrl()->ClientPanel()->GetContentRect().Width(); }
  std::int32_t Width(int column) const { return Ctrl()->GetColumn(column)->Width(); }
};

// However small the bounds asked, the control keeps 5 x 5 pixels.
TEST_F(GridCtrlTest, TheControlIsNeverSmallerThanFiveByFive) {
  struct TCase {
    std::int32_t Width, Height, ExpectedWidth, ExpectedHeight;
  };
  const TCase cases[] = {{0, 0, 5, 5}, {1, 40, 5, 40}, {40, 2, 40, 5}, {-10, -10, 5, 5}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height);
    Ctrl()->SetBounds(test::kGridOrigin.X, test::kGridOrigin.Y, c.Width, c.Height);
    Settle();
    EXPECT_EQ(c.ExpectedWidth, Ctrl()->Width());
    EXPECT_EQ(c.ExpectedHeight, Ctrl()->Height());
  }
}

// With auto-size on, the last column follows the client width as the control is resized; a
// client narrower than the other columns leaves it no width, never a negative one; off, it keeps
// the width it has.
TEST_F(GridCtrlTest, TheLastColumnTakesTheRestOfTheClientWidth) {
  ASSERT_TRUE(Ctrl()->AutoSizeLast()) << "a grid in run mode stretches its last column";
  const std::int32_t others = Width(0) + Width(1);
  for (std::int32_t width : {test::kGridWidth, test::kGridWidth + 120, test::kGridWidth - 60}) {
    SCOPED_TRACE(width);
    Ctrl()->SetBounds(test::kGridOrigin.X, test::kGridOrigin.Y, width, Ctrl()->Height());
    Settle();
    EXPECT_EQ(ClientWidth() - others, Width(2));
    EXPECT_EQ(others, Width(0) + Width(1)) << "the other columns keep their widths";
  }
  Ctrl()->SetBounds(test::kGridOrigin.X, test::kGridOrigin.Y, others / 2, Ctrl()->Height());
  Settle();
  EXPECT_EQ(0, Width(2));

  Ctrl()->SetAutoSizeLast(false);
  Ctrl()->SetBounds(test::kGridOrigin.X, test::kGridOrigin.Y, test::kGridWidth + 200,
                    Ctrl()->Height());
  Settle();
  EXPECT_EQ(0, Width(2)) << "without auto-size the width stays";
  Ctrl()->SetAutoSizeLast(true);
  EXPECT_EQ(ClientWidth() - others, Width(2)) << "switching it on applies it at once";
}

}  // namespace
}  // namespace kr
