// The Gantt tree over the deliveries of a user's form: rows and bands from the data sources with
// one range update per burst, zooming at both ends, the current-date line bound to a part (the
// line snapping to what the part keeps, a read-only part, the pop-up caption), the stored record
// and the per-user scale, a deferred range update outliving its tree, and a double click off
// the rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "charts/gantt/gantt_tree.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/config_store.h"
#include "gantt_tree_fixture.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/actions/kr_action.h"

namespace kr::test {
namespace {

// A current-date part that holds a date and counts its applied values; it writes nowhere.
class TDatePart : public TTestDataPart {
 public:
  KR_CLASS(TDatePart, TTestDataPart)
  explicit TDatePart(plat::TComponent* owner = nullptr) : TTestDataPart(owner) {
    HolderClass = &TAtomDate::ClassInfo();
    SetValueClass(&TAtomDate::ClassInfo());
  }
  void ApplyValue() override { ++ApplyValueCount; }
};

class GanttTreeTest : public GanttTreeFixture {
 protected:
  // A date part (editable or not) made the tree's current-date part; answers it.
  TDatePart* UseDatePart(bool editable) {
    auto part = std::make_unique<TDatePart>();
    part->Editable = editable;
    TDatePart* kept = part.get();
    Tree->SetCurrentDP(std::move(part));
    return kept;
  }
  // The part's value changed in the data.
  static void PutDate(TDatePart* part, const std::string& text) {
    part->EnsureVal();
    AtomOf(part->GetVal())->SetText(text);
    part->NotifyValueChanged();
  }
};

TEST_F(GanttTreeTest, TheTreeIsAnEntityOfItsOwnKind) {
  EXPECT_TRUE(ScenarioEntityClassList().Contains(&TDPGanttTree::ClassInfo()));
  EXPECT_TRUE(StoredClassList().Contains(&TDPTreeItemGantt::ClassInfo()));
  EXPECT_TEXT_EQ("Дерево с диаграммой Гантта", Tree->GetKindCaption());
  EXPECT_TRUE(Tree->IsInEditOrder());
  EXPECT_EQ(Tree->Ctrl(), Tree->GetControl());
  EXPECT_EQ(Tree->Ctrl()->Tree(), Tree->TemplateTreeControl());
  EXPECT_EQ(Tree->Ctrl()->Tree(), Tree->Tree());
  EXPECT_NE(0, Tree->Options() & kEntityKeepGuid);
  EXPECT_EQ(tsDays, Tree->Scale());
  ASSERT_EQ(1, Tree->Columns().Count());
  EXPECT_TEXT_EQ("Колонка 1", Tree->Columns().Column(0)->Text().Text());
  EXPECT_EQ(40, Panel()->HeaderHeight);
  // A tree made (not loaded) gets an attribute part for its current date.
  EXPECT_NE(nullptr, dynamic_cast<TDPAttr*>(Tree->CurrentDP()));
  // The pop-up menu: set date, a separator, zoom in, zoom out.
  EXPECT_EQ(Tree->GanttPopupMenu(), Panel()->PopupMenu()) << "run mode";
  ASSERT_EQ(4, Tree->GanttPopupMenu()->Items()->Count());
}

// Each delivery is a row whose band runs over its dates, read through the group's row index;
// the rows of one fill give one range update, and the range spans the bands.
TEST_F(GanttTreeTest, RowsAndBandsFromTheDataWithOneRangeUpdatePerBurst) {
  const std::vector<TKRGanttTreeItem*> rows = Rows();
  ASSERT_EQ(3u, rows.size());
  const TDateTime expected[3][2] = {{Day(2026, 3, 1), Day(2026, 3, 3)},
                                    {Day(2026, 3, 10), Day(2026, 3, 20)},
                                    {Day(2026, 4, 2), Day(2026, 4, 5)}};
  std::vector<std::pair<TDateTime, TDateTime>> drawn;
  for (TKRGanttTreeItem* row : rows) {
    TKRGanttBand* band = BandOf(row);
    ASSERT_NE(nullptr, band);
    drawn.emplace_back(band->StartDate, band->EndDate);
  }
  std::sort(drawn.begin(), drawn.end());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(expected[i][0], drawn[i].first) << i;
    EXPECT_EQ(expected[i][1], drawn[i].second) << i;
  }
  EXPECT_EQ(1, Tree->RangeUpdateCount());
  EXPECT_FALSE(Tree->RangeUpdatePending());
  EXPECT_LE(Panel()->StartDate, Day(2026, 3, 1));
  EXPECT_GE(Panel()->EndDate, Day(2026, 4, 5));

  // Every row moved in the store: one more range update for the whole refresh.
  {
    TWriteBlock block(GlobalTransactionEngine());
    for (TObjId id : Deliveries) {
      ASSERT_TRUE(QSetCurrentObject(id));
      ASSERT_TRUE(QSetDateText(End, "30.06.2026", 0));
    }
    block.End(true);
  }
  Refresh();
  EXPECT_EQ(2, Tree->RangeUpdateCount());
  EXPECT_GE(Panel()->EndDate, Day(2026, 6, 30));
  // Nothing moved: no range update.
  Refresh();
  EXPECT_EQ(2, Tree->RangeUpdateCount());
}

// A range update still queued when its tree is freed does not touch the tree.
TEST_F(GanttTreeTest, AQueuedRangeUpdateOutlivesItsTree) {
  Tree->RequestRangeUpdate();
  Tree->RequestRangeUpdate();
  EXPECT_TRUE(Tree->RangeUpdatePending());
  FreeEntity(Tree);
  Tree = nullptr;
  Run();
  SUCCEED();
}

TEST_F(GanttTreeTest, ZoomStepsThroughThePresetsKeepingTheLeftDate) {
  struct TCase {
    int From;
    bool In;
    int To;
    bool InEnabled, OutEnabled;
  };
  // At the coarse presets the charted months fit the view: the left date is kept where the view
  // can scroll that far.
  const TCase cases[] = {
      {tsDays, true, tsHours, true, true},
      {tsDays, false, tsDays2, true, true},
      {tsHoursPrec, true, tsMinutes, false, true},
      {tsMinutes, true, tsMinutes, false, true},
      {tsQuartYear, false, tsHalfYear, true, false},
      {tsHalfYear, false, tsHalfYear, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.From << (c.In ? " in" : " out"));
    Panel()->SetScale(c.From);
    Panel()->EnsureScales();
    Panel()->ScrollDateToLeft(Day(2026, 3, 10));
    const TDateTime left = Panel()->ViewStartDate();
    (c.In ? Tree->ZoomInAction() : Tree->ZoomOutAction())->Execute();
    EXPECT_EQ(c.To, Panel()->ScaleIndex);
    EXPECT_EQ(c.InEnabled, Tree->ZoomInAction()->Enabled());
    EXPECT_EQ(c.OutEnabled, Tree->ZoomOutAction()->Enabled());
    TKRPanelScroll* bar = Panel()->HorzScrollBar();
    if (bar->Position() < bar->Total() - bar->PageSize()) {
      EXPECT_NEAR(left, Panel()->ViewStartDate(), 1.0) << "the left date stays";
    }
  }
  EXPECT_EQ(tsDays, Tree->Scale()) << "zooming leaves the stored scale";
}

// Dragged by the user (the panel's change), the line writes a date into the part and snaps to
// what the part keeps: a date type drops the time.
TEST_F(GanttTreeTest, TheLineSnapsToThePartsText) {
  TDatePart* part = UseDatePart(true);
  PutDate(part, "05.03.2026");
  EXPECT_EQ(Day(2026, 3, 5), Panel()->CurrentDate) << "the line follows the data";
  EXPECT_TRUE(Panel()->AllowMoveCurDate);
  const int applied = part->ApplyValueCount;
  Panel()->SetCurrentDate(Day(2026, 3, 12) + 0.6);
  EXPECT_EQ(Day(2026, 3, 12), Panel()->CurrentDate);
  EXPECT_EQ(applied + 1, part->ApplyValueCount);
  EXPECT_TEXT_EQ("12.03.2026", part->GetValueText());
}

// A part that cannot be edited: the line cannot be dragged, but the pop-up action still moves
// it and replaces the part's value holder; the pop-up caption shows the date as the part keeps
// it.
TEST_F(GanttTreeTest, AReadOnlyPartStillTakesThePopupAction) {
  TDatePart* part = UseDatePart(false);
  PutDate(part, "05.03.2026");
  EXPECT_FALSE(Panel()->AllowMoveCurDate);
  Panel()->EnsureScales();
  const std::int32_t x = static_cast<std::int32_t>(Panel()->LowerScale()->DateToX(Day(2026, 3, 15) + 0.5)) -
                         Panel()->ScrollOffset() + Panel()->ClientPanel()->Left();
  Tree->SetPopupPoint({x, 50});
  Tree->UpdateSetDateCaption();
  EXPECT_TEXT_EQ("Установить текущую дату: 15.03.2026", Tree->SetCurrentDateAction()->Caption());
  const TCustomVal* before = part->GetVal();
  Tree->SetCurrentDateAction()->Execute();
  EXPECT_EQ(Day(2026, 3, 15), Panel()->CurrentDate);
  EXPECT_NE(before, part->GetVal()) << "a new value holder";
  EXPECT_TEXT_EQ("15.03.2026", part->GetValueText());
}

TEST_F(GanttTreeTest, TheRecordKeepsScaleTemplatesAndTheCurrentDatePart) {
  RegisterTestDataParts();
  if (!DataPartClassList().Contains(&TDatePart::ClassInfo())) {
    DataPartClassList().RegisterClass(&TDatePart::ClassInfo());
  }
  // Without a part no record is written; a record naming an unknown part class fails the load.
  Tree->SetCurrentDP(nullptr);
  TObjMaker bare(TObjMaker::CreateNew);
  Tree->SaveToMaker(bare);
  EXPECT_EQ(nullptr, TComponentSaver(&bare).ReadValue(kGanttCurrentDPKey));
  TObjMaker entry(TObjMaker::CreateNew);
  entry.WriteString(1, "TNoSuchPart");
  TObjMaker unknown(TObjMaker::CreateNew);
  TComponentSaver(&unknown).WriteValue(kGanttCurrentDPKey, entry.DetachTree(true));
  auto* broken = new TDPGanttTree(Form);
  try {
    broken->LoadFromMaker(unknown);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_TEXT_EQ("Класс \"TNoSuchPart\" не зарегистрирован", e.what());
  }
  FreeEntity(broken);

  Tree->SetScale(tsMonthsHalf);
  EXPECT_EQ(tsMonthsHalf, Panel()->ScaleIndex);
  UseDatePart(true)->Note = "дата";
  TObjMaker maker(TObjMaker::CreateNew);
  TComponentSaver::SaveComponentProps(Tree, &maker);
  Tree->SaveToMaker(maker);
  // The record names the tree's own data sources: the copy takes the tree's place.
  FreeEntity(Tree);
  Tree = nullptr;
  auto* copy = new TDPGanttTree(Form);
  copy->SetParentEntity(Form);
  TComponentSaver::LoadComponentProps(copy, &maker);
  copy->LoadFromMaker(maker);
  EXPECT_EQ(tsMonthsHalf, copy->Scale());
  auto* part = dynamic_cast<TDatePart*>(copy->CurrentDP());
  ASSERT_NE(nullptr, part);
  EXPECT_TEXT_EQ("дата", part->Note);
  ASSERT_NE(nullptr, copy->RootTemplate());
  auto* item = dynamic_cast<TDPTreeItemGantt*>(copy->RootTemplate()->Child(0));
  ASSERT_NE(nullptr, item);
  ASSERT_EQ(1, item->ElementCount());
  EXPECT_TEXT_EQ("план", item->Element(0)->Name);
  EXPECT_NE(nullptr, item->Element(0)->GetPart(kGanttEndDP));
}

// The per-user scale: saved from the panel; a stored value outside the presets is kept as the
// panel's index and leaves the scales as they were; zooming from there starts at the stored
// Scale.
TEST_F(GanttTreeTest, ThePerUserScale) {
  TConfigStore store("GanttTreeTest");
  Panel()->SetScale(tsDays7);
  Tree->SaveConfig(store);
  EXPECT_EQ(tsDays7, ReadStoredInt(store, kGanttScaleSetting).value_or(-1));
  Panel()->SetScale(tsDays);
  Tree->LoadConfig(store);
  EXPECT_EQ(tsDays7, Panel()->ScaleIndex);

  TScaleInfo* upper = Panel()->UpperScale();
  WriteStoredInt(store, kGanttScaleSetting, 12);
  Tree->LoadConfig(store);
  EXPECT_EQ(12, Panel()->ScaleIndex);
  EXPECT_EQ(upper, Panel()->UpperScale()) << "the scales stay";
  Tree->ZoomInAction()->Execute();
  EXPECT_EQ(tsHours, Panel()->ScaleIndex) << "from the stored days scale";
}

// A run-mode refresh scrolls every range update of the next second to the current date.
TEST_F(GanttTreeTest, ARefreshScrollsToTheCurrentDateForASecond) {
  TDatePart* part = UseDatePart(true);
  PutDate(part, "02.04.2026");
  Panel()->HorzScrollBar()->SetPosition(0);
  Tree->RefreshView();
  EXPECT_TRUE(Tree->ScrollToCurrentPending());
  Tree->UpdateRange();
  Panel()->EnsureScales();
  const double x = Panel()->LowerScale()->DateToX(Day(2026, 4, 2));
  const std::int32_t position = Panel()->HorzScrollBar()->Position();
  EXPECT_LE(position, x);
  EXPECT_LE(x, position + Panel()->HorzScrollBar()->PageSize());
  Clock->Advance(kGanttScrollToCurrentInterval);
  Run();
  EXPECT_FALSE(Tree->ScrollToCurrentPending());
  Panel()->HorzScrollBar()->SetPosition(0);
  Tree->UpdateRange();
  EXPECT_EQ(0, Panel()->HorzScrollBar()->Position());
}

// A double click off the rows does nothing.
TEST_F(GanttTreeTest, ADoubleClickOffTheRowsDoesNothing) {
  TKRCustomTreeItem* selected = Tree->Ctrl()->Tree()->FirstSelected();
  Tree->DoubleClickRow({-100, -100});
  Run();
  EXPECT_EQ(selected, Tree->Ctrl()->Tree()->FirstSelected());
}

}  // namespace
}  // namespace kr::test
