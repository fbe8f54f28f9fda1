// The designer's standard actions on the client card in design mode (the form buttons' fixture,
// with the designer's entries installed): deleting the selection (how many go, the question, Del
// typed into another control), moving an entity to the top and the bottom of its siblings, the
// mapper's offers and the controls the visual properties work on.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buttons/buttons_fixture.h"
#include "designer/designer_module.h"
#include "designer/formdesign/decor_entities.h"
#include "designer/formdesign/shape.h"
#include "designer/formdesign/std_actions.h"
#include "designer/formdesign/visual_editor.h"
#include "designer_fixture.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/keys.h"
#include "platform/gui/menus.h"
#include "runtime/scenario/control_interface.h"
#include "support/engine_fixture.h"
#include "support/menu_script.h"
#include "support/text_print.h"
#include "test_field.h"
#include "ui/controls/edit.h"
#include "ui/controls/image_panel.h"

namespace kr {
namespace {

class StdActionsTest : public test::ButtonsTest {
 protected:
  void SetUp() override {
    test::ComposeEngineUpTo(DesignerModule());
    test::ButtonsTest::SetUp();
    if (HasFatalFailure()) return;
    test::UseDesignerServices(Real);
    Plugin = dynamic_cast<TStdScenarioActionsPlugin*>(
        App->FindPluginByClass(&TStdScenarioActionsPlugin::ClassInfo()));
    ASSERT_NE(nullptr, Plugin);
    Card = OpenCard(Model.Ivanov);
    ASSERT_NE(nullptr, Card);
  }

  // A new decoration of the class under the parent entity, at the bounds, shown; owned by the
  // owner (the parent, as the designer makes it, or the form, as a stored form loads it).
  template <class T>
  T* AddDecor(TCustomScenarioEntity* parent, const plat::TRect& bounds,
              plat::TComponent* owner = nullptr) {
    auto* decor = new T(owner ? owner : parent);
    decor->SetParentEntity(parent);
    decor->SetDataSource(Card->DataSource());
    decor->BuildView();
    if (auto* control = dynamic_cast<plat::TControl*>(decor->GetControl())) {
      control->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                         bounds.Bottom - bounds.Top);
    }
    decor->ShowView();
    decor->RefreshView();
    Run();
    return decor;
  }
  // Selects the entity as the designer's click does: its control gets a frame and the focus.
  void ClickOn(TScenarioEntity* entity) {
    auto* control = dynamic_cast<plat::TControl*>(entity->GetControl());
    ASSERT_NE(nullptr, control);
    ClickNow(Centre(control));
    Run();
  }
  bool Offered(int index) {
    TDesignAction* action = Plugin->Action(index);
    return action && Session()->ContextActions().IsVisible(action);
  }
  // Whether the entity is still a child of the card.
  bool OnCard(TCustomScenarioEntity* entity) const {
    for (int i = 0; i < Card->GetChildCount(); ++i) {
      if (Card->GetChild(i) == entity) return true;
    }
    return false;
  }

  TStdScenarioActionsPlugin* Plugin = nullptr;
  TDesignForm* Card = nullptr;
};

TEST_F(StdActionsTest, TheSixActionsAreRegisteredWithTheSessionInOrder) {
  EXPECT_TEXT_EQ("Стандартные действия со сценарными сущностями", Plugin->Caption);
  EXPECT_TEXT_EQ("Системные", Plugin->Category);
  const char* names[] = {"VisualProps",    "MoveToTop",      "MoveToBottom",
                         "DeleteAction",   "EditTextAction", "CreateLabelAction"};
  TKRActionList* actions = Session()->SessionActions();
  int previous = -1;
  for (int i = 0; i < kStdActionCount; ++i) {
    SCOPED_TRACE(names[i]);
    TKRCustomAction* action = actions->FindByName(names[i]);
    ASSERT_EQ(Plugin->Action(i), action);
    int at = -1;
    for (int j = 0; j < actions->Count(); ++j) {
      if (actions->GetAction(j) == action) at = j;
    }
    EXPECT_GT(at, previous);
    previous = at;
  }
  EXPECT_EQ(plat::TextToShortCut("Del"), Plugin->Action(saDelete)->GetShortCut(0));
  EXPECT_TRUE(Plugin->Action(saVisualProps)->OffersKind(1));
  EXPECT_FALSE(Plugin->Action(saMoveToTop)->OffersKind(1));
  EXPECT_TRUE(Plugin->Action(saDelete)->OffersKind(4));
  EXPECT_FALSE(Plugin->Action(saEditText)->OffersKind(3));
}

// Del on a focused selected entity deletes it, without a question when it has no children; one
// with a child counts two and asks first, and No keeps both.
TEST_F(StdActionsTest, DeleteCountsTheEntitiesAndAsksBeforeDeletingSeveral) {
  SetDesignMode(true);
  ASSERT_FALSE(HasFatalFailure());
  struct TCase {
    const char* Name;
    bool WithChild;
    bool ChildOwnedByForm;  // as a stored form loads it
    std::int32_t Answer;    // 0: no question expected
    bool Deleted;
  };
  const TCase cases[] = {
      {"a label alone", false, false, 0, true},
      {"a panel with a label, answered No", true, false, mrNo, false},
      {"a panel with a label, answered Yes", true, false, mrYes, true},
      {"a loaded panel with a label, answered Yes", true, true, mrYes, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TScenarioEntity* entity = c.WithChild
                                  ? static_cast<TScenarioEntity*>(
                                        AddDecor<TDecorPanel>(Card, {20, 150, 220, 250}))
                                  : AddDecor<TDecorLabel>(Card, {20, 150, 120, 170});
    TScenarioEntity* child =
        c.WithChild ? AddDecor<TDecorLabel>(entity, {10, 10, 110, 30},
                                            c.ChildOwnedByForm ? Card : nullptr)
                    : nullptr;
    plat::TFreeWatch childWatch(child ? static_cast<plat::TComponent*>(child) : Card);
    ClickOn(entity);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(entity, Session()->Selection()->Selected());
    std::string asked;
    if (c.Answer != 0) {
      Step([&asked, answer = c.Answer] {
        TKRMessageBox* box = RunningBox();
        ASSERT_NE(nullptr, box);
        asked = box->TextPanel->Text().Text();
        box->SetModalResult(answer);
      });
    }
    Backend->Key(plat::VK_DELETE);
    Run();
    EXPECT_TRUE(Script.Steps.empty()) << "the question was not asked";
    Script.Steps.clear();
    if (c.Answer != 0) EXPECT_TEXT_EQ(kDeleteQuestionText, asked);
    EXPECT_EQ(!c.Deleted, OnCard(entity));
    if (child) EXPECT_EQ(c.Deleted, childWatch.Gone) << "the child goes with its parent";
    if (!c.Deleted) {
      EXPECT_EQ(entity, child->ParentEntity());
      SizeEditors().Clear();
      FreeEntity(entity);
      Run();
    }
  }
}

// Del typed into an edit that has the focus, while an entity of the form stays selected,
// deletes nothing: the key is the edit's.
TEST_F(StdActionsTest, DelTypedIntoAnotherControlDeletesNothing) {
  SetDesignMode(true);
  ASSERT_FALSE(HasFatalFailure());
  auto* label = AddDecor<TDecorLabel>(Card, {20, 150, 120, 170});
  ClickOn(label);
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(label, Session()->Selection()->Selected());
  ASSERT_TRUE(Offered(saDelete));
  TKREdit edit;
  edit.SetParent(App->MainForm()->GetMainPanel());
  edit.SetBounds(300, 10, 120, 22);
  edit.Show();
  edit.SetFocus();
  Run();
  ASSERT_TRUE(edit.Focused());
  Backend->Key(plat::VK_DELETE);
  Run();
  EXPECT_TRUE(OnCard(label));
  // The same key with the label's control focused deletes it.
  label->Panel()->SetFocus();
  Run();
  ASSERT_TRUE(label->Panel()->Focused());
  Backend->Key(plat::VK_DELETE);
  Run();
  EXPECT_FALSE(OnCard(label));
}

TEST_F(StdActionsTest, MoveToTopAndBottomReorderTheEntityAndItsControl) {
  SetDesignMode(true);
  ASSERT_FALSE(HasFatalFailure());
  std::vector<TDecorShape*> shapes;
  for (int i = 0; i < 3; ++i) {
    shapes.push_back(AddDecor<TDecorShape>(Card, plat::Bounds(20 + 10 * i, 150, 60, 60)));
  }
  const auto zOrder = [](plat::TControl* control) {
    plat::TWinControl* parent = control->Parent();
    for (int i = 0; i < parent->ControlCount(); ++i) {
      if (parent->Controls(i) == control) return i;
    }
    return -1;
  };
  TDecorShape* first = shapes.front();
  Session()->Selection()->SetSelected(first);
  Session()->MapContextActions();
  ASSERT_TRUE(Plugin->Action(saMoveToTop)->Execute());
  EXPECT_EQ(Card->GetChildCount() - 1, first->GetIndex());
  EXPECT_EQ(first->Shape()->Parent()->ControlCount() - 1, zOrder(first->Shape()));
  TDecorShape* last = shapes.back();
  Session()->Selection()->SetSelected(last);
  Session()->MapContextActions();
  ASSERT_TRUE(Plugin->Action(saMoveToBottom)->Execute());
  EXPECT_EQ(0, last->GetIndex());
  EXPECT_LT(zOrder(last->Shape()), zOrder(shapes[1]->Shape()));
}

// The mapper offers the text edit for decorations and the ordering for image panels and shapes
// (not for other panels), never the ordering while the designer's desktop is shown.
TEST_F(StdActionsTest, TheMapperOffersTextEditAndOrderingByTheSelectedControl) {
  SetDesignMode(true);
  ASSERT_FALSE(HasFatalFailure());
  auto* entity = new TScenarioEntity(Card);
  entity->SetParentEntity(Card);
  struct TCase {
    const char* Name;
    TScenarioEntity* Entity;
    bool DesignerDesktop;
    bool EditText, Order;
  };
  const TCase cases[] = {
      {"a label", AddDecor<TDecorLabel>(Card, {20, 150, 120, 170}), false, true, true},
      {"a shape", AddDecor<TDecorShape>(Card, {20, 180, 80, 220}), false, false, true},
      {"a shape on the designer's desktop", Card->GetScenarioChild(Card->GetChildCount() - 1),
       true, false, false},
      {"the form (a plain panel)", Card, false, false, false},
      {"an entity without a control", entity, false, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Session()->SetDesignerDesktop(c.DesignerDesktop);
    Session()->Selection()->SetSelected(c.Entity);
    Session()->MapContextActions();
    EXPECT_EQ(c.EditText, Offered(saEditText));
    EXPECT_EQ(c.Order, Offered(saMoveToTop));
    EXPECT_EQ(c.Order, Offered(saMoveToBottom));
  }
  Session()->SetDesignerDesktop(false);
}

// The visual properties work on the current entity's control first, then on those of the
// selection in its order, each once.
TEST_F(StdActionsTest, VisualPropsTakeTheCurrentControlFirstEachOnce) {
  std::vector<TDecorLabel*> labels;
  for (int i = 0; i < 3; ++i) {
    labels.push_back(AddDecor<TDecorLabel>(Card, plat::Bounds(20, 150 + 30 * i, 100, 20)));
  }
  TScenarioSelection* selection = Session()->Selection();
  for (TDecorLabel* label : labels) selection->AddEntity(label);
  selection->SetSelected(labels[1]);
  const std::vector<TObject*> expected{labels[1]->Panel(), labels[0]->Panel(),
                                       labels[2]->Panel()};
  EXPECT_EQ(expected, VisualPropsControls(*Session()));
  EXPECT_THROW_MSG(EditVisualProps(nullptr, nullptr, {}), Exception,
                   "Не указаны визуальные компоненты");
  // The action opens the editor modally over those controls in that order.
  std::vector<TObject*> edited;
  Step([&edited] {
    for (TKRCustomPanel* panel : PanelRegistry()) {
      auto* editor = dynamic_cast<TKRVisualEditor*>(panel);
      if (!editor || !editor->IsModal()) continue;
      for (int i = 0; i < editor->EditedControls().Count(); ++i)
        edited.push_back(editor->EditedControls().Control(i));
      editor->SetModalResult(mrCancel);
    }
  });
  Plugin->Action(saVisualProps)->Execute();
  Run();
  EXPECT_TRUE(Script.Steps.empty()) << "the editor was not shown";
  Script.Steps.clear();
  EXPECT_EQ(expected, edited);
  for (TDecorLabel* label : labels) selection->RemoveEntity(label);
}

// The label over an entity reads what a user calls it, never the class's programming name: a
// panel or a shape without a caption of its own by its kind, a panel or a button with a caption
// by that caption. No caption keeps such a label in step: the text is the label's own, stored with the
// form.
TEST_F(StdActionsTest, CreateLabelPutsTheEntitysCaptionAboveIt) {
  SetDesignMode(true);
  ASSERT_FALSE(HasFatalFailure());
  struct Case {
    const char* Name;
    std::function<TScenarioEntity*()> Make;
    const char* Expected;
  };
  const Case cases[] = {
      {"a shape", [this] { return AddDecor<TDecorShape>(Card, {40, 200, 100, 240}); }, "Фигура"},
      {"a panel without a caption",
       [this] { return AddDecor<TDecorPanel>(Card, {140, 200, 240, 260}); }, "Панель"},
      {"a panel with a caption",
       [this] {
         auto* panel = AddDecor<TDecorPanel>(Card, {140, 300, 240, 360});
         panel->SetText("Итоги месяца");
         return panel;
       },
       "Итоги месяца"},
      {"a button by its caption",
       [this] {
         auto* button = AddButton(Card, {300, 200, 400, 230});
         button->Button()->Text().SetText("Печать");
         return button;
       },
       "Печать"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TScenarioEntity* entity = c.Make();
    auto* control = dynamic_cast<plat::TControl*>(entity->GetControl());
    ASSERT_NE(nullptr, control);
    Session()->Selection()->SetSelected(entity);
    const int before = Card->GetChildCount();
    // Offered for fields by their own mapper and by name on forms; run here directly.
    Plugin->CreateLabel();
    Run();
    ASSERT_EQ(before + 1, Card->GetChildCount());
    auto* label = dynamic_cast<TDecorLabel*>(Card->GetChild(Card->GetChildCount() - 1));
    ASSERT_NE(nullptr, label);
    EXPECT_TEXT_EQ(c.Expected, label->Panel()->Text().Text());
    EXPECT_NE(std::string(entity->ClassType().ClassName()), label->Panel()->Text().Text());
    EXPECT_TRUE(label->Panel()->Text().ModifyFlags & tmfText);
    EXPECT_EQ(control->Top(), label->Panel()->BoundsRect().Bottom);
    EXPECT_TRUE(label->Panel()->Focused());
    Session()->Selection()->SetSelected(nullptr);
  }
}

// "Создать метку" from the design menu of a right click on the form, inside it or below its last
// control: a new label stands where the designer clicked, named after the form, selected and
// focused. The name finds the standard label action, which would put a label above the entity,
// and above a form there is nothing to hold one.
TEST_F(StdActionsTest, CreateLabelOnTheFormPutsTheLabelAtTheClickPoint) {
  SetDesignMode(true);
  ASSERT_FALSE(HasFatalFailure());
  auto* cardControl = dynamic_cast<TKRCustomPanel*>(Card->GetControl());
  ASSERT_NE(nullptr, cardControl);
  TKRCustomPanel* client = cardControl->GetChildHost();
  ASSERT_NE(nullptr, client);
  // The last control of the form: a button.
  AddButton(Card);
  std::int32_t lastBottom = 0;
  for (int i = 0; i < client->ControlCount(); ++i) {
    const plat::TControl* child = client->Controls(i);
    if (child->Visible()) lastBottom = std::max(lastBottom, child->BoundsRect().Bottom);
  }
  // Both points on the design grid (the placer snaps to it) and clear of every control.
  const plat::TPoint belowLast{10, (lastBottom / 5 + 2) * 5};
  ASSERT_GT(lastBottom, 0);
  ASSERT_LT(belowLast.Y + 20, client->Height()) << "no room below the last control";
  struct Case {
    const char* Name;
    plat::TPoint At;  // in the form's client coordinates
  };
  const Case cases[] = {{"inside the form", {200, 40}}, {"below the last control", belowLast}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const plat::TPoint screen = client->ClientToScreen(c.At);
    const int before = Card->GetChildCount();
    bool offered = false;
    Step([this, &offered] {
      plat::TPopupMenu* menu = plat::TPopupMenu::Tracking();
      ASSERT_NE(nullptr, menu) << "no design menu is open";
      const int target = test::KeyboardStopOfAction(*menu, "CreateLabelAction");
      offered = target >= 0;
      if (!offered) {
        Backend->Key(plat::VK_ESCAPE);
        return;
      }
      for (int i = 0; i <= target; ++i) Backend->Key(plat::VK_DOWN);
      Backend->Key(plat::VK_RETURN);
    });
    Backend->MouseMove(screen);
    Backend->Click(screen, 1);
    Clock->Advance(1000);
    Run();
    EXPECT_TRUE(Script.Steps.empty()) << "the design menu did not open";
    Script.Steps.clear();
    ASSERT_TRUE(offered) << "the form's menu offers no label";
    ASSERT_EQ(before + 1, Card->GetChildCount());
    auto* label = dynamic_cast<TDecorLabel*>(Card->GetChild(before));
    ASSERT_NE(nullptr, label);
    EXPECT_EQ(Card, label->ParentEntity());
    ASSERT_NE(nullptr, label->Panel());
    EXPECT_EQ(client, label->Panel()->Parent());
    EXPECT_EQ(c.At.X, label->Panel()->Left());
    EXPECT_EQ(c.At.Y, label->Panel()->Top());
    EXPECT_TRUE(label->Panel()->Visible());
    EXPECT_FALSE(label->Panel()->Text().Text().empty());
    EXPECT_NE(std::string(Card->ClassType().ClassName()), label->Panel()->Text().Text());
    EXPECT_TRUE(label->Panel()->Text().ModifyFlags & tmfText);
    EXPECT_GE(label->Panel()->Width(), label->Panel()->GetPreferredSize().cx) << "name cut off";
    EXPECT_TRUE(label->ControlInterface()->GetDesignSelected());
    EXPECT_TRUE(label->Panel()->Focused());
    FreeEntity(label);
    Run();
  }
}

// An entity with no parent and no panel to hold a label: the action says so instead of doing
// nothing.
TEST_F(StdActionsTest, CreateLabelWhereNoLabelCanStandSaysSo) {
  SetDesignMode(true);
  ASSERT_FALSE(HasFatalFailure());
  test::TTestStop lone;
  Session()->Selection()->SetSelected(&lone);
  const int before = Card->GetChildCount();
  EXPECT_THROW_MSG(Plugin->CreateLabel(), Exception, kLabelNowhere);
  EXPECT_EQ(before, Card->GetChildCount());
  Session()->Selection()->SetSelected(nullptr);
}

}  // namespace
}  // namespace kr
