// The import engine: synchronising a scheme against the data (unique lists, found objects, bound
// references and data links), building one transaction per row, and applying tables in the order
// their references need. The client's side: rows go to the data side as command 4 through the
// scheme's link, or in restricted mode through the grid's client data source.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transactions.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "exchange/import/import_scheme.h"
#include "exchange/tables/table_driver.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_address.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "platform/format.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/packed_atom.h"

namespace kr {

namespace {

constexpr const char* kEngineLog = "DataImport";

// Callers pass a column number or that number less one after CheckColumn has run; a negative
// number would wrap to a huge index here.
std::size_t EngineSlot(int n) { return static_cast<std::size_t>(n); }

// Ends a progress window however the work ends.
struct TImportProgressScope {
  // End runs from the destructor, so it also runs while an exception unwinds the work. It must not
  // throw itself: a destructor is noexcept by default and an escaping exception would terminate
  // the program. Make the scope directly after Progress, so that each begun window gets one end.
  std::function<void()> End;
  ~TImportProgressScope() {
    if (End) End();
  }
};

// The attribute an address names in the current declaration; raises when it names none.
TAttr& ResolveAttrOf(const TOMAttrAddr& address) {
  // A missing model, an address that converts to nothing and an attribute the model lacks all end
  // in the same error, so callers need no null check. The temporary address is freed on return;
  // the attribute is found through the current declaration.
  TDeclaration* declaration = GetCurrentDeclaration();
  const std::unique_ptr<TAttrAddr> meta = address.ToAttrAddr();
  TAttr* attr = declaration && meta ? meta->ResolveAttr(*declaration) : nullptr;
  if (!attr) RaiseError(plat::Format("Атрибут не найден: %s", {address.ToText()}));
  return *attr;
}

// The class a data-link column links to: the value type of its address's first step.
std::int32_t LinkedClassOf(const TOMAttrAddr& address) {
  // Every failure gives 0: no open model, an empty path, an unknown class, a first step the class
  // lacks or one without a value type. BindDataLink then records 0 for each row without searching,
  // and VisitForOrder sees no dependency.
  TDeclaration* declaration = GetCurrentDeclaration();
  if (!declaration || address.PathCount() == 0 || !declaration->Types->HasIDT(address.IDT)) return 0;
  const TType* owner = declaration->TypeByIDT(address.IDT);
  const TAttr* step = owner ? owner->AttrByIDAOrNil(address.StepAt(1).IDA) : nullptr;
  const TType* linked = step ? step->ValueType() : nullptr;
  return linked ? linked->IDT : 0;
}

// The one-step address of a data-link column's reference attribute (the first step).
TOMAttrAddr FirstStepAddr(const TOMAttrAddr& address) {
  // A data link uses its address twice: BindDataLink searches the linked class by the address's
  // own IDA and Elem, while BuildRowTransaction writes the object found to the attribute of step
  // 1, which this address names. Steps count from 1 and the path must not be empty.
  const TOMPathStep step = address.StepAt(1);
  return TOMAttrAddr(address.IDT, step.IDA, step.Elem);
}

}  // namespace

// The progress hooks are optional, so without them the engine works silently. Loops report
// finished items, not positions: the first of 10 rows reports 1 and the last reports 10, the total
// given here.
void TImportDataScheme::Progress(const std::string& caption, int total) {
  if (UI.BeginProgress) UI.BeginProgress(caption, total, true);
}

void TImportDataScheme::Step(int done) {
  if (UI.StepProgress) UI.StepProgress(done);
}

void TImportDataScheme::EndProgress() {
  if (UI.EndProgress) UI.EndProgress();
}

// Without a user interface the text goes to the log, so an apply error is still recorded somewhere
// when no window can show it.
void TImportDataScheme::Notice(const std::string& caption, const std::string& text) {
  if (UI.ErrorNotice) {
    UI.ErrorNotice(caption, text);
  } else {
    TSysLog::WriteAs(kEngineLog, caption + " " + text);
  }
}

TObjId TImportDataScheme::Find(std::int32_t idt, std::int32_t ida, std::int32_t elem,
                               const std::string& key) {
  // Synchronisation searches through the link even for tables that have their own data source. The
  // callers treat a result of 0 as "no such object".
  if (!Link) RaiseError("Нет связи с данными для импорта");
  return Link->FindObjectByUnique(idt, ida, elem, key);
}

// --- Synchronisation ----------------------------------------------------------------------------

void TImportDataScheme::CheckBindings() {
  // Without an open model there is nothing to check against (the scheme alone is worked on).
  TDeclaration* declaration = GetCurrentDeclaration();
  if (!declaration) return;
  // A table without a class is passed over together with its columns; BuildRowTransaction raises
  // for it later if its rows are applied.
  for (int t : Tables()) {
    const TOMTypeAddr* cls = TableClass(t);
    if (!cls) continue;
    const TType* type = declaration->Types->HasIDT(cls->IDT) ? declaration->TypeByIDT(cls->IDT) : nullptr;
    if (!type) {
      RaiseError(plat::Format("Таблица \"%s\": класс %d не найден в модели данных", {TableName(t), cls->IDT}));
    }
    for (int c = 1; c <= ColumnCount(t); ++c) {
      const TOMAttrAddr* attr = ColumnAttr(t, c);
      if (!attr) continue;
      // The address starts at the table's class or at an ancestor of it, and its first step is a
      // slot of the class.
      const TType* owner =
          declaration->Types->HasIDT(attr->IDT) ? declaration->TypeByIDT(attr->IDT) : nullptr;
      // The common ancestor of a class and its own ancestor is that ancestor. If B derives from A,
      // an address starting at A fits a table of class B; one starting at C, a sibling of B under
      // A, does not, because the common ancestor is A and not C.
      const bool fits = owner && (owner == type || type->CommonAncestor(owner) == owner);
      if (!fits || !type->AttrByIDAOrNil(attr->StepAt(1).IDA)) {
        RaiseError(plat::Format("Колонка \"%s\" таблицы \"%s\" связана с атрибутом другого класса",
                                {ColumnName(t, c), TableName(t)}));
      }
      const std::unique_ptr<TAttrAddr> meta = attr->ToAttrAddr();
      // The check above covers the first step alone; this one resolves the whole address, so a
      // longer path with a missing later attribute is stopped here as well.
      if (!meta || !meta->ResolveAttr(*declaration)) {
        RaiseError(plat::Format("Колонка \"%s\" таблицы \"%s\": атрибут не найден в модели данных",
                                {ColumnName(t, c), TableName(t)}));
      }
    }
  }
}

void TImportDataScheme::Synchronize() {
  // A refusal is reported and not raised, so the caller continues with the scheme unchanged.
  if (!CanSynchronize()) {
    const std::string text =
        "Схема не может быть синхронизирована. (Синхронизация уже проведена или данные не доступны)";
    if (UI.Message) {
      UI.Message(text);
    } else {
      TSysLog::WriteAs(kEngineLog, text);
    }
    return;
  }
  // Bindings are checked before anything is cleared, so a wrong binding raises while the old
  // results are still whole. The passes below depend on their order: unique lists decide which
  // rows a table shows, and the object search and the column indexes go by those row numbers.
  CheckBindings();
  const std::vector<int> tables = Tables();
  // 1. Found objects and apply errors of the states made so far.
  for (int t : tables) {
    if (!HasData(t)) continue;
    // The old results are cleared in the states that exist; no state is created for the other
    // rows.
    RowStates(t).ForEachMade([](TRowState& state) {
      state.SetFoundObject(0);
      state.SetApplyError("");
    });
  }
  // 2. Unique lists.
  for (int t : tables) {
    TTableData& data = Data(t);
    // The old list is released and the unique view switched off before the tests below, so a table
    // that lost its unique column or its data does not keep showing rows through a stale list.
    ReleaseIndexList(data.Unique);
    data.ShowByUnique = false;
    const int unique = UniqueColumn(t);
    if (unique == 0 || !HasData(t)) continue;
    TCustomTableDriver* driver = GetDriver(t);
    if (!driver) continue;
    // The rows shown change: the row states and the column indexes were of the old rows.
    data.Indexes.clear();
    Progress(plat::Format("Идет индексирование таблицы \"%s\"", {TableName(t)}), driver->RowCount());
    TImportProgressScope scope{[this] { EndProgress(); }};
    data.Unique = driver->BuildColumnIndex(FileColumn(t, unique), true,
                                           [this](TCustomIndexList*, int done, int) { Step(done + 1); });
    // Switched on only after the list is built: if building raises, the table goes on showing its
    // plain rows.
    data.ShowByUnique = true;
  }
  // 3. Found objects by the unique column.
  for (int t : tables) {
    const int unique = UniqueColumn(t);
    if (unique == 0 || AssignedKind(t, unique) == ickNone || !HasData(t)) continue;
    const TOMTypeAddr* cls = TableClass(t);
    const TOMAttrAddr* attr = ColumnAttr(t, unique);
    if (!cls || !attr) continue;
    const std::int32_t idt = cls->IDT, ida = attr->IDA, elem = attr->Elem;
    const int rows = RowCount(t);
    Progress(plat::Format("Поиск объектов в базе для колонки уникальности таблицы \"%s\"", {TableName(t)}),
             rows);
    TImportProgressScope scope{[this] { EndProgress(); }};
    for (int r = 0; r < rows; ++r) {
      const TObjId found = Find(idt, ida, elem, CellText(t, r, unique));
      // A row with no object before and none now is left alone, which avoids editing a state just
      // to store 0. A row whose earlier object is no longer found is still edited, to clear it.
      if (found != 0 || RowState(t, r).FoundObject() != 0) EditRowState(t, r).SetFoundObject(found);
      Step(r + 1);
    }
  }
  // 4. References to other tables; 5. links to existing data.
  for (int t : tables)
    for (int c = 1; c <= ColumnCount(t); ++c)
      if (AssignedKind(t, c) == ickReference) BindTableReference(t, c);
  for (int t : tables)
    for (int c = 1; c <= ColumnCount(t); ++c)
      if (AssignedKind(t, c) == ickDataLink) BindDataLink(t, c);
  // Reached only when every pass succeeded; an exception on the way skips both the flag and the
  // notification.
  FSynchronized = true;
  NotifyChanged(false);
}

void TImportDataScheme::BindTableReference(int table, int column) {
  CheckColumn(table, column);
  const int refTable = RefTable(table, column);
  const int refColumn = RefColumn(table, column);
  CheckColumn(refTable, refColumn);
  TTableData& data = Data(table);
  if (data.Indexes.size() < EngineSlot(column)) data.Indexes.resize(EngineSlot(column));
  // Columns count from 1 and slots from 0, so column 3 uses slot 2. The slot is emptied first and
  // filled at the end, so a binding that fails or returns early leaves no index of old rows
  // behind.
  data.Indexes[EngineSlot(column - 1)].reset();
  if (!HasData(table) || !HasData(refTable)) return;

  // An index over the referenced table's rows, by the referenced column.
  TTableIndexList refIndex;
  refIndex.Unique = true;
  refIndex.Rows = [this, refTable] { return RowCount(refTable); };
  refIndex.Key = [this, refTable, refColumn](int row) { return Cell(refTable, row, refColumn); };
  if (ShowByUnique(refTable)) {
    const int rows = RowCount(refTable);
    for (int r = 0; r < rows; ++r) refIndex.Add(r);
  } else {
    Progress(plat::Format("Индексируется таблица \"%s\"", {TableName(refTable)}), RowCount(refTable));
    // This scope ends with the block, closing the indexing window before the binding window opens;
    // the two never overlap.
    TImportProgressScope scope{[this] { EndProgress(); }};
    refIndex.Progress = [this](TCustomIndexList*, int done, int) { Step(done + 1); };
    refIndex.Rebuild();
    // The callback reports to the window just closed. Dropping it keeps later work on this index
    // from sending its counts to the binding window.
    refIndex.Progress = nullptr;
  }

  auto index = std::make_unique<TTableIndexList>();
  const int rows = RowCount(table);
  Progress(plat::Format("Идет связывание таблицы \"%s\" с \"%s\"", {TableName(table), TableName(refTable)}),
           rows);
  TImportProgressScope scope{[this] { EndProgress(); }};
  for (int r = 0; r < rows; ++r) {
    PConstCell cell = Cell(table, r, column);
    // The key is an owned copy, used for the search, the new cell and the second search. Rows
    // without a cell all get the same substitute key, so they refer to one common row.
    TCellHolder key(cell ? CopyCell(cell) : StringToCell(""));
    int position = 0;
    std::int64_t found = -1;
    if (refIndex.Find(key.get(), 0, position)) found = refIndex.Items(position);
    if (found < 0) {
      // The referenced table lacks the value: one new row holds it.
      if (ShowByUnique(refTable)) RaiseError("В таблицу, основанную на сортировке нельзя писать");
      const int added = RowSource(refTable).AddRow();
      SetCell(refTable, added, refColumn, CopyCell(key.get()));
      // The new row enters the search index at once, so later rows with the same value reuse it.
      // If the referenced table is empty, the values X, Y, X add two rows, and the third row is
      // linked to the first of them.
      refIndex.Find(key.get(), 2, position);
      refIndex.Insert(position, added);
      found = added;
    }
    // Exactly one entry is added per row, in row order, so entry r holds the referenced table's
    // row number for row r. BuildRowTransaction reads it by that position.
    index->Add(found);
    Step(r + 1);
  }
  data.Indexes[EngineSlot(column - 1)] = std::move(index);
}

void TImportDataScheme::BindDataLink(int table, int column) {
  CheckColumn(table, column);
  TTableData& data = Data(table);
  if (data.Indexes.size() < EngineSlot(column)) data.Indexes.resize(EngineSlot(column));
  data.Indexes[EngineSlot(column - 1)].reset();
  const TOMAttrAddr* address = ColumnAttr(table, column);
  if (!address || address->PathCount() == 0 || !HasData(table)) return;
  const std::int32_t linked = LinkedClassOf(*address);
  const std::int32_t ida = address->IDA, elem = address->Elem;
  auto index = std::make_unique<TTableIndexList>();
  const int rows = RowCount(table);
  Progress(plat::Format("Колонка \"%s.%s\" связывается с данными в базе",
                        {TableName(table), ColumnName(table, column)}),
           rows);
  TImportProgressScope scope{[this] { EndProgress(); }};
  for (int r = 0; r < rows; ++r) {
    // Entries here are object ids, not row numbers as in BindTableReference. An object not found
    // is stored as 0 and not left out, which keeps entry r in step with row r.
    index->Add(linked ? Find(linked, ida, elem, CellText(table, r, column)) : 0);
    Step(r + 1);
  }
  data.Indexes[EngineSlot(column - 1)] = std::move(index);
}

// --- Rows ---------------------------------------------------------------------------------------

PCellTree TImportDataScheme::BuildRowTransaction(int table, int row, std::string& notes) {
  // The result is read together with the notes. Any note means the row must not be written, even
  // if values were already set. Null without notes is the normal result with a data source: the
  // values then wait in its open modification, which ApplyRow ends.
  notes.clear();
  const auto note = [&notes](const std::string& text) { notes += " ... " + text; };
  TClDataSource* source = DataSource(table);
  const TRowState& state = RowState(table, row);
  const TOMTypeAddr* cls = TableClass(table);
  if (!cls) RaiseError(plat::Format("Таблице %s не назначен класс", {TableName(table)}));
  std::unique_ptr<TTransaction> transaction = TTransaction::CreateNew(0, 0);

  // The value at an attribute address, through the data source or as an action.
  const auto setValue = [&](const TOMAttrAddr& address, const TAtomValue& value) {
    // With a data source the value goes straight into the modification begun below, and the
    // transaction stays empty.
    if (source) {
      source->SetAttrValue(address, AtomValueToCell(value), false, 0);
      return;
    }
    TActionSetAtomValue action;
    action.SetAttrPath(PathAddrToAtomPath(address));
    action.SetRawValue(value.GetData(), static_cast<std::uint32_t>(value.GetDataSize()));
    transaction->AddExecuted(action, 0);
  };

  if (state.Action() == TRowState::kActionWriteOver) {
    if (state.FoundObject() == 0) {
      // Nothing to write over: the row is stopped rather than written as a new object.
      note("строка для записи поверх не имеет найденного объекта");
      return nullptr;
    }
    if (source) {
      const std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::CreateByID(state.FoundObject());
      source->GoToObject(object.get());
      source->BeginModify(dmtEdit, nullptr, false);
    } else {
      TActionDObjSetCurrent action;
      action.SetObjAddr(TAtomDataAddr::CreateID(state.FoundObject()));
      transaction->AddExecuted(action, 0);
    }
  } else if (source) {
    source->BeginModify(dmtNew, nullptr, false);
  } else {
    TActionCreateNewObject action;
    action.SetObjClass(cls->IDT);
    transaction->AddExecuted(action, 0);
  }

  for (int c = 1; c <= ColumnCount(table); ++c) {
    const TImportColumnKind kind = AssignedKind(table, c);
    if (kind == ickNone || state.ValueSkipped(c)) continue;
    switch (kind) {
      case ickAttribute: {
        const TOMAttrAddr& address = *ColumnAttr(table, c);
        TAttr& attr = ResolveAttrOf(address);
        std::unique_ptr<TAtomValue> value =
            CreateAtomForAttr(attr.ValueType(), attr.ValComplex(), nullptr, 0);
        value->SetText(CellText(table, row, c));
        setValue(address, *value);
        break;
      }
      case ickReference: {
        const TOMAttrAddr* address = ColumnAttr(table, c);
        // A reference made without an attribute afterwards has nothing to set: passed over; its
        // referenced table still gets its rows.
        if (!address) break;
        TObjId object = 0;
        // A failed link becomes a note and not an exception, so the remaining columns are still
        // examined and the row reports all such problems together. Column numbers in the notes
        // count from 0: column 1 is reported as 0.
        try {
          TTableIndexList* index = ColumnIndex(table, c);
          if (!index) RaiseError("Колонка не связана");
          // Two hops: the index gives the referenced table's row, and that row's state gives the
          // object. The object was found by Synchronize or stored by ApplyRow, which is why
          // referenced tables must be applied first.
          object = RowState(RefTable(table, c), static_cast<int>(index->Items(row))).FoundObject();
        } catch (const plat::Exception&) {
          note("ошибка при получении ссылки из колонки № " + std::to_string(c - 1));
          TSysLog::WriteAs(kEngineLog, "пропуск ссылочного значения....");
          break;
        }
        if (object == 0) {
          note("объект по ссылке = NO_INDEX в колонке " + std::to_string(c - 1));
          break;
        }
        setValue(*address, *TAtomDataAddr::CreateID(object));
        break;
      }
      case ickDataLink: {
        TTableIndexList* index = ColumnIndex(table, c);
        // A row beyond the index, such as one that appeared after the binding, counts as not
        // found.
        const TObjId object =
            index && row < index->Count() ? static_cast<TObjId>(index->Items(row)) : 0;
        if (object == 0) {
          note("Оъект в существующих данных не найден");
          break;
        }
        setValue(FirstStepAddr(*ColumnAttr(table, c)), *TAtomDataAddr::CreateID(object));
        break;
      }
      default:
        RaiseCaseOutOfRange("Col.AssignedKind");
    }
  }
  if (source) return nullptr;
  std::unique_ptr<HDSPPtr> tree = transaction->TakeTree();
  return PackCellTree(tree->GetTree());
}

void TImportDataScheme::ApplyRow(int table, int row) {
  TClDataSource* source = DataSource(table);
  try {
    std::string notes;
    PCellTree packed = BuildRowTransaction(table, row, notes);
    // The holder owns the packed tree from here on, so it is freed on every early return; it is
    // null when a data source is used.
    TCellHolder held(packed);
    if (!notes.empty()) {
      TRowState& state = EditRowState(table, row);
      state.SetErrorFlags(state.ErrorFlags() | TRowState::kErrorNotes);
      state.SetErrorDescription(plat::Format("[%d]: %s", {row, notes}));
      TSysLog::WriteAs(kEngineLog, plat::Format("таблица %s импорт строки [%d] пропущен: %s",
                                                {TableName(table), row, notes}));
      // The modification begun for the stopped row is cancelled, so the next row can begin.
      if (source && source->IsModifying()) source->EndModify(false, false);
      return;
    }
    if (source) {
      try {
        source->EndModify(true, false);
      } catch (const plat::Exception& error) {
        // Handled here and not in the outer catch, so the user also gets a notice. The
        // modification is cancelled to let the next row begin one.
        EditRowState(table, row).SetApplyError(error.Message);
        Notice("При применении объекта :", error.Message);
        if (source->IsModifying()) source->EndModify(false, false);
        return;
      }
      const TOMDObjAddr* current = source->GetCurrentObjAddr();
      const TObjId id = current ? current->ObjectID() : 0;
      TRowState& state = EditRowState(table, row);
      state.SetFoundObject(id);
      state.SetWrittenObject(id);
      return;
    }
    if (!packed) return;
    if (!Link) RaiseError("Нет связи с данными для импорта");
    std::string error;
    // Ownership of the tree passes to the link with release. An id of 0 means failure, with the
    // reason in the error text.
    const TObjId id = Link->ApplyTransaction(held.release(), error);
    TRowState& state = EditRowState(table, row);
    if (id != 0) {
      // Storing the new id as the found object lets rows of other tables that refer to this row
      // pick it up when they are applied later.
      state.SetFoundObject(id);
      state.SetWrittenObject(id);
    } else {
      state.SetApplyError(error);
      Notice("Сервер :", error);
    }
  } catch (const plat::Exception& error) {
    // Errors raised while cleaning up are swallowed, so they neither hide the first error nor stop
    // the table: ApplyTable goes on with the next row.
    if (source && source->IsModifying()) {
      try {
        source->EndModify(false, false);
      } catch (const plat::Exception&) {
      }
    }
    try {
      EditRowState(table, row).SetApplyError(error.Message);
    } catch (const plat::Exception&) {
    }
    TSysLog::WriteAs(kEngineLog, plat::Format("таблица %s строка [%d]: %s",
                                              {TableName(table), row, error.Message}));
  }
}

void TImportDataScheme::ApplyTable(int table) {
  CheckTable(table);
  CheckBindings();
  if (UI.ProcessMessages) UI.ProcessMessages();
  TTableData& data = Data(table);
  // The unique view can be switched off for display, but Synchronize built the column indexes with
  // it on. It is restored before the rows are counted, so row numbers match the index entries
  // again.
  if (UniqueColumn(table) != 0 && data.Unique) data.ShowByUnique = true;
  const int rows = RowCount(table);
  Progress("Импорт объектов в таблицу [" + TableName(table) + "]", rows);
  TImportProgressScope scope{[this] { EndProgress(); }};
  for (int r = 0; r < rows; ++r) {
    if (RowState(table, r).Action() != TRowState::kActionSkip) ApplyRow(table, r);
    Step(r + 1);
  }
}

void TImportDataScheme::VisitForOrder(int table, std::vector<int>& order, std::vector<int>& path) {
  // A table already placed is done, so one that several tables refer to appears once. This is a
  // depth-first walk that places a table after everything it refers to: if 1 refers to 2 and 2 to
  // 3, the order is 3, 2, 1.
  if (std::find(order.begin(), order.end(), table) != order.end()) return;
  const auto onPath = std::find(path.begin(), path.end(), table);
  if (onPath != path.end()) {
    std::string names;
    // Only the loop itself is named. With the path 1, 2, 3 and a reference from 3 back to 2, the
    // text lists 2, 3, 2 and leaves out 1.
    for (auto it = onPath; it != path.end(); ++it) names += "\"" + TableName(*it) + "\", ";
    names += "\"" + TableName(table) + "\"";
    RaiseError(plat::Format("Ссылки между таблицами образуют цикл: %s", {names}));
  }
  path.push_back(table);
  const auto selfReference = [this, table](int column) {
    RaiseError(plat::Format("Ссылка в колонке %d в таблице \"%s\" ссылается на свою же таблицу",
                            {column, TableName(table)}));
  };
  for (int c = 1; c <= ColumnCount(table); ++c) {
    const TImportColumnKind kind = AssignedKind(table, c);
    if (kind == ickReference) {
      const int ref = RefTable(table, c);
      // Tested before descending, so the error names the column; the walk would otherwise report a
      // cycle of one table.
      if (ref == table) selfReference(c);
      CheckTable(ref);
      if (!Deleted(ref)) VisitForOrder(ref, order, path);
    } else if (kind == ickDataLink) {
      const std::int32_t linked = LinkedClassOf(*ColumnAttr(table, c));
      if (linked == 0) continue;
      for (int other : Tables()) {
        const TOMTypeAddr* cls = TableClass(other);
        // A data link depends on each listed table whose class is exactly the linked one; a table
        // of a derived class does not count.
        if (!cls || cls->IDT != linked) continue;
        if (other == table) selfReference(c);
        VisitForOrder(other, order, path);
      }
    }
  }
  path.pop_back();
  order.push_back(table);
}

std::vector<int> TImportDataScheme::DependencyOrder() {
  std::vector<int> order, path;
  for (int t : Tables()) VisitForOrder(t, order, path);
  return order;
}

void TImportDataScheme::ApplyAll() {
  CheckBindings();
  // The full order is worked out before the first row is written, so a cycle stops the import with
  // no data changed.
  const std::vector<int> order = DependencyOrder();
  for (int t : order) ApplyTable(t);
  // ApplyTable sends no notification itself, so the views are told once, after the last table.
  NotifyChanged(true);
}

}  // namespace kr
