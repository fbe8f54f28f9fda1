// A model change and its recalculation on one thread while another thread commits changes to
// objects of the same class, over a local designer start whose write manager writes the
// editions into the store meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "data_starter_support.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/model_use.h"
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "support/gate.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

constexpr const char* kClassName = "Изделие";
constexpr const char* kNameAttr = "Название";
constexpr std::uint8_t kDesignerStart = 3;
constexpr int kObjects = 8;
constexpr int kChanges = 4;       // attributes added, each then recalculated
constexpr int kWriterRounds = 24;  // write blocks of the other thread

std::string NameValue(int round, int n) {
  return "р" + std::to_string(round) + "/" + std::to_string(n);
}
std::string AttrName(int change) { return "Итог " + std::to_string(change); }
std::string RecalcValue(int change, int n) {
  return "итог " + std::to_string(change) + "/" + std::to_string(n);
}

// Yields until a model change is waiting for the model (the lock's own count says so), or until
// the thread that was to change it is past the change (made or given up; the test then finds
// that wrong): no test sleeps for a guessed time.
void WaitForAWaitingChange(const std::atomic<bool>& past) {
  while (ModelUseLock().WaitingChanges() == 0 && !past.load()) std::this_thread::yield();
}

class ModelChangeThreads : public DataStarterFixture {
 protected:
  void SetUp() override {
    DataStarterFixture::SetUp();
    Start();
    MC().BeginAlteration();
    try {
      TType* product = MC().CreateType(kClassName, tkClass, 31);
      MC().CreateAttr(product->IDT, kNameAttr, 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    } catch (...) {
      MC().EndAlteration(false);
      throw;
    }
    MC().EndAlteration(true);
    MC().WaitForSave();
    for (int n = 0; n < kObjects; ++n) {
      TWriteBlock block(Engine());
      TObjId id = 0;
      ASSERT_TRUE(QCreateObject(*Product(), &id));
      block.End(true);
      Objects.push_back(id);
    }
  }
  void TearDown() override {
    Global.reset();
    DataStarterFixture::TearDown();
  }

  void Start() {
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, kDesignerStart);
    Global = std::make_unique<TOMGlobal>();
    // A mode without a form store: the update stores the declaration and the variables only.
    Global->OpenOn(&MC(), 2, "");
  }
  void Restart() {
    Global.reset();
    DataStarter().Stop();
    Start();
  }

  static TTransactionEngine& Engine() { return *DataStarter().Engine(); }
  static TMetaConstructor& MC() { return *DataStarter().MetaConstructor(); }
  static TType* Product() { return MC().GetDeclaration()->Types->TypeByName(kClassName); }
  static std::int32_t IdaOf(const std::string& name) {
    TAttr* attr = Product()->AttrByName(name);
    if (!attr) RaiseError("нет атрибута " + name);
    return attr->IDA;
  }

  // A new stored text attribute of the class through the facade's update, as the attribute
  // creation dialog's Apply makes it.
  void AddAttr(const std::string& name) {
    Global->BeginUpdate();
    try {
      MC().CreateAttr(Product()->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    } catch (...) {
      Global->CancelUpdate();
      throw;
    }
    Global->EndUpdate();
  }
  // One write block that writes every object's value of the attribute.
  void WriteAll(std::int32_t ida, const std::function<std::string(int)>& value) {
    TWriteBlock block(Engine());
    for (int n = 0; n < kObjects; ++n) {
      if (!QSetCurrentObject(Objects[n])) RaiseError("объект не открыт");
      if (!QSetStrValue(ida, 0, value(n))) RaiseError("значение не записано");
    }
    block.End(true);
  }
  // Every object's text of the attribute, or "!" for an object that does not open.
  std::vector<std::string> ReadAll(std::int32_t ida) {
    std::vector<std::string> texts;
    TReadBlock block(Engine());
    for (TObjId id : Objects) {
      if (!QSetCurrentObject(id)) {
        texts.push_back("!");
        continue;
      }
      std::unique_ptr<TCustomVal> value = ReadObjAttrByID(id, ida, 0);
      texts.push_back(value ? TCustomVal::GetText(value.get()) : "");
    }
    return texts;
  }

  // Every object opens; its name is the last round's and each added attribute holds its
  // recalculated value.
  void ExpectFinalValues(const char* when) {
    SCOPED_TRACE(when);
    const std::vector<std::string> names = ReadAll(IdaOf(kNameAttr));
    for (int n = 0; n < kObjects; ++n) EXPECT_TEXT_EQ(NameValue(kWriterRounds - 1, n), names[n]);
    for (int change = 0; change < kChanges; ++change) {
      const std::vector<std::string> texts = ReadAll(IdaOf(AttrName(change)));
      for (int n = 0; n < kObjects; ++n) {
        EXPECT_TEXT_EQ(RecalcValue(change, n), texts[n]) << AttrName(change) << " of " << n;
      }
    }
  }

  std::vector<TObjId> Objects;
  std::unique_ptr<TOMGlobal> Global;
};

// The writer commits every round; the changer adds an attribute and recalculates it while the
// writer runs. While they run, every value the changer reads back in its own blocks is old (an
// earlier round's name) or new; afterwards, and after a restart from the store, none is lost.
TEST_F(ModelChangeThreads, AttributesAddedAndRecalculatedWhileAnotherThreadCommits) {
  const std::int32_t nameIda = IdaOf(kNameAttr);
  WriteAll(nameIda, [](int n) { return NameValue(0, n); });

  std::mutex mutex;
  std::vector<std::string> failures;
  auto fail = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    failures.push_back(text);
  };
  std::atomic<int> written{0};
  std::thread writer([&] {
    try {
      for (int round = 1; round < kWriterRounds; ++round) {
        WriteAll(nameIda, [round](int n) { return NameValue(round, n); });
        written.store(round);
      }
    } catch (const std::exception& e) {
      fail("writer: " + plat::AnsiToUtf8(e.what()));
    }
  });
  try {
    for (int change = 0; change < kChanges; ++change) {
      AddAttr(AttrName(change));
      const std::int32_t ida = IdaOf(AttrName(change));
      WriteAll(ida, [change](int n) { return RecalcValue(change, n); });
      // Names are whole rounds at least as late as the last one the writer reported.
      const int before = written.load();
      const std::vector<std::string> names = ReadAll(nameIda);
      for (int n = 0; n < kObjects; ++n) {
        bool known = false;
        for (int round = before; round < kWriterRounds && !known; ++round)
          known = names[n] == NameValue(round, n);
        if (!known) fail("name of " + std::to_string(n) + ": " + plat::AnsiToUtf8(names[n]));
      }
    }
  } catch (const std::exception& e) {
    fail("changer: " + plat::AnsiToUtf8(e.what()));
  }
  writer.join();
  ASSERT_TRUE(failures.empty()) << failures.front();

  ExpectFinalValues("running");
  Restart();
  ExpectFinalValues("restarted");
}

// A change made while another thread runs a read block waits for that block to end; the block
// sees the model as it was from its begin to its end, and reads the objects meanwhile.
TEST_F(ModelChangeThreads, AChangeWaitsForTheBlockOfAnotherThread) {
  const std::int32_t nameIda = IdaOf(kNameAttr);
  WriteAll(nameIda, [](int n) { return NameValue(0, n); });
  const std::string added = AttrName(0);

  TGate inside;
  TGate release;
  bool sawAdded = true;
  std::vector<std::string> names;
  std::thread reader([&] {
    TReadBlock block(Engine());
    inside.Open();
    release.Wait();
    sawAdded = Product()->AttrByName(added) != nullptr;
    names = ReadAll(nameIda);
  });
  inside.Wait();
  std::atomic<bool> changed{false};
  std::string changeError;
  std::thread changer([&] {
    try {
      AddAttr(added);
    } catch (const std::exception& e) {
      changeError = plat::AnsiToUtf8(e.what());
    }
    changed = true;
  });
  WaitForAWaitingChange(changed);
  EXPECT_FALSE(changed.load());
  EXPECT_EQ(nullptr, Product()->AttrByName(added));
  release.Open();
  reader.join();
  changer.join();

  EXPECT_EQ("", changeError);
  EXPECT_FALSE(sawAdded);
  ASSERT_EQ(static_cast<std::size_t>(kObjects), names.size());
  for (int n = 0; n < kObjects; ++n) EXPECT_TEXT_EQ(NameValue(0, n), names[n]);
  EXPECT_NE(nullptr, Product()->AttrByName(added));
}

// A thread changes the model inside its own write block (as a designer dialog applies while its
// thread holds a block) while another thread runs a read block: the change waits for the other
// block only, the write block goes on under the new model and commits; nothing is lost after a
// restart.
TEST_F(ModelChangeThreads, AThreadChangesTheModelInsideItsOwnBlock) {
  const std::int32_t nameIda = IdaOf(kNameAttr);
  TGate inside;
  std::atomic<bool> past{false};
  bool sawAdded = true;
  std::thread reader([&] {
    TReadBlock block(Engine());
    inside.Open();
    WaitForAWaitingChange(past);
    sawAdded = Product()->AttrByName(AttrName(0)) != nullptr;
  });
  inside.Wait();
  std::string error;
  try {
    TWriteBlock block(Engine());
    WriteAll(nameIda, [](int n) { return NameValue(kWriterRounds - 1, n); });
    try {
      AddAttr(AttrName(0));
    } catch (...) {
      past = true;
      throw;
    }
    past = true;
    WriteAll(IdaOf(AttrName(0)), [](int n) { return RecalcValue(0, n); });
    block.End(true);
  } catch (const std::exception& e) {
    error = plat::AnsiToUtf8(e.what());
    past = true;
  }
  reader.join();
  ASSERT_EQ("", error);
  EXPECT_FALSE(sawAdded);

  for (const bool restarted : {false, true}) {
    SCOPED_TRACE(restarted ? "restarted" : "running");
    if (restarted) Restart();
    const std::vector<std::string> names = ReadAll(IdaOf(kNameAttr));
    const std::vector<std::string> added = ReadAll(IdaOf(AttrName(0)));
    for (int n = 0; n < kObjects; ++n) {
      EXPECT_TEXT_EQ(NameValue(kWriterRounds - 1, n), names[n]);
      EXPECT_TEXT_EQ(RecalcValue(0, n), added[n]);
    }
  }
}

}  // namespace
}  // namespace kr::test
