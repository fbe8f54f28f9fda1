// The colour and font dialogs on a headless desktop that is the main form, run modally by their
// callers' objects and driven by synthetic input: custom colours in and out as "ColorA=..."
// lines, picking, defining and keeping colours, cancelling, and the font's parts with a fixed
// screen font list.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/font_list.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "platform/gui/test_font.h"
#include "support/text_print.h"
#include "ui/controls/desktop.h"
#include "ui/controls/edit.h"
#include "ui/controls/form_fixture.h"
#include "ui/dialogs/color_dialog.h"
#include "ui/dialogs/font_dialog.h"
#include "ui/dialogs/main_desktop.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

using Lines = std::vector<std::string>;

// Builds a full set of lines with the same value. The letter is 'A' plus the slot index, so slot 0
// gives "ColorA=" and slot 15 gives "ColorP=".
Lines SixteenLines(const char* value) {
  Lines lines;
  for (int i = 0; i < kCustomColorCount; ++i) {
    lines.push_back(std::string("Color") + static_cast<char>('A' + i) + "=" + value);
  }
  return lines;
}

// Input is queued in Script.Steps before the dialog runs, because Execute returns only once the
// dialog has closed. A test therefore lists its clicks, keys and checks first and calls Run last;
// what it expects of the open form has to sit in a step between the inputs.
class ColorFontDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseTestFont(true);
    auto backend = std::make_unique<plat::THeadlessBackend>(plat::TSize{800, 600});
    auto clock = std::make_unique<plat::TManualClock>(1000);
    // The raw pointers are taken before the move: Initialize takes ownership of both objects, and
    // the tests go on driving them through these pointers.
    Backend = backend.get();
    Clock = clock.get();
    plat::Application().Initialize(std::move(backend), std::move(clock));
    // An exception the application catches ends up in Errors as text, so a test can count and
    // compare messages. The engine's own exceptions carry their text in Message; others give
    // what().
    plat::Application().OnException = [this](const std::exception& error) {
      const auto* engine = dynamic_cast<const plat::Exception*>(&error);
      Errors.push_back(engine ? engine->Message : error.what());
    };
    Desktop = ShowMainDesktop(800, 600, nullptr, false);
    Script.Install();
    plat::Application().ProcessMessages();
  }
  void TearDown() override {
    // The desktop goes first, while the application is still running, and MainForm is then cleared
    // so that it does not point at the destroyed form. Finalize comes after both.
    Desktop.reset();
    plat::Application().MainForm = nullptr;
    FormManager().SetAppActive(true);
    plat::Application().Finalize();
    plat::UseTestFont(false);
  }

  // A step on the running dialog of the class; a failure when none runs.
  template <class TForm, class F>
  void Step(F action) {
    // The action is copied into the step because the step outlives this call. The form is looked
    // up when the step runs, since no dialog exists yet while the steps are being queued.
    Script.Steps.push_back([action] {
      if (TForm* form = ModalFormOf<TForm>()) {
        action(*form);
      } else {
        ADD_FAILURE() << "no dialog runs";
      }
    });
  }
  void ClickAt(std::function<plat::TPoint()> where) {
    Script.Steps.push_back([this, where] {
      Backend->Click(where());
      Clock->Advance(1000);
    });
  }
  template <class TForm>
  void ClickControl(std::function<plat::TControl*(TForm&)> control) {
    // The control is asked for inside the step, from the form then running, and clicked in its
    // middle. Its position is taken at that moment, so a control that an earlier step made visible
    // is found where it now stands.
    Step<TForm>([this, control](TForm& form) {
      plat::TControl* c = control(form);
      Backend->Click(c->ClientToScreen({c->Width() / 2, c->Height() / 2}));
      // The manual clock stands still unless moved, so without this second two clicks in a row
      // would carry the same time and could pass for a double click.
      Clock->Advance(1000);
    });
  }
  void Key(std::uint16_t key, plat::TShiftState shift = 0) {
    Script.Steps.push_back([this, key, shift] {
      // Ctrl is pressed before the key and released after it, so it does not stay held for later
      // steps. Other bits in shift have no effect here.
      if (shift & plat::ssCtrl) Backend->KeyDown(plat::VK_CONTROL);
      Backend->Key(key);
      if (shift & plat::ssCtrl) Backend->KeyUp(plat::VK_CONTROL);
    });
  }
  void Type(const std::string& text) {
    // Test texts are in the engine's code page, while the back end is given its typed text in
    // UTF-8.
    Script.Steps.push_back([this, text] { Backend->TypeText(plat::AnsiToUtf8(text)); });
  }
  void Ok() { Key(plat::VK_RETURN, plat::ssCtrl); }
  void Cancel() { Key(plat::VK_ESCAPE); }

  // Clicks a swatch of the colour dialog's basic (or custom) table.
  void ClickSwatch(bool custom, int index) {
    Step<TKRColorDialogForm>([this, custom, index](TKRColorDialogForm& form) {
      TKRColorSwatches* swatches = custom ? form.CustomSwatches() : form.BasicSwatches();
      // SwatchRect is relative to the swatch table, so the middle of the square is converted to
      // screen coordinates before the click.
      const plat::TRect r = swatches->SwatchRect(index);
      Backend->Click(swatches->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2}));
      Clock->Advance(1000);
    });
  }
  // Replaces the text of an edit by typing: a click gives it the focus with its text selected.
  template <class TForm>
  void TypeInto(std::function<TKRCustomPanel*(TForm&)> control, const std::string& text) {
    ClickControl<TForm>([control](TForm& form) { return control(form); });
    // Ctrl+A selects whatever the click left unselected, so the typed text replaces the old value
    // instead of being added to it. The Tab at the end moves the focus on, so later steps see the
    // dialog after the entry was left.
    Key('A', plat::ssCtrl);
    Type(text);
    Key(plat::VK_TAB);
  }

  bool Run(TKRColorDialog& dialog) {
    // True means the dialog was accepted, false that it was cancelled or never ran. A script that
    // forgets its closing Ok or Cancel shows up as Stalled.
    const bool ok = dialog.Execute();
    EXPECT_FALSE(Script.Stalled) << "the dialog waited for more than the script gave";
    return ok;
  }
  bool Run(TKRFontDialog& dialog) {
    const bool ok = dialog.Execute();
    EXPECT_FALSE(Script.Stalled) << "the dialog waited for more than the script gave";
    return ok;
  }

  // Borrowed from the application, which owns both; they are valid from SetUp until Finalize in
  // TearDown.
  plat::THeadlessBackend* Backend = nullptr;
  plat::TManualClock* Clock = nullptr;
  std::unique_ptr<TKRDesktopPanel> Desktop;
  forms::TModalScript Script;
  Lines Errors;
};

// --- Colour dialog ---

TEST_F(ColorFontDialogTest, CustomColourLinesComeBackForAllSixteenSlots) {
  struct TCase {
    const char* Name;
    Lines In;
    Lines Out;
  };
  Lines five = {"ColorA=0000FF", "ColorB=00FF00", "ColorC=FF0000", "ColorD=123456",
                "ColorE=ABCDEF"};
  // Slots the input does not name come back white, so the expected list starts all white and the
  // given lines are laid over the first five.
  Lines fiveOut = SixteenLines("FFFFFF");
  for (std::size_t i = 0; i < five.size(); ++i) fiveOut[i] = five[i];
  // Slot by slot for the loose lines: "ff00" becomes 00FF00, "FFFFFFFF" loses its high byte and
  // becomes FFFFFF, "1" is padded to 000001, and the empty "ColorC=" leaves its slot white.
  Lines mixed = SixteenLines("FFFFFF");
  mixed[1] = "ColorB=00FF00";
  mixed[3] = "ColorD=FFFFFF";
  mixed[15] = "ColorP=000001";
  const TCase cases[] = {
      {"sixteen untouched", SixteenLines("C0C0C0"), SixteenLines("C0C0C0")},
      {"five, the rest white", five, fiveOut},
      // Names ignore case, short and long values are read as numbers, the colour's high byte
      // goes; other lines and letters past P are not custom colours.
      {"loose lines",
       {"colorb=ff00", "ColorD=FFFFFFFF", "Other=1", "ColorQ=123456", "ColorP=1", "ColorC="},
       mixed},
      {"none", {}, SixteenLines("FFFFFF")},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRColorDialog dialog;
    dialog.Color = 0x00FF00;
    dialog.CustomColors = c.In;
    Ok();
    ASSERT_TRUE(Run(dialog));
    // Nothing was picked, so accepting must hand back the colour the dialog was opened with.
    EXPECT_EQ(dialog.Color, 0x00FF00);
    EXPECT_EQ(dialog.CustomColors, c.Out);
  }
}

TEST_F(ColorFontDialogTest, ANonHexCustomColourIsRefusedBeforeAnythingShows) {
  // One kind of bad value each: a letter past F, a "$" prefix, a sign, nine digits where eight
  // still pass, and a leading space.
  for (const char* value : {"12G456", "$FF", "-1", "123456789", " 12"}) {
    SCOPED_TRACE(value);
    TKRColorDialog dialog;
    dialog.CustomColors = {"ColorA=000000", std::string("ColorB=") + value};
    EXPECT_THROW(dialog.Execute(), plat::Exception);
    EXPECT_EQ(ModalFormOf<TKRColorDialogForm>(), nullptr);
    // The caller's list still has its two lines; it was not filled up to sixteen as an accepted
    // dialog would do.
    EXPECT_EQ(dialog.CustomColors.size(), 2u);
  }
  EXPECT_TRUE(Script.Steps.empty());
}

TEST_F(ColorFontDialogTest, CancelChangesNothing) {
  TKRColorDialog dialog;
  dialog.Color = 0x123456;
  dialog.CustomColors = {"ColorA=00FF00"};
  ClickSwatch(false, 0);
  // Checks that the click really changed the choice in the form; otherwise the cancel would have
  // nothing to discard and the test would prove nothing.
  Step<TKRColorDialogForm>([](TKRColorDialogForm& form) {
    EXPECT_EQ(form.ChosenColor(), TKRColorDialogForm::BasicColors()[0]);
  });
  Cancel();
  EXPECT_FALSE(Run(dialog));
  EXPECT_EQ(dialog.Color, 0x123456);
  EXPECT_EQ(dialog.CustomColors, (Lines{"ColorA=00FF00"}));
}

// A control's background is often a system colour: the dialog opens on the colour it stands for,
// not on the bits of its index.
TEST_F(ColorFontDialogTest, ASystemColourOpensAsTheColourItStandsFor) {
  TKRColorDialog dialog;
  dialog.Color = plat::clBtnFace;
  const plat::TColor shown = plat::ColorToRGB(plat::clBtnFace) & 0xFFFFFF;
  // Guards the test itself: if the real colour equalled the low 24 bits of the constant, the check
  // below could not tell the two readings apart.
  ASSERT_NE(shown, plat::clBtnFace & 0xFFFFFF);
  Step<TKRColorDialogForm>([shown](TKRColorDialogForm& form) {
    EXPECT_EQ(form.ChosenColor(), shown);
  });
  Cancel();
  EXPECT_FALSE(Run(dialog));
}

TEST_F(ColorFontDialogTest, PickingABasicOrCustomSwatchChoosesItsColour) {
  struct TCase {
    bool Custom;
    int Index;
    plat::TColor Expected;
  };
  // Index 2 in the custom table is the slot of ColorC, which the loop fills with 0080FF. The basic
  // cases take the first square of the second row and the last square of the table.
  const TCase cases[] = {
      {false, 8, TKRColorDialogForm::BasicColors()[8]},
      {false, 47, TKRColorDialogForm::BasicColors()[47]},
      {true, 2, 0x0080FF},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Index);
    TKRColorDialog dialog;
    dialog.CustomColors = {"ColorC=0080FF"};
    ClickSwatch(c.Custom, c.Index);
    Ok();
    ASSERT_TRUE(Run(dialog));
    EXPECT_EQ(dialog.Color, c.Expected);
  }
  // Arrow keys move the pick from the clicked swatch, by a square or a row, not past the table:
  // 0 -> 1 -> 9 -> 8 -> 7, and up from the first row stays.
  TKRColorDialog dialog;
  ClickSwatch(false, 0);
  Key(plat::VK_RIGHT);
  Key(plat::VK_DOWN);
  Key(plat::VK_LEFT);
  Key(plat::VK_LEFT);
  Key(plat::VK_UP);
  Key(plat::VK_UP);
  Ok();
  ASSERT_TRUE(Run(dialog));
  EXPECT_EQ(dialog.Color, TKRColorDialogForm::BasicColors()[7]);
  // 46 -> 47, not past the end, then a row up.
  ClickSwatch(false, 46);
  Key(plat::VK_RIGHT);
  Key(plat::VK_RIGHT);
  Key(plat::VK_UP);
  Ok();
  ASSERT_TRUE(Run(dialog));
  // A row holds eight squares, so going up from 47 lands on 39. The same dialog object is run a
  // second time here with a fresh set of steps.
  EXPECT_EQ(dialog.Color, TKRColorDialogForm::BasicColors()[39]);
}

TEST_F(ColorFontDialogTest, FullOpenShowsTheDefinitionPartUnlessPrevented) {
  struct TCase {
    TColorDialogOptions Options;
    bool Shown;
    bool DefineEnabled;
  };
  const TCase cases[] = {
      {0, false, true},
      {cdFullOpen | cdAnyColor, true, false},
      {cdPreventFullOpen, false, false},
      {cdFullOpen | cdPreventFullOpen, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Options);
    // The form is built directly and not run, as its state after construction is enough.
    // Preventing wins over opening when both options are set, and the button is enabled only while
    // the part is hidden and may still be opened.
    TKRColorDialogForm form(0, c.Options, {});
    EXPECT_EQ(form.FullOpen(), c.Shown);
    EXPECT_EQ(form.RedEdit()->Visible(), c.Shown);
    EXPECT_EQ(form.AddButton()->Visible(), c.Shown);
    EXPECT_EQ(form.DefineButton()->Enabled(), c.DefineEnabled);
  }
}

TEST_F(ColorFontDialogTest, ADefinedColourIsChosenAndKeptInTheSlotPicked) {
  TKRColorDialog dialog;
  dialog.Color = 0x000000;
  dialog.CustomColors = SixteenLines("FFFFFF");
  // The definition part opens on its button; the colour is typed red first.
  ClickControl<TKRColorDialogForm>([](TKRColorDialogForm& f) { return f.DefineButton(); });
  Step<TKRColorDialogForm>([](TKRColorDialogForm& form) { EXPECT_TRUE(form.FullOpen()); });
  TypeInto<TKRColorDialogForm>([](TKRColorDialogForm& f) { return f.HexEdit(); }, "FF8000");
  Step<TKRColorDialogForm>([](TKRColorDialogForm& form) {
    // The edit takes red first, but a colour value keeps red in its low byte: typed FF8000 is red
    // FF, green 80, blue 00, which makes 0x0080FF.
    EXPECT_EQ(form.ChosenColor(), 0x0080FF);
    EXPECT_EQ(form.RedEdit()->Value(), 255);
    EXPECT_EQ(form.GreenEdit()->Value(), 128);
    EXPECT_EQ(form.BlueEdit()->Value(), 0);
  });
  // Kept in the third slot, picked first; the next slot is picked after.
  ClickSwatch(true, 2);
  // Clicking the white third slot also chose white, so the defined colour is set again before the
  // button stores it.
  Step<TKRColorDialogForm>([](TKRColorDialogForm& form) { form.SetChosenColor(0x0080FF); });
  ClickControl<TKRColorDialogForm>([](TKRColorDialogForm& f) { return f.AddButton(); });
  Step<TKRColorDialogForm>([](TKRColorDialogForm& form) {
    EXPECT_EQ(form.CustomSwatches()->ItemIndex(), 3);
  });
  Ok();
  ASSERT_TRUE(Run(dialog));
  EXPECT_EQ(dialog.Color, 0x0080FF);
  // Index 2 is the third slot. Custom lines write the colour value as it is, blue first, so the
  // orange typed as FF8000 comes out as 0080FF.
  Lines expected = SixteenLines("FFFFFF");
  expected[2] = "ColorC=0080FF";
  EXPECT_EQ(dialog.CustomColors, expected);
}

TEST_F(ColorFontDialogTest, WithoutAWindowToRunOverNothingShows) {
  // With no main form there is nothing to run over, so Execute returns false at once. No steps are
  // queued, and the caller's colour stays as it was.
  plat::Application().MainForm = nullptr;
  TKRColorDialog colors;
  colors.Color = 0x0000FF;
  EXPECT_FALSE(colors.Execute());
  EXPECT_EQ(colors.Color, 0x0000FF);
  TKRFontDialog fonts;
  EXPECT_FALSE(fonts.Execute());
}

// --- Font dialog ---

class FontDialogTest : public ColorFontDialogTest {
 protected:
  void SetUp() override {
    ColorFontDialogTest::SetUp();
    // The current services are extended with the fixed font list, so the names offered do not
    // depend on the machine. This follows the base SetUp and is undone before the base TearDown.
    Installed = std::make_unique<plat::TScopedEngineServices>(
        plat::EngineServices().With(plat::TFontListPart{&Fonts}));
  }
  void TearDown() override {
    Installed.reset();
    ColorFontDialogTest::TearDown();
  }

  // The installed record points at this list, so it is declared before Installed and outlives it.
  // The names are deliberately out of order, which lets a test see that the dialog sorts them.
  plat::TFixedFontList Fonts{{"Liberation Serif", "DejaVu Sans", "Liberation Mono"}};
  std::unique_ptr<plat::TScopedEngineServices> Installed;
};

TEST_F(FontDialogTest, ShowsTheFontAndHandsItBackUnchanged) {
  TKRFontDialog dialog;
  dialog.Font.SetName("Liberation Mono");
  dialog.Font.SetSize(12);
  dialog.Font.SetStyle({plat::fsBold, plat::fsItalic, plat::fsStrikeOut});
  dialog.Font.SetColor(0x0000FF);
  // The orientation is not among the parts checked in the form below, yet it must survive the
  // round trip.
  dialog.Font.SetOrientation(900);
  const plat::TFont before = dialog.Font;
  Step<TKRFontDialogForm>([](TKRFontDialogForm& form) {
    std::vector<std::string> names;
    form.NameCombo()->GetStrings(names);
    EXPECT_EQ(names, (std::vector<std::string>{"DejaVu Sans", "Liberation Mono",
                                               "Liberation Serif"}));
    EXPECT_EQ(form.NameCombo()->GetText(), "Liberation Mono");
    // Bold and italic are shown together as one style name, while underline and strike-out have
    // check boxes of their own.
    EXPECT_TEXT_EQ("Жирный курсив", form.StyleCombo()->GetText());
    EXPECT_EQ(form.SizeCombo()->GetText(), "12");
    EXPECT_FALSE(form.UnderlineBox()->Checked());
    EXPECT_TRUE(form.StrikeOutBox()->Checked());
    EXPECT_TEXT_EQ("Красный", form.ColorCombo()->GetText());
  });
  Ok();
  ASSERT_TRUE(Run(dialog));
  EXPECT_EQ(dialog.Font.Name(), before.Name());
  EXPECT_EQ(dialog.Font.Size(), 12);
  EXPECT_EQ(dialog.Font.Style(), before.Style());
  EXPECT_EQ(dialog.Font.Color(), before.Color());
  EXPECT_EQ(dialog.Font.Orientation(), 900);
}

TEST_F(FontDialogTest, TypedAndClickedPartsMakeTheFont) {
  TKRFontDialog dialog;
  dialog.Font.SetName("DejaVu Sans");
  dialog.Font.SetSize(8);
  // A colour the list lacks is offered as itself and kept.
  dialog.Font.SetColor(0x102030);
  TypeInto<TKRFontDialogForm>([](TKRFontDialogForm& f) { return f.NameCombo(); },
                              "Liberation Serif");
  TypeInto<TKRFontDialogForm>([](TKRFontDialogForm& f) { return f.SizeCombo(); }, "14");
  ClickControl<TKRFontDialogForm>([](TKRFontDialogForm& f) { return f.UnderlineBox(); });
  Step<TKRFontDialogForm>([](TKRFontDialogForm& form) {
    // The sample follows at once.
    EXPECT_EQ(form.Font().Name(), "Liberation Serif");
    EXPECT_EQ(form.Font().Size(), 14);
    EXPECT_TRUE(form.Font().Style().Contains(plat::fsUnderline));
    // Compares addresses: the sample draws with the form's own font object, so a change to that
    // font needs no copying.
    EXPECT_EQ(form.Sample()->Text().Font(), &form.Font());
    // The text is red first: 0x102030 has red 30 in its low byte, then green 20 and blue 10, hence
    // "#302010".
    EXPECT_EQ(form.ColorCombo()->GetText(), "#302010");
  });
  Ok();
  ASSERT_TRUE(Run(dialog));
  EXPECT_EQ(dialog.Font.Name(), "Liberation Serif");
  EXPECT_EQ(dialog.Font.Size(), 14);
  EXPECT_EQ(dialog.Font.Style(), plat::TFontStyles({plat::fsUnderline}));
  EXPECT_EQ(dialog.Font.Color(), 0x102030);
}

TEST_F(FontDialogTest, ASizeThatIsNoWholeNumberInRangeKeepsTheDialogOpen) {
  // Not a number, just below and just above the range, a fraction with a comma, and a negative
  // number.
  for (const char* size : {"abc", "0", "1639", "12,5", "-3"}) {
    SCOPED_TRACE(size);
    Errors.clear();
    TKRFontDialog dialog;
    dialog.Font.SetSize(10);
    TypeInto<TKRFontDialogForm>([](TKRFontDialogForm& f) { return f.SizeCombo(); }, size);
    Ok();
    // The refused Ok must leave the form running; the Cancel after it is what ends Execute.
    Step<TKRFontDialogForm>([](TKRFontDialogForm& form) { EXPECT_TRUE(form.IsModal()); });
    Cancel();
    EXPECT_FALSE(Run(dialog));
    EXPECT_EQ(dialog.Font.Size(), 10);
    // Exactly one message: the refused Ok reports the size, and cancelling with the bad text still
    // in the box adds no second one.
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_TEXT_EQ(plat::Format(TKRFontDialogForm::kBadSize, {TKRFontDialogForm::kMaxFontSize}),
                   Errors[0]);
  }
}

}  // namespace
}  // namespace kr::test
