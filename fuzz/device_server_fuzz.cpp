// Takes arbitrary bytes as a request block at the device access server (tools/krdevserver) over
// the register emulator, its state in a temporary folder: the server answers a code 3 record or
// refuses the block (the connection would close), and it goes on serving: a plain request after
// each input is answered. With the first byte odd the rest is an XML element instead, whose
// attributes every driver command reads as its parameters: a damaged attribute raises, and what
// reads writes back and reads again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "devices/adapters/frk_commands.h"
#include "devices/adapters/shtrihm_adapter.h"
#include "devices/commands/fr_driver.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/xml.h"
#include "runtime/server/cmd_server.h"
#include "tools/krdevserver/device_server.h"

using namespace kr;

namespace {

TDeviceAccessServer& Server() {
  static TDeviceAccessServer* server = [] {
    RegisterShtrihMFrkClasses();
    char folder[] = "/tmp/device_server_fuzz.XXXXXX";
    if (!::mkdtemp(folder)) std::abort();
    ::setenv("FRDRV_STATE", folder, 1);
    auto adapter = std::make_unique<TkrShtrihMFrkAdapter>();
    TFRDC_Connect connect(1, 6, 100, "");
    adapter->Execute(connect);
    std::vector<TDeviceServerDevice> devices;
    devices.push_back({kDefaultDeviceKind, std::move(adapter)});
    return new TDeviceAccessServer(TDeviceServerOptions{}, std::move(devices));
  }();
  return *server;
}

void CheckAnswer(PCellTree answer) {
  const TCellHolder holder(answer);
  const TCmd reply(answer);
  if (reply.Code != kCmdToDevice) __builtin_trap();
}

// The attributes as "name=value" lines.
std::string Attributes(const plat::TXmlNode& element) {
  std::string text;
  for (int i = 0; i < element.AttributeCount(); ++i)
    text += element.AttributeName(i) + "=" + element.AttributeValue(i) + "\n";
  return text;
}

void ReadXmlParams(const std::uint8_t* data, std::size_t size) {
  plat::TXmlDocument document;
  try {
    document.LoadFromBytes(data, size);
  } catch (const std::exception&) {
    return;
  }
  const plat::TXmlNode element = document.DocumentElement();
  if (!element) return;
  for (std::int32_t code = 1; code <= frdriver::kMaxDriverCommandCode; ++code) {
    std::unique_ptr<frdriver::TFRDriverCommand> command = frdriver::CreateDriverCommand(code);
    if (!command) continue;
    try {
      command->ReadParams(element);
    } catch (const std::exception&) {
      continue;
    }
    plat::TXmlDocument out;
    plat::TXmlNode written = out.DocumentNode().AddElement("a");
    command->WriteParams(written);
    std::unique_ptr<frdriver::TFRDriverCommand> again = frdriver::CreateDriverCommand(code);
    again->ReadParams(written);  // what was written reads back
    plat::TXmlNode rewritten = written.AddElement("b");
    again->WriteParams(rewritten);
    if (Attributes(written) != Attributes(rewritten)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  if (data[0] & 1) {
    ReadXmlParams(data + 1, size - 1);
    return 0;
  }
  ++data;
  --size;
  TDeviceAccessServer& server = Server();
  if (size >= 4 && size <= (1u << 20)) {
    // The block as the connection's reader holds it: its header tells its true size.
    TCellHolder block(static_cast<TCell*>(std::malloc(size)));
    std::memcpy(block.get(), data, size);
    SetCellHeader(block.get(), data[3], static_cast<std::uint32_t>(size));
    PCellTree answer = nullptr;
    try {
      answer = server.Answer(block.get());
    } catch (const std::exception&) {
      // Refused: the connection would close.
    }
    if (answer) CheckAnswer(answer);
  }
  // The server goes on serving.
  TObjMaker empty(TObjMaker::CreateNew);
  const TCellHolder commands(empty.DetachTree(true));
  const TCellHolder request(
      TCmd(kCmdToDevice, std::string(),
           TCmdBodyTodevice::PackToDeviceBody(kDefaultDeviceKind, commands.get()))
          .AsRecord());
  CheckAnswer(server.Answer(request.get()));
  return 0;
}
