/*
 * Turns device commands and lists of them into cell records and back, and runs a command through
 * an adapter. A command class names its fields once in Fields; TKRAdapterCommand hands that method
 * a writer or a reader, so both directions share the same numbers and kinds. Copying takes the
 * same path: Assign writes the source to a record and reads it back, and CloneCommand does so onto
 * a new object of the same class. A list stores class names beside the records and looks them up
 * in TkraCommands, so a command class must be registered before a list holding it is read.
 */
#include "devices/adapters/adapter_command.h"

#include <cfenv>
#include <cmath>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/ini_file.h"

namespace kr {

namespace {

// Counts lie strictly between -2^62 and 2^62: inside it every count comes back from its float
// exactly, beyond it (up to the 64-bit limit) an odd count may come back as its neighbour.
constexpr long double kCountLimit = 4611686018427387904.0L;

[[noreturn]] void RaiseMoneyRange() {
  RaiseError("Сумма команды устройства вне допустимого диапазона");
}

[[noreturn]] void RaiseFieldKind(int n, std::string_view kind) {
  RaiseErrorFmt("Поле %d команды устройства: ожидается %s", {n, std::string(kind)});
}

// The cell of field n when it is of the kind; nil when absent.
PCell FieldCell(TObjMaker& maker, int n, std::uint8_t kind, std::string_view kindName) {
  const PCell cell = maker.CellAt(n);
  if (!cell) return nullptr;
  // A present cell of another kind raises instead of being converted: an integer cell in a money
  // field is an error, even though its number could be read.
  if (CellKind(cell) != kind) RaiseFieldKind(n, kindName);
  return cell;
}

// Stores the current values. The references are mutable because the reader shares the interface;
// this class assigns nothing through them.
class TFieldWriter : public TCommandFields {
 public:
  explicit TFieldWriter(TObjMaker& maker) : FMaker(maker) {}
  void Integer(int n, std::int32_t& value) override { FMaker.WriteInteger(n, value); }
  void Boolean(int n, bool& value) override { FMaker.WriteBoolean(n, value); }
  void Money(int n, std::int64_t& value) override {
    // The conversion runs first and raises on a count out of range, so no cell is set in that
    // case. A count of 12345 is stored as 1.2345.
    FMaker.SetCellAt(n, FloatToCell(0xFF, MoneyToRecordFloat(value)));
  }
  void Float(int n, double& value) override { FMaker.WriteFloat(n, value); }
  void Text(int n, std::string& value) override { FMaker.WriteString(n, value); }
  // Only the calendar day is written, so a time of day held in the value is lost. Time does the
  // reverse and keeps whole seconds.
  void Date(int n, TDateTime& value) override { FMaker.WriteString(n, plat::DateToStr(value)); }
  void Time(int n, TDateTime& value) override { FMaker.WriteString(n, plat::TimeToStr(value)); }

 private:
  TObjMaker& FMaker;
};

// Reads each field with its kind checked; an absent field leaves the value as it is.
class TFieldReader : public TCommandFields {
 public:
  explicit TFieldReader(TObjMaker& maker) : FMaker(maker) {}
  void Integer(int n, std::int32_t& value) override {
    if (const PCell cell = FieldCell(FMaker, n, kCellInt, "целое")) {
      // The integer kind alone does not fix the width. Only a four-byte cell is accepted, so a
      // wider number is refused rather than cut to 32 bits.
      if (CellDataSize(cell) != 4) RaiseFieldKind(n, "целое");
      value = CellToInteger(cell);
    }
  }
  void Boolean(int n, bool& value) override {
    if (const PCell cell = FieldCell(FMaker, n, kCellBool, "логическое")) {
      value = CellToBoolean(cell, false);
    }
  }
  void Money(int n, std::int64_t& value) override {
    if (const PCell cell = FieldCell(FMaker, n, kCellFloat, "сумма")) {
      value = MoneyFromRecordFloat(CellToFloat(cell, 0));
    }
  }
  void Float(int n, double& value) override {
    if (const PCell cell = FieldCell(FMaker, n, kCellFloat, "число")) {
      const long double read = CellToFloat(cell, 0);
      // Checked before narrowing: the bound lies below the largest double (about 1.8e308), so the
      // cast cannot overflow. NaN and infinities are refused by the first test.
      if (!std::isfinite(read) || std::fabs(read) > 1e300L) RaiseFieldKind(n, "число");
      value = static_cast<double>(read);
    }
  }
  void Text(int n, std::string& value) override {
    if (const PCell cell = FieldCell(FMaker, n, kCellStr, "строка")) value = CellToString(cell);
  }
  void Date(int n, TDateTime& value) override {
    if (const PCell cell = FieldCell(FMaker, n, kCellStr, "дата")) {
      // Parsed into a local, so a text that is not a date raises with the command's value
      // unchanged.
      TDateTime date = 0;
      if (!plat::TryStrToDate(CellToString(cell), date)) RaiseFieldKind(n, "дата дд.мм.гггг");
      value = date;
    }
  }
  void Time(int n, TDateTime& value) override {
    if (const PCell cell = FieldCell(FMaker, n, kCellStr, "время")) {
      TDateTime time = 0;
      if (!plat::TryStrToTime(CellToString(cell), time)) RaiseFieldKind(n, "время чч:мм:сс");
      value = time;
    }
  }

 private:
  TObjMaker& FMaker;
};

// A nested record of a list, checked whole before it is walked.
TObjMaker OpenNestedRecord(PCell cell, int n) {
  // Unlike a plain field, a nested record may not be absent: a missing cell raises just as one of
  // the wrong kind does.
  if (!cell || CellKind(cell) != kCellTree) RaiseFieldKind(n, "запись команды");
  CheckCellTreeBlock(cell, CellSize(cell));
  return TObjMaker(TObjMaker::CreateOn, cell, false);
}

}  // namespace

long double MoneyToRecordFloat(std::int64_t count) {
  // The bounds are symmetric: -kMaxMoneyCount - 1 is -2^62 and is refused, -2^62 + 1 is the lowest
  // count accepted.
  if (count <= -kMaxMoneyCount - 1 || count > kMaxMoneyCount) RaiseMoneyRange();
  return static_cast<long double>(count) / 10000.0L;
}

std::int64_t MoneyFromRecordFloat(long double value) {
  if (!std::isfinite(value)) RaiseError("Сумма команды устройства не является числом");
  const long double scaled = value * 10000.0L;
  // nearbyintl follows the thread's current rounding mode, so nearest is forced here: a scaled 2.5
  // gives 2 and 3.5 gives 4. The former mode is put back before the range check, so an error
  // raised there does not leave it changed.
  const int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double nearest = std::nearbyintl(scaled);
  std::fesetround(mode);
  // Tested on the float, because casting one that does not fit 64 bits is undefined. A finite
  // value that became infinite when multiplied fails here too.
  if (!(nearest > -kCountLimit && nearest < kCountLimit)) RaiseMoneyRange();
  return static_cast<std::int64_t>(nearest);
}

// --- TKRAdapterCommand --------------------------------------------------------------------------

void TKRAdapterCommand::Fields(TCommandFields&) {}

void TKRAdapterCommand::ReadParams(TObjMaker& maker) {
  TFieldReader reader(maker);
  Fields(reader);
}

void TKRAdapterCommand::WriteParams(TObjMaker& maker) {
  TFieldWriter writer(maker);
  Fields(writer);
}

// Not const, since Fields takes mutable references. Node 3 is entered even for a command without
// own fields.
PCellTree TKRAdapterCommand::WriteToRecord() {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteInteger(1, FResultCode);
  maker.WriteString(2, FResultText);
  maker.EnterChild(3);
  WriteParams(maker);
  maker.LeaveChild();
  return maker.DetachTree(true);
}

void TKRAdapterCommand::ReadFromRecord(PConstCellTree record) {
  if (!record) RaiseError("Нет записи команды устройства");
  CheckCellTreeBlock(record, CellSize(record));
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCellTree>(record), false);
  ReadFromRecord(maker);
}

void TKRAdapterCommand::ReadFromRecord(TObjMaker& maker) {
  // Code and text are read into locals and assigned together, so a wrong kind in either leaves
  // both members as they were. A field that is absent resets its member, to -1 or to empty text,
  // whereas an absent own field keeps its old value.
  std::int32_t code = -1;
  std::string text;
  TFieldReader head(maker);
  head.Integer(1, code);
  head.Text(2, text);
  FResultCode = code;
  FResultText = std::move(text);
  const PCell params = maker.CellAt(3);
  // Without a parameter node the own fields keep their values, but code and text have already been
  // replaced.
  if (!params) return;
  if (!maker.IsNode(3)) RaiseFieldKind(3, "узел полей команды");
  maker.EnterChild(3);
  try {
    ReadParams(maker);
  } catch (...) {
    // Steps back out on failure as well, so the caller's maker stands in the node it came in with.
    // Own fields read before the failing one keep their new values.
    maker.LeaveChild();
    throw;
  }
  maker.LeaveChild();
}

void TKRAdapterCommand::Assign(const TKRAdapterCommand& source) {
  // The holder frees the temporary record even when reading it raises. Fields are matched by
  // number and kind, not by class, and a member that Fields does not visit is not copied.
  const TCellHolder record(const_cast<TKRAdapterCommand&>(source).WriteToRecord());
  ReadFromRecord(record.get());
}

std::unique_ptr<TKRAdapterCommand> TKRAdapterCommand::CloneCommand() const {
  // ClassType gives the run-time class, so a clone made through a base reference is still of the
  // derived class. Members outside Fields start at their defaults.
  std::unique_ptr<TKRAdapterCommand> copy = ClassType().CreateAs<TKRAdapterCommand>();
  copy->Assign(*this);
  return copy;
}

std::unique_ptr<TDeviceCommand> TKRAdapterCommand::Clone() const { return CloneCommand(); }

void TKRAdapterCommand::Assign(const TDeviceCommand& source) {
  const auto* command = dynamic_cast<const TKRAdapterCommand*>(&source);
  if (!command) RaiseInvalidCast();
  Assign(*command);
}

std::unique_ptr<TDeviceCommandList> TKRAdapterCommand::NewList() const {
  return std::make_unique<TKRAdapterCommands>();
}

// --- TKRAdapterCommands -------------------------------------------------------------------------

TKRAdapterCommands::~TKRAdapterCommands() = default;

void TKRAdapterCommands::AddCommand(std::unique_ptr<TKRAdapterCommand> command) {
  if (!command) RaiseError("Команда не задана");
  if (!FItems) FItems = std::make_unique<TIndexList>(omObject);
  // Released only after the list has taken the pointer: if Add throws, the unique_ptr still frees
  // the command.
  FItems->Add(command.get());
  command.release();
}

void TKRAdapterCommands::Add(std::unique_ptr<TDeviceCommand> command) {
  // The cast is tested before ownership is given up, so a command of another kind is freed on the
  // way out. A null command also ends in the cast error.
  auto* typed = dynamic_cast<TKRAdapterCommand*>(command.get());
  if (!typed) RaiseInvalidCast();
  command.release();
  AddCommand(std::unique_ptr<TKRAdapterCommand>(typed));
}

void TKRAdapterCommands::Clear() {
  if (FItems) FItems->Clear();
}

int TKRAdapterCommands::GetCount() const { return FItems ? FItems->GetCount() : 0; }

TKRAdapterCommand* TKRAdapterCommands::GetCommandAt(int index) const {
  // With no list made yet there is no valid index, so this raises for any number.
  if (!FItems) RaiseErrorFmt("Неверный индекс команды: %d", {index});
  return static_cast<TKRAdapterCommand*>(static_cast<TObject*>(FItems->GetItem(index)));
}

void TKRAdapterCommands::WriteToRecord(TObjMaker& maker) const {
  for (int i = 1; i <= GetCount(); ++i) {
    TKRAdapterCommand* command = GetCommandAt(i);
    // The class name is the key by which reading finds the class again. The third command fills
    // fields 5 and 6.
    maker.WriteString(2 * i - 1, command->ClassType().ClassName());
    maker.SetCellAt(2 * i, command->WriteToRecord());
  }
}

PCellTree TKRAdapterCommands::WriteToRecord() const {
  TObjMaker maker(TObjMaker::CreateNew);
  WriteToRecord(maker);
  return maker.DetachTree(true);
}

void TKRAdapterCommands::ReadFromRecord(TObjMaker& maker) {
  // The old commands go first, so they are lost even when the record is then refused for its size
  // or fails part way.
  Clear();
  // Whole pairs only: five children give two commands, and the fifth is ignored.
  const int pairs = maker.ChildCount(0) / 2;
  if (pairs > kMaxAdapterCommands) {
    RaiseErrorFmt("Слишком много команд устройства в записи: %d (не более %d)",
                  {pairs, kMaxAdapterCommands});
  }
  for (int i = 1; i <= pairs; ++i) {
    std::string name;
    TFieldReader(maker).Text(2 * i - 1, name);
    const TClass commandClass = TkraCommands().FindClass(name);
    std::unique_ptr<TKRAdapterCommand> command = commandClass->CreateAs<TKRAdapterCommand>();
    TObjMaker record = OpenNestedRecord(maker.CellAt(2 * i), 2 * i);
    command->ReadFromRecord(record);
    AddCommand(std::move(command));
  }
}

void TKRAdapterCommands::ReadFromRecord(PConstCellTree record) {
  // No record means an empty list here, while a single command raises on a null record.
  if (!record) {
    Clear();
    return;
  }
  CheckCellTreeBlock(record, CellSize(record));
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCellTree>(record), false);
  ReadFromRecord(maker);
}

// --- TKRAdapterCustom ---------------------------------------------------------------------------

std::int32_t TKRAdapterCustom::Execute(TKRAdapterCommand& command) {
  // Set before the call, so that if ExecuteCommand throws, LastResult reads -1 and not the result
  // of the previous command. The command's own code is then left alone.
  FLastResult = -1;
  const std::int32_t result = ExecuteCommand(command);
  command.SetResultCode(result);
  FLastResult = result;
  return result;
}

std::int32_t TKRAdapterCustom::ExecuteAndFree(std::unique_ptr<TKRAdapterCommand> command) {
  if (!command) RaiseError("Команда не задана");
  return Execute(*command);
}

// The base does nothing and reports 0, which the command then shows as success.
std::int32_t TKRAdapterCustom::ExecuteCommand(TKRAdapterCommand&) { return 0; }

void TKRAdapterCustom::GetKindName(std::string& text) { text = "Custom"; }

void TKRAdapterCustom::Configure(plat::TCustomIniFile&, std::string_view) {}

// The base leaves the text as passed in and does not clear it.
void TKRAdapterCustom::GetDeviceInfo(std::string&) {}

void TKRAdapterCustom::GetStatusReport(std::string&) {}

// --- Registries ---------------------------------------------------------------------------------

TClassList& TkrAdapters() {
  // Built at the first call, so code that registers classes during static initialisation finds the
  // list ready whatever the order of units.
  static TClassList list(&TKRAdapterCustom::ClassInfo());
  return list;
}

TClassList& TkraCommands() {
  static TClassList list(&TKRAdapterCommand::ClassInfo());
  return list;
}

}  // namespace kr
