#include "runtime/transport/client_transport.h"

#include <chrono>
#include <exception>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/sys_log.h"
#include "platform/gui/application.h"
#include "runtime/client/app_signals.h"
#include "runtime/base/common_types.h"
#include "runtime/transport/sock_transport.h"

namespace kr {

namespace {

// A connect and greeting slower than this is logged.
constexpr std::uint32_t kSlowConnectMs = 2000;
// How long the receiving thread waits before it offers a refused post to a full queue again.
constexpr std::uint32_t kFullQueueRetryMs = 5;

// Posts to the application window; false when the queue refuses (full, or no application).
bool PostToApplication(std::uint32_t message, plat::WPARAM wParam, plat::LPARAM lParam) {
  return plat::PostMessage(plat::Application().Handle(), message, wParam, lParam);
}

void LogSwallowed(std::string_view where) {
  try {
    throw;
  } catch (const std::exception& error) {
    TransportLog().Write(std::string(where) + ": " + error.what());
  } catch (...) {
    TransportLog().Write(std::string(where) + ": unknown error");
  }
}

}  // namespace

// --- TClientCoreTransport -------------------------------------------------------------------

TClientCoreTransport::TClientCoreTransport(plat::TComponent* owner) : TCustomTransport(owner) {}

TClientCoreTransport::~TClientCoreTransport() {
  try {
    CloseConnection();
  } catch (...) {
    LogSwallowed("Закрытие соединения");
  }
  FClient.reset();
}

TObjMaker& TClientCoreTransport::Call(const std::string& handlerName, int command,
                                      TCallParams params) {
  const bool wasInCall = FInCall;
  const bool wasOpen = IsOpen();
  FInCall = true;
  TRecvThread* thread = Local ? nullptr : FRecvThread.get();
  const bool wasWaiting = thread != nullptr && thread->SetWaiting(true);
  TObjMaker* answer;
  try {
    answer = &TCustomTransport::Call(handlerName, command, params);
  } catch (...) {
    FInCall = wasInCall;
    if (thread != nullptr && thread == FRecvThread.get()) thread->SetWaiting(wasWaiting);
    throw;
  }
  FInCall = wasInCall;
  // A closed transport takes up no answer (also when a handler of the call closed it).
  const bool open = wasOpen && IsOpen();
  // What runs from here on (the packets posted meanwhile in local mode, a block handed over after
  // the answer) may call as well: the answer of this call is kept aside, so that the caller
  // reads its own.
  PCellTree kept = open ? DetachAnswer() : nullptr;
  try {
    // A handler that ran inside the call may have closed the connection: the thread is gone then.
    if (thread != nullptr && thread == FRecvThread.get()) thread->SetWaiting(wasWaiting);
    if (Local) DispatchPending();
  } catch (...) {
    FreeCellTree(kept);
    throw;
  }
  if (open) RestoreAnswer(kept);
  return *answer;
}

void TClientCoreTransport::SendPacket(PCellTree& block, std::uint32_t callId) {
  if (callId != 0) {
    for (TWaitingCall& waiting : FWaitingCalls) {
      if (waiting.CallId == callId) {
        waiting.Answer.reset(block);
        block = nullptr;
        return;
      }
    }
  }
  if (!Local) {
    if (!FClient) RaiseError("Соединение не установлено");
    FClient->SendTree(block);
    return;
  }
  if (FInCall && callId != 0) {
    SendLocalRequest(block, callId);
    return;
  }
  PCellTree posted = block;
  block = nullptr;  // PostPacket takes it even when it raises
  PostPacket(posted);
}

void TClientCoreTransport::SendLocalRequest(PCellTree& block, std::uint32_t callId) {
  // Packets dispatched here and the request's handler send as any code outside a call does.
  FInCall = false;
  try {
    DispatchPending();
  } catch (...) {
    FInCall = true;
    throw;
  }
  FWaitingCalls.push_back(TWaitingCall{callId, block, nullptr});
  // Entries of nested calls come and go above this one: find it again by position.
  const std::size_t index = FWaitingCalls.size() - 1;
  auto finish = [&] {
    TCellHolder answer = std::move(FWaitingCalls[index].Answer);
    FWaitingCalls.erase(FWaitingCalls.begin() + static_cast<std::ptrdiff_t>(index));
    FInCall = true;
    return answer;
  };
  try {
    DispatchPacket(block);
  } catch (...) {
    finish();
    throw;
  }
  FLocalAnswer = finish();
}

PCellTree TClientCoreTransport::ReceivePacket() {
  if (Local) return FLocalAnswer.release();
  if (!FRecvThread) RaiseError("Разрыв соединения");
  return FRecvThread->WaitPacket(CallTimeoutMs);
}

void TClientCoreTransport::DispatchPending() {
  plat::TApplication& app = plat::Application();
  // Stops when the queue runs dry: a packet the queue lost must not hold the call forever.
  for (;;) {
    FeedBacklog();
    if ((FPendingCount.load() <= 0 && FBacklog.empty()) || !app.ProcessMessage()) break;
  }
}

void TClientCoreTransport::FeedBacklog() {
  while (!FBacklog.empty()) {
    auto& [block, size] = FBacklog.front();
    if (!TryPostPacket(block.get())) return;
    block.release();
    FBacklogBytes -= size;
    FBacklog.pop_front();
  }
}

bool TClientCoreTransport::TryPostPacket(PCellTree block) {
  FPendingCount.fetch_add(1);
  if (PostToApplication(WM_KR_CLIENT_TRANSPORT, reinterpret_cast<plat::WPARAM>(block),
                        kClientPacketReceived))
    return true;
  FPendingCount.fetch_sub(1);
  return false;
}

void TClientCoreTransport::PostPacket(PCellTree block) {
  // Nothing overtakes a packet that waits in the backlog.
  if (FBacklog.empty() && TryPostPacket(block)) return;
  TCellHolder held(block);
  const std::size_t size = CellTreePackedSize(block);
  const std::size_t limit = LocalBacklogBytes + (FBacklogRefused ? kLocalBacklogReserveBytes : 0);
  if (FBacklogBytes + size > limit) {
    FBacklogRefused = true;
    RaiseError("Очередь сообщений приложения переполнена: пакет транспорта не доставлен");
  }
  FBacklogRefused = false;
  FBacklog.emplace_back(std::move(held), size);
  FBacklogBytes += size;
}

void TClientCoreTransport::HandleAppMessage(plat::TMsg& message, bool& handled) {
  // Each message handled makes room for one that waits in the backlog.
  if (!FBacklog.empty()) FeedBacklog();
  if (message.message != WM_KR_CLIENT_TRANSPORT) return;
  if (message.lParam == kClientPacketReceived) {
    handled = true;
    FPendingCount.fetch_sub(1);
    TCellHolder block(reinterpret_cast<PCellTree>(message.wParam));
    DispatchPacket(block.get());
  } else if (message.lParam == kClientThreadEnded) {
    handled = true;
    // Only the end of the present connection's thread is a lost connection, and only once: a
    // report of a thread that CloseConnection already took away is stale.
    if (FRecvThread == nullptr || !FRecvThread->Ended() || FLostReported) return;
    FLostReported = true;
    if (OnConnectionLost) OnConnectionLost(*this);
  }
}

bool TClientCoreTransport::IsConnected() const { return FClient != nullptr && FClient->Connected(); }

void TClientCoreTransport::Connect(const std::string& address) {
  CloseConnection();
  FClient.reset();
  auto client = std::make_unique<TTransportClient>();
  client->SetPresetPort(GlobalInfo().NetworkPort());
  const std::uint32_t started = plat::GetTickCount();
  try {
    client->Connect(address);
    TCellHolder greeting(StringToCell("client"));
    client->SendBlock(greeting.get());
  } catch (const ESocketError& error) {
    // The socket layer's text names Winsock codes; the user reads what happened and where.
    TransportLog().Write("Соединение с " + address + ": " + error.Message);
    const std::string host = address.substr(0, address.find(':'));
    throw ESocketError(ConnectFailureText(error.Code, host, client->PresetPort()), error.Code);
  } catch (const plat::EConvertError&) {
    RaiseError("Неверный номер порта в адресе сервера \"" + address + "\"");
  }
  const std::uint32_t elapsed = plat::ElapsedTicks(started);
  if (elapsed > kSlowConnectMs)
    TSysLog::WriteFmtAs("Connect", "Внимание: Соединение происходило долго: %d мсек",
                        {static_cast<std::int32_t>(elapsed)});
  client->SetNoDelay(true);
  client->EnableWake();
  FClient = std::move(client);
  FLostReported = false;
  FRecvThread.reset(new TRecvThread(*this, *FClient));
  FRecvThread->Start();
  SetOpen(true);
}

void TClientCoreTransport::CloseConnection() {
  if (!FRecvThread) {
    if (FClient) FClient->Disconnect();
    return;
  }
  // The thread's end is no lost connection when we end it.
  TConnectionLostEvent callback = std::move(OnConnectionLost);
  OnConnectionLost = nullptr;
  plat::TThreadPtr<TRecvThread> thread = std::move(FRecvThread);
  try {
    // A block waiting in the handover would keep the thread from ever seeing the end.
    thread->Release();
    thread->Terminate();
    FClient->Disconnect();
    thread.reset();
  } catch (...) {
    OnConnectionLost = std::move(callback);
    throw;
  }
  OnConnectionLost = std::move(callback);
}

void TClientCoreTransport::Close() {
  CloseConnection();
  SetOpen(false);
  DropParkedAnswers();
  FBacklog.clear();
  FBacklogBytes = 0;
}

bool TClientCoreTransport::NotifyThreadEnded() {
  return PostToApplication(WM_KR_CLIENT_TRANSPORT, 0, kClientThreadEnded);
}

// --- TLoobBackTransport ---------------------------------------------------------------------

TLoobBackTransport::TLoobBackTransport(plat::TComponent* owner) : TCustomTransport(owner) {}

TLoobBackTransport::~TLoobBackTransport() {
  for (plat::TObject* object : FNamedObjects) ReleaseLoopbackName(object);
  // Packets still waiting in the application's queue would reach no one: their blocks are freed
  // here rather than lost with the queue.
  plat::TApplication& app = plat::Application();
  if (!app.Initialized()) return;
  const auto self = reinterpret_cast<plat::LPARAM>(this);
  plat::TMsg message;
  while (app.Queue().TakeIf(message, [self](const plat::TMsg& queued) {
    return queued.message == WM_KR_LOOPBACK && queued.lParam == self;
  })) {
    TCellHolder block(reinterpret_cast<PCellTree>(message.wParam));
  }
}

void TLoobBackTransport::RegisterObject(plat::TObject* object, THandlerProc handler,
                                        void* userData) {
  bool named = false;
  const std::string name = LoopbackName(object, &named);
  try {
    RegisterHandler(name, std::move(handler), userData);
  } catch (...) {
    if (named) ReleaseLoopbackName(object);
    throw;
  }
  if (named) FNamedObjects.insert(object);
}

void TLoobBackTransport::PostToObject(plat::TObject* object, int command, TCallParams params) {
  Post(LoopbackName(object), command, params);
}

void TLoobBackTransport::UnregisterObject(plat::TObject* object) {
  UnregisterHandler(LoopbackName(object));
  if (FNamedObjects.erase(object) != 0) ReleaseLoopbackName(object);
}

TCommandCaller TLoobBackTransport::RequestCaller() const {
  return TCommandCaller{.Loopback = true, .Authorised = true, .Kind = lkSystem};
}

TObjMaker& TLoobBackTransport::Call(const std::string& handlerName, int /*command*/,
                                    TCallParams /*params*/) {
  RaiseAlgorithmErrorProc("вызов " + handlerName + " через транспорт обратной связи");
}

void TLoobBackTransport::SendPacket(PCellTree& block, std::uint32_t /*callId*/) {
  // The transport's identity goes with the packet: its end takes back what it left unhandled.
  if (!PostToApplication(WM_KR_LOOPBACK, reinterpret_cast<plat::WPARAM>(block),
                         reinterpret_cast<plat::LPARAM>(this)))
    RaiseError("Очередь сообщений приложения переполнена: пакет транспорта не доставлен");
  block = nullptr;
}

void TLoobBackTransport::HandleMessage(plat::TMsg& message, bool& handled) {
  if (message.message != WM_KR_LOOPBACK || message.lParam != reinterpret_cast<plat::LPARAM>(this))
    return;
  handled = true;
  TCellHolder block(reinterpret_cast<PCellTree>(message.wParam));
  DispatchPacket(block.get());
}

// --- TRecvThread ----------------------------------------------------------------------------

TRecvThread::TRecvThread(TClientCoreTransport& transport, TTransportClient& client)
    : TNamedThread("Приемный поток транспорта"), FTransport(transport), FClient(client) {}

TRecvThread::~TRecvThread() {
  // The owner's deleter has waited for the thread's end: nobody else touches the block now.
  FreeCellAndNil(FCurrent);
}

bool TRecvThread::SetWaiting(bool waiting) {
  PCellTree unclaimed = nullptr;
  bool was;
  {
    std::lock_guard lock(FLock);
    was = FWaiting;
    FWaiting = waiting;
    if (!waiting) {
      unclaimed = std::exchange(FCurrent, nullptr);
      // Until the block is on its way the thread posts nothing, so that nothing overtakes it.
      FSlotBusy = unclaimed != nullptr;
    }
  }
  if (unclaimed != nullptr) {
    // Handed over after its call stopped waiting: it goes the way of every other block that
    // comes between calls, ahead of the blocks the thread reads next. A full queue would lose
    // it, and this thread cannot wait for the queue it empties itself: it is then dispatched
    // here, as a block that comes during a call is.
    TCellHolder block(unclaimed);
    if (FTransport.TryPostPacket(block.get())) {
      block.release();
    } else {
      try {
        FTransport.DispatchPacket(block.get());
      } catch (...) {
        LogSwallowed("Приемный поток транспорта");
      }
    }
    {
      std::lock_guard lock(FLock);
      FSlotBusy = false;
    }
    FChanged.notify_all();
  }
  return was;
}

PCellTree TRecvThread::WaitPacket(std::int32_t timeoutMs) {
  using TClock = std::chrono::steady_clock;
  const bool limited = timeoutMs > 0;
  const TClock::time_point deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
  auto remainingMs = [&]() -> std::uint32_t {
    if (!limited) return plat::INFINITE;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left <= 0 ? 0 : static_cast<std::uint32_t>(left);
  };
  for (;;) {
    if (FEnded.load() || !FClient.Connected()) RaiseError("Разрыв соединения");
    {
      std::unique_lock lock(FLock);
      // A block the thread read meanwhile comes first; else the line, once the thread is off it.
      while (FCurrent == nullptr && FReader == TReader::Thread && !FEnded.load()) {
        if (!FCallWants) {
          FCallWants = true;
          FClient.WakeReader();
        }
        if (!limited) {
          FChanged.wait(lock);
        } else if (FChanged.wait_until(lock, deadline) == std::cv_status::timeout &&
                   FCurrent == nullptr && FReader == TReader::Thread) {
          FCallWants = false;
          RaiseError("Не дождались ответа");
        }
      }
      FCallWants = false;
      if (PCellTree block = std::exchange(FCurrent, nullptr)) {
        lock.unlock();
        FChanged.notify_all();  // the thread waits for the slot to empty
        return block;
      }
      if (FEnded.load()) RaiseError("Разрыв соединения");
      FReader = TReader::Call;
    }
    // The thread is not woken when the line is free again: it looks by itself a little later,
    // and the next call in a row finds the line free.
    struct TGiveBack {
      TRecvThread& Thread;
      ~TGiveBack() {
        std::lock_guard lock(Thread.FLock);
        Thread.FReader = TReader::None;
      }
    };
    TReadStop stop = TReadStop::None;
    PCell block = nullptr;
    try {
      TGiveBack giveBack{*this};
      block = FClient.ReadBlockOrStop(remainingMs(), false, stop);
    } catch (const plat::Exception&) {
      // A line another thread closed meanwhile is a lost connection.
      if (!FClient.Connected()) RaiseError("Разрыв соединения");
      throw;
    }
    if (block != nullptr) return block;
    if (stop == TReadStop::TimedOut) RaiseError("Не дождались ответа");
    // The line ended (told at the top), or a keep-alive could not go out: read on.
  }
}

bool TRecvThread::HoldsPacket() {
  std::lock_guard lock(FLock);
  return FCurrent != nullptr;
}

void TRecvThread::Release() {
  PCellTree held = nullptr;
  {
    std::lock_guard lock(FLock);
    FReleased = true;
    FWaiting = false;
    std::swap(held, FCurrent);
  }
  FreeCellAndNil(held);
  FChanged.notify_all();
  // A wait for the next block ends at once, so that the close that follows need not wait for
  // the line's poll.
  FClient.WakeReader();
}

void TRecvThread::Execute() {
  TNamedThread::Execute();
  // How long the thread stays off the line while a call reads it before it looks again.
  constexpr auto kOffLineLook = std::chrono::milliseconds(2);
  while (!Terminated() && FClient.Connected()) {
    try {
      {
        std::unique_lock lock(FLock);
        while ((FReader == TReader::Call || FCallWants) && !FReleased && !Terminated() &&
               FClient.Connected())
          FChanged.wait_for(lock, kOffLineLook);
        if (FReader != TReader::None) {
          // Released or ended while a call holds the line: the loop's condition tells.
          FChanged.wait_for(lock, kOffLineLook);
          continue;
        }
        FReader = TReader::Thread;
      }
      TReadStop stop = TReadStop::None;
      TCellHolder block;
      bool handedOver = false;
      {
        struct TGiveBack {
          TRecvThread& Thread;
          TCellHolder& Block;
          bool& HandedOver;
          ~TGiveBack() {
            {
              std::lock_guard lock(Thread.FLock);
              Thread.FReader = TReader::None;
              if (Block && Thread.FReleased) {
                Block.reset();  // the connection is being closed: nobody wants it
              } else if (Block && Thread.FWaiting) {
                Thread.FCurrent = Block.release();
                HandedOver = true;
              }
            }
            Thread.FChanged.notify_all();
          }
        } giveBack{*this, block, handedOver};
        block.reset(FClient.ReadBlockOrStop(plat::INFINITE, true, stop));
      }
      if (handedOver) {
        // One block at a time: the next is read once the call took this one.
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return (FCurrent == nullptr && !FSlotBusy) || FReleased; });
        continue;
      }
      if (!block) continue;
      {
        // A block handed over earlier and posted by the call's end goes first.
        std::unique_lock lock(FLock);
        FChanged.wait(lock, [this] { return !FSlotBusy || FReleased; });
      }
      // A full queue is waited out rather than the block dropped.
      bool posted;
      while (!(posted = FTransport.TryPostPacket(block.get())) && !Terminated())
        plat::Sleep(kFullQueueRetryMs);
      if (posted) block.release();
    } catch (...) {
      LogSwallowed("Приемный поток транспорта");
    }
  }
  {
    std::lock_guard lock(FLock);
    FEnded.store(true);
  }
  FChanged.notify_all();
  // The report waits for room in a full queue unless the connection is being closed anyway.
  while (!FTransport.NotifyThreadEnded() && !Terminated() && plat::Application().Initialized())
    plat::Sleep(kFullQueueRetryMs);
}

}  // namespace kr
