/*
 * Checks the getters of GlobalInfo against configurations made from a config.ini. Three tables
 * pair a getter with its section, key and default; two tests walk them, first with no setting
 * present and then with every listed key set to something else. Use writes the text, loads it and
 * installs the result in the engine services, so getters called after it see the new settings. The
 * other tests take malformed values, the display size, paths that depend on one another and
 * settings with a range.
 */
#include "foundation/config/global_info.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

namespace fs = std::filesystem;

// One row of the integer table. get points to a const member function and is called as
// (GlobalInfo().*k.get)(), so a new getter is covered by adding a row.
struct IntKey {
  std::int32_t (TKRGlobalInfo::*get)() const;
  const char* section;
  const char* key;
  std::int32_t defaultValue;
};

const IntKey kIntKeys[] = {
    {&TKRGlobalInfo::NetworkPort, "common", "NetworkPort", 11000},
    {&TKRGlobalInfo::NetworkTimeout, "common", "NetworkTimeout", 20000},
    {&TKRGlobalInfo::Priority, "common", "Priority", 0},
    {&TKRGlobalInfo::RollBackPointFrequency, "common", "RollBackPointFrequency", 2000},
    {&TKRGlobalInfo::ArchiveDeep, "object_service", "ArchiveDeep", 5},
    {&TKRGlobalInfo::CellTryCount, "object_service", "CellTryCount", 3},
    {&TKRGlobalInfo::CellTryPause, "object_service", "CellTryPause", 400},
    {&TKRGlobalInfo::SimpleStoreKind, "object_service", "SimpleStoreKind", 1},
    {&TKRGlobalInfo::ErrorsFilesLimit, "clearing", "errorsfileslimit", 200},
    {&TKRGlobalInfo::LogFilesSizeMax, "clearing", "logfilessizemax", 3145728},
    {&TKRGlobalInfo::LogFilesSizeTrunc, "clearing", "logfilessizetrunc", 2097152},
    {&TKRGlobalInfo::LogInFuncCalcTime, "debug", "LogInFuncCalcTime", 0},
    {&TKRGlobalInfo::DSSyncFilterMaxTime, "tweak", "DSSyncFilterMaxTime", 2000},
    {&TKRGlobalInfo::LockerEventAttr, "locker", "eventattr", 0},
    {&TKRGlobalInfo::LockerEventClass, "locker", "eventclass", 0},
    {&TKRGlobalInfo::ReportFilesCount, "reports", "filescount", 5},
    {&TKRGlobalInfo::ClastersByBank, "standart_store", "clastersbybank", 262144},
    {&TKRGlobalInfo::ClasterSize, "standart_store", "clastersize", 64},
    {&TKRGlobalInfo::PointsLimit, "standart_store", "pointslimit", 20},
    {&TKRGlobalInfo::PointsLimit2, "standart_store", "pointslimit2", 100},
    {&TKRGlobalInfo::TrashClearMinimum, "objtrash", "clearminimum", 200},
    {&TKRGlobalInfo::TrashKeepMinimum, "objtrash", "keepminimum", 1000},
};

struct BoolKey {
  bool (TKRGlobalInfo::*get)() const;
  const char* section;
  const char* key;
  bool defaultValue;
};

// IdvSavePosition is the one row that defaults to true, so the test that flips the settings has to
// write "no" for it.
const BoolKey kBoolKeys[] = {
    {&TKRGlobalInfo::LockSyncTime, "common", "LockSyncTime", false},
    {&TKRGlobalInfo::CanMultiCut, "object_service", "CanMultiCut", false},
    {&TKRGlobalInfo::ClearTrans, "object_service", "ClearTrans", false},
    {&TKRGlobalInfo::ConvertPersonalToKRS2007, "object_service", "ConvertPersonalToKRS2007", false},
    {&TKRGlobalInfo::Personal, "object_service", "Personal", false},
    {&TKRGlobalInfo::BlobsLock, "blobs", "lock", false},
    {&TKRGlobalInfo::DebugActions, "debug", "actions", false},
    {&TKRGlobalInfo::DebugDomain, "debug", "domain", false},
    {&TKRGlobalInfo::UseScenarioDesigner, "debug", "UseScenarioDesigner", false},
    {&TKRGlobalInfo::LogDataModify, "debug", "LogDataModify", false},
    {&TKRGlobalInfo::LogDataModifySkipNum, "debug", "LogDataModifySkipNum", false},
    {&TKRGlobalInfo::LogListDataModify, "debug", "LogListDataModify", false},
    {&TKRGlobalInfo::LogModifyBegin, "debug", "LogModifyBegin", false},
    {&TKRGlobalInfo::IdvLock, "meta", "Idvlock", false},
    {&TKRGlobalInfo::IdvSavePosition, "meta", "IdvSavePosition", true},
    {&TKRGlobalInfo::DoSocketOptimization, "meta", "DoSocketOptimization", false},
    {&TKRGlobalInfo::NotArc, "standart_store", "notarc", false},
    {&TKRGlobalInfo::TrashAutoClear, "objtrash", "autoclear", false},
};

struct TextKey {
  std::string (TKRGlobalInfo::*get)() const;
  const char* section;
  const char* key;
  const char* defaultValue;  // for a path: relative to the base folder, "" = the base folder
  bool path;
};

// Rows marked as paths come back joined to the base folder; the others come back as written, and
// that includes settings that name folders or files, such as BackUpDir and TransactionsFile.
const TextKey kTextKeys[] = {
    {&TKRGlobalInfo::AppTitle, "common", "AppTitle", "", false},
    {&TKRGlobalInfo::AppVersion, "common", "AppVersion", "1.0.0", false},
    {&TKRGlobalInfo::ImageCaptureFolder, "common", "ImageCaptureFolder", "", false},
    {&TKRGlobalInfo::LogInitAddr, "common", "LogInitAddr", "127.0.0.1:10000", false},
    {&TKRGlobalInfo::ListenAddress, "common", "ListenAddress", "", false},
    {&TKRGlobalInfo::ReportMail, "common", "ReportMail", "support@korvalenta.ru", false},
    {&TKRGlobalInfo::LockerErrorStr, "locker", "errorstr", "", false},
    {&TKRGlobalInfo::LockerLockDate, "locker", "lockdate", "", false},
    {&TKRGlobalInfo::LockerLockDatePath, "locker", "lockdatepath", "", false},
    {&TKRGlobalInfo::BackUpDir, "meta", "BackUpDir", "", false},
    {&TKRGlobalInfo::TransactionsFile, "meta", "TransactionsFile", "", false},
    {&TKRGlobalInfo::BlobsPath, "blobs", "path", "blobs", true},
    {&TKRGlobalInfo::MetaPath, "meta", "path", "meta", true},
    {&TKRGlobalInfo::ServerUpdatePath, "meta", "ServerUpdatePath", "Client\\Update\\meta", true},
    {&TKRGlobalInfo::ScenarioPath, "scenario", "path", "", true},
};

class GlobalInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kr_global_info_test_XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    dir_ = pattern;
    Use("");
  }
  void TearDown() override {
    installed_.reset();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // Makes `text` the whole configuration.
  void Use(const std::string& text) {
    // The stream is a temporary: it is flushed and closed at the semicolon, before Load reads the
    // file.
    std::ofstream(dir_ + "/config.ini", std::ios::binary | std::ios::trunc) << text;
    std::unique_ptr<TAppConfig> config = MakeAppConfig(plat::FromSystemPath(dir_));
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    // The old scope must end before EngineServices() is evaluated for the new one; emplace alone
    // would end it only after the argument was built on top of the services still installed.
    installed_.reset();
    installed_.emplace(plat::EngineServices().With(std::move(foundation)));
  }
  // Expected paths start from the engine's base folder, not from dir_, which is where config.ini
  // lies.
  static std::string Base(const std::string& relative) { return JoinPath(BaseFolder(), relative); }

  std::string dir_;
  std::optional<plat::TScopedEngineServices> installed_;
};

TEST_F(GlobalInfoTest, EveryKeyHasItsDefault) {
  for (const IntKey& k : kIntKeys) EXPECT_EQ(k.defaultValue, (GlobalInfo().*k.get)()) << k.key;
  for (const BoolKey& k : kBoolKeys) EXPECT_EQ(k.defaultValue, (GlobalInfo().*k.get)()) << k.key;
  for (const TextKey& k : kTextKeys) {
    EXPECT_EQ(k.path ? Base(k.defaultValue) : k.defaultValue, (GlobalInfo().*k.get)()) << k.key;
  }
  EXPECT_EQ(3, GlobalInfo().ObjectServiceConstant());
  // AppIcon and FullJournalPath have no default, so they stay empty instead of turning into the
  // base folder.
  EXPECT_EQ("", GlobalInfo().AppIcon());
  EXPECT_EQ("", GlobalInfo().FullJournalPath());
  EXPECT_EQ(Base("krs"), DataRootFolder());
  EXPECT_EQ(JoinPath(Base("krs"), "WorkArea"), GlobalInfo().WorkPath());
  EXPECT_EQ(JoinPath(Base("krs"), "RollBack"), GlobalInfo().RollbackPath());
  std::int32_t width = 0, height = 0;
  GlobalInfo().DisplaySize(width, height);
  EXPECT_EQ(320, width);
  EXPECT_EQ(240, height);
}

TEST_F(GlobalInfoTest, EveryKeyIsReadFromItsSection) {
  // Sections and keys written in upper case: they match without regard to case.
  std::string text;
  // Each key gets a section header of its own, so [COMMON] and others occur several times in the
  // text and their keys must still add up.
  const auto add = [&](const char* section, const char* key, const std::string& value) {
    text +=
        "[" + plat::AnsiUpperCase(section) + "]\n" + plat::AnsiUpperCase(key) + "=" + value + "\n";
  };
  // The value written differs from the default in each row, here by 7, so a getter that does not
  // find its key returns the default and fails.
  for (const IntKey& k : kIntKeys) add(k.section, k.key, std::to_string(k.defaultValue + 7));
  for (const BoolKey& k : kBoolKeys) add(k.section, k.key, k.defaultValue ? "no" : "yes");
  for (const TextKey& k : kTextKeys) add(k.section, k.key, std::string("set\\") + k.key);
  Use(text);
  for (const IntKey& k : kIntKeys) EXPECT_EQ(k.defaultValue + 7, (GlobalInfo().*k.get)()) << k.key;
  for (const BoolKey& k : kBoolKeys) EXPECT_EQ(!k.defaultValue, (GlobalInfo().*k.get)()) << k.key;
  for (const TextKey& k : kTextKeys) {
    EXPECT_EQ(k.path ? Base(std::string("set\\") + k.key) : std::string("set\\") + k.key,
              (GlobalInfo().*k.get)())
        << k.key;
  }
}

TEST_F(GlobalInfoTest, MalformedValuesRaiseAtEveryRead) {
  Use("[common]\nNetworkPort=11 000\n[object_service]\nPersonal=maybe\nArchiveDeep=\n");
  // Two rounds, because a failed read must not be remembered or replaced by the default at the
  // next one.
  for (int i = 0; i < 2; ++i) {
    // The error names the setting as written and its text.
    EXPECT_THROW_MSG(GlobalInfo().NetworkPort(), EConvertError,
                     "Неверное целое число: настройка common\\NetworkPort = \"11 000\"");
    EXPECT_THROW_MSG(GlobalInfo().ArchiveDeep(), EConvertError,  // present though empty
                     "Неверное целое число: настройка object_service\\ArchiveDeep = \"\"");
    EXPECT_THROW_MSG(GlobalInfo().Personal(), EKRException,
                     "константа не распознана: настройка object_service\\Personal = \"maybe\"");
  }
  Use("[common]\nNetworkPort=$2AF8\n");
  // Hexadecimal after the $: 2 * 4096 + 10 * 256 + 15 * 16 + 8 = 11000.
  EXPECT_EQ(11000, GlobalInfo().NetworkPort());
}

TEST_F(GlobalInfoTest, DisplaySize) {
  struct Case {
    const char* text;
    std::int32_t width, height;
  };
  // Either both numbers are taken or neither: 1024x gives 320 by 240 and not 1024 by 240. The
  // separator is a small x, a negative size is refused while 0 is accepted, and 99999999999 does
  // not fit 32 bits.
  const Case cases[] = {
      {"1024x768", 1024, 768},     {"1024*768", 320, 240}, {"1024x", 320, 240},
      {"x768", 320, 240},          {"-1x5", 320, 240},     {"1024X768", 320, 240},
      {"99999999999x1", 320, 240}, {"0x0", 0, 0},
  };
  for (const Case& c : cases) {
    Use(std::string("[common]\nDisplaySize=") + c.text + "\n");
    std::int32_t width = -1, height = -1;
    GlobalInfo().DisplaySize(width, height);
    EXPECT_EQ(c.width, width) << c.text;
    EXPECT_EQ(c.height, height) << c.text;
  }
}

TEST_F(GlobalInfoTest, StorePaths) {
  // An absolute work area is kept as written; the rollback folder lies beside it.
  Use("[standart_store]\nworkpath=D:\\data\\wa\n");
  EXPECT_EQ("D:\\data\\wa", GlobalInfo().WorkPath());
  // Without a rollbackpath the folder is derived from the work area: its last part wa is replaced
  // by RollBack. ResolvePath then gives a system path without the drive letter.
  EXPECT_EQ("/data/RollBack", plat::ResolvePath(GlobalInfo().RollbackPath()));

  Use("[standart_store]\nworkpath=area\nrollbackpath=rb\nrollback2path=journal\n");
  EXPECT_EQ(Base("area"), GlobalInfo().WorkPath());
  EXPECT_EQ(Base("rb"), GlobalInfo().RollbackPath());
  // rollback2path serves as the journal path as long as fulljournalpath is not set; the next block
  // sets both, and fulljournalpath wins.
  EXPECT_EQ(Base("journal"), GlobalInfo().FullJournalPath());

  Use("[standart_store]\nfulljournalpath=full\nrollback2path=journal\n");
  EXPECT_EQ(Base("full"), GlobalInfo().FullJournalPath());

  Use("[common]\nAppIcon=icons\\app.ico\n");
  EXPECT_EQ(Base("icons\\app.ico"), GlobalInfo().AppIcon());
}

TEST_F(GlobalInfoTest, RangedSettings) {
  Use("[SESSION]\nWAIT_GETOBJECT=500\nLOW=-3\n");
  // The arguments after the key are the maximum, the minimum and the default, in that order, as
  // the texts of the errors below show. Both ends belong to the range: 500 passes with a maximum
  // of 500.
  EXPECT_EQ(500, ReadRangedSetting("session", "WAIT_GETOBJECT", 500, 1, 10));
  EXPECT_EQ(10, ReadRangedSetting("session", "missing", 500, 1, 10));
  // -3 is the minimum itself. The default 10 lies above the maximum 0, which does not matter while
  // the setting is present.
  EXPECT_EQ(-3, ReadRangedSetting("session", "LOW", 0, -3, 10));
  EXPECT_THROW_MSG(ReadRangedSetting("session", "WAIT_GETOBJECT", 100, 1, 10), EKRException,
                   "Error WAIT_GETOBJECT. Value must be  1..100");
  EXPECT_THROW_MSG(ReadRangedSetting("session", "LOW", 10, -2, 0), EKRException,
                   "Error LOW. Value must be  -2..10");
  // The default is checked as well: the key is missing and 10 lies below the minimum 20. The
  // maximum 5000000000 needs more than 32 bits.
  EXPECT_THROW_MSG(ReadRangedSetting("session", "missing", 5000000000, 20, 10), EKRException,
                   "Error missing. Value must be  20..5000000000");
}

}  // namespace
}  // namespace kr
