// A designer renames a form and exports it in a real SDL2 window (Xvfb in CI): the form
// components' session with the object-model designer's parts composed, the client card open and
// selected. "FormProp" shows the properties dialog, where the designer clicks the name, types a
// new one and presses OK; "FormExportAction" shows the export dialog, where the designer types
// the file's name and presses OK. What the dialogs show is read back from the window's pixels;
// the new name is stored and the file reads back through the import as a form of that name.
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "components/base/components_services.h"
#include "components/design/design_form_plugin.h"
#include "components_window.h"
#include "designer_om/designer_om_module.h"
#include "designer_om/forms/form_dialogs.h"
#include "platform/file.h"
#include "runtime/omui/form_files.h"
#include "support/engine_fixture.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "support/window_shot.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace {

class FormsWindowTest : public test::ComponentsWindowTest {
 protected:
  FormsWindowTest() {
    SessionKind = lkDesigner;
    AnswerConstructorDesktop = false;
  }
  void SetUp() override {
    test::ComponentsWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The form components' entries as the object-model designer's module record fills them.
    const TComponentsServices designer =
        test::ComposeEngineUpTo(DesignerOMModule()).Get<TComponentsServices>();
    Designer.emplace(plat::EngineServices().With(designer));
    Script.Install([] { return test::EndModalForms(-99); }, true);
  }
  void TearDown() override {
    if (!Started) return;
    plat::Application().OnIdle = nullptr;
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    if (Session()) Session()->Selection()->SetSelected(nullptr);
    test::CloseFormsAfter(Session(), 0);
    Designer.reset();
    test::ComponentsWindowTest::TearDown();
  }

  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  static plat::TPoint Middle(plat::TControl* control) {
    const plat::TRect r = test::ControlScreenRect(control);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // The lengths of the words an edit shows, read back from the window.
  std::vector<int> ShownWords(plat::TControl* edit, const std::string& step) {
    Settle();
    test::TWindowShot shot = test::ShownShot(*Sdl, kWidth, kHeight);
    if (!shot.Empty()) test::SaveShotPng(shot, "/tmp/korvalenta-forms-window-" + step + ".png");
    return test::ShotWordLengths(shot, test::ControlScreenRect(edit), 3);
  }
  TKRCustomAction* SessionAction(const char* name) {
    TKRActionList* actions = Session()->SessionActions();
    return actions ? actions->FindByName(name) : nullptr;
  }

  std::optional<plat::TScopedEngineServices> Designer;
  test::TIdleScript Script;
};

TEST_F(FormsWindowTest, FormPropRenamesAndFormExportWritesTheFile) {
  auto* form = dynamic_cast<TScenarioEntity*>(OpenForm(*Model.ClientCard));
  ASSERT_NE(nullptr, form);
  Settle();
  Session()->Selection()->SetSelected(form);
  TKRCustomAction* props = SessionAction(kFormPropAction);
  TKRCustomAction* exporting = SessionAction(kFormExportAction);
  ASSERT_NE(nullptr, props);
  ASSERT_NE(nullptr, exporting);

  std::vector<int> before, typed;
  Step([&] {
    auto* dialog = test::ModalFormOf<TOMFormPropsDialog>();
    ASSERT_NE(nullptr, dialog);
    // The name is selected in the focused edit; the read-only UID shows the loaded form.
    before = ShownWords(dialog->UIDField(), "props");
    test::PushSdlClick(Middle(dialog->NameEdit()));
  });
  Step([&] {
    auto* dialog = test::ModalFormOf<TOMFormPropsDialog>();
    ASSERT_NE(nullptr, dialog);
    // The click put the caret into the name; its text goes and the new one is typed.
    dialog->NameEdit()->Text().SelectAll();
    test::PushSdlText(test::Utf8("Анкета"));
    // Tab ends the edit: the caret leaves the name.
    test::PushSdlKey(SDL_SCANCODE_TAB);
  });
  Step([&] {
    auto* dialog = test::ModalFormOf<TOMFormPropsDialog>();
    ASSERT_NE(nullptr, dialog);
    typed = ShownWords(dialog->NameEdit(), "renamed");
    test::PushSdlClick(Middle(dialog->ButtonOk));
  });
  Step([] {});
  ASSERT_TRUE(props->Execute());
  Settle();
  EXPECT_FALSE(Script.Stalled);
  // The UID's 32 digits, then "Анкета".
  EXPECT_EQ((std::vector<int>{32}), before);
  EXPECT_EQ((std::vector<int>{6}), typed);
  EXPECT_TEXT_EQ("Анкета", Form(*Model.ClientCard).GetFormDecl()->Name);

  const std::string file = Path("анкета");
  std::vector<int> shownForm;
  Step([&] {
    auto* dialog = test::ModalFormOf<TFormExportDialog>();
    ASSERT_NE(nullptr, dialog);
    shownForm = ShownWords(dialog->FormField(), "export");
    test::PushSdlClick(Middle(dialog->FileField()));
  });
  Step([&] {
    auto* dialog = test::ModalFormOf<TFormExportDialog>();
    ASSERT_NE(nullptr, dialog);
    dialog->FileField()->Text().SelectAll();
    test::PushSdlText(test::Utf8(file));
  });
  Step([&] {
    auto* dialog = test::ModalFormOf<TFormExportDialog>();
    ASSERT_NE(nullptr, dialog);
    test::PushSdlClick(Middle(dialog->ButtonOk));
  });
  Step([] {});
  ASSERT_TRUE(exporting->Execute());
  Settle();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ((std::vector<int>{6}), shownForm);
  ASSERT_TRUE(plat::FileExists(file + ".krf"));

  // The file reads back through the import as a new form of the class with the new name.
  const TOMTypeAddr classAddr(Model.Client);
  TOMForm* imported = ImportFormFromFile(classAddr, file + ".krf", nullptr);
  ASSERT_NE(nullptr, imported);
  EXPECT_TEXT_EQ("Анкета", imported->GetFormDecl()->Name);
  EXPECT_EQ(ftClass, imported->GetFormDecl()->FormType);
  EXPECT_EQ(fkObject, imported->GetFormDecl()->FormKind);
}

}  // namespace
}  // namespace kr
