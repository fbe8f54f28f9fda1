// The typed property editors on the headless back end: the designer's session with its main
// window shown, each editor's control placed in a property panel of a property host dialog, a
// property that counts the writes its edits would make (its change signal), and synthetic input
// run while a modal dialog waits (a run whose steps are used up ends with kStalled).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "components/base/com_props.h"
#include "designer_fixture.h"
#include "foundation/containers/signals.h"
#include "platform/gui/application.h"
#include "platform/gui/keys.h"
#include "runtime/base/bases.h"
#include "runtime/client/main_form.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

// Counts the change signals (the writes an adapter would make) of a property.
class TWriteCounter : public TObject {
 public:
  explicit TWriteCounter(comprops::TComPropCustom& prop) : FSignal(prop.ChangeSignal()) {
    FSignal.Connect(SignalHandler<&TWriteCounter::Heard>(this));
  }
  ~TWriteCounter() override { FSignal.DisconnectObject(this); }
  int Count = 0;

 private:
  void Heard(TObject*, std::intptr_t) { ++Count; }
  TSignal& FSignal;
};

class PropHostTest : public DesignerTest {
 protected:
  static constexpr std::int32_t kStalled = -99;

  void SetUp() override {
    DesignerTest::SetUp();
    if (HasFatalFailure()) return;
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
    Script.Install([] { return EndModalForms(kStalled); }, true);
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    Editors.clear();
    Host.reset();
    DesignerTest::TearDown();
  }

  // A host dialog on the main window holding the control below the ones placed before, at least
  // as wide as given; the dialog is shown and the messages run.
  void HostControl(plat::TControl* control, std::int32_t minWidth) {
    if (!Host) {
      Host = std::make_unique<TKRPropHostDialog>();
      Host->SetParent(App->MainForm());
      Panel = new TKRPropPanelCustom(Host.get());
      Host->SetPanel(Panel);
      Host->SetBounds(0, 0, 500, 400);
      // An Enter or Esc that an editor leaves to the dialog presses its buttons; the dialog
      // stays open for the next step.
      Host->OnCloseQuery = [this](TKRCustomForm*, bool& canClose) {
        canClose = false;
        ++CloseAttempts;
      };
    }
    control->SetParent(Panel);
    control->SetBounds(10, NextTop, std::max(control->Width(), minWidth), control->Height());
    NextTop += control->Height() + 10;
    Host->Show();
    Run();
  }
  // A list or tool-bar editor of the property, bound, its control hosted.
  // A list row is 200 wide as in the property list; a tool keeps its own width.
  template <class TEditor>
  TEditor* Hosted(TEditor* editor, std::int32_t minWidth) {
    Editors.emplace_back(editor);
    if (!editor) return nullptr;
    if (plat::TControl* control = editor->GetControl()) HostControl(control, minWidth);
    return editor;
  }
  comprops::TListPropEditor* ListEditorOf(comprops::TComPropCustom& prop) {
    return Hosted(prop.NewListEditor(nullptr), 200);
  }
  comprops::TTBPropEditor* BarEditorOf(comprops::TComPropCustom& prop) {
    comprops::TTBPropEditor* editor = Hosted(prop.NewBarEditor(nullptr), 0);
    if (editor) editor->ShowValue();
    return editor;
  }

  static plat::TPoint Centre(plat::TControl* control) {
    return control->ClientToScreen({control->Width() / 2, control->Height() / 2});
  }
  // A click that never makes a double click with the next one.
  void ClickAt(plat::TPoint point) {
    Backend->MouseMove(point);
    Backend->Click(point);
    Clock->Advance(1000);
    Run();
  }
  void Click(plat::TControl* control) { ClickAt(Centre(control)); }
  void Key(std::uint16_t key) {
    Backend->Key(key);
    Run();
  }
  // Focuses the edit (its text selected), types the text and ends with the key.
  void TypeInto(plat::TWinControl* edit, const std::string& text, std::uint16_t endKey) {
    edit->SetFocus();
    Run();
    Backend->TypeText(Utf8(text));
    Run();
    Key(endKey);
  }
  // Opens the combo's list by its button and clicks the item with the data.
  void Choose(TKRComboBox* combo, std::intptr_t data) {
    combo->DropDown();
    Run();
    ASSERT_TRUE(combo->DroppedDown());
    TKRTreeItemList* items = combo->GetItems();
    for (int i = 0; i < items->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
      if (!item || item->Data != data) continue;
      combo->List()->MakeItemVisible(item);
      Run();
      const plat::TRect row = item->RowRect();
      ClickAt(combo->List()->ClientPanel()->ClientToScreen(
          {row.Left + 20, (row.Top + row.Bottom) / 2}));
      return;
    }
    ADD_FAILURE() << "no item with data " << data;
  }
  void Step(std::function<void()> step) { Script.Steps.push_back(std::move(step)); }

  std::unique_ptr<TKRPropHostDialog> Host;
  TKRPropPanelCustom* Panel = nullptr;
  std::int32_t NextTop = 10;
  int CloseAttempts = 0;
  std::vector<std::unique_ptr<comprops::TComPropEditor>> Editors;
  TIdleScript Script;
};

}  // namespace kr::test
