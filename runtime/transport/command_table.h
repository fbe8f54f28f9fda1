// Command tables: the numbered commands of a connection handler, declared once as rows.
//
// A plug-in with two halves lists each command it serves as one row: its number, the fields of
// the request (number, kinds, whether optional), the fields of the answer, the handler, and who
// may call it. The dispatcher checks the request's shape and the caller against the row before
// the handler runs; a command that fails a check raises ECommandRefused with the reason and runs
// nothing:
//
//   reason           when                                               message
//   crUnknown        no row has the number                              Неизвестная команда <n>
//   обработчика <h> crLoopbackOnly   a peer calls a loopback-only row                   Команда <n>
//   обработчика <h> принимается только от своего процесса crCaller         the caller's login or
//   kind does not fit the row,   Ошибка авторизации (not logged in) /
//                    or the own process calls a row of the peer         Команда <n> обработчика <h>
//                    недоступна: <who may call it>
//   crMissing        a required field is absent (or nil)                Команда <n> обработчика
//   <h>: нет поля <f> (<name>) crKind           a field holds another kind Команда <n> обработчика
//   <h>: поле <f> (<name>) - <kind> вместо <kinds> crExtra          the request has a field past
//   the declared ones     Команда <n> обработчика <h>: лишнее поле <f>
//
// Request fields are numbered from 1 as the message's parameters are (runtime/transport/transport.h). The
// answer fields are declared for the reader of the table and for tests; the dispatcher does not
// check what a handler writes.
//
// The server application's gate (runtime/server/server_application.h) asks a handler's table which
// commands come before login (AdmitsBeforeLogin).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"

namespace kr {

// Who may call a command.
enum class TCommandAccess : std::uint8_t {
  BeforeLogin,    // any peer, also before a user is authorised on the connection
  AnyUser,        // a peer with an authorised user
  Designer,       // an authorised designer or administrator (or the system user)
  Administrator,  // an authorised administrator (or the system user)
  LoopbackOnly,   // only the own process, through the loopback transport
};

// The kinds a field may hold; a field may allow several (a password text or a response cell).
enum TCommandFieldKind : std::uint8_t {
  cfkInteger = 1,  // INT
  cfkBoolean = 2,  // BOOL
  cfkString = 4,   // STR
  cfkRaw = 8,      // a raw cell (kind 0: bytes)
  cfkRecord = 16,  // a record (a cell tree)
  cfkValue = 32,   // a value cell (kind 10: a registered value class, e.g. an address)
};

// How the server runs a command beside the calls of its other connections: Exclusive, under the
// lock of the process's shared objects, one such call at a time (the handler may touch any of
// them); Shared, without that lock, side by side with every other call (the handler reaches only
// object data, through the transaction engine's read and write blocks, whose readers each see
// their own version and whose commits the apply lock orders, and its own connection's objects).
enum class TCommandLock : std::uint8_t { Exclusive, Shared };

struct TCommandField {
  int Number = 0;
  std::uint8_t Kinds = 0;  // TCommandFieldKind bits
  const char* Name = "";
  bool Optional = false;
};

// Who sends a request: the line's side (the own process through the loopback, or a peer), and for
// a peer whether a user is authorised on the connection and of which login kind (runtime/
// common_types.h: lkSystem 0, lkUser 1, lkDesigner 2, lkAdministrator 3).
struct TCommandCaller {
  bool Loopback = false;
  bool Authorised = false;
  std::uint8_t Kind = 1;
};

// The handler of a row: the object that serves the table, the request positioned at its fields,
// the answer writer (nil for a post).
using TCommandHandler =
    std::function<void(plat::TObject& target, TObjMaker& request, TObjMaker* answer)>;

// A handler of an object's method, for a row.
template <class T>
TCommandHandler CommandMethod(void (T::*method)(TObjMaker& request, TObjMaker* answer)) {
  return [method](plat::TObject& target, TObjMaker& request, TObjMaker* answer) {
    (static_cast<T&>(target).*method)(request, answer);
  };
}

struct TCommandRow {
  int Number = 0;
  std::vector<TCommandField> Request;
  std::vector<TCommandField> Answer;
  TCommandHandler Handler;
  TCommandAccess Access = TCommandAccess::AnyUser;
  TCommandLock Lock = TCommandLock::Exclusive;
};

enum TCommandRefusal : std::uint8_t {
  crUnknown,
  crLoopbackOnly,
  crCaller,
  crMissing,
  crKind,
  crExtra
};

class ECommandRefused : public plat::Exception {
 public:
  ECommandRefused(std::string message, TCommandRefusal reason, int command)
      : plat::Exception(std::move(message)), Reason(reason), Command(command) {}
  ~ECommandRefused() override;

  TCommandRefusal Reason;
  int Command;
};

class TCommandTable {
 public:
  // Checks the rows: numbers unique and above 0, each row's fields numbered 1, 2, ... in order
  // with at least one kind, no required field after an optional one, a handler in every row.
  // A bad table raises plat::Exception naming the handler and the row (a programming error).
  TCommandTable(std::string handlerName, std::vector<TCommandRow> rows);

  const std::string& HandlerName() const { return FHandlerName; }
  const std::vector<TCommandRow>& Rows() const { return FRows; }
  // The row of a command number; nil when none.
  const TCommandRow* Find(int command) const;
  // Whether the command may come before a user is authorised on the connection.
  bool AdmitsBeforeLogin(int command) const;
  // How the command is run beside other connections' calls: its row's; Exclusive for a number
  // without a row.
  TCommandLock LockOf(int command) const;

  // The row of the command when the caller may call it and the request has its shape; raises
  // ECommandRefused otherwise. The request is read at its current level.
  const TCommandRow& Check(int command, const TObjMaker& request,
                           const TCommandCaller& caller) const;
  // Check, then the row's handler on the target.
  void Dispatch(plat::TObject& target, int command, TObjMaker& request, TObjMaker* answer,
                const TCommandCaller& caller) const;

 private:
  std::string FHandlerName;
  std::vector<TCommandRow> FRows;
};

}  // namespace kr
