/*
 * Writes and reads the binary streams of a data source: the selection (a page of rows with its
 * state), the group answer made of several selections, script values, and a tree of name and value
 * pairs. Reader and writer of a stream must agree field by field, since apart from a few kind
 * bytes nothing in it tells what comes next. Readers check counts and types as they go and raise
 * on a mismatch. A selection is first read into a separate TDSSelectionImage, and TakeInto then
 * merges it with the page already held.
 */
#include "datasources/protocol/ds_streams.h"

#include <algorithm>
#include <utility>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "metadata/addr/om_addr.h"
#include "runtime/omui/packed_atom.h"
#include "script/core/script_values.h"

namespace kr {

namespace {

[[noreturn]] void RaiseSelStream(const char* reason) {
  RaiseErrorFmt("Ошибка в потоке выборки: %s", {reason});
}

// Smallest encodings, for checking counts against the bytes that remain.
constexpr std::size_t kMinRowBytes = 16;  // two empty cells, linked count, script count

// A count is believed only if the rest of the stream could hold that many items: 3 rows of at
// least 16 bytes need 48, so with 40 left it raises. This comes before anything is sized by the
// count. The negative test has to precede the cast to size_t, which would turn -1 into a huge
// number.
int SelReadCount(TCellReadStream& stream, std::size_t unitBytes, const char* reason) {
  const std::int32_t count = stream.ReadInt();
  if (count < 0 || count > kMaxDSSlots ||
      static_cast<std::size_t>(count) * unitBytes > stream.Remaining()) {
    RaiseSelStream(reason);
  }
  return count;
}

// An empty cell gives null, which callers take as "no address"; a value of another class raises.
template <class TAddr>
std::unique_ptr<TAddr> SelReadAddr(TCellReadStream& stream, const char* reason) {
  TCellHolder cell(stream.ReadCell());
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CellToValue(cell.get());
  auto* address = dynamic_cast<TAddr*>(value.get());
  if (!address) RaiseSelStream(reason);
  // Released only after the type test, so that a wrong value is still freed when the error is
  // raised.
  value.release();
  return std::unique_ptr<TAddr>(address);
}

// A packed tree cell checked through and through; nil stays nil.
PCell SelReadTree(TCellReadStream& stream, const char* reason) {
  TCellHolder cell(stream.ReadCell());
  if (!cell) return nullptr;
  if (CellKind(cell.get()) != kCellTree) RaiseSelStream(reason);
  CheckCellTreeBlock(cell.get(), CellSize(cell.get()));
  // Ownership passes to the caller. Until here the holder has it and frees the cell if a check
  // raises.
  return cell.release();
}

// The counterpart of SelReadAddr: null is written as an empty cell, so the field is present in the
// stream either way.
void SelWriteAddr(plat::TStream& stream, const TCustomValue* address) {
  TCellHolder cell(address ? ValueToCell(address) : nullptr);
  StreamWriteCell(stream, cell.get());
}

}  // namespace

// --- Selection stream ----------------------------------------------------------------------------

void WriteSelection(plat::TStream& stream, TDSSelection& selection) {
  // From here on the order of the writes is the format; a field added or moved has to change in
  // the same place in ReadSelection.
  StreamWriteInt(stream, static_cast<std::int32_t>(selection.Serial));
  StreamWriteByte(stream, selection.Filtered ? 1 : 0);
  StreamWriteInt(stream, selection.CurrentIndex);
  // The row count goes out twice, here in the header and again in front of the rows. ReadSelection
  // compares the two and so notices a stream that slipped out of step in between.
  StreamWriteInt(stream, selection.GetRowCount());
  StreamWriteInt(stream, selection.CurrentPos);
  StreamWriteInt(stream, selection.TotalCount);
  StreamWriteByte(stream, selection.Permissions);
  StreamWriteInt(stream, selection.ModifyType);
  StreamWriteByte(stream, selection.Navigation);
  SelWriteAddr(stream, selection.OrderAttr());
  StreamWriteInt(stream, selection.ActiveLinkPos);
  // A leading byte tells whether a map follows. Its marks take one byte each, which is the unit
  // size the reader uses to check their count.
  if (const TDSScrollMap* map = selection.ScrollMap()) {
    StreamWriteByte(stream, 1);
    StreamWriteInt(stream, map->ShiftPosition());
    StreamWriteInt(stream, map->ShiftAmount());
    StreamWriteInt(stream, map->Count());
    for (int i = 0; i < map->Count(); ++i) StreamWriteByte(stream, map->GetMark(i) ? 1 : 0);
  } else {
    StreamWriteByte(stream, 0);
  }
  const int rows = selection.GetRowCount();
  StreamWriteInt(stream, rows);
  for (int i = 0; i < rows; ++i) {
    TDSSelectionRow* row = selection.GetRow(i);
    StreamWriteCell(stream, row->Object().Values.get());
    SelWriteAddr(stream, row->Object().Addr.get());
    StreamWriteInt(stream, 0);  // linked objects are never sent
    // Empty script values at the end are cut off, but those in between are sent, as a value's
    // position is its number. Of x, nil, y, nil three are written, the second as an empty cell.
    int scripts = row->ScriptCount();
    while (scripts > 0 && !row->GetScriptValue(scripts)) --scripts;
    StreamWriteInt(stream, scripts);
    for (int n = 1; n <= scripts; ++n) StreamWriteCell(stream, row->GetScriptValue(n));
  }
  if (TObjMaker* marks = selection.Marks(); marks && marks->Tree()) {
    TCellHolder packed(PackCellTree(marks->Tree()));
    StreamWriteCell(stream, packed.get());
  } else {
    // The zero stands where a cell is expected and is read back by SelReadTree as an empty one,
    // meaning no marks.
    StreamWriteInt(stream, 0);
  }
}

TDSSelectionImage::TDSSelectionImage() : FSelection(std::make_unique<TDSSelection>()) {}
TDSSelectionImage::~TDSSelectionImage() = default;

// The scroll map decides where a row comes from: a marked row is taken as sent, an unmarked one is
// fetched from the page the target already holds. The kept rows must be taken before SwapRows,
// which moves the old page out of the target. Nothing is read from the stream here, so a damaged
// stream has raised before the target is touched.
void TDSSelectionImage::TakeInto(TDSSelection& target) {
  TDSSelection& image = *FSelection;
  if (const TDSScrollMap* map = image.ScrollMap()) {
    const int shift = map->ShiftAmount();
    const int count = std::min(map->Count(), image.GetRowCount());
    for (int i = 0; i < count; ++i) {
      // The sender reads the current row afresh whatever the map says.
      if (map->GetMark(i) || i == image.CurrentIndex) continue;
      // With a shift of 2, new row 5 is the old row 3. The subtraction is done in 64 bits because
      // the shift comes from the stream and could overflow an int; a result outside the slots
      // takes no row.
      const long long from = static_cast<long long>(i) - shift;
      std::unique_ptr<TDSSelectionRow> kept;
      if (from >= 0 && from < kMaxDSSlots) kept = target.TakeRow(static_cast<int>(from));
      // A row held for another object than the one sent (the page held is not the one the sender
      // counted from) would show that other object: the row sent stands.
      TDSSelectionRow* sent = image.GetRow(i);
      // On a mismatch the old row is dropped with kept; it has already left the target.
      if (kept && !TCustomValue::SameAs(kept->Object().Addr.get(), sent->Object().Addr.get())) continue;
      image.PutRow(i, std::move(kept));
    }
  }
  target.SwapRows(image);
  target.SetRowCount(image.GetRowCount());
  target.Filtered = image.Filtered;
  target.CurrentIndex = image.CurrentIndex;
  target.CurrentPos = image.CurrentPos;
  target.TotalCount = image.TotalCount;
  target.Permissions = image.Permissions;
  target.ModifyType = image.ModifyType;
  target.Navigation = image.Navigation;
  target.Serial = image.Serial;
  target.ActiveLinkPos = image.ActiveLinkPos;
  target.IsAnswer = image.IsAnswer;
  // Cloned because the image still owns its address and frees it when it goes.
  target.SetOrderAttr(image.OrderAttr() ? CloneOMAddr(image.OrderAttr()) : nullptr);
  std::unique_ptr<TDSScrollMap> map;
  if (const TDSScrollMap* source = image.ScrollMap()) {
    // The map is rebuilt from its marks, as the image keeps its own. When the image has none, null
    // is set, replacing what the target had.
    std::vector<bool> marks(static_cast<std::size_t>(source->Count()));
    for (int i = 0; i < source->Count(); ++i) marks[static_cast<std::size_t>(i)] = source->GetMark(i);
    map = std::make_unique<TDSScrollMap>();
    map->Load(source->ShiftPosition(), source->ShiftAmount(), std::move(marks));
  }
  target.SetScrollMap(std::move(map));
  if (TObjMaker* marks = image.Marks()) {
    target.SetMarksTree(marks->DetachTree(false));
  } else {
    target.ClearMarks();
  }
}

// Fills a fresh image in the order WriteSelection wrote it. Any error raises and discards the
// image, so a caller never gets a half-read selection.
std::unique_ptr<TDSSelectionImage> ReadSelection(TCellReadStream& stream, bool report) {
  auto image = std::make_unique<TDSSelectionImage>();
  TDSSelection& selection = *image->FSelection;
  selection.IsAnswer = report;
  // The serial travels as a signed integer and is cast back, so numbers above 2147483647 survive
  // the trip.
  selection.Serial = static_cast<std::uint32_t>(stream.ReadInt());
  selection.Filtered = stream.ReadByte() != 0;
  selection.CurrentIndex = stream.ReadInt();
  const std::int32_t rowCount = stream.ReadInt();
  if (rowCount < 0 || rowCount > kMaxDSSlots) RaiseSelStream("неверное число строк");
  selection.CurrentPos = stream.ReadInt();
  selection.TotalCount = stream.ReadInt();
  selection.Permissions = stream.ReadByte();
  const std::int32_t modify = stream.ReadInt();
  // Checked before the cast, which would accept any number as a TDSModifyType.
  if (modify < dmtNone || modify > dmtNew) RaiseSelStream("неверный вид модификации");
  selection.ModifyType = static_cast<TDSModifyType>(modify);
  selection.Navigation = stream.ReadByte();
  selection.SetOrderAttr(SelReadAddr<TOMAttrAddr>(stream, "неверный атрибут порядка"));
  selection.ActiveLinkPos = stream.ReadInt();
  if (stream.ReadByte() != 0) {
    const std::int32_t first = stream.ReadInt();
    const std::int32_t shift = stream.ReadInt();
    const int count = SelReadCount(stream, 1, "неверное число отметок");
    std::vector<bool> marks(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) marks[static_cast<std::size_t>(i)] = stream.ReadByte() != 0;
    auto map = std::make_unique<TDSScrollMap>();
    map->Load(first, shift, std::move(marks));
    selection.SetScrollMap(std::move(map));
  }
  const int rows = SelReadCount(stream, kMinRowBytes, "неверное число строк");
  // Must hold before rows are made: CurrentIndex and the scroll map were sent for the same page.
  if (rows != rowCount) RaiseSelStream("число строк не совпадает");
  selection.SetRowCount(rows);
  for (int i = 0; i < rows; ++i) {
    TDSSelectionRow* row = selection.GetRow(i);
    row->Object().Values.reset(SelReadTree(stream, "значения строки не являются деревом"));
    row->Object().Addr = SelReadAddr<TOMDObjAddr>(stream, "неверный адрес объекта строки");
    if (stream.ReadInt() != 0) RaiseSelStream("неожиданные связанные объекты");
    // An empty cell takes 4 bytes, so that is the least a script value can need.
    const int scripts = SelReadCount(stream, 4, "неверное число значений скриптов");
    for (int n = 1; n <= scripts; ++n) {
      TCellHolder cell(stream.ReadCell());
      // Script values are numbered from 1. An empty cell sets nothing but still uses up its
      // number, keeping the following values in place.
      if (cell) row->SetScriptValue(n, cell.release());
    }
  }
  selection.SetMarksTree(SelReadTree(stream, "отметки не являются деревом"));
  return image;
}

// --- Group answer stream -------------------------------------------------------------------------

TDSGroupAnswer ReadGroupAnswer(PConstCell cell) {
  // The answer is a state followed by pairs of id and selection up to the end of the cell. There
  // is no item count, so each selection must be read exactly to its last byte for the next id to
  // be found.
  TCellReadStream stream(cell);
  TDSGroupAnswer answer;
  answer.State = stream.ReadInt();
  while (!stream.AtEnd()) {
    TDSGroupAnswerItem item;
    item.Id = stream.ReadInt();
    if (item.Id < 1 || item.Id > kMaxDSSlots) {
      RaiseErrorFmt("Ошибка в потоке выборки: неверный номер источника %d", {item.Id});
    }
    item.Image = ReadSelection(stream, false);
    answer.Items.push_back(std::move(item));
  }
  return answer;
}

// Writes one item only; the state that ReadGroupAnswer expects at the very start has to be in the
// stream already.
void WriteGroupAnswerItem(plat::TStream& stream, int id, TDSSelection& selection) {
  StreamWriteInt(stream, id);
  WriteSelection(stream, selection);
}

// --- Script-value stream -------------------------------------------------------------------------

namespace {

// A kind byte comes first: 0 for nil, 1 for an atom cell, 2 for a list with its count and items. A
// list of 5 and nil is written as 2, the count 2, then 1 with the cell of 5, then 0.
void WriteScriptValueAt(plat::TStream& stream, TValue* value, int depth) {
  if (!value) {
    StreamWriteByte(stream, 0);
    return;
  }
  if (TValueAtomCustom* atom = AsAtomValue(value)) {
    // An atom value without an atom is written as nil, so it comes back as a null pointer and not
    // as an atom value.
    if (!atom->GetAtom()) {
      StreamWriteByte(stream, 0);
      return;
    }
    TCellHolder cell(AtomValueToCell(*atom->GetAtom()));
    StreamWriteByte(stream, 1);
    StreamWriteCell(stream, cell.get());
    return;
  }
  if (value->Kind() == TValue::TKind::List) {
    // The outermost value has depth 0 and the reader applies the same limit, so what can be
    // written is not refused for its depth when read.
    if (depth >= kMaxScriptValueDepth) RaiseError("Слишком глубокая вложенность списка в потоке");
    auto* list = static_cast<TValueListCustom*>(value);
    const int count = list->Count();
    StreamWriteByte(stream, 2);
    StreamWriteInt(stream, count);
    for (int i = 0; i < count; ++i) {
      TValueRef item(list->GetItem(i));  // GetItem hands out a reference
      WriteScriptValueAt(stream, item.Get(), depth + 1);
    }
    return;
  }
  RaiseError("Неизвестный тип значения для сохранения в поток");
}

TValue* ReadScriptValueAt(TCellReadStream& stream, int depth) {
  switch (stream.ReadByte()) {
    case 0:
      return nullptr;
    case 1: {
      TCellHolder cell(stream.ReadCell());
      // The writer uses kind 0 for a missing atom, so an empty cell after kind 1 can only be
      // damage.
      if (!cell) RaiseError("Неверная ячейка значения");
      return new TValueAtom(CellToAtomValue(cell.get()));
    }
    case 2: {
      if (depth >= kMaxScriptValueDepth) RaiseError("Слишком глубокая вложенность списка в потоке");
      const std::int32_t count = stream.ReadInt();
      // Every item takes at least its kind byte.
      if (count < 0 || static_cast<std::size_t>(count) > stream.Remaining()) {
        RaiseErrorFmt("Неверное число элементов списка в потоке: %d", {count});
      }
      // The reference holds the list while its items are read, so that a bad item frees the list
      // and what it has so far. Detach then hands the list to the caller.
      TValueRef list(new TValueListSimple());
      auto* items = static_cast<TValueListSimple*>(list.Get());
      for (std::int32_t i = 0; i < count; ++i) items->Add(ReadScriptValueAt(stream, depth + 1));
      return list.Detach();
    }
    default:
      RaiseError("Неизвестный тип загружаемого значения");
  }
}

}  // namespace

void WriteScriptValue(plat::TStream& stream, TValue* value) { WriteScriptValueAt(stream, value, 0); }

TValue* ReadScriptValue(TCellReadStream& stream) { return ReadScriptValueAt(stream, 0); }

// The cell belongs to the caller; CellToScriptValue only reads the cell it is given and returns a
// new value.
PCell ScriptValueToCell(TValue* value) {
  TCellWriteStream stream;
  WriteScriptValue(stream, value);
  return stream.TakeCell();
}

TValue* CellToScriptValue(PConstCell cell) {
  TCellReadStream stream(cell);
  return ReadScriptValue(stream);
}

// --- String tree ---------------------------------------------------------------------------------

void TStrTreeWrite::WritePair(std::string_view name, std::string_view value) {
  // The leading 1 is the node kind that TStrTreeRead::ReadNext switches on; 2 and 3 open and close
  // a level.
  StreamWriteByte(FStream, 1);
  StreamWriteString(FStream, name);
  StreamWriteString(FStream, value);
}

// Levels are not counted here, so the caller has to match each BeginLevel with an EndLevel. The
// pair a=1 with b=2 one level below it reads back as stPair, stBegin, stPair, stEnd, stEof.
void TStrTreeWrite::BeginLevel() { StreamWriteByte(FStream, 2); }
void TStrTreeWrite::EndLevel() { StreamWriteByte(FStream, 3); }
PCell TStrTreeWrite::TakeCell() { return FStream.TakeCell(); }

TStrTreeRead::~TStrTreeRead() = default;

// Takes over the cell and starts at its beginning. The stream reads from the cell held in FCell,
// so the holder has to be set first and must keep the cell while reading goes on.
void TStrTreeRead::SetCell(PCell cell) {
  FCell.reset(cell);
  FStream.SetCell(FCell.get());
  FName.clear();
  FValue.clear();
}

// Name and value change only on stPair; after stBegin or stEnd they still hold the last pair,
// which lets a caller see what a level belongs to.
TStrTreeRead::TNode TStrTreeRead::ReadNext() {
  if (FStream.AtEnd()) return stEof;
  switch (FStream.ReadByte()) {
    case 1: {
      std::string name = FStream.ReadString();
      std::string value = FStream.ReadString();
      // Assigned only when both strings have been read, so an error in the second does not leave a
      // new name beside an old value.
      FName = std::move(name);
      FValue = std::move(value);
      return stPair;
    }
    case 2:
      return stBegin;
    case 3:
      return stEnd;
    default:
      RaiseError("Ошибка в потоке");
  }
}

}  // namespace kr
