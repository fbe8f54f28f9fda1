// The numbering parts in a user's session: captions, the line number's reset source chosen
// automatically in run mode and dropped in design mode, found again by its stored index, its
// record, and its property panel.
#include "reporting/text/number_parts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/cells/obj_maker.h"
#include "reporting/page/report_sheet.h"
#include "reporting_fixture.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

// Each test works on one report sheet whose directory holds two linked sources, with the clients
// as master of the orders, so a line number bound to the orders has exactly one source that could
// reset it. Tests make parts through Line, switch the session between run and design mode, and
// then call RefreshState or OutFuncChanged themselves to have the reset source worked out again.
class NumberPartsTest : public test::ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // here before the session is used.
    if (HasFatalFailure()) return;
    Sheet = new TReportPage();
    Sheet->SetSession(Session());
    // The directory is set before the sources are added, because the tests identify a source by
    // its directory index.
    Sheet->SetDirectory(std::make_unique<TDSDirectory>());
    Clients = Source(Model.Client);
    Orders = Source(Model.Order);
    const TOMAttrAddr ordersOf(Model.Client, Model.ClientOrders, 0);
    // The link makes the clients the master of the orders through the client's orders attribute.
    // The automatic choice and the panel's list of masters both depend on it.
    ASSERT_NE(nullptr, Orders->AddMasterLink(Clients, &ordersOf, false));
  }
  void TearDown() override {
    // The parts go first, while the sheet they have as owner entity and the sources they are bound
    // to still exist. Sheet is still null when SetUp stopped early.
    Parts.clear();
    if (Sheet) FreeEntity(Sheet);
    Sheet = nullptr;
    ReportingClientTest::TearDown();
  }
  TClDataSource* Source(std::int32_t idt) {
    auto* source = dynamic_cast<TClDataSource*>(Sheet->AddDataSource(true));
    EXPECT_NE(nullptr, source);
    if (source) source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    return source;
  }
  // Parts owns the result, so the pointer is good until TearDown. A null source gives a part that
  // is not bound yet, as the loading test needs.
  TDPPrintLineNum* Line(TClDataSource* source) {
    Parts.push_back(std::make_unique<TDPPrintLineNum>());
    auto* part = static_cast<TDPPrintLineNum*>(Parts.back().get());
    part->SetSession(Session());
    part->SetOwnerEntity(Sheet);
    part->SetDataSource(source);
    return part;
  }
  void DesignMode(bool on) {
    Session()->SetEditMode(on);
    Run();
  }

  TReportPage* Sheet = nullptr;
  TClDataSource* Clients = nullptr;
  TClDataSource* Orders = nullptr;
  std::vector<std::unique_ptr<TCustomDataPart>> Parts;
};

TEST_F(NumberPartsTest, CaptionsAndClassList) {
  // Neither part has a session, a sheet or a data source, so the captions must not depend on any
  // of them.
  TDPPrintPageNum page;
  TDPPrintLineNum line;
  struct TCase {
    TCustomDataPart* Part;
    const char* Display;
    const char* ClassCaption;
    const char* Description;
  };
  const TCase cases[] = {
      {&page, "Номер страницы", "Номер страницы отчёта", "Выдает номер страницы отчёта"},
      {&line, "Номер строки", "Номер строки", "Выдает номер строки таблицы"},
  };
  for (const TCase& c : cases) {
    EXPECT_TEXT_EQ(c.Display, c.Part->GetDisplayName());
    EXPECT_TEXT_EQ(c.Display, c.Part->GetCaption());
    EXPECT_TEXT_EQ(c.ClassCaption, c.Part->ClassCaption());
    EXPECT_TEXT_EQ(c.Description, c.Part->GetDescription());
    EXPECT_TRUE(DataPartClassList().Contains(&c.Part->ClassType()));
    EXPECT_FALSE(c.Part->IsEditable());
  }
  EXPECT_EQ(&TDPPrintLineNumPropPanel::ClassInfo(), line.GetPropPanelClass());
  EXPECT_EQ(nullptr, page.GetPropPanelClass());
  EXPECT_TEXT_EQ("1", line.GetValueText());
}

TEST_F(NumberPartsTest, AnAutomaticResetSourceIsDroppedInDesignModeAndBoundAgain) {
  TDPPrintLineNum* line = Line(Orders);
  line->RefreshState();
  EXPECT_EQ(Clients, line->ResetSource());
  EXPECT_TRUE(line->BoundAutomatically());
  // An index of 0 means automatic. The bound source shows up in ResetSource only, which lets a
  // later refresh drop it or choose again.
  EXPECT_EQ(0, line->ResetDSIndex()) << "the automatic choice is not stored";

  DesignMode(true);
  line->RefreshState();
  EXPECT_EQ(nullptr, line->ResetSource());
  EXPECT_FALSE(line->BoundAutomatically());
  EXPECT_EQ(0, line->ResetDSIndex());

  DesignMode(false);
  line->RefreshState();
  EXPECT_EQ(Clients, line->ResetSource());

  // The master's move resets the held value to StartFrom without announcing it.
  int announced = 0;
  line->OnValueChanged = [&](TCustomDataPart*) { ++announced; };
  // Each notification moves the number on by one: from the held 1, two calls lead to 3.
  line->NotifyValueChanged();
  line->NotifyValueChanged();
  EXPECT_TEXT_EQ("3", line->GetValueText());
  // Cleared so that only announcements caused by the master's signal are counted.
  announced = 0;
  Clients->ChangeSignal().Emit();
  EXPECT_TEXT_EQ("1", line->GetValueText());
  EXPECT_EQ(0, announced);

  // A chosen source is no automatic one: design mode keeps it.
  line->SetResetSource(Clients);
  // Choosing a source also stores its directory index, and this sets the choice apart from an
  // automatic one bound to the same source.
  EXPECT_EQ(Clients->GetDirectoryIndex(), line->ResetDSIndex());
  DesignMode(true);
  line->RefreshState();
  EXPECT_EQ(Clients, line->ResetSource());
  // No reset (-1) is never replaced by the automatic rule.
  line->SetResetSource(nullptr);
  // A null source goes with both "none" and "automatic", so only the index can tell them apart.
  line->SetResetDSIndex(TDPPrintLineNum::kNoReset);
  DesignMode(false);
  line->RefreshState();
  EXPECT_EQ(nullptr, line->ResetSource());
}

TEST_F(NumberPartsTest, TheStoredIndexFindsTheResetSourceAgain) {
  // The index must be positive to name a source, since 0 stands for automatic and -1 for no reset.
  ASSERT_GT(Clients->GetDirectoryIndex(), 0);
  TDPPrintLineNum* line = Line(Orders);
  line->SetResetSource(Clients);
  // Zero differs from the default of 1, so the value is written to the record and its return can
  // be checked.
  line->SetStartFrom(0);
  TCellHolder record(line->SaveToCell());

  // Without a data source the loaded index has nothing to be looked up in, so the index and the
  // binding can be checked one after the other.
  TDPPrintLineNum* loaded = Line(nullptr);
  loaded->LoadFromCell(record.get());
  loaded->SetLoading(false);
  EXPECT_EQ(Clients->GetDirectoryIndex(), loaded->ResetDSIndex());
  EXPECT_EQ(0, loaded->StartFrom());
  EXPECT_EQ(nullptr, loaded->ResetSource()) << "the bound source is not stored";
  loaded->SetDataSource(Orders);
  // This call turns the stored index into a source. The binding counts as chosen, not automatic,
  // and the number starts at the loaded 0.
  loaded->OutFuncChanged();
  EXPECT_EQ(Clients, loaded->ResetSource());
  EXPECT_FALSE(loaded->BoundAutomatically());
  EXPECT_TEXT_EQ("0", loaded->GetValueText());

  // Defaults are left out of the record; an index naming no source binds nothing.
  TDPPrintLineNum fresh;
  TCellHolder plain(fresh.SaveToCell());
  TObjMaker maker(TObjMaker::CreateNew);
  OpenCheckedRecord(plain.get(), maker);
  EXPECT_EQ(nullptr, FindKeyedValue(maker, "ResetDSIndex"));
  EXPECT_EQ(nullptr, FindKeyedValue(maker, "StartFrom"));
  TDPPrintLineNum* stray = Line(Orders);
  // No source in the sheet has index 99. The lookup leaves the part unbound but keeps the index as
  // it was stored.
  stray->SetResetDSIndex(99);
  stray->OutFuncChanged();
  EXPECT_EQ(nullptr, stray->ResetSource());
  EXPECT_EQ(99, stray->ResetDSIndex());
}

TEST_F(NumberPartsTest, ThePanelOffersNoneAutoAndTheMastersAndAppliesTheChoice) {
  TDPPrintLineNum* line = Line(Orders);
  line->SetStartFrom(5);
  auto* dialog = new TKRPropHostDialog();
  dialog->SetParent(plat::Application().MainForm);
  dialog->SetBounds(0, 0, 400, 300);
  auto* panel = new TDPPrintLineNumPropPanel(dialog);
  panel->SetDataPart(line);
  dialog->SetPanel(panel);
  EXPECT_FALSE(panel->EditBox()->Visible());

  TKRComboBox* combo = panel->ResetCombo();
  std::vector<std::string> lines;
  combo->GetStrings(lines);
  // The two fixed lines come first and the masters of the part's data source follow, here only the
  // clients, so item 2 is the clients.
  EXPECT_EQ((std::vector<std::string>{"Не использовать", "Авто (ближайший управляющий)",
                                      EntityCaption(Clients)}),
            lines);
  // The selected data is the stored index, not the line's position: the automatic line is item 1
  // but carries 0.
  EXPECT_EQ(0, combo->GetSelectedData()) << "the stored automatic choice is selected";
  EXPECT_EQ(5, panel->StartEdit()->Value());
  EXPECT_EQ(1000000, panel->StartEdit()->MaxValue);

  struct TCase {
    // The line to select in the combo box, where -1 leaves nothing selected. Source, Index and
    // StartFrom are what the part must hold after applying.
    int Item;
    double Start;
    TClDataSource* Source;
    std::int32_t Index;
    std::int32_t StartFrom;
  };
  // The start value is rounded to the nearest whole number: 2.6 gives 3 and 0.4 gives 0. With no
  // line selected the part becomes automatic. The cases share one part, so the second also shows
  // that the clients bound by the first are released.
  const TCase cases[] = {
      {2, 2.6, Clients, Clients->GetDirectoryIndex(), 3},
      {0, 0.4, nullptr, TDPPrintLineNum::kNoReset, 0},
      {1, 7, nullptr, TDPPrintLineNum::kAutoReset, 7},
      {-1, 1, nullptr, TDPPrintLineNum::kAutoReset, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Item);
    combo->SetItemIndex(c.Item);
    panel->StartEdit()->SetValue(c.Start);
    panel->ApplyValues();
    // The automatic cases expect no source here, because applying only stores the choice and no
    // refresh follows to bind one.
    EXPECT_EQ(c.Source, line->ResetSource());
    EXPECT_EQ(c.Index, line->ResetDSIndex());
    EXPECT_EQ(c.StartFrom, line->StartFrom());
  }
  // The dialog goes while the part its panel edits is still alive, as Parts is cleared only in
  // TearDown.
  delete dialog;
}

}  // namespace
}  // namespace kr
