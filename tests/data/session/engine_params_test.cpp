/*
 * Checks how the data engine's settings are read from a configuration and how its tick counters
 * decide when to answer true. In the configuration tests, Use writes and loads a config.ini and
 * installs it in the scoped engine services, and Read then lets the parameters take their values
 * from there, so Use has to come first. The counter tests build their objects directly; one of
 * them installs a trace service to count stack dumps.
 */
#include "data/session/engine_params.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

#include "data/values/atom_values.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "platform/engine_services.h"
#include "support/temp_folder.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The configuration of one test: a config.ini in a folder of its own.
class EngineParamsConfigTest : public test::TempFolderTest {
 protected:
  // Ends the scoped services before the base fixture cleans up, so the configuration made from its
  // folder is no longer installed by then.
  void TearDown() override {
    installed_.reset();
    test::TempFolderTest::TearDown();
  }
  void Use(const std::string& text) {
    Put("config.ini", text);
    std::unique_ptr<TAppConfig> config = MakeAppConfig(Path());
    config->Load();
    TFoundationServices foundation;
    foundation.Config = std::move(config);
    // The argument of emplace is evaluated before the old scope ends, so without this reset a
    // second Use would build on the services the first one installed.
    installed_.reset();
    installed_.emplace(plat::EngineServices().With(std::move(foundation)));
  }
  // Numbers stand in for the date kind and texts for the path kind: both parse from text, and a
  // number refuses a text that is none.
  void Read(TDataEngineParams& params) {
    params.ReadConfig(&TAtomFloat::ClassInfo(), &TAtomString::ClassInfo());
  }

  std::optional<plat::TScopedEngineServices> installed_;
};

TEST_F(EngineParamsConfigTest, DefaultsWithoutKeys) {
  Use("");
  TDataEngineParams p;
  Read(p);
  EXPECT_EQ("", p.ErrorStr());
  EXPECT_EQ(0, p.EventAttr());
  EXPECT_EQ(0, p.EventClass());
  EXPECT_EQ(nullptr, p.LockDate());
  EXPECT_EQ(nullptr, p.LockDatePath());
  EXPECT_FALSE(p.LogDataModify || p.LogListDataModify || p.LogModifyBegin ||
               p.LogDataModifySkipNum || p.LogActions || p.LogDomain);
  EXPECT_EQ(0, p.LogInFuncCalcTime);
  EXPECT_EQ(1000, p.KeepMinimum);
  EXPECT_EQ(200, p.ClearMinimum);
  EXPECT_TRUE(p.NestedByStoreIndex);
}

// Covers several spellings at once: yes, 1, true and y switch a flag on, and $10 is read as
// hexadecimal 16.
TEST_F(EngineParamsConfigTest, EveryKeyIsRead) {
  Use("[locker]\nerrorstr=closed\neventattr=7\neventclass=$10\nlockdate=12,5\n"
      "lockdatepath=a.b.c\n"
      "[debug]\nLogDataModify=yes\nLogListDataModify=1\nLogInFuncCalcTime=250\n"
      "LogModifyBegin=true\nLogDataModifySkipNum=y\nactions=1\ndomain=1\n"
      "[objtrash]\nkeepminimum=50\nclearminimum=5\n");
  TDataEngineParams p;
  Read(p);
  EXPECT_EQ("closed", p.ErrorStr());
  EXPECT_EQ(7, p.EventAttr());
  EXPECT_EQ(16, p.EventClass());
  ASSERT_NE(nullptr, p.LockDate());
  EXPECT_EQ("12,5", p.LockDate()->GetText());
  ASSERT_NE(nullptr, p.LockDatePath());
  EXPECT_EQ("a.b.c", p.LockDatePath()->GetText());
  EXPECT_TRUE(p.LogDataModify && p.LogListDataModify && p.LogModifyBegin &&
              p.LogDataModifySkipNum && p.LogActions && p.LogDomain);
  EXPECT_EQ(250, p.LogInFuncCalcTime);
  EXPECT_EQ(50, p.KeepMinimum);
  EXPECT_EQ(5, p.ClearMinimum);
}

// A present key with empty text gives the same null as a missing key.
TEST_F(EngineParamsConfigTest, EmptyLockDateLeavesNone) {
  Use("[locker]\nlockdate=\nlockdatepath=\n");
  TDataEngineParams p;
  Read(p);
  EXPECT_EQ(nullptr, p.LockDate());
  EXPECT_EQ(nullptr, p.LockDatePath());
}

TEST_F(EngineParamsConfigTest, UnreadableLockDateStopsTheReadWithTheParseError) {
  // The date kind refuses the text: the read stops with its error and sets no date.
  Use("[locker]\nlockdate=not a date\n");
  TDataEngineParams p;
  EXPECT_THROW(Read(p), plat::Exception);
  EXPECT_EQ(nullptr, p.LockDate());
}

TEST_F(EngineParamsConfigTest, UnreadableNumberKeyStopsTheRead) {
  Use("[objtrash]\nkeepminimum=many\n");
  TDataEngineParams p;
  EXPECT_THROW(Read(p), plat::Exception);
}

TEST(DataEngineParams, SettingLockValuesReplacesAndFreesTheOldOne) {
  TDataEngineParams p;
  p.SetLockDate(TAtomFloat::CreateNum(1));
  // The parameters still own this value, so the unique_ptr made from it below is a second owner
  // for a moment; the setter has to recognise its own pointer, or the value would be freed while
  // still in use.
  TAtomValue* held = const_cast<TAtomValue*>(p.LockDate());
  // Setting the held value again keeps it alive.
  p.SetLockDate(std::unique_ptr<TAtomValue>(held));
  ASSERT_EQ(held, p.LockDate());
  EXPECT_EQ("1", p.LockDate()->GetText());
  p.SetLockDate(TAtomFloat::CreateNum(2));
  EXPECT_EQ("2", p.LockDate()->GetText());
  p.SetLockDate(nullptr);
  EXPECT_EQ(nullptr, p.LockDate());
}

TEST(DECounter, TicksAnswerTrueOnEveryMultipleOfEvery) {
  struct TCase {
    std::int32_t Every;
    int Ticks;
    std::vector<int> TrueAt;  // 1-based tick numbers answering true
  };
  // A period of 0 counts but never answers true, and a negative period works by its size: -2 over
  // 5 ticks answers at 2 and 4. With 100 over 250 ticks the last 50 pass without an answer.
  const TCase cases[] = {
      {0, 250, {}},
      {100, 250, {100, 200}},
      {1, 3, {1, 2, 3}},
      {-2, 5, {2, 4}},
  };
  for (const TCase& c : cases) {
    TDECounter counter("modify", false, c.Every);
    std::vector<int> trueAt;
    for (int i = 1; i <= c.Ticks; ++i)
      if (counter.Tick()) trueAt.push_back(i);
    EXPECT_EQ(c.TrueAt, trueAt) << "every " << c.Every;
    EXPECT_EQ(c.Ticks, counter.Count());
  }
}

TEST(DECounter, ResetStartsAgainAtZero) {
  TDECounter counter("actions", false, 100);
  for (int i = 0; i < 150; ++i) counter.Tick();
  counter.Reset();
  EXPECT_EQ(0, counter.Count());
  int trues = 0;
  for (int i = 1; i <= 100; ++i) trues += counter.Tick() ? 1 : 0;
  EXPECT_EQ(1, trues);  // at the 100th tick after the reset, not at the 50th
}

TEST(DECounter, NilCounterAnswersFalse) { EXPECT_FALSE(TDECounter::Tick(nullptr)); }

TEST(DECounter, TickMsgAnswersAsTickAndCounts) {
  TDECounter counter("obj created", false, 3);
  std::vector<bool> answers;
  for (int i = 0; i < 6; ++i) answers.push_back(counter.TickMsg("x"));
  EXPECT_EQ((std::vector<bool>{false, false, true, false, false, true}), answers);
}

TEST(DECounter, LinesOfTheLog) {
  EXPECT_TEXT_EQ("cnt детализация = 100", CounterCountLine("детализация", 100));
  EXPECT_TEXT_EQ("cnt actions msg: Товар a: x", CounterMessageLine("actions", "Товар a: x"));
}

// Global because CountDump, a plain function without arguments, has nowhere else to keep its
// count; the test sets it to zero before use.
int gDumps = 0;
void CountDump() { ++gDumps; }

TEST(DECounter, DumpStackAsksTheSessionOnlyOnWritingTicks) {
  plat::TScopedEngineServices installed(
      plat::EngineServices().With(TSessionTraceServices{&CountDump}));
  gDumps = 0;
  // Both counters reach their period at ticks 2 and 4 of 5, but just the one built with true asks
  // for dumps, hence 2 and not 4.
  TDECounter dumping("итераций A+", true, 2);
  TDECounter quiet("итераций", false, 2);
  for (int i = 0; i < 5; ++i) {
    dumping.Tick();
    quiet.Tick();
  }
  EXPECT_EQ(2, gDumps);
}

// Counting and testing for a multiple must act as one atomic step: if a thread read the total
// again after its increment, another could have moved it past 5000 and that answer would be lost.
// 4 threads of 10000 ticks make 40000, and 40000 / 5000 = 8 answers.
TEST(DECounter, TicksFromManyThreadsAreAllCounted) {
  TDECounter counter("empty modify", false, 5000);
  std::atomic<int> trues{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 10000; ++i)
        if (counter.Tick()) ++trues;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(40000, counter.Count());
  EXPECT_EQ(8, trues.load());  // each multiple of 5000 is reached by exactly one tick
}

}  // namespace
}  // namespace kr
