/*
 * Checks the byte layout that selections, group answers, script values and string trees take in a
 * cell stream, and how they are read back. Small helpers build the expected bytes by hand, so a
 * mismatch shows up even when writer and reader agree with each other. The selection tests write
 * into a cell, compare its data, then decode into an image that is moved into a target selection
 * as a second step. That target matters: rows the scroll map keeps are taken from what it already
 * holds. Hand-made cells with broken counts, codes or lengths must raise.
 */
#include "datasources/protocol/ds_streams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_values.h"
#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "runtime/omui/packed_atom.h"
#include "script/core/script_values.h"
#include "ds_fixture.h"
#include "platform/exception.h"

namespace kr::test {
namespace {

using TBytes = std::vector<std::uint8_t>;

// The vector is sized to 4 before the store, which writes through a raw pointer and cannot grow
// it. I32(7) gives the bytes 07 00 00 00.
TBytes I32(std::int32_t value) {
  TBytes bytes(4);
  StoreLE(bytes.data(), value);
  return bytes;
}
// The braces matter: TBytes{value} is one element holding value, while TBytes(value) would be that
// many zero bytes.
TBytes B(std::uint8_t value) { return TBytes{value}; }
// A cell as the stream writes it: its total size, then the whole cell; nil is the size 0.
TBytes C(PConstCell cell) {
  if (!cell) return I32(0);
  TBytes bytes = I32(static_cast<std::int32_t>(CellSize(cell)));
  // The copy starts at the cell itself and not at its data, so the cell's own header is part of
  // the expected bytes.
  const auto* raw = reinterpret_cast<const std::uint8_t*>(cell);
  bytes.insert(bytes.end(), raw, raw + CellSize(cell));
  return bytes;
}
// The length prefix counts bytes, not characters, which matters for the Cyrillic texts below. An
// empty text is just the int 0.
TBytes Txt(const std::string& text) {
  TBytes bytes = I32(static_cast<std::int32_t>(text.size()));
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}
// Joins the parts with nothing between them, so the order of the arguments is the order of the
// fields in the stream.
TBytes Cat(std::initializer_list<TBytes> parts) {
  TBytes all;
  for (const TBytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
// Puts hand-made bytes into a cell as its data, so that the readers can be given input no writer
// would produce.
TCellHolder Raw(const TBytes& bytes) { return TCellHolder(MakeCell(kCellNone, bytes.data(), bytes.size())); }
// The counterpart of Raw: returns the data without the cell's header, ready to compare with a Cat
// result. A cell with no data gives an empty vector, so the null pointer is not used in
// arithmetic.
TBytes DataOf(PConstCell cell) {
  const std::uint8_t* data = CellData(cell);
  return data ? TBytes(data, data + CellDataSize(cell)) : TBytes{};
}

TCellHolder AddrCell(const TCustomValue& value) { return TCellHolder(ValueToCell(&value)); }
TCellHolder StringAtomCell(const std::string& text) {
  TAtomString atom;
  atom.SetValue(text);
  return TCellHolder(AtomValueToCell(atom));
}
// A small packed tree: child 1 INT 42.
TCellHolder SmallTree(int value) {
  // The argument is stored under child 1, and the tests read it back with ReadInteger(1) to tell
  // which row a tree came from.
  TObjMaker record(TObjMaker::CreateNew);
  record.WriteInteger(1, value);
  return TCellHolder(record.DetachTree(true));
}

// FillSelection and ExpectedBytes describe the same selection twice, once through the fields and
// once as bytes. A change to one needs the matching change in the other.
class DsStreamsTest : public DsTest {
 protected:
  // The reference selection of the byte fixture below.
  void FillSelection(TDSSelection& selection) {
    selection.Serial = 7;
    selection.Filtered = true;
    selection.CurrentIndex = 1;
    selection.SetRowCount(2);
    selection.CurrentPos = 5;
    selection.TotalCount = 40;
    selection.Permissions = kDSCanCreate | kDSCanDelete;
    selection.ModifyType = dmtEdit;
    selection.Navigation = kDSNavAfter | kDSNavNext;
    selection.SetOrderAttr(Attr(kModelIdt, 4));
    selection.ActiveLinkPos = 2;
    auto map = std::make_unique<TDSScrollMap>();
    // The shift is -1 and the marks are false for row 0 and true for row 1. A true mark means the
    // row is taken as sent, a false one that it is kept from the previous page.
    map->Load(0, -1, {false, true});
    selection.SetScrollMap(std::move(map));
    TDSSelectionRow* row = selection.GetRow(0);
    row->Object().Values.reset(SmallTree(42).release());
    row->Object().Addr = std::make_unique<TOMDObjAddr>();
    // Setting slot 2 alone leaves slot 1 empty. The stream therefore holds a script count of 2, a
    // nil for slot 1 and then the cell for slot 2.
    row->SetScriptValue(2, StringAtomCell("x").release());
    selection.GetRow(1);
  }
  // The same selection written from the field table by hand.
  TBytes ExpectedBytes() {
    TCellHolder order = AddrCell(*Attr(kModelIdt, 4));
    TCellHolder tree = SmallTree(42);
    TOMDObjAddr object;
    TCellHolder objectCell = AddrCell(object);
    TCellHolder atom = StringAtomCell("x");
    // The fields run: serial 7, filtered 1, current index 1, row count 2, position 5, total 40,
    // permissions, modification kind, navigation, order attribute, link position 2. Then come the
    // map flag 1 with 0, shift -1, two marks 0 and 1, and the row count again. The row count
    // stands in two places, and a stream where they differ is refused in DamagedSelectionsRaise.
    return Cat({I32(7), B(1), I32(1), I32(2), I32(5), I32(40), B(0x05), I32(1), B(0x0A),
                C(order.get()), I32(2), B(1), I32(0), I32(-1), I32(2), B(0), B(1), I32(2),
                // row 0: values, address, no linked objects, scripts 1 (none) and 2
                C(tree.get()), C(objectCell.get()), I32(0), I32(2), I32(0), C(atom.get()),
                // row 1: all empty
                I32(0), I32(0), I32(0), I32(0),
                // no editability tree
                I32(0)});
  }
  static constexpr std::int32_t kModelIdt = 3;
};

TEST_F(DsStreamsTest, SelectionStreamIsWrittenByteForByteAndReadBack) {
  TDSSelection selection;
  FillSelection(selection);
  TCellWriteStream out;
  WriteSelection(out, selection);
  TCellHolder written(out.TakeCell());
  // A fatal assertion, because reading back a stream with the wrong layout would only add
  // misleading failures.
  ASSERT_EQ(ExpectedBytes(), DataOf(written.get()));

  TCellReadStream in(written.get());
  // The second argument is true here, and IsAnswer, which FillSelection does not set, is expected
  // to be true in the result.
  std::unique_ptr<TDSSelectionImage> image = ReadSelection(in, true);
  // Being at the end shows that the reader used up the whole stream and left no field unread.
  EXPECT_TRUE(in.AtEnd());
  TDSSelection back;
  image->TakeInto(back);
  EXPECT_EQ(7u, back.Serial);
  EXPECT_TRUE(back.Filtered);
  EXPECT_EQ(1, back.CurrentIndex);
  EXPECT_EQ(2, back.GetRowCount());
  EXPECT_EQ(5, back.CurrentPos);
  EXPECT_EQ(40, back.TotalCount);
  EXPECT_EQ(0x05, back.Permissions);
  EXPECT_EQ(dmtEdit, back.ModifyType);
  EXPECT_EQ(0x0A, back.Navigation);
  EXPECT_EQ(2, back.ActiveLinkPos);
  EXPECT_TRUE(back.IsAnswer);
  ASSERT_NE(nullptr, back.OrderAttr());
  EXPECT_EQ(4, back.OrderAttr()->IDA);
  ASSERT_NE(nullptr, back.ScrollMap());
  EXPECT_EQ(-1, back.ScrollMap()->ShiftAmount());
  EXPECT_FALSE(back.ScrollMap()->GetMark(0));
  EXPECT_TRUE(back.ScrollMap()->GetMark(1));
  // Row 0 is kept from the previous page (here none): only fresh rows carry what was read.
  EXPECT_EQ(nullptr, back.GetRow(0)->Object().Values.get());
  // Row 1 is marked fresh and is also the current row, so it shows what was sent: a row with no
  // address.
  EXPECT_EQ(nullptr, back.GetRow(1)->Object().Addr.get());

  // Without a map every row carries what was read; writing it again gives the same bytes.
  TDSSelection plain;
  FillSelection(plain);
  // With the map gone no row can be taken from the target, so the empty target below must receive
  // row 0 complete.
  plain.SetScrollMap(nullptr);
  TCellWriteStream out2;
  WriteSelection(out2, plain);
  TCellHolder again(out2.TakeCell());
  TCellReadStream in2(again.get());
  TDSSelection loaded;
  ReadSelection(in2, false)->TakeInto(loaded);
  ASSERT_NE(nullptr, loaded.GetRow(0)->Object().Values.get());
  EXPECT_EQ(CellSize(SmallTree(42).get()), CellSize(loaded.GetRow(0)->Object().Values.get()));
  ASSERT_NE(nullptr, loaded.GetRow(0)->GetScriptValue(2));
  EXPECT_EQ(nullptr, loaded.GetRow(0)->GetScriptValue(1));
  TCellWriteStream out3;
  WriteSelection(out3, loaded);
  TCellHolder third(out3.TakeCell());
  // Comparing the second writing with the first covers the fields that are not checked one by one
  // above, such as the address of row 0.
  EXPECT_EQ(DataOf(again.get()), DataOf(third.get()));
}

// A single-object selection: position 0, list count 1, one row or none; editability tree kept.
TEST_F(DsStreamsTest, SingleObjectSelectionAndEditabilityTree) {
  TDSSelection selection;
  selection.TotalCount = 1;
  selection.SetRowCount(0);
  TCellWriteStream out;
  WriteSelection(out, selection);
  TCellHolder written(out.TakeCell());
  // The total of 1 is the one field that is not zero. The last two ints are the repeated row count
  // and the nil editability tree.
  EXPECT_EQ(Cat({I32(0), B(0), I32(0), I32(0), I32(0), I32(1), B(0), I32(0), B(0), I32(0), I32(0),
                 B(0), I32(0), I32(0)}),
            DataOf(written.get()));

  TCellHolder marks = SmallTree(1);
  TBytes withTree = DataOf(written.get());
  // The last 4 bytes are the nil size of the editability tree. Cutting them off lets a real tree
  // cell take that place, with the fields before it unchanged.
  withTree.resize(withTree.size() - 4);
  withTree = Cat({withTree, C(marks.get())});
  TCellHolder cell = Raw(withTree);
  TCellReadStream in(cell.get());
  // The same target is used for both reads, so that the second one has a tree to drop.
  TDSSelection back;
  ReadSelection(in, false)->TakeInto(back);
  ASSERT_NE(nullptr, back.Marks());
  EXPECT_EQ(1, back.Marks()->ReadInteger(1));
  // A later selection without a tree drops the one held.
  TCellReadStream again(written.get());
  ReadSelection(again, false)->TakeInto(back);
  EXPECT_EQ(nullptr, back.Marks());
}

// Rows the scroll map keeps come from the previous page: shift -1 keeps old rows 1 and 2 as new
// rows 0 and 1; shift +1 keeps old rows 0 and 1 as new rows 1 and 2. The current row is the one
// sent (its sender read it afresh) whatever its mark, and so is a row whose old row names another
// object than the row sent.
TEST_F(DsStreamsTest, ScrollMapKeepsRowsOfThePreviousPage) {
  struct TCase {
    const char* Name;
    int Shift;
    std::vector<bool> Marks;
    int Current;
    std::vector<std::uint32_t> Sent;  // the object of each row sent (0: no address)
    std::vector<int> Expected;        // the tree value of each new row (0: none)
  };
  // A new row i with a false mark takes old row i - shift. For "up by one", rows 0 and 1 take old
  // rows 1 and 2, giving 11 and 12, and row 2 is fresh with 22. For "old row missing", row 0 would
  // need old row 3 of a page with rows 0 to 2, so it stays empty. For "another object", row 1
  // would take old row 2, which is object 102, but the row sent names 105, so the sent value 21
  // wins.
  const TCase cases[] = {
      {"up by one", -1, {false, false, true}, 2, {0, 0, 0}, {11, 12, 22}},
      {"down by one", 1, {true, false, false}, 0, {0, 0, 0}, {20, 10, 11}},
      {"all fresh", 0, {true, true, true}, 1, {0, 0, 0}, {20, 21, 22}},
      {"old row missing", -3, {false, true, true}, 2, {0, 0, 0}, {0, 21, 22}},
      {"current row marked kept", -1, {false, false, true}, 1, {0, 0, 0}, {11, 21, 22}},
      {"same objects", -1, {false, false, true}, 2, {101, 102, 0}, {11, 12, 22}},
      {"another object", -1, {false, false, true}, 2, {101, 105, 0}, {11, 21, 22}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Old row i holds value 10 + i (for object 100 + i where the rows sent name objects), row i
    // sent holds 20 + i.
    const bool addressed = c.Sent != std::vector<std::uint32_t>{0, 0, 0};
    TDSSelection previous;
    previous.SetRowCount(3);
    TDSSelection next;
    next.SetRowCount(3);
    next.CurrentIndex = c.Current;
    for (int i = 0; i < 3; ++i) {
      previous.GetRow(i)->Object().Values.reset(SmallTree(10 + i).release());
      // In the cases without addresses neither side names an object, and rows must still be kept
      // by mark and shift alone.
      if (addressed) previous.GetRow(i)->Object().Addr = TOMDObjAddr::CreateByID(100u + static_cast<std::uint32_t>(i));
      next.GetRow(i)->Object().Values.reset(SmallTree(20 + i).release());
      if (const std::uint32_t sent = c.Sent[static_cast<std::size_t>(i)])
        next.GetRow(i)->Object().Addr = TOMDObjAddr::CreateByID(sent);
    }
    auto map = std::make_unique<TDSScrollMap>();
    map->Load(0, c.Shift, c.Marks);
    next.SetScrollMap(std::move(map));
    TCellWriteStream out;
    WriteSelection(out, next);
    TCellHolder cell(out.TakeCell());
    TCellReadStream in(cell.get());
    // The previous page is both the source of the kept rows and the target of the result, so it
    // has to be filled before this call.
    ReadSelection(in, false)->TakeInto(previous);
    for (int i = 0; i < 3; ++i) {
      PConstCell values = previous.GetRow(i)->Object().Values.get();
      if (c.Expected[static_cast<std::size_t>(i)] == 0) {
        EXPECT_EQ(nullptr, values) << i;
      } else {
        ASSERT_NE(nullptr, values) << i;
        // The cell still belongs to the row. The const_cast is there because the maker takes a
        // non-const cell, and the record is only read from.
        TObjMaker record(TObjMaker::CreateOn, const_cast<PCell>(values), false);
        EXPECT_EQ(c.Expected[static_cast<std::size_t>(i)], record.ReadInteger(1)) << i;
      }
    }
  }
}

// Damaged selections raise; counts are checked against the data before anything is made.
TEST_F(DsStreamsTest, DamagedSelectionsRaise) {
  // Serial, filtered flag and current index. Each case puts its own row count between head and
  // mid, then adds the map flag, the repeated row count, the rows and the tree.
  const TBytes head = Cat({I32(1), B(0), I32(0)});
  // Position 0, total 1, permissions, modification kind, navigation, a nil order attribute and
  // link position. The modification kind case spells these out itself, because it needs a 7 in the
  // middle.
  const TBytes mid = Cat({I32(0), I32(1), B(0), I32(0), B(0), I32(0), I32(0)});
  struct TCase {
    const char* Name;
    TBytes Bytes;
  };
  TCellHolder notTree = Raw({1, 2, 3});
  // Apart from the truncated one, the cases aim at one bad value each. "rows field differs" says 1
  // row first and 0 later, and "linked objects" has 3 where a row otherwise holds 0.
  const TCase cases[] = {
      {"row count beyond the slots", Cat({head, I32(kMaxDSSlots + 1), mid, B(0), I32(0), I32(0)})},
      {"rows field differs", Cat({head, I32(1), mid, B(0), I32(0), I32(0)})},
      {"rows beyond the data", Cat({head, I32(1000), mid, B(0), I32(1000), I32(0)})},
      {"map count beyond the data",
       Cat({head, I32(0), mid, B(1), I32(0), I32(0), I32(1000000), I32(0), I32(0)})},
      {"bad modification kind",
       Cat({head, I32(0), I32(0), I32(1), B(0), I32(7), B(0), I32(0), I32(0), B(0), I32(0), I32(0)})},
      {"linked objects", Cat({head, I32(1), mid, B(0), I32(1), I32(0), I32(0), I32(3), I32(0), I32(0)})},
      {"script count beyond the data",
       Cat({head, I32(1), mid, B(0), I32(1), I32(0), I32(0), I32(0), I32(99999), I32(0)})},
      {"values not a tree", Cat({head, I32(1), mid, B(0), I32(1), C(notTree.get()), I32(0), I32(0),
                                 I32(0), I32(0)})},
      {"truncated", Cat({head, I32(0), mid, B(0)})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TCellHolder cell = Raw(c.Bytes);
    TCellReadStream in(cell.get());
    EXPECT_ANY_THROW(ReadSelection(in, false));
  }
}

TEST_F(DsStreamsTest, GroupAnswerIsReadWholeBeforeUse) {
  TDSSelection one;
  one.Serial = 3;
  TCellWriteStream out;
  // The state comes first and the items follow as id and selection. No item count is written, so
  // the reader has to go on until the data ends.
  StreamWriteInt(out, 77);
  WriteGroupAnswerItem(out, 2, one);
  one.Serial = 4;
  WriteGroupAnswerItem(out, 5, one);
  TCellHolder cell(out.TakeCell());
  // An empty selection without its leading serial, which the two items set to 3 and 4. Unlike the
  // single-object case its total is 0.
  const TBytes empty = Cat({B(0), I32(0), I32(0), I32(0), I32(0), B(0), I32(0), B(0), I32(0),
                            I32(0), B(0), I32(0), I32(0)});
  EXPECT_EQ(Cat({I32(77), I32(2), I32(3), empty, I32(5), I32(4), empty}), DataOf(cell.get()));
  TDSGroupAnswer answer = ReadGroupAnswer(cell.get());
  EXPECT_EQ(77, answer.State);
  ASSERT_EQ(2u, answer.Items.size());
  EXPECT_EQ(2, answer.Items[0].Id);
  EXPECT_EQ(4u, answer.Items[1].Image->Selection().Serial);

  // An empty answer has no state: the stream's read error. A broken second item raises.
  TCellHolder none = Raw({});
  EXPECT_ANY_THROW(ReadGroupAnswer(none.get()));
  TBytes broken = DataOf(cell.get());
  // Cutting 3 bytes breaks the last int of the second item while the first item stays complete, so
  // the error shows that no partial answer is returned.
  broken.resize(broken.size() - 3);
  TCellHolder brokenCell = Raw(broken);
  EXPECT_ANY_THROW(ReadGroupAnswer(brokenCell.get()));
  // The selection in this item is well formed, which leaves the id 0 as the reason for the
  // refusal.
  TCellHolder badId = Raw(Cat({I32(1), I32(0), I32(3), empty}));
  EXPECT_ANY_THROW(ReadGroupAnswer(badId.get()));
}

TEST_F(DsStreamsTest, ScriptValueStream) {
  // Nil is the byte 0; an empty list byte 2 and int 0.
  TCellHolder nil(ScriptValueToCell(nullptr));
  EXPECT_EQ(TBytes{0}, DataOf(nil.get()));
  EXPECT_EQ(nullptr, CellToScriptValue(nil.get()));
  TValueRef empty(new TValueListSimple());
  TCellHolder emptyCell(ScriptValueToCell(empty.Get()));
  EXPECT_EQ(Cat({B(2), I32(0)}), DataOf(emptyCell.get()));

  // A list of an atom, nil and a nested list.
  TValueRef list(new TValueListSimple());
  auto* items = static_cast<TValueListSimple*>(list.Get());
  items->Add(NewStringValue("ab"));
  items->Add(nullptr);
  items->Add(new TValueListSimple());
  TCellHolder cell(ScriptValueToCell(list.Get()));
  TCellHolder atom = StringAtomCell("ab");
  // Kind 2 with count 3, then the items in order: kind 1 with the atom's cell, the single byte 0
  // for nil, and kind 2 with count 0 for the nested list.
  EXPECT_EQ(Cat({B(2), I32(3), B(1), C(atom.get()), B(0), B(2), I32(0)}), DataOf(cell.get()));
  TValueRef back(CellToScriptValue(cell.get()));
  ASSERT_TRUE(back);
  ASSERT_EQ(TValue::TKind::List, back->Kind());
  auto* read = static_cast<TValueListCustom*>(back.Get());
  ASSERT_EQ(3, read->Count());
  TValueRef first(read->GetItem(0)), second(read->GetItem(1)), third(read->GetItem(2));
  ASSERT_NE(nullptr, AsAtomValue(first.Get()));
  EXPECT_EQ(std::string("TValueAtom"), first->ClassName());
  EXPECT_EQ("ab", static_cast<TAtomString*>(AsAtomValue(first.Get())->GetAtom())->GetValue());
  EXPECT_EQ(nullptr, second.Get());
  EXPECT_EQ(std::string("TValueListSimple"), third->ClassName());

  // Errors: unknown kind, a count beyond the data, a nesting bomb, a bad atom cell.
  TBytes deep;
  // Each round adds a list of one element, and the final 0 is a nil innermost element. The 5001
  // bytes are otherwise well formed, so the depth limit is what has to stop the reading.
  for (int i = 0; i < 1000; ++i) deep = Cat({deep, B(2), I32(1)});
  deep.push_back(0);
  TCellHolder junk = Raw({9, 9, 9});
  // The messages are compared in full, including the count that was read, so rewording one in the
  // reader means changing it here too.
  const std::pair<const char*, TBytes> bad[] = {
      {"Неизвестный тип загружаемого значения", {5}},
      {"Неверное число элементов списка в потоке: 1000000", Cat({B(2), I32(1000000)})},
      {"Неверное число элементов списка в потоке: -1", Cat({B(2), I32(-1)})},
      {"Слишком глубокая вложенность списка в потоке", deep},
      {"Неверная ячейка значения", Cat({B(1), I32(0)})},
  };
  for (const auto& [message, bytes] : bad) {
    TCellHolder badCell = Raw(bytes);
    try {
      TValueRef value(CellToScriptValue(badCell.get()));
      ADD_FAILURE() << message;
    } catch (const std::exception& error) {
      EXPECT_EQ(std::string(message), error.what());
    }
  }
  // An atom cell whose class code names nothing: the packed atom's own error.
  TBytes unknownAtom = Cat({B(1), C(junk.get())});
  TCellHolder unknownCell = Raw(unknownAtom);
  EXPECT_ANY_THROW(TValueRef(CellToScriptValue(unknownCell.get())));
}

TEST(DsStringTree, WrittenAndReadNodeByNode) {
  TStrTreeWrite writer;
  writer.WritePair("Name", "Список");
  writer.BeginLevel();
  writer.WritePair("Rows", "");
  writer.EndLevel();
  TCellHolder cell(writer.TakeCell());
  // Code 1 is a pair of name and value, 2 opens a level and 3 closes it. The empty value of "Rows"
  // still takes its length int 0.
  EXPECT_EQ(Cat({B(1), Txt("Name"), Txt("Список"), B(2), B(1), Txt("Rows"), I32(0), B(3)}),
            DataOf(cell.get()));

  TStrTreeRead reader;
  reader.SetCell(cell.release());
  EXPECT_EQ(TStrTreeRead::stPair, reader.ReadNext());
  EXPECT_EQ("Name", reader.Name());
  EXPECT_EQ("Список", reader.Value());
  EXPECT_EQ(TStrTreeRead::stBegin, reader.ReadNext());
  EXPECT_EQ(TStrTreeRead::stPair, reader.ReadNext());
  EXPECT_EQ("", reader.Value());
  EXPECT_EQ(TStrTreeRead::stEnd, reader.ReadNext());
  EXPECT_EQ(TStrTreeRead::stEof, reader.ReadNext());
  // Reading past the end is repeated to show that the end state holds and does not raise.
  EXPECT_EQ(TStrTreeRead::stEof, reader.ReadNext());

  TStrTreeRead empty;
  // A null cell counts as an empty tree and not as an error.
  empty.SetCell(nullptr);
  EXPECT_EQ(TStrTreeRead::stEof, empty.ReadNext());

  TStrTreeRead bad;
  bad.SetCell(Raw({4}).release());
  try {
    bad.ReadNext();
    ADD_FAILURE();
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string("Ошибка в потоке"), error.what());
  }
  TStrTreeRead cut;
  // The name claims 50 bytes but one follows, so the length must be checked against the data left.
  cut.SetCell(Raw(Cat({B(1), I32(50), B('a')})).release());
  EXPECT_ANY_THROW(cut.ReadNext());
}

}  // namespace
}  // namespace kr::test
