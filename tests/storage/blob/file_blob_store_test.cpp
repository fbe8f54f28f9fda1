/*
 * Checks what the file blob store puts on disk and what it makes of files it finds there. The
 * layout and line-format tests compute paths and parse lines without starting a store. The others
 * start one on a temporary folder, act through its methods and read the raw files back, or plant,
 * damage and delete files behind its back and then ask the store. Root must be set before
 * StartWork, and a store has to be stopped before it can be started again. Check-outs are kept
 * twice, in a list file with a twin and with the blobs themselves, and the last test relies on
 * that to rebuild the list.
 */
#include "storage/blob/file_blob_store.h"

#include <gtest/gtest.h>

#include "blob_test_support.h"
#include "foundation/base/errors.h"
#include "support/hostile_names.h"
#include "support/text_print.h"

#include <filesystem>

namespace kr {
namespace {

std::unique_ptr<TKRBlobValue> FileBlobValue(std::string_view text) {
  auto value = std::make_unique<TKRBlobValue>();
  value->LoadFromString(text);
  return value;
}

class FileBlobStoreTest : public test::BlobFolderTest {
 protected:
  // Called by the tests and not from SetUp, so that a test can first plant folders or choose
  // another root.
  void Start() {
    store_.Root = Path();
    store_.StartWork();
  }
  void TearDown() override {
    // The damaged-list test ends with the store already stopped, and a second StopWork would
    // raise.
    if (store_.Started) store_.StopWork();
    BlobFolderTest::TearDown();
  }
  std::int32_t Add(std::string_view text) { return store_.AddBlob(FileBlobValue(text).get(), 1, nullptr, 0); }

  TKRFileBlobStore store_;
};

TEST(FileBlobStoreLayoutTest, BlobFolders) {
  TKRFileBlobStore store;
  store.Root = "/r";
  // Both upper folders carry the first number of their group: 25 blobs at the top level, 5 below.
  // For blob 7 that is (7 - 1) / 25 * 25 + 1 = 1 and (7 - 1) / 5 * 5 + 1 = 6. Blob 25 is the last
  // of its group and 26 opens the next, and the largest 32-bit number must not overflow on the
  // way.
  struct Case {
    std::int32_t id;
    const char* folder;
  } cases[] = {{1, "/r/blobs/0000000001/0000000001/0000000001"},
               {7, "/r/blobs/0000000001/0000000006/0000000007"},
               {25, "/r/blobs/0000000001/0000000021/0000000025"},
               {26, "/r/blobs/0000000026/0000000026/0000000026"},
               {2147483647, "/r/blobs/2147483626/2147483646/2147483647"}};
  for (const Case& c : cases) EXPECT_TEXT_EQ(c.folder, store.BlobFolder(c.id)) << c.id;
  // Version names are padded to at least three digits, and longer numbers are written in full.
  EXPECT_TEXT_EQ("/r/blobs/0000000001/0000000006/0000000007/012", store.VersionFilePath(7, 12));
  EXPECT_TEXT_EQ("/r/blobs/0000000001/0000000006/0000000007/123456",
                 store.VersionFilePath(7, 123456));
}

TEST(FileBlobStoreLayoutTest, NumbersOutsideTheStoreAreRefused) {
  TKRFileBlobStore store;
  store.Root = "/r";
  EXPECT_THROW_MSG(store.BlobFolder(0), EKRException, "Неверный номер ресурса 0");
  EXPECT_THROW_MSG(store.BlobFolder(-3), EKRException, "Неверный номер ресурса -3");
  EXPECT_THROW_MSG(store.VersionFilePath(1, 0), EKRException, "Неверный номер версии 0");
  // The first number with seven digits. Such a file name would not be read back as a version, as
  // VersionFileNames shows.
  EXPECT_THROW_MSG(store.VersionFilePath(1, 1000000), EKRException,
                   "Неверный номер версии 1000000");
  // Asking about an impossible number is an ordinary question with the answer no; only building a
  // path from it raises.
  EXPECT_FALSE(store.BlobExists(0));
}

TEST(FileBlobCheckOutListTest, LineFormat) {
  // The arguments are blob, then user, but the line has the user first. Each number fills 11
  // characters, enough for a sign and ten digits.
  EXPECT_TEXT_EQ("00000000005->00000000012", TKRFileBlobCheckOutList::FormatLine(12, 5));
  EXPECT_TEXT_EQ("-0000000005->02147483647",
                 TKRFileBlobCheckOutList::FormatLine(2147483647, -5));
  // The format is strict: a field one digit short, another arrow, a trailing letter or space, and
  // a number above 2147483647 each refuse the whole line. A negative user is accepted, zero is
  // not.
  struct Case {
    const char* line;
    bool ok;
    std::int32_t id, user;
  } cases[] = {{"00000000005->00000000012", true, 12, 5},
               {"-0000000005->00000000012", true, 12, -5},
               {"00000000005->00000000000", false, 0, 0},  // no blob 0
               {"00000000000->00000000012", false, 0, 0},  // nobody
               {"0000000005->00000000012", false, 0, 0},
               {"00000000005=>00000000012", false, 0, 0},
               {"00000000005->0000000001x", false, 0, 0},
               {"00000000005->00000000012 ", false, 0, 0},
               {"00000000005->09999999999", false, 0, 0}};
  for (const Case& c : cases) {
    std::int32_t id = 0, user = 0;
    EXPECT_EQ(c.ok, TKRFileBlobCheckOutList::ParseLine(c.line, id, user)) << c.line;
    // The outputs are checked only for accepted lines; for a refused one the caller must not use
    // them.
    if (c.ok) {
      EXPECT_EQ(c.id, id);
      EXPECT_EQ(c.user, user);
    }
  }
}

TEST_F(FileBlobStoreTest, FirstBlobOfAnEmptyRoot) {
  Start();
  EXPECT_EQ(0, store_.BlobCount());
  EXPECT_EQ(1, Add("content"));
  // A version file holds the bare content, with no header and no compression.
  EXPECT_EQ("content", Get("blobs/0000000001/0000000001/0000000001/001"));
  EXPECT_EQ((std::vector<std::string>{"001", "Caption.ini"}),
            FolderNames("blobs/0000000001/0000000001/0000000001"));
  EXPECT_TEXT_EQ("не задано", store_.GetCaption(1));
  EXPECT_FALSE(OnDisk("checkedout.txt"));  // an empty list writes nothing
}

TEST_F(FileBlobStoreTest, NumbersContinueAcrossGroups) {
  // The folder is empty, yet it counts: the last number is taken from folder names, not from
  // versions inside.
  MakeFolder("blobs/0000000001/0000000021/0000000025");
  MakeFolder("blobs/zzz");               // not a number: ignored
  MakeFolder("blobs/0000000001/junk");  // ignored too
  Start();
  EXPECT_EQ(25, store_.LastBlobNumber());
  // Blob 26 is the first of the next group of 25, so new folders are needed at every level.
  EXPECT_EQ(26, Add("x"));
  EXPECT_TRUE(OnDisk("blobs/0000000026/0000000026/0000000026/001"));
}

TEST_F(FileBlobStoreTest, DeletedBlobIsSkippedButCounted) {
  Start();
  Add("1");
  Add("2");
  Add("3");
  std::filesystem::remove_all(SystemPath("blobs/0000000001/0000000001/0000000002"));
  // The count and the full list run from 1 to the last number, so they keep the gap. Only NextBlob
  // looks at what exists, and callers of AllBlobs must expect missing blobs.
  EXPECT_EQ(3, store_.BlobCount());
  EXPECT_EQ((TBlobIdList{1, 2, 3}), store_.AllBlobs());
  std::vector<std::int32_t> seen;
  // NextBlob moves id on to the next existing blob and returns false after the last one. Starting
  // from 0 finds blob 1.
  for (std::int32_t id = 0; store_.NextBlob(id);) seen.push_back(id);
  EXPECT_EQ((std::vector<std::int32_t>{1, 3}), seen);
}

TEST_F(FileBlobStoreTest, VersionFileNames) {
  Start();
  const std::int32_t id = Add("one");
  const std::string folder = "blobs/0000000001/0000000001/0000000001/";
  Put(folder + "12", "not a version");
  Put(folder + "1234567", "not a version either");
  // Four digits are still a version name, and leading zeros do not count, so this is version 12.
  // Two digits, seven digits or a suffix disqualify the others.
  Put(folder + "0012", "twelve");
  Put(folder + "003.tmp", "a leftover");
  EXPECT_EQ(2, store_.VersionCount(id));
  EXPECT_EQ(12, store_.LastVersionNumber(id));
  EXPECT_TEXT_EQ("twelve", store_.VersionValue(id, 12)->GetText());
  // An index counts the versions present, so the second one is number 12.
  EXPECT_EQ(12, store_.VersionByIndex(id, 2)->Number);
  // The next number follows the highest one, 12 + 1, and not the count of two. Otherwise gaps
  // would lead to numbers already used.
  EXPECT_EQ(13, store_.NewVersion(id)->Number);
  EXPECT_EQ(0, store_.VersionValue(id, 5)->Size());  // no such file: empty

  // The usual name for version 12 would be 012. The store has to find the existing 0012 and write
  // there, or two files would claim the same number.
  store_.SetVersionValue(id, 12, FileBlobValue("changed").get());
  EXPECT_EQ("changed", Get(folder + "0012"));  // no second file of the same number
  EXPECT_FALSE(OnDisk(folder + "012"));
  store_.DeleteVersion(id, 12);
  EXPECT_EQ(1, store_.LastVersionNumber(id));
}

TEST_F(FileBlobStoreTest, VersionWriteLeavesNoTemporaryFile) {
  Start();
  const std::int32_t id = Add("one");
  store_.AddState(id, FileBlobValue("two").get(), 2, 0);
  // The listing is exact, so a temporary name left by either write would show up here.
  EXPECT_EQ((std::vector<std::string>{"001", "002", "Caption.ini"}),
            FolderNames("blobs/0000000001/0000000001/0000000001"));
}

TEST_F(FileBlobStoreTest, CaptionIniKeys) {
  Start();
  const std::int32_t id = Add("x");
  store_.SetCaption(id, "Чертёж");
  store_.SetProperty(id, "author", "Иванов");
  store_.SetVersionUser(id, 1, 42);
  EXPECT_TEXT_EQ("Чертёж", store_.GetCaption(id));
  EXPECT_TEXT_EQ("Иванов", store_.GetProperty(id, "author"));
  EXPECT_TEXT_EQ("", store_.GetProperty(id, "missing"));
  const std::string ini = Get("blobs/0000000001/0000000001/0000000001/Caption.ini");
  EXPECT_NE(std::string::npos, ini.find("[main]"));
  EXPECT_NE(std::string::npos, ini.find("name=Чертёж"));
  // The section is spelled Verion on disk, followed by the padded version number. The spelling is
  // part of the file format, and this line holds it in place.
  EXPECT_NE(std::string::npos, ini.find("[Verion001]"));
  EXPECT_NE(std::string::npos, ini.find("user=42"));
  // Properties share Caption.ini with the check-out state, so a reserved key must be refused.
  // Otherwise this call would make user 5 the holder without any check-out.
  EXPECT_THROW(store_.SetProperty(id, "CheckOut_User", "5"), EKRException);
  EXPECT_EQ(0, store_.CheckOutUser(id));
  EXPECT_THROW_MSG(store_.SetCaption(9, "x"), EKRException, "Ресурс 9 не найден");
}

TEST_F(FileBlobStoreTest, ReservedKeysAreComparedAsTheIniStoresThem) {
  Start();
  const std::int32_t id = Add("x");
  store_.SetCaption(id, "Чертёж");
  store_.CheckOut(id, 7, 0);
  // Letter case and surrounding blanks or control characters must not get a key past the
  // comparison, because the ini would file "name " under name.
  for (const char* key : {"name ", " name", "\tNAME\t", " checkout_user", "checkout_user ",
                          "  CheckOut_Time  ", "\x01name"}) {
    EXPECT_THROW(store_.SetProperty(id, key, "1"), EKRException) << key;
  }
  EXPECT_TEXT_EQ("Чертёж", store_.GetCaption(id));
  EXPECT_EQ(7, store_.CheckOutUser(id));
  // An ordinary key is trimmed in the same way, so it is found again without its blanks.
  store_.SetProperty(id, " author ", "Иванов");
  EXPECT_TEXT_EQ("Иванов", store_.GetProperty(id, "author"));
  try {
    store_.SetProperty(id, std::string(100 * 1024, 'k'), "v");
    ADD_FAILURE() << "a 100 KB key was stored";
  } catch (const EKRException& e) {
    // The key is 102400 characters long; the bound shows that the message does not quote it whole.
    EXPECT_LT(std::string(e.what()).size(), 300u);
  }
  EXPECT_EQ(std::string::npos,
            Get("blobs/0000000001/0000000001/0000000001/Caption.ini").find("kkkk"));
}

// Links planted in the blob tree to a canary folder beside the root are never followed out.
TEST_F(FileBlobStoreTest, PlantedLinksNeverLeadOutOfTheRoot) {
  test::TCanary canary(SystemPath("outside"));
  // The store gets a subfolder as its root, so that the canary folder lies outside the store but
  // still inside the temporary folder.
  MakeFolder("root");
  store_.Root = Path("root");
  store_.StartWork();
  const std::int32_t a = store_.AddBlob(FileBlobValue("a").get(), 1, nullptr, 0);
  const std::int32_t b = store_.AddBlob(FileBlobValue("b").get(), 1, nullptr, 0);
  namespace fs = std::filesystem;
  const fs::path folderA = SystemPath("root/blobs/0000000001/0000000001/0000000001");
  const fs::path folderB = SystemPath("root/blobs/0000000001/0000000001/0000000002");
  // Blob a: its caption and its version are links to outside files.
  fs::remove(folderA / "Caption.ini");
  fs::create_symlink(canary.Folder() / "Caption.ini", folderA / "Caption.ini");
  fs::remove(folderA / "001");
  fs::create_symlink(canary.Folder() / "secret.txt", folderA / "001");
  // Opening this link for writing would create made.txt outside, so a link must be refused even
  // when its target does not exist.
  fs::create_symlink(canary.Folder() / "made.txt", folderA / "002");  // to nothing
  // Blob b: its whole folder is a link to the outside folder.
  fs::remove_all(folderB);
  // Here the files below are ordinary ones and the link is higher up the path. Checking just the
  // last part of a path would miss it.
  fs::create_directory_symlink(canary.Folder(), folderB);

  const auto refused = [&](const char* what, auto&& call) {
    EXPECT_THROW(call(), std::exception) << what;
    // The canary is compared after every call, so a change is reported under the call that made
    // it.
    EXPECT_EQ("", canary.Changes()) << what;
  };
  refused("caption read", [&] { store_.GetCaption(a); });
  refused("caption write", [&] { store_.SetCaption(a, "x"); });
  refused("property write", [&] { store_.SetProperty(a, "p", "x"); });
  refused("version read", [&] { store_.VersionValue(a, 1); });
  refused("version write", [&] { store_.SetVersionValue(a, 1, FileBlobValue("z").get()); });
  refused("version to nothing", [&] { store_.SetVersionValue(a, 2, FileBlobValue("z").get()); });
  refused("check out", [&] { store_.CheckOut(a, 3, 0); });
  refused("folder link read", [&] { store_.VersionValue(b, 1); });
  refused("folder link caption", [&] { store_.SetCaption(b, "x"); });
  refused("folder link version", [&] { store_.SetVersionValue(b, 1, FileBlobValue("z").get()); });
  // Unlike a local copy's delete, deleting a version refuses a link and does not remove it.
  refused("version delete", [&] { store_.DeleteVersion(a, 1); });
}

TEST_F(FileBlobStoreTest, CheckOutListAndTwin) {
  Start();
  const std::int32_t a = Add("a"), b = Add("b");
  // Blob 2 goes first on purpose: the list keeps the order of check-outs, not of numbers.
  store_.CheckOut(b, 5, 0);
  store_.CheckOut(a, 6, 0);
  const std::string expected = "00000000005->00000000002\r\n00000000006->00000000001\r\n";
  EXPECT_EQ(expected, Get("checkedout.txt"));
  // The twin is an exact copy, line ends included; a difference between the two marks the list as
  // damaged at the next start.
  EXPECT_EQ(expected, Get("checkedout.txt2"));
  EXPECT_EQ((TBlobIdList{2, 1}), store_.CheckedOutBlobs());
  EXPECT_EQ(TBlobIdList{1}, store_.BlobsCheckedOutBy(6));
  store_.CancelCheckOut(b);
  EXPECT_EQ("00000000006->00000000001\r\n", Get("checkedout.txt2"));
}

TEST_F(FileBlobStoreTest, DamagedTwinRebuildsTheListFromTheBlobs) {
  Start();
  const std::int32_t a = Add("a");
  Add("b");
  const std::int32_t c = Add("c");
  store_.CheckOut(c, 9, 0);
  // Blob 3 is checked out before blob 1, so the list file says 3, 1. A rebuild walks the blobs and
  // gives 1, 3, which lets the test tell a rebuilt list from one merely read.
  store_.CheckOut(a, 4, 0);
  store_.StopWork();

  // The second case writes a well-formed twin that names only blob 3, so disagreement alone must
  // cause the rebuild. In the third the files agree, but their line cannot be parsed.
  struct Damage {
    const char* name;
    std::function<void()> apply;
  } damages[] = {
      {"twin missing", [&] { std::filesystem::remove(SystemPath("checkedout.txt2")); }},
      {"twin differs", [&] { Put("checkedout.txt2", "00000000009->00000000003\r\n"); }},
      {"list damaged", [&] {
         Put("checkedout.txt", "garbage\r\n");
         Put("checkedout.txt2", "garbage\r\n");
       }},
      {"list missing", [&] { std::filesystem::remove(SystemPath("checkedout.txt")); }},
  };
  for (const Damage& damage : damages) {
    // The store is stopped here, since the list is checked in StartWork. Each round damages the
    // pair that the previous start repaired.
    damage.apply();
    store_.StartWork();
    EXPECT_EQ((TBlobIdList{1, 3}), store_.CheckedOutBlobs()) << damage.name;
    // The users come back too, so each blob's own record must hold its user as well as the fact of
    // the check-out.
    EXPECT_EQ(TBlobIdList{3}, store_.BlobsCheckedOutBy(9)) << damage.name;
    EXPECT_EQ(Get("checkedout.txt"), Get("checkedout.txt2")) << damage.name;
    store_.StopWork();
  }
}

}  // namespace
}  // namespace kr
