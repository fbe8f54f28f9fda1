// The import plug-in's part that both programs share (import_plugin.h): the channel, its command
// table, the data side of commands 4 and 5, and the calls the client's engine makes. Nothing here
// names the window layer.
#include <mutex>

#include "exchange/import/import_plugin.h"
#include "exchange/import/srv_import.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/sys_log.h"
#include "platform/format.h"
#include "runtime/base/bases.h"
#include "runtime/server/server_application.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {
constexpr const char* kImportLogSource = "DataImport";
}  // namespace

// While this is nil, the hooks below do only their shared part; otherwise they also call the
// client's member functions through it.
std::atomic<const TDataImportPlugin::TClientSide*> TDataImportPlugin::FClientSide{nullptr};

TDataImportPlugin::TDataImportPlugin(plat::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = "Импорт данных";
  Description = "Импорт данных";
  Category = "Системные";
  ImageName = "base::::down2";
}

TDataImportPlugin::~TDataImportPlugin() = default;

void TDataImportPlugin::AfterConstruction() {
  TCoreCustomPlugin::AfterConstruction();
  // The channel is opened before the client hook runs, so the hook can already use it. Without an
  // application the transport is nil: the channel object exists, but outgoing calls raise and
  // incoming commands are dropped.
  OpenChannel(Application() ? Application()->Transport() : nullptr);
  if (const TClientSide* side = ClientSide()) (this->*side->AfterConstruction)();
}

void TDataImportPlugin::SessionOpened() {
  TCoreNetworkPlugin::SessionOpened();
  if (const TClientSide* side = ClientSide()) (this->*side->SessionOpened)();
}

void TDataImportPlugin::SessionClosing() {
  TCoreNetworkPlugin::SessionClosing();
  if (const TClientSide* side = ClientSide()) (this->*side->SessionClosing)();
}

void TDataImportPlugin::OpenChannel(TCustomTransport* transport) {
  // The old connection is destroyed first; plain assignment would build the new one while the old
  // still held the same channel name.
  FChannel.reset();
  FChannel = std::make_unique<TTransportConnection>(
      transport, kImportChannel, kImportChannel,
      [this](int command, TObjMaker& request, TObjMaker* answer) {
        HandleCommand(command, request, answer);
      },
      &ImportCommands());
}

const TCommandTable& TDataImportPlugin::ImportCommands() {
  // Built once on first use and shared by all instances, which is why Dispatch is given the
  // plug-in to run the handler on. The field numbers must agree with the reads and writes in the
  // serving methods and in the two client calls below. ServeApply fills answer field 2 or field 3,
  // not both, and leaves field 1 unset.
  static const TCommandTable table(
      kImportChannel,
      {
          {.Number = kImportCmdApply,
           .Request = {{1, cfkRecord, "транзакция", true}},
           .Answer = {{1, cfkInteger, "не используется", true},
                      {2, cfkInteger, "объект", true},
                      {3, cfkString, "ошибка", true}},
           .Handler = CommandMethod(&TDataImportPlugin::ServeApply),
           .Access = TCommandAccess::Designer},
          {.Number = kImportCmdFind,
           .Request = {{1, cfkInteger, "класс"},
                       {2, cfkInteger, "атрибут"},
                       {3, cfkInteger, "элемент"},
                       {4, cfkString, "ключ"}},
           .Answer = {{1, cfkInteger, "объект"}},
           .Handler = CommandMethod(&TDataImportPlugin::ServeFind),
           .Access = TCommandAccess::AnyUser},
      });
  return table;
}

void TDataImportPlugin::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  // An unknown command is logged and dropped without an answer or an exception.
  if (!ImportCommands().Find(command)) {
    TSysLog::WriteAs(kImportLogSource, plat::Format("Серверная сторона плагина %s получила неивестную команду: %d",
                                                    {std::string(ClassType().ClassName()), command}));
    return;
  }
  if (!FChannel || !FChannel->Transport()) return;
  // The transport names the caller of the current request, which Dispatch receives together with
  // the table's access levels. That is why a missing transport ends the handling above.
  ImportCommands().Dispatch(*this, command, request, answer, FChannel->Transport()->RequestCaller());
}

TObjId TDataImportPlugin::SessionUser() const {
  // The sources are tried in order: the override, the session's own user, then the server's
  // authorised user. A session whose user is 0 falls through to the server. A final 0 means
  // nobody, and both serving methods refuse it.
  if (UserOverride) return UserOverride;
  if (auto* session = dynamic_cast<TServerSession*>(GetSession())) {
    if (session->GetUserRef() != 0) return session->GetUserRef();
  }
  if (auto* server = dynamic_cast<TServerApplication*>(GetServerApplication())) return server->AuthorisedUser();
  return 0;
}

void TDataImportPlugin::ServeApply(TObjMaker& request, TObjMaker* answer) {
  PCell packed = request.CellAt(1);
  // A missing cell, or one of four bytes or fewer, counts as empty. It is answered with object 0
  // and no error text, so the client sees a failure without a reason.
  if (!packed || CellSize(packed) <= 4) {
    TSysLog::WriteAs(kImportLogSource, "получен пустой транзакционный объект. Это ошибка. но исполнение продолжается");
    if (answer) answer->WriteInteger(2, 0);
    return;
  }
  // Failures travel as text in field 3, with field 2 left unset; ApplyTransaction tells the two
  // outcomes apart by that. ServeFind differs: its exceptions leave the handler.
  try {
    const TObjId user = SessionUser();
    if (user == 0) RaiseError("Транзакция импорта: пользователь сеанса не определен");
    const TObjId id = ApplyImportTransaction(packed, user);
    if (answer) answer->WriteInteger(2, static_cast<std::int32_t>(id));
  } catch (const plat::Exception& error) {
    TSysLog::WriteAs(kImportLogSource, std::string(ClassType().ClassName()) + " ошибка на серверной стороне ... " + error.Message);
    if (answer) answer->WriteString(3, error.Message);
  }
}

void TDataImportPlugin::ServeFind(TObjMaker& request, TObjMaker* answer) {
  // The search reads in the name of the caller's user, never the system's.
  const TObjId user = SessionUser();
  if (user == 0) RaiseError("Поиск объекта: пользователь сеанса не определен");
  // The qualification is needed: inside this class the plain name finds the four-argument member,
  // which hides the free function that takes the user.
  const TObjId id = ::kr::FindObjectByUnique(request.ReadInteger(1), request.ReadInteger(2),
                                             request.ReadInteger(3), request.ReadString(4), user);
  if (answer) answer->WriteInteger(1, static_cast<std::int32_t>(id));
}

TObjId TDataImportPlugin::FindObjectByUnique(std::int32_t classIDT, std::int32_t ida,
                                             std::int32_t elem, const std::string& key) {
  if (!FChannel || !FChannel->Transport()) RaiseError("Транспорт закрыт");
  TObjMaker& answer = FChannel->Call(kImportCmdFind, {classIDT, ida, elem, key});
  return static_cast<TObjId>(answer.ReadInteger(1));
}

TObjId TDataImportPlugin::ApplyTransaction(PCellTree packed, std::string& error) {
  // Ownership is taken before anything can raise, so the tree is freed when the transport is
  // closed. Releasing it below hands it on to the call.
  TCellHolder held(packed);
  if (!FChannel || !FChannel->Transport()) RaiseError("Транспорт закрыт");
  TObjMaker& answer = FChannel->Call(kImportCmdApply, {static_cast<PCell>(held.release())});
  // The kind is tested first because a refused transaction leaves this field without an integer.
  // Object 0 then makes the next line read the error text; on success the text is cleared, so no
  // old message remains.
  const TObjId id = CellKind(answer.CellAt(2)) == kCellInt ? static_cast<TObjId>(answer.ReadInteger(2)) : 0;
  error = id == 0 ? answer.ReadString(3) : std::string();
  return id;
}

void RegisterImportPluginClass() {
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  // The test and the registration happen under one lock, so repeated or simultaneous calls
  // register the class once.
  if (!PluginClassList().Contains(&TDataImportPlugin::ClassInfo())) {
    RegisterPluginClasses({&TDataImportPlugin::ClassInfo()});
  }
}

}  // namespace kr
