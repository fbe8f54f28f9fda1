// Helpers shared by the fuzz targets that hand their input to a reader through a file.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"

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

namespace detail {

// Removes every entry of /tmp named "kr_<name>_<pid>..." for one of `names`: with `pid` 0 those of
// processes that no longer run (what a crashed run left), else those of `pid`.
inline void RemoveProcessFiles(const std::set<std::string>& names, pid_t pid) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string file = entry.path().filename().string();
    for (const std::string& name : names) {
      const std::string prefix = "kr_" + name + "_";
      if (file.compare(0, prefix.size(), prefix) != 0) continue;
      const long owner = std::strtol(file.c_str() + prefix.size(), nullptr, 10);
      const bool gone = owner > 0 && ::kill(static_cast<pid_t>(owner), 0) != 0 && errno == ESRCH;
      if (pid == 0 ? gone : owner == pid) std::filesystem::remove_all(entry.path(), ec);
    }
  }
}

struct TProcessFiles {
  std::mutex Lock;
  std::set<std::string> Names;
};

inline TProcessFiles& ProcessFiles() {
  static TProcessFiles* files = new TProcessFiles;  // alive through the exit handlers
  return *files;
}

}  // namespace detail

// A path under /tmp unique to this process: "/tmp/kr_<name>_<pid><suffix>". The first use of a
// name removes what crashed runs of the target left, and the process removes its own files when
// it exits.
inline std::string ProcessPath(const std::string& name, const std::string& suffix = {}) {
  detail::TProcessFiles& files = detail::ProcessFiles();
  std::lock_guard<std::mutex> guard(files.Lock);
  if (files.Names.insert(name).second) {
    detail::RemoveProcessFiles({name}, 0);
    if (files.Names.size() == 1)
      std::atexit([] { detail::RemoveProcessFiles(detail::ProcessFiles().Names, ::getpid()); });
  }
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

// Flags a target runs with unless the command line says otherwise: put before the command line's
// own (libFuzzer reads its flags after LLVMFuzzerInitialize, and a later flag wins), for the
// process's life. The targets over the window layer or a whole model pass "-entropic=0": each of
// their inputs reaches tens of thousands of features, and the entropic schedule's bookkeeping of
// rare features costs the product of those counts per input until most features have been seen
// hundreds of times, so it took five to ten times the input's own time.
inline void UseDefaultFlags(int* argc, char*** argv, std::initializer_list<const char*> flags) {
  if (!argc || !argv || *argc < 1) return;
  static std::vector<char*>* args = new std::vector<char*>;  // read by libFuzzer for the whole run
  args->assign(*argv, *argv + 1);
  for (const char* flag : flags) args->push_back(const_cast<char*>(flag));
  args->insert(args->end(), *argv + 1, *argv + *argc);
  args->push_back(nullptr);
  *argc = static_cast<int>(args->size() - 1);
  *argv = args->data();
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

// Owns a cell tree for the length of one input.
struct TTreeGuard {
  explicit TTreeGuard(PCellTree tree) : Tree(tree) {}
  ~TTreeGuard() { FreeCellTree(Tree); }
  TTreeGuard(const TTreeGuard&) = delete;
  TTreeGuard& operator=(const TTreeGuard&) = delete;
  PCellTree Tree;
};

// The input copied into an aligned block, as readers get a record from a transport or a file:
// only when it is a sound cell tree (CheckCellTreeBlock); empty otherwise.
inline std::vector<std::uint64_t> SoundTreeBlock(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint64_t> block((size + 7) / 8 + 1, 0);
  if (size > 0) std::memcpy(block.data(), data, size);
  try {
    CheckCellTreeBlock(block.data(), size);
  } catch (const std::exception&) {
    block.clear();
  }
  return block;
}

// The input as one tree cell (at least 4 bytes): its bytes in a block of their own, the first
// four overwritten by a tree cell's header of the input's size, as the component loaders get a
// record. The tree inside is not checked.
inline TCellHolder InputAsTreeCell(const std::uint8_t* data, std::size_t size) {
  auto* block = static_cast<std::uint8_t*>(std::malloc(size));
  std::memcpy(block, data, size);
  SetCellHeader(block, kCellTree, static_cast<std::uint32_t>(size));
  return TCellHolder(reinterpret_cast<PCell>(block));
}

}  // namespace kr::fuzz
