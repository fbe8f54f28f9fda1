// Form declarations, class-level declarations and histories as records, and the walk over the
// object-model values of a stored form record.
#include "storage/forms/form_declarations.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/route.h"
#include "foundation/base/utils.h"
#include "form_test_support.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::FormAddr;
using test::FormTagOf;
using test::TTestFormAddr;

using test::GuidOf;

// A record built field by field: {child, cell} pairs at the root.
TCellHolder RecordOf(std::initializer_list<std::pair<int, PCell>> fields) {
  TObjMaker maker(TObjMaker::CreateNew);
  // The cells are handed over to the tree, and neither this loop nor the callers free them. An
  // empty list leaves a root without children.
  for (const auto& [child, cell] : fields) maker.SetCellAt(child, cell);
  return TCellHolder(maker.DetachTree(true));
}

std::string Bytes(PConstCell cell) {
  // Takes CellSize bytes from the start of the cell, so comparing two results compares the cells
  // byte for byte and not just their values.
  return std::string(reinterpret_cast<const char*>(cell), CellSize(cell));
}

// --- Declarations ------------------------------------------------------------------------------

TEST(FormDecl, RecordRoundTripAndTheStoredLayout) {
  TFormDecl decl;
  decl.GUID = GuidOf(0x5A);
  decl.Name = "Карточка товара";
  decl.FormKind = fkList;
  decl.FormType = ftConstructDesktop;
  decl.Deleted = true;
  decl.Created = 46000.25;
  TCellHolder record(decl.SaveToRecord());

  // The fields are also read by number, since a load that mirrored a wrong save would pass a plain
  // round trip; type in field 4 and kind in field 5 would be easy to swap.
  TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
  std::int32_t deleted = 0;
  ASSERT_EQ(kCellBool, CellKind(reader.CellAt(1)));
  std::memcpy(&deleted, CellData(reader.CellAt(1)), 4);
  EXPECT_EQ(-1, deleted);  // True is stored as -1
  EXPECT_EQ(kCellGuid, CellKind(reader.CellAt(2)));
  EXPECT_EQ(ftConstructDesktop, reader.ReadInteger(4));
  EXPECT_EQ(fkList, reader.ReadInteger(5));

  TFormDecl back;
  back.LoadFromRecord(record.get());
  EXPECT_TRUE(SameGuid(decl.GUID, back.GUID));
  EXPECT_TEXT_EQ(decl.Name, back.Name);
  EXPECT_EQ(fkList, back.FormKind);
  EXPECT_EQ(ftConstructDesktop, back.FormType);
  EXPECT_TRUE(back.Deleted);
  // 46000.25 has an exact binary form, so no rounding can blur the comparison.
  EXPECT_DOUBLE_EQ(46000.25, back.Created);
}

TEST(FormDecl, MissingGuidKeepsTheObjectsOwn) {
  TCellHolder record = RecordOf({{3, StringToCell("Без GUID")}});
  TFormDecl fresh;
  fresh.LoadFromRecord(record.get());
  EXPECT_TRUE(IsNullGuid(fresh.GUID));
  EXPECT_TEXT_EQ("Без GUID", fresh.Name);
  EXPECT_FALSE(fresh.Deleted);

  TFormDecl used;
  used.GUID = GuidOf(7);
  used.LoadFromRecord(record.get());
  // The record has no field 2, so the GUID set before loading must survive, while the fresh object
  // above stays at the null GUID.
  EXPECT_TRUE(SameGuid(GuidOf(7), used.GUID));
}

TEST(FormDecl, DamagedFieldsRaiseAndLeaveTheObjectAsItWas) {
  struct TCase {
    const char* what;
    int child;
    // A function and not a ready cell, because the record takes the cell over and each case has to
    // make its own.
    std::function<PCell()> cell;
    const char* message;
  };
  const TCase cases[] = {
      {"GUID as text", 2, [] { return StringToCell("x"); }, "Повреждена запись формы (decl): поле 2"},
      {"name as integer", 3, [] { return IntegerToCell(5); }, "Повреждена запись формы (decl): поле 3"},
      {"form type out of range", 4, [] { return IntegerToCell(7); }, "Повреждена запись формы (decl): поле 4"},
      {"form kind negative", 5, [] { return IntegerToCell(-1); }, "Повреждена запись формы (decl): поле 5"},
      {"short float", 6, [] { return MakeCell(kCellFloat, nullptr, 3); }, "Повреждена запись формы (decl): поле 6"},
      {"text without terminator", 3, [] { return MakeCell(kCellStr, "abc", 3); }, "Повреждена запись формы (decl): поле 3"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The record holds just the damaged field. Missing fields are allowed, so the error can come
    // only from the one under test.
    TCellHolder record = RecordOf({{c.child, c.cell()}});
    TFormDecl decl;
    decl.Name = "как было";
    EXPECT_THROW_MSG(decl.LoadFromRecord(record.get()), EKRException, c.message);
    // The old name shows that a failed load does not leave the object half filled, also when the
    // bad field is the name itself.
    EXPECT_TEXT_EQ("как было", decl.Name);
  }
}

TEST(FormDecl, ARecordThatIsNoSoundTreeRaises) {
  TCellHolder notATree(IntegerToCell(1));
  TFormDecl decl;
  EXPECT_THROW_MSG(decl.LoadFromRecord(notATree.get()), EKRException,
                   "Повреждена запись формы (decl): не дерево ячеек");

  PCellTree textRoot = NewCellTree(0);
  // The null path addresses the root itself, so the tree is well formed but its root is a text and
  // not a node.
  SetCellAtPath(textRoot, nullptr, StringToCell("корень"));
  TCellHolder textRecord(PackCellTree(textRoot));
  // Packing does not free the source tree, which has to be released by hand.
  FreeCellTree(textRoot);
  EXPECT_THROW_MSG(decl.LoadFromRecord(textRecord.get()), EKRException,
                   "Повреждена запись формы (decl): корень не узел");

  TFormDecl good;
  good.Name = "x";
  TCellHolder record(good.SaveToRecord());
  // Point the root reference past the end of the block.
  std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(record.get());
  bytes[4] = 0xF0;
  bytes[5] = 0xFF;
  // Only the exception type is checked here, not its message.
  EXPECT_THROW(decl.LoadFromRecord(record.get()), EKRException);
}

// --- Class-level declarations ------------------------------------------------------------------

TEST(FormTypeDecl, OnlyTheSetGuidsAreStored) {
  TFormTypeDecl decl;
  decl.ListFormGUID = GuidOf(3);
  TCellHolder record(decl.SaveToRecord());
  TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
  // A null GUID takes up no child at all, so fields 1, 2 and 4 are absent and not stored as zeros.
  EXPECT_EQ(nullptr, reader.CellAt(1));
  EXPECT_EQ(nullptr, reader.CellAt(2));
  EXPECT_EQ(kCellGuid, CellKind(reader.CellAt(3)));
  EXPECT_EQ(nullptr, reader.CellAt(4));

  TFormTypeDecl back;
  // Set beforehand to show that loading clears it: here an absent field means null, unlike the
  // GUID of TFormDecl, which keeps its old value.
  back.NewFormGUID = GuidOf(9);
  back.LoadFromRecord(record.get());
  EXPECT_TRUE(IsNullGuid(back.NewFormGUID));
  EXPECT_TRUE(IsNullGuid(back.ModifyFormGUID));
  EXPECT_TRUE(SameGuid(GuidOf(3), back.ListFormGUID));
  EXPECT_TRUE(IsNullGuid(back.SelectFormGUID));
  EXPECT_FALSE(back.IsEmpty());
  EXPECT_TRUE(TFormTypeDecl().IsEmpty());
}

TEST(FormTypeDecl, CompleteFillsOnlyNullGuidsAndMarksThemInherited) {
  TFormTypeDecl own;
  own.ModifyFormGUID = GuidOf(1);
  auto parent = std::make_unique<TFormTypeDecl>();
  parent->ModifyFormGUID = GuidOf(2);
  parent->ListFormGUID = GuidOf(3);
  // Modify is set in both and keeps 1, List is null here and takes 3 from the parent, and New is
  // null in both and stays so.
  own.Complete(std::move(parent));  // taken over and freed
  EXPECT_TRUE(SameGuid(GuidOf(1), own.ModifyFormGUID));
  EXPECT_TRUE(SameGuid(GuidOf(3), own.ListFormGUID));
  EXPECT_TRUE(IsNullGuid(own.NewFormGUID));
  // The flag for List stands alone: Modify was the object's own, and New and Select received
  // nothing.
  EXPECT_EQ(TFormTypeDecl::kInheritedList, own.Inherited);

  // AssignOwn takes only what the source sets itself.
  TFormTypeDecl stored;
  stored.ListFormGUID = GuidOf(8);
  stored.SelectFormGUID = GuidOf(9);
  // Field by field: Modify is the source's own 1 and is copied, List is only inherited there and
  // so 8 stays, Select is null without being inherited and so wipes out 9.
  stored.AssignOwn(own);
  EXPECT_TRUE(SameGuid(GuidOf(1), stored.ModifyFormGUID));
  EXPECT_TRUE(SameGuid(GuidOf(8), stored.ListFormGUID));  // inherited in the source: kept
  EXPECT_TRUE(IsNullGuid(stored.SelectFormGUID));         // the source's own null value
}

// --- History -----------------------------------------------------------------------------------

TEST(FormHistory, VersionsRoundTripInOrder) {
  TFormHistory history;
  history.Add(std::make_unique<TFormHistoryRec>("Иванов", 11, 46000.5));
  history.Add(std::make_unique<TFormHistoryRec>("Петров", -7, 46001.75));
  TCellHolder record(history.SaveToRecord());

  TFormHistory back;
  // This stale entry must vanish, because loading replaces the list instead of appending to it;
  // otherwise the count below would be 3.
  back.Add(std::make_unique<TFormHistoryRec>("лишний", 1, 1));
  back.LoadFromRecord(record.get());
  ASSERT_EQ(2, back.Count());
  EXPECT_TRUE(back.GetRec(0)->Same(*history.GetRec(0)));
  EXPECT_TRUE(back.GetRec(1)->Same(*history.GetRec(1)));
  // The names differ only in the case of the first letter, so the comparison is case sensitive.
  EXPECT_FALSE(back.GetRec(0)->Same(TFormHistoryRec("иванов", 11, 46000.5)));

  TFormHistory empty;
  TCellHolder none(empty.SaveToRecord());
  // The two versions loaded above are dropped when the record holds none.
  back.LoadFromRecord(none.get());
  EXPECT_EQ(0, back.Count());
  // A root without any children is accepted as an empty history, not reported as damage.
  TCellHolder bare = RecordOf({});
  back.LoadFromRecord(bare.get());
  EXPECT_EQ(0, back.Count());
}

TEST(FormHistory, AVersionThatIsNoNodeRaises) {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.EnterChild(1);
  // The first version, counted from 1 in the message, is an integer where a node with its fields
  // is expected.
  maker.WriteInteger(1, 5);
  maker.LeaveChild();
  TCellHolder record(maker.DetachTree(true));
  TFormHistory history;
  EXPECT_THROW_MSG(history.LoadFromRecord(record.get()), EKRException,
                   "Повреждена запись формы (history): версия 1");
}

// --- The walk ------------------------------------------------------------------------------------

class RecordAddrs : public ::testing::Test {
 protected:
  // The tests cast visited values to TTestFormAddr, so both classes must be registered before any
  // record is walked.
  void SetUp() override { test::RegisterTestAddressClasses(); }

  // Root: 1 form address (tag 1), 2 NODE {1 text, 2 form address (tag 2), 3 ROUTE}, 3 an
  // embedded tree whose child 1 is a form address (tag 3), 4 a value of an unknown code.
  static TCellHolder Sample() {
    TObjMaker inner(TObjMaker::CreateNew);
    // The address lies in a tree of its own, so reaching tag 3 means descending into a cell that
    // is itself a packed tree.
    inner.SetCellAt(1, ValueToCell(FormAddr(5, 3).get()));
    PCell innerTree = inner.DetachTree(true);

    TObjMaker maker(TObjMaker::CreateNew);
    maker.SetCellAt(1, ValueToCell(FormAddr(5, 1).get()));
    maker.EnterChild(2);
    maker.WriteString(1, "подпись");
    maker.SetCellAt(2, ValueToCell(FormAddr(5, 2).get()));
    // A one-step route starts with the byte 1, the code of a type address.
    TRoute route = RouteFromArray({7});
    maker.SetCellAt(3, RouteToCell(route));
    // The cell no longer needs the route once it is built, so the route is freed here.
    FreeRoute(route);
    maker.LeaveChild();
    maker.SetCellAt(3, innerTree);
    const std::uint8_t unknown[] = {0xEE, 1, 2, 3};
    // The cell kind is the one used for routes, and its first byte, 0xEE, is the code of neither
    // registered class, so the walk has to pass over it.
    maker.SetCellAt(4, MakeCell(kCellRoute, unknown, sizeof unknown));
    return TCellHolder(maker.DetachTree(true));
  }

  // Replaces every form address by one of the same type with the tag plus 100.
  static void Renumber(const TCustomValue& value, void*, PCell& replacement) {
    // Leaving the replacement untouched means that the value is kept.
    if (value.GetKind() != 10) return;
    const auto& form = static_cast<const TTestFormAddr&>(value);
    // The new cell is given to the walk, which has to place it or free it. Tag 1 becomes 101.
    replacement = ValueToCell(FormAddr(form.IDT, form.Guid[0] + 100).get());
  }

  // Collects the tags in the order of the walk. A value of another kind is entered as its negated
  // kind, so a route mistaken for a type address would show up as -1.
  static std::vector<int> Tags(PConstCell record) {
    std::vector<int> tags;
    VisitRecordAddrs(record, &tags, [](const TCustomValue& value, void* data, PCell&) {
      static_cast<std::vector<int>*>(data)->push_back(
          value.GetKind() == 10 ? FormTagOf(&value) : -value.GetKind());
    });
    return tags;
  }
};

TEST_F(RecordAddrs, ConvertsEveryValueAtEveryDepthAndLeavesTheInputAlone) {
  TCellHolder record = Sample();
  const std::string before = Bytes(record.get());
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Tags(record.get()));  // ROUTE and unknown code skipped

  TCellHolder converted(ConvertRecordAddrs(record.get(), nullptr, Renumber));
  // The conversion works on a copy; the input must stay the same to the byte.
  EXPECT_EQ(before, Bytes(record.get()));
  EXPECT_EQ((std::vector<int>{101, 102, 103}), Tags(converted.get()));
  TObjMaker reader(TObjMaker::CreateOn, converted.get(), false);
  reader.EnterChild(2);
  EXPECT_TEXT_EQ("подпись", reader.ReadString(1));
  EXPECT_EQ(kCellRoute, CellKind(reader.CellAt(3)));
  // The step is still 7, so the route came through the rebuilding intact although its first byte
  // looks like an address code.
  EXPECT_EQ(7u, RouteStep(CellToRoute(reader.CellAt(3)), 0));
}

TEST_F(RecordAddrs, ADroppedValueLeavesItsSlotEmptyAndAReplacementGivenToo) {
  TCellHolder record = Sample();
  // Tag 2 is dropped (with a replacement that must be freed unused), the others renumbered.
  const auto dropSecond = [](const TCustomValue& value, void*, PCell& replacement, bool& drop) {
    // Renumber fills the replacement for tag 2 as well, and the drop flag set after it has to win
    // over that.
    Renumber(value, nullptr, replacement);
    drop = FormTagOf(&value) == 2;
  };
  TCellHolder converted(ConvertRecordAddrs(record.get(), nullptr, dropSecond));
  EXPECT_EQ((std::vector<int>{101, 103}), Tags(converted.get()));
  TObjMaker reader(TObjMaker::CreateOn, converted.get(), false);
  reader.EnterChild(2);
  EXPECT_TEXT_EQ("подпись", reader.ReadString(1));
  // The slot is left empty and its neighbours do not move up: the route is still child 3.
  EXPECT_EQ(nullptr, reader.CellAt(2));
  EXPECT_EQ(kCellRoute, CellKind(reader.CellAt(3)));
}

TEST_F(RecordAddrs, CompressedInCompressedOutAndNoChangeGivesAnEqualCopy) {
  TCellHolder plain = Sample();
  TCellHolder zipped(ZCompressCell(plain.get(), kCellZip));

  TCellHolder converted(ConvertRecordAddrs(zipped.get(), nullptr, Renumber));
  // A compressed record comes back compressed with the same cell kind, so it has to be expanded
  // before its tags can be read.
  ASSERT_EQ(kCellZip, CellKind(converted.get()));
  TCellHolder expanded(ZDecompressCell(converted.get()));
  EXPECT_EQ((std::vector<int>{101, 102, 103}), Tags(expanded.get()));

  const auto nothing = [](const TCustomValue&, void*, PCell&) {};
  for (PConstCell input : {static_cast<PConstCell>(plain.get()), static_cast<PConstCell>(zipped.get())}) {
    TCellHolder copy(ConvertRecordAddrs(input, nullptr, nothing));
    // Even with nothing to change the result is a separate cell that the caller owns, never the
    // input itself.
    EXPECT_NE(input, copy.get());
    EXPECT_EQ(Bytes(input), Bytes(copy.get()));
  }
  // The same must hold for a record without any address, where the callback has nothing to act on.
  TCellHolder noValues = RecordOf({{1, StringToCell("текст")}, {2, IntegerToCell(4)}});
  TCellHolder copy(ConvertRecordAddrs(noValues.get(), nullptr, Renumber));
  EXPECT_EQ(Bytes(noValues.get()), Bytes(copy.get()));
  // A null record is not an error and gives null.
  EXPECT_EQ(nullptr, ConvertRecordAddrs(nullptr, nullptr, Renumber));
}

TEST_F(RecordAddrs, VisitsFreeReplacementsAndFailuresLeakNothing) {
  TCellHolder record = Sample();
  const std::string before = Bytes(record.get());
  // A visit cannot change the record, yet the callback still makes replacements, and the walk has
  // to free them.
  VisitRecordAddrs(record.get(), nullptr, Renumber);  // the sanitizer sees any leak
  EXPECT_EQ(before, Bytes(record.get()));

  int calls = 0;
  const auto failing = [&calls](const TCustomValue& value, void*, PCell& replacement) {
    // The replacement is made before the error is raised, so at the second call there is one from
    // the first value and one just made, and both have to be released.
    replacement = ValueToCell(&value);
    if (++calls == 2) RaiseError("стоп");
  };
  EXPECT_THROW_MSG(ConvertRecordAddrs(record.get(), nullptr, failing), EKRException, "стоп");
  EXPECT_EQ(before, Bytes(record.get()));
}

TEST_F(RecordAddrs, DamagedOrTooDeepRecordsRaiseBeforeAnyCallback) {
  int calls = 0;
  const auto count = [&calls](const TCustomValue&, void*, PCell&) { ++calls; };

  TCellHolder notATree(StringToCell("x"));
  EXPECT_THROW_MSG(ConvertRecordAddrs(notATree.get(), nullptr, count), EKRException,
                   "Запись формы не является деревом ячеек");
  // The cell claims to be compressed but its seven bytes are not, so the failure comes from
  // expanding it, before any walk.
  TCellHolder badZip(MakeCell(kCellZip, "garbage", 7));
  EXPECT_THROW(VisitRecordAddrs(badZip.get(), nullptr, count), plat::Exception);

  // Trees nested in trees beyond the limit.
  TObjMaker leaf(TObjMaker::CreateNew);
  leaf.SetCellAt(1, ValueToCell(FormAddr(5, 1).get()));
  PCell nested = leaf.DetachTree(true);
  // With the leaf this makes kMaxRecordNesting + 2 trees, one inside the other.
  for (int i = 0; i < kMaxRecordNesting + 1; ++i) {
    TObjMaker outer(TObjMaker::CreateNew);
    // The outer tree takes the inner one over, so the pointer can be reused for the new whole, and
    // only the outermost cell needs a holder.
    outer.SetCellAt(1, nested);
    nested = outer.DetachTree(true);
  }
  TCellHolder deep(nested);
  EXPECT_THROW_MSG(VisitRecordAddrs(deep.get(), nullptr, count), EKRException,
                   "Повреждена запись формы: слишком глубокая вложенность");
  // The only address lies in the innermost tree, which the walk must not reach, and the two
  // damaged records above fail before any value is seen.
  EXPECT_EQ(0, calls);
}

}  // namespace
}  // namespace kr
