#include "designer_om/routes/route_tree_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "designer_om/routes/route_scanner.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "functionals/registry/func_manager.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/keys.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"
#include "om_designer_fixture.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

using TNode = TMetaRouteTree;

// A model with an attribute whose name needs the folding of ё.
class RouteTreeDialogTest : public OmDesignerTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    Volume = mc.CreateAttr(Model.Client, "Ёмкость", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
  }

  std::unique_ptr<TOMRouteTreeDialog> NewDialog(std::int32_t startType) {
    auto dialog = std::make_unique<TOMRouteTreeDialog>();
    dialog->SetParent(Desktop.get());
    dialog->SetBounds(0, 0, 320, 240);
    dialog->StartType = startType;
    return dialog;
  }

  static TNode* Leaf(TNode* parent, std::int32_t ida, std::int32_t func, std::int32_t element = 0) {
    return parent->AddChild(std::make_unique<TNode>(
        std::make_unique<TLastMetaRouteUnit>(ida, func, 0, element)));
  }
  static TNode* Step(TNode* parent, std::int32_t ida, std::int32_t element = 0,
                     std::int32_t type = 0) {
    return parent->AddChild(std::make_unique<TNode>(
        std::make_unique<TInterimMetaRouteUnit>(ida, 0, 0, 0, 0, type, element)));
  }

  // From "Клиент": its own "Имя" (string), "Код.Раздел", "Путь\Имя", "Ёмкость" and the array
  // "Оценки" (numbers; elements 1 and 2); the list of orders with their "Сумма"; the first
  // embedded store with its "Адрес".
  std::unique_ptr<TNode> ClientTree() {
    auto root = std::make_unique<TNode>();
    Leaf(root.get(), Model.Name, ofAtomEqual);
    Leaf(root.get(), Model.Dotted, ofAtomEqual);
    Leaf(root.get(), Model.Slashed, ofAtomEqual);
    Leaf(root.get(), Volume, ofAtomEqual);
    Leaf(root.get(), Model.Marks, ofAtomEqual, 1);
    Leaf(root.get(), Model.Marks, ofAtomEqual, 2);
    Leaf(Step(root.get(), Model.Orders), Model.Total, ofAtomEqual);
    Leaf(Step(root.get(), Model.Stores, 1), Model.Address, ofAtomEqual);
    return root;
  }

  // The items of the tree depth first, each as its text after two blanks per level, joined by
  // "|".
  static std::string Items(TKRCustomTree* tree) {
    std::string text;
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      if (!text.empty()) text += "|";
      text += std::string(2 * item->Level(), ' ') + dynamic_cast<TKRTreeItem*>(item)->Text();
    }
    return text;
  }
  static TKRCustomTreeItem* FindItem(TKRCustomTree* tree, const std::string& text) {
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      if (dynamic_cast<TKRTreeItem*>(item)->Text() == text) return item;
    }
    return nullptr;
  }
  // The view tool bar's buttons, in order: "Свои", "По унитарной ссылке", "По списковой ссылке",
  // "Все варианты".
  static TKRButton* ViewButton(TOMRouteTreeDialog& dialog, int index) {
    std::vector<TKRButton*> buttons;
    TKRToolBar* bar = dialog.ViewToolBar();
    for (int i = 0; i < bar->ControlCount(); ++i) {
      if (auto* button = dynamic_cast<TKRButton*>(bar->Controls(i))) buttons.push_back(button);
    }
    return index < static_cast<int>(buttons.size()) ? buttons[index] : nullptr;
  }
  static TKRButton* FuncsButton(TOMRouteTreeDialog& dialog) {
    TKRToolBar* bar = dialog.FuncToolBar();
    for (int i = 0; i < bar->ControlCount(); ++i) {
      if (auto* button = dynamic_cast<TKRButton*>(bar->Controls(i))) return button;
    }
    return nullptr;
  }
  static void Advance() {
    static_cast<plat::TManualClock&>(plat::Application().Clock()).Advance(1000);
  }
  void Click(plat::TControl* control) {
    ASSERT_TRUE(control);
    Advance();
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    Advance();
    Run();
  }
  // The screen point of an item's row (after its button cell).
  plat::TPoint ItemPoint(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    tree->MakeItemVisible(item);
    tree->VisibleItems();
    const plat::TRect rect = tree->ItemRect(item);
    const plat::TRect area = tree->ItemsRect();
    return tree->ClientPanel()->ClientToScreen(
        {item->Level() * tree->Indent() + tree->Indent() + 4,
         area.Top + rect.Top - tree->VertScrollBar()->Position() + tree->ItemHeight() / 2});
  }
  void ClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    ASSERT_TRUE(item);
    Advance();
    Backend->Click(ItemPoint(tree, item));
    Advance();
    Run();
  }
  void DoubleClickItem(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    ASSERT_TRUE(item);
    Advance();
    const plat::TPoint point = ItemPoint(tree, item);
    Backend->Click(point);
    Backend->Click(point);
    Run();
  }
  // Drops the combo's list down by a click on its text and clicks the item with the data.
  void Choose(TKRComboBox* combo, std::intptr_t data) {
    Advance();
    Backend->Click(combo->ClientToScreen({20, combo->Height() / 2}));
    Advance();
    Run();
    ASSERT_TRUE(combo->DroppedDown());
    TKRTreeItemList* items = combo->GetItems();
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
      if (!item || item->Data != data) continue;
      combo->List()->MakeItemVisible(item);
      Run();
      const plat::TRect row = item->RowRect();
      const plat::TPoint point = combo->List()->ClientPanel()->ClientToScreen(
          {row.Left + 20, (row.Top + row.Bottom) / 2});
      Backend->MouseMove(point);
      Backend->Click(point);
      Advance();
      Run();
      return;
    }
    ADD_FAILURE() << "no item with data " << data;
  }
  // Types the text (engine text) into the string filter and presses Enter.
  void TypeFilter(TOMRouteTreeDialog& dialog, const std::string& text) {
    dialog.StringFilter()->SetTextSilently(std::string());
    Click(dialog.StringFilter());
    Backend->TypeText(Utf8(text));
    Backend->Key(plat::VK_RETURN);
    Run();
  }

  static void ClearStore() {
    TKRRegistry key(std::string(kConfigStoreRoot) + kRouteTreeDialogStore);
    for (const char* name : {kRouteShowOwnKey, kRouteShowFrwdKey, kRouteShowBkwdKey,
                             kRouteShowAllKey, kRouteShowFuncsKey, kRouteShowHeirsKey,
                             kRouteModeKey}) {
      if (key.ValueExists(name)) key.DeleteValue(name);
    }
  }

  std::int32_t Volume = 0;
};

// --- The string filter's mask ------------------------------------------------------------------

TEST(RouteFilterMatchTest, MasksMatchLiterallyFromTheStartIgnoringCase) {
  struct Case {
    const char* Mask;
    const char* Text;
    bool Matches;
  } cases[] = {
      {"", "Имя", true},
      {"им", "Имя", true},
      {"ИМЯ", "имя", true},
      {"ёмк*", "Ёмкость", true},
      {"Ё", "е", false},
      {"мя", "Имя", false},  // anchored at the start
      {"*мя", "Имя", true},
      {"к*р*л", "Код.Раздел", true},
      {"Код?Раздел", "Код.Раздел", false},  // "?" is itself
      {"Код.", "КодXРаздел", false},        // "." is itself
      {"Путь\\И", "Путь\\Имя", true},
      {"(", "(а)", true},
      {"[а-я]", "б", false},
      {"**", "", true},
      {"a*b*c*d", "aXbYcZ", false},
      {"a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.Mask) + " / " + Utf8(c.Text));
    EXPECT_EQ(RouteFilterMatches(c.Mask, c.Text), c.Matches);
  }
  EXPECT_TRUE(RouteFilterMatches(std::string("a\0b", 3), std::string("A\0Bc", 4)));
  EXPECT_FALSE(RouteFilterMatches(std::string("a\0b", 3), "ab"));
}

// --- View actions and the top level ------------------------------------------------------------

TEST_F(RouteTreeDialogTest, ViewActionsActAsOneRadioGroupChoosingTheTopLevel) {
  ClearStore();
  auto dialog = NewDialog(Model.Client);
  dialog->SetRouteTree(ClientTree());
  Show(dialog.get());
  EXPECT_TEXT_EQ("Выбор источника", dialog->GetCaption()->Text());
  EXPECT_TEXT_EQ("", Items(dialog->SourcesTree())) << "nothing is on by default";

  const std::string own = "Имя|Код.Раздел|Путь\\Имя|Ёмкость|{A}: Оценки|  <1> Оценки:Первая|"
                          "  <2> Оценки:Вторая";
  const std::string single = "{A}: Склад_Склады|  <1> Склад_Склады:Главный|    Адрес";
  const std::string list = "Заказ_Заказы|  Сумма";
  struct Case {
    int Button;
    std::string Items;
    const char* Key;
  } cases[] = {
      {0, own, kRouteShowOwnKey},
      {1, single, kRouteShowFrwdKey},
      {2, list, kRouteShowBkwdKey},
      {3, own + "|" + list + "|" + single, kRouteShowAllKey},
      {0, own, kRouteShowOwnKey},
  };
  TKRAction* actions[] = {dialog->OwnAction(), dialog->FrwdAction(), dialog->BkwdAction(),
                          dialog->AllAction()};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Key);
    Click(ViewButton(*dialog, c.Button));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(actions[i]->Checked(), i == c.Button) << i;
    dialog->SourcesTree()->FullExpand();
    EXPECT_TEXT_EQ(c.Items, Items(dialog->SourcesTree()));
    // Each click is stored at once.
    TConfigStore store(kRouteTreeDialogStore);
    for (const char* key :
         {kRouteShowOwnKey, kRouteShowFrwdKey, kRouteShowBkwdKey, kRouteShowAllKey}) {
      PConstCell cell = store.ReadCell(key);
      ASSERT_TRUE(cell) << key;
      EXPECT_EQ(CellToBoolean(cell, false), std::string(key) == c.Key) << key;
    }
  }
}

// --- Functionals -------------------------------------------------------------------------------

TEST_F(RouteTreeDialogTest, AllFunctionsAndModeChooseTheFunctionalsShown) {
  ClearStore();
  // "Сумма" read as equal, as having data and through the context equality (no built-in); the
  // client reference only as having data. Mode "A" hides sources read by no built-in functional;
  // without "Все функции" a source shows only with an equality, and lists only built-ins.
  auto root = std::make_unique<TNode>();
  Leaf(root.get(), Model.Total, ofAtomEqual);
  Leaf(root.get(), Model.Total, ofHaveData);
  Leaf(root.get(), Model.Total, ofAtomEqualContext);
  Leaf(root.get(), Model.OrderClient, ofHaveData);
  struct Case {
    int Mode;
    bool AllFuncs;
    const char* Sources;
    int TotalFuncs;
  } cases[] = {
      {rtmA, false, "Сумма", 2},
      {rtmA, true, "Сумма|Клиент_Клиент", 3},
      {rtmB, false, "Сумма", 2},
      {rtmB, true, "Сумма|Клиент_Клиент", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Mode) + (c.AllFuncs ? " all" : ""));
    // The mode and "Все функции" as a use before left them: the tree is built with them.
    {
      TConfigStore store(kRouteTreeDialogStore);
      store.WriteCell(kRouteModeKey, IntegerToCell(c.Mode));
      store.WriteCell(kRouteShowFuncsKey, BooleanToCell(c.AllFuncs ? -1 : 0));
      store.WriteCell(kRouteShowOwnKey, BooleanToCell(-1));
    }
    auto dialog = NewDialog(Model.Order);
    dialog->SetRouteTree(TMetaRouteTree::Clone(root.get()));
    Show(dialog.get());
    EXPECT_EQ(dialog->Mode(), c.Mode);
    EXPECT_EQ(dialog->FuncsAction()->Checked(), c.AllFuncs);
    EXPECT_TEXT_EQ(c.Sources, Items(dialog->SourcesTree()));
    ClickItem(dialog->SourcesTree(), FindItem(dialog->SourcesTree(), "Сумма"));
    EXPECT_EQ(dialog->FuncList()->Items()->Count(), c.TotalFuncs) << Utf8(Items(dialog->FuncList()));
    ASSERT_TRUE(dialog->FuncList()->FirstSelected()) << "the first functional is selected";
    EXPECT_TRUE(dialog->ActionOk->Enabled());
    EXPECT_TRUE(dialog->Description()->Enabled());
    EXPECT_FALSE(dialog->Description()->Text().Text().empty()) << "the functional's help";
    // Switching "Все функции" refills the function list of the selected source.
    Click(FuncsButton(*dialog));
    EXPECT_EQ(dialog->FuncsAction()->Checked(), !c.AllFuncs);
    EXPECT_EQ(dialog->FuncList()->Items()->Count(), c.AllFuncs ? 2 : 3);
    EXPECT_EQ(CellToBoolean(TConfigStore(kRouteTreeDialogStore).ReadCell(kRouteShowFuncsKey),
                            c.AllFuncs),
              !c.AllFuncs);
  }
}

// --- Filters -----------------------------------------------------------------------------------

TEST_F(RouteTreeDialogTest, StringFilterKeepsOnlyFinalItemsThatMatchTheTypedMask) {
  ClearStore();
  auto dialog = NewDialog(Model.Client);
  dialog->SetRouteTree(ClientTree());
  Show(dialog.get());
  Click(ViewButton(*dialog, 3));
  struct Case {
    const char* Typed;
    const char* Items;
  } cases[] = {
      {"*", "Имя|Код.Раздел|Путь\\Имя|Ёмкость|{A}: Оценки|  <1> Оценки:Первая|"
            "  <2> Оценки:Вторая|Заказ_Заказы|  Сумма|{A}: Склад_Склады|  <1> Склад_Склады:Главный|    Адрес"},
      {"ИМ*", "Имя"},
      {"ёмк", "Ёмкость"},
      {"*раздел", "Код.Раздел"},
      {"Код?Раздел", ""},
      {"путь\\", "Путь\\Имя"},
      {"<2>", "{A}: Оценки|  <2> Оценки:Вторая"},
      {"с", "Заказ_Заказы|  Сумма"},
      {"([", ""},
      {"   ", "Имя|Код.Раздел|Путь\\Имя|Ёмкость|{A}: Оценки|  <1> Оценки:Первая|"
              "  <2> Оценки:Вторая|Заказ_Заказы|  Сумма|{A}: Склад_Склады|  <1> Склад_Склады:Главный|    Адрес"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    TypeFilter(*dialog, c.Typed);
    EXPECT_TEXT_EQ(c.Typed, dialog->StringFilter()->Text().Text());
    dialog->SourcesTree()->FullExpand();
    EXPECT_EQ(Utf8(Items(dialog->SourcesTree())), std::string(Utf8(c.Items)));
  }
}

TEST_F(RouteTreeDialogTest, TypeFilterKeepsAttributesOfTheChosenType) {
  ClearStore();
  auto dialog = NewDialog(Model.Client);
  dialog->SetRouteTree(ClientTree());
  Show(dialog.get());
  Click(ViewButton(*dialog, 3));
  const std::string all = "Имя|Код.Раздел|Путь\\Имя|Ёмкость|{A}: Оценки|  <1> Оценки:Первая|"
                          "  <2> Оценки:Вторая|Заказ_Заказы|  Сумма|{A}: Склад_Склады|  <1> Склад_Склады:Главный|"
                          "    Адрес";
  struct Case {
    int Filter;
    std::string Items;
  } cases[] = {
      {rtfStrings, "Имя|Код.Раздел|Путь\\Имя|{A}: Склад_Склады|  <1> Склад_Склады:Главный|    Адрес"},
      {rtfNumbers, "Ёмкость|{A}: Оценки|  <1> Оценки:Первая|  <2> Оценки:Вторая|Заказ_Заказы|  Сумма"},
      {rtfLogic, ""},
      {rtfDates, ""},
      {rtfTarget, all},  // no scanner: no target to filter by
      {rtfAll, all},
  };
  ASSERT_EQ(dialog->TypeCombo()->GetItems()->Count(), 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    Choose(dialog->TypeCombo(), c.Filter);
    EXPECT_EQ(dialog->TypeFilter(), c.Filter);
    dialog->SourcesTree()->FullExpand();
    EXPECT_EQ(Utf8(Items(dialog->SourcesTree())), Utf8(c.Items));
  }
}

}  // namespace
}  // namespace kr::test
