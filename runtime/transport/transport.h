// Transports: numbered call records between the client half and the server half, and between
// paired plug-ins.
//
// A message is one cell tree with numbered fields, packed into one block for sending:
//
//   field  kind  meaning                                         present
//   1      STR   handler name on the receiving side              always
//   2      INT   command number                                  always
//   3      NODE  parameters 1, 2, ... (or a passed record's own  always (may be empty)
//                fields)
//   4      INT   call id (unsigned 32-bit, 0 never used)         calls and answers only
//   5      BOOL  is-answer: true in an answer, false in a call   only with field 4
//   6      STR   error text raised by the handler                answers whose handler raised
//   7      BOOL  quiet flag of that error                        only when set
//
// A post carries fields 1 to 3; an answer repeats its call's handler name and command.
//
// TCustomTransport keeps the handler map, builds and sends messages, dispatches received requests
// and runs the synchronous call, parking answers that arrive out of turn. Only an answer to a
// call of this transport is parked: one whose call is still waiting (a nested call's handler
// received it) or gave up lately; an answer to a call never made is dropped. Descendants only
// move packed blocks (SendPacket, ReceivePacket). A transport is used on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "data/session/session_rights.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/containers/str_map.h"
#include "platform/component.h"
#include "runtime/transport/command_table.h"

namespace kr {

class TMemoryBudget;
class TSysLog;

// The "Transport" log channel: what the transports and shared records drop or close on a peer's
// account is written there.
const TSysLog& TransportLog();

// Lines about one kind of a peer's refused requests, at most one a minute, so that a peer that
// keeps sending cannot fill the log: the first refusal is written at once, later ones within the
// minute are counted, and the count goes with the next line written.
class TRefusalLog {
 public:
  explicit TRefusalLog(const TSysLog& log) : FLog(log) {}
  // The refusal's text at the time given (plat::GetTickCount).
  void Write(std::string_view text, std::uint32_t nowTicks);

 private:
  const TSysLog& FLog;
  bool FWritten = false;
  std::uint32_t FLastTicks = 0;
  std::int32_t FHeldBack = 0;
};

// Fields of the message record.
inline constexpr int kMsgHandler = 1;
inline constexpr int kMsgCommand = 2;
inline constexpr int kMsgParams = 3;
inline constexpr int kMsgCallId = 4;
inline constexpr int kMsgIsAnswer = 5;
inline constexpr int kMsgError = 6;
inline constexpr int kMsgQuiet = 7;

// One call parameter: an integer (INT), a Boolean (BOOL), a text (STR), a cell (taken over by
// the message), or a record maker (its current node becomes the whole parameter record). Any
// other kind (characters, floats, 64-bit and unsigned 32-bit integers) raises "Неподдерживаемый
// тип параметра" when the message is built, and nothing is sent. A `const char*` is a text.
using TCallParam = TMakerValue;
using TCallParams = std::initializer_list<TCallParam>;

// A handler: (user data, command, request reader positioned inside field 3, answer writer for a
// call or nil for a post). What the handler writes into the answer (fields from 1) becomes
// field 3 of the answer.
using THandlerProc =
    std::function<void(void* userData, int command, TObjMaker& request, TObjMaker* answer)>;

// An entry of the handler map.
class THandlerEntry : public TObject {
 public:
  THandlerEntry(THandlerProc proc, void* userData, const TCommandTable* commands = nullptr)
      : Proc(std::move(proc)), UserData(userData), Commands(commands) {}
  ~THandlerEntry() override;

  THandlerProc Proc;
  void* UserData;
  // The handler's command table when it declares one (runtime/transport/command_table.h); not owned.
  const TCommandTable* Commands;
};

// A parked answer: the call id and the answer's tree (owned until taken out).
class TCallResult : public TObject {
 public:
  TCallResult(std::uint32_t callId, PCellTree answer)
      : CallId(callId), Size(answer ? CellTreePackedSize(answer) : 0), FAnswer(answer) {}
  ~TCallResult() override;
  TCallResult(const TCallResult&) = delete;
  TCallResult& operator=(const TCallResult&) = delete;

  // The tree; the entry keeps nothing.
  PCellTree TakeAnswer();
  PConstCellTree Answer() const { return FAnswer; }

  const std::uint32_t CallId;
  // The answer's packed size when it was parked.
  const std::size_t Size;

 private:
  PCellTree FAnswer;
};

class TTransportConnection;

class TCustomTransport : public plat::TComponent {
 public:
  // At most this many answers stay parked; beyond it the oldest is dropped, so that a peer
  // sending answers nobody awaits cannot grow the list without end.
  static constexpr std::size_t kMaxParkedAnswers = 4096;
  // And at most this many bytes: a block may be megabytes, so the count alone does not bound the
  // memory a peer fills with unawaited answers.
  static constexpr std::size_t kMaxParkedBytes = 32 * 1024 * 1024;
  // The calls that gave up whose late answers are still parked: the latest this many.
  static constexpr std::size_t kMaxGivenUpCalls = 64;
  // What the peer's commands make the shared records on this transport hold, all together
  // (runtime/transport/distributed_maker.h): room for the scenario variables' record at its cap
  // and a session's forms many times over.
  static constexpr std::size_t kMaxSharedRecordBytes = 16 * 1024 * 1024;

  explicit TCustomTransport(plat::TComponent* owner = nullptr);
  ~TCustomTransport() override;

  // --- Moving blocks (descendants) ---
  // Moves one message: a packed block, or with SendsTrees the message's tree as it was built
  // (which a socket sends in its packed form without packing it first). An implementation that
  // keeps the block sets `block` to nil; a block left there is freed by the caller.
  virtual void SendPacket(PCellTree& block, std::uint32_t callId) = 0;
  virtual bool SendsTrees() const { return false; }
  // The next received message for a waiting call (owned by the caller); nil when none will come.
  virtual PCellTree ReceivePacket();
  // The synchronous call: sends the request and waits for its answer, dispatching requests of
  // the other side and parking other answers meanwhile. Returns the answer record entered at
  // field 3 of the answer (valid until the next packet is received on this transport). A remote
  // handler's error raises EKRException with its text and quiet flag. On a closed transport it
  // returns at once and the answer record is left as it was.
  virtual TObjMaker& Call(const std::string& handlerName, int command, TCallParams params = {});

  // --- Handlers ---
  // A name already present raises "В словаре уже имеется запись с таким именем '%s'". The
  // command table, when given, must outlive the entry.
  void RegisterHandler(const std::string& name, THandlerProc proc, void* userData = nullptr,
                       const TCommandTable* commands = nullptr);
  // An absent name raises "Запись в словаре не найдена '%s'".
  void UnregisterHandler(const std::string& name);
  THandlerEntry* FindHandler(const std::string& name) const;

  // --- Messages ---
  // Builds one message and sends it when the transport is open. A call id of 0 makes a post.
  void SendCommand(const std::string& handlerName, int command, bool quiet,
                   const std::string& errorText, bool isAnswer, std::uint32_t callId,
                   TCallParams params);
  void Post(const std::string& handlerName, int command, TCallParams params = {});
  // Handles one received message (the block stays the caller's): runs the named handler and, for
  // a call, sends its answer. A name without handler does nothing (a call gets an empty answer).
  // An answer that arrives here (its call already gave up) is parked, never run as a request.
  // A handler's error passes on, or with AnswerErrors set goes back in the answer, as does an
  // answer too large to send. A damaged block, or a message whose fields have the wrong kinds,
  // raises and runs nothing (those raises are not written to the exception log: a peer makes
  // them at will).
  void DispatchPacket(PConstCellTree block);
  // The part of DispatchPacket that needs nothing outside the transport, for a caller that would
  // otherwise take a lock for the dispatch: a damaged block raises as there, an answer is parked
  // or dropped, and a request that AdmitRequest refuses is answered with the refusal (a post
  // dropped); true then. False for a request admitted, which DispatchPacket is to serve. The
  // refusal's raise is not written to the exception log.
  bool DispatchRefused(PConstCellTree block);
  // How the request in the block is to be run beside other connections' calls: the row of its
  // command in its handler's command table says; Exclusive for anything else (an answer, a post
  // or call of a handler without a table or of a command without a row, a damaged block).
  TCommandLock RequestLock(PConstCellTree block) const;

  // --- Call ids and parked answers ---
  // The position of the parked answer with the id, or -1.
  int FindParkedAnswer(std::uint32_t callId) const;
  int ParkedAnswerCount() const { return static_cast<int>(FParked.size()); }
  const TCallResult& ParkedAnswer(int position) const { return *FParked.at(position); }
  // Frees every parked answer (a closing connection's answers will never be awaited).
  void DropParkedAnswers();
  // The budget parked answers take their bytes from (not owned; nil: none). An answer the budget
  // cannot hold is dropped; a waiting call whose own answer it is, or whose parked answer the
  // bounds above pushed out, raises "Превышен общий предел памяти соединений".
  void SetMemoryBudget(TMemoryBudget* budget) { FBudget = budget; }
  // The budget of kMaxSharedRecordBytes the shared records on this transport charge what the
  // peer makes them hold to; a record keeps it while it is charged, also past the transport.
  const std::shared_ptr<TMemoryBudget>& SharedRecordBudget() const { return FRecordBudget; }
  // Whether an answer with the id would be parked: its call waits or gave up lately.
  bool AwaitsAnswer(std::uint32_t callId) const;
  std::uint32_t LastCallId() const { return FLastCallId; }
  void SetLastCallId(std::uint32_t id) { FLastCallId = id; }
  // The next call id: 1, 2, ... 4294967295, 1, ...
  std::uint32_t NextCallId();

  // --- State ---
  // While the transport is closed nothing is sent and calls return at once.
  bool IsOpen() const { return FOpen; }
  // A call of this thread waits for its answer (requests are being served further up the stack).
  virtual bool CallWaiting() const { return !FWaitingCalls.empty(); }
  void SetOpen(bool open) { FOpen = open; }
  // Set: an error raised by a handler of a call is sent back in the answer instead of passing on.
  bool AnswerErrors() const { return FAnswerErrors; }
  void SetAnswerErrors(bool answerErrors) { FAnswerErrors = answerErrors; }
  // Told of every platform exception a handler raises.
  std::function<void(const std::exception& error)> OnError;

  // The record that holds the last answer taken up by a call.
  TObjMaker& AnswerRecord() { return FAnswer; }

  // Asked before a received request is served (also one without a handler); an error it raises
  // refuses the request as a handler's error would. Admits everything here.
  virtual void AdmitRequest(const std::string& handlerName, int command) {}
  // Who sends the requests this transport receives, for the command tables' caller check. Here:
  // the own process's other half, authorised as the system user; the server's transport answers
  // the connected client's login, the loopback its own process.
  virtual TCommandCaller RequestCaller() const;
  // The rights the handlers of received requests act with: an ordinary user's when the caller is
  // an authorised ordinary user (RequestCaller), full otherwise. DispatchPacket enters them for
  // the length of each request, so that every handler, and whatever it runs, acts for the
  // connection's user; a handler can only narrow them further, never widen them.
  virtual TUserRights RequestRights() const;

  // Moves every connection made on this transport over to the other one (a transport that
  // replaces this one): their names are registered there and gone from here.
  void MoveConnectionsTo(TCustomTransport& other);

 protected:
  // Parks an answer tree (taken over) under its call id when AwaitsAnswer; frees it otherwise.
  // False when it was not parked.
  bool ParkAnswer(std::uint32_t callId, PCellTree answer);
  // An answer of the call was dropped: a call still waiting for it is told (it raises) instead of
  // waiting for an answer that came and went.
  void LoseAnswer(std::uint32_t callId);
  // Takes the parked answer with the id out of the list; nil when there is none.
  PCellTree TakeParkedAnswer(std::uint32_t callId);
  // The tree of the answer a call took up, taken out of the answer record, and put back entered
  // at field 3 (the record's tree of the moment is freed): for a call that dispatches more
  // packets, whose handlers may call as well, before its caller reads the answer.
  PCellTree DetachAnswer();
  void RestoreAnswer(PCellTree answer);

 private:
  // Makes the tree (taken over) the answer record's and takes it up: raises the remote error or
  // enters field 3.
  TObjMaker& TakeUpAnswer(PCellTree answer);
  // Raises the last call id to an id seen in a request.
  void SeeCallId(std::uint32_t callId);

  TStrMap FHandlers{omObject};  // THandlerEntry by name
  std::uint32_t FLastCallId = 0;
  TObjMaker FAnswer{TObjMaker::CreateNew};
  bool FOpen = true;
  std::vector<std::unique_ptr<TCallResult>> FParked;
  std::size_t FParkedBytes = 0;  // the packed sizes of the parked answers
  TMemoryBudget* FBudget = nullptr;
  std::shared_ptr<TMemoryBudget> FRecordBudget;
  // The ids of the calls waiting for their answers (nested calls last), and of the latest calls
  // that gave up (oldest first).
  std::vector<std::uint32_t> FWaitingCalls;
  std::vector<std::uint32_t> FGivenUpCalls;
  // Waiting calls whose answer the budget could not hold.
  std::vector<std::uint32_t> FLostAnswers;
  bool FAnswerErrors = false;
  // The connections made on this transport: told when it goes, so that none is left pointing
  // at it.
  friend class TTransportConnection;
  std::mutex FConnectionsLock;
  std::vector<TTransportConnection*> FConnections;
};

// The handler of a connection: (command, request reader, answer writer or nil).
using TConnectionHandler = std::function<void(int command, TObjMaker& request, TObjMaker* answer)>;

// A named endpoint on a transport: registers one handler under its local name and calls or posts
// to one remote name. The destructor unregisters the local name.
class TTransportConnection : public TObject {
 public:
  TTransportConnection(TCustomTransport* transport, std::string localName, std::string remoteName,
                       TConnectionHandler handler, const TCommandTable* commands = nullptr);
  // With an object's method as the handler.
  template <class T>
  TTransportConnection(TCustomTransport* transport, std::string localName, std::string remoteName,
                       T* object, void (T::*method)(int, TObjMaker&, TObjMaker*))
      : TTransportConnection(transport, std::move(localName), std::move(remoteName),
                             MethodHandler(object, method)) {}
  // On the loopback transport: both names are the owner's loopback name (LoopbackName).
  static std::unique_ptr<TTransportConnection> CreateLocal(TCustomTransport* loopback,
                                                           TConnectionHandler handler,
                                                           plat::TObject* owner);
  template <class T>
  static std::unique_ptr<TTransportConnection> CreateLocal(
      TCustomTransport* loopback, T* object, void (T::*method)(int, TObjMaker&, TObjMaker*)) {
    return CreateLocal(loopback, MethodHandler(object, method), object);
  }
  ~TTransportConnection() override;
  TTransportConnection(const TTransportConnection&) = delete;
  TTransportConnection& operator=(const TTransportConnection&) = delete;

  // Nil once the transport is gone: calls and posts then raise "Транспорт закрыт".
  TCustomTransport* Transport() const { return FTransport; }
  const std::string& LocalName() const { return FLocalName; }
  const std::string& RemoteName() const { return FRemoteName; }

  // Calls and posts go to the remote name; a call gives the answer record entered at field 3.
  TObjMaker& Call(int command, TCallParams params);
  TObjMaker& CallNoArgs(int command) { return Call(command, {}); }
  void Post(int command, TCallParams params);
  void PostNoArgs(int command) { Post(command, {}); }

 private:
  template <class T>
  static TConnectionHandler MethodHandler(T* object, void (T::*method)(int, TObjMaker&, TObjMaker*)) {
    return [object, method](int command, TObjMaker& request, TObjMaker* answer) {
      (object->*method)(command, request, answer);
    };
  }

  friend class TCustomTransport;
  // Registers the handler under the local name on the transport and joins its connections.
  void Attach(TCustomTransport* transport);
  // Unregisters and leaves the transport's connections.
  void Detach();
  TCustomTransport& RequireTransport() const;

  TCustomTransport* FTransport = nullptr;
  TConnectionHandler FHandler;
  const TCommandTable* FCommands = nullptr;  // the handler's command table, if any; not owned
  std::string FRemoteName;
  std::string FLocalName;
  plat::TObject* FNamedOwner = nullptr;  // set when this connection gave the owner its name
};

// The loopback name of an object: its handle in the process-wide handle table written as 8
// upper-case hexadecimal digits. The first request for an object registers its handle (as
// plat::TObject) and sets `registered`; later requests give the same name until
// ReleaseLoopbackName removes the handle, which whoever registered it must do before the object
// goes. A nil object gives "00000000".
std::string LoopbackName(plat::TObject* object, bool* registered = nullptr);
void ReleaseLoopbackName(plat::TObject* object);
// The handle of a loopback name; 0 for a text that is not 8 hexadecimal digits.
std::uint32_t LoopbackHandle(std::string_view name);

}  // namespace kr
