// The export plug-in's part that both programs share (export_plugin.h): the channel, the command
// table and the server half of command 1. Nothing here names the window layer or the dialog; the
// client's steps come through the table InstallClientSide puts in place.
#include <mutex>
#include <utility>

#include "exchange/export/export_plugin.h"
#include "exchange/export/srv_export.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/sys_log.h"
#include "runtime/base/bases.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

constexpr const char* kExportLogSource = "DP_Export";

// Frees a packed tree that was not handed on.
struct TPackedHolder {
  PCellTree Tree = nullptr;
  ~TPackedHolder() { FreeCellTree(Tree); }
};

}  // namespace

std::atomic<const TAppExportPlugin::TClientSide*> TAppExportPlugin::FClientSide{nullptr};

TAppExportPlugin::TAppExportPlugin(plat::TComponent* owner) : TCoreNetworkPlugin(owner) {
  Caption = "Экспорт данных";
  Description = "Экспорт данных";
  Category = "Системные";
  ImageName = "base::::up2";
}

TAppExportPlugin::~TAppExportPlugin() = default;

void TAppExportPlugin::AfterConstruction() {
  // The channel is named "DP_ExportPlugin" on both sides rather than after the class, so the
  // network base's own connection is not made.
  TCoreCustomPlugin::AfterConstruction();
  OpenChannel(Application() ? Application()->Transport() : nullptr);
  if (const TClientSide* side = ClientSide()) (this->*side->AfterConstruction)();
}

void TAppExportPlugin::OpenChannel(TCustomTransport* transport) {
  FChannel.reset();
  FChannel = std::make_unique<TTransportConnection>(
      transport, kExportChannel, kExportChannel,
      [this](int command, TObjMaker& request, TObjMaker* answer) {
        HandleCommand(command, request, answer);
      },
      &ExportCommands());
}

void TAppExportPlugin::SessionOpened() {
  TCoreNetworkPlugin::SessionOpened();
  if (const TClientSide* side = ClientSide()) (this->*side->SessionOpened)();
}

void TAppExportPlugin::SessionClosing() {
  TCoreNetworkPlugin::SessionClosing();
  if (const TClientSide* side = ClientSide()) (this->*side->SessionClosing)();
}

const TCommandTable& TAppExportPlugin::ExportCommands() {
  static const TCommandTable table(
      kExportChannel,
      {
          {.Number = kExportCmdScheme,
           .Request = {{1, cfkRecord, "схема"}},
           .Handler = CommandMethod(&TAppExportPlugin::ServeScheme),
           .Access = TCommandAccess::Designer},
          {.Number = kExportCmdClassHeader,
           .Request = {{1, cfkInteger, "номер класса"}, {2, cfkInteger, "число объектов"}},
           .Handler = CommandMethod(&TAppExportPlugin::ServeClassHeader),
           .Access = TCommandAccess::AnyUser},
          {.Number = kExportCmdRow,
           .Request = {{1, cfkRecord, "строка"}, {2, cfkInteger, "позиция"}},
           .Handler = CommandMethod(&TAppExportPlugin::ServeRow),
           .Access = TCommandAccess::AnyUser},
      });
  return table;
}

void TAppExportPlugin::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  if (!ExportCommands().Find(command)) {
    TSysLog::WriteAs(kExportLogSource, "получена неизвестная команда");
    return;
  }
  if (!FChannel || !FChannel->Transport()) return;
  ExportCommands().Dispatch(*this, command, request, answer,
                            FChannel->Transport()->RequestCaller());
}

void TAppExportPlugin::SendScheme(PConstCellTree scheme) {
  // The message takes the packed copy only once it is built; a closed channel raises before.
  if (!FChannel || !FChannel->Transport()) RaiseError("Транспорт закрыт");
  FChannel->Call(kExportCmdScheme, {static_cast<PCell>(PackCellTree(scheme))});
}

void TAppExportPlugin::ServeScheme(TObjMaker& request, TObjMaker* /*answer*/) {
  // The rights are the caller's, entered by the transport for this request; the export only
  // reads under them.
  TExportPosts posts;
  posts.ClassHeader = [this](int number, int count) {
    FChannel->Post(kExportCmdClassHeader, {number, count});
  };
  posts.Row = [this](PCellTree row, int position) {
    TPackedHolder held{row};
    FChannel->Post(kExportCmdRow, {static_cast<PCell>(std::exchange(held.Tree, nullptr)), position});
  };
  ExportSchemeObjects(request.CellAt(1), posts);
}

void TAppExportPlugin::ServeClassHeader(TObjMaker& request, TObjMaker* /*answer*/) {
  if (const TClientSide* side = ClientSide()) (this->*side->DialogCommand)(kExportCmdClassHeader, request);
}

void TAppExportPlugin::ServeRow(TObjMaker& request, TObjMaker* /*answer*/) {
  if (const TClientSide* side = ClientSide()) (this->*side->DialogCommand)(kExportCmdRow, request);
}

void RegisterExportPluginClass() {
  // Each composition asks again: a test that took the class out of the list gets it back.
  static std::mutex lock;
  const std::lock_guard<std::mutex> guard(lock);
  if (!PluginClassList().Contains(&TAppExportPlugin::ClassInfo())) {
    RegisterPluginClasses({&TAppExportPlugin::ClassInfo()});
  }
}

}  // namespace kr
