// The image stores and the source and modification managers: the registry store on a temporary
// registry file (write, list, read, delete and every refusal), the read-only store of the embedded
// pictures, the built-in system pictures under the registry's, store registration, opening
// pictures through the source cache (a picture that cannot be read is logged once, in one line
// when the store has no such picture, and kept as an empty bitmap), the open checks that refuse
// deleting what is shown, and resized bitmaps shared by source, frame and size.
#include "ui/images/image_stores.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/registry/registry.h"
#include "foundation/text/md5.h"
#include "metadata/constructor/standard_types.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_fixture.h"
#include "ui/images/kr_bitmap.h"
#include "ui/images/registry_stores_fixture.h"

namespace kr {
namespace {

using TEntries = std::vector<std::pair<std::string, bool>>;  // name, is-folder

// Every item of a store's folder, sorted by name.
TEntries List(TImageCustomStore& store, std::string_view folder) {
  TEntries entries;
  TImageItemEnumRec rec;
  store.FindFirst(folder, rec);
  while (store.FindNext(rec)) entries.emplace_back(rec.Name, rec.IsFolder);
  store.FindClose(rec);
  std::sort(entries.begin(), entries.end());
  return entries;
}

TCellHolder ResCell(std::string_view name) { return CreateResImageStore()->ReadImage(name); }

// A name no earlier test of this process has used: the image manager and its caches live as
// long as the process.
std::string Unique(std::string_view stem) {
  static int counter = 0;
  return std::string(stem) + "_" + std::to_string(++counter);
}

class ImageStoresTest : public test::RegistryStoresTest {
 protected:
  static TImageSource Address(std::int32_t store, const std::string& name) {
    TImageSource source;
    source.Source.StoreIndex = store;
    source.Source.Name = name;
    return source;
  }

  TImageRegStore Sys{"Системные иконы", "SystemImages", "sys"};
};

// --- Registry store ----------------------------------------------------------------------------

TEST_F(ImageStoresTest, RegistryStoreWritesListsReadsAndDeletes) {
  TCellHolder ok = ResCell("ok");
  TCellHolder help = ResCell("help");
  Sys.WriteImage(ok.get(), "ok");
  Sys.WriteImage(help.get(), "folder\\help");
  Sys.CreateFolder("empty\\inner");

  EXPECT_TRUE(SameCell(Sys.ReadImage("ok").get(), ok.get()));
  EXPECT_TRUE(SameCell(Sys.ReadImage("folder\\help").get(), help.get()));
  EXPECT_EQ(List(Sys, ""), (TEntries{{"empty", true}, {"folder", true}, {"ok", false}}));
  EXPECT_EQ(List(Sys, "folder"), (TEntries{{"help", false}}));
  EXPECT_EQ(List(Sys, "empty"), (TEntries{{"inner", true}}));
  // The pictures live in the registry file under the store's root key.
  TCellHolder raw(RegIntReadCellAt("SystemImages\\folder\\help"));
  EXPECT_TRUE(SameCell(raw.get(), help.get()));

  // Writing again replaces the picture.
  Sys.WriteImage(help.get(), "ok");
  EXPECT_TRUE(SameCell(Sys.ReadImage("ok").get(), help.get()));

  Sys.DeleteImage("folder\\help");
  EXPECT_EQ(List(Sys, "folder"), TEntries{});
  EXPECT_THROW_MSG(Sys.ReadImage("folder\\help"), EKRImage,
                   "Не удалось прочесть изображение из реестра \"SystemImages\\folder\\help\"");
  Sys.DeleteFolder("empty");
  EXPECT_EQ(List(Sys, ""), (TEntries{{"folder", true}, {"ok", false}}));
}

TEST_F(ImageStoresTest, RegistryStoreRefusalsNameThePath) {
  TCellHolder ok = ResCell("ok");
  Sys.WriteImage(ok.get(), "a\\pic");
  struct TCase {
    const char* What;
    std::function<void()> Call;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {"missing picture", [&] { Sys.ReadImage("a\\none"); },
       "Не удалось прочесть изображение из реестра \"SystemImages\\a\\none\""},
      {"a folder is no picture", [&] { Sys.ReadImage("a"); },
       "Не удалось прочесть изображение из реестра \"SystemImages\\a\""},
      {"missing key of a picture", [&] { Sys.ReadImage("b\\pic"); },
       "Не удалось прочесть изображение из реестра \"SystemImages\\b\\pic\""},
      {"delete in a missing key", [&] { Sys.DeleteImage("b\\pic"); },
       "Не удалось открыть ключ в реестре \"SystemImages\\b\""},
      {"delete of a missing picture", [&] { Sys.DeleteImage("a\\none"); },
       "Не удалось удалить в реестре \"SystemImages\\a\\none\""},
      {"delete of a missing folder", [&] { Sys.DeleteFolder("a\\none"); },
       "Не удалось удалить в реестре \"SystemImages\\a\\none\""},
      // The store's root is no item of it: deleting it would take every picture.
      {"delete of the root", [&] { Sys.DeleteFolder(""); },
       "Не удалось удалить в реестре \"SystemImages\""},
      {"write of no cell", [&] { Sys.WriteImage(nullptr, "x"); },
       "Не удалось разместить в реестре изображение \"SystemImages\\x\""},
      {"write over a folder", [&] { Sys.WriteImage(ok.get(), "a"); },
       "Не удалось разместить в реестре изображение \"SystemImages\\a\""},
      {"list of a missing folder", [&] { List(Sys, "b"); },
       "Не удалось открыть ключ в реестре SystemImages\\b"},
      // Names with a part of no characters would make keys or values without a name.
      {"write of a name ending in a separator", [&] { Sys.WriteImage(ok.get(), "b\\"); },
       "Не удалось разместить в реестре изображение \"SystemImages\\b\\\""},
      {"write of an empty middle part", [&] { Sys.WriteImage(ok.get(), "b\\\\c"); },
       "Не удалось разместить в реестре изображение \"SystemImages\\b\\\\c\""},
      {"folder ending in a separator", [&] { Sys.CreateFolder("\\b\\"); },
       "Не удалось создать папку в реестре \"SystemImages\\b\\\""},
      {"folder with an empty middle part", [&] { Sys.CreateFolder("b\\\\c"); },
       "Не удалось создать папку в реестре \"SystemImages\\b\\\\c\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_THROW_MSG(c.Call(), EKRImage, c.Message);
  }
  EXPECT_TRUE(SameCell(Sys.ReadImage("a\\pic").get(), ok.get())) << "nothing was lost";
  EXPECT_EQ(List(Sys, ""), (TEntries{{"a", true}})) << "no key was made by a refused name";

  // A picture without a name, on a store never written, would put a value in place of the
  // store's root key and refuse every later write.
  TImageRegStore fresh{"Новое", "FreshImages", "new"};
  for (const char* name : {"", "\\"}) {
    EXPECT_THROW_MSG(fresh.WriteImage(ok.get(), name), EKRImage,
                     "Не удалось разместить в реестре изображение \"FreshImages\"");
  }
  fresh.WriteImage(ok.get(), "f\\pic");
  EXPECT_TRUE(SameCell(fresh.ReadImage("f\\pic").get(), ok.get()));

  // Without a registry every operation is refused with its own message.
  CloseRegistryFile();
  EXPECT_THROW_MSG(Sys.WriteImage(ok.get(), "x"), EKRImage,
                   "Не удалось разместить в реестре изображение \"SystemImages\\x\"");
  EXPECT_THROW_MSG(Sys.CreateFolder("f"), EKRImage,
                   "Не удалось создать папку в реестре \"SystemImages\\f\"");
  EXPECT_THROW_MSG(Sys.ReadImage("a\\pic"), EKRImage,
                   "Не удалось прочесть изображение из реестра \"SystemImages\\a\\pic\"");
}

TEST_F(ImageStoresTest, RegistryEnumerationEndedEarlyIsClosedAndStartsAgain) {
  TCellHolder ok = ResCell("ok");
  for (const char* name : {"p1", "p2", "p3"}) Sys.WriteImage(ok.get(), name);
  TImageItemEnumRec rec;
  Sys.FindFirst("", rec);
  ASSERT_TRUE(Sys.FindNext(rec));
  Sys.FindClose(rec);
  EXPECT_EQ(rec.State, nullptr);
  // Many enumerations dropped half way leave no key open behind them.
  for (int i = 0; i < 100; ++i) {
    TImageItemEnumRec dropped;
    Sys.FindFirst("", dropped);
    ASSERT_TRUE(Sys.FindNext(dropped));
  }
  EXPECT_EQ(List(Sys, "").size(), 3u);
  // The end stays the end.
  Sys.FindFirst("", rec);
  while (Sys.FindNext(rec)) {
  }
  EXPECT_FALSE(Sys.FindNext(rec));
  Sys.FindClose(rec);
}

// --- Embedded pictures -------------------------------------------------------------------------

struct TResPicture {
  const char* Name;
  std::int32_t Width, Height, Frames, Rate;
};
const TResPicture kResPictures[] = {
    {"apply", 32, 32, 1, 0},
    {"cancel", 32, 32, 1, 0},
    {"ctl_checkbox", 16, 16, 2, 5},
    {"ctl_close", 12, 12, 1, 0},
    {"ctl_combo_down", 11, 11, 1, 0},
    {"ctl_maximize", 12, 12, 1, 0},
    {"ctl_radio", 16, 16, 2, 5},
    {"ctl_scroll_down", 9, 9, 1, 0},
    {"ctl_scroll_left", 9, 9, 1, 0},
    {"ctl_scroll_right", 9, 9, 1, 0},
    {"ctl_scroll_thumb_horiz", 18, 10, 1, 0},
    {"ctl_scroll_thumb_vert", 10, 18, 1, 0},
    {"ctl_scroll_up", 9, 9, 1, 0},
    {"error", 64, 64, 1, 0},
    {"folder", 65, 65, 1, 0},
    {"help", 64, 64, 1, 0},
    {"info", 64, 64, 1, 0},
    {"ok", 32, 32, 1, 0},
    {"warning", 64, 64, 1, 0},
};

TEST(ImageResStore, ListsTheNineteenPicturesAsBitmapCellsOfTheProgram) {
  std::unique_ptr<TImageCustomStore> res = CreateResImageStore();
  EXPECT_TEXT_EQ("Встроенные системные иконы", res->GetName());
  EXPECT_EQ(res->Prefix, "res");

  TImageItemEnumRec rec;
  res->FindFirst("any folder", rec);
  std::vector<std::string> names;
  while (res->FindNext(rec)) {
    EXPECT_FALSE(rec.IsFolder);
    names.push_back(rec.Name);
  }
  res->FindClose(rec);
  ASSERT_EQ(names.size(), std::size(kResPictures));

  for (std::size_t i = 0; i < names.size(); ++i) {
    const TResPicture& want = kResPictures[i];
    SCOPED_TRACE(want.Name);
    EXPECT_EQ(names[i], want.Name);
    TCellHolder cell = res->ReadImage(names[i]);
    ASSERT_EQ(CellKind(cell.get()), kCellBitmap);
    const std::uint8_t* data = CellData(cell.get());
    ASSERT_GT(CellDataSize(cell.get()), 52u);
    // The program's own resources: version 513, the digest over the payload, zlib at level 9.
    EXPECT_EQ(std::memcmp(data, "kri", 4), 0);
    EXPECT_EQ(LoadLE32(data + 4), 513u);
    TMD5Digest digest{};
    MD5OfBuffer(data + 50, CellDataSize(cell.get()) - 50, digest);
    EXPECT_EQ(std::memcmp(digest.data(), data + 34, 16), 0);
    EXPECT_EQ(data[50], 0x78);
    EXPECT_EQ(data[51], 0xDA);

    std::unique_ptr<TKRBitmap> bitmap = TKRBitmap::CreateFromCell(cell.get());
    EXPECT_EQ(bitmap->Width(), want.Width);
    EXPECT_EQ(bitmap->Height(), want.Height);
    EXPECT_EQ(bitmap->FrameCount(), want.Frames);
    // Fields of the packed record are copied before they are compared.
    const TKRBitmapInfo info = bitmap->Info();
    EXPECT_EQ(std::int32_t{info.FrameRate}, want.Rate);
    EXPECT_EQ(int{info.AnimationMode}, 0);
    EXPECT_TRUE(bitmap->HasAlpha());
  }
}

TEST(ImageResStore, FindsNamesWithoutRegardToCaseAndRefusesEveryChange) {
  std::unique_ptr<TImageCustomStore> res = CreateResImageStore();
  EXPECT_TRUE(SameCell(res->ReadImage("HELP").get(), res->ReadImage("help").get()));
  EXPECT_THROW_MSG(res->ReadImage("nope"), plat::Exception, "Resource nope not found");

  TCellHolder ok = res->ReadImage("ok");
  const std::vector<std::function<void()>> changes = {
      [&] { res->WriteImage(ok.get(), "new"); },
      [&] { res->DeleteImage("ok"); },
      [&] { res->CreateFolder("folder"); },
      [&] { res->DeleteFolder("folder"); },
  };
  for (const auto& change : changes) EXPECT_THROW_MSG(change(), EKRImage, "Недопустимая операция");
  EXPECT_TRUE(SameCell(res->ReadImage("ok").get(), ok.get()));
}

// --- Built-in system pictures ------------------------------------------------------------------

// The pictures the program's own dialogs and actions ask the "sys" store for, by default
// address: the login dialog and its quick buttons, the desktop choice, the session's actions, the
// start picture of an automatic login, the forms' standard buttons, check boxes and field actions
// and the tree's node button (the check box and the node button with a frame per state).
struct TSystemPicture {
  const char* Name;
  std::int32_t Width, Height;
  int Frames = 1;
};
const TSystemPicture kSystemPictures[] = {
    {"accessuser", 32, 32}, {"designer", 32, 32},       {"exit", 32, 32},
    {"logout", 32, 32},     {"user", 32, 32},           {"view", 32, 32},
    {"apply", 32, 32},      {"cancel", 32, 32},         {"checkbox", 16, 16, 2},
    {"date", 32, 32},       {"desktop", 32, 32},        {"down", 32, 32},
    {"edit", 32, 32},       {"new", 32, 32},            {"ok", 32, 32},
    {"tree_status", 11, 11, 2},
    {"ext\\login", 260, 60}, {"ext\\splash", 400, 240},
};

TEST_F(ImageStoresTest, AFreshRegistryHasTheBuiltInSystemPictures) {
  TImageCustomStore& sys = *Man().GetStore(2);
  auto expectPicture = [&](std::string_view name, std::int32_t width, std::int32_t height,
                           int frames) {
    SCOPED_TRACE(std::string(name));
    TCellHolder cell = sys.FindImage(name);
    ASSERT_NE(cell, nullptr);
    ASSERT_EQ(CellKind(cell.get()), kCellBitmap);
    std::unique_ptr<TKRBitmap> bitmap = TKRBitmap::CreateFromCell(cell.get());
    EXPECT_EQ(bitmap->Width(), width);
    EXPECT_EQ(bitmap->Height(), height);
    EXPECT_EQ(bitmap->FrameCount(), frames);
    EXPECT_TRUE(bitmap->HasAlpha());
    EXPECT_TRUE(SameCell(sys.ReadImage(name).get(), cell.get()));
  };
  for (const TSystemPicture& want : kSystemPictures) {
    expectPicture(want.Name, want.Width, want.Height, want.Frames);
  }
  // The data start makes each standard type's icon from the picture its row names.
  for (const TStandardTypeRow& row : StandardTypeRows()) expectPicture(row.Icon, 32, 32, 1);
  // Built-in names are found in any letter case, with or without the leading "\\".
  EXPECT_TRUE(SameCell(sys.ReadImage("\\EXT\\Login").get(), sys.ReadImage("ext\\login").get()));
  // Reading wrote nothing: the registry has no key of the store.
  EXPECT_LT(RegIntOpenKey(0, "SystemImages"), 0);
  // The collection has no built-in pictures.
  EXPECT_EQ(Man().GetStore(3)->FindImage("accessuser"), nullptr);
}

TEST_F(ImageStoresTest, RegistryPicturesTakeThePlaceOfBuiltInOnesAndBothAreListed) {
  TImageRegStore sys{"Системные иконы", "SystemImages", "sys", std::string(kBuiltInSystemImageType)};
  auto has = [](const TEntries& entries, const std::string& name, bool folder) {
    return std::count(entries.begin(), entries.end(), std::pair{name, folder});
  };
  // A fresh registry: the built-in items alone, each folder once.
  const TEntries fresh = List(sys, "");
  TEntries root = fresh;
  EXPECT_EQ(has(root, "accessuser", false), 1);
  EXPECT_EQ(has(root, "ext", true), 1);
  EXPECT_EQ(has(root, "types", true), 1);
  EXPECT_EQ(List(sys, "ext"), (TEntries{{"login", false}, {"splash", false}}));
  EXPECT_EQ(List(sys, "\\ext\\"), List(sys, "ext"));
  EXPECT_THROW_MSG(List(sys, "accessuser"), EKRImage,
                   "Не удалось открыть ключ в реестре SystemImages\\accessuser");

  // A picture written under a built-in name stands in for it and is listed once; other names
  // and other letter cases are pictures of their own.
  TCellHolder ok = ResCell("ok");
  TCellHolder builtIn = sys.ReadImage("ext\\login");
  sys.WriteImage(ok.get(), "ext\\login");
  sys.WriteImage(ok.get(), "ext\\mine");
  sys.WriteImage(ok.get(), "Accessuser");
  EXPECT_TRUE(SameCell(sys.ReadImage("ext\\login").get(), ok.get()));
  EXPECT_FALSE(SameCell(sys.ReadImage("accessuser").get(), ok.get()));
  EXPECT_EQ(List(sys, "ext"), (TEntries{{"login", false}, {"mine", false}, {"splash", false}}));
  root = List(sys, "");
  EXPECT_EQ(has(root, "ext", true), 1);
  EXPECT_EQ(has(root, "accessuser", false), 1);
  EXPECT_EQ(has(root, "Accessuser", false), 1);
  EXPECT_EQ(root.size(), fresh.size() + 1) << "only \"Accessuser\" is new at the top";

  // Deleting the registry's picture brings the built-in one back; a built-in one is not deleted.
  sys.DeleteImage("ext\\login");
  EXPECT_TRUE(SameCell(sys.ReadImage("ext\\login").get(), builtIn.get()));
  EXPECT_THROW_MSG(sys.DeleteImage("ext\\login"), EKRImage,
                   "Не удалось удалить в реестре \"SystemImages\\ext\\login\"");
  EXPECT_THROW_MSG(sys.DeleteImage("view"), EKRImage,
                   "Не удалось удалить в реестре \"SystemImages\\view\"");
  EXPECT_NE(sys.FindImage("view"), nullptr);
}

// --- Registration ------------------------------------------------------------------------------

TEST_F(ImageStoresTest, StoresTakeTheirIndexOnce) {
  TKRImageMan& man = Man();
  EXPECT_EQ(man.GetStore(1)->Prefix, "res");
  EXPECT_EQ(man.GetStore(2)->Prefix, "sys");
  EXPECT_TEXT_EQ("Системные иконы", man.GetStore(2)->GetName());
  EXPECT_EQ(static_cast<TImageRegStore*>(man.GetStore(2))->Root(), "SystemImages");
  EXPECT_EQ(man.GetStore(3)->Prefix, "col");
  EXPECT_TEXT_EQ("Коллекция изображений", man.GetStore(3)->GetName());
  EXPECT_EQ(static_cast<TImageRegStore*>(man.GetStore(3))->Root(), "ImageCollection");

  EXPECT_THROW_MSG(
      man.RegisterStore(std::make_unique<TImageRegStore>("Другие", "Other", "oth"), 2), EKRImage,
      "Хранилище с заданным индексом уже зарегистрировано");
  EXPECT_EQ(man.GetStore(2)->Prefix, "sys");
  EXPECT_THROW(man.GetStore(0), plat::Exception);
  EXPECT_THROW(man.GetStore(man.StoreCount() + 1), plat::Exception);
}

TEST_F(ImageStoresTest, OneSourceManagerAndOneModifyManager) {
  ImageMan();
  EXPECT_THROW_MSG(TImageSourceMan(), EKRImage, "ImageSourceMan уже создан");
  EXPECT_THROW_MSG(TImageModifyMan(), EKRImage, "ImageModifyMan уже создан");
}

// --- Opening pictures --------------------------------------------------------------------------

TEST_F(ImageStoresTest, AMissingPictureIsLoggedOnceAndKeptAsOneEmptyBitmap) {
  TImageSourceMan& sources = Man().SourceMan();
  const std::string name = Unique("missing");
  const TImageSource key = Address(2, name);
  TSourceRec* first = sources.Open(key);
  TSourceRec* second = sources.Open(key);
  EXPECT_EQ(first, second);
  ASSERT_NE(first->Bitmap, nullptr);
  EXPECT_EQ(first->Bitmap->Width(), 0);
  EXPECT_EQ(first->Bitmap->Height(), 0);
  EXPECT_EQ(first->Bitmap->FrameCount(), 0);
  EXPECT_EQ(sources.Cache().RecordAt(first->CacheId - 1).Count, 2);
  sources.Release(first);
  sources.Release(second);
  EXPECT_EQ(sources.Cache().RecordAt(first->CacheId - 1).Count, 0);
  sources.Release(nullptr);

  // A store index with no store is logged with an empty store name.
  TSourceRec* nowhere = sources.Open(Address(99, name));
  EXPECT_EQ(nowhere->Bitmap->Width(), 0);
  sources.Release(nowhere);

  const std::vector<std::string> expected = {
      "Open: Не удалось загрузить изображение \"Системные иконы: " + name + "\"",
      "Open: Не удалось загрузить изображение \": " + name + "\"",
  };
  EXPECT_EQ(Lines("ImageMan"), expected);
}

// A picture asked for before its store can answer (early in the start, the registry file not
// open yet) is empty only until the store can: the image that asked, a new one and a resized
// copy then show the picture.
TEST_F(ImageStoresTest, APictureAskedForBeforeItsStoreCanAnswerShowsOnceItCan) {
  TKRImageMan& man = Man();
  const std::string name = Unique("early");
  TImageModifiers size;
  size.Value[5] = 12;
  size.Argument[5] = 10;
  CloseRegistryFile();
  TKRImage early;
  early.SetAddress("sys>" + name, 0);
  EXPECT_EQ(early.GetFrame(0)->BitmapInfo().Width, 0);
  TModifyRec* resized = man.ModifyMan().Get(Address(2, name), size, 0);
  EXPECT_EQ(resized->Bitmap, nullptr);
  man.ModifyMan().Release(resized);

  ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
  TCellHolder cell = test::MakeSolidCell({.Width = 6, .Height = 5}, test::Bgra(1, 2, 3, 255));
  man.GetStore(2)->WriteImage(cell.get(), name);
  EXPECT_EQ(early.GetFrame(0)->BitmapInfo().Width, 6);
  TKRImage later;
  later.SetAddress("sys>" + name, 0);
  EXPECT_EQ(later.GetFrame(0)->BitmapInfo().Height, 5);
  resized = man.ModifyMan().Get(Address(2, name), size, 0);
  ASSERT_NE(resized->Bitmap, nullptr);
  EXPECT_EQ(resized->Bitmap->Width(), 12);
  man.ModifyMan().Release(resized);
}

// A picture written over (or deleted and written again) in its store is read again: the image
// that shows it, a new one and a resized copy show the new picture, not the cached old one.
TEST_F(ImageStoresTest, APictureWrittenOverShowsItsNewContent) {
  TKRImageMan& man = Man();
  TImageCustomStore& sys = *man.GetStore(2);
  const std::string name = Unique("rewritten");
  TImageModifiers size;
  size.Value[5] = 8;
  size.Argument[5] = 8;
  const auto put = [&](std::int32_t width, std::int32_t height) {
    TCellHolder cell = test::MakeSolidCell({.Width = width, .Height = height},
                                           test::Bgra(9, 9, 9, 255));
    sys.WriteImage(cell.get(), name);
  };
  put(4, 4);
  TKRImage shown;
  shown.SetAddress("sys>" + name, 0);
  EXPECT_EQ(shown.GetFrame(0)->BitmapInfo().Width, 4);
  TModifyRec* resized = man.ModifyMan().Get(Address(2, name), size, 0);
  ASSERT_NE(resized->Bitmap, nullptr);
  const std::uint8_t oldPixel = resized->Bitmap->FramePtr(0)[0];
  man.ModifyMan().Release(resized);

  put(6, 5);
  EXPECT_EQ(shown.GetFrame(0)->BitmapInfo().Width, 6);
  TKRImage fresh;
  fresh.SetAddress("sys>" + name, 0);
  EXPECT_EQ(fresh.GetFrame(0)->BitmapInfo().Height, 5);

  // Deleted while nothing shows it, then written again with another colour.
  shown.Clear();
  fresh.Clear();
  sys.DeleteImage(name);
  TCellHolder other = test::MakeSolidCell({.Width = 6, .Height = 5}, test::Bgra(200, 9, 9, 255));
  sys.WriteImage(other.get(), name);
  resized = man.ModifyMan().Get(Address(2, name), size, 0);
  ASSERT_NE(resized->Bitmap, nullptr);
  EXPECT_NE(resized->Bitmap->FramePtr(0)[0], oldPixel);
  man.ModifyMan().Release(resized);
}

TEST_F(ImageStoresTest, AMissingPictureIsOneLogLineWithoutAStackAndAFaultKeepsItsStack) {
  // The exception log as the program starts it: every raise is logged with its stack.
  InitDebugHooks();
  AddExceptionLogFilter(QuietErrorFilter);
  struct THooksGuard {
    ~THooksGuard() { DoneDebugHooks(); }
  } hooks;
  ASSERT_TRUE(HasSymbols());
  TImageSourceMan& sources = Man().SourceMan();
  const std::string missing = Unique("missing");
  auto open = [&](std::int32_t store, const std::string& name) {
    TSourceRec* record = sources.Open(Address(store, name));
    const std::int32_t width = record->Bitmap->Width();
    sources.Release(record);
    return width;
  };

  // Addresses that name nothing in the "sys", "res" and "col" stores; one that is there.
  EXPECT_EQ(open(2, missing), 0);
  EXPECT_EQ(open(1, missing), 0);
  EXPECT_EQ(open(3, "folder\\" + missing), 0);
  EXPECT_EQ(open(2, "ext\\splash"), 400);
  const std::vector<std::string> expected = {
      "Open: Не удалось загрузить изображение \"Системные иконы: " + missing + "\"",
      "Open: Не удалось загрузить изображение \"Встроенные системные иконы: " + missing + "\"",
      "Open: Не удалось загрузить изображение \"Коллекция изображений: folder\\" + missing + "\"",
  };
  EXPECT_EQ(Lines("ImageMan"), expected);
  EXPECT_EQ(Lines("Debug"), std::vector<std::string>{});
  EXPECT_EQ(Lines("Stack"), std::vector<std::string>{});

  // A picture that is there but does not decode is a fault: its exception and stack come first.
  const std::string damaged = Unique("damaged");
  TCellHolder text(StringToCell("not a picture"));
  Man().GetStore(2)->WriteImage(text.get(), damaged);
  EXPECT_EQ(open(2, damaged), 0);
  const std::vector<std::string> debug = Lines("Debug");
  ASSERT_GE(debug.size(), 3u);
  EXPECT_EQ(debug[0], "-");
  EXPECT_FALSE(Lines("Stack").empty());
  EXPECT_EQ(Lines("ImageMan").back(),
            "Open: Не удалось загрузить изображение \"Системные иконы: " + damaged + "\"");
}

TEST_F(ImageStoresTest, PicturesAreDecodedOncePerAddressOrDigest) {
  TImageSourceMan& sources = Man().SourceMan();
  const std::string name = Unique("shared");
  TCellHolder info = ResCell("info");
  Man().GetStore(2)->WriteImage(info.get(), name);

  TSourceRec* a = sources.Open(Address(2, name));
  TSourceRec* b = sources.Open(Address(2, name));
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->Bitmap->Width(), 64);
  EXPECT_TRUE(sources.Cache().IsShared(a->CacheId));

  // The same picture handed in is found by its digest, under any name.
  TImageSource embedded;
  embedded.Source.Embedded = true;
  std::memcpy(embedded.Digest.data(), CellData(info.get()) + 34, 16);
  TSourceRec* c = sources.Open(embedded, info.get());
  EXPECT_NE(c, a);
  embedded.Source.Name = "other";
  EXPECT_EQ(sources.Open(embedded, nullptr), c) << "found again, the cell is not read";
  EXPECT_EQ(c->Bitmap->Width(), 64);
  // A picture handed in that is no bitmap cell is the caller's error.
  TImageSource broken;
  broken.Source.Embedded = true;
  broken.Digest.fill(0xEE);
  TCellHolder text(StringToCell("not a picture"));
  EXPECT_THROW(sources.Open(broken, text.get()), EKRException);

  for (TSourceRec* r : {a, b, c, c}) sources.Release(r);
}

TEST_F(ImageStoresTest, OpenPicturesAndTheirFoldersAreNotDeleted) {
  TKRImageMan& man = Man();
  TImageCustomStore& sys = *man.GetStore(2);
  const std::string folder = Unique("shown");
  const std::string picture = folder + "\\pic";
  TCellHolder ok = ResCell("ok");
  sys.WriteImage(ok.get(), picture);
  sys.CreateFolder(folder.substr(0, folder.size() - 1));  // a folder whose name starts the same

  TSourceRec* shown = man.SourceMan().Open(Address(2, picture));
  EXPECT_EQ(shown->Bitmap->Width(), 32);
  EXPECT_THROW_MSG(sys.DeleteImage(picture), EKRImage,
                   "Данное изображение открыто - удаление невозможно");
  EXPECT_THROW_MSG(sys.DeleteFolder(folder), EKRImage, "Данная папка открыта - удаление невозможно");
  // Only the folder itself and the folders around it are held.
  sys.DeleteFolder(folder.substr(0, folder.size() - 1));
  // The same name in another store is another picture.
  TImageRegStore other("Другие", "SystemImages", "oth");
  other.DeleteImage(picture);
  sys.WriteImage(ok.get(), picture);

  man.SourceMan().Release(shown);
  sys.DeleteImage(picture);
  sys.DeleteFolder(folder);
  EXPECT_THROW(sys.ReadImage(picture), EKRImage);
}

// --- Resized bitmaps ---------------------------------------------------------------------------

TEST_F(ImageStoresTest, ResizedBitmapsAreSharedBySourceFrameAndSize) {
  TImageModifyMan& resized = Man().ModifyMan();
  const TImageSource folder = Address(1, "folder");
  TImageModifiers size;
  size.Value = {9, 9, 9, 9, 9, 32};  // only the target size counts
  size.Argument = {1, 1, 1, 1, 1, 24};

  TModifyRec* a = resized.Get(folder, size, 0);
  ASSERT_NE(a->Bitmap, nullptr);
  EXPECT_EQ(a->Bitmap->Width(), 32);
  EXPECT_EQ(a->Bitmap->Height(), 24);
  EXPECT_EQ(a->Modifications.Value[0], 0);
  TImageModifiers same;
  same.Value[5] = 32;
  same.Argument[5] = 24;
  TModifyRec* b = resized.Get(folder, same, 0);
  EXPECT_EQ(a, b);

  // A shared record is left to its other holder: the refresh gives another one.
  TImageModifiers larger;
  larger.Value[5] = 40;
  larger.Argument[5] = 40;
  TModifyRec* c = resized.Refresh(b, larger);
  EXPECT_NE(c, a);
  EXPECT_EQ(c->Bitmap->Width(), 40);
  EXPECT_FALSE(resized.Cache().IsShared(a->CacheId));
  // A record with one holder is computed again in place.
  TModifyRec* d = resized.Refresh(c, same);
  EXPECT_EQ(d, c);
  EXPECT_EQ(d->Bitmap->Width(), 32);
  EXPECT_EQ(d->Bitmap->Height(), 24);

  // No target size, a refused size or a frame the picture does not have: no bitmap.
  TModifyRec* none = resized.Get(folder, TImageModifiers(), 0);
  EXPECT_EQ(none->Bitmap, nullptr);
  TImageModifiers tiny;
  tiny.Value[5] = 1;
  tiny.Argument[5] = 1;
  TModifyRec* refused = resized.Get(folder, tiny, 0);
  EXPECT_EQ(refused->Bitmap, nullptr);
  TModifyRec* noFrame = resized.Get(folder, same, 3);
  EXPECT_EQ(noFrame->Bitmap, nullptr);
  // Each frame of an animated picture is resized apart.
  TModifyRec* second = resized.Get(Address(1, "ctl_checkbox"), same, 1);
  TModifyRec* first = resized.Get(Address(1, "ctl_checkbox"), same, 0);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->Bitmap->Width(), 32);

  for (TModifyRec* r : {a, d, none, refused, noFrame, second, first}) resized.Release(r);
  resized.Release(nullptr);
}

}  // namespace
}  // namespace kr
