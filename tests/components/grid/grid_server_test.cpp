// The client list's grid over TCP against the server program: the fixture's data folder with
// the list form and its grid, and clients enough for several pages, served by korvalenta-server;
// a client application of this process logged in over a connection opens the list. The user
// pages through it with Page Down to its end, sorts it by clicks on the name's header, and
// changes a name in place (Enter, the new name typed, Enter). The server stores the name: a new
// session's list shows it, and once the server has stopped, a new read of its store finds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "grid_remote.h"
#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "support/text_print.h"

namespace kr {
namespace grid_server_test {

using GridServerTest = test::GridRemoteTest;

TEST_F(GridServerTest, PageDownGoesThroughTheWholeListOverTcp) {
  StartServerAndLogIn();
  if (HasFatalFailure()) return;
  OpenList();
  if (HasFatalFailure()) return;
  ClickRow(0);

  // Page Down to the end: every page as many rows as fit, shown as the server sent them; every
  // client seen on the way.
  const std::size_t rows = test::PageObjects(*Grid).size();
  ASSERT_GE(rows, 5u);
  ASSERT_LT(rows, Names.size());
  std::set<TObjId> seen;
  std::vector<TObjId> page;
  for (int step = 0; step < 2 * static_cast<int>(Names.size() / rows) + 2; ++step) {
    SCOPED_TRACE("page " + std::to_string(step));
    const std::vector<TObjId> now = test::PageObjects(*Grid);
    if (now == page) break;
    page = now;
    EXPECT_EQ(rows, page.size());
    EXPECT_EQ(PageNames(), ShownNames());
    seen.insert(page.begin(), page.end());
    Backend->Key(plat::VK_NEXT);
    Settle();
  }
  EXPECT_EQ(Names.size(), seen.size()) << "Page Down did not reach every client";
  EXPECT_EQ(std::vector<std::string>{}, Remote->Shown);
}

TEST_F(GridServerTest, HeaderClicksSortTheListByNameOverTcp) {
  StartServerAndLogIn();
  if (HasFatalFailure()) return;
  OpenList();
  if (HasFatalFailure()) return;
  ClickRow(0);
  const std::size_t rows = test::PageObjects(*Grid).size();
  ASSERT_GE(rows, 5u);

  // Sorted by a click on the name's header, then inverted by a second one; Home shows the first
  // page of that order.
  // Names compare byte by byte: the fixture's capitalised names come first.
  std::vector<std::string> ascending{"Иванов", "Петров", "Сидоров"};
  for (int n = 0; n < test::kListClients; ++n) ascending.push_back(test::ListClientName(n));
  std::vector<std::string> inverted(ascending.rbegin(), ascending.rend());
  struct TClick {
    std::uint8_t Sort;
    const std::vector<std::string>* Order;
  };
  for (const TClick& click : {TClick{gssAscending, &ascending}, TClick{gssInverted, &inverted}}) {
    SCOPED_TRACE(static_cast<int>(click.Sort));
    Backend->Click(Middle(Column->HeaderColumn()));
    Settle();
    ClickRow(0);
    Backend->Key(plat::VK_HOME);
    Settle();
    EXPECT_EQ(click.Sort, Column->SortState());
    EXPECT_EQ(click.Sort == gssInverted, Grid->ClDataSource()->GetInvertList());
    const std::vector<std::string> first(click.Order->begin(),
                                         click.Order->begin() + static_cast<std::ptrdiff_t>(rows));
    EXPECT_EQ(first, PageNames());
    EXPECT_EQ(first, ShownNames());
  }
  EXPECT_EQ(std::vector<std::string>{}, Remote->Shown);
}

TEST_F(GridServerTest, ANameChangedInPlaceIsStoredOnTheServer) {
  StartServerAndLogIn();
  if (HasFatalFailure()) return;
  OpenList();
  if (HasFatalFailure()) return;

  // Sidorov, the third client made, is on the first page: the user clicks his row, and Enter
  // edits his name in place, typed over the selected old one and ended with Enter.
  const std::vector<TObjId> page = test::PageObjects(*Grid);
  const auto row = std::find(page.begin(), page.end(), Model.Sidorov);
  ASSERT_NE(page.end(), row);
  ClickRow(static_cast<int>(row - page.begin()));
  ASSERT_EQ(Model.Sidorov, test::CurrentObject(*Grid));
  Backend->Key(plat::VK_RETURN);
  Settle();
  ASSERT_NE(nullptr, Column->Editor()) << "Enter opened no editor in the cell";
  EXPECT_TEXT_EQ("Сидоров", Column->Editor()->Text().Text());
  Backend->TypeText(plat::AnsiToUtf8("Ян Сидоров"));
  Settle();
  Backend->Key(plat::VK_RETURN);
  Settle();
  EXPECT_EQ(nullptr, Column->Editor());
  EXPECT_FALSE(Grid->IsModifying()) << "the edit of the only column was not applied";
  EXPECT_EQ(std::vector<std::string>{}, Remote->Shown);
  Names[Model.Sidorov] = "Ян Сидоров";

  // A new session's list shows the stored name on its first page.
  CloseList();
  LogOut();
  LogIn();
  if (HasFatalFailure()) return;
  OpenList();
  if (HasFatalFailure()) return;
  const std::vector<std::string> shown = ShownNames();
  EXPECT_NE(shown.end(), std::find(shown.begin(), shown.end(), std::string("Ян Сидоров")))
      << "the new session does not show the changed name";
  EXPECT_EQ(PageNames(), shown);
  CloseList();

  // The server stops; its store holds the name.
  StopServerAndStartItsStore();
  EXPECT_TEXT_EQ("Ян Сидоров", test::StoredName(Model.Sidorov, Model.ClientName));
  DataStarter().Stop();
}

}  // namespace grid_server_test
}  // namespace kr
