/*
 * Tests small helpers: reading a boolean from text, looking up an integer in an array, swapping
 * pointers, and a socket set that keeps its sockets in a counted array.
 */
#include "foundation/text/conversions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

TEST(TextToBool, ReadsTheBooleanWords) {
  struct Case {
    const char* text;
    bool value;
  } cases[] = {
      {" Yes ", true}, {"TRUE", true},     {"y", true},  {"1", true},   {"\tyes\r\n", true},
      {"no", false},   {"N", false},       {"0", false}, {"False", false}, {"  false", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.value, TextToBool(c.text));
  }
}

TEST(TextToBool, AnyOtherTextRaises) {
  // Blanks around a word are dropped, but not inside it, and the word must match whole: "y" is
  // read, "ye s" is not.
  for (const char* text : {"T", "", " ", "yes please", "2", "да", "ye s", "-1"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW_MSG(TextToBool(text), EKRException, "константа не распознана");
  }
}

TEST(SmallServices, IntInArrayAndSwapPointers) {
  const std::int32_t values[] = {3, -7, 12};
  EXPECT_TRUE(IntInArray(-7, values));
  EXPECT_FALSE(IntInArray(7, values));
  EXPECT_FALSE(IntInArray(0, {}));

  int x = 1, y = 2;
  int* a = &x;
  int* b = &y;
  SwapPointers(a, b);
  EXPECT_EQ(&y, a);
  EXPECT_EQ(&x, b);
}

TEST(SocketSet, HoldsAtMostSixtyFourSockets) {
  TFDSet set;
  // The parentheses keep a function-like macro named FD_SET from expanding. Sockets 100 to 163
  // fill all 64 places.
  for (TSocket s = 100; s < 164; ++s) (FD_SET)(s, set);
  ASSERT_EQ(64u, set.fd_count);
  (FD_SET)(999, set);
  // The 65th socket is dropped without an error, and the last place still holds 163.
  EXPECT_EQ(64u, set.fd_count);
  EXPECT_EQ(163, set.fd_array[63]);
  (FD_ZERO)(set);
  EXPECT_EQ(0u, set.fd_count);
  (FD_SET)(5, set);
  EXPECT_EQ(1u, set.fd_count);
  EXPECT_EQ(5, set.fd_array[0]);
}

TEST(SocketSet, StartingSocketsTwiceDoesNothing) {
  EXPECT_NO_THROW(InitWinSock());
  EXPECT_NO_THROW(InitWinSock());
}

}  // namespace
}  // namespace kr
