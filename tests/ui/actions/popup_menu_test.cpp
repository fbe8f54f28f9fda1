// Context menus of the program: items made under menus and menu items, the caption handler that
// makes separators, headers, measuring and painting through the skin's item tool, items that
// follow their actions, the single command of a menu, and the open menu on the screen in both
// skins.
#include "ui/actions/popup_menu.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/keys.h"
#include "support/menu_script.h"
#include "support/text_print.h"
#include "ui/images/image_fixture.h"
#include "ui/skins/skin_tools.h"
#include "ui/ui_fixture.h"

namespace kr {
namespace {

using plat::TColor;
using plat::TRect;

constexpr plat::TShortCut kPopupCtrlC = plat::scCtrl | 'C';

// A picture of the header's kind: a vertical blue gradient, 96 × 40.
std::unique_ptr<TKRImage> HeaderPicture() {
  TCellHolder cell = test::MakeBitmapCell({.Width = 96, .Height = 40}, [](int, int, int y) {
    const auto v = static_cast<std::uint8_t>(120 + y * 3);
    return test::Bgra(v, static_cast<std::uint8_t>(v / 2), 40, 255);
  });
  auto image = std::make_unique<TKRImage>();
  image->AddFrame()->LoadFromCell(cell.get());
  return image;
}

// A 16 × 16 icon of one colour.
std::unique_ptr<TKRImage> Icon(std::uint32_t bgra) {
  TCellHolder cell = test::MakeSolidCell({.Width = 16, .Height = 16}, bgra);
  auto image = std::make_unique<TKRImage>();
  image->AddFrame()->LoadFromCell(cell.get());
  return image;
}

class PopupMenuTest : public test::UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    Script.Install();
  }
  void TearDown() override {
    SkinManager().SelectSkin("Стандартный");
    UiTest::TearDown();
  }

  plat::TNotifyEvent Note(const std::string& what) {
    return [this, what](TObject*) { Clicked.push_back(what); };
  }

  // Paints an item alone into a bitmap of the size and reads a pixel.
  static std::unique_ptr<plat::TBitmap> PaintAlone(TKRMenuItem& item, plat::TSize size,
                                                   plat::TOwnerDrawState state) {
    auto bitmap = std::make_unique<plat::TBitmap>(size.cx, size.cy);
    bitmap->Canvas().Brush.Color = plat::clLime;  // shows what the item leaves unpainted
    bitmap->Canvas().FillRect({0, 0, size.cx, size.cy});
    item.AdvancedDrawItem(bitmap->Canvas(), {0, 0, size.cx, size.cy}, state, false);
    return bitmap;
  }

  TKRPopupMenu Menu;
  std::vector<std::string> Clicked;
  test::TMenuScript Script;
  std::deque<std::function<void()>>& Steps = Script.Steps;
  bool& Stalled = Script.Stalled;
};

// --- Making items ---

TEST_F(PopupMenuTest, ItemsAreOwnedByTheMenuAndAppendedToTheirParent) {
  EXPECT_TRUE(Menu.OwnerDraw());
  TKRMenuItem* a = TKRMenuItem::CreateUnder(&Menu, Note("a"), "Открыть", Icon(0xFF0000FF));
  TKRMenuItem* sub = TKRMenuItem::CreateUnder(&Menu, nullptr, "Ещё");
  TKRMenuItem* b = TKRMenuItem::CreateWithImage(sub, Note("b"), "Вставить", "res>ok");
  EXPECT_EQ(a->Owner(), &Menu);
  EXPECT_EQ(b->Owner(), &Menu);
  EXPECT_EQ(Menu.Items()->IndexOf(a), 0);
  EXPECT_EQ(Menu.Items()->IndexOf(sub), 1);
  EXPECT_EQ(b->Parent(), sub);
  EXPECT_TEXT_EQ("Открыть", a->CaptionContainer().Text());
  EXPECT_EQ(a->Caption(), "");  // the caption lives in the container
  ASSERT_NE(a->ImageContainer().Image(), nullptr);
  EXPECT_EQ(b->ImageContainer().ImageAddr(), "res>ok");
  a->Click();
  EXPECT_EQ(Clicked, std::vector<std::string>{"a"});
  // Defaults of a new item.
  EXPECT_EQ(a->IconWidth(), 30);
  EXPECT_EQ(a->BackColor(), 0xFFFFFF);
  EXPECT_EQ(a->Kind(), 0);
  EXPECT_EQ(a->ImageContainer().Style(), isStretch | isProportional);
  EXPECT_EQ(a->ImageContainer().Border(), 3);
  EXPECT_EQ(a->CaptionContainer().Margins(), (TRect{8, 0, 8, 0}));
  EXPECT_EQ(a->ShortCutContainer().TextStyle(), tsVertAlignCenter | tsHorizAlignRight);
  EXPECT_EQ(a->ShortCutContainer().Font(), a->CaptionContainer().Font());
  EXPECT_EQ(a->CaptionContainer().Font()->Name(), "Tahoma");
}

TEST_F(PopupMenuTest, CreateUnderAWrongParentRaisesAbortAndAddsNothing) {
  plat::TComponent stranger;
  TKRMenuItem item;
  for (TObject* parent : std::vector<TObject*>{&stranger, nullptr}) {
    const int components = Menu.ComponentCount();
    EXPECT_THROW_MSG(TKRMenuItem::CreateUnder(parent, nullptr, "x"), plat::EAbort,
                     "Передан неверный родитель");
    EXPECT_THROW_MSG(TKRMenuItem::CreateSeparator(parent), plat::EAbort,
                     "Передан неверный родитель");
    EXPECT_EQ(Menu.ComponentCount(), components);
    EXPECT_EQ(stranger.ComponentCount(), 0);
  }
  // A menu item outside any menu is a parent; its items have no owner then.
  TKRMenuItem* child = TKRMenuItem::CreateUnder(&item, nullptr, "x");
  EXPECT_EQ(child->Parent(), &item);
  EXPECT_EQ(child->Owner(), nullptr);
}

TEST_F(PopupMenuTest, CaptionMakesSeparatorsAndHeadersStayDisabled) {
  TKRMenuItem* item = TKRMenuItem::CreateUnder(&Menu, Note("x"), "Копировать");
  item->CaptionContainer().SetText("-");
  EXPECT_TRUE(item->IsSeparator());
  EXPECT_TRUE(item->IsLine());
  EXPECT_FALSE(item->Enabled());
  item->CaptionContainer().SetText("Снова");
  EXPECT_FALSE(item->IsSeparator());
  EXPECT_EQ(item->Caption(), "");
  EXPECT_TRUE(item->Enabled());

  TKRMenuItem* header = TKRMenuItem::CreateHeader(&Menu, "Документ");
  EXPECT_TRUE(header->IsHeader());
  EXPECT_EQ(header->Kind(), mkHeader);
  EXPECT_FALSE(header->Enabled());
  EXPECT_TRUE(header->Greyed());
  EXPECT_TRUE(header->CaptionContainer().Font()->Style().Contains(plat::fsBold));
  EXPECT_EQ(header->BackColor(), 0xE0E0E0);
  EXPECT_EQ(header->IconWidth(), 0);
  EXPECT_EQ(header->CaptionContainer().Margins(), (TRect{8, 4, 8, 8}));
  EXPECT_EQ(header->ImageContainer().ImageAddr(), "menuheader");
  EXPECT_EQ(header->ImageContainer().Style(), isStretch);
  EXPECT_EQ(header->ImageContainer().Border(), 0);
  header->CaptionContainer().SetText("Другой");  // a header never becomes a command
  EXPECT_FALSE(header->Enabled());
  header->SetHeader(true);  // the same flag: nothing
  EXPECT_EQ(header->Kind(), mkHeader);
}

// --- Actions ---

TEST_F(PopupMenuTest, ItemFollowsItsActionButNotItsCheckMark) {
  TKRAction action;
  action.SetCaption("Копировать");
  action.SetHint("В буфер");
  action.SetShortCut(kPopupCtrlC);
  action.SetImageAddr("res>ok");
  action.SetChecked(true);
  action.SetEnabled(false);
  TKRMenuItem* item = TKRMenuItem::CreateForAction(&Menu, &action);
  EXPECT_NE(dynamic_cast<TKRMenuActionLink*>(item->ActionLink()), nullptr);
  EXPECT_TEXT_EQ("Копировать", item->CaptionContainer().Text());
  EXPECT_EQ(item->ShortCutContainer().Text(), "Ctrl+C");
  EXPECT_TEXT_EQ("В буфер", item->Hint());
  EXPECT_EQ(item->ImageContainer().ImageAddr(), "res>ok");
  EXPECT_FALSE(item->Enabled());
  EXPECT_FALSE(item->Checked());

  action.SetCaption("Копировать всё");
  action.SetImageAddr("res>help");
  action.SetShortCut(0);
  action.SetVisible(false);
  EXPECT_TEXT_EQ("Копировать всё", item->CaptionContainer().Text());
  EXPECT_EQ(item->ImageContainer().ImageAddr(), "res>help");
  EXPECT_TRUE(item->ShortCutContainer().IsEmpty());
  EXPECT_FALSE(item->Enabled());  // the caption handler does not undo the action's state
  EXPECT_FALSE(item->Visible());
  action.SetEnabled(true);
  action.SetVisible(true);
  int runs = 0;
  action.OnExecute = [&](TObject*) { ++runs; };
  item->Click();
  EXPECT_EQ(runs, 1);
}

// --- The single command ---

TEST_F(PopupMenuTest, SingleItemFindsTheOnlyCommandOfTheWholeTree) {
  struct TCase {
    std::string Name;
    std::function<TKRMenuItem*(TKRPopupMenu&)> Build;  // answers the expected item
  };
  auto noop = [](TObject*) {};
  const std::vector<TCase> cases = {
      {"one enabled and one disabled command",
       [&](TKRPopupMenu& m) {
         TKRMenuItem* on = TKRMenuItem::CreateUnder(&m, noop, "a");
         TKRMenuItem::CreateUnder(&m, noop, "b")->SetEnabled(false);
         return on;
       }},
      {"two enabled commands",
       [&](TKRPopupMenu& m) {
         TKRMenuItem::CreateUnder(&m, noop, "a");
         TKRMenuItem::CreateUnder(&m, noop, "b");
         return nullptr;
       }},
      {"nothing but a header and a separator",
       [&](TKRPopupMenu& m) {
         TKRMenuItem::CreateHeader(&m, "h");
         TKRMenuItem::CreateSeparator(&m);
         return nullptr;
       }},
      {"a command under a disabled parent, an invisible one beside",
       [&](TKRPopupMenu& m) {
         TKRMenuItem* parent = TKRMenuItem::CreateUnder(&m, nullptr, "p");
         parent->SetEnabled(false);
         TKRMenuItem* inner = TKRMenuItem::CreateUnder(parent, noop, "i");
         TKRMenuItem::CreateUnder(&m, noop, "x")->SetVisible(false);
         return inner;
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRPopupMenu menu;
    TKRMenuItem* expected = c.Build(menu);
    EXPECT_EQ(menu.SingleItem(), expected);
  }
  // An item bound to an action counts as a command.
  TKRAction action;
  TKRPopupMenu menu;
  TKRMenuItem* bound = TKRMenuItem::CreateForAction(&menu, &action);
  EXPECT_EQ(menu.SingleItem(), bound);
}

// --- Measuring and painting ---

TEST_F(PopupMenuTest, MeasuresCaptionShortCutIconColumnAndHeaderPicture) {
  // The test face of the default font: 5 × 11 cells; margins 8 on each side.
  plat::TCanvas canvas;
  TKRMenuItem* plain = TKRMenuItem::CreateUnder(&Menu, nullptr, "Copy");
  TKRAction action;
  action.SetCaption("Copy");
  action.SetShortCut(kPopupCtrlC);
  TKRMenuItem* bound = TKRMenuItem::CreateForAction(&Menu, &action);
  TKRMenuItem* line = TKRMenuItem::CreateSeparator(&Menu);
  TKRMenuItem* header = TKRMenuItem::CreateHeader(&Menu, "Head");
  header->ImageContainer().SetImage(HeaderPicture());
  struct TCase {
    TKRMenuItem* Item;
    std::int32_t Width, Height;
  } cases[] = {
      {plain, 4 * 5 + 16 + 30, 30},
      {bound, (4 * 5 + 16) + (6 * 5 + 16) + 30, 30},
      {line, 0, 3},
      {header, 4 * 5 + 16, 40},  // the picture is higher than the caption (11 + 12)
  };
  for (const auto& c : cases) {
    std::int32_t w = -1, h = -1;
    c.Item->MeasureItem(canvas, w, h);
    EXPECT_EQ(w, c.Width) << c.Item->CaptionContainer().Text();
    EXPECT_EQ(h, c.Height) << c.Item->CaptionContainer().Text();
  }
}

TEST_F(PopupMenuTest, PaintsSeparatorLineAndNeverHighlightsDisabledItemsOrHeaders) {
  const plat::TSize size{120, 30};
  TKRMenuItem* command = TKRMenuItem::CreateUnder(&Menu, nullptr, "Copy");
  TKRAction action;
  action.SetCaption("Copy");
  action.SetShortCut(kPopupCtrlC);
  action.SetEnabled(false);
  TKRMenuItem* disabled = TKRMenuItem::CreateForAction(&Menu, &action);
  TKRMenuItem* header = TKRMenuItem::CreateHeader(&Menu, "Head");
  header->ImageContainer().SetImage(HeaderPicture());
  TKRMenuItem* line = TKRMenuItem::CreateSeparator(&Menu);

  // The separator: a $C0C0C0 line one pixel below the top from 2 pixels into the text area.
  auto sep = PaintAlone(*line, {120, 3}, plat::odSelected);
  EXPECT_EQ(sep->Canvas().Pixel(32, 1), 0xC0C0C0);
  EXPECT_EQ(sep->Canvas().Pixel(119, 1), 0xC0C0C0);
  EXPECT_EQ(sep->Canvas().Pixel(31, 1), 0xFFFFFF);
  EXPECT_EQ(sep->Canvas().Pixel(40, 0), 0xFFFFFF);
  EXPECT_EQ(sep->Canvas().Pixel(40, 2), 0xFFFFFF);
  EXPECT_EQ(sep->Canvas().Pixel(5, 1), 0xE0E0E0);

  for (const char* skin : {"Стандартный", "Легкий"}) {
    SCOPED_TRACE(skin);
    SkinManager().SelectSkin(skin);
    // Not selected, disabled or a header: the icon column grey, the text area white.
    for (auto [item, state] : {std::pair{command, plat::TOwnerDrawState{0}},
                              std::pair{disabled, plat::TOwnerDrawState{plat::odSelected}}}) {
      auto b = PaintAlone(*item, size, state);
      EXPECT_EQ(b->Canvas().Pixel(1, 1), 0xE0E0E0);
      EXPECT_EQ(b->Canvas().Pixel(size.cx - 2, 1), 0xFFFFFF);
    }
    // The disabled item still shows its shortcut at the right, in black.
    auto d = PaintAlone(*disabled, size, plat::odSelected);
    bool blackInShortCut = false;
    for (int x = size.cx - 46; x < size.cx - 8; ++x) {
      for (int y = 0; y < size.cy; ++y) blackInShortCut |= d->Canvas().Pixel(x, y) == 0;
    }
    EXPECT_TRUE(blackInShortCut);
    // The header shows its picture, selected or not.
    auto h = PaintAlone(*header, {96, 40}, plat::odSelected);
    EXPECT_EQ(h->Canvas().Pixel(0, 0), plat::RGB(40, 60, 120));
    // An enabled selected command: the item tool's bar in $E06828, white letters.
    auto s = PaintAlone(*command, size, plat::odSelected);
    EXPECT_NE(s->Canvas().Pixel(1, 1), 0xE0E0E0);
    EXPECT_NE(s->Canvas().Pixel(size.cx - 2, 1), 0xFFFFFF);
    bool white = false;
    for (int x = 30; x < 70; ++x) {
      for (int y = 0; y < size.cy; ++y) white |= s->Canvas().Pixel(x, y) == 0xFFFFFF;
    }
    EXPECT_TRUE(white);
  }
  SkinManager().SelectSkin("Легкий");
  auto flat = PaintAlone(*command, size, plat::odSelected);
  EXPECT_EQ(flat->Canvas().Pixel(size.cx / 2, 2), 0xE06828);
}

// --- The open menu ---

TEST_F(PopupMenuTest, OpenMenuInBothSkins) {
  TKRMenuItem* header = TKRMenuItem::CreateHeader(&Menu, "Документ");
  header->ImageContainer().SetImage(HeaderPicture());
  TKRMenuItem::CreateUnder(&Menu, Note("open"), "Открыть", Icon(test::Bgra(40, 160, 40, 255)));
  TKRMenuItem::CreateSeparator(&Menu);
  TKRAction copy;
  copy.SetCaption("Копировать");
  copy.SetShortCut(kPopupCtrlC);
  TKRMenuItem* copyItem = TKRMenuItem::CreateForAction(&Menu, &copy);
  copyItem->ImageContainer().SetImage(Icon(test::Bgra(200, 80, 20, 255)));
  copy.SetEnabled(false);
  TKRMenuItem::CreateUnder(&Menu, Note("close"), "Закрыть");
  for (const char* skin : {"Стандартный", "Легкий"}) {
    SCOPED_TRACE(skin);
    SkinManager().SelectSkin(skin);
    Clicked.clear();
    const std::string golden =
        std::string("menu_") + (std::string(skin) == "Легкий" ? "light" : "standard") + ".png";
    // The first command is selected by the keyboard (the header and the disabled item are no
    // stops), the picture is taken, the next stop is chosen.
    Backend->Key(plat::VK_DOWN);
    Steps.push_back([&] {
      test::ExpectUiScreenEquals(App().Screen(), golden);
      Backend->Key(plat::VK_DOWN);
      Backend->Key(plat::VK_RETURN);
    });
    Menu.Popup(10, 10);
    App().ProcessMessages();
    EXPECT_EQ(Clicked, std::vector<std::string>{"close"});
    EXPECT_FALSE(Stalled);
  }
}

}  // namespace
}  // namespace kr
