// The base form button and the modal-form button on the fixture's forms: bounds of new and loaded
// buttons, the bound caption across the session's modes, the unlocked switch against the
// descendant's rule, the click road with its messages, and the form options of a button whose
// data source changes class.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "buttons/buttons_fixture.h"
#include "components/attr/dp_attr.h"
#include "components/buttons/action_buttons.h"
#include "data/facade/om_global.h"
#include "data/values/atom_values.h"
#include "metadata/addr/om_addr.h"
#include "runtime/omui/form_files.h"
#include "storage/forms/form_load_options.h"
#include "support/text_print.h"
#include "test_data_part.h"
#include "ui/controls/button.h"
#include "ui/dialogs/dialogs.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"
#include "components/base/components_services.h"
#include "platform/engine_services.h"

namespace kr::buttons_test {
namespace {

using test::TTestDataPart;

// A button whose own action is counted and whose rule may hold the control disabled.
class TProbeButton : public TDActionButton {
 public:
  KR_CLASS(TProbeButton, TDActionButton)
  using TDActionButton::TDActionButton;
  bool IsButtonEnabled() override { return TDActionButton::IsButtonEnabled() && Gate; }
  void DoClick() override { ++Clicks; }

  bool Gate = true;
  int Clicks = 0;
};

// A receiver of a switch holding a value of the class given by its text.
TTestDataPart* Bind(TDPProp* prop, TClass holder, const std::string& text) {
  auto part = std::make_unique<TTestDataPart>();
  part->HolderClass = holder;
  part->InitialText = text;
  TTestDataPart* raw = part.get();
  prop->SetReceiver(std::move(part));
  return raw;
}

class ActionButtonTest : public test::ButtonsTest {
 protected:
  void SetUp() override {
    test::ButtonsTest::SetUp();
    if (HasFatalFailure()) return;
    test::RegisterTestDataParts();
    if (!ScenarioEntityClassList().Contains(&TProbeButton::ClassInfo())) {
      RegisterScenarioEntityClasses({&TProbeButton::ClassInfo()});
    }
  }

  // Queues the answer of the next message box: Yes or No for a question, OK otherwise; the
  // caption of each box met is kept in Seen.
  void AnswerStep(bool yes) {
    Step([this, yes] {
      TKRMessageBox* box = RunningBox();
      if (!box) return;
      Seen.push_back(box->GetCaption()->Text());
      TKRButton* press = box->ButtonYes->Visible() ? (yes ? box->ButtonYes : box->ButtonNo)
                                                   : box->ButtonOk;
      ClickNow(Centre(press));
    });
  }

  // A new button of the class built on the card is 70 x 25 at the origin of the card's client
  // panel; saved with other bounds and loaded again, it keeps those.
  template <class T>
  void CheckBounds(TDesignForm* card) {
    SCOPED_TRACE(T::ClassInfo().ClassName());
    auto* fresh = new T(card);
    fresh->SetParentEntity(card);
    fresh->SetDataSource(card->DataSource());
    fresh->BuildView();
    ASSERT_NE(nullptr, fresh->Button());
    EXPECT_EQ((plat::TRect{0, 0, kNewButtonWidth, kNewButtonHeight}),
              fresh->Button()->BoundsRect());

    fresh->Button()->SetBounds(33, 44, 111, 22);
    PCellTree record = SavedRecord(fresh);
    FreeEntity(fresh);
    auto* loaded = LoadOnto<T>(card, record);
    FreeCellTree(record);
    ASSERT_NE(nullptr, loaded);
    ASSERT_NE(nullptr, loaded->Button());
    EXPECT_EQ((plat::TRect{33, 44, 144, 66}), loaded->Button()->BoundsRect());
    FreeEntity(loaded);
  }

  std::vector<std::string> Seen;
};

// --- Bounds and the caption ----------------------------------------------------------------------

TEST_F(ActionButtonTest, ANewButtonStandsAtTheOriginAndALoadedOneKeepsItsStoredBounds) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  CheckBounds<TDActionButton>(card);
  CheckBounds<TDModalFormButton>(card);
}

// A caption bound to the client's name shows the name in run mode; back in design mode the
// designed caption returns, however often the view was refreshed in between, and a caption never
// replaced (the form switched to design mode before any value came) is left alone.
TEST_F(ActionButtonTest, ABoundCaptionShowsTheValueInRunModeAndTheDesignedOneInDesignMode) {
  struct TCase {
    const char* Name;
    int RunRefreshes;  // RefreshView calls in run mode after the value came
  };
  const TCase cases[] = {{"value shown once", 0}, {"view refreshed again", 2}};
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* button = AddButton(card);
    button->Button()->Text().SetText("Сохранить");
    button->CaptionProp()->SetReceiver(
        TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Model.ClientName, 0)));
    button->RefreshView();
    SourceOf(card)->NotifyChanged(true);
    Run();
    EXPECT_TEXT_EQ("Иванов", button->Button()->Text().Text());
    for (int i = 0; i < c.RunRefreshes; ++i) button->RefreshView();
    EXPECT_TEXT_EQ("Иванов", button->Button()->Text().Text());

    SetDesignMode(true);
    EXPECT_TEXT_EQ("Сохранить", button->Button()->Text().Text());
    // Refreshed again in design mode: the designed text stays.
    button->RefreshView();
    EXPECT_TEXT_EQ("Сохранить", button->Button()->Text().Text());
    SetDesignMode(false);
    FreeEntity(button);
  }

  // Bound and refreshed in design mode only: nothing replaced the caption, nothing wipes it.
  SetDesignMode(true);
  auto* designed = AddButton(card);
  designed->Button()->Text().SetText("Печать");
  designed->CaptionProp()->SetReceiver(
      TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Model.ClientName, 0)));
  designed->RefreshView();
  EXPECT_TEXT_EQ("Печать", designed->Button()->Text().Text());
  SetDesignMode(false);
}

// --- Switches ------------------------------------------------------------------------------------

// The unlocked switch and the descendant's rule both hold: either one false disables the control;
// a switch without a value counts as true. Visibility follows its switch the same way. Design
// mode shows and enables every button.
TEST_F(ActionButtonTest, TheUnlockedSwitchAndTheDescendantsRuleBothEnableTheControl) {
  struct TCase {
    const char* Name;
    const char* Unlocked;  // the switch's value; nullptr: no receiver
    bool Gate;
    bool Enabled;
  };
  const TCase cases[] = {
      {"no switch, rule true", nullptr, true, true},
      {"no switch, rule false", nullptr, false, false},
      {"unlocked, rule true", "true", true, true},
      {"unlocked, rule false", "true", false, false},
      {"locked, rule true", "false", true, false},
      {"locked, rule false", "false", false, false},
      {"switch without a value", "", true, true},
  };
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* button = AddButton<TProbeButton>(card);
    button->Gate = c.Gate;
    if (c.Unlocked) {
      Bind(button->UnlockedProp(), &TAtomLogic::ClassInfo(), c.Unlocked)->NotifyValueChanged();
    } else {
      button->UpdateButtonEnabled();
    }
    EXPECT_EQ(c.Enabled, button->IsButtonEnabled());
    EXPECT_EQ(c.Enabled, button->Button()->GetEnabled());

    // A disabled button takes no click.
    ClickButton(button);
    EXPECT_EQ(c.Enabled ? 1 : 0, button->Clicks);

    SetDesignMode(true);
    EXPECT_TRUE(button->Button()->GetEnabled()) << "design mode";
    SetDesignMode(false);
    FreeEntity(button);
  }

  auto* hidden = AddButton(card);
  Bind(hidden->VisibleProp(), &TAtomLogic::ClassInfo(), "false")->NotifyValueChanged();
  EXPECT_FALSE(hidden->Button()->Visible());
  SetDesignMode(true);
  EXPECT_TRUE(hidden->Button()->Visible()) << "design mode shows it";
  SetDesignMode(false);
}

// --- The click road ------------------------------------------------------------------------------

// Run mode: the before-question, the action for a left click or a key, the after-message; a
// right click shows both messages and acts not; No stops the action and the after-message. Design
// mode (where the designer takes mouse clicks): no message, the action alone.
TEST_F(ActionButtonTest, TheClickRoadShowsTheMessagesAroundTheActionOfALeftClickOnly) {
  enum TWay { wLeft, wRight, wSpace, wAction };
  struct TCase {
    const char* Name;
    TWay Way;
    bool Design;
    bool Yes;
    int Clicks;
    std::vector<std::string> Seen;
  };
  const TCase cases[] = {
      {"left click, Yes", wLeft, false, true, 1, {"До", "После"}},
      {"right click, Yes", wRight, false, true, 0, {"До", "После"}},
      {"left click, No", wLeft, false, false, 0, {"До"}},
      {"right click, No", wRight, false, false, 0, {"До"}},
      {"space key, Yes", wSpace, false, true, 1, {"До", "После"}},
      {"the Click action, Yes", wAction, false, true, 1, {"До", "После"}},
      {"the Click action, No", wAction, false, false, 0, {"До"}},
      {"design mode, the Click action", wAction, true, true, 1, {}},
  };
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.Design) SetDesignMode(true);
    auto* button = AddButton<TProbeButton>(card);
    button->Notifier().BeforeMessage = {snkYesNo, "До", "Продолжить?"};
    button->Notifier().AfterMessage = {snkInfoBox, "После", "Готово"};
    Seen.clear();
    Script.Steps.clear();
    Script.Stalled = false;
    AnswerStep(c.Yes);
    AnswerStep(true);
    switch (c.Way) {
      case wLeft: ClickButton(button); break;
      case wRight: ClickButton(button, plat::TMouseButton::mbRight); break;
      case wSpace:
        button->Button()->SetFocus();
        Run();
        Backend->Key(plat::VK_SPACE);
        Run();
        break;
      case wAction: button->ClickAction()->Execute(); Run(); break;
    }
    EXPECT_EQ(c.Clicks, button->Clicks);
    EXPECT_EQ(c.Seen.size(), Seen.size());
    for (std::size_t i = 0; i < Seen.size() && i < c.Seen.size(); ++i) {
      EXPECT_TEXT_EQ(c.Seen[i], Seen[i]);
    }
    EXPECT_EQ(nullptr, RunningBox());
    if (c.Design) SetDesignMode(false);
    FreeEntity(button);
  }
}

// A button whose action frees it (a button that closes its form) still shows its after-message,
// without touching what is gone.
TEST_F(ActionButtonTest, AButtonFreedByItsOwnActionStillShowsTheAfterMessage) {
  class TClosingButton : public TDActionButton {
   public:
    using TDActionButton::TDActionButton;
    void DoClick() override { FreeEntity(this); }
  };
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  auto* button = AddButton<TClosingButton>(card);
  button->Notifier().AfterMessage = {snkInfoBox, "После", "Готово"};
  AnswerStep(true);
  ClickButton(button);
  ASSERT_EQ(1u, Seen.size());
  EXPECT_TEXT_EQ("После", Seen[0]);
}

// --- Storage -------------------------------------------------------------------------------------

// The notifier is stored only when it says something, and reads back whole.
TEST_F(ActionButtonTest, TheNotifierIsStoredOnlyWhenNotEmptyAndReadsBack) {
  TDesignForm* card = OpenCard(Model.Ivanov);
  ASSERT_NE(nullptr, card);
  for (bool empty : {true, false}) {
    SCOPED_TRACE(empty ? "empty" : "with messages");
    auto* button = AddButton(card);
    if (!empty) {
      button->Notifier().BeforeMessage = {snkYesNo, "До", "Удалить #?"};
      button->Notifier().AfterMessage = {snkInfoNotice, "", "Готово"};
    }
    PCellTree record = SavedRecord(button);
    {
      TObjMaker maker(TObjMaker::CreateOn, record, false);
      TMakerChildScope fields(maker, 2);
      EXPECT_EQ(!empty, TComponentSaver(&maker).ReadValue(kButtonNotifierKey) != nullptr);
    }
    auto* loaded = LoadOnto(card, record);
    FreeCellTree(record);
    ASSERT_NE(nullptr, loaded);
    EXPECT_EQ(button->Notifier().BeforeMessage, loaded->Notifier().BeforeMessage);
    EXPECT_EQ(button->Notifier().AfterMessage, loaded->Notifier().AfterMessage);
    FreeEntity(loaded);
    FreeEntity(button);
  }
}

// --- The modal-form button -----------------------------------------------------------------------

class ModalFormButtonTest : public test::ButtonsTest {
 protected:
  void SetUp() override {
    test::ButtonsTest::SetUp();
    if (HasFatalFailure()) return;
    TOMType* order = OMGlobal().TypeByIDT(Model.Order);
    ASSERT_NE(nullptr, order);
    OrderCard = CreateTypeForm(*order, "Карточка заказа", ftClass, fkObject);
    Run();
  }
  std::unique_ptr<TOMFormAddr> OrderCard;
};

// Options made for the class of the button's source stay while the new source has that class;
// a source of another class (a subclass included) drops them, and no source at all keeps them.
TEST_F(ModalFormButtonTest, FormOptionsAreDroppedWhenTheSourceChangesToAnotherClass) {
  struct TCase {
    const char* Name;
    int Source;  // 0 none, 1 another client list, 2 the VIP card, 3 the order card
    bool Kept;
  };
  const TCase cases[] = {
      {"no data source", 0, true},
      {"another source of the same class", 1, true},
      {"a source of a subclass", 2, false},
      {"a source of another class", 3, false},
  };
  TDesignForm* list = OpenList(Model.Ivanov);
  ASSERT_NE(nullptr, list);
  TDesignForm* other = OpenList(Model.Petrov);
  TDesignForm* vip = OpenOn(TOMFormAddr(Model.Vip, Model.ClientCard->FormGUID), Model.Sidorov);
  TDesignForm* order = OpenOn(*OrderCard, Model.IvanovOrders[0]);
  ASSERT_NE(nullptr, other);
  ASSERT_NE(nullptr, vip);
  ASSERT_NE(nullptr, order);
  TDesignForm* sources[] = {nullptr, other, vip, order};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* button = AddButton<TDModalFormButton>(list);
    ASSERT_NE(nullptr, button->EnsureFormOptions());
    const TOMTypeAddr client(Model.Client);
    EXPECT_TRUE(button->FormOptions()->ClassAddr()->IsEqualTo(client));
    button->SetDataSource(c.Source ? sources[c.Source]->DataSource() : nullptr);
    EXPECT_EQ(c.Kept, button->FormOptions() != nullptr);
    // New options, when asked for, are made for the new class.
    if (c.Source >= 2) {
      ASSERT_NE(nullptr, button->EnsureFormOptions());
      auto* source = dynamic_cast<TCustomDataSource*>(sources[c.Source]->DataSource());
      EXPECT_TRUE(button->FormOptions()->ClassAddr()->IsEqualTo(*source->GetClassAddr()));
    }
    FreeEntity(button);
  }
}

// A click hands the caller the button's options and flags and opens the class's form.
TEST_F(ModalFormButtonTest, AClickOpensTheFormWithTheButtonsFlags) {
  struct TCase {
    bool Modal;
    bool Update;
  };
  TDesignForm* list = OpenList(Model.Ivanov);
  ASSERT_NE(nullptr, list);
  for (const TCase& c : {TCase{true, false}, TCase{false, true}}) {
    SCOPED_TRACE(testing::Message() << "modal " << c.Modal << " update " << c.Update);
    auto* button = AddButton<TDModalFormButton>(list);
    button->SetModal(c.Modal);
    button->SetUpdateAfterClose(c.Update);
    button->Caller().SetMode(kCallerModify);
    ASSERT_NE(nullptr, button->EnsureFormOptions());
    const int before = Session()->GetFormCount();
    ClickButton(button);
    EXPECT_EQ(c.Modal, button->Caller().Modal());
    EXPECT_EQ(c.Update, button->Caller().RefreshAfterClose());
    EXPECT_EQ(button->FormOptions(), button->Caller().FormOptions());
    ASSERT_NE(nullptr, button->Caller().OpenedEntity()) << "no form opened";
    EXPECT_EQ(before + 1, Session()->GetFormCount());
    FreeEntity(button->Caller().OpenedEntity());
    Run();
    FreeEntity(button);
  }
}

// Options are stored only when they choose something, and read back; Modal and UpdateAfterClose
// keep their values.
TEST_F(ModalFormButtonTest, OptionsAndFlagsAreStoredAndReadBack) {
  TDesignForm* list = OpenList(Model.Ivanov);
  ASSERT_NE(nullptr, list);
  auto* button = AddButton<TDModalFormButton>(list);
  button->SetModal(false);
  button->SetUpdateAfterClose(true);
  ASSERT_NE(nullptr, button->EnsureFormOptions());
  {
    PCellTree record = SavedRecord(button);
    TObjMaker maker(TObjMaker::CreateOn, record, false);
    {
      TMakerChildScope fields(maker, 2);
      EXPECT_EQ(nullptr, TComponentSaver(&maker).ReadValue(kButtonFormOptionsKey))
          << "options that choose nothing are not stored";
    }
    FreeCellTree(record);
  }
  button->FormOptions()->Forms().SetEnabled(fpModify, false);
  PCellTree record = SavedRecord(button);
  auto* loaded = LoadOnto<TDModalFormButton>(list, record);
  FreeCellTree(record);
  ASSERT_NE(nullptr, loaded);
  EXPECT_FALSE(loaded->Modal());
  EXPECT_TRUE(loaded->UpdateAfterClose());
  ASSERT_NE(nullptr, loaded->FormOptions());
  EXPECT_FALSE(loaded->FormOptions()->IsEmpty());
  EXPECT_FALSE(loaded->FormOptions()->Forms().IsEnabled(fpModify));
}

// The designer's options panel, as far as the forms panel uses it.
class TOptionsPanelStandIn : public TKRPropPanelCustom {
 public:
  using TKRPropPanelCustom::TKRPropPanelCustom;
  void ApplyValues() override { ++Applied; }
  int Mode = 0;
  TFormLoadOptions* Options = nullptr;
  int Applied = 0;
};

// Without the object-model designer the panel shows only the two boxes; with it the panel edits
// options made for the source's class. Options dropped after the load (the source changed
// class) are not applied; the boxes are.
TEST_F(ModalFormButtonTest, TheFormsPanelEditsOptionsOnlyWhileTheyAreTheButtons) {
  TDesignForm* list = OpenList(Model.Ivanov);
  TDesignForm* order = OpenOn(*OrderCard, Model.IvanovOrders[0]);
  ASSERT_NE(nullptr, list);
  ASSERT_NE(nullptr, order);
  for (bool hooked : {false, true}) {
    SCOPED_TRACE(hooked ? "with the hook" : "without the hook");
    std::vector<TOptionsPanelStandIn*> made;
    TComponentsServices part = plat::ServicePart<TComponentsServices>();
    part.MakeFormOptionsPanel = nullptr;
    if (hooked) {
      part.MakeFormOptionsPanel = [&made](plat::TComponent* owner, TFormLoadOptions* options,
                                          int mode) -> TKRPropPanelCustom* {
        auto* panel = new TOptionsPanelStandIn(owner);
        panel->Mode = mode;
        panel->Options = options;
        made.push_back(panel);
        return panel;
      };
    }
    plat::TScopedEngineServices installed(plat::EngineServices().With(part));
    auto* button = AddButton<TDModalFormButton>(list);
    TButtonsFormPanel panel;
    panel.SetEntity(button);  // loads the panel
    EXPECT_TRUE(panel.ModalCheck()->Checked());
    EXPECT_FALSE(panel.UpdateCheck()->Checked());
    EXPECT_EQ(hooked, panel.OptionsPanel() != nullptr);
    EXPECT_EQ(hooked, button->FormOptions() != nullptr) << "options are made only to be edited";
    if (hooked) {
      ASSERT_EQ(1u, made.size());
      EXPECT_EQ(button->FormOptions(), made[0]->Options);
      EXPECT_EQ(2, made[0]->Mode);
      panel.ApplyValues();
      EXPECT_EQ(1, made[0]->Applied);
      // The options go with a source of another class: the panel no longer applies them.
      button->SetDataSource(order->DataSource());
      ASSERT_EQ(nullptr, button->FormOptions());
    }
    panel.ModalCheck()->SetChecked(false);
    panel.UpdateCheck()->SetChecked(true);
    panel.ApplyValues();
    if (hooked) EXPECT_EQ(1, made[0]->Applied);
    EXPECT_FALSE(button->Modal());
    EXPECT_TRUE(button->UpdateAfterClose());
    panel.SetEntity(nullptr);
    FreeEntity(button);
  }
}

// In run mode a button without a hint of its own is hinted with the caption of the form it would
// open; a hint of the user's stays; design mode computes none.
TEST_F(ModalFormButtonTest, TheDefaultHintNamesTheFormTheButtonWouldOpen) {
  TDesignForm* list = OpenList(Model.Ivanov);
  ASSERT_NE(nullptr, list);
  auto* button = AddButton<TDModalFormButton>(list);
  button->Caller().SetMode(kCallerModify);
  EXPECT_TEXT_EQ("Карточка клиента", button->GetDefaultHint());
  button->UserHintChanged();
  EXPECT_TEXT_EQ("Карточка клиента", button->Button()->Hint());
  button->SetUserHint("Открыть клиента");
  EXPECT_TEXT_EQ("Открыть клиента", button->Button()->Hint());
  SetDesignMode(true);
  EXPECT_TEXT_EQ("", button->GetDefaultHint());
  SetDesignMode(false);
}

// A mode change keeps the button's hint: the user's hint stays in both modes, the default one
// follows the mode (none while designing, the form's caption again back in run mode).
TEST_F(ModalFormButtonTest, AModeChangeKeepsTheHint) {
  struct TCase {
    const char* Name;
    const char* UserHint;
    const char* DesignHint;
    const char* RunHint;
  };
  const TCase cases[] = {
      {"the user's hint", "Открыть клиента", "Открыть клиента", "Открыть клиента"},
      {"the default hint", "", "", "Карточка клиента"},
  };
  TDesignForm* list = OpenList(Model.Ivanov);
  ASSERT_NE(nullptr, list);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* button = AddButton<TDModalFormButton>(list);
    button->Caller().SetMode(kCallerModify);
    button->SetUserHint(c.UserHint);
    button->UserHintChanged();
    ASSERT_TEXT_EQ(c.RunHint, button->Button()->Hint());
    for (int round = 0; round < 2; ++round) {
      SetDesignMode(true);
      EXPECT_TEXT_EQ(c.DesignHint, button->Button()->Hint());
      SetDesignMode(false);
      EXPECT_TEXT_EQ(c.RunHint, button->Button()->Hint());
      EXPECT_TRUE(button->Button()->ShowHint());
    }
    FreeEntity(button);
  }
}

}  // namespace
}  // namespace kr::buttons_test
