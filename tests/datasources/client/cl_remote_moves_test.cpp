// A client list of goods over TCP, the server's listener in this process: after each move of the
// current row a write lands on the good the form shows, and the current row shows the good as
// it is now (the table of moves_then_writes.h, run over the transport pair in srv_road_test).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "ds_remote_fixture.h"
#include "moves_then_writes.h"

namespace kr::test {
namespace {

class ClRemoteMovesTest : public DSListenerTest {
 protected:
  void SetUp() override {
    DSListenerTest::SetUp();
    StartGoodsData(16);
    // The facade the server halves read the metadata through, as the server program opens it.
    OMGlobal().Open(1, "");
    StartListener(ServerSessions());
  }
};

TEST_F(ClRemoteMovesTest, AfterEveryMoveAWriteReachesTheGoodTheFormShows) {
  TGoodsClient client(Model);
  client.Core.CallTimeoutMs = 60000;
  std::string error;
  ASSERT_TRUE(client.ConnectAndLogIn(Listener->Port(), "admin", error)) << Utf8(error);
  client.OpenSource();
  client.Source->SetIsList(true);
  client.Source->SetPageSize(10);

  TMoveRoad road;
  road.List = client.Source.get();
  road.Group = &client.Group;
  road.Goods = Model.Goods;
  road.Name = Model.Name;
  road.Ids = Model.Ids;
  road.StoredName = [this](TObjId id) {
    TReadBlock block(GlobalTransactionEngine());
    return ReadObjAttrStrByID(id, Model.Name, 0);
  };
  road.RenameElsewhere = [this](TObjId id, const std::string& name) {
    TWriteBlock block(GlobalTransactionEngine());
    ASSERT_TRUE(QSetCurrentObject(id));
    ASSERT_TRUE(QSetStrValue(Model.Name, 0, name));
    block.End(true);
  };
  RunMovesThenWrites(road);
  EXPECT_EQ(std::vector<std::string>{}, client.ServerErrors);
}

}  // namespace
}  // namespace kr::test
