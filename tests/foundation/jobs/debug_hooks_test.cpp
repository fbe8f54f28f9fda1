#include "foundation/jobs/debug_hooks.h"

#include <dlfcn.h>
#include <elf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/paths.h"
#include "platform/thread.h"
#include "support/build_paths.h"
#include "support/text_print.h"
#include "sys_log_lines.h"

namespace kr {

// Outside the anonymous namespace and never inlined, so that the program's exported names
// include it and a stack names it.
namespace debug_hooks_test {
__attribute__((noinline)) void LogStackFromHere(std::string_view source, std::string_view text) {
  LogStackTrace(source, text);
  asm volatile("");  // keeps the call from becoming a jump
}
__attribute__((noinline)) void RaiseFromHere(std::string_view message) {
  try {
    RaiseError(message);
  } catch (const EKRException&) {
  }
  asm volatile("");
}
}  // namespace debug_hooks_test

// Static, so that no module exports its name: only the symbol library names it.
constexpr int kStaticRaiseLine = __LINE__ + 3;  // the line of the RaiseError call below
__attribute__((noinline)) static void RaiseFromStaticFunction(std::string_view message) {
  try {
    RaiseError(message);
  } catch (const EKRException&) {
  }
  asm volatile("");
}

namespace {

using test::ChannelLines;
using test::ReadLogLines;
using test::TLogLine;
using test::U8;

class EDerivedAbort : public plat::EAbort {
 public:
  using EAbort::EAbort;
};

class EDerivedConvert : public plat::EConvertError {
 public:
  using EConvertError::EConvertError;
};

void Raise(const std::string& message) {
  try {
    RaiseError(message);
  } catch (const EKRException&) {
  }
}

// The program's start-up order: the log is open, the hooks are in and the quiet-error filter is
// added.
class DebugHooksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(folder_.Path().empty());
    LoadLogLibrary(test::kLogLibrary);
    InitSystemLog(3, plat::FromSystemPath((folder_.Path() / "test.log").string()), "");
    ASSERT_TRUE(TSysLog::Enabled());
    InitDebugHooks();
    AddExceptionLogFilter(QuietErrorFilter);
  }
  void TearDown() override {
    DoneDebugHooks();
    UnloadLogLibrary();
  }

  // The lines written since the last call.
  std::vector<TLogLine> NewLines() {
    std::vector<TLogLine> lines = ReadLogLines(folder_.Path() / "test.log");
    std::vector<TLogLine> fresh(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
    seen_ = lines.size();
    return fresh;
  }

  // Checks that `lines` begin with the three lines of one exception raised on `thread` with
  // `message` (UTF-8); returns the symbol text of the address line ("" without symbols).
  static std::string ExpectExceptionLines(const std::vector<TLogLine>& lines, size_t at,
                                          uint32_t thread, const std::string& message) {
    if (lines.size() < at + 3) {
      ADD_FAILURE() << "fewer than three lines";
      return {};
    }
    for (size_t i = at; i < at + 3; ++i) EXPECT_EQ("Debug", lines[i].Channel) << lines[i].Raw;
    EXPECT_EQ("-", lines[at].Text);
    const std::string& address = lines[at + 1].Text;
    const std::string head = "Exception at addr $";
    const std::string threadPart = " (thread #" + std::to_string(thread) + ")";
    EXPECT_EQ(head, address.substr(0, head.size())) << address;
    const size_t hexEnd = address.find_first_not_of("0123456789ABCDEF", head.size());
    EXPECT_GE(hexEnd - head.size(), 8u) << address;
    EXPECT_EQ(threadPart, address.substr(hexEnd, threadPart.size())) << address;
    EXPECT_EQ("\"" + message + "\"", lines[at + 2].Text);
    const std::string rest = address.substr(std::min(address.size(), hexEnd + threadPart.size()));
    return rest.empty() ? rest : rest.substr(1);
  }

  test::TTempFolder folder_;
  size_t seen_ = 0;
};

TEST_F(DebugHooksTest, RaiseWithoutSymbolsWritesExactlyThreeLines) {
  UnloadSymbolLibrary();
  ASSERT_FALSE(HasSymbols());
  Raise("Ошибка записи объекта");
  std::vector<TLogLine> lines = NewLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("", ExpectExceptionLines(lines, 0, plat::GetCurrentThreadId(),
                                     U8(u8"Ошибка записи объекта")));

  // The thread in the line is the raising one.
  uint32_t worker = 0;
  std::thread([&worker] {
    worker = plat::GetCurrentThreadId();
    Raise("В потоке");
  }).join();
  lines = NewLines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ("", ExpectExceptionLines(lines, 0, worker, U8(u8"В потоке")));
}

TEST_F(DebugHooksTest, RaiseWithSymbolsNamesTheRaiseAndWritesItsStack) {
  ASSERT_TRUE(HasSymbols());
  debug_hooks_test::RaiseFromHere("Сбой");
  const std::vector<TLogLine> lines = NewLines();
  ASSERT_GE(lines.size(), 4u);
  const std::string symbol =
      ExpectExceptionLines(lines, 0, plat::GetCurrentThreadId(), U8(u8"Сбой"));
  // The raise happens in RaiseError of the program itself.
  EXPECT_EQ(0u, symbol.find("kr::RaiseError(")) << symbol;
  EXPECT_NE(std::string::npos, symbol.find("+0x")) << symbol;
  EXPECT_NE(std::string::npos, symbol.find("(foundation_tests)")) << symbol;

  // The stack runs from the raise outward: RaiseError, then its caller.
  std::vector<TLogLine> stack(lines.begin() + 3, lines.end());
  ASSERT_EQ(stack.size(), ChannelLines(stack, "Stack").size()) << "lines other than the stack";
  ASSERT_LE(stack.size(), static_cast<size_t>(kMaxStackFrames));
  ASSERT_GE(stack.size(), 2u);
  EXPECT_EQ(0u, stack[0].Text.find("kr::RaiseError(")) << stack[0].Text;
  EXPECT_EQ(0u, stack[1].Text.find("kr::debug_hooks_test::RaiseFromHere(")) << stack[1].Text;
}

TEST_F(DebugHooksTest, RaiseInsideASharedLibraryIsLogged) {
  try {
    std::vector<int> empty;
    (void)empty.at(3);
  } catch (const std::out_of_range&) {
  }
  const std::vector<TLogLine> lines = ChannelLines(NewLines(), "Debug");
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(0u, lines[2].Text.find("\"vector::_M_range_check")) << lines[2].Text;
  EXPECT_NE(std::string::npos, lines[1].Text.find("libstdc++.so")) << lines[1].Text;
}

TEST_F(DebugHooksTest, ExpectedExceptionsAreNotLogged) {
  AddSilentExceptionClass<plat::EConvertError>();
  AddExceptionLogFilter([](const std::exception& error, bool& veto) {
    veto = std::string(error.what()) == "запрещено";
  });
  // Added after the vetoing filter, it clears the flag for that error: the veto must stand.
  AddExceptionLogFilter(QuietErrorFilter);

  struct Case {
    const char* name;
    std::function<void()> raise;
  };
  const std::vector<Case> cases = {
      {"quiet engine error", [] { RaiseError("тихая", true); }},
      {"EAbort", [] { plat::Abort(); }},
      {"descendant of EAbort", [] { throw EDerivedAbort("прервано"); }},
      {"silent class added by the program", [] { throw plat::EConvertError("не число"); }},
      {"descendant of that class", [] { throw EDerivedConvert("не дата"); }},
      {"vetoed by a filter", [] { RaiseError("запрещено"); }},
      {"thread-naming exception", [] { throw plat::Exception("External exception 406D1388"); }},
      {"not an std::exception", [] { throw 42; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      ADD_FAILURE() << "nothing raised";
    } catch (...) {
    }
    // A raise that must be logged proves the hook is working.
    Raise("маркер");
    const std::vector<TLogLine> lines = ChannelLines(NewLines(), "Debug");
    ASSERT_EQ(3u, lines.size());
    ExpectExceptionLines(lines, 0, plat::GetCurrentThreadId(), U8(u8"маркер"));
  }
}

TEST_F(DebugHooksTest, FilterThatRaisesNeitherVetoesNorReachesTheRaise) {
  UnloadSymbolLibrary();
  AddExceptionLogFilter([](const std::exception& error, bool& veto) {
    if (std::string(error.what()) == "исходная") RaiseError("сбой фильтра");
  });
  EXPECT_THROW_MSG(RaiseError("исходная"), EKRException, "исходная");
  const std::vector<TLogLine> lines = NewLines();
  ASSERT_EQ(3u, lines.size());
  ExpectExceptionLines(lines, 0, plat::GetCurrentThreadId(), U8(u8"исходная"));
}

TEST_F(DebugHooksTest, RemovedHooksLogNothingUntilInstalledAgain) {
  UnloadSymbolLibrary();
  RemoveExceptionHooks();
  Raise("без хука");
  EXPECT_TRUE(NewLines().empty());
  InstallExceptionHooks();
  Raise("с хуком");
  const std::vector<TLogLine> lines = NewLines();
  ASSERT_EQ(3u, lines.size());
  ExpectExceptionLines(lines, 0, plat::GetCurrentThreadId(), U8(u8"с хуком"));
}

// Raises inside an unlogged scope, nested or not, write nothing; only that thread's, and only
// while the scope lives.
TEST_F(DebugHooksTest, RaisesInAnUnloggedScopeWriteNothing) {
  UnloadSymbolLibrary();
  {
    TUnloggedRaises outer;
    Raise("снаружи");
    {
      TUnloggedRaises inner;
      Raise("внутри");
    }
    Raise("снова снаружи");
    std::thread other([] { Raise("другой поток"); });
    other.join();
  }
  Raise("после");
  const std::vector<TLogLine> lines = NewLines();
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ(U8(u8"\"другой поток\""), lines[2].Text);
  EXPECT_EQ("", ExpectExceptionLines(lines, 3, plat::GetCurrentThreadId(), U8(u8"после")));
}

// A limited scope writes its rate of raises and counts the rest: the next raise written tells
// the count first, and the scope's end tells what is left; an inner scope counts for itself, an
// unlogged one writes and counts nothing, and the raises of other threads are not the scope's.
TEST_F(DebugHooksTest, ALimitedScopeWritesItsRateAndCountsTheRest) {
  UnloadSymbolLibrary();
  std::uint64_t outerDropped = 0;
  {
    TLimitedRaises outer(2, 60000, "10.0.0.1:5000");
    for (int i = 0; i < 5; ++i) Raise("снаружи");
    {
      TLimitedRaises inner(1, 60000, "");
      Raise("внутри");
      Raise("внутри");
      {
        TUnloggedRaises unlogged;
        Raise("не в счет");
      }
      EXPECT_EQ(1u, inner.Dropped());
    }
    std::thread other([] { Raise("другой поток"); });
    other.join();
    outerDropped = outer.Dropped();
  }
  EXPECT_EQ(3u, outerDropped);
  std::vector<std::string> texts;
  for (const TLogLine& line : NewLines()) {
    if (line.Text != "-" && line.Text.rfind("Exception at", 0) != 0) texts.push_back(line.Text);
  }
  EXPECT_EQ((std::vector<std::string>{U8(u8"\"снаружи\""), U8(u8"\"снаружи\""),
                                      U8(u8"\"внутри\""), U8(u8"Пропущено исключений: 1"),
                                      U8(u8"\"другой поток\""),
                                      U8(u8"Пропущено исключений: 3 (10.0.0.1:5000)")}),
            texts);
}

TEST_F(DebugHooksTest, ConcurrentRaisesKeepEachExceptionsLinesTogether) {
  UnloadSymbolLibrary();
  constexpr int kThreads = 4;
  constexpr int kRaises = 25;
  std::vector<uint32_t> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids] {
      ids[static_cast<size_t>(t)] = plat::GetCurrentThreadId();
      for (int i = 0; i < kRaises; ++i) Raise(plat::Format("поток %d", {t}));
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<TLogLine> lines = NewLines();
  ASSERT_EQ(static_cast<size_t>(kThreads * kRaises * 3), lines.size());
  for (size_t at = 0; at < lines.size(); at += 3) {
    // The message names the thread; the address line must carry the same thread.
    const std::string& message = lines[at + 2].Text;
    ASSERT_GT(message.size(), 2u);
    const int t = message[message.size() - 2] - '0';
    ASSERT_TRUE(t >= 0 && t < kThreads) << message;
    ExpectExceptionLines(lines, at, ids[static_cast<size_t>(t)],
                         U8(u8"поток ") + std::to_string(t));
  }
}

TEST_F(DebugHooksTest, LogStackTraceWritesTheTextThenTheCallersFrames) {
  debug_hooks_test::LogStackFromHere("ControlAccess", "---> Постановка в очередь");
  std::vector<TLogLine> lines = NewLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines.size(), ChannelLines(lines, "ControlAccess").size());
  EXPECT_EQ(U8(u8"---> Постановка в очередь"), lines[0].Text);
  EXPECT_EQ(0u, lines[1].Text.find("kr::debug_hooks_test::LogStackFromHere(")) << lines[1].Text;

  // The default channel, and no text line for an empty text.
  debug_hooks_test::LogStackFromHere({}, {});
  lines = NewLines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.size(), ChannelLines(lines, "Stack").size());
  EXPECT_EQ(0u, lines[0].Text.find("kr::debug_hooks_test::LogStackFromHere(")) << lines[0].Text;
}

// The hooks with the symbol library of tools/krsym bound.
class DebugHooksSymbolLibraryTest : public DebugHooksTest {
 protected:
  void SetUp() override {
    DebugHooksTest::SetUp();
    LoadSymbolLibrary(test::kSymbolLibrary);
    ASSERT_TRUE(HasSymbols());
  }

  static std::string Describe(const void* address) {
    char text[kSymbolInfoSize] = {};
    SymbolInfo(address, text, sizeof text);
    return text;
  }
};

// Whether this test program carries line information (a ".debug_line" section): a build without
// debug information names functions but no files and lines.
bool ProgramHasLineInformation() {
  std::ifstream file("/proc/self/exe", std::ios::binary);
  Elf64_Ehdr header{};
  if (!file.read(reinterpret_cast<char*>(&header), sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum)
    return false;
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  file.seekg(static_cast<std::streamoff>(header.e_shoff));
  if (!file.read(reinterpret_cast<char*>(sections.data()),
                 static_cast<std::streamsize>(sections.size() * sizeof(Elf64_Shdr))))
    return false;
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  if (names.sh_size > (1u << 20)) return false;
  std::string table(names.sh_size, '\0');
  file.seekg(static_cast<std::streamoff>(names.sh_offset));
  if (!file.read(table.data(), static_cast<std::streamsize>(table.size()))) return false;
  for (const Elf64_Shdr& section : sections)
    if (section.sh_name < table.size() &&
        std::strcmp(table.c_str() + section.sh_name, ".debug_line") == 0)
      return section.sh_size > 0;
  return false;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST_F(DebugHooksSymbolLibraryTest, StackNamesStaticFunctionsWithFileAndLine) {
  if (!ProgramHasLineInformation())
    GTEST_SKIP() << "the test program has no line information (built without debug information)";
  RaiseFromStaticFunction("Сбой");
  const std::vector<TLogLine> lines = NewLines();
  ASSERT_GE(lines.size(), 4u);
  const std::string symbol =
      ExpectExceptionLines(lines, 0, plat::GetCurrentThreadId(), U8(u8"Сбой"));
  EXPECT_EQ(0u, symbol.find("kr::RaiseError(")) << symbol;
  EXPECT_NE(std::string::npos, symbol.find(" (foundation_tests) errors.cpp:")) << symbol;

  std::vector<TLogLine> stack(lines.begin() + 3, lines.end());
  ASSERT_EQ(stack.size(), ChannelLines(stack, "Stack").size()) << "lines other than the stack";
  ASSERT_GE(stack.size(), 3u);
  EXPECT_EQ(0u, stack[0].Text.find("kr::RaiseError(")) << stack[0].Text;
  // The caller's frame is the call itself: the static function, this file, the call's line.
  EXPECT_EQ(0u, stack[1].Text.find("kr::RaiseFromStaticFunction(")) << stack[1].Text;
  EXPECT_TRUE(EndsWith(stack[1].Text, " (foundation_tests) debug_hooks_test.cpp:" +
                                          std::to_string(kStaticRaiseLine)))
      << stack[1].Text;
  EXPECT_EQ(0u, stack[2].Text.find("kr::(anonymous namespace)::DebugHooksSymbolLibraryTest_"))
      << stack[2].Text;

  // A stack asked for names its frames the same way.
  debug_hooks_test::LogStackFromHere({}, {});
  const std::vector<TLogLine> asked = NewLines();
  ASSERT_GE(asked.size(), 2u);
  EXPECT_EQ(0u, asked[0].Text.find("kr::debug_hooks_test::LogStackFromHere(")) << asked[0].Text;
  EXPECT_NE(std::string::npos, asked[0].Text.find(" debug_hooks_test.cpp:")) << asked[0].Text;
}

TEST_F(DebugHooksSymbolLibraryTest, WithoutTheLibraryTheProgramsOwnSymbolsServe) {
  struct Case {
    const char* name;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"no file there", (folder_.Path() / kSymbolLibraryName).string()},
      {"a library without the entry", test::kLogLibrary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoadSymbolLibrary(c.path);
    ASSERT_TRUE(HasSymbols());
    RaiseFromStaticFunction("Сбой");
    const std::vector<TLogLine> lines = NewLines();
    ASSERT_GE(lines.size(), 5u);
    const std::string symbol =
        ExpectExceptionLines(lines, 0, plat::GetCurrentThreadId(), U8(u8"Сбой"));
    EXPECT_EQ(0u, symbol.find("kr::RaiseError(")) << symbol;
    EXPECT_TRUE(EndsWith(symbol, " (foundation_tests)")) << symbol;
    // The static function is no exported name: its frame is named after some other one.
    EXPECT_EQ(std::string::npos, lines[4].Text.find("RaiseFromStaticFunction")) << lines[4].Text;
    EXPECT_EQ(std::string::npos, lines[4].Text.find(".cpp:")) << lines[4].Text;
  }
}

TEST_F(DebugHooksSymbolLibraryTest, DescribesAddressesOfEveryModule) {
  const void* function = reinterpret_cast<const void*>(&RaiseFromStaticFunction);
  const std::string own = Describe(function);
  EXPECT_EQ(0u, own.find("kr::RaiseFromStaticFunction(")) << own;
  // The file and line only where the program carries line information.
  const bool lines = ProgramHasLineInformation();
  const std::string expected = lines ? ")+0x0 (foundation_tests) debug_hooks_test.cpp:"
                                     : ")+0x0 (foundation_tests)";
  EXPECT_NE(std::string::npos, own.find(expected)) << own;

  // An address in no module.
  EXPECT_EQ("$0000000000000010", Describe(reinterpret_cast<const void*>(0x10)));

  // A library loaded after the first description: the modules are reported again.
  const std::filesystem::path late = folder_.Path() / "liblate_symbols.so";
  std::filesystem::copy_file(test::kLogLibrary, late);
  void* library = ::dlopen(late.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << ::dlerror();
  const void* entry = ::dlsym(library, "LogWrite2");
  ASSERT_NE(nullptr, entry);
  const std::string text = Describe(entry);
  EXPECT_EQ(0u, text.find("LogWrite2+0x0 (liblate_symbols.so)")) << text;
  ::dlclose(library);

  // A short buffer holds the text's beginning.
  char shortText[12] = {};
  SymbolInfo(function, shortText, sizeof shortText);
  EXPECT_EQ(own.substr(0, sizeof shortText - 1), shortText);

  // Threads describing at once all get the whole text.
  std::vector<std::thread> threads;
  std::vector<int> wrong(4);
  for (size_t t = 0; t < wrong.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) wrong[t] += Describe(function) == own ? 0 : 1;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(std::vector<int>(wrong.size()), wrong);
}

TEST(DebugHooksRegistrationTest, SilentClassesKeepTheMostGeneralOnly) {
  InitDebugHooks();  // makes EAbort silent
  AddSilentExceptionClass<plat::EAbort>();
  AddSilentExceptionClass<EDerivedAbort>();
  AddSilentExceptionClass<plat::EConvertError>();
  const std::vector<const std::type_info*> classes = SilentExceptionClasses();
  DoneDebugHooks();
  ASSERT_EQ(2u, classes.size());
  EXPECT_EQ(typeid(plat::EAbort), *classes[0]);
  EXPECT_EQ(typeid(plat::EConvertError), *classes[1]);
  EXPECT_TRUE(SilentExceptionClasses().empty());
}

TEST(DebugHooksRegistrationTest, ShouldLogExceptionFollowsClassesAndFilters) {
  InitDebugHooks();
  AddExceptionLogFilter(QuietErrorFilter);
  struct Case {
    const char* name;
    std::function<bool()> shouldLog;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"engine error", [] { return ShouldLogException(EKRException("ошибка")); }, true},
      {"quiet engine error", [] { return ShouldLogException(EKRException("ошибка", true)); }, false},
      {"EAbort", [] { return ShouldLogException(plat::EAbort("стоп")); }, false},
      {"descendant of EAbort", [] { return ShouldLogException(EDerivedAbort("стоп")); }, false},
      {"class not registered", [] { return ShouldLogException(plat::EConvertError("x")); }, true},
      {"library error", [] { return ShouldLogException(std::runtime_error("x")); }, true},
      {"thread naming",
       [] { return ShouldLogException(plat::Exception("External exception 406D1388")); }, false},
      {"message only close to thread naming",
       [] { return ShouldLogException(plat::Exception("External exception 406D1389")); }, true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.shouldLog()) << c.name;
  DoneDebugHooks();
}

}  // namespace
}  // namespace kr
