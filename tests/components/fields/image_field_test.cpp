// The image field: how a picture is cut and scaled before it is stored, and the field on the
// client card of the fixture's user session over a binary attribute "Скан" of "Клиент" (Petrov's
// card): its actions, showing, clearing, saving and loading pictures, and folder capture driven
// by the manual clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/design/design_forms.h"
#include "components/fields/image_field.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/value_physics.h"
#include "panel_input.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/hooks.h"
#include "storage/base/atom_value_base.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/images/image.h"
#include "ui/images/image_import.h"
#include "ui/images/kr_bitmap.h"

namespace kr {
namespace image_field_test {

constexpr std::uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00;

// A picture of the size, red apart from the green rectangle of cw x ch centred in it.
std::unique_ptr<plat::TBitmap> MarkedPicture(int w, int h, int cw, int ch) {
  auto bitmap = std::make_unique<plat::TBitmap>(w, h, plat::pf32bit);
  const int left = (w - cw) / 2, top = (h - ch) / 2;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(bitmap->ScanLine(y));
    for (int x = 0; x < w; ++x) {
      const bool inside = x >= left && x < left + cw && y >= top && y < top + ch;
      row[x] = inside ? kGreen : kRed;
    }
  }
  return bitmap;
}

// The number of pixels of the bitmap's frame that are not green.
int NotGreen(const TKRBitmap& bitmap) {
  int count = 0;
  const std::uint8_t* pixels = bitmap.FramePtr(0);
  for (std::int64_t i = 0; i < std::int64_t{bitmap.Width()} * bitmap.Height(); ++i) {
    const std::uint8_t* p = pixels + 4 * i;  // blue, green, red, alpha
    if (!(p[1] > 160 && p[2] < 96)) ++count;
  }
  return count;
}

// A one-frame image of a plain picture of the size.
std::unique_ptr<TKRImage> PlainImage(int w, int h) {
  TKRBitmap bitmap;
  bitmap.SetSize(w, h, 1);
  auto* pixels = reinterpret_cast<std::uint32_t*>(bitmap.FramePtr(0));
  for (std::int64_t i = 0; i < std::int64_t{w} * h; ++i) pixels[i] = 0xFF2080C0;
  auto image = std::make_unique<TKRImage>();
  TCellHolder cell = bitmap.SaveToCell();
  image->AddFrame()->LoadFromCell(cell.get());
  return image;
}

void WritePictureFile(const std::string& path, int w, int h) {
  ExportImageFile(*PlainImage(w, h), path, 90);
}

std::string FileStart(const std::string& path, std::size_t count) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// --- Cutting and scaling ---------------------------------------------------------------------------

// The crop follows the proportion of the limits, rounding halves to even, and never grows a side
// past the picture nor shrinks one below a pixel; without a proportion the picture keeps its size.
TEST(ImageFitAspect, CropsToTheLimitsProportionRoundingHalvesToEven) {
  struct TCase {
    int W, H, MaxW, MaxH, CropW, CropH;
  };
  const TCase cases[] = {
      {400, 200, 100, 100, 200, 200},  // landscape to a square
      {200, 400, 100, 100, 200, 200},  // portrait to a square
      {400, 300, 160, 90, 400, 225},   // landscape to 16:9
      {300, 400, 160, 90, 300, 169},   // portrait to 16:9
      {5, 10, 2, 1, 5, 2},             // 2.5 rounds down to even
      {7, 10, 2, 1, 7, 4},             // 3.5 rounds up to even
      {10, 3, 5, 2, 8, 3},             // 7.5 on the width rounds up to even
      {10, 1, 1, 2, 1, 1},             // below a pixel stays one pixel
      {1000, 3, 200, 1, 600, 3},       // narrow
      {400, 200, 0, 0, 400, 200},      // no limits
      {400, 200, 100, 0, 400, 200},    // one limit: no proportion
      {400, 200, 0, 100, 400, 200},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " to " << c.MaxW << ":" << c.MaxH);
    EXPECT_EQ((plat::TSize{c.CropW, c.CropH}), FitAspect(c.W, c.H, c.MaxW, c.MaxH));
  }
}

// What is stored: the centred crop (only the green middle of the marked picture survives), scaled
// down to the limits when wider; with one limit no crop and a larger picture scaled down to that
// limit in its own proportion; with none the picture as it is. Pictures smaller than the limits
// are never enlarged, and sides below two pixels are still scaled.
TEST(ImagePrepare, CutsTheCentreAndScalesDownToTheLimits) {
  struct TCase {
    const char* Name;
    int W, H, MaxW, MaxH;
    int GreenW, GreenH;  // the part that must survive; the rest is red
    int OutW, OutH;
  };
  const TCase cases[] = {
      {"landscape", 400, 200, 100, 100, 200, 200, 100, 100},
      {"portrait", 200, 400, 100, 100, 200, 200, 100, 100},
      {"landscape 16:9", 400, 300, 160, 90, 400, 225, 160, 90},
      {"portrait 16:9", 300, 400, 160, 90, 300, 169, 160, 90},
      {"narrow and wide", 1000, 3, 200, 1, 600, 3, 200, 1},
      {"narrow and tall", 3, 1000, 1, 200, 3, 600, 1, 200},
      {"smaller than the limits", 50, 50, 100, 200, 25, 50, 25, 50},
      {"both limits 0", 400, 200, 0, 0, 400, 200, 400, 200},
      {"width limit only", 400, 200, 100, 0, 400, 200, 100, 50},
      {"width limit only, smaller picture", 80, 40, 100, 0, 80, 40, 80, 40},
      {"height limit only", 200, 400, 0, 100, 200, 400, 50, 100},
      {"a negative limit is none", 200, 400, -5, 100, 200, 400, 50, 100},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto source = MarkedPicture(c.W, c.H, c.GreenW, c.GreenH);
    std::unique_ptr<TKRBitmap> stored = PreparePictureBitmap(*source, c.MaxW, c.MaxH);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(1, stored->FrameCount());
    EXPECT_EQ(c.OutW, stored->Width());
    EXPECT_EQ(c.OutH, stored->Height());
    EXPECT_EQ(0, NotGreen(*stored)) << "the crop is not the centre";
  }
  plat::TBitmap empty;
  EXPECT_THROW(PreparePictureBitmap(empty, 10, 10), plat::Exception);
}

// --- The field on the card ---------------------------------------------------------------------------

class ImageFieldTest : public test::PanelInputTest {
 protected:
  ImageFieldTest() {
    SessionKind = lkUser;
    ExtendModel = [this](TMetaConstructor& constructor) {
      const TType* binary =
          constructor.GetDeclaration()->Types->TypeByGUID(ExternalDataTypeGUID);
      ASSERT_NE(nullptr, binary);
      Scan = constructor.CreateAttr(Model.Client, "Скан", 0, 0, {}, 0, 0, 0, "", PhysSingle,
                                    binary->IDT)->IDA;
    };
  }

  void SetUp() override {
    test::PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    Run();
    OpenCard();
  }
  void TearDown() override {
    CloseCard();
    Config.reset();
    test::PanelInputTest::TearDown();
  }

  void OpenCard() {
    Form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(nullptr, Form);
    auto petrov = TOMDObjAddr::CreateByID(Model.Petrov);
    Source()->GoToObject(petrov.get());
    Run();
  }
  void CloseCard() {
    if (TClDataSource* source = Form ? Source() : nullptr) {
      if (source->IsModifying()) source->EndModify(false, false);
    }
    if (Form) FreeEntity(Form);
    Form = nullptr;
  }
  TClDataSource* Source() const { return dynamic_cast<TClDataSource*>(Form->DataSource()); }

  // An image field on the card over "Скан".
  TDImage* AddField(std::int32_t maxWidth = 0, std::int32_t maxHeight = 0) {
    auto* field = new TDImage(Form);
    field->SetMaxWidth(maxWidth);
    field->SetMaxHeight(maxHeight);
    field->SetParentEntity(Form);
    field->SetDataSource(Form->DataSource());
    field->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Scan, 0)));
    field->BuildView();
    field->ShowView();
    field->Control()->SetBounds(10, 10, 120, 120);
    // The source reads again for the new part: its value and whether it may be edited.
    Form->RefreshData();
    Run();
    field->ShowValue();
    return field;
  }

  // Petrov's "Скан" as stored: its bytes; none for an empty value.
  std::vector<std::uint8_t> StoredBytes() const {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> value = ReadPathValueByID(Model.Petrov, {Scan}, {0});
    auto* atom = dynamic_cast<TAtomVal*>(value.get());
    auto* external = atom ? dynamic_cast<TAtomExternal*>(atom->GetAtom()) : nullptr;
    if (!external || external->GetSize() == 0) return {};
    const auto* bytes = static_cast<const std::uint8_t*>(external->GetBuffer());
    return {bytes, bytes + external->GetSize()};
  }
  // The stored picture's size; 0 x 0 for none.
  plat::TSize StoredSize() const {
    const std::vector<std::uint8_t> bytes = StoredBytes();
    if (bytes.empty()) return {};
    auto bitmap = TKRBitmap::CreateFromCell(reinterpret_cast<PConstCell>(bytes.data()));
    return {bitmap->Width(), bitmap->Height()};
  }
  void PutStoredBytes(const std::vector<std::uint8_t>& bytes) {
    TWriteBlock block(GlobalTransactionEngine());
    ASSERT_TRUE(QSetCurrentObject(Model.Petrov));
    TAtomExternal value;
    value.SetBuffer(bytes.data(), bytes.size());
    ASSERT_TRUE(QSetAtomValue(Scan, 0, value));
    block.End(true);
  }
  // The field's edit goes to the store.
  void Apply() {
    if (Source()->IsModifying()) Source()->EndModify(true, false);
    Run();
  }
  static std::vector<std::uint8_t> PictureBytes(int w, int h) {
    TKRBitmap bitmap;
    bitmap.SetSize(w, h, 1);
    TCellHolder cell = bitmap.SaveToCell();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cell.get());
    return {bytes, bytes + CellSize(cell.get())};
  }

  // The capture folder of the settings for the rest of the test.
  void UseCaptureFolder(const std::string& folder) {
    const std::string settings = Path("settings");
    ASSERT_TRUE(plat::ForceDirectories(settings));
    std::ofstream(SystemPath("settings/config.ini"))
        << "[common]\nImageCaptureFolder=" << folder << "\n";
    std::unique_ptr<TAppConfig> config = MakeAppConfig(settings);
    config->Load();
    TFoundationServices foundation = plat::ServicePart<TFoundationServices>();
    foundation.Config = std::move(config);
    Config.reset();
    Config.emplace(plat::EngineServices().With(std::move(foundation)));
  }
  // One poll of the capture timer, or one retry of a busy file.
  void Tick(std::int64_t ms) {
    Clock->Advance(ms);
    Run();
  }

  std::int32_t Scan = 0;
  TDesignForm* Form = nullptr;
  std::optional<plat::TScopedEngineServices> Config;
};

// The class's answers: the binary type and its descendants only, on designer forms.
TEST_F(ImageFieldTest, AcceptsBinaryAttributesOnly) {
  TDImage sample;
  const TDeclaration& decl = *GlobalTransactionEngine().CurrentDeclaration();
  const TType* client = decl.TypeByIDT(Model.Client);
  ASSERT_NE(nullptr, client);
  struct TCase {
    const char* Name;
    std::int32_t Attr;
    bool Accepted;
  };
  const TCase cases[] = {{"binary data", Scan, true},
                         {"a picture (derived)", Model.ClientPhoto, true},
                         {"a string", Model.ClientName, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TAttr* attr = client->AttrByIDAOrNil(c.Attr);
    ASSERT_NE(nullptr, attr);
    TDPValueType value;
    value.Physics = PhysSingle;
    value.Type = attr->AType;
    EXPECT_EQ(c.Accepted, sample.AcceptsValueType(value));
  }
  EXPECT_TRUE(sample.CanPlaceIn(Form));
  EXPECT_TEXT_EQ("Изображение", sample.ClassCaption());
}

// Loading, the camera, folder capture and clearing are offered exactly when the part may edit;
// saving exactly when a picture is shown; viewing always. The folder capture is offered in run
// mode exactly with UseCapture; in design mode the picture shows the placeholder, with no menu.
TEST_F(ImageFieldTest, ActionsFollowEditingAndThePicture) {
  struct TCase {
    const char* Name;
    bool Editable, Picture;
  };
  const TCase cases[] = {{"editable, no picture", true, false},
                         {"editable, picture", true, true},
                         {"read-only, no picture", false, false},
                         {"read-only, picture", false, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CloseCard();
    PutStoredBytes(c.Picture ? PictureBytes(30, 20) : std::vector<std::uint8_t>{});
    OpenCard();
    TDImage* field = AddField();
    field->SetUseCapture(true);
    if (!c.Editable) field->DataPart()->SetEditMode(dpemAlwaysOff);
    field->RefreshView();
    field->ShowValue();
    EXPECT_EQ(c.Picture, field->HasPicture());
    EXPECT_EQ(c.Editable, field->LoadAction()->Visible());
    EXPECT_EQ(c.Editable, field->CameraAction()->Visible());
    EXPECT_EQ(c.Editable, field->ClearAction()->Visible());
    EXPECT_EQ(c.Editable, field->FolderAction()->Visible());
    EXPECT_EQ(c.Picture, field->SaveAction()->Visible());
    EXPECT_EQ(field->PopupMenu(), field->Control()->PopupMenu());
  }

  TDImage* field = AddField();
  field->SetUseCapture(false);
  field->RefreshView();
  EXPECT_FALSE(field->FolderAction()->Visible());
  EXPECT_TRUE(field->Control()->HasOptions(poDesignSelectable | poDesignAware | poFullRepaint));

  Session()->SetEditMode(true);
  Run();
  ASSERT_FALSE(Session()->IsRunMode());
  EXPECT_EQ(nullptr, field->Control()->PopupMenu());
  EXPECT_TEXT_EQ("image", field->Control()->Image().ImageAddr());
  EXPECT_FALSE(field->HasPicture());
  field->ToggleFolderCapture();
  EXPECT_FALSE(field->Capturing()) << "no capture in design mode";
  Session()->SetEditMode(false);
  Run();
}

// The popup menu's items in order: camera, file, a separator, view, clear, save.
TEST_F(ImageFieldTest, TheMenuListsTheActionsInOrder) {
  TDImage* field = AddField();
  plat::TMenuItem* items = field->PopupMenu()->Items();
  ASSERT_EQ(6, items->Count());
  const TKRAction* expected[] = {field->CameraAction(), field->LoadAction(), nullptr,
                                 field->ViewAction(), field->ClearAction(), field->SaveAction()};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    auto* item = dynamic_cast<TKRMenuItem*>(items->Items(i));
    ASSERT_NE(nullptr, item);
    if (!expected[i]) {
      EXPECT_TRUE(item->IsSeparator());
    } else {
      EXPECT_EQ(expected[i], item->Action());
    }
  }
}

// Stored bytes that are no picture (too short, a cell running past the bytes, a cell of another
// kind, a damaged bitmap) are logged on "DP_Image" and leave the picture empty; a sound picture
// is shown.
TEST_F(ImageFieldTest, ABadStoredPictureIsLoggedAndCleared) {
  std::vector<std::uint8_t> damaged = PictureBytes(8, 8);
  damaged.back() ^= 0x5A;  // the payload no longer matches its digest
  std::vector<std::uint8_t> overlong = PictureBytes(8, 8);
  overlong.resize(overlong.size() - 1);
  const struct {
    const char* Name;
    std::vector<std::uint8_t> Bytes;
  } cases[] = {{"three bytes", {1, 2, 3}},
               {"a cell longer than the bytes", overlong},
               {"a text cell", {9, 0, 0, 10, 'a', 'b', 'c', 'd', 'e'}},
               {"a damaged bitmap", damaged}};
  std::size_t logged = Lines("DP_Image").size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    CloseCard();
    PutStoredBytes(c.Bytes);
    OpenCard();
    TDImage* field = AddField();
    EXPECT_FALSE(field->HasPicture());
    EXPECT_TRUE(field->Control()->Image().IsEmpty());
    EXPECT_FALSE(field->SaveAction()->Visible());
    const std::vector<std::string> lines = Lines("DP_Image");
    ASSERT_GT(lines.size(), logged);
    EXPECT_TEXT_EQ("Ошибка при загрузке изображения", lines.back());
    logged = lines.size();
  }
  CloseCard();
  PutStoredBytes(PictureBytes(12, 7));
  OpenCard();
  TDImage* field = AddField();
  ASSERT_TRUE(field->HasPicture());
  EXPECT_EQ((plat::TSize{12, 7}), field->Control()->Image().Image()->GetSize());
}

// Clearing asks first: No keeps the picture, Yes stores an empty value.
TEST_F(ImageFieldTest, ClearingAsksAndStoresAnEmptyValue) {
  PutStoredBytes(PictureBytes(20, 10));
  CloseCard();
  OpenCard();
  TDImage* field = AddField();
  ASSERT_TRUE(field->HasPicture());
  for (std::int32_t answer : {mrNo, mrYes}) {
    SCOPED_TRACE(answer);
    std::string text, caption;
    Step([&] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box);
      text = box->TextPanel->Text().Text();
      caption = box->GetCaption()->Text();
      box->SetModalResult(answer);
    });
    field->ClearAction()->Execute();
    Run();
    EXPECT_TEXT_EQ("Вы уверены ?", text);
    EXPECT_TEXT_EQ("Очистка изображения", caption);
    EXPECT_EQ(answer == mrNo, field->HasPicture());
  }
  Apply();
  EXPECT_TRUE(StoredBytes().empty());
  EXPECT_FALSE(field->SaveAction()->Visible());
}

// Loading from a file by its kind: the picture is cut and scaled by the limits and stored; a
// kind the field cannot read is refused and nothing is stored.
TEST_F(ImageFieldTest, LoadsAFileByItsKindThroughTheLimits) {
  WritePictureFile(Path("wide.png"), 300, 100);
  WritePictureFile(Path("wide.jpg"), 300, 100);
  WritePictureFile(Path("wide.bmp"), 300, 100);
  std::ofstream(SystemPath("notes.txt")) << "no picture";
  const struct {
    std::string File;
    std::int32_t MaxW, MaxH;
    plat::TSize Stored;
  } cases[] = {{"wide.png", 50, 50, {50, 50}},
               {"wide.jpg", 0, 0, {300, 100}},
               {"wide.bmp", 0, 40, {120, 40}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    CloseCard();
    PutStoredBytes({});
    OpenCard();
    TDImage* field = AddField(c.MaxW, c.MaxH);
    std::vector<std::string> titles;
    plat::TGuiHooks hooks = plat::GuiHooks();
    hooks.OpenFile = [&](const plat::TFileDialogOptions& options, std::string& name) {
      titles.push_back(options.Title);
      EXPECT_TEXT_EQ(kImageOpenFilter, options.Filter);
      name = Path(c.File);
      return true;
    };
    plat::TScopedEngineServices chooser(plat::EngineServices().With(hooks));
    field->LoadAction()->Execute();
    Run();
    EXPECT_EQ(std::vector<std::string>{"Загрузка изображения из файла"}, titles);
    EXPECT_TRUE(field->HasPicture());
    Apply();
    EXPECT_EQ(c.Stored, StoredSize());
  }
  TDImage* field = AddField();
  EXPECT_THROW_MSG(field->LoadFromFile(Path("notes.txt")), plat::Exception,
                   "Формат изображения пока не поддерживается");
  EXPECT_FALSE(Source()->IsModifying()) << "nothing was stored";
}

// Saving goes by the chosen file's extension, ".png" when it has none, and says so; an
// extension the exporter does not know is refused.
TEST_F(ImageFieldTest, SavesByTheExtension) {
  PutStoredBytes(PictureBytes(16, 9));
  CloseCard();
  OpenCard();
  TDImage* field = AddField();
  ASSERT_TRUE(field->HasPicture());
  const struct {
    const char* Chosen;
    const char* Written;
    std::string Magic;
  } cases[] = {{"shot.bmp", "shot.bmp", "BM"},
               {"shot.png", "shot.png", "\x89PNG"},
               {"shot.jpg", "shot.jpg", "\xFF\xD8\xFF"},
               {"shot", "shot.png", "\x89PNG"}};
  std::string chosen;
  std::vector<std::string> titles;
  plat::TGuiHooks hooks = plat::GuiHooks();
  hooks.SaveFile = [&](const plat::TFileDialogOptions& options, std::string& name) {
    titles.push_back(options.Title);
    name = Path(chosen);
    return true;
  };
  plat::TScopedEngineServices chooser(plat::EngineServices().With(hooks));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Chosen);
    chosen = c.Chosen;
    field->SavePictureAs();
    EXPECT_EQ(c.Magic, FileStart(Path(c.Written), c.Magic.size()));
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    ASSERT_NE(nullptr, notice);
    EXPECT_TEXT_EQ("Файл сохранен", notice->TitlePanel()->Text().Text());
    EXPECT_TEXT_EQ(Path(c.Written), notice->TextPanel()->Text().Text());
    plat::DeleteFile(Path(c.Written));
  }
  EXPECT_TEXT_EQ("Сохранение изображения", titles.front());
  chosen = "shot.gif";
  EXPECT_THROW_MSG(field->SavePictureAs(), plat::Exception, "Неизвестное расширение файла");
  EXPECT_FALSE(plat::FileExists(Path("shot.gif")));
}

// Viewing shows a copy of the picture in the view window, modally; without a picture nothing.
TEST_F(ImageFieldTest, ViewingShowsTheView) {
  PutStoredBytes(PictureBytes(24, 18));
  CloseCard();
  OpenCard();
  TDImage* field = AddField();
  plat::TSize shown;
  std::string caption;
  Step([&] {
    auto* view = test::ModalFormOf<TImageViewForm>();
    ASSERT_NE(nullptr, view);
    caption = view->GetCaption()->Text();
    if (TKRImage* image = view->Picture()->Image().Image()) shown = image->GetSize();
    EXPECT_NE(field->Control()->Image().Image(), view->Picture()->Image().Image());
    view->SetModalResult(mrCancel);
  });
  field->ViewAction()->Execute();
  Run();
  EXPECT_TEXT_EQ("Просмотр изображения", caption);
  EXPECT_EQ((plat::TSize{24, 18}), shown);
  EXPECT_TRUE(field->HasPicture()) << "the field keeps its own picture";
}

// --- Folder capture ----------------------------------------------------------------------------------

// The folder's files: jpg, then bmp, then png, each from the folder and its subfolders; a link to
// a folder is not followed.
TEST_F(ImageFieldTest, TheCaptureFolderListsByKindThenFolder) {
  const std::string folder = Path("capture");
  ASSERT_TRUE(plat::ForceDirectories(folder + "/sub"));
  ASSERT_TRUE(plat::ForceDirectories(Path("outside")));
  for (const char* name : {"b.png", "a.png", "sub/c.jpg", "z.jpg", "m.bmp", "note.txt"}) {
    std::ofstream(SystemPath("capture/" + std::string(name))) << "x";
  }
  std::ofstream(SystemPath("outside/far.jpg")) << "x";
  std::error_code error;
  std::filesystem::create_directory_symlink(SystemPath("outside"), SystemPath("capture/link"),
                                            error);
  ASSERT_FALSE(error);
  std::vector<std::string> expected;
  for (const char* name : {"z.jpg", "sub/c.jpg", "m.bmp", "a.png", "b.png"}) {
    expected.push_back(JoinPath(folder, name));
  }
  EXPECT_EQ(expected, CaptureFolderFiles(folder));
  EXPECT_TRUE(CaptureFolderFiles(Path("missing")).empty());
}

// Starting remembers the files there; each 500 ms poll takes the first new file in the folder's
// order (a jpg in a subfolder before a png beside it), stores it through the limits and stops
// the capture. Files present at the start are never taken. The click on the picture and the
// small button toggle the capture.
TEST_F(ImageFieldTest, FolderCaptureTakesTheFirstNewFile) {
  const std::string folder = Path("capture");
  UseCaptureFolder(folder);
  ASSERT_TRUE(plat::ForceDirectories(folder + "/sub"));
  WritePictureFile(folder + "/old.jpg", 40, 40);
  TDImage* field = AddField(60, 0);
  field->SetUseCapture(true);
  field->RefreshView();

  field->FolderAction()->Execute();
  ASSERT_TRUE(field->Capturing());
  ASSERT_NE(nullptr, field->StopButton());
  EXPECT_TRUE(field->StopButton()->Visible());
  EXPECT_EQ(std::vector<std::string>{folder + "/old.jpg"}, field->KnownFiles());
  Tick(500);
  EXPECT_TRUE(field->Capturing()) << "nothing new yet";
  EXPECT_FALSE(Source()->IsModifying());

  WritePictureFile(folder + "/new.png", 80, 40);
  WritePictureFile(folder + "/sub/new.jpg", 120, 30);
  Tick(499);
  EXPECT_TRUE(field->Capturing()) << "the poll is every 500 ms";
  Tick(1);
  EXPECT_FALSE(field->Capturing());
  EXPECT_FALSE(field->StopButton()->Visible());
  Apply();
  EXPECT_EQ((plat::TSize{60, 15}), StoredSize()) << "the jpg in the subfolder comes first";

  // Started again, both files are known: the png is never taken.
  field->ToggleFolderCapture();
  ASSERT_TRUE(field->Capturing());
  EXPECT_TRUE(field->StopButton()->Visible());
  Tick(500);
  EXPECT_TRUE(field->Capturing());
  TKRClickRec click;
  click.Sender = field->StopButton();
  field->StopButton()->DoClick(click);
  Run();
  EXPECT_FALSE(field->Capturing()) << "the small button stops";

  // Without UseCapture there is nothing to start.
  field->SetUseCapture(false);
  field->ToggleFolderCapture();
  EXPECT_FALSE(field->Capturing());
}

// The capture folder is made when missing.
TEST_F(ImageFieldTest, FolderCaptureMakesTheFolder) {
  const std::string folder = Path("new/capture");
  UseCaptureFolder(folder);
  TDImage* field = AddField();
  field->SetUseCapture(true);
  field->StartFolderCapture();
  EXPECT_TRUE(field->Capturing());
  EXPECT_TRUE(plat::DirectoryExists(folder));
  field->StopFolderCapture();
}

// A new file that another program holds is retried every 100 ms and taken once free; one held
// for 10 s ends the wait with an error notice naming it, and nothing is stored.
TEST_F(ImageFieldTest, ABusyNewFileIsWaitedForUpToItsLimit) {
  const std::string folder = Path("capture");
  UseCaptureFolder(folder);
  ASSERT_TRUE(plat::ForceDirectories(folder));
  TDImage* field = AddField();
  field->SetUseCapture(true);
  field->RefreshView();

  // Freed after a second.
  field->StartFolderCapture();
  WritePictureFile(folder + "/held.jpg", 30, 20);
  {
    plat::TFile writer(folder + "/held.jpg", plat::fmOpenWrite | plat::fmShareExclusive);
    Tick(500);
    EXPECT_FALSE(field->Capturing());
    EXPECT_TRUE(field->WaitingForFile());
    EXPECT_TEXT_EQ(folder + "/held.jpg", field->BusyFile());
    for (int i = 0; i < 10; ++i) Tick(100);
    EXPECT_TRUE(field->WaitingForFile());
    EXPECT_FALSE(Source()->IsModifying());
  }
  Tick(100);
  EXPECT_FALSE(field->WaitingForFile());
  Apply();
  EXPECT_EQ((plat::TSize{30, 20}), StoredSize());

  // Held past the limit.
  field->StartFolderCapture();
  WritePictureFile(folder + "/stuck.jpg", 10, 10);
  plat::TFile writer(folder + "/stuck.jpg", plat::fmOpenWrite | plat::fmShareExclusive);
  Tick(500);
  ASSERT_TRUE(field->WaitingForFile());
  for (int i = 0; i < 99; ++i) Tick(100);
  EXPECT_TRUE(field->WaitingForFile()) << "9.9 s";
  Tick(100);
  EXPECT_FALSE(field->WaitingForFile());
  EXPECT_FALSE(field->Capturing());
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice);
  EXPECT_NE(std::string::npos, notice->TextPanel()->Text().Text().find(folder + "/stuck.jpg"));
  EXPECT_FALSE(Source()->IsModifying()) << "nothing stored";
  EXPECT_EQ((plat::TSize{30, 20}), StoredSize());
}

}  // namespace image_field_test
}  // namespace kr
