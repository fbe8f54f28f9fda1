// Arbitrary bytes on a job-manager pipe: blocks are read one after another as the program's
// reader thread and the job manager read them, and each record is handed to the answer handler.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "foundation/jobs/long_job.h"

using namespace kr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static TLongJobMan* manager = new TLongJobMan("/nonexistent/zorovidi");
  static TLongJob* job = new TLongJob("{job}", "fuzz", 0, kLongJobStoppable, 0, manager);
  (void)job;

  plat::TPipe pipe = plat::CreatePipe();
  // Stay within what a pipe holds without a reader.
  const std::size_t count = size < 60000 ? size : 60000;
  if (count) pipe.WriteEnd.WriteBuffer(data, count);
  pipe.WriteEnd.Close();
  for (int i = 0; i < 1000; ++i) {
    bool ended = false;
    PCellTree block = nullptr;
    try {
      block = ReadJobMessage(pipe.ReadEnd, kMaxJobCommandSize, 10, {}, ended);
    } catch (const std::exception&) {
      break;
    }
    if (!block) break;
    TObjMaker record(TObjMaker::CreateOn, block, true);
    try {
      const std::int32_t command = record.ReadInteger(1);
      record.EnterChild(2);
      manager->HandleCommand(command, record);
      for (int n = 1; n <= 8; ++n) {
        try {
          (void)record.ReadString(n);
        } catch (const std::exception&) {
        }
      }
    } catch (const std::exception&) {
    }
  }
  return 0;
}
