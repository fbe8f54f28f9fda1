// The options pages of the working place over the designer's session on the headless back end:
// the main window shown, the options dialog opened through its plug-in, its pages found by
// class, and synthetic input, also while a modal dialog or a popup menu waits (the steps queued
// run one by one; a modal run whose steps are used up ends with kStalled, a menu is closed).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "designer/tools/app_options.h"
#include "designer_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "platform/gui/menus.h"
#include "runtime/client/client_application.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class OptionsPagesTest : public DesignerTest {
 protected:
  static constexpr std::int32_t kStalled = -99;

  void SetUp() override {
    DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    ShowMainWindow();
    Options = dynamic_cast<TAppOptionsPlugin*>(
        App->FindPluginByClass(&TAppOptionsPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Options);
    Script.Install(
        [this] {
          if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) {
            menu->CloseMenu();
            return true;
          }
          return EndModalForms(kStalled);
        },
        true);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    DesignerTest::TearDown();
  }

  // The options dialog, opened as its action does; nil (and a failure) when it did not open.
  TAppOptionsDialog* OpenOptions() {
    TAppOptionsDialog* dialog = Options->OpenDialog();
    Run();
    EXPECT_NE(nullptr, dialog);
    return dialog;
  }
  template <class T>
  static T* Page(const TAppOptionsDialog& dialog) {
    for (TAppOptPropPanelCustom* page : dialog.Pages()) {
      if (auto* typed = dynamic_cast<T*>(page)) return typed;
    }
    return nullptr;
  }
  // Shows the dialog's page (it loads on its first show).
  void ShowPage(TAppOptionsDialog& dialog, TAppOptPropPanelCustom* page) {
    ASSERT_NE(nullptr, page);
    dialog.PageControl()->Tree()->SelectItem(dialog.PageControl()->PageItem(page));
    Run();
  }

  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  // A click (of the button: 0 left, 1 right) that never makes a double click with the next one.
  void ClickAt(plat::TPoint point, int button = 0) {
    Backend->MouseMove(point);
    Backend->Click(point, button);
    Clock->Advance(1000);
    Run();
  }
  void Click(plat::TControl* control) {
    ASSERT_NE(nullptr, control);
    ClickAt(Centre(control));
  }
  // The item shown, clicked on its text.
  void ClickItem(TKRTree* tree, TKRCustomTreeItem* item) {
    ASSERT_NE(nullptr, item);
    item->ExpandParents();
    tree->MakeItemVisible(item);
    Run();
    const plat::TRect row = tree->ItemDisplayRect(item);
    ClickAt(tree->ClientPanel()->ClientToScreen(
        {row.Left + tree->Indent() + 8, (row.Top + row.Bottom) / 2}));
  }
  void Key(std::uint16_t key) {
    Backend->Key(key);
    Clock->Advance(1000);
    Run();
  }
  // Focuses the edit (its text selected) and types the text.
  void TypeInto(plat::TWinControl* edit, const std::string& text) {
    edit->SetFocus();
    Run();
    Backend->TypeText(Utf8(text));
    Run();
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }

  TAppOptionsPlugin* Options = nullptr;
  TIdleScript Script;
};

}  // namespace kr::test
