#include "runtime/transport/transport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/jobs/debug_hooks.h"
#include "foundation/jobs/sys_log.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/handle_table.h"
#include "platform/thread.h"
#include "runtime/base/common_types.h"
#include "runtime/transport/memory_budget.h"

namespace kr {

const TSysLog& TransportLog() {
  static const TSysLog log("Transport");
  return log;
}

void TRefusalLog::Write(std::string_view text, std::uint32_t nowTicks) {
  constexpr std::uint32_t kRefusalLogIntervalMs = 60000;
  if (FWritten && plat::ElapsedTicks(FLastTicks, nowTicks) < kRefusalLogIntervalMs) {
    ++FHeldBack;
    return;
  }
  std::string line(text);
  if (FHeldBack > 0) line += plat::Format(" (и еще %d за минуту)", {FHeldBack});
  FWritten = true;
  FLastTicks = nowTicks;
  FHeldBack = 0;
  FLog.WriteIf(line, true, true);
}

namespace {

// The fields of a received message that the transport itself reads. Reading them through the
// record reader checks their kinds, so a damaged message raises before anything runs.
struct TMessageHead {
  std::string Handler;
  std::int32_t Command = 0;
  std::uint32_t CallId = 0;
  bool IsAnswer = false;
};

TMessageHead ReadMessageHead(TObjMaker& reader) {
  TMessageHead head;
  head.Handler = reader.ReadString(kMsgHandler);
  head.Command = reader.ReadInteger(kMsgCommand);
  head.CallId = reader.ReadPointer(kMsgCallId);
  head.IsAnswer = reader.ReadBoolean(kMsgIsAnswer);
  PConstCell params = reader.CellAt(kMsgParams);
  if (params && CellKind(params) != kCellNode) RaiseError("Ячейка не является узлом");
  return head;
}

// Checks that a received block is a whole cell tree before anything reads it: a peer's block
// must never lead a read outside it.
void CheckPacket(PConstCellTree block) {
  if (block && CellKind(block) != kCellTree) {
    RaiseError("Повреждено дерево ячеек: блок не является деревом");
  }
  CheckCellTreeBlock(block, CellSize(block));
}

// Is-answer and call id of a received block, or a plain request when the block is damaged or
// they cannot be read (the dispatch then refuses it with the reason).
TMessageHead PeekAnswer(PCellTree block) {
  TMessageHead head;
  try {
    CheckPacket(block);
    TObjMaker reader(TObjMaker::CreateOn, block, false);
    head.IsAnswer = reader.ReadBoolean(kMsgIsAnswer);
    head.CallId = reader.ReadPointer(kMsgCallId);
  } catch (const plat::Exception&) {
    head.IsAnswer = false;
  }
  return head;
}

// Frees a block on every way out.
struct TTreeGuard {
  explicit TTreeGuard(PCellTree tree) : Tree(tree) {}
  ~TTreeGuard() { FreeCellTree(Tree); }
  TTreeGuard(const TTreeGuard&) = delete;
  TTreeGuard& operator=(const TTreeGuard&) = delete;
  PCellTree Release() { return std::exchange(Tree, nullptr); }
  PCellTree Tree;
};

}  // namespace

// --- THandlerEntry, TCallResult ----------------------------------------------------------------

THandlerEntry::~THandlerEntry() = default;

TCallResult::~TCallResult() { FreeCellTree(FAnswer); }

PCellTree TCallResult::TakeAnswer() { return std::exchange(FAnswer, nullptr); }

// --- TCustomTransport --------------------------------------------------------------------------

TCustomTransport::TCustomTransport(plat::TComponent* owner)
    : plat::TComponent(owner), FRecordBudget(std::make_shared<TMemoryBudget>(kMaxSharedRecordBytes)) {}

TCustomTransport::~TCustomTransport() {
  DropParkedAnswers();  // their bytes go back to the budget
  std::lock_guard<std::mutex> lock(FConnectionsLock);
  for (TTransportConnection* connection : FConnections) connection->FTransport = nullptr;
  FConnections.clear();
}

void TCustomTransport::MoveConnectionsTo(TCustomTransport& other) {
  if (&other == this) return;
  std::vector<TTransportConnection*> moving;
  {
    std::lock_guard<std::mutex> lock(FConnectionsLock);
    moving = FConnections;
  }
  for (TTransportConnection* connection : moving) {
    connection->Detach();
    connection->Attach(&other);
  }
}

PCellTree TCustomTransport::ReceivePacket() { return nullptr; }

TCommandCaller TCustomTransport::RequestCaller() const {
  return TCommandCaller{.Loopback = false, .Authorised = true, .Kind = lkSystem};
}

TUserRights TCustomTransport::RequestRights() const {
  const TCommandCaller caller = RequestCaller();
  return caller.Authorised && caller.Kind == lkUser ? TUserRights::Ordinary : TUserRights::Full;
}

void TCustomTransport::RegisterHandler(const std::string& name, THandlerProc proc,
                                       void* userData, const TCommandTable* commands) {
  auto entry = std::make_unique<THandlerEntry>(std::move(proc), userData, commands);
  FHandlers.Add(name, static_cast<TObject*>(entry.get()));
  entry.release();
}

void TCustomTransport::UnregisterHandler(const std::string& name) { FHandlers.Delete(name); }

THandlerEntry* TCustomTransport::FindHandler(const std::string& name) const {
  return static_cast<THandlerEntry*>(static_cast<TObject*>(FHandlers.GetObject(name)));
}

void TCustomTransport::SendCommand(const std::string& handlerName, int command, bool quiet,
                                   const std::string& errorText, bool isAnswer,
                                   std::uint32_t callId, TCallParams params) {
  // Each message is built in a record of its own: a handler that posts or calls while it reads
  // its request must not lose the request it is reading.
  TObjMaker message(TObjMaker::CreateNew);
  if (callId != 0) {
    message.WritePointer(kMsgCallId, callId);
    message.WriteBoolean(kMsgIsAnswer, isAnswer);
    if (!errorText.empty()) message.WriteString(kMsgError, errorText);
    if (quiet) message.WriteBoolean(kMsgQuiet, true);
  }
  message.WriteString(kMsgHandler, handlerName);
  message.WriteInteger(kMsgCommand, command);
  // Field 3 is always there, an empty NODE when nothing is passed. WriteValues leaves it again
  // also when a parameter raises; the message is then dropped unsent.
  message.SetCellAt(kMsgParams, MakeCell(kCellNode, nullptr, 0));
  message.WriteValues(kMsgParams, params);
  if (!FOpen) return;
  PCellTree block = message.DetachTree(!SendsTrees());
  TTreeGuard guard(block);
  SendPacket(guard.Tree, callId);
}

void TCustomTransport::Post(const std::string& handlerName, int command, TCallParams params) {
  SendCommand(handlerName, command, false, std::string(), false, 0, params);
}

std::uint32_t TCustomTransport::NextCallId() {
  ++FLastCallId;
  if (FLastCallId == 0) FLastCallId = 1;
  return FLastCallId;
}

void TCustomTransport::SeeCallId(std::uint32_t callId) {
  if (callId > FLastCallId) FLastCallId = callId;
}

bool TCustomTransport::DispatchRefused(PConstCellTree block) {
  // Only where refusals are answered: elsewhere DispatchPacket raises them to its caller.
  if (!FAnswerErrors) return false;
  TUnloggedRaises unlogged;
  CheckPacket(block);
  TObjMaker request(TObjMaker::CreateOn, const_cast<PCellTree>(block), false);
  const TMessageHead head = ReadMessageHead(request);
  if (head.IsAnswer) {
    if (head.CallId != 0 && AwaitsAnswer(head.CallId)) ParkAnswer(head.CallId, PackCellTree(block));
    return true;
  }
  std::string errorText;
  bool quiet = false;
  try {
    AdmitRequest(head.Handler, head.Command);
    return false;
  } catch (const plat::Exception& error) {
    if (OnError) OnError(error);
    errorText = error.Message;
    quiet = IsFlaggedError(error);
  }
  if (head.CallId == 0) return true;
  SeeCallId(head.CallId);
  TObjMaker answer(TObjMaker::CreateNew);
  SendCommand(head.Handler, head.Command, quiet, errorText, true, head.CallId,
              {static_cast<plat::TObject*>(&answer)});
  return true;
}

TCommandLock TCustomTransport::RequestLock(PConstCellTree block) const {
  try {
    TUnloggedRaises unlogged;  // DispatchPacket raises a damaged block's error to its caller
    CheckPacket(block);
    TObjMaker request(TObjMaker::CreateOn, const_cast<PCellTree>(block), false);
    const TMessageHead head = ReadMessageHead(request);
    if (head.IsAnswer) return TCommandLock::Exclusive;
    const THandlerEntry* entry = FindHandler(head.Handler);
    return entry && entry->Commands ? entry->Commands->LockOf(head.Command)
                                    : TCommandLock::Exclusive;
  } catch (const plat::Exception&) {
    return TCommandLock::Exclusive;
  }
}

void TCustomTransport::DispatchPacket(PConstCellTree block) {
  {
    TUnloggedRaises unlogged;  // a damaged block is the peer's doing
    CheckPacket(block);
  }
  // The reader only reads; the record maker wants a writable tree pointer.
  TObjMaker request(TObjMaker::CreateOn, const_cast<PCellTree>(block), false);
  TMessageHead head;
  {
    TUnloggedRaises unlogged;
    head = ReadMessageHead(request);
  }
  if (head.IsAnswer) {
    // An answer whose call gave up: keep it for a call that may still look for it, never run it
    // as a request, which would answer the answer. One nobody asked for is dropped.
    if (head.CallId != 0 && AwaitsAnswer(head.CallId)) ParkAnswer(head.CallId, PackCellTree(block));
    return;
  }

  std::unique_ptr<TObjMaker> answer;
  if (head.CallId != 0) {
    answer = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
    SeeCallId(head.CallId);
  }

  std::string errorText;
  bool quiet = false;
  try {
    AdmitRequest(head.Handler, head.Command);
    // The caller's rights hold for the whole request: its handler and all it runs.
    const TClientRightsScope rights(RequestRights());
    if (THandlerEntry* entry = FindHandler(head.Handler)) {
      // A copy, so that a handler that unregisters itself does not destroy the code it runs.
      const THandlerProc proc = entry->Proc;
      void* const userData = entry->UserData;
      request.EnterChild(kMsgParams);
      proc(userData, head.Command, request, answer.get());
    }
  } catch (const plat::Exception& error) {
    if (OnError) OnError(error);
    if (!FAnswerErrors) throw;
    errorText = error.Message;
    quiet = IsFlaggedError(error);
  }

  if (head.CallId == 0) return;
  try {
    SendCommand(head.Handler, head.Command, quiet, errorText, true, head.CallId,
                {static_cast<plat::TObject*>(answer.get())});
  } catch (const plat::Exception& error) {
    // The answer could not be built or sent (a record beyond what one block holds, say). Where
    // errors are answered, the caller gets this error rather than waiting for an answer that
    // never comes.
    if (!FAnswerErrors || !errorText.empty()) throw;
    if (OnError) OnError(error);
    SendCommand(head.Handler, head.Command, IsFlaggedError(error), error.Message, true,
                head.CallId, {});
  }
}

TObjMaker& TCustomTransport::Call(const std::string& handlerName, int command,
                                  TCallParams params) {
  const std::uint32_t callId = NextCallId();
  SendCommand(handlerName, command, false, std::string(), false, callId, params);
  if (!FOpen) return FAnswer;
  // The call waits for its answer until it returns; leaving without it, it has given up, and a
  // late answer is still kept for a while.
  struct TWaiting {
    TCustomTransport& Transport;
    std::uint32_t CallId;
    bool Answered = false;
    ~TWaiting() {
      std::vector<std::uint32_t>& waiting = Transport.FWaitingCalls;
      if (auto at = std::find(waiting.rbegin(), waiting.rend(), CallId); at != waiting.rend())
        waiting.erase(std::next(at).base());
      std::erase(Transport.FLostAnswers, CallId);
      if (Answered) return;
      std::vector<std::uint32_t>& givenUp = Transport.FGivenUpCalls;
      if (givenUp.size() >= kMaxGivenUpCalls) givenUp.erase(givenUp.begin());
      givenUp.push_back(CallId);
    }
  } waiting{*this, callId};
  FWaitingCalls.push_back(callId);
  for (;;) {
    // A nested call made by a request's handler may have parked this call's answer.
    if (PCellTree parked = TakeParkedAnswer(callId)) {
      waiting.Answered = true;
      return TakeUpAnswer(parked);
    }
    if (std::find(FLostAnswers.begin(), FLostAnswers.end(), callId) != FLostAnswers.end()) {
      waiting.Answered = true;  // nothing more of it will come
      RaiseError("Превышен общий предел памяти соединений");
    }
    PCellTree received = ReceivePacket();
    if (!received) RaiseError("Разрыв соединения");
    TTreeGuard packet(received);
    const TMessageHead head = PeekAnswer(packet.Tree);
    if (head.IsAnswer) {
      if (head.CallId == callId) {
        waiting.Answered = true;
        return TakeUpAnswer(packet.Release());
      }
      if (head.CallId != 0) ParkAnswer(head.CallId, packet.Release());
      continue;
    }
    // A request of the other side. It stays in its own block while it runs: a nested call made
    // by its handler receives into the answer record.
    try {
      DispatchPacket(packet.Tree);
    } catch (const plat::Exception&) {
      // Already answered to its caller when errors are answered; the wait goes on.
    }
  }
}

TObjMaker& TCustomTransport::TakeUpAnswer(PCellTree answer) {
  if (!FAnswer.Levels().empty()) FAnswer.LeaveLevels(static_cast<int>(FAnswer.Levels().size()));
  FAnswer.SetTree(answer);  // the record owns its tree: the previous answer is freed
  const std::string errorText = FAnswer.ReadString(kMsgError);
  if (!errorText.empty()) throw EKRException(errorText, FAnswer.ReadBoolean(kMsgQuiet));
  FAnswer.EnterChild(kMsgParams);
  return FAnswer;
}

PCellTree TCustomTransport::DetachAnswer() {
  if (!FAnswer.Levels().empty()) FAnswer.LeaveLevels(static_cast<int>(FAnswer.Levels().size()));
  return FAnswer.DetachTree(false);
}

void TCustomTransport::RestoreAnswer(PCellTree answer) {
  if (!FAnswer.Levels().empty()) FAnswer.LeaveLevels(static_cast<int>(FAnswer.Levels().size()));
  FAnswer.SetTree(answer);
  FAnswer.EnterChild(kMsgParams);
}

int TCustomTransport::FindParkedAnswer(std::uint32_t callId) const {
  for (std::size_t i = 0; i < FParked.size(); ++i) {
    if (FParked[i]->CallId == callId) return static_cast<int>(i);
  }
  return -1;
}

bool TCustomTransport::AwaitsAnswer(std::uint32_t callId) const {
  if (callId == 0 || FindParkedAnswer(callId) >= 0) return false;
  return std::find(FWaitingCalls.begin(), FWaitingCalls.end(), callId) != FWaitingCalls.end() ||
         std::find(FGivenUpCalls.begin(), FGivenUpCalls.end(), callId) != FGivenUpCalls.end();
}

bool TCustomTransport::ParkAnswer(std::uint32_t callId, PCellTree answer) {
  auto entry = std::make_unique<TCallResult>(callId, answer);
  if (!AwaitsAnswer(callId)) return false;  // the entry frees the tree
  while (!FParked.empty() && (FParked.size() >= kMaxParkedAnswers ||
                              FParkedBytes + entry->Size > kMaxParkedBytes)) {
    FParkedBytes -= FParked.front()->Size;
    if (FBudget) FBudget->Give(FParked.front()->Size);
    LoseAnswer(FParked.front()->CallId);
    FParked.erase(FParked.begin());
  }
  if (FBudget && !FBudget->TryTake(entry->Size)) {
    LoseAnswer(callId);
    return false;
  }
  std::erase(FGivenUpCalls, callId);  // one answer per call
  FParkedBytes += entry->Size;
  FParked.push_back(std::move(entry));
  return true;
}

void TCustomTransport::LoseAnswer(std::uint32_t callId) {
  if (std::find(FWaitingCalls.begin(), FWaitingCalls.end(), callId) != FWaitingCalls.end())
    FLostAnswers.push_back(callId);
}

PCellTree TCustomTransport::TakeParkedAnswer(std::uint32_t callId) {
  const int position = FindParkedAnswer(callId);
  if (position < 0) return nullptr;
  PCellTree answer = FParked[position]->TakeAnswer();
  FParkedBytes -= FParked[position]->Size;
  if (FBudget) FBudget->Give(FParked[position]->Size);
  FParked.erase(FParked.begin() + position);
  return answer;
}

void TCustomTransport::DropParkedAnswers() {
  if (FBudget) FBudget->Give(FParkedBytes);
  FParked.clear();
  FParkedBytes = 0;
}

// --- TTransportConnection ----------------------------------------------------------------------

TTransportConnection::TTransportConnection(TCustomTransport* transport, std::string localName,
                                           std::string remoteName, TConnectionHandler handler,
                                           const TCommandTable* commands)
    : FHandler(std::move(handler)),
      FCommands(commands),
      FRemoteName(std::move(remoteName)),
      FLocalName(std::move(localName)) {
  if (!transport) RaiseError("Не задан транспорт");
  Attach(transport);
}

void TTransportConnection::Attach(TCustomTransport* transport) {
  // The entry holds a copy of the handler: it may outlive the connection while it runs.
  transport->RegisterHandler(
      FLocalName,
      [handler = FHandler](void*, int command, TObjMaker& request, TObjMaker* answer) {
        if (handler) handler(command, request, answer);
      },
      nullptr, FCommands);
  std::lock_guard<std::mutex> lock(transport->FConnectionsLock);
  transport->FConnections.push_back(this);
  FTransport = transport;
}

void TTransportConnection::Detach() {
  TCustomTransport* transport = FTransport;
  if (!transport) return;
  if (transport->FindHandler(FLocalName)) transport->UnregisterHandler(FLocalName);
  std::lock_guard<std::mutex> lock(transport->FConnectionsLock);
  std::erase(transport->FConnections, this);
  FTransport = nullptr;
}

TCustomTransport& TTransportConnection::RequireTransport() const {
  if (!FTransport) RaiseError("Транспорт закрыт");
  return *FTransport;
}

std::unique_ptr<TTransportConnection> TTransportConnection::CreateLocal(
    TCustomTransport* loopback, TConnectionHandler handler, plat::TObject* owner) {
  bool registered = false;
  const std::string name = LoopbackName(owner, &registered);
  std::unique_ptr<TTransportConnection> connection;
  try {
    connection = std::make_unique<TTransportConnection>(loopback, name, name, std::move(handler));
  } catch (...) {
    if (registered) ReleaseLoopbackName(owner);
    throw;
  }
  if (registered) connection->FNamedOwner = owner;
  return connection;
}

TTransportConnection::~TTransportConnection() {
  try {
    Detach();
  } catch (...) {
  }
  if (FNamedOwner) ReleaseLoopbackName(FNamedOwner);
}

TObjMaker& TTransportConnection::Call(int command, TCallParams params) {
  return RequireTransport().Call(FRemoteName, command, params);
}

void TTransportConnection::Post(int command, TCallParams params) {
  RequireTransport().Post(FRemoteName, command, params);
}

// --- Loopback names ----------------------------------------------------------------------------

namespace {

struct TLoopbackNames {
  std::mutex Lock;
  std::map<const plat::TObject*, std::uint32_t> Handles;
};

TLoopbackNames& LoopbackNames() {
  static auto* names = new TLoopbackNames;  // never destroyed: objects may go after statics
  return *names;
}

}  // namespace

std::string LoopbackName(plat::TObject* object, bool* registered) {
  if (registered) *registered = false;
  std::uint32_t handle = 0;
  if (object) {
    TLoopbackNames& names = LoopbackNames();
    std::lock_guard<std::mutex> lock(names.Lock);
    auto [place, added] = names.Handles.try_emplace(object, 0);
    if (added) {
      try {
        place->second = plat::GlobalHandleTable().Register(object);
      } catch (...) {
        names.Handles.erase(place);
        throw;
      }
      if (registered) *registered = true;
    }
    handle = place->second;
  }
  char text[9];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(handle));
  return text;
}

void ReleaseLoopbackName(plat::TObject* object) {
  TLoopbackNames& names = LoopbackNames();
  std::lock_guard<std::mutex> lock(names.Lock);
  auto place = names.Handles.find(object);
  if (place == names.Handles.end()) return;
  plat::GlobalHandleTable().Remove(place->second);
  names.Handles.erase(place);
}

std::uint32_t LoopbackHandle(std::string_view name) {
  if (name.size() != 8) return 0;
  std::uint32_t handle = 0;
  for (char c : name) {
    std::uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<std::uint32_t>(c - 'A' + 10);
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      return 0;
    }
    handle = handle << 4 | digit;
  }
  return handle;
}

}  // namespace kr
