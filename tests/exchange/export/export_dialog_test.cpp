// The export wizard on the headless back end, driven by synthetic input over the grid fixture's
// store (a user's list form of 25 clients): the scheme built by the actions (auto-fill of classes
// and of a class's attributes, names typed into the name edit, delete, the enabling rules), kept
// in a ".sde" file through the choosers; the scheme's export over the local transport (the
// application's own export plug-in), one table per class and none for a class without objects;
// and restricted mode opened from the grid's "Экспорт данных".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "data/facade/om_global.h"
#include "exchange/exchange_module.h"
#include "exchange/export/export_dialog.h"
#include "exchange/export/export_plugin.h"
#include "exchange/tables/table_driver.h"
#include "grid/grid_fixture.h"
#include "metadata/model/decl_type.h"
#include "platform/engine_services.h"
#include "platform/file.h"
#include "platform/gui/hooks.h"
#include "platform/gui/win_control.h"
#include "platform/paths.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/splitter.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// The button bound to the action among the control's descendants; nil when none.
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

std::string ReadAll(const std::string& fileName) {
  std::ifstream in(plat::ToSystemPath(plat::ResolvePath(fileName)), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> ItemTexts(TKRTreeItemList* items) {
  std::vector<std::string> texts;
  for (int i = 0; items && i < items->Count(); ++i) {
    auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
    texts.push_back(item ? item->Text() : "?");
  }
  return texts;
}

class ExportDialogTest : public GridTest {
 protected:
  // The model gains a class that has no objects.
  ExportDialogTest() {
    ExtendModel = [this, grid = ExtendModel](TMetaConstructor& constructor) {
      grid(constructor);
      Empty = constructor.CreateType("Пустой", tkClass, 31)->IDT;
    };
  }

  void SetUp() override {
    // The application makes its plug-ins from the list as it starts: the export plug-in first.
    RegisterServerExchangeClasses();
    TAppExportPlugin::InstallClientSide();
    GridTest::SetUp();
    if (HasFatalFailure()) return;
    Plugin = dynamic_cast<TAppExportPlugin*>(App->FindPluginByClass(&TAppExportPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    plat::TGuiHooks hooks = plat::GuiHooks();
    hooks.SelectFolder = [this](const std::string& title, std::string& folder) {
      Asked.push_back(title + " from [" + folder + "]");
      folder = ChosenFolder;
      return !ChosenFolder.empty();
    };
    hooks.SaveFile = [this](const plat::TFileDialogOptions& options, std::string& fileName) {
      Asked.push_back(options.Title + " as [" + options.FileName + "]");
      fileName = ChosenFile;
      return true;
    };
    hooks.OpenFile = [this](const plat::TFileDialogOptions& options, std::string& fileName) {
      Asked.push_back(options.Title + " " + options.Filter);
      fileName = ChosenFile;
      return true;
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

  // A new dialog of the scheme mode, on the main panel, with the application's plug-in.
  TKRExportDataDialog* NewDialog() {
    Dialog = std::make_unique<TKRExportDataDialog>();
    Dialog->SetParent(App->GetMainPanel());
    Dialog->SetPlugin(Plugin);
    return Dialog.get();
  }
  void ClickActionStep(TKRExportDataDialog* dialog, TKRAction* action) {
    Step([this, dialog, action] {
      TKRButton* button = ButtonOf(dialog, action);
      ASSERT_NE(nullptr, button);
      ClickNow(Centre(button));
    });
  }
  // A click on the row of the tree item.
  void ClickItemStep(TKRTree* tree, std::function<TKRCustomTreeItem*()> item) {
    Step([this, tree, item] {
      TKRCustomTreeItem* target = item();
      ASSERT_NE(nullptr, target);
      tree->MakeItemVisible(target);
      Script.Steps.push_front([this, tree, target] {
        const plat::TRect row = target->RowRect();
        ClickNow(tree->ClientPanel()->ClientToScreen({row.Left + 30, (row.Top + row.Bottom) / 2}));
      });
    });
  }
  // The names of the user classes that are not deleted, in type order.
  static std::vector<std::string> UserClassNames() {
    std::vector<std::string> names;
    for (std::int32_t idt = 1; idt <= OMGlobal().TypeCount(); ++idt) {
      TOMType* type = OMGlobal().TypeByIDT(idt);
      if (type && type->Type && type->Type->IsUserClass() && !type->Type->Deleted) {
        names.push_back(type->Type->Name);
      }
    }
    return names;
  }
  // The class item of the type (nil when none).
  TKRCustomTreeItem* ClassItem(TKRExportDataDialog* dialog, std::int32_t idt) {
    for (int r = 1; r <= dialog->Scheme().ClassCount(); ++r) {
      if (dialog->Scheme().ClassAddr(r)->IDT == idt) {
        return dialog->ClassTree()->Items()->GetItem(r - 1);
      }
    }
    return nullptr;
  }

  std::int32_t Empty = 0;
  TAppExportPlugin* Plugin = nullptr;
  std::unique_ptr<TKRExportDataDialog> Dialog;
  std::optional<plat::TScopedEngineServices> Hooks;
  std::vector<std::string> Asked;
  std::string ChosenFolder;
  std::string ChosenFile;
};

TEST_F(ExportDialogTest, TheActionIsForDesignerSessionsOnly) {
  ASSERT_NE(nullptr, Plugin->Action());
  EXPECT_TEXT_EQ("Экспорт данных", Plugin->Action()->Caption());
  EXPECT_FALSE(Plugin->Action()->Enabled()) << "a user's session";
  EXPECT_FALSE(Plugin->Action()->Execute());
  EXPECT_EQ(nullptr, ModalFormOf<TKRExportDataDialog>());
}

TEST_F(ExportDialogTest, TheSchemeIsBuiltWithTheActions) {
  TKRExportDataDialog* dialog = NewDialog();
  TKRTree* tree = dialog->ClassTree();
  struct TState {
    bool NameEnabled, AddAttr, AutoFill, Delete;
    std::string Name;
  };
  auto state = [dialog] {
    return TState{dialog->NameEdit()->Enabled(), dialog->AddAttrAction()->Enabled(),
                  dialog->AutoFillAction()->Enabled(), dialog->DeleteAction()->Enabled(),
                  dialog->NameEdit()->Text().Text()};
  };
  Step([&] {
    const TState s = state();
    EXPECT_FALSE(s.NameEnabled);
    EXPECT_FALSE(s.AddAttr);
    EXPECT_TRUE(s.AutoFill) << "nothing selected";
    EXPECT_FALSE(s.Delete);
    EXPECT_TEXT_EQ("Новое задание - Экспорт данных", dialog->GetCaption()->Text());
  });
  // Auto-fill with nothing selected: every user class, the first one selected.
  ClickActionStep(dialog, dialog->AutoFillAction());
  Step([&] {
    EXPECT_EQ(UserClassNames(), ItemTexts(tree->Items()));
    ASSERT_EQ(tree->Items()->GetItem(0), tree->FirstSelected());
    const TState s = state();
    EXPECT_TRUE(s.NameEnabled && s.AddAttr && s.AutoFill && s.Delete);
    EXPECT_TEXT_EQ(dialog->Scheme().TableName(1), s.Name);
  });
  // The clients' class, then auto-fill of its attributes: no type, deleted or relation ones.
  ClickItemStep(tree, [&] { return ClassItem(dialog, Model.Client); });
  ClickActionStep(dialog, dialog->AutoFillAction());
  TypeSteps(dialog->NameEdit(), "Клиенты");
  Step([&] {
    TKRCustomTreeItem* clients = ClassItem(dialog, Model.Client);
    ASSERT_NE(nullptr, clients);
    EXPECT_TRUE(clients->Expanded());
    const int record = clients->GetIndex() + 1;
    EXPECT_TEXT_EQ("Клиенты", dialog->Scheme().TableName(record));
    std::vector<std::string> columns;
    for (int a = 1; a <= dialog->Scheme().AttrCount(record); ++a) {
      columns.push_back(dialog->Scheme().ColumnName(record, a));
      EXPECT_EQ(dialog->Scheme().AttrAddr(record, a)->IDT, Model.Client);
    }
    EXPECT_EQ(columns, ItemTexts(clients->ChildList()));
    for (const char* expected : {"Имя", "Номер", "Активен"}) {
      EXPECT_NE(std::find(columns.begin(), columns.end(), std::string(expected)), columns.end())
          << Utf8(expected);
    }
    EXPECT_EQ(std::find(columns.begin(), columns.end(), std::string("Заказы")), columns.end())
        << "a relation";
  });
  // An attribute item: its column name in the edit, typed anew; add attribute and auto-fill off.
  ClickItemStep(tree, [&] { return ClassItem(dialog, Model.Client)->Child(0); });
  Step([&] {
    const TState s = state();
    EXPECT_TRUE(s.NameEnabled && s.Delete);
    EXPECT_FALSE(s.AddAttr || s.AutoFill);
    const int record = ClassItem(dialog, Model.Client)->GetIndex() + 1;
    EXPECT_TEXT_EQ(dialog->Scheme().ColumnName(record, 1), s.Name);
  });
  TypeSteps(dialog->NameEdit(), "Первый");
  // Delete the attribute, then the class before the clients' (the records move up by one).
  ClickActionStep(dialog, dialog->DeleteAction());
  Step([&] {
    TKRCustomTreeItem* clients = ClassItem(dialog, Model.Client);
    const int record = clients->GetIndex() + 1;
    EXPECT_EQ(dialog->Scheme().AttrCount(record), clients->ChildCount());
    for (int a = 1; a <= dialog->Scheme().AttrCount(record); ++a) {
      EXPECT_NE(dialog->Scheme().ColumnName(record, a), "Первый");
    }
  });
  const std::vector<std::string> before = UserClassNames();
  ClickItemStep(tree, [&] { return tree->Items()->GetItem(0); });
  ClickActionStep(dialog, dialog->DeleteAction());
  Step([&] {
    std::vector<std::string> rest(before.begin() + 1, before.end());
    std::vector<std::string> names = ItemTexts(tree->Items());
    EXPECT_EQ(rest, names);
    ASSERT_EQ(dialog->Scheme().ClassCount(), static_cast<int>(rest.size()));
    // The tree moves the selection to the neighbour; the edit follows it.
    ASSERT_NE(nullptr, tree->FirstSelected());
    EXPECT_TEXT_EQ(dialog->Scheme().TableName(tree->FirstSelected()->GetIndex() + 1),
                   dialog->NameEdit()->Text().Text());
  });
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
  tree->SelectItem(nullptr);
  EXPECT_FALSE(dialog->NameEdit()->Enabled());
  EXPECT_THROW_MSG(dialog->AddAttr(), plat::Exception, "Необходимо указать класс");
}

TEST_F(ExportDialogTest, ASchemeSavedAndOpenedAgainShowsTheSameClassesAndNames) {
  TKRExportDataDialog* dialog = NewDialog();
  const int record = dialog->Scheme().AddClass(TOMTypeAddr(Model.Client), "Клиенты");
  dialog->Scheme().AddAttr(record, NameAddr(), "Имя клиента");
  dialog->Scheme().AddAttr(record, ActiveAddr(), "Активен");
  dialog->Scheme().SetFolder(Path());
  dialog->Refresh();
  ChosenFile = Path("Клиенты.sde");
  ClickActionStep(dialog, dialog->SaveAction());
  Step([&] {
    EXPECT_TEXT_EQ("Клиенты - Экспорт данных", dialog->GetCaption()->Text());
  });
  ClickActionStep(dialog, dialog->NewAction());
  Step([&] {
    EXPECT_EQ(0, dialog->Scheme().ClassCount());
    EXPECT_EQ(0, dialog->ClassTree()->Items()->Count());
    EXPECT_TEXT_EQ("Новое задание - Экспорт данных", dialog->GetCaption()->Text());
  });
  ClickActionStep(dialog, dialog->OpenAction());
  Step([&] {
    ASSERT_EQ(1, dialog->Scheme().ClassCount());
    EXPECT_TEXT_EQ("Клиенты", dialog->Scheme().TableName(1));
    ASSERT_EQ(2, dialog->Scheme().AttrCount(1));
    EXPECT_TEXT_EQ("Имя клиента", dialog->Scheme().ColumnName(1, 1));
    EXPECT_TRUE(SameAddr(*dialog->Scheme().AttrAddr(1, 2), ActiveAddr()));
    EXPECT_TEXT_EQ(Path(), dialog->FolderField()->Text().Text());
    EXPECT_EQ(2, dialog->ClassTree()->Items()->GetItem(0)->ChildCount());
    EXPECT_TEXT_EQ("Клиенты - Экспорт данных", dialog->GetCaption()->Text());
  });
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ((std::vector<std::string>{
                "Сохранение схемы экспорта данных as [Новое задание.sde]",
                "Открытие схемы экспорта данных Схемы экспорта данных (*.sde)|*.sde|Все файлы (*.*)|*.*"}),
            Asked);
}

// The scheme goes over the application's own channel; the rows come back through the transport's
// dispatch. A class without objects gets no file; the progress bar steps once per class.
TEST_F(ExportDialogTest, TheSchemesExportWritesATablePerClassOverTheLocalTransport) {
  TKRExportDataDialog* dialog = NewDialog();
  const int clients = dialog->Scheme().AddClass(TOMTypeAddr(Model.Client), "Клиенты");
  dialog->Scheme().AddAttr(clients, NameAddr(), "Имя");
  dialog->Scheme().AddAttr(clients, NumberAddr(), "Номер");
  dialog->Scheme().AddClass(TOMTypeAddr(Empty), "Пустые");
  dialog->Refresh();
  ChosenFolder = Path();
  Step([&] { ClickNow(Centre(dialog->FolderField()->GetButton())); });
  Step([&] { EXPECT_TEXT_EQ(Path(), dialog->FolderField()->Text().Text()); });
  // Both start actions write the driver's own extension in scheme mode.
  ClickActionStep(dialog, dialog->StartExcelAction());
  Step([] {});
  Step([&] {
    EXPECT_EQ(2, dialog->ProgressBar()->Position());
    EXPECT_EQ(2, dialog->ProgressBar()->Max());
    EXPECT_TRUE(dialog->StartAction()->Enabled()) << "enabled again";
    EXPECT_TRUE(dialog->NewAction()->Enabled());
  });
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  Run();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(Plugin->OpenDialog(), dialog);
  dialog->SetPlugin(nullptr);

  EXPECT_FALSE(OnDisk("Клиенты.xls"));
  EXPECT_FALSE(OnDisk("Пустые.txt")) << "no objects, no file";
  const std::string table = Get("Клиенты.txt");
  EXPECT_EQ(table.rfind("Имя\tНомер\r\n", 0), 0u) << Utf8(table);
  for (int n = 1; n <= kGridClients; ++n) {
    EXPECT_NE(table.find("\r\n" + ClientName(n) + "\t" + std::to_string(n) + "\r\n"),
              std::string::npos)
        << Utf8(ClientName(n));
  }
  EXPECT_EQ((std::vector<std::string>{"Папка для экспорта таблиц from []"}), Asked);
}

// The entity selection: a class chosen among the types (only user classes can be taken) and an
// attribute chosen under the selected class.
TEST_F(ExportDialogTest, ClassesAndAttributesAreChosenInTheEntitySelection) {
  TKRExportDataDialog* dialog = NewDialog();
  // Picks the item of the address in the running selection dialog and presses OK.
  auto pick = [this](std::function<std::unique_ptr<TOMAddr>()> address, std::string caption) {
    Step([this, address, caption] {
      auto* chooser = ModalFormOf<TOMSelectEntityDialog>();
      ASSERT_NE(nullptr, chooser);
      EXPECT_TEXT_EQ(caption, chooser->GetCaption()->Text());
      std::unique_ptr<TOMAddr> wanted = address();
      TKRCustomTreeItem* item = FindEntityTreeItem(*chooser->Tree(), wanted.get());
      ASSERT_NE(nullptr, item) << Utf8(caption);
      item->ExpandParents();
      chooser->Tree()->MakeItemVisible(item);
      Script.Steps.push_front([this, chooser, item] {
        const plat::TRect row = item->RowRect();
        ClickNow(chooser->Tree()->ClientPanel()->ClientToScreen({row.Left + 30, (row.Top + row.Bottom) / 2}));
        Script.Steps.push_front([this, chooser] {
          ASSERT_TRUE(chooser->ActionOk->Enabled());
          ClickNow(Centre(chooser->ButtonOk));
        });
      });
    });
  };
  ClickActionStep(dialog, dialog->AddClassAction());
  pick([this] { return std::make_unique<TOMTypeAddr>(Model.Client); }, "Добавление класса");
  Step([&] {
    ASSERT_EQ(1, dialog->Scheme().ClassCount());
    EXPECT_EQ(Model.Client, dialog->Scheme().ClassAddr(1)->IDT);
    EXPECT_TEXT_EQ("Клиент", dialog->Scheme().TableName(1));
    EXPECT_EQ(dialog->ClassTree()->Items()->GetItem(0), dialog->ClassTree()->FirstSelected());
  });
  ClickActionStep(dialog, dialog->AddAttrAction());
  pick([this] { return std::make_unique<TOMAttrAddr>(NameAddr()); }, "Добавление атрибута");
  Step([&] {
    ASSERT_EQ(1, dialog->Scheme().AttrCount(1));
    EXPECT_TRUE(SameAddr(*dialog->Scheme().AttrAddr(1, 1), NameAddr()));
    EXPECT_TEXT_EQ("Имя", dialog->Scheme().ColumnName(1, 1));
    TKRCustomTreeItem* classItem = dialog->ClassTree()->Items()->GetItem(0);
    EXPECT_TRUE(classItem->Expanded());
    EXPECT_EQ(classItem->Child(0), dialog->ClassTree()->FirstSelected());
  });
  Step([] { EndModalForms(mrCancel); });
  dialog->ShowModal();
  EXPECT_FALSE(Script.Stalled);
}


// In a designer's session the action is enabled and shows the wizard modally on the main panel,
// as the plug-in's open dialog while it runs.
class DesignerExportDialogTest : public ExportDialogTest {
 protected:
  DesignerExportDialogTest() { SessionKind = lkDesigner; }
};

TEST_F(DesignerExportDialogTest, TheActionShowsTheWizardAsThePluginsOpenDialog) {
  ASSERT_NE(nullptr, Plugin->Action());
  EXPECT_TRUE(Plugin->Action()->Enabled());
  bool shown = false;
  Step([&] {
    TKRExportDataDialog* dialog = ModalFormOf<TKRExportDataDialog>();
    ASSERT_NE(nullptr, dialog);
    shown = true;
    EXPECT_EQ(Plugin, dialog->Plugin());
    EXPECT_EQ(dialog, Plugin->OpenDialog());
    EXPECT_EQ(App->GetMainPanel(), dialog->Parent());
    EXPECT_TEXT_EQ("Новое задание - Экспорт данных", dialog->GetCaption()->Text());
    ClickNow(Centre(dialog->ButtonCancel));
  });
  EXPECT_TRUE(Plugin->Action()->Execute());
  Run();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(nullptr, Plugin->OpenDialog());
}


// --- Restricted mode -------------------------------------------------------------------------------

class RestrictedExportDialogTest : public ExportDialogTest {
 protected:
  // The grid offers the exchange to the built-in administrator.
  RestrictedExportDialogTest() { SessionKind = lkAdministrator; }
};

TEST_F(RestrictedExportDialogTest, TheGridsExportWritesItsRowsNumberedAndHandsTheFileOn) {
  // "C:\Temp" when it is there, else the folder the browser gives.
  const bool temp = plat::DirectoryExists("C:\\Temp");
  ChosenFolder = Path();
  std::vector<std::string> printed;
  TKRExportDataDialog* dialog = nullptr;
  Step([&] {
    dialog = ModalFormOf<TKRExportDataDialog>();
    ASSERT_NE(nullptr, dialog);
    dialog->OnQuickPrint = [&](const std::string& file) {
      printed.push_back(file);
      return true;
    };
    EXPECT_TRUE(dialog->Restricted());
    ASSERT_EQ(1, dialog->Scheme().ClassCount());
    EXPECT_EQ(Model.Client, dialog->Scheme().ClassAddr(1)->IDT);
    // The grid's three columns, in order.
    ASSERT_EQ(3, dialog->Scheme().AttrCount(1));
    EXPECT_TRUE(SameAddr(*dialog->Scheme().AttrAddr(1, 1), NameAddr()));
    EXPECT_TRUE(SameAddr(*dialog->Scheme().AttrAddr(1, 2), NumberAddr()));
    EXPECT_TRUE(SameAddr(*dialog->Scheme().AttrAddr(1, 3), ActiveAddr()));
    EXPECT_EQ(dialog->ClassTree()->Items()->GetItem(0), dialog->ClassTree()->FirstSelected());
    EXPECT_FALSE(dialog->DeleteAction()->Enabled()) << "the class stays in restricted mode";
    for (TKRAction* hidden : {dialog->NewAction(), dialog->SaveAction(), dialog->OpenAction(),
                              dialog->AddClassAction(), dialog->AutoFillAction()}) {
      EXPECT_FALSE(hidden->Visible());
    }
    EXPECT_FALSE(dialog->ProgressBar()->Visible());
    TKRButton* newButton = ButtonOf(dialog, dialog->NewAction());
    EXPECT_TRUE(!newButton || !newButton->Visible());
  });
  Step([&] { ClickNow(Centre(ButtonOf(dialog, dialog->StartAction()))); });
  Step([&] {
    ASSERT_EQ(1u, printed.size());
    EXPECT_TEXT_EQ((temp ? std::string("C:\\Temp") : Path()) + "\\Клиент.txt",
                   printed[0]);
  });
  Step([&] { ClickNow(Centre(ButtonOf(dialog, dialog->StartExcelAction()))); });
  Step([&] { Backend->Key(plat::VK_ESCAPE); });
  Grid->UpdateActions();
  ASSERT_TRUE(Grid->ExportAction()->Visible());
  ASSERT_TRUE(Grid->ExportAction()->Execute());
  Run();
  EXPECT_FALSE(Script.Stalled);
  ASSERT_EQ(2u, printed.size());
  const std::string text = ReadAll(printed[0]);
  EXPECT_EQ(text, ReadAll(printed[1])) << "the Excel start writes the same text";
  EXPECT_TEXT_EQ(printed[0].substr(0, printed[0].size() - 3) + "xls", printed[1]);
  EXPECT_EQ(text.rfind("№\tИмя\tНомер\tАктивен\r\n1\t", 0), 0u) << Utf8(text.substr(0, 200));
  if (temp) {
    std::filesystem::remove(plat::ToSystemPath(plat::ResolvePath(printed[0])));
    std::filesystem::remove(plat::ToSystemPath(plat::ResolvePath(printed[1])));
  }
}

// A source without rows (a list form of a class without objects): no file is written, nothing
// goes to quick print, and a notice says so.
TEST_F(RestrictedExportDialogTest, ASourceWithoutRowsWritesNoFileAndSaysSo) {
  TOMType* empty = OMGlobal().TypeByIDT(Empty);
  ASSERT_NE(nullptr, empty);
  std::unique_ptr<TOMFormAddr> list = CreateTypeForm(*empty, "Список пустых", ftClass, fkList);
  ASSERT_NE(nullptr, list);
  auto* form = dynamic_cast<TDesignListForm*>(OpenForm(*list));
  Run();
  ASSERT_NE(nullptr, form);
  auto* source = dynamic_cast<TClDataSource*>(form->DataSource());
  ASSERT_NE(nullptr, source);
  ChosenFolder = Path();
  int printed = 0;
  std::string notice;
  Step([&] {
    TKRExportDataDialog* dialog = ModalFormOf<TKRExportDataDialog>();
    ASSERT_NE(nullptr, dialog);
    dialog->OnQuickPrint = [&](const std::string&) { return ++printed > 0; };
    ClickNow(Centre(ButtonOf(dialog, dialog->StartAction())));
  });
  Step([&] {
    TKRPopupWindow* popup = TKRPopupWindow::Instance();
    ASSERT_NE(nullptr, popup) << "no notice";
    notice = popup->TextPanel()->Text().Text();
    popup->Dismiss();
  });
  Step([&] { EndModalForms(mrCancel); });
  plat::ServicePart<TComponentsServices>().ExportSourceData(source);
  Run();
  FreeEntity(form);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ(kExportNoRows, notice);
  EXPECT_EQ(0, printed);
  const std::string folder = plat::DirectoryExists("C:\\Temp") ? std::string("C:\\Temp") : Path();
  EXPECT_FALSE(plat::FileExists(folder + "\\Пустой.txt"));
}

}  // namespace
}  // namespace kr::test
