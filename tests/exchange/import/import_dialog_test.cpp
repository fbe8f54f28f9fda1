// The import dialogs on the headless back end over the grid fixture's store (a user's list form of
// clients; orders of "Иванов" worth 100 and 250): the designer's action, the scheme kept in a
// ".sdi" file through the choosers, the tree of tables with its marks and popup, the table pages'
// menus and their commands, the reference dialog, the grid's window of rows with their images,
// and restricted mode opened from the grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "data/engine/om_readers.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "exchange/exchange_module.h"
#include "exchange/import/import_dialog.h"
#include "exchange/import/import_plugin.h"
#include "exchange/import/import_scheme.h"
#include "exchange/tables/table_driver.h"
#include "foundation/jobs/sys_log.h"
#include "grid/grid_fixture.h"
#include "platform/engine_services.h"
#include "platform/gui/hooks.h"
#include "platform/gui/menus.h"
#include "platform/gui/win_control.h"
#include "runtime/omui/om_dialogs.h"
#include "ui/dialogs/dialogs.h"
#include "support/build_paths.h"
#include "support/modal_forms.h"
#include "support/screen_golden.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tabs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace import_dialog_test {

// The caption an item shows ("-" for a separator).
std::string CaptionOf(plat::TMenuItem* item) {
  auto* kr = dynamic_cast<TKRMenuItem*>(item);
  if (!kr || kr->IsSeparator()) return item->Caption();
  return kr->CaptionContainer().Text();
}

// The captions of a menu's visible items, in order.
std::vector<std::string> Captions(plat::TPopupMenu* menu) {
  std::vector<std::string> captions;
  plat::TMenuItem* root = menu ? menu->Items() : nullptr;
  for (int i = 0; root && i < root->Count(); ++i) {
    if (root->Items(i)->Visible()) captions.push_back(CaptionOf(root->Items(i)));
  }
  return captions;
}

// Clicks the menu's item with the caption; a missing item fails the test.
void ClickItem(plat::TPopupMenu* menu, const std::string& caption) {
  plat::TMenuItem* root = menu->Items();
  for (int i = 0; i < root->Count(); ++i) {
    if (CaptionOf(root->Items(i)) == caption) {
      root->Items(i)->Click();
      return;
    }
  }
  ADD_FAILURE() << "no item " << Utf8(caption);
}

std::string ItemText(TKRTree* tree, int index) {
  auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(index));
  return item ? item->Text() : "?";
}

std::string ItemImage(TKRTree* tree, int index) {
  auto* item = dynamic_cast<TKRTreeItem*>(tree->Items()->GetItem(index));
  return item ? item->GetImageContainer()->ImageAddr() : "?";
}

TKRButton* ButtonOf(plat::TControl* control, plat::TBasicAction* action) {
  if (auto* button = dynamic_cast<TKRButton*>(control); button && button->Action() == action) {
    return button;
  }
  if (auto* parent = dynamic_cast<plat::TWinControl*>(control)) {
    for (int i = 0; i < parent->ControlCount(); ++i) {
      if (TKRButton* found = ButtonOf(parent->Controls(i), action)) return found;
    }
  }
  return nullptr;
}

class ImportDialogTest : public GridTest {
 protected:
  void SetUp() override {
    RegisterServerExchangeClasses();
    TDataImportPlugin::InstallClientSide();
    GridTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TDataImportPlugin*>(App->FindPluginByClass(&TDataImportPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    plat::TGuiHooks hooks = plat::GuiHooks();
    hooks.SaveFile = [this](const plat::TFileDialogOptions& options, std::string& fileName) {
      Asked.push_back(options.Title + " as [" + options.FileName + "]");
      fileName = ChosenFile;
      return !ChosenFile.empty();
    };
    hooks.OpenFile = [this](const plat::TFileDialogOptions& options, std::string& fileName) {
      Asked.push_back(options.Title + " " + options.Filter);
      fileName = ChosenFile;
      return !ChosenFile.empty();
    };
    hooks.OpenFiles = [this](const plat::TFileDialogOptions& options, std::vector<std::string>& names) {
      Asked.push_back(options.Title + " " + options.Filter);
      names = ChosenFiles;
      return !ChosenFiles.empty();
    };
    plat::TEngineServices services = plat::EngineServices().With(hooks);
    ExchangeModule().AddServices(services);
    Hooks.emplace(std::move(services));
  }
  void TearDown() override {
    Dialog.reset();
    Hooks.reset();
    GridTest::TearDown();
  }

  TKRImportDataDialog* NewDialog() {
    Dialog = std::make_unique<TKRImportDataDialog>();
    Dialog->SetParent(App->GetMainPanel());
    Dialog->Scheme().Link = Plugin;
    Dialog->Scheme().UI.ErrorNotice = [this](const std::string& caption, const std::string& text) {
      Notices.push_back(caption + " " + text);
    };
    return Dialog.get();
  }

  // Orders: "100" finds Иванов's order by the unique total; "6" links to no client (a conflict);
  // "7" is plain. The total is unique, so rows show in its list's order (100, 6, 7).
  int AddOrders(TKRImportDataDialog* dialog) {
    Put("Заказы.txt", "Сумма\tКлиент\r\n100\tПетров\r\n6\tНикто\r\n7\tИванов\r\n");
    TImportDataScheme& scheme = dialog->Scheme();
    ChosenFiles = {Path("Заказы.txt")};
    dialog->AddTables();
    const int t = scheme.TableCount();
    scheme.SetTableClass(t, std::make_unique<TOMTypeAddr>(Model.Order).get());
    scheme.SetColumnAttr(t, 1, std::make_unique<TOMAttrAddr>(Model.Order, Model.OrderTotal, 0).get());
    TOMAttrAddr byName(Model.Order, Model.ClientName, 0);
    byName.AddStep(Model.OrderClient, 0);
    scheme.SetColumnAttr(t, 2, &byName);
    scheme.SetUnique(t, 1, true);
    return t;
  }
  // The folder of the test's files with its trailing separator, as the choosers give it.
  std::string Folder() const {
    const std::string file = Path("x");
    return file.substr(0, file.size() - 1);
  }
  void Synchronize(TKRImportDataDialog* dialog) {
    dialog->Scheme().SetDataPath(Path());
    dialog->SynchronizeAll();
  }

  TDataImportPlugin* Plugin = nullptr;
  std::unique_ptr<TKRImportDataDialog> Dialog;
  std::optional<plat::TScopedEngineServices> Hooks;
  std::vector<std::string> Asked;
  std::vector<std::string> Notices;
  std::string ChosenFile;
  std::vector<std::string> ChosenFiles;
};

TEST_F(ImportDialogTest, TheActionIsForDesignerSessionsOnly) {
  ASSERT_NE(nullptr, Plugin->Action());
  EXPECT_TEXT_EQ("Импорт данных", Plugin->Action()->Caption());
  EXPECT_EQ(plat::TextToShortCut("Ctrl+Alt+I"), Plugin->Action()->GetShortCut(0));
  EXPECT_FALSE(Plugin->Action()->Enabled()) << "a user's session";
  EXPECT_FALSE(Plugin->Action()->Execute());
  EXPECT_EQ(nullptr, ModalFormOf<TKRImportDataDialog>());
}

// Opening a scheme clears the data folder until "Открыть данные"; saving keeps the file's name.
// Several table files chosen at once are added in the order given.
TEST_F(ImportDialogTest, TheSchemeFileAndTheDataFolderShowInTheCaption) {
  TKRImportDataDialog* dialog = NewDialog();
  EXPECT_TEXT_EQ("Новое задание - Импорт данных / путь к данным не задан", dialog->CaptionText());
  Put("Клиенты.txt", "Имя\tНомер\r\nОрлов\t31\r\n");
  Put("Группы.txt", "Имя\r\nОпт\r\n");
  ChosenFiles = {Path("Клиенты.txt"), Path("Группы.txt")};
  ClickStep(ButtonOf(dialog, dialog->AddAction()));
  Step([&] {
    ASSERT_EQ(2, dialog->TableTree()->Items()->Count());
    EXPECT_TEXT_EQ("Клиенты", ItemText(dialog->TableTree(), 0));
    EXPECT_TEXT_EQ("grid", ItemImage(dialog->TableTree(), 0));
    EXPECT_TEXT_EQ("Группы", ItemText(dialog->TableTree(), 1));
    EXPECT_EQ(2, dialog->Pages()->PageCount());
  });
  Step([&] { ChosenFile = Path("Задание"); });
  ClickStep(ButtonOf(dialog, dialog->SaveAction()));
  Step([&] {
    EXPECT_TEXT_EQ("Задание - Импорт данных / путь к данным не задан", dialog->CaptionText());
    ChosenFile = Path("Клиенты.txt");
  });
  ClickStep(ButtonOf(dialog, dialog->OpenDataAction()));
  Step([&] {
    EXPECT_TEXT_EQ("Задание - Импорт данных / " + Folder(), dialog->CaptionText());
    ChosenFile = Path("Задание.sdi");
  });
  ClickStep(ButtonOf(dialog, dialog->OpenAction()));
  Step([&] {
    EXPECT_TEXT_EQ("Задание - Импорт данных / путь к данным не задан", dialog->CaptionText());
    EXPECT_TEXT_EQ(dialog->CaptionText(), dialog->GetCaption()->Text());
    EXPECT_EQ(2, dialog->TableTree()->Items()->Count());
  });
  ClickStep(ButtonOf(dialog, dialog->SyncAction()));
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ((std::vector<std::string>{
                "Добавление таблицы Файлы таблиц (*.tbl, *.txt)|*.tbl;*.txt|Все файлы (*.*)|*.*",
                "Сохранение схемы импорта данных as [Новое задание.sdi]",
                "Открытие данных для импорта |Все файлы (*.*)|*.*",
                "Открытие схемы импорта данных Схемы импорта данных (*.sdi)|*.sdi|Все файлы (*.*)|*.*"}),
            Asked);
  EXPECT_TRUE(plat::FileExists(Path("Задание.sdi")));
}

// A file that is no import scheme raises naming the file; the scheme and its folder stay.
TEST_F(ImportDialogTest, ABadSchemeFileLeavesTheSchemeAsItWas) {
  TKRImportDataDialog* dialog = NewDialog();
  Put("Клиенты.txt", "Имя\r\nОрлов\r\n");
  ChosenFiles = {Path("Клиенты.txt")};
  dialog->AddTables();
  dialog->Scheme().SetDataPath(Path());
  Put("Испорчено.sdi", "не схема");
  ChosenFile = Path("Испорчено.sdi");
  try {
    dialog->OpenScheme();
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_NE(e.Message.find("Испорчено.sdi"), std::string::npos) << Utf8(e.Message);
  }
  EXPECT_EQ(1, dialog->Scheme().TableCount());
  EXPECT_EQ(Path(), dialog->Scheme().DataPath());
  // A table file no driver reads names the file and adds nothing.
  Put("Картинка.bmp", "BM");
  ChosenFiles = {Path("Картинка.bmp")};
  EXPECT_THROW(dialog->AddTables(), plat::Exception);
  EXPECT_EQ(1, dialog->Scheme().TableCount());
  EXPECT_EQ(1, dialog->TableTree()->Items()->Count());
}

// A column bound to an attribute of another class stops synchronising and importing with an error
// naming it, before anything is done; a scheme file made for another model is refused at opening
// with its name, and the open scheme stays.
TEST_F(ImportDialogTest, BindingsThatDoNotFitTheModelAreRefused) {
  TKRImportDataDialog* dialog = NewDialog();
  const int t = AddOrders(dialog);
  TImportDataScheme& scheme = dialog->Scheme();
  scheme.SetColumnAttr(t, 1, std::make_unique<TOMAttrAddr>(NameAddr()).get());
  scheme.SetDataPath(Path());
  const std::string message = "Колонка \"Сумма\" таблицы \"Заказы\" связана с атрибутом другого класса";
  EXPECT_THROW_MSG(dialog->SynchronizeAll(), plat::Exception, message);
  EXPECT_FALSE(scheme.Synchronized());
  const std::size_t orders = [this] {
    TReadBlock block(GlobalTransactionEngine());
    const TType& type = *GlobalTransactionEngine().CurrentDeclaration()->TypeByIDT(Model.Order);
    std::unique_ptr<TCustomVal> list = ReadClassList(type);
    return static_cast<std::size_t>(list ? ListCount(*list) : 0);
  }();
  EXPECT_THROW_MSG(dialog->ApplyAllTables(), plat::Exception, message);
  EXPECT_THROW_MSG(scheme.ApplyTable(t), plat::Exception, message);
  {
    TReadBlock block(GlobalTransactionEngine());
    const TType& type = *GlobalTransactionEngine().CurrentDeclaration()->TypeByIDT(Model.Order);
    std::unique_ptr<TCustomVal> list = ReadClassList(type);
    EXPECT_EQ(orders, static_cast<std::size_t>(list ? ListCount(*list) : 0)) << "nothing applied";
  }
  // Another model's scheme: a class this model lacks.
  TImportDataScheme other;
  Put("Группы.txt", "Имя\r\nОпт\r\n");
  other.AddTable(Path("Группы.txt"));
  other.SetTableClass(1, std::make_unique<TOMTypeAddr>(9999).get());
  other.Save(Path("Чужая.sdi"));
  ChosenFile = Path("Чужая.sdi");
  try {
    dialog->OpenScheme();
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_NE(e.Message.find(Path("Чужая.sdi")), std::string::npos) << Utf8(e.Message);
    EXPECT_NE(e.Message.find("Группы"), std::string::npos) << Utf8(e.Message);
  }
  EXPECT_EQ(1, scheme.TableCount());
  EXPECT_TEXT_EQ("Заказы", scheme.TableName(1));
  EXPECT_EQ(Path(), scheme.DataPath());
}

// "Пропустить все" needs a new synchronisation before "Импорт таблицы" and "Полный импорт";
// "Пропустить строку" does not. A conflict blocks "Импорт таблицы" until it is resolved.
TEST_F(ImportDialogTest, TheImportActionsFollowConflictsSynchronisationAndDeletion) {
  TKRImportDataDialog* dialog = NewDialog();
  const int t = AddOrders(dialog);
  dialog->SelectTable(t);
  EXPECT_FALSE(dialog->ApplyTableAction()->Enabled()) << "not synchronised";
  EXPECT_FALSE(dialog->SyncAction()->Enabled()) << "no data folder";
  // The engine's progress shows in a window while it works, and the window goes after.
  std::vector<std::string> progress;
  TImportUI& ui = dialog->Scheme().UI;
  ui.BeginProgress = [&progress, begin = ui.BeginProgress](const std::string& caption, int total, bool details) {
    begin(caption, total, details);
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* window = dynamic_cast<TKRProgressDialog*>(panel); window && window->Visible()) {
        progress.push_back(caption);
      }
    }
  };
  Synchronize(dialog);
  EXPECT_FALSE(progress.empty());
  for (TKRCustomPanel* panel : PanelRegistry()) {
    EXPECT_EQ(nullptr, dynamic_cast<TKRProgressDialog*>(panel)) << "a progress window left open";
  }
  ASSERT_TRUE(dialog->Scheme().Synchronized());
  ASSERT_EQ(t, dialog->SelectedTable()) << "the selection is kept";
  EXPECT_FALSE(dialog->ApplyTableAction()->Enabled()) << "an unresolved conflict";
  EXPECT_FALSE(dialog->ApplyAllAction()->Enabled());
  EXPECT_TEXT_EQ("warning", ItemImage(dialog->TableTree(), t - 1));
  TTablePage* page = dialog->Page(t);
  ASSERT_NE(nullptr, page);
  // The conflict row skipped: resolved, the item's text marked, import enabled.
  page->BuildMenu(0, 1);
  ClickItem(page->Menu(), "Пропустить строку");
  EXPECT_TRUE(dialog->Scheme().Synchronized());
  EXPECT_TRUE(dialog->ApplyTableAction()->Enabled());
  EXPECT_TRUE(dialog->ApplyAllAction()->Enabled());
  EXPECT_NE(ItemText(dialog->TableTree(), t - 1).find(" [<!>]"), std::string::npos);
  // Skip all: synchronise again first.
  page = dialog->Page(t);
  page->BuildMenu(0, -1);
  ClickItem(page->Menu(), "Пропустить все");
  EXPECT_FALSE(dialog->Scheme().Synchronized());
  EXPECT_FALSE(dialog->ApplyTableAction()->Enabled());
  EXPECT_FALSE(dialog->ApplyAllAction()->Enabled());
  EXPECT_TRUE(dialog->SyncAction()->Enabled());
  dialog->SynchronizeAll();
  dialog->SelectTable(t);
  EXPECT_TRUE(dialog->ApplyTableAction()->Enabled());
  // Deleted: no import of the table.
  dialog->DeleteSelected();
  EXPECT_FALSE(dialog->ApplyTableAction()->Enabled());
}

// "Импорт таблицы" without a selected table and "Cинхронизация" without a data folder say why.
TEST_F(ImportDialogTest, TheImportActionsTellWhatIsMissing) {
  TKRImportDataDialog* dialog = NewDialog();
  const struct {
    const char* Name;
    std::function<void()> Run;
    const char* Text;
  } cases[] = {
      {"apply", [dialog] { dialog->ApplySelected(); }, kNoTableSelected},
      {"synchronise", [dialog] { dialog->SynchronizeAll(); }, kNoData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    c.Run();
    Run();
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    ASSERT_NE(nullptr, notice);
    EXPECT_TEXT_EQ(c.Text, notice->TextPanel()->Text().Text());
    notice->Dismiss();
    Run();
  }
  EXPECT_FALSE(dialog->Scheme().Synchronized());
}

// The tree's marks: " <U>" while shown by the unique list (its popup item turns it off and
// keeps the synchronisation), " <данные не открыты>" for a table whose file is not in the data
// folder; a class shows the class's caption in place of the table name.
TEST_F(ImportDialogTest, TheTreeItemsShowTheTablesMarks) {
  TKRImportDataDialog* dialog = NewDialog();
  const int t = AddOrders(dialog);
  Put("Пропадёт.txt", "Имя\r\nОрлов\r\n");
  ChosenFiles = {Path("Пропадёт.txt")};
  dialog->AddTables();
  std::filesystem::remove(SystemPath("Пропадёт.txt"));
  Synchronize(dialog);
  const std::string orders = ItemText(dialog->TableTree(), t - 1);
  EXPECT_EQ(orders.find("Заказы"), std::string::npos) << "the class's caption: " << Utf8(orders);
  EXPECT_NE(orders.find(" <U>"), std::string::npos) << Utf8(orders);
  EXPECT_TEXT_EQ("Пропадёт <данные не открыты>", ItemText(dialog->TableTree(), 1));
  dialog->SelectTable(t);
  dialog->FillTablePopup();
  ClickItem(dialog->TablePopup(), "отображение cтрок таблицы по уникальному списку... Y <-> N");
  EXPECT_EQ(ItemText(dialog->TableTree(), t - 1).find(" <U>"), std::string::npos);
  EXPECT_TRUE(dialog->Scheme().Synchronized());
}

// "Назначить класс" asks for a class with its caption; cancelled, the table keeps none.
TEST_F(ImportDialogTest, AssigningAClassCancelledChangesNothing) {
  TKRImportDataDialog* dialog = NewDialog();
  Put("Клиенты.txt", "Имя\r\nОрлов\r\n");
  ChosenFiles = {Path("Клиенты.txt")};
  dialog->AddTables();
  std::string caption;
  Step([&] {
    auto* select = ModalFormOf<TOMSelectEntityDialog>();
    ASSERT_NE(nullptr, select);
    caption = select->GetCaption()->Text();
    EndModalForms(mrCancel);
  });
  dialog->AssignClass(1);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("выбор класса", caption);
  EXPECT_EQ(nullptr, dialog->Scheme().TableClass(1));
  EXPECT_TEXT_EQ("Клиенты", ItemText(dialog->TableTree(), 0));
}

// A deleted table shows in brackets with "delete", and its popup offers only "Восстановить".
TEST_F(ImportDialogTest, ADeletedTablesItemAndPopup) {
  TKRImportDataDialog* dialog = NewDialog();
  Put("Клиенты.txt", "Имя\r\nОрлов\r\n");
  ChosenFiles = {Path("Клиенты.txt")};
  dialog->AddTables();
  dialog->SelectTable(1);
  dialog->FillTablePopup();
  EXPECT_EQ((std::vector<std::string>{"Таблица \"Клиенты\"",
                                      "отображение cтрок таблицы по уникальному списку... Y <-> N",
                                      "Назначить класс", "-", "Удалить"}),
            Captions(dialog->TablePopup()));
  ClickItem(dialog->TablePopup(), "Удалить");
  EXPECT_TRUE(dialog->Scheme().Deleted(1));
  EXPECT_TEXT_EQ("[Клиенты]", ItemText(dialog->TableTree(), 0));
  EXPECT_TEXT_EQ("delete", ItemImage(dialog->TableTree(), 0));
  dialog->SelectTable(1);
  dialog->FillTablePopup();
  EXPECT_EQ(std::vector<std::string>{"Восстановить"}, Captions(dialog->TablePopup()));
  ClickItem(dialog->TablePopup(), "Восстановить");
  EXPECT_FALSE(dialog->Scheme().Deleted(1));
  EXPECT_TEXT_EQ("Клиенты", ItemText(dialog->TableTree(), 0));
}

// A right click on a tree item selects it and shows the table's popup.
TEST_F(ImportDialogTest, ARightClickOnATableShowsItsPopup) {
  TKRImportDataDialog* dialog = NewDialog();
  Put("Клиенты.txt", "Имя\r\nОрлов\r\n");
  Put("Группы.txt", "Имя\r\nОпт\r\n");
  ChosenFiles = {Path("Клиенты.txt"), Path("Группы.txt")};
  dialog->AddTables();
  std::vector<std::string> shown;
  Step([&] {
    TKRCustomTreeItem* item = dialog->TableTree()->Items()->GetItem(1);
    const plat::TRect row = item->RowRect();
    const plat::TPoint point =
        dialog->TableTree()->ClientPanel()->ClientToScreen({row.Left + 30, (row.Top + row.Bottom) / 2});
    Backend->MouseMove(point);
    Backend->Click(point, 1);
  });
  Step([&] {
    shown = Captions(dialog->TablePopup());
    if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) menu->CloseMenu();
  });
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
  ASSERT_FALSE(shown.empty());
  EXPECT_TEXT_EQ("Таблица \"Группы\"", shown[0]);
  EXPECT_EQ(2, dialog->SelectedTable());
}

// A right click on the grid opens the menu of the place clicked: the row column's header, then a
// cell of the row column (the row under the mouse).
TEST_F(ImportDialogTest, ARightClickOnTheGridOpensTheMenuOfThePlace) {
  TKRImportDataDialog* dialog = NewDialog();
  const int t = AddOrders(dialog);
  Synchronize(dialog);
  dialog->SelectTable(t);
  std::vector<std::vector<std::string>> shown;
  auto rightClick = [this, dialog, t, &shown](int column, int row) {
    Step([this, dialog, t, column, row] {
      TDataGrid* grid = dialog->Page(t)->Grid();
      const plat::TRect cell = grid->CellRect(column, row);
      const plat::TPoint point = grid->ClientPanel()->ClientToScreen(
          {cell.Left + grid->ClientPanel()->GetContentRect().Left + 10,
           (cell.Top + cell.Bottom) / 2 + grid->ClientPanel()->GetContentRect().Top});
      Backend->MouseMove(point);
      Backend->Click(point, 1);
    });
    Step([this, dialog, t, &shown] {
      shown.push_back(Captions(dialog->Page(t)->Menu()));
      if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) menu->CloseMenu();
    });
  };
  rightClick(0, -1);
  rightClick(0, 1);
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(2u, shown.size());
  ASSERT_FALSE(shown[0].empty());
  EXPECT_TEXT_EQ("Все строки", shown[0][0]);
  ASSERT_FALSE(shown[1].empty());
  EXPECT_TEXT_EQ("строка", shown[1][0]);
  EXPECT_EQ(1, dialog->Page(t)->ClickedRow());
  EXPECT_EQ(0, dialog->Page(t)->ClickedColumn());
}

// Marking a second column unique takes the mark from the first; the headers show it.
TEST_F(ImportDialogTest, ASecondUniqueColumnTakesTheMark) {
  TKRImportDataDialog* dialog = NewDialog();
  Put("Клиенты.txt", "Имя\tНомер\r\nОрлов\t31\r\n");
  ChosenFiles = {Path("Клиенты.txt")};
  dialog->AddTables();
  TImportDataScheme& scheme = dialog->Scheme();
  dialog->Page(1)->BuildMenu(1, -1);
  ClickItem(dialog->Page(1)->Menu(), "Значение колонки уникально");
  EXPECT_TRUE(scheme.Unique(1, 1));
  dialog->Page(1)->BuildMenu(2, -1);
  EXPECT_TEXT_EQ("Колонка \"Номер\"", Captions(dialog->Page(1)->Menu())[0]);
  ClickItem(dialog->Page(1)->Menu(), "Значение колонки уникально");
  EXPECT_FALSE(scheme.Unique(1, 1));
  EXPECT_TRUE(scheme.Unique(1, 2));
  extgrid::TKRCellGrid* grid = dialog->Page(1)->Grid();
  ASSERT_EQ(3, grid->ColumnCount());
  EXPECT_EQ(200, grid->GridColumnAt(1)->Width());
  EXPECT_TEXT_EQ("", grid->GridColumnAt(1)->LeftIcons().GetIconAt(2)->ImageAddr());
  EXPECT_TEXT_EQ("warning", grid->GridColumnAt(2)->LeftIcons().GetIconAt(2)->ImageAddr());
  EXPECT_TEXT_EQ("Номер", grid->GridColumnAt(2)->Caption().Text());
}

// The header menus' items follow the column; an attribute names the header.
TEST_F(ImportDialogTest, TheMenusOfHeadersAndCells) {
  TKRImportDataDialog* dialog = NewDialog();
  const int t = AddOrders(dialog);
  Synchronize(dialog);
  TTablePage* page = dialog->Page(t);
  page->BuildMenu(0, -1);
  EXPECT_EQ((std::vector<std::string>{"Все строки", "Пропустить импортированные", "Отменить пропуски",
                                      "Пропустить все", "Пропустить все Конфликты",
                                      "Пропустить все значения"}),
            Captions(page->Menu()));
  page->BuildMenu(2, -1);
  EXPECT_EQ((std::vector<std::string>{"Колонка \"Клиент\"", "Сбросить связь с метаданными",
                                      "Ассоциировать с атрибутом", "Создать ссылку",
                                      "Значение колонки уникально", "Пропустить все Конфликты",
                                      "Пропустить все значения"}),
            Captions(page->Menu()));
  // The conflict cell shows its text; a plain one does not.
  page->BuildMenu(2, 1);
  std::vector<std::string> cell = Captions(page->Menu());
  ASSERT_EQ(3u, cell.size());
  EXPECT_TEXT_EQ("ячейка колонки Клиент", cell[0]);
  EXPECT_TEXT_EQ(dialog->Scheme().ConflictText(t, 1), cell[2]);
  page->BuildMenu(2, 2);
  EXPECT_EQ(2u, Captions(page->Menu()).size());
  // The row's menu: its error description under "описание ошибки", its conflict text.
  TRowState& failed = dialog->Scheme().EditRowState(t, 1);
  failed.SetErrorFlags(TRowState::kErrorNotes);
  failed.SetErrorDescription("нет клиента");
  page->BuildMenu(0, 1);
  const std::vector<std::string> row = Captions(page->Menu());
  ASSERT_EQ(6u, row.size());
  EXPECT_TEXT_EQ("описание ошибки", row[4]);
  EXPECT_TEXT_EQ(dialog->Scheme().ConflictText(t, 1), row[5]);
  plat::TMenuItem* error = page->Menu()->Items()->Items(4);
  ASSERT_EQ(1, error->Count());
  EXPECT_TEXT_EQ("нет клиента", CaptionOf(error->Items(0)));
  page->BuildMenu(0, 0);
  EXPECT_EQ((std::vector<std::string>{"строка", "Пропустить строку", "Записать поверх существующего объекта",
                                      "Нормальное исполнение строки"}),
            Captions(page->Menu()));
  // The reset of the link: a plain column afterwards, no reset item then.
  page->BuildMenu(2, -1);
  ClickItem(page->Menu(), "Сбросить связь с метаданными");
  EXPECT_EQ(ickNone, dialog->Scheme().AssignedKind(t, 2));
  dialog->Page(t)->BuildMenu(2, -1);
  EXPECT_EQ(6u, Captions(dialog->Page(t)->Menu()).size());
  EXPECT_TEXT_EQ("Клиент", dialog->Page(t)->Grid()->GridColumnAt(2)->Caption().Text());
  EXPECT_TEXT_EQ("ok", dialog->Page(t)->Grid()->GridColumnAt(1)->LeftIcons().GetIconAt(0)->ImageAddr());
}

// Every "Все строки" command on found (row 0), conflicting (row 1) and plain (row 2) rows.
TEST_F(ImportDialogTest, TheAllRowsCommands) {
  struct TCase {
    const char* Item;
    std::vector<std::uint8_t> Actions;
    std::vector<std::vector<bool>> Skipped;  // per row, columns 1 and 2
    bool Synchronized;
  };
  const std::vector<bool> none{false, false};
  const TCase cases[] = {
      {"Пропустить импортированные", {1, 0, 0}, {none, none, none}, false},
      {"Отменить пропуски", {0, 0, 0}, {none, none, none}, false},
      {"Пропустить все", {1, 1, 1}, {none, none, none}, false},
      {"Пропустить все Конфликты", {0, 0, 2}, {none, {false, true}, none}, true},
      {"Пропустить все значения", {0, 0, 2}, {{true, true}, {true, true}, {true, true}}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Item);
    TKRImportDataDialog* dialog = NewDialog();
    const int t = AddOrders(dialog);
    Synchronize(dialog);
    TImportDataScheme& scheme = dialog->Scheme();
    ASSERT_NE(0u, scheme.RowState(t, 0).FoundObject());
    ASSERT_TRUE(scheme.CellConflict(t, 1, 2));
    // Row 2 writes over beforehand: only "Отменить пропуски" and the skips change it.
    dialog->Page(t)->BuildMenu(0, 2);
    ClickItem(dialog->Page(t)->Menu(), "Записать поверх существующего объекта");
    std::vector<std::uint8_t> actions = c.Actions;
    if (std::string(c.Item) == "Пропустить импортированные") actions[2] = 2;
    dialog->Page(t)->BuildMenu(0, -1);
    ClickItem(dialog->Page(t)->Menu(), c.Item);
    for (int r = 0; r < 3; ++r) {
      SCOPED_TRACE(r);
      EXPECT_EQ(actions[r], scheme.RowState(t, r).Action());
      EXPECT_EQ(c.Skipped[r][0], scheme.RowState(t, r).ValueSkipped(1));
      EXPECT_EQ(c.Skipped[r][1], scheme.RowState(t, r).ValueSkipped(2));
    }
    EXPECT_EQ(c.Synchronized, scheme.Synchronized());
  }
}

// The grid's images: the row column by conflicts, action and found object; the cells by a
// link without object and a skipped value. A row's change refills that row alone.
TEST_F(ImportDialogTest, TheGridShowsRowStatesAndRefillsOnlyChangedRows) {
  TKRImportDataDialog* dialog = NewDialog();
  const int t = AddOrders(dialog);
  Synchronize(dialog);
  TTablePage* page = dialog->Page(t);
  page->BuildMenu(2, 2);
  ClickItem(page->Menu(), "Пропустить значение");
  TUniDataList& list = dialog->Page(t)->Grid()->List();
  EXPECT_TEXT_EQ("::::res>ok:", list.RowImage(0));
  EXPECT_TEXT_EQ("res>warning:::::", list.RowImage(1));
  EXPECT_TEXT_EQ(":::::", list.RowImage(2));
  EXPECT_TEXT_EQ(":res>warning::::", list.CellImage(1, 2));
  EXPECT_TEXT_EQ("::right:::", list.CellImage(2, 2));
  EXPECT_TEXT_EQ(":::::", list.CellImage(0, 2));
  dialog->Page(t)->BuildMenu(0, 1);
  ClickItem(dialog->Page(t)->Menu(), "Пропустить строку");
  EXPECT_TEXT_EQ(":res>warning:right:::", dialog->Page(t)->Grid()->List().RowImage(1));
  // Within one page: the row's action redraws that row only.
  TDataGrid* grid = dialog->Page(t)->Grid();
  grid->SetBounds(0, 0, 600, 300);
  grid->UpdateWindow();
  ASSERT_EQ(3, grid->RowCount());
  EXPECT_FALSE(grid->VertScrollBar()->Visible()) << "every row fits";
  const int filled = grid->FillCount();
  grid->RefillRow(2);
  EXPECT_EQ(filled + 1, grid->FillCount());
  grid->UpdateWindow();
  EXPECT_EQ(filled + 1, grid->FillCount()) << "no row changed";
  EXPECT_TEXT_EQ("6", grid->GetColumnValue(1, 1));
}

// An image that cannot be made is logged and left empty.
TEST_F(ImportDialogTest, ImagesThatCannotBeMadeAreLogged) {
  TKRImportDataDialog* dialog = NewDialog();
  AddOrders(dialog);
  TUniDataList cells(dialog->Scheme(), 1);
  EXPECT_TEXT_EQ("", cells.CellImage(0, 99)) << "no such column";
  TUniDataList rows(dialog->Scheme(), 99);
  EXPECT_TEXT_EQ("", rows.RowImage(0)) << "no such table";
  const std::vector<std::string> log = Lines("DataImport");
  EXPECT_NE(std::find(log.begin(), log.end(), std::string(kCellIconError)), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), std::string(kRowIconError)), log.end());
}

// More rows than fit: the bar scrolls the window; each grid row shows table row top + i.
TEST_F(ImportDialogTest, TheGridScrollsAWindowOfRows) {
  std::string text = "Имя\tНомер\r\n";
  for (int n = 1; n <= 60; ++n) text += "Клиент " + std::to_string(n) + "\t" + std::to_string(n) + "\r\n";
  Put("Много.txt", text);
  TKRImportDataDialog* dialog = NewDialog();
  ChosenFiles = {Path("Много.txt")};
  dialog->AddTables();
  dialog->Scheme().SetDataPath(Path());
  Step([&] {
    TDataGrid* grid = dialog->Page(1)->Grid();
    grid->UpdateWindow();
    ASSERT_GT(grid->RowCount(), 1);
    ASSERT_LT(grid->RowCount(), 60);
    EXPECT_TRUE(grid->VertScrollBar()->Visible());
    EXPECT_TEXT_EQ("Клиент 1", grid->GetColumnValue(1, 0));
    grid->VertScrollBar()->SetPosition(10);
  });
  Step([&] {
    TDataGrid* grid = dialog->Page(1)->Grid();
    EXPECT_EQ(10, grid->TopRow());
    EXPECT_TEXT_EQ("Клиент 11", grid->GetColumnValue(1, 0));
    EXPECT_EQ(11, grid->GetRowTag(0));
    const int last = grid->RowCount() - 1;
    EXPECT_TEXT_EQ("Клиент " + std::to_string(11 + last), grid->GetColumnValue(1, last));
  });
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
}

// One page after synchronising as the screen shows it: a row with a found object, a conflict row
// and a plain row with a skipped cell, under headers with their attribute and unique marks.
TEST_F(ImportDialogTest, APageAfterSynchronisingLooksAsStored) {
  TKRImportDataDialog* dialog = NewDialog();
  const int t = AddOrders(dialog);
  Synchronize(dialog);
  dialog->Page(t)->ToggleValueSkip(2, 1);
  dialog->SelectTable(t);
  Step([] {});
  Step([&] {
    plat::Application().Screen().PaintAndCompose();
    TTablePage* page = dialog->Page(t);
    const plat::TPoint origin = page->ClientToScreen({0, 0});
    test::ExpectAreaMatchesPng(plat::Application().Screen(),
                               {origin.X, origin.Y, origin.X + page->Width(), origin.Y + page->Height()},
                               std::string(test::kExchangeGoldenDir) + "/import_page.png");
  });
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
}

// A reference to a new table adds that table with its item and page; one to an existing table's
// column takes it; the second choice without a column is refused.
TEST_F(ImportDialogTest, AReferenceToANewOrAnExistingTable) {
  TKRImportDataDialog* dialog = NewDialog();
  Put("Заказы.txt", "Сумма\tКлиент\r\n5\tОрлов\r\n");
  Put("Клиенты.txt", "Имя\r\nОрлов\r\n");
  ChosenFiles = {Path("Заказы.txt"), Path("Клиенты.txt")};
  dialog->AddTables();
  TImportDataScheme& scheme = dialog->Scheme();
  // New table: OK at once.
  Step([] { EndModalForms(mrOk); });
  dialog->Page(1)->CreateReference(2);
  ASSERT_EQ(3, scheme.TableCount());
  EXPECT_EQ(3, scheme.RefTable(1, 2));
  EXPECT_EQ(1, scheme.RefColumn(1, 2));
  EXPECT_EQ(3, dialog->TableTree()->Items()->Count());
  EXPECT_EQ(3, dialog->Pages()->PageCount());
  EXPECT_EQ(ickReference, scheme.AssignedKind(1, 2));
  EXPECT_TEXT_EQ("ref16", dialog->Page(1)->Grid()->GridColumnAt(2)->LeftIcons().GetIconAt(1)->ImageAddr());
  // Existing: the second choice and the column "Имя" of "Клиенты".
  Step([] {
    auto* ref = ModalFormOf<TSelectRefDialog>();
    ASSERT_NE(nullptr, ref);
    EXPECT_TEXT_EQ("Создание ссылки на таблицу", ref->GetCaption()->Text());
    ref->SetResultKind(1);
    ASSERT_EQ(2, ref->Tree()->Items()->Count()) << "the other tables";
    ref->Tree()->SelectItem(ref->Tree()->Items()->GetItem(0)->Child(0));
    EndModalForms(mrOk);
  });
  dialog->Page(1)->CreateReference(2);
  EXPECT_EQ(2, scheme.RefTable(1, 2));
  EXPECT_EQ(1, scheme.RefColumn(1, 2));
  EXPECT_EQ(3, scheme.TableCount());
  EXPECT_TEXT_EQ("Клиенты.Имя", dialog->Page(1)->Grid()->GridColumnAt(2)->Caption().Text());
  // The second choice without a column.
  TSelectRefDialog ref(nullptr, scheme, 1);
  ref.SetResultKind(1);
  EXPECT_THROW_MSG(ref.ApplyValues(), plat::Exception, "Необходимо указать колонку");
  ref.SetResultKind(0);
  EXPECT_NO_THROW(ref.ApplyValues());
}

// Restricted mode: cancelling the table choice shows nothing and answers false; a chosen table
// takes the source's class and folder.
TEST_F(ImportDialogTest, RestrictedModeFromTheGrid) {
  const auto& services = plat::ServicePart<TComponentsServices>();
  ASSERT_TRUE(services.ImportSourceData) << "the grids offer the import";
  {
    TKRImportDataDialog dialog;
    dialog.SetParent(App->GetMainPanel());
    dialog.SetRestricted(true);
    dialog.SetDataSource(Source);
    ChosenFiles.clear();
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(0, dialog.Scheme().TableCount());
  }
  Put("Клиенты.txt", "Имя\tНомер\r\nОрлов\t31\r\n");
  ChosenFiles = {Path("Клиенты.txt")};
  TKRImportDataDialog dialog;
  dialog.SetParent(App->GetMainPanel());
  dialog.SetRestricted(true);
  dialog.SetDataSource(Source);
  bool shown = false;
  Step([&] {
    shown = ModalFormOf<TKRImportDataDialog>() == &dialog;
    EndModalForms(mrCancel);
  });
  dialog.Execute();
  EXPECT_TRUE(shown);
  ASSERT_EQ(1, dialog.Scheme().TableCount());
  EXPECT_EQ(Folder(), dialog.Scheme().DataPath());
  ASSERT_NE(nullptr, dialog.Scheme().TableClass(1));
  EXPECT_EQ(Model.Client, dialog.Scheme().TableClass(1)->IDT);
  EXPECT_EQ(Source, dialog.Scheme().DataSource(1));
}

}  // namespace import_dialog_test
}  // namespace kr::test
