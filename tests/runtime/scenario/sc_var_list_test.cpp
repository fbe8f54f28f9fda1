#include "runtime/scenario/sc_var_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "data/value_tree_test_support.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "runtime/base/om_value.h"
#include "support/text_print.h"
#include "transport_pair.h"

namespace kr {
namespace {

using test::TTransportPair;

// Collects the variables a list's change signal names.
class TChangeListener : public TObject {
 public:
  void Fired(TObject*, std::intptr_t parameter) {
    VarIDs.push_back(reinterpret_cast<const TOMVarAddr*>(parameter)->VarID);
  }
  std::vector<std::int32_t> VarIDs;
};

// The process facade opened on a small model with four variables: 1 "Счетчик" (global, keeps its
// value, text), 2 "Имя" (local, text), 3 "Ссылка" (a reference to 1), 4 "Сумма" (local, number);
// and a list on each side of a transport pair, named as the session names them.
class ScVarListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    OMGlobal().OpenOn(Model.mc.get(), 2, {});
    auto counter = std::make_unique<TOMGlobalVar>();
    counter->Name = "Счетчик";
    counter->VarTypeID = 10;
    counter->SaveValue = true;
    auto* global = static_cast<TOMGlobalVar*>(OMGlobal().AddVar(std::move(counter)));
    auto name = std::make_unique<TOMLocalVar>();
    name->Name = "Имя";
    name->VarTypeID = 10;
    OMGlobal().AddVar(std::move(name));
    auto ref = std::make_unique<TOMRefVar>();
    ref->TargetID = global->ID;
    ref->Target = global;
    OMGlobal().AddVar(std::move(ref));
    auto sum = std::make_unique<TOMLocalVar>();
    sum->Name = "Сумма";
    sum->VarTypeID = 14;
    OMGlobal().AddVar(std::move(sum));

    Client.Record().SetTransport(&Pair.Client);
    Client.Record().SetName("ClGlobalVars");
    Client.Record().PeerName = "SrvGlobalVars";
    Server.Record().SetTransport(&Pair.Server);
    Server.Record().SetName("SrvGlobalVars");
    Server.Record().PeerName = "ClGlobalVars";
    Client.ChangeSignal().Connect(SignalHandler<&TChangeListener::Fired>(&ClientHeard));
  }
  void TearDown() override { OMGlobal().Close(); }

  static std::unique_ptr<TOMVarAddr> Var(std::int32_t id) { return std::make_unique<TOMVarAddr>(id); }
  // The slots' variable ids, 0 for a free slot.
  static std::vector<std::int32_t> Slots(const TSCVarList& list) {
    std::vector<std::int32_t> ids;
    for (int i = 0; i < list.GetCount(); ++i) ids.push_back(list.GetVar(i) ? list.GetVar(i)->VarID : 0);
    return ids;
  }
  static std::string Text(TSCVarList& list, std::int32_t id) {
    TOMVarAddr address(id);
    return TCustomVal::GetText(list.GetValue(&address)->GetVal());
  }
  static void SetText(TSCVarList& list, std::int32_t id, std::string_view text) {
    TOMVarAddr address(id);
    TCustomVal::SetText(list.GetValue(&address)->GetVal(), text);
    list.VarChanged(&address);
  }

  test::TSampleModel Model;
  test::TTestSession Session{&Model.Decl()};
  TTransportPair Pair;  // outlives the lists, whose records unregister from it
  TSCVarList Client;
  TSCVarList Server;
  TChangeListener ClientHeard;
};

TEST_F(ScVarListTest, AFreedSlotIsTakenByTheNextVariableAndThePeerKeepsTheSameSlots) {
  EXPECT_EQ(0, Server.AddVar(Var(1)));
  EXPECT_EQ(1, Server.AddVar(Var(2)));
  EXPECT_EQ(2, Server.AddVar(Var(4)));
  const std::size_t sent = Pair.Server.Sent.size();
  Server.DeleteVar(Var(2).get());
  EXPECT_EQ((std::vector<std::int32_t>{1, 0, 4}), Slots(Server));
  EXPECT_EQ(sent, Pair.Server.Sent.size()) << "changes stay local until flushed";
  Server.FlushChanges();
  EXPECT_EQ(sent + 1, Pair.Server.Sent.size());
  EXPECT_EQ((std::vector<std::int32_t>{1, 0, 4}), Slots(Client));

  EXPECT_EQ(1, Server.AddVar(Var(3)));
  EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4}), Slots(Server));
  EXPECT_EQ(2, Server.IndexOf(Var(4).get()));
  EXPECT_EQ(-1, Server.IndexOf(Var(2).get()));
  EXPECT_EQ(-1, Server.IndexOf(nullptr));
  EXPECT_TRUE(Server.Contains(Var(3).get()));
  Server.DeleteVar(Var(2).get());  // not held: nothing
  Server.FlushChanges();
  EXPECT_EQ((std::vector<std::int32_t>{1, 3, 4}), Slots(Client));
  EXPECT_TRUE(Pair.Client.Errors.empty());
  EXPECT_THROW(Server.GetVar(3), plat::Exception);
  EXPECT_THROW(Server.GetVar(-1), plat::Exception);
}

TEST_F(ScVarListTest, AValueChangedOnTheServerIsLoadedOnTheClientAtTheNextGetValue) {
  Server.AddVar(Var(1));
  Server.AddVar(Var(2));
  Server.FlushChanges();
  ClientHeard.VarIDs.clear();
  EXPECT_TEXT_EQ("", Text(Client, 2));  // the client's holder is made empty and kept

  SetText(Server, 2, "второе");
  SetText(Server, 1, "первое");
  EXPECT_TEXT_EQ("", Text(Client, 2)) << "nothing travels before FlushChanges";
  Server.FlushChanges();
  EXPECT_FALSE(Server.IsChanged());
  EXPECT_TRUE(Server.ChangeList().empty());
  EXPECT_EQ((std::vector<std::int32_t>{2, 1}), ClientHeard.VarIDs) << "once per slot, in change order";
  EXPECT_TEXT_EQ("второе", Text(Client, 2));
  EXPECT_TEXT_EQ("первое", Text(Client, 1));

  // The same variables changed again in the same order: the change list has the same bytes as
  // last time, and still the client hears of both.
  ClientHeard.VarIDs.clear();
  SetText(Server, 2, "снова");
  SetText(Server, 1, "опять");
  Server.FlushChanges();
  EXPECT_EQ((std::vector<std::int32_t>{2, 1}), ClientHeard.VarIDs);
  EXPECT_TEXT_EQ("снова", Text(Client, 2));

  // Nothing changed: nothing is sent.
  const std::size_t sent = Pair.Server.Sent.size();
  Server.FlushChanges();
  EXPECT_EQ(sent, Pair.Server.Sent.size());

  // And back from the client.
  SetText(Client, 1, "от клиента");
  Client.FlushChanges();
  EXPECT_TEXT_EQ("от клиента", Text(Server, 1));
  EXPECT_TRUE(Pair.Client.Errors.empty());
  EXPECT_TRUE(Pair.Server.Errors.empty());
}

TEST_F(ScVarListTest, AVariableChangedTwiceStandsOnceInTheChangeListAtTheEnd) {
  Server.AddVar(Var(1));
  Server.AddVar(Var(2));
  Server.AddVar(Var(4));
  Server.FlushChanges();
  TChangeListener serverHeard;
  Server.ChangeSignal().Connect(SignalHandler<&TChangeListener::Fired>(&serverHeard));
  ClientHeard.VarIDs.clear();

  Server.VarChanged(Var(1).get());
  Server.VarChanged(Var(4).get());
  Server.VarChanged(Var(1).get());
  Server.VarChanged(Var(3).get());  // not held: nothing
  EXPECT_EQ((std::vector<std::int32_t>{2, 0}), Server.ChangeList());
  EXPECT_EQ((std::vector<std::int32_t>{1, 4, 1}), serverHeard.VarIDs) << "every call fires locally";
  Server.FlushChanges();
  EXPECT_EQ((std::vector<std::int32_t>{4, 1}), ClientHeard.VarIDs);
}

TEST_F(ScVarListTest, ASavedFormWithAGapLeavesThatSlotFreeAndKeepsOnlySavedValues) {
  Server.AddVar(Var(1));
  Server.AddVar(Var(3));
  Server.AddVar(Var(2));
  SetText(Server, 1, "сохранится");
  SetText(Server, 2, "пропадет");
  Server.FlushChanges();
  Server.DeleteVar(Var(3).get());
  PCellTree saved = Server.WriteToRecord();
  TCellHolder holder(saved);
  {
    TObjMaker reader(TObjMaker::CreateOn, saved, false);
    EXPECT_EQ(6, reader.ChildCount(0));
    EXPECT_EQ(nullptr, reader.CellAt(4)) << "the free slot writes nothing";
    EXPECT_NE(nullptr, reader.CellAt(1)) << "the global variable that keeps its value";
    EXPECT_EQ(nullptr, reader.CellAt(5)) << "a local variable's value is not saved";
  }

  Client.AddVar(Var(4));  // replaced by the saved form
  Client.ReadFromRecord(saved);
  EXPECT_EQ((std::vector<std::int32_t>{1, 0, 2}), Slots(Client));
  EXPECT_EQ((std::vector<std::int32_t>{2, 0}), Client.ChangeList());
  EXPECT_TEXT_EQ("сохранится", Text(Client, 1));
  EXPECT_TEXT_EQ("", Text(Client, 2));
  // The peer follows: the client's old variables leave its list as well (their slots stay).
  Client.FlushChanges();
  EXPECT_EQ((std::vector<std::int32_t>{1, 0, 2, 0}), Slots(Server));

  // A damaged saved form changes nothing.
  TObjMaker bad(TObjMaker::CreateNew);
  bad.WriteInteger(2, 5);  // no address where slot 0's address belongs
  TCellHolder badTree(bad.DetachTree(true));
  EXPECT_THROW(Client.ReadFromRecord(badTree.get()), plat::Exception);
  TCellHolder notATree(IntegerToCell(1));
  EXPECT_THROW(Client.ReadFromRecord(notATree.get()), plat::Exception);
  EXPECT_EQ((std::vector<std::int32_t>{1, 0, 2}), Slots(Client));
}

TEST_F(ScVarListTest, VariablesAreFoundByNameAndByTheGlobalTheyReferTo) {
  Server.AddVar(Var(4));
  Server.AddVar(Var(3));
  Server.AddVar(Var(1));
  struct Case {
    const char* name;
    std::int32_t id;  // 0: none
  } cases[] = {
      // The reference (slot 1) reads its target's name and comes before the target (slot 2).
      {"Счетчик", 3}, {"сЧЕТЧИК", 3}, {"СЧЁТЧИК", 0}, {"сумма", 4}, {"Имя", 0}, {"", 0},
  };
  for (const Case& c : cases) {
    TOMVarAddr* found = Server.FindByName(c.name);
    EXPECT_EQ(c.id, found ? found->VarID : 0) << test::Utf8(c.name);
  }
  TOMVarAddr* ref = Server.FindRefToGlobal(Var(1).get());
  ASSERT_NE(nullptr, ref);
  EXPECT_EQ(3, ref->VarID);
  EXPECT_EQ(nullptr, Server.FindRefToGlobal(Var(4).get()));
  EXPECT_EQ(nullptr, Server.FindRefToGlobal(nullptr));

  std::unique_ptr<TObjList> copies = Server.CopyValues();
  ASSERT_EQ(3, copies->Count());
  for (int i = 0; i < 3; ++i) {
    auto* copy = static_cast<TOMVarAddr*>(static_cast<TObject*>(copies->Get(i)));
    EXPECT_NE(Server.GetVar(i), copy);
    EXPECT_EQ(Server.GetVar(i)->VarID, copy->VarID);
  }

  Server.AddVar(Var(99));
  EXPECT_THROW(Server.GetValue(Var(99).get()), EKRException) << "a variable the model does not know";
  EXPECT_EQ(nullptr, Server.GetValue(Var(2).get())) << "not held";
}

// What the peer sends is checked: slots beyond one packed tree are refused whole, a change list
// that is not whole 4-byte numbers or names no slot is skipped, a non-address leaves the slot free.
TEST_F(ScVarListTest, ThePeersDamagedChangesAreRefusedOrSkipped) {
  auto post = [&](std::function<void(TObjMaker&)> fill) {
    TObjMaker batch(TObjMaker::CreateNew);
    fill(batch);
    Pair.Server.Post("ClGlobalVars", 2, {batch.DetachTree(true)});
  };
  auto changeList = [](std::vector<std::uint32_t> slots, std::size_t extraBytes) {
    std::vector<std::uint8_t> bytes(slots.size() * 4 + extraBytes);
    for (std::size_t i = 0; i < slots.size(); ++i) StoreLE32(bytes.data() + 4 * i, slots[i]);
    return BytesToCell(bytes.data(), bytes.size());
  };
  TOMVarAddr one(1);
  TOMTypeAddr notAVariable(10);

  // A ragged change list: the fields are taken, no signal fires.
  post([&](TObjMaker& b) {
    b.SetCellAt(1, changeList({0}, 2));
    b.SetCellAt(2, ValueToCell(&one));
  });
  EXPECT_EQ(std::vector<std::int32_t>{1}, Slots(Client));
  EXPECT_TRUE(ClientHeard.VarIDs.empty());

  // Slot numbers out of range are skipped, the others heard.
  post([&](TObjMaker& b) { b.SetCellAt(1, changeList({7, 0, 0xFFFFFFFFu}, 0)); });
  EXPECT_EQ(std::vector<std::int32_t>{1}, ClientHeard.VarIDs);

  // Something else than a variable address frees the slot.
  post([&](TObjMaker& b) { b.SetCellAt(4, ValueToCell(&notAVariable)); });
  EXPECT_EQ((std::vector<std::int32_t>{1, 0}), Slots(Client));
  EXPECT_TRUE(Pair.Client.Errors.empty());

  // The last slot one packed tree can hold is taken; one more is refused and changes nothing.
  const int last = TSCVarList::kMaxSlots - 1;
  auto postField = [&](int field) {
    TRoute r = RouteFromArray({static_cast<std::uint32_t>(field)});
    Pair.Server.Post("ClGlobalVars", 1, {RouteToCell(r), ValueToCell(&one)});
    FreeRoute(r);
  };
  postField(2 * (last + 1) + 2);
  ASSERT_EQ(1u, Pair.Client.Errors.size());
  EXPECT_EQ(0u, Pair.Client.Errors[0].rfind("Неверная команда общей записи", 0));
  EXPECT_EQ(2, Client.GetCount());
  postField(2 * last + 2);
  EXPECT_EQ(1u, Pair.Client.Errors.size());
  EXPECT_EQ(TSCVarList::kMaxSlots, Client.GetCount());
  EXPECT_EQ(1, Client.GetVar(last)->VarID);
}

// A listener of the change list may free the list it hears (a data source closed by what it
// heard): the rest of the peer's change list is dropped with it.
TEST_F(ScVarListTest, AListenerThatFreesTheListEndsTheChangesItHears) {
  TTransportPair pair;
  TSCVarList source;
  source.Record().SetTransport(&pair.Server);
  source.Record().SetName("SrvVars");
  source.Record().PeerName = "ClVars";
  auto heard = std::make_unique<TSCVarList>();
  heard->Record().SetTransport(&pair.Client);
  heard->Record().SetName("ClVars");
  heard->Record().PeerName = "SrvVars";
  struct TFreeing : TObject {
    std::unique_ptr<TSCVarList>* List = nullptr;
    int Firings = 0;
    void Fired(TObject*, std::intptr_t) {
      ++Firings;
      List->reset();
    }
  } freeing;
  freeing.List = &heard;
  heard->ChangeSignal().Connect(SignalHandler<&TFreeing::Fired>(&freeing));

  source.AddVar(Var(1));
  source.AddVar(Var(2));
  source.FlushChanges();
  EXPECT_EQ(nullptr, heard);
  EXPECT_EQ(1, freeing.Firings);
  EXPECT_TRUE(pair.Client.Errors.empty());
}

}  // namespace
}  // namespace kr
