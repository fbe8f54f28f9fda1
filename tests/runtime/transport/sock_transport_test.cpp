#include "runtime/transport/sock_transport.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "foundation/base/errors.h"
#include "raw_peer.h"
#include "support/sys_log_test.h"
#include "support/text_print.h"
#include "support/wait_until.h"

namespace kr {
namespace {

using test::CellBytes;
using test::HeaderWord;
using test::TBytes;
using test::TPeerConnection;
using test::TRawPeer;

// --- Failure texts ------------------------------------------------------------------------------

TEST(SockTransportErrors, TextsCarryOperationTextAndCode) {
  struct TCase {
    int code;
    const char* operation;
    const char* expected;
  };
  const TCase cases[] = {
      {10061, "Connect", "Connect\rСервер по указанному адресу не доступен (10061)"},
      {10049, "Connect", "Connect\rАдрес не доступен (10049)"},
      {10054, "", "Ошибка транспорта WSAECONNRESET (10054)"},
      {10000, "setsockopt", "setsockopt\rWSABASEERR (10000)"},
      {10101, "", "Ошибка транспорта WSAEDISCON (10101)"},
      {11001, "", "Ошибка транспорта WSAHOST_NOT_FOUND (11001)"},
      {11004, "", "Ошибка транспорта WSANO_DATA (11004)"},
      // Not in the table: an empty name, so two blanks before the parenthesis.
      {10072, "", "Ошибка транспорта  (10072)"},
      {12345, "CloseSocket", "CloseSocket\r (12345)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_THROW_MSG(RaiseSocketError(c.code, c.operation), EKRException, c.expected);
    plat::SetSocketLastError(c.code);
    EXPECT_THROW_MSG(CheckSocketResult(false, c.operation), EKRException, c.expected);
  }
  plat::SetSocketLastError(10054);
  EXPECT_NO_THROW(CheckSocketResult(true, "Connect"));
}

TEST(SockTransportErrors, TheErrorCarriesItsCode) {
  for (int code : {10061, 11001, 10072}) {
    try {
      RaiseSocketError(code, code == 10061 ? "Connect" : "");
      ADD_FAILURE() << "nothing raised";
    } catch (const ESocketError& e) {
      EXPECT_EQ(e.Code, code);
    }
  }
}

TEST(SockTransportErrors, AFailedConnectIsToldInPlainWordsNamingTheServer) {
  struct TCase {
    int code;
    const char* expected;
  };
  const TCase cases[] = {
      {11001, "Сервер не найден: сервер.example"},
      {11004, "Сервер не найден: сервер.example"},
      {11002, "Сервер не найден: сервер.example (служба имен сети не ответила)"},
      {10060, "Сервер не отвечает: сервер.example:11000"},
      {10061,
       "Соединение отвергнуто: сервер.example:11000 (сервер не запущен или слушает другой порт)"},
      {10065, "Сервер недоступен: сервер.example:11000 (нет пути к нему по сети)"},
      {10051, "Сервер недоступен: сервер.example:11000 (нет пути к нему по сети)"},
      {10054, "Сервер закрыл соединение: сервер.example:11000"},
      {10049, "Адрес не доступен: сервер.example:11000"},
      // A failure without words of its own keeps its name and code.
      {10055, "Не удалось соединиться с сервером сервер.example:11000: WSAENOBUFS (10055)"},
      {10072, "Не удалось соединиться с сервером сервер.example:11000:  (10072)"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_TEXT_EQ(c.expected, ConnectFailureText(c.code, "сервер.example", 11000));
  }
}

TEST(SockTransportErrors, TableHoldsEveryCodeFromEINTRToEREMOTE) {
  for (int code = 10035; code <= 10071; ++code) {
    EXPECT_FALSE(WinsockErrorText(code).empty()) << code;
  }
  for (int code : {10001, 10034, 10072, 10090, 10094, 10100, 11000, 11005}) {
    EXPECT_TRUE(WinsockErrorText(code).empty()) << code;
  }
}

// --- Connecting ---------------------------------------------------------------------------------

TEST(TransportClientConnect, AddressWithAndWithoutPort) {
  TRawPeer peer;
  TRawPeer other;
  struct TCase {
    std::string address;
    int presetPort;
  };
  // The preset port serves when the address names none; a port after the colon wins over it.
  const TCase cases[] = {
      {"127.0.0.1", peer.Port},
      {"localhost", peer.Port},
      {"127.0.0.1:" + std::to_string(peer.Port), other.Port},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.address);
    TTransportClient client;
    EXPECT_EQ(client.PresetPort(), kDefaultTransportPort);
    client.SetPresetPort(c.presetPort);
    client.Connect(c.address);
    TPeerConnection connection = peer.Accept();
    ASSERT_GE(connection.Fd, 0);
    EXPECT_TRUE(client.Connected());
    EXPECT_EQ(client.GetPeerInfo().Address, "127.0.0.1");
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.HasSocket());
  }
}

TEST(TransportClientConnect, BadPortRaisesConversionErrorAndLeavesClientUnconnected) {
  for (const char* address : {"127.0.0.1:", "127.0.0.1:abc", "127.0.0.1:12x", "127.0.0.1:70000",
                              "127.0.0.1:-1"}) {
    SCOPED_TRACE(address);
    TTransportClient client;
    EXPECT_THROW(client.Connect(address), plat::EConvertError);
    EXPECT_FALSE(client.Connected());
  }
}

TEST(TransportClientConnect, RefusedConnectionGivesReadableTextAndAllowsRetry) {
  TRawPeer peer;
  const std::string address = peer.Address();
  peer.StopListening();
  TTransportClient client;
  EXPECT_THROW_MSG(client.Connect(address), EKRException,
                   "Connect\rСервер по указанному адресу не доступен (10061)");
  EXPECT_FALSE(client.Connected());

  // A listener on the same port now: the retry makes a fresh socket and succeeds.
  TRawPeer again;
  client.Connect(again.Address());
  EXPECT_TRUE(client.Connected());
}

TEST(TransportClientConnect, UnknownHostRaisesLookupFailure) {
  TTransportClient client;
  try {
    client.Connect("no-such-host.invalid:1");
    ADD_FAILURE() << "connected to an unknown host";
  } catch (const EKRException& e) {
    // Without a resolver the lookup may also say "try again" or "no data".
    EXPECT_TRUE(e.Message.rfind("Ошибка транспорта WSA", 0) == 0) << test::Utf8(e.Message);
  }
  EXPECT_FALSE(client.Connected());
}

TEST(TransportClientConnect, StateErrors) {
  TRawPeer peer;
  TTransportClient client;
  EXPECT_THROW_MSG(client.CheckConnected(), EKRException, "Соединение не установлено");
  EXPECT_THROW_MSG(client.GetPeerInfo(), EKRException, "Соединение не установлено");
  EXPECT_THROW_MSG(client.ReadBlock(), EKRException, "Соединение не установлено");
  const TCellHolder cell(IntegerToCell(1));
  EXPECT_THROW_MSG(client.SendBlock(cell.get()), EKRException, "Соединение не установлено");

  client.Connect(peer.Address());
  EXPECT_THROW_MSG(client.Connect(peer.Address()), EKRException, "Соединение уже установлено");
  EXPECT_TRUE(client.Connected());
  client.Disconnect();
  client.Disconnect();  // a second disconnect does nothing
  // Reconnecting after a disconnect takes a new socket.
  client.Connect(peer.Address());
  EXPECT_TRUE(client.Connected());
}

// --- Reading blocks -----------------------------------------------------------------------------

class TransportClientRead : public test::SysLogFolderTest {
 protected:
  void SetUp() override {
    test::SysLogFolderTest::SetUp();
    client.Connect(peer.Address());
    connection = peer.Accept();
    ASSERT_GE(connection.Fd, 0);
  }

  TRawPeer peer;
  TTransportClient client;
  TPeerConnection connection;
};

TEST_F(TransportClientRead, KeepAliveWordsAreSkippedAndBlocksArriveWhole) {
  const TCellHolder first(StringToCell("client"));
  const TCellHolder empty(MakeCell(9, nullptr, 0));  // header only, 4 bytes
  TBytes stream = HeaderWord(0);
  for (const TBytes& part : {HeaderWord(0), CellBytes(first.get()), CellBytes(empty.get()),
                             HeaderWord(0), CellBytes(first.get())}) {
    stream.insert(stream.end(), part.begin(), part.end());
  }
  ASSERT_TRUE(connection.Send(stream));

  for (PConstCell expected : {first.get(), empty.get(), first.get()}) {
    const TCellHolder block(client.ReadBlock());
    ASSERT_TRUE(block);
    EXPECT_TRUE(SameCell(block.get(), expected));
  }
  EXPECT_TRUE(client.Connected());
}

TEST_F(TransportClientRead, BlockComingInPiecesWithPausesArrivesWhole) {
  // The rest of a block is read at once when it is there and waited for when it is not: pieces
  // cut inside the header and inside the body, each after a pause.
  std::string text(100000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  const TCellHolder cell(StringToCell(text));
  const TBytes bytes = CellBytes(cell.get());
  std::thread sender([&] {
    std::size_t at = 0;
    for (const std::size_t cut : {std::size_t{2}, std::size_t{4}, std::size_t{5000}, bytes.size()}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      ASSERT_TRUE(connection.Send(bytes.data() + at, cut - at));
      at = cut;
    }
  });
  const TCellHolder block(client.ReadBlock());
  sender.join();
  ASSERT_TRUE(block);
  EXPECT_TRUE(SameCell(block.get(), cell.get()));
  EXPECT_TRUE(client.Connected());
}

TEST_F(TransportClientRead, BrokenStreamClosesTheConnectionAndDeliversNothing) {
  struct TCase {
    const char* name;
    TBytes bytes;
    bool logged;
  };
  TBytes halfBlock = HeaderWord(0x08000000u | 100);
  halfBlock.resize(4 + 10, 'x');
  const TCase cases[] = {
      {"size 1", HeaderWord(0x08000001u), true},
      {"size 3", HeaderWord(0x00000003u), true},
      {"kind without size", HeaderWord(0x64000000u), true},
      {"size above 8 MB", HeaderWord(0x08800001u), true},
      {"largest 24-bit size", HeaderWord(0x08FFFFFFu), true},
      {"peer closes in the block", halfBlock, true},
      {"peer closes in the header", TBytes{0x10, 0x00}, true},
      {"peer closes between blocks", TBytes{}, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (!client.Connected()) {
      client.Connect(peer.Address());
      connection = peer.Accept();
    }
    const std::size_t linesBefore = Lines("Transport").size();
    ASSERT_TRUE(connection.Send(c.bytes));
    connection.Close();  // a broken header must not wait for more bytes
    EXPECT_EQ(client.ReadBlock(), nullptr);
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.HasSocket());
    EXPECT_EQ(Lines("Transport").size(), linesBefore + (c.logged ? 1u : 0u));
  }
}

TEST_F(TransportClientRead, BrokenHeaderClosesAtOnceWhileThePeerStaysOpen) {
  ASSERT_TRUE(connection.Send(HeaderWord(0x08000002u)));
  EXPECT_EQ(client.ReadBlock(), nullptr);
  EXPECT_FALSE(client.Connected());
  // The peer sees the end of the stream: the client closed its side.
  EXPECT_TRUE(connection.Receive(1).empty());
  const std::vector<std::string> lines = Lines("Transport");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TEXT_EQ("Неверный размер блока 2: соединение закрыто", lines[0]);
}

// A clock that tests set; counts its reads so that a test knows the reader has polled.
struct TTestClock {
  std::atomic<std::uint32_t> Now{0};
  std::atomic<int> Reads{0};
  TTransportClient::TTickSource Source() {
    return [this] {
      ++Reads;
      return Now.load();
    };
  }
};

TEST_F(TransportClientRead, DisconnectFromAnotherThreadEndsAWaitingRead) {
  TTestClock clock;
  client.SetTickSource(clock.Source());
  // Half a block: the reader waits inside it when the line is closed.
  TBytes half = HeaderWord(0x06000008u);
  half.push_back(1);
  ASSERT_TRUE(connection.Send(half));
  std::atomic<bool> returnedNil{false};
  std::thread reader([&] {
    try {
      returnedNil = client.ReadBlock() == nullptr;
    } catch (...) {
    }
  });
  // The reader's first idle poll comes after the bytes at hand were taken.
  ASSERT_TRUE(test::WaitUntil([&] { return clock.Reads > 0; }));
  client.Disconnect();
  reader.join();
  EXPECT_TRUE(returnedNil);
  EXPECT_FALSE(client.Connected());
}

TEST_F(TransportClientRead, AReadForTheNextBlockStopsAtItsLimitOrAWakeAndTheLineStays) {
  client.EnableWake();
  struct TCase {
    const char* name;
    bool wakeable;
    int wakeAfterMs;  // -1: no wake; 0: before the read
    std::uint32_t waitMs;
    TReadStop expected;
  };
  const TCase cases[] = {
      {"limit", true, -1, 50, TReadStop::TimedOut},
      {"wake before the read", true, 0, plat::INFINITE, TReadStop::Woken},
      {"wake during the wait", true, 40, plat::INFINITE, TReadStop::Woken},
      // A wake is for a wakeable read only; it stays for the next one.
      {"wake of a read that is not wakeable", false, 0, 60, TReadStop::TimedOut},
      {"the wake left by the case before", true, -1, plat::INFINITE, TReadStop::Woken},
  };
  const TCellHolder cell(StringToCell("после остановки"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.wakeAfterMs == 0) client.WakeReader();
    std::thread waker;
    if (c.wakeAfterMs > 0) {
      waker = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.wakeAfterMs));
        client.WakeReader();
      });
    }
    TReadStop stop = TReadStop::None;
    const TCellHolder none(client.ReadBlockOrStop(c.waitMs, c.wakeable, stop));
    if (waker.joinable()) waker.join();
    EXPECT_FALSE(none);
    EXPECT_EQ(stop, c.expected);
    EXPECT_TRUE(client.Connected());
  }
  // The line is as it was: the next block arrives whole.
  ASSERT_TRUE(connection.SendCell(cell.get()));
  TReadStop stop = TReadStop::Woken;
  const TCellHolder block(client.ReadBlockOrStop(1000, true, stop));
  ASSERT_TRUE(block);
  EXPECT_TRUE(SameCell(block.get(), cell.get()));
  EXPECT_EQ(stop, TReadStop::None);
}

TEST_F(TransportClientRead, ABlockBegunBeforeTheStopIsReadWhole) {
  client.EnableWake();
  std::string text(20000, 'z');
  const TCellHolder cell(StringToCell(text));
  const TBytes bytes = CellBytes(cell.get());
  // The header and a little of the body first; the rest after the limit and a wake have passed.
  ASSERT_TRUE(connection.Send(bytes.data(), 10));
  std::thread sender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    client.WakeReader();
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ASSERT_TRUE(connection.Send(bytes.data() + 10, bytes.size() - 10));
  });
  TReadStop stop = TReadStop::TimedOut;
  const TCellHolder block(client.ReadBlockOrStop(30, true, stop));
  sender.join();
  ASSERT_TRUE(block);
  EXPECT_TRUE(SameCell(block.get(), cell.get()));
  EXPECT_EQ(stop, TReadStop::None);
  EXPECT_TRUE(client.Connected());
}

// --- Sending and keep-alive ---------------------------------------------------------------------

TEST_F(TransportClientRead, SendBlockSendsTheWholeBlockThenCallsBack) {
  // Bigger than the socket buffers, so that the block leaves in several sends.
  const TCellHolder big(MakeCell(kCellStr, nullptr, 4 * 1024 * 1024));
  std::fill_n(CellData(big.get()), CellDataSize(big.get()) - 1, 'a');
  std::vector<PConstCell> sent;
  client.SetSentBlockCallback([&](PConstCell block) { sent.push_back(block); });

  TBytes received;
  std::thread reader([&] { received = connection.ReceiveBlock(); });
  client.SendBlock(big.get());
  reader.join();
  EXPECT_EQ(received, CellBytes(big.get()));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], big.get());
}

TEST_F(TransportClientRead, SendToAPeerThatIsGoneRaisesAndTheProcessLives) {
  connection.Close();
  const TCellHolder cell(StringToCell("после разрыва"));
  bool raised = false;
  // The first sends may still be taken by the kernel; a reset or a broken pipe follows.
  for (int i = 0; i < 100 && !raised; ++i) {
    try {
      client.SendBlock(cell.get());
    } catch (const EKRException& e) {
      raised = true;
      EXPECT_TRUE(e.Message == "Ошибка транспорта WSAESHUTDOWN (10058)" ||
                  e.Message == "Ошибка транспорта WSAECONNRESET (10054)")
          << test::Utf8(e.Message);
    }
    if (!raised) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(raised);
}

// A peer that never answers, or never takes what is sent (both sides sending while neither
// reads), is not waited for without end: each wait has a limit that ends the connection with a
// clear error.
TEST_F(TransportClientRead, AReadThatGetsNothingEndsInAnErrorAtItsLimit) {
  client.SetReadLimitMs(300);
  EXPECT_THROW_MSG(client.ReadBlock(), EKRException, "Нет ответа за 300 мс");
  EXPECT_FALSE(client.Connected());
}

TEST_F(TransportClientRead, ASendThePeerTakesNothingOfEndsInAnErrorAtTheStallLimit) {
  client.SetSendStallLimitMs(300);
  const TCellHolder big(MakeCell(kCellStr, nullptr, 4 * 1024 * 1024));
  std::fill_n(CellData(big.get()), CellDataSize(big.get()) - 1, 'a');
  std::string error;
  // The peer reads nothing: once its buffers and ours are full, a send makes no progress.
  for (int i = 0; i < 64 && error.empty(); ++i) {
    try {
      client.SendBlock(big.get());
    } catch (const EKRException& e) {
      error = e.Message;
    }
  }
  EXPECT_TEXT_EQ("Нет приёма за 300 мс", error);
  EXPECT_FALSE(client.Connected());
}

TEST(TransportClientKeepAlive, SentOnlyAfterMoreThan20000msOfSilence) {
  struct TCase {
    std::uint32_t lastSend;
    std::uint32_t now;
    bool enabled;
    bool sent;
  };
  const TCase cases[] = {
      {1000, 1000, true, false},
      {1000, 21000, true, false},  // exactly 20000 ms: not yet
      {1000, 21001, true, true},
      {0xFFFFF000u, 0x00003000u, true, false},  // across the wrap: 16384 ms
      {0xFFFFF000u, 0x00003E21u, true, true},   // across the wrap: 20001 ms
      {1000, 900000, false, false},             // keep-alive switched off
  };
  TRawPeer peer;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lastSend << " -> " << c.now);
    TTestClock clock;
    TTransportClient client;
    client.SetTickSource(clock.Source());
    client.SetKeepAliveEnabled(c.enabled);
    clock.Now = c.lastSend;
    client.Connect(peer.Address());  // a new connection counts as a send
    TPeerConnection connection = peer.Accept();
    clock.Now = c.now;
    EXPECT_TRUE(client.KeepAlive());
    if (c.sent) {
      EXPECT_EQ(connection.Receive(4), HeaderWord(0));
      // The word counts as a send: the next one waits another 20000 ms.
      EXPECT_TRUE(client.KeepAlive());
    }
    EXPECT_FALSE(connection.Readable(0));
  }
}

TEST(TransportClientKeepAlive, IdleReaderSendsTheWordAndStillGetsTheBlock) {
  TRawPeer peer;
  TTestClock clock;
  TTransportClient client;
  client.SetTickSource(clock.Source());
  clock.Now = 5000;
  client.Connect(peer.Address());
  TPeerConnection connection = peer.Accept();

  TCellHolder block;
  std::thread reader([&] { block.reset(client.ReadBlock()); });
  // Two reads of the clock after the change: at least one poll saw the new time.
  auto pollsAt = [&](std::uint32_t now) {
    clock.Now = now;
    const int reads = clock.Reads;
    return test::WaitUntil([&] { return clock.Reads >= reads + 2; });
  };
  ASSERT_TRUE(pollsAt(25000));
  EXPECT_FALSE(connection.Readable(0));
  ASSERT_TRUE(pollsAt(25001));
  EXPECT_EQ(connection.Receive(4), HeaderWord(0));
  ASSERT_TRUE(pollsAt(25001));
  EXPECT_FALSE(connection.Readable(0));

  const TCellHolder answer(IntegerToCell(42));
  ASSERT_TRUE(connection.SendCell(answer.get()));
  reader.join();
  ASSERT_TRUE(block);
  EXPECT_TRUE(SameCell(block.get(), answer.get()));
}

TEST(TransportClientKeepAlive, NeverEntersABlockOnItsWay) {
  TRawPeer peer;
  TTestClock clock;
  TTransportClient client;
  client.SetTickSource(clock.Source());
  client.Connect(peer.Address());
  TPeerConnection connection = peer.Accept();

  // The peer reads nothing yet: the block fills the line and its sender waits in the middle.
  const TCellHolder big(MakeCell(kCellStr, nullptr, 6 * 1024 * 1024));
  std::fill_n(CellData(big.get()), CellDataSize(big.get()) - 1, 'b');
  std::thread sender([&] { client.SendBlock(big.get()); });
  auto queued = [&] {
    int bytes = 0;
    ::ioctl(connection.Fd, FIONREAD, &bytes);
    return bytes;
  };
  ASSERT_TRUE(test::WaitUntil([&] { return queued() > 0; }));
  for (int last = -1; last != queued();) {
    last = queued();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }

  // A keep-alive is long overdue while the reader polls.
  TCellHolder answer;
  std::thread reader([&] { answer.reset(client.ReadBlock()); });
  clock.Now = 1000000;
  const int reads = clock.Reads;
  ASSERT_TRUE(test::WaitUntil([&] { return clock.Reads >= reads + 2; }));

  // The peer drains the line slowly, so that the reader polls while the block is still going
  // out and the line has room for a word.
  TBytes received;
  while (received.size() < CellSize(big.get())) {
    const TBytes part = connection.Receive(
        std::min<std::size_t>(128 * 1024, CellSize(big.get()) - received.size()));
    if (part.empty()) break;
    received.insert(received.end(), part.begin(), part.end());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_TRUE(received == CellBytes(big.get()));
  sender.join();
  const TCellHolder reply(IntegerToCell(7));
  ASSERT_TRUE(connection.SendCell(reply.get()));
  reader.join();
  EXPECT_TRUE(SameCell(answer.get(), reply.get()));
}

}  // namespace
}  // namespace kr
