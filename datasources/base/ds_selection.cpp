/*
 * Holds one page of rows with its editability marks, and works out which rows of a page are new
 * after it has moved. Rows are made on demand or handed between selections by index, and the row
 * count is kept apart from the row storage, so changing one does not alter the other. Marks lie in
 * a tree of numbered cells, at a path built from a context's edit address; setter and getter build
 * that path the same way, so a mark is found where it was put. Indexes are checked against
 * kMaxDSSlots before storage grows.
 */
#include "datasources/base/ds_selection.h"

#include <utility>

#include "datasources/base/ds_contexts.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "runtime/transport/distributed_maker.h"

namespace kr {

namespace {

[[noreturn]] void RaiseSelectionIndex(int index) {
  RaiseErrorFmt("Неверный номер строки выборки: %d", {index});
}

// The path of a context's mark in the marks record: per step of the edit address's path
// (IDA, 2, elem + 1, 1), then (IDA, 1, elem + 1, functional + 1).
std::vector<std::uint32_t> SelectionMarkPath(const TAttrSelectionContext& context) {
  // Under an attribute, cell 2 leads on to the next step and cell 1 holds its own marks, so the
  // two never share a cell. With no steps, IDA 5, Elem 0 and FuncID 0 give 5, 1, 1, 1; a step with
  // IDA 7 and Elem 2 puts 7, 2, 3, 1 in front. The added 1 keeps a zero Elem or FuncID from giving
  // child number 0.
  const TOMAttrAddr& address = *context.EditAddr();
  std::vector<std::uint32_t> steps;
  for (const TOMPathStep& step : address.Path()) {
    steps.insert(steps.end(), {static_cast<std::uint32_t>(step.IDA), 2u,
                               static_cast<std::uint32_t>(step.Elem) + 1u, 1u});
  }
  steps.insert(steps.end(), {static_cast<std::uint32_t>(address.IDA), 1u,
                             static_cast<std::uint32_t>(address.Elem) + 1u,
                             static_cast<std::uint32_t>(context.FuncID()) + 1u});
  return steps;
}

}  // namespace

// --- TDSScrollMap ----------------------------------------------------------------------------

void TDSScrollMap::Resize(int count) {
  if (count < 0 || count > kMaxDSSlots) RaiseSelectionIndex(count);
  FMarks.resize(static_cast<std::size_t>(count), true);
}

// Overwrites every mark, so set the count before the call and call SetMark after it. With 10 rows
// and position 4, amount 2 makes rows 4 and 5 true, amount -3 makes rows 7 to 9 true, and amount 0
// makes none true.
void TDSScrollMap::Shift(int position, int amount) {
  FShiftPos = position;
  FShiftAmount = amount;
  const int count = Count();
  for (int i = 0; i < count; ++i) {
    bool fresh;
    if (i < position) {
      fresh = false;  // keeps its old row i
    } else if (amount > 0) {
      // Widened because position plus amount can overflow an int when both are large.
      fresh = static_cast<long long>(i) < static_cast<long long>(position) + amount;
    } else {
      fresh = static_cast<long long>(i) >= static_cast<long long>(count) + amount;
    }
    FMarks[static_cast<std::size_t>(i)] = fresh;
  }
}

void TDSScrollMap::Load(int position, int amount, std::vector<bool> marks) {
  if (marks.size() > static_cast<std::size_t>(kMaxDSSlots)) {
    RaiseSelectionIndex(static_cast<int>(marks.size()));
  }
  FShiftPos = position;
  FShiftAmount = amount;
  FMarks = std::move(marks);
}

void TDSScrollMap::SetMark(int row) {
  if (row < 0 || row >= Count()) RaiseSelectionIndex(row);
  FMarks[static_cast<std::size_t>(row)] = true;
}

bool TDSScrollMap::GetMark(int row) const {
  if (row < 0 || row >= Count()) return false;
  return FMarks[static_cast<std::size_t>(row)];
}

// --- Rows ------------------------------------------------------------------------------------

TDSSelectionObj::~TDSSelectionObj() = default;

TDSSelectionRow::TDSSelectionRow() : FScripts(TObjMaker::CreateNew) {}
TDSSelectionRow::~TDSSelectionRow() = default;

TDSSelectionObj* TDSSelectionRow::FindOrAddObject(const TOMDObjAddr& address) {
  for (auto& object : FLinked) {
    if (TCustomValue::SameAs(object->Addr.get(), &address)) return object.get();
  }
  auto made = std::make_unique<TDSSelectionObj>();
  made->Addr = CloneOMAddr(&address);
  FLinked.push_back(std::move(made));
  return FLinked.back().get();
}

PConstCell TDSSelectionRow::GetScriptValue(int number) const {
  if (number < 1 || number > kMaxDSSlots) return nullptr;
  return FScripts.CellAt(number);
}

void TDSSelectionRow::SetScriptValue(int number, PCell cell) {
  // The holder owns the cell before the range check, so a number that raises does not leak it.
  TCellHolder holder(cell);
  if (number < 1 || number > kMaxDSSlots) RaiseSelectionIndex(number);
  FScripts.SetCellAt(number, holder.release());
}

int TDSSelectionRow::ScriptCount() const { return FScripts.ChildCount(0); }

// --- TDSSelection ----------------------------------------------------------------------------

TDSSelection::TDSSelection() = default;
TDSSelection::~TDSSelection() = default;

void TDSSelection::SetRowCount(int count) {
  if (count < 0 || count > kMaxDSSlots) RaiseErrorFmt("Неверное число строк выборки: %d", {count});
  FRowCount = count;
}

// Slots skipped when the storage grows stay nil until asked for. A row past FRowCount can be made
// and filled too, as only kMaxDSSlots limits the index.
TDSSelectionRow* TDSSelection::GetRow(int index) {
  if (index < 0 || index >= kMaxDSSlots) RaiseSelectionIndex(index);
  if (static_cast<std::size_t>(index) >= FRows.size()) FRows.resize(static_cast<std::size_t>(index) + 1);
  auto& row = FRows[static_cast<std::size_t>(index)];
  if (!row) row = std::make_unique<TDSSelectionRow>();
  return row.get();
}

std::unique_ptr<TDSSelectionRow> TDSSelection::TakeRow(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= FRows.size()) return nullptr;
  return std::move(FRows[static_cast<std::size_t>(index)]);
}

void TDSSelection::PutRow(int index, std::unique_ptr<TDSSelectionRow> row) {
  if (index < 0 || index >= kMaxDSSlots) RaiseSelectionIndex(index);
  if (static_cast<std::size_t>(index) >= FRows.size()) FRows.resize(static_cast<std::size_t>(index) + 1);
  FRows[static_cast<std::size_t>(index)] = std::move(row);
}

void TDSSelection::SetMarksTree(PCellTree tree) {
  TCellHolder holder(tree);
  if (!holder) {
    FMarks.reset();
    return;
  }
  auto marks = std::make_unique<TObjMaker>(TObjMaker::CreateOn, holder.release(), true);
  FMarks = std::move(marks);
}

TDSSelectionRow* TDSSelection::GetCurrentRow() {
  if (CurrentIndex < 0 || CurrentIndex >= FRowCount) return nullptr;
  return GetRow(CurrentIndex);
}

void TDSSelection::SetMark(const TAttrSelectionContext& context, bool value) {
  if (!context.EditAddr()) return;
  // Equal values end here, so clearing a mark that was never set makes no nodes.
  if (value == GetMark(context)) return;
  const std::vector<std::uint32_t> steps = SelectionMarkPath(context);
  // An address from the peer may name numbers no record could hold: refused before the nodes
  // on the way are made.
  TRoute route = NewRoute(static_cast<int>(steps.size()));
  for (std::uint32_t step : steps) RouteAppend(route, step);
  const bool fits = PathFitsPackedTree(route);
  // Freed before the raise below, which would otherwise leak the route.
  FreeRoute(route);
  if (!fits) RaiseError("Адрес атрибута не умещается в запись отметок");
  if (!FMarks) FMarks = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
  FMarks->EnterPath(std::span<const std::uint32_t>(steps.data(), steps.size() - 1), true);
  const int last = static_cast<int>(steps.back());
  if (value) {
    FMarks->WriteBoolean(last, true);
  } else {
    // A cleared mark is stored as no cell, since GetMark reads a missing one as false.
    FMarks->SetCellAt(last, nullptr);
  }
  FMarks->LeaveChild();
}

bool TDSSelection::GetMark(const TAttrSelectionContext& context) const {
  if (!FMarks || !context.EditAddr()) return false;
  const std::vector<std::uint32_t> steps = SelectionMarkPath(context);
  TRoute route = NewRoute(static_cast<int>(steps.size()));
  for (std::uint32_t step : steps) RouteAppend(route, step);
  PConstCell cell = FMarks->CellAtPath(route);
  FreeRoute(route);
  return CellToBoolean(cell, false);
}

}  // namespace kr
