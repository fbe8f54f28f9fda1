// A font's style set as a published property: the property layer turns it into its member names
// and back, as a saver stores it.
#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"
#include "platform/gui/font.h"
#include "platform/published.h"

namespace kr::plat {
namespace {

// Carries font styles through the published Style property in both directions. The class forwards
// the property to the font it holds, so a test can set or check that font directly. Going out,
// GetOrd yields the set as an integer mask that SetToString spells as names; coming back,
// StringToSet parses names into a mask for SetOrd.
class TStyled : public TPersistent {
 public:
  KR_PUBLISHED(TStyled, TPersistent,
               SetProp<&TStyled::FontStyle, &TStyled::SetFontStyle>("Style", FontStyleType()))
  TFontStyles FontStyle() const { return FFont.Style(); }
  void SetFontStyle(TFontStyles style) { FFont.SetStyle(style); }
  TFont FFont;
};

TEST(FontStylePublished, SavedAsMemberNamesAndLoadedBack) {
  struct TCase {
    TFontStyles Style;
    const char* Text;
  };
  const TCase cases[] = {
      {{}, ""},
      {{fsBold}, "fsBold"},
      {{fsItalic, fsStrikeOut}, "fsItalic,fsStrikeOut"},
      {{fsBold, fsItalic, fsUnderline, fsStrikeOut}, "fsBold,fsItalic,fsUnderline,fsStrikeOut"},
  };
  const TPropInfo& prop = *TStyled::PublishedInfo().Find("Style");
  // Stops the test here for another kind, since the conversions below rely on EnumType describing
  // a set's members.
  ASSERT_EQ(prop.Kind, TPropKind::Set);
  for (const TCase& c : cases) {
    TStyled source;
    source.FFont.SetStyle(c.Style);
    const std::string saved = SetToString(*prop.EnumType, static_cast<std::uint64_t>(prop.GetOrd(source)));
    EXPECT_EQ(saved, c.Text);
    TStyled target;
    // Starts from a different style, so a load that did nothing or merged into the old set would
    // fail; the empty case must clear fsUnderline.
    target.FFont.SetStyle({fsUnderline});
    // The saved text has no brackets, so they are added here: "fsBold" is parsed as "[fsBold]".
    prop.SetOrd(target, static_cast<std::int64_t>(StringToSet(*prop.EnumType, "[" + saved + "]")));
    EXPECT_EQ(target.FFont.Style(), c.Style) << c.Text;
  }
}

TEST(FontStylePublished, LoadingAnUnknownStyleFailsAndKeepsTheFont) {
  const TPropInfo& prop = *TStyled::PublishedInfo().Find("Style");
  TStyled target;
  target.FFont.SetStyle({fsBold});
  // Parsing throws before any mask exists, so only the SetOrd call below reaches the target.
  EXPECT_THROW(StringToSet(*prop.EnumType, "fsBold,fsShadow"), EConvertError);
  EXPECT_THROW(prop.SetOrd(target, 1 << 4), EConvertError);  // a bit beyond the four styles
  EXPECT_EQ(target.FFont.Style(), TFontStyles({fsBold}));
}

}  // namespace
}  // namespace kr::plat
