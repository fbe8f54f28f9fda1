// The far end of a TCP test: a listener on a free loopback port and plain POSIX reads and writes
// on the accepted connection, so that a test can send any bytes (broken headers, half blocks)
// and see exactly what the client sent.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell.h"
#include "platform/socket.h"

namespace kr::test {

using TBytes = std::vector<std::uint8_t>;

// A connected descriptor, closed with the object.
class TPeerConnection {
 public:
  TPeerConnection() = default;
  explicit TPeerConnection(int fd) : Fd(fd) {}
  TPeerConnection(TPeerConnection&& other) noexcept : Fd(other.Fd) { other.Fd = -1; }
  TPeerConnection& operator=(TPeerConnection&& other) noexcept {
    std::swap(Fd, other.Fd);
    return *this;
  }
  ~TPeerConnection() { Close(); }

  void Close() {
    if (Fd >= 0) ::close(Fd);
    Fd = -1;
  }
  bool Send(const void* data, std::size_t size) const {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
      const ssize_t sent = ::send(Fd, bytes, size, MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes += sent;
      size -= static_cast<std::size_t>(sent);
    }
    return true;
  }
  bool Send(const TBytes& bytes) const { return Send(bytes.data(), bytes.size()); }
  bool SendCell(PConstCell cell) const { return Send(cell, CellSize(cell)); }
  // Whether anything (data or the end of the stream) can be read within ms.
  bool Readable(int ms) const {
    pollfd entry{Fd, POLLIN, 0};
    return ::poll(&entry, 1, ms) > 0;
  }
  // Exactly n bytes, waiting up to 20 s for each part; fewer when the stream ends or stalls.
  TBytes Receive(std::size_t n) const {
    TBytes bytes(n);
    std::size_t got = 0;
    while (got < n && Readable(20000)) {
      const ssize_t r = ::recv(Fd, bytes.data() + got, n - got, 0);
      if (r <= 0) break;
      got += static_cast<std::size_t>(r);
    }
    bytes.resize(got);
    return bytes;
  }
  // One framed block as sent (header included), keep-alive words skipped; empty when the stream
  // ends first.
  TBytes ReceiveBlock() const {
    for (;;) {
      TBytes header = Receive(4);
      if (header.size() < 4) return {};
      const std::uint32_t word = LoadLE32(header.data());
      if (word == 0) continue;
      TBytes rest = Receive((word & 0xFFFFFF) - 4);
      header.insert(header.end(), rest.begin(), rest.end());
      return header;
    }
  }

  int Fd = -1;
};

// A listener on 127.0.0.1 and a free port.
class TRawPeer {
 public:
  TRawPeer() {
    Listener = plat::SocketListen(plat::LoopbackAddress(), 0, 4);
    EXPECT_NE(Listener, plat::INVALID_SOCKET);
    Port = plat::SocketLocalPort(Listener);
  }
  ~TRawPeer() { StopListening(); }
  TRawPeer(const TRawPeer&) = delete;
  TRawPeer& operator=(const TRawPeer&) = delete;

  // The next connection; the kernel completes a client's connect before this is called.
  TPeerConnection Accept() const { return TPeerConnection(plat::SocketAccept(Listener)); }
  void StopListening() {
    if (Listener != plat::INVALID_SOCKET) ::close(Listener);
    Listener = plat::INVALID_SOCKET;
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(Port); }

  plat::TSocket Listener = plat::INVALID_SOCKET;
  std::uint16_t Port = 0;
};

// A header word: kind in the high byte, size in the low 24 bits.
inline TBytes HeaderWord(std::uint32_t word) {
  TBytes bytes(4);
  StoreLE32(bytes.data(), word);
  return bytes;
}

inline TBytes CellBytes(PConstCell cell) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(cell);
  return TBytes(p, p + CellSize(cell));
}

}  // namespace kr::test
