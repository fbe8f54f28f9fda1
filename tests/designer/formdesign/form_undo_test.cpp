// Form histories in the undo file: a history made from the file knows only its count and
// position and reads descriptions and records when asked; freeing the histories writes
// "current" and then "count" (an error writing "current" skips "count"); adding after the
// current snapshot cuts the rest; keys name the configuration by its GUID.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "designer/formdesign/form_undo.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "storage/structured/structured_storage.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A packed record standing for a form's entity tree.
PCell Record(const std::string& text) {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(1, "TDesignObjectForm");
  maker.WriteString(2, text);
  return maker.DetachTree(true);
}

std::string RecordText(PConstCell record) {
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCell>(record), false);
  return maker.ReadString(2);
}

TFSFormAddr Address(const std::string& conf = "8C2A0D51B5E34F0C9A1B2C3D4E5F6A7B",
                    std::int32_t type = 31) {
  TFSFormAddr address;
  address.TypeID = type;
  address.FormGUID = TGUID{0x01020304, 0x0506, 0x0708, {9, 10, 11, 12, 13, 14, 15, 16}};
  address.ConfName = conf;
  return address;
}

class FormUndoStoreTest : public test::TempFolderTest {
 protected:
  std::string File() const { return Path("scenarioundo.stg"); }
  // Adds snapshots with the texts to the history.
  static void AddAll(TFormSnapList& history, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
      history.Add(std::make_unique<TFormUndoSnap>("t" + text, Record(text)));
    }
  }
};

TEST_F(FormUndoStoreTest, KeysNameTheConfigurationGuidTypeAndGuidDigits) {
  EXPECT_EQ("\\8C2A0D51B5E34F0C9A1B2C3D4E5F6A7B\\31\\0403020106050807090A0B0C0D0E0F10",
            Address().Key());
  // Two configurations, or two types, keep histories apart.
  TFormSnaps snaps(File());
  TFormSnapList* first = snaps.ListFor(Address());
  EXPECT_EQ(first, snaps.ListFor(Address()));
  EXPECT_NE(first, snaps.ListFor(Address("0000000000000000000000000000000A")));
  EXPECT_NE(first, snaps.ListFor(Address("8C2A0D51B5E34F0C9A1B2C3D4E5F6A7B", 32)));
}

// A snapshot added after the current one frees the ones beyond it; its record leaves memory at
// once and comes back from the file, with the digest of the whole cell.
TEST_F(FormUndoStoreTest, AddingCutsTheRedoBranchAndKeepsRecordsOnlyInTheFile) {
  TFormSnaps snaps(File());
  TFormSnapList& history = *snaps.ListFor(Address());
  EXPECT_EQ(0, history.Count());
  EXPECT_EQ(nullptr, history.Current());
  AddAll(history, {"a", "b", "c"});
  ASSERT_EQ(3, history.Count());
  ASSERT_EQ(3, history.Position());
  TFormUndoSnap* current = history.Current();
  ASSERT_NE(nullptr, current);
  EXPECT_FALSE(current->RecordLoaded());
  EXPECT_TRUE(current->HasDigest());
  TFormUndoSnap same("x", Record("c"));
  EXPECT_TRUE(current->SameDigest(same));
  EXPECT_EQ("c", RecordText(current->GetRecord()));
  history.SetPosition(1);
  AddAll(history, {"d"});
  EXPECT_EQ(2, history.Count());
  EXPECT_EQ(2, history.Position());
  EXPECT_EQ(nullptr, history.Get(2));
  EXPECT_EQ(nullptr, history.Get(-1));
  ASSERT_NE(nullptr, history.Get(1));
  EXPECT_EQ("td", history.Get(1)->Descr());
  EXPECT_EQ("d", RecordText(history.Get(1)->GetRecord()));
  EXPECT_EQ("a", RecordText(history.Get(0)->GetRecord()));
}

// Freeing the histories writes their positions and counts; a history made again from the file
// knows only those, then reads each description when its entry is asked for and each record
// when it is needed.
TEST_F(FormUndoStoreTest, AHistoryFromTheFileKnowsOnlyItsCountAtFirst) {
  {
    TFormSnaps snaps(File());
    TFormSnapList& history = *snaps.ListFor(Address());
    AddAll(history, {"a", "b", "c"});
    history.SetPosition(2);
  }
  TFormSnaps snaps(File());
  EXPECT_EQ(3, snaps.Store().GetCount(Address()));
  EXPECT_EQ(2, snaps.Store().GetCurrent(Address()));
  TFormSnapList& history = *snaps.ListFor(Address());
  EXPECT_EQ(3, history.Count());
  EXPECT_EQ(2, history.Position());
  EXPECT_EQ(nullptr, history.Current()) << "no entry is loaded yet";
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(history.IsLoaded(i)) << i;
  TFormUndoSnap* second = history.Get(1);
  ASSERT_NE(nullptr, second);
  EXPECT_TRUE(history.IsLoaded(1));
  EXPECT_FALSE(history.IsLoaded(0));
  EXPECT_EQ(second, history.Current());
  EXPECT_EQ("tb", second->Descr());
  EXPECT_FALSE(second->RecordLoaded());
  EXPECT_FALSE(second->HasDigest());
  EXPECT_EQ("b", RecordText(second->GetRecord()));
  EXPECT_TRUE(second->HasDigest());
  // Missing values read as nothing: another form has an empty history.
  TFormSnapList& other = *snaps.ListFor(Address("0000000000000000000000000000000A"));
  EXPECT_EQ(0, other.Count());
  EXPECT_EQ(0, other.Position());
}

// A store that counts its writes and fails the chosen one.
class TFailingStore : public TFormSnapStoreCustom {
 public:
  std::vector<std::string> Writes;
  std::string Failing;
  std::int32_t Count = 0, Current = 0;

  std::int32_t GetCount(const TFSFormAddr&) override { return Count; }
  void SetCount(const TFSFormAddr&, std::int32_t) override { Write("count"); }
  std::int32_t GetCurrent(const TFSFormAddr&) override { return Current; }
  void SetCurrent(const TFSFormAddr&, std::int32_t) override { Write("current"); }
  PCell ReadDescr(const TFSFormAddr&, int) override { return nullptr; }
  void WriteDescr(const TFSFormAddr&, int, PConstCell) override { Write("descr"); }
  PCell ReadRes(const TFSFormAddr&, int) override { return nullptr; }
  void WriteRes(const TFSFormAddr&, int, PConstCell) override { Write("res"); }

 private:
  void Write(const std::string& what) {
    if (what == Failing) RaiseError("Ошибка записи");
    Writes.push_back(what);
  }
};

TEST(FormSnapListTest, ClosingWritesCurrentThenCountAndAFailedCurrentSkipsCount) {
  struct TCase {
    const char* Failing;
    std::vector<std::string> Writes;
  };
  const TCase cases[] = {
      {"", {"current", "count"}},
      {"current", {}},
      {"count", {"current"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Failing);
    TFailingStore store;
    store.Failing = c.Failing;
    { TFormSnapList history(Address(), &store); }
    EXPECT_EQ(c.Writes, store.Writes);
  }
}

// Numbers a damaged file holds read as an empty history or a position inside it; a snapshot
// whose values are missing has an empty description and no record; a failed write of a new
// snapshot leaves the history as it was.
TEST(FormSnapListTest, OddStoredValuesAndFailedWritesLeaveASoundHistory) {
  struct TCase {
    const char* Name;
    std::int32_t Count, Current;
    int ExpectedCount, ExpectedPosition;
  };
  const TCase cases[] = {
      {"negative count", -5, 2, 0, 0},
      {"position past the count", 3, 9, 3, 3},
      {"negative position", 3, -1, 3, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TFailingStore store;
    store.Count = c.Count;
    store.Current = c.Current;
    TFormSnapList history(Address(), &store);
    EXPECT_EQ(c.ExpectedCount, history.Count());
    EXPECT_EQ(c.ExpectedPosition, history.Position());
    if (history.Count() > 0) {
      TFormUndoSnap* snap = history.Get(0);
      ASSERT_NE(nullptr, snap);
      EXPECT_EQ("", snap->Descr());
      EXPECT_EQ(nullptr, snap->GetRecord());
    }
  }
  TFailingStore store;
  store.Failing = "res";
  TFormSnapList history(Address(), &store);
  EXPECT_THROW(history.Add(std::make_unique<TFormUndoSnap>("t", Record("a"))), Exception);
  EXPECT_EQ(0, history.Count());
  EXPECT_EQ(0, history.Position());
}

}  // namespace
}  // namespace kr
