/*
 * Drives the data engine from a gtest fixture that runs it over a small declaration, with a real
 * enterprise object service beneath it and fake functionals and waves around it. Most tests open a
 * session, create a client object and then change it, either through actions run by the session or
 * by direct engine calls that bypass the session's error handling. The fakes record what the
 * engine asked of them, so a test can compare the order and number of computations, limit checks
 * and waves with what is stored. Several tests also check that nesting depth, wave count and
 * current modification return to their resting values after an error. The tests share no objects,
 * as gtest builds a new fixture for each, but they do share process-wide state such as the
 * installed services and the system log, which scoped helpers put back.
 */
#include "data/engine/data_engine.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/values/atom_values.h"
#include "data/actions/object_actions.h"
#include "data/actions/transact_errors.h"
#include "data/transactions/transactions.h"
#include "data/actions/value_actions.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/keeper/meta_holder.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/sys_log_lines.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "platform/paths.h"
#include "session_test_support.h"
#include "support/build_paths.h"
#include "support/text_print.h"
#include "value_tree_test_support.h"

namespace kr {
namespace {

using test::SmallObjServParams;
using test::TTestSessions;

// Fake functionals bound to attributes: a computation worth twice the sum, and a limit that
// refuses negative numbers.
class TDoubleSumFunc : public TFunctionalClass<TDoubleSumFunc> {};
// The two classes have no behaviour of their own. TFakeFunctionals recognises the sum functional
// by dynamic_cast and answers CheckLimit without looking at which functional was passed, so what
// matters here is only which attribute each is bound to.
class TNonNegativeLimit : public TFunctionalClass<TNonNegativeLimit> {};

// The declaration: a class "Клиент" with plain, nested, superclass-typed, array, computed and
// limited attributes.
struct TEngineModel {
  // The order matters: system classes come before the two classes, and both classes before the
  // attributes, because home and office need address->IDT, and parent refers back to client->IDT
  // itself. Flags and functionals are set after EndAlteration, through the finished attribute list
  // that Attr() searches.
  TEngineModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    // release() ends the unique_ptr's ownership, so the metadata constructor is the one that holds
    // the declaration from here on.
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    address = mc->CreateType("Адрес", tkClass, 31);
    client = mc->CreateType("Клиент", tkClass, 31);
    // The argument before the closing parenthesis is the value type: the tests write strings to
    // attributes of type 10 and numbers to those of type 14, while a class's IDT in that place
    // makes a nested object or, with PhysSingleRef, a reference.
    town = mc->CreateAttr(address->IDT, "Город", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    name = mc->CreateAttr(client->IDT, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    sum = mc->CreateAttr(client->IDT, "Сумма", 0, 2, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    home = mc->CreateAttr(client->IDT, "Адрес", 0, 0, {}, 0, 0, 0, "", PhysSingle, address->IDT)->IDA;
    // The 3 gives the array its three elements; the tests address them as 1 to 3, and use element
    // 0 for the array as a whole.
    marks = mc->CreateAttr(client->IDT, "Оценки", 0, 0, {}, 3, 0, 0, "", PhysArray, 14)->IDA;
    settings = mc->CreateAttr(client->IDT, "Настройки", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, 30)->IDA;
    twice = mc->CreateAttr(client->IDT, "Вдвое", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    balance = mc->CreateAttr(client->IDT, "Остаток", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    parent = mc->CreateAttr(client->IDT, "Родитель", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, client->IDT)->IDA;
    region = mc->CreateAttr(client->IDT, "Регион", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    office = mc->CreateAttr(client->IDT, "Офис", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, address->IDT)->IDA;
    // Unlike twice, which keeps a stored result and is refreshed by RecalcAttr, this attribute is
    // worked out when it is read. That is why the fake serves twice in ExecuteIncoming and this
    // one in ExecuteRecalc.
    computed = mc->CreateAttr(client->IDT, "Удвоенная", 1, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    context = mc->CreateAttr(client->IDT, "Контекст", 4, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    mc->EndAlteration(true);
    // These two settings work as a pair: when parent is written, region is taken over from the
    // object it points to, and emptied again when parent is cleared.
    Attr(parent)->Cached.InternalRelation = true;
    Attr(region)->SetOption(aoIsObjHEntry, true);
    // Each attribute gets an instance of its own because CalcFunc is an owning pointer; one object
    // bound to both twice and computed would have two owners.
    Attr(twice)->SetCalcFunc(new TDoubleSumFunc);
    Attr(balance)->SetLimitFunc(new TNonNegativeLimit);
    Attr(computed)->SetCalcFunc(new TDoubleSumFunc);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }
  // Searches the client type only, so it does not serve town, which belongs to the address type.
  TAttr* Attr(std::int32_t ida) { return client->Attrs->AttrByIDA(ida); }

  std::unique_ptr<TMetaConstructor> mc;
  // Both pointers refer to types that belong to the metadata, not to this struct, so they must not
  // be used once mc is gone.
  TType* address = nullptr;
  TType* client = nullptr;
  std::int32_t town = 0, name = 0, sum = 0, home = 0, marks = 0, settings = 0, twice = 0,
               balance = 0, parent = 0, region = 0, office = 0, computed = 0, context = 0;
};

// Pass-through reads and copying reverse writes, as the equality functionals do; the two fake
// functionals above.
class TFakeFunctionals : public TEngineFunctionals {
 public:
  // Moves the source value out of the record, which leaves record.Source empty; the engine gets
  // the stored value back unchanged.
  std::unique_ptr<TCustomVal> Calculate(int, TOutCalcRecord& record) override {
    ++Reads;
    return std::move(record.Source);
  }
  void ExecuteReverse(int, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    // Casting to references makes a wrong kind of modifier or impulse fail at once with
    // std::bad_cast, where a pointer cast would give null.
    auto& modifier = dynamic_cast<TSingleModifier&>(exec.GetModifier());
    modifier.NewVal = TCustomVal::Copy(dynamic_cast<TSingleReverseImpulse&>(impulse).Value, true);
  }
  // Serves the stored attribute twice. The failure switch is tested before the counter, so
  // Computations counts only the runs that got as far as reading the sum.
  void ExecuteIncoming(TFunctional& functional, TFullInExec& exec) override {
    if (!dynamic_cast<TDoubleSumFunc*>(&functional)) RaiseError("неизвестный функционал");
    if (FailComputation) RaiseError("сбой вычисления");
    ++Computations;
    // Reads the sum from the object under modification and puts double the number in the modifier:
    // a sum of 3 gives 6. Nothing is written to the object here; storing the result is left to the
    // engine.
    std::unique_ptr<TCustomVal> sum = exec.ObjectValue().ReadAttr(SumIDA, 0);
    exec.SingleModifier()->NewVal = TAtomVal::CreateAtom(
        TAtomFloat::CreateNum(ValToFloat(sum.get()) * 2), exec.Attr().ValueType());
  }
  // The computed attribute: twice the sum; notes the context it saw and the point's answers.
  void ExecuteRecalc(TFunctional& functional, TRecalcInExec& exec) override {
    // Follows the same steps as ExecuteIncoming, but SingleModifier() answers with a reference
    // here and a pointer there.
    if (!dynamic_cast<TDoubleSumFunc*>(&functional)) RaiseError("неизвестный функционал");
    if (FailComputation) RaiseError("сбой вычисления");
    ++Recalcs;
    // The context attribute is read while the computation is still running, so the text shows what
    // the constant sockets put in the session's context for this run, not what was there before
    // it.
    ContextSeen.push_back(TCustomVal::GetText(exec.ObjectValue().ReadAttr(ContextIDA).get()));
    // Replaces the answers of the previous run, whereas ContextSeen grows with each run.
    PointAnswers = {exec.BindingKind(), exec.FuncKind(), exec.ParamIndex(),
                    static_cast<std::int32_t>(exec.Element())};
    // The point is bound to a single value, so asking it for a list modifier must be an error and
    // not a null or empty answer.
    EXPECT_THROW(exec.ListModifier(), plat::Exception);
    std::unique_ptr<TCustomVal> sum = exec.ObjectValue().ReadAttr(SumIDA, 0);
    exec.SingleModifier().NewVal = TAtomVal::CreateAtom(
        TAtomFloat::CreateNum(ValToFloat(sum.get()) * 2), exec.Attr().ValueType());
  }
  // The text is filled in even when the value passes; the engine appends it to its own message
  // only on refusal. Zero passes, so 10 is accepted and -1 gives "Нарушение ограничения значения:
  // отрицательное число".
  bool CheckLimit(TFunctional&, TModifyCustom& point, std::string& text) override {
    ++LimitChecks;
    text = "отрицательное число";
    return ValToFloat(point.GetModifier().CurrentValue()) >= 0;
  }

  void HandleDeleted(TFunctional&, TStructVal&, TAttr& attr, std::uint32_t,
                     TCustomVal* value) override {
    // Recorded as name and value, so a write of 5 to twice appears as "Вдвое:5".
    Deleted.push_back(attr.Name + ":" + TCustomVal::GetText(value));
  }
  // Takes the attribute name from the session's current modification and not from the TAttr
  // argument. A "?" in the list would therefore show that the event came while no modification was
  // open.
  void BeforeAttrModify(TFunctional&, TStructVal&, TAttr&, std::uint32_t) override {
    auto* point = static_cast<TModifyCustom*>(CurrentSessionContext()->CurrentModification);
    BeforeModify.push_back(point ? point->Attr.Name : "?");
  }

  // The fake knows nothing of the model, so SetUp copies both attribute numbers in; until then
  // they are 0 and the computations would not find the sum.
  std::int32_t SumIDA = 0;
  std::int32_t ContextIDA = 0;
  std::vector<std::string> ContextSeen;
  std::vector<std::int32_t> PointAnswers;
  int Recalcs = 0;
  std::vector<std::string> BeforeModify;
  std::vector<std::string> Deleted;
  bool FailComputation = false;
  int Reads = 0;
  int Computations = 0;
  int LimitChecks = 0;
};

// Counts the waves; the computed attribute has an active source when asked to.
class TCountingWaves : public TEngineWaves {
 public:
  // The hook runs before the wave is noted. Waves started from inside the hook are therefore
  // listed ahead of the one that caused them, and a wave whose hook throws is not listed.
  void Propagate(TModifyCustom& point, int, TSkipSource*) override {
    if (OnWave) OnWave(point);
    Waves.push_back(point.Attr.Name + ":" + TCustomVal::GetText(point.GetModifier().CurrentValue()));
  }
  // True only when the switch is on, the kind asked for is 2 and the attribute has the sum
  // functional. An attribute without a functional passes a null pointer to dynamic_cast, which
  // gives null and so false.
  bool HasActiveSource(TStructVal&, TAttr& attr, int kind, std::uint32_t) override {
    return ActiveSources && kind == 2 && dynamic_cast<TDoubleSumFunc*>(attr.CalcFunc.get());
  }
  // Builds the text from the socket number and the element, for example "сокет 4/0" for socket 4
  // and element 0, so a test can tell which socket supplied a value.
  std::unique_ptr<TCustomVal> SocketParamValue(TStructVal&, TAttr&, TSocket& socket,
                                               std::uint32_t element) override {
    return TAtomVal::CreateAtom(
        TAtomString::CreateStr("сокет " + std::to_string(socket.IDS) + "/" + std::to_string(element)),
        nullptr);
  }
  std::vector<std::string> Waves;
  bool ActiveSources = false;
  // Left empty, it is skipped; a test that sets it with captured locals has to clear it before
  // those locals go.
  std::function<void(TModifyCustom&)> OnWave;
};

std::unique_ptr<TAtomPath> PathOf(std::int32_t ida, std::uint32_t element = 0) {
  auto path = std::make_unique<TAtomPath>();
  // A step holds the attribute number in 16 bits, so the cast keeps the number only as long as it
  // is at most 65535.
  path->AddStepParts(static_cast<std::uint16_t>(ida), element, 0);
  return path;
}

class DataEngineTest : public ::testing::Test {
 protected:
  // Services are installed before the object service starts and the engine is built, so both find
  // the functionals in place. The engine then needs its declaration and waves before the first
  // session opens.
  void SetUp() override {
    RegisterTransactionActions();
    TDataServices data;
    data.Functionals = &Functionals;
    // With() builds a set of services that differs from the current one in the data part; the
    // scoped object keeps that set installed until Installed is reset.
    Installed = std::make_unique<plat::TScopedEngineServices>(plat::EngineServices().With(data));
    Functionals.SumIDA = Model.sum;
    Functionals.ContextIDA = Model.context;
    Service = std::make_unique<TEnterpriseObjectService>(SmallObjServParams());
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&Model.Decl());
    Engine->SetWaves(&Waves);
  }
  void TearDown() override {
    // Sessions go first because their open states belong to the object service. Only after the
    // service has shut down are the services uninstalled, which hold a plain pointer to
    // Functionals.
    Sessions.RollBackAll();
    Service->Shutdown(false);
    Installed.reset();
  }

  // A current session with one block on a new write (or read) state of the service.
  TSessionContext& Open(bool write, bool tolerant = false) {
    return Sessions.Open(Engine.get(), Service.get(), write, tolerant);
  }
  void Commit(TSessionContext& ctx) { TTestSessions::Commit(ctx); }

  // The action also leaves the new object as the session's current one, which SetNumber, SetText
  // and the tests' CurObject() calls then work on. EXPECT_TRUE does not stop the test, so the
  // number is returned even if the action reported failure.
  TObjId CreateClient(TSessionContext& ctx) {
    TActionCreateNewObject create;
    create.SetObjClass(Model.client->IDT);
    EXPECT_TRUE(ctx.ExecuteAction(create));
    return create.ObjID;
  }
  // No object address is given, so the action applies to the current object. A refused value gives
  // false in a tolerant session and an exception in a non-tolerant one.
  bool SetNumber(TSessionContext& ctx, std::int32_t ida, long double value) {
    TActionSetAtomValue set;
    set.SetAttrPath(PathOf(ida));
    // The atom lives to the end of the function, so the raw bytes passed on stay readable while
    // the action runs.
    std::unique_ptr<TAtomFloat> number = TAtomFloat::CreateNum(value);
    set.SetRawValue(number->GetData(), static_cast<std::uint32_t>(number->GetDataSize()));
    return ctx.ExecuteAction(set);
  }
  bool SetText(TSessionContext& ctx, std::int32_t ida, std::string_view text) {
    TActionSetAtomValue set;
    set.SetAttrPath(PathOf(ida));
    std::unique_ptr<TAtomString> value = TAtomString::CreateStr(text);
    set.SetRawValue(value->GetData(), static_cast<std::uint32_t>(value->GetDataSize()));
    return ctx.ExecuteAction(set);
  }
  // Opens the object afresh by its number, so the answer does not depend on which object is
  // current in the session; what is visible depends on the session that is open.
  std::string ReadText(TObjId id, std::int32_t ida, std::uint32_t element = 0) {
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    return TCustomVal::GetText(Engine->ReadOutValue(*object, ida, nullptr, nullptr, 0, element).get());
  }

  // Members are destroyed in reverse order, so the sessions and the engine go before the service,
  // the waves, the functionals and the model they point to. Keep Model first and Sessions last
  // when adding members.
  TEngineModel Model;
  TFakeFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  TCountingWaves Waves;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  TTestSessions Sessions;
};

// --- an object created, changed and re-read through actions ---------------------------------------

TEST_F(DataEngineTest, AnObjectIsCreatedChangedAndReadBackInEitherKindOfSession) {
  // Both modes start from a new session and a new object; they part at the refused limit, where
  // the non-tolerant round ends early with continue.
  for (const bool tolerant : {false, true}) {
    SCOPED_TRACE(tolerant ? "tolerant" : "non-tolerant");
    TSessionContext& writer = Open(true, tolerant);
    const TObjId id = CreateClient(writer);
    ASSERT_NE(0u, id);
    EXPECT_TRUE(SetText(writer, Model.name, "Иван"));
    EXPECT_TRUE(SetNumber(writer, Model.balance, 10));
    // Writing attributes must not move the session away from the object just created.
    EXPECT_EQ(id, writer.CurObject()->Addr->GetObjectID());

    // A refused limit: a non-tolerant session passes the error on and marks its block failed;
    // a tolerant one rolls the block back, replays what was done and goes on.
    if (!tolerant) {
      EXPECT_THROW_MSG(SetNumber(writer, Model.balance, -1), ETransactError,
                       "Нарушение ограничения значения: отрицательное число");
      EXPECT_EQ(1, writer.CurrentBlock()->Failed);
      // The block has failed, so the state is closed without a commit and the current-session
      // pointer is cleared before the next round opens its own.
      writer.CloseWriteState(false);
      SetCurrentSessionContext(nullptr);
      continue;
    }
    // The same refusal comes back as false with no exception, and the block is not marked failed,
    // so writing can go on.
    EXPECT_FALSE(SetNumber(writer, Model.balance, -1));
    EXPECT_EQ(0, writer.CurrentBlock()->Failed);
    // The name was written before the refused number in the same block. It is still there only
    // because the earlier actions were run again after the rollback.
    EXPECT_TEXT_EQ("Иван", ReadText(id, Model.name));
    EXPECT_TRUE(SetText(writer, Model.name, "Пётр"));
    Commit(writer);

    // A new read session sees only what was committed: the later name, and 10 in balance, since -1
    // was undone.
    Open(false);
    EXPECT_TEXT_EQ("Пётр", ReadText(id, Model.name));
    EXPECT_TEXT_EQ("10", ReadText(id, Model.balance));
    SetCurrentSessionContext(nullptr);
  }
}

// A class is initialised from what creation found of it once; a change of the class, and a
// functional bound to one of its attributes since, reach the objects made after it.
TEST_F(DataEngineTest, ObjectsMadeAfterTheirClassChangedSeeTheChange) {
  TSessionContext& writer = Open(true);
  // With active sources, creation also computes the attributes bound to the sum functional, which
  // makes a newly bound functional visible in the next object.
  Waves.ActiveSources = true;
  CreateClient(writer);
  // At this point balance has a limit but no computing functional, so creation leaves it nil. This
  // also fixes the starting point for the comparison after the change.
  EXPECT_EQ(kDataStateNil, writer.CurObject()->GetAttrState(Model.balance));
  Model.mc->BeginAlteration();
  const std::int32_t added =
      Model.mc->CreateAttr(Model.client->IDT, "Новое", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
  Model.mc->EndAlteration(true);
  // Bound outside any alteration, so remembering the class as it was at EndAlteration is not
  // enough: binding a functional must also reach the next creation.
  Model.Attr(Model.balance)->SetCalcFunc(new TDoubleSumFunc);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  EXPECT_EQ(kDataStateNil, object.GetAttrState(added));
  // A value and not nil, because creation now runs the functional bound to balance a few lines
  // above.
  EXPECT_EQ(kDataStateValue, object.GetAttrState(Model.balance));
  Waves.ActiveSources = false;
}

TEST_F(DataEngineTest, ANewObjectHasEveryAttributeInitialised) {
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  // Attribute 1 holds the object's type as a number; TypeByNumber turns that number back into the
  // type itself.
  EXPECT_EQ(Model.client->IDT, static_cast<std::int32_t>(ValToFloat(object.ReadAttr(1).get())));
  EXPECT_EQ(Model.client, Engine->TypeByNumber(object.ReadAttr(1).get()));
  // SELF holds the object's own address.
  std::unique_ptr<TCustomVal> self = object.ReadAttr(3);
  // ASSERT stops the test here, as the next line dereferences the cast result.
  ASSERT_NE(nullptr, AtomOf(self.get()));
  EXPECT_EQ(id, dynamic_cast<TAtomDataAddr*>(AtomOf(self.get()))->GetObjectID());
  // Plain attributes are written as nil, array elements one by one.
  EXPECT_EQ(kDataStateNil, object.GetAttrState(Model.name));
  // Array elements are counted from 1, so the loop covers the whole array of three.
  for (std::uint32_t e = 1; e <= 3; ++e) EXPECT_EQ(kDataStateNil, object.GetAttrState(Model.marks, e));
  // A superclass-typed attribute refers to object 1.
  std::unique_ptr<TCustomVal> settings = object.ReadAttr(Model.settings);
  auto* target = dynamic_cast<TAtomDataAddr*>(AtomOf(settings.get()));
  ASSERT_NE(nullptr, target);
  EXPECT_EQ(kSuperObjectId, target->GetObjectID());
  // The nested object exists, at the holder's address plus one step, with its own attributes
  // initialised; its superclass rule does not apply (it is nested).
  EXPECT_EQ(kDataStateValue, object.GetAttrState(Model.home));
  std::unique_ptr<TStructVal> nested = object.StepCopy(Model.home, 0);
  EXPECT_EQ(Model.address, nested->Type);
  // The address is the holder's object number plus one step, and steps are counted from 1. A
  // nested object thus has no object number of its own.
  ASSERT_EQ(1u, nested->Addr->GetCount());
  EXPECT_EQ(Model.home, nested->Addr->GetAttr(1));
  EXPECT_EQ(id, nested->Addr->GetObjectID());
  EXPECT_EQ(kDataStateNil, nested->GetAttrState(Model.town));
  // Still one after a creation that also made the nested address: only the object with its own
  // number is counted.
  EXPECT_EQ(1, Engine->CreatedCounter.Count());
  EXPECT_EQ(1, Model.client->CreatedObjects);
}

TEST_F(DataEngineTest, AnErrorWhileInitialisingLeavesNoObjectBehind) {
  // The computing attribute's source is active, and its functional fails.
  Waves.ActiveSources = true;
  // The action goes straight to the engine and not through the session, so the exception arrives
  // unaltered and the checks below show the engine's own clean-up, not that of the session.
  TSessionContext& writer = Open(true);
  TActionCreateNewObject create;
  create.SetObjClass(Model.client->IDT);
  Functionals.FailComputation = true;
  EXPECT_THROW_MSG(Engine->ExecuteAction(create, 0), plat::Exception, "сбой вычисления");
  // The object failed partway through its initialisation, so it must not become current, and the
  // wave count and nesting depth must be back at zero or later work would start from a wrong
  // level.
  EXPECT_EQ(nullptr, writer.CurObject());
  EXPECT_EQ(0, writer.CurrentBlock()->WaveCount);
  EXPECT_EQ(0, writer.Depth);
  // Without the functional layer nothing can be written at all.
  Functionals.FailComputation = false;
  // Installs services with an empty data part on top of the fixture's. The object goes out of
  // scope before TearDown, so the two installations are undone in reverse order.
  plat::TScopedEngineServices none(plat::EngineServices().With(TDataServices{}));
  EXPECT_THROW_MSG(Engine->ExecuteAction(create, 0), plat::Exception,
                   "Функционалы движка данных не подключены");
  EXPECT_EQ(nullptr, writer.CurObject());
  EXPECT_EQ(0, writer.CurrentBlock()->WaveCount);
  EXPECT_EQ(0, writer.Depth);
}

// --- the modification pipeline ----------------------------------------------------------------------

TEST_F(DataEngineTest, WritingTheStoredValueAgainChangesAndChecksNothing) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  // Creating the object causes waves of its own; they are dropped so that the size below counts
  // the write alone.
  Waves.Waves.clear();
  EXPECT_TRUE(SetNumber(writer, Model.balance, 5));
  ASSERT_EQ(1u, Waves.Waves.size());
  const int checks = Functionals.LimitChecks;
  const int modifies = Engine->ModifyCounter.Count();

  bool changed = false;
  std::unique_ptr<TAtomFloat> five = TAtomFloat::CreateNum(5);
  // Calls the engine directly because the changed flag is not available through the action.
  Engine->SetAttrValue(*writer.CurObject(), *Model.Attr(Model.balance), &changed, 0, nullptr, 0,
                       five.get(), 0);
  EXPECT_FALSE(changed);
  EXPECT_EQ(1u, Waves.Waves.size());
  EXPECT_EQ(checks, Functionals.LimitChecks);
  // The counter goes up although nothing changed: it counts modifications opened, and one has to
  // be opened to compare the new value with the stored one.
  EXPECT_EQ(modifies + 1, Engine->ModifyCounter.Count());
  EXPECT_EQ(kDataStateValue, writer.CurObject()->GetAttrState(Model.balance));
  EXPECT_EQ(0, writer.Depth);
}

TEST_F(DataEngineTest, ARecalculationToANewValueMakesTwoWavesAndToTheSameNone) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  TAttr& twice = *Model.Attr(Model.twice);
  // A change of the sum does not recompute twice here, as the fake waves only take notes. The
  // result stays old until RecalcAttr is called.
  EXPECT_TRUE(SetNumber(writer, Model.sum, 3));
  Waves.Waves.clear();

  // The first computation fills a nil element: one wave.
  EXPECT_TRUE(Engine->RecalcAttr(object, twice, 0));
  // The sum is 3, so the result is 6. The element was nil before, so there is no old value to take
  // away and one wave is enough.
  EXPECT_EQ((std::vector<std::string>{"Вдвое:6"}), Waves.Waves);
  // The same result: nothing.
  Waves.Waves.clear();
  EXPECT_TRUE(Engine->RecalcAttr(object, twice, 0));
  EXPECT_TRUE(Waves.Waves.empty());
  // A new result: the old value goes (the element is reset) and the new one comes.
  EXPECT_TRUE(SetNumber(writer, Model.sum, 4));
  Waves.Waves.clear();
  EXPECT_TRUE(Engine->RecalcAttr(object, twice, 0));
  // The first entry has nothing after the colon because the element is empty during that wave; the
  // second carries 4 * 2 = 8. The order matters to whatever depends on the old value leaving
  // before the new one arrives.
  EXPECT_EQ((std::vector<std::string>{"Вдвое:", "Вдвое:8"}), Waves.Waves);
  EXPECT_TEXT_EQ("8", TCustomVal::GetText(object.ReadAttr(Model.twice).get()));
  // No functional: nothing to recalculate.
  EXPECT_FALSE(Engine->RecalcAttr(object, *Model.Attr(Model.name), 0));
}

TEST_F(DataEngineTest, AComputationChangesNothing) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  EXPECT_TRUE(SetNumber(writer, Model.sum, 7));
  // Drops the waves of the creation and of the sum, so the later check for none speaks of the
  // computation alone.
  Waves.Waves.clear();
  // Without an active source there is nothing to compute.
  EXPECT_EQ(nullptr, Engine->ComputeIncoming(object, *Model.Attr(Model.twice), 0));
  Waves.ActiveSources = true;
  // Runs the functional on a modification that is not carried through: the caller receives 14 for
  // a sum of 7, while the stored element stays nil and no wave goes out.
  std::unique_ptr<TCustomVal> value = Engine->ComputeIncoming(object, *Model.Attr(Model.twice), 0);
  EXPECT_TEXT_EQ("14", TCustomVal::GetText(value.get()));
  EXPECT_EQ(kDataStateNil, object.GetAttrState(Model.twice));
  EXPECT_TRUE(Waves.Waves.empty());
  EXPECT_EQ(0, writer.Depth);
  EXPECT_EQ(0, writer.CurrentBlock()->WaveCount);
}

TEST_F(DataEngineTest, ALimitIsOnlyLoggedInReexecution) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  std::unique_ptr<TAtomFloat> negative = TAtomFloat::CreateNum(-3);
  // A refusal in a direct engine call must still close the modification it opened, which the zero
  // depth and wave count show.
  EXPECT_THROW_MSG(Engine->SetAttrValue(object, *Model.Attr(Model.balance), nullptr, 0, nullptr, 0,
                                        negative.get(), 0),
                   ETransactError, "Нарушение ограничения значения: отрицательное число");
  EXPECT_EQ(0, writer.Depth);
  EXPECT_EQ(0, writer.CurrentBlock()->WaveCount);
  // During re-execution the limit no longer stops the write, so the same -3 that was refused above
  // is now stored.
  writer.Reexecution = 1;
  Engine->SetAttrValue(object, *Model.Attr(Model.balance), nullptr, 0, nullptr, 0, negative.get(), 0);
  EXPECT_TEXT_EQ("-3", TCustomVal::GetText(object.ReadAttr(Model.balance).get()));
}

TEST_F(DataEngineTest, ModifiersOverHeldElements) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  TAttr& name = *Model.Attr(Model.name);
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));

  // A running modification holds the element.
  std::unique_ptr<TModifyCustom> running = Engine->BeginModify(object, name, false, false, 0);
  auto& modifier = dynamic_cast<TSingleModifier&>(running->GetModifier());
  modifier.NewVal = TAtomVal::CreateAtom(TAtomString::CreateStr("Ольга"), name.ValueType());
  running->StoreModifier();
  EXPECT_EQ(kDataStateModifier, object.GetAttrState(Model.name));
  // Reading sees through the held modifier to its new value, though the modification has not
  // ended.
  EXPECT_TEXT_EQ("Ольга", TCustomVal::GetText(Engine->ReadStoredValue(object, name, nullptr, 0).get()));
  // Storing the same modifier twice is an error in itself, told apart from storing a different one
  // over it, which is tried further down.
  EXPECT_THROW_MSG(running->StoreModifier(), plat::Exception,
                   "попытка повторной записи того же модификатора");

  // A value state cannot change over it.
  EXPECT_THROW_MSG(Engine->SetValueState(object, Model.name, dsHidden, 0), ETransactError,
                   "попытка создать модификатор смены состояния значения над модификатором, что "
                   "не поддерживается");
  // A wave coming back with the held value changes nothing, and the running modification keeps
  // the element.
  std::unique_ptr<TModifyCustom> back = Engine->BeginModify(object, name, false, false, 0);
  auto& same = dynamic_cast<TSingleModifier&>(back->GetModifier());
  // The element already holds a modifier, and the new modification knows it. It is compared with
  // the held value "Ольга", not with the "Анна" stored before.
  EXPECT_TRUE(back->HasPrevious());
  same.NewVal = TAtomVal::CreateAtom(TAtomString::CreateStr("Ольга"), name.ValueType());
  EXPECT_FALSE(back->IsChanged());
  // Ending it as successful must not finish the outer modification: the element still holds the
  // running modifier afterwards.
  Engine->EndModify(back, true, nullptr, nullptr, false);
  EXPECT_EQ(kDataStateModifier, object.GetAttrState(Model.name));
  // With another value, storing a second modifier fails.
  std::unique_ptr<TModifyCustom> other = Engine->BeginModify(object, name, false, false, 0);
  dynamic_cast<TSingleModifier&>(other->GetModifier()).NewVal =
      TAtomVal::CreateAtom(TAtomString::CreateStr("Вера"), name.ValueType());
  EXPECT_TRUE(other->IsChanged());
  // Uses try and catch because only the beginning of the message is fixed; the text of the older
  // modifier follows it.
  try {
    other->StoreModifier();
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_EQ(0u, e.Message.find("попытка записи второго модификатора... OLDM: "));
  }
  // The modifications are ended from the inside out: the refused one is dropped first, then the
  // running one is completed, and only then does "Ольга" become an ordinary stored value.
  Engine->EndModify(other, false, nullptr, nullptr, false);
  Engine->EndModify(running, true, nullptr, nullptr, false);
  EXPECT_TEXT_EQ("Ольга", TCustomVal::GetText(object.ReadAttr(Model.name).get()));
  EXPECT_EQ(0, writer.Depth);
}

TEST_F(DataEngineTest, ValueStatesHideAndShowOnce) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));
  Waves.Waves.clear();
  Engine->SetValueStateCur(Model.name, 0, dsHidden);
  EXPECT_TRUE(object.IsAttrHidden(Model.name));
  // Hiding counts as a change and sends one wave; repeating it leaves the number at one.
  EXPECT_EQ(1u, Waves.Waves.size());
  Engine->SetValueStateCur(Model.name, 0, dsHidden);  // already hidden: nothing
  EXPECT_EQ(1u, Waves.Waves.size());
  Engine->SetValueStateCur(Model.name, 0, dsNormal);
  EXPECT_FALSE(object.IsAttrHidden(Model.name));
  // The text was kept while hidden, so showing it again needs no new write.
  EXPECT_TEXT_EQ("Анна", TCustomVal::GetText(object.ReadAttr(Model.name).get()));
}

// --- object states ----------------------------------------------------------------------------------

// Runs the given steps as one action.
class TStepsAction : public TCustomTransactionAction {
 public:
  KR_CLASS(TStepsAction, TCustomTransactionAction)
  void Execute() override {
    // An action without steps does nothing, as calling an empty std::function would throw.
    if (Steps) Steps();
  }
  void GetCaption(std::string& text) const override { text = "шаги"; }
  std::function<void()> Steps;
};

int CountStateActions(const TOMDataActionList* list) {
  // Counts only the records of object state changes, skipping other actions in the list. Items are
  // numbered from 1.
  int n = 0;
  for (int i = 1; i <= TOMDataActionList::Count(list); ++i)
    if (dynamic_cast<TActionNewObjState*>(list->Item(i))) ++n;
  return n;
}

TEST_F(DataEngineTest, DeletionAndRestoreInOneActionCancel) {
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CreateID(id);
  // Starts at -1 so that a body that did not run cannot be taken for a count of zero.
  int recorded = -1;
  TStepsAction both;
  both.Steps = [&] {
    Engine->DeleteObject(*addr, false);
    // The count is taken in the middle of the action, between the deletion and the restore,
    // because afterwards there is nothing left to see: the restore removes the record instead of
    // adding an opposite one.
    recorded = CountStateActions(writer.CurrentBlock()->ActionStack.TopList());
    Engine->RestoreObject(*addr);
    EXPECT_EQ(0, CountStateActions(writer.CurrentBlock()->ActionStack.TopList()));
  };
  Engine->ExecuteAction(both, 0);
  EXPECT_EQ(1, recorded);

  TStepsAction twice;
  twice.Steps = [&] {
    Engine->DeleteObject(*addr, false);
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
    // DELETED written false and true again inside the action: the same change twice.
    std::unique_ptr<TAtomLogic> no = TAtomLogic::CreateBool(false);
    object->WriteAttr(2, 0, TAtomVal::CreateAtom(no.get(), nullptr).get());
    Engine->DeleteObject(*addr, false);
  };
  try {
    Engine->ExecuteAction(twice, 0);
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    // The full message is not compared, only that it names the place that refused the record.
    EXPECT_NE(std::string::npos, e.Message.find("AddObjectStateChangeAction"));
  }
}

TEST_F(DataEngineTest, DestroyDeletesFirstAndOnlyOnce) {
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CreateID(id);
  TActionDObjDestroy destroy;
  destroy.SetObjAddr(TAtomDataAddr::CopyDataAddr(addr.get()));
  EXPECT_TRUE(writer.ExecuteAction(destroy));
  std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
  // The object was not deleted beforehand, so the destruction set the deletion flag in attribute 2
  // itself, along with the mark in the header.
  EXPECT_TRUE(ValToBool(object->ReadAttr(2).get()));
  EXPECT_EQ(1, object->GetHeaderPtr()[31]);
  // The counter is compared around the second call: destroying an object that is already destroyed
  // returns without opening a modification.
  const int modifies = Engine->ModifyCounter.Count();
  Engine->DestroyObject(*addr);
  EXPECT_EQ(modifies, Engine->ModifyCounter.Count());
  // A nested object cannot be destroyed.
  std::unique_ptr<TAtomDataAddr> nested = TAtomDataAddr::CreateID(id);
  nested->AddStepParts(static_cast<std::uint16_t>(Model.home), 0, 0);
  // The address is built on a new client, since a repeated destruction does nothing, and a client
  // destroyed before would not be a clear test of the nested case.
  std::unique_ptr<TAtomDataAddr> fresh = TAtomDataAddr::CreateID(CreateClient(writer));
  fresh->AddStepParts(static_cast<std::uint16_t>(Model.home), 0, 0);
  EXPECT_THROW_MSG(Engine->DestroyObject(*fresh), plat::Exception,
                   "попытка перевести в состояние \"уничтожен\" вложенный объект");
}

// --- the action entry and its recording rules --------------------------------------------------------

// An action that runs its children with their modes and queues its sub-actions.
class TProbeAction : public TCustomTransactionAction {
 public:
  KR_CLASS(TProbeAction, TCustomTransactionAction)
  struct TChild {
    std::string Name;
    // Passed to ExecuteAction for a child; it decides whether the child is recorded. Queued
    // actions are handed over without a mode, so it has no say for them.
    int Mode = 0;
    // A vector of the type still being declared is allowed since C++17 and lets a whole tree of
    // actions be written as one initialiser.
    std::vector<TChild> Children;
    std::vector<TChild> Queued;
    bool Derived = false;
    bool Fails = false;
  };
  // Children run at once, inside this action; queued ones are only handed over and run after
  // Execute has returned. A log of the names therefore shows the parent first, then its children,
  // then the queued actions.
  void Execute() override {
    if (Log) Log->push_back(Name);
    TDataEngine& engine = CurrentDataEngine();
    for (const TChild& child : Spec.Children) {
      // The child is a local that is gone after its round, so a recording has to keep a copy,
      // which CopyFrom provides.
      TProbeAction action;
      action.Fill(child, Log);
      engine.ExecuteAction(action, child.Mode);
    }
    for (const TChild& queued : Spec.Queued) {
      // Made on the heap because ownership moves to the engine, which runs the action later.
      auto action = std::make_unique<TProbeAction>();
      action->Fill(queued, Log);
      action->Derived = queued.Derived ? 1 : 0;
      engine.AddSubAction(std::move(action));
    }
    if (Spec.Fails) RaiseError("отказ " + Name);
  }
  // The log is borrowed from the test and passed down the tree, so it must outlive the run; null
  // turns logging off.
  void Fill(const TChild& spec, std::vector<std::string>* log) {
    Name = spec.Name;
    Spec = spec;
    Log = log;
  }
  void GetCaption(std::string& text) const override { text = Name; }
  void GetTraceText(std::string& text) const override { text = Name; }
  // Beyond the base part only the name is carried over, which is what TreeText prints. Spec and
  // Log are not copied, so running such a copy would not start the children again.
  void CopyFrom(const TOMDataAction& source, bool allowed) override {
    TCustomTransactionAction::CopyFrom(source, allowed);
    Name = static_cast<const TProbeAction&>(source).Name;
  }

  std::string Name;
  TChild Spec;
  std::vector<std::string>* Log = nullptr;
};

// "A(A1) B1": the names of a recorded list, children in parentheses.
std::string TreeText(const TOMDataActionList* list) {
  std::string text;
  // A null list counts as empty, so the text is empty too; items are numbered from 1. Names are
  // joined by a space, which is added only once there is text before it.
  for (int i = 1; i <= TOMDataActionList::Count(list); ++i) {
    TOMDataAction* action = list->Item(i);
    if (!text.empty()) text += " ";
    text += action->GetText();
    if (action->SubActionCount() > 0) text += "(" + TreeText(&action->SubActions()) + ")";
  }
  return text;
}

TEST_F(DataEngineTest, RecordingTreesFollowTheModes) {
  Open(true);
  using C = TProbeAction::TChild;
  struct TCase {
    const char* Title;
    // This is the mode the outermost action runs with. The mode inside its Spec has no effect, as
    // only a parent reads its children's modes.
    int Mode;
    C Spec;
    const char* Tree;  // what the action itself collects (mode bit 0)
  };
  // In the first case A runs in mode 1 and is kept with its A1, while B runs in mode 0, so neither
  // it nor B1 gets into T's list, although B1 itself has mode 1. In the last case S1 is kept
  // because it is marked as derived, and S2 is not.
  const TCase cases[] = {
      {"collected children with their own children", 3,
       C{"T", 0, {C{"A", 1, {C{"A1", 1}}}, C{"B", 0, {C{"B1", 1}}}}}, "A(A1) B1"},
      {"unrecorded children pass nothing", 3, C{"T", 0, {C{"A", 0, {C{"A1", 0}}}}}, ""},
      {"derived sub-actions are recorded after the children", 3,
       C{"T", 0, {C{"A", 1}}, {C{"S1", 0, {}, {}, true}, C{"S2", 0}}}, "A S1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Title);
    TProbeAction action;
    action.Fill(c.Spec, nullptr);
    Engine->ExecuteAction(action, c.Mode);
    // SubActions() is asked for only when there are some; otherwise null is passed and gives the
    // empty text that the second case expects.
    EXPECT_EQ(c.Tree, TreeText(action.SubActionCount() ? &action.SubActions() : nullptr));
  }

  // Mode 1 inside a recording list: a copy with the children goes to the list.
  TOMDataActionList outer;
  TSessionContext& ctx = *CurrentSessionContext();
  // The session now points to a local list. It has to be set back to null before the test ends,
  // because the session is still there in TearDown.
  ctx.RecordingList = &outer;
  TProbeAction action;
  action.Fill(C{"X", 1, {C{"Y", 1}}}, nullptr);
  Engine->ExecuteAction(action, 1);
  EXPECT_EQ("X(Y)", TreeText(&outer));
  // While X collects its own children, recording goes to a different list; afterwards the session
  // must point to the outer one again.
  EXPECT_EQ(&outer, ctx.RecordingList);
  ctx.RecordingList = nullptr;
}

TEST_F(DataEngineTest, SubActionsRunAfterExecuteInOrderOnTheCurrentObject) {
  TSessionContext& writer = Open(true);
  const TObjId first = CreateClient(writer);
  const TObjId second = CreateClient(writer);
  std::unique_ptr<TAtomDataAddr> firstAddr = TAtomDataAddr::CreateID(first);
  // Creating the second client made it current, so the first one is chosen again. This tells a
  // kept current object apart from the one created last.
  Engine->SetCurrentObject(*firstAddr);
  ASSERT_EQ(first, writer.CurObject()->Addr->GetObjectID());

  std::vector<std::string> log;
  using C = TProbeAction::TChild;
  TProbeAction top;
  top.Fill(C{"T", 0, {C{"A", 0}}, {C{"S1", 0, {}, {C{"S1a", 0}}}, C{"S2", 0}}}, &log);
  Engine->ExecuteAction(top, 0);
  // S1a is queued by S1 and runs before S2: an action finishes its whole queue before the next one
  // of its parent's queue starts.
  EXPECT_EQ((std::vector<std::string>{"T", "A", "S1", "S1a", "S2"}), log);
  EXPECT_EQ(first, writer.CurObject()->Addr->GetObjectID());

  TStepsAction move;
  std::unique_ptr<TAtomDataAddr> secondAddr = TAtomDataAddr::CreateID(second);
  move.Steps = [&] {
    auto sub = std::make_unique<TStepsAction>();
    sub->Steps = [&] { Engine->SetCurrentObject(*secondAddr); };
    Engine->AddSubAction(std::move(sub));
  };
  Engine->ExecuteAction(move, 0);
  // The queued action made the second object current, but only for its own duration; the first is
  // current again when the outer action ends.
  EXPECT_EQ(first, writer.CurObject()->Addr->GetObjectID());

  // Setting the current object again has no effect.
  TActionDObjSetCurrent again;
  again.SetObjAddr(TAtomDataAddr::CopyDataAddr(firstAddr.get()));
  Engine->ExecuteAction(again, 0);
  // The object is already the current one, and the action reports that by its own flag instead of
  // by an error.
  EXPECT_EQ(1, again.NoEffect);
}

TEST_F(DataEngineTest, AFailedOptionalDeleteLeavesNothingBehind) {
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  TOMDataActionList outer;
  writer.RecordingList = &outer;
  const int blocks = writer.SavedBlockCount();
  // What the session-actions slot holds is not touched by the nested blocks.
  writer.SessionActions = std::make_unique<TOMDataActionList>();
  // Kept as a plain pointer to compare identity later: the same list must still be in the slot,
  // not an equal one.
  TOMDataActionList* sessionActions = writer.SessionActions.get();

  TActionDObjDeleteOptional missing;
  // A number far above the one just created, so no such object exists and the deletion fails
  // inside its nested block.
  missing.SetObjAddr(TAtomDataAddr::CreateID(id + 1000));
  EXPECT_NO_THROW(Engine->ExecuteAction(missing, 1));
  // The failure is swallowed, and with it the record of the action; the recording list and the
  // number of saved blocks are what they were before the call.
  EXPECT_EQ(0, outer.Count());
  EXPECT_EQ(&outer, writer.RecordingList);
  EXPECT_EQ(blocks, writer.SavedBlockCount());

  // A successful one deletes in its nested block, committed into the session's.
  TActionDObjDeleteOptional present;
  present.SetObjAddr(TAtomDataAddr::CreateID(id));
  Engine->ExecuteAction(present, 1);
  EXPECT_EQ(blocks, writer.SavedBlockCount());
  EXPECT_TRUE(ValToBool(TStructVal::CreateByID(id)->ReadAttr(2).get()));
  // Exactly one entry, from the successful action; the failed one before it added none.
  EXPECT_EQ(1, outer.Count());
  EXPECT_EQ(sessionActions, writer.SessionActions.get());
  writer.RecordingList = nullptr;
}

// --- other operations ---------------------------------------------------------------------------------

TEST_F(DataEngineTest, ClearingRecalculatingAndReadingEdges) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  // An absent or nil element is not cleared.
  EXPECT_FALSE(Engine->ClearAttr(object, *Model.Attr(Model.name), 0, 0));
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));
  EXPECT_TRUE(Engine->ClearByPath(*PathOf(Model.name), 2));
  EXPECT_EQ(kDataStateNil, object.GetAttrState(Model.name));
  // An array with element 0: every element, answered true when any was.
  EXPECT_FALSE(Engine->RecalcAttr(object, *Model.Attr(Model.marks), 0));
  // Type numbers round to the nearest, ties to even.
  std::unique_ptr<TAtomVal> number =
      TAtomVal::CreateAtom(TAtomFloat::CreateNum(Model.client->IDT + 0.4L), nullptr);
  // The type number arrives with 0.4 added: an IDT of 40 would come as 40.4 and round down to 40,
  // so the same type is found.
  EXPECT_EQ(Model.client, Engine->TypeByNumber(number.get()));
  EXPECT_EQ(nullptr, Engine->TypeByNumber(nullptr));
  // Blinking a value makes it leave and come back.
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));
  Waves.Waves.clear();
  EXPECT_TRUE(Engine->BlinkValue(*object.Addr, *PathOf(Model.name)));
  // The same two-step pattern as a recalculation to a new value, here with the same text leaving
  // and returning; a plain rewrite of it would have sent no wave.
  EXPECT_EQ((std::vector<std::string>{"Имя:", "Имя:Анна"}), Waves.Waves);
  EXPECT_THROW_MSG(Engine->EmptyOperation(), plat::Exception, "пусто");
}

// The value factory turns a stored node into the value of the shape it is given.
TEST_F(DataEngineTest, NodeValuesTakeTheShapeTheyAreGiven) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));
  TStructVal& object = *writer.CurObject();
  TType* text = Model.Decl().TypeByIDT(10);
  // Gives each call a position of its own on the attribute's node, so the object's own position
  // does not move.
  auto node = [&](std::int32_t ida) { return object.Point->CloneAt(StoreIndex(object, ida)); };

  std::unique_ptr<TCustomVal> atom = Engine->MakeNodeValue(
      object.Addr.get(), node(Model.name), text, vmInside, 0, 0, nullptr, 0, 0, Model.name, 0);
  ASSERT_NE(nullptr, dynamic_cast<TAtomVal*>(atom.get()));
  EXPECT_TEXT_EQ("Анна", TCustomVal::GetText(atom.get()));
  EXPECT_EQ(text, atom->Type);

  // A nested object: a value stepped into by its IDA; once its node is nil, no value.
  std::unique_ptr<TCustomVal> nested = Engine->MakeNodeValue(
      object.Addr.get(), node(Model.home), Model.address, vmInside, 0, 0, nullptr, 0, 0, Model.home,
      0);
  auto* holder = dynamic_cast<TStructVal*>(nested.get());
  ASSERT_NE(nullptr, holder);
  EXPECT_EQ(1u, holder->Addr->GetCount());
  EXPECT_EQ(object.Addr->GetObjectID(), holder->Addr->GetObjectID());
  // Writing null makes the nested node nil, which the lambda picks up because it takes a new
  // position on its next call.
  object.WriteAttr(Model.home, 0, nullptr);
  EXPECT_EQ(nullptr, Engine->MakeNodeValue(object.Addr.get(), node(Model.home), Model.address,
                                           vmInside, 0, 0, nullptr, 0, 0, Model.home, 0));

  // A reference reads as an object address; an outer list keeps its key shape.
  std::unique_ptr<TCustomVal> ref = Engine->MakeNodeValue(
      object.Addr.get(), node(Model.parent), Model.client, vmOutside, 0, 0, nullptr, 0, 0,
      Model.parent, 0);
  EXPECT_NE(nullptr, dynamic_cast<TAtomDataAddr*>(AtomOf(ref.get())));
  EXPECT_EQ(vmOutside, ref->ValMethod);
  // The number before the key type chooses the shape: 0 gave single values above, 2 gives a list
  // here and 3 is refused below. The key type and the uniqueness flag must arrive in the list
  // unchanged.
  std::unique_ptr<TCustomVal> list = Engine->MakeNodeValue(
      object.Addr.get(), node(Model.name), Model.client, vmOutside, 0, 2, text, 1, 1, Model.name, 0);
  auto* outer = dynamic_cast<TOuterListVal*>(list.get());
  ASSERT_NE(nullptr, outer);
  EXPECT_EQ(text, outer->KeyType);
  EXPECT_EQ(1, outer->Unique);
  EXPECT_THROW_MSG(Engine->MakeNodeValue(object.Addr.get(), node(Model.name), text, vmInside, 0, 3,
                                         nullptr, 0, 0, Model.name, 0),
                   plat::Exception, "CASE OUT OF RANGE: AElem");
}

// A computed attribute is computed on read on a recalculation point, with the values of its
// constant sockets in the session's context; everything it entered is left again, also when the
// computation fails.
TEST_F(DataEngineTest, AComputedAttributeIsComputedInTheContextOfItsConstantSockets) {
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  EXPECT_TRUE(SetNumber(writer, Model.sum, 3));
  Commit(writer);

  TSessionContext& reader = Open(false);
  std::unique_ptr<TStructVal> object = TStructVal::CreateByID(id);
  TAttr& context = *Model.Attr(Model.context);
  // Outside a computation the context holds what was put there, under the attribute itself.
  EXPECT_EQ(nullptr, object->ReadAttr(Model.context));
  // The state says a value is there even though the read gives null: for this kind of attribute
  // the state does not depend on what the context holds.
  EXPECT_EQ(kDataStateValue, object->GetAttrState(Model.context));
  // Pushed by hand and left in place during the computations, so the test can see that a socket's
  // value covers it and that clean-up does not remove it.
  reader.CloseStack().Push(context.ContextKey(),
                           TAtomVal::CreateAtom(TAtomString::CreateStr("вручную"), nullptr));
  EXPECT_TEXT_EQ("вручную", TCustomVal::GetText(object->ReadAttr(Model.context).get()));

  // A constant socket naming the context attribute by its entity number; one for another element
  // and one naming nothing are passed over.
  TAttr& computed = *Model.Attr(Model.computed);
  // Adds a constant input socket to the computed attribute and returns the number it got. That
  // number goes into the text the fake waves produce.
  auto addSocket = [&](std::int32_t element, std::int32_t paramNo) {
    auto* socket = new TSocket;
    socket->Kind = skConstant;
    socket->Vector = svIn;
    socket->FuncKind = 4;
    socket->ParamNo = paramNo;
    socket->Element = element;
    socket->SetDeclaration(&Model.Decl());
    return computed.Sockets->AddSlot(srsBase, socket);
  };
  // Sockets are numbered one after another, so the one that names nothing is used + 2, and it has
  // no context key.
  const std::int32_t used = addSocket(0, context.UID);
  addSocket(7, context.UID);
  addSocket(0, 0);
  EXPECT_EQ(nullptr, computed.Sockets->SocketByIDS(used + 2)->ContextKey());

  std::unique_ptr<TCustomVal> value = object->ReadAttr(Model.computed);
  EXPECT_TEXT_EQ("6", TCustomVal::GetText(value.get()));
  // The functional saw the value of the first socket and not "вручную", so the socket's value lay
  // above the hand-made one. The socket for element 7 left no trace, as element 0 was computed.
  EXPECT_EQ((std::vector<std::string>{"сокет " + std::to_string(used) + "/0"}), Functionals.ContextSeen);
  // The answers are binding kind 2, function kind 0, parameter 0 and element 0.
  EXPECT_EQ((std::vector<std::int32_t>{2, 0, 0, 0}), Functionals.PointAnswers);
  EXPECT_EQ(1, reader.CloseStack().PairCount());  // only the hand-made pair is left
  EXPECT_EQ(0, reader.Depth);

  // Cached with the object: a second read, and another user's (the value does not depend on the
  // user), computes nothing; a user-dependent value is computed per user.
  object->ReadAttr(Model.computed);
  reader.SetUser(5);
  object->ReadAttr(Model.computed);
  // Three reads by two users, and one computation in all.
  EXPECT_EQ(1, Functionals.Recalcs);
  // From here the value belongs to a user, so user 5 causes the second computation and user 6 the
  // third.
  computed.Cached.Volatile = true;
  object->ReadAttr(Model.computed);
  EXPECT_EQ(2, Functionals.Recalcs);
  reader.SetUser(6);
  object->ReadAttr(Model.computed);
  EXPECT_EQ(3, Functionals.Recalcs);

  // A user who has not read the attribute yet has no cached value, so the read is forced into the
  // failing computation.
  reader.SetUser(7);
  Functionals.FailComputation = true;
  EXPECT_THROW_MSG(object->ReadAttr(Model.computed), plat::Exception, "сбой вычисления");
  Functionals.FailComputation = false;
  computed.Cached.Volatile = false;
  // Only the hand-made pair remains: the socket's pair was taken off although the computation
  // threw.
  EXPECT_EQ(1, reader.CloseStack().PairCount());
  EXPECT_EQ(0, reader.Depth);
  reader.CloseStack().Pop(1);
}

// Without a computing functional a computed attribute reads none; the depth trap stops one that
// reads itself.
TEST_F(DataEngineTest, ComputedAttributeEdges) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  TAttr& computed = *Model.Attr(Model.computed);
  // The functional is moved out and put back later, so the model's own binding is only
  // interrupted, not replaced.
  std::unique_ptr<TFunctional> held = std::move(computed.CalcFunc);
  EXPECT_EQ(nullptr, object.ReadAttr(Model.computed));
  computed.CalcFunc = std::move(held);
  // Sets the depth to the last level allowed. The read would be level 201, so the trap springs
  // without a real recursion, and the failed step must leave the depth at 200.
  writer.Depth = 200;
  EXPECT_THROW_MSG(object.ReadAttr(Model.computed), ETransactError,
                   "ловушка зацикливания прерывает отработку N = 201");
  EXPECT_EQ(200, writer.Depth);
  writer.Depth = 0;
}

TEST_F(DataEngineTest, FillEmptyLinksANewObjectOnlyIntoAnEmptyElement) {
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CreateID(id);
  // The superclass reference holds object 1 already.
  EXPECT_FALSE(Engine->FillEmpty(*addr, *PathOf(Model.settings)));
  writer.Reexecution = 1;
  // Empties the reference directly, so that the next call no longer finds it filled.
  TStructVal::CreateByID(id)->WriteAttr(Model.settings, 0, nullptr);
  EXPECT_TRUE(Engine->FillEmpty(*addr, *PathOf(Model.settings)));
  // In re-execution the call answers true, yet the element is still nil: the decision to fill is
  // reported, but no object is made or linked.
  EXPECT_EQ(kDataStateNil, TStructVal::CreateByID(id)->GetAttrState(Model.settings));
}

TEST_F(DataEngineTest, FirstMetadataMakesTheRecordObjectsAndTheSuperObject) {
  Model.mc->BeginAlteration();
  Model.mc->EndAlteration(true);
  TSessionContext& writer = Open(true);
  // The step that follows is meant for a database's first version, so the test stops here if the
  // state is any other.
  ASSERT_TRUE(writer.IsInitialVersion());
  std::unique_ptr<TAtomString> image = TAtomString::CreateStr("образ");
  PCell cell = MakeCell(kDataStateValue, image->GetData(), static_cast<std::uint32_t>(image->GetDataSize()));
  Engine->InitMetaData(cell, CellSize(cell));
  // The cell was made by hand and is not owned by a smart pointer, so it has to be freed here; the
  // engine has finished with it by now.
  FreeCellAndNil(cell);
  std::unique_ptr<TStructVal> super = Engine->OpenSuperObject();
  // The conditional keeps a missing type from being dereferenced and shows it as 0 in the failure
  // message.
  EXPECT_EQ(30, super->Type ? super->Type->IDT : 0);
  // The data version lives in the super object.
  TAttr* version = super->Type->AttrByName("Версия данных");
  ASSERT_NE(nullptr, version);
  std::unique_ptr<TAtomFloat> seven = TAtomFloat::CreateNum(7.9L);
  Engine->SetAttrValue(*super, *version, nullptr, 0, nullptr, 0, seven.get(), 0);
  // The stored 7.9 is read as 7: the version is cut to a whole number, not rounded to 8.
  EXPECT_EQ(7, Engine->ReadDataVersion());
  EXPECT_TRUE(writer.GetOpenState()->ObjExists(2));
  EXPECT_TRUE(writer.GetOpenState()->ObjExists(3));
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, EveryActionStampsTheObjectItChanged) {
  TSessionContext& writer = Open(true);
  // The user is set before the first action, so both the creation and the later write carry 77.
  writer.SetUser(77);
  const TObjId id = CreateClient(writer);
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));
  std::uint8_t header[32];
  writer.CurObject()->GetHeader(header);
  // Creation was action 1 and writing the name action 2, and the header keeps the later one.
  EXPECT_EQ(2u, LoadLE32(header + kHeaderLastAction));
  EXPECT_EQ(77u, LoadLE32(header + kHeaderLastUser));
  // The link is the number of the action that changed the object before.
  EXPECT_EQ(2u, Engine->StampTarget(nullptr, TAtomDataAddr::CreateID(id).get(), 9, 77));
  // The call before stamped 9 through the address; this one reaches the same object through the
  // open value, so it finds that 9 and answers with it.
  EXPECT_EQ(9u, Engine->StampTarget(writer.CurObject(), nullptr, 10, 77));
  // No target: nothing stamped.
  std::unique_ptr<TStructVal> none = writer.TakeCurObject();
  EXPECT_EQ(0u, Engine->StampTarget(nullptr, nullptr, 11, 77));
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, AnInternalRelationBringsTheHierarchyEntriesOfItsTarget) {
  TSessionContext& writer = Open(true);
  const TObjId top = CreateClient(writer);
  EXPECT_TRUE(SetText(writer, Model.region, "Север"));
  CreateClient(writer);
  TStructVal& below = *writer.CurObject();
  std::unique_ptr<TAtomDataAddr> topAddr = TAtomDataAddr::CreateID(top);
  // Only the parent is written; the region of the new object comes along from the target because
  // the relation is internal and region is a hierarchy entry.
  Engine->SetAttrValue(below, *Model.Attr(Model.parent), nullptr, 0, nullptr, 0, topAddr.get(), 0);
  EXPECT_TEXT_EQ("Север", TCustomVal::GetText(below.ReadAttr(Model.region).get()));
  // Without a target the entries are emptied.
  Engine->SetAttrValue(below, *Model.Attr(Model.parent), nullptr, 0, nullptr, 0, nullptr, 0);
  EXPECT_TRUE(TCustomVal::IsEmpty(below.ReadAttr(Model.region).get()));
}

// Clearing an element opens no modification and removes only what the list finds exactly.
class TExactLists : public TListEditing {
 public:
  bool Apply(TCustomVal&, std::uint8_t, TAtomValue*, TAtomValue*) override { return true; }
  // Removal goes through the same test as ContainsExact and counts only what was found, so Removed
  // stays at 0 for a missing element.
  bool RemoveExact(TCustomVal& list, TAtomValue* key, TAtomValue* data) override {
    const bool found = ContainsExact(list, key, data);
    if (found) ++Removed;
    return found;
  }
  bool ContainsExact(TCustomVal&, TAtomValue*, TAtomValue* data) override {
    // The list is imagined to hold the single entry "1"; the real list and the key are not looked
    // at, and null data counts as not found.
    return data && data->GetText() == "1";
  }
  int Removed = 0;
};

TEST_F(DataEngineTest, ClearingAnElementChangesOnlyWhatIsThere) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));
  Waves.Waves.clear();
  Engine->ClearElement(Model.name, 0, nullptr, nullptr);
  EXPECT_TRUE(TCustomVal::IsEmpty(object.ReadAttr(Model.name).get()));
  // The name is emptied without a wave, unlike a write of an empty value through SetAttrValue.
  EXPECT_TRUE(Waves.Waves.empty());

  TEngineModel lists;  // a list attribute of numbers
  lists.mc->BeginAlteration();
  const std::int32_t idaList =
      lists.mc->CreateAttr(lists.client->IDT, "Числа", 0, 0, {}, 0, 0, 0, "", PhysOuterList, 14)->IDA;
  lists.mc->EndAlteration(true);
  // The engine works on the second model from here, so objects and attribute numbers of the first
  // must not be used until it is switched back.
  Engine->SetDeclaration(&lists.Decl());
  TExactLists editing;
  // Starts from a copy of the installed data services, so the fake functionals stay in place and
  // only list editing is added.
  TDataServices data = plat::ServicePart<TDataServices>();
  data.Lists = &editing;
  plat::TScopedEngineServices installed(plat::EngineServices().With(data));
  std::unique_ptr<TStructVal> listed = Engine->CreateObject(*lists.client, 0);
  writer.SetCurObject(std::move(listed));
  std::unique_ptr<TAtomFloat> absent = TAtomFloat::CreateNum(2);
  std::unique_ptr<TAtomFloat> present = TAtomFloat::CreateNum(1);
  Engine->ClearElement(idaList, 0, nullptr, absent.get());
  EXPECT_EQ(0, editing.Removed);
  Engine->ClearElement(idaList, 0, nullptr, present.get());
  EXPECT_EQ(1, editing.Removed);
  // Nothing of the second declaration outlives it.
  writer.SetCurObject(nullptr);
  Engine->SetDeclaration(&Model.Decl());
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, EventFunctionalsHearOfChangesBeforeTheWave) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  // Two handler entries name the same attribute, yet a write that changes the name is heard once.
  Model.client->Cached.FuncEventHandlers = {TFuncEventHandler{1, Model.twice, 2},
                                            TFuncEventHandler{2, Model.twice, 2}};
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));  // no change: no event
  Model.client->Cached.FuncEventHandlers.clear();
  // The name was read from the session's current modification, so the event arrived while the
  // modification was open; the second, equal write added nothing.
  EXPECT_EQ((std::vector<std::string>{"Имя"}), Functionals.BeforeModify);
  EXPECT_EQ(nullptr, writer.CurrentModification);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, FillingAnEmptyReferenceRecordsItsStepsUnderTheAction) {
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  TActionFillEmpty fill;
  fill.SetObjAddr(TAtomDataAddr::CreateID(id));
  fill.SetAttrPath(PathOf(Model.office));
  EXPECT_TRUE(writer.ExecuteAction(fill));
  // The creation, the return to the holder and the link, each recorded under the action.
  ASSERT_EQ(3, fill.SubActionCount());
  EXPECT_TRUE(dynamic_cast<TActionCreateNewObject*>(fill.SubActions().Item(1)));
  EXPECT_TRUE(dynamic_cast<TActionDObjSetCurrent*>(fill.SubActions().Item(2)));
  EXPECT_TRUE(dynamic_cast<TActionSetAtomValue*>(fill.SubActions().Item(3)));
  std::unique_ptr<TSessionActionList> executed = writer.Transaction->ExecutedActions();
  ASSERT_TRUE(executed);
  // The last executed action is the fill itself, and its nested list must agree with what the
  // action collected.
  std::unique_ptr<TSessionActionList> nested = executed->NestedList(executed->Count());
  ASSERT_TRUE(nested);
  EXPECT_EQ(3, nested->Count());
  std::unique_ptr<TStructVal> holder = TStructVal::CreateByID(id);
  std::unique_ptr<TCustomVal> office = holder->ReadAttr(Model.office);
  auto* target = dynamic_cast<TAtomDataAddr*>(AtomOf(office.get()));
  ASSERT_NE(nullptr, target);
  EXPECT_EQ(Model.address, TStructVal::CreateByID(target->GetObjectID())->Type);
  // Filled once: a second fill finds the reference set.
  EXPECT_FALSE(Engine->FillEmpty(*TAtomDataAddr::CreateID(id), *PathOf(Model.office)));
}

TEST_F(DataEngineTest, ALateFilledReferenceIsFilledWhenTheBlockCloses) {
  // Must be set before the object is created, since creation is where the pending action is
  // queued.
  Model.Attr(Model.office)->SetOption(aoIsLateFill, true);
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  EXPECT_EQ(1, writer.CurrentBlock()->PendingActions.Count());
  // Until the block closes, the reference is nil and only the pending action knows of it; the
  // commit then does the filling.
  EXPECT_EQ(kDataStateNil, writer.CurObject()->GetAttrState(Model.office));
  Commit(writer);
  Model.Attr(Model.office)->SetOption(aoIsLateFill, false);
  Open(false);
  std::unique_ptr<TCustomVal> office = TStructVal::CreateByID(id)->ReadAttr(Model.office);
  auto* target = dynamic_cast<TAtomDataAddr*>(AtomOf(office.get()));
  ASSERT_NE(nullptr, target);
  EXPECT_NE(0u, target->GetObjectID());
}

// A late-filled reference whose type late-fills the same reference again: the object made by the
// late fill gets no object of its own, so closing the block ends.
TEST_F(DataEngineTest, ALateFillThatWouldRepeatItselfStopsAfterOneObject) {
  TAttr& parent = *Model.Attr(Model.parent);
  parent.SetOption(aoIsLateFill, true);
  const std::int32_t before = Model.client->CreatedObjects;
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  Commit(writer);
  parent.SetOption(aoIsLateFill, false);
  // Two more clients than before: the one made by the test and the one its late fill made. Without
  // the stop, each new client would queue another.
  EXPECT_EQ(before + 2, Model.client->CreatedObjects);

  Open(false);
  std::unique_ptr<TCustomVal> first = TStructVal::CreateByID(id)->ReadAttr(Model.parent);
  auto* made = dynamic_cast<TAtomDataAddr*>(AtomOf(first.get()));
  ASSERT_NE(nullptr, made);
  ASSERT_NE(0u, made->GetObjectID());
  std::unique_ptr<TCustomVal> second = TStructVal::CreateByID(made->GetObjectID())->ReadAttr(Model.parent);
  auto* none = dynamic_cast<TAtomDataAddr*>(AtomOf(second.get()));
  // Either form of an empty reference is accepted, no address at all or an address with object
  // number 0.
  EXPECT_TRUE(!none || none->GetObjectID() == 0);
}

// A chain of different late fills is followed to its end: the client's office and the parent it
// late-fills, each once.
TEST_F(DataEngineTest, ALateFillChainOfDifferentReferencesRunsToItsEnd) {
  TAttr& parent = *Model.Attr(Model.parent);
  TAttr& office = *Model.Attr(Model.office);
  parent.SetOption(aoIsLateFill, true);
  office.SetOption(aoIsLateFill, true);
  const std::int32_t clients = Model.client->CreatedObjects;
  const std::int32_t addresses = Model.address->CreatedObjects;
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  Commit(writer);
  parent.SetOption(aoIsLateFill, false);
  office.SetOption(aoIsLateFill, false);
  // The first client's parent and office; the parent's office is filled, its parent is not.
  EXPECT_EQ(clients + 2, Model.client->CreatedObjects);
  // One office for each of the two clients. The nested home addresses made with them are not
  // counted, or the number would be higher.
  EXPECT_EQ(addresses + 2, Model.address->CreatedObjects);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, InstalledMetadataReplacesThePreviousHolder) {
  // An engine can be built without parameters, and until it gets metadata it answers with no
  // declaration and version 0.
  TDataEngine engine(nullptr);
  EXPECT_EQ(nullptr, engine.GetDeclaration());
  EXPECT_EQ(0, engine.ReadDataVersion());  // no metadata, no data-version attribute
  engine.SetDeclaration(&Model.Decl());
  EXPECT_EQ(&Model.Decl(), engine.GetDeclaration());
  TEngineModel other;
  // Installed with false, so the test keeps ownership and the unique_ptr frees the holder.
  auto holder = std::make_unique<TMetaObj>(&other.Decl(), false);
  engine.InstallMetadata(holder.get(), false);
  EXPECT_EQ(&other.Decl(), engine.GetDeclaration());
  // An owned holder is freed with the engine or by the next installation.
  engine.InstallMetadata(new TMetaObj(&Model.Decl(), false), true);
  EXPECT_EQ(&Model.Decl(), engine.GetDeclaration());
  // An object that is no metadata holder is refused with an exception and not installed.
  EXPECT_THROW(engine.InstallMetadata(new TOMDataActionList, true), plat::Exception);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, DebugEventsBracketEveryModificationAndInitialisation) {
  struct TSeen {
    // Eight slots match the mask by 7 in the hook, so no event kind can index outside the arrays.
    int Begins[8] = {};
    int Ends[8] = {};
  } seen;
  // The hook has no captures, so it can serve as a plain function; the counters reach it through
  // the owner pointer.
  Engine->SetDebugHook(
      [](void* owner, TDEDebugEvent& event) {
        auto* s = static_cast<TSeen*>(owner);
        (event.Begin ? s->Begins : s->Ends)[event.Kind & 7]++;
      },
      &seen);
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  EXPECT_GT(seen.Begins[4], 0);
  // Equal counts show that each begin got its end, which is why the check that there were some at
  // all comes first.
  EXPECT_EQ(seen.Begins[4], seen.Ends[4]);
  EXPECT_GT(seen.Begins[5], 0);
  EXPECT_EQ(seen.Begins[5], seen.Ends[5]);
  // A reverse write into a computed attribute reaches its computing functional.
  std::unique_ptr<TAtomFloat> five = TAtomFloat::CreateNum(5);
  // Cleared so that only the write below is compared, whatever the creation may have reported.
  Functionals.Deleted.clear();
  Engine->SetAttrValue(*writer.CurObject(), *Model.Attr(Model.twice), nullptr, 0, nullptr, 0,
                       five.get(), 0);
  EXPECT_EQ((std::vector<std::string>{"Вдвое:5"}), Functionals.Deleted);
  // Writing the same value again changes nothing and tells nothing.
  Engine->SetAttrValue(*writer.CurObject(), *Model.Attr(Model.twice), nullptr, 0, nullptr, 0,
                       five.get(), 0);
  EXPECT_EQ(1u, Functionals.Deleted.size());
  // The engine still points to the local counters, and TearDown may yet use the engine, so the
  // hook is taken off before they vanish.
  Engine->SetDebugHook(nullptr, nullptr);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, AnEndlessWaveIsTrappedAndLeavesNoModificationOpen) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  TAttr& sum = *Model.Attr(Model.sum);
  // Every change of the sum changes it again.
  Waves.OnWave = [&](TModifyCustom& point) {
    // Without this test, a wave from another attribute would start the chain as well; attributes
    // are compared by address.
    if (&point.Attr != &sum) return;
    // A write of 1 sends a wave that writes 2, that wave writes 3 and so on, each inside the one
    // before, until the depth would reach 201.
    std::unique_ptr<TAtomFloat> next =
        TAtomFloat::CreateNum(ValToFloat(point.GetModifier().CurrentValue()) + 1);
    Engine->SetAttrValue(object, sum, nullptr, 0, nullptr, 0, next.get(), 0);
  };
  std::unique_ptr<TAtomFloat> one = TAtomFloat::CreateNum(1);
  try {
    Engine->SetAttrValue(object, sum, nullptr, 0, nullptr, 0, one.get(), 0);
    ADD_FAILURE() << "no trap";
  } catch (const ETransactError& e) {
    // Searched for anywhere in the message, so text placed around it on the way up through 200
    // levels does not matter.
    EXPECT_NE(std::string::npos, e.Message.find("ловушка зацикливания прерывает отработку N = 201"));
  }
  // The hook captures locals by reference, so it must not stay behind in the fixture.
  Waves.OnWave = nullptr;
  // All the nested modifications were open when the trap sprang; the resting values show that each
  // was closed as the exception passed through.
  EXPECT_EQ(0, writer.Depth);
  EXPECT_EQ(0, writer.CurrentBlock()->WaveCount);
  EXPECT_EQ(nullptr, writer.CurrentModification);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, ANestedObjectHeldByAModifierIsReachedThroughIt) {
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  TStructVal& object = *writer.CurObject();
  TAttr& home = *Model.Attr(Model.home);
  std::unique_ptr<TModifyCustom> point = Engine->BeginModify(object, home, false, false, 0);
  auto& modifier = dynamic_cast<TSingleModifier&>(point->GetModifier());
  std::unique_ptr<TAtomDataAddr> addr = TAtomDataAddr::CopyDataAddr(object.Addr.get());
  // The nested value has to carry the address it would have in place, which is the holder's
  // address plus the home step.
  addr->AddStepParts(static_cast<std::uint16_t>(Model.home), 0, 0);
  std::unique_ptr<TStructVal> nested = TStructVal::CreateInMemory(addr.get(), Model.address);
  std::unique_ptr<TCustomVal> town = TAtomVal::CreateAtom(TAtomString::CreateStr("Тверь"), nullptr);
  nested->WriteAttr(Model.town, 0, town.get());
  // Attribute 1 is where an object keeps its type number, so a nested object built by hand needs
  // it as a created one does.
  std::unique_ptr<TCustomVal> type =
      TAtomVal::CreateAtom(TAtomFloat::CreateNum(Model.address->IDT), nullptr);
  nested->WriteAttr(1, 0, type.get());
  // The modifier takes over the nested object, and nested is null from here on.
  modifier.NewVal = std::move(nested);
  point->StoreModifier();
  // The store has only the modifier at this step, so "Тверь" can be reached only by going through
  // it to the value it holds.
  EXPECT_TEXT_EQ("Тверь",
                 TCustomVal::GetText(object.StepCopy(Model.home, 0)->ReadAttr(Model.town).get()));
  Engine->EndModify(point, false, nullptr, nullptr, false);
  // Once the modification has ended, its handle names nothing.
  EXPECT_THROW(object.StepCopy(Model.home, 0), plat::Exception);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// Implements just what the base class demands, so ModifierText meets a kind it does not know and
// has to give its fallback text.
class TOtherModifier : public TModifier {
 public:
  bool IsChanged() override { return false; }
  TCustomVal* CurrentValue() override { return nullptr; }
  std::string OwnText() override { return ""; }
};

TEST(ModifierText, DescribesEveryKindOfModifier) {
  TSingleModifier single;
  single.OldVal = TAtomVal::CreateAtom(TAtomString::CreateStr("было"), nullptr);
  single.NewVal = TAtomVal::CreateAtom(TAtomString::CreateStr("стало"), nullptr);
  // The new value stands to the left of the arrow and the old one to the right.
  EXPECT_TEXT_EQ("стало <- было", ModifierText(&single));
  EXPECT_TRUE(single.IsChanged());
  // A separate atom with the same text, so the comparison is by content and not by pointer.
  single.NewVal = TAtomVal::CreateAtom(TAtomString::CreateStr("было"), nullptr);
  EXPECT_FALSE(single.IsChanged());
  single.NewVal.reset();
  std::unique_ptr<TAtomString> unset = TAtomString::CreateStr("");
  unset->Clear();
  single.OldVal = TAtomVal::CreateAtom(unset.get(), nullptr);
  EXPECT_FALSE(single.IsChanged());  // nil against an unset atom

  TListModifier list;
  list.Kind = lmkInsert;
  list.Data = TAtomString::CreateStr("x");
  // Only the beginning is fixed: the kind and then an empty key; what follows about the data is
  // left open.
  EXPECT_EQ(0u, ModifierText(&list).find("Kind=lmkInsert key="));

  TValueStateModifier state;
  state.Value = TAtomVal::CreateAtom(TAtomString::CreateStr("v"), nullptr);
  state.NewState = dsHidden;
  // The old state was not set by the test, so the text also shows that a new modifier starts from
  // dsNormal.
  EXPECT_TEXT_EQ("состояние значения [v]: dsHidden <- dsNormal", ModifierText(&state));
  EXPECT_TRUE(state.IsChanged());

  TOtherModifier other;
  EXPECT_TEXT_EQ("! Модификатор неизвестного типа", ModifierText(&other));
  EXPECT_THROW(DataStateName(2), plat::Exception);
}

// Hiding a value takes it away from transport targets in the unset phase, showing it brings it
// in the reset phase; the other of the two carries nothing.
TEST(ValueStateModifier, PhaseValueFollowsTheStateChange) {
  struct TCase {
    std::uint8_t OldState, NewState;
    TWavePhase Phase;
    bool Carries;
  };
  // Both directions of the change are paired with both phases, so each direction has one phase
  // that carries the value and one that does not.
  const TCase cases[] = {
      {dsNormal, dsHidden, wpUnset, true},  {dsNormal, dsHidden, wpReset, false},
      {dsHidden, dsNormal, wpUnset, false}, {dsHidden, dsNormal, wpReset, true},
  };
  for (const TCase& c : cases) {
    TValueStateModifier state;
    state.Value = TAtomVal::CreateAtom(TAtomString::CreateStr("v"), nullptr);
    state.OldState = c.OldState;
    state.NewState = c.NewState;
    // Pointers are compared, so the modifier must hand out its own value and not a copy. The
    // states are cast to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(c.Carries ? state.Value.get() : nullptr, state.PhaseValue(c.Phase))
        << int(c.OldState) << "->" << int(c.NewState) << " phase " << int(c.Phase);
  }
  // The old state is left at its default, so this is the change from normal to hidden with a phase
  // that has no meaning for it.
  TValueStateModifier state;
  state.NewState = dsHidden;
  EXPECT_THROW_MSG(state.PhaseValue(wpSet), plat::Exception, "CASE OUT OF RANGE: Phase 1");
  state.OldState = dsHidden;
  state.NewState = dsNormal;
  EXPECT_THROW_MSG(state.PhaseValue(wpResetNil), plat::Exception, "CASE OUT OF RANGE: Phase 2");
  // Both states are now hidden. That is no change at all, so the pair of states is refused even
  // with a phase that is otherwise accepted.
  state.NewState = dsHidden;
  EXPECT_THROW_MSG(state.PhaseValue(wpUnset), plat::Exception,
                   "IF ... ELSE ...: (OldState = ?) and (NewState = ?)");
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST_F(DataEngineTest, PathTargetsAreTheObjectsReachedAlongThePath) {
  TSessionContext& writer = Open(true);
  const TObjId far = CreateClient(writer);
  EXPECT_TRUE(SetNumber(writer, Model.sum, 21));
  // Created second, so it is the current object when the parent link to the far one is written
  // below.
  const TObjId near = CreateClient(writer);
  std::unique_ptr<TAtomDataAddr> farAddr = TAtomDataAddr::CreateID(far);
  Engine->SetAttrValue(*writer.CurObject(), *Model.Attr(Model.parent), nullptr, 0, nullptr, 0,
                       farAddr.get(), 0);
  auto path = std::make_unique<TAtomPath>();
  // The first step leads from the near object to its parent, the second names the attribute to
  // work on there.
  path->AddStepParts(static_cast<std::uint16_t>(Model.parent), 0, 0);
  path->AddStepParts(static_cast<std::uint16_t>(Model.twice), 0, 0);
  std::unique_ptr<TAtomDataAddr> nearAddr = TAtomDataAddr::CreateID(near);
  // Another type than the target's: nothing.
  Engine->RecalcOnPath(*nearAddr, *path, Model.address->IDT);
  EXPECT_EQ(kDataStateNil, TStructVal::CreateByID(far)->GetAttrState(Model.twice));
  Engine->RecalcOnPath(*nearAddr, *path, Model.client->IDT);
  // The far object's sum is 21, so its result is 42, while the near object, where the path starts,
  // is left alone.
  EXPECT_TEXT_EQ("42", ReadText(far, Model.twice));
  EXPECT_EQ(kDataStateNil, TStructVal::CreateByID(near)->GetAttrState(Model.twice));
  // Clearing along the same path.
  Engine->ClearOnPath(*nearAddr, *path, 0);
  EXPECT_EQ(kDataStateNil, TStructVal::CreateByID(far)->GetAttrState(Model.twice));
}

}  // namespace
}  // namespace kr

// --- the engine's log lines -------------------------------------------------------------------------

namespace kr {
namespace {

// The system log opened in a folder of its own for one test, read back by channel.
class TScopedSystemLog {
 public:
  TScopedSystemLog() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string;
    // Folder stays empty if no directory could be made.
    std::string pattern = "/tmp/kr_DataEngineLog_XXXXXX";
    if (::mkdtemp(pattern.data())) Folder = pattern;
    // The log library has to be loaded before the log that uses it is opened, and the destructor
    // goes the opposite way.
    LoadLogLibrary(test::kLogLibrary);
    InitSystemLog(3, plat::FromSystemPath(Folder + "/test.log"), "");
  }
  ~TScopedSystemLog() {
    ShutdownSystemLog();
    UnloadLogLibrary();
    // The overload with an error code is used because an exception must not leave a destructor; a
    // failed removal is ignored.
    std::error_code ec;
    if (!Folder.empty()) std::filesystem::remove_all(Folder, ec);
  }
  // A copy would close the shared log and remove the folder a second time.
  TScopedSystemLog(const TScopedSystemLog&) = delete;
  TScopedSystemLog& operator=(const TScopedSystemLog&) = delete;

  // The texts written to the channel so far, as 1251.
  std::vector<std::string> Lines(std::string_view channel) const {
    std::vector<std::string> texts;
    // The file is read anew on each call, so a test sees the lines written since its last look and
    // has to subtract the earlier ones itself.
    for (const test::TLogLine& line : test::ReadLogLines(Folder + "/test.log"))
      if (line.Channel == channel) texts.push_back(plat::Utf8ToAnsi(line.Text));
    return texts;
  }

  std::string Folder;
};

TEST_F(DataEngineTest, DebugLogLinesFollowTheirSwitches) {
  TScopedSystemLog log;
  ASSERT_TRUE(TSysLog::Enabled());
  auto params = std::make_unique<TDataEngineParams>();
  params->LogActions = true;
  params->LogModifyBegin = true;
  params->LogDataModify = true;
  // With this switch the modification lines for numbers are left out, which is why the sum below
  // shows up only with its action.
  params->LogDataModifySkipNum = true;
  Engine->SetParams(std::move(params));
  auto traceOf = [](const TCustomTransactionAction& action) {
    std::string text;
    action.GetTraceText(text);
    return "a: " + text;
  };

  // The action, then the creation line; the initialisation's own lines follow.
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  // Not run, only built to match the action inside CreateClient, so the expected line comes from
  // the same text method and not from a fixed string.
  TActionCreateNewObject create;
  create.SetObjClass(Model.client->IDT);
  const std::vector<std::string> created = log.Lines("omDataEngine");
  // Stops the test before the two elements are indexed.
  ASSERT_GE(created.size(), 2u);
  EXPECT_TEXT_EQ(traceOf(create), created[0]);
  EXPECT_TEXT_EQ(". СОЗДАНИЕ ОБЪЕКТА: Тип=Клиент", created[1]);

  // A text: the action, the begin line (no modifier yet) and, one trace level deeper, the
  // modification with its new and old value. A number: only its action.
  EXPECT_TRUE(SetText(writer, Model.name, "Анна"));
  EXPECT_TRUE(SetNumber(writer, Model.sum, 4));
  std::vector<std::string> lines = log.Lines("omDataEngine");
  // Cuts off the lines of the creation, as the channel is read from its beginning again.
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(created.size()));
  TActionSetAtomValue setName;
  setName.SetAttrPath(PathOf(Model.name));
  std::unique_ptr<TAtomString> name = TAtomString::CreateStr("Анна");
  setName.SetRawValue(name->GetData(), static_cast<std::uint32_t>(name->GetDataSize()));
  TActionSetAtomValue setSum;
  setSum.SetAttrPath(PathOf(Model.sum));
  std::unique_ptr<TAtomFloat> four = TAtomFloat::CreateNum(4);
  setSum.SetRawValue(four->GetData(), static_cast<std::uint32_t>(four->GetDataSize()));
  // Both modification lines share this part: the object's address, the type and the attribute.
  const std::string head = writer.CurObject()->Addr->GetText() + ": Клиент.()Имя: ";
  // The begin line is written before a modifier exists, so it carries the fallback text for an
  // unknown kind. Nothing follows the arrow in the next line because the name was nil before.
  EXPECT_EQ((std::vector<std::string>{traceOf(setName), "b." + head + "! Модификатор неизвестного типа",
                                      ".  " + head + "Анна <- ", traceOf(setSum)}),
            lines);

  // Every switch off: nothing more.
  Engine->SetParams(nullptr);
  // The count is taken after the parameters are removed, and a real change of the name must leave
  // it as it is.
  const std::size_t count = log.Lines("omDataEngine").size();
  EXPECT_TRUE(SetText(writer, Model.name, "Ольга"));
  EXPECT_EQ(count, log.Lines("omDataEngine").size());
}

TEST_F(DataEngineTest, ALateFillStoppedInItsChainSaysSo) {
  TScopedSystemLog log;
  TAttr& parent = *Model.Attr(Model.parent);
  parent.SetOption(aoIsLateFill, true);
  TSessionContext& writer = Open(true);
  CreateClient(writer);
  Commit(writer);
  parent.SetOption(aoIsLateFill, false);
  const std::vector<std::string> lines = log.Lines("omDataEngine");
  // The message comes exactly once: the first client's parent is filled normally, and only the
  // fill of the object made by it is stopped.
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(),
                          "Отложенное заполнение Клиент." + parent.GetDisplayName() +
                              " не выполнено: его объект создан таким же заполнением"));
}

// The final release of an object: the record goes, and a second release in the same state, which
// no longer knows the object, only warns.
TEST_F(DataEngineTest, ASecondDisappearanceOnlyWarns) {
  TScopedSystemLog log;
  TSessionContext& writer = Open(true);
  const TObjId id = CreateClient(writer);
  writer.SetCurObject(nullptr);  // the session no longer holds the object open
  TActionDObjDestroy destroy;
  // Shows that the state knows the object beforehand, so the false after the release is the effect
  // of that call.
  EXPECT_TRUE(writer.QueryState(id));
  Engine->DisappearObject(id, destroy);
  EXPECT_FALSE(writer.QueryState(id));
  Engine->DisappearObject(id, destroy);
  const std::string warning =
      "WARNING! Повторная команда на уничтожение объекта IDO = " + std::to_string(id);
  const std::vector<std::string> lines = log.Lines("omDataEngine");
  // One warning for two calls: the first release found the object and stayed silent.
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), warning));
}

}  // namespace
}  // namespace kr
