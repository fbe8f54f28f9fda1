// Four clients over TCP, each on its own thread with its own connection, session and data source,
// edit the same goods at once and re-read them through group request 104 (and 102): the server
// program's listener runs in this process, so that the server halves of the four sessions run
// here on their connections' threads (also under ThreadSanitizer).
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "datasources/base/ds_contexts.h"
#include "ds_remote_fixture.h"

namespace kr::test {
namespace {

constexpr int kSharedGoods = 3;
constexpr int kClients = 4;
constexpr int kEditsPerClient = 8;

class ClRemoteThreadsTest : public DSRemoteTest {
 protected:
  void SetUp() override {
    DSRemoteTest::SetUp();
    StartGoodsData(kSharedGoods);
    StartListener();
  }

  static std::string NameOf(int client, int edit) {
    return "c" + std::to_string(client) + "-" + std::to_string(edit);
  }

  // The names the clients give the good (of kSharedGoods).
  static std::set<std::string> GivenNames(int good) {
    std::set<std::string> given;
    for (int c = 0; c < kClients; ++c) {
      for (int e = 0; e < kEditsPerClient; ++e)
        if ((c + e) % kSharedGoods == good) given.insert(NameOf(c, e));
    }
    return given;
  }
};

TEST_F(ClRemoteThreadsTest, FourClientsEditTheSameGoodsAndReReadThemThroughTheRecheck) {
  struct TResult {
    std::string Error;
    int Edits = 0;
    std::vector<std::string> Wrong;  // what a re-read showed that no client wrote there
  };
  TResult results[kClients];
  const char* const users[] = {"admin", "designer", "admin", "designer"};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&, c] {
      TResult& result = results[c];
      TGoodsClient client(Model);
      client.Core.CallTimeoutMs = 60000;
      if (!client.ConnectAndLogIn(Listener->Port(), users[c], result.Error)) return;
      try {
        client.OpenSource();
        // The name read in the current row.
        TAttrSelectionContext name(client.Source.get(),
                                   std::make_unique<TOMAttrAddr>(Model.Goods, Model.Name, 0));
        name.SetMode(0);
        for (int e = 0; e < kEditsPerClient; ++e) {
          const TObjId good = Model.Ids[static_cast<std::size_t>((c + e) % kSharedGoods)];
          client.EditName(good, NameOf(c, e), [] {});
          ++result.Edits;
          client.Group.RecheckAndRefresh();
          const TOMDObjAddr* current = client.Source->GetCurrentObjAddr();
          if (!current || current->ObjectID() != good) {
            result.Wrong.push_back("the current good moved");
            continue;
          }
          TAtomVal holder;
          holder.Atom = TAtomString::CreateStr("");
          client.Source->ReadCurrentValue(name, holder);
          const std::string text = TCustomVal::GetText(&holder);
          // A name some client gave this good (another may have written after this one).
          if (!GivenNames((c + e) % kSharedGoods).count(text)) result.Wrong.push_back(Utf8(text));
        }
      } catch (const plat::Exception& e) {
        result.Error = e.Message;
      }
      if (!client.ServerErrors.empty()) result.Error += " / " + client.ServerErrors.front();
    });
  }
  for (std::thread& client : clients) client.join();
  for (int c = 0; c < kClients; ++c) {
    SCOPED_TRACE("client " + std::to_string(c));
    EXPECT_TEXT_EQ("", results[c].Error);
    EXPECT_EQ(kEditsPerClient, results[c].Edits);
    EXPECT_EQ(std::vector<std::string>{}, results[c].Wrong);
  }
  // Each good holds the name one of the clients gave it.
  TReadBlock block(GlobalTransactionEngine());
  for (int g = 0; g < kSharedGoods; ++g) {
    const std::string stored = ReadObjAttrStrByID(Model.Ids[static_cast<std::size_t>(g)], Model.Name, 0);
    EXPECT_TRUE(GivenNames(g).count(stored)) << Utf8(stored);
  }
}

}  // namespace
}  // namespace kr::test
