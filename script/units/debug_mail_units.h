// Three small function units: DEBUG (a line to the system log, a pause), MAIL (a letter prepared
// as a text file and opened for the user; nothing is sent) and Ean13 (EAN-13 article codes and
// the characters a barcode font prints them with).
#pragma once

#include <string>
#include <string_view>

#include "script/core/script_units.h"

namespace kr {

class TFuncUnitDebug : public TFuncUnitCustom {
 public:
  TFuncUnitDebug() : TFuncUnitCustom("DEBUG") {}
  void RegisterFunctions() override;
};

class TFuncUnitMail : public TFuncUnitCustom {
 public:
  TFuncUnitMail() : TFuncUnitCustom("MAIL") {}
  void RegisterFunctions() override;
};

// Named in mixed case; the unit manager and qualified names use "EAN13".
class TFuncUnitEan13 : public TFuncUnitCustom {
 public:
  TFuncUnitEan13() : TFuncUnitCustom("Ean13") {}
  void RegisterFunctions() override;
};

// The file SENDMAIL writes the letter to (a fixed path of the program; its folder is not made).
inline constexpr const char* kMailTextFile = "c:\\temp\\mailtext.txt";

// The 13-digit code of an article: with `transliterate`, letters become their two-digit numbers
// and the characters " ()*+-[]|" are dropped; the text is cut or padded on the left with `pad`
// to twelve digits and the check digit appended. Raises "uncorrect articul char 0" for a
// character that cannot be transliterated, "uncorrect articul char" for a non-digit among the
// twelve.
std::string ArticulToEan13Code(std::string_view article, char pad, bool transliterate);

// The 15 characters a barcode font draws the code with: the first digit, six digits in the sets
// its parity pattern picks, "*", six digits in the right-hand set, "+". The empty text gives the
// empty text; raises "length(code) <> 13" or "uncorrect code char". The check digit is not
// verified.
std::string Ean13ToFontText(std::string_view code);

}  // namespace kr
