// The late-transactions file: records appended and read back, the session's file, and damaged
// files read to their end.
#include "data/transactions/late_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
#include "platform/folder.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

std::unique_ptr<TActionSetAtomValue> SetValue(const char* value) {
  auto action = std::make_unique<TActionSetAtomValue>();
  action->SetAttrPath(TAtomPath::CreateFromArrays({3}, {2}));
  action->SetRawValue(value, static_cast<std::uint32_t>(std::strlen(value)));
  return action;
}

class LateFileTest : public test::TempFolderTest {
 protected:
  void SetUp() override {
    test::TempFolderTest::SetUp();
    RegisterTransactionActions();
  }

  // Three actions: groups 5, 5 and 6.
  std::string WriteSample() {
    const std::string name = Path("late.tmp");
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
  EXPECT_FALSE(file.ReadNext());
  file.Rewind();
  ASSERT_TRUE(file.ReadNext());
  EXPECT_EQ(file.Group(), 5);
}

TEST_F(LateFileTest, TheFileFollowsItsLayout) {
  const std::string name = WriteSample();
  const std::vector<std::uint8_t> bytes = Bytes("late.tmp");
  ASSERT_GT(bytes.size(), 120u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 100), std::string(100, ' '));
  const std::uint8_t* record = bytes.data() + 100;
  EXPECT_EQ(LoadLE32(record), 5u);
  EXPECT_EQ(LoadLE32(record + 4), 5u);  // TActionSetAtomValue
  const std::uint32_t length = LoadLE32(record + 8);
  EXPECT_EQ(LoadLE32(record + 12), 0u);
  EXPECT_EQ(LoadLE32(record + 16), 0u);
  EXPECT_EQ(CellSize(reinterpret_cast<PConstCell>(record + 20)), length);
  TCellHolder packed(SetValue("один")->PackToCell());
  EXPECT_EQ(std::memcmp(record + 20, packed.get(), length), 0);
  const std::uint8_t* second = record + 20 + length;
  EXPECT_EQ(LoadLE32(second + 4), 1u);  // TActionDObjSetCurrent
}

TEST_F(LateFileTest, DamagedRecordsAreCheckedOneByOne) {
  WriteSample();
  const std::vector<std::uint8_t> sample = Bytes("late.tmp");
  const std::uint32_t firstLength = LoadLE32(sample.data() + 108);
  const std::size_t second = 100 + 20 + firstLength;  // the second record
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
    std::vector<std::uint8_t> bytes = sample;
    c.damage(bytes);
    PutBytes("damaged.tmp", bytes);
    TLateTransactionsFile file(Path("damaged.tmp"), false);
    for (int i = 0; i < c.goodRecords; ++i) ASSERT_TRUE(file.ReadNext());
    if (!c.error) {
      EXPECT_FALSE(file.ReadNext());
      EXPECT_FALSE(file.ReadNext());
      continue;
    }
    try {
      file.ReadNext();
      ADD_FAILURE() << "read";
    } catch (const plat::Exception& e) {
      EXPECT_NE(e.Message.find(c.error), std::string::npos) << test::Utf8(e.Message);
    }
    EXPECT_EQ(file.Action(), nullptr);
  }
}

TEST_F(LateFileTest, UnregisteredActionsAreRefusedAndNothingIsWritten) {
  const std::string name = Path("late.tmp");
  TLateTransactionsFile file(name, true);
  file.Append(*SetValue("a"), 1);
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
    EXPECT_EQ(name.rfind("LateTrans ", 0), 0u);
    EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
  }
}

TEST_F(LateFileTest, ASessionAppendsToAFileOfItsOwnInTheTempFolder) {
  plat::TScopedEngineServices installed(
      plat::EngineServices().With(TSessionMakers{.LateFile = &MakeSessionLateFile}));
  std::string name;
  {
    TSessionContext session(0, 0, false);
    session.AddLateAction(*SetValue("x"), 4);
    session.AddLateAction(*SetValue("y"), 4);
    std::unique_ptr<TSessionLateFile> taken = session.TakeLateFile();
    auto* file = dynamic_cast<TLateTransactionsFile*>(taken.get());
    ASSERT_NE(file, nullptr);
    name = file->FileName();
    EXPECT_NE(name.find("/temp/LateTrans "), std::string::npos) << name;
    EXPECT_EQ(file->Stream().ReadHeaderText(0, 100), std::string(100, ' '));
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

// Files left by a process that was killed are removed; one that a session holds open stays, and
// so do files of other names.
TEST_F(LateFileTest, StaleLateFilesAreRemovedAndHeldOnesKept) {
  plat::ForceDirectories(TempPath(""));
  const std::string tag = std::to_string(::getpid());
  const std::string stale = TempPath("LateTrans stale " + tag + ".tmp");
  const std::string other = TempPath("Other " + tag + ".tmp");
  {
    TLateTransactionsFile left(stale, true);
    left.Append(*SetValue("x"), 1);
  }
  plat::TFile(other, plat::fmCreate).Write("x", 1);
  const std::string held = TempPath("LateTrans held " + tag + ".tmp");
  {
    TLateTransactionsFile open(held, true);
    open.Append(*SetValue("y"), 1);
    RemoveStaleLateFiles();
    EXPECT_FALSE(plat::FileExists(stale));
    EXPECT_TRUE(plat::FileExists(held));
    EXPECT_TRUE(plat::FileExists(other));
  }
  plat::DeleteFile(held);
  plat::DeleteFile(other);
}

}  // namespace
}  // namespace kr
