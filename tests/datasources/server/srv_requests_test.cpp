// The server half's requests over a real engine: the client half (TClDataSource) and the server
// group (TDSSrvGroup) on the two ends of a transport pair, the store on the memory service.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "data/engine/om_readers.h"
#include "foundation/cells/route.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "datasources/server/srv_data_source.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/session/server_session.h"
#include "script/core/script_hooks.h"
#include "runtime/transport_pair.h"
#include "support/text_print.h"
#include "../selector/rvs_fixture.h"
#include "report_rows.h"

namespace kr::test {
namespace {

class SrvReqTest : public RvsTest {
 protected:
  void SetUp() override {
    RvsTest::SetUp();
    ClGroup = std::make_unique<TDSClGroup>();
    ClGroup->SetTransport(&Pair.Client);
    // The server group as a server session makes it, through the data sources' part.
    const auto& make = plat::ServicePart<TServerSessionServices>().MakeDSGroup;
    ASSERT_TRUE(make);
    std::unique_ptr<TObject> made = make(Pair.Server, Seance);
    SrvGroup.reset(dynamic_cast<TDSSrvGroup*>(made.get()));
    ASSERT_NE(SrvGroup, nullptr);
    made.release();
  }
  void TearDown() override {
    Clients.clear();
    ClGroup.reset();
    SrvGroup.reset();
    RvsTest::TearDown();
  }

  // A client data source of the class (its server half made through request 100).
  TClDataSource* NewSource(std::int32_t idt, bool list = false) {
    TClDataSource* source = ClGroup->CreateSource();
    Clients.emplace_back(source);
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(list);
    return source;
  }
  TSrvDataSource* ServerOf(const TClDataSource* client) { return SrvGroup->GetSrvSource(client->Id()); }

  // The number held by the attribute of the object, read in a block of its own.
  std::string TextOf(TObjId object, std::int32_t ida) {
    TReadBlock block(*Blocks);
    std::unique_ptr<TCustomVal> value = ReadPathValueByID(object, {ida}, {0});
    return value ? Utf8(TCustomVal::GetText(value.get())) : "";
  }
  bool Exists(TObjId object) {
    TReadBlock block(*Blocks);
    try {
      std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object);
      return value && value->Type && !value->IsDeleted();
    } catch (const std::exception&) {
      return false;
    }
  }
  PCell NumberCell(const TAttr& attr, long double number) {
    std::unique_ptr<TAtomValue> value = TAtomFloat::CreateNum(number);
    (void)attr;
    return AtomValueToCell(*value);
  }
  TAttr& AttrOf(std::int32_t idt, std::int32_t ida) { return *Model.TypeOf(idt)->AttrByIDAOrNil(ida); }
  // Calls the server half directly, as the transport would.
  static std::unique_ptr<TObjMaker> Request(std::initializer_list<TMakerValue> values) {
    auto request = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
    request->WriteValues(0, values);
    return request;
  }

  // Sets the number attribute of the object in a write block of its own.
  void SetNumber(TObjId object, std::int32_t ida, long double number) {
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QSetCurrentObject(object));
    EXPECT_TRUE(QSetFloatValue(ida, 0, number));
    block.End(true);
  }
  // Group request 104, as the client group sends it.
  void Recheck() {
    TObjMaker none(TObjMaker::CreateNew);
    SrvGroup->HandleGroupCommand(dsc::GroupRecheck, none, nullptr);
  }

  TTransportPair Pair;
  TSCSeance Seance;
  std::unique_ptr<TDSClGroup> ClGroup;
  std::unique_ptr<TDSSrvGroup> SrvGroup;
  std::vector<std::unique_ptr<TClDataSource>> Clients;
};

TEST_F(SrvReqTest, EditThroughTheRoadIsInTheStoreAndInTheNextSelection) {
  const TObjId order = NewObject(Model.Order);
  TClDataSource* source = NewSource(Model.Order);
  auto address = TOMDObjAddr::CreateByID(order);
  source->GoToObject(address.get());
  ClGroup->RefreshAll();
  ASSERT_EQ(source->Selection().GetRowCount(), 1);
  EXPECT_EQ(source->Selection().Permissions, kDSCanCreate | kDSCanEdit | kDSCanDelete);

  source->BeginModify(dmtEdit, nullptr, false);
  EXPECT_EQ(ServerOf(source)->ModifyType(), dmtEdit);
  TOMAttrAddr total(Model.Order, Model.Total, 0);
  source->SetAttrValue(total, NumberCell(AttrOf(Model.Order, Model.Total), 42), false, 0);
  source->EndModify(true, false);
  EXPECT_EQ(ServerOf(source)->ModifyType(), dmtNone);
  EXPECT_EQ(TextOf(order, Model.Total), "42");

  ClGroup->RefreshAll();
  ASSERT_EQ(source->Selection().GetRowCount(), 1);
  EXPECT_EQ(source->Selection().ModifyType, dmtNone);
  ASSERT_NE(source->GetCurrentObjAddr(), nullptr);
  EXPECT_EQ(source->GetCurrentObjAddr()->ObjectID(), order);
  // Request 22 reads the value back on the current object.
  TReadBlock block(*Blocks);
  std::unique_ptr<TOMValue> read = ServerOf(source)->GetAttrValue(total, 0, nullptr);
  ASSERT_NE(read, nullptr);
  EXPECT_TEXT_EQ(TCustomVal::GetText(read->GetVal()), "42");
}

TEST_F(SrvReqTest, NewObjectAppliedStaysCancelledOneLeavesTheStore) {
  TClDataSource* source = NewSource(Model.Order);
  source->BeginModify(dmtNew, nullptr, false);
  TSrvDataSource* server = ServerOf(source);
  ASSERT_NE(server->ModifyObject(), nullptr);
  const TObjId made = server->ModifyObject()->ObjectID();
  EXPECT_TRUE(Exists(made));
  EXPECT_TRUE(source->QueryPendingObject());
  // The new object is the selection's current row while it is modified.
  ClGroup->RefreshAll();
  ASSERT_EQ(source->Selection().GetRowCount(), 1);
  EXPECT_EQ(source->Selection().ModifyType, dmtNew);
  EXPECT_EQ(source->Selection().Permissions, 0);
  source->SetAttrValue(TOMAttrAddr(Model.Order, Model.Total, 0),
                       NumberCell(AttrOf(Model.Order, Model.Total), 7), false, 0);
  source->EndModify(true, false);
  EXPECT_TRUE(Exists(made));
  EXPECT_EQ(TextOf(made, Model.Total), "7");
  EXPECT_FALSE(source->QueryPendingObject());
  ASSERT_NE(server->GetCurrentAddr(), nullptr);
  EXPECT_EQ(server->GetCurrentAddr()->ObjectID(), made);

  source->BeginModify(dmtNew, nullptr, false);
  const TObjId cancelled = server->ModifyObject()->ObjectID();
  EXPECT_NE(cancelled, made);
  source->EndModify(false, false);
  EXPECT_FALSE(Exists(cancelled));
  EXPECT_TRUE(Exists(made));
  EXPECT_EQ(server->GetCurrentAddr(), nullptr);
}

TEST_F(SrvReqTest, NewSingleObjectWithoutValuesIsDroppedUnlessKept) {
  TClDataSource* source = NewSource(Model.Order);
  TSrvDataSource* server = ServerOf(source);
  source->BeginModify(dmtNew, nullptr, false);
  const TObjId empty = server->ModifyObject()->ObjectID();
  source->EndModify(true, false);
  EXPECT_FALSE(Exists(empty));
  source->BeginModify(dmtNew, nullptr, false);
  const TObjId kept = server->ModifyObject()->ObjectID();
  source->EndModify(true, true);
  EXPECT_TRUE(Exists(kept));
}

// Request 9 reads keep from its second field only when the request has one.
TEST_F(SrvReqTest, EndModifyKeepsOnlyWithASecondField) {
  TClDataSource* source = NewSource(Model.Order);
  TSrvDataSource* server = ServerOf(source);
  struct TCase {
    const char* Name;
    std::unique_ptr<TObjMaker> Fields;
    bool Stays;
  };
  TCase cases[] = {
      {"apply alone", Request({true}), false},
      {"apply and keep", Request({true, true}), true},
      {"apply, keep false", Request({true, false}), false},
  };
  for (TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    server->BeginModify(dmtNew, nullptr, false);
    const TObjId made = server->ModifyObject()->ObjectID();
    TObjMaker answer(TObjMaker::CreateNew);
    server->HandleCommand(dsc::EndModify, *item.Fields, &answer);
    EXPECT_EQ(server->ModifyType(), dmtNone);
    EXPECT_EQ(Exists(made), item.Stays);
  }
}

// A new object of a list data source that is cancelled leaves the store and the current row.
TEST_F(SrvReqTest, CancelledNewObjectOfAListClearsTheCurrentObject) {
  const TObjId order = NewObject(Model.Order);
  auto* list = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
  list->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  list->SetIsList(true);
  list->SetCurrentObjAddr(TOMDObjAddr::CreateByID(order));
  list->BeginModify(dmtNew, nullptr, false);
  const TObjId made = list->ModifyObject()->ObjectID();
  std::unique_ptr<TAtomValue> number = TAtomFloat::CreateNum(4);
  list->SetAttr(TOMAttrAddr(Model.Order, Model.Total, 0), number.get(), true, 0);
  list->EndModify(false, false);
  EXPECT_FALSE(Exists(made));
  EXPECT_TRUE(Exists(order));
  EXPECT_EQ(list->GetCurrentAddr(), nullptr);
  EXPECT_FALSE(list->HoldsCreatedObject());
  EXPECT_FALSE(HasSessionContext());
}

TEST_F(SrvReqTest, DeleteRemovesTheCurrentObject) {
  const TObjId order = NewObject(Model.Order);
  TClDataSource* source = NewSource(Model.Order);
  auto address = TOMDObjAddr::CreateByID(order);
  source->GoToObject(address.get());
  source->DeleteCurrent();
  EXPECT_FALSE(Exists(order));
  EXPECT_EQ(ServerOf(source)->GetCurrentAddr(), nullptr);
  EXPECT_THROW_MSG(source->DeleteCurrent(), plat::Exception, "Текущий объект не определен");
}

TEST_F(SrvReqTest, ASecondModificationIsRefused) {
  const TObjId order = NewObject(Model.Order);
  TClDataSource* source = NewSource(Model.Order);
  auto address = TOMDObjAddr::CreateByID(order);
  source->GoToObject(address.get());
  source->BeginModify(dmtEdit, nullptr, false);
  TSrvDataSource* server = ServerOf(source);
  for (TDSModifyType kind : {dmtEdit, dmtNew}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto request = Request({static_cast<int>(kind)});
    TObjMaker answer(TObjMaker::CreateNew);
    EXPECT_THROW_MSG(server->HandleCommand(dsc::BeginModify, *request, &answer), plat::Exception,
                     "Модификация уже идет");
    EXPECT_EQ(server->ModifyType(), dmtEdit);
    ASSERT_NE(server->ModifyObject(), nullptr);
    EXPECT_EQ(server->ModifyObject()->ObjectID(), order);
    EXPECT_FALSE(HasSessionContext());
  }
}

// An edit writes each value into the store at once; cancelling it puts back what the object held
// before, whatever the edit did and however often, while applying keeps the edit.
TEST_F(SrvReqTest, CancelledEditPutsBackWhatTheObjectHeld) {
  TObjId client = 0;
  const TObjId order = NewObject(Model.Order);
  const TOMAttrAddr name(Model.Client, Model.Name, 0), mark(Model.Client, Model.Marks, 2);
  TOMAttrAddr clientName(Model.Order, Model.Name, 0);  // the order's client's name
  clientName.AddStep(Model.OrderClient, 0);
  const auto text = [](const char* value) { return AtomValueToCell(*TAtomString::CreateStr(value)); };
  const auto number = [](long double value) { return AtomValueToCell(*TAtomFloat::CreateNum(value)); };
  const auto markOf = [&] {
    TReadBlock block(*Blocks);
    std::unique_ptr<TCustomVal> value = ReadPathValueByID(client, {Model.Marks}, {2});
    return value ? Utf8(TCustomVal::GetText(value.get())) : "";
  };
  TClDataSource* clients = NewSource(Model.Client);
  TClDataSource* orders = NewSource(Model.Order);
  // A client of its own for every run, named when held is not empty, the order's client.
  const auto reset = [&](const char* held) {
    client = NewObject(Model.Client);
    {
      TWriteBlock block(*Blocks);
      EXPECT_TRUE(QSetCurrentObject(client));
      if (*held) {
        EXPECT_TRUE(QSetStrValue(Model.Name, 0, held));
      }
      EXPECT_TRUE(QSetFloatValue(Model.Marks, 2, 4));
      EXPECT_TRUE(QSetCurrentObject(order));
      EXPECT_TRUE(QSetRefValue(Model.OrderClient, 0, client));
      block.End(true);
    }
    clients->GoToObject(TOMDObjAddr::CreateByID(client).get());
    orders->GoToObject(TOMDObjAddr::CreateByID(order).get());
  };

  struct TCase {
    const char* Name;
    const char* Held;  // the name before the edit
    TClDataSource* Source;
    std::function<void(TClDataSource*)> Edit;
  };
  const TCase cases[] = {
      {"a value", "Иванов", clients,
       [&](TClDataSource* s) { s->SetAttrValue(name, text("Смирнов"), false, 0); }},
      {"a value written twice", "Иванов", clients,
       [&](TClDataSource* s) {
         s->SetAttrValue(name, text("Смирнов"), false, 0);
         s->SetAttrValue(name, text("Козлов"), false, 0);
       }},
      {"values of two fields in turn", "Иванов", clients,
       [&](TClDataSource* s) {
         s->SetAttrValue(name, text("Смирнов"), false, 0);
         s->SetAttrValue(mark, number(5), false, 0);
         s->SetAttrValue(name, text("Козлов"), false, 0);
         s->SetAttrValue(mark, number(6), false, 0);
       }},
      {"a value over none", "", clients,
       [&](TClDataSource* s) { s->SetAttrValue(name, text("Смирнов"), false, 0); }},
      {"a clear", "Иванов", clients, [&](TClDataSource* s) { s->ClearAttr(name); }},
      {"an element of an array", "Иванов", clients,
       [&](TClDataSource* s) { s->SetAttrValue(mark, number(5), false, 0); }},
      {"a value over a reference", "Иванов", orders,
       [&](TClDataSource* s) { s->SetAttrValue(clientName, text("Смирнов"), false, 0); }},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    for (bool apply : {false, true}) {
      SCOPED_TRACE(apply ? "applied" : "cancelled");
      reset(item.Held);
      const std::string name0 = TextOf(client, Model.Name), mark0 = markOf();
      item.Source->BeginModify(dmtEdit, nullptr, false);
      item.Edit(item.Source);
      const std::string name1 = TextOf(client, Model.Name), mark1 = markOf();
      ASSERT_TRUE(name1 != name0 || mark1 != mark0) << "the edit wrote nothing";
      item.Source->EndModify(apply, false);
      EXPECT_EQ(ServerOf(item.Source)->ModifyType(), dmtNone);
      EXPECT_EQ(TextOf(client, Model.Name), apply ? name1 : name0);
      EXPECT_EQ(markOf(), apply ? mark1 : mark0);
      EXPECT_FALSE(HasSessionContext());
    }
  }
  // Writes over a reference that the edit itself moves go back on the objects they reached.
  reset("Иванов");
  const TObjId first = client, second = NewObject(Model.Client);
  const TOMAttrAddr reference(Model.Order, Model.OrderClient, 0);
  const std::string held = TextOf(order, Model.OrderClient);
  orders->BeginModify(dmtEdit, nullptr, false);
  orders->SetAttrValue(clientName, text("Смирнов"), false, 0);
  orders->SetAttrValue(reference, AtomValueToCell(TOMDObjAddr::CreateByID(second)->DataAddr()),
                       false, 0);
  orders->SetAttrValue(clientName, text("Козлов"), false, 0);
  ASSERT_EQ(TextOf(second, Model.Name), Utf8("Козлов"));
  orders->EndModify(false, false);
  EXPECT_EQ(TextOf(order, Model.OrderClient), held);
  EXPECT_EQ(TextOf(first, Model.Name), Utf8("Иванов"));
  EXPECT_EQ(TextOf(second, Model.Name), "");

  // Writes over a reference keep an old value for each element they change: a write that would
  // change one past the edit's limit is refused, and the cancel still puts back everything
  // written before. Writing an element again keeps nothing more.
  reset("Иванов");
  const auto clientMark = [&](std::int32_t element) {
    TOMAttrAddr address(Model.Order, Model.Marks, element);
    address.AddStep(Model.OrderClient, 0);
    return address;
  };
  ServerOf(orders)->MaxEditUndo = 3;
  orders->BeginModify(dmtEdit, nullptr, false);
  orders->SetAttrValue(clientName, text("Смирнов"), false, 0);
  orders->SetAttrValue(clientMark(2), number(5), false, 0);
  orders->SetAttrValue(clientName, text("Козлов"), false, 0);
  orders->SetAttrValue(clientMark(1), number(7), false, 0);
  orders->SetAttrValue(clientMark(2), number(8), false, 0);
  EXPECT_THROW_MSG(orders->SetAttrValue(clientMark(3), number(6), false, 0), plat::Exception,
                   "Слишком много изменений в одной модификации");
  EXPECT_EQ(markOf(), "8");
  orders->EndModify(false, false);
  EXPECT_EQ(TextOf(client, Model.Name), Utf8("Иванов"));
  EXPECT_EQ(markOf(), "4");
  ServerOf(orders)->MaxEditUndo = 65536;

  // The values of one edit are not put back by the cancel of the next.
  reset("Иванов");
  clients->BeginModify(dmtEdit, nullptr, false);
  clients->SetAttrValue(name, text("Смирнов"), false, 0);
  clients->EndModify(true, false);
  clients->BeginModify(dmtEdit, nullptr, false);
  clients->EndModify(false, false);
  EXPECT_EQ(TextOf(client, Model.Name), Utf8("Смирнов"));
}

// A cancel puts back what the modification's writes changed on other objects too: values
// written by request 28, over a reference of a new object, and what a written reference's
// transfer computed. Before each cancel the writes are in the store; after it the store shows
// what it showed before the modification, and a new object is gone.
TEST_F(SrvReqTest, ACancelPutsBackWhatTheModificationChangedElsewhere) {
  // The order's region is computed from its client's: a transfer from the client reference.
  {
    auto* socket = new TSocket;
    socket->Kind = skTrpGet;
    socket->Vector = svOut;
    socket->GetA = Model.TypeOf(Model.Client)->Attrs->AttrByIDA(Model.ClientRegion);
    socket->SetA = Model.TypeOf(Model.Order)->Attrs->AttrByIDA(Model.OrderRegion);
    Model.TypeOf(Model.Order)->Attrs->AttrByIDA(Model.OrderClient)->Sockets->AddSlot(srsBase, socket);
  }
  const auto text = [](const char* value) { return AtomValueToCell(*TAtomString::CreateStr(value)); };
  const auto refCell = [](TObjId id) { return AtomValueToCell(TOMDObjAddr::CreateByID(id)->DataAddr()); };
  const TOMAttrAddr name(Model.Client, Model.Name, 0), reference(Model.Order, Model.OrderClient, 0);
  TOMAttrAddr clientName(Model.Order, Model.Name, 0);
  clientName.AddStep(Model.OrderClient, 0);
  TObjId client = 0, other = 0, order = 0, otherRegionOf = 0;
  // What the modification may reach: both clients' names and orders, the client's region, the
  // order's client and region.
  const auto store = [&] {
    return std::vector<std::string>{TextOf(client, Model.Name), TextOf(other, Model.Name),
                                    TextOf(client, Model.Orders), TextOf(other, Model.Orders),
                                    TextOf(client, Model.ClientRegion),
                                    TextOf(order, Model.OrderClient), TextOf(order, Model.OrderRegion)};
  };
  TClDataSource* orders = NewSource(Model.Order);

  struct TCase {
    const char* Name;
    TDSModifyType Kind;
    bool OrderHasClient;
    std::function<void(TClDataSource*)> Write;
  };
  const TCase cases[] = {
      {"request 28 in an edit", dmtEdit, true,
       [&](TClDataSource* s) {
         s->SetObjectAttrValue(*TOMDObjAddr::CreateByID(other), name, text("Смирнов"), 0);
       }},
      {"request 28 for a new object", dmtNew, true,
       [&](TClDataSource* s) {
         s->SetObjectAttrValue(*TOMDObjAddr::CreateByID(other), name, text("Смирнов"), 0);
       }},
      {"over a new object's reference", dmtNew, true,
       [&](TClDataSource* s) {
         s->SetAttrValue(reference, refCell(other), false, 0);
         s->SetAttrValue(clientName, text("Смирнов"), false, 0);
       }},
      {"a reference whose transfer computes the region", dmtEdit, false,
       [&](TClDataSource* s) { s->SetAttrValue(reference, refCell(client), false, 0); }},
      {"the computed region written", dmtEdit, true,
       [&](TClDataSource* s) {
         s->SetAttrValue(TOMAttrAddr(Model.Order, Model.OrderRegion, 0), refCell(otherRegionOf), false, 0);
       }},
      {"the computed region written over none", dmtEdit, false,
       [&](TClDataSource* s) {
         s->SetAttrValue(TOMAttrAddr(Model.Order, Model.OrderRegion, 0), refCell(otherRegionOf), false, 0);
       }},
      {"a reference moved, and a value over it", dmtEdit, true,
       [&](TClDataSource* s) {
         s->SetAttrValue(reference, refCell(other), false, 0);
         s->SetAttrValue(clientName, text("Смирнов"), false, 0);
       }},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    const TObjId region = NewObject(Model.Region), otherRegion = NewObject(Model.Region);
    otherRegionOf = otherRegion;
    client = NewObject(Model.Client);
    other = NewObject(Model.Client);
    order = NewObject(Model.Order);
    {
      TWriteBlock block(*Blocks);
      EXPECT_TRUE(QSetCurrentObject(client));
      EXPECT_TRUE(QSetStrValue(Model.Name, 0, "Иванов"));
      EXPECT_TRUE(QSetRefValue(Model.ClientRegion, 0, region));
      EXPECT_TRUE(QSetCurrentObject(other));
      EXPECT_TRUE(QSetStrValue(Model.Name, 0, "Петров"));
      EXPECT_TRUE(QSetRefValue(Model.ClientRegion, 0, otherRegion));
      if (item.OrderHasClient) {
        EXPECT_TRUE(QSetCurrentObject(order));
        EXPECT_TRUE(QSetRefValue(Model.OrderClient, 0, client));
      }
      block.End(true);
    }
    orders->GoToObject(TOMDObjAddr::CreateByID(order).get());
    const std::vector<std::string> before = store();
    orders->BeginModify(item.Kind, nullptr, false);
    const TObjId made = item.Kind == dmtNew ? ServerOf(orders)->ModifyObject()->ObjectID() : 0;
    if (made) order = made;
    const std::vector<std::string> made0 = store();
    item.Write(orders);
    ASSERT_NE(store(), made0) << "the writes changed nothing";
    orders->EndModify(false, false);
    EXPECT_EQ(ServerOf(orders)->ModifyType(), dmtNone);
    EXPECT_FALSE(orders->IsModifying());
    std::vector<std::string> after = store();
    if (made) {
      EXPECT_FALSE(Exists(made));
      // The new object's own values went with it.
      after.resize(5);
      std::vector<std::string> expected = before;
      expected.resize(5);
      EXPECT_EQ(after, expected);
    } else {
      EXPECT_EQ(after, before);
    }
    EXPECT_FALSE(HasSessionContext());
  }
}

// Every refused request raises a clear error and changes nothing: the value in the store, the
// modification state and the current object stay; no session of data is left open.
TEST_F(SrvReqTest, RefusedRequestsChangeNothing) {
  const TObjId order = NewObject(Model.Order);
  const TObjId client = NewObject(Model.Client);
  TClDataSource* source = NewSource(Model.Order);
  auto address = TOMDObjAddr::CreateByID(order);
  source->GoToObject(address.get());
  TSrvDataSource* server = ServerOf(source);

  const auto cellOf = [](const TCustomValue& value) { return ValueToCell(&value); };
  TOMAttrAddr total(Model.Order, Model.Total, 0);
  TOMAttrAddr clientName(Model.Client, Model.Name, 0);
  TOMAttrAddr missing(Model.Order, 999, 0);
  TOMTypeAddr unknownClass(9999);
  auto clientObject = TOMDObjAddr::CreateByID(client);
  std::unique_ptr<TAtomValue> number = TAtomFloat::CreateNum(5);

  struct TCase {
    const char* Name;
    int Command;
    std::unique_ptr<TObjMaker> Fields;
    const char* Message;  // nil: any refusal of the table
  };
  std::vector<TCase> cases;
  const auto add = [&cases](const char* name, int command, std::unique_ptr<TObjMaker> request,
                           const char* message) {
    cases.push_back({name, command, std::move(request), message});
  };
  add("wrong kind", dsc::Move, Request({std::string("x"), 1, false}), nullptr);
  add("missing field", dsc::Move, Request({0}), nullptr);
  add("extra field", dsc::Ping, Request({1}), nullptr);
  add("move kind", dsc::Move, Request({4, 1, false}), "Неверный вид перемещения: 4");
  add("modification kind", dsc::BeginModify, Request({3}), "Неверный вид модификации: 3");
  add("unknown class", dsc::BeginModify, Request({2, cellOf(unknownClass)}), "Класс не найден: 9999");
  add("context number", dsc::SetContextValue, Request({1, AtomValueToCell(*number), true, true}),
      "Нет контекста с номером 1");
  add("link index", dsc::DeleteMasterLink, Request({0}), "Нет связи с мастером с номером 0");
  add("link index of 24", dsc::SetLinkMaster, Request({true, -1}), "Нет связи с мастером с номером -1");
  add("object of another class", dsc::GoToObject, Request({cellOf(*clientObject)}),
      "Объект не относится к классу источника данных");
  add("pending of another class", dsc::SetPending, Request({cellOf(*clientObject)}),
      "Объект не относится к классу источника данных");
  add("attribute of another class", dsc::SetAttrValue,
      Request({cellOf(clientName), AtomValueToCell(*TAtomString::CreateStr("x")), false, 0}), nullptr);
  add("no such attribute", dsc::SetAttrValue,
      Request({cellOf(missing), AtomValueToCell(*number), false, 0}), "Атрибут не найден");
  add("attribute of another object's class", dsc::SetObjectAttrValue,
      Request({cellOf(*clientObject), cellOf(total), AtomValueToCell(*number), 0}), nullptr);
  add("recalculation kind", dsc::Recalculate, Request({7, cellOf(total)}), "Неподдерживаемый тип пересчета");
  for (TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    TObjMaker answer(TObjMaker::CreateNew);
    try {
      server->HandleCommand(item.Command, *item.Fields, &answer);
      ADD_FAILURE() << "not refused";
    } catch (const ECommandRefused&) {
      EXPECT_EQ(item.Message, nullptr) << "refused by the table";
    } catch (const plat::Exception& error) {
      if (item.Message) {
        EXPECT_TEXT_EQ(error.Message, item.Message);
      }
    }
    EXPECT_FALSE(HasSessionContext());
    EXPECT_EQ(server->ModifyType(), dmtNone);
    ASSERT_NE(server->GetCurrentAddr(), nullptr);
    EXPECT_EQ(server->GetCurrentAddr()->ObjectID(), order);
    EXPECT_EQ(TextOf(order, Model.Total), "");
    EXPECT_EQ(TextOf(client, Model.Name), "");
  }
}

// The server halves' tables reach their connections: the server's listener reads there how a
// request runs (the reads beside other connections' calls), and its gate admits none of them
// before login.
TEST_F(SrvReqTest, TheServerHalvesTablesReachTheirConnectionsAndAdmitNothingBeforeLogin) {
  const TClDataSource* source = NewSource(Model.Order, true);
  struct TCase {
    std::string Handler;
    const std::vector<TDSProtocolRow>& Rows;
    std::set<int> Shared;
  };
  const TCase cases[] = {
      {"TSrvDataSource" + std::to_string(source->Id()), DSRequestRows(),
       {dsc::Move, dsc::GoToObject, dsc::Ping, dsc::Locate, dsc::RequiredAttr, dsc::GetAttrValue,
        dsc::StateTree, dsc::QueryPending, dsc::HasRows}},
      {kSrvDSGroupName, DSGroupRows(), {dsc::GroupRefresh, dsc::GroupRecheck}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Handler);
    const THandlerEntry* entry = Pair.Server.FindHandler(c.Handler);
    ASSERT_NE(entry, nullptr);
    ASSERT_NE(entry->Commands, nullptr);
    for (const TDSProtocolRow& row : c.Rows) {
      SCOPED_TRACE(row.Number);
      EXPECT_FALSE(entry->Commands->AdmitsBeforeLogin(row.Number));
      EXPECT_EQ(c.Shared.count(row.Number) ? TCommandLock::Shared : TCommandLock::Exclusive,
                entry->Commands->LockOf(row.Number));
    }
  }
}

// A read runs without the server's lock only while no data source of its group reaches what the
// lock guards: the client's scripts, a modification, a sorted list that is still to be resolved.
TEST_F(SrvReqTest, AGroupsReadsNeedTheServerLockWhileOneOfItsDataSourcesReachesBeyondItsData) {
  const TObjId order = NewObject(Model.Order);
  const TOMAttrAddr total(Model.Order, Model.Total, 0);
  struct TCase {
    const char* Name;
    std::function<void(TClDataSource&)> Set;
    bool Needs;
  };
  const TCase cases[] = {
      {"a list read once", [](TClDataSource& s) { s.HasRows(); }, false},
      {"a single object", [&](TClDataSource& s) { s.SetIsList(false); }, false},
      {"a script filter", [](TClDataSource& s) { s.SetScriptFilter("TRUE"); }, true},
      {"a list sorted, not read yet",
       [&](TClDataSource& s) { s.SetSortAttr(std::make_unique<TOMAttrAddr>(total)); }, true},
      {"an edit running",
       [&](TClDataSource& s) {
         s.SetIsList(false);
         const std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::CreateByID(order);
         s.GoToObject(address.get());
         s.BeginModify(dmtEdit, nullptr, false);
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TClDataSource* source = NewSource(Model.Order, true);
    c.Set(*source);
    EXPECT_EQ(c.Needs, ServerOf(source)->NeedsServerLock());
    EXPECT_EQ(c.Needs, SrvGroup->NeedsServerLock());
    if (source->IsModifying()) source->EndModify(false, false);
    Clients.pop_back();
  }
  // A script column of one data source: the reads of the whole group need the lock.
  TClDataSource* plain = NewSource(Model.Order, true);
  TClDataSource* scripted = NewSource(Model.Order, true);
  TAttrSelectionContext column(scripted, std::make_unique<TOMAttrAddr>(total));
  column.SetScript("2 * 4");
  ClGroup->RefreshAll();
  EXPECT_FALSE(ServerOf(plain)->NeedsServerLock());
  EXPECT_TRUE(ServerOf(scripted)->NeedsServerLock());
  EXPECT_TRUE(SrvGroup->NeedsServerLock());
}

TEST_F(SrvReqTest, DirectValueNeedsTheFlagWithoutAModification) {
  const TObjId order = NewObject(Model.Order);
  TClDataSource* source = NewSource(Model.Order);
  auto address = TOMDObjAddr::CreateByID(order);
  source->GoToObject(address.get());
  TSrvDataSource* server = ServerOf(source);
  auto* context = new TAttrSelectionContext(nullptr, std::make_unique<TOMAttrAddr>(Model.Order, Model.Total, 0));
  server->Contexts().SetOwnsContexts(true);
  server->Contexts().AddContext(context);
  std::unique_ptr<TAtomValue> number = TAtomFloat::CreateNum(9);
  TObjMaker answer(TObjMaker::CreateNew);
  auto plain = Request({1, AtomValueToCell(*number), false, false});
  EXPECT_THROW_MSG(server->HandleCommand(dsc::SetContextValue, *plain, &answer), plat::Exception, "Не активен режим модификации");
  EXPECT_EQ(TextOf(order, Model.Total), "");
  auto direct = Request({1, AtomValueToCell(*number), true, false});
  server->HandleCommand(dsc::SetContextValue, *direct, &answer);
  EXPECT_EQ(TextOf(order, Model.Total), "9");
}

TEST_F(SrvReqTest, NumbersThatAreNotRequestsKeepAnEmptyAnswer) {
  TClDataSource* source = NewSource(Model.Order);
  TSrvDataSource* server = ServerOf(source);
  for (int command : {0, 1, 3, 14, 16, 21, 30, 1000, -5}) {
    SCOPED_TRACE(command);
    auto request = Request({1, 2});
    TObjMaker answer(TObjMaker::CreateNew);
    server->HandleCommand(command, *request, &answer);
    EXPECT_EQ(answer.ChildCount(0), 0);
  }
}

TEST_F(SrvReqTest, APostsErrorComesBackAsCommand14) {
  TClDataSource* source = NewSource(Model.Order);
  TSrvDataSource* server = ServerOf(source);
  std::vector<std::string> notices;
  Pair.Client.RegisterHandler("TClDataSourceX", nullptr);
  const std::string name = "TClDataSource" + std::to_string(source->Id());
  Pair.Client.UnregisterHandler(name);
  Pair.Client.RegisterHandler(name, [&](void*, int command, TObjMaker& request, TObjMaker*) {
    notices.push_back(std::to_string(command) + " " + Utf8(request.ReadString(1)));
  });
  // A broken context record, posted.
  PCell broken = MakeCell(kCellTree, "abcd", 4);
  TObjMaker request(TObjMaker::CreateNew);
  request.SetCellAt(1, broken);
  server->HandleCommand(dsc::Contexts, request, nullptr);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].substr(0, 3), "14 ");
  EXPECT_FALSE(HasSessionContext());
}

// The contexts keep the slots and numbers the client gave them, gaps included, each once: a
// second record replaces them without touching a freed one.
TEST_F(SrvReqTest, ContextsKeepTheClientsNumbersAcrossRecords) {
  TClDataSource* source = NewSource(Model.Order);
  TSrvDataSource* server = ServerOf(source);
  TAttrSelectionContext first(source, std::make_unique<TOMAttrAddr>(Model.Order, 1, 0));
  auto gap = std::make_unique<TAttrSelectionContext>(source, std::make_unique<TOMAttrAddr>(Model.Order, 2, 0));
  TAttrSelectionContext third(source, std::make_unique<TOMAttrAddr>(Model.Order, 3, 0));
  gap.reset();
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    TObjMaker request(TObjMaker::CreateNew);
    request.SetCellAt(1, source->Contexts().WriteToRecord());
    server->HandleCommand(dsc::Contexts, request, nullptr);
    ASSERT_EQ(3, server->Contexts().Count());
    EXPECT_EQ(nullptr, server->Contexts().GetContext(1));
    for (int slot : {0, 2}) {
      TAttrSelectionContext* context = server->Contexts().GetContext(slot);
      ASSERT_NE(nullptr, context);
      EXPECT_EQ(slot + 1, context->Number());
      EXPECT_EQ(server, context->DataSource());
      EXPECT_EQ(slot + 1, context->AttrAddr()->IDA);
    }
  }
}

TEST_F(SrvReqTest, GroupAnswerNamesOnlyTheSourcesThatBuiltASelection) {
  const TObjId order = NewObject(Model.Order);
  TClDataSource* first = NewSource(Model.Order);
  TClDataSource* second = NewSource(Model.Order);
  TClDataSource* classless = ClGroup->CreateSource();
  Clients.emplace_back(classless);
  auto address = TOMDObjAddr::CreateByID(order);
  first->GoToObject(address.get());
  second->GoToObject(address.get());
  ServerOf(second)->BeginBatch();
  SrvGroup->AddChanged(ServerOf(first));
  SrvGroup->AddChanged(ServerOf(second));
  SrvGroup->AddChanged(SrvGroup->GetSrvSource(classless->Id()));
  const std::uint32_t before = TSrvDataSource::LastSelectionNumber();
  PCell cell = SrvGroup->BuildChanged(false, false);
  TDSGroupAnswer answer = ReadGroupAnswer(cell);
  FreeCellAndNil(cell);
  ASSERT_EQ(answer.Items.size(), 1u);
  EXPECT_EQ(answer.Items[0].Id, first->Id());
  EXPECT_GT(answer.Items[0].Image->Selection().Serial, before);
  EXPECT_TRUE(SrvGroup->Changed().empty());
  ServerOf(second)->EndBatch();
  EXPECT_THROW_MSG(ServerOf(second)->EndBatch(), plat::Exception, "Лишний вызов");
}

// A server half that notes, when it reads its class setting, the batch counts of the data sources
// it watches.
class TBatchProbe : public TSrvDataSource {
 public:
  void ClassAddrChanged() override {
    Seen.clear();
    for (const TSrvDataSource* source : Watched) Seen.push_back(source->BatchCount());
    TSrvDataSource::ClassAddrChanged();
  }
  std::vector<const TSrvDataSource*> Watched;
  std::vector<int> Seen;
};

// BeginBatchAll raises the batch of a data source and of every data source below it through slave
// links, each once (a slave under two masters too), and EndBatchAll lowers the same ones; a
// setting the client half writes is read by the server half inside such a batch.
TEST_F(SrvReqTest, ABatchOverAllSlavesRaisesEachOnceAndWrapsTheReadOfASetting) {
  TBatchProbe top;
  const auto make = [&] {
    return static_cast<TSrvDataSource*>(
        SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
  };
  TSrvDataSource* left = make();
  TSrvDataSource* right = make();
  TSrvDataSource* bottom = make();
  TSrvDataSource* apart = make();
  for (const auto& [slave, master] : {std::pair<TSrvDataSource*, TSrvDataSource*>{left, &top},
                                      {right, &top},
                                      {bottom, left},
                                      {bottom, right}})
    slave->CreateLink()->SetMaster(master);
  const std::vector<const TSrvDataSource*> all{&top, left, right, bottom, apart};
  const auto counts = [&] {
    std::vector<int> each;
    for (const TSrvDataSource* source : all) each.push_back(source->BatchCount());
    return each;
  };

  const std::vector<TSrvDataSource*> outer = top.BeginBatchAll();
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1, 1, 0}));
  const std::vector<TSrvDataSource*> inner = left->BeginBatchAll();
  EXPECT_EQ(counts(), (std::vector<int>{1, 2, 1, 2, 0}));
  TSrvDataSource::EndBatchAll(inner);
  TSrvDataSource::EndBatchAll(outer);
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0, 0}));

  top.Watched = all;
  TRoute path = RouteFromArray({dsf::ClassAddr});
  top.ParamChanged(path);
  FreeRoute(path);
  EXPECT_EQ(top.Seen, (std::vector<int>{1, 1, 1, 1, 0}));
  EXPECT_EQ(counts(), (std::vector<int>{0, 0, 0, 0, 0}));
}

TEST_F(SrvReqTest, GroupRequestsCheckTheirIds) {
  TClDataSource* source = NewSource(Model.Order);
  TObjMaker answer(TObjMaker::CreateNew);
  struct TCase {
    int Command;
    std::int32_t Id;
    const char* Message;
  };
  const TCase cases[] = {
      {dsc::GroupCreate, 0, "Индекс источника данных вне допустимого диапазона: 0"},
      {dsc::GroupCreate, 50000, "Индекс источника данных вне допустимого диапазона: 50000"},
      {dsc::GroupCreate, source->Id(), "Источник данных с заданным индексом уже зарегистрирован"},
      {dsc::GroupFree, 77, "Нет источника данных с индексом 77"},
      {dsc::GroupFree, -1, "Нет источника данных с индексом -1"},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Id);
    auto request = Request({item.Id});
    EXPECT_THROW_MSG(SrvGroup->HandleGroupCommand(item.Command, *request, &answer), plat::Exception, item.Message);
  }
  TObjMaker ids(TObjMaker::CreateNew);
  ids.WriteInteger(1, 77);
  TObjMaker refresh(TObjMaker::CreateNew);
  refresh.SetCellAt(1, ids.DetachTree(true));
  refresh.WriteBoolean(2, false);
  refresh.WriteBoolean(3, false);
  EXPECT_THROW_MSG(SrvGroup->HandleGroupCommand(dsc::GroupRefresh, refresh, &answer), plat::Exception,
                   "Нет источника данных с индексом 77");
  EXPECT_FALSE(HasSessionContext());
  // Unknown group numbers do nothing.
  TObjMaker empty(TObjMaker::CreateNew);
  SrvGroup->HandleGroupCommand(103, empty, &answer);
  EXPECT_EQ(answer.ChildCount(0), 0);
}

// A server half whose list read leaves a read block open.
class TLeakySrvDS : public TSrvDataSource {
 public:
  KR_CLASS(TLeakySrvDS, TSrvDataSource)

 protected:
  std::unique_ptr<TListVal> ReadListValue() override {
    GlobalTransactionEngine().BeginRead(0, 0);
    return nullptr;
  }
};

TEST_F(SrvReqTest, ASessionLeftOpenIsClosedAfterTheRequest) {
  auto* leaky = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TLeakySrvDS::ClassInfo(), 0));
  leaky->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  leaky->SetIsList(true);
  // The state tree opens the list.
  auto request = Request({});
  TObjMaker answer(TObjMaker::CreateNew);
  leaky->HandleCommand(dsc::StateTree, *request, &answer);
  EXPECT_FALSE(HasSessionContext());
  // The next request opens and closes its own blocks as usual.
  const TObjId order = NewObject(Model.Order);
  EXPECT_TRUE(Exists(order));
}

TEST_F(SrvReqTest, PendingObjectTakesTheCurrentRowUntilReplaced) {
  const TObjId first = NewObject(Model.Order);
  const TObjId second = NewObject(Model.Order);
  TClDataSource* source = NewSource(Model.Order);
  auto address = TOMDObjAddr::CreateByID(first);
  source->GoToObject(address.get());
  auto pending = TOMDObjAddr::CreateByID(second);
  source->SetPendingObject(pending.get());
  for (int round = 0; round < 2; ++round) {
    ClGroup->RefreshAll();
    ASSERT_EQ(source->Selection().GetRowCount(), 1);
    ASSERT_NE(source->GetCurrentObjAddr(), nullptr);
    EXPECT_EQ(source->GetCurrentObjAddr()->ObjectID(), second);
  }
  // An empty address removes the current row from the selections that follow.
  source->SetPendingObject(nullptr);
  ClGroup->RefreshAll();
  EXPECT_EQ(source->Selection().GetRowCount(), 0);
}

// A list server half over the given objects, in that order.
class TObjectsSrvDS : public TSrvDataSource {
 public:
  KR_CLASS(TObjectsSrvDS, TSrvDataSource)
  std::vector<TObjId> Objects;
  TType* ListType = nullptr;
  TType* KeyType = nullptr;

 protected:
  std::unique_ptr<TListVal> ReadListValue() override {
    auto list = std::make_unique<TInnerListVal>();
    list->Type = ListType;
    list->KeyType = KeyType;
    long double key = 0;
    for (TObjId id : Objects) list->Insert(TAtomFloat::CreateNum(++key).get(), TAtomDataAddr::CreateID(id).get());
    return list;
  }
};

TEST_F(SrvReqTest, ReportRowsInterleaveTheSlavesRows) {
  const TObjId withClient = NewObject(Model.Order);
  const TObjId alone = NewObject(Model.Order);
  const TObjId client = NewObject(Model.Client);
  SetRef(withClient, Model.OrderClient, client);
  auto* master = static_cast<TObjectsSrvDS*>(SrvGroup->CreateDataSource(&TObjectsSrvDS::ClassInfo(), 0));
  master->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  master->SetIsList(true);
  master->ListType = Model.TypeOf(Model.Order);
  master->KeyType = Model.TypeOf(14);
  master->Objects = {withClient, alone};
  auto* slave = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
  slave->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  TOMAttrAddr reference(Model.Order, Model.OrderClient, 0);
  TDSLink* link = slave->AddMasterLink(master, &reference, false);
  ASSERT_NE(link, nullptr);
  ASSERT_EQ(link->Master(), master);

  std::vector<std::string> rows;
  const auto record = [&rows](const char* side) { return ReportRowRecorder(rows, side); };
  Pair.Client.RegisterHandler("TClDataSource" + std::to_string(master->Id()), record("m"));
  Pair.Client.RegisterHandler("TClDataSource" + std::to_string(slave->Id()), record("s"));
  TObjMaker request(TObjMaker::CreateNew);
  master->HandleCommand(dsc::ReportSelection, request, nullptr);
  const std::vector<std::string> expected = {
      "m " + std::to_string(withClient), "s " + std::to_string(client), "m " + std::to_string(alone),
      "s end", "m end"};
  EXPECT_EQ(rows, expected);
  EXPECT_FALSE(HasSessionContext());
  EXPECT_EQ(TSrvDataSource::ReportDepth(), 0);
  EXPECT_FALSE(master->ReportGenerating());
}

// A recursive reference whose children lead back to an object above: the walk takes every object
// once per path and ends.
TEST_F(SrvReqTest, ReportWalkDoesNotReenterAnObjectOnItsPath) {
  const TObjId top = NewObject(Model.Goods);
  const TObjId child = NewObject(Model.Goods);
  // The children lists close a circle: the child lists the top among its own children.
  SetList(top, Model.GoodsChildren, {child});
  SetList(child, Model.GoodsChildren, {top});
  auto* master = static_cast<TObjectsSrvDS*>(SrvGroup->CreateDataSource(&TObjectsSrvDS::ClassInfo(), 0));
  master->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Goods));
  master->SetIsList(true);
  master->ListType = Model.TypeOf(Model.Goods);
  master->KeyType = Model.TypeOf(14);
  master->Objects = {top};
  master->SetRecursiveRef(std::make_unique<TOMAttrAddr>(Model.Goods, Model.GoodsChildren, 0));
  std::vector<std::string> rows;
  Pair.Client.RegisterHandler(
      "TClDataSource" + std::to_string(master->Id()),
      [&rows, master](void*, int command, TObjMaker& request, TObjMaker*) {
        if (command != dsc::ReportRow) return;
        PConstCell cell = request.CellAt(1);
        if (!cell) {
          rows.push_back("end");
          return;
        }
        TCellReadStream stream(cell);
        std::unique_ptr<TDSSelectionImage> image = ReadSelection(stream, true);
        rows.push_back(std::to_string(image->Selection().GetRow(0)->Object().Addr->ObjectID()) + "@" +
                       std::to_string(master->ReportLevel()));
      });
  TObjMaker request(TObjMaker::CreateNew);
  master->HandleCommand(dsc::ReportSelection, request, nullptr);
  const std::vector<std::string> expected = {std::to_string(top) + "@0", std::to_string(child) + "@1",
                                             "end"};
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(master->ReportLevel(), 0);
}

TEST_F(SrvReqTest, ReportLevelIsAnsweredForServerHalvesOnly) {
  TClDataSource* source = NewSource(Model.Order);
  const auto& hook = ScriptHooks().DSRepRecursLevel;
  ASSERT_TRUE(hook);
  std::int32_t level = -1;
  EXPECT_TRUE(hook(ServerOf(source), level));
  EXPECT_EQ(level, 0);
  EXPECT_FALSE(hook(source, level));
  EXPECT_FALSE(hook(nullptr, level));
}

// Request 104 and the applies of other data sources put a data source on the changed list only
// when an object it showed has a newer version than when it was shown.
TEST_F(SrvReqTest, RecheckNoticesANewerVersionOfAShownObject) {
  const TObjId order = NewObject(Model.Order);
  const TObjId other = NewObject(Model.Order);
  TClDataSource* shown = NewSource(Model.Order);
  TClDataSource* elsewhere = NewSource(Model.Order);
  TClDataSource* editor = NewSource(Model.Order);
  auto address = TOMDObjAddr::CreateByID(order);
  auto otherAddress = TOMDObjAddr::CreateByID(other);
  shown->GoToObject(address.get());
  elsewhere->GoToObject(otherAddress.get());
  editor->GoToObject(address.get());
  ClGroup->RefreshAll();
  Recheck();
  EXPECT_TRUE(SrvGroup->Changed().empty());

  SetNumber(order, Model.Total, 5);
  Recheck();
  EXPECT_TRUE(SrvGroup->IsChanged(ServerOf(shown)));
  EXPECT_TRUE(SrvGroup->IsChanged(ServerOf(editor)));
  EXPECT_FALSE(SrvGroup->IsChanged(ServerOf(elsewhere)));
  ClGroup->RefreshAll();
  Recheck();
  EXPECT_TRUE(SrvGroup->Changed().empty());

  // An edit applied through another data source marks the one that shows the object; a data
  // source in the middle of its own modification is left alone.
  TSrvDataSource* server = ServerOf(editor);
  ServerOf(elsewhere)->BeginModify(dmtEdit, nullptr, false);
  server->BeginModify(dmtEdit, nullptr, false);
  std::unique_ptr<TAtomValue> number = TAtomFloat::CreateNum(6);
  server->SetAttr(TOMAttrAddr(Model.Order, Model.Total, 0), number.get(), true, 0);
  SetNumber(other, Model.Total, 1);
  server->EndModify(true, false);
  EXPECT_EQ(TextOf(order, Model.Total), "6");
  EXPECT_TRUE(SrvGroup->IsChanged(ServerOf(shown)));
  EXPECT_FALSE(SrvGroup->IsChanged(ServerOf(elsewhere)));
  ServerOf(elsewhere)->EndModify(false, false);
  EXPECT_FALSE(HasSessionContext());
}

// Request 19 by kind: what each does, and its refusals.
TEST_F(SrvReqTest, RecalculationKindsAndTheirErrors) {
  const TObjId order = NewObject(Model.Order);
  SetNumber(order, Model.Total, 3);
  const TObjId empty = NewObject(Model.Order);
  TOMAttrAddr total(Model.Order, Model.Total, 0);
  TOMAttrAddr missing(Model.Order, 999, 0);
  struct TCase {
    const char* Name;
    TObjId Current;  // 0: none
    bool List;
    bool Modifying;
    std::int32_t Kind;
    const TOMAttrAddr* Attr;
    const char* Message;  // nil: runs
  };
  const TCase cases[] = {
      {"blink keeps the value", order, false, false, 0, &total, nullptr},
      {"blink of an empty value changes nothing", empty, false, false, 0, &total, nullptr},
      {"recalculation", order, false, false, 1, &total, nullptr},
      {"path kind on a single object recalculates the object", order, false, false, 2, &total, nullptr},
      {"no current object: nothing", 0, false, false, 0, &total, nullptr},
      {"path kind without a list owner: nothing", order, true, false, 2, &total, nullptr},
      {"while modifying", order, false, true, 1, &total, "При модификации недопустимо исполнение"},
      {"unknown kind", order, false, false, 3, &total, "Неподдерживаемый тип пересчета"},
      {"negative kind", order, false, false, -1, &total, "Неподдерживаемый тип пересчета"},
      {"attribute of no class", order, false, false, 1, &missing, "Атрибут не найден"},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    auto* source = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(item.List ? Model.Goods : Model.Order));
    source->SetIsList(item.List);
    if (item.Current) source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(item.Current));
    if (item.Modifying) source->BeginModify(dmtEdit, nullptr, false);
    auto request = Request({item.Kind, ValueToCell(item.Attr)});
    TObjMaker answer(TObjMaker::CreateNew);
    if (item.Message) {
      EXPECT_THROW_MSG(source->HandleCommand(dsc::Recalculate, *request, &answer), plat::Exception,
                       item.Message);
    } else {
      EXPECT_NO_THROW(source->HandleCommand(dsc::Recalculate, *request, &answer));
    }
    EXPECT_FALSE(HasSessionContext());
    EXPECT_EQ(TextOf(order, Model.Total), "3");
    if (item.Modifying) source->EndModify(false, false);
  }
}

// The state tree as lines of the system's text: a pair "name=value", a level's content indented
// under it.
std::vector<std::string> StateLines(PConstCell cell) {
  TStrTreeRead reader;
  reader.SetCell(cell ? CopyCell(cell) : nullptr);
  std::vector<std::string> lines;
  std::string indent;
  for (;;) {
    const TStrTreeRead::TNode node = reader.ReadNext();
    if (node == TStrTreeRead::stEof) break;
    if (node == TStrTreeRead::stBegin) {
      indent += "  ";
    } else if (node == TStrTreeRead::stEnd) {
      EXPECT_FALSE(indent.empty()) << "a level closed twice";
      if (!indent.empty()) indent.resize(indent.size() - 2);
    } else {
      lines.push_back(indent + reader.Name() + "=" + reader.Value());
    }
  }
  EXPECT_TRUE(indent.empty()) << "a level left open";
  return lines;
}

TEST_F(SrvReqTest, StateTreeOfAnObjectUnderModification) {
  const TObjId client = NewObject(Model.Client);
  {
    TWriteBlock block(*Blocks);
    EXPECT_TRUE(QSetCurrentObject(client));
    EXPECT_TRUE(QSetStrValue(Model.Name, 0, "Иван"));
    block.End(true);
  }
  const TObjId order = NewObject(Model.Order);
  SetNumber(order, Model.Total, 42);
  SetRef(order, Model.OrderClient, client);
  TClDataSource* source = NewSource(Model.Order);
  TSrvDataSource* server = ServerOf(source);
  TObjMaker answer(TObjMaker::CreateNew);
  auto request = Request({});
  server->HandleCommand(dsc::StateTree, *request, &answer);
  const std::vector<std::string> none = {"ModifyType=dmtNone", "CurObject="};
  EXPECT_EQ(StateLines(answer.CellAt(1)), none);

  auto address = TOMDObjAddr::CreateByID(order);
  source->GoToObject(address.get());
  source->BeginModify(dmtEdit, nullptr, false);
  TObjMaker edited(TObjMaker::CreateNew);
  server->HandleCommand(dsc::StateTree, *request, &edited);
  const std::vector<std::string> lines = StateLines(edited.CellAt(1));
  source->EndModify(false, false);
  const std::string id = std::to_string(order);
  const std::string clientText = "IDO: " + std::to_string(client) + ", Class: Клиент, Name: Иван";
  const auto has = [&lines](const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  };
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "ModifyType=dmtEdit");
  EXPECT_EQ(lines[1], "CurObject=");
  EXPECT_EQ(lines[2], "  Addr=" + address->ToText());
  EXPECT_EQ(lines[3], "  Type=Заказ(" + std::to_string(Model.Order) + ")");
  EXPECT_EQ(lines[4], "  Attrs=");
  struct TRow {
    std::int32_t IDA;
    std::string Value;
  };
  const TRow rows[] = {
      {Model.Total, "42"},
      {Model.OrderClient, clientText},
      {Model.OrderGoods, "nil"},
      {2, " "},
  };
  for (const TRow& row : rows) {
    const std::string line = "    " + std::to_string(row.IDA) + ". " +
                             AttrOf(Model.Order, row.IDA).GetDisplayName() + "=" + row.Value;
    EXPECT_TRUE(has(line)) << Utf8(line);
  }
  // Every attribute of the class has its line, and nothing stands after them.
  EXPECT_EQ(lines.size(), 5u + static_cast<std::size_t>(Model.TypeOf(Model.Order)->AttrCount()));
  for (std::size_t i = 5; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, 4), "    ") << lines[i];
}

TEST_F(SrvReqTest, StateTreeOfAListShowsItsOwnerReferenceCountAndFilters) {
  const TObjId client = NewObject(Model.Client);
  const TObjId first = NewObject(Model.Order);
  const TObjId second = NewObject(Model.Order);
  SetList(client, Model.Orders, {first, second});
  auto* master = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
  master->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  master->SetCurrentObjAddr(TOMDObjAddr::CreateByID(client));
  auto* list = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
  list->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  list->SetIsList(true);
  const TOMAttrAddr orders(Model.Client, Model.Orders, 0);
  ASSERT_NE(list->AddMasterLink(master, &orders, false), nullptr);
  list->ExternalFilterDescription.push_back([](std::vector<std::string>& lines) {
    lines.push_back("склад 1");
    lines.push_back("склад 2");
  });
  TObjMaker answer(TObjMaker::CreateNew);
  auto request = Request({});
  list->HandleCommand(dsc::StateTree, *request, &answer);
  const std::vector<std::string> lines = StateLines(answer.CellAt(1));
  const std::string owner = TOMDObjAddr::CreateByID(client)->ToText();
  const std::vector<std::string> expected = {
      "ModifyType=dmtNone",
      "CurObject=",
      "List=",
      "  Object=" + owner,
      "  RefAttrAddr=" + orders.ToText(),
      "  RealListAttrAddr=" + orders.ToText(),
      "  Count=2",
      "  Filters=",
      "    External=склад 1",
      "    External=склад 2",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(list->OpenCount(), 0);
  EXPECT_FALSE(HasSessionContext());
}

// A server half freed while it modifies: a new object it made is deleted, an edited one stays.
TEST_F(SrvReqTest, AServerHalfFreedMidModificationLeavesNoNewObject) {
  const TObjId order = NewObject(Model.Order);
  TObjId made = 0;
  {
    auto* source = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    source->BeginModify(dmtNew, nullptr, false);
    made = source->ModifyObject()->ObjectID();
    std::unique_ptr<TAtomValue> number = TAtomFloat::CreateNum(8);
    source->SetAttr(TOMAttrAddr(Model.Order, Model.Total, 0), number.get(), true, 0);
    EXPECT_TRUE(Exists(made));
    delete source;
  }
  EXPECT_FALSE(Exists(made));
  {
    auto* source = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    source->SetCurrentObjAddr(TOMDObjAddr::CreateByID(order));
    source->BeginModify(dmtEdit, nullptr, false);
    delete source;
  }
  EXPECT_TRUE(Exists(order));
  EXPECT_FALSE(HasSessionContext());
}

// A new client made in a source that follows a goods' supplier: the supplier's end of the
// relation lists the goods, so the goods' own reference is filled when the client is applied, and
// only then, only when it is empty, and not for an unlinked new object.
TEST_F(SrvReqTest, AnAppliedNewObjectFillsTheMastersEmptyReference) {
  const TObjId other = NewObject(Model.Client);
  struct TCase {
    const char* Name;
    bool Held;      // the goods has a supplier already
    bool Unlinked;
    bool Apply;
    bool Linked;    // the goods' supplier is the new client afterwards
  };
  const TCase cases[] = {
      {"applied", false, false, true, true},
      {"cancelled", false, false, false, false},
      {"the goods has a supplier", true, false, true, false},
      {"unlinked", false, true, true, false},
  };
  const auto supplierOf = [this](TObjId goods) -> TObjId {
    TReadBlock block(*Blocks);
    std::unique_ptr<TCustomVal> value = ReadPathValueByID(goods, {Model.Supplier}, {0});
    auto* held = dynamic_cast<TAtomDataAddr*>(value ? AtomOf(value.get()) : nullptr);
    return held ? held->GetObjectID() : 0;
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TObjId goods = NewObject(Model.Goods);
    if (c.Held) {
      TWriteBlock block(*Blocks);
      EXPECT_TRUE(QSetCurrentObject(goods));
      EXPECT_TRUE(QSetRefValue(Model.Supplier, 0, other));
      block.End(true);
    }
    auto* clients =
        static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
    clients->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
    TDSLink* link = clients->CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(Model.Goods, Model.Supplier, 0));
    link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(Model.Client, Model.SupplierGoods, 0));
    link->SetMasterObject(TOMDObjAddr::CreateByID(goods));
    clients->BeginModify(dmtNew, nullptr, c.Unlinked);
    const TObjId made = clients->ModifyObject()->ObjectID();
    EXPECT_EQ(c.Held ? other : 0, supplierOf(goods)) << "nothing is written before the apply";
    clients->EndModify(c.Apply, true);
    EXPECT_EQ(c.Linked ? made : c.Held ? other : 0, supplierOf(goods));
    EXPECT_EQ(c.Apply, Exists(made));
    delete clients;
  }
  EXPECT_FALSE(HasSessionContext());
}

// A list over one element of the owner's array of lists: the new object's link to the owner
// sits at that element, and only the address with that element passes the list's filter.
class SrvElementTest : public SrvReqTest {
 protected:
  void SetUp() override {
    Model.mc->BeginAlteration();
    Shelves = Model.mc->CreateAttr(Model.Client, "Полки заказов", 0, 0, {}, 2, 0, 0, "", PhysArrayOuterListRef,
                                   Model.Order)->IDA;
    Holders = Model.mc->CreateAttr(Model.Order, "Держатели", 0, 0, {}, 2, 0, 0, "", PhysArrayRef,
                                   Model.Client)->IDA;
    Model.mc->EndAlteration(true);
    SrvReqTest::SetUp();
  }
  std::int32_t Shelves = 0, Holders = 0;
};

TEST_F(SrvElementTest, ANewObjectTakesTheElementOfTheOwnersArray) {
  const TObjId client = NewObject(Model.Client);
  auto* list = static_cast<TSrvDataSource*>(SrvGroup->CreateDataSource(&TSrvDataSource::ClassInfo(), 0));
  list->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  list->SetIsList(true);
  for (std::int32_t element : {2, 1}) {
    SCOPED_TRACE(element);
    while (list->MasterLinks().Count() > 0) list->MasterLinks().Delete(0);
    TDSLink* link = list->CreateLink();
    link->SetMasterRefAddr(std::make_unique<TOMAttrAddr>(Model.Client, Shelves, element));
    link->SetSlaveRefAddr(std::make_unique<TOMAttrAddr>(Model.Order, Holders, element));
    link->SetMasterObject(TOMDObjAddr::CreateByID(client));
    list->SetActiveMasterLink(link);
    list->ResetFilterFlags();
    list->BeginModify(dmtNew, nullptr, false);
    const TObjId made = list->ModifyObject()->ObjectID();
    list->EndModify(true, false);
    ASSERT_NE(list->GetCurrentAddr(), nullptr);
    EXPECT_EQ(list->GetCurrentAddr()->ObjectID(), made);
    const std::vector<std::uint8_t> bytes = list->GetCurrentAddr()->DataAddrBytes();
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes[4], element);
    EXPECT_TRUE(Exists(made));
  }
  EXPECT_FALSE(HasSessionContext());
}

}  // namespace
}  // namespace kr::test
