// The bases of the runtime: the component base of every runtime object that connects its methods
// to signals, the abstract application and session that the client and the in-process server
// half specialise, and the plug-in framework.
//
// Plug-ins. A plug-in class is registered in the plug-in class list (RegisterPluginClasses) at
// start-up; the application makes exactly one instance of each class (CreatePlugins). The class
// list keeps its classes sorted by class name (letter case significant), and that order, not the
// order of registration, is the order of creation. A plug-in hears of sessions through two
// virtual hooks that the application's signals drive; a network plug-in owns a named endpoint on
// the application's transport to talk to its counterpart on the other side.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/cells/obj_maker.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/signals.h"
#include "platform/component.h"
#include "runtime/base/common_types.h"

namespace kr {

class TClientApplication;
class TCustomTransport;
class TTransportConnection;
class TSCVarList;
class TCustomSession;
class TCustomPlugin;

// The component base: its signal connections, made on the first request.
class TCoreComponent : public plat::TComponent {
 public:
  explicit TCoreComponent(plat::TComponent* owner = nullptr);
  // Frees the connections first (every connection leaves its signal), then the platform
  // destructor frees the owned components.
  ~TCoreComponent() override;

  // The connections object, made on the first request; nil while the component is destroyed.
  TSignalConnections* GetConnections();

 private:
  std::unique_ptr<TSignalConnections> FConnections;
};

// State bit of the application.
constexpr std::uint8_t kAppStarted = 0x01;

class TCustomApplication : public TCoreComponent {
 public:
  explicit TCustomApplication(plat::TComponent* owner = nullptr);
  // Frees the session, the plug-ins (and with them their connections) and then the transport.
  ~TCustomApplication() override;

  std::uint8_t State() const { return FState; }
  // Stores the byte; StateChanged only when it differs.
  void SetState(std::uint8_t state);
  // "Приложение уже запущено" when started; else sets the bit and calls Started; when Started
  // raises, the bit is cleared again and the error passes on.
  void Start();

  TCustomTransport* Transport() const { return FTransport.get(); }
  // Frees the current transport and takes the new one; the connections of the plug-ins made on
  // the old one move over to it.
  void SetTransport(std::unique_ptr<TCustomTransport> transport);
  TCustomSession* Session() const { return FSession.get(); }
  // A differing session: frees the current one, takes the new one, then SessionChanged.
  void SetSession(std::unique_ptr<TCustomSession> session);

  // The plug-ins in creation order.
  int PluginCount() const { return FPlugins.Count(); }
  TCustomPlugin* Plugin(int index) const;
  // The plug-in of exactly that class; nil when none.
  TCustomPlugin* FindPluginByClass(TClass pluginClass) const;
  // The first plug-in whose class inherits from that class; nil when none.
  TCustomPlugin* FindPluginByAncestor(TClass ancestor) const;
  bool HasPluginClass(TClass pluginClass) const;
  // Makes one instance of every class of the plug-in class list that inherits from the base
  // and has none yet, in the list's order. A plug-in whose making raises is not added; the error
  // passes on (the plug-ins made before it stay).
  void CreatePlugins(TClass baseClass);

  // The platform exception event: calls HandleException.
  void DoApplicationException(TObject* sender, const std::exception& error);

  TSignal& StateChangedSignal() { return *FStateChangedSignal; }
  TSignal& StartedSignal() { return *FStartedSignal; }
  TSignal& SessionChangedSignal() { return *FSessionChangedSignal; }
  TSignal& SessionOpenedSignal() { return *FSessionOpenedSignal; }
  TSignal& SessionClosingSignal() { return *FSessionClosingSignal; }

  virtual void StateChanged();
  virtual void SessionChanged();
  virtual void SessionOpened();
  virtual void SessionClosing();
  virtual void Started();
  // Empty here.
  virtual void HandleException(const std::exception& error);
  // False here.
  virtual bool IsLocal();
  // The application as the client's; nil here. Code that the server program shares asks this
  // rather than cast, and reaches nothing through the client's type: a dynamic_cast (or the
  // sanitizers' check of a call) needs the client's type information and so links the client's
  // code into the server.
  virtual TClientApplication* AsClientApplication() { return nullptr; }
  // The session the application's network plug-ins serve with: here its own (a server's).
  virtual TCustomSession* ServingSession() const { return Session(); }
  // Empty here; descendants call this first. The client application, the one that runs the
  // platform's message loop, connects it there: the server's runs none and links no window code.
  virtual void Initialize();

  // Runs the step with the session-changed signal blocked: a session change inside it fires the
  // signal once, when the step ends (also when it raises; the error then passes on).
  void WithSessionChangeBlocked(const std::function<void()>& step);

  // The application whose plug-in is being made on this thread (read by TCoreCustomPlugin's
  // constructor); nil outside CreatePlugins.
  static TCustomApplication* ConstructingApplication();

 private:
  std::uint8_t FState = 0;
  TSignal* FStateChangedSignal;  // signals are owned (as components) by the application
  TObjList FPlugins;
  TSignal* FStartedSignal;
  std::unique_ptr<TCustomTransport> FTransport;
  std::unique_ptr<TCustomSession> FSession;
  TSignal* FSessionChangedSignal;
  TSignal* FSessionOpenedSignal;
  TSignal* FSessionClosingSignal;
};

// State bit of the session.
constexpr std::uint8_t kSessionOpen = 0x01;

class TCustomSession : public TCoreComponent {
 public:
  explicit TCustomSession(const TUserLoginInfo& loginInfo, plat::TComponent* owner = nullptr);
  // DeactivateQuietly. A destructor no longer reaches a descendant's Close, so a descendant
  // whose Close does work calls DeactivateQuietly in its own destructor.
  ~TCustomSession() override;

  const TUserLoginInfo& LoginInfo() const { return FLoginInfo; }
  TCustomApplication* Application() const { return FApplication; }
  // Set by the application right after it makes the session.
  void SetApplication(TCustomApplication* application) { FApplication = application; }
  std::uint8_t State() const { return FState; }
  bool IsOpen() const { return (FState & kSessionOpen) != 0; }
  TSCVarList* VarList() const { return FVarList.get(); }
  TSignal& OpenedSignal() { return *FOpenedSignal; }

  // Open; on success sets the open bit and fires the opened signal. When Open raises: Close,
  // and the error passes on.
  void Activate();
  // Close, then clears the open bit.
  void Deactivate();
  // Deactivate when open, ignoring what it raises (closing while being freed never raises).
  void DeactivateQuietly();

  // Empty here (the data-source group comes with the data sources).
  virtual void Open();
  virtual void Close();
  // Called by the application after the session-opened signal; empty here.
  virtual void Opened();

 private:
  TUserLoginInfo FLoginInfo;
  TSignal* FOpenedSignal;
  TCustomApplication* FApplication = nullptr;
  std::uint8_t FState = 0;
  std::unique_ptr<TSCVarList> FVarList;
};

class TCustomPlugin : public TCoreComponent {
 public:
  KR_ROOT_CLASS(TCustomPlugin)

  explicit TCustomPlugin(plat::TComponent* owner = nullptr);
  ~TCustomPlugin() override;

  // Runs after the constructor (CreatePlugins calls it), before the plug-in joins the
  // application's list; a plug-in that raises here is not made. Here: a caption the constructors
  // left empty becomes the class name (a base constructor cannot see the final class yet).
  // Descendants call the base first.
  virtual void AfterConstruction();

  std::string Description;
  std::string Caption;
  std::string Category;
  std::string ImageName;
};

class TCoreCustomPlugin : public TCustomPlugin {
 public:
  KR_CLASS(TCoreCustomPlugin, TCustomPlugin)

  // The application is the one being made plug-ins for (ConstructingApplication); its
  // session-opened and session-closing signals are connected to the hooks.
  explicit TCoreCustomPlugin(plat::TComponent* owner = nullptr);
  ~TCoreCustomPlugin() override;

  TCustomApplication* Application() const { return FApplication; }

  virtual void SessionOpened() {}
  virtual void SessionClosing() {}

 private:
  void SessionOpenedHandler(TObject* sender, std::intptr_t parameter);
  void SessionClosingHandler(TObject* sender, std::intptr_t parameter);

  TCustomApplication* FApplication;
};

class TCoreNetworkCustomPlugin : public TCoreCustomPlugin {
 public:
  KR_CLASS(TCoreNetworkCustomPlugin, TCoreCustomPlugin)

  explicit TCoreNetworkCustomPlugin(plat::TComponent* owner = nullptr);
  ~TCoreNetworkCustomPlugin() override;

  // Both names set: makes the connection on the application's transport (own name local, remote
  // name the target, HandleCommand the handler). Otherwise raises "Не указано собственное имя
  // или имя удаленного плагина".
  void AfterConstruction() override;

  TTransportConnection* Connection() const { return FConnection.get(); }
  const std::string& OwnName() const { return FOwnName; }
  const std::string& RemoteName() const { return FRemoteName; }

  // The counterpart's commands; answer is nil for a post. Empty here.
  virtual void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {}

 protected:
  // Set by the descendant's constructor (a pair uses mirrored names).
  std::string FOwnName;
  std::string FRemoteName;

 private:
  std::unique_ptr<TTransportConnection> FConnection;
};

// The plug-in class list (classes inheriting from TCustomPlugin, sorted by class name).
TClassList& PluginClassList();
// Registers plug-in classes (start-up code of the modules that bring them); the class list's
// errors for a duplicate name or a class that is no plug-in.
void RegisterPluginClasses(std::initializer_list<TClass> classes);

}  // namespace kr
