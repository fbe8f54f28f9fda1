// The standard buttons worked by a user in a real SDL2 window (Xvfb in CI): the client list shows
// its grid with the buttons "Создать", "Удалить" and "Применить" and a field over the current
// client's name. The user creates a client with the create button: the card opens, locked to
// the list, the user types the name and presses OK, and the list shows the new row. The user
// enters the name field below the grid (Apply lights up), deletes the client after the question
// and sees the row gone and Apply disabled again. What each step shows is read back from the
// window's pixels: the words of the grid's rows and of the buttons' captions (a disabled button
// draws its caption grey, which reads as no word).
#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/buttons/standard_buttons.h"
#include "components_window.h"
#include "edit_field_card.h"
#include "grid_list_form.h"
#include "platform/codepage.h"
#include "support/idle_script.h"
#include "support/modal_forms.h"
#include "support/text_print.h"
#include "support/window_shot.h"
#include "ui/dialogs/dialogs.h"

namespace kr {
namespace buttons_window_test {

// The list form's window and where its parts stand in its client area.
constexpr plat::TRect kListWindow{10, 10, 510, 370};
constexpr plat::TRect kListGrid{10, 10, 470, 190};
constexpr plat::TRect kCreateBounds{10, 200, 110, 226};
constexpr plat::TRect kDeleteBounds{120, 200, 220, 226};
constexpr plat::TRect kApplyBounds{230, 200, 330, 226};
constexpr plat::TRect kListNameBounds{10, 240, 330, 264};
// The card's OK button, under its name field.
constexpr plat::TRect kOkBounds{20, 60, 120, 86};

// The name the user gives the new client: two words of 5 and 3 letters.
const char* const kNewName = "Юлиан Ким";
const std::vector<int> kNewNameWords{5, 3};

template <class T>
T* PutButton(TDesignForm& form, const plat::TRect& bounds) {
  auto* button = new T(&form);
  button->SetParentEntity(&form);
  button->SetDataSource(form.DataSource());
  button->BuildView();
  button->Button()->SetBounds(bounds.Left, bounds.Top, bounds.Right - bounds.Left,
                              bounds.Bottom - bounds.Top);
  button->ShowView();
  return button;
}

class ButtonsWindowTest : public test::ComponentsWindowTest {
 protected:
  void SetUp() override {
    test::ComponentsWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    SaveListWithButtons();
    if (HasFatalFailure()) return;
    SaveCardWithOk();
    if (HasFatalFailure()) return;
    Script.Install([] { return test::EndModalForms(-99); }, true);
  }
  void TearDown() override {
    if (!Started) return;
    plat::Application().OnIdle = nullptr;
    test::CloseFormsAfter(Session(), 0);
    test::ComponentsWindowTest::TearDown();
  }

  // The list as a designer leaves it in the store: the grid over the name, the three buttons
  // and the name field under them.
  void SaveListWithButtons() {
    TDesignForm* form = test::OpenClientList(*Session(), Model);
    ASSERT_NE(nullptr, form);
    TDGrid* grid = test::FormGrid(*form);
    ASSERT_NE(nullptr, grid);
    auto* column = new TDGridEdit(grid);
    column->SetParentEntity(grid);
    column->SetDataSource(grid->DataSource());
    column->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(Model.Client, Model.ClientName, 0)));
    column->BuildView();
    column->ShowView();
    grid->Control()->SetBounds(kListGrid.Left, kListGrid.Top, kListGrid.Right - kListGrid.Left,
                               kListGrid.Bottom - kListGrid.Top);
    PutButton<TDCreateButton>(*form, kCreateBounds);
    PutButton<TDDeleteButton>(*form, kDeleteBounds);
    PutButton<TDApplyButton>(*form, kApplyBounds);
    // Not a stop of the edit chain: the list opens with the grid's keyboard, not in an edit.
    test::AddTextField(*form, TOMAttrAddr(Model.Client, Model.ClientName, 0), kListNameBounds)
        ->SetEditStop(false);
    form->SaveForm();
    FreeEntity(form);
  }
  // The card a new client opens in (the client card as the VIP class inherits it): the name
  // field and OK.
  void SaveCardWithOk() {
    TDesignForm* card = test::OpenCard(*Session(), test::VipCardAddr(Model));
    ASSERT_NE(nullptr, card);
    test::AddTextField(*card, TOMAttrAddr(Model.Client, Model.ClientName, 0),
                       test::kCardNameBounds);
    PutButton<TDOkButton>(*card, kOkBounds);
    card->SaveForm();
    FreeEntity(card);
  }

  template <class T>
  static T* Child(TCustomScenarioEntity& form) {
    for (int i = 0; i < form.GetChildCount(); ++i) {
      if (auto* child = dynamic_cast<T*>(form.GetChild(i))) return child;
    }
    return nullptr;
  }

  // What the window shows now, also kept as a PNG for the reader of a failure.
  test::TWindowShot Shown(const std::string& step) {
    test::TWindowShot shot = test::ShownShot(*Sdl, kWidth, kHeight);
    LastPng = "/tmp/korvalenta-buttons-" + step + ".png";
    if (!shot.Empty()) test::SaveShotPng(shot, LastPng);
    return shot;
  }
  // The words a button's caption shows in dark ink (its frame left out).
  static std::vector<int> CaptionWords(const test::TWindowShot& shot, TDActionButton* button) {
    return test::ShotWordLengths(shot, test::ControlScreenRect(button->Button()), 3);
  }
  // The words of every row the grid shows, top to bottom.
  std::vector<std::vector<int>> GridRows(const test::TWindowShot& shot) const {
    std::vector<std::vector<int>> rows;
    TKRGridCtrl* control = Grid->Control();
    const plat::TRect client = test::ControlScreenRect(control->ClientPanel());
    for (int row = 0; row < control->RowCount(); ++row) {
      const plat::TRect cell = control->CellRect({0, row});
      const plat::TRect rect{client.Left + cell.Left, client.Top + cell.Top,
                             client.Left + cell.Right, client.Top + cell.Bottom};
      // Ink stands out from its pixel row's fill (the current row is shaded, its text white).
      const auto brightness = [&shot](int x, int y) {
        const std::uint32_t p = shot.At(x, y);
        return static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3;
      };
      rows.push_back(test::ShotWordLengthsBy(shot, rect, 2, [&](int x, int y) {
        return std::abs(brightness(x, y) - brightness(std::max(0, rect.Left + 1), y)) > 90;
      }));
    }
    return rows;
  }
  bool RowShown(const test::TWindowShot& shot, const std::vector<int>& words) const {
    const std::vector<std::vector<int>> rows = GridRows(shot);
    return std::find(rows.begin(), rows.end(), words) != rows.end();
  }
  static plat::TPoint Middle(plat::TControl* control) {
    const plat::TRect r = test::ControlScreenRect(control);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  bool IsOpen(const plat::TComponent* form) const {
    for (int i = 0; i < Session()->GetFormCount(); ++i) {
      if (Session()->GetForm(i) == form) return true;
    }
    return false;
  }

  test::TIdleScript Script;
  TDesignForm* List = nullptr;
  TDGrid* Grid = nullptr;
  std::string LastPng;
};

TEST_F(ButtonsWindowTest, AUserCreatesAClientThroughTheCardAndDeletesItAfterTheQuestion) {
  List = test::OpenClientList(*Session(), Model);
  ASSERT_NE(nullptr, List) << "the list form did not open";
  List->Window()->SetBounds(kListWindow.Left, kListWindow.Top,
                            kListWindow.Right - kListWindow.Left,
                            kListWindow.Bottom - kListWindow.Top);
  Settle();
  Grid = test::FormGrid(*List);
  ASSERT_NE(nullptr, Grid);
  test::RefreshList(*Grid);
  Settle();
  auto* create = Child<TDCreateButton>(*List);
  auto* remove = Child<TDDeleteButton>(*List);
  auto* apply = Child<TDApplyButton>(*List);
  auto* name = Child<TDEditField>(*List);
  ASSERT_TRUE(create && remove && apply && name) << "the list's buttons did not load";
  TClDataSource* clients = dynamic_cast<TClDataSource*>(List->DataSource());
  ASSERT_NE(nullptr, clients);
  const int before = clients->Selection().TotalCount;

  // The list as it opens: Create shows its caption, Apply is disabled (grey: no dark word).
  test::TWindowShot shot = Shown("opened");
  ASSERT_FALSE(shot.Empty());
  EXPECT_EQ(std::vector<int>{7}, CaptionWords(shot, create)) << LastPng;
  EXPECT_EQ(std::vector<int>{7}, CaptionWords(shot, remove)) << LastPng;
  EXPECT_EQ(std::vector<int>{}, CaptionWords(shot, apply)) << LastPng;
  EXPECT_FALSE(RowShown(shot, kNewNameWords));

  // "Создать": the card opens for a new client, and the list is locked while it is open.
  test::PushSdlClick(Middle(create->Button()));
  Settle();
  TCustomFormEntity* opened = create->Caller().OpenedEntity();
  auto* card = dynamic_cast<TDesignForm*>(opened);
  ASSERT_NE(nullptr, card) << "the create button opened no card";
  EXPECT_EQ(&create->Caller(), card->Owner()) << "the card belongs to the list's button";
  EXPECT_FALSE(List->Window()->Enabled()) << "the list is locked while the card is open";
  auto* cardSource = dynamic_cast<TClDataSource*>(card->DataSource());
  ASSERT_NE(nullptr, cardSource);
  EXPECT_EQ(dmtNew, cardSource->ModifyType());
  // A click on the locked list's delete button does nothing.
  test::PushSdlClick(Middle(remove->Button()));
  Settle();
  EXPECT_TRUE(Script.Steps.empty());
  EXPECT_FALSE(Script.Stalled) << "the locked list asked a question";
  auto* ok = Child<TDOkButton>(*card);
  auto* cardName = Child<TDEditField>(*card);
  ASSERT_TRUE(ok && cardName) << "the card's field and OK did not load";
  shot = Shown("card");
  EXPECT_EQ(std::vector<int>{2}, CaptionWords(shot, ok)) << LastPng;

  // The user types the name into the card's first field and presses OK.
  test::PushSdlClick(Middle(cardName->Editor()));
  Settle();
  test::PushSdlText(plat::AnsiToUtf8(kNewName));
  Settle();
  test::PushSdlClick(Middle(ok->Button()));
  Settle();
  EXPECT_FALSE(IsOpen(card)) << "OK did not close the card";
  EXPECT_TRUE(List->Window()->Enabled()) << "the list is unlocked again";
  const TOMDObjAddr* current = clients->GetCurrentObjAddr();
  ASSERT_NE(nullptr, current);
  const TObjId created = current->ObjectID();
  EXPECT_TEXT_EQ(kNewName, test::StoredName(created, Model.ClientName));
  EXPECT_EQ(before + 1, clients->Selection().TotalCount);
  shot = Shown("created");
  EXPECT_TRUE(RowShown(shot, kNewNameWords)) << "the new row is not in the grid\n" << LastPng;
  EXPECT_EQ(std::vector<int>{}, CaptionWords(shot, apply)) << LastPng;

  // The user enters the name field under the grid: the list is being modified, Apply lights up.
  test::PushSdlClick(Middle(name->Editor()));
  Settle();
  ASSERT_TRUE(clients->IsModifying());
  shot = Shown("editing");
  EXPECT_EQ(std::vector<int>{9}, CaptionWords(shot, apply)) << LastPng;

  // "Удалить": the question names the client; the user answers Yes.
  std::string asked;
  bool boxShown = false;
  Script.Steps.push_back([] {});
  Script.Steps.push_back([this, &asked, &boxShown] {
    auto* box = test::ModalFormOf<TKRMessageBox>();
    if (!box) return;
    asked = box->TextPanel->Text().Text();
    const test::TWindowShot question = Shown("question");
    boxShown = !test::ShotWordLengths(question, test::ControlScreenRect(box->TextPanel)).empty();
    test::PushSdlClick(Middle(box->ButtonYes));
  });
  test::PushSdlClick(Middle(remove->Button()));
  Settle();
  EXPECT_TEXT_EQ("Удаляется \"" + std::string(kNewName) + "\".\r\nПродолжить?", asked);
  EXPECT_TRUE(boxShown) << "the question was not on screen\n" << LastPng;
  EXPECT_FALSE(Script.Stalled) << "the question was left waiting";
  EXPECT_FALSE(clients->IsModifying());
  EXPECT_EQ(before, clients->Selection().TotalCount);
  EXPECT_NE(created, clients->GetCurrentObjAddr() ? clients->GetCurrentObjAddr()->ObjectID() : 0);
  shot = Shown("deleted");
  EXPECT_FALSE(RowShown(shot, kNewNameWords)) << "the deleted row is still shown\n" << LastPng;
  EXPECT_EQ(std::vector<int>{}, CaptionWords(shot, apply)) << "Apply is not disabled again\n"
                                                            << LastPng;
  EXPECT_EQ(std::vector<int>{7}, CaptionWords(shot, create)) << LastPng;
}

}  // namespace buttons_window_test
}  // namespace kr
