/*
 * Checks how a TObjMaker builds, reads, copies and hands over a tree of cells addressed by slot
 * numbers counted from 1. A maker keeps a current path into its tree: entering a child saves the
 * old path as a level, leaving restores it, and field calls work on slots of the node at that
 * path. Most tests therefore end by checking that the path is back where it started, also after an
 * exception. The rest covers who frees a tree, several makers sharing one tree, child record
 * objects kept by a maker, and the packed form used for detaching and saving.
 */
#include "foundation/cells/obj_maker.h"

#include "cell_test_support.h"
#include "foundation/base/errors.h"
#include "platform/list.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::BytesOf;
using Bytes = std::vector<std::uint8_t>;

using test::P;

// Gives the current path as dotted text, such as "1.2.4". The start position gives an empty
// string, so comparing with "" checks that each enter was matched by a leave.
std::string PathText(const TObjMaker& m) { return RouteToText(m.Path()); }

// The record of the typical write: id, name, and a child record at 3.
const Bytes kTypicalRecord = {59, 0, 0, 100, 12, 0, 0, 0, 4, 0, 0, 0,
                              16, 0, 0, 254, 28, 0, 0, 0, 36, 0, 0, 0, 43, 0, 0, 0,  // root NODE at 12
                              8, 0, 0, 6, 5, 0, 0, 0,                                 // 1: INT 5 at 28
                              7, 0, 0, 8, 'a', 'b', 0,                                // 2: STR at 36
                              8, 0, 0, 254, 51, 0, 0, 0,                              // 3: NODE at 43
                              8, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF};                    // 3.1: BOOL true

TEST(ObjMaker, TypicalWriteAndRead) {
  TObjMaker writer(TObjMaker::CreateNew);
  writer.WriteInteger(1, 5);
  writer.WriteString(2, "ab");
  writer.EnterChild(3);
  writer.WriteBoolean(1, true);
  writer.LeaveChild();
  // Detaching passes ownership to the caller and leaves the maker without a tree. The block is not
  // freed here because the reader below is created with true as its last argument and becomes its
  // owner.
  PCellTree block = writer.DetachTree(true);
  EXPECT_EQ(nullptr, writer.Tree());
  EXPECT_EQ(kTypicalRecord, BytesOf(block));

  TObjMaker reader(TObjMaker::CreateOn, block, true);
  EXPECT_EQ(5, reader.ReadInteger(1));
  EXPECT_EQ("ab", reader.ReadString(2));
  // Slot 0 stands for the current node itself. The child record is therefore counted in two ways
  // below: as ChildCount() after entering 3, and as ChildCount(3) from outside; both give 1.
  EXPECT_EQ(3, reader.ChildCount(0));
  EXPECT_TRUE(reader.IsNode(3));
  EXPECT_FALSE(reader.IsNode(1));
  reader.EnterChild(3);
  EXPECT_TRUE(reader.ReadBoolean(1));  // a NODE and a BOOL at odd offsets read fine
  EXPECT_EQ(1, reader.ChildCount());
  reader.LeaveChild();
  EXPECT_EQ(1, reader.ChildCount(3));
}

TEST(ObjMaker, MissingFieldsReadAsDefaults) {
  // A default-constructed maker has no tree at all, while CreateNew gives one with nothing in it.
  // Reads treat both alike and return the default of the type, but only the second can be written
  // to.
  TObjMaker bare;
  EXPECT_EQ(0, bare.ReadInteger(5));
  EXPECT_EQ("", bare.ReadString(5));
  EXPECT_FALSE(bare.ReadBoolean(5));
  EXPECT_EQ(0.0, bare.ReadFloat(5));
  EXPECT_EQ(0, bare.ChildCount(0));
  EXPECT_EQ(nullptr, bare.CellAt(0));
  EXPECT_TRUE(bare.IsEmpty());
  TObjMaker made(TObjMaker::CreateNew);
  EXPECT_EQ(0, made.ReadInteger(5));
  EXPECT_EQ(0u, made.ReadPointer(2));
  EXPECT_EQ(0, made.ChildCount(0));
  EXPECT_TRUE(made.IsEmpty());
  made.DeleteChild(3, true);  // nothing there: nothing happens
  EXPECT_THROW_MSG(bare.WriteInteger(1, 1), EKRException, "Передан пустой указатель");  // writing needs a tree
}

TEST(ObjMaker, FieldsMakeTheirNodes) {
  TObjMaker m(TObjMaker::CreateNew);
  // Writing beyond the end widens the node. ChildCount is the number of slots up to the last one,
  // not the number of filled ones: one write to slot 3 gives 3, with slots 1 and 2 null.
  m.WriteInteger(3, 7);
  EXPECT_EQ(3, m.ChildCount(0));
  EXPECT_EQ(nullptr, m.CellAt(1));
  EXPECT_EQ(nullptr, m.CellAt(2));
  EXPECT_FALSE(m.IsEmpty());

  // Slot 2 is still empty here. Entering it moves the path, and the string write that follows
  // turns the slot into a node with one child.
  m.EnterChild(2);
  EXPECT_EQ("2", PathText(m));
  m.WriteString(1, "x");
  m.LeaveChild();
  EXPECT_EQ("", PathText(m));
  EXPECT_EQ(1, m.ChildCount(2));
  EXPECT_EQ("x", CellToString(m.CellAtPath(P{2, 1})));
  EXPECT_EQ("", PathText(m));
}

TEST(ObjMaker, TypedFields) {
  TObjMaker m(TObjMaker::CreateNew);
  m.WriteBoolean(1, true);
  // True is stored as a 32-bit -1, all bits set, and not as 1. Code that looks at the raw cell
  // data must not compare it with 1.
  EXPECT_EQ(-1, *reinterpret_cast<const std::int32_t*>(CellData(m.CellAt(1))));
  m.SetCellAt(2, BooleanToCell(1));
  EXPECT_TRUE(m.ReadBoolean(2));
  m.WriteBoolean(2, false);
  EXPECT_FALSE(m.ReadBoolean(2));
  m.WriteFloat(3, 0.1);
  EXPECT_EQ(0.1, m.ReadFloat(3));
  // The data does not start with the plain bytes of the double: in little-endian order 0.1 would
  // begin with 0x9A, not 0xFF. Read such a cell through ReadFloat instead of casting its data.
  EXPECT_EQ(0xFF, CellData(m.CellAt(3))[0]);
  m.WritePointer(4, 0xCAFE);
  EXPECT_EQ(0xCAFEu, m.ReadPointer(4));
  m.WriteString(5, "Строка");
  EXPECT_TEXT_EQ("Строка", m.ReadString(5));

  // A missing field reads as a default, but a filled field of another type raises. Slot 5 holds a
  // string and slot 1 a boolean at this point.
  EXPECT_THROW_MSG(m.ReadInteger(5), EKRException, "Ячейка не является целым числом");
  EXPECT_THROW_MSG(m.ReadBoolean(5), EKRException, "Ячейка не является булевым значением");
  EXPECT_THROW_MSG(m.ReadString(1), EKRException, "Ячейка не является строкой");
  EXPECT_EQ("", PathText(m));  // restored after each failure
}

TEST(ObjMaker, InsertCell) {
  TObjMaker m(TObjMaker::CreateNew);
  for (int i = 1; i <= 3; ++i) m.WriteInteger(i, i * 10);
  // Inserting moves the later slots up by one: 20 and 30 go from slots 2 and 3 to slots 3 and 4.
  m.InsertCell(2, IntegerToCell(99));
  EXPECT_EQ(4, m.ChildCount(0));
  EXPECT_EQ((std::vector<int>{10, 99, 20, 30}),
            (std::vector<int>{m.ReadInteger(1), m.ReadInteger(2), m.ReadInteger(3), m.ReadInteger(4)}));
  m.InsertCell(1, nullptr);  // an empty slot
  EXPECT_EQ(5, m.ChildCount(0));
  EXPECT_EQ(nullptr, m.CellAt(1));
  // A position past the end does not append at the next slot. The node has 5 slots, so it grows to
  // 9, with 6 to 8 left empty and the cell exactly at 9.
  m.InsertCell(9, IntegerToCell(9));
  EXPECT_EQ(9, m.ChildCount(0));
  EXPECT_EQ(9, m.ReadInteger(9));
  // The maker takes over the cell it is given even when it rejects the position, so the caller
  // must not free it after the exception.
  EXPECT_THROW_MSG(m.InsertCell(0, IntegerToCell(1)), EKRException, "Pos = NO_INDEX");  // the cell is freed
}

TEST(ObjMaker, DeleteAndClearChildren) {
  TObjMaker m(TObjMaker::CreateNew);
  for (int i = 1; i <= 3; ++i) m.WriteInteger(i, i);
  // The second argument decides whether the gap closes. With false, slot 1 is emptied and the
  // count stays 3; with true, the slot itself goes, the count drops to 2 and the value 2 moves
  // down to slot 1.
  m.DeleteChild(1, false);
  EXPECT_EQ(3, m.ChildCount(0));
  EXPECT_EQ(nullptr, m.CellAt(1));
  m.DeleteChild(1, true);
  EXPECT_EQ(2, m.ChildCount(0));
  EXPECT_EQ(2, m.ReadInteger(1));
  m.ClearChild(2);
  EXPECT_EQ(nullptr, m.CellAt(2));
}

TEST(ObjMaker, PathsAndLevels) {
  TObjMaker m(TObjMaker::CreateNew);
  // Two steps of path are saved as a single level, so one LeaveChild further down goes from "1.2"
  // straight back to "".
  m.EnterPath({1, 2}, true);
  EXPECT_EQ("1.2", PathText(m));
  m.EnterChild(0);  // saves the level only
  EXPECT_EQ("1.2", PathText(m));
  m.EnterChild(4);
  EXPECT_EQ("1.2.4", PathText(m));
  m.WriteInteger(1, 41);
  // Drops the levels saved by EnterChild(4) and EnterChild(0). The second one changed no path but
  // still has to be left, or the later calls would be out of step.
  m.LeaveLevels(2);
  EXPECT_EQ("1.2", PathText(m));
  m.LeaveChild();
  EXPECT_EQ("", PathText(m));
  EXPECT_EQ(41, CellToInteger(m.CellAtPath(P{1, 2, 4, 1})));
  EXPECT_THROW(m.LeaveChild(), plat::EListError);  // more than were saved
  m.LeaveLevels(0);

  m.SetBasePath(P{1, 2});
  EXPECT_EQ("1.2", RouteToText(m.BasePath()));
  EXPECT_EQ("1.2", PathText(m));
  EXPECT_EQ(41, CellToInteger(m.CellAtPath(P{4, 1})));
  // SetPath counts from the root of the tree and not from the base: with base "1.2" the path
  // becomes "1", not "1.2.1".
  m.SetPath(P{1});
  EXPECT_EQ("1", PathText(m));
  EXPECT_FALSE(m.IsEmpty());
  // A base may point to a place that does not exist in the tree; the maker then simply counts as
  // empty.
  m.SetBasePath(P{7});
  EXPECT_TRUE(m.IsEmpty());
  m.SetBasePath(nullptr);
  EXPECT_EQ(EmptyRoute(), m.BasePath());
}

TEST(ObjMaker, FailedWritesRestoreThePath) {
  TObjMaker m(TObjMaker::CreateNew);
  m.WriteInteger(1, 1);
  SetCellTreeReadOnly(m.Tree(), true);
  // Entering a missing child works even in a read-only tree, since it changes only the path. The
  // writes below raise, and the one level left afterwards is the one saved here.
  m.EnterChild(2);
  EXPECT_THROW_MSG(m.WriteInteger(3, 1), EKRException, "Объект защищен от записи");
  EXPECT_THROW_MSG(m.SetNamedValue(4, "n", IntegerToCell(1)), EKRException, "Объект защищен от записи");
  EXPECT_EQ("2", PathText(m));
  EXPECT_EQ(1u, m.Levels().size());
  m.LeaveChild();
}

TEST(ObjMaker, NamedValues) {
  TObjMaker m(TObjMaker::CreateNew);
  // Adding appends and does not look for an equal name, so three pairs result. Lookup returns the
  // first exact match: "Имя" is found at 1 although slot 2 has it too, and a name that is absent
  // gives index 0.
  m.AddNamedValue("Имя", IntegerToCell(1));
  m.AddNamedValue("Имя", IntegerToCell(2));
  m.AddNamedValue("имя", IntegerToCell(3));
  EXPECT_EQ(3, m.ChildCount(0));
  EXPECT_EQ(1, m.IndexOfName("Имя"));
  EXPECT_EQ(3, m.IndexOfName("имя"));  // letter case matters
  EXPECT_EQ(0, m.IndexOfName("ИМЯ"));
  EXPECT_EQ(1, CellToInteger(m.FindNamedValue("Имя")));
  EXPECT_EQ(nullptr, m.FindNamedValue("нет"));
  // Replaces both the name and the value of pair 1. The second "Имя" at slot 2 now becomes the
  // first match. The name itself sits in child 1 of the pair.
  m.SetNamedValue(1, "Другое", StringToCell("v"));
  EXPECT_EQ(2, m.IndexOfName("Имя"));
  EXPECT_EQ("v", CellToString(m.FindNamedValue("Другое")));
  EXPECT_EQ("Другое", CellToString(m.CellAtPath(P{1, 1})));
}

TEST(ObjMaker, IntegerLists) {
  TObjMaker m(TObjMaker::CreateNew);
  TIndexList list;
  m.WriteInteger(2, 99);
  m.WriteIntegerList(2, &list);  // an empty list leaves the field empty
  EXPECT_EQ(nullptr, m.CellAt(2));
  EXPECT_EQ(0, m.ReadIntegerList(2)->GetCount());
  // The list stores integers in its pointer items. Going through intptr_t keeps the sign, so -1
  // comes back as -1 when the item is narrowed to int again.
  for (int v : {5, -1, 0x7FFFFFFF}) list.Add(reinterpret_cast<void*>(static_cast<std::intptr_t>(v)));
  m.WriteIntegerList(2, &list);
  EXPECT_EQ(3, m.ChildCount(2));
  auto back = m.ReadIntegerList(2);
  ASSERT_EQ(3, back->GetCount());
  // List items are numbered from 1, so item 2 is the -1.
  EXPECT_EQ(-1, static_cast<int>(reinterpret_cast<std::intptr_t>(back->GetItem(2))));
  EXPECT_EQ(0x7FFFFFFF, static_cast<int>(reinterpret_cast<std::intptr_t>(back->GetItem(3))));
  // A null list is accepted and clears the field just as an empty one does.
  m.WriteIntegerList(2, nullptr);
  EXPECT_EQ(nullptr, m.CellAt(2));
  m.WriteIntegerList(2, &list);
  m.EnterChild(2);
  m.WriteString(2, "s");
  m.LeaveChild();
  // One item of the wrong type makes the whole read fail; no partial list is returned.
  EXPECT_THROW_MSG(m.ReadIntegerList(2), EKRException, "Ячейка не является целым числом");
  EXPECT_EQ("", PathText(m));
}

TEST(ObjMaker, WriteValues) {
  TObjMaker other(TObjMaker::CreateNew);
  other.WriteInteger(1, 100);
  other.WriteInteger(2, 200);
  TObjMaker m(TObjMaker::CreateNew);
  // Argument i goes to child i of node 4. Cells passed in are handed over to the maker.
  m.WriteValues(4, {7, true, "текст", IntegerToCell(8), nullptr});
  EXPECT_EQ(7, CellToInteger(m.CellAtPath(P{4, 1})));
  EXPECT_EQ((Bytes{8, 0, 0, 5, 0xFF, 0xFF, 0xFF, 0xFF}), BytesOf(m.CellAtPath(P{4, 2})));
  EXPECT_EQ("текст", CellToString(m.CellAtPath(P{4, 3})));
  EXPECT_EQ(8, CellToInteger(m.CellAtPath(P{4, 4})));
  EXPECT_EQ(5, m.ChildCount(4));  // the nil argument empties slot 5
  EXPECT_EQ(nullptr, m.CellAtPath(P{4, 5}));
  EXPECT_EQ("", PathText(m));
  // A maker copies its node over the current node; later arguments land in the copy.
  m.WriteValues(5, {&other, std::string("second")});
  // The copied node held 100 and 200. The maker was argument 1 but filled the node as a whole, and
  // the string as argument 2 then replaced the 200.
  EXPECT_EQ(100, CellToInteger(m.CellAtPath(P{5, 1})));
  EXPECT_EQ("second", CellToString(m.CellAtPath(P{5, 2})));
  // Unsupported kinds raise; cells after the failure are freed, not leaked.
  EXPECT_THROW_MSG(m.WriteValues(6, {1, 2.5, IntegerToCell(3)}), EKRException, "Неподдерживаемый тип параметра");
  EXPECT_THROW_MSG(m.WriteValues(6, {std::int64_t{1}}), EKRException, "Неподдерживаемый тип параметра");
  // Values written before the failure stay. The first call stored 1 and stopped at 2.5; the second
  // stopped at its first argument without clearing that slot. Callers cannot rely on a rollback.
  EXPECT_EQ(1, CellToInteger(m.CellAtPath(P{6, 1})));
  EXPECT_EQ("", PathText(m));
  EXPECT_EQ(0u, m.Levels().size());
  // Objects that are not makers are written as nothing.
  plat::TObject plain;
  // The skipped object still uses up its position, so 3 lands in slot 2 and not in slot 1.
  m.WriteValues(7, {&plain, 3});
  EXPECT_EQ(nullptr, m.CellAtPath(P{7, 1}));
  EXPECT_EQ(3, CellToInteger(m.CellAtPath(P{7, 2})));
}

TEST(ObjMaker, CopyInto) {
  TObjMaker source(TObjMaker::CreateNew);
  source.WriteInteger(1, 1);
  source.WriteString(3, "three");
  source.EnterChild(4);
  source.WriteInteger(2, 42);
  source.SetCellAt(5, MakeCell(kCellNode, nullptr, 8));  // a NODE without filled slots
  source.LeaveChild();
  // A snapshot of the whole source tree, compared after the copy to prove that copying only reads
  // from it.
  const Bytes before = BytesOf(source.Tree());

  TObjMaker target(TObjMaker::CreateNew);
  target.WriteInteger(6, 6);
  target.EnterChild(7);
  target.WriteInteger(9, 9);  // emptied before the copy
  target.LeaveChild();
  // Source slot 0 means the current node of the source. The old content of target node 7, which
  // reached slot 9, is gone afterwards: the count is 4, the width of the source. Gaps such as slot
  // 2 are kept.
  source.CopyInto(0, &target, 7);
  EXPECT_EQ(6, target.ReadInteger(6));
  EXPECT_EQ(4, target.ChildCount(7));
  EXPECT_EQ(1, CellToInteger(target.CellAtPath(P{7, 1})));
  EXPECT_EQ(nullptr, target.CellAtPath(P{7, 2}));
  EXPECT_EQ("three", CellToString(target.CellAtPath(P{7, 3})));
  EXPECT_EQ(2, CellTreeChildCount(target.Tree(), P{7, 4}));  // only as wide as its last filled slot
  EXPECT_EQ(42, CellToInteger(target.CellAtPath(P{7, 4, 2})));
  EXPECT_EQ(before, BytesOf(source.Tree()));  // the source is unchanged
  EXPECT_EQ("", PathText(source));

  source.CopyInto(3, &target, 8);  // a leaf is copied as it is
  EXPECT_EQ("three", target.ReadString(8));
  EXPECT_NE(source.CellAt(3), target.CellAt(8));
  source.CopyInto(9, &target, 6);  // nothing there: the target place is only emptied
  EXPECT_EQ(nullptr, target.CellAt(6));

  // Within one tree: the node is copied into one of its own children.
  TObjMaker self(TObjMaker::CreateNew);
  self.WriteInteger(1, 1);
  self.WriteInteger(2, 2);
  // The target slot is part of what is being copied. The copy must be complete before slot 2 is
  // replaced: it still contains the old 2 at 2.2, and it does not contain itself.
  self.CopyInto(0, &self, 2);
  EXPECT_EQ(1, self.ReadInteger(1));
  EXPECT_EQ(1, CellToInteger(self.CellAtPath(P{2, 1})));
  EXPECT_EQ(2, CellToInteger(self.CellAtPath(P{2, 2})));
  EXPECT_THROW_MSG(self.CopyInto(0, nullptr, 0), EKRException, "Не передан Maker");
}

TEST(ObjMaker, DetachGivesOnePackedBlock) {
  TObjMaker m(TObjMaker::CreateNew);
  m.WriteInteger(1, 1);
  EXPECT_FALSE(CellTreeIsPacked(m.Tree()));
  PCellTree block = m.DetachTree(true);
  EXPECT_TRUE(CellTreeIsPacked(block));
  CheckCellTreeBlock(block, CellSize(block));
  EXPECT_EQ(1, CellToInteger(CellTreeRootChild(block, 1)));
  EXPECT_EQ(nullptr, CellTreeRootChild(block, 2));
  // The detached block belongs to the test now and has to be freed here. The maker has nothing
  // left, so a second detach returns null.
  FreeCellTree(block);
  EXPECT_EQ(nullptr, m.DetachTree(true));

  TObjMaker unpacked(TObjMaker::CreateNew);
  unpacked.WriteInteger(1, 1);
  PCellTree raw = unpacked.DetachTree(false);
  EXPECT_FALSE(CellTreeIsPacked(raw));
  FreeCellTree(raw);
}

TEST(ObjMaker, TreeOwnership) {
  PCellTree shared = NewCellTree(0);
  {
    // With false as the last argument the maker only borrows the tree, and its destructor leaves
    // it alone. The same block can then be handed to one maker after another.
    TObjMaker m(TObjMaker::CreateOn, shared, false);
    m.WriteInteger(1, 5);
    m.SetTree(shared);  // the same tree: nothing
    EXPECT_EQ(5, m.ReadInteger(1));
  }  // not owned: still alive
  EXPECT_EQ(5, CellToInteger(CellTreeRootChild(shared, 1)));
  {
    // Packing a tree the maker does not own leaves the owner's tree alone.
    TObjMaker m(TObjMaker::CreateOn, shared, false);
    // Packing builds a new tree, which the maker owns, while the borrowed one keeps its content
    // and its address. Pointers to the old tree do not see later writes of this maker.
    m.Pack();
    EXPECT_NE(shared, m.Tree());
    EXPECT_TRUE(m.OwnsTree());
    EXPECT_EQ(5, m.ReadInteger(1));
  }
  EXPECT_EQ(5, CellToInteger(CellTreeRootChild(shared, 1)));
  {
    // This maker takes ownership, so the shared pointer must not be used once NewTree has run.
    TObjMaker m(TObjMaker::CreateOn, shared, true);
    m.EnterChild(1);
    m.NewTree(kCellTree, true, 4);  // frees the old tree, paths back to the base
    EXPECT_EQ("", PathText(m));
    EXPECT_NE(nullptr, CellTreeUserData(m.Tree()));
    // After clearing, even the path is null rather than empty, and reads fall back to defaults as
    // in a maker that never had a tree.
    m.Clear();
    EXPECT_EQ(nullptr, m.Tree());
    EXPECT_EQ(nullptr, m.Path());
    EXPECT_EQ(0, m.ReadInteger(1));
  }
  // The first flag decides whether a tree is made at once; the last argument is the kind stored in
  // it.
  TObjMaker withTree(TObjMaker::CreateWithTree, true, true, 55);
  EXPECT_EQ(55, CellKind(withTree.Tree()));
  TObjMaker withoutTree(TObjMaker::CreateWithTree, false, true, kCellTree);
  EXPECT_EQ(nullptr, withoutTree.Tree());
}

TEST(ObjMaker, MakersOnNodesOfAnotherMaker) {
  TObjMaker owner(TObjMaker::CreateNew);
  owner.EnterChild(2);
  owner.WriteInteger(1, 21);
  owner.LeaveChild();
  owner.EnterChild(3);
  owner.WriteInteger(1, 31);
  owner.LeaveChild();

  // The view works on the owner's tree with node 2 as its base, so its field 1 is the owner's 2.1.
  // It does not own the tree and is usable only as long as that tree exists.
  TObjMaker view(TObjMaker::CreateOnNode, &owner, 2, 0);
  EXPECT_EQ("2", RouteToText(view.BasePath()));
  EXPECT_FALSE(view.OwnsTree());
  EXPECT_EQ(21, view.ReadInteger(1));
  view.WriteInteger(2, 22);  // writes go to the shared tree
  EXPECT_EQ(22, CellToInteger(owner.CellAtPath(P{2, 2})));
  EXPECT_EQ("", PathText(owner));
  EXPECT_TRUE(owner.Levels().empty());

  TObjMaker second;
  // With two nonzero numbers only the first is used: the base is node 3, whose field 1 is 31. Node
  // 2 would give 21 and a path of 3.2 would give 0.
  second.AssignNode(&owner, 3, 2);  // a comes first
  EXPECT_EQ(31, second.ReadInteger(1));
  TObjMaker whole;
  // With both numbers zero the maker views the owner's current node, here the root with its 3
  // slots.
  whole.AssignNode(&owner, 0, 0);
  EXPECT_EQ(3, whole.ChildCount(0));
  EXPECT_THROW_MSG(whole.AssignNode(nullptr, 1, 1), EKRException, "Не передан Maker");
}

// A record class for child records: a maker viewing one sub-record.
class TLineRecord : public TObjMaker {
 public:
  // Counts constructions, and the destructor counts releases, so the test can tell a kept object
  // from a newly made one.
  TLineRecord(TObjMaker* other, int n, int m) : TObjMaker(other, n, m) { ++Made; }
  ~TLineRecord() override { ++Freed; }
  static int Made, Freed;
};
int TLineRecord::Made = 0;
int TLineRecord::Freed = 0;

class TDocument : public TObjMaker {
 public:
  using TObjMaker::TObjMaker;
  // Keeps the arguments of the last call. The number passed is the field that holds the records,
  // 3, and not the number of the record within it.
  void ChildRecordMade(int n, TObjMaker* object) override { Last = {n, object}; }
  std::pair<int, TObjMaker*> Last{0, nullptr};
};

TEST(ObjMaker, ChildRecords) {
  // The counters are static and would carry over if the test ran again in the same process.
  TLineRecord::Made = TLineRecord::Freed = 0;
  TDocument doc(TObjMaker::CreateNew);
  doc.EnterChild(3);
  for (int r = 1; r <= 3; ++r) {
    doc.EnterChild(r);
    doc.WriteInteger(1, r * 100);
    doc.LeaveChild();
  }
  doc.LeaveChild();

  // The class of a field must be set before its first record object is requested.
  EXPECT_THROW_MSG(doc.ChildRecords().ObjectAt(3, 1), EKRException, "Не задан класс для свойства");
  doc.ChildRecords().SetChildClass(3, MakerClassOf<TLineRecord>());
  TObjMaker* second = doc.ChildRecords().ObjectAt(3, 2);
  EXPECT_EQ(200, second->ReadInteger(1));
  EXPECT_EQ("3.2", RouteToText(second->BasePath()));
  EXPECT_EQ(second, doc.ChildRecords().ObjectAt(3, 2));  // made once
  EXPECT_EQ(1, TLineRecord::Made);
  EXPECT_EQ(3, doc.Last.first);
  EXPECT_EQ(second, doc.Last.second);
  EXPECT_EQ("", PathText(doc));
  EXPECT_TRUE(doc.Levels().empty());

  doc.ChildRecords().ObjectAt(3, 3);
  // Records 2 and 3 move down to 1 and 2, so objects made for the old numbers would point to the
  // wrong records. Both are freed, and the pointer in second is invalid from here on.
  doc.DeleteChildRecord(3, 1, false);  // removes record 1 from the tree and drops the objects
  EXPECT_EQ(2, doc.ChildCount(3));
  EXPECT_EQ(200, CellToInteger(doc.CellAtPath(P{3, 1, 1})));
  EXPECT_EQ(2, TLineRecord::Freed);
  // A fresh object is made for the renumbered record 2, which was record 3 and holds 300.
  EXPECT_EQ(300, doc.ChildRecords().ObjectAt(3, 2)->ReadInteger(1));

  doc.Pack();  // packing resets the child records
  EXPECT_EQ(3, TLineRecord::Freed);
  doc.ChildRecords().ObjectAt(3, 1);
  // Clearing the field also frees the object made just above, the fourth in total.
  doc.ClearChild(3);
  EXPECT_EQ(4, TLineRecord::Freed);
  EXPECT_EQ(0, doc.ChildCount(3));
}

class ObjMakerFileTest : public test::TempFolderTest {};

TEST_F(ObjMakerFileTest, SaveAndLoad) {
  TObjMaker m(TObjMaker::CreateNew);
  m.WriteInteger(1, 5);
  m.WriteString(2, "ab");
  m.EnterChild(3);
  m.WriteBoolean(1, true);
  m.LeaveChild();
  m.SaveToFile(Path("record.kro"));
  EXPECT_FALSE(CellTreeIsPacked(m.Tree()));  // a packed copy was written
  TObjMaker loaded;
  loaded.LoadFromFile(Path("record.kro"));
  EXPECT_TRUE(loaded.OwnsTree());
  // The loaded tree has the same bytes as the block detached in the first test, so saving and
  // detaching share one packed layout.
  EXPECT_EQ(kTypicalRecord, BytesOf(loaded.Tree()));
  EXPECT_EQ("ab", loaded.ReadString(2));
}

}  // namespace
}  // namespace kr
