/*
 * Exercises tasks that correct stored data step by step, checking which steps run, what is
 * committed and which data version is recorded. The fixture judges a run from several sides: the
 * captions a sample task collects, the lines on the DP_DataVersionAlteration channel, the stored
 * version attribute, and the commit and cancel counters. The earlier tests call Execute on a
 * single task. The later ones use the program's own registered tasks, either directly or through
 * RunDataVersionTasks, which picks tasks by comparing their scope with the declaration's GUID.
 */
#include "data/transactions/version_tasks.h"

#include <gtest/gtest.h>

#include "om_test_support.h"

namespace kr {
namespace {

using test::OmDataTest;

// Equals the scope of the third registered task, so a declaration given this GUID is served by
// that task.
constexpr std::string_view kERPScope = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";

// A task whose steps note that they ran and then do what the test asks.
class TSampleTask : public TTaskDVAlt {
 public:
  // The default scope matches none of the GUIDs that the tests give to the declaration, so such a
  // task runs only when a test calls Execute on it.
  explicit TSampleTask(std::string scope = "{5A3B1E00-0000-4000-8000-000000000001}")
      : FScope(std::move(scope)) {}
  std::string GetScope() const override { return FScope; }

  // The caption is recorded before the body is called, so a step whose body throws still appears
  // in Ran. The lambda captures this, which holds as long as the steps live no longer than the
  // task they are added to.
  void Step(const std::string& caption, std::uint32_t metaVersion, std::int32_t dataVersion,
            bool ownTransaction, std::function<void(TTaskDVAlt&)> body = {}) {
    AddStep(std::make_unique<TTaskDVAltFunc>(
        caption, metaVersion, dataVersion,
        [this, caption, body](TTaskDVAlt& task) {
          Ran.push_back(caption);
          if (body) body(task);
        },
        true, ownTransaction));
  }

  // Captions in the order the steps ran. Nothing resets it between runs, so a test that executes a
  // task twice clears it in between.
  std::vector<std::string> Ran;

 private:
  std::string FScope;
};

class VersionTasksTest : public OmDataTest {
 protected:
  // Reads the version both directly from the attribute and through the engine, and fails the test
  // if the two disagree.
  std::int32_t Version() {
    TReadBlock block(*Blocks);
    EXPECT_EQ(ReadStoredDataVersion(&Model.Decl()), Engine->ReadDataVersion());
    return ReadStoredDataVersion(&Model.Decl());
  }
  // Puts the version straight into the super-object's attribute in a committed block of its own,
  // so a test can place a task at a given version without running steps.
  void SetVersion(std::int32_t version) {
    TWriteBlock block(*Blocks);
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    ASSERT_TRUE(QSetFloatValue(DataVersionAttrOf(&Model.Decl())->IDA, 0, version));
    block.End(true);
  }
  // A step body that names a new good, so that its block has something to commit.
  std::function<void(TTaskDVAlt&)> NameGood(TObjId id, std::string name) {
    // Copied to a local so that the lambda carries the attribute number and does not depend on the
    // fixture.
    const std::int32_t ida = Model.name;
    return [id, name, ida](TTaskDVAlt&) {
      ASSERT_TRUE(QMakeObjectCurrent(id));
      ASSERT_TRUE(QSetStrValue(ida, 0, name));
    };
  }
  // Returns the captions with the log prefix cut off, so the result can be compared with the same
  // list as Ran.
  std::vector<std::string> Corrections() {
    std::vector<std::string> lines;
    for (const std::string& line : Lines("DP_DataVersionAlteration"))
      if (line.rfind("Автоматическая корректировка данных: ", 0) == 0)
        lines.push_back(line.substr(std::string("Автоматическая корректировка данных: ").size()));
    return lines;
  }
  std::vector<std::string> VersionLines() {
    std::vector<std::string> lines;
    for (const std::string& line : Lines("DP_DataVersionAlteration"))
      if (line.rfind("Версия данных переведена в ", 0) == 0) lines.push_back(line);
    return lines;
  }
};

// With version 0 stored, steps 1 and 3 lie above it, and a step of version 0 runs every time. The
// steps keep the order in which they were added, so the version-0 step runs between the other two,
// and 3 is recorded once at the end.
TEST_F(VersionTasksTest, StepsAboveTheStoredVersionRunInOrderAndTheHighestIsWrittenBack) {
  TSampleTask task;
  task.Step("один", 0, 1, true);
  task.Step("всегда", 0, 0, false);
  task.Step("три", 0, 3, true);
  ASSERT_EQ(0, Version());
  task.Execute(*Blocks);
  EXPECT_EQ((std::vector<std::string>{"один", "всегда", "три"}), task.Ran);
  EXPECT_EQ((std::vector<std::string>{"один", "всегда", "три"}), Corrections());
  EXPECT_EQ(3, Version());
  EXPECT_EQ(std::vector<std::string>{"Версия данных переведена в 3"}, VersionLines());
  EXPECT_EQ(nullptr, CurrentSessionContext());

  // At version 3 only the step of version 0 runs, and nothing is written.
  task.Ran.clear();
  // The remaining step has no transaction of its own and the version does not rise, so the second
  // run must leave this count as it is.
  const int commits = Blocks->Commits;
  task.Execute(*Blocks);
  EXPECT_EQ(std::vector<std::string>{"всегда"}, task.Ran);
  EXPECT_EQ(3, Version());
  EXPECT_EQ(1u, VersionLines().size());
  EXPECT_EQ(commits, Blocks->Commits);
}

TEST_F(VersionTasksTest, AStepWaitsForTheMetadataVersionItNeeds) {
  TSampleTask task;
  // With 4 alterations this step is passed over although its data version 2 is above the stored 0.
  // If the version became 2 regardless, the step would be skipped for good; it stays at 1, so once
  // the count reaches 5 the step still qualifies, while step 1 no longer does.
  task.Step("метаданные 5", 5, 2, true);
  task.Step("один", 0, 1, true);
  Model.Decl().AlterationCount = 4;
  task.Execute(*Blocks);
  EXPECT_EQ(std::vector<std::string>{"один"}, task.Ran);
  // The passed-over step does not raise the version.
  EXPECT_EQ(1, Version());
  task.Ran.clear();
  Model.Decl().AlterationCount = 5;
  task.Execute(*Blocks);
  EXPECT_EQ(std::vector<std::string>{"метаданные 5"}, task.Ran);
  EXPECT_EQ(2, Version());
}

TEST_F(VersionTasksTest, NothingRunsWithoutAlterationsOrWithoutADataVersion) {
  TSampleTask task;
  task.Step("один", 0, 1, true);
  task.Step("всегда", 0, 0, true);
  // A count of zero holds back even the step of version 0, which otherwise runs every time.
  Model.Decl().AlterationCount = 0;
  task.Execute(*Blocks);
  EXPECT_TRUE(task.Ran.empty());

  // A declaration without the data-version attribute has no data versions.
  std::unique_ptr<TDeclaration> plain = CreateStandardDeclaration(nullptr);
  // A non-zero count leaves the absent attribute as the only reason for nothing to run.
  plain->AlterationCount = 3;
  ASSERT_EQ(nullptr, DataVersionAttrOf(plain.get()));
  Engine->SetDeclaration(plain.get());
  task.Execute(*Blocks);
  // The engine must get the model's declaration back before plain is destroyed at the end of the
  // test.
  Engine->SetDeclaration(&Model.Decl());
  EXPECT_TRUE(task.Ran.empty());
  // Neither Execute opened a write block, not even an empty one.
  EXPECT_EQ(0, Blocks->WriteSessions);
}

TEST_F(VersionTasksTest, AnOwnBlockThatChangedNothingIsNotCommitted) {
  const TObjId good = CreateGoods(1)[0];
  TSampleTask task;
  // Both steps have data version 0, so no version write adds a commit of its own: the empty block
  // gives the one cancel and the naming block the one commit.
  task.Step("пусто", 0, 0, true);
  task.Step("имя", 0, 0, true, NameGood(good, "новое"));
  Blocks->Commits = Blocks->Cancels = 0;
  task.Execute(*Blocks);
  EXPECT_EQ(1, Blocks->Cancels);
  EXPECT_EQ(1, Blocks->Commits);
  EXPECT_TEXT_EQ("новое", ReadText(good, Model.name));
  EXPECT_TRUE(VersionLines().empty());
}

TEST_F(VersionTasksTest, AFailingStepEndsTheTaskWithoutWritingTheVersion) {
  const TObjId good = CreateGoods(1)[0];
  TSampleTask task;
  task.Step("один", 0, 1, true, NameGood(good, "сохранено"));
  const std::int32_t price = Model.price;
  // The price is set before the error is raised, so reading 0 afterwards proves that the step's
  // block was rolled back.
  task.Step("сбой", 0, 2, true, [good, price](TTaskDVAlt&) {
    ASSERT_TRUE(QMakeObjectCurrent(good));
    ASSERT_TRUE(QSetFloatValue(price, 0, 5));
    RaiseError("шаг не удался");
  });
  task.Step("три", 0, 3, true);
  Blocks->Commits = Blocks->Cancels = 0;
  EXPECT_THROW_MSG(task.Execute(*Blocks), EKRException, "шаг не удался");
  EXPECT_EQ((std::vector<std::string>{"один", "сбой"}), task.Ran);
  // The first step's own block stays applied; the failed one is dropped; no version is written.
  EXPECT_EQ(1, Blocks->Commits);
  EXPECT_EQ(1, Blocks->Cancels);
  EXPECT_TEXT_EQ("сохранено", ReadText(good, Model.name));
  EXPECT_EQ(0.0L, ReadNumber(good, Model.price));
  // The version is written after the steps and not after each one, so it stays 0 although step 1
  // was committed.
  EXPECT_EQ(0, Version());
  EXPECT_EQ(nullptr, CurrentSessionContext());
  // The engine can be reached only while the task executes, and a run that ends in an exception
  // must release it too.
  EXPECT_THROW_MSG(task.Engine(), EKRException, "задача версии данных не выполняется");

  // The next start runs the steps again.
  task.Ran.clear();
  // Since the version is still 0, step 1 runs again on data it has already changed. A step
  // therefore has to tolerate being repeated.
  EXPECT_THROW(task.Execute(*Blocks), EKRException);
  EXPECT_EQ((std::vector<std::string>{"один", "сбой"}), task.Ran);
}

TEST_F(VersionTasksTest, TheRegistryHoldsTheProgramsTasksFirstAndTasksLeaveItWhenFreed) {
  // Kept as a reference, so the size checks below follow the registry as tasks come and go.
  const std::vector<TTaskDVAlt*>& tasks = DataVersionTasks();
  ASSERT_GE(tasks.size(), 4u);
  EXPECT_EQ("ForAll", tasks[0]->GetScope());
  EXPECT_EQ("{2FE918CC-6466-4435-A0F5-A45F4434E49C}", tasks[1]->GetScope());
  EXPECT_EQ(kERPScope, tasks[2]->GetScope());
  EXPECT_EQ("{3D44D666-B68C-4F5F-AA15-109BF3DB9166}", tasks[3]->GetScope());
  EXPECT_EQ(1, tasks[0]->StepCount());
  EXPECT_EQ(42, tasks[1]->StepCount());
  EXPECT_EQ(2, tasks[3]->StepCount());
  // Steps are numbered from 1: index 2 is the last of two steps here, and the same index throws
  // for the task that has one step.
  EXPECT_EQ(4, tasks[3]->GetStep(2).DataVersion);
  EXPECT_FALSE(tasks[3]->GetStep(2).OwnTransaction);
  EXPECT_TEXT_EQ("Пересборка списков 2", tasks[3]->GetStep(2).Caption);
  EXPECT_THROW(tasks[0]->GetStep(2), EKRException);
  const std::size_t before = tasks.size();
  {
    // Constructing a task appends it to the registry and destroying it takes it out, so the
    // registry keeps no pointer to a dead task.
    TSampleTask task;
    EXPECT_EQ(before + 1, tasks.size());
    EXPECT_EQ(&task, tasks.back());
  }
  EXPECT_EQ(before, tasks.size());
}

class BuiltinTasksTest : public VersionTasksTest {
 protected:
  // admin, designer and system with changed passwords (or only those asked for).
  std::vector<TObjId> MakeUsers(bool withDesigner = true) {
    // The order is ADMIN, designer, System, user. Without the designer the ordinary user moves
    // from index 3 to index 2, which the callers' checks rely on.
    std::vector<std::pair<std::string, std::string>> rows = {{"ADMIN", "a"}, {"System", "s"}};
    if (withDesigner) rows.insert(rows.begin() + 1, {"designer", "d"});
    rows.push_back({"user", "u"});
    return CreateUsers(rows);
  }
  std::string Password(TObjId id) { return ReadText(id, Model.users.PasswordAttr->IDA); }
};

TEST_F(BuiltinTasksTest, TheForAllTaskRunsFirstAndTheConfigurationsTaskReadsItsVersion) {
  const std::vector<TObjId> users = MakeUsers();
  Model.Decl().GUID = kERPScope;
  TSampleTask other;  // of another configuration
  other.Step("чужой", 0, 7, true);
  // The "ForAll" task raises the version from 0 to 1, and the configuration's task then reads 1
  // and finds no step above it, which is why one correction is logged and not two.
  RunDataVersionTasks(*Blocks);
  // Only the "ForAll" task corrected anything; the ERP task found version 1 already.
  EXPECT_EQ(std::vector<std::string>{"Подготовка к работе с пользователями"}, Corrections());
  EXPECT_EQ(std::vector<std::string>{"Версия данных переведена в 1"}, VersionLines());
  EXPECT_TRUE(other.Ran.empty());
  EXPECT_EQ(1, Version());
  for (std::size_t i = 0; i < 3; ++i) EXPECT_TEXT_EQ("250963", Password(users[i]));
  // The ordinary user is not among those reset and keeps the password given at creation.
  EXPECT_TEXT_EQ("u", Password(users[3]));
}

TEST_F(BuiltinTasksTest, AConfigurationOfNoTaskRunsOnlyTheForAllTask) {
  MakeUsers();
  Model.Decl().GUID = "{00000000-0000-0000-0000-000000000000}";
  // Registered by its constructor, so RunDataVersionTasks finds it by the GUID set above.
  TSampleTask mine("{00000000-0000-0000-0000-000000000000}");
  mine.Step("свой", 0, 5, true);
  TSampleTask unscoped("");
  unscoped.Step("без области", 0, 9, true);
  RunDataVersionTasks(*Blocks);
  EXPECT_EQ((std::vector<std::string>{"Подготовка к работе с пользователями", "свой"}),
            Corrections());
  EXPECT_TRUE(unscoped.Ran.empty());
  // The version goes from 0 to 1 and then to 5, so a second start finds no step above it.
  EXPECT_EQ(5, Version());
  // A second start runs nothing more.
  RunDataVersionTasks(*Blocks);
  EXPECT_EQ(2u, Corrections().size());
}

TEST_F(BuiltinTasksTest, AMissingUserIsLoggedOnTheTasksChannelAndTheOthersAreReset) {
  const std::vector<TObjId> users = MakeUsers(false);
  Model.Decl().GUID = kERPScope;
  TTaskDVAlt* forAll = DataVersionTasks()[0];
  TTaskDVAlt* erp = DataVersionTasks()[2];
  forAll->Execute(*Blocks);
  EXPECT_EQ(std::vector<std::string>{"Внимание! Пользователь \"designer\" не найден в базе."},
            [&] {
              std::vector<std::string> warnings;
              for (const std::string& line : Lines("DP_DataVersionAlteration"))
                if (line.rfind("Внимание!", 0) == 0) warnings.push_back(line);
              return warnings;
            }());
  EXPECT_TEXT_EQ("250963", Password(users[0]));
  EXPECT_TEXT_EQ("250963", Password(users[1]));
  EXPECT_TEXT_EQ("u", Password(users[2]));
  // The configuration's task writes the same warning on its own channel.
  SetVersion(0);
  // The version was put back to 0 because the "ForAll" task had left it at 1, and at 1 this task
  // would pass over its step and log no warning.
  erp->Execute(*Blocks);
  EXPECT_EQ(std::vector<std::string>{"Внимание! Пользователь \"designer\" не найден в базе."},
            Lines("ERPTaskDVAlt"));
}

TEST_F(BuiltinTasksTest, ListsAreRebuiltFromTheSuperObjectAlongTheConfigurationsPaths) {
  // RebuildLists2 recalculates along attributes of that configuration, which this model does not
  // have: each recalculation meets nothing to do and the step still completes.
  Model.Decl().GUID = "{3D44D666-B68C-4F5F-AA15-109BF3DB9166}";
  MakeUsers();
  SetVersion(1);
  TTaskDVAlt* post = DataVersionTasks()[3];
  // Step 2 has data version 4, above the stored 1, so it runs and 4 is recorded. The task's other
  // step is passed over, and one correction is logged.
  post->Execute(*Blocks);
  EXPECT_EQ(std::vector<std::string>{"Пересборка списков 2"}, Corrections());
  EXPECT_EQ(4, Version());
  EXPECT_EQ(nullptr, CurrentSessionContext());
}

}  // namespace
}  // namespace kr
