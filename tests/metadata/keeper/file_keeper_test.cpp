#include "metadata/keeper/file_keeper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "decl_keeper_compare.h"
#include "decl_keeper_sample.h"
#include "decl_test_support.h"
#include "foundation/registry/container_index_keeper.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/model/declaration.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::MakeSampleDeclaration;

class FileKeeperTest : public test::TempFolderTest {
 protected:
  std::string MetaFile() const { return Path(MetaLocalFileName); }
  ino_t Inode(const std::string& name) const {
    struct stat info {};
    return ::stat(SystemPath(name).c_str(), &info) == 0 ? info.st_ino : 0;
  }
};

TEST_F(FileKeeperTest, SavedDeclarationLoadsBackEqual) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(2, 9);
  TFileMetaDeclKeeper keeper(MetaFile());
  EXPECT_FALSE(keeper.FileExists());
  keeper.Save(*decl);
  // The stored version waits for the save.
  std::string stored;
  keeper.StoredVersion(stored);
  EXPECT_TEXT_EQ(stored, decl->Version);
  EXPECT_TRUE(keeper.FileExists());
  EXPECT_FALSE(keeper.IsSaving());
  std::unique_ptr<TDeclaration> loaded = keeper.Load();
  test::ExpectSameDeclaration(*decl, *loaded);
  // No temporary files are left beside it.
  EXPECT_FALSE(OnDisk(std::string(MetaLocalFileName) + "tmp"));
  EXPECT_FALSE(OnDisk(std::string(MetaLocalFileName) + "new"));
}

TEST_F(FileKeeperTest, UnchangedVersionIsNotWrittenAgain) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(1, 4);
  TFileMetaDeclKeeper keeper(MetaFile());
  keeper.Save(*decl);
  keeper.WaitForSave();
  const ino_t first = Inode(MetaLocalFileName);
  ASSERT_NE(first, 0u);
  keeper.Save(*decl);
  keeper.WaitForSave();
  EXPECT_EQ(Inode(MetaLocalFileName), first);  // a replacement would give a new file
  decl->Version = "{NEW}";
  keeper.Save(*decl);
  keeper.WaitForSave();
  EXPECT_NE(Inode(MetaLocalFileName), first);
}

TEST_F(FileKeeperTest, LoadRepairsAreStoredOnlyWithTheNextAlteration) {
  // A main incoming socket without a source is removed at load; the file keeps it until a
  // declaration with a new version text is saved.
  TDeclaration decl;
  decl.Version = "{1}";
  test::AddType(decl, "Строка", tkAtomic);
  TType* type = test::AddType(decl, "Класс");
  TSocket* socket = test::AddBaseSocket(*test::AddBaseAttr(*type, "Поле", decl.TypeByIDT(1)));
  socket->Vector = svIn;
  TFileMetaDeclKeeper keeper(MetaFile());
  keeper.Save(decl);
  std::unique_ptr<TDeclaration> loaded = keeper.Load();
  ASSERT_TRUE(loaded->TypeByIDT(2)->Attrs->AttrByIDA(1)->Sockets->SocketByIDS(1)->Removed);
  // The removed mark of the socket as the file holds it.
  auto storedRemoved = [&] {
    TContainerIndexKeeper c(std::make_unique<TObjMaker>(TObjMaker::CreateOn, keeper.LoadRecord(), true));
    TomDeclarationKeeper().ReadFormatVersion(c);
    std::uint8_t header[8] = {};
    c.BeginChild(1, 2);
    c.BeginChild(2, 1);
    c.BeginChild(3, 1);
    c.ReadData(1, header, sizeof header);
    c.EndChild();
    c.EndChild();
    c.EndChild();
    return (header[2] & 64) != 0;
  };
  EXPECT_FALSE(storedRemoved());
  keeper.Save(*loaded);
  keeper.WaitForSave();
  EXPECT_FALSE(storedRemoved());
  loaded->Version = "{2}";
  keeper.Save(*loaded);
  keeper.WaitForSave();
  EXPECT_TRUE(storedRemoved());
}

TEST_F(FileKeeperTest, MissingFileMeansNothingSaved) {
  TFileMetaDeclKeeper keeper(MetaFile());
  EXPECT_THROW_MSG(keeper.Load(), EKRException, "Переданы пустые метаданные");
  EXPECT_EQ(keeper.LoadRecord(), nullptr);
  std::string stored = "x";
  keeper.StoredVersion(stored);
  EXPECT_TRUE(stored.empty());
  EXPECT_FALSE(keeper.FileExists());
  EXPECT_EQ(TFileMetaDeclKeeper::LoadRecordFromFile(Path(MetaAutoFileName)), nullptr);
}

TEST_F(FileKeeperTest, ClassLevelSaveAndReadyRecords) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(1, 5);
  const std::string client = Path("sub/folder/" + std::string(MetaClientFileName));
  TFileMetaDeclKeeper::SaveDeclarationToFile(*decl, client);  // returns after the write
  PCellTree record = TFileMetaDeclKeeper::LoadRecordFromFile(client);
  ASSERT_NE(record, nullptr);
  // A ready record written through another keeper is that keeper's file at once.
  TFileMetaDeclKeeper server(Path(MetaServerFileName));
  server.SaveRecord(record);
  FreeCellTree(record);
  std::string stored;
  server.StoredVersion(stored);
  EXPECT_TEXT_EQ(stored, decl->Version);
  test::ExpectSameDeclaration(*decl, *server.Load());
}

TEST_F(FileKeeperTest, DamagedFileGivesAnErrorAndIsReplacedByTheNextSave) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(1, 6);
  TFileMetaDeclKeeper::SaveDeclarationToFile(*decl, MetaFile());
  const std::string whole = Get(MetaLocalFileName);
  TFileMetaDeclKeeper keeper(MetaFile());
  // Cut at several lengths and with bytes flipped along the file: always an error, never a crash.
  for (std::size_t at = 0; at < whole.size(); at += whole.size() / 23 + 1) {
    Put(MetaLocalFileName, whole.substr(0, at));
    EXPECT_THROW(keeper.Load(), plat::Exception) << "cut at " << at;
    std::string flipped = whole;
    flipped[at] = static_cast<char>(flipped[at] ^ 0xA5);
    Put(MetaLocalFileName, flipped);
    try {
      keeper.Load();
    } catch (const plat::Exception&) {
    }
  }
  Put(MetaLocalFileName, whole.substr(0, whole.size() / 2));
  keeper.Save(*decl);
  keeper.WaitForSave();
  test::ExpectSameDeclaration(*decl, *keeper.Load());
}

TEST_F(FileKeeperTest, FailedSaveIsReportedOnceAndLaterSavesGoOn) {
  Put("plain", "a file where a folder is expected");
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(1, 4);
  TFileMetaDeclKeeper keeper(Path("plain/" + std::string(MetaLocalFileName)));
  keeper.Save(*decl);
  EXPECT_THROW(keeper.WaitForSave(), plat::Exception);
  EXPECT_FALSE(keeper.LastSaveError().empty());
  EXPECT_NO_THROW(keeper.WaitForSave());  // reported once
  keeper.SetFileName(MetaFile());
  keeper.Save(*decl);
  EXPECT_NO_THROW(keeper.WaitForSave());
  EXPECT_TRUE(keeper.LastSaveError().empty());
  test::ExpectSameDeclaration(*decl, *keeper.Load());
}

TEST_F(FileKeeperTest, NewerSaveCancelsAnOlderOneThatWaitsForTheMetadataLock) {
  std::unique_ptr<TDeclaration> older = MakeSampleDeclaration(2, 8);
  std::unique_ptr<TDeclaration> newer = MakeSampleDeclaration(1, 4);
  older->Version = "{OLDER}";
  newer->Version = "{NEWER}";
  TFileMetaDeclKeeper keeper(MetaFile());
  {
    // While an alteration holds the metadata lock, the older save cannot write; the newer
    // request cancels it without waiting for the lock.
    plat::TCriticalSectionGuard lock(MetadataLock());
    keeper.Save(*older);
    keeper.Save(*newer);
    EXPECT_TRUE(keeper.IsSaving());  // pending: it cannot end while the lock is held
  }
  keeper.WaitForSave();
  EXPECT_FALSE(keeper.IsSaving());
  std::string stored;
  keeper.StoredVersion(stored);
  EXPECT_TEXT_EQ(stored, "{NEWER}");
}

TEST_F(FileKeeperTest, DestroyingTheKeeperFinishesARunningSave) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(3, 10);
  {
    TFileMetaDeclKeeper keeper(MetaFile());
    keeper.Save(*decl);
  }
  TFileMetaDeclKeeper reader(MetaFile());
  test::ExpectSameDeclaration(*decl, *reader.Load());
  // An idle keeper ends at once.
  { TFileMetaDeclKeeper idle(Path("idle.xml")); }
}

// Several threads save, wait and read the stored version at once; every wait ends and the file
// holds one complete declaration of the ones saved.
TEST_F(FileKeeperTest, RapidSavesFromSeveralThreadsStress) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::vector<std::unique_ptr<TDeclaration>> decls;
  std::set<std::string> versions;
  for (int t = 0; t < kThreads; ++t) {
    decls.push_back(MakeSampleDeclaration(1, 4 + t));
    decls.back()->Version = "{THREAD-" + std::to_string(t) + "}";
    versions.insert(decls.back()->Version);
  }
  TFileMetaDeclKeeper keeper(MetaFile());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < kRounds; ++round) {
          keeper.Save(*decls[t]);
          if (round % 3 == 0) keeper.WaitForSave();
          if (round % 5 == 1) {
            std::string stored;
            keeper.StoredVersion(stored);
            if (!stored.empty() && !versions.count(stored)) ++failures;
          }
          (void)keeper.IsSaving();
        }
      } catch (...) {
        ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  keeper.WaitForSave();
  EXPECT_EQ(failures.load(), 0);
  std::unique_ptr<TDeclaration> loaded = keeper.Load();
  EXPECT_TRUE(versions.count(loaded->Version));
}

// A save that ends before its requester looks again must never leave a later wait blocked. With
// an empty version text and no file the save thread has nothing to do, so each save ends as fast
// as it can.
TEST_F(FileKeeperTest, QuickSavesNeverLeaveAWaiterBlockedStress) {
  std::unique_ptr<TDeclaration> decl = MakeSampleDeclaration(1, 4);
  decl->Version.clear();
  TFileMetaDeclKeeper keeper(MetaFile());
  for (int i = 0; i < 1000; ++i) {
    keeper.Save(*decl);
    keeper.WaitForSave();
  }
  EXPECT_FALSE(keeper.IsSaving());
  EXPECT_FALSE(keeper.FileExists());
}

TEST_F(FileKeeperTest, AFileAboveTheCellLimitIsRefusedOnLoad) {
  Put(MetaLocalFileName, std::string(kMaxCellSize + 1, '\0'));  // just above 8 MB
  TFileMetaDeclKeeper keeper(MetaFile());
  const char* message = "Размер загружаемого объекта превышает допустимый размер для ячейки";
  EXPECT_THROW_MSG(keeper.Load(), plat::Exception, message);
  EXPECT_THROW_MSG(keeper.LoadRecord(), plat::Exception, message);
}

}  // namespace
}  // namespace kr
