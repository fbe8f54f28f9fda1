// The Gantt item template and its element templates: defaults, which band keys are written, the
// stored form read back equal, element positions that survive removals and moves, copies, and
// stored records with an unknown element class, an unknown part class or a wrong-sized
// "AllowedMoves".
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "charts/gantt/gantt_templates.h"
#include "charts_fixture.h"
#include "components/data/data_part.h"
#include "components/parts/var_parts.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/font.h"
#include "storage/base/component_saver.h"

namespace kr::test {
namespace {

// The helpers are static and keep nothing, so each test builds its own templates and records.
class GanttTemplatesTest : public ChartsTest {
 protected:
  // The template's record, packed.
  static TCellHolder Save(TDPTreeItemGantt& item) {
    TObjMaker maker(TObjMaker::CreateNew);
    item.SaveToMaker(maker);
    // The packed tree passes to the holder, which owns it; callers lend it out with get().
    return TCellHolder(maker.DetachTree(true));
  }
  static void Load(TDPTreeItemGantt& item, PConstCell record) {
    TObjMaker maker;
    OpenCheckedRecord(record, maker);
    item.LoadFromMaker(maker);
  }
  // The keys of element record n (1-based) of a template record.
  static std::set<std::string> ElementKeys(PConstCell record, int n) {
    // Two records are opened in turn: the template's own, then the element list stored in it under
    // kGanttBandsKey.
    TObjMaker maker;
    OpenCheckedRecord(record, maker);
    PCell bands = TComponentSaver(&maker).ReadValue(kGanttBandsKey);
    // An ASSERT is not possible here, because it returns without a value and this function has a
    // result.
    EXPECT_NE(bands, nullptr);
    TObjMaker list;
    OpenCheckedRecord(bands, list);
    // Places the list on child n, so the reads below see that element's keys.
    TMakerChildScope child(list, n);
    std::set<std::string> keys;
    // Just the names listed here are looked for. A key newly added to the stored form must be
    // added here too, or the key tests will not notice it.
    for (const char* key :
         {"ItemClass", "Name", "StartDP", "EndDP", "LabelDP", "ColorDP", "EnabledDP", "DataDP",
          "MaximumDP", "Color", "VertRange", "AddOneDay", "LabelOpts", "ShowLabel", "ShowBand",
          "LabelTemplate", "LabelPlace", "AllowedMoves", "MouseTransparent", "Color2", "ZLColor",
          "ZLWidth", "LineColor", "LineWidth"}) {
      if (TComponentSaver(&list).ReadValue(key)) keys.insert(key);
    }
    return keys;
  }
  // A template record whose "Bands" children are the given element records; each element is
  // written by its function into a keyed record.
  using TWriter = std::function<void(TComponentSaver& saver)>;
  static TCellHolder Record(const std::vector<TWriter>& elements) {
    TObjMaker list(TObjMaker::CreateNew);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      // Children count from 1, so element 0 goes into child 1. The child has to be entered before
      // the writer runs, or its keys would land in the list's own record.
      TMakerChildScope child(list, static_cast<int>(i) + 1);
      TComponentSaver saver(&list);
      elements[i](saver);
    }
    TObjMaker maker(TObjMaker::CreateNew);
    // The list is packed first and then stored as a single value of the template record.
    TComponentSaver(&maker).WriteValue(kGanttBandsKey, list.DetachTree(true));
    return TCellHolder(maker.DetachTree(true));
  }
  static TWriter Element(const std::string& itemClass, const std::string& name) {
    return [=](TComponentSaver& saver) {
      // An empty class name leaves the key out altogether, which makes a record with a missing
      // class.
      if (!itemClass.empty()) saver.WriteValue("ItemClass", StringToCell(itemClass));
      saver.WriteValue("Name", StringToCell(name));
    };
  }
  // Gives list order, which may differ from the order of Index after moves.
  static std::vector<std::string> Names(const TDPTreeItemGantt& item) {
    std::vector<std::string> names;
    for (int i = 0; i < item.ElementCount(); ++i) names.push_back(item.Element(i)->Name);
    return names;
  }
  static std::unique_ptr<TGanttBand> Band(const std::string& name) {
    auto band = std::make_unique<TGanttBand>();
    band->Name = name;
    return band;
  }
};

TEST_F(GanttTemplatesTest, ElementsStartWithTheirDefaults) {
  // Neither element is added to a template, so these values come from construction alone.
  TGanttBand band;
  EXPECT_EQ(band.Color, 0xFF0000);
  EXPECT_EQ(band.VertRange[0], 0);
  EXPECT_EQ(band.VertRange[1], 0);
  EXPECT_FALSE(band.AddOneDay);
  EXPECT_TRUE(band.ShowLabel);
  EXPECT_TRUE(band.ShowBand);
  // Place 1 is to the right of the bar, as the label test of the band rows shows.
  EXPECT_EQ(band.LabelPlace, 1);
  // The sum of 1 for the left edge and 2 for the right edge: both may be dragged.
  EXPECT_EQ(band.AllowedMoves, 3);
  EXPECT_FALSE(band.MouseTransparent);
  ASSERT_NE(band.LabelOpts().Font(), nullptr);
  EXPECT_EQ(band.LabelOpts().Font()->Name(), "Tahoma");
  TGanttGraphic graphic;
  EXPECT_EQ(graphic.Color, 0xFF5050);
  EXPECT_EQ(graphic.Color2, 0xFF0000);
  EXPECT_EQ(graphic.ZLWidth, 0);
  EXPECT_EQ(graphic.LineWidth, 0);
}

// A band writes its settings only when they differ from the defaults; a graph writes all.
TEST_F(GanttTemplatesTest, BandKeysAreWrittenOnlyAwayFromTheDefaults) {
  TDPTreeItemGantt item;
  // Stays at its defaults and shows the smallest record a band can have here.
  item.AddElement(Band("План"));
  auto changed = Band("Факт");
  changed->VertRange[0] = 10;
  changed->VertRange[1] = 60;
  changed->AddOneDay = true;
  changed->ShowLabel = false;
  changed->ShowBand = false;
  changed->LabelTemplate = "%s";
  changed->LabelPlace = 2;
  changed->AllowedMoves = 1;
  changed->MouseTransparent = true;
  // The font itself is unchanged, so the flag alone decides that LabelOpts is written.
  changed->LabelOpts().ModifyFlags = tmfFont;  // as the property dialog marks a changed font
  item.AddElement(std::move(changed));
  item.AddElement(std::make_unique<TGanttGraphic>());
  TCellHolder record = Save(item);
  // Color belongs to the fixed keys: both bands still have the default colour, and it is written
  // all the same.
  const std::set<std::string> always{"ItemClass", "Name", "Color"};
  EXPECT_EQ(ElementKeys(record.get(), 1), always);
  EXPECT_EQ(ElementKeys(record.get(), 2),
            (std::set<std::string>{"ItemClass", "Name", "Color", "VertRange", "AddOneDay",
                                   "LabelOpts", "ShowLabel", "ShowBand", "LabelTemplate",
                                   "LabelPlace", "AllowedMoves", "MouseTransparent"}));
  // The graph is untouched as well, yet its colours and widths are all stored. No part keys appear
  // because no parts were set.
  EXPECT_EQ(ElementKeys(record.get(), 3),
            (std::set<std::string>{"ItemClass", "Name", "Color", "Color2", "ZLColor", "ZLWidth",
                                   "LineColor", "LineWidth"}));
}

TEST_F(GanttTemplatesTest, StoredTemplateReadsBackEqual) {
  TDPTreeItemGantt item;
  auto band = Band("План");
  band->Color = 0x123456;
  band->VertRange[0] = 5;
  band->VertRange[1] = 95;
  band->AddOneDay = true;
  // ShowBand is left alone on purpose of the check below: its key is then missing from the record,
  // and loading must still give true.
  band->ShowLabel = false;
  band->LabelTemplate = "[%s]";
  band->LabelPlace = 0;
  band->AllowedMoves = 2;
  band->MouseTransparent = true;
  band->LabelOpts().Font()->SetName("Courier New");
  // Without the flag the changed font name would not reach the record.
  band->LabelOpts().ModifyFlags = tmfFont;
  band->SetPart(kGanttStartDP, std::make_unique<TDPVar>());
  band->SetPart(kGanttEndDP, std::make_unique<TDPVar>());
  item.AddElement(std::move(band));
  auto graphic = std::make_unique<TGanttGraphic>();
  graphic->Name = "Загрузка";
  // The numbers differ from one another, so two keys swapped in saving or loading would show up.
  graphic->Color2 = 7;
  graphic->ZLWidth = 2;
  graphic->ZLColor = 3;
  graphic->LineWidth = 4;
  graphic->LineColor = 5;
  graphic->SetPart(kGanttDataDP, std::make_unique<TDPVar>());
  item.AddElement(std::move(graphic));
  TCellHolder record = Save(item);

  TDPTreeItemGantt loaded;
  Load(loaded, record.get());
  ASSERT_EQ(loaded.ElementCount(), 2);
  auto* readBand = dynamic_cast<TGanttBand*>(loaded.Element(0));
  ASSERT_NE(readBand, nullptr);
  EXPECT_EQ(readBand->Name, "План");
  EXPECT_EQ(readBand->Color, 0x123456);
  EXPECT_EQ(readBand->VertRange[0], 5);
  EXPECT_EQ(readBand->VertRange[1], 95);
  EXPECT_TRUE(readBand->AddOneDay);
  EXPECT_FALSE(readBand->ShowLabel);
  EXPECT_TRUE(readBand->ShowBand);
  EXPECT_EQ(readBand->LabelTemplate, "[%s]");
  EXPECT_EQ(readBand->LabelPlace, 0);
  EXPECT_EQ(readBand->AllowedMoves, 2);
  EXPECT_TRUE(readBand->MouseTransparent);
  EXPECT_EQ(readBand->LabelOpts().Font()->Name(), "Courier New");
  EXPECT_NE(dynamic_cast<TDPVar*>(readBand->GetPart(kGanttStartDP)), nullptr);
  EXPECT_NE(readBand->GetPart(kGanttEndDP), nullptr);
  // A part that was not set reads back as null, not as an empty part.
  EXPECT_EQ(readBand->GetPart(kGanttLabelDP), nullptr);
  auto* readGraphic = dynamic_cast<TGanttGraphic*>(loaded.Element(1));
  ASSERT_NE(readGraphic, nullptr);
  EXPECT_EQ(readGraphic->Name, "Загрузка");
  EXPECT_EQ(readGraphic->Color, 0xFF5050);
  EXPECT_EQ(readGraphic->Color2, 7);
  EXPECT_EQ(readGraphic->ZLWidth, 2);
  EXPECT_EQ(readGraphic->ZLColor, 3);
  EXPECT_EQ(readGraphic->LineWidth, 4);
  EXPECT_EQ(readGraphic->LineColor, 5);
  EXPECT_NE(readGraphic->GetPart(kGanttDataDP), nullptr);
  EXPECT_EQ(readGraphic->GetPart(kGanttMaximumDP), nullptr);
  // Saved again, the record is the same.
  TCellHolder again = Save(loaded);
  // The sizes must agree first, or memcmp could read past the end of the shorter record.
  ASSERT_EQ(CellSize(again.get()), CellSize(record.get()));
  // Comparing the bytes also covers stored data that the field checks above leave out.
  EXPECT_EQ(0, std::memcmp(again.get(), record.get(), CellSize(record.get())));
}

// A later add takes the position above the largest in use, never a position still held.
TEST_F(GanttTemplatesTest, PositionsSurviveRemovalsAndMoves) {
  TDPTreeItemGantt item;
  // There is no element list until the first add.
  EXPECT_EQ(item.Elements(), nullptr);
  TGanttItemElem* a = item.AddElement(Band("a"));
  TGanttItemElem* b = item.AddElement(Band("b"));
  TGanttItemElem* c = item.AddElement(Band("c"));
  EXPECT_EQ(a->Owner, &item);
  EXPECT_EQ(a->Index, 0);
  EXPECT_EQ(c->Index, 2);
  // Positions 1 and 2 remain in use. The next add gets 2 + 1 = 3 and does not fill the free 0, so
  // d cannot be taken for the removed a.
  item.RemoveElement(a);
  TGanttItemElem* d = item.AddElement(Band("d"));
  EXPECT_EQ(d->Index, 3);
  EXPECT_EQ(Names(item), (std::vector<std::string>{"b", "c", "d"}));
  // From b, c, d the first call gives b, d, c and the second d, b, c; the third finds d in front.
  item.MoveElementUp(d);
  item.MoveElementUp(d);
  item.MoveElementUp(d);  // first already: stays
  EXPECT_EQ(Names(item), (std::vector<std::string>{"d", "b", "c"}));
  item.MoveElementDown(c);  // last already: stays
  // b changes places with c, which turns d, b, c into d, c, b.
  item.MoveElementDown(b);
  EXPECT_EQ(Names(item), (std::vector<std::string>{"d", "c", "b"}));
  // Moves change the list order and leave Index alone, so group keys and row positions built from
  // it stay valid.
  EXPECT_EQ(d->Index, 3);
  EXPECT_EQ(b->Index, 1);
  // The key is Index followed by the part key. c is second in the list but still has Index 2, so
  // the key begins with 2.
  EXPECT_EQ(c->GroupKey(kGanttStartDP), "2StartDP");
}

// A copy holds new elements of the same classes, with the settings and copies of the parts,
// numbered afresh in list order.
TEST_F(GanttTemplatesTest, AssignCopiesElementsWithFreshPositions) {
  TDPTreeItemGantt source;
  TGanttItemElem* first = source.AddElement(Band("first"));
  auto graphic = std::make_unique<TGanttGraphic>();
  graphic->Name = "graph";
  graphic->LineWidth = 3;
  graphic->SetPart(kGanttDataDP, std::make_unique<TDPVar>());
  source.AddElement(std::move(graphic));
  auto band = Band("last");
  band->AddOneDay = true;
  band->VertRange[1] = 40;
  // No ModifyFlags here: a copy carries the font over even when the flag that saving looks at is
  // not set.
  band->LabelOpts().Font()->SetName("Arial");
  band->SetPart(kGanttStartDP, std::make_unique<TDPVar>());
  source.AddElement(std::move(band));
  // Leaves the source with positions 1 and 2, so the 0 and 1 expected in the copy prove the
  // renumbering.
  source.RemoveElement(first);

  TDPTreeItemGantt copy;
  // Must be gone afterwards: Assign replaces the elements and does not append to them.
  copy.AddElement(Band("old"));
  copy.Assign(&source);
  ASSERT_EQ(Names(copy), (std::vector<std::string>{"graph", "last"}));
  auto* copiedGraphic = dynamic_cast<TGanttGraphic*>(copy.Element(0));
  ASSERT_NE(copiedGraphic, nullptr);
  EXPECT_EQ(copiedGraphic->Index, 0);
  EXPECT_EQ(copiedGraphic->Owner, &copy);
  EXPECT_EQ(copiedGraphic->LineWidth, 3);
  ASSERT_NE(copiedGraphic->GetPart(kGanttDataDP), nullptr);
  // The pointers differ, so the copy has a part of its own and does not share the source's.
  EXPECT_NE(copiedGraphic->GetPart(kGanttDataDP), source.Element(0)->GetPart(kGanttDataDP));
  auto* copiedBand = dynamic_cast<TGanttBand*>(copy.Element(1));
  ASSERT_NE(copiedBand, nullptr);
  EXPECT_EQ(copiedBand->Index, 1);
  EXPECT_TRUE(copiedBand->AddOneDay);
  EXPECT_EQ(copiedBand->VertRange[1], 40);
  EXPECT_EQ(copiedBand->LabelOpts().Font()->Name(), "Arial");
  EXPECT_NE(copiedBand->GetPart(kGanttStartDP), nullptr);
}

// A child naming neither element class is skipped; an empty or missing class makes a band.
TEST_F(GanttTemplatesTest, UnknownElementClassIsSkipped) {
  TCellHolder record = Record({Element("TGanttBand", "a"), Element("TGanttPie", "b"),
                               Element("", "c"), Element("TGanttGraphic", "d")});
  TDPTreeItemGantt item;
  Load(item, record.get());
  ASSERT_EQ(Names(item), (std::vector<std::string>{"a", "c", "d"}));
  // This is c, whose record has no ItemClass.
  EXPECT_NE(dynamic_cast<TGanttBand*>(item.Element(1)), nullptr);
  EXPECT_NE(dynamic_cast<TGanttGraphic*>(item.Element(2)), nullptr);
  // d was the fourth child but gets position 2: the skipped child uses up no position.
  EXPECT_EQ(item.Element(2)->Index, 2);
}

TEST_F(GanttTemplatesTest, BadElementRecordsFailTheLoad) {
  // The first byte equals the accepted one-byte value, so the size is the only thing that can fail
  // the load.
  const std::uint8_t two[2] = {1, 0};
  const std::uint8_t one[1] = {1};
  struct TCase {
    const char* Name;
    TWriter Extra;
    const char* Error;  // nil: loads
  };
  // Builds a writer that stores a part record under the start key, with nothing in it but the
  // class name in field 1.
  auto part = [](const std::string& className) {
    return [=](TComponentSaver& saver) {
      TObjMaker entry(TObjMaker::CreateNew);
      entry.WriteString(1, className);
      saver.WriteValue(kGanttStartDP, entry.DetachTree(true));
    };
  };
  // Each bad record is paired with a good one of the same shape, which shows that the size or the
  // class name causes the error and not the way the record is built.
  const std::vector<TCase> cases = {
      {"one-byte moves",
       [&](TComponentSaver& s) { s.WriteValue("AllowedMoves", BytesToCell(one, 1)); }, nullptr},
      {"two-byte moves",
       [&](TComponentSaver& s) { s.WriteValue("AllowedMoves", BytesToCell(two, 2)); },
       "Несовпадение размера данных"},
      {"unknown part class", part("TDPNoSuchPart"), "Класс \"TDPNoSuchPart\" не зарегистрирован"},
      {"known part class", part("TDPVar"), nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TWriter head = Element("TGanttBand", "a");
    // The extra key goes into the same child as the class and name, so it is read as part of
    // element "a".
    TCellHolder record = Record({[&](TComponentSaver& s) {
      head(s);
      c.Extra(s);
    }});
    TDPTreeItemGantt item;
    if (c.Error) {
      try {
        Load(item, record.get());
        ADD_FAILURE() << "no error";
      } catch (const std::exception& e) {
        // Matching the text ties the failure to its cause; any other exception fails the case.
        EXPECT_NE(std::string(e.what()).find(c.Error), std::string::npos) << e.what();
      }
    } else {
      Load(item, record.get());
      ASSERT_EQ(item.ElementCount(), 1);
    }
  }
}

TEST_F(GanttTemplatesTest, GroupKeyInUseRaises) {
  TDPTreeItemGantt item;
  // The key has the form that GroupKey gives for the start part of an element at position 0.
  item.AddGroupPart(nullptr, "0StartDP", std::make_unique<TDPVar>());
  try {
    // The second part is new and just the key repeats, so the clash is found by key. The message
    // names that key.
    item.AddGroupPart(nullptr, "0StartDP", std::make_unique<TDPVar>());
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("В словаре уже имеется запись с таким именем '0StartDP'"),
              std::string::npos);
  }
}

TEST_F(GanttTemplatesTest, StoredFormLoadsTheGanttTemplate) {
  // Stored records refer to classes by name, so the template class has to be in the list of stored
  // classes.
  EXPECT_TRUE(StoredClassList().Contains(&TDPTreeItemGantt::ClassInfo()));
}

}  // namespace
}  // namespace kr::test
