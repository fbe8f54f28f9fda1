// The data-source tests: the engine composed up to the data sources, the process's facade opened
// on the model of ds_model.h, and a client group and a server group on the two ends of a
// transport pair, which make the two halves of a data source (TTestClDS, TTestSrvDS) under the
// same id. Each half records the fields its peer changed.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/base/data_source.h"
#include "datasources/base/ds_group.h"
#include "datasources/base/ds_links.h"
#include "datasources/datasources_module.h"
#include "foundation/cells/route.h"
#include "platform/engine_services.h"
#include "runtime/transport_pair.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "ds_model.h"

namespace kr::test {

class TTestSrvDS;

// A new attribute address without path.
inline std::unique_ptr<TOMAttrAddr> Attr(std::int32_t idt, std::int32_t ida, std::int32_t elem = 0) {
  return std::make_unique<TOMAttrAddr>(idt, ida, elem);
}

// One half of a test data source; its peer's writes are kept as "n" or "n.m" texts.
class TTestClDS : public TCustomDataSource {
 public:
  KR_CLASS(TTestClDS, TCustomDataSource)
  TClass GetPeerClass() const override;
  void ParamChanged(TConstRoute path) override {
    PeerFields.push_back(RouteToText(path));
    TCustomDataSource::ParamChanged(path);
  }
  void LinkChanged(TDSLink* link) override { LinksMoved.push_back(link); }
  std::vector<std::string> PeerFields;
  std::vector<TDSLink*> LinksMoved;
};

class TTestSrvDS : public TCustomDataSource {
 public:
  KR_CLASS(TTestSrvDS, TCustomDataSource)
  TClass GetPeerClass() const override { return &TTestClDS::ClassInfo(); }
  void ParamChanged(TConstRoute path) override {
    PeerFields.push_back(RouteToText(path));
    TCustomDataSource::ParamChanged(path);
  }
  std::vector<std::string> PeerFields;
};

inline TClass TTestClDS::GetPeerClass() const { return &TTestSrvDS::ClassInfo(); }

class DsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Installed = std::make_unique<plat::TScopedEngineServices>(ComposeEngineUpTo(DataSourcesModule()));
    OMGlobal().OpenOn(Model.mc.get(), 2, {});
    ClGroup.SetTransport(&Pair.Client);
    SrvGroup.SetTransport(&Pair.Server);
  }
  void TearDown() override {
    Sources.clear();
    OMGlobal().Close();
    Installed.reset();
  }

  // A client data source (the next free id) and its server half under the same id; both kept
  // by the fixture.
  TTestClDS* NewClient() {
    auto* client = static_cast<TTestClDS*>(ClGroup.CreateDataSource(&TTestClDS::ClassInfo(), 0));
    Sources.emplace_back(client);
    auto* server =
        static_cast<TTestSrvDS*>(SrvGroup.CreateDataSource(&TTestSrvDS::ClassInfo(), client->Id()));
    Sources.emplace_back(server);
    Servers.push_back(server);
    return client;
  }
  TTestSrvDS* ServerOf(const TCustomDataSource* client) const {
    for (TTestSrvDS* server : Servers) {
      if (server->Id() == client->Id()) return server;
    }
    return nullptr;
  }
  // A client data source of the class (0: none), with the list flag.
  TTestClDS* NewOfClass(std::int32_t idt, bool list = false) {
    TTestClDS* source = NewClient();
    if (idt != 0) source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(list);
    return source;
  }
  // Frees a client data source and its server half.
  void FreePair(TCustomDataSource* client) {
    TCustomDataSource* server = ServerOf(client);
    Free(client);
    if (server) Free(server);
  }
  // Frees a data source the fixture keeps.
  void Free(TCustomDataSource* source) {
    std::erase(Servers, source);
    std::erase_if(Sources, [source](const auto& held) { return held.get() == source; });
  }

  TDsModel Model;
  std::unique_ptr<plat::TScopedEngineServices> Installed;
  TTransportPair Pair;
  TDSGroup ClGroup;
  TDSGroup SrvGroup;
  std::vector<TTestSrvDS*> Servers;
  // Freed before the groups and the transports.
  std::vector<std::unique_ptr<TCustomDataSource>> Sources;
};

}  // namespace kr::test
