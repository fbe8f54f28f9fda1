/*
 * Collects cells as nodes in a growing pool and their data in one shared byte buffer, then turns
 * what hangs from the root into a tree block. References between nodes are pool index + 1, so 0
 * can mean empty, and they survive the pool moving in memory. Writes first make the way, then
 * create the new node, and hook it in last. A replaced node is merely unhooked: it and its bytes
 * stay until Clear, but output walks from a reference and so skips it. Output either computes the
 * exact size and packs in one pass, or replays the nodes as path writes.
 */
#include "foundation/cells/cell_tree_builder.h"

#include <cstring>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_line.h"

namespace kr {

namespace {

constexpr const char* kBuilderBadPath = "Задан неверный путь к ячейке";
constexpr const char* kBuilderTooLarge = "Размер ячейки >8Mb";
// Header, root reference and the user-data cell header of a tree without header bytes.
constexpr std::size_t kBuilderTreeHeader = 12;
// Trees that a builder takes in come from the engine's own writes; a deeper one is refused
// rather than walked on the stack.
constexpr int kBuilderMaxDepth = 4096;

bool SlotsFit(std::uint32_t slots) {
  // Widening before the multiplication matters where size_t has 64 bits: 0x40000000 slots times 4
  // would wrap to 0 in 32 bits and pass.
  return static_cast<std::size_t>(slots) * 4 <= kMaxCellSize - 4;
}

}  // namespace

void TCellTreeBuilder::Clear() {
  // FNodes keeps its elements, and with them the capacity of their slot vectors; resetting FUsed
  // makes NewNode hand them out again from index 0.
  FUsed = 0;
  FBytes.clear();
  FRoot = 0;
}

// Returns the pool index, not a reference; callers add 1 before storing it. Growing the pool can
// move every node, so a TNode& or Place result taken before this call must not be used after it. A
// recycled node still holds its old values, hence the reset of each field.
std::uint32_t TCellTreeBuilder::NewNode(bool container) {
  if (FUsed == FNodes.size()) FNodes.emplace_back();
  TNode& node = FNodes[FUsed];
  node.Container = container;
  node.Kind = container ? kCellNode : 0;
  node.DataAt = 0;
  node.DataSize = 0;
  node.Slots.clear();
  return static_cast<std::uint32_t>(FUsed++);
}

// On an empty builder, steps {2, 3} make node 0 with 2 slots (root = 1), then node 1 with 3 slots,
// stored as 2 in slot 2 of node 0. The answer is owner 2, slot 3. With count 0 the answer is 0, 0,
// which Place maps to the root itself.
void TCellTreeBuilder::MakeWay(const std::uint32_t* steps, int count, std::uint32_t& owner,
                               std::uint32_t& slot) {
  owner = 0;
  slot = 0;
  for (int i = 0; i < count; ++i) {
    const std::uint32_t step = steps[i];
    if (step == 0) RaiseError(kBuilderBadPath);
    std::uint32_t ref = Place(owner, slot);
    if (ref == 0 || !FNodes[ref - 1].Container) {
      // A missing place or a data cell on the way becomes a NODE of step slots.
      if (!SlotsFit(step)) RaiseError(kBuilderTooLarge);
      const std::uint32_t made = NewNode(true);
      FNodes[made].Slots.assign(step, 0);
      ref = made + 1;
      // Place is looked up again here because NewNode may have moved the vector that holds the
      // slot.
      Place(owner, slot) = ref;
    } else if (FNodes[ref - 1].Slots.size() < step) {
      if (!SlotsFit(step)) RaiseError(kBuilderTooLarge);
      FNodes[ref - 1].Slots.resize(step, 0);
    }
    owner = ref;
    slot = step;
  }
}

// Zero steps give the root. A step of 0, a step past the last slot or a step below a data cell
// gives 0 instead of raising, and nothing is created.
std::uint32_t TCellTreeBuilder::Find(const std::uint32_t* steps, int count) const {
  std::uint32_t ref = FRoot;
  for (int i = 0; i < count && ref != 0; ++i) {
    const TNode& node = FNodes[ref - 1];
    const std::uint32_t step = steps[i];
    if (!node.Container || step == 0 || step > node.Slots.size()) return 0;
    ref = node.Slots[step - 1];
  }
  return ref;
}

void TCellTreeBuilder::SetData(const std::uint32_t* steps, int count, std::uint8_t kind,
                               const void* data, std::uint32_t size) {
  if (static_cast<std::size_t>(size) > kMaxCellSize - 4) RaiseError(kBuilderTooLarge);
  std::uint32_t owner = 0, slot = 0;
  MakeWay(steps, count, owner, slot);
  const std::uint32_t made = NewNode(false);
  TNode& node = FNodes[made];
  node.Kind = kind;
  // Data is kept as an offset, since FBytes can move as it grows.
  node.DataAt = static_cast<std::uint32_t>(FBytes.size());
  node.DataSize = size;
  if (size) {
    if (data) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      FBytes.insert(FBytes.end(), bytes, bytes + size);
    } else {
      FBytes.resize(FBytes.size() + size, 0);
    }
  }
  // Hooked in last, so the place keeps its former content until the new node is complete.
  Place(owner, slot) = made + 1;
}

bool TCellTreeBuilder::KindAt(const std::uint32_t* steps, int count, std::uint8_t& kind) const {
  const std::uint32_t ref = Find(steps, count);
  if (ref == 0) return false;
  kind = FNodes[ref - 1].Kind;
  return true;
}

// Copies a cell and its descendants into the pool and returns a reference that is not hooked in
// anywhere yet. The root comes in at depth 0.
std::uint32_t TCellTreeBuilder::Import(PConstCell cell, const TCellTreeReader& reader, int depth) {
  if (depth > kBuilderMaxDepth) RaiseError("Повреждено дерево ячеек: слишком глубокая вложенность");
  if (CellKind(cell) != kCellNode) {
    const std::uint32_t size = CellDataSize(cell);
    const std::uint32_t at = static_cast<std::uint32_t>(FBytes.size());
    if (size) FBytes.insert(FBytes.end(), CellData(cell), CellData(cell) + size);
    const std::uint32_t made = NewNode(false);
    FNodes[made].Kind = CellKind(cell);
    FNodes[made].DataAt = at;
    FNodes[made].DataSize = size;
    return made + 1;
  }
  const std::uint32_t slots = CellDataSize(cell) / 4;
  const std::uint32_t made = NewNode(true);
  FNodes[made].Slots.assign(slots, 0);
  for (std::uint32_t i = 1; i <= slots; ++i) {
    if (PConstCell child = reader.Child(cell, i)) {
      const std::uint32_t ref = Import(child, reader, depth + 1);
      // The recursive call can move the pool, so the parent is indexed again through made. A slot
      // for which the reader gives nil keeps the 0 from assign.
      FNodes[made].Slots[i - 1] = ref;
    }
  }
  return made + 1;
}

void TCellTreeBuilder::PutTree(const std::uint32_t* steps, int count, PConstCellTree tree) {
  const TCellTreeReader reader(tree);
  PConstCell root = reader.Root();
  if (!root) {
    // As ClearCellAtPath: only a place that exists is emptied.
    if (count == 0) {
      FRoot = 0;
      return;
    }
    const std::uint32_t owner = Find(steps, count - 1);
    if (owner == 0) return;
    TNode& node = FNodes[owner - 1];
    const std::uint32_t step = steps[count - 1];
    if (node.Container && step != 0 && step <= node.Slots.size()) node.Slots[step - 1] = 0;
    return;
  }
  std::uint32_t owner = 0, slot = 0;
  MakeWay(steps, count, owner, slot);
  const std::uint32_t ref = Import(root, reader, 0);
  // If Import raises, this place still has its former content, although the way to it has been
  // made.
  Place(owner, slot) = ref;
}

// Creates each NODE at its full slot count before its children, so writing them never widens it.
// The route is shared by the whole recursion, so each append needs its matching pop.
void TCellTreeBuilder::Export(std::uint32_t ref, PCellTree tree, TRoute& route) const {
  const TNode& node = FNodes[ref - 1];
  if (!node.Container) {
    SetCellAtPath(tree, route,
                  MakeCell(node.Kind, node.DataSize ? FBytes.data() + node.DataAt : nullptr,
                           node.DataSize));
    return;
  }
  NewNodeAtPath(tree, route, static_cast<int>(node.Slots.size()));
  for (std::size_t i = 0; i < node.Slots.size(); ++i) {
    if (node.Slots[i] == 0) continue;
    RouteAppend(route, static_cast<std::uint32_t>(i + 1));
    Export(node.Slots[i], tree, route);
    RoutePop(route, 1);
  }
}

PCellTree TCellTreeBuilder::CopyOut(const std::uint32_t* steps, int count) const {
  PCellTree tree = NewCellTree(0);
  TCellHolder holder(tree);
  if (const std::uint32_t ref = Find(steps, count)) {
    TRoute route = EmptyRoute();
    try {
      Export(ref, tree, route);
    } catch (...) {
      FreeRoute(route);
      // FreeCellTree also frees the cells outside the block; the holder must then give up its
      // pointer, because the block is gone.
      FreeCellTree(tree);
      holder.release();
      throw;
    }
    FreeRoute(route);
  }
  return holder.release();
}

std::size_t TCellTreeBuilder::PackedSize(std::uint32_t ref) const {
  const TNode& node = FNodes[ref - 1];
  if (!node.Container) return 4 + static_cast<std::size_t>(node.DataSize);
  std::size_t size = 4 + 4 * node.Slots.size();
  for (std::uint32_t child : node.Slots)
    if (child) size += PackedSize(child);
  return size;
}

// Returns the first offset after the subtree. With a root NODE of 2 slots whose second holds 3
// data bytes, the NODE takes 12 to 23, the child starts at 24 and the result is 31. Slot 1 stores
// 0 and slot 2, at offset 20, stores 24. No padding is added, and the block must have the size
// PackedSize gives.
std::size_t TCellTreeBuilder::PackInto(std::uint32_t ref, std::uint8_t* block,
                                       std::size_t place) const {
  // Pre-order, first slot first: the order PackCellTree lays cells in.
  const TNode& node = FNodes[ref - 1];
  if (!node.Container) {
    SetCellHeader(block + place, node.Kind, 4 + node.DataSize);
    if (node.DataSize) std::memcpy(block + place + 4, FBytes.data() + node.DataAt, node.DataSize);
    return place + 4 + node.DataSize;
  }
  const std::size_t self = place;
  const std::size_t size = 4 + 4 * node.Slots.size();
  SetCellHeader(block + self, kCellNode, static_cast<std::uint32_t>(size));
  place += size;
  for (std::size_t i = 0; i < node.Slots.size(); ++i) {
    std::uint32_t offset = 0;
    if (node.Slots[i]) {
      offset = static_cast<std::uint32_t>(place);
      place = PackInto(node.Slots[i], block, place);
    }
    StoreLE32(block + self + 4 + 4 * i, offset);
  }
  return place;
}

PCellTree TCellTreeBuilder::Build() const {
  const std::size_t size = kBuilderTreeHeader + (FRoot ? PackedSize(FRoot) : 0);
  if (size > kMaxCellSize && FRoot) {
    // Too large for one cell: the cells go outside the block, as cell-by-cell writes put them.
    PCellTree tree = NewCellTree(0);
    TRoute route = EmptyRoute();
    try {
      Export(FRoot, tree, route);
    } catch (...) {
      FreeRoute(route);
      FreeCellTree(tree);
      throw;
    }
    FreeRoute(route);
    return tree;
  }
  // The cell maker takes the data size, so the 4 header bytes are taken off the total.
  PCellTree tree = MakeCellUnfilled(kCellTree, size - 4);
  auto* block = reinterpret_cast<std::uint8_t*>(tree);
  // The same header as a new tree without header bytes, then the cells.
  SetCellHeader(block + 8, 0, 4);
  StoreLE32(block + 4, FRoot ? static_cast<std::uint32_t>(kBuilderTreeHeader) : 0);
  if (FRoot) PackInto(FRoot, block, kBuilderTreeHeader);
  return tree;
}

}  // namespace kr
