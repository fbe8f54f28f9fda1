// The name declension library. Texts are 1251 bytes. A full name is "surname given patronymic"
// (any of them may be missing from the end); the sex comes from the patronymic ("...ич" male,
// "...на" female), undetermined names are declined as male. Only the plain endings of common
// names are known; any other word stays as it is.
#include <cstring>
#include <string>
#include <vector>

#define KR_PADEG_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The values are part of the exported contract, because GetSex returns them to its caller as plain
// ints. Its -4 for a null pointer stays distinct from -1 here.
enum TSex { sxUndetermined = -1, sxFemale = 0, sxMale = 1 };

// Lowers one 1251 byte. The cast matters where char is signed: Cyrillic bytes would be negative
// there and miss both the 0xC0..0xDF range and 0xA8.
char Lower(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 'A' && u <= 'Z') return static_cast<char>(u + 32);
  if (u >= 0xC0 && u <= 0xDF) return static_cast<char>(u + 32);
  if (u == 0xA8) return static_cast<char>(0xB8);  // Ё
  return c;
}

// Only the word is lowered, so an ending must be passed in lower case to match. The length test
// comes first, since the index would otherwise wrap below zero on a short word.
bool EndsWith(const std::string& word, const char* ending) {
  const std::size_t n = std::strlen(ending);
  if (word.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (Lower(word[word.size() - n + i]) != ending[i]) return false;
  return true;
}

bool EndsWithAny(const std::string& word, const char* const* endings) {
  for (; *endings; ++endings)
    if (EndsWith(word, *endings)) return true;
  return false;
}

// Runs of blanks and blanks at either end yield no empty words. A hyphenated name stays one word,
// and only its tail is declined.
std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text; *p; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

TSex SexOfPatronymic(const std::string& word) {
  if (EndsWith(word, "ич")) return sxMale;
  if (EndsWith(word, "на")) return sxFemale;
  return sxUndetermined;
}

// Replaces the last `cut` characters with the ending of the case (index 0 genitive .. 3
// instrumental).
std::string Ending(const std::string& word, std::size_t cut, const char* const (&endings)[4],
                   int index) {
  // `cut` must not exceed the word's length. Callers ensure this by matching an ending at least
  // that long before they cut.
  return word.substr(0, word.size() - cut) + endings[index];
}

// The closing nullptr is what stops EndsWithAny.
const char* const kHissing[] = {"ж", "ш", "ч", "щ", "ц", nullptr};
const char* const kVelarOrHissing[] = {"г", "к", "х", "ж", "ш", "ч", "щ", nullptr};

// An empty result means that no rule fits, and OrSame then restores the word. For i = 3, "Иванов"
// gains "ым"; "Чайковский" loses two letters and becomes "Чайковским".
std::string DeclineMaleSurname(const std::string& w, int i) {
  static const char* const kPossessive[4] = {"а", "у", "а", "ым"};
  static const char* const kAdjective[4] = {"ого", "ому", "ого", "им"};
  if (EndsWith(w, "ов") || EndsWith(w, "ев") || EndsWith(w, "ин") || EndsWith(w, "ын"))
    return Ending(w, 0, kPossessive, i);
  if (EndsWith(w, "ский") || EndsWith(w, "цкий")) return Ending(w, 2, kAdjective, i);
  return {};
}

std::string DeclineMaleName(const std::string& w, int i) {
  static const char* const kConsonant[4] = {"а", "у", "а", "ом"};
  static const char* const kHissingConsonant[4] = {"а", "у", "а", "ем"};
  static const char* const kSoft[4] = {"я", "ю", "я", "ем"};
  static const char* const kA[4] = {"ы", "е", "у", "ой"};
  static const char* const kVelarA[4] = {"и", "е", "у", "ой"};
  if (w.empty()) return w;
  // "Игорь" drops its last letter and gives "Игоря" for i = 0.
  if (EndsWith(w, "й") || EndsWith(w, "ь")) return Ending(w, 1, kSoft, i);
  if (EndsWith(w, "а")) {
    const std::string stem = w.substr(0, w.size() - 1);
    return Ending(w, 1, EndsWithAny(stem, kVelarOrHissing) ? kVelarA : kA, i);
  }
  static const char* const kVowels[] = {"о", "е", "и", "у", "ы", "э", "ю", "я", "ё", nullptr};
  if (EndsWithAny(w, kVowels)) return {};
  // Hissing stems differ only in the instrumental: "ем" instead of "ом".
  return Ending(w, 0, EndsWithAny(w, kHissing) ? kHissingConsonant : kConsonant, i);
}

std::string DeclineFemaleSurname(const std::string& w, int i) {
  static const char* const kPossessive[4] = {"ой", "ой", "у", "ой"};
  static const char* const kAdjective[4] = {"ой", "ой", "ую", "ой"};
  if (EndsWith(w, "ова") || EndsWith(w, "ева") || EndsWith(w, "ина") || EndsWith(w, "ына"))
    return Ending(w, 1, kPossessive, i);
  if (EndsWith(w, "ская") || EndsWith(w, "цкая")) return Ending(w, 2, kAdjective, i);
  return {};
}

std::string DeclineFemaleName(const std::string& w, int i) {
  static const char* const kIa[4] = {"и", "и", "ю", "ей"};
  static const char* const kYa[4] = {"и", "е", "ю", "ей"};
  static const char* const kA[4] = {"ы", "е", "у", "ой"};
  static const char* const kVelarA[4] = {"и", "е", "у", "ой"};
  static const char* const kHissingA[4] = {"и", "е", "у", "ей"};
  // Must precede the plain "я" test, which would match too: the dative of "Мария" is "Марии", but
  // that of "Наталья" is "Наталье".
  if (EndsWith(w, "ия")) return Ending(w, 1, kIa, i);
  if (EndsWith(w, "я")) return Ending(w, 1, kYa, i);
  if (EndsWith(w, "а")) {
    const std::string stem = w.substr(0, w.size() - 1);
    // Tested before the wider list, which shares most of these letters and would give "Дашой"
    // instead of "Дашей".
    if (EndsWithAny(stem, kHissing)) return Ending(w, 1, kHissingA, i);
    return Ending(w, 1, EndsWithAny(stem, kVelarOrHissing) ? kVelarA : kA, i);
  }
  return {};
}

// `sex` must come from this same word, as the female branch cuts a letter without checking the
// ending.
std::string DeclinePatronymic(const std::string& w, TSex sex, int i) {
  static const char* const kMale[4] = {"а", "у", "а", "ем"};
  static const char* const kFemale[4] = {"ы", "е", "у", "ой"};
  if (sex == sxMale) return Ending(w, 0, kMale, i);
  if (sex == sxFemale) return Ending(w, 1, kFemale, i);
  return {};
}

// A word that the rules do not know stays as it is.
std::string OrSame(std::string declined, const std::string& word) {
  return declined.empty() ? word : declined;
}

}  // namespace

KR_PADEG_EXPORT int GetFIOPadeg(const char* name, int caseNumber, char* buffer, int* length);
KR_PADEG_EXPORT int GetFIOPadegFSAS(const char* name, int caseNumber, char* buffer, int* length);
KR_PADEG_EXPORT int GetSex(const char* text);

// Cases run from 1 (nominative, words unchanged) to 5 (instrumental). On entry `*length` is the
// buffer size including the zero; on success it becomes the text length without it. Errors are -1
// for the case, -4 for the arguments and -3 for a small buffer, and they leave both outputs
// untouched.
int GetFIOPadegFSAS(const char* name, int caseNumber, char* buffer, int* length) {
  if (caseNumber < 1 || caseNumber > 5) return -1;
  if (!name || !buffer || !length || *length < 0) return -4;
  const std::vector<std::string> words = Words(name);
  // With fewer than three words the sex stays undetermined, so the male rules apply.
  const TSex sex = words.size() >= 3 ? SexOfPatronymic(words[2]) : sxUndetermined;
  std::string result;
  for (std::size_t n = 0; n < words.size(); ++n) {
    const std::string& w = words[n];
    std::string declined = w;
    if (caseNumber > 1) {
      // Shifts the case to an ending index: case 2 gives 0, case 5 gives 3.
      const int i = caseNumber - 2;
      const bool female = sex == sxFemale;
      if (n == 0) declined = OrSame(female ? DeclineFemaleSurname(w, i) : DeclineMaleSurname(w, i), w);
      if (n == 1) declined = OrSame(female ? DeclineFemaleName(w, i) : DeclineMaleName(w, i), w);
      if (n == 2) declined = OrSame(DeclinePatronymic(w, sex, i), w);
    }
    if (n > 0) result += ' ';
    result += declined;
  }
  // The buffer rule: the result and its terminating zero must fit the size given.
  if (result.size() + 1 > static_cast<std::size_t>(*length)) return -3;
  // The result is complete before this copy, so `buffer` may be the same memory as `name`.
  std::memcpy(buffer, result.c_str(), result.size() + 1);
  *length = static_cast<int>(result.size());
  return 0;
}

int GetFIOPadeg(const char* name, int caseNumber, char* buffer, int* length) {
  return GetFIOPadegFSAS(name, caseNumber, buffer, length);
}

int GetSex(const char* text) {
  if (!text) return -4;
  const std::vector<std::string> words = Words(text);
  if (words.empty()) return sxUndetermined;
  // A full name or a patronymic alone: the patronymic is the last word.
  return SexOfPatronymic(words.size() >= 3 ? words[2] : words.back());
}
