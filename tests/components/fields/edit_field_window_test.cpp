// Text fields seen and typed into by a user in a real SDL2 window (Xvfb in CI): a user's session
// opens the client card of a VIP client, whose text fields show the stored name and discount;
// the user types a new name with key events pushed into the window and presses Enter. The name
// is stored (a new read of the store finds it), the chain moves on to the discount, and the
// window shows the new name, also when the card is opened again. The texts are read back from
// the window's pixels.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components_fixture.h"
#include "edit_field_card.h"
#include "platform/codepage.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/picture_files.h"
#include "platform/gui/sdl_backend.h"
#include "runtime/client/main_form.h"
#include "support/sdl_leak_scope.h"
#include "support/sdl_window.h"
#include "support/text_print.h"

namespace kr {
namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A window picture as 0x00RRGGBB pixels, rows top to bottom.
struct TShot {
  std::vector<std::uint32_t> Pixels;
  std::uint32_t At(int x, int y) const { return Pixels[static_cast<std::size_t>(y * kWidth + x)]; }
  bool Empty() const { return Pixels.empty(); }
};

// The rectangle of a control in the window (its screen coordinates are the window's).
plat::TRect ScreenRect(plat::TControl* control) {
  const plat::TPoint origin = control->ClientToScreen({0, 0});
  return {origin.X, origin.Y, origin.X + control->Width(), origin.Y + control->Height()};
}

// The fixture's model, objects and forms with the session drawn on a real SDL window instead of
// the headless back end; the main window shown.
class EditFieldWindowTest : public test::ComponentsTest {
 protected:
  EditFieldWindowTest() { SessionKind = lkUser; }

  void SetUp() override {
    std::string why;
    {
      test::TSdlLeakScope scope;
      if (!plat::DisplayAvailable(&why)) GTEST_SKIP() << why;
    }
    Started = true;
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_NE(nullptr, Sdl);
    // The login is this test's own: the application counts as started, so showing the main
    // window runs no login loop.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Settle();
    ASSERT_TRUE(Session()->IsRunMode());
  }
  void TearDown() override {
    if (!Started) return;
    if (Card) FreeEntity(Card);
    Card = nullptr;
    test::ComponentsTest::TearDown();
  }
  void StartWindowLayer() override {
    std::string why;
    Sdl = test::StartSdlWindow("Korvalenta", {kWidth, kHeight}, why);
    ASSERT_NE(nullptr, Sdl) << why;
  }
  void StopWindowLayer() override { test::StopSdlWindow(); }

  // Runs the message loop for a while, as a user waits for the window to settle.
  void Settle() {
    for (int i = 0; i < 20; ++i) {
      plat::Application().ProcessMessages();
      SDL_Delay(10);
    }
  }
  // Opens the card for Sidorov, the VIP client, as the user's session does; its two text fields.
  std::vector<TDEditField*> OpenSidorov() {
    Card = test::OpenCard(*Session(), test::VipCardAddr(Model));
    if (!Card) {
      ADD_FAILURE() << "the card did not open";
      return {};
    }
    auto* source = dynamic_cast<TClDataSource*>(Card->DataSource());
    if (!source) {
      ADD_FAILURE() << "the card has no client data source";
      return {};
    }
    source->GoToObject(TOMDObjAddr::CreateByID(Model.Sidorov).get());
    Settle();
    std::vector<TDEditField*> fields = test::TextFields(*Card);
    EXPECT_EQ(2u, fields.size()) << "the card's text fields did not load";
    for (TDEditField* field : fields) {
      if (!field->Editor()) {
        ADD_FAILURE() << "a text field without its editor";
        return {};
      }
    }
    return fields;
  }
  void CloseCard() {
    FreeEntity(Card);
    Card = nullptr;
    Settle();
  }

  // A key pressed and released on the window, as the user's keyboard would.
  static void PressKey(SDL_Scancode code) {
    for (std::uint32_t type : {SDL_KEYDOWN, SDL_KEYUP}) {
      SDL_Event e{};
      e.type = e.key.type = type;
      e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.key.keysym.scancode = code;
      e.key.keysym.sym = SDL_GetKeyFromScancode(code);
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
  }
  // The text typed on the window, one character at a time, as SDL hands a keyboard's typing
  // (its UTF-8 form).
  static void Type(const std::string& text) {
    const std::string utf8 = plat::AnsiToUtf8(text);
    for (std::size_t i = 0; i < utf8.size();) {
      std::size_t length = 1;
      const auto lead = static_cast<unsigned char>(utf8[i]);
      if (lead >= 0xF0) {
        length = 4;
      } else if (lead >= 0xE0) {
        length = 3;
      } else if (lead >= 0xC0) {
        length = 2;
      }
      SDL_Event e{};
      e.type = e.text.type = SDL_TEXTINPUT;
      std::memcpy(e.text.text, utf8.data() + i, length);
      ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
      i += length;
    }
  }

  // What the window shows now, read back from the renderer.
  TShot Shown() const {
    TShot shot;
    const std::vector<plat::TColor> colours = Sdl->ReadShownPixels({0, 0, kWidth, kHeight});
    if (colours.size() != static_cast<std::size_t>(kWidth * kHeight)) return shot;
    for (plat::TColor colour : colours) {
      const auto c = static_cast<std::uint32_t>(colour);
      shot.Pixels.push_back(((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
    }
    return shot;
  }
  static void SavePng(const TShot& shot, const std::string& file) {
    plat::TBitmap bitmap(kWidth, kHeight, plat::pf24bit);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t p = shot.At(x, y);
        bitmap.Canvas().SetPixel(x, y, plat::RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
      }
    }
    const std::vector<std::uint8_t> bytes = plat::WritePng(bitmap);
    if (FILE* out = std::fopen(file.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), out);
      std::fclose(out);
    }
  }
  // The text written in the rectangle, read back from the picture as the lengths of its words:
  // the test face draws every character as one dark block of its own, and a blank as none. Read
  // along the dark row nearest the middle of the text.
  static std::vector<int> WordLengths(const TShot& shot, const plat::TRect& rect) {
    auto dark = [&](int x, int y) {
      const std::uint32_t p = shot.At(x, y);
      return ((p >> 16) & 0xFF) < 100 && ((p >> 8) & 0xFF) < 100 && (p & 0xFF) < 100;
    };
    // The frame of the editor is left out: its sunken edge is dark too.
    const int left = std::max(0, rect.Left + 3), right = std::min(kWidth, rect.Right - 3);
    std::vector<int> rows;
    for (int y = std::max(0, rect.Top + 3); y < std::min(kHeight, rect.Bottom - 3); ++y) {
      for (int x = left; x < right; ++x) {
        if (dark(x, y)) {
          rows.push_back(y);
          break;
        }
      }
    }
    std::vector<int> words;
    if (rows.empty()) return words;
    const int y = rows[rows.size() / 2];
    // The runs of dark pixels: one per character.
    std::vector<std::pair<int, int>> runs;
    for (int x = left; x < right; ++x) {
      if (!dark(x, y)) continue;
      if (!runs.empty() && runs.back().second == x) {
        runs.back().second = x + 1;
      } else {
        runs.push_back({x, x + 1});
      }
    }
    // A gap wider than a character's block is a blank between words.
    int block = 0;
    for (const auto& run : runs) block = std::max(block, run.second - run.first);
    for (std::size_t i = 0; i < runs.size(); ++i) {
      if (i == 0 || runs[i].first - runs[i - 1].second > block) words.push_back(0);
      ++words.back();
    }
    return words;
  }
  // The words the field's editor shows in the picture.
  static std::vector<int> FieldWords(const TShot& shot, TDEditField* field) {
    return WordLengths(shot, ScreenRect(field->Editor()));
  }

  plat::TSdlBackend* Sdl = nullptr;
  TDesignForm* Card = nullptr;
  bool Started = false;
};

TEST_F(EditFieldWindowTest, AUserTypesANameIntoTheCardAndEnterStoresIt) {
  test::SaveCardWithTextFields(*Session(), Model);
  if (HasFatalFailure()) return;

  // The card opens with the stored values in its fields, the name's field focused.
  std::vector<TDEditField*> fields = OpenSidorov();
  ASSERT_EQ(2u, fields.size());
  TDEditField* name = fields[0];
  TDEditField* discount = fields[1];
  EXPECT_TEXT_EQ("Сидоров", name->Editor()->Text().Text());
  EXPECT_TEXT_EQ("5", discount->Editor()->Text().Text());
  const TShot opened = Shown();
  ASSERT_FALSE(opened.Empty());
  const std::string png = "/tmp/korvalenta-edit-field-card.png";
  SavePng(opened, png);
  test::ExpectSamePixels(Sdl->ReadShownPixels({0, 0, kWidth, kHeight}),
                         test::ComposedPixels(kWidth, kHeight), kWidth);
  EXPECT_EQ(std::vector<int>{1}, FieldWords(opened, discount)) << png;
  ASSERT_TRUE(name->Editor()->Focused()) << "the first field of the card has no focus";

  // The user types over the selected name and presses Enter.
  Type("Ян Сидоров");
  Settle();
  PressKey(SDL_SCANCODE_RETURN);
  Settle();
  EXPECT_TEXT_EQ("Ян Сидоров", test::StoredName(Model.Sidorov, Model.ClientName));
  EXPECT_TRUE(discount->Editor()->Focused()) << "Enter did not go on to the next field";
  const TShot typed = Shown();
  ASSERT_FALSE(typed.Empty());
  const std::string typedPng = "/tmp/korvalenta-edit-field-typed.png";
  SavePng(typed, typedPng);
  EXPECT_EQ((std::vector<int>{2, 7}), FieldWords(typed, name)) << typedPng;

  // Opened again, the card reads the stored name.
  CloseCard();
  fields = OpenSidorov();
  ASSERT_EQ(2u, fields.size());
  EXPECT_TEXT_EQ("Ян Сидоров", fields[0]->Editor()->Text().Text());
  fields[1]->Editor()->SetFocus();
  Settle();
  const TShot reopened = Shown();
  ASSERT_FALSE(reopened.Empty());
  const std::string reopenedPng = "/tmp/korvalenta-edit-field-reopened.png";
  SavePng(reopened, reopenedPng);
  EXPECT_EQ((std::vector<int>{2, 7}), FieldWords(reopened, fields[0])) << reopenedPng;
}

}  // namespace
}  // namespace kr
