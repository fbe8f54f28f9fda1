// The highlighter base: its attributes in the order they were added, the word characters, the
// default filter and the list of highlighters that may be placed.
#include "ui/editor/syn_highlighter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/text_print.h"

namespace kr {
namespace {

class TPlainHighlighter : public TSynCustomHighlighter {
 public:
  KR_CLASS(TPlainHighlighter, TSynCustomHighlighter)

  TPlainHighlighter() {
    Key = AddAttribute(std::make_unique<TSynHighlighterAttributes>("Reserved word"));
    Key->SetStyle({plat::fsBold});
    Text = AddAttribute(std::make_unique<TSynHighlighterAttributes>("Text"));
  }
  void SetLine(const std::string& line, int) override { FLine = line; }
  void Next() override { FLine.clear(); }
  bool GetEol() const override { return FLine.empty(); }
  std::string GetToken() const override { return FLine; }
  int GetTokenKind() const override { return 0; }
  int GetTokenPos() const override { return 0; }
  TSynHighlighterAttributes* GetTokenAttribute() const override { return Text; }
  TSynHighlighterAttributes* GetDefaultAttribute(int index) const override {
    return index == SYN_ATTR_KEYWORD ? Key : nullptr;
  }
  std::string GetLanguageName() const override { return "Plain"; }

  TSynHighlighterAttributes* Key = nullptr;
  TSynHighlighterAttributes* Text = nullptr;

 private:
  std::string FLine;
};

class TNotAHighlighter : public TObject {
 public:
  KR_ROOT_CLASS(TNotAHighlighter)
};

TEST(SynHighlighter, AttributesKeepTheirOrderNamesAndUnsetColours) {
  TPlainHighlighter highlighter;
  ASSERT_EQ(2, highlighter.AttrCount());
  EXPECT_EQ(highlighter.Key, highlighter.Attribute(0));
  EXPECT_EQ(highlighter.Text, highlighter.Attribute(1));
  EXPECT_EQ(nullptr, highlighter.Attribute(2));
  EXPECT_EQ(nullptr, highlighter.Attribute(-1));
  EXPECT_EQ(highlighter.Key, highlighter.FindAttribute("Reserved word"));
  EXPECT_EQ(nullptr, highlighter.FindAttribute("reserved word"));
  // Colours not set leave the editor's own.
  EXPECT_EQ(plat::clNone, highlighter.Text->Foreground());
  EXPECT_EQ(plat::clNone, highlighter.Text->Background());
  EXPECT_TRUE(highlighter.Key->Style().Contains(plat::fsBold));
  // The token length defaults to the token text's.
  highlighter.SetLine("abc", 0);
  EXPECT_EQ(3, highlighter.GetTokenLen());
  // Word characters by default: Latin letters, digits and the underscore; no Cyrillic.
  for (char c : std::string("azAZ09_")) EXPECT_TRUE(highlighter.IsIdentChar(c)) << c;
  for (char c : std::string(" .-(Жж")) EXPECT_FALSE(highlighter.IsIdentChar(c)) << c;
}

TEST(SynHighlighter, PlaceableHighlightersAreRegisteredOnce) {
  RegisterPlaceableHighlighter(&TPlainHighlighter::ClassInfo());
  RegisterPlaceableHighlighter(&TPlainHighlighter::ClassInfo());  // a module step run again
  TClassList& list = GetPlaceableHighlighters();
  EXPECT_TRUE(list.Contains(&TPlainHighlighter::ClassInfo()));
  EXPECT_EQ(&TPlainHighlighter::ClassInfo(), list.FindClass("TPlainHighlighter"));
  // Only highlighters belong there.
  EXPECT_ANY_THROW(list.RegisterClass(&TNotAHighlighter::ClassInfo()));
  auto made = list.FindClass("TPlainHighlighter")->CreateAs<TSynCustomHighlighter>();
  EXPECT_EQ("Plain", made->GetLanguageName());
  list.UnregisterClass(&TPlainHighlighter::ClassInfo());
}

}  // namespace
}  // namespace kr
