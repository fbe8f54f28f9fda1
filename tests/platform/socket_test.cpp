/*
 * Runs the socket calls over real loopback connections and checks that their failures come out as
 * Winsock codes. A call shows failure by its result, such as -1, false or INVALID_SOCKET, and
 * SocketLastError then gives the code, so it is read before another socket call can replace it.
 * The SocketPair fixture joins a client to an accepted server through a listener on a port that
 * the system picks, so these tests depend on no fixed port.
 */
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace kr::plat {
namespace {

TEST(SocketErrors, ErrnoAndLookupFailuresMapToWinsockCodes) {
  // Several errno values may share a code: EBADF and ENOTSOCK both give 10038, EPIPE and ESHUTDOWN
  // both 10058. Zero stays zero, and EROFS, which is no socket error, gives the bare 10000.
  const std::pair<int, int> errnoCases[] = {
      {EINTR, 10004},        {EBADF, 10038},        {ENOTSOCK, 10038},
      {ECONNRESET, 10054},   {ECONNREFUSED, 10061}, {ETIMEDOUT, 10060},
      {EADDRNOTAVAIL, 10049}, {ENETDOWN, 10050},    {ENETRESET, 10052},
      {ECONNABORTED, 10053}, {ENOTCONN, 10057},     {ESHUTDOWN, 10058},
      {EPIPE, 10058},        {EHOSTUNREACH, 10065}, {EADDRINUSE, 10048},
      {EWOULDBLOCK, 10035},  {EMFILE, 10024},       {EINVAL, 10022},
      {0, 0},                {EROFS, 10000},
  };
  for (const auto& [errnoValue, code] : errnoCases) {
    EXPECT_EQ(WinsockCodeOfErrno(errnoValue), code) << errnoValue;
  }
  const std::pair<int, int> lookupCases[] = {
      {EAI_NONAME, 11001}, {EAI_AGAIN, 11002}, {EAI_FAIL, 11003}, {EAI_SERVICE, 11004},
  };
  for (const auto& [gaiError, code] : lookupCases) {
    EXPECT_EQ(WinsockCodeOfLookup(gaiError, 0), code) << gaiError;
  }
  // EAI_SYSTEM means that the cause is in errno, so here the second argument decides the code.
  EXPECT_EQ(WinsockCodeOfLookup(EAI_SYSTEM, ECONNREFUSED), 10061);
}

TEST(SocketNames, DottedAddressesAndLookup) {
  std::uint32_t address = 0;
  ASSERT_TRUE(ParseDottedAddress("127.0.0.1", address));
  EXPECT_EQ(address, LoopbackAddress());
  EXPECT_EQ(DottedAddressText(address), "127.0.0.1");
  // Only four numbers up to 255 with nothing around them pass; shortened forms such as "1.2.3",
  // which inet_aton takes, do not.
  for (const char* text : {"", "1.2.3", "256.1.1.1", "1.2.3.4.5", "localhost", "1.2.3.4 "}) {
    EXPECT_FALSE(ParseDottedAddress(text, address)) << text;
  }
  ASSERT_TRUE(LookupHostAddress("localhost", address));
  EXPECT_EQ(DottedAddressText(address), "127.0.0.1");
  // A name with a NUL never reaches the resolver.
  EXPECT_FALSE(LookupHostAddress(std::string_view("localhost\0x", 11), address));
  EXPECT_EQ(SocketLastError(), WSAHOST_NOT_FOUND);
  // The .invalid domain is reserved and has no hosts, but without a network the resolver may
  // report a temporary failure instead, so any code from 11001 to 11004 will do.
  EXPECT_FALSE(LookupHostAddress("no-such-host.invalid", address));
  EXPECT_GE(SocketLastError(), WSAHOST_NOT_FOUND);
  EXPECT_LE(SocketLastError(), WSANO_DATA);
}

class SocketPair : public testing::Test {
 protected:
  void SetUp() override {
    listener = SocketListen(LoopbackAddress(), 0, 4);
    ASSERT_NE(listener, INVALID_SOCKET);
    client = SocketCreate();
    ASSERT_NE(client, INVALID_SOCKET);
    // Connecting before accepting works on one thread, because the system completes the connection
    // in the listener's queue.
    ASSERT_TRUE(SocketConnect(client, LoopbackAddress(), SocketLocalPort(listener)));
    std::uint32_t peerAddress = 0;
    server = SocketAccept(listener, &peerAddress);
    ASSERT_NE(server, INVALID_SOCKET);
    EXPECT_EQ(peerAddress, LoopbackAddress());
  }
  void TearDown() override {
    // A failed ASSERT in SetUp leaves later sockets unset, and a test that closes one itself marks
    // it INVALID_SOCKET, so nothing is closed twice.
    for (TSocket s : {client, server, listener}) {
      if (s != INVALID_SOCKET) SocketClose(s);
    }
  }
  TSocket listener = INVALID_SOCKET;
  TSocket client = INVALID_SOCKET;
  TSocket server = INVALID_SOCKET;
};

TEST_F(SocketPair, WaitReadableSeesDataEndOfStreamAndClosedSockets) {
  // The wait gives 0 when nothing came in time, 1 when a receive will not block and -1 on failure.
  EXPECT_EQ(SocketWaitReadable(client, 0), 0);
  char buffer[8];
  // A receive that must not wait fails at once on an empty line, and takes what is there.
  EXPECT_EQ(SocketRecv(client, buffer, sizeof buffer, true), -1);
  EXPECT_EQ(SocketLastError(), WSAEWOULDBLOCK);
  ASSERT_EQ(SocketSend(server, "abc", 3), 3);
  EXPECT_EQ(SocketWaitReadable(client, 5000), 1);
  // Takes one byte of the three, so the next receive gets the remaining two.
  EXPECT_EQ(SocketRecv(client, buffer, 1, true), 1);
  EXPECT_EQ(SocketRecv(client, buffer, sizeof buffer), 2);

  // The end of the stream wakes the reader too; the receive then gives 0.
  ASSERT_TRUE(SocketShutdown(server));
  EXPECT_EQ(SocketWaitReadable(client, 5000), 1);
  EXPECT_EQ(SocketRecv(client, buffer, sizeof buffer), 0);

  EXPECT_EQ(SocketWaitReadable(INVALID_SOCKET, 0), -1);
  EXPECT_EQ(SocketLastError(), WSAENOTSOCK);
  const TSocket closed = SocketCreate();
  // The number must stay unused after this: a descriptor opened before the checks below could be
  // given the same one and make it valid again.
  SocketClose(closed);
  EXPECT_EQ(SocketWaitReadable(closed, 0), -1);
  EXPECT_EQ(SocketLastError(), WSAENOTSOCK);
  EXPECT_EQ(SocketRecv(closed, buffer, sizeof buffer), -1);
  EXPECT_EQ(SocketLastError(), WSAENOTSOCK);
}

TEST_F(SocketPair, SendingToAClosedPeerFailsWithoutKillingTheProcess) {
  SocketClose(server);
  server = INVALID_SOCKET;
  const char data[1024] = {};
  long result = 0;
  // The first send after the peer closes can still succeed, since its reset arrives later. The
  // loop goes on until a send fails, for 100 rounds at most.
  for (int i = 0; i < 100 && result >= 0; ++i) {
    result = SocketSend(client, data, sizeof data);
    if (result >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(result, -1);
  // Either code is right: a broken pipe maps to WSAESHUTDOWN, a reset to WSAECONNRESET, and timing
  // decides which is seen.
  EXPECT_TRUE(SocketLastError() == WSAESHUTDOWN || SocketLastError() == WSAECONNRESET)
      << SocketLastError();
}

TEST_F(SocketPair, OptionsAndCloseOnExec) {
  EXPECT_TRUE(SocketSetNoDelay(client, true));
  EXPECT_TRUE(SocketSetLinger(client, true, 1));
  // The flag keeps the socket out of programs started with exec. Both ends are checked because one
  // comes from SocketCreate and the other from SocketAccept.
  EXPECT_TRUE(::fcntl(client, F_GETFD) & FD_CLOEXEC);
  EXPECT_TRUE(::fcntl(server, F_GETFD) & FD_CLOEXEC);
  EXPECT_FALSE(SocketSetNoDelay(INVALID_SOCKET, true));
  EXPECT_EQ(SocketLastError(), WSAENOTSOCK);
}

TEST(SocketConnect, RefusedAndBusyPorts) {
  const TSocket listener = SocketListen(LoopbackAddress(), 0, 1);
  ASSERT_NE(listener, INVALID_SOCKET);
  const std::uint16_t port = SocketLocalPort(listener);
  // A second listener on the same port is refused.
  EXPECT_EQ(SocketListen(LoopbackAddress(), port, 1), INVALID_SOCKET);
  EXPECT_EQ(SocketLastError(), WSAEADDRINUSE);
  SocketClose(listener);

  // The port is known to be free now, as its listener was just closed, so the connect is refused.
  const TSocket client = SocketCreate();
  EXPECT_FALSE(SocketConnect(client, LoopbackAddress(), port));
  EXPECT_EQ(SocketLastError(), WSAECONNREFUSED);
  SocketClose(client);
}

}  // namespace
}  // namespace kr::plat
