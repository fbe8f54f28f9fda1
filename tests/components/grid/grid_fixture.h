// The form grid's tests: a user's list form of "Клиент" ("Список клиентов") whose grid shows the
// clients through three columns, bound to the form's list data source:
//   0  a text column over "Имя"
//   1  a text column over "Номер" (a number; right-aligned)
//   2  a check column over "Активен" (a logical value)
// The model gains "Номер" and "Активен" on "Клиент"; the store holds kGridClients clients in all
// (the fixture's three and "Клиент 04" ... "Клиент 25", numbered 1 ... 25 in the order they were
// made; every odd number is active), so that the list pages: the grid shows kGridPageRows rows.
// The main window is shown and a script of steps answers modal dialogs (PanelInputTest).
//
// A suite changes the columns by overriding NewTextColumn (the first column) before SetUp, and
// the session's kind by setting SessionKind in its constructor.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/design/design_forms.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/base/ds_selection.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "metadata/addr/om_addr.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/value_physics.h"
#include "panel_input.h"
#include "platform/gui/keys.h"
#include "runtime/scenario/control_interface.h"
#include "runtime/session/client_session.h"
#include "support/text_print.h"
#include "ui/controls/desktop.h"
#include "ui/grids/cell_grid.h"

namespace kr::test {

// Clients in the store, and rows the grid shows at once.
inline constexpr int kGridClients = 25;
inline constexpr int kGridPageRows = 6;
// Where the grid stands in the form's client area, and its width.
inline constexpr plat::TPoint kGridOrigin{10, 10};
inline constexpr std::int32_t kGridWidth = 360;
// The store's type numbers of a number and a logical value.
inline constexpr std::int32_t kGridNumberType = 14;
inline constexpr std::int32_t kGridLogicType = 4;

class GridTest : public PanelInputTest {
 protected:
  GridTest() {
    SessionKind = lkUser;
    ExtendModel = [this](TMetaConstructor& constructor) {
      ClientNumber = constructor.CreateAttr(Model.Client, "Номер", 0, 0, {}, 0, 0, 0, "",
                                            PhysSingle, kGridNumberType)->IDA;
      ClientActive = constructor.CreateAttr(Model.Client, "Активен", 0, 0, {}, 0, 0, 0, "",
                                            PhysSingle, kGridLogicType)->IDA;
    };
  }

  void SetUp() override {
    PanelInputTest::SetUp();
    if (HasFatalFailure()) return;
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    MakeClients();
    if (HasFatalFailure()) return;
    OpenGrid();
  }
  void TearDown() override {
    if (Form) {
      if (Source && Source->IsModifying()) Source->EndModify(false, false);
      FreeEntity(Form);
      Form = nullptr;
    }
    PanelInputTest::TearDown();
  }

  // The first column; a suite may put a kind of its own there.
  virtual TDGridEdit* NewTextColumn(TDesignListForm* form) { return new TDGridEdit(form); }

  // --- The grid ---
  TKRGridCtrl* Ctrl() const { return Grid->Control(); }
  TDSSelection& Selection() const { return Source->Selection(); }
  TDSClGroup& Group() const { return *dynamic_cast<TDSClGroup*>(Session()->GetDSGroup()); }
  TOMAttrAddr NameAddr() const { return TOMAttrAddr(Model.Client, Model.ClientName, 0); }
  TOMAttrAddr NumberAddr() const { return TOMAttrAddr(Model.Client, ClientNumber, 0); }
  TOMAttrAddr ActiveAddr() const { return TOMAttrAddr(Model.Client, ClientActive, 0); }

  // The text a cell shows; empty for a missing cell.
  std::string CellText(int column, int row) const {
    TGridCell* cell = Ctrl()->GetCell({column, row});
    TKRTextContainer* text = cell && cell->ValueCount() > 0 ? cell->GetValue(0)->TextIfAny() : nullptr;
    return text ? text->Text() : std::string();
  }
  // The names the grid's rows show, top down.
  std::vector<std::string> RowNames() const {
    std::vector<std::string> names;
    for (int row = 0; row < Ctrl()->RowCount(); ++row) names.push_back(CellText(0, row));
    return names;
  }
  // The name of the client made n-th (1 ... kGridClients).
  std::string ClientName(int n) const {
    if (n == 1) return "Иванов";
    if (n == 2) return "Петров";
    if (n == 3) return "Сидоров";
    return std::string("Клиент ") + (n < 10 ? "0" : "") + std::to_string(n);
  }
  // The client whose name the current object of the source has; 0 when none.
  TObjId CurrentClient() const {
    const TOMDObjAddr* current = Source->GetCurrentObjAddr();
    return current ? current->ObjectID() : 0;
  }

  // --- Input ---
  void Settle() { Run(); }
  void Advance(std::int64_t ms) {
    Clock->Advance(ms);
    Run();
  }
  // A key, with Ctrl and Shift held as asked, to the focused control.
  void Press(std::uint16_t key, bool ctrl = false, bool shift = false) {
    if (ctrl) Backend->KeyDown(plat::VK_CONTROL);
    if (shift) Backend->KeyDown(plat::VK_SHIFT);
    Backend->Key(key);
    if (shift) Backend->KeyUp(plat::VK_SHIFT);
    if (ctrl) Backend->KeyUp(plat::VK_CONTROL);
    Run();
  }
  void TypeText(const std::string& text) {
    Backend->TypeText(Utf8(text));
    Run();
  }
  // The screen point in the middle of a body cell (row -1: the header).
  plat::TPoint CellPoint(int column, int row) const {
    const plat::TRect r = Ctrl()->CellRect({column, row});
    return Ctrl()->ClientPanel()->ClientToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  // A click that never makes a double click with the one before.
  void ClickCell(int column, int row, int button = 0) {
    const plat::TPoint point = CellPoint(column, row);
    Backend->MouseMove(point);
    Backend->Click(point, button);
    Clock->Advance(1000);
    Run();
  }
  void DoubleClickCell(int column, int row) {
    const plat::TPoint point = CellPoint(column, row);
    Clock->Advance(1000);
    Backend->MouseMove(point);
    Backend->Click(point);
    Backend->Click(point);
    Clock->Advance(1000);
    Run();
  }
  // Wheel notches over the focused grid (positive: away from the user).
  void Wheel(int notches) {
    if (!Ctrl()->Focused()) Ctrl()->SetFocus();
    const plat::TPoint point = CellPoint(0, 0);
    Backend->MouseMove(point);
    Backend->Wheel(point, notches * 120);
    Run();
  }
  void FocusGrid() {
    Ctrl()->SetFocus();
    Run();
  }
  // Makes the grid show `rows` body rows (the header and frame kept).
  void SetGridRows(int rows) {
    const std::int32_t extra = Ctrl()->Height() - Ctrl()->BodyRect().Height();
    Ctrl()->SetBounds(kGridOrigin.X, kGridOrigin.Y, kGridWidth,
                      extra + rows * Ctrl()->RowHeight());
  }
  // The whole list read again, as the form's refresh does.
  void Refresh() {
    Group().RefreshAll();
    Run();
  }

  TDesignListForm* Form = nullptr;
  TDGrid* Grid = nullptr;
  TClDataSource* Source = nullptr;
  TDGridEdit* NameColumn = nullptr;
  TDGridEdit* NumberColumn = nullptr;
  TDGridCheck* ActiveColumn = nullptr;
  std::int32_t ClientNumber = 0, ClientActive = 0;
  // The clients in the order they were made (index n - 1 for the n-th).
  std::vector<TObjId> Clients;

 private:
  void MakeClients() {
    TTransactionBlocks& engine = GlobalTransactionEngine();
    const TType& client = *engine.CurrentDeclaration()->TypeByIDT(Model.Client);
    TWriteBlock block(engine);
    Clients = {Model.Ivanov, Model.Petrov, Model.Sidorov};
    for (int n = 1; n <= kGridClients; ++n) {
      if (n > 3) {
        TObjId id = 0;
        ASSERT_TRUE(QCreateObject(client, &id));
        ASSERT_TRUE(QSetStrValue(Model.ClientName, 0, ClientName(n)));
        Clients.push_back(id);
      } else {
        ASSERT_TRUE(QSetCurrentObject(Clients[static_cast<std::size_t>(n - 1)]));
      }
      ASSERT_TRUE(QSetFloatValue(ClientNumber, 0, n));
      ASSERT_TRUE(QSetLogicValue(ClientActive, 0, n % 2 == 1));
    }
    block.End(true);
  }

  template <class T>
  T* AddColumn(T* column, const TOMAttrAddr& attribute) {
    column->SetParentEntity(Grid);
    column->SetDataSource(Grid->DataSource());
    column->SetDataPart(TDPAttr::CreateFor(attribute));
    column->BuildView();
    column->ShowView();
    column->ResolveLinks();
    return column;
  }

  void OpenGrid() {
    Form = dynamic_cast<TDesignListForm*>(OpenForm(*Model.ClientList));
    Run();
    ASSERT_NE(nullptr, Form) << "the list form did not open";
    Source = dynamic_cast<TClDataSource*>(Form->DataSource());
    ASSERT_NE(nullptr, Source);
    // A new list form comes with its grid.
    for (int i = 0; i < Form->GetChildCount() && !Grid; ++i) {
      Grid = dynamic_cast<TDGrid*>(Form->GetChild(i));
    }
    ASSERT_NE(nullptr, Grid) << "the list form has no grid";
    ASSERT_NE(nullptr, Grid->Control());
    Grid->ShowView();
    Ctrl()->SetBounds(kGridOrigin.X, kGridOrigin.Y, kGridWidth, 200);
    // Owned by the form, as the entity loader makes them.
    NameColumn = AddColumn(NewTextColumn(Form), NameAddr());
    NumberColumn = AddColumn(new TDGridEdit(Form), NumberAddr());
    ActiveColumn = AddColumn(new TDGridCheck(Form), ActiveAddr());
    ASSERT_EQ(3, Grid->ColumnCount());
    SetGridRows(kGridPageRows);
    ASSERT_EQ(kGridPageRows, Ctrl()->VisibleRowCount());
    Grid->ResolveLinks();
    Refresh();
  }
};

}  // namespace kr::test
