// The screen reading of the first-start tests, on screenshots of the real program: each dialog
// is found with its frame and its kind, and what was typed into an edit shows as ink in its row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "screen_dialogs.h"
#include "support/build_paths.h"

namespace kr {
namespace {

using test::TDialogKind;
using test::TScreenDialog;

test::TScreenImage Screenshot(const std::string& file) {
  return test::LoadScreenPng(std::string(test::kFirstStartScreens) + "/" + file);
}

// A message box is another dialog; the error notice in the corner (no title bar) is none; the
// icons in the title bars and the quick buttons of the login change nothing.
TEST(ScreenDialogsTest, FindsTheDialogsOfRealScreenshots) {
  struct TCase {
    const char* File;
    TDialogKind Kind;
    int Left, Top, Width, Height;  // the frame
  };
  const TCase cases[] = {
      {"login.png", TDialogKind::Login, 506, 303, 268, 193},
      {"login_typed.png", TDialogKind::Login, 506, 303, 268, 193},
      {"login_notice.png", TDialogKind::Login, 506, 303, 268, 193},
      {"login_icons.png", TDialogKind::Login, 506, 303, 268, 193},
      {"desktop_choice.png", TDialogKind::DesktopChoice, 490, 250, 300, 300},
      {"desktop_choice_icons.png", TDialogKind::DesktopChoice, 490, 250, 300, 300},
      {"message_box.png", TDialogKind::Other, 552, 338, 176, 124},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const test::TScreenImage image = Screenshot(c.File);
    ASSERT_GT(image.Width, 0);
    const std::vector<TScreenDialog> dialogs = test::FindDialogs(image);
    ASSERT_EQ(1u, dialogs.size()) << test::DescribeDialogs(dialogs);
    const TScreenDialog& d = dialogs[0];
    EXPECT_EQ(c.Kind, d.Kind) << test::DescribeDialogs(dialogs);
    EXPECT_EQ(c.Left, d.Left);
    EXPECT_EQ(c.Top, d.Top);
    EXPECT_EQ(c.Width, d.Width());
    EXPECT_EQ(c.Height, d.Height());
  }
}

// "admin" in the name and six dots in the password, against the empty dialog.
TEST(ScreenDialogsTest, TypedTextShowsAsInkInItsRow) {
  const auto empty = test::FindDialogs(Screenshot("login.png"));
  const auto typed = test::FindDialogs(Screenshot("login_typed.png"));
  ASSERT_EQ(1u, empty.size());
  ASSERT_EQ(1u, typed.size());
  ASSERT_EQ(3, empty[0].EditRows());
  ASSERT_EQ(3, typed[0].EditRows());
  EXPECT_LT(typed[0].EditInk[0], empty[0].EditInk[0] + test::kTypedInk) << "the server";
  EXPECT_GE(typed[0].EditInk[1], empty[0].EditInk[1] + test::kTypedInk) << "the name";
  EXPECT_GE(typed[0].EditInk[2], empty[0].EditInk[2] + test::kTypedInk) << "the password";
}

}  // namespace
}  // namespace kr
