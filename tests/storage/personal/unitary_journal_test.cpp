/*
 * Exercises a numbered transaction journal kept in one file, mostly by comparing what its methods
 * report with the bytes on disk. The tests fill it with small transaction trees, then go on using
 * it or close it, edit the raw file and open it again, since opening is where torn tails, damage,
 * leftover replacements and the old format are dealt with. The expected sizes rest on one layout:
 * a 205-byte header that holds the offset of the last record, then records of 36 bytes.
 */
#include "storage/personal/unitary_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

#include "foundation/base/errors.h"
#include "platform/file_faults.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A stored transaction: a 20-byte transaction header whose first word is the number, then a
// payload word.
TCellHolder MakeTransaction(std::uint32_t number, std::uint32_t payload) {
  // The 24 bytes of user data are the 20-byte transaction header plus the 4-byte payload, so the
  // payload starts at offset 20.
  TCellHolder tree(NewCellTree(24));
  SetTreeHeadNumber(tree.get(), number);
  std::memcpy(CellTreeUserData(tree.get()) + 20, &payload, 4);
  return tree;
}

// With records of this one size, the third starts at 205 + 2 * 36 = 277.
constexpr std::int64_t kJournalRecordSize = 36;  // tree header 8, user-data cell 4 + 24

// Skips the 8-byte tree header, the 4-byte cell and the 20-byte transaction header, so the payload
// is bytes 32 to 35 of the record. The tree must not be null.
std::uint32_t JournalPayload(PConstCellTree tree) {
  std::uint32_t payload = 0;
  std::memcpy(&payload, reinterpret_cast<const std::uint8_t*>(tree) + 12 + 20, 4);
  return payload;
}

// Copies with memcpy because the 8-byte offset field sits at byte 4, which need not be aligned.
// There is no range check: offset plus the size of T must lie within bytes.
template <class T>
T JournalAt(const std::string& bytes, std::size_t offset) {
  T v{};
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

class UnitaryJournalTest : public test::TempFolderTest {
 protected:
  std::unique_ptr<TUnitaryTransactStore> Open() {
    return std::make_unique<TUnitaryTransactStore>(Path("STransactStore.krt"));
  }
  // Both ends are included, and the payload n * 100 lets later checks tell which record they were
  // given.
  static void AppendRange(TUnitaryTransactStore& journal, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t n = first; n <= last; ++n) {
      journal.Append(n, MakeTransaction(n, n * 100).get(), false);
    }
  }
  std::int64_t FileSize() { return std::filesystem::file_size(SystemPath("STransactStore.krt")); }
};

TEST_F(UnitaryJournalTest, NewJournal) {
  auto journal = Open();
  const std::string bytes = Get("STransactStore.krt");
  std::string expected(205, '\0');
  const std::int32_t mark = -1;
  std::memcpy(expected.data(), &mark, 4);
  const std::string text = "Korvalenta Unitary Transact Store";
  // One length byte, here 33, precedes the text at 113. Bytes 4 to 11 stay zero, which is the
  // last-record offset of a journal without records.
  expected[112] = static_cast<char>(text.size());
  expected.replace(113, text.size(), text);
  EXPECT_EQ(expected, bytes);

  EXPECT_EQ(0u, journal->LastNumber());
  EXPECT_EQ(0u, journal->FirstNumber());
  std::uint32_t number = 0;
  EXPECT_FALSE(journal->Next(number));
  EXPECT_EQ(nullptr, TCellHolder(journal->Last()));
  // On an empty journal Find gives null; once there are records, an unknown number raises instead,
  // as Find(9) does in the next test.
  EXPECT_EQ(nullptr, TCellHolder(journal->Find(3)));
}

TEST_F(UnitaryJournalTest, AppendIterateFindAndCut) {
  auto journal = Open();
  AppendRange(*journal, 5, 7);
  EXPECT_EQ(3, journal->WriteCount);
  // Only record bytes are counted, 3 * 36 = 108, although each append writes the header too.
  EXPECT_EQ(3 * kJournalRecordSize, journal->WrittenBytes);
  EXPECT_EQ(7u, journal->LastAppended);
  EXPECT_EQ(205 + 3 * kJournalRecordSize, FileSize());
  // The header names the start of the last record, 277, while the file ends at 313.
  EXPECT_EQ(205 + 2 * kJournalRecordSize, JournalAt<std::int64_t>(Get("STransactStore.krt"), 4));

  EXPECT_EQ(7u, journal->LastNumber());
  EXPECT_EQ(5u, journal->FirstNumber());
  // Zero starts the walk at the first record; each successful call moves number on and leaves that
  // record's tree in Current.
  std::uint32_t number = 0;
  std::vector<std::uint32_t> seen;
  while (journal->Next(number)) {
    seen.push_back(number);
    EXPECT_EQ(number * 100, JournalPayload(journal->Current.get()));
  }
  EXPECT_EQ((std::vector<std::uint32_t>{5, 6, 7}), seen);
  TCellHolder found(journal->Find(6));
  EXPECT_EQ(600u, JournalPayload(found.get()));
  TCellHolder last(journal->Last());
  EXPECT_EQ(700u, JournalPayload(last.get()));
  EXPECT_THROW(journal->Find(9), EKRException);

  journal->CutAfter(6);
  EXPECT_EQ(6u, journal->LastNumber());
  EXPECT_EQ(205 + 2 * kJournalRecordSize, FileSize());
  // Closes the journal before the next one opens: the assignment alone would build the new object
  // while the old one still existed.
  journal.reset();
  journal = Open();  // the cut journal passes the tail check as it is
  EXPECT_EQ(205 + 2 * kJournalRecordSize, FileSize());
  EXPECT_EQ(6u, journal->LastNumber());

  // Zero is below all the stored numbers, so every record goes, and numbering may start again at 1
  // although 5 to 7 were used before.
  journal->CutAfter(0);
  EXPECT_EQ(0u, journal->LastNumber());
  EXPECT_EQ(205, FileSize());
  AppendRange(*journal, 1, 1);
  EXPECT_EQ(1u, journal->LastNumber());
}

TEST_F(UnitaryJournalTest, AppendRefusesAForeignNumber) {
  auto journal = Open();
  // The number passed must equal the one in the transaction's own header, here 3 against 4; the
  // refused record leaves no bytes behind.
  EXPECT_THROW(journal->Append(3, MakeTransaction(4, 0).get(), false), EKRException);
  EXPECT_EQ(205, FileSize());
}

TEST_F(UnitaryJournalTest, HalfWrittenTailIsCutAtOpen) {
  {
    auto journal = Open();
    AppendRange(*journal, 1, 2);
  }
  // A crash while appending record 3: its bytes are there, the header still names record 2.
  std::string bytes = Get("STransactStore.krt");
  // Adds 31 of the 36 bytes, taking the file from 277 to 308. The header still names offset 241,
  // where record 2 starts, so the valid part ends at 277.
  Put("STransactStore.krt", bytes + std::string(reinterpret_cast<const char*>(
                                                    MakeTransaction(3, 0).get()),
                                                kJournalRecordSize - 5));
  auto journal = Open();
  EXPECT_EQ(205 + 2 * kJournalRecordSize, FileSize());
  EXPECT_EQ(2u, journal->LastNumber());
}

// Unlike a torn tail after a whole record, these files contradict their header or hold a broken
// last record, so opening raises and leaves the bytes alone.
TEST_F(UnitaryJournalTest, DamagedJournalsAreRefused) {
  {
    auto journal = Open();
    AppendRange(*journal, 1, 3);
  }
  const std::string good = Get("STransactStore.krt");
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The file now ends at 309, but the record that starts at 277 needs to reach 313.
  std::string cutInsideLast = good.substr(0, good.size() - 4);
  // Leaves 241 bytes while the header still names a record at 277.
  std::string cutBeforeLast = good.substr(0, 205 + kJournalRecordSize);
  std::string headerPastEnd = good;
  const std::int64_t past = 1 << 20;
  headerPastEnd.replace(4, 8, reinterpret_cast<const char*>(&past), 8);
  std::string headerInHeader = good;
  const std::int64_t inHeader = 20;
  headerInHeader.replace(4, 8, reinterpret_cast<const char*>(&inHeader), 8);
  std::string brokenLast = good;
  const std::uint32_t badRoot = 0x7FFF;
  // Overwrites the second word of the last record's tree header, at 277 + 4 = 281; the file header
  // stays right and only the tree is bad.
  brokenLast.replace(205 + 2 * kJournalRecordSize + 4, 4, reinterpret_cast<const char*>(&badRoot),
                     4);
  Case cases[] = {{"last record cut", cutInsideLast},
                  {"last record gone", cutBeforeLast},
                  {"header past the end", headerPastEnd},
                  {"header inside the header", headerInHeader},
                  {"last record broken", brokenLast}};
  for (const Case& c : cases) {
    Put("STransactStore.krt", c.bytes);
    EXPECT_THROW(Open(), EKRException) << c.what;
    EXPECT_EQ(c.bytes, Get("STransactStore.krt")) << c.what;  // nothing was cut
  }

  // A broken record before the last one is found when the records are walked.
  std::string brokenFirst = good;
  brokenFirst.replace(205 + 4, 4, reinterpret_cast<const char*>(&badRoot), 4);
  Put("STransactStore.krt", brokenFirst);
  // Opening succeeds here, so damage in an earlier record shows up only later. Find(2) raises too,
  // although record 2 itself is intact.
  auto journal = Open();
  std::uint32_t number = 0;
  EXPECT_THROW(journal->Next(number), EKRException);
  EXPECT_THROW(journal->Find(2), EKRException);
}

TEST_F(UnitaryJournalTest, CleanKeepsTheLastRecord) {
  auto journal = Open();
  AppendRange(*journal, 1, 100);
  journal->Clean();
  EXPECT_EQ(205 + kJournalRecordSize, FileSize());
  EXPECT_EQ(100u, journal->LastNumber());
  EXPECT_EQ(100u, journal->FirstNumber());
  EXPECT_EQ(10000u, JournalPayload(journal->Current.get()));
  // Neither side file may remain: a leftover krtnew would take the journal's place at the next
  // opening, as the test below shows.
  EXPECT_FALSE(OnDisk("STransactStore.krttmp"));
  EXPECT_FALSE(OnDisk("STransactStore.krtnew"));
  AppendRange(*journal, 101, 101);
  EXPECT_EQ(101u, journal->LastNumber());

  auto empty = std::make_unique<TUnitaryTransactStore>(Path("other.krt"));
  empty->Clean();  // nothing to keep: nothing happens
  EXPECT_EQ(205, static_cast<std::int64_t>(Get("other.krt").size()));
}

TEST_F(UnitaryJournalTest, ReplacementLeftByACrashIsFinished) {
  {
    auto journal = Open();
    AppendRange(*journal, 1, 1);
  }
  const std::string cleaned = Get("STransactStore.krt");
  {
    auto journal = Open();
    AppendRange(*journal, 2, 3);
  }
  // The copy holds record 1 and the journal records 1 to 3. Opening puts the copy in the journal's
  // place, so the last number drops from 3 to 1.
  Put("STransactStore.krtnew", cleaned);
  auto journal = Open();
  EXPECT_FALSE(OnDisk("STransactStore.krtnew"));
  EXPECT_EQ(1u, journal->LastNumber());
}

TEST_F(UnitaryJournalTest, ClearAndBackup) {
  auto journal = Open();
  AppendRange(*journal, 1, 3);
  journal->Backup(Path("copy"));
  EXPECT_EQ(Get("STransactStore.krt"), Get("copy/STransactStore.krt"));
  AppendRange(*journal, 4, 4);
  EXPECT_EQ(4u, journal->LastNumber());
  journal->Clear();
  EXPECT_EQ(205, FileSize());
  EXPECT_EQ(0u, journal->LastNumber());
}

TEST_F(UnitaryJournalTest, OldFormatIsConverted) {
  {
    auto journal = Open();
    AppendRange(*journal, 1, 2);
  }
  std::string bytes = Get("STransactStore.krt");
  // Wipes both the mark and the last-record offset, so the conversion cannot read the offset from
  // the header and must still arrive at 241 for record 2.
  bytes.replace(0, 12, std::string(12, '\x07'));
  Put("STransactStore.krt", bytes);
  auto journal = Open();
  EXPECT_EQ(2u, journal->LastNumber());
  bytes = Get("STransactStore.krt");
  EXPECT_EQ(-1, JournalAt<std::int32_t>(bytes, 0));
  EXPECT_EQ(205 + kJournalRecordSize, JournalAt<std::int64_t>(bytes, 4));
  const std::string text = "Korvalenta Unitary Transact Store Version = 241";
  EXPECT_EQ(text.size(), static_cast<std::size_t>(bytes[112]));
  EXPECT_EQ(text, bytes.substr(113, text.size()));
}

// Each call of an append fails in turn (the record's write or flush, the header's write or
// flush): the append raises, the journal reads as before it, takes no more changes and flushes
// its file no more, and a journal opened again on the file holds the earlier records whole,
// perhaps the failed one (never a part of it), and takes appends again.
TEST_F(UnitaryJournalTest, AFailedAppendLeavesTheJournalFailedUntilOpenedAgain) {
  using plat::TFileCallKind;
  using plat::TFileFaultMode;
  struct Case {
    TFileCallKind kind;
    int index;  // the call of the kind within the append: 1 record, 2 header
    TFileFaultMode mode;
  } const cases[] = {
      {TFileCallKind::kWrite, 1, TFileFaultMode::kOnce},
      {TFileCallKind::kWrite, 1, TFileFaultMode::kShort},
      {TFileCallKind::kWrite, 2, TFileFaultMode::kShort},
      {TFileCallKind::kSync, 1, TFileFaultMode::kOnce},
      {TFileCallKind::kSync, 1, TFileFaultMode::kDropPages},
      {TFileCallKind::kSync, 2, TFileFaultMode::kDropPages},
      {TFileCallKind::kSync, 2, TFileFaultMode::kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << plat::FileCallKindName(c.kind) << " " << c.index << " "
                                    << plat::FileFaultModeName(c.mode));
    std::filesystem::remove(SystemPath("STransactStore.krt"));
    auto journal = Open();
    AppendRange(*journal, 1, 3);
    {
      // The fault is armed after the first three appends, so the call index counts from this
      // append.
      plat::TFileFaultScope scope({c.kind, c.index, EIO, c.mode, {}});
      EXPECT_THROW(journal->Append(4, MakeTransaction(4, 400).get(), false), plat::EInOutError);
      EXPECT_TRUE(journal->Failed());
      EXPECT_EQ(journal->LastNumber(), 3u);
      const std::int64_t syncs = scope.Calls(TFileCallKind::kSync);
      // If this refused append reached the file, its payload 401 would fail the walk below, which
      // expects 400.
      EXPECT_THROW(journal->Append(4, MakeTransaction(4, 401).get(), false), EKRException);
      EXPECT_THROW(journal->CutAfter(2), EKRException);
      EXPECT_THROW(journal->Clear(), EKRException);
      EXPECT_EQ(scope.Calls(TFileCallKind::kSync), syncs) << "a failed file flushed again";
      // Disarmed first, so that closing the journal meets no injected fault.
      scope.Disarm();
      journal.reset();
    }
    journal = Open();
    const std::uint32_t last = journal->LastNumber();
    // Both outcomes are valid: record 4 may have reached the file whole before the call that
    // failed, or been lost with it.
    EXPECT_TRUE(last == 3 || last == 4) << last;
    std::uint32_t number = 0;
    for (std::uint32_t n = 1; n <= last; ++n) {
      ASSERT_TRUE(journal->Next(number));
      EXPECT_EQ(number, n);
      EXPECT_EQ(JournalPayload(journal->Current.get()), n * 100);
    }
    EXPECT_FALSE(journal->Next(number));
    AppendRange(*journal, last + 1, last + 1);
    journal.reset();
    EXPECT_EQ(Open()->LastNumber(), last + 1);
  }
}

}  // namespace
}  // namespace kr
