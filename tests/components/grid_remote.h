// The client list's grid in a user's session over TCP against the server program: the clients
// and the list form with its grid made in the fixture's local session (grid_list_form.h), the
// list opened in the remote session, and what its rows show read from the grid's cells.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "grid_list_form.h"
#include "platform/thread.h"
#include "remote_session.h"

namespace kr::test {

class GridRemoteTest : public RemoteSessionTest {
 protected:
  GridRemoteTest() {
    ExtendModel = [this](TMetaConstructor& constructor) { AddClientNameSorting(constructor, Model); };
  }
  // The clients and the list form are made in the fixture's local session.
  void BuildForms() override {
    Names = AddListClients(Model);
    SaveClientListWithGrid(*Session(), Model);
  }
  void TearDown() override {
    CloseList();
    RemoteSessionTest::TearDown();
  }

  // Runs the message loop until the posts of the receiving thread have come in, and the
  // deferred calls they make (time passes, as between a user's keys).
  void Settle() {
    for (int i = 0; i < 5; ++i) {
      Run();
      plat::Sleep(5);
      Clock->Advance(250);
    }
    Run();
  }
  // Opens the client list in the remote session; its grid with the one text column.
  void OpenList() {
    List = OpenClientList(*RemoteSession, Model);
    ASSERT_NE(nullptr, List) << "the list form did not open\n" << ServerErrors();
    Settle();
    Grid = FormGrid(*List);
    ASSERT_NE(nullptr, Grid) << "the list form has no grid";
    ASSERT_NE(nullptr, Grid->Control());
    ASSERT_NE(nullptr, Grid->ClDataSource());
    // The list read, as the form's refresh reads its sources.
    RefreshList(*Grid);
    Settle();
    const std::vector<TDGridEdit*> columns = GridTextColumns(*Grid);
    ASSERT_EQ(1u, columns.size());
    Column = columns[0];
    ASSERT_TRUE(Grid->RowsLoaded()) << ServerErrors();
  }
  void CloseList() {
    if (List) FreeEntity(List);
    List = nullptr;
    Grid = nullptr;
    Column = nullptr;
    Run();
  }

  // The names the grid's rows show, top to bottom.
  std::vector<std::string> ShownNames() const {
    std::vector<std::string> names;
    TKRGridCtrl* control = Grid->Control();
    for (int r = 0; r < control->RowCount(); ++r) {
      TGridCell* cell = control->GetCell({0, r});
      names.push_back(cell ? cell->GetTextContainer()->Text() : "<no cell>");
    }
    return names;
  }
  // The names of the data source's page, top to bottom.
  std::vector<std::string> PageNames() {
    std::vector<std::string> names;
    for (TObjId object : PageObjects(*Grid)) names.push_back(Names[object]);
    return names;
  }
  // The middle of a control on the screen.
  static plat::TPoint Middle(plat::TControl* control) {
    const plat::TPoint origin = control->ClientToScreen({0, 0});
    return {origin.X + control->Width() / 2, origin.Y + control->Height() / 2};
  }
  void ClickRow(int row) {
    TKRGridCtrl* control = Grid->Control();
    const plat::TRect cell = control->CellRect({0, row});
    const plat::TPoint origin = control->ClientPanel()->ClientToScreen({0, 0});
    Backend->Click({origin.X + (cell.Left + cell.Right) / 2, origin.Y + (cell.Top + cell.Bottom) / 2});
    Settle();
  }

  std::map<TObjId, std::string> Names;
  TDesignForm* List = nullptr;
  TDGrid* Grid = nullptr;
  TDGridEdit* Column = nullptr;
};

}  // namespace kr::test
