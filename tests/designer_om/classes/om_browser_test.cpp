#include "designer_om/classes/om_browser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_list_panel.h"
#include "designer_om/classes/class_dialogs.h"
#include "designer_om/classes/type_dialogs.h"
#include "designer_om/forms/form_list.h"
#include "designer_om/variables/var_dialogs.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "foundation/registry/registry_file.h"
#include "foundation/registry/registry_keys.h"
#include "metadata/model/cached_props.h"
#include "platform/gui/keys.h"
#include "runtime/omui/entity_display.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/dialogs.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/images/image_cache.h"
#include "ui/trees/tree_search.h"
#include "../variables/vars_model.h"

namespace kr::test {
namespace {

// The browser over the designer model with: tasks "Торговля" ("Товар", "Книга") and "Доставка"
// ("Курьер"); a hidden class "Служебный" with a subclass of its own; an external type under the
// external-data root.
class BrowserTest : public VarsDesignerTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    VarsDesignerTest::ExtendModel(mc);
    Hidden = mc.CreateType("Служебный", tkClass, 31)->IDT;
    HiddenChild = mc.CreateType("Служебный наследник", tkClass, Hidden)->IDT;
    TType* root = mc.GetDeclaration()->Types->TypeByGUID(ExternalDataTypeGUID);
    ASSERT_NE(nullptr, root);
    External = mc.CreateType("Внешний справочник", root->Kind, root->IDT)->IDT;
  }
  void SetUp() override {
    VarsDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    if (!IsRegistryOpen()) {
      ASSERT_TRUE(OpenRegistryFile(Path("browser.krr"), 0));
      OwnRegistry = true;
    }
    ClearStore();
    DeclType(Hidden).Hidden = true;
    for (std::int32_t idt : {Goods, Book}) DeclType(idt).Task = "Торговля";
    DeclType(Courier).Task = "Доставка";
    Model.keeper.Save(Decl());
  }
  void TearDown() override {
    if (OwnRegistry) CloseRegistryFile();
    VarsDesignerTest::TearDown();
  }

  static void ClearStore() {
    TKRRegistry key(std::string(kConfigStoreRoot) + "TOMBrowserDialog");
    for (const char* name : {kClassViewModeKey, kClassSpacerKey, kAttrSpacerKey}) {
      if (key.ValueExists(name)) key.DeleteValue(name);
    }
  }

  // A browser on the desktop, loaded by its first show.
  std::unique_ptr<TOMBrowserDialog> Open() {
    auto browser = std::make_unique<TOMBrowserDialog>();
    browser->SetParent(Desktop.get());
    browser->SetVarList(&Vars);
    browser->SetBounds(0, 0, 320, 240);
    Show(browser.get());
    return browser;
  }

  static TKRCustomTreeItem* ClassItem(TOMBrowserDialog& browser, std::int32_t idt) {
    TOMTypeAddr address(idt);
    return FindEntityTreeItem(*browser.ClassTree(), &address);
  }
  static std::string Text(TKRCustomTreeItem* item) {
    auto* shown = dynamic_cast<TKRTreeItem*>(item);
    return shown ? shown->Text() : std::string();
  }
  // Where the class stands in the tree: "-" when not listed, "top", "in <parent's IDT>" or
  // "folder <folder's text>".
  static std::string Where(TOMBrowserDialog& browser, std::int32_t idt) {
    TKRCustomTreeItem* item = ClassItem(browser, idt);
    if (!item) return "-";
    TKRCustomTreeItem* parent = item->GetParentItem();
    if (!parent) return "top";
    if (auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(parent))) {
      return "in " + std::to_string(address->IDT);
    }
    return "folder " + Text(parent);
  }
  static std::vector<std::string> TopTexts(TOMBrowserDialog& browser) {
    return ItemTexts(browser.ClassTree());
  }
  // The tree takes the focus; Home and Down then walk to the item (the browser is taller than
  // the test screen, so rows may lie below it).
  void SelectItem(TOMBrowserDialog& browser, TKRCustomTreeItem* item) {
    ASSERT_NE(nullptr, item);
    TKRTree* tree = browser.ClassTree();
    item->ExpandParents();
    Run();
    tree->SetFocus();
    Backend->Key(plat::VK_HOME);
    Run();
    for (int i = 0; i < 200 && tree->FirstSelected() != item; ++i) {
      Backend->Key(plat::VK_DOWN);
      Run();
    }
    ASSERT_EQ(item, tree->FirstSelected());
  }
  // Every modal form still running ends with Cancel once the steps are used up.
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }

  std::int32_t Hidden = 0, HiddenChild = 0, External = 0;
  bool OwnRegistry = false;
};

// --- Groupings ----------------------------------------------------------------------------------

TEST_F(BrowserTest, EachGroupingPlacesTheClasses) {
  const std::string top = "top";
  const auto in = [](std::int32_t idt) { return "in " + std::to_string(idt); };
  struct Row {
    std::uint8_t Mode;
    std::int32_t Class;
    std::string Where;
  };
  const Row rows[] = {
      // Inheritance: the subclasses of "Класс" at the top, each with its subclasses.
      {cvmInheritance, Goods, in(31)},
      {cvmInheritance, Book, in(Goods)},
      {cvmInheritance, Textbook, in(Book)},
      {cvmInheritance, Disc, in(Goods)},
      {cvmInheritance, Model.Vip, in(Model.Client)},
      {cvmInheritance, Hidden, "-"},       // flagged: left out ...
      {cvmInheritance, HiddenChild, "-"},  // ... with its subtree
      {cvmInheritance, Model.Archive, "-"},
      {cvmInheritance, External, "-"},
      // Ownership: nothing.
      {cvmOwnership, Goods, "-"},
      {cvmOwnership, Model.Client, "-"},
      // Tasks: every class flat under the folder of its task.
      {cvmTasks, Goods, "folder Торговля"},
      {cvmTasks, Book, "folder Торговля"},
      {cvmTasks, Courier, "folder Доставка"},
      {cvmTasks, Model.Client, "folder "},
      {cvmTasks, Textbook, "folder "},
      {cvmTasks, Hidden, "-"},
      {cvmTasks, HiddenChild, "folder "},  // not flagged itself
      {cvmTasks, Model.Archive, "-"},
      {cvmTasks, External, "-"},
      // External types: the hierarchy under the external-data root.
      {cvmExternal, External, top},
      {cvmExternal, Goods, "-"},
  };
  auto browser = Open();
  for (const Row& row : rows) {
    SCOPED_TRACE("grouping " + std::to_string(row.Mode) + ", class " + std::to_string(row.Class));
    browser->SetClassViewMode(row.Mode);
    EXPECT_EQ(row.Mode, browser->ModeCombo()->GetSelectedData());
    EXPECT_EQ(row.Where, Where(*browser, row.Class));
  }

  browser->SetClassViewMode(cvmOwnership);
  EXPECT_EQ(0, browser->ClassTree()->Items()->Count());
  // Tasks: each folder once, found by its exact text.
  browser->SetClassViewMode(cvmTasks);
  std::vector<std::string> folders = TopTexts(*browser);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ((std::vector<std::string>{"", "Доставка", "Торговля"}), folders);
  EXPECT_EQ(nullptr, browser->FindTaskFolder("торговля"));
  // An item shows the class's number and caption.
  browser->SetClassViewMode(cvmInheritance);
  EXPECT_TEXT_EQ(std::to_string(Goods) + ". Товар", Text(ClassItem(*browser, Goods)));
  // A grouping outside the four is the first.
  browser->SetClassViewMode(7);
  EXPECT_EQ(cvmInheritance, browser->ClassViewMode());
}

// The combo switches the grouping by synthetic input; the next opening shows it again.
TEST_F(BrowserTest, TheComboSwitchesAndTheNextOpeningKeepsIt) {
  auto browser = Open();
  EXPECT_EQ(cvmInheritance, browser->ClassViewMode());
  Choose(browser->ModeCombo(), cvmTasks);
  EXPECT_EQ(cvmTasks, browser->ClassViewMode());
  EXPECT_EQ("folder Торговля", Where(*browser, Goods));
  browser.reset();
  browser = Open();
  EXPECT_EQ(cvmTasks, browser->ClassViewMode());
  EXPECT_EQ(cvmTasks, browser->ModeCombo()->GetSelectedData());
  EXPECT_EQ("folder Торговля", Where(*browser, Goods));
}

// --- Stored state ---------------------------------------------------------------------------------

TEST_F(BrowserTest, StoredStateIsReadAsInputAndWrittenBack) {
  // The positions a browser opens with when nothing is stored.
  std::int32_t freshSpacer = 0, freshAttrSpacer = 0;
  {
    auto fresh = Open();
    freshSpacer = fresh->ClassSpacer()->GetPosition();
    freshAttrSpacer = fresh->AttrSpacer()->GetPosition();
    fresh->ClassSpacer()->SetPosition(freshSpacer);  // no change: the close writes it back
  }
  struct Case {
    const char* Name;
    std::function<void(TConfigStore&)> Put;
    std::uint8_t Mode;
    std::int32_t Spacer, AttrSpacer;  // -1: the fresh browser's
  };
  const Case cases[] = {
      {"nothing stored", [](TConfigStore&) {}, cvmInheritance, -1, -1},
      {"all in range",
       [](TConfigStore& s) {
         s.WriteCell(kClassViewModeKey, IntegerToCell(3));
         s.WriteCell(kClassSpacerKey, IntegerToCell(2500));
         s.WriteCell(kAttrSpacerKey, IntegerToCell(7000));
       },
       cvmExternal, 2500, 7000},
      {"grouping beyond the four",
       [](TConfigStore& s) { s.WriteCell(kClassViewModeKey, IntegerToCell(4)); }, cvmInheritance,
       -1, -1},
      {"negative grouping",
       [](TConfigStore& s) { s.WriteCell(kClassViewModeKey, IntegerToCell(-1)); },
       cvmInheritance, -1, -1},
      {"grouping as text",
       [](TConfigStore& s) { s.WriteCell(kClassViewModeKey, StringToCell("2")); },
       cvmInheritance, -1, -1},
      {"positions beyond the range",
       [](TConfigStore& s) {
         s.WriteCell(kClassViewModeKey, IntegerToCell(2));
         s.WriteCell(kClassSpacerKey, IntegerToCell(2000000000));
         s.WriteCell(kAttrSpacerKey, IntegerToCell(-300));
       },
       cvmTasks, 10000, 0},
      {"positions as text",
       [](TConfigStore& s) {
         s.WriteCell(kClassSpacerKey, StringToCell("5000"));
         s.WriteCell(kAttrSpacerKey, BooleanToCell(-1));
       },
       cvmInheritance, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearStore();
    {
      TConfigStore store("TOMBrowserDialog");
      c.Put(store);
    }
    const std::int32_t spacer = c.Spacer < 0 ? freshSpacer : c.Spacer;
    const std::int32_t attrSpacer = c.AttrSpacer < 0 ? freshAttrSpacer : c.AttrSpacer;
    auto browser = Open();
    EXPECT_EQ(c.Mode, browser->ClassViewMode());
    EXPECT_EQ(c.Mode, browser->ModeCombo()->GetSelectedData());
    EXPECT_EQ(spacer, browser->ClassSpacer()->GetPosition());
    EXPECT_EQ(attrSpacer, browser->AttrSpacer()->GetPosition());
    browser.reset();
    // The close writes the state as the browser took it, over values of another kind too.
    TConfigStore store("TOMBrowserDialog");
    EXPECT_EQ(c.Mode, ReadStoredInt(store, kClassViewModeKey));
    EXPECT_EQ(spacer, ReadStoredInt(store, kClassSpacerKey));
    EXPECT_EQ(attrSpacer, ReadStoredInt(store, kAttrSpacerKey));
  }
}

// --- Actions and panels ---------------------------------------------------------------------------

TEST_F(BrowserTest, ActionsAndPanelsFollowTheSelection) {
  auto browser = Open();
  // The pop-up menu: the three actions, a separator, the tree's search actions.
  plat::TMenuItem& menu = *browser->ClassMenu()->Items();
  ASSERT_EQ(6, menu.Count());
  EXPECT_EQ(browser->AddAction(), menu.Items(0)->Action());
  EXPECT_EQ(browser->DeleteAction(), menu.Items(1)->Action());
  EXPECT_EQ(browser->PropsAction(), menu.Items(2)->Action());
  EXPECT_TRUE(static_cast<TKRMenuItem*>(menu.Items(3))->IsSeparator());
  EXPECT_EQ(browser->ClassTree()->QuickSearchAction(), menu.Items(4)->Action());
  EXPECT_EQ(browser->ClassTree()->SearchNextAction(), menu.Items(5)->Action());
  EXPECT_EQ(browser->PropsAction(), browser->ClassTree()->DblClickAction);
  // The panels as the browser sets them up.
  EXPECT_EQ(7, browser->AttrList()->OptionFlags);
  EXPECT_EQ(27, browser->RelationList()->OptionFlags);
  EXPECT_EQ(2, browser->AttrList()->ToolBarSide());
  EXPECT_EQ(2, browser->RelationList()->ToolBarSide());
  EXPECT_EQ(vlmGlobal, browser->VarPanel()->Mode);
  EXPECT_EQ(&Vars, browser->VarPanel()->VarList());

  // The class shown in the panels: none, a class, a folder (grouping "Задачи").
  const auto expectShown = [&](const char* when, std::int32_t idt) {
    SCOPED_TRACE(when);
    EXPECT_TRUE(browser->AddAction()->Enabled());
    EXPECT_EQ(idt != 0, browser->DeleteAction()->Enabled());
    EXPECT_EQ(idt != 0, browser->PropsAction()->Enabled());
    for (const TOMTypeAddr* shown :
         {browser->AttrList()->TypeAddr(), browser->RelationList()->TypeAddr(),
          browser->FormList()->TypeAddr()}) {
      if (idt == 0) {
        EXPECT_EQ(nullptr, shown);
      } else {
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ(idt, shown->IDT);
      }
    }
  };
  expectShown("nothing selected", 0);
  SelectItem(*browser, ClassItem(*browser, Book));
  expectShown("a class", Book);
  // The two lists hold copies of their own.
  EXPECT_NE(browser->AttrList()->TypeAddr(), browser->RelationList()->TypeAddr());
  Choose(browser->ModeCombo(), cvmTasks);
  expectShown("the tree refilled", 0);
  SelectItem(*browser, browser->FindTaskFolder("Доставка"));
  expectShown("a folder", 0);
  SelectItem(*browser, ClassItem(*browser, Courier));
  expectShown("a class under a folder", Courier);
}

// --- Adding, deleting, properties -----------------------------------------------------------------

// What the creation dialog is asked for, and where the new class goes.
TEST_F(BrowserTest, AddClassByGrouping) {
  struct Case {
    const char* Name;
    std::uint8_t Mode;
    std::function<TKRCustomTreeItem*(TOMBrowserDialog&)> Select;  // nil: nothing selected
    std::uint8_t Action;
    std::int32_t Base;
    std::optional<std::string> Task;
    std::string Where;  // of the new class
  };
  const auto item = [](std::int32_t idt) {
    return [idt](TOMBrowserDialog& b) { return ClassItem(b, idt); };
  };
  const auto folder = [](const char* task) {
    return [task](TOMBrowserDialog& b) { return b.FindTaskFolder(task); };
  };
  const Case cases[] = {
      {"successor of the selected class", cvmInheritance, item(Book), ccaSubclass, Book,
       "Торговля", "in " + std::to_string(Book)},
      {"successor of the class root", cvmInheritance, nullptr, ccaSubclass, 29, std::nullopt,
       "top"},
      {"a class in a task folder", cvmTasks, folder("Доставка"), ccaTopClass, 30, "Доставка",
       "folder Доставка"},
      {"a class beside a class of a task", cvmTasks, item(Goods), ccaTopClass, 30, "Торговля",
       "folder Торговля"},
      {"a class in the ownership grouping", cvmOwnership, nullptr, ccaTopClass, 30, std::nullopt,
       "-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto browser = Open();
    browser->SetClassViewMode(c.Mode);
    if (c.Select) SelectItem(*browser, c.Select(*browser));
    std::int32_t before = Decl().Types->Count();
    bool asked = false;
    Step([&] {
      auto* dialog = ModalFormOf<TOMClassCreateDialog>();
      ASSERT_NE(nullptr, dialog);
      asked = true;
      EXPECT_EQ(c.Action, dialog->Action);
      ASSERT_NE(nullptr, dialog->BaseType());
      EXPECT_EQ(c.Base, dialog->BaseType()->IDT);
      EXPECT_EQ(c.Task, dialog->PresetTask);
    });
    ClickOk<TOMClassCreateDialog>();
    Click(ToolButton(browser->ClassToolBar(), browser->AddAction()));
    Run();
    EXPECT_TRUE(asked);
    EXPECT_FALSE(Script.Stalled);
    ASSERT_EQ(before + 1, Decl().Types->Count());
    const std::int32_t made = Decl().Types->Count();
    EXPECT_EQ(c.Where, Where(*browser, made));
    if (c.Where != "-") {
      TKRCustomTreeItem* shown = ClassItem(*browser, made);
      EXPECT_EQ(shown, browser->ClassTree()->FirstSelected());
      EXPECT_TRUE(shown->AllParentsExpanded());
    }
    Script.Stalled = false;
  }
}

// The tree shows the top level at once and fills a branch when it opens, when a search or a
// lookup needs it, or when a class is made below it; no class is ever listed twice.
TEST_F(BrowserTest, BranchesAreFilledWhenNeededAndListEachClassOnce) {
  const auto topItem = [](TOMBrowserDialog& browser, std::int32_t idt) -> TKRCustomTreeItem* {
    TKRTreeItemList* top = browser.ClassTree()->Items();
    for (int i = 0; i < top->Count(); ++i) {
      auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(top->GetItem(i)));
      if (address && address->IDT == idt) return top->GetItem(i);
    }
    return nullptr;
  };
  // How many items hold the class once every branch is filled.
  const auto listed = [](TOMBrowserDialog& browser, std::int32_t idt) {
    browser.ClassTree()->FillAllBranches();
    int count = 0;
    for (TKRCustomTreeItem* item : browser.ClassTree()->AllItems()) {
      auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(item));
      count += address && address->IDT == idt;
    }
    return count;
  };

  auto browser = Open();
  TKRTree* tree = browser->ClassTree();
  TKRCustomTreeItem* root = topItem(*browser, 31);  // the goods' ancestor
  ASSERT_NE(nullptr, root);
  EXPECT_TRUE(root->HasChildrenMark());
  EXPECT_EQ(0, root->ChildCount());
  EXPECT_EQ(static_cast<std::size_t>(tree->Items()->Count()), tree->AllItems().size());
  // Opened by the arrow key: the subclasses come, each marked when it has its own.
  SelectItem(*browser, root);
  Backend->Key(plat::VK_RIGHT);
  Run();
  TKRCustomTreeItem* goods = nullptr;
  for (int i = 0; i < root->ChildCount(); ++i) {
    auto* address = dynamic_cast<TOMTypeAddr*>(ControlEntityAddr(root->ChildList()->GetItem(i)));
    if (address && address->IDT == Goods) goods = root->ChildList()->GetItem(i);
  }
  ASSERT_NE(nullptr, goods);
  EXPECT_TRUE(goods->HasChildrenMark());
  EXPECT_EQ(0, goods->ChildCount());
  // A search finds a class in a branch never opened.
  EXPECT_TEXT_EQ(std::to_string(Textbook) + ". Учебник", Text(tree->FindByMask("Учебн*", nullptr)));
  for (std::int32_t idt : {Goods, Book, Textbook, Disc}) EXPECT_EQ(1, listed(*browser, idt));

  struct Case {
    const char* Name;
    std::uint8_t Mode;
    std::function<TKRCustomTreeItem*(TOMBrowserDialog&)> Select;
    std::string Where;
  };
  const Case cases[] = {
      {"below a class whose branch was never opened", cvmInheritance,
       [&](TOMBrowserDialog& b) { return topItem(b, 31); }, "in 31"},
      {"in a task folder never opened", cvmTasks,
       [](TOMBrowserDialog& b) { return b.FindTaskFolder("Доставка"); }, "folder Доставка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto fresh = Open();
    fresh->SetClassViewMode(c.Mode);
    TKRCustomTreeItem* parent = c.Select(*fresh);
    ASSERT_NE(nullptr, parent);
    ASSERT_EQ(0, parent->ChildCount());
    SelectItem(*fresh, parent);
    ClickOk<TOMClassCreateDialog>();
    Click(ToolButton(fresh->ClassToolBar(), fresh->AddAction()));
    Run();
    const std::int32_t made = Decl().Types->Count();
    EXPECT_EQ(c.Where, Where(*fresh, made));
    EXPECT_EQ(1, listed(*fresh, made));
    // The branch's other classes are there too.
    EXPECT_EQ(1, listed(*fresh, c.Mode == cvmTasks ? Courier : Goods));
    EXPECT_EQ(ClassItem(*fresh, made), fresh->ClassTree()->FirstSelected());
  }
}

// "Внешние типы" names no creation action: the dialog refuses and nothing changes.
TEST_F(BrowserTest, AddClassUnderExternalTypesIsRefused) {
  auto browser = Open();
  browser->SetClassViewMode(cvmExternal);
  const std::vector<std::string> texts = TopTexts(*browser);
  const std::int32_t before = Decl().Types->Count();
  bool refused = false;
  Step([&] {
    auto* dialog = ModalFormOf<TOMClassCreateDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception,
                     "Неверное действие для создания класса");
    refused = true;
    EndModalForms(mrCancel);
  });
  browser->AddAction()->Execute();
  Run();
  EXPECT_TRUE(refused);
  EXPECT_EQ(before, Decl().Types->Count());
  EXPECT_EQ(texts, TopTexts(*browser));
  EXPECT_EQ(0, Global().UpdateDepth);
}

TEST_F(BrowserTest, DeleteAsksFirst) {
  auto browser = Open();
  for (const bool yes : {false, true}) {
    SCOPED_TRACE(yes ? "yes" : "no");
    SelectItem(*browser, ClassItem(*browser, Disc));
    bool asked = false;
    Step([&] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      asked = true;
      EXPECT_TEXT_EQ(kDeleteClassQuestion, box->TextPanel->Text().Text());
      EXPECT_TEXT_EQ(kDeleteClassCaption, box->GetCaption()->Text());
      Click(yes ? box->ButtonYes : box->ButtonNo);
    });
    browser->DeleteAction()->Execute();
    Run();
    EXPECT_TRUE(asked);
    EXPECT_EQ(yes, DeclType(Disc).Deleted);
    EXPECT_EQ(yes ? "-" : "in " + std::to_string(Goods), Where(*browser, Disc));
    EXPECT_EQ(0, Global().UpdateDepth);
  }
}


// OK in the class properties shows the item again with what was applied.
TEST_F(BrowserTest, PropertiesShowTheItemAgain) {
  auto browser = Open();
  SelectItem(*browser, ClassItem(*browser, Disc));
  bool shown = false;
  Step([&] {
    auto* dialog = ModalFormOf<TOMClassPropsDialog>();
    ASSERT_NE(nullptr, dialog);
    shown = true;
    ASSERT_NE(nullptr, dialog->TypeAddr());
    EXPECT_EQ(Disc, dialog->TypeAddr()->IDT);
  });
  TypeInto([] { return ModalFormOf<TOMClassPropsDialog>()->NameEdit(); }, "Компакт-диск");
  ClickOk<TOMClassPropsDialog>();
  browser->PropsAction()->Execute();
  Run();
  EXPECT_TRUE(shown);
  EXPECT_FALSE(Script.Stalled);
  EXPECT_TEXT_EQ("Компакт-диск", DeclType(Disc).Name);
  TKRCustomTreeItem* item = ClassItem(*browser, Disc);
  EXPECT_EQ(item, browser->ClassTree()->FirstSelected());
  EXPECT_TEXT_EQ(std::to_string(Disc) + ". Компакт-диск", Text(item));
}

// What the class properties change in the class (here an attribute its pages make) is listed
// when OK closes them: the browser's lists show the class as it now is.
TEST_F(BrowserTest, PropertiesRefillTheClassLists) {
  auto browser = Open();
  SelectItem(*browser, ClassItem(*browser, Disc));
  std::int32_t made = 0;
  Step([&] {
    ASSERT_NE(nullptr, ModalFormOf<TOMClassPropsDialog>());
    MC().Alter([&] {
      made = MC().CreateAttr(Disc, "Примечание", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    });
  });
  ClickOk<TOMClassPropsDialog>();
  browser->PropsAction()->Execute();
  Run();
  EXPECT_FALSE(Script.Stalled);
  ASSERT_NE(0, made);
  EXPECT_NE(nullptr, browser->AttrList()->AttrItem(made)) << "the new attribute is listed";
  EXPECT_EQ(ClassItem(*browser, Disc), browser->ClassTree()->FirstSelected());
}

// --- Pictures ---------------------------------------------------------------------------------

// A tool-bar button shows its action's picture alone: each picture of its address (the layers
// between the colons, "classes:::::add") must be in its store, or the button stands empty.
TEST_F(BrowserTest, EveryToolBarButtonsPictureIsInItsStore) {
  auto browser = Open();
  std::vector<std::string> missing;
  int buttons = 0;
  std::function<void(plat::TComponent*)> walk = [&](plat::TComponent* owner) {
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      plat::TComponent* component = owner->Components(i);
      auto* button = dynamic_cast<TKRButton*>(component);
      auto* action = button ? dynamic_cast<TKRAction*>(button->Action()) : nullptr;
      if (action && dynamic_cast<TKRToolBar*>(button->Parent())) {
        ++buttons;
        const std::string& address = action->ImageAddr();
        if (address.empty()) missing.push_back(Utf8(action->Caption()) + ": no picture");
        for (std::size_t start = 0; start <= address.size();) {
          std::size_t end = address.find(':', start);
          if (end == std::string::npos) end = address.size();
          std::string name = address.substr(start, end - start);
          start = end + 1;
          if (name.empty()) continue;
          std::int32_t store = 2;
          if (const std::size_t mark = name.find('>'); mark != std::string::npos) {
            store = ImageMan().StoreIndexByPrefix(name.substr(0, mark));
            name.erase(0, mark + 1);
          }
          TImageCustomStore* holder = store > 0 ? ImageMan().GetStore(store) : nullptr;
          if (!holder || !holder->FindImage(name)) {
            missing.push_back(Utf8(action->Caption()) + ": " + Utf8(address));
          }
        }
      }
      walk(component);
    }
  };
  walk(browser.get());
  // The class tool bar, both attribute lists, the forms, the value types and the variables.
  EXPECT_GE(buttons, 30);
  EXPECT_EQ(std::vector<std::string>{}, missing);
}

}  // namespace
}  // namespace kr::test
