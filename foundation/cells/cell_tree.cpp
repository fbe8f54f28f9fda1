#include "foundation/cells/cell_tree.h"
#include "foundation/cells/cell_line.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "platform/paths.h"
#include "platform/stream.h"

namespace kr {

namespace {

constexpr std::uint32_t kOutsideFlag = 0x80000000u;
constexpr std::uint32_t kTreeHeaderSize = 12;  // header, root reference, user-data cell header

// What CheckCellTreeBlock keeps on the stack: a claim bitmap for blocks up to 8 KB and 128
// references waiting to be visited (2 KB together); beyond that it moves to the heap.
constexpr std::size_t kCheckLocalWords = 128;
constexpr std::size_t kCheckLocalPending = 128;

const char* const kReadOnly = "Объект защищен от записи";
const char* const kNilArgument = "Передан пустой указатель";
const char* const kPackedTooLarge = "Размер копируемого объекта превышает максимальный для ячейки";

std::uint8_t* CellBytes(PCell cell) { return reinterpret_cast<std::uint8_t*>(cell); }
const std::uint8_t* CellBytes(PConstCell cell) {
  return reinterpret_cast<const std::uint8_t*>(cell);
}

std::uint32_t SizeAt(const std::uint8_t* p) { return LoadLE32(p) & 0xFFFFFF; }

bool IsNode(PConstCell cell) { return CellKind(cell) == kCellNode; }
std::uint32_t SlotCount(PConstCell node) { return CellDataSize(node) / 4; }
std::uint8_t* SlotPlace(PCell node, std::uint32_t slot) { return CellBytes(node) + 4 * static_cast<std::size_t>(slot); }
std::uint32_t SlotRef(PConstCell node, std::uint32_t slot) { return LoadLE32(CellBytes(node) + 4 * static_cast<std::size_t>(slot)); }

[[noreturn]] void RaiseCorrupt(const std::string& reason) {
  RaiseError("Повреждено дерево ячеек: " + reason);
}

// --- Cells a tree owns outside its block --------------------------------------------------

// The side table of one tree: index -> cell. References to these cells are kOutsideFlag + index.
struct TOutsideCells {
  std::vector<PCell> Cells;
  std::vector<std::uint32_t> Free;
  std::size_t Bytes = 0;  // at least the total size of the live cells: the packing estimate
  // The generation of the tree the table serves; 0 while the table waits for reuse.
  std::atomic<std::uint64_t> Generation{0};

  TOutsideCells() = default;
  TOutsideCells(const TOutsideCells&) = delete;
  TOutsideCells& operator=(const TOutsideCells&) = delete;
  ~TOutsideCells() {
    for (PCell cell : Cells) std::free(cell);
  }

  // Takes the cell over when it succeeds; returns its reference.
  std::uint32_t Add(PCell cell) {
    const std::uint32_t size = CellSize(cell);
    std::uint32_t index;
    if (!Free.empty()) {
      index = Free.back();
      Free.pop_back();
      Cells[index] = cell;
    } else {
      if (Cells.size() >= kOutsideFlag - 1) RaiseError("Слишком много ячеек в дереве");
      Cells.push_back(cell);
      index = static_cast<std::uint32_t>(Cells.size() - 1);
    }
    Bytes += size;
    return kOutsideFlag | index;
  }

  // Cells only shrink after they were added (growing goes through Grown), so this never
  // takes away more than was added.
  void Release(std::uint32_t index) {
    Bytes -= CellSize(Cells[index]);
    Cells[index] = nullptr;
    try {
      Free.push_back(index);
    } catch (...) {
      // The slot is only lost for reuse.
    }
  }
};

// The side tables of all trees, by the address of their block. A tree's block never moves while
// it lives (packing in place makes a new block), so the address identifies it while it lives.
//
// Every thread remembers the tables it found last, a few by address: trees being changed or read
// are asked for their tables again and again. Each table carries the generation of the tree it
// serves, a number no other tree gets; a remembered table is current while its generation is the
// one remembered. Take ends the table's generation, so that a tree freed and another made at the
// same address never meets the freed one's table, and freeing one tree leaves what threads
// remember of the others in place. A tree found without a table is remembered so too, until a
// table is made for any tree. Tables are kept for reuse, never deleted: a remembered table
// may be asked for its generation at any time.
class TOutsideRegistry {
 public:
  TOutsideCells* Find(const void* tree) {
    TLastFound& last = LastFound(tree);
    if (last.Tree == tree) {
      if (last.Table) {
        if (last.Table->Generation.load(std::memory_order_acquire) == last.Generation) return last.Table;
      } else if (last.Generation == Created_.load(std::memory_order_acquire)) {
        return nullptr;  // no table then, and none made anywhere since
      }
    }
    // Read before the lock: a table made meanwhile is never remembered as missing.
    const std::uint64_t created = Created_.load(std::memory_order_acquire);
    Shard& shard = ShardOf(tree);
    std::lock_guard lock(shard.Mutex);
    auto it = shard.Map.find(tree);
    if (it == shard.Map.end()) {
      last = {tree, nullptr, created};
      return nullptr;
    }
    Remember(last, tree, it->second);
    return last.Table;
  }

  TOutsideCells& Get(const void* tree) {
    TLastFound& last = LastFound(tree);
    if (last.Tree == tree && last.Table && last.Table->Generation.load(std::memory_order_acquire) == last.Generation)
      return *last.Table;
    Shard& shard = ShardOf(tree);
    std::lock_guard lock(shard.Mutex);
    TOutsideCells*& slot = shard.Map[tree];
    if (!slot) {
      try {
        slot = NewTable(shard);
      } catch (...) {
        shard.Map.erase(tree);
        throw;
      }
      // What threads remember as trees without a table is over.
      Created_.fetch_add(1, std::memory_order_acq_rel);
    }
    Remember(last, tree, slot);
    return *slot;
  }

  // Ends the tree's table: its cells are freed and its generation is over.
  void Take(const void* tree) {
    Shard& shard = ShardOf(tree);
    std::unique_lock lock(shard.Mutex);
    auto it = shard.Map.find(tree);
    if (it == shard.Map.end()) return;
    TOutsideCells* table = it->second;
    shard.Map.erase(it);
    table->Generation.store(0, std::memory_order_release);
    std::vector<PCell> cells;
    cells.swap(table->Cells);
    std::vector<std::uint32_t>().swap(table->Free);
    table->Bytes = 0;
    try {
      shard.Spare.push_back(table);
    } catch (...) {
      // Without room in the spare list the table stays allocated and unused.
    }
    lock.unlock();
    for (PCell cell : cells) std::free(cell);
  }

 private:
  struct TLastFound {
    const void* Tree = nullptr;
    TOutsideCells* Table = nullptr;
    std::uint64_t Generation = 0;
  };
  struct Shard {
    std::mutex Mutex;
    std::unordered_map<const void*, TOutsideCells*> Map;
    std::vector<TOutsideCells*> Spare;
  };

  static constexpr std::size_t kRemembered = 16;
  static TLastFound& LastFound(const void* tree) {
    thread_local TLastFound last[kRemembered];
    const auto a = reinterpret_cast<std::uintptr_t>(tree);
    return last[(a >> 4 ^ a >> 10) % kRemembered];
  }
  // Under the shard's lock: the table is the tree's and its generation is current.
  static void Remember(TLastFound& last, const void* tree, TOutsideCells* table) {
    last = {tree, table, table->Generation.load(std::memory_order_relaxed)};
  }

  // Under the shard's lock: a spare table or a new one, given the next generation.
  TOutsideCells* NewTable(Shard& shard) {
    TOutsideCells* table;
    if (!shard.Spare.empty()) {
      table = shard.Spare.back();
      shard.Spare.pop_back();
    } else {
      table = new TOutsideCells;  // kept for reuse, never deleted (see above)
    }
    table->Generation.store(NextGeneration_.fetch_add(1, std::memory_order_relaxed),
                            std::memory_order_release);
    return table;
  }

  Shard& ShardOf(const void* tree) {
    const auto a = reinterpret_cast<std::uintptr_t>(tree);
    return Shards_[(a >> 4 ^ a >> 12) % kShards];
  }

  std::atomic<std::uint64_t> NextGeneration_{1};
  // Tables made so far: a tree remembered without a table stays so while no table was made.
  std::atomic<std::uint64_t> Created_{1};
  static constexpr std::size_t kShards = 16;
  Shard Shards_[kShards];
};

TOutsideRegistry& OutsideRegistry() {
  static auto* registry = new TOutsideRegistry;  // never destroyed: trees may outlive statics
  return *registry;
}

// --- One tree at work ---------------------------------------------------------------------

// A view of one tree block: resolves references with every bounds check.
class TTree {
 public:
  explicit TTree(PConstCellTree tree)
      : Block_(const_cast<std::uint8_t*>(CellBytes(tree))), Size_(CellSize(tree)) {
    if (tree && Size_ >= kTreeHeaderSize) {
      const std::uint32_t userCell = SizeAt(Block_ + 8);
      if (userCell >= 4 && userCell <= Size_ - 8) DataStart_ = 8 + userCell;
      if (DataStart_ != 0 && Size_ >= DataStart_ + 4) {
        HasInside_ = true;
        InsideSpan_ = Size_ - 4 - DataStart_;
      }
    }
  }

  bool HeaderOk() const { return DataStart_ != 0; }
  std::uint32_t DataStart() const { return DataStart_; }
  std::uint8_t* Block() const { return Block_; }
  std::uint8_t* RootPlace() const { return Block_ + 4; }

  void CheckHeader() const {
    if (!HeaderOk()) RaiseCorrupt("неверный заголовок");
  }

  // The cell a reference names; nil for 0 and, with bad set, for a reference that names nothing.
  PCell Resolve(std::uint32_t ref, bool& bad) {
    bad = false;
    if (ref == 0) return nullptr;
    if (ref & kOutsideFlag) {
      const std::uint32_t index = ref & ~kOutsideFlag;
      TOutsideCells* table = Outside();
      if (table && index < table->Cells.size() && table->Cells[index]) return table->Cells[index];
    } else if (ref >= DataStart_ && DataStart_ != 0 && ref <= Size_ - 4) {
      const std::uint32_t size = SizeAt(Block_ + ref);
      if (size >= 4 && size <= Size_ - ref) return reinterpret_cast<PCell>(Block_ + ref);
    }
    bad = true;
    return nullptr;
  }

  PCell Resolve(std::uint32_t ref) {
    bool bad;
    return Resolve(ref, bad);
  }

  // The hot path of Resolve: a reference inside the block, giving the cell and its header word
  // (nil for 0 and for references that name nothing).
  PCell ResolveWithHeader(std::uint32_t ref, std::uint32_t& header) {
    if (HasInside_ && ref - DataStart_ <= InsideSpan_) {
      header = LoadLE32(Block_ + ref);
      const std::uint32_t size = header & 0xFFFFFF;
      return size >= 4 && size <= Size_ - ref ? reinterpret_cast<PCell>(Block_ + ref) : nullptr;
    }
    PCell cell = ref ? Resolve(ref) : nullptr;
    header = cell ? LoadLE32(CellBytes(cell)) : 0;
    return cell;
  }

  std::uint32_t Size() const { return Size_; }

  // The estimate of the packed size: every byte the tree holds, in its block or outside.
  std::size_t HeldBytes() {
    TOutsideCells* table = Outside();
    return Size_ + (table ? table->Bytes : 0);
  }

  TOutsideCells* Outside() {
    if (!OutsideLooked_) {
      Outside_ = OutsideRegistry().Find(Block_);
      OutsideLooked_ = true;
    }
    return Outside_;
  }

  TOutsideCells& OutsideForWrite() {
    if (!Outside_) {
      Outside_ = &OutsideRegistry().Get(Block_);
      OutsideLooked_ = true;
    }
    return *Outside_;
  }

  // Upper bound of the cells one walk can meet in a sound tree: every cell inside the block
  // takes 4 bytes at least, and every outside cell has its table entry.
  std::size_t VisitBudget() {
    TOutsideCells* table = Outside();
    return Size_ / 4 + (table ? table->Cells.size() : 0) + 1;
  }

  bool Contains(const void* p) const {
    const auto* b = static_cast<const std::uint8_t*>(p);
    return b >= Block_ && b < Block_ + Size_;
  }

  // Stores a cell outside the block and returns its reference; the cell is freed on failure.
  std::uint32_t AddOutside(PCell cell) {
    TCellHolder holder(cell);
    const std::uint32_t ref = OutsideForWrite().Add(cell);
    holder.release();
    return ref;
  }

  // Frees the cell a reference names and every descendant that the tree owns outside its block.
  void FreeRef(std::uint32_t ref) {
    if (ref == 0) return;
    // A damaged block may hold cycles; the budget of references bounds the walk.
    std::size_t budget = VisitBudget();
    std::vector<std::uint32_t> pending{ref};
    while (!pending.empty()) {
      const std::uint32_t r = pending.back();
      pending.pop_back();
      PCell cell = Resolve(r);
      if (!cell) continue;
      if (IsNode(cell)) {
        const std::uint32_t slots = SlotCount(cell);
        for (std::uint32_t i = 1; i <= slots && budget > 0; ++i) {
          const std::uint32_t child = SlotRef(cell, i);
          if (child) {
            pending.push_back(child);
            --budget;
          }
        }
      }
      if (r & kOutsideFlag) {
        Outside()->Release(r & ~kOutsideFlag);
        std::free(cell);
      }
    }
  }

  // A NODE of newSlots slots in place of the node that ref names (at place); inside the block a
  // wider copy is made outside, outside the block the node is reallocated. New slots are empty.
  PCell GrowNode(std::uint8_t* place, std::uint32_t ref, PCell node, std::uint32_t newSlots) {
    const std::uint32_t oldSlots = SlotCount(node);
    if (static_cast<std::size_t>(newSlots) * 4 > kMaxCellSize - 4) RaiseError("Размер ячейки >8Mb");
    PCell grown;
    if (ref & kOutsideFlag) {
      grown = ResizeCell(node, static_cast<std::size_t>(newSlots) * 4);
      Outside()->Cells[ref & ~kOutsideFlag] = grown;
      Outside()->Bytes += 4 * static_cast<std::size_t>(newSlots - oldSlots);
      std::memset(SlotPlace(grown, oldSlots + 1), 0, 4 * static_cast<std::size_t>(newSlots - oldSlots));
    } else {
      grown = MakeCell(kCellNode, nullptr, static_cast<std::size_t>(newSlots) * 4);
      std::memcpy(SlotPlace(grown, 1), SlotPlace(node, 1), 4 * static_cast<std::size_t>(oldSlots));
      StoreLE32(place, AddOutside(grown));
    }
    return grown;
  }

  // A new NODE of slots empty slots stored at place (which must be empty or freed already).
  PCell PutNewNode(std::uint8_t* place, std::uint32_t slots) {
    if (static_cast<std::size_t>(slots) * 4 > kMaxCellSize - 4) RaiseError("Размер ячейки >8Mb");
    PCell node = MakeCell(kCellNode, nullptr, static_cast<std::size_t>(slots) * 4);
    StoreLE32(place, AddOutside(node));
    return node;
  }

 private:
  std::uint8_t* Block_;
  std::uint32_t Size_;
  std::uint32_t DataStart_ = 0;
  // With room for a cell after the user data, references from DataStart_ to
  // DataStart_ + InsideSpan_ may name cells inside the block.
  bool HasInside_ = false;
  std::uint32_t InsideSpan_ = 0;
  TOutsideCells* Outside_ = nullptr;
  bool OutsideLooked_ = false;
};

// The result of walking a path.
struct TWalk {
  bool Ok = false;
  std::uint8_t* Place = nullptr;  // where the reference to the cell at the path is kept
  std::uint32_t Ref = 0;
  PCell Cell = nullptr;           // nil for an empty slot or a reference that names nothing
  PCell Parent = nullptr;         // the NODE holding the slot; nil for the root
  std::uint32_t Step = 0;
};

TWalk Walk(TTree& tree, TConstRoute path) {
  TWalk walk;
  if (!tree.HeaderOk()) return walk;
  walk.Place = tree.RootPlace();
  walk.Ref = LoadLE32(walk.Place);
  bool bad = false;
  walk.Cell = tree.Resolve(walk.Ref, bad);
  const int length = RouteLength(path);
  for (int i = 0; i < length; ++i) {
    const std::uint32_t step = RouteStep(path, i);
    if (bad || !walk.Cell || !IsNode(walk.Cell) || step == 0 || step > SlotCount(walk.Cell)) {
      return TWalk{};
    }
    walk.Parent = walk.Cell;
    walk.Step = step;
    walk.Place = SlotPlace(walk.Parent, step);
    walk.Ref = LoadLE32(walk.Place);
    walk.Cell = tree.Resolve(walk.Ref, bad);
  }
  walk.Ok = true;
  return walk;
}

// Adds the sizes of every cell reachable from the root; raises on a reference that names
// nothing or on a walk that meets more cells than a sound tree can hold.
std::size_t PackedSize(TTree& tree) {
  tree.CheckHeader();
  std::size_t total = tree.DataStart();
  std::size_t budget = tree.VisitBudget();
  std::vector<std::uint32_t> pending;
  if (const std::uint32_t root = LoadLE32(tree.RootPlace())) pending.push_back(root);
  while (!pending.empty()) {
    const std::uint32_t ref = pending.back();
    pending.pop_back();
    bool bad;
    PCell cell = tree.Resolve(ref, bad);
    if (bad) RaiseCorrupt("неверная ссылка " + std::to_string(ref));
    total += CellSize(cell);
    if (IsNode(cell)) {
      const std::uint32_t slots = SlotCount(cell);
      for (std::uint32_t i = 1; i <= slots; ++i) {
        if (const std::uint32_t child = SlotRef(cell, i)) {
          if (budget-- == 0) RaiseCorrupt("циклические ссылки");
          pending.push_back(child);
        }
      }
    }
  }
  return total;
}

// Resolves the references of a tree being copied, those to cells outside its block included; the
// outside table is looked up once.
class TRefResolver {
 public:
  explicit TRefResolver(TTree& tree) : FTree(tree) {
    TOutsideCells* table = tree.Outside();
    FOutside = table ? table->Cells.data() : nullptr;
    FOutsideCount = table ? table->Cells.size() : 0;
  }

  // The cell ref names, its header into header; a reference that names nothing raises.
  PCell Resolve(std::uint32_t ref, std::uint32_t& header) const {
    PCell cell;
    if (ref & kOutsideFlag) {
      const std::uint32_t index = ref & ~kOutsideFlag;
      cell = index < FOutsideCount ? FOutside[index] : nullptr;
      if (cell) header = LoadLE32(CellBytes(cell));
    } else {
      cell = FTree.ResolveWithHeader(ref, header);
    }
    if (!cell) RaiseCorrupt("неверная ссылка " + std::to_string(ref));
    return cell;
  }

 private:
  TTree& FTree;
  const PCell* FOutside;
  std::size_t FOutsideCount;
};

// Writes the packed form of a tree into out, which has room for capacity bytes; returns the
// packed size, or 0 when it needs more room. The header gets the packed size. A reference that
// names nothing raises; a cycle of a damaged block runs out of room.
std::size_t PackInto(TTree& tree, PConstCellTree source, std::uint8_t* out, std::size_t capacity) {
  const std::uint32_t dataStart = tree.DataStart();
  if (dataStart > capacity) return 0;
  std::memcpy(out, CellBytes(source), dataStart);
  out[11] &= static_cast<std::uint8_t>(~1u);  // the copy is writable
  std::size_t place = dataStart;

  struct Frame {
    PConstCell Source;
    std::size_t Target;
    std::uint32_t Slot;
    std::uint32_t Slots;
  };
  std::vector<Frame> frames;
  frames.reserve(16);
  // Copies the cell a reference names to the write place and stores its offset at slotAt;
  // false when out of room.
  const TRefResolver refs(tree);
  auto put = [&](std::uint32_t ref, std::size_t slotAt) {
    std::uint32_t header = 0;
    PCell cell = refs.Resolve(ref, header);
    const std::uint32_t size = header & 0xFFFFFF;
    if (size > capacity - place) return false;
    std::memcpy(out + place, cell, size);
    StoreLE32(out + slotAt, static_cast<std::uint32_t>(place));
    if (header >> 24 == kCellNode) frames.push_back({cell, place, 0, (size - 4) / 4});
    place += size;
    return true;
  };

  const std::uint32_t root = LoadLE32(tree.RootPlace());
  StoreLE32(out + 4, 0);
  if (root && !put(root, 4)) return 0;
  while (!frames.empty()) {
    // The slots of the innermost NODE, until one of them is a NODE to descend into.
    const std::size_t depth = frames.size();
    Frame frame = frames.back();
    while (frame.Slot < frame.Slots && frames.size() == depth) {
      const std::uint32_t slot = ++frame.Slot;
      const std::uint32_t ref = SlotRef(frame.Source, slot);
      if (ref && !put(ref, frame.Target + 4 * static_cast<std::size_t>(slot))) return 0;
    }
    if (frames.size() == depth) {
      frames.pop_back();  // every slot done
    } else {
      frames[depth - 1].Slot = frame.Slot;
    }
  }
  SetCellHeader(out, CellKind(source), static_cast<std::uint32_t>(place));
  return place;
}

std::uint8_t UserKind(PConstCellTree tree) { return CellBytes(tree)[11]; }

void CheckNotNil(PConstCellTree tree) {
  if (!tree) RaiseError(kNilArgument);
}

}  // namespace

// --- Making and flags ----------------------------------------------------------------------

PCellTree NewCellTree(std::uint32_t userDataSize) {
  return NewCellTreeOfKind(kCellTree, userDataSize);
}

PCellTree NewCellTreeOfKind(std::uint8_t kind, std::uint32_t userDataSize) {
  if (userDataSize > kMaxCellSize - kTreeHeaderSize) RaiseError("Размер ячейки >8Mb");
  PCellTree tree = MakeCell(kind, nullptr, userDataSize + kTreeHeaderSize - 4);
  SetCellHeader(CellBytes(tree) + 8, 0, userDataSize + 4);
  return tree;
}

std::uint8_t* CellTreeUserData(PCellTree tree) {
  if (!tree) return nullptr;
  TTree view(tree);
  return view.HeaderOk() && view.DataStart() > kTreeHeaderSize ? CellBytes(tree) + kTreeHeaderSize : nullptr;
}

void SetCellTreeReadOnly(PCellTree tree, bool readOnly) {
  if (!tree || CellSize(tree) < kTreeHeaderSize) return;
  std::uint8_t& kind = CellBytes(tree)[11];
  kind = static_cast<std::uint8_t>(readOnly ? (kind | 1u) : (kind & ~1u));
}

bool IsCellTreeReadOnly(PConstCellTree tree) {
  return tree && CellSize(tree) >= kTreeHeaderSize && (UserKind(tree) & 1) != 0;
}

void CheckCellTreeWritable(PConstCellTree tree) {
  if (IsCellTreeReadOnly(tree)) RaiseError(kReadOnly);
}

// --- Reading -------------------------------------------------------------------------------

PCell GetCellAtPath(PCellTree tree, TConstRoute path) {
  if (!tree) return nullptr;
  TTree view(tree);
  if (!view.HeaderOk()) return nullptr;
  std::uint32_t header;
  PCell cell = view.ResolveWithHeader(LoadLE32(view.RootPlace()), header);
  const int length = RouteLength(path);
  for (int i = 0; i < length; ++i) {
    if (!cell || header >> 24 != kCellNode) return nullptr;
    const std::uint32_t step = RouteStep(path, i);
    if (step - 1 >= ((header & 0xFFFFFF) - 4) / 4) return nullptr;  // step 0 wraps round and fails too
    cell = view.ResolveWithHeader(SlotRef(cell, step), header);
  }
  return cell;
}

PConstCell GetCellAtPath(PConstCellTree tree, TConstRoute path) {
  return GetCellAtPath(const_cast<PCellTree>(tree), path);
}

int CellTreeChildCount(PConstCellTree tree, TConstRoute path) {
  PConstCell cell = GetCellAtPath(tree, path);
  return cell && IsNode(cell) ? static_cast<int>(SlotCount(cell)) : 0;
}

TCellTreeReader::TCellTreeReader(PConstCellTree tree) {
  if (!tree) return;
  TTree view(tree);
  if (!view.HeaderOk()) return;
  Block_ = view.Block();
  Size_ = view.Size();
  DataStart_ = view.DataStart();
  Outside_ = view.Outside();
}

PConstCell TCellTreeReader::Resolve(std::uint32_t ref) const {
  if (ref == 0 || !Block_) return nullptr;
  if (ref & kOutsideFlag) {
    const auto* table = static_cast<const TOutsideCells*>(Outside_);
    const std::uint32_t index = ref & ~kOutsideFlag;
    return table && index < table->Cells.size() ? table->Cells[index] : nullptr;
  }
  if (ref < DataStart_ || ref > Size_ - 4) return nullptr;
  const std::uint32_t size = SizeAt(Block_ + ref);
  return size >= 4 && size <= Size_ - ref ? reinterpret_cast<PConstCell>(Block_ + ref) : nullptr;
}

PConstCell TCellTreeReader::Root() const {
  return Block_ ? Resolve(LoadLE32(Block_ + 4)) : nullptr;
}

PConstCell TCellTreeReader::Child(PConstCell node, std::uint32_t slot) const {
  if (!node || !IsNode(node) || slot == 0 || slot > SlotCount(node)) return nullptr;
  return Resolve(SlotRef(node, slot));
}

// --- Changing ------------------------------------------------------------------------------

void SetCellAtPath(PCellTree tree, TConstRoute path, PCell cell) {
  TTree view(tree);
  // A cell of the block itself is the tree's memory: refused without freeing.
  if (cell && tree && view.Contains(cell)) RaiseError("Ячейка уже принадлежит дереву");
  TCellHolder holder(cell);
  CheckNotNil(tree);
  CheckCellTreeWritable(tree);
  view.CheckHeader();
  if (cell && IsNode(cell)) {
    for (std::uint32_t i = 1, n = SlotCount(cell); i <= n; ++i) {
      if (SlotRef(cell, i)) RaiseError("Узел со ссылками на дочерние ячейки не может быть помещен в дерево");
    }
  }
  std::uint8_t* place = view.RootPlace();
  const int length = RouteLength(path);
  for (int i = 0; i < length; ++i) {
    const std::uint32_t step = RouteStep(path, i);
    if (step == 0) RaiseError("Задан неверный путь к ячейке");
    const std::uint32_t ref = LoadLE32(place);
    PCell node = view.Resolve(ref);
    if (!node) {
      node = view.PutNewNode(place, step);  // an empty slot, or one naming nothing
    } else if (!IsNode(node)) {
      view.FreeRef(ref);
      StoreLE32(place, 0);
      node = view.PutNewNode(place, step);
    } else if (SlotCount(node) < step) {
      node = view.GrowNode(place, ref, node, step);
    }
    place = SlotPlace(node, step);
  }
  view.FreeRef(LoadLE32(place));
  StoreLE32(place, 0);
  if (cell) StoreLE32(place, view.AddOutside(holder.release()));
}

void NewNodeAtPath(PCellTree tree, TConstRoute path, int slotCount) {
  CheckNotNil(tree);
  CheckCellTreeWritable(tree);
  if (slotCount < 0) RaiseError("Задано неверное число слотов");
  TTree view(tree);
  const TWalk walk = Walk(view, path);
  if (!walk.Ok) RaiseError("Задан неверный путь к ячейке");
  if (static_cast<std::size_t>(slotCount) * 4 > kMaxCellSize - 4) RaiseError("Размер ячейки >8Mb");
  view.FreeRef(walk.Ref);
  StoreLE32(walk.Place, 0);
  view.PutNewNode(walk.Place, static_cast<std::uint32_t>(slotCount));
}

void ResizeNodeAtPath(PCellTree tree, TConstRoute path, int slotCount) {
  CheckNotNil(tree);
  CheckCellTreeWritable(tree);
  if (slotCount < 0) RaiseError("Задано неверное число слотов");
  TTree view(tree);
  const TWalk walk = Walk(view, path);
  if (!walk.Ok) RaiseError("Задан неверный путь");
  if (!walk.Cell) RaiseError("Контейнер NODE не создан");
  if (!IsNode(walk.Cell)) RaiseError("Контейнер не является NODE");
  const auto slots = static_cast<std::uint32_t>(slotCount);
  const std::uint32_t old = SlotCount(walk.Cell);
  if (slots > old) {
    view.GrowNode(walk.Place, walk.Ref, walk.Cell, slots);
  } else if (slots < old) {
    for (std::uint32_t i = slots + 1; i <= old; ++i) {
      view.FreeRef(SlotRef(walk.Cell, i));
      StoreLE32(SlotPlace(walk.Cell, i), 0);
    }
    SetCellSize(walk.Cell, 4 + 4 * slots);
  }
}

void InsertNodeSlot(PCellTree tree, TConstRoute path, int position) {
  if (!tree || !path) RaiseError(kNilArgument);
  CheckCellTreeWritable(tree);
  TTree view(tree);
  const TWalk walk = Walk(view, path);
  if (!walk.Ok) RaiseError("Задан неверный путь");
  if (!walk.Cell) RaiseError("Родитель не определен");
  if (!IsNode(walk.Cell)) RaiseError("Операция не применима к данному типу контейнера");
  const std::uint32_t old = SlotCount(walk.Cell);
  if (position < 0 || static_cast<std::uint32_t>(position) > old + 1) {
    RaiseError("Значение параметр Pos превышает [размер контейнера + 1]");
  }
  const std::uint32_t at = position == 0 ? old + 1 : static_cast<std::uint32_t>(position);
  PCell node = view.GrowNode(walk.Place, walk.Ref, walk.Cell, old + 1);
  std::memmove(SlotPlace(node, at + 1), SlotPlace(node, at), 4 * static_cast<std::size_t>(old + 1 - at));
  StoreLE32(SlotPlace(node, at), 0);
}

void ClearCellAtPath(PCellTree tree, TConstRoute path) {
  if (!tree) return;
  CheckCellTreeWritable(tree);
  TTree view(tree);
  const TWalk walk = Walk(view, path);
  if (!walk.Ok) return;
  view.FreeRef(walk.Ref);
  StoreLE32(walk.Place, 0);
}

void DeleteCellAtPath(PCellTree tree, TConstRoute path) {
  if (!tree || !path) RaiseError(kNilArgument);
  CheckCellTreeWritable(tree);
  TTree view(tree);
  const TWalk walk = Walk(view, path);
  if (!walk.Ok) return;
  view.FreeRef(walk.Ref);
  StoreLE32(walk.Place, 0);
  if (!walk.Parent) return;  // the root: cleared
  const std::uint32_t slots = SlotCount(walk.Parent);
  std::memmove(SlotPlace(walk.Parent, walk.Step), SlotPlace(walk.Parent, walk.Step + 1),
               4 * static_cast<std::size_t>(slots - walk.Step));
  SetCellSize(walk.Parent, 4 * slots);
}

// --- Packing and freeing -------------------------------------------------------------------

std::size_t CellTreePackedSize(PConstCellTree tree) {
  if (!tree) return 0;
  TTree view(tree);
  return PackedSize(view);
}

PCellTree PackCellTree(PConstCellTree tree) {
  if (!tree) return nullptr;
  TTree view(tree);
  view.CheckHeader();
  // One pass into a block of every byte the tree holds, cut to size afterwards; only when that
  // is more than a cell may be, the exact size is counted first.
  std::size_t room = view.HeldBytes();
  if (room > kMaxCellSize) {
    room = PackedSize(view);
    if (room > kMaxCellSize) RaiseError(kPackedTooLarge);
  }
  void* block = std::malloc(room);
  if (!block) throw std::bad_alloc();
  TCellHolder packed(static_cast<PCell>(block));
  std::size_t size = PackInto(view, tree, static_cast<std::uint8_t*>(block), room);
  if (size == 0) {
    // The estimate was short (a cell grown behind the tree's back, or a damaged block).
    room = PackedSize(view);
    if (room > kMaxCellSize) RaiseError(kPackedTooLarge);
    packed.reset(static_cast<PCell>(std::malloc(room)));
    if (!packed) throw std::bad_alloc();
    size = PackInto(view, tree, reinterpret_cast<std::uint8_t*>(packed.get()), room);
    if (size == 0) RaiseCorrupt("циклические ссылки");
  }
  if (size < room) {
    if (void* cut = std::realloc(packed.get(), size)) {
      packed.release();
      packed.reset(static_cast<PCell>(cut));
    }
  }
  return packed.release();
}

void CopyCellTreeTo(PConstCellTree tree, void* block, std::size_t blockSize) {
  CheckNotNil(tree);
  TTree view(tree);
  view.CheckHeader();
  const std::size_t room = std::min<std::size_t>(blockSize, kMaxCellSize);
  if (PackInto(view, tree, static_cast<std::uint8_t*>(block), room) != 0) return;
  const std::size_t size = PackedSize(view);
  if (size > kMaxCellSize) RaiseError(kPackedTooLarge);
  RaiseError("Несовпадение размера данных");
}

bool CellTreeIsPacked(PConstCellTree tree) {
  if (!tree) return true;
  TTree view(tree);
  if (!view.HeaderOk()) return false;
  std::size_t budget = view.VisitBudget();
  std::vector<std::uint32_t> pending;
  if (const std::uint32_t root = LoadLE32(view.RootPlace())) pending.push_back(root);
  while (!pending.empty()) {
    const std::uint32_t ref = pending.back();
    pending.pop_back();
    if (ref & kOutsideFlag) return false;
    bool bad;
    PCell cell = view.Resolve(ref, bad);
    if (bad) return false;
    if (IsNode(cell)) {
      for (std::uint32_t i = 1, n = SlotCount(cell); i <= n; ++i) {
        if (const std::uint32_t child = SlotRef(cell, i)) {
          if (budget-- == 0) return false;
          pending.push_back(child);
        }
      }
    }
  }
  return true;
}

bool PackCellTreeInPlace(PCellTree& tree) {
  CheckCellTreeWritable(tree);
  if (CellTreeIsPacked(tree)) return true;
  PCellTree packed = PackCellTree(tree);
  FreeCellTree(tree);
  tree = packed;
  return false;
}

void FreeCellTree(PCellTree& tree) {
  PCellTree old = tree;
  tree = nullptr;
  if (!old) return;
  OutsideRegistry().Take(old);  // frees the cells the tree owns outside its block
  std::free(old);
}

void ReleaseCellTreeOutsideCells(PCellTree tree) {
  if (tree) OutsideRegistry().Take(tree);
}

// --- Checking bytes from outside -----------------------------------------------------------

void CheckCellTreeBlock(const void* block, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(block);
  if (size < kTreeHeaderSize) RaiseCorrupt("размер блока меньше 12 байт");
  if (size > kMaxCellSize) RaiseError("Размер ячейки >8Mb");
  const std::uint32_t declared = SizeAt(p);
  if (declared != size) {
    RaiseCorrupt("размер в заголовке (" + std::to_string(declared) + ") не совпадает с размером блока (" +
                 std::to_string(size) + ")");
  }
  const std::uint32_t userCell = SizeAt(p + 8);
  if (userCell < 4 || userCell > size - 8) RaiseCorrupt("неверный размер пользовательских данных");
  const std::uint32_t dataStart = 8 + userCell;

  // Every reachable cell claims its bytes at once; a second claim of any byte (a cell reached
  // twice, a cycle, overlapping cells) is a fault, which also bounds the walk. The bitmap and the
  // stack of references to visit live on the stack for the small trees nearly every record holds,
  // so checking one costs no allocation; larger trees move them to the heap.
  const std::size_t words = (size + 63) / 64;
  std::uint64_t localClaimed[kCheckLocalWords];
  std::unique_ptr<std::uint64_t[]> heapClaimed;
  std::uint64_t* claimed = localClaimed;
  if (words > kCheckLocalWords) {
    heapClaimed.reset(new std::uint64_t[words]);
    claimed = heapClaimed.get();
  }
  std::fill_n(claimed, words, std::uint64_t{0});
  auto claim = [&](std::uint32_t start, std::uint32_t end) {
    for (std::uint32_t i = start; i < end;) {
      const std::uint32_t bit = i % 64;
      const std::uint32_t n = std::min<std::uint32_t>(64 - bit, end - i);
      const std::uint64_t mask = (n == 64 ? ~0ull : ((1ull << n) - 1)) << bit;
      if (claimed[i / 64] & mask) return false;
      claimed[i / 64] |= mask;
      i += n;
    }
    return true;
  };
  claim(0, dataStart);

  struct TPending {
    std::uint32_t ref;   // the reference
    std::uint32_t from;  // where it is kept
  };
  TPending localPending[kCheckLocalPending];
  std::unique_ptr<TPending[]> heapPending;
  TPending* pending = localPending;
  std::size_t count = 0;
  std::size_t capacity = kCheckLocalPending;
  auto push = [&](std::uint32_t ref, std::uint32_t from) {
    if (count == capacity) [[unlikely]] {
      // Each push is a distinct slot of a claimed node, so the stack never outgrows size / 4.
      std::unique_ptr<TPending[]> grown(new TPending[capacity * 2]);
      std::copy_n(pending, count, grown.get());
      heapPending = std::move(grown);
      pending = heapPending.get();
      capacity *= 2;
    }
    pending[count++] = {ref, from};
  };
  if (const std::uint32_t root = LoadLE32(p + 4)) push(root, 4);
  while (count != 0) {
    const TPending top = pending[--count];
    const std::uint32_t ref = top.ref;
    if (ref < dataStart || ref > size - 4 || SizeAt(p + ref) < 4 || SizeAt(p + ref) > size - ref) {
      RaiseCorrupt("неверная ссылка " + std::to_string(ref) + " по смещению " + std::to_string(top.from));
    }
    const std::uint32_t cellSize = SizeAt(p + ref);
    if (!claim(ref, ref + cellSize)) {
      RaiseCorrupt("ячейка по смещению " + std::to_string(ref) + " перекрывает другую");
    }
    if (p[ref + 3] == kCellNode) {
      if (cellSize % 4 != 0) RaiseCorrupt("неверный размер узла по смещению " + std::to_string(ref));
      for (std::uint32_t i = (cellSize - 4) / 4; i >= 1; --i) {
        if (const std::uint32_t child = LoadLE32(p + ref + 4 * i)) push(child, ref + 4 * i);
      }
    }
  }
}

// --- Files ---------------------------------------------------------------------------------

void SaveCellTreeToFile(PConstCellTree tree, std::string_view fileName) {
  CheckNotNil(tree);
  const std::string name = fileName.empty() ? std::string("noname.kro") : std::string(fileName);
  TCellHolder packed(PackCellTree(tree));
  const std::filesystem::path folder = std::filesystem::path(plat::ToSystemPath(name)).parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);  // a failure shows when the file is made
  }
  plat::TFileStream file(name, plat::fmCreate);
  WriteCellToStream(packed.get(), file);
}

PCellTree LoadCellTreeFromFile(std::string_view fileName) {
  plat::TFileStream file(fileName, plat::fmOpenRead | plat::fmShareDenyWrite);
  const std::int64_t size = file.Size();
  if (size > static_cast<std::int64_t>(kMaxCellSize)) {
    RaiseError("Размер загружаемого объекта превышает допустимый размер для ячейки");
  }
  if (size < static_cast<std::int64_t>(kTreeHeaderSize)) RaiseCorrupt("размер блока меньше 12 байт");
  void* block = std::malloc(static_cast<std::size_t>(size));
  if (!block) throw std::bad_alloc();
  TCellHolder tree(static_cast<PCell>(block));
  file.ReadBuffer(block, size);
  CheckCellTreeBlock(block, static_cast<std::size_t>(size));
  return tree.release();
}

// --- Packed pieces ---------------------------------------------------------------------------

std::size_t CellTreePackedPieces(PConstCellTree tree, std::vector<std::uint8_t>& gathered,
                                 std::vector<TPackedPiece>& pieces) {
  CheckNotNil(tree);
  TTree view(tree);
  view.CheckHeader();
  gathered.clear();
  pieces.clear();
  const std::uint32_t dataStart = view.DataStart();
  gathered.assign(CellBytes(tree), CellBytes(tree) + dataStart);
  gathered[11] &= static_cast<std::uint8_t>(~1u);  // the copy is writable, as PackCellTree's
  std::size_t place = dataStart;  // the packed offset of the next cell
  std::size_t runStart = 0;       // where the gathered bytes not yet in a piece begin

  // As PackInto, but a NODE's copy is found by its offset in `gathered` (which grows).
  struct Frame {
    PConstCell Source;
    std::size_t Gathered;
    std::uint32_t Slot;
    std::uint32_t Slots;
  };
  std::vector<Frame> frames;
  const TRefResolver refs(view);
  std::size_t budget = view.VisitBudget();
  auto put = [&](std::uint32_t ref, std::size_t slotAt) {
    std::uint32_t header = 0;
    PCell cell = refs.Resolve(ref, header);
    if (budget-- == 0) RaiseCorrupt("циклические ссылки");
    const std::uint32_t size = header & 0xFFFFFF;
    if (place + size > kMaxCellSize) RaiseError(kPackedTooLarge);
    StoreLE32(gathered.data() + slotAt, static_cast<std::uint32_t>(place));
    if (header >> 24 != kCellNode && size >= kPieceInPlaceSize) {
      if (gathered.size() > runStart)
        pieces.push_back({nullptr, runStart, gathered.size() - runStart});
      runStart = gathered.size();
      pieces.push_back({CellBytes(cell), 0, size});
    } else {
      const std::size_t at = gathered.size();
      gathered.insert(gathered.end(), CellBytes(cell), CellBytes(cell) + size);
      if (header >> 24 == kCellNode) frames.push_back({cell, at, 0, (size - 4) / 4});
    }
    place += size;
  };

  StoreLE32(gathered.data() + 4, 0);
  if (const std::uint32_t root = LoadLE32(view.RootPlace())) put(root, 4);
  while (!frames.empty()) {
    const std::size_t depth = frames.size();
    Frame frame = frames.back();
    while (frame.Slot < frame.Slots && frames.size() == depth) {
      const std::uint32_t slot = ++frame.Slot;
      const std::uint32_t ref = SlotRef(frame.Source, slot);
      if (ref) put(ref, frame.Gathered + 4 * static_cast<std::size_t>(slot));
    }
    if (frames.size() == depth) {
      frames.pop_back();
    } else {
      frames[depth - 1].Slot = frame.Slot;
    }
  }
  if (gathered.size() > runStart) pieces.push_back({nullptr, runStart, gathered.size() - runStart});
  SetCellHeader(gathered.data(), CellKind(tree), static_cast<std::uint32_t>(place));
  return place;
}

}  // namespace kr
