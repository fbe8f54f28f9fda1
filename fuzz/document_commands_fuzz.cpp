// Arbitrary bytes as the requests of a client logged in on the server to the document store
// ("TBlobStorePlugin" 1 .. 13) and to the users channel ("DP_CurrentUser" 1 and 2), and numbers
// beside them: a server application with a running session (as "user" or "admin") on a data
// folder made once per run, whose document store holds a document; each request goes through the
// application's transport as a connection's block does (the gate, the command tables), its answer
// down a socket that is drained. Nothing may crash, hang or read out of bounds; a refused request
// is an answer. After each request no session of data is left open on the thread, and no file
// appears outside the data folder's own folders: a name from a request never becomes a path.
//
// Input: byte 0 bit 0 set: "user", else "admin". Then per request: a target byte (bit 0: the
// users channel; bit 5: a post), a command byte (% 16), a field count byte (% 5), then per field
// a kind byte, a payload length byte and that many payload bytes.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "data/session/data_session.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "ds_fields.h"
#include "exchange/documents/blob_store_plugin.h"
#include "exchange/exchange_module.h"
#include "exchange/service/users_plugin.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "fuzz_support.h"
#include "platform/socket.h"
#include "runtime/server/server_application.h"
#include "runtime/transport/sock_transport.h"
#include "session_data.h"
#include "storage/blob/blob_store.h"

namespace {

using namespace kr;

constexpr int kMaxRequests = 32;

const bool kPrepared = fuzz::EnterSessionRunFolder("documents");

// The entries of a folder and, one level down, of each of its sub-folders.
std::set<std::string> Entries(const std::filesystem::path& folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = entry.path().filename().string();
    // The log files come and go with the log's own rules.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) continue;
    names.insert(name);
    if (entry.is_directory(error) && name != "blobs" && name != "krs" && name != "meta") {
      for (const auto& inner : std::filesystem::directory_iterator(entry.path(), error))
        names.insert(name + "/" + inner.path().filename().string());
    }
  }
  return names;
}

struct TDocumentData : fuzz::TFuzzSessionData {
  TDocumentData() : fuzz::TFuzzSessionData(ServerExchangeModule()) {
    RegisterServerExchangeClasses();
    TKRBlobStoreCustom* store = DataStarter().Engine()->BlobStore();
    if (!store) std::abort();
    TKRBlobValue value;
    value.LoadFromString("first");
    Document = store->AddBlob(&value, static_cast<std::int32_t>(Admin), nullptr, 0);
    store->SetCaption(Document, "a.txt");
    Root = std::filesystem::current_path();
  }

  std::int32_t Document = 0;
  std::filesystem::path Root;
  std::set<std::string> Before;
};

TDocumentData& DocumentData() {
  static TDocumentData* data = new TDocumentData;  // lives until the run ends
  return *data;
}

// A field of the kind the byte chooses: an id near the stored document's, a number, a text
// (names with separators and dots among them), a Boolean, a raw cell of the payload.
void WriteField(TObjMaker& request, int n, std::uint8_t kind, const std::uint8_t* payload,
                std::size_t length, std::int32_t document) {
  const std::int32_t number = fuzz::PayloadNumber(payload, length);
  switch (kind % 5) {
    case 0: request.WriteInteger(n, document + static_cast<std::int8_t>(number & 0xFF) % 3); break;
    case 1: request.WriteInteger(n, number); break;
    case 2: request.WriteString(n, std::string(reinterpret_cast<const char*>(payload), length)); break;
    case 3: request.WriteBoolean(n, (number & 1) != 0); break;
    default: request.SetCellAt(n, MakeCell(0, payload, length)); break;
  }
}

void Drain(int socket) {
  char buffer[65536];
  while (::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TDocumentData& data = DocumentData();
  data.Before = Entries(data.Root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kPrepared;
  if (size < 1) return 0;
  TDocumentData& documents = DocumentData();
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) std::abort();
  const int bufferSize = 4 * 1024 * 1024;
  ::setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &bufferSize, sizeof bufferSize);
  ::setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &bufferSize, sizeof bufferSize);

  auto application = std::make_unique<TServerApplication>();
  application->Initialize();
  TServCoreTransport* transport = application->GetTransport();
  transport->Attach(pair[1], TSockAddress{plat::LoopbackAddress(), 1});
  try {
    documents.StartSession(*application, (data[0] & 1) != 0);
  } catch (const std::exception&) {
    application.reset();
    ::close(pair[0]);
    return 0;
  }
  Drain(pair[0]);

  std::size_t at = 1;
  std::uint32_t callId = 0;
  for (int requests = 0; requests < kMaxRequests && at + 3 <= size; ++requests) {
    const std::uint8_t target = data[at];
    const int command = data[at + 1] % 16;
    const int fields = data[at + 2] % 5;
    at += 3;
    TObjMaker message(TObjMaker::CreateNew);
    if ((target & 0x20) == 0) {
      message.WritePointer(kMsgCallId, ++callId);
      message.WriteBoolean(kMsgIsAnswer, false);
    }
    message.WriteString(kMsgHandler, (target & 1) != 0 ? kUsersChannel : kBlobStoreChannel);
    message.WriteInteger(kMsgCommand, command);
    message.SetCellAt(kMsgParams, MakeCell(kCellNode, nullptr, 0));
    {
      TMakerChildScope params(message, kMsgParams);
      fuzz::ReadFields(message, fields, data, size, at,
                       [&](TObjMaker& request, int n, std::uint8_t kind,
                           const std::uint8_t* payload, std::size_t length) {
                         WriteField(request, n, kind, payload, length, documents.Document);
                       });
    }
    const fuzz::TTreeGuard block(message.DetachTree(false));
    try {
      transport->DispatchPacket(block.Tree);
    } catch (const std::exception&) {
      // A refused or damaged request is an answer too.
    }
    if (HasSessionContext()) std::abort();
    Drain(pair[0]);
  }
  application.reset();
  if (HasSessionContext()) std::abort();
  ::close(pair[0]);
  if (Entries(documents.Root) != documents.Before) std::abort();
  return 0;
}
