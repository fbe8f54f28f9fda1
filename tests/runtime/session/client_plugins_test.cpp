// Client plug-ins, action mappers and design menus: design-menu records round-trip and read
// damaged input safely; hiding wins over offering whatever the mapper order; mappers are made in
// name order for their session; a network plug-in answers its own call in a local session on the
// calling thread.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "runtime/client/client_application.h"
#include "runtime/session/client_plugins.h"
#include "runtime/transport/client_transport.h"
#include "shell_fixture.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"

namespace kr::test {
namespace {

// --- Design menus -------------------------------------------------------------------------------

// Kind 0: two actions; kind 2: a group with a nested group, order of sub-items significant;
// kind 4: a bare action item; kinds 1 and 3: none.
std::unique_ptr<TDesignMenuConfig> SampleConfig() {
  auto config = std::make_unique<TDesignMenuConfig>();
  auto menu0 = std::make_unique<TDesignMenuItem>();
  for (const char* name : {"actCopy", "actPaste"}) {
    TDesignMenuItem* item = menu0->Add();
    item->ActionName = name;
  }
  config->SetMenu(0, std::move(menu0));

  auto menu2 = std::make_unique<TDesignMenuItem>();
  menu2->Caption = "Форма";
  TDesignMenuItem* group = menu2->Add();
  group->Caption = "Вставить";
  group->Icon = "insert";
  for (const char* name : {"actGrid", "actField", "actButton"}) {
    TDesignMenuItem* item = group->Add();
    item->ActionName = name;
    item->Caption = std::string("Поле ") + name;
  }
  TDesignMenuItem* inner = group->Add();
  inner->Caption = "Ещё";
  inner->Add()->ActionName = "actTree";
  menu2->Add()->ActionName = "actDelete";
  config->SetMenu(2, std::move(menu2));

  auto menu4 = std::make_unique<TDesignMenuItem>();
  menu4->ActionName = "actLine";
  menu4->Icon = "line";
  config->SetMenu(4, std::move(menu4));
  return config;
}

// The item as text: texts and the sub-items in order.
std::string Dump(const TDesignMenuItem* item) {
  if (!item) return "nil";
  std::string text = "[" + item->ActionName + "|" + item->Caption + "|" + item->Icon;
  for (int i = 0; i < item->Count(); ++i) text += " " + Dump(item->Item(i));
  return text + "]";
}

std::vector<std::string> DumpAll(const TDesignMenuConfig& config) {
  std::vector<std::string> menus;
  for (int kind = 0; kind < TDesignMenuConfig::kMenuKinds; ++kind) menus.push_back(Dump(config.GetMenu(kind)));
  return menus;
}

TEST(DesignMenuTest, AConfigurationRoundTripsItsFiveMenus) {
  std::unique_ptr<TDesignMenuConfig> config = SampleConfig();
  TCellHolder cell(config->AsCell());
  TDesignMenuConfig read;
  read.LoadFromCell(cell.get());
  const std::vector<std::string> menus = DumpAll(read);
  EXPECT_EQ(menus[0], "[|| [actCopy||] [actPaste||]]");
  EXPECT_EQ(menus[2],
            "[|Форма| [|Вставить|insert [actGrid|Поле actGrid|] [actField|Поле actField|] "
            "[actButton|Поле actButton|] [|Ещё| [actTree||]]] [actDelete||]]");
  EXPECT_EQ(menus[4], "[actLine||line]");
  // Kinds without a menu are not written and read back as empty menus.
  EXPECT_EQ(menus[1], "[||]");
  EXPECT_EQ(menus[3], "[||]");

  TObjMaker written(TObjMaker::CreateNew);
  config->WriteTo(written);
  EXPECT_FALSE(written.IsNode(2));
  EXPECT_FALSE(written.IsNode(4));
  // Empty texts are left out of an item's keyed record.
  written.EnterChild(5);
  written.EnterChild(1);
  EXPECT_EQ(nullptr, FindKeyedValue(written, "Caption"));
  EXPECT_TEXT_EQ("line", CellToString(FindKeyedValue(written, "Icon")));
}

TEST(DesignMenuTest, ClonesAreDeepAndNilStaysNil) {
  std::unique_ptr<TDesignMenuConfig> config = SampleConfig();
  std::unique_ptr<TDesignMenuConfig> copy = TDesignMenuConfig::Clone(config.get());
  const std::vector<std::string> before = DumpAll(*config);
  EXPECT_EQ(before, DumpAll(*copy));
  copy->GetMenu(2)->Item(0)->Item(1)->Caption = "изменено";
  copy->SetMenu(0, nullptr);
  EXPECT_EQ(before, DumpAll(*config));
  EXPECT_EQ(nullptr, TDesignMenuConfig::Clone(nullptr));
  EXPECT_EQ(nullptr, TDesignMenuItem::Clone(nullptr));

  // An item assigned from its own sub-item takes a copy of it, not freed memory.
  TDesignMenuItem* menu = config->GetMenu(2);
  menu->Assign(*menu->Item(0));
  EXPECT_EQ(Dump(menu),
            "[|Вставить|insert [actGrid|Поле actGrid|] [actField|Поле actField|] "
            "[actButton|Поле actButton|] [|Ещё| [actTree||]]]");
}

TEST(DesignMenuTest, BadKindsAndDamagedRecordsAreRefusedOrReadSafely) {
  TDesignMenuConfig config;
  EXPECT_THROW(config.SetMenu(5, std::make_unique<TDesignMenuItem>()), EKRException);
  EXPECT_THROW(config.SetMenu(-1, nullptr), EKRException);
  EXPECT_EQ(nullptr, config.GetMenu(7));

  TCellHolder text(StringToCell("не запись"));
  config.SetMenu(1, std::make_unique<TDesignMenuItem>());
  EXPECT_THROW(config.LoadFromCell(text.get()), EKRException);
  EXPECT_THROW(config.LoadFromCell(nullptr), EKRException);
  EXPECT_NE(nullptr, config.GetMenu(1));  // a refused record leaves the configuration as it was

  // Fields of the wrong kind: a text where the menu of kind 0 should be, a text among the
  // sub-items of kind 1. They read as empty items; nothing is read past the record.
  TObjMaker damaged(TObjMaker::CreateNew);
  damaged.WriteString(1, "мусор");
  damaged.EnterChild(2);
  damaged.EnterChild(2);
  damaged.WriteString(1, "мусор");
  damaged.EnterChild(2);
  damaged.WriteString(1, "x");
  damaged.LeaveChild();
  damaged.LeaveChild();
  damaged.LeaveChild();
  TCellHolder cell(damaged.DetachTree(true));
  config.LoadFromCell(cell.get());
  EXPECT_EQ("[||]", Dump(config.GetMenu(0)));
  EXPECT_EQ("[|| [||] [||]]", Dump(config.GetMenu(1)));
}

// --- Action mappers -------------------------------------------------------------------------------

// What each mapper does on MapActions: offers and hides from the test's table of actions.
struct TMapperScript {
  std::vector<TKRCustomAction*> Offer, Hide;
};
std::vector<std::string> gMapperLog;
TMapperScript gScripts[2];

class TMapperProbe : public TCustomActionMapper {
 public:
  KR_CLASS(TMapperProbe, TCustomActionMapper)
  explicit TMapperProbe(int script) : Script(script) {
    // The session is there before the constructor body runs.
    gMapperLog.push_back(std::string("made with session ") + (Session() ? "yes" : "no"));
  }
  void Init() override { gMapperLog.push_back("init " + std::to_string(Script)); }
  void MapActions() override {
    for (TKRCustomAction* action : gScripts[Script].Offer) AddContextAction(action);
    for (TKRCustomAction* action : gScripts[Script].Hide) HideContextAction(action);
  }
  int Script;
};
// Registered Zeta first; Alpha is made and mapped first all the same.
class TZetaMapper : public TMapperProbe {
 public:
  KR_CLASS(TZetaMapper, TMapperProbe)
  TZetaMapper() : TMapperProbe(1) {}
};
class TAlphaMapper : public TMapperProbe {
 public:
  KR_CLASS(TAlphaMapper, TMapperProbe)
  TAlphaMapper() : TMapperProbe(0) {}
};

class ActionMapperTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    static const bool registered = [] {
      RegisterActionMapperClasses({&TZetaMapper::ClassInfo(), &TAlphaMapper::ClassInfo()});
      return true;
    }();
    (void)registered;
    gMapperLog.clear();
    for (const char* name : {"a", "b", "c", "d"}) {
      auto* action = new TKRAction(&ActionOwner);
      action->SetName(name);
      Design.AddAction(action);
    }
  }
  void TearDown() override {
    gScripts[0] = gScripts[1] = {};
    ShellTest::TearDown();
  }
  TKRCustomAction* A(const char* name) { return Design.FindByName(name); }
  std::string Visible() {
    std::string names;
    for (int i = 0; i < Design.Count(); ++i) {
      if (Design.GetAction(i)->Visible()) names += Design.GetAction(i)->Name();
    }
    return names;
  }

  TCustomSession Session{TUserLoginInfo{}};
  TContextActions Context;
  plat::TComponent ActionOwner;
  TKRActionList Design;
};

TEST_F(ActionMapperTest, MappersAreMadeInNameOrderForTheirSession) {
  auto mappers = CreateActionMappers(&Session, &Context);
  ASSERT_EQ(2u, mappers.size());
  EXPECT_EQ(&TAlphaMapper::ClassInfo(), &mappers[0]->ClassType());
  EXPECT_EQ(&Session, mappers[1]->Session());
  EXPECT_EQ((std::vector<std::string>{"made with session yes", "init 0", "made with session yes",
                                      "init 1"}),
            gMapperLog);
}

TEST_F(ActionMapperTest, AnActionIsVisibleWhenOfferedAndHiddenByNone) {
  auto mappers = CreateActionMappers(&Session, &Context);
  // Each row: what the first and the second mapper do, and which actions show afterwards.
  struct TCase {
    std::vector<const char*> Offer0, Hide0, Offer1, Hide1;
    const char* Shown;
  };
  const TCase cases[] = {
      {{"a", "b"}, {}, {}, {"a"}, "b"},      // the later mapper hides what the earlier offered
      {{}, {"c"}, {"c", "d"}, {}, "d"},      // the earlier mapper hides what the later offers
      {{"a"}, {"a"}, {}, {}, ""},            // one mapper offers and hides the same action
      {{"a"}, {}, {"a"}, {}, "a"},           // offered twice
      {{}, {}, {}, {}, ""},                  // nothing offered: nothing shows, and the previous
  };                                         // mapping's offers are gone
  for (const TCase& c : cases) {
    auto fill = [&](std::vector<TKRCustomAction*>& out, const std::vector<const char*>& names) {
      out.clear();
      for (const char* name : names) out.push_back(A(name));
    };
    fill(gScripts[0].Offer, c.Offer0);
    fill(gScripts[0].Hide, c.Hide0);
    fill(gScripts[1].Offer, c.Offer1);
    fill(gScripts[1].Hide, c.Hide1);
    MapContextActions(Context, mappers, &Design);
    EXPECT_EQ(c.Shown, Visible()) << "case shown " << c.Shown;
  }
}

TEST(ContextActionsTest, EntriesAreMadeOnTheFirstMarkOnly) {
  TKRAction one, two;
  TContextActions actions;
  EXPECT_FALSE(actions.IsVisible(&one));
  actions.Hide(&one);
  actions.Offer(&one);
  actions.Offer(&two);
  actions.Offer(&two);
  EXPECT_EQ(2, actions.Count());
  EXPECT_FALSE(actions.IsVisible(&one));
  EXPECT_TRUE(actions.IsVisible(&two));
  actions.Clear();
  EXPECT_FALSE(actions.IsVisible(&two));
}

// --- Network plug-ins -----------------------------------------------------------------------------

struct TEcho {
  std::thread::id Thread;
  TCustomSession* Session = nullptr;
  int Calls = 0;
};
TEcho gEcho;

// Answers command 7 with its parameter plus one, noting where it ran.
class TEchoNetworkPlugin : public TCoreNetworkPlugin {
 public:
  KR_CLASS(TEchoNetworkPlugin, TCoreNetworkPlugin)
  void HandleCommand(int command, TObjMaker& request, TObjMaker* answer) override {
    ++gEcho.Calls;
    gEcho.Thread = std::this_thread::get_id();
    gEcho.Session = GetSession();
    if (command == 7 && answer) answer->WriteInteger(1, request.ReadInteger(1) + 1);
  }
};

class TNetApplication : public TClientApplication {
 protected:
  std::unique_ptr<TCustomSession> MakeClientSession(const TUserLoginInfo& info) override {
    return std::make_unique<TCustomSession>(info);
  }
  std::unique_ptr<TCustomSession> MakeServerSession(const TUserLoginInfo& info) override {
    return std::make_unique<TCustomSession>(info);
  }
  void ShowErrorMessage(const std::string&) override {}
};

TEST_F(ActionMapperTest, ANetworkPluginAnswersItsOwnCallInALocalSessionOnTheCallingThread) {
  static const bool registered = [] {
    RegisterPluginClasses({&TEchoNetworkPlugin::ClassInfo()});
    return true;
  }();
  (void)registered;
  gEcho = {};
  TNetApplication app;
  app.Initialize();
  auto* plugin = dynamic_cast<TEchoNetworkPlugin*>(app.FindPluginByClass(&TEchoNetworkPlugin::ClassInfo()));
  ASSERT_NE(nullptr, plugin);
  ASSERT_NE(nullptr, plugin->Connection());
  EXPECT_EQ("TEchoNetworkPlugin", plugin->Connection()->LocalName());
  EXPECT_EQ("TEchoNetworkPlugin", plugin->Connection()->RemoteName());
  EXPECT_TRUE(plugin->IsClientSide());
  EXPECT_EQ(&app, plugin->GetClientApplication());
  EXPECT_EQ(nullptr, plugin->GetServerApplication());

  app.StartSession(true, TUserLoginInfo{"user", "", lkUser, ""});
  const int answer = plugin->Connection()->Call(7, {41}).ReadInteger(1);
  EXPECT_EQ(42, answer);
  EXPECT_EQ(1, gEcho.Calls);  // answered before the call returned
  EXPECT_EQ(std::this_thread::get_id(), gEcho.Thread);
  EXPECT_EQ(app.ServerSession(), gEcho.Session);
  ASSERT_NE(nullptr, gEcho.Session);

  // In remote mode there is no server session for the plug-in to work with.
  app.StopSession();
  app.StartSession(false, TUserLoginInfo{"user", "", lkUser, ""});
  EXPECT_EQ(nullptr, plugin->GetSession());
  app.StopSession();
}

// --- Entity property panels ---------------------------------------------------------------------

class TCountingPanel : public TSEPropPanel {
 public:
  void EntityChanged() override { ++Changes; }
  int Changes = 0;
};

TEST_F(ActionMapperTest, AnEntityPanelHearsOnlyOfADifferentEntity) {
  TCountingPanel panel;
  TObject first, second;
  panel.SetEntity(&first);
  panel.SetEntity(&first);
  EXPECT_EQ(1, panel.Changes);
  panel.SetEntity(&second);
  panel.SetEntity(nullptr);
  EXPECT_EQ(3, panel.Changes);
  EXPECT_EQ(nullptr, panel.Entity());
}

}  // namespace
}  // namespace kr::test
