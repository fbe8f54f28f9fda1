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

#include "data/session/data_session.h"
#include "datasources/protocol/ds_protocol.h"
#include "ds_fuzz_engine.h"
#include "datasources/server/srv_data_source.h"
#include "foundation/cells/cell.h"
#include "runtime/transport_pair.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

fuzz::TDsFuzzEngine& Engine() {
  // A few objects for the requests to name; lives for the process.
  static auto* engine = new fuzz::TDsFuzzEngine([](fuzz::TDsFuzzEngine& made) {
    for (std::int32_t idt : {made.Model.Order, made.Model.Order, made.Model.Client}) made.Create(idt);
  });
  return *engine;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Engine();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::TDsFuzzEngine& engine = Engine();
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
    fuzz::ReadFields(request, fields, data, size, at,
                     [&](TObjMaker& r, int n, std::uint8_t kind, const std::uint8_t* payload, std::size_t length) {
                       fuzz::WriteCommonField(r, n, kind % fuzz::kCommonFieldKinds, payload, length, engine);
                     });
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
