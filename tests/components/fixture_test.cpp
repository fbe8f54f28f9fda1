// The fixture's data: the model, objects and forms reach the local session.
#include <gtest/gtest.h>

#include "components_fixture.h"

namespace kr {
namespace {

using FixtureTest = test::ComponentsTest;

TEST_F(FixtureTest, TheSessionSeesTheModelItsFormsAndObjects) {
  TClientSession* session = Session();
  EXPECT_TRUE(session->IsOpen());
  EXPECT_TRUE(session->IsDesignerSession());
  // This check is fatal, unlike the two above: the type lookup below goes through the same global
  // model, so the test stops here when it is not open.
  ASSERT_TRUE(OMGlobal().IsOpen());
  EXPECT_TEXT_EQ("Карточка клиента", Form(*Model.ClientCard).GetFormDecl()->Name);
  EXPECT_EQ(fkList, Form(*Model.ClientList).GetFormDecl()->FormKind);
  EXPECT_EQ(ftDesktop, Form(*Model.Desktop2).GetFormDecl()->FormType);
  EXPECT_NE(nullptr, OMGlobal().TypeByIDT(Model.Vip));
  EXPECT_NE(0u, static_cast<std::uint32_t>(Model.WholesaleGroup));
  // Tests elsewhere index this list directly, such as taking element 0 as the order to change, so
  // an empty list would break them.
  EXPECT_EQ(2u, Model.IvanovOrders.size());
  ASSERT_NE(nullptr, Backend);
  ASSERT_NE(nullptr, Clock);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

class UserFixtureTest : public test::ComponentsTest {
 protected:
  // The kind is set in the constructor because googletest constructs the fixture before calling
  // SetUp, so set-up already finds it chosen.
  UserFixtureTest() { SessionKind = lkUser; }
};

TEST_F(UserFixtureTest, AUserSessionSeesTheSameForms) {
  EXPECT_FALSE(Session()->IsDesignerSession());
  EXPECT_TEXT_EQ("Рабочий стол 1", Form(*Model.Desktop1).GetFormDecl()->Name);
  EXPECT_TEXT_EQ("Список клиентов", Form(*Model.ClientList).GetFormDecl()->Name);
}

}  // namespace
}  // namespace kr
