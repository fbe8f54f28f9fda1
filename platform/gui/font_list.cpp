#include "platform/gui/font_list.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <mutex>

#include "platform/codepage.h"
#include "platform/engine_services.h"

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
  FcFontSet* set = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
  if (set) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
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

}  // namespace

std::vector<std::string> SortedFontNames(std::vector<std::string> names) {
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
  auto it = std::lower_bound(names.begin(), names.end(), lower,
                             [](const std::string& item, const std::string& key) {
                               return AnsiLowerCase(item) < key;
                             });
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
  if (const TFontList* fonts = ServicePart<TFontListPart>().Fonts) return *fonts;
  static const TSystemFontList system;
  return system;
}

bool FontInstalled(const std::string& name) { return ScreenFonts().Contains(name); }

}  // namespace kr::plat
