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

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "data/actions/transact_actions.h"
#include "data/session/builtin_users.h"
#include "data/session/data_session.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/datasources_module.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "metadata/addr/om_addr.h"
#include "platform/socket.h"
#include "runtime/base/common_types.h"
#include "runtime/runtime_start.h"
#include "runtime/server/server_application.h"
#include "runtime/transport/sock_transport.h"
#include "ds_fields.h"
#include "fuzz_support.h"
#include "session_data.h"

namespace {

using namespace kr;

constexpr int kMaxRequests = 48;
// The password every user gets, looked for in the ordinary user's answers.
constexpr const char* kSecret = "fuzz-secret-7Q";

const bool kPrepared = fuzz::EnterSessionRunFolder("dssession");

// The data the sessions work on, made at the first input: the engine composed up to the data
// sources, short script budgets, and the password every user gets.
struct TSessionData : fuzz::TFuzzSessionData {
  TSessionData() : fuzz::TFuzzSessionData(DataSourcesModule(), "ScriptSeconds=1\nScriptSteps=200000\n") {
    RegisterDataSourceClasses();
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TUserEntities users = UserEntitiesOf(engine.CurrentDeclaration());
    if (!users.PasswordAttr) std::abort();
    UserClass = users.UserClass->IDT;
    TWriteBlock block(engine);
    for (const TObjId id : {Admin, User}) {
      if (!QSetCurrentObject(id) || !QSetStrValue(users.PasswordAttr->IDA, 0, kSecret))
        std::abort();
    }
    block.End(true);
  }

  std::int32_t UserClass = 0;
};

TSessionData& SessionData() {
  static TSessionData* data = new TSessionData;  // lives until the run ends
  return *data;
}

// A request's field (ds_fields.h): its addresses name the two users (or none) and the
// attributes of the user class, the password among them.
void WriteField(TObjMaker& request, int n, std::uint8_t kind, const std::uint8_t* payload,
                std::size_t length, const TSessionData& sessionData) {
  fuzz::WriteRequestField(request, n, kind % fuzz::kCommonFieldKinds, payload, length,
                          {sessionData.Admin, sessionData.User}, [&](std::int32_t number) {
                            TOMAttrAddr address(sessionData.UserClass, (number & 0x1F) + 1, 0);
                            return ValueToCell(&address);
                          });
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

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SessionData();
  return 0;
}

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
  try {
    sessionData.StartSession(*application, asUser);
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
      fuzz::ReadFields(message, fields, data, size, at,
                       [&](TObjMaker& request, int n, std::uint8_t kind,
                           const std::uint8_t* payload, std::size_t length) {
                         WriteField(request, n, kind, payload, length, sessionData);
                       });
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
