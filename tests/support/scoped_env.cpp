/*
 * Replaces an environment variable for the object's lifetime and restores it from a private copy.
 */
#include "support/scoped_env.h"

#include <stdlib.h>

namespace kr::test {

TScopedEnv::TScopedEnv(const char* name, const std::string& value) : name_(name) {
  // Copied before setenv runs, because setenv may invalidate the text getenv returned; no old
  // value leaves old_ empty.
  if (const char* old = ::getenv(name)) old_ = old;
  ::setenv(name, value.c_str(), 1);
}

TScopedEnv::~TScopedEnv() {
  if (old_) {
    ::setenv(name_, old_->c_str(), 1);
  } else {
    ::unsetenv(name_);
  }
}

}  // namespace kr::test
