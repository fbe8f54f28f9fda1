// The client session's designer half: run mode, toolbar actions, design menus, the layout store
// and the designer desktop.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "foundation/registry/config_store.h"
#include "runtime/session/client_session.h"
#include "runtime/client/toolbar_manager.h"
#include "storage/base/component_saver.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/desktop.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/panel.h"
#include "ui/controls/size_editor.h"
#include "foundation/registry/registry.h"
#include "runtime/client/client_application.h"
#include "runtime/client/docking.h"
#include "platform/gui/test_font.h"
#include "desktop_answer.h"
#include "omui/om_fixture.h"
#include "session_fixture.h"
#include "shell_fixture.h"

namespace kr {
namespace {

using test::ShellTest;

// An entity standing for the design-menu kind it is given; its design caption can be set.
class TMenuKindEntity : public TScenarioEntity {
 public:
  KR_CLASS(TMenuKindEntity, TScenarioEntity)
  explicit TMenuKindEntity(plat::TComponent* owner = nullptr, int kind = 0)
      : TScenarioEntity(owner), Kind(kind) {}
  // The session picks the design menu by this number: kind 2 is read back through DesignMenu(2)
  // and matched against bit 0x04 of an action's kinds. Kind 0 on an entity with a parent entity
  // lets the parent's kind decide.
  int GetContainerKind() const override { return Kind; }
  std::string GetDesignCaption() override {
    // With the flag off, the base class's caption gives the header text « TMenuKindEntity » that
    // the menu tests compare with. With the flag on and OwnCaption left empty, the session has to
    // fall back on the bare class name.
    return UseOwnCaption ? OwnCaption : TScenarioEntity::GetDesignCaption();
  }
  int Kind;
  bool UseOwnCaption = false;
  std::string OwnCaption;
};

// Sets just the name and the kind; the other login fields keep their defaults. The name matters
// beyond display, because the per-user painter is stored under a key ending in it.
TUserLoginInfo Login(const std::string& user, std::uint8_t kind) {
  TUserLoginInfo info;
  info.UserName = user;
  info.LoginKind = kind;
  return info;
}

// A design-selectable panel on a window of its own.
struct TSelectableHost {
  // The window is a member and both owns and parents the panel, so the panel goes with the host
  // and nothing here deletes it. Panel must not be used once the host has left its scope.
  TSelectableHost() {
    Window.SetBounds(0, 0, 200, 150);
    Window.ShowOnScreen();
    Panel = new TKRPanel(&Window);
    Panel->SetParent(&Window);
    Panel->SetOptions(poDesignAware | poDesignSelectable);
  }
  plat::TWinControl Window;
  TKRPanel* Panel;
};

// Base for the tests that build sessions directly, without an application. Actions and entities
// made through the helpers belong to Owner, sessions to Sessions, so a test may leave both to
// TearDown, which fixes the order in which they go.
class ClientSessionDesignTest : public ShellTest {
 protected:
  void TearDown() override {
    // Sessions go first because they hold plain pointers to the actions and selected entities that
    // Owner frees further down. The sizing frames and the design mode are global to the control
    // library: left as they are, they would carry over into the next test.
    Sessions.clear();
    SizeEditors().Clear();
    SetDesignMode(false);
    Owner.reset();
    ShellTest::TearDown();
  }
  TClientSession& NewSession(const std::string& user = "Иванов", std::uint8_t kind = lkDesigner) {
    // Held through unique_ptr so that the returned reference stays valid when a later call makes
    // the vector grow; the layout tests keep two sessions open at once. Clearing Sessions ends
    // that validity.
    Sessions.push_back(std::make_unique<TClientSession>(Login(user, kind)));
    return *Sessions.back();
  }
  // The kinds argument is a mask in which bit n stands for menu kind n: 0x04 is 1 << 2, so kind 2,
  // and 0x04 | 0x08 = 0x0C puts the action among the candidates of kinds 2 and 3.
  TDesignAction* Action(const std::string& name, const std::string& caption,
                        std::uint8_t kinds) {
    return new TDesignAction(Owner.get(), 0, nullptr, "", "", caption, name, kinds);
  }
  // An empty name is passed on purpose by some callers: the session then has to derive one from
  // the caption when the action becomes a toolbar tool. Such an action carries no kind mask, so it
  // is a candidate for no design menu.
  TKRAction* PlainAction(const std::string& name, const std::string& caption) {
    auto* action = new TKRAction(Owner.get());
    action->SetName(name);
    action->SetCaption(caption);
    return action;
  }

  std::unique_ptr<plat::TComponent> Owner = std::make_unique<plat::TComponent>();
  std::vector<std::unique_ptr<TClientSession>> Sessions;
};

// --- Run mode ---

TEST_F(ClientSessionDesignTest, DesignFlagsSwitchRunModeAndTellOnlyOnChange) {
  TClientSession& session = NewSession();
  ASSERT_TRUE(session.IsRunMode());
  std::vector<std::string> events;
  // Both watchers write to one shared vector, so it records the order between the two signals as
  // well as how often they fired. Two separate counters could not show that "save" comes before
  // "mode".
  struct TWatch : TObject {
    std::vector<std::string>* Events;
    std::string Name;
    void Fired(TObject*, std::intptr_t) { Events->push_back(Name); }
  } save, mode;
  save.Events = mode.Events = &events;
  save.Name = "save";
  mode.Name = "mode";
  session.SaveSignal().Connect(SignalHandler<&TWatch::Fired>(&save));
  session.ModeChangedSignal().Connect(SignalHandler<&TWatch::Fired>(&mode));

  // Run mode holds while both flags are off, and the steps build on one another, so they can't be
  // reordered. After the fifth step both flags are on; turning the designer desktop off in the
  // sixth changes nothing, since edit mode still keeps run mode away. The seventh clears the last
  // flag and brings "save" and then "mode". Leaving run mode gives "mode" alone.
  struct TStep {
    const char* What;
    bool Edit;
    bool Value;
    std::vector<std::string> Events;
    bool RunMode;
  } steps[] = {
      {"edit on", true, true, {"mode"}, false},
      {"edit on again", true, true, {}, false},
      {"edit off", true, false, {"save", "mode"}, true},
      {"designer desktop on", false, true, {"mode"}, false},
      {"edit on beside it", true, true, {}, false},
      {"designer desktop off", false, false, {}, false},
      {"edit off", true, false, {"save", "mode"}, true},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    // Cleared before the setter is called, so a step that expects an empty list really proves
    // silence and does not see the events of the step before.
    events.clear();
    if (step.Edit) {
      session.SetEditMode(step.Value);
    } else {
      session.SetDesignerDesktop(step.Value);
    }
    EXPECT_EQ(step.Events, events);
    EXPECT_EQ(step.RunMode, session.IsRunMode());
    // The control library's design mode is the opposite of run mode.
    EXPECT_EQ(!step.RunMode, DesignMode());
  }
  // The watchers live on this function's stack while the session lives until TearDown. Without
  // these two calls the session would keep handlers that point at dead objects.
  session.SaveSignal().DisconnectObject(&save);
  session.ModeChangedSignal().DisconnectObject(&mode);
}

TEST_F(ClientSessionDesignTest, BackInRunModeNoSizingFrameIsLeft) {
  TClientSession& session = NewSession();
  // Declared after the session was made and destroyed when the test body ends, so the panel is
  // gone before TearDown ends the session.
  TSelectableHost host;
  TKRPanel* panel = host.Panel;
  // Edit mode has to be on first, as it is the switch back that removes the frame. Both sides of
  // the link are checked afterwards: the global list of frames and the panel's own pointer to its
  // frame.
  session.SetEditMode(true);
  AttachSizeEditor(panel, true);
  ASSERT_EQ(1, SizeEditors().Count());
  session.SetEditMode(false);
  EXPECT_EQ(0, SizeEditors().Count());
  EXPECT_EQ(nullptr, panel->SizeEditor());
}

// --- Toolbar actions ---

TEST_F(ClientSessionDesignTest, UnnamedToolbarActionsAreNamedByTheirCaptionsChecksum) {
  TClientSession& session = NewSession();
  struct TCase {
    const char* Name;
    const char* Caption;
    const char* Expected;
  } cases[] = {
      {"", "abc", "A582"},
      // No bytes give the checksum 1.
      {"", "", "A1"},
      // A checksum with the sign bit set (-1107296320 as a signed number) loses its minus.
      {"", "A                        ", "A1107296320"},
      {"Своё", "abc", "Своё"},
  };
  // The cases share one session, so the names they end up with must differ, as a repeated GUID is
  // refused. The last case may reuse the caption "abc" because its own name is kept and no
  // checksum is taken.
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Caption);
    TKRAction* action = PlainAction(c.Name, c.Caption);
    session.AddToolbarActions({action});
    EXPECT_TEXT_EQ(c.Expected, action->Name());
    TSCToolbarManager& manager = *session.ToolbarManager();
    // A new tool goes to the end of the manager's list, so index count - 1 is the one just added.
    // Its GUID is the fixed prefix followed by the action's name, for example the prefix and then
    // A582.
    auto* tool = dynamic_cast<TActionTool*>(manager.GetTool(manager.GetToolCount() - 1));
    ASSERT_NE(nullptr, tool);
    EXPECT_EQ(action, tool->Action());
    EXPECT_TEXT_EQ(std::string(TActionTool::kGUIDPrefix) + c.Expected, tool->GUID());
  }
  // The main-toolbar emulator goes the same way.
  TKRAction* emulated = PlainAction("", "abd");
  // The caption "abd" has not been used above; with "abc" the derived name would be A582 again and
  // the tool would be refused.
  session.MainTBEmulator()->AddAction(emulated);
  EXPECT_EQ(emulated, dynamic_cast<TActionTool*>(session.ToolbarManager()->GetTool(
                          session.ToolbarManager()->GetToolCount() - 1))->Action());
}

// Two unnamed actions with equal captions get equal checksums, hence equal names and equal GUIDs.
// The count is taken after the first action was accepted, so a tool left behind by the refused one
// would show as one too many.
TEST_F(ClientSessionDesignTest, ASecondActionOfTheSameCaptionIsRefusedAndLeavesNoTool) {
  TClientSession& session = NewSession();
  session.AddToolbarActions({PlainAction("", "Печать")});
  const int tools = session.ToolbarManager()->GetToolCount();
  TKRAction* twin = PlainAction("", "Печать");
  EXPECT_THROW_MSG(session.AddToolbarActions({twin}), plat::Exception, "Повторный GUID");
  EXPECT_EQ(tools, session.ToolbarManager()->GetToolCount());
}

// --- Design menus ---

// The texts of a menu's items, depth first, each indented by its level; hidden items in brackets.
void ListItems(const plat::TMenuItem& item, int level, std::vector<std::string>& out) {
  // The root item itself is not listed, just what hangs below it. A parent is written before its
  // sub-items, and the brackets go around the indent too: a hidden item at level 1 reads "[
  // Команда Б]", with two spaces inside the bracket.
  for (int i = 0; i < item.Count(); ++i) {
    auto* entry = dynamic_cast<TKRMenuItem*>(item.Items(i));
    // The session's items keep their text in a caption container, so that is what is read for
    // them; an item of another class falls back on the plain caption.
    std::string text = std::string(static_cast<std::size_t>(level) * 2, ' ') +
                       (entry ? entry->CaptionContainer().Text() : item.Items(i)->Caption());
    if (!item.Items(i)->Visible()) text = "[" + text + "]";
    out.push_back(text);
    ListItems(*item.Items(i), level + 1, out);
  }
}

// A menu that was not built gives an empty list, so a comparison fails with a readable message
// instead of a crash. Callers that take front() or back() need a menu that exists.
std::vector<std::string> MenuTexts(TKRPopupMenu* menu) {
  std::vector<std::string> out;
  if (menu) ListItems(*menu->Items(), 0, out);
  return out;
}

// Takes over the raw pointers in sub: the contents are copied into items made by Add, then the
// originals are deleted. They are raw because a braced list hands out its elements as const, so
// unique_ptrs could not be moved out of it.
std::unique_ptr<TDesignMenuItem> Item(const std::string& action, const std::string& caption,
                                      std::vector<TDesignMenuItem*> sub = {}) {
  auto item = std::make_unique<TDesignMenuItem>();
  item->ActionName = action;
  item->Caption = caption;
  for (TDesignMenuItem* s : sub) {
    item->Add()->Assign(*s);
    delete s;
  }
  return item;
}

// The released item has no owner until it is passed in the list of an enclosing Item or Sub, which
// deletes it. A result that is kept elsewhere must be freed by its holder.
TDesignMenuItem* Sub(const std::string& action, const std::string& caption,
                     std::vector<TDesignMenuItem*> sub = {}) {
  return Item(action, caption, std::move(sub)).release();
}

class DesignMenuSessionTest : public ClientSessionDesignTest {
 protected:
  void SetUp() override {
    ClientSessionDesignTest::SetUp();
    Session = &NewSession();
    // Kind bits: 2 = 0x04, 3 = 0x08.
    A = Action("actA", "Команда А", 0x04);
    B = Action("actB", "Команда Б", 0x04);
    C = Action("actC", "Команда В", 0x04 | 0x08);
    D = Action("actD", "Команда Г", 0x04);
    E = Action("actE", "Команда Д", 0x08);
    // The order of this list is the order in which unconfigured menus show their candidates. The
    // plain action has no kinds and so must appear in none of the expected menus.
    Session->RegisterActions({A, B, C, D, E, PlainAction("plain", "Обычная")});
    Form = new TMenuKindEntity(Owner.get(), 2);
    Page = new TMenuKindEntity(Owner.get(), 3);
  }
  // The selection comes first because it decides which kind's menu is built; the header is written
  // last, into a menu that has to exist by then. Calling it again for the same entity also serves
  // to show whether the built menu is reused.
  void Show(TScenarioEntity* entity) {
    Session->Selection()->SetSelected(entity);
    Session->BuildDesignMenus();
    Session->UpdateDesignMenuCaption();
  }

  TClientSession* Session = nullptr;
  TDesignAction *A, *B, *C, *D, *E;
  TMenuKindEntity *Form, *Page;
};

TEST_F(DesignMenuSessionTest, WithoutConfigurationTheKindsActionsFollowTheHeaderInListOrder) {
  // The masks pick the entries: A, B, C and D carry 0x04 and make up menu 2; C and E carry 0x08
  // and make up menu 3. C is therefore expected in both, and E follows C in the second.
  Show(Form);
  EXPECT_EQ((std::vector<std::string>{"« TMenuKindEntity »", "Команда А", "Команда Б",
                                      "Команда В", "Команда Г"}),
            MenuTexts(Session->DesignMenu(2)));
  Show(Page);
  EXPECT_EQ((std::vector<std::string>{"« TMenuKindEntity »", "Команда В", "Команда Д"}),
            MenuTexts(Session->DesignMenu(3)));
  // A child of the page takes the page's kind; an empty design caption shows the class name.
  auto* child = new TMenuKindEntity(Owner.get(), 0);
  // The child reports kind 0 itself, yet menu 3 is the one examined. UseOwnCaption without a text
  // makes its design caption empty, so the header shows the class name without the « » marks.
  child->SetParentEntity(Page);
  child->UseOwnCaption = true;
  Show(child);
  EXPECT_TEXT_EQ("TMenuKindEntity", MenuTexts(Session->DesignMenu(3)).front());
  // A kind without a menu (above 4) builds nothing.
  auto* odd = new TMenuKindEntity(Owner.get(), 6);
  // Kinds 2 and 3 are left out of the loop because the earlier Show calls have already built those
  // menus.
  Show(odd);
  for (int kind : {0, 1, 4}) EXPECT_EQ(nullptr, Session->DesignMenu(kind)) << kind;
}

TEST_F(DesignMenuSessionTest, AConfiguredMenuPlacesGroupsCaptionsAndTheRestOfTheCandidates) {
  auto config = std::make_unique<TDesignMenuConfig>();
  // How the expected list comes about: "Группа" holds B under the action's own caption, as the
  // configured one is empty, then C, which moves up in place of the unknown name. A follows under
  // its new caption, then E, though its mask lacks bit 0x04. The unknown item without sub-items
  // vanishes. D is the one candidate not mentioned, so it is added at the end.
  config->SetMenu(2, Item("", "", {
      Sub("", "Группа", {
          Sub("actB", ""),
          // Names no session action: adds nothing itself, its sub-items take its place.
          Sub("нет такого", "Пропавшая", {Sub("actC", "Своя В")}),
      }),
      Sub("actA", "Своя А"),
      // An action outside the kind's candidates is shown when configured.
      Sub("actE", ""),
      Sub("нет такого", "Пустая"),
  }));
  // Set while the test still owns the configuration; after the move into the session below, the
  // local pointer is empty.
  config->GetMenu(2)->Item(0)->Icon = "res>help";
  Session->SetDesignMenuConfig(std::move(config));
  Show(Form);
  EXPECT_EQ((std::vector<std::string>{"« TMenuKindEntity »", "Группа", "  Команда Б",
                                      "  Своя В", "Своя А", "Команда Д", "Команда Г"}),
            MenuTexts(Session->DesignMenu(2)));
  // Index 1, because the header occupies index 0.
  auto* group = dynamic_cast<TKRMenuItem*>(Session->DesignMenu(2)->Items()->Items(1));
  ASSERT_NE(nullptr, group);
  EXPECT_TEXT_EQ("res>help", group->ImageContainer().ImageAddr());

  // Hidden actions hide their items, and a group whose items are all hidden hides too; the
  // configured caption stays through the action's changes.
  B->SetVisible(false);
  // B and C are the whole content of the group, so hiding both must hide it as well. A is switched
  // off and on again to send a change through its item, which must not bring back the action's
  // caption over the configured "Своя А".
  C->SetVisible(false);
  A->SetVisible(false);
  A->SetVisible(true);
  Session->UpdateDesignMenuCaption();
  EXPECT_EQ((std::vector<std::string>{"« TMenuKindEntity »", "[Группа]", "[  Команда Б]",
                                      "[  Своя В]", "Своя А", "Команда Д", "Команда Г"}),
            MenuTexts(Session->DesignMenu(2)));
}

TEST_F(DesignMenuSessionTest, ANewConfigurationReachesMenusOfEveryKindBuiltBefore) {
  Show(Form);
  Show(Page);
  // Kept to compare by address: the same pointer after another Show means the menu was reused, not
  // rebuilt with equal texts.
  TKRPopupMenu* before = Session->DesignMenu(3);
  Show(Page);
  EXPECT_EQ(before, Session->DesignMenu(3)) << "built once while nothing changed";

  auto config = std::make_unique<TDesignMenuConfig>();
  config->SetMenu(3, Item("", "", {Sub("actE", "Новая Д")}));
  Session->SetDesignMenuConfig(std::move(config));
  // The form is shown before the page on purpose. If a new configuration were noted by a single
  // flag that the first rebuild clears, kind 2 would be fresh and kind 3 would still show its old
  // items. For the page, E comes first as configured and C follows as the remaining candidate.
  Show(Form);
  Show(Page);
  EXPECT_EQ((std::vector<std::string>{"« TMenuKindEntity »", "Новая Д", "Команда В"}),
            MenuTexts(Session->DesignMenu(3)));
}

TEST_F(DesignMenuSessionTest, SelectingAnEntityStoresItsPointsAndPopsItsMenuUp) {
  // Escape is handed to the backend ahead of the call because the menu pops up inside
  // SelectEntity. The last check makes sure that no menu is still tracking once the call has
  // returned.
  Backend->Key(plat::VK_ESCAPE);
  Session->SelectEntity(Form, {30, 40}, {50, 60});
  EXPECT_EQ(Form, Session->Selection()->Selected());
  EXPECT_EQ((plat::TPoint{30, 40}), Session->Selection()->Point);
  EXPECT_EQ((plat::TPoint{50, 60}), Session->Selection()->SecondPoint);
  ASSERT_NE(nullptr, Session->DesignMenu(2));
  EXPECT_EQ(nullptr, plat::TPopupMenu::Tracking());
}

TEST_F(DesignMenuSessionTest, AnActionRegisteredAfterTheMenuWasBuiltIsOfferedToo) {
  Show(Form);
  // The selected entity and its kind stay the same, so a menu reused from the first Show would
  // lack the new action. It is registered last and is therefore expected at the end.
  Session->RegisterAction(Action("actF", "Команда Е", 0x04));
  Show(Form);
  EXPECT_EQ("Команда Е", MenuTexts(Session->DesignMenu(2)).back());
}

// --- Layout store ---

class LayoutTest : public ClientSessionDesignTest {
 protected:
  void SetUp() override {
    ClientSessionDesignTest::SetUp();
    // Opens the same store that the sessions write to, so a test can look at a stored value, or
    // replace one, without going through a session.
    Store = std::make_unique<TConfigStore>(kSessionLayoutStore);
  }
  void TearDown() override {
    Store.reset();
    ClientSessionDesignTest::TearDown();
  }
  // Gives nil for a key that was never written, which the painter check relies on. The cell is
  // returned as const and is not freed by the callers.
  PConstCell Stored(const std::string& key) { return Store->ReadCell(key); }
  std::unique_ptr<TConfigStore> Store;
};

TEST_F(LayoutTest, ToolbarsMenusAndPerUserPainterComeBackInTheNextSession) {
  {
    TClientSession& first = NewSession("Петров", lkDesigner);
    // Needed even though there is nothing to read yet: SaveLayout writes nothing for a session
    // whose layout was not loaded.
    first.LoadLayout();
    first.AddToolbarActions({PlainAction("print", "Печать")});
    auto toolbar = std::make_unique<TSCToolbar>();
    toolbar->SetCaption("Моя панель");
    TSCToolbar* added = first.ToolbarManager()->AddToolbar(std::move(toolbar));
    // The link ties the last added tool to the toolbar through its constructor, so the pointer is
    // not kept. What counts later is that the toolbar comes back with one link leading to a tool
    // of the same GUID.
    new TToolLink(first.ToolbarManager()->GetTool(first.ToolbarManager()->GetToolCount() - 1),
                  added);
    auto config = std::make_unique<TDesignMenuConfig>();
    config->SetMenu(1, Item("", "", {Sub("print", "Печать!")}));
    first.SetDesignMenuConfig(std::move(config));
    // Without this flag the painter would not be written under the user's key, and the colour set
    // below would be lost with the session.
    first.SetPerUserPainter(true);
    first.PainterImage()->SetColor1(0x123456);
    first.SaveLayout();
    // Ends the first session, so whatever the second one shows must have come from the store.
    Sessions.clear();
  }
  TClientSession& second = NewSession("Петров", lkUser);
  // Added under the same name before loading, so the session already has a tool with the GUID that
  // the stored link refers to.
  second.AddToolbarActions({PlainAction("print", "Печать")});
  second.LoadLayout();
  EXPECT_TRUE(second.LayoutLoaded());
  ASSERT_EQ(1, second.ToolbarManager()->GetToolbarCount());
  TSCToolbar* toolbar = second.ToolbarManager()->GetToolbar(0);
  EXPECT_TEXT_EQ("Моя панель", toolbar->Caption());
  ASSERT_EQ(1, toolbar->GetLinkCount());
  EXPECT_TEXT_EQ("419E5C2842AE44D8903B531D21C5DFCBprint", toolbar->GetLink(0)->Tool()->GUID());
  // Read whatever the session kind and the per-user flag.
  ASSERT_NE(nullptr, second.DesignMenuConfig()->GetMenu(1));
  ASSERT_EQ(1, second.DesignMenuConfig()->GetMenu(1)->Count());
  EXPECT_TEXT_EQ("Печать!", second.DesignMenuConfig()->GetMenu(1)->Item(0)->Caption);
  EXPECT_EQ(0x123456, second.PainterImage()->Color1());
  // Another user's painter is his own.
  TClientSession& other = NewSession("Сидоров", lkUser);
  other.LoadLayout();
  EXPECT_EQ(TDesktopPainterImage::kDefaultColor1, other.PainterImage()->Color1());
}

TEST_F(LayoutTest, WhatIsWrittenDependsOnTheSessionKindAndThePerUserFlag) {
  // Read by columns: the menus are written by a designer alone, the toolbars by the three kinds
  // tried here, the painter where the per-user flag is on. The last case has both the kind and the
  // flag in its favour and still writes nothing, because LoadLayout was not called.
  struct TCase {
    std::uint8_t Kind;
    bool PerUser;
    bool Loaded;
    bool Menus, Toolbars, Painter;
  } cases[] = {
      {lkDesigner, false, true, true, true, false},
      {lkUser, true, true, false, true, true},
      {lkAdministrator, false, true, false, true, false},
      // Nothing before the layout was loaded: an unread layout would be overwritten.
      {lkDesigner, true, false, false, false, false},
  };
  int run = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(run);
    // A new name per case, "user0", "user1" and so on, keeps the painter keys apart: the key
    // written for user1 cannot be taken for one that a later case wrote.
    const std::string user = "user" + std::to_string(run++);
    // A text marker stands under both shared keys before the session runs. A layout that was
    // written is a tree, so the kind of the cell tells whether the marker was replaced; a leftover
    // from the previous case could not be told from a new write.
    Store->WriteCell(kLayoutDesignerMenus, StringToCell("-"));
    Store->WriteCell(kLayoutToolbars, StringToCell("-"));
    TClientSession& session = NewSession(user, c.Kind);
    if (c.Loaded) session.LoadLayout();
    session.SetPerUserPainter(c.PerUser);
    session.SaveLayout();
    PConstCell menus = Stored(kLayoutDesignerMenus);
    EXPECT_EQ(c.Menus, menus && CellKind(menus) == kCellTree);
    PConstCell toolbars = Stored(kLayoutToolbars);
    EXPECT_EQ(c.Toolbars, toolbars && CellKind(toolbars) == kCellTree);
    EXPECT_EQ(c.Painter, Stored(kLayoutPainterPrefix + user) != nullptr);
    Sessions.clear();
  }
}

// A damaged value under one key costs only that key: what the session had stays, the other
// keys still load.
struct TDamageCase {
  const char* What;
  const char* Key;  // nil: the user's painter key
  // A function, not a ready cell: the table is a global constant, and the cell is made when its
  // case runs and is handed straight to the store.
  std::function<PCell()> Make;
};

// GoogleTest finds this by its name and signature and prints the description when a case fails, in
// place of the raw bytes of the structure.
void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.What; }

PCell TreeOf(const std::function<void(TObjMaker&)>& fill) {
  TObjMaker maker(TObjMaker::CreateNew);
  fill(maker);
  return maker.DetachTree(true);
}

// Builds a cell that still calls itself a tree and has the right length, so the kind check passes
// and the reader has to notice the damage in the content. If half the size happened to be 4, both
// changes would hit the same byte and still leave it altered, as 0xFF ^ 0x7F = 0x80.
PCell BrokenTree() {
  PCell good = TreeOf([](TObjMaker& m) { m.WriteString(1, "x"); });
  // The bytes are copied out because the sound cell is freed on the next line.
  std::vector<std::uint8_t> bytes(CellData(good), CellData(good) + CellDataSize(good));
  FreeCellAndNil(good);
  bytes[bytes.size() / 2] ^= 0xFF;
  bytes[4] ^= 0x7F;
  return MakeCell(kCellTree, bytes.data(), bytes.size());
}

// Child 1 is the menu of kind 0. Each turn of the loop then enters the list of sub-items (child 2)
// and its first item (child 1), so 200 levels make 1 + 2 * 200 = 401 nested children.
PCell DeepMenu(int levels) {
  return TreeOf([levels](TObjMaker& m) {
    m.EnterChild(1);
    for (int i = 0; i < levels; ++i) {
      m.EnterChild(2);
      m.EnterChild(1);
    }
    m.WriteInteger(3, 1);
  });
}

// The cases cover a value of the wrong cell kind, a tree with damaged bytes, a tree nested too
// deep, and a sound tree with one field of the wrong kind. That last sort must also cost the whole
// key: one bad caption or colour leaves the session's own toolbars or painter in place.
const TDamageCase kDamage[] = {
    {"menus as a text", kLayoutDesignerMenus, [] { return StringToCell("меню"); }},
    {"menus as a broken tree", kLayoutDesignerMenus, BrokenTree},
    {"menus nested too deep", kLayoutDesignerMenus, [] { return DeepMenu(200); }},
    {"menu action name as a number", kLayoutDesignerMenus,
     [] {
       // The first child is the menu of kind 0, the second the keyed record of its root item,
       // where the action name is expected to be a text.
       return TreeOf([](TObjMaker& m) {
         m.EnterChild(1);
         m.EnterChild(1);
         StoreKeyedValue(m, "ActionName", IntegerToCell(5));
       });
     }},
    {"toolbars as a number", kLayoutToolbars, [] { return IntegerToCell(3); }},
    {"toolbars as a broken tree", kLayoutToolbars, BrokenTree},
    {"toolbar caption as a number", kLayoutToolbars,
     [] {
       // Child 1 of the layout is the list of toolbars, the next one the first toolbar, and its
       // field 1 the caption.
       return TreeOf([](TObjMaker& m) {
         m.EnterChild(1);
         m.EnterChild(1);
         m.WriteInteger(1, 7);
       });
     }},
    {"next toolbar number as a text", kLayoutToolbars,
     [] { return TreeOf([](TObjMaker& m) { m.WriteString(2, "семь"); }); }},
    {"painter as a text", nullptr, [] { return StringToCell("фон"); }},
    {"painter colour as a text", nullptr,
     [] { return TreeOf([](TObjMaker& m) { StoreKeyedValue(m, "Color1", StringToCell("x")); }); }},
};

// Takes WithParamInterface and not TestWithParam, because LayoutTest already derives from the
// GoogleTest base class and a second copy of it would make the fixture ambiguous.
class DamagedLayoutTest : public LayoutTest, public ::testing::WithParamInterface<TDamageCase> {};

TEST_P(DamagedLayoutTest, IsReadWithoutHarm) {
  const TDamageCase& c = GetParam();
  SCOPED_TRACE(c.What);
  // A good layout first, written by a session of the same user.
  {
    // The writer is a designer with the per-user flag on, the combination that stores the menus,
    // the toolbars and the painter together. All three keys are thus sound before one of them is
    // overwritten.
    TClientSession& writer = NewSession("Козлов", lkDesigner);
    writer.LoadLayout();
    auto config = std::make_unique<TDesignMenuConfig>();
    config->SetMenu(0, Item("", "", {Sub("x", "Хорошая")}));
    writer.SetDesignMenuConfig(std::move(config));
    auto toolbar = std::make_unique<TSCToolbar>();
    toolbar->SetCaption("Хорошая панель");
    writer.ToolbarManager()->AddToolbar(std::move(toolbar));
    writer.SetPerUserPainter(true);
    writer.PainterImage()->SetColor1(0x010203);
    writer.SaveLayout();
    Sessions.clear();
  }
  // The nil key stands for the painter, whose full key depends on the user; the name must be the
  // one both sessions log in with.
  const std::string key = c.Key ? c.Key : std::string(kLayoutPainterPrefix) + "Козлов";
  Store->WriteCell(key, c.Make());

  TClientSession& reader = NewSession("Козлов", lkDesigner);
  // What the session holds before: kept where the damaged key would have replaced it.
  auto own = std::make_unique<TDesignMenuConfig>();
  // The session's own menu is of kind 4 and the stored one of kind 0, so the kind that is filled
  // afterwards tells which configuration won. The toolbars and colours differ from the stored ones
  // for the same purpose.
  own->SetMenu(4, Item("", "", {Sub("y", "Своя")}));
  reader.SetDesignMenuConfig(std::move(own));
  auto ownToolbar = std::make_unique<TSCToolbar>();
  ownToolbar->SetCaption("Своя панель");
  reader.ToolbarManager()->AddToolbar(std::move(ownToolbar));
  reader.PainterImage()->SetColor1(0x0A0B0C);
  reader.LoadLayout();
  // Loading counts as done even when one key was refused, so a later SaveLayout is not held back
  // by the damage.
  EXPECT_TRUE(reader.LayoutLoaded());

  const std::string damaged = key;
  TDesignMenuConfig* menus = reader.DesignMenuConfig();
  if (damaged == kLayoutDesignerMenus) {
    ASSERT_NE(nullptr, menus->GetMenu(4));
    EXPECT_EQ(1, menus->GetMenu(4)->Count());
  } else {
    ASSERT_NE(nullptr, menus->GetMenu(0));
    EXPECT_TEXT_EQ("Хорошая", menus->GetMenu(0)->Item(0)->Caption);
  }
  // One toolbar either way: a sound record replaces the session's own toolbar and is not added to
  // it, and a damaged one leaves that toolbar alone.
  ASSERT_EQ(1, reader.ToolbarManager()->GetToolbarCount());
  EXPECT_TEXT_EQ(damaged == kLayoutToolbars ? "Своя панель" : "Хорошая панель",
                 reader.ToolbarManager()->GetToolbar(0)->Caption());
  // A case with a key of its own left the painter record sound, so the stored 0x010203 is
  // expected. With a nil key the painter was the damaged one and the session keeps 0x0A0B0C.
  EXPECT_EQ(c.Key ? 0x010203 : 0x0A0B0C, reader.PainterImage()->Color1());
}

// The index serves as the test name, since the descriptions contain spaces, which GoogleTest does
// not accept in names.
INSTANTIATE_TEST_SUITE_P(Cases, DamagedLayoutTest, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::to_string(info.index); });

// --- Designer desktop ---

class DesignerDesktopTest : public test::OmTest {
 protected:
  void TearDown() override {
    Session.reset();
    SetDesignMode(false);
    test::OmTest::TearDown();
  }
  // Assigning to Session destroys the old session after the new one is made. A test that wants the
  // old one ended first, with its state stored, has to reset Session before calling this.
  TClientSession& Open() {
    Session = std::make_unique<TClientSession>(Login("Конструктор", lkDesigner));
    return *Session;
  }
  // Gives nil when there is no desktop or when its address is not a form address. The pointer
  // belongs to the session and ends with it.
  TOMFormAddr* Desktop() { return dynamic_cast<TOMFormAddr*>(Session->DesktopAddress()); }
  TGUID SuperForm(const std::string& name, TFormType type) {
    return NewForm(30, name, type, fkNone, 200);
  }
  // Puts the address in the store without a session having opened that desktop, so the test can
  // name a form that has been deleted or is of an unexpected type.
  void StoreLastDesktop(const TGUID& guid) {
    TOMFormAddr address(30, guid);
    TConfigStore(kSessionLayoutStore).WriteCell(kLayoutLastDesktop, ValueToCell(&address));
  }

  std::unique_ptr<TClientSession> Session;
};

TEST_F(DesignerDesktopTest, WithoutAnyDesktopOneIsMadeForTheSuperclass) {
  Open().OpenDesignerDesktop();
  ASSERT_NE(nullptr, Desktop());
  EXPECT_EQ(30, Desktop()->IDT);
  Global().ResetFormCaches();
  TOMForm& made = Form(30, Desktop()->FormGUID);
  ASSERT_NE(nullptr, made.GetFormDecl());
  EXPECT_TEXT_EQ("Рабочий стол конструктора", made.GetFormDecl()->Name);
  EXPECT_EQ(ftConstructDesktop, made.GetFormDecl()->FormType);
  EXPECT_EQ(fkObject, made.GetFormDecl()->FormKind);
  // Asked again, the existing desktop stays and nothing more is made.
  const TGUID first = Desktop()->FormGUID;
  Session->OpenDesignerDesktop();
  Session.reset();
  Open().OpenDesignerDesktop();
  Global().ResetFormCaches();
  ASSERT_NE(nullptr, Desktop());
  EXPECT_EQ(GuidToString(first), GuidToString(Desktop()->FormGUID));
}

TEST_F(DesignerDesktopTest, TheLastDesktopWinsWhileItExistsElseTheFirstConstructorDesktop) {
  // The order of creation matters. The plain desktop comes first and still must not be the
  // fallback, as its type is not ftConstructDesktop; of the two remaining constructor desktops,
  // the one made earlier is expected.
  const TGUID plain = SuperForm("Обычный", ftDesktop);
  const TGUID first = SuperForm("Первый", ftConstructDesktop);
  const TGUID second = SuperForm("Второй", ftConstructDesktop);
  const TGUID gone = SuperForm("Удаленный", ftConstructDesktop);
  Form(30, gone).Delete();
  Global().ResetFormCaches();
  struct TCase {
    const char* What;
    const TGUID* Last;  // nil: none stored
    const TGUID* Expected;
  } cases[] = {
      // First: nothing is stored yet.
      {"no last desktop", nullptr, &first},
      {"the last one exists", &second, &second},
      {"the last one is any existing form", &plain, &plain},
      {"the last one was deleted", &gone, &first},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Written while no session is open, so the one opened next reads this value.
    if (c.Last) StoreLastDesktop(*c.Last);
    Open().OpenDesignerDesktop();
    ASSERT_NE(nullptr, Desktop());
    EXPECT_EQ(GuidToString(*c.Expected), GuidToString(Desktop()->FormGUID));
    Session.reset();
  }
  // A damaged last-desktop value is passed over.
  TConfigStore(kSessionLayoutStore).WriteCell(kLayoutLastDesktop, StringToCell("стол"));
  // The text is no form address, so the choice falls back on the first constructor desktop, just
  // as when nothing is stored.
  Open().OpenDesignerDesktop();
  ASSERT_NE(nullptr, Desktop());
  EXPECT_EQ(GuidToString(first), GuidToString(Desktop()->FormGUID));
}


// --- An open local designer session ---

// What the test mappers offer and hide while an entity of the test's kind is selected.
std::vector<TKRCustomAction*> gOffered, gHidden;

class TOfferingMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TOfferingMapper, TCustomActionMapper)
  void MapActions() override {
    // The mappers stay registered for the whole test program, so they also run in tests that
    // select nothing of this kind. The check keeps them idle there.
    if (!Selected()) return;
    for (TKRCustomAction* action : gOffered) AddContextAction(action);
  }
 protected:
  bool Selected() {
    auto* session = dynamic_cast<TClientSession*>(Session());
    return session && dynamic_cast<TMenuKindEntity*>(session->Selection()->Selected());
  }
};
// Mapped after the offering mapper (name order): hides what the other offered.
class TPHidingMapper : public TOfferingMapper {
 public:
  KR_CLASS(TPHidingMapper, TOfferingMapper)
  void MapActions() override {
    // Sorted by class name, TOfferingMapper comes before TPHidingMapper, although the fixture
    // registers them the other way round.
    if (!Selected()) return;
    for (TKRCustomAction* action : gHidden) HideContextAction(action);
  }
};

// Entities of this kind that stand whole: made and not yet into their destructors.
std::set<const void*> gWholeEntities;
// Mappings that met a selected entity of the kind no longer whole.
int gHalfDestroyedMapped = 0;

class TWatchedEntity : public TMenuKindEntity {
 public:
  KR_CLASS(TWatchedEntity, TMenuKindEntity)
  explicit TWatchedEntity(plat::TComponent* owner = nullptr, int kind = 2)
      : TMenuKindEntity(owner, kind) {
    gWholeEntities.insert(this);
  }
  // The body of the most derived destructor runs before those of the bases, so the entity is off
  // the list by the time its base classes take it apart. A mapping woken during that work finds it
  // missing.
  ~TWatchedEntity() override { gWholeEntities.erase(this); }
};

// Counts the mappings whose selected entity is watched and no longer whole. The entity is only
// compared by address: nothing may be asked of a half-destroyed one.
class TWatchingMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TWatchingMapper, TCustomActionMapper)
  void MapActions() override {
    auto* session = dynamic_cast<TClientSession*>(Session());
    const void* selected = session ? session->Selection()->Selected() : nullptr;
    // An address missing from the whole set is not enough: an entity of another class was never
    // entered there. The Watched set limits the count to the form and field of the current case.
    if (selected && !gWholeEntities.contains(selected) && Watched.contains(selected)) {
      ++gHalfDestroyedMapped;
    }
  }
  static inline std::set<const void*> Watched;
};

// Reads its session as it is freed.
class TSessionReadingEntity : public TScenarioEntity {
 public:
  KR_CLASS(TSessionReadingEntity, TScenarioEntity)
  using TScenarioEntity::TScenarioEntity;
  // The result is kept in a static member because the entity no longer exists when the test looks
  // at it. An entity without a session leaves the text empty, which the test tells apart from the
  // user's name.
  ~TSessionReadingEntity() override {
    if (IEntitySession* session = GetSession()) ReadUser = session->EntityUserName();
  }
  static inline std::string ReadUser;
};

class OpenSessionTest : public test::SessionDataTest {
 protected:
  OpenSessionTest() : SessionDataTest({640, 480}) {}
  void SetUp() override {
    // The fixed-metric test font: no system font is loaded.
    plat::UseTestFont(true);
    test::SessionDataTest::SetUp();
    // SetUp runs once per test, but the registration is to happen once per program; the static
    // initializer sees to that.
    static const bool registered = [] {
      RegisterActionMapperClasses({&TPHidingMapper::ClassInfo(), &TOfferingMapper::ClassInfo(),
                                   &TWatchingMapper::ClassInfo()});
      return true;
    }();
    (void)registered;
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
    // GoogleTest runs TearDown even when an assertion above ends SetUp early. The flag then keeps
    // it from closing a registry that was not opened, as the check on App keeps it from using an
    // application that was not made.
    RegistryOpen = true;
    App = std::make_unique<TClientApplication>();
    App->Initialize();
    Answer = std::make_unique<test::TBareDesktopAnswer>(*App);
    Start();
  }
  void TearDown() override {
    // These lists point at actions that Owner frees further down, so they are emptied before
    // anything else is taken apart. The session is stopped while the application and the desktop
    // answer still stand, and the registry is closed after both are gone.
    gOffered.clear();
    gHidden.clear();
    if (App) App->StopSession();
    Answer.reset();
    App.reset();
    SizeEditors().Clear();
    SetDesignMode(false);
    Owner.reset();
    if (RegistryOpen) CloseRegistryFile();
    test::SessionDataTest::TearDown();
    plat::UseTestFont(false);
  }
  void Start() {
    App->StartSession(true, TUserLoginInfo{"admin", "250963", lkDesigner, ""});
    // The application owns the session; this is a borrowed pointer that has to be fetched again
    // after each start and must not be used after a stop. The assertion ends Start alone, not the
    // test that called it.
    Session = dynamic_cast<TClientSession*>(App->GetClientSession());
    ASSERT_NE(nullptr, Session);
  }
  void Restart() {
    App->StopSession();
    Session = nullptr;
    Start();
  }

  std::unique_ptr<TClientApplication> App;
  std::unique_ptr<test::TBareDesktopAnswer> Answer;
  std::unique_ptr<plat::TComponent> Owner = std::make_unique<plat::TComponent>();
  TClientSession* Session = nullptr;
  bool RegistryOpen = false;
};

TEST_F(OpenSessionTest, HidingWinsOverOfferingAndTheMenuShowsWhatTheMappersLeft) {
  auto* a = new TDesignAction(Owner.get(), 0, nullptr, "", "", "Команда А", "actA", 0x04);
  auto* b = new TDesignAction(Owner.get(), 0, nullptr, "", "", "Команда Б", "actB", 0x04);
  auto* c = new TDesignAction(Owner.get(), 0, nullptr, "", "", "Команда В", "actC", 0x04);
  Session->RegisterActions({a, b, c});
  // Registered actions also reach the main form's working panel.
  for (TKRCustomAction* action : {a, b, c}) {
    EXPECT_EQ(action, App->GetMainActions()->FindByName(action->Name()));
  }
  // Filled before the entity is selected, because SelectEntity already runs the mappers. Action a
  // is offered, b both offered and hidden, c left alone; the three fit menu 2, so the hidden ones
  // stay in it as bracketed items.
  gOffered = {a, b};
  gHidden = {b};
  auto* form = new TMenuKindEntity(Owner.get(), 2);
  static_cast<plat::THeadlessBackend&>(plat::Application().Backend()).Key(plat::VK_ESCAPE);
  Session->SelectEntity(form, {10, 10}, {10, 10});
  EXPECT_TRUE(a->Visible());
  EXPECT_FALSE(b->Visible()) << "offered by one mapper, hidden by another";
  EXPECT_FALSE(c->Visible()) << "offered by none";
  EXPECT_EQ((std::vector<std::string>{"« TMenuKindEntity »", "Команда А", "[Команда Б]",
                                      "[Команда В]"}),
            MenuTexts(Session->DesignMenu(2)));
  // Without a selected entity the mappers offer nothing: every design action hides.
  Session->Selection()->SetSelected(nullptr);
  // The selection was emptied without popping up a menu, so the mapping is asked for explicitly.
  Session->MapContextActions();
  EXPECT_FALSE(a->Visible());
}

TEST_F(OpenSessionTest, SizingFramesSelectTheirEntities) {
  Session->SetEditMode(true);
  TSelectableHost host;
  TKRPanel* panel = host.Panel;
  // Freed before its control.
  const std::unique_ptr<TMenuKindEntity, void (*)(TMenuKindEntity*)> owned(
      new TMenuKindEntity(nullptr, 2), [](TMenuKindEntity* e) { FreeEntity(e); });
  TMenuKindEntity* entity = owned.get();
  // This link is what leads from a sizing frame on the panel to the entity that must be selected.
  entity->SetControl(panel);
  AttachSizeEditor(panel, true);
  EXPECT_EQ(entity, Session->Selection()->Selected());
  EXPECT_EQ(1, Session->Selection()->GetCount());
  DetachSizeEditor(panel);
  EXPECT_EQ(nullptr, Session->Selection()->Selected());
  // Back in run mode the frames go, and their entities leave the selection with them.
  AttachSizeEditor(panel, true);
  Session->SetEditMode(false);
  EXPECT_EQ(0, SizeEditors().Count());
  EXPECT_EQ(nullptr, Session->Selection()->Selected());
}

// A form with a field selected by its sizing frame, the form selected too: freeing the form,
// however it goes, takes both out of the selection before either is half-destroyed. The frame
// leaves with the field's panel while the form is being freed; the mappers it wakes never meet
// the form then, and once the free is over they map again for what is left.
TEST_F(OpenSessionTest, AFormBeingFreedNeverReachesTheMappers) {
  Session->SetEditMode(true);
  auto* a = new TDesignAction(Owner.get(), 0, nullptr, "", "", "Команда А", "actA", 0x04);
  Session->RegisterActions({a});
  gOffered = {a};
  struct Case {
    const char* What;
    bool WithOwner;
  };
  for (const Case& c : {Case{"closed as forms are", false}, Case{"deleted with its owner", true}}) {
    SCOPED_TRACE(c.What);
    plat::TWinControl window;
    window.SetBounds(0, 0, 200, 150);
    window.ShowOnScreen();
    auto formOwner = std::make_unique<plat::TComponent>();
    auto* form = new TWatchedEntity(formOwner.get());
    // Ownership forms a chain from formOwner to the form, the field and the panel, so one free
    // takes them all. The window is the panel's parent but not its owner and outlives it.
    auto* field = new TWatchedEntity(form);
    field->SetParentEntity(form);
    // The field's own panel: it goes, and its frame with it, while the form is being freed.
    auto* panel = new TKRPanel(field);
    panel->SetParent(&window);
    panel->SetOptions(poDesignAware | poDesignSelectable);
    field->SetControl(panel);
    TWatchingMapper::Watched = {form, field};

    Session->Selection()->AddEntity(form);
    // With false the frame adds its entity to the selection and the form stays in it, so the count
    // is 2.
    AttachSizeEditor(panel, false);
    ASSERT_EQ(2, Session->Selection()->GetCount());
    Session->MapContextActions();
    ASSERT_TRUE(a->Visible());

    // Reset right before the free, so just the mappings it wakes are counted.
    gHalfDestroyedMapped = 0;
    if (c.WithOwner) {
      formOwner.reset();
    } else {
      FreeEntity(form);
    }
    EXPECT_EQ(0, gHalfDestroyedMapped);
    EXPECT_EQ(nullptr, Session->Selection()->Selected());
    EXPECT_EQ(0, Session->Selection()->GetCount());
    EXPECT_EQ(0, SizeEditors().Count());
    // Runs what the free left to the message loop. The renewed mapping finds no selected entity,
    // offers nothing, and so action a hides.
    plat::Application().ProcessMessages();
    EXPECT_FALSE(a->Visible()) << "mapped again, for a selection that is empty now";
  }
  // The set holds bare addresses that a later object could be given again, so it must not outlive
  // the test.
  TWatchingMapper::Watched.clear();
}

// A form closed (its free left to the loop) just before the session stops goes with the session,
// while the session it points at still stands; the loop later finds nothing to free.
TEST_F(OpenSessionTest, AFormClosedJustBeforeTheSessionStopsGoesWithTheSession) {
  auto* form = new TSessionReadingEntity(Session->EntityOwner());
  form->SetSession(Session);
  // The member is static and could hold the name from an earlier run, which would pass for a
  // successful read.
  TSessionReadingEntity::ReadUser.clear();
  App->ReleaseForm(form);
  ASSERT_EQ(1, App->PendingReleaseCount());
  App->StopSession();
  Session = nullptr;
  EXPECT_EQ(0, App->PendingReleaseCount());
  EXPECT_TEXT_EQ("admin", TSessionReadingEntity::ReadUser);
  // The queue entry made by ReleaseForm must not free the form a second time when the loop runs.
  plat::Application().ProcessMessages();
}

TEST_F(OpenSessionTest, DockHostsAndTheDesktopComeBackInTheNextSession) {
  ASSERT_NE(nullptr, Session->DockHostLeft());
  ASSERT_NE(nullptr, Session->DesktopAddress());
  // Cloned because the restart destroys the session together with its address.
  const std::unique_ptr<TCustomValue> desktop = Session->DesktopAddress()->Clone();
  struct THost {
    TDockHostPanel* (TClientSession::*Get)() const;
    bool AutoHide;
  } hosts[] = {{&TClientSession::DockHostLeft, true},
               {&TClientSession::DockHostTop, false},
               {&TClientSession::DockHostRight, true},
               {&TClientSession::DockHostBottom, false}};
  // No save is called after this: stopping the session inside Restart has to store the hosts. The
  // mixed values would reveal records that were swapped or a single flag applied to all four.
  for (const THost& host : hosts) (Session->*host.Get)()->SetAutoHide(host.AutoHide);
  Restart();
  for (const THost& host : hosts) {
    ASSERT_NE(nullptr, (Session->*host.Get)());
    EXPECT_EQ(host.AutoHide, (Session->*host.Get)()->AutoHide());
  }
  // The designer's last desktop opens again.
  EXPECT_TRUE(TCustomValue::SameAs(desktop.get(), Session->DesktopAddress()));
}

TEST_F(OpenSessionTest, ADamagedHostRecordLeavesEveryHostAsItWas) {
  // The session is stopped before the record is written; stopping stores the hosts and would
  // replace the damaged value.
  App->StopSession();
  Session = nullptr;
  // The left host's record is sound and would switch auto-hide on; the bottom one's colour is no
  // number: nothing of the record is taken.
  TObjMaker maker(TObjMaker::CreateNew);
  maker.EnterChild(1);
  StoreKeyedValue(maker, "AutoHide", BooleanToCell(-1));
  maker.LeaveChild();
  maker.EnterChild(4);
  StoreKeyedValue(maker, "Color", StringToCell("серый"));
  maker.LeaveChild();
  TConfigStore(kSessionLayoutStore).WriteCell(kLayoutDockHosts, maker.DetachTree(true));
  Start();
  EXPECT_TRUE(Session->LayoutLoaded());
  EXPECT_FALSE(Session->DockHostLeft()->AutoHide());
  // The record names no colour for the top host, so it serves as the measure for the bottom one.
  EXPECT_EQ(Session->DockHostTop()->Color(), Session->DockHostBottom()->Color());
}

TEST_F(OpenSessionTest, QuickSaveTellsBeforeItWritesTheLayout) {
  struct TWatch : TObject {
    bool StoredWhenTold = false;
    // Looks into the store at the moment of the signal: a toolbar key that is already there would
    // mean the layout was written before the listeners were told.
    void Saving(TObject*, std::intptr_t) {
      StoredWhenTold = TConfigStore(kSessionLayoutStore).ReadCell(kLayoutToolbars) != nullptr;
    }
  } watch;
  // Declared after the watcher and therefore destroyed before it, so the connections do not
  // outlive the object they call.
  TSignalConnections connections(&watch);
  connections.Connect(Session->SaveSignal(), SignalHandler<&TWatch::Saving>(&watch));
  Session->ToolbarManager()->AddToolbar(std::make_unique<TSCToolbar>());
  Session->QuickSave();
  EXPECT_FALSE(watch.StoredWhenTold);
  TConfigStore store(kSessionLayoutStore);
  PConstCell toolbars = store.ReadCell(kLayoutToolbars);
  ASSERT_NE(nullptr, toolbars);
  // The maker reads the store's own cell without a copy, so the store has to live as long as the
  // maker. The const_cast serves reading alone; child 1 is the list of toolbars.
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCellTree>(toolbars), false);
  EXPECT_EQ(1, maker.ChildCount(1));
}

}  // namespace
}  // namespace kr
