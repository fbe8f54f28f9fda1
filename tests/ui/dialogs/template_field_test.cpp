// The template field on a probe form: parsing and composing template texts (texts that do not
// parse count as no template), the check box's inherited and own states with what the user types
// or picks, and the refilling of the built-in masks when the kind changes.
#include "ui/dialogs/template_field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/probe_form_fixture.h"
#include "platform/gui/keys.h"
#include "support/text_print.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr::test::template_field {
namespace {

class TemplateFieldTest : public ProbeFormTest {
 protected:
  void SetUp() override {
    ProbeFormTest::SetUp();
    SetCurrentLayout(nullptr);
    // A layout arranges inside a control that has a parent: the form's client area.
    Client = Add<TKRCustomPanel>({0, 0, 200, 150});
    Root = LayoutBegin(Client, loVertical, -1, -1);
    Field = LayoutAddControl<TTemplateField>();
    Field->OnChange = [this](TObject* sender) {
      EXPECT_EQ(sender, Field);
      ++Changes;
    };
    Root->Realign();
    Pump();
  }
  void TearDown() override {
    SetCurrentLayout(nullptr);
    ProbeFormTest::TearDown();
  }
  TKRCheckBox* Check() { return Field->CheckBox(); }
  TKRComboBox* Combo() { return Field->ComboBox(); }
  std::vector<std::string> ListedMasks() {
    std::vector<std::string> masks;
    Combo()->GetStrings(masks);
    return masks;
  }
  // The field shows the inherited mask, greyed, and has none of its own.
  void ExpectInherited(const std::string& defaultMask) {
    EXPECT_FALSE(Check()->Checked());
    EXPECT_FALSE(Combo()->GetEnabled());
    EXPECT_TEXT_EQ(defaultMask, Combo()->GetText());
    EXPECT_EQ(Field->OwnMask(), "");
    EXPECT_EQ(Field->GetTemplate(), "");
  }
  // The field holds its own mask, shown and editable.
  void ExpectOwn(const std::string& mask) {
    EXPECT_TRUE(Check()->Checked());
    EXPECT_TRUE(Combo()->GetEnabled());
    EXPECT_TEXT_EQ(mask, Combo()->GetText());
    EXPECT_TEXT_EQ(mask, Field->OwnMask());
  }

  TKRCustomPanel* Client = nullptr;
  TKRLayout* Root = nullptr;
  TTemplateField* Field = nullptr;
  int Changes = 0;
};

TEST_F(TemplateFieldTest, BuildsItsControlsWithoutDisturbingTheCallersLayout) {
  EXPECT_EQ(CurrentLayout(), Root);
  EXPECT_EQ(Field->Layout(), Root);
  EXPECT_EQ(Field->FrameWidth(), 0);
  EXPECT_EQ(Field->VertPolicy(), spMinimum);
  ASSERT_NE(Field->OwnLayout(), nullptr);
  EXPECT_EQ(Field->OwnLayout()->Orientation(), loHorizontal);
  EXPECT_EQ(Field->OwnLayout()->Margin(), 0);
  EXPECT_EQ(Field->OwnLayout()->Spacing(), 0);
  EXPECT_EQ(Check()->Parent(), Field);
  EXPECT_EQ(Combo()->Parent(), Field);
  EXPECT_TEXT_EQ("Переопределить", Check()->Hint());
  EXPECT_TRUE(Check()->ShowHint());
  EXPECT_EQ(Check()->Text().Text(), "");
  EXPECT_EQ(Check()->HorzPolicy(), spMinimum);
  EXPECT_TRUE(Combo()->Editable());
  // Kind 0 until set: no masks offered, nothing composed.
  EXPECT_EQ(Field->Kind(), 0);
  EXPECT_TRUE(ListedMasks().empty());
  ExpectInherited("");
  EXPECT_EQ(Changes, 0);

  // Made outside any building, it needs no current layout and leaves none.
  SetCurrentLayout(nullptr);
  const int saved = LayoutStackCount();
  auto* alone = new TTemplateField(Client);
  EXPECT_EQ(CurrentLayout(), nullptr);
  EXPECT_EQ(LayoutStackCount(), saved);
  EXPECT_EQ(alone->CheckBox()->Parent(), alone);
}

TEST_F(TemplateFieldTest, ParsesTemplateTexts) {
  struct Case {
    const char* Text;
    const char* Mask;
    std::int32_t Length;
  };
  const Case cases[] = {
      {"", "", 0},
      {"|s|###|", "###", 0},
      {"|s10|###|", "###", 10},
      {"|d|D.M.CY h:m:s|", "D.M.CY h:m:s", 0},
      // A number without a length gets length 1 and its first point becomes "*".
      {"|n|0.00|", "0*00", 1},
      {"|n|0.0.0|", "0*0.0", 1},
      {"|n|999|", "999", 1},
      {"|n2|0.00|", "0.00", 2},
      {"|n0|0.00|", "0*00", 1},
      {"|n||", "", 1},
      // The mask runs to the last bar and may hold bars itself.
      {"|s|a|b|", "a|b", 0},
      {"|s||", "", 0},
      {"|s|||", "|", 0},
      // Texts that do not parse: no mask, no length.
      {"s|###|", "", 0},
      {"|s|###", "", 0},
      {"|x|###|", "", 0},
      {"|S|###|", "", 0},
      {"|s 10|###|", "", 0},
      {"|s-1|###|", "", 0},
      {"|s|###| ", "", 0},
      {"|s|###|\n", "", 0},
      {"||", "", 0},
      {"|s|", "", 0},
      {"|s99999999999|###|", "", 0},
      {"|n2147483648|0.00|", "", 0},
      {"|n2147483647|0.00|", "0.00", 2147483647},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    Field->Length = 77;  // every parse sets it
    EXPECT_TEXT_EQ(c.Mask, Field->ParseTemplate(c.Text));
    EXPECT_EQ(Field->Length, c.Length);
  }
}

TEST_F(TemplateFieldTest, ComposesFromKindLengthAndOwnMask) {
  struct Case {
    std::uint8_t Kind;
    const char* Template;
    const char* Composed;
    std::int32_t LengthAfter;
  };
  const Case cases[] = {
      {2, "|n|0.00|", "|n1|0*00|", 1},
      {1, "|s10|###|", "|s10|###|", 10},
      {3, "|d|D.M.CY|", "|d|D.M.CY|", 0},
      {2, "|n2|0.00|", "|n2|0.00|", 2},
      {1, "|s|a|b|", "|s|a|b|", 0},
      // The letter follows the kind, not the text parsed.
      {1, "|n|0.00|", "|s1|0*00|", 1},
      {3, "|s12|x|", "|d12|x|", 12},
      // Kinds without a letter compose nothing.
      {0, "|s|x|", "", 0},
      {4, "|s|x|", "", 0},
      {255, "|s|x|", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.Kind} << " " << c.Template);
    Field->SetKind(c.Kind);
    Field->SetTemplate(c.Template);
    EXPECT_TEXT_EQ(c.Composed, Field->GetTemplate());
    EXPECT_EQ(Field->Length, c.LengthAfter);
  }
  // A number kind with length 0 writes length 1 and keeps it.
  Field->SetKind(2);
  Field->SetTemplate("|n5|0.0|");
  Field->Length = 0;
  EXPECT_EQ(Field->GetTemplate(), "|n1|0.0|");
  EXPECT_EQ(Field->Length, 1);
  EXPECT_EQ(Field->GetTemplate(), "|n1|0.0|");
}

TEST_F(TemplateFieldTest, TemplatesSwitchBetweenInheritedAndOwnMask) {
  Field->SetKind(1);
  Field->SetDefaultTemplate("|s|*|");
  ExpectInherited("*");
  EXPECT_EQ(Changes, 0);  // the check box did not change

  Field->SetTemplate("|s10|###|");
  ExpectOwn("###");
  EXPECT_EQ(Field->GetTemplate(), "|s10|###|");
  EXPECT_EQ(Changes, 1);

  // A new default while the own mask stands changes nothing the user sees.
  Field->SetDefaultTemplate("|s|0|");
  ExpectOwn("###");
  EXPECT_EQ(Changes, 1);

  // Texts that are no template leave the field without its own mask, showing the default.
  for (const char* bad : {"###", "|s|###", "|q|###|", ""}) {
    SCOPED_TRACE(bad);
    Field->SetTemplate("|s|###|");
    const int before = Changes;
    Field->SetTemplate(bad);
    ExpectInherited("0");
    EXPECT_EQ(Changes, before + 1);
    EXPECT_EQ(Field->Length, 0);
  }
  // A default that does not parse shows as no mask.
  Field->SetDefaultTemplate("*");
  ExpectInherited("");
}

TEST_F(TemplateFieldTest, CheckingByTheUserTakesTheDefaultThenTheLastEditedText) {
  // Another field of the dialog to move the focus to.
  TKREdit* other = LayoutAddEdit("", ckLeft);
  Root->Realign();
  Pump();
  Field->SetKind(1);
  Field->SetDefaultTemplate("|s|*|");
  ClickOn(Check());
  ExpectOwn("*");
  EXPECT_EQ(Field->GetTemplate(), "|s|*|");
  EXPECT_EQ(Changes, 1);

  // The user types a mask of their own and leaves the combo box: only then is it taken.
  ClickOn(Combo());
  Combo()->Text().SelectAll();
  Type("##-##");
  EXPECT_EQ(Changes, 1);
  ClickOn(other);
  EXPECT_TEXT_EQ("##-##", Field->EditedText());
  ExpectOwn("##-##");
  EXPECT_EQ(Field->GetTemplate(), "|s|##-##|");
  EXPECT_EQ(Changes, 2);

  ClickOn(Check());
  ExpectInherited("*");
  EXPECT_EQ(Changes, 3);
  Clock->Advance(1000);  // not a double click
  ClickOn(Check());
  ExpectOwn("##-##");
  EXPECT_EQ(Field->GetTemplate(), "|s|##-##|");
  EXPECT_EQ(Changes, 4);
}

TEST_F(TemplateFieldTest, PickingAMaskMakesItTheOwnMask) {
  Field->SetKind(3);
  Field->SetDefaultTemplate("|d|D.M.CY|");
  Check()->SetChecked(true);
  const int before = Changes;
  Combo()->SetItemIndex(2);
  ExpectOwn("D.M.CY h:m:s");
  EXPECT_EQ(Field->GetTemplate(), "|d|D.M.CY h:m:s|");
  EXPECT_GT(Changes, before);
}

TEST_F(TemplateFieldTest, KindOffersItsBuiltInMasks) {
  struct Case {
    std::uint8_t Kind;
    std::vector<std::string> Masks;
  };
  const std::vector<Case> cases = {
      {1, {"*", "###-######", "000\\.000\\.000\\.000"}},
      {2,
       {"@999999999990*999999", "@999 999 999 990*00", "@999999999990.00", "@999 999 999 990",
        "999 999 999 990"}},
      {3, {"D.M.CY", "D MM CY", "D.M.CY h:m:s", "h:m:s"}},
      {0, {}},
      {9, {}},
      {2,
       {"@999999999990*999999", "@999 999 999 990*00", "@999999999990.00", "@999 999 999 990",
        "999 999 999 990"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.Kind});
    Field->SetKind(c.Kind);
    EXPECT_EQ(Field->Kind(), c.Kind);
    EXPECT_EQ(ListedMasks(), c.Masks);
  }
}

TEST_F(TemplateFieldTest, ChangingTheKindDropsAPickedMask) {
  Field->SetKind(1);
  Check()->SetChecked(true);
  Combo()->SetItemIndex(1);
  ASSERT_EQ(Field->OwnMask(), "###-######");
  // The same kind keeps the list and the pick.
  Field->SetKind(1);
  EXPECT_EQ(Field->OwnMask(), "###-######");
  EXPECT_NE(Combo()->Selected(), nullptr);

  const int before = Changes;
  Field->SetKind(2);
  EXPECT_EQ(Combo()->Selected(), nullptr);
  EXPECT_EQ(Combo()->GetText(), "");
  EXPECT_EQ(Field->OwnMask(), "");
  EXPECT_EQ(Field->EditedText(), "");
  EXPECT_EQ(Field->GetTemplate(), "");
  EXPECT_EQ(Changes, before + 1);
  EXPECT_EQ(ListedMasks().size(), 5u);

  // Without a pick, a new kind fires nothing and keeps a typed mask.
  Field->SetTemplate("|n|0.00|");
  const int typed = Changes;
  Field->SetKind(3);
  EXPECT_EQ(Changes, typed);
  EXPECT_EQ(Field->OwnMask(), "0*00");
}

}  // namespace
}  // namespace kr::test::template_field
