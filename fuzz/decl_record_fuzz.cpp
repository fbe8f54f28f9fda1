// A metadata file of any bytes, read as the file keeper reads it: the file's tree is loaded and
// checked, a container is laid over it and the declaration keeper reads the declaration from it.
// Reading gives a declaration or an engine error, never a crash, a hang or a leak. A declaration
// that was read is saved and the saved record read again, both also without a fault, so that a
// declaration left inconsistent by the reader shows.
//
// From format version 1 on every type and role entry is a zlib stream, which random changes of
// the file's bytes nearly always break. Half of the mutations therefore expand one stored entry,
// change the expanded record and compress it back into the file, so that the readers of the
// records inside the entries are reached as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/registry/container_index_keeper.h"
#include "foundation/cells/obj_maker.h"
#include "fuzz_support.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/declaration.h"
#include "metadata/keeper/file_keeper.h"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size, std::size_t maxSize);

using namespace kr;

namespace {

// A container over a tree it owns, as the file keeper makes it.
std::unique_ptr<TContainerIndexKeeper> ContainerOver(PCellTree tree) {
  return std::make_unique<TContainerIndexKeeper>(
      std::make_unique<TObjMaker>(TObjMaker::CreateOn, tree, true));
}

using fuzz::TTreeGuard;

struct TRouteGuard {
  TRoute Route;
  ~TRouteGuard() { FreeRoute(Route); }
};

// Replaces one compressed entry of the type or role list (root slots 2 and 4) by a changed
// copy; the new file's size, or 0 when the input holds no such entry or the result does not fit.
std::size_t MutateEntry(std::uint8_t* data, std::size_t size, std::size_t maxSize, std::minstd_rand& random) {
  if (size < 12 || size > kMaxCellSize) return 0;
  try {
    CheckCellTreeBlock(data, size);
  } catch (const std::exception&) {
    return 0;
  }
  TTreeGuard tree{static_cast<PCellTree>(std::malloc(size))};
  if (!tree.Tree) return 0;
  std::memcpy(tree.Tree, data, size);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
  for (std::uint32_t list : {2u, 4u}) {
    TRouteGuard path{RouteFromArray({list})};
    const int count = CellTreeChildCount(tree.Tree, path.Route);
    for (int j = 1; j <= count; ++j) {
      TRouteGuard at{RouteFromArray({list, static_cast<std::uint32_t>(j)})};
      PConstCell cell = GetCellAtPath(static_cast<PConstCellTree>(tree.Tree), at.Route);
      if (cell && CellKind(cell) == kCellNone && CellDataSize(cell) > 0) entries.emplace_back(list, j);
    }
  }
  if (entries.empty()) return 0;
  const auto [list, record] = entries[random() % entries.size()];
  TRouteGuard at{RouteFromArray({list, record})};
  PConstCell cell = GetCellAtPath(static_cast<PConstCellTree>(tree.Tree), at.Route);
  std::vector<std::uint8_t> bytes;
  try {
    bytes = ZDecompressBuffer(CellData(cell), CellDataSize(cell), 0, kMaxCellSize);
  } catch (const std::exception&) {
    return 0;
  }
  const std::size_t room = bytes.size() + 256;
  bytes.resize(room);
  std::size_t length = LLVMFuzzerMutate(bytes.data(), room - 256, room);
  // Most changes keep the record's block size right; a changed length is told in its header.
  if (length >= 12 && random() % 4 != 0) SetCellHeader(bytes.data(), bytes[3], static_cast<std::uint32_t>(length));
  const std::vector<std::uint8_t> packed = ZCompressBuffer(bytes.data(), length, 3);
  try {
    SetCellAtPath(tree.Tree, at.Route, MakeCell(kCellNone, packed.data(), packed.size()));
    TTreeGuard file{PackCellTree(tree.Tree)};
    const std::size_t fileSize = CellSize(file.Tree);
    if (fileSize > maxSize) return 0;
    std::memcpy(data, file.Tree, fileSize);
    return fileSize;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size, std::size_t maxSize,
                                               unsigned int seed) {
  std::minstd_rand random(seed);
  if (random() % 2 == 0) {
    if (const std::size_t mutated = MutateEntry(data, size, maxSize, random)) return mutated;
  }
  return LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = kr::fuzz::ProcessPath("decl_record", ".xml");
  kr::fuzz::WriteFile(path, data, size);

  PCellTree tree = nullptr;
  try {
    tree = ReadMetaFile(path);
  } catch (const std::exception&) {
    return 0;
  }
  if (!tree) std::abort();  // the file was just written

  // The stored version text, as the save thread asks for it before every save.
  try {
    std::unique_ptr<TContainerIndexKeeper> container = ContainerOver(tree);
    (void)TomDeclarationKeeper::ReadVersionText(*container);
    tree = container->DetachTree();
  } catch (const std::exception&) {
    return 0;
  }

  std::unique_ptr<TDeclaration> declaration;
  {
    std::unique_ptr<TContainerIndexKeeper> container = ContainerOver(tree);
    TomDeclarationKeeper keeper;
    keeper.OnShowMessage = [](const std::string&) {};
    try {
      declaration = keeper.Read(*container);
    } catch (const std::exception&) {
      return 0;
    }
  }

  // What was read is walked whole by the writer, and what it wrote by the reader.
  PCellTree saved = nullptr;
  try {
    saved = TomDeclarationKeeper::SaveToRecord(*declaration);
  } catch (const std::exception&) {
    return 0;
  }
  try {
    (void)TomDeclarationKeeper::LoadFromRecord(saved);
  } catch (const std::exception&) {
  }
  FreeCellTree(saved);
  return 0;
}
