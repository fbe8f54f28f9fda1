// Readers and writers of object data on eight threads over two transaction engines: write blocks
// that read the other engine inside them, read blocks that write the other engine inside them,
// computed attributes recalculated by writers and read by readers, and counters shared by every
// thread. Runs in the ThreadSanitizer build too (.ci/tsan-tests).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/engine/data_engine.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "om_test_support.h"
#include "storage/base/counters_chains.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/enterprise_test_support.h"
#include "support/text_print.h"
#include "transaction_model_support.h"

namespace kr::test {
namespace {

// Pass-through reads and copying writes; the computed attribute is its object's id. Keeps no
// record, so that threads share it freely.
class TThreadFunctionals : public TEngineFunctionals {
 public:
  // The source is moved out of the record, not copied, so the value leaves the record with the
  // caller.
  std::unique_ptr<TCustomVal> Calculate(int, TOutCalcRecord& record) override {
    return std::move(record.Source);
  }
  // Both casts are to references, so a modifier or impulse of another kind throws std::bad_cast
  // instead of being skipped. The new value is a copy, which leaves the impulse's own value in
  // place.
  void ExecuteReverse(int, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    auto& modifier = dynamic_cast<TSingleModifier&>(exec.GetModifier());
    modifier.NewVal = TCustomVal::Copy(dynamic_cast<TSingleReverseImpulse&>(impulse).Value, true);
  }
  // The result depends on nothing but the object's id, so whichever thread recalculates it, and
  // however often, the text is the same. That lets readers compare computed values without
  // coordinating with writers.
  void ExecuteIncoming(TFunctional&, TFullInExec& exec) override {
    const TObjId id = exec.ObjectValue().Addr->GetObjectID();
    Calculated.fetch_add(1);
    exec.SingleModifier()->NewVal =
        TAtomVal::CreateAtom(TAtomFloat::CreateNum(id), exec.Attr().ValueType());
  }
  bool CheckLimit(TFunctional&, TModifyCustom&, std::string&) override { return true; }

  // Atomic because several threads may be inside ExecuteIncoming at once. The test asks only that
  // it is above zero, since the number of recalculations depends on the value cache.
  std::atomic<int> Calculated{0};
};

class DataThreadsTest : public ::testing::Test {
 protected:
  // The functionals are installed before the engines are built and opened. Both engines share one
  // declaration, but each gets a data engine and an object service of its own.
  DataThreadsTest() {
    RegisterTransactionActions();
    TDataServices data;
    data.Functionals = &Functionals;
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(data));
    for (auto* engine : {&A, &B}) {
      *engine = std::make_unique<TTransactionEngine>(
          std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()), nullptr, 0,
          nullptr, std::make_unique<TEnterpriseObjectService>(ThreadParams()));
      (*engine)->DataEngine().SetDeclaration(&Model.Decl());
      EXPECT_TRUE((*engine)->OpenService(false, false, false, true));
    }
  }
  // Runs while the members still exist, so both object services are shut down before their engines
  // are destroyed.
  ~DataThreadsTest() override {
    for (auto* engine : {&A, &B}) (*engine)->ObjectService().Shutdown(false);
    SetCurrentSessionContext(nullptr);
  }
  // A thread has at most one block open per engine, so an engine sees at most eight blocks at
  // once, well below the 40 sessions.
  static std::unique_ptr<TObjServParams> ThreadParams() {
    auto params = SmallObjServParams();
    params->CellTableSize = 512;
    params->SessionCount = 40;
    params->WaitOpenSession = 5000;
    params->CacheSize = 0x100000;
    return params;
  }

  // A good named `name` in a write block of the engine.
  TObjId CreateGood(TTransactionEngine& engine, const std::string& name) {
    // Begin stands outside the try, so a failed begin is not followed by an end. The successful
    // EndWrite(true) is outside it as well, so a failure there does not end the block twice.
    engine.BeginWrite(0, false, 0);
    TObjId id = 0;
    try {
      // The later steps are not given the new id: they rely on the session context that the create
      // has just run in, so the order must stay.
      auto create = CreateAction(Model.goods->IDT);
      CurrentSessionContext()->ExecuteAction(*create);
      id = create->ObjID;
      CurrentSessionContext()->ExecuteAction(*SetTextAction(Model.name, name));
      if (!QRecalcAttr(Model.computed, 0)) RaiseError("не пересчитано");
    } catch (...) {
      engine.EndWrite(false);
      throw;
    }
    engine.EndWrite(true);
    return id;
  }
  // The text of an attribute, in the thread's open block.
  std::string Text(TObjId id, std::int32_t ida) {
    // No engine is passed, so the same id can mean different objects in A and B. The block open on
    // this thread decides which one is read.
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    return TCustomVal::GetText(object->ReadAttr(ida, 0).get());
  }
  std::string ReadName(TTransactionEngine& engine, TObjId id) {
    engine.BeginRead(0, 0);
    std::string text;
    try {
      text = Text(id, Model.name);
    } catch (...) {
      engine.EndRead();
      throw;
    }
    engine.EndRead();
    return text;
  }

  // Members are destroyed in reverse order: the engines first, then the installed services, then
  // the functionals and the model they point to. Reordering these would leave pointers to dead
  // objects.
  TOmModel Model;
  TThreadFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TTransactionEngine> A, B;
};

// Even threads write A and read B, odd ones read A and write B: 4 * 12 = 48 goods made in A and 8
// * 12 = 96 rounds counted. The four shared goods are not changed once the threads start, so their
// names and computed values have fixed expectations.
TEST_F(DataThreadsTest, ReadersAndWritersOfTwoEnginesOnEightThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 12;
  std::vector<TObjId> shared;
  for (int i = 0; i < 4; ++i) shared.push_back(CreateGood(*A, "общий " + std::to_string(i)));
  const TObjId other = CreateGood(*B, "второй движок");
  const std::string computed0 = [&] {
    A->BeginRead(0, 0);
    std::string text = Text(shared[0], Model.computed);
    A->EndRead();
    return text;
  }();

  TCounter blocks(0, "Блоки", 0);
  std::mutex mutex;
  std::vector<std::pair<TObjId, std::string>> made;  // (engine A objects) id, name
  std::vector<std::string> failures;
  // Worker threads collect failure texts here and the main thread asserts on them after the join.
  // The mutex is not recursive, so this must not be called while `made` is being locked.
  auto fail = [&](const std::string& text) {
    std::lock_guard lock(mutex);
    failures.push_back(text);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before these locals end.
    threads.emplace_back([&, t] {
      // An exception leaving a thread function would terminate the process. Caught here, it ends
      // the thread's remaining rounds, so the block count falls short of 96 too.
      try {
        for (int round = 0; round < kRounds; ++round) {
          if (t % 2 == 0) {
            // A writer of engine A that reads engine B inside its block.
            const std::string name = "п" + std::to_string(t) + "-" + std::to_string(round);
            A->BeginWrite(0, false, 0);
            TObjId id = 0;
            try {
              auto create = CreateAction(Model.goods->IDT);
              CurrentSessionContext()->ExecuteAction(*create);
              id = create->ObjID;
              CurrentSessionContext()->ExecuteAction(*SetTextAction(Model.name, name));
              if (!QRecalcAttr(Model.computed, 0)) fail("recalculation");
              if (ReadName(*B, other) != "второй движок") fail("B inside A: wrong name");
            } catch (...) {
              A->EndWrite(false);
              throw;
            }
            A->EndWrite(true);
            // Locked only after A's block has ended, so other threads do not wait on the mutex for
            // a whole write block.
            std::lock_guard lock(mutex);
            made.emplace_back(id, name);
          } else {
            // A reader of engine A that writes engine B inside its block; computed values come
            // through the value cache.
            A->BeginRead(0, 0);
            try {
              for (std::size_t i = 0; i < shared.size(); ++i) {
                if (Text(shared[i], Model.name) != "общий " + std::to_string(i))
                  fail("shared name");
                Text(shared[i], Model.computed);
              }
              if (Text(shared[0], Model.computed) != computed0) fail("computed value");
              CreateGood(*B, "из чтения " + std::to_string(t));
              // Once B's nested block has closed, reads must go to A's block again.
              if (Text(shared[1], Model.name) != "общий 1") fail("A after B");
            } catch (...) {
              A->EndRead();
              throw;
            }
            A->EndRead();
          }
          blocks.Add(1);
        }
      } catch (const std::exception& e) {
        fail(plat::AnsiToUtf8(e.what()));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  EXPECT_TRUE(failures.empty()) << (failures.empty() ? "" : failures.front());
  EXPECT_EQ(kThreads * kRounds, blocks.GetValue());
  ASSERT_EQ(static_cast<std::size_t>(kThreads / 2 * kRounds), made.size());
  for (const auto& [id, name] : made) EXPECT_TEXT_EQ(name, ReadName(*A, id)) << id;
  A->BeginRead(0, 0);
  for (const auto& [id, name] : made) EXPECT_EQ(std::to_string(id), Text(id, Model.computed));
  A->EndRead();
  EXPECT_EQ(nullptr, CurrentSessionContext());
  EXPECT_GT(Functionals.Calculated.load(), 0);
}

}  // namespace
}  // namespace kr::test
