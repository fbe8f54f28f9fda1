// The device command exchange: a client sends a list of device commands to the device access
// server over a connection of its own and reads the results back.
//
// Records (TObjMaker fields):
//   TCmd              1 INT code, 2 the body cell, 3 STR text
//   TCmdBodyTodevice  1 STR device name, 2 the commands record (for command i: field 2i-1 STR
//                     the command's class name, field 2i the command's own record)
// The only code is kCmdToDevice (3): the request carries the device and its commands, the reply
// the same commands with their result codes and texts.
//
// The device commands belong to the fiscal devices, above this layer; the exchange works on the
// small interfaces TDeviceCommand and TDeviceCommandList declared here, which they implement.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "platform/object.h"

namespace kr {

class TObjMaker;
class TDeviceCommandList;

inline constexpr std::int32_t kCmdToDevice = 3;

// One device command with its result.
class TDeviceCommand : public plat::TObject {
 public:
  // 0 = success.
  virtual std::int32_t ResultCode() const = 0;
  virtual std::string ResultText() const = 0;
  virtual bool Succeeded() const { return ResultCode() == 0; }
  virtual std::unique_ptr<TDeviceCommand> Clone() const = 0;
  // Takes over the content of another command of the same kind.
  virtual void Assign(const TDeviceCommand& source) = 0;
  // A new empty list of the kind that carries this command.
  virtual std::unique_ptr<TDeviceCommandList> NewList() const = 0;
};

// An ordered list of device commands, written and read as the commands record.
class TDeviceCommandList : public plat::TObject {
 public:
  // Writes the commands into the maker's current node as children 1, 2, ...
  virtual void WriteToRecord(TObjMaker& maker) const = 0;
  // Replaces the list's commands by those of the maker's current node; a record that does not
  // describe commands raises.
  virtual void ReadFromRecord(TObjMaker& maker) = 0;
  virtual int GetCount() const = 0;
  // 1-based.
  virtual TDeviceCommand* GetCommand(int index) const = 0;
  virtual void Add(std::unique_ptr<TDeviceCommand> command) = 0;
};

// A command packet.
class TCmd : public plat::TObject {
 public:
  // Takes the body.
  TCmd(std::int32_t code, std::string text, PCell body);
  // Reads a record (a cell tree); the record stays the caller's.
  explicit TCmd(PConstCellTree record);
  ~TCmd() override;
  TCmd(const TCmd&) = delete;
  TCmd& operator=(const TCmd&) = delete;

  // A new packed record, owned by the caller.
  PCellTree AsRecord() const;

  std::int32_t Code = 0;
  // Owned; nil when there is none.
  PCell Body = nullptr;
  std::string Text;
};

// The body of a "to device" packet.
class TCmdBodyTodevice : public plat::TObject {
 public:
  // Takes the commands record.
  TCmdBodyTodevice(std::string deviceName, PCellTree commands);
  // Reads a record (a cell tree); the record stays the caller's.
  explicit TCmdBodyTodevice(PConstCellTree record);
  ~TCmdBodyTodevice() override;
  TCmdBodyTodevice(const TCmdBodyTodevice&) = delete;
  TCmdBodyTodevice& operator=(const TCmdBodyTodevice&) = delete;

  // A new packed record, owned by the caller.
  PCellTree AsRecord() const;

  // The body record of (device name, commands record); the commands record stays the caller's.
  static PCellTree PackToDeviceBody(std::string_view deviceName, PConstCellTree commands);
  // A copy of the body's commands record; nil when it has none.
  static PCellTree CommandsOfBody(PConstCellTree body);

  std::string DeviceName;
  // Owned; nil when there is none.
  PCellTree Commands = nullptr;
};

// The commands record of a list (a new packed tree, owned by the caller).
PCellTree DeviceCommandsToRecord(const TDeviceCommandList& list);
// Replaces the list's commands by those of the record.
void DeviceCommandsFromRecord(TDeviceCommandList& list, PConstCellTree record);

// How long a device server may take to answer one exchange (a device may print a long report).
inline constexpr std::uint32_t kDeviceReplyLimitMs = 180000;

// Sends the list to the device server at `address` ("host" or "host:port"; the preset port when
// none) for the device and rebuilds the list from the reply. With `checkResults` the first
// command whose result code is not 0 raises "%d: %s" (its code and text). A server that does not
// answer within replyLimitMs raises "Нет ответа за %d мс".
void ExecuteDeviceCommands(std::string_view address, int presetPort, std::string_view deviceName,
                           bool checkResults, TDeviceCommandList& list,
                           std::uint32_t replyLimitMs = kDeviceReplyLimitMs);
// One command through ExecuteDeviceCommands without the check; the command takes over the
// returned command's content. A reply without exactly one command raises
// "Команда не выполнена сервером.".
void ExecuteDeviceCommand(std::string_view address, int presetPort, std::string_view deviceName,
                          TDeviceCommand& command);

}  // namespace kr
