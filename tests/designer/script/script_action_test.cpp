// The script action on the designer's session: a new action run at once, its data source freed,
// its store kept whole through a form's save and load, broken stored stores (and the script
// button's broken stored trees, which pass the same check), its property panel's hot key, an
// action and a button whose scripts write through "datasource", the designer's script editor as
// the form components and the object-model designer get it, and the action's dialog answered by
// synthetic input.
#include "designer/script/script_action.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/buttons/script_button.h"
#include "data/engine/om_readers.h"
#include "data/session/file_store_root.h"
#include "data/transactions/transaction_engine.h"
#include "designer/designer_module.h"
#include "designer/script/script_editor.h"
#include "designer_om/designer_om_services.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/long_job.h"
#include "platform/engine_services.h"
#include "platform/gui/keys.h"
#include "prop_host_fixture.h"
#include "script/core/script_context.h"
#include "script/core/script_hooks.h"
#include "script/script_root.h"
#include "storage/base/component_saver.h"
#include "storage/base/vfs.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"

namespace kr::test::script_action_test {
namespace {

// An action that stores a broken store, so that an entity holding it fails to load.
class TBrokenStoreAction : public TKRActionScript {
 public:
  KR_CLASS(TBrokenStoreAction, TKRActionScript)
  using TKRActionScript::TKRActionScript;
  void SaveToMaker(TObjMaker& maker) override {
    TKRActionScript::SaveToMaker(maker);
    TObjMaker tree(TObjMaker::CreateNew);
    {
      TMakerChildScope entry(tree, 1);
      tree.WriteString(1, "..");
      tree.SetCellAt(2, StringToCell("1"));
    }
    TComponentSaver(&maker).WriteValue(kActionScriptStoreKey, tree.DetachTree(true));
  }
};

// Every file and folder below the path, depth first in store order: "path" for a folder,
// "path=text" for a file.
void ListStore(TVFSCustom& store, const std::string& folder, std::vector<std::string>& out) {
  plat::TStringList names;
  store.List(folder, names);
  for (int i = 0; i < names.Count(); ++i) {
    const std::string path = folder + "\\" + names.Strings(i);
    if (store.FolderExists(path)) {
      out.push_back(path);
      ListStore(store, path, out);
    } else {
      out.push_back(path + "=" + CellToString(store.ReadFile(path).get()));
    }
  }
}
std::vector<std::string> StoreContents(TVFSCustom& store) {
  std::vector<std::string> out;
  ListStore(store, "", out);
  return out;
}

void WriteText(TVFSCustom& store, const std::string& path, const std::string& text) {
  const TCellHolder cell(StringToCell(text));
  store.WriteFile(path, cell.get());
}

// A stored tree written by the function.
PCell TreeOf(const std::function<void(TObjMaker&)>& fill) {
  TObjMaker maker(TObjMaker::CreateNew);
  fill(maker);
  return maker.DetachTree(true);
}
// One entry of the folder the maker stands on: a name and a file cell (nil: none).
void Entry(TObjMaker& maker, int n, const std::string& name, PCell file) {
  TMakerChildScope entry(maker, n);
  maker.WriteString(1, name);
  if (file) maker.SetCellAt(2, file);
}

class ScriptActionTest : public PropHostTest {
 protected:
  void SetUp() override {
    PropHostTest::SetUp();
    if (HasFatalFailure()) return;
    // The script layer's file-store contexts, the data sources' script functions and the
    // object-model designer's part, as the program's start composes them.
    const plat::TEngineServices composed = ComposeEngineUpTo(DesignerModule());
    Scripts.emplace(plat::EngineServices()
                        .With(composed.Get<TFileStoreServices>())
                        .With(composed.Get<TScriptHooks>())
                        .With(composed.Get<TDesignerOMServices>()));
    // What the script module's start does: the units and the global root of client scripts.
    RegisterScriptUnits();
    if (!RootScriptContext()) {
      RegisterClientUnits();
      OwnRoot = true;
    }
    if (!ActionClassList().Contains(&TBrokenStoreAction::ClassInfo())) {
      ActionClassList().RegisterClass(&TBrokenStoreAction::ClassInfo());
    }
    FormsBefore = Session()->GetFormCount();
    Card = OpenCard(Model.Ivanov);
    ASSERT_NE(nullptr, Card);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    CloseFormsAfter(Session(), FormsBefore);
    Scripts.reset();
    PropHostTest::TearDown();
    if (OwnRoot) FreeRootScriptContext();
  }

  TDesignForm* OpenCard(TObjId object) {
    auto* form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    EXPECT_NE(nullptr, form) << "the card did not open";
    if (!form) return nullptr;
    auto address = TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(object));
    SourceOf(form)->GoToObject(address.get());
    Run();
    return form;
  }
  static TClDataSource* SourceOf(TCustomScenarioEntity* form) {
    return form ? dynamic_cast<TClDataSource*>(form->DataSource()) : nullptr;
  }
  static TObjId CurrentObject(TClDataSource* source) {
    const TOMDObjAddr* current = source ? source->GetCurrentObjAddr() : nullptr;
    return current ? current->ObjectID() : 0;
  }
  std::string StoredName(TObjId client) {
    TReadBlock block(GlobalTransactionEngine());
    return ReadObjAttrStrByID(client, Model.ClientName, 0);
  }
  // A script that writes the text as the name of the object the data source stands on and
  // reads the source again.
  std::string RenameScript(const std::string& name) const {
    return "USE DS; DS::SCRIPTEXEC(\"USE DB; TRANSWRITE(DB::SET(%{" +
           std::to_string(Model.ClientName) + "}, $PARAM))\", \"" + name + "\"); DS::UPDATE()";
  }
  // A new action among the entity's user actions (bound to its data source and to it).
  TKRActionScript* AddAction(TCustomScenarioEntity* entity, const std::string& caption) {
    auto* action = new TKRActionScript();
    action->SetCaption(caption);
    entity->UserActions().AddAction(action);
    return action;
  }
  // The script button put on the form as the designer's place action does.
  TDScriptButton* AddScriptButton(TCustomScenarioEntity* form) {
    auto* button = new TDScriptButton(form);
    button->SetParentEntity(form);
    button->SetDataSource(form->DataSource());
    button->BuildView();
    if (TKRButton* control = button->Button()) control->SetBounds(20, 100, 100, 30);
    button->ShowView();
    Run();
    return button;
  }
  // The form packed and loaded again as a new form of the session.
  TCustomFormEntity* Reloaded(TDesignForm* form, bool& errors) {
    const TCellHolder packed(form->PackForm());
    errors = false;
    TCustomFormEntity* loaded = LoadFormResource(*Session(), packed.get(), nullptr, true, errors);
    Run();
    return loaded;
  }
  // Types at the end of the text panel's text.
  void TypeAtEnd(TScriptTextPanel* panel, const std::string& text) {
    panel->Editor()->SetFocus();
    Run();
    Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(plat::VK_END);
    Backend->KeyUp(plat::VK_CONTROL);
    Backend->TypeText(Utf8(text));
    Run();
  }
  void PressCtrl(std::uint16_t key) {
    Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(key);
    Backend->KeyUp(plat::VK_CONTROL);
    Run();
  }

  std::optional<plat::TScopedEngineServices> Scripts;
  bool OwnRoot = false;
  int FormsBefore = 0;
  TDesignForm* Card = nullptr;
};

// --- Running -------------------------------------------------------------------------------------

// A new action holds an empty "\main.krl" and runs it at once; every run is one long job that
// ends with it, also when the script does not parse or fails, and the failure passes on.
TEST_F(ScriptActionTest, ANewActionRunsAtOnceUnderALongJob) {
  struct TCase {
    const char* Name;
    const char* Script;  // nil: the new action's own
    int Reports;         // notices the script shows
    bool Fails;
  };
  const TCase cases[] = {
      {"a new action", nullptr, 0, false},
      {"a script that reports", "USE DIALOGS; DIALOGS::HINTINFO(\"x\", \"y\")", 1, false},
      {"a script that does not parse", "USE DIALOGS; DIALOGS::HINTINFO(", 0, true},
      {"a script that fails while running",
       "USE DIALOGS; DIALOGS::HINTINFO(\"x\", \"y\"); USE DS; DS::SCRIPTEXEC(\"1 +\")", 1, true},
  };
  std::vector<int> seen;
  TScriptHooks hooks = ScriptHooks();
  hooks.ShowInfoNotice = [&seen](const std::string&, const std::string&) {
    seen.push_back(TLongJob::LiveCount());
  };
  plat::TScopedEngineServices installed(plat::EngineServices().With(hooks));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRActionScript action;
    EXPECT_TRUE(action.ScriptStore().FileExists(kActionScriptFile));
    EXPECT_EQ("", action.ScriptText());
    if (c.Script) action.SetScriptText(c.Script);
    action.SetDataSource(Card->DataSource());
    seen.clear();
    const int before = TLongJob::LiveCount();
    if (c.Fails) {
      EXPECT_ANY_THROW(action.Execute());
    } else {
      EXPECT_TRUE(action.Execute());
    }
    ASSERT_EQ(static_cast<std::size_t>(c.Reports), seen.size());
    for (int during : seen) EXPECT_EQ(before + 1, during);
    EXPECT_EQ(before, TLongJob::LiveCount()) << "the job outlived the run";
  }
}

// A data source freed under the action leaves it without one: the script then finds nothing
// under "datasource" (a script that needs it fails cleanly), and an entity freed leaves the
// action's entity empty.
TEST_F(ScriptActionTest, AFreedDataSourceLeavesTheDataSourceItemEmpty) {
  TKRActionScript action;
  std::unique_ptr<TScenarioDataSource> source = Session()->CreateDataSource();
  ASSERT_NE(nullptr, source);
  action.SetDataSource(source.get());
  EXPECT_EQ(source.get(), action.DataSource());
  source.reset();
  EXPECT_EQ(nullptr, action.DataSource());
  EXPECT_TRUE(action.Execute());
  action.SetScriptText("USE DS; DS::SCRIPTEXEC(\"1\", 0)");
  EXPECT_ANY_THROW(action.Execute());

  TDScriptButton* button = AddScriptButton(Card);
  static_cast<IDataSourceAction&>(action).SetActionEntity(button);
  EXPECT_EQ(button, action.Entity());
  FreeEntity(button);
  EXPECT_EQ(nullptr, action.Entity());
}

// An action bound to an entity and a script button both write through "datasource": the
// object the card stands on changes, and no other.
TEST_F(ScriptActionTest, ActionAndButtonScriptsChangeTheCurrentObject) {
  struct TCase {
    const char* Name;
    bool Button;
    TObjId Object;
  };
  const TCase cases[] = {
      {"an action on Ivanov", false, Model.Ivanov},
      {"an action on Petrov", false, Model.Petrov},
      {"a button on Petrov", true, Model.Petrov},
      {"a button on Ivanov", true, Model.Ivanov},
  };
  int n = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDesignForm* card = OpenCard(c.Object);
    ASSERT_NE(nullptr, card);
    const TObjId other = c.Object == Model.Ivanov ? Model.Petrov : Model.Ivanov;
    const std::string otherName = StoredName(other);
    const std::string name = "Имя " + std::to_string(++n);
    if (c.Button) {
      TDScriptButton* button = AddScriptButton(card);
      button->SetScriptText(RenameScript(name));
      button->DoClick();
    } else {
      TKRActionScript* action = AddAction(card, "Переименовать");
      EXPECT_EQ(card->DataSource(), action->DataSource());
      EXPECT_EQ(card, action->Entity());
      action->SetScriptText(RenameScript(name));
      EXPECT_TRUE(action->Execute());
    }
    Run();
    EXPECT_TEXT_EQ(name, StoredName(c.Object));
    EXPECT_TEXT_EQ(otherName, StoredName(other));
    EXPECT_EQ(c.Object, CurrentObject(SourceOf(card)));
  }
}

// Two user actions of a form component work on the component's data source. Switched to another
// source, both follow it (the old one, freed afterwards, is never reached again), and each reads
// and writes the object the new source stands on: its name gains each action's mark in turn.
TEST_F(ScriptActionTest, UserActionsFollowTheirEntityToItsNewDataSource) {
  TDesignForm* petrov = OpenCard(Model.Petrov);
  ASSERT_NE(nullptr, petrov);
  TClDataSource* target = SourceOf(petrov);
  ASSERT_NE(nullptr, target);
  std::unique_ptr<TScenarioDataSource> old = Session()->CreateDataSource();
  ASSERT_NE(nullptr, old);
  TDScriptButton* button = AddScriptButton(Card);
  button->SetDataSource(old.get());
  TKRActionScript* actions[] = {AddAction(button, "Первое"), AddAction(button, "Второе")};
  for (TKRActionScript* action : actions) ASSERT_EQ(old.get(), action->DataSource());

  button->SetDataSource(target);
  old.reset();
  const std::string ivanov = StoredName(Model.Ivanov);
  const std::string before = StoredName(Model.Petrov);
  const std::string name = "%{" + std::to_string(Model.ClientName) + "}";
  const char* marks[] = {" 1", " 2"};
  std::string expected = before;
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(marks[i]);
    EXPECT_EQ(target, actions[i]->DataSource());
    EXPECT_EQ(button, actions[i]->Entity());
    actions[i]->SetScriptText("USE DS; DS::SCRIPTEXEC(\"USE DB; TRANSWRITE(DB::SET(" + name +
                              ", DB::GET(" + name + ") + $PARAM))\", \"" + marks[i] +
                              "\"); DS::UPDATE()");
    EXPECT_NO_THROW(actions[i]->Execute());
    Run();
    expected += marks[i];
    EXPECT_TEXT_EQ(expected, StoredName(Model.Petrov));
  }
  EXPECT_TEXT_EQ(ivanov, StoredName(Model.Ivanov));
  EXPECT_EQ(Model.Petrov, CurrentObject(target));
}

// --- The stored store ----------------------------------------------------------------------------

// Saved with its form and loaded again, an action keeps its caption, hot key and every file and
// folder of its store; an action stored without a store gets an empty main file.
TEST_F(ScriptActionTest, SaveAndLoadKeepEveryFileOfTheStore) {
  TKRActionScript* action = AddAction(Card, "Действие");
  action->SetShortCut(plat::TextToShortCut("Ctrl+Q"));
  ASSERT_NE(0, action->ShortCut());
  action->SetScriptText("$a := 1");
  WriteText(action->ScriptStore(), "\\lib\\util.krl", "$u := 2");
  action->ScriptStore().CreateFolder("\\lib\\empty");
  action->ScriptStore().CreateFolder("\\docs");
  WriteText(action->ScriptStore(), "\\readme.txt", "текст");
  const std::vector<std::string> files = StoreContents(action->ScriptStore());
  ASSERT_EQ(6u, files.size());

  bool errors = true;
  TCustomFormEntity* loaded = Reloaded(Card, errors);
  ASSERT_NE(nullptr, loaded);
  EXPECT_FALSE(errors);
  ASSERT_EQ(1, loaded->UserActions().Count());
  auto* copy = dynamic_cast<TKRActionScript*>(loaded->UserActions().GetAction(0));
  ASSERT_NE(nullptr, copy);
  EXPECT_TEXT_EQ("Действие", copy->Caption());
  EXPECT_EQ(action->ShortCut(), copy->ShortCut());
  EXPECT_EQ(files, StoreContents(copy->ScriptStore()));
  EXPECT_EQ(loaded, copy->Entity());
  EXPECT_EQ(loaded->DataSource(), copy->DataSource());

  // A new action loaded without a stored store: the main file alone, empty.
  TKRActionScript bare;
  TObjMaker empty(TObjMaker::CreateNew);
  bare.LoadFromMaker(empty);
  EXPECT_EQ(std::vector<std::string>{"\\main.krl="}, StoreContents(bare.ScriptStore()));
  EXPECT_TEXT_EQ("", bare.Caption());
  EXPECT_EQ(0, bare.ShortCut());

  // A stored store without a main file gets an empty one beside its files.
  TKRActionScript noMain;
  TObjMaker record(TObjMaker::CreateNew);
  TComponentSaver(&record).WriteValue(
      kActionScriptStoreKey,
      TreeOf([](TObjMaker& m) { Entry(m, 1, "other.krl", StringToCell("$o := 1")); }));
  noMain.LoadFromMaker(record);
  EXPECT_EQ((std::vector<std::string>{"\\other.krl=$o := 1", "\\main.krl="}),
            StoreContents(noMain.ScriptStore()));
}

// A stored store or script-button tree is checked whole: a broken one fails the load; the
// action is left with an empty "\main.krl" alone, the button with the script it had.
TEST_F(ScriptActionTest, BrokenStoredStoresFailTheLoad) {
  struct TCase {
    const char* Name;
    std::function<PCell()> Record;
    const char* Error;
  };
  const std::string overlong(300, 'a');
  const TCase cases[] = {
      {"no cell tree", [] { return StringToCell("main.krl"); }, "Повреждено дерево ячеек"},
      {"a top folder that is no node",
       [] { return TreeOf([](TObjMaker& m) { m.SetCellAt(0, StringToCell("x")); }); },
       kBadFileTree},
      {"an entry that is no node",
       [] { return TreeOf([](TObjMaker& m) { m.SetCellAt(1, StringToCell("main.krl")); }); },
       kBadFileTree},
      {"a name with a NUL byte",
       [] {
         return TreeOf([](TObjMaker& m) {
           Entry(m, 1, std::string("a\0b.krl", 7), StringToCell("1"));
         });
       },
       kBadFileTree},
      {"a name that climbs out",
       [] { return TreeOf([](TObjMaker& m) { Entry(m, 1, "..", StringToCell("1")); }); },
       kBadFileTree},
      {"a name of the folder itself",
       [] { return TreeOf([](TObjMaker& m) { Entry(m, 1, ".", StringToCell("1")); }); },
       kBadFileTree},
      {"a name with a path in it",
       [] {
         return TreeOf([](TObjMaker& m) { Entry(m, 1, "..\\main.krl", StringToCell("1")); });
       },
       kBadFileTree},
      {"an overlong name",
       [&overlong] {
         return TreeOf([&overlong](TObjMaker& m) { Entry(m, 1, overlong, StringToCell("1")); });
       },
       kBadFileTree},
      {"two entries of one name",
       [] {
         return TreeOf([](TObjMaker& m) {
           Entry(m, 1, "Lib.krl", StringToCell("1"));
           Entry(m, 2, "LIB.KRL", StringToCell("2"));
         });
       },
       kBadFileTree},
      {"a script that is no text",
       [] { return TreeOf([](TObjMaker& m) { Entry(m, 1, "MAIN.KRL", IntegerToCell(7)); }); },
       kBadFileTree},
      {"a script that is a folder",
       [] {
         return TreeOf([](TObjMaker& m) {
           TMakerChildScope entry(m, 1);
           m.WriteString(1, "main.krl");
           TMakerChildScope folder(m, 3);
           Entry(m, 1, "a.krl", StringToCell("1"));
         });
       },
       kBadFileTree},
      {"a folder without its record",
       [] {
         return TreeOf([](TObjMaker& m) {
           TMakerChildScope entry(m, 1);
           m.WriteString(1, "lib");
         });
       },
       kBadFileTree},
      {"a broken name deep inside",
       [] {
         return TreeOf([](TObjMaker& m) {
           TMakerChildScope entry(m, 1);
           m.WriteString(1, "lib");
           TMakerChildScope folder(m, 3);
           Entry(m, 1, "..", StringToCell("1"));
         });
       },
       kBadFileTree},
      {"folders nested too deep",
       [] {
         return TreeOf([](TObjMaker& m) {
           for (int level = 0; level < 80; ++level) {
             m.EnterChild(1);
             m.WriteString(1, "d");
             m.EnterChild(3);
           }
           Entry(m, 1, "a.krl", StringToCell("1"));
           m.LeaveLevels(160);
         });
       },
       kBadFileTree},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (bool button : {false, true}) {
      SCOPED_TRACE(button ? "the button's \"Script\"" : "the action's \"ScriptStore\"");
      TKRActionScript action;
      action.SetScriptText("1 + 1");
      WriteText(action.ScriptStore(), "\\lib\\a.krl", "2");
      TDScriptButton scriptButton;
      scriptButton.SetScriptText("1 + 1");
      TObjMaker record(TObjMaker::CreateNew);
      TComponentSaver(&record).WriteValue(button ? kScriptButtonScriptKey : kActionScriptStoreKey,
                                          c.Record());
      try {
        if (button) {
          scriptButton.LoadFromMaker(record);
        } else {
          action.LoadFromMaker(record);
        }
        ADD_FAILURE() << "no error";
      } catch (const Exception& error) {
        EXPECT_NE(std::string::npos, error.Message.find(c.Error)) << Utf8(error.Message);
      }
      if (button) {
        EXPECT_EQ("1 + 1", scriptButton.ScriptText());
      } else {
        EXPECT_EQ(std::vector<std::string>{"\\main.krl="}, StoreContents(action.ScriptStore()));
      }
    }
  }
}

// In a form, an entity whose action stores a broken store is left out and the loader says so;
// its sibling with a sound action loads with it.
TEST_F(ScriptActionTest, TheFormLoaderLeavesOutAnEntityWithABrokenStore) {
  TDScriptButton* broken = AddScriptButton(Card);
  broken->UserActions().AddAction(new TBrokenStoreAction());
  TDScriptButton* sound = AddScriptButton(Card);
  AddAction(sound, "Цело")->SetScriptText("2 + 2");
  bool errors = false;
  TCustomFormEntity* loaded = Reloaded(Card, errors);
  ASSERT_NE(nullptr, loaded);
  EXPECT_TRUE(errors);
  std::vector<TDScriptButton*> buttons;
  for (int i = 0; i < loaded->GetChildCount(); ++i) {
    if (auto* button = dynamic_cast<TDScriptButton*>(loaded->GetChild(i))) {
      buttons.push_back(button);
    }
  }
  ASSERT_EQ(1u, buttons.size());
  ASSERT_EQ(1, buttons[0]->UserActions().Count());
  auto* action = dynamic_cast<TKRActionScript*>(buttons[0]->UserActions().GetAction(0));
  ASSERT_NE(nullptr, action);
  EXPECT_EQ("2 + 2", action->ScriptText());
  if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
}

// --- The property panel and its dialog -----------------------------------------------------------

// The panel shows the caption and the hot key as text; applied, a text that is no shortcut
// clears the hot key.
TEST_F(ScriptActionTest, AnUnreadableHotKeyClearsTheShortcut) {
  struct TCase {
    const char* Text;
    const char* Shown;  // the shortcut's text after applying; empty: none
  };
  const TCase cases[] = {
      {"Ctrl+Q", "Ctrl+Q"},
      {"ctrl+shift+f5", "Shift+Ctrl+F5"},
      {"Нечто+Q", ""},
      {"Ctrl+", ""},
      {"", ""},
  };
  TKRActionScript action;
  action.SetCaption("Старое");
  action.SetDataSource(Card->DataSource());
  auto* panel = new TKRActionScriptPropPanel();
  HostControl(panel, 400);
  panel->SetAction(&action);
  EXPECT_TEXT_EQ(kActionScriptPanelCaption, panel->Caption());
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    action.SetShortCut(plat::TextToShortCut("Alt+X"));
    panel->LoadValues();
    EXPECT_TEXT_EQ("Старое", panel->CaptionEdit()->Text().Text());
    EXPECT_TEXT_EQ(plat::ShortCutToText(action.ShortCut()), panel->HotKeyEdit()->Text().Text());
    panel->HotKeyEdit()->Text().SetText(c.Text);
    panel->ApplyValues();
    EXPECT_TEXT_EQ(c.Shown, action.ShortCut() ? plat::ShortCutToText(action.ShortCut()) : "");
    EXPECT_TEXT_EQ("Старое", action.Caption());
  }
  // The editor works on the action's root and context, starting from the source's class, with
  // the main file open.
  TScriptEditor* editor = panel->Editor();
  EXPECT_EQ(action.GetFileStoreRoot(), editor->GetFileStore());
  EXPECT_EQ(action.GetContext(), editor->ScriptContext);
  ASSERT_NE(nullptr, editor->ClassEntity);
  EXPECT_EQ(Model.Client, editor->ClassEntity->IDT);
  EXPECT_NE(nullptr, editor->FilePanel(kActionScriptPath));
  EXPECT_EQ(1, editor->OpenFileCount()) << "loading again opens the main file once";
}

// In the action's dialog, OK writes the caption and the typed script into the action; Cancel
// drops the typed script without a question.
TEST_F(ScriptActionTest, CancelInTheActionDialogDropsScriptChangesWithoutAQuestion) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    TKRActionScript action;
    action.SetScriptText("1");
    action.SetDataSource(Card->DataSource());
    TKRPropHostDialog dialog;
    dialog.SetName("UserActionScriptEdit");
    dialog.SetParent(App->MainForm());
    auto* panel = new TKRActionScriptPropPanel(&dialog);
    panel->SetAction(&action);
    dialog.SetPanel(panel);
    dialog.SetBounds(0, 0, 700, 500);
    int questions = 0;
    Step([&] {
      TypeInto(panel->CaptionEdit(), "Новое", plat::VK_END);
      TScriptTextPanel* file = panel->Editor()->FilePanel(kActionScriptPath);
      ASSERT_NE(nullptr, file);
      TypeAtEnd(file, " + 2");
      EXPECT_TRUE(file->Modified());
    });
    Step([&] {
      if (ModalFormOf<TKRMessageBox>()) ++questions;
      Click(ok ? dialog.ButtonOk : dialog.ButtonCancel);
    });
    Step([&] {
      if (auto* box = ModalFormOf<TKRMessageBox>()) {
        ++questions;
        Click(box->ButtonNo);
      }
    });
    const int result = dialog.ShowModal();
    EXPECT_EQ(ok ? mrOk : mrCancel, result);
    EXPECT_EQ(0, questions);
    EXPECT_TEXT_EQ(ok ? "1 + 2" : "1", action.ScriptText());
    EXPECT_TEXT_EQ(ok ? "Новое" : "", action.Caption());
    Script.Steps.clear();
  }
}

// --- The designer's script editor in the layers below --------------------------------------------

// The module gives the form components and the object-model designer the script editor and
// registers the action and its panel; a designer clicks the script button in design mode, writes its script in the editor, saves it
// with Ctrl+S and, back in run mode, the button's click writes the object the card stands on.
TEST_F(ScriptActionTest, TheButtonsEditorWritesAScriptThatTheButtonRuns) {
  for (const auto& make : {plat::ServicePart<TComponentsServices>().MakeScriptEditor,
                           plat::ServicePart<TDesignerOMServices>().MakeScriptEditor}) {
    ASSERT_TRUE(make);
    TKRPropPanelCustom owner;
    std::unique_ptr<TScriptTextEditor> editor = make(&owner);
    ASSERT_NE(nullptr, editor);
    EXPECT_NE(nullptr, dynamic_cast<TScriptEditor*>(editor->Control()));
  }
  EXPECT_NE(nullptr, ActionClassList().FindClass("TKRActionScript"));
  // The form components list the action's panel by name once it is registered.
  std::vector<TClass> panels;
  AddNameField(Card, {10, 200, 200, 224})->GetPropPanelClasses(panels);
  EXPECT_NE(panels.end(),
            std::find(panels.begin(), panels.end(), &TKRActionScriptPropPanel::ClassInfo()));

  TDScriptButton* button = AddScriptButton(Card);
  ASSERT_NO_FATAL_FAILURE(Session()->SetEditMode(true));
  Run();
  button->ClickAction()->Execute();
  Run();
  TKRPropHostDialog* dialog = button->EditorDialog();
  ASSERT_NE(nullptr, dialog);
  auto* editor = dynamic_cast<TScriptEditor*>(dialog->Panel());
  ASSERT_NE(nullptr, editor);
  ASSERT_NE(nullptr, editor->ClassEntity);
  EXPECT_EQ(Model.Client, editor->ClassEntity->IDT);
  TScriptTextPanel* file = editor->FilePanel(kScriptFilePath);
  ASSERT_NE(nullptr, file);
  EXPECT_EQ(file, editor->ShownPanel());
  const std::string script = RenameScript("Имя из редактора");
  file->SetText(script.substr(0, script.size() - 1));
  TypeAtEnd(file, script.substr(script.size() - 1));
  EXPECT_TRUE(file->Modified());
  PressCtrl('S');
  EXPECT_FALSE(file->Modified());
  EXPECT_EQ(script, button->ScriptText());

  Session()->SetEditMode(false);
  Run();
  ASSERT_TRUE(Session()->IsRunMode());
  button->DoClick();
  Run();
  EXPECT_TEXT_EQ("Имя из редактора", StoredName(Model.Ivanov));
  EXPECT_EQ(Model.Ivanov, CurrentObject(SourceOf(Card)));
}

}  // namespace
}  // namespace kr::test::script_action_test
