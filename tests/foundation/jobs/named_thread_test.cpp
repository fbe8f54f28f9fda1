/*
 * Checks that a thread's name reaches the system: a probe thread reads its own name back while it
 * runs, and the tests compare that with the given name or the class name.
 */
#include "foundation/jobs/named_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

#include "platform/codepage.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Records the name the system gives the running thread.
class TProbeThread : public TNamedThread {
 public:
  using TNamedThread::TNamedThread;
  std::string SeenName;

 protected:
  void Execute() override {
    TNamedThread::Execute();
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    SeenName = plat::Utf8ToAnsi(name);
  }
};

std::string NameSeenBy(TProbeThread& thread) {
  thread.Start();
  // SeenName is written on the other thread, so it may be read only after this wait.
  thread.WaitFor();
  return thread.SeenName;
}

TEST(TNamedThread, NamesTheRunningThread) {
  TProbeThread thread("Журнал");
  EXPECT_TEXT_EQ("Журнал", NameSeenBy(thread));
}

TEST(TNamedThread, GoesByItsClassNameWithoutAName) {
  TProbeThread thread;
  EXPECT_TEXT_EQ("TProbeThread", NameSeenBy(thread));
}

}  // namespace
}  // namespace kr
