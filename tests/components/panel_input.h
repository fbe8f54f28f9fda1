// Synthetic input for the form components' panel tests on the headless back end: the main
// window shown so that boxes and dialogs can be clicked, a script of steps that runs while a
// modal loop waits (a run whose steps are used up ends with kStalled instead of waiting), clicks
// that never make a double click, a kind picked from a combo box's list, and typed text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "components_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "runtime/client/main_form.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class PanelInputTest : public ComponentsTest {
 protected:
  static constexpr std::int32_t kStalled = -99;

  void SetUp() override {
    ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    // The application counts as started: showing the main window runs no login.
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
    Script.Install(
        [] {
          bool ended = false;
          for (TKRCustomPanel* panel : PanelRegistry()) {
            TKRCustomForm* form = panel->AsForm();
            if (form && form->IsModal()) {
              form->SetModalResult(kStalled);
              ended = true;
            }
          }
          return ended;
        },
        true);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    if (TKRPopupWindow* notice = TKRPopupWindow::Instance()) delete notice;
    ComponentsTest::TearDown();
  }

  // The message box now running modally; nil when none.
  static TKRMessageBox* RunningBox() {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      if (auto* box = dynamic_cast<TKRMessageBox*>(panel); box && box->IsModal()) return box;
    }
    return nullptr;
  }
  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }
  // The clock moves on after each click, so that two clicks never make a double click.
  void ClickNow(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    Clock->Advance(1000);
  }
  void ClickStep(plat::TControl* control) {
    Step([this, control] { ClickNow(Centre(control)); });
  }
  // Drops the combo's list down by a click on its text, then moves onto the item with the data
  // (the pick takes the item under the mouse) and clicks it.
  void ChooseSteps(TKRComboBox* combo, std::intptr_t data) {
    Step([this, combo] { ClickNow(combo->ClientToScreen({20, combo->Height() / 2})); });
    Step([this, combo, data] {
      ASSERT_TRUE(combo->DroppedDown());
      TKRTreeItemList* items = combo->GetItems();
      for (int i = 0; i < items->Count(); ++i) {
        auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
        if (!item || item->Data != data) continue;
        combo->List()->MakeItemVisible(item);
        // The list scrolls to the item before its row is clicked: the click is the next step.
        Script.Steps.push_front([this, combo, item] {
          const plat::TRect row = item->RowRect();
          ClickNow(combo->List()->ClientPanel()->ClientToScreen(
              {row.Left + 20, (row.Top + row.Bottom) / 2}));
        });
        return;
      }
      ADD_FAILURE() << "no item with data " << data;
    });
    Step([] {});  // the pick lands
  }
  // Replaces an edit's text by synthetic input: the focused edit has its text selected, the
  // typed text replaces it, and Tab ends the edit.
  void TypeSteps(TKREdit* edit, const std::string& text) {
    Step([edit] { edit->SetFocus(); });
    Step([this, text] {
      Backend->TypeText(Utf8(text));
      Backend->Key(plat::VK_TAB);
    });
  }

  TIdleScript Script;
};

}  // namespace kr::test
