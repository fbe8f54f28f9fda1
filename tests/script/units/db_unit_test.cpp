// The DB unit over a running data folder: reading and writing through the access record, the
// read and write blocks, deferred writes, objects made and deleted, lists looked up by key.
#include "script/units/db_unit.h"

#include <gtest/gtest.h>

#include <string>

#include "data/values/list_values.h"
#include "foundation/cells/cell.h"
#include "data/actions/transact_errors.h"
#include "script/units/external_db_unit.h"
#include "script/core/script_hooks.h"
#include "db_script_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::DbScriptTest;

std::string P(std::int32_t ida) { return "%{" + std::to_string(ida) + "}"; }
std::string Addr(TObjId id) { return "OBJADDR_MAKE(" + std::to_string(id) + ")"; }

class DbUnitTest : public DbScriptTest {
 protected:
  void SetUp() override {
    DbScriptTest::SetUp();
    Goods = CreateGoods({"Хлеб", "Соль"});
    MakeStart(Goods[0], Model.goods->IDT);
  }
  std::vector<TObjId> Goods;
};

TEST_F(DbUnitTest, WithoutTheAccessRecordOnlyTheAddressFunctionsWork) {
  Start.reset();
  const std::string noAccess =
      "error: Отсутствует доступ к базе, возможно идет исполнение на клиентской стороне?";
  for (const std::string& text : std::initializer_list<std::string>{
           "GET(" + P(Model.name) + ")", "SET(" + P(Model.name) + ", \"x\")", "TRANSREAD(1)",
           "TRANSWRITE(1)", "CREATE()", "RECALC(" + P(Model.computed) + ")",
           "OBJBYKEY(" + P(Model.list) + ", \"k\")",
           "SET2(" + Addr(Goods[0]) + ", \"x\", " + P(Model.name) + ")",
           "GETIMAGEFORREPORT(" + P(Model.name) + ")"}) {
    SCOPED_TRACE(text);
    EXPECT_TEXT_EQ(noAccess, Run(text));
  }
  EXPECT_TEXT_EQ(Run("OBJADDR_MAKE(IDO: 1)"), Run("SUPEROBJ()"));
  EXPECT_TEXT_EQ("1 ", Run("DB::SUPEROBJ()"));
  EXPECT_TEXT_EQ("nil", Run("___CURO()"));
}

TEST_F(DbUnitTest, DataFunctionsNeedASessionOfData) {
  // No block is open: the thread has no session of data.
  for (const std::string& text : std::initializer_list<std::string>{
           "GET(" + P(Model.name) + ")", "SET(" + P(Model.name) + ", \"x\")", "CREATE()",
           "DELETE(" + Addr(Goods[1]) + ")", "ISREEXEC()", "METAGUID()",
           "OBJBYKEY(" + P(Model.list) + ", \"k\")"}) {
    SCOPED_TRACE(text);
    EXPECT_TEXT_EQ("error: Нет текущей сессии данных", Run(text));
  }
  EXPECT_TEXT_EQ("false", Run("TRANSREAD(ISREEXEC())"));
  EXPECT_TEXT_EQ(Model.Decl().GUID, Run("TRANSREAD(METAGUID())"));
}

TEST_F(DbUnitTest, GetReadsTheCurrentObjectOrTheOneGiven) {
  const std::string name = P(Model.name);
  EXPECT_TEXT_EQ("Хлеб", Run("TRANSREAD(GET(" + name + "))"));
  EXPECT_TEXT_EQ("Соль", Run("TRANSREAD(GET(" + name + ", " + Addr(Goods[1]) + "))"));
  EXPECT_TEXT_EQ("Хлеб", Run("TRANSREAD(GET(PATH: " + name + ", OBJADDR: ___CURO()))"));
  // The live value keeps what was read after the block closed and the reader was cleared.
  EXPECT_TEXT_EQ("Хлеб", Run("$v := TRANSREAD(GET(" + name + ")); $v"));
  EXPECT_EQ(Reader.Count(), 0);
  // A read outside TRANSREAD stays in the record's reader until it is cleared.
  {
    TReadBlock block(*Engine);
    EXPECT_TEXT_EQ("Хлеб", Run("GET(" + name + ")"));
    EXPECT_EQ(Reader.Count(), 1);
  }
  Reader.Clear();

  EXPECT_TEXT_EQ("error: Не передан параметр PATH", Run("TRANSREAD(GET())"));
  EXPECT_TEXT_EQ("parse: Недопустимый тип параметра", Run("TRANSREAD(GET(5))"));
  EXPECT_TEXT_EQ("error: Параметр PATH не является путем", Run("$x := 5; TRANSREAD(GET($x))"));
  Params->CurrentObject = nullptr;
  EXPECT_TEXT_EQ("error: Отсутствует текущий объект", Run("TRANSREAD(GET(" + name + "))"));
}

TEST_F(DbUnitTest, ObjByKeyLooksAnElementUpInAKeyedList) {
  TObjId catalogue = 0;
  {
    TWriteBlock block(*Engine);
    ASSERT_TRUE(QCreateObject(*Model.catalogue, &catalogue));
    block.End(true);
  }
  const std::string byKey = "OBJBYKEY(" + P(Model.list) + ", ";
  // No element has the key: a value that holds no atom, not nil.
  EXPECT_TEXT_EQ("<no atom>", Run("TRANSREAD(" + byKey + "\"в\", " + Addr(catalogue) + "))"));
  EXPECT_TEXT_EQ("false", Run("TRANSREAD(ISNIL(" + byKey + "\"в\", " + Addr(catalogue) + ")))"));
  // Without OBJ the super object is asked, which has no such list.
  EXPECT_EQ(Run("TRANSREAD(" + byKey + "\"б\"))").rfind("error: ", 0), 0u);
  EXPECT_TEXT_EQ("error: Атрибут Имя не является списком с ключами",
                 Run("TRANSREAD(OBJBYKEY(" + P(Model.name) + ", \"б\", " + Addr(Goods[0]) + "))"));
}

struct TBlockCase {
  const char* name;
  std::string body;    // the script, with @ standing for the name's path
  std::string result;  // the script's result
  const char* stored;  // the name stored afterwards
};

TEST_F(DbUnitTest, TransWriteAppliesCancelsFailsAndReturns) {
  const std::string set = "SET(" + P(Model.name) + ", \"Мука\")";
  const TBlockCase cases[] = {
      {"applied", "TRANSWRITE((" + set + "; 7))", "7", "Мука"},
      {"cancelled", "TRANSWRITE((" + set + "; 7), APPLY: FALSE)", "7", "Хлеб"},
      {"failed", "TRANSWRITE((" + set + "; ERROR(\"стоп\")))", "error: стоп", "Хлеб"},
      {"returned", "TRANSWRITE((" + set + "; RETURN(5); 9)); 8", "5", "Мука"},
      {"returned, not applied", "TRANSWRITE((" + set + "; RETURN(5)), APPLY: FALSE)", "5", "Хлеб"},
      {"broken out of a loop", "FOREACH [1, 2] DO TRANSWRITE((" + set + "; BREAK))", "nil", "Мука"},
      {"nested: the outer block decides",
       "TRANSWRITE((TRANSWRITE(" + set + ", APPLY: TRUE); 1), APPLY: FALSE)", "1", "Хлеб"},
      {"write inside a read block", "TRANSREAD(TRANSWRITE(" + set + "))",
       "error: Внутренняя ошибка скрипта", "Хлеб"},
  };
  for (const TBlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TEXT_EQ(c.result, Run(c.body));
    EXPECT_EQ(CurrentSessionContext(), nullptr) << "the block is closed";
    EXPECT_TEXT_EQ(c.stored, ReadText(Goods[0], Model.name));
    EXPECT_EQ(Reader.Count(), 0);
    // Back to the start for the next case.
    Run("TRANSWRITE(SET(" + P(Model.name) + ", \"Хлеб\"))");
  }
}

TEST_F(DbUnitTest, DeferredSetRunsWhenItsBlockCloses) {
  const std::string name = P(Model.name);
  // Each block also writes the price: a block without an executed action is not applied.
  const std::string price = "SET(" + P(Model.price) + ", 1); ";
  EXPECT_TEXT_EQ("Хлеб", Run("TRANSWRITE((" + price + "SET(" + name +
                             ", \"Позже\", DEFER: TRUE); GET(" + name + ")))"));
  EXPECT_TEXT_EQ("Позже", ReadText(Goods[0], Model.name));
  // A deferred write of another object waits in the block; a cancelled block drops it.
  EXPECT_TEXT_EQ("Никогда", Run("TRANSWRITE((" + price + "SET(" + name + ", \"Никогда\", " +
                                Addr(Goods[1]) + ", DEFER: TRUE)), APPLY: FALSE)"));
  EXPECT_TEXT_EQ("Соль", ReadText(Goods[1], Model.name));
  EXPECT_TEXT_EQ("Перец", Run("TRANSWRITE((" + price + "SET(" + name + ", \"Перец\", " +
                              Addr(Goods[1]) + ", DEFER: TRUE)))"));
  EXPECT_TEXT_EQ("Перец", ReadText(Goods[1], Model.name));
}

TEST_F(DbUnitTest, SetCreateAndDeleteChangeTheData) {
  const std::string name = P(Model.name);
  const std::string price = P(Model.price);
  // SET returns the value; without VALUE it empties the attribute and returns nil.
  EXPECT_TEXT_EQ("2,5", Run("TRANSWRITE(SET(" + price + ", 2.5))"));
  EXPECT_EQ(ReadNumber(Goods[0], Model.price), 2.5L);
  EXPECT_TEXT_EQ("nil", Run("TRANSWRITE(SET(" + name + "))"));
  EXPECT_TEXT_EQ("", ReadText(Goods[0], Model.name));

  // CREATE without IDT makes an object of the record's type; the new address comes back.
  const std::string made =
      Run("TRANSWRITE(($g := CREATE(); SET(" + name + ", \"Новый\", $g); $g))");
  const TObjId id = static_cast<TObjId>(std::stoul(made));
  ASSERT_GT(id, Goods[1]);
  EXPECT_TEXT_EQ("Новый", ReadText(id, Model.name));
  EXPECT_TEXT_EQ(std::to_string(Model.goods->IDT),
                 Run("TRANSREAD(GET(" + P(1) + ", " + Addr(id) + "))"));
  EXPECT_TEXT_EQ(std::to_string(id + 1) + " ",
                 Run("TRANSWRITE(CREATE(" + std::to_string(Model.catalogue->IDT) + "))"));

  EXPECT_TEXT_EQ("true", Run("TRANSWRITE(DELETE(" + Addr(id) + "))"));
  EXPECT_FALSE(Exists(id));
  EXPECT_TEXT_EQ("error: Не передан параметр ADDR", Run("TRANSWRITE(DELETE())"));

  // SET2 reads the text by the attribute's type; a text it cannot read writes nothing.
  EXPECT_TEXT_EQ("3,25", Run("TRANSWRITE(SET2(" + Addr(Goods[1]) + ", \"3,25\", " + price + "))"));
  EXPECT_EQ(ReadNumber(Goods[1], Model.price), 3.25L);
  EXPECT_TEXT_EQ("error: Внутренняя ошибка скрипта",
                 Run("TRANSWRITE(SET2(VALUE: \"три\", PATH: " + price + "))"));
  EXPECT_EQ(ReadNumber(Goods[0], Model.price), 2.5L);
}

TEST_F(DbUnitTest, RecalcRecomputesTheAttribute) {
  Functionals.Computed.clear();
  EXPECT_TEXT_EQ("nil",
                 Run("TRANSWRITE((RECALC(" + P(Model.computed) + ", " + Addr(Goods[1]) + ")))"));
  ASSERT_FALSE(Functionals.Computed.empty());
  EXPECT_EQ(Functionals.Computed.back(), Goods[1]);
  EXPECT_EQ(ReadNumber(Goods[1], Model.computed), Goods[1]);
  Functionals.Computed.clear();
  EXPECT_TEXT_EQ("nil", Run("RECALC(" + P(Model.computed) + ", SOFT: TRUE)"));
  ASSERT_FALSE(Functionals.Computed.empty());
  EXPECT_EQ(Functionals.Computed.back(), Goods[0]);
}

TEST_F(DbUnitTest, PathChangeIdeGivesAChangedCopy) {
  struct Case {
    const char* text;
    const char* result;
  };
  for (const Case& c : std::initializer_list<Case>{
           {"PATH_CHANGE_IDE(%{5.7:2}, 4)", "5/7.4"},
           {"PATH_CHANGE_IDE(PATH: %{5.7:2}, IDE: 4, PATHPOS: 1)", "5.4/7.2"},
           {"PATH_CHANGE_IDE(%{5.7:2}, 0, 2)", "5/7"},
           {"$p := %{5.7:2}; PATH_CHANGE_IDE($p, 9); $p", "5/7.2"},
           {"PATH_CHANGE_IDE(%{5}, 1, 2)", "error: Позиция PATHPOS=2 вне пути из 1 шагов"},
           {"PATH_CHANGE_IDE(%{5}, 1, -1)", "error: Позиция PATHPOS=-1 вне пути из 1 шагов"},
           {"PATH_CHANGE_IDE(%{5}, -3)", "error: Неверный номер элемента IDE: -3"},
           {"PATH_CHANGE_IDE(IDE: 1)", "error: Не передан параметр PATH"},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_TEXT_EQ(c.result, Run(c.text));
  }
}

TEST_F(DbUnitTest, ImageForReportGoesThroughTheImageHook) {
  const std::string get = "TRANSREAD(GETIMAGEFORREPORT(" + P(Model.name) + "))";
  // Not an image: an empty text, not nil.
  EXPECT_TEXT_EQ("false", Run("ISNIL(" + get + ")"));
  EXPECT_TEXT_EQ("", Run(get));

  // A stored image part.
  TAttr* photo = Model.goods->Attrs->AttrByIDA(Photo);
  {
    TWriteBlock block(*Engine);
    ASSERT_TRUE(QSetCurrentObject(Goods[0]));
    auto image = std::make_unique<TAtomExternal>();
    image->SetData("\x01\x02\x03", 3);
    ASSERT_TRUE(QSetAtomValue(photo->IDA, 0, *image));
    block.End(true);
  }
  const std::string getPhoto = "TRANSREAD(GETIMAGEFORREPORT(" + P(photo->IDA) + "))";
  EXPECT_TEXT_EQ(
      "error: Преобразование изображений для отчета недоступно: библиотека изображений не "
      "подключена",
      Run(getPhoto));
  TScriptHooks hooks = ScriptHooks();
  std::size_t seen = 0;
  hooks.ImageCellOfPart = [&seen](const void* part, std::size_t size) {
    seen = size;
    EXPECT_TEXT_EQ("\x01\x02\x03", std::string(static_cast<const char*>(part), size));
    return TCellHolder(StringToCell("AB"));
  };
  {
    plat::TScopedEngineServices installed(plat::EngineServices().With(hooks));
    EXPECT_TEXT_EQ(CellToHex(TCellHolder(StringToCell("AB")).get()), Run(getPhoto));
    EXPECT_EQ(seen, 3u);
  }
  // A data error of the conversion reaches the script with its own text.
  hooks.ImageCellOfPart = [](const void*, std::size_t) -> TCellHolder {
    throw ETransactError("сбой данных");
  };
  plat::TScopedEngineServices installed(plat::EngineServices().With(hooks));
  EXPECT_TEXT_EQ("error: сбой данных", Run(getPhoto));
  // An empty image attribute gives an empty text without asking the hook.
  seen = 0;
  EXPECT_TEXT_EQ(
      "", Run("TRANSREAD(GETIMAGEFORREPORT(" + P(photo->IDA) + ", " + Addr(Goods[1]) + "))"));
  EXPECT_EQ(seen, 0u);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST(DataUnitRegistryTest, DbIsInBothRootsAndExternalDbInTheGlobalOneOnly) {
  RegisterScriptUnits();
  std::unique_ptr<TContext> attr = CreateAttrScriptRoot();
  TFuncUnitMan* manager = GetUnitManager(attr.get());
  ASSERT_NE(manager->FindUnit("DB"), nullptr);
  EXPECT_EQ(manager->FindUnit("EXTERNALDB"), nullptr);
  bool external = false;
  for (const char* name : kClientUnitNames)
    external = external || std::string(name) == "EXTERNALDB";
  EXPECT_TRUE(external);

  // Every function by its own name and qualified with the unit's.
  TContext* db = manager->FindUnit("DB")->GetContext();
  plat::TStringList names;
  ListScriptFunctions(db, names);
  EXPECT_EQ(names.Count(), 21);
  for (const char* name :
       {"GET", "SET", "TRANSREAD", "TRANSWRITE", "CREATE", "SUPEROBJ", "ISREEXEC", "___CURO",
        "PATH_CHANGE_IDE", "DELETE", "METAGUID", "OBJADDR_MAKE", "RECALC", "SET2", "OBJBYKEY",
        "RENTERIMPORT", "RENTERIMPORT_FOTO", "RENTERIMPORT_DOGOVORS", "LEASEIMPORT",
        "LEASEIMPORT2", "GETIMAGEFORREPORT"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(FindScriptFunction(db, name), nullptr);
    EXPECT_EQ(FindScriptFunction(db, std::string("DB::") + name), FindScriptFunction(db, name));
  }
  TFuncUnitExternalDB unit;
  plat::TStringList externalNames;
  ListScriptFunctions(unit.GetContext(), externalNames);
  EXPECT_EQ(externalNames.Count(), 7);
}

}  // namespace
}  // namespace kr
