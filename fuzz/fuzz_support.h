// Helpers shared by the fuzz targets that hand their input to a reader through a file.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/file.h"
#include "storage/store/store_communicator.h"
#include "storage/store/store_interface.h"

namespace kr::fuzz {

// The files of a fuzz run are scratch copies: the engine's writers skip their syncs to the disk,
// which would otherwise take most of each input's time. Set once, before the first input.
inline const bool kDiskSyncOff = [] {
  plat::SetDiskSyncEnabled(false);
  return true;
}();

// A path under /tmp unique to this process: "/tmp/kr_<name>_<pid><suffix>".
inline std::string ProcessPath(const std::string& name, const std::string& suffix = {}) {
  return "/tmp/kr_" + name + "_" + std::to_string(::getpid()) + suffix;
}

// Writes the bytes as the whole file; a file that cannot be written ends the run, since every
// later result would be meaningless.
inline void WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

// Store geometry for bank readers: 64-byte clusters, 1024 per bank.
inline TKrsCommunicator& SmallBankCommunicator() {
  static TKRSParams params = [] {
    TKRSParams p;
    p.WorkPath = "/tmp";
    p.ClasterSize = 64;
    p.ClastersByBank = 1024;
    return p;
  }();
  static TKrsCommunicator communicator(params);
  return communicator;
}

}  // namespace kr::fuzz
