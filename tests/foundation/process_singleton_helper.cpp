// A program that keeps one instance per name, for the process singleton tests:
//
//   process_singleton_helper <name>
//
// A later instance prints "other" and ends with code 3 once it has asked the first one to come
// forward. The first prints "first", then "activated" each time it is asked, and ends with code 0
// when its standard input ends.
#include <unistd.h>

#include <cstdio>
#include <exception>

#include "foundation/jobs/process_singleton.h"

namespace {

void Say(const char* line) {
  std::fputs(line, stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  try {
    kr::TProcessSingleton singleton(argv[1]);
    if (singleton.ActivateOther()) {
      Say("other");
      return 3;
    }
    singleton.SetOnActivate([] { Say("activated"); });
    Say("first");
    char buffer[64];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
