#include "storage/blob/local_blob_copies.h"

#include <gtest/gtest.h>

#include "blob_test_support.h"
#include "foundation/base/errors.h"
#include "support/text_print.h"

namespace kr {
namespace {

std::unique_ptr<TKRBlobValue> Value(std::string_view text) {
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
  EXPECT_EQ(0, blob_->LoadValue()->Size());
  blob_->StoreValue(Value("данные").get());
  EXPECT_TRUE(blob_->Exists());
  EXPECT_TEXT_EQ("данные", blob_->LoadValue()->GetText());
  EXPECT_TRUE(OnDisk("Local/0000000005/0000000012/Caption.ini"));
}

TEST_F(LocalBlobCopiesTest, ModifiedByChecksum) {
  EXPECT_FALSE(store_->IsModified(5, 12));  // no copy
  blob_->StoreValue(Value("v1").get());
  EXPECT_FALSE(store_->IsModified(5, 12));
  Put("Local/0000000005/0000000012/datafile", "edited");
  EXPECT_TRUE(store_->IsModified(5, 12));
  std::filesystem::remove(SystemPath("Local/0000000005/0000000012/Caption.ini"));
  EXPECT_TRUE(store_->IsModified(5, 12));  // a missing crc reads as 0
}

TEST_F(LocalBlobCopiesTest, StoreOnReadOnlyCopyKeepsItReadOnly) {
  blob_->StoreValue(Value("v1").get());
  blob_->SetReadOnly(true);
  EXPECT_TRUE(store_->IsReadOnly(5, 12));
  blob_->StoreValue(Value("v2").get());
  EXPECT_TRUE(store_->IsReadOnly(5, 12));
  EXPECT_TEXT_EQ("v2", blob_->LoadValue()->GetText());
  EXPECT_FALSE(store_->IsModified(5, 12));
  blob_->SetReadOnly(false);
  EXPECT_FALSE(store_->IsReadOnly(5, 12));
}

TEST_F(LocalBlobCopiesTest, DataFileName) {
  blob_->SetDataFileName("report.doc");  // no data file yet: nothing
  EXPECT_TEXT_EQ(Path("Local/0000000005/0000000012/datafile"), blob_->DataFilePath());
  blob_->StoreValue(Value("v1").get());
  blob_->SetDataFileName("Отчёт.doc");
  EXPECT_TEXT_EQ(Path("Local/0000000005/0000000012/Отчёт.doc"), blob_->DataFilePath());
  EXPECT_TEXT_EQ("v1", blob_->LoadValue()->GetText());
  EXPECT_FALSE(store_->IsModified(5, 12));

  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd", "c:x",
                          "Caption.ini"}) {
    EXPECT_THROW(blob_->SetDataFileName(bad), EKRException) << bad;
  }
  EXPECT_TEXT_EQ(Path("Local/0000000005/0000000012/Отчёт.doc"), blob_->DataFilePath());
}

TEST_F(LocalBlobCopiesTest, BadNumbersAndDelete) {
  EXPECT_THROW_MSG(store_->DataFilePath(0, 1), EKRException, "Неверный номер пользователя 0");
  EXPECT_THROW_MSG(store_->DataFilePath(1, -1), EKRException, "Неверный номер ресурса -1");
  blob_->StoreValue(Value("v1").get());
  store_->Delete(5, 12);
  EXPECT_FALSE(OnDisk("Local/0000000005/0000000012"));
  EXPECT_THROW_MSG(store_->StartWork(), EKRException, "Work_Started");
}

}  // namespace
}  // namespace kr
