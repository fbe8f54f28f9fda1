// The Gantt template filling rows: bands from the group parts of a row's object (a missing end
// part, AddOneDay, empty dates, a colour and an enabled part read from the current object, the
// change signal), the write-back of a dragged band, and a graph over an empty list and over a
// value that is no list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "charts/gantt/gantt_templates.h"
#include "charts_fixture.h"
#include "components/data/data_part.h"
#include "data/values/atom_dates.h"
#include "foundation/base/errors.h"
#include "data/values/atom_values.h"
#include "data/values/list_values.h"
#include "data/values/value_tree.h"
#include "storage/base/packed_dates.h"

namespace kr::test {
namespace {

// A part whose value the test puts in; values handed to it are kept.
class TTestValuePart : public TCustomDataPart {
 public:
  KR_CLASS(TTestValuePart, TCustomDataPart)
  explicit TTestValuePart(plat::TComponent* owner = nullptr) : TCustomDataPart(owner) {}
  // A fresh part starts with an atom value that holds no atom, the same state that Empty() gives.
  std::unique_ptr<TCustomVal> CreateVal() override { return std::make_unique<TAtomVal>(); }
  // Takes over the value and makes it what the part reads next, so a test can change a part's data
  // between two updates.
  void Put(std::unique_ptr<TCustomVal> value) { PutVal(std::move(value)); }
  std::string GetValueText() override { return TCustomVal::GetText(GetVal()); }
  // Checks Refuse before recording, so a refused write leaves no trace in Written. The object is
  // ignored. A value that has an atom must hold a TAtomDate.
  void SetValue(const TOMDObjAddr* object, TCustomVal* value) override {
    if (Refuse) RaiseError("Нет прав на запись");
    Written.push_back(AtomOf(value) ? dynamic_cast<TAtomDate*>(AtomOf(value))->AsDateTime() : -1);
  }
  // The dates written so far, in call order; -1 stands for a value without an atom.
  std::vector<TDateTime> Written;
  bool Refuse = false;
};

std::unique_ptr<TCustomVal> Atom(std::unique_ptr<TAtomValue> atom) {
  auto value = std::make_unique<TAtomVal>();
  value->SetAtom(std::move(atom));
  return value;
}
// The date passes through the packed form first, so use dates that survive it unchanged, as the
// whole days here do: the tests compare results with ==.
std::unique_ptr<TCustomVal> DateVal(TDateTime date) {
  return Atom(TAtomDate::CreatePacked(DateTimeToPackedDate(date)));
}
std::unique_ptr<TCustomVal> FloatVal(double value) {
  return Atom(TAtomFloat::CreateNum(static_cast<long double>(value)));
}
std::unique_ptr<TCustomVal> LogicVal(bool value) {
  auto atom = std::make_unique<TAtomLogic>();
  atom->SetValue(value);
  return Atom(std::move(atom));
}
// A part that is present but has no data, which the template treats differently from a part that
// is absent.
std::unique_ptr<TCustomVal> Empty() { return std::make_unique<TAtomVal>(); }

class GanttTemplateRowsTest : public ChartsTest {
 protected:
  // Also called by hand inside the table tests, to give each case a new control, row and group.
  // The group comes before the record because the record points to it.
  void SetUp() override {
    ChartsTest::SetUp();
    Control = MakeControl();
    Row = new TKRGanttTreeItem(Control->Tree(), "Поставка");
    Group = std::make_unique<TDSListGroup>(&Item, nullptr);
    // Item gets a plain pointer; the fixture keeps ownership of the group.
    Item.Groups().AddGroup(Group.get());
    Row->SetDataObject(std::make_unique<TDSListItemRec>(Group.get(), nullptr));
  }
  void TearDown() override {
    // Row was handed to the control's tree, so the pointer is just cleared here, not deleted.
    Row = nullptr;
    ChartsTest::TearDown();
  }
  // An element with test parts under the keys, added to the template.
  template <class T>
  T* AddElement(std::initializer_list<const char*> keys) {
    auto element = std::make_unique<T>();
    for (const char* key : keys) element->SetPart(key, std::make_unique<TTestValuePart>());
    // The element is handed over to Item; the returned pointer serves for settings and for its
    // Index.
    return static_cast<T*>(Item.AddElement(std::move(element)));
  }
  // Fills the group, then puts the values into the group's copies by part key.
  void Fill(TGanttItemElem* element,
            std::vector<std::pair<const char*, std::unique_ptr<TCustomVal>>> values) {
    // GroupCreated must run before GroupPart, which looks up the copies made for the group. Parts
    // therefore have to be set on the element before Fill, and each key in values needs such a
    // part.
    Item.GroupCreated(Group.get());
    for (auto& [key, value] : values) GroupPart(element, key)->Put(std::move(value));
  }
  // Gives the group's copy, not the part set on the template element. The cast opens up Put,
  // Written and Refuse.
  TTestValuePart* GroupPart(TGanttItemElem* element, const char* key) {
    return dynamic_cast<TTestValuePart*>(element->GetRowPart(Group.get(), key));
  }
  // Null both for an empty position and for an element that is not a band.
  TKRGanttBand* RowBand(int index) { return dynamic_cast<TKRGanttBand*>(Row->GetElement(index)); }

  // Declared before Group, so it is destroyed after the group that was built on it.
  TDPTreeItemGantt Item;
  std::unique_ptr<TDSListGroup> Group;
  TKRGanttTreeCtrl* Control = nullptr;
  TKRGanttTreeItem* Row = nullptr;
};

TEST_F(GanttTemplateRowsTest, BandDatesFromTheRowsObject) {
  struct TCase {
    const char* Name;
    bool HasEnd;
    bool AddOneDay;
    bool EmptyStart;
    TDateTime Start, End;  // expected; End < 0: no band
  };
  const TDateTime m1 = Day(2026, 3, 1), m3 = Day(2026, 3, 3), m4 = Day(2026, 3, 4);
  // The stored end is 3 March in the three cases that have one. AddOneDay draws it as 4 March, and
  // an empty start sets both drawn dates to 0 even though the end has a value.
  const std::vector<TCase> cases = {
      {"no end part", false, false, false, 0, -1},
      {"plain", true, false, false, m1, m3},
      {"one day added", true, true, false, m1, m4},
      {"empty start", true, false, true, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Item itself is not rebuilt, so elements of earlier cases stay in it and the new band gets a
    // higher Index. The lookups below go by band->Index for that reason, not by 0.
    SetUp();
    auto* band = c.HasEnd ? AddElement<TGanttBand>({kGanttStartDP, kGanttEndDP})
                          : AddElement<TGanttBand>({kGanttStartDP});
    band->AddOneDay = c.AddOneDay;
    std::vector<std::pair<const char*, std::unique_ptr<TCustomVal>>> values;
    values.emplace_back(kGanttStartDP, c.EmptyStart ? Empty() : DateVal(m1));
    if (c.HasEnd) values.emplace_back(kGanttEndDP, DateVal(m3));
    Fill(band, std::move(values));
    const bool changed = Item.UpdateRowElements(Row, 0);
    if (c.End < 0) {
      EXPECT_EQ(Row->GetElement(band->Index), nullptr);
      EXPECT_FALSE(changed);
    } else {
      TKRGanttBand* drawn = RowBand(band->Index);
      ASSERT_NE(drawn, nullptr);
      EXPECT_EQ(drawn->StartDate, c.Start);
      EXPECT_EQ(drawn->EndDate, c.End);
      // A band whose dates are 0 does not count as moved, so the empty start reports no change
      // although a band exists.
      EXPECT_EQ(changed, c.End != 0);
      // The date parts are read by the row number passed to UpdateRowElements, here 0, and not
      // from the current row.
      EXPECT_EQ(GroupPart(band, kGanttStartDP)->Row(), 0);
      EXPECT_FALSE(GroupPart(band, kGanttStartDP)->IsCurrentRow());
      EXPECT_FALSE(Item.UpdateRowElements(Row, 0)) << "nothing moved the second time";
    }
    TearDown();
  }
}

TEST_F(GanttTemplateRowsTest, ColourAndEnabledPartsAndTheirWrongTypes) {
  struct TCase {
    const char* Name;
    // Functions instead of ready values: the case list is const and a unique_ptr in it could not
    // be moved out.
    std::function<std::unique_ptr<TCustomVal>()> Colour;   // nil: no part
    std::function<std::unique_ptr<TCustomVal>()> Enabled;  // nil: no part
    plat::TColor ExpectColour;
    std::uint8_t ExpectMoves;
    bool Raises;
  };
  // 255.7 is cut to 255, not rounded to 256. An enabled part that is false or empty brings the
  // moves down to 0, while true leaves the template's 2. A NaN and 1e12 end in the same typecast
  // error as an atom of the wrong type.
  const std::vector<TCase> cases = {
      {"template settings", nullptr, nullptr, 0x00FF00, 2, false},
      {"colour part", [] { return FloatVal(255.7); }, nullptr, 255, 2, false},
      {"enabled false", nullptr, [] { return LogicVal(false); }, 0x00FF00, 0, false},
      {"enabled true", nullptr, [] { return LogicVal(true); }, 0x00FF00, 2, false},
      {"enabled empty", nullptr, Empty, 0x00FF00, 0, false},
      {"colour not a float", [] { return DateVal(Day(2026, 1, 1)); }, nullptr, 0, 0, true},
      {"colour not a number", [] { return FloatVal(std::nan("")); }, nullptr, 0, 0, true},
      {"colour out of range", [] { return FloatVal(1e12); }, nullptr, 0, 0, true},
      {"enabled not a logic value", nullptr, [] { return FloatVal(1); }, 0, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetUp();
    auto* band = AddElement<TGanttBand>({kGanttStartDP, kGanttEndDP});
    band->Color = 0x00FF00;
    band->AllowedMoves = 2;
    // The optional parts have to be in place before Fill, like those given to AddElement.
    if (c.Colour) band->SetPart(kGanttColorDP, std::make_unique<TTestValuePart>());
    if (c.Enabled) band->SetPart(kGanttEnabledDP, std::make_unique<TTestValuePart>());
    std::vector<std::pair<const char*, std::unique_ptr<TCustomVal>>> values;
    values.emplace_back(kGanttStartDP, DateVal(Day(2026, 3, 1)));
    values.emplace_back(kGanttEndDP, DateVal(Day(2026, 3, 2)));
    if (c.Colour) values.emplace_back(kGanttColorDP, c.Colour());
    if (c.Enabled) values.emplace_back(kGanttEnabledDP, c.Enabled());
    Fill(band, std::move(values));
    if (c.Raises) {
      try {
        Item.UpdateRowElements(Row, 0);
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        // The text is compared so that some other exception does not pass for the typecast error.
        EXPECT_NE(std::string(e.what()).find("Invalid class typecast"), std::string::npos)
            << e.what();
      }
    } else {
      Item.UpdateRowElements(Row, 0);
      ASSERT_NE(RowBand(band->Index), nullptr);
      EXPECT_EQ(RowBand(band->Index)->Color, c.ExpectColour);
      EXPECT_EQ(RowBand(band->Index)->AllowedMoves, c.ExpectMoves);
      // Unlike the dates, the colour is taken from the current row.
      if (c.Colour) EXPECT_TRUE(GroupPart(band, kGanttColorDP)->IsCurrentRow());
    }
    TearDown();
  }
}

// Dragged by two days with AddOneDay, the band drawn up to 4 March stores 3 and 5 March.
TEST_F(GanttTemplateRowsTest, DraggedBandIsWrittenBackWithoutTheAddedDay) {
  auto* band = AddElement<TGanttBand>({kGanttStartDP, kGanttEndDP, kGanttLabelDP});
  band->AddOneDay = true;
  std::vector<std::pair<const char*, std::unique_ptr<TCustomVal>>> values;
  values.emplace_back(kGanttStartDP, DateVal(Day(2026, 3, 1)));
  values.emplace_back(kGanttEndDP, DateVal(Day(2026, 3, 3)));
  values.emplace_back(kGanttLabelDP, DateVal(Day(2026, 3, 1)));
  Fill(band, std::move(values));
  Item.UpdateRowElements(Row, 0);
  TKRGanttBand* drawn = RowBand(band->Index);
  ASSERT_NE(drawn, nullptr);
  EXPECT_FALSE(drawn->Label().Text().empty());
  // UpdateRowElements attaches this handler; calling it directly plays the end of a drag.
  ASSERT_TRUE(drawn->OnMoved);
  // The band was drawn from 1 to 4 March, the stored end of 3 March plus one day. It now spans 3
  // to 6 March.
  drawn->StartDate += 2;
  drawn->EndDate += 2;
  // Just the right edge moved, so the start is not written. The end goes back as 6 - 1 = 5 March.
  drawn->OnMoved(drawn, kBandRightEdge);
  EXPECT_TRUE(GroupPart(band, kGanttStartDP)->Written.empty());
  EXPECT_EQ(GroupPart(band, kGanttEndDP)->Written, std::vector<TDateTime>{Day(2026, 3, 5)});
  // With both edges the start is stored as drawn, since AddOneDay touches the end alone. The end
  // is written a second time, hence two entries.
  drawn->OnMoved(drawn, kBandLeftEdge | kBandRightEdge);
  EXPECT_EQ(GroupPart(band, kGanttStartDP)->Written, std::vector<TDateTime>{Day(2026, 3, 3)});
  EXPECT_EQ(GroupPart(band, kGanttEndDP)->Written.size(), 2u);
  // A write the store refuses passes its error on.
  GroupPart(band, kGanttEndDP)->Refuse = true;
  try {
    // The error raised in SetValue has to come out through OnMoved.
    drawn->OnMoved(drawn, kBandRightEdge);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("Нет прав на запись"), std::string::npos);
  }
}

TEST_F(GanttTemplateRowsTest, GraphOverAnEmptyListAndOverNoList) {
  auto* graphic = AddElement<TGanttGraphic>({kGanttDataDP, kGanttMaximumDP});
  graphic->LineWidth = 2;
  auto list = TInnerListVal::CreateEmpty();
  std::vector<std::pair<const char*, std::unique_ptr<TCustomVal>>> values;
  values.emplace_back(kGanttDataDP, std::move(list));
  values.emplace_back(kGanttMaximumDP, FloatVal(50));
  Fill(graphic, std::move(values));

  // The first update creates the graph, and that counts as a change.
  EXPECT_TRUE(Item.UpdateRowElements(Row, 0));
  auto* drawn = dynamic_cast<TKRGanttGraphic*>(Row->GetElement(graphic->Index));
  ASSERT_NE(drawn, nullptr);
  // The maximum comes from its part, the line width from the template's setting.
  EXPECT_EQ(drawn->VertScale().Max, 50);
  EXPECT_EQ(drawn->Curve()->Pen.Width, 2);
  ASSERT_EQ(drawn->Curve()->Points().Count(), 1) << "an empty list gives the point (0, 0)";
  EXPECT_EQ(drawn->Curve()->Points().GetItem(0).X, 0);

  // A value that is not a list is a wrong-typed value.
  GroupPart(graphic, kGanttDataDP)->Put(FloatVal(1));
  EXPECT_THROW(Item.UpdateRowElements(Row, 0), std::exception);
}

}  // namespace
}  // namespace kr::test
