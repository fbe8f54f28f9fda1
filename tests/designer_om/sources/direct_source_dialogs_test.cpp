#include "designer_om/sources/direct_source_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "designer_om/routes/value_sources.h"
#include "foundation/base/errors.h"
#include "metadata/entities/edit_sortings.h"
#include "source_dialogs_fixture.h"
#include "support/text_print.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::test {
namespace {

class DirectSourceDialogsTest : public SourceDialogsTest {
 protected:
  std::unique_ptr<TElemAddr> OrderGoodsAddr() {
    return std::make_unique<TElemAddr>(Model.Order, OrderGoods, 0);
  }
};

// The direct dialog cannot be confirmed before a route is chosen. A route chosen through the
// button is shown; Cancel stores nothing, and a route the metadata refuses (one without a step
// through a reference) keeps the dialog open with nothing stored.
TEST_F(DirectSourceDialogsTest, DirectSourceConfirmedOnlyWithARoute) {
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok ? "refused OK" : "Cancel");
    const std::unique_ptr<TDeclaration> before = Committed();
    auto source = TVSourceDirect::CreateNew(OrderGoodsAddr(), fkCalc);
    auto dialog = NewDialog<TOMDirectSourceDialog>();
    dialog->Source = source.get();
    Script.Steps.push_back([&] {
      EXPECT_EQ(dialog->GetCaption()->Text(), "Выбор ссылочной зависимости");
      EXPECT_EQ(dialog->SourceField()->Text().Text(), "");
      EXPECT_FALSE(dialog->ActionOk->Enabled());
      // OK is refused while disabled: the dialog stays.
      Click(dialog->ButtonOk);
      EXPECT_TRUE(dialog->IsModal());
      PressButton(dialog->SourceField());
    });
    Script.Steps.push_back(AnswerRouteDialog("Выбор источника значения", "Книга_Подарок"));
    Script.Steps.push_back([&] {
      ASSERT_TRUE(source->Direct().Route);
      EXPECT_EQ(source->Direct().Route->Last->IDA, OrderGift);
      EXPECT_TRUE(TMetaRoute::SameRoute(dialog->FieldRoute(), source->Direct().Route.get(), true));
      EXPECT_EQ(dialog->SourceField()->Text().Text(),
                GetMetaRouteText(&DeclType(Model.Order), source->Direct().Route.get()));
      EXPECT_TRUE(dialog->ActionOk->Enabled());
      if (ok) {
        Click(dialog->ButtonOk);
        EXPECT_TRUE(dialog->IsModal()) << "a refused save keeps the dialog";
      }
      Click(dialog->ButtonCancel);
    });
    EXPECT_EQ(dialog->ShowModal(), mrCancel);
    EXPECT_TRUE(source->IsNew());
    ExpectNothingStored(*before);
  }
}

// The grouping dialog: OK only with a grouping route; "Ключ" before "Источник" is refused; the
// check box starts ticked for a new grouping and changes the wrapper at once, but Cancel stores
// nothing.
TEST_F(DirectSourceDialogsTest, GroupingNeedsItsRouteFirst) {
  const std::unique_ptr<TDeclaration> before = Committed();
  auto source = TVSourceGrouping::CreateNew(OrderGoodsAddr(), fkCalc);
  auto dialog = NewDialog<TOMGroupingSourceDialog>();
  dialog->Source = source.get();
  Script.Steps.push_back([&] {
    EXPECT_EQ(dialog->GetCaption()->Text(), "Группировочное соединение");
    EXPECT_FALSE(dialog->ActionOk->Enabled());
    EXPECT_TRUE(dialog->AutoCreateBox()->Checked());
    EXPECT_EQ(dialog->SourceField()->Text().Text(), "");
    EXPECT_EQ(dialog->KeyField()->Text().Text(), "");
    EXPECT_THROW_MSG(dialog->ChooseKeyRoute(), plat::Exception, "источник значения не определен");
    EXPECT_EQ(ModalFormOf<TOMRouteTreeDialog>(), nullptr);
    Click(dialog->AutoCreateBox());
    EXPECT_FALSE(dialog->AutoCreateBox()->Checked());
    EXPECT_FALSE(source->Grouping().BackConstant);
    Click(dialog->ButtonOk);
    EXPECT_TRUE(dialog->IsModal()) << "OK is disabled without a grouping route";
    Click(dialog->ButtonCancel);
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  EXPECT_FALSE(source->Grouping().BackConstant);
  EXPECT_TRUE(source->IsNew());
  ExpectNothingStored(*before);
}

// Choosing the grouping route enables OK and shows the route; the key route is then offered from
// the creation-route tree.
TEST_F(DirectSourceDialogsTest, GroupingRouteChosenEnablesOk) {
  auto source = TVSourceGrouping::CreateNew(OrderGoodsAddr(), fkCalc);
  auto dialog = NewDialog<TOMGroupingSourceDialog>();
  dialog->Source = source.get();
  Script.Steps.push_back([&] { PressButton(dialog->SourceField()); });
  Script.Steps.push_back(AnswerRouteDialog("Выбор источника", "Книга_Подарок"));
  Script.Steps.push_back([&] {
    ASSERT_TRUE(source->Grouping().Route);
    EXPECT_TRUE(TMetaRoute::SameRoute(dialog->FieldRoute(false), source->Grouping().Route.get(), true));
    EXPECT_TRUE(dialog->ActionOk->Enabled());
    Click(dialog->ButtonCancel);
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
}

}  // namespace
}  // namespace kr::test
