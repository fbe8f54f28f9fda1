// The visual-properties editor driven by synthetic input on the headless back end: which tabs and
// selectors a selection calls for, loading from the first control and applying to every control
// that has the property, the alignment rows and the style bits they keep, text margins, the skin
// kind list, the text page retitling a form, the image mode, the empty list's error, and the
// text-look selectors embedded in a form component's property dialog.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "components/trees/tree_fields.h"
#include "designer/designer_module.h"
#include "designer/formdesign/shape.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "ui/controls/button.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/color_dialog.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/font_dialog.h"
#include "ui/dialogs/image_selector.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/grids/cell_grid.h"
#include "ui/reports/report_items.h"
#include "support/engine_fixture.h"
#include "visual_editor_fixture.h"

namespace kr {
namespace {

using test::VisualEditorTest;

// The tab captions in order, each with its selectors' class names in order.
using TPagesSeen = std::vector<std::pair<std::string, std::vector<std::string>>>;

TPagesSeen PagesOf(const TKRVisualEditor& editor) {
  TPagesSeen pages;
  for (TKRTab* tab : editor.Tabs()->Tabs()) {
    std::vector<std::string> names;
    for (TCustomSelector* selector : editor.TabSelectors(tab)) {
      names.push_back(selector->ClassRef()->Name);
      EXPECT_EQ(tab->Tag, selector->PageKind()) << selector->ClassRef()->Name;
      EXPECT_EQ(&editor.EditedControls(), selector->Controls());
    }
    pages.emplace_back(tab->Text().Text(), std::move(names));
  }
  return pages;
}

std::string Print(const TPagesSeen& pages) {
  std::string text;
  for (const auto& [caption, names] : pages) {
    text += test::Utf8(caption) + ":";
    for (const std::string& name : names) text += " " + name;
    text += "\n";
  }
  return text;
}

TEST_F(VisualEditorTest, TabsAndSelectorsFollowTheSelectedControls) {
  struct TCase {
    const char* Name;
    std::function<std::vector<std::unique_ptr<plat::TObject>>()> Make;
    TPagesSeen Expected;
  };
  using TMade = std::vector<std::unique_ptr<plat::TObject>>;
  const auto make = [](auto... makers) {
    return [=] {
      TMade made;
      (made.push_back(makers()), ...);
      return made;
    };
  };
  const auto label = [] { return std::make_unique<TKRLabel>(); };
  const auto form = [] { return std::make_unique<TKRForm>(); };
  const auto reportLabel = [] { return std::make_unique<TKRReportLabel>(); };
  const auto imagePanel = [] { return std::make_unique<TKRImagePanel>(); };
  const auto shape = [] { return std::make_unique<TKRShape>(); };
  const std::vector<TCase> cases = {
      {"a label: four tabs, no margins",
       make(label),
       {{"Фон", {"TColorSelector", "TTransparentSelector", "TStyleSelector"}},
        {"Рамка", {"TColorSelector", "TFrameSidesSelector", "TLineStyleSelector"}},
        {"Подпись", {"TFontSelector", "TTextAlignSelector", "TTextSelector"}},
        {"Изображение", {"TImageModeSelector", "TImageSelector"}}}},
      {"a form: no transparency, text or image mode",
       make(form),
       {{"Фон", {"TColorSelector", "TStyleSelector"}},
        {"Рамка", {"TColorSelector", "TFrameSidesSelector", "TLineStyleSelector"}},
        {"Подпись", {"TFontSelector", "TTextAlignSelector"}},
        {"Изображение", {"TImageSelector"}}}},
      {"a report label brings the margins, an image panel the style",
       make(reportLabel, imagePanel),
       {{"Фон", {"TColorSelector", "TTransparentSelector", "TStyleSelector"}},
        {"Рамка", {"TColorSelector", "TFrameSidesSelector", "TLineStyleSelector"}},
        {"Подпись",
         {"TFontSelector", "TTextAlignSelector", "TTextSelector", "TTextBorderSelector"}},
        {"Изображение", {"TImageModeSelector", "TImageSelector"}}}},
      {"a grid column: its header text and first icon, no transparency",
       make([] { return std::make_unique<TGridColumn>(); }),
       {{"Фон", {"TColorSelector", "TStyleSelector"}},
        {"Рамка", {"TColorSelector", "TFrameSidesSelector", "TLineStyleSelector"}},
        {"Подпись", {"TFontSelector", "TTextAlignSelector", "TTextSelector"}},
        {"Изображение", {"TImageSelector"}}}},
      {"a shape, then a label: the label's selectors join the shape's tabs",
       make(shape, label),
       {{"Фон", {"TColorSelector", "TStyleSelector", "TTransparentSelector"}},
        {"Рамка", {"TColorSelector", "TFrameSidesSelector", "TLineStyleSelector"}},
        {"Подпись", {"TFontSelector", "TTextAlignSelector", "TTextSelector"}},
        {"Изображение", {"TImageModeSelector", "TImageSelector"}}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TMade controls = c.Make();
    TControlList list;
    for (const auto& control : controls) list.AddControl(control.get());
    TPagesSeen seen;
    Step([&] { seen = PagesOf(*Editor); });
    EXPECT_EQ(2, Edit(list)) << "closed by Esc";
    EXPECT_EQ(Print(c.Expected), Print(seen));
  }
}

// The designer's module registers the eleven selectors once, in the editor's order, however
// often its classes are registered.
TEST(SelectorRegistryTest, TheDesignersModuleRegistersTheElevenSelectorsInOrder) {
  test::ComposeEngineUpTo(DesignerModule());
  RegisterStandardSelectors();
  std::vector<std::string> names;
  for (TSelectorClass selectorClass : SelectorClasses()) names.push_back(selectorClass->Name);
  EXPECT_EQ((std::vector<std::string>{"TColorSelector", "TFrameSidesSelector",
                                      "TLineStyleSelector", "TTransparentSelector",
                                      "TFontSelector", "TTextAlignSelector", "TTextSelector",
                                      "TTextBorderSelector", "TImageModeSelector",
                                      "TImageSelector", "TStyleSelector"}),
            names);
}

// The image page of a grid column shows its first icon; looking at it makes none, a picture
// chosen lands there.
TEST_F(VisualEditorTest, AGridColumnsIconIsMadeOnlyWhenAPictureIsChosen) {
  TGridColumn column;
  TControlList list{&column};
  ShowTabStep(vpkImage);
  Edit(list);
  EXPECT_EQ(nullptr, column.LeftIcons().IconOrNil(0)) << "shown, not made";
  TKRImagePanel source;
  source.Image().SetImageAddr("sides#1");
  ASSERT_FALSE(source.Image().IsEmpty());
  ShowTabStep(vpkImage);
  Step([&] {
    TKRImageSelector* picker = SelectorOn<TImageSelector>(vpkImage)->Picker();
    picker->SetImage(source.Image().Image());
    // What a pick in the image browser ends with.
    picker->OnChange(picker);
  });
  Edit(list);
  ASSERT_NE(nullptr, column.LeftIcons().IconOrNil(0));
  EXPECT_FALSE(column.LeftIcons().IconOrNil(0)->IsEmpty());
  EXPECT_TRUE(column.LeftIcons().IconOrNil(0)->ModifyFlags & imfImage);
}

TEST_F(VisualEditorTest, TheEmptyListIsRefusedBeforeAnythingShows) {
  TKRVisualEditor editor;
  editor.SetParent(App->MainForm());
  EXPECT_THROW_MSG(editor.EditControls(TControlList()), EKRException,
                   "Не указаны визуальные компоненты");
  EXPECT_FALSE(editor.Visible());
  EXPECT_FALSE(editor.IsModal());
  EXPECT_EQ(0, editor.Tabs()->TabCount());
  EXPECT_TRUE(Script.Steps.empty());
}

// A red and a blue panel show red; a colour chosen in the colour dialog then reaches both, and
// the shape beside them (a panel too); the report label's frame colour follows on the frame page.
TEST_F(VisualEditorTest, ValuesComeFromTheFirstControlAndGoToEveryControlWithTheProperty) {
  TKRPanel red, blue;
  TKRShape shape;
  TKRReportLabel item;
  red.SetColor(0x0000FF);
  blue.SetColor(0xFF0000);
  red.SetFrameColor1(0x123456);
  item.SetFrameColor(0x654321);
  TControlList list{&red, &blue, &shape, &item};
  plat::TColor shown = 0, shownFrame = 0, offered = 0;
  // Picks the colour in the dialog that the selector's button opens: its hex field (red first)
  // typed, then OK.
  const auto chooseSteps = [&, this](std::uint8_t kind, const std::string& hex) {
    ClickStep([this, kind] { return SelectorOn<TColorSelector>(kind)->ColorButton(); });
    Step([&] {
      auto* dialog = test::ModalFormOf<TKRColorDialogForm>();
      ASSERT_NE(nullptr, dialog);
      offered = dialog->ChosenColor();
    });
    TypeSteps([]() -> TKREdit* {
      auto* dialog = test::ModalFormOf<TKRColorDialogForm>();
      return dialog ? dialog->HexEdit() : nullptr;
    }, hex);
    ClickStep([]() -> plat::TControl* {
      auto* dialog = test::ModalFormOf<TKRColorDialogForm>();
      return dialog ? dialog->ButtonOk : nullptr;
    });
  };
  Step([&] {
    shown = SelectorOn<TColorSelector>(vpkBackground)->SelectedColor();
    shownFrame = SelectorOn<TColorSelector>(vpkFrame)->SelectedColor();
  });
  chooseSteps(vpkBackground, "33CC00");
  Step([&] { EXPECT_EQ(0x0000FFu, static_cast<std::uint32_t>(offered)) << "the shown colour"; });
  ShowTabStep(vpkFrame);
  chooseSteps(vpkFrame, "00AA11");
  EXPECT_EQ(2, Edit(list));
  EXPECT_EQ(0x0000FFu, static_cast<std::uint32_t>(shown));
  EXPECT_EQ(0x123456u, static_cast<std::uint32_t>(shownFrame)) << "the first control's";
  for (plat::TColor color : {red.Color(), blue.Color(), shape.Color(), item.Color()}) {
    EXPECT_EQ(0x00CC33u, static_cast<std::uint32_t>(color));
  }
  for (plat::TColor color : {red.FrameColor1(), blue.FrameColor1(), shape.FrameColor1(),
                             item.FrameColor()}) {
    EXPECT_EQ(0x11AA00u, static_cast<std::uint32_t>(color));
  }
}

// The font chosen in the font dialog goes into every text, flagged to be stored, and the
// button shows its caption in it; a control without a text (the shape) is left alone.
TEST_F(VisualEditorTest, TheFontDialogsChoiceReachesEveryText) {
  TKRLabel label;
  TKRReportLabel item;
  TKRShape shape;
  label.Font().SetSize(9);
  const plat::TFont shapeFont = shape.Font();
  TControlList list{&label, &item, &shape};
  const plat::TColor navy = 0x800000;
  std::int32_t offeredSize = 0;
  ShowTabStep(vpkCaption);
  ClickStep([this] { return SelectorOn<TFontSelector>(vpkCaption)->FontButton(); });
  Step([&] {
    auto* dialog = test::ModalFormOf<TKRFontDialogForm>();
    ASSERT_NE(nullptr, dialog);
    offeredSize = dialog->Font().Size();
  });
  const auto dialog = [] { return test::ModalFormOf<TKRFontDialogForm>(); };
  TypeSteps([dialog]() -> TKREdit* { return dialog() ? dialog()->SizeCombo() : nullptr; }, "14");
  ChooseSteps([dialog] { return dialog() ? dialog()->ColorCombo() : nullptr; }, navy);
  ClickStep([dialog]() -> plat::TControl* { return dialog() ? dialog()->ButtonOk : nullptr; });
  Step([&] {
    EXPECT_EQ(14, SelectorOn<TFontSelector>(vpkCaption)->FontButton()->Font().Size());
  });
  EXPECT_EQ(2, Edit(list));
  EXPECT_EQ(9, offeredSize) << "the first control's font";
  for (TKRTextContainer* text : {&label.Text(), item.TextContainer()}) {
    ASSERT_NE(nullptr, text->Font());
    EXPECT_EQ(14, text->Font()->Size());
    EXPECT_EQ(navy, text->Font()->Color());
    EXPECT_TRUE(text->ModifyFlags & tmfFont);
  }
  EXPECT_EQ(shapeFont.Size(), shape.Font().Size());
}

// The transparency page comes with the label and reaches the shape too; the frame sides and the
// line style go to panels and report items alike.
TEST_F(VisualEditorTest, MixedSelectionsChangeEveryControlThatHasTheProperty) {
  TKRShape shape;
  TKRLabel label;
  TKRReportLabel item;
  label.SetSides(fsLeft | fsTop);
  label.SetFrame(fsDot);
  label.SetFrameWidth(1);
  TControlList list{&shape, &label, &item};
  // Opaque pressed (the shape is first), then a click on the transparent button.
  ClickStep([this] {
    auto* selector = SelectorOn<TTransparentSelector>(vpkBackground);
    EXPECT_EQ(0, selector->ButtonRow()->DownButtonIndex());
    return selector->Button(1);
  });
  ShowTabStep(vpkFrame);
  // The shape's sides (all four) are shown; a click takes the left side off everywhere.
  ClickStep([this] {
    auto* sides = SelectorOn<TFrameSidesSelector>(vpkFrame);
    for (int i = 0; i < 4; ++i) {
      EXPECT_TRUE(sides->SideButton(i)->Down()) << i;
      EXPECT_FALSE(sides->SideButton(i)->Image().IsEmpty()) << "a picture of the side " << i;
    }
    return sides->SideButton(0);
  });
  ChooseSteps([this] { return SelectorOn<TLineStyleSelector>(vpkFrame)->StyleList(); }, fsDash);
  EXPECT_EQ(2, Edit(list));
  EXPECT_TRUE(shape.Transparent());
  EXPECT_TRUE(label.Transparent());
  EXPECT_TRUE(item.Transparent());
  const TSkinBoxSides noLeft = fsTop | fsRight | fsBottom;
  EXPECT_EQ(noLeft, shape.Sides());
  EXPECT_EQ(noLeft, label.Sides());
  EXPECT_EQ(noLeft, item.FrameSides());
  // Both lists apply together: the style chosen and the shape's width (0) shown in the other.
  EXPECT_EQ(fsDash, label.Frame());
  EXPECT_EQ(fsDash, item.FrameStyle());
  EXPECT_EQ(shape.FrameWidth(), label.FrameWidth());
  EXPECT_EQ(shape.FrameWidth(), item.FrameWidth());
}

// Row 1 presses the first horizontal flag in the order left, centre, right, row 2 the first
// vertical one (none without any), row 3 ellipsis before word wrap; a change writes the pressed
// flags and keeps the old style's bits 8 to 15 except the shadow.
TEST_F(VisualEditorTest, AlignmentRowsShowTheOldStyleAndKeepItsOtherBits) {
  struct TCase {
    const char* Name;
    TTextStyle Old;
    int Pressed[3];
    bool Shadow;
    int ClickRow;  // 3: the shadow box
    int ClickIndex;
    TTextStyle New;
  };
  const TTextStyle bit14 = 1 << 14;
  const TCase cases[] = {
      {"no vertical flag: row 2 stays clear", tsHorizAlignCenter | tsMultiline | tsIgnoreSize,
       {1, -1, 0}, false, 0, 2, tsHorizAlignRight | tsMultiline | tsIgnoreSize},
      {"the first flag of a row wins; a change drops the others",
       tsHorizAlignLeft | tsHorizAlignRight | tsVertAlignBottom | tsEllipsis | tsShadow |
           tsActive | bit14,
       {0, 2, 1}, true, 2, 2,
       tsHorizAlignLeft | tsVertAlignBottom | tsWordWrap | tsShadow | tsActive | bit14},
      {"the shadow comes from the box", tsVertAlignCenter | tsWordWrap | tsVertical,
       {-1, 1, 2}, false, 3, 0, tsVertAlignCenter | tsWordWrap | tsShadow | tsVertical},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRLabel label, other;
    label.Text().SetTextStyle(c.Old);
    other.Text().SetTextStyle(tsSemiMultiline | tsHorizAlignCenter);
    label.Text().ModifyFlags = 0;
    TControlList list{&label, &other};
    ShowTabStep(vpkCaption);
    ClickStep([&, this]() -> plat::TControl* {
      auto* align = SelectorOn<TTextAlignSelector>(vpkCaption);
      for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(c.Pressed[row], align->Row(row)->DownButtonIndex()) << "row " << row;
      }
      EXPECT_EQ(c.Shadow, align->ShadowBox()->Checked());
      if (c.ClickRow == 3) return align->ShadowBox();
      return align->Button(c.ClickRow, c.ClickIndex);
    });
    Edit(list);
    EXPECT_EQ(c.New, label.Text().TextStyle());
    EXPECT_EQ(tmfTextStyle, label.Text().ModifyFlags);
    // The second control keeps its own bits 8 to 15 and takes the pressed flags.
    EXPECT_EQ(static_cast<TTextStyle>((c.New & ~TTextAlignSelector::kKeptBits) |
                                      (tsSemiMultiline & TTextAlignSelector::kKeptBits)),
              other.Text().TextStyle());
  }
}

// Margins show in centimetres; 0.25 cm typed is stored as 25 in every control with a text,
// the other three taken from the first control.
TEST_F(VisualEditorTest, MarginsAreTypedInCentimetresAndStoredInHundredths) {
  TKRReportLabel item;
  TKRImagePanel panel;
  item.TextContainer()->SetMargins({30, 0, 105, 7});
  TControlList list{&item, &panel};
  double shownRight = 0;
  ShowTabStep(vpkCaption);
  Step([&] {
    auto* margins = SelectorOn<TTextBorderSelector>(vpkCaption);
    shownRight = margins->RightEdit()->Value();
    // The window is as tall as its tallest page: the last edit of the longest page is in view.
    const plat::TRect window = Editor->GetScreenRect();
    const plat::TPoint bottom = Centre(margins->BottomEdit());
    EXPECT_LT(bottom.Y, window.Bottom);
    EXPECT_GT(margins->BottomEdit()->Height(), 10);
  });
  TypeSteps([this]() -> TKREdit* {
    return SelectorOn<TTextBorderSelector>(vpkCaption)->TopEdit()->Edit();
  }, "0,25");
  Edit(list);
  EXPECT_DOUBLE_EQ(1.05, shownRight);
  for (TKRTextContainer* text : {item.TextContainer(), &panel.Text()}) {
    EXPECT_EQ((plat::TRect{30, 25, 105, 7}), text->Margins());
    EXPECT_TRUE(text->ModifyFlags & tmfMargins);
  }
}

// Twelve skin kinds by the skin manager's names; a choice is the panel's own (stored) and the
// fill-the-parent box goes with it.
TEST_F(VisualEditorTest, StyleListOffersTwelveKindsAndStoresTheChoice) {
  TKRPanel first, second;
  first.SetSkinType(3);
  TControlList list{&first, &second};
  int offered = 0;
  std::intptr_t shown = -1;
  Step([&] {
    TKRComboBox* styles = SelectorOn<TStyleSelector>(vpkBackground)->StyleList();
    offered = styles->GetItems()->Count();
    shown = styles->GetSelectedData();
  });
  ChooseSteps([this] { return SelectorOn<TStyleSelector>(vpkBackground)->StyleList(); }, 7);
  ClickStep([this] { return SelectorOn<TStyleSelector>(vpkBackground)->AlignClientBox(); });
  Edit(list);
  EXPECT_EQ(12, offered);
  EXPECT_EQ(3, shown);
  for (TKRPanel* panel : {&first, &second}) {
    EXPECT_EQ(7, panel->SkinType());
    EXPECT_TRUE(panel->SkinTypeAssigned) << "stored with the panel";
    EXPECT_TRUE(panel->AlignClient());
  }
  TObjMaker maker(TObjMaker::CreateNew);
  second.SaveToMaker(maker);
  TKRPanel loaded;
  loaded.LoadFromMaker(maker);
  EXPECT_EQ(7, loaded.SkinType());
}

// A form alone has no text page; a label beside it brings one, and the text typed there
// retitles the form as well.
TEST_F(VisualEditorTest, TheTextPageBroughtByALabelRetitlesTheForm) {
  TKRLabel label;
  TKRForm form;
  label.Text().SetText("Метка");
  TControlList list{&label, &form};
  std::string shown;
  ShowTabStep(vpkCaption);
  Step([&] { shown = SelectorOn<TTextSelector>(vpkCaption)->Memo()->Text().Text(); });
  TypeSteps([this]() -> TKREdit* { return SelectorOn<TTextSelector>(vpkCaption)->Memo(); },
            "Итоги");
  Edit(list);
  EXPECT_TEXT_EQ("Метка", shown);
  EXPECT_TEXT_EQ("Итоги", label.Text().Text());
  EXPECT_TEXT_EQ("Итоги", form.GetCaption()->Text());
  EXPECT_TRUE(label.Text().ModifyFlags & tmfText);
}

// Index 1 scales the image, 2 draws it at the control's size; the other style bits stay.
TEST_F(VisualEditorTest, ImageModeReplacesOnlyTheFittingBits) {
  TKRImagePanel panel;
  TKRReportLabel item;
  panel.Image().SetStyle(isStretch | isProportional | isHighlight);
  item.ImageContainer()->SetStyle(isShrink);
  panel.Image().ModifyFlags = 0;
  TControlList list{&panel, &item};
  int shown = -1;
  ShowTabStep(vpkImage);
  ClickStep([&, this] {
    auto* mode = SelectorOn<TImageModeSelector>(vpkImage);
    shown = mode->ButtonRow()->DownButtonIndex();
    return mode->Button(2);
  });
  Edit(list);
  EXPECT_EQ(1, shown);
  EXPECT_EQ(isFill | isProportional | isHighlight, panel.Image().Style());
  EXPECT_EQ(imfStyle, panel.Image().ModifyFlags);
  EXPECT_EQ(isFill | isShrink, item.ImageContainer()->Style());
}

// The tree column's property dialog embeds the text-look selectors (with the text) on its copy
// of the column's text: they show what the dialog loaded into it, and OK writes the change back.
TEST_F(VisualEditorTest, TheColumnDialogsTextLookSelectorsEditTheLoadedCopy) {
  TDPTreeColumn column;
  column.Text().SetText("Колонка");
  column.Text().SetTextStyle(tsHorizAlignCenter | tsVertAlignCenter);
  TDPColumnPropDialog dialog(nullptr, &column);
  ASSERT_NE(nullptr, dialog.TextGroup()) << "the designer's module fills the hook";
  dialog.SetParent(App->MainForm());
  const auto find = [&dialog](auto* none) {
    using T = std::remove_pointer_t<decltype(none)>;
    std::vector<plat::TWinControl*> open{dialog.TextGroup()};
    while (!open.empty()) {
      plat::TWinControl* parent = open.back();
      open.pop_back();
      for (int i = 0; i < parent->ControlCount(); ++i) {
        if (auto* found = dynamic_cast<T*>(parent->Controls(i))) return found;
        if (auto* inner = dynamic_cast<plat::TWinControl*>(parent->Controls(i))) {
          open.push_back(inner);
        }
      }
    }
    return static_cast<T*>(nullptr);
  };
  auto* align = find(static_cast<TTextAlignSelector*>(nullptr));
  auto* text = find(static_cast<TTextSelector*>(nullptr));
  ASSERT_NE(nullptr, align);
  ASSERT_NE(nullptr, text);
  int shownRow = -1;
  std::string shownText;
  Step([&] {
    shownRow = align->Row(0)->DownButtonIndex();
    shownText = text->Memo()->Text().Text();
  });
  ClickStep([&] { return align->Button(0, 2); });
  Step([&] { EXPECT_EQ(tsHorizAlignCenter | tsVertAlignCenter, column.Text().TextStyle()); });
  ClickStep([&] { return dialog.ButtonOk; });
  EXPECT_EQ(mrOk, dialog.ShowModal());
  Run();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(1, shownRow) << "the column's centred text, loaded after the selectors were made";
  EXPECT_TEXT_EQ("Колонка", shownText);
  EXPECT_EQ(tsHorizAlignRight | tsVertAlignCenter, column.Text().TextStyle());
}

}  // namespace
}  // namespace kr
