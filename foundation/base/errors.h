// The engine's own error, EKRException, and the raisers that every module calls in one line.
//
// A quiet error is raised and caught like any other, but the exception log does not write it and
// a remote answer carries the flag, so the calling side raises it quiet too.
#pragma once

#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/exception.h"
#include "platform/format.h"

namespace kr {

using plat::EAbort;
using plat::EConvertError;
using plat::Exception;

class EKRException : public plat::Exception {
 public:
  explicit EKRException(std::string message, bool quiet = false)
      : plat::Exception(std::move(message)), Quiet(quiet) {}
  ~EKRException() override;

  // Set: the exception log leaves this error out.
  bool Quiet = false;
};

// The result of the function forms of the raisers. They never return; the result converts to any
// type only so that a call can stand where a value is expected
// (`return RaiseCaseOutOfRange("Kind");`, `x = ok ? y : RaiseAlgorithmError("…");`).
struct TNoResult {
  template <class T>
  [[noreturn]] operator T() const {
    std::abort();
  }
};

// The text unchanged, with the quiet flag given.
[[noreturn]] void RaiseError(std::string_view message, bool quiet = false);

// The run-time library's Format of the two. A format that Format refuses still raises
// EKRException, with the format text itself as the message.
[[noreturn]] void RaiseErrorFmt(std::string_view format, std::initializer_list<plat::TVarRec> args);

// "CASE OUT OF RANGE: " followed by the name.
[[noreturn]] TNoResult RaiseCaseOutOfRange(std::string_view name);
[[noreturn]] void RaiseCaseOutOfRangeProc(std::string_view name);

// "IF ... ELSE ...: " followed by the text.
[[noreturn]] void RaiseUnexpectedBranch(std::string_view text);

// "Не реализовано".
[[noreturn]] void RaiseNotImplemented();

// "Алгоритмическая ошибка ... " followed by the text.
[[noreturn]] TNoResult RaiseAlgorithmError(std::string_view text);
[[noreturn]] void RaiseAlgorithmErrorProc(std::string_view text);

// True for an EKRException (or a descendant) whose Quiet flag is set; false for anything else.
bool IsFlaggedError(const std::exception& error);

// The filter for the exception log: vetoes a quiet EKRException, lets every other error through.
void QuietErrorFilter(const std::exception& error, bool& veto);

}  // namespace kr
