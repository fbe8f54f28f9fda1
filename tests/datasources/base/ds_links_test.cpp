#include "datasources/base/ds_links.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/base/ds_options.h"
#include "foundation/base/byte_coding.h"
#include "ds_fixture.h"
#include "foundation/cells/cell_tree.h"
#include "platform/exception.h"
#include "runtime/scenario/scenario_entity.h"

namespace kr {
namespace {

using test::DsTest;
using test::TTestClDS;
using test::TTestSrvDS;

using test::Attr;

// A link as text: master id, references as "IDT.IDA:Elem" (or "-"), dynamic level.
std::string Describe(const TDSLink& link) {
  auto ref = [](const TOMAttrAddr* address) {
    if (!address) return std::string("-");
    return std::to_string(address->IDT) + "." + std::to_string(address->IDA) + ":" +
           std::to_string(address->Elem);
  };
  return std::to_string(link.GetMasterId()) + " " + ref(link.GetMasterRefAddr()) + " " +
         ref(link.GetSlaveRefAddr()) + " " + std::to_string(link.GetDynamicLevel());
}

std::vector<std::string> DescribeAll(const TCustomDataSource& source) {
  std::vector<std::string> texts;
  for (int i = 0; i < source.MasterLinks().Count(); ++i) {
    texts.push_back(Describe(*source.MasterLinks().GetLink(i)));
  }
  return texts;
}

std::string Ref(std::int32_t idt, std::int32_t ida, std::int32_t elem = 0) {
  return std::to_string(idt) + "." + std::to_string(ida) + ":" + std::to_string(elem);
}

TEST(DSArray, SlotsAreOneBasedWithEmptyOnes) {
  TDSArray array;
  int changes = 0;
  array.OnChange = [&changes](TDSArray*) { ++changes; };
  EXPECT_EQ(1, array.NextFreeIndex());
  auto* marker = reinterpret_cast<TCustomDataSource*>(&array);  // never dereferenced
  array.PutItem(5, marker);
  EXPECT_EQ(5, array.GetCount());
  EXPECT_EQ(1, changes);
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(nullptr, array.GetItem(i));
  EXPECT_EQ(marker, array.GetItem(5));
  EXPECT_EQ(nullptr, array.GetItem(0));
  EXPECT_EQ(nullptr, array.GetItem(6));
  EXPECT_EQ(1, array.NextFreeIndex());
  for (int i = 1; i <= 4; ++i) array.PutItem(i, marker);
  EXPECT_EQ(6, array.NextFreeIndex());
  EXPECT_EQ(6, array.NextIndex());
  // Stored forms carry the index: one far beyond any form is refused before anything grows.
  for (int index : {0, -1, kMaxDSSlots + 1, 0x7FFFFFFF}) {
    SCOPED_TRACE(index);
    EXPECT_THROW_MSG(array.PutItem(index, marker), plat::Exception,
                     "Индекс источника данных вне допустимого диапазона: " + std::to_string(index));
  }
  EXPECT_EQ(5, array.GetCount());
  array.Clear();
}

TEST_F(DsTest, DirectoryRegistrationAndItsErrors) {
  TDSDirectory directory;
  TTestClDS* first = NewClient();
  TTestClDS* second = NewClient();
  EXPECT_THROW_MSG(directory.Register(first), plat::Exception, "DS.DirectoryIndex не присвоен");
  first->SetDirectoryIndex(2);
  first->SetDirectory(&directory);
  EXPECT_EQ(first, directory.GetItem(2));
  second->SetDirectoryIndex(2);
  EXPECT_THROW_MSG(second->SetDirectory(&directory), plat::Exception,
                   "DS с заданным индексом уже зарегистрирован");
  second->SetDirectoryIndex(4);
  EXPECT_THROW_MSG(directory.Unregister(second), plat::Exception,
                   "DS с заданным индексом не зарегистрирован");
  // A new index moves the data source within its directory; a taken one leaves it in place.
  second->SetDirectoryIndex(3);
  second->SetDirectory(&directory);
  EXPECT_THROW_MSG(second->SetDirectoryIndex(2), plat::Exception,
                   "DS с заданным индексом уже зарегистрирован");
  EXPECT_EQ(3, second->GetDirectoryIndex());
  EXPECT_EQ(second, directory.GetItem(3));
  first->SetDirectoryIndex(1);
  EXPECT_EQ(first, directory.GetItem(1));
  EXPECT_EQ(nullptr, directory.GetItem(2));
  EXPECT_THROW_MSG(first->SetDirectoryIndex(kMaxDSSlots + 1), plat::Exception,
                   "Индекс источника данных вне допустимого диапазона: 65537");
  EXPECT_EQ(2, directory.DataSourceCount());
  EXPECT_EQ(second, directory.DataSourceAt(1));
  // A freed data source leaves its directory.
  FreePair(first);
  EXPECT_EQ(nullptr, directory.GetItem(1));
  EXPECT_EQ(1, directory.DataSourceCount());
}

TEST_F(DsTest, DirectoryFindsByClassAndByReference) {
  TDSDirectory directory;
  TTestClDS* client = NewOfClass(Model.Client, true);
  TTestClDS* vip = NewOfClass(Model.Vip);
  client->SetName("Клиенты");
  directory.RegisterDataSource(vip, true);
  directory.RegisterDataSource(client, true);
  EXPECT_EQ(1, vip->GetDirectoryIndex());
  EXPECT_EQ(2, client->GetDirectoryIndex());
  TOMTypeAddr clientClass(Model.Client);
  TOMTypeAddr vipClass(Model.Vip);
  EXPECT_EQ(client, directory.FindByClass(&clientClass, false));
  EXPECT_EQ(vip, directory.FindByClass(&vipClass, true));
  TOMTypeAddr goodsClass(Model.Goods);
  EXPECT_EQ(nullptr, directory.FindByClass(&goodsClass, true));
  TCellHolder classCell(client->ClassAddressCell());
  EXPECT_EQ(client, directory.FindByReference("Клиенты", classCell.get(), true));
  EXPECT_EQ(nullptr, directory.FindByReference("Клиенты", classCell.get(), false));
  EXPECT_EQ(nullptr, directory.FindByReference("клиенты", classCell.get(), true));
}

// A link is freed by its slave's master-link list only; the master's list lets it go.
TEST_F(DsTest, LinksAreRemovedFromEitherList) {
  TTestClDS* master = NewOfClass(Model.Client);
  TTestClDS* slave = NewOfClass(Model.Order);
  TDSLink* link = slave->AddMasterLink(master, Attr(Model.Client, Model.Orders).get(), false);
  ASSERT_EQ(master, link->Master());
  EXPECT_EQ(0, master->SlaveLinks().IndexOf(link));
  master->SlaveLinks().Remove(link);
  EXPECT_EQ(nullptr, link->Master());
  EXPECT_EQ(0, slave->MasterLinks().IndexOf(link));
  link->ResolveMaster();
  EXPECT_EQ(master, link->Master());

  slave->MasterLinks().Remove(link);  // frees it; the master's list forgets it
  EXPECT_EQ(0, slave->MasterLinks().Count());
  EXPECT_EQ(0, master->SlaveLinks().Count());

  // Freeing the master leaves its slaves' links without a master.
  TDSLink* second = slave->AddMasterLink(master, nullptr, false);
  EXPECT_EQ(nullptr, second->Master());  // classes not related: no master, no references
  TDSLink* third = slave->AddMasterLink(master, Attr(Model.Client, Model.Orders).get(), false);
  FreePair(master);
  EXPECT_EQ(nullptr, third->Master());
  EXPECT_EQ(2, slave->MasterLinks().Count());
  EXPECT_THROW_MSG(slave->AddMasterLink(nullptr, nullptr, false), plat::Exception, "MasterDS = nil");
}

// A data source is never its own master, however far up: a link that would close a cycle is
// refused with its reason, whether this side or the peer names the master, and leaves every link
// as it was (the peer's link without a master). A slave under two masters is no cycle.
TEST_F(DsTest, ALinkThatWouldCloseACycleIsRefused) {
  // a -> b -> c, and d under both a and b.
  TTestClDS* a = NewOfClass(Model.Client);
  TTestClDS* b = NewOfClass(Model.Client);
  TTestClDS* c = NewOfClass(Model.Client);
  TTestClDS* d = NewOfClass(Model.Client);
  const auto link = [](TCustomDataSource* slave, TCustomDataSource* master) {
    slave->CreateLink()->SetMasterId(master->Id());
  };
  link(b, a);
  link(c, b);
  link(d, a);
  ASSERT_NO_THROW(link(d, b));
  ASSERT_EQ(b, d->MasterLinks().GetLink(1)->Master());
  const auto id = [](const TCustomDataSource* source) { return std::to_string(source->Id()); };
  struct TCase {
    const char* Label;
    TCustomDataSource* Slave;
    TCustomDataSource* Master;
    std::string Refusal;
  } const cases[] = {
      {"itself", a, a, "Источник данных " + id(a) + " не может быть мастером самому себе"},
      {"its slave", a, b,
       "Связь источников данных замкнула бы цикл: источник " + id(b) + " уже подчинен источнику " + id(a)},
      {"its slave's slave", a, c,
       "Связь источников данных замкнула бы цикл: источник " + id(c) + " уже подчинен источнику " + id(a)},
      {"a slave through two masters", b, d,
       "Связь источников данных замкнула бы цикл: источник " + id(d) + " уже подчинен источнику " + id(b)},
  };
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.Label);
    const int masters = row.Slave->MasterLinks().Count();
    const int slaves = row.Master->SlaveLinks().Count();
    // A link made to that master, and one without a master given it.
    EXPECT_THROW_MSG(row.Slave->AddMasterLink(row.Master, nullptr, false), plat::Exception,
                     row.Refusal);
    TDSLink* made = row.Slave->CreateLink();
    EXPECT_THROW_MSG(made->SetMasterId(row.Master->Id()), plat::Exception, row.Refusal);
    EXPECT_THROW_MSG(made->SetMaster(row.Master), plat::Exception, row.Refusal);
    EXPECT_EQ(nullptr, made->Master());
    EXPECT_EQ(0, made->GetMasterId());
    row.Slave->MasterLinks().Remove(made);
    EXPECT_EQ(masters, row.Slave->MasterLinks().Count());
    EXPECT_EQ(slaves, row.Master->SlaveLinks().Count());
  }
  EXPECT_TRUE(Pair.Server.Errors.empty());

  // The peer names the masters of the server halves' links, made as request 5 makes them.
  TTestSrvDS* first = ServerOf(NewClient());
  TTestSrvDS* second = ServerOf(NewClient());
  const auto peerLink = [](TCustomDataSource* slave) {
    auto made = std::make_unique<TDSLink>();
    made->AttachForPeer(slave);  // the master-link list owns it from now on
    return made.release();
  };
  TDSLink* firstLink = peerLink(first);
  TDSLink* secondLink = peerLink(second);
  const auto nameMaster = [this](TCustomDataSource* slave, TCustomDataSource* master) {
    TRoute route = RouteFromArray({dsf::Links, 1, lnkf::MasterId});
    Pair.Client.Post("TTestSrvDSMaker" + std::to_string(slave->Id()), 1,
                     {RouteToCell(route), master->Id()});
    FreeRoute(route);
  };
  nameMaster(first, second);
  EXPECT_EQ(second, firstLink->Master());
  nameMaster(second, first);
  ASSERT_EQ(1u, Pair.Server.Errors.size());
  EXPECT_TEXT_EQ("Связь источников данных замкнула бы цикл: источник " + id(first) +
                     " уже подчинен источнику " + id(second),
                 Pair.Server.Errors[0]);
  EXPECT_EQ(nullptr, secondLink->Master());
  EXPECT_EQ(0, secondLink->GetMasterId());
  EXPECT_EQ(second, firstLink->Master());
  EXPECT_EQ(0, first->SlaveLinks().Count());
}

TEST_F(DsTest, StaticMastersResolveThroughTheDirectory) {
  TDSDirectory directory;
  TTestClDS* master = NewOfClass(Model.Client);
  TTestClDS* slave = NewOfClass(Model.Order);
  directory.RegisterDataSource(master, true);
  directory.RegisterDataSource(slave, true);
  TDSLink* link = slave->AddMasterLink(master, Attr(Model.Client, Model.Orders).get(), true);
  EXPECT_EQ(1, link->GetStaticMasterIndex());
  EXPECT_EQ(master->Id(), link->GetMasterId());
  EXPECT_EQ(master, link->Master());
  EXPECT_FALSE(slave->HasOnlyDynamicLinks());
  EXPECT_TEXT_EQ("активная", link->StateText());
  // An index at an empty slot keeps the master unresolved and field 6 as it was.
  TDSLink* loose = slave->CreateLink();
  loose->SetStaticMasterIndex(7);
  EXPECT_EQ(nullptr, loose->Master());
  EXPECT_EQ(0, loose->GetMasterId());
  loose->SetBlocked(true);
  loose->SetOwner(true);
  EXPECT_TEXT_EQ("владеющая", loose->StateText());
  EXPECT_THROW_MSG(loose->SetStaticMasterIndex(kMaxDSSlots + 1), plat::Exception,
                   "Индекс источника данных вне допустимого диапазона: 65537");
  // A link without a master caches no master object, and the cache counts as valid.
  EXPECT_EQ(nullptr, loose->GetMasterObject());
  master->SetCurrentObjAddr(TOMDObjAddr::CreateByID(3));
  EXPECT_EQ(3u, link->GetMasterObject()->ObjectID());
}

// The slave's record holds the link's record: the server half sees the link's fields.
TEST_F(DsTest, ALinksRecordIsAChildOfTheSlavesRecord) {
  TTestClDS* master = NewOfClass(Model.Client);
  TTestClDS* slave = NewOfClass(Model.Order);
  TDSLink* first = slave->AddMasterLink(master, Attr(Model.Client, Model.Orders).get(), false);
  TDSLink* second = slave->CreateLink();
  second->SetDynamicLevel(4);
  auto* server = ServerOf(slave);
  TObjMaker& record = server->Record();
  ASSERT_TRUE(record.IsNode(dsf::Links));
  EXPECT_EQ(2, record.ChildCount(dsf::Links));
  TMakerChildScope links(record, dsf::Links);
  {
    TMakerChildScope child(record, 1);
    EXPECT_EQ(master->Id(), record.ReadInteger(lnkf::MasterId));
  }
  TMakerChildScope child(record, 2);
  EXPECT_EQ(4, record.ReadInteger(lnkf::DynamicLevel));
  (void)first;
  EXPECT_TRUE(Pair.Server.Errors.empty());
}

// Master reference over the list end of the relation: the slave follows the client's orders.
TEST_F(DsTest, LinkToMasterOverAReference) {
  TTestClDS* master = NewOfClass(Model.Client);
  TTestClDS* slave = NewOfClass(Model.Order);
  slave->LinkToMaster(master, Attr(Model.Client, Model.Orders).get());
  const std::string id = std::to_string(master->Id());
  EXPECT_EQ((std::vector<std::string>{
                id + " " + Ref(Model.Client, Model.Orders) + " " + Ref(Model.Order, Model.OrderClient) + " 0",
                // The order's own reference to a client found in the master itself.
                id + " " + Ref(Model.Client, Model.Orders) + " " + Ref(Model.Order, Model.OrderClient) + " -1"}),
            DescribeAll(*slave));
  TDSLink* link = slave->MasterLinks().GetLink(0);
  EXPECT_TRUE(link->IsMasterRefIncoming());
  EXPECT_TRUE(link->ClassesRelated() == false);

  // A reference that leads to neither class is replaced by the opposite of the slave's first
  // relation to the master's class.
  TTestClDS* other = NewOfClass(Model.Order);
  other->LinkToMaster(master, Attr(Model.Client, Model.Stores, 2).get());
  ASSERT_LE(1, other->MasterLinks().Count());
  EXPECT_EQ(id + " " + Ref(Model.Client, Model.Orders, 2) + " " + Ref(Model.Order, Model.OrderClient) + " 0",
            Describe(*other->MasterLinks().GetLink(0)));
}

// The elements of an array relation each get a link to the master that has the related class.
TEST_F(DsTest, LinkToMasterLinksEveryElementOfAnArrayRelation) {
  TTestClDS* master = NewOfClass(Model.Store);
  TTestClDS* slave = NewOfClass(Model.Client);
  slave->LinkToMaster(master, nullptr);
  const std::string id = std::to_string(master->Id());
  EXPECT_EQ((std::vector<std::string>{
                id + " " + Ref(Model.Store, Model.Owner, 1) + " " + Ref(Model.Client, Model.Stores, 1) + " -1",
                id + " " + Ref(Model.Store, Model.Owner, 2) + " " + Ref(Model.Client, Model.Stores, 2) + " -1"}),
            DescribeAll(*slave));
}

// A link over either end of each relation gets the other end as its slave reference, the
// element going along for an array or embedding end, also where the metadata names no opposite
// of the master's end (the mount point of an embedded class).
TEST_F(DsTest, AddMasterLinkTakesTheOtherEndOfTheRelation) {
  struct Case {
    const char* name;
    std::int32_t master, slave, refIdt, refIda, elem;
    std::string expected;  // the slave reference
  };
  const Case cases[] = {
      {"embedded end", Model.Store, Model.Client, Model.Store, Model.Owner, 0, Ref(Model.Client, Model.Stores)},
      {"embedded end, element 2", Model.Store, Model.Client, Model.Store, Model.Owner, 2,
       Ref(Model.Client, Model.Stores, 2)},
      {"embedded end, derived slave", Model.Store, Model.Vip, Model.Store, Model.Owner, 1,
       Ref(Model.Vip, Model.Stores, 1)},
      {"embedding array end", Model.Client, Model.Store, Model.Client, Model.Stores, 1, Ref(Model.Store, Model.Owner)},
      {"list end", Model.Client, Model.Order, Model.Client, Model.Orders, 0, Ref(Model.Order, Model.OrderClient)},
      {"reference end", Model.Order, Model.Client, Model.Order, Model.OrderClient, 0, Ref(Model.Client, Model.Orders)},
      {"transfer end", Model.Order, Model.Shipment, Model.Order, Model.OrderShipment, 0,
       Ref(Model.Shipment, Model.ShipmentOrder)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTestClDS* master = NewOfClass(c.master);
    TTestClDS* slave = NewOfClass(c.slave);
    TDSLink* link = slave->AddMasterLink(master, Attr(c.refIdt, c.refIda, c.elem).get(), false);
    ASSERT_NE(nullptr, link);
    EXPECT_EQ(std::to_string(master->Id()) + " " + Ref(c.refIdt, c.refIda, c.elem) + " " + c.expected + " 0",
              Describe(*link));
  }
}

// Between related classes the slave follows the master's object and takes over the master's
// own links whose reference reaches its class, one level further.
TEST_F(DsTest, LinkToMasterDerivesTheMastersLinksOneLevelFurther) {
  TTestClDS* order = NewOfClass(Model.Order);
  TTestClDS* vip = NewOfClass(Model.Vip);
  TDSLink* vipLink = vip->AddMasterLink(order, Attr(Model.Order, Model.OrderClient).get(), false);
  vipLink->SetDynamicLevel(2);
  TTestClDS* slave = NewOfClass(Model.Client);
  slave->LinkToMaster(vip, nullptr);
  EXPECT_EQ((std::vector<std::string>{
                std::to_string(vip->Id()) + " - - 0",
                std::to_string(order->Id()) + " " + Ref(Model.Order, Model.OrderClient) + " " +
                    Ref(Model.Client, Model.Orders) + " 3"}),
            DescribeAll(*slave));
  EXPECT_TRUE(slave->MasterLinks().GetLink(0)->ClassesRelated());
  // Nothing happens while the class address is invalid.
  TTestClDS* none = NewClient();
  none->LinkToMaster(vip, nullptr);
  EXPECT_EQ(0, none->MasterLinks().Count());
}

// A form entity keeping its data sources in its directory; they come from the client group.
class TDsFormEntity : public TCustomScenarioEntity {
 public:
  explicit TDsFormEntity(TDSGroup& group) : FGroup(group) {
    SetDirectory(std::make_unique<TDSDirectory>());
  }
  std::unique_ptr<TScenarioDataSource> GetDataSource() override {
    return std::unique_ptr<TScenarioDataSource>(
        FGroup.CreateDataSource(&TTestClDS::ClassInfo(), 0));
  }

 private:
  TDSGroup& FGroup;
};

std::string EntityBytes(TCustomScenarioEntity& entity) {
  TObjMaker record(TObjMaker::CreateNew);
  entity.SaveToMaker(record);
  PCellTree tree = record.DetachTree(true);
  std::string bytes(reinterpret_cast<const char*>(tree), CellSize(tree));
  FreeCellTree(tree);
  return bytes;
}

TEST_F(DsTest, AnEntityTreeWithTwoLinkedDataSourcesSavesAndLoadsUnchanged) {
  TDsFormEntity form(ClGroup);
  auto* master = static_cast<TCustomDataSource*>(form.AddDataSource(true));
  auto* slave = static_cast<TCustomDataSource*>(form.AddDataSource(true));
  master->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  master->SetName("Клиенты");
  master->SetIsList(true);
  slave->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  TDSLink* link = slave->AddMasterLink(master, Attr(Model.Client, Model.Orders).get(), true);
  link->SetBlocked(true);
  slave->AddMasterLink(master, nullptr, false);  // dynamic: not stored
  const std::string stored = EntityBytes(form);

  TDsFormEntity copy(ClGroup);
  TObjMaker record(TObjMaker::CreateOn, reinterpret_cast<PCellTree>(const_cast<char*>(stored.data())),
                   false);
  copy.LoadFromMaker(record);
  copy.ResolveLinks();
  EXPECT_EQ(stored, EntityBytes(copy));
  ASSERT_EQ(2, copy.OwnDataSourceCount());
  auto* loadedMaster = static_cast<TCustomDataSource*>(copy.OwnDataSource(0));
  auto* loadedSlave = static_cast<TCustomDataSource*>(copy.OwnDataSource(1));
  ASSERT_EQ(1, loadedSlave->MasterLinks().Count());
  TDSLink* loaded = loadedSlave->MasterLinks().GetLink(0);
  EXPECT_EQ(loadedMaster, loaded->Master());
  EXPECT_TRUE(loaded->GetBlocked());
  EXPECT_EQ(Model.Orders, loaded->GetMasterRefAddr()->IDA);
  EXPECT_TEXT_EQ("Клиенты", loadedMaster->GetName());
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

using test::DsTest;
using test::TTestClDS;
using test::TTestSrvDS;

// An object address of the object with the element number (IDE) in its header.
std::unique_ptr<TOMDObjAddr> ObjectWithIDE(std::uint32_t ido, std::uint32_t ide) {
  std::uint8_t header[8];
  StoreLE(header, ido);
  StoreLE(header + 4, ide);
  auto address = std::make_unique<TOMDObjAddr>();
  address->SetDataAddrBytes(header, sizeof header);
  return address;
}

// Through a transfer reference without element the step at the reference's end gets the element
// that the current object's IDE chooses.
TEST_F(DsTest, AdaptToLinkChoosesTheTransfersElement) {
  TTestClDS* master = NewOfClass(Model.Shipment);
  TTestClDS* slave = NewOfClass(Model.Order);
  TDSLink* transfer = slave->AddMasterLink(master, test::Attr(Model.Shipment, Model.ShipmentOrder).get(), false);
  ASSERT_EQ(Model.OrderShipment, transfer->GetSlaveRefAddr()->IDA);
  TDSLink* plain = slave->AddMasterLink(master, nullptr, false);
  auto weight = std::make_unique<TOMAttrAddr>(Model.Order, Model.Weight, 0);
  weight->AddStep(Model.OrderShipment, 0);
  struct Case {
    const char* name;
    TDSLink* link;
    std::uint32_t ide;  // 0: no current object
    bool made;
    std::int32_t elem;  // of the first step
  } cases[] = {
      {"no link", nullptr, 1, true, 0},
      {"a link without transfer", plain, 1, true, 0},
      {"no current object", transfer, 0, false, 0},
      {"IDE 1", transfer, 1, true, 2},
      {"IDE 3", transfer, 3, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slave->SetCurrentObjAddr(c.ide ? ObjectWithIDE(9, c.ide) : nullptr);
    std::unique_ptr<TOMAttrAddr> adapted = slave->AdaptToLink(c.link, weight.get());
    ASSERT_EQ(c.made, adapted != nullptr);
    if (adapted) {
      EXPECT_EQ(c.elem, adapted->PathItem(1).Elem);
    }
  }
  // An address on another way is copied unchanged.
  slave->SetCurrentObjAddr(ObjectWithIDE(9, 1));
  TOMAttrAddr total(Model.Order, Model.Total, 0);
  auto same = slave->AdaptToLink(transfer, &total);
  EXPECT_TRUE(same->IsEqualTo(total));
  ASSERT_EQ(1u, slave->GetTransferRefAddrs().size());
  EXPECT_EQ(Model.OrderShipment, slave->GetTransferRefAddrs()[0]->IDA);
}

TEST_F(DsTest, AssignCopiesTheSettingsInOneUpdate) {
  TTestClDS* source = NewOfClass(Model.Client, true);
  source->SetName("Клиенты");
  source->SetDeleteProtect(true);
  source->SetDependModify(true);
  source->SetForceMasterModifyApply(false);
  source->AttrOptions().Add(std::make_unique<TDSAttrOption>());
  TTestClDS* target = NewClient();
  const std::size_t sent = Pair.Client.Sent.size();
  target->Assign(*source);
  EXPECT_EQ(sent + 1, Pair.Client.Sent.size());  // one batch
  EXPECT_TEXT_EQ("Клиенты", target->GetName());
  EXPECT_EQ(Model.Client, target->GetClassAddr()->IDT);
  EXPECT_NE(source->GetClassAddr(), target->GetClassAddr());
  EXPECT_TRUE(target->GetDeleteProtect());
  EXPECT_TRUE(target->GetIsList());
  EXPECT_TRUE(target->GetDependModify());
  EXPECT_FALSE(target->GetForceMasterModifyApply());
  EXPECT_EQ(1, target->AttrOptions().GetCount());
  EXPECT_TEXT_EQ("Клиенты", ServerOf(target)->GetName());
}

// Refresh moves the references of the links and the sorting attribute onto the class; what
// cannot be moved stays.
TEST_F(DsTest, RefreshRetargetsLinksAndTheSortAttribute) {
  TTestClDS* master = NewOfClass(Model.Order);
  TTestClDS* slave = NewOfClass(Model.Vip);
  TDSLink* link = slave->AddMasterLink(master, test::Attr(Model.Order, Model.OrderClient).get(), false);
  link->SetSlaveRefAddr(test::Attr(Model.Client, Model.Orders));
  slave->SetSortAttr(test::Attr(Model.Client, Model.Name));
  slave->Refresh();
  EXPECT_EQ(Model.Vip, link->GetSlaveRefAddr()->IDT);
  EXPECT_EQ(Model.Vip, slave->GetSortAttr()->IDT);
  slave->SetSortAttr(test::Attr(Model.Goods, Model.GoodsName));
  slave->Refresh();
  EXPECT_EQ(Model.Goods, slave->GetSortAttr()->IDT);
}

}  // namespace
}  // namespace kr
