// A model the designer changed, read over TCP: this process's designer start adds a class with an
// attribute, writes objects of it, adds a second attribute to the class that has objects already
// (two committed sessions) and stops; the server program started on the same data, with no
// designer start in between, serves a client that reads every value this process read locally.
#include <gtest/gtest.h>
#include <signal.h>

#include <memory>
#include <string>
#include <vector>

#include "ds_remote_fixture.h"

namespace kr::test {
namespace {

using ClRemoteModelTest = DSProgramTest;

TEST_F(ClRemoteModelTest, AServerStartedLaterReadsWhatTheDesignerCommitted) {
  StartDesignerData();
  TMetaConstructor& constructor = *GetCurrentMetaConstructor();
  std::int32_t store = 0, address = 0, phone = 0;
  constructor.Alter([&] {
    store = constructor.CreateType("Склад", tkClass, 31)->IDT;
    address = constructor.CreateAttr(store, "Адрес", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
  });
  TTransactionBlocks& engine = GlobalTransactionEngine();
  std::vector<TObjId> ids;
  {
    TWriteBlock block(engine);
    TType& type = *engine.CurrentDeclaration()->TypeByIDT(store);
    for (int n = 1; n <= 2; ++n) {
      TObjId id = 0;
      ASSERT_TRUE(QCreateObject(type, &id));
      ASSERT_TRUE(QSetStrValue(address, 0, "Адрес " + std::to_string(n)));
      ids.push_back(id);
    }
    block.End(true);
  }
  constructor.Alter([&] {
    phone = constructor.CreateAttr(store, "Телефон", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
  });
  {
    TWriteBlock block(engine);
    ASSERT_TRUE(QSetCurrentObject(ids[1]));
    ASSERT_TRUE(QSetStrValue(phone, 0, "22-22"));
    block.End(true);
  }
  constructor.WaitForSave();
  SetPasswords({{"admin", kPeerPassword}, {"designer", kPeerPassword}});
  // What the local twin reads: each attribute of each object.
  struct TRead {
    TObjId Object;
    std::int32_t Attr;
    std::string Text;
  };
  std::vector<TRead> local;
  {
    TReadBlock block(engine);
    for (TObjId id : ids)
      for (std::int32_t attr : {address, phone}) local.push_back({id, attr, ReadObjAttrStrByID(id, attr, 0)});
  }
  ASSERT_EQ("Адрес 2", local[2].Text);
  ASSERT_EQ("22-22", local[3].Text);

  StartServerOnFreePort();
  {
    TGoodsClient client(Model);
    std::string error;
    ASSERT_TRUE(LogInRouted(client, "admin", error)) << Utf8(error) << "\n" << ServerErrors();
    client.OpenSource(store);
    for (const TRead& read : local) {
      SCOPED_TRACE(std::to_string(read.Object) + "." + std::to_string(read.Attr));
      const std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::CreateByID(read.Object);
      ExpectServedText(client, TOMAttrAddr(store, read.Attr, 0), object.get(), read.Text);
    }
    EndRouted(client);
  }
  StopServer();
}

}  // namespace
}  // namespace kr::test
