// The reference, sequence, choice and system incoming functionals through real writes: a counter
// that makes referenced objects on a flag, inputs read in their fixed order, the either-or
// choice with its reverse, the information text and the login of the session's user.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_errors.h"
#include "data/actions/value_actions.h"
#include "functionals/inputs/in_func_system.h"
#include "metadata/model/declaration.h"
#include "support/text_print.h"
#include "func_engine_fixture.h"
#include "om_blocks_support.h"

namespace kr {
namespace {

using test::FuncEngineTest;
using test::TFuncModel;

// --- the counter of referenced objects ------------------------------------------------------

//   Док: Цель (a reference to Часть), Части (the list of a relation with Часть.Док), Флаг,
//   Блок (logic), Счётчик (counts through Цель) and Счётчик списка (counts through Части).
struct TAutoFillModel {
  // Types, the relation and the attributes are declared before Close; the functionals are bound
  // and fed after it, and Finish comes last. The other models here keep the same order.
  TAutoFillModel() {
    part = model.mc->CreateType("Часть", tkClass, 31);
    target = model.Attr("Цель", part->IDT, PhysSingleRef);
    // The relation is declared from the part's side as a single reference, Док. Its list side,
    // Части, comes with it and is not declared as an attribute of its own.
    owner = model.mc->CreateRelationEnd(part, 0, 0, 0, 0, 1, 0, rkSingle, "Части", "Док",
                                        model.doc);
    flag = model.Attr("Флаг", 4);
    block = model.Attr("Блок", 4);
    counter = model.Attr("Счётчик", 15);
    listCounter = model.Attr("Счётчик списка", 15);
    model.Close();
    // The list end is found as the opposite of Док, by the part's type and the attribute's id.
    parts = model.mc->OppositeAttr(part, owner->IDA);
    // Both counters share the flag and the blocking input and differ only in input 1, the
    // attribute they fill. One change of the flag therefore runs both, and on a fresh document it
    // makes two objects: one for the reference and one for the list.
    for (auto [count, through] : {std::pair{counter, target}, std::pair{listCounter, parts}}) {
      model.Bind(count, "TInFunc_RefAutoFill");
      model.Feed(through, count, 1);
      model.Feed(flag, count, 2);
      model.Feed(block, count, 3);
    }
    model.Finish();
  }
  TFuncModel model;
  TType* part = nullptr;
  TAttr *target = nullptr, *owner = nullptr, *parts = nullptr, *flag = nullptr, *block = nullptr,
        *counter = nullptr, *listCounter = nullptr;
};

class RefAutoFillTest : public FuncEngineTest {
 protected:
  // The model is built and started before the first object is made, and that object is the system
  // object. Documents a test makes later therefore never get id 1, unlike in the test that starts
  // a bare FuncEngineTest.
  void SetUp() override {
    FuncEngineTest::SetUp();
    Model = std::make_unique<TAutoFillModel>();
    Start(Model->model);
    // Object 1 is the system object, which every new object's class list names.
    New(Model->model.Decl().TypeByIDT(30));
  }
  // The objects the list of parts holds.
  int Parts(TStructVal& doc) {
    // The object is opened anew from its address, so the count comes from what the session has
    // written and not from anything the caller's value may still hold.
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*doc.Addr);
    std::unique_ptr<TCustomVal> value = fresh->ReadAttr(Model->parts->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    // A missing value and one that is not a list both count as 0, so tests can ask before the
    // first part exists.
    return list ? list->Count() : 0;
  }
  // The type of the object the reference names; "nil" for none.
  std::string Referenced(TStructVal& doc) {
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*doc.Addr);
    std::unique_ptr<TCustomVal> value = fresh->ReadAttr(Model->target->IDA, 0);
    // No value and an empty value are both reported as "nil"; otherwise the reference is followed
    // to its object and the type's name is given, "Часть" for a part.
    if (!value || TCustomVal::IsEmpty(value.get())) return "nil";
    return TStructVal::CreateByVal(value.get())->Type->Name;
  }

  std::unique_ptr<TAutoFillModel> Model;
};

// Writing false makes nothing and leaves the counter unset, not 0. The first true makes one part
// and the counter becomes 1.
TEST_F(RefAutoFillTest, ASingleReferenceIsFilledOnceOnTheFlag) {
  TStructVal& doc = New();
  Bool(doc, Model->flag, false);
  EXPECT_TEXT_EQ("nil", Referenced(doc));
  EXPECT_TEXT_EQ("unset", ReadSet(doc, Model->counter));
  Bool(doc, Model->flag, true);
  EXPECT_TEXT_EQ("Часть", Referenced(doc));
  EXPECT_TEXT_EQ("1", Read(doc, Model->counter));
  // The text of the reference is kept because the counter alone would not show the part being
  // replaced by another one.
  const std::string first = Read(doc, Model->target);
  // The reference holds a value now: the flag set again makes nothing more.
  Bool(doc, Model->flag, false);
  Bool(doc, Model->flag, true);
  // A recalculation runs the functional with the flag still true and no change to it, and this
  // must not make an object either.
  Engine->RecalcAttr(doc, *Model->counter, 0);
  EXPECT_TEXT_EQ("1", Read(doc, Model->counter));
  EXPECT_TEXT_EQ(first, Read(doc, Model->target));
}

// Unlike the single reference, a list that already holds objects still grows. The first true gives
// 1, and two more rounds of false and true give 1 + 2 = 3; the writes of false add nothing.
TEST_F(RefAutoFillTest, AListGetsOneMoreObjectOnEveryRun) {
  TStructVal& doc = New();
  Bool(doc, Model->flag, true);
  EXPECT_EQ(1, Parts(doc));
  EXPECT_TEXT_EQ("1", Read(doc, Model->listCounter));
  for (int i = 0; i < 2; ++i) {
    Bool(doc, Model->flag, false);
    Bool(doc, Model->flag, true);
  }
  EXPECT_EQ(3, Parts(doc));
  EXPECT_TEXT_EQ("3", Read(doc, Model->listCounter));
  // Each part names the document through the relation.
  std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*doc.Addr);
  std::unique_ptr<TCustomVal> value = fresh->ReadAttr(Model->parts->IDA, 0);
  auto& list = dynamic_cast<TListVal&>(*value);
  // Position 2 is past the start of the three parts, so the link back is checked on a part made by
  // a later run, not by the first.
  list.SetPosition(2);
  std::unique_ptr<TStructVal> part = TStructVal::CreateByVal(list.GetValueVal().get());
  std::unique_ptr<TCustomVal> back = part->ReadAttr(Model->owner->IDA, 0);
  // The addresses are compared by object id: the part's Док has to name this very document.
  EXPECT_EQ(doc.Addr->GetObjectID(), dynamic_cast<TAtomDataAddr&>(*AtomOf(back.get())).GetObjectID());
}

// Each case gets its own document and sets one obstacle only, then both writes the flag and
// recalculates. Neither way may make a part or give a counter a value.
TEST_F(RefAutoFillTest, NothingIsMadeWhileBlockedReexecutingOrSuppressed) {
  struct {
    const char* Case;
    bool Blocked;
    // A pointer to the session field to raise, null where the blocking input is the obstacle.
    std::uint8_t TSessionContext::*Switch;
  } const cases[] = {
      {"blocked", true, nullptr},
      {"re-executing", false, &TSessionContext::Reexecution},
      {"suppressed", false, &TSessionContext::SuppressCreation},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    TStructVal& doc = New();
    // The input is written in all cases, as false for the two session switches, so that there only
    // the switch can hold the functional back.
    Bool(doc, Model->block, c.Blocked);
    // The session is shared by all the cases, so the switch is raised just around the write and
    // the recalculation and lowered before the next document is made. The get() is needed because
    // unique_ptr has no ->* operator.
    if (c.Switch) Ctx.get()->*c.Switch = 1;
    Bool(doc, Model->flag, true);
    Engine->RecalcAttr(doc, *Model->listCounter, 0);
    if (c.Switch) Ctx.get()->*c.Switch = 0;
    EXPECT_TEXT_EQ("nil", Referenced(doc));
    EXPECT_EQ(0, Parts(doc));
    EXPECT_TEXT_EQ("unset", ReadSet(doc, Model->counter));
    EXPECT_TEXT_EQ("unset", ReadSet(doc, Model->listCounter));
  }
  // Once counting, a change of the blocking input alone makes nothing; released, the next
  // change of the flag works again.
  TStructVal& doc = New();
  Bool(doc, Model->flag, true);
  ASSERT_EQ(1, Parts(doc));
  // While blocked, a full round of false and true leaves the one part made before.
  Bool(doc, Model->block, true);
  Bool(doc, Model->flag, false);
  Bool(doc, Model->flag, true);
  EXPECT_EQ(1, Parts(doc));
  // The flag is still true at this point, so releasing the block does not make up for the change
  // that was held back. Only the next round of false and true brings the count to 2.
  Bool(doc, Model->block, false);
  EXPECT_EQ(1, Parts(doc));
  Bool(doc, Model->flag, false);
  Bool(doc, Model->flag, true);
  EXPECT_EQ(2, Parts(doc));
  EXPECT_TEXT_EQ("2", Read(doc, Model->listCounter));
}

// In a store without the system object the document is object 1, so every new part's class
// list entry lands on the document and comes back to its counters while they make the part.
TEST_F(FuncEngineTest, AWaveBackToTheCounterMakesNoSecondObject) {
  // The plain fixture is used on purpose: RefAutoFillTest makes the system object in its SetUp,
  // which would take id 1 away from the document.
  TAutoFillModel model;
  Start(model.model);
  TStructVal& doc = New();
  // The whole case rests on the document being object 1, so the test stops here if it is not.
  ASSERT_EQ(1u, doc.Addr->GetObjectID());
  Bool(doc, model.flag, true);
  std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*doc.Addr);
  std::unique_ptr<TCustomVal> parts = fresh->ReadAttr(model.parts->IDA, 0);
  // One write of the flag must give one part in the list. If the wave that comes back while the
  // part is being made ran the counter again, there would be a second one.
  EXPECT_EQ(1, dynamic_cast<TListVal&>(*parts).Count());
  EXPECT_TEXT_EQ("1", Read(doc, model.listCounter));
  EXPECT_TEXT_EQ("1", Read(doc, model.counter));
}

// The action is built by hand and given to the engine, so that the flag's write is one known
// action whose record can be examined afterwards.
TEST_F(RefAutoFillTest, TheCounterIsRecordedAfterTheRunningAction) {
  TStructVal& doc = New();
  std::unique_ptr<TAtomLogic> yes = TAtomLogic::CreateBool(true);
  TActionSetAtomValue2 set;
  // The action gets a copy of the address; the document keeps its own, which the reads below still
  // use.
  set.SetObjAddr(TAtomDataAddr::CopyDataAddr(doc.Addr.get()));
  auto path = std::make_unique<TAtomPath>();
  // The path has a single step, the flag's attribute id narrowed to 16 bits.
  path->AddStepParts(static_cast<std::uint16_t>(Model->flag->IDA), 0, 0);
  set.SetAttrPath(std::move(path));
  // The value is passed as raw bytes and their size, taken from the logic atom above, which stays
  // alive until the action has run.
  set.SetRawValue(yes->GetData(), static_cast<std::uint32_t>(yes->GetDataSize()));
  Engine->ExecuteAction(set, 1);
  EXPECT_TEXT_EQ("1", Read(doc, Model->counter));
  EXPECT_TEXT_EQ("1", Read(doc, Model->listCounter));
  // The action's record holds the creations, the links and the two derived counter values.
  TOMDataActionList* recorded = Ctx->CurrentBlock()->RecordedActions.get();
  // The block may have no list of recorded actions, so the pointer is checked before it is used.
  ASSERT_NE(nullptr, recorded);
  // Items are numbered from 1, so the item at Count() is the last one recorded, that of the action
  // just executed. Its sub-actions are walked from 1 in the same way.
  TOMDataAction* copy = recorded->Item(recorded->Count());
  int created = 0, counters = 0;
  for (int i = 1; i <= copy->SubActions().Count(); ++i) {
    TOMDataAction* sub = copy->SubActions().Item(i);
    if (dynamic_cast<TActionCreateNewObject*>(sub)) ++created;
    auto* value = dynamic_cast<TActionSetAtomValue2*>(sub);
    // Only value writes marked as derived are counted, so a plain write of a value among the
    // sub-actions does not disturb the total.
    if (value && value->Derived) ++counters;
  }
  // One flag change runs both counters, and each makes one part and writes one value: two
  // creations and two derived values.
  EXPECT_EQ(2, created);
  EXPECT_EQ(2, counters);
}

// --- the sequence ---------------------------------------------------------------------------

// Records the order in which the sources of its sockets are read.
class TReadOrder : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TReadOrder, TAtomOutgoingFunc)
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override {
    // The name is logged at the moment the source is read, so the order of the entries is the
    // order of the reads.
    Reads->push_back(record.Attr->Name);
    // The value is passed on as a copy, so logging does not alter what the input receives.
    return TOutResult::Owned(TCustomVal::Copy(record.Source.get(), true));
  }
  // Not owned, and used without a null check: it must be set before the engine first reads the
  // socket, and the list must outlive those reads.
  std::vector<std::string>* Reads = nullptr;
};

// The sources are declared as 3, 5, 1, 4, 2 and each is fed to the input of its own number. The
// names logged must still run from 1 to 5, and the functional must never replace the attribute's
// value.
TEST_F(FuncEngineTest, TheSequenceReadsItsInputsInOrderAndKeepsItsValue) {
  TFuncModel model;
  // Declared out of input order, so that the order read is the inputs' own.
  const int inputs[] = {3, 5, 1, 4, 2};
  std::vector<std::pair<int, TAttr*>> sources;
  for (int n : inputs) sources.emplace_back(n, model.Attr("И" + std::to_string(n), 10));
  TAttr* sequence = model.Attr("Порядок", 15);
  model.Close();
  model.Bind(sequence, "TInFunc_Sequence");
  std::vector<std::string> reads;
  for (auto& [n, source] : sources) {
    TSocket* in = model.Feed(source, sequence, n);
    auto order = std::make_unique<TReadOrder>();
    order->Reads = &reads;
    // Each socket gets a logging functional of its own, but all of them write to the one list,
    // which is what makes the order across inputs visible.
    in->GetS->OutFunc = std::move(order);
  }
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  for (auto& [n, source] : sources) Set(doc, source, std::to_string(n).c_str());
  // The five writes have given all the inputs values, yet the attribute stays unset: reading the
  // sources yields no value for it.
  EXPECT_TEXT_EQ("unset", ReadSet(doc, sequence));
  Num(doc, sequence, 7);
  // Entries left by the writes above are dropped, so the list holds only what the recalculation
  // reads: five names, one for each input.
  reads.clear();
  Engine->RecalcAttr(doc, *sequence, 0);
  EXPECT_EQ((std::vector<std::string>{"И1", "И2", "И3", "И4", "И5"}), reads);
  EXPECT_TEXT_EQ("7", Read(doc, sequence));
  // A change of a source keeps the value too.
  Set(doc, sources[0].second, "другое");
  EXPECT_TEXT_EQ("7", Read(doc, sequence));
}

// --- the either-or choice -------------------------------------------------------------------

struct TChoiceModel {
  TChoiceModel() {
    yes = model.Attr("Да", 10);
    no = model.Attr("Нет", 10);
    condition = model.Attr("Условие", 4);
    choice = model.Attr("Выбор", 10);
    model.Close();
    model.Bind(choice, "TInFunc_OdnoIliDrugoe");
    // The sockets of the two value inputs are kept so that a test can set options on them before
    // the engine starts.
    yesIn = model.Feed(yes, choice, 1);
    noIn = model.Feed(no, choice, 2);
    model.Feed(condition, choice, 3);
    model.Finish();
  }
  TFuncModel model;
  TAttr *yes = nullptr, *no = nullptr, *condition = nullptr, *choice = nullptr;
  TSocket *yesIn = nullptr, *noIn = nullptr;
};

// The input not chosen never stands in for the chosen one: with the condition true and only "б"
// set, the choice stays unset.
TEST_F(FuncEngineTest, TheChoiceTakesOneValueOrTheOther) {
  TChoiceModel m;
  Start(m.model);
  struct {
    const char* Yes;
    const char* No;
    // Three states are needed, because a condition never written is a case apart from one written
    // as false, though both take input 2.
    int Condition;  // -1 unset
    const char* Expected;
  } const cases[] = {
      {"а", "б", -1, "б"},  // no condition source takes input 2
      {"а", "б", 1, "а"},
      {"а", "б", 0, "б"},
      {nullptr, "б", 1, "unset"},
      {"а", nullptr, 0, "unset"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Expected) + " " + std::to_string(c.Condition));
    // A new document for each case keeps values from the previous row out; a null in the row means
    // the source is not written at all.
    TStructVal& doc = New();
    if (c.Yes) Set(doc, m.yes, c.Yes);
    if (c.No) Set(doc, m.no, c.No);
    if (c.Condition >= 0) Bool(doc, m.condition, c.Condition == 1);
    Engine->RecalcAttr(doc, *m.choice, 0);
    EXPECT_TEXT_EQ(c.Expected, ReadSet(doc, m.choice));
  }
  // The choice follows the condition and the chosen source.
  TStructVal& doc = New();
  Set(doc, m.yes, "а");
  Set(doc, m.no, "б");
  Bool(doc, m.condition, true);
  EXPECT_TEXT_EQ("а", Read(doc, m.choice));
  // With the condition unchanged, a write to the chosen source alone must reach the choice.
  Set(doc, m.yes, "в");
  EXPECT_TEXT_EQ("в", Read(doc, m.choice));
  Bool(doc, m.condition, false);
  EXPECT_TEXT_EQ("б", Read(doc, m.choice));
}

TEST_F(FuncEngineTest, AValueWrittenIntoTheChoiceGoesBackToTheChosenInput) {
  TChoiceModel m;
  // Option 5 is set only on the socket of input 1, and the reverse is switched on for the
  // attribute itself. Input 2 is left without the option, which matters once the condition turns
  // false below.
  m.yesIn->SetOption(5, true);
  m.choice->Cached.Reverse = true;
  Start(m.model);
  TStructVal& doc = New();
  Set(doc, m.yes, "а");
  Set(doc, m.no, "б");
  Bool(doc, m.condition, true);
  // The value is written to the choice but must be stored in the chosen source; the other source
  // keeps "б".
  Set(doc, m.choice, "новое");
  EXPECT_TEXT_EQ("новое", Read(doc, m.yes));
  EXPECT_TEXT_EQ("б", Read(doc, m.no));
  EXPECT_TEXT_EQ("новое", Read(doc, m.choice));
  // With the condition false the reverse would have to reach the input not chosen.
  Bool(doc, m.condition, false);
  // The condition now picks input 2, and the write is refused with an error. The reads after it
  // check that the refusal left both the first source and the choice as they were.
  EXPECT_THROW_MSG(Set(doc, m.choice, "ещё"), ETransactError, "Нет возможности ввести значение.");
  EXPECT_TEXT_EQ("новое", Read(doc, m.yes));
  EXPECT_TEXT_EQ("б", Read(doc, m.choice));
}

// --- information and login ------------------------------------------------------------------

TEST_F(FuncEngineTest, TheInformationTextHasEightLines) {
  TFuncModel model;
  TAttr* info = model.Attr("Информация", 10);
  model.Close();
  model.Bind(info, "TInFunc_Info");
  TDeclaration& decl = model.Decl();
  // The first five lines of the text come from these fields, so fixed values let them be compared
  // as literals.
  decl.GUID = "{ЗАДАЧА}";
  decl.Version = "{ВЕРСИЯ}";
  decl.AlterationCount = 12;
  decl.AlterationDate = "01.02.2026 10:11:12";
  decl.StructureVersion = 16;
  Start(model);
  New(decl.TypeByIDT(30));  // the system object, object 1
  TStructVal& doc = New();
  // The functional has no inputs, so no write to a source would trigger it; the test asks for the
  // calculation.
  Engine->RecalcAttr(doc, *info, 0);
  const std::string text = Read(doc, info);
  // The last three numbers depend on what the session has written, so the expected text takes them
  // from the open state and the engine. No write may come between the calculation and the
  // comparison, or they could differ.
  TState2* state = Ctx->GetOpenState();
  EXPECT_TEXT_EQ("UID задачи: {ЗАДАЧА}\r\n"
                 "Номер метаданных в задаче: 12\r\n"
                 "Последнее изменение: 01.02.2026 10:11:12\r\n"
                 "UID метаданных: {ВЕРСИЯ}\r\n"
                 "Конструктор: 16\r\n"
                 "Объектов данных: " + std::to_string(state->GetObjIdBound()) + "\r\n"
                 "Состояние данных: " + std::to_string(state->GetDBVersion()) + "\r\n"
                 "Версия данных в задаче: " + std::to_string(Engine->ReadDataVersion()) + "\r\n",
                 text);
  // The system object and the document exist by now, so the bound is at least 2. This keeps the
  // comparison above from passing on two equal but meaningless numbers.
  EXPECT_GE(state->GetObjIdBound(), 2);
}

TEST_F(FuncEngineTest, TheLoginIsTheSessionUsers) {
  TFuncModel model;
  TAttr* login = model.Attr("Пользователь", 10);
  model.Close();
  model.Bind(login, "TInFunc_CurrentUserLogin");
  // The user class and its login attribute are looked up in the declaration, and the test cannot
  // go on without the attribute.
  const TUserEntities users = UserEntitiesOf(&model.Decl());
  ASSERT_NE(nullptr, users.LoginAttr);
  Start(model);
  // The login is read in a read block of the global engine, which nests in this session.
  test::TTestBlocks blocks(*Engine, *Service);
  // The previous engine is kept and put back at the end, because blocks is a local and the global
  // pointer must not outlast it.
  TTransactionBlocks* previous = SetGlobalTransactionEngine(&blocks);
  Ctx->EnterModify();
  New(model.Decl().TypeByIDT(30));  // the system object, object 1
  TStructVal& user = New(users.UserClass);
  Set(user, users.LoginAttr, "petrov");
  TStructVal& doc = New();
  Engine->RecalcAttr(doc, *login, 0);
  // No user has been set on the session yet, and the login then reads "system".
  EXPECT_TEXT_EQ("system", Read(doc, login));
  // The user is set by the id of its object. Changing it writes no attribute that feeds the login,
  // so the value has to be recalculated to follow.
  Ctx->SetUser(user.Addr->GetObjectID());
  Engine->RecalcAttr(doc, *login, 0);
  EXPECT_TEXT_EQ("petrov", Read(doc, login));
  Ctx->LeaveModify();
  SetGlobalTransactionEngine(previous);
}

// --- declarations ---------------------------------------------------------------------------

TEST(SystemFuncDecls, CaptionsTypesAndInputs) {
  // Flags as several, chain 3, chain 4, link, reverse, extra.
  const auto flags = [](const TInParam* p) {
    // Six digits in a fixed order: "011101" means chain 3, chain 4, link and extra are on, while
    // several sources and reverse are off.
    return std::to_string(p->SeveralSources) + std::to_string(p->ChainOption3) +
           std::to_string(p->ChainOption4) + std::to_string(p->ActiveLink) +
           std::to_string(p->ReverseAllowed) + std::to_string(p->ExtraFlag);
  };
  struct TInput {
    const char* Caption;
    const char* Hint;
    const char* Flags;
  };
  // One row for each functional, with all that its declaration tells a user. The texts are
  // compared letter for letter, so a change in a declaration needs the same change here.
  struct {
    const char* Class;
    int Position;
    const char* Caption;
    const char* Short;
    const char* Icon;
    const char* Hint;
    int FixedType;
    std::vector<TInput> Inputs;
  } const cases[] = {
      {"TInFunc_RefAutoFill", 63, "Заполнение ссылочного значения по флагу", "[ ] -> Val",
       "list:new",
       "Когда значение управляющей логики становится равным True, то создается новый объект и "
       "ссылка на енго помещается в целевой атрибут.",
       15,
       {{"Целевой атрибут", "Целевой атрибут", "011101"},
        {"Флаг управления", "Флаг управления", "000000"},
        {"Блокировать отработку", "Блокировать отработку", "000000"}}},
      {"TInFunc_Sequence", 42, "Последовательный вызов источников", "Sequence",
       "create_peer_to_peer", "Последовательно опрашиваются входные параметры", 15,
       {{"1", "", "111100"}, {"2", "", "111100"}, {"3", "", "111100"}, {"4", "", "111100"},
        {"5", "", "111100"}}},
      {"TInFunc_OdnoIliDrugoe", 10, "Выбор по логике (Одно или другое)", "Или", "func_case",
       "Выбор по логике (Одно или другое)", 1,
       {{"Значение, если ДА", "если ДА", "010110"},
        {"Значение, если НЕТ", "если НЕТ", "010110"},
        {"Условие", "Да - брать первое значение, Нет - второе", "010100"}}},
      {"TInFunc_Info", 83, "Информация о системе", "Информация о системе", "res>info",
       "Информация о системе", 10, {}},
      {"TInFunc_CurrentUserLogin", 85, "Login текущего пользователя",
       "Login текущего пользователя", "accessuser", "Login текущего пользователя", 10, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class);
    // The functional is made by its class name alone, without a model or an engine, since only its
    // declaration is examined.
    std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(fmkIncoming, c.Class);
    ASSERT_NE(nullptr, made);
    const auto* decl = dynamic_cast<const TInFuncDecl*>(made->Decl);
    ASSERT_NE(nullptr, decl);
    EXPECT_EQ(c.Position, decl->Index);
    EXPECT_TEXT_EQ(c.Caption, decl->Caption);
    EXPECT_TEXT_EQ(c.Short, decl->ShortCaption);
    EXPECT_TEXT_EQ(c.Icon, decl->IconKey);
    EXPECT_TEXT_EQ(c.Hint, decl->Hint);
    EXPECT_EQ(c.FixedType, decl->FixedType);
    EXPECT_EQ(168, decl->Shapes);
    // The test stops on a different count, because the loop below indexes the row's inputs by the
    // declaration's numbers. Parameters count from 1 and the vector from 0, hence n - 1.
    ASSERT_EQ(static_cast<int>(c.Inputs.size()), decl->Params->Count());
    for (int n = 1; n <= decl->Params->Count(); ++n) {
      const TInParam* param = decl->Params->GetParam(n);
      const TInput& expected = c.Inputs[static_cast<std::size_t>(n - 1)];
      EXPECT_TEXT_EQ(expected.Caption, param->Caption);
      EXPECT_TEXT_EQ(expected.Hint, param->Hint);
      // The input's number is added to the failure message, as the flags alone would not tell
      // which input differs.
      EXPECT_EQ(expected.Flags, flags(param)) << n;
    }
  }
}

// The functionals are bound but nothing is fed to them: the types and shapes of the inputs are
// asked from the binding, without sources or a running engine.
TEST_F(FuncEngineTest, TheInputTypesAndShapes) {
  TFuncModel model;
  TAttr* number = model.Attr("Число", 15);
  TAttr* text = model.Attr("Текст", 10);
  model.Close();
  model.Bind(number, "TInFunc_RefAutoFill");
  model.Bind(text, "TInFunc_OdnoIliDrugoe");
  model.Finish();
  TDeclaration& decl = model.Decl();
  const auto& refFill = dynamic_cast<TCalcIncomingFunc&>(*number->CalcFunc);
  const auto& choice = dynamic_cast<TIncomingFunc&>(*text->CalcFunc);
  // Bindings are stored by functional kind, with the kinds counted from 1 and the array from 0.
  const TFuncPnt& atNumber = number->Cached.FuncBindings[fkCalc - 1];
  const TFuncPnt& atText = text->Cached.FuncBindings[fkCalc - 1];
  EXPECT_EQ(decl.TypeByIDT(31), refFill.GetParamType(1, atNumber));
  EXPECT_EQ(decl.TypeByIDT(4), refFill.GetParamType(2, atNumber));
  EXPECT_EQ(decl.TypeByIDT(4), refFill.GetParamType(3, atNumber));
  EXPECT_EQ(184, refFill.GetParamShapes(1, atNumber));
  EXPECT_EQ(168, refFill.GetParamShapes(2, atNumber));
  EXPECT_TRUE(refFill.MarksSocket(atNumber, 1, 0));
  EXPECT_TRUE(refFill.MarksSocket(atNumber, 2, 0));
  EXPECT_FALSE(refFill.MarksSocket(atNumber, 3, 0));
  EXPECT_EQ(decl.TypeByIDT(10), choice.GetParamType(1, atText));
  EXPECT_EQ(decl.TypeByIDT(10), choice.GetParamType(2, atText));
  EXPECT_EQ(decl.TypeByIDT(4), choice.GetParamType(3, atText));
  EXPECT_TRUE(choice.SupportsKind(1));
  // Both functionals have three inputs, so 4 is the first number out of range and must raise an
  // error. The cast gives both list elements the same pointer type, which the braced list needs.
  for (const TIncomingFunc* functional : {static_cast<const TIncomingFunc*>(&refFill), &choice})
    EXPECT_THROW_MSG(functional->GetParamType(4, atNumber), EKRException,
                     "CASE OUT OF RANGE: Param");
  std::unique_ptr<TFuncEx> sequence = FuncManager().CreateByClassName(fmkIncoming, "TInFunc_Sequence");
  const auto& ordered = dynamic_cast<TIncomingFunc&>(*sequence);
  // The sequence declares five inputs but, unlike the two above, answers for number 9 as well,
  // with the same kind of call and no error. It is not bound to any attribute here, so another
  // functional's binding is passed.
  EXPECT_EQ(decl.TypeByIDT(1), ordered.GetParamType(9, atNumber));
  EXPECT_EQ(188, ordered.GetParamShapes(1, atNumber));
}

}  // namespace
}  // namespace kr
