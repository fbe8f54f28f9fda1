// The text field over the fixture's local session (a user's, in run mode, with the main window on
// screen): "###" on a tint for a value that cannot be read and what entering, leaving and saving
// do to it, typed text reaching the data source (and a new read after the apply), the hidden
// empty value, Enter and the start of an edit with and without a default action, the action
// buttons and the actions' menu, the stored record, the class operations and the property panel
// driven by synthetic input.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/data/data_field.h"
#include "components/design/design_forms.h"
#include "components/fields/edit_field.h"
#include "components_fixture.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"
#include "metadata/model/value_physics.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/entity_tree_record.h"
#include "storage/base/component_saver.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "test_field.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/template_field.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {
namespace edit_field_test {

using test::TTestDataPart;
using test::TTestStop;

// An attribute part whose value cannot be read while Broken is set.
class TUnreadableAttr : public TDPAttr {
 public:
  KR_CLASS(TUnreadableAttr, TDPAttr)
  explicit TUnreadableAttr(plat::TComponent* owner = nullptr) : TDPAttr(owner) {}
  bool Broken = true;
  std::string GetValueText() override {
    if (Broken) RaiseError("Значение не читается");
    return TDPAttr::GetValueText();
  }
};

// A test part that may edit directly and records the texts handed to it.
class TTypedPart : public TTestDataPart {
 public:
  KR_CLASS(TTypedPart, TTestDataPart)
  explicit TTypedPart(plat::TComponent* owner = nullptr) : TTestDataPart(owner) {}
  bool Direct = true;
  bool Broken = false;  // the value cannot be read
  std::vector<std::string> Typed;
  bool IsDirectEdit() override { return Direct; }
  std::string GetValueText() override {
    if (Broken) RaiseError("Значение не читается");
    return TTestDataPart::GetValueText();
  }
  void SetValueText(const std::string& text) override {
    Typed.push_back(text);
    TTestDataPart::SetValueText(text);
  }
  // An action of the part, Selected as told; runs count into Runs with their source object.
  TDPAction* Offer(const std::string& name, bool selected) {
    TDPAction* action = AddTestAction(name);
    action->SetSelected(selected);
    action->SetCaption(name);
    action->OnExecute = [this, action](TObject*) {
      Runs.push_back(action->Name());
      Sources.push_back(action->SourceObject());
    };
    return action;
  }
  std::vector<std::string> Runs;
  std::vector<TObject*> Sources;
};

class EditFieldTest : public test::ComponentsTest {
 protected:
  EditFieldTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    test::RegisterTestFields();
    RegisterEditFieldClasses();
    for (TClass part : {&TUnreadableAttr::ClassInfo(), &TTypedPart::ClassInfo()}) {
      TClassList& list = DataPartClassList();
      if (!list.Contains(part)) list.RegisterClass(part);
    }
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    App->SetState(App->State() | kAppStarted);
    App->MainForm()->Show();
    Run();
    Script.Install([] { return test::EndModalForms(-99); }, true);
    Form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(nullptr, Form);
    Source = dynamic_cast<TClDataSource*>(Form->DataSource());
    ASSERT_NE(nullptr, Source);
    auto petrov = TOMDObjAddr::CreateByID(Model.Petrov);
    Source->GoToObject(petrov.get());
    Run();
  }
  void TearDown() override {
    plat::Application().OnIdle = nullptr;
    Readers.clear();
    Lists.clear();
    if (Form) {
      if (Source && Source->IsModifying()) Source->EndModify(false, false);
      FreeEntity(Form);
    }
    test::ComponentsTest::TearDown();
  }

  TDSClGroup& Group() { return *dynamic_cast<TDSClGroup*>(Session()->GetDSGroup()); }
  TOMAttrAddr NameAddr() const { return TOMAttrAddr(Model.Client, Model.ClientName, 0); }

  // A text field on the card with the part, its view built and shown, the source read again.
  TDEditField* AddField(std::unique_ptr<TCustomDataPart> part) {
    auto* field = new TDEditField(Form);
    field->SetParentEntity(Form);
    field->SetDataSource(Form->DataSource());
    field->SetDataPart(std::move(part));
    field->SetEditStop(true);
    field->BuildView();
    field->ShowView();
    field->ResolveLinks();
    field->Editor()->SetBounds(10, 10 + 30 * Form->GetChildCount(), 200, 22);
    Group().RefreshAll();
    Run();
    return field;
  }
  TDEditField* AddNameField() {
    auto part = TDPAttr::CreateFor(NameAddr());
    return AddField(std::move(part));
  }
  TTestStop* AddStop() {
    auto* stop = new TTestStop(Form);
    stop->SetParentEntity(Form);
    stop->SetEditStop(true);
    stop->BuildView();
    stop->ShowView();
    stop->Panel()->SetBounds(300, 10, 50, 20);
    return stop;
  }
  // The client names as a new list source of the session reads them from the server half.
  std::vector<std::string> StoredNames() {
    Lists.push_back(Session()->CreateDataSource());
    auto* list = dynamic_cast<TClDataSource*>(Lists.back().get());
    list->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
    list->SetIsList(true);
    list->SetPageSize(10);
    Readers.push_back(TDPAttr::CreateFor(NameAddr()));
    TDPAttr* reader = Readers.back().get();
    reader->SetSession(Session());
    reader->SetDataSource(list);
    reader->SetListMode(true);
    reader->UpdateContext();
    Group().RefreshAll();
    Run();
    reader->SetIsCurrentRow(false);
    std::vector<std::string> names;
    for (int row = 0; row < list->Selection().GetRowCount(); ++row) {
      reader->SetRow(row);
      names.push_back(reader->GetValueText());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  void Focus(plat::TWinControl* control) {
    control->SetFocus();
    Run();
  }
  void Type(const std::string& text, std::uint16_t endKey) {
    Backend->TypeText(test::Utf8(text));
    Run();
    if (endKey != 0) Backend->Key(endKey);
    Run();
  }
  static plat::TColor Tinted(plat::TColor color) {
    return BlendColors(plat::ColorToRGB(color), plat::clRed, kEditFieldInvalidTint);
  }

  test::TIdleScript Script;
  TDesignForm* Form = nullptr;
  TClDataSource* Source = nullptr;
  std::vector<std::unique_ptr<TScenarioDataSource>> Lists;
  std::vector<std::unique_ptr<TDPAttr>> Readers;
};

// --- The value that cannot be read --------------------------------------------------------------

TEST_F(EditFieldTest, AnUnreadableValueShowsHashesOnATintThatEnteringClearsAndLeavingBringsBack) {
  auto part = std::make_unique<TUnreadableAttr>();
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(NameAddr()));
  TUnreadableAttr* broken = part.get();
  broken->Broken = false;
  TDEditField* field = AddField(std::move(part));
  TTestStop* stop = AddStop();
  TKRData* editor = field->Editor();
  EXPECT_TEXT_EQ("Петров", editor->Text().Text());
  const plat::TColor own = editor->Color();

  broken->Broken = true;
  field->ShowValue();
  EXPECT_TEXT_EQ("###", editor->Text().Text());
  EXPECT_TRUE(field->InvalidValue());
  EXPECT_EQ(Tinted(own), editor->Color());
  field->ShowValue();
  EXPECT_EQ(Tinted(own), editor->Color()) << "the tint is laid over the own colour once";

  // Entering gives an empty text to type into; leaving untouched shows "###" again and writes
  // nothing over the stored value.
  Focus(editor);
  EXPECT_TEXT_EQ("", editor->Text().Text());
  Focus(stop->Panel());
  EXPECT_TEXT_EQ("###", editor->Text().Text());
  EXPECT_EQ(Tinted(own), editor->Color());
  EXPECT_FALSE(Source->IsModifying() && Source->IsChanged());
  broken->Broken = false;
  EXPECT_TEXT_EQ("Петров", broken->GetValueText());
  broken->Broken = true;

  // Saved while tinted, the control's state holds the colour from before the tint.
  TObjMaker writer(TObjMaker::CreateNew);
  SaveEntity(writer, field, 0);
  std::uint8_t errors = 0;
  auto* copy = dynamic_cast<TDEditField*>(
      LoadEntity(writer, nullptr, errors, 0, Form, Form, Session()));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(0, errors);
  // The copy's part cannot read either: the copy tints what it loaded.
  EXPECT_TEXT_EQ("###", copy->Editor()->Text().Text());
  EXPECT_EQ(own, copy->SavedColor());
  FreeEntity(copy);

  // A value that can be read again shows with the own colour.
  broken->Broken = false;
  field->RefreshView();
  EXPECT_TEXT_EQ("Петров", editor->Text().Text());
  EXPECT_FALSE(field->InvalidValue());
  EXPECT_EQ(own, editor->Color());
  EXPECT_EQ(-1, field->SavedColor());
}

TEST_F(EditFieldTest, AReadOnlyFieldEnteredOverHashesShowsThemAgainWhenLeft) {
  auto part = std::make_unique<TTypedPart>();
  part->Direct = false;  // typing does not edit: the read-only look, no edit starts
  part->Broken = true;
  TDEditField* field = AddField(std::move(part));
  TTestStop* stop = AddStop();
  ASSERT_TRUE(field->Editor()->HasOptions(poReadOnly));
  EXPECT_TEXT_EQ("###", field->Editor()->Text().Text());
  Focus(field->Editor());
  EXPECT_TEXT_EQ("", field->Editor()->Text().Text());
  Focus(stop->Panel());
  EXPECT_TEXT_EQ("###", field->Editor()->Text().Text());
  EXPECT_TRUE(field->InvalidValue());
}

// --- Typed text -----------------------------------------------------------------------------------

TEST_F(EditFieldTest, AnEditEndWritesTheTypedTextToTheSourceAndEnterOnTheLastFieldAppliesIt) {
  struct TCase {
    const char* Name;
    std::uint16_t EndKey;  // 0: the focus moves to the stop
    const char* Typed;
    bool Written;          // the source holds the text
    bool Applied;          // a new read finds it
  };
  const TCase cases[] = {
      {"Enter on the last field", plat::VK_RETURN, "Сергеев", true, true},
      {"leaving the field", 0, "Смирнов", true, false},
      {"Esc gives the old text back", plat::VK_ESCAPE, "Козлов", false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Source->SetAutoApplyMode(aamApply);
    TDEditField* field = AddNameField();
    auto* part = dynamic_cast<TDPAttr*>(field->DataPart());
    part->SetAutoApply(false);  // the edit chain applies, not the part
    TTestStop* stop = nullptr;
    if (c.EndKey == 0) {
      // Leaving for a stop that comes before the field in the edit order.
      stop = AddStop();
      stop->SetEditOrder(0);
    }
    const std::string before = part->GetValueText();
    EXPECT_EQ(before, field->Editor()->Text().Text());
    Focus(field->Editor());
    EXPECT_TRUE(Source->IsModifying()) << "the edit start begins the modification";
    Type(c.Typed, c.EndKey);
    if (c.EndKey == plat::VK_ESCAPE) Focus(stop ? stop->Panel() : AddStop()->Panel());
    if (stop) Focus(stop->Panel());
    EXPECT_EQ(c.Written ? std::string(c.Typed) : before, part->GetValueText());
    EXPECT_EQ(c.Written && !c.Applied, Source->IsModifying() && Source->IsChanged());
    // What was not applied goes with the modification; a new read finds only what was.
    if (Source->IsModifying()) Source->EndModify(false, false);
    const std::vector<std::string> names = StoredNames();
    EXPECT_EQ(c.Applied, std::count(names.begin(), names.end(), c.Typed) == 1);
    EXPECT_EQ(!c.Applied, std::count(names.begin(), names.end(), before) == 1);
    Form->FreeChildren();
    Group().RefreshAll();
    Run();
  }
}

// A template that shows fewer decimals than the value holds: only a change or an Enter writes the
// shown text back, so passing through the field keeps the stored value whole.
TEST_F(EditFieldTest, LeavingAFieldUntouchedKeepsAValueItsTemplateShowsRounded) {
  struct TCase {
    const char* Name;
    std::uint16_t EndKey;  // 0: the focus moves to the stop
    const char* Typed;     // empty: nothing typed
    const char* Written;   // empty: nothing handed to the part
  };
  const TCase cases[] = {
      {"leaving untouched", 0, "", ""},
      {"leaving changed", 0, "2,5", "2,5"},
      {"Enter untouched confirms the shown value", plat::VK_RETURN, "", "1,23"},
      {"Enter changed", plat::VK_RETURN, "3,75", "3,75"},
      {"Esc after typing, then leaving", plat::VK_ESCAPE, "4,5", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto made = std::make_unique<TTypedPart>();
    made->HolderClass = &TAtomFloat::ClassInfo();
    made->InitialText = "1,2345";
    TTypedPart* part = made.get();
    TDEditField* field = AddField(std::move(made));
    field->SetTemplate("|n|990.00|");
    TTestStop* stop = AddStop();
    stop->SetEditOrder(0);
    ASSERT_TEXT_EQ("1,23", field->Editor()->Text().Text());

    Focus(field->Editor());
    Type(c.Typed, c.EndKey);
    if (c.EndKey != plat::VK_RETURN) Focus(stop->Panel());
    const std::vector<std::string> written =
        *c.Written ? std::vector<std::string>{c.Written} : std::vector<std::string>{};
    EXPECT_EQ(written, part->Typed);
    EXPECT_TEXT_EQ(*c.Written ? c.Written : "1,2345", part->GetValueText());
    if (Source->IsModifying()) Source->EndModify(false, false);
    Form->FreeChildren();
    Group().RefreshAll();
    Run();
  }
}

TEST_F(EditFieldTest, EnterThatAppliesAndClosesTheFormStoresTheValueAndEndsQuietly) {
  Source->SetAutoApplyMode(aamApplyAndClose);
  TDEditField* field = AddNameField();
  dynamic_cast<TDPAttr*>(field->DataPart())->SetAutoApply(false);
  const plat::TFreeWatch formGone(Form);
  Focus(field->Editor());
  // The editor starts its edit again after the Enter, on the source the apply closed: the
  // field begins nothing there, and the form goes.
  Type("Сергеев", plat::VK_RETURN);
  Run();
  ASSERT_TRUE(formGone.Gone);
  Form = nullptr;
  Source = nullptr;
  const std::vector<std::string> names = StoredNames();
  EXPECT_EQ(1, std::count(names.begin(), names.end(), "Сергеев"));
}

TEST_F(EditFieldTest, TheEmptyEditBegunAfterAnApplyingEnterClosesWithoutAQuestion) {
  Source->SetAutoApplyMode(aamApply);
  TDEditField* field = AddNameField();
  dynamic_cast<TDPAttr*>(field->DataPart())->SetAutoApply(false);
  Focus(field->Editor());
  Type("Сергеев", plat::VK_RETURN);
  // The editor goes on editing, so the field begins a new modification with nothing in it.
  EXPECT_TRUE(field->Editor()->Text().IsEditing());
  EXPECT_TRUE(Source->IsModifying());
  EXPECT_FALSE(Source->IsChanged());
  // Any question would be answered by the script with a refusal and keep the form open.
  const plat::TFreeWatch formGone(Form);
  Form->CloseQuery();
  Run();
  ASSERT_TRUE(formGone.Gone) << "the form asked something about an edit with nothing in it";
  Form = nullptr;
  Source = nullptr;
  const std::vector<std::string> names = StoredNames();
  EXPECT_EQ(1, std::count(names.begin(), names.end(), "Сергеев"));
}

TEST_F(EditFieldTest, AHiddenEmptyValueLeavesTheEditorEmptyUntilItIsEntered) {
  struct TCase {
    const char* Name;
    bool Hide;
    const char* Value;
    const char* Shown;
  };
  const TCase cases[] = {
      {"hidden zero", true, "0", ""},
      {"hidden, not zero", true, "12", "12"},
      {"zero shown", false, "0", "0"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto part = std::make_unique<TTypedPart>();
    part->HolderClass = &TAtomFloat::ClassInfo();
    part->InitialText = c.Value;
    TDEditField* field = AddField(std::move(part));
    field->SetHideZeroValue(c.Hide);
    field->ShowValue();
    EXPECT_TEXT_EQ(c.Shown, field->Editor()->Text().Text());
    Focus(field->Editor());
    EXPECT_TEXT_EQ(c.Value, field->Editor()->Text().Text()) << "entered";
    Focus(AddStop()->Panel());
    EXPECT_TEXT_EQ(c.Shown, field->Editor()->Text().Text()) << "left";
    Form->FreeChildren();
  }
  // A text attribute does not hide its empty value by itself.
  EXPECT_FALSE(AddNameField()->HideZeroValue());
}

// --- Enter, the default action and the start of an edit -----------------------------------------

TEST_F(EditFieldTest, EnterRunsTheDefaultActionUnlessThePartEditsDirectly) {
  struct TCase {
    const char* Name;
    bool Direct;
    bool DefaultAction;
    std::vector<std::string> Runs;  // of the default action, by Enter
    bool Typed;                     // the text went to the part
  };
  const TCase cases[] = {
      {"a default action, not direct", false, true, {"Выбор"}, false},
      {"a default action, direct", true, true, {}, true},
      {"direct, without default action", true, false, {}, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto part = std::make_unique<TTypedPart>();
    part->Direct = c.Direct;
    TTypedPart* typed = part.get();
    TDPAction* select = typed->Offer("Выбор", true);
    if (c.DefaultAction) typed->SetDefaultAction(select);
    TDEditField* field = AddField(std::move(part));
    EXPECT_EQ(c.Direct, !field->Editor()->HasOptions(poReadOnly)) << "the read-only look";
    Focus(field->Editor());
    Type(c.Direct ? "abc" : "", plat::VK_RETURN);
    EXPECT_EQ(c.Runs, typed->Runs);
    if (!c.Runs.empty()) {
      EXPECT_EQ(field->Editor(), typed->Sources.front()) << "the editor is the target";
      EXPECT_TRUE(field->ContinueAfterAction());
    }
    EXPECT_EQ(c.Typed ? std::vector<std::string>{"abc"} : std::vector<std::string>{},
              typed->Typed);
    Form->FreeChildren();
  }
}

TEST_F(EditFieldTest, StartEditFocusesOrRunsTheDefaultActionAndASuccessfulActionGoesOn) {
  auto part = std::make_unique<TTypedPart>();
  part->Direct = false;
  TTypedPart* typed = part.get();
  TDPAction* select = typed->Offer("Выбор", true);
  typed->SetDefaultAction(select);
  TDEditField* field = AddField(std::move(part));
  auto* next = new test::TTestField(Form);
  next->SetParentEntity(Form);
  next->SetDataSource(Form->DataSource());
  next->SetDataPart(std::make_unique<TTestDataPart>());
  next->SetEditStop(true);
  next->BuildView();
  next->ShowView();

  // Reached through the edit chain the field only takes the focus; started by the user, the
  // default action runs with the editor as target.
  field->BeginEdit(ferEditChain);
  Run();
  EXPECT_TRUE(field->Editor()->Focused());
  EXPECT_TRUE(typed->Runs.empty());
  field->BeginEdit(ferUser);
  EXPECT_EQ(std::vector<std::string>{"Выбор"}, typed->Runs);

  // Enter ran the default action; its successful end goes on along the chain, later.
  Focus(field->Editor());
  Type("", plat::VK_RETURN);
  ASSERT_TRUE(field->ContinueAfterAction());
  typed->SettingFinished(select, true);
  EXPECT_FALSE(field->ContinueAfterAction());
  EXPECT_TRUE(next->StartReasons.empty()) << "not inside the action's end";
  Run();
  EXPECT_EQ(std::vector<std::uint8_t>{ferEditChain}, next->StartReasons);

  // A failed action stays on the field.
  Type("", plat::VK_RETURN);
  typed->SettingFinished(select, false);
  Run();
  EXPECT_EQ(1u, next->StartReasons.size());

  // A direct part: the editor takes the focus and edits.
  typed->Direct = true;
  field->RefreshView();
  field->BeginEdit(ferUser);
  Run();
  EXPECT_TRUE(field->Editor()->Focused());
  EXPECT_TRUE(field->Editor()->Text().IsEditing());
}

TEST_F(EditFieldTest, AnActionThatLocksTheFormDisablesItsInputUntilItEnds) {
  auto part = std::make_unique<TTypedPart>();
  TTypedPart* typed = part.get();
  TDPAction* select = typed->Offer("Выбор", true);
  select->SetLockForm(true);
  TDPAction* plain = typed->Offer("Очистка", true);
  TDEditField* field = AddField(std::move(part));
  auto* formControl = dynamic_cast<TKRCustomPanel*>(Form->GetControl());
  ASSERT_NE(nullptr, formControl);

  typed->SettingStarted(plain);
  EXPECT_TRUE(formControl->GetEnabled());
  typed->SettingStarted(select);
  EXPECT_FALSE(formControl->GetEnabled());
  typed->SettingFinished(select, false);
  Run();
  EXPECT_TRUE(formControl->GetEnabled());
  EXPECT_TRUE(field->Editor()->Focused());
}

// --- Action buttons and the actions' menu ---------------------------------------------------------

TEST_F(EditFieldTest, ButtonsStandForTheSelectedVisibleActionsGrowingAtOnceAndShrinkingLater) {
  auto part = std::make_unique<TTypedPart>();
  TTypedPart* typed = part.get();
  TDPAction* a = typed->Offer("А", true);
  a->SetCaption("Выбор объекта из списка");
  TDPAction* b = typed->Offer("Б", false);
  TDPAction* c = typed->Offer("В", true);
  TDPAction* d = typed->Offer("Г", true);
  d->SetVisible(false);
  TDEditField* field = AddField(std::move(part));
  TKRData* editor = field->Editor();
  EXPECT_EQ((std::vector<TDPAction*>{a, c}), field->ButtonActions());
  ASSERT_EQ(2, editor->RightButtonCount());
  EXPECT_EQ(a, editor->GetRightButton(0)->Action());
  EXPECT_EQ(c, editor->GetRightButton(1)->Action());
  EXPECT_TEXT_EQ("", editor->GetRightButton(0)->Text().Text()) << "image only";

  b->SetSelected(true);
  d->SetVisible(true);
  field->ShowValue();
  EXPECT_EQ((std::vector<TDPAction*>{a, b, c, d}), field->ButtonActions());
  EXPECT_EQ(4, editor->RightButtonCount()) << "a larger count at once";
  // However long their actions' captions, the buttons are squares side by side at the editor's
  // right edge, inside its frame, each showing its picture there.
  const plat::TRect content = editor->TKREdit::GetContentRect();
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const TKRButton* button = editor->GetRightButton(i);
    EXPECT_EQ(content.Height(), button->Width());
    EXPECT_EQ(content.Height(), button->Height());
    EXPECT_EQ(content.Right - (4 - i) * content.Height(), button->Left());
  }

  // The last button's action takes itself and another out of the offer while its click runs:
  // the slots go only after the click, the buttons not needed are hidden meanwhile.
  d->OnExecute = [&](TObject*) {
    d->SetSelected(false);
    c->SetSelected(false);
    field->ShowValue();
    EXPECT_EQ(4, editor->RightButtonCount());
    EXPECT_FALSE(editor->GetRightButton(3)->Visible());
  };
  TKRButton* last = editor->GetRightButton(3);
  Backend->Click(last->ClientToScreen({last->Width() / 2, last->Height() / 2}));
  Run();
  EXPECT_EQ((std::vector<TDPAction*>{a, b}), field->ButtonActions());
  EXPECT_EQ(2, editor->RightButtonCount());
}

TEST_F(EditFieldTest, TheActionsMenuListsOnlyTheSelectedEnabledActions) {
  auto part = std::make_unique<TTypedPart>();
  TTypedPart* typed = part.get();
  typed->Offer("Выбор", true);
  typed->Offer("Переход", true)->SetEnabled(false);
  typed->Offer("Очистка", false);
  typed->Offer("Пересчет", true)->SetVisible(false);
  TDEditField* field = AddField(std::move(part));
  field->SetShowPopupMenu(true);
  Run();
  TKRData* editor = field->Editor();
  ASSERT_EQ(1, editor->RightButtonCount());
  TKRButton* drop = editor->GetRightButton(0);
  EXPECT_TEXT_EQ("res>ctl_combo_down", drop->Image().ImageAddr());
  EXPECT_TEXT_EQ("Выпадающее меню с действиями", drop->Hint());
  EXPECT_TRUE(field->ButtonActions().empty());

  std::vector<std::string> listed;
  Script.Steps.push_back([&] {
    TKRPopupMenu* menu = field->ActionMenu();
    ASSERT_NE(nullptr, menu);
    for (int i = 0; i < menu->Items()->Count(); ++i) {
      auto* item = dynamic_cast<TKRMenuItem*>(menu->Items()->Items(i));
      listed.push_back(item ? item->CaptionContainer().Text() : std::string());
    }
    Backend->Key(plat::VK_ESCAPE);
  });
  Backend->Click(drop->ClientToScreen({drop->Width() / 2, drop->Height() / 2}));
  Run();
  EXPECT_EQ((std::vector<std::string>{"Выбор", "Пересчет"}), listed);

  // Back to a button per visible Selected action, disabled ones too.
  field->SetShowPopupMenu(false);
  Run();
  ASSERT_EQ(2, editor->RightButtonCount());
  EXPECT_EQ(typed->ActionList()->GetAction(0), editor->GetRightButton(0)->Action());
  EXPECT_EQ(typed->ActionList()->GetAction(1), editor->GetRightButton(1)->Action());
}

// --- The record and the class ---------------------------------------------------------------------

TEST_F(EditFieldTest, TheRecordKeepsTheOwnPropertiesUnderTheirNamesAndOnlyWhenSet) {
  TDEditField* plain = AddNameField();
  TDEditField* set = AddNameField();
  set->SetTemplate("|s|@@@|");
  set->SetHideZeroValue(true);
  set->SetDenyAutoSelect(true);
  set->SetShowPopupMenu(true);
  const char* keys[] = {"Template", "HideZeroValue", "DenyAutoSelect", "ShowPopupMenu"};
  for (TDEditField* field : {plain, set}) {
    TObjMaker writer(TObjMaker::CreateNew);
    SaveEntity(writer, field, 0);
    writer.EnterChild(2);
    TComponentSaver saver(&writer);
    for (const char* key : keys) {
      EXPECT_EQ(field == set, saver.ReadValue(key) != nullptr) << key;
    }
    writer.LeaveChild();
    std::uint8_t errors = 0;
    auto* copy = dynamic_cast<TDEditField*>(
        LoadEntity(writer, nullptr, errors, 0, Form, Form, Session()));
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(field->Template(), copy->Template());
    EXPECT_EQ(field->HideZeroValue(), copy->HideZeroValue());
    EXPECT_EQ(field->DenyAutoSelect(), copy->DenyAutoSelect());
    EXPECT_EQ(field->ShowPopupMenu(), copy->ShowPopupMenu());
    FreeEntity(copy);
  }
  // A field made (not loaded) starts 100 wide, lower than the editor's own 25 (20, or the
  // font's minimum), and hidden.
  TDEditField made;
  made.BuildView();
  EXPECT_EQ(100, made.Editor()->Width());
  EXPECT_LT(made.Editor()->Height(), 25);
  EXPECT_FALSE(made.Editor()->Visible());
}

TEST_F(EditFieldTest, TheFieldTakesPlainSingleTextNumberAndCalendarValuesOnDesignerForms) {
  struct TCase {
    std::uint8_t Physics;
    TClass Atom;
    bool Accepted;
  };
  const TCase cases[] = {
      {PhysSingle, &TAtomString::ClassInfo(), true},
      {PhysSingle | 1, &TAtomFloat::ClassInfo(), true},
      {PhysSingle, &TAtomDate::ClassInfo(), true},
      {PhysSingle, &TAtomTime::ClassInfo(), true},
      {PhysSingle, &TAtomEvent::ClassInfo(), true},
      {PhysSingle, &TAtomLogic::ClassInfo(), false},
      {PhysOuterList, &TAtomString::ClassInfo(), false},
      {PhysArray, &TAtomFloat::ClassInfo(), false},
      {PhysSingle, nullptr, false},
  };
  TDEditField field;
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.Physics) << " "
                                    << (c.Atom ? c.Atom->ClassName() : "none"));
    EXPECT_EQ(c.Accepted, field.AcceptsValueType({c.Physics, c.Atom, nullptr}));
  }
  EXPECT_TRUE(field.CanPlaceIn(Form));
  EXPECT_FALSE(field.CanPlaceIn(AddStop()));
  EXPECT_FALSE(field.CanPlaceIn(nullptr));
  const auto fits = FieldClassesFor({PhysSingle, &TAtomString::ClassInfo(), nullptr}, Form);
  EXPECT_NE(fits.end(), std::find(fits.begin(), fits.end(), &TDEditField::ClassInfo()));

  std::vector<TClass> panels;
  field.GetPropPanelClasses(panels);
  EXPECT_EQ(panels.end(),
            std::find(panels.begin(), panels.end(), &TDataFieldPropPanel::ClassInfo()));
  EXPECT_EQ(&TDEditPropPanel::ClassInfo(), panels.back());
}

// --- The panel ------------------------------------------------------------------------------------

TEST_F(EditFieldTest, ThePanelEditsTheTemplateAndTheThreeSwitchesOnlyWhenApplied) {
  TDEditField* field = AddNameField();
  field->SetTemplate("|s|@@@@|");
  plat::TWinControl top;
  top.SetBounds(0, 0, 700, 500);
  top.ShowOnScreen();
  auto* panel = new TDEditPropPanel(&top);
  panel->SetParent(&top);
  panel->SetBounds(0, 0, 650, 450);
  panel->SetEntity(field);
  panel->LoadValues();
  Run();
  EXPECT_TEXT_EQ("Редактор", panel->Caption());
  EXPECT_TEXT_EQ("|s|@@@@|", panel->TemplateField()->GetTemplate());
  EXPECT_EQ(1, panel->TemplateField()->Kind()) << "a string attribute";
  EXPECT_FALSE(panel->HideZeroCheck()->Checked());
  EXPECT_TRUE(panel->AutoSelectCheck()->Checked()) << "auto-select is not denied";
  EXPECT_FALSE(panel->PopupMenuCheck()->Checked());

  const auto click = [&](TKRCustomPanel* control) {
    Backend->Click(control->ClientToScreen({control->Width() / 2, control->Height() / 2}));
    Clock->Advance(1000);
    Run();
  };
  click(panel->HideZeroCheck());
  click(panel->AutoSelectCheck());
  click(panel->PopupMenuCheck());
  click(panel->TemplateField()->CheckBox());  // the own template off
  EXPECT_FALSE(field->HideZeroValue()) << "only applying writes the field";
  EXPECT_TRUE(panel->ExecuteApply());
  EXPECT_TRUE(field->HideZeroValue());
  EXPECT_TRUE(field->DenyAutoSelect());
  EXPECT_TRUE(field->ShowPopupMenu());
  EXPECT_TEXT_EQ("", field->Template());
  EXPECT_FALSE(field->Editor()->SelectAllOnEdit);

  // Shown again, the panel reads what the field now holds.
  panel->LoadValues();
  EXPECT_TRUE(panel->HideZeroCheck()->Checked());
  EXPECT_FALSE(panel->AutoSelectCheck()->Checked());
  EXPECT_TRUE(panel->PopupMenuCheck()->Checked());
  delete panel;
}

}  // namespace edit_field_test
}  // namespace kr
