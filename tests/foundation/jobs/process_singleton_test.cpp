/*
 * Checks the rule of one instance per name, first with several singletons inside this process,
 * then with helper programs. Whoever holds a name's marker is the first instance; ActivateOther in
 * a later one runs the holder's callback and returns true, or returns false when there is no other
 * to ask. The process tests drive a helper through two pipes: it reports by lines on its output
 * and ends when its input closes.
 */
#include "foundation/jobs/process_singleton.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <string>

#include "foundation/base/utils.h"
#include "platform/pipe.h"
#include "platform/process.h"
#include "platform/sync.h"
#include "support/build_paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Names of their own, so that runs of the tests side by side never meet.
std::string UniqueName() { return "KrTest-" + NewGuidHex(); }

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat looks at the entry itself, so a symbolic link counts even when its target is gone.
  return ::lstat(path.c_str(), &info) == 0;
}

TEST(TProcessSingleton, MarkerNamesAreSafeFileNames) {
  struct TCase {
    std::string Name;
    std::string Base;
  };
  // Letters of the Latin alphabet, digits, dots, underscores and hyphens stay; other bytes become
  // a percent sign and two hex digits. The bytes are those of the engine's code page, so one
  // Cyrillic letter gives one escape: "М" is %CC. Escaping "~" keeps a short name from looking
  // like the digest form, which starts with "ps~".
  const TCase cases[] = {
      {"App_1.2-x", "psApp_1.2-x"},
      {"Мой учёт/1", "ps%CC%EE%E9%20%F3%F7%B8%F2%2F1"},
      {"../x", "ps..%2Fx"},
      {"~", "ps%7E"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Base, TProcessSingleton::MarkerBaseName(c.Name));

  // Too long for a socket's name: the digest stands in, and differs between names.
  const std::string longName(100, 'a');
  const std::string base = TProcessSingleton::MarkerBaseName(longName);
  // The prefix "ps~" takes 3 characters and the digest the other 32, however long the name is.
  EXPECT_EQ(35u, base.size());
  EXPECT_EQ(0u, base.rfind("ps~", 0));
  EXPECT_NE(base, TProcessSingleton::MarkerBaseName(longName + "b"));
}

TEST(TProcessSingleton, AloneItFindsNoOtherInstance) {
  const std::string name = UniqueName();
  TProcessSingleton singleton(name);
  EXPECT_TRUE(singleton.HoldsMarker());
  EXPECT_FALSE(singleton.ActivateOther());  // its own marker is never the other instance
  EXPECT_TRUE(singleton.HoldsMarker());

  // Names with characters a file name cannot hold work all the same, inside the folder.
  TProcessSingleton odd("../Учёт/" + name);
  EXPECT_TRUE(odd.HoldsMarker());
  EXPECT_FALSE(odd.ActivateOther());
}

TEST(TProcessSingleton, EmptyNameMakesNoMarker) {
  TProcessSingleton first("");
  TProcessSingleton second("");
  EXPECT_FALSE(first.HoldsMarker());
  // Two singletons with an empty name live side by side here, yet neither counts as the other's
  // instance.
  EXPECT_FALSE(second.ActivateOther());
}

TEST(TProcessSingleton, LaterInstanceAsksTheFirstToComeForward) {
  const std::string name = UniqueName();
  TProcessSingleton first(name);
  std::atomic<int> activations{0};
  plat::TEvent activated(false, false);
  first.SetOnActivate([&] {
    // The count goes up before the event is set, so a test woken by the event already sees the new
    // count.
    ++activations;
    activated.SetEvent();
  });

  TProcessSingleton second(name);
  EXPECT_FALSE(second.HoldsMarker());
  EXPECT_TRUE(second.ActivateOther());
  EXPECT_EQ(plat::wrSignaled, activated.WaitFor(20000));
  EXPECT_TRUE(second.ActivateOther());
  EXPECT_EQ(plat::wrSignaled, activated.WaitFor(20000));
  EXPECT_EQ(2, activations.load());

  // Another name is another program.
  TProcessSingleton stranger(UniqueName());
  EXPECT_TRUE(stranger.HoldsMarker());
  EXPECT_FALSE(stranger.ActivateOther());
}

TEST(TProcessSingleton, MarkerPassesOnWhenTheFirstEnds) {
  const std::string name = UniqueName();
  auto first = std::make_unique<TProcessSingleton>(name);
  TProcessSingleton second(name);
  ASSERT_FALSE(second.HoldsMarker());
  first.reset();
  // ActivateOther does more than ask: finding the first gone, it takes the free marker itself, so
  // the second becomes the holder without being created anew, and a third can then reach it.
  EXPECT_FALSE(second.ActivateOther());
  EXPECT_TRUE(second.HoldsMarker());
  TProcessSingleton third(name);
  EXPECT_TRUE(third.ActivateOther());
}

// --- Two processes -------------------------------------------------------------------------------

struct THelper {
  plat::TProcess Process;
  plat::TPipeHandle Input;   // closing it ends the helper
  plat::TPipeHandle Output;
};

THelper StartHelper(const std::string& name) {
  plat::TPipe input = plat::CreatePipe();
  plat::TPipe output = plat::CreatePipe();
  plat::TProcessStartup startup;
  startup.StdInput = input.ReadEnd.Handle();
  startup.StdOutput = output.WriteEnd.Handle();
  THelper helper;
  helper.Process = plat::CreateProcess(test::kSingletonHelper, {name}, startup);
  // Just the test's ends of the pipes move into the result; the ends handed to the child stay with
  // the local pipes.
  helper.Input = std::move(input.WriteEnd);
  helper.Output = std::move(output.ReadEnd);
  return helper;
}

// The next line the helper prints; empty when it prints nothing in time.
std::string ReadLine(plat::TPipeHandle& pipe) {
  // Reading byte by byte leaves whatever follows the line break in the pipe for the next call. The
  // time limit applies to each byte, and a line cut short by it is returned as far as it came.
  std::string line;
  char c = 0;
  while (pipe.ReadBuffer(&c, 1, 20000) && c != '\n') line += c;
  return line;
}

TEST(TProcessSingleton, SecondProcessEndsAfterActivatingTheFirst) {
  const std::string name = UniqueName();
  THelper first = StartHelper(name);
  // The helper prints this after setting its callback, so from here on it holds the marker and can
  // answer a second process.
  ASSERT_EQ("first", ReadLine(first.Output));

  THelper second = StartHelper(name);
  ASSERT_EQ(plat::wrSignaled, second.Process.WaitFor(20000));
  EXPECT_EQ(3, second.Process.ExitCode());
  EXPECT_EQ("other", ReadLine(second.Output));
  EXPECT_EQ("activated", ReadLine(first.Output));

  // The end of its input breaks the helper's read loop, which gives exit code 0.
  first.Input.Close();
  ASSERT_EQ(plat::wrSignaled, first.Process.WaitFor(20000));
  EXPECT_EQ(0, first.Process.ExitCode());
}

TEST(TProcessSingleton, MarkerOfAKilledProcessBlocksNobody) {
  const std::string name = UniqueName();
  const std::string socket =
      TProcessSingleton::MarkerFolder() + "/" + TProcessSingleton::MarkerBaseName(name) + ".sock";
  THelper first = StartHelper(name);
  ASSERT_EQ("first", ReadLine(first.Output));
  first.Process.Terminate(0);  // killed: no chance to clean up
  // Makes sure the case is real: the socket file outlived its process, so the next instance must
  // take the marker although the file is there.
  ASSERT_TRUE(Exists(socket));

  TProcessSingleton next(name);
  EXPECT_TRUE(next.HoldsMarker());
  EXPECT_FALSE(next.ActivateOther());
}

}  // namespace
}  // namespace kr
