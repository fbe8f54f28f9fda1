#include "storage/personal/personal_service.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/base/errors.h"
#include "platform/file_faults.h"
#include "storage/base/packed_dates.h"
#include "storage/personal/unitary_data_file.h"
#include "service_test_support.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

using servicetest::Record;
using servicetest::TextOf;

class PersonalServiceTest : public test::TempFolderTest {
 protected:
  void TearDown() override {
    Service.reset();
    test::TempFolderTest::TearDown();
  }

  // A service on the temporary folder; the clock reads `Now`.
  void Make(std::int32_t archiveDeep = 0) {
    auto params = CreateObjServParams();
    params->ArchiveDeep = archiveDeep;
    params->SimpleStoreKind = StoreKind;
    Service = std::make_unique<TPersonalObjectService>(std::move(params));
    Service->BaseFolderPath = Path();
    Service->Clock = [this] { return Now; };
  }

  void Restart() {
    Service->Shutdown(true);
    Service->Start();
  }

  // Commits one transaction: object id := text, journalled as number.
  void Commit(std::int32_t number, TObjId id, std::string_view text) {
    auto state = Service->CreateWriteState();
    state->ObjPut(id, Record(id, text).get());
    ApplyAndFreeState(std::move(state));
    Service->PutTransactionCopy(number, Record(0, "tx").get(), false);
  }

  std::string Read(TObjId id) {
    auto state = Service->OpenState(true);
    TObjAccess2Ptr access = Service->ObjGet(state.get(), id);
    return TextOf(access->GetObj());
  }

  std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (!OnDisk(folder)) return names;
    for (const auto& e : std::filesystem::directory_iterator(SystemPath(folder))) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  plat::TDateTime Now = plat::EncodeDateTime(2008, 3, 7, 10, 0, 0, 0);  // a Friday
  std::uint8_t StoreKind = 1;  // the unitary data file; 2 the folder store
  std::unique_ptr<TPersonalObjectService> Service;
};

TEST_F(PersonalServiceTest, FirstStartMakesTheFilesOfTheFolder) {
  Make();
  Service->Start();
  // A new data file is its 205-byte header alone: mark -1, version 0, committed length 205.
  const std::string data = Get("sdb/SDataStore.krb");
  const auto header = UnitaryDataHeader(0, 205);
  ASSERT_EQ(data.size(), 205u);
  EXPECT_EQ(std::memcmp(data.data(), header.data(), 205), 0);
  EXPECT_EQ(data.substr(117, 42), "Korvalenta Unitary Data Store Version = -1");
  EXPECT_TRUE(OnDisk("sdb/STransactStore.krt"));
  EXPECT_TRUE(OnDisk("sdb/Reexec"));
  EXPECT_FALSE(OnDisk("sdb/BackUp"));  // ArchiveDeep 0 touches no backup folder
  EXPECT_TEXT_EQ(Path("sdb/BackUp/BeforReexec"), Service->BackupFolder);
  const std::string readme = Get("sdb/Readme.txt");
  EXPECT_EQ(std::count(readme.begin(), readme.end(), '\n'), 4);
  EXPECT_EQ(readme.find("Описание каталогов файлов.\n"), 0u);  // engine text (1251)
}

TEST_F(PersonalServiceTest, ObjectsSurviveARestart) {
  Make();
  Service->Start();
  {
    auto state = Service->CreateWriteState();
    const TObjId id = state->NewId(kObjectIdKind);
    EXPECT_EQ(state->GetObjIdBound(), 1);
    // No list id issued yet: the bound is the one before the first, 0x80000000.
    EXPECT_EQ(static_cast<std::uint32_t>(state->GetListIdBound()), 0x80000000u);
    state->ObjPut(id, Record(id, "первый").get());
    EXPECT_FALSE(state->IsApplied());
    EXPECT_EQ(state->Apply(), 1);
    EXPECT_TRUE(state->IsApplied());
  }
  Service->PutTransactionCopy(1, Record(0, "tx").get(), false);
  Restart();
  EXPECT_EQ(Service->GetLastTransactNo(), 1);
  EXPECT_TEXT_EQ("первый", Read(1));
  auto state = Service->CreateReadState();
  EXPECT_EQ(state->GetDBVersion(), 1);
  EXPECT_EQ(state->GetObjIdBound(), 1);
}

TEST_F(PersonalServiceTest, JournalCutFromANumberEndsBeforeIt) {
  Make();
  Service->Start();
  for (std::int32_t n = 1; n <= 4; ++n) Commit(n, 1, "v" + std::to_string(n));
  Service->Transact_TructFrom(3);
  EXPECT_EQ(Service->GetLastTransactNo(), 2);
  Service->Transact_TructFrom(1);
  EXPECT_EQ(Service->GetLastTransactNo(), 0);
}

// The data state of transaction 3 is applied, then its journal record cannot be written: the
// state goes back (taken back from the data file or the folder store, or, while a reader kept it
// pending, never written), the service takes no commits until it is started again, and the start
// finds data and journal in step.
TEST_F(PersonalServiceTest, AFailedJournalAppendTakesTheAppliedStateBack) {
  for (const std::uint8_t kind : {1, 2})
  for (const bool reader : {false, true}) {
    SCOPED_TRACE(std::string(kind == 1 ? "data file, " : "folder store, ") +
                 (reader ? "pending for a reader" : "written at once"));
    Service.reset();
    std::filesystem::remove_all(SystemPath("sdb"));
    StoreKind = kind;
    Make();
    Service->Start();
    Commit(1, 1, "v1");
    Commit(2, 2, "w2");
    std::unique_ptr<TReadState2> held;
    if (reader) held = Service->CreateReadState();
    {
      auto state = Service->CreateWriteState();
      state->ObjPut(1, Record(1, "v3").get());
      ApplyAndFreeState(std::move(state));
    }
    {
      plat::TFileFaultScope full({plat::TFileCallKind::kWrite, 1, ENOSPC,
                                  plat::TFileFaultMode::kOnce, Path("sdb/STransactStore.krt")});
      EXPECT_THROW(Service->PutTransactionCopy(3, Record(0, "tx").get(), false),
                   plat::EInOutError);
    }
    EXPECT_TEXT_EQ("v1", Read(1));  // a reader made now, while the first still reads
    held.reset();
    EXPECT_TEXT_EQ("v1", Read(1));
    EXPECT_EQ(Service->Engine->DataStore->Version, 2);
    EXPECT_EQ(Service->GetLastTransactNo(), 2);
    // No commit until the service is started again; the disk is fine by now.
    auto state = Service->CreateWriteState();
    state->ObjPut(1, Record(1, "v3").get());
    EXPECT_THROW(ApplyAndFreeState(std::move(state)), EKRException);
    EXPECT_THROW(Service->PutTransactionCopy(3, Record(0, "tx").get(), false), EKRException);
    Restart();
    EXPECT_FALSE(Service->HasReexecLog());
    EXPECT_EQ(Service->GetLastTransactNo(), 2);
    EXPECT_TEXT_EQ("v1", Read(1));
    Commit(3, 1, "v3");
    Restart();
    EXPECT_EQ(Service->GetLastTransactNo(), 3);
    EXPECT_TEXT_EQ("v3", Read(1));
    EXPECT_TEXT_EQ("w2", Read(2));
  }
}

TEST_F(PersonalServiceTest, ServiceLevelErrors) {
  Make();
  Service->Start();
  auto state = Service->CreateReadState();
  EXPECT_THROW_MSG(Service->ObjGet(state.get(), 5), EKRException,
                   "По переданному ID сервис вернул объект с другим ID");
  EXPECT_EQ(Service->Engine->Cache->LockCount, 0);  // the failed handle was released
  EXPECT_THROW_MSG(Service->ObjExists(state.get(), 1), EKRException, "Не реализовано");
  EXPECT_THROW_MSG(state->ObjExists(1), EKRException, "Не реализовано");
  state.reset();
  Service->Params().OpenTryCount = 0;
  EXPECT_THROW_MSG(Service->OpenState(true), EKRException, "не удалось открыть сессию данных");
  EXPECT_TRUE(Service->IsType0Id(kFirstListIdBound));
  EXPECT_TRUE(Service->IsType1Id(kFirstListIdBound - 1));
  auto write = Service->CreateWriteState();
  write->ApplyAndFree();
  EXPECT_THROW_MSG(write->NewId(1), EKRException, "Состояние уже освобождено");
}

TEST_F(PersonalServiceTest, NestedAndTemporaryStatesThroughTheService) {
  Make();
  Service->Start();
  Commit(1, 1, "a");
  auto parent = Service->CreateWriteState();
  auto child = Service->CreateStateFrom(parent.get());
  child->ObjPut(1, Record(1, "b").get());
  child->Apply();
  child.reset();
  auto temp = Service->CreateTempState();
  temp->ObjPut(1, Record(1, "temp").get());
  EXPECT_TRUE(temp->IsActive());
  EXPECT_THROW(Service->CreateWriteStateFrom(temp.get()), EKRException);
  parent->Apply();
  parent.reset();
  EXPECT_FALSE(temp->IsActive());  // dropped by the write
  temp.reset();
  EXPECT_TEXT_EQ("b", Read(1));
}

TEST_F(PersonalServiceTest, ReexecutionRunsAndIsSetAside) {
  Make();
  Service->Start();
  Commit(1, 1, "a");
  Service->PutTransactionCopy(2, Record(0, "t2").get(), false);
  Service->PutTransactionCopy(3, Record(0, "t3").get(), false);
  Restart();  // the journal is two ahead of the data
  ASSERT_TRUE(Service->HasReexecLog());
  EXPECT_EQ(Service->GetReexecFirst(), 2);
  EXPECT_EQ(Service->GetReexecLast(), 3);
  EXPECT_EQ(Service->GetLastTransactNo(), 1);
  Service->UseLastCheckPoint();
  EXPECT_EQ(Service->GetDataVersion(), 1);
  std::vector<std::int32_t> seen;
  while (Service->RefreshVersionForRead()) {
    seen.push_back(Service->GetHotVersionNo());
    EXPECT_TEXT_EQ("t" + std::to_string(seen.back()), TextOf(Service->GetHotVersion()));
    Commit(seen.back(), 1, "re" + std::to_string(seen.back()));  // executed again
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{2, 3}));
  Service->ShutdownStep();
  EXPECT_FALSE(OnDisk("sdb/Reexec/STransactStore.krt"));
  EXPECT_TRUE(OnDisk("sdb/Reexec/STransactStore.krt_"));
  Restart();
  EXPECT_FALSE(Service->HasReexecLog());
  EXPECT_EQ(Service->GetReexecFirst(), 0);
  EXPECT_EQ(Service->GetLastTransactNo(), 3);
  EXPECT_TEXT_EQ("re3", Read(1));
  TCellTreeHolder second = Service->GetVersionAt(2);
  EXPECT_EQ(ObjHeaderNumber(second.get()), 2u);
}

TEST_F(PersonalServiceTest, DatedBackupsByWeekDayAndStart) {
  Make(5);
  Service->Start();
  Commit(1, 1, "a");
  EXPECT_EQ(Entries("sdb/BackUp/1_by_weeks"), std::vector<std::string>{"2008_03_03"});
  EXPECT_EQ(Entries("sdb/BackUp/2_by_days"), std::vector<std::string>{"2008_03_07"});
  EXPECT_EQ(Entries("sdb/BackUp/3_by_start"), std::vector<std::string>{"2008_03_07__10_00_00"});
  EXPECT_TRUE(OnDisk("sdb/BackUp/2_by_days/2008_03_07/SDataStore.krb"));
  EXPECT_TRUE(OnDisk("sdb/BackUp/2_by_days/2008_03_07/STransactStore.krt"));
  const std::string firstDay = Get("sdb/BackUp/2_by_days/2008_03_07/SDataStore.krb");

  Now = plat::EncodeDateTime(2008, 3, 7, 11, 30, 5, 0);
  Restart();
  EXPECT_EQ(Entries("sdb/BackUp/2_by_days").size(), 1u);
  EXPECT_EQ(Get("sdb/BackUp/2_by_days/2008_03_07/SDataStore.krb"), firstDay);  // not replaced
  EXPECT_EQ(Entries("sdb/BackUp/3_by_start"),
            (std::vector<std::string>{"2008_03_07__10_00_00", "2008_03_07__11_30_05"}));
  // The per-start copy holds the data as it was at that start.
  EXPECT_EQ(Get("sdb/BackUp/3_by_start/2008_03_07__11_30_05/SDataStore.krb"),
            Get("sdb/SDataStore.krb"));
}

TEST_F(PersonalServiceTest, EightDailyBackupsLoseTheEarliest) {
  for (int day = 29; day <= 36; ++day) {  // 29.02 .. 07.03.2008 (a leap year)
    const TPackedDate date = DaysToPackedDate(PackedDateToDays(EncodePackedDate(2008, 2, 29)) +
                                              day - 29);
    char name[16];
    std::snprintf(name, sizeof name, "%04d_%02d_%02d", PackedDateYear(date), date.Month,
                  date.Day);
    MakeFolder(std::string("sdb/BackUp/2_by_days/") + name);
  }
  Put("sdb/BackUp/2_by_days/notes.txt", "not a backup");
  Make(5);
  Service->Start();
  const auto entries = Entries("sdb/BackUp/2_by_days");
  EXPECT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries.front(), "2008_03_02");  // 29.02 and 01.03 went, oldest first
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "notes.txt"), 1);
}

TEST_F(PersonalServiceTest, DeleteOldestBackupReadsDateAndTime) {
  MakeFolder("b/2008_03_07__10_00_00");
  MakeFolder("b/2008_03_07");  // midnight: the earliest
  MakeFolder("b/2008_3_07");
  MakeFolder("b/1999_12_31x");
  MakeFolder("b/1999_13_31");  // no such month: not a backup
  MakeFolder("b/1999_00_31");
  EXPECT_TRUE(TPersonalObjectService::DeleteOldestBackup(Path("b")));
  EXPECT_FALSE(OnDisk("b/2008_03_07"));
  EXPECT_TRUE(TPersonalObjectService::DeleteOldestBackup(Path("b")));
  EXPECT_FALSE(TPersonalObjectService::DeleteOldestBackup(Path("b")));
  EXPECT_TRUE(OnDisk("b/2008_3_07"));
  EXPECT_TRUE(OnDisk("b/1999_13_31"));
  EXPECT_TRUE(OnDisk("b/1999_00_31"));
}

TEST_F(PersonalServiceTest, IncompleteBackupIsNeverTakenForAWholeOne) {
  // A copy interrupted by a crash is left under its temporary name only.
  MakeFolder("sdb/BackUp/2_by_days/2008_03_07.tmp");
  Put("sdb/BackUp/2_by_days/2008_03_07.tmp/SDataStore.krb", "half");
  Make(5);
  Service->Start();
  EXPECT_FALSE(OnDisk("sdb/BackUp/2_by_days/2008_03_07.tmp"));
  EXPECT_EQ(Get("sdb/BackUp/2_by_days/2008_03_07/SDataStore.krb"), Get("sdb/SDataStore.krb"));
}

TEST_F(PersonalServiceTest, RemainsOfKilledCopiesAndRemovalsAreDroppedWhenBackingUp) {
  // What a kill leaves of a copy ("<name>.tmp") or of a removal ("<name>.del"): part of a backup
  // under a name that is not a backup's.
  const std::vector<std::string> remains = {
      "1_by_weeks/2008_02_18.tmp",           "1_by_weeks/2008_02_25.del",
      "2_by_days/2008_03_01.del",            "2_by_days/2008_03_06.tmp",
      "3_by_start/2008_02_01__09_00_00.del", "3_by_start/2008_03_06__09_00_00.tmp"};
  for (const std::string& name : remains) Put("sdb/BackUp/" + name + "/STransactStore.krt", "");
  Put("sdb/BackUp/1_by_weeks/notes.tmp", "not a backup's");
  std::vector<std::string> starts;  // seven whole backups by start
  for (int day = 1; day <= 7; ++day) {
    starts.push_back("2008_03_0" + std::to_string(day) + "__08_00_00");
    Put("sdb/BackUp/3_by_start/" + starts.back() + "/SDataStore.krb", "whole");
  }

  Make(0);
  Service->Start();  // no backups: no backup folder is touched
  for (const std::string& name : remains) EXPECT_TRUE(OnDisk("sdb/BackUp/" + name)) << name;
  Service->Shutdown(true);

  Make(5);
  Service->Start();
  for (const std::string& name : remains) EXPECT_FALSE(OnDisk("sdb/BackUp/" + name)) << name;
  EXPECT_EQ(Entries("sdb/BackUp/1_by_weeks"),
            (std::vector<std::string>{"2008_03_03", "notes.tmp"}));
  EXPECT_EQ(Entries("sdb/BackUp/2_by_days"), std::vector<std::string>{"2008_03_07"});
  // Eight whole backups by start: the earliest one went, and only that one.
  starts.erase(starts.begin());
  starts.push_back("2008_03_07__10_00_00");
  EXPECT_EQ(Entries("sdb/BackUp/3_by_start"), starts);
}

TEST_F(PersonalServiceTest, DeleteOldestBackupRemovesUnderAnotherNameAndSkipsRemains) {
  Put("b/2008_03_01.tmp/SDataStore.krb", "half");  // earlier, but the remains of a copy
  Put("b/2008_03_01__00_00_00.del/STransactStore.krt", "");  // and of a removal
  Put("b/2008_03_07/SDataStore.krb", "whole");
  Put("b/2008_03_07/STransactStore.krt", "whole");
  Put("b/2008_03_07.del/SDataStore.krb", "");  // an earlier removal of the same name, halfway
  EXPECT_TRUE(TPersonalObjectService::DeleteOldestBackup(Path("b")));
  EXPECT_FALSE(OnDisk("b/2008_03_07"));
  EXPECT_FALSE(OnDisk("b/2008_03_07.del"));
  EXPECT_FALSE(TPersonalObjectService::DeleteOldestBackup(Path("b")));
  EXPECT_TRUE(OnDisk("b/2008_03_01.tmp"));  // dropped when the backups are made, not here
  EXPECT_TRUE(OnDisk("b/2008_03_01__00_00_00.del"));
}

}  // namespace
}  // namespace kr
