// The property-inspector adapters of the Gantt tree and of a graph template: their properties
// with UIDs, categories and captions, each read from and written into the object.
#include "charts/gantt/gantt_adapters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "charts/gantt/gantt_templates.h"
#include "designer/properties/typed_props.h"
#include "gantt_tree_fixture.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using GanttAdaptersTest = GanttTreeFixture;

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
  EXPECT_EQ(0xC0C0C0, colour->Value());
  colour->SetValue(0x0000FF);
  colour->NotifyEdited();  // as an editor announces an edit
  EXPECT_EQ(0x0000FF, Panel()->CurDateColor) << "written on the change";
  adapter.SetEntity(nullptr);
}

TEST_F(GanttAdaptersTest, TheGraphAdapterReadsAndWritesEveryProperty) {
  struct TRow {
    const char* Uid;
    const char* Category;
    const char* Caption;
    std::int32_t TGanttGraphic::*Field;
  };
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
  for (int i = 0; i < 6; ++i) graph.*rows[i].Field = 10 + i;
  adapter.SetEntity(&graph);
  for (int i = 0; i < 6; ++i) {
    const TRow& row = rows[i];
    SCOPED_TRACE(row.Uid);
    comprops::TComPropCustom* prop = adapter.GetProp(i);
    EXPECT_EQ(std::string(row.Uid), prop->Uid());
    EXPECT_TEXT_EQ(row.Category, prop->Category());
    EXPECT_TEXT_EQ(row.Caption, prop->Caption());
    prop->ReadValue();  // the read callback the adapter set
    if (auto* colour = dynamic_cast<TCPropColor*>(prop)) {
      EXPECT_EQ(10 + i, colour->Value());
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

}  // namespace
}  // namespace kr::test
