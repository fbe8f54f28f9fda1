// The late-transactions file: records appended and read back, the session's file, and damaged
// files read to their end.
#include "data/transactions/late_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/session/session_services.h"
#include "data/actions/value_actions.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/files/engine_paths.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "platform/folder.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Sets strlen bytes as the value, so the terminating zero is not counted. The read-back test
// expects size=4 for the four-letter "один", so these literals have to hold one byte per letter.
// The arrays {3} and {2} come out in the action's text as path=3.2.
std::unique_ptr<TActionSetAtomValue> SetValue(const char* value) {
  auto action = std::make_unique<TActionSetAtomValue>();
  action->SetAttrPath(TAtomPath::CreateFromArrays({3}, {2}));
  action->SetRawValue(value, static_cast<std::uint32_t>(std::strlen(value)));
  return action;
}

class LateFileTest : public test::TempFolderTest {
 protected:
  // Append refuses an action whose class is not registered, so the registration has to run before
  // a test writes its first record.
  void SetUp() override {
    test::TempFolderTest::SetUp();
    RegisterTransactionActions();
  }

  // Three actions: groups 5, 5 and 6.
  std::string WriteSample() {
    const std::string name = Path("late.tmp");
    // With true the constructor makes a new file, with false it opens an existing one. This local
    // object is destroyed on return, so callers reopen the file by name with nothing from here
    // still holding it. Closing does not remove it.
    TLateTransactionsFile file(name, true);
    file.Append(*SetValue("один"), 5);
    auto current = std::make_unique<TActionDObjSetCurrent>();
    current->SetObjAddr(TAtomDataAddr::CreateID(15));
    file.Append(*current, 5);
    auto create = std::make_unique<TActionCreateNewObject>();
    create->SetObjClass(42);
    file.Append(*create, 6);
    return name;
  }

  // Takes the bare name within the test folder, as PutBytes does, while the TLateTransactionsFile
  // constructor is given the full path from Path().
  std::vector<std::uint8_t> Bytes(const std::string& name) {
    const std::string text = Get(name);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  void PutBytes(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    Put(name, std::string(bytes.begin(), bytes.end()));
  }
};

TEST_F(LateFileTest, RecordsReadBackInOrderWithTheirGroups) {
  const std::string name = WriteSample();
  TLateTransactionsFile file(name, false);
  std::vector<std::pair<std::int32_t, std::string>> read;
  while (file.ReadNext()) read.emplace_back(file.Group(), file.Action()->GetText());
  EXPECT_EQ(read, (std::vector<std::pair<std::int32_t, std::string>>{
                      {5, "set: path=3.2 size=4 outfunc=0"},
                      {5, "сurr: obj=15 "},
                      {6, "new: type=42 ido=0"}}));
  // The end is lasting: the loop above already got false once, and a further call gives false
  // again instead of raising. Only Rewind makes the records readable again, from the first one.
  EXPECT_FALSE(file.ReadNext());
  file.Rewind();
  ASSERT_TRUE(file.ReadNext());
  EXPECT_EQ(file.Group(), 5);
}

TEST_F(LateFileTest, TheFileFollowsItsLayout) {
  const std::string name = WriteSample();
  const std::vector<std::uint8_t> bytes = Bytes("late.tmp");
  // 120 is the 100-byte header plus the 20-byte head of the first record, so the loads of the head
  // below stay inside the buffer.
  ASSERT_GT(bytes.size(), 120u);
  // A file that was never tied to a commit keeps a header of spaces.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 100), std::string(100, ' '));
  const std::uint8_t* record = bytes.data() + 100;
  // The head is five little-endian 32-bit numbers: the group at +0, the class index at +4, the
  // cell's length at +8 and two zeros at +12 and +16. The packed action starts at +20, and the
  // length does not include the head.
  EXPECT_EQ(LoadLE32(record), 5u);
  EXPECT_EQ(LoadLE32(record + 4), 5u);  // TActionSetAtomValue
  const std::uint32_t length = LoadLE32(record + 8);
  EXPECT_EQ(LoadLE32(record + 12), 0u);
  EXPECT_EQ(LoadLE32(record + 16), 0u);
  // The size is held twice, in the record's head and in the cell itself, and the two must agree.
  // The damage test below breaks exactly this agreement in one of its cases.
  EXPECT_EQ(CellSize(reinterpret_cast<PConstCell>(record + 20)), length);
  TCellHolder packed(SetValue("один")->PackToCell());
  EXPECT_EQ(std::memcmp(record + 20, packed.get(), length), 0);
  // Records follow one another without padding. If the first cell took 30 bytes, the second record
  // would start at 100 + 20 + 30 = 150.
  const std::uint8_t* second = record + 20 + length;
  EXPECT_EQ(LoadLE32(second + 4), 1u);  // TActionDObjSetCurrent
}

TEST_F(LateFileTest, DamagedRecordsAreCheckedOneByOne) {
  WriteSample();
  const std::vector<std::uint8_t> sample = Bytes("late.tmp");
  // 108 is the length field of the first record: 100 bytes of header, then +8 in the head.
  const std::uint32_t firstLength = LoadLE32(sample.data() + 108);
  const std::size_t second = 100 + 20 + firstLength;  // the second record
  // A file cut inside a record's 20-byte head ends the reading quietly, but once the head is whole
  // the cell must be whole too. Keeping 11 bytes of the second record gives a plain end, while
  // keeping 25, the head and 5 bytes of the cell, raises an error. Cases that damage the first
  // record, at offset 104, expect 0 good records; the others damage the second and expect 1.
  const struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    int goodRecords;   // read before the damage shows
    const char* error;  // part of the message raised; nil: the reading ends quietly
  } cases[] = {
      {"cut inside the second record's head", [&](auto& b) { b.resize(second + 11); }, 1,
       nullptr},
      {"cut inside the second cell", [&](auto& b) { b.resize(second + 25); }, 1,
       "выходит за конец файла"},
      {"length past the end", [&](auto& b) { StoreLE32(b.data() + second + 8, 5000); }, 1,
       "выходит за конец файла"},
      {"length beyond 8 MB",
       [&](auto& b) { StoreLE32(b.data() + second + 8, 0x7FFFFFF0); }, 1,
       "неверная длина действия"},
      {"length below a cell head", [&](auto& b) { StoreLE32(b.data() + second + 8, 3); }, 1,
       "неверная длина действия"},
      {"class index 0", [&](auto& b) { StoreLE32(b.data() + 104, 0); }, 0,
       "неизвестный класс действия 0"},
      {"class index 24", [&](auto& b) { StoreLE32(b.data() + second + 4, 24); }, 1,
       "неизвестный класс действия 24"},
      {"class index huge", [&](auto& b) { StoreLE32(b.data() + second + 4, 0xFFFFFFFF); }, 1,
       "неизвестный класс действия"},
      {"cell size differs from the length",
       [&](auto& b) { b[second + 20] = static_cast<std::uint8_t>(b[second + 20] - 1); }, 1,
       "ячейка действия"},
      {"cell that is no tree", [&](auto& b) { b[second + 20 + 3] = kCellStr; }, 1,
       "Повреждено дерево ячеек"},
      {"cell of another class's parameters", [&](auto& b) { StoreLE32(b.data() + 104, 10); },
       0, "Параметр действия"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The damage works on a copy, so the offsets computed from the sample hold for the next case
    // too.
    std::vector<std::uint8_t> bytes = sample;
    c.damage(bytes);
    PutBytes("damaged.tmp", bytes);
    TLateTransactionsFile file(Path("damaged.tmp"), false);
    for (int i = 0; i < c.goodRecords; ++i) ASSERT_TRUE(file.ReadNext());
    if (!c.error) {
      EXPECT_FALSE(file.ReadNext());
      // Asked twice, since a quiet end must not turn into an error or a record on the next call.
      EXPECT_FALSE(file.ReadNext());
      continue;
    }
    try {
      file.ReadNext();
      ADD_FAILURE() << "read";
    } catch (const plat::Exception& e) {
      EXPECT_NE(e.Message.find(c.error), std::string::npos) << test::Utf8(e.Message);
    }
    // After a failed read the file holds no action, so a caller that caught the error can't take
    // the previous record's action for the damaged one.
    EXPECT_EQ(file.Action(), nullptr);
  }
}

TEST_F(LateFileTest, UnregisteredActionsAreRefusedAndNothingIsWritten) {
  const std::string name = Path("late.tmp");
  TLateTransactionsFile file(name, true);
  file.Append(*SetValue("a"), 1);
  // Taken after one good append, so that the comparison at the end shows a refused action adds not
  // even a record head.
  const std::int64_t size = file.Stream().DataSize();
  auto optional = std::make_unique<TActionDObjDeleteOptional>();
  optional->SetObjAddr(TAtomDataAddr::CreateID(3));
  try {
    file.Append(*optional, 2);
    ADD_FAILURE() << "written";
  } catch (const plat::Exception& e) {
    EXPECT_EQ(e.Message, "Класс действия \"TActionDObjDeleteOptional\" не зарегистрирован");
  }
  EXPECT_EQ(file.Stream().DataSize(), size);
}

TEST_F(LateFileTest, NamesHoldNoCharacterAFileNameMayNotHold) {
  for (const char* text : {"12.12.2026 17:49:07", "12/12/2026 5:49:07 PM", "a\\b*c?d<e>f|g\"h"}) {
    SCOPED_TRACE(text);
    const std::string name = TLateTransactionsFile::LateFileName(text);
    EXPECT_EQ(name.find_first_of(":/\\*?<>|\""), std::string::npos) << name;
    // rfind with position 0 can match only at the very start, which makes this a "starts with"
    // check. The prefix and the suffix matter because late files are searched for by the mask
    // "LateTrans *.tmp".
    EXPECT_EQ(name.rfind("LateTrans ", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  }
}

TEST_F(LateFileTest, ASessionAppendsToAFileOfItsOwnInTheTempFolder) {
  // The session gets its late file through this maker, so it must be installed before the first
  // AddLateAction.
  plat::TScopedEngineServices installed(
      plat::EngineServices().With(TSessionMakers{.LateFile = &MakeSessionLateFile}));
  std::string name;
  {
    TSessionContext session(0, 0, false);
    session.AddLateAction(*SetValue("x"), 4);
    session.AddLateAction(*SetValue("y"), 4);
    // Ownership passes to the test here. The file lives until the inner block ends, and the check
    // after the block relies on that.
    std::unique_ptr<TSessionLateFile> taken = session.TakeLateFile();
    auto* file = dynamic_cast<TLateTransactionsFile*>(taken.get());
    ASSERT_NE(file, nullptr);
    name = file->FileName();
    EXPECT_NE(name.find("/temp/LateTrans "), std::string::npos) << name;
    EXPECT_EQ(file->Stream().ReadHeaderText(0, 100), std::string(100, ' '));
    // The appends leave the file at its end, so reading starts with a return to the first record.
    file->Rewind();
    int count = 0;
    while (file->ReadNext()) {
      EXPECT_EQ(file->Group(), 4);
      ++count;
    }
    EXPECT_EQ(count, 2);
  }
  // The session's file goes with it.
  EXPECT_FALSE(plat::FileExists(name));
}

// Files left by a process that was killed before their session's commit are removed at the
// start; one that a session holds open stays, and so do files of other names.
TEST_F(LateFileTest, StaleLateFilesAreRemovedAndHeldOnesKept) {
  plat::ForceDirectories(TempPath(""));
  // The process id keeps the names apart when several test processes share the temp folder.
  const std::string tag = std::to_string(::getpid());
  const std::string stale = TempPath("LateTrans stale " + tag + ".tmp");
  const std::string other = TempPath("Other " + tag + ".tmp");
  {
    // Never tied, so its header is blank; the block closes it before the search, which makes it a
    // leftover.
    TLateTransactionsFile left(stale, true);
    left.Append(*SetValue("x"), 1);
  }
  plat::TFile(other, plat::fmCreate).Write("x", 1);
  const std::string held = TempPath("LateTrans held " + tag + ".tmp");
  {
    TLateTransactionsFile open(held, true);
    open.Append(*SetValue("y"), 1);
    // The result is empty for three different reasons: the stale file belongs to no commit and is
    // removed, the held one is still open, and the other does not match the name mask.
    EXPECT_TRUE(TakeLeftLateFiles(LateJournalKey("журнал"), 100).empty());
    EXPECT_FALSE(plat::FileExists(stale));
    EXPECT_TRUE(plat::FileExists(held));
    EXPECT_TRUE(plat::FileExists(other));
  }
  plat::DeleteFile(held);
  plat::DeleteFile(other);
}

// --- the file's place in the commits --------------------------------------------------------------

// The header text of a tie, as the layout says.
std::string TieHeader(std::int64_t key, std::int64_t liveFrom, std::int64_t user,
                      std::int64_t storedTo, std::int64_t storingTo, std::int64_t version) {
  std::string text;
  // Pads on the right with spaces to a fixed width and would cut a longer value. There is no
  // separator: a ten-digit key such as 1234567890 touches the next field, so columns are found by
  // position alone. Ten columns fit the largest 32-bit number, twenty any signed 64-bit one.
  const auto field = [&text](std::string value, std::size_t width) {
    value.resize(width, ' ');
    text += value;
  };
  field(std::to_string(key), 10);
  field(std::to_string(liveFrom), 10);
  field(std::to_string(user), 10);
  field(std::to_string(storedTo), 20);
  field(std::to_string(storingTo), 20);
  field(std::to_string(version), 10);
  // The fields take 10+10+10+20+20+10 = 80 columns; the last 20 stay blank.
  text.resize(100, ' ');
  return text;
}

// The late files the temp folder holds now.
std::vector<std::string> LateFilesInTemp() {
  std::vector<std::string> names;
  // The folder may not have been made yet, which counts as holding no files.
  if (!plat::DirectoryExists(TempPath(""))) return names;
  for (const plat::TSearchRec& entry : plat::ScanFolder(TempPath("LateTrans *.tmp"), 0))
    names.push_back(entry.Name);
  return names;
}

TEST_F(LateFileTest, ATieIsWrittenAsTheLayoutSaysAndReadBack) {
  const std::string name = WriteSample();
  {
    TLateTransactionsFile file(name, false);
    file.ReadTie();
    EXPECT_FALSE(file.Tied()) << "a blank header belongs to no commit";
  }
  auto file = TLateTransactionsFile::OpenLeft(name);
  file->Tie(1234567890, 17, 4);
  // Storing goes in two steps. NoteStoring writes the end offset and the version being stored
  // while the stored offset stays at 0; NoteStored then moves that offset up to 40. When the next
  // attempt, up to 90, fails, NoteNotStored takes the storing offset back to 40 and clears the
  // version to 0.
  file->NoteStoring(40, 18);
  EXPECT_EQ(file->Stream().ReadHeaderText(0, 100), TieHeader(1234567890, 17, 4, 0, 40, 18));
  file->NoteStored();
  file->NoteStoring(90, 19);
  EXPECT_EQ(file->Stream().ReadHeaderText(0, 100), TieHeader(1234567890, 17, 4, 40, 90, 19));
  file->NoteNotStored();
  EXPECT_EQ(file->Stream().ReadHeaderText(0, 100), TieHeader(1234567890, 17, 4, 40, 40, 0));
  // Parses the header again from the file, so the values checked next are those written and not
  // merely those kept in memory.
  file->ReadTie();
  EXPECT_EQ(17u, file->TieInfo().LiveFrom);
  EXPECT_EQ(4u, file->TieInfo().User);
  EXPECT_EQ(40, file->TieInfo().StoredTo);
  file->Untie();
  EXPECT_EQ(file->Stream().ReadHeaderText(0, 100), std::string(100, ' '));
}

TEST_F(LateFileTest, DamagedHeadersAreRefusedWithTheFileName) {
  const std::string name = WriteSample();
  std::int64_t size = 0;
  {
    TLateTransactionsFile file(name, false);
    // The real data size is needed for the out-of-range case, which uses size + 1, one byte past
    // the last record.
    size = file.Stream().DataSize();
  }
  struct TCase {
    const char* Name;
    std::string Header;
    const char* Reason;
  };
  // Column 10 is where the second field starts, after the ten-column key, so its "17" becomes "1x"
  // and the other columns do not shift.
  std::string letters = TieHeader(5, 17, 4, 0, 0, 0);
  letters.replace(10, 2, "1x");
  // Each header breaks one rule. The case past the data raises both offsets together, so that
  // their order stays right and the range check is the one that answers. A zero key is refused
  // only because other fields are filled; a wholly blank header is accepted as untied.
  const TCase cases[] = {
      {"a field that is no number", letters, "поле \"версия фиксации\" не число"},
      {"stored past the data", TieHeader(5, 17, 4, size + 1, size + 1, 0),
       "поле \"сохранено до\" вне границ"},
      {"a negative version", TieHeader(5, -3, 4, 0, 0, 0), "поле \"версия фиксации\" вне границ"},
      {"storing before stored", TieHeader(5, 17, 4, 40, 20, 9), "сохраняемое (20) раньше"},
      {"fields without a key", TieHeader(0, 17, 4, 0, 0, 0), "нет ключа журнала"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // The same file serves each case, as the whole 100-byte header is overwritten. The block
      // closes it before it is opened again for reading.
      auto file = TLateTransactionsFile::OpenLeft(name);
      file->Stream().WriteHeaderText(0, c.Header, 100);
    }
    auto file = TLateTransactionsFile::OpenLeft(name);
    try {
      file->ReadTie();
      ADD_FAILURE() << "the header was taken";
    } catch (const plat::Exception& e) {
      EXPECT_NE(e.Message.find(name), std::string::npos) << plat::AnsiToUtf8(e.Message);
      EXPECT_NE(e.Message.find(c.Reason), std::string::npos) << plat::AnsiToUtf8(e.Message);
    }
  }
}

// What the start takes of the late files left in the temp folder follows from the data version
// that the journal's re-execution reached: a file is live once its commit is stored, and it
// goes on from the first record whose write session is not stored.
TEST_F(LateFileTest, TheStartTakesFilesOfStoredCommitsFromTheirFirstRecordNotStored) {
  plat::ForceDirectories(TempPath(""));
  const std::string tag = std::to_string(::getpid());
  // The key comes from the journal's name, and the process id in that name keeps these files from
  // matching the journal of another test run.
  const std::uint32_t key = LateJournalKey("журнал " + tag);
  const std::uint32_t otherKey = LateJournalKey("другой журнал " + tag);
  struct TCase {
    const char* Name;
    std::uint32_t Key;  // 0: a blank header
    std::uint32_t LiveFrom;
    std::uint32_t StoringVersion;  // of the session storing the first record; 0: none
    std::uint32_t DataVersion;
    bool Taken;
    bool Stays;
    bool FromSecond;  // taken from the second record, else from the first
  };
  // A file with LiveFrom 5 is removed at data version 4 and taken at 5. With StoringVersion 7,
  // data version 7 means the first record is stored, so reading goes on from the second, while at
  // 6 it starts from the first. With LiveFrom 0 only a stored session makes the file live: taken
  // at 7, removed at 6. A file with another journal's key is neither taken nor removed.
  const TCase cases[] = {
      {"a blank header", 0, 0, 0, 9, false, false, false},
      {"its commit not stored", key, 5, 0, 4, false, false, false},
      {"its commit stored", key, 5, 0, 5, true, true, false},
      {"its first session stored", key, 5, 7, 7, true, true, true},
      {"its first session not stored", key, 5, 7, 6, true, true, false},
      {"no commit of its own, its first session stored", key, 0, 7, 7, true, true, true},
      {"no commit of its own, nothing stored", key, 0, 7, 6, false, false, false},
      {"another journal's", otherKey, 5, 0, 9, false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string name = TempPath("LateTrans case " + tag + ".tmp");
    std::int64_t second = 0;
    {
      TLateTransactionsFile file(name, true);
      file.Append(*SetValue("один"), 1);
      // The data size between the two appends is the offset at which the second record begins.
      // Such offsets count from the end of the header, so the first record is at 0.
      second = file.Stream().DataSize();
      file.Append(*SetValue("два"), 2);
      if (c.Key != 0) file.Tie(c.Key, c.LiveFrom, 3);
      // NoteStored is deliberately not called: the header is left as if the process stopped in the
      // middle of storing, and only the data version can tell whether the session got through.
      if (c.StoringVersion != 0) file.NoteStoring(second, c.StoringVersion);
    }
    std::vector<std::unique_ptr<TLateTransactionsFile>> taken = TakeLeftLateFiles(key, c.DataVersion);
    ASSERT_EQ(c.Taken ? 1u : 0u, taken.size());
    if (c.Taken) {
      EXPECT_EQ(c.FromSecond ? second : 0, taken[0]->Position());
      EXPECT_EQ(3u, taken[0]->TieInfo().User);
      ASSERT_TRUE(taken[0]->ReadNext());
      EXPECT_EQ(c.FromSecond ? 2 : 1, taken[0]->Group());
    }
    // Destroying the taken objects closes their files without removing them, since RemoveWhenDone
    // was not called; so the check below sees what the search itself decided.
    taken.clear();
    EXPECT_EQ(c.Stays, plat::FileExists(name));
    plat::DeleteFile(name);
  }
  // Files are taken in the order of their commits.
  for (const std::uint32_t version : {9u, 6u}) {
    TLateTransactionsFile file(TempPath("LateTrans v" + std::to_string(version) + " " + tag + ".tmp"),
                               true);
    file.Append(*SetValue("x"), 1);
    file.Tie(key, version, 3);
  }
  std::vector<std::unique_ptr<TLateTransactionsFile>> taken = TakeLeftLateFiles(key, 9);
  ASSERT_EQ(2u, taken.size());
  EXPECT_EQ(6u, taken[0]->TieInfo().LiveFrom);
  EXPECT_EQ(9u, taken[1]->TieInfo().LiveFrom);
  // Without this call the files would outlive their objects, and the check for an empty folder
  // would fail.
  for (auto& file : taken) file->RemoveWhenDone();
  taken.clear();
  EXPECT_TRUE(LateFilesInTemp().empty());
}

// A file made for a session whose header cannot be written (a full disk) goes at once.
TEST_F(LateFileTest, AFileWhoseHeaderCannotBeWrittenDoesNotStay) {
  plat::ForceDirectories(TempPath(""));
  // Compared with the list afterwards, so late files already in the folder do not disturb the
  // test.
  const std::vector<std::string> before = LateFilesInTemp();
  {
    // Only writes under the temp folder fail, as on a full disk, and only until this block ends.
    plat::TFileFaultScope fault(plat::TFileFault{.Kind = plat::TFileCallKind::kWrite,
                                                 .Index = 1,
                                                 .Error = ENOSPC,
                                                 .Mode = plat::TFileFaultMode::kFull,
                                                 .PathPrefix = TempPath("")});
    EXPECT_THROW(TLateTransactionsFile::CreateForSession(), std::exception);
    // Shows that the injected fault was really reached, so the exception can't be put down to a
    // failure before any write.
    EXPECT_TRUE(fault.Fired());
  }
  EXPECT_EQ(before, LateFilesInTemp());
}

}  // namespace
}  // namespace kr
