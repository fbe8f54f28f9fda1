/*
 * Runs the retail configuration's data-version steps and its text imports against a small test
 * data folder, then checks the stored objects, the log lines and the number of committed blocks.
 * The fixture RetailTest owns the data folder and gives helpers that open a block of their own, so
 * a test can mix them freely with the code under test. Step tests usually put the stored version
 * just below the step's, run a task cut down by TaskOf, and read back objects and version. Import
 * tests pass in a literal text and compare the result by object id order, which is the order of
 * creation. The derived fixtures fill global lookup tables and empty them again afterwards.
 */
#include "data/retail/retail_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

#include "data/retail/retail_imports.h"
#include "data/retail/retail_model.h"
#include "metadata/meta_log_support.h"
#include "platform/stream.h"
#include "retail_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using namespace retail;

// The data folder is made anew for each test, so ids, log lines and counters don't carry over. The
// ASSERT macros inside the helpers end the helper, not the test that called it.
class RetailTest : public test::MetaLogTest {
 protected:
  void SetUp() override {
    MetaLogTest::SetUp();
    Data = std::make_unique<test::TRetailData>();
    Model().Decl().AlterationCount = 3;
  }
  void TearDown() override {
    // The data goes before the base fixture closes the log, the reverse of SetUp.
    Data.reset();
    MetaLogTest::TearDown();
  }
  test::TRetailModel& Model() { return Data->Model; }
  test::TTestBlocks& Blocks() { return *Data->Blocks; }
  TType& Class(std::int32_t idt) { return *Model().Decl().TypeByIDT(idt); }

  std::int32_t Version() {
    TReadBlock block(Blocks());
    return ReadStoredDataVersion(&Model().Decl());
  }
  // Writes the version into the super object directly, without running a step. To make a step run,
  // set the number below its DataVersion: 7 for step 21, which carries 8, or 19 for step 40, which
  // carries 20.
  void SetVersion(std::int32_t version) {
    TWriteBlock block(Blocks());
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    ASSERT_TRUE(QSetFloatValue(DataVersionAttrOf(&Model().Decl())->IDA, 0, version));
    block.End(true);
  }
  // Puts every stored object of the class into its class list in the super object, as the
  // configuration's reverse links do (the fake functionals keep no lists).
  void SyncClassList(std::int32_t idt) {
    // The ids are gathered before the write block opens; the inner scope below then destroys the
    // super object and the list value before the block ends.
    const std::vector<TObjId> ids = Objects(idt);
    TWriteBlock block(Blocks());
    {
      std::unique_ptr<TStructVal> super = TStructVal::CreateByID(kSuperObjectId);
      const std::int32_t ida = ClassListAttr(Class(idt))->IDA;
      std::unique_ptr<TCustomVal> read = super->ReadAttr(ida, 0);
      auto& list = dynamic_cast<TOuterListVal&>(*read);
      // Emptying the list first makes the helper repeatable. The catalogue test syncs the product
      // groups twice, with 36 and then 37 objects, and would otherwise end with 73 entries in the
      // list.
      while (list.Count() > 0) {
        list.SetPosition(0);
        list.DeleteCurrent();
      }
      for (TObjId id : ids) list.Insert(nullptr, TAtomDataAddr::CreateID(id).get());
      super->WriteAttr(ida, 0, &list);
    }
    // A direct write is no action: the block is applied all the same.
    Blocks().CommitEmpty = true;
    block.End(true);
    // Put back at once, because tests compare Commits exactly and a later block without actions
    // must not be counted as applied.
    Blocks().CommitEmpty = false;
  }
  // The objects of the class in the super object's class list: number attribute -> text 5.
  std::map<long double, std::string> Catalogue(std::int32_t idt, std::int32_t numberAttr) {
    // The number is the map key, so two listed objects with the same number fall into one row and
    // the later one's text wins. The size of the result therefore counts distinct numbers, not
    // list entries.
    TReadBlock block(Blocks());
    std::map<long double, std::string> rows;
    std::unique_ptr<TCustomVal> list = ReadClassList(Class(idt));
    for (int i = 0; i < ListCount(*list); ++i) {
      const TObjId id = AddrObjectID(ListElement(*list, i).Value.get());
      rows[ReadObjAttrFloatByID(id, numberAttr, 0)] = ReadObjAttrStrByID(id, kTextIDA, 0);
    }
    return rows;
  }
  // The stored objects of the class, in id order.
  std::vector<TObjId> Objects(std::int32_t idt) { return Data->StoredObjects(idt); }
  std::string Text(TObjId id, std::int32_t ida, std::uint32_t element = 0) {
    TReadBlock block(Blocks());
    return ReadObjAttrStrByID(id, ida, element);
  }
  // The element matters for array attributes: a tenant's person is read at element 1 and the
  // settings' pointer at element 38.
  TObjId Ref(TObjId id, std::int32_t ida, std::uint32_t element = 0) {
    TReadBlock block(Blocks());
    return ReadObjAttrRefByID(id, ida, element);
  }
  std::int32_t Day(TObjId id, std::int32_t ida) {
    TReadBlock block(Blocks());
    return ReadObjAttrDayNumByID(id, ida, 0);
  }
  bool IsEmpty(TObjId id, std::int32_t ida) {
    TReadBlock block(Blocks());
    return ReadObjAttrIsEmptyByID(id, ida, 0);
  }
  // Goes through the same day numbers that Day returns, so expected and stored dates compare as
  // plain integers.
  static std::int32_t DayOf(int year, int month, int day) {
    return PackedDateToDayNum(EncodePackedDate(year, month, day));
  }
  std::vector<std::string> Log() { return Lines("RetailMarketTaskDVAlt"); }
  std::vector<std::string> LogStarting(std::string_view prefix) {
    std::vector<std::string> lines;
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a prefix test.
    for (const std::string& line : Log())
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
  }

  // A task of the configuration holding only the steps with these numbers (1-based).
  std::unique_ptr<TRetailMarketTaskDVAlt> TaskOf(std::initializer_list<int> numbers) {
    auto task = std::make_unique<TRetailMarketTaskDVAlt>();
    std::vector<std::unique_ptr<TTaskDVAltFunc>> steps;
    for (int n : numbers) {
      const TTaskDVAltFunc& step = task->GetStep(n);
      // Steps are copied field by field into new objects, since SetSteps below replaces the list
      // they are read from. The shared task from RetailMarketTask() is not touched.
      steps.push_back(std::make_unique<TTaskDVAltFunc>(step.Caption, step.RequiredMetaVersion,
                                                       step.DataVersion, step.Method, step.Log,
                                                       step.OwnTransaction));
    }
    // Must come after the loop: GetStep(n) counts in the full list, and these numbers would mean
    // other steps once the list is cut down.
    task->SetSteps(std::move(steps));
    return task;
  }

  // Makes an object of the class in a block of its own; `fill` sets its values (it is current).
  TObjId Make(std::int32_t idt, const std::function<void()>& fill = {}) {
    // Every call ends a write block of its own, so a test that counts commits has to reset the
    // counters after its preparations. The callback runs before the block ends, so the object and
    // its values are stored together.
    TWriteBlock block(Blocks());
    const TObjId id = QCreateObjectByIDT(idt);
    EXPECT_NE(0u, id);
    if (fill) fill();
    block.End(true);
    return id;
  }
  void ListIn(std::int32_t list, const std::string& key, TObjId id) {
    TWriteBlock block(Blocks());
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    std::unique_ptr<TAtomString> atom = TAtomString::CreateStr(key);
    // An empty key is passed as a null pointer, which inserts the element without a key; otherwise
    // the atom made above stays alive until the call is done.
    ASSERT_TRUE(QListInsertByPath(key.empty() ? nullptr : atom.get(),
                                  *TAtomDataAddr::CreateID(id), {list}, {0}));
    block.End(true);
  }
  int SuperListCount(std::int32_t list) {
    TReadBlock block(Blocks());
    return ReadObjListCountByID(kSuperObjectId, list, 0);
  }

  std::unique_ptr<test::TRetailData> Data;
};

// --- the task ------------------------------------------------------------------------------------

TEST_F(RetailTest, TheTaskHasItsFortyTwoStepsAfterTheForAllTask) {
  const std::vector<TTaskDVAlt*>& tasks = DataVersionTasks();
  // Guards the access to index 1 that follows.
  ASSERT_GE(tasks.size(), 2u);
  EXPECT_EQ(&RetailMarketTask(), tasks[1]);
  const TRetailMarketTaskDVAlt& task = RetailMarketTask();
  ASSERT_EQ(42, task.StepCount());
  struct TRow {
    int Step;
    const char* Caption;
    std::int32_t Version;
    std::uint32_t Meta;
    bool Log, Own;
  };
  // Six rows sample the 42 steps. Step number and data version run apart, as step 42 carries
  // version 22, so a step's version can't be worked out from its position. Step 1 has version 0
  // and is the one that runs again on a later start.
  for (const TRow& row : std::initializer_list<TRow>{
           {1, "Переменные договора", 0, 0, false, true},
           {3, "Подготовка к работе с пользователями", 2, 1, true, true},
           {19, "Пересчет: Договор<>ТСМ 2", 7, 0, true, false},
           {21, "Группы товаров", 8, 0, true, true},
           {40, "Пересчет: 38-ой указатель", 20, 0, true, true},
           {42, "Пересчет: ТМС по площади", 22, 0, true, false}}) {
    const TTaskDVAltFunc& step = task.GetStep(row.Step);
    EXPECT_TEXT_EQ(row.Caption, step.Caption) << row.Step;
    EXPECT_EQ(row.Version, step.DataVersion) << row.Step;
    EXPECT_EQ(row.Meta, step.RequiredMetaVersion) << row.Step;
    EXPECT_EQ(row.Log, step.Log) << row.Step;
    EXPECT_EQ(row.Own, step.OwnTransaction) << row.Step;
  }
  EXPECT_EQ(73u, ContractVarTexts().size());
  EXPECT_EQ(36u, ProductGroupTexts().size());
}

TEST_F(RetailTest, TheCatalogueStepsMakeTheEntriesOnceAndMendChangedTexts) {
  TRetailMarketTaskDVAlt& task = RetailMarketTask();
  RunDataVersionTasks(Blocks());
  // 22 is the version of the last step, so the run went through to the end.
  EXPECT_EQ(22, Version());
  EXPECT_EQ(73u, Objects(kContractVarIDT).size());
  EXPECT_EQ(36u, Objects(kProductGroupIDT).size());
  // The steps created the objects, but the class lists that Catalogue reads are still to be
  // filled, because the fake functionals don't do it.
  SyncClassList(kContractVarIDT);
  SyncClassList(kProductGroupIDT);
  std::map<long double, std::string> vars = Catalogue(kContractVarIDT, kContractVarNumber);
  ASSERT_EQ(73u, vars.size());
  EXPECT_TEXT_EQ("Договор.Номер", vars[1]);
  EXPECT_TEXT_EQ("Дополнительное соглашение.Специализация", vars[73]);
  std::map<long double, std::string> groups = Catalogue(kProductGroupIDT, kProductGroupNumber);
  // Checked before indexing, since operator[] on the map would add an empty row for a missing
  // number. The numbers have gaps: there are 36 groups, yet one of them is number 47.
  ASSERT_EQ(36u, groups.size());
  EXPECT_TEXT_EQ("мясо и птица", groups[12]);
  EXPECT_TEXT_EQ("прочие непродовольственные товары", groups[47]);

  // A second start runs step 1 only: every variable is there with its text, nothing is stored.
  const int commits = Blocks().Commits;
  // Compared as a count before and after, because the first run may already have written lines to
  // this log.
  const std::size_t corrections = Lines("DP_DataVersionAlteration").size();
  task.Execute(Blocks());
  EXPECT_EQ(commits, Blocks().Commits);
  EXPECT_EQ(corrections, Lines("DP_DataVersionAlteration").size());
  EXPECT_EQ(73u, Objects(kContractVarIDT).size());

  // Step 21 again: a changed text is mended, a missing group made, the others left alone.
  {
    TWriteBlock block(Blocks());
    TObjId group12 = 0, group47 = 0;
    {
      // Just the two ids leave this scope, so the list value is gone before the objects are
      // changed.
      std::unique_ptr<TCustomVal> list = ReadClassList(Class(kProductGroupIDT));
      group12 = FindListObjByFloat(list.get(), kProductGroupNumber, 0, 12)->Addr->GetObjectID();
      group47 = FindListObjByFloat(list.get(), kProductGroupNumber, 0, 47)->Addr->GetObjectID();
    }
    ASSERT_TRUE(QMakeObjectCurrent(group12));
    ASSERT_TRUE(QSetStrValue(kTextIDA, 0, "другое"));
    ASSERT_TRUE(QMakeObjectCurrent(group47));
    // Renumbering 47 to 147 makes group 47 missing while its object stays in the list. The step
    // then creates a new 47, giving 36 + 1 = 37 rows, and 147 keeps its old text because the step
    // has no entry for that number.
    ASSERT_TRUE(QSetFloatValue(kProductGroupNumber, 0, 147));
    block.End(true);
  }
  // The full run left the version at 22, so it has to go back below 8 for step 21 to run.
  SetVersion(7);
  TaskOf({21})->Execute(Blocks());
  EXPECT_EQ(8, Version());
  SyncClassList(kProductGroupIDT);
  groups = Catalogue(kProductGroupIDT, kProductGroupNumber);
  EXPECT_EQ(37u, groups.size());
  EXPECT_TEXT_EQ("мясо и птица", groups[12]);
  EXPECT_TEXT_EQ("прочие непродовольственные товары", groups[47]);
  EXPECT_TEXT_EQ("прочие непродовольственные товары", groups[147]);
}

TEST_F(RetailTest, TheRecalculationStepsWalkTheSuperObjectsLists) {
  const TObjId a = Make(kContract::IDT), b = Make(kContract::IDT);
  ListIn(test::TRetailModel::kContractsIDA, "", a);
  ListIn(test::TRetailModel::kContractsIDA, "", b);
  // Drops whatever was recorded while the contracts were made and listed, so that the exact
  // comparison below shows the step's own work: both contracts, once each, in list order.
  Data->Functionals.Computed.clear();
  SetVersion(0);
  TaskOf({2})->Execute(Blocks());
  EXPECT_EQ((std::vector<TObjId>{a, b}), Data->Functionals.Computed);
  EXPECT_EQ(1, Version());
}

TEST_F(RetailTest, TheUsersStepResetsTheBuiltinAccountsAndAddsTheAdministrator) {
  std::vector<TObjId> ids;
  {
    TWriteBlock block(Blocks());
    for (const char* login : {"designer", "Admin", "admin", "кассир"}) {
      CreateBuiltinUser(Model().users, login, "x");
      // The user just created is the current object, so its id has to be taken before the next one
      // is made.
      ids.push_back(RequireSession().CurObject()->Addr->GetObjectID());
    }
    block.End(true);
  }
  for (TObjId id : ids) ListIn(Model().users.UsersListAttr->IDA, "", id);
  TaskOf({3})->Execute(Blocks());
  // Gives one character per flag in the model's order: "110" means the first two are set and the
  // third is clear.
  auto flags = [&](TObjId id) {
    TReadBlock block(Blocks());
    std::string marks;
    for (std::int32_t flag : Model().flags) marks += ReadObjAttrBoolByID(id, flag, 0) ? '1' : '0';
    return marks;
  };
  // "designer" and the first "admin" (found without regard to case) get the password and flag 1;
  // every login other than exactly "designer" or "admin" gets flags 1 and 2.
  EXPECT_TEXT_EQ("250963", Text(ids[0], Model().users.PasswordAttr->IDA));
  EXPECT_TEXT_EQ("250963", Text(ids[1], Model().users.PasswordAttr->IDA));
  EXPECT_TEXT_EQ("x", Text(ids[2], Model().users.PasswordAttr->IDA));
  EXPECT_EQ("100", flags(ids[0]));
  // "Admin" meets both rules: it is the first match for "admin" without regard to case, which
  // brings the password and flag 1, and it is not exactly "admin", which brings flags 1 and 2. The
  // later exact "admin" meets neither and keeps "000" and its old password.
  EXPECT_EQ("110", flags(ids[1]));
  EXPECT_EQ("000", flags(ids[2]));
  EXPECT_EQ("110", flags(ids[3]));
  std::vector<TObjId> all = Objects(Model().users.UserClass->IDT);
  // The four users made above plus the administrator. Objects are in id order, so the one added by
  // the step is the last.
  ASSERT_EQ(5u, all.size());
  EXPECT_TEXT_EQ("administrator", Text(all.back(), Model().users.LoginAttr->IDA));
  EXPECT_TRUE(IsEmpty(all.back(), Model().users.PasswordAttr->IDA));
  EXPECT_EQ("011", flags(all.back()));
}

TEST_F(RetailTest, TheIntervalSwitchIsPutBackAlsoWhenARecalculationRaises) {
  TAttr* attr = Class(kIntervalIDT).Attrs->AttrByIDA(kIntervalIDA);
  SetVersion(6);
  // Both starting values are tried, so a step that simply left a fixed value behind would fail one
  // of the passes.
  for (std::uint8_t noted : {0, 1}) {
    attr->IntervalSwitch = noted;
    TaskOf({19})->Execute(Blocks());
    EXPECT_EQ(noted, attr->IntervalSwitch);
    // The step has raised the version to 7. Without going back to 6 the next run would skip it,
    // and the check of the switch would pass with nothing done.
    SetVersion(6);
  }
  // Without the global engine the recalculations cannot open their blocks.
  attr->IntervalSwitch = 0;
  // Execute still gets its engine as an argument; it is the recalculations inside the step that
  // look for the global one. The call returns the previous engine, which has to be put back before
  // the fixture is used further.
  TTransactionBlocks* engine = SetGlobalTransactionEngine(nullptr);
  EXPECT_THROW(TaskOf({19})->Execute(Blocks()), EKRException);
  SetGlobalTransactionEngine(engine);
  EXPECT_EQ(0, attr->IntervalSwitch);
  // A step that raises does not move the version on, so it is due again at the next start.
  EXPECT_EQ(6, Version());
}

TEST_F(RetailTest, TheReferenceFixUpSetsPointer38AndFlagsPointer13) {
  const TObjId settings = Make(kSettings::IDT);
  std::vector<TObjId> pointers;
  // 13 and 38 are the numbers the step acts on; 40 is there to show that another pointer stays
  // unflagged.
  for (int number : {13, 38, 40})
    pointers.push_back(Make(kPointer::IDT, [number] { QSetFloatValue(kPointer::Number, 0, number); }));
  {
    TWriteBlock block(Blocks());
    ASSERT_TRUE(QMakeObjectCurrent(kSuperObjectId));
    ASSERT_TRUE(QSetRefValue(kSuper::Settings, 0, settings));
    block.End(true);
  }
  for (TObjId id : pointers) ListIn(kSuper::Pointers, "", id);
  SetVersion(19);
  TaskOf({40})->Execute(Blocks());
  EXPECT_EQ(pointers[1], Ref(settings, kSettings::Pointers, 38));
  TReadBlock block(Blocks());
  EXPECT_TRUE(ReadObjAttrBoolByID(pointers[0], kPointer::Flag, 0));
  EXPECT_FALSE(ReadObjAttrBoolByID(pointers[2], kPointer::Flag, 0));
}

// --- imports -------------------------------------------------------------------------------------

std::string TenantLine(int i, const char* kind = "ФЛ") {
  const std::string n = std::to_string(i);
  return std::string(kind) + ";Фамилия" + n + ";Имя" + n + ";Отчество" + n +
         ";01.02.1970;4501;12345" + n + ";15.03.2001;ОВД;7701" + n +
         ";31.02.2005;Москва;+7;";
}

TEST_F(RetailTest, TheTenantImportTakesElevenLinesInBlocksOfTenAndOne) {
  std::string text = TenantLine(1, "ЮЛ") + "\r\n";
  for (int i = 1; i <= 10; ++i) text += TenantLine(i) + "\r\n";
  text += "\r\n" + TenantLine(11, "ИП");  // a blank line and no final line end
  ImportTenants(text);
  EXPECT_EQ(2, Blocks().Commits);
  EXPECT_EQ((std::vector<std::string>{"Импорт: 11   из 13", "Импорт: 13   из 13"}),
            LogStarting("Импорт:"));
  const std::vector<TObjId> tenants = Objects(kTenant::IDT);
  ASSERT_EQ(11u, tenants.size());
  EXPECT_EQ(11, SuperListCount(kSuper::Persons));
  const TObjId person = Ref(tenants[0], kTenant::Person, 1);
  EXPECT_TEXT_EQ("Фамилия1", Text(person, kPerson::Surname));
  EXPECT_TEXT_EQ("Отчество1", Text(person, kPerson::Patronymic));
  EXPECT_TEXT_EQ("Фамилия1 Имя1 Отчество1", Text(tenants[0], kTenant::FullName));
  EXPECT_EQ(DayOf(1970, 2, 1), Day(person, kPerson::BirthDate));
  EXPECT_EQ(DayOf(2001, 3, 15), Day(person, kPerson::PassportDate));
  EXPECT_TRUE(IsEmpty(person, kPerson::RegDate));  // 31.02 is no date
  const std::vector<TObjId> traders = Objects(kTenantRecord::SoleTraderIDT);
  ASSERT_EQ(1u, traders.size());
  // The "ИП" line came last, so its sole trader record must point to the tenant with the highest
  // id.
  EXPECT_EQ(tenants.back(), Ref(traders[0], kTenantRecord::Tenant));
}

// The kind table is global and would leak into other tests unless cleared. Codes "01" and "03"
// share one name, so their places look for files with the same prefix and are summed in one log
// line.
class RetailPhotoTest : public RetailTest {
 protected:
  void SetUp() override {
    RetailTest::SetUp();
    Installed = std::make_unique<test::TInstalledPictures>();
    PlaceKindTable() = {{"01", "Сектор А"}, {"02", "Сектор Б"}, {"03", "Сектор А"}};
  }
  void TearDown() override {
    PlaceKindTable().clear();
    Installed.reset();
    RetailTest::TearDown();
  }
  std::unique_ptr<test::TInstalledPictures> Installed;
};

TEST_F(RetailPhotoTest, PhotosGoToTheTenantsOfTheirPlaces) {
  ImportTenants(TenantLine(1) + "\n" + TenantLine(2) + "\n");
  const std::vector<TObjId> tenants = Objects(kTenant::IDT);
  // A file is found by the name behind the kind code and the place number padded to three digits:
  // code 01 and place 7 give "Сектор А - 007.jpg".
  Put("Сектор А - 007.jpg", "JPG1");
  Put("Сектор Б - 012.jpg", "JPG2");
  const std::string text =
      "ФЛ;01;7;Фамилия1;Имя1;Отчество1;;;;;;;;;\n"
      "ЮЛ;02;12;Фамилия2;Имя2;Отчество2;;;;;;;;;\n"
      "ФЛ;02;12;Фамилия2;Имя2;Отчество2;;;;;;;;;\n"
      "ФЛ;03;8;Фамилия1;Имя1;Отчество1;;;;;;;;;\n"   // no such file
      "ФЛ;99;7;Фамилия1;Имя1;Отчество1;;;;;;;;;\n"   // code not in the table
      "ФЛ;01;7;Нет;Такого;Арендатора;;;;;;;;;\n"
      "ФЛ;01;..\\7;Фамилия1;Имя1;Отчество1;;;;;;;;;\n";
  ImportPhotos(text, Path());
  auto photo = [&](TObjId id) { return Data->StoredPhoto(id); };
  // The stored picture reads back as its file's content behind "BMP:", which shows which file
  // reached which tenant.
  EXPECT_EQ("BMP:JPG1", photo(tenants[0]));
  EXPECT_EQ("BMP:JPG2", photo(tenants[1]));
  // The tenant import took one block for its two lines, so it is subtracted; two blocks remain for
  // the photos.
  EXPECT_EQ(2, Blocks().Commits - 1);
  const std::vector<std::string> log = Log();
  const auto summary = std::find(log.begin(), log.end(), "------------------------------");
  // Stops the test when the ruler is missing, since summary + 1 would then step past the end. The
  // totals have to be the last lines of the log.
  ASSERT_NE(log.end(), summary);
  EXPECT_EQ((std::vector<std::string>{"Сектор А: 2", "Сектор Б: 1", "всего: 3"}),
            std::vector<std::string>(summary + 1, log.end()));
  EXPECT_EQ(1u, LogStarting("Код вида места не найден: 99").size());
  // This is the place written as "..\7"; the numbers 7, 12 and 8 are accepted.
  EXPECT_EQ(1u, LogStarting("Неверный номер места: ").size());
}

TEST_F(RetailPhotoTest, AFileThatIsNoPictureEndsTheImport) {
  ImportTenants(TenantLine(1) + "\n");
  Put("Сектор А - 007.jpg", "GIF");
  EXPECT_THROW_MSG(ImportPhotos("ФЛ;01;7;Фамилия1;Имя1;Отчество1\n", Path()), EKRException,
                   "не картинка");
  EXPECT_EQ(1u, LogStarting("не картинка").size());
  // Takes the picture support away. Even an empty text raises now, so the check doesn't depend on
  // there being a line to import. The reset in TearDown then finds an empty pointer and does
  // nothing.
  Installed.reset();
  EXPECT_THROW_MSG(ImportPhotos("", Path()), EKRException, "загрузка изображений не подключена");
}

// Prepares what the contract import looks up: a category table, the place "007" with its kind, and
// two people listed by name, each with a seller card. Cards keeps the order of the names, so
// Cards[0] belongs to "Иванов И И". The category table is global and is cleared in TearDown.
class RetailContractTest : public RetailTest {
 protected:
  void SetUp() override {
    RetailTest::SetUp();
    PlaceCategoryTable() = {{"K1", "Павильон"}, {"K2", "Киоск"}};
    const TObjId kind = Make(kPlaceKindIDT, [] { QSetStrValue(kTextIDA, 0, "Павильон"); });
    ListIn(kSuper::PlaceKinds, "Павильон", kind);
    Place = Make(kPlace::IDT, [kind] {
      QSetStrValue(kPlace::Number, 0, "007");
      QSetRefValue(kPlace::Kind, 0, kind);
    });
    ListIn(kSuper::Places, "007", Place);
    for (const char* name : {"Иванов И И", "Петров П П"}) {
      const TObjId card = Make(kSellerCard::IDT);
      const TObjId person = Make(kTenant::IDT, [card] { QSetRefValue(kTenant::SellerCard, 0, card); });
      ListIn(kSuper::Persons, name, person);
      Cards.push_back(card);
    }
    // The preparations above committed a block per object and per list entry; from here the
    // counters show the import alone.
    Blocks().Commits = Blocks().Cancels = 0;
  }
  void TearDown() override {
    PlaceCategoryTable().clear();
    RetailTest::TearDown();
  }
  TObjId Place = 0;
  std::vector<TObjId> Cards;
};

TEST_F(RetailContractTest, EachPlaceMakesRecordsContractsAndLinksInOneBlock) {
  const std::string text =
      "шапка\n"
      "TSM;K1;7\n"
      "DOG;01.02.2020\n"
      "Иванов И И;1;2;3;4;5;6;7;8;9\n"
      "Иванов И И;a\n"
      "третья\n"
      "DOG;01.03.2020\n"
      "Иванов И И;1\n"  // the same first key: no record
      "Петров П П;b\n"
      "третья\n"
      "TSM;K1;8\n"  // no such place
      "DOG;01.03.2020\n"
      "x\ny\nz\n"
      "TSM;K9;7\n";  // no such category
  // Three lines follow each DOG line: the first gives a seller record, the second a contract. The
  // second DOG repeats the key "Иванов И И" in its first line, so there is one record but two
  // contracts, the later one for "Петров П П".
  ImportContracts(text);
  const std::vector<TObjId> records = Objects(kSellerRecord::IDT);
  ASSERT_EQ(1u, records.size());
  EXPECT_TEXT_EQ("Павильон_007_001", Text(records[0], kSellerRecord::Text));
  EXPECT_EQ(Place, Ref(records[0], kSellerRecord::Place));
  EXPECT_EQ(Cards[0], Ref(records[0], kSellerRecord::SellerCard));
  EXPECT_EQ(DayOf(2020, 2, 1), Day(records[0], kSellerRecord::Date));
  const std::vector<TObjId> contracts = Objects(kContract::IDT);
  ASSERT_EQ(2u, contracts.size());
  EXPECT_TEXT_EQ("Павильон_007_002", Text(contracts[1], kContract::Number));
  EXPECT_EQ(Cards[1], Ref(contracts[1], kContract::SellerCard));
  EXPECT_EQ(DayOf(2020, 3, 1), Day(contracts[1], kContract::From));
  EXPECT_EQ(DayOf(2020, 3, 1), Day(contracts[1], kContract::Concluded));
  // The earlier contract ends the day before the next one's date.
  EXPECT_EQ(DayOf(2020, 2, 29), Day(contracts[0], kContract::To));
  EXPECT_TRUE(IsEmpty(contracts[1], kContract::To));
  EXPECT_EQ(0, Day(contracts[0], kContract::DayZero));
  EXPECT_EQ(2u, Objects(kPlaceLink::IDT).size());
  // Place 007 is the single commit; the unknown place 008 and the unknown category K9 are logged
  // without one.
  EXPECT_EQ(1, Blocks().Commits);
  // 16 is the number of lines in the text, the heading included.
  EXPECT_EQ((std::vector<std::string>{"Павильон_007: 1    |2 / 16"}), LogStarting("Павильон_007:"));
  EXPECT_EQ(1u, LogStarting("НЕ найдено место: Павильон/008").size());
  EXPECT_EQ(1u, LogStarting("НЕ найдена категория: K9").size());
  EXPECT_EQ(std::vector<std::string>{"Импорт ЗАВЕРШЕН "}, LogStarting("Импорт ЗАВЕРШЕН"));
}

TEST_F(RetailContractTest, ALineOfAnotherKindInsideAPlaceRaisesTwo) {
  EXPECT_THROW_MSG(ImportContracts("TSM;K1;7\nDOG;01.02.2020\nИванов И И\na\nb\nЧТО;это\n"),
                   EKRException, "2");
  // The three lines before the odd one were complete, yet nothing of the place remains, because
  // its records and contracts share one block.
  EXPECT_TRUE(Objects(kSellerRecord::IDT).empty());
  EXPECT_EQ(0, Blocks().Commits);
  // A DOG group cut short by the end of the text, with one line instead of three, raises the same
  // message as a line of another kind.
  EXPECT_THROW_MSG(ImportContracts("TSM;K1;7\nDOG;01.02.2020\nИванов И И\n"), EKRException, "2");
  EXPECT_THROW(ImportContracts("TSM;K1;7\nDOG;когда-то\na\nb\nc\n"), EKRException);
}

TEST_F(RetailTest, TenantsWithPlacesMakeTenantsPlacesContractsAndSellers) {
  const std::string text =
      "1;ООО Ромашка;;;101;Павильон;Север;Д-1;01.01.2020;31.12.2020;Сидоров С С;05.01.2020;;\n"
      "2; Иванов  Иван Иванович ;серия 4501 номер 123456 выдан ОВД;;102;Павильон;Север;Д-2;"
      "01.01.2020;31.12.2020;;;;\n"
      "3;Петров Петр;102;Киоск;Юг;Д-3;01.02.2020;;Сидоров С С\n"
      "4;;103;Киоск;Юг;Д-4;;;\n"
      "5;Иванов Иван Иванович;;Киоск;Юг;Д-5;;;\n"
      "6;Иванов Иван Иванович;104;Киоск;Юг;;;;\n";
  ImportTenantsWithPlaces(text);
  EXPECT_EQ((std::vector<std::string>{"Арендатор не задан", "Торговое место не задано",
                                      "Номер договора не задан"}),
            [&] {
              std::vector<std::string> lines;
              for (const std::string& line : Log())
                if (line.find("не задан") != std::string::npos) lines.push_back(line);
              return lines;
            }());
  EXPECT_EQ(1u, LogStarting("num=1 ООО Ромашка").size());
  EXPECT_EQ(1, SuperListCount(kSuper::Legals));
  EXPECT_EQ(2, SuperListCount(kSuper::Persons));
  const std::vector<TObjId> tenants = Objects(kTenant::IDT);
  ASSERT_EQ(2u, tenants.size());
  // The source has spaces around the name and two inside it; the stored name has single ones.
  EXPECT_TEXT_EQ("Иванов Иван Иванович", Text(tenants[0], kTenant::FullName));
  EXPECT_TEXT_EQ("IP", Text(tenants[0], kTenant::Kind));
  EXPECT_TEXT_EQ("GR", Text(tenants[1], kTenant::Kind));
  const TObjId person = Ref(tenants[0], kTenant::Person, 1);
  EXPECT_TEXT_EQ("4501", Text(person, kPerson::PassportSeries));
  EXPECT_TEXT_EQ("123456", Text(person, kPerson::PassportNumber));
  EXPECT_TEXT_EQ("ОВД", Text(person, kPerson::PassportIssuer));
  EXPECT_EQ(1u, Objects(kTenantRecord::SoleTraderIDT).size());
  EXPECT_EQ(1u, Objects(kTenantRecord::GroupIDT).size());
  // Place 102 is made once and used by two contracts.
  EXPECT_EQ(2, SuperListCount(kSuper::Places));
  EXPECT_EQ(1, SuperListCount(kSuper::PlaceKinds));
  EXPECT_EQ(1, SuperListCount(kSuper::Sectors));
  const std::vector<TObjId> contracts = Objects(kContract::IDT);
  ASSERT_EQ(3u, contracts.size());
  EXPECT_NE(0u, Ref(contracts[0], kContract::Legal));
  EXPECT_EQ(tenants[0], Ref(contracts[1], kContract::Tenant));
  EXPECT_EQ(DayOf(2020, 2, 1), Day(contracts[2], kContract::Concluded));
  EXPECT_EQ(3u, Objects(kPlaceLink::IDT).size());
  EXPECT_EQ(1, SuperListCount(kSuper::Sellers));
  const std::vector<TObjId> cards = Objects(kSellerCard::IDT);
  ASSERT_EQ(2u, cards.size());
  EXPECT_EQ(DayOf(2020, 1, 5), Day(cards[0], kSellerCard::Date));
  EXPECT_EQ(2u, Objects(kSellerLink::IDT).size());
  EXPECT_EQ(1, Blocks().Commits);

  // Sellers of the places: the first contract of the place and its tenant.
  ImportSellers("101#Кузнецов К К#01.03.2020\n999#Кто-то\n102#\n");
  EXPECT_EQ(1u, LogStarting(".... ТОРГОВОЕ МЕСТО НЕ НАЙДЕНО 999").size());
  EXPECT_EQ(1u, LogStarting("ФИО продавца не задано").size());
  // One such line per input line, also for the two that fail: place 999 is unknown and place 102
  // comes without a seller's name.
  EXPECT_EQ(3u, LogStarting(".... торговое место ").size());
  const std::vector<TObjId> after = Objects(kSellerCard::IDT);
  ASSERT_EQ(3u, after.size());
  // Place 101 belongs to the first contract, whose tenant is the legal entity, so the new card
  // takes its reference from there.
  EXPECT_EQ(Ref(contracts[0], kContract::Legal), Ref(after.back(), kSellerCard::Legal));
  EXPECT_EQ(2, SuperListCount(kSuper::Sellers));
}

}  // namespace
}  // namespace kr
