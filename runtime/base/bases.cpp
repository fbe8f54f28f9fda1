/*
 * Manages the lifetimes of an application, its session, its transport and its plug-ins, and passes
 * events between them through signals. The application fires its signals from virtual methods such
 * as StateChanged, so descendants can add to or replace the reaction. CreatePlugins publishes the
 * application in a thread-local pointer, through which a plug-in's constructor finds it and
 * connects to its session signals. A network plug-in then takes whichever transport the
 * application holds when AfterConstruction runs. Teardown goes session, plug-ins, transport,
 * because each may still use what follows it.
 */
#include "runtime/base/bases.h"

#include "foundation/base/errors.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

thread_local TCustomApplication* tConstructingApplication = nullptr;

// Makes the application the one whose plug-in is being made, for one scope.
class TConstructingScope {
 public:
  // Saves the outer value rather than assuming null, so plug-in creation nested inside another
  // plug-in's constructor gives the outer application back afterwards, also when the inner one
  // raises.
  explicit TConstructingScope(TCustomApplication* application)
      : FPrevious(tConstructingApplication) {
    tConstructingApplication = application;
  }
  ~TConstructingScope() { tConstructingApplication = FPrevious; }
  TConstructingScope(const TConstructingScope&) = delete;
  TConstructingScope& operator=(const TConstructingScope&) = delete;

 private:
  TCustomApplication* FPrevious;
};

}  // namespace

// --- TCoreComponent ---------------------------------------------------------------------------

TCoreComponent::TCoreComponent(plat::TComponent* owner) : plat::TComponent(owner) {}

TCoreComponent::~TCoreComponent() {
  // Destroying comes before the reset, so that GetConnections refuses to make a new object for
  // code that asks during the teardown.
  Destroying();
  FConnections.reset();
}

TSignalConnections* TCoreComponent::GetConnections() {
  if (!FConnections && !IsDestroying()) FConnections = std::make_unique<TSignalConnections>(this);
  return FConnections.get();
}

// --- TCustomApplication -----------------------------------------------------------------------

TCustomApplication::TCustomApplication(plat::TComponent* owner)
    : TCoreComponent(owner),
      FStateChangedSignal(new TSignal(this)),
      FPlugins(omObject),
      FStartedSignal(new TSignal(this)),
      FSessionChangedSignal(new TSignal(this)),
      FSessionOpenedSignal(new TSignal(this)),
      FSessionClosingSignal(new TSignal(this)) {}

TCustomApplication::~TCustomApplication() {
  Destroying();
  // The session may still talk through the transport and be heard by the plug-ins.
  FSession.reset();
  // Cleared by hand because the members' own destruction would free the transport first:
  // FTransport is declared after FPlugins.
  FPlugins.Clear();
  FTransport.reset();
}

void TCustomApplication::SetState(std::uint8_t state) {
  if (state == FState) return;
  // Stored before the notification, so listeners that read State() see the new value.
  FState = state;
  StateChanged();
}

void TCustomApplication::Start() {
  if (FState & kAppStarted) RaiseError("Приложение уже запущено");
  SetState(FState | kAppStarted);
  try {
    Started();
  } catch (...) {
    // Goes through SetState again, so listeners that saw the started bit appear are also told that
    // it is gone.
    SetState(FState & ~kAppStarted);
    throw;
  }
}

void TCustomApplication::SetTransport(std::unique_ptr<TCustomTransport> transport) {
  std::unique_ptr<TCustomTransport> old = std::move(FTransport);
  // The plug-ins made before serve on through the new transport; without one their connections
  // are told that the old one is gone.
  if (old && transport) old->MoveConnectionsTo(*transport);
  // FTransport has been empty since the move above, so code run by the old transport's destructor
  // gets null from Transport().
  old.reset();
  FTransport = std::move(transport);
}

void TCustomApplication::SetSession(std::unique_ptr<TCustomSession> session) {
  // Also true when both are null: clearing an absent session fires no signal. Without the release
  // below, the parameter would free the session that FSession still holds.
  if (session.get() == FSession.get()) {
    session.release();  // the current session handed in again: it stays as it is
    return;
  }
  // The old session is closed and freed before the new one is stored; Session() returns null
  // meanwhile.
  FSession.reset();
  FSession = std::move(session);
  SessionChanged();
}

void TCustomApplication::WithSessionChangeBlocked(const std::function<void()>& step) {
  TSignal& changed = *FSessionChangedSignal;
  changed.Lock();
  try {
    step();
  } catch (...) {
    // Without this a step that raises would leave the signal blocked for good.
    changed.Unlock();
    throw;
  }
  changed.Unlock();
}

TCustomPlugin* TCustomApplication::Plugin(int index) const {
  // The list entries were added as TObject pointers, so the cast back passes through TObject too.
  return static_cast<TCustomPlugin*>(static_cast<TObject*>(FPlugins.Get(index)));
}

TCustomPlugin* TCustomApplication::FindPluginByClass(TClass pluginClass) const {
  for (int i = 0; i < FPlugins.Count(); ++i) {
    TCustomPlugin* plugin = Plugin(i);
    // Compares class identity, so an instance of a descendant class does not count as a match.
    if (&plugin->ClassType() == pluginClass) return plugin;
  }
  return nullptr;
}

TCustomPlugin* TCustomApplication::FindPluginByAncestor(TClass ancestor) const {
  for (int i = 0; i < FPlugins.Count(); ++i) {
    TCustomPlugin* plugin = Plugin(i);
    if (plugin->ClassType().InheritsFrom(ancestor)) return plugin;
  }
  return nullptr;
}

bool TCustomApplication::HasPluginClass(TClass pluginClass) const {
  return FindPluginByClass(pluginClass) != nullptr;
}

void TCustomApplication::CreatePlugins(TClass baseClass) {
  TClassList& classes = PluginClassList();
  for (int i = 0; i < classes.Count(); ++i) {
    const TClass pluginClass = classes.ClassAt(i);
    // Skipping classes that already have an instance lets CreatePlugins run again with another
    // base: after a call for network plug-ins, a call for TCustomPlugin makes just the remaining
    // ones.
    if (!pluginClass->InheritsFrom(baseClass) || HasPluginClass(pluginClass)) continue;
    std::unique_ptr<TCustomPlugin> plugin;
    {
      // The scope covers the constructor alone. AfterConstruction runs outside it and must use the
      // application the plug-in stored.
      TConstructingScope scope(this);
      plugin = pluginClass->CreateAs<TCustomPlugin>();
    }
    plugin->AfterConstruction();
    // The unique_ptr lets go only after Add has returned, so a plug-in is still freed if Add
    // raises.
    FPlugins.Add(static_cast<TObject*>(plugin.get()));
    plugin.release();
  }
}

TCustomApplication* TCustomApplication::ConstructingApplication() { return tConstructingApplication; }

void TCustomApplication::DoApplicationException(TObject*, const std::exception& error) {
  HandleException(error);
}

void TCustomApplication::StateChanged() { FStateChangedSignal->Emit(); }
void TCustomApplication::SessionChanged() { FSessionChangedSignal->Emit(); }
void TCustomApplication::SessionOpened() { FSessionOpenedSignal->Emit(); }
void TCustomApplication::SessionClosing() { FSessionClosingSignal->Emit(); }
void TCustomApplication::Started() { FStartedSignal->Emit(); }
void TCustomApplication::HandleException(const std::exception&) {}
bool TCustomApplication::IsLocal() { return false; }

void TCustomApplication::Initialize() {}

// --- TCustomSession ---------------------------------------------------------------------------

TCustomSession::TCustomSession(const TUserLoginInfo& loginInfo, plat::TComponent* owner)
    : TCoreComponent(owner),
      FLoginInfo(loginInfo),
      FOpenedSignal(new TSignal(this)),
      FVarList(std::make_unique<TSCVarList>()) {}

TCustomSession::~TCustomSession() {
  Destroying();
  DeactivateQuietly();
}

void TCustomSession::DeactivateQuietly() {
  if (!IsOpen()) return;
  try {
    Deactivate();
  } catch (...) {
    // Deactivate clears the bit only after Close returns, so a Close that raised has left it set.
    FState &= ~kSessionOpen;
  }
}

void TCustomSession::Activate() {
  try {
    Open();
  } catch (...) {
    try {
      // Close runs here after an Open that may have stopped halfway, and with the open bit not yet
      // set by this call. Overrides must cope with a partly opened session.
      Close();
    } catch (...) {
      // The error of Open is the one the caller hears.
    }
    throw;
  }
  // Set before the signal, so listeners already find IsOpen() true.
  FState |= kSessionOpen;
  FOpenedSignal->Emit();
}

void TCustomSession::Deactivate() {
  // IsOpen() is still true while Close runs, and stays true if Close raises.
  Close();
  FState &= ~kSessionOpen;
}

void TCustomSession::Open() {}
void TCustomSession::Close() {}
void TCustomSession::Opened() {}

// --- Plug-ins ---------------------------------------------------------------------------------

TCustomPlugin::TCustomPlugin(plat::TComponent* owner) : TCoreComponent(owner) {}

TCustomPlugin::~TCustomPlugin() = default;

void TCustomPlugin::AfterConstruction() {
  if (Caption.empty()) Caption = ClassType().ClassName();
}

TCoreCustomPlugin::TCoreCustomPlugin(plat::TComponent* owner)
    : TCustomPlugin(owner), FApplication(TCustomApplication::ConstructingApplication()) {
  // A plug-in made outside CreatePlugins has no application, and its session hooks are not
  // connected to any signal.
  if (!FApplication) return;
  TSignalConnections* connections = GetConnections();
  connections->Connect(FApplication->SessionOpenedSignal(),
                       SignalHandler<&TCoreCustomPlugin::SessionOpenedHandler>(this));
  connections->Connect(FApplication->SessionClosingSignal(),
                       SignalHandler<&TCoreCustomPlugin::SessionClosingHandler>(this));
}

TCoreCustomPlugin::~TCoreCustomPlugin() = default;

void TCoreCustomPlugin::SessionOpenedHandler(TObject*, std::intptr_t) { SessionOpened(); }
void TCoreCustomPlugin::SessionClosingHandler(TObject*, std::intptr_t) { SessionClosing(); }

TCoreNetworkCustomPlugin::TCoreNetworkCustomPlugin(plat::TComponent* owner)
    : TCoreCustomPlugin(owner) {}

TCoreNetworkCustomPlugin::~TCoreNetworkCustomPlugin() = default;

void TCoreNetworkCustomPlugin::AfterConstruction() {
  TCoreCustomPlugin::AfterConstruction();
  if (FOwnName.empty() || FRemoteName.empty()) {
    RaiseError("Не указано собственное имя или имя удаленного плагина");
  }
  // Null when there is no application or it has no transport yet; the connection is made either
  // way.
  TCustomTransport* transport = Application() ? Application()->Transport() : nullptr;
  FConnection = std::make_unique<TTransportConnection>(transport, FOwnName, FRemoteName, this,
                                                       &TCoreNetworkCustomPlugin::HandleCommand);
}

TClassList& PluginClassList() {
  // Built on first use, so start-up code in other modules can register classes whatever order the
  // modules are initialised in.
  static TClassList* list = new TClassList(&TCustomPlugin::ClassInfo());  // lives until exit
  return *list;
}

void RegisterPluginClasses(std::initializer_list<TClass> classes) {
  PluginClassList().RegisterClasses(classes);
}

}  // namespace kr
