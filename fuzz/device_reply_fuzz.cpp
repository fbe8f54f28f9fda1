// Takes arbitrary bytes as the reply block of a device server: read as a command packet, its body
// as a "to device" body and its commands into a command list, as the device exchange does. A
// damaged reply must raise; whatever reads must write back and read again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "foundation/cells/cell.h"
#include "runtime/server/cmd_server.h"
#include "tests/runtime/fake_device_commands.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || size > kMaxCellSize) return 0;
  // The block as the client's reader holds it: its header tells its true size.
  TCellHolder block(static_cast<TCell*>(std::malloc(size)));
  std::memcpy(block.get(), data, size);
  SetCellHeader(block.get(), data[3], static_cast<std::uint32_t>(size));

  try {
    const TCmd reply(block.get());
    const TCmdBodyTodevice body(reply.Body);
    test::TFakeDeviceCommandList list;
    DeviceCommandsFromRecord(list, body.Commands);

    // What was read must survive a write and a second read unchanged.
    const TCellHolder again(TCmd(reply.Code, reply.Text, CopyCell(reply.Body)).AsRecord());
    const TCmd second(again.get());
    if (second.Code != reply.Code || second.Text != reply.Text ||
        !SameCell(second.Body, reply.Body)) {
      __builtin_trap();
    }
    const TCellHolder commands(DeviceCommandsToRecord(list));
    test::TFakeDeviceCommandList back;
    DeviceCommandsFromRecord(back, commands.get());
    if (back.GetCount() != list.GetCount()) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
