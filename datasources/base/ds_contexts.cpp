/*
 * Holds the settings of single attribute selections and the numbered list they are collected in,
 * and turns such a list into a packed cell tree and back. A context enters or leaves a list
 * through SetDataSource, and the list hands out its number. Setters raise the context's own
 * changed flag, which the list combines with its own. Reading builds a complete new set of
 * contexts aside and swaps it in only after every check has passed.
 */
#include "datasources/base/ds_contexts.h"

#include <exception>
#include <utility>

#include "data/values/atom_paths.h"
#include "datasources/base/data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"

namespace kr {

namespace {

// Every check on a read record ends here, so callers rely on it never returning. The number is
// normally the context's 1-based position; 0 stands for the record as a whole.
[[noreturn]] void RaiseBadContext(int n, std::string_view reason) {
  RaiseErrorFmt("Неверная запись контекста %d: %s", {n, std::string(reason)});
}

// A value of class T from a stored value cell (nil for none); another class raises.
template <class T>
std::unique_ptr<T> ContextValueOf(PConstCell cell, int n) {
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value;
  try {
    value = CellToValue(cell);
  } catch (const std::exception& error) {
    RaiseBadContext(n, error.what());
  }
  // A nil result fails this cast too, so past this line the pointer is a real T and the
  // static_cast holds. On a raise, the unique_ptr still frees the value.
  if (!dynamic_cast<T*>(value.get())) RaiseBadContext(n, "значение неверного класса");
  return std::unique_ptr<T>(static_cast<T*>(value.release()));
}

// An absent field reads as 0; a present one must be an integer cell of exactly 4 bytes.
std::int32_t ContextIntOf(TObjMaker& record, int field, int n) {
  PConstCell cell = record.CellAt(field);
  if (!cell) return 0;
  if (CellKind(cell) != kCellInt || CellDataSize(cell) != 4) RaiseBadContext(n, "поле неверного вида");
  return CellToInteger(cell);
}

}  // namespace

// --- TAttrSelectionContext -------------------------------------------------------------------

TAttrSelectionContext::TAttrSelectionContext(TCustomDataSource* source,
                                             std::unique_ptr<TOMAttrAddr> address)
    : FAttrAddr(std::move(address)) {
  // With a nil source this returns at once, since FDataSource starts as nil; the context then has
  // number 0 until a list takes it.
  SetDataSource(source);
}

TAttrSelectionContext::~TAttrSelectionContext() {
  // The list keeps plain pointers, so a context that went without leaving would stay behind in its
  // slot as a dangling one.
  if (FDataSource) FDataSource->Contexts().RemoveContext(this);
}

void TAttrSelectionContext::SetDataSource(TCustomDataSource* source) {
  if (source == FDataSource) return;
  // Leaving must come before joining: RemoveContext sets the number to 0 and would wipe the one
  // AddContext has just given.
  if (FDataSource) FDataSource->Contexts().RemoveContext(this);
  FDataSource = source;
  if (source) source->Contexts().AddContext(this);
}

void TAttrSelectionContext::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  if (TCustomValue::SameAs(FAttrAddr.get(), address.get())) return;
  FAttrAddr = std::move(address);
  // The cached path was built from the old address; GetAttrPath builds it again when next asked.
  FAttrPath.reset();
  MarkChanged();
}

void TAttrSelectionContext::SetEditAddr(std::unique_ptr<TOMAttrAddr> address) {
  if (TCustomValue::SameAs(FEditAddr.get(), address.get())) return;
  FEditAddr = std::move(address);
  MarkChanged();
}

void TAttrSelectionContext::SetCompareValue(std::unique_ptr<TOMValue> value) {
  // Only nil replaced by nil counts as no change. Two values are not compared, so setting an equal
  // one again still marks the context.
  if (!FCompareValue && !value) return;
  FCompareValue = std::move(value);
  MarkChanged();
}

void TAttrSelectionContext::SetKeyValue(std::unique_ptr<TOMValue> value) {
  if (!FKeyValue && !value) return;
  FKeyValue = std::move(value);
  MarkChanged();
}

void TAttrSelectionContext::SetObjAddr(std::unique_ptr<TOMDObjAddr> address) {
  if (TCustomValue::SameAs(FObjAddr.get(), address.get())) return;
  FObjAddr = std::move(address);
  MarkChanged();
}

void TAttrSelectionContext::SetMode(std::uint8_t mode) {
  if (mode == FMode) return;
  FMode = mode;
  MarkChanged();
}

void TAttrSelectionContext::SetFuncID(std::int32_t id) {
  if (id == FFuncID) return;
  FFuncID = id;
  MarkChanged();
}

void TAttrSelectionContext::SetScript(const std::string& text) {
  if (text == FScript) return;
  FScript = text;
  MarkChanged();
}

const TAtomPath* TAttrSelectionContext::GetAttrPath() {
  if (!FAttrPath && TOMAddr::IsValid(FAttrAddr.get())) FAttrPath = PathAddrToAtomPath(*FAttrAddr);
  return FAttrPath.get();
}

// With number 3 and a non-empty key value the result is 3; with both values nil or empty it is 0,
// whatever the number.
int TAttrSelectionContext::GetColumnNumber() const {
  const bool compare = FCompareValue && !FCompareValue->IsEmpty();
  const bool key = FKeyValue && !FKeyValue->IsEmpty();
  return compare || key ? FNumber : 0;
}

void TAttrSelectionContext::WriteToMaker(TObjMaker& record) const {
  record.WriteInteger(1, FMode);
  record.WriteInteger(2, FNumber);
  record.WriteInteger(3, FFuncID);
  if (FAttrAddr) record.WriteCell(4, ValueToCell(FAttrAddr.get()));
  if (FEditAddr) record.WriteCell(5, ValueToCell(FEditAddr.get()));
  if (FCompareValue) record.WriteCell(6, ValueToCell(FCompareValue.get()));
  if (FKeyValue) record.WriteCell(7, ValueToCell(FKeyValue.get()));
  if (FObjAddr) record.WriteCell(8, ValueToCell(FObjAddr.get()));
  if (!FScript.empty()) record.WriteString(9, FScript);
}

// Everything is parsed into locals first, so a raise leaves the old settings alone. Fields absent
// from the record come out as 0 or nil and replace earlier settings instead of keeping them.
void TAttrSelectionContext::ReadFromMaker(TObjMaker& record) {
  const int n = FNumber;
  const std::int32_t mode = ContextIntOf(record, 1, n);
  if (mode < 0 || mode > 255) RaiseBadContext(n, "неверный режим");
  // Only the kind of this field is checked. The number that counts is the one ReadFromRecord set
  // from the child's position.
  ContextIntOf(record, 2, n);
  const std::int32_t func = ContextIntOf(record, 3, n);
  auto attr = ContextValueOf<TOMAttrAddr>(record.CellAt(4), n);
  auto edit = ContextValueOf<TOMAttrAddr>(record.CellAt(5), n);
  auto compare = ContextValueOf<TOMValue>(record.CellAt(6), n);
  auto key = ContextValueOf<TOMValue>(record.CellAt(7), n);
  auto object = ContextValueOf<TOMDObjAddr>(record.CellAt(8), n);
  PConstCell script = record.CellAt(9);
  if (script && CellKind(script) != kCellStr) RaiseBadContext(n, "поле неверного вида");
  FMode = static_cast<std::uint8_t>(mode);
  FFuncID = func;
  FAttrAddr = std::move(attr);
  FAttrPath.reset();
  FEditAddr = std::move(edit);
  FCompareValue = std::move(compare);
  FKeyValue = std::move(key);
  FObjAddr = std::move(object);
  FScript = CellToString(script);
  MarkChanged();
}

// --- TASCList --------------------------------------------------------------------------------

TASCList::~TASCList() { Clear(); }

TAttrSelectionContext* TASCList::GetContext(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return FSlots[static_cast<std::size_t>(index)];
}

// Holes are filled first: with slots 0 and 2 taken, the newcomer gets slot 1 and number 2. The
// size limit therefore matters only when no slot is empty.
void TASCList::AddContext(TAttrSelectionContext* context) {
  if (!context) return;
  std::size_t slot = 0;
  while (slot < FSlots.size() && FSlots[slot]) ++slot;
  if (slot == FSlots.size()) {
    if (FSlots.size() >= static_cast<std::size_t>(kMaxDSSlots)) {
      RaiseErrorFmt("Слишком много контекстов источника данных: %d", {Count()});
    }
    FSlots.push_back(nullptr);
    FOwned.push_back(false);
  }
  FSlots[slot] = context;
  FOwned[slot] = FOwns;
  context->SetNumber(static_cast<int>(slot) + 1);
  FChanged = true;
}

void TASCList::RemoveContext(TAttrSelectionContext* context) {
  for (std::size_t i = 0; i < FSlots.size(); ++i) {
    if (FSlots[i] != context) continue;
    // The slot stays as a hole instead of being closed up, because the other contexts' numbers
    // follow from their slots.
    FSlots[i] = nullptr;
    FOwned[i] = false;
    context->SetNumber(0);
    // The removed context's own flag no longer counts in IsChanged, so the list has to remember
    // the change itself.
    FChanged = true;
    return;
  }
}

bool TASCList::IsChanged() const {
  if (FChanged) return true;
  for (TAttrSelectionContext* context : FSlots) {
    if (context && context->IsChanged()) return true;
  }
  return false;
}

void TASCList::SetChanged(bool value) {
  FChanged = value;
  for (TAttrSelectionContext* context : FSlots) {
    if (context) context->SetChanged(value);
  }
}

void TASCList::Clear() {
  std::vector<TAttrSelectionContext*> slots;
  std::vector<bool> owned;
  // The vectors are emptied before any context is touched. SetDataSource below may call
  // RemoveContext on this same list, which then finds nothing and cannot disturb the loop.
  slots.swap(FSlots);
  owned.swap(FOwned);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    TAttrSelectionContext* context = slots[i];
    if (!context) continue;
    context->SetNumber(0);
    if (owned[i]) {
      // Detached first, so the destructor has no list left to leave.
      context->SetDataSource(nullptr);
      delete context;
    }
  }
  if (!slots.empty()) FChanged = true;
}

// Child numbers come from the slots, so holes survive the trip: slots 0 and 2 become children 1
// and 3, and the reader leaves slot 1 empty.
PCellTree TASCList::WriteToRecord() const {
  TObjMaker record(TObjMaker::CreateNew);
  for (std::size_t i = 0; i < FSlots.size(); ++i) {
    if (!FSlots[i]) continue;
    TMakerChildScope child(record, static_cast<int>(i) + 1);
    FSlots[i]->WriteToMaker(record);
  }
  return record.DetachTree(true);
}

// A nil record is valid and gives an empty list.
void TASCList::ReadFromRecord(PConstCell cell) {
  std::vector<std::unique_ptr<TAttrSelectionContext>> made;
  if (cell) {
    if (CellKind(cell) != kCellTree) RaiseBadContext(0, "запись не является деревом");
    try {
      // The block's structure is checked before the maker below walks through it.
      CheckCellTreeBlock(cell, CellSize(cell));
    } catch (const std::exception& error) {
      RaiseBadContext(0, error.what());
    }
    TObjMaker record(TObjMaker::CreateOn, const_cast<PCell>(cell), false);
    const int count = record.ChildCount(0);
    if (count > kMaxDSSlots) RaiseBadContext(count, "слишком много контекстов");
    made.resize(static_cast<std::size_t>(count));
    for (int n = 1; n <= count; ++n) {
      PConstCell child = record.CellAt(n);
      if (!child) continue;
      if (CellKind(child) != kCellNode) RaiseBadContext(n, "поле неверного вида");
      auto context = std::make_unique<TAttrSelectionContext>();
      // Set before reading, since ReadFromMaker takes the number for its error messages and keeps
      // it.
      context->SetNumber(n);
      TMakerChildScope scope(record, n);
      context->ReadFromMaker(record);
      made[static_cast<std::size_t>(n - 1)] = std::move(context);
    }
  }
  // The first step that touches the list. A raise further up frees the contexts made so far and
  // leaves the old ones in place.
  Clear();
  FSlots.resize(made.size(), nullptr);
  FOwned.resize(made.size(), false);
  for (std::size_t i = 0; i < made.size(); ++i) {
    if (!made[i]) continue;
    FSlots[i] = made[i].release();
    // Owned whatever FOwns says, because nobody else holds these contexts.
    FOwned[i] = true;
  }
  FChanged = true;
}

}  // namespace kr
