// The script button on the fixture's client card: its file tree as a form stores it, broken
// stored trees, the run of its script (the long job, the data source at hand) and its editor,
// which only the scenario designer's hook provides.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "buttons/buttons_fixture.h"
#include "components/base/components_services.h"
#include "components/base/form_entity.h"
#include "components/buttons/script_button.h"
#include "components/components_module.h"
#include "data/session/file_store_root.h"
#include "data/engine/om_readers.h"
#include "data/transactions/transaction_engine.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/long_job.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "runtime/scenario/entity_tree_record.h"
#include "script/core/script_context.h"
#include "script/core/script_hooks.h"
#include "script/script_root.h"
#include "storage/base/component_saver.h"
#include "storage/base/vfs.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr::script_button_test {
namespace {

// --- A stand-in of the scenario designer's script editor -----------------------------------------

// Applying the editor writes its text as the script through the root it was given, as the real
// editor saves its open file.
class TEditorPanel : public TKRPropPanelCustom {
 public:
  using TKRPropPanelCustom::TKRPropPanelCustom;
  void LoadValues() override { ++Loads; }
  void ApplyValues() override {
    if (!Root) return;
    TCellHolder cell(StringToCell(Text));
    Root->WriteFile(kScriptFilePath, cell.get());
  }
  TVFSRoot* Root = nullptr;
  std::string Text;
  int Loads = 0;
};

class TEditorStandIn : public TScriptTextEditor {
 public:
  explicit TEditorStandIn(plat::TComponent* owner) : Panel(new TEditorPanel(owner)) {}
  TKRPropPanelCustom* Control() const override { return Panel; }
  void SetScriptRoot(TVFSRoot* root, plat::TObject* context,
                     const TOMTypeAddr* classAddr) override {
    Panel->Root = root;
    Context = context;
    ClassIDT = classAddr ? classAddr->IDT : 0;
  }
  void OpenScriptFile(const std::string& path) override { Opened = path; }

  TEditorPanel* Panel;
  plat::TObject* Context = nullptr;
  std::int32_t ClassIDT = 0;
  std::string Opened;
};

// A button that stores a broken file tree, so that a form holding it fails to load it.
class TBrokenStoreButton : public TDScriptButton {
 public:
  KR_CLASS(TBrokenStoreButton, TDScriptButton)
  using TDScriptButton::TDScriptButton;
  void SaveToMaker(TObjMaker& maker) override {
    TDScriptButton::SaveToMaker(maker);
    TComponentSaver(&maker).WriteValue(kScriptButtonScriptKey, StringToCell("не дерево"));
  }
};

// A stored tree written by the function.
PCell TreeOf(const std::function<void(TObjMaker&)>& fill) {
  TObjMaker maker(TObjMaker::CreateNew);
  fill(maker);
  return maker.DetachTree(true);
}
// One entry of the folder the maker stands on: a name and a file cell (nil: none).
void Entry(TObjMaker& maker, int n, const char* name, PCell file) {
  TMakerChildScope entry(maker, n);
  if (name) maker.WriteString(1, name);
  if (file) maker.SetCellAt(2, file);
}

class ScriptButtonTest : public test::ButtonsTest {
 protected:
  void SetUp() override {
    test::ButtonsTest::SetUp();
    if (HasFatalFailure()) return;
    // The script layer's file-store contexts and the data sources' script functions, as the
    // program's start composes them.
    const plat::TEngineServices composed = test::ComposeEngineUpTo(ComponentsModule());
    Scripts.emplace(plat::EngineServices()
                        .With(composed.Get<TFileStoreServices>())
                        .With(composed.Get<TScriptHooks>()));
    // What the script module's start does: the units and the global root of client scripts.
    RegisterScriptUnits();
    if (!RootScriptContext()) {
      RegisterClientUnits();
      OwnRoot = true;
    }
    if (!ScenarioEntityClassList().Contains(&TBrokenStoreButton::ClassInfo())) {
      RegisterScenarioEntityClasses({&TBrokenStoreButton::ClassInfo()});
    }
    Card = OpenCard(Model.Ivanov);
    ASSERT_NE(nullptr, Card);
  }

  // The names in the stored tree's top folder and the text of its "main.krl".
  static void ReadStored(PCellTree record, std::vector<std::string>& names, std::string& text) {
    TObjMaker maker(TObjMaker::CreateOn, record, false);
    TMakerChildScope fields(maker, 2);
    PCell script = TComponentSaver(&maker).ReadValue(kScriptButtonScriptKey);
    ASSERT_NE(nullptr, script);
    ASSERT_EQ(kCellTree, CellKind(script));
    TVFSLocal files(TVFSLocal::CreateOverRecord, PackCellTree(static_cast<PConstCellTree>(script)),
                    true);
    plat::TStringList list;
    files.List("", list);
    for (int i = 0; i < list.Count(); ++i) names.push_back(list.Strings(i));
    TCellHolder main = files.ReadFile(kScriptFileName);
    text = CellToString(main.get());
  }

  void TearDown() override {
    // Installed after the fixture's own record: removed before it.
    Scripts.reset();
    test::ButtonsTest::TearDown();
    if (OwnRoot) FreeRootScriptContext();
  }

  std::optional<plat::TScopedEngineServices> Scripts;
  bool OwnRoot = false;
  TDesignForm* Card = nullptr;
};

// --- The stored tree -----------------------------------------------------------------------------

// Never edited, the button stores a tree with an empty "\main.krl" and reads it back so; an
// edited script and the files beside it come back whole.
TEST_F(ScriptButtonTest, AButtonSavedWithoutEditingStoresAnEmptyMainScript) {
  auto* button = AddButton<TDScriptButton>(Card);
  EXPECT_TEXT_EQ("Скрипт", button->Button()->Text().Text());
  PCellTree record = SavedRecord(button);
  std::vector<std::string> names;
  std::string text = "?";
  ReadStored(record, names, text);
  EXPECT_EQ(std::vector<std::string>{"main.krl"}, names);
  EXPECT_EQ("", text);
  auto* loaded = LoadOnto<TDScriptButton>(Card, record);
  FreeCellTree(record);
  ASSERT_NE(nullptr, loaded);
  EXPECT_TRUE(loaded->Files().FileExists(kScriptFileName));
  EXPECT_EQ("", loaded->ScriptText());
  FreeEntity(loaded);

  button->SetScriptText("1 + 1");
  TCellHolder helper(StringToCell("$x := 2"));
  button->Files().WriteFile("\\lib\\helper.krl", helper.get());
  button->SetShowJob(false);
  record = SavedRecord(button);
  loaded = LoadOnto<TDScriptButton>(Card, record);
  FreeCellTree(record);
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ("1 + 1", loaded->ScriptText());
  EXPECT_EQ("$x := 2", CellToString(loaded->Files().ReadFile("\\lib\\helper.krl").get()));
  EXPECT_FALSE(loaded->ShowJob());
}

// A stored tree is checked whole before it replaces the button's: a broken one fails the load and
// the button keeps the script it had.
TEST_F(ScriptButtonTest, ABrokenStoredTreeFailsTheLoadAndLeavesTheScriptAsItWas) {
  struct TCase {
    const char* Name;
    std::function<PCell()> Record;
    const char* Error;
  };
  const TCase cases[] = {
      {"no cell tree", [] { return StringToCell("main.krl"); }, "Повреждено дерево ячеек"},
      {"a top folder that is no node",
       [] { return TreeOf([](TObjMaker& m) { m.SetCellAt(0, StringToCell("x")); }); },
       kBadScriptTree},
      {"an entry that is no node",
       [] { return TreeOf([](TObjMaker& m) { m.SetCellAt(1, StringToCell("main.krl")); }); },
       kBadScriptTree},
      {"an entry without a name",
       [] { return TreeOf([](TObjMaker& m) { Entry(m, 1, nullptr, StringToCell("1")); }); },
       kBadScriptTree},
      {"a name with a path in it",
       [] {
         return TreeOf([](TObjMaker& m) { Entry(m, 1, "..\\main.krl", StringToCell("1")); });
       },
       kBadScriptTree},
      {"a script that is no text",
       [] { return TreeOf([](TObjMaker& m) { Entry(m, 1, "MAIN.KRL", IntegerToCell(7)); }); },
       kBadScriptTree},
      {"a script that is a folder",
       [] {
         return TreeOf([](TObjMaker& m) {
           TMakerChildScope entry(m, 1);
           m.WriteString(1, "main.krl");
           TMakerChildScope folder(m, 3);
           Entry(m, 1, "a.krl", StringToCell("1"));
         });
       },
       kBadScriptTree},
      {"an entry both file and folder",
       [] {
         return TreeOf([](TObjMaker& m) {
           TMakerChildScope entry(m, 1);
           m.WriteString(1, "lib");
           m.SetCellAt(2, StringToCell("1"));
           TMakerChildScope folder(m, 3);
           Entry(m, 1, "a.krl", StringToCell("1"));
         });
       },
       kBadScriptTree},
      {"a folder without its record",
       [] { return TreeOf([](TObjMaker& m) { Entry(m, 1, "lib", nullptr); }); },
       kBadScriptTree},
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
       kBadScriptTree},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDScriptButton button;
    button.SetScriptText("1 + 1");
    TObjMaker record(TObjMaker::CreateNew);
    TComponentSaver(&record).WriteValue(kScriptButtonScriptKey, c.Record());
    try {
      button.LoadFromMaker(record);
      ADD_FAILURE() << "no error";
    } catch (const Exception& error) {
      EXPECT_NE(std::string::npos, error.Message.find(c.Error)) << test::Utf8(error.Message);
    }
    EXPECT_EQ("1 + 1", button.ScriptText());
  }
}

// In a form, the button with a broken tree is left out and the loader says so; its sound sibling
// loads with its script.
TEST_F(ScriptButtonTest, TheFormLoaderLeavesOutAButtonWithABrokenTree) {
  AddButton<TBrokenStoreButton>(Card);
  auto* sound = AddButton<TDScriptButton>(Card, {20, 150, 120, 180});
  sound->SetScriptText("2 + 2");
  TCellHolder packed(Card->PackForm());
  bool errors = false;
  TCustomFormEntity* loaded = LoadFormResource(*Session(), packed.get(), nullptr, true, errors);
  ASSERT_NE(nullptr, loaded);
  EXPECT_TRUE(errors);
  std::vector<TDScriptButton*> buttons;
  for (int i = 0; i < loaded->GetChildCount(); ++i) {
    if (auto* button = dynamic_cast<TDScriptButton*>(loaded->GetChild(i))) buttons.push_back(button);
  }
  ASSERT_EQ(1u, buttons.size());
  EXPECT_EQ(&TDScriptButton::ClassInfo(), &buttons[0]->ClassType());
  EXPECT_EQ("2 + 2", buttons[0]->ScriptText());
  FreeEntity(loaded);
  if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) notice->Dismiss();
}

// --- The run -------------------------------------------------------------------------------------

// The script runs under a long job only while ShowJob is set; the job ends with the run, also
// when the script fails, and the failure passes on.
TEST_F(ScriptButtonTest, TheScriptRunsUnderALongJobOnlyWithShowJob) {
  struct TCase {
    const char* Name;
    bool ShowJob;
    const char* Script;
    int JobsDuring;  // -1: the script fails before it reports
    bool Fails;
  };
  const TCase cases[] = {
      {"with the job", true, "USE DIALOGS; DIALOGS::HINTINFO(\"x\", \"y\")", 1, false},
      {"without the job", false, "USE DIALOGS; DIALOGS::HINTINFO(\"x\", \"y\")", 0, false},
      {"a script that does not parse", true, "USE DIALOGS; DIALOGS::HINTINFO(", -1, true},
      {"a script that fails while running", true,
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
    auto* button = AddButton<TDScriptButton>(Card);
    button->SetShowJob(c.ShowJob);
    button->SetScriptText(c.Script);
    seen.clear();
    const int before = TLongJob::LiveCount();
    if (c.Fails) {
      EXPECT_ANY_THROW(button->DoClick());
    } else {
      ClickButton(button);
    }
    if (c.JobsDuring >= 0) {
      ASSERT_EQ(1u, seen.size()) << "the script did not run";
      EXPECT_EQ(before + c.JobsDuring, seen[0]);
    } else {
      EXPECT_TRUE(seen.empty());
    }
    EXPECT_EQ(before, TLongJob::LiveCount()) << "the job outlived the run";
    FreeEntity(button);
  }
}

// The script finds the button's data source under "datasource": a server script run through it
// writes the object the card stands on, and no other.
TEST_F(ScriptButtonTest, AScriptWritingThroughTheDataSourceChangesTheCurrentObject) {
  const auto storedName = [this](TObjId client) {
    TReadBlock block(GlobalTransactionEngine());
    return ReadObjAttrStrByID(client, Model.ClientName, 0);
  };
  for (TObjId object : {Model.Ivanov, Model.Petrov}) {
    SCOPED_TRACE(object);
    TDesignForm* card = OpenCard(object);
    ASSERT_NE(nullptr, card);
    const TObjId other = object == Model.Ivanov ? Model.Petrov : Model.Ivanov;
    const std::string otherName = storedName(other);
    auto* button = AddButton<TDScriptButton>(card);
    button->SetScriptText("USE DS; DS::SCRIPTEXEC(\"USE DB; TRANSWRITE(DB::SET(%{" +
                          std::to_string(Model.ClientName) +
                          "}, $PARAM))\", \"Новое имя\"); DS::UPDATE()");
    ClickButton(button);
    EXPECT_TEXT_EQ("Новое имя", storedName(object));
    EXPECT_TEXT_EQ(otherName, storedName(other));
    EXPECT_EQ(object, CurrentObject(SourceOf(card)));
  }
}

// --- The editor ----------------------------------------------------------------------------------

// Without the scenario designer the panel shows only its check box and a design-mode click opens
// nothing; with it the panel and the editor window work on the button's own files, and what the
// editor applies is the button's script.
TEST_F(ScriptButtonTest, TheEditorComesOnlyWithTheDesignersHookAndEditsTheButtonsScript) {
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "with the hook" : "without the hook");
    std::vector<TEditorStandIn*> made;
    TComponentsServices part = plat::ServicePart<TComponentsServices>();
    if (hooked) {
      part.MakeScriptEditor = [&made](plat::TComponent* owner) {
        auto editor = std::make_unique<TEditorStandIn>(owner);
        made.push_back(editor.get());
        return editor;
      };
    } else {
      part.MakeScriptEditor = nullptr;
    }
    plat::TScopedEngineServices installed(plat::EngineServices().With(part));
    auto* button = AddButton<TDScriptButton>(Card);
    button->SetScriptText("1");

    {
      TScriptPropPanel panel;
      panel.SetEntity(button);
      panel.LoadValues();
      EXPECT_TRUE(panel.ShowJobCheck()->Checked());
      EXPECT_TEXT_EQ("Отображать длительную работу", panel.ShowJobCheck()->Text().Text());
      EXPECT_EQ(hooked, panel.Editor() != nullptr);
      if (hooked) {
        ASSERT_EQ(1u, made.size());
        EXPECT_EQ(button->FileRoot(), made[0]->Panel->Root);
        const plat::TObject* context = button->ScriptContext();
        EXPECT_EQ(context, made[0]->Context);
        EXPECT_EQ(Model.Client, made[0]->ClassIDT);
        EXPECT_EQ(kScriptFilePath, made[0]->Opened);
        made[0]->Panel->Text = "2 + 2";
      }
      panel.ShowJobCheck()->SetChecked(false);
      panel.ApplyValues();
      EXPECT_FALSE(button->ShowJob());
      EXPECT_EQ(hooked ? "2 + 2" : "1", button->ScriptText());
    }

    SetDesignMode(true);
    button->ClickAction()->Execute();
    Run();
    EXPECT_EQ(hooked, button->EditorDialog() != nullptr);
    if (hooked) {
      ASSERT_EQ(2u, made.size());
      EXPECT_EQ(kScriptEditorDialogName, button->EditorDialog()->Name());
      EXPECT_TRUE(button->EditorDialog()->Visible());
      EXPECT_EQ(kScriptFilePath, made[1]->Opened);
      EXPECT_EQ(button->FileRoot(), made[1]->Panel->Root);
      // Opened again: one window per button.
      button->ClickAction()->Execute();
      Run();
      EXPECT_EQ(3u, made.size());
    }
    SetDesignMode(false);
    // The window goes with its button.
    FreeEntity(button);
    Run();
  }
}

}  // namespace
}  // namespace kr::script_button_test
