#include "foundation/base/errors.h"

namespace kr {

// Out of line so that the type information has one home.
EKRException::~EKRException() = default;

void RaiseError(std::string_view message, bool quiet) {
  throw EKRException(std::string(message), quiet);
}

void RaiseErrorFmt(std::string_view format, std::initializer_list<plat::TVarRec> args) {
  std::string message;
  try {
    message = plat::Format(format, args);
  } catch (const plat::EConvertError&) {
    // A broken format must not turn the caller's error into a conversion error of another class.
    message = std::string(format);
  }
  RaiseError(message);
}

TNoResult RaiseCaseOutOfRange(std::string_view name) {
  RaiseError("CASE OUT OF RANGE: " + std::string(name));
}

void RaiseCaseOutOfRangeProc(std::string_view name) {
  RaiseCaseOutOfRange(name);
}

void RaiseUnexpectedBranch(std::string_view text) {
  RaiseError("IF ... ELSE ...: " + std::string(text));
}

void RaiseNotImplemented() {
  RaiseError("Не реализовано");
}

TNoResult RaiseAlgorithmError(std::string_view text) {
  RaiseError("Алгоритмическая ошибка ... " + std::string(text));
}

void RaiseAlgorithmErrorProc(std::string_view text) {
  RaiseAlgorithmError(text);
}

bool IsFlaggedError(const std::exception& error) {
  const auto* own = dynamic_cast<const EKRException*>(&error);
  return own != nullptr && own->Quiet;
}

void QuietErrorFilter(const std::exception& error, bool& veto) {
  veto = IsFlaggedError(error);
}

}  // namespace kr
