// Device adapters and their commands. A command holds its parameters, its results, a result code
// (-1 until executed, 0 success) and a result text; it is written into a record and rebuilt from
// one, so that a list of commands travels to a device command server and back with its results
// (runtime/server/cmd_server.h carries it).
//
// Command record (TObjMaker): 1 INT result code, 2 STR result text, 3 NODE the command's own
// fields numbered from 1. Command list record: for command i, field 2i-1 STR its class name and
// field 2i its command record.
//
// Own fields are declared once per class (Fields) and read with their kinds checked: money is a
// FLOAT cell of count / 10000, read back as the nearest count (ties to even); dates and times are
// texts "dd.mm.yyyy" and "hh:nn:ss".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/cells/cell_tree.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/obj_list.h"
#include "platform/datetime.h"
#include "runtime/server/cmd_server.h"

namespace kr {

using TDateTime = plat::TDateTime;

class TObjMaker;

namespace plat {
class TCustomIniFile;
}

// The most commands one list record may carry.
inline constexpr int kMaxAdapterCommands = 1000;

// Money of a record: count / 10000 as written (an extended float cell), and the count read back
// (nearest, ties to even). Counts lie within ±kMaxMoneyCount, where every count comes back from
// its float exactly (4.6e14 roubles, beyond any register); a count outside it, or a float that is
// not a finite number or whose count falls outside it, raises.
inline constexpr std::int64_t kMaxMoneyCount = (std::int64_t{1} << 62) - 1;

long double MoneyToRecordFloat(std::int64_t count);
std::int64_t MoneyFromRecordFloat(long double value);

// The visitor of a command's own fields, by field number and kind.
class TCommandFields {
 public:
  virtual ~TCommandFields() = default;
  virtual void Integer(int n, std::int32_t& value) = 0;
  virtual void Boolean(int n, bool& value) = 0;
  virtual void Money(int n, std::int64_t& value) = 0;
  virtual void Float(int n, double& value) = 0;
  virtual void Text(int n, std::string& value) = 0;
  virtual void Date(int n, TDateTime& value) = 0;
  virtual void Time(int n, TDateTime& value) = 0;
};

class TKRAdapterCommands;

class TKRAdapterCommand : public TDeviceCommand {
 public:
  KR_ROOT_CLASS(TKRAdapterCommand)

  TKRAdapterCommand() = default;

  // The command's own fields, in record order (none in the base).
  virtual void Fields(TCommandFields& fields);
  // Reads and writes the own fields in the parameter node the maker stands in.
  virtual void ReadParams(TObjMaker& maker);
  virtual void WriteParams(TObjMaker& maker);

  // A new packed command record, owned by the caller.
  PCellTree WriteToRecord();
  // Sets result code, text and own fields from a command record; the record stays the caller's.
  void ReadFromRecord(PConstCellTree record);
  void ReadFromRecord(TObjMaker& maker);

  // Copies result code, text and own fields of another command through its record.
  void Assign(const TKRAdapterCommand& source);
  // A new command of the same class with the same content.
  std::unique_ptr<TKRAdapterCommand> CloneCommand() const;

  // TDeviceCommand.
  std::int32_t ResultCode() const override { return FResultCode; }
  std::string ResultText() const override { return FResultText; }
  bool Succeeded() const override { return FResultCode == 0; }
  std::unique_ptr<TDeviceCommand> Clone() const override;
  void Assign(const TDeviceCommand& source) override;
  std::unique_ptr<TDeviceCommandList> NewList() const override;

  void SetResultCode(std::int32_t code) { FResultCode = code; }
  void SetResultText(std::string text) { FResultText = std::move(text); }

 private:
  std::int32_t FResultCode = -1;
  std::string FResultText;
};

// An ordered list of commands; it owns them.
class TKRAdapterCommands : public TDeviceCommandList {
 public:
  TKRAdapterCommands() = default;
  ~TKRAdapterCommands() override;
  TKRAdapterCommands(const TKRAdapterCommands&) = delete;
  TKRAdapterCommands& operator=(const TKRAdapterCommands&) = delete;

  void AddCommand(std::unique_ptr<TKRAdapterCommand> command);
  void Clear();
  // 0 when none was ever added.
  int GetCount() const override;
  // 1-based; outside 1..count raises the list's index error.
  TKRAdapterCommand* GetCommandAt(int index) const;

  // The command list record (a new packed tree, the caller's), and reading one: class names from
  // the command registry, at most kMaxAdapterCommands commands; a failing command is freed and
  // the error passes on, the commands before it stay.
  PCellTree WriteToRecord() const;
  void ReadFromRecord(PConstCellTree record);

  // TDeviceCommandList: the same pairs in the maker's current node.
  void WriteToRecord(TObjMaker& maker) const override;
  void ReadFromRecord(TObjMaker& maker) override;
  TDeviceCommand* GetCommand(int index) const override { return GetCommandAt(index); }
  // Takes a TKRAdapterCommand; another kind of command raises.
  void Add(std::unique_ptr<TDeviceCommand> command) override;

 private:
  std::unique_ptr<TIndexList> FItems;  // owns its commands; made at the first add
};

class TKRAdapterCustom : public TObject {
 public:
  KR_ROOT_CLASS(TKRAdapterCustom)

  TKRAdapterCustom() = default;
  ~TKRAdapterCustom() override = default;

  // Runs the command through ExecuteCommand and records the result in it and in LastResult.
  std::int32_t Execute(TKRAdapterCommand& command);
  // Execute, then frees the command whatever happened.
  std::int32_t ExecuteAndFree(std::unique_ptr<TKRAdapterCommand> command);

  virtual std::int32_t ExecuteCommand(TKRAdapterCommand& command);
  virtual void GetKindName(std::string& text);
  // The settings reader gives integers by section, key and default.
  virtual void Configure(plat::TCustomIniFile& settings, std::string_view section);
  virtual void GetDeviceInfo(std::string& text);
  virtual void GetStatusReport(std::string& text);

  std::int32_t LastResult() const { return FLastResult; }

 private:
  std::int32_t FLastResult = -1;
};

// The adapter registry (base TKRAdapterCustom) and the command registry (base
// TKRAdapterCommand), one each for the process.
TClassList& TkrAdapters();
TClassList& TkraCommands();

}  // namespace kr
