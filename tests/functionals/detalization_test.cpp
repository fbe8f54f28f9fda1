// Detalization through the data engine: a document "Док" whose list "Строки" (the other end of
// the relation Строка."Док") is computed by a detalization functional fed by the document's
// list of goods "Источник". Each good gets one line that refers back to the document and, where
// the functional knows the auto-fill attribute, to its good.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/transactions/late_file.h"
#include "data/actions/meta_actions.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/list_values.h"
#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "func_engine_fixture.h"
#include "functionals/registry/func_classes.h"
#include "functionals/inputs/in_func_detalization.h"
#include "metadata/keeper/decl_keeper.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::TFuncModel;

// --- Declarations -------------------------------------------------------------------------------

// Flags of an input as letters: S several sources, P list parameter, 3 and 4 the chain options,
// L active link, R reverse allowed.
std::string DetailFlagsOf(const TInParam& param) {
  std::string flags;
  if (param.SeveralSources) flags += 'S';
  if (param.ListParam) flags += 'P';
  if (param.ChainOption3) flags += '3';
  if (param.ChainOption4) flags += '4';
  if (param.ActiveLink) flags += 'L';
  if (param.ReverseAllowed || param.IterativeReverse || param.ElementValues) flags += 'R';
  return flags;
}

// "caption|flags" per input.
std::vector<std::string> InputsOf(const TInFuncDecl& decl) {
  std::vector<std::string> inputs;
  for (int n = 1; n <= decl.Params->Count(); ++n) {
    const TInParam& param = *decl.Params->GetParam(n);
    EXPECT_EQ(n, param.Index);
    inputs.push_back(param.Caption + "|" + DetailFlagsOf(param));
  }
  return inputs;
}

std::unique_ptr<TInFuncDecl> MadeDecl(const TIncomingFunc& functional) {
  auto decl = std::make_unique<TInFuncDecl>();
  functional.FillDecl(*decl);
  return decl;
}

TEST(DetalizationDecls, RegisteredAtTheirPositionsWithTheirInputs) {
  const std::vector<std::string> first = {"исходный список|S3L"};
  const std::vector<std::string> tail = {"Позднее создание объектов(false)|34L"};
  const std::string filler = "<empty>|34L";
  const std::string autoFill = "атриубт для автозаполнения|S34L";
  const std::string typeAttr = "Атриубт - тип создаваемого объекта.|S34L";
  const std::string sorted = "Список, сортированный по адресу объекта|34L";
  const struct {
    const char* Class;
    int Position;  // 0: not registered
    const char* Caption;
    const char* Hint;
    std::vector<std::string> Inputs;
  } cases[] = {
      {"TInFunc_DetalizationSimple", 24, "Детализация простая",
       "Создание списка объектов по исходному списку с поиском атрибута автозаполнения",
       {"исходный список|S3L", "автозаполнение|34L", filler, filler,
        "Позднее создание объектов(false)|34L"}},
      {"TInFunc_DetalizationEx", 25, "Детализация расширенная",
       "Создание списка объектов по исходному списку с указанием атрибута заполнения",
       {"исходный список|S3L", autoFill, typeAttr, filler, "Позднее создание объектов(false)|34L"}},
      {"TInFunc_DetalizationExActive", 69, "НЕ Использовать (просто свободный индекс)",
       "Создание списка объектов по исходному списку с указанием атрибута заполнения",
       {"исходный список|SP3L", autoFill, typeAttr, filler, "Позднее создание объектов(false)|34L",
        sorted, "Позднее создание объектов(false)|34L"}},
      {"TInFunc_DetalizationEx2", 0, "Детализация расширенная",
       "Создание списка объектов по исходному списку с указанием атрибута заполнения",
       {"=|SP", "Исходный список|S3L", autoFill, typeAttr}},
      {"TInFunc_DetalizationExActive2", 70, "Детализация активная 2",
       "Можно ставить вместо обратной ссылки! Поддерживает целевой список в актуальном состоянии",
       {"=|SP", "Исходный список|SP3L", autoFill, typeAttr, sorted}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class);
    EXPECT_EQ(c.Position, FuncManager().IndexOfClassName(c.Class, fmkIncoming));
    std::unique_ptr<TFuncEx> made = FuncManager().CreateByClassName(fmkIncoming, c.Class);
    std::unique_ptr<TInFuncDecl> own;
    const TInFuncDecl* decl = nullptr;
    if (made) {
      decl = dynamic_cast<const TInFuncDecl*>(made->Decl);
    } else {
      own = MadeDecl(TInFunc_DetalizationEx2());
      decl = own.get();
    }
    ASSERT_NE(nullptr, decl);
    EXPECT_TEXT_EQ(c.Caption, decl->Caption);
    EXPECT_TEXT_EQ(c.Hint, decl->Hint);
    EXPECT_EQ(29, decl->FixedType);
    EXPECT_EQ(152, decl->Shapes);
    EXPECT_EQ(c.Inputs, InputsOf(*decl));
  }
  EXPECT_TEXT_EQ("Если не задано, то TRUE",
                 MadeDecl(TInFunc_DetalizationSimple())->Params->GetParam(2)->Hint);
}

// The type and shapes each input asks for, by standard type number (0: nil); an input a
// first-generation member does not declare raises.
TEST(DetalizationDecls, InputTypesAndShapes) {
  TFuncModel model;
  TAttr* list = model.Attr("Строки", model.doc->IDT, PhysOuterListRef);
  model.Close();
  TFuncPnt point(model.doc, list, fkCalc, 0);
  struct TInput {
    int N;
    int Type;  // -1: the bound attribute's value type
    int Shapes;
  };
  const struct {
    std::unique_ptr<TIncomingFunc> Functional;
    std::vector<TInput> Inputs;
    std::vector<int> Undeclared;
  } cases[] = {
      {std::make_unique<TInFunc_DetalizationSimple>(),
       {{1, 31, 152}, {2, 4, 168}, {5, 14, 168}},
       {3, 4, 6}},
      {std::make_unique<TInFunc_DetalizationEx>(),
       {{1, 31, 152}, {2, 29, 168}, {3, 29, 252}, {5, 14, 168}},
       {4, 6}},
      {std::make_unique<TInFunc_DetalizationExActive>(),
       {{1, 31, 152}, {2, 29, 168}, {3, 29, 252}, {4, 29, 152}, {5, 14, 168}, {6, 29, 152},
        {7, 14, 168}},
       {8}},
      {std::make_unique<TInFunc_DetalizationExActive2>(),
       {{1, -1, 184}, {2, 31, 152}, {3, 29, 168}, {4, 29, 252}, {5, 29, 152}},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Functional->ClassType().ClassName());
    for (const TInput& input : c.Inputs) {
      SCOPED_TRACE(input.N);
      TType* expected = input.Type < 0 ? list->AType : model.Decl().TypeByIDT(input.Type);
      EXPECT_EQ(expected, c.Functional->GetParamType(input.N, point));
      EXPECT_EQ(input.Shapes, c.Functional->GetParamShapes(input.N, point));
      EXPECT_TRUE(c.Functional->SupportsKind(input.N));
    }
    for (int n : c.Undeclared) {
      EXPECT_THROW_MSG(c.Functional->GetParamType(n, point), plat::Exception,
                       "CASE OUT OF RANGE: Param");
      EXPECT_THROW_MSG(c.Functional->GetParamShapes(n, point), plat::Exception,
                       "CASE OUT OF RANGE: Index");
    }
  }
}

// --- Through the data engine -------------------------------------------------------------------

class DetalizationEngineTest : public test::FuncEngineTest {
 protected:
  // The model, with the class bound to Строки and Источник feeding its source input. The
  // relation feeds Строки at input 1; for the first generation, whose input 1 is the source,
  // that feed is moved to an input the functional does not read.
  void Build(const char* className) {
    model = std::make_unique<TFuncModel>();
    TMetaConstructor& mc = *model->mc;
    goods = mc.CreateType("Товар", tkClass, 31);
    line = mc.CreateType("Строка", tkClass, 31);
    special = mc.CreateType("Особая строка", tkClass, line->IDT);
    alien = mc.CreateType("Чужой", tkClass, 31);
    back = mc.CreateRelationEnd(line, 0, 0, 0, 0, 1, 0, rkSingle, "Строки", "Док", model->doc);
    basis = Ref(line, "Основа", goods);
    Ref(line, "Вторая основа", goods);
    kind = Ref(goods, "Вид", special);
    alienKind = Ref(goods, "Чужой вид", alien);
    source = model->Attr("Источник", goods->IDT, PhysOuterListRef);
    made = mc.CreateAttr(model->doc->IDT, "Готовые", 0, 0, {}, 0, 0, goods->IDT, "",
                         PhysOuterListRef, line->IDT);
    fill = model->Attr("Заполнять", 4);
    threshold = model->Attr("Порог", 14);
    model->Close();
    lines = back->Cached.OppositeAttr;
    if (!lines) throw std::runtime_error("the relation has no list end");
    model->Bind(lines, className);
    second = dynamic_cast<TInFunc_DetalizationCustom2*>(lines->CalcFunc.get()) != nullptr;
    if (!second) {
      TSocket* socket = nullptr;
      while (lines->NextSocket(socket, kSocketSourceInactive))
        if (socket->IsIn() && socket->FuncKind == fkCalc && socket->ParamNo == 1)
          socket->ParamNo = 6;
    }
    model->Feed(source, lines, second ? 2 : 1);
  }
  TAttr* Ref(TType* owner, const char* name, TType* target) {
    return model->mc->CreateAttr(owner->IDT, name, 0, 0, {}, 0, 0, 0, "", PhysSingleRef,
                                target->IDT);
  }
  // Binds input n to an attribute of another class: the socket's chain ends at it.
  void Bound(int n, TAttr* far) {
    TSocket* in = test::AddSocket(lines, skMain, svIn, {}, fkCalc, n);
    farEnds.push_back(std::make_unique<TSocket>());
    in->GetA = far;
    in->GetS = farEnds.back().get();
  }
  // The document and three goods; every later object is one the functional made.
  void Run() {
    model->Finish();
    Start(*model);
    doc = Id(New(model->doc));
    for (int n = 0; n < 3; ++n) good.push_back(Id(New(goods)));
    firstMade = good.back() + 1;
  }
  static std::uint32_t Id(TStructVal& object) { return object.Addr->GetObjectID(); }
  std::unique_ptr<TStructVal> Open(std::uint32_t id) {
    return TStructVal::CreateByAddr(*TAtomDataAddr::CreateID(id));
  }
  // Appends to a list of the document: the good, or for a keyed list the value under the good.
  void Append(TAttr* list, std::uint32_t element, std::uint32_t value = 0) {
    Ctx->SetCurObject(Open(doc));
    TAtomPath path;
    path.AddStepParts(static_cast<std::uint16_t>(list->IDA), 0, 0);
    std::unique_ptr<TAtomDataAddr> key = TAtomDataAddr::CreateID(element);
    std::unique_ptr<TAtomDataAddr> data = TAtomDataAddr::CreateID(value ? value : element);
    const auto size = static_cast<std::uint32_t>(data->GetDataSize());
    if (value)
      Engine->ListInsertByPath(path, key->GetData(), size, data->GetData(), size, 0);
    else
      Engine->ListInsertByPath(path, nullptr, 0, data->GetData(), size, 0);
  }
  void AddGoods(std::initializer_list<int> numbers) {
    for (int n : numbers) Append(source, good[n - 1]);
  }
  // The same while the session suppresses detail creation: a first-generation list here gets
  // no elements, so every insertion would run its functional in full.
  void AddQuietly(std::initializer_list<int> numbers) {
    Ctx->SuppressCreation = 1;
    AddGoods(numbers);
    Ctx->SuppressCreation = 0;
  }
  void Recalc() {
    std::unique_ptr<TStructVal> object = Open(doc);
    Engine->RecalcAttr(*object, *lines, 0);
  }
  std::uint32_t Referred(std::uint32_t object, TAttr* attr) {
    std::unique_ptr<TCustomVal> value = Open(object)->ReadAttr(attr->IDA, 0);
    auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value.get()));
    return addr && !addr->IsUnset() ? addr->GetObjectID() : 0;
  }
  std::vector<std::uint32_t> MadeIds() {
    std::vector<std::uint32_t> ids;
    const auto bound = static_cast<std::uint32_t>(Ctx->StateIDCounter());
    for (std::uint32_t id = firstMade; id <= bound + 1; ++id)
      if (Ctx->QueryState(id)) ids.push_back(id);
    return ids;
  }
  // The lines made, in order: type name and the good its Основа names ("-" for none), with
  // "!" when it does not refer back to the document.
  std::vector<std::string> Made() {
    std::vector<std::string> texts;
    for (std::uint32_t id : MadeIds()) {
      std::unique_ptr<TStructVal> object = Open(id);
      std::string text = object->Type ? object->Type->Name : "?";
      const std::uint32_t of = Referred(id, basis);
      text += " ";
      text += of == 0 ? "-" : "g" + std::to_string(of - good[0] + 1);
      if (Referred(id, back) != doc) text += "!";
      texts.push_back(text);
    }
    return texts;
  }
  // The ids the document's Строки lists.
  std::vector<std::uint32_t> Listed() {
    std::vector<std::uint32_t> ids;
    std::unique_ptr<TCustomVal> value = Open(doc)->ReadAttr(lines->IDA, 0);
    auto* list = dynamic_cast<TListVal*>(value.get());
    for (int i = 0; list && i < list->Count(); ++i) {
      list->SetPosition(i);
      ids.push_back(dynamic_cast<TAtomDataAddr&>(*list->CurrentValue()).GetObjectID());
    }
    return ids;
  }

  std::vector<std::unique_ptr<TSocket>> farEnds;  // outlive the model that points at them
  // Made by Build, once the wiring point has installed the functionals that the constructor
  // binds (the superobject's class lists among them).
  std::unique_ptr<TFuncModel> model;
  TType *goods = nullptr, *line = nullptr, *special = nullptr, *alien = nullptr;
  TAttr *back = nullptr, *lines = nullptr, *basis = nullptr, *kind = nullptr,
        *alienKind = nullptr, *source = nullptr, *made = nullptr, *fill = nullptr,
        *threshold = nullptr;
  bool second = false;
  std::uint32_t doc = 0, firstMade = 0;
  std::vector<std::uint32_t> good;
};

using TTexts = std::vector<std::string>;

// The simple member fills the first attribute of the line's class that refers to a good, and
// only while its switch holds true.
TEST_F(DetalizationEngineTest, SimpleMakesOneLinePerGoodOnRecalculation) {
  Build("TInFunc_DetalizationSimple");
  model->Feed(fill, lines, 2);
  Run();
  Recalc();  // an empty source makes nothing
  AddQuietly({1, 2});
  EXPECT_EQ(TTexts{}, Made());
  Recalc();
  EXPECT_EQ((TTexts{"Строка -", "Строка -"}), Made());  // the switch is unset
  Bool(*Open(doc), fill, false);
  Recalc();
  Bool(*Open(doc), fill, true);
  Recalc();
  EXPECT_EQ((TTexts{"Строка -", "Строка -", "Строка -", "Строка -", "Строка g1", "Строка g2"}),
            Made());
  // The caller's current object is given back.
  ASSERT_NE(nullptr, Ctx->CurObject());
  EXPECT_EQ(doc, Ctx->CurObject()->Addr->GetObjectID());
}

// While the document's list holds no line, a change of the source runs the functional in full:
// an insertion detalizes the whole source as it stands with the new good. A change at another
// input (here the switch) detalizes nothing.
TEST_F(DetalizationEngineTest, AnInsertionIntoTheSourceOfAnEmptyListDetalizesTheWholeSource) {
  Build("TInFunc_DetalizationSimple");
  model->Feed(fill, lines, 2);
  Run();
  AddQuietly({1});
  AddGoods({2});
  EXPECT_EQ((TTexts{"Строка -", "Строка -"}), Made());
  Bool(*Open(doc), fill, true);
  EXPECT_EQ(2u, MadeIds().size());
}

// The extended member fills the attribute bound at input 2 and creates the type of the good's
// attribute bound at input 3 when that type is a line, else a plain line.
class DetalizationExTest : public DetalizationEngineTest,
                           public ::testing::WithParamInterface<bool> {};

TEST_P(DetalizationExTest, TakesTheCreatedTypeFromTheGoodWhenItIsALine) {
  const bool derived = GetParam();
  Build("TInFunc_DetalizationEx");
  Bound(2, basis);
  Bound(3, derived ? kind : alienKind);
  Run();
  AddQuietly({1, 3});
  Recalc();
  const TTexts expected = derived ? TTexts{"Особая строка g1", "Особая строка g3"}
                                  : TTexts{"Строка g1", "Строка g3"};
  EXPECT_EQ(expected, Made());
}

INSTANTIATE_TEST_SUITE_P(TypeAttr, DetalizationExTest, ::testing::Bool());

// Input 5 holds the threshold (rounded to the nearest whole number, ties to even): a source of
// at least that many goods makes nothing at once; its actions go to the session's late
// transactions, each good's creation, back reference and auto-fill under its ordinal, and
// replayed they make the lines.
TEST_F(DetalizationEngineTest, ALargeSourceLeavesItsCreationsToTheLateTransactions) {
  Build("TInFunc_DetalizationSimple");
  model->Feed(fill, lines, 2);
  model->Feed(threshold, lines, 5);
  Run();
  Bool(*Open(doc), fill, true);
  AddQuietly({1, 2});
  const struct {
    bool Set;
    long double Threshold;
    bool Late;
  } cases[] = {{false, 0, false}, {true, 0, false}, {true, 3, false},
               {true, 2.5L, true}, {true, 2, true}, {true, -1, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.Threshold));
    const std::size_t before = MadeIds().size();
    if (c.Set)
      Num(*Open(doc), threshold, c.Threshold);
    else
      Set(*Open(doc), threshold, nullptr);
    Recalc();
    std::unique_ptr<TSessionLateFile> taken = Ctx->TakeLateFile();
    if (!c.Late) {
      EXPECT_EQ(nullptr, taken);
      EXPECT_EQ(before + 2, MadeIds().size());
      continue;
    }
    EXPECT_EQ(before, MadeIds().size());
    auto* late = dynamic_cast<TLateTransactionsFile*>(taken.get());
    ASSERT_NE(nullptr, late);
    std::vector<std::string> records;
    late->Rewind();
    while (late->ReadNext()) {
      records.push_back(std::to_string(late->Group()) + " " +
                        late->Action()->ClassType().ClassName());
      Ctx->ExecuteAction(*late->Action());
    }
    EXPECT_EQ((std::vector<std::string>{"1 TActionCreateNewObject", "1 TActionSetAtomValue",
                                        "1 TActionSetAtomValue", "2 TActionCreateNewObject",
                                        "2 TActionSetAtomValue", "2 TActionSetAtomValue"}),
              records);
    const TTexts all = Made();
    EXPECT_EQ((TTexts{"Строка g1", "Строка g2"}), TTexts(all.end() - 2, all.end()));
    const std::string name = late->FileName();
    taken.reset();
    std::filesystem::remove(std::filesystem::path(name));
  }
}

// Through the transaction engine: the deferred creations are not in the session that defers
// them; they run once that session is applied, in a session of their own.
TEST_F(DetalizationEngineTest, LateCreationsRunAfterTheDeferringSessionIsApplied) {
  Build("TInFunc_DetalizationSimple");
  model->Feed(fill, lines, 2);
  model->Feed(threshold, lines, 5);
  model->Finish();
  TTransactionEngine engine(std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>()),
                            std::make_unique<TTransactionEngineParams>(false), 0, nullptr,
                            std::make_unique<TEnterpriseObjectService>(test::SmallObjServParams()));
  engine.DataEngine().SetDeclaration(&model->Decl());
  ASSERT_TRUE(engine.OpenService(false, false, false, true));
  TTransactionBlocks* previous = SetGlobalTransactionEngine(&engine);
  {
    TCellTreeHolder record(TomDeclarationKeeper::SaveToRecord(model->Decl()));
    TWriteBlock block(engine);
    TActionNewMeta action;
    action.SetMetaRecord(record.get());
    RequireSession().ExecuteAction(action);
    block.End(true);
  }
  engine.SetMetadata(&model->Decl(), false);
  auto linesMade = [&] {
    TReadBlock block(engine);
    std::unique_ptr<TCustomVal> value = ReadObjAttrByID(kSuperObjectId, ClassListAttr(*line)->IDA, 0);
    std::vector<std::string> texts;
    for (int i = 0; value && i < ListCount(*value); ++i) {
      const TObjId id = AddrObjectID(ListElement(*value, i).Value.get());
      texts.push_back(std::to_string(AddrObjectID(ReadObjAttrByID(id, back->IDA, 0).get())) + " " +
                      std::to_string(AddrObjectID(ReadObjAttrByID(id, basis->IDA, 0).get())));
    }
    return texts;
  };

  TObjId owner = 0, first = 0, second = 0;
  {
    TWriteBlock block(engine);
    ASSERT_TRUE(QCreateObject(*model->doc, &owner));
    ASSERT_TRUE(QCreateObject(*goods, &first));
    ASSERT_TRUE(QCreateObject(*goods, &second));
    ASSERT_TRUE(QSetCurrentObject(owner));
    ASSERT_TRUE(QSetLogicValue(fill->IDA, 0, true));
    ASSERT_TRUE(QSetFloatValue(threshold->IDA, 0, 2));
    RequireSession().SuppressCreation = 1;
    for (TObjId id : {first, second})
      ASSERT_TRUE(QListInsertByPath(nullptr, *TAtomDataAddr::CreateID(id), {source->IDA}, {0}));
    RequireSession().SuppressCreation = 0;
    ASSERT_TRUE(QRecalcAttr(lines->IDA, 0));
    EXPECT_TRUE(linesMade().empty());
    block.End(true);
  }
  const std::string doc = std::to_string(owner);
  EXPECT_EQ((TTexts{doc + " " + std::to_string(first), doc + " " + std::to_string(second)}),
            linesMade());
  SetGlobalTransactionEngine(previous);
  SetCurrentSessionContext(nullptr);
  engine.ObjectService().Shutdown(false);
}

// While the session re-executes stored transactions, or suppresses detail creation, nothing is
// made or deferred; afterwards a recalculation makes the lines of the whole source.
TEST_F(DetalizationEngineTest, NothingIsMadeWhileReexecutingOrSuppressed) {
  Build("TInFunc_DetalizationExActive2");
  Bound(3, basis);
  Run();
  for (std::uint8_t* flag : {&Ctx->Reexecution, &Ctx->SuppressCreation}) {
    *flag = 1;
    AddGoods({1});
    Recalc();
    *flag = 0;
  }
  EXPECT_EQ(TTexts{}, Made());
  EXPECT_EQ(nullptr, Ctx->TakeLateFile());
  Recalc();
  EXPECT_EQ((TTexts{"Строка g1", "Строка g1"}), Made());
}

// The active member of the second generation keeps Строки in step through the relation at its
// input 1; an element inserted into the source gets exactly one line, and a recalculation
// passes over the goods that the sorted list at input 5 holds.
TEST_F(DetalizationEngineTest, ActiveSecondGenerationMakesALinePerInsertedGoodAndSkipsSortedOnes) {
  Build("TInFunc_DetalizationExActive2");
  Bound(3, basis);
  model->Feed(made, lines, 5);
  Run();
  AddGoods({1, 2});
  EXPECT_EQ((TTexts{"Строка g1", "Строка g2"}), Made());
  EXPECT_EQ(MadeIds(), Listed());
  // The lines of the first two goods are known to the sorted list: only the third is made.
  const std::vector<std::uint32_t> first = MadeIds();
  ASSERT_EQ(2u, first.size());
  Append(made, good[0], first[0]);
  Append(made, good[1], first[1]);
  AddGoods({3});
  Recalc();
  EXPECT_EQ((TTexts{"Строка g1", "Строка g2", "Строка g3", "Строка g3"}), Made());
  EXPECT_EQ(MadeIds(), Listed());
}

// The first generation's active member reads its sorted list at input 4 (the declaration's
// filler), not at the input 6 that its declaration names; a value that is no list is logged
// and nothing is skipped.
TEST_F(DetalizationEngineTest, ActiveFirstGenerationReadsItsSortedListAtInputFour) {
  test::TTestLog log;
  log.Open();
  Build("TInFunc_DetalizationExActive");
  Bound(2, basis);
  model->Feed(made, lines, 4);
  model->Feed(fill, lines, 6);
  Run();
  AddQuietly({1, 2});
  Append(made, good[0], good[0]);
  Recalc();
  EXPECT_EQ((TTexts{"Строка g2"}), Made());
  EXPECT_TRUE(log.Lines("omInFuncDetalization").empty());
}

TEST_F(DetalizationEngineTest, ASortedListThatIsNoListIsLoggedAndSkipsNothing) {
  test::TTestLog log;
  log.Open();
  Build("TInFunc_DetalizationExActive2");
  Bound(3, basis);
  model->Feed(fill, lines, 5);
  Run();
  Bool(*Open(doc), fill, true);
  AddGoods({1});
  EXPECT_EQ((TTexts{"Строка g1"}), Made());
  EXPECT_EQ((std::vector<std::string>{
                "TInFunc_DetalizationExActive2.GetObjSortedList: Ошибка в построеных метаданных. "
                "Источникм значения ожидался список."}),
            log.Lines("omInFuncDetalization"));
}

// An event or data impulse of phase 0 makes nothing; any phase but 0 and 4 is refused.
TEST_F(DetalizationEngineTest, PhasesOtherThanArrivedAndLeftAreRefused) {
  Build("TInFunc_DetalizationSimple");
  Run();
  AddQuietly({1});
  std::unique_ptr<TStructVal> object = Open(doc);
  std::unique_ptr<TModifyCustom> point = Engine->BeginModify(*object, *lines, false, false, 0);
  TFullInExec exec(*point, fkCalc, nullptr);
  auto& functional = dynamic_cast<TInFunc_DetalizationCustom&>(*lines->CalcFunc);
  for (const TWavePhase phase : {wpUnset, wpSet}) {
    SCOPED_TRACE(WavePhaseName(phase));
    TUREventIID event;
    event.SetPhase(phase);
    TURDataIID data(phase, true, nullptr, nullptr);
    if (phase == wpUnset) {
      functional.OnEvent(exec, event);
      functional.OnData(exec, data);
    } else {
      EXPECT_THROW_MSG(functional.OnEvent(exec, event), plat::Exception,
                       "CASE OUT OF RANGE: D.Phase");
      EXPECT_THROW_MSG(functional.OnData(exec, data), plat::Exception,
                       "CASE OUT OF RANGE: D.Phase");
    }
  }
  Engine->EndModify(point, false, nullptr, nullptr, false);
  EXPECT_EQ(TTexts{}, Made());
}

// A detail is missing while the list element holds nothing or an empty list; a list with an
// element, or a value that is no list, misses none.
TEST_F(DetalizationEngineTest, ADetailIsMissingWhileTheListIsAbsentOrEmpty) {
  Build("TInFunc_DetalizationExActive2");
  Bound(3, basis);
  Run();
  auto& functional = dynamic_cast<TCalcIncomingFunc&>(*lines->CalcFunc);
  EXPECT_TRUE(functional.CheckDetail(*Open(doc), *lines, 0, 2));
  Bool(*Open(doc), fill, true);
  EXPECT_FALSE(functional.CheckDetail(*Open(doc), *fill, 0, 2));
  AddGoods({1});
  ASSERT_EQ(1u, Listed().size());
  EXPECT_FALSE(functional.CheckDetail(*Open(doc), *lines, 0, 2));
}

}  // namespace
}  // namespace kr
