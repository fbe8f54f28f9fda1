/*
 * Checks toolbars built from registered tools: how they are written to and read from a cell tree,
 * where their panels dock or float, and when they show. The fixture makes two dock hosts, two
 * actions, four tools and a manager that is handed plain pointers to those tools. A test places
 * tools by creating links, then either passes a record through SaveToRecord and LoadFromRecord or
 * calls ShowToolbars, which makes the panels and controls. Damaged records are written slot by
 * slot with TObjMaker and detached as a tree that the test itself must free. Availability changes
 * take effect through posted updates, so those tests run ProcessMessages before they look.
 */
#include "runtime/client/toolbar_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "foundation/base/errors.h"
#include "platform/exception.h"
#include "platform/gui/screen.h"
#include "platform/gui/test_font.h"
#include "runtime/client/docking.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/panel.h"

namespace kr {
namespace {

// What a tool of another plug-in keeps with a placement: a text in the link's own state.
struct TStateAttachment : plat::TObject {
  std::string Text;
};

// A tool with its own link state (sub-record 3), a panel as control and the panel's width as the
// link's data (as a property editor keeps its width). A state text "сбой" fails to load.
class TStateTool : public TSCTBTool {
 public:
  // The text becomes the GUID unchanged, which lets a test register a tool that differs from
  // another in letter case alone.
  explicit TStateTool(const std::string& guid) { FGUID = guid; }
  std::string GetCaption() const override { return "Состояние"; }
  std::string GetCategory() const override { return "Тест"; }
  // The toolbar's panel is used without a check, so it has to exist before a link makes its
  // control. The component set here is what ApplyLinkData and StoreLinkData later cast back to a
  // panel, so the two casts depend on this type.
  void CreateLinkControl(TToolLink& link) override {
    auto* panel = new TKRPanel();
    link.Toolbar()->Panel()->AddPanel(panel);
    link.SetComponent(panel);
  }
  // A link with no state, or with a state of another type, writes nothing into its sub-record.
  void SaveLinkState(TToolLink& link, TObjMaker& record) override {
    if (auto* state = dynamic_cast<TStateAttachment*>(link.Attachment())) record.WriteString(1, state->Text);
  }
  // The state is attached after the check, so a refused text leaves the link without a half-loaded
  // state, and the unique_ptr frees the rejected one. The error goes up to the record loader,
  // which the link cases below expect to drop this link and go on.
  void LoadLinkState(TToolLink& link, TObjMaker& record) override {
    auto state = std::make_unique<TStateAttachment>();
    state->Text = record.ReadString(1);
    if (state->Text == "сбой") RaiseError("сбой состояния");
    link.SetAttachment(std::move(state));
  }
  // A width of 0 or less leaves the control at the size it was made with. A stored 64 gives bounds
  // of 0, 0, 64, 20.
  void ApplyLinkData(TToolLink& link, TObjMaker& record) override {
    auto* panel = static_cast<TKRCustomPanel*>(link.Component());
    if (record.ReadInteger(1) > 0) panel->SetBounds(0, 0, record.ReadInteger(1), 20);
  }
  // The width comes from the living control, which must exist because the component is
  // dereferenced unchecked. A link saved before its toolbar has a panel has to keep its stored
  // data instead: the round-trip test relies on that for its value 77.
  void StoreLinkData(TToolLink& link, TObjMaker& record) override {
    record.WriteInteger(1, static_cast<TKRCustomPanel*>(link.Component())->Width());
  }
};

// Thirty-two hexadecimal digits followed by a name, the same shape as the GUID of an action tool.
const std::string kStateGUID = "0123456789ABCDEF0123456789ABCDEFСостояние";

// The headless window layer with a work panel holding two dock hosts, "Top" (registered first)
// and "Left", and a manager with the separator, two action tools and the state tool.
class ToolbarTest : public test::HeadlessAppTest {
 protected:
  // The order matters. Top is made before Left because the docking test expects a missing host to
  // be replaced by the first registered one. The actions precede the tools that wrap them, and the
  // tools precede the manager that lists them.
  void SetUp() override {
    plat::UseTestFont(true);  // the system's fonts would be loaded (and kept) otherwise
    HeadlessAppTest::SetUp();
    Work = std::make_unique<TKRPanel>();
    Work->SetBounds(0, 0, 100, 100);
    DockMan().SetWorkPanel(Work.get());
    Top = MakeHost("Top");
    Left = MakeHost("Left");
    SaveAction.reset(TKRAction::CreateNamed(nullptr, nullptr, "", "", "Сохранить", "Файл", "Save"));
    OpenAction.reset(TKRAction::CreateNamed(nullptr, nullptr, "", "", "Открыть", "Файл", "Open"));
    Tools = MakeTools();
    Manager = MakeManager(Tools);
  }
  // Runs backwards through SetUp: the manager goes before its tools, the tools before their
  // actions, and the dock manager lets go of the work panel before that is freed. Tests may have
  // freed some of these already; resetting an empty pointer does nothing.
  void TearDown() override {
    Manager.reset();
    Tools.Spacer.reset();
    Tools.Save.reset();
    Tools.Open.reset();
    Tools.State.reset();
    SaveAction.reset();
    OpenAction.reset();
    DockMan().SetWorkPanel(nullptr);
    Work.reset();
    HeadlessAppTest::TearDown();
    plat::UseTestFont(false);
  }

  // Kept as one set so that a test can make a second set with the same GUIDs and give it to a
  // second manager.
  struct TTools {
    std::unique_ptr<TSpacerTool> Spacer;
    std::unique_ptr<TActionTool> Save, Open;
    std::unique_ptr<TStateTool> State;
  };

  // The returned pointer gives access, not ownership: the host hangs under Work. A test that
  // deletes a host itself has to clear the fixture's pointer.
  TDockHostPanel* MakeHost(const std::string& name) {
    auto* host = new TDockHostPanel();
    host->SetParent(Work.get());
    host->SetHostName(name);
    return host;
  }
  // Each call makes new tools over the same two actions and the same state GUID. A record saved
  // with one set can therefore be resolved against another, while the tool pointers still tell the
  // sets apart.
  TTools MakeTools() {
    TTools tools;
    tools.Spacer = std::make_unique<TSpacerTool>();
    tools.Save = std::make_unique<TActionTool>(nullptr, SaveAction.get());
    tools.Open = std::make_unique<TActionTool>(nullptr, OpenAction.get());
    tools.State = std::make_unique<TStateTool>(kStateGUID);
    return tools;
  }
  // The order of registration fixes the indexes: separator 0, Save 1, Open 2, state tool 3. A tool
  // added by a test lands at 4.
  static std::unique_ptr<TSCToolbarManager> MakeManager(const TTools& tools) {
    auto manager = std::make_unique<TSCToolbarManager>();
    manager->AddTool(tools.Spacer.get());
    manager->AddTool(tools.Save.get());
    manager->AddTool(tools.Open.get());
    manager->AddTool(tools.State.get());
    return manager;
  }
  // The manager owns the toolbar. The returned pointer is good until the toolbar is removed or a
  // load replaces the manager's toolbars.
  TSCToolbar* AddToolbar(const std::string& caption) {
    TSCToolbar* toolbar = Manager->AddToolbar(std::make_unique<TSCToolbar>());
    toolbar->SetCaption(caption);
    return toolbar;
  }
  // The link is not deleted here. Its constructor enters it in both the tool and the toolbar, and
  // it disappears when either of them is freed, so a caller must not keep the pointer beyond that.
  static TToolLink* Place(TSCTBTool* tool, TSCToolbar* toolbar, bool flag = false) {
    auto* link = new TToolLink(tool, toolbar);
    link->Flag = flag;
    return link;
  }
  // The GUIDs come in toolbar order with repeats kept, so one comparison covers which links
  // survived, how many there are and their sequence.
  static std::vector<std::string> LinkGUIDs(const TSCToolbar* toolbar) {
    std::vector<std::string> guids;
    for (int i = 0; i < toolbar->GetLinkCount(); ++i) guids.push_back(toolbar->GetLink(i)->Tool()->GUID());
    return guids;
  }

  std::unique_ptr<TKRPanel> Work;
  TDockHostPanel* Top = nullptr;  // children of Work
  TDockHostPanel* Left = nullptr;
  // Held apart from the tools so that a test can free an action while the tool wrapping it lives
  // on.
  std::unique_ptr<TKRAction> SaveAction, OpenAction;
  TTools Tools;
  std::unique_ptr<TSCToolbarManager> Manager;
};

// Trees returned by SaveToRecord and DetachTree belong to the caller. The holder releases the
// whole tree through FreeCellTree, also when a failed ASSERT leaves the test early.
struct TTreeDeleter {
  void operator()(TCell* tree) const {
    PCellTree t = tree;
    FreeCellTree(t);
  }
};
using TTreeHolder = std::unique_ptr<TCell, TTreeDeleter>;

// Two trees are equal when their packed forms match byte for byte, wherever their cells lie in
// memory. Comparing the sizes first lets both buffers use the one size.
bool SameTree(PConstCellTree a, PConstCellTree b) {
  const std::size_t size = CellTreePackedSize(a);
  if (size != CellTreePackedSize(b)) return false;
  std::vector<std::uint8_t> x(size), y(size);
  CopyCellTreeTo(a, x.data(), size);
  CopyCellTreeTo(b, y.data(), size);
  return x == y;
}

TEST_F(ToolbarTest, ToolsCarryTheirGUIDsAndADuplicateIsRefused) {
  // An action tool's GUID is a fixed prefix followed by the action's name, here Save.
  EXPECT_EQ("419E5C2842AE44D8903B531D21C5DFCBSave", Tools.Save->GUID());
  EXPECT_EQ("Сохранить", Tools.Save->GetCaption());
  EXPECT_EQ("Файл", Tools.Save->GetCategory());
  EXPECT_EQ("D4CC50316BCB497B89480ED2A8731EC1", Tools.Spacer->GUID());
  EXPECT_EQ("——— Разделитель ———", Tools.Spacer->GetCaption());
  EXPECT_TRUE(Tools.Spacer->MultiplePlacements());
  EXPECT_FALSE(Tools.Save->MultiplePlacements());
  EXPECT_TRUE(Tools.Save->Available());

  // Wrapping the same action yields the same GUID, so this separate object must still be refused.
  TActionTool again(nullptr, SaveAction.get());
  try {
    Manager->AddTool(&again);
    FAIL() << "a second tool of one GUID was registered";
  } catch (const plat::Exception& e) {
    EXPECT_EQ("Повторный GUID", e.Message);
  }
  // The comparison is exact: another letter case is another tool.
  TStateTool lower("0123456789abcdef0123456789ABCDEFСостояние");
  // This tool is a local object and dies before TearDown frees the manager, so it also has to take
  // itself off the manager's list.
  Manager->AddTool(&lower);
  EXPECT_EQ(5, Manager->GetToolCount());
  EXPECT_EQ(&lower, Manager->GetTool(4));
}

TEST_F(ToolbarTest, RecordsRoundTripEveryToolbarSettingAndEveryLinksFlagStateAndData) {
  TSCToolbar* edit = AddToolbar("Правка");
  edit->SetHostName("Left");
  edit->SetHideWhenEmpty(true);
  edit->SetButtonSize(25);
  edit->SetFloatRect({10, 20, 60, 50});
  Place(Tools.Spacer.get(), edit, true);
  Place(Tools.Save.get(), edit, false);
  TToolLink* state = Place(Tools.State.get(), edit, true);
  auto attachment = std::make_unique<TStateAttachment>();
  attachment->Text = "ширина";
  state->SetAttachment(std::move(attachment));
  // No panel has been made, so there is no control to ask for its width and these values must
  // reach the record as they stand.
  state->Data().WriteInteger(1, 77);
  state->Data().WriteString(2, "данные");
  Place(Tools.Spacer.get(), edit, false);  // the separator stands twice
  AddToolbar("");                          // an empty floating toolbar with no links
  // The removed toolbar uses up number 3. Two toolbars are saved, yet the next number is 4, which
  // the loaded manager must take from the record, since counting its two toolbars would give 3.
  Manager->RemoveToolbar(AddToolbar("Удаляемая"));

  TTreeHolder saved(Manager->SaveToRecord());

  TTools tools = MakeTools();
  std::unique_ptr<TSCToolbarManager> loaded = MakeManager(tools);
  loaded->LoadFromRecord(saved.get());

  ASSERT_EQ(2, loaded->GetToolbarCount());
  EXPECT_EQ(4, loaded->NextToolbarNumber());
  const TSCToolbar* back = loaded->GetToolbar(0);
  EXPECT_EQ("Правка", back->Caption());
  EXPECT_EQ("Left", back->HostName());
  EXPECT_TRUE(back->HideWhenEmpty());
  EXPECT_EQ(25, back->ButtonSize());
  EXPECT_EQ((plat::TRect{10, 20, 60, 50}), back->FloatRect());
  ASSERT_EQ(4, back->GetLinkCount());
  // The expected pointers belong to the second set of tools, which shows that links are resolved
  // by GUID in the loading manager and not tied to the tools they were saved from.
  const std::vector<std::pair<TSCTBTool*, bool>> expected = {
      {tools.Spacer.get(), true}, {tools.Save.get(), false}, {tools.State.get(), true},
      {tools.Spacer.get(), false}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].first, back->GetLink(i)->Tool());
    EXPECT_EQ(expected[i].second, back->GetLink(i)->Flag);
  }
  // Both separator links, at positions 0 and 3, hang on the one separator tool of the new set.
  EXPECT_EQ(2, tools.Spacer->GetLinkCount());
  TToolLink* stateBack = back->GetLink(2);
  ASSERT_NE(nullptr, dynamic_cast<TStateAttachment*>(stateBack->Attachment()));
  EXPECT_EQ("ширина", static_cast<TStateAttachment*>(stateBack->Attachment())->Text);
  EXPECT_EQ(77, stateBack->Data().ReadInteger(1));
  EXPECT_EQ("данные", stateBack->Data().ReadString(2));

  const TSCToolbar* empty = loaded->GetToolbar(1);
  // Fields that were never set come back as the defaults of a new toolbar.
  EXPECT_EQ("", empty->Caption());
  EXPECT_EQ(0, empty->GetLinkCount());
  EXPECT_EQ(kDefaultToolButtonSize, empty->ButtonSize());
  EXPECT_EQ(plat::TRect{}, empty->FloatRect());

  // Saving right after loading gives the same record.
  TTreeHolder again(loaded->SaveToRecord());
  EXPECT_TRUE(SameTree(saved.get(), again.get()));
  loaded.reset();  // before its tools
}

// A toolbar record whose link list holds a good separator link, the link of the case and a good
// action link; the case decides whether its link survives.
struct TLinkCase {
  const char* Name;
  std::function<void(TObjMaker& links)> Write;  // writes slot 2 of the link list
  bool Survives;
};

// One manager loads the cases in turn. Each load must therefore discard the toolbar and links of
// the case before it, or the counts checked at the end of the loop would grow.
TEST_F(ToolbarTest, LinksThatNameNoToolOrDoNotReadAreDroppedAndReadingGoesOn) {
  const std::vector<TLinkCase> cases = {
      {"known tool",
       [](TObjMaker& m) { m.EnterChild(2); m.WriteString(1, kStateGUID); m.LeaveChild(); }, true},
      {"unknown GUID",
       [](TObjMaker& m) { m.EnterChild(2); m.WriteString(1, "FFFF"); m.LeaveChild(); }, false},
      {"GUID of another letter case",
       [](TObjMaker& m) {
         // This is the separator's GUID in small letters; lookup while loading is as exact as it
         // is in AddTool.
         m.EnterChild(2); m.WriteString(1, "d4cc50316bcb497b89480ed2a8731ec1"); m.LeaveChild();
       }, false},
      {"no GUID", [](TObjMaker& m) { m.EnterChild(2); m.WriteBoolean(2, true); m.LeaveChild(); }, false},
      {"GUID of the wrong kind",
       [](TObjMaker& m) { m.EnterChild(2); m.WriteInteger(1, 5); m.LeaveChild(); }, false},
      {"flag of the wrong kind",
       [](TObjMaker& m) {
         // The GUID is good, but an unreadable flag still costs the whole link.
         m.EnterChild(2); m.WriteString(1, kStateGUID); m.WriteString(2, "да"); m.LeaveChild();
       }, false},
      {"link state that fails to load",
       [](TObjMaker& m) {
         // Slot 3 of a link is the sub-record handed to LoadLinkState. A single LeaveChild undoes
         // the whole EnterPath, both levels of it, so the next EnterChild(2) starts from the link
         // list again and adds the GUID to the same link.
         m.EnterPath({2, 3}, true); m.WriteString(1, "сбой"); m.LeaveChild();
         m.EnterChild(2); m.WriteString(1, kStateGUID); m.LeaveChild();
       }, false},
      {"link state not a record: the tool's own reading is skipped",
       [](TObjMaker& m) {
         m.EnterChild(2); m.WriteString(1, kStateGUID); m.WriteInteger(3, 1); m.LeaveChild();
       }, true},
      {"not a record", [](TObjMaker& m) { m.WriteString(2, kStateGUID); }, false},
  };
  for (const TLinkCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker m(TObjMaker::CreateNew);
    // The path runs from the manager's toolbar list in slot 1, through its first toolbar, to that
    // toolbar's link list in slot 2.
    m.EnterPath({1, 1, 2}, true);
    m.EnterChild(1);
    m.WriteString(1, TSpacerTool::kGUID);
    m.LeaveChild();
    c.Write(m);
    m.EnterChild(3);
    m.WriteString(1, Tools.Open->GUID());
    m.LeaveChild();
    m.LeaveChild();
    TTreeHolder record(m.DetachTree(false));

    Manager->LoadFromRecord(record.get());
    ASSERT_EQ(1, Manager->GetToolbarCount());
    std::vector<std::string> want = {TSpacerTool::kGUID};
    if (c.Survives) want.push_back(kStateGUID);
    want.push_back(Tools.Open->GUID());
    EXPECT_EQ(want, LinkGUIDs(Manager->GetToolbar(0)));
    // The tool's own count is checked as well, so a dropped link may not stay registered with its
    // tool.
    EXPECT_EQ(c.Survives ? 1 : 0, Tools.State->GetLinkCount());
  }
}

// Damage at the toolbar and manager level: settings that cannot be meant are ignored, fields of
// the wrong kind are refused with the cell layer's error and leave no half-read toolbar behind.
struct TToolbarCase {
  const char* Name;
  std::function<void(TObjMaker& toolbar)> Write;
  const char* Error;  // nullptr: loads
  // This and the rectangle are the values expected after a successful load; the error cases do not
  // look at them.
  int ButtonSize;
  plat::TRect FloatRect;
};

TEST_F(ToolbarTest, DamagedToolbarFieldsAreIgnoredOrRefusedWithAClearError) {
  const plat::TRect none{};
  // Slot 1 holds the caption, 4 hide-when-empty, 5 the floating rectangle and 6 the button size.
  // Sizes of 0, -5 and 100000 give way to the default 30, while 35 is kept. A rectangle cell of
  // the wrong kind or length is ignored, unlike the other fields, where a wrong kind raises an
  // error.
  const std::vector<TToolbarCase> cases = {
      {"button size 0", [](TObjMaker& m) { m.WriteInteger(6, 0); }, nullptr, 30, none},
      {"negative button size", [](TObjMaker& m) { m.WriteInteger(6, -5); }, nullptr, 30, none},
      {"huge button size", [](TObjMaker& m) { m.WriteInteger(6, 100000); }, nullptr, 30, none},
      {"button size 35", [](TObjMaker& m) { m.WriteInteger(6, 35); }, nullptr, 35, none},
      {"rectangle of 8 bytes", [](TObjMaker& m) { m.WriteCell(5, PairToCell(3, 4)); }, nullptr, 30,
       none},
      {"rectangle as an integer", [](TObjMaker& m) { m.WriteInteger(5, 3); }, nullptr, 30, none},
      {"rectangle of 16 bytes",
       [](TObjMaker& m) { m.WriteCell(5, RectToCell(TRect{1, 2, 3, 4})); }, nullptr, 30,
       {1, 2, 3, 4}},
      {"caption of the wrong kind", [](TObjMaker& m) { m.WriteInteger(1, 7); },
       "Ячейка не является строкой", 30, none},
      {"button size of the wrong kind", [](TObjMaker& m) { m.WriteString(6, "30"); },
       "Ячейка не является целым числом", 30, none},
      {"hide-when-empty of the wrong kind", [](TObjMaker& m) { m.WriteInteger(4, 1); },
       "Ячейка не является булевым значением", 30, none},
  };
  for (const TToolbarCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // An earlier toolbar is present before each load, so the expected count of 0 after an error
    // shows that the old toolbars go even when the new record is refused.
    AddToolbar("прежняя");
    TObjMaker m(TObjMaker::CreateNew);
    m.EnterPath({1, 1}, true);
    // A good separator link goes in beside the damaged field. After an error the separator must
    // have no links, which shows that the links of a half-read toolbar are freed with it.
    m.EnterChild(2);
    m.EnterChild(1);
    m.WriteString(1, TSpacerTool::kGUID);
    // Leaves the link and the link list, so that the case writes its field at the level of the
    // toolbar.
    m.LeaveLevels(2);
    c.Write(m);
    m.LeaveChild();
    TTreeHolder record(m.DetachTree(false));

    if (c.Error) {
      try {
        Manager->LoadFromRecord(record.get());
        ADD_FAILURE() << "loaded";
      } catch (const plat::Exception& e) {
        EXPECT_EQ(c.Error, e.Message);
      }
      EXPECT_EQ(0, Manager->GetToolbarCount());
      EXPECT_EQ(0, Tools.Spacer->GetLinkCount());
      continue;
    }
    Manager->LoadFromRecord(record.get());
    ASSERT_EQ(1, Manager->GetToolbarCount());
    EXPECT_EQ(c.ButtonSize, Manager->GetToolbar(0)->ButtonSize());
    EXPECT_EQ(c.FloatRect, Manager->GetToolbar(0)->FloatRect());
    EXPECT_EQ(1, Manager->GetToolbar(0)->GetLinkCount());
  }
}

TEST_F(ToolbarTest, ManagerRecordsThatAreNotRecordsLoadNoToolbars) {
  struct TCase {
    const char* Name;
    std::function<void(TObjMaker&)> Write;
    int Toolbars;
    // A value of -1 means that the record gives no usable number, and the expected one is worked
    // out from the count before the load.
    int NextNumber;
  };
  const std::vector<TCase> cases = {
      {"empty record", [](TObjMaker&) {}, 0, -1},
      {"toolbar list not a record", [](TObjMaker& m) { m.WriteString(1, "x"); }, 0, -1},
      {"toolbar slots that are not records",
       [](TObjMaker& m) {
         // Slots 1 and 3 hold plain values and slot 2 is absent, so slot 4 alone becomes a
         // toolbar. The gaps must not end the reading early.
         m.EnterChild(1);
         m.WriteInteger(1, 1);
         m.WriteString(3, "x");
         m.EnterChild(4);
         m.WriteString(1, "Четвертая");
         m.LeaveLevels(2);
         m.WriteInteger(2, 9);
       }, 1, 9},
      {"next number below 1 keeps the loading's count",
       [](TObjMaker& m) { m.EnterPath({1, 1}, true); m.WriteString(1, "a"); m.LeaveChild(); m.WriteInteger(2, -3); },
       1, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    AddToolbar("прежняя");
    const int before = Manager->NextToolbarNumber();
    TObjMaker m(TObjMaker::CreateNew);
    c.Write(m);
    TTreeHolder record(m.DetachTree(false));
    Manager->LoadFromRecord(record.get());
    EXPECT_EQ(c.Toolbars, Manager->GetToolbarCount());
    // Numbers keep rising across the cases. In the last one the earlier toolbar takes 9 and leaves
    // 10 as the next; loading one toolbar makes it 11, and the stored -3 is ignored.
    EXPECT_EQ(c.NextNumber < 0 ? before + c.Toolbars : c.NextNumber, Manager->NextToolbarNumber());
  }
  // A null record acts like an empty one: the existing toolbars are removed and none are loaded.
  Manager->LoadFromRecord(nullptr);
  EXPECT_EQ(0, Manager->GetToolbarCount());
}

TEST_F(ToolbarTest, AStoredNextNumberAtTheTopOfTheRangeDoesNotOverflow) {
  TObjMaker m(TObjMaker::CreateNew);
  m.WriteInteger(2, std::numeric_limits<std::int32_t>::max());
  TTreeHolder record(m.DetachTree(false));
  Manager->LoadFromRecord(record.get());
  // The counter stays at 2147483647 instead of wrapping to a negative value. Both toolbars then
  // carry the same number, so numbers are not unique at the top of the range.
  for (int i = 0; i < 2; ++i) {
    TSCToolbar* toolbar = AddToolbar("новая");
    EXPECT_EQ(std::numeric_limits<int>::max(), toolbar->Number());
    EXPECT_EQ(std::numeric_limits<int>::max(), Manager->NextToolbarNumber());
  }
}

TEST_F(ToolbarTest, APanelDocksInItsNamedHostOrTheFirstOneAndFloatsWithoutAName) {
  struct TCase {
    const char* Name;
    std::string HostName;
    plat::TRect FloatRect;
    bool WithoutHosts;
    std::string DockedIn;  // empty: floats
  };
  const std::vector<TCase> cases = {
      {"named host", "Left", {}, false, "Left"},
      {"a host that no longer exists: the first registered", "Gone", {}, false, "Top"},
      {"no host name: floats at its rectangle", "", {30, 40, 70, 60}, false, ""},
      {"no host name and no rectangle: floats", "", {}, false, ""},
      {"a host name but no hosts at all: floats", "Left", {5, 5, 45, 25}, true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The hosts are not made again, so a case that deletes them has to stand last in the list.
    if (c.WithoutHosts) {
      delete Top;
      delete Left;
      Top = Left = nullptr;
    }
    TSCToolbar* toolbar = AddToolbar("Панель");
    toolbar->SetHostName(c.HostName);
    toolbar->SetFloatRect(c.FloatRect);
    Place(Tools.Save.get(), toolbar);
    Manager->ShowToolbars();

    TDockToolbar* panel = toolbar->Panel();
    ASSERT_NE(nullptr, panel);
    EXPECT_EQ("Панель", panel->Caption());
    EXPECT_TRUE(panel->Visible());
    // A floating panel has no host, which the comparison turns into the empty name used by the
    // floating cases.
    EXPECT_EQ(c.DockedIn, panel->GetHost() ? panel->GetHost()->HostName() : std::string());
    // The stored name follows the real outcome: Gone becomes Top once the panel docks there, and
    // Left becomes empty when no host is left.
    EXPECT_EQ(c.DockedIn, toolbar->HostName());  // the dock-changed event keeps it
    // The floating window keeps the stored place; its size follows the toolbar's content.
    if (c.DockedIn.empty() && c.FloatRect != plat::TRect{}) {
      EXPECT_EQ(c.FloatRect.TopLeft(), panel->GetScreenRect().TopLeft());
    }
    ASSERT_NE(nullptr, toolbar->GetLink(0)->Component());
    // Removing the toolbar leaves the manager empty, so ShowToolbars in the next case deals with
    // that case's toolbar alone.
    Manager->RemoveToolbar(toolbar);
  }
}

TEST_F(ToolbarTest, AFloatingRectangleOutOfAnyRangeStillPlacesTheWindowOnTheScreen) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const plat::TRect area = App().Screen().WorkAreaRect();
  // The first rectangle is 4294967295 wide, more than a signed 32-bit width can hold, so plain
  // subtraction would overflow. The next two lie at the far corners of the coordinate range, and
  // the last has a valid origin but is far wider than the screen.
  const std::vector<plat::TRect> rects = {
      {kMin, kMin, kMax, kMax},
      {kMax - 10, kMax - 10, kMax, kMax},
      {kMin, kMin, kMin + 10, kMin + 10},
      {0, 0, kMax, 20},
  };
  for (const plat::TRect& rect : rects) {
    SCOPED_TRACE(testing::Message() << rect.Left << "," << rect.Top << "," << rect.Right << ","
                                    << rect.Bottom);
    TObjMaker m(TObjMaker::CreateNew);
    m.EnterPath({1, 1}, true);
    m.EnterChild(2);
    m.EnterChild(1);
    m.WriteString(1, TSpacerTool::kGUID);
    m.LeaveLevels(2);
    // No host name is written, so the toolbar floats and its window is placed from this rectangle.
    m.WriteCell(5, RectToCell(TRect{rect.Left, rect.Top, rect.Right, rect.Bottom}));
    m.LeaveChild();
    TTreeHolder record(m.DetachTree(false));
    Manager->LoadFromRecord(record.get());
    Manager->ShowToolbars();
    TDockWindow* window = Manager->GetToolbar(0)->Panel()->Window();
    ASSERT_NE(nullptr, window);
    const plat::TRect placed = window->GetScreenRect();
    EXPECT_LE(placed.Width(), area.Width());
    EXPECT_LE(placed.Height(), area.Height());
    // The window need not lie wholly inside the work area; it must overlap it and be no larger
    // than it.
    EXPECT_FALSE(plat::IntersectRect(placed, area).IsEmpty());
  }
}

TEST_F(ToolbarTest, HideWhenEmptyFollowsAvailabilityAfterThePostedUpdate) {
  TSCToolbar* toolbar = AddToolbar("Скрываемая");
  toolbar->SetHideWhenEmpty(true);
  Place(Tools.Save.get(), toolbar);
  Place(Tools.Open.get(), toolbar);
  TSCToolbar* always = AddToolbar("Всегда");
  Place(Tools.Open.get(), always);
  Tools.Save->SetAvailable(false);
  Tools.Open->SetAvailable(false);
  // Clears the updates posted by the two changes above, so that the later queue count starts from
  // nothing.
  App().ProcessMessages();
  Manager->ShowToolbars();
  EXPECT_FALSE(toolbar->Panel()->Visible());
  EXPECT_TRUE(always->Panel()->Visible());  // without hide-when-empty it shows anyway

  // Both tools change before the loop runs: one update per toolbar, and only then the panel shows.
  Tools.Save->SetAvailable(true);
  Tools.Open->SetAvailable(true);
  // Open stands on both toolbars and Save on one, which makes three changes of placements. The
  // hiding toolbar posts once for its two, so two messages wait in all.
  EXPECT_EQ(2u, Queued());
  EXPECT_FALSE(toolbar->Panel()->Visible());
  App().ProcessMessages();
  EXPECT_TRUE(toolbar->Panel()->Visible());

  Tools.Save->SetAvailable(false);
  App().ProcessMessages();
  EXPECT_TRUE(toolbar->Panel()->Visible());  // Open is still available
  Tools.Open->SetAvailable(false);
  App().ProcessMessages();
  EXPECT_FALSE(toolbar->Panel()->Visible());

  // A toolbar freed while its update is posted: the update finds nothing.
  Tools.Save->SetAvailable(true);
  // The posted update outlives its toolbar here, so its handler must find out that the target is
  // gone and not use a stale pointer.
  Manager->RemoveToolbar(toolbar);
  App().ProcessMessages();
  EXPECT_EQ(1, Manager->GetToolbarCount());
}

TEST_F(ToolbarTest, LinkControlsAreMadeWithTheirDataSizedAndRefreshedIntoTheRecord) {
  TSCToolbar* toolbar = AddToolbar("Размеры");
  TToolLink* save = Place(Tools.Save.get(), toolbar);
  TToolLink* spacer = Place(Tools.Spacer.get(), toolbar);
  TToolLink* state = Place(Tools.State.get(), toolbar);
  state->Data().WriteInteger(1, 64);
  Manager->ShowToolbars();

  auto* button = dynamic_cast<TKRCustomPanel*>(save->Component());
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(SaveAction.get(), button->Action());
  EXPECT_EQ(30, button->GetLayoutWidth());
  EXPECT_EQ(30, button->GetLayoutHeight());
  EXPECT_NE(nullptr, spacer->Component());
  auto* statePanel = static_cast<TKRCustomPanel*>(state->Component());
  EXPECT_EQ(64, statePanel->Width());  // the data reached the new control

  // The new size has to reach controls that already exist, without the panel being made again.
  toolbar->SetButtonSize(20);
  EXPECT_EQ(20, button->GetLayoutWidth());
  EXPECT_EQ(20, button->GetLayoutHeight());

  // The control's current state is written, not the data it was made with.
  statePanel->SetBounds(0, 0, 90, 20);
  TTreeHolder record(Manager->SaveToRecord());
  TObjMaker m(TObjMaker::CreateOn, record.get(), false);
  // The path goes through the toolbar list, the first toolbar and its link list to the third link,
  // the state tool's, whose data is in slot 4. The width there must be the 90 of the control, not
  // the 64 it was made with.
  m.EnterPath({1, 1, 2, 3, 4}, true);
  EXPECT_EQ(90, m.ReadInteger(1));

  // A panel freed from outside (its parent went): the links forget their controls, and the next
  // EnsurePanel makes new ones.
  delete toolbar->Panel();
  // The toolbar and its links are told of the deletion; otherwise they would keep pointers to
  // freed controls.
  EXPECT_EQ(nullptr, toolbar->Panel());
  EXPECT_EQ(nullptr, save->Component());
  EXPECT_EQ(nullptr, state->Component());
  toolbar->EnsurePanel();
  ASSERT_NE(nullptr, save->Component());
  // The button size belongs to the toolbar, so the new button gets the 20 set earlier and not the
  // default 30.
  EXPECT_EQ(20, static_cast<TKRCustomPanel*>(save->Component())->GetLayoutWidth());
}

TEST_F(ToolbarTest, FreeingAToolOrAnActionLeavesNoPlacementBehind) {
  TSCToolbar* toolbar = AddToolbar("Панель");
  Place(Tools.Spacer.get(), toolbar);
  Place(Tools.State.get(), toolbar);
  Place(Tools.Save.get(), toolbar);
  Manager->ShowToolbars();

  // The tool is freed while registered and placed. It must leave the manager's list, which drops
  // from 4 to 3, and take its link out of the toolbar without disturbing the order of the others.
  Tools.State.reset();
  EXPECT_EQ(3, Manager->GetToolCount() );
  EXPECT_EQ((std::vector<std::string>{TSpacerTool::kGUID, Tools.Save->GUID()}), LinkGUIDs(toolbar));

  // The tool survives its action and has to keep its GUID, because the save and load that follow
  // still find the Save link by it and bring back both links.
  SaveAction.reset();
  EXPECT_EQ(nullptr, Tools.Save->Action());
  TTreeHolder record(Manager->SaveToRecord());
  Manager->LoadFromRecord(record.get());
  EXPECT_EQ(2, Manager->GetToolbar(0)->GetLinkCount());

  // The manager goes before its tools: the tools forget it.
  Manager.reset();
  // TearDown frees the tools after this, and a tool still pointing at the manager would reach into
  // freed memory when it signs off.
  EXPECT_EQ(nullptr, Tools.Save->ToolList());
  EXPECT_EQ(0, Tools.Save->GetLinkCount());
}

}  // namespace
}  // namespace kr
