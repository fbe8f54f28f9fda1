// Shared helpers of the store engine tests: a temporary folder, small store geometries and
// stored object trees.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/route.h"
#include "platform/folder.h"
#include "storage/store/store_communicator.h"
#include "storage/store/store_interface.h"

namespace kr::storetest {

// A fresh folder under /tmp, removed with everything in it at the end of the test.
class TTempFolder {
 public:
  TTempFolder() {
    char pattern[] = "/tmp/kr_store_XXXXXX";
    const char* made = mkdtemp(pattern);
    Path = made ? made : "";
  }
  ~TTempFolder() { plat::DeleteTree(Path); }
  std::string File(std::string_view name) const { return Path + "/" + std::string(name); }
  std::string Path;
};

// Parameters with the default cluster size and a small bank: 32 clusters of 64 bytes, so a
// bank holds 1024 bytes of data (16 clusters).
inline TKRSParams SmallParams(const std::string& folder) {
  TKRSParams params;
  params.WorkPath = folder;
  params.ClasterSize = 64;
  params.ClastersByBank = 32;
  return params;
}

// A packed stored tree: user data of userDataSize bytes beginning with the number, and a root
// NODE holding the text, when one is given.
inline PCellTree MakeStoredTree(std::uint32_t number, std::string_view text = {},
                                std::uint32_t userDataSize = 32) {
  PCellTree tree = NewCellTree(userDataSize);
  SetTreeHeadNumber(tree, number);
  if (!text.empty()) {
    TRoute route = RouteFromArray({1});
    SetCellAtPath(tree, route, StringToCell(text));
    FreeRoute(route);
  }
  PackCellTreeInPlace(tree);
  return tree;
}

// The text at child 1 of a stored tree (see MakeStoredTree); "<нет>" for nil, "<пусто>" when
// the tree holds no text.
inline std::string StoredText(PConstCellTree tree) {
  if (!tree) return "<нет>";
  TRoute route = RouteFromArray({1});
  PConstCell cell = GetCellAtPath(tree, route);
  FreeRoute(route);
  return cell ? CellToString(cell) : "<пусто>";
}

// The contents the crash test's child writes and its parent expects back: transaction n, and
// object id as written when transaction n was applied. Each differs in length and letters.
inline std::string CrashTransactionText(std::uint32_t n) {
  return "tx " + std::to_string(n) + " " +
         std::string((n * 13) % 300, static_cast<char>('a' + n % 26));
}
inline std::string CrashObjectText(std::uint32_t id, std::uint32_t n) {
  return "obj " + std::to_string(id) + " tx " + std::to_string(n) + " " +
         std::string((n * 7) % 200, static_cast<char>('a' + (n + id) % 26));
}
// The store the crash test's child and parent open: small banks, frequent check points.
inline TKRSParams CrashStoreParams(const std::string& folder) {
  TKRSParams params;
  params.WorkPath = folder + "/WorkArea";
  params.RollbackPath = folder + "/RollBack";
  params.ClasterSize = 64;
  params.ClastersByBank = 64;
  params.RollBackPointFrequency = 5;
  params.PointsLimit = 3;
  return params;
}
// The objects transaction n writes: an object id and a list id.
inline std::vector<std::uint32_t> CrashObjectsOf(std::uint32_t n) {
  return {n % 10 + 1, 0x80000000u - (n % 3 + 1)};
}

inline std::vector<std::uint8_t> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kr::storetest
