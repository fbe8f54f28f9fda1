/*
 * These tests fix the exact texts and the quiet flag of the functions that raise EKRException, and
 * the way that flag is read back. Raisers come in a form for statements and a form that can stand
 * where a value is expected. IsFlaggedError takes a caught exception of any standard type and
 * looks at its class before its flag, and QuietErrorFilter turns the same answer into a veto.
 */
#include "foundation/base/errors.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "support/text_print.h"

namespace kr {
namespace {

TEST(Errors, RaisersBuildTheirMessages) {
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::string message;
    // The flag expected on the exception. RaiseError takes it as a second argument that defaults
    // to false, and the other raisers listed here leave it false.
    bool quiet;
  } cases[] = {
      {"RaiseError", [] { RaiseError("Ячейка не является строкой"); },
       "Ячейка не является строкой", false},
      {"RaiseError quiet", [] { RaiseError("Тихая ошибка", true); }, "Тихая ошибка", true},
      {"RaiseError empty", [] { RaiseError(""); }, "", false},
      {"RaiseErrorFmt", [] { RaiseErrorFmt("Класс \"%s\" уже зарегистрирован", {"TKRImage"}); },
       "Класс \"TKRImage\" уже зарегистрирован", false},
      {"RaiseErrorFmt number",
       [] { RaiseErrorFmt("В словаре уже имеется запись с таким ключом '%d'", {-7}); },
       "В словаре уже имеется запись с таким ключом '-7'", false},
      // A format that Format refuses still gives the engine's error, with the format as text.
      {"RaiseErrorFmt bad format", [] { RaiseErrorFmt("Идет пересчет: %d из %d", {1}); },
       "Идет пересчет: %d из %d", false},
      {"RaiseCaseOutOfRange", [] { RaiseCaseOutOfRange("Socket.Kind"); },
       "CASE OUT OF RANGE: Socket.Kind", false},
      {"RaiseCaseOutOfRange empty", [] { RaiseCaseOutOfRange(""); }, "CASE OUT OF RANGE: ", false},
      {"RaiseCaseOutOfRangeProc", [] { RaiseCaseOutOfRangeProc("Вид"); },
       "CASE OUT OF RANGE: Вид", false},
      {"RaiseUnexpectedBranch", [] { RaiseUnexpectedBranch("режим"); }, "IF ... ELSE ...: режим",
       false},
      {"RaiseNotImplemented", [] { RaiseNotImplemented(); }, "Не реализовано", false},
      {"RaiseAlgorithmError", [] { RaiseAlgorithmError("режим поиска 3"); },
       "Алгоритмическая ошибка ... режим поиска 3", false},
      {"RaiseAlgorithmErrorProc", [] { RaiseAlgorithmErrorProc(""); },
       "Алгоритмическая ошибка ... ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks on the message sit inside the catch block, so a raiser that simply returned would
    // skip them all. This flag makes that case fail.
    bool raised = false;
    try {
      c.raise();
    } catch (const EKRException& e) {
      raised = true;
      EXPECT_TEXT_EQ(c.message, e.Message);
      EXPECT_EQ(c.quiet, e.Quiet);
      // The helper must agree with the field when it gets the exception as caught, by const
      // reference.
      EXPECT_EQ(c.quiet, IsFlaggedError(e));
    }
    EXPECT_TRUE(raised);
  }
}

TEST(Errors, EngineErrorIsARunTimeLibraryException) {
  try {
    RaiseError("x");
  } catch (const Exception& e) {  // caught through the base class
    EXPECT_EQ("x", e.Message);
    EXPECT_STREQ("x", e.what());
    // Leaving here keeps the FAIL below for the one case where RaiseError comes back without
    // throwing. An exception of an unrelated type would escape the try block and fail the test by
    // itself.
    return;
  }
  FAIL() << "not caught as Exception";
}

// The function forms stand where a value is expected.
int KindWeight(int kind) {
  switch (kind) {
    case 1: return 10;
    case 2: return 20;
    // The call is used as the returned value, so its result type must convert to int although no
    // value is ever delivered. This keeps the switch complete without a made-up weight.
    default: return RaiseCaseOutOfRange("kind");
  }
}

std::string Pick(bool ok) {
  // Both arms of the conditional operator need a common type. The raiser's result therefore has to
  // convert to std::string here, while KindWeight needs int.
  return ok ? std::string("ok") : RaiseAlgorithmError("выбор");
}

TEST(Errors, FunctionFormsStandForValues) {
  EXPECT_EQ(20, KindWeight(2));
  EXPECT_THROW_MSG(KindWeight(3), EKRException, "CASE OUT OF RANGE: kind");
  EXPECT_EQ("ok", Pick(true));
  EXPECT_THROW_MSG(Pick(false), EKRException, "Алгоритмическая ошибка ... выбор");
}

// Another class with a flag of its own at the same place.
class ELookalike : public plat::Exception {
 public:
  ELookalike() : plat::Exception("lookalike") {}
  // Has the name of the engine's flag and is set, but belongs to a class outside the EKRException
  // family. Code that cast without checking the type would read it as a quiet error.
  bool Quiet = true;
};

class EDescendant : public EKRException {
 public:
  using EKRException::EKRException;
};

TEST(Errors, IsFlaggedErrorReadsOnlyTheEngineFlag) {
  EXPECT_TRUE(IsFlaggedError(EKRException("q", true)));
  EXPECT_FALSE(IsFlaggedError(EKRException("q", false)));
  // Descendants count as engine errors, so the test of the class must accept derived types and not
  // compare for the exact one.
  EXPECT_TRUE(IsFlaggedError(EDescendant("d", true)));
  EXPECT_FALSE(IsFlaggedError(EDescendant("d")));
  const ELookalike lookalike;
  // Makes sure the lookalike's own flag is really set. Otherwise the false result below could come
  // from the flag and prove nothing about the class check.
  ASSERT_TRUE(lookalike.Quiet);
  EXPECT_FALSE(IsFlaggedError(lookalike));
  EXPECT_FALSE(IsFlaggedError(plat::EAbort("a")));
  EXPECT_FALSE(IsFlaggedError(plat::EConvertError("c")));
  EXPECT_FALSE(IsFlaggedError(std::runtime_error("r")));
}

TEST(Errors, QuietErrorFilterVetoesOnlyQuietEngineErrors) {
  bool veto = false;
  QuietErrorFilter(EKRException("q", true), veto);
  EXPECT_TRUE(veto);
  // Starting from true shows that the filter writes false itself. If it only ever set true, a veto
  // left from an earlier error would silence this one.
  veto = true;  // the filter sets the veto either way
  QuietErrorFilter(EKRException("q", false), veto);
  EXPECT_FALSE(veto);
  veto = true;
  QuietErrorFilter(ELookalike(), veto);
  EXPECT_FALSE(veto);
  veto = true;
  QuietErrorFilter(std::logic_error("l"), veto);
  EXPECT_FALSE(veto);
}

}  // namespace
}  // namespace kr
