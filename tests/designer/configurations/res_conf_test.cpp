/*
 * Exercises adding forms to configurations, removing them and switching the active configuration,
 * through the plugin's commands and its dialogs. A test makes one configuration active, opens a
 * form or sets a desktop, and queues its replies with Answer() or Step() before the command that
 * asks for them. Run() follows a change so that the checks see its result. A form the active
 * configuration lacks is taken from an ancestor, and this decides what is reopened after a removal
 * or a switch. Several case tables build on the state left by earlier rows, so their order
 * matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conf_fixture.h"
#include "runtime/omui/entity_display.h"

namespace kr::test {
namespace {

// Gives the tests a small tree: First and Second are children of the base, and Child is a child of
// First. Child therefore sees the base's forms through First, while Second sees nothing that was
// placed in First or Child.
class ResConfTest : public ConfTest {
 protected:
  void SetUp() override {
    ConfTest::SetUp();
    // A failed ASSERT in the parent's SetUp() returns from that function alone, so without this
    // check the configurations would be added to a half-built fixture.
    if (HasFatalFailure()) return;
    First = AddConf(kFirstGUID, Base(), "Первая");
    Child = AddConf(kChildGUID, First, "Дочерняя");
    Second = AddConf(kSecondGUID, Base(), "Вторая");
  }
  void Activate(TFRConfiguration* configuration) {
    Manager().SetActiveConfiguration(configuration);
    Run();
  }
  // The result is null both when the session has no desktop address and when the address is of
  // another type, so callers assert it before reading FormGUID.
  const TOMFormAddr* DesktopForm() const {
    return dynamic_cast<const TOMFormAddr*>(Session()->DesktopAddress());
  }

  // Deleting First removes Child as well. After that a test must look both up by GUID and not go
  // through these pointers.
  TFRConfiguration* First = nullptr;
  TFRConfiguration* Child = nullptr;
  TFRConfiguration* Second = nullptr;
};

TEST_F(ResConfTest, MapperOffersAddOrRemoveByWhereTheFormCameFrom) {
  ASSERT_NE(nullptr, Plugin());
  struct TCase {
    const char* Name;
    bool ChildActive;
    bool FormInChild;
    const char* AddCaption;     // nil: not offered
    const char* RemoveCaption;  // nil: not offered
  };
  // The row with FormInChild has to stay last: it places a copy of the form in Child and nothing
  // takes it out again, so the second row would no longer get the base's form.
  const TCase cases[] = {
      {"the base active, its form", false, false, nullptr, nullptr},
      {"a child active, the base's form", true, false, "Добавить в конфигурацию: Дочерняя",
       nullptr},
      {"a child active, its own form", true, true, nullptr, "Удалить из конфигурации: Дочерняя"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (c.FormInChild) PlaceForm(Child, *Model.ClientCard, {1});
    Activate(c.ChildActive ? Child : Base());
    TDesignForm* form = Open(*Model.ClientCard);
    ASSERT_NE(nullptr, form);
    // ConfigID() tells which configuration the open form was loaded from. In the second row Child
    // is active but lacks the form, so the base's GUID is expected.
    EXPECT_EQ(c.FormInChild ? Child->GUID : Base()->GUID, form->ConfigID());
    Select(form);
    TContextActions& actions = Session()->ContextActions();
    // Adding is offered when the form comes from a configuration other than the active one,
    // removing when it comes from the active one and that is not the base. With the base active
    // and its own form selected, neither applies.
    EXPECT_EQ(c.AddCaption != nullptr, actions.IsVisible(Plugin()->AddAction()));
    EXPECT_EQ(c.RemoveCaption != nullptr, actions.IsVisible(Plugin()->RemoveAction()));
    if (c.AddCaption) EXPECT_TEXT_EQ(c.AddCaption, Plugin()->AddAction()->Caption());
    if (c.RemoveCaption) EXPECT_TEXT_EQ(c.RemoveCaption, Plugin()->RemoveAction()->Caption());
    // The selection is cleared before the form it points at is freed, so it is not left holding a
    // dead entity.
    Session()->Selection()->SetSelected(nullptr);
    FreeEntity(form);
    Run();
  }
  // Nothing selected: nothing offered.
  Session()->MapContextActions();
  // Child is still active from the last row, so the actions are hidden here because of the empty
  // selection and not because the base is active.
  EXPECT_FALSE(Session()->ContextActions().IsVisible(Plugin()->AddAction()));
  EXPECT_FALSE(Session()->ContextActions().IsVisible(Plugin()->RemoveAction()));
}

TEST_F(ResConfTest, AddingCopiesTheFormAndReopensItFromTheActiveConfiguration) {
  Activate(Child);
  TDesignForm* form = Open(*Model.ClientCard);
  ASSERT_NE(nullptr, form);
  Select(form);
  // A No changes nothing.
  Answer(mrNo);
  Plugin()->AddToConfiguration();
  Run();
  // The same pointer shows that the form was neither closed nor reopened.
  EXPECT_EQ(form, OpenFormOf(*Model.ClientCard));
  EXPECT_FALSE(Holds(Child, *Model.ClientCard));

  Answer(mrYes);
  Plugin()->AddToConfiguration();
  Run();
  EXPECT_TRUE(Holds(Child, *Model.ClientCard));
  // The open form is looked up afresh because a successful add closes the old one; the earlier
  // pointer is not used past this point.
  TCustomFormEntity* reopened = OpenFormOf(*Model.ClientCard);
  ASSERT_NE(nullptr, reopened);
  EXPECT_EQ(Child->GUID, reopened->ConfigID());
  EXPECT_FALSE(Script.Stalled);
}

// The desktop edited in design mode and added to the active configuration: closing it saves its
// design there, on top of the history it came with; the configuration it came from is left as
// it was.
TEST_F(ResConfTest, AddingTheDesktopBeingDesignedLeavesTheConfigurationItCameFrom) {
  Activate(Child);
  WriteHistory(Base(), *Model.Desktop1, {7, 8});
  // The history was written straight to the record, so the caches are dropped before the desktop
  // is loaded; otherwise it could come up with what was cached before.
  OMGlobal().ResetFormCaches();
  Session()->SetDesktop(Model.Desktop1->Clone());
  Run();
  Session()->SetEditMode(true);
  Run();
  auto* desktop = dynamic_cast<TCustomFormEntity*>(Session()->DesktopEntity());
  ASSERT_NE(nullptr, desktop);
  ASSERT_EQ(Base()->GUID, desktop->ConfigID());
  const TFormKey key = Key(*Model.Desktop1);
  // Reads the stored record of one kind for one configuration, so the comparisons below look at
  // what was saved and not at the open desktop.
  const auto record = [&](int kind, TFRConfiguration* configuration) {
    return TCellHolder(Manager().ReadFormRecord(kind, key, configuration->GUID));
  };
  // Both of the base's records are taken before the edit, as they are the measure for "left as it
  // was" after the add.
  const TCellHolder baseResource = record(kFormRecordRes, Base());
  const TCellHolder baseHistory = record(kFormRecordHistory, Base());
  // The designer changes the desktop before adding it.
  auto* scenario = dynamic_cast<TScenarioEntity*>(desktop);
  ASSERT_NE(nullptr, scenario);
  // The new hint makes the design differ from the base's. Without a change, Child's resource could
  // equal the base's and the later comparison would prove nothing.
  scenario->SetUserHint("Правка стола");
  Select(scenario);
  Answer(mrYes);
  Plugin()->AddToConfiguration();
  Run();
  EXPECT_TRUE(SameCell(baseResource.get(), record(kFormRecordRes, Base()).get()));
  EXPECT_TRUE(SameCell(baseHistory.get(), record(kFormRecordHistory, Base()).get()));
  // The configuration holds the changed design, its history the base's two entries and one more.
  const TCellHolder childResource = record(kFormRecordRes, Child);
  ASSERT_NE(nullptr, childResource);
  EXPECT_FALSE(SameCell(baseResource.get(), childResource.get()));
  TFormHistory history;
  const TCellHolder childHistory = record(kFormRecordHistory, Child);
  ASSERT_NE(nullptr, childHistory);
  history.LoadFromRecord(childHistory.get());
  ASSERT_EQ(3, history.Count());
  // Entries keep their order: 7 and 8 stay at indexes 0 and 1, so the entry made by the closing
  // save was appended at index 2.
  EXPECT_EQ(7, history.GetRec(0)->Checksum);
  EXPECT_EQ(8, history.GetRec(1)->Checksum);
  auto* reopened = dynamic_cast<TScenarioEntity*>(Session()->DesktopEntity());
  ASSERT_NE(nullptr, reopened);
  // Only the address of the old desktop is compared, since the entity itself may be gone by now.
  // The hint is then read from the new one, which shows that it was loaded from the saved design.
  EXPECT_NE(scenario, reopened);
  EXPECT_TEXT_EQ("Правка стола", reopened->UserHint());
  EXPECT_FALSE(Script.Stalled);
}

TEST_F(ResConfTest, RemovingReopensTheParentsCopyOrWarns) {
  Activate(Child);
  TOMType* client = OMGlobal().TypeByIDT(Model.Client);
  ASSERT_NE(nullptr, client);
  // A form made while the child is active lives in the child alone.
  std::unique_ptr<TOMFormAddr> own = CreateTypeForm(*client, "Своя форма", ftClass, fkObject);
  // The client card now exists in both the base and Child, so removing Child's copy leaves one for
  // the base to supply.
  PlaceForm(Child, *Model.ClientCard, {1});
  struct TCase {
    const char* Name;
    // Points at an address held by the model or by own; both outlive the loop.
    const TOMFormAddr* Form;
    bool Reopened;
  };
  const TCase cases[] = {
      {"the base holds it too", Model.ClientCard.get(), true},
      {"no ancestor holds it", own.get(), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDesignForm* form = Open(*c.Form);
    ASSERT_NE(nullptr, form);
    // Both forms start out as Child's, so the different outcomes come from what the ancestors
    // hold.
    EXPECT_EQ(Child->GUID, form->ConfigID());
    Select(form);
    Answer(mrYes);
    Plugin()->RemoveFromConfiguration();
    Run();
    EXPECT_FALSE(Holds(Child, *c.Form));
    TCustomFormEntity* reopened = OpenFormOf(*c.Form);
    EXPECT_EQ(c.Reopened, reopened != nullptr);
    if (reopened) EXPECT_EQ(Base()->GUID, reopened->ConfigID());
    // The quiet row comes first, so its empty text does not depend on an earlier notice being
    // cleared.
    EXPECT_TEXT_EQ(c.Reopened ? "" : kRemovedNotReloaded, NoticeText());
    if (reopened) FreeEntity(reopened);
    Run();
  }
  EXPECT_FALSE(Script.Stalled);
}

TEST_F(ResConfTest, CloseQuestionOfAFormLoadedWithErrorsDecidesTheAdd) {
  Activate(Child);
  // The question is asked while forms are edited.
  Session()->SetEditMode(true);
  Run();
  struct TCase {
    const char* Name;
    std::int32_t CloseAnswer;
    bool Added;
  };
  // Cancel has to come before No: the No row leaves a copy in Child, after which the form would no
  // longer be there to add.
  const TCase cases[] = {
      {"Cancel keeps the form open", mrCancel, false},
      {"No closes it without saving", mrNo, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Cancel leaves the form open, so the second row goes on with that same form and opens one
    // only if none is there.
    TCustomFormEntity* form = OpenFormOf(*Model.ClientCard);
    if (!form) form = Open(*Model.ClientCard);
    ASSERT_NE(nullptr, form);
    // The flag is set by hand, which brings up the close question without needing a form that is
    // really damaged.
    form->SetLoadErrors(true);
    Select(form);
    // Two answers are queued in the order they are asked for: Yes to the add itself, then the
    // row's answer to the question on closing.
    Answer(mrYes);
    Answer(c.CloseAnswer);
    Plugin()->AddToConfiguration();
    Run();
    EXPECT_EQ(c.Added, Holds(Child, *Model.ClientCard));
    TCustomFormEntity* now = OpenFormOf(*Model.ClientCard);
    ASSERT_NE(nullptr, now);
    EXPECT_EQ(c.Added ? Child->GUID : Base()->GUID, now->ConfigID());
    // After Cancel the old form still carries the flag. After No the form was loaded anew from
    // Child, so the flag is gone.
    EXPECT_EQ(!c.Added, now->LoadErrors());
  }
  EXPECT_FALSE(Script.Stalled);
}

TEST_F(ResConfTest, SwitchFallsBackToADesktopTheNewConfigurationHas) {
  TOMType* superclass = OMGlobal().SuperclassType();
  ASSERT_NE(nullptr, superclass);
  // A desktop of the first configuration alone.
  Activate(First);
  std::unique_ptr<TOMFormAddr> own = CreateTypeForm(*superclass, "Стол первой", ftDesktop, fkNone);
  struct TCase {
    const char* Name;
    TFRConfiguration* From;
    const TOMFormAddr* Desktop;
    TFRConfiguration* To;
    const TOMFormAddr* Shown;  // nil: the first user desktop of the superclass
  };
  // In the second row own exists in First but not in Second, which is no descendant of First. The
  // address cannot be found after the switch, and the superclass's first user desktop is expected
  // instead.
  const TCase cases[] = {
      {"the desktop is there", Base(), Model.Desktop2.get(), Child, Model.Desktop2.get()},
      {"the desktop is missing", First, own.get(), Second, nullptr},
      {"it is there again", Second, Model.Desktop1.get(), First, Model.Desktop1.get()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Activate(c.From);
    Session()->SetDesktop(c.Desktop->Clone());
    Run();
    SwitchConfiguration(Session(), c.To);
    Run();
    EXPECT_EQ(c.To, Manager().ActiveConfiguration());
    const TOMFormAddr* shown = DesktopForm();
    ASSERT_NE(nullptr, shown);
    // Resolved after the switch, so the expected form is looked up in the configuration that is
    // now active and not in the one left behind.
    TOMForm* expected = c.Shown ? OMGlobal().FormByAddr(*c.Shown)
                                : FindTypeForm(TOMTypeAddr(superclass->ID), ftDesktop, fkNone);
    ASSERT_NE(nullptr, expected);
    EXPECT_TRUE(SameGuid(expected->FormGUID, shown->FormGUID));
    EXPECT_FALSE(SameGuid(own->FormGUID, shown->FormGUID));
  }
}

TEST_F(ResConfTest, SwitchFallsBackToTheConstructorDesktopAndThenToNone) {
  TOMType* superclass = OMGlobal().SuperclassType();
  ASSERT_NE(nullptr, superclass);
  const TOMTypeAddr classAddr(superclass->ID);
  // The designer's session made its constructor desktop in the base.
  TOMForm* constructor = FindTypeForm(classAddr, ftConstructDesktop, fkNone);
  ASSERT_NE(nullptr, constructor);
  std::unique_ptr<TOMFormAddr> constructorAddr = constructor->FormAddr();
  // The second configuration holds the desktops marked deleted, one kind after the other.
  auto deleteInSecond = [this](const TOMFormAddr& desktop) {
    Activate(Second);
    PlaceForm(Second, desktop, {});
    TFormModifier modifier(OMGlobal(), desktop);
    modifier.Delete();
    OMGlobal().ResetFormCaches();
  };
  struct TCase {
    const char* Name;
    std::vector<const TOMFormAddr*> Deleted;
    const TOMFormAddr* Shown;  // nil: none, and the error
  };
  // The rows add up: the first deletes both user desktops in Second, so the second needs to delete
  // just the constructor desktop to leave none.
  const TCase cases[] = {
      {"no user desktop", {Model.Desktop1.get(), Model.Desktop2.get()}, constructorAddr.get()},
      {"no desktop at all", {constructorAddr.get()}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const TOMFormAddr* desktop : c.Deleted) deleteInSecond(*desktop);
    // Each row starts again from the base with a desktop that exists there, so the fallback is
    // caused by the switch alone.
    Activate(Base());
    Session()->SetDesktop(Model.Desktop1->Clone());
    Run();
    if (c.Shown) {
      SwitchConfiguration(Session(), Second);
    } else {
      EXPECT_THROW_MSG(SwitchConfiguration(Session(), Second), plat::Exception, kNoDesktopError);
    }
    Run();
    // Checked for both rows: the error about the missing desktop does not undo the switch.
    EXPECT_EQ(Second, Manager().ActiveConfiguration());
    if (c.Shown) {
      ASSERT_NE(nullptr, DesktopForm());
      EXPECT_TRUE(SameGuid(c.Shown->FormGUID, DesktopForm()->FormGUID));
    } else {
      // Both the address and the entity must be gone, so that no desktop of the previous
      // configuration stays on screen.
      EXPECT_EQ(nullptr, Session()->DesktopAddress());
      EXPECT_EQ(nullptr, Session()->DesktopEntity());
    }
  }
  // Back in the base the desktop is found again.
  SwitchConfiguration(Session(), Base());
  Run();
  ASSERT_NE(nullptr, DesktopForm());
  EXPECT_TRUE(SameGuid(Model.Desktop1->FormGUID, DesktopForm()->FormGUID));
}

TEST_F(ResConfTest, KeysDriveTheConfigurationsDialog) {
  Session()->SetDesktop(Model.Desktop1->Clone());
  Run();
  TResConfDialog* dialog = Plugin()->OpenEditor();
  ASSERT_NE(nullptr, dialog);
  Run();
  // Enter on an item sets it current, after the question.
  dialog->Tree()->SelectItem(dialog->Tree()->FindItem(Second));
  // Keys go to the focused control, so the tree takes the focus before Enter is sent, and again
  // before Escape because the question has come in between.
  dialog->Tree()->SetFocus();
  Run();
  Answer(mrYes);
  Backend->Key(plat::VK_RETURN);
  Run();
  EXPECT_EQ(Second, Manager().ActiveConfiguration());
  EXPECT_FALSE(dialog->Action(rcSetCurrent)->Enabled());
  // Escape closes the dialog and gives the editor command back.
  dialog->Tree()->SetFocus();
  Run();
  Backend->Key(plat::VK_ESCAPE);
  Run();
  EXPECT_EQ(nullptr, Plugin()->Dialog());
  EXPECT_TRUE(Plugin()->EditorAction()->Enabled());
  EXPECT_FALSE(Script.Stalled);
}

TEST_F(ResConfTest, DialogActionStatesFollowTheSelection) {
  Activate(Child);
  TResConfDialog* dialog = Plugin()->OpenEditor();
  ASSERT_NE(nullptr, dialog);
  Run();
  // The editor command stays disabled while its dialog is open, and closing the dialog enables it
  // again.
  EXPECT_FALSE(Plugin()->EditorAction()->Enabled());
  struct TCase {
    const char* Name;
    TFRConfiguration* Selected;
    bool Enabled[kResConfActionCount];
  };
  // Columns follow the action indexes. Index 2 is off for the base and the active configuration,
  // index 3 is off and index 5 on for the active one alone, and the rest are on in all four rows.
  const TCase cases[] = {
      {"the base", Base(), {true, true, false, true, true, false}},
      {"an ancestor of the active one", First, {true, true, true, true, true, false}},
      {"the active one", Child, {true, true, false, false, true, true}},
      {"another one", Second, {true, true, true, true, true, false}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRCustomTreeItem* item = dialog->Tree()->FindItem(c.Selected);
    ASSERT_NE(nullptr, item);
    dialog->Tree()->SelectItem(item);
    Run();
    for (int i = 0; i < kResConfActionCount; ++i) {
      EXPECT_EQ(c.Enabled[i], dialog->Action(i)->Enabled()) << "action " << i;
    }
  }
  // With no selection even the actions that were on in all the rows must go off.
  dialog->Tree()->ClearSelection();
  Run();
  for (int i = 0; i < kResConfActionCount; ++i) EXPECT_FALSE(dialog->Action(i)->Enabled());
  // The current configuration is marked.
  auto* active = dynamic_cast<TKRTreeItem*>(dialog->Tree()->FindItem(Child));
  ASSERT_NE(nullptr, active);
  EXPECT_TEXT_EQ("res>ok", active->GetImageContainer()->ImageAddr());
  dialog->Close();
  Run();
  EXPECT_EQ(nullptr, Plugin()->Dialog());
  EXPECT_TRUE(Plugin()->EditorAction()->Enabled());
}

TEST_F(ResConfTest, DeletingAnAncestorOfTheActiveOneMakesTheBaseActive) {
  Activate(Child);
  Session()->SetDesktop(Model.Desktop1->Clone());
  Run();
  TResConfDialog* dialog = Plugin()->OpenEditor();
  Run();
  // A properties dialog of the configuration that goes goes with it.
  dialog->Tree()->SelectItem(dialog->Tree()->FindItem(Child));
  // The properties dialog opens without blocking, so the test can go on to select and delete First
  // while it is still up.
  ASSERT_NE(nullptr, dialog->EditConfiguration());
  Run();
  ASSERT_EQ(1u, dialog->PropsDialogs().size());
  dialog->Tree()->SelectItem(dialog->Tree()->FindItem(First));
  Run();
  Answer(mrYes);
  // Deleting First takes Child with it. Child was active, so the base has to take over, and
  // Child's properties dialog closes too.
  dialog->DeleteConfiguration();
  Run();
  EXPECT_EQ(Base(), Manager().ActiveConfiguration());
  EXPECT_EQ(nullptr, Manager().ConfigurationByGUID(kFirstGUID));
  EXPECT_EQ(nullptr, Manager().ConfigurationByGUID(kChildGUID));
  EXPECT_TRUE(dialog->PropsDialogs().empty());
  std::vector<std::string> names;
  TKRTreeItemList* roots = dialog->Tree()->Items();
  for (TKRCustomTreeItem* item = roots->GetItem(0); item; item = item->NextItem()) {
    names.push_back(static_cast<TKRTreeItem*>(item)->GetTextContainer()->Text());
  }
  // The vector is in parentheses because the macro would otherwise split its arguments at the
  // comma inside the braces. The comparison also fixes the order of the names.
  EXPECT_EQ((std::vector<std::string>{Base()->Name, "Вторая"}), names);
  ASSERT_NE(nullptr, DesktopForm());
  EXPECT_TRUE(SameGuid(Model.Desktop1->FormGUID, DesktopForm()->FormGUID));
  EXPECT_FALSE(Script.Stalled);
}

TEST_F(ResConfTest, ManagerRefusalsReachTheUserAndKeepTheNewConfiguration) {
  struct TCase {
    const char* Name;
    const char* GUID;
    const char* ParentGUID;
    const char* Error;
  };
  const TCase cases[] = {
      {"a GUID already there", kSecondGUID, "Forms", "Конфигурация с таким GUID уже есть"},
      {"an unknown parent", "44444444444444444444444444444444", "55555555555555555555555555555555",
       "Неверный GUID родительской конфигурации"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto configuration = std::make_unique<TFRConfiguration>();
    configuration->GUID = c.GUID;
    configuration->ParentGUID = c.ParentGUID;
    configuration->Name = "Новая конфигурация";
    TConfProps dialog;
    dialog.SetParent(App->MainForm());
    dialog.SetNewConfiguration(std::move(configuration));
    dialog.Show();
    Run();
    // The manager's refusal passes through ApplyValues() as an exception. The dialog must keep the
    // configuration it was given and still count it as new, so that the user can correct the
    // values and try again.
    EXPECT_THROW_MSG(dialog.ApplyValues(), plat::Exception, c.Error);
    ASSERT_NE(nullptr, dialog.Configuration());
    EXPECT_TRUE(dialog.IsNew());
    EXPECT_EQ(c.GUID, dialog.Configuration()->GUID);
  }
  // The base and the active configuration cannot be deleted.
  EXPECT_THROW_MSG(Manager().DeleteConfiguration("Forms"), plat::Exception,
                   "Базовую конфигурацию удалять нельзя");
  // This GUID belongs to none of the configurations set up here, so the refusal is the one for an
  // unknown GUID.
  EXPECT_THROW_MSG(Manager().DeleteConfiguration("66666666666666666666666666666666"),
                   plat::Exception,
                   "Неверный GUID конфигурации");
}

TEST_F(ResConfTest, CreatingAndSwitchingThroughTheDialog) {
  TResConfDialog* dialog = Plugin()->OpenEditor();
  ASSERT_NE(nullptr, dialog);
  Run();
  dialog->Tree()->SelectItem(dialog->Tree()->FindItem(Second));
  Run();
  // The properties dialog runs for the new configuration; its name is typed and OK pressed.
  Step([this] {
    auto* props = ModalFormOf<TConfProps>();
    if (!props) {
      ADD_FAILURE() << "no properties dialog waits";
      return;
    }
    EXPECT_TRUE(props->IsNew());
    EXPECT_TEXT_EQ("Новая конфигурация", props->GetCaption()->Text());
    props->NameEdit()->SetTextSilently("Третья");
    props->ActionOk->Execute();
  });
  // The call waits in the modal properties dialog until the queued step presses OK, which is why
  // the step has to be queued first.
  dialog->CreateConfiguration();
  Run();
  TFRConfiguration* made = Manager().ConfigurationByName("Третья");
  ASSERT_NE(nullptr, made);
  // The new configuration becomes a child of the one selected in the tree, and its item appears
  // below that one's.
  EXPECT_EQ(Second, made->Parent());
  EXPECT_EQ(32u, made->GUID.size());
  TKRCustomTreeItem* item = dialog->Tree()->FindItem(made);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(dialog->Tree()->FindItem(Second), item->GetParentItem());

  // The switch asks first; a No leaves everything.
  Session()->SetDesktop(Model.Desktop1->Clone());
  Run();
  dialog->Tree()->SelectItem(item);
  Run();
  Answer(mrNo);
  dialog->SetCurrentConfiguration();
  Run();
  EXPECT_EQ(Base(), Manager().ActiveConfiguration());
  Answer(mrYes);
  dialog->SetCurrentConfiguration();
  Run();
  EXPECT_EQ(made, Manager().ActiveConfiguration());
  EXPECT_TEXT_EQ("res>ok", static_cast<TKRTreeItem*>(item)->GetImageContainer()->ImageAddr());
  auto* base = static_cast<TKRTreeItem*>(dialog->Tree()->FindItem(Base()));
  // The mark has to move: setting it on the new item alone would leave two configurations shown as
  // current.
  EXPECT_TEXT_EQ("", base->GetImageContainer()->ImageAddr());
  EXPECT_FALSE(dialog->Action(rcSetCurrent)->Enabled());
  EXPECT_TRUE(dialog->Action(rcGroupCopy)->Enabled());
  EXPECT_FALSE(Script.Stalled);
}

TEST_F(ResConfTest, ChooserTakesOnlyAnotherConfigurationThanTheActiveOne) {
  TConfSelectDialog chooser;
  chooser.SetParent(App->MainForm());
  chooser.Show();
  Run();
  // The base, active, is selected first.
  EXPECT_EQ(Base(), chooser.SelectedConf());
  EXPECT_FALSE(chooser.ActionOk->Enabled());
  chooser.Tree()->SelectItem(chooser.Tree()->FindItem(Child));
  Run();
  EXPECT_TRUE(chooser.ActionOk->Enabled());
  Activate(Child);
  // The selection has not changed, only the active configuration, so the test asks for the OK
  // state to be worked out again. Child was a valid choice while the base was active and is none
  // now.
  chooser.UpdateOK();
  EXPECT_FALSE(chooser.ActionOk->Enabled());
}

}  // namespace
}  // namespace kr::test
