// A program that the system-log tests start. It lies beside the logging library, opens the log
// with the library found in its own folder and writes numbered lines:
//
//   foundation_sys_log_helper FILE CHANNEL COUNT
//
// writes COUNT lines "строка N" followed by a long tail on CHANNEL into FILE. An empty FILE opens
// the log under its default name, which the program then prints on its standard output. Without
// a logging library beside it the program opens the log and writes all the same (every write is
// dropped). Exit code 0 when done, 1 on bad arguments or an error, 2 when done without a logging
// library.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  bool enabled = false;
  try {
    const std::string file = argv[1];
    kr::InitSystemLog(3, kr::plat::FromSystemPath(file), "127.0.0.1:10000");
    if (!kr::SystemLogInitialized()) return 1;
    if (file.empty()) std::printf("%s", kr::SystemLogFileName().c_str());
    enabled = kr::TSysLog::Enabled();
    const kr::TSysLog channel(kr::plat::Utf8ToAnsi(argv[2]));
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i)
      channel.WriteFmt("строка %d %s", {i, std::string(static_cast<size_t>(i % 5) * 700, 'ж')});
    kr::ShutdownSystemLog();
    if (kr::SystemLogInitialized()) return 1;
  } catch (const std::exception&) {
    return 1;
  }
  return enabled ? 0 : 2;
}
