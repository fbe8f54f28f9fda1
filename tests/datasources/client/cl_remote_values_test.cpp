// The values a client data source asks its server half for (request 22), read over TCP from the
// server program by a process that holds no data of its own: no session of data, no data
// service. Each value reads as it reads where the data are at hand.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>

#include "data/engine/data_engine.h"
#include "ds_remote_fixture.h"
#include "metadata/model/decl_type.h"

namespace kr::test {
namespace {

using ClRemoteValuesTest = DSProgramTest;

TEST_F(ClRemoteValuesTest, AClientWithoutDataReadsTheValuesItAsksTheServerFor) {
  StartGoodsData(3);
  // A good's name, the number of its class (its TYPE), its own address and the superobject's.
  struct Case {
    const char* name;
    TOMAttrAddr attr;
    std::string expected;
  };
  const Case cases[] = {
      {"a text", TOMAttrAddr(Model.Goods, Model.Name, 0), "Товар 1"},
      {"a number", TOMAttrAddr(Model.Goods, IDA_TYPE, 0), std::to_string(Model.Goods)},
      {"the object itself", TOMAttrAddr(Model.Goods, IDA_SELF, 0), std::to_string(Model.Ids[1]) + " "},
      {"the superobject", TOMAttrAddr(Model.Goods, IDA_SUPEROBJECT, 0), std::to_string(kSuperObjectId) + " "},
  };
  DataStarter().Stop();
  ASSERT_EQ(nullptr, GetCurrentDeclaration());
  StartServerOnFreePort();
  {
    TGoodsClient client(Model);
    std::string error;
    ASSERT_TRUE(LogInRouted(client, "admin", error)) << Utf8(error) << "\n" << ServerErrors();
    client.OpenSource();
    const std::unique_ptr<TOMDObjAddr> good = TOMDObjAddr::CreateByID(Model.Ids[1]);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      ExpectServedText(client, c.attr, good.get(), c.expected);
    }
    EndRouted(client);
  }
  StopServer();
}

}  // namespace
}  // namespace kr::test
