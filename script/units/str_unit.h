// The STR function unit: the text functions of scripts (formatting with numbered placeholders,
// joining, splitting and walking lines, numbers from loosely typed texts, code-page and case
// conversion, value templates, cutting, pasting and replacing parts of texts).
#pragma once

#include <string_view>

#include "script/core/script_units.h"

namespace kr {

class TValueListSimple;

class TFuncUnitString : public TFuncUnitCustom {
 public:
  TFuncUnitString() : TFuncUnitCustom("STR") {}
  void RegisterFunctions() override;
};

// A new list of string atoms: the pieces of the text between line breaks (CR LF or a lone LF; a
// CR not followed by LF stays in its line) and the rest after the last break. Empty pieces are
// kept only with allowEmpty.
TValueListSimple* SplitTextLines(std::string_view text, bool allowEmpty);

}  // namespace kr
