// An environment variable set for a scope; the old value (or its absence) comes back at the end.
#pragma once

#include <optional>
#include <string>

namespace kr::test {

class TScopedEnv {
 public:
  // The value as the operating system gets it (UTF-8).
  TScopedEnv(const char* name, const std::string& value);
  ~TScopedEnv();
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace kr::test
