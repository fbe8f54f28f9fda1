/*
 * Compares texts in their original bytes and converts them to UTF-8 only for the failure message,
 * so the conversion cannot affect the verdict.
 */
#include "support/text_print.h"

#include "platform/codepage.h"

namespace kr::test {

std::string Utf8(std::string_view ansi) {
  return plat::AnsiToUtf8(ansi);
}

::testing::AssertionResult TextEq(const char* expectedExpr, const char* actualExpr,
                                  std::string_view expected, std::string_view actual) {
  // Length counts too, and embedded NUL bytes are compared like others.
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "Expected equality of these texts:\n  " << expectedExpr << "\n    Which is: \""
         << Utf8(expected) << "\"\n  " << actualExpr << "\n    Which is: \"" << Utf8(actual)
         << "\"";
}

}  // namespace kr::test
