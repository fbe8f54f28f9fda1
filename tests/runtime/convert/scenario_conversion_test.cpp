/*
 * Runs the conversion on old stores and form files built in the test's folder, then opens the
 * resulting stores and checks versions, conversion map, declarations, addresses and log lines. An
 * old record passes through a map entry, which ties the old form's UID to a GUID, into records
 * keyed by class and GUID. The failure tests break one file call or damage a record, then check
 * what survived, some of them after a second run. Stores prepared for a run live in inner scopes
 * or helpers, so they are destroyed before the conversion opens the same files. The last test
 * checks the file name parser alone.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert_fixture.h"
#include "platform/file.h"
#include "platform/file_faults.h"
#include "platform/folder.h"

namespace kr::test {
namespace {

using ::testing::ElementsAre;

class ScenarioConversionTest : public ConvertTest {
 protected:
  // The old forms of the base configuration in the registry store of designer sessions:
  //   Client 1  addresses: Client 2 (converts), Client 3 (deleted), 0.0 (dummy), 999.1 (no such
  //             type), Client 9 (no such form), Order 1 (not in the store, so not in the map)
  //   Client 2, Vip 2 (addressing itself), Vip 4
  // and of configuration "C1" ("Первая", type 1): Client 1 addressing Client 1.
  void PutRegistryStore(const std::string& key) {
    TFROldStoreReg store(key);
    // Only "C1" gets a configuration record. The base configuration "Forms" exists here just as
    // the key of its form records, yet it too must come out with a version.
    PutOldConfiguration(store, "C1", "Первая", 1);
    PutOldRes(store, "Forms", Model.Client, 1,
              OldRecord({{Model.Client, 2}, {Model.Client, 3}, {0, 0}, {999, 1}, {Model.Client, 9},
                         {Model.Order, 1}}));
    PutOldRes(store, "Forms", Model.Client, 2, OldRecord({}));
    PutOldRes(store, "Forms", Model.Vip, 2, OldRecord({{Model.Vip, 2}}));
    PutOldRes(store, "Forms", Model.Vip, 4, OldRecord({}));
    PutOldRes(store, "C1", Model.Client, 1, OldRecord({{Model.Client, 1}}));
  }
  // An old-layout store in the forms folder with configuration "A" holding Client 1.
  void PutOldStg(const std::string& name) {
    // Client 2 is addressed but has no record of its own, so that address can convert only if
    // another store supplies the form.
    TFROldStoreZQSS store(Path("Forms/" + name));
    PutOldConfiguration(store, "A", "Альфа", 1);
    PutOldRes(store, "A", Model.Client, 1, OldRecord({{Model.Client, 1}, {Model.Client, 2}}));
  }
};

TEST_F(ScenarioConversionTest, RegistryStoreEndsInVersion3WithDroppedAddressesLogged) {
  Put("Scenario.krr", "");
  PutRegistryStore("Scenario");
  Run(/*designer=*/true);

  ASSERT_TRUE(OnDisk("ScenarioDesigner.stg"));
  // The new store reaches its final name by a rename, so a finished run may leave no ".tmp" beside
  // it.
  EXPECT_FALSE(OnDisk("ScenarioDesigner.stg.tmp"));
  TFRStoreZQSS store(Path("ScenarioDesigner.stg"));
  EXPECT_EQ(VersionOf(store, "Forms"), 3);
  EXPECT_EQ(VersionOf(store, "C1"), 3);
  std::unique_ptr<TFRConfiguration> c1 = store.ReadConfiguration("C1");
  EXPECT_EQ(c1->Name, "Первая");
  EXPECT_EQ(c1->ParentGUID, "Forms");
  EXPECT_EQ(c1->Type, 1);

  TConvertMap map = StoredMap(store);
  ASSERT_EQ(map.Count(), 4);  // Client 1 and 2, Vip 2 and 4: Order 1 was in no store
  // The GUIDs are not known before the run, so the map is the way from an old form's UID to its
  // converted records. The count asserted above guards these unchecked lookups.
  const TGUID card = map.ByUID(UID(Model.Client, 1))->FormGUID;
  const TGUID list = map.ByUID(UID(Model.Client, 2))->FormGUID;
  const TGUID vipList = map.ByUID(UID(Model.Vip, 2))->FormGUID;
  // The map entry of Vip 2 keeps the GUID given at conversion. The correction then moves the form
  // to the GUID of Client 2, so this entry's GUID no longer finds a declaration, as checked below.
  EXPECT_EQ(map.ByUID(UID(Model.Vip, 2))->ClassID, Model.Vip);

  // Declarations carry the old forms' names, kinds and old indexes as their dates.
  std::unique_ptr<TFormDecl> cardDecl = DeclOf(store, "Forms", Model.Client, card);
  ASSERT_TRUE(cardDecl);
  EXPECT_EQ(cardDecl->Name, "Карточка");
  EXPECT_EQ(cardDecl->FormType, ftClass);
  EXPECT_EQ(cardDecl->FormKind, fkObject);
  EXPECT_EQ(cardDecl->Created, 1.0);
  EXPECT_EQ(DeclOf(store, "Forms", Model.Client, list)->Created, 2.0);

  // The redefining form moved onto its ancestor form's GUID, its address and the class's
  // default list form with it.
  EXPECT_FALSE(DeclOf(store, "Forms", Model.Vip, vipList));
  std::unique_ptr<TFormDecl> moved = DeclOf(store, "Forms", Model.Vip, list);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Name, "Список ВИП");
  // Vip 2 addressed itself, so its one address must follow the move: class Vip with the GUID of
  // Client 2. An address left on the former GUID would point at no form.
  std::vector<TFoundAddr> self = ResAddrs(store, "Forms", Model.Vip, list);
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].IDT, Model.Vip);
  EXPECT_TRUE(SameGuid(self[0].GUID, list));
  TCellHolder vipClass(store.ReadClassDecl(Model.Vip, "Forms"));
  TFormTypeDecl vipDecl;
  vipDecl.LoadFromRecord(vipClass.get());
  EXPECT_TRUE(SameGuid(vipDecl.ListFormGUID, list));
  TCellHolder clientClass(store.ReadClassDecl(Model.Client, "Forms"));
  TFormTypeDecl clientDecl;
  clientDecl.LoadFromRecord(clientClass.get());
  EXPECT_TRUE(SameGuid(clientDecl.ModifyFormGUID, card));
  EXPECT_TRUE(SameGuid(clientDecl.ListFormGUID, list));
  // The fixture gives Client a modify form and a list form but no form for new objects, so this
  // default stays null.
  EXPECT_TRUE(IsNullGuid(clientDecl.NewFormGUID));
  // Every converted configuration got the classes' default forms, so both are corrected.
  const std::string corrected = "Произведена корректировка форм по умолчанию в классе \"ВИП-клиент\"";
  // The line names the class but not the configuration, which is why "Forms" and "C1" leave two
  // identical lines.
  EXPECT_THAT(Lines("ScenarioCorrect3"), ElementsAre(corrected, corrected));

  // Addresses: converted, emptied, or dropped with a line each.
  std::vector<TFoundAddr> addrs = ResAddrs(store, "Forms", Model.Client, card);
  // Six addresses went in and two remain: Client 2 now holds the GUID of the list form, and the
  // dummy 0.0 became an address with class 0 and a null GUID. The other four, Client 3, 999.1,
  // Client 9 and Order 1, were dropped.
  ASSERT_EQ(addrs.size(), 2u);
  EXPECT_EQ(addrs[0].Kind, TOMFormAddr::kKind);
  EXPECT_EQ(addrs[0].IDT, Model.Client);
  EXPECT_TRUE(SameGuid(addrs[0].GUID, list));
  EXPECT_EQ(addrs[1].Kind, TOMFormAddr::kKind);
  EXPECT_EQ(addrs[1].IDT, 0);
  EXPECT_TRUE(IsNullGuid(addrs[1].GUID));
  const std::string context = "Conf=Forms, IDT=Клиент(" + std::to_string(Model.Client) +
                              "), IDF=Карточка(1), UID=" + std::to_string(UID(Model.Client, 1));
  const std::string client = "Клиент(" + std::to_string(Model.Client) + ")";
  // Five lines for six addresses: the converted one is silent, while the dummy is reported
  // although it is kept. ElementsAre also fixes the order, which is that of the addresses in the
  // record. Names and UIDs appear only as far as the address could be resolved: 999 stays a bare
  // number, Client 9 has no form name, and Order 1 is fully named because the model knows it and
  // only the map does not.
  EXPECT_THAT(
      Lines("ScenarioConvert1"),
      ElementsAre("Не удалось сконвертировать адрес: IDT=" + client + ", IDF=Удаленная(3), UID=" +
                      std::to_string(UID(Model.Client, 3)) + " в форме " + context +
                      ". Причина: Форма удалена",
                  "Найден адрес пустышка в форме " + context,
                  "Не удалось сконвертировать адрес: IDT=999, IDF=1 в форме " + context +
                      ". Причина: Неверный индекс типа",
                  "Не удалось сконвертировать адрес: IDT=" + std::to_string(Model.Client) +
                      ", IDF=9 в форме " + context + ". Причина: Неверный индекс формы",
                  "Не удалось сконвертировать адрес: IDT=Заказ(" + std::to_string(Model.Order) +
                      "), IDF=Заказ(1), UID=" + std::to_string(UID(Model.Order, 1)) +
                      " в форме " + context + ". Причина: Форма не найдена в карте конвертации"));

  // Each converted form has a history of one entry; the other configuration got its own copy
  // of the form under the same GUID.
  TCellHolder history(
      store.ReadFormRecord(kFormRecordHistory, MakeFormKey(Model.Client, card), "Forms"));
  TFormHistory versions;
  versions.LoadFromRecord(history.get());
  ASSERT_EQ(versions.Count(), 1);
  EXPECT_EQ(versions.GetRec(0)->UserName, CurrentUserName());
  // "C1" holds its own record of Client 1, which addressed Client 1. One map serves both
  // configurations, so the record key and the address inside it use the same GUID as in "Forms".
  std::vector<TFoundAddr> inC1 = ResAddrs(store, "C1", Model.Client, card);
  ASSERT_EQ(inC1.size(), 1u);
  EXPECT_TRUE(SameGuid(inC1[0].GUID, card));
}

TEST_F(ScenarioConversionTest, FailedRegistryConversionLeavesNoStoreBehind) {
  Put("Scenario.krr", "");
  PutRegistryStore("Scenario");
  for (plat::TFileCallKind kind : {plat::TFileCallKind::kWrite, plat::TFileCallKind::kRename}) {
    SCOPED_TRACE(plat::FileCallKindName(kind));
    // Index counts matching calls from 1, so the first write or rename fails. The prefix has no
    // extension and thus covers both the ".tmp" and the ".stg" name. The scope ends with each
    // pass, so one fault cannot reach the next.
    plat::TFileFaultScope fault({.Kind = kind, .Index = 1, .PathPrefix = Path("ScenarioDesigner")});
    EXPECT_ANY_THROW(Run(/*designer=*/true));
    // Shows that the throw came with the planned fault in play. Without this check the test would
    // also pass on an unrelated error.
    EXPECT_TRUE(fault.Fired());
    EXPECT_FALSE(OnDisk("ScenarioDesigner.stg"));
    EXPECT_FALSE(OnDisk("ScenarioDesigner.stg.tmp"));
  }
  // With no fault set, the same registry data must convert in full: four map entries and "C1" at
  // version 3. So the failed attempts may not consume or alter the old records.
  Run(/*designer=*/true);
  TFRStoreZQSS store(Path("ScenarioDesigner.stg"));
  EXPECT_EQ(StoredMap(store).Count(), 4);
  EXPECT_EQ(VersionOf(store, "C1"), 3);
}

TEST_F(ScenarioConversionTest, RegistryMapKeptWhenALaterStepFails) {
  Put("Scenario.krr", "");
  PutRegistryStore("Scenario");
  MakeFolder("FormsDesigner");
  {
    // A second old store, in the forms folder of designer sessions, gives the run a later step
    // that can fail.
    TFROldStoreZQSS store(Path("FormsDesigner/old.stg"));
    PutOldConfiguration(store, "A", "Альфа", 1);
    PutOldRes(store, "A", Model.Client, 1, OldRecord({}));
  }
  {
    // The prefix confines the fault to the forms folder, so the rename that puts
    // "ScenarioDesigner.stg" in place still succeeds.
    plat::TFileFaultScope fault(
        {.Kind = plat::TFileCallKind::kRename, .Index = 1, .PathPrefix = Path("FormsDesigner")});
    EXPECT_ANY_THROW(Run(/*designer=*/true));
    EXPECT_TRUE(fault.Fired());
  }
  // The registry store is in place and is not converted again: its map must be there too.
  TFRStoreZQSS store(Path("ScenarioDesigner.stg"));
  // Still 4, since the store in the forms folder holds only Client 1, which the registry store has
  // already brought into the map.
  EXPECT_EQ(StoredMap(store).Count(), 4);
}

TEST_F(ScenarioConversionTest, FreshStoreGetsBaseConfigurationAndPresentStoreIgnoresRegistry) {
  Run();
  {
    TFRStoreZQSS store(Path("Scenario.stg"));
    std::unique_ptr<TFRConfiguration> base = store.ReadConfiguration("Forms");
    ASSERT_TRUE(base);
    EXPECT_EQ(base->Version, 3);
    EXPECT_EQ(base->Name, "Базовая конфигурация");
    // StoredMap turns an absent record into an empty map, so a count of 0 alone does not tell an
    // empty map from none. The check of the raw record does.
    EXPECT_EQ(StoredMap(store).Count(), 0);
    // Nothing was converted: no map is written.
    EXPECT_FALSE(TCellHolder(store.ReadConvMap()));
  }
  // The store now exists: an old registry store of user sessions is left alone.
  Put("ScenarioUser.krr", "");
  PutRegistryStore("ScenarioUser");
  Run();
  TFRStoreZQSS store(Path("Scenario.stg"));
  EXPECT_EQ(StoredMap(store).Count(), 0);
  plat::TStringList names;
  store.ListConfigurations(names);
  // Only the base configuration is listed. Had the registry store been read, "C1" would make it
  // two.
  EXPECT_EQ(names.Count(), 1);
}

TEST_F(ScenarioConversionTest, OldStgFilesConvertedOthersLeftAlone) {
  MakeFolder("Forms");
  PutOldStg("old.stg");
  Put("Forms/junk.stg", std::string(4096, 'x'));
  // A store of the current layout whose first configuration has version 1.
  const TGUID kept = NewGuid();
  {
    // This store needs no change of layout, only the corrections from version 1 to 3, so it must
    // be updated in place without a ".old" copy. Its form has a GUID of its own and comes from no
    // old form.
    TFRStoreZQSS current(Path("Forms/current.stg"));
    TFRConfiguration configuration;
    configuration.GUID = "B";
    configuration.ParentGUID = "Forms";
    configuration.Type = 1;
    configuration.Version = 1;
    current.WriteConfiguration(configuration);
    TFormDecl decl;
    decl.GUID = kept;
    decl.Created = 5;
    TCellHolder cell(decl.SaveToRecord());
    current.WriteFormRecord(kFormRecordDecl, MakeFormKey(Model.Client, kept), "B", cell.get());
  }
  Run();

  // The original store is kept with the extension changed to ".old", and the converted one takes
  // over the name "old.stg".
  EXPECT_TRUE(OnDisk("Forms/old.old"));
  EXPECT_FALSE(OnDisk("Forms/old.tmp"));
  EXPECT_FALSE(OnDisk("Forms/current.old"));
  EXPECT_FALSE(OnDisk("Forms/junk.old"));
  EXPECT_EQ(Get("Forms/junk.stg"), std::string(4096, 'x'));
  // The map lives in the main store even for forms that were converted inside the forms folder.
  TFRStoreZQSS main(Path("Scenario.stg"));
  const TGUID card = StoredMap(main).ByUID(UID(Model.Client, 1))->FormGUID;
  {
    TFRStoreZQSS converted(Path("Forms/old.stg"));
    EXPECT_EQ(VersionOf(converted, "A"), 3);
    std::vector<TFoundAddr> addrs = ResAddrs(converted, "A", Model.Client, card);
    ASSERT_EQ(addrs.size(), 1u);  // Client 2 has no resource in any store
    EXPECT_TRUE(SameGuid(addrs[0].GUID, card));
  }
  TFRStoreZQSS current(Path("Forms/current.stg"));
  EXPECT_EQ(VersionOf(current, "B"), 3);
  ASSERT_TRUE(DeclOf(current, "B", Model.Client, kept));
  // The corrections must carry the declaration through unchanged: 5 was written and 5 must be read
  // back.
  EXPECT_EQ(DeclOf(current, "B", Model.Client, kept)->Created, 5.0);
}

TEST_F(ScenarioConversionTest, FailedOrInterruptedStepTwoIsCompletedByTheNextRun) {
  struct Case {
    const char* what;
    plat::TFileCallKind kind;
    int index;
    const char* prefix;     // under the forms folder
    bool tmpLeft, oldLeft;  // what the failed run leaves beside "old.stg"
  };
  // The new store is written as "old.tmp", then "old.stg" is renamed to "old.old", then "old.tmp"
  // to "old.stg". If the second rename fails, both "old.tmp" and "old.old" remain and "old.stg" is
  // missing. If an earlier call fails, the half-made "old.tmp" is removed and "old.stg" stays as
  // it was.
  const Case cases[] = {
      {"between the renames", plat::TFileCallKind::kRename, 2, "", true, true},
      {"first rename", plat::TFileCallKind::kRename, 1, "", false, false},
      {"writing the new store", plat::TFileCallKind::kWrite, 3, "old.tmp", false, false},
      {"syncing the new store", plat::TFileCallKind::kSync, 1, "old.tmp", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from nothing. An "old.old" or a map left by the case before would change
    // both the path taken and the checks below.
    plat::DeleteTree(Path("Forms"));
    plat::DeleteFile(Path("Scenario.stg"));
    MakeFolder("Forms");
    PutOldStg("old.stg");
    {
      plat::TFileFaultScope fault(
          {.Kind = c.kind, .Index = c.index, .PathPrefix = Path("Forms/" + std::string(c.prefix))});
      EXPECT_ANY_THROW(Run());
      EXPECT_TRUE(fault.Fired());
    }
    EXPECT_EQ(OnDisk("Forms/old.tmp"), c.tmpLeft);
    EXPECT_EQ(OnDisk("Forms/old.old"), c.oldLeft);
    // "old.stg" is missing exactly when it has already been renamed to "old.old".
    EXPECT_EQ(OnDisk("Forms/old.stg"), !c.oldLeft);

    // The second run starts from two kinds of state: "old.stg" missing with the renames half done,
    // or "old.stg" intact with the conversion to be made again. Both must end in the same files.
    Run();
    EXPECT_FALSE(OnDisk("Forms/old.tmp"));
    EXPECT_TRUE(OnDisk("Forms/old.old"));
    TFRStoreZQSS converted(Path("Forms/old.stg"));
    EXPECT_EQ(VersionOf(converted, "A"), 3);
    plat::TStringList forms;
    converted.ListFormRecords(kFormRecordRes, Model.Client, forms, "A");
    // One record shows that the repeated attempt did not add the form a second time under another
    // GUID.
    ASSERT_EQ(forms.Count(), 1);
    // The map still knows which old form the converted one is.
    TFRStoreZQSS main(Path("Scenario.stg"));
    const TConvertMap map = StoredMap(main);
    const TCVMapRec* entry = map.ByUID(UID(Model.Client, 1));
    ASSERT_TRUE(entry);
    TGUID converted_guid;
    // Form records are listed by the GUID in hexadecimal, which is turned back into bytes to
    // compare it with the map.
    ASSERT_TRUE(HexToBytes16(forms.Strings(0), &converted_guid));
    // The GUID in the map and the one in the store must agree, whichever run assigned it. A map
    // lost with the failed run, or a new GUID given only on one side, would break the link to the
    // old form.
    EXPECT_TRUE(SameGuid(entry->FormGUID, converted_guid));
  }
}

TEST_F(ScenarioConversionTest, HalfMadeTmpDoesNotStopConversion) {
  MakeFolder("Forms");
  PutOldStg("old.stg");
  // Here "old.tmp" stands beside an intact "old.stg", unlike the state between the renames, where
  // "old.stg" is gone. Its content is no store, so it must be discarded and the conversion made
  // from "old.stg".
  Put("Forms/old.tmp", "half");
  Run();
  EXPECT_TRUE(OnDisk("Forms/old.old"));
  EXPECT_FALSE(OnDisk("Forms/old.tmp"));
  TFRStoreZQSS converted(Path("Forms/old.stg"));
  EXPECT_EQ(VersionOf(converted, "A"), 3);
}

TEST_F(ScenarioConversionTest, ExternalFormMapKeptWhenACorrectionFails) {
  MakeFolder("Forms");
  const std::string card = std::to_string(UID(Model.Client, 1)) + ".fr";
  {
    // An external form file is named by the old form's UID in decimal, so the name alone tells
    // which form it holds.
    TCellHolder record(OldRecord({}));
    SaveCellToFile(record.get(), Path("Forms/" + card));
  }
  // A store whose form declaration is damaged stops correction #2.
  {
    TFRStoreZQSS damaged(Path("Forms/damaged.stg"));
    TFRConfiguration configuration;
    configuration.GUID = "B";
    configuration.ParentGUID = "Forms";
    // At version 1 the corrections are still due, so the run has to read the damaged declaration.
    configuration.Version = 1;
    damaged.WriteConfiguration(configuration);
    // A plain string cell stands where a declaration record belongs, so the store itself opens and
    // the failure comes only when the declaration is loaded.
    TCellHolder cell(StringToCell("не декларация"));
    damaged.WriteFormRecord(kFormRecordDecl, MakeFormKey(Model.Client, NewGuid()), "B",
                            cell.get());
  }
  EXPECT_ANY_THROW(Run());
  // The file is renamed and never converted again: the map must know its form.
  ASSERT_TRUE(OnDisk("Forms/" + card + ".old"));
  TFRStoreZQSS main(Path("Scenario.stg"));
  EXPECT_TRUE(StoredMap(main).ByUID(UID(Model.Client, 1)) != nullptr);
}

TEST_F(ScenarioConversionTest, ExternalFormFilesGoIntoOneConfiguration) {
  MakeFolder("Forms");
  auto putFile = [&](const std::string& name, PCell record) {
    TCellHolder holder(record);
    SaveCellToFile(holder.get(), Path("Forms/" + name));
  };
  const std::string card = std::to_string(UID(Model.Client, 1)) + ".fr";
  const std::string report = std::to_string(UID(Model.Vip, 4)) + ".fr";
  // A name of 32 hexadecimal digits is not a decimal UID, so this file must stay where it is.
  const std::string override = "0123456789ABCDEF0123456789ABCDEF.fr";
  // Files convert in listing order, each form mapped before its content: the card can name
  // itself, and a deleted form is dropped.
  putFile(card, OldRecord({{Model.Client, 1}, {Model.Client, 3}}));
  putFile(report, OldRecord({}));
  putFile("99999.fr", OldRecord({}));
  putFile(override, OldRecord({}));
  // The name is the valid UID of Order 1 but the content is unreadable. The file must stay, and
  // the form may not enter the map, which is why the map count below is 2.
  Put("Forms/" + std::to_string(UID(Model.Order, 1)) + ".fr", "not a cell");
  Run();

  // For form files ".old" is added after the full name, whereas a store has its extension
  // replaced.
  EXPECT_TRUE(OnDisk("Forms/" + card + ".old"));
  EXPECT_TRUE(OnDisk("Forms/" + report + ".old"));
  EXPECT_FALSE(OnDisk("Forms/" + card));
  EXPECT_TRUE(OnDisk("Forms/99999.fr"));
  EXPECT_TRUE(OnDisk("Forms/" + override));
  EXPECT_FALSE(OnDisk("Forms/" + override + ".old"));
  EXPECT_TRUE(OnDisk("Forms/" + std::to_string(UID(Model.Order, 1)) + ".fr"));

  TFRStoreZQSS main(Path("Scenario.stg"));
  TConvertMap map = StoredMap(main);
  ASSERT_EQ(map.Count(), 2);
  TFRStoreZQSS external(Path("Forms/extforms.stg"));
  plat::TStringList names;
  external.ListConfigurations(names);
  // Both converted files share one configuration. Its GUID is made by the run, so it is taken from
  // the list and checked only for its length of 32.
  ASSERT_EQ(names.Count(), 1);
  std::unique_ptr<TFRConfiguration> configuration = external.ReadConfiguration(names.Strings(0));
  EXPECT_EQ(configuration->Name, "Внешние формы");
  EXPECT_EQ(configuration->ParentGUID, "Forms");
  EXPECT_EQ(configuration->Type, 1);
  EXPECT_EQ(configuration->Version, 3);
  EXPECT_EQ(configuration->GUID.size(), 32u);
  const TGUID cardGuid = map.ByUID(UID(Model.Client, 1))->FormGUID;
  const TGUID reportGuid = map.ByUID(UID(Model.Vip, 4))->FormGUID;
  ASSERT_TRUE(DeclOf(external, configuration->GUID, Model.Vip, reportGuid));
  std::vector<TFoundAddr> addrs = ResAddrs(external, configuration->GUID, Model.Client, cardGuid);
  // The card named itself and the deleted Client 3, and only the address to itself remains.
  ASSERT_EQ(addrs.size(), 1u);
  EXPECT_TRUE(SameGuid(addrs[0].GUID, cardGuid));
  std::vector<std::string> lines = Lines("ScenarioConvert1");
  ASSERT_EQ(lines.size(), 2u);
  // Counted instead of compared in order, so the test does not depend on which file is handled
  // first. Each match adds 1. Three files were left in place, yet only one of them is reported as
  // refused.
  int dropped = 0, refused = 0;
  for (const std::string& line : lines) {
    dropped += line.find("в форме Conf=Внешние формы, IDT=Клиент") != std::string::npos &&
               line.find("Причина: Форма удалена") != std::string::npos;
    refused += line.starts_with("Не удалось сконвертировать внешнюю форму");
  }
  EXPECT_EQ(dropped, 1);
  EXPECT_EQ(refused, 1);
}

// The UID is read as an unsigned 32-bit number and returned in a signed one, so 4294967295 is
// accepted and gives -1, while 4294967296 is one too large and is refused. Refusing "123.fr.old"
// keeps files that were already converted from being taken up again.
TEST(OldFormFileNameTest, OnlyDecimalDigitsOfA32BitNumber) {
  struct Case {
    const char* name;
    bool old;
    std::int32_t uid;
  };
  const Case cases[] = {
      {"123.fr", true, 123},
      {"0.fr", true, 0},
      {"4294967295.fr", true, -1},
      {"4294967296.fr", false, 0},
      {"12345678901.fr", false, 0},
      {"12a.fr", false, 0},
      {"x123.fr", false, 0},
      {".fr", false, 0},
      {"123.fr.old", false, 0},
      {"123.frm", false, 0},
      {"0123456789ABCDEF0123456789ABCDEF.fr", false, 0},
      {"01234567890123456789012345678901.fr", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t uid = 0;
    EXPECT_EQ(ParseOldFormFileName(c.name, uid), c.old) << c.name;
    // The UID is compared only for accepted names, so the test sets no rule for its value after a
    // refusal.
    if (c.old) {
      EXPECT_EQ(uid, c.uid) << c.name;
    }
  }
}

}  // namespace
}  // namespace kr::test
