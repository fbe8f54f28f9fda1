// Text fields seen and typed into by a user in a real SDL2 window (Xvfb in CI): a user's session
// opens the client card of a VIP client, whose text fields show the stored name and discount;
// the user types a new name with key events pushed into the window and presses Enter. The name
// is stored (a new read of the store finds it), the chain moves on to the discount, and the
// window shows the new name, also when the card is opened again. The texts are read back from
// the window's pixels.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <string>
#include <vector>

#include "components_window.h"
#include "edit_field_card.h"
#include "platform/codepage.h"
#include "support/text_print.h"
#include "support/window_shot.h"

namespace kr {
namespace edit_field_window_test {

// The fixture's model, objects and forms with the session drawn on a real SDL window instead of
// the headless back end; the main window shown.
class EditFieldWindowTest : public test::ComponentsWindowTest {
 protected:
  void TearDown() override {
    if (!Started) return;
    if (Card) FreeEntity(Card);
    Card = nullptr;
    test::ComponentsWindowTest::TearDown();
  }

  // Opens the card for Sidorov, the VIP client, as the user's session does; its two text fields.
  std::vector<TDEditField*> OpenSidorov() {
    return test::OpenCardOn(*Session(), Model, Model.Sidorov, [this] { Settle(); }, Card);
  }
  void CloseCard() {
    FreeEntity(Card);
    Card = nullptr;
    Settle();
  }

  // What the window shows now.
  test::TWindowShot Shown() const { return test::ShownShot(*Sdl, kWidth, kHeight); }
  // The words the field's editor shows in the picture (its sunken frame left out).
  static std::vector<int> FieldWords(const test::TWindowShot& shot, TDEditField* field) {
    return test::ShotWordLengths(shot, test::ControlScreenRect(field->Editor()), 3);
  }

  TDesignForm* Card = nullptr;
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
  const test::TWindowShot opened = Shown();
  ASSERT_FALSE(opened.Empty());
  const std::string png = "/tmp/korvalenta-edit-field-card.png";
  test::SaveShotPng(opened, png);
  test::ExpectSamePixels(Sdl->ReadShownPixels({0, 0, kWidth, kHeight}),
                         test::ComposedPixels(kWidth, kHeight), kWidth);
  EXPECT_EQ(std::vector<int>{1}, FieldWords(opened, discount)) << png;
  ASSERT_TRUE(name->Editor()->Focused()) << "the first field of the card has no focus";
  // Its whole text selected, so that typing replaces it.
  EXPECT_TRUE(name->Editor()->Text().IsEditing());
  EXPECT_TEXT_EQ("Сидоров", name->Editor()->Text().GetSelectedText());

  // The user types over the selected name and presses Enter.
  test::PushSdlText(plat::AnsiToUtf8("Ян Сидоров"));
  Settle();
  test::PushSdlKey(SDL_SCANCODE_RETURN);
  Settle();
  EXPECT_TEXT_EQ("Ян Сидоров", test::StoredName(Model.Sidorov, Model.ClientName));
  EXPECT_TRUE(discount->Editor()->Focused()) << "Enter did not go on to the next field";
  const test::TWindowShot typed = Shown();
  ASSERT_FALSE(typed.Empty());
  const std::string typedPng = "/tmp/korvalenta-edit-field-typed.png";
  test::SaveShotPng(typed, typedPng);
  EXPECT_EQ((std::vector<int>{2, 7}), FieldWords(typed, name)) << typedPng;

  // Opened again, the card reads the stored name.
  CloseCard();
  fields = OpenSidorov();
  ASSERT_EQ(2u, fields.size());
  EXPECT_TEXT_EQ("Ян Сидоров", fields[0]->Editor()->Text().Text());
  fields[1]->Editor()->SetFocus();
  Settle();
  const test::TWindowShot reopened = Shown();
  ASSERT_FALSE(reopened.Empty());
  const std::string reopenedPng = "/tmp/korvalenta-edit-field-reopened.png";
  test::SaveShotPng(reopened, reopenedPng);
  EXPECT_EQ((std::vector<int>{2, 7}), FieldWords(reopened, fields[0])) << reopenedPng;
}

}  // namespace edit_field_window_test
}  // namespace kr
