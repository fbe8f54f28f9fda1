// Takes arbitrary bytes as what each half of a reference setting receives from the other: a
// sequence of commands (1 .. 10 and any other number) to the server half and to the client half,
// each with fields of the kinds the bytes choose, on a server group over the memory store and a
// client group on the other end of a transport pair. A command either runs or is refused with a
// clean error; after each one no session of data is open on the thread, and at the end both
// halves free without leaving a form or a server half behind.
//
// Input: per command, byte 0 the half (bit 7: the client half) and the number (low 4 bits),
// byte 1 the field count (0..5), then per field a kind byte and a payload length byte followed
// by that many payload bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "data/session/data_session.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/server/srv_data_source.h"
#include "ds_fuzz_engine.h"
#include "datasources/settings/cl_setting.h"
#include "datasources/settings/setting_exec.h"
#include "datasources/settings/srv_setting.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "runtime/base/common_types.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/transport_pair.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

fuzz::TDsFuzzEngine& Engine() {
  // A client and an order that names it; lives for the process.
  static auto* engine = new fuzz::TDsFuzzEngine([](fuzz::TDsFuzzEngine& made) {
    const TObjId client = made.Create(made.Model.Client);
    if (made.Create(made.Model.Order) != 0) QSetRefValue(made.Model.OrderClient, 0, client);
  });
  return *engine;
}

// One field of the kind the byte chooses, from the payload: the kinds every request may carry,
// then a visibility array and an options record.
void WriteField(TObjMaker& request, int n, std::uint8_t kind, const std::uint8_t* data,
                std::size_t size, fuzz::TDsFuzzEngine& engine) {
  const std::int32_t number = fuzz::PayloadNumber(data, size);
  switch (kind % (fuzz::kCommonFieldKinds + 2)) {
    case fuzz::kCommonFieldKinds: {
      // A visibility array of a few records.
      TDSVisibleArray array;
      for (std::size_t i = 0; i + 1 < size && i < 16; i += 2) array.AddRec({data[i] % 8, (data[i + 1] & 1) != 0});
      request.SetCellAt(n, array.ToCell());
      break;
    }
    case fuzz::kCommonFieldKinds + 1: {
      // An options record: one step of the bytes' class and attribute.
      TSettingOptions options;
      auto option = std::make_unique<TSettingOption>();
      option->SetClassAddr(std::make_unique<TOMTypeAddr>(number & 0x3F));
      option->SetValue(std::make_unique<TOMAttrAddr>(engine.Model.Order, (number >> 8) & 0x1F, 0));
      options.Add(std::move(option));
      request.SetCellAt(n, options.WriteToRecord());
      break;
    }
    default:
      fuzz::WriteCommonField(request, n, kind % (fuzz::kCommonFieldKinds + 2), data, size, engine);
      break;
  }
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
  auto srvGroup = std::make_unique<TDSSrvGroup>();
  srvGroup->SetTransport(&pair.Server);
  auto clGroup = std::make_unique<TDSClGroup>();
  clGroup->SetTransport(&pair.Client);
  std::unique_ptr<TClDataSource> field(clGroup->CreateSource());
  field->SetClassAddr(std::make_unique<TOMTypeAddr>(engine.Model.Order));
  if (TSrvDataSource* server = srvGroup->GetSrvSource(field->Id()))
    server->SetCurrentObjAddr(TOMDObjAddr::CreateByID(engine.Objects.back()));
  plat::TComponent forms, srvOwner;
  std::vector<std::unique_ptr<TClDataSource>> formSources;
  std::unique_ptr<TClientSetting> setting(static_cast<TClientSetting*>(MakeClientSetting(
      nullptr, 1, &pair.Client, clGroup.get(), [&](TFormLoadParams& request) {
        // A bare form with one list data source of the form's class.
        auto* address = dynamic_cast<TOMFormAddr*>(request.Value());
        auto* form = new TScenarioEntity(&forms);
        form->SetDirectory(std::make_unique<TDSDirectory>());
        std::unique_ptr<TClDataSource> source(clGroup->CreateSource());
        source->SetClassAddr(std::make_unique<TOMTypeAddr>(address ? address->IDT : 0));
        source->SetIsList(true);
        form->GetDirectory()->RegisterDataSource(source.get(), true);
        formSources.push_back(std::move(source));
        request.Entity = form;
      })));
  MakeServerSetting(&srvOwner, 1, &pair.Server, srvGroup.get());
  setting->SetDataSource(field.get());
  setting->SetAttrAddr(std::make_unique<TOMAttrAddr>(engine.Model.Order, engine.Model.OrderClient, 0));

  std::size_t at = 0;
  int commands = 0;
  while (at + 2 <= size && commands < 24) {
    ++commands;
    const bool toClient = (data[at] & 0x80) != 0;
    const int number = data[at] & 0x0F;
    const int fields = data[at + 1] % 6;
    const bool call = (data[at + 1] & 0x80) != 0;
    at += 2;
    TObjMaker request(TObjMaker::CreateNew);
    fuzz::ReadFields(request, fields, data, size, at,
                     [&](TObjMaker& r, int n, std::uint8_t kind, const std::uint8_t* payload, std::size_t length) {
                       WriteField(r, n, kind, payload, length, engine);
                     });
    TCustomTransport& from = toClient ? static_cast<TCustomTransport&>(pair.Server) : pair.Client;
    const std::string handler = toClient ? setting->HandlerName() : setting->GetPeerName();
    try {
      if (call) {
        from.Call(handler, number, {static_cast<plat::TObject*>(&request)});
      } else {
        from.Post(handler, number, {static_cast<plat::TObject*>(&request)});
      }
    } catch (const std::exception&) {
      // A refused command is an answer too.
    }
    if (HasSessionContext()) std::abort();
  }
  // Freeing the client half closes its forms and frees the server half.
  setting.reset();
  if (forms.ComponentCount() != 0) std::abort();
  if (srvOwner.ComponentCount() != 0) std::abort();
  srvOwner.DestroyComponents();
  formSources.clear();
  field.reset();
  clGroup.reset();
  srvGroup.reset();
  if (HasSessionContext()) std::abort();
  return 0;
}
