/*
 * Converts values to and from text shaped by a template, and applies single keystrokes to such
 * text. A template has a prefix, a kind (string, number or date), a pattern and a suffix;
 * ParseTemplate splits it and ReadElements turns the pattern into a list of elements. Each public
 * conversion or edit takes the module's lock through TCall, parses its template again, strips
 * prefix and suffix where it starts from shown text, and runs the routine of the kind. The parsed
 * template is shared state, so the kind routines are valid only after ParseTemplate under the same
 * lock.
 */
#include "functionals/core/value_templates.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <memory>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "platform/numconv.h"
#include "platform/regex.h"
#include "platform/sync.h"
#include "storage/base/calendar_text.h"

namespace kr {

namespace {

// Marks a fixed position that holds nothing yet while a text is built; removed before a text
// leaves the module.
constexpr char kBlank = '\0';

// Digit is 0 or 9, Any is # or %, Letter is A or a, Run is * in a string template, Sign is @ in a
// number one; DatePart is one of CYMDhms and MonthName is MM in a date one. What is left, and
// whatever follows a backslash, is a Literal.
enum class TElemClass : std::uint8_t { Digit, Any, Letter, Run, Sign, DatePart, MonthName, Literal };

struct TMaskElement {
  TElemClass Class = TElemClass::Literal;
  // A fixed element has to be taken by some character; an optional one may be passed over in
  // matching and adds nothing when a pattern is filled up.
  bool Fixed = true;
  // The literal's character; for the other classes the pattern character (a date part's letter).
  char Ch = kBlank;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Latin letters and the lower-case Cyrillic letters of 1251; upper-case Cyrillic ones are not.
bool IsMaskLetter(char c) {
  // Compared as unsigned, because char may be signed and the Cyrillic letters from 224 up would
  // then be negative.
  const auto b = static_cast<unsigned char>(c);
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 224;
}

// The byte of the event that a two-digit date part letter stands for.
std::uint8_t& DatePartOf(TEventRec& event, char letter) {
  // Only letters that ReadElements has made a DatePart come here, so the default branch stands for
  // s.
  switch (letter) {
    case 'C': return event.Date.Century;
    case 'Y': return event.Date.Year;
    case 'M': return event.Date.Month;
    case 'D': return event.Date.Day;
    case 'h': return event.Hour;
    case 'm': return event.Minute;
    default: return event.Second;
  }
}

// Reports without raising: the key routines return after it, while ReadElements goes on with an
// empty literal.
void LogMaskError() { TSysLog::WriteAs("KRMask", "KRMask error"); }

std::string WithoutBlanks(std::string text) {
  std::erase(text, kBlank);
  return text;
}

// The module: the current template and the character classes, one instance for the process,
// used only under its lock.
class TMaskModule {
 public:
  TMaskModule() { Reset(); }

  plat::TCriticalSection Lock;

  // Comma, dot and the system's separator all count as decimal separators in shown text; a number
  // template may add its own for the length of one call.
  void Reset() {
    FPatternSep = '.';
    FSystemSep = plat::kDecimalSeparator;
    FSeparators.reset();
    for (char c : {',', '.', FSystemSep}) FSeparators.set(Byte(c));
  }

  // The separator set as it was on entry comes back on every exit of a public call.
  class TCall {
   public:
    // Members are initialised in the order of their declaration, so the lock is held before the
    // separators are copied.
    explicit TCall(TMaskModule& module)
        : FModule(module), FGuard(module.Lock), FSaved(module.FSeparators) {}
    // The body runs before FGuard is destroyed, so the set is restored while the lock is still
    // held, also when an exception ends the call. Otherwise a number pattern such as 00*00 would
    // leave the asterisk behind as a separator for later templates.
    ~TCall() { FModule.FSeparators = FSaved; }

   private:
    TMaskModule& FModule;
    plat::TCriticalSectionGuard FGuard;
    std::bitset<256> FSaved;
  };

  void ParseTemplate(std::string_view templateText);

  std::uint8_t Kind() const { return FKind; }
  const std::string& Prefix() const { return FPrefix; }
  const std::string& Suffix() const { return FSuffix; }

  // --- string kind ---
  std::string StringToMask(std::string_view value);
  std::string MaskToString(std::string_view body);
  void EditStringKey(std::string& body, char key, int sel, int& caret);
  // --- number kind ---
  bool NumberToMask(std::string_view value, bool formatting, int* caret, std::string& out);
  std::string MaskToNumber(std::string_view body, bool keepZeros, std::vector<int>* caretMap);
  std::string ParseNumber(std::string_view body);
  bool EditNumberKey(std::string& body, char key, int sel, int& caret);
  // --- date kind ---
  std::string DateToMask(std::string_view value);
  bool MaskToDate(std::string_view body, std::string& value);
  void EditDateKey(std::string& body, char key, int sel, int& caret);
  bool DateCaretStop(std::string_view body, int caret);

 private:
  static std::size_t Byte(char c) { return static_cast<unsigned char>(c); }
  bool IsSeparator(char c) const { return FSeparators.test(Byte(c)); }

  void ReadElements();
  bool Accepts(const TMaskElement& e, char c) const;
  // The character an element writes when a value character passes it by.
  static char LiteralOf(const TMaskElement& e) { return e.Ch; }
  int Count() const { return static_cast<int>(FElements.size()); }

  // Walks the text over the pattern: map[i] is the element that took character i. The string
  // kind cuts a text that runs past the pattern; the other kinds fail on it.
  bool MatchMaskText(std::string& text, std::vector<int>& map) const;
  // The next editable 1-based position from `pos` forwards or backwards; 0 when none.
  int NextMaskEditPos(std::string_view text, const std::vector<int>& map, int pos,
                      bool forward) const;
  // The position must lie between 1 and the size of the map, which has one entry for each
  // character of a matched text.
  bool TakenByLiteral(const std::vector<int>& map, int pos) const {
    return FElements[map[pos - 1]].Class == TElemClass::Literal;
  }
  // Clears the character at the 1-based position: literals stay, other fixed elements become
  // blanks, optional ones are removed.
  void ClearStringChar(std::string& text, const std::vector<int>& map, int pos) const;

  int SeparatorElement() const;
  bool FractionOptional() const;

  // Positions of the parts of a date body: element index and text position, up to the first
  // element the text does not follow.
  struct TDatePlace {
    int Element = 0;
    int Pos = 0;  // 0-based
  };
  std::vector<TDatePlace> LocateDateParts(std::string_view body) const;
  // The month number and length of the longest month name at the position; 0 for none.
  static int MonthAt(std::string_view body, int pos, int& length);
  void ClampDateParts(std::string& body) const;

  // Both expressions are built on first use and kept for later templates.
  std::unique_ptr<plat::TRegExpr> FTemplateExpr;
  std::unique_ptr<plat::TRegExpr> FNumberExpr;
  std::bitset<256> FSeparators;
  // The separator as written in the pattern; SeparatorElement searches for it.
  char FPatternSep = '.';
  // The separator inside plain values: MaskToNumber writes it and NumberToMask looks for it.
  char FSystemSep = ',';
  // The separator that is put into shown text.
  char FDecimalSep = ',';

  std::string FPrefix, FPattern, FSuffix;
  std::uint8_t FKind = mkString;
  int FLength = 0;
  std::vector<TMaskElement> FElements;
  std::vector<int> FNextFixed;  // first fixed element at or after each index (Count() for none)
};

TMaskModule& Module() {
  // Created on the first call. The language guards only that creation, so callers take Lock before
  // they touch the members.
  static TMaskModule module;
  return module;
}

// --- template -------------------------------------------------------------------------------

void TMaskModule::ParseTemplate(std::string_view templateText) {
  // An empty template acts as a string of free length without prefix or suffix.
  std::string text(templateText.empty() ? std::string_view("|s|*|") : templateText);
  if (!FTemplateExpr)
    FTemplateExpr = std::make_unique<plat::TRegExpr>(R"(^(.*)(\|(.?)([snd])(\d+)?\|(.*)\|)(.*)$)");
  // The outer groups take the text around the bars: "No |s|00-*|!" gives the prefix "No ", the
  // pattern 00-* and the suffix "!". One optional character before the kind letter is accepted and
  // not read.
  if (!FTemplateExpr->Exec(text)) RaiseError("Ошибка в синтаксисе шаблона");
  FPrefix = FTemplateExpr->Match(1);
  FPattern = FTemplateExpr->Match(6);
  FSuffix = FTemplateExpr->Match(7);
  // Only whether the length is 0 matters; long digit runs saturate.
  FLength = 0;
  for (char c : FTemplateExpr->Match(5)) FLength = std::min(FLength * 10 + (c - '0'), 1'000'000);
  const std::string letter = FTemplateExpr->Match(4);
  if (letter == "d")
    FKind = mkDate;
  else if (letter == "n")
    FKind = mkNumber;
  else if (letter == "s")
    FKind = mkString;
  else
    RaiseError("Не корректный тип шаблона");

  // Set anew for each template, because strings, dates and numbers without a separator do not
  // reach the choice below.
  FDecimalSep = FSystemSep;
  if (FKind == mkNumber) {
    if (!FNumberExpr)
      FNumberExpr = std::make_unique<plat::TRegExpr>(R"(^@?[0-9\s]+((.{1})([0-9\s]+))?$)");
    // Allowed are an optional @, then digits and white space, then at most one other character as
    // the separator with more digits or white space behind it.
    if (!FNumberExpr->Exec(FPattern)) RaiseError("Ошибка в числовом шаблоне");
    if (FNumberExpr->MatchPos(2) >= 0) {
      const char sep = FNumberExpr->Match(2)[0];
      FPatternSep = sep;
      // The length only chooses how the separator is shown. Without a length a dot stands for the
      // system's separator; with one, an asterisk does and a dot is literal. Where the system uses
      // a comma, 1.5 is shown as 1,50 by |n|0.00| and as 1.50 by |n5|0.00|.
      if ((FLength == 0 && sep == '.') || (FLength != 0 && sep == '*'))
        FDecimalSep = FSystemSep;
      else
        FDecimalSep = sep;
    }
    // MaskToNumber must recognise the pattern's separator in shown text; TCall brings back the
    // former set afterwards.
    FSeparators.set(Byte(FPatternSep));
  }
  ReadElements();
}

void TMaskModule::ReadElements() {
  FElements.clear();
  const std::string& p = FPattern;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    TMaskElement e;
    e.Ch = c;
    std::size_t step = 1;
    if (c == '\\') {
      if (i + 1 < p.size()) {
        // The escaped character becomes a literal, so two pattern characters make one element: \0
        // stands for a plain 0 and not for a digit place.
        e.Ch = p[i + 1];
        step = 2;
      } else {
        LogMaskError();
        e.Ch = kBlank;  // an empty literal
      }
    } else if (c == '0' || c == '9') {
      e.Class = TElemClass::Digit;
      e.Fixed = c == '0';
    } else if (c == '#' || c == '%') {
      e.Class = TElemClass::Any;
      e.Fixed = c == '#';
    } else if (c == 'A' || c == 'a') {
      e.Class = TElemClass::Letter;
      e.Fixed = c == 'A';
    } else if (c == '*' && FKind == mkString) {
      e.Class = TElemClass::Run;
      e.Fixed = false;
    } else if (c == '@' && FKind == mkNumber) {
      e.Class = TElemClass::Sign;
      // Tested before the single letters, or MM would be read as two numeric months. MMM gives a
      // month name followed by a numeric month.
      e.Fixed = false;
    } else if (FKind == mkDate && c == 'M' && i + 1 < p.size() && p[i + 1] == 'M') {
      e.Class = TElemClass::MonthName;
      e.Fixed = false;
      step = 2;
    } else if (FKind == mkDate && std::string_view("CYMDhms").find(c) != std::string_view::npos) {
      e.Class = TElemClass::DatePart;
    }
    FElements.push_back(e);
    i += step;
  }
  // Filled from the back, with Count() as the end mark: for the pattern 90a the table is 1, 1, 3,
  // 3.
  FNextFixed.assign(FElements.size() + 1, Count());
  for (int i = Count() - 1; i >= 0; --i) FNextFixed[i] = FElements[i].Fixed ? i : FNextFixed[i + 1];
}

bool TMaskModule::Accepts(const TMaskElement& e, char c) const {
  // A blank may sit on anything but an ordinary literal, which lets a half-filled text be matched
  // again while it is being edited.
  if (c == kBlank) return e.Class != TElemClass::Literal || e.Ch == kBlank;
  // In a number, a character of the separator set stands for the pattern's own separator and fits
  // no other place.
  if (FKind == mkNumber && IsSeparator(c))
    return e.Class == TElemClass::Literal && e.Ch == FPatternSep;
  switch (e.Class) {
    case TElemClass::Digit:
    case TElemClass::DatePart: return IsDigit(c);
    case TElemClass::Any:
    case TElemClass::Run: return true;
    case TElemClass::Letter:
    case TElemClass::MonthName: return IsMaskLetter(c);
    case TElemClass::Sign: return c == '-';
    case TElemClass::Literal: return c == e.Ch;
  }
  return false;
}

// --- matching -------------------------------------------------------------------------------

bool TMaskModule::MatchMaskText(std::string& text, std::vector<int>& map) const {
  // On success the map has one entry for each character left in the text, and its indexes do not
  // decrease. A text that ends before the pattern does also succeeds, so callers that need a
  // complete text check that themselves.
  map.clear();
  const int n = Count();
  int cursor = 0;
  bool halfPart = false;  // the two-digit part at the cursor holds its first character
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (cursor >= n) {
      if (FKind != mkString) return false;
      text.resize(i);
      return true;
    }
    const int f = FNextFixed[cursor];
    // The next fixed element is tried first, ahead of the optional ones before it. For 99-00 and
    // the text 1-05 the map becomes 0, 2, 3, 4: the 1 does not fit the dash and takes the first 9,
    // then the dash jumps over the second 9.
    if (f < n && Accepts(FElements[f], c)) {
      map.push_back(f);
      // A date part takes two characters: the first leaves the cursor on the part and sets
      // halfPart, the second moves the cursor on.
      if (FElements[f].Class == TElemClass::DatePart && !(f == cursor && halfPart)) {
        cursor = f;
        halfPart = true;
      } else {
        cursor = f + 1;
        halfPart = false;
      }
      ++i;
      continue;
    }
    const TMaskElement& e = FElements[cursor];
    if (Accepts(e, c)) {
      // A run (and a month name, a run of letters) keeps the cursor, unless the element after
      // it takes the character.
      if (e.Class == TElemClass::Run || e.Class == TElemClass::MonthName) {
        // A fixed follower was already tried above, so what is found here is an optional one: with
        // *9 and the text ab7, the 7 leaves the run and goes to the 9.
        if (cursor + 1 < n && Accepts(FElements[cursor + 1], c)) {
          map.push_back(cursor + 1);
          if (FElements[cursor + 1].Class == TElemClass::DatePart) {
            cursor = cursor + 1;
            halfPart = true;
          } else {
            cursor += 2;
            halfPart = false;
          }
        } else {
          map.push_back(cursor);
        }
      } else {
        map.push_back(cursor);
        ++cursor;
        halfPart = false;
      }
      ++i;
      continue;
    }
    // A fixed element cannot be skipped, so the text fails here. Otherwise each pass takes a
    // character or moves the cursor, which is why the loop ends.
    if (e.Fixed) return false;
    ++cursor;  // an optional element is skipped; the character is tried again
    halfPart = false;
  }
  return true;
}

int TMaskModule::NextMaskEditPos(std::string_view text, const std::vector<int>& map, int pos,
                                 bool forward) const {
  const int len = static_cast<int>(text.size());
  if (pos >= 2 && pos - 1 <= len) {
    // After a run the position can take more characters, even at the end of the text. A gap
    // between the element numbers on its two sides means that an optional element was left out and
    // could still be filled there.
    const int before = map[pos - 2];
    if (FElements[before].Class == TElemClass::Run) return pos;
    if (pos <= len && map[pos - 1] > before + 1) return pos;  // an optional element skipped
  }
  if (forward) {
    for (int i = std::max(pos, 1); i <= len; ++i)
      if (!TakenByLiteral(map, i)) return i;
  } else {
    for (int i = std::min(pos, len); i >= 1; --i)
      if (!TakenByLiteral(map, i)) return i;
  }
  return 0;
}

// --- string kind ----------------------------------------------------------------------------

std::string TMaskModule::StringToMask(std::string_view value) {
  // Lays the value over the pattern and completes it from the element after the last one used. The
  // value 12 in 00-## becomes 12, the dash and two blanks, which FormatByMask shows as "12-". An
  // empty value gives the filled pattern from its start.
  std::string text(value);
  int next = 0;
  if (!text.empty()) {
    std::vector<int> map;
    if (!MatchMaskText(text, map)) RaiseError("Строка не подходит для данного шаблона");
    if (!map.empty()) next = map.back() + 1;
  }
  for (int i = next; i < Count(); ++i) {
    const TMaskElement& e = FElements[i];
    if (e.Class == TElemClass::Literal)
      text += e.Ch;
    else if (e.Fixed)
      text += e.Class == TElemClass::Digit ? '0' : kBlank;
  }
  return text;
}

std::string TMaskModule::MaskToString(std::string_view body) {
  std::string text(body);
  std::vector<int> map;
  if (!MatchMaskText(text, map)) RaiseError("Строка не коректна для данного шаблона");
  // Matching accepts an unfinished text, so completeness is tested here: a blank on a fixed place
  // raises, and so does a fixed element, literals included, that took no character. The literals
  // stay in the result: 12-34 in 00-00 keeps its dash.
  std::vector<bool> taken(FElements.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const TMaskElement& e = FElements[map[i]];
    if (text[i] == kBlank && e.Fixed && e.Class != TElemClass::Literal)
      RaiseError("Строка не закончена");
    taken[map[i]] = true;
  }
  for (int i = 0; i < Count(); ++i)
    if (FElements[i].Fixed && !taken[i]) RaiseError("Строка не закончена");
  return text;
}

void TMaskModule::ClearStringChar(std::string& text, const std::vector<int>& map, int pos) const {
  const TMaskElement& e = FElements[map[pos - 1]];
  if (e.Class == TElemClass::Literal) return;
  if (e.Fixed)
    text[pos - 1] = kBlank;
  else
    text.erase(pos - 1, 1);
}

void TMaskModule::EditStringKey(std::string& body, char key, int sel, int& caret) {
  std::string text = body;
  std::vector<int> map;
  // A body that does not fit the template is logged and left as it was.
  if (!MatchMaskText(text, map)) return LogMaskError();
  int len = static_cast<int>(text.size());
  caret = std::clamp(caret, 1, len + 1);
  if (sel > 0) {
    const int last = std::min(len, caret + sel - 1);
    // Goes from the back, because erasing an optional character shifts the ones behind it, and
    // their positions would no longer agree with the map.
    for (int i = last; i >= caret; --i) ClearStringChar(text, map, i);
    // The cut stays in force even if the typed character is refused further down.
    body = text;
    if (key == kMaskKeyBackspace || key == kMaskKeyDelete) return;
    if (!MatchMaskText(text, map)) return LogMaskError();
    len = static_cast<int>(text.size());
  } else if (key == kMaskKeyBackspace || key == kMaskKeyDelete) {
    const bool back = key == kMaskKeyBackspace;
    // Backspace looks to the left of the caret and Delete to the right, both stepping over
    // literals, which cannot be removed.
    int pos = back ? caret - 1 : caret;
    while (pos >= 1 && pos <= len && TakenByLiteral(map, pos)) pos += back ? -1 : 1;
    if (pos < 1 || pos > len) return;
    // CR LF is one line break.
    int first = pos, last = pos;
    if (text[pos - 1] == '\r' && pos < len && text[pos] == '\n') last = pos + 1;
    if (text[pos - 1] == '\n' && pos > 1 && text[pos - 2] == '\r') first = pos - 1;
    for (int i = last; i >= first; --i) ClearStringChar(text, map, i);
    if (!MatchMaskText(text, map)) return LogMaskError();
    body = text;
    // The search for the next editable place goes on in the direction of the key. With the pattern
    // *, Backspace at caret 3 in 123 leaves 13 and the caret at 2.
    const int next = NextMaskEditPos(text, map, first, !back);
    caret = next ? next : static_cast<int>(text.size()) + 1;
    return;
  }
  // A typed character fills a blank or is inserted; failing that it overwrites.
  std::string typed = text;
  // A selection cut above may have left a blank here, and filling it keeps the characters behind
  // on their elements. An insertion shifts them instead, and MatchMaskText cuts off what runs past
  // the pattern: 9 typed before 12 in 00 gives 91.
  if (caret <= len && typed[caret - 1] == kBlank)
    typed[caret - 1] = key;
  else
    typed.insert(static_cast<std::size_t>(caret - 1), 1, key);
  if (!MatchMaskText(typed, map)) {
    // The insertion did not match, for instance because a shifted letter met a digit place, so the
    // key replaces the character at the caret. At the end of the text there is none to replace.
    if (caret > len) return;
    typed = text;
    typed[caret - 1] = key;
    if (!MatchMaskText(typed, map)) return;
  }
  body = typed;
  const int next = NextMaskEditPos(typed, map, caret + 1, true);
  caret = next ? next : static_cast<int>(typed.size()) + 1;
}

// --- number kind ----------------------------------------------------------------------------

int TMaskModule::SeparatorElement() const {
  for (int i = 0; i < Count(); ++i)
    if (FElements[i].Class == TElemClass::Literal && FElements[i].Ch == FPatternSep) return i;
  return -1;
}

bool TMaskModule::FractionOptional() const {
  // True if a number may stand without its separator: the pattern has none, nothing follows it, or
  // the first place after it is optional. EditNumberKey asks this to decide whether a deleted
  // separator has to be put back.
  const int sep = SeparatorElement();
  return sep < 0 || sep + 1 >= Count() || !FElements[sep + 1].Fixed;
}

// One character written into a shown number: its value index (-1 for a literal or a fill).
struct TNumChar {
  char Ch;
  int ValueIndex;
};

bool TMaskModule::NumberToMask(std::string_view value, bool formatting, int* caret,
                               std::string& out) {
  // With formatting the value is rounded and its spare zeros are dropped; without it the digits
  // are laid in as they are, which the key routine relies on. False means that the value does not
  // fit. The caret goes in as a 1-based position in the value and comes out as one in the shown
  // body.
  std::string v(value);
  const bool negative = !v.empty() && v[0] == '-';
  // The sign is set aside, so the indexes below count only digits and the separator; the caret
  // code allows for it again.
  if (negative) v.erase(0, 1);
  const int n = Count();
  const int sepElement = SeparatorElement();
  int decimals = 0;
  for (int i = sepElement + 1; sepElement >= 0 && i < n; ++i)
    if (FElements[i].Class == TElemClass::Digit) ++decimals;

  if (formatting) {
    // An empty value is shown as zero is: the fixed zeros of the pattern.
    if (v.empty()) v = "0";
    long double x = 0;
    if (!plat::TryStrToFloatEither(v, x))
      RaiseError("Error use FloatToStrF or StrToFloat in template!");
    // Rounding works on the scaled number: 0.125 with two places becomes 12.5, then 12, and is
    // shown as 0.12 or 0,12. Beyond 18 places, or for a value that is not finite, the step is left
    // out.
    if (decimals <= 18 && std::isfinite(x)) {
      const long double scale = std::pow(10.0L, decimals);
      x = std::nearbyint(x * scale) / scale;  // ties to even in the default rounding mode
    }
    v = plat::FloatToText(x, plat::TFloatFormat::ffFixed, 15, decimals);
  }
  const int vlen = static_cast<int>(v.size());
  // Equals the length when there is no separator, so the whole text is then the integer part.
  const int valueSep = static_cast<int>(std::min(v.find(FSystemSep), v.size()));

  // Integer part, right to left; `left` is built backwards.
  std::vector<TNumChar> left;
  int ei = (sepElement >= 0 ? sepElement : n) - 1;
  // Digits are laid from the last place leftwards. A literal that does not take the digit is
  // written, and the same digit is tried on the next place: 1234 in 9 990 becomes 1 234, while
  // 12345 runs out of places and fails.
  for (int vi = valueSep - 1; vi >= 0;) {
    if (formatting && std::all_of(v.begin(), v.begin() + vi + 1, [](char c) { return c == '0'; }))
      break;
    const char c = v[vi];
    if (!IsDigit(c)) return false;  // "Неверное входное значение"
    if (ei < 0) return false;       // "Number to Long"
    const TMaskElement& e = FElements[ei];
    if (Accepts(e, c)) {
      left.push_back({c, vi});
      --vi;
    } else {
      // The sign place can be written here too, but it is the first element, so the next pass
      // finds no place left and returns false.
      left.push_back({LiteralOf(e), -1});
    }
    --ei;
  }
  const std::size_t integerEnd = left.size();
  // Fill to the left: fixed zeros with the literals between them.
  std::vector<TNumChar> pending;
  // Literals wait in pending until a fixed zero lies beyond them: 5 is shown as 0 005 in 0 000 but
  // as 005 in 9 000, where the waiting blank is dropped.
  for (; ei >= 0; --ei) {
    const TMaskElement& e = FElements[ei];
    if (e.Class == TElemClass::Literal) {
      pending.push_back({e.Ch, -1});
    } else if (e.Class == TElemClass::Digit && e.Fixed) {
      left.insert(left.end(), pending.begin(), pending.end());
      pending.clear();
      left.push_back({'0', -1});
    } else {
      break;
    }
  }

  // Fraction, left to right.
  std::vector<TNumChar> right;
  int ej = sepElement >= 0 ? sepElement : n;
  if (valueSep < vlen) {
    if (sepElement < 0) {
      if (formatting) RaiseError("Это никогда не должно было случиться!");
      return false;
    }
    for (int fi = valueSep; fi < vlen;) {
      // True where at least two characters follow and they are zeros, so a single trailing zero
      // stays. With a comma as separator, 1.5 is shown as 1,5 in 9.999 but as 1,50 in 9.99.
      const bool last = formatting && vlen - fi - 1 >= 2 &&
                        std::all_of(v.begin() + fi + 1, v.end(), [](char c) { return c == '0'; });
      const char c = v[fi];
      if (fi == valueSep) {
        if (last) break;  // the separator is not written at all
        right.push_back({FDecimalSep, fi});
        ++ej;
        ++fi;
        continue;
      }
      if (ej >= n) {
        if (formatting) RaiseError("Это никогда не должно было случиться!");
        return false;
      }
      if (!IsDigit(c)) return false;  // "Неверное входное значение"
      const TMaskElement& e = FElements[ej];
      ++ej;
      if (Accepts(e, c)) {
        right.push_back({c, fi});
        ++fi;
        if (last) break;
      } else {
        right.push_back({e.Class == TElemClass::Literal && ej - 1 == sepElement ? FDecimalSep
                                                                                  : LiteralOf(e),
                         -1});
      }
    }
  }
  // Fill to the right.
  pending.clear();
  // If the loop above stopped at the separator, that is still the current element and waits in
  // pending like another literal: 5 is shown as 5,00 in 0.00 but as 5 in 0.99.
  for (; ej < n; ++ej) {
    const TMaskElement& e = FElements[ej];
    if (e.Class == TElemClass::Literal) {
      pending.push_back({ej == sepElement ? FDecimalSep : e.Ch, -1});
    } else if (e.Class == TElemClass::Digit && e.Fixed) {
      right.insert(right.end(), pending.begin(), pending.end());
      pending.clear();
      right.push_back({'0', -1});
    } else {
      break;
    }
  }

  std::vector<TNumChar> all;
  // The minus is written only where the pattern opens with @.
  if (negative && n > 0 && FElements[0].Class == TElemClass::Sign) all.push_back({'-', -1});
  const std::size_t leftStart = all.size();
  all.insert(all.end(), left.rbegin(), left.rend());
  const std::size_t rightStart = all.size();
  all.insert(all.end(), right.begin(), right.end());
  out.clear();
  for (const TNumChar& c : all) out += c.Ch;

  if (caret) {
    // Right after the last integer digit: the integer digits are the first integerEnd entries of
    // `left`, the last of them first.
    int afterInteger = static_cast<int>(rightStart) + 1;
    for (std::size_t i = 0; i < integerEnd; ++i) {
      if (left[i].ValueIndex >= 0) {
        afterInteger = static_cast<int>(leftStart + (left.size() - 1 - i)) + 2;
        break;
      }
    }
    // The caret moves to the first written character that comes from this index or a later one, so
    // it lands behind literals: for 1 234 the value caret 2 becomes 3. A caret before the sign
    // becomes 1, and one at the separator goes right after the last integer digit.
    const int k = *caret - 1 - (negative ? 1 : 0);  // 0-based index into v
    int result = afterInteger;
    if (k < 0) {
      result = 1;
    } else if (k != valueSep) {
      result = k < valueSep ? afterInteger : static_cast<int>(all.size()) + 1;
      for (std::size_t i = 0; i < all.size(); ++i) {
        if (all[i].ValueIndex >= k) {
          result = static_cast<int>(i) + 1;
          break;
        }
      }
    }
    *caret = result;
  }
  return true;
}

std::string TMaskModule::MaskToNumber(std::string_view body, bool keepZeros,
                                      std::vector<int>* caretMap) {
  // Blanks and other literals fall out, and the first separator found splits the number. Without
  // keepZeros, 007,50 gives 7,5 and 000 gives an empty text; with it every digit stays, so that a
  // key can be applied to exactly what is shown.
  const int len = static_cast<int>(body.size());
  const bool negative = len > 0 && body[0] == '-';
  int sepPos = len;
  for (int i = 0; i < len; ++i) {
    if (IsSeparator(body[i])) {
      sepPos = i;
      break;
    }
  }
  // Integer digits with their body positions.
  std::vector<int> integerAt;
  std::string integer;
  for (int i = 0; i < sepPos; ++i) {
    const char c = body[i];
    if (!IsDigit(c)) continue;
    // A zero right before the separator is kept, so 00,5 becomes 0,5 and does not lose its integer
    // part.
    if (!keepZeros && integer.empty() && c == '0' && !(i + 1 < len && IsSeparator(body[i + 1])))
      continue;
    integer += c;
    integerAt.push_back(i);
  }
  std::string fraction;
  std::vector<int> fractionAt;  // from the end
  // Walked from the end, so that trailing zeros are passed over until the first other digit is
  // met; the digits are turned round afterwards.
  for (int i = len - 1; i > sepPos; --i) {
    const char c = body[i];
    if (!IsDigit(c)) continue;
    if (!keepZeros && fraction.empty() && c == '0') continue;
    fraction += c;
    fractionAt.push_back(i);
  }
  std::reverse(fraction.begin(), fraction.end());
  std::string value = negative ? "-" : "";
  value += integer;
  if (sepPos < len && (keepZeros || !fraction.empty())) value += FSystemSep + fraction;

  if (caretMap) {
    const int vlen = static_cast<int>(value.size());
    // Indexed by the 1-based caret in the body; entry 0 is not used.
    caretMap->assign(static_cast<std::size_t>(len) + 2, vlen + 1);
    for (int p = 1; p <= len + 1; ++p) {
      const int at = p - 1;  // the body index the caret stands before
      // Up to the separator the integer digits before the caret are counted; behind it, the
      // fraction digits from the caret on are counted back from the end. In 1 234,5 caret 3
      // becomes caret 2 of the value 1234,5.
      if (at <= sepPos) {
        const int before = static_cast<int>(
            std::lower_bound(integerAt.begin(), integerAt.end(), at) - integerAt.begin());
        (*caretMap)[p] = (negative && at > 0 ? 1 : 0) + before + 1;
      } else {
        int after = 0;
        for (int i : fractionAt)
          if (i >= at) ++after;
        (*caretMap)[p] = vlen - after + 1;
      }
    }
  }
  return value;
}

std::string TMaskModule::ParseNumber(std::string_view body) {
  std::string value = MaskToNumber(body, false, nullptr);
  // No digit was left over: 000 and an empty body mean 0, while a lone minus gives an empty value.
  if (value.empty() || value == "-") {
    const bool hasDigit = std::any_of(body.begin(), body.end(), IsDigit);
    return body.empty() || hasDigit ? "0" : "";
  }
  return value;
}

bool TMaskModule::EditNumberKey(std::string& body, char key, int sel, int& caret) {
  // Works on the plain number: the body is read with its zeros, the key changes that text, and
  // NumberToMask lays it into the pattern again. False means that the key itself changed no digit
  // or sign, though the caret may have moved.
  const int len = static_cast<int>(body.size());
  caret = std::clamp(caret, 1, len + 1);
  std::vector<int> map;
  if (sel > 0) {
    // The selection is cut out of the value and the rest laid into the pattern again.
    const int end = std::min(len + 1, caret + sel);
    std::string value = MaskToNumber(body, true, &map);
    // The two bounds are 0-based indexes into the value, and max keeps the second from falling
    // below the first.
    const int a = map[caret] - 1, b = std::max(a, map[end] - 1);
    const std::size_t valueSep = value.find(FSystemSep);
    std::string cut = value.substr(0, a);
    // A separator inside the selection is put back if the pattern demands a fraction. Clearing the
    // whole of 12,50 in 990.00 leaves just the separator, which is laid out as 0,00.
    if (valueSep != std::string::npos && static_cast<int>(valueSep) >= a &&
        static_cast<int>(valueSep) < b && !FractionOptional())
      cut += FSystemSep;
    cut += value.substr(static_cast<std::size_t>(b));
    int newCaret = a + 1;
    std::string laid;
    if (!NumberToMask(cut, false, &newCaret, laid)) return false;
    body = laid;
    caret = newCaret;
    if (key == kMaskKeyBackspace || key == kMaskKeyDelete) return true;
  }
  const bool erase = key == kMaskKeyBackspace || key == kMaskKeyDelete;
  if (!erase) {
    if (!IsDigit(key) && !IsSeparator(key) && key != '-') return false;
    if (IsSeparator(key)) {
      // A number has one separator; typing another only moves the caret behind the one that is
      // there.
      for (std::size_t i = 0; i < body.size(); ++i) {
        if (IsSeparator(body[i])) {
          caret = static_cast<int>(i) + 2;
          return false;
        }
      }
    }
  }
  // Read again, since cutting a selection has changed the body and the earlier map no longer
  // belongs to it.
  std::string value = MaskToNumber(body, true, &map);
  int vc = map[std::clamp(caret, 1, static_cast<int>(body.size()) + 1)];
  const std::size_t start = !value.empty() && value[0] == '-' ? 1 : 0;
  // A separator without digits counts as no number, so the next digit starts afresh.
  if (value.substr(start) == std::string(1, FSystemSep)) {
    value.resize(start);
    vc = std::min(vc, static_cast<int>(value.size()) + 1);
  }
  // The zero shown before the separator gives way to typing: 5 at caret 2 of 0,00 in 990.00 gives
  // 5,00, where keeping the zero would give 05,00. The caret steps back with it.
  if (value.size() >= start + 2 && value[start] == '0' && value[start + 1] == FSystemSep) {
    value.erase(start, 1);
    if (vc > static_cast<int>(start) + 1) --vc;
  }
  std::string changed = value;
  int changedCaret = vc;
  if (key == '-') {
    // A sign needs the sign place at the pattern's front; a second one is refused.
    if (Count() == 0 || FElements[0].Class != TElemClass::Sign || start == 1) return false;
    if (value.empty() || value == "0") {
      // Typed before the digits, the sign waits alone for them in place of the shown zero.
      body = "-";
      caret = 2;
      return true;
    }
    // Wherever the caret stands, the sign goes before the digits.
    changed.insert(0, 1, '-');
    changedCaret = vc + 1;
  } else if (key == kMaskKeyBackspace) {
    // Only digits are removed. The search passes over the separator and the sign, so both stay,
    // and with no digit on the left the key is refused.
    int i = vc - 2;
    while (i >= 0 && !IsDigit(changed[i])) --i;
    if (i < 0) return false;
    changed.erase(static_cast<std::size_t>(i), 1);
    changedCaret = i + 1;
  } else if (key == kMaskKeyDelete) {
    // The same rule to the right: Delete at the separator takes the first digit of the fraction.
    int i = vc - 1;
    while (i < static_cast<int>(changed.size()) && !IsDigit(changed[i])) ++i;
    if (i >= static_cast<int>(changed.size())) return false;
    changed.erase(static_cast<std::size_t>(i), 1);
    changedCaret = i + 1;
  } else {
    // Whichever separator was typed, the system's goes in, because that is the one NumberToMask
    // looks for.
    changed.insert(static_cast<std::size_t>(vc - 1), 1, IsSeparator(key) ? FSystemSep : key);
    changedCaret = vc + 1;
  }
  std::string laid;
  if (!NumberToMask(changed, false, &changedCaret, laid)) {
    if (!IsDigit(key)) return false;
    // A digit that does not fit overwrites the next digit at or after the caret.
    int i = vc - 1;
    while (i < static_cast<int>(value.size()) && !IsDigit(value[i])) ++i;
    if (i >= static_cast<int>(value.size())) return false;
    changed = value;
    // In the pattern 00, a 9 typed before 12 gives 92 with the caret at 2; the string kind would
    // push the last character out instead.
    changed[i] = key;
    changedCaret = i + 2;
    if (!NumberToMask(changed, false, &changedCaret, laid)) return false;
  }
  body = laid;
  const int laidLen = static_cast<int>(laid.size());
  caret = std::clamp(changedCaret, 1, laidLen + 1);
  // Steps over the minus and grouping literals, so the caret rests before a digit, before the
  // separator or at the end.
  while (caret <= laidLen && !IsDigit(laid[caret - 1]) && !IsSeparator(laid[caret - 1]) &&
         laid[caret - 1] != FDecimalSep)
    ++caret;
  return true;
}

// --- date kind ------------------------------------------------------------------------------

std::string TMaskModule::DateToMask(std::string_view value) {
  // An empty value is shown as the zero event.
  TEventRec event = value.empty() ? kZeroEventRec : StrToEvent(value);
  // The month name is asked for in a different form when a day stands in the same pattern.
  bool hasDay = false;
  for (const TMaskElement& e : FElements)
    if (e.Class == TElemClass::DatePart && e.Ch == 'D') hasDay = true;
  std::string text;
  for (const TMaskElement& e : FElements) {
    switch (e.Class) {
      case TElemClass::DatePart: {
        const std::uint8_t part = DatePartOf(event, e.Ch);
        // LocateDateParts counts two characters for each part, so one-digit numbers get a leading
        // zero.
        if (part < 10) text += '0';
        text += std::to_string(part);
        break;
      }
      case TElemClass::MonthName: text += MonthName(hasDay ? 1 : 0, event.Date.Month); break;
      case TElemClass::Literal: text += e.Ch; break;
      default: text += kBlank; break;
    }
  }
  return text;
}

int TMaskModule::MonthAt(std::string_view body, int pos, int& length) {
  // Both forms of each name are tried and the longest match wins, since one name may be the
  // beginning of another. The position must not lie beyond the end of the body, or substr throws;
  // LocateDateParts keeps to that.
  int month = 0;
  length = 0;
  for (int form = 0; form < 2; ++form) {
    for (int m = 1; m <= 12; ++m) {
      const std::string_view name = MonthName(form, m);
      if (static_cast<int>(name.size()) > length && body.substr(pos).starts_with(name)) {
        length = static_cast<int>(name.size());
        month = m;
      }
    }
  }
  return month;
}

std::vector<TMaskModule::TDatePlace> TMaskModule::LocateDateParts(std::string_view body) const {
  // Unlike MatchMaskText, this takes the elements in order and skips none, optional ones included.
  // A date part takes two characters of whatever sort, and a month name has to be a whole known
  // name.
  std::vector<TDatePlace> places;
  const int len = static_cast<int>(body.size());
  int pos = 0;
  for (int i = 0; i < Count(); ++i) {
    const TMaskElement& e = FElements[i];
    if (e.Class == TElemClass::DatePart) {
      if (pos + 2 > len) break;
      places.push_back({i, pos});
      pos += 2;
    } else if (e.Class == TElemClass::MonthName) {
      int length = 0;
      if (!MonthAt(body, pos, length)) break;
      places.push_back({i, pos});
      pos += length;
    } else {
      if (pos >= len || !Accepts(e, body[pos])) break;
      places.push_back({i, pos});
      ++pos;
    }
  }
  return places;
}

bool TMaskModule::MaskToDate(std::string_view body, std::string& value) {
  TEventRec event;
  // Parts that the pattern does not mention stay marked as unknown in the result.
  event.Date = {kUnknownDatePart, kUnknownDatePart, kUnknownDatePart, kUnknownDatePart};
  event.Hour = event.Minute = event.Second = kUnknownDatePart;
  const std::vector<TDatePlace> places = LocateDateParts(body);
  if (static_cast<int>(places.size()) != Count()) return false;
  for (const TDatePlace& place : places) {
    const TMaskElement& e = FElements[place.Element];
    if (e.Class == TElemClass::MonthName) {
      int length = 0;
      event.Date.Month = static_cast<std::uint8_t>(MonthAt(body, place.Pos, length));
    } else if (e.Class == TElemClass::DatePart) {
      std::int32_t number = 0;
      // The range test also refuses a signed pair such as -5.
      if (!plat::TryStrToInt(body.substr(place.Pos, 2), number) || number < 0 || number > 99)
        return false;
      DatePartOf(event, e.Ch) = static_cast<std::uint8_t>(number);
    }
  }
  value = EventRecToStr(event);
  return true;
}

void TMaskModule::ClampDateParts(std::string& body) const {
  // Each part is limited by itself, without regard to the others: day 45 becomes 31 whatever the
  // month, and month 13 becomes 12. Centuries and years are left alone. Two characters replace
  // two, so the located positions hold while the body changes.
  for (const TDatePlace& place : LocateDateParts(body)) {
    const TMaskElement& e = FElements[place.Element];
    if (e.Class != TElemClass::DatePart) continue;
    char* part = body.data() + place.Pos;
    if (!IsDigit(part[0]) || !IsDigit(part[1])) continue;
    const int number = (part[0] - '0') * 10 + (part[1] - '0');
    const char* fixed = nullptr;
    switch (e.Ch) {
      case 'D': fixed = number == 0 ? "01" : number >= 32 ? "31" : nullptr; break;
      case 'M': fixed = number == 0 ? "01" : number > 12 ? "12" : nullptr; break;
      case 'h': fixed = number > 23 ? "23" : nullptr; break;
      case 'm':
      case 's': fixed = number >= 60 ? "59" : nullptr; break;
      default: break;
    }
    if (fixed) {
      part[0] = fixed[0];
      part[1] = fixed[1];
    }
  }
}

void TMaskModule::EditDateKey(std::string& body, char key, int sel, int& caret) {
  // Date bodies are overwritten in place and keep their length, so the map made here serves to the
  // end of the routine.
  std::string text = body;
  std::vector<int> map;
  const bool matched = MatchMaskText(text, map);
  const int len = static_cast<int>(body.size());
  caret = std::clamp(caret, 1, len + 1);
  // Without a match only the digits count as editable.
  const auto literalAt = [&](int pos) {
    return matched ? TakenByLiteral(map, pos) : !IsDigit(body[pos - 1]);
  };
  const auto nextPos = [&](int pos) {
    const int next = matched ? NextMaskEditPos(body, map, pos, true) : 0;
    return next ? next : len + 1;
  };
  if (sel > 0) {
    const int last = std::min(len, caret + sel - 1);
    bool digits = true;
    for (int i = caret; i <= last; ++i) digits = digits && IsDigit(body[i - 1]);
    // A selection that crosses a dot or a month name is not cleared. One of digits alone is set to
    // zeros, which the clamp may then lift: the day 15 becomes 00 and then 01.
    if (digits)
      for (int i = caret; i <= last; ++i) body[i - 1] = '0';
    ClampDateParts(body);
    if (key == kMaskKeyBackspace || key == kMaskKeyDelete) return;
  }
  if (key == kMaskKeyBackspace) {
    int pos = caret - 1;
    while (pos >= 1 && literalAt(pos)) --pos;
    if (pos < 1 || !IsDigit(body[pos - 1])) return;
    // No character is removed: the digit becomes 0 and the caret moves in front of it.
    body[pos - 1] = '0';
    caret = pos;
  } else if (key == kMaskKeyDelete || IsDigit(key)) {
    int pos = caret;
    while (pos <= len && literalAt(pos)) ++pos;
    if (pos > len || !IsDigit(body[pos - 1])) return;
    // With the pattern D.M, a 4 typed at caret 1 of 01.01 gives 41.01, which the clamp below turns
    // into 31.01; the caret goes on to 2.
    body[pos - 1] = key == kMaskKeyDelete ? '0' : key;
    caret = nextPos(pos + 1);
  } else {
    return;
  }
  ClampDateParts(body);
}

bool TMaskModule::DateCaretStop(std::string_view body, int caret) {
  std::string text(body);
  std::vector<int> map;
  if (!MatchMaskText(text, map)) return false;
  // A stop is a place where typing would begin, or one with nothing editable behind it. In 01.02
  // caret 3, before the dot, leads on to 4 and is no stop, while caret 6 at the end is one.
  const int next = NextMaskEditPos(text, map, caret, true);
  return next == caret || next == 0;
}

// The body of a shown text: without as many leading characters as the prefix has and as many
// trailing ones as the suffix has.
std::string BodyOf(std::string_view shown, const TMaskModule& module) {
  // The ends are not compared with the prefix and suffix, so the text has to come from the same
  // template. If it is no longer than the two together, the body is empty.
  const std::size_t prefix = module.Prefix().size(), suffix = module.Suffix().size();
  if (shown.size() <= prefix + suffix) return "";
  return std::string(shown.substr(prefix, shown.size() - prefix - suffix));
}

}  // namespace

void InitNumberTemplates() {
  // Takes the lock directly, because TCall would bring back the separator set from before the
  // reset.
  TMaskModule& module = Module();
  plat::TCriticalSectionGuard guard(module.Lock);
  module.Reset();
}

void FormatByMask(std::string_view value, std::string_view templateText, std::string& shown) {
  TMaskModule& module = Module();
  TMaskModule::TCall call(module);
  module.ParseTemplate(templateText);
  // The result is built here and assigned to shown at the end, so a raised error leaves the
  // caller's text as it was.
  std::string body;
  switch (module.Kind()) {
    case mkString: body = module.StringToMask(value); break;
    case mkNumber:
      if (!module.NumberToMask(value, true, nullptr, body))
        RaiseError("Не удалось перевести из числа в шаблон");
      break;
    default: body = module.DateToMask(value); break;
  }
  shown = module.Prefix() + WithoutBlanks(std::move(body)) + module.Suffix();
}

void ParseByMask(std::string_view shown, std::string_view templateText, std::string& value) {
  TMaskModule& module = Module();
  TMaskModule::TCall call(module);
  module.ParseTemplate(templateText);
  const std::string body = BodyOf(shown, module);
  switch (module.Kind()) {
    case mkString: value = WithoutBlanks(module.MaskToString(body)); break;
    case mkNumber: value = module.ParseNumber(body); break;
    default: {
      // If the conversion below raises, the caller is left with the bare body in value.
      value = body;
      std::string date;
      if (!module.MaskToDate(body, date)) RaiseError("Не удалось перевести шаблона в дату");
      value = date;
      break;
    }
  }
}

bool EditByMask(std::string_view templateText, std::string& shown, char key, int selLength,
                int& caret) {
  TMaskModule& module = Module();
  TMaskModule::TCall call(module);
  module.ParseTemplate(templateText);
  const int prefix = static_cast<int>(module.Prefix().size());
  std::string body = BodyOf(shown, module);
  const auto rebuild = [&] { shown = module.Prefix() + body + module.Suffix(); };
  const long long bodyLen = static_cast<long long>(body.size());
  // From here the caret counts from 1 inside the body; values below 1 lie in the prefix.
  long long at = static_cast<long long>(caret) - prefix;
  long long sel = std::max(selLength, 0);
  if (at > bodyLen + 1) {
    // No key acts in the suffix, but shown is still put together again from its three parts.
    rebuild();
    return false;
  }
  if (at < 1) {
    if (prefix >= sel + at) {
      rebuild();
      return false;
    }
    // With a prefix of 3, a caret of 2 and a selection of 6, the body caret is -1, so 2 characters
    // are taken off and the first 4 of the body stay selected.
    sel -= 1 - at;  // the selection keeps its end
    at = 1;
  }
  // Cuts off what reaches into the suffix.
  sel = std::min(sel, bodyLen - at + 1);
  int bodyCaret = static_cast<int>(at);
  const int selection = static_cast<int>(sel);
  // Set by the number kind alone; for strings and dates the call returns false, and the outcome is
  // seen in shown and caret.
  bool result = false;
  switch (module.Kind()) {
    case mkString: module.EditStringKey(body, key, selection, bodyCaret); break;
    case mkNumber: result = module.EditNumberKey(body, key, selection, bodyCaret); break;
    default: module.EditDateKey(body, key, selection, bodyCaret); break;
  }
  // Blanks go; the caret keeps its place among the characters that stay.
  bodyCaret -= static_cast<int>(
      std::count(body.begin(), body.begin() + std::clamp(bodyCaret - 1, 0, static_cast<int>(body.size())),
                 kBlank));
  // Has to follow the count above, which needs the blanks still in their places.
  body = WithoutBlanks(std::move(body));
  caret = bodyCaret + prefix;
  rebuild();
  return result;
}

bool IsMaskCaretStop(std::string_view templateText, std::string_view shown, int caret) {
  TMaskModule& module = Module();
  TMaskModule::TCall call(module);
  module.ParseTemplate(templateText);
  const std::string body = BodyOf(shown, module);
  const long long at = static_cast<long long>(caret) - static_cast<long long>(module.Prefix().size());
  if (at < 1 || at > static_cast<long long>(body.size()) + 1) return false;
  // In strings and numbers each place from the start of the body to just behind its last character
  // is a stop.
  if (module.Kind() != mkDate) return true;
  return module.DateCaretStop(body, static_cast<int>(at));
}

std::uint8_t MaskKind(std::string_view templateText) {
  TMaskModule& module = Module();
  TMaskModule::TCall call(module);
  // The whole template is parsed, so a malformed pattern raises here as well.
  module.ParseTemplate(templateText);
  return module.Kind();
}

}  // namespace kr
