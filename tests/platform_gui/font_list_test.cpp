// The screen's font list: a fixed list installed by a test stands in for fontconfig's, lookups
// ignore case (Cyrillic letters too), and a family the machine has draws as itself.
#include "platform/gui/font_list.h"

#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <string>
#include <vector>

#include "platform/engine_services.h"
#include "platform/gui/canvas_internal.h"
#include "platform/gui/font.h"
#include "platform/gui/test_font.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

using Names = std::vector<std::string>;
using kr::test::Utf8;

std::string Joined(const Names& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "|") + name;
  return text;
}

TEST(FontList, FixedListIsSortedIgnoringCaseWithEachNameOnce) {
  TFixedFontList fonts({"beta", "Шрифт", "Alpha", "BETA", "alpha2", "шрифт", "Арфа"});
  // Latin before Cyrillic (1251 order), each name once: the first spelling given is kept.
  EXPECT_TEXT_EQ("Alpha|alpha2|beta|Арфа|Шрифт", Joined(fonts.Names()));
}

TEST(FontList, LookupsIgnoreCase) {
  TFixedFontList fonts({"Alpha", "Beta", "Шрифт"});
  struct TCase {
    const char* Name;
    int Index;
  };
  const TCase cases[] = {
      {"Alpha", 0}, {"ALPHA", 0}, {"beta", 1}, {"ШРИФТ", 2}, {"шрифт", 2},
      {"Alph", -1}, {"", -1},     {"Gamma", -1}, {"Alpha ", -1},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(fonts.IndexOf(c.Name), c.Index) << Utf8(c.Name);
    EXPECT_EQ(fonts.Contains(c.Name), c.Index >= 0) << Utf8(c.Name);
  }
  TFixedFontList empty({});
  EXPECT_FALSE(empty.Contains("Alpha"));
}

TEST(FontList, InstalledListReplacesTheSystemOne) {
  // The machine's fonts: the packages the build installs give these.
  EXPECT_TRUE(FontInstalled("DejaVu Sans"));
  EXPECT_TRUE(FontInstalled("liberation sans"));
  EXPECT_FALSE(FontInstalled("No Such Font Family"));
  const Names& system = ScreenFonts().Names();
  EXPECT_EQ(SortedFontNames(system), system);

  TFixedFontList fonts({"Zeta", "Alpha"});
  {
    TScopedEngineServices installed(EngineServices().With(TFontListPart{&fonts}));
    EXPECT_EQ(&ScreenFonts(), &fonts);
    EXPECT_TRUE(FontInstalled("zeta"));
    EXPECT_FALSE(FontInstalled("DejaVu Sans"));
  }
  EXPECT_TRUE(FontInstalled("DejaVu Sans"));
}

TEST(FontList, FamiliesTheMachineHasDrawAsThemselves) {
  struct TCase {
    const char* Name;
    const char* Family;
  };
  const TCase cases[] = {
      {"Tahoma", "Liberation Sans"},         // a Windows name keeps its stand-in
      {"Courier New", "Liberation Mono"},
      {"DejaVu Serif", "DejaVu Serif"},      // installed: itself, in its listed spelling
      {"dejavu sans mono", "DejaVu Sans Mono"},
      {"Liberation Serif", "Liberation Serif"},
      {"No Such Font Family", "DejaVu Sans"},
      {"", "DejaVu Sans"},
  };
  for (const TCase& c : cases) EXPECT_EQ(SystemFontFamily(c.Name), c.Family) << c.Name;
}

TEST(FontList, EditorFontsResolveToAMonospacedFamily) {
  ASSERT_TRUE(FontFamilyIsMonospaced("DejaVu Sans Mono"));
  ASSERT_FALSE(FontFamilyIsMonospaced("DejaVu Sans"));
  // A monospaced stand-in is kept; a proportional or unknown family gives way to a monospaced.
  EXPECT_EQ(MonospacedFontFamily("Courier New"), "Liberation Mono");
  EXPECT_EQ(MonospacedFontFamily("dejavu sans mono"), "DejaVu Sans Mono");
  for (const char* name : {"Tahoma", "DejaVu Sans", "No Such Font Family", ""}) {
    const std::string family = MonospacedFontFamily(name);
    EXPECT_TRUE(FontFamilyIsMonospaced(family)) << name << " -> " << family;
    EXPECT_EQ(MonospacedFontFamily(name), family) << name;  // the kept answer
  }
}

// The family pango really loads for a font's face (not the one asked for).
std::string LoadedFamily(const TFont& font) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoContext* context = pango_font_map_create_context(map);
  PangoFont* loaded = pango_context_load_font(context, font.Face().Desc);
  std::string family;
  if (loaded) {
    PangoFontDescription* described = pango_font_describe(loaded);
    family = pango_font_description_get_family(described);
    pango_font_description_free(described);
    g_object_unref(loaded);
  }
  g_object_unref(context);
  return family;
}

TEST(FontList, AnInstalledFamilyIsDrawnInItsOwnFace) {
  ASSERT_FALSE(TestFontInUse());
  for (const char* name : {"DejaVu Serif", "Liberation Mono", "DejaVu Sans"}) {
    TFont font;
    font.SetName(name);
    font.SetSize(10);
    EXPECT_EQ(LoadedFamily(font), name);
  }
}

}  // namespace
}  // namespace kr::plat
