// The designer menu editor on the designer's session: a panel of one menu kind shown in a
// property host dialog on the main window, over an action list of design actions of its own:
//   A, B, D  kind 2 ("Исполнение") only;  C  kinds 1 and 2;  E  kind 1 only.
// Menus are written in a short notation: an action item by its action's name, any other item
// by its caption ("-" a line), and the sub-items of an item in parentheses after it:
// "A g (B C) D" is A, a group g holding B and C, then D.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "designer/formdesign/design_menu_edit.h"
#include "designer_fixture.h"
#include "foundation/base/errors.h"
#include "platform/gui/keys.h"
#include "runtime/base/common_types.h"
#include "support/text_print.h"
#include "ui/controls/button.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/image_selector.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace design_menu_edit_test {

using Panel = TDesignMenuEditPanel;

struct TActionSpec {
  const char* Name;
  const char* Caption;
  const char* Image;
  std::uint8_t Kinds;
};
constexpr TActionSpec kActions[] = {
    {"A", "Действие А", "view", 1 << 2},
    {"B", "Действие Б", "edit", 1 << 2},
    {"C", "Действие В", "add", (1 << 1) | (1 << 2)},
    {"D", "Действие Г", "delete", 1 << 2},
    {"E", "Действие Д", "ok", 1 << 1},
};

bool IsActionToken(const std::string& token) {
  for (const TActionSpec& spec : kActions) {
    if (token == spec.Name) return true;
  }
  return false;
}

// The items of the notation appended to `into`; `pos` walks the tokens.
void ParseItems(const std::vector<std::string>& tokens, std::size_t& pos, TDesignMenuItem& into) {
  TDesignMenuItem* last = nullptr;
  while (pos < tokens.size()) {
    const std::string& token = tokens[pos++];
    if (token == ")") return;
    if (token == "(") {
      if (last) ParseItems(tokens, pos, *last);
      continue;
    }
    last = into.Add();
    // A token that is not one of the actions but looks like one ("X") names a missing action.
    if (IsActionToken(token) || token == "X") {
      last->ActionName = token;
    } else {
      last->Caption = token;
    }
  }
}

std::unique_ptr<TDesignMenuItem> Menu(const std::string& text) {
  std::vector<std::string> tokens;
  std::string spaced;
  for (char c : text) {
    if (c == '(' || c == ')') {
      spaced += ' ';
      spaced += c;
      spaced += ' ';
    } else {
      spaced += c;
    }
  }
  std::istringstream in(spaced);
  for (std::string token; in >> token;) tokens.push_back(token);
  auto menu = std::make_unique<TDesignMenuItem>();
  std::size_t pos = 0;
  ParseItems(tokens, pos, *menu);
  return menu;
}

// The stored items in the notation.
std::string Shape(const TDesignMenuItem& items) {
  std::string text;
  for (int i = 0; i < items.Count(); ++i) {
    const TDesignMenuItem& item = *items.Item(i);
    if (!text.empty()) text += ' ';
    text += item.ActionName.empty() ? item.Caption : item.ActionName;
    if (item.Count() > 0) text += " (" + Shape(item) + ")";
  }
  return text;
}

class DesignMenuEditTest : public test::DesignerTest {
 protected:
  void SetUp() override {
    test::DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    ShowMainWindow();
    Owner = std::make_unique<plat::TComponent>(nullptr);
    Actions = std::make_unique<TKRActionList>(nullptr);
    for (const TActionSpec& spec : kActions) {
      auto* action = new TDesignAction(Owner.get(), 0, nullptr, spec.Image, "", spec.Caption,
                                       spec.Name, spec.Kinds);
      Actions->AddAction(action);
    }
    Host = std::make_unique<TKRPropHostDialog>();
    Host->SetParent(App->MainForm());
    Edit = new Panel(Host.get());
    Host->SetPanel(Edit);
    Host->SetBounds(0, 0, 600, 460);
    Host->Show();
    Run();
  }
  void TearDown() override {
    Host.reset();
    Actions.reset();
    Owner.reset();
    test::DesignerTest::TearDown();
  }

  // The panel of the kind over the fixture's actions, loaded with the stored menu.
  void Load(const std::string& stored, std::uint8_t kind = 2) {
    Edit->SetMenuKind(kind);
    Edit->SetSessionActions(Actions.get());
    Edit->SetItems(Menu(stored));
    Edit->LoadValues();
    Run();
  }
  TDesignAction* Action(const std::string& name) const {
    return dynamic_cast<TDesignAction*>(Actions->FindByName(name));
  }
  // A tree item's token in the notation.
  std::string Token(TKRCustomTreeItem* item) const {
    TKRCustomAction* action = Edit->ItemAction(item);
    return action ? action->Name() : Panel::ItemText(item);
  }
  std::string TreeShape(TKRTreeItemList* list) const {
    std::string text;
    for (int i = 0; list && i < list->Count(); ++i) {
      TKRCustomTreeItem* item = list->GetItem(i);
      if (!text.empty()) text += ' ';
      text += Token(item);
      if (item->ChildCount() > 0) text += " (" + TreeShape(item->ChildList()) + ")";
    }
    return text;
  }
  std::string TreeShape() const { return TreeShape(Edit->Tree()->Items()); }
  // The first item, depth first, with the token; nil for none.
  TKRCustomTreeItem* Find(const std::string& token, TKRTreeItemList* list = nullptr) const {
    if (!list) list = Edit->Tree()->Items();
    for (int i = 0; i < list->Count(); ++i) {
      TKRCustomTreeItem* item = list->GetItem(i);
      if (Token(item) == token) return item;
      if (item->ChildCount() > 0) {
        if (TKRCustomTreeItem* found = Find(token, item->ChildList())) return found;
      }
    }
    return nullptr;
  }
  std::string Selected() const {
    TKRCustomTreeItem* item = Edit->Tree()->FirstSelected();
    return item ? Token(item) : std::string("<none>");
  }
  void Select(const std::string& token) {
    if (token.empty()) {
      Edit->Tree()->ClearSelection();
    } else {
      TKRCustomTreeItem* item = Find(token);
      ASSERT_NE(nullptr, item) << token;
      Edit->Tree()->SelectItem(item);
    }
    Run();
  }
  std::unique_ptr<TDesignMenuItem> Applied() {
    Edit->ApplyValues();
    return TDesignMenuItem::Clone(Edit->Items());
  }

  // --- Synthetic input ---
  void ClickAt(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    Advance();
    Run();
  }
  void ClickItem(const std::string& token) {
    TKRCustomTreeItem* item = Find(token);
    ASSERT_NE(nullptr, item) << token;
    TKRTree* tree = Edit->Tree();
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect rect = tree->ItemDisplayRect(item);
    ClickAt(tree->ClientPanel()->ClientToScreen(
        {rect.Left + tree->Indent() + 4, rect.Top + item->GetSize().cy / 2}));
  }
  // The tool bar's button of the command.
  plat::TControl* Button(Panel::TCommand command) const {
    TKRToolBar* bar = Edit->ToolBar();
    for (int i = 0; i < bar->ControlCount(); ++i) {
      auto* button = dynamic_cast<TKRButton*>(bar->Controls(i));
      if (button && button->Action() == Edit->Command(command)) return button;
    }
    return nullptr;
  }
  void Press(Panel::TCommand command) {
    plat::TControl* button = Button(command);
    ASSERT_NE(nullptr, button);
    ClickAt(button->ClientToScreen({button->Width() / 2, button->Height() / 2}));
  }

  std::unique_ptr<plat::TComponent> Owner;
  std::unique_ptr<TKRActionList> Actions;
  std::unique_ptr<TKRPropHostDialog> Host;
  Panel* Edit = nullptr;
};

TEST_F(DesignMenuEditTest, LoadingDropsGoneAndReKindedActionsAndAppendsTheOnesNotMentioned) {
  struct Case {
    const char* Stored;
    std::uint8_t Kind;
    const char* Shown;
  };
  const Case cases[] = {
      // Nothing stored: every action of the kind in list order.
      {"", 2, "A B C D"},
      {"", 1, "C E"},
      // Actions the arrangement does not mention come at the end of the top level.
      {"D g (B)", 2, "D g (B) A C"},
      // A missing action goes with its sub-items; the actions among them come back at the end.
      {"D X (A) B", 2, "D B A C"},
      // An action of another kind is dropped, wherever it stands.
      {"E A g (E B)", 2, "A g (B) C D"},
      {"A C", 1, "C E"},
      // Groups and lines stay as stored, empty ones too.
      {"- g h (-)", 2, "- g h (-) A B C D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stored);
    Load(c.Stored, c.Kind);
    EXPECT_EQ(c.Shown, TreeShape());
    // The first item is selected.
    EXPECT_EQ(TreeShape().substr(0, TreeShape().find(' ')), Selected());
  }
}

TEST_F(DesignMenuEditTest, KindSetsThePageCaption) {
  const char* captions[] = {"Редакция дизайнерского меню", "Конструктор", "Исполнение", "Отчёт",
                            "Текстовый отчёт", "Редакция дизайнерского меню"};
  EXPECT_TEXT_EQ(captions[0], Edit->Caption());
  for (std::uint8_t kind = 0; kind <= 5; ++kind) {
    Edit->SetMenuKind(kind);
    EXPECT_TEXT_EQ(captions[kind], Edit->Caption());
  }
}

TEST_F(DesignMenuEditTest, ActionItemsShowTheirOwnTextsUnlessTheStoredOnesDiffer) {
  auto stored = Menu("A B g");
  stored->Item(0)->Caption = "Своя подпись";
  stored->Item(0)->Icon = "folder";
  stored->Item(2)->Icon = "list2";
  Edit->SetMenuKind(2);
  Edit->SetSessionActions(Actions.get());
  Edit->SetItems(std::move(stored));
  Edit->LoadValues();
  EXPECT_TEXT_EQ("Своя подпись", Panel::ItemText(Find("A")));
  EXPECT_EQ("folder", Panel::ItemImageAddr(Find("A")));
  EXPECT_TEXT_EQ("Действие Б", Panel::ItemText(Find("B")));
  EXPECT_EQ("edit", Panel::ItemImageAddr(Find("B")));
  EXPECT_EQ("list2", Panel::ItemImageAddr(Find("g")));
  // The editors show the selected item.
  Select("A");
  EXPECT_TEXT_EQ("Своя подпись", Edit->TextEdit()->Text().Text());
}

TEST_F(DesignMenuEditTest, CaptionsAndIconsAreStoredOnlyWhereTheyDifferFromTheAction) {
  auto stored = Menu("A B C D g -");
  stored->Item(0)->Caption = "Своя подпись";
  stored->Item(2)->Icon = "folder";
  stored->Item(3)->Caption = "Другая";
  stored->Item(3)->Icon = "folder";
  stored->Item(4)->Icon = "list2";
  Edit->SetMenuKind(2);
  Edit->SetSessionActions(Actions.get());
  Edit->SetItems(std::move(stored));
  Edit->LoadValues();
  Run();
  // B's caption edited away and back again; C's icon put back to the action's own; D restored
  // by Default.
  Select("B");
  Edit->TextEdit()->SetTextSilently("Временная");
  Edit->TextChanged();
  Edit->TextEdit()->SetTextSilently("Действие Б");
  Edit->TextChanged();
  Select("C");
  std::unique_ptr<TKRImage> own = TKRImage::CreateFromAddr("add", 2);
  Edit->IconPicker()->SetImage(own.get());
  Edit->IconChanged();
  Select("D");
  EXPECT_TRUE(Edit->Command(Panel::dmDefault)->Execute());
  EXPECT_TEXT_EQ("Действие Г", Panel::ItemText(Find("D")));
  EXPECT_EQ("delete", Panel::ItemImageAddr(Find("D")));

  std::unique_ptr<TDesignMenuItem> items = Applied();
  ASSERT_EQ(6, items->Count());
  struct Expected {
    const char* Action;
    const char* Caption;
    const char* Icon;
  };
  const Expected expected[] = {
      {"A", "Своя подпись", ""}, {"B", "", ""}, {"C", "", ""},
      {"D", "", ""},             {"", "g", "list2"}, {"", "-", ""},
  };
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].Action, items->Item(i)->ActionName);
    EXPECT_TEXT_EQ(expected[i].Caption, items->Item(i)->Caption);
    EXPECT_EQ(expected[i].Icon, items->Item(i)->Icon);
  }
}

TEST_F(DesignMenuEditTest, CommandsAtTheEndsAndInSubmenus) {
  struct Case {
    const char* Menu;
    const char* Selected;  // empty: nothing selected
    Panel::TCommand Command;
    const char* After;
    const char* SelectedAfter;
  };
  const Case cases[] = {
      // Up.
      {"A g (B C) D", "A", Panel::dmUp, "A g (B C) D", "A"},
      {"A g (B C) D", "D", Panel::dmUp, "A g (B C D)", "D"},
      {"A g (B C) D", "B", Panel::dmUp, "A B g (C) D", "B"},
      {"A g (B C) D", "C", Panel::dmUp, "A g (C B) D", "C"},
      {"A g (B C) D", "g", Panel::dmUp, "g (B C) A D", "g"},
      {"A g (h (B) C) D", "B", Panel::dmUp, "A g (B h C) D", "B"},
      // Down.
      {"A g (B C) D", "A", Panel::dmDown, "g (A B C) D", "A"},
      {"A g (B C) D", "B", Panel::dmDown, "A g (C B) D", "B"},
      {"A g (B C) D", "C", Panel::dmDown, "A g (B) C D", "C"},
      {"A g (B C) D", "D", Panel::dmDown, "A g (B C) D", "D"},
      {"A D g (B C)", "C", Panel::dmDown, "A D g (B C)", "C"},
      {"A g (B h (C)) D", "C", Panel::dmDown, "A g (B h) C D", "C"},
      {"A D g (B h (C))", "C", Panel::dmDown, "A D g (B h (C))", "C"},
      // Nest.
      {"A g (B C) D", "A", Panel::dmNest, "Подменю (A) g (B C) D", "A"},
      {"A g (B C) D", "C", Panel::dmNest, "A g (B Подменю (C)) D", "C"},
      {"A g (B C) D", "g", Panel::dmNest, "A Подменю (g (B C)) D", "g"},
      // Line.
      {"A g (B C) D", "A", Panel::dmLine, "- A g (B C) D", "-"},
      {"A g (B C) D", "C", Panel::dmLine, "A g (B - C) D", "-"},
      {"A g (B C) D", "", Panel::dmLine, "A g (B C) D -", "-"},
      // Delete: groups and lines only; the children are lifted in their order.
      {"A g (B C) D", "g", Panel::dmDelete, "A B C D", "B"},
      {"A g (B h (C)) D", "h", Panel::dmDelete, "A g (B C) D", "C"},
      {"A g (B C) D", "A", Panel::dmDelete, "A g (B C) D", "A"},
      {"A B C D -", "-", Panel::dmDelete, "A B C D", "D"},
      {"- A B C D", "-", Panel::dmDelete, "A B C D", "A"},
      {"A g (-) B C D", "-", Panel::dmDelete, "A g B C D", "g"},
      // Default only on action items.
      {"A g (B C) D", "g", Panel::dmDefault, "A g (B C) D", "g"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Menu) + " / " + c.Selected + " / " + std::to_string(c.Command));
    Load(c.Menu);
    Select(c.Selected);
    Edit->Command(c.Command)->Execute();
    Run();
    EXPECT_EQ(c.After, TreeShape());
    EXPECT_EQ(c.SelectedAfter, Selected());
    // The moved item is shown: its parents are open.
    if (TKRCustomTreeItem* item = Edit->Tree()->FirstSelected()) {
      EXPECT_TRUE(item->AllParentsExpanded());
    }
    // What the tree shows is what is stored.
    EXPECT_EQ(c.After, Shape(*Applied()));
  }
}

TEST_F(DesignMenuEditTest, CommandStatesAndEditorsFollowTheSelection) {
  struct Case {
    const char* Selected;
    bool Move, Delete, Default, Editors;
  };
  const Case cases[] = {
      {"A", true, false, true, true},
      {"g", true, true, false, true},
      {"-", true, true, false, true},
      {"", false, false, false, false},
  };
  Load("A g -");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Selected);
    Select(c.Selected);
    for (Panel::TCommand command : {Panel::dmUp, Panel::dmDown, Panel::dmNest}) {
      EXPECT_EQ(c.Move, Edit->Command(command)->Enabled());
    }
    EXPECT_EQ(c.Delete, Edit->Command(Panel::dmDelete)->Enabled());
    EXPECT_EQ(c.Default, Edit->Command(Panel::dmDefault)->Enabled());
    EXPECT_TRUE(Edit->Command(Panel::dmLine)->Enabled());
    EXPECT_EQ(c.Editors, Edit->TextEdit()->Enabled());
    EXPECT_EQ(c.Editors, Edit->IconPicker()->Enabled());
    if (!c.Editors) EXPECT_TEXT_EQ("", Edit->TextEdit()->Text().Text());
  }
}

TEST_F(DesignMenuEditTest, AnIconFromAForeignStoreIsRefusedAndTheItemKeepsItsImage) {
  Load("A g");
  Select("A");
  std::unique_ptr<TKRImage> foreign = TKRImage::CreateFromAddr("base:res>help", 2);
  Edit->IconPicker()->SetImage(foreign.get());
  EXPECT_THROW_MSG(Edit->IconChanged(), EKRException,
                   "Все части изображения должны быть из системного хранилища");
  EXPECT_EQ("view", Panel::ItemImageAddr(Find("A")));
  // The picker shows the item's image again.
  std::unique_ptr<TKRImage> shown = Edit->IconPicker()->GetImage();
  ASSERT_NE(nullptr, shown);
  EXPECT_EQ("view", TKRCustomImagePanel::ImageToAddr(*shown));
  // Layers of the system store make an address.
  std::unique_ptr<TKRImage> layered = TKRImage::CreateFromAddr("list2::::edit", 2);
  Select("g");
  Edit->IconPicker()->SetImage(layered.get());
  Edit->IconChanged();
  EXPECT_EQ("list2::::edit", Panel::ItemImageAddr(Find("g")));
  std::unique_ptr<TDesignMenuItem> items = Applied();
  ASSERT_EQ("A g B C D", Shape(*items));
  EXPECT_EQ("list2::::edit", items->Item(1)->Icon);
}

TEST_F(DesignMenuEditTest, AnActionFreedWhileShownIsNeitherUsedNorStored) {
  Load("A B g (C)");
  TKRCustomTreeItem* row = Find("B");
  ASSERT_NE(nullptr, row);
  delete Action("B");
  EXPECT_EQ(nullptr, Edit->ItemAction(row));
  // B's row stays until the next load but is stored no more; the rest is.
  EXPECT_EQ("A g (C) D", Shape(*Applied()));
  // The row is no action's any more: it can be deleted, not restored.
  Edit->Tree()->SelectItem(row);
  EXPECT_FALSE(Edit->Command(Panel::dmDefault)->Enabled());
  EXPECT_TRUE(Edit->Command(Panel::dmDelete)->Execute());
  EXPECT_EQ("A g (C) D", TreeShape());
  Edit->LoadValues();
  EXPECT_EQ("A g (C) D", TreeShape());
  // The whole list gone: nothing is found, nothing breaks.
  Actions.reset();
  EXPECT_EQ(nullptr, Edit->SessionActions());
  Edit->LoadValues();
  EXPECT_EQ("g", TreeShape());
}

TEST_F(DesignMenuEditTest, ADesignerArrangesTheMenuByClicksAndTyping) {
  Load("A g (B C) D");
  Find("g")->SetExpanded(true);
  Run();
  // C to the top level by two Up presses, then its own caption typed, then applied by the
  // dialog's button.
  ClickItem("C");
  EXPECT_EQ("C", Selected());
  Press(Panel::dmUp);
  Press(Panel::dmUp);
  EXPECT_EQ("A C g (B) D", TreeShape());
  TKREdit* text = Edit->TextEdit();
  text->SetFocus();
  Run();
  Backend->TypeText(test::Utf8("Своё"));
  Run();
  Backend->Key(plat::VK_TAB);
  Run();
  EXPECT_TEXT_EQ("Своё", Panel::ItemText(Find("C")));
  ClickItem("g");
  Press(Panel::dmDelete);
  Press(Panel::dmLine);
  EXPECT_EQ("A C - B D", TreeShape());
  EXPECT_TRUE(Edit->ExecuteApply());
  std::unique_ptr<TDesignMenuItem> items = TDesignMenuItem::Clone(Edit->Items());
  EXPECT_EQ("A C - B D", Shape(*items));
  EXPECT_TEXT_EQ("Своё", items->Item(1)->Caption);
}

TEST_F(DesignMenuEditTest, ShortcutsRunInTheTreeButNotInTheTextEdit) {
  Load("A g (B C) D");
  const auto ctrl = [this](std::uint16_t key) {
    Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(key);
    Backend->KeyUp(plat::VK_CONTROL);
    Run();
  };
  ClickItem("D");
  ctrl(plat::VK_UP);
  EXPECT_EQ("A g (B C D)", TreeShape());
  ctrl(plat::VK_UP);
  EXPECT_EQ("A g (B D C)", TreeShape());
  ctrl(plat::VK_DOWN);
  EXPECT_EQ("A g (B C D)", TreeShape());
  ctrl(plat::VK_RIGHT);
  EXPECT_EQ("A g (B C Подменю (D))", TreeShape());
  ClickItem("g");
  Backend->Key(plat::VK_DELETE);
  Run();
  EXPECT_EQ("A B C Подменю (D)", TreeShape());
  // In the text edit Del takes the selected text of the item, not the item.
  ClickItem("Подменю");
  Edit->TextEdit()->SetFocus();
  Run();
  Backend->Key(plat::VK_DELETE);
  Run();
  EXPECT_EQ("A B C  (D)", TreeShape());
}

}  // namespace design_menu_edit_test
}  // namespace kr
