// A program that the system-log tests start. It lies beside the logging library, opens the log
// with the library found in its own folder and writes numbered lines:
//
//   foundation_sys_log_helper FILE CHANNEL COUNT
//
// writes COUNT lines "строка N" followed by a long tail on CHANNEL into FILE. Exit code 0 when
// done, 1 on bad arguments or an error, 2 when no logging library was found.
#include <cstdlib>
#include <exception>
#include <string>

#include "foundation/jobs/sys_log.h"
#include "platform/codepage.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
  if (argc != 4) return 1;
  try {
    kr::InitSystemLog(3, kr::plat::FromSystemPath(argv[1]), "127.0.0.1:10000");
    if (!kr::TSysLog::Enabled()) return 2;
    const kr::TSysLog channel(kr::plat::Utf8ToAnsi(argv[2]));
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i)
      channel.WriteFmt("строка %d %s", {i, std::string(static_cast<size_t>(i % 5) * 700, 'ж')});
    kr::ShutdownSystemLog();
  } catch (const std::exception&) {
    return 1;
  }
  return 0;
}
