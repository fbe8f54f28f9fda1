// What the fuzz targets of the data sources share: an engine over the memory store with the data
// sources' test model, and the fields of a fuzzed request written from the input's bytes
// (ds_fields.h) with addresses of its objects.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/facade/om_global.h"
#include "data/om_blocks_support.h"
#include "data/session/data_session.h"
#include "datasources/datasources_module.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "platform/engine_services.h"
#include "storage/enterprise/enterprise_service.h"
#include "support/engine_fixture.h"
#include "tests/datasources/ds_model.h"
#include "ds_fields.h"
#include "memory_store.h"

namespace kr::fuzz {

// The engine up to the data sources over the test model, with the objects that `seed` makes in
// one committed write block (their ids in Objects). Made once and kept for the whole run.
struct TDsFuzzEngine {
  explicit TDsFuzzEngine(const std::function<void(TDsFuzzEngine&)>& seed) {
    RegisterTransactionActions();
    const plat::TEngineServices composed = test::ComposeEngineUpTo(DataSourcesModule());
    TDataServices data = composed.Get<TDataServices>();
    data.Functionals = &Functionals;
    Services = std::make_unique<plat::TScopedEngineServices>(composed.With(data));
    Service = std::make_unique<TEnterpriseObjectService>(MemoryStoreParams());
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&Model.Decl());
    Blocks = std::make_unique<test::TTestBlocks>(*Engine, *Service);
    SetGlobalTransactionEngine(Blocks.get());
    test::InitFirstSession(*Blocks, *Engine);
    OMGlobal().OpenOn(Model.mc.get(), 2, {});
    TWriteBlock block(*Blocks);
    seed(*this);
    block.End(true);
  }

  // A new object of the type, remembered in Objects; 0 when it could not be made.
  TObjId Create(std::int32_t idt) {
    TObjId id = 0;
    if (!QCreateObject(*Model.Decl().TypeByIDT(idt), &id)) return 0;
    Objects.push_back(id);
    return id;
  }

  test::TDsModel Model;
  test::TOmFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Services;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<test::TTestBlocks> Blocks;
  std::vector<TObjId> Objects;
};

// A field of the common kinds (ds_fields.h) whose addresses name the engine's objects and the
// attributes of its orders and clients.
inline void WriteCommonField(TObjMaker& request, int n, int kind, const std::uint8_t* data,
                             std::size_t size, const TDsFuzzEngine& engine) {
  WriteRequestField(request, n, kind, data, size, engine.Objects, [&](std::int32_t number) {
    TOMAttrAddr address(number & 1 ? engine.Model.Order : engine.Model.Client, (number >> 1) & 0x1F, 0);
    return ValueToCell(&address);
  });
}

}  // namespace kr::fuzz
