// A text field's edit over TCP against the server program: the fixture's data folder (its model,
// objects and the client card with text fields) served by korvalenta-server, a client
// application of this process logged in over a connection, the card opened in its session and
// a new name typed into the name's field and ended with Enter. The server stores it: the card
// opened again reads it from the server, and once the server has stopped, a new read of its
// store finds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit_field_card.h"
#include "platform/codepage.h"
#include "platform/gui/keys.h"
#include "remote_session.h"
#include "support/text_print.h"

namespace kr {
namespace edit_field_server_test {

class EditFieldServerTest : public test::RemoteSessionTest {
 protected:
  // The card is built in the fixture's local session.
  void BuildForms() override { test::SaveCardWithTextFields(*Session(), Model); }

  // Opens the card on Sidorov in the remote session; its text fields.
  std::vector<TDEditField*> OpenSidorov() {
    return test::OpenCardOn(*RemoteSession, Model, Model.Sidorov, [this] { Run(); }, Card,
                            ServerErrors());
  }
  void CloseCard() {
    FreeEntity(Card);
    Card = nullptr;
    Run();
  }

  TDesignForm* Card = nullptr;
};

TEST_F(EditFieldServerTest, ATextFieldsEditOverTcpEndsStoredOnTheServer) {
  StartServerAndLogIn();
  if (HasFatalFailure()) return;

  std::vector<TDEditField*> fields = OpenSidorov();
  ASSERT_EQ(2u, fields.size());
  TDEditField* name = fields[0];
  ASSERT_NE(nullptr, name->Editor());
  EXPECT_TEXT_EQ("Сидоров", name->Editor()->Text().Text()) << ServerErrors();
  ASSERT_TRUE(name->Editor()->Focused()) << "the first field of the card has no focus";

  // Typed over the selected name, ended with Enter.
  Backend->TypeText(plat::AnsiToUtf8("Ян Сидоров"));
  Run();
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(std::vector<std::string>{}, Remote->Shown);

  // The card opened again reads the name from the server.
  CloseCard();
  fields = OpenSidorov();
  ASSERT_EQ(2u, fields.size());
  ASSERT_NE(nullptr, fields[0]->Editor());
  EXPECT_TEXT_EQ("Ян Сидоров", fields[0]->Editor()->Text().Text());
  CloseCard();

  // The server stops; its store holds the name.
  StopServerAndStartItsStore();
  EXPECT_TEXT_EQ("Ян Сидоров", test::StoredName(Model.Sidorov, Model.ClientName));
  DataStarter().Stop();
}

}  // namespace edit_field_server_test
}  // namespace kr
