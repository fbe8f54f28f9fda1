// The form grid's actions over the fixture's list of clients: what is offered in which state,
// Enter and Esc trying their actions in the list's order (also in a reference selection's list
// form), the double click, the keys that move the list, a typed character, the popup menu with
// the columns' items, the row copy and paste, and import and export for the built-in users only.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/base/components_services.h"
#include "data/engine/om_readers.h"
#include "datasources/settings/cl_setting.h"
#include "foundation/base/utils.h"
#include "grid_fixture.h"
#include "platform/engine_services.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/hooks.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/messages.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/image_panel.h"
#include "ui/dialogs/dialogs.h"
#include "ui/controls/edit.h"

namespace kr {
namespace {

class GridActionsTest : public test::GridTest {
 protected:
  // The short names of the grid's own actions that are offered, in list order.
  std::string Offered() const {
    std::string names;
    for (int i = 0; i < Grid->Actions().Count(); ++i) {
      TKRCustomAction* action = Grid->Actions().GetAction(i);
      if (!action->Visible()) continue;
      if (!names.empty()) names += ' ';
      names += Short(action);
    }
    return names;
  }
  std::string Short(const TKRCustomAction* action) const {
    const std::pair<const TKRCustomAction*, const char*> names[] = {
        {Grid->CreateAction(), "create"},   {Grid->EditAction(), "edit"},
        {Grid->DeleteAction(), "delete"},   {Grid->ApplyAction(), "apply"},
        {Grid->CancelAction(), "cancel"},   {Grid->BackAction(), "back"},
        {Grid->UpAction(), "up"},           {Grid->SelectAction(), "select"},
        {Grid->SubsetAction(), "subset"},   {Grid->CopyRowAction(), "copyrow"},
        {Grid->PasteRowAction(), "pasterow"}, {Grid->ImportAction(), "import"},
        {Grid->ExportAction(), "export"}};
    for (const auto& [known, name] : names) {
      if (known == action) return name;
    }
    return action ? action->Caption() : "-";
  }
  // The selection's rights as the server would give them, then the actions' offering.
  void Offer(std::uint8_t permissions) {
    Selection().Permissions = permissions;
    Grid->UpdateActions();
  }
  // Esc in the column's open editor (in-place or search): it closes without writing.
  void CloseEditor(TDGridEdit* column) {
    TKRCaptionEditor* editor = column ? column->Editor() : nullptr;
    if (!editor) return;
    editor->SetFocus();
    Run();
    Backend->Key(plat::VK_ESCAPE);
    Run();
    ASSERT_EQ(nullptr, column->Editor()) << "Esc left the editor open";
  }
  std::string StoredText(TObjId client, std::int32_t attr) const {
    TReadBlock block(GlobalTransactionEngine());
    return ReadObjAttrStrByID(client, attr, 0);
  }
  // Captions of the popup menu's items while it is open ("-" for a separator); the menu is closed
  // again with Esc. `open` opens it.
  std::vector<std::string> MenuWhileOpen(const std::function<void()>& open) {
    std::vector<std::string> captions;
    bool opened = false;
    Script.Steps.push_back([&] {
      TKRPopupMenu* menu = Grid->PopupMenu();
      opened = TKRPopupMenu::Tracking() == menu;
      for (int i = 0; i < menu->Items()->Count(); ++i) {
        auto* item = dynamic_cast<TKRMenuItem*>(menu->Items()->Items(i));
        if (!item) continue;
        captions.push_back(item->IsSeparator() ? "-" : item->CaptionContainer().Text());
      }
      Backend->Key(plat::VK_ESCAPE);
    });
    open();
    Run();
    EXPECT_TRUE(opened) << "the grid's popup menu did not open";
    return captions;
  }
};

// --- Offering ------------------------------------------------------------------------------------

// What the grid offers follows the selection's rights, the modes, the running modification and
// the number of columns; paste row needs edit offered in place.
TEST_F(GridActionsTest, TheOfferedActionsFollowRightsModesAndTheModification) {
  constexpr std::uint8_t all = kDSCanCreate | kDSCanEdit | kDSCanDelete;
  struct TCase {
    const char* Name;
    std::uint8_t Permissions;
    TGridModifyMode Create, Modify;
    bool DeleteDisabled, Modifying;
    const char* Offered;
  };
  const TCase cases[] = {
      {"every right", all, gmmInternal, gmmInternal, false, false,
       "create edit delete copyrow pasterow"},
      {"no right", 0, gmmInternal, gmmInternal, false, false, "copyrow"},
      {"rights only to create", kDSCanCreate, gmmInternal, gmmInternal, false, false,
       "create copyrow"},
      {"operations switched off", all, gmmNone, gmmNone, true, false, "copyrow"},
      {"through forms", all, gmmForm, gmmForm, false, false, "create edit delete copyrow"},
      {"a modification without rights", 0, gmmInternal, gmmInternal, false, true,
       "edit apply cancel copyrow pasterow"},
      {"a modification with editing switched off", all, gmmInternal, gmmNone, false, true,
       "create apply cancel delete copyrow"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Modifying != Source->IsModifying()) {
      if (c.Modifying) {
        Source->BeginModify(dmtEdit, nullptr, false);
      } else {
        Source->EndModify(false, false);
      }
      Run();
    }
    Grid->SetCreateMode(c.Create);
    Grid->SetModifyMode(c.Modify);
    Grid->SetDeleteDisabled(c.DeleteDisabled);
    Offer(c.Permissions);
    EXPECT_EQ(c.Offered, Offered());
  }
}

// The create action names what it makes; in design mode nothing is offered.
TEST_F(GridActionsTest, TheCreateCaptionNamesTheClassOrTheSourcesTextAndDesignHidesAll) {
  Offer(kDSCanCreate | kDSCanEdit | kDSCanDelete);
  EXPECT_TEXT_EQ("Добавить \"Клиент\"", Grid->CreateAction()->Caption());
  Source->SetObjCreateString("Новый клиент");
  Grid->UpdateActions();
  EXPECT_TEXT_EQ("Новый клиент", Grid->CreateAction()->Caption());

  Session()->SetEditMode(true);
  Run();
  Offer(kDSCanCreate | kDSCanEdit | kDSCanDelete);
  EXPECT_EQ("", Offered());
  Session()->SetEditMode(false);
  Run();
  Offer(kDSCanEdit);
  EXPECT_EQ("edit copyrow pasterow", Offered());
}

// --- Keys ---------------------------------------------------------------------------------------

// Enter runs subset, else select, else edit; Esc runs cancel, else back: the actions bound to a
// key stand in the list in that order, and the first that runs takes the key.
TEST_F(GridActionsTest, EnterAndEscTryTheirActionsInListOrder) {
  auto bound = [&](plat::TShortCut key) {
    std::string names;
    for (int i = 0; i < Grid->Actions().Count(); ++i) {
      TKRCustomAction* action = Grid->Actions().GetAction(i);
      if (!action->HasShortCut(key)) continue;
      if (!names.empty()) names += ' ';
      names += Short(action);
    }
    return names;
  };
  EXPECT_EQ("subset select edit", bound(plat::VK_RETURN));
  EXPECT_EQ("cancel back", bound(plat::VK_ESCAPE));

  // Outside a selection Enter edits the current cell in place, Esc in the grid cancels the
  // modification; one more Esc finds nothing to run in the grid and goes on to the form, which
  // closes.
  FocusGrid();
  Ctrl()->SetCurrentColumn(0);
  Press(plat::VK_RETURN);
  ASSERT_TRUE(Source->IsModifying());
  ASSERT_NE(nullptr, NameColumn->Editor());
  CloseEditor(NameColumn);
  FocusGrid();
  ASSERT_TRUE(Grid->CancelAction()->Visible());
  Press(plat::VK_ESCAPE);
  EXPECT_FALSE(Source->IsModifying());
  const plat::TFreeWatch form(Form);
  Press(plat::VK_ESCAPE);
  EXPECT_TRUE(form.Gone);
  if (form.Gone) Form = nullptr;
}

// In the list form of a reference selection Enter selects the current object (not editing it) and
// Esc goes back, ending the selection without a choice.
TEST_F(GridActionsTest, InASelectionEnterSelectsAndEscGoesBack) {
  std::unique_ptr<TScenarioDataSource> made = Session()->CreateDataSource();
  std::unique_ptr<TClDataSource> orders(dynamic_cast<TClDataSource*>(made.release()));
  ASSERT_NE(nullptr, orders);
  orders->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  orders->SetIsList(true);
  Run();
  const TObjId order = Model.IvanovOrders[0];
  orders->GoToObject(TOMDObjAddr::CreateByID(order).get());
  Run();
  auto stored = [&] {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> value = ReadPathValueByID(order, {Model.OrderClient}, {0});
    return TCustomVal::GetText(value.get());
  };
  const std::string before = stored();

  struct TCase {
    std::uint16_t Key;
    bool Chosen;
  };
  for (const TCase c : {TCase{plat::VK_ESCAPE, false}, TCase{plat::VK_RETURN, true}}) {
    SCOPED_TRACE(c.Key == plat::VK_RETURN ? "Enter" : "Esc");
    auto part = std::make_unique<TDPAttr>();
    part->SetSession(Session());
    part->SetDataSource(orders.get());
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderClient, 0));
    part->SetEditMethod(dpaeSelect);
    part->SetAutoApply(true);
    part->SelectAction(part->SelectActionItem());
    Run();
    TClientSetting* setting = part->RunningSetting();
    ASSERT_NE(nullptr, setting);
    ASSERT_NE(nullptr, setting->CurrentSource());
    // The selection's own list form, with the grid a list form comes with.
    TDGrid* grid = nullptr;
    for (int i = 0; i < Session()->GetFormCount() && !grid; ++i) {
      auto* form = dynamic_cast<TCustomScenarioEntity*>(Session()->GetForm(i));
      for (int k = 0; form && k < form->GetChildCount() && !grid; ++k) {
        auto* candidate = dynamic_cast<TDGrid*>(form->GetChild(k));
        if (candidate && candidate->ClDataSource() == setting->CurrentSource()) grid = candidate;
      }
    }
    ASSERT_NE(nullptr, grid);
    setting->CurrentSource()->GoToObject(TOMDObjAddr::CreateByID(Model.Petrov).get());
    Run();
    grid->UpdateActions();
    EXPECT_TRUE(grid->SelectAction()->Visible());
    EXPECT_TRUE(grid->BackAction()->Visible());
    // The key as the focused grid control gets it.
    grid->Control()->Perform(plat::WM_KEYDOWN, c.Key, 0);
    Run();
    EXPECT_EQ(nullptr, part->RunningSetting()) << "the selection ended";
    const std::string after = stored();
    if (c.Chosen) {
      EXPECT_NE(before, after);
      EXPECT_NE(std::string::npos, after.find(std::to_string(Model.Petrov)));
    } else {
      EXPECT_EQ(before, after);
    }
  }
}

// Page Up and Down, Home and End ask the data source to move by a page or to an end; the grid
// follows the object the source makes current.
TEST_F(GridActionsTest, PageAndEndKeysAskTheSourceToMove) {
  FocusGrid();
  auto position = [&] {
    const auto found = std::find(Clients.begin(), Clients.end(), CurrentClient());
    return found == Clients.end() ? -1 : static_cast<int>(found - Clients.begin());
  };
  ASSERT_EQ(0, position());
  Press(plat::VK_NEXT);
  const int afterOnePage = position();
  EXPECT_GT(afterOnePage, 0);
  Press(plat::VK_NEXT);
  EXPECT_GT(position(), afterOnePage);
  Press(plat::VK_PRIOR);
  EXPECT_EQ(afterOnePage, position());
  Press(plat::VK_END);
  EXPECT_EQ(test::kGridClients - 1, position());
  EXPECT_TEXT_EQ(ClientName(test::kGridClients), RowNames().back());
  Press(plat::VK_HOME);
  EXPECT_EQ(0, position());
  EXPECT_TEXT_EQ(ClientName(1), RowNames().front());
}

// A typed character opens the current text column's editor while a modification runs in place,
// else its search, and arrives there as typed; on a check column, or while editing happens
// through a form, it is dropped.
TEST_F(GridActionsTest, ATypedCharacterEditsOrSearchesTheCurrentColumnOrIsDropped) {
  struct TCase {
    const char* Name;
    int Column;
    bool Modifying;
    TGridModifyMode Modify;
    bool Opens, Searching;
  };
  const TCase cases[] = {
      {"text column, no modification", 0, false, gmmInternal, true, true},
      {"text column, modifying", 0, true, gmmInternal, true, false},
      {"text column, modifying, edited through forms", 0, true, gmmForm, true, true},
      {"check column, no modification", 2, false, gmmInternal, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Grid->SetModifyMode(c.Modify);
    if (c.Modifying) Source->BeginModify(dmtEdit, nullptr, false);
    Run();
    Ctrl()->SetCurrentColumn(c.Column);
    FocusGrid();
    TypeText("Щ");
    TKRCaptionEditor* editor = NameColumn->Editor();
    EXPECT_EQ(c.Opens, editor != nullptr);
    if (editor) {
      EXPECT_EQ(c.Searching, NameColumn->Searching());
      EXPECT_TEXT_EQ("Щ", editor->Text().Text());
      CloseEditor(NameColumn);
    }
    if (Source->IsModifying()) Source->EndModify(false, false);
    Run();
  }
}

// A fast typist's keys all wait in the queue before the grid takes the first: those that come
// while the first character opens its editor (a search re-sorts the list and waits for the rows;
// the row's editing begins its modification) reach that editor after it, in their order, and
// what follows a key that closed it goes to the grid again.
TEST_F(GridActionsTest, KeysTypedWhileTheEditorOpensReachItInTheirOrder) {
  using TKey = std::variant<const char*, std::uint16_t>;  // typed text or a key
  struct TCase {
    const char* Name;
    bool Modifying;
    std::vector<TKey> Keys;
    // The column whose editor is open afterwards (-1: none) and its text.
    int EditorColumn;
    const char* EditorText;
    // The client then current (the n-th made) and the name the current row shows.
    int Current;
    const char* Shown;
  };
  const TCase cases[] = {
      {"a search", false, {"Сид"}, 0, "Сид", 1, "Иванов"},
      {"a search and Enter", false, {"Сид", plat::VK_RETURN}, -1, "", 3, "Сидоров"},
      {"a search corrected with Backspace", false, {"Сидх", plat::VK_BACK, plat::VK_RETURN}, -1,
       "", 3, "Сидоров"},
      {"a search dropped with Esc", false, {"Сид", plat::VK_ESCAPE}, -1, "", 1, "Иванов"},
      {"a second search after the first", false, {"Сид", plat::VK_RETURN, "Пе"}, 0, "Пе", 3,
       "Сидоров"},
      {"the row being edited", true, {"Щука"}, 0, "Щука", 1, "Иванов"},
      {"the row being edited, the cell stored with Enter", true, {"Щука", plat::VK_RETURN}, 1,
       "1", 1, "Щука"},
  };
  TDGridEdit* columns[] = {NameColumn, NumberColumn};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto first = TOMDObjAddr::CreateByID(Clients[0]);
    Source->GoToObject(first.get());
    Run();
    if (c.Modifying) Source->BeginModify(dmtEdit, nullptr, false);
    Run();
    Ctrl()->SetCurrentColumn(0);
    FocusGrid();
    for (const TKey& key : c.Keys) {
      if (const auto* text = std::get_if<const char*>(&key)) {
        Backend->TypeText(test::Utf8(*text));
      } else {
        Backend->Key(std::get<std::uint16_t>(key));
      }
    }
    Run();
    for (int i = 0; i < 2; ++i) {
      TKRCaptionEditor* editor = columns[i]->Editor();
      EXPECT_EQ(i == c.EditorColumn, editor != nullptr) << "the editor of column " << i;
      if (editor && i == c.EditorColumn) EXPECT_TEXT_EQ(c.EditorText, editor->Text().Text());
    }
    EXPECT_EQ(Clients[static_cast<std::size_t>(c.Current - 1)], CurrentClient());
    EXPECT_TEXT_EQ(c.Shown, CellText(0, Ctrl()->CurrentCell().Y));
    if (c.EditorColumn >= 0) {
      ASSERT_NO_FATAL_FAILURE(CloseEditor(columns[c.EditorColumn]));
    }
    if (Source->IsModifying()) Source->EndModify(false, false);
    Run();
  }
}

// The Space that toggles a check column also comes as typing (the real window sends the text
// after the key): that character types nothing; a Space typed alone does.
TEST_F(GridActionsTest, TheSpaceThatTogglesTypesNothing) {
  Source->BeginModify(dmtEdit, nullptr, false);
  Run();
  Ctrl()->SetCurrentColumn(2);
  FocusGrid();
  Offer(kDSCanEdit);
  Grid->UpdateDefaultAction();
  ASSERT_TRUE(ActiveColumn->ToggleAction()->Visible());
  ASSERT_FALSE(ActiveColumn->Armed());
  ASSERT_TRUE(ActiveColumn->ToggleAction()->HasShortCut(plat::VK_SPACE));
  Press(plat::VK_SPACE);
  // Whether or not the toggle's write ended the modification, one runs when the text comes.
  if (!Source->IsModifying()) Source->BeginModify(dmtEdit, nullptr, false);
  Run();
  ASSERT_TRUE(Ctrl()->Focused());
  TypeText(" ");
  EXPECT_FALSE(ActiveColumn->Armed()) << "the toggle's own Space began editing";
  // A Space typed without the key before it is typing: it edits the current column.
  if (!Source->IsModifying()) Source->BeginModify(dmtEdit, nullptr, false);
  Run();
  FocusGrid();
  TypeText(" ");
  EXPECT_TRUE(ActiveColumn->Armed());
}

// --- Mouse ---------------------------------------------------------------------------------------

// A double click runs select; when it did not run, the default action; when that did not run
// either, edit. Without a default action nothing runs, even though edit is offered.
TEST_F(GridActionsTest, ADoubleClickRunsSelectThenTheDefaultThenEditOnlyAfterADefault) {
  struct TCase {
    const char* Name;
    std::function<TKRCustomAction*()> Default;
    bool Edits;
  };
  const TCase cases[] = {
      {"no default action", [] { return nullptr; }, false},
      {"the text column's default: edit", [this] { return Grid->EditAction(); }, true},
      {"a default that does not run", [this] { return Grid->SubsetAction(); }, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Ctrl()->SetCurrentColumn(0);
    FocusGrid();
    Offer(kDSCanEdit);
    ASSERT_TRUE(Grid->EditAction()->Visible());
    Grid->SetDefaultAction(c.Default());
    const int row = Ctrl()->CurrentCell().Y;
    DoubleClickCell(0, row);
    EXPECT_EQ(c.Edits, Source->IsModifying());
    CloseEditor(NameColumn);
    if (Source->IsModifying()) Source->EndModify(false, false);
    Run();
  }
}

// The popup menu holds the grid's actions in their groups and, opened by a right click or the
// context-menu key, one item per column action; items of columns gone are dropped.
TEST_F(GridActionsTest, ThePopupMenuListsTheGridsActionsThenTheColumnActions) {
  Offer(kDSCanCreate | kDSCanEdit | kDSCanDelete);
  Ctrl()->SetCurrentColumn(0);
  const std::vector<std::string> own = {
      "Добавить \"Клиент\"",
      "Изменить",
      "Удалить",
      "-",
      "Применить редакцию",
      "Отменить редакцию",
      "-",
      "Выбрать",
      "Назад",
      "Подняться",
      "Показать подмножество",
      "-",
      "Скопировать строку от текущей колонки",
      "Вставить строку от текущей колонки",
      "Импорт данных",
      "Экспорт данных",
      "-"};
  std::vector<std::string> columnItems;
  for (int i = 0; i < Grid->ColumnActions().Count(); ++i) {
    columnItems.push_back(Grid->ColumnActions().GetAction(i)->Caption());
  }
  ASSERT_FALSE(columnItems.empty());
  std::vector<std::string> expected = own;
  expected.insert(expected.end(), columnItems.begin(), columnItems.end());

  const std::vector<std::string> byClick = MenuWhileOpen([&] {
    const plat::TPoint point = CellPoint(1, 0);
    Backend->MouseMove(point);
    Backend->Click(point, 1);
  });
  EXPECT_EQ(expected, byClick);
  FocusGrid();
  const std::vector<std::string> byKey = MenuWhileOpen([&] { Backend->Key(plat::VK_APPS); });
  EXPECT_EQ(expected, byKey) << "opening again adds no second item per action";

  // The check column goes: its actions leave the list, and their items the menu.
  const int before = Grid->ColumnActions().Count();
  FreeEntity(ActiveColumn);
  ActiveColumn = nullptr;
  Run();
  ASSERT_LT(Grid->ColumnActions().Count(), before);
  FocusGrid();
  const std::vector<std::string> after = MenuWhileOpen([&] { Backend->Key(plat::VK_APPS); });
  EXPECT_EQ(own.size() + static_cast<std::size_t>(Grid->ColumnActions().Count()), after.size());
  EXPECT_EQ(static_cast<std::size_t>(Grid->ColumnActions().Count()),
            Grid->ColumnMenuItems().size());
}

// Through the real text columns: each piece reaches its column's editor as typed, and the row's
// texts are stored once the modification applies.
TEST_F(GridActionsTest, ARowPastedIntoTheTextColumnsIsStored) {
  Ctrl()->SetCurrentColumn(0);
  FocusGrid();
  Offer(kDSCanEdit);
  const TObjId client = CurrentClient();
  const int row = Ctrl()->CurrentCell().Y;
  CopyTextToClipboard("Зайцев\t42");
  ASSERT_TRUE(Grid->PasteRowAction()->Execute());
  Run();
  ASSERT_NE(nullptr, NumberColumn->Editor()) << "the last piece's editor stays open";
  Backend->Key(plat::VK_RETURN);
  Run();
  if (Source->IsModifying()) Source->EndModify(true, false);
  Run();
  EXPECT_TEXT_EQ("Зайцев", StoredText(client, Model.ClientName));
  EXPECT_TEXT_EQ("42", CellText(1, row));
}

// --- Import and export ---------------------------------------------------------------------------

struct TExchangeCalls {
  std::vector<std::string> Calls;
  TComponentsServices Services(TClDataSource* expected) {
    TComponentsServices services = plat::ServicePart<TComponentsServices>();
    services.ExportSourceData = [this, expected](TClDataSource* source) {
      Calls.push_back(source == expected ? "export" : "export of another source");
    };
    services.ImportSourceData = [this, expected](TClDataSource* source) {
      Calls.push_back(source == expected ? "import" : "import of another source");
    };
    return services;
  }
};

// An ordinary user is offered neither import nor export, even when the exchange module is there.
TEST_F(GridActionsTest, AnOrdinaryUserIsOfferedNoImportOrExport) {
  TExchangeCalls exchange;
  plat::TScopedEngineServices installed(plat::EngineServices().With(exchange.Services(Source)));
  Offer(kDSCanCreate | kDSCanEdit | kDSCanDelete);
  EXPECT_FALSE(Grid->ImportAction()->Visible());
  EXPECT_FALSE(Grid->ExportAction()->Visible());
  EXPECT_FALSE(Grid->ExportAction()->Execute());
  EXPECT_TRUE(exchange.Calls.empty());
}

class GridExchangeTest : public GridActionsTest {
 protected:
  GridExchangeTest() { SessionKind = lkAdministrator; }
};

// The administrator is offered export, and import where objects may be created, only while the
// exchange module fills the hooks; the actions hand the grid's data source to them.
TEST_F(GridExchangeTest, TheBuiltInUsersExchangeDataThroughTheHooks) {
  Offer(kDSCanCreate);
  EXPECT_FALSE(Grid->ImportAction()->Visible()) << "no exchange module";
  EXPECT_FALSE(Grid->ExportAction()->Visible());

  TExchangeCalls exchange;
  plat::TScopedEngineServices installed(plat::EngineServices().With(exchange.Services(Source)));
  Offer(0);
  EXPECT_FALSE(Grid->ImportAction()->Visible()) << "nothing may be created";
  EXPECT_TRUE(Grid->ExportAction()->Visible());
  Offer(kDSCanCreate);
  EXPECT_TRUE(Grid->ImportAction()->Visible());
  EXPECT_TRUE(Grid->ExportAction()->Visible());
  EXPECT_TRUE(Grid->ExportAction()->Execute());
  EXPECT_TRUE(Grid->ImportAction()->Execute());
  EXPECT_EQ((std::vector<std::string>{"export", "import"}), exchange.Calls);
}

// --- Row copy and paste ------------------------------------------------------------------------------

// A text column that gives a set text to copy and records what a paste hands it.
class TRowColumn : public TDGridEdit {
 public:
  KR_CLASS(TRowColumn, TDGridEdit)
  using TDGridEdit::TDGridEdit;
  std::string CopyText;
  std::vector<std::string> Pasted;
  std::string GetCopyText() override { return CopyText; }
  void PasteText(const std::string& text) override { Pasted.push_back(text); }
};

// Three such columns: each cell of a row has a text of its own.
class GridRowTest : public GridActionsTest {
 protected:
  void SetUp() override {
    GridActionsTest::SetUp();
    if (HasFatalFailure()) return;
    FreeEntity(ActiveColumn);
    FreeEntity(NumberColumn);
    FreeEntity(NameColumn);
    ActiveColumn = nullptr;
    NumberColumn = nullptr;
    NameColumn = nullptr;
    for (int i = 0; i < 3; ++i) {
      auto* column = new TRowColumn(Form);
      column->SetParentEntity(Grid);
      column->SetDataSource(Grid->DataSource());
      column->SetDataPart(TDPAttr::CreateFor(NameAddr()));
      column->BuildView();
      column->ShowView();
      column->RefreshView();
      Row.push_back(column);
    }
    Grid->RefreshView();
    Refresh();
    ASSERT_EQ(3, Grid->ColumnCount());
    Offer(kDSCanEdit);
  }
  void SetTexts(const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < Row.size(); ++i) Row[i]->CopyText = texts[i];
  }
  // What each column was handed, the pastes of a column joined by "|".
  std::vector<std::string> Pasted() const {
    std::vector<std::string> pasted;
    for (TRowColumn* column : Row) {
      std::string all;
      for (const std::string& text : column->Pasted) all += (all.empty() ? "" : "|") + text;
      pasted.push_back(column->Pasted.empty() ? "<none>" : all);
    }
    return pasted;
  }
  void From(int column) {
    Ctrl()->SetCurrentColumn(column);
    for (TRowColumn* each : Row) each->Pasted.clear();
  }

  std::vector<TRowColumn*> Row;
};

// A row of a text with a backslash, an empty cell and a text with a tab copies as one line with
// the escapes and two tabs in a row; pasted back, each column gets its text again.
TEST_F(GridRowTest, ARowCopiesWithEscapesAndPastesBackWhole) {
  SetTexts({"C:\\Клиенты", "", "Долг\t300"});
  From(0);
  Grid->UpdateActions();
  ASSERT_TRUE(Grid->CopyRowAction()->Visible());
  ASSERT_TRUE(Grid->CopyRowAction()->Execute());
  EXPECT_TEXT_EQ("C:\\5CКлиенты\t\tДолг\\09300", ClipboardText());
  EXPECT_TEXT_EQ(kGridCopiedTitle, TKRPopupWindow::Instance()
                                       ? TKRPopupWindow::Instance()->TitlePanel()->Text().Text()
                                       : std::string("<no notice>"));

  ASSERT_TRUE(Grid->PasteRowAction()->Visible());
  ASSERT_TRUE(Grid->PasteRowAction()->Execute());
  EXPECT_EQ((std::vector<std::string>{"C:\\Клиенты", "", "Долг\t300"}), Pasted());

  // From the second column the copy starts there; a row of empty texts copies nothing.
  CopyTextToClipboard("before");
  From(1);
  ASSERT_TRUE(Grid->CopyRowAction()->Execute());
  EXPECT_TEXT_EQ("\tДолг\\09300", ClipboardText());
  SetTexts({"", "", ""});
  From(0);
  CopyTextToClipboard("before");
  ASSERT_TRUE(Grid->CopyRowAction()->Execute());
  EXPECT_TEXT_EQ("\t\t", ClipboardText()) << "empty cells still make the row";
  From(2);
  ASSERT_TRUE(Grid->CopyRowAction()->Execute());
  EXPECT_TEXT_EQ("\t\t", ClipboardText()) << "a lone empty cell copies nothing";
}

// A paste fills the columns from the current one: pieces beyond the last column are dropped, a
// read-only column keeps its value but still takes its piece, an empty clipboard does nothing,
// and text that is no escape stays as written.
TEST_F(GridRowTest, APasteFillsColumnsFromTheCurrentOneAndSkipsReadOnlyOnes) {
  struct TCase {
    const char* Name;
    int From;
    int ReadOnly;  // -1: none
    std::string Clipboard;
    std::vector<std::string> Pasted;
  };
  const std::vector<TCase> cases = {
      {"from the second column", 1, -1, "Омск\tтихий\tлишний", {"<none>", "Омск", "тихий"}},
      {"a read-only column between", 0, 1, "Смирнов\tОмск\tтихий",
       {"Смирнов", "<none>", "тихий"}},
      {"fewer pieces than columns", 0, -1, "Смирнов", {"Смирнов", "<none>", "<none>"}},
      {"an empty clipboard", 0, -1, "", {"<none>", "<none>", "<none>"}},
      {"a lone backslash and broken escapes", 0, -1, "a\\\tb\\5\t\\5c\\",
       {"a\\", "b\\5", "\\\\"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.ReadOnly >= 0) Row[c.ReadOnly]->DataPart()->SetEditMode(dpemAlwaysOff);
    CopyTextToClipboard(c.Clipboard);
    From(c.From);
    Grid->PasteRow();
    EXPECT_EQ(c.Pasted, Pasted());
    if (c.ReadOnly >= 0) Row[c.ReadOnly]->DataPart()->SetEditMode(dpemAuto);
  }
}

}  // namespace
}  // namespace kr
