// The screen's font list: the names of the font families the program can draw with, and the
// test whether a name is one of them. The program asks fontconfig once and keeps the answer;
// tests install a fixed list of their own as the GUI layer's part of the engine services record
// (platform/engine_services.h), so that what a test sees does not depend on the machine:
//
//   plat::TFixedFontList fonts({"Alpha", "Beta"});
//   plat::TScopedEngineServices installed(
//       plat::EngineServices().With(plat::TFontListPart{&fonts}));
//
// Names are engine text (1251), sorted without regard to case, each once; a family whose name
// has characters that 1251 lacks is left out, since no engine text could name it.
#pragma once

#include <string>
#include <vector>

namespace kr::plat {

class TFontList {
 public:
  virtual ~TFontList() = default;
  // The family names, sorted ignoring case.
  virtual const std::vector<std::string>& Names() const = 0;
  // Whether the name is one of Names(), ignoring case (1251 letters included).
  bool Contains(const std::string& name) const;
  // The index of the name in Names() ignoring case; -1 when it is not there.
  int IndexOf(const std::string& name) const;
};

// A list given by its maker (tests), sorted and made unique as the screen's list is.
class TFixedFontList final : public TFontList {
 public:
  explicit TFixedFontList(std::vector<std::string> names);
  const std::vector<std::string>& Names() const override { return FNames; }

 private:
  std::vector<std::string> FNames;
};

// The families fontconfig knows, read on first use and kept for the process.
class TSystemFontList final : public TFontList {
 public:
  const std::vector<std::string>& Names() const override;
};

// The GUI layer's part of the engine services: the installed list; the system's when empty.
struct TFontListPart {
  const TFontList* Fonts = nullptr;
};

// The screen's font list: the installed part's, else the process's system list.
const TFontList& ScreenFonts();
// Whether a font of the name is installed (on the screen's font list).
bool FontInstalled(const std::string& name);

// Whether the face fontconfig draws a family with has fixed-width glyphs.
bool FontFamilyIsMonospaced(const std::string& family);
// The family a text editor draws a font name with: the family that draws the name (see
// SystemFontFamily in font.h) when fontconfig finds it monospaced, else fontconfig's monospaced
// family. Answers are kept for the process. Names in 1251.
std::string MonospacedFontFamily(const std::string& name);

// Sorts names ignoring case (1251) and drops the later of equal ones; the order of the lists.
std::vector<std::string> SortedFontNames(std::vector<std::string> names);

}  // namespace kr::plat
