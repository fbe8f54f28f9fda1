// The page sum part over the fixture's orders ("Сумма" 100 and 250, both Ivanov's): the sum over
// a whole list (0 for an empty one), the running sum while a report streams its rows with a page
// signal standing in for the report print manager's (with and without ClearOnPageChange, and
// without the hook), its captions, its stored record, and its panel.
#include "components/parts/print_attr_summ.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "data/values/value_tree.h"
#include "foundation/cells/values.h"
#include "foundation/containers/signals.h"
#include "parts_fixture.h"
#include "platform/engine_services.h"
#include "runtime/base/om_value.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

class PrintAttrSummTest : public test::PartsTest {
 protected:
  TOMAttrAddr Total() const { return TOMAttrAddr(Model.Order, Model.OrderTotal, 0); }
  // A sum of the orders' totals on the source.
  TDPPrintAttrSumm* Sum(TClDataSource* source, bool perPage = false) {
    auto part = std::make_unique<TDPPrintAttrSumm>();
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Total()));
    part->SetClearOnPageChange(perPage);
    return Keep(std::move(part), source);
  }
  // The number the part holds; nil when it holds none.
  static std::optional<long double> Value(TDPPrintAttrSumm* part) {
    TAtomValue* atom = AtomOf(part->Val());
    if (!atom) return std::nullopt;
    return atom->DoAsFloat();
  }
};

// The list state sums every row of the selection; an empty list sums to 0, not to nothing.
TEST_F(PrintAttrSummTest, AListStateSumsEveryRow) {
  struct TCase {
    const char* Name;
    const char* Filter;  // empty: none
    long double Sum;
  };
  const TCase cases[] = {
      {"both orders", "", 350},
      {"one order", "%{Сумма} < 200", 100},
      {"an empty list", "%{Сумма} > 1000", 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TClDataSource* orders = Source(Model.Order);
    if (*c.Filter) {
      orders->SetUserFilterText(c.Filter);
      orders->SetUserFilterUsed(true);
    }
    TDPPrintAttrSumm* part = Sum(orders);
    int notified = 0;
    part->OnValueChanged = [&](TCustomDataPart*) { ++notified; };
    Reread();
    EXPECT_GT(notified, 0) << "the source's change reaches the part's listeners";
    ASSERT_TRUE(Value(part).has_value());
    EXPECT_EQ(c.Sum, *Value(part));
    // A second change of the source sums afresh rather than adding again.
    Reread();
    EXPECT_EQ(c.Sum, *Value(part));
  }
}

// While a report streams its rows, each row adds to a running sum; a page signal starts it again
// when ClearOnPageChange is set. Without the print manager's signal the sum runs on.
TEST_F(PrintAttrSummTest, AReportStateKeepsARunningSumThatPagesRestart) {
  struct TCase {
    const char* Name;
    bool Hook;
    bool PerPage;
    std::vector<long double> Sums;  // after each row, the page changing before the second
  };
  const TCase cases[] = {
      {"per page", true, true, {100, 250}},
      {"over the whole list", true, false, {100, 350}},
      {"per page without the page signal", false, true, {100, 350}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TSignal page;
    TComponentsServices services = plat::ServicePart<TComponentsServices>();
    if (c.Hook) services.ReportPageSignal = [&page] { return &page; };
    plat::TScopedEngineServices installed(plat::EngineServices().With(services));

    TClDataSource* orders = Source(Model.Order);
    TDPPrintAttrSumm* part = Sum(orders, c.PerPage);
    Reread();
    orders->RequestReportSelection();
    std::vector<long double> sums;
    for (std::size_t row = 0; row < c.Sums.size(); ++row) {
      if (row == 1) page.Emit();
      ASSERT_TRUE(orders->NextReportRow());
      ASSERT_TRUE(Value(part).has_value());
      sums.push_back(*Value(part));
    }
    EXPECT_EQ(c.Sums, sums);
    EXPECT_EQ(c.Hook, part->FollowsPageSignal());
    EXPECT_FALSE(orders->NextReportRow());
    // The part leaves the signal before the signal goes.
    Parts.clear();
  }
}

TEST_F(PrintAttrSummTest, CaptionsNameTheAttributeAndTheMode) {
  TClDataSource* orders = Source(Model.Order);
  struct TCase {
    const char* Name;
    bool Attr;
    bool PerPage;
    const char* Caption;
    const char* DisplayName;
  };
  const TCase cases[] = {
      {"over the list", true, false, "Сумма \"Сумма\"", "Сумма Сумма"},
      {"per page", true, true, "Сумма по странице \"Сумма\"", "Сумма Сумма"},
      {"no attribute", false, true, "Сумма по странице \"\"", "Сумма "},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto part = std::make_unique<TDPPrintAttrSumm>();
    if (c.Attr) part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Total()));
    part->SetClearOnPageChange(c.PerPage);
    TDPPrintAttrSumm* kept = Keep(std::move(part), orders);
    EXPECT_TEXT_EQ(c.Caption, kept->GetCaption());
    EXPECT_TEXT_EQ(c.DisplayName, kept->GetDisplayName());
    // No attribute, no holder.
    EXPECT_EQ(c.Attr, kept->CreateVal() != nullptr);
  }
  EXPECT_TEXT_EQ("Сумма по списку в отчете", TDPPrintAttrSumm().ClassCaption());
}

// The record keeps the attribute, the mode and the parameters, the parameter keys only when
// set; a record whose attribute is no address is refused with the part unchanged.
TEST_F(PrintAttrSummTest, TheRecordKeepsItsSettingsAndRefusesADamagedAddress) {
  auto part = std::make_unique<TDPPrintAttrSumm>();
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Total()));
  part->SetClearOnPageChange(true);
  part->SetOutFunc(2);
  part->SetOutFuncNearParam(std::make_unique<TOMTypeAddr>(Model.Order));
  TCellHolder record(part->SaveToCell());
  TDPPrintAttrSumm loaded;
  loaded.LoadFromCell(record.get());
  ASSERT_NE(nullptr, loaded.GetAttrAddr());
  EXPECT_TRUE(loaded.GetAttrAddr()->IsEqualTo(Total()));
  EXPECT_TRUE(loaded.ClearOnPageChange());
  EXPECT_EQ(2, loaded.GetOutFunc());
  ASSERT_NE(nullptr, loaded.GetOutFuncNearParam());
  EXPECT_EQ(nullptr, loaded.GetOutFuncFarParam());
  {
    TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
    EXPECT_NE(nullptr, FindKeyedValue(reader, "OutFuncNearParam"));
    EXPECT_EQ(nullptr, FindKeyedValue(reader, "OutFuncFarParam"));
  }

  TObjMaker damaged(TObjMaker::CreateNew);
  StoreKeyedValue(damaged, "AttrAddr", StringToCell("Сумма"));
  TCellHolder bad(damaged.DetachTree(true));
  EXPECT_ANY_THROW(loaded.LoadFromCell(bad.get()));
  ASSERT_NE(nullptr, loaded.GetAttrAddr());
  EXPECT_TRUE(loaded.GetAttrAddr()->IsEqualTo(Total()));
  EXPECT_TRUE(loaded.ClearOnPageChange());
}

// The panel shows the part's settings, hides the edit switch, writes them back on apply, and
// refuses the attribute picker on a source without a class.
TEST_F(PrintAttrSummTest, ThePanelLoadsAndAppliesTheSettings) {
  TClDataSource* orders = Source(Model.Order);
  TDPPrintAttrSumm* part = Sum(orders, true);
  TDPPrintAttrSummPropPanel panel;
  panel.SetDataPart(part);
  EXPECT_FALSE(panel.EditBox()->Visible());
  EXPECT_TRUE(panel.PageBox()->Checked());
  EXPECT_TEXT_EQ("Сумма", panel.AttrEdit()->Text().Text());
  EXPECT_TEXT_EQ("[Нет функции]", panel.FuncCombo()->GetText());
  EXPECT_FALSE(panel.NearParamEdit()->Visible());

  panel.PageBox()->SetChecked(false);
  panel.SetAttr(nullptr);
  panel.ApplyValues();
  EXPECT_FALSE(part->ClearOnPageChange());
  EXPECT_EQ(nullptr, part->GetAttrAddr());
  EXPECT_TEXT_EQ("Сумма \"\"", part->GetCaption());

  TClDataSource* unbound = Source(Model.Order);
  unbound->SetClassAddr(nullptr);
  part->SetDataSource(unbound);
  EXPECT_THROW_MSG(panel.ChooseAttr(), plat::Exception, "В источнике данных не назначен класс");
}

}  // namespace
}  // namespace kr
