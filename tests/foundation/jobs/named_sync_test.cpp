/*
 * Checks the table that sorts synchronization objects into groups by group name, the re-entrant
 * critical section registered in it, and the lines that entering and leaving write to the log. An
 * object joins a group when it is constructed and moves when its group name changes; a table that
 * closes first detaches what is still registered. Tracing needs the group's switch on and the
 * object not quiet. The trace tests load the log library, run the sections and then read the log
 * file back.
 */
#include "foundation/jobs/named_sync.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/folder.h"
#include "platform/thread.h"
#include "support/build_paths.h"
#include "support/text_print.h"
#include "sys_log_lines.h"

namespace kr {
namespace {

TEST(TSyncTable, ObjectLivesInTheGroupOfItsGroupName) {
  TSyncTable table;
  TKRCriticalSection section(&table);
  // An object has a group from construction on, before a group name is set.
  TSyncGroup* unnamed = section.Group();
  ASSERT_NE(nullptr, unnamed);
  EXPECT_EQ("", unnamed->GroupName());
  EXPECT_EQ(unnamed, table.FindGroup(""));

  // Naming twice shows the move: the object leaves the first group, which stays in the table with
  // a count of 0.
  section.SetGroupName("Хранилище");
  section.SetGroupName("Сервис");
  TSyncGroup* first = table.FindGroup("Хранилище");
  TSyncGroup* second = table.FindGroup("Сервис");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(second, section.Group());
  EXPECT_EQ(0, first->Count());
  EXPECT_EQ(0, unnamed->Count());
  EXPECT_EQ(1, second->Count());
  EXPECT_EQ(0, second->IndexOf(&section));

  // A new name keeps the group; group names compare exactly.
  section.SetName("Очередь");
  EXPECT_TEXT_EQ("Очередь", section.Name());
  EXPECT_EQ(second, section.Group());
  EXPECT_EQ(1, second->Count());
  // The lookup differs only in the case of its first letter, and a failed lookup returns null
  // instead of creating a group.
  EXPECT_EQ(nullptr, table.FindGroup("сервис"));

  TKRCriticalSection other(&table);
  // Joins the existing group, so the pointer taken earlier now sees a count of 2.
  other.SetGroupName("Сервис");
  EXPECT_EQ(2, second->Count());
}

TEST(TSyncTable, UnregisteringAnObjectNotInItsGroupRaises) {
  TSyncTable table;
  TKRCriticalSection section(&table);
  // Takes the object out by hand, so the second call finds it missing.
  table.Unregister(&section);
  EXPECT_THROW_MSG(table.Unregister(&section), EKRException, "Синхронизатор в таблице не найден");
}

TEST(TKRCriticalSection, CountsEntriesAndTellsItsState) {
  TSyncTable table;
  TKRCriticalSection section(&table);
  EXPECT_FALSE(section.IsInUse());
  EXPECT_TEXT_EQ("Секция не используется", section.StateText());
  section.Enter();
  // The count goes 0, 1, 2 and back, so the section is still in use after the first Leave and
  // unused after the second.
  section.Enter();  // re-entrant for its holder
  EXPECT_TRUE(section.IsInUse());
  EXPECT_TEXT_EQ("Секция используется", section.StateText());
  // Answers for the calling thread: a section it holds itself counts as free to it, although
  // IsInUse is true.
  EXPECT_TRUE(section.IsFree());  // held by the calling thread
  section.Leave();
  EXPECT_TRUE(section.IsInUse());
  section.Leave();
  EXPECT_FALSE(section.IsInUse());

  // Leaving a section that is not held raises and leaves the count alone.
  EXPECT_THROW(section.Leave(), plat::ESyncObjectException);
  EXPECT_FALSE(section.IsInUse());
}

// Holds a section on a thread of its own until told to leave.
class THolder : public plat::TThread {
 public:
  // Keeps only a reference, so the section must outlive the thread.
  explicit THolder(TKRCriticalSection& section) : FSection(section) {}
  plat::TEvent Held{true, false};
  plat::TEvent Release{true, false};

 protected:
  void Execute() override {
    FSection.Enter();
    // Set only once Enter has returned, so whoever waits for it knows the section is taken.
    Held.SetEvent();
    Release.WaitFor();
    FSection.Leave();
  }

 private:
  TKRCriticalSection& FSection;
};

// Traces are read back from the log file that the logging library writes.
class SyncTrace : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kr-namedsync-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    Folder = pattern;
    // The library has to be loaded before the log can be enabled and opened. TearDown goes the
    // other way and deletes the folder last.
    LoadLogLibrary(test::kLogLibrary);
    ASSERT_TRUE(TSysLog::Enabled());
    InitSystemLog(3, Folder + "/test.log", "127.0.0.1:10000");
  }
  void TearDown() override {
    ShutdownSystemLog();
    UnloadLogLibrary();
    plat::DeleteTree(Folder);
  }

  // The texts of the "KRSync" lines, as 1251.
  std::vector<std::string> Lines() const {
    // Reads the file again on each call, so it can be polled while another thread is writing.
    std::vector<std::string> texts;
    for (const test::TLogLine& line : test::ReadLogLines(Folder + "/test.log")) {
      if (line.Channel == "KRSync") texts.push_back(plat::Utf8ToAnsi(line.Text));
    }
    return texts;
  }

  std::string Folder;
};

TEST_F(SyncTrace, BlockedEntryIsTracedWhenTheGroupAsks) {
  TSyncTable table;
  TKRCriticalSection section(&table);
  section.SetGroupName("Склад");
  section.SetName("Очередь");
  THolder holder(section);
  holder.Start();
  // The holder is inside before the switch goes on, so its own entry leaves no trace.
  ASSERT_EQ(plat::wrSignaled, holder.Held.WaitFor(20000));

  section.Group()->SetTraceSwitch(true);
  EXPECT_TRUE(section.Tracing());
  // The holder leaves once the entrant has said it waits.
  std::thread release([&] {
    // The entrant writes two lines before it blocks, and those are awaited here. After the
    // deadline the holder is released anyway, so a missing line fails the test instead of hanging
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Lines().size() < 2 && std::chrono::steady_clock::now() < deadline) plat::Sleep(5);
    holder.Release.SetEvent();
  });
  section.Enter();
  section.Leave();
  // Both threads must have finished before the lines are collected.
  release.join();
  holder.WaitFor();

  // The prefix starts with this thread's id, which keeps out a line the holder writes when it
  // leaves with the switch already on.
  const std::string prefix = std::to_string(plat::GetCurrentThreadId()) + " TKRCriticalSection (Склад.Очередь) : ";
  std::vector<std::string> mine;
  for (const std::string& line : Lines()) {
    if (line.rfind(prefix, 0) == 0) mine.push_back(line.substr(prefix.size()));
  }
  const std::vector<std::string> expected = {"возможна блокировка при входе!!!", "входим...",
                                             "вошли", "выходим"};
  ASSERT_EQ(expected.size(), mine.size());
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TEXT_EQ(expected[i], mine[i]);
}

TEST_F(SyncTrace, NothingIsTracedWithTheSwitchOffOrWhenQuiet) {
  TSyncTable table;
  TKRCriticalSection plain(&table);
  TKRCriticalSection quiet(&table);
  quiet.SetGroupName("Тихая");
  quiet.SetQuiet(true);
  // Quiet outweighs the switch of the object's own group; the plain section is in another group,
  // whose switch is untouched.
  quiet.Group()->SetTraceSwitch(true);
  EXPECT_FALSE(plain.Tracing());
  EXPECT_FALSE(quiet.Tracing());
  for (TKRCriticalSection* section : {&plain, &quiet}) {
    section->Enter();
    section->Leave();
  }
  EXPECT_TRUE(Lines().empty());
}

TEST_F(SyncTrace, ClosingTheTableNamesObjectsLeftAlive) {
  TKRCriticalSection* left = nullptr;
  {
    TSyncTable table;
    // Declared after the table and so destroyed before it, which is why only the other object is
    // reported.
    TKRCriticalSection freed(&table);
    left = new TKRCriticalSection(&table);
    left->SetGroupName("Сервис");
    left->SetName("Запись");
  }
  // The closing table cleared the object's group, so the object no longer refers to it.
  EXPECT_EQ(nullptr, left->Group());
  delete left;  // after its table: nothing to unregister from

  const std::vector<std::string> lines = Lines();
  ASSERT_EQ(1u, lines.size());
  EXPECT_TEXT_EQ("Не освобожден объект синхронизации \"Сервис.Запись\" до закрытия таблицы", lines[0]);
}

TEST(TKRCustomSync, RegistersInTheProcessTableByDefault) {
  TKRCriticalSection section;
  section.SetGroupName("Процесс");
  ASSERT_NE(nullptr, SyncTable().FindGroup("Процесс"));
  EXPECT_EQ(section.Group(), SyncTable().FindGroup("Процесс"));
  // Checks only that it is present: the process table is shared, so its position is not fixed.
  EXPECT_LE(0, section.Group()->IndexOf(&section));
}

}  // namespace
}  // namespace kr
