// The image field seen and used by a user in a real SDL2 window (Xvfb in CI): the VIP client card
// holds an image field over "Фото". Opened on Sidorov, whose stored picture is red on the left
// and blue on the right, the card shows that picture. The user takes a picture from the fake
// camera: the capture dialog shows the camera's live bars (white on the left, black on the
// right), OK takes a frame, and the card shows it and, applied, the store holds it. What the
// window shows is read back from its pixels.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "components/attr/dp_attr.h"
#include "components/fields/image_capture.h"
#include "components/fields/image_field.h"
#include "components_window.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/value_tree.h"
#include "edit_field_card.h"
#include "platform/gui/bitmap.h"
#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"
#include "storage/base/atom_value_base.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/sdl_window.h"
#include "support/window_shot.h"
#include "ui/images/image_import.h"
#include "ui/images/kr_bitmap.h"

namespace kr {
namespace image_window_test {

using namespace std::chrono_literals;

// Where the picture stands in the card's window.
constexpr plat::TRect kPictureBounds{20, 20, 180, 140};
// The fake camera's picture size.
constexpr std::int32_t kCamWidth = 160;
constexpr std::int32_t kCamHeight = 120;

enum class TInk { Other, Red, Blue, White, Black };

TInk InkOf(std::uint32_t rgb) {
  const int r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  if (r > 200 && g < 60 && b < 60) return TInk::Red;
  if (b > 200 && r < 60 && g < 60) return TInk::Blue;
  if (r > 220 && g > 220 && b > 220) return TInk::White;
  if (r < 35 && g < 35 && b < 35) return TInk::Black;
  return TInk::Other;
}

// The ink in the middle of the left and of the right eighth of a rectangle.
std::pair<TInk, TInk> SideInks(const test::TWindowShot& shot, const plat::TRect& rect) {
  const int y = (rect.Top + rect.Bottom) / 2;
  const int eighth = (rect.Right - rect.Left) / 8;
  return {InkOf(shot.At(rect.Left + eighth / 2, y)), InkOf(shot.At(rect.Right - 1 - eighth / 2, y))};
}

class ImageWindowTest : public test::ComponentsWindowTest {
 protected:
  void SetUp() override {
    test::ComponentsWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    plat::InstallVideoDeviceSource(std::make_shared<plat::TFakeVideoSource>(
        std::vector<plat::TFakeVideoDeviceSpec>{
            {"Fake Camera", {{plat::kFourCC_YUYV, kCamWidth, kCamHeight, 30}}}}));
    SaveCardWithPicture();
    if (HasFatalFailure()) return;
    StoreRedBluePicture();
    Script.Install([] { return test::EndModalForms(-99); }, true);
  }
  void TearDown() override {
    if (!Started) return;
    plat::Application().OnIdle = nullptr;
    if (Card) FreeEntity(Card);
    Card = nullptr;
    FreeSharedVideoCapture();
    plat::InstallVideoDeviceSource(nullptr);
    test::ComponentsWindowTest::TearDown();
  }

  // The card as a designer leaves it: the image field over the client's picture.
  void SaveCardWithPicture() {
    TDesignForm* card = test::OpenCard(*Session(), test::VipCardAddr(Model));
    ASSERT_NE(nullptr, card);
    auto* field = new TDImage(card);
    field->SetParentEntity(card);
    field->SetDataSource(card->DataSource());
    field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Model.ClientPhoto, 0)));
    field->BuildView();
    field->ShowView();
    ASSERT_NE(nullptr, field->Control());
    field->Control()->SetBounds(kPictureBounds.Left, kPictureBounds.Top,
                                kPictureBounds.Right - kPictureBounds.Left,
                                kPictureBounds.Bottom - kPictureBounds.Top);
    card->SaveForm();
    FreeEntity(card);
  }
  // Sidorov's stored picture: 40 x 30, the left half red, the right half blue.
  void StoreRedBluePicture() {
    plat::TBitmap bitmap(40, 30, plat::pf24bit);
    for (int y = 0; y < 30; ++y) {
      std::uint8_t* row = bitmap.ScanLine(y);
      for (int x = 0; x < 40; ++x) {
        const bool red = x < 20;
        row[3 * x] = red ? 0 : 255;  // blue, green, red
        row[3 * x + 1] = 0;
        row[3 * x + 2] = red ? 255 : 0;
      }
    }
    std::unique_ptr<TKRBitmap> picture = TKRImageImport::BitmapStripToKRBitmap(bitmap, 1, true);
    TCellHolder cell = picture->SaveToCell();
    TAtomExternal value;
    value.SetBuffer(cell.get(), CellSize(cell.get()));
    TWriteBlock block(GlobalTransactionEngine());
    ASSERT_TRUE(QSetCurrentObject(Model.Sidorov));
    ASSERT_TRUE(QSetAtomValue(Model.ClientPhoto, 0, value));
    block.End(true);
  }
  // Sidorov's picture as a new read of the store finds it; nil for none.
  std::unique_ptr<TKRBitmap> StoredPicture() const {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> value =
        ReadPathValueByID(Model.Sidorov, {Model.ClientPhoto}, {0});
    auto* atom = dynamic_cast<TAtomVal*>(value.get());
    auto* external = atom ? dynamic_cast<TAtomExternal*>(atom->GetAtom()) : nullptr;
    if (!external || external->GetSize() == 0) return nullptr;
    return TKRBitmap::CreateFromCell(static_cast<PConstCell>(external->GetBuffer()));
  }

  // Opens the card on Sidorov; its image field.
  TDImage* OpenSidorov() {
    Card = test::OpenCard(*Session(), test::VipCardAddr(Model));
    if (!Card) return nullptr;
    auto* source = dynamic_cast<TClDataSource*>(Card->DataSource());
    if (!source) return nullptr;
    source->GoToObject(TOMDObjAddr::CreateByID(Model.Sidorov).get());
    Settle();
    for (int i = 0; i < Card->GetChildCount(); ++i) {
      if (auto* field = dynamic_cast<TDImage*>(Card->GetChild(i))) return field;
    }
    return nullptr;
  }

  test::TWindowShot Shown(const std::string& step) {
    test::TWindowShot shot = test::ShownShot(*Sdl, kWidth, kHeight);
    LastPng = "/tmp/korvalenta-image-" + step + ".png";
    if (!shot.Empty()) test::SaveShotPng(shot, LastPng);
    return shot;
  }
  static plat::TPoint Middle(plat::TControl* control) {
    const plat::TRect r = test::ControlScreenRect(control);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // Handles messages as a user waits, until the condition holds; false after three seconds.
  template <class F>
  static bool WaitFor(F condition) {
    const auto end = std::chrono::steady_clock::now() + 3s;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      plat::Application().ProcessMessages();
      SDL_Delay(5);
    }
    return true;
  }
  // The step put first keeps the modal loop turning while OK waits for its frame.
  std::function<void()> WaitStep(std::chrono::steady_clock::time_point end) {
    return [this, end] {
      auto* dialog = test::ModalFormOf<TImageCamCaptureDialog>();
      if (!dialog || std::chrono::steady_clock::now() > end) return;
      SDL_Delay(2);
      Script.Steps.push_front(WaitStep(end));
    };
  }

  test::TIdleScript Script;
  TDesignForm* Card = nullptr;
  std::string LastPng;
};

TEST_F(ImageWindowTest, TheCardShowsTheStoredPictureAndStoresAFrameFromTheCamera) {
  TDImage* field = OpenSidorov();
  ASSERT_NE(nullptr, field) << "the card's image field did not load";
  ASSERT_TRUE(field->HasPicture());
  const plat::TRect picture = test::ControlScreenRect(field->Control());
  test::TWindowShot shot = Shown("stored");
  ASSERT_FALSE(shot.Empty());
  EXPECT_EQ(std::make_pair(TInk::Red, TInk::Blue), SideInks(shot, picture)) << LastPng;
  ASSERT_TRUE(field->CameraAction()->Visible()) << "the user may not take a picture";

  // The user takes a picture from the camera: the dialog's live preview shows the camera's bars,
  // and OK takes the frame.
  bool previewed = false;
  Script.Steps.push_back([&] {
    auto* dialog = test::ModalFormOf<TImageCamCaptureDialog>();
    ASSERT_NE(nullptr, dialog) << "no capture dialog";
    TVideoCapture* video = dialog->Capture();
    ASSERT_TRUE(WaitFor([&] { return !video->PreviewFrame().Empty(); })) << "no live picture";
    Settle();
    const test::TWindowShot live = Shown("preview");
    ASSERT_FALSE(live.Empty());
    EXPECT_EQ(std::make_pair(TInk::White, TInk::Black),
              SideInks(live, test::ControlScreenRect(video)))
        << LastPng;
    previewed = true;
    test::PushSdlClick(Middle(dialog->ButtonOk));
    Script.Steps.push_front(WaitStep(std::chrono::steady_clock::now() + 3s));
  });
  field->CameraAction()->Execute();
  Settle();
  EXPECT_TRUE(previewed);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(nullptr, test::ModalFormOf<TImageCamCaptureDialog>());

  // The card shows the camera's picture at once.
  shot = Shown("taken");
  ASSERT_FALSE(shot.Empty());
  EXPECT_EQ(std::make_pair(TInk::White, TInk::Black), SideInks(shot, picture)) << LastPng;

  // Applied (when the card still edits), the store holds the frame.
  auto* source = dynamic_cast<TClDataSource*>(Card->DataSource());
  ASSERT_NE(nullptr, source);
  if (source->IsModifying()) source->EndModify(true, false);
  Settle();
  std::unique_ptr<TKRBitmap> stored = StoredPicture();
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(kCamWidth, stored->Width());
  EXPECT_EQ(kCamHeight, stored->Height());
  const std::uint8_t* row = stored->FramePtr(0) + stored->RowSize() * (kCamHeight / 2);
  const std::uint8_t* left = row + 4 * 4;
  const std::uint8_t* right = row + 4 * (kCamWidth - 5);
  EXPECT_EQ(TInk::White, InkOf((left[2] << 16) | (left[1] << 8) | left[0]));
  EXPECT_EQ(TInk::Black, InkOf((right[2] << 16) | (right[1] << 8) | right[0]));

  // Opened again, the card shows the stored frame.
  FreeEntity(Card);
  Card = nullptr;
  Settle();
  field = OpenSidorov();
  ASSERT_NE(nullptr, field);
  shot = Shown("reopened");
  ASSERT_FALSE(shot.Empty());
  EXPECT_EQ(std::make_pair(TInk::White, TInk::Black),
            SideInks(shot, test::ControlScreenRect(field->Control())))
      << LastPng;
}

}  // namespace image_window_test
}  // namespace kr
