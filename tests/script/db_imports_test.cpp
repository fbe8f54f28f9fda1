// The retail configuration's import functions of the DB unit over the retail declaration: each
// hands the script's file text to its import routine and returns nil; the routine's errors reach
// the script with their own texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "data/retail/retail_imports.h"
#include "data/retail/retail_model.h"
#include "data/retail_support.h"
#include "db_script_support.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "script/units/db_unit.h"
#include "support/text_print.h"

namespace kr {
namespace {

using namespace retail;

// A script string literal of the text: line ends, quotes and backslashes escaped.
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    // A carriage return matches no branch and is dropped, so texts with CRLF and LF line ends give
    // the same literal.
    if (c == '\n')
      quoted += "\\n";
    else if (c == '"' || c == '\\')
      quoted += std::string("\\") + c;
    else if (c != '\r')
      quoted += c;
  }
  return quoted + "\"";
}

// A RENTERIMPORT line of tenant i. The number goes into the names and document numbers, so
// different i give different people: 1 gives "Фамилия1 Имя1 Отчество1".
std::string TenantLine(int i) {
  const std::string n = std::to_string(i);
  return "ФЛ;Фамилия" + n + ";Имя" + n + ";Отчество" + n +
         ";01.02.1970;4501;12345" + n + ";15.03.2001;ОВД;7701" + n + ";01.01.2005;Москва;+7;";
}

// A 14-field line of the tenants-with-places import: tenant n holding place 10n by contract Д-n.
std::string LeaseLine(int i) {
  // For i = 1 this names place 101 and contract Д-1. Empty fields keep their separators, since the
  // columns are told by position.
  const std::string n = std::to_string(i);
  return n + ";Иванов" + n + " Иван Иванович;;;10" + n + ";Павильон;Север;Д-" + n +
         ";01.01.2020;31.12.2020;;;;";
}

// Gives each test fresh retail data and a script root over it, with helpers that run a script and
// then look at the stored objects and the log.
class DbImportTest : public test::MetaLogTest {
 protected:
  void SetUp() override {
    MetaLogTest::SetUp();
    Data = std::make_unique<test::TRetailData>();
    Root = test::MakeDataUnitsRoot();
  }
  void TearDown() override {
    // The reverse of SetUp: the root goes while the data it works on still exists, and the base
    // class comes last.
    Root.reset();
    Data.reset();
    MetaLogTest::TearDown();
  }
  std::string Run(std::string_view text) { return test::RunScriptText(Root.get(), text); }
  std::size_t Count(std::int32_t idt) { return Data->StoredObjects(idt).size(); }
  std::string Text(TObjId id, std::int32_t ida) {
    // Attributes are read inside a read block; it ends on return, after the text has been fetched.
    TReadBlock block(*Data->Blocks);
    return ReadObjAttrStrByID(id, ida, 0);
  }
  std::size_t LogCount(std::string_view prefix) {
    std::size_t count = 0;
    // With start position 0, rfind tests only the beginning of the line; the comparison adds 0 or
    // 1.
    for (const std::string& line : Lines("RetailMarketTaskDVAlt"))
      count += line.rfind(prefix, 0) == 0;
    return count;
  }

  // Declared before Root, so that Root is destroyed first even where TearDown did not reset it.
  std::unique_ptr<test::TRetailData> Data;
  std::unique_ptr<TContext> Root;
};

TEST_F(DbImportTest, TheDeclarationsGiveTheParametersHelpAndAnUncheckedResult) {
  struct TRow {
    const char* Name;
    std::vector<std::string> Params;
    const char* Help;  // nil: the implementer's caption
  };
  const TRow rows[] = {
      {"RENTERIMPORT", {"FILE_TEXT"}, "Специфичный импорт данных"},
      {"RENTERIMPORT_FOTO", {"FILE_TEXT"}, "Специфичный импорт данных - фото"},
      {"RENTERIMPORT_DOGOVORS", {"FILE_TEXT"}, "Специфичный импорт данных - договора"},
      {"LEASEIMPORT", {"FILE_TEXT", "PARAM"}, nullptr},
      {"LEASEIMPORT2", {"FILE_TEXT", "PARAM"}, nullptr},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TFunctionDecl* decl = FindScriptFunction(Root.get(), std::string("DB::") + row.Name);
    ASSERT_NE(decl, nullptr);
    ASSERT_NE(decl->ParamNames(), nullptr);
    EXPECT_EQ(row.Params, *decl->ParamNames());
    if (row.Help)
      EXPECT_TEXT_EQ(row.Help, decl->Help());
    else
      EXPECT_EQ(0u, decl->Help().rfind("Специфичный импорт данных - ", 0));
    for (const std::string& param : row.Params) {
      TValuePhys phys;
      decl->GetParamType(Root.get(), param, phys);
      EXPECT_EQ(1, phys.Kind);
      EXPECT_EQ("TAtomString", phys.ClassName);
    }
    // Filled with other values beforehand, so a Kind of 0 proves that GetResultType wrote it.
    TValuePhys result{7, "x"};
    decl->GetResultType(Root.get(), nullptr, result);
    EXPECT_EQ(0, result.Kind);
  }
  EXPECT_NE(std::string::npos,
            FindScriptFunction(Root.get(), "LEASEIMPORT2")->Help().find("prodavci"));
}

TEST_F(DbImportTest, RenterImportMakesTheTenantsOfItsText) {
  // The functions are also found without the DB:: prefix.
  EXPECT_TEXT_EQ("nil", Run("RENTERIMPORT(" + Quote(TenantLine(1)) + ")"));
  const std::vector<TObjId> tenants = Data->StoredObjects(kTenant::IDT);
  ASSERT_EQ(1u, tenants.size());
  EXPECT_TEXT_EQ("Фамилия1 Имя1 Отчество1", Text(tenants[0], kTenant::FullName));
  EXPECT_EQ(1u, LogCount("Импорт: 1   из 1"));
  // Without the text there is nothing to import, and nothing fails.
  EXPECT_TEXT_EQ("nil", Run("RENTERIMPORT()"));
  // Still the one tenant of the first run.
  EXPECT_EQ(1u, Count(kTenant::IDT));
}

TEST_F(DbImportTest, LeaseImportsChooseTheirRoutineByParam) {
  struct TCase {
    std::string Script;
    std::size_t Contracts;  // contracts stored afterwards
  };
  // The rows share one store, so the counts add up and the order matters. LEASEIMPORT imports
  // whatever its PARAM says; LEASEIMPORT2 treats a missing and an empty PARAM alike.
  const TCase cases[] = {
      {"LEASEIMPORT(" + Quote(LeaseLine(1)) + ", \"что угодно\")", 1},
      {"LEASEIMPORT2(" + Quote(LeaseLine(2)) + ")", 2},
      {"LEASEIMPORT2(" + Quote(LeaseLine(3)) + ", \"\")", 3},
      // Only "prodavci" exactly names the sellers; anything else imports nothing.
      {"LEASEIMPORT2(" + Quote(LeaseLine(4)) + ", \"Prodavci\")", 3},
      {"LEASEIMPORT2(" + Quote(LeaseLine(5)) + ", \"x\")", 3},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    EXPECT_TEXT_EQ("nil", Run(c.Script));
    EXPECT_EQ(c.Contracts, Count(kContract::IDT));
  }
  EXPECT_EQ(3u, Count(kTenant::IDT));
  // Counted first, so the check below does not depend on the cards present so far.
  const std::size_t cards = Count(kSellerCard::IDT);
  EXPECT_TEXT_EQ("nil", Run("LEASEIMPORT2(\"101#Кузнецов К К#01.03.2020\\n999#Кто-то\", "
                            "\"prodavci\")"));
  EXPECT_EQ(cards + 1, Count(kSellerCard::IDT));
  EXPECT_EQ(1u, LogCount(".... ТОРГОВОЕ МЕСТО НЕ НАЙДЕНО 999"));
}

class DbPhotoImportTest : public DbImportTest {
 protected:
  void SetUp() override {
    DbImportTest::SetUp();
    // The folder is one for every test process of the build: CTest runs these tests side by
    // side, so each holds it alone for its whole run.
    const std::string lock = plat::ToSystemPath(plat::BaseDirectory() + "/.photo-import.lock");
    // The lock lasts until the descriptor is closed, also by the end of a crashed process.
    // O_CLOEXEC keeps a started program from inheriting the descriptor and holding the lock on.
    LockFd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_LE(0, LockFd);
    // Waits until the process that has the lock releases it; the shared folder must not be touched
    // before this.
    ASSERT_EQ(0, ::flock(LockFd, LOCK_EX));
    Installed = std::make_unique<test::TInstalledPictures>();
    PlaceKindTable() = {{"01", "Сектор А"}};
    // The configuration's folder "c:\temp\foto", as the path layer maps it; what the test
    // makes there is removed afterwards.
    Folder = plat::ToSystemPath(plat::ResolvePath("c:\\temp\\foto"));
    // Climbs from the folder to the first ancestor that exists and puts each missing one in front,
    // so Made runs from the outermost to the innermost. This must happen before the folders are
    // created.
    for (std::filesystem::path p = Folder; !std::filesystem::exists(p); p = p.parent_path())
      Made.insert(Made.begin(), p);
    std::filesystem::create_directories(Folder);
  }
  void TearDown() override {
    std::error_code ignored;
    // Runs before the folders go, because remove takes a directory only when it is empty. The
    // error code keeps a missing file from throwing.
    std::filesystem::remove(File, ignored);
    // Innermost first, for the same reason; a folder that still holds something else stays.
    for (auto p = Made.rbegin(); p != Made.rend(); ++p) std::filesystem::remove(*p, ignored);
    PlaceKindTable().clear();
    Installed.reset();
    // Released only after the folder is cleaned up, so the next process finds no leftovers. LockFd
    // is still -1 if SetUp failed before or at the open.
    if (LockFd >= 0) ::close(LockFd);
    DbImportTest::TearDown();
  }
  void PutPicture(std::string_view bytes) {
    // The name the import looks for: the sector's caption from PlaceKindTable and place 7 padded
    // to three digits. u8path expects UTF-8, hence the conversion.
    File = Folder / std::filesystem::u8path(plat::AnsiToUtf8("Сектор А - 007.jpg"));
    // The temporary stream is closed at the end of the statement, so the import sees the whole
    // file.
    std::ofstream(File, std::ios::binary) << bytes;
  }
  std::unique_ptr<test::TInstalledPictures> Installed;
  std::filesystem::path Folder, File;
  std::vector<std::filesystem::path> Made;
  int LockFd = -1;
};

TEST_F(DbPhotoImportTest, PhotosAreLookedUpInTheMappedTempFolder) {
  // The photo is attached to an existing tenant, found by name, so the test cannot go on without
  // one.
  ASSERT_TEXT_EQ("nil", Run("RENTERIMPORT(" + Quote(TenantLine(1)) + ")"));
  PutPicture("JPG1");
  EXPECT_TEXT_EQ("nil", Run("RENTERIMPORT_FOTO(\"ФЛ;01;7;Фамилия1;Имя1;Отчество1\")"));
  const std::vector<TObjId> tenants = Data->StoredObjects(kTenant::IDT);
  ASSERT_EQ(1u, tenants.size());
  // The stored photo is the converted picture, not the bytes of the file.
  EXPECT_EQ("BMP:JPG1", Data->StoredPhoto(tenants[0]));
}

TEST_F(DbPhotoImportTest, TheRoutinesErrorsReachTheScript) {
  ASSERT_TEXT_EQ("nil", Run("RENTERIMPORT(" + Quote(TenantLine(1)) + ")"));
  // The file name stays the same; the content alone makes the import fail.
  PutPicture("GIF");
  EXPECT_TEXT_EQ("error: не картинка",
                 Run("RENTERIMPORT_FOTO(\"ФЛ;01;7;Фамилия1;Имя1;Отчество1\")"));
  // Without picture support even an empty text fails, so the error does not depend on any line.
  Installed.reset();
  EXPECT_TEXT_EQ("error: загрузка изображений не подключена", Run("RENTERIMPORT_FOTO(\"\")"));
}

class DbContractImportTest : public DbImportTest {
 protected:
  // A pavilion "007" of category K1 and the tenant "Иванов И И" with a seller card.
  void SetUp() override {
    DbImportTest::SetUp();
    PlaceCategoryTable() = {{"K1", "Павильон"}};
    TWriteBlock block(*Data->Blocks);
    const TObjId kind = QCreateObjectByIDT(kPlaceKindIDT);
    // The setters take no object id and work on the current object, here the one just created.
    // Each object's attributes must therefore follow its own creation, and referenced objects come
    // first so that their ids are known.
    ASSERT_TRUE(QSetStrValue(kTextIDA, 0, "Павильон"));
    const TObjId place = QCreateObjectByIDT(kPlace::IDT);
    ASSERT_TRUE(QSetStrValue(kPlace::Number, 0, "007"));
    ASSERT_TRUE(QSetRefValue(kPlace::Kind, 0, kind));
    const TObjId card = QCreateObjectByIDT(kSellerCard::IDT);
    const TObjId tenant = QCreateObjectByIDT(kTenant::IDT);
    ASSERT_TRUE(QSetRefValue(kTenant::SellerCard, 0, card));
    // The lists belong to the super object, which must be current again after the creations above.
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    for (auto [list, key, id] : {std::tuple{kSuper::PlaceKinds, "Павильон", kind},
                                 std::tuple{kSuper::Places, "007", place},
                                 std::tuple{kSuper::Persons, "Иванов И И", tenant}}) {
      // Enters the object under its text key, such as "007" for the place.
      ASSERT_TRUE(QListInsertByPath(TAtomString::CreateStr(key).get(),
                                    *TAtomDataAddr::CreateID(id), {list}, {0}));
    }
    // Ends the block with true once everything is in place; a failed ASSERT above returns before
    // this.
    block.End(true);
  }
  void TearDown() override {
    // The table outlives the fixture, so its entry must not reach later tests.
    PlaceCategoryTable().clear();
    DbImportTest::TearDown();
  }
};

TEST_F(DbContractImportTest, ContractsOfAPlaceAreMadeAndItsErrorsReachTheScript) {
  // Category K1 and number 7 lead to place "007". The three lines below DOG leave one contract
  // with one seller record.
  const std::string text = "TSM;K1;7\nDOG;01.02.2020\nИванов И И;1\nИванов И И;a\nтретья\n";
  EXPECT_TEXT_EQ("nil", Run("RENTERIMPORT_DOGOVORS(" + Quote(text) + ")"));
  EXPECT_EQ(1u, Count(kContract::IDT));
  EXPECT_EQ(1u, Count(kSellerRecord::IDT));
  // A line of another kind inside a place's block.
  EXPECT_TEXT_EQ("error: 2", Run("RENTERIMPORT_DOGOVORS(" +
                                 Quote("TSM;K1;7\nDOG;01.02.2020\nИванов И И\n") + ")"));
  // The failed run added no contract, although its DOG line came before the bad one.
  EXPECT_EQ(1u, Count(kContract::IDT));
}

}  // namespace
}  // namespace kr
