// What the fuzz targets of the data sources share: an engine over the memory store with the data
// sources' test model, and the fields of a fuzzed request written from the input's bytes.
//
// Fields in the input: per field a kind byte and a payload length byte followed by that many
// payload bytes (cut at the end of the input).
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

// The first four payload bytes as a little-endian number (missing bytes read 0).
inline std::int32_t PayloadNumber(const std::uint8_t* data, std::size_t size) {
  std::int32_t number = 0;
  for (std::size_t i = 0; i < size && i < 4; ++i) number |= static_cast<std::int32_t>(data[i]) << (8 * i);
  return number;
}

// The field kinds every data-source request may carry (kind % kCommonFieldKinds): an integer, a
// boolean, a text, raw cells of no kind and of tree kind, an object address (one of the engine's
// objects or one that does not exist), an attribute address, a type address.
inline constexpr int kCommonFieldKinds = 8;

inline void WriteCommonField(TObjMaker& request, int n, int kind, const std::uint8_t* data,
                             std::size_t size, const TDsFuzzEngine& engine) {
  const std::int32_t number = PayloadNumber(data, size);
  switch (kind) {
    case 0: request.WriteInteger(n, number); break;
    case 1: request.WriteBoolean(n, (number & 1) != 0); break;
    case 2: request.WriteString(n, std::string(reinterpret_cast<const char*>(data), size)); break;
    case 3: request.SetCellAt(n, MakeCell(kCellNone, data, size)); break;
    case 4: request.SetCellAt(n, MakeCell(kCellTree, data, size)); break;
    case 5: {
      const std::size_t pick = static_cast<std::size_t>(number & 0xFF) % (engine.Objects.size() + 1);
      const TObjId id = pick < engine.Objects.size() ? engine.Objects[pick] : 0x7FFFFF00u;
      std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::CreateByID(id);
      request.SetCellAt(n, ValueToCell(address.get()));
      break;
    }
    case 6: {
      TOMAttrAddr address(number & 1 ? engine.Model.Order : engine.Model.Client, (number >> 1) & 0x1F, 0);
      request.SetCellAt(n, ValueToCell(&address));
      break;
    }
    default: {
      TOMTypeAddr address(number & 0x3F);
      request.SetCellAt(n, ValueToCell(&address));
      break;
    }
  }
}

// Reads up to `fields` fields from the input at `at` (advanced past them) into the request,
// numbered from 1, each written by `write` (request, number, kind byte, payload, payload size).
template <class TWrite>
void ReadFields(TObjMaker& request, int fields, const std::uint8_t* data, std::size_t size,
                std::size_t& at, TWrite&& write) {
  for (int n = 1; n <= fields && at + 2 <= size; ++n) {
    const std::uint8_t kind = data[at];
    const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
    write(request, n, kind, data + at + 2, length);
    at += 2 + length;
  }
}

}  // namespace kr::fuzz
