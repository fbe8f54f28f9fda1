// A fake of the fiscal devices' command list for the device exchange's tests: commands with a
// payload text and a result, written as the pairs (field 2i-1 the class name, field 2i the
// command record) that the real list writes.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "runtime/server/cmd_server.h"

namespace kr::test {

// Written before each record and compared on reading, so a list with a command of another class is
// refused, not misread.
inline constexpr const char* kFakeCommandClass = "TFakeDeviceCommand";

class TFakeDeviceCommandList;

class TFakeDeviceCommand : public TDeviceCommand {
 public:
  // With the defaults the command is empty with result code 0, the state in which ReadFromRecord
  // makes one before Read fills it.
  TFakeDeviceCommand(std::string payload = {}, int code = 0, std::string text = {})
      : Payload(std::move(payload)), Code(code), Text(std::move(text)) {}

  std::int32_t ResultCode() const override { return Code; }
  std::string ResultText() const override { return Text; }
  std::unique_ptr<TDeviceCommand> Clone() const override {
    return std::make_unique<TFakeDeviceCommand>(*this);
  }
  // The cast to a reference throws std::bad_cast for a source of another class, before any field
  // has changed.
  void Assign(const TDeviceCommand& source) override {
    *this = dynamic_cast<const TFakeDeviceCommand&>(source);
  }
  // Defined below the list, since make_unique needs the list's complete type.
  std::unique_ptr<TDeviceCommandList> NewList() const override;

  // The command's own record: 1 payload, 2 result code, 3 result text.
  void Write(TObjMaker& maker) const {
    maker.WriteString(1, Payload);
    maker.WriteInteger(2, Code);
    maker.WriteString(3, Text);
  }
  // Field numbers and types must match those in Write.
  void Read(TObjMaker& maker) {
    Payload = maker.ReadString(1);
    Code = maker.ReadInteger(2);
    Text = maker.ReadString(3);
  }

  std::string Payload;
  int Code = 0;
  std::string Text;
};

class TFakeDeviceCommandList : public TDeviceCommandList {
 public:
  // Command i (from 0) takes fields 2i+1 and 2i+2: the first goes to 1 and 2, the second to 3 and
  // 4. An empty list writes nothing.
  void WriteToRecord(TObjMaker& maker) const override {
    for (std::size_t i = 0; i < Items.size(); ++i) {
      const int n = 2 * static_cast<int>(i) + 1;
      maker.WriteString(n, kFakeCommandClass);
      TObjMaker record(TObjMaker::CreateNew);
      Items[i]->Write(record);
      maker.SetCellAt(n + 1, record.DetachTree(true));
    }
  }
  // The commands gather in a local vector that replaces Items only after the last pair, so an
  // error midway leaves the old list whole. The division drops an unpaired last field: 5 fields
  // give 2 commands.
  void ReadFromRecord(TObjMaker& maker) override {
    std::vector<std::unique_ptr<TFakeDeviceCommand>> items;
    const int pairs = maker.ChildCount(0) / 2;
    for (int i = 1; i <= pairs; ++i) {
      if (maker.ReadString(2 * i - 1) != kFakeCommandClass) RaiseError("Неизвестный класс команды");
      const PCell cell = maker.CellAt(2 * i);
      if (!cell || CellKind(cell) != kCellTree) RaiseError("Нет записи команды");
      CheckCellTreeBlock(cell, CellSize(cell));
      TObjMaker record(TObjMaker::CreateOn, cell, false);
      auto command = std::make_unique<TFakeDeviceCommand>();
      command->Read(record);
      items.push_back(std::move(command));
    }
    Items = std::move(items);
  }
  int GetCount() const override { return static_cast<int>(Items.size()); }
  // Indexes run from 1 to GetCount(); the list still owns the command returned.
  TDeviceCommand* GetCommand(int index) const override {
    if (index < 1 || index > GetCount()) RaiseError("Индекс выходит за пределы");
    return Items[index - 1].get();
  }
  void Add(std::unique_ptr<TDeviceCommand> command) override {
    // A null command or one of another class casts to null and is refused while `command` still
    // owns it.
    std::unique_ptr<TFakeDeviceCommand> fake(dynamic_cast<TFakeDeviceCommand*>(command.get()));
    if (!fake) RaiseError("Неизвестный класс команды");
    // Both pointers hold the same object here; without the release it would be deleted twice.
    command.release();
    Items.push_back(std::move(fake));
  }
  // Counts from 1 like GetCommand, but the caller must keep the index in range.
  TFakeDeviceCommand& Item(int index) const { return *Items[index - 1]; }

  std::vector<std::unique_ptr<TFakeDeviceCommand>> Items;
};

inline std::unique_ptr<TDeviceCommandList> TFakeDeviceCommand::NewList() const {
  return std::make_unique<TFakeDeviceCommandList>();
}

}  // namespace kr::test
