// The designer model of the value-type and variable tests: the designer fixture with
//   value types  "Сумма" derived from the standard numbers (14), "Артикул" derived from the
//                standard string (10) with exactness 20 and the template "|s|*|", and "Срок"
//                derived from the standard date (11) (SumType, CodeType, TermType);
//   variables    the fixture's 1 global "Курс", 2 local "Счетчик", 3 reference to 1, and
//                4 global "Ставка" of "Сумма" described "Процент" (RateVar);
//   Vars         a variable list holding, in this order, 1, 2, 3 and 4: a global variable after
//                a local one and a reference, for the global-mode listing;
//   Session      the session's list of the global variables 1 and 4, which the pickers offer.
// Helpers drive the designer's panels and dialogs by synthetic input on the headless back end.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "data/values/value_tree.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_type.h"
#include "om_designer_fixture.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/keys.h"
#include "runtime/scenario/sc_var_list.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "ui/controls/edit.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr::test {

class VarsDesignerTest : public OmDesignerTest {
 protected:
  static constexpr std::int32_t kNumbers = 14, kString = 10, kDate = 11;

  void ExtendModel(TMetaConstructor& mc) override {
    auto derive = [&](const char* name, std::int32_t ancestor) {
      TType* base = mc.GetDeclaration()->TypeByIDT(ancestor);
      return mc.CreateType(name, base->Kind, ancestor)->IDT;
    };
    SumType = derive("Сумма", kNumbers);
    CodeType = derive("Артикул", kString);
    TermType = derive("Срок", kDate);
  }

  // Values of the model's types are made through the calling thread's session of data; no data
  // service runs here, so the tests install one that answers the model's declaration.
  class TModelValueSession : public TValueSession {
   public:
    explicit TModelValueSession(TDeclaration& decl) : FDecl(decl) {}
    TDeclaration* Declaration() override { return &FDecl; }
    TObjId CurrentUserObject() override { return 0; }

   private:
    TDeclaration& FDecl;
  };

  void SetUp() override {
    OmDesignerTest::SetUp();
    if (HasFatalFailure()) return;
    ValueSession = std::make_unique<TModelValueSession>(Decl());
    PreviousSession = SetValueSession(ValueSession.get());
    TType& code = DeclType(CodeType);
    code.Exactness = 20;
    code.IOMask = "|s|*|";
    Model.keeper.Save(Decl());
    auto rate = std::make_unique<TOMGlobalVar>();
    rate->Name = "Ставка";
    rate->VarTypeID = SumType;
    rate->About = "Процент";
    RateVar = Global().AddVar(std::move(rate))->ID;
    Global().SaveVars();
    for (std::int32_t id : {1, 2, 3, RateVar}) Vars.AddVar(std::make_unique<TOMVarAddr>(id));
    for (std::int32_t id : {1, RateVar}) Session.AddVar(std::make_unique<TOMVarAddr>(id));
  }

  // The names of the top items of a tree, in order.
  static std::vector<std::string> ItemTexts(TKRCustomTree* tree) {
    std::vector<std::string> texts;
    TKRTreeItemList* items = tree->Items();
    for (int i = 0; items && i < items->Count(); ++i) {
      auto* item = dynamic_cast<TKRTreeItem*>(items->GetItem(i));
      texts.push_back(item ? item->Text() : std::string());
    }
    return texts;
  }
  // The tool bar's button of the action; nil when it has none.
  static TKRButton* ToolButton(TKRToolBar* bar, TKRAction* action) {
    for (int i = 0; i < bar->ControlCount(); ++i) {
      auto* button = dynamic_cast<TKRButton*>(bar->Controls(i));
      if (button && button->Action() == action) return button;
    }
    return nullptr;
  }
  // The panel shown alone in a form on the desktop, so that its buttons can be clicked.
  void ShowPanel(TKRCustomPanel* panel) {
    panel->SetParent(Desktop.get());
    panel->SetBounds(0, 0, 320, 240);
    panel->SetLayoutVisible(true);
    Run();
  }
  void Click(plat::TControl* control) {
    const plat::TPoint at =
        control->ClientToScreen({control->Width() / 2, control->Height() / 2});
    Backend->MouseMove(at);
    Backend->Click(at);
    static_cast<plat::TManualClock&>(plat::Application().Clock()).Advance(1000);
  }
  // A script step that runs the step on the modal form of the class, failing when none runs.
  template <class T>
  void OnModal(std::function<void(T&)> step) {
    Script.Steps.push_back([step] {
      T* form = ModalFormOf<T>();
      ASSERT_NE(nullptr, form) << "no modal dialog of the expected class";
      step(*form);
    });
  }
  // Script steps that type the text into the edit (replacing its text) and end with Tab.
  void TypeInto(std::function<TKREdit*()> edit, const std::string& text) {
    Script.Steps.push_back([edit] { edit()->SetFocus(); });
    Script.Steps.push_back([this, text] {
      Backend->TypeText(Utf8(text));
      Backend->Key(plat::VK_TAB);
    });
  }
  // A script step that fits the modal form of the class into the small test screen (dialogs
  // open at their own size, larger than it), so that its controls can be clicked.
  template <class T>
  void Fit() {
    Script.Steps.push_back([] {
      T* form = ModalFormOf<T>();
      ASSERT_NE(nullptr, form);
      form->SetBounds(0, 0, 320, 240);
    });
  }
  // Script steps that confirm the modal form of the class by Ctrl+Enter, its OK shortcut (the
  // button row of a tall dialog lies below the small test screen).
  template <class T>
  void ClickOk() {
    Script.Steps.push_back([this] {
      ASSERT_NE(nullptr, ModalFormOf<T>());
      Backend->KeyDown(plat::VK_CONTROL);
      Backend->Key(plat::VK_RETURN);
      Backend->KeyUp(plat::VK_CONTROL);
    });
  }

  void TearDown() override {
    if (ValueSession) SetValueSession(PreviousSession);
    ValueSession.reset();
    OmDesignerTest::TearDown();
  }

  std::unique_ptr<TModelValueSession> ValueSession;
  TValueSession* PreviousSession = nullptr;
  std::int32_t SumType = 0, CodeType = 0, TermType = 0, RateVar = 0;
  TSCVarList Vars, Session;
};

}  // namespace kr::test
