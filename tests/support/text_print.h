// Test helpers for 1251 text: failures print strings as UTF-8 so that a terminal shows them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace kr::test {

// The UTF-8 form of a 1251 string, for messages.
std::string Utf8(std::string_view ansi);

// Predicate formatter behind EXPECT_TEXT_EQ: compares bytes, reports both sides in UTF-8.
::testing::AssertionResult TextEq(const char* expectedExpr, const char* actualExpr,
                                  std::string_view expected, std::string_view actual);

}  // namespace kr::test

#define EXPECT_TEXT_EQ(expected, actual) EXPECT_PRED_FORMAT2(::kr::test::TextEq, expected, actual)
#define ASSERT_TEXT_EQ(expected, actual) ASSERT_PRED_FORMAT2(::kr::test::TextEq, expected, actual)

// EXPECT_THROW_MSG(statement, ExceptionType, "message"): the statement raises ExceptionType whose
// Message equals the given 1251 text.
#define EXPECT_THROW_MSG(statement, ExceptionType, expected)                        \
  do {                                                                              \
    bool kr_thrown_ = false;                                                        \
    try {                                                                           \
      statement;                                                                    \
    } catch (const ExceptionType& kr_e_) {                                          \
      kr_thrown_ = true;                                                            \
      EXPECT_TEXT_EQ(expected, kr_e_.Message);                                      \
    }                                                                               \
    EXPECT_TRUE(kr_thrown_) << #statement " did not raise " #ExceptionType;         \
  } while (0)
