// The standard buttons on the client list and the client card of a user's session: when each is
// enabled in run and in design mode, Apply following the modification, the delete question with
// the object's caption and what a delete leaves of the form, the question kept or switched off
// across a save and a load, and the create-in-grid button finding the grid of its own source.
#include "components/buttons/standard_buttons.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "buttons_fixture.h"
#include "components/grid/grid.h"
#include "data/actions/om_actions.h"
#include "data/transactions/transaction_engine.h"
#include "edit_field_card.h"
#include "grid_list_form.h"
#include "storage/base/component_saver.h"

namespace kr {
namespace {

class StandardButtonsTest : public test::ButtonsTest {
 protected:
  // Buttons of every standard class on the form, one row apart, over the source (nil: none).
  std::vector<TDActionButton*> AddEveryButton(TDesignForm* form, TScenarioDataSource* source) {
    std::vector<TDActionButton*> buttons;
    int row = 0;
    const auto place = [&](TDActionButton* button) {
      button->SetDataSource(source);
      button->RefreshView();
      buttons.push_back(button);
      ++row;
    };
    const auto bounds = [&row] { return plat::TRect{400, 10 + row * 30, 480, 35 + row * 30}; };
    place(AddButton<TDCreateButton>(form, bounds()));
    place(AddButton<TDModifyButton>(form, bounds()));
    place(AddButton<TDDeleteButton>(form, bounds()));
    place(AddButton<TGridCreateButton>(form, bounds()));
    place(AddButton<TDOkButton>(form, bounds()));
    place(AddButton<TDApplyButton>(form, bounds()));
    place(AddButton<TDCancelButton>(form, bounds()));
    Run();
    return buttons;
  }
  static std::vector<bool> Enabled(const std::vector<TDActionButton*>& buttons) {
    std::vector<bool> enabled;
    for (TDActionButton* button : buttons) {
      enabled.push_back(button->Button() && button->Button()->Enabled());
    }
    return enabled;
  }
  bool IsOpen(const plat::TComponent* form) const {
    for (int i = 0; i < Session()->GetFormCount(); ++i) {
      if (Session()->GetForm(i) == form) return true;
    }
    return false;
  }
  // Writes a client's name into the store.
  void Rename(TObjId client, const std::string& name) {
    TWriteBlock block(GlobalTransactionEngine());
    ASSERT_TRUE(QSetCurrentObject(client));
    ASSERT_TRUE(QSetStrValue(Model.ClientName, 0, name));
    block.End(true);
  }
  // Answers the next question box with Yes or No, keeping its caption and text.
  void AnswerQuestion(bool yes, std::string& caption, std::string& text) {
    Step([this, yes, &caption, &text] {
      TKRMessageBox* box = RunningBox();
      ASSERT_NE(nullptr, box) << "no question was asked";
      caption = box->GetCaption()->Text();
      text = box->TextPanel->Text().Text();
      ClickNow(Centre(yes ? box->ButtonYes : box->ButtonNo));
    });
  }
  // The clients the store holds, as a list read anew counts them.
  int ClientCount(TClDataSource* list) {
    if (TDSClGroup* group = list->GetClGroup()) group->RefreshAll();
    Run();
    return list->Selection().TotalCount;
  }
};

// In run mode a button that follows its source asks the source; in design mode every standard
// button is enabled, whatever the source says or without any.
TEST_F(StandardButtonsTest, EveryStandardButtonIsEnabledInDesignModeWhateverTheSourceSays) {
  TDesignForm* list = OpenList(Model.Ivanov);
  ASSERT_NE(nullptr, list);
  TClDataSource* source = SourceOf(list);
  // Create, Modify, Delete, Create in grid, OK, Apply, Cancel.
  const std::vector<TDActionButton*> sourced = AddEveryButton(list, source);
  const std::vector<TDActionButton*> alone = AddEveryButton(list, nullptr);
  const auto refuseRights = [&] {
    source->Selection().Permissions = 0;
    for (const auto* buttons : {&sourced, &alone}) {
      for (TDActionButton* button : *buttons) button->UpdateButtonEnabled();
    }
  };

  refuseRights();
  EXPECT_EQ((std::vector<bool>{false, true, false, false, true, false, true}), Enabled(sourced))
      << "run mode, a current object, no rights, no modification";
  EXPECT_EQ((std::vector<bool>{false, false, false, false, true, false, true}), Enabled(alone))
      << "run mode without a source";

  SetDesignMode(true);
  EXPECT_EQ(std::vector<bool>(7, true), Enabled(sourced)) << "design mode, refreshed";
  EXPECT_EQ(std::vector<bool>(7, true), Enabled(alone)) << "design mode, refreshed";
  // A change of the source in design mode re-enables from the buttons' own rule.
  refuseRights();
  EXPECT_EQ(std::vector<bool>(7, true), Enabled(sourced)) << "design mode, the source changed";
  EXPECT_EQ(std::vector<bool>(7, true), Enabled(alone)) << "design mode, the source changed";

  SetDesignMode(false);
  refuseRights();
  EXPECT_EQ((std::vector<bool>{false, true, false, false, true, false, true}), Enabled(sourced))
      << "back in run mode";
}

// Apply is enabled while a field's edit keeps a modification running, and disabled again as soon
// as OK, Apply or Cancel ends it.
TEST_F(StandardButtonsTest, ApplyIsEnabledOnlyWhileAModificationRuns) {
  enum TEnd { kByOk, kByApply, kByCancel };
  struct TCase {
    const char* Name;
    TEnd End;
    bool FormStays;
  };
  const TCase cases[] = {
      {"OK", kByOk, false},
      {"Apply", kByApply, true},
      {"Cancel", kByCancel, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TDesignForm* card = OpenCard(Model.Petrov);
    ASSERT_NE(nullptr, card);
    TClDataSource* source = SourceOf(card);
    TDEditField* name =
        test::AddTextField(*card, TOMAttrAddr(Model.Client, Model.ClientName, 0),
                           test::kCardNameBounds);
    auto* ok = AddButton<TDOkButton>(card, {20, 100, 90, 125});
    auto* apply = AddButton<TDApplyButton>(card, {100, 100, 170, 125});
    auto* cancel = AddButton<TDCancelButton>(card, {180, 100, 250, 125});
    ASSERT_FALSE(source->IsModifying());
    EXPECT_FALSE(apply->Button()->Enabled()) << "nothing edited yet";

    // The user enters the name: its edit begins the modification.
    name->ResolveLinks();
    source->GetClGroup()->RefreshAll();
    Run();
    name->Editor()->SetFocus();
    Run();
    ASSERT_TRUE(source->IsModifying());
    EXPECT_TRUE(apply->Button()->Enabled()) << "a field of the source is being edited";

    // The "Click" action is the button's click from the keyboard; the form closes only after it.
    TDActionButton* end = c.End == kByOk ? ok : c.End == kByApply ? static_cast<TDActionButton*>(apply) : cancel;
    end->ExecuteClick();
    EXPECT_FALSE(source->IsModifying());
    EXPECT_FALSE(apply->Button()->Enabled()) << "the modification has ended";
    Run();
    EXPECT_EQ(c.FormStays, IsOpen(card));
    if (IsOpen(card)) FreeEntity(card);
    Run();
  }
}

// The question names the current object, cut in the middle when long; No deletes nothing. Yes
// deletes the object: a list form stays open on the rest, a single-object form is finished and
// closes.
TEST_F(StandardButtonsTest, DeleteAsksWithTheObjectsCaptionAndFinishesOnlyASingleObjectForm) {
  const std::string longName = std::string(75, 'а') + std::string(75, 'б');
  Rename(Model.Sidorov, longName);
  struct TCase {
    const char* Name;
    bool Card;  // a single-object form, else the list
    TObjId Object;
    bool Yes;
    const char* Shown;  // the name in the question
    bool FormStays;
  };
  const std::string cut = std::string(48, 'а') + "..." + std::string(49, 'б');
  const TCase cases[] = {
      {"No on the list", false, Model.Petrov, false, "Петров", true},
      {"a long name, No on the card", true, Model.Sidorov, false, cut.c_str(), true},
      {"Yes on the list", false, Model.Petrov, true, "Петров", true},
      {"Yes on the card", true, Model.Sidorov, true, cut.c_str(), false},
  };
  // Counts the clients through a list of its own.
  TDesignForm* counter = OpenList(0);
  ASSERT_NE(nullptr, counter);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int before = ClientCount(SourceOf(counter));
    TDesignForm* form = c.Card ? OpenCard(c.Object) : OpenList(c.Object);
    ASSERT_NE(nullptr, form);
    TClDataSource* source = SourceOf(form);
    ASSERT_EQ(c.Object, CurrentObject(source));
    auto* button = AddButton<TDDeleteButton>(form);
    ASSERT_TRUE(button->Button()->Enabled());

    std::string caption, text;
    AnswerQuestion(c.Yes, caption, text);
    ClickButton(button);
    EXPECT_TEXT_EQ("Удаление", caption);
    EXPECT_TEXT_EQ("Удаляется \"" + std::string(c.Shown) + "\".\r\nПродолжить?", text);
    EXPECT_EQ(before - (c.Yes ? 1 : 0), ClientCount(SourceOf(counter)));
    EXPECT_EQ(c.FormStays, IsOpen(form));
    if (!IsOpen(form)) continue;
    if (c.Yes) EXPECT_NE(c.Object, CurrentObject(source)) << "the list moved off the deleted one";
    FreeEntity(form);
    Run();
  }
}

// Without a name attribute or a current object the question names nothing.
TEST_F(StandardButtonsTest, TheObjectCaptionIsEmptyWithoutANameOrAnObject) {
  TDesignForm* list = OpenList(Model.Ivanov);
  ASSERT_NE(nullptr, list);
  auto* orders = dynamic_cast<TClDataSource*>(list->AddDataSource(true));
  ASSERT_NE(nullptr, orders);
  orders->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Order));
  auto order = TOMDObjAddr::CreateByID(static_cast<std::uint32_t>(Model.IvanovOrders[0]));
  orders->GoToObject(order.get());
  Run();
  ASSERT_EQ(Model.IvanovOrders[0], CurrentObject(orders));
  EXPECT_TEXT_EQ("Иванов", ObjectCaption(SourceOf(list)));
  EXPECT_TEXT_EQ("", ObjectCaption(orders)) << "an order has no name attribute";
  EXPECT_TEXT_EQ("", ObjectCaption(nullptr));
}

// The default question is left out of the record, and a loaded button asks it again; a question
// switched off stays off, and the default kept beside an after-message stays the default.
TEST_F(StandardButtonsTest, TheDeleteQuestionSurvivesASaveAndALoadAsTheDesignerLeftIt) {
  const TSNMessage own{snkYesNo, "Внимание", "Стереть \"#\"?"};
  const TSNMessage after{snkInfoNotice, "", "Удалено"};
  struct TCase {
    const char* Name;
    TSNMessage Before, After;
    bool Stored;  // the record holds a notifier
    bool Asks;    // the loaded button asks before deleting
  };
  const TCase cases[] = {
      {"the default question", DefaultDeleteQuestion(), {}, false, true},
      {"the default question and an after-message", DefaultDeleteQuestion(), after, true, true},
      {"a question of the designer's own", own, {}, true, true},
      {"the question switched off", {}, {}, true, false},
  };
  TDesignForm* list = OpenList(Model.Petrov);
  ASSERT_NE(nullptr, list);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* button = AddButton<TDDeleteButton>(list);
    button->Notifier().BeforeMessage = c.Before;
    button->Notifier().AfterMessage = c.After;
    PCellTree record = SavedRecord(button);
    EXPECT_EQ(c.Before, button->Notifier().BeforeMessage) << "saving changed the button";
    {
      TObjMaker maker(TObjMaker::CreateOn, record, false);
      maker.EnterChild(2);
      EXPECT_EQ(c.Stored, TComponentSaver(&maker).ReadValue(kButtonNotifierKey) != nullptr);
    }
    FreeEntity(button);
    auto* loaded = LoadOnto<TDDeleteButton>(list, record);
    FreeCellAndNil(record);
    ASSERT_NE(nullptr, loaded);
    const TSNMessage& asked = loaded->Notifier().BeforeMessage;
    EXPECT_EQ(c.Asks, asked.Kind == snkYesNo);
    if (c.Asks) EXPECT_EQ(c.Before, asked);
    EXPECT_EQ(c.After, loaded->Notifier().AfterMessage);

    // A click: the question is asked (and answered No), or the object goes at once.
    std::string caption, text;
    if (c.Asks) AnswerQuestion(false, caption, text);
    const int before = ClientCount(SourceOf(list));
    ClickButton(loaded);
    EXPECT_EQ(before - (c.Asks ? 0 : 1), ClientCount(SourceOf(list)));
    if (c.Asks) EXPECT_TEXT_EQ(c.Before.Caption, caption);
    FreeEntity(loaded);
    Run();
  }
}

// On a form with two grids of different sources, the button runs the create action of the grid
// of its own source; without such a grid a click does nothing.
TEST_F(StandardButtonsTest, CreateInGridActsOnTheGridOfItsOwnSource) {
  TDesignForm* list = OpenList(Model.Ivanov);
  ASSERT_NE(nullptr, list);
  TClDataSource* clients = SourceOf(list);
  TDGrid* clientGrid = test::FormGrid(*list);
  ASSERT_NE(nullptr, clientGrid);
  clientGrid->ShowView();
  // A second list, of orders, with a grid of its own, and a third source without a grid.
  const auto addList = [&](std::int32_t idt) {
    auto* source = dynamic_cast<TClDataSource*>(list->AddDataSource(true));
    source->SetClassAddr(std::make_unique<TOMTypeAddr>(idt));
    source->SetIsList(true);
    return source;
  };
  TClDataSource* orders = addList(Model.Order);
  TClDataSource* groups = addList(Model.Group);
  auto* orderGrid = new TDGrid(list);
  orderGrid->SetParentEntity(list);
  orderGrid->SetDataSource(orders);
  orderGrid->BuildView();
  orderGrid->ShowView();
  if (TDSClGroup* group = clients->GetClGroup()) group->RefreshAll();
  Run();

  struct TCase {
    const char* Name;
    TClDataSource* Source;
    TDGrid* Grid;  // nil: none
  };
  const TCase cases[] = {
      {"the orders' grid, after the clients'", orders, orderGrid},
      {"the clients' grid", clients, clientGrid},
      {"a source without a grid", groups, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (TClDataSource* source : {clients, orders, groups}) {
      source->Selection().Permissions = kDSCanCreate | kDSCanEdit | kDSCanDelete;
    }
    clientGrid->UpdateActions();
    orderGrid->UpdateActions();
    auto* button = AddButton<TGridCreateButton>(list);
    button->SetDataSource(c.Source);
    button->UpdateButtonEnabled();
    EXPECT_EQ(c.Grid, button->FindGrid());
    ClickButton(button);
    for (TClDataSource* source : {clients, orders, groups}) {
      EXPECT_EQ(c.Grid && source == c.Source, source->ModifyType() == dmtNew);
      if (source->IsModifying()) source->EndModify(false, false);
    }
    if (c.Grid) EXPECT_TRUE(c.Grid->Control()->Focused()) << "the grid takes the keyboard";
    FreeEntity(button);
    Run();
  }
}

}  // namespace
}  // namespace kr
