// The drop-down list, the check box and the action button on a form of the fixture's local
// session (run mode unless a test switches to design mode), and where the five standard fields
// may be placed and what values they show.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "components/buttons/action_buttons.h"
#include "components/data/data_field.h"
#include "components/design/design_forms.h"
#include "components/fields/data_fields.h"
#include "components/fields/ref_button.h"
#include "components_fixture.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "datasources/client/cl_data_source.h"
#include "metadata/model/value_physics.h"
#include "support/idle_script.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "test_field.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/desktop.h"
#include "ui/controls/properties.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"

namespace kr {
namespace data_fields_test {

using test::TTestDataPart;

class DataFieldsTest : public test::ComponentsTest {
 protected:
  DataFieldsTest() { SessionKind = lkUser; }

  void SetUp() override {
    test::ComponentsTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    Session()->DesktopPanel()->SetBounds(0, 0, 700, 500);
    Run();
    Form = dynamic_cast<TDesignForm*>(OpenForm(*Model.ClientCard));
    Run();
    ASSERT_NE(nullptr, Form);
    // Values are written into Petrov's card.
    auto* source = dynamic_cast<TClDataSource*>(Form->DataSource());
    ASSERT_NE(nullptr, source);
    auto petrov = TOMDObjAddr::CreateByID(Model.Petrov);
    source->GoToObject(petrov.get());
  }
  void TearDown() override {
    if (auto* source = Form ? dynamic_cast<TClDataSource*>(Form->DataSource()) : nullptr) {
      if (source->IsModifying()) source->EndModify(false, false);
    }
    if (Form) FreeEntity(Form);
    Form = nullptr;
    test::ComponentsTest::TearDown();
  }

  // A part holding a value of the holder class made from the text ("" leaves it unset).
  static std::unique_ptr<TTestDataPart> Part(TClass valueClass, TClass holder,
                                             const std::string& text, bool editable = true) {
    auto part = std::make_unique<TTestDataPart>();
    part->SetValueClass(valueClass);
    part->HolderClass = holder;
    part->InitialText = text;
    part->Editable = editable;
    return part;
  }
  // A field of the class on the form, with the part (none for nil) and a built, shown view.
  template <class T>
  T* AddField(std::unique_ptr<TCustomDataPart> part) {
    auto* field = new T(Form);
    field->SetParentEntity(Form);
    field->SetDataSource(Form->DataSource());
    if (part) field->SetDataPart(std::move(part));
    field->BuildView();
    field->ShowView();
    return field;
  }
  // A plain form button on the form, built and shown.
  TDActionButton* AddButton() {
    auto* button = new TDActionButton(Form);
    button->SetParentEntity(Form);
    button->SetDataSource(Form->DataSource());
    button->BuildView();
    button->ShowView();
    return button;
  }
  void SetDesignMode(bool design) {
    Session()->SetEditMode(design);
    Run();
    ASSERT_EQ(!design, Session()->IsRunMode());
  }
  static TKRClickRec PlainClick(plat::TControl* control) {
    TKRClickRec click;
    click.Sender = control;
    return click;
  }

  TDesignForm* Form = nullptr;
};

// --- Design mode ---------------------------------------------------------------------------------

// In design mode a left click on a field's control selects the field.
TEST_F(DataFieldsTest, AClickOnAFieldInDesignModeSelectsIt) {
  // The main window shown as the program shows it (the application counts as started: no login).
  App->SetState(App->State() | kAppStarted);
  App->MainForm()->Show();
  Run();
  struct TCase {
    const char* Name;
    TScenarioEntity* Field;
  };
  const TCase cases[] = {
      {"a drop-down list", AddField<TDComboField>(Part(&TAtomDayOfWeek::ClassInfo(),
                                                       &TAtomDayOfWeek::ClassInfo(), "Среда"))},
      {"a check box", AddField<TDCheckField>(Part(&TAtomLogic::ClassInfo(),
                                                  &TAtomLogic::ClassInfo(), "true"))},
      {"an action button", AddField<TFieldActionButton>(nullptr)},
      {"a reference button", AddField<TDRefButton>(nullptr)},
      {"a form button", AddButton()},
  };
  int top = 10;
  for (const TCase& c : cases) {
    auto* control = dynamic_cast<plat::TControl*>(c.Field->GetControl());
    ASSERT_NE(nullptr, control) << c.Name;
    control->SetBounds(10, top, 120, 24);
    top += 40;
  }
  Run();
  // A design popup menu that the selection shows is counted and closed.
  int menus = 0;
  test::TIdleScript script;
  script.Install(
      [&menus] {
        if (plat::TPopupMenu* menu = plat::TPopupMenu::Tracking()) {
          ++menus;
          menu->CloseMenu();
        }
        return false;
      },
      true);
  SetDesignMode(true);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Session()->Selection()->SetSelected(nullptr);
    Run();
    auto* control = dynamic_cast<plat::TControl*>(c.Field->GetControl());
    const plat::TPoint at = control->ClientToScreen({control->Width() / 2, control->Height() / 2});
    Backend->MouseMove(at);
    Backend->Click(at);
    Clock->Advance(1000);
    Run();
    EXPECT_EQ(c.Field, Session()->Selection()->Selected());
  }
  Session()->Selection()->SetSelected(nullptr);
  SetDesignMode(false);
  plat::Application().OnIdle = nullptr;
}

// --- The drop-down list --------------------------------------------------------------------------

// The list holds the enumeration's members in order; the stored value selects its member, and a
// value that matches none (empty, or of another kind) selects nothing. Without a part the list is
// empty and read-only; in design mode nothing is selected.
TEST_F(DataFieldsTest, TheListSelectsTheStoredMemberAndNothingForAValueOutsideIt) {
  struct TCase {
    const char* Name;
    TClass Holder;
    const char* Text;
    int Selected;
  };
  const TCase cases[] = {
      {"a member", &TAtomDayOfWeek::ClassInfo(), "Среда", 2},
      {"the first member", &TAtomDayOfWeek::ClassInfo(), "Понедельник", 0},
      {"an empty value", &TAtomDayOfWeek::ClassInfo(), "", -1},
      {"a value of another kind", &TAtomString::ClassInfo(), "Среда", -1},
      {"no value at all", nullptr, "", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* field = AddField<TDComboField>(Part(&TAtomDayOfWeek::ClassInfo(), c.Holder, c.Text));
    field->ShowValue();
    TKRComboBox* combo = field->Combo();
    ASSERT_NE(nullptr, combo);
    ASSERT_EQ(7, combo->GetItems()->Count());
    EXPECT_TEXT_EQ("Понедельник", static_cast<TKRTreeItem*>(combo->GetItems()->GetItem(0))->Text());
    EXPECT_TEXT_EQ("Воскресенье", static_cast<TKRTreeItem*>(combo->GetItems()->GetItem(6))->Text());
    EXPECT_EQ(c.Selected, combo->GetItemIndex());
    EXPECT_FALSE(combo->HasOptions(poReadOnly));
  }

  auto* bare = AddField<TDComboField>(nullptr);
  EXPECT_EQ(0, bare->Combo()->GetItems()->Count());
  EXPECT_EQ(-1, bare->Combo()->GetItemIndex());
  EXPECT_TRUE(bare->Combo()->HasOptions(poReadOnly));

  auto* locked = AddField<TDComboField>(
      Part(&TAtomDayOfWeek::ClassInfo(), &TAtomDayOfWeek::ClassInfo(), "Среда", false));
  EXPECT_TRUE(locked->Combo()->HasOptions(poReadOnly)) << "a part that cannot edit";

  auto* shown = AddField<TDComboField>(
      Part(&TAtomDayOfWeek::ClassInfo(), &TAtomDayOfWeek::ClassInfo(), "Среда"));
  shown->ShowValue();
  ASSERT_EQ(2, shown->Combo()->GetItemIndex());
  SetDesignMode(true);
  shown->RefreshView();
  EXPECT_EQ(-1, shown->Combo()->GetItemIndex());
}

// Choosing a member in run mode writes its text into the part; in design mode nothing is written.
TEST_F(DataFieldsTest, ChoosingAMemberWritesItsTextOnlyInRunMode) {
  auto* field = AddField<TDComboField>(
      Part(&TAtomDayOfWeek::ClassInfo(), &TAtomDayOfWeek::ClassInfo(), "Среда"));
  field->ShowValue();
  TCustomDataPart* part = field->DataPart();
  EXPECT_TEXT_EQ("Среда", part->GetValueText()) << "showing the value writes nothing";
  field->Combo()->SetItemIndex(4);
  EXPECT_TEXT_EQ("Пятница", part->GetValueText());

  SetDesignMode(true);
  field->Combo()->SetItemIndex(0);
  EXPECT_TEXT_EQ("Пятница", part->GetValueText());
}

// --- The check box -------------------------------------------------------------------------------

// The box shows the logical value (unset reads as unchecked) and a click writes the new state;
// a value that is not logical is refused with an error.
TEST_F(DataFieldsTest, TheCheckBoxShowsAndWritesTheLogicalValue) {
  struct TCase {
    const char* Name;
    const char* Text;
    bool Checked;
  };
  const TCase cases[] = {
      {"true", "true", true},
      {"false", "false", false},
      {"unset", "", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* field = AddField<TDCheckField>(
        Part(&TAtomLogic::ClassInfo(), &TAtomLogic::ClassInfo(), c.Text));
    field->ShowValue();
    TKRCheckBox* box = field->CheckBox();
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(c.Checked, box->Checked());
    box->DoClick(PlainClick(box));
    EXPECT_EQ(!c.Checked, box->Checked());
    auto* stored = dynamic_cast<TAtomLogic*>(field->DataPart()->GetAtomValue());
    ASSERT_NE(nullptr, stored);
    EXPECT_FALSE(stored->IsUnset());
    EXPECT_EQ(!c.Checked, stored->GetValue());
  }

  auto* wrong = AddField<TDCheckField>(
      Part(&TAtomLogic::ClassInfo(), &TAtomString::ClassInfo(), "да"));
  EXPECT_ANY_THROW(wrong->ShowValue());
}

// The look: read-only without a part or with a part that cannot edit; in design mode the box
// shows unchecked and a click changes nothing.
TEST_F(DataFieldsTest, TheCheckBoxIsReadOnlyWithoutAnEditablePartAndFixedInDesignMode) {
  struct TCase {
    const char* Name;
    bool HasPart;
    bool Editable;
    bool ReadOnly;
  };
  const TCase cases[] = {
      {"an editable part", true, true, false},
      {"a part that cannot edit", true, false, true},
      {"no part", false, false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TCustomDataPart> part;
    if (c.HasPart) {
      part = Part(&TAtomLogic::ClassInfo(), &TAtomLogic::ClassInfo(), "true", c.Editable);
    }
    auto* field = AddField<TDCheckField>(std::move(part));
    field->RefreshView();
    EXPECT_EQ(c.ReadOnly, field->CheckBox()->HasOptions(poReadOnly));
  }

  auto* field = AddField<TDCheckField>(
      Part(&TAtomLogic::ClassInfo(), &TAtomLogic::ClassInfo(), "true"));
  field->ShowValue();
  ASSERT_TRUE(field->CheckBox()->Checked());
  SetDesignMode(true);
  field->RefreshView();
  EXPECT_FALSE(field->CheckBox()->Checked());
  field->CheckBox()->DoClick(PlainClick(field->CheckBox()));
  EXPECT_FALSE(field->CheckBox()->Checked());
  EXPECT_TRUE(TAtomLogic::GetValue(dynamic_cast<TAtomLogic*>(field->DataPart()->GetAtomValue())))
      << "the stored value stays";
}

// --- The action button ---------------------------------------------------------------------------

// The button shows the first Selected action of its part and a plain click runs it with the
// button as its source; a disabled action disables the button and a click runs nothing; in
// design mode the button is enabled and a click runs nothing.
TEST_F(DataFieldsTest, TheActionButtonShowsAndRunsTheFirstSelectedAction) {
  auto part = std::make_unique<TTestDataPart>();
  int runs = 0, otherRuns = 0;
  TObject* source = nullptr;
  TDPAction* skipped = part->AddTestAction("Skipped");
  skipped->SetCaption("Не выбрано");
  skipped->OnExecute = [&](TObject*) { ++otherRuns; };
  TDPAction* chosen = part->AddTestAction("Chosen");
  chosen->SetCaption("Выбрано");
  chosen->SetSelected(true);
  chosen->OnExecute = [&](TObject*) {
    ++runs;
    source = chosen->SourceObject();
  };
  TDPAction* later = part->AddTestAction("Later");
  later->SetSelected(true);
  later->OnExecute = [&](TObject*) { ++otherRuns; };
  auto* field = AddField<TFieldActionButton>(std::move(part));
  TKRButton* button = field->Button();
  ASSERT_NE(nullptr, button);
  EXPECT_EQ(chosen, field->Action());
  EXPECT_TEXT_EQ("Выбрано", button->Text().Text());
  EXPECT_TRUE(button->GetEnabled());

  button->DoClick(PlainClick(button));
  EXPECT_EQ(1, runs);
  EXPECT_EQ(button, source);
  TKRClickRec shifted = PlainClick(button);
  shifted.Shift = plat::ssCtrl;
  button->DoClick(shifted);
  EXPECT_EQ(1, runs) << "a click with a modifier is no plain click";

  chosen->SetEnabled(false);
  field->RefreshView();
  EXPECT_FALSE(button->GetEnabled());
  field->Click();
  EXPECT_EQ(1, runs);

  SetDesignMode(true);
  field->RefreshView();
  EXPECT_TRUE(button->GetEnabled());
  chosen->SetEnabled(true);
  field->Click();
  EXPECT_EQ(1, runs);
  EXPECT_EQ(0, otherRuns);
}

// --- Placement and accepted values ---------------------------------------------------------------

// An entity of a given item kind: a panel answers its parent's (as the decoration panel does), a
// grid 3.
class TItemKindEntity : public TScenarioEntity {
 public:
  TItemKindEntity(TCustomScenarioEntity* parent, int kind) : TScenarioEntity(parent), FKind(kind) {
    SetParentEntity(parent);
  }
  int GetItemKind() const override { return FKind; }

 private:
  int FKind;
};

// The list, the check box and the action button go on designer forms and desktops (and on
// panels there); the reference button only on designer forms, the reference icon only on
// desktops; nothing goes into a grid on either (it takes columns) or into an entity that is in
// neither.
TEST_F(DataFieldsTest, EachFieldIsPlacedOnlyWhereItBelongs) {
  TDesignObjectForm form;
  TDesignDesktop desktop;
  TItemKindEntity onForm(&form, 2);
  TItemKindEntity onDesktop(&desktop, 1);
  TItemKindEntity gridOnForm(&form, 3);
  TItemKindEntity gridOnDesktop(&desktop, 3);
  TScenarioEntity loose;
  struct TCase {
    TClass Field;
    bool Form, Desktop;
  };
  const TCase cases[] = {
      {&TDComboField::ClassInfo(), true, true},
      {&TDCheckField::ClassInfo(), true, true},
      {&TFieldActionButton::ClassInfo(), true, true},
      {&TDRefButton::ClassInfo(), true, false},
      {&TDRefIcon::ClassInfo(), false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Field->ClassName());
    TFieldSample sample = DataFieldSample(c.Field);
    ASSERT_NE(nullptr, sample);
    EXPECT_EQ(c.Form, sample->CanPlaceIn(&form));
    EXPECT_EQ(c.Form, sample->CanPlaceIn(&onForm)) << "inside a designer form";
    EXPECT_EQ(c.Desktop, sample->CanPlaceIn(&desktop));
    EXPECT_EQ(c.Desktop, sample->CanPlaceIn(&onDesktop)) << "inside a desktop";
    EXPECT_FALSE(sample->CanPlaceIn(&gridOnForm)) << "a grid on a form";
    EXPECT_FALSE(sample->CanPlaceIn(&gridOnDesktop)) << "a grid on a desktop";
    EXPECT_FALSE(sample->CanPlaceIn(&loose));
    EXPECT_FALSE(sample->CanPlaceIn(nullptr));
  }
}

// The registered fields offered for a value on a designer form: an enumeration gets the list, a
// logical value the list and the check box, an object reference (single or a list) the
// reference button; an interval or a list of plain values only the action button.
TEST_F(DataFieldsTest, TheRegisteredFieldsOfferedForAValueFollowItsKind) {
  TDesignObjectForm form;
  const std::vector<TClass> standard = {&TDComboField::ClassInfo(), &TDCheckField::ClassInfo(),
                                        &TDRefButton::ClassInfo(), &TDRefIcon::ClassInfo(),
                                        &TFieldActionButton::ClassInfo()};
  struct TCase {
    const char* Name;
    std::uint8_t Physics;
    TClass Atom;
    std::vector<TClass> Offered;
  };
  const TCase cases[] = {
      {"an enumeration", PhysSingle, &TAtomDayOfWeek::ClassInfo(),
       {&TDComboField::ClassInfo(), &TFieldActionButton::ClassInfo()}},
      {"a logical value", PhysSingle, &TAtomLogic::ClassInfo(),
       {&TDComboField::ClassInfo(), &TDCheckField::ClassInfo(), &TFieldActionButton::ClassInfo()}},
      {"an interval of logical values", PhysInterval, &TAtomLogic::ClassInfo(),
       {&TFieldActionButton::ClassInfo()}},
      {"a list of enumerations", PhysOuterList, &TAtomDayOfWeek::ClassInfo(),
       {&TFieldActionButton::ClassInfo()}},
      {"a single object", PhysSingle, &TAtomDataAddr::ClassInfo(),
       {&TDRefButton::ClassInfo(), &TFieldActionButton::ClassInfo()}},
      {"a list of objects", PhysOuterListRef, &TAtomDataAddr::ClassInfo(),
       {&TDRefButton::ClassInfo(), &TFieldActionButton::ClassInfo()}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<TClass> offered;
    for (TClass field : FieldClassesFor(TDPValueType{c.Physics, c.Atom, nullptr}, &form)) {
      if (std::find(standard.begin(), standard.end(), field) != standard.end()) {
        offered.push_back(field);
      }
    }
    std::sort(offered.begin(), offered.end());
    std::vector<TClass> expected = c.Offered;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, offered);
  }
}

}  // namespace data_fields_test
}  // namespace kr
