// The property-inspector adapters of the Gantt tree and of a graph template: their properties
// with UIDs, categories and captions, each read from and written into the object.
#include "charts/gantt/gantt_adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/gantt/gantt_templates.h"
#include "components/grid/io_templ_prop.h"
#include "designer/properties/typed_props.h"
#include "platform/gui/font.h"
#include "ui/controls/text_container.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"
#include "gantt_tree_fixture.h"
#include "test_data_part.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using GanttAdaptersTest = GanttTreeFixture;

// The round trip runs in a fixed order: SetEntity binds the object, ReadValue pulls the field into
// the property, then SetValue and NotifyEdited push a new value back.
TEST_F(GanttAdaptersTest, TheTreeAdapterReadsAndWritesTheCurrentDateColour) {
  TGanttTreePropAdapter adapter;
  EXPECT_TRUE(adapter.Accepts(Tree));
  EXPECT_FALSE(adapter.Accepts(Form));
  ASSERT_EQ(1, adapter.GetPropCount());
  TCPropColor* colour = adapter.CurDateColor();
  EXPECT_EQ(std::string(ganttuid::kCurDateColor), colour->Uid());
  EXPECT_TEXT_EQ("Визуальные", colour->Category());
  EXPECT_TEXT_EQ("Цвет полоски  текущей даты", colour->Caption());
  adapter.SetEntity(Tree);
  colour->ReadValue();  // the read callback the adapter set
  // Nothing in this test sets a colour before the read, so the expected grey is the one the
  // fixture's panel starts with.
  EXPECT_EQ(0xC0C0C0, colour->Value());
  colour->SetValue(0x0000FF);
  colour->NotifyEdited();  // as an editor announces an edit
  // The adapter is bound to the tree, yet the value lands in the panel, so the check looks at the
  // panel's field and not at the property.
  EXPECT_EQ(0x0000FF, Panel()->CurDateColor) << "written on the change";
  adapter.SetEntity(nullptr);
}

TEST_F(GanttAdaptersTest, TheGraphAdapterReadsAndWritesEveryProperty) {
  struct TRow {
    const char* Uid;
    const char* Category;
    const char* Caption;
    // A pointer to member lets one loop reach a different field of the same graph on each pass; it
    // works because all six fields are std::int32_t.
    std::int32_t TGanttGraphic::*Field;
  };
  // Row order matters: rows[i] is compared with GetProp(i), so a property added or moved in the
  // adapter needs the same change here and in the literal 6 used below.
  const TRow rows[] = {
      {ganttuid::kGraphColor, "График", "Цвет 1", &TGanttGraphic::Color},
      {ganttuid::kGraphColor2, "График", "Цвет 2", &TGanttGraphic::Color2},
      {ganttuid::kGraphZLColor, "Линия нуля", "Цвет", &TGanttGraphic::ZLColor},
      {ganttuid::kGraphZLWidth, "Линия нуля", "Толщина", &TGanttGraphic::ZLWidth},
      {ganttuid::kGraphLineColor, "Линия обводки", "Цвет", &TGanttGraphic::LineColor},
      {ganttuid::kGraphLineWidth, "Линия обводки", "Толщина", &TGanttGraphic::LineWidth},
  };
  TGanttGraphic graph;
  TGanttBand band;
  TDPGanttGraphicPropAdapter adapter;
  EXPECT_TRUE(adapter.Accepts(&graph));
  EXPECT_FALSE(adapter.Accepts(&band));
  ASSERT_EQ(6, adapter.GetPropCount());
  // Each field gets its own number, 10 to 15, so a property wired to a neighbouring field reads a
  // wrong value. ZLWidth, at index 3, must read 13.
  for (int i = 0; i < 6; ++i) graph.*rows[i].Field = 10 + i;
  adapter.SetEntity(&graph);
  for (int i = 0; i < 6; ++i) {
    const TRow& row = rows[i];
    // Captions repeat between categories, so the UID is what tells a failing row apart.
    SCOPED_TRACE(row.Uid);
    comprops::TComPropCustom* prop = adapter.GetProp(i);
    EXPECT_EQ(std::string(row.Uid), prop->Uid());
    EXPECT_TEXT_EQ(row.Category, prop->Category());
    EXPECT_TEXT_EQ(row.Caption, prop->Caption());
    prop->ReadValue();  // the read callback the adapter set
    // The table does not say which kind a property is; the cast decides. What is not a colour must
    // be an integer property, or the assertion below ends the test.
    if (auto* colour = dynamic_cast<TCPropColor*>(prop)) {
      EXPECT_EQ(10 + i, colour->Value());
      // The written numbers, 100 to 105, never meet the seeded ones, so the check after the edit
      // cannot pass on the old field value.
      colour->SetValue(100 + i);
    } else {
      auto* number = dynamic_cast<TCPropInteger*>(prop);
      ASSERT_NE(nullptr, number);
      EXPECT_EQ(10 + i, number->Value());
      number->SetValue(100 + i);
    }
    prop->NotifyEdited();  // as an editor announces an edit
    EXPECT_EQ(100 + i, graph.*row.Field) << "written on the change";
  }
  adapter.SetEntity(nullptr);
}

// The band's properties in their order; a font change marks the label font as set, the shadow
// its style; the template learns the label part's value kind.
TEST_F(GanttAdaptersTest, TheBandAdapterReadsAndWritesEveryProperty) {
  TGanttBand band;
  TGanttGraphic graph;
  TDPGanttBandPropAdapter adapter;
  EXPECT_TRUE(adapter.Accepts(&band));
  EXPECT_FALSE(adapter.Accepts(&graph));
  // Each row holds UID, category and caption, with an icon name as an optional fourth entry. A
  // row's position is the index given to prop() below, so moving a row means renumbering those
  // calls and their casts.
  const std::vector<std::vector<std::string>> expected = {
      {ganttuid::kBandColor, "Полоска", "Цвет полоски"},
      {ganttuid::kBandFontColor, "Подпись\\Шрифт", "Цвет"},
      {ganttuid::kBandFontName, "Подпись\\Шрифт", "Имя"},
      {ganttuid::kBandBold, "Подпись\\Шрифт", "Жирный", "format-text-bold"},
      {ganttuid::kBandItalic, "Подпись\\Шрифт", "Наклонный", "format-text-italic"},
      {ganttuid::kBandShowBand, "Полоска", "Показывать", "xeyes"},
      {ganttuid::kBandShowLabel, "Подпись", "Показывать", "xeyes"},
      {ganttuid::kBandFontSize, "Подпись\\Шрифт", "Размер"},
      {ganttuid::kBandTemplate, "Подпись", "Шаблон"},
      {ganttuid::kBandLabelPlace, "Подпись", "Размещение", "format-left"},
      {ganttuid::kBandShadow, "Подпись\\Шрифт", "Тень", "shadow"},
  };
  // A fatal check, because the loop runs to the adapter's count and would index past the end of
  // the table if the adapter had more properties.
  ASSERT_EQ(static_cast<int>(expected.size()), adapter.GetPropCount());
  for (int i = 0; i < adapter.GetPropCount(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i][0], adapter.GetProp(i)->Uid());
    EXPECT_TEXT_EQ(expected[i][1], adapter.GetProp(i)->Category());
    EXPECT_TEXT_EQ(expected[i][2], adapter.GetProp(i)->Caption());
    // Rows of three entries leave the icon unchecked.
    if (expected[i].size() > 3) EXPECT_EQ(expected[i][3], adapter.GetProp(i)->Icon());
  }
  const auto prop = [&](int i) { return adapter.GetProp(i); };

  // Read: bold off and italic on show as such.
  band.Color = 0x123456;
  // ShowBand is turned off while ShowLabel is left alone, so the true expected from prop(6) is the
  // band's own default.
  band.ShowBand = false;
  band.LabelPlace = 2;
  band.LabelTemplate = "dd.mm";
  band.LabelOpts().Font()->SetStyle({plat::fsItalic});
  band.LabelOpts().Font()->SetSize(11);
  // The shadow bit is added to the current style so that the other bits stay as they were.
  band.LabelOpts().SetTextStyle(band.LabelOpts().TextStyle() | tsShadow);
  // The label part is what makes the template property report a value kind: its date class gives
  // the 3 expected below. The class is set before the move, since the pointer is empty afterwards,
  // and the part must be in the band before the properties are read.
  auto part = std::make_unique<TTestDataPart>();
  part->SetValueClass(&TAtomDate::ClassInfo());
  band.SetPart(kGanttLabelDP, std::move(part));
  adapter.SetEntity(&band);
  for (int i = 0; i < adapter.GetPropCount(); ++i) prop(i)->ReadValue();
  EXPECT_EQ(0x123456, dynamic_cast<TCPropColor*>(prop(0))->Value());
  // The font name was not set above, so this is the label font's initial name.
  EXPECT_TEXT_EQ("Tahoma", dynamic_cast<TCPropTextFont*>(prop(2))->Value());
  EXPECT_FALSE(dynamic_cast<TCPropBoolean*>(prop(3))->Value()) << "bold";
  EXPECT_TRUE(dynamic_cast<TCPropBoolean*>(prop(4))->Value()) << "italic";
  EXPECT_FALSE(dynamic_cast<TCPropBoolean*>(prop(5))->Value()) << "show band";
  EXPECT_TRUE(dynamic_cast<TCPropBoolean*>(prop(6))->Value()) << "show label";
  EXPECT_EQ(11, dynamic_cast<TCPropFontSize*>(prop(7))->Value());
  const comprops::TCIOTemplValue& templ =
      dynamic_cast<comprops::TCPropIOTempl*>(prop(8))->Value();
  EXPECT_EQ("dd.mm", templ.Template);
  EXPECT_EQ(3, templ.ValueKind) << "a date part";
  EXPECT_EQ(2, dynamic_cast<TCPropLabelPos*>(prop(9))->Value());
  EXPECT_TRUE(dynamic_cast<TCPropBoolean*>(prop(10))->Value()) << "shadow";

  // Write: each change reaches the band.
  band.LabelOpts().ModifyFlags = 0;
  dynamic_cast<TCPropColor*>(prop(1))->SetValue(0x00FF00);
  prop(1)->NotifyEdited();
  EXPECT_EQ(0x00FF00, band.LabelOpts().Font()->Color());
  // The flags were cleared just before the colour edit, so this bit comes from the edit and not
  // from the font changes made during setup.
  EXPECT_NE(0, band.LabelOpts().ModifyFlags & tmfFont) << "the font is stored";
  dynamic_cast<TCPropTextFont*>(prop(2))->SetValue("Arial");
  prop(2)->NotifyEdited();
  EXPECT_EQ("Arial", band.LabelOpts().Font()->Name());
  dynamic_cast<TCPropBoolean*>(prop(3))->SetValue(true);
  prop(3)->NotifyEdited();
  dynamic_cast<TCPropBoolean*>(prop(4))->SetValue(false);
  prop(4)->NotifyEdited();
  // The style starts as italic only; one edit adds bold, the next removes italic. Checking after
  // both shows that the italic edit keeps the bold set just before it.
  EXPECT_TRUE(band.LabelOpts().Font()->Style().Contains(plat::fsBold));
  EXPECT_FALSE(band.LabelOpts().Font()->Style().Contains(plat::fsItalic));
  dynamic_cast<TCPropFontSize*>(prop(7))->SetValue(14);
  prop(7)->NotifyEdited();
  EXPECT_EQ(14, band.LabelOpts().Font()->Size());
  dynamic_cast<TCPropBoolean*>(prop(5))->SetValue(true);
  prop(5)->NotifyEdited();
  EXPECT_TRUE(band.ShowBand);
  dynamic_cast<TCPropBoolean*>(prop(6))->SetValue(false);
  prop(6)->NotifyEdited();
  EXPECT_FALSE(band.ShowLabel);
  dynamic_cast<comprops::TCPropIOTempl*>(prop(8))->SetValue(comprops::TCIOTemplValue("hh:nn", "", 3));
  prop(8)->NotifyEdited();
  EXPECT_EQ("hh:nn", band.LabelTemplate);
  dynamic_cast<TCPropLabelPos*>(prop(9))->SetValue(0);
  prop(9)->NotifyEdited();
  EXPECT_EQ(0, band.LabelPlace);
  // Cleared again because the edits above have already raised flags; the style bit checked below
  // must come from the shadow edit alone.
  band.LabelOpts().ModifyFlags = 0;
  dynamic_cast<TCPropBoolean*>(prop(10))->SetValue(false);
  prop(10)->NotifyEdited();
  EXPECT_EQ(0u, band.LabelOpts().TextStyle() & tsShadow);
  EXPECT_NE(0, band.LabelOpts().ModifyFlags & tmfTextStyle) << "the style is stored";
  dynamic_cast<TCPropColor*>(prop(0))->SetValue(0x0000FF);
  prop(0)->NotifyEdited();
  EXPECT_EQ(0x0000FF, band.Color);
  adapter.SetEntity(nullptr);
}

// The label-place combo shows each value's item and writes the picked one back.
TEST_F(GanttAdaptersTest, TheLabelPlaceComboForEachValue) {
  // This property has no adapter or band behind it, so the checks concern only its own value and
  // its editor.
  TCPropLabelPos prop(ganttuid::kBandLabelPlace, "Подпись", "", "Размещение");
  EXPECT_EQ("format-left", prop.Icon());
  EXPECT_EQ(nullptr, prop.CreateBarEditor(nullptr));
  // The factory returns a raw pointer that the caller owns. The property is declared first and
  // therefore outlives the editor.
  std::unique_ptr<comprops::TListPropEditor> editor(prop.CreateListEditor(nullptr));
  auto* places = dynamic_cast<TLabelPlaceListEditor*>(editor.get());
  ASSERT_NE(nullptr, places);
  EXPECT_EQ(21, places->Combo()->Height());
  editor->BindProp(&prop);
  const char* captions[] = {"Слева", "Справа", "Внутри по центру"};
  // The value doubles as the index into captions: 0 is left, 1 right, 2 centred inside.
  for (std::uint8_t value = 0; value < 3; ++value) {
    SCOPED_TRACE(value);
    prop.SetValue(value);
    editor->ShowValue();
    ASSERT_NE(nullptr, places->Combo()->Selected());
    EXPECT_TEXT_EQ(captions[value], places->Combo()->Selected()->Text());
  }
  // Item data is one higher than the value it stands for: data 1 gives value 0. The loop left the
  // property at 2, so the 0 expected below can only come from this pick.
  places->Combo()->SelectByData(1);  // "Слева", then the combo's change as a pick fires it
  places->Combo()->OnChange(places->Combo());
  EXPECT_EQ(0, prop.Value());
  // The cell is the only link between the two properties, so the copy's value shows what
  // SetValueCell takes from it.
  TCellHolder cell = prop.GetValueCell();
  TCPropLabelPos copy;
  copy.SetValueCell(cell.get());
  EXPECT_EQ(0, copy.Value());
  editor->BindProp(nullptr);
}

}  // namespace
}  // namespace kr::test
