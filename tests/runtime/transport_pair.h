// Two transports wired to each other on one thread, for tests of whatever talks over a transport.
//
// A request or post sent by one side is dispatched by the other side at once, inside the
// sender's SendPacket. The receiving side keeps in Errors what went wrong there, as its message
// loop or error log would report it: every error its handlers raise (told through its error
// event, also those answered to the caller when AnswerErrors is set; a test that sets its own
// OnError takes this over) and whatever else passes out of the dispatch (a damaged message, an
// error that is not a platform exception); none of it reaches the sender. An answer is
// queued on the side that waits for it and comes back through its ReceivePacket; a call whose
// queue is empty gets nil (the base call then raises). Every block sent is also kept, as a copy,
// in the sender's Sent so that tests can read the wire.
//
//   TTransportPair pair;                       // pair.Client and pair.Server, both open
//   pair.Server.RegisterHandler("Srv", ...);
//   TObjMaker& answer = pair.Client.Call("Srv", 5, {1, true, "text"});
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "runtime/transport/transport.h"

namespace kr::test {

class TPairTransport : public TCustomTransport {
 public:
  TPairTransport* Peer = nullptr;
  // Answers waiting for this side's call, oldest first (tests may queue their own).
  std::deque<TCellHolder> Inbox;
  // Copies of the blocks this side sent, in order.
  std::vector<TCellHolder> Sent;
  // Messages of the errors raised by dispatches on this side, in order.
  std::vector<std::string> Errors;

  TPairTransport() {
    OnError = [this](const std::exception& error) {
      Errors.emplace_back(error.what());
      FTold = &error;
    };
  }

  void SendPacket(PCellTree& block, std::uint32_t callId) override {
    (void)callId;
    Sent.emplace_back(CopyCell(block));
    if (!Peer) return;
    if (IsAnswerBlock(block)) {
      Peer->Inbox.emplace_back(block);
      block = nullptr;
      return;
    }
    Peer->FTold = nullptr;
    try {
      Peer->DispatchPacket(block);
    } catch (const std::exception& error) {
      if (&error != Peer->FTold) Peer->Errors.emplace_back(error.what());  // not told before
    }
    Peer->FTold = nullptr;
  }

  PCellTree ReceivePacket() override {
    if (Inbox.empty()) return nullptr;
    PCellTree block = Inbox.front().release();
    Inbox.pop_front();
    return block;
  }

  // The last block sent, read as a message record (nil before any was sent).
  PCellTree LastSent() const { return Sent.empty() ? nullptr : Sent.back().get(); }

 private:
  const std::exception* FTold = nullptr;  // the error last told to the default error event

  static bool IsAnswerBlock(PCellTree block) {
    TObjMaker reader(TObjMaker::CreateOn, block, false);
    try {
      return reader.ReadBoolean(kMsgIsAnswer);
    } catch (const std::exception&) {
      return false;  // a damaged message goes to the peer's dispatch, which refuses it
    }
  }
};

struct TTransportPair {
  TTransportPair() {
    Client.Peer = &Server;
    Server.Peer = &Client;
    Server.SetAnswerErrors(true);
  }
  TPairTransport Client;
  TPairTransport Server;
};

}  // namespace kr::test
