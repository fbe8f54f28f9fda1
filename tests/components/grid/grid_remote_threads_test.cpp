// The client list's grid of a session over loopback TCP to the server program, worked without
// pause (also under ThreadSanitizer): the wheel, Page Down and Home move the list and names are
// changed in place, while the client transport's receiving thread hands over the answers and
// posts the server's messages to the main thread. Every change is kept: the grid shows it and
// the server's store holds it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "grid_remote.h"
#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "support/text_print.h"

namespace kr {
namespace grid_remote_threads_test {

using GridRemoteThreadsTest = test::GridRemoteTest;

TEST_F(GridRemoteThreadsTest, TheGridScrollsAndEditsWhileTheReceivingThreadDeliversAnswers) {
  StartServerAndLogIn();
  if (HasFatalFailure()) return;
  OpenList();
  if (HasFatalFailure()) return;
  ClickRow(0);
  const plat::TPoint body = Middle(Grid->Control()->ClientPanel());

  // Each round scrolls (wheel notches down and up, a page on, a notch into it) and gives the
  // current client a new name in place.
  constexpr int kRounds = 4;
  std::map<TObjId, std::string> renamed;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int notch = 0; notch < 3; ++notch) Backend->Wheel(body, -120);
    Backend->Wheel(body, 120);
    Backend->Key(plat::VK_NEXT);
    Backend->Wheel(body, -120);
    Settle();
    EXPECT_EQ(PageNames(), ShownNames());
    const TObjId current = test::CurrentObject(*Grid);
    ASSERT_NE(0u, current);

    const std::string name = "Клиент " + std::to_string(round);
    Backend->Key(plat::VK_RETURN);
    Settle();
    ASSERT_NE(nullptr, Column->Editor()) << "Enter opened no editor in the cell";
    Backend->TypeText(plat::AnsiToUtf8(name));
    Backend->Key(plat::VK_RETURN);
    Settle();
    EXPECT_FALSE(Grid->IsModifying());
    renamed[current] = name;
    Names[current] = name;
    EXPECT_EQ(PageNames(), ShownNames());
  }
  EXPECT_EQ(std::vector<std::string>{}, Remote->Shown);
  EXPECT_EQ(static_cast<std::size_t>(kRounds), renamed.size()) << "a round renamed a client twice";
  CloseList();

  StopServerAndStartItsStore();
  for (const auto& [client, name] : renamed) {
    EXPECT_TEXT_EQ(name, test::StoredName(client, Model.ClientName));
  }
  DataStarter().Stop();
}

}  // namespace grid_remote_threads_test
}  // namespace kr
