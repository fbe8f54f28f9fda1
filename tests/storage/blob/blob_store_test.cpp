// The guarded operations of the blob store base, run on the file blob store.
#include "storage/blob/blob_store.h"

#include <gtest/gtest.h>

#include "blob_test_support.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/base/errors.h"
#include "storage/base/atom_value_base.h"
#include "storage/blob/file_blob_store.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Returns an owning pointer. In a call such as AddBlob(Value("v1").get(), ...) the temporary lives
// until the whole expression ends, so the raw pointer is valid for that call and must not be kept
// beyond it.
std::unique_ptr<TKRBlobValue> Value(std::string_view text) {
  auto value = std::make_unique<TKRBlobValue>();
  value->LoadFromString(text);
  return value;
}

TEST(BlobValueTest, ValuesEqual) {
  auto empty1 = Value(""), empty2 = Value(""), a = Value("abc"), a2 = Value("abc"),
       b = Value("abd"), ab = Value("ab");
  // Null equals only null, and an empty value is not the same as no value. "ab" is a prefix of
  // "abc", so a comparison that stops at the shorter length would fail the last row.
  struct Case {
    const TKRBlobValue* left;
    const TKRBlobValue* right;
    bool equal;
  } cases[] = {{nullptr, nullptr, true}, {nullptr, empty1.get(), false},
               {empty1.get(), empty2.get(), true}, {a.get(), a2.get(), true},
               {a.get(), b.get(), false}, {a.get(), ab.get(), false}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, TKRBlobValue::ValuesEqual(c.left, c.right));
    // The swapped call checks symmetry, which matters most for the rows with a null on one side.
    EXPECT_EQ(c.equal, TKRBlobValue::ValuesEqual(c.right, c.left));
  }
}

TEST(BlobValueTest, CellsAndText) {
  auto value = Value("байты");
  TCellHolder cell = value->SaveToCell();
  EXPECT_EQ(kCellNone, CellKind(cell.get()));
  TKRBlobValue copy;
  copy.LoadFromCell(cell.get());
  EXPECT_TEXT_EQ("байты", copy.GetText());
  // The copy still holds text here, so size 0 shows that a null cell clears old content instead of
  // being ignored.
  copy.LoadFromCell(nullptr);
  EXPECT_EQ(0, copy.Size());
  EXPECT_EQ(value->Checksum(), Value("байты")->Checksum());
}

TEST(BlobValueTest, AtomRoundTripIsDeflated) {
  // Repetitive content of several megabytes: the atom holds the zlib stream, far smaller.
  std::string text;
  // A line takes 15 or 16 bytes in UTF-8, and the text repeats every 97 lines, which is 10 * 15 +
  // 87 * 16 = 1542 bytes. That short period is what makes the tenfold bound below easy to meet.
  for (int i = 0; text.size() < 3'000'000; ++i) text += "строка " + std::to_string(i % 97) + "\n";
  auto value = Value(text);
  std::unique_ptr<TAtomExternal> atom = value->ToAtom();
  ASSERT_TRUE(atom);
  EXPECT_FALSE(atom->IsUnset());
  EXPECT_FALSE(atom->IsEmpty());
  EXPECT_LT(atom->GetDataSize(), text.size() / 10);
  // The atom must match this compressor call byte for byte. Changing the setting used by ToAtom
  // fails here even when the round trip still works.
  EXPECT_EQ(ZCompressBuffer(text.data(), text.size(), 2),
            std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(atom->GetData()),
                                      static_cast<const std::uint8_t*>(atom->GetData()) + atom->GetDataSize()));
  TKRBlobValue back;
  back.LoadFromAtom(atom.get());
  EXPECT_TRUE(TKRBlobValue::ValuesEqual(value.get(), &back));

  // An empty value still makes an atom that reads back empty.
  std::unique_ptr<TAtomExternal> emptyAtom = Value("")->ToAtom();
  ASSERT_TRUE(emptyAtom);
  // The target still holds the three megabytes loaded above, so loading has to replace them with
  // nothing.
  back.LoadFromAtom(emptyAtom.get());
  EXPECT_EQ(0, back.Size());
}

TEST(BlobValueTest, AtomsWithoutDataOrDamaged) {
  auto value = Value("прежнее");
  TAtomExternal fresh;  // made without a buffer
  EXPECT_TRUE(fresh.IsUnset());
  EXPECT_TRUE(fresh.IsEmpty());
  EXPECT_EQ(nullptr, fresh.GetData());
  EXPECT_EQ(0u, fresh.GetDataSize());
  EXPECT_TEXT_EQ("External Val", fresh.ClassCaption());
  value->LoadFromAtom(&fresh);
  EXPECT_EQ(0, value->Size());
  // Text is put back first, so that the null atom also has something to clear.
  value->LoadFromString("прежнее");
  value->LoadFromAtom(nullptr);
  EXPECT_EQ(0, value->Size());

  // Bytes that are not a zlib stream raise and leave the value as it was.
  value->LoadFromString("прежнее");
  TAtomExternal damaged;
  damaged.SetBuffer("not zlib at all", 15);
  // Missing data and bad data differ: an unset or null atom empties the value, while an unreadable
  // one raises before the old content is touched.
  EXPECT_THROW(value->LoadFromAtom(&damaged), EZDecompressionError);
  EXPECT_TEXT_EQ("прежнее", value->GetText());
  // A stream cut short is refused too.
  std::unique_ptr<TAtomExternal> whole = Value(std::string(5000, 'x'))->ToAtom();
  TAtomExternal cut;
  // The four bytes dropped are the Adler-32 checksum that ends a zlib stream. The compressed data
  // itself is complete, so this fails only if the reader insists on the trailer.
  cut.SetBuffer(whole->GetData(), whole->GetDataSize() - 4);
  EXPECT_THROW(value->LoadFromAtom(&cut), EZDecompressionError);
}

class BlobStoreTest : public test::BlobFolderTest {
 protected:
  // Root has to be set before StartWork, because the store begins its work on that folder.
  void SetUp() override {
    BlobFolderTest::SetUp();
    store_.Root = Path();
    store_.StartWork();
  }
  void TearDown() override {
    // StopWork raises on a store that is not started, and StartAndStopAreGuarded leaves it
    // stopped, hence the check.
    if (store_.Started) store_.StopWork();
    BlobFolderTest::TearDown();
  }
  TKRFileBlobStore store_;
};

TEST_F(BlobStoreTest, StartAndStopAreGuarded) {
  EXPECT_THROW_MSG(store_.StartWork(), EKRException, "Work_Started");
  store_.StopWork();
  EXPECT_THROW_MSG(store_.StopWork(), EKRException, "not Work_Started");
}

TEST_F(BlobStoreTest, AddStateStoresOnlyChangedContent) {
  const std::int32_t id = store_.AddBlob(Value("v1").get(), 3, nullptr, 0);
  EXPECT_EQ(1, store_.VersionCount(id));
  EXPECT_EQ(3, store_.VersionUser(id, 1));
  EXPECT_GT(store_.VersionTime(id, 1), 40000.0);  // 0 means now
  // The content equals the last version, so nothing is stored, although the user differs. The
  // result 0 stands for "no new version"; otherwise it is the number of the version added.
  EXPECT_EQ(0, store_.AddState(id, Value("v1").get(), 4, 0));
  EXPECT_EQ(1, store_.VersionCount(id));
  EXPECT_EQ(2, store_.AddState(id, Value("v2").get(), 4, 45000.5));
  EXPECT_DOUBLE_EQ(45000.5, store_.VersionTime(id, 2));
  EXPECT_TEXT_EQ("v2", store_.LastVersionText(id));
}

TEST_F(BlobStoreTest, CheckOutCycle) {
  const std::int32_t id = store_.AddBlob(Value("v1").get(), 1, nullptr, 0);
  store_.SetCaption(id, "Договор");
  auto blob = store_.NewBlob(id);
  // Both ways of ending a check-out need one to be open. The messages quote the caption, which is
  // why it is set first.
  EXPECT_THROW_MSG(blob->CheckIn(Value("x").get(), 0), EKRException,
                   "невозможно выполнить check in для свободного ресурса [Договор]");
  EXPECT_THROW_MSG(blob->CancelCheckOut(), EKRException,
                   "невозможно выполнить Check Cancel для свободного ресурса [Договор]");
  blob->CheckOut(7, 0);
  EXPECT_TRUE(blob->IsCheckedOut());
  EXPECT_EQ(7, blob->CheckOutUser());
  EXPECT_THROW_MSG(blob->CheckOut(8, 0), EKRException, "ресурс [Договор] уже забран");
  // User 7 holds the blob and is still refused: while it is checked out, new content comes in
  // through CheckIn.
  EXPECT_THROW_MSG(blob->AddState(Value("x").get(), 7, 0), EKRException,
                   "невозможно добавить состояние для занятого ресурса [Договор]");
  // CheckIn takes no user. It records the one who checked the blob out, and ends the check-out.
  blob->CheckIn(Value("v2").get(), 0);
  EXPECT_FALSE(blob->IsCheckedOut());
  EXPECT_EQ(2, blob->VersionCount());
  EXPECT_EQ(7, store_.VersionUser(id, 2));  // the checking-out user

  blob->CheckOut(7, 0);
  blob->CancelCheckOut();
  EXPECT_EQ(2, blob->VersionCount());
  EXPECT_TRUE(store_.CheckedOutBlobs().empty());
}

TEST_F(BlobStoreTest, CheckOutByNobodyIsRefused) {
  const std::int32_t id = store_.AddBlob(Value("v1").get(), 1, nullptr, 0);
  // User 0 means nobody, so a check-out by 0 could not be told from a free blob.
  EXPECT_THROW(store_.CheckOut(id, 0, 0), EKRException);
  EXPECT_FALSE(store_.IsCheckedOut(id));
}

TEST_F(BlobStoreTest, RestoreVersionStoresItsContentAgain) {
  const std::int32_t id = store_.AddBlob(Value("first").get(), 1, nullptr, 0);
  store_.AddState(id, Value("second").get(), 1, 0);
  auto blob = store_.NewBlob(id);
  // Restoring version 1 of two appends a copy as version 3, under user 2. The history is not
  // rewound: versions 1 and 2 stay.
  EXPECT_EQ(3, blob->RestoreVersion(1, 2, 0));
  EXPECT_TEXT_EQ("first", store_.LastVersionText(id));
  EXPECT_TRUE(blob->VersionByIndex(1)->SameContent(Value("first").get()));
  // An index past the last version gives null and does not raise.
  EXPECT_EQ(nullptr, blob->VersionByIndex(4));
}

TEST_F(BlobStoreTest, ImportTakesLastVersionsOfMissingBlobs) {
  TKRFileBlobStore source;
  // This root lies inside the root of store_, but blobs are kept under each root's own blobs
  // folder, so the two do not mix.
  source.Root = Path("source");
  source.StartWork();
  store_.ImportFrom(&source);  // nothing to import
  EXPECT_EQ(0, store_.BlobCount());

  const std::int32_t a = source.AddBlob(Value("a1").get(), 1, nullptr, 0);
  source.AddState(a, Value("a2").get(), 1, 0);
  source.AddBlob(Value("b1").get(), 1, nullptr, 0);
  store_.AddBlob(Value("mine").get(), 1, nullptr, 0);  // blob 1 exists here already
  // Blobs are matched by number alone. Number 1 is taken here, so "mine" stays and neither "a1"
  // nor "a2" arrives; number 2 is free and comes over under the same number.
  store_.ImportFrom(&source);
  EXPECT_EQ(2, store_.BlobCount());
  EXPECT_TEXT_EQ("mine", store_.LastVersionText(1));
  EXPECT_TEXT_EQ("b1", store_.LastVersionText(2));
  EXPECT_EQ(1, store_.VersionCount(2));
  // TearDown stops only store_, so this one is stopped by hand.
  source.StopWork();
}

}  // namespace
}  // namespace kr
