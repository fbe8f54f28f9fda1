/*
 * Checks the form conversion map and the operations on configurations that work with it or with
 * form records: pairing redefined forms with their ancestors, dating, copying, deleting and
 * comparing. The first tests use a map of their own; the others use the global one behind
 * GetConvertMap, which has to be filled before the operation under test runs. Their two
 * configurations, Base and Other, share one store, where a record is found by its kind, a key of
 * class id and form GUID, and the configuration's GUID. Each of these tests writes records or map
 * entries, runs an operation and reads back the store, the result or the log.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert_fixture.h"
#include "foundation/cells/compressed_cell.h"
#include "platform/datetime.h"

namespace kr::test {
namespace {

using ::testing::ElementsAre;

TEST(ConvertMapTest, RecordRoundTripAndFirstMatchWins) {
  TConvertMap map;
  const TGUID a = NewGuid(), b = NewGuid();
  map.Add(40, 1, 700, a);
  map.Add(41, 1, 700, b);  // a second entry of the same UID is never the one found
  map.Add(40, 2, 701, b);
  TCellHolder cell(map.SaveToRecord());
  TConvertMap loaded;
  loaded.LoadFromRecord(cell.get());
  ASSERT_EQ(loaded.Count(), 3);
  EXPECT_EQ(loaded.ByUID(700)->ClassID, 40);
  // The second and third entries share b, so the GUID lookup also has to return the earlier one:
  // class 41, not 40.
  EXPECT_EQ(loaded.ByGUID(b)->ClassID, 41);
  EXPECT_EQ(loaded.ByClassIndex(40, 2)->OldFormUID, 701);
  EXPECT_TRUE(SameGuid(loaded.At(2)->FormGUID, b));
  EXPECT_EQ(loaded.ByUID(702), nullptr);
  // Class 41 and index 2 both occur in the map but not in one entry; the two must match together.
  EXPECT_EQ(loaded.ByClassIndex(41, 2), nullptr);
}

TEST(ConvertMapTest, DamagedRecordRaisesAndKeepsTheMap) {
  // Writes one entry at the path 1/1: class id, index, old form UID and GUID in places 1 to 4. The
  // flags leave out the GUID or store the class id as text, so each damaged record differs from a
  // good one in a single point.
  auto entry = [](TObjMaker& maker, bool guid, bool intAsText) {
    maker.EnterChild(1);
    maker.EnterChild(1);
    if (intAsText) maker.WriteString(1, "40"); else maker.WriteInteger(1, 40);
    maker.WriteInteger(2, 1);
    maker.WriteInteger(3, 700);
    if (guid) maker.SetCellAt(4, GuidToCell(NewGuid()));
    maker.LeaveChild();
    maker.LeaveChild();
  };
  struct Case {
    const char* what;
    // A function rather than a ready cell, so that each cell is made when its case runs and is
    // owned by that case's holder.
    std::function<PCell()> make;
  };
  const Case cases[] = {
      {"entry without GUID",
       [&] {
         TObjMaker maker(TObjMaker::CreateNew);
         entry(maker, false, false);
         return maker.DetachTree(true);
       }},
      {"class id as text",
       [&] {
         TObjMaker maker(TObjMaker::CreateNew);
         entry(maker, true, true);
         return maker.DetachTree(true);
       }},
      {"entry that is no node",
       [] {
         TObjMaker maker(TObjMaker::CreateNew);
         maker.EnterChild(1);
         // An integer stands in the place where the entry's node is expected.
         maker.WriteInteger(1, 5);
         maker.LeaveChild();
         return maker.DetachTree(true);
       }},
      {"not a tree", [] { return IntegerToCell(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TConvertMap map;
    // Put in before the load, to show that a failed load neither clears the map nor leaves part of
    // the damaged record in it.
    map.Add(1, 2, 3, NewGuid());
    TCellHolder cell(c.make());
    try {
      map.LoadFromRecord(cell.get());
      ADD_FAILURE() << "no error";
    } catch (const plat::Exception& e) {
      // The message has to name the damaged record.
      EXPECT_NE(e.Message.find("conv_map"), std::string::npos) << Utf8(e.Message);
    }
    ASSERT_EQ(map.Count(), 1);
    EXPECT_EQ(map.At(0)->OldFormUID, 3);
  }
}

// Fixture with a parent configuration and a child in the same store, and helpers that write form
// records directly, without the operations under test.
class ConvMapOpsTest : public ConvertTest {
 protected:
  void SetUp() override {
    ConvertTest::SetUp();
    UseContext();
    Base.GUID = "Forms";
    Base.SetStore(&CorrectGlobalConf().MainStore());
    Other.GUID = "C2";
    // This makes Base the parent of Other.
    Other.ParentGUID = "Forms";
    Other.SetStore(&CorrectGlobalConf().MainStore());
  }
  void TearDown() override {
    // The configurations are members and outlive this method, so they let go of the store before
    // the base fixture is torn down.
    Base.SetStore(nullptr);
    Other.SetStore(nullptr);
    ConvertTest::TearDown();
  }
  TFRStoreCustom& Store() { return CorrectGlobalConf().MainStore(); }
  // The form's type and kind are fixed, since the tests vary only its key, name and configuration.
  void PutDecl(TFRConfiguration& conf, std::int32_t idt, const TGUID& guid, const char* name) {
    TFormDecl decl;
    decl.GUID = guid;
    decl.Name = name;
    decl.FormType = ftClass;
    decl.FormKind = fkObject;
    TCellHolder cell(decl.SaveToRecord());
    Store().WriteFormRecord(kFormRecordDecl, MakeFormKey(idt, guid), conf.GUID, cell.get());
  }
  void PutHistory(TFRConfiguration& conf, std::int32_t idt, const TGUID& guid,
                  const std::vector<int>& checksums) {
    TFormHistory history;
    // Author and date follow from the checksum (checksum 2 gives the date 45002), so equal
    // checksum lists make equal histories.
    for (int checksum : checksums)
      history.Add(std::make_unique<TFormHistoryRec>("Иван", checksum, 45000 + checksum));
    TCellHolder cell(history.SaveToRecord());
    Store().WriteFormRecord(kFormRecordHistory, MakeFormKey(idt, guid), conf.GUID, cell.get());
  }
  // Takes ownership of the record: the holder frees it after the write, so the caller must pass a
  // fresh cell and not use it again.
  void PutRes(TFRConfiguration& conf, std::int32_t idt, const TGUID& guid, PCell record) {
    TCellHolder cell(record);
    Store().WriteFormRecord(kFormRecordRes, MakeFormKey(idt, guid), conf.GUID, cell.get());
  }
  bool Has(TFRConfiguration& conf, int kind, std::int32_t idt, const TGUID& guid) {
    return Store().FormRecordExists(kind, MakeFormKey(idt, guid), conf.GUID);
  }

  TFRConfiguration Base, Other;
};

TEST_F(ConvMapOpsTest, RedefinitionMapLogsWhatItCannotPair) {
  TConvertMap& map = GetConvertMap();
  const TGUID base = NewGuid(), redefined = NewGuid();
  map.Add(Model.Client, 2, UID(Model.Client, 2), base);
  map.Add(Model.Vip, 2, UID(Model.Vip, 2), redefined);  // paired with the entry above
  map.Add(Model.Client, 1, UID(Model.Client, 1), NewGuid());  // a base slot: skipped
  map.Add(Model.Vip, 1, 0, NewGuid());                       // an inherited slot
  // A redefined slot whose ancestor has no map entry, and one in a class without ancestors.
  TType* order = Decl().TypeByIDT(Model.Order);
  // The clone's ownership passes to the type. The new slot gets number 2, which the map entry
  // below and the expected log line rely on.
  order->Resources->AddSlot(rrsRedefined, CloneResourceFresh(&Res(Model.Order, 1)).release());
  map.Add(Model.Order, 2, 0, NewGuid());
  map.Add(Model.Client, 9, 0, NewGuid());  // no such slot

  std::unique_ptr<TC2Map> redefinitions = BuildRedefinitionMap();
  // Of the six entries only the redefined Vip form is paired. The result is keyed by the redefined
  // form's GUID, so looking up the ancestor's GUID finds nothing.
  ASSERT_EQ(redefinitions->Count(), 1);
  EXPECT_TRUE(SameGuid(redefinitions->ByGUID(redefined)->AncestorGUID, base));
  EXPECT_EQ(redefinitions->ByGUID(redefined)->Entry->ClassID, Model.Vip);
  EXPECT_EQ(redefinitions->ByGUID(base), nullptr);
  const std::string vip = std::to_string(Model.Vip), order_ = std::to_string(Model.Order),
                    client = std::to_string(Model.Client);
  // The lines follow the order in which the entries were added. An inherited slot and a slot that
  // does not exist give the same message, while the skipped base slot gives none.
  EXPECT_THAT(Lines("ScenarioCorrectCommon"),
              ElementsAre("Неожиданное состояние формы " + vip + ".1",
                          "Почему-то не найден предок переопределенной формы " + order_ + ".2",
                          "Неожиданное состояние формы " + client + ".9"));

  // The same class with its ancestor's entry missing.
  FreeConvertMap();
  // Freeing the map makes GetConvertMap start with an empty one, so the redefined form is now its
  // only entry.
  GetConvertMap().Add(Model.Vip, 2, UID(Model.Vip, 2), redefined);
  EXPECT_EQ(BuildRedefinitionMap()->Count(), 0);
  // The message names the ancestor's slot, Client.2, whose entry is missing, and not the Vip form
  // being processed. Only the last line is compared because the log still holds those of the first
  // run.
  EXPECT_EQ(Lines("ScenarioCorrectCommon").back(),
            "Не найдена запись к карте конвертации формы " + client + ".2");
}

TEST_F(ConvMapOpsTest, CorrectionTwoDatesFormsWithoutMapEntries) {
  const TGUID first = NewGuid(), second = NewGuid(), mapped = NewGuid();
  GetConvertMap().Add(Model.Client, 2, UID(Model.Client, 2), mapped);
  // All three forms get the same records; only the third has a map entry, and that is what the
  // dates checked below depend on.
  for (const TGUID& guid : {first, second, mapped}) {
    PutDecl(Other, Model.Client, guid, "");
    PutRes(Other, Model.Client, guid, OldRecord({}));
  }
  // Stored before the scenarios run; afterwards both configurations stand at version 3.
  Other.Version = 1;
  Store().WriteConfiguration(Other);
  const double before = plat::Now();
  ScenarioCorrection2();
  ScenarioCorrection3();
  EXPECT_EQ(VersionOf(CorrectGlobalConf().MainStore(), "C2"), 3);
  EXPECT_EQ(VersionOf(CorrectGlobalConf().MainStore(), "Forms"), 3);
  const double a = ReadConfigurationFormDecl(Other, MakeFormKey(Model.Client, first))->Created;
  const double b = ReadConfigurationFormDecl(Other, MakeFormKey(Model.Client, second))->Created;
  EXPECT_EQ(ReadConfigurationFormDecl(Other, MakeFormKey(Model.Client, mapped))->Created, 2.0);
  // Dates count days, so 1.0 / 86400 allows one second of slack. Taking the minimum leaves open
  // which of the two forms was dated first.
  EXPECT_GE(std::min(a, b), before - 1.0 / 86400);
  // The two dates must differ by 1 / 8640000000 of a day, which is ten microseconds. The tolerance
  // is tight: for values from 32768 to 65536 a double moves in steps of 2^-37, and the nearest
  // multiple, 16 steps or about 1.1642e-10, misses the exact 1.1574e-10 by about 7e-13.
  EXPECT_NEAR(std::abs(a - b), 1.0 / 8640000000.0, 1e-12);
}

TEST_F(ConvMapOpsTest, CopyTakesAncestorRecordsAndDefaultForms) {
  const TGUID guid = NewGuid(), keptList = NewGuid();
  // The form exists only in the ancestor class's records.
  PutDecl(Base, Model.Client, guid, "Карточка");
  // Declaration, resource and history are all stored under Client, while the copy below asks for
  // the form under Vip.
  PutRes(Base, Model.Client, guid, OldRecord({{1, 2}}));
  PutHistory(Base, Model.Client, guid, {1, 2});
  TFormTypeDecl defaults;
  defaults.ModifyFormGUID = guid;
  defaults.SelectFormGUID = guid;
  WriteClassFormDecl(Base, Model.Vip, defaults);
  TFormTypeDecl existing;
  // Other already has a list form for the class. The copy must add the two default forms from Base
  // to this record and not replace it.
  existing.ListFormGUID = keptList;
  WriteClassFormDecl(Other, Model.Vip, existing);

  const TFormKey key = MakeFormKey(Model.Vip, guid);
  // With false as the last argument the history is copied too. The records are read under the
  // ancestor's key but written under the Vip key that was asked for.
  CopyFormToConfiguration(Base, Other, key, false);
  EXPECT_TRUE(Has(Other, kFormRecordDecl, Model.Vip, guid));
  EXPECT_TRUE(Has(Other, kFormRecordRes, Model.Vip, guid));
  EXPECT_EQ(ReadConfigurationFormHistory(Other, key)->Count(), 2);
  EXPECT_EQ(ReadConfigurationFormDecl(Other, key)->Name, "Карточка");
  std::unique_ptr<TFormTypeDecl> copied = ReadClassFormDecl(Other, Model.Vip);
  ASSERT_TRUE(copied);
  EXPECT_TRUE(SameGuid(copied->ModifyFormGUID, guid));
  EXPECT_TRUE(SameGuid(copied->SelectFormGUID, guid));
  EXPECT_TRUE(SameGuid(copied->ListFormGUID, keptList));
  // Neither configuration names a default new form, so the merged record has none.
  EXPECT_TRUE(IsNullGuid(copied->NewFormGUID));
  EXPECT_EQ(FormFullCaption(Other, key), "ВИП-клиент.Карточка");
  EXPECT_EQ(CompareFormHistories(Base, Other, MakeFormKey(Model.Client, guid)),
            kHistoryFormMissing);  // the second has no such form under the class's key

  // Removes all three kinds of record from Other and leaves the source form in Base untouched.
  DeleteFormFromConfiguration(Other, key);
  for (int kind : {kFormRecordDecl, kFormRecordRes, kFormRecordHistory})
    EXPECT_FALSE(Has(Other, kind, Model.Vip, guid)) << kind;
  EXPECT_TRUE(Has(Base, kFormRecordDecl, Model.Client, guid));
}

TEST_F(ConvMapOpsTest, CopyWithoutHistoryStoresResourceDecompressed) {
  const TGUID guid = NewGuid();
  PutDecl(Base, Model.Client, guid, "Карточка");
  // Kept for the byte comparison below; the compressed copy is a separate cell that PutRes frees.
  TCellHolder plain(OldRecord({{1, 2}}));
  PutRes(Base, Model.Client, guid, ZCompressCell(plain.get(), kCellZip));
  PutHistory(Base, Model.Client, guid, {1});
  const TFormKey key = MakeFormKey(Model.Client, guid);
  CopyFormToConfiguration(Base, Other, key, true);
  TCellHolder res(Store().ReadFormRecord(kFormRecordRes, key, "C2"));
  ASSERT_TRUE(res);
  EXPECT_EQ(CellKind(res.get()), kCellTree);
  // The sizes must be equal before memcmp, which would otherwise read past the shorter cell.
  ASSERT_EQ(CellSize(res.get()), CellSize(plain.get()));
  EXPECT_EQ(std::memcmp(res.get(), plain.get(), CellSize(plain.get())), 0);
  EXPECT_FALSE(Has(Other, kFormRecordHistory, Model.Client, guid));
  // Base has no default forms for this class, so the copy creates no such record in Other.
  EXPECT_EQ(ReadClassFormDecl(Other, Model.Client), nullptr);
}

TEST_F(ConvMapOpsTest, CompareHistories) {
  struct Case {
    const char* what;
    bool firstDecl;
    std::vector<int> first;  // empty: no history record
    bool secondDecl;
    std::vector<int> second;
    int expected;
  };
  // {1, 2} against {1, 2, 3} is a matching start and counts as shorter; {1, 2} against {1, 5, 3}
  // differs at the second entry, which outweighs the length. A missing history gives the same
  // result on either side, as does a missing form, and the missing form is reported even when its
  // history is missing too.
  const Case cases[] = {
      {"equal", true, {1, 2}, true, {1, 2}, kHistoriesEqual},
      {"second one entry more", true, {1, 2}, true, {1, 2, 3}, kHistoryFirstShorter},
      {"first one entry more", true, {1, 2, 3}, true, {1, 2}, kHistorySecondShorter},
      {"an entry differs", true, {1, 2}, true, {1, 5, 3}, kHistoriesDiffer},
      {"first without history", true, {}, true, {1}, kHistoryFirstMissing},
      {"first without the form", false, {}, true, {1}, kHistoryFormMissing},
      {"second without history", true, {1}, true, {}, kHistoryFirstMissing},
      {"second without the form", true, {1}, false, {}, kHistoryFormMissing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new GUID for each case keeps it apart from the records that earlier cases left in the
    // shared store.
    const TGUID guid = NewGuid();
    if (c.firstDecl) PutDecl(Base, Model.Client, guid, "");
    if (!c.first.empty()) PutHistory(Base, Model.Client, guid, c.first);
    if (c.secondDecl) PutDecl(Other, Model.Client, guid, "");
    if (!c.second.empty()) PutHistory(Other, Model.Client, guid, c.second);
    EXPECT_EQ(CompareFormHistories(Base, Other, MakeFormKey(Model.Client, guid)), c.expected);
  }
}

}  // namespace
}  // namespace kr::test
