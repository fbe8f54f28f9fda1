/*
 * Exercises both ends of TPipe against real kernel pipes: descriptor flags, blocking and timed
 * reads, and how a closed peer shows up at the other end. Where the data exceeds what a pipe holds
 * by default, a second thread works on one end so that the test does not wait for itself.
 */
#include "platform/pipe.h"

#include "support/text_print.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace kr::plat {
namespace {

// The i / 251 term shifts the sequence so that it does not repeat every 256 bytes: byte 0 is 0,
// but byte 256 is 1792 + 1, stored as 1. A lost or swapped block can thus show up in the
// comparison.
std::vector<char> Pattern(size_t size) {
  std::vector<char> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + i / 251);
  return data;
}

TEST(Pipe, EndsAreCloseOnExec) {
  TPipe pipe = CreatePipe();
  for (int fd : {pipe.ReadEnd.Handle(), pipe.WriteEnd.Handle()}) {
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  }
}

TEST(Pipe, WriteWithoutReaderRaisesInsteadOfKilling) {
  TPipe pipe = CreatePipe();
  pipe.ReadEnd.Close();
  const char data[] = "lost";
  try {
    pipe.WriteEnd.WriteBuffer(data, sizeof data);
    ADD_FAILURE() << "the write did not raise";
  } catch (const EPipeError& e) {
    EXPECT_EQ(EPIPE, e.ErrorCode);
  }
  // The signal the write raised was taken away, not left pending for later.
  sigset_t pending;
  sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(Pipe, ExactReadsOfWritesLargerThanThePipe) {
  TPipe pipe = CreatePipe();
  const std::vector<char> sent = Pattern(1 << 20);
  // A megabyte does not fit in a pipe by default, so writing it on this thread would block before
  // the first read.
  std::thread writer([&] {
    pipe.WriteEnd.WriteBuffer(sent.data(), sent.size());
    pipe.WriteEnd.Close();
  });
  std::vector<char> got(sent.size());
  // Odd block sizes: every read has to gather what several writes delivered.
  size_t done = 0;
  // Blocks grow as 1, 4, 13, 40 and so on; the last is cut to the 650002 bytes that remain.
  for (size_t block = 1; done < got.size(); block = block * 3 + 1) {
    const size_t n = std::min(block, got.size() - done);
    pipe.ReadEnd.ReadBuffer(got.data() + done, n);
    done += n;
  }
  writer.join();
  EXPECT_TRUE(sent == got);
  char extra;
  EXPECT_EQ(0u, pipe.ReadEnd.Read(&extra, 1));  // the end of the data
}

TEST(Pipe, EndOfDataInsideABlockRaises) {
  TPipe pipe = CreatePipe();
  pipe.WriteEnd.WriteBuffer("abc", 3);
  pipe.WriteEnd.Close();
  char buffer[8];
  EXPECT_THROW_MSG(pipe.ReadEnd.ReadBuffer(buffer, 8), EPipeError,
                   "Канал закрыт до конца блока данных");
}

TEST(Pipe, ReadWithTimeOut) {
  TPipe pipe = CreatePipe();
  char buffer[4] = {};
  // Silence before the first byte gives a plain false and no exception, so the caller may try
  // again.
  EXPECT_FALSE(pipe.ReadEnd.ReadBuffer(buffer, 4, 0));
  EXPECT_FALSE(pipe.ReadEnd.ReadBuffer(buffer, 4, 20));

  pipe.WriteEnd.WriteBuffer("wxyz", 4);
  ASSERT_TRUE(pipe.ReadEnd.ReadBuffer(buffer, 4, 5000));
  EXPECT_EQ(0, std::memcmp(buffer, "wxyz", 4));

  // Part of a block, then silence: the block cannot be completed.
  pipe.WriteEnd.WriteBuffer("ab", 2);
  EXPECT_THROW(pipe.ReadEnd.ReadBuffer(buffer, 4, 20), EPipeError);

  pipe.WriteEnd.Close();
  // At most two bytes can still be there and no writer is left, so a block of four cannot be
  // filled.
  EXPECT_THROW(pipe.ReadEnd.ReadBuffer(buffer, 4, 5000), EPipeError);
}

TEST(Pipe, BytesAvailable) {
  TPipe pipe = CreatePipe();
  EXPECT_EQ(0u, pipe.ReadEnd.BytesAvailable());
  pipe.WriteEnd.WriteBuffer("12345", 5);
  EXPECT_EQ(5u, pipe.ReadEnd.BytesAvailable());
  char buffer[2];
  pipe.ReadEnd.ReadBuffer(buffer, 2);
  EXPECT_EQ(3u, pipe.ReadEnd.BytesAvailable());
}

// Has to exist although empty: ignoring SIGUSR1 would not interrupt a read, and its default action
// would end the process.
void NoteSignal(int) {}

TEST(Pipe, InterruptedReadsCarryOn) {
  // A handler without SA_RESTART makes a blocked read return EINTR.
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction old {};
  ASSERT_EQ(0, sigaction(SIGUSR1, &action, &old));

  TPipe pipe = CreatePipe();
  const std::vector<char> sent = Pattern(100000);
  std::vector<char> got(sent.size());
  std::atomic<bool> done{false};
  std::thread reader([&] {
    pipe.ReadEnd.ReadBuffer(got.data(), got.size());
    done = true;
  });
  const pthread_t readerThread = reader.native_handle();
  for (size_t i = 0; i < sent.size(); i += 10000) {
    // Ten signals, one before each 10000-byte write, make it likely that some hit the reader while
    // it is blocked.
    pthread_kill(readerThread, SIGUSR1);
    pipe.WriteEnd.WriteBuffer(sent.data() + i, 10000);
  }
  reader.join();
  EXPECT_TRUE(done);
  EXPECT_TRUE(sent == got);
  sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace kr::plat
