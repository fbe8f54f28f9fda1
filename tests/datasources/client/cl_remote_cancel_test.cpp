// Cancels over TCP, sent to the server program: a cancelled modification leaves the store as it
// found it, whatever its requests wrote on its own object or, by request 28, on another one, and
// a cancelled new good is gone; an applied edit stays. The store is read once the server stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <functional>
#include <map>
#include <string>

#include "ds_remote_fixture.h"

namespace kr::test {
namespace {

using ClRemoteCancelTest = DSProgramTest;

TEST_F(ClRemoteCancelTest, ACancelledModificationLeavesTheStoreAsItFoundIt) {
  StartGoodsData(2);
  StartServerOnFreePort();
  TGoodsClient client(Model);
  std::string error;
  ASSERT_TRUE(LogInRouted(client, "admin", error)) << Utf8(error) << "\n" << ServerErrors();
  client.OpenSource();

  const TObjId first = Model.Ids[0], second = Model.Ids[1];
  const TOMAttrAddr name(Model.Goods, Model.Name, 0);
  const auto rename = [&](TObjId good, const std::string& text) {
    client.Source->SetObjectAttrValue(*TOMDObjAddr::CreateByID(good), name,
                                      AtomValueToCell(*TAtomString::CreateStr(text)), 0);
  };
  const auto editOf = [&](TObjId good) {
    client.Source->GoToObject(TOMDObjAddr::CreateByID(good).get());
    client.Source->BeginModify(dmtEdit, nullptr, false);
  };
  const TOMTypeAddr goods(Model.Goods);
  struct TCase {
    const char* Name;
    std::function<void()> Modify;
  };
  const TCase cases[] = {
      {"an edit's own value",
       [&] {
         editOf(first);
         client.SetName("правка");
       }},
      {"request 28 in an edit",
       [&] {
         editOf(first);
         client.SetName("правка");
         rename(second, "чужое");
       }},
      {"request 28 for a new good",
       [&] {
         client.Source->BeginModify(dmtNew, &goods, false);
         client.SetName("новый");
         rename(second, "чужое");
       }},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    item.Modify();
    client.Source->EndModify(false, false);
    EXPECT_FALSE(client.Source->IsModifying());
    Pump();
  }
  // An applied edit stays.
  client.EditName(second, "применено", [] {});
  Pump();
  EXPECT_EQ(std::vector<std::string>{}, client.ServerErrors);
  client.Close();
  Pump();
  ASSERT_EQ(0, ::kill(Server.ProcessId(), SIGTERM));
  ASSERT_EQ(plat::wrSignaled, Server.WaitFor(60000)) << ServerErrors();

  const TStoredGoods stored = StoredGoods();
  EXPECT_EQ((std::map<TObjId, std::string>{{first, "Товар 0"}, {second, "применено"}}),
            stored.Names);
  EXPECT_EQ(std::vector<TObjId>{}, stored.Unlisted);
  EXPECT_EQ(1u, stored.Deleted.size()) << "the cancelled new good";
}

}  // namespace
}  // namespace kr::test
