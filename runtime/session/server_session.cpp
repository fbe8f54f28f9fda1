/*
 * Serves one client's session: authorises its user, answers its commands, reads stored data
 * through a counted read context and runs the client's scripts under a budget. Open puts the user
 * reference and rights into the seance before entering it, because the seance makes its context
 * from them once and then keeps it. Script runs find their request by thread, so nested runs share
 * one budget. The end of that request updates the session's count of spent budgets, which sets the
 * wait before the next script.
 */
#include "runtime/session/server_session.h"

#include <algorithm>

#include "data/session/builtin_users.h"
#include "data/session/data_session.h"
#include "data/facade/om_global.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_actions.h"
#include "data/transactions/transaction_engine.h"
#include "data/engine/tuple_reader.h"
#include "foundation/base/errors.h"
#include "platform/thread.h"
#include "runtime/base/common_types.h"
#include "runtime/session/login_plugin.h"
#include "runtime/setting/custom_setting.h"
#include "runtime/transport/command_table.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/server/server_application.h"
#include "runtime/server/server_script.h"
#include "runtime/server_listener.h"
#include "runtime/transport/transport.h"
#include "script/core/func_get_params.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "storage/service/object_service.h"

namespace kr {

namespace {

// Not owned: the session's constructor sets it and its destructor clears it.
thread_local TServerSession* tCurrentServerSession = nullptr;

// The seance reads through the object service of the program's transaction engine.
TTransactionEngine& SeanceEngine() {
  // The cast gives nil for an engine of another type as well as for none, so both raise.
  auto* engine = dynamic_cast<TTransactionEngine*>(&GlobalTransactionEngine());
  if (!engine) RaiseError("Транзакционный движок не задан");
  return *engine;
}

// The transport of the session's application; a session without one cannot serve its client.
TCustomTransport& ApplicationTransport(const TCustomSession& session) {
  TCustomApplication* application = session.Application();
  TCustomTransport* transport = application ? application->Transport() : nullptr;
  if (!transport) RaiseError("Сессия сервера не связана с транспортом приложения");
  return *transport;
}

}  // namespace

// --- TSCSeance ----------------------------------------------------------------------------------

TSCSeance::TSCSeance() = default;

// The context goes first: it frees the blocks still open, which do not own the state.
TSCSeance::~TSCSeance() {
  FContext.reset();
  FState.reset();
}

// The count rises last, so an entry that raises is not counted and needs no Leave; after a failed
// first entry the next one opens a new state.
void TSCSeance::Enter(bool modify) {
  if (FEntryCount == 0) {
    FModify = modify ? 1 : 0;
    if (modify) RaiseError("попытка нетранзакционного открытия сессии модификации...");
    TTransactionEngine& engine = SeanceEngine();
    std::unique_ptr<TState2> state = engine.ObjectService().CreateReadState();
    if (!FContext) {
      // UserRef and Rights are read only here. The context is kept after the outermost Leave, so
      // changing those fields later does not reach it.
      FContext = std::make_unique<TSessionContext>(UserRef, 0, false);
      FContext->Rights = Rights;
    }
    engine.InitSession(*FContext);
    // The context gets a bare pointer while the seance keeps the ownership, so Leave has to pop
    // the block before it frees the state.
    FContext->PushBlock(state.get());
    FState = std::move(state);
  } else if (modify && !FModify) {
    // A modifying first entry is refused above, so FModify is 0 whenever the count is above 0 and
    // each nested modifying entry ends here.
    RaiseError("Недопустимо модифицировать в состоянии чтения");
  }
  ++FEntryCount;
}

// Enter, Enter, Leave, Leave takes the count through 1, 2, 1, 0, and only the last call closes
// anything. The count drops before the block is popped, so it stays 0 even when the pop raises.
void TSCSeance::Leave(bool /*finishWrite*/) {
  if (FEntryCount <= 0) RaiseError("Ошибка счетчика");
  if (--FEntryCount > 0) return;
  // The first entry can only read, so there is never a write to finish: the state is freed.
  struct TRestore {
    // Taken when the guard is made, before the switch below, and put back on both the normal and
    // the raising way out.
    TSessionContext* Previous = CurrentSessionContext();
    ~TRestore() { SetCurrentSessionContext(Previous); }
  };
  {
    TRestore restore;
    SetCurrentSessionContext(FContext.get());
    try {
      FContext->PopBlock(false);
    } catch (...) {
      // The count is already 0, so no later Leave would come to free this state.
      FState.reset();
      throw;
    }
  }
  FState.reset();
}

// --- TServerSession -----------------------------------------------------------------------------

TServerSession::TServerSession(const TUserLoginInfo& loginInfo, plat::TComponent* owner)
    : TCustomSession(loginInfo, owner), FSeance(std::make_unique<TSCSeance>()) {
  tCurrentServerSession = this;
}

TServerSession::~TServerSession() {
  Destroying();
  DeactivateQuietly();
  // The seance's own destructor frees its context and state before its members, so a group still
  // there has to go now, while both stand.
  FSeance->DSGroup.reset();
  // A session made later on this thread may have taken the place, and its pointer must stay.
  if (tCurrentServerSession == this) tCurrentServerSession = nullptr;
}

TContext* TServerSession::ClientScriptRoot() {
  if (Application() && Application()->AsClientApplication()) return RootScriptContext();
  if (!FScriptRoot) FScriptRoot = CreateServerScriptRoot();
  return FScriptRoot.get();
}

void TServerSession::Open() {
  TCustomSession::Open();
  TCustomTransport& transport = ApplicationTransport(*this);
  auto* serverApplication = dynamic_cast<TServerApplication*>(Application());
  FSeance->UserNumber = serverApplication ? serverApplication->UserNumber : 1;
  transport.RegisterHandler(
      "SrvSession",
      [this](void*, int command, TObjMaker& request, TObjMaker* answer) {
        HandleCommand(command, request, answer);
      });
  // Set before the login check, which may raise, so that a later Close still takes the handler
  // off.
  FHandlerRegistered = true;
  // Close does not clear the reference, so opening the session again checks no password.
  if (FUserRef == 0) {
    TObjId user = 0;
    bool authorised = false;
    {
      // The block covers the check alone and has ended before a refusal is raised.
      TReadBlock block(GlobalTransactionEngine());
      authorised = CheckUserLogin(LoginInfo().UserName, LoginInfo().Password, &user);
    }
    if (!authorised) RaiseError("Ошибка авторизации. Проверьте имя и пароль.");
    FUserRef = user;
  }
  // Both must be set before OpenVariables, whose seance entry may make the context from them.
  FSeance->UserRef = FUserRef;
  FSeance->Rights = ClientRights();
  OpenVariables();
  if (const auto& make = plat::ServicePart<TServerSessionServices>().MakeDSGroup; make && !FSeance->DSGroup)
    FSeance->DSGroup = make(transport, *FSeance);
}

void TServerSession::Close() {
  // The server halves of the client's settings go before the group they drive: a client's
  // command cannot reach them once the group is gone.
  for (int i = ComponentCount() - 1; i >= 0; --i) {
    // Freeing one setting may take other components with it. If freeing index 4 leaves two
    // components, indexes 3 and 2 are skipped and the loop goes on at 1.
    if (i >= ComponentCount()) continue;
    if (auto* setting = dynamic_cast<TCustomSetting*>(Components(i))) delete setting;
  }
  // The group's server halves end their modifications while the session still stands.
  FSeance->DSGroup.reset();
  TCustomSession::Close();
  // A Close without a registered handler, such as a second one, has nothing more to undo.
  if (!FHandlerRegistered) return;
  FHandlerRegistered = false;
  TCustomApplication* application = Application();
  if (TCustomTransport* transport = application ? application->Transport() : nullptr) {
    if (transport->FindHandler("SrvSession")) transport->UnregisterHandler("SrvSession");
  }
}

TUserRights TServerSession::ClientRights() const {
  // Only the kind lkUser gives ordinary rights, so a login kind added later gets full ones unless
  // it is handled here.
  return LoginKindOf(LoginInfo().UserName) == lkUser ? TUserRights::Ordinary : TUserRights::Full;
}

// One spent budget gives 0, two give 250 ms, three 500, and seven or more 8000. The loop stops at
// the cap, so a long row of spent budgets cannot overflow the product.
std::uint32_t TServerSession::ScriptDelayMs() const {
  if (FSpentScriptRuns < 2) return 0;
  std::uint32_t delay = kScriptDelayFirstMs;
  for (int n = 2; n < FSpentScriptRuns && delay < kScriptDelayMaxMs; ++n) delay *= 2;
  return std::min(delay, kScriptDelayMaxMs);
}

TValue* TServerSession::RunClientScript(std::string_view text, TValue* param) {
  // Made first and so destroyed last: the rights and the budget cover the parse, the run and the
  // copying of the result.
  const TClientScriptScope scripts(this);
  // The reader outlives the contexts whose access record points at it; the result is copied
  // before it goes.
  TCachedReader reader;
  auto scope = TContext::CreateChild(ClientScriptRoot());
  auto access = std::make_unique<TFuncGetParams>();
  access->Reader = &reader;
  access->User = std::to_string(FUserRef);
  scope->SetItem(kFuncGetParamsKey, std::move(access), true);
  // The parameter is only lent by the caller, so the scope is given a reference of its own.
  SetScriptVar(scope.get(), "PARAM", TValue::AddRef(param), true);
  TValueRef script;
  {
    // Parsing and running each get their own child of the scope. The parse context is gone before
    // the run starts, while the parsed script lives on through its own reference.
    auto parse = TContext::CreateChild(scope.get());
    TFunctionParser parser;
    script.Reset(parser.Parse(parse.get(), text));
  }
  auto run = TContext::CreateChild(scope.get());
  TValueRef result(RunScriptFunction(run.get(), script.Get(), text));
  return TValue::SafeClone(result.Get());
}

// One table serves all sessions, so its rows hold methods and the session is passed in at
// dispatch.
const TCommandTable& TServerSession::SessionCommands() {
  // The session's handler is reached only once its user is in: the shape alone is checked here.
  static const TCommandTable table(
      "SrvSession",
      {TCommandRow{.Number = kSrvSessionCmdSetting,
                   .Request = {{1, cfkInteger, "номер настройки"}},
                   .Handler = CommandMethod(&TServerSession::OnCreateSetting),
                   .Access = TCommandAccess::BeforeLogin}});
  return table;
}

void TServerSession::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  TClientRightsScope rights(ClientRights());
  // Other numbers do nothing, as before the table.
  if (!SessionCommands().Find(command)) return;
  SessionCommands().Dispatch(*this, command, request, answer, TCommandCaller{});
}

void TServerSession::OnCreateSetting(TObjMaker& request, TObjMaker*) {
  // The server half of a client setting, owned by the session; without the data sources'
  // part the session has none to make.
  const auto& make = plat::ServicePart<TSettingServices>().MakeServer;
  if (!make) return;
  make(this, request.ReadInteger(1), &ApplicationTransport(*this), FSeance->DSGroup.get());
}

void TServerSession::OpenVariables() {
  TSCVarList& list = *VarList();
  TDistributedMaker& record = list.Record();
  record.PeerName = "ClGlobalVars";
  record.SetPeerLimits(kMaxSessionVarsBytes, kMaxSessionVarsFields);
  record.SetTransport(&ApplicationTransport(*this));
  record.SetName("SrvGlobalVars");
  if (const TUserVarsReader reader = plat::ServicePart<TServerSessionServices>().UserVarsReader) {
    // The seance has a state only while it is entered, so the entry must last until the reader is
    // done with the store.
    TSeanceEntry entry(*FSeance);
    TUserDataStore store;
    store.UserNumber = FSeance->UserNumber;
    store.ReadState = FSeance->State();
    reader(store, list);
  }
  TOMGlobal& global = OMGlobal();
  TOMCustomVar* var = nullptr;
  // The walk starts from nil, and each call moves the variable on until none is left.
  while (global.NextVar(var)) {
    if (!dynamic_cast<TOMGlobalVar*>(var)) continue;
    TOMVarAddr address(var->ID);
    // Variables the list already holds are left alone, so what the reader brought in is not
    // replaced.
    if (list.Contains(&address)) continue;
    const int slot = list.AddVar(std::make_unique<TOMVarAddr>(var->ID));
    list.GetValue(list.GetVar(slot));
  }
  list.FlushChanges();
}

TServerSession* GetCurrentServerSession() { return tCurrentServerSession; }

// --- Scripts of a client's request ----------------------------------------------------------------

namespace {
// The counting request of this thread; requests nested in it do not replace it.
thread_local TClientScriptRequest* tScriptRequest = nullptr;
}  // namespace

TClientScriptRequest::TClientScriptRequest() : FOuter(tScriptRequest) {
  // A nested request leaves FCounts false, so its destructor does nothing and the outer budget
  // goes on.
  if (tScriptRequest) return;
  tScriptRequest = this;
  FCounts = true;
}

TClientScriptRequest::~TClientScriptRequest() {
  if (!FCounts) return;
  // Read before the budget is freed. A request that ran no script has no budget and leaves the
  // session's count as it was, neither raised nor reset.
  if (FSession && FBudget) FSession->ScriptRunEnded(FBudget->Spent());
  FBudget.reset();
  FRights.reset();
  tScriptRequest = FOuter;
}

TClientScriptRequest* TClientScriptRequest::Current() { return tScriptRequest; }

void TClientScriptRequest::BeginScripts(TServerSession* session) {
  // The first call decides for the whole request: later scripts keep its session, rights and
  // budget, whatever session they pass. The session is kept as a bare pointer and must outlive the
  // request.
  if (FBudget) return;
  FSession = session;
  if (!session) {
    FBudget.emplace(ClientScriptLimits());
    return;
  }
  // The wait comes before the budget is made, so it is not charged to the script.
  if (const std::uint32_t delay = session->ScriptDelayMs()) {
    // The other connections go on while this client waits.
    TServerLockRelease released(ServerSharedLock());
    plat::Sleep(delay);
  }
  FRights.emplace(session->ClientRights());
  FBudget.emplace(session->ScriptLimits ? *session->ScriptLimits : ClientScriptLimits());
}

TClientScriptScope::TClientScriptScope(TServerSession* session) {
  TClientScriptRequest* request = TClientScriptRequest::Current();
  // A request made here ends with this scope, so a script outside any request is counted as one of
  // its own.
  if (!request) request = &FOwn.emplace();
  request->BeginScripts(session);
}

// --- Server plug-ins ----------------------------------------------------------------------------

TServerPlugin::TServerPlugin(plat::TComponent* owner) : TCustomPlugin(owner) {}
TServerPlugin::~TServerPlugin() = default;

TCoreNetworkServerPlugin::TCoreNetworkServerPlugin(plat::TComponent* owner)
    : TCoreNetworkCustomPlugin(owner) {}
TCoreNetworkServerPlugin::~TCoreNetworkServerPlugin() = default;

TClassList& ServerPluginClassList() {
  // Made on first use, so classes can register during static initialisation in whatever order the
  // files start.
  static TClassList* list = new TClassList(&TServerPlugin::ClassInfo());  // lives until exit
  return *list;
}

void RegisterServerPluginClasses(std::initializer_list<TClass> classes) {
  ServerPluginClassList().RegisterClasses(classes);
}

}  // namespace kr
