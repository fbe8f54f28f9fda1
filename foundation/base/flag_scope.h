// A flag set for the length of a scope: the value it had comes back on every way out, errors
// included (re-entry guards, "while applying" marks).
#pragma once

namespace kr {

class TFlagScope {
 public:
  explicit TFlagScope(bool& flag, bool value = true) : FFlag(flag), FSaved(flag) { FFlag = value; }
  ~TFlagScope() { FFlag = FSaved; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& FFlag;
  bool FSaved;
};

}  // namespace kr
