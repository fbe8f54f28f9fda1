/*
 * Checks data sources made as client and server pairs: a setter on one side writes a field of its
 * record, the field travels to the peer, and the peer takes it in or refuses it. Other tests
 * compare packed stored forms byte for byte, follow links from master to slave, and look variables
 * up in the own or the session's list. Refusals on the receiving side do not throw into the test;
 * they are collected in Pair.Server.Errors. Attribute options travel only with FlushAttrOptions,
 * so a test that expects them on the server has to flush first.
 */
#include "datasources/base/data_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/base/ds_options.h"
#include "runtime/base/om_value.h"
#include "ds_fixture.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/transport/transport.h"
#include "ui/images/image.h"

namespace kr {
namespace {

using test::DsTest;
using test::TTestClDS;

// The stored form of a data source as one packed record.
std::string StoredBytes(TCustomDataSource& source) {
  TObjMaker record(TObjMaker::CreateNew);
  source.SaveToRecord(record);
  PCellTree tree = record.DetachTree(true);
  // The explicit size matters: a record may hold zero bytes, at which a string made from the
  // pointer alone would end. The detached tree belongs to this function, so it is freed after the
  // copy.
  std::string bytes(reinterpret_cast<const char*>(tree), CellSize(tree));
  FreeCellTree(tree);
  return bytes;
}

void LoadStored(TCustomDataSource& source, const std::string& bytes) {
  // The maker is handed the string's own buffer, so the string has to stay alive while the record
  // is in use, and loading may only read through it because callers pass it as const.
  TObjMaker record(TObjMaker::CreateOn, reinterpret_cast<PCellTree>(const_cast<char*>(bytes.data())),
                   false);
  source.LoadFromRecord(record);
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST_F(DsTest, ANewDataSourceReadsItsDefaults) {
  TTestClDS* source = NewClient();
  EXPECT_TRUE(source->GetForceMasterModifyApply());
  EXPECT_FALSE(source->GetIsList());
  EXPECT_FALSE(source->GetUserFilterUsed());
  EXPECT_FALSE(source->GetDependModify());
  EXPECT_FALSE(source->GetDeferListRead());
  EXPECT_FALSE(source->GetInvertList());
  EXPECT_FALSE(source->GetDeleteProtect());
  EXPECT_EQ(nullptr, source->GetClassAddr());
  EXPECT_EQ("", source->GetDisplayName());
  EXPECT_EQ(nullptr, source->GetActiveMasterLink());
}

// A form saved with the defaults leaves them out, and loading it gives the defaults back even
// into a data source that held other values.
TEST_F(DsTest, AFormSavedWithDefaultsLoadsBackEqual) {
  TTestClDS* plain = NewClient();
  const std::string defaults = StoredBytes(*plain);
  // The second argument makes the data source a list, so loading the defaults has to turn that off
  // too, besides the values set below.
  TTestClDS* changed = NewOfClass(Model.Client, true);
  changed->SetName("Список");
  changed->SetForceMasterModifyApply(false);
  changed->SetDependModify(true);
  changed->SetUserFilterUsed(true);
  changed->SetDeleteProtect(true);
  changed->SetScriptFilter("Истина");
  changed->SetRecursiveRef(std::make_unique<TOMAttrAddr>(Model.Client, Model.Name, 0));
  LoadStored(*changed, defaults);
  // Comparing whole stored forms also covers stored fields that have no check of their own below.
  EXPECT_EQ(defaults, StoredBytes(*changed));
  EXPECT_TRUE(changed->GetForceMasterModifyApply());
  EXPECT_FALSE(changed->GetIsList());
  EXPECT_FALSE(changed->GetDeleteProtect());
  EXPECT_EQ("", changed->GetName());
  EXPECT_EQ(nullptr, changed->GetClassAddr());
  EXPECT_EQ(nullptr, changed->GetRecursiveRef());
}

TEST_F(DsTest, AStoredFormWithValuesRoundTrips) {
  TTestClDS* source = NewOfClass(Model.Client, true);
  source->SetName("Клиенты");
  source->SetForceMasterModifyApply(false);
  source->SetDependModify(true);
  source->SetDeleteProtect(true);
  source->SetScriptFilter("Истина");
  source->SetRecursiveRef(std::make_unique<TOMAttrAddr>(Model.Client, Model.Name, 0));
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Model.Name, 0));
  option->SetRequired(true);
  source->AttrOptions().Add(std::move(option));
  const std::string stored = StoredBytes(*source);
  TTestClDS* copy = NewClient();
  LoadStored(*copy, stored);
  EXPECT_EQ(stored, StoredBytes(*copy));
  EXPECT_TEXT_EQ("Клиенты", copy->GetName());
  EXPECT_TRUE(copy->GetIsList());
  EXPECT_FALSE(copy->GetForceMasterModifyApply());
  EXPECT_EQ(Model.Client, copy->GetClassAddr()->IDT);
  ASSERT_EQ(1, copy->AttrOptions().GetCount());
  // Loaded options are flushed to the shared record with the next flush.
  EXPECT_TRUE(copy->AttrOptions().IsChanged());
  copy->FlushAttrOptions();
  EXPECT_EQ(1, ServerOf(copy)->AttrOptions().GetCount());
}

TEST_F(DsTest, ConnectNamesTheRecordsAndTheConnectionByClassAndId) {
  // This one only takes id 1, so the source under test gets 2 and the number in the names cannot
  // be a constant 1.
  NewClient();
  TTestClDS* source = NewClient();
  EXPECT_EQ(2, source->Id());
  EXPECT_EQ("TTestClDSMaker2", source->Record().Name());
  EXPECT_EQ("TTestSrvDSMaker2", source->Record().PeerName);
  EXPECT_EQ("TTestClDSVars2", source->Vars().Record().Name());
  EXPECT_EQ("TTestSrvDSVars2", source->Vars().Record().PeerName);
  EXPECT_NE(nullptr, Pair.Client.FindHandler("TTestClDS2"));
  EXPECT_NE(nullptr, Pair.Server.FindHandler("TTestSrvDS2"));
}

// Fields written in one update reach the peer in one batch, each through ParamChanged.
TEST_F(DsTest, PeerWritesReachParamChanged) {
  TTestClDS* client = NewClient();
  auto* server = ServerOf(client);
  client->BeginUpdate();
  client->SetName("Заказы");
  client->SetIsList(true);
  client->SetPageSize(20);
  client->SetDeclClass(Model.Vip);
  // Until EndUpdate the server has received none of the four fields.
  EXPECT_TRUE(server->PeerFields.empty());
  client->EndUpdate();
  // The order of arrival is not part of the rule, so both sides are sorted. They sort as texts,
  // which puts "18" before "3".
  EXPECT_EQ(Sorted({"1", "18", "3", "4"}), Sorted(server->PeerFields));
  EXPECT_TEXT_EQ("Заказы", server->GetName());
  EXPECT_TRUE(server->GetIsList());
  EXPECT_EQ(20, server->GetPageSize());
  // The declared class takes precedence over the class address.
  client->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  ASSERT_NE(nullptr, server->GetOMClass());
  EXPECT_EQ(Model.Vip, server->GetOMClass()->ID);
  // And the server's writes reach the client.
  server->SetInvertList(true);
  EXPECT_TRUE(client->GetInvertList());
  // Only the server's write is listed: the fields the client sent before did not come back to it
  // as peer fields.
  EXPECT_EQ(std::vector<std::string>{"17"}, client->PeerFields);
  EXPECT_TRUE(Pair.Server.Errors.empty());
}

// A field of the wrong kind from the peer is refused with a clear error and dropped on the
// receiving side; what was read from that field before stays.
TEST_F(DsTest, PeerFieldsOfTheWrongKindAreRefused) {
  // An address of the proper class that carries a path step. Fields 2 and 12 refuse it for its
  // content, not for the kind of its cell.
  auto typeWithPath = std::make_unique<TOMTypeAddr>(Model.Order);
  typeWithPath->AddStep(Model.OrderClient, 0);
  struct Case {
    int field;
    PCell cell;
  } cases[] = {
      {1, IntegerToCell(1)},
      {3, StringToCell("да")},
      {4, BooleanToCell(-1)},
      {14, StringToCell("1")},
      {18, StringToCell("7")},
      {2, IntegerToCell(5)},
      {2, ValueToCell(typeWithPath.get())},
      {12, ValueToCell(typeWithPath.get())},
      {15, IntegerToCell(1)},
      {16, MakeCell(kCellTree, "abcdefgh", 8)},
      {5, IntegerToCell(1)},
      {13, StringToCell("фильтр")},
  };
  TTestClDS* client = NewOfClass(Model.Client);
  auto* server = ServerOf(client);
  // A good option is sent across first, so the count after the loop can show that the refused
  // fields did not remove it.
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Model.Name, 0));
  client->AttrOptions().Add(std::move(option));
  client->FlushAttrOptions();
  ASSERT_EQ(1, server->AttrOptions().GetCount());
  for (Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Cleared for each case, so the size check below means exactly one error for this field.
    Pair.Server.Errors.clear();
    // Writing to the record directly goes round the setters, which may refuse a value themselves,
    // as SetClassAddr does with a path, before it could reach the peer.
    client->Record().SetCellAt(c.field, c.cell);
    ASSERT_EQ(1u, Pair.Server.Errors.size());
    EXPECT_TEXT_EQ("Неверное поле " + std::to_string(c.field) + " записи источника данных",
                   Pair.Server.Errors[0]);
    EXPECT_EQ(nullptr, server->Record().CellAt(c.field));
  }
  EXPECT_EQ(1, server->AttrOptions().GetCount());
  EXPECT_EQ(nullptr, server->GetActiveMasterLink());
  EXPECT_EQ("", server->GetName());
}

TEST_F(DsTest, AClassAddressWithAPathIsRefused) {
  TTestClDS* source = NewOfClass(Model.Client);
  auto address = std::make_unique<TOMTypeAddr>(Model.Order);
  address->AddStep(Model.OrderClient, 0);
  EXPECT_THROW_MSG(source->SetClassAddr(std::move(address)), plat::Exception,
                   "Недопустим адрес класса с путем");
  // The address was moved into the call and must not be used after the throw. The old class is
  // still in place, so the check has to come before the replacement.
  EXPECT_EQ(Model.Client, source->GetClassAddr()->IDT);
}

// Options written by the peer replace the receiver's and leave them unchanged; a damaged options
// record leaves them as they were.
TEST_F(DsTest, PeerOptionsReplaceTheOptionsOrLeaveThem) {
  TTestClDS* client = NewOfClass(Model.Client);
  auto* server = ServerOf(client);
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Client, Model.Name, 0));
  option->SetNoLinkInit(true);
  client->AttrOptions().Add(std::move(option));
  // Adding an option only marks the list as changed; the flush below sends it and clears the mark.
  EXPECT_TRUE(client->AttrOptions().IsChanged());
  client->FlushAttrOptions();
  EXPECT_FALSE(client->AttrOptions().IsChanged());
  ASSERT_EQ(1, server->AttrOptions().GetCount());
  EXPECT_TRUE(server->AttrOptions().GetOption(0)->NoLinkInit());
  // What arrives from the peer does not count as a local change on the receiving side.
  EXPECT_FALSE(server->AttrOptions().IsChanged());

  TObjMaker damaged(TObjMaker::CreateNew);
  {
    // While this scope lives, writes go into child 1. It has to close before the tree is detached
    // below.
    TMakerChildScope child(damaged, 1);
    damaged.WriteString(2, "да");
  }
  // The damaged record is put straight into the field, past the client's option list, so that the
  // server is the one to find the text of the wrong kind.
  client->Record().SetCellAt(dsf::AttrOptions, damaged.DetachTree(true));
  ASSERT_EQ(1u, Pair.Server.Errors.size());
  EXPECT_TEXT_EQ("Неверная запись параметров атрибутов: поле неверного вида", Pair.Server.Errors[0]);
  ASSERT_EQ(1, server->AttrOptions().GetCount());
  // The flag is still set, so the server kept the option it had and did not put an empty one in
  // its place.
  EXPECT_TRUE(server->AttrOptions().GetOption(0)->NoLinkInit());
}

TEST_F(DsTest, ActiveMasterLinkIsNilForZeroOrAPositionBeyondTheList) {
  TTestClDS* master = NewOfClass(Model.Client);
  TTestClDS* slave = NewOfClass(Model.Order);
  // The address is a temporary that is freed at the end of this statement, so AddMasterLink must
  // not keep the pointer it is given.
  TDSLink* link = slave->AddMasterLink(
      master, std::make_unique<TOMAttrAddr>(Model.Client, Model.Orders, 0).get(), false);
  ASSERT_NE(nullptr, link);
  // Positions count from 1. The slave has one link, so 1 finds it, 0 means none, and 2 and -1 lie
  // outside the list and read as nil instead of failing.
  struct Case {
    std::int32_t position;
    TDSLink* expected;
  } cases[] = {{0, nullptr}, {1, link}, {2, nullptr}, {-1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    slave->Record().WriteInteger(dsf::ActiveMasterLink, c.position);
    EXPECT_EQ(c.expected, slave->GetActiveMasterLink());
  }
  slave->SetActiveMasterLink(nullptr);
  EXPECT_EQ(nullptr, slave->GetActiveMasterLink());
  slave->SetActiveMasterLink(link);
  // The setter stores the link's position in the record, not a pointer: the first link becomes 1,
  // and nil above read back as none.
  EXPECT_EQ(1, slave->Record().ReadInteger(dsf::ActiveMasterLink));
}

// The slaves hear of a new current object only when its object id changes.
TEST_F(DsTest, CurrentObjectMovesTheSlavesOnlyForAnotherObject) {
  TTestClDS* master = NewOfClass(Model.Client);
  TTestClDS* slave = NewOfClass(Model.Order);
  TDSLink* link = slave->AddMasterLink(
      master, std::make_unique<TOMAttrAddr>(Model.Client, Model.Orders, 0).get(), false);
  ASSERT_EQ(master, link->Master());
  master->SetCurrentObjAddr(TOMDObjAddr::CreateByID(5));
  ASSERT_EQ(1u, slave->LinksMoved.size());
  EXPECT_EQ(5u, link->GetMasterObject()->ObjectID());
  auto same = TOMDObjAddr::CreateByID(5);
  // The plain pointer is taken before the move, to tell the new address object from the old one
  // with the same id.
  TOMDObjAddr* sameAddress = same.get();
  master->SetCurrentObjAddr(std::move(same));
  // Id 5 again gives no second notice, yet the new address object replaces the old one. A pointer
  // got earlier from GetCurrentAddr must therefore not be kept across this call.
  EXPECT_EQ(1u, slave->LinksMoved.size());
  EXPECT_EQ(sameAddress, master->GetCurrentAddr());
  master->SetCurrentObjAddr(nullptr);
  // Going from an object to none counts as a change, so this is the second notice.
  EXPECT_EQ(2u, slave->LinksMoved.size());
  EXPECT_EQ(nullptr, link->GetMasterObject());
  master->SetSlavesSuppressed(true);
  master->SetCurrentObjAddr(TOMDObjAddr::CreateByID(6));
  // From none to object 6 is a change as well, but with the slaves suppressed the count stays at
  // 2.
  EXPECT_EQ(2u, slave->LinksMoved.size());
}

TEST_F(DsTest, DisplayNameIsTheNameOrTheClassCaption) {
  TTestClDS* source = NewClient();
  EXPECT_EQ("", source->GetDisplayName());
  EXPECT_EQ(nullptr, source->GetClassIcon());
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  EXPECT_TEXT_EQ("Клиент", source->GetDisplayName());
  source->SetName("Покупатели");
  EXPECT_TEXT_EQ("Покупатели", source->GetDisplayName());
  // The class icon comes from the client's display; where none is installed (the server) the
  // caption stays and there is no icon.
  EXPECT_NE(nullptr, source->GetClassIcon());
  // Until the end of the test the engine services have an empty display. The same source gave an
  // icon just before and gives none now, so GetClassIcon must not go on returning an icon it found
  // earlier.
  plat::TScopedEngineServices server(plat::EngineServices().With(TDataSourceDisplayServices{}));
  EXPECT_EQ(nullptr, source->GetClassIcon());
  source->SetName("");
  EXPECT_TEXT_EQ("Клиент", source->GetDisplayName());
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

using test::DsTest;
using test::TTestClDS;

// A global variable is read from the session's list (nil while that list does not hold it), any
// other from the data source's own list, which takes it on first use.
TEST_F(DsTest, VariablesComeFromTheOwnOrTheGlobalList) {
  auto local = std::make_unique<TOMLocalVar>();
  local->Name = "Счетчик";
  // The type numbers 10 and 14 return in the values set further down, so each value has the type
  // of its variable.
  local->VarTypeID = 10;
  const std::int32_t localID = OMGlobal().AddVar(std::move(local))->ID;
  auto global = std::make_unique<TOMGlobalVar>();
  global->Name = "Курс";
  global->VarTypeID = 14;
  const std::int32_t globalID = OMGlobal().AddVar(std::move(global))->ID;
  TOMVarAddr localAddr;
  localAddr.VarID = localID;
  TOMVarAddr globalAddr;
  globalAddr.VarID = globalID;

  TTestClDS* source = NewOfClass(Model.Client);
  ASSERT_NE(nullptr, source->GetVarValue(&localAddr));
  EXPECT_TRUE(source->Vars().Contains(&localAddr));
  // A global variable that is not found gives nil and must not be added to the own list, as an own
  // variable would be.
  EXPECT_EQ(nullptr, source->GetVarValue(&globalAddr));
  EXPECT_FALSE(source->Vars().Contains(&globalAddr));

  TSCVarList globals;
  globals.AddVar(std::make_unique<TOMVarAddr>(globalAddr));
  source->SetGlobalVars(&globals);
  EXPECT_EQ(globals.GetValue(&globalAddr), source->GetVarValue(&globalAddr));
  // Setting a value tells the list that holds the variable.
  struct TChanges : TObject {
    std::vector<std::int32_t> Ids;
    // The signal passes the address of the variable as an integer, so this cast has to match what
    // the list sends. The id is copied, and no pointer is kept after the call.
    void Fired(TObject*, std::intptr_t parameter) {
      Ids.push_back(reinterpret_cast<const TOMVarAddr*>(parameter)->VarID);
    }
  } globalChanges, ownChanges;
  // Locals are destroyed in reverse order, so this connection goes before both its receiver and
  // the global list.
  TSignalConnections globalConnection(&globalChanges);
  globalConnection.Connect(globals.ChangeSignal(), SignalHandler<&TChanges::Fired>(&globalChanges));
  TSignalConnections ownConnection(&ownChanges);
  ownConnection.Connect(source->Vars().ChangeSignal(), SignalHandler<&TChanges::Fired>(&ownChanges));
  source->SetVarValue(&globalAddr, TOMValue(14, 0));
  source->SetVarValue(&localAddr, TOMValue(10, 0));
  // One id in each list shows that a set value is announced once, by the list that holds the
  // variable, and not by the other.
  EXPECT_EQ(std::vector<std::int32_t>{globalID}, globalChanges.Ids);
  EXPECT_EQ(std::vector<std::int32_t>{localID}, ownChanges.Ids);
  // The own variables are stored with the data source.
  TTestClDS* copy = NewClient();
  // The temporary string lives until the end of this statement, which covers the whole load.
  LoadStored(*copy, StoredBytes(*source));
  EXPECT_TRUE(copy->Vars().Contains(&localAddr));
  // The global list is a local of this test and the data source only has a pointer to it, so the
  // pointer is taken back before the list is destroyed.
  source->SetGlobalVars(nullptr);
}

}  // namespace
}  // namespace kr
