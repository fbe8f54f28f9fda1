// The EXTERNALDB function unit: a script opens another database of this engine (another data
// folder with its own object store and metadata) beside the program's own, opens one read or
// modify session on it and runs code against it. Inside the body of ACCESS the other database's
// session is the thread's current one, so every DB function reads and writes the other database;
// DEACCESS inside it lets a part of the body reach the program's own database again, so that a
// script can copy data between the two.
//
// The order a script follows: OPEN; OPENMODIFYSESSION or OPENREADSESSION; any number of ACCESS
// calls; CLOSEMODIFYSESSION (APPLY: TRUE stores the changes as one transaction of the other
// database) or CLOSEREADSESSION; then it lets go of the handle value. A small state machine of the
// handle refuses calls out of that order.
//
// Work on the other database's session holds the model in use (metadata/model/model_use.h) as a
// data block does: each opening and closing of the session, and ACCESS for its whole body. A
// model change of another thread waits for it, and it waits for a running change.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "data/values/atom_paths.h"
#include "script/core/func_get_params.h"
#include "script/core/script_units.h"

namespace kr {

class TSessionContext;
class TTransactionEngine;

// The handle of an opened database: a complete data stack of its own (object service, data
// engine, transaction engine) and the one session of data a script opens on it. It is counted:
// every script value that carries it shares it, and the last one frees it. It is registered in
// the process handle table while it lives, so a plain object reference can name it too.
class TExternalDB : public std::enable_shared_from_this<TExternalDB> {
 public:
  enum TState : std::uint8_t {
    kNoSession = 0,  // no session open
    kOpen = 1,       // a session is open
    kEntered = 2,    // inside ACCESS: the session is the thread's current one
    kSuspended = 3,  // inside DEACCESS within ACCESS: the program's own session is current again
  };

  TExternalDB();
  // Frees a session still open without applying it, then shuts the data stack down.
  ~TExternalDB();
  TExternalDB(const TExternalDB&) = delete;
  TExternalDB& operator=(const TExternalDB&) = delete;

  // The state machine. An operation in the wrong state raises EScript "Нарушение порядка работы
  // с внешней базой данных: " followed by what was wrong, and changes nothing.
  void OpenReadSession();
  void OpenModifySession();
  void Access();
  void EndAccess();
  void DeAccess();
  void DeAccessEnd();
  // A modify session is refused here (and a read session by CloseModifySession).
  void CloseReadSession();
  void CloseModifySession(bool apply);
  // Raises the order-check error unless the handle is in the state.
  void RequireState(TState state, std::string_view text) const;

  TState State() const { return FState; }
  std::uint32_t Handle() const { return FHandle; }

  std::unique_ptr<TTransactionEngine> Engine;
  std::unique_ptr<TSessionContext> Session;
  // The block kind the session is entered and left with: 0 read, 1 modify.
  std::uint8_t Mode = 0;
  // The caller's access record as it was before ACCESS, kept while ACCESS runs.
  std::unique_ptr<TFuncGetParams> SavedParams;

 private:
  TState FState = kNoSession;
  std::uint32_t FHandle = 0;
};

// The atom that carries a handle as a script value. It shares the handle with every copy made of
// it (a clone of the script value), so the other database stays open exactly as long as some value
// holds it. Like every object reference it is unset: nothing of it reaches stored data.
class TAtomObjectRefKRB : public TAtomObjectRef {
 public:
  KR_CLASS(TAtomObjectRefKRB, TAtomObjectRef)

  static std::unique_ptr<TAtomObjectRefKRB> CreateFor(std::shared_ptr<TExternalDB> db);
  // Lets go of the previous handle and takes a share of this one (nil: none).
  void SetDB(std::shared_ptr<TExternalDB> db);
  const std::shared_ptr<TExternalDB>& DB() const { return FDB; }

 protected:
  void DoAssign(const TAtomValue& source) override;

 private:
  std::shared_ptr<TExternalDB> FDB;
};

// What OPEN does: the handle over the database whose work-area file the path names, its service
// started and its stored metadata read, in state kNoSession. No file at the path raises the
// engine's error "По переданному пути нет файлов"; any failure while opening frees what was made
// and raises EScript "Подключение к внешнй базе: " followed by the failure's text.
std::shared_ptr<TExternalDB> OpenExternalDB(std::string_view path, bool openWrite);

class TFuncUnitExternalDB : public TFuncUnitCustom {
 public:
  TFuncUnitExternalDB() : TFuncUnitCustom("EXTERNALDB") {}
  void RegisterFunctions() override;
};

}  // namespace kr
