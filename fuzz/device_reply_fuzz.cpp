// Takes arbitrary bytes as the reply block of a device server: read as a command packet, its body
// as a "to device" body and its commands into the fiscal register's command list, as the device
// exchange does (class names looked up in the command registry, money, date and time fields read
// with their kinds checked). A damaged reply must raise; whatever reads must write back and read
// again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "devices/adapters/adapter_command.h"
#include "devices/adapters/frk_commands.h"
#include "foundation/cells/cell.h"
#include "runtime/server/cmd_server.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = (RegisterShtrihMFrkClasses(), true);
  (void)registered;
  if (size < 4 || size > kMaxCellSize) return 0;
  // The block as the client's reader holds it: its header tells its true size.
  TCellHolder block(static_cast<TCell*>(std::malloc(size)));
  std::memcpy(block.get(), data, size);
  SetCellHeader(block.get(), data[3], static_cast<std::uint32_t>(size));

  try {
    const TCmd reply(block.get());
    const TCmdBodyTodevice body(reply.Body);
    TKRAdapterCommands list;
    DeviceCommandsFromRecord(list, body.Commands);

    // What was read must survive a write and a second read unchanged.
    const TCellHolder again(TCmd(reply.Code, reply.Text, CopyCell(reply.Body)).AsRecord());
    const TCmd second(again.get());
    if (second.Code != reply.Code || second.Text != reply.Text ||
        !SameCell(second.Body, reply.Body)) {
      __builtin_trap();
    }
    const TCellHolder commands(DeviceCommandsToRecord(list));
    TKRAdapterCommands back;
    DeviceCommandsFromRecord(back, commands.get());
    if (back.GetCount() != list.GetCount()) __builtin_trap();
    const TCellHolder commandsAgain(DeviceCommandsToRecord(back));
    if (!SameCell(commands.get(), commandsAgain.get())) __builtin_trap();
  } catch (const std::exception&) {
  }
  return 0;
}
