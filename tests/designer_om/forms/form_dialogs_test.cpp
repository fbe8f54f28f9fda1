/*
 * Drives the dialogs that create, rename and export forms, and checks the declarations, stored
 * choices and files that result. A test sets what the dialog works on, then either shows it and
 * calls ApplyValues directly, or queues steps in Script and calls Execute. The queued steps run in
 * turn while the dialog is modal, find it by its type, and type and press buttons as a user would.
 * They must be queued before Execute, which returns only once the dialog has closed. Remembered
 * choices go through the registry, so the fixture sees to it that one is open.
 */
#include "designer_om/forms/form_dialogs.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "designer_om/forms/form_list.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "foundation/registry/registry.h"
#include "forms_model.h"
#include "platform/file.h"
#include "runtime/omui/form_files.h"
#include "platform/gui/hooks.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/combo_box.h"

namespace kr {
namespace {

using test::FormsTest;

class FormDialogsTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    if (HasFatalFailure()) return;
    // The stored dialog states need the registry; the fixture's may be open already.
    if (!IsRegistryOpen()) {
      ASSERT_TRUE(OpenRegistryFile(Path("dialogs.krr"), 0));
      // Set only after a successful opening: if that fails, ASSERT_TRUE leaves SetUp, and
      // TearDown, which runs all the same, closes nothing.
      OwnRegistry = true;
    }
  }
  void TearDown() override {
    // The export dialog's notice outlives the dialog. It is deleted here so that the next test
    // does not find it through Instance.
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    if (OwnRegistry) CloseRegistryFile();
    FormsTest::TearDown();
  }
  // True when SetUp opened the registry itself; one that was already open is left open by
  // TearDown.
  bool OwnRegistry = false;
  // The step runs later, inside Execute, so whatever it captures by reference must live until
  // Execute returns.
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // The text arrives as keyboard input and goes to the focused control, hence the focus first. The
  // properties tests rely on it replacing the whole old name.
  void TypeInto(TKREdit* edit, const std::string& text) {
    edit->SetFocus();
    Backend->TypeText(test::Utf8(text));
  }
  // The backend clicks a point of the screen and not a control, so (5, 5) inside the button is
  // converted to screen coordinates.
  void Press(TKRButton* button) { Backend->Click(button->ClientToScreen({5, 5})); }
  // The message box running now; nil when none.
  static TKRMessageBox* RunningBox() { return test::ModalFormOf<TKRMessageBox>(); }
};

// The create dialog selects the positions chosen last (stored as "Type" and "Kind"), then the
// presets; a stored position outside the items selects nothing.
TEST_F(FormDialogsTest, CreateDialogStoredPositionsAndPresets) {
  // Preset 0 means no preset, and a wanted value of 0 means that nothing is selected.
  struct Case {
    const char* Name;
    std::function<PCell()> Type, Kind;
    int Preset;
    std::intptr_t WantType, WantKind;
  };
  // Stored 2 and 1 select the report and the list. In the second row the preset ftDesktop
  // displaces the stored type 2, while the kind has no preset and still comes from the stored 0,
  // fkObject. Type 5 and kind 2 lie beyond the items, and negative positions before them. The
  // string "1" is not converted to a number, nor is the boolean taken as a position.
  const Case cases[] = {
      {"stored positions", [] { return IntegerToCell(2); }, [] { return IntegerToCell(1); }, 0,
       ftReport, fkList},
      {"preset over stored", [] { return IntegerToCell(2); }, [] { return IntegerToCell(0); },
       ftDesktop, ftDesktop, fkObject},
      {"beyond the items", [] { return IntegerToCell(5); }, [] { return IntegerToCell(2); }, 0, 0,
       0},
      {"negative", [] { return IntegerToCell(-1); }, [] { return IntegerToCell(-7); }, 0, 0, 0},
      {"not an integer", [] { return StringToCell("1"); }, [] { return BooleanToCell(-1); }, 0, 0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    {
      // The inner block ends the store's life before the dialog, which reads the same section, is
      // created.
      TConfigStore store("TFormCreateDialog");
      store.WriteCell(kCreateTypeKey, c.Type());
      store.WriteCell(kCreateKindKey, c.Kind());
    }
    auto dialog = std::make_unique<TFormCreateDialog>();
    dialog->SetParent(Desktop.get());
    dialog->Type = &Type(Model.Client);
    dialog->PresetType = c.Preset;
    Show(dialog.get());
    EXPECT_EQ(c.WantType, dialog->TypeCombo()->GetSelectedData());
    EXPECT_EQ(c.WantKind, dialog->KindCombo()->GetSelectedData());
  }
}

// OK makes the form of the chosen type and kind and keeps their positions for the next time;
// a type not choosable hides the drop-down button.
TEST_F(FormDialogsTest, CreateDialogMakesTheFormAndKeepsTheChoice) {
  auto dialog = std::make_unique<TFormCreateDialog>();
  dialog->SetParent(Desktop.get());
  dialog->Type = &Type(Model.Client);
  dialog->PresetType = ftConstruct;
  // Only the type is fixed; the kind is merely preselected and keeps its drop-down button.
  dialog->TypeChoosable = false;
  dialog->PresetKind = fkList;
  Step([this] {
    auto* running = test::ModalFormOf<TFormCreateDialog>();
    ASSERT_NE(nullptr, running);
    EXPECT_FALSE(running->TypeCombo()->ShowDropButton());
    EXPECT_TRUE(running->KindCombo()->ShowDropButton());
    TypeInto(running->NameEdit(), "Конструктор");
  });
  Step([this] { Press(test::ModalFormOf<TFormCreateDialog>()->ButtonOk); });
  ASSERT_TRUE(dialog->Execute());
  ASSERT_NE(nullptr, dialog->ResultForm());
  // ResultForm is an address. Looking the form up in the global model shows that it was really
  // added there.
  TFormDecl* decl = Global().FormByAddr(*dialog->ResultForm())->GetFormDecl();
  EXPECT_TEXT_EQ("Конструктор", decl->Name);
  EXPECT_EQ(ftConstruct, decl->FormType);
  EXPECT_EQ(fkList, decl->FormKind);
  dialog.reset();

  TConfigStore store("TFormCreateDialog");
  EXPECT_EQ(1, CellToInteger(store.ReadCell(kCreateTypeKey)));  // ftConstruct is listed second
  // The position is stored, not the fk value: fkList is at position 1, the same pairing by which a
  // stored 1 selects it in the test above.
  EXPECT_EQ(1, CellToInteger(store.ReadCell(kCreateKindKey)));
}

TEST_F(FormDialogsTest, CreateDialogWithoutTypeRefuses) {
  auto dialog = std::make_unique<TFormCreateDialog>();
  dialog->SetParent(Desktop.get());
  dialog->Type = &Type(Model.Client);
  Show(dialog.get());
  // An index of -1 clears the selection. ApplyValues must then throw before it makes a form, so
  // ResultForm stays null.
  dialog->TypeCombo()->SetItemIndex(-1);
  EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, "Не указан тип формы");
  EXPECT_EQ(nullptr, dialog->ResultForm());
}

// The properties dialog shows the name and the UID; OK renames an own form at once.
TEST_F(FormDialogsTest, PropertiesRenameAnOwnForm) {
  auto dialog = std::make_unique<TOMFormPropsDialog>();
  dialog->SetParent(Desktop.get());
  dialog->SetFormAddr(FormAddr(Model.Client, CardForm));
  Step([this] {
    auto* running = test::ModalFormOf<TOMFormPropsDialog>();
    ASSERT_NE(nullptr, running);
    EXPECT_TEXT_EQ("Карточка", running->NameEdit()->Text().Text());
    EXPECT_EQ(Bytes16ToHex(&CardForm), running->UIDField()->Text().Text());
    // Sixteen bytes at two hex digits each give 32 characters, so the UID is shown without hyphens
    // or braces.
    EXPECT_EQ(32u, running->UIDField()->Text().Text().size());
    TypeInto(running->NameEdit(), "Анкета");
  });
  Step([this] { Press(test::ModalFormOf<TOMFormPropsDialog>()->ButtonOk); });
  ASSERT_TRUE(dialog->Execute());
  EXPECT_TEXT_EQ("Анкета", Form(Model.Client, CardForm).GetFormDecl()->Name);
}

// An inherited form asks first: No keeps the dialog open and the form as it was; Yes overrides
// it in the subclass and renames the override only.
TEST_F(FormDialogsTest, PropertiesOfAnInheritedFormAskToOverride) {
  // Copied before the dialog runs, to check at the end that the override left the ancestor's form
  // alone.
  const std::string ancestorName = Form(Model.Client, Journal).GetFormDecl()->Name;
  auto dialog = std::make_unique<TOMFormPropsDialog>();
  dialog->SetParent(Desktop.get());
  // The form's id is the ancestor's, but it is addressed through the subclass, which is what makes
  // it an inherited form here.
  dialog->SetFormAddr(FormAddr(Model.Vip, Journal));
  Step([this] { TypeInto(test::ModalFormOf<TOMFormPropsDialog>()->NameEdit(), "Журнал ВИП"); });
  Step([this] { Press(test::ModalFormOf<TOMFormPropsDialog>()->ButtonOk); });
  // OK has put the message box over the dialog, so both are open during this step and the box is
  // found by its own type.
  Step([this] {
    TKRMessageBox* box = RunningBox();
    ASSERT_NE(nullptr, box);
    EXPECT_TEXT_EQ(kOverrideQuestion, box->TextPanel->Text().Text());
    Press(box->ButtonNo);
  });
  Step([this] {
    // Still open, nothing changed.
    ASSERT_NE(nullptr, test::ModalFormOf<TOMFormPropsDialog>());
    EXPECT_TRUE(Form(Model.Vip, Journal).IsInherited());
    // The typed name is still in the edit after No, so pressing OK again is enough to bring the
    // question back.
    Press(test::ModalFormOf<TOMFormPropsDialog>()->ButtonOk);
  });
  Step([this] {
    TKRMessageBox* box = RunningBox();
    ASSERT_NE(nullptr, box);
    Press(box->ButtonYes);
  });
  ASSERT_TRUE(dialog->Execute());
  EXPECT_FALSE(Script.Stalled);
  TOMForm& overridden = Form(Model.Vip, Journal);
  EXPECT_TRUE(overridden.IsOverridden());
  EXPECT_TEXT_EQ("Журнал ВИП", overridden.GetFormDecl()->Name);
  EXPECT_TEXT_EQ(ancestorName, Form(Model.Client, Journal).GetFormDecl()->Name);
}

// The proposed file name replaces what a file name cannot hold; a given name without an
// extension gets ".krf".
TEST_F(FormDialogsTest, ExportFileNames) {
  struct Case {
    const char* Caption;
    const char* Proposed;
  };
  // Each forbidden character becomes one underscore, while spaces and letters stay: the star and
  // the question mark at the end of the second caption give two underscores in a row. An empty
  // caption leaves the bare extension.
  const Case proposals[] = {
      {"Итоги: май", "Итоги_ май.krf"},
      {"a/b\\c*?", "a_b_c__.krf"},
      {"", ".krf"},
  };
  for (const Case& c : proposals) EXPECT_TEXT_EQ(c.Proposed, ProposedFormFileName(c.Caption));

  struct Given {
    std::string Name;
    std::string Written;
  };
  // Only the last part of the path is searched for an extension. The dot in the folder "v1.2" does
  // not count, so ".krf" is still added there, while a given ".dat" is kept.
  const Given names[] = {
      {Path("итоги"), Path("итоги.krf")},
      {Path("итоги.dat"), Path("итоги.dat")},
      {Path("v1.2/итоги"), Path("v1.2/итоги.krf")},
  };
  for (const Given& g : names) EXPECT_TEXT_EQ(g.Written, FormExportFileName(g.Name));
}

// A caption holding a colon is proposed with an underscore; the file chooser takes another
// name; OK writes the file and tells where.
TEST_F(FormDialogsTest, ExportDialogProposesChoosesAndWrites) {
  NewForm(Model.Client, "Итоги: май", ftReport, fkList, 106);
  TGUID summary;
  TOMForm* form = nullptr;
  // The new form's id is found by its name. NextForm starts from a null pointer, moves form along
  // the type's forms and returns false after the last one.
  while (Type(Model.Client).NextForm(form))
    if (form->GetFormDecl()->Name == "Итоги: май") summary = form->FormGUID;
  const std::string chosen = Path("выбранный");
  plat::TGuiHooks hooks;
  std::string askedTitle, askedName;
  // Takes the place of the file chooser: it records what the dialog asked for and answers with the
  // chosen name. Returning true means that the user accepted.
  hooks.SaveFile = [&](const plat::TFileDialogOptions& options, std::string& name) {
    askedTitle = options.Title;
    askedName = options.FileName;
    name = chosen;
    return true;
  };
  // The hooks are in force while scope lives, so it is declared before the dialog and outlasts
  // Execute.
  plat::TScopedEngineServices scope(plat::EngineServices().With(hooks));

  auto dialog = std::make_unique<TFormExportDialog>();
  dialog->SetParent(Desktop.get());
  dialog->SetFormAddr(FormAddr(Model.Client, summary));
  Step([&] {
    auto* running = test::ModalFormOf<TFormExportDialog>();
    ASSERT_NE(nullptr, running);
    EXPECT_TEXT_EQ("Итоги_ май.krf", running->FileField()->Text().Text());
    running->ChooseFile();
    // The field shows the chosen name as given; ".krf" is added only when the file is written, as
    // WrittenFile shows below.
    EXPECT_TEXT_EQ(chosen, running->FileField()->Text().Text());
  });
  Step([this] { Press(test::ModalFormOf<TFormExportDialog>()->ButtonOk); });
  ASSERT_TRUE(dialog->Execute());
  EXPECT_TEXT_EQ("Укажите файл или папку для экспорта формы", askedTitle);
  EXPECT_TEXT_EQ("Итоги_ май.krf", askedName);
  EXPECT_TEXT_EQ(chosen + ".krf", dialog->WrittenFile());
  const TFormExchangeRecord record = ReadFormExchangeFile(chosen + ".krf");
  // The record keeps the caption with its colon, since the underscore belongs to the file name
  // alone.
  EXPECT_TEXT_EQ("Итоги: май", record.Name);
  EXPECT_EQ(ftReport, record.FormType);
  EXPECT_EQ(fkList, record.FormKind);
  TKRPopupWindow* notice = TKRPopupWindow::Instance();
  ASSERT_NE(nullptr, notice);
}

TEST_F(FormDialogsTest, ExportWithoutAFileNameRefuses) {
  auto dialog = std::make_unique<TFormExportDialog>();
  dialog->SetParent(Desktop.get());
  dialog->SetFormAddr(FormAddr(Model.Client, CardForm));
  Show(dialog.get());
  // Showing the dialog fills in a proposed name, so the field has to be emptied to reach the
  // refusal.
  dialog->FileField()->Text().SetText("");
  EXPECT_THROW_MSG(dialog->ApplyValues(), plat::Exception, "Не указано имя файла формы");
  EXPECT_TRUE(dialog->WrittenFile().empty());
}

}  // namespace
}  // namespace kr
