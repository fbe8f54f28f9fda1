// Arbitrary text handed to each of the five imports of the retail-market configuration over the
// retail test data: a malformed line raises an error, which is the answer; nothing may crash,
// read out of bounds or run without end. The imports run inside an outer write block that is
// cancelled at the end, so every input starts from the same data.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>

#include <filesystem>

#include "../tests/data/retail_support.h"
#include "fuzz_support.h"
#include "data/retail/retail_imports.h"
#include "foundation/cells/cell_tree.h"
#include "platform/codepage.h"
#include "platform/stream.h"

namespace {

using namespace kr;

// Pictures of any file: its bytes are the picture.
class TFuzzPictures : public TPictureLoader {
 public:
  int ImageFileKind(std::string_view) override { return 1; }
  std::unique_ptr<TObject> LoadPictureStream(int, plat::TStream& stream) override {
    auto picture = std::make_unique<TBytes>();
    picture->Bytes.resize(static_cast<std::size_t>(std::min<std::int64_t>(stream.Size(), 4096)));
    stream.ReadBuffer(picture->Bytes.data(), static_cast<std::int64_t>(picture->Bytes.size()));
    return picture;
  }
  std::string BitmapCell(TObject& picture) override { return static_cast<TBytes&>(picture).Bytes; }
  struct TBytes : TObject {
    std::string Bytes;
  };
};

struct TFuzzData {
  TFuzzData() {
    PlaceKindTable() = {{"01", "Сектор А"}, {"02", "Сектор Б"}};
    // One picture file for the photo import to find: place kind 01, place 7.
    std::filesystem::create_directories(PhotoFolder);
    const std::string name = PhotoFolder + "/" + plat::AnsiToUtf8("Сектор А - 007.jpg");
    fuzz::WriteFile(name, reinterpret_cast<const std::uint8_t*>("JPG"), 3);
    PlaceCategoryTable() = {{"K1", "Павильон"}};
    TRetailImportServices part;
    part.Pictures = &Pictures;
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(part));
    // A place of category "Павильон" and a person with a seller card, so that the contract
    // import reaches its write paths.
    TTransactionBlocks& blocks = *Data.Blocks;
    TWriteBlock block(blocks);
    const TObjId kind = QCreateObjectByIDT(retail::kPlaceKindIDT);
    QSetStrValue(retail::kTextIDA, 0, "Павильон");
    const TObjId place = QCreateObjectByIDT(retail::kPlace::IDT);
    QSetStrValue(retail::kPlace::Number, 0, "007");
    QSetRefValue(retail::kPlace::Kind, 0, kind);
    const TObjId card = QCreateObjectByIDT(retail::kSellerCard::IDT);
    const TObjId person = QCreateObjectByIDT(retail::kTenant::IDT);
    QSetRefValue(retail::kTenant::SellerCard, 0, card);
    QMakeObjectCurrent(kSuperObjectId);
    QListInsertByPath(TAtomString::CreateStr("Павильон").get(), *TAtomDataAddr::CreateID(kind),
                      {retail::kSuper::PlaceKinds}, {0});
    QListInsertByPath(TAtomString::CreateStr("007").get(), *TAtomDataAddr::CreateID(place),
                      {retail::kSuper::Places}, {0});
    QListInsertByPath(TAtomString::CreateStr("Иванов").get(), *TAtomDataAddr::CreateID(person),
                      {retail::kSuper::Persons}, {0});
    block.End(true);
  }

  const std::string PhotoFolder = fuzz::ProcessPath("retail_import_photos");
  test::TRetailData Data;
  TFuzzPictures Pictures;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
};

TFuzzData& FuzzData() {
  static TFuzzData* data = new TFuzzData;  // lives through the run
  return *data;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  FuzzData();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  TFuzzData& data = FuzzData();
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  using TImport = void (*)(std::string_view);
  static const TImport kImports[] = {
      ImportTenants, ImportContracts, ImportTenantsWithPlaces, ImportSellers,
      [](std::string_view t) { ImportPhotos(t, FuzzData().PhotoFolder); }};
  for (TImport import : kImports) {
    TWriteBlock outer(*data.Data.Blocks);  // every block of the import joins it; cancelled
    try {
      import(text);
    } catch (const std::exception&) {
    }
  }
  return 0;
}
