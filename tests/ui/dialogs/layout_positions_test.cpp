// Where the layouts put the controls of a small dialog built with the layout builder (a form
// holding a scroll box of captioned group boxes, and a check box below it) after each kind of
// change a dialog sees: resizes, font and text changes, hiding and showing, scrolling. The places
// of every control in view are compared with tests/ui/golden/layout_positions.txt, written once
// from the layouts as they measured and placed everything on every pass: a layout that keeps
// what it measured, or places only what is in view, must put everything in view at the same
// place (KR_UPDATE_GOLDEN=1 rewrites the file).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gui/application.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "support/build_paths.h"
#include "ui/controls/edit.h"
#include "ui/controls/form.h"
#include "ui/controls/image_panel.h"
#include "ui/controls/scroll.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"

namespace kr::test::layout_positions {
namespace {

struct TPinnedDialog {
  std::unique_ptr<TKRForm> Form;
  TKRScrollBox* Box = nullptr;
  std::vector<TKRGroupBox*> Groups;
  std::vector<TKREdit*> Edits;       // two per group
  std::vector<TKRCheckBox*> Checks;  // one per group
  std::vector<TKRComboBox*> Combos;  // one per group
  TKRCheckBox* Below = nullptr;      // under the scroll box, in the form's own layout
};

constexpr int kPinnedGroups = 8;

TPinnedDialog BuildPinnedDialog() {
  TPinnedDialog d;
  d.Form = std::make_unique<TKRForm>();
  d.Form->SetBounds(0, 0, 400, 300);
  d.Form->GetCaption()->SetText("Проба");
  LayoutBegin(d.Form->GetChildHost(), loVertical, 4, 4);
  d.Box = LayoutAddControl<TKRScrollBox>();
  TKRScrollBoxPanel* inner = d.Box->InnerPanel();
  inner->SetHorzPolicy(spStretch);
  inner->SetVertPolicy(spMinimum);
  LayoutPush();
  LayoutBegin(inner, loVertical, -1, -1);
  for (int g = 0; g < kPinnedGroups; ++g) {
    const std::string n = std::to_string(g + 1);
    d.Groups.push_back(LayoutAddGroupBox("Группа " + n, gbVertical | gbPushFirst));
    d.Edits.push_back(LayoutAddEdit("Имя " + n, ckLeft));
    d.Edits.back()->SetTextSilently("Значение " + n);
    d.Edits.push_back(LayoutAddEdit("Код", ckLeft));
    d.Checks.push_back(LayoutAddCheckBox("Активен " + n, nullptr));
    d.Combos.push_back(LayoutAddComboBox("Вид " + n, ckLeft, nullptr));
    d.Combos.back()->AddStrings({"Первый", "Второй"});
    d.Combos.back()->SetItemIndex(g % 2);
    LayoutPop();
  }
  LayoutPop();
  d.Below = LayoutAddCheckBox("Под списком", nullptr);
  SetCurrentLayout(nullptr);
  d.Form->ShowOnScreen();
  d.Form->Show();
  plat::Application().ProcessMessages();
  return d;
}

plat::TRect FormRect(plat::TControl* c) {
  const plat::TPoint p = c->ClientToScreen({0, 0});
  return plat::Bounds(p.X, p.Y, c->Width(), c->Height());
}

std::string Show(const plat::TRect& r) {
  return "(" + std::to_string(r.Left) + "," + std::to_string(r.Top) + "," +
         std::to_string(r.Right) + "," + std::to_string(r.Bottom) + ")";
}

// Every visible control under the parent whose place meets the view, by its index path; the
// scroll box's inner panel and what it holds are seen through the box's client panel.
void ListPlaces(plat::TWinControl* parent, const std::string& path, const plat::TRect& view,
                const TPinnedDialog& d, std::ostringstream& out) {
  for (int i = 0; i < parent->ControlCount(); ++i) {
    plat::TControl* c = parent->Controls(i);
    if (!c->Visible()) continue;
    const std::string at = path + "." + std::to_string(i);
    const plat::TRect r = FormRect(c);
    const plat::TRect seen = c == d.Box->InnerPanel() ? FormRect(d.Box->ClientPanel()) : view;
    const bool meets = r.Right > seen.Left && r.Left < seen.Right && r.Bottom > seen.Top &&
                       r.Top < seen.Bottom;
    if (!meets && c != d.Box->InnerPanel()) continue;
    out << "  " << at << " " << Show(r) << "\n";
    if (auto* w = dynamic_cast<plat::TWinControl*>(c)) ListPlaces(w, at, seen, d, out);
  }
}

std::string Places(const TPinnedDialog& d) {
  std::ostringstream out;
  out << "  form " << Show(FormRect(d.Form.get())) << " position "
      << d.Box->VertScrollBar()->Position() << "\n";
  ListPlaces(d.Form.get(), "f", FormRect(d.Form.get()), d, out);
  return out.str();
}

void Resize(TPinnedDialog& d, int width, int height) {
  d.Form->SetBounds(0, 0, width, height);
  plat::Application().ProcessMessages();
}

void ScrollTo(TPinnedDialog& d, int position) {
  d.Box->VertScrollBar()->SetPosition(position);
  plat::Application().ProcessMessages();
}

void ScrollToEnd(TPinnedDialog& d) { ScrollTo(d, d.Box->VertScrollBar()->MaxPosition()); }

struct TPinCase {
  const char* Name;
  std::function<void(TPinnedDialog& d)> Change;
};

const std::vector<TPinCase>& PinCases() {
  static const std::vector<TPinCase> cases = {
      {"as built", [](TPinnedDialog&) {}},
      {"narrower", [](TPinnedDialog& d) { Resize(d, 300, 260); }},
      {"wider and taller", [](TPinnedDialog& d) { Resize(d, 520, 420); }},
      {"resized in turn", [](TPinnedDialog& d) {
         Resize(d, 420, 310);
         Resize(d, 380, 290);
         Resize(d, 410, 305);
       }},
      {"scrolled to the end", [](TPinnedDialog& d) { ScrollToEnd(d); }},
      {"scrolled to the middle, then resized", [](TPinnedDialog& d) {
         ScrollTo(d, d.Box->VertScrollBar()->MaxPosition() / 2);
         Resize(d, 330, 280);
       }},
      {"resized at the top, then scrolled to the end", [](TPinnedDialog& d) {
         Resize(d, 340, 270);
         Resize(d, 460, 330);
         ScrollToEnd(d);
       }},
      {"resized at the end, then scrolled back to the top", [](TPinnedDialog& d) {
         ScrollToEnd(d);
         Resize(d, 350, 250);
         ScrollTo(d, 0);
       }},
      {"scrolled down step by step", [](TPinnedDialog& d) {
         Resize(d, 360, 280);
         for (int i = 0; i < 6; ++i) d.Box->VertScrollBar()->Step(scPageDown);
         plat::Application().ProcessMessages();
       }},
      {"a caption's font grows, then a resize", [](TPinnedDialog& d) {
         GetCaptionLabel(d.Edits[0])->Font().SetSize(16);
         Resize(d, 410, 300);
       }},
      {"a narrow form, then a caption's font grows and a resize", [](TPinnedDialog& d) {
         Resize(d, 200, 300);
         GetCaptionLabel(d.Edits[0])->Font().SetSize(30);
         Resize(d, 210, 300);
       }},
      {"a narrow form, then a caption's text grows and a resize", [](TPinnedDialog& d) {
         Resize(d, 200, 300);
         GetCaptionLabel(d.Edits[0])->Text().SetText("Наименование");
         Resize(d, 210, 300);
       }},
      {"a narrow form, resized only", [](TPinnedDialog& d) {
         Resize(d, 200, 300);
         Resize(d, 210, 300);
       }},
      {"the form's font grows, then a resize", [](TPinnedDialog& d) {
         d.Form->Font().SetSize(14);
         Resize(d, 410, 300);
       }},
      {"a caption's text grows, then a resize", [](TPinnedDialog& d) {
         GetCaptionLabel(d.Edits[2])->Text().SetText("Очень длинное наименование поля");
         Resize(d, 420, 300);
       }},
      {"a check box's text grows, then a resize", [](TPinnedDialog& d) {
         d.Checks[0]->Text().SetText("Активен и виден во всех списках");
         Resize(d, 300, 300);
       }},
      {"a group's caption changes at the end, then a resize", [](TPinnedDialog& d) {
         ScrollToEnd(d);
         d.Groups[kPinnedGroups - 1]->Caption().SetText("Последняя группа полей");
         Resize(d, 390, 300);
       }},
      {"a check box hidden", [](TPinnedDialog& d) {
         d.Checks[0]->SetLayoutVisible(false);
         plat::Application().ProcessMessages();
       }},
      {"a check box hidden and shown again", [](TPinnedDialog& d) {
         d.Checks[0]->SetLayoutVisible(false);
         plat::Application().ProcessMessages();
         d.Checks[0]->SetLayoutVisible(true);
         plat::Application().ProcessMessages();
       }},
      {"a group hidden", [](TPinnedDialog& d) {
         d.Groups[0]->SetLayoutVisible(false);
         plat::Application().ProcessMessages();
       }},
      {"a group hidden, resized, shown again", [](TPinnedDialog& d) {
         d.Groups[1]->SetLayoutVisible(false);
         Resize(d, 330, 290);
         d.Groups[1]->SetLayoutVisible(true);
         plat::Application().ProcessMessages();
       }},
      {"a group out of view hidden, then scrolled to it", [](TPinnedDialog& d) {
         d.Groups[kPinnedGroups - 2]->SetLayoutVisible(false);
         Resize(d, 380, 300);
         ScrollToEnd(d);
       }},
      {"the check box below hidden, then a resize", [](TPinnedDialog& d) {
         d.Below->SetLayoutVisible(false);
         Resize(d, 400, 320);
       }},
  };
  return cases;
}

class LayoutPositionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                   std::make_unique<plat::TManualClock>(1000));
  }
  void TearDown() override {
    plat::Application().Finalize();
    plat::UseTestFont(false);
  }
};

TEST_F(LayoutPositionsTest, PlacesAfterEachChangeMatchTheGolden) {
  std::string seen;
  for (const TPinCase& c : PinCases()) {
    TPinnedDialog d = BuildPinnedDialog();
    c.Change(d);
    seen += std::string("== ") + c.Name + "\n" + Places(d);
    d.Form.reset();
  }
  const std::string golden = std::string(kUiGoldenDir) + "/layout_positions.txt";
  if (std::getenv("KR_UPDATE_GOLDEN")) {
    std::ofstream out(golden, std::ios::binary);
    out << seen;
    ASSERT_TRUE(out.flush()) << golden;
    GTEST_SKIP() << "written " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  ASSERT_TRUE(in) << golden;
  std::stringstream expected;
  expected << in.rdbuf();
  // Case by case, so that a failure names the change whose places moved.
  const auto split = [](const std::string& text) {
    std::vector<std::string> blocks;
    std::size_t at = 0;
    while ((at = text.find("== ", at)) != std::string::npos) {
      const std::size_t next = text.find("\n== ", at);
      blocks.push_back(text.substr(at, next == std::string::npos ? std::string::npos
                                                                 : next + 1 - at));
      if (next == std::string::npos) break;
      at = next + 1;
    }
    return blocks;
  };
  const std::vector<std::string> want = split(expected.str());
  const std::vector<std::string> got = split(seen);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], want[i]);
}

// Scrolling back and forth over a resized dialog ends where a fresh dialog of that size stands:
// nothing scrolled out of view keeps a place from before the resize once it is seen again.
TEST_F(LayoutPositionsTest, ScrollingOverAResizeShowsWhatAFreshDialogShows) {
  for (const int width : {300, 460}) {
    SCOPED_TRACE(width);
    TPinnedDialog fresh = BuildPinnedDialog();
    Resize(fresh, width, 300);
    ScrollToEnd(fresh);
    const std::string want = Places(fresh);
    fresh.Form.reset();

    TPinnedDialog d = BuildPinnedDialog();
    ScrollToEnd(d);
    ScrollTo(d, 0);
    Resize(d, width + 40, 280);
    Resize(d, width, 300);
    for (int i = 0; i < 20; ++i) d.Box->VertScrollBar()->Step(scLineDown);
    ScrollToEnd(d);
    EXPECT_EQ(Places(d), want);
  }
}

// One resize lays a dialog out as it stands: a caption that wraps at its new, narrower width
// gets its second line in the same resize, not at the next one.
TEST_F(LayoutPositionsTest, OneResizeStandsAsTheNext) {
  for (const int width : {200, 210, 260}) {
    SCOPED_TRACE(width);
    TPinnedDialog d = BuildPinnedDialog();
    Resize(d, width, 300);
    const std::string once = Places(d);
    Resize(d, width, 310);
    Resize(d, width, 300);
    EXPECT_EQ(Places(d), once);
  }
}

// A control that keeps its measure over a width change keeps a smaller room for the next one:
// narrowed a few pixels at a time past the widths where the captions wrap, and widened and
// narrowed again, the dialog stands as a fresh one of that size.
TEST_F(LayoutPositionsTest, SmallWidthStepsShowWhatAFreshDialogShows) {
  for (const int width : {200, 260, 340}) {
    SCOPED_TRACE(width);
    TPinnedDialog fresh = BuildPinnedDialog();
    Resize(fresh, width, 300);
    const std::string want = Places(fresh);
    fresh.Form.reset();

    TPinnedDialog d = BuildPinnedDialog();
    for (int w = 460; w > width; w -= 3) Resize(d, w, 300);
    for (int w = width; w < width + 40; w += 7) Resize(d, w, 300);
    for (int w = width + 40; w > width; w -= 2) Resize(d, w, 300);
    Resize(d, width, 300);
    EXPECT_EQ(Places(d), want);
  }
}

}  // namespace
}  // namespace kr::test::layout_positions

namespace kr::test::layout_positions {
namespace {

// A resize places what is in or near the scroll box's view and the controls around the box, not
// every control of the dialog; scrolling places what comes into view.
TEST_F(LayoutPositionsTest, AResizePlacesWhatIsInView) {
  TPinnedDialog d = BuildPinnedDialog();
  int inView = 0;
  const plat::TRect view = FormRect(d.Box->ClientPanel());
  int all = 0;
  for (TKRGroupBox* group : d.Groups) {
    all += 1 + group->ControlCount();
    const plat::TRect r = FormRect(group);
    if (r.Bottom > view.Top && r.Top < view.Bottom) inView += 1 + group->ControlCount();
  }
  ASSERT_LT(inView, all / 2);
  const std::uint64_t before = LayoutCounters().Placed;
  Resize(d, 380, 300);
  const std::uint64_t placed = LayoutCounters().Placed - before;
  EXPECT_GT(placed, 0u);
  // The groups in view with what they hold, and a few of the form's own (the scroll box, its
  // client panel and bar, the check box below, the header): nothing of the groups out of view.
  EXPECT_LE(placed, static_cast<std::uint64_t>(inView + 8));

  // The last group was left where it was; scrolled to, it stands as wide as the first.
  TKRGroupBox* last = d.Groups.back();
  EXPECT_NE(last->Width(), d.Groups.front()->Width());
  ScrollToEnd(d);
  EXPECT_EQ(last->Width(), d.Groups.front()->Width());
}

}  // namespace
}  // namespace kr::test::layout_positions
