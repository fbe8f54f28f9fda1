// The client's two transports and the receiving thread of a remote connection.
//
// TClientCoreTransport carries every message between the client half and the server half. In
// local mode (server half in this process) it hands each message to itself and dispatches it on
// the main thread: a call's request is dispatched at once on the caller's stack, after the
// packets posted before it; everything else is posted as message 1034 and dispatched from the
// message loop. In remote mode it sends blocks over a socket client; a waiting call reads its
// answer from the socket itself, and a receiving thread reads what comes between calls and posts
// it as message 1034 (TRecvThread).
//
// TLoobBackTransport posts a message to an object of this process through message 1035, so that
// the object's handler runs later from the message loop. Objects are named by their handle in the
// process-wide handle table, written as 8 hexadecimal digits.
//
// Message 1034: wParam = the packet block (kind 1) or 0 (kind 2); lParam = kind: 1 a packet to
// dispatch, 2 the receiving thread has ended. Message 1035: wParam = the packet block, lParam 0.
// A block posted with a message belongs to the message; whoever handles it frees it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/jobs/named_thread.h"
#include "platform/gui/messages.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "runtime/transport/transport.h"

namespace kr {

class TTransportClient;
class TRecvThread;

// How long a remote call waits for the next packet by default.
inline constexpr std::int32_t kRemoteCallTimeoutMs = 1200000;

class TClientCoreTransport : public TCustomTransport {
 public:
  using TConnectionLostEvent = std::function<void(TClientCoreTransport& transport)>;

  explicit TClientCoreTransport(plat::TComponent* owner = nullptr);
  ~TClientCoreTransport() override;

  // Local: the base call, then the packets posted meanwhile are dispatched before it returns.
  // Remote: the call reads the line while it waits (blocks the receiving thread read meanwhile
  // are handed to it).
  TObjMaker& Call(const std::string& handlerName, int command, TCallParams params = {}) override;
  void SendPacket(PCellTree& block, std::uint32_t callId) override;
  // Remote: the socket sends the trees.
  bool SendsTrees() const override { return !Local; }
  bool CallWaiting() const override {
    return !FWaitingCalls.empty() || TCustomTransport::CallWaiting();
  }
  PCellTree ReceivePacket() override;

  // Local: posts message 1034 kind 1 with the block (taken in any case) and counts it as pending.
  // A packet the full queue refuses, and every packet after it while any waits, goes to the
  // backlog instead, in order, and moves on to the queue as the loop makes room: a burst such as
  // a long report's rows is never cut at the queue's limit. Raises when the backlog would pass
  // LocalBacklogBytes; the block is freed then. The post after a refusal may use a small reserve
  // beyond it, so that the refused sender's word of its failure still reaches the client. Main
  // thread.
  void PostPacket(PCellTree block);
  // Takes message 1034 (main thread); other messages are left alone.
  void HandleAppMessage(plat::TMsg& message, bool& handled);

  bool IsConnected() const;
  // Connects to "host" or "host:port" (port otherwise common\NetworkPort), greets the server and
  // starts the receiving thread. A failure says in plain words what happened and where
  // (ConnectFailureText, an ESocketError with the code); a port that is no number raises
  // "Неверный номер порта в адресе сервера".
  void Connect(const std::string& address);
  // Stops the receiving thread and disconnects; reports no lost connection. Never hangs.
  void CloseConnection();
  // CloseConnection, then the transport is closed (nothing is sent, calls do not wait) and the
  // parked answers are dropped.
  void Close();
  // PostPacket without raising: false when the queue refused, the block then left to the caller.
  bool TryPostPacket(PCellTree block);
  // The receiving thread has ended: posts message 1034 kind 2 (any thread); false when the queue
  // refused it.
  bool NotifyThreadEnded();

  // Packets posted as message 1034 kind 1 and not dispatched yet.
  std::int32_t PendingCount() const { return FPendingCount.load(); }
  // Local packets waiting in the backlog for room in the queue.
  std::size_t BacklogCount() const { return FBacklog.size(); }
  TTransportClient* SocketClient() const { return FClient.get(); }
  TRecvThread* RecvThread() const { return FRecvThread.get(); }

  // Set at session start when the server half runs in this process.
  bool Local = false;
  // Local: the rights of the in-process server session's user, set at its start; the requests
  // dispatched here act with them as a server's connection acts with its user's.
  TUserRights LocalRights = TUserRights::Full;
  TUserRights RequestRights() const override {
    return Local ? LocalRights : TCustomTransport::RequestRights();
  }
  // Told (on the main thread) when the receiving thread of the connection ended by itself.
  TConnectionLostEvent OnConnectionLost;
  // How long a remote call waits for each packet; 0 or less waits without limit.
  std::int32_t CallTimeoutMs = kRemoteCallTimeoutMs;
  // The most the local backlog holds (packed bytes): a bound on the memory a runaway sender takes.
  std::size_t LocalBacklogBytes = kLocalBacklogBytes;
  static constexpr std::size_t kLocalBacklogBytes = std::size_t{512} * 1024 * 1024;
  static constexpr std::size_t kLocalBacklogReserveBytes = 64 * 1024;

 private:
  struct TWaitingCall {
    std::uint32_t CallId = 0;
    PCellTree Request = nullptr;  // not owned
    TCellHolder Answer;
  };

  void SendLocalRequest(PCellTree& block, std::uint32_t callId);
  // Handles messages until the packets posted so far are dispatched.
  void DispatchPending();
  // Moves backlog packets to the queue, oldest first, while it takes them (main thread).
  void FeedBacklog();

  std::unique_ptr<TTransportClient> FClient;
  plat::TThreadPtr<TRecvThread> FRecvThread;
  bool FInCall = false;
  TCellHolder FLocalAnswer;
  std::vector<TWaitingCall> FWaitingCalls;
  // Raised on the receiving thread (posting), lowered on the main thread (dispatch).
  std::atomic<std::int32_t> FPendingCount{0};
  bool FLostReported = false;  // the present connection's loss was reported
  // Local packets the full queue could not take yet, with their packed sizes (main thread).
  std::deque<std::pair<TCellHolder, std::size_t>> FBacklog;
  std::size_t FBacklogBytes = 0;
  bool FBacklogRefused = false;  // the last local post was refused
};

class TLoobBackTransport : public TCustomTransport {
 public:
  explicit TLoobBackTransport(plat::TComponent* owner = nullptr);
  ~TLoobBackTransport() override;

  // The handler runs later, from the message loop, for each post to the object's loopback name.
  void RegisterObject(plat::TObject* object, THandlerProc handler, void* userData = nullptr);
  void PostToObject(plat::TObject* object, int command, TCallParams params = {});
  // Removes the handler (and the object's name when RegisterObject gave it one).
  void UnregisterObject(plat::TObject* object);

  // The own process: what comes this way is posted by this process to itself.
  TCommandCaller RequestCaller() const override;
  // Only posts go this way: a call would wait for an answer that never comes, so it raises.
  TObjMaker& Call(const std::string& handlerName, int command, TCallParams params = {}) override;
  // Posts message 1035 with the block and takes it.
  void SendPacket(PCellTree& block, std::uint32_t callId) override;
  // Takes its own message 1035 (main thread): dispatches and frees its block. Packets still
  // queued when the transport ends are freed undelivered.
  void HandleMessage(plat::TMsg& message, bool& handled);

 private:
  std::set<plat::TObject*> FNamedObjects;  // objects whose loopback name RegisterObject made
};

// The receiving thread of one remote connection, and the reading of its line. One reader at a
// time reads the socket: while a call waits for its answer, the calling thread reads the line
// itself (WaitPacket), so that an answer reaches its caller without passing through this thread;
// otherwise this thread reads, posting what comes between calls as message 1034. A block this
// thread reads while a call waits is handed over to the call. A call that finds this thread
// reading wakes it and takes the line over; the thread stays off the line while a call reads and
// looks again after a short while rather than being woken at each call's end, so that calls in a
// row cost it nothing.
class TRecvThread : public TNamedThread {
 public:
  TRecvThread(TClientCoreTransport& transport, TTransportClient& client);
  ~TRecvThread() override;

  // The next block for the waiting call (main thread): one handed over, or read from the line.
  // Raises "Не дождались ответа" after `timeoutMs` (0 or less: no limit) and "Разрыв соединения"
  // when the connection or the thread has ended.
  PCellTree WaitPacket(std::int32_t timeoutMs);
  // Whether read blocks go to a waiting call instead of being posted; returns the former state.
  // Clearing it posts a block that was handed over and not taken (its call ended meanwhile), so
  // that it keeps its place before the blocks read after it; a full queue has it dispatched at
  // once instead. Main thread.
  bool SetWaiting(bool waiting);
  // Whether a handed-over block waits to be taken.
  bool HoldsPacket();
  // Releases a handover that waits to be taken and makes the thread post from now on; used before
  // waiting for the thread's end.
  void Release();
  bool Ended() const { return FEnded.load(); }

 protected:
  void Execute() override;

 private:
  // Who reads the line at the moment.
  enum class TReader { None, Thread, Call };

  TClientCoreTransport& FTransport;
  TTransportClient& FClient;
  // Guards the state below; FChanged is told of every change of it.
  std::mutex FLock;
  std::condition_variable FChanged;
  PCellTree FCurrent = nullptr;  // the block handed over and not yet taken
  bool FWaiting = false;
  bool FReleased = false;
  TReader FReader = TReader::None;
  bool FCallWants = false;  // a call waits for the line while this thread reads it
  // A block handed over is being posted by the end of its call: the thread posts after it.
  bool FSlotBusy = false;
  std::atomic<bool> FEnded{false};
};

}  // namespace kr
