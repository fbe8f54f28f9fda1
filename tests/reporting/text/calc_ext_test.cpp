// The extended calculator in a user's session: the script goes to the server half with the data
// source's requests and comes back as a value per row (a failing row shows the server's error
// text), an edited script reaches the rows after the next request, the display name, the record
// (an empty script stores nothing), and the panel with the script editor.
#include "reporting/text/calc_ext.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components/buttons/script_button.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "data/session/file_store_root.h"
#include "foundation/cells/obj_maker.h"
#include "platform/engine_services.h"
#include "reporting_fixture.h"
#include "reporting/reporting_module.h"
#include "script/core/script_hooks.h"
#include "script/script_root.h"
#include "storage/base/component_saver.h"
#include "storage/base/vfs.h"
#include "support/text_print.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {
namespace {

constexpr const char* kFailed = "### ошибка вычисления";

// The scenario designer's script editor as a stand-in: applying writes its text through the
// root it was given, as the real editor saves its open file.
class TEditorPanel : public TKRPropPanelCustom {
 public:
  using TKRPropPanelCustom::TKRPropPanelCustom;
  void LoadValues() override {
    if (!Root || !Root->FileExists(kScriptFilePath)) return;
    TCellHolder cell = Root->ReadFile(kScriptFilePath);
    Text = CellKind(cell.get()) == kCellStr ? CellToString(cell.get()) : "<no text>";
  }
  void ApplyValues() override {
    if (!Root) return;
    TCellHolder cell(StringToCell(Text));
    Root->WriteFile(kScriptFilePath, cell.get());
  }
  TVFSRoot* Root = nullptr;
  std::string Text;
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

class CalcExtTest : public test::ReportingClientTest {
 protected:
  void SetUp() override {
    ReportingClientTest::SetUp();
    if (HasFatalFailure()) return;
    // The file-store contexts of the panel's editor and the global root under which the local
    // session's server half runs client scripts, as the program's start composes them.
    const plat::TEngineServices composed = test::ComposeEngineUpTo(ReportingModule());
    Scripts.emplace(plat::EngineServices()
                        .With(composed.Get<TFileStoreServices>())
                        .With(composed.Get<TScriptHooks>()));
    RegisterScriptUnits();
    if (!RootScriptContext()) {
      RegisterClientUnits();
      OwnRoot = true;
    }
  }
  void TearDown() override {
    Parts.clear();
    Sources.clear();
    Scripts.reset();
    ReportingClientTest::TearDown();
    if (OwnRoot) FreeRootScriptContext();
  }
  // The list of orders (totals 100 and 250).
  TClDataSource* Orders() {
    Sources.push_back(Session()->CreateDataSource());
    auto* source = dynamic_cast<TClDataSource*>(Sources.back().get());
    EXPECT_NE(nullptr, source);
    if (!source) return nullptr;
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
    source->SetIsList(true);
    source->SetPageSize(10);
    return source;
  }
  TDPCalcExt* Calc(TClDataSource* source, const std::string& script) {
    Parts.push_back(std::make_unique<TDPCalcExt>());
    auto* part = static_cast<TDPCalcExt*>(Parts.back().get());
    part->SetSession(Session());
    part->SetScript(script);
    part->SetDataSource(source);
    return part;
  }
  void Reread() {
    dynamic_cast<TDSClGroup*>(Session()->GetDSGroup())->RefreshAll();
    Run();
  }
  // The part's text in each row of the source's selection.
  static std::vector<std::string> RowTexts(TDPCalcExt* part) {
    std::vector<std::string> texts;
    part->SetIsCurrentRow(false);
    for (int row = 0; row < part->DataSource()->Selection().GetRowCount(); ++row) {
      part->SetRow(row);
      texts.push_back(part->GetValueText());
    }
    part->SetIsCurrentRow(true);
    return texts;
  }
  std::string Total() const {
    return "%{" + std::to_string(Model.OrderTotal) + "}";
  }

  std::vector<std::unique_ptr<TScenarioDataSource>> Sources;
  std::vector<std::unique_ptr<TCustomDataPart>> Parts;
  std::optional<plat::TScopedEngineServices> Scripts;
  bool OwnRoot = false;
};

TEST_F(CalcExtTest, TheServerComputesEveryRowAndAFailingRowShowsTheErrorText) {
  TClDataSource* source = Orders();
  // 300 / (total - 100): the order of 100 divides by zero, the order of 250 gives 2.
  TDPCalcExt* divided = Calc(source, "USE DB; 300 / (GET(" + Total() + ") - 100)");
  TDPCalcExt* constant = Calc(source, "2 * 3");
  TDPCalcExt* empty = Calc(source, "");
  EXPECT_TEXT_EQ("", divided->GetValueText()) << "no value before the first request";
  Reread();
  ASSERT_EQ(2, source->Selection().GetRowCount());
  EXPECT_EQ((std::vector<std::string>{kFailed, "2"}), RowTexts(divided));
  EXPECT_EQ((std::vector<std::string>{"6", "6"}), RowTexts(constant));
  EXPECT_EQ((std::vector<std::string>{"", ""}), RowTexts(empty));
  EXPECT_TEXT_EQ(kFailed, divided->GetValueText()) << "the current row is the first";
  EXPECT_FALSE(divided->IsEditable());
  EXPECT_FALSE(divided->CanEdit());

  // The part follows the current row: a move announces a new value.
  int announced = 0;
  divided->OnValueChanged = [&](TCustomDataPart*) { ++announced; };
  source->Move(0, 1);
  Run();
  EXPECT_GE(announced, 1);
  EXPECT_TEXT_EQ("2", divided->GetValueText());
}

TEST_F(CalcExtTest, AnEditedScriptReachesTheRowsAfterTheNextRequest) {
  TClDataSource* source = Orders();
  TDPCalcExt* part = Calc(source, "1 + 1");
  Reread();
  ASSERT_EQ((std::vector<std::string>{"2", "2"}), RowTexts(part));
  part->SetScript("2 + 3");
  EXPECT_TEXT_EQ("2 + 3", part->Context()->Script());
  EXPECT_TRUE(part->Context()->IsChanged());
  EXPECT_EQ((std::vector<std::string>{"2", "2"}), RowTexts(part)) << "the rows held until then";
  Reread();
  EXPECT_EQ((std::vector<std::string>{"5", "5"}), RowTexts(part));

  // A new source gets a new context carrying the script; without a source there is none.
  TClDataSource* other = Orders();
  TAttrSelectionContext* before = part->Context();
  part->SetDataSource(other);
  ASSERT_NE(nullptr, part->Context());
  EXPECT_NE(before, part->Context());
  EXPECT_EQ(other, part->Context()->DataSource());
  EXPECT_TEXT_EQ("2 + 3", part->Context()->Script());
  Reread();
  EXPECT_EQ((std::vector<std::string>{"5", "5"}), RowTexts(part));
  part->SetDataSource(nullptr);
  EXPECT_EQ(nullptr, part->Context());
  EXPECT_TEXT_EQ("", part->GetValueText());
}

// A form's sources may go before its fields: the part then has no context and reads nothing.
TEST_F(CalcExtTest, ASourceFreedBeforeThePartLeavesItEmpty) {
  TClDataSource* source = Orders();
  TDPCalcExt* part = Calc(source, "1 + 1");
  Reread();
  ASSERT_TEXT_EQ("2", part->GetValueText());
  Sources.clear();
  EXPECT_EQ(nullptr, part->DataSource());
  EXPECT_EQ(nullptr, part->Context());
  EXPECT_TEXT_EQ("", part->GetValueText());
  EXPECT_TEXT_EQ("1 + 1", part->Script());
}

TEST_F(CalcExtTest, TheDisplayNameIsTheScriptOnOneShortenedLine) {
  std::string longScript;
  while (longScript.size() < 300) longScript += "$a := $a + 1;\r\n";
  std::string joined;
  for (char ch : longScript) {
    if (ch != '\r' && ch != '\n') joined += ch;
  }
  struct TCase {
    std::string Script;
    std::string Shown;
  };
  const TCase cases[] = {
      {"", ""},
      {"1 + 2", "1 + 2"},
      {"USE DB;\r\nGET(%{5})", "USE DB;GET(%{5})"},
      {"a\nb", "a\nb"},  // only CR LF pairs go
      {longScript, joined.substr(0, 97) + "..."},
  };
  for (const TCase& c : cases) {
    TDPCalcExt part;
    part.SetScript(c.Script);
    EXPECT_TEXT_EQ(c.Shown, part.GetDisplayName());
    EXPECT_LE(part.GetDisplayName().size(), 100u);
  }
  TDPCalcExt part;
  EXPECT_TEXT_EQ("Расширенный вычислитель", part.ClassCaption());
  EXPECT_TEXT_EQ("Расширенный вычислитель", part.GetCaption());
  EXPECT_TEXT_EQ("Позволяет вычислять значение с помощью скриптов", part.GetDescription());
  EXPECT_EQ(&TDPCalcExtPropPanel::ClassInfo(), part.GetPropPanelClass());
  EXPECT_TRUE(DataPartClassList().Contains(&TDPCalcExt::ClassInfo()));
}

TEST_F(CalcExtTest, TheRecordKeepsANonEmptyScriptOnly) {
  const struct {
    const char* Script;
    bool Stored;
  } cases[] = {{"", false}, {"USE DB;\r\n1 + 1", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Script);
    TDPCalcExt part;
    part.SetScript(c.Script);
    TCellHolder record(part.SaveToCell());
    TObjMaker maker(TObjMaker::CreateNew);
    OpenCheckedRecord(record.get(), maker);
    EXPECT_EQ(c.Stored, FindKeyedValue(maker, "Script") != nullptr);
    TDPCalcExt loaded;
    loaded.SetScript("old");
    loaded.LoadFromCell(record.get());
    EXPECT_TEXT_EQ(c.Script, loaded.Script());
  }
  // The context of a part bound after loading receives the loaded script.
  TClDataSource* source = Orders();
  TDPCalcExt original;
  original.SetScript("7 * 6");
  TCellHolder record(original.SaveToCell());
  Parts.push_back(std::make_unique<TDPCalcExt>());
  auto* loaded = static_cast<TDPCalcExt*>(Parts.back().get());
  loaded->LoadFromCell(record.get());
  loaded->SetLoading(false);
  loaded->SetSession(Session());
  loaded->SetDataSource(source);
  ASSERT_NE(nullptr, loaded->Context());
  EXPECT_TEXT_EQ("7 * 6", loaded->Context()->Script());
  Reread();
  EXPECT_TEXT_EQ("42", loaded->GetValueText());
}

TEST_F(CalcExtTest, ThePanelEditsTheScriptAsAFileOfTheEditor) {
  TEditorStandIn* editor = nullptr;
  TComponentsServices services = plat::ServicePart<TComponentsServices>();
  services.MakeScriptEditor = [&editor](plat::TComponent* owner) {
    auto made = std::make_unique<TEditorStandIn>(owner);
    editor = made.get();
    return std::unique_ptr<TScriptTextEditor>(std::move(made));
  };
  plat::TScopedEngineServices installed(plat::EngineServices().With(services));
  TClDataSource* source = Orders();
  TDPCalcExt* part = Calc(source, "1 + 1");
  Reread();

  auto* dialog = new TKRPropHostDialog();
  dialog->SetParent(plat::Application().MainForm);
  dialog->SetBounds(0, 0, 500, 400);
  auto* panel = new TDPCalcExtPropPanel(dialog);
  ASSERT_NE(nullptr, editor);
  panel->SetDataPart(part);
  dialog->SetPanel(panel);
  EXPECT_FALSE(panel->EditBox()->Visible());
  EXPECT_TEXT_EQ("1 + 1", editor->Panel->Text);
  EXPECT_TEXT_EQ(kScriptFilePath, editor->Opened);
  EXPECT_EQ(Model.Order, editor->ClassIDT);
  EXPECT_NE(nullptr, editor->Context);
  EXPECT_EQ(panel->FileRoot(), editor->Panel->Root);

  // Loading again gives the editor fresh files holding the part's script.
  editor->Panel->Text = "changed, not applied";
  panel->LoadValues();
  EXPECT_TEXT_EQ("1 + 1", editor->Panel->Text);
  EXPECT_EQ(panel->FileRoot(), editor->Panel->Root);

  editor->Panel->Text = "USE DB;\r\nGET(" + Total() + ") * 2";
  panel->ApplyValues();
  EXPECT_TEXT_EQ(editor->Panel->Text, part->Script());
  Reread();
  EXPECT_EQ((std::vector<std::string>{"200", "500"}), RowTexts(part));
  delete dialog;
}

}  // namespace
}  // namespace kr
