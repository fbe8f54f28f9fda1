// Arbitrary bytes as the data-source requests and group calls of a client logged in on the server:
// a server application with a running session (as "user" or "admin") and its data-source group on
// a data folder made once per run; each request of the input goes through the application's
// transport as a connection's block does (the gate, the user's rights, the command tables), its
// answer down a socket that is drained. Nothing may crash, hang, leak or read out of bounds; a
// refused request is an answer. After each request no session of data is left open on the thread,
// and an ordinary user's requests never leave a user's password in an answer.
//
// Input: byte 0 bit 0 set: "user", else "admin". Then per request: a target byte (from 0xC0 a
// group call "SrvDSGroup" 100 + n % 5; otherwise data source "TSrvDataSource<1 + n % 4>"; bit 5
// set: a post, else a call), a command byte (a data source's n % 32), a field count byte (% 6),
// then per field a kind byte, a payload length byte and that many payload bytes (WriteField).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "data/actions/transact_actions.h"
#include "data/session/builtin_users.h"
#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/datasources_module.h"
#include "foundation/base/foundation_services.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "foundation/config/app_config.h"
#include "foundation/files/engine_paths.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/socket.h"
#include "runtime/base/common_types.h"
#include "runtime/runtime_start.h"
#include "runtime/server/server_application.h"
#include "runtime/transport/sock_transport.h"
#include "support/engine_fixture.h"
#include "fuzz_support.h"

namespace {

using namespace kr;

constexpr int kMaxRequests = 48;
// The password every user gets, looked for in the ordinary user's answers.
constexpr const char* kSecret = "fuzz-secret-7Q";

const bool kPrepared = [] {
  const std::filesystem::path folder = fuzz::ProcessPath("dssession");
  std::filesystem::create_directories(folder);
  std::filesystem::current_path(folder);
  RegisterRuntimeClasses();
  return true;
}();

// The data the sessions work on, made at the first input: the engine composed up to the data
// sources, a designer's data start, a class of goods with a few objects, and the password.
struct TSessionData {
  TSessionData() {
    const std::string root = BaseFolder();
    const std::string config =
        "[meta]\npath=" + root + "/meta\nServerUpdatePath=" + root + "/Client/Update/meta\n" +
        "[blobs]\npath=" + root + "/blobs\n[standart_store]\nworkpath=" + root +
        "/krs/WorkArea\nclastersbybank=24\npointslimit=0\n[common]\nRollBackPointFrequency=0\n" +
        "ScriptSeconds=1\nScriptSteps=200000\n[scenario]\npath=" + root + "/scenario\n";
    std::filesystem::create_directories("scenario");
    plat::TFile(JoinPath(root, "config.ini"), plat::fmCreate).Write(config.data(), config.size());
    const plat::TEngineServices composed = test::ComposeEngineUpTo(DataSourcesModule());
    TFoundationServices foundation = composed.Get<TFoundationServices>();
    std::unique_ptr<TAppConfig> settings = MakeAppConfig(root);
    settings->Load();
    foundation.Config = std::move(settings);
    Installed.emplace(composed.With(std::move(foundation)));
    RegisterDataSourceClasses();
    DataStarter().BaseFolder = root;
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    std::atexit([] {
      if (DataStarter().Started()) DataStarter().Stop();
    });
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
    {
      TReadBlock block(engine);
      Admin = FindUserByLogin("admin");
      User = FindUserByLogin("user");
    }
    if (Admin == 0 || User == 0 || !users.PasswordAttr) std::abort();
    UserClass = users.UserClass->IDT;
    TWriteBlock block(engine);
    for (const TObjId id : {Admin, User}) {
      if (!QSetCurrentObject(id) || !QSetStrValue(users.PasswordAttr->IDA, 0, kSecret))
        std::abort();
    }
    block.End(true);
  }

  std::optional<plat::TScopedEngineServices> Installed;
  TObjId Admin = 0;
  TObjId User = 0;
  std::int32_t UserClass = 0;
};

TSessionData& SessionData() {
  static TSessionData* data = new TSessionData;  // lives until the run ends
  return *data;
}

// A request's field from its kind byte and payload: an integer, a boolean, a text, raw cells of
// no kind and of tree kind, the address of a user object (or of none), an attribute of the user
// class (its password among them), a type.
void WriteField(TObjMaker& request, int n, std::uint8_t kind, const std::uint8_t* payload,
                std::size_t length, const TSessionData& sessionData) {
  std::int32_t number = 0;
  for (std::size_t i = 0; i < length && i < 4; ++i)
    number |= static_cast<std::int32_t>(payload[i]) << (8 * i);
  switch (kind % 8) {
    case 0: request.WriteInteger(n, number); break;
    case 1: request.WriteBoolean(n, (number & 1) != 0); break;
    case 2: request.WriteString(n, std::string(reinterpret_cast<const char*>(payload), length)); break;
    case 3: request.SetCellAt(n, MakeCell(kCellNone, payload, length)); break;
    case 4: request.SetCellAt(n, MakeCell(kCellTree, payload, length)); break;
    case 5: {
      const TObjId ids[] = {sessionData.Admin, sessionData.User, 0x7FFFFF00u};
      std::unique_ptr<TOMDObjAddr> address = TOMDObjAddr::CreateByID(ids[(number & 0xFF) % 3]);
      request.SetCellAt(n, ValueToCell(address.get()));
      break;
    }
    case 6: {
      TOMAttrAddr address(sessionData.UserClass, (number & 0x1F) + 1, 0);
      request.SetCellAt(n, ValueToCell(&address));
      break;
    }
    default: {
      TOMTypeAddr address(number & 0x3F);
      request.SetCellAt(n, ValueToCell(&address));
      break;
    }
  }
}

// Reads what the server has sent so far; whether the secret was in it.
bool DrainFindingSecret(int socket) {
  static const std::string secret(kSecret);
  std::string read;
  char buffer[65536];
  ssize_t got = 0;
  while ((got = ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) read.append(buffer, got);
  return read.find(secret) != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kPrepared;
  if (size < 1) return 0;
  TSessionData& sessionData = SessionData();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  const int bufferSize = 4 * 1024 * 1024;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);

  const bool asUser = (data[0] & 1) != 0;
  auto application = std::make_unique<TServerApplication>();
  application->Initialize();
  TServCoreTransport* transport = application->GetTransport();
  transport->Attach(pair[1], TSockAddress{plat::LoopbackAddress(), 1});
  TUserLoginInfo login;
  login.UserName = asUser ? "user" : "admin";
  login.LoginKind = asUser ? lkUser : lkAdministrator;
  try {
    application->StartSession(login, asUser ? sessionData.User : sessionData.Admin);
  } catch (const std::exception&) {
    // An administrator's input before may have deleted the user: nothing to try then.
    application.reset();
    ::close(pair[0]);
    return 0;
  }
  DrainFindingSecret(pair[0]);

  std::size_t at = 1;
  std::uint32_t callId = 0;
  for (int requests = 0; requests < kMaxRequests && at + 3 <= size; ++requests) {
    const std::uint8_t target = data[at];
    const std::uint8_t commandByte = data[at + 1];
    const int fields = data[at + 2] % 6;
    at += 3;
    const bool group = target >= 0xC0;
    const std::string handler =
        group ? std::string("SrvDSGroup") : "TSrvDataSource" + std::to_string(1 + target % 4);
    const int command = group ? 100 + commandByte % 5 : commandByte % 32;
    TObjMaker message(TObjMaker::CreateNew);
    const bool post = !group && (target & 0x20) != 0;
    if (!post) {
      message.WritePointer(kMsgCallId, ++callId);
      message.WriteBoolean(kMsgIsAnswer, false);
    }
    message.WriteString(kMsgHandler, handler);
    message.WriteInteger(kMsgCommand, command);
    message.SetCellAt(kMsgParams, MakeCell(kCellNode, nullptr, 0));
    {
      TMakerChildScope params(message, kMsgParams);
      for (int n = 1; n <= fields && at + 2 <= size; ++n) {
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        WriteField(message, n, data[at], data + at + 2, length, sessionData);
        at += 2 + length;
      }
    }
    const fuzz::TTreeGuard block(message.DetachTree(false));
    try {
      transport->DispatchPacket(block.Tree);
    } catch (const std::exception&) {
      // A refused or damaged request is an answer too.
    }
    if (HasSessionContext()) std::abort();
    if (DrainFindingSecret(pair[0]) && asUser) std::abort();
  }
  application.reset();
  if (HasSessionContext()) std::abort();
  ::close(pair[0]);
  return 0;
}
