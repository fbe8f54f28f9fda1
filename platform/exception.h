// The run-time library's exception base: a message (1251 text) and a help context.
#pragma once

#include <exception>
#include <string>

namespace kr::plat {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message, int helpContext = 0)
      : Message(std::move(message)), HelpContext(helpContext) {}
  ~Exception() override;

  const char* what() const noexcept override { return Message.c_str(); }

  std::string Message;
  int HelpContext = 0;
};

// The silent exception: handlers end the current operation without showing or logging it.
class EAbort : public Exception {
 public:
  using Exception::Exception;
  ~EAbort() override;
};

// A text that does not convert to the asked kind (a number, a date).
class EConvertError : public Exception {
 public:
  using Exception::Exception;
  ~EConvertError() override;
};

// An integer or decimal division by zero (the run-time library's "Division by zero").
class EZeroDivide : public Exception {
 public:
  using Exception::Exception;
  ~EZeroDivide() override;
};

// Raises EAbort with the usual "Operation aborted" text.
[[noreturn]] void Abort();

}  // namespace kr::plat
