// Module records composed into an engine: the order check before any step runs, the order of the
// steps, the record their parts make, and what a failed start leaves.
#include "platform/engine_modules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/exception.h"
#include "support/text_print.h"

namespace kr::plat {
namespace {

// A part a lower module declares and fills, and a higher one adds to.
struct TTrailPart {
  // Names of the modules that have added to the part, joined by "+" in the order they ran; empty
  // means none has yet.
  std::string Trail;
};

// Modules "low" <- "middle" <- "high" (each needs the one before) and "side", which needs
// nothing; each notes its steps in the journal.
class EngineModulesTest : public ::testing::Test {
 protected:
  // Needs holds the addresses of these members. They are assigned in place, so a pointer taken
  // here stays valid for as long as the fixture lives.
  EngineModulesTest() {
    Low = Module("low", {});
    Middle = Module("middle", {&Low});
    High = Module("high", {&Middle});
    Side = Module("side", {});
  }

  // Builds a module whose four steps leave a trace under its name. Register, Start and Stop write
  // to the journal, while AddServices shows its effect through the trail part instead.
  TEngineModule Module(const std::string& name, std::vector<const TEngineModule*> needs) {
    TEngineModule module;
    module.Name = name;
    module.Needs = std::move(needs);
    module.Register = [this, name] { Journal.push_back("register " + name); };
    // Reads the part, extends the copy and sets it back. The first module finds an empty trail and
    // writes "low"; the next makes it "low+middle", so the text shows the order of the calls.
    module.AddServices = [name](TEngineServices& services) {
      TTrailPart part = services.Get<TTrailPart>();
      part.Trail += part.Trail.empty() ? name : "+" + name;
      services.Set(part);
    };
    // The name to fail is read when the step runs, so a test can choose it after the engine is
    // composed. The throw comes before the note, so a failed start leaves no entry.
    module.Start = [this, name] {
      if (name == FailingStart) throw Exception("start of " + name + " failed");
      Journal.push_back("start " + name);
    };
    // Notes itself before it may throw, so the journal shows that a failing stop was reached.
    module.Stop = [this, name] {
      Journal.push_back("stop " + name);
      if (name == FailingStop) throw Exception("stop of " + name + " failed");
    };
    return module;
  }

  TEngineModule Low, Middle, High, Side;
  std::vector<std::string> Journal;
  // Name of the module whose Start throws; empty lets them all start.
  std::string FailingStart;
  std::string FailingStop;
};

TEST_F(EngineModulesTest, AModuleBeforeOrWithoutOneItNeedsIsRefusedBeforeAnyStep) {
  // Order alone decides between the first two errors and the next two: a needed module found
  // further on is "later", one found nowhere is "missing".
  const struct {
    const char* Name;
    std::vector<const TEngineModule*> Modules;
    const char* Error;
  } cases[] = {
      {"needed one later", {&Middle, &Low},
       "Модуль \"middle\" собран раньше модуля \"low\", который ему нужен"},
      {"needed one two places later", {&Side, &High, &Low, &Middle},
       "Модуль \"high\" собран раньше модуля \"middle\", который ему нужен"},
      {"needed one missing", {&Low, &High},
       "Модулю \"high\" нужен модуль \"middle\", которого нет в составе движка"},
      {"needed one nowhere", {&Middle},
       "Модулю \"middle\" нужен модуль \"low\", которого нет в составе движка"},
      {"twice", {&Low, &Side, &Low}, "Модуль \"low\" собран дважды"},
      {"nil", {&Low, nullptr}, "Пустой модуль в составе движка"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW_MSG(TEngineComposition{c.Modules}, Exception, c.Error);
  }
  // The constructor itself refused every list, so there was no engine to run a step on.
  EXPECT_TRUE(Journal.empty());

  // A needed module has to come earlier, not directly before: "side" may stand between "low" and
  // "middle".
  const TEngineComposition good({&Low, &Side, &Middle, &High});
  EXPECT_TRUE(good.Has("side"));
  EXPECT_FALSE(good.Has("other"));
}

TEST_F(EngineModulesTest, StepsRunLowestFirstAndStopsHighestFirst) {
  const TEngineComposition engine({&Low, &Middle, &Side, &High});
  engine.RegisterClasses();
  // "side" needs nothing and still runs third, since steps follow the order of the list.
  EXPECT_TEXT_EQ("low+middle+side+high", engine.BuildServices().Get<TTrailPart>().Trail);
  // Building the record runs no other step.
  EXPECT_EQ((std::vector<std::string>{"register low", "register middle", "register side",
                                      "register high"}),
            Journal);
  // Drops the register entries so that the next check covers starts and stops alone.
  Journal.clear();
  engine.Start();
  engine.Stop();
  EXPECT_EQ((std::vector<std::string>{"start low", "start middle", "start side", "start high",
                                      "stop high", "stop side", "stop middle", "stop low"}),
            Journal);
}

TEST_F(EngineModulesTest, UpToTakesWhatAModuleNeedsOnceEachInOrder) {
  // "low" is reached twice, directly and through "high" and "middle". Going through the needs in
  // turn gives "side", then "low", "middle" and "high", then "both" itself; the direct "low" at
  // the end adds nothing.
  TEngineModule both = Module("both", {&Side, &High, &Low});
  const TEngineComposition engine = TEngineComposition::UpTo(both);
  std::vector<std::string> names;
  for (const TEngineModule* module : engine.Modules()) names.push_back(module->Name);
  EXPECT_EQ((std::vector<std::string>{"side", "low", "middle", "high", "both"}), names);

  const TEngineComposition low = TEngineComposition::UpTo(Low);
  ASSERT_EQ(1u, low.Modules().size());
  EXPECT_TEXT_EQ("low", low.BuildServices().Get<TTrailPart>().Trail);

  // A module that needs itself through another is refused.
  TEngineModule loop = Module("loop", {});
  TEngineModule back = Module("back", {&loop});
  // The ring can be closed only once both modules exist, as each points at the other.
  loop.Needs = {&back};
  EXPECT_THROW_MSG(TEngineComposition::UpTo(loop), Exception,
                   "Модуль \"loop\" нужен сам себе через свои модули");
}

TEST_F(EngineModulesTest, AFailedStartStopsWhatStartedAndTheErrorPassesOn) {
  const TEngineComposition engine({&Low, &Middle, &High});
  // "high" is last to start, so "low" and "middle" are already running and must be stopped in
  // reverse; "high" itself gets no stop.
  FailingStart = "high";
  EXPECT_THROW_MSG(engine.Start(), Exception, "start of high failed");
  EXPECT_EQ((std::vector<std::string>{"start low", "start middle", "stop middle", "stop low"}),
            Journal);

  // A stop that fails keeps no other from stopping; its error comes after all have run.
  Journal.clear();
  FailingStart.clear();
  FailingStop = "middle";
  // The same composition starts again after its failed start.
  engine.Start();
  Journal.clear();
  EXPECT_THROW_MSG(engine.Stop(), Exception, "stop of middle failed");
  EXPECT_EQ((std::vector<std::string>{"stop high", "stop middle", "stop low"}), Journal);
}

TEST_F(EngineModulesTest, EmptyStepsAreSkipped) {
  TEngineModule bare;
  bare.Name = "bare";
  // The module without steps comes first, so passing over it must not keep "low" from running.
  const TEngineComposition engine({&bare, &Low});
  engine.RegisterClasses();
  engine.Start();
  engine.Stop();
  EXPECT_TEXT_EQ("low", engine.BuildServices().Get<TTrailPart>().Trail);
  EXPECT_EQ((std::vector<std::string>{"register low", "start low", "stop low"}), Journal);
}

}  // namespace
}  // namespace kr::plat
