/*
 * Drives the route tree dialog with simulated clicks and keys, then compares the trees it shows,
 * the state of its actions and the stored settings with expected values. Dialog tests mostly hand
 * over a prepared route tree; one hands over a live scanner instead, so that expanding a
 * placeholder runs a real scan. Displayed trees are flattened into one string, which makes both
 * order and nesting part of a comparison. Settings go through a configuration store that outlives
 * a dialog, so the dialog tests clear it first and write what they need before creating the
 * dialog. Modal runs are scripted: the steps are queued before ShowModal is called.
 */
#include "designer_om/routes/route_tree_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "designer_om/routes/route_scanner.h"
#include "foundation/cells/cell.h"
#include "foundation/jobs/long_job.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "foundation/registry/registry_keys.h"
#include "metadata/model/decl_address.h"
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
  // Keeps the id of the new attribute so that ClientTree can add a route to it. PhysSingle makes
  // it a number, which is why the type filter test expects it under rtfNumbers and not under
  // rtfStrings.
  void ExtendModel(TMetaConstructor& mc) override {
    Volume = mc.CreateAttr(Model.Client, "Ёмкость", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
  }

  // The caller owns the result although Desktop is its parent. It still has to be given a tree or
  // a scanner and then be shown; with neither it shows empty trees.
  std::unique_ptr<TOMRouteTreeDialog> NewDialog(std::int32_t startType) {
    auto dialog = std::make_unique<TOMRouteTreeDialog>();
    dialog->SetParent(Desktop.get());
    dialog->SetBounds(0, 0, 320, 240);
    dialog->StartType = startType;
    return dialog;
  }

  // Hangs a final unit under the parent and returns the new node. Element 0 stands for no array
  // element, while 1 and 2 pick the two marks. With ida and func both 0 the unit is the
  // placeholder that mode B shows as "nil".
  static TNode* Leaf(TNode* parent, std::int32_t ida, std::int32_t func, std::int32_t element = 0) {
    return parent->AddChild(std::make_unique<TNode>(
        std::make_unique<TLastMetaRouteUnit>(ida, func, 0, element)));
  }
  // Returns the new node, so calls nest from the outside in: Leaf(Step(root, Orders), Total)
  // builds a route that goes through the orders and ends at their total.
  static TNode* Step(TNode* parent, std::int32_t ida, std::int32_t element = 0,
                     std::int32_t type = 0) {
    return parent->AddChild(std::make_unique<TNode>(
        std::make_unique<TInterimMetaRouteUnit>(ida, 0, 0, 0, 0, type, element)));
  }

  // From "Клиент": its own "Имя" (string), "Код.Раздел", "Путь\Имя", "Ёмкость" and the array
  // "Оценки" (numbers; elements 1 and 2); the list of orders with their "Сумма"; the first
  // embedded store with its "Адрес".
  std::unique_ptr<TNode> ClientTree() {
    // The order of these calls is part of the expected results: items are shown in the order of
    // their nodes, and the OK test takes the first child as the "Имя" leaf.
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
    // NextItem walks the whole tree, not one level, so Level has to carry the nesting: a list with
    // one attribute below it gives "Заказ_Заказы|  Сумма". An empty tree gives an empty string,
    // because item 0 is asked for only when there is one.
    std::string text;
    for (TKRCustomTreeItem* item = tree->Items()->Count() ? tree->Items()->GetItem(0) : nullptr;
         item; item = item->NextItem()) {
      if (!text.empty()) text += "|";
      text += std::string(2 * item->Level(), ' ') + dynamic_cast<TKRTreeItem*>(item)->Text();
    }
    return text;
  }
  // Compares whole texts and returns the first hit in depth-first order, or null. Texts can repeat
  // in a tree, so a test that needs a later item of the same text has to reach it through its
  // group or by walking on.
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
    // Only buttons are collected, so the index counts buttons and passes over any other control on
    // the bar. An index past the last button gives null.
    std::vector<TKRButton*> buttons;
    TKRToolBar* bar = dialog.ViewToolBar();
    for (int i = 0; i < bar->ControlCount(); ++i) {
      if (auto* button = dynamic_cast<TKRButton*>(bar->Controls(i))) buttons.push_back(button);
    }
    return index < static_cast<int>(buttons.size()) ? buttons[index] : nullptr;
  }
  static TKRButton* FuncsButton(TOMRouteTreeDialog& dialog) {
    // Takes the first button on the bar and relies on it being the one for "Все функции"; the
    // functionals test confirms this by watching FuncsAction change after the click.
    TKRToolBar* bar = dialog.FuncToolBar();
    for (int i = 0; i < bar->ControlCount(); ++i) {
      if (auto* button = dynamic_cast<TKRButton*>(bar->Controls(i))) return button;
    }
    return nullptr;
  }
  // A click in the tree gives it the focus; Home and Down then walk to the item.
  void SelectByKeys(TKRCustomTree* tree, TKRCustomTreeItem* item) {
    // The walk stops after 200 steps, so an item that Down does not reach fails the assertion
    // instead of hanging the test. Run follows each key so that the selection is read after the
    // key has been handled. The assertion leaves this helper only; the calling test goes on.
    Click(tree);
    Backend->Key(plat::VK_HOME);
    Run();
    for (int i = 0; i < 200 && tree->FirstSelected() != item; ++i) {
      Backend->Key(plat::VK_DOWN);
      Run();
    }
    ASSERT_EQ(tree->FirstSelected(), item);
  }
  // Types the text (engine text) into the string filter and presses Enter.
  void TypeFilter(TOMRouteTreeDialog& dialog, const std::string& text) {
    // The old mask is emptied first, so the typed text replaces it instead of joining it. With an
    // empty text nothing is typed and Enter applies an empty filter, which is how a test switches
    // the filter off.
    dialog.StringFilter()->SetTextSilently(std::string());
    Click(dialog.StringFilter());
    Backend->TypeText(Utf8(text));
    Backend->Key(plat::VK_RETURN);
    Run();
  }

  // Brings the dialog back to its defaults. A setting that was never stored is skipped, so this
  // can run at the start of a test as well as between its cases.
  static void ClearStore() {
    TKRRegistry key(std::string(kConfigStoreRoot) + kRouteTreeDialogStore);
    for (const char* name : {kRouteShowOwnKey, kRouteShowFrwdKey, kRouteShowBkwdKey,
                             kRouteShowAllKey, kRouteShowFuncsKey, kRouteShowHeirsKey,
                             kRouteModeKey}) {
      if (key.ValueExists(name)) key.DeleteValue(name);
    }
  }

  // Settings as a use before left them.
  static void Store(bool all, int mode) {
    // Call it before NewDialog, so that the dialog finds the values when it reads its settings.
    // The settings not written here keep their defaults if ClearStore ran before.
    TConfigStore store(kRouteTreeDialogStore);
    store.WriteCell(kRouteShowAllKey, BooleanToCell(all ? -1 : 0));
    store.WriteCell(kRouteModeKey, IntegerToCell(mode));
  }
  // Writes values the configuration store cannot hold through its own writer (integer and
  // string values, a sub-key): with the registry file closed meanwhile.
  void PutRaw(const std::function<void(TRegistry&, std::int32_t key)>& put) {
    // The order is to close the file, write through a separate registry object and open the file
    // again. The inner block ends that object's life before the reopening, so that the two do not
    // hold the file at the same time.
    CloseRegistryFile();
    {
      TRegistry registry(nullptr, "");
      registry.FileName = Path("kr.krr");
      ASSERT_TRUE(registry.Open());
      // A negative result means there is no key to write to, so the callback is not run.
      const std::int32_t key =
          registry.CreateKey(0, std::string(kConfigStoreRoot) + kRouteTreeDialogStore);
      ASSERT_GE(key, 0);
      put(registry, key);
    }
    ASSERT_TRUE(OpenRegistryFile(Path("kr.krr"), 0));
  }

  std::int32_t Volume = 0;
};

// Passes everything, noting how many long jobs run meanwhile.
class TJobCounter : public TCndCustom {
 public:
  // Keeps a reference to the test's counter, so the counter has to outlive the scanner that holds
  // this condition.
  explicit TJobCounter(int& seen) : FSeen(seen) {}
  bool Test(TObject*) override {
    // A scan may ask many times, so the largest count is kept. A test sets the counter back to 0
    // to measure the next scan alone.
    FSeen = std::max(FSeen, TLongJob::LiveCount());
    return true;
  }

 private:
  int& FSeen;
};

// Fails the scan with an error when asked about an attribute of the class.
class TFailOnClass : public TCndCustom {
 public:
  explicit TFailOnClass(std::int32_t idt) : FIDT(idt) {}
  bool Test(TObject* object) override {
    auto* address = dynamic_cast<TElemAddr*>(object);
    // Objects that are not attribute addresses, and addresses in other classes, pass. The scan
    // therefore runs normally until it reaches the given class, and the error then leaves through
    // the scanner.
    if (address && address->IDT == FIDT) throw std::runtime_error("scan failed");
    return true;
  }

 private:
  std::int32_t FIDT;
};

// --- The string filter's mask ------------------------------------------------------------------

TEST(RouteFilterMatchTest, MasksMatchLiterallyFromTheStartIgnoringCase) {
  // A mask has to match only a beginning of the text: "им" takes "Имя" and leaves "я" over. For
  // "к*р*л" the first letter is taken at the start, the "р" at "Раздел" and the "л" at its end.
  // The last case has many ways to spread the letters over the stars and no "b" to end on, so a
  // matcher that tried each of them would take extremely long to answer false.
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
  // The explicit lengths keep the zero byte, at which a plain literal would end. The three bytes
  // of the mask match the first three of the text's four, ignoring case, while "ab" has no zero
  // byte between its letters.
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

  // The two leaves over the marks array come out as one "{A}" group with the elements below it,
  // numbered in angle brackets.
  const std::string own = "Имя|Код.Раздел|Путь\\Имя|Ёмкость|{A}: Оценки|  <1> Оценки:Первая|"
                          "  <2> Оценки:Вторая";
  // An embedded array is grouped in the same way even when just one of its elements has a route.
  const std::string single = "{A}: Склад_Склады|  <1> Склад_Склады:Главный|    Адрес";
  const std::string list = "Заказ_Заказы|  Сумма";
  // The last case returns to the first button, which shows that leaving the widest view takes the
  // other branches away again.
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
    // The actions that are off are read too: a choice made earlier has to be stored as false, not
    // just be missing.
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
  // For "Сумма" the two built-in readings, equal and having data, make the count of 2; the context
  // equality adds the third once all functions are shown. The client reference has no equality, so
  // it needs "Все функции" in either mode.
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
      // Without a view action switched on the tree would stay empty, whatever the mode.
      store.WriteCell(kRouteShowOwnKey, BooleanToCell(-1));
    }
    auto dialog = NewDialog(Model.Order);
    // The dialog takes over the tree it is given, so each case gets a clone and root stays usable
    // for the next one.
    dialog->SetRouteTree(TMetaRouteTree::Clone(root.get()));
    Show(dialog.get());
    EXPECT_EQ(dialog->Mode(), c.Mode);
    EXPECT_EQ(dialog->FuncsAction()->Checked(), c.AllFuncs);
    EXPECT_TEXT_EQ(c.Sources, Items(dialog->SourcesTree()));
    // The function list follows the chosen source, and its first functional is selected along with
    // it. That selection is what enables OK and the description, so no click in the list is
    // needed.
    ClickItem(dialog->SourcesTree(), FindItem(dialog->SourcesTree(), "Сумма"));
    EXPECT_EQ(dialog->FuncList()->Items()->Count(), c.TotalFuncs)
        << Utf8(Items(dialog->FuncList()));
    ASSERT_TRUE(dialog->FuncList()->FirstSelected()) << "the first functional is selected";
    EXPECT_TRUE(dialog->ActionOk->Enabled());
    EXPECT_TRUE(dialog->Description()->Enabled());
    EXPECT_FALSE(dialog->Description()->Text().Text().empty()) << "the functional's help";
    // Switching "Все функции" refills the function list of the selected source.
    Click(FuncsButton(*dialog));
    EXPECT_EQ(dialog->FuncsAction()->Checked(), !c.AllFuncs);
    // The click reverses the flag, so a list of 2 grows to 3 and a list of 3 shrinks to 2.
    EXPECT_EQ(dialog->FuncList()->Items()->Count(), c.AllFuncs ? 2 : 3);
    // The fallback passed here is the state before the click, so a value that cannot be read fails
    // the check instead of passing by chance.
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
  // The view with all variants is chosen so that own attributes, lists and embedded classes all go
  // through the filter.
  Click(ViewButton(*dialog, 3));
  // The mask is held against the text as displayed, so "<2>" finds an element by its number and
  // keeps the group above it. For "с" the final item "Сумма" matches and its list stays as the way
  // to it; "Склад_Склады" begins with the same letter but is not final, so its branch goes. "(["
  // is plain text that nothing begins with, and blanks alone filter nothing.
  struct Case {
    const char* Typed;
    const char* Items;
  } cases[] = {
      {"*", "Имя|Код.Раздел|Путь\\Имя|Ёмкость|{A}: Оценки|  <1> Оценки:Первая|"
            "  <2> Оценки:Вторая|Заказ_Заказы|  Сумма|{A}: Склад_Склады|"
            "  <1> Склад_Склады:Главный|    Адрес"},
      {"ИМ*", "Имя"},
      {"ёмк", "Ёмкость"},
      {"*раздел", "Код.Раздел"},
      {"Код?Раздел", ""},
      {"путь\\", "Путь\\Имя"},
      {"<2>", "{A}: Оценки|  <2> Оценки:Вторая"},
      {"с", "Заказ_Заказы|  Сумма"},
      {"([", ""},
      {"   ", "Имя|Код.Раздел|Путь\\Имя|Ёмкость|{A}: Оценки|  <1> Оценки:Первая|"
              "  <2> Оценки:Вторая|Заказ_Заказы|  Сумма|{A}: Склад_Склады|"
              "  <1> Склад_Склады:Главный|    Адрес"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Typed);
    TypeFilter(*dialog, c.Typed);
    // The field has to keep what was typed, even where the filter treats it as empty, as with the
    // blanks.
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
                          "  <2> Оценки:Вторая|Заказ_Заказы|  Сумма|{A}: Склад_Склады|"
                          "  <1> Склад_Склады:Главный|"
                          "    Адрес";
  // The type that counts is that of the final attribute. The orders stay under the numbers because
  // of "Сумма", and the store stays under the strings because of "Адрес". The tree has no logical
  // or date attribute, so those two filters leave it empty.
  struct Case {
    int Filter;
    std::string Items;
  } cases[] = {
      {rtfStrings,
       "Имя|Код.Раздел|Путь\\Имя|{A}: Склад_Склады|  <1> Склад_Склады:Главный|    Адрес"},
      {rtfNumbers,
       "Ёмкость|{A}: Оценки|  <1> Оценки:Первая|  <2> Оценки:Вторая|Заказ_Заказы|  Сумма"},
      {rtfLogic, ""},
      {rtfDates, ""},
      {rtfTarget, all},  // no scanner: no target to filter by
      {rtfAll, all},
  };
  // Items are chosen by position, so each constant used below has to equal the position of its
  // item in the combo box.
  ASSERT_EQ(dialog->TypeCombo()->GetItems()->Count(), 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    Choose(dialog->TypeCombo(), c.Filter);
    EXPECT_EQ(dialog->TypeFilter(), c.Filter);
    dialog->SourcesTree()->FullExpand();
    EXPECT_EQ(Utf8(Items(dialog->SourcesTree())), Utf8(c.Items));
  }
}

// --- Modes and placeholders -------------------------------------------------------------------

TEST_F(RouteTreeDialogTest, ModeAPrunesBranchesWithoutFinalRoutesAndModeBShowsThemAsNil) {
  ClearStore();
  Store(true, rtmA);
  // "Сумма"; the client reference cut by the depth; the goods reference whose class offers
  // only a source that mode "A" hides.
  auto root = std::make_unique<TNode>();
  Leaf(root.get(), Model.Total, ofAtomEqual);
  // Attribute 0 with functional 0 marks a level that has not been scanned yet.
  Leaf(Step(root.get(), Model.OrderClient), 0, 0);
  Leaf(Step(root.get(), OrderGoods), GoodsPrice, ofAtomEqualContext);
  auto dialog = NewDialog(Model.Order);
  dialog->SetRouteTree(std::move(root));
  Show(dialog.get());
  // The client branch ends in a placeholder and the goods branch in a source without a built-in
  // functional. Neither leads to a final route that this mode shows, so the steps above them go as
  // well.
  EXPECT_TEXT_EQ("Сумма", Items(dialog->SourcesTree()));

  Choose(dialog->ModeCombo(), rtmB);
  EXPECT_EQ(dialog->Mode(), rtmB);
  // Choosing a mode is stored at once, like a click on a view button.
  EXPECT_EQ(CellToInteger(TConfigStore(kRouteTreeDialogStore).ReadCell(kRouteModeKey)), rtmB);
  dialog->SourcesTree()->FullExpand();
  // Both classes have subclasses: their steps are grouped; the goods' source is read by no
  // built-in functional and shows only with "Все функции", so its branch is empty.
  EXPECT_TEXT_EQ("Сумма|{H}: Клиент_Клиент|  Клиент_Клиент|    nil|{H}: Товар_Товар|  Товар_Товар",
                 Items(dialog->SourcesTree()));
  EXPECT_EQ(dialog->RouteTree()->Count(), 3) << "a redraw does not rescan";
  // The filters keep a placeholder: it is no final route but a level still to be scanned.
  TypeFilter(*dialog, "Сум");
  Choose(dialog->TypeCombo(), rtfNumbers);
  dialog->SourcesTree()->FullExpand();
  EXPECT_TEXT_EQ("Сумма|{H}: Клиент_Клиент|  Клиент_Клиент|    nil|{H}: Товар_Товар|  Товар_Товар",
                 Items(dialog->SourcesTree()));
  // Both filters are reset, so that the last comparison shows the effect of the mode alone.
  TypeFilter(*dialog, "");
  Choose(dialog->TypeCombo(), rtfAll);

  Choose(dialog->ModeCombo(), rtmA);
  EXPECT_TEXT_EQ("Сумма", Items(dialog->SourcesTree()));
}

TEST_F(RouteTreeDialogTest, ExpandingNilScansOneLevelFromTheClassAtItsEnd) {
  ClearStore();
  Store(true, rtmB);
  auto made = std::make_unique<TRouteScaner>(MC());
  // The dialog takes the scanner over below. This pointer is for watching it and is good only as
  // long as the dialog keeps it.
  TRouteScaner* scanner = made.get();
  scanner->StartType = Model.Order;
  scanner->ResultShapes = 184;
  // A depth other than 1, so that the 1 found after showing can come only from the dialog.
  scanner->MaxDepth = 5;
  int jobs = 0;
  // The condition lets everything through, so it serves as a probe and leaves the scan's result as
  // it was.
  scanner->AddCondition(rckFunc, std::make_unique<TJobCounter>(jobs), 0, false);
  // Counts are compared with this base, so jobs already running do not disturb them. From a base
  // of 0, the first showing gives 2, one job around the other, and a later expansion gives 1.
  const int jobsBefore = TLongJob::LiveCount();
  auto dialog = NewDialog(Model.Order);
  dialog->SetRouteTree(std::make_unique<TNode>());  // ignored: the scanner makes the tree
  dialog->SetScanner(std::move(made));
  Show(dialog.get());
  EXPECT_EQ(scanner->MaxDepth, 1u) << "mode B scans one level";
  EXPECT_EQ(jobs, jobsBefore + 2) << "the scan's own job inside the dialog's first-show job";
  EXPECT_EQ(TLongJob::LiveCount(), jobsBefore);
  jobs = 0;

  // The step into the client (the first item of that text is the reference read as a value).
  TKRCustomTreeItem* group = FindItem(dialog->SourcesTree(), "{H}: Клиент_Клиент");
  ASSERT_TRUE(group) << Utf8(Items(dialog->SourcesTree()));
  // The step itself sits one level below its "{H}" group, so the group has to be opened before the
  // step can be reached.
  group->SetExpanded(true);
  TKRCustomTreeItem* client = group->Child(0);
  ASSERT_EQ(client->ChildCount(), 1);
  EXPECT_TEXT_EQ("nil", dynamic_cast<TKRTreeItem*>(client->Child(0))->Text());
  // The scanner as a caller may have set it up for other work since.
  auto path = std::make_unique<TEmbedPath>();
  // This path and the minimum depth of 3 do not suit a scan of one level. The dialog has to use
  // its own values during the scan and put these back afterwards.
  path->AddStep(Model.Order, Model.OrderClient, 0);
  // Serves only as an address to compare with later. The scanner owns the object from the next
  // line on, so nothing is read through this pointer.
  TEmbedPath* kept = path.get();
  scanner->SetEmbedPath(std::move(path));
  scanner->SetMinDepth(3);

  // Chosen by the keys, the item is expanded by the Right key.
  SelectByKeys(dialog->SourcesTree(), client);
  Backend->Key(plat::VK_RIGHT);
  Run();
  ASSERT_TRUE(client->Expanded());
  EXPECT_EQ(jobs, jobsBefore + 1) << "an expansion runs the scan's own job only";
  EXPECT_TRUE(FindItem(dialog->SourcesTree(), "Имя")) << Utf8(Items(dialog->SourcesTree()));
  EXPECT_FALSE(FindItem(dialog->SourcesTree(), "nil") &&
               FindItem(dialog->SourcesTree(), "nil")->GetParentItem() == client);
  // The placeholder left the route tree; the new level hangs in its place.
  const TNode* node = nullptr;
  // Children of a route node are numbered from 1, unlike the items of the visual tree.
  for (int i = 1; i <= dialog->RouteTree()->Count() && !node; ++i) {
    const auto* step = dynamic_cast<const TInterimMetaRouteUnit*>(
        dialog->RouteTree()->Child(i)->Unit.get());
    // The route tree can hold other units over the same attribute, such as the reference read as a
    // value. The cast leaves out the final ones, and GetType 0 picks the step that was expanded.
    if (step && step->IDA == Model.OrderClient && step->GetType == 0) {
      node = dialog->RouteTree()->Child(i);
    }
  }
  ASSERT_TRUE(node);
  bool name = false;
  for (int i = 1; i <= node->Count(); ++i) {
    const auto* last = dynamic_cast<const TLastMetaRouteUnit*>(node->Child(i)->Unit.get());
    EXPECT_FALSE(last && last->IDA == 0) << "no placeholder left";
    name = name || (last && last->IDA == Model.Name);
  }
  EXPECT_TRUE(name);
  // The scanner's settings are as they were.
  EXPECT_EQ(scanner->MaxDepth, 1u);
  EXPECT_EQ(scanner->MinDepth(), 3u);
  EXPECT_EQ(scanner->StartType, Model.Order);
  ASSERT_TRUE(scanner->EmbedPath());
  EXPECT_NE(scanner->EmbedPath(), kept) << "a copy is given back";
  EXPECT_EQ(scanner->EmbedPath()->Len(), 1);

  // A scan that fails passes its error on, and the settings are restored all the same.
  scanner->AddCondition(rckAttrLeaves, std::make_unique<TFailOnClass>(Model.Store), 0, false);
  TKRCustomTreeItem* stores = nullptr;
  // Looks past the client for a store reference whose only child is still the placeholder, which
  // means that its level has not been scanned.
  for (TKRCustomTreeItem* item = client->NextItem(); item; item = item->NextItem()) {
    auto* tree = dynamic_cast<TKRTreeItem*>(item);
    if (item->ChildCount() == 1 && dynamic_cast<TKRTreeItem*>(item->Child(0))->Text() == "nil" &&
        tree->Text().find("Склад") != std::string::npos) {
      stores = item;
      break;
    }
  }
  ASSERT_TRUE(stores) << Utf8(Items(dialog->SourcesTree()));
  // The error comes out of the expansion itself, so whoever expands the item has to be ready for
  // it.
  EXPECT_THROW(stores->SetExpanded(true), std::runtime_error);
  EXPECT_EQ(scanner->MaxDepth, 1u);
  EXPECT_EQ(scanner->MinDepth(), 3u);
  EXPECT_EQ(scanner->StartType, Model.Order);
  ASSERT_TRUE(scanner->EmbedPath());
  // The restored path still leads through the client reference; a step towards the store left over
  // from the failed scan would show up here.
  EXPECT_EQ(scanner->EmbedPath()->Item(1)->IDA, Model.OrderClient);
  ASSERT_EQ(stores->ChildCount(), 1) << "the placeholder stays for another try";
}

// --- OK ----------------------------------------------------------------------------------------

TEST_F(RouteTreeDialogTest, ADialogGivenNothingShowsEmptyTreesAndCannotBeConfirmed) {
  ClearStore();
  Store(true, rtmB);
  auto dialog = NewDialog(Model.Order);
  // The queued steps run while ShowModal is waiting, so the checks see the dialog as the user
  // would.
  Script.Steps.push_back([&] {
    EXPECT_EQ(dialog->SourcesTree()->Items()->Count(), 0);
    EXPECT_EQ(dialog->FuncList()->Items()->Count(), 0);
    EXPECT_FALSE(dialog->ActionOk->Enabled());
    EXPECT_FALSE(dialog->Description()->Enabled());
  });
  Script.Steps.push_back(ClickStep(dialog->SourcesTree()));
  Script.Steps.push_back([&] { Backend->Key(plat::VK_RETURN); });
  Script.Steps.push_back(ClickStep(dialog->ButtonOk));
  // With no functional chosen, neither Enter in the empty tree nor a click on the disabled button
  // may close the dialog. Once the steps run out with it still open, the script ends the wait with
  // kStalled.
  EXPECT_EQ(dialog->ShowModal(), forms::TModalScript::kStalled) << "nothing closed it";
  EXPECT_EQ(dialog->SelectedNode(), nullptr);
}

TEST_F(RouteTreeDialogTest, OkTakesTheChosenFunctionalByButtonDoubleClickOrEnter) {
  enum Gesture { OkButton, DoubleClickFuncs, EnterFuncs, DoubleClickSources, EnterSources };
  const char* names[] = {"OK button", "double click in the functions",
                         "Enter in the functions", "double click in the sources",
                         "Enter in the sources"};
  for (Gesture gesture : {OkButton, DoubleClickFuncs, EnterFuncs, DoubleClickSources,
                          EnterSources}) {
    SCOPED_TRACE(names[gesture]);
    ClearStore();
    Store(true, rtmB);
    auto root = ClientTree();
    // Children count from 1, so this is the "Имя" leaf. The pointer is taken before the tree is
    // handed over; moving the owner does not move the node, so its address can be compared at the
    // end.
    TNode* name = root->Child(1);
    auto dialog = NewDialog(Model.Client);
    dialog->SetRouteTree(std::move(root));
    TKRTree* sources = dialog->SourcesTree();
    TKRTree* funcs = dialog->FuncList();
    // Without a function item neither gesture does anything.
    Script.Steps.push_back([&] {
      // A group stands for no route, so choosing it leaves the function list empty. If Enter or
      // the double click closed the dialog here, ShowModal would return before the next step and
      // without the expected node.
      TKRCustomTreeItem* group = FindItem(sources, "{A}: Оценки");
      ASSERT_TRUE(group);
      ClickItem(sources, group);
      EXPECT_EQ(funcs->Items()->Count(), 0);
      EXPECT_FALSE(dialog->ActionOk->Enabled());
      EXPECT_FALSE(dialog->Description()->Enabled());
      Backend->Key(plat::VK_RETURN);
      DoubleClickItem(sources, group);
      Run();
    });
    Script.Steps.push_back([&] {
      // The leaf has a single functional, selected together with the source. That is why Enter and
      // a double click in the sources are enough to confirm.
      ClickItem(sources, FindItem(sources, "Имя"));
      EXPECT_EQ(funcs->Items()->Count(), 1);
      EXPECT_TRUE(dialog->ActionOk->Enabled());
      switch (gesture) {
        case OkButton:
          Click(dialog->ButtonOk);
          break;
        case DoubleClickFuncs:
          DoubleClickItem(funcs, funcs->Items()->GetItem(0));
          break;
        case EnterFuncs:
          // The click moves the focus to the function list, so that Enter is handled there and not
          // in the sources.
          ClickItem(funcs, funcs->Items()->GetItem(0));
          Backend->Key(plat::VK_RETURN);
          break;
        case DoubleClickSources:
          DoubleClickItem(sources, FindItem(sources, "Имя"));
          break;
        case EnterSources:
          Backend->Key(plat::VK_RETURN);
          break;
      }
    });
    EXPECT_EQ(dialog->ShowModal(), mrOk);
    ASSERT_EQ(dialog->SelectedNode(), name);
    // The leaf hangs directly under the root, so the route has a last unit and an empty path
    // before it.
    const std::unique_ptr<TMetaRoute> route = TMetaRouteTree::MakeRoute(dialog->SelectedNode());
    EXPECT_EQ(route->Last->IDA, Model.Name);
    EXPECT_EQ(route->Last->OutFunc, ofAtomEqual);
    EXPECT_EQ(route->Path->Count(), 0);
  }
}

// --- Stored settings ---------------------------------------------------------------------------

TEST_F(RouteTreeDialogTest, StoredSettingsAreReadAsInputAndWrittenBackWhole) {
  struct Case {
    const char* Name;
    std::function<void(TRegistry&, std::int32_t)> Put;
    // The mode expected after reading; -1 means that no item of the combo box is selected.
    int Mode;
    bool Own;
    bool All;
    const char* Blocked = nullptr;  // a sub-key of the setting's name keeps it from being written
  } cases[] = {
      {"nothing stored", [](TRegistry&, std::int32_t) {}, rtmA, false, false},
      {"mode B, own and all",
       [](TRegistry& r, std::int32_t key) {
         TCellHolder mode(IntegerToCell(rtmB)), on(BooleanToCell(-1));
         r.WriteData(key, kRouteModeKey, mode.get(), CellSize(mode.get()));
         r.WriteData(key, kRouteShowOwnKey, on.get(), CellSize(on.get()));
         r.WriteData(key, kRouteShowAllKey, on.get(), CellSize(on.get()));
       },
       rtmB, true, true},
      {"mode beyond the items",
       [](TRegistry& r, std::int32_t key) {
         // A readable number outside the items is not replaced by the default: 7 here and -5 below
         // leave nothing selected. Values that cannot be read as a mode give rtmA instead.
         TCellHolder mode(IntegerToCell(7));
         r.WriteData(key, kRouteModeKey, mode.get(), CellSize(mode.get()));
       },
       -1, false, false},
      {"negative mode",
       [](TRegistry& r, std::int32_t key) {
         TCellHolder mode(IntegerToCell(-5));
         r.WriteData(key, kRouteModeKey, mode.get(), CellSize(mode.get()));
       },
       -1, false, false},
      {"mode as a registry integer",
       [](TRegistry& r, std::int32_t key) { r.WriteInteger(key, kRouteModeKey, rtmB); },
       rtmB, false, false},
      {"values of other kinds",
       [](TRegistry& r, std::int32_t key) {
         // None of these is converted. The string is not read as a mode, the integer -1 is not
         // taken for true, and neither is a cell with the text "True". Only the mode also accepts
         // a plain registry integer, as the case before shows.
         r.WriteString(key, kRouteModeKey, "1");
         r.WriteInteger(key, kRouteShowOwnKey, -1);
         TCellHolder text(StringToCell("True"));
         r.WriteData(key, kRouteShowAllKey, text.get(), CellSize(text.get()));
       },
       rtmA, false, false},
      {"broken cells and a key",
       [](TRegistry& r, std::int32_t key) {
         const std::uint8_t shortBool[] = {6, 0, 0, kCellBool, 1, 0};  // two data bytes
         r.WriteData(key, kRouteShowOwnKey, shortBool, sizeof shortBool);
         const std::uint8_t garbage[] = {0xFF, 0xFF, 0xFF};
         r.WriteData(key, kRouteModeKey, garbage, sizeof garbage);
         // A key stands where the value should be. Reading gives the default, and the later save
         // cannot put a value there, which is what Blocked tells the checks below.
         r.CreateKey(key, kRouteShowAllKey);
       },
       rtmA, false, false, kRouteShowAllKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Clearing comes before the raw values are put in, so that nothing is left from the case
    // before and the new values are not deleted.
    ClearStore();
    PutRaw(c.Put);
    auto dialog = NewDialog(Model.Client);
    dialog->SetRouteTree(ClientTree());
    Show(dialog.get());
    EXPECT_EQ(dialog->Mode(), c.Mode);
    EXPECT_EQ(dialog->OwnAction()->Checked(), c.Own);
    EXPECT_EQ(dialog->AllAction()->Checked(), c.All);
    EXPECT_FALSE(dialog->FrwdAction()->Checked());
    // This setting is on by default, while its action is hidden. No case stores it, so the same
    // state is expected each time.
    EXPECT_TRUE(dialog->HeirsAction()->Checked());
    EXPECT_FALSE(dialog->HeirsAction()->Visible());

    // A click saves every setting with its own kind, over whatever was stored.
    Click(ViewButton(*dialog, 2));
    TConfigStore store(kRouteTreeDialogStore);
    // Reads a setting back and insists on a boolean cell. For the blocked key a missing cell is
    // the right result and counts as false, which agrees with the false expected for it below.
    const auto boolean = [&store, &c](const char* key) {
      PConstCell cell = store.ReadCell(key);
      if (c.Blocked && std::string(key) == c.Blocked) {
        EXPECT_FALSE(cell) << "read as the default, never written";
        return false;
      }
      EXPECT_TRUE(cell && CellKind(cell) == kCellBool) << key;
      return cell && CellKind(cell) == kCellBool && CellToBoolean(cell, false);
    };
    // Even where own and all were both stored as on, the click leaves only the list view on.
    EXPECT_FALSE(boolean(kRouteShowOwnKey));
    EXPECT_FALSE(boolean(kRouteShowFrwdKey));
    EXPECT_TRUE(boolean(kRouteShowBkwdKey));
    EXPECT_FALSE(boolean(kRouteShowAllKey));
    EXPECT_FALSE(boolean(kRouteShowFuncsKey));
    EXPECT_TRUE(boolean(kRouteShowHeirsKey));
    // The mode is saved as an integer cell even where it was a registry integer, a string or
    // unreadable bytes before.
    PConstCell mode = store.ReadCell(kRouteModeKey);
    ASSERT_TRUE(mode && CellKind(mode) == kCellInt);
    // For the modes 7 and -5 the combo box shows -1 and 0 is stored, so the next dialog opens with
    // the item at 0 selected.
    EXPECT_EQ(CellToInteger(mode), c.Mode < 0 ? 0 : c.Mode) << "none selected is written as 0";

    // A dialog opened next reads them back.
    auto next = NewDialog(Model.Client);
    Show(next.get());
    EXPECT_TRUE(next->BkwdAction()->Checked());
    EXPECT_FALSE(next->OwnAction()->Checked());
    EXPECT_EQ(next->Mode(), c.Mode < 0 ? 0 : c.Mode);
  }
}

}  // namespace
}  // namespace kr::test
