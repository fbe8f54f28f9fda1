/*
 * Drives the form list panel the way a user would, by selecting tree items and executing the
 * panel's actions, and then checks both the tree and the model behind it. A test builds a panel
 * for one class with ListOf, selects with Select, runs an action and looks the results up again
 * through Item, Form and Type. Actions that open a modal dialog need their steps queued through
 * Step beforehand, because Execute does not return until the dialog is done. File dialogs are
 * replaced by hooks installed for the length of a test.
 */
#include "designer_om/forms/form_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "designer_om/forms/form_dialogs.h"
#include "forms_model.h"
#include "platform/file.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using test::FormsTest;

// The fixture keeps one panel at a time, and Item and Select work on the current one.
class FormListTest : public FormsTest {
 protected:
  // The panel is released before the base fixture takes down what it was built on. A popup window
  // still around is deleted here because it is reached through a static Instance and would
  // otherwise carry over into the next test.
  void TearDown() override {
    Panel.reset();
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    FormsTest::TearDown();
  }

  // A second call in the same test destroys the previous panel, so references and tree items taken
  // from it must not be used afterwards.
  TOMFormListPanel& ListOf(std::int32_t idt) {
    Panel = std::make_unique<TOMFormListPanel>();
    Panel->SetTypeAddr(ClassAddr(idt));
    return *Panel;
  }
  // Returns null for a form the tree does not show; tests use that to check absence as well as
  // presence.
  TKRCustomTreeItem* Item(std::int32_t idt, const TGUID& guid) {
    return ItemOf(*Panel->Tree(), idt, guid);
  }
  // The assertion leaves this helper but not the calling test, which goes on with the selection it
  // had before.
  void Select(TKRCustomTreeItem* item) {
    ASSERT_NE(nullptr, item);
    Panel->Tree()->SelectItem(item);
  }
  // The image of column 1..4 of the item.
  static std::string ColumnImage(TKRCustomTreeItem* item, int column) {
    // The item may be null or of another item type, and the cast then gives null. That case, a
    // column without a value and a value without images all end in an empty string, which the
    // tables below use for "no image".
    auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
    TKRItemValue* value = treeItem ? treeItem->ValueAt(column) : nullptr;
    TKRImageContainer* image = value && value->ImageCount() > 0 ? value->ImageContainer(0) : nullptr;
    return image ? image->ImageAddr() : std::string();
  }
  // Steps run in the order they are queued, one closure per stage of the dialog.
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // Typed text goes to the backend and not to a given control, so the edit has to take the focus
  // first.
  void TypeInto(TKREdit* edit, const std::string& text) {
    edit->SetFocus();
    Backend->TypeText(test::Utf8(text));
  }

  std::unique_ptr<TOMFormListPanel> Panel;
};

// The subclass shows the forms of its ancestor as inherited, the overridden one as such, and its
// own without a mark, each under the group of its form type; deleted forms are not listed.
TEST_F(FormListTest, GroupsFormsByTypeWithInheritanceMarks) {
  TOMFormListPanel& panel = ListOf(Model.Vip);
  struct Case {
    const TGUID* Guid;
    const char* Group;
    const char* Suffix;
  };
  // CardForm is the one form overridden in the subclass and VipDesktop the one it owns; the other
  // three come from the ancestor untouched.
  const Case cases[] = {
      {&CardForm, "Формы данных", " (переопределена)"},
      {&ListForm, "Формы данных", " (унаследована)"},
      {&Journal, "Формы данных", " (унаследована)"},
      {&ReportForm, "Отчетные", " (унаследована)"},
      {&VipDesktop, "Рабочие столы", ""},
  };
  for (const Case& c : cases) {
    TKRCustomTreeItem* item = Item(Model.Vip, *c.Guid);
    ASSERT_NE(nullptr, item) << c.Group;
    // The expected text starts from the model's own caption, so only the suffix is fixed here.
    EXPECT_TEXT_EQ(EntityCaption(&Form(Model.Vip, *c.Guid)) + c.Suffix, ItemText(item));
    EXPECT_TEXT_EQ(c.Group, ItemText(item->GetParentItem()));
  }
  EXPECT_EQ(nullptr, Item(Model.Vip, OldForm));
  // The five forms fall into three groups, data, reports and desktops, and only groups are counted
  // at the top level. A form type without forms gets no group, which the next check confirms for
  // ftConstruct.
  EXPECT_EQ(3, panel.Tree()->Items()->Count());
  EXPECT_EQ(nullptr, panel.Manager()->GroupItem(ftConstruct));
}

// What the actions offer follows the selection.
TEST_F(FormListTest, ActionsFollowTheSelection) {
  // The four FormActions share one flag because they need a selected form of whatever type; the
  // purpose flags depend on the form's view kind, and the override flags on where the form comes
  // from.
  struct Case {
    const char* Name;
    std::int32_t Class;
    const TGUID* Guid;  // nil: the group of GroupType, or nothing when that is 0
    int GroupType;
    const char* CreateCaption;
    bool FormActions;
    bool ObjectPurposes, ListPurposes, Override, CancelOverride;
  };
  // In the last two rows the class is the subclass: the inherited ListForm offers Override and the
  // list purposes, while the overridden CardForm offers CancelOverride and the object purposes. A
  // class's own form offers neither override action.
  const Case cases[] = {
      {"nothing", Model.Client, nullptr, 0, "Создать форму", false, false, false, false, false},
      {"report group", Model.Client, nullptr, ftReport, "Создать отчетную форму", false, false,
       false, false, false},
      {"object data form", Model.Client, &CardForm, 0, "Создать дизайнерскую форму", true, true,
       false, false, false},
      {"list data form", Model.Client, &ListForm, 0, "Создать дизайнерскую форму", true, false,
       true, false, false},
      {"report form", Model.Client, &ReportForm, 0, "Создать отчетную форму", true, false, false,
       false, false},
      {"desktop", Model.Vip, &VipDesktop, 0, "Создать рабочий стол", true, false, false, false,
       false},
      {"inherited", Model.Vip, &ListForm, 0, "Создать дизайнерскую форму", true, false, true,
       true, false},
      {"overridden", Model.Vip, &CardForm, 0, "Создать дизайнерскую форму", true, true, false,
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Every case gets a fresh panel, so no selection is left from the case before.
    TOMFormListPanel& panel = ListOf(c.Class);
    if (c.Guid) {
      Select(Item(c.Class, *c.Guid));
    } else if (c.GroupType) {
      Select(panel.Manager()->GroupItem(c.GroupType));
    }
    EXPECT_TRUE(panel.CreateAction()->Visible());
    EXPECT_TEXT_EQ(c.CreateCaption, panel.CreateAction()->Caption());
    for (TKRAction* action : {panel.DeleteAction(), panel.PropsAction(), panel.EditAction(),
                              panel.ExportAction()})
      EXPECT_EQ(c.FormActions, action->Visible()) << test::Utf8(action->Caption());
    // Import stays available without a form, but its meaning changes: with a form selected it
    // replaces that form's resource, otherwise it adds a form to the class.
    EXPECT_TEXT_EQ(c.FormActions ? "Импорт ресурса в указанную форму" : "Импорт формы",
                   panel.ImportAction()->Caption());
    // Purposes 0 and 1 belong to object forms, 2 and 3 to list forms, and each pair is shown or
    // hidden together.
    EXPECT_EQ(c.ObjectPurposes, panel.PurposeAction(0)->Visible());
    EXPECT_EQ(c.ObjectPurposes, panel.PurposeAction(1)->Visible());
    EXPECT_EQ(c.ListPurposes, panel.PurposeAction(2)->Visible());
    EXPECT_EQ(c.ListPurposes, panel.PurposeAction(3)->Visible());
    EXPECT_EQ(c.Override, panel.OverrideAction()->Visible());
    EXPECT_EQ(c.CancelOverride, panel.CancelOverrideAction()->Visible());
  }
  // A class that no longer exists offers nothing to create.
  TOMFormListPanel& gone = ListOf(4000);
  EXPECT_FALSE(gone.CreateAction()->Visible());
  EXPECT_EQ(0, gone.Tree()->Items()->Count());
}

// Override and its cancel are opposites, so the test makes the round trip from inherited to
// overridden and back. The item is looked up anew after each action, which keeps the test
// independent of whether the panel reuses its tree items.
TEST_F(FormListTest, OverrideAndItsCancelChangeTheMark) {
  TOMFormListPanel& panel = ListOf(Model.Vip);
  Select(Item(Model.Vip, ListForm));
  // Taken before the override; both later texts are built on it, so the caption itself has to
  // survive the round trip.
  const std::string caption = EntityCaption(&Form(Model.Vip, ListForm));
  ASSERT_TRUE(panel.OverrideAction()->Execute());
  EXPECT_TEXT_EQ(caption + " (переопределена)", ItemText(Item(Model.Vip, ListForm)));
  EXPECT_TRUE(Form(Model.Vip, ListForm).IsOverridden());
  EXPECT_TRUE(panel.CancelOverrideAction()->Visible());
  EXPECT_FALSE(panel.OverrideAction()->Visible());

  // There is no new Select here: the panel must keep the form selected through the override, or
  // the cancel would have nothing to act on.
  ASSERT_TRUE(panel.CancelOverrideAction()->Execute());
  EXPECT_TEXT_EQ(caption + " (унаследована)", ItemText(Item(Model.Vip, ListForm)));
  EXPECT_TRUE(Form(Model.Vip, ListForm).IsInherited());
  EXPECT_TRUE(panel.OverrideAction()->Visible());
}

// A form serves as the class's default form only for the purposes of its view kind, and the
// columns show which it serves.
TEST_F(FormListTest, DefaultFormsByPurpose) {
  TOMFormListPanel& panel = ListOf(Model.Client);
  Select(Item(Model.Client, ListForm));
  // Object purposes are not offered for a list form, and running them changes nothing.
  EXPECT_FALSE(panel.PurposeAction(0)->Execute());
  EXPECT_FALSE(panel.PurposeAction(1)->Execute());
  // Purpose 2 sets the type's ListForm and purpose 3 its SelectForm, so two different list forms
  // are used to tell the slots apart.
  ASSERT_TRUE(panel.PurposeAction(2)->Execute());
  Select(Item(Model.Client, Journal));
  ASSERT_TRUE(panel.PurposeAction(3)->Execute());
  Select(Item(Model.Client, CardForm));
  // One form may serve several purposes at once, and CardForm takes both object purposes.
  ASSERT_TRUE(panel.PurposeAction(0)->Execute());
  ASSERT_TRUE(panel.PurposeAction(1)->Execute());

  // The defaults are read from the type, which shows that the actions changed the model and not
  // just the columns. Purpose 1 is checked through its column image further down.
  TOMType& client = Type(Model.Client);
  ASSERT_NE(nullptr, client.ListForm());
  EXPECT_TRUE(SameGuid(ListForm, client.ListForm()->FormGUID));
  ASSERT_NE(nullptr, client.SelectForm());
  EXPECT_TRUE(SameGuid(Journal, client.SelectForm()->FormGUID));
  ASSERT_NE(nullptr, client.NewObjectForm());
  EXPECT_TRUE(SameGuid(CardForm, client.NewObjectForm()->FormGUID));

  struct Row {
    const TGUID* Guid;
    const char* Columns[4];
  };
  // Column n shows purpose n - 1. ListForm, made the default for purpose 2, therefore has its
  // image in column 3, which is Columns[2].
  const Row rows[] = {
      {&CardForm, {"new", "edit", "", ""}},
      {&ListForm, {"", "", "scroll", ""}},
      {&Journal, {"", "", "", "view"}},
      {&ReportForm, {"", "", "", ""}},
  };
  for (const Row& row : rows) {
    TKRCustomTreeItem* item = Item(Model.Client, *row.Guid);
    for (int column = 1; column <= 4; ++column)
      EXPECT_EQ(row.Columns[column - 1], ColumnImage(item, column)) << test::Utf8(ItemText(item));
  }
}

// A group exists only while it has forms, so removing the single report form must take the group
// with it.
TEST_F(FormListTest, DeletingTheLastReportFormRemovesItsGroup) {
  TOMFormListPanel& panel = ListOf(Model.Client);
  ASSERT_NE(nullptr, panel.Manager()->GroupItem(ftReport));
  Select(Item(Model.Client, ReportForm));
  ASSERT_TRUE(panel.DeleteAction()->Execute());
  EXPECT_EQ(nullptr, panel.Manager()->GroupItem(ftReport));
  // Deletion marks the form and leaves it in the model, so it can still be found by its GUID.
  EXPECT_TRUE(Form(Model.Client, ReportForm).IsDeleted());
  // The other groups stay with their forms.
  EXPECT_NE(nullptr, Item(Model.Client, CardForm));
  // The selection must not slide onto a neighbouring form, where a second Delete would hit a form
  // the user did not pick.
  EXPECT_FALSE(panel.DeleteAction()->Visible());
}

// Create takes the selected group's type as the dialog's preset; the new form joins that group.
TEST_F(FormListTest, CreateFromAGroupMakesAFormOfItsType) {
  TOMFormListPanel& panel = ListOf(Model.Client);
  Select(panel.Manager()->GroupItem(ftReport));
  // The first step checks the preset and types the name, the second one confirms. The type is a
  // preset that can still be changed, hence the drop button.
  Step([this] {
    auto* dialog = test::ModalFormOf<TFormCreateDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_EQ(ftReport, dialog->TypeCombo()->GetSelectedData());
    EXPECT_TRUE(dialog->TypeCombo()->ShowDropButton());
    TypeInto(dialog->NameEdit(), "Сводка");
  });
  Step([this] {
    auto* dialog = test::ModalFormOf<TFormCreateDialog>();
    ASSERT_NE(nullptr, dialog);
    // Clicks take screen coordinates, so a point just inside the button is converted.
    Backend->Click(dialog->ButtonOk->ClientToScreen({5, 5}));
  });
  ASSERT_TRUE(panel.CreateAction()->Execute());
  EXPECT_FALSE(Script.Stalled);
  // The group is fetched again after the action, as the item from before may be gone.
  TKRCustomTreeItem* group = panel.Manager()->GroupItem(ftReport);
  ASSERT_NE(nullptr, group);
  // The class starts with one report form, and the new one makes two. The loop then searches by
  // text, so the order within the group does not matter.
  ASSERT_EQ(2, group->ChildCount());
  bool found = false;
  for (int i = 0; i < group->ChildCount(); ++i) found |= ItemText(group->Child(i)) == "Сводка";
  EXPECT_TRUE(found);
}

// Edit opens nothing without a client session; the refusal in execution mode is the session
// window test's.
TEST_F(FormListTest, EditWithoutSessionOpensNothing) {
  TOMFormListPanel& panel = ListOf(Model.Client);
  Select(Item(Model.Client, CardForm));
  // The check is that nothing is thrown; the result of Execute is left open.
  EXPECT_NO_THROW(panel.EditAction()->Execute());
}

// A form exported to a file and imported again as a new form of the class is the same form:
// name, type, view kind and resource.
TEST_F(FormListTest, ExportedFormImportsAsTheSameForm) {
  TOMFormListPanel& panel = ListOf(Model.Client);
  // The path has no extension on purpose: the export is expected to add ".krf", as the FileExists
  // check shows.
  const std::string file = Path("карточка");
  Select(Item(Model.Client, CardForm));
  Step([this, file] {
    auto* dialog = test::ModalFormOf<TFormExportDialog>();
    ASSERT_NE(nullptr, dialog);
    EXPECT_TEXT_EQ("Карточка", dialog->FormField()->Text().Text());
    // The dialog proposes the form's name with the extension as the file name.
    EXPECT_TEXT_EQ("Карточка.krf", dialog->FileField()->Text().Text());
    TypeInto(dialog->FileField(), file);
  });
  Step([this] {
    auto* dialog = test::ModalFormOf<TFormExportDialog>();
    ASSERT_NE(nullptr, dialog);
    Backend->Click(dialog->ButtonOk->ClientToScreen({5, 5}));
  });
  ASSERT_TRUE(panel.ExportAction()->Execute());
  ASSERT_FALSE(Script.Stalled);
  ASSERT_TRUE(plat::FileExists(file + ".krf"));

  std::vector<std::string> titles;
  plat::TGuiHooks hooks;
  // Stands in for the user picking the exported file; returning true means a file was chosen.
  hooks.OpenFile = [&](const plat::TFileDialogOptions& options, std::string& name) {
    titles.push_back(options.Title);
    EXPECT_TEXT_EQ(kFormFileFilter, options.Filter);
    name = file + ".krf";
    return true;
  };
  // Declared after the hooks and the titles, so the scope ends before the variables that the hook
  // captures by reference.
  plat::TScopedEngineServices scope(plat::EngineServices().With(hooks));
  // With a form still selected the import would go into that form instead of making a new one.
  panel.Tree()->ClearSelection();
  ASSERT_TRUE(panel.ImportAction()->Execute());
  ASSERT_EQ(1u, titles.size());
  EXPECT_TEXT_EQ("Укажите файл формы для импорта", titles[0]);

  TOMType& client = Type(Model.Client);
  TOMForm* copy = nullptr;
  TOMForm* form = nullptr;
  // NextForm starts from a null pointer and moves the same variable on until it returns false.
  while (client.NextForm(form)) {
    // The copy has the same name as its source, so the GUID is what separates them.
    if (!form->IsDeleted() && !SameGuid(form->FormGUID, CardForm) &&
        form->GetFormDecl()->Name == "Карточка")
      copy = form;
  }
  ASSERT_NE(nullptr, copy);
  TFormDecl* decl = copy->GetFormDecl();
  EXPECT_EQ(ftClass, decl->FormType);
  EXPECT_EQ(fkObject, decl->FormKind);
  TCellHolder original = StoredResource(Form(Model.Client, CardForm));
  TCellHolder imported = StoredResource(*copy);
  ASSERT_TRUE(original && imported);
  // The sizes must match before the bytes are compared, since memcmp would otherwise read past the
  // end of a shorter resource.
  ASSERT_EQ(CellSize(original.get()), CellSize(imported.get()));
  EXPECT_EQ(0, std::memcmp(original.get(), imported.get(), CellSize(original.get())));
  // The list shows it.
  EXPECT_NE(nullptr, Item(Model.Client, copy->FormGUID));
}

// Import into a selected form asks its own title; a cancelled file choice imports nothing.
TEST_F(FormListTest, ImportIntoTheSelectedFormAndCancel) {
  TOMFormListPanel& panel = ListOf(Model.Client);
  std::vector<std::string> titles;
  plat::TGuiHooks hooks;
  // Returning false stands for the user cancelling the file dialog.
  hooks.OpenFile = [&](const plat::TFileDialogOptions& options, std::string&) {
    titles.push_back(options.Title);
    return false;
  };
  plat::TScopedEngineServices scope(plat::EngineServices().With(hooks));
  Select(Item(Model.Client, CardForm));
  const int before = Type(Model.Client).FormCount();
  // Execute answers true even though the choice was cancelled: it tells that the action ran, not
  // that a form was imported.
  ASSERT_TRUE(panel.ImportAction()->Execute());
  ASSERT_EQ(1u, titles.size());
  EXPECT_TEXT_EQ("Укажите файл формы для импорта ресурса", titles[0]);
  EXPECT_EQ(before, Type(Model.Client).FormCount());
}

}  // namespace
}  // namespace kr
