// A model change and its recalculation on one thread while another thread commits changes to
// objects of the same class, over a local designer start whose write manager writes the
// editions into the store meanwhile.
#include <gtest/gtest.h>

#include <atomic>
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
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "platform/exception.h"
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

}  // namespace
}  // namespace kr::test
