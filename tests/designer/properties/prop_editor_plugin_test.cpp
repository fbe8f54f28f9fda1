// The property-editor plug-in in a designer's session on the headless back end, over adapters of
// the test's own (a size-and-colour adapter of labels and panels, a hint adapter of labels, an
// image adapter) that count what they read and write: the tools and the window show the first
// entity's values and only the common properties, an edit reaches every selected entity, F11
// twice keeps one window, a change made elsewhere shows within one period, showing writes
// nothing, text being typed in the window outlives a tick, a tick with nothing shown reads
// nothing, an image tool has no control, an edit after an entity was freed goes to those left,
// a tool's width comes back with its tool bar, and one UID in two adapters fails the session's
// opening.
#include "designer/properties/prop_editor_plugin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"
#include "components/base/prop_editor_panel.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/properties/color_choosers.h"
#include "designer/properties/simple_grid.h"
#include "designer/properties/typed_props.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/keys.h"
#include "platform/gui/timers.h"
#include "prop_host_fixture.h"
#include "runtime/client/docking.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using comprops::TComPropCustom;
using test::Utf8;

constexpr const char* kWidthUid = "5D0A6E2F3B7C4F0E9A1B2C3D4E5F6071";
constexpr const char* kColorUid = "5D0A6E2F3B7C4F0E9A1B2C3D4E5F6072";
constexpr const char* kHintUid = "5D0A6E2F3B7C4F0E9A1B2C3D4E5F6073";
constexpr const char* kImageUid = "5D0A6E2F3B7C4F0E9A1B2C3D4E5F6074";

// What the test adapters read from and wrote into entities.
struct TAdapterCounts {
  int Reads = 0;
  int Writes = 0;
};
TAdapterCounts& Counts() {
  static TAdapterCounts counts;
  return counts;
}

TKRCustomPanel* ControlOf(TObject* entity) {
  auto* scenario = dynamic_cast<TCustomScenarioEntity*>(entity);
  return scenario ? dynamic_cast<TKRCustomPanel*>(scenario->GetControl()) : nullptr;
}

bool IsLabelOrPanel(TObject* object) {
  return dynamic_cast<TDecorLabel*>(object) || dynamic_cast<TDecorPanel*>(object);
}

// Width and background colour of labels and panels.
class TTestBoxAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTestBoxAdapter, comprops::TComPropAdapter)
  TTestBoxAdapter() {
    FWidth = static_cast<TCPropInteger*>(AddProp(
        std::make_unique<TCPropInteger>(kWidthUid, "Визуальные\\Размер", "", "%03 Ширина")));
    FColor = static_cast<TCPropColor*>(
        AddProp(std::make_unique<TCPropColor>(kColorUid, "Визуальные", "", "Цвет фона")));
  }
  bool Accepts(TObject* object) const override { return IsLabelOrPanel(object); }
  void ReadProp(TComPropCustom* prop) override {
    TKRCustomPanel* control = ControlOf(Entity());
    if (!control) return;
    ++Counts().Reads;
    if (prop == FWidth) FWidth->SetValue(control->Width());
    if (prop == FColor) FColor->SetValue(static_cast<std::int32_t>(control->Color()));
  }
  void WriteProp(TComPropCustom* prop) override {
    TKRCustomPanel* control = ControlOf(Entity());
    if (!control) return;
    ++Counts().Writes;
    if (prop == FWidth) {
      control->SetBounds(control->Left(), control->Top(), FWidth->Value(), control->Height());
    }
    if (prop == FColor) control->SetColor(static_cast<plat::TColor>(FColor->Value()));
  }

 private:
  TCPropInteger* FWidth = nullptr;
  TCPropColor* FColor = nullptr;
};

// The hint of labels only.
class TTestHintAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTestHintAdapter, comprops::TComPropAdapter)
  TTestHintAdapter() {
    FHint = static_cast<TCPropString*>(
        AddProp(std::make_unique<TCPropString>(kHintUid, "Общие", "", "Подсказка")));
  }
  bool Accepts(TObject* object) const override { return dynamic_cast<TDecorLabel*>(object); }
  void ReadProp(TComPropCustom* prop) override {
    if (TKRCustomPanel* control = ControlOf(Entity()); control && prop == FHint) {
      ++Counts().Reads;
      FHint->SetValue(control->Hint());
    }
  }
  void WriteProp(TComPropCustom* prop) override {
    if (TKRCustomPanel* control = ControlOf(Entity()); control && prop == FHint) {
      ++Counts().Writes;
      control->SetHint(FHint->Value());
    }
  }

 private:
  TCPropString* FHint = nullptr;
};

// A picture property, of no entity here: only its tool matters.
class TTestImageAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTestImageAdapter, comprops::TComPropAdapter)
  TTestImageAdapter() {
    AddProp(std::make_unique<TCPropImage>(kImageUid, "Визуальные", "", "Изображение"));
  }
  bool Accepts(TObject*) const override { return false; }
};

// A second adapter with the width's UID.
class TTestDuplicateAdapter : public comprops::TComPropAdapter {
 public:
  KR_CLASS(TTestDuplicateAdapter, comprops::TComPropAdapter)
  TTestDuplicateAdapter() {
    AddProp(std::make_unique<TCPropInteger>(kWidthUid, "Другое", "", "Ширина"));
  }
  bool Accepts(TObject*) const override { return false; }
};

// Counts the firings of a signal.
class TFireCounter : public TObject {
 public:
  explicit TFireCounter(TSignal& signal) : FSignal(signal) {
    FSignal.Connect(SignalHandler<&TFireCounter::Heard>(this));
  }
  ~TFireCounter() override { FSignal.DisconnectObject(this); }
  int Count = 0;

 private:
  void Heard(TObject*, std::intptr_t) { ++Count; }
  TSignal& FSignal;
};

class PropEditorPluginTest : public test::PropHostTest {
 protected:
  void SetUp() override {
    // The program's manager with the test's adapters, before the session opens.
    comprops::MakeGlobalPropMan();
    comprops::GlobalPropMan()->RegisterAdapters({&TTestBoxAdapter::ClassInfo(),
                                                 &TTestHintAdapter::ClassInfo(),
                                                 &TTestImageAdapter::ClassInfo()});
    Counts() = {};
    test::PropHostTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = TPropEditorPlugin::Instance();
    ASSERT_NE(nullptr, Plugin);
    Form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(nullptr, Form);
    Label = AddEntity<TDecorLabel>(Form, Form, {10, 10, 110, 40});
    Panel = AddEntity<TDecorPanel>(Form, Form, {10, 60, 210, 160});
    ControlOf(Label)->SetColor(0x00FF00);
    ControlOf(Panel)->SetColor(0x0000FF);
    Run();
  }
  void TearDown() override {
    test::PropHostTest::TearDown();
    comprops::FreeGlobalPropMan();
  }

  void Select(std::vector<TScenarioEntity*> entities) {
    TScenarioSelection* selection = Session()->Selection();
    while (selection->GetCount() > 0) selection->RemoveEntity(selection->GetItem(0));
    selection->SetSelected(nullptr);
    for (TScenarioEntity* entity : entities) selection->AddEntity(entity);
    Run();
  }
  // A tool bar docked at the top holding the tools of the UIDs, its panel made.
  TSCToolbar* PlaceTools(const std::vector<std::string>& uids) {
    TSCToolbarManager* manager = Session()->ToolbarManager();
    TSCToolbar* bar = manager->AddToolbar(std::make_unique<TSCToolbar>());
    bar->SetHostName(kDockHostTopName);
    for (const std::string& uid : uids) {
      TPropTool* tool = Plugin->FindTool(uid);
      EXPECT_NE(nullptr, tool) << uid;
      if (tool) new TToolLink(tool, bar);
    }
    bar->EnsurePanel();
    Run();
    return bar;
  }
  static TToolLink* LinkOf(TPropTool* tool) {
    return tool && tool->GetLinkCount() > 0 ? tool->GetLink(0) : nullptr;
  }
  TIntegerTBEditor* WidthTool() {
    TToolLink* link = LinkOf(Plugin->FindTool(kWidthUid));
    return link ? dynamic_cast<TIntegerTBEditor*>(TPropTool::EditorOf(*link)) : nullptr;
  }
  // The value a tool's property shows.
  std::int32_t ToolWidth() {
    return static_cast<TCPropInteger*>(Plugin->FindTool(kWidthUid)->Prop())->Value();
  }
  // F11 on the main window.
  void PressF11() {
    App->MainForm()->SetFocus();
    Run();
    Key(plat::VK_F1 + 10);
  }
  TPropEditorPanelCustom* WindowPanel() {
    return Plugin->DialogBind() ? Plugin->DialogBind()->Panel() : nullptr;
  }
  // The value the window's row of the UID shows; -1 without a visible row.
  std::int32_t RowWidth() {
    TPropEditorPanelCustom* panel = WindowPanel();
    TPropRecord* row = panel ? panel->FindRow(kWidthUid) : nullptr;
    if (!row || !row->Visible()) return -1;
    return static_cast<TCPropInteger*>(row->Prop)->Value();
  }
  int WindowCount() {
    int count = 0;
    TMainPanel* main = App->GetMainPanel();
    for (int i = 0; i < main->ControlCount(); ++i) {
      if (dynamic_cast<TKRPropHostDialog*>(main->Controls(i))) ++count;
    }
    return count;
  }

  TPropEditorPlugin* Plugin = nullptr;
  TDesignForm* Form = nullptr;
  TDecorLabel* Label = nullptr;
  TDecorPanel* Panel = nullptr;
};

TEST_F(PropEditorPluginTest, ADesignerSessionGetsTheActionAndOneDisabledToolPerProperty) {
  TKRAction* action = Plugin->Action();
  ASSERT_NE(nullptr, action);
  EXPECT_TEXT_EQ("Редактор свойств", action->Caption());
  EXPECT_TEXT_EQ("Редактор свойств", action->Hint());
  EXPECT_EQ("object::::view", action->ImageAddr());
  EXPECT_EQ("A637EC816C16E4FE58708C2B5BEEB31F4", action->Name());
  EXPECT_EQ(plat::TextToShortCut("F11"), action->ShortCut());
  EXPECT_TRUE(action->Enabled());
  TToolList& tools = Session()->ToolbarManager()->ToolList();
  EXPECT_NE(nullptr, tools.FindByGUID(TActionTool::kGUIDPrefix + action->Name()));
  ASSERT_EQ(4, Plugin->ToolCount());
  for (const char* uid : {kWidthUid, kColorUid, kHintUid, kImageUid}) {
    TPropTool* tool = Plugin->FindTool(uid);
    ASSERT_NE(nullptr, tool) << uid;
    EXPECT_EQ(tool, tools.FindByGUID(uid));
    EXPECT_FALSE(tool->Available());
    EXPECT_FALSE(tool->Prop()->Enabled());
  }
  TPropTool* width = Plugin->FindTool(kWidthUid);
  EXPECT_TEXT_EQ("Ширина", width->GetCaption());
  EXPECT_TEXT_EQ("Свойства\\Визуальные\\Размер", width->GetCategory());
  EXPECT_EQ("types\\NUMBERS 41", width->GetImageAddr());

  // Closing undoes it all; the next session is a user's, which gets nothing.
  App->StopSession();
  EXPECT_FALSE(action->Enabled());
  EXPECT_EQ(0, Plugin->ToolCount());
  EXPECT_EQ(nullptr, Plugin->ToolProps());
  App->StartSession(true, TUserLoginInfo{"admin", "250963", lkUser, ""});
  Run();
  EXPECT_FALSE(action->Enabled());
  EXPECT_EQ(0, Plugin->ToolCount());
}

TEST_F(PropEditorPluginTest, PanelAndLabelShareTheirCommonPropertiesAndAToolWritesBoth) {
  PlaceTools({kWidthUid, kColorUid, kHintUid});
  TPropTool* hint = Plugin->FindTool(kHintUid);
  Select({Label, Panel});

  // Only what both have; the values are the first entity's (the label's).
  ASSERT_NE(nullptr, Plugin->GetSelectionMap());
  EXPECT_NE(nullptr, Plugin->GetSelectionMap()->FindProp(kWidthUid));
  EXPECT_EQ(nullptr, Plugin->GetSelectionMap()->FindProp(kHintUid));
  EXPECT_TRUE(Plugin->FindTool(kWidthUid)->Available());
  EXPECT_TRUE(Plugin->FindTool(kColorUid)->Available());
  EXPECT_FALSE(hint->Available());
  EXPECT_EQ(100, ToolWidth());
  ASSERT_NE(nullptr, WidthTool());
  EXPECT_EQ(100, static_cast<int>(WidthTool()->Spin()->Value()));
  EXPECT_EQ(0x00FF00, static_cast<TCPropColor*>(Plugin->FindTool(kColorUid)->Prop())->Value());
  EXPECT_TRUE(Plugin->RefreshTimer()->Enabled());

  // The label alone has its hint.
  Select({Label});
  EXPECT_TRUE(hint->Available());

  // Typed into the tool's spin edit: written into both entities.
  Select({Label, Panel});
  TypeInto(WidthTool()->Spin()->Edit(), "150", plat::VK_RETURN);
  EXPECT_EQ(150, ControlOf(Label)->Width());
  EXPECT_EQ(150, ControlOf(Panel)->Width());
  EXPECT_EQ(150, ToolWidth());
  // The heights stay.
  EXPECT_EQ(30, ControlOf(Label)->Height());
  EXPECT_EQ(100, ControlOf(Panel)->Height());

  // A colour picked in the colour tool's palette: both take it.
  auto* colour =
      dynamic_cast<TColorTBEditor*>(TPropTool::EditorOf(*LinkOf(Plugin->FindTool(kColorUid))));
  ASSERT_NE(nullptr, colour);
  Click(colour->Button());
  ASSERT_TRUE(colour->Button()->Popup()->IsOpen());
  TKRSimpleGrid* grid = colour->Button()->PaletteGrid();
  const plat::TRect cell = grid->CellRect({1, 1});
  ClickAt(grid->ClientPanel()->ClientToScreen(
      {(cell.Left + cell.Right) / 2, (cell.Top + cell.Bottom) / 2}));
  const plat::TColor picked = colour->Button()->Color();
  EXPECT_NE(plat::TColor{0x00FF00}, picked);
  EXPECT_EQ(picked, ControlOf(Label)->Color());
  EXPECT_EQ(picked, ControlOf(Panel)->Color());
}

TEST_F(PropEditorPluginTest, AnEditInTheWindowReachesEverySelectedEntity) {
  Select({Panel, Label});
  PressF11();
  TPropEditorPanelCustom* panel = WindowPanel();
  ASSERT_NE(nullptr, panel);
  EXPECT_TEXT_EQ("Выделено 2 объектов", panel->HeaderText());
  EXPECT_EQ(200, RowWidth());  // the panel's, selected first
  EXPECT_EQ(nullptr, panel->FindRow(kHintUid));
  TPropRecord* row = panel->FindRow(kWidthUid);
  ASSERT_NE(nullptr, row);
  auto* editor = dynamic_cast<TIntegerListEditor*>(row->Editor);
  ASSERT_NE(nullptr, editor);
  TypeInto(editor->Spin()->Edit(), "77", plat::VK_RETURN);
  EXPECT_EQ(77, ControlOf(Panel)->Width());
  EXPECT_EQ(77, ControlOf(Label)->Width());
  EXPECT_EQ(77, RowWidth());
}

TEST_F(PropEditorPluginTest, AnImagePropertysToolMakesNoControlAndTheOthersTakeTheButtonSize) {
  TSCToolbar* bar = PlaceTools({kImageUid, kWidthUid, kColorUid});
  TToolLink* image = LinkOf(Plugin->FindTool(kImageUid));
  ASSERT_NE(nullptr, image);
  EXPECT_EQ(nullptr, image->Component());
  EXPECT_EQ(nullptr, TPropTool::EditorOf(*image));
  // The tool bar holds the width's control only.
  TToolLink* width = LinkOf(Plugin->FindTool(kWidthUid));
  ASSERT_NE(nullptr, width->Component());
  auto* sizer = dynamic_cast<TKRToolSizer*>(width->Component());
  ASSERT_NE(nullptr, sizer);
  EXPECT_EQ(static_cast<plat::TWinControl*>(bar->Panel()), sizer->Parent());
  EXPECT_EQ(spMinimum, sizer->VertPolicy());
  EXPECT_EQ(kDefaultToolButtonSize, sizer->Constraints().MinHeight);
  // A button is at least as wide as high.
  auto* button = dynamic_cast<TKRCustomButton*>(LinkOf(Plugin->FindTool(kColorUid))->Component());
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(kDefaultToolButtonSize, button->Constraints().MinHeight);
  EXPECT_EQ(kDefaultToolButtonSize, button->Constraints().MinWidth);
  EXPECT_EQ(spMinimum, button->HorzPolicy());
  // The tool bar's button size, when it changes, sizes them again.
  bar->SetButtonSize(24);
  EXPECT_EQ(24, sizer->Constraints().MinHeight);
  EXPECT_EQ(24, button->Constraints().MinWidth);
}

TEST_F(PropEditorPluginTest, F11TwiceBringsTheOpenWindowToTheFront) {
  Select({Label});
  PressF11();
  TKRPropHostDialog* window = Plugin->Window();
  ASSERT_NE(nullptr, window);
  EXPECT_TRUE(window->Visible());
  EXPECT_EQ(App->GetMainPanel(), window->Parent());
  EXPECT_EQ(0, window->Buttons());
  EXPECT_TRUE(window->KeepState);
  EXPECT_EQ(100, RowWidth());
  EXPECT_EQ(1, WindowCount());

  PressF11();
  EXPECT_EQ(window, Plugin->Window());
  EXPECT_EQ(1, WindowCount());

  // Closed by the designer: the binding goes and F11 opens a new window.
  window->Close();
  Run();
  EXPECT_EQ(nullptr, Plugin->DialogBind());
  EXPECT_EQ(0, WindowCount());
  PressF11();
  EXPECT_NE(nullptr, Plugin->Window());
  EXPECT_EQ(1, WindowCount());

  // The session's end takes the open window with it.
  App->StopSession();
  Run();
  EXPECT_EQ(nullptr, Plugin->Window());
  EXPECT_EQ(0, WindowCount());
}

TEST_F(PropEditorPluginTest, TheWindowKeepsItsBoundsApartFromOtherHostedEditors) {
  Select({Label});
  PressF11();
  TKRPropHostDialog* window = Plugin->Window();
  ASSERT_NE(nullptr, window);
  window->SetBounds(window->Left(), window->Top(), 333, 222);
  window->Close();
  Run();
  ASSERT_EQ(nullptr, Plugin->Window());
  // Another hosted editor without a name of its own keeps its bounds meanwhile.
  {
    auto other = std::make_unique<TKRPropHostDialog>();
    other->KeepState = true;
    other->SetParent(App->GetMainPanel());
    other->SetVisible(true);
    Run();
    other->SetBounds(0, 0, 517, 411);
  }
  Run();
  PressF11();
  window = Plugin->Window();
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(333, window->Width());
  EXPECT_EQ(222, window->Height());
}

TEST_F(PropEditorPluginTest, AValueChangedElsewhereShowsWithinOnePeriodAndShowingWritesNothing) {
  PlaceTools({kWidthUid, kHintUid});
  Select({Label});
  PressF11();
  ASSERT_NE(nullptr, WindowPanel());
  EXPECT_EQ(100, RowWidth());
  ControlOf(Label)->SetBounds(10, 10, 123, 30);
  ControlOf(Label)->SetHint("новая");
  Run();
  EXPECT_EQ(100, ToolWidth());  // nothing reads before the period is over
  Clock->Advance(kPropRefreshInterval);
  Run();
  EXPECT_EQ(123, ToolWidth());
  EXPECT_EQ(123, static_cast<int>(WidthTool()->Spin()->Value()));
  EXPECT_EQ(123, RowWidth());
  EXPECT_TEXT_EQ("новая", static_cast<TCPropString*>(Plugin->FindTool(kHintUid)->Prop())->Value());
  // Selecting, opening, every tick and every showing wrote nothing back.
  for (int i = 0; i < 3; ++i) {
    Clock->Advance(kPropRefreshInterval);
    Run();
  }
  Select({Label, Panel});
  EXPECT_EQ(0, Counts().Writes);
  EXPECT_EQ(123, ControlOf(Label)->Width());
  EXPECT_EQ(200, ControlOf(Panel)->Width());
}

TEST_F(PropEditorPluginTest, TextBeingTypedInTheWindowOutlivesATickThatFindsNoChange) {
  Select({Label});
  PressF11();
  ASSERT_NE(nullptr, WindowPanel());
  TPropRecord* row = WindowPanel()->FindRow(kHintUid);
  ASSERT_NE(nullptr, row);
  auto* editor = dynamic_cast<TStringListEditor*>(row->Editor);
  ASSERT_NE(nullptr, editor);
  editor->Edit()->SetFocus();
  Run();
  Backend->TypeText(Utf8("подсказка"));
  Run();
  Clock->Advance(kPropRefreshInterval);
  Run();
  Key(plat::VK_RETURN);
  EXPECT_TEXT_EQ("подсказка", ControlOf(Label)->Hint());
  // A value that did change meanwhile is shown, typing or not.
  ControlOf(Label)->SetHint("другая");
  Clock->Advance(kPropRefreshInterval);
  Run();
  EXPECT_TEXT_EQ("другая", editor->Edit()->Text().Text());
}

TEST_F(PropEditorPluginTest, WithTheWindowClosedAndNoToolPlacedATickReadsNothing) {
  TFireCounter ticks(Plugin->RefreshedSignal());
  Select({Label, Panel});
  EXPECT_TRUE(Plugin->RefreshTimer()->Enabled());
  Counts().Reads = 0;
  Clock->Advance(kPropRefreshInterval);
  Run();
  EXPECT_EQ(1, ticks.Count);
  EXPECT_EQ(0, Counts().Reads);

  // With one tool placed, a tick reads that property of the first entity only.
  PlaceTools({kWidthUid});
  Counts().Reads = 0;
  Clock->Advance(kPropRefreshInterval);
  Run();
  EXPECT_EQ(2, ticks.Count);
  EXPECT_EQ(1, Counts().Reads);
}

TEST_F(PropEditorPluginTest, NothingSelectedDisablesThePlacedToolsAndStopsTheTimer) {
  TSCToolbar* bar = PlaceTools({kWidthUid, kColorUid});
  bar->SetHideWhenEmpty(true);
  Select({Label});
  PressF11();
  EXPECT_TRUE(Plugin->FindTool(kWidthUid)->Available());
  EXPECT_TRUE(Plugin->RefreshTimer()->Enabled());
  EXPECT_TRUE(bar->Panel()->Visible());

  Select({});
  EXPECT_FALSE(Plugin->FindTool(kWidthUid)->Available());
  EXPECT_FALSE(Plugin->FindTool(kColorUid)->Available());
  EXPECT_FALSE(Plugin->RefreshTimer()->Enabled());
  EXPECT_EQ(nullptr, Plugin->GetSelectionMap());
  // The tool bar that hides when empty follows.
  EXPECT_FALSE(bar->Panel()->Visible());
  TPropEditorPanelCustom* panel = WindowPanel();
  ASSERT_NE(nullptr, panel);
  EXPECT_TEXT_EQ("Ничего не выделено", panel->HeaderText());
  EXPECT_EQ(-1, RowWidth());
  // An edit with nothing selected goes nowhere.
  TCPropInteger edit(kWidthUid, "Визуальные\\Размер");
  edit.SetValue(5);
  Plugin->ApplyProp(&edit);
  EXPECT_EQ(0, Counts().Writes);
}

TEST_F(PropEditorPluginTest, AnEditForAnEntityFreedSinceTheLastRefreshGoesToThoseLeft) {
  PlaceTools({kWidthUid});
  Select({Label, Panel});
  // The label goes; its deselection is announced later, and the tool is edited before that.
  FreeEntity(Label);
  Label = nullptr;
  WidthTool()->Spin()->SetValue(60);
  EXPECT_EQ(60, ControlOf(Panel)->Width());
  Run();
  EXPECT_EQ(60, ToolWidth());
}

TEST_F(PropEditorPluginTest, AToolsWidthComesBackWithItsToolBarAndDamagedWidthsAreIgnored) {
  TSCToolbar* bar = PlaceTools({kWidthUid});
  auto* sizer = dynamic_cast<TKRToolSizer*>(LinkOf(Plugin->FindTool(kWidthUid))->Component());
  ASSERT_NE(nullptr, sizer);
  const std::int32_t madeWidth = sizer->GetLayoutWidth();
  ASSERT_NE(170, madeWidth);
  sizer->SetLayoutWidth(170);
  TSCToolbarManager* manager = Session()->ToolbarManager();
  PCellTree saved = manager->SaveToRecord();
  ASSERT_NE(nullptr, saved);
  manager->RemoveToolbar(bar);
  manager->LoadFromRecord(saved);
  manager->ShowToolbars();
  Run();
  auto* again = dynamic_cast<TKRToolSizer*>(LinkOf(Plugin->FindTool(kWidthUid))->Component());
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(170, again->GetLayoutWidth());
  manager->RemoveToolbar(manager->GetToolbar(0));

  // The stored width is the placement's keyed "ToolSize"; another kind or a width out of range
  // leaves the tool as made, and a keyed record that cannot be searched drops the placement as
  // one of an unknown tool.
  struct Case {
    const char* label;
    PCell value;  // nil: a damaged keyed record
    bool placed;
  };
  const Case cases[] = {
      {"text", StringToCell("170"), true},
      {"zero", IntegerToCell(0), true},
      {"negative", IntegerToCell(-5), true},
      {"huge", IntegerToCell(kMaxPropToolWidth + 1), true},
      {"an entry that is no record", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TObjMaker maker(TObjMaker::CreateNew);
    maker.EnterChild(1);
    {
      TMakerChildScope toolbar(maker, 1);
      maker.WriteString(1, "Панель");
      TMakerChildScope links(maker, 2);
      TMakerChildScope link(maker, 1);
      maker.WriteString(1, kWidthUid);
      TMakerChildScope state(maker, 3);
      if (c.value) {
        StoreKeyedValue(maker, kPropToolSizeKey, c.value);
      } else {
        maker.WriteInteger(2, 170);
      }
    }
    maker.LeaveChild();
    PCellTree record = maker.DetachTree(true);
    manager->LoadFromRecord(record);
    FreeCellTree(record);
    manager->ShowToolbars();
    Run();
    ASSERT_EQ(1, manager->GetToolbarCount());
    TToolLink* placed = LinkOf(Plugin->FindTool(kWidthUid));
    EXPECT_EQ(c.placed, placed != nullptr);
    if (placed) {
      auto* made = dynamic_cast<TKRToolSizer*>(placed->Component());
      ASSERT_NE(nullptr, made);
      EXPECT_EQ(madeWidth, made->GetLayoutWidth());
    }
    manager->RemoveToolbar(manager->GetToolbar(0));
  }
  FreeCellTree(saved);
}

TEST_F(PropEditorPluginTest, OneUidInTwoAdaptersFailsTheSessionsOpening) {
  App->StopSession();
  comprops::GlobalPropMan()->RegisterAdapter(&TTestDuplicateAdapter::ClassInfo());
  EXPECT_THROW_MSG(App->StartSession(true, TUserLoginInfo{"admin", "250963", lkDesigner, ""}),
                   plat::Exception, "Повторный GUID");
  EXPECT_EQ(0, Plugin->ToolCount());
  EXPECT_EQ(nullptr, Plugin->ToolProps());
  EXPECT_FALSE(Plugin->Action()->Enabled());
}

}  // namespace
}  // namespace kr
