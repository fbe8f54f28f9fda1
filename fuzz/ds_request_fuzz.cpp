// Takes arbitrary bytes as what a client sends to the server halves of its data sources: a
// sequence of requests (2 .. 29 and any other number) and group requests (100 .. 104), each with
// fields of the kinds the bytes choose, to a server group on an engine over the memory store. A
// request either runs or is refused with a clean error; after each one no session of data is
// open on the thread and the group still answers a refresh.
//
// Input: per request, byte 0 the number (values 200 and above: a group request 100 + n % 5),
// byte 1 the field count (0..5), then per field a kind byte and a payload length byte followed
// by that many payload bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <vector>
#include <exception>
#include <memory>
#include <string>

#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/facade/om_global.h"
#include "data/session/data_session.h"
#include "datasources/datasources_module.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/server/srv_data_source.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "platform/engine_services.h"
#include "runtime/transport_pair.h"
#include "storage/enterprise/enterprise_service.h"
#include "support/engine_fixture.h"
#include "data/om_blocks_support.h"
#include "tests/datasources/ds_model.h"

using namespace kr;

namespace {

struct TFuzzEngine {
  TFuzzEngine() {
    RegisterTransactionActions();
    const plat::TEngineServices composed = test::ComposeEngineUpTo(DataSourcesModule());
    TDataServices data = composed.Get<TDataServices>();
    data.Functionals = &Functionals;
    Services = std::make_unique<plat::TScopedEngineServices>(composed.With(data));
    auto params = std::make_unique<TObjServParams>();
    params->UseMemoryStore = 1;
    params->CellTableSize = 512;
    params->SessionCount = 4;
    params->CacheSize = 0x1000000;
    params->CacheStaticObjMaxSize = 0x20000;
    params->RollBackPointFrequency = 0;
    params->CellTryCount = 1;
    Service = std::make_unique<TEnterpriseObjectService>(std::move(params));
    Service->Start();
    Engine = std::make_unique<TDataEngine>(std::make_unique<TDataEngineParams>());
    Engine->SetDeclaration(&Model.Decl());
    Blocks = std::make_unique<test::TTestBlocks>(*Engine, *Service);
    SetGlobalTransactionEngine(Blocks.get());
    test::InitFirstSession(*Blocks, *Engine);
    OMGlobal().OpenOn(Model.mc.get(), 2, {});
    // A few objects for the requests to name.
    for (std::int32_t idt : {Model.Order, Model.Order, Model.Client}) {
      TWriteBlock block(*Blocks);
      TObjId id = 0;
      if (QCreateObject(*Model.Decl().TypeByIDT(idt), &id)) Objects.push_back(id);
      block.End(true);
    }
  }

  test::TDsModel Model;
  test::TOmFunctionals Functionals;
  std::unique_ptr<plat::TScopedEngineServices> Services;
  std::unique_ptr<TEnterpriseObjectService> Service;
  std::unique_ptr<TDataEngine> Engine;
  std::unique_ptr<test::TTestBlocks> Blocks;
  std::vector<TObjId> Objects;
};

TFuzzEngine& Engine() {
  static TFuzzEngine* engine = new TFuzzEngine;  // lives for the process
  return *engine;
}

// One field of the kind the byte chooses, from the payload.
void WriteField(TObjMaker& request, int n, std::uint8_t kind, const std::uint8_t* data,
                std::size_t size, TFuzzEngine& engine) {
  std::int32_t number = 0;
  for (std::size_t i = 0; i < size && i < 4; ++i) number |= static_cast<std::int32_t>(data[i]) << (8 * i);
  switch (kind % 8) {
    case 0: request.WriteInteger(n, number); break;
    case 1: request.WriteBoolean(n, (number & 1) != 0); break;
    case 2: request.WriteString(n, std::string(reinterpret_cast<const char*>(data), size)); break;
    case 3: request.SetCellAt(n, MakeCell(kCellNone, data, size)); break;
    case 4: request.SetCellAt(n, MakeCell(kCellTree, data, size)); break;
    case 5: {
      // An address of one of the objects, or of an object that does not exist.
      const std::size_t pick = static_cast<std::size_t>(number & 0xFF) % (engine.Objects.size() + 1);
      const TObjId id = pick < engine.Objects.size() ? engine.Objects[pick] : 0x7FFFFF00u;
      std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::CreateByID(id);
      request.SetCellAt(n, ValueToCell(address.get()));
      break;
    }
    case 6: {
      TOMAttrAddr address(engine.Model.Order, number & 0x1F, 0);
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzEngine& engine = Engine();
  test::TTransportPair pair;
  auto group = std::make_unique<TDSSrvGroup>();
  group->SetTransport(&pair.Server);
  // Two server halves: a single-object one on an order, a list of clients.
  for (int id = 1; id <= 2; ++id) {
    auto* source = static_cast<TSrvDataSource*>(group->CreateDataSource(&TSrvDataSource::ClassInfo(), id));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(id == 1 ? engine.Model.Order : engine.Model.Client));
    source->SetIsList(id == 2);
    if (id == 1 && !engine.Objects.empty()) source->GoToObject(*TOMDObjAddr::CreateByID(engine.Objects[0]));
  }
  std::size_t at = 0;
  int requests = 0;
  while (at + 2 <= size && requests < 32) {
    ++requests;
    const std::uint8_t numberByte = data[at];
    const int fields = data[at + 1] % 6;
    at += 2;
    TObjMaker request(TObjMaker::CreateNew);
    for (int n = 1; n <= fields && at + 2 <= size; ++n) {
      const std::uint8_t kind = data[at];
      const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
      WriteField(request, n, kind, data + at + 2, length, engine);
      at += 2 + length;
    }
    TObjMaker answer(TObjMaker::CreateNew);
    try {
      if (numberByte >= 200) {
        group->HandleGroupCommand(100 + numberByte % 5, request, &answer);
      } else {
        TSrvDataSource* source = group->GetSrvSource(1 + numberByte % 2);
        if (source) source->HandleCommand(numberByte % 34, request, (numberByte & 0x40) ? nullptr : &answer);
      }
    } catch (const std::exception&) {
      // A refused request is an answer too.
    }
    if (HasSessionContext()) std::abort();
  }
  // The group still answers a refresh of whatever halves are left.
  try {
    for (int id = 1; id <= group->GetCount(); ++id) {
      if (TSrvDataSource* source = group->GetSrvSource(id)) group->AddChanged(source);
    }
    PCell answer = group->BuildChanged(false, false);
    FreeCellAndNil(answer);
  } catch (const std::exception&) {
  }
  if (HasSessionContext()) std::abort();
  group.reset();
  if (HasSessionContext()) std::abort();
  return 0;
}
