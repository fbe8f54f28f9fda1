/*
 * Turns a failed bounds check of a byte cursor into an exception, through the reader's own fault
 * handler if set, otherwise with a built-in message.
 */
#include "foundation/base/byte_coding.h"

#include <string>

#include "foundation/base/errors.h"

namespace kr {

void RaiseByteFaultMessage(const void* message, std::size_t, std::string_view) {
  RaiseError(static_cast<const char*>(message));
}

void TByteReader::Fail(std::size_t offset, std::string_view reason) const {
  // In a sub-cursor starting at byte 16 of the outermost span, offset 4 is reported as 20.
  const std::size_t at = Base_ + offset;
  if (Fault_.Raise) Fault_.Raise(Fault_.Context, at, reason);
  RaiseErrorFmt("Данные повреждены (смещение %u): %s", {at, reason});
}

void TByteReader::FailShort(std::size_t count, std::string_view reason) const {
  std::string text(reason.empty() ? std::string_view("данные обрезаны") : reason);
  text += ": нужно " + std::to_string(count) + " байт, осталось " + std::to_string(Remaining());
  Fail(text);
}

}  // namespace kr
