#include "designer_om/attributes/attr_props_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/relations/relation_panel.h"
#include "designer_om/relations/sortings.h"
#include "designer_om/relations/trigger_panels.h"
#include "designer_om/sources/embed_panel.h"
#include "designer_om/sources/in_func_panel.h"
#include "foundation/registry/registry.h"
#include "functionals/core/func_ex.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/func_point.h"
#include "metadata/model/value_physics.h"
#include "om_designer_fixture.h"
#include "platform/exception.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {
namespace {

// The designer fixture with the stored dialog states in a registry of its own and "Журнал", a
// user class outside the standard class (its attributes may be user variables), with "Фильтр"
// (string) and "Метки" (an array of 3 strings named "Первая", "Вторая", "Третья"); "Папка", a
// class made hierarchical by its internal relation, with "Название" (string).
class AttrPropDialogTest : public OmDesignerTest {
 protected:
  void ExtendModel(TMetaConstructor& mc) override {
    Journal = mc.CreateType("Журнал", tkClass, 29)->IDT;
    Filter = mc.CreateAttr(Journal, "Фильтр", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    Tags = mc.CreateAttr(Journal, "Метки", 0, 0, {"Первая", "Вторая", "Третья"}, 3, 0, 0, "",
                         PhysArray, 10)->IDA;
    TType* folder = mc.CreateType("Папка", tkClass, 31);
    Folder = folder->IDT;
    FolderName = mc.CreateAttr(Folder, "Название", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    mc.CreateRelationEnd(folder, 0, 0, 0, 0, 1, 0, rkInternal, "Подпапки", "Родитель", folder);
  }
  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    if (!IsRegistryOpen()) {
      ASSERT_TRUE(OpenRegistryFile(Path("dialogs.krr"), 0));
      OwnRegistry = true;
    }
    // A declaration made in memory keeps a few fields that its record form sets otherwise: the
    // record is written and read back until it stands, so that comparisons see only a change.
    for (int round = 0; round < 2; ++round) {
      Model.keeper.Save(Decl());
      Global().BeginUpdate();
      Global().CancelUpdate();
    }
  }
  void TearDown() override {
    if (OwnRegistry) CloseRegistryFile();
    OmDesignerTest::TearDown();
  }

  // Shown (and so loaded) at the top left of the screen, as wide as the screen. The dialog is
  // taller than the test screen: its button row lies below the lower edge (see PressApply).
  std::unique_ptr<TOMAttrPropDialog> Open(std::int32_t idt, std::int32_t ida) {
    auto dialog = std::make_unique<TOMAttrPropDialog>();
    dialog->SetParent(Desktop.get());
    dialog->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
    Show(dialog.get());
    dialog->SetPositionMode(pmNone);
    dialog->SetBounds(0, 0, 320, dialog->Height());
    Run();
    return dialog;
  }
  // "Применить" through its action: the button is off the screen.
  void PressApply(TOMAttrPropDialog& dialog) {
    Advance();
    dialog.ActionApply->Execute();
    Run();
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  void Press(plat::TControl* control) {
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
  }
  // Steps that answer the next Yes/No box.
  void AnswerStep(bool yes) {
    Step([this, yes] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      Press(yes ? box->ButtonYes : box->ButtonNo);
    });
  }
  // Steps that answer the next one-line input dialog with the text (set as a user's paste would
  // leave it) and OK.
  void NameStep(const std::string& text) {
    Step([this, text] {
      auto* input = ModalFormOf<TKRInputDialog>();
      ASSERT_NE(nullptr, input);
      input->Edit()->Text().SetText(text);
      Press(input->ButtonOk);
    });
  }
  void ShowPage(TOMAttrPropDialog& dialog, plat::TControl* page) {
    // The page tree is squeezed to a sliver by the narrow screen: the page is selected in it.
    TKRTreePageControl* pages = dialog.PageControl();
    pages->Tree()->SelectItem(pages->PageItem(page));
    Run();
    ASSERT_EQ(page, pages->ActivePage());
  }
  static std::vector<std::string> Rows(TOMAttrPropDialog& dialog) {
    std::vector<std::string> rows;
    TKRTreeItemList* items = dialog.ElementList()->Items();
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = static_cast<TKRTreeItem*>(items->GetItem(i));
      const TKRItemValue* name = item->ValueAt(1);
      rows.push_back(item->Text() + ":" +
                     (name && name->TextContainer() ? name->TextContainer()->Text() : ""));
    }
    return rows;
  }
  static std::vector<std::string> StoredNames(const TAttr& attr) {
    std::vector<std::string> names;
    for (int i = 0; i < attr.ElementNames.Count(); ++i)
      names.push_back(attr.ElementNames.Strings(i));
    return names;
  }
  static std::vector<std::intptr_t> StorageItems(TOMAttrPropDialog& dialog) {
    std::vector<std::intptr_t> data;
    TKRTreeItemList* items = dialog.StorageCombo()->GetItems();
    for (int i = 0; i < items->Count(); ++i) data.push_back(items->GetItem(i)->Data);
    return data;
  }

  std::int32_t Journal = 0, Filter = 0, Tags = 0, Folder = 0, FolderName = 0;
  bool OwnRegistry = false;
};

// Which pages an attribute shows, the template group by the value type's atom kind and the
// object-hierarchical check box by the owner class.
TEST_F(AttrPropDialogTest, PagesAndTemplateFollowTheAttribute) {
  const struct {
    const char* Name;
    std::int32_t Idt, Ida;
    bool Elements, Embed, Relation, Redefine, Sortings, Template, ObjHier;
  } cases[] = {
      {"plain string", Model.Client, Model.Name, false, false, false, false, false, true, false},
      {"number array", Model.Client, Model.Marks, true, false, false, false, false, true, false},
      {"plain reference, no relation", Model.Order, OrderGift, false, false, false, false,
       false, false, false},
      {"relation to a class with descendants", Model.Order, Model.OrderClient, false, false, true,
       true, false, false, false},
      {"relation list end", Model.Client, Model.Orders, false, false, true, false, true, false,
       false},
      {"embedding, outgoing end", Model.Client, Model.Stores, true, true, true, false, false,
       false, false},
      {"attribute of a hierarchical class", Folder, FolderName, false, false, false, false,
       false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = Open(c.Idt, c.Ida);
    for (TKRPanel* page : {dialog->MainPage(), dialog->ExtraPage(), dialog->FunctionsPage()})
      EXPECT_TRUE(dialog->PageShown(page));
    EXPECT_EQ(c.Elements, dialog->PageShown(dialog->ElementsPage()));
    EXPECT_EQ(c.Embed, dialog->PageShown(dialog->EmbedPage()));
    EXPECT_EQ(c.Relation, dialog->PageShown(dialog->RelationPage()));
    EXPECT_EQ(c.Relation, dialog->PageShown(dialog->TriggersPage()));
    EXPECT_EQ(c.Redefine, dialog->PageShown(dialog->RedefinePage()));
    EXPECT_EQ(c.Sortings, dialog->PageShown(dialog->SortingsPage()));
    EXPECT_EQ(c.Template, dialog->TemplateGroup()->Visible());
    EXPECT_EQ(c.ObjHier, dialog->ObjHierCheck()->Visible());
    EXPECT_TEXT_EQ(DeclAttr(c.Idt, c.Ida).Name, dialog->NameEdit()->Text().Text());
    EXPECT_TEXT_EQ(std::to_string(c.Ida), dialog->IDAEdit()->Text().Text());
  }
}

// The list numbers the stored names and pads missing ones; removing the second of three keeps
// the other numbers until Apply reloads; the names go back in the order shown, a typed line
// break becoming a blank.
TEST_F(AttrPropDialogTest, ElementListEditsTheStoredNames) {
  auto dialog = Open(Model.Client, Model.Marks);
  ShowPage(*dialog, dialog->ElementsPage());
  EXPECT_EQ((std::vector<std::string>{"1:Первая", "2:Вторая", "3:"}), Rows(*dialog));
  EXPECT_TRUE(dialog->AddElementAction()->Enabled());
  EXPECT_FALSE(dialog->DeleteElementAction()->Enabled());
  EXPECT_FALSE(dialog->RenameElementAction()->Enabled());

  TKRTreeItemList* items = dialog->ElementList()->Items();
  ClickItem(dialog->ElementList(), items->GetItem(1));
  EXPECT_TRUE(dialog->DeleteElementAction()->Enabled());
  Click(dialog->DeleteElementButton());
  EXPECT_EQ((std::vector<std::string>{"1:Первая", "3:"}), Rows(*dialog));

  ClickItem(dialog->ElementList(), items->GetItem(1));
  NameStep("Итог\r\nгода");
  Click(dialog->RenameElementButton());
  NameStep("Новая");
  Click(dialog->AddElementButton());
  EXPECT_EQ((std::vector<std::string>{"1:Первая", "3:Итог  года", "3:Новая"}), Rows(*dialog));
  EXPECT_FALSE(Script.Stalled);

  PressApply(*dialog);
  const TAttr& stored = DeclAttr(Model.Client, Model.Marks);
  EXPECT_EQ(3, stored.ElementCount);
  EXPECT_EQ((std::vector<std::string>{"Первая", "Итог  года", "Новая"}), StoredNames(stored));
  EXPECT_EQ((std::vector<std::string>{"1:Первая", "2:Итог  года", "3:Новая"}), Rows(*dialog));
  // The reload stays on the page.
  EXPECT_EQ(dialog->ElementsPage(), dialog->PageControl()->ActivePage());
  // Committed: the keeper holds it too.
  EXPECT_EQ(3, Model.keeper.Load()->TypeByIDT(Model.Client)->AttrByIDAOrNil(Model.Marks)
                   ->ElementNames.Count());
}

// "Разделяется между пользователями" only for a free user class; an attribute there becomes a
// user variable and back, the storage mode chosen on the way back being stored.
TEST_F(AttrPropDialogTest, UserVariableSwitchesBothWays) {
  {
    auto plain = Open(Model.Client, Model.Name);
    EXPECT_EQ((std::vector<std::intptr_t>{0, 1, 4}), StorageItems(*plain));
  }
  auto dialog = Open(Journal, Filter);
  EXPECT_EQ((std::vector<std::intptr_t>{0, 1, 3, 4}), StorageItems(*dialog));
  EXPECT_EQ(asmStandard, dialog->StorageCombo()->GetSelectedData());

  // The storage combo lies below the test screen's lower edge: chosen directly.
  dialog->StorageCombo()->SelectByData(asmUserVar);
  PressApply(*dialog);
  EXPECT_TRUE(MC().IsUserVar(&DeclType(Journal), Filter));
  EXPECT_EQ(asmUserVar, dialog->StorageCombo()->GetSelectedData());

  dialog->StorageCombo()->SelectByData(asmOpenParam);
  PressApply(*dialog);
  EXPECT_FALSE(MC().IsUserVar(&DeclType(Journal), Filter));
  EXPECT_EQ(asmOpenParam, DeclAttr(Journal, Filter).Store);
  EXPECT_EQ(asmOpenParam, dialog->StorageCombo()->GetSelectedData());
  std::unique_ptr<TDeclaration> kept = Model.keeper.Load();
  EXPECT_EQ(asmOpenParam, kept->TypeByIDT(Journal)->AttrByIDAOrNil(Filter)->Store);
}

// A refusal anywhere, in the dialog's own fields, in the metadata or in a page, stores nothing
// of the whole Apply: the name changed with it stays as it was.
TEST_F(AttrPropDialogTest, RefusedApplyLeavesTheDeclarationEqual) {
  const struct {
    const char* Name;
    std::int32_t Idt, Ida;
    std::function<void(TOMAttrPropDialog&)> Prepare;
    const char* Message;
  } cases[] = {
      {"precision no number", Model.Order, Model.Total,
       [](TOMAttrPropDialog& d) { d.PrecisionEdit()->Text().SetText("два"); },
       "'два' не является целым числом"},
      {"precision above 16 bits", Model.Order, Model.Total,
       [](TOMAttrPropDialog& d) { d.PrecisionEdit()->Text().SetText("65538"); },
       "'65538' не является целым числом"},
      {"precision below 16 bits", Model.Order, Model.Total,
       [](TOMAttrPropDialog& d) { d.PrecisionEdit()->Text().SetText("-32769"); },
       "'-32769' не является целым числом"},
      {"empty name", Model.Order, Model.Total,
       [](TOMAttrPropDialog& d) { d.NameEdit()->Text().SetText(""); }, "Не указано имя атрибута"},
      {"precision the number type refuses", Model.Order, Model.Total,
       [](TOMAttrPropDialog& d) { d.PrecisionEdit()->Text().SetText("11"); },
       "указана недопустимая точность значения для числового типа"},
      {"relation page refuses", Model.Order, Model.OrderClient,
       [](TOMAttrPropDialog& d) { d.RelationPage()->MultiplicityEdit()->Text().SetText("0"); },
       kMultiplicityRange},
      {"a page that cannot apply yet", Model.Order, Model.OrderClient,
       [](TOMAttrPropDialog& d) { d.TriggersPage()->ApplyAction()->SetEnabled(false); },
       kApplyRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TDeclaration> before = Model.keeper.Load();
    const std::string name = DeclAttr(c.Idt, c.Ida).Name;
    auto dialog = Open(c.Idt, c.Ida);
    dialog->NameEdit()->Text().SetText("Другое имя");
    c.Prepare(*dialog);
    EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, c.Message);
    EXPECT_TEXT_EQ(name, DeclAttr(c.Idt, c.Ida).Name);
    ExpectSameDeclaration(*before, *Model.keeper.Load());
  }
}

// A new physics of an existing attribute is applied only when the warning is answered Yes.
TEST_F(AttrPropDialogTest, PhysicsChangeAsksFirst) {
  const struct {
    const char* Name;
    bool Yes;
  } cases[] = {{"No applies nothing", false}, {"Yes applies everything", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TDeclaration> before = Model.keeper.Load();
    auto dialog = Open(Model.Client, Model.Name);
    dialog->NameEdit()->Text().SetText("Прозвище");
    ShowPage(*dialog, dialog->ExtraPage());
    Choose(dialog->PhysElementCombo(), 2);
    std::string asked;
    Step([&] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      asked = box->GetCaption()->Text();
    });
    AnswerStep(c.Yes);
    // No ends the Apply silently, the dialog staying open.
    Advance();
    if (c.Yes) {
      dialog->ActionApply->Execute();
    } else {
      EXPECT_THROW(dialog->ActionApply->Execute(), plat::EAbort);
    }
    Run();
    EXPECT_FALSE(Script.Stalled);
    EXPECT_TEXT_EQ(kApplyChangesCaption, asked);
    if (c.Yes) {
      EXPECT_EQ(PhysOuterList, DeclAttr(Model.Client, Model.Name).Physic);
      EXPECT_TEXT_EQ("Прозвище", DeclAttr(Model.Client, Model.Name).Name);
    } else {
      EXPECT_EQ(PhysSingle, DeclAttr(Model.Client, Model.Name).Physic);
      EXPECT_TEXT_EQ("Имя", DeclAttr(Model.Client, Model.Name).Name);
      ExpectSameDeclaration(*before, *Model.keeper.Load());
    }
  }
}

// A relation attribute's name is edited on the main page and on the relation page, which writes
// after it: the one of the two that changed is stored.
TEST_F(AttrPropDialogTest, RelationNameChangedOnEitherPageIsStored) {
  const struct {
    const char* Name;
    const char* Main;
    const char* Relation;  // nil: as loaded
  } cases[] = {
      {"main page", "Покупатель", nullptr},
      {"relation page", nullptr, "Заказчик"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto dialog = Open(Model.Order, Model.OrderClient);
    if (c.Main) dialog->NameEdit()->Text().SetText(c.Main);
    if (c.Relation) dialog->RelationPage()->FirstNameEdit()->Text().SetText(c.Relation);
    dialog->ApplyValues();
    EXPECT_TEXT_EQ(c.Main ? c.Main : c.Relation, DeclAttr(Model.Order, Model.OrderClient).Name);
  }
}

// Apply on an unchanged dialog asks nothing and leaves every field of the attribute as stored,
// whatever pages it shows; a modeless close tells the caller once.
TEST_F(AttrPropDialogTest, UnchangedApplyKeepsTheAttributeAndTellsTheClose) {
  const struct {
    const char* Name;
    std::int32_t Idt, Ida;
  } cases[] = {
      {"array", Model.Client, Model.Marks},
      {"embedding", Model.Client, Model.Stores},
      {"relation list end", Model.Client, Model.Orders},
      {"reference with redefinition", Model.Order, Model.OrderClient},
      {"attribute of a free user class", Journal, Filter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAttrProps before;
    before.ReadFrom(DeclAttr(c.Idt, c.Ida));
    auto dialog = Open(c.Idt, c.Ida);
    int told = 0;
    dialog->OnClosed = [&told](TOMAttrPropDialog*) { ++told; };
    PressApply(*dialog);
    EXPECT_FALSE(Script.Stalled);
    EXPECT_FALSE(before.Differs(DeclAttr(c.Idt, c.Ida)));
    bool canClose = true;
    dialog->CloseQuery(canClose);
    dialog->CloseQuery(canClose);
    EXPECT_EQ(1, told);
  }
}

// The calculation tab's functional is stored by the dialog's Apply, in the same update as the
// other pages: a refused Apply stores neither the name nor the functional.
TEST_F(AttrPropDialogTest, CalculationFunctionalIsAppliedWithThePages) {
  const struct {
    const char* Name;
    const char* NewName;
    bool Applied;
  } cases[] = {{"applied", "Отбор", true}, {"refused by an empty name", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TDeclaration> before = Model.keeper.Load();
    const std::string oldName = DeclAttr(Journal, Filter).Name;
    const std::string oldFunc = FunctionalKey(DeclAttr(Journal, Filter).GetInFunc(fkCalc));
    auto dialog = Open(Journal, Filter);
    TOMInFuncPropPanel* calc = dialog->FuncPanel(0);
    ASSERT_EQ(fkCalc, calc->Kind);
    ShowPage(*dialog, dialog->FunctionsPage());
    // The first functional in the list other than the stored one.
    TKRTreeItemList* items = calc->FunctionCombo()->GetItems();
    std::intptr_t chosen = -1;
    for (int i = 0; i < items->Count() && chosen < 0; ++i) {
      calc->FunctionCombo()->SetItemIndex(i);
      const TInFuncDecl* decl = calc->SelectedDecl();
      if (decl && decl->FuncClass && decl->FuncClass->ClassName() != oldFunc)
        chosen = items->GetItem(i)->Data;
    }
    ASSERT_GE(chosen, 0) << "no other functional offered";
    calc->LoadValues();
    Run();
    Choose(calc->FunctionCombo(), chosen);
    ASSERT_FALSE(calc->ShowsStoredFunctional());
    const std::string newFunc = calc->SelectedDecl()->FuncClass->ClassName();
    dialog->NameEdit()->Text().SetText(c.NewName);
    if (c.Applied) {
      PressApply(*dialog);
      EXPECT_TEXT_EQ(c.NewName, DeclAttr(Journal, Filter).Name);
      EXPECT_EQ(newFunc, FunctionalKey(DeclAttr(Journal, Filter).GetInFunc(fkCalc)));
      EXPECT_TRUE(dialog->FuncPanel(0)->ShowsStoredFunctional());
    } else {
      EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, "Не указано имя атрибута");
      EXPECT_TEXT_EQ(oldName, DeclAttr(Journal, Filter).Name);
      EXPECT_EQ(oldFunc, FunctionalKey(DeclAttr(Journal, Filter).GetInFunc(fkCalc)));
      ExpectSameDeclaration(*before, *Model.keeper.Load());
    }
  }
}

}  // namespace
}  // namespace kr::test
