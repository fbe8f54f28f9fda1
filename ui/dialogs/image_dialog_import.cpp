// The extended import: a picture strip cut into frames, with transparency and animation.
#include <algorithm>

#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "platform/gui/hooks.h"
#include "platform/numconv.h"
#include "platform/stream.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/image_dialog.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/images/image_import.h"
#include "ui/trees/combo_box.h"

namespace kr {

namespace {

constexpr const char* kPictureFilter =
    "Все изображения (*.ico;*.bmp; *.jpg; *.png)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG|"
    "Все файлы (*.*)|*.*";
// Smallest width and height of the picture area; LoadFile applies it again, so a small picture
// doesn't shrink the box.
constexpr std::int32_t kMinPictureBox = 400;

}  // namespace

// Builds the controls first and calls SyncControls last, because that call writes the initial
// state (3 frames, horizontal) into the radio buttons and the frames field, which must exist by
// then.
TKRImageImportDialog::TKRImageImportDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  GetCaption()->SetText("Расширенный импорт изображения");
  {
    TLayoutSaver saved;
    ContentLayout()->SetOrientation(loHorizontal);
    FScrollBox = LayoutAddControl<TKRScrollBox>();
    FScrollBox->SetLayoutWidth(kMinPictureBox);
    FScrollBox->SetColor(0xFFFFFF);
    LayoutBegin(FScrollBox->InnerPanel(), loVertical, 0, 0);
    FPictureBox = LayoutAddControl<TKRPaintBox>();
    FPictureBox->SetColor(0xFFFFFF);
    FPictureBox->SetFrameWidth(0);
    FPictureBox->SetLayoutHint({kMinPictureBox, kMinPictureBox});
    FPictureBox->SetHorzPolicy(2);
    FPictureBox->SetVertPolicy(2);
    FPictureBox->OnPaint = [this](plat::TCanvas& canvas) { PaintPicture(canvas); };
  }
  {
    // The right column: the file, then the groups of settings.
    TLayoutSaver saved;
    TKRLayout* column = LayoutBeginNested(loVertical, 0, -1);
    column->SetWidth(200);
    column->SetHorzPolicy(2);
    FFileField = LayoutAddDataField("res>folder", "Изображение", ckTop,
                                    [this](TObject*) { ChooseFile(); });
    {
      TLayoutSaver group;
      LayoutAddGroupBox("Характеристики", gbVertical);
      // The tick has no field behind it: PaintPicture and ApplyValues read the box directly, so a
      // change needs just a repaint.
      FAlpha = LayoutAddCheckBox("прозрачность", [this](TObject*) { FPictureBox->Invalidate(); });
    }
    {
      TLayoutSaver group;
      LayoutAddGroupBox("Деление", gbVertical);
      // Both buttons share this handler. The Checked test ignores a button being switched off, and
      // FSyncing ignores changes that SyncControls makes itself.
      auto radio = [this](TObject* sender) {
        auto* button = static_cast<TKRRadioButton*>(sender);
        if (!FSyncing && button->Checked()) SetHorizontal(button == FHorzButton);
      };
      FHorzButton = LayoutAddRadioButton("горизонтально", radio);
      FVertButton = LayoutAddRadioButton("вертикально", radio);
      FFramesField = LayoutAddEdit("Кол. кадров", ckLeft);
      FFramesField->OnChange = [this](TObject*) {
        if (!FSyncing) SetFrameCountText(FFramesField->Text().Text());
      };
    }
    {
      TLayoutSaver group;
      LayoutAddGroupBox("Анимация", gbVertical);
      FKindBox = LayoutAddComboBox("Тип", ckLeft, nullptr);
      // The order matters: ApplyValues stores the item index, 0 to 2, as the animation mode.
      FKindBox->AddItem("Нет", "", 0);
      FKindBox->AddItem("Прямая", "", 1);
      FKindBox->AddItem("Реверсивная", "", 2);
      FKindBox->SetItemIndex(0);
      FFpsField = LayoutAddEdit("FPS", ckLeft);
      FFpsField->SetTextSilently("5");
    }
  }
  SyncControls();
}

TKRImageImportDialog::~TKRImageImportDialog() {
  // The handler captures this dialog, so it is detached before teardown begins.
  if (FFramesField) FFramesField->OnChange = nullptr;
  BeforeDestruction();
}

// Pushes FHorizontal and FFrameCount into the controls and repaints. FSyncing stays set meanwhile
// so that the handlers don't call the setters again, and it is cleared on an exception too, or
// later user input would be ignored.
void TKRImageImportDialog::SyncControls() {
  FSyncing = true;
  try {
    FHorzButton->SetChecked(FHorizontal);
    FVertButton->SetChecked(!FHorizontal);
    FFramesField->SetTextSilently(std::to_string(FFrameCount));
  } catch (...) {
    FSyncing = false;
    throw;
  }
  FSyncing = false;
  FPictureBox->Invalidate();
}

// Text that is no number, or is 0 or below, counts as 1, and SyncControls writes the accepted
// number back: "-4" turns into "1". FFrameCount therefore stays positive.
void TKRImageImportDialog::SetFrameCountText(const std::string& text) {
  std::int32_t count = 0;
  if (!plat::TryStrToInt(text, count) || count <= 0) count = 1;
  FFrameCount = count;
  SyncControls();
}

void TKRImageImportDialog::SetHorizontal(bool horizontal) {
  FHorizontal = horizontal;
  SyncControls();
}

void TKRImageImportDialog::ChooseFile() {
  plat::TFileDialogOptions options;
  options.Title = "Импорт изображения";
  options.Filter = kPictureFilter;
  std::string fileName;
  if (plat::ExecuteOpenFileDialog(options, fileName)) LoadFile(fileName);
}

// The picture is read into a local first, so a failed read leaves the previous picture and title
// in place. The inner block closes the file before the controls change.
void TKRImageImportDialog::LoadFile(const std::string& fileName) {
  const int kind = TKRImageImport::ImageFileKind(fileName);
  std::unique_ptr<plat::TBitmap> picture;
  {
    plat::TFileStream stream(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
    picture = TKRImageImport::LoadPictureStream(kind, stream);
  }
  FFileField->SetTextSilently(ExtractFileTitle(fileName));
  FPicture = std::move(picture);
  // The 2 extra pixels hold the one-pixel frame on both sides: a 600 x 100 picture asks for 602 x
  // 400.
  FPictureBox->SetLayoutHint({std::max(kMinPictureBox, FPicture->Width() + 2),
                              std::max(kMinPictureBox, FPicture->Height() + 2)});
  // A 32-bit picture starts with transparency on, other formats with it off; the user can still
  // change it.
  FAlpha->SetChecked(FPicture->PixelFormat() == plat::pf32bit);
  FPictureBox->Invalidate();
}

void TKRImageImportDialog::PaintPicture(plat::TCanvas& canvas) {
  if (!FPicture) return;
  const plat::TRect box = FPictureBox->GetClientRect();
  const std::int32_t w = FPicture->Width();
  const std::int32_t h = FPicture->Height();
  // Centres the picture: in a box 400 wide from 0, a width of 300 gives x = 50.
  const std::int32_t x = box.Left + (box.Right - box.Left - w) / 2;
  const std::int32_t y = box.Top + (box.Bottom - box.Top - h) / 2;
  if (FAlpha->Checked()) {
    canvas.AlphaBlend({x, y, x + w, y + h}, FPicture->Canvas(), {0, 0, w, h}, 255, true);
  } else {
    canvas.Draw(x, y, *FPicture);
  }
  canvas.Brush.Color = 0x000000;
  // The frame lies just outside the picture and covers none of its pixels.
  canvas.FrameRect({x - 1, y - 1, x + w + 1, y + h + 1});
  canvas.Pen.Color = 0x0000FF;
  const std::int32_t n = std::max(1, FFrameCount);
  // A count above the picture's side puts every line on its edge: one is drawn, so that no count
  // makes the painting loop for long.
  const std::int32_t lines = (FHorizontal ? w : h) / n > 0 ? n : 0;
  // The step is a whole division: a width of 100 in 3 frames puts lines at 0, 33, 66 and 99,
  // leaving the spare pixel after the last.
  for (std::int32_t k = 0; k <= lines; ++k) {
    if (FHorizontal) {
      const std::int32_t lx = x + k * (w / n);
      canvas.MoveTo(lx, y);
      canvas.LineTo(lx, y + h);
    } else {
      const std::int32_t ly = y + k * (h / n);
      canvas.MoveTo(x, ly);
      canvas.LineTo(x + w, ly);
    }
  }
}

// Checks the picture and converts the FPS text before any result is assigned, so a failure there
// leaves the earlier result alone.
void TKRImageImportDialog::ApplyValues() {
  if (!FPicture) RaiseError("Не выбран файл изображения");
  const std::int32_t frameRate = plat::StrToInt(FFpsField->Text().Text());
  std::unique_ptr<TKRBitmap> bitmap =
      TKRImageImport::BitmapStripToKRBitmap(*FPicture, FFrameCount, FHorizontal);
  if (FAlpha->Checked()) bitmap->Info().Flags |= kBitmapAlpha;
  bitmap->Info().FrameRate = frameRate;
  // Clamping precedes the narrowing: an index of -1 becomes 0 instead of 255.
  bitmap->Info().AnimationMode =
      static_cast<std::uint8_t>(std::clamp(FKindBox->GetItemIndex(), 0, 2));
  FResultName = FFileField->Text().Text();
  FResultCell = bitmap->SaveToCell();
}

}  // namespace kr
