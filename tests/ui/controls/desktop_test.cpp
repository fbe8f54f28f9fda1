// The form manager and the desktop panel: activation order and the change signal, the focus
// handed on when forms go, the application's activity, and the desktop's minimum size, painter
// and draw state.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/exception.h"
#include "ui/controls/desktop_painter.h"
#include "ui/controls/form_fixture.h"

namespace kr::test::forms {
namespace {

using TChange = std::pair<TKRCustomForm*, std::int32_t>;

// Records the manager's signals but those of the desktop (a form too, entered and left with the
// focus).
class TListener : public TObject {
 public:
  void Changed(TObject* sender, std::intptr_t parameter) {
    const auto* change = reinterpret_cast<const TFormManagerChange*>(parameter);
    if (change->Form != Ignored) Changes.emplace_back(change->Form, change->Kind);
  }
  TKRCustomForm* Ignored = nullptr;
  std::vector<TChange> Changes;
};

class DesktopTest : public FormTest {
 protected:
  void SetUp() override {
    FormTest::SetUp();
    Listener.Ignored = Desktop.get();
    FormManager().ChangeSignal().Connect(SignalHandler<&TListener::Changed>(&Listener));
  }
  void TearDown() override {
    FormManager().ChangeSignal().DisconnectObject(&Listener);
    FormTest::TearDown();
  }
  // A shown form with one button.
  TTestForm* ShowForm(TRect bounds) {
    auto* form = AddForm(bounds);
    AddButton(form, {5, 5, 35, 25});
    form->SetLayoutVisible(true);
    Run();
    return form;
  }
  // The manager's list without the desktop (which is a form too).
  std::vector<TKRCustomForm*> Order() {
    std::vector<TKRCustomForm*> forms;
    for (int i = 0; i < FormManager().FormCount(); ++i) {
      if (FormManager().GetForm(i) != Desktop.get()) forms.push_back(FormManager().GetForm(i));
    }
    return forms;
  }
  TListener Listener;
};

TEST_F(DesktopTest, ManagerKeepsTheActivationOrderAndSignalsEachActivation) {
  auto* a = ShowForm({0, 0, 60, 40});
  auto* b = ShowForm({70, 0, 130, 40});
  auto* c = ShowForm({140, 0, 200, 40});
  EXPECT_EQ(Order(), (std::vector<TKRCustomForm*>{c, b, a}));
  EXPECT_EQ(FormManager().CurrentForm(), c);
  Click({50, 35});  // on a, outside its button
  EXPECT_EQ(Order(), (std::vector<TKRCustomForm*>{a, c, b}));
  EXPECT_EQ(FormManager().CurrentForm(), a);
  EXPECT_EQ(Listener.Changes, (std::vector<TChange>{{a, 1}, {b, 1}, {c, 1}, {a, 1}}));

  Listener.Changes.clear();
  FormManager().Activate(a);  // the current form again
  Click({50, 35});
  EXPECT_TRUE(Listener.Changes.empty());
  EXPECT_THROW(FormManager().GetForm(FormManager().FormCount()), plat::Exception);
}

TEST_F(DesktopTest, FormThatGoesHandsTheFocusToTheMostRecentFormThatCanTakeIt) {
  auto* a = ShowForm({0, 0, 60, 40});
  auto* b = ShowForm({70, 0, 130, 40});
  auto* c = ShowForm({140, 0, 200, 40});
  b->SetEnabled(false);
  Listener.Changes.clear();

  c->SetLayoutVisible(false);
  EXPECT_EQ(FormManager().CurrentForm(), a) << "b cannot take the focus";
  EXPECT_EQ(App().Input().Focus(), a->FocusedControl());
  EXPECT_EQ(Listener.Changes, (std::vector<TChange>{{a, 1}, {c, 0}}));
  EXPECT_EQ(Order(), (std::vector<TKRCustomForm*>{a, b}));

  Listener.Changes.clear();
  delete a;
  EXPECT_EQ(Listener.Changes, (std::vector<TChange>{{a, 0}}));
  EXPECT_EQ(FormManager().CurrentForm(), nullptr) << "no form can take the focus";
  EXPECT_EQ(Order(), (std::vector<TKRCustomForm*>{b}));

  Listener.Changes.clear();
  FormManager().Remove(c);  // not listed: nothing
  EXPECT_TRUE(Listener.Changes.empty());
}

TEST_F(DesktopTest, ApplicationActivityGoesToTheCurrentForm) {
  auto* a = ShowForm({0, 0, 60, 40});
  auto* second = AddButton(a, {5, 28, 35, 38});
  second->SetFocus();
  Run();
  FormManager().SetAppActive(false);
  EXPECT_FALSE(a->Active());
  EXPECT_EQ(FormManager().CurrentForm(), a);
  App().Input().SetFocus(nullptr);  // the main window lost the focus
  FormManager().SetAppActive(true);
  EXPECT_TRUE(a->Active());
  EXPECT_EQ(App().Input().Focus(), second) << "the remembered control has it again";

  // Without a current form only the flag changes.
  a->SetLayoutVisible(false);
  ASSERT_EQ(FormManager().CurrentForm(), nullptr);
  Listener.Changes.clear();
  FormManager().SetAppActive(false);
  FormManager().SetAppActive(false);
  EXPECT_FALSE(FormManager().AppActive());
  FormManager().SetAppActive(true);
  EXPECT_TRUE(Listener.Changes.empty());
  EXPECT_FALSE(a->Active());
}

TEST_F(DesktopTest, DesktopDefaultsAndMinimumSize) {
  EXPECT_EQ(Desktop->FrameWidth(), 0);
  EXPECT_EQ(Desktop->Color(), plat::TColor{0x808080});
  EXPECT_TRUE(Desktop->FormOptions() & foKeepZOrder);
  EXPECT_TRUE(Desktop->HasOptions(poNoStoredBounds));
  auto* big = AddForm({0, 0, 500, 400});
  auto* layout = TKRLayout::CreateFor(Desktop.get(), false, loVertical);
  big->SetLayout(layout);
  big->SetLayoutVisible(true);
  EXPECT_EQ(Desktop->GetMinSize(), (plat::TSize{0, 0}));
}

TEST_F(DesktopTest, DesktopShowsItselfNeitherFocusedNorBlocked) {
  Desktop->SetDrawState(dsFocused | dsHot);
  EXPECT_EQ(Desktop->DrawState(), dsHot);
  Desktop->Block(false, 1);
  EXPECT_FALSE(Desktop->DrawState() & dsDisabled);
  Desktop->SetDrawState(dsDisabled);
  EXPECT_FALSE(Desktop->DrawState() & dsDisabled);
  Desktop->Block(true, 1);
}

TEST_F(DesktopTest, PainterIsSetOnceAndEveryChangeRepaintsTheDesktop) {
  TDesktopPainterImage painter, second;
  painter.SetColor1(0x0000FF);
  painter.SetColor2(0x0000FF);
  Desktop->SetPainter(nullptr);  // ignored
  Desktop->SetPainter(&painter);
  Run();
  EXPECT_EQ(App().Screen().Pixel(100, 100), plat::TColor{0x0000FF});

  try {
    Desktop->SetPainter(&second);
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    EXPECT_STREQ(e.what(), "Нельзя переназначить Painter");
  }
  EXPECT_EQ(Desktop->Painter(), &painter);

  painter.SetColor1(0xFF0000);
  painter.SetColor2(0xFF0000);
  Run();
  EXPECT_EQ(App().Screen().Pixel(100, 100), plat::TColor{0xFF0000});
  Desktop.reset();  // the desktop goes first: the painter's changes reach nobody
  painter.SetColor1(0x00FF00);
}

// The painter may go before the desktop: the desktop then reads it as none (a repaint does not
// reach it) and takes a new one.
TEST_F(DesktopTest, APainterThatGoesFirstIsNoLongerUsed) {
  auto painter = std::make_unique<TDesktopPainterImage>();
  painter->SetColor1(0x0000FF);
  painter->SetColor2(0x0000FF);
  Desktop->SetPainter(painter.get());
  Run();
  EXPECT_EQ(App().Screen().Pixel(100, 100), plat::TColor{0x0000FF});
  painter.reset();
  EXPECT_EQ(nullptr, Desktop->Painter());
  Desktop->Invalidate();
  Run();

  TDesktopPainterImage next;
  next.SetColor1(0xFF0000);
  next.SetColor2(0xFF0000);
  Desktop->SetPainter(&next);
  EXPECT_EQ(&next, Desktop->Painter());
  Run();
  EXPECT_EQ(App().Screen().Pixel(100, 100), plat::TColor{0xFF0000});
  Desktop.reset();
}

}  // namespace
}  // namespace kr::test::forms
