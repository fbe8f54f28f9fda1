/*
 * Checks the local copies of blobs, one folder per user and blob, each with a data file and a
 * Caption.ini. The tests reach the same copy in two ways: through blob_, bound to user 5 and blob
 * 12, and through store_ calls that take both numbers. What one side writes the other must see.
 * Storing a value also records its checksum, and later edits are recognised by comparing the file
 * with it. SetUp starts the store before taking blob_ from it, and TearDown lets go of blob_
 * first.
 */
#include "storage/blob/local_blob_copies.h"

#include <gtest/gtest.h>

#include "blob_test_support.h"
#include "foundation/base/errors.h"
#include "support/hostile_names.h"
#include "support/text_print.h"

#include <filesystem>

namespace kr {
namespace {

std::unique_ptr<TKRBlobValue> CopyBlobValue(std::string_view text) {
  auto value = std::make_unique<TKRBlobValue>();
  value->LoadFromString(text);
  return value;
}

class LocalBlobCopiesTest : public test::BlobFolderTest {
 protected:
  void SetUp() override {
    BlobFolderTest::SetUp();
    store_ = std::make_unique<TKRFileLocalBlobStore>(Path("Local"));
    store_->StartWork();
    blob_ = store_->UserView(5)->GetBlob(12);
  }
  void TearDown() override {
    blob_.reset();
    store_.reset();
    BlobFolderTest::TearDown();
  }
  std::unique_ptr<TKRFileLocalBlobStore> store_;
  std::unique_ptr<TKRLocalBlob> blob_;
};

TEST_F(LocalBlobCopiesTest, NewCopyLiesInUserAndBlobFolder) {
  EXPECT_TEXT_EQ(Path("Local/0000000005/0000000012/datafile"), blob_->DataFilePath());
  EXPECT_FALSE(blob_->Exists());
  // Reading a copy that is not there gives an empty value and does not raise, so Exists is the way
  // to tell it from an empty copy.
  EXPECT_EQ(0, blob_->LoadValue()->Size());
  blob_->StoreValue(CopyBlobValue("данные").get());
  EXPECT_TRUE(blob_->Exists());
  EXPECT_TEXT_EQ("данные", blob_->LoadValue()->GetText());
  EXPECT_TRUE(OnDisk("Local/0000000005/0000000012/Caption.ini"));
}

TEST_F(LocalBlobCopiesTest, ModifiedByChecksum) {
  EXPECT_FALSE(store_->IsModified(5, 12));  // no copy
  blob_->StoreValue(CopyBlobValue("v1").get());
  EXPECT_FALSE(store_->IsModified(5, 12));
  // Written past the store, so the recorded checksum still belongs to "v1" and no longer fits the
  // file.
  Put("Local/0000000005/0000000012/datafile", "edited");
  EXPECT_TRUE(store_->IsModified(5, 12));
  std::filesystem::remove(SystemPath("Local/0000000005/0000000012/Caption.ini"));
  EXPECT_TRUE(store_->IsModified(5, 12));  // a missing crc reads as 0
}

TEST_F(LocalBlobCopiesTest, StoreOnReadOnlyCopyKeepsItReadOnly) {
  blob_->StoreValue(CopyBlobValue("v1").get());
  blob_->SetReadOnly(true);
  EXPECT_TRUE(store_->IsReadOnly(5, 12));
  // The mark is meant for the user of the file, not for the store: the write goes through, and the
  // mark is there again afterwards.
  blob_->StoreValue(CopyBlobValue("v2").get());
  EXPECT_TRUE(store_->IsReadOnly(5, 12));
  EXPECT_TEXT_EQ("v2", blob_->LoadValue()->GetText());
  // The checksum has to follow the new content, or every refresh of a read-only copy would look
  // like an edit.
  EXPECT_FALSE(store_->IsModified(5, 12));
  blob_->SetReadOnly(false);
  EXPECT_FALSE(store_->IsReadOnly(5, 12));
}

TEST_F(LocalBlobCopiesTest, DataFileName) {
  // Without a data file there is nothing to rename, and the name is not remembered for later.
  blob_->SetDataFileName("report.doc");  // no data file yet: nothing
  EXPECT_TEXT_EQ(Path("Local/0000000005/0000000012/datafile"), blob_->DataFilePath());
  blob_->StoreValue(CopyBlobValue("v1").get());
  // Renames the existing file; its content and recorded checksum stay valid.
  blob_->SetDataFileName("Отчёт.doc");
  EXPECT_TEXT_EQ(Path("Local/0000000005/0000000012/Отчёт.doc"), blob_->DataFilePath());
  EXPECT_TEXT_EQ("v1", blob_->LoadValue()->GetText());
  EXPECT_FALSE(store_->IsModified(5, 12));

  // A name must stay inside the copy's folder, whichever separator or drive form is used.
  // Caption.ini is refused because the copy keeps its own record under that name.
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd", "c:x",
                          "Caption.ini"}) {
    EXPECT_THROW(blob_->SetDataFileName(bad), EKRException) << bad;
  }
  for (const test::THostileName& c : test::HostileNames({"report.doc"}, Path("outside"))) {
    if (c.Label.find("link") != std::string::npos) continue;  // plain names here: no links
    try {
      blob_->SetDataFileName(c.Name);
      ADD_FAILURE() << c.Label << " was taken";
    } catch (const std::exception& e) {
      EXPECT_LT(std::string(e.what()).size(), 300u) << c.Label;
    }
  }
  // After all the refusals the last good name still stands.
  EXPECT_TEXT_EQ(Path("Local/0000000005/0000000012/Отчёт.doc"), blob_->DataFilePath());
}

TEST_F(LocalBlobCopiesTest, BadNumbersAndDelete) {
  EXPECT_THROW_MSG(store_->DataFilePath(-1, 1), EKRException, "Неверный номер пользователя -1");
  // User 0 holds the views shared by everybody.
  EXPECT_TEXT_EQ(Path("Local/0000000000/0000000001/datafile"), store_->DataFilePath(0, 1));
  EXPECT_THROW_MSG(store_->DataFilePath(1, -1), EKRException, "Неверный номер ресурса -1");
  blob_->StoreValue(CopyBlobValue("v1").get());
  // The whole blob folder goes, Caption.ini included, so no old checksum is left for a later copy.
  store_->Delete(5, 12);
  EXPECT_FALSE(OnDisk("Local/0000000005/0000000012"));
  EXPECT_THROW_MSG(store_->StartWork(), EKRException, "Work_Started");
}

// Links planted in the copies' folders to a canary folder beside the root are never followed out.
TEST_F(LocalBlobCopiesTest, PlantedLinksNeverLeadOutOfTheRoot) {
  namespace fs = std::filesystem;
  test::TCanary canary(SystemPath("outside"));
  // User 5, blob 12: the data file is a link to an outside file.
  MakeFolder("Local/0000000005/0000000012");
  // The link is not called datafile, yet the calls below must meet it: a renamed copy is found
  // under whatever name it has in the folder.
  fs::create_symlink(canary.Folder() / "secret.txt",
                     SystemPath("Local/0000000005/0000000012/report.doc"));
  // User 6: the whole user folder is a link to the outside folder.
  fs::create_directory_symlink(canary.Folder(), SystemPath("Local/0000000006"));
  // User 7, blob 1: the caption is a link to nothing outside.
  MakeFolder("Local/0000000007/0000000001");
  // The data file is a real one, so only the linked caption can be the reason for refusing the
  // store.
  Put("Local/0000000007/0000000001/datafile", "copy");
  fs::create_symlink(canary.Folder() / "made.ini",
                     SystemPath("Local/0000000007/0000000001/Caption.ini"));

  const auto refused = [&](const char* what, auto&& call) {
    EXPECT_THROW(call(), std::exception) << what;
    EXPECT_EQ("", canary.Changes()) << what;
  };
  refused("read", [&] { store_->LoadValue(5, 12); });
  refused("write", [&] { store_->StoreValue(5, 12, CopyBlobValue("x").get()); });
  // Changing permissions normally follows a link, so the outside file would become read-only.
  refused("read-only", [&] { store_->SetReadOnly(5, 12, true); });
  refused("modified", [&] { store_->IsModified(5, 12); });
  refused("user link read", [&] { store_->LoadValue(6, 1); });
  refused("user link write", [&] { store_->StoreValue(6, 1, CopyBlobValue("x").get()); });
  refused("caption to nothing", [&] { store_->StoreValue(7, 1, CopyBlobValue("x").get()); });
  // Blob 1 would be looked up inside the linked folder, so deleting it would remove outside files.
  // The call must raise.
  refused("user link delete", [&] { store_->Delete(6, 1); });
  // Here the folders are real and only the data file is a link, so the delete succeeds and takes
  // away the link itself.
  store_->Delete(5, 12);
  EXPECT_FALSE(OnDisk("Local/0000000005/0000000012"));
  EXPECT_EQ("", canary.Changes()) << "a delete removes the links, never what they point to";
}

}  // namespace
}  // namespace kr
