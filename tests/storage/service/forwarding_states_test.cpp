/*
 * Runs the forwarding write and temporary states over a fake engine to check which ObjPut errors
 * are tried again and what is left once the engine is freed. The states reach the engine through
 * the static functions of the binding given as their template argument. A test loads the engine
 * with errors, calls the state, then reads from the engine how many tries arrived and which
 * records were stored.
 */
#include "storage/service/forwarding_states.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/personal/personal_service.h"
#include "support/text_print.h"

namespace kr {
namespace {

// An engine state whose ObjPut raises the listed errors, one per try, before it stores.
struct TFakeEngine {
  // Entry i is run by try i, counted from 0, and must throw to make that try fail. Tries past the
  // end of the list store the record, so a list of one error means success at the second try.
  std::vector<std::function<void()>> Failures;
  int Tries = 0;
  // Keeps the bare pointers, so a test can check that the caller's own record arrived; the record
  // must outlive the comparison.
  std::vector<PConstCellTree> Stored;
};

// A type of its own keeps the two Open and the two Nest overloads apart; with one shared type
// their signatures would be identical.
struct TFakeTempEngine : TFakeEngine {};

struct TFakeBinding {
  using TReadEngine = TFakeEngine;
  using TWriteEngine = TFakeEngine;
  using TTempEngine = TFakeTempEngine;
  // Text of the error raised when a state is used after its engine is gone; the last test expects
  // it from ObjPut and Lock.
  static constexpr std::string_view kClosedText = "engine state freed";
  static const TSysLog& Log() {
    static const TSysLog log("ForwardingStatesTest");
    return log;
  }
  static void Open(TCustomObjService*, std::unique_ptr<TFakeEngine>& e) {
    e = std::make_unique<TFakeEngine>();
  }
  static void Open(TCustomObjService*, std::unique_ptr<TFakeTempEngine>& e) {
    e = std::make_unique<TFakeTempEngine>();
  }
  // The parent state is ignored: a nested state simply gets a fresh engine.
  static void Nest(TState2*, TCustomObjService* s, std::unique_ptr<TFakeEngine>& e) { Open(s, e); }
  static void Nest(TState2*, TCustomObjService* s, std::unique_ptr<TFakeTempEngine>& e) {
    Open(s, e);
  }
  static std::int32_t ListIdBound(TFakeEngine&) { return 0; }
  static std::int32_t ObjIdBound(TFakeEngine&) { return 0; }
  static std::int32_t DBVersion(TFakeEngine&) { return 0; }
  static TObjAccess2Ptr ObjGet(TFakeEngine&, TObjId) { return nullptr; }
  static bool ObjExists(TFakeEngine&, TObjId) { return false; }
  static void ExternalDBVersionset(TState2&, TFakeEngine*, std::int32_t) {}
  // Tries goes up before the error is raised, so failed tries are counted as well.
  static void ObjPut(TFakeEngine& e, TObjId, PConstCellTree record) {
    const auto failure = static_cast<std::size_t>(e.Tries++);
    if (failure < e.Failures.size()) e.Failures[failure]();
    e.Stored.push_back(record);
  }
  static void ObjDelete(TFakeEngine&, TObjId) {}
  static TObjId NewId(TFakeEngine&, std::uint8_t) { return 0; }
  static void Reset(TFakeEngine&) {}
  // A fixed value, by which the test sees that the state's Apply returns the engine's result.
  static std::int32_t Apply(TFakeEngine&) { return 7; }
  static bool IsApplied(TFakeEngine*, bool appliedHere) { return appliedHere; }
  // Takes a pointer, unlike Lock, because the question must still have an answer after the engine
  // is freed: null means not active.
  static bool IsActive(TFakeTempEngine* e) { return e != nullptr; }
  static void SetActive(TFakeTempEngine&, bool) {}
  static bool IsLocked(TFakeTempEngine&) { return false; }
  static void Lock(TFakeTempEngine&) {}
  static void Unlock(TFakeTempEngine&) {}
};

using TWrite = TForwardingWriteState<TFakeBinding>;
using TTemp = TForwardingTempState<TFakeBinding>;

// Of these three errors only this one leads to another try.
void NoFreeCell() { throw EKRServiceHidden("Нет свободных ячеек!", kSrvErrNoFreeCell, 1, 0); }
void BadCellState() { throw EKRService("ошибка состояния", kSrvErrCellState, 0, 1); }
void DiskError() { throw plat::Exception("disk"); }

// The service only carries the parameters: 3 tries, 1 ms apart.
class ForwardingStatesTest : public ::testing::Test {
 protected:
  // The limits are set before the parameters are moved into the service, which is never started
  // here.
  ForwardingStatesTest() {
    auto params = std::make_unique<TObjServParams>();
    params->CellTryCount = 3;
    params->CellTryPause = 1;
    Service = std::make_unique<TPersonalObjectService>(std::move(params));
  }

  std::unique_ptr<TPersonalObjectService> Service;
};

// Write and temporary states decide alike: a non-critical service error is tried again (the
// record stays the caller's, so each try hands the engine the same record), anything else goes
// through at once.
TEST_F(ForwardingStatesTest, ObjPutRetriesOnlyNonCriticalServiceErrors) {
  // Tries is the number of calls that must reach the engine, and Error the exact text the caller
  // must see.
  const struct {
    const char* Name;
    std::vector<std::function<void()>> Failures;
    int Tries;
    bool Stored;
    const char* Error;  // nullptr: none
  } cases[] = {
      {"no failure", {}, 1, true, nullptr},
      {"no free cell once", {NoFreeCell}, 2, true, nullptr},
      {"no free cell until the last try", {NoFreeCell, NoFreeCell}, 3, true, nullptr},
      {"no free cell at every try",
       {NoFreeCell, NoFreeCell, NoFreeCell},
       3,
       false,
       "ObjPut. Не удалось получить объект из сервиса, исполнено 3 попыток"},
      {"critical service error", {BadCellState}, 1, false, "ошибка состояния"},
      {"another error", {DiskError}, 1, false, "disk"},
  };
  for (const auto& c : cases) {
    for (bool temporary : {false, true}) {
      SCOPED_TRACE(std::string(c.Name) + (temporary ? ", temporary state" : ", write state"));
      std::unique_ptr<TWrite> write;
      std::unique_ptr<TTemp> temp;
      // Points into whichever state was built, so write and temp are declared outside the branches
      // to keep it alive for the checks. Each pass builds a new state, so Tries starts from zero.
      TFakeEngine* engine;
      TCustomWriteState2* state;
      if (temporary) {
        temp = std::make_unique<TTemp>(Service.get());
        engine = temp->EngineState.get();
        state = temp.get();
      } else {
        write = std::make_unique<TWrite>(Service.get());
        engine = write->EngineState.get();
        state = write.get();
      }
      engine->Failures = c.Failures;
      TCellTreeHolder record(NewObjHeaderCell());
      // When the third try fails too, the caller gets the state's own message with the number of
      // tries; errors that are not retried keep their original text.
      if (c.Error)
        EXPECT_THROW_MSG(state->ObjPut(1, record.get()), plat::Exception, c.Error);
      else
        state->ObjPut(1, record.get());
      EXPECT_EQ(engine->Tries, c.Tries);
      if (c.Stored)
        EXPECT_EQ(engine->Stored, std::vector<PConstCellTree>{record.get()});
      else
        EXPECT_TRUE(engine->Stored.empty());
    }
  }
}

TEST_F(ForwardingStatesTest, ApplyAndFreeEndsTheEngineState) {
  TTemp temp(Service.get());
  EXPECT_FALSE(temp.IsApplied());
  EXPECT_EQ(temp.Apply(), 7);
  EXPECT_TRUE(temp.IsApplied());
  // Frees the engine but not the state object, which must go on answering: IsActive gives false,
  // while calls that need the engine raise.
  temp.ApplyAndFree();
  EXPECT_EQ(temp.EngineState, nullptr);
  EXPECT_FALSE(temp.IsActive());
  TCellTreeHolder record(NewObjHeaderCell());
  EXPECT_THROW_MSG(temp.ObjPut(1, record.get()), plat::Exception, "engine state freed");
  EXPECT_THROW_MSG(temp.Lock(), plat::Exception, "engine state freed");
}

}  // namespace
}  // namespace kr
