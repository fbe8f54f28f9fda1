// The visual class constructor in a designer's session in the real window. A folder made as
// start.sh makes it; the designer's login by its quick button opens the example's desktop, and
// the desktop list (Ctrl+D) switches to the constructor's desktop of the group "Конструкторские",
// where the session stays in design mode. The desktop's menu makes two classes ("Создать
// класс"), each a class button with its name below it where the designer clicked. A click
// chooses a class button; a second click on it opens its design menu, and once the menu is
// closed (Esc), the class's form beside it. The form's menu makes an attribute ("Создать
// атрибут": a name typed, the string type chosen in the list of value types) and a single
// relation to the other class ("Создание унитарного отношения": the class typed into the
// target's list), each a field at the point clicked; the attribute is renamed by a click on its
// field and the new name typed. Ctrl+Q ends the program. A new start opens the constructor's
// desktop again with both class buttons and their names; the class's form shows the attribute
// under its new name and the relation; the folder's model has the classes, the renamed attribute
// and the relation. Everything is read off the screen: the menus' items, the lists' lines and the
// fields by the ink of their captions, the windows by their frames, the rest by colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop_screen.h"
#include "functionals/functionals_module.h"
#include "metadata/keeper/file_keeper.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "screen_dialogs.h"
#include "support/build_paths.h"
#include "support/engine_fixture.h"
#include "test_display.h"

namespace kr {
namespace {

using namespace test;  // the desktop's pixels and the fixture

// The names the designer types.
constexpr const char* kStoreClass = "Sklad";
constexpr const char* kFirmClass = "Firma";
constexpr const char* kFirstAttrName = "Kolvo";
constexpr const char* kAttrName = "Ostatok";

// The colour code's green of a value the user enters, over the field's grey.
bool IsInputGreen(std::uint32_t p) {
  return Green(p) >= 200 && Green(p) - Red(p) >= 30 && Green(p) - Blue(p) >= 30;
}
// The highlight behind chosen text.
bool IsHighlight(std::uint32_t p) { return Blue(p) >= 90 && Red(p) <= 60 && Green(p) <= 70; }
// The sizing frame's handles of the first chosen control.
bool IsHandle(std::uint32_t p) { return p == 0x00FF00; }
// The white text of a class button's caption label.
bool IsLabelWhite(std::uint32_t p) { return Red(p) >= 200 && Green(p) >= 200 && Blue(p) >= 200; }

class ConstructorWindowTest : public DesktopWindowTest {
 protected:
  // The least height of a design menu's white panel (the desktop's menu has a few items).
  static constexpr int kMenuHeight = 50;
  // A window's close button on its caption bar, from the frame's top right corner.
  static constexpr int kCloseFromRight = 14, kCloseFromTop = 13;
  // An attribute's field: its edit and button.
  static constexpr int kFieldWidth = 100, kFieldHeight = 20, kRefHeight = 30;
  // The attribute creation dialog's list of value types, from the frame's top left corner.
  static constexpr int kTypeComboFromLeft = 250, kTypeComboFromTop = 77;

  // Ctrl+D: the desktop list; the constructor's desktop chosen with Enter, the list closed with
  // Esc. The constructor's desktop shows no tree of the example.
  ::testing::AssertionResult OpenConstructorDesktop(TRunning& designer) {
    if (!Display_.FocusLargestWindow()) return ::testing::AssertionFailure() << "no window";
    Display_.PressWith("Control_L", "d");
    TScreenDialog list;
    auto shown = WaitForScreen(
        "the desktop list after Ctrl+D",
        [&](const std::vector<TScreenDialog>& d) {
          if (d.empty()) return false;
          list = d.front();
          return true;
        },
        designer, kStepLimit);
    if (!shown) return shown;
    const TScreenBox inside{list.Left, list.Top, list.Right, list.Bottom};
    TTextLine line;
    auto found = WaitForPicture(
        "the constructor's desktop in the list",
        [&](const TScreenImage& i) {
          return FindLine(i, inside, "Рабочий стол конструктора", line, 60, 30);
        },
        designer, kStepLimit);
    if (!found) return found;
    Display_.Click(line.Left + 30, (line.Top + line.Bottom) / 2);
    Display_.Press("Return");
    // The list stays open behind the new desktop: its close button on its caption bar.
    auto switched = WaitForPicture(
        "the constructor's desktop behind the list",
        [&](const TScreenImage& i) {
          TScreenBox tree;
          return !FindTree(i, tree);
        },
        designer, kStepLimit);
    if (!switched) return switched;
    Display_.Click(list.Right - kCloseFromRight, list.Top + kCloseFromTop);
    return WaitForPicture(
        "the desktop list closed",
        [&](const TScreenImage& i) {
          return Share(i, {list.Left, list.Top, list.Right, list.Bottom}, IsDesktop) > 0.95;
        },
        designer, kStepLimit);
  }

  // The class's form from its button: a click chooses the button, a second click on the chosen
  // button opens the class's form beside it, with no design menu first.
  ::testing::AssertionResult OpenClassForm(TRunning& designer, TScreenPoint button,
                                           TScreenDialog& form) {
    Display_.Click(button.X + 10, button.Y + 10);
    auto chosen = WaitForPicture(
        "the class button chosen",
        [&](const TScreenImage& i) {
          return Count(i, {button.X - 8, button.Y - 8, button.X + 48, button.Y + 48},
                       IsHandle) >= 9;
        },
        designer, kStepLimit);
    if (!chosen) return chosen;
    // Away from the first click, so that it makes no double click.
    Display_.Click(button.X + 25, button.Y + 25);
    return WaitForScreen(
        "the class's form",
        [&](const std::vector<TScreenDialog>& d) {
          if (d.size() != 1) return false;
          form = d.front();
          return true;
        },
        designer, kStepLimit);
  }

  // The model the designer's program keeps in the folder (read with the engine's services up to
  // the functionals, which stay installed while the test lives).
  std::unique_ptr<TDeclaration> StoredModel() {
    ModelServices_.emplace(test::ComposeEngineUpTo(FunctionalsModule()));
    TFileMetaDeclKeeper keeper(Path(std::string("run/meta/") + MetaLocalFileName));
    return keeper.Load();
  }

  std::optional<plat::TScopedEngineServices> ModelServices_;

  // The class made from the desktop's menu at the point: its name typed into the dialog, OK
  // with Ctrl+Enter; its button's picture where the designer clicked.
  ::testing::AssertionResult CreateClassAt(TRunning& designer, TPoint at, const char* name) {
    auto chosen = ChooseFromMenu(designer, at, "Создать класс", 3, kMenuHeight);
    if (!chosen) return chosen;
    auto dialog = WaitForScreen(
        "the class creation dialog",
        [](const std::vector<TScreenDialog>& d) { return d.size() == 1; }, designer,
        kStepLimit);
    if (!dialog) return dialog;
    const TScreenImage before = Display_.Grab();
    Display_.Type(name);
    Display_.PressWith("Control_L", "Return");
    return WaitForPicture(
        std::string("the class button of ") + name,
        [&](const TScreenImage& i) {
          return Seen_.empty() && Changed(before, i, Box(at, 40, 40)) > 400;
        },
        designer, kStepLimit);
  }

  // The middle of the caption label below a class button (inside its design frame), and the
  // least white its name shows there.
  static TScreenBox LabelBox(TScreenPoint button) {
    return {button.X + 4, button.Y + 42, button.X + 34, button.Y + 50};
  }
  static constexpr int kLabelInk = 8;
  // How much wider than its text's ink the highlight of chosen text may be.
  static constexpr int kHighlightSlack = 6;

  static TScreenBox FieldBox(TScreenPoint at, int height = kFieldHeight) {
    return {at.X, at.Y, at.X + kFieldWidth - 1, at.Y + height - 1};
  }
  // The attribute field at the point shows the text: a line of its box reads as the text's ink
  // on the field's colour.
  static bool FieldShows(const TScreenImage& image, TScreenPoint at, const std::string& text,
                         int height = kFieldHeight) {
    const TScreenBox box = FieldBox(at, height);
    const std::vector<int> ink =
        CaptionInk(text, image.At(at.X + kFieldWidth * 3 / 4 - 5, at.Y + height / 2));
    for (const TTextLine& line : ReadTextLines(image, box)) {
      if (InkDistance(image, line, box.Right, ink) < 0.35) return true;
    }
    return false;
  }

  // A field whose text is chosen shows it light on the highlight, which is as wide as the text:
  // nearer the width of the text's ink than of the other's.
  static bool ChosenFieldShows(const TScreenImage& image, TScreenPoint at,
                               const std::string& text, const std::string& other) {
    const TScreenBox box = Clip(image, FieldBox(at));
    int columns = 0;
    for (int x = box.Left; x <= box.Right; ++x) {
      columns += Count(image, {x, box.Top, x, box.Bottom}, IsHighlight) > 4 ? 1 : 0;
    }
    const int width = static_cast<int>(CaptionInk(text).size());
    const int otherWidth = static_cast<int>(CaptionInk(other).size());
    return std::abs(columns - width) <= kHighlightSlack &&
           std::abs(columns - width) < std::abs(columns - otherWidth);
  }

  // How many pixels of the box differ between two pictures.
  static int Changed(const TScreenImage& a, const TScreenImage& b, TScreenBox box) {
    box = Clip(a, box);
    int changed = 0;
    for (int y = box.Top; y <= box.Bottom; ++y) {
      for (int x = box.Left; x <= box.Right; ++x) changed += a.At(x, y) != b.At(x, y) ? 1 : 0;
    }
    return changed;
  }
};

TEST_F(ConstructorWindowTest, ClassAttributeAndRelationDrawnOnTheDesktopAndFormStayAfterRestart) {
  MakeDataFolder("run", test::kDefaultDataFolder);
  ASSERT_NO_FATAL_FAILURE(DataStart("run"));
  TRunning& designer = Start("korvalenta", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(designer));
  ASSERT_TRUE(WaitForMode(designer, false));
  ASSERT_TRUE(OpenConstructorDesktop(designer));

  const TPoint store{300, 300}, firm{500, 300};
  ASSERT_TRUE(CreateClassAt(designer, store, kStoreClass));
  ASSERT_TRUE(CreateClassAt(designer, firm, kFirmClass));

  TScreenDialog form;
  ASSERT_TRUE(OpenClassForm(designer, store, form));
  const TScreenPoint formAt{form.Left, form.Top};

  const TPoint attrAt{form.Left + 30, form.Top + 60}, refAt{form.Left + 30, form.Top + 120};
  ASSERT_TRUE(ChooseFromMenu(designer, attrAt, "Создать атрибут"));
  TScreenDialog attrDialog;
  ASSERT_TRUE(WaitForOtherDialog("the attribute creation dialog", designer, form, attrDialog));
  Display_.Type(kFirstAttrName);
  // "Тип значения": its list opened by a click, the string type chosen in it.
  const TScreenPoint typeCombo{attrDialog.Left + kTypeComboFromLeft,
                               attrDialog.Top + kTypeComboFromTop};
  Display_.Click(typeCombo.X, typeCombo.Y);
  TTextLine stringType;
  ASSERT_TRUE(WaitForPicture(
      "the list of value types with the string type",
      [&](const TScreenImage& i) {
        const TScreenBox below{attrDialog.Left, typeCombo.Y + 8, attrDialog.Right + 40,
                               typeCombo.Y + 260};
        return FindLine(i, below, "строка", stringType, 60, 40) ||
               FindLine(i, below, "Строка", stringType, 60, 40);
      },
      designer, kStepLimit));
  Display_.Click(stringType.Left + 20, (stringType.Top + stringType.Bottom) / 2);
  Display_.PressWith("Control_L", "Return");
  // The new field has the focus, its text chosen for editing; its green tells a value the
  // user enters.
  ASSERT_TRUE(WaitForPicture(
      "the attribute's field where the designer clicked",
      [&](const TScreenImage& i) {
        return Seen_.size() == 1 && Count(i, FieldBox(attrAt), IsInputGreen) > 300;
      },
      designer, kStepLimit));

  ASSERT_TRUE(ChooseFromMenu(designer, refAt, "Создание унитарного отношения"));
  TScreenDialog refDialog;
  ASSERT_TRUE(WaitForOtherDialog("the relation creation dialog", designer, form, refDialog));
  const TScreenImage beforeRef = Display_.Grab();
  Display_.Type(kFirmClass);
  Display_.Press("Return");
  Display_.PressWith("Control_L", "Return");
  ASSERT_TRUE(WaitForPicture(
      "the relation's field where the designer clicked",
      [&](const TScreenImage& i) {
        return Seen_.size() == 1 && Changed(beforeRef, i, Box(refAt, 100, 30)) > 600;
      },
      designer, kStepLimit));
  ASSERT_TRUE(WaitForPicture(
      "the attribute's name on its field",
      [&](const TScreenImage& i) { return FieldShows(i, attrAt, kFirstAttrName); }, designer,
      kStepLimit));

  // Renamed in place: a click on the field gives it the keys with its text chosen; the new name
  // typed replaces it and Enter keeps it.
  Display_.Click(attrAt.X + kFieldWidth / 2 - 5, attrAt.Y + kFieldHeight / 2);
  ASSERT_TRUE(WaitForPicture(
      "the attribute's field chosen",
      [&](const TScreenImage& i) {
        return Count(i, {attrAt.X - 4, attrAt.Y - 4, attrAt.X + 4, attrAt.Y + 4}, IsHandle) >= 9;
      },
      designer, kStepLimit));
  Display_.Type(kAttrName);
  Display_.Press("Return");
  ASSERT_TRUE(WaitForPicture(
      "the attribute's new name on its field",
      [&](const TScreenImage& i) { return FieldShows(i, attrAt, kAttrName); }, designer,
      kStepLimit));
  ASSERT_TRUE(Quit(designer));

  // A new start: the constructor's desktop with both class buttons; the class's form with the
  // attribute's field under its new name and the relation's field.
  TRunning& again = Start("korvalenta-again", test::kKorvalenta, {}, "run", SystemPath("run"));
  ASSERT_TRUE(LogInAsDesigner(again));
  ASSERT_TRUE(WaitForPicture(
      "the constructor's desktop with both class buttons",
      [&](const TScreenImage& i) {
        return Seen_.empty() && Count(i, LabelBox(store), IsLabelWhite) > kLabelInk &&
               Count(i, LabelBox(firm), IsLabelWhite) > kLabelInk;
      },
      again, kStepLimit));
  ASSERT_TRUE(OpenClassForm(again, store, form));
  const TScreenPoint attrNow{form.Left + (attrAt.X - formAt.X), form.Top + (attrAt.Y - formAt.Y)};
  const TScreenPoint refNow{form.Left + (refAt.X - formAt.X), form.Top + (refAt.Y - formAt.Y)};
  bool attrShown = false, refShown = false;
  EXPECT_TRUE(WaitForPicture(
      "the form with the renamed attribute and the relation",
      [&](const TScreenImage& i) {
        // The first field has the keys, its text chosen: light on the highlight.
        attrShown = ChosenFieldShows(i, attrNow, kAttrName, kFirstAttrName) ||
                    FieldShows(i, attrNow, kAttrName);
        refShown = FieldShows(i, refNow, kFirmClass, kRefHeight);
        return attrShown && refShown;
      },
      again, kStepLimit, [&](const TScreenImage&) {
        return std::string("the attribute's name ") + (attrShown ? "read" : "not read") +
               ", the relation's " + (refShown ? "read" : "not read");
      }));
  ASSERT_TRUE(Quit(again));

  // The folder's model: both classes, the attribute under its new name only, the relation.
  const std::unique_ptr<TDeclaration> model = StoredModel();
  ASSERT_NE(nullptr, model);
  TType* storeType = model->Types->TypeByName(kStoreClass);
  TType* firmType = model->Types->TypeByName(kFirmClass);
  ASSERT_NE(nullptr, storeType);
  ASSERT_NE(nullptr, firmType);
  EXPECT_NE(nullptr, storeType->AttrByName(kAttrName));
  EXPECT_EQ(nullptr, storeType->AttrByName(kFirstAttrName));
  bool related = false;
  TAttr* attr = nullptr;
  while (storeType->NextAttr(attr)) related = related || attr->ValueType() == firmType;
  EXPECT_TRUE(related) << "no relation of " << kStoreClass << " to " << kFirmClass;
}

}  // namespace
}  // namespace kr
