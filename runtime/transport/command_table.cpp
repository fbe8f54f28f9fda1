/*
 * Keeps the commands of one handler as a checked list of rows and lets a request reach its
 * function only after it has passed that list. The constructor validates the rows once, and the
 * later lookups and the request check rely on the numbering it enforces. A dispatch finds the row,
 * tests the caller, then tests the cells of the request, and only then runs the row's function. A
 * refusal leaves as an ECommandRefused carrying a reason code and the command number, while a
 * badly built table raises a plain exception at construction.
 */
#include "runtime/transport/command_table.h"

#include <algorithm>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "runtime/base/common_types.h"

namespace kr {

namespace {

constexpr const char* kCommandAuthError = "Ошибка авторизации";

// The kind bit of a present cell.
std::uint8_t CommandKindOfCell(PConstCell cell) {
  // A kind not listed here gives 0, which shares no bit with any field's mask, so Check refuses
  // such a cell whatever the field accepts.
  switch (CellKind(cell)) {
    case kCellInt:
      return cfkInteger;
    case kCellBool:
      return cfkBoolean;
    case kCellStr:
      return cfkString;
    case kCellNone:
      return cfkRaw;
    case kCellTree:
    case kCellNode:
      return cfkRecord;
    case kCellRoute:
      return cfkValue;
    default:
      return 0;
  }
}

// Joins the names of all set bits in the order of the list: cfkInteger | cfkString gives "целое
// или строка". With no known bit set, the fallback text is returned, which is what a cell of kind
// 0 shows in a refusal.
std::string CommandKindText(std::uint8_t kinds) {
  static const std::pair<std::uint8_t, const char*> names[] = {{cfkInteger, "целое"},
                                                               {cfkBoolean, "логическое"},
                                                               {cfkString, "строка"},
                                                               {cfkRaw, "данные"},
                                                               {cfkRecord, "запись"},
                                                               {cfkValue, "значение"}};
  std::string text;
  for (const auto& [bit, name] : names) {
    if (!(kinds & bit)) continue;
    if (!text.empty()) text += " или ";
    text += name;
  }
  return text.empty() ? "ячейка другого вида" : text;
}

const char* CommandAccessText(TCommandAccess access) {
  switch (access) {
    case TCommandAccess::BeforeLogin:
      return "вызывается до входа";
    case TCommandAccess::AnyUser:
      return "вызывается после входа";
    case TCommandAccess::Designer:
      return "только разработчику или администратору";
    case TCommandAccess::Administrator:
      return "только администратору";
    case TCommandAccess::LoopbackOnly:
      return "только от своего процесса";
  }
  return "";
}

// Only the two restricted levels narrow the user's kind. The others pass here because Check has
// already dealt with loopback and login by the time it asks.
bool CommandKindAllowed(TCommandAccess access, std::uint8_t kind) {
  switch (access) {
    case TCommandAccess::Designer:
      return kind == lkDesigner || kind == lkAdministrator || kind == lkSystem;
    case TCommandAccess::Administrator:
      return kind == lkAdministrator || kind == lkSystem;
    default:
      return true;
  }
}

}  // namespace

ECommandRefused::~ECommandRefused() = default;

// Throws on the first bad row, so a table that exists has unique positive numbers, a handler in
// each row and well-ordered fields.
TCommandTable::TCommandTable(std::string handlerName, std::vector<TCommandRow> rows)
    : FHandlerName(std::move(handlerName)), FRows(std::move(rows)) {
  for (std::size_t i = 0; i < FRows.size(); ++i) {
    const TCommandRow& row = FRows[i];
    const std::string where =
        "Таблица команд " + FHandlerName + ", команда " + std::to_string(row.Number) + ": ";
    if (row.Number <= 0) throw plat::Exception(where + "номер должен быть больше 0");
    // Find returns the first match, so a second row with the same number could never be reached.
    for (std::size_t j = 0; j < i; ++j) {
      if (FRows[j].Number == row.Number) throw plat::Exception(where + "номер повторяется");
    }
    if (!row.Handler) throw plat::Exception(where + "нет обработчика");
    for (const std::vector<TCommandField>* fields : {&row.Request, &row.Answer}) {
      bool optionalSeen = false;
      for (std::size_t f = 0; f < fields->size(); ++f) {
        const TCommandField& field = (*fields)[f];
        // The field at index f must carry number f + 1. Check depends on this when it takes the
        // count of declared fields as the highest declared number.
        if (field.Number != static_cast<int>(f) + 1) {
          throw plat::Exception(where + "поля нумеруются подряд с 1");
        }
        if (field.Kinds == 0) {
          throw plat::Exception(where + "у поля " + std::to_string(field.Number) + " нет вида");
        }
        if (optionalSeen && !field.Optional) {
          throw plat::Exception(where + "обязательное поле " + std::to_string(field.Number) +
                                " после необязательного");
        }
        optionalSeen = optionalSeen || field.Optional;
      }
    }
  }
}

// The pointer refers into FRows, so it must not outlive the table. An unknown number gives null.
const TCommandRow* TCommandTable::Find(int command) const {
  const auto it = std::find_if(FRows.begin(), FRows.end(),
                               [command](const TCommandRow& row) { return row.Number == command; });
  return it == FRows.end() ? nullptr : &*it;
}

bool TCommandTable::AdmitsBeforeLogin(int command) const {
  const TCommandRow* row = Find(command);
  return row && row->Access == TCommandAccess::BeforeLogin;
}

// An unknown command gets the Exclusive lock; Check refuses it later.
TCommandLock TCommandTable::LockOf(int command) const {
  const TCommandRow* row = Find(command);
  return row ? row->Lock : TCommandLock::Exclusive;
}

// Stops at the first failure, in the order: known command, caller, declared fields, extra cells.
const TCommandRow& TCommandTable::Check(int command, const TObjMaker& request,
                                        const TCommandCaller& caller) const {
  const std::string prefix = "Команда " + std::to_string(command) + " обработчика " + FHandlerName;
  const TCommandRow* row = Find(command);
  if (!row) {
    throw ECommandRefused(
        "Неизвестная команда " + std::to_string(command) + " обработчика " + FHandlerName,
        crUnknown, command);
  }

  // The caller first: a caller who may not call the command learns nothing of its shape.
  if (row->Access == TCommandAccess::LoopbackOnly) {
    if (!caller.Loopback) {
      throw ECommandRefused(prefix + " принимается только от своего процесса", crLoopbackOnly,
                            command);
    }
  } else if (caller.Loopback) {
    // A loopback caller is held to LoopbackOnly rows, so even a BeforeLogin command is refused to
    // it.
    throw ECommandRefused(prefix + " недоступна: " + CommandAccessText(row->Access), crCaller,
                          command);
  } else if (row->Access != TCommandAccess::BeforeLogin) {
    if (!caller.Authorised) throw ECommandRefused(kCommandAuthError, crCaller, command);
    if (!CommandKindAllowed(row->Access, caller.Kind)) {
      throw ECommandRefused(prefix + " недоступна: " + CommandAccessText(row->Access), crCaller,
                            command);
    }
  }

  for (const TCommandField& field : row->Request) {
    PConstCell cell = request.CellAt(field.Number);
    const std::string named = std::to_string(field.Number) + " (" + std::string(field.Name) + ")";
    if (!cell) {
      if (field.Optional) continue;
      throw ECommandRefused(prefix + ": нет поля " + named, crMissing, command);
    }
    const std::uint8_t kind = CommandKindOfCell(cell);
    // One shared bit is enough: a field declared cfkInteger | cfkString accepts either kind of
    // cell.
    if (!(kind & field.Kinds)) {
      throw ECommandRefused(prefix + ": поле " + named + " - " + CommandKindText(kind) +
                                " вместо " + CommandKindText(field.Kinds),
                            crKind, command);
    }
  }
  // With 2 declared fields and a child count of 4, cells 3 and 4 are looked at. A position without
  // a cell is passed over, so only a cell really present counts as extra.
  const int declared = static_cast<int>(row->Request.size());
  const int present = request.ChildCount(0);
  for (int number = declared + 1; number <= present; ++number) {
    if (request.CellAt(number)) {
      throw ECommandRefused(prefix + ": лишнее поле " + std::to_string(number), crExtra, command);
    }
  }
  return *row;
}

// If Check throws, the handler does not run and the answer is untouched. The answer pointer is
// handed on as received, so a handler must allow for null if its callers may pass it.
void TCommandTable::Dispatch(plat::TObject& target, int command, TObjMaker& request,
                             TObjMaker* answer, const TCommandCaller& caller) const {
  const TCommandRow& row = Check(command, request, caller);
  row.Handler(target, request, answer);
}

}  // namespace kr
