// The server half of a session: in local and designer logins it runs in the client process on the
// client core transport; the same classes make up the server program.
//
// TServerSession authorises the user once, answers the "SrvSession" handler and keeps the server
// side of the scenario variables ("SrvGlobalVars" towards "ClGlobalVars"). It reads the object
// store through its seance. Its seance holds the session's data-source group, which the data
// sources (a layer above) make through their part of the engine services record.
//
// TSCSeance is the session's access context to the object store: a session context of the
// transaction engine bound to a read state of the object service, entered and left in nested
// pairs. The first entry opens the state, the outermost leave frees it; between them every entry
// works on the one state.
//
// Everything here runs on the thread that made the session and posts no window messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/session/session_rights.h"
#include "foundation/cells/obj_maker.h"
#include "platform/engine_services.h"
#include "runtime/base/bases.h"
#include "script/core/script_budget.h"
#include "storage/store/store_interface.h"

namespace kr {

class TCommandTable;
class TContext;
class TCustomTransport;
class TSCSeance;
class TSCVarList;
class TValue;
class TSessionContext;
class TUserDataStore;
class TState2;
class TTransactionEngine;

// Commands of the "SrvSession" handler.
constexpr int kSrvSessionCmdSetting = 3;

// What a client's posts may make the session's shared record of scenario variables
// ("SrvGlobalVars") hold: bytes of its cells and fields. Beyond, a post is refused whole.
inline constexpr std::size_t kMaxSessionVarsBytes = 4 * 1024 * 1024;
inline constexpr std::size_t kMaxSessionVarsFields = 16384;

// Reads a user's stored variable data into the list (the store reads through the given
// parameters' state): a part of the engine services record (platform/engine_services.h) for the
// layer above that keeps user data to fill; empty: none is read.
using TUserVarsReader = void (*)(TUserDataStore& store, TSCVarList& list);
struct TServerSessionServices {
  TUserVarsReader UserVarsReader = nullptr;
  // Makes the session's data-source group on the transport, for the seance's user; empty: the
  // session has none.
  std::function<std::unique_ptr<TObject>(TCustomTransport& transport, TSCSeance& seance)>
      MakeDSGroup;
};

class TSCSeance : public TObject {
 public:
  TSCSeance();
  ~TSCSeance() override;
  TSCSeance(const TSCSeance&) = delete;
  TSCSeance& operator=(const TSCSeance&) = delete;

  // First entry: a modifying one raises "попытка нетранзакционного открытия сессии
  // модификации..."; otherwise a new read state of the global engine's object service, the
  // session context (made once, for the user reference) bound to the engine and a block of it on
  // the state. A modifying entry into a seance entered for reading raises "Недопустимо
  // модифицировать в состоянии чтения". Then the count rises.
  void Enter(bool modify);
  // A count of 0 or less raises "Ошибка счетчика". The outermost leave closes the context's block
  // (with the context made the thread's current one for the time) and frees the state.
  void Leave(bool finishWrite);
  void LeaveReading() { Leave(false); }

  int EntryCount() const { return FEntryCount; }
  TState2* State() const { return FState.get(); }
  TSessionContext* Context() const { return FContext.get(); }
  std::int32_t UserNumber = 0;
  TObjId UserRef = 0;
  // The rights of the session context (set when it is made): those of the session's user.
  TUserRights Rights = TUserRights::Full;
  // The session's data-source group (TServerSessionServices::MakeDSGroup); nil without one.
  std::unique_ptr<TObject> DSGroup;

 private:
  std::unique_ptr<TState2> FState;
  int FEntryCount = 0;
  std::uint8_t FModify = 0;
  std::unique_ptr<TSessionContext> FContext;
};

// A reading entry of the seance for the length of a scope (left also on error; a failing leave
// is not raised from the destructor).
class TSeanceEntry {
 public:
  explicit TSeanceEntry(TSCSeance& seance) : FSeance(seance) { FSeance.Enter(false); }
  ~TSeanceEntry() {
    try {
      FSeance.LeaveReading();
    } catch (...) {
    }
  }
  TSeanceEntry(const TSeanceEntry&) = delete;
  TSeanceEntry& operator=(const TSeanceEntry&) = delete;

 private:
  TSCSeance& FSeance;
};

class TServerSession : public TCustomSession {
 public:
  // Becomes the thread's current server session.
  explicit TServerSession(const TUserLoginInfo& loginInfo, plat::TComponent* owner = nullptr);
  // Closes when open; the thread's current server session is cleared when it is this one.
  ~TServerSession() override;

  // Registers "SrvSession"; checks the login once ("Ошибка авторизации. Проверьте имя и
  // пароль."); then the variables.
  void Open() override;
  // Unregisters "SrvSession".
  void Close() override;
  // Acts with the rights of the session's user. Command 3 (setting number, INT) makes the server
  // half of a client setting (TSettingServices); a number that is not above 0 or is in use raises.
  // Other numbers do nothing.
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer);
  static const TCommandTable& SessionCommands();
  // The variable list takes its names and transport, reads what the user stored, adds the
  // object model's global variables it lacks and sends its changes.
  void OpenVariables();

  // The object id of the authorised user; 0 until the first successful Open.
  TObjId GetUserRef() const { return FUserRef; }
  // The user authorised elsewhere (the server's login): Open then checks no password.
  void SetUserRef(TObjId user) { FUserRef = user; }
  TSCSeance& Seance() { return *FSeance; }

  // The root under which a script text from the client runs. A session inside the client's own
  // process (local and designer logins) gives the global root (nil until it is set); any other, as in the server
  // program, its own restricted root (CreateServerScriptRoot), made on first use and freed with
  // the session.
  TContext* ClientScriptRoot();

  // The rights of the session's user over users, passwords, the trash and the metadata
  // (data/session/session_rights.h): full for the login kinds administrator, designer and system,
  // ordinary for every other user.
  TUserRights ClientRights() const;

  // Runs a script text from the client: under ClientScriptRoot, with the budget of
  // ClientScriptLimits, acting with ClientRights; the data functions reach data for the
  // session's user, and $PARAM holds the parameter (lent, may be nil). The result is a new
  // reference (a copy that outlives the run's readers) or nil; a parse or run error passes on,
  // a spent budget as EScriptBudget.
  TValue* RunClientScript(std::string_view text, TValue* param = nullptr);
  // The budget RunClientScript gives; unset, ClientScriptLimits() at each run.
  std::optional<TScriptLimits> ScriptLimits;

  // Requests whose scripts spent their budget, one after another, since the last that did not;
  // each such request past the first makes the client's next script wait ScriptDelayMs first.
  int SpentScriptRuns() const { return FSpentScriptRuns; }
  std::uint32_t ScriptDelayMs() const;
  void ScriptRunEnded(bool budgetSpent) { FSpentScriptRuns = budgetSpent ? FSpentScriptRuns + 1 : 0; }

 private:
  void OnCreateSetting(TObjMaker& request, TObjMaker* answer);

  std::unique_ptr<TSCSeance> FSeance;
  TObjId FUserRef = 0;
  bool FHandlerRegistered = false;
  std::unique_ptr<TContext> FScriptRoot;
  int FSpentScriptRuns = 0;
};

// The calling thread's current server session (the last made on it and not yet freed); nil.
TServerSession* GetCurrentServerSession();

// The delay before a client's script after spent budgets: 250 ms after the second spent one in a
// row, doubling up to 8 s.
inline constexpr std::uint32_t kScriptDelayFirstMs = 250;
inline constexpr std::uint32_t kScriptDelayMaxMs = 8000;

// One request of a client, as its scripts see it: every script the request runs acts with the
// session user's rights and spends one budget, made at the request's first script (so a window
// of rows with script columns, or a script filter over a list, costs one budget and not one a
// row). Before that budget is made, a client whose earlier requests spent theirs waits its
// session's delay, the server's shared lock given up meanwhile; the request's end tells the
// session whether its budget was spent. The outermost request on a thread counts; the server
// marks each request of a connection with one, and a script run outside any gets its own.
class TClientScriptRequest {
 public:
  TClientScriptRequest();
  ~TClientScriptRequest();
  TClientScriptRequest(const TClientScriptRequest&) = delete;
  TClientScriptRequest& operator=(const TClientScriptRequest&) = delete;

  // The request on the calling thread; nil outside any.
  static TClientScriptRequest* Current();
  // Makes the rights and the budget on the first call (for the session, nil: the thread's
  // current server session; without one, the budget of ClientScriptLimits alone).
  void BeginScripts(TServerSession* session);
  bool ScriptsBegun() const { return FBudget.has_value(); }

 private:
  TClientScriptRequest* FOuter = nullptr;
  bool FCounts = false;
  TServerSession* FSession = nullptr;
  std::optional<TClientRightsScope> FRights;
  std::optional<TScriptBudget> FBudget;
};

// Where a script of a client runs: the thread's request's rights and budget (a request made for
// the run when the thread is in none).
class TClientScriptScope {
 public:
  explicit TClientScriptScope(TServerSession* session = GetCurrentServerSession());
  TClientScriptScope(const TClientScriptScope&) = delete;
  TClientScriptScope& operator=(const TClientScriptScope&) = delete;

 private:
  std::optional<TClientScriptRequest> FOwn;
};

// A server plug-in: made by the client application in local mode.
class TServerPlugin : public TCustomPlugin {
 public:
  KR_CLASS(TServerPlugin, TCustomPlugin)
  explicit TServerPlugin(plat::TComponent* owner = nullptr);
  ~TServerPlugin() override;
  virtual void Start() = 0;

  std::uint8_t Designer = 0;
};

// The server plug-in class list (classes inheriting from TServerPlugin, sorted by class name).
TClassList& ServerPluginClassList();
void RegisterServerPluginClasses(std::initializer_list<TClass> classes);

// The server half of a network plug-in pair.
class TCoreNetworkServerPlugin : public TCoreNetworkCustomPlugin {
 public:
  KR_CLASS(TCoreNetworkServerPlugin, TCoreNetworkCustomPlugin)
  explicit TCoreNetworkServerPlugin(plat::TComponent* owner = nullptr);
  ~TCoreNetworkServerPlugin() override;
};

}  // namespace kr
