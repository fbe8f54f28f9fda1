// Test support for the server program's tests: a client connection seen as plain bytes, the
// messages it sends built as a transport builds them, and the greeting.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/socket.h"
#include "runtime/server_application.h"
#include "runtime/server_listener.h"
#include "runtime/transport.h"
#include "raw_peer.h"
#include "support/text_print.h"

namespace kr::test {

// The bytes of one message as a transport builds it.
class TCapture : public TCustomTransport {
 public:
  void SendPacket(PCellTree& block, std::uint32_t) override {
    const auto* p = reinterpret_cast<const std::uint8_t*>(block);
    Bytes.assign(p, p + CellSize(block));
  }
  TBytes Bytes;
};

inline TBytes MessageBytes(const std::string& handler, int command, std::uint32_t callId,
                           bool answer, TCallParams params = {}) {
  TCapture capture;
  capture.SendCommand(handler, command, false, "", answer, callId, params);
  return capture.Bytes;
}

inline TBytes Greeting(const std::string& text = kGreetingText) {
  TCellHolder cell(StringToCell(text));
  return CellBytes(cell.get());
}

// A message received whole, read as a record; nil when the stream ended first.
inline TCellHolder ReceiveMessage(const TPeerConnection& connection) {
  const TBytes block = connection.ReceiveBlock();
  if (block.size() < 4) return TCellHolder();
  return TCellHolder(MakeCell(block[3], block.data() + 4, block.size() - 4));
}

inline TPeerConnection Connect(std::uint16_t port) {
  const plat::TSocket socket = plat::SocketCreate();
  EXPECT_NE(plat::INVALID_SOCKET, socket);
  EXPECT_TRUE(plat::SocketConnect(socket, plat::LoopbackAddress(), port));
  return TPeerConnection(socket);
}

// Whether the server ended the connection within ms: the stream ends, or is reset when the server
// closed with bytes of ours unread.
inline bool ClosedWithin(const TPeerConnection& connection, int ms) {
  if (!connection.Readable(ms)) return false;
  std::uint8_t byte = 0;
  const ssize_t got = ::recv(connection.Fd, &byte, 1, MSG_DONTWAIT);
  return got == 0 || (got < 0 && errno == ECONNRESET);
}

// Asks "SrvApp" command 3 with the call id: the server's time from the answer, 0 when the answer
// holds none, -1 when none came.
inline double AskServerTime(const TPeerConnection& connection, std::uint32_t callId) {
  if (!connection.Send(MessageBytes("SrvApp", kSrvAppCmdServerTime, callId, false))) return -1;
  TCellHolder answer = ReceiveMessage(connection);
  if (!answer) return -1;
  TObjMaker reader(TObjMaker::CreateOn, answer.get(), false);
  EXPECT_TEXT_EQ("SrvApp", reader.ReadString(kMsgHandler));
  EXPECT_TRUE(reader.ReadBoolean(kMsgIsAnswer));
  EXPECT_EQ(static_cast<std::int32_t>(callId), reader.ReadInteger(kMsgCallId));
  TObjMaker params(TObjMaker::CreateOnNode, &reader, kMsgParams, 0);
  PConstCell cell = params.ReadCell(1);
  if (!cell || CellDataSize(cell) != sizeof(double)) return 0;
  double time = 0;
  std::memcpy(&time, CellData(cell), sizeof time);
  return time;
}

}  // namespace kr::test
