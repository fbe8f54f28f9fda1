/*
 * Lists the installed font families, searches such lists ignoring case, and picks a monospaced
 * family for a requested name. Family names come from fontconfig in UTF-8, are converted to 1251,
 * then sorted and made unique by SortedFontNames; IndexOf depends on that order for its binary
 * search. ScreenFonts chooses between a list installed in the engine services and the system's.
 * The system list and the monospaced answers are kept in static storage.
 */
#include "platform/gui/font_list.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/gui/font.h"

namespace kr::plat {

namespace {

bool LessIgnoringCase(const std::string& a, const std::string& b) {
  return AnsiLowerCase(a) < AnsiLowerCase(b);
}

// The family names fontconfig lists (every family of every face, in 1251; names that 1251
// cannot write are left out).
std::vector<std::string> ReadFontconfigFamilies() {
  std::vector<std::string> names;
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return names;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  // Either allocation may have failed; then there is no listing, and the cleanup below frees
  // whatever was made.
  FcFontSet* set = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      // One face can carry several family names, so n counts up until fontconfig has no more.
      // Families with several faces repeat here; SortedFontNames removes the duplicates.
      for (int n = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, n, &family) == FcResultMatch;
           ++n) {
        const std::string utf8(reinterpret_cast<const char*>(family));
        const std::string ansi = Utf8ToAnsi(utf8);
        // A "?" that the name had not: a character 1251 lacks.
        if (std::count(ansi.begin(), ansi.end(), '?') != std::count(utf8.begin(), utf8.end(), '?'))
          continue;
        if (!ansi.empty()) names.push_back(ansi);
      }
    }
    FcFontSetDestroy(set);
  }
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  FcConfigDestroy(config);
  return names;
}

// fontconfig's best face for a family (UTF-8): its family name and whether it is monospaced.
struct TMatchedFace {
  std::string Family;  // UTF-8; empty when fontconfig found nothing
  bool Monospaced = false;
};

TMatchedFace MatchFamily(const std::string& utf8Family) {
  TMatchedFace matched;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return matched;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8Family.c_str()));
  // Both substitutions must come before FcFontMatch: they apply the configured aliases and fill in
  // the defaults the match relies on.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* font = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* family = nullptr;
    if (FcPatternGetString(font, FC_FAMILY, 0, &family) == FcResultMatch) {
      // The string belongs to the font pattern, so it is copied before the pattern is destroyed.
      matched.Family = reinterpret_cast<const char*>(family);
    }
    // A face that states no spacing counts as proportional.
    int spacing = FC_PROPORTIONAL;
    if (FcPatternGetInteger(font, FC_SPACING, 0, &spacing) == FcResultMatch) {
      matched.Monospaced = spacing == FC_MONO || spacing == FC_CHARCELL;
    }
    FcPatternDestroy(font);
  }
  FcPatternDestroy(pattern);
  return matched;
}

// The first family, in fontconfig's order of preference for "monospace", whose faces say they
// are monospaced (the preferred face itself may not say so); UTF-8, empty when none does.
std::string PreferredMonospacedFamily() {
  std::string answer;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return answer;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("monospace"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  // FcFalse asks for the untrimmed list, so faces that add no new characters stay in it and can
  // still be chosen.
  if (FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result)) {
    for (int i = 0; i < set->nfont && answer.empty(); ++i) {
      int spacing = FC_PROPORTIONAL;
      FcChar8* family = nullptr;
      if (FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing) == FcResultMatch &&
          (spacing == FC_MONO || spacing == FC_CHARCELL) &&
          FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch) {
        answer = reinterpret_cast<const char*>(family);
      }
    }
    FcFontSetDestroy(set);
  }
  FcPatternDestroy(pattern);
  return answer;
}

}  // namespace

// The name goes to fontconfig directly, without SystemFontFamily's table. If the family is absent,
// the answer describes the substitute fontconfig picks.
bool FontFamilyIsMonospaced(const std::string& family) {
  return MatchFamily(AnsiToUtf8(family)).Monospaced;
}

std::string MonospacedFontFamily(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::string> known;
  // Held during the fontconfig queries as well, so two threads asking for the same name do the
  // work once.
  const std::lock_guard<std::mutex> hold(lock);
  const std::string key = AnsiLowerCase(name);
  auto it = known.find(key);
  if (it != known.end()) return it->second;
  const std::string family = SystemFontFamily(name);
  std::string answer = family;
  // A monospaced family is kept. Otherwise the first choice is a face that declares itself
  // monospaced, then whatever fontconfig matches for "monospace", and if both are empty the
  // original family stays.
  if (!MatchFamily(AnsiToUtf8(family)).Monospaced) {
    std::string fallback = PreferredMonospacedFamily();
    if (fallback.empty()) fallback = MatchFamily("monospace").Family;
    if (!fallback.empty()) answer = Utf8ToAnsi(fallback);
  }
  if (known.size() > 64) known.clear();
  known.emplace(key, answer);
  return answer;
}

std::vector<std::string> SortedFontNames(std::vector<std::string> names) {
  // The sort must be stable so that the first given spelling survives: beta, Alpha, ALPHA becomes
  // Alpha, beta.
  std::stable_sort(names.begin(), names.end(), LessIgnoringCase);
  names.erase(std::unique(names.begin(), names.end(),
                          [](const std::string& a, const std::string& b) {
                            return AnsiLowerCase(a) == AnsiLowerCase(b);
                          }),
              names.end());
  return names;
}

int TFontList::IndexOf(const std::string& name) const {
  const std::vector<std::string>& names = Names();
  const std::string lower = AnsiLowerCase(name);
  // Needs Names() in the order of LessIgnoringCase; in a list sorted otherwise, present names
  // could be missed.
  auto it = std::lower_bound(names.begin(), names.end(), lower,
                             [](const std::string& item, const std::string& key) {
                               return AnsiLowerCase(item) < key;
                             });
  // lower_bound returns the first name not less than the key, which may be a different name, hence
  // the second comparison.
  if (it == names.end() || AnsiLowerCase(*it) != lower) return -1;
  return static_cast<int>(it - names.begin());
}

bool TFontList::Contains(const std::string& name) const { return IndexOf(name) >= 0; }

TFixedFontList::TFixedFontList(std::vector<std::string> names)
    : FNames(SortedFontNames(std::move(names))) {}

const std::vector<std::string>& TSystemFontList::Names() const {
  // Asked once per process: fontconfig's scan is slow, and the installed fonts do not change
  // under a running program in a way it would have to follow.
  static std::once_flag once;
  static std::vector<std::string> names;
  std::call_once(once, [] { names = SortedFontNames(ReadFontconfigFamilies()); });
  return names;
}

const TFontList& ScreenFonts() {
  // Looked up on each call, so a newly installed list takes effect at once. The part holds a plain
  // pointer, so its list must outlive its use here.
  if (const TFontList* fonts = ServicePart<TFontListPart>().Fonts) return *fonts;
  static const TSystemFontList system;
  return system;
}

// Follows an installed list, while SystemFontFamily always asks the system's; the two can
// therefore disagree about a name.
bool FontInstalled(const std::string& name) { return ScreenFonts().Contains(name); }

}  // namespace kr::plat
