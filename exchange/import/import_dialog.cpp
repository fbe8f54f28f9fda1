/*
 * Drives the import of table files: a tree lists the scheme's tables, and a hidden-tab control
 * shows the page of the selected one. User commands edit the scheme, whose change notice leads
 * back to the dialog's Refresh, which rebuilds the tree, reloads the pages and sets the actions.
 * Tables and columns are numbered from 1 and table rows from 0, and a page's place in the list
 * must match its table number. Commands that make several edits hold the notice back until the
 * edits are done. The grid holds just the rows that fit its window and fills them on demand.
 */
#include "exchange/import/import_dialog.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "exchange/export/export_dialog.h"
#include "exchange/import/import_plugin.h"
#include "foundation/base/errors.h"
#include "foundation/files/engine_paths.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/decl_attr.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "platform/gui/input.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tabs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr const char* kImportSchemeFilter = "Схемы импорта данных (*.sdi)|*.sdi|Все файлы (*.*)|*.*";
constexpr const char* kImportTableFilter =
    "Файлы таблиц (*.tbl, *.txt)|*.tbl;*.txt|Все файлы (*.*)|*.*";
constexpr const char* kAddTableTitle = "Добавление таблицы";
constexpr int kImportColumnWidth = 200;

// Six image layers joined by ":".
std::string Layers(const std::string (&layers)[6]) {
  // Empty layers keep their separators, since a layer is known by its position: a lone second
  // layer "res>warning" gives ":res>warning::::".
  std::string address = layers[0];
  for (int i = 1; i < 6; ++i) address += ":" + layers[i];
  return address;
}

// A file name with the default extension when it has none.
std::string WithExtension(std::string fileName, const char* extension) {
  // A name with some other extension is left alone: "cars" becomes "cars.sdi", but "cars.txt"
  // stays.
  if (ExtractFileExt(fileName).empty()) fileName += std::string(".") + extension;
  return fileName;
}

// The folder of a file with its trailing separator; empty when the name has no folder.
std::string FolderOf(const std::string& fileName) {
  // Accepts both kinds of slash: "C:\in\a.tbl" gives "C:\in\". Without a slash the result is
  // empty, which the scheme's data path takes as no folder chosen.
  const std::size_t at = fileName.find_last_of("/\\");
  return at == std::string::npos ? std::string() : fileName.substr(0, at + 1);
}

// The display name of an attribute address's first and last attributes: "first.last".
std::string DataLinkTitle(const TOMAttrAddr& address) {
  // Steps with display names A, B and C give "A.C". With a single step the first is also the last,
  // so its name appears twice.
  TAttrStepCursor cursor;
  std::string first, last;
  bool any = false;
  for (bool more = AttrStepsBegin(cursor, address); more; more = AttrStepsNext(cursor)) {
    const std::string name = cursor.Attr && cursor.Attr->Attr ? cursor.Attr->Attr->GetDisplayName() : "";
    if (!any) first = name;
    last = name;
    any = true;
  }
  return first + "." + last;
}

// Each step overwrites the name, so the last one remains. An address without steps gives an empty
// title, and UpdateHeaders then falls back to the column's own name.
std::string AttrTitle(const TOMAttrAddr& address) {
  TAttrStepCursor cursor;
  std::string name;
  for (bool more = AttrStepsBegin(cursor, address); more; more = AttrStepsNext(cursor)) {
    name = cursor.Attr && cursor.Attr->Attr ? cursor.Attr->Attr->GetDisplayName() : "";
  }
  return name;
}

// The entity-selection dialog with its caption, placed at the control; a copy of the chosen
// address or nil.
std::unique_ptr<TOMAddr> SelectEntity(plat::TComponent* owner, const std::string& caption,
                                      const TOMAddr* root, bool userClassesOnly,
                                      plat::TObject* near) {
  // The dialog is freed on return in spite of having an owner, so nothing that belongs to it may
  // be handed out.
  auto dialog = std::make_unique<TOMSelectEntityDialog>(owner);
  TClientApplication* client = ClientApplication();
  if (client && client->GetMainPanel()) {
    dialog->SetParent(client->GetMainPanel());
  } else {
    dialog->SetParent(plat::Application().MainForm);
  }
  if (near) dialog->SetTarget(near);
  if (TKRTextContainer* text = dialog->GetCaption()) text->SetText(caption);
  // The dialog gets a copy, because the root stays the caller's; AssociateAttr passes a local
  // variable.
  if (root) dialog->Manager()->SetRootAddr(CloneOMAddr(root));
  if (userClassesOnly) {
    dialog->Manager()->OnItemSelectable = [](TKRCustomTreeItem* item) {
      const TOMAddr* address = ControlEntityAddr(item);
      // The kind is tested before the casts. Then the address must name a class directly, without
      // a path, and its number must be 32 or more; AssignClass tests the kind and the number again
      // on the result.
      return address && address->GetKind() == TOMTypeAddr::kKind &&
             static_cast<const TOMTypeAddr*>(address)->PathCount() == 0 &&
             static_cast<const TOMTypeAddr*>(address)->IDT >= 32;
    };
  }
  // Cancelling answers nil, just as an empty selection does, so callers have a single case to
  // handle.
  if (dialog->ShowModal() != mrOk) return nullptr;
  TOMAddr* chosen = dialog->GetSelectedAddr();
  return chosen ? CloneOMAddr(chosen) : nullptr;
}

}  // namespace

// --- TUniDataList ---------------------------------------------------------------------------------

int TUniDataList::RowCount() { return FScheme.RowCount(FTable); }

std::string TUniDataList::CellText(int row, int column) {
  return FScheme.CellText(FTable, row, column);
}

std::string TUniDataList::CellImage(int row, int column) {
  // A failure here costs the icon alone: it is logged, and the grid goes on filling its rows.
  try {
    std::string layers[6];
    // A data link that found no object for the row.
    if (FScheme.CellConflict(FTable, row, column)) layers[1] = "res>warning";
    // The skip mark has a layer of its own, so a cell can show both marks:
    // ":res>warning:right:::".
    if (FScheme.RowState(FTable, row).ValueSkipped(column)) layers[2] = "right";
    return Layers(layers);
  } catch (const std::exception&) {
    TSysLog::WriteAs(kImportLogSource, kCellIconError);
    return {};
  }
}

std::string TUniDataList::RowImage(int row) {
  try {
    std::string layers[6];
    bool conflict = false, resolved = false;
    FScheme.RowConflicts(FTable, row, conflict, resolved);
    // An open conflict goes into the first layer and a resolved one into the second, so the same
    // picture appears in a different place.
    if (conflict && !resolved) {
      layers[0] = "res>warning";
    } else if (conflict) {
      layers[1] = "res>warning";
    }
    const TRowState& state = FScheme.RowState(FTable, row);
    // A row has one action, so the two arrows can share a layer.
    if (state.Action() == TRowState::kActionSkip) layers[2] = "right";
    if (state.Action() == TRowState::kActionWriteOver) layers[2] = "down";
    if (state.FoundObject() != 0) layers[4] = "res>ok";
    return Layers(layers);
  } catch (const std::exception&) {
    TSysLog::WriteAs(kImportLogSource, kRowIconError);
    return {};
  }
}

// --- TDataGrid ------------------------------------------------------------------------------------

TDataGrid::TDataGrid(plat::TComponent* owner, TImportDataScheme& scheme, int table)
    : extgrid::TKRCellGrid(owner), FList(scheme, table) {}

void TDataGrid::BuildColumns() {
  const int count = FList.ColumnCount();
  // The row-number column keeps the width it has, while the data columns go back to the standard
  // one. The value -1 means the grid has no columns yet and there is nothing to keep.
  const std::int32_t rowColumnWidth = ColumnCount() > 0 ? GridColumnAt(0)->Width() : -1;
  // Grid column 0 shows the row numbers, so three table columns need four grid columns and table
  // column c is grid column c.
  SetColumnCount(count + 1);
  if (rowColumnWidth >= 0) GridColumnAt(0)->SetWidth(rowColumnWidth);
  for (int c = 1; c <= count; ++c) GridColumnAt(c)->SetWidth(kImportColumnWidth);
  Refill();
}

void TDataGrid::UpdateWindow() {
  // Changing the bar or the row count below may lead to a resize, and Resize calls this method
  // again.
  if (FUpdating) return;
  FUpdating = true;
  // Clears the flag on every way out; if it stayed set after an exception, the window would never
  // be updated again.
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FUpdating};
  const int total = FList.RowCount();
  TKRPanelScroll* bar = VertScrollBar();
  // The bar first: the rows that fit are counted beside it.
  bar->SetRange(total);
  bar->SetVisible(true);
  int fit = std::max(1, VisibleRowCount());
  // Once all rows fit, the bar is hidden and the rows are counted anew, since the grid then has
  // its space as well.
  if (total <= fit) {
    bar->SetVisible(false);
    fit = std::max(1, VisibleRowCount());
  }
  const int shown = std::min(fit, total);
  if (shown != RowCount()) SetRowCount(shown);
  // The page size stays at least 1, even for a table without rows.
  bar->SetPageSize(std::max(shown, 1));
  // With 100 rows and 20 shown the top may run from 0 to 80; a top of 90 left over from a longer
  // table or a smaller window comes back to 80.
  FTop = std::clamp(FTop, 0, std::max(0, total - shown));
  if (bar->Visible() && bar->Position() != FTop) bar->SetPosition(FTop);
  FillRows();
}

void TDataGrid::Refill() {
  // Tag 0 marks a row as not filled, so FillRows can't pass over it as already right.
  for (int row = 0; row < RowCount(); ++row) SetRowTag(row, 0);
  UpdateWindow();
  FillRows();
}

void TDataGrid::RefillRow(int tableRow) {
  // With the top at 40, table row 45 is grid row 5. A row outside the window needs nothing now,
  // because FillRows writes it when it comes into view.
  const int row = tableRow - FTop;
  if (row < 0 || row >= RowCount()) return;
  SetRowTag(row, 0);
  FillRows();
}

void TDataGrid::FillRows() {
  const int total = FList.RowCount();
  // The scheme may have gained or lost columns since BuildColumns ran, so the smaller count is
  // used.
  const int columns = std::min(FList.ColumnCount(), ColumnCount() - 1);
  for (int row = 0; row < RowCount(); ++row) {
    const int tableRow = FTop + row;
    // The tag holds the table row plus one, which leaves 0 free for "empty". A match means the
    // texts are already there, so scrolling rewrites no more than it must.
    if (GetRowTag(row) == tableRow + 1) continue;
    ++FFillCount;
    // Grid rows past the end of the table are blanked and tagged 0, so they are written again on
    // the next fill.
    const bool inside = tableRow < total;
    if (extgrid::TGridCell* cell = GetCell(0, row)) {
      cell->MakeImageContainer().SetImageAddr(inside ? FList.RowImage(tableRow) : "");
      cell->MakeTextContainer().SetText(inside ? std::to_string(tableRow + 1) : "");
    }
    for (int c = 1; c <= columns; ++c) {
      extgrid::TGridCell* cell = GetCell(c, row);
      if (!cell) continue;
      cell->MakeTextContainer().SetText(inside ? FList.CellText(tableRow, c) : "");
      cell->MakeImageContainer().SetImageAddr(inside ? FList.CellImage(tableRow, c) : "");
    }
    SetRowTag(row, inside ? tableRow + 1 : 0);
  }
}

void TDataGrid::Scrolled(TKRCustomScrollBar* bar, std::int32_t& newPosition) {
  extgrid::TKRCellGrid::Scrolled(bar, newPosition);
  if (bar != VertScrollBar()) return;
  // The shift is the old position less the new one, so going from 10 to 13 gives -3. The bar must
  // still hold the old position when this is reckoned.
  RowsScrolled(bar->Position() - newPosition);
  // The top has to change before FillRows, which compares the row tags with it.
  FTop = newPosition;
  FillRows();
}

void TDataGrid::Resize() {
  extgrid::TKRCellGrid::Resize();
  UpdateWindow();
}

void TDataGrid::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  extgrid::TKRCellGrid::MouseDown(button, shift, x, y);
  if (button != plat::TMouseButton::mbRight || !OnContextClick) return;
  // The point in the client panel's content, where the cells are laid out.
  const plat::TRect content = ClientPanel()->GetContentRect();
  // The mouse point is relative to the grid, so the panel's place and its content offset are both
  // taken off before the cell is looked up.
  const plat::TPoint cell =
      CellAtPoint({x - ClientPanel()->Left() - content.Left, y - ClientPanel()->Top() - content.Top});
  // A negative row is let through, because BuildMenu takes it for the header; a negative column or
  // a row past the last one opens no menu.
  if (cell.X < 0 || cell.Y >= RowCount()) return;
  // The menu takes the mouse.
  plat::Application().Input().ReleaseCapture();
  OnContextClick(cell.X, cell.Y, ClientToScreen({x, y}));
}

// --- TTablePage -----------------------------------------------------------------------------------

TTablePage::TTablePage(plat::TComponent* owner, TKRImportDataDialog* dialog, int table)
    : TKRPanel(owner), FDialog(dialog), FTable(table) {
  SetFrameWidth(0);
  {
    TLayoutSaver saver;
    LayoutBegin(this, loVertical, 0, 0);
    FGrid = static_cast<TDataGrid*>(LayoutAddControl(
        [this](plat::TComponent* o) -> TKRCustomPanel* { return new TDataGrid(o, Scheme(), FTable); }));
  }
  FGrid->SetHorzPolicy(spStretch);
  FGrid->SetVertPolicy(spStretch);
  // The page keeps the menu it builds, so the menu is still there after this handler returns.
  FGrid->OnContextClick = [this](int column, int row, plat::TPoint screen) {
    TKRPopupMenu* menu = BuildMenu(column, row);
    if (menu) menu->Popup(screen.X, screen.Y);
  };
  // Columns must exist before the headers are written, because UpdateHeaders stops at the grid's
  // column count.
  FGrid->BuildColumns();
  UpdateHeaders();
}

// Asks the dialog each time, so page commands work on its current scheme.
TImportDataScheme& TTablePage::Scheme() { return FDialog->Scheme(); }

void TTablePage::Reload() {
  FGrid->BuildColumns();
  UpdateHeaders();
}

// Menu commands carry a column number taken when the menu was built, and modal dialogs may run in
// between; this tells whether the number still names a column.
bool TTablePage::ColumnAlive(int column) const {
  return column >= 1 && column <= FDialog->Scheme().ColumnCount(FTable);
}

void TTablePage::UpdateHeaders() {
  TImportDataScheme& scheme = Scheme();
  for (int c = 1; c <= scheme.ColumnCount(FTable) && c < FGrid->ColumnCount(); ++c) {
    extgrid::TGridColumn* column = FGrid->GridColumnAt(c);
    std::string images[3];
    std::string text;
    // The attribute's title is a first choice for the header; a reference or a data link may
    // replace it below.
    if (const TOMAttrAddr* attr = scheme.ColumnAttr(FTable, c); attr && TOMAddr::IsValid(attr)) {
      images[0] = "ok";
      text = AttrTitle(*attr);
    }
    const TImportColumnKind kind = scheme.AssignedKind(FTable, c);
    if (kind == ickReference) {
      images[1] = "ref16";
      const int refTable = scheme.RefTable(FTable, c);
      const int refColumn = scheme.RefColumn(FTable, c);
      // A reference whose table or column is out of range changes no text, so the header falls
      // back to what it had or to the column's name.
      if (refTable >= 1 && refTable <= scheme.TableCount() && refColumn >= 1 &&
          refColumn <= scheme.ColumnCount(refTable)) {
        // A reference to column "Code" of table "Cities" reads "Cities.Code".
        text = plat::Format("%s.%s", {scheme.TableName(refTable), scheme.ColumnName(refTable, refColumn)});
      }
    } else if (kind == ickDataLink) {
      images[1] = "ref16:::::classes";
      if (const TOMAttrAddr* attr = scheme.ColumnAttr(FTable, c)) text = DataLinkTitle(*attr);
    }
    if (scheme.Unique(FTable, c)) images[2] = "warning";
    if (text.empty()) text = scheme.ColumnName(FTable, c);
    column->Caption().SetText(text);
    extgrid::TColumnIconList& icons = column->LeftIcons();
    while (icons.Count() > 0) icons.Delete(icons.Count() - 1);
    // All three icons are added, even those with an empty address, so that each mark keeps its
    // place in the header.
    for (const std::string& image : images) {
      auto icon = std::make_unique<TKRImageContainer>();
      icon->SetImageAddr(image);
      icons.AddIcon(std::move(icon));
    }
    column->InvalidateHeader();
  }
}

TKRPopupMenu* TTablePage::BuildMenu(int column, int row) {
  // The former menu is freed here, so items of an earlier menu must not be used after a new one is
  // built.
  FMenu = std::make_unique<TKRPopupMenu>();
  FColumn = column;
  FRow = row;
  TKRPopupMenu* menu = FMenu.get();
  TImportDataScheme& scheme = Scheme();
  auto item = [menu](const std::string& caption, const std::string& image, std::function<void()> step) {
    plat::TNotifyEvent click;
    // The step is copied into the handler, because the item outlives this call. Items without a
    // step just show text.
    if (step) click = [step](TObject*) { step(); };
    return TKRMenuItem::CreateWithImage(menu, click, caption, image);
  };
  // Grid rows turn into table rows at once, with row 3 under a top of 40 becoming 43, so a command
  // still finds its row if the grid scrolls.
  const int tableRow = row >= 0 ? FGrid->TopRow() + row : -1;
  // Four places have menus of their own: the corner, a column header, a row number and a data
  // cell.
  if (row < 0 && column == 0) {
    TKRMenuItem::CreateHeader(menu, "Все строки");
    item("Пропустить импортированные", "right", [this] { SkipImported(); });
    item("Отменить пропуски", "right", [this] { CancelSkips(); });
    item("Пропустить все", "right", [this] { SkipAll(); });
    // Column 0 stands for all columns in SkipAllConflicts.
    item("Пропустить все Конфликты", "right", [this] { SkipAllConflicts(0); });
    item("Пропустить все значения", "right", [this] { SkipAllValues(); });
  } else if (row < 0) {
    if (!ColumnAlive(column)) return menu;
    TKRMenuItem::CreateHeader(menu, plat::Format("Колонка \"%s\"", {scheme.ColumnName(FTable, column)}));
    if (scheme.AssignedKind(FTable, column) != ickNone) {
      item("Сбросить связь с метаданными", "eraser", [this, column] { ResetColumnLink(column); });
    }
    // Attributes are chosen within the table's class, so without a class there is nothing to
    // offer.
    if (scheme.TableClass(FTable)) {
      item("Ассоциировать с атрибутом", "attribute", [this, column] { AssociateAttr(column); });
    }
    item("Создать ссылку", "ref16", [this, column] { CreateReference(column); });
    item("Значение колонки уникально", "warning", [this, column] { ToggleUnique(column); });
    item("Пропустить все Конфликты", "right", [this, column] { SkipAllConflicts(column); });
    item("Пропустить все значения", "right", [this] { SkipAllValues(); });
  } else if (column == 0) {
    // A grid row may lie past the end of the table; its menu stays empty.
    if (tableRow >= scheme.RowCount(FTable)) return menu;
    TKRMenuItem::CreateHeader(menu, "строка");
    item("Пропустить строку", "right",
         [this, tableRow] { SetRowAction(tableRow, TRowState::kActionSkip); });
    item("Записать поверх существующего объекта", "down",
         [this, tableRow] { SetRowAction(tableRow, TRowState::kActionWriteOver); });
    item("Нормальное исполнение строки", "execution",
         [this, tableRow] { SetRowAction(tableRow, TRowState::kActionNormal); });
    const TRowState& state = scheme.RowState(FTable, tableRow);
    if ((state.ErrorFlags() & TRowState::kErrorNotes) != 0) {
      // The item opens onto the description itself.
      TKRMenuItem* error = item("описание ошибки", "res>error", nullptr);
      TKRMenuItem::CreateUnder(error, nullptr, state.ErrorDescription());
    }
    bool conflict = false, resolved = false;
    scheme.RowConflicts(FTable, tableRow, conflict, resolved);
    // Shown for resolved conflicts as well, since only the first of the two answers is tested.
    if (conflict) item(scheme.ConflictText(FTable, tableRow), "res>info", nullptr);
  } else {
    if (!ColumnAlive(column) || tableRow >= scheme.RowCount(FTable)) return menu;
    TKRMenuItem::CreateHeader(menu, "ячейка колонки " + scheme.ColumnName(FTable, column));
    item("Пропустить значение", "right", [this, tableRow, column] { ToggleValueSkip(tableRow, column); });
    if (scheme.CellConflict(FTable, tableRow, column)) {
      item(scheme.ConflictText(FTable, tableRow), "res>info", nullptr);
    }
  }
  return menu;
}

void TTablePage::SkipImported() {
  TImportDataScheme& scheme = Scheme();
  for (int r = 0; r < scheme.RowCount(FTable); ++r) {
    // A found object is what marks a row as imported; the other rows keep the action they have.
    if (scheme.RowState(FTable, r).FoundObject() != 0) {
      scheme.EditRowState(FTable, r).SetAction(TRowState::kActionSkip);
    }
  }
  scheme.NotifyChanged(true);
}

void TTablePage::CancelSkips() {
  TImportDataScheme& scheme = Scheme();
  for (int r = 0; r < scheme.RowCount(FTable); ++r) {
    // Resets write-over marks as well as skips, because anything other than the normal action is
    // undone. Skips of single values are not touched here.
    if (scheme.RowState(FTable, r).Action() != TRowState::kActionNormal) {
      scheme.EditRowState(FTable, r).SetAction(TRowState::kActionNormal);
    }
  }
  scheme.NotifyChanged(true);
}

void TTablePage::SkipAll() {
  TImportDataScheme& scheme = Scheme();
  for (int r = 0; r < scheme.RowCount(FTable); ++r) {
    // Replaces whatever action the row had, including write-over.
    scheme.EditRowState(FTable, r).SetAction(TRowState::kActionSkip);
  }
  scheme.NotifyChanged(true);
}

void TTablePage::SkipAllConflicts(int column) {
  TImportDataScheme& scheme = Scheme();
  const int columns = scheme.ColumnCount(FTable);
  for (int r = 0; r < scheme.RowCount(FTable); ++r) {
    for (int c = 1; c <= columns; ++c) {
      if (column > 0 && c != column) continue;
      // Values already skipped are passed over before the conflict test, and a row's state is
      // opened for editing only when there is something to mark.
      if (scheme.RowState(FTable, r).ValueSkipped(c) || !scheme.CellConflict(FTable, r, c)) continue;
      TRowState& state = scheme.EditRowState(FTable, r);
      // Adds the skip bit and leaves the value's other flags as they are.
      state.SetValueFlags(c, state.ValueFlags(c) | TRowState::kSkipValue);
    }
  }
  scheme.NotifyChanged(false);
}

void TTablePage::SkipAllValues() {
  TImportDataScheme& scheme = Scheme();
  const int columns = scheme.ColumnCount(FTable);
  for (int r = 0; r < scheme.RowCount(FTable); ++r) {
    TRowState& state = scheme.EditRowState(FTable, r);
    for (int c = 1; c <= columns; ++c) state.SetValueFlags(c, state.ValueFlags(c) | TRowState::kSkipValue);
  }
  scheme.NotifyChanged(false);
}

void TTablePage::ResetColumnLink(int column) {
  TImportDataScheme& scheme = Scheme();
  if (!ColumnAlive(column) || scheme.AssignedKind(FTable, column) == ickNone) return;
  // The change handler is put aside while the two links are cleared, so the dialog isn't refreshed
  // with the column half reset.
  std::function<void()> changed = std::move(scheme.OnChanged);
  scheme.OnChanged = nullptr;
  try {
    scheme.SetColumnAttr(FTable, column, nullptr);
    // Table 0 and column 0 stand for no reference, as both kinds of number start at 1.
    scheme.SetColumnRef(FTable, column, 0, 0);
  } catch (...) {
    // Without this the dialog would stop following the scheme after a failed edit.
    scheme.OnChanged = std::move(changed);
    throw;
  }
  scheme.OnChanged = std::move(changed);
  scheme.NotifyChanged(true);
}

void TTablePage::AssociateAttr(int column) {
  TImportDataScheme& scheme = Scheme();
  if (!ColumnAlive(column)) return;
  const TOMTypeAddr* classAddr = scheme.TableClass(FTable);
  if (!classAddr) return;
  // The choice is rooted at the class itself, so the user picks from its attributes.
  const TOMTypeAddr root(classAddr->IDT);
  std::unique_ptr<TOMAddr> chosen = SelectEntity(this, "выбор атрибута", &root, false, FGrid);
  auto* attr = dynamic_cast<TOMAttrAddr*>(chosen.get());
  // The column is tested again, because the scheme may have changed while the modal dialog was
  // open. A cancelled choice or one that is no attribute ends here too.
  if (!attr || !ColumnAlive(column)) return;
  scheme.SetColumnAttr(FTable, column, attr);
}

void TTablePage::CreateReference(int column) {
  TImportDataScheme& scheme = Scheme();
  if (!ColumnAlive(column)) return;
  auto dialog = std::make_unique<TSelectRefDialog>(this, scheme, FTable);
  TClientApplication* client = ClientApplication();
  if (client && client->GetMainPanel()) dialog->SetParent(client->GetMainPanel());
  if (dialog->ShowModal() != mrOk || !ColumnAlive(column)) return;
  std::function<void()> changed = std::move(scheme.OnChanged);
  scheme.OnChanged = nullptr;
  struct TRestore {
    TImportDataScheme& Scheme;
    std::function<void()>& Changed;
    ~TRestore() { Scheme.OnChanged = std::move(Changed); }
  } restore{scheme, changed};
  switch (dialog->ResultKind()) {
    case 1:
      scheme.SetColumnRef(FTable, column, dialog->ResultTable(), dialog->ResultColumn());
      break;
    case 0: {
      // The scheme makes the new table first, since its number is needed both for the view and for
      // the reference, which goes to the new table's column 1.
      const int made = scheme.CreateRefTable(FTable, column);
      FDialog->AddTableView(made);
      scheme.SetColumnRef(FTable, column, made, 1);
      break;
    }
    default:
      RaiseCaseOutOfRange("D.ResultKind");
  }
  // The attribute link is cleared, because the column now takes its meaning from the reference.
  scheme.SetColumnAttr(FTable, column, nullptr);
  UpdateHeaders();
  FGrid->Refill();
  scheme.OnChanged = std::move(changed);
  scheme.NotifyChanged(true);
}

void TTablePage::ToggleUnique(int column) {
  TImportDataScheme& scheme = Scheme();
  if (!ColumnAlive(column)) return;
  scheme.SetUnique(FTable, column, !scheme.Unique(FTable, column));
}

void TTablePage::SetRowAction(int row, std::uint8_t action) {
  TImportDataScheme& scheme = Scheme();
  // The row number comes from a menu built earlier, so it is tested against the table as it is
  // now.
  if (row < 0 || row >= scheme.RowCount(FTable)) return;
  scheme.EditRowState(FTable, row).SetAction(action);
  // Just this row is written again; if it has scrolled out of view, nothing happens.
  FGrid->RefillRow(row);
  scheme.NotifyChanged(false);
}

void TTablePage::ToggleValueSkip(int row, int column) {
  TImportDataScheme& scheme = Scheme();
  if (!ColumnAlive(column) || row < 0 || row >= scheme.RowCount(FTable)) return;
  TRowState& state = scheme.EditRowState(FTable, row);
  // Flips the skip bit alone, so choosing the command a second time takes the skip back.
  state.SetValueFlags(column, state.ValueFlags(column) ^ TRowState::kSkipValue);
  scheme.NotifyChanged(false);
}

// --- TKRTreeImport --------------------------------------------------------------------------------

TKRCustomTreeItem* TKRTreeImport::ItemAtScreen(plat::TPoint screen) {
  return ItemAt(ClientPanel()->ScreenToClient(screen));
}

// --- TKRImportDataDialog --------------------------------------------------------------------------

TKRImportDataDialog::TKRImportDataDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("base::::down2");
  // Makes an action owned by the dialog; the step is copied into the handler, so the small lambdas
  // below need not be kept.
  auto action = [this](const char* image, const char* hint, const char* caption, auto step) {
    return TKRAction::Create(this, [step](TObject*) { step(); }, image, hint, caption, "");
  };
  FNewAction = action("list:new", "Новое задание", "New", [this] { NewScheme(); });
  FOpenAction = action("fileopen", "Открыть задание", "Open", [this] { OpenScheme(); });
  FOpenDataAction = action("fileopen::::list", "Открыть данные", "Open", [this] { OpenData(); });
  FSaveAction = action("filesave", "Сохранить задание", "Save", [this] { SaveScheme(); });
  FAddAction = action("add", "Добавить таблицу", "Add", [this] { AddTables(); });
  FDeleteAction = action("delete", "Удалить таблицу (все связи расцепляются)", "Sub",
                         [this] { DeleteSelected(); });
  FApplyTableAction = action("execution", "Импорт таблицы", "ApplyTable", [this] { ApplySelected(); });
  FSyncAction = action("apply:::::warning", "Cинхронизация", "SyncAll", [this] { SynchronizeAll(); });
  FApplyAllAction = action("execution:::::warning", "Полный импорт", "ApplyAll", [this] { ApplyAllTables(); });

  {
    TLayoutSaver saver;
    SetCurrentLayout(ContentLayout());
    TKRToolBar* top = LayoutAddToolBar(false, 0, -1);
    for (TKRAction* a : {FNewAction, FOpenAction, FOpenDataAction, FSaveAction}) top->AddActionButton(a);
    LayoutBeginNested(loHorizontal, 0, 0);
    LayoutPush();
    LayoutBeginNested(loVertical, 0, 0);
    TKRToolBar* tables = LayoutAddToolBar(false, 0, -1);
    for (TKRAction* a : {FAddAction, FDeleteAction, FApplyTableAction, FSyncAction, FApplyAllAction}) {
      tables->AddActionButton(a);
    }
    FTree = LayoutAddControl<TKRTreeImport>();
    FTree->SetLayoutWidth(200);
    FTree->SetVertPolicy(spStretch);
    LayoutPop();
    LayoutAddSpacer(true);
    FPages = LayoutAddControl<TKRTabControl>();
    // The tabs stay hidden because the tree chooses the page, through SelectionChanged.
    FPages->SetShowTabs(false);
    FPages->SetHorzPolicy(spStretch);
    FPages->SetVertPolicy(spStretch);
  }
  FTablePopup = new TKRPopupMenu(this);
  // The menu is filled as it opens, so it fits the table selected at that moment.
  FTablePopup->OnPopup = [this](TObject*) { FillTablePopup(); };
  FTree->SetPopupMenu(FTablePopup);
  FTree->OnChange = [this](TObject*) { SelectionChanged(); };

  SetButtons(dbCancel);
  ActionCancel->SetCaption("Закрыть");
  SetOptions(Options() | poSizableEdges);
  SetBounds(Left(), Top(), 800, 600);
  // Comes after the controls, because Refresh writes to the tree, the pages and the actions.
  NewSchemeObject();
  FSchemeFileName = kNewImportTask;
  Refresh();
}

TKRImportDataDialog::~TKRImportDataDialog() {
  FProgress.reset();
  // The handlers are taken off first, so that a change or popup event during teardown doesn't
  // reach a dialog that is partly gone.
  FTree->OnChange = nullptr;
  FTablePopup->OnPopup = nullptr;
  if (FScheme) FScheme->OnChanged = nullptr;
}

// Must run for each new scheme, since the callbacks are stored in the scheme itself.
void TKRImportDataDialog::HookUI() {
  TImportUI& ui = FScheme->UI;
  // One progress window at a time: a new one takes the place of one left open.
  ui.BeginProgress = [this](const std::string& caption, int total, bool details) {
    FProgress.reset(TKRProgressDialog::CreateShown(caption));
    FProgress->SetShowDetails(details);
    FProgress->SetTotal(total);
  };
  ui.StepProgress = [this](int done) {
    // A step that arrives without an open progress window is ignored.
    if (FProgress) FProgress->SetDone(done);
  };
  ui.EndProgress = [this] { FProgress.reset(); };
  ui.Message = [](const std::string& text) { ShowInfoNotice(text, kImportCaption); };
  ui.ErrorNotice = [](const std::string& caption, const std::string& text) {
    // The notice takes the text before the caption, the reverse of the callback's order.
    ShowErrorNotice(text, caption);
  };
  ui.ProcessMessages = [] { plat::Application().ProcessMessages(); };
}

void TKRImportDataDialog::NewSchemeObject() {
  TImportDataScheme* old = FScheme.get();
  auto scheme = std::make_unique<TImportDataScheme>();
  if (old) {
    // The link passes to the new scheme, so the plug-in is looked up only when there was none.
    scheme->Link = old->Link;
    // The old scheme is silenced before its pages go, so it can't call for a refresh in the middle
    // of the change.
    old->OnChanged = nullptr;
  }
  // Pages show the scheme's tables: they go before it does.
  DropPages(0);
  FScheme = std::move(scheme);
  if (!FScheme->Link) {
    TClientApplication* client = ClientApplication();
    if (client) {
      // Without the client or the plug-in the link stays empty, and the dialog can still be used
      // to edit a scheme.
      FScheme->Link = dynamic_cast<TImportLink*>(
          client->FindPluginByClass(&TDataImportPlugin::ClassInfo()));
    }
  }
  HookUI();
  FScheme->OnChanged = [this] { Refresh(); };
}

TTablePage* TKRImportDataDialog::Page(int table) const {
  if (table < 1 || table > static_cast<int>(FTablePages.size())) return nullptr;
  return FTablePages[static_cast<std::size_t>(table - 1)];
}

// --- Showing --------------------------------------------------------------------------------------

bool TKRImportDataDialog::Execute() {
  if (FRestricted) {
    // In restricted mode the files are asked for before the dialog appears; choosing none ends the
    // run without showing it.
    if (AddTables() == 0 || FScheme->TableCount() == 0) return false;
    // The folder of the first table serves as the data folder for the whole scheme.
    FScheme->SetDataPath(FolderOf(FScheme->FilePath(1)));
    if (FDataSource) {
      // The class comes from the data source, so the user needn't assign one to table 1.
      if (const TOMTypeAddr* classAddr = FDataSource->GetClassAddr()) {
        FScheme->SetTableClass(1, classAddr);
      }
      FScheme->SetDataSource(1, FDataSource);
    }
  }
  return TKRCustomDialog::Execute();
}

void TKRImportDataDialog::LoadValues() {
  TKRCustomDialog::LoadValues();
  Refresh();
}

std::string TKRImportDataDialog::CaptionText() const {
  std::string title = ExtractFileName(FSchemeFileName);
  title = title.substr(0, title.size() - ExtractFileExt(title).size());
  const std::string& folder = FScheme->DataPath();
  return plat::Format("%s - %s / %s", {title, std::string(kImportCaption),
                                       folder.empty() ? std::string(kNoDataPath) : folder});
}

void TKRImportDataDialog::ShowTableItem(int table) {
  if (table < 1 || table > FTree->Items()->Count()) return;
  auto* item = dynamic_cast<TKRTreeItem*>(FTree->Items()->GetItem(table - 1));
  if (!item) return;
  TImportDataScheme& scheme = *FScheme;
  std::string text;
  std::string image;
  if (const TOMTypeAddr* classAddr = scheme.TableClass(table); classAddr && TOMAddr::IsValid(classAddr)) {
    // The entity's own caption and icon are put on the item and read back, so the marks below can
    // be added to them.
    ShowEntityOnControl(item, const_cast<TOMTypeAddr*>(classAddr), kShowIcon | kShowCaption);
    text = item->Text();
    image = item->GetImageContainer()->ImageAddr();
    // The test with true comes first and replaces the icon; it is also one of those that keep the
    // apply action off in UpdateActions. Other conflicts just add a mark to the text.
    if (scheme.HasConflicts(table, true)) {
      image = "warning";
    } else if (scheme.HasConflicts(table)) {
      text += " [<!>]";
    }
  } else {
    image = "grid";
    text = scheme.TableName(table);
  }
  // Comes after the conflict marks, so the delete icon wins. A deleted table "Cars" shown by
  // unique values reads "[Cars] <U>".
  if (scheme.Deleted(table)) {
    text = "[" + text + "]";
    image = "delete";
  }
  if (scheme.ShowByUnique(table)) text += " <U>";
  // Missing data is mentioned only once a data folder has been chosen.
  if (!scheme.DataPath().empty() && !scheme.DataLoaded(table)) text += " <данные не открыты>";
  item->GetTextContainer()->SetText(text);
  item->GetImageContainer()->SetImageAddr(image);
}

// The table must be the one right after those already shown: the new item goes to the end of the
// tree, and ShowTableItem looks it up at index table - 1.
void TKRImportDataDialog::AddTableView(int table) {
  new TKRTreeItem(FTree);
  ShowTableItem(table);
  AddPage(table);
}

void TKRImportDataDialog::AddPage(int table) {
  FPages->AddPage(FScheme->TableName(table), "grid");
  // The page just added is the last one, and it becomes the host of the table's page.
  auto* host = dynamic_cast<TKRCustomPanel*>(FPages->GetPage(FPages->PageCount() - 1));
  TTablePage* page = nullptr;
  {
    TLayoutSaver saver;
    LayoutBegin(host, loVertical, 0, 0);
    page = static_cast<TTablePage*>(
        LayoutAddControl([this, table](plat::TComponent* owner) -> TKRCustomPanel* {
          return new TTablePage(owner, this, table);
        }));
  }
  page->SetHorzPolicy(spStretch);
  page->SetVertPolicy(spStretch);
  // Pages are found by position, with table 1 at index 0, so they have to be added in table order.
  FTablePages.push_back(page);
}

// Removes pages from the end, so those that stay keep their table numbers; 0 removes them all.
void TKRImportDataDialog::DropPages(std::size_t keep) {
  while (FTablePages.size() > keep) {
    // The page's tab panel goes, and the page with it.
    delete FTablePages.back()->Parent();
    FTablePages.pop_back();
  }
}

void TKRImportDataDialog::Refresh() {
  // Rebuilding the tree may set off events that ask for a refresh again; the flag ends such calls,
  // and SelectionChanged heeds it too.
  if (FRefreshing) return;
  FRefreshing = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FRefreshing};
  TKRCustomTreeItem* selected = FTree->FirstSelected();
  // The items are made anew below, so the selection is remembered by index and not by pointer.
  const int index = selected ? selected->GetIndex() : -1;
  if (TKRTextContainer* caption = GetCaption()) caption->SetText(CaptionText());
  {
    TKRTreeUpdateScope lock(FTree);
    FTree->ClearSelection();
    FTree->Items()->Clear();
    for (int table = 1; table <= FScheme->TableCount(); ++table) {
      new TKRTreeItem(FTree);
      ShowTableItem(table);
    }
  }
  // A page stays while its table does (the change may come from a command of the page itself);
  // only a scheme with fewer tables (new or opened) drops pages.
  FPages->BeginUpdate();
  const auto count = static_cast<std::size_t>(FScheme->TableCount());
  // Surplus pages go before the reload, as a page past the last table would ask the scheme for a
  // table it doesn't have.
  DropPages(count);
  for (TTablePage* page : FTablePages) page->Reload();
  // With five tables and three pages left, this adds the pages of tables 4 and 5.
  for (std::size_t table = FTablePages.size() + 1; table <= count; ++table) AddPage(static_cast<int>(table));
  FPages->EndUpdate();
  FSyncAction->SetEnabled(FScheme->CanSynchronize());
  FApplyAllAction->SetEnabled(FScheme->CanApplyAll());
  if (index >= 0 && index < FTree->Items()->Count()) {
    FTree->SelectItem(FTree->Items()->GetItem(index));
  }
  // Called directly, because SelectionChanged does nothing during a refresh.
  UpdateActions();
}

int TKRImportDataDialog::SelectedTable() const {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  // Tree items count from 0 and tables from 1, which leaves 0 to mean that nothing is selected.
  return item ? item->GetIndex() + 1 : 0;
}

void TKRImportDataDialog::SelectTable(int table) {
  if (table < 1 || table > FTree->Items()->Count()) {
    FTree->SelectItem(nullptr);
  } else {
    FTree->SelectItem(FTree->Items()->GetItem(table - 1));
  }
}

void TKRImportDataDialog::SelectionChanged() {
  if (FRefreshing) return;
  const int table = SelectedTable();
  // The tree may briefly have more items than there are pages, as in AddTableView, so the page
  // count is tested as well.
  if (table >= 1 && table <= FPages->PageCount()) FPages->SetTabIndex(table - 1);
  UpdateActions();
}

void TKRImportDataDialog::UpdateActions() {
  const int table = SelectedTable();
  // The range is tested first, so the scheme isn't asked about a table that isn't there. The table
  // must also be free of blocking conflicts, synchronized and not deleted.
  const bool can = table >= 1 && table <= FScheme->TableCount() && !FScheme->HasConflicts(table, true) &&
                   FScheme->Synchronized() && !FScheme->Deleted(table);
  FApplyTableAction->SetEnabled(can);
  FDeleteAction->SetEnabled(table >= 1 && !FScheme->Deleted(table));
}

// --- Scheme and data ------------------------------------------------------------------------------

void TKRImportDataDialog::NewScheme() {
  NewSchemeObject();
  FSchemeFileName = kNewImportTask;
  Refresh();
}

void TKRImportDataDialog::OpenScheme() {
  plat::TFileDialogOptions options{.Title = "Открытие схемы импорта данных", .Filter = kImportSchemeFilter};
  std::string fileName;
  if (!plat::ExecuteOpenFileDialog(options, fileName)) return;
  fileName = WithExtension(fileName, "sdi");
  // A file that is no scheme, or one made for another model, raises naming the file and leaves
  // the scheme as it was.
  {
    // The file is tried on a scheme of its own, which is thrown away whether or not it passes.
    TImportDataScheme probe;
    probe.Load(fileName);
    try {
      probe.CheckBindings();
    } catch (const plat::Exception& e) {
      RaiseError(plat::Format("Файл %s не подходит к модели данных: %s", {fileName, e.Message}));
    }
  }
  // Loads into the existing scheme object, so its link, callbacks and change handler stay in
  // place.
  FScheme->Load(fileName);
  // The data folder belonged to the previous task, so the user has to choose one again.
  FScheme->SetDataPath("");
  FSchemeFileName = fileName;
  Refresh();
}

void TKRImportDataDialog::OpenData() {
  plat::TFileDialogOptions options{.Title = "Открытие данных для импорта",
                                   .Filter = "|Все файлы (*.*)|*.*"};
  std::string fileName;
  if (!plat::ExecuteOpenFileDialog(options, fileName)) return;
  // The chosen file serves to name its folder; the file itself isn't opened here.
  FScheme->SetDataPath(FolderOf(fileName));
  Refresh();
}

void TKRImportDataDialog::SaveScheme() {
  plat::TFileDialogOptions options{.Title = "Сохранение схемы импорта данных",
                                   .Filter = kImportSchemeFilter,
                                   .FileName = FSchemeFileName};
  std::string fileName;
  if (!plat::ExecuteSaveFileDialog(options, fileName)) return;
  // Completed before saving, so the name kept for the caption is that of the file written.
  fileName = WithExtension(fileName, "sdi");
  FScheme->Save(fileName);
  // Set after the save, so a save that raises leaves the former name in place.
  FSchemeFileName = fileName;
  Refresh();
}

int TKRImportDataDialog::AddTables() {
  plat::TFileDialogOptions options{.Title = kAddTableTitle, .Filter = kImportTableFilter};
  std::vector<std::string> fileNames;
  if (!plat::ExecuteOpenFilesDialog(options, fileNames)) return 0;
  int added = 0;
  for (const std::string& fileName : fileNames) {
    FScheme->AddTable(fileName);
    ++added;
  }
  if (added) Refresh();
  // The count also tells Execute whether the user cancelled, since 0 means no table was added.
  return added;
}

void TKRImportDataDialog::DeleteSelected() {
  const int table = SelectedTable();
  // A deleted table can still be listed: ShowTableItem marks it, and the popup offers to restore
  // it.
  if (table) FScheme->DeleteTable(table);
}

void TKRImportDataDialog::ApplySelected() {
  const int table = SelectedTable();
  if (!table) {
    ShowInfoNotice(kNoTableSelected, kImportCaption);
    return;
  }
  FScheme->ApplyTable(table);
  FScheme->NotifyChanged(true);
}

void TKRImportDataDialog::SynchronizeAll() {
  // Without a data folder there is nothing to synchronize with, so the user is told and the scheme
  // is left alone.
  if (FScheme->DataPath().empty()) {
    ShowInfoNotice(kNoData, kImportCaption);
    return;
  }
  FScheme->Synchronize();
  Refresh();
}

void TKRImportDataDialog::ApplyAllTables() {
  FScheme->ApplyAll();
  Refresh();
}

// --- Table popup ----------------------------------------------------------------------------------

void TKRImportDataDialog::FillTablePopup() {
  // The item under the pointer is selected first, so the menu speaks of the table that was
  // clicked; elsewhere the present selection stands.
  if (TKRCustomTreeItem* under = FTree->ItemAtScreen(plat::GetCursorPos())) FTree->SelectItem(under);
  plat::TMenuItem* root = FTablePopup->Items();
  while (root->Count() > 0) delete root->Items(root->Count() - 1);
  const int table = SelectedTable();
  if (!table) return;
  auto item = [this](const std::string& caption, const std::string& image, std::function<void()> step) {
    return TKRMenuItem::CreateWithImage(FTablePopup, [step](TObject*) { step(); }, caption, image);
  };
  // Restoring is the one command for a deleted table; the rest of the menu is left out.
  if (FScheme->Deleted(table)) {
    item("Восстановить", "new", [this, table] { FScheme->RestoreTable(table); });
    return;
  }
  TKRMenuItem::CreateHeader(FTablePopup, plat::Format("Таблица \"%s\"", {FScheme->TableName(table)}));
  item("отображение cтрок таблицы по уникальному списку... Y <-> N", "res>warning",
       [this, table] { ToggleShowByUnique(table); });
  item("Назначить класс", "classes", [this, table] { AssignClass(table); });
  TKRMenuItem::CreateSeparator(FTablePopup);
  item("Удалить", "delete", [this, table] { FScheme->DeleteTable(table); });
}

void TKRImportDataDialog::ToggleShowByUnique(int table) {
  if (table < 1 || table > FScheme->TableCount()) return;
  FScheme->SetShowByUnique(table, !FScheme->ShowByUnique(table));
  FScheme->NotifyChanged(false);
}

void TKRImportDataDialog::AssignClass(int table) {
  std::unique_ptr<TOMAddr> chosen = SelectEntity(this, "выбор класса", nullptr, true, FTree);
  auto* type = dynamic_cast<TOMTypeAddr*>(chosen.get());
  // An attribute address might pass the cast, so the exact kind is asked for, along with the
  // number limit the selection used.
  if (!type || type->GetKind() != TOMTypeAddr::kKind || type->IDT < 32) return;
  // Tested after the modal choice, since the table number was fixed when the popup opened.
  if (table < 1 || table > FScheme->TableCount()) return;
  const TOMTypeAddr address(type->IDT);
  // Held back so that assigning the class brings one notice at the end, sent after the handler is
  // in place again.
  std::function<void()> changed = std::move(FScheme->OnChanged);
  FScheme->OnChanged = nullptr;
  try {
    FScheme->SetTableClass(table, &address);
  } catch (...) {
    FScheme->OnChanged = std::move(changed);
    throw;
  }
  FScheme->OnChanged = std::move(changed);
  ShowTableItem(table);
  FScheme->NotifyChanged(true);
}

// --- TSelectRefDialog -----------------------------------------------------------------------------

TSelectRefDialog::TSelectRefDialog(plat::TComponent* owner, TImportDataScheme& scheme, int table)
    : TKRPropDialog(owner), FScheme(scheme), FTable(table) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Создание ссылки на таблицу");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("ref16");
  {
    TLayoutSaver saver;
    LayoutBegin(PropClientPanel(), loVertical, 5, 5);
    FNew = LayoutAddRadioButton("Вместе с ссылкой создать новую таблицу", [this](TObject*) { ChoiceChanged(); });
    FExisting = LayoutAddRadioButton("Использовать существующую таблицу", [this](TObject*) { ChoiceChanged(); });
    FTree = LayoutAddTree(false, "", ckLeft);
    FTree->SetVertPolicy(spStretch);
  }
  for (int t : scheme.Tables()) {
    // A table isn't offered as the target of its own reference.
    if (t == table) continue;
    auto* tableItem = new TKRTreeItem(FTree, "grid", scheme.TableName(t));
    // The item carries the table number itself, because the skipped table shifts the positions:
    // when table 2 is left out, table 3 is the second item.
    tableItem->Data = t;
    for (int c = 1; c <= scheme.ColumnCount(t); ++c) {
      auto* columnItem = new TKRTreeItem(tableItem, "", scheme.ColumnName(t, c));
      columnItem->Data = c;
    }
  }
  FNew->SetChecked(true);
  SetBounds(Left(), Top(), 360, 400);
  // Run once by hand, so the tree starts hidden to match the first choice.
  ChoiceChanged();
}

// The numbers are those CreateReference switches on: 1 for an existing column, 0 for a new table.
int TSelectRefDialog::ResultKind() const { return FExisting->Checked() ? 1 : 0; }

void TSelectRefDialog::SetResultKind(int kind) {
  (kind == 1 ? FExisting : FNew)->SetChecked(true);
  ChoiceChanged();
}

void TSelectRefDialog::ChoiceChanged() { FTree->SetLayoutVisible(FExisting->Checked()); }

void TSelectRefDialog::ApplyValues() {
  // Both results are cleared first, so a choice of a new table can't carry numbers from an earlier
  // attempt.
  FResultTable = 0;
  FResultColumn = 0;
  if (ResultKind() != 1) return;
  TKRCustomTreeItem* item = FTree->FirstSelected();
  TKRCustomTreeItem* parent = item ? item->GetParentItem() : nullptr;
  // A table item has no parent, so selecting a table alone is refused just like selecting nothing.
  if (!parent) RaiseError(kNeedRefColumn);
  // The parent gives the table and the item gives the column: column 2 under table 3 answers 3 and
  // 2.
  FResultTable = static_cast<int>(parent->Data);
  FResultColumn = static_cast<int>(item->Data);
}

}  // namespace kr
