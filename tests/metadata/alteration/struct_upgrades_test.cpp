/*
 * Checks how a stored declaration is brought up to structure version 16, as a whole through
 * UpgradeStructure and step by step through single constructor calls. Each test prepares a
 * declaration, hands it to a rig with a constructor and a counting keeper, and then reads either
 * the stored copy, which shows what was saved, or the live declaration, which shows what a step or
 * a rollback left. Steps called singly are placed between BeginAlteration and
 * EndAlteration(false). A fake set of entity services, in force while it is in scope, counts the
 * calls and can be told to fail or to lose saves.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "metadata/entities/entity_services.h"
#include "metadata/constructor/meta_constructor.h"
#include "platform/exception.h"
#include "relation_ops_test_support.h"
#include "support/text_print.h"
#include "upgrade_fixture.h"

namespace kr {
namespace {

using test::AddAttr;
using test::AddClass;
using test::AddSocket;
using test::LinkSource;
using test::MakeRelationEnd;
using test::NewStandardDeclaration;
using test::TFakeServices;
using test::TRecordKeeper;
using test::TrashGUID;
using test::TUpgradeRig;
using test::VersionZeroDeclaration;

// Expected on class 32 by two tests, one starting from version zero and one from version 12, where
// the class is recognised by its old internal name.
constexpr const char* UserGUID = "{EEFF6B86-A740-4C82-B4CE-B7D04E644032}";
constexpr const char* UserNameGUID = "{F5823C79-F64A-4F21-9BF6-30F0F4CF06EB}";

TEST(StructUpgradeTest, VersionZeroIsUpgradedStepByStepToSixteen) {
  TFakeServices services;
  auto fixture = VersionZeroDeclaration();
  TUpgradeRig rig(*fixture);
  rig.constructor->UpgradeStructure();

  // The checks read the copy that reached the keeper, not the constructor's live declaration, so
  // they cover the saving of each result as well as its calculation.
  std::unique_ptr<TDeclaration> stored = rig.keeper->StoredCopy();
  TDeclaration& d = *stored;
  EXPECT_EQ(16, d.StructureVersion);
  // Event-discrete type under "Число" alone.
  ASSERT_EQ(1, d.TypeByIDT(20)->Ancestors->Count());
  EXPECT_EQ(15, d.TypeByIDT(20)->Ancestors->TypeAt(1)->IDT);
  // Conglomerate numbers compacted in their old order: 1, 5, 0x1000010, 0x1000020, 0x3000000.
  TType* goods = d.TypeByIDT(33);
  EXPECT_EQ(1, d.TypeByIDT(1)->CID);
  EXPECT_EQ(2, d.TypeByIDT(34)->CID);
  // The class and its attribute 5 both end at 3, so members of one group still share a number. The
  // five old numbers become 1 to 5 by rank: 5 turns into 2, 0x1000010 into 3, 0x1000020 into 4 and
  // 0x3000000 into 5.
  EXPECT_EQ(3, goods->CID);
  EXPECT_EQ(3, goods->Attrs->AttrByIDA(5)->CID);
  EXPECT_EQ(4, goods->Attrs->AttrByIDA(4)->CID);
  EXPECT_EQ(5, goods->Attrs->AttrByIDA(5)->Sockets->SocketByIDS(1)->CID);
  // Relation ends lose their names; the current user is stored as kind 2; old physics bits go.
  EXPECT_TEXT_EQ("", goods->Attrs->AttrByIDA(6)->Name);
  EXPECT_TEXT_EQ("", d.TypeByIDT(34)->Attrs->AttrByIDA(4)->Name);
  EXPECT_EQ(2, d.TypeByIDT(30)->AttrByName("текущий пользователь")->Store);
  EXPECT_EQ(0, goods->Attrs->AttrByIDA(4)->Physic);
  // SELF of every class is narrowed to its class.
  for (std::int32_t idt : {29, 30, 31, 32, 33, 34})
    EXPECT_EQ(d.TypeByIDT(idt), d.TypeByIDT(idt)->Attrs->AttrByIDA(IDA_SELF)->ValueType()) << idt;
  EXPECT_TRUE(d.TypeByIDT(30)->AttrByGUID(TrashGUID)->Hidden);
  // Restore triggers recomputed by the editable attribute's rules.
  EXPECT_EQ(11, goods->Attrs->AttrByIDA(6)->RstrDelTrgr);
  EXPECT_EQ(20, goods->Attrs->AttrByIDA(6)->RstrLackTrgr);
  // The system classes take their GUIDs by their old names; the standard types theirs.
  EXPECT_TEXT_EQ(UserGUID, d.TypeByIDT(32)->GUID);
  EXPECT_TEXT_EQ(UserNameGUID, d.TypeByIDT(32)->Attrs->AttrByIDA(4)->GUID);
  EXPECT_TEXT_EQ("{1688BD9F-8DC8-437C-B1BD-0200099791E4}", d.TypeByIDT(1)->GUID);
  EXPECT_TEXT_EQ("{6EE7D22B-F703-44CA-9A4D-8433A0708F38}", d.TypeByIDT(31)->GUID);
  // Value slot numbers for the stored attributes only.
  EXPECT_EQ(1, goods->Attrs->IDVByIDA(4));
  EXPECT_EQ(0, goods->Attrs->IDVByIDA(5));
  EXPECT_EQ(2, goods->Attrs->IDVByIDA(6));
  // The dynamic attribute's source was made inactive once and then left alone.
  EXPECT_EQ(2, services.Stored["33.5.1"].Activity);
  // One save means that the correction looked at the connection again, found it settled and
  // stopped; a later test covers the case where it never settles.
  EXPECT_EQ(1, services.ConnectionSaves);
  EXPECT_EQ(1, services.FuncCorrections);
}

TEST(StructUpgradeTest, CurrentVersionIsLeftAloneWithoutAlteration) {
  auto fixture = NewStandardDeclaration(16);
  TUpgradeRig rig(*fixture);
  // The version text, the alteration counter and the number of saves are noted before the call. If
  // they are unchanged after it, nothing was written and no alteration was counted.
  const std::string version = rig.Decl().Version;
  const std::int32_t count = rig.Decl().AlterationCount;
  const int saves = rig.keeper->Saves;
  rig.constructor->UpgradeStructure();
  EXPECT_EQ(saves, rig.keeper->Saves);
  EXPECT_TEXT_EQ(version, rig.Decl().Version);
  EXPECT_EQ(count, rig.Decl().AlterationCount);
}

TEST(StructUpgradeTest, NewerVersionIsRefusedAndNothingChanges) {
  auto fixture = NewStandardDeclaration(17);
  TUpgradeRig rig(*fixture);
  const std::string version = rig.Decl().Version;
  const int saves = rig.keeper->Saves;
  // A declaration with a higher version than the constructor knows is refused before any change.
  // The checks below also make sure that no session stays open.
  EXPECT_THROW_MSG(rig.constructor->UpgradeStructure(), plat::Exception,
                   "конструктор метаданных младше метаданных");
  EXPECT_EQ(17, rig.Decl().StructureVersion);
  EXPECT_TEXT_EQ(version, rig.Decl().Version);
  EXPECT_EQ(saves, rig.keeper->Saves);
  EXPECT_EQ(0, rig.constructor->AlterationDepth());
}

TEST(StructUpgradeTest, VersionFourteenWithIdvLockRunsOnlyTheLastTwoSteps) {
  // None of the steps that need the editable-entity services may run: the fake counts no call.
  TFakeServices services;
  auto fixture = NewStandardDeclaration(14);
  TType* goods = AddClass(*fixture, "Товар");
  // The name and the low physics bit are things that earlier steps would clear, as the version
  // zero test shows. Finding both intact proves that those steps were skipped.
  TAttr* named = AddAttr(*goods, "Склад товара", goods, PhysSingleRef | 0x01, 0);
  MakeRelationEnd(*named, rkSingle, 0);
  TUpgradeRig rig(*fixture, /*idvLock=*/true);
  rig.constructor->UpgradeStructure();

  auto stored = rig.keeper->StoredCopy();
  EXPECT_EQ(16, stored->StructureVersion);
  TAttr* attr = stored->TypeByIDT(32)->Attrs->AttrByIDA(4);
  EXPECT_TEXT_EQ("Склад товара", attr->Name);             // step 2 did not run
  EXPECT_EQ(PhysSingleRef | 0x01, attr->Physic);          // step 4 did not run
  EXPECT_EQ(0, stored->TypeByIDT(32)->Attrs->IDVByIDA(4));  // step 14 only logged
  EXPECT_TEXT_EQ("{DFFA2DF3-C41F-4181-9268-7ED50AB95124}", stored->TypeByIDT(2)->GUID);
  EXPECT_EQ(0, services.Loads);
  EXPECT_EQ(0, services.FuncCorrections);
  EXPECT_TRUE(services.ConvertedGroupings.empty());
}

// Trace: holes at 4, 6 and 8 leave 5, 7 and 9. Attribute 7 already has 33 and keeps it, so 5 takes
// 1 and 9 takes 2; neither the holes nor the preset number shift the count.
TEST(StructUpgradeTest, SlotNumbersGoToStoredAttributesInIDAOrder) {
  auto fixture = NewStandardDeclaration(14);
  TType* type = AddClass(*fixture, "Документ");
  TType* number = fixture->TypeByIDT(15);
  AddAttr(*type, "Номер", number, PhysSingle, 0);      // 4
  AddAttr(*type, "Сумма", number, PhysSingle, 0);      // 5
  AddAttr(*type, "Пусто", number, PhysSingle, 0);      // 6
  AddAttr(*type, "Итог", number, PhysSingle, 1);       // 7
  AddAttr(*type, "Дата", number, PhysSingle, 0);       // 8
  AddAttr(*type, "Остаток", number, PhysSingle, 0);    // 9
  TAttrsRec hole;
  // MakeHole hands the removed attribute back in the record, and the caller has to delete it. The
  // same record is then used again for the next hole.
  type->Attrs->MakeHole(4, hole);
  delete hole.Attr;
  type->Attrs->MakeHole(6, hole);
  delete hole.Attr;
  type->Attrs->MakeHole(8, hole);
  delete hole.Attr;
  type->Attrs->SetIDV(7, 33);
  TUpgradeRig rig(*fixture, false, false);
  rig.constructor->UpgradeStructure();

  auto stored = rig.keeper->StoredCopy();
  TType* after = stored->TypeByIDT(32);
  EXPECT_EQ(1, after->Attrs->IDVByIDA(5));
  EXPECT_EQ(33, after->Attrs->IDVByIDA(7));
  EXPECT_EQ(2, after->Attrs->IDVByIDA(9));
}

TEST(StructUpgradeTest, SlotNumbersKeepPositionsWhenAsked) {
  auto fixture = NewStandardDeclaration(15);
  // Set back to 14 so that the numbering of slots, which is step 14, is still to be done.
  fixture->StructureVersion = 14;
  TType* type = AddClass(*fixture, "Документ");
  AddAttr(*type, "Итог", fixture->TypeByIDT(15), PhysSingle, 1);  // 4
  AddAttr(*type, "Сумма", fixture->TypeByIDT(15), PhysSingle, 0);  // 5
  // The last argument asks for positions to be kept: each slot number then equals its IDA. "Итог"
  // at 4 is numbered as well, and so are the inherited attributes 1 to 3.
  TUpgradeRig rig(*fixture, false, true);
  rig.constructor->UpgradeStructure();
  auto stored = rig.keeper->StoredCopy();
  for (std::int32_t ida = 1; ida <= 5; ++ida)
    EXPECT_EQ(ida, stored->TypeByIDT(32)->Attrs->IDVByIDA(ida)) << ida;
}

TEST(StructUpgradeTest, ErpMetadataKeepsItsSlotNumbers) {
  auto fixture = NewStandardDeclaration(14);
  // Numbering is skipped for a declaration with this GUID, so the attribute added below stays at
  // 0.
  fixture->GUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
  TType* type = AddClass(*fixture, "Документ");
  AddAttr(*type, "Сумма", fixture->TypeByIDT(15), PhysSingle, 0);
  TUpgradeRig rig(*fixture);
  rig.constructor->UpgradeStructure();
  EXPECT_EQ(0, rig.keeper->StoredCopy()->TypeByIDT(32)->Attrs->IDVByIDA(4));
}

TEST(StructUpgradeTest, ConglomeratesAreCompactedFromTheThresholdOn) {
  struct TCase {
    std::int32_t High;
    std::int32_t ExpectedLow, ExpectedHigh;
  };
  // At 16777215 the numbers 1, 7 and 16777215 are left as they are, gaps included. One higher, at
  // 16777216, the step renumbers by rank: 1 stays 1, 7 becomes 2 and 16777216 becomes 3.
  for (const TCase& c : {TCase{16777215, 7, 16777215}, TCase{16777216, 2, 3}}) {
    auto fixture = NewStandardDeclaration(16);
    TType* type = AddClass(*fixture, "Класс");
    type->CID = 7;
    AddAttr(*type, "Поле", fixture->TypeByIDT(15))->CID = c.High;
    TUpgradeRig rig(*fixture, /*idvLock=*/true);
    // The step is called directly, so the test opens the session that UpgradeStructure would
    // otherwise open. It is closed with false at the end of each round, as the results are read
    // from the live declaration and need no saving.
    rig.constructor->BeginAlteration();
    rig.constructor->CompactConglomerates();
    TType* now = rig.Decl().TypeByIDT(32);
    EXPECT_EQ(c.ExpectedLow, now->CID) << c.High;
    EXPECT_EQ(c.ExpectedHigh, now->Attrs->AttrByIDA(4)->CID) << c.High;
    EXPECT_EQ(1, rig.Decl().TypeByIDT(1)->CID);
    rig.constructor->EndAlteration(false);
  }
}

// Gives a type an attribute at IDA with sockets up to IDS (attributes and sockets are added as
// needed) and stamps the socket (IDS 0: the attribute).
TDeclEntity* Entity(TDeclaration& decl, std::int32_t idt, std::int32_t ida, std::int32_t ids,
                    std::int32_t cid) {
  TType* type = decl.TypeByIDT(idt);
  while (type->AttrCount() < ida) AddAttr(*type, "A" + std::to_string(type->AttrCount() + 1), nullptr);
  TAttr* attr = type->Attrs->AttrByIDA(ida);
  while (attr->SocketCount() < ids) test::AddBaseSocket(*attr);
  // The two branches have different pointer types, so one is cast to the common base to give the
  // conditional expression a single type.
  TDeclEntity* entity = ids == 0 ? static_cast<TDeclEntity*>(attr) : SocketOf(attr, ids);
  entity->CID = cid;
  return entity;
}

TEST(StructUpgradeTest, OldConglomerateGroupsAreRestampedOnlyWhenComplete) {
  auto fixture = NewStandardDeclaration(1);
  while (fixture->Types->Count() < 76) AddClass(*fixture, "C" + std::to_string(fixture->Types->Count() + 1));
  struct TPlace {
    std::int32_t IDT, IDA, IDS;
  };
  // The three groups overlap in their attributes: 76.5 has socket 1 in group 261 and socket 2 in
  // group 262. The step therefore has to judge and stamp each socket by itself.
  const std::vector<TPlace> g261 = {{50, 6, 3}, {50, 16, 7}, {76, 5, 1}, {76, 6, 8}};
  const std::vector<TPlace> g262 = {{58, 49, 0}, {58, 23, 6}, {58, 49, 1}, {76, 3, 6}, {76, 5, 2}};
  const std::vector<TPlace> g589 = {{50, 16, 6}, {50, 17, 5}, {76, 6, 7}, {76, 9, 5}, {76, 10, 6}};
  // 76.3 is SELF, inherited from the class root: group 262 lacks 76.3.6 and 76.7.6.
  for (const TPlace& p : g261) Entity(*fixture, p.IDT, p.IDA, p.IDS, 261);
  for (const TPlace& p : g589) Entity(*fixture, p.IDT, p.IDA, p.IDS, 589);
  // 76.3 is left out because its attribute belongs to an ancestor: adding sockets to it here would
  // change it for every type that shares it.
  for (const TPlace& p : g262)
    if (p.IDT != 76 || p.IDA != 3) Entity(*fixture, p.IDT, p.IDA, p.IDS, 262);
  // Gives 76.7 five unstamped sockets and no sixth, so that place of group 262 is certain to be
  // absent.
  Entity(*fixture, 76, 7, 5, 0);

  TUpgradeRig rig(*fixture);
  rig.constructor->BeginAlteration();
  rig.constructor->RestampOldConglomerates();
  TDeclaration& d = rig.Decl();
  auto cidOf = [&](const TPlace& p) {
    TAttr* attr = d.TypeByIDT(p.IDT)->Attrs->AttrByIDA(p.IDA);
    return p.IDS == 0 ? attr->CID : SocketOf(attr, p.IDS)->CID;
  };
  const std::int32_t first = cidOf(g261.front());
  const std::int32_t third = cidOf(g589.front());
  // The new numbers must lie above 589, the highest one stamped here, or a restamped group could
  // merge with a group that already exists. For the same reason the two must differ from each
  // other.
  EXPECT_GT(first, 589);
  EXPECT_GT(third, 589);
  EXPECT_NE(first, third);
  for (const TPlace& p : g261) EXPECT_EQ(first, cidOf(p));
  for (const TPlace& p : g589) EXPECT_EQ(third, cidOf(p));
  for (const TPlace& p : g262) {
    if (p.IDT != 76 || p.IDA != 3) {
      // One missing place is enough to leave the whole group alone: the members that are there
      // keep 262 and are not restamped in part.
      EXPECT_EQ(262, cidOf(p));
    }
  }
  rig.constructor->EndAlteration(false);
}

TEST(StructUpgradeTest, FailedStepRollsTheWholeUpgradeBack) {
  TFakeServices services;
  // Makes the functionals' correction fail, so the error comes from inside a running upgrade and
  // there are changes to undo.
  services.FailFuncCorrections = true;
  auto fixture = VersionZeroDeclaration();
  TUpgradeRig rig(*fixture);
  const int saves = rig.keeper->Saves;
  EXPECT_THROW_MSG(rig.constructor->UpgradeStructure(), plat::Exception,
                   "сбой коррекции функционалов");
  EXPECT_EQ(saves, rig.keeper->Saves);
  EXPECT_EQ(0, rig.Decl().StructureVersion);
  // A successful upgrade leaves 15 as the ancestor of type 20. Finding 14 again, and the old
  // attribute name below, shows that the live declaration was restored as well and not merely left
  // unsaved.
  EXPECT_EQ(14, rig.Decl().TypeByIDT(20)->Ancestors->TypeAt(1)->IDT);
  EXPECT_TEXT_EQ("Склад товара", rig.Decl().TypeByIDT(33)->Attrs->AttrByIDA(6)->Name);
  EXPECT_EQ(0, rig.constructor->AlterationDepth());
}

// A missing service cannot stop an upgrade any more: without installed services the entities of
// the metadata serve, and installed ones take their place only while they are installed.
TEST(StructUpgradeTest, WithoutInstalledServicesTheBuiltInOnesServe) {
  EXPECT_EQ(nullptr, MetaEntityServices());
  EXPECT_EQ(&BuiltinEntityServices(), &RequireMetaEntityServices());
  {
    // The fake takes over when it is constructed and gives way when it is destroyed, so the block
    // limits how long it serves. The check after the block relies on this order.
    TFakeServices services;
    EXPECT_EQ(static_cast<TMetaEntityServices*>(&services), &RequireMetaEntityServices());
  }
  EXPECT_EQ(&BuiltinEntityServices(), &RequireMetaEntityServices());

  auto fixture = VersionZeroDeclaration();
  TUpgradeRig rig(*fixture);
  rig.constructor->UpgradeStructure();
  auto stored = rig.keeper->StoredCopy();
  EXPECT_EQ(16, stored->StructureVersion);
  // The restore triggers of the single relation end (own side) come from the editable
  // attribute's trigger table: 2 and 2.
  TAttr* end = stored->TypeByIDT(33)->Attrs->AttrByIDA(6);
  EXPECT_EQ(2, end->RstrDelTrgr);
  EXPECT_EQ(2, end->RstrLackTrgr);
}

// A connection whose correction never reaches the declaration would be corrected forever: the
// pass stops with an error instead.
TEST(StructUpgradeTest, ConnectionCorrectionThatNeverSettlesStops) {
  TFakeServices services;
  // The fake accepts saves but the declaration does not change, so each look at the connection
  // finds the same activity still to be corrected.
  services.SavesPersist = false;
  auto fixture = VersionZeroDeclaration();
  TUpgradeRig rig(*fixture);
  rig.constructor->BeginAlteration();
  EXPECT_THROW_MSG(rig.constructor->FixConnectionActivity(), plat::Exception,
                   "коррекция активности соединений не завершается");
  // Shows that the pass gives up after a limited number of attempts; the exact limit is left open.
  EXPECT_LT(services.ConnectionSaves, 100);
  rig.constructor->EndAlteration(false);
}

TEST(StructUpgradeTest, OldGroupingsAreHandedToTheEntityConversion) {
  TFakeServices services;
  auto fixture = NewStandardDeclaration(0);
  TType* owner = AddClass(*fixture, "Группа");
  TAttr* end = AddAttr(*owner, "Ссылка", owner, PhysSingleRef);
  MakeRelationEnd(*end, rkSingle, 0);
  // Incoming sockets without a source would be dropped at load: both read the end itself.
  TSocket* out = AddSocket(*end, skMain, svOut);
  TSocket* plain = AddSocket(*end, skMain, svIn);
  // The two incoming sockets are built alike except for the parameter number: 1 here and 5 on the
  // next one. Only the one with 5 is handed over for conversion.
  plain->ParamNo = 1;
  LinkSource(*plain, end, out);
  TSocket* grouping = AddSocket(*end, skMain, svIn);
  grouping->ParamNo = 5;
  LinkSource(*grouping, end, out);
  TUpgradeRig rig(*fixture);
  rig.constructor->BeginAlteration();
  rig.constructor->ConvertOldGroupings();
  ASSERT_EQ(1u, services.ConvertedGroupings.size());
  // The place reads type 32, attribute 4, socket 3. The grouping is the third socket because the
  // outgoing one and the plain incoming one were added before it.
  EXPECT_EQ((TSocketPlace{32, 4, 3}), services.ConvertedGroupings[0]);
  rig.constructor->EndAlteration(false);
}

// The old internal names give GUIDs to the system entities that are there; a declaration that
// lacks one is upgraded all the same (the start-up creates the missing entity by its GUID).
TEST(StructUpgradeTest, OldInternalNamesGiveGUIDsToWhatIsThere) {
  for (bool withUser : {true, false}) {
    auto fixture = NewStandardDeclaration(12);
    if (withUser) {
      // Recognition goes by these names, so they must match the old internal ones exactly. In the
      // round without them the upgrade must still reach 16.
      TType* user = AddClass(*fixture, "_____user");
      AddAttr(*user, "_____password", fixture->TypeByIDT(10), PhysSingle, 1);
    }
    TUpgradeRig rig(*fixture);
    rig.constructor->UpgradeStructure();
    auto stored = rig.keeper->StoredCopy();
    EXPECT_EQ(16, stored->StructureVersion);
    if (withUser) {
      EXPECT_TEXT_EQ(UserGUID, stored->TypeByIDT(32)->GUID);
      EXPECT_TEXT_EQ("{169C5EE2-E754-4627-BFAA-C38835546F40}",
                     stored->TypeByIDT(32)->Attrs->AttrByIDA(4)->GUID);
    }
  }
}

// Entity services whose connection saves also delete an attribute: a correction pass that
// changes which types and attributes are live is an internal failure.
class TLosingServices : public TFakeServices {
 public:
  // Wraps a connection of the fake services and passes each call on unchanged except Save, so the
  // correction behaves as usual up to the moment of saving.
  class TLosingConnection : public TEditableConnection {
   public:
    TLosingConnection(std::unique_ptr<TEditableConnection> inner, TMetaConstructor& constructor)
        : FInner(std::move(inner)), FConstructor(constructor) {}
    std::int32_t TargetIDT() const override { return FInner->TargetIDT(); }
    std::int32_t TargetIDA() const override { return FInner->TargetIDA(); }
    std::uint8_t FuncKind() const override { return FInner->FuncKind(); }
    std::int32_t ParamNo() const override { return FInner->ParamNo(); }
    std::uint8_t Activity() const override { return FInner->Activity(); }
    void SetActivity(std::uint8_t activity) override { FInner->SetActivity(activity); }
    TMetaRoute* Route() const override { return FInner->Route(); }
    std::string ParamName() const override { return FInner->ParamName(); }
    void Save() override {
      // The real save comes first, so the connection itself is corrected properly. What the
      // upgrade then objects to is the deletion alone.
      FInner->Save();
      FConstructor.GetDeclaration()->TypeByIDT(33)->Attrs->AttrByIDA(4)->Deleted = true;
    }

   private:
    std::unique_ptr<TEditableConnection> FInner;
    // Held by reference, so the constructor must outlive the connection.
    TMetaConstructor& FConstructor;
  };
  std::unique_ptr<TEditableConnection> LoadConnection(TMetaConstructor& constructor,
                                                      const TSocketPlace& socket) override {
    // The base class is named explicitly because an unqualified call would come back to this
    // override and recurse without end.
    return std::make_unique<TLosingConnection>(TFakeServices::LoadConnection(constructor, socket),
                                               constructor);
  }
};

TEST(StructUpgradeTest, InternalConsistencyFailuresRollTheWholeUpgradeBack) {
  {
    SCOPED_TRACE("live entities changed by the activity correction");
    TLosingServices services;
    auto fixture = VersionZeroDeclaration();
    TUpgradeRig rig(*fixture);
    const int saves = rig.keeper->Saves;
    EXPECT_THROW_MSG(rig.constructor->UpgradeStructure(), plat::Exception,
                     "(tc1 <> tc2) or (ac1 <> ac2)");
    EXPECT_EQ(saves, rig.keeper->Saves);
    EXPECT_EQ(0, rig.Decl().StructureVersion);
    // The flag was set directly on the live declaration during the upgrade, past any alteration
    // step. The rollback has to undo that too, which it does by returning to the state before the
    // upgrade.
    EXPECT_FALSE(rig.Decl().TypeByIDT(33)->Attrs->AttrByIDA(4)->Deleted);
    EXPECT_EQ(14, rig.Decl().TypeByIDT(20)->Ancestors->TypeAt(1)->IDT);
    EXPECT_EQ(0, rig.constructor->AlterationDepth());
  }
  {
    SCOPED_TRACE("no event-discrete type to fix");
    TFakeServices services;
    auto fixture = std::make_unique<TDeclaration>();
    fixture->StructureVersion = 0;
    fixture->Version = "{00000000-0000-4000-8000-000000000001}";
    // With 15 types there is no type 20, the event-discrete one, so the step that corrects its
    // ancestor has nothing to work on. The upgrade must stop with an error and keep the 15 types
    // as they were.
    test::AddPlainTypes(*fixture, 15);
    TUpgradeRig rig(*fixture);
    const int saves = rig.keeper->Saves;
    EXPECT_THROW_MSG(rig.constructor->UpgradeStructure(), plat::Exception,
                     "not Types.EventDiscreteType.ISA[Types.NumberType]");
    EXPECT_EQ(saves, rig.keeper->Saves);
    EXPECT_EQ(0, rig.Decl().StructureVersion);
    EXPECT_EQ(15, rig.Decl().Types->Count());
    EXPECT_EQ(0, rig.constructor->AlterationDepth());
  }
}

}  // namespace
}  // namespace kr
