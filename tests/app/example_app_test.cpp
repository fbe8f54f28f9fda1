// The example application as the data start builds it: what the store holds afterwards, that a
// second build doubles nothing, and what a user and a designer see when they log in to it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/buttons/standard_buttons.h"
#include "components/base/form_entity.h"
#include "datasources/settings/cl_setting.h"
#include "ui/controls/button.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/controls/captioned_form.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "components/data/data_field.h"
#include "components/fields/edit_field.h"
#include "runtime/scenario/control_interface.h"
#include "components/design/design_forms.h"
#include "components/data/ds_pickers.h"
#include "components/design/place_entity.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "reporting/page/report_button.h"
#include "reporting/page/report_fields.h"
#include "reporting/page/report_form.h"
#include "reporting/page/report_sheet.h"
#include "reporting/text/number_parts.h"
#include "ui/dialogs/dialogs.h"
#include "ui/controls/text_container.h"
#include "ui/grids/cell_grid.h"
#include "components/trees/data_tree.h"
#include "designer/tools/user_help.h"
#include "foundation/files/engine_paths.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_session.h"
#include "ui/actions/kr_action.h"
#include "datasources/base/ds_links.h"
#include "datasources/client/cl_data_source.h"
#include "example_fixture.h"
#include "foundation/cells/values.h"
#include "foundation/registry/config_store.h"
#include "runtime/omui/entity_display.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "runtime/data_start_program.h"
#include "support/build_paths.h"
#include "support/fake_launch_log.h"
#include "support/scoped_env.h"
#include "platform/gui/headless.h"
#include "platform/gui/keys.h"
#include "runtime/client/main_form.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/trees/tree.h"

namespace kr {
namespace {

using namespace example;

class ExampleAppTest : public test::ExampleTest {
 protected:
  // What the store holds of the example, read with the data started.
  struct TContents {
    std::multimap<std::string, TObjId> Categories, Products;
    std::map<std::string, TObjId> ParentOf;
  };
  TContents Contents() {
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    TContents contents;
    contents.Categories = ObjectsByName(kCategoryClass, kCategoryName);
    contents.Products = ObjectsByName(kProductClass, kProductName);
    {
      TReadBlock block(GlobalTransactionEngine());
      const std::int32_t parent = AttrIDA(kCategoryClass, kCategoryParent);
      for (const auto& [name, id] : contents.Categories) {
        const TObjId of = ReadObjAttrRefByID(id, parent, 0);
        for (const auto& [parentName, parentId] : contents.Categories) {
          if (parentId == of) contents.ParentOf[name] = parentId;
        }
      }
    }
    DataStarter().Stop();
    return contents;
  }

  // The forms of each store by class: the example's classes and the superclass.
  std::map<std::string, std::multiset<std::string>> StoreForms(std::uint8_t mode) {
    DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
    OMGlobal().Open(mode, {});
    std::map<std::string, std::multiset<std::string>> forms;
    const TDeclaration& decl = *GlobalTransactionEngine().CurrentDeclaration();
    for (const char* name : {kCategoryClass, kProductClass}) {
      if (TOMType* type = OMGlobal().TypeByIDT(decl.Types->TypeByName(name)->IDT)) {
        forms[name] = FormNames(*type);
      }
    }
    forms["superclass"] = FormNames(*OMGlobal().SuperclassType());
    OMGlobal().Close();
    DataStarter().Stop();
    return forms;
  }

  // The store holds the example once: every category under its parent, every product, and in
  // both form stores every form.
  void ExpectWholeExample() {
    const TContents contents = Contents();
    ASSERT_EQ(ExampleCategories().size(), contents.Categories.size());
    EXPECT_EQ(static_cast<std::size_t>(ExampleProductCount()), contents.Products.size());
    for (const TExampleCategory& category : ExampleCategories()) {
      SCOPED_TRACE(test::Utf8(category.Name));
      EXPECT_EQ(1u, contents.Categories.count(category.Name));
      if (category.Parent.empty()) {
        EXPECT_EQ(0u, contents.ParentOf.count(category.Name));
      } else {
        EXPECT_EQ(contents.Categories.find(category.Parent)->second,
                  contents.ParentOf.at(category.Name));
      }
    }
    for (int i = 0; i < ExampleProductCount(); ++i) {
      EXPECT_EQ(1u, contents.Products.count(ExampleProduct(i).Name)) << i;
    }
    for (std::uint8_t mode : {0, 1}) {
      SCOPED_TRACE(static_cast<int>(mode));
      auto forms = StoreForms(mode);
      EXPECT_EQ((std::multiset<std::string>{kCategoryCardForm, kCategoryListForm}),
                forms[kCategoryClass]);
      EXPECT_EQ((std::multiset<std::string>{kProductCardForm, kProductListForm, kPriceListForm}),
                forms[kProductClass]);
      EXPECT_EQ(1u, forms["superclass"].count(kDesktopForm));
    }
  }
};

TEST_F(ExampleAppTest, TheCatalogueIsMadeOnceAndASecondBuildDoublesNothing) {
  ExpectWholeExample();
  BuildExample();
  ExpectWholeExample();
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

class ExampleDesktopTest : public ExampleAppTest {
 protected:
  // The user's session on the example's desktop, as the desktop choice opens it.
  TDesignDesktop* OpenDesktop(const std::string& login) {
    TClientSession* session = StartSession(login);
    if (!session) return nullptr;
    TOMForm* form = nullptr;
    TOMType* superclass = OMGlobal().SuperclassType();
    while (superclass && superclass->NextForm(form)) {
      if (form->GetFormDecl() && form->GetFormDecl()->Name == kDesktopForm) break;
    }
    if (!form) return nullptr;
    session->SetDesktop(form->FormAddr());
    Settle();
    return dynamic_cast<TDesignDesktop*>(session->DesktopEntity());
  }
  // Opens each example form named in `names` through the session and hands its name and entity
  // to `check` (a form that gives no scenario entity fails the test), then frees the entity
  // unless it is the desktop's own; gives the names met.
  std::set<std::string> ForEachExampleForm(
      TClientSession* session, const std::set<std::string>& names,
      const std::function<void(const std::string&, TCustomScenarioEntity&)>& check) {
    const TDeclaration& decl = *GlobalTransactionEngine().CurrentDeclaration();
    std::set<std::string> seen;
    for (const char* className : {kProductClass, kCategoryClass, ""}) {
      const TType* type = *className ? decl.Types->TypeByName(className) : nullptr;
      TOMType* facade = type ? OMGlobal().TypeByIDT(type->IDT) : OMGlobal().SuperclassType();
      if (!facade) {
        ADD_FAILURE() << "no type " << className;
        continue;
      }
      TOMForm* form = nullptr;
      while (facade->NextForm(form)) {
        const TFormDecl* formDecl = form->GetFormDecl();
        if (form->IsDeleted() || !formDecl || !names.count(formDecl->Name)) continue;
        SCOPED_TRACE(test::Utf8(formDecl->Name));
        seen.insert(formDecl->Name);
        TFormLoadParams request;
        request.SetValue(form->FormAddr());
        session->RegisterForm(request);
        Settle();
        auto* entity = dynamic_cast<TCustomScenarioEntity*>(request.Entity);
        if (!entity) {
          ADD_FAILURE() << "the form gave no entity";
          continue;
        }
        check(formDecl->Name, *entity);
        if (entity != session->DesktopEntity()) FreeEntity(entity);
        Settle();
      }
    }
    return seen;
  }
  template <class T>
  static T* ChildOf(TCustomScenarioEntity& parent) {
    for (int i = 0; i < parent.GetChildCount(); ++i) {
      if (auto* child = dynamic_cast<T*>(parent.GetChild(i))) return child;
    }
    return nullptr;
  }
  static std::vector<std::string> TreeTexts(const TKRTreeItemList* list) {
    std::vector<std::string> texts;
    for (int i = 0; list && i < list->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(list->GetItem(i));
      texts.push_back(item ? item->Text() : std::string());
    }
    return texts;
  }
};

// The user's desktop: the tree shows the categories under the catalogue's root, each branch
// opening to its sub-categories (no category twice), and the grid beside it shows the products of
// the category chosen in the tree, the first one at once.
TEST_F(ExampleDesktopTest, TheTreeNestsTheCategoriesAndTheGridShowsTheChosenOnesProducts) {
  TDesignDesktop* desktop = OpenDesktop("user");
  ASSERT_NE(nullptr, desktop);
  auto* tree = ChildOf<TDPTree>(*desktop);
  auto* grid = ChildOf<TDGrid>(*desktop);
  ASSERT_NE(nullptr, tree);
  ASSERT_NE(nullptr, grid);
  // The picture attribute is of the image type: the grid shows it in a picture column.
  EXPECT_NE(nullptr, ChildOf<TDGridImage>(*grid));
  auto under = [](const std::string& parent) {
    std::vector<std::string> names;
    for (const TExampleCategory& category : ExampleCategories()) {
      if (category.Parent == parent) names.push_back(category.Name);
    }
    return names;
  };
  auto* products = dynamic_cast<TClDataSource*>(grid->DataSource());
  ASSERT_NE(nullptr, products);
  // The category's products, counted as the grid's list and its first row read.
  auto expectProducts = [&](const std::string& chosen) {
    SCOPED_TRACE(test::Utf8(chosen));
    std::multiset<std::string> expected;
    for (int i = 0; i < ExampleProductCount(); ++i) {
      if (ExampleProduct(i).Category == chosen) expected.insert(ExampleProduct(i).Name);
    }
    ASSERT_FALSE(expected.empty()) << "an example category without products";
    // (On the test's screen the grid pages one row at a time; the program's window shows a
    // screenful, which the real-window test reads.)
    EXPECT_EQ(static_cast<int>(expected.size()), products->Selection().TotalCount);
    TGridCell* cell = grid->Control()->GetCell({0, 0});
    TKRTextContainer* text =
        cell && cell->ValueCount() > 0 ? cell->GetValue(0)->TextIfAny() : nullptr;
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(1u, expected.count(text->Text())) << test::Utf8(text->Text());
    // No product has a picture yet: the picture column shows one empty cell for it in every
    // category alike (no icon that reads as a folder or a question).
    TGridCell* picture = grid->Control()->GetCell({4, 0});
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(nullptr, picture->GetImageContainer()->Image());
    EXPECT_TRUE(picture->GetImageContainer()->ImageAddr().empty());
  };

  TKRTreeItemList* top = tree->Control()->Items();
  ASSERT_EQ(under(kRootCategory), TreeTexts(top));
  // The tree looks under one collapsed node a step: a "+" only where sub-categories are.
  const auto settleChecks = [&](const TKRTreeItemList* list) {
    for (int step = 0; list && step <= list->Count(); ++step) Settle();
  };
  const auto expectPlusWhereChildrenAre = [&](const TKRTreeItemList* list) {
    for (int i = 0; list && i < list->Count(); ++i) {
      const std::string name = TreeTexts(list)[static_cast<std::size_t>(i)];
      EXPECT_EQ(!under(name).empty(), list->GetItem(i)->HasChildren()) << test::Utf8(name);
    }
  };
  settleChecks(top);
  expectPlusWhereChildrenAre(top);
  // The first category is chosen at the start.
  ASSERT_NO_FATAL_FAILURE(expectProducts(under(kRootCategory).front()));
  int opened = 0;
  for (int i = 0; i < top->Count(); ++i) {
    TKRCustomTreeItem* node = top->GetItem(i);
    const std::string name = TreeTexts(top)[static_cast<std::size_t>(i)];
    SCOPED_TRACE(test::Utf8(name));
    tree->Control()->SelectItem(node);
    Settle();
    ASSERT_NO_FATAL_FAILURE(expectProducts(name));
    node->SetExpanded(true);
    Settle();
    EXPECT_EQ(under(name), TreeTexts(node->ChildList()));
    if (!node->ChildList() || node->ChildList()->Count() == 0) continue;
    settleChecks(node->ChildList());
    expectPlusWhereChildrenAre(node->ChildList());
    ++opened;
    // A sub-category chosen inside the branch: the grid follows it too.
    TKRCustomTreeItem* inner = node->ChildList()->GetItem(node->ChildList()->Count() - 1);
    tree->Control()->SelectItem(inner);
    Settle();
    ASSERT_NO_FATAL_FAILURE(expectProducts(under(name).back()));
    // A category without sub-categories opens to nothing.
    inner->SetExpanded(true);
    Settle();
    EXPECT_TRUE(!inner->ChildList() || inner->ChildList()->Count() == 0);
  }
  EXPECT_GT(opened, 0) << "no branch of the tree has sub-categories";
}

// Every session of the folder opens with the example's tool bar at the top: the calculator, the
// window list, the logout and the exit, in that order. Every example form names its part of the
// help file, which the data start wrote with an anchor for each.
TEST_F(ExampleDesktopTest, SessionsGetTheToolBarAndEveryFormNamesItsPartOfTheHelp) {
  std::ifstream file(MakeAbsolutePath(kHelpFile));
  ASSERT_TRUE(file) << "no help file";
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::map<std::string, std::string> anchors{{kDesktopForm, kDesktopHelp},
                                                   {kProductCardForm, kProductCardHelp},
                                                   {kProductListForm, kProductListHelp},
                                                   {kCategoryCardForm, kCategoryCardHelp},
                                                   {kCategoryListForm, kCategoryListHelp}};
  for (const auto& [form, anchor] : anchors) {
    EXPECT_NE(std::string::npos, page.find("id=\"" + anchor + "\"")) << anchor;
  }
  for (const char* login : {"user", "designer"}) {
    SCOPED_TRACE(login);
    TClientSession* session = StartSession(login);
    ASSERT_NE(nullptr, session);
    TSCToolbarManager* manager = session->ToolbarManager();
    ASSERT_EQ(1, manager->GetToolbarCount());
    TSCToolbar* bar = manager->GetToolbar(0);
    EXPECT_TEXT_EQ(kToolBarCaption, bar->Caption());
    EXPECT_EQ(kDockHostTopName, bar->HostName());
    std::vector<std::string> tools;
    for (int i = 0; i < bar->GetLinkCount(); ++i) {
      auto* tool = dynamic_cast<TActionTool*>(bar->GetLink(i)->Tool());
      tools.push_back(tool && tool->Action() ? test::Utf8(tool->Action()->Caption()) : "?");
    }
    EXPECT_EQ((std::vector<std::string>{test::Utf8("Калькулятор"), test::Utf8("Список окон"),
                                        test::Utf8("Завершить сеанс"),
                                        test::Utf8("Выйти из приложения")}),
              tools);

    std::set<std::string> names;
    for (const auto& [form, anchor] : anchors) names.insert(form);
    const std::set<std::string> seen = ForEachExampleForm(
        session, names, [&](const std::string& name, TCustomScenarioEntity& shown) {
          auto* entity = dynamic_cast<TCustomFormEntity*>(&shown);
          ASSERT_NE(nullptr, entity);
          TUserHelpFormPlugin* help = FindUserHelp(entity);
          ASSERT_NE(nullptr, help);
          EXPECT_TEXT_EQ(kHelpFile, help->Settings().FileName);
          EXPECT_TEXT_EQ(anchors.at(name), help->Settings().Anchor);
          EXPECT_TRUE(help->HelpAction()->Visible()) << "F1 does not open the help";
        });
    EXPECT_EQ(anchors.size(), seen.size());
    StopSession();
  }
}

// The desktop fills the program's window at its size and follows a resize: the grid reaches the
// window's right edge and, above its buttons, its bottom; the tree goes down as far; the buttons
// stay under the grid. The card that "Изменить" opens lies within the window at that button's
// middle, spreading away from the other buttons: over none of them, nor over the left half of
// its own.
TEST_F(ExampleDesktopTest, TheDesktopFillsTheWindowAndTheCardLeavesTheListsButtonsFree) {
  TDesignDesktop* desktop = OpenDesktop("user");
  ASSERT_NE(nullptr, desktop);
  auto* tree = ChildOf<TDPTree>(*desktop);
  auto* grid = ChildOf<TDGrid>(*desktop);
  auto* modify = ChildOf<TDModifyButton>(*desktop);
  ASSERT_TRUE(tree && grid && modify);
  std::vector<plat::TControl*> buttons;
  for (int i = 0; i < desktop->GetChildCount(); ++i) {
    if (auto* button = dynamic_cast<TDActionButton*>(desktop->GetChild(i))) {
      buttons.push_back(button->Button());
    }
  }
  // The list's three and the price list's at the row's right end.
  ASSERT_EQ(buttons.size(), 4u);
  auto* backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
  ASSERT_NE(nullptr, backend);
  App->SetState(App->State() | kAppStarted);
  App->MainForm()->Show();
  Settle();
  const auto onScreen = [](const plat::TControl* control) {
    const plat::TPoint at = control->ClientToScreen({0, 0});
    return plat::Bounds(at.X, at.Y, control->Width(), control->Height());
  };
  const auto text = [](const plat::TRect& r) {
    return "(" + std::to_string(r.Left) + ", " + std::to_string(r.Top) + ", " +
           std::to_string(r.Right) + ", " + std::to_string(r.Bottom) + ")";
  };
  // The margin the desktop keeps at its edges, and the room of the buttons' row under the grid.
  constexpr std::int32_t kEdge = 16, kButtonRow = 50;
  for (const plat::TSize size : {plat::TSize{1280, 800}, plat::TSize{1024, 640},
                                 plat::TSize{1600, 1000}, plat::TSize{1280, 800}}) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    backend->SetScreenSize(size);
    Settle();
    const plat::TRect window = onScreen(App->MainForm());
    ASSERT_EQ(window, (plat::TRect{0, 0, size.cx, size.cy})) << "the main window";
    const plat::TRect area = onScreen(App->GetMainPanel());
    const plat::TRect gridBox = onScreen(grid->Control());
    const plat::TRect treeBox = onScreen(tree->Control());
    EXPECT_GE(gridBox.Right, area.Right - kEdge) << "the grid " << text(gridBox) << " in "
                                                  << text(area);
    EXPECT_LE(gridBox.Right, area.Right);
    EXPECT_GE(gridBox.Bottom, area.Bottom - kEdge - kButtonRow)
        << "the grid " << text(gridBox) << " in " << text(area);
    EXPECT_GE(treeBox.Bottom, area.Bottom - kEdge) << "the tree " << text(treeBox);
    EXPECT_LE(treeBox.Bottom, area.Bottom);
    for (plat::TControl* button : buttons) {
      const plat::TRect box = onScreen(button);
      EXPECT_GE(box.Top, gridBox.Bottom) << "a button " << text(box) << " over the grid";
      EXPECT_LE(box.Bottom, area.Bottom) << "a button " << text(box) << " out of the window";
    }
  }

  // The card at two sizes of the window.
  ASSERT_GT(tree->Control()->Items()->Count(), 0);
  tree->Control()->SelectItem(tree->Control()->Items()->GetItem(0));
  Settle();
  ASSERT_TRUE(modify->IsButtonEnabled());
  for (const plat::TSize size : {plat::TSize{1280, 800}, plat::TSize{1024, 640}}) {
    SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
    backend->SetScreenSize(size);
    Settle();
    modify->DoClick();
    Settle();
    auto* card = dynamic_cast<TDesignCustomForm*>(modify->Caller().OpenedEntity());
    ASSERT_NE(nullptr, card) << "no card opened";
    auto* window = dynamic_cast<plat::TControl*>(card->GetControl());
    ASSERT_NE(nullptr, window);
    const plat::TRect cardBox = onScreen(window);
    const plat::TRect area = onScreen(App->GetMainPanel());
    EXPECT_TRUE(cardBox.Left >= area.Left && cardBox.Top >= area.Top &&
                cardBox.Right <= area.Right && cardBox.Bottom <= area.Bottom)
        << "the card " << text(cardBox) << " out of the window " << text(area);
    for (plat::TControl* button : buttons) {
      plat::TRect box = onScreen(button);
      if (button == modify->Button()) box.Right = (box.Left + box.Right) / 2;
      EXPECT_TRUE(plat::IntersectRect(box, cardBox).IsEmpty())
          << "the card " << text(cardBox) << " over a button " << text(box);
    }
    auto* cancel = ChildOf<TDCancelButton>(*card);
    ASSERT_NE(nullptr, cancel);
    cancel->DoClick();
    Settle();
    ASSERT_EQ(nullptr, modify->Caller().OpenedEntity()) << "the card stayed open";
  }
}

// "Изменить" under the grid opens the chosen product's card; a price entered there and confirmed
// with "ОК" is in the store afterwards, and the other products keep theirs.
TEST_F(ExampleDesktopTest, ModifyOpensTheProductCardAndTheValueEnteredIsStored) {
  TDesignDesktop* desktop = OpenDesktop("user");
  ASSERT_NE(nullptr, desktop);
  auto* tree = ChildOf<TDPTree>(*desktop);
  auto* grid = ChildOf<TDGrid>(*desktop);
  auto* modify = ChildOf<TDModifyButton>(*desktop);
  ASSERT_TRUE(tree && grid && modify);
  // The first category, chosen at the start, has products.
  ASSERT_GT(tree->Control()->Items()->Count(), 0);
  tree->Control()->SelectItem(tree->Control()->Items()->GetItem(0));
  Settle();
  TKRTextContainer* first = grid->Control()->GetCell({0, 0})->GetValue(0)->TextIfAny();
  ASSERT_NE(nullptr, first);
  const std::string product = first->Text();
  ASSERT_TRUE(modify->IsButtonEnabled());

  // The program's window shown, as the login shows it, so that the card's field takes the focus
  // and the keys.
  App->SetState(App->State() | kAppStarted);
  App->MainForm()->Show();
  Settle();
  // The card opens beside the desktop (which waits for it): its price field takes the typed
  // value, and "ОК" stores it.
  modify->DoClick();
  Settle();
  auto* card = dynamic_cast<TDesignCustomForm*>(modify->Caller().OpenedEntity());
  ASSERT_NE(nullptr, card) << "no card opened";
  auto* ok = ChildOf<TDOkButton>(*card);
  TDEditField* priceField = nullptr;
  for (int c = 0; c < card->GetChildCount(); ++c) {
    auto* field = dynamic_cast<TDEditField*>(card->GetChild(c));
    if (field && field->DataPart() && field->DataPart()->GetDisplayName() == kProductPrice) {
      priceField = field;
    }
  }
  ASSERT_TRUE(ok && priceField) << "the card has no OK button or no price field";
  auto* backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
  ASSERT_NE(nullptr, backend);
  priceField->ControlInterface()->SetFocus();
  Settle();
  backend->TypeText(test::Utf8("321,5"));
  backend->Key(plat::VK_TAB);
  Settle();
  ok->DoClick();
  Settle();
  EXPECT_EQ(nullptr, modify->Caller().OpenedEntity()) << "OK left the card open";

  StopSession();
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  const auto products = ObjectsByName(kProductClass, kProductName);
  {
    TReadBlock block(GlobalTransactionEngine());
    const std::int32_t price = AttrIDA(kProductClass, kProductPrice);
    for (int i = 0; i < ExampleProductCount(); ++i) {
      const TExampleProduct expected = ExampleProduct(i);
      SCOPED_TRACE(test::Utf8(expected.Name));
      const auto found = products.find(expected.Name);
      ASSERT_NE(products.end(), found);
      EXPECT_DOUBLE_EQ(expected.Name == product ? 321.5 : expected.Price,
                       static_cast<double>(ReadObjAttrFloatByID(found->second, price, 0)));
    }
  }
  DataStarter().Stop();
}

// Letters typed on the product grid search the list by the name column's text (the column
// becomes the list's order first): Enter moves to the first product whose name is not before the
// text in that order, in which letter case counts (capitals first), and renames nothing; a text
// after every name (small letters come after capitals) says that nothing was found and leaves
// the current product. Each search is typed in one go with its Enter, as a fast typist's keys
// all wait before the grid takes the first.
TEST_F(ExampleDesktopTest, LettersTypedOnTheGridFindTheFirstProductAndRenameNothing) {
  TDesignDesktop* desktop = OpenDesktop("user");
  ASSERT_NE(nullptr, desktop);
  auto* tree = ChildOf<TDPTree>(*desktop);
  auto* grid = ChildOf<TDGrid>(*desktop);
  ASSERT_TRUE(tree && grid);
  auto* products = dynamic_cast<TClDataSource*>(grid->DataSource());
  auto* names = ChildOf<TDGridEdit>(*grid);
  ASSERT_TRUE(products && names);
  App->SetState(App->State() | kAppStarted);
  App->MainForm()->Show();
  Settle();
  TKRTreeItemList* top = tree->Control()->Items();
  const std::vector<std::string> categories = TreeTexts(top);
  const auto drinks = std::find(categories.begin(), categories.end(), "Напитки");
  ASSERT_NE(categories.end(), drinks);
  tree->Control()->SelectItem(top->GetItem(static_cast<int>(drinks - categories.begin())));
  Settle();
  grid->ControlInterface()->SetFocus();
  Settle();
  auto* backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
  ASSERT_NE(nullptr, backend);
  const auto currentName = [&]() -> std::string {
    TGridCell* cell = grid->Control()->GetCell({0, grid->Control()->CurrentCell().Y});
    TKRTextContainer* text =
        cell && cell->ValueCount() > 0 ? cell->GetValue(0)->TextIfAny() : nullptr;
    return text ? text->Text() : std::string("<no current row>");
  };
  const auto notice = [] {
    TKRPopupWindow* window = TKRPopupWindow::Instance();
    return window ? window->TextPanel()->Text().Text() : std::string();
  };

  struct TCase {
    const char* Typed;
    const char* Current;  // nullptr: the product current before
    bool NothingFound;
  };
  const int all = grid->Control()->RowCount();
  const TCase cases[] = {
      {"Лим", "Лимонад 0,5 л", false},
      {"Вода м", "Вода минеральная 0,5 л", false},
      {"Квас 1", "Квас 1,5 л", false},
      {"Кз", "Лимонад 0,5 л", false},
      {"Ящик", nullptr, true},
      {"лим", nullptr, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(test::Utf8(c.Typed));
    if (TKRPopupWindow* window = TKRPopupWindow::Instance()) delete window;
    const std::string before = currentName();
    backend->TypeText(test::Utf8(c.Typed));
    backend->Key(plat::VK_RETURN);
    Settle();
    EXPECT_EQ(nullptr, names->Editor()) << "the search is still open";
    EXPECT_FALSE(products->IsModifying()) << "typing began an edit of the product";
    EXPECT_TEXT_EQ(c.Current ? c.Current : before, currentName());
    EXPECT_TEXT_EQ(c.NothingFound ? kGridNothingFound : "", notice());
    EXPECT_EQ(all, grid->Control()->RowCount());
    EXPECT_FALSE(names->DataPart()->HasFilter());
  }

  // The store holds every product under its own name.
  StopSession();
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  std::multiset<std::string> stored, made;
  for (const auto& [name, id] : ObjectsByName(kProductClass, kProductName)) stored.insert(name);
  for (int i = 0; i < ExampleProductCount(); ++i) made.insert(ExampleProduct(i).Name);
  DataStarter().Stop();
  EXPECT_EQ(made, stored);
}

// The product card's category is a field of the category's name whose button opens the list of
// categories to choose one from ("Список категорий", not the category's own card); the category
// chosen there shows in the field, and OK stores it as the product's category.
TEST_F(ExampleDesktopTest, TheCardsCategoryButtonChoosesTheCategoryFromTheCategoryList) {
  TDesignDesktop* desktop = OpenDesktop("user");
  ASSERT_NE(nullptr, desktop);
  auto* tree = ChildOf<TDPTree>(*desktop);
  auto* grid = ChildOf<TDGrid>(*desktop);
  auto* modify = ChildOf<TDModifyButton>(*desktop);
  ASSERT_TRUE(tree && grid && modify);
  App->SetState(App->State() | kAppStarted);
  App->MainForm()->Show();
  Settle();
  TKRTreeItemList* top = tree->Control()->Items();
  ASSERT_GT(top->Count(), 0);
  tree->Control()->SelectItem(top->GetItem(0));
  Settle();
  const std::string chosenFirst = TreeTexts(top).front();
  TKRTextContainer* first = grid->Control()->GetCell({0, 0})->GetValue(0)->TextIfAny();
  ASSERT_NE(nullptr, first);
  const std::string product = first->Text();
  modify->DoClick();
  Settle();
  auto* card = dynamic_cast<TDesignCustomForm*>(modify->Caller().OpenedEntity());
  ASSERT_NE(nullptr, card) << "no card opened";

  TDEditField* category = nullptr;
  for (int c = 0; c < card->GetChildCount(); ++c) {
    auto* field = dynamic_cast<TDEditField*>(card->GetChild(c));
    auto* part = field ? dynamic_cast<TDPAttr*>(field->DataPart()) : nullptr;
    if (part && part->IsSelectBased()) category = field;
  }
  ASSERT_NE(nullptr, category) << "the card has no field that selects the category";
  auto* part = dynamic_cast<TDPAttr*>(category->DataPart());
  EXPECT_TEXT_EQ(chosenFirst, category->Editor()->Text().Text());
  ASSERT_EQ(1, category->Editor()->RightButtonCount()) << "the field offers no button";
  TKRButton* button = category->Editor()->GetRightButton(0);
  ASSERT_TRUE(button && button->Visible());

  // The button, clicked as a user clicks it, opens the list of categories.
  auto* backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
  ASSERT_NE(nullptr, backend);
  const plat::TPoint centre = button->ClientToScreen({button->Width() / 2, button->Height() / 2});
  backend->MouseMove(centre);
  backend->Click(centre);
  Settle();
  TClientSetting* setting = part->RunningSetting();
  ASSERT_NE(nullptr, setting) << "the button opened no selection";
  std::vector<std::string> open;
  for (int i = 0; i < Session()->GetFormCount(); ++i) {
    auto* form = dynamic_cast<TCustomFormEntity*>(Session()->GetForm(i));
    const TFormDecl* decl = form ? FindFormDecl(form->FormAddr()) : nullptr;
    if (decl) open.push_back(decl->Name);
  }
  EXPECT_NE(open.end(), std::find(open.begin(), open.end(), std::string(kCategoryListForm)));
  EXPECT_EQ(open.end(), std::find(open.begin(), open.end(), std::string(kCategoryCardForm)))
      << "the category's own card opened";
  ASSERT_NE(nullptr, setting->CurrentSource());

  // Another category chosen in the list: its name in the field, and OK stores it.
  const std::string other = "Напитки";
  ASSERT_NE(other, chosenFirst);
  TObjId otherId = 0;
  for (const auto& [name, id] : ObjectsByName(kCategoryClass, kCategoryName)) {
    if (name == other) otherId = id;
  }
  ASSERT_NE(0u, otherId);
  setting->CurrentSource()->GoToObject(TOMDObjAddr::CreateByID(otherId).get());
  Settle();
  setting->PostAction(0);
  Settle();
  EXPECT_EQ(nullptr, part->RunningSetting());
  EXPECT_TEXT_EQ(other, category->Editor()->Text().Text());
  auto* ok = ChildOf<TDOkButton>(*card);
  ASSERT_NE(nullptr, ok);
  ok->DoClick();
  Settle();
  EXPECT_EQ(nullptr, modify->Caller().OpenedEntity()) << "OK left the card open";

  StopSession();
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  const auto products = ObjectsByName(kProductClass, kProductName);
  const auto found = products.find(product);
  ASSERT_NE(products.end(), found);
  {
    TReadBlock block(GlobalTransactionEngine());
    std::unique_ptr<TCustomVal> stored =
        ReadObjAttrByID(found->second, AttrIDA(kProductClass, kProductCategory), 0);
    EXPECT_EQ(otherId, AddrObjectID(stored.get()));
  }
  DataStarter().Stop();
}

// Every example form of both form stores as a designer would lay it out: no control of the form
// lies over another (a caption beside its field, not on it), none reaches out of its window, a
// window keeps no empty band beside or below its controls, and every caption, button text,
// field and column is wide enough for the texts it shows (the example's values among them).
class ExampleLayoutTest : public ExampleDesktopTest {
 protected:
  static std::int32_t TextWidth(const plat::TFont& font, const std::string& text) {
    plat::TBitmap bitmap(1, 1);
    bitmap.Canvas().Font = font;
    return bitmap.Canvas().TextWidth(text);
  }
  static const plat::TFont& FontOf(TKRCustomImagePanel& panel) {
    const plat::TFont* own = panel.Text().Font();
    return own ? *own : panel.Font();
  }
  // The texts the example gives the attribute that a field or a column shows by that name.
  static std::vector<std::string> ValuesOf(const std::string& shown) {
    std::vector<std::string> texts;
    if (shown.find(kCategoryName) != std::string::npos) {
      for (const TExampleCategory& category : ExampleCategories()) texts.push_back(category.Name);
    }
    for (int i = 0; i < ExampleProductCount(); ++i) {
      const TExampleProduct product = ExampleProduct(i);
      if (shown == kProductName) texts.push_back(product.Name);
      if (shown == kProductArrival) texts.push_back(product.Arrival);
      if (shown == kProductPrice) {
        char price[32];
        std::snprintf(price, sizeof price, "%.1f", product.Price);
        texts.push_back(price);
      }
    }
    return texts;
  }

  void ExpectLaidOut(TCustomScenarioEntity& form) {
    struct TShown {
      std::string What;
      plat::TControl* Control;
    };
    std::vector<TShown> shown;
    for (int i = 0; i < form.GetChildCount(); ++i) {
      TCustomScenarioEntity* child = form.GetChild(i);
      auto* control = dynamic_cast<plat::TControl*>(child->GetControl());
      if (!control || !control->Visible()) continue;
      std::string what = std::string(child->ClassType().ClassName());
      if (auto* panel = dynamic_cast<TKRCustomImagePanel*>(control)) {
        what += " \"" + test::Utf8(panel->Text().Text()) + "\"";
      }
      if (auto* field = dynamic_cast<TEditableDataFieldCustom*>(child)) {
        if (field->DataPart()) what += " of " + test::Utf8(field->DataPart()->GetDisplayName());
      }
      shown.push_back({what, control});
    }
    ASSERT_FALSE(shown.empty());
    // Apart.
    for (std::size_t i = 0; i < shown.size(); ++i) {
      for (std::size_t j = i + 1; j < shown.size(); ++j) {
        const plat::TRect a = shown[i].Control->BoundsRect(), b = shown[j].Control->BoundsRect();
        const bool overlap = std::max(a.Left, b.Left) < std::min(a.Right, b.Right) &&
                             std::max(a.Top, b.Top) < std::min(a.Bottom, b.Bottom);
        EXPECT_FALSE(overlap) << shown[i].What << " lies over " << shown[j].What;
      }
    }
    // Within the window, and no empty band beside or below the controls.
    if (auto* window = dynamic_cast<TKRForm*>(form.GetControl())) {
      std::int32_t right = 0, bottom = 0;
      for (const TShown& s : shown) {
        right = std::max(right, s.Control->BoundsRect().Right);
        bottom = std::max(bottom, s.Control->BoundsRect().Bottom);
      }
      const plat::TControl* client = window->ClientPanel();
      EXPECT_LE(right, client->ClientWidth()) << "a control reaches out of the window";
      EXPECT_LE(bottom, client->ClientHeight()) << "a control reaches out of the window";
      EXPECT_LE(client->ClientWidth() - right, kBand) << "an empty band right of the controls";
      EXPECT_LE(client->ClientHeight() - bottom, kBand) << "an empty band below the controls";
    }
    // Texts whole: captions, check boxes and buttons.
    for (const TShown& s : shown) {
      auto* panel = dynamic_cast<TKRCustomImagePanel*>(s.Control);
      if (!panel || panel->Text().Text().empty() || dynamic_cast<TKREdit*>(panel)) continue;
      EXPECT_LE(TextWidth(FontOf(*panel), panel->Text().Text()), panel->GetContentRect().Width())
          << s.What << " is cut";
    }
    for (int i = 0; i < form.GetChildCount(); ++i) {
      // A text field shows each of its values whole beside its buttons.
      if (auto* field = dynamic_cast<TDEditField*>(form.GetChild(i))) {
        const std::string name = field->DataPart()->GetDisplayName();
        TKRData* editor = field->Editor();
        const plat::TRect& margins = editor->Text().Margins();
        const std::int32_t room =
            editor->GetContentRect().Width() - margins.Left - margins.Right;
        for (const std::string& value : ValuesOf(name)) {
          EXPECT_LE(TextWidth(FontOf(*editor), value), room)
              << "the field of " << test::Utf8(name) << " cuts " << test::Utf8(value);
        }
      }
      // A grid's column is wide enough for its caption and its values.
      if (auto* grid = dynamic_cast<TDGrid*>(form.GetChild(i))) {
        for (int c = 0; c < grid->GetChildCount(); ++c) {
          auto* column = dynamic_cast<TDGridColumn*>(grid->GetChild(c));
          if (!column || !column->HeaderColumn() || !column->DataPart()) continue;
          const std::string name = column->DataPart()->GetDisplayName();
          TGridColumn* header = column->HeaderColumn();
          std::vector<std::string> texts = ValuesOf(name);
          texts.push_back(name);
          for (const std::string& text : texts) {
            EXPECT_LE(TextWidth(grid->Control()->Font(), text) + kCellMargins, header->Width())
                << "the column of " << test::Utf8(name) << " cuts " << test::Utf8(text);
          }
        }
      }
    }
  }

  // The margin a form keeps around its controls, and what a cell's text needs beside it.
  static constexpr std::int32_t kBand = 12, kCellMargins = 6;
};

TEST_F(ExampleLayoutTest, EveryExampleFormShowsItsControlsApartAndItsTextsWhole) {
  for (const char* login : {"user", "designer"}) {
    SCOPED_TRACE(login);
    TClientSession* session = StartSession(login);
    ASSERT_NE(nullptr, session);
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Settle();
    const std::set<std::string> examples{kProductCardForm, kProductListForm, kCategoryCardForm,
                                         kCategoryListForm, kDesktopForm};
    const std::set<std::string> seen = ForEachExampleForm(
        session, examples,
        [&](const std::string&, TCustomScenarioEntity& entity) { ExpectLaidOut(entity); });
    EXPECT_EQ(examples, seen);
    StopSession();
  }
}

// A designer opens the example's product card, switches to editing (F5) and places one more
// field for the price with the place-entity wizard, its modal dialog answered as a designer
// answers it; the form saved and opened again holds the new field beside the one the example
// made.
TEST_F(ExampleDesktopTest, ADesignerPlacesAFieldOnTheProductCardWithTheWizard) {
  TClientSession* session = StartSession("designer");
  ASSERT_NE(nullptr, session);
  App->SetState(App->State() | kAppStarted);
  App->MainForm()->Show();
  Settle();
  const TDeclaration& decl = *GlobalTransactionEngine().CurrentDeclaration();
  TOMType* product = OMGlobal().TypeByIDT(decl.Types->TypeByName(kProductClass)->IDT);
  ASSERT_NE(nullptr, product);
  std::unique_ptr<TOMFormAddr> cardAddr;
  TOMForm* form = nullptr;
  while (product->NextForm(form)) {
    const TFormDecl* formDecl = form->GetFormDecl();
    if (!form->IsDeleted() && formDecl && formDecl->Name == kProductCardForm) {
      cardAddr = form->FormAddr();
    }
  }
  ASSERT_NE(nullptr, cardAddr);
  auto openCard = [&]() -> TDesignCustomForm* {
    TFormLoadParams request;
    request.SetValue(cardAddr->Clone());
    session->RegisterForm(request);
    Settle();
    return dynamic_cast<TDesignCustomForm*>(request.Entity);
  };
  auto priceFields = [](TDesignCustomForm& card) {
    int count = 0;
    for (int c = 0; c < card.GetChildCount(); ++c) {
      auto* field = dynamic_cast<TEditableDataFieldCustom*>(card.GetChild(c));
      if (field && field->DataPart() && field->DataPart()->GetDisplayName() == kProductPrice) {
        ++count;
      }
    }
    return count;
  };
  TDesignCustomForm* card = openCard();
  ASSERT_NE(nullptr, card);
  ASSERT_EQ(1, priceFields(*card));
  const int children = card->GetChildCount();
  session->SetEditMode(true);
  Settle();
  session->Selection()->SetSelected(card);
  session->Selection()->Point =
      dynamic_cast<plat::TControl*>(card->GetControl())->ClientToScreen({40, 300});
  session->MapContextActions();

  auto* backend = dynamic_cast<plat::THeadlessBackend*>(&plat::Application().Backend());
  ASSERT_NE(nullptr, backend);
  test::TIdleScript script;
  script.Install([] { return test::EndModalForms(-99); }, true);
  bool chosen = false;
  script.Steps.push_back([&] {
    auto* wizard = test::ModalFormOf<TOMDesignPlaceEntityDialog>();
    ASSERT_NE(nullptr, wizard) << "no wizard runs";
    wizard->SourceCombo()->SelectDataSource(wizard->ChosenSource());
    wizard->AttrTree()->ClearSelection();
    TKRTreeItemList* items = wizard->AttrTree()->Items();
    for (TKRCustomTreeItem* item = items->Count() ? items->GetItem(0) : nullptr; item;
         item = item->NextItem()) {
      auto* shown = dynamic_cast<TKRTreeItem*>(item);
      if (shown && shown->Text() == kProductPrice && !chosen) {
        shown->SetSelected(true);
        chosen = true;
      }
    }
  });
  script.Steps.push_back([&] {
    auto* wizard = test::ModalFormOf<TOMDesignPlaceEntityDialog>();
    ASSERT_NE(nullptr, wizard);
    plat::TControl* ok = wizard->ButtonOk;
    const plat::TPoint centre = ok->ClientToScreen({ok->Width() / 2, ok->Height() / 2});
    backend->MouseMove(centre);
    backend->Click(centre);
  });
  const std::vector<TScenarioEntity*> placed = PlaceEntity(*session);
  plat::Application().OnIdle = nullptr;
  EXPECT_FALSE(script.Stalled) << "the wizard was not answered";
  ASSERT_TRUE(chosen) << "the wizard offers no \"" << test::Utf8(kProductPrice) << "\"";
  ASSERT_EQ(1u, placed.size());
  EXPECT_NE(nullptr, dynamic_cast<TDEditField*>(placed[0]));
  EXPECT_EQ(card->DataSource(), placed[0]->DataSource());
  // The field and its caption label.
  EXPECT_EQ(children + 2, card->GetChildCount());
  EXPECT_EQ(2, priceFields(*card));

  card->SaveForm();
  session->Selection()->SetSelected(nullptr);
  session->SetEditMode(false);
  FreeEntity(card);
  Settle();
  TDesignCustomForm* again = openCard();
  ASSERT_NE(nullptr, again);
  EXPECT_EQ(2, priceFields(*again));
  FreeEntity(again);
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

// The example's data start killed at random points: the client program builds the example in a
// folder of the test's, is killed (SIGKILL) a few times while it works, and then runs to its end.
// The folder ends with one whole example: nothing lost, nothing doubled.
class ExampleKillTest : public ExampleAppTest {
 protected:
  ExampleKillTest() { BuildInSetUp = false; }

  void SetUp() override {
    ExampleAppTest::SetUp();
    if (HasFatalFailure()) return;
    // The folder's configuration as this fixture wrote it, with the example asked for and a
    // program name of the test's own (no other running program holds it).
    std::string config = Get("config.ini");
    const std::size_t common = config.find("[common]\n");
    ASSERT_NE(std::string::npos, common);
    config.insert(common + 9, "appname=korvalenta-example-kill-" + std::to_string(::getpid()) + "\n");
    config += "[Example]\nBuild=1\n";
    Put("config.ini", config);
  }

  // Starts the data start in the folder; its output goes to "program.log".
  plat::TProcess StartDataStart() {
    const int output = ::open(SystemPath("program.log").c_str(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    plat::TProcessStartup startup;
    startup.CurrentDirectory = Path();
    startup.StdError = output;
    startup.StdOutput = output;
    plat::TProcess process = plat::CreateProcess(test::kKorvalenta, {kDataStartOption}, startup);
    ::close(output);
    return process;
  }
};

// A start stopped after the designer's model was saved but before it reached the data: the
// folder's data as before the example with the example's model saved. Run again, the start
// gives the data the model (users' logins see the classes) and builds the whole example.
TEST_F(ExampleKillTest, AModelSavedButNotAppliedIsAppliedWhenRunAgain) {
  namespace fs = std::filesystem;
  const std::string config = Get("config.ini");
  const std::string withExample = "[Example]\nBuild=1\n";
  const std::size_t example = config.rfind(withExample);
  ASSERT_NE(std::string::npos, example);
  Put("config.ini", config.substr(0, example));
  plat::TProcess plain = StartDataStart();
  ASSERT_EQ(plat::wrSignaled, plain.WaitFor(300000));
  ASSERT_EQ(kExitOk, plain.ExitCode()) << Get("program.log");
  // The data without the example, kept beside the folder.
  const fs::path before = SystemPath().string() + "-before";
  fs::remove_all(before);
  fs::copy(SystemPath(), before, fs::copy_options::recursive);
  Put("config.ini", config);
  plat::TProcess full = StartDataStart();
  ASSERT_EQ(plat::wrSignaled, full.WaitFor(300000));
  ASSERT_EQ(kExitOk, full.ExitCode()) << Get("program.log");
  // Everything but the saved model goes back to before the example.
  for (const fs::directory_entry& entry : fs::directory_iterator(SystemPath())) {
    const std::string name = entry.path().filename().string();
    if (name == "meta" || name == "config.ini" || name == "program.log") continue;
    fs::remove_all(entry.path());
    if (fs::exists(before / name)) {
      fs::copy(before / name, entry.path(), fs::copy_options::recursive);
    }
  }
  fs::remove_all(before);
  plat::TProcess again = StartDataStart();
  ASSERT_EQ(plat::wrSignaled, again.WaitFor(300000)) << "the data start did not end";
  ASSERT_EQ(kExitOk, again.ExitCode()) << Get("program.log");
  OpenRegistry();
  ExpectWholeExample();
}

TEST_F(ExampleKillTest, ADataStartKilledMidwayFinishesTheExampleWhenRunAgain) {
  std::mt19937 random(static_cast<unsigned>(::getpid()));
  // Kills spread over the run: the standard data, the classes, the objects, the forms.
  std::uniform_int_distribution<int> delay(300, 9000);
  for (int round = 0; round < 4; ++round) {
    plat::TProcess process = StartDataStart();
    const int ms = delay(random);
    if (process.WaitFor(static_cast<std::uint32_t>(ms)) == plat::wrSignaled) {
      ASSERT_EQ(kExitOk, process.ExitCode()) << "round " << round << ": " << Get("program.log");
      continue;
    }
    process.Terminate();
  }
  plat::TProcess last = StartDataStart();
  ASSERT_EQ(plat::wrSignaled, last.WaitFor(300000)) << "the last data start did not end";
  ASSERT_EQ(kExitOk, last.ExitCode()) << Get("program.log");
  OpenRegistry();
  ExpectWholeExample();
}

}  // namespace
}  // namespace kr


namespace kr {
namespace {

// The price list: the data start makes it over the products, and printed it lists them in a
// table on as many pages as they need after its title sheet.
class ExamplePriceListTest : public ExampleDesktopTest {
 protected:
  void SetUp() override {
    ExampleDesktopTest::SetUp();
    if (HasFatalFailure()) return;
    // The reports go to the test's folder, whose viewer is the stand-in, which notes how it was
    // started.
    std::filesystem::create_symlink(test::kFakeLauncher, SystemPath(kReportViewerFile));
    Log = SystemPath("launches.log").string();
    LogEnv.emplace("KR_FAKE_LAUNCH_LOG", Log);
  }
  void TearDown() override {
    StopSession();
    LogEnv.reset();
    ExampleDesktopTest::TearDown();
  }

  // The price list of the open facade.
  static std::unique_ptr<TOMFormAddr> PriceList() {
    const TDeclaration& decl = *GlobalTransactionEngine().CurrentDeclaration();
    TOMType* product = OMGlobal().TypeByIDT(decl.Types->TypeByName(kProductClass)->IDT);
    TOMForm* form = nullptr;
    while (product && product->NextForm(form)) {
      const TFormDecl* formDecl = form->GetFormDecl();
      if (!form->IsDeleted() && formDecl && formDecl->Name == kPriceListForm &&
          formDecl->FormType == ftReport) {
        return form->FormAddr();
      }
    }
    return nullptr;
  }

  // One printed page of a report file: the texts of its elements in the file's order.
  using TPrintedPage = std::vector<std::string>;
  static std::vector<TPrintedPage> ReadReport(const std::string& file) {
    std::ifstream in(plat::AnsiToUtf8(file), std::ios::binary);
    std::vector<TPrintedPage> pages;
    const std::regex text("text=\"([^\"]*)\"");
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("page size=", 0) == 0) pages.emplace_back();
      std::smatch match;
      if (!pages.empty() && std::regex_search(line, match, text)) pages.back().push_back(match[1]);
    }
    return pages;
  }
  // The products a page lists: the name of each row, in order, each after its row number and
  // followed by its category, its price and its arrival. The row numbers go on from `number`.
  static std::vector<std::string> Rows(const TPrintedPage& page, int& number) {
    std::map<std::string, TExampleProduct> products;
    for (int i = 0; i < ExampleProductCount(); ++i) {
      products.emplace(ExampleProduct(i).Name, ExampleProduct(i));
    }
    std::vector<std::string> rows;
    for (std::size_t i = 0; i < page.size(); ++i) {
      const auto product = products.find(page[i]);
      if (product == products.end()) continue;
      rows.push_back(page[i]);
      SCOPED_TRACE(test::Utf8(page[i]));
      ++number;
      if (i == 0 || i + 3 >= page.size()) {
        ADD_FAILURE() << "a row cut short";
        continue;
      }
      EXPECT_EQ(std::to_string(number), page[i - 1]);
      EXPECT_TEXT_EQ(product->second.Category, page[i + 1]);
      char price[32];
      std::snprintf(price, sizeof price, "%.2f", product->second.Price);
      std::string shown = price;
      std::replace(shown.begin(), shown.end(), '.', ',');
      EXPECT_TEXT_EQ(shown, page[i + 2]);
      EXPECT_TEXT_EQ(product->second.Arrival, page[i + 3]);
    }
    return rows;
  }
  static std::size_t Count(const TPrintedPage& page, const std::string& text) {
    return static_cast<std::size_t>(std::count(page.begin(), page.end(), text));
  }
  // Every page of the table sheet: the running titles with the page's number and the table's
  // captions on each, the report's header on the first only, the footer on the last only.
  static void ExpectTablePages(const std::vector<TPrintedPage>& pages) {
    for (std::size_t i = 1; i < pages.size(); ++i) {
      SCOPED_TRACE("page " + std::to_string(i + 1));
      const TPrintedPage& page = pages[i];
      EXPECT_EQ(1u, Count(page, std::string(kRootCategory) + ". " + kPriceListForm));
      for (const char* caption :
           {"№", kProductName, kProductCategory, kProductPrice, kProductArrival}) {
        EXPECT_EQ(1u, Count(page, caption)) << test::Utf8(caption);
      }
      // The page number the last text, after its caption.
      ASSERT_GE(page.size(), 2u);
      EXPECT_TEXT_EQ("Страница", page[page.size() - 2]);
      EXPECT_EQ(std::to_string(i + 1), page.back());
      // The header's title and the bottom running title's name, or the running title's alone.
      EXPECT_EQ(i == 1 ? 2u : 1u, Count(page, kPriceListForm));
      EXPECT_EQ(i + 1 == pages.size() ? 1u : 0u, Count(page, "Цены указаны в рублях."));
    }
  }

  std::string Log;
  std::optional<test::TScopedEnv> LogEnv;
};

// The price list as the data start made it: a title sheet and the sheet of the table (the
// product's name, category, price and arrival as framed fields of its data row). Printed over
// every product it lists each once, in the table's pages after the title page, and the viewer
// is started on the file. A second data start leaves the price list as it was.
TEST_F(ExamplePriceListTest, ThePriceListPrintsEveryProductOnceOnItsTablePages) {
  BuildExample();
  TClientSession* session = StartSession("user");
  ASSERT_NE(nullptr, session);
  std::unique_ptr<TOMFormAddr> address = PriceList();
  ASSERT_NE(nullptr, address) << "no price list";
  TFormLoadParams request;
  request.SetValue(std::move(address));
  session->RegisterForm(request);
  Settle();
  auto* form = dynamic_cast<TReportForm*>(request.Entity);
  ASSERT_NE(nullptr, form);
  form->Folder = Path();
  const std::vector<TCustomScenarioEntity*> sheets = form->Pages();
  ASSERT_EQ(2u, sheets.size());
  // The table of the second sheet: a data row of four framed text fields over the form's list.
  std::vector<TReportField*> fields;
  std::function<void(TCustomScenarioEntity&)> collect = [&](TCustomScenarioEntity& entity) {
    for (int i = 0; i < entity.GetChildCount(); ++i) {
      TCustomScenarioEntity* child = entity.GetChild(i);
      if (auto* field = dynamic_cast<TReportField*>(child)) fields.push_back(field);
      collect(*child);
    }
  };
  collect(*sheets[0]);
  EXPECT_TRUE(fields.empty()) << "the title sheet holds no field";
  collect(*sheets[1]);
  // The row number and the four attributes in the data row; the page number at the bottom.
  ASSERT_EQ(6u, fields.size());
  for (TReportField* field : fields) {
    ASSERT_NE(nullptr, field->ReportLabel());
    if (dynamic_cast<TDPPrintPageNum*>(field->DataPart())) {
      EXPECT_EQ(nullptr, field->DataSource());
      continue;
    }
    EXPECT_EQ(form->DataSource(), field->DataSource());
    EXPECT_EQ(1, field->ReportLabel()->FrameWidth());
    EXPECT_TRUE(field->CheckPlacement()) << "in the data row of the table";
  }
  EXPECT_NE(nullptr, dynamic_cast<TDPPrintLineNum*>(fields[0]->DataPart()));

  form->GenerateReport();
  const std::string file = form->LastReportFile();
  FreeEntity(form);
  Settle();
  ASSERT_FALSE(file.empty());
  const std::vector<TPrintedPage> pages = ReadReport(file);
  // The title page, then the table over 108 products: 48 rows under the header of the first
  // table page, 51 on a full page, the rest and the footer on the last.
  ASSERT_EQ(4u, pages.size());
  EXPECT_EQ(1u, Count(pages[0], kPriceListForm));
  EXPECT_EQ(1u, Count(pages[0], kRootCategory));
  ExpectTablePages(pages);
  std::vector<std::size_t> perPage;
  std::multiset<std::string> listed;
  int number = 0;
  for (std::size_t i = 1; i < pages.size(); ++i) {
    SCOPED_TRACE("page " + std::to_string(i + 1));
    const std::vector<std::string> rows = Rows(pages[i], number);
    perPage.push_back(rows.size());
    listed.insert(rows.begin(), rows.end());
  }
  EXPECT_EQ((std::vector<std::size_t>{48, 51, 9}), perPage);
  ASSERT_EQ(static_cast<std::size_t>(ExampleProductCount()), listed.size());
  for (int i = 0; i < ExampleProductCount(); ++i) {
    EXPECT_EQ(1u, listed.count(ExampleProduct(i).Name)) << i;
  }
  const std::vector<test::TFakeLaunch> launches = test::WaitForFakeLaunches(Log, 1);
  ASSERT_EQ(1u, launches.size());
  EXPECT_EQ(std::vector<std::string>{plat::AnsiToUtf8(file)}, launches[0].Args);
}

// Gives every report form the session opens the test's folder to print into.
class TReportFolder : public TObject {
 public:
  std::string Folder;
  int Opened = 0;
  void Registered(TObject*, std::intptr_t parameter) {
    auto* request = reinterpret_cast<TFormLoadParams*>(parameter);
    if (auto* form = request ? dynamic_cast<TReportForm*>(request->Entity) : nullptr) {
      form->Folder = Folder;
      ++Opened;
    }
  }
};

// The desktop's button "Прайс-лист" at the grid's right edge, in the row of the list's buttons
// and apart from them, prints the price list of the
// category chosen in the tree: a top-level one and one nested in another, each with products
// of its own. The table lists that category's products only, numbered from 1, on the page after
// the title page, whose number its bottom running title shows; the report form goes again.
TEST_F(ExamplePriceListTest, TheDesktopsButtonPrintsTheChosenCategorysProducts) {
  TDesignDesktop* desktop = OpenDesktop("user");
  ASSERT_NE(nullptr, desktop);
  auto* button = ChildOf<TDReportButton>(*desktop);
  ASSERT_NE(nullptr, button);
  ASSERT_NE(nullptr, button->Button());
  EXPECT_TEXT_EQ(kPriceListForm, button->Button()->Text().Text());
  const std::unique_ptr<TOMFormAddr> priceList = PriceList();
  ASSERT_NE(nullptr, priceList);
  ASSERT_NE(nullptr, button->FormAddr());
  EXPECT_TRUE(button->FormAddr()->IsEqualTo(*priceList));
  ASSERT_NE(nullptr, button->AttrAddr());
  EXPECT_EQ(AttrIDA(kCategoryClass, kCategoryProducts), button->AttrAddr()->IDA);
  // In the row of the grid's buttons, right of them, its right edge the grid's.
  auto* grid = ChildOf<TDGrid>(*desktop);
  ASSERT_NE(nullptr, grid);
  const plat::TRect print = button->Button()->BoundsRect();
  EXPECT_EQ(grid->Control()->BoundsRect().Right, print.Right);
  for (int i = 0; i < desktop->GetChildCount(); ++i) {
    auto* other = dynamic_cast<TDActionButton*>(desktop->GetChild(i));
    if (!other || other == button || !other->Button()) continue;
    const plat::TRect bounds = other->Button()->BoundsRect();
    EXPECT_EQ(bounds.Top, print.Top);
    EXPECT_LT(bounds.Right, print.Left);
  }
  auto* tree = ChildOf<TDPTree>(*desktop);
  ASSERT_NE(nullptr, tree);

  TReportFolder folder;
  folder.Folder = Path();
  Session()->FormRegisteredSignal().Connect(
      SignalHandler<&TReportFolder::Registered>(&folder));
  const int forms = Session()->GetFormCount();
  std::size_t printed = 0;
  for (const std::string& category : {std::string("Напитки"), std::string("Соки")}) {
    SCOPED_TRACE(test::Utf8(category));
    // The category's node: at the top level, or under its parent, opened.
    TKRCustomTreeItem* node = nullptr;
    TKRTreeItemList* top = tree->Control()->Items();
    for (int i = 0; i < top->Count() && !node; ++i) {
      TKRCustomTreeItem* item = top->GetItem(i);
      if (TreeTexts(top)[static_cast<std::size_t>(i)] == category) {
        node = item;
        continue;
      }
      item->SetExpanded(true);
      Settle();
      const std::vector<std::string> inner = TreeTexts(item->ChildList());
      for (std::size_t j = 0; j < inner.size(); ++j) {
        if (inner[j] == category) node = item->ChildList()->GetItem(static_cast<int>(j));
      }
    }
    ASSERT_NE(nullptr, node);
    tree->Control()->SelectItem(node);
    Settle();
    button->RefreshView();
    ASSERT_TRUE(button->Button()->Enabled());
    button->DoClick();
    Settle();
    EXPECT_EQ(forms, Session()->GetFormCount()) << "the report form went";
    const std::vector<test::TFakeLaunch> launches = test::WaitForFakeLaunches(Log, ++printed);
    ASSERT_EQ(printed, launches.size());
    ASSERT_EQ(1u, launches.back().Args.size());
    const std::vector<TPrintedPage> pages = ReadReport(plat::Utf8ToAnsi(launches.back().Args[0]));
    ASSERT_EQ(2u, pages.size());
    ExpectTablePages(pages);
    int number = 0;
    const std::vector<std::string> rows = Rows(pages[1], number);
    std::multiset<std::string> expected;
    for (int i = 0; i < ExampleProductCount(); ++i) {
      if (ExampleProduct(i).Category == category) expected.insert(ExampleProduct(i).Name);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, std::multiset<std::string>(rows.begin(), rows.end()));
  }
  EXPECT_EQ(2, folder.Opened);
  Session()->FormRegisteredSignal().DisconnectObject(&folder);
}

}  // namespace
}  // namespace kr
