/*
 * Exercises cell trees at the level of bytes: building them by path, editing their slots, packing
 * them into one block, checking such a block, reading it and saving it. Most tests start from an
 * empty tree, put cells in with SetCellAtPath, and compare the result either through GetCellAtPath
 * or as exact bytes after PackCellTree. New cells live outside the tree's block until packing
 * copies the reachable ones inside, so the slot tests run on both states. The damage tests start
 * from one hand-written 42-byte block and alter single fields of it. Thread tests check that trees
 * do not read each other's outside cells.
 */
#include "foundation/cells/cell_tree.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "cell_test_support.h"
#include "foundation/base/errors.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::BytesOf;
using Bytes = std::vector<std::uint8_t>;

using test::P;

// Owns a tree for a scope.
struct Tree {
  // Takes over the tree it is given, so the result of PackCellTree or LoadCellTreeFromFile can be
  // wrapped directly. Without an argument it owns a new tree with no user data and no root.
  explicit Tree(PCellTree t = NewCellTree(0)) : tree(t) {}
  ~Tree() { FreeCellTree(tree); }
  // Lets the wrapper stand where a tree pointer is expected. The conversion yields a copy of the
  // pointer, so calls that may replace the block, such as PackCellTreeInPlace, are given the
  // member itself.
  operator PCellTree() const { return tree; }
  PCellTree tree;
};

std::int32_t IntAt(PCellTree tree, TConstRoute path) { return CellToInteger(GetCellAtPath(tree, path)); }

// The tree block A, empty, C built from scratch: root NODE with slots 1 and 3 filled.
Bytes PackedOneEmptyThree() {
  // A cell starts with four bytes: the size in the low three, header included, and the kind in the
  // top one. The tree header is 12 bytes: its own cell header, the root's offset, then the header
  // of the user-data cell. A NODE holds one 4-byte offset per slot, 0 for an empty one. The sizes
  // add up as 12 + 16 + 8 + 6 = 42.
  return {42, 0, 0, 100, 12, 0, 0, 0, 4, 0, 0, 0,
          16, 0, 0, 254, 28, 0, 0, 0, 0, 0, 0, 0, 36, 0, 0, 0,  // root NODE at 12
          8, 0, 0, 6, 7, 0, 0, 0,                                 // slot 1 at 28
          6, 0, 0, 8, 'x', 0};                                    // slot 3 at 36
}

// Passes only if the check raises EKRException with a message that begins with the damage prefix;
// the text after the prefix is not compared. A block that is accepted counts as a failure, and an
// exception of another type leaves this function.
void ExpectCorrupt(const Bytes& bytes, const char* what) {
  SCOPED_TRACE(what);
  try {
    CheckCellTreeBlock(bytes.data(), bytes.size());
    ADD_FAILURE() << "accepted";
  } catch (const EKRException& e) {
    EXPECT_EQ(0u, e.Message.find("Повреждено дерево ячеек: ")) << test::Utf8(e.Message);
  }
}

// User data lengthens both the block and the user-data cell: 3 bytes turn 12 into 15 and 4 into 7.
// With none, the data pointer is nil rather than a pointer just past the header.
TEST(CellTree, NewTreeLayout) {
  Tree plain;
  EXPECT_EQ((Bytes{12, 0, 0, 100, 0, 0, 0, 0, 4, 0, 0, 0}), BytesOf(plain));
  EXPECT_EQ(nullptr, CellTreeUserData(plain));
  Tree withData(NewCellTreeOfKind(77, 3));
  EXPECT_EQ((Bytes{15, 0, 0, 77, 0, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0}), BytesOf(withData));
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(withData.tree) + 12, CellTreeUserData(withData));
  // 0x800000 bytes of user data would fill the 8 MB limit by themselves, leaving no room for the
  // header.
  EXPECT_THROW_MSG(NewCellTree(0x800000), EKRException, "Размер ячейки >8Mb");
}

TEST(CellTree, PackedBytesOfSlotsOneAndThree) {
  Tree tree;
  SetCellAtPath(tree, P{1}, IntegerToCell(7));
  SetCellAtPath(tree, P{3}, StringToCell("x"));
  EXPECT_FALSE(CellTreeIsPacked(tree));
  // The packed size is computed from the reachable cells while they are still outside the block,
  // so it can be asked for before packing.
  EXPECT_EQ(42u, CellTreePackedSize(tree));
  Tree packed(PackCellTree(tree));
  EXPECT_EQ(PackedOneEmptyThree(), BytesOf(packed));
  EXPECT_TRUE(CellTreeIsPacked(packed));
  CheckCellTreeBlock(packed.tree, CellSize(packed));
}

// Each child is followed by its whole subtree before the next sibling. Slot 2 is written first
// here, yet it lands last, at 52, after slot 1's NODE at 24 and that NODE's children at 36 and 44.
// The bytes thus depend on the tree's shape, not on the order of writing.
TEST(CellTree, PackingIsDepthFirstPreOrder) {
  Tree tree;
  // Written in an order unlike the packed one.
  SetCellAtPath(tree, P{2}, IntegerToCell(3));
  SetCellAtPath(tree, P{1, 2}, IntegerToCell(2));
  SetCellAtPath(tree, P{1, 1}, IntegerToCell(1));
  const Bytes expected = {60, 0, 0, 100, 12, 0, 0, 0, 4, 0, 0, 0,
                          12, 0, 0, 254, 24, 0, 0, 0, 52, 0, 0, 0,  // root NODE at 12
                          12, 0, 0, 254, 36, 0, 0, 0, 44, 0, 0, 0,  // slot 1: NODE at 24
                          8, 0, 0, 6, 1, 0, 0, 0,                   // 1.1 at 36
                          8, 0, 0, 6, 2, 0, 0, 0,                   // 1.2 at 44
                          8, 0, 0, 6, 3, 0, 0, 0};                  // slot 2 at 52
  Tree packed(PackCellTree(tree));
  EXPECT_EQ(expected, BytesOf(packed));
  // Packing a packed tree gives the same bytes; a copy into a block does too.
  Tree again(PackCellTree(packed));
  EXPECT_EQ(expected, BytesOf(again));
  // The block is 10 bytes longer than the 60 needed, and the filler shows that nothing is written
  // past the tree. A block of 59, one byte short, is refused.
  Bytes block(70, 0xEE);
  CopyCellTreeTo(tree, block.data(), block.size());
  EXPECT_EQ(expected, Bytes(block.begin(), block.begin() + 60));
  EXPECT_EQ(0xEE, block[60]);
  EXPECT_THROW_MSG(CopyCellTreeTo(tree, block.data(), 59), EKRException, "Несовпадение размера данных");
}

// Two bytes of user data push the root from offset 12 to 14, so the packed tree with an INT root
// takes 14 + 8 = 22 bytes. The read-only mark belongs to the tree it was set on: packing reads a
// protected tree but gives a writable one.
TEST(CellTree, PackingKeepsUserDataAndClearsReadOnly) {
  Tree tree(NewCellTree(2));
  CellTreeUserData(tree)[0] = 0xAB;
  CellTreeUserData(tree)[1] = 0xCD;
  Tree empty(PackCellTree(tree));
  EXPECT_EQ((Bytes{14, 0, 0, 100, 0, 0, 0, 0, 6, 0, 0, 0, 0xAB, 0xCD}), BytesOf(empty));  // no root
  // A nil path names the root here, as the empty path does in other calls.
  SetCellAtPath(tree, nullptr, IntegerToCell(5));  // a leaf as the root
  SetCellTreeReadOnly(tree, true);
  EXPECT_TRUE(IsCellTreeReadOnly(tree));
  Tree packed(PackCellTree(tree));
  EXPECT_EQ((Bytes{22, 0, 0, 100, 14, 0, 0, 0, 6, 0, 0, 0, 0xAB, 0xCD, 8, 0, 0, 6, 5, 0, 0, 0}), BytesOf(packed));
  EXPECT_FALSE(IsCellTreeReadOnly(packed));
  EXPECT_TRUE(IsCellTreeReadOnly(tree));
}

// Missing NODEs are made just wide enough for the step taken: path 2.3 gives a root of 2 slots
// and, in slot 2, a NODE of 3, with the slots before the target left empty.
TEST(CellTree, SetCellMakesTheWay) {
  Tree tree;
  SetCellAtPath(tree, P{2, 3}, IntegerToCell(9));
  EXPECT_EQ(2, CellTreeChildCount(tree, P{}));
  EXPECT_EQ(nullptr, GetCellAtPath(tree, P{1}));
  EXPECT_EQ(3, CellTreeChildCount(tree, P{2}));
  EXPECT_EQ(nullptr, GetCellAtPath(tree, P{2, 1}));
  EXPECT_EQ(nullptr, GetCellAtPath(tree, P{2, 2}));
  EXPECT_EQ(9, IntAt(tree, P{2, 3}));
  EXPECT_EQ(0, CellTreeChildCount(tree, P{2, 3}));  // a leaf

  // A leaf on the way is freed and replaced by a NODE.
  SetCellAtPath(tree, P{1}, IntegerToCell(4));
  SetCellAtPath(tree, P{1, 1}, IntegerToCell(5));
  EXPECT_EQ(kCellNode, CellKind(GetCellAtPath(tree, P{1})));
  EXPECT_EQ(5, IntAt(tree, P{1, 1}));

  // Replacing a NODE frees its whole subtree; nil empties the place.
  SetCellAtPath(tree, P{2}, StringToCell("s"));
  EXPECT_EQ("s", CellToString(GetCellAtPath(tree, P{2})));
  // Emptying a place does not remove its slot, so the root still counts 2 slots below.
  SetCellAtPath(tree, P{2}, nullptr);
  EXPECT_EQ(nullptr, GetCellAtPath(tree, P{2}));
  EXPECT_EQ(2, CellTreeChildCount(tree, P{}));
}

// The root has three slots with only the last filled. Steps 5 and 4 lie past its end, 2.1 and
// 1.1.1 go through empty slots, 3.1 goes through a leaf, and 0 is no slot because numbering starts
// at 1. Reading answers such paths with nil and a count of 0 instead of raising.
TEST(CellTree, PathsThatLeadNowhere) {
  Tree tree;
  EXPECT_EQ(nullptr, GetCellAtPath(tree, nullptr));  // no root yet
  SetCellAtPath(tree, P{3}, IntegerToCell(1));
  struct Case {
    std::initializer_list<std::uint32_t> steps;
  } cases[] = {{{5}}, {{4}}, {{2, 1}}, {{3, 1}}, {{0}}, {{1, 1, 1}}};
  for (const auto& c : cases) {
    P path(c.steps);
    EXPECT_EQ(nullptr, GetCellAtPath(tree, path)) << RouteToText(path);
    EXPECT_EQ(0, CellTreeChildCount(tree, path)) << RouteToText(path);
  }
  EXPECT_EQ(nullptr, GetCellAtPath(static_cast<PCellTree>(nullptr), P{1}));
  EXPECT_EQ(0, CellTreeChildCount(nullptr, nullptr));
}

// A tree whose root NODE holds A, B, C in slots 1..3, packed or not.
class SlotsTest : public ::testing::TestWithParam<bool> {
 protected:
  // With a true parameter the three cells are moved into the block first, so the same edits run
  // against cells inside it. False is the answer of PackCellTreeInPlace when it had something to
  // pack.
  void SetUp() override {
    SetCellAtPath(tree_, P{1}, StringToCell("A"));
    SetCellAtPath(tree_, P{2}, StringToCell("B"));
    SetCellAtPath(tree_, P{3}, StringToCell("C"));
    if (GetParam()) {
      EXPECT_FALSE(PackCellTreeInPlace(tree_.tree));
    }
  }
  // Gives one mark per slot: a dash for an empty one, N for a NODE, otherwise the cell's own text.
  // The tests store one-letter strings at this level, which keeps the text as long as the NODE is
  // wide. With no root the text is empty.
  std::string Slots() {
    std::string text;
    for (int i = 1; i <= CellTreeChildCount(tree_, nullptr); ++i) {
      P path{static_cast<std::uint32_t>(i)};
      PCell cell = GetCellAtPath(tree_, path);
      text += !cell ? "-" : CellKind(cell) == kCellNode ? "N" : CellToString(cell);
    }
    return text;
  }
  Tree tree_;
};

// Deleting closes the gap and renumbers what follows, while clearing leaves the slot in place: ABC
// becomes AC after the delete, then -C after the clear.
TEST_P(SlotsTest, DeleteAndClear) {
  DeleteCellAtPath(tree_, P{2});
  EXPECT_EQ("AC", Slots());
  ClearCellAtPath(tree_, P{1});
  EXPECT_EQ("-C", Slots());
  DeleteCellAtPath(tree_, P{1});  // an empty slot is removed the same way
  EXPECT_EQ("C", Slots());
  DeleteCellAtPath(tree_, P{7});  // leads nowhere: nothing changes
  ClearCellAtPath(tree_, P{7});
  EXPECT_EQ("C", Slots());
  DeleteCellAtPath(tree_, P{});  // the empty path clears the root
  EXPECT_EQ(nullptr, GetCellAtPath(tree_, nullptr));
  Tree packed(PackCellTree(tree_));
  // Without a root only the 12-byte header is left; the cells removed earlier are not carried
  // along.
  EXPECT_EQ(12u, CellSize(packed));
}

TEST_P(SlotsTest, ClearKeepsNumbers) {
  ClearCellAtPath(tree_, P{2});
  EXPECT_EQ("A-C", Slots());
  ClearCellAtPath(tree_, nullptr);  // the root
  EXPECT_EQ(nullptr, GetCellAtPath(tree_, nullptr));
}

// Position 0 appends; another position puts the empty slot before the one now holding that number,
// so 3 in -ABC- gives -A-BC-.
TEST_P(SlotsTest, InsertSlot) {
  InsertNodeSlot(tree_, P{}, 0);
  EXPECT_EQ("ABC-", Slots());
  InsertNodeSlot(tree_, P{}, 1);
  EXPECT_EQ("-ABC-", Slots());
  InsertNodeSlot(tree_, P{}, 3);
  EXPECT_EQ("-A-BC-", Slots());
  InsertNodeSlot(tree_, P{}, 7);  // count + 1 is allowed
  EXPECT_EQ("-A-BC--", Slots());
  // There are 7 slots by now, so 8 would be the last position allowed and 9 raises. The slots are
  // compared again afterwards because a refused insert must leave the NODE as it was.
  EXPECT_THROW_MSG(InsertNodeSlot(tree_, P{}, 9), EKRException,
                   "Значение параметр Pos превышает [размер контейнера + 1]");
  EXPECT_EQ("-A-BC--", Slots());
}

// Resizing works at the end of the NODE: widening adds empty slots there and narrowing cuts slots
// off, while the cells in the remaining slots keep their numbers.
TEST_P(SlotsTest, ResizeAndNewNode) {
  ResizeNodeAtPath(tree_, P{}, 5);
  EXPECT_EQ("ABC--", Slots());
  ResizeNodeAtPath(tree_, P{}, 2);  // dropped slots free their cells
  EXPECT_EQ("AB", Slots());
  ResizeNodeAtPath(tree_, P{}, 3);
  EXPECT_EQ("AB-", Slots());  // the dropped cell does not come back
  // The new NODE takes the place of the leaf B, and its 4 slots start empty.
  NewNodeAtPath(tree_, P{2}, 4);
  EXPECT_EQ(4, CellTreeChildCount(tree_, P{2}));
  EXPECT_EQ("AN-", Slots());
  EXPECT_EQ(nullptr, GetCellAtPath(tree_, P{2, 4}));
  NewNodeAtPath(tree_, P{}, 1);  // replaces the root and all below it
  EXPECT_EQ("-", Slots());
}

// The slots go from ABC to A, NODE, C when 2.2 replaces the leaf B. The insert shifts them to
// empty, A, NODE, C, and deleting slot 4 drops C. The value written at 2.2 is therefore read back
// at 3.2.
TEST_P(SlotsTest, ChangesSurviveRepacking) {
  SetCellAtPath(tree_, P{2, 2}, IntegerToCell(22));
  InsertNodeSlot(tree_, P{}, 1);
  DeleteCellAtPath(tree_, P{4});
  Tree packed(PackCellTree(tree_));
  // The packer's output has to satisfy the same check that refuses damaged blocks.
  CheckCellTreeBlock(packed.tree, CellSize(packed));
  EXPECT_EQ(3, CellTreeChildCount(packed, nullptr));
  EXPECT_EQ(nullptr, GetCellAtPath(packed.tree, P{1}));
  EXPECT_EQ("A", CellToString(GetCellAtPath(packed.tree, P{2})));
  EXPECT_EQ(22, IntAt(packed, P{3, 2}));
  // Exactly the reachable cells: header 12, root NODE 16, "A" 6, NODE 12, INT 8.
  EXPECT_EQ(54u, CellSize(packed));
}

// A list appended entry by entry (its NODE one slot wider each time, growing within its block
// or moving) holds what a NODE made at full width holds, byte for byte once packed.
TEST(CellTree, NodeGrownSlotBySlotMatchesOneMadeWhole) {
  // At this width the root NODE takes 4 + 4 * 3000 = 12004 bytes, so the appended one has to grow
  // well past its first size.
  constexpr std::uint32_t kEntries = 3000;
  Tree appended;
  Tree whole;
  NewNodeAtPath(whole, P{}, static_cast<int>(kEntries));
  for (std::uint32_t i = 1; i <= kEntries; ++i) {
    // In the appended tree this step widens the root by one slot and makes a one-slot NODE under
    // it; in the other tree the root slot already exists.
    SetCellAtPath(appended, P{i, 1}, IntegerToCell(static_cast<std::int32_t>(i)));
    SetCellAtPath(whole, P{i, 1}, IntegerToCell(static_cast<std::int32_t>(i)));
  }
  ASSERT_EQ(static_cast<int>(kEntries), CellTreeChildCount(appended, nullptr));
  // A stride of 499 samples entries 1, 500, 999 and so on up to 2995; the byte comparison below
  // covers the rest.
  for (std::uint32_t i = 1; i <= kEntries; i += 499) EXPECT_EQ(static_cast<int>(i), IntAt(appended, P{i, 1}));
  Tree a(PackCellTree(appended));
  Tree b(PackCellTree(whole));
  // The sizes must agree before the bytes are compared, since memcmp reads as many bytes from the
  // second block as the first one has.
  ASSERT_EQ(CellSize(a), CellSize(b));
  EXPECT_EQ(0, std::memcmp(a.tree, b.tree, CellSize(a)));
}

// Runs the slot tests with A, B and C left outside the block; the next line runs them again with
// these cells packed into it.
INSTANTIATE_TEST_SUITE_P(Unpacked, SlotsTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Packed, SlotsTest, ::testing::Values(true));

// Each call fails for one reason, told by its message: no way to the place, no root, a parent that
// is not a NODE, or a nil argument.
TEST(CellTree, ChangeErrors) {
  Tree tree;
  SetCellAtPath(tree, P{1}, IntegerToCell(1));
  // The root has one slot, so 2.1 has no parent. SetCellAtPath would make the missing NODE, but
  // making or resizing a NODE requires the parent to exist.
  EXPECT_THROW_MSG(NewNodeAtPath(tree, P{2, 1}, 1), EKRException, "Задан неверный путь к ячейке");
  EXPECT_THROW_MSG(ResizeNodeAtPath(tree, P{2, 1}, 1), EKRException, "Задан неверный путь");
  Tree empty;
  EXPECT_THROW_MSG(ResizeNodeAtPath(empty, P{}, 1), EKRException, "Контейнер NODE не создан");
  EXPECT_THROW_MSG(ResizeNodeAtPath(tree, P{1}, 1), EKRException, "Контейнер не является NODE");
  EXPECT_THROW_MSG(InsertNodeSlot(nullptr, P{}, 0), EKRException, "Передан пустой указатель");
  // A nil path is refused when inserting or deleting, although reading, setting and clearing take
  // it as the root. These two calls need the empty path for that.
  EXPECT_THROW_MSG(InsertNodeSlot(tree, nullptr, 0), EKRException, "Передан пустой указатель");
  EXPECT_THROW_MSG(InsertNodeSlot(tree, P{3, 1}, 0), EKRException, "Задан неверный путь");
  EXPECT_THROW_MSG(InsertNodeSlot(empty, P{}, 0), EKRException, "Родитель не определен");
  EXPECT_THROW_MSG(InsertNodeSlot(tree, P{1}, 0), EKRException, "Операция не применима к данному типу контейнера");
  EXPECT_THROW_MSG(DeleteCellAtPath(nullptr, P{}), EKRException, "Передан пустой указатель");
  EXPECT_THROW_MSG(DeleteCellAtPath(tree, nullptr), EKRException, "Передан пустой указатель");
  EXPECT_THROW_MSG(SetCellAtPath(nullptr, P{1}, IntegerToCell(1)), EKRException, "Передан пустой указатель");
  // A cell of the block itself, and a NODE carrying references, are refused.
  Tree packed(PackCellTree(tree));
  // Points into the packed block itself, so it is not a separate cell that the tree could take
  // over. The refusal must also leave it alone: slot 1 still reads 1 afterwards.
  PCell inside = GetCellAtPath(packed.tree, P{1});
  EXPECT_THROW_MSG(SetCellAtPath(packed, P{2}, inside), EKRException, "Ячейка уже принадлежит дереву");
  EXPECT_EQ(1, IntAt(packed, P{1}));
  // Two slots, the first with a non-zero reference. Offsets mean something only within the block
  // they were made for, so a NODE brought from elsewhere may have none.
  const std::uint32_t refs[] = {12, 0};
  EXPECT_THROW_MSG(SetCellAtPath(tree, P{2}, MakeCell(kCellNode, refs, sizeof refs)), EKRException,
                   "Узел со ссылками на дочерние ячейки не может быть помещен в дерево");
  // Eight bytes of data are two 4-byte slots, hence the count of 2.
  SetCellAtPath(tree, P{2}, MakeCell(kCellNode, nullptr, 8));  // an empty NODE is fine
  EXPECT_EQ(2, CellTreeChildCount(tree, P{2}));
}

TEST(CellTree, ReadOnlyTreeRefusesEveryChange) {
  Tree tree;
  SetCellAtPath(tree, P{1}, IntegerToCell(1));
  SetCellAtPath(tree, P{2}, IntegerToCell(2));
  SetCellTreeReadOnly(tree, true);
  // The user-data cell's header lies at offsets 8 to 11, and its top byte holds the kind.
  EXPECT_EQ(1, BytesOf(tree)[11]);  // bit 0 of the user-data cell's kind
  const char* ro = "Объект защищен от записи";
  // The calls below must raise the same message and change nothing, which the reads after them
  // confirm.
  EXPECT_THROW_MSG(CheckCellTreeWritable(tree), EKRException, ro);
  EXPECT_THROW_MSG(SetCellAtPath(tree, P{1}, IntegerToCell(5)), EKRException, ro);  // the cell is freed
  EXPECT_THROW_MSG(NewNodeAtPath(tree, P{1}, 1), EKRException, ro);
  EXPECT_THROW_MSG(ResizeNodeAtPath(tree, P{}, 1), EKRException, ro);
  EXPECT_THROW_MSG(InsertNodeSlot(tree, P{}, 0), EKRException, ro);
  EXPECT_THROW_MSG(ClearCellAtPath(tree, P{1}), EKRException, ro);
  EXPECT_THROW_MSG(DeleteCellAtPath(tree, P{1}), EKRException, ro);
  EXPECT_THROW_MSG(PackCellTreeInPlace(tree.tree), EKRException, ro);
  EXPECT_EQ(1, IntAt(tree, P{1}));  // reading is unaffected
  EXPECT_EQ(2, CellTreeChildCount(tree, nullptr));
  SetCellTreeReadOnly(tree, false);
  ClearCellAtPath(tree, P{1});
  EXPECT_EQ(nullptr, GetCellAtPath(tree, P{1}));
}

// The result tells whether the tree was already packed: true when there was nothing to do, false
// when outside cells had to be brought in. False is therefore not a failure.
TEST(CellTree, PackInPlace) {
  PCellTree tree = NewCellTree(0);
  EXPECT_TRUE(PackCellTreeInPlace(tree));  // nothing outside: unchanged
  PCellTree before = tree;
  SetCellAtPath(tree, P{1}, IntegerToCell(1));
  EXPECT_FALSE(PackCellTreeInPlace(tree));
  EXPECT_NE(nullptr, tree);
  EXPECT_TRUE(CellTreeIsPacked(tree));
  EXPECT_EQ(1, IntAt(tree, P{1}));
  EXPECT_TRUE(PackCellTreeInPlace(tree));
  (void)before;
  // Freeing also sets the caller's pointer to nil, which makes the second call harmless.
  FreeCellTree(tree);
  EXPECT_EQ(nullptr, tree);
  FreeCellTree(tree);  // nil does nothing
  EXPECT_EQ(0u, CellTreePackedSize(nullptr));
  EXPECT_EQ(nullptr, PackCellTree(nullptr));
}

// Each 3 MB cell is within the limit, but together they need 9437224 bytes against the 8388608
// that a cell may have. The tree can exist because its cells lie in separate blocks; only joining
// them fails. The size can still be asked for, and a failed pack in place keeps the tree.
TEST(CellTree, PackedSizeLimit) {
  Tree tree;
  for (std::uint32_t i = 1; i <= 3; ++i) SetCellAtPath(tree, P{i}, MakeCell(9, nullptr, 3 << 20));
  EXPECT_EQ(12u + 16 + 3 * ((3u << 20) + 4), CellTreePackedSize(tree));
  EXPECT_THROW_MSG(PackCellTree(tree), EKRException, "Размер копируемого объекта превышает максимальный для ячейки");
  EXPECT_THROW_MSG(PackCellTreeInPlace(tree.tree), EKRException,
                   "Размер копируемого объекта превышает максимальный для ячейки");
  EXPECT_EQ(3, CellTreeChildCount(tree, nullptr));  // left as it was
}

// No tree is shared between threads, so a wrong value would come from state kept behind the calls.
// The seed keeps the threads' values apart: thread 0 writes 1 to 40, thread 1 writes 1001 to 1040.
TEST(CellTree, ManyTreesOnManyThreads) {
  auto build = [](int seed, bool* ok) {
    for (int round = 0; round < 50; ++round) {
      Tree tree;
      for (std::uint32_t i = 1; i <= 40; ++i) {
        // Spreads 40 entries over NODEs 1 to 7; the second step is the entry's number, so the
        // paths never collide and the NODEs have many empty slots.
        SetCellAtPath(tree, P{i % 7 + 1, i}, IntegerToCell(seed * 1000 + static_cast<int>(i)));
      }
      Tree packed(PackCellTree(tree));
      for (std::uint32_t i = 1; i <= 40; ++i) {
        if (IntAt(packed, P{i % 7 + 1, i}) != seed * 1000 + static_cast<int>(i)) *ok = false;
      }
    }
  };
  bool ok[4] = {true, true, true, true};
  std::vector<std::thread> threads;
  // Each thread gets its own array element to write, and the array is read after the joins, so the
  // flags need no lock.
  for (int t = 0; t < 4; ++t) threads.emplace_back(build, t, &ok[t]);
  for (auto& thread : threads) thread.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

TEST(CellTree, CheckBlockAcceptsWellFormedTrees) {
  const Bytes good = PackedOneEmptyThree();
  CheckCellTreeBlock(good.data(), good.size());
  // A tree with no root is well formed: the root offset is 0 and the header is the whole block.
  const Bytes noRoot = {12, 0, 0, 100, 0, 0, 0, 0, 4, 0, 0, 0};
  CheckCellTreeBlock(noRoot.data(), noRoot.size());
}

TEST(CellTree, CheckBlockRefusesDamage) {
  const Bytes good = PackedOneEmptyThree();
  // Copies the good block and overwrites bytes from the given offset on, so each case differs in
  // one field. An offset outside the block raises from at() instead of writing elsewhere.
  auto with = [&](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
    Bytes b = good;
    for (const std::uint8_t byte : bytes) b.at(at++) = byte;
    return b;
  };
  ExpectCorrupt(Bytes(good.begin(), good.begin() + 11), "shorter than a header");
  ExpectCorrupt(Bytes(good.begin(), good.end() - 1), "truncated block");
  ExpectCorrupt(with(0, {43}), "header size above the block");
  ExpectCorrupt(with(8, {3}), "user-data cell below 4");
  // The user-data cell begins at 8, so a size of 40 would end at 48, past the 42 bytes of the
  // block.
  ExpectCorrupt(with(8, {40}), "user-data cell past the block");
  ExpectCorrupt(with(4, {42}), "root past the block");
  // At offset 40 only 2 bytes remain, too few even for a cell header.
  ExpectCorrupt(with(4, {40}), "root cell running past the block");
  ExpectCorrupt(with(4, {8}), "root on the user-data cell");
  // The top bit marks a reference to a cell outside the block, which has no meaning in a block
  // that must stand alone.
  ExpectCorrupt(with(4, {0, 0, 0, 0x80}), "an in-memory reference");
  ExpectCorrupt(with(16, {12}), "slot referring to its own NODE");
  ExpectCorrupt(with(24, {28}), "two slots naming one cell");
  // Slot 3 is pointed at the cell of slot 1, at 28. The next case points it at 30, inside the same
  // cell, which covers 28 to 35.
  ExpectCorrupt(with(24, {30}), "a cell overlapping another");
  ExpectCorrupt(with(12, {15}), "NODE size not a multiple of 4");
  ExpectCorrupt(with(28, {2}), "cell size below 4");
  // The last cell begins at 36, so a size of 7 ends at 43, one byte past the block.
  ExpectCorrupt(with(36, {7}), "cell running past the block");
  // The buffer has just 42 bytes, so the size must be refused before anything is read at the far
  // end.
  EXPECT_THROW_MSG(CheckCellTreeBlock(good.data(), 0x800001), EKRException, "Размер ячейки >8Mb");
}

// A block of a root NODE with `width` slots, each naming its own 4-byte cell: wide enough that
// the check's claim bitmap and its stack of references outgrow what it keeps for small trees.
Bytes WideTree(std::uint32_t width) {
  // For 3000 slots the NODE takes 12004 bytes, the first cell lies at 12016 and the block is 24016
  // bytes long.
  const std::uint32_t nodeSize = 4 + 4 * width;
  const std::uint32_t first = 12 + nodeSize;
  const std::uint32_t total = first + 4 * width;
  Bytes b(total, 0);
  auto put = [&](std::uint32_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
  put(0, total | 100u << 24);
  put(4, 12);
  put(8, 4);
  put(12, nodeSize | 254u << 24);
  for (std::uint32_t i = 0; i < width; ++i) {
    put(16 + 4 * i, first + 4 * i);
    // Header-only cells of 4 bytes, one after another, so the block has no gaps and no overlaps.
    put(first + 4 * i, 4 | 6u << 24);
  }
  return b;
}

TEST(CellTree, CheckBlockOfLargeTrees) {
  const std::uint32_t width = 3000;  // about 24 KB, 3000 references waiting at once
  const Bytes good = WideTree(width);
  EXPECT_NO_THROW(CheckCellTreeBlock(good.data(), good.size()));
  const std::uint32_t first = 16 + 4 * width;
  // Slot n lies at 12 + 4 * n, so slot 3000 is at 12012, right before the first cell at 12016.
  // Damage there is found only after the other slots have been recorded.
  const std::uint32_t lastSlot = 12 + 4 * width;  // visited last
  struct Case {
    const char* what;
    std::uint32_t value;  // written into the last slot
    std::string message;
  };
  const Case cases[] = {
      {"last slot naming the first cell again", first,
       "Повреждено дерево ячеек: ячейка по смещению " + std::to_string(first) + " перекрывает другую"},
      {"last slot naming the NODE (a cycle)", 12,
       "Повреждено дерево ячеек: ячейка по смещению 12 перекрывает другую"},
      {"last slot past the block", static_cast<std::uint32_t>(good.size()),
       "Повреждено дерево ячеек: неверная ссылка " + std::to_string(good.size()) + " по смещению " +
           std::to_string(lastSlot)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    std::memcpy(bad.data() + lastSlot, &c.value, 4);
    EXPECT_THROW_MSG(CheckCellTreeBlock(bad.data(), bad.size()), EKRException, c.message);
  }
}

TEST(CellTree, DamagedBlocksAreReadSafely) {
  // A NODE whose slot names the NODE itself: reads stay bounded, packing refuses.
  Bytes cyclic = PackedOneEmptyThree();
  // Offset 16 is the low byte of slot 1, which now names the NODE at 12 that contains it.
  cyclic[16] = 12;
  // The block belongs to the vector, so it is used through a plain pointer and never handed to the
  // owning wrapper, which would free it.
  auto* tree = reinterpret_cast<PCellTree>(cyclic.data());
  // Each step through slot 1 leads back to the same NODE, so the path's length ends the walk.
  EXPECT_EQ(reinterpret_cast<PCell>(cyclic.data() + 12), GetCellAtPath(tree, P{1, 1, 1, 1}));
  EXPECT_FALSE(CellTreeIsPacked(tree));
  EXPECT_THROW(CellTreePackedSize(tree), EKRException);
  EXPECT_THROW(PackCellTree(tree), EKRException);
  // A slot naming bytes past the block reads as nothing.
  Bytes outside = PackedOneEmptyThree();
  // Offset 200 lies past the 42 bytes of the block. Reading gives nil, but packing must raise,
  // since leaving the cell out would lose data without notice.
  outside[16] = 200;
  auto* tree2 = reinterpret_cast<PCellTree>(outside.data());
  EXPECT_EQ(nullptr, GetCellAtPath(tree2, P{1}));
  EXPECT_FALSE(CellTreeIsPacked(tree2));
  try {
    PackCellTree(tree2);
    ADD_FAILURE();
  } catch (const EKRException& e) {
    EXPECT_TEXT_EQ("Повреждено дерево ячеек: неверная ссылка 200", e.Message);
  }
}

// The reader resolves as GetCellAtPath does: cells in the block and outside it, empty slots,
// slots past the NODE, non-NODE parents and references that name nothing.
TEST(CellTree, ReaderGivesWhatPathsGive) {
  Tree tree;
  SetCellAtPath(tree, P{1, 1}, IntegerToCell(11));
  SetCellAtPath(tree, P{3}, StringToCell("c"));
  ASSERT_FALSE(PackCellTreeInPlace(tree.tree));
  // Slot 1 had one child, so its NODE has to widen, and the new INT is outside the block while its
  // sibling stays inside.
  SetCellAtPath(tree, P{1, 2}, IntegerToCell(12));  // now partly outside the block
  SetCellAtPath(tree, P{4, 2}, IntegerToCell(42));
  TCellTreeReader reader(tree);
  EXPECT_EQ(GetCellAtPath(tree, nullptr), reader.Root());
  const std::vector<std::vector<std::uint32_t>> paths = {
      {1}, {2}, {3}, {4}, {5}, {0}, {1, 1}, {1, 2}, {1, 3}, {3, 1}, {4, 1}, {4, 2}, {2, 1}};
  for (const auto& steps : paths) {
    PConstCell cell = reader.Root();
    // The walk goes on after a nil, as in 2.1, so Child has to accept a nil parent and give nil
    // again.
    for (std::uint32_t step : steps) cell = reader.Child(cell, step);
    PConstCell expected = nullptr;
    // The path type is built from a list written in the source, so the one-step and two-step cases
    // are spelled out.
    if (steps.size() == 1) expected = GetCellAtPath(tree, P{steps[0]});
    if (steps.size() == 2) expected = GetCellAtPath(tree, P{steps[0], steps[1]});
    EXPECT_EQ(expected, cell) << steps.size() << ": " << steps[0];
  }
  EXPECT_EQ(42, CellToInteger(reader.Child(reader.Child(reader.Root(), 4), 2)));
  EXPECT_EQ(nullptr, TCellTreeReader(nullptr).Root());
  EXPECT_EQ(nullptr, TCellTreeReader().Child(nullptr, 1));

  Bytes cyclic = PackedOneEmptyThree();
  cyclic[16] = 12;
  auto* selfLoop = reinterpret_cast<PCellTree>(cyclic.data());
  TCellTreeReader loopReader(selfLoop);
  EXPECT_EQ(GetCellAtPath(selfLoop, P{1, 1}), loopReader.Child(loopReader.Child(loopReader.Root(), 1), 1));
  Bytes outside = PackedOneEmptyThree();
  outside[16] = 200;
  TCellTreeReader pastReader(reinterpret_cast<PCellTree>(outside.data()));
  EXPECT_EQ(nullptr, pastReader.Child(pastReader.Root(), 1));
}

// Trees asked for their side tables in turn, tables that go and come back and blocks that are
// freed and made again (often at the same address) always read their own cells.
TEST(CellTree, SideTablesFollowTheirTrees) {
  for (int round = 0; round < 200; ++round) {
    Tree a;
    Tree b;
    for (std::uint32_t i = 1; i <= 5; ++i) {
      // Tree a gets positive numbers and b negative ones, so a lookup that lands in the other
      // tree's table gives a wrong value at once.
      SetCellAtPath(a, P{i}, IntegerToCell(round * 10 + static_cast<int>(i)));
      SetCellAtPath(b, P{i}, IntegerToCell(-round * 10 - static_cast<int>(i)));
      ASSERT_EQ(round * 10 + static_cast<int>(i), IntAt(a, P{i}));
      ASSERT_EQ(-round * 10 - static_cast<int>(i), IntAt(b, P{i}));
    }
    ReleaseCellTreeOutsideCells(a);  // the block stays, its outside cells go
    EXPECT_EQ(nullptr, GetCellAtPath(a, P{1}));
    // Empties the root reference as well, so the next write builds the tree again from no root.
    SetCellAtPath(a, nullptr, nullptr);
    SetCellAtPath(a, P{2}, IntegerToCell(7));
    EXPECT_EQ(7, IntAt(a, P{2}));
    EXPECT_EQ(-round * 10 - 5, IntAt(b, P{5}));
  }
}

// A tree that one thread keeps reading while others free and remake theirs (their blocks often
// coming back at the same addresses) reads its own cells throughout.
TEST(CellTree, SideTablesOnManyThreads) {
  Tree kept;
  // The shared tree is finished before the threads start and is only read from then on.
  for (std::uint32_t i = 1; i <= 8; ++i) SetCellAtPath(kept, P{i, 1}, IntegerToCell(static_cast<int>(i)));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  // Each thread's values start 100000 apart and span 400 rounds, so a cell read from another
  // churner's tree cannot pass for its own.
  auto churn = [&](int seed) {
    for (int round = 0; round < 400; ++round) {
      Tree tree;
      SetCellAtPath(tree, P{1, 2}, IntegerToCell(seed + round));
      if (IntAt(tree, P{1, 2}) != seed + round) ++wrong;
    }
  };
  std::thread reader([&] {
    while (!done.load()) {
      for (std::uint32_t i = 1; i <= 8; ++i)
        if (IntAt(kept, P{i, 1}) != static_cast<int>(i)) ++wrong;
    }
  });
  std::vector<std::thread> churners;
  for (int t = 0; t < 3; ++t) churners.emplace_back(churn, t * 100000);
  for (auto& thread : churners) thread.join();
  // Set only after the churning threads have ended, so the reader runs alongside them for as long
  // as they work.
  done = true;
  reader.join();
  EXPECT_EQ(0, wrong.load());
}

class CellTreeFileTest : public test::TempFolderTest {};

TEST_F(CellTreeFileTest, SaveAndLoad) {
  Tree tree;
  SetCellAtPath(tree, P{1}, IntegerToCell(7));
  SetCellAtPath(tree, P{3}, StringToCell("x"));
  // The mark must not reach the file: the loaded bytes are compared with a block whose user-data
  // kind is 0.
  SetCellTreeReadOnly(tree, true);
  const std::string name = Path("a/b/tree.kro");  // missing folders are made
  SaveCellTreeToFile(tree, name);
  EXPECT_FALSE(CellTreeIsPacked(tree));  // the tree itself is not changed
  Tree loaded(LoadCellTreeFromFile(name));
  EXPECT_EQ(PackedOneEmptyThree(), BytesOf(loaded));
}

TEST_F(CellTreeFileTest, EmptyNameMeansNoname) {
  // An empty name saves "noname.kro" in the base folder.
  Tree tree;
  // This file lies outside the test's temporary folder, so the test removes it itself, before and
  // after.
  const std::filesystem::path file = plat::ToSystemPath("noname.kro");
  std::filesystem::remove(file);  // a copy left by an interrupted run
  SaveCellTreeToFile(tree, "");
  EXPECT_TRUE(std::filesystem::exists(file));
  std::filesystem::remove(file);
}

TEST_F(CellTreeFileTest, DamagedFilesAreRefused) {
  // The temporary stream is closed at the end of its statement, so the file is complete before the
  // loader opens it.
  auto write = [&](const std::string& name, const Bytes& bytes) {
    std::ofstream(SystemPath(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  };
  Bytes bad = PackedOneEmptyThree();
  // Slot 3 names the cell of slot 1, so the file has the right length and only the block check can
  // refuse it.
  bad[24] = 28;
  EXPECT_THROW(LoadCellTreeFromFile(write("bad.kro", bad)), EKRException);
  EXPECT_THROW(LoadCellTreeFromFile(write("short.kro", Bytes{12, 0, 0})), EKRException);
  EXPECT_THROW(LoadCellTreeFromFile(write("empty.kro", Bytes{})), EKRException);
  // One byte over the largest cell, which is refused by its size with a message of its own.
  EXPECT_THROW_MSG(LoadCellTreeFromFile(write("big.kro", Bytes(0x800001, 0))), EKRException,
                   "Размер загружаемого объекта превышает допустимый размер для ячейки");
  EXPECT_THROW(LoadCellTreeFromFile(Path("missing.kro")), plat::EInOutError);
}

}  // namespace
}  // namespace kr
