/*
 * Holds lists of key and value elements behind one position-based interface, over two stores: a
 * cell tree kept inside the value itself, and a list of the object store reached by its id through
 * a cursor. The shared layer builds uniqueness, stepping and the text forms on Count, SetPosition,
 * Move and Locate, which the two stores supply. An insert checks uniqueness first, then finds its
 * place, normally by a mode 3 search, writes, and marks the cached atoms stale. Current key and
 * value are loaded on demand into atoms the list owns and remembered by position alone, so
 * changing elements without marking them stale would return old data. Searches move the position.
 */
#include "data/values/list_values.h"

#include <algorithm>

#include "data/values/data_list.h"
#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/text/string_tools.h"
#include "platform/format.h"


namespace kr {

namespace {

// The two slots of an element's node. The element at position p is node p + 1, because positions
// count from 0 and nodes from 1.
constexpr std::uint32_t kKeyPart = 1;
constexpr std::uint32_t kValuePart = 2;

[[noreturn]] void RaiseBadPosition() { RaiseError("невозможно установить заданную позицию"); }

[[noreturn]] void RaiseEmptyList() { RaiseError("Count = 0"); }

// The element's text in the list's text form.
std::string AtomText(const TAtomValue* atom) { return atom ? atom->GetText() : std::string("[nil]"); }

// Compare of the atom values (0 less, 1 equal, 2 greater) as -1, 0, 1.
int Order(const TAtomValue* given, const TAtomValue* stored) {
  return static_cast<int>(TAtomValue::Compare(given, stored)) - 1;
}

// Writes key (keyed lists) and value of an element into its node at p + 1 of the point.
void WriteElement(THDSPoint& point, int position, bool keyed, const TAtomValue* key,
                  const TAtomValue* value) {
  const auto node = static_cast<std::uint32_t>(position + 1);
  if (keyed) {
    point.SetDataAt(node, kKeyPart, key ? key->GetData() : nullptr,
                    key ? static_cast<std::uint32_t>(key->GetDataSize()) : 0);
  }
  point.SetDataAt(node, kValuePart, value ? value->GetData() : nullptr,
                  value ? static_cast<std::uint32_t>(value->GetDataSize()) : 0);
}

// The source's elements, in its order, into the list node of the point (which holds none).
void WriteElementsOf(TListVal& source, THDSPoint& point, bool keyed) {
  // The loop moves the source's own position, so it is saved here and restored on the normal and
  // on the throwing path.
  source.PushPosition();
  try {
    const int count = source.Count();
    for (int i = 0; i < count; ++i) {
      source.SetPosition(i);
      WriteElement(point, i, keyed, keyed ? source.CurrentKey() : nullptr, source.CurrentValue());
    }
  } catch (...) {
    source.PopPosition();
    throw;
  }
  source.PopPosition();
}

// The lines of a text as the string lists split them: CR, LF or CR LF end a line; a break at the
// very end opens no further line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // The pieces are views into the text, which must outlive them. Adjacent breaks give an empty
  // piece: "a\r\n\r\nb\n" yields "a", "" and "b".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
    // Only CR followed by LF counts as one break; LF followed by CR ends two lines.
    if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

}  // namespace

// --- TListVal -------------------------------------------------------------------------------------

TListVal::~TListVal() = default;

// The base stores nothing: it is the check that an overriding Insert runs before it touches its
// store, so a violation leaves the elements unchanged.
void TListVal::Insert(const TAtomValue* key, const TAtomValue* value) { CheckUnique(key, value); }

// Applies to keyed lists marked Unique and to a key that is set; unset keys may repeat. While the
// session re-executes, a duplicate is only logged and the insert goes on; otherwise the exception
// carries copies, since the caller's atoms may not outlive the throw.
void TListVal::CheckUnique(const TAtomValue* key, const TAtomValue* value) {
  if (!Unique || !KeyType || !key || key->IsUnset()) return;
  // No value is passed, so an equal key is a duplicate even when its value differs. The search
  // moves the position.
  if (!Locate(0, key, nullptr)) return;
  TSessionContext* session = CurrentSessionContext();
  if (session && session->Reexecution) {
    ValueEngineLog().WriteFmt("Нарушение уникальности списка... key=%s val=%s",
                              {key->GetText(), value ? value->GetText() : std::string()});
    return;
  }
  throw TTR_List_Unique_Violation(TAtomValue::Copy(key), false, TAtomValue::Copy(value));
}

// Position may also be Count (the append place) or, in an inner list just cleared, -1; neither has
// an element to read.
bool TListVal::HasPosition() {
  const int count = Count();
  const int position = Position();
  return count != 0 && position >= 0 && position <= count - 1;
}

// Non-strict stepping may go one past the last element, to the append position; strict stepping
// stops at the last. With 3 elements at position 2, Next(false) moves to 3 and answers true, and a
// second call answers false; Next(true) at 2 answers false, as Move is clamped and returns 0.
bool TListVal::Next(bool strict) {
  const int count = Count();
  const int position = Position();
  if (position >= count && position >= 0) return false;  // at the append position already
  if (!strict && count > 0 && position == count - 1) {
    SetPosition(count);
    return true;
  }
  return Move(1) == 1;
}

// Uses mode 0, so the first match goes. When nothing matches the position has still moved, whether
// or not fail asks for an error.
bool TListVal::LocateAndDelete(const TAtomValue* key, const TAtomValue* value, bool fail) {
  if (!Locate(0, key, value)) {
    if (fail) RaiseError("элемент не найден");
    return false;
  }
  DeleteCurrent();
  return true;
}

// The caller owns the result. With fill it is a copy of the current element's value; without a
// current element, or without fill, it is an empty atom of the list's value class.
std::unique_ptr<TAtomValue> TListVal::NewValueAtom(bool fill) {
  if (fill) {
    if (TAtomValue* current = CurrentValue()) return TAtomValue::Copy(current);
  }
  return CreateAtomForAttr(Type, Complex, nullptr, 0);
}

std::unique_ptr<TAtomValue> TListVal::NewKeyAtom(bool fill) {
  if (!KeyType) return nullptr;
  if (fill) {
    if (TAtomValue* current = CurrentKey()) return TAtomValue::Copy(current);
  }
  return CreateAtomForAttr(KeyType, KeyComplex, nullptr, 0);
}

// Wraps a copy of the current value, so what is done to the result does not reach the list's
// cached atom.
std::unique_ptr<TAtomVal> TListVal::GetValueVal() {
  std::unique_ptr<TAtomVal> value = WrapAtomVal(Type, NewValueAtom(true), Complex);
  value->ValMethod = ValMethod;
  return value;
}

std::unique_ptr<TAtomVal> TListVal::GetKeyVal() {
  std::unique_ptr<TAtomValue> key = NewKeyAtom(true);
  if (!key) return nullptr;
  std::unique_ptr<TAtomVal> value = WrapAtomVal(KeyType, std::move(key), KeyComplex);
  value->ValMethod = ValMethod;
  return value;
}

// Writes the key before the value, and an unkeyed list shows "[nil]" for the key: one element
// whose value reads 5 gives "Count=1", then "[nil]  /  5". The position is restored afterwards,
// also on an exception.
void TListVal::DoGetText(std::string& text) {
  const int count = Count();
  text = plat::Format("Count=%d", {count});
  if (count <= 0) return;
  text += "\r\n";
  PushPosition();
  try {
    for (int i = 0; i < count; ++i) {
      SetPosition(i);
      text += AtomText(CurrentKey()) + "  /  " + AtomText(CurrentValue()) + "\r\n";
    }
  } catch (...) {
    PopPosition();
    throw;
  }
  PopPosition();
}

// Expects one element per line, value first, then a tab and the key: "12\tabc" is value 12 with
// key abc. Both parts are trimmed only when there is a tab; empty lines are skipped. An empty
// value part leaves the atom as created, and an unkeyed list ignores the key text. Elements go
// through Insert, so they are added to what the list holds, placed by its order and checked for
// uniqueness.
void TListVal::DoSetText(std::string_view text) {
  for (std::string_view line : SplitLines(text)) {
    if (line.empty()) continue;
    std::string_view valueText = line;
    std::string_view keyText;
    const std::size_t tab = line.find('\t');
    if (tab != std::string_view::npos) {
      valueText = TrimBlanks(line.substr(0, tab));
      keyText = TrimBlanks(line.substr(tab + 1));
    }
    std::unique_ptr<TAtomValue> value = NewValueAtom(false);
    if (!valueText.empty()) value->SetText(valueText);
    std::unique_ptr<TAtomValue> key;
    if (KeyType && !keyText.empty()) {
      key = NewKeyAtom(false);
      key->SetText(keyText);
    }
    Insert(key.get(), value.get());
  }
}

void TListVal::DeleteAll() {
  while (Count() != 0) {
    // DeleteCurrent needs a valid position, and an inner list just loaded stands at -1, so the
    // position is set before each deletion.
    First();
    DeleteCurrent();
  }
}

void TListVal::CopyAttributes(const TCustomVal& source) {
  TCustomVal::CopyAttributes(source);
  // A source that is not a list has no key attributes to give; the list then keeps its own.
  if (auto* list = dynamic_cast<const TListVal*>(&source)) {
    KeyType = list->KeyType;
    KeyComplex = list->KeyComplex;
    Unique = list->Unique;
    Name = list->Name;
  }
}

// --- TListValEx -----------------------------------------------------------------------------------

TListValEx::~TListValEx() = default;

void TListValEx::Insert(const TAtomValue* key, const TAtomValue* value) {
  TListVal::Insert(key, value);
  MarkStale();
}

// The atoms are freed, not just emptied, because they were made for the list's value and key
// classes and those may change before the next use.
void TListValEx::DoClear() {
  FValueAtom.reset();
  FKeyAtom.reset();
  MarkStale();
}

TAtomValue* TListValEx::EnsureValueAtom() {
  // Must ask for an unfilled atom: filling would call CurrentValue, which in the lists below calls
  // back here and would recurse without end.
  if (!FValueAtom) FValueAtom = NewValueAtom(false);
  return FValueAtom.get();
}

TAtomValue* TListValEx::EnsureKeyAtom() {
  if (!FKeyAtom) FKeyAtom = NewKeyAtom(false);
  return FKeyAtom.get();
}

// Searches element by element and leaves the position at the outcome; modes 2 and 3 answer false
// even when they matched. For keys 10, 20, 20, 30 and key 20, mode 0 stops at 1 and mode 1 at 2,
// both true; mode 2 goes to 0, the last smaller key, and mode 3 to 3, behind the last key not
// greater. For key 25, mode 0 goes to 3 and mode 1 to 2, both false.
bool TListValEx::ScanLocate(int mode, const TAtomValue* key, const TAtomValue* value) {
  if (mode < 0 || mode > 3) return RaiseCaseOutOfRange("Mode");
  const bool byKey = key && KeyType;
  const bool byValue = value != nullptr;
  const int count = Count();
  int firstGreater = -1;  // the first element with a greater key
  int lastLess = -1;      // the last element with a smaller key
  int lastMatch = -1;     // the last element the mode's operation matches
  if (byKey || byValue) {
    for (int i = 0; i < count; ++i) {
      SetPosition(i);
      int order = 0;
      // The stored key is the left side here, so a positive order means the element is greater
      // than the key asked for. The comparisons of the outer list below run the other way round.
      if (byKey) order = Order(CurrentKey(), key);
      const bool sameValue = !byValue || TAtomValue::CompareOp(CurrentValue(), coEqual, value);
      if (order > 0 && firstGreater < 0) firstGreater = i;
      if (order < 0) lastLess = i;
      bool match = false;
      switch (mode) {
        case 0:
        case 1: match = order == 0 && sameValue; break;
        case 2: match = (!byKey || order < 0) && sameValue; break;
        default: match = (!byKey || order <= 0) && sameValue; break;
      }
      if (!match) continue;
      if (mode == 0) return true;
      lastMatch = i;
    }
  }
  switch (mode) {
    case 0:
      // Without a match, mode 0 stops where the key would be inserted: before the first greater
      // key, or at the append position when there is none.
      SetPosition(firstGreater >= 0 ? firstGreater : count);
      return false;
    case 1:
      if (lastMatch >= 0) {
        SetPosition(lastMatch);
        return true;
      }
      // The clamps to 0 cover an empty list and a key smaller than all others; 0 is valid even
      // when Count is 0.
      SetPosition(byKey ? std::max(lastLess, 0) : std::max(count - 1, 0));
      return false;
    case 2:
      SetPosition(std::max(lastMatch, 0));
      return false;
    default:
      // lastMatch is -1 when nothing matched, which gives position 0. A search with neither key
      // nor value ends there too.
      SetPosition(lastMatch + 1);
      return false;
  }
}

// --- TInnerListVal --------------------------------------------------------------------------------

TInnerListVal::TInnerListVal() : Point(HDSPPtr::CreateEmpty()) {}

TInnerListVal::~TInnerListVal() = default;

// With take the caller's pointer is moved from and becomes null; otherwise the list works on a
// clone. A null point leaves the empty one the constructor made.
std::unique_ptr<TInnerListVal> TInnerListVal::Create(std::unique_ptr<THDSPoint>& point, bool take) {
  auto list = std::make_unique<TInnerListVal>();
  if (point) list->Point = take ? std::move(point) : point->Clone();
  return list;
}

std::unique_ptr<TInnerListVal> TInnerListVal::CreateEmpty() { return std::make_unique<TInnerListVal>(); }

std::unique_ptr<TInnerListVal> TInnerListVal::CreateCopyOf(THDSPoint& point) {
  auto list = std::make_unique<TInnerListVal>();
  if (point.ChildCount() > 0) THDSPoint::CopyTree(point, *list->Point);
  return list;
}

// Each change of the tree must get its point here, so that PrepareWrite has run before cells are
// touched; reading uses Point directly.
THDSPoint& TInnerListVal::WritablePoint() {
  if (!Point) Point = HDSPPtr::CreateEmpty();
  Point->PrepareWrite();
  return *Point;
}

int TInnerListVal::Count() { return Point ? Point->ChildCount() : 0; }

void TInnerListVal::LoadElementPart(TAtomValue& atom, int position, std::uint32_t part) {
  const auto node = static_cast<std::uint32_t>(position + 1);
  PCell cell = Point->NodeAt(node, part);
  // A missing cell is legal, as either part of an element may be absent. A node where raw bytes
  // belong means a damaged tree.
  if (cell && CellKind(cell) == kCellNode)
    RaiseErrorFmt("Элемент %d списка поврежден", {position});
  std::uint32_t size = 0;
  const std::uint8_t* data = Point->GetDataAt(node, part, &size);
  atom.SetData(data, size);
}

// The atom belongs to the list and is overwritten when another position is loaded; a caller that
// wants to keep the value must copy it. Null means there is no current element.
TAtomValue* TInnerListVal::CurrentValue() {
  if (!HasPosition()) return nullptr;
  if (FValuePos != FPosition) {
    LoadElementPart(*EnsureValueAtom(), FPosition, kValuePart);
    FValuePos = FPosition;
  }
  return FValueAtom.get();
}

TAtomValue* TInnerListVal::CurrentKey() {
  if (!KeyType || !HasPosition()) return nullptr;
  if (FKeyPos != FPosition) {
    LoadElementPart(*EnsureKeyAtom(), FPosition, kKeyPart);
    FKeyPos = FPosition;
  }
  return FKeyAtom.get();
}

void TInnerListVal::SetPosition(int position) {
  if (position < 0 || position > Count()) RaiseBadPosition();
  FPosition = position;
}

// Equal keys keep their order of arrival, since mode 3 stops behind the last of them: 20 put into
// 10, 20, 20, 30 lands at position 3. In an unkeyed list, or with a null key, the search has
// nothing to compare and ends at 0, so the new element comes first.
void TInnerListVal::Insert(const TAtomValue* key, const TAtomValue* value) {
  TListValEx::Insert(key, value);
  const bool keyed = KeyType != nullptr;
  int position = 0;
  if (Count() > 0) {
    Locate(3, keyed ? key : nullptr, nullptr);
    position = FPosition;
  }
  THDSPoint& point = WritablePoint();
  // Inside the list a node slot must be opened first, or the write would replace the element
  // already there. At the end none is needed: writing to node Count + 1 adds it.
  if (position < Count()) {
    PCellTree tree = point.GetTree();
    CheckCellTreeWritable(tree);
    InsertNodeSlot(tree, point.Route(), position + 1);
  }
  WriteElement(point, position, keyed, key, value);
  FPosition = position;
  // Needed again although the base call marked the atoms: the search has reloaded the key atom
  // since. Inserting 20 into 10, 30 leaves 30 cached for position 1, which is where 20 now sits.
  MarkStale();
}

void TInnerListVal::DeleteCurrent() {
  const int count = Count();
  if (count == 0) RaiseError("Удалять уже нечего");
  if (FPosition < 0 || FPosition >= count) RaiseError("Неверная позиция");
  TListValEx::DeleteCurrent();
  WritablePoint().DeleteAt(static_cast<std::uint32_t>(FPosition + 1));
  // The index stays, so the next element becomes current; after deleting the last one it steps
  // back, as from 2 to 1 of three elements. An emptied list ends at 0.
  FPosition = std::max(0, std::min(FPosition, Count() - 1));
}

bool TInnerListVal::Locate(int mode, const TAtomValue* key, const TAtomValue* value) {
  return ScanLocate(mode, key, value);
}

// Answers the distance really moved, which clamping may shorten: with 5 elements at position 3,
// Move(4) goes to 4 and returns 1. From -1 it goes to the first element whatever the delta. From
// the append position, Move(1) lands on the last element and returns -1.
int TInnerListVal::Move(int delta) {
  const int count = Count();
  if (count == 0) return 0;
  const int old = FPosition;
  const int target = old < 0 ? 0 : std::clamp(old + delta, 0, count - 1);
  FPosition = target;
  return target - old;
}

void TInnerListVal::First() {
  if (Count() == 0) RaiseEmptyList();
  FPosition = 0;
}

void TInnerListVal::Last() {
  const int count = Count();
  if (count == 0) RaiseEmptyList();
  FPosition = count - 1;
}

void TInnerListVal::PopPosition() {
  if (FPositions.empty()) RaiseError("Стек позиций списка пуст");
  // Elements may have gone since the push, so the saved position is cut to Count. It is assigned
  // directly because a saved -1 would be refused by SetPosition.
  FPosition = std::min(FPositions.back(), Count());
  FPositions.pop_back();
}

// The tree is copied in both cases; take only means that the caller's point is released
// afterwards.
void TInnerListVal::DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  DoClear();
  if (point && point->ChildCount() > 0) THDSPoint::CopyTree(*point, *Point);
  if (take) point.reset();
}

void TInnerListVal::DoSaveToPoint(THDSPoint& point) {
  point.Clear();
  if (Point && Point->ChildCount() > 0) THDSPoint::CopyTree(*Point, point);
}

void TInnerListVal::DoClear() {
  TListValEx::DoClear();
  Point = HDSPPtr::CreateEmpty();
  FPositions.clear();
  // -1 stands for no position yet, unlike 0, which would be the first element once a tree is
  // loaded.
  FPosition = -1;
}

void TInnerListVal::Assign(TCustomVal& source, bool deep) {
  // Assigning to itself must stop here, since DoClear below would wipe the source before it is
  // copied.
  if (&source == this) return;
  TListValEx::Assign(source, deep);
  DoClear();
  if (auto* inner = dynamic_cast<TInnerListVal*>(&source)) {
    if (inner->Point && inner->Point->ChildCount() > 0) THDSPoint::CopyTree(*inner->Point, *Point);
  } else if (auto* list = dynamic_cast<TListVal*>(&source)) {
    // Elements of another kind of list are written straight into the nodes in the source's order,
    // without Insert's search and uniqueness check.
    WriteElementsOf(*list, *Point, KeyType != nullptr);
  }
}

// --- TOuterListVal --------------------------------------------------------------------------------

TOuterListVal::TOuterListVal() = default;

TOuterListVal::~TOuterListVal() = default;

// Only notes the id; the store is not touched until Cursor is first needed.
std::unique_ptr<TOuterListVal> TOuterListVal::Create(std::uint32_t idl) {
  auto list = std::make_unique<TOuterListVal>();
  list->IDL = idl;
  return list;
}

// The point holds the list's id as four little-endian bytes. Any other content leaves the id 0,
// which means a list without storage: it counts as empty and gets its storage on the first insert.
void TOuterListVal::DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  DoClear();
  if (point && point->DataState() == kDataStateValue) {
    std::uint32_t size = 0;
    const std::uint8_t* data = point->GetData(&size);
    if (data && size == 4) IDL = LoadLE32(data);
  }
  if (take) point.reset();
}

// Writes the elements themselves in the node form of an inner list, not the id.
void TOuterListVal::DoSaveToPoint(THDSPoint& point) {
  point.Clear();
  if (Count() > 0) WriteElementsOf(*this, point, KeyType != nullptr);
}

void TOuterListVal::DoClear() {
  TListValEx::DoClear();
  DropCursor();
  FPositions.clear();
  IDL = 0;
}

// Unlike DoClear this keeps the id, so the next access opens a new cursor on the same stored list.
void TOuterListVal::ResetCache() {
  MarkStale();
  DropCursor();
}

void TOuterListVal::Assign(TCustomVal& source, bool deep) {
  if (&source == this) return;
  TListValEx::Assign(source, deep);
  // The atoms follow the classes just taken over.
  TListValEx::DoClear();
  // The comparison atoms were made for the former classes and must be made anew, like the cached
  // ones.
  for (auto& atom : FCmpValue) atom.reset();
  for (auto& atom : FCmpKey) atom.reset();
  DropCursor();
  FPositions.clear();
  auto* outer = dynamic_cast<TOuterListVal*>(&source);
  // Only the id is taken over: both values then refer to the same stored list, and no elements are
  // copied. A source that is not an outer list leaves this one without storage.
  IDL = outer ? outer->IDL : 0;
}

void TOuterListVal::DropCursor() {
  FCursor.reset();  // ends the cursor's snapshots
  FSnapshots.clear();
  FSearchMode = -1;
}

void TOuterListVal::LoadCell(TAtomValue& atom, PConstCell cell) {
  if (!cell || CellDataSize(cell) == 0) {
    atom.Clear();
  } else {
    atom.SetData(CellData(cell), CellDataSize(cell));
  }
}

// Search mode 0 orders by the key cell alone, so an unkeyed list keeps its value there; reading
// and comparing must pick the same cell.
bool TOuterListVal::ValueInKeyCell() { return KeyType == nullptr && SearchMode() != 1; }

namespace {

// The atom's raw bytes as a cell of the list store; none for an atom without bytes.
TCellHolder RawCell(const TAtomValue* atom) {
  // An absent atom and one without bytes both become a missing cell, so the store does not tell
  // them apart.
  if (!atom || atom->GetDataSize() == 0) return TCellHolder();
  return TCellHolder(BytesToCell(atom->GetData(), atom->GetDataSize()));
}

bool HasBytes(PConstCell cell) { return cell && CellDataSize(cell) > 0; }

bool HasBytes(const TAtomValue* atom) { return atom && atom->GetDataSize() > 0; }

// Presence first: a missing side is less than a present one, two missing are equal.
int PresenceOrder(bool given, bool stored) {
  if (given == stored) return 0;
  return given ? 1 : -1;
}

TState2* SessionOpenState() {
  TSessionObjOpener* opener = SessionObjOpener();
  TState2* state = opener ? opener->OpenState() : nullptr;
  if (!state) RaiseError("Нет текущей сессии данных");
  return state;
}

}  // namespace

void TOuterListVal::InstallCursor(std::unique_ptr<TDataList> cursor) {
  cursor->Name = Name;
  // The cursor calls back into this object through the captured pointer, so it must not outlive
  // the list value; FCursor owning it ensures that.
  cursor->SetKeyCompare([this](PConstCell given, PConstCell stored) { return CompareKeyCells(given, stored); });
  cursor->SetDataEqual([this](PConstCell given, PConstCell stored) { return SameDataCells(given, stored); });
  FCursor = std::move(cursor);
  // Asks for the mode anew: a list without storage may have cached 1, and the cursor now installed
  // has its own.
  FSearchMode = -1;
}

// Opens the stored list on first use. Null means the list has no storage, which callers must treat
// as empty.
TDataList* TOuterListVal::Cursor() {
  if (IDL == 0) return nullptr;
  if (!FCursor)
    InstallCursor(TDataList::CreateOpen(SessionOpenState(), SessionDataListMan(CurrentSessionContext()), IDL));
  return FCursor.get();
}

std::uint32_t TOuterListVal::SearchMode() {
  if (FSearchMode < 0) {
    TDataList* cursor = Cursor();
    // A list without storage answers 1, the mode Insert gives the storage it creates.
    FSearchMode = cursor ? static_cast<int>(cursor->SearchMode()) : 1;
  }
  return static_cast<std::uint32_t>(FSearchMode);
}

bool TOuterListVal::IsUnkeyed() { return SearchMode() == 1 ? false : KeyType == nullptr; }

int TOuterListVal::Count() {
  TDataList* cursor = Cursor();
  return cursor ? cursor->Count() : 0;
}

int TOuterListVal::Position() {
  TDataList* cursor = Cursor();
  return cursor ? cursor->Position() : 0;
}

void TOuterListVal::SetPosition(int position) {
  if (position < 0 || position > Count()) RaiseBadPosition();
  if (TDataList* cursor = Cursor()) cursor->SetPosition(position);
}

TAtomValue* TOuterListVal::CurrentValue() {
  if (!HasPosition()) return nullptr;
  TDataList& cursor = *Cursor();
  if (FValuePos != cursor.Position()) {
    LoadCell(*EnsureValueAtom(), ValueInKeyCell() ? cursor.CurrentKeyCell() : cursor.CurrentDataCell());
    FValuePos = cursor.Position();
  }
  return FValueAtom.get();
}

TAtomValue* TOuterListVal::CurrentKey() {
  if (!KeyType || !HasPosition()) return nullptr;
  TDataList& cursor = *Cursor();
  if (FKeyPos != cursor.Position()) {
    LoadCell(*EnsureKeyAtom(), cursor.CurrentKeyCell());
    FKeyPos = cursor.Position();
  }
  return FKeyAtom.get();
}

void TOuterListVal::Insert(const TAtomValue* key, const TAtomValue* value) {
  // Runs before any storage is made, so a uniqueness violation does not leave a new empty list
  // behind.
  TListValEx::Insert(key, value);
  const TAtomValue* ownKey = KeyType ? key : nullptr;
  if (IDL == 0) {
    TSessionContext* session = CurrentSessionContext();
    std::unique_ptr<TDataList> cursor = TDataList::CreateNew(SessionOpenState(), SessionDataListMan(session));
    cursor->SetSearchMode(1);
    IDL = cursor->IDL();
    InstallCursor(std::move(cursor));
  }
  TDataList& cursor = *Cursor();
  if (SearchMode() == 1) {
    // In mode 1 the list is ordered by key and then by value, so the value takes part in finding
    // the place. The cursor then inserts at the position the search left.
    LocateOwn(3, ownKey, value);
    cursor.Insert(RawCell(ownKey), RawCell(value));
  } else {
    // Search mode 0: the cursor's own search; an unkeyed list keeps the value as its key. A
    // missing key is the smallest.
    TCellHolder keyCell = RawCell(KeyType ? ownKey : value);
    if (keyCell)
      cursor.Locate(3, keyCell.get(), nullptr);
    else
      cursor.SetPosition(0);
    cursor.Insert(std::move(keyCell), KeyType ? RawCell(value) : TCellHolder());
  }
  MarkStale();
}

void TOuterListVal::DeleteCurrent() {
  TDataList* cursor = Cursor();
  if (!cursor || cursor->Count() == 0) RaiseError("Удалять уже нечего");
  TListValEx::DeleteCurrent();
  cursor->Delete();
}

bool TOuterListVal::Locate(int mode, const TAtomValue* key, const TAtomValue* value) {
  TDataList* cursor = Cursor();
  if (!cursor) {
    if (mode < 0 || mode > 3) return RaiseCaseOutOfRange("Mode");
    return false;
  }
  // An unkeyed list has no keys to compare; a keyed list asked by value alone is searched
  // element by element, as an inner list is; with neither nothing matches.
  if (!KeyType) key = nullptr;
  if (!key && (KeyType || !value)) return ScanLocate(mode, key, value);
  if (SearchMode() == 1) return LocateOwn(mode, key, value);
  // Checked before the narrowing cast below, which would turn a mode of 256 into a valid 0.
  if (mode < 0 || mode > 3) return RaiseCaseOutOfRange("Mode");
  if (KeyType) {
    TCellHolder keyCell = RawCell(key);
    TCellHolder dataCell = RawCell(value);
    return cursor->Locate(static_cast<std::uint8_t>(mode), keyCell.get(), value ? dataCell.get() : nullptr);
  }
  // An unkeyed list of search mode 0 keeps the value in the key cell.
  TCellHolder keyCell = RawCell(value);
  return cursor->Locate(static_cast<std::uint8_t>(mode), keyCell.get(), nullptr);
}

// Positive when the given key sorts after the stored one; without a key class 0, leaving the
// decision to the value. Loads into a separate atom, so an atom handed out by CurrentKey, possibly
// the very key being searched, is not overwritten.
int TOuterListVal::CompareKeyAt(const TAtomValue* key) {
  if (!KeyType) return 0;
  PConstCell cell = Cursor()->CurrentKeyCell();
  const int presence = PresenceOrder(HasBytes(key), HasBytes(cell));
  if (presence != 0 || !HasBytes(key)) return presence;
  if (!FCmpKey[0]) FCmpKey[0] = NewKeyAtom(false);
  LoadCell(*FCmpKey[0], cell);
  return Order(key, FCmpKey[0].get());
}

int TOuterListVal::CompareValueAt(const TAtomValue* value) {
  PConstCell cell = Cursor()->CurrentDataCell();
  const int presence = PresenceOrder(HasBytes(value), HasBytes(cell));
  if (presence != 0 || !HasBytes(value)) return presence;
  if (!FCmpValue[0]) FCmpValue[0] = NewValueAtom(false);
  LoadCell(*FCmpValue[0], cell);
  return Order(value, FCmpValue[0].get());
}

// A null value makes elements with the same key equal, so a search by key alone finds the whole
// run of them.
int TOuterListVal::CompareElementAt(const TAtomValue* key, const TAtomValue* value) {
  const int byKey = CompareKeyAt(key);
  if (byKey != 0 || !value) return byKey;
  return CompareValueAt(value);
}

// Binary search over positions, valid only while the list is sorted by CompareElementAt. For keys
// 10, 20, 20, 30 and key 20, mode 0 stops at 1, mode 1 at 2, mode 2 at 0 and mode 3 at 3. For key
// 25 the last probe is 30 at position 3: modes 0 and 3 stay there, modes 1 and 2 step back to 2.
// Unlike in ScanLocate, modes 2 and 3 can answer true without an equal element.
bool TOuterListVal::LocateOwn(int mode, const TAtomValue* key, const TAtomValue* value) {
  if (mode < 0 || mode > 3) return RaiseAlgorithmError("KeyDataMode_Find");
  TDataList& cursor = *Cursor();
  const int count = cursor.Count();
  if (count == 0) {
    cursor.SetPosition(0);
    return false;
  }
  int low = 0;
  int high = count - 1;
  int position = 0;
  int last = 0;
  bool found = false;
  // Elements mostly arrive in order (a class's objects by growing identifier): one beyond the
  // last element ends where the search below would, at the last element, after one step.
  cursor.SetPosition(high);
  if (CompareElementAt(key, value) > 0) {
    position = high;
    last = 1;
    // Puts low above high, so the loop is skipped; with last at 1, modes 0 and 3 then step on to
    // the append position.
    low = count;
  }
  while (low <= high) {
    position = low + (high - low) / 2;
    cursor.SetPosition(position);
    last = CompareElementAt(key, value);
    if (last < 0) {
      high = position - 1;
    } else if (last > 0) {
      low = position + 1;
    } else {
      found = true;
      break;
    }
  }
  if (found) {
    // Among equal elements the search stops anywhere: modes 0 and 2 go on from the first of
    // them, modes 1 and 3 from the last.
    const int step = mode == 0 || mode == 2 ? -1 : 1;
    while (position + step >= 0 && position + step < count) {
      cursor.SetPosition(position + step);
      if (CompareElementAt(key, value) != 0) break;
      position += step;
    }
    // The walk ends with the cursor on the first unequal neighbour, if there was one, so it is set
    // back to the last equal element.
    cursor.SetPosition(position);
  }
  // Without a match the cursor stands on the last probed element, and the sign of last tells on
  // which side of it the given one belongs; each mode takes at most one step from there.
  switch (mode) {
    case 0:
      if (found) return true;
      if (last > 0) Next(false);
      return false;
    case 1:
      if (found) return true;
      if (last < 0) Prev();
      return false;
    case 2:
      return last <= 0 ? Prev() : true;
    default:
      return last < 0 ? true : Next(false);
  }
}

// The order the cursor uses for its own key search, given against stored. It compares as typed
// atoms, not as bytes, with the value class when the value sits in the key cell. An unkeyed list
// in mode 1 has nothing to order by here, so cells count as equal.
int TOuterListVal::CompareKeyCells(PConstCell given, PConstCell stored) {
  const bool valueAsKey = ValueInKeyCell();
  if (!KeyType && !valueAsKey) return 0;
  const int presence = PresenceOrder(HasBytes(given), HasBytes(stored));
  if (presence != 0 || !HasBytes(given)) return presence;
  std::unique_ptr<TAtomValue>* atoms = valueAsKey ? FCmpValue : FCmpKey;
  for (int i = 0; i < 2; ++i) {
    if (!atoms[i]) atoms[i] = valueAsKey ? NewValueAtom(false) : NewKeyAtom(false);
  }
  LoadCell(*atoms[0], given);
  LoadCell(*atoms[1], stored);
  return Order(atoms[0].get(), atoms[1].get());
}

bool TOuterListVal::SameDataCells(PConstCell given, PConstCell stored) {
  // Two missing cells are the same data; a missing and a present one are not.
  if (!HasBytes(given) || !HasBytes(stored)) return HasBytes(given) == HasBytes(stored);
  for (int i = 0; i < 2; ++i) {
    if (!FCmpValue[i]) FCmpValue[i] = NewValueAtom(false);
  }
  LoadCell(*FCmpValue[0], given);
  LoadCell(*FCmpValue[1], stored);
  return FCmpValue[0]->IsEqual(*FCmpValue[1]);
}

int TOuterListVal::Move(int delta) {
  TDataList* cursor = Cursor();
  if (!cursor || cursor->Count() == 0) return 0;
  return cursor->MoveClamped(delta);
}

void TOuterListVal::First() {
  if (Count() == 0) RaiseEmptyList();
  Cursor()->SetPosition(0);
}

void TOuterListVal::Last() {
  const int count = Count();
  if (count == 0) RaiseEmptyList();
  Cursor()->SetPosition(count - 1);
}

void TOuterListVal::PushPosition() { FPositions.push_back(Position()); }

// The saved position is cut to the present Count, as elements may have been deleted meanwhile. The
// entry is popped even when there is no cursor to move.
void TOuterListVal::PopPosition() {
  if (FPositions.empty()) RaiseError("Стек позиций списка пуст");
  const int position = std::min(FPositions.back(), Count());
  FPositions.pop_back();
  if (TDataList* cursor = Cursor()) cursor->SetPosition(position);
}

// Requires an empty list. Only storage of search mode 0 is destroyed; in mode 1 the stored list
// and its id remain for later inserts.
void TOuterListVal::FreeStorage() {
  if (Count() != 0) RaiseError("count <> 0");
  if (IDL == 0 || SearchMode() >= 1) return;
  Cursor()->DestroyList();
  DropCursor();
  // The id must go too, or the next access would try to open the destroyed list.
  IDL = 0;
}

void TOuterListVal::BeginSnapshot() {
  TDataList* cursor = Cursor();
  if (cursor) cursor->BeginSnapshot();
  // Notes whether a cursor snapshot was really begun. If the list gets its storage between begin
  // and end, the false entry keeps EndSnapshot from ending one that never started.
  FSnapshots.push_back(cursor != nullptr);
}

void TOuterListVal::EndSnapshot() {
  if (FSnapshots.empty()) return;
  const bool begun = FSnapshots.back();
  FSnapshots.pop_back();
  // Uses FCursor, not Cursor(), so that ending a snapshot does not open the list.
  if (begun && FCursor) FCursor->EndSnapshot();
}


}  // namespace kr
