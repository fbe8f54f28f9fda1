/*
 * Runs the type dialog and the type list panel on the fixture's declaration and checks what they
 * show and what they write into it. A dialog gets a type to edit or an ancestor to derive from
 * before it is shown, because showing it loads the fields. The dialog tests then read the fields,
 * or set a name and call ApplyValues themselves. The list tests add a loaded panel on top of the
 * same fixture, select a type through its manager and drive its actions by the tool bar or
 * directly.
 */
#include "designer_om/classes/type_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_combos.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/actions/popup_menu.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "../variables/vars_model.h"

namespace kr::test {
namespace {

class TypeDialogTest : public VarsDesignerTest {
 protected:
  // A dialog on the desktop, loaded by its first show.
  std::unique_ptr<TOMTypeDialog> OpenDialog(std::int32_t typeIDT, std::int32_t ancestorIDT) {
    auto dialog = std::make_unique<TOMTypeDialog>();
    // An id of 0 stands for "not given", so a caller passes either the edited type or the
    // ancestor. Both have to be set before Show, which loads the fields from them.
    if (typeIDT) dialog->SetTypeAddr(std::make_unique<TOMTypeAddr>(typeIDT));
    if (ancestorIDT) dialog->SetAncestor(std::make_unique<TOMTypeAddr>(ancestorIDT));
    dialog->SetParent(Desktop.get());
    Show(dialog.get());
    return dialog;
  }
  std::int32_t TypeCount() { return Decl().Types->Count(); }
};

// What the dialog shows for a type it edits or an ancestor it derives from.
TEST_F(TypeDialogTest, LoadingShowsTheTypeOrTheAncestor) {
  struct Case {
    const char* what;
    std::int32_t type, ancestor;
    const char* caption;
    const char* name;
    bool exactness;
    int templateKind;
    const char* ancestorText;
  };
  // The exactness row is expected for numbers and dates but not for strings. Template kind 1 goes
  // with strings, 2 with numbers and 3 with dates.
  const Case cases[] = {
      {"edited string type", 0, 0, "Свойства типа", "Артикул", false, 1, "строка"},
      {"edited number type", 0, 0, "Свойства типа", "Сумма", true, 2, "Числовые типы"},
      {"edited date type", 0, 0, "Свойства типа", "Срок", true, 3, "Дата"},
      {"new from \"Число\", which exists", 0, 0, "Создание нового типа", "", true, 2, "Число"},
      {"new from the string type", 0, kString, "Создание нового типа", "", false, 1, "строка"},
  };
  // Filled here: the ids come from the fixture.
  const std::int32_t types[] = {CodeType, SumType, TermType, 0, 0};
  // Runs parallel to cases and types: row i takes types[i] and ancestors[i], exactly one of which
  // is nonzero. Row 3 therefore derives from id 15 and row 4 from the string type. A row added to
  // cases needs an entry in both arrays.
  const std::int32_t ancestors[] = {0, 0, 0, 15, kString};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    auto dialog = OpenDialog(types[i], ancestors[i]);
    EXPECT_TEXT_EQ(c.caption, dialog->GetCaption()->Text());
    EXPECT_EQ(c.exactness, dialog->ExactnessShown());
    EXPECT_EQ(c.exactness, dialog->ExactnessCombo()->Visible());
    EXPECT_EQ(c.templateKind, dialog->TemplateField()->Kind());
    // Only a part of the text is matched, so the field may show more than the ancestor's name.
    EXPECT_NE(std::string::npos, dialog->AncestorField()->Text().Text().find(c.ancestorText))
        << Utf8(dialog->AncestorField()->Text().Text());
    const std::string name = dialog->NameEdit()->Text().Text();
    if (types[i]) {
      EXPECT_TEXT_EQ(c.name, name);
    } else {
      // A new type's name is the ancestor's, made unique among the type names.
      EXPECT_NE(Decl().TypeByIDT(ancestors[i])->Name, name);
      // Position 0 means that the name starts with the ancestor's. With the inequality above,
      // something must have been appended, so neither a plain copy nor an unrelated free name
      // passes.
      EXPECT_EQ(0u, name.find(Decl().TypeByIDT(ancestors[i])->Name)) << Utf8(name);
      EXPECT_TRUE(Decl().Types->IsTypeNameFree(name, nullptr)) << Utf8(name);
    }
  }
}

TEST_F(TypeDialogTest, EditingKeepsTheTemplateAndTheHiddenExactness) {
  auto dialog = OpenDialog(CodeType, 0);
  EXPECT_TEXT_EQ("|s|*|", dialog->TemplateField()->GetTemplate());
  dialog->NameEdit()->SetTextSilently("Код товара");
  dialog->ApplyValues();
  const TType& code = DeclType(CodeType);
  EXPECT_TEXT_EQ("Код товара", code.Name);
  // The string's exactness (its length) has no row in the dialog: it stays as it was.
  EXPECT_EQ(20, code.Exactness);
  // The dialog's template is stored as the type's IOMask, and a mere renaming must write back the
  // string that was loaded.
  EXPECT_TEXT_EQ("|s|*|", code.IOMask);
}

TEST_F(TypeDialogTest, NameErrorsWriteNothing) {
  struct Case {
    std::int32_t type;  // 0: a new type derived from "Сумма"
    const char* name;
    const char* error;
  };
  // In type, 1 only marks editing and is no id: both modes use SumType, once as the edited type
  // and once as the ancestor. "Срок" is the name of TermType, so it clashes in both.
  const Case cases[] = {
      {0, "", "Имя не может быть пустым"},
      {0, "Срок", "Имя не уникально"},
      {1, "", "Имя не может быть пустым"},
      {1, "Срок", "Имя не уникально"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type ? "edit " : "new ") + Utf8(c.name));
    const std::int32_t before = TypeCount();
    auto dialog = OpenDialog(c.type ? SumType : 0, c.type ? 0 : SumType);
    dialog->NameEdit()->SetTextSilently(c.name);
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.error);
    // A refused name leaves no trace: no type is added, SumType keeps its name, and UpdateDepth is
    // back at 0 although ApplyValues left by an exception.
    EXPECT_EQ(before, TypeCount());
    EXPECT_TEXT_EQ("Сумма", DeclType(SumType).Name);
    EXPECT_EQ(0, Global().UpdateDepth);
  }
  // Its own name is no clash when editing.
  auto dialog = OpenDialog(SumType, 0);
  EXPECT_NO_THROW(dialog->ApplyValues());
  EXPECT_TEXT_EQ("Сумма", DeclType(SumType).Name);
}

class TypeListTest : public TypeDialogTest {
 protected:
  void SetUp() override {
    TypeDialogTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // panel would be built on a half-made fixture.
    if (HasFatalFailure()) return;
    Panel = std::make_unique<TOMTypeListPanel>();
    ShowPanel(Panel.get());
    Panel->LoadValues();
    Run();
  }
  void TearDown() override {
    // The panel works on what the base fixture prepared, so it has to go before the base tears
    // that down.
    Panel.reset();
    TypeDialogTest::TearDown();
  }
  void Select(std::int32_t idt) {
    TOMTypeAddr address(idt);
    Panel->Manager()->SelectType(&address);
    Run();
  }

  std::unique_ptr<TOMTypeListPanel> Panel;
};

TEST_F(TypeListTest, ActionsFollowTheSelection) {
  TKRAction* actions[] = {Panel->CreateAction(), Panel->PropsAction(), Panel->DeleteAction()};
  // Creation is disabled too, since the selected type is what a new type derives from.
  for (TKRAction* action : actions) EXPECT_FALSE(action->Enabled()) << "nothing selected";
  Select(SumType);
  for (TKRAction* action : actions) EXPECT_TRUE(action->Enabled());
  // The pop-up menu: create, properties, a separator, delete.
  plat::TMenuItem& items = *Panel->PopupMenu()->Items();
  // This check is fatal because the lines below index the items up to 3.
  ASSERT_EQ(4, items.Count());
  EXPECT_EQ(Panel->CreateAction(), items.Items(0)->Action());
  EXPECT_EQ(Panel->PropsAction(), items.Items(1)->Action());
  EXPECT_TRUE(static_cast<TKRMenuItem*>(items.Items(2))->IsSeparator());
  EXPECT_EQ(Panel->DeleteAction(), items.Items(3)->Action());
}

TEST_F(TypeListTest, CreateByTheToolBarSelectsTheNewType) {
  Select(SumType);
  const std::int32_t before = TypeCount();
  // The answers are prepared before the click that opens the modal dialog. The edit is passed as a
  // function because the dialog does not exist yet at this point.
  TypeInto([] { return ModalFormOf<TOMTypeDialog>()->NameEdit(); }, "Цена со скидкой");
  ClickOk<TOMTypeDialog>();
  Click(ToolButton(Panel->ToolBar(), Panel->CreateAction()));
  Run();
  ASSERT_EQ(before + 1, TypeCount());
  TType* made = Decl().Types->TypeByName("Цена со скидкой");
  ASSERT_NE(nullptr, made);
  // The type selected when the action ran becomes the ancestor and gives its kind; afterwards the
  // selection moves to the new type.
  EXPECT_TRUE(made->ISA(&DeclType(SumType)));
  EXPECT_EQ(made->Kind, DeclType(SumType).Kind);
  TOMTypeAddr* selected = Panel->Manager()->GetSelectedType();
  ASSERT_NE(nullptr, selected);
  EXPECT_EQ(made->IDT, selected->IDT);
}

TEST_F(TypeListTest, DeleteRemovesTheType) {
  Select(TermType);
  Panel->DeleteAction()->Execute();
  Run();
  // A deleted type can still be reached by its id and is only marked, so its absence from the tree
  // is checked separately.
  EXPECT_TRUE(DeclType(TermType).Deleted);
  TOMTypeAddr term(TermType);
  EXPECT_EQ(nullptr, FindEntityTreeItem(*Panel->Tree(), &term)) << "the tree was refilled";
  TOMTypeAddr* selected = Panel->Manager()->GetSelectedType();
  // Whether another type is selected after the deletion is left open. The action must be enabled
  // exactly when something is selected, and that must not be the deleted type.
  EXPECT_EQ(selected != nullptr, Panel->DeleteAction()->Enabled());
  if (selected) {
    EXPECT_NE(TermType, selected->IDT);
  }
  EXPECT_EQ(0, Global().UpdateDepth);
}

}  // namespace
}  // namespace kr::test
