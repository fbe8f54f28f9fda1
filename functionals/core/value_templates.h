// Value templates: how one attribute value is shown and typed in a field.
//
// A template text is one line: prefix, "|", an optional character (never used), a kind letter
// ("s" string, "n" number, "d" date), optional length digits, "|", pattern, "|", suffix; the
// pattern runs to the last bar but one. An empty text stands for "|s|*|". The pattern elements:
//   "0" digit, fixed        "9" digit, optional        "#" any character, fixed
//   "%" any, optional       "A" letter, fixed          "a" letter, optional
//   "*" run of any characters (string kind)            "@" sign "-" (number kind)
//   "C" "Y" "M" "D" "h" "m" "s" two-digit century, year, month, day, hour, minute, second and
//   "MM" the month name (date kind); "\" and a character: that character; anything else: itself.
// Values travel as texts: a number's value text uses the system decimal separator (","), a date's
// is an event text. Positions are 1-based; a caret is the index of the character after it.
//
// The five operations share process-wide state (the separator set, the pattern separator of the
// last number template, the compiled expressions), so each runs whole under one lock and may be
// called from any thread. Failures raise EKRException with the texts below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kr {

// MaskKind results.
inline constexpr std::uint8_t mkString = 1;
inline constexpr std::uint8_t mkNumber = 2;
inline constexpr std::uint8_t mkDate = 3;

// The edit keys of EditByMask besides typed characters.
inline constexpr char kMaskKeyDelete = 2;
inline constexpr char kMaskKeyBackspace = 8;

// Start-up state of the module: the pattern separator "." and the separator set "," "." plus the
// system decimal separator. The state is made on first use; calling this again resets it.
void InitNumberTemplates();

// prefix + the value laid into the pattern + suffix. A string value that does not fit raises
// "Строка не подходит для данного шаблона", a number "Не удалось перевести из числа в шаблон",
// a date text that does not read the event reader's error; a bad template "Ошибка в синтаксисе
// шаблона" or "Ошибка в числовом шаблоне".
void FormatByMask(std::string_view value, std::string_view templateText, std::string& shown);

// The value text read back from a shown text (prefix and suffix cut by their lengths). A string
// raises "Строка не коректна для данного шаблона" or "Строка не закончена"; a number gives "0"
// for an empty or all-zero body and "" for one without digits; a date that does not read
// raises "Не удалось перевести шаблона в дату" after setting `value` to the body.
void ParseByMask(std::string_view shown, std::string_view templateText, std::string& value);

// Applies one key (kMaskKeyBackspace, kMaskKeyDelete or a typed character) to the shown text
// with a selection of selLength characters starting at the caret; text and caret change in
// place. True only for an accepted key of the number kind.
bool EditByMask(std::string_view templateText, std::string& shown, char key, int selLength,
                int& caret);

// Whether the caret may stand at the position: anywhere in the body (1 to its length + 1) for
// the string and number kinds, on an editable place for the date kind.
bool IsMaskCaretStop(std::string_view templateText, std::string_view shown, int caret);
// The name the text container uses.
inline bool IsMaskEditablePos(std::string_view templateText, std::string_view shown, int caret) {
  return IsMaskCaretStop(templateText, shown, caret);
}

// mkString, mkNumber or mkDate.
std::uint8_t MaskKind(std::string_view templateText);

}  // namespace kr
