// The selection of a referenced object by the attribute part, run to its end through the grid of
// the list form it opens: an order's client is selected; the selection opens the client list,
// whose grid shows the clients; the user moves to a row (the Down key, or a click two rows down)
// and presses Enter, which runs the grid's select action; the chosen client is written to the
// order's reference and the list closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components_fixture.h"
#include "data/engine/om_readers.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/settings/cl_setting.h"
#include "grid_list_form.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/packed_atom.h"
#include "support/text_print.h"

namespace kr {
namespace grid_selection_test {

class GridSelectionTest : public test::ComponentsTest {
 protected:
  // A user's session: run mode.
  GridSelectionTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    // The main window on screen, so that the list's window is laid out and its grid takes keys.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
    Names = test::AddListClients(Model);
    test::SaveClientListWithGrid(*Session(), Model);
  }
  void TearDown() override {
    Part.reset();
    Source.reset();
    test::ComponentsTest::TearDown();
  }

  // Runs the message loop and the deferred calls it posts; time passes, as between a user's
  // clicks.
  void Settle() {
    Run();
    Clock->Advance(1000);
    Run();
  }

  TObjId Order() const { return Model.IvanovOrders[0]; }
  // The client the order refers to, as stored (its id).
  TObjId StoredClient() { return Model.StoredOrderClient(); }
  // A data source of the orders standing on Ivanov's first order, and an attribute part on it
  // that selects the order's client and applies what was chosen at once.
  void MakeClientPart() {
    std::unique_ptr<TScenarioDataSource> made = Session()->CreateDataSource();
    Source.reset(dynamic_cast<TClDataSource*>(made.release()));
    ASSERT_NE(nullptr, Source);
    Source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    Source->SetIsList(true);
    Run();
    Source->GoToObject(TOMDObjAddr::CreateByID(Order()).get());
    Run();
    Part = std::make_unique<TDPAttr>();
    Part->SetSession(Session());
    Part->SetDataSource(Source.get());
    Part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0));
    Part->SetEditMethod(dpaeSelect);
    Part->SetAutoApply(true);
  }
  // The order's client written back to Ivanov; the part and its source dropped.
  void StartOverFromIvanov() {
    Source->BeginModify(dmtEdit, nullptr, false);
    Source->SetAttrValue(TOMAttrAddr(Model.Order, Model.OrderClient, 0),
                         AtomValueToCell(TOMDObjAddr::CreateByID(Model.Ivanov)->DataAddr()),
                         false, 0);
    Source->EndModify(true, false);
    Run();
    Part.reset();
    Source.reset();
  }
  // The grid of the selection's list form; nil when the selection opened none.
  TDGrid* SelectionGrid() {
    if (Session()->GetFormCount() != 1) return nullptr;
    auto* form = dynamic_cast<TCustomScenarioEntity*>(Session()->GetForm(0));
    return form ? test::FormGrid(*form) : nullptr;
  }

  enum TMove { mvDownKey, mvClickTwoRowsDown };
  // The selection started, the user moves to a row of the list's grid and presses Enter: that
  // client is written to the order's reference and the list closes.
  void SelectThroughTheGrid(TMove move);

  std::map<TObjId, std::string> Names;
  std::unique_ptr<TClDataSource> Source;
  std::unique_ptr<TDPAttr> Part;
};

void GridSelectionTest::SelectThroughTheGrid(TMove move) {
  {
    struct TCase {
      const char* Name;
      TMove Move;
      int Rows;  // how far below the current row the chosen client stands
    };
    const TCase c = move == mvDownKey ? TCase{"the Down key", mvDownKey, 1}
                                      : TCase{"a click two rows down", mvClickTwoRowsDown, 2};
    SCOPED_TRACE(c.Name);
    MakeClientPart();
    if (HasFatalFailure()) return;
    Part->SelectAction(Part->SelectActionItem());
    Run();
    TClientSetting* setting = Part->RunningSetting();
    ASSERT_NE(nullptr, setting);
    TDGrid* grid = SelectionGrid();
    ASSERT_NE(nullptr, grid) << "the selection opened no list with a grid";
    ASSERT_EQ(setting->CurrentSource(), grid->ClDataSource());
    ASSERT_TRUE(grid->RowsLoaded());
    EXPECT_TRUE(grid->SelectAction()->Visible()) << "the grid offers no selection";

    // The row the user goes to.
    const std::vector<TObjId> page = test::PageObjects(*grid);
    const int current = grid->Control()->CurrentCell().Y;
    ASSERT_GE(current, 0);
    ASSERT_LT(current + c.Rows, static_cast<int>(page.size()));
    const TObjId chosen = page[static_cast<std::size_t>(current + c.Rows)];
    ASSERT_NE(Model.Ivanov, chosen);
    TKRGridCtrl* control = grid->Control();
    const plat::TPoint origin = control->ClientPanel()->ClientToScreen({0, 0});
    const plat::TRect cell = control->CellRect({0, current});
    const plat::TPoint at{origin.X + (cell.Left + cell.Right) / 2, origin.Y + (cell.Top + cell.Bottom) / 2};
    Backend->MouseMove(at);
    Backend->Click(at);
    Settle();
    ASSERT_EQ(control, plat::GetFocus()) << "a click on the list's grid did not focus it";
    if (c.Move == mvDownKey) {
      Backend->Key(plat::VK_DOWN);
    } else {
      const plat::TRect below = control->CellRect({0, current + c.Rows});
      const plat::TPoint to{origin.X + (below.Left + below.Right) / 2,
                            origin.Y + (below.Top + below.Bottom) / 2};
      Backend->MouseMove(to);
      Backend->Click(to);
    }
    Settle();
    EXPECT_EQ(chosen, test::CurrentObject(*grid)) << test::Utf8(Names[test::CurrentObject(*grid)]);
    EXPECT_EQ(current + c.Rows, control->CurrentCell().Y);

    // Enter selects: the client is written to the order and the list closes.
    Backend->Key(plat::VK_RETURN);
    Settle();
    EXPECT_EQ(nullptr, Part->RunningSetting());
    EXPECT_EQ(0, Session()->GetFormCount()) << "the list stayed open";
    EXPECT_FALSE(Source->IsModifying()) << "the chosen client was not applied";
    EXPECT_EQ(chosen, StoredClient()) << test::Utf8(Names[StoredClient()]);
    StartOverFromIvanov();
  }
}

TEST_F(GridSelectionTest, AClickTwoRowsDownAndEnterWriteThatClientToTheReference) {
  SelectThroughTheGrid(mvClickTwoRowsDown);
}

TEST_F(GridSelectionTest, TheDownKeyAndEnterWriteTheNextClientToTheReference) {
  SelectThroughTheGrid(mvDownKey);
}

}  // namespace grid_selection_test
}  // namespace kr
