// The arithmetic and logic functionals through the real data engine: each is bound to an
// attribute of a small declaration, fed by same-object sockets or, for the total, by the amounts
// of detail objects through a list transport; the tables check the edge cases and a randomised
// run checks that what is kept by impulse equals a full recalculation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/change_waves.h"
#include "data/engine/impulses.h"
#include "data/engine/wave_phases.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/socket_test_support.h"
#include "data/actions/transact_errors.h"
#include "data/transactions/transactions.h"
#include "data/engine/value_iterators.h"
#include "data/value_tree_test_support.h"
#include "foundation/text/number_format.h"
#include "functionals/registry/func_manager.h"
#include "functionals/functionals_module.h"
#include "functionals/inputs/in_func_arith.h"
#include "functionals/inputs/in_func_logic.h"
#include "platform/codepage.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Size of each numbered group of attributes. Much of the test data assumes exactly four: the flag
// steps address indexes 0 to 3, the product and quotient rows list four factors, and the
// write-back test names the divisors 0, 2 and 3 one by one. Another value means reworking those
// tables too.
constexpr int kSources = 4;

//   Счёт: Плюс1..4, Минус1..4 (numbers), Флаг1..4 (logic), Дата1..4 (dates), Делимое, Делитель
//     computed: Сумма (+ Плюс*, − Минус*), Произведение (Плюс*), Частное (Плюс* / Минус*),
//     Минимум, Максимум (Плюс*), МинДата (Дата*), И, ИЛИ, НЕ (Флаг1), Остаток, Целое,
//     НеМеньше (Плюс1 + Минус1 as delta), Итог (the lines' amounts through the list Строки)
//   Строка: Сумма строки (number, 0 decimals), Счёт (reference to the account; the account's
//     list Строки is kept in step with it by the test)
struct TArithModel {
  // Types and attributes are created between BeginAlteration and EndAlteration; functionals and
  // sockets are attached after that, and the socket order is rebuilt last, once the attributes
  // have their sockets. The engine is given the finished declaration only afterwards, in SetUp.
  TArithModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    account = mc->CreateType("Счёт", tkClass, 31);
    line = mc->CreateType("Строка", tkClass, 31);
    // Shorthand for a plain attribute of value type `idt`. The default exactness of 2 is relied on
    // elsewhere: ClassAnswers expects a far end with 3 decimals to be marked against Сумма and one
    // with 2 not to be.
    const auto attr = [&](TType* type, std::string name, int idt, std::int16_t exactness = 2) {
      return mc->CreateAttr(type->IDT, name, 0, exactness, {}, 0, 0, 0, "", PhysSingle, idt);
    };
    // Names count from 1 while the vectors count from 0, so Плюс1 is plus[0] and Минус2 is
    // minus[1].
    for (int i = 1; i <= kSources; ++i) {
      plus.push_back(attr(account, "Плюс" + std::to_string(i), 15));
      minus.push_back(attr(account, "Минус" + std::to_string(i), 15));
      flags.push_back(attr(account, "Флаг" + std::to_string(i), 4));
      dates.push_back(attr(account, "Дата" + std::to_string(i), 11, 3));  // to the day
    }
    sum = attr(account, "Сумма", 15);
    product = attr(account, "Произведение", 15);
    quotient = attr(account, "Частное", 15);
    minimum = attr(account, "Минимум", 15);
    maximum = attr(account, "Максимум", 15);
    minDate = attr(account, "МинДата", 11, 3);
    both = attr(account, "И", 4);
    either = attr(account, "ИЛИ", 4);
    negation = attr(account, "НЕ", 4);
    dividend = attr(account, "Делимое", 15);
    divisor = attr(account, "Делитель", 15);
    remainder = attr(account, "Остаток", 15);
    whole = attr(account, "Целое", 15);
    notLess = attr(account, "НеМеньше", 15);
    total = attr(account, "Итог", 15);
    // The lines hold whole numbers while Итог has two decimals, so a total spread back over the
    // lines has to be rounded share by share.
    amount = attr(line, "Сумма строки", 15, 0);
    owner = mc->CreateAttr(line->IDT, "Счёт", 0, 0, {}, 0, 0, 0, "", PhysSingleRef, account->IDT);
    lines = mc->CreateAttr(account->IDT, "Строки", 0, 0, {}, 0, 0, 0, "", PhysOuterListRef,
                           line->IDT);
    mc->EndAlteration(true);

    // Input 1 of the sum adds and input 2 subtracts, so the result is the four Плюс less the four
    // Минус.
    Bind(sum, "TInFunc_NumAdditive");
    for (int i = 0; i < kSources; ++i) {
      Feed(plus[i], sum, 1);
      Feed(minus[i], sum, 2);
    }
    Bind(product, "TInFunc_NumMultiplicative");
    Bind(quotient, "TInFunc_NumDivision");
    Bind(minimum, "TInFunc_AtomMinimum");
    Bind(maximum, "TInFunc_AtomMaximum");
    Bind(minDate, "TInFunc_AtomMinimum");
    Bind(both, "TInFunc_LogicAND");
    Bind(either, "TInFunc_LogicOR");
    Bind(negation, "TInFunc_LogicNot");
    Bind(remainder, "TInFunc_Mod");
    Bind(whole, "TInFunc_Div");
    Bind(notLess, "TInFunc_NotSmalle");
    // Each Плюс drives the sum, product, quotient, minimum and maximum together, and Плюс1 also
    // drives НеМеньше below. One write to a Плюс therefore sets off several calculations, and an
    // error raised by one of them would come out of that write.
    for (int i = 0; i < kSources; ++i) {
      for (TAttr* target : {product, quotient, minimum, maximum}) Feed(plus[i], target, 1);
      Feed(minus[i], quotient, 2);
      Feed(dates[i], minDate, 1);
      Feed(flags[i], both, 1);
      Feed(flags[i], either, 1);
    }
    // Only the first flag feeds НЕ, so the other three can change without touching it.
    Feed(flags[0], negation, 1);
    for (TAttr* target : {remainder, whole}) {
      Feed(dividend, target, 1);
      Feed(divisor, target, 2);
    }
    // The incoming socket is kept because the reverse test later switches on writing back through
    // it.
    NotLessSource = Feed(plus[0], notLess, 1);
    Feed(minus[0], notLess, 2);

    // The list of lines and the lines' references are kept in step by the test (Link); the
    // total reads the amounts of the listed lines and hears of an amount or a reference that
    // changes through the reference.
    Bind(total, "TInFunc_NumTotalize");
    // Two routes are wired through these four sockets. Reading goes from the total to the list
    // Строки and on to the amount of each listed line, along the Get links. A change goes the
    // other way, from the amount to the line's reference Счёт and on to the account's total, along
    // the Set links. Both must end at the same pair, TotalIn and AmountOut, or the kept total and
    // the recalculated one would use different sources.
    TotalIn = test::AddSocket(total, skMain, svIn, {}, fkCalc, 1);
    AmountOut = test::AddSocket(amount, skMain, svOut, {2});
    TSocket* get = test::AddSocket(lines, skTrpGet, svOut, {});
    TSocket* set = test::AddSocket(owner, skTrpSet, svOut, {3, 4});
    TotalIn->GetA = lines;
    TotalIn->GetS = get;
    get->GetA = amount;
    get->GetS = AmountOut;
    get->SetA = total;
    get->SetS = TotalIn;
    // The push route: a changed amount is handed to the reference's socket, which passes it to the
    // total of the account the line refers to.
    AmountOut->SetA = owner;
    AmountOut->SetS = set;
    set->SetA = total;
    set->SetS = TotalIn;
    set->GetA = amount;
    set->GetS = AmountOut;
    for (TType* type : {account, line}) {
      // Iteration starts from a null pointer; NextAttr moves it on by reference until it returns
      // false.
      TAttr* a = nullptr;
      while (type->NextAttr(a)) a->RebuildSocketOrder();
    }
  }
  // Static, so that a test can also create a functional that is bound to no attribute, as
  // ImpulseTest::Run does.
  static std::unique_ptr<TFuncEx> Make(const char* name) {
    return FuncManager().CreateByClassName(fmkIncoming, name);
  }
  // ASSERT_NE needs a function returning void and leaves only this function when it fails. An
  // unknown class name is thus reported with its name while the model's constructor goes on with
  // an unbound attribute.
  void Bind(TAttr* attr, const char* name) {
    std::unique_ptr<TFuncEx> functional = Make(name);
    ASSERT_NE(nullptr, functional) << name;
    // release() gives up ownership here, so nothing in this class deletes the functional
    // afterwards.
    attr->SetCalcFunc(functional.release());
  }
  // A same-object socket from the source to input `param` of the target's calculation.
  TSocket* Feed(TAttr* source, TAttr* target, std::int32_t param) {
    // Both ends are needed and must name each other: the outgoing end tells the source whom to
    // notify, the incoming end tells the target where to read. `param` sits on the incoming end,
    // because its number has a meaning only for the target's functional.
    TSocket* out = test::AddSocket(source, skMain, svOut, {2});
    TSocket* in = test::AddSocket(target, skMain, svIn, {}, fkCalc, param);
    out->SetA = target;
    out->SetS = in;
    in->GetA = source;
    in->GetS = out;
    // The incoming end is returned since that is where a test sets the option for writing back.
    return in;
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  // Owns the declaration's side of the model; the type, attribute and socket pointers below are
  // borrowed and must not be used after it is gone.
  std::unique_ptr<TMetaConstructor> mc;
  TType *account = nullptr, *line = nullptr;
  std::vector<TAttr*> plus, minus, flags, dates;
  // These pointers have no initialisers, so an attribute added here must also be assigned in the
  // constructor before it is bound or fed.
  TAttr *sum, *product, *quotient, *minimum, *maximum, *minDate, *both, *either, *negation;
  TAttr *dividend, *divisor, *remainder, *whole, *notLess, *total, *amount, *owner, *lines;
  TSocket* NotLessSource = nullptr;
  TSocket* TotalIn = nullptr;
  TSocket* AmountOut = nullptr;
};

class EngineArithTest : public ::testing::Test {
 protected:
  // Order matters. The services are installed before the model creates functionals by name, and
  // the engine and object service exist before the session context, which stores raw pointers to
  // them. The context is made current before a block state is opened and any object is written.
  void SetUp() override {
    Installed = std::make_unique<plat::TScopedEngineServices>(
        test::ComposeEngineUpTo(FunctionalsModule()));
    Model = std::make_unique<TArithModel>();
    Service = std::make_unique<TEnterpriseObjectService>(test::SmallObjServParams());
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    // The engine receives the address of a declaration that Model holds, so Model has to outlive
    // the engine's use of it.
    Engine->SetDeclaration(&Model->Decl());
    Ctx = std::make_unique<TSessionContext>(0, 1, false);
    Ctx->DataEngine = Engine.get();
    Ctx->ObjectService = Service.get();
    Ctx->Transaction = TTransaction::CreateNew(1, 0);
    SetCurrentSessionContext(Ctx.get());
    Ctx->OpenBlockState(false);
  }
  void TearDown() override {
    // The objects go first, while the session is still current, and then each open block state is
    // closed. The current session is cleared before the context is destroyed, so that the global
    // pointer does not dangle, and the object service is shut down last.
    Objects.clear();
    while (Ctx->CurrentBlock()) Ctx->CloseWriteState(false);
    SetCurrentSessionContext(nullptr);
    Ctx.reset();
    Service->Shutdown(false);
  }

  // Returns a reference that stays valid when more objects are made: the vector holds pointers,
  // and its growth moves those pointers, not the objects. Without an argument an account is
  // created.
  TStructVal& New(TType* type = nullptr) {
    Objects.push_back(Engine->CreateObject(type ? *type : *Model->account, 0));
    return *Objects.back();
  }
  // Writes go through the engine, so they set off the bound calculations. A null value clears the
  // attribute. The value is lent to the engine and deleted when this method returns.
  void Write(TStructVal& object, TAttr* attr, std::unique_ptr<TAtomValue> value) {
    Engine->SetAttrValue(object, *attr, nullptr, 0, nullptr, 0, value.get(), 0);
  }
  // "" writes no value, "-" an unset number.
  void Number(TStructVal& object, TAttr* attr, const char* text) {
    // A null text is what writes no value; "-" writes a number object that holds no number. The
    // two are kept apart because Read reports them as "nil" and "unset". Other text is parsed as a
    // number, with a decimal comma as in "2,5".
    if (!text) return Write(object, attr, nullptr);
    if (std::string(text) == "-") return Write(object, attr, std::make_unique<TAtomFloat>());
    Write(object, attr, TAtomFloat::CreateNum(StrToFloatAnySep(text)));
  }
  // Whole literals such as 2 choose this overload, and nullptr the text one. A plain literal 0
  // would be ambiguous, since it converts equally well to a pointer and to a long double; write
  // 0.0L instead.
  void Number(TStructVal& object, TAttr* attr, long double x) {
    Write(object, attr, TAtomFloat::CreateNum(x));
  }
  // A false flag is a written value, which is not the same as clearing the flag with a null Write.
  void Flag(TStructVal& object, TAttr* attr, bool value) {
    Write(object, attr, TAtomLogic::CreateBool(value));
  }
  // The line's reference and the accounts' lists of lines.
  void Link(TStructVal& line, TStructVal* account) {
    // The old reference has to be read before it is overwritten, otherwise the line could not be
    // taken off the previous account's list and would be counted in two totals. Linking a line
    // again to the same account removes and reinserts it, so the list gets no duplicate.
    std::unique_ptr<TCustomVal> old = Value(line, Model->owner);
    auto* was = dynamic_cast<TAtomDataAddr*>(AtomOf(old.get()));
    if (was && was->GetObjectID() != 0) ListChange(*was, line, false);
    // A null account is written as object id 0 rather than as no value, which is why the check
    // above treats id 0 as having no account to leave.
    Write(line, Model->owner,
          TAtomDataAddr::CreateID(account ? account->Addr->GetObjectID() : 0));
    if (account) ListChange(*account->Addr, line, true);
  }
  void ListChange(const TAtomDataAddr& account, TStructVal& line, bool insert) {
    // The path below holds a single step, the list attribute, and does not name an account; the
    // account is given by making it the current object first.
    Engine->SetCurrentObject(account);
    TAtomPath path;
    path.AddStepParts(static_cast<std::uint16_t>(Model->lines->IDA), 0, 0);
    // The list calls take the item as raw bytes and a length, so this address object must live
    // until the call returns.
    std::unique_ptr<TAtomDataAddr> item = TAtomDataAddr::CreateID(line.Addr->GetObjectID());
    const auto size = static_cast<std::uint32_t>(item->GetDataSize());
    if (insert)
      Engine->ListInsertByPath(path, nullptr, 0, item->GetData(), size, 0);
    else
      Engine->ListDeleteByPath(path, nullptr, 0, item->GetData(), size, 0);
  }
  std::unique_ptr<TCustomVal> Value(TStructVal& object, TAttr* attr) {
    // Reads through a new object made from the address, so the answer does not depend on whatever
    // the test's own object may be holding.
    std::unique_ptr<TStructVal> fresh = TStructVal::CreateByAddr(*object.Addr);
    return fresh->ReadAttr(attr->IDA, 0);
  }
  // "nil", "unset" or the value's text.
  std::string Read(TStructVal& object, TAttr* attr) {
    std::unique_ptr<TCustomVal> value = Value(object, attr);
    // No value at all and a value that is unset are told apart: a cleared attribute is not the
    // same as a result computed from nothing.
    if (!value) return "nil";
    return value->IsUnset() ? "unset" : TCustomVal::GetText(value.get());
  }
  // The value kept by impulse, then the value a full recalculation gives.
  std::pair<std::string, std::string> KeptAndFull(TStructVal& object, TAttr* attr) {
    // The kept value must be read first, because the recalculation overwrites it. The pair is
    // ordered kept, then full.
    std::string kept = Read(object, attr);
    Engine->RecalcAttr(object, *attr, 0);
    return {kept, Read(object, attr)};
  }

  // Members are destroyed in reverse order, so the objects and the context go before the engine
  // and service they use, and these before the model and the installed services. Keep that order
  // when adding a member.
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  std::unique_ptr<TArithModel> Model;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<TSessionContext> Ctx;
  std::vector<std::unique_ptr<TStructVal>> Objects;
};

TEST_F(EngineArithTest, TheRegistryOffersTheBuiltClassesAtTheirPositions) {
  struct {
    int Position;
    const char* Class;
    const char* Caption;
    const char* ShortCaption;
    int FixedType;
    int Params;
  } const cases[] = {
      {5, "TInFunc_NumAdditive", "Сложение чисел", "+", 15, 2},
      {6, "TInFunc_NumTotalize", "Тотализация чисел", "Summ", 15, 1},
      {7, "TInFunc_NumMultiplicative", "Умножение чисел", "*", 15, 1},
      {8, "TInFunc_NumDivision", "Деление чисел", "/", 15, 2},
      {12, "TInFunc_AtomMinimum", "Минимум", "min", 14, 1},
      {13, "TInFunc_AtomMaximum", "Максимум", "Max", 14, 1},
      {14, "TInFunc_Div", "A Div B (Целочисленное деления)", "Div", 15, 2},
      {15, "TInFunc_Mod", "A Mod B (Остаток от целочисленного деление)", "Mod", 15, 2},
      {26, "TInFunc_LogicNot", "NOT", "NOT", 4, 1},
      {27, "TInFunc_LogicAND", "AND", "AND", 4, 1},
      {28, "TInFunc_LogicOR", "OR", "OR", 4, 1},
      {68, "TInFunc_NotSmalle", "Не меньше, чем другое значение.", "Не меньше, чем другое значение.",
       14, 2},
  };
  // Each row is looked up by position, so a class registered in another place fails here even if
  // it can still be created by name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class);
    const auto* decl =
        dynamic_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(c.Position));
    // The cast gives null both for an empty position and for a declaration of another kind;
    // stopping here keeps the checks below from dereferencing it.
    ASSERT_NE(nullptr, decl);
    EXPECT_TEXT_EQ(c.Class, std::string(decl->FuncClass->ClassName()));
    EXPECT_TEXT_EQ(c.Caption, decl->Caption);
    EXPECT_TEXT_EQ(c.ShortCaption, decl->ShortCaption);
    EXPECT_EQ(c.FixedType, decl->FixedType);
    EXPECT_EQ(168, decl->Shapes);
    EXPECT_EQ(c.Params, decl->Params->Count());
    std::unique_ptr<TFuncEx> made = FuncManager().CreateFunctional(fmkIncoming, c.Position);
  }
  // The input flags that the socket check reads.
  const auto param = [](int position, int n) {
    return dynamic_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(position))
        ->Params->GetParam(n);
  };
  const TInParam* totalize = param(6, 1);
  EXPECT_TEXT_EQ("Тотализируемые числа", totalize->Hint);
  // With flags of 0 or 1, the sum less 3 equals 1 only when all four are set; a single cleared
  // flag makes it 0.
  EXPECT_EQ(1, totalize->SeveralSources + totalize->ReverseAllowed + totalize->IterativeReverse +
                   totalize->ElementValues - 3);
  EXPECT_EQ(1, param(7, 1)->ActiveLink);
  EXPECT_EQ(0, param(14, 1)->SeveralSources);  // Div: one source each
  EXPECT_EQ(1, param(15, 1)->SeveralSources);  // Mod: several
  const TInParam* delta = param(68, 2);
  EXPECT_TEXT_EQ("Дельта", delta->Caption);
  EXPECT_TEXT_EQ("по умолчанию = 0", delta->Hint);
  EXPECT_EQ(1, delta->ChainOption3);
  EXPECT_EQ(0, delta->ReverseAllowed);
  EXPECT_EQ(1, param(68, 1)->ReverseAllowed);
}

// Puts questions straight to functionals built on the stack. A TFuncPnt names the place, that is
// the type, attribute, function kind and input, so no object has to be written.
TEST_F(EngineArithTest, ClassAnswers) {
  TFuncPnt number(Model->account, Model->sum, fkCalc, 1);
  TFuncPnt date(Model->account, Model->minDate, fkCalc, 1);
  TFuncPnt flag(Model->account, Model->both, fkCalc, 1);
  TInFunc_AtomMinimum minimum;
  EXPECT_TRUE(minimum.AcceptsSocketType(number));
  EXPECT_TRUE(minimum.AcceptsSocketType(date));
  EXPECT_FALSE(minimum.AcceptsSocketType(flag));  // an enumeration, but logic
  TInFunc_NotSmalle notLess;
  EXPECT_FALSE(notLess.AcceptsSocketType(flag));
  // The delta, input 2, is typed as a number. NotSmalle has two inputs, and asking for a third
  // raises an error instead of returning some default type.
  EXPECT_EQ(number.NumericType(), notLess.GetParamType(2, number));
  EXPECT_THROW_MSG(notLess.GetParamType(3, number), EKRException, "CASE OUT OF RANGE: Param");
  // The sums mark a socket whose far end is more exact than the bound attribute (2 decimals).
  TInFunc_NumAdditive additive;
  // Exactness is compared as a signed number with the 2 decimals of Сумма: 3 is more, so the
  // socket is marked, and 2 is not. Read as unsigned, 0xFFFF would be 65535 and would be marked
  // wrongly; as -1 it is below 2.
  EXPECT_TRUE(additive.MarksSocket(number, 1, 3));
  EXPECT_FALSE(additive.MarksSocket(number, 1, 2));
  EXPECT_FALSE(additive.MarksSocket(number, 1, 0xFFFF));  // -1 as a signed word
  EXPECT_TRUE(additive.IsIncrementalParam(2));
  // A changed term can be added to a sum as a difference, but a product does not move by a
  // difference, so its input does not count as incremental.
  EXPECT_FALSE(TInFunc_NumMultiplicative().IsIncrementalParam(1));
  EXPECT_TRUE(TInFunc_NumMultiplicative().SupportsKind(1));
  // Mod marks even a source with 0 decimals, which the exactness rule of the sum would leave
  // unmarked.
  EXPECT_TRUE(TInFunc_Mod().MarksSocket(number, 1, 0));
  // OR answers the logic type for any input number tried here, even 7, although it is registered
  // with one input; NotSmalle above raises an error instead.
  EXPECT_EQ(number.LogicType(), TInFunc_LogicOR().GetParamType(7, number));
}

TEST_F(EngineArithTest, SumsProductsAndQuotients) {
  // Every source is written ("" leaves it unwritten, which reads as an unset number).
  struct {
    // A pointer to member lets the table name an attribute of the model; it is resolved against
    // the fixture's own Model when the case runs.
    TAttr* TArithModel::*Target;
    std::vector<const char*> Plus;   // Плюс1..4
    std::vector<const char*> Minus;  // Минус1..4
    const char* Expected;
  } const cases[] = {
      {&TArithModel::sum, {}, {}, "unset"},  // never computed
      {&TArithModel::sum, {"5"}, {}, "5"},
      {&TArithModel::sum, {"2", "3"}, {"1"}, "4"},
      {&TArithModel::sum, {"-"}, {"-"}, "unset"},  // no set value on either side
      {&TArithModel::sum, {}, {"2,5"}, "-2,5"},
      {&TArithModel::product, {"2", "-", "3", "1"}, {}, "unset"},
      {&TArithModel::product, {"2", "4", "3", "1"}, {}, "24"},
      {&TArithModel::quotient, {"6", "1", "1", "1"}, {"0", "1", "1", "1"}, "0"},
      {&TArithModel::quotient, {"6", "1", "1", "1"}, {"0,00000000001", "1", "1", "1"}, "0"},
      {&TArithModel::quotient, {"6", "2", "1", "1"}, {"3", "2", "1", "1"}, "2"},
      // An unset factor zeroes a product begun, and is passed over before one begins.
      {&TArithModel::quotient, {"6", "1", "1", "1"}, {"1", "-", "1", "1"}, "0"},
      {&TArithModel::quotient, {"6", "1", "1", "1"}, {"-", "1", "1", "1"}, "6"},
      {&TArithModel::quotient, {"6", "1", "1", "1"}, {}, "unset"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(n++));
    // A new account for each case, so that sources a row leaves out are truly unwritten and not
    // left over from the row before.
    TStructVal& account = New();
    for (std::size_t i = 0; i < c.Plus.size(); ++i) Number(account, Model->plus[i], c.Plus[i]);
    // Division rows traced: 6·2·1·1 over 3·2·1·1 is 12 / 6 = 2. A divisor of 0, or one as small as
    // 0,00000000001, gives 0 and no error. Four unwritten divisors leave the quotient unset,
    // whereas in the plain product a single unset factor is enough to make the result unset.
    for (std::size_t i = 0; i < c.Minus.size(); ++i) Number(account, Model->minus[i], c.Minus[i]);
    EXPECT_TEXT_EQ(c.Expected, Read(account, (*Model).*c.Target));
  }
  // Unwritten sources read as unset numbers: the product is unset, so is the sum.
  TStructVal& empty = New();
  // Nothing has been written to this account, so no impulse has run; the results exist only after
  // an explicit recalculation.
  Engine->RecalcAttr(empty, *Model->product, 0);
  Engine->RecalcAttr(empty, *Model->sum, 0);
  EXPECT_TEXT_EQ("unset", Read(empty, Model->product));
  EXPECT_TEXT_EQ("unset", Read(empty, Model->sum));
}

// The additive follows one change by the change alone: a changed source moves the result by its
// difference even when the other sources are not read.
TEST_F(EngineArithTest, TheAdditiveMovesByTheChangeAlone) {
  TStructVal& account = New();
  Number(account, Model->plus[0], 2);
  Number(account, Model->plus[1], 3);
  Number(account, Model->minus[0], 1);
  EXPECT_TEXT_EQ("4", Read(account, Model->sum));
  // Only the difference travels: 4 + (10 − 3) = 11. Clearing Минус1 then takes back the 1 it
  // subtracted, which gives 12.
  Number(account, Model->plus[1], 10);
  EXPECT_TEXT_EQ("11", Read(account, Model->sum));
  Number(account, Model->minus[0], nullptr);
  EXPECT_TEXT_EQ("12", Read(account, Model->sum));
  // The kept result is trusted: a stored result that no source explains moves all the same.
  Engine->SetAttrValue(account, *Model->sum, nullptr, 0, nullptr, 0,
                       TAtomFloat::CreateNum(100).get(), 0);
  // Плюс1 goes from 2 to 3, so the planted 100 becomes 101. A full recalculation would give 3 + 10
  // = 13, so this result shows that the impulse did not read the other sources.
  Number(account, Model->plus[0], 3);
  EXPECT_TEXT_EQ("101", Read(account, Model->sum));
  // The last value leaving empties the result, as a full recalculation would.
  for (TAttr* attr : {Model->plus[0], Model->plus[1]}) Number(account, attr, nullptr);
  // The planted 100 has no source behind it, so a recalculation is needed to bring the sum back in
  // line before the next steps start from an empty result.
  Engine->RecalcAttr(account, *Model->sum, 0);
  EXPECT_TEXT_EQ("unset", Read(account, Model->sum));
  // Here no recalculation follows: the impulses alone must lead back to unset, not to a sum of 0
  // left behind by adding 7 and taking it away.
  Number(account, Model->plus[2], 7);
  Number(account, Model->plus[2], nullptr);
  EXPECT_TEXT_EQ("unset", Read(account, Model->sum));
}

TEST_F(EngineArithTest, MinimumAndMaximum) {
  TStructVal& account = New();
  Number(account, Model->plus[0], 5);
  Number(account, Model->plus[1], 9);
  Number(account, Model->plus[2], 7);
  // Плюс4 was never written: the empty number takes part in the minimum.
  EXPECT_EQ(std::make_pair(Read(account, Model->minimum), Read(account, Model->minimum)),
            KeptAndFull(account, Model->minimum));
  EXPECT_TEXT_EQ("9", Read(account, Model->maximum));
  // The maximum's source lowers its value: a scan finds the next one.
  Number(account, Model->plus[1], 1);
  EXPECT_TEXT_EQ("7", Read(account, Model->maximum));
  // All four sources are now written as 5, 1, 7 and 2, so the minimum is 1, held by Плюс2.
  Number(account, Model->plus[3], 2);
  EXPECT_TEXT_EQ("1", Read(account, Model->minimum));
  // The holder of the minimum rises from 1 to 8. Comparing 8 with the kept 1 cannot tell what the
  // new minimum is, so the other sources have to be read: 5, 7 and 2 give 2. The same write makes
  // 8 the maximum, which a plain comparison with 7 does find.
  Number(account, Model->plus[1], 8);
  EXPECT_TEXT_EQ("2", Read(account, Model->minimum));
  EXPECT_TEXT_EQ("8", Read(account, Model->maximum));

  // Dates: an unset date is left out.
  const auto date = [&](int i, int day) {
    // Day 0 stands for an unset date here, not for a day number; it writes a date object without a
    // value.
    Write(account, Model->dates[i], day ? TAtomDate::CreateDay(day) : std::make_unique<TAtomDate>());
  };
  date(0, 739000);
  date(1, 738000);
  date(2, 0);
  EXPECT_TEXT_EQ(TAtomDate::CreateDay(738000)->GetText(), Read(account, Model->minDate));
  // The minimum's source becomes unset: the next one takes its place.
  date(1, 0);
  EXPECT_TEXT_EQ(TAtomDate::CreateDay(739000)->GetText(), Read(account, Model->minDate));
  // Losing the holder is the case where a kept minimum could go stale, so the result is also
  // compared with a full recalculation.
  const auto [kept, full] = KeptAndFull(account, Model->minDate);
  EXPECT_EQ(full, kept);
}

TEST_F(EngineArithTest, LogicFunctionals) {
  TStructVal& account = New();
  // A new account has had no impulses, so its logic results are computed explicitly before they
  // are read.
  Engine->RecalcAttr(account, *Model->both, 0);
  Engine->RecalcAttr(account, *Model->either, 0);
  Engine->RecalcAttr(account, *Model->negation, 0);
  // No sources: AND and OR false, NOT of no value true.
  EXPECT_EQ(TAtomLogic::CreateBool(false)->GetText(), Read(account, Model->both));
  EXPECT_EQ(TAtomLogic::CreateBool(false)->GetText(), Read(account, Model->either));
  EXPECT_EQ(TAtomLogic::CreateBool(true)->GetText(), Read(account, Model->negation));
  const std::string yes = TAtomLogic::CreateBool(true)->GetText();
  const std::string no = TAtomLogic::CreateBool(false)->GetText();
  struct {
    int Flag;
    bool Value;
    const char* And;
    const char* Or;
  } const steps[] = {
      {0, true, "no", "yes"},  {1, true, "no", "yes"},  {2, true, "no", "yes"},
      {3, false, "no", "yes"}, {3, true, "yes", "yes"}, {0, false, "no", "yes"},
      {1, false, "no", "yes"}, {2, false, "no", "yes"}, {3, false, "no", "no"},
  };
  int n = 0;
  for (const auto& s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    // The steps build on one another on a single account. A flag not yet written counts as false,
    // so AND stays false through the first three trues and turns true only when Флаг4 does. On the
    // way back one false is enough to drop AND, while OR holds until the last true flag goes.
    Flag(account, Model->flags[s.Flag], s.Value);
    EXPECT_EQ(std::string(s.And) == "yes" ? yes : no, Read(account, Model->both));
    EXPECT_EQ(std::string(s.Or) == "yes" ? yes : no, Read(account, Model->either));
  }
  Flag(account, Model->flags[0], true);
  EXPECT_EQ(no, Read(account, Model->negation));
}

// Both inputs are rounded to whole numbers before dividing, halves away from zero: 7,5 becomes 8,
// so Mod is 0 and Div 4, and 2,5 becomes 3, where rounding to even would give 2. The division
// truncates towards zero, so −7 by 2 gives −3 and the remainder −1, with the sign of the dividend.
// A zero divisor gives 0 for both, and a missing dividend counts as 0.
TEST_F(EngineArithTest, ModAndDivRoundTheirInputs) {
  struct {
    const char* A;
    const char* B;
    const char* Mod;
    const char* Div;
  } const cases[] = {
      {"7,5", "2", "0", "4"},  {"7,4", "2", "1", "3"},   {"-7", "2", "-1", "-3"},
      {"7", "0", "0", "0"},    {"7", "2", "1", "3"},     {"2,5", "1", "0", "3"},
      {"-7,5", "2", "0", "-4"}, {nullptr, "2", "0", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.A ? c.A : "nil") + " " + c.B);
    TStructVal& account = New();
    Number(account, Model->divisor, c.B);
    Number(account, Model->dividend, c.A);
    // Recalculating both in full makes the check independent of the order of the two writes above,
    // and covers the row whose dividend is written as no value.
    Engine->RecalcAttr(account, *Model->remainder, 0);
    Engine->RecalcAttr(account, *Model->whole, 0);
    EXPECT_TEXT_EQ(c.Mod, Read(account, Model->remainder));
    EXPECT_TEXT_EQ(c.Div, Read(account, Model->whole));
  }
}

TEST_F(EngineArithTest, NotSmalleKeepsTheLargerAndReversesIntoItsSource) {
  TStructVal& account = New();
  // Delta 3 (Минус1), source 5 (Плюс1), the result written 10 first.
  Number(account, Model->minus[0], 3);
  // Source plus delta is 5 + 3 = 8, and with no earlier result to compete with, that becomes the
  // value.
  Number(account, Model->plus[0], 5);
  EXPECT_TEXT_EQ("8", Read(account, Model->notLess));
  // The attribute's own value takes part in the calculation: max(10, 5 + 3) keeps 10. When the
  // source then rises to 8, 8 + 3 = 11 exceeds 10 and replaces it.
  Number(account, Model->notLess, 10);
  Engine->RecalcAttr(account, *Model->notLess, 0);
  EXPECT_TEXT_EQ("10", Read(account, Model->notLess));
  Number(account, Model->plus[0], 8);
  EXPECT_TEXT_EQ("11", Read(account, Model->notLess));
  // An unset source empties the attribute.
  Number(account, Model->plus[0], "-");
  EXPECT_TEXT_EQ("unset", Read(account, Model->notLess));

  // The reverse: the source becomes min(R − delta, source).
  Model->NotLessSource->SetOption(5, true);
  // Writing back is switched on in two places, on the socket and in the attribute's cached flag.
  // The change stays within this test, as each test gets its own fixture and so its own model.
  Model->notLess->Cached.Reverse = true;
  Number(account, Model->plus[0], 8);
  // min(9 − 3, 8) = 6, so the source is lowered just enough to allow the written 9.
  Number(account, Model->notLess, 9);
  EXPECT_TEXT_EQ("6", Read(account, Model->plus[0]));
  Number(account, Model->plus[0], 5);
  // min(9 − 3, 5) = 5: the source already fits under the written value and is not raised to meet
  // it.
  Number(account, Model->notLess, 9);
  EXPECT_TEXT_EQ("5", Read(account, Model->plus[0]));
}

TEST_F(EngineArithTest, NotSmalleOnDatesAndAnUnsupportedType) {
  TMetaConstructor& mc = *Model->mc;
  // The declaration is altered a second time, after the engine has been given it, so the new
  // attributes must be created inside their own alteration and bound after it ends.
  mc.BeginAlteration();
  TAttr* day = mc.CreateAttr(Model->account->IDT, "День", 0, 0, {}, 0, 0, 0, "", PhysSingle, 11);
  TAttr* later = mc.CreateAttr(Model->account->IDT, "Не раньше", 0, 0, {}, 0, 0, 0, "",
                               PhysSingle, 11);
  TAttr* text = mc.CreateAttr(Model->account->IDT, "Текст", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
  TAttr* notText = mc.CreateAttr(Model->account->IDT, "Не текст", 0, 0, {}, 0, 0, 0, "",
                                 PhysSingle, 10);
  mc.EndAlteration(true);
  Model->Bind(later, "TInFunc_NotSmalle");
  Model->Feed(day, later, 1);
  Model->Feed(Model->minus[1], later, 2);
  Model->Bind(notText, "TInFunc_NotSmalle");
  Model->Feed(text, notText, 1);
  // Sockets were added after the model's constructor had rebuilt the order, so it is rebuilt for
  // the new attributes.
  for (TAttr* attr : {day, later, text, notText}) attr->RebuildSocketOrder();
  TStructVal& account = New();
  Number(account, Model->minus[1], "2,7");  // whole days after the sum
  Write(account, day, TAtomDate::CreateDay(738000));
  // 738000 + 2,7 is 738002,7 and the fraction is dropped, giving day 738002; rounding to the
  // nearest day would give 738003.
  EXPECT_TEXT_EQ(TAtomDate::CreateDay(738002)->GetText(), Read(account, later));
  // Binding NotSmalle to a text attribute is accepted; the type is refused only when the
  // calculation runs. Writing the source starts it, so the error comes out of that write.
  EXPECT_THROW_MSG(Write(account, text, TAtomString::CreateStr("а")), EKRException,
                   "Тип данных в функционале не поддерживается");
}

TEST_F(EngineArithTest, WritesBackIntoSumsAndQuotients) {
  TStructVal& account = New();
  Number(account, Model->plus[0], 2);
  Number(account, Model->plus[1], 3);
  Number(account, Model->minus[0], 1);
  // Reverse through Плюс1: it takes R − (the other "+" source) + P2.
  TSocket* plusIn = nullptr;
  TSocket* socket = nullptr;
  while (Model->sum->NextSocket(socket, 0))
    if (socket->IsIn() && socket->GetA == Model->plus[0]) plusIn = socket;
  ASSERT_NE(nullptr, plusIn);
  plusIn->SetOption(5, true);
  Model->sum->Cached.Reverse = true;
  // Плюс1 becomes 10 − 3 + 1 = 8. Reading the sum again as 10 checks that the write-back and the
  // forward calculation agree: 8 + 3 − 1.
  Number(account, Model->sum, 10);
  EXPECT_TEXT_EQ("8", Read(account, Model->plus[0]));
  EXPECT_TEXT_EQ("10", Read(account, Model->sum));

  // The quotient through its divisor: 6 / 2 written as 4 makes the divisor 1,5.
  socket = nullptr;
  // The loop variable has been set back to null, because this walk goes over another attribute's
  // sockets and must start from their beginning.
  TSocket* divisorIn = nullptr;
  while (Model->quotient->NextSocket(socket, 0))
    if (socket->IsIn() && socket->GetA == Model->minus[1]) divisorIn = socket;
  ASSERT_NE(nullptr, divisorIn);
  divisorIn->SetOption(5, true);
  Model->quotient->Cached.Reverse = true;
  TStructVal& other = New();
  // The other factors are written as 1 because an unset one would not be neutral: after a first
  // set factor it would zero the product. Only Плюс1 and Минус2 are left for the values under
  // test.
  for (int i = 1; i < kSources; ++i) Number(other, Model->plus[i], 1.0L);
  for (int i : {0, 2, 3}) Number(other, Model->minus[i], 1.0L);
  Number(other, Model->plus[0], 6.0L);
  Number(other, Model->minus[1], 2.0L);
  EXPECT_TEXT_EQ("3", Read(other, Model->quotient));
  // The divisor is solved from the written quotient: 6 / 4 = 1,5, with the other factors all 1.
  Number(other, Model->quotient, 4);
  EXPECT_TEXT_EQ("1,5", Read(other, Model->minus[1]));
  // Written 0, the divisor would have to be infinite: the write fails.
  try {
    // No finite divisor turns 6 into 0, so the write must raise an error. If it returns normally,
    // the next line records the failure.
    Number(other, Model->quotient, 0.0L);
    ADD_FAILURE() << "no error";
  } catch (const ETransactError& e) {
    EXPECT_TEXT_EQ("реверс MUL через нуль => реверс не может быть отработан", e.MessageText());
  }
}

// --- Single impulses on one modification --------------------------------------------------------

// One impulse handed to a functional on a modification of its attribute whose value before the
// write is `current`: the result it leaves in the modifier, or the error it raises.
struct TImpulseCase {
  const char* Class;
  TAttr* TArithModel::*Target;
  // The value planted as the modification's old value; the functional starts from it and not from
  // what the object stores.
  const char* Current;  // nil: no value; "t"/"f" logic
  char Kind;            // 'd' direct (old → new), 'v' data, 'e' event
  // Used for data and event impulses only. A direct change has no phase in Run, so the value given
  // in 'd' rows has no effect.
  TWavePhase Phase;
  // Some rows give an input number the functional does not have, to reach its range error.
  int Param;
  const char* Old;
  const char* New;  // the direct change's new value, the data impulse's value
  // "t" and "f" are replaced by the texts of the logic values before comparing.
  const char* Expected;  // "nil", a value's text, or the error's text
};

// Bypasses sockets and waves: Run builds one impulse by hand and gives it to a separate
// functional. This reaches phases and input numbers that the wiring of the model does not produce,
// among them those that raise errors.
class ImpulseTest : public EngineArithTest {
 protected:
  // Converts the text into the attribute's own value type, so that the functional meets the same
  // kind of value as in a real modification. "t" and "f" are tested first, since they would not
  // parse as numbers.
  std::unique_ptr<TCustomVal> Val(TAttr* attr, const char* text) {
    if (!text) return nullptr;
    if (std::string(text) == "t" || std::string(text) == "f")
      return TAtomVal::CreateAtom(TAtomLogic::CreateBool(*text == 't'), attr->ValueType());
    return TAtomVal::CreateAtom(TAtomFloat::CreateNum(StrToFloatAnySep(text)), attr->ValueType());
  }
  std::string Run(const TImpulseCase& c) {
    TAttr* attr = (*Model).*c.Target;
    // One object serves every case: the small service of the fixture holds few.
    if (!Object) Object = &New();
    TStructVal& object = *Object;
    // A new functional for each case, apart from the one bound to the attribute. The cast to a
    // reference throws if the class is not an atom functional, so a wrong table row cannot pass
    // unnoticed.
    std::unique_ptr<TFuncEx> made = TArithModel::Make(c.Class);
    auto& functional = dynamic_cast<TAtomIncomingFunc&>(*made);
    std::unique_ptr<TModifyCustom> point = Engine->BeginModify(object, *attr, false, false, 0);
    auto& modifier = dynamic_cast<TSingleModifier&>(point->GetModifier());
    // Planting the old value replaces a series of writes that would otherwise be needed to bring
    // the attribute to that state.
    modifier.OldVal = Val(attr, c.Current);
    // The impulse only refers to these two values, so they are declared outside the branches and
    // must live until Execute has returned.
    std::unique_ptr<TCustomVal> oldValue = Val(attr, c.Old), newValue = Val(attr, c.New);
    std::unique_ptr<TInImpulseData> data;
    if (c.Kind == 'd') {
      // The new value is passed before the old one. Swapping them would reverse the sign of the
      // change: 10 with 3 → 5 would give 8 instead of 12.
      data = std::make_unique<TDirectIID>(std::make_unique<TValRef>(newValue.get(), false),
                                          std::make_unique<TValRef>(oldValue.get(), false), nullptr);
    } else if (c.Kind == 'v') {
      data = std::make_unique<TURDataIID>(c.Phase, true, std::make_unique<TValRef>(newValue.get(), false), nullptr);
    } else {
      // An event carries a phase but no value, so the functional has only the phase to go by.
      auto event = std::make_unique<TUREventIID>();
      event->SetPhase(c.Phase);
      data = std::move(event);
    }
    TFullIncomingImpulse impulse(&object, std::move(data), 0, nullptr, c.Param, nullptr);
    TFullInExec exec(*point, fkCalc, &impulse);
    std::string result;
    try {
      // The outcome is read from the modifier's new value, not from the stored attribute, so it is
      // exactly what this one call left there. An error's text takes the place of the result and
      // can be compared in the same column.
      functional.Execute(exec, imImpulse);
      TCustomVal* value = modifier.NewVal.get();
      result = !value ? "nil" : value->IsUnset() ? "unset" : TCustomVal::GetText(value);
    } catch (const EKRException& e) {
      result = e.Message;
    }
    // Reached after an error too, because the exception is caught above. The modification has to
    // be closed before the next case opens one on the same object.
    Engine->EndModify(point, false, nullptr, nullptr, false);
    return result;
  }
  // Borrowed from Objects; created by the first Run and reused within the test.
  TStructVal* Object = nullptr;
};

TEST_F(ImpulseTest, EachReactionAndItsCaseErrors) {
  const std::string yes = TAtomLogic::CreateBool(true)->GetText();
  const std::string no = TAtomLogic::CreateBool(false)->GetText();
  // For the sums, a direct change gives 10 + (5 − 3) = 12 on input 1 and 8 on input 2. With data,
  // wpReset means the value arrives and wpUnset that it leaves: 4 on input 1 gives 14 and 6, and
  // on input 2 the signs swap. wpSet is accepted for neither data nor events and raises the range
  // error.
  const TImpulseCase cases[] = {
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'd', wpSet, 1, "3", "5", "12"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'd', wpSet, 2, "3", "5", "8"},
      {"TInFunc_NumAdditive", &TArithModel::sum, nullptr, 'd', wpSet, 1, nullptr, "5", "5"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'd', wpSet, 3, "3", "5",
       "CASE OUT OF RANGE: Rec.InImpulse.ParamIndex"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'v', wpReset, 1, nullptr, "4", "14"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'v', wpUnset, 1, nullptr, "4", "6"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'v', wpReset, 2, nullptr, "4", "6"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'v', wpUnset, 2, nullptr, "4", "14"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'v', wpSet, 1, nullptr, "4",
       "CASE OUT OF RANGE: D.Phase"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'v', wpReset, 3, nullptr, "4",
       "CASE OUT OF RANGE: ARec.InImpulse.ParamIndex"},
      {"TInFunc_NumAdditive", &TArithModel::sum, "10", 'e', wpSet, 1, nullptr, nullptr,
       "CASE OUT OF RANGE: UR.Phase"},
      {"TInFunc_NumTotalize", &TArithModel::total, "10", 'd', wpSet, 1, "3", "5", "12"},
      {"TInFunc_NumTotalize", &TArithModel::total, "10", 'v', wpUnset, 1, nullptr, "4", "6"},
      {"TInFunc_NumTotalize", &TArithModel::total, "10", 'v', wpSet, 1, nullptr, "4",
       "CASE OUT OF RANGE: D.Phase"},
      {"TInFunc_NumTotalize", &TArithModel::total, "10", 'e', wpSet, 1, nullptr, nullptr,
       "CASE OUT OF RANGE: UR.Phase"},
      // The minimum takes a smaller arriving value; a value leaving that is not the minimum
      // leaves it as it was.
      {"TInFunc_AtomMinimum", &TArithModel::minimum, "5", 'v', wpReset, 1, nullptr, "3", "3"},
      {"TInFunc_AtomMinimum", &TArithModel::minimum, "5", 'v', wpUnset, 1, nullptr, "7", "5"},
      {"TInFunc_AtomMaximum", &TArithModel::maximum, "5", 'd', wpSet, 1, "1", "8", "8"},
      {"TInFunc_AtomMaximum", &TArithModel::maximum, "5", 'v', wpSet, 1, nullptr, "8",
       "CASE OUT OF RANGE: D.Phase"},
      {"TInFunc_LogicNot", &TArithModel::negation, "t", 'v', wpReset, 1, nullptr, "t", "f"},
      {"TInFunc_LogicNot", &TArithModel::negation, "f", 'v', wpUnset, 1, nullptr, "f", "f"},
      {"TInFunc_LogicNot", &TArithModel::negation, "f", 'd', wpSet, 1, "f", "f", "t"},
      {"TInFunc_LogicNot", &TArithModel::negation, "f", 'd', wpSet, 2, "f", "f",
       "CASE OUT OF RANGE: Rec.InImpulse.ParamIndex"},
      {"TInFunc_LogicNot", &TArithModel::negation, "f", 'e', wpUnset, 1, nullptr, nullptr, "f"},
      {"TInFunc_LogicNot", &TArithModel::negation, "f", 'e', wpSet, 1, nullptr, nullptr,
       "CASE OUT OF RANGE: D.Phase"},
      {"TInFunc_LogicAND", &TArithModel::both, "t", 'v', wpReset, 1, nullptr, "f", "f"},
      {"TInFunc_LogicAND", &TArithModel::both, "t", 'v', wpReset, 1, nullptr, "t", "t"},
      {"TInFunc_LogicAND", &TArithModel::both, "t", 'd', wpSet, 1, "t", "f", "f"},
      {"TInFunc_LogicAND", &TArithModel::both, "f", 'd', wpSet, 1, "t", "f", "f"},
      {"TInFunc_LogicAND", &TArithModel::both, "t", 'v', wpSet, 1, nullptr, "t",
       "CASE OUT OF RANGE: D.Phase"},
      {"TInFunc_LogicOR", &TArithModel::either, "f", 'v', wpReset, 1, nullptr, "t", "t"},
      {"TInFunc_LogicOR", &TArithModel::either, "f", 'v', wpUnset, 1, nullptr, "f", "f"},
      {"TInFunc_LogicOR", &TArithModel::either, "t", 'v', wpUnset, 1, nullptr, "f", "t"},
      {"TInFunc_LogicOR", &TArithModel::either, "f", 'd', wpSet, 1, "f", "t", "t"},
      {"TInFunc_LogicOR", &TArithModel::either, "t", 'd', wpSet, 2, "f", "t",
       "CASE OUT OF RANGE: Rec.InImpulse.ParamIndex"},
  };
  for (const TImpulseCase& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " " + c.Kind + " " + WavePhaseName(c.Phase) + " " +
                 std::to_string(c.Param));
    std::string expected = c.Expected;
    if (expected == "t") expected = yes;
    if (expected == "f") expected = no;
    // The logic rows turn on whether the kept result can still be trusted. For OR, a false leaving
    // a true result changes nothing; for AND, a false arriving settles the result at once, and a
    // true arriving leaves a true result true.
    EXPECT_TEXT_EQ(expected, Run(c));
  }
}

// --- The total over detail lines --------------------------------------------------------------

class TotalTest : public EngineArithTest {
 protected:
  // The amount is written while the line has no account, so the account's total takes it in
  // through Link and not through the write of the amount.
  TStructVal& Line(TStructVal* account, long double amount) {
    TStructVal& line = New(Model->line);
    Number(line, Model->amount, amount);
    if (account) Link(line, account);
    return line;
  }
};

TEST_F(TotalTest, TheTotalFollowsAmountsAndLines) {
  TStructVal& account = New();
  // With no lines the total is 0, not unset; the additive sum, recalculated without sources, is
  // unset.
  Engine->RecalcAttr(account, *Model->total, 0);
  EXPECT_TEXT_EQ("0", Read(account, Model->total));
  TStructVal& a = Line(&account, 1);
  TStructVal& b = Line(&account, 2);
  TStructVal& c = Line(&account, 7);
  EXPECT_TEXT_EQ("10", Read(account, Model->total));
  // The amount goes from 2 to 5, so the total moves by 3, from 10 to 13. Detaching the line with 1
  // then gives 12.
  Number(b, Model->amount, 5);
  EXPECT_TEXT_EQ("13", Read(account, Model->total));
  Link(a, nullptr);
  EXPECT_TEXT_EQ("12", Read(account, Model->total));
  TStructVal& other = New();
  // One call changes two totals: the line with 7 leaves the first account, 12 − 7 = 5, and arrives
  // at the other, whose total was never recalculated and must come out as 7 by impulse alone.
  Link(c, &other);
  EXPECT_TEXT_EQ("5", Read(account, Model->total));
  EXPECT_TEXT_EQ("7", Read(other, Model->total));
  const auto [kept, full] = KeptAndFull(account, Model->total);
  EXPECT_EQ(full, kept);
}

// A new total is spread over the lines in proportion to their amounts, rounded to the lines'
// exactness (0 decimals), the last line taking the rest.
TEST_F(TotalTest, AWrittenTotalIsSpreadOverTheLines) {
  // Writing back has to be enabled on the total's incoming socket and in the attribute's cached
  // flag, as for the other functionals.
  Model->TotalIn->SetOption(5, true);
  Model->total->Cached.Reverse = true;
  struct {
    std::vector<long double> Amounts;
    long double Total;
    std::vector<const char*> Expected;
  } const cases[] = {
      {{1, 2, 7}, 20, {"2", "4", "14"}},
      {{1, 1, 1}, 10, {"3", "4", "3"}},  // 3,5 rounded away from zero, the rest to the last
      {{0, 0}, 5, {"0", "0"}},           // nothing to share in proportion to
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<double>(c.Total)));
    TStructVal& account = New();
    std::vector<TStructVal*> lines;
    for (long double amount : c.Amounts) lines.push_back(&Line(&account, amount));
    // Each share is taken from what is still left, not from the whole. For 10 over 1, 1, 1: 10 / 3
    // rounds to 3, the remaining 7 / 2 = 3,5 rounds to 4, and the last line gets 3. Independent
    // shares would give 3, 3 and 4. With 20 over 1, 2, 7 each unit is worth 2 and nothing needs
    // rounding.
    Number(account, Model->total, c.Total);
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_TEXT_EQ(c.Expected[i], Read(*lines[i], Model->amount)) << i;
  }
}

// --- Kept by impulse equals recomputed in full -------------------------------------------------

int RandomSteps() {
  // The environment variable allows longer runs without a rebuild. Text that is not a number reads
  // as 0 and is raised to 1, so at least one step is run.
  const char* text = std::getenv("KR_ARITH_RANDOM_STEPS");
  return text ? std::max(1, std::atoi(text)) : 300;
}

TEST_F(EngineArithTest, KeptResultsEqualAFullRecalculation) {
  // The fixed seed makes a failing step number repeatable. The remainder in `pick` helps too: the
  // generator's sequence is laid down by the standard, while the results of the library's
  // distributions are not.
  std::mt19937 random(36);
  TStructVal& account = New();
  const auto pick = [&](int n) { return static_cast<int>(random() % n); };
  const int steps = RandomSteps();
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    const int i = pick(kSources);
    switch (pick(5)) {
      // Whole numbers from −10 to 10, so that equal values, zeros and sign changes come up often;
      // the next case uses hundredths from −10,00 to 10,00.
      case 0: Number(account, Model->plus[i], static_cast<long double>(pick(21) - 10)); break;
      case 1: Number(account, Model->minus[i], (pick(2001) - 1000) / 100.0L); break;
      case 2: Number(account, pick(2) ? Model->plus[i] : Model->minus[i], nullptr); break;
      case 3: Flag(account, Model->flags[i], pick(2) == 1); break;
      case 4: Write(account, Model->flags[i], nullptr); break;
    }
    // The recalculated value stays stored, so each step starts from correct results and tests the
    // impulses of a single write. A mismatch therefore belongs to the step named in the trace and
    // is not an error carried over from earlier ones.
    for (TAttr* attr : {Model->sum, Model->minimum, Model->maximum, Model->both, Model->either}) {
      std::unique_ptr<TCustomVal> kept = Value(account, attr);
      Engine->RecalcAttr(account, *attr, 0);
      std::unique_ptr<TCustomVal> full = Value(account, attr);
      // No value and an unset value count as equal, but a set value must be matched by a set one.
      // Numbers may differ by less than 1e-9, because adding differences and summing afresh can
      // round differently; other values are compared by their text.
      const bool same = (!kept || kept->IsUnset()) ? (!full || full->IsUnset())
                        : full && !full->IsUnset() &&
                              (dynamic_cast<TAtomFloat*>(AtomOf(kept.get()))
                                   ? std::fabs(ValToFloat(kept.get()) - ValToFloat(full.get())) <
                                         1e-9
                                   : TCustomVal::GetText(kept.get()) ==
                                         TCustomVal::GetText(full.get()));
      ASSERT_TRUE(same) << plat::AnsiToUtf8(attr->Name) << ": kept "
                        << plat::AnsiToUtf8(TCustomVal::GetText(kept.get())) << ", full "
                        << plat::AnsiToUtf8(TCustomVal::GetText(full.get()));
    }
  }
}

TEST_F(TotalTest, KeptTotalsEqualAFullRecalculation) {
  std::mt19937 random(3636);
  const auto pick = [&](int n) { return static_cast<int>(random() % n); };
  std::vector<TStructVal*> accounts{&New(), &New()};
  std::vector<TStructVal*> lines;
  // Gives both accounts a total of 0 to start from; without it an account that has no lines yet
  // would have no computed result to compare.
  for (TStructVal* account : accounts) Engine->RecalcAttr(*account, *Model->total, 0);
  const int steps = RandomSteps();
  for (int step = 0; step < steps; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    // A few lines only: the small service of the fixture holds few objects.
    const int action = lines.empty() ? 0 : lines.size() < 8 ? pick(4) : 1 + pick(3);
    // Action 0 adds a line. It is forced while there are none and ruled out once there are 8, as 1
    // + pick(3) yields only 1 to 3, so the number of lines never exceeds 8.
    if (action == 0) {
      lines.push_back(&Line(accounts[pick(2)], pick(100)));
    } else {
      TStructVal& line = *lines[pick(static_cast<int>(lines.size()))];
      if (action == 1) Number(line, Model->amount, pick(201) - 100);
      // About one time in three the line is detached. Otherwise it goes to either account,
      // possibly the one it is already on, which tests removal and reinsertion in the same list.
      if (action == 2) Link(line, pick(3) == 0 ? nullptr : accounts[pick(2)]);
      // The line stays in the list without an amount, so its former amount has to leave the total.
      if (action == 3) Write(line, Model->amount, nullptr);
    }
    // Both accounts are checked after each step, since moving a line changes two totals. The texts
    // must match exactly, with no tolerance, which works because the amounts are whole numbers.
    for (TStructVal* account : accounts) {
      const auto [kept, full] = KeptAndFull(*account, Model->total);
      ASSERT_EQ(full, kept);
    }
  }
}

}  // namespace
}  // namespace kr
