// The visual-properties editor's tests: a designer session on the headless back end with the
// main window shown, an idle script whose steps (usually synthetic input) run while the editor
// or a dialog waits modally, and the editor run over a list of controls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "designer/formdesign/selectors.h"
#include "designer/formdesign/visual_editor.h"
#include "designer_fixture.h"
#include "prop_host_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "runtime/client/main_form.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/extctrls/tabs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class VisualEditorTest : public PropHostTest {
 protected:
  void ClickNow(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    Clock->Advance(1000);
  }
  // A click on the control once the step before has run (the control is found then).
  void ClickStep(std::function<plat::TControl*()> control) {
    Step([this, control = std::move(control)] {
      plat::TControl* target = control();
      ASSERT_NE(nullptr, target);
      ASSERT_TRUE(target->Showing()) << "only a control in view can be clicked";
      ClickNow(Centre(target));
    });
  }
  // Replaces an edit's text by synthetic input: the focused edit has its text selected, the
  // typed text replaces it, and Tab ends the edit.
  void TypeSteps(std::function<TKREdit*()> edit, const std::string& text) {
    Step([edit] {
      TKREdit* target = edit();
      ASSERT_NE(nullptr, target);
      target->SetFocus();
    });
    Step([this, text] {
      Backend->TypeText(Utf8(text));
      Backend->Key(plat::VK_TAB);
    });
  }
  // Drops the combo's list down by a click on its text, then clicks the item with the data.
  void ChooseSteps(std::function<TKRComboBox*()> combo, std::intptr_t data) {
    Step([this, combo] {
      TKRComboBox* box = combo();
      ASSERT_NE(nullptr, box);
      ClickNow(box->ClientToScreen({20, box->Height() / 2}));
    });
    Step([this, combo, data] {
      TKRComboBox* box = combo();
      ASSERT_NE(nullptr, box);
      ASSERT_TRUE(box->DroppedDown());
      TKRTreeItemList* items = box->GetItems();
      for (int i = 0; i < items->Count(); ++i) {
        auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
        if (!item || item->Data != data) continue;
        box->List()->MakeItemVisible(item);
        // The list scrolls to the item before its row is clicked: the click is the next step.
        Script.Steps.push_front([this, box, item] {
          const plat::TRect row = item->RowRect();
          ClickNow(box->List()->ClientPanel()->ClientToScreen(
              {row.Left + 20, (row.Top + row.Bottom) / 2}));
        });
        return;
      }
      ADD_FAILURE() << "no item with data " << data;
    });
    Step([] {});  // the pick lands
  }
  // Esc closes the modal window in front.
  void CloseStep() {
    Step([this] { Backend->Key(plat::VK_ESCAPE); });
  }

  // The editor over the controls, parented to the main window; the steps queued before run
  // while it is shown, then it is closed by Esc. Answers its modal result.
  std::int32_t Edit(const TControlList& controls) {
    TKRVisualEditor editor;
    editor.SetParent(App->MainForm());
    Editor = &editor;
    CloseStep();
    editor.EditControls(controls);
    Editor = nullptr;
    Run();
    EXPECT_FALSE(Script.Stalled) << "a step found nothing to do";
    return editor.ModalResult();
  }

  // The editor's tab of the kind made current by a click on it.
  void ShowTabStep(std::uint8_t kind) {
    ClickStep([this, kind]() -> plat::TControl* { return Editor->FindTab(kind); });
    Step([this, kind] {
      ASSERT_NE(nullptr, Editor->FindTab(kind));
      EXPECT_TRUE(Editor->FindTab(kind)->IsActive());
    });
  }
  // The selector of the class on the editor's tab of the kind (nil when none).
  template <class T>
  T* SelectorOn(std::uint8_t kind) const {
    if (!Editor) return nullptr;
    return static_cast<T*>(
        Editor->FindSelector(Editor->FindTab(kind), SelectorClassOf<T>(), kind));
  }

  TKRVisualEditor* Editor = nullptr;  // while Edit runs it
};

}  // namespace kr::test
