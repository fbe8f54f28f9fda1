/*
 * Carries a list of device commands to a server and brings the results back into the same list.
 * ExecuteDeviceCommands packs the list into a TCmdBodyTodevice record, wraps that in a TCmd, sends
 * it, then unwraps one reply in the same order. Both packet classes own copies of the cells they
 * hold, so they do not depend on the block they were read from. Records from outside are checked
 * as a whole before their fields are read. ExecuteDeviceCommand handles a single command by
 * passing a list of one through the same exchange.
 */
#include "runtime/server/cmd_server.h"

#include <optional>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "runtime/transport/sock_transport.h"

namespace kr {

namespace {

// A reader over a record that came from outside: the block is checked whole before any field is
// read, so a damaged record raises instead of being walked. Nil reads as an empty record.
class TRecordReader {
 public:
  explicit TRecordReader(PConstCellTree record) {
    if (record) {
      CheckCellTreeBlock(record, CellSize(record));
      // The cast meets the maker's non-const parameter; this class calls nothing on the maker but
      // its reading methods.
      Maker.emplace(TObjMaker::CreateOn, const_cast<PCellTree>(record), false);
    }
  }
  std::int32_t ReadInteger(int n) const { return Maker ? Maker->ReadInteger(n) : 0; }
  std::string ReadString(int n) const { return Maker ? Maker->ReadString(n) : std::string(); }
  // A copy of the field's cell; nil when absent.
  PCell CopyField(int n) const {
    const PCell cell = Maker ? Maker->CellAt(n) : nullptr;
    return cell ? CopyCell(cell) : nullptr;
  }

 private:
  // Empty for a nil record; the methods then return 0, an empty string or nil.
  std::optional<TObjMaker> Maker;
};

// Field 2 of a TCmdBodyTodevice record (a nested record), copied; nil when absent.
PCellTree CommandsField(PConstCellTree body) { return TRecordReader(body).CopyField(2); }

}  // namespace

// --- TCmd ---------------------------------------------------------------------------------------

TCmd::TCmd(std::int32_t code, std::string text, PCell body)
    : Code(code), Body(body), Text(std::move(text)) {}

TCmd::TCmd(PConstCellTree record) {
  const TRecordReader reader(record);
  Code = reader.ReadInteger(1);
  Text = reader.ReadString(3);
  // The body is copied last. A destructor does not run when its constructor raises, so a read
  // failing after the copy would leak it.
  Body = reader.CopyField(2);
}

TCmd::~TCmd() { FreeCellAndNil(Body); }

// Empty parts are left out of the record, and the reading constructor turns a missing field back
// into nil or empty text. The body goes in as a copy, so this object keeps its own.
PCellTree TCmd::AsRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteInteger(1, Code);
  if (Body) maker.SetCellAt(2, CopyCell(Body));
  if (!Text.empty()) maker.WriteString(3, Text);
  return maker.DetachTree(true);
}

// --- TCmdBodyTodevice ---------------------------------------------------------------------------

TCmdBodyTodevice::TCmdBodyTodevice(std::string deviceName, PCellTree commands)
    : DeviceName(std::move(deviceName)), Commands(commands) {}

TCmdBodyTodevice::TCmdBodyTodevice(PConstCellTree record) {
  const TRecordReader reader(record);
  DeviceName = reader.ReadString(1);
  // Last for the same reason as the body in TCmd: nothing that can raise follows the copy.
  Commands = reader.CopyField(2);
}

TCmdBodyTodevice::~TCmdBodyTodevice() { FreeCellAndNil(Commands); }

PCellTree TCmdBodyTodevice::AsRecord() const { return PackToDeviceBody(DeviceName, Commands); }

PCellTree TCmdBodyTodevice::PackToDeviceBody(std::string_view deviceName,
                                             PConstCellTree commands) {
  TObjMaker maker(TObjMaker::CreateNew);
  if (!deviceName.empty()) maker.WriteString(1, deviceName);
  if (commands) maker.SetCellAt(2, CopyCell(commands));
  return maker.DetachTree(true);
}

PCellTree TCmdBodyTodevice::CommandsOfBody(PConstCellTree body) { return CommandsField(body); }

// --- Device command lists -----------------------------------------------------------------------

PCellTree DeviceCommandsToRecord(const TDeviceCommandList& list) {
  TObjMaker maker(TObjMaker::CreateNew);
  list.WriteToRecord(maker);
  return maker.DetachTree(true);
}

void DeviceCommandsFromRecord(TDeviceCommandList& list, PConstCellTree record) {
  if (record) {
    // The check comes before ReadFromRecord, so a damaged record raises while the list still has
    // its previous commands.
    CheckCellTreeBlock(record, CellSize(record));
    TObjMaker maker(TObjMaker::CreateOn, const_cast<PCellTree>(record), false);
    list.ReadFromRecord(maker);
  } else {
    // With no record, the list reads from a fresh maker, so its old commands are replaced through
    // the same method and not left looking like results.
    TObjMaker empty(TObjMaker::CreateNew);
    list.ReadFromRecord(empty);
  }
}

// --- The exchange -------------------------------------------------------------------------------

void ExecuteDeviceCommands(std::string_view address, int presetPort, std::string_view deviceName,
                           bool checkResults, TDeviceCommandList& list,
                           std::uint32_t replyLimitMs) {
  {
    // The inner block ends the connection before any result is examined, so a failed command is
    // raised with the server already released.
    TTransportClient client;  // disconnects and closes on every way out
    // The port and the time limit are set before Connect, which needs the preset port when the
    // address names none.
    client.SetPresetPort(presetPort);
    client.SetReadLimitMs(replyLimitMs);
    client.Connect(address);

    // The temporary body takes the record of the list and frees it at the end of this statement;
    // AsRecord has made a separate tree by then, which the request takes over.
    const TCmd request(kCmdToDevice, std::string(),
                       TCmdBodyTodevice(std::string(deviceName), DeviceCommandsToRecord(list))
                           .AsRecord());
    const TCellHolder requestBlock(request.AsRecord());
    client.SendBlock(requestBlock.get());

    const TCellHolder replyBlock(client.ReadBlock());
    // A server that closes without a reply leaves nothing to read the results from.
    if (!replyBlock) RaiseError("Разрыв соединения");
    const TCmd reply(replyBlock.get());
    // The code is tested before the body is interpreted, so a reply of another kind, say code 5,
    // raises and leaves the list as it was.
    if (reply.Code != kCmdToDevice) {
      RaiseError("Неизвестный код команды в ответе сервера: " + std::to_string(reply.Code));
    }
    // A reply without a body reads as an empty record, which gives nil commands.
    const TCmdBodyTodevice body(reply.Body);
    DeviceCommandsFromRecord(list, body.Commands);
    client.Disconnect();
  }
  // By now the list holds the reply, so a caller that catches the error below can still look at
  // every result. With codes 0, 7, 9 the error carries 7 and the text of the second command.
  if (!checkResults) return;
  for (int i = 1; i <= list.GetCount(); ++i) {
    const TDeviceCommand* command = list.GetCommand(i);
    if (command && command->ResultCode() != 0) {
      RaiseErrorFmt("%d: %s", {command->ResultCode(), command->ResultText()});
    }
  }
}

void ExecuteDeviceCommand(std::string_view address, int presetPort, std::string_view deviceName,
                          TDeviceCommand& command) {
  std::unique_ptr<TDeviceCommandList> list = command.NewList();
  // A clone is sent, so the caller's command stays unchanged if the exchange raises.
  list->Add(command.Clone());
  // Result checking is off: a nonzero code is not raised here but reaches the caller inside the
  // command.
  ExecuteDeviceCommands(address, presetPort, deviceName, false, *list);
  // The count is tested before the content is taken over, so a reply with no commands or with
  // several leaves the caller's command untouched.
  if (list->GetCount() != 1 || !list->GetCommand(1)) RaiseError("Команда не выполнена сервером.");
  command.Assign(*list->GetCommand(1));
}

}  // namespace kr
