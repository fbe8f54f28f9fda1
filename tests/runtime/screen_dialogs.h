// The engine's dialogs found on a screenshot by their pixels. The program draws everything itself
// inside one SDL window, so a test that drives the real program has no control tree to ask; it
// reads the screen as a person does.
//
// What is looked for (measured on the program's real screens):
// - a title bar: a band at least 100 pixels wide and 14 to 40 high of the active caption's blue,
//   saturated (blue at least 100 above red and green; the desktop's gradient behind is a duller
//   blue, at most about 50 above green). The bar's caption text, icon and buttons are islands in
//   it, so the bar is one connected region of such pixels.
// - the dialog's frame around it: its outer right edge a dark column (every channel at most 80)
//   a few pixels right of the bar, running down to the dialog's bottom; the frame is as wide on
//   the left and the top.
// - inside, below the bar, the white bands (rows at least 30% white within the bar's width, at
//   least 6 rows together): edits, combo boxes and lists show the window colour white.
// The login dialog has at least two white bands 10 to 40 rows high, its edit rows: the name and
// the password last, the server above them (a picture above the rows may add bands of its own);
// the desktop choice has no such band but a white list at least 100 rows high. Any other dialog
// (a message box, ...) is "other". What is typed into an edit shows as ink in its band: the dark
// pixels between the band's white edges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kr::test {

// A screenshot: rows top to bottom, each pixel 0x00RRGGBB.
struct TScreenImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Pixels;

  std::uint32_t At(int x, int y) const {
    return Pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(Width) +
                  static_cast<std::size_t>(x)];
  }
};

enum class TDialogKind { Login, DesktopChoice, Other };

struct TScreenDialog {
  TDialogKind Kind = TDialogKind::Other;
  // The frame's outer edges, inclusive.
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  // The white bands 10 to 40 rows high (edits, combo boxes), top to bottom: the dark pixels in
  // each, text and the combo box's arrow (compare with an earlier look to see what was typed).
  std::vector<int> EditInk;
  int TallestWhite = 0;  // rows of the tallest white band

  int EditRows() const { return static_cast<int>(EditInk.size()); }

  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
};

// Ink a text typed into an edit adds to its row at the least: "admin" makes about 80 dark pixels,
// six password dots over 300, the blinking caret under twenty.
constexpr int kTypedInk = 40;

// A part of the screen, its edges inclusive.
struct TScreenBox {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;

  int Width() const { return Right - Left + 1; }
  int Height() const { return Bottom - Top + 1; }
};

// The white panels of the screen (a tree's or an empty grid's background, a list): the connected
// regions (4-neighbours) of white pixels whose bounding box is at least minWidth x minHeight,
// left to right. Text and lines drawn on a panel are islands in it.
std::vector<TScreenBox> FindWhitePanels(const TScreenImage& image, int minWidth, int minHeight);

// A line of text read in a part of the screen (dark text on a light ground: a selected item's
// light text on its highlight is not read): the rows its ink covers, at least five, its leftmost
// ink column
// and its words, the runs of ink columns that blank gaps of kWordGap columns or more part (a
// space, or the gap between two cells of a grid's row). Ink is a pixel no channel of which is
// above 100: text's body, not the grey of frames, grid lines and tree lines, nor the blue of the
// background or of icons.
struct TTextLine {
  int Top = 0, Bottom = 0, Left = 0;
  int Words = 0;
};
constexpr int kWordGap = 3;
std::vector<TTextLine> ReadTextLines(const TScreenImage& image, const TScreenBox& box);

// The dialogs on the screen, top to bottom.
std::vector<TScreenDialog> FindDialogs(const TScreenImage& image);

// "login dialog 268x193 at (506, 303)", one dialog per line; "no dialog" for none.
std::string DescribeDialogs(const std::vector<TScreenDialog>& dialogs);

// The picture as a PNG file; false when it cannot be written.
bool SaveScreenPng(const TScreenImage& image, const std::string& file);
// A PNG file read back; an empty image when it cannot be read.
TScreenImage LoadScreenPng(const std::string& file);

}  // namespace kr::test
