/*
 * Checks how a cursor object turns a name and a numeric kind into a platform cursor, first on its
 * own and then inside a control. The standalone tests set both values and compare the resulting
 * handle. The fixture tests place a probe panel on the form, move the mouse and change the panel's
 * cursor. They then compare the panel's change and message counters with the cursor the backend
 * shows.
 */
#include "ui/controls/cursor.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/gui/input.h"
#include "sizer_fixture.h"

namespace kr::test {
namespace {

TEST(KRCursor, NewCursorIsTheNamedArrow) {
  TKRCursor cursor;
  EXPECT_EQ(cursor.Name(), "arrow");
  EXPECT_EQ(cursor.Kind(), ckNamed);
  EXPECT_EQ(cursor.Handle(), plat::crArrow);
}

TEST(KRCursor, SystemCursorOfNamesAndKinds) {
  struct TCase {
    const char* Name;
    std::uint8_t Kind;
    plat::TCursor Shown;
  };
  // Name matching is case-sensitive: "Hand" with kind 0 gives the arrow, as does an empty name. A
  // kind past the listed ones, such as 8, also gives the arrow and does not fall back to the name
  // "hand".
  const TCase cases[] = {
      {"sizew", ckNamed, plat::crSizeWE}, {"sizeh", ckNamed, plat::crSizeNS},
      {"hand", ckNamed, plat::crHandPoint}, {"help", ckNamed, plat::crHelp},
      {"arrow", ckNamed, plat::crArrow}, {"Hand", ckNamed, plat::crArrow},
      {"", ckNamed, plat::crArrow},
      // A kind other than 0 wins over the name.
      {"hand", ckArrow, plat::crArrow}, {"help", ckHand, plat::crHandPoint},
      {"hand", ckMove, plat::crSizeAll}, {"hand", ckSizeWE, plat::crSizeWE},
      {"hand", ckSizeNS, plat::crSizeNS}, {"hand", ckSizeNWSE, plat::crSizeNWSE},
      {"hand", ckSizeNESW, plat::crSizeNESW}, {"hand", 8, plat::crArrow},
  };
  for (const TCase& c : cases) {
    TKRCursor cursor;
    cursor.SetKind(c.Kind);
    cursor.SetName(c.Name);
    EXPECT_EQ(cursor.Handle(), c.Shown) << c.Name << " kind " << int(c.Kind);
  }
  // Back to kind 0, the name counts again.
  TKRCursor cursor;
  cursor.SetName("help");
  // The name set before this must survive while the kind overrides it.
  cursor.SetKind(ckSizeNS);
  cursor.SetKind(ckNamed);
  EXPECT_EQ(cursor.Handle(), plat::crHelp);
  TKRCursor copy;
  copy.Assign(cursor);
  EXPECT_EQ(copy.Name(), "help");
  EXPECT_EQ(copy.Handle(), plat::crHelp);
}

class CursorTest : public SizerTest {
 protected:
  void SetUp() override {
    SizerTest::SetUp();
    Control = AddControl({20, 20, 60, 60});
    // Handles pending messages before a test starts counting.
    App().ProcessMessages();
  }
  plat::TPoint Inside() { return Control->ClientToScreen({10, 10}); }

  TProbePanel* Control = nullptr;
};

TEST_F(CursorTest, SameNameOrKindDoesNothing) {
  MoveMouse(Inside());
  // Taken after the mouse move, since the move itself may send cursor messages; later checks
  // compare against this base.
  const int messages = Control->SetCursorMessages;
  Control->KRCursor().SetName("arrow");
  Control->KRCursor().SetKind(ckNamed);
  EXPECT_EQ(Control->CursorChanges, 0);
  EXPECT_EQ(Control->SetCursorMessages, messages);
  Control->KRCursor().SetName("hand");
  Control->KRCursor().SetName("hand");
  EXPECT_EQ(Control->CursorChanges, 1);
  EXPECT_EQ(Control->SetCursorMessages, messages + 1);
  Control->KRCursor().SetKind(ckMove);
  Control->KRCursor().SetKind(ckMove);
  EXPECT_EQ(Control->CursorChanges, 2);
}

TEST_F(CursorTest, NewCursorShowsAtOnceUnderTheMouseOrWithTheCapture) {
  MoveMouse(Inside());
  EXPECT_EQ(Backend->ShownCursor, plat::crArrow);
  Control->KRCursor().SetName("sizeh");
  EXPECT_EQ(Backend->ShownCursor, plat::crSizeNS);
  EXPECT_EQ(Control->CursorChanges, 1);

  // Elsewhere the control is told, but the shown cursor stays until the mouse comes.
  MoveMouse(Parent->ClientToScreen({150, 100}));
  const plat::TCursor shown = Backend->ShownCursor;
  const int messages = Control->SetCursorMessages;
  Control->KRCursor().SetName("hand");
  EXPECT_EQ(Backend->ShownCursor, shown);
  EXPECT_EQ(Control->SetCursorMessages, messages);
  // Two changes so far: "sizeh" under the mouse and "hand" away from it.
  EXPECT_EQ(Control->CursorChanges, 2);
  MoveMouse(Inside());
  EXPECT_EQ(Backend->ShownCursor, plat::crHandPoint);

  // Holding the capture, the control shows it wherever the mouse is.
  MoveMouse(Parent->ClientToScreen({150, 100}));
  // The mouse is already outside, so only the capture can make the next change visible.
  plat::SetCapture(Control);
  Control->KRCursor().SetName("sizew");
  EXPECT_EQ(Backend->ShownCursor, plat::crSizeWE);
  plat::ReleaseCapture();
}

}  // namespace
}  // namespace kr::test
