/*
 * Implements a multi-line text editor over a vector of lines, with selection, undo, search,
 * highlighting and its own painting. User edits pass through EditText, which records an undo entry
 * and calls ReplaceRange; Undo calls ReplaceRange directly. ReplaceRange keeps the lines, their
 * end states and their dirty flags in step and marks what must be scanned again. Painting first
 * brings the states above the view up to date, then draws each line from cached or newly scanned
 * tokens. Positions are 1-based bytes in a line, while display columns have tabs expanded, and
 * conversions between the two run through the caret, mouse and painting code.
 */
#include "ui/editor/syn_edit.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "foundation/base/utils.h"
#include "platform/codepage.h"
#include "platform/gui/application.h"
#include "platform/gui/font_list.h"
#include "platform/gui/free_watch.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/messages.h"
#include "platform/gui/test_font.h"
#include "ui/skins/skin_tools.h"

namespace kr {

namespace {

constexpr int kCaretWidth = 2;

// The pieces of a text between its line breaks (CR LF, LF or CR); always at least one.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break, so "a\r\n" gives "a" and an empty last line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// Breaks are written as CR LF whatever they were when read, and none follows the last line, so an
// empty last line is what stands for a final break.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// Columns are 1-based. With a width of 8, columns 1 to 8 lead to 9, and column 9 leads to 17. The
// width is a divisor and must be at least 1.
int NextTabStop(int column, int tabWidth) { return ((column - 1) / tabWidth + 1) * tabWidth + 1; }

// Keeps drawing inside a rectangle for its life.
class TClipScope {
 public:
  TClipScope(plat::TCanvas& canvas, const plat::TRect& r) : FCanvas(canvas) {
    canvas.ClipToRect(r);
  }
  ~TClipScope() { FCanvas.RemoveClip(); }
  TClipScope(const TClipScope&) = delete;
  TClipScope& operator=(const TClipScope&) = delete;

 private:
  plat::TCanvas& FCanvas;
};

}  // namespace

// --- TSynEditSearch ---

TSynEditSearch::TSynEditSearch(plat::TComponent* owner) : plat::TComponent(owner) {}

// Both forms are kept, so the case option may change later without setting the pattern again. The
// searches use offsets found in folded text on the original line, so they rely on folding leaving
// every byte at its place.
void TSynEditSearch::SetPattern(const std::string& pattern) {
  FPattern = pattern;
  FFolded = plat::AnsiLowerCase(pattern);
}

// Collects 0-based starts of occurrences that do not overlap: "aa" in "aaaa" gives 0 and 2. An
// empty pattern finds nothing.
int TSynEditSearch::FindAll(const std::string& line) {
  FResults.clear();
  if (FPattern.empty() || line.size() < FPattern.size()) return 0;
  const bool matchCase = (FOptions & ssoMatchCase) != 0;
  const std::string folded = matchCase ? std::string() : plat::AnsiLowerCase(line);
  const std::string& hay = matchCase ? line : folded;
  const std::string& needle = matchCase ? FPattern : FFolded;
  auto isWord = [this](char c) { return FIdentChars.test(static_cast<unsigned char>(c)); };
  std::size_t from = 0;
  while (from + needle.size() <= hay.size()) {
    const std::size_t at = hay.find(needle, from);
    if (at == std::string::npos) break;
    const std::size_t end = at + needle.size();
    if ((FOptions & ssoWholeWord) &&
        ((at > 0 && isWord(line[at - 1])) || (end < line.size() && isWord(line[end])))) {
      // A hit refused as part of a longer word moves the search on by one byte only, since a
      // bounded occurrence may overlap it.
      from = at + 1;
      continue;
    }
    FResults.push_back(static_cast<int>(at));
    from = end;
  }
  return ResultCount();
}

// Looks only at the bytes next to the occurrence, never at the pattern itself; the start and end
// of the line count as boundaries.
bool TSynEditSearch::WordBounded(const std::string& line, std::size_t at) const {
  if (!(FOptions & ssoWholeWord)) return true;
  const auto isWord = [this](char c) { return FIdentChars.test(static_cast<unsigned char>(c)); };
  const std::size_t end = at + FPattern.size();
  return !(at > 0 && isWord(line[at - 1])) && !(end < line.size() && isWord(line[end]));
}

// Gives the first 0-based start at or after from that passes the whole-word test, or -1.
int TSynEditSearch::FindFirst(const std::string& line, int from) {
  if (FPattern.empty() || from < 0 || line.size() < FPattern.size()) return -1;
  const bool matchCase = (FOptions & ssoMatchCase) != 0;
  const std::string folded = matchCase ? std::string() : plat::AnsiLowerCase(line);
  const std::string& hay = matchCase ? line : folded;
  const std::string& needle = matchCase ? FPattern : FFolded;
  for (std::size_t at = static_cast<std::size_t>(from);
       (at = hay.find(needle, at)) != std::string::npos; ++at) {
    if (WordBounded(line, at)) return static_cast<int>(at);
  }
  return -1;
}

// The limit is exclusive and applies to the whole occurrence: for "ab" in "abab" with end 3, the
// search starts at offset 1 and gives 0, because the second "ab" would end at 4.
int TSynEditSearch::FindLast(const std::string& line, int end) {
  const auto length = static_cast<int>(FPattern.size());
  end = std::min(end, static_cast<int>(line.size()));
  if (FPattern.empty() || end < length) return -1;
  const bool matchCase = (FOptions & ssoMatchCase) != 0;
  const std::string folded = matchCase ? std::string() : plat::AnsiLowerCase(line);
  const std::string& hay = matchCase ? line : folded;
  const std::string& needle = matchCase ? FPattern : FFolded;
  for (std::size_t at = static_cast<std::size_t>(end - length);
       (at = hay.rfind(needle, at)) != std::string::npos; --at) {
    if (WordBounded(line, at)) return static_cast<int>(at);
    // The offset is unsigned, so stepping down from 0 would wrap to a huge value and start the
    // search again from the end.
    if (at == 0) break;
  }
  return -1;
}

// --- TSynEdit: construction and settings ---

TSynEdit::TSynEdit(plat::TComponent* owner) : TKRCustomScrollPanel(owner), FLines(1) {
  // One entry for the single empty line that FLines starts with. FLines, FRanges and FDirty must
  // keep the same length, as they are indexed together.
  FRanges.assign(1, 0);
  FDirty.assign(1, 1);
  UpdateMetrics();
}

TSynEdit::~TSynEdit() {
  Destroying();
  // The caret is reached through the application's input object, so it is destroyed only while
  // this editor has the focus; otherwise it may belong to another control.
  if (plat::Application().Input().Focus() == this) plat::Application().Input().DestroyCaret();
}

void TSynEdit::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomScrollPanel::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The highlighter is not owned and may be freed first. The stored line states came from it, so
  // they are reset together with the pointer.
  if (component == FHighlighter) {
    FHighlighter = nullptr;
    ResetStates();
    InvalidateClient();
  }
  if (component == FSearchEngine) FSearchEngine = nullptr;
}

// Moves the free notification from the old highlighter to the new one, so that Notification can
// clear the pointer. Line states of one highlighter mean nothing to another, hence the reset;
// nullptr leaves the text plain.
void TSynEdit::SetHighlighter(TSynCustomHighlighter* highlighter) {
  if (highlighter == FHighlighter) return;
  if (FHighlighter) FHighlighter->RemoveFreeNotification(this);
  FHighlighter = highlighter;
  if (FHighlighter) FHighlighter->FreeNotification(this);
  ResetStates();
  InvalidateClient();
}

void TSynEdit::SetSearchEngine(TSynEditSearch* engine) {
  if (engine == FSearchEngine) return;
  if (FSearchEngine) FSearchEngine->RemoveFreeNotification(this);
  FSearchEngine = engine;
  if (FSearchEngine) FSearchEngine->FreeNotification(this);
}

void TSynEdit::SetActiveLineColor(plat::TColor color) {
  if (color == FActiveLineColor) return;
  FActiveLineColor = color;
  InvalidateLine(FCaret.Line);
}

// The gutter takes its width from the text area, so a change moves every column, the caret and the
// room for the horizontal scroll bar.
void TSynEdit::GutterChanged() {
  RequestRecalculate();
  InvalidateClient();
  UpdateCaret();
}

void TSynEdit::SetTabWidth(int width) {
  // The lower limit keeps NextTabStop from dividing by zero.
  width = std::clamp(width, 1, 256);
  if (width == FTabWidth) return;
  FTabWidth = width;
  RequestRecalculate();
  InvalidateClient();
  UpdateCaret();
}

void TSynEdit::SetBorderStyle(TSynBorderStyle style) {
  FBorderStyle = style;
  SetOption(poNoFrame, style == TSynBorderStyle::bsNone);
}

// Decides what a word is for word moves, double clicks and whole-word search. Without a
// highlighter only ASCII letters, digits and the underscore belong to one.
bool TSynEdit::IsIdentChar(char c) const {
  if (FHighlighter) return FHighlighter->IsIdentChar(c);
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

// --- Text ---

const std::string& TSynEdit::Line(int index) const {
  // An index out of range gives a reference to this shared empty string, so callers need no check.
  // The index is 0-based, which is why callers holding a coordinate pass its Line minus 1.
  static const std::string empty;
  if (index < 0 || index >= LineCount()) return empty;
  return FLines[static_cast<std::size_t>(index)];
}

std::string TSynEdit::GetText() const { return JoinLines(FLines); }

// Replaces the whole text even when ReadOnly is set. The undo list is cleared because its entries
// hold positions in the old text, and Modified is reset before OnChange runs.
void TSynEdit::SetText(const std::string& text) {
  FLines = SplitLines(text);
  FCaret = FAnchor = {1, 1};
  FCaretDisplayX = 1;
  FUndoList.Clear();
  Modified = false;
  // Must follow the assignment of FLines, because the state arrays take their length from it.
  ResetStates();
  FTopLine = 1;
  FLeftChar = 1;
  UpdateScrollBars();
  // Scroll bar positions are 0-based, while FTopLine and FLeftChar are 1-based.
  VertScrollBar()->SetPosition(0);
  HorzScrollBar()->SetPosition(0);
  RequestRecalculate();
  InvalidateClient();
  UpdateCaret();
  TextChanged();
}

void TSynEdit::TextChanged() {
  if (OnChange) OnChange(this);
}

TBufferCoord TSynEdit::Clamp(TBufferCoord p) const {
  // The line is limited first, as the allowed column depends on it. Column length + 1 is the place
  // after the last character: {9, 5} in a text of two lines whose second is "abc" becomes {4, 2}.
  p.Line = std::clamp(p.Line, 1, LineCount());
  const int len = static_cast<int>(Line(p.Line - 1).size());
  p.Char = std::clamp(p.Char, 1, len + 1);
  return p;
}

// Accepts the ends in either order and leaves out the character at the later one. With lines "ab"
// and "cd", {2, 1} to {2, 2} gives "b", CR LF and "c".
std::string TSynEdit::TextRange(TBufferCoord from, TBufferCoord to) const {
  from = Clamp(from);
  to = Clamp(to);
  if (BufferBefore(to, from)) std::swap(from, to);
  const std::string& first = Line(from.Line - 1);
  if (from.Line == to.Line) {
    return first.substr(static_cast<std::size_t>(from.Char - 1),
                        static_cast<std::size_t>(to.Char - from.Char));
  }
  std::string text = first.substr(static_cast<std::size_t>(from.Char - 1));
  for (int line = from.Line + 1; line < to.Line; ++line) {
    text += "\r\n";
    text += Line(line - 1);
  }
  text += "\r\n";
  text += Line(to.Line - 1).substr(0, static_cast<std::size_t>(to.Char - 1));
  return text;
}

// Changes the text and its line states only; caret, undo entry and OnChange are left to the
// callers. Returns the position just after the inserted text. For "abcd" with {2, 1} to {4, 1}
// replaced by "X", a break and "Y", the lines become "aX" and "Yd" and the result is {2, 2}.
TBufferCoord TSynEdit::ReplaceRange(TBufferCoord from, TBufferCoord to, const std::string& text) {
  from = Clamp(from);
  to = Clamp(to);
  if (BufferBefore(to, from)) std::swap(from, to);
  const std::vector<std::string> pieces = SplitLines(text);
  const auto first = static_cast<std::size_t>(from.Line - 1);
  const auto last = static_cast<std::size_t>(to.Line - 1);
  const std::string prefix = FLines[first].substr(0, static_cast<std::size_t>(from.Char - 1));
  const std::string suffix = FLines[last].substr(static_cast<std::size_t>(to.Char - 1));
  std::vector<std::string> made = pieces;
  made.front().insert(0, prefix);
  // Taken between adding the prefix and the suffix: with a single piece the front is also the
  // back, so the prefix must count in the column and the suffix must not.
  const TBufferCoord end{static_cast<int>(made.back().size()) + 1,
                         from.Line + static_cast<int>(pieces.size()) - 1};
  made.back() += suffix;

  const int oldCount = LineCount();
  // The last new line ends where the last old one did: it keeps that line's end state, so that
  // a scan which finds it unchanged stops there. Every new line waits for a scan.
  const TSynRange lastEnd = FRanges[last];
  FLines.erase(FLines.begin() + static_cast<std::ptrdiff_t>(first),
               FLines.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  FLines.insert(FLines.begin() + static_cast<std::ptrdiff_t>(first), made.begin(), made.end());
  FRanges.erase(FRanges.begin() + static_cast<std::ptrdiff_t>(first),
                FRanges.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  FRanges.insert(FRanges.begin() + static_cast<std::ptrdiff_t>(first), made.size(), 0);
  FRanges[first + made.size() - 1] = lastEnd;
  FDirty.erase(FDirty.begin() + static_cast<std::ptrdiff_t>(first),
               FDirty.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  FDirty.insert(FDirty.begin() + static_cast<std::ptrdiff_t>(first), made.size(), 1);
  // States of lines before the change still hold, so the next scan can begin at the first changed
  // line.
  FFirstDirty = std::min(FFirstDirty, static_cast<int>(first));
  if (FFirstDirty > LineCount()) FFirstDirty = LineCount();

  if (LineCount() != oldCount) {
    // The cache is keyed by line index, and after an insertion or deletion of lines the old keys
    // would name other lines.
    FTokenCache.clear();
    // Lines moved: everything from the change down is painted again.
    const plat::TRect content = ClientPanel()->GetContentRect();
    const int top = content.Top + (from.Line - FTopLine) * FLineHeight;
    if (top < content.Bottom) {
      InvalidateClientRect({content.Left, std::max(content.Top, top), content.Right,
                            content.Bottom});
    }
    // A new line count may need another digit in the gutter, which shifts the text sideways, so
    // the whole client is painted.
    if (FGutter.AutoSize) InvalidateClient();
    RequestRecalculate();
  } else {
    for (int line = from.Line; line <= end.Line; ++line) {
      FTokenCache.erase(line - 1);
      InvalidateLine(line);
    }
    if (static_cast<int>(made.front().size()) > FMaxDisplayLen) RequestRecalculate();
  }
  return end;
}

// Stores an entry, or joins it to the last one when typing continues. Text "a" typed at {1, 1} and
// then "b" at {2, 1} make one entry "ab", since 1 + 1 is the second start; the caret kept for Undo
// is that of the first character.
void TSynEdit::AddUndo(TSynEditUndoList::TEntry entry) {
  auto& entries = FUndoList.FEntries;
  if (FGrouping) entry.Group = FUndoGroup;
  bool joined = false;
  if (entry.Typed && !entries.empty()) {
    TSynEditUndoList::TEntry& last = entries.back();
    // Typing goes on where the last typed text ended: one entry.
    if (last.Typed && last.Removed.empty() && entry.Removed.empty() &&
        last.Start.Line == entry.Start.Line &&
        last.Start.Char + static_cast<int>(last.Inserted.size()) == entry.Start.Char) {
      last.Inserted += entry.Inserted;
      joined = true;
    }
  }
  if (!joined) {
    entries.push_back(std::move(entry));
    // Past the limit the oldest entry is dropped, so the earliest edits can no longer be undone.
    if (static_cast<int>(entries.size()) > TSynEditUndoList::kMaxUndo) {
      entries.erase(entries.begin());
    }
  }
  Modified = true;
  if (FUndoList.OnAddedUndo) FUndoList.OnAddedUndo(this);
}

// The undoable way to change text: it does nothing when read-only, accepts the ends in either
// order and leaves the caret after the new text with no selection. Deleting is an edit with empty
// text, inserting one with equal ends.
void TSynEdit::EditText(TBufferCoord from, TBufferCoord to, const std::string& text, bool typed) {
  if (ReadOnly) return;
  from = Clamp(from);
  to = Clamp(to);
  if (BufferBefore(to, from)) std::swap(from, to);
  TSynEditUndoList::TEntry entry;
  entry.Start = from;
  // The removed text must be read before ReplaceRange takes it out of the lines.
  entry.Removed = TextRange(from, to);
  entry.Inserted = JoinLines(SplitLines(text));
  entry.CaretBefore = FCaret;
  entry.SelStartBefore = FAnchor;
  entry.SelEndBefore = FCaret;
  entry.Typed = typed;
  if (entry.Removed.empty() && entry.Inserted.empty()) return;
  const TBufferCoord end = ReplaceRange(from, to, text);
  FCaret = FAnchor = end;
  FCaretDisplayX = BufferToDisplayX(FCaret);
  // The undo handler called in AddUndo may free the editor, so the watch is set up first and no
  // member is touched once it reports that.
  const plat::TFreeWatch watch(this);
  AddUndo(std::move(entry));
  if (watch.Gone) return;
  EnsureCursorPosVisible();
  UpdateCaret();
  TextChanged();
}

// Takes back the newest entry, and with it the entries below that share its nonzero group, such as
// those of one Replace All. Going newest first matters: each entry's positions fit the text only
// after the later edits are gone.
void TSynEdit::Undo() {
  auto& entries = FUndoList.FEntries;
  if (entries.empty() || ReadOnly) return;
  const int group = entries.back().Group;
  do {
    TSynEditUndoList::TEntry entry = std::move(entries.back());
    entries.pop_back();
    const std::vector<std::string> pieces = SplitLines(entry.Inserted);
    TBufferCoord insertedEnd{static_cast<int>(pieces.back().size()) + 1,
                             entry.Start.Line + static_cast<int>(pieces.size()) - 1};
    // Text within one line ends relative to its start: "ab" inserted at {3, 1} ends at {5, 1}.
    // After a line break the last piece begins at column 1 and needs no shift.
    if (pieces.size() == 1) insertedEnd.Char += entry.Start.Char - 1;
    ReplaceRange(entry.Start, insertedEnd, entry.Removed);
    FAnchor = Clamp(entry.SelStartBefore);
    FCaret = Clamp(entry.CaretBefore);
  } while (group != 0 && !entries.empty() && entries.back().Group == group);
  FCaretDisplayX = BufferToDisplayX(FCaret);
  InvalidateClient();
  EnsureCursorPosVisible();
  UpdateCaret();
  TextChanged();
}

// --- Caret and selection ---

TBufferCoord TSynEdit::BlockBegin() const {
  return BufferBefore(FAnchor, FCaret) ? FAnchor : FCaret;
}

TBufferCoord TSynEdit::BlockEnd() const { return BufferBefore(FAnchor, FCaret) ? FCaret : FAnchor; }

// Moves the caret, and the anchor with it unless extending. FCaretDisplayX is left alone on
// purpose: vertical moves need the old column, and the other callers set it afterwards.
void TSynEdit::MoveCaret(TBufferCoord position, bool extend) {
  position = Clamp(position);
  const TBufferCoord oldBegin = BlockBegin();
  const TBufferCoord oldEnd = BlockEnd();
  const int oldLine = FCaret.Line;
  FCaret = position;
  if (!extend) FAnchor = position;
  // Repaint the lines whose selection or active-line face changed.
  const TBufferCoord newBegin = BlockBegin();
  const TBufferCoord newEnd = BlockEnd();
  if (!(oldBegin == oldEnd) || !(newBegin == newEnd)) {
    const int top = std::min({oldBegin.Line, newBegin.Line, oldLine});
    const int bottom = std::max({oldEnd.Line, newEnd.Line, oldLine});
    // Limited to the lines in view, so changing a selection over a very long text does not loop
    // through all of it.
    const int firstShown = std::max(top, FTopLine);
    const int lastShown = std::min(bottom, FTopLine + LinesInWindow());
    for (int line = firstShown; line <= lastShown; ++line) InvalidateLine(line);
  }
  if (oldLine != FCaret.Line) {
    InvalidateLine(oldLine);
    InvalidateLine(FCaret.Line);
  }
  EnsureCursorPosVisible();
  UpdateCaret();
}

void TSynEdit::SetCaretXY(TBufferCoord position) {
  MoveCaret(position, false);
  FCaretDisplayX = BufferToDisplayX(FCaret);
}

// Two moves: the first drops the old selection and sets the anchor, the second carries the caret
// away from it. The view ends at the caret, which may lie before the anchor.
void TSynEdit::SetSelection(TBufferCoord anchor, TBufferCoord caret) {
  MoveCaret(anchor, false);
  MoveCaret(caret, true);
  FCaretDisplayX = BufferToDisplayX(FCaret);
}

std::string TSynEdit::SelText() const { return TextRange(BlockBegin(), BlockEnd()); }

// Without a selection both ends are the caret, so this inserts there. The entry is not marked as
// typed and never joins earlier typing.
void TSynEdit::SetSelText(const std::string& text) {
  EditText(BlockBegin(), BlockEnd(), text, false);
}

void TSynEdit::SelectAll() {
  SetSelection({1, 1}, {static_cast<int>(FLines.back().size()) + 1, LineCount()});
}

// Walks left from the position while the byte before it belongs to a word. Like WordEnd, it
// expects a clamped position, since the column is used as an index without a check.
TBufferCoord TSynEdit::WordStart(TBufferCoord p) const {
  const std::string& line = Line(p.Line - 1);
  int i = p.Char - 1;
  while (i > 0 && IsIdentChar(line[static_cast<std::size_t>(i - 1)])) --i;
  return {i + 1, p.Line};
}

TBufferCoord TSynEdit::WordEnd(TBufferCoord p) const {
  const std::string& line = Line(p.Line - 1);
  auto i = static_cast<std::size_t>(p.Char - 1);
  while (i < line.size() && IsIdentChar(line[i])) ++i;
  return {static_cast<int>(i) + 1, p.Line};
}

void TSynEdit::SelectWord(TBufferCoord position) {
  position = Clamp(position);
  const std::string& line = Line(position.Line - 1);
  const auto at = static_cast<std::size_t>(position.Char - 1);
  const bool here = at < line.size() && IsIdentChar(line[at]);
  const bool before = at > 0 && IsIdentChar(line[at - 1]);
  // A place just after a word counts as on it: in "foo bar", column 4 selects "foo". With no word
  // on either side only the caret moves.
  if (!here && !before) {
    SetCaretXY(position);
    return;
  }
  SetSelection(WordStart(position), WordEnd(here ? position : TBufferCoord{position.Char - 1,
                                                                             position.Line}));
}

// Skips the rest of the word and then the bytes between words: in "foo  bar", column 1 leads to 6.
// It stops at the end of the line, and only a call from there goes on to the next one.
TBufferCoord TSynEdit::NextWord(TBufferCoord p) const {
  const std::string& line = Line(p.Line - 1);
  auto i = static_cast<std::size_t>(p.Char - 1);
  if (i >= line.size()) {
    if (p.Line < LineCount()) return {1, p.Line + 1};
    return p;
  }
  while (i < line.size() && IsIdentChar(line[i])) ++i;
  while (i < line.size() && !IsIdentChar(line[i])) ++i;
  return {static_cast<int>(i) + 1, p.Line};
}

// Mirror of NextWord: in "foo  bar", column 9 leads to 6 and column 6 to 1. From column 1 it goes
// to the end of the previous line, so deleting a word there joins the two lines.
TBufferCoord TSynEdit::PrevWord(TBufferCoord p) const {
  if (p.Char <= 1) {
    if (p.Line > 1) return {static_cast<int>(Line(p.Line - 2).size()) + 1, p.Line - 1};
    return p;
  }
  const std::string& line = Line(p.Line - 1);
  int i = p.Char - 1;
  while (i > 0 && !IsIdentChar(line[static_cast<std::size_t>(i - 1)])) --i;
  while (i > 0 && IsIdentChar(line[static_cast<std::size_t>(i - 1)])) --i;
  return {i + 1, p.Line};
}

// A selection is deleted as a whole, whatever the word flag says. At column 1 the range covers the
// line break and the lines are joined.
void TSynEdit::DeleteBackward(bool word) {
  if (SelAvail()) {
    SetSelText(std::string());
    return;
  }
  TBufferCoord from = FCaret;
  if (word) {
    from = PrevWord(FCaret);
  } else if (FCaret.Char > 1) {
    from.Char -= 1;
  } else if (FCaret.Line > 1) {
    from = {static_cast<int>(Line(FCaret.Line - 2).size()) + 1, FCaret.Line - 1};
  }
  // At the very start of the text no branch moves the position, so nothing is left to delete.
  if (from == FCaret) return;
  EditText(from, FCaret, std::string(), false);
}

void TSynEdit::DeleteForward(bool word) {
  if (SelAvail()) {
    SetSelText(std::string());
    return;
  }
  const int len = static_cast<int>(Line(FCaret.Line - 1).size());
  TBufferCoord to = FCaret;
  if (word) {
    to = NextWord(FCaret);
  } else if (FCaret.Char <= len) {
    // Past the last character the range runs to column 1 of the next line instead, which removes
    // the break between them.
    to.Char += 1;
  } else if (FCaret.Line < LineCount()) {
    to = {1, FCaret.Line + 1};
  }
  if (to == FCaret) return;
  EditText(FCaret, to, std::string(), false);
}

// --- Clipboard ---

void TSynEdit::CopyToClipboard() {
  if (SelAvail()) CopyTextToClipboard(SelText());
}

void TSynEdit::CutToClipboard() {
  // Read-only is tested before copying; otherwise the clipboard would change although the text
  // could not be cut.
  if (!SelAvail() || ReadOnly) return;
  CopyTextToClipboard(SelText());
  SetSelText(std::string());
}

void TSynEdit::PasteFromClipboard() {
  if (ReadOnly) return;
  const std::string text = ClipboardText();
  // Without this test an empty clipboard would delete the selection.
  if (text.empty()) return;
  SetSelText(text);
}

// --- Words and positions ---

std::string TSynEdit::GetWordAtRowCol(TBufferCoord position) const {
  // A line out of range gives no word, whereas a column out of range is moved into the line by
  // Clamp.
  if (position.Line < 1 || position.Line > LineCount()) return std::string();
  position = Clamp(position);
  const std::string& line = Line(position.Line - 1);
  const auto at = static_cast<std::size_t>(position.Char - 1);
  const bool here = at < line.size() && IsIdentChar(line[at]);
  const bool before = at > 0 && IsIdentChar(line[at - 1]);
  if (!here && !before) return std::string();
  const TBufferCoord start = WordStart(position);
  const TBufferCoord end = WordEnd(here ? position : TBufferCoord{position.Char - 1,
                                                                   position.Line});
  return line.substr(static_cast<std::size_t>(start.Char - 1),
                     static_cast<std::size_t>(end.Char - start.Char));
}

// Takes a 0-based offset into the text as GetText joins it, with two bytes for each break. With
// lines "ab" and "cd", offset 4 is {1, 2} and offset 3, inside the break, is {3, 1}. Offsets past
// the text give its end.
TBufferCoord TSynEdit::CharIndexToRowCol(int index) const {
  if (index < 0) index = 0;
  long long rest = index;
  for (int i = 0; i < LineCount(); ++i) {
    const auto len = static_cast<long long>(FLines[static_cast<std::size_t>(i)].size());
    // An index inside the line break names the end of the line.
    if (rest <= len + 1 || i + 1 == LineCount()) {
      return {static_cast<int>(std::min(rest, len)) + 1, i + 1};
    }
    rest -= len + 2;
  }
  return {1, 1};
}

// The inverse of CharIndexToRowCol: with lines "ab" and "cd", {1, 2} gives 2 + 2 + 0 = 4. The sum
// is held in 64 bits and limited to the largest 32-bit value.
int TSynEdit::RowColToCharIndex(TBufferCoord position) const {
  position = Clamp(position);
  long long index = 0;
  for (int i = 0; i + 1 < position.Line; ++i) {
    index += static_cast<long long>(FLines[static_cast<std::size_t>(i)].size()) + 2;
  }
  index += position.Char - 1;
  return static_cast<int>(std::min<long long>(index, INT32_MAX));
}

int TSynEdit::BufferToDisplayX(TBufferCoord position) const {
  const std::string& line = Line(position.Line - 1);
  // Gives the 1-based column at which the character is drawn. In "a", tab, "b" with tab width 8,
  // byte column 3 is display column 9. Columns past the end of the line count one each.
  const int upto = std::max(0, position.Char - 1);
  int column = 1;
  const int inLine = std::min(upto, static_cast<int>(line.size()));
  // Without a tab before the position both columns agree, so the common case needs no walk through
  // the line.
  if (std::memchr(line.data(), '\t', static_cast<std::size_t>(inLine)) == nullptr) {
    return 1 + upto;
  }
  for (int i = 0; i < inLine; ++i) {
    column = line[static_cast<std::size_t>(i)] == '\t' ? NextTabStop(column, FTabWidth)
                                                        : column + 1;
  }
  return column + (upto - inLine);
}

int TSynEdit::DisplayToBufferX(int lineNumber, int displayX) const {
  // The way back from a display column. In "a", tab, "b" with tab width 8 the tab covers columns 2
  // to 8: column 4 gives byte column 2, before the tab, and column 7 gives 3, after it. Columns
  // past the text give the place after the last character.
  const std::string& line = Line(lineNumber - 1);
  int column = 1;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const int next = line[i] == '\t' ? NextTabStop(column, FTabWidth) : column + 1;
    if (displayX < next) {
      // Inside a tab: the nearer of its two edges.
      if (next - column > 1 && next - displayX <= displayX - column) return static_cast<int>(i) + 2;
      return static_cast<int>(i) + 1;
    }
    column = next;
  }
  return static_cast<int>(line.size()) + 1;
}

// --- Search and replace ---

int TSynEdit::SearchReplace(const std::string& search, const std::string& replace,
                            TSynSearchOptions options) {
  // Walks line by line from the start position to the end of the scope, selects each hit and
  // replaces it when asked. Returns the number of hits found or replaced, without those skipped or
  // cancelled. A hit lies within one line, so a search text with a line break finds nothing.
  if (!FSearchEngine || search.empty()) return 0;
  TSynEditSearch& engine = *FSearchEngine;
  engine.SetPattern(search);
  engine.SetOptions(options);
  // The engine gets its word characters from IsIdentChar, so whole-word search agrees with the
  // editor's word moves and highlighter.
  TSynIdentChars words;
  for (int c = 0; c < 256; ++c) {
    if (IsIdentChar(static_cast<char>(c))) words.set(static_cast<std::size_t>(c));
  }
  engine.SetIdentChars(words);
  const bool backwards = (options & ssoBackwards) != 0;
  // In a read-only editor a replace request becomes a plain search that stops at the first hit.
  const bool replacing = (options & ssoReplace) != 0 && !ReadOnly;
  bool replaceAll = (options & ssoReplaceAll) != 0;
  bool prompt = (options & ssoPrompt) != 0;
  const bool selectedOnly = (options & ssoSelectedOnly) != 0 && SelAvail();

  TBufferCoord scopeBegin{1, 1};
  TBufferCoord scopeEnd{static_cast<int>(FLines.back().size()) + 1, LineCount()};
  if (selectedOnly) {
    scopeBegin = BlockBegin();
    scopeEnd = BlockEnd();
  }
  TBufferCoord pos;
  if (selectedOnly || (options & ssoEntireScope)) {
    pos = backwards ? scopeEnd : scopeBegin;
  } else {
    // Starting at the far edge of the selection makes a repeated search go on past the hit that
    // the last one selected.
    pos = backwards ? BlockBegin() : BlockEnd();
  }

  const plat::TFreeWatch watch(this);
  const int length = engine.Length();
  int count = 0;
  const bool grouped = replacing && replaceAll;
  // All replacements of this call share one group number, so a single Undo takes them back
  // together.
  if (grouped) {
    ++FUndoGroup;
    FGrouping = true;
  }
  while (pos.Line >= scopeBegin.Line && pos.Line <= scopeEnd.Line) {
    // Fetched anew in each round, because EditText may rebuild the lines and leave an earlier
    // reference dangling.
    const std::string& line = FLines[static_cast<std::size_t>(pos.Line - 1)];
    // The nearest occurrence from the position inside the scope (1-based columns).
    const int low = pos.Line == scopeBegin.Line ? scopeBegin.Char : 1;
    const int high = pos.Line == scopeEnd.Line ? scopeEnd.Char : static_cast<int>(line.size()) + 1;
    int hit = -1;
    if (backwards) {
      // The engine works with 0-based offsets and -1 for none, hence the minus 1 going in and plus
      // 1 coming back; a result of 0 then means no hit.
      const int start = engine.FindLast(line, std::min(high, pos.Char) - 1) + 1;
      if (start >= 1 && start >= low) hit = start;
    } else {
      const int start = engine.FindFirst(line, std::max(low, pos.Char) - 1) + 1;
      // The end of the hit is compared too, so one that crosses the end of the scope is refused.
      if (start >= 1 && start + length <= high) hit = start;
    }
    if (hit < 0) {
      if (backwards) {
        if (pos.Line == 1) break;
        pos = {static_cast<int>(Line(pos.Line - 2).size()) + 1, pos.Line - 1};
      } else {
        pos = {1, pos.Line + 1};
      }
      continue;
    }
    const TBufferCoord begin{hit, pos.Line};
    const TBufferCoord end{hit + length, pos.Line};
    ++count;
    if (backwards) {
      SetSelection(end, begin);
    } else {
      SetSelection(begin, end);
    }
    // A plain search ends here with the hit selected, so it returns 1 at most.
    if (!replacing) break;
    TSynReplaceAction action = TSynReplaceAction::raReplace;
    if (prompt && OnReplaceText) {
      OnReplaceText(this, search, replace, begin.Line, begin.Char, action);
      // The handler may have freed the editor; only locals are used on this way out.
      if (watch.Gone) return count;
    }
    if (action == TSynReplaceAction::raCancel) {
      --count;
      break;
    }
    if (action == TSynReplaceAction::raSkip) {
      --count;
      pos = backwards ? begin : end;
      continue;
    }
    // From here on the rest is replaced without asking, and a group is opened now unless one was
    // open from the start.
    if (action == TSynReplaceAction::raReplaceAll) {
      replaceAll = true;
      prompt = false;
      if (!FGrouping) {
        ++FUndoGroup;
        FGrouping = true;
      }
    }
    EditText(begin, end, replace, false);
    if (watch.Gone) return count;
    const TBufferCoord after = FCaret;
    // The end of the scope moves with the text. With the scope ending at column 10, a hit from 3
    // to 6 replaced by "xy" leaves the caret at 5, and the end becomes 5 + (10 - 6) = 9. If the
    // scope ends on a later line, only its line number shifts.
    if (scopeEnd.Line == begin.Line) {
      scopeEnd = {after.Char + (scopeEnd.Char - end.Char), after.Line};
    } else {
      scopeEnd.Line += after.Line - begin.Line;
    }
    if (!replaceAll) break;
    // Going on after the new text keeps it from being searched again, so replacing "a" with "aa"
    // comes to an end.
    pos = backwards ? begin : after;
  }
  FGrouping = false;
  return count;
}

// --- Colouring ---

void TSynEdit::ResetStates() {
  FRanges.assign(FLines.size(), 0);
  FDirty.assign(FLines.size(), 1);
  FFirstDirty = 0;
  FTokenCache.clear();
}

TSynRange TSynEdit::StartRange(int index) const {
  // A line starts in the state in which the line above ended. The value holds only once the lines
  // above have been scanned.
  return index > 0 ? FRanges[static_cast<std::size_t>(index - 1)] : TSynRange{0};
}

bool TSynEdit::LineEndRange(int index, TSynRange& range) const {
  // Answers only for lines before the first dirty one, since a state from there on may still
  // change. It does not scan; false tells the caller that the state is not known yet.
  if (!FHighlighter || index < 0 || index >= LineCount() || index >= FFirstDirty) return false;
  range = FRanges[static_cast<std::size_t>(index)];
  return true;
}

bool TSynEdit::InCacheBand(int index) const {
  const int window = std::max(1, LinesInWindow() + 1);
  const int top = FTopLine - 1;
  return index >= top - window && index <= top + 2 * window;
}

void TSynEdit::PruneCache() {
  for (auto it = FTokenCache.begin(); it != FTokenCache.end();) {
    it = InCacheBand(it->first) ? std::next(it) : FTokenCache.erase(it);
  }
}

// Runs the highlighter over one line from the end state of the line above, stores the new end
// state and clears the dirty flag. Needs a highlighter, and right states above the line. The
// tokens go to the caller if wanted and to the cache when near the view.
void TSynEdit::ScanLine(int index, std::vector<TToken>* tokens) {
  TSynCustomHighlighter& h = *FHighlighter;
  if (index == 0) {
    h.ResetRange();
  } else {
    h.SetRange(StartRange(index));
  }
  const TSynRange start = h.GetRange();
  const std::string& line = FLines[static_cast<std::size_t>(index)];
  // Lines scanned only for their state, far above the view, store no tokens.
  const bool keep = tokens || InCacheBand(index);
  std::vector<TToken> scanned;
  h.SetLine(line, index);
  // A highlighter that does not move on is stopped at one token per character.
  std::size_t guard = line.size() + 2;
  while (!h.GetEol() && guard-- > 0) {
    if (keep) scanned.push_back({h.GetTokenPos(), h.GetTokenLen(), h.GetTokenAttribute()});
    h.Next();
  }
  const TSynRange end = h.GetRange();
  const auto at = static_cast<std::size_t>(index);
  FDirty[at] = 0;
  // A changed end state passes the work on to the next line, and an equal one ends the chain.
  // Opening a block comment thus spreads down line by line until a line ends as it did before.
  if (end != FRanges[at]) {
    FRanges[at] = end;
    // The next line starts otherwise now: it is scanned and painted again.
    if (at + 1 < FDirty.size()) {
      FDirty[at + 1] = 1;
      // Lines of the paint pass now running are drawn after this one anyway; only lines outside it
      // need a new paint. The argument is the 1-based number of the next line.
      if (index + 1 < FPaintFirst || index + 1 > FPaintLast) InvalidateLine(index + 2);
    }
  }
  // Moves on only when this was the first dirty line; a line scanned further down leaves earlier
  // ones waiting. When no dirty line is left the value is the line count.
  if (FFirstDirty == index) {
    auto next = std::find(FDirty.begin() + index + 1, FDirty.end(), std::uint8_t{1});
    FFirstDirty = static_cast<int>(next - FDirty.begin());
  }
  if (keep) {
    TCachedLine& cached = FTokenCache[index];
    cached.Start = start;
    cached.Text = line;
    cached.Tokens = scanned;
  }
  if (tokens) *tokens = std::move(scanned);
}

// Brings the end states of all lines before the 0-based index up to date. Each scan clears the
// first dirty flag and moves FFirstDirty forward, so the loop ends even when a changed state marks
// the next line.
void TSynEdit::ValidateStatesUpTo(int index) {
  if (!FHighlighter) return;
  index = std::min(index, LineCount());
  while (FFirstDirty < index) ScanLine(FFirstDirty, nullptr);
}

// --- View ---

void TSynEdit::UpdateMetrics() {
  // Columns are turned into pixels by multiplying with one character width, which needs a
  // monospaced face. PaintContent sets the same face name, so drawing agrees with what is measured
  // here.
  FFaceName = plat::TestFontInUse() ? Font().Name() : plat::MonospacedFontFamily(Font().Name());
  plat::TCanvas measure;
  measure.Font = Font();
  measure.Font.SetName(FFaceName);
  // At least 1, as both sizes are used as divisors.
  FCharWidth = std::max(1, measure.TextWidth("W"));
  FLineHeight = std::max(1, measure.TextHeight("Wg"));
}

int TSynEdit::GutterWidth() const {
  if (!FGutter.Visible) return 0;
  if (FGutter.AutoSize && FGutter.ShowLineNumbers) {
    // DigitCount is only a minimum: with 1234 lines and a DigitCount of 2, room for four digits is
    // made.
    int digits = 1;
    for (int n = LineCount(); n >= 10; n /= 10) ++digits;
    digits = std::max(digits, FGutter.DigitCount);
    return FGutter.LeftOffset + FGutter.RightOffset + digits * FCharWidth;
  }
  return std::max(0, FGutter.Width);
}

int TSynEdit::LinesInWindow() const {
  const plat::TRect content = ClientPanel()->GetContentRect();
  // Counts whole lines only. A line cut off at the bottom is not included, so repainting goes one
  // line further.
  return std::max(0, content.Height()) / FLineHeight;
}

int TSynEdit::CharsInWindow() const {
  const plat::TRect content = ClientPanel()->GetContentRect();
  return std::max(0, content.Width() - GutterWidth()) / FCharWidth;
}

void TSynEdit::UpdateScrollBars() {
  TKRPanelScroll* vert = VertScrollBar();
  vert->SetRange(LineCount());
  vert->SetPageSize(LinesInWindow());
  TKRPanelScroll* horz = HorzScrollBar();
  // One column more than the widest line, which leaves room for the caret after its last
  // character.
  horz->SetRange(FMaxDisplayLen + 1);
  horz->SetPageSize(CharsInWindow());
}

void TSynEdit::Recalculate() {
  int widest = 0;
  for (int i = 0; i < LineCount(); ++i) {
    const std::string& line = FLines[static_cast<std::size_t>(i)];
    int width = static_cast<int>(line.size());
    // Only lines with a tab are measured column by column; for others the byte count is the width.
    if (std::memchr(line.data(), '\t', line.size())) {
      width = BufferToDisplayX({width + 1, i + 1}) - 1;
    }
    widest = std::max(widest, width);
  }
  FMaxDisplayLen = widest;
  // In pixels: a bar shows exactly when fewer lines or characters fit than the text has.
  const auto pixels = [](std::int64_t count, std::int64_t size, std::int64_t extra) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(
        count * size + extra, std::numeric_limits<std::int32_t>::max()));
  };
  ShowScrollBarsFor({pixels(FMaxDisplayLen + 1, FCharWidth, GutterWidth()),
                     pixels(LineCount(), FLineHeight, 0)});
  // Comes after ShowScrollBarsFor, because a bar that appears or goes can change the client size
  // from which the page sizes are taken.
  UpdateScrollBars();
  UpdateCaret();
}

void TSynEdit::ClientResized() {
  RequestRecalculate();
  UpdateCaret();
}

void TSynEdit::SetTopLine(int line) {
  // The line count may have changed since the bars were last set, and the position must be judged
  // against the present range. FTopLine is then read back, so it agrees with what the bar
  // accepted.
  UpdateScrollBars();
  VertScrollBar()->SetPosition(line - 1);
  FTopLine = VertScrollBar()->Position() + 1;
}

void TSynEdit::SetLeftChar(int column) {
  UpdateScrollBars();
  // A caret column past the widest line still comes into view.
  if (column - 1 > HorzScrollBar()->MaxPosition()) {
    HorzScrollBar()->SetRange(column + CharsInWindow());
  }
  HorzScrollBar()->SetPosition(column - 1);
  FLeftChar = HorzScrollBar()->Position() + 1;
}

void TSynEdit::Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) {
  const plat::TRect content = ClientPanel()->GetContentRect();
  // The bar still holds the old position here. Going from 10 to 13 gives -3, which moves the
  // picture up by three lines.
  const std::int32_t delta = scrollBar->Position() - newPosition;
  if (scrollBar == VertScrollBar()) {
    FTopLine = newPosition + 1;
    ScrollClient(content, 0, delta * FLineHeight);
  } else {
    FLeftChar = newPosition + 1;
    // Sideways scrolling leaves the gutter where it is; vertical scrolling above moves it along
    // with the text.
    const plat::TRect text{content.Left + GutterWidth(), content.Top, content.Right,
                           content.Bottom};
    ScrollClient(text, delta * FCharWidth, 0);
  }
  UpdateCaret();
}

void TSynEdit::EnsureCursorPosVisible() {
  const int lines = std::max(1, LinesInWindow());
  if (FCaret.Line < FTopLine) {
    SetTopLine(FCaret.Line);
  } else if (FCaret.Line > FTopLine + lines - 1) {
    SetTopLine(FCaret.Line - lines + 1);
  }
  const int chars = std::max(1, CharsInWindow());
  const int column = BufferToDisplayX(FCaret);
  if (column < FLeftChar) {
    SetLeftChar(column);
  } else if (column > FLeftChar + chars - 1) {
    SetLeftChar(column - chars + 1);
  }
}

TBufferCoord TSynEdit::PixelsToRowColumn(int x, int y) const {
  const plat::TRect content = ClientPanel()->GetContentRect();
  // A point above the text counts as the line just above the view, so dragging upwards scrolls
  // line by line.
  const int row = y < content.Top ? -1 : (y - content.Top) / FLineHeight;
  const int line = std::clamp(FTopLine + row, 1, LineCount());
  const int textX = x - content.Left - GutterWidth();
  // Half a character is added to reach the nearer gap: at a width of 8, an offset of 3 stays
  // before the character and 5 goes after it. Points over the gutter give the first visible
  // column.
  const int displayX = FLeftChar + std::max(0, (textX + FCharWidth / 2) / FCharWidth);
  return {DisplayToBufferX(line, displayX), line};
}

plat::TPoint TSynEdit::RowColumnToPixels(TBufferCoord position) const {
  const plat::TRect content = ClientPanel()->GetContentRect();
  return {content.Left + GutterWidth() + (BufferToDisplayX(position) - FLeftChar) * FCharWidth,
          content.Top + (position.Line - FTopLine) * FLineHeight};
}

void TSynEdit::InvalidateLine(int line) {
  // The upper limit includes the line that is only partly visible at the bottom.
  if (line < FTopLine || line > FTopLine + LinesInWindow()) return;
  const plat::TRect content = ClientPanel()->GetContentRect();
  const int top = content.Top + (line - FTopLine) * FLineHeight;
  InvalidateClientRect({content.Left, top, content.Right, top + FLineHeight});
}

void TSynEdit::UpdateCaret() {
  plat::TInput& input = plat::Application().Input();
  // Without the focus the caret may belong to another control and must not be touched.
  if (!(State() & psFocused) || IsDestroying()) return;
  TKRScrollClientPanel* client = ClientPanel();
  if (!client->HandleAllocated()) return;
  input.CreateCaret(client, kCaretWidth, FLineHeight);
  const plat::TPoint p = RowColumnToPixels(FCaret);
  const plat::TRect content = client->GetContentRect();
  input.SetCaretPos(p);
  // The caret is shown only when its full height fits in the view and it stands right of the
  // gutter; otherwise it would be drawn over the gutter or outside the text.
  const bool inView = p.Y >= content.Top && p.Y + FLineHeight <= content.Bottom &&
                      p.X >= content.Left + GutterWidth() && p.X < content.Right;
  if (inView) input.ShowCaret();
}

void TSynEdit::FocusChanged() {
  TKRCustomScrollPanel::FocusChanged();
  plat::TInput& input = plat::Application().Input();
  if (State() & psFocused) {
    UpdateCaret();
  } else {
    input.DestroyCaret();
    // Losing the focus ends a drag, so later mouse moves do not extend the selection.
    FMouseSelecting = false;
  }
}

// --- Painting ---

void TSynEdit::PaintContent(plat::TCanvas& canvas) {
  const plat::TRect content = ClientPanel()->GetContentRect();
  const plat::TRect clip = canvas.ClipRect();
  const int gutter = GutterWidth();
  const int firstRow = std::max(0, (std::max(clip.Top, content.Top) - content.Top) / FLineHeight);
  const int lastRow = (std::min(clip.Bottom, content.Bottom) - 1 - content.Top) / FLineHeight;
  const int first = FTopLine - 1 + firstRow;
  const int last = std::min(LineCount() - 1, FTopLine - 1 + lastRow);
  // The lines below are drawn in this pass, in order: a state change above them repaints none.
  FPaintFirst = first;
  FPaintLast = last;
  // The first painted line starts in the state left by the line above, so every dirty line before
  // it is scanned now; PaintLine scans the rest in order.
  if (FHighlighter) ValidateStatesUpTo(first);
  canvas.Font = Font();
  canvas.Font.SetName(FFaceName);
  const plat::TRect textArea{content.Left + gutter, content.Top, content.Right, content.Bottom};
  {
    // The clip keeps characters that are partly scrolled out from running into the gutter. It ends
    // with this block, before PaintGutter sets its own.
    TClipScope scope(canvas, textArea);
    for (int i = first; i <= last; ++i) {
      const int top = content.Top + (i - FTopLine + 1) * FLineHeight;
      PaintLine(canvas, i, {textArea.Left, top, textArea.Right, top + FLineHeight});
    }
    // Below the last line: the editor's face.
    const int below = content.Top + (std::max(last, first - 1) - FTopLine + 2) * FLineHeight;
    if (below < content.Bottom) {
      canvas.Brush.Style = plat::bsSolid;
      canvas.Brush.Color = Color();
      canvas.FillRect({textArea.Left, std::max(below, content.Top), textArea.Right,
                       content.Bottom});
    }
  }
  // An empty range again, so that scans outside painting do invalidate the lines they change.
  FPaintFirst = 0;
  FPaintLast = -1;
  if (gutter > 0 && clip.Left < content.Left + gutter) PaintGutter(canvas, first, last, content);
  // Done after painting, when the pointers that PaintLine took into the cache are no longer in
  // use.
  PruneCache();
}

void TSynEdit::PaintGutter(plat::TCanvas& canvas, int first, int last, const plat::TRect& clip) {
  const int gutter = GutterWidth();
  const plat::TRect area{clip.Left, clip.Top, clip.Left + gutter, clip.Bottom};
  TClipScope scope(canvas, area);
  if (FGutter.Gradient) {
    canvas.GradientFill(area, FGutter.GradientStartColor, FGutter.GradientEndColor, false);
  } else {
    canvas.Brush.Style = plat::bsSolid;
    canvas.Brush.Color = FGutter.Color;
    canvas.FillRect(area);
  }
  if (!FGutter.ShowLineNumbers) return;
  canvas.Brush.Style = plat::bsClear;
  const plat::TColor previous = canvas.SetTextColor(FGutter.NumberColor);
  for (int i = first; i <= last; ++i) {
    const std::string number = std::to_string(i + 1);
    const int top = clip.Top + (i - FTopLine + 1) * FLineHeight;
    // Right-aligned: numbers of different length end at the same distance from the text.
    const int x = area.Right - FGutter.RightOffset - canvas.TextWidth(number);
    canvas.TextOut(x, top, number);
  }
  canvas.SetTextColor(previous);
}

// Paints in layers: the line's face, token backgrounds and text, and last the selected part over
// both. Colours of a special line win over the active line and over token colours.
void TSynEdit::PaintLine(plat::TCanvas& canvas, int index, const plat::TRect& row) {
  const int lineNumber = index + 1;
  const std::string& line = FLines[static_cast<std::size_t>(index)];
  plat::TColor face = Color();
  if (lineNumber == FCaret.Line && FActiveLineColor != plat::clNone) face = FActiveLineColor;
  bool special = false;
  plat::TColor specialFore = plat::clNone;
  plat::TColor specialBack = plat::clNone;
  if (OnSpecialLineColors) OnSpecialLineColors(this, lineNumber, special, specialFore, specialBack);
  if (special && specialBack != plat::clNone) face = specialBack;
  canvas.Brush.Style = plat::bsSolid;
  canvas.Brush.Color = face;
  canvas.FillRect(row);

  // The tokens: kept ones while the line and its start are as they were, else a new scan.
  std::vector<TToken> scannedTokens;
  const std::vector<TToken>* tokens = &scannedTokens;
  if (FHighlighter) {
    auto cached = FTokenCache.find(index);
    // Kept tokens are used only if the line is not dirty and both its text and its start state
    // equal those at the scan.
    if (cached != FTokenCache.end() && !FDirty[static_cast<std::size_t>(index)] &&
        cached->second.Start == StartRange(index) && cached->second.Text == line) {
      tokens = &cached->second.Tokens;
    } else {
      ScanLine(index, &scannedTokens);
    }
  } else {
    // Without a highlighter the whole line is one token with no attributes, drawn in the editor's
    // own font and colour.
    scannedTokens.push_back({0, static_cast<int>(line.size()), nullptr});
  }

  // The place of display column 1, which lies left of the row once scrolled: with FLeftChar 11 and
  // a width of 8 it is 80 pixels to the left.
  const int x0 = row.Left - (FLeftChar - 1) * FCharWidth;
  const plat::TColor fontColor = Font().Color();
  const plat::TFontStyles plainStyle = Font().Style();
  // Draws a run of the line from a display column, tabs expanded; answers the column after it.
  auto drawRun = [&](int from, int length, int column) {
    int start = from;
    const int end = from + length;
    while (start < end) {
      int stop = start;
      while (stop < end && line[static_cast<std::size_t>(stop)] != '\t') ++stop;
      if (stop > start) {
        const int x = x0 + (column - 1) * FCharWidth;
        // Pieces wholly outside the row are not drawn, but their columns still count for what
        // follows.
        if (x < row.Right && x + (stop - start) * FCharWidth > row.Left) {
          canvas.TextOut(x, row.Top,
                         std::string_view(line).substr(static_cast<std::size_t>(start),
                                                       static_cast<std::size_t>(stop - start)));
        }
        column += stop - start;
      }
      if (stop < end) {
        column = NextTabStop(column, FTabWidth);
        ++stop;
      }
      start = stop;
    }
    return column;
  };

  // Neighbouring tokens that look alike are drawn as one run (a highlighter may give every
  // blank or letter of a word of its own).
  const int lineLength = static_cast<int>(line.size());
  // Attributes are compared by look, so different objects with equal colours and style can share a
  // run; a missing attribute matches only another missing one.
  auto sameLook = [](const TSynHighlighterAttributes* a, const TSynHighlighterAttributes* b) {
    return a == b || (a && b && a->Foreground() == b->Foreground() &&
                      a->Background() == b->Background() && a->Style() == b->Style());
  };
  std::vector<TToken> runs;
  runs.reserve(tokens->size());
  int position = 0;
  for (const TToken& token : *tokens) {
    // Tokens are taken as the highlighter gives them, kept inside the line and in order.
    const int pos = std::clamp(token.Pos, position, lineLength);
    const int len = std::clamp(token.Len, 0, lineLength - pos);
    if (len == 0) continue;
    if (!runs.empty() && runs.back().Pos + runs.back().Len == pos &&
        sameLook(runs.back().Attr, token.Attr)) {
      runs.back().Len += len;
    } else {
      runs.push_back({pos, len, token.Attr});
    }
    position = pos + len;
  }

  int column = 1;
  position = 0;
  for (const TToken& token : runs) {
    const int pos = token.Pos;
    const int len = token.Len;
    if (pos > position) column = drawRun(position, pos - position, column);
    if (x0 + (column - 1) * FCharWidth >= row.Right) {
      // Everything further right is out of sight; setting the position to the end also keeps the
      // tail after the loop from being drawn.
      position = lineLength;
      break;
    }
    plat::TColor fore = fontColor;
    plat::TFontStyles style = plainStyle;
    if (token.Attr) {
      if (token.Attr->Foreground() != plat::clNone) fore = token.Attr->Foreground();
      style = token.Attr->Style();
      // On a special line token backgrounds are left out, so its face shows unbroken. The width is
      // taken from display columns because the token may contain tabs.
      if (token.Attr->Background() != plat::clNone && !special) {
        const int width = BufferToDisplayX({pos + len + 1, lineNumber}) -
                          BufferToDisplayX({pos + 1, lineNumber});
        canvas.Brush.Color = token.Attr->Background();
        canvas.FillRect({x0 + (column - 1) * FCharWidth, row.Top,
                         x0 + (column - 1 + width) * FCharWidth, row.Bottom});
      }
    }
    if (special && specialFore != plat::clNone) fore = specialFore;
    if (!(canvas.Font.Style() == style)) canvas.Font.SetStyle(style);
    canvas.Brush.Style = plat::bsClear;
    const plat::TColor previous = canvas.SetTextColor(fore);
    column = drawRun(pos, len, column);
    canvas.SetTextColor(previous);
    position = pos + len;
  }
  // Text after the last token, which a highlighter may leave uncovered, is still drawn in the
  // plain style.
  if (position < lineLength) {
    canvas.Brush.Style = plat::bsClear;
    if (!(canvas.Font.Style() == plainStyle)) canvas.Font.SetStyle(plainStyle);
    const plat::TColor previous =
        canvas.SetTextColor(special && specialFore != plat::clNone ? specialFore : fontColor);
    drawRun(position, lineLength - position, column);
    canvas.SetTextColor(previous);
  }

  // The selected part of the line in the selection colours; a selected line break shows as one
  // cell after the text.
  const TBufferCoord selBegin = BlockBegin();
  const TBufferCoord selEnd = BlockEnd();
  if (!(selBegin == selEnd) && lineNumber >= selBegin.Line && lineNumber <= selEnd.Line) {
    const int from = lineNumber == selBegin.Line ? selBegin.Char - 1 : 0;
    const int to = lineNumber == selEnd.Line ? selEnd.Char - 1 : lineLength;
    const int startColumn = BufferToDisplayX({from + 1, lineNumber});
    int endColumn = BufferToDisplayX({to + 1, lineNumber});
    if (lineNumber != selEnd.Line) ++endColumn;
    // Fails on the last line when the selection ends at its column 1, as nothing on that line is
    // selected.
    if (endColumn > startColumn) {
      canvas.Brush.Style = plat::bsSolid;
      canvas.Brush.Color = plat::clHighlight;
      canvas.FillRect({x0 + (startColumn - 1) * FCharWidth, row.Top,
                       x0 + (endColumn - 1) * FCharWidth, row.Bottom});
      canvas.Brush.Style = plat::bsClear;
      if (!(canvas.Font.Style() == plainStyle)) canvas.Font.SetStyle(plainStyle);
      const plat::TColor previous = canvas.SetTextColor(plat::clHighlightText);
      if (to > from) drawRun(from, to - from, startColumn);
      canvas.SetTextColor(previous);
    }
  }
  // The same canvas goes on to the next line and to the gutter numbers, so the plain style is put
  // back.
  if (!(canvas.Font.Style() == plainStyle)) canvas.Font.SetStyle(plainStyle);
}

// --- Input ---

bool TSynEdit::WantsKey(std::uint16_t key, plat::TShiftState shift) const {
  // Lists the keys that ExecuteKey handles; others, and all with Alt, go on to the inherited
  // handling. The two methods must be changed together.
  if (shift & plat::ssAlt) return false;
  const bool ctrl = (shift & plat::ssCtrl) != 0;
  const bool shifted = (shift & plat::ssShift) != 0;
  switch (key) {
    case plat::VK_LEFT:
    case plat::VK_RIGHT:
    case plat::VK_UP:
    case plat::VK_DOWN:
    case plat::VK_HOME:
    case plat::VK_END:
    case plat::VK_PRIOR:
    case plat::VK_NEXT:
    case plat::VK_BACK:
    case plat::VK_DELETE:
      return true;
    case plat::VK_RETURN:
      return !ctrl;
    case plat::VK_TAB:
      return WantTabs && !ctrl;
    case plat::VK_INSERT:
      // Exactly one of the two modifiers: Ctrl copies and Shift pastes.
      return ctrl != shifted;
    case 'A':
    case 'C':
    case 'V':
    case 'X':
    case 'Z':
      return ctrl && !shifted;
    default:
      return false;
  }
}

void TSynEdit::ExecuteKey(std::uint16_t key, plat::TShiftState shift) {
  const bool ctrl = (shift & plat::ssCtrl) != 0;
  const bool extend = (shift & plat::ssShift) != 0;
  const int lines = std::max(1, LinesInWindow());
  // Vertical moves aim at the remembered display column. Going down from column 40 through a line
  // of 10 characters, the caret stops at its end and returns to 40 on the next long line.
  // Horizontal moves set a new column to remember.
  auto vertical = [&](int line) {
    line = std::clamp(line, 1, LineCount());
    MoveCaret({DisplayToBufferX(line, FCaretDisplayX), line}, extend);
  };
  auto horizontal = [&](TBufferCoord p) {
    MoveCaret(p, extend);
    FCaretDisplayX = BufferToDisplayX(FCaret);
  };
  switch (key) {
    case plat::VK_LEFT:
      if (ctrl) {
        horizontal(PrevWord(FCaret));
      } else if (SelAvail() && !extend) {
        // With a selection and no Shift, the arrow goes to the near edge of the selection instead
        // of moving one character.
        horizontal(BlockBegin());
      } else if (FCaret.Char > 1) {
        horizontal({FCaret.Char - 1, FCaret.Line});
      } else if (FCaret.Line > 1) {
        horizontal({static_cast<int>(Line(FCaret.Line - 2).size()) + 1, FCaret.Line - 1});
      }
      return;
    case plat::VK_RIGHT: {
      const int len = static_cast<int>(Line(FCaret.Line - 1).size());
      if (ctrl) {
        horizontal(NextWord(FCaret));
      } else if (SelAvail() && !extend) {
        horizontal(BlockEnd());
      } else if (FCaret.Char <= len) {
        horizontal({FCaret.Char + 1, FCaret.Line});
      } else if (FCaret.Line < LineCount()) {
        horizontal({1, FCaret.Line + 1});
      }
      return;
    }
    case plat::VK_UP: vertical(FCaret.Line - 1); return;
    case plat::VK_DOWN: vertical(FCaret.Line + 1); return;
    case plat::VK_PRIOR:
      // The view is moved before the caret, so the caret keeps its row on the screen where the
      // scroll range allows it.
      SetTopLine(FTopLine - lines);
      vertical(FCaret.Line - lines);
      return;
    case plat::VK_NEXT:
      SetTopLine(FTopLine + lines);
      vertical(FCaret.Line + lines);
      return;
    case plat::VK_HOME:
      horizontal(ctrl ? TBufferCoord{1, 1} : TBufferCoord{1, FCaret.Line});
      return;
    case plat::VK_END:
      if (ctrl) {
        horizontal({static_cast<int>(FLines.back().size()) + 1, LineCount()});
      } else {
        horizontal({static_cast<int>(Line(FCaret.Line - 1).size()) + 1, FCaret.Line});
      }
      return;
    case plat::VK_BACK: DeleteBackward(ctrl); return;
    case plat::VK_DELETE:
      if (extend && !ctrl) {
        CutToClipboard();
      } else {
        DeleteForward(ctrl);
      }
      return;
    case plat::VK_RETURN: SetSelText("\r\n"); return;
    case plat::VK_TAB: {
      // Shift+Tab is taken from the form's navigation by WantsKey but changes nothing here.
      if (extend) return;
      // Blanks up to the next tab stop.
      const int column = BufferToDisplayX(BlockBegin());
      // At display column 3 with a tab width of 8 this inserts 9 - 3 = 6 blanks.
      SetSelText(std::string(static_cast<std::size_t>(NextTabStop(column, FTabWidth) - column),
                             ' '));
      return;
    }
    case plat::VK_INSERT:
      if (ctrl) {
        CopyToClipboard();
      } else {
        PasteFromClipboard();
      }
      return;
    case 'A': SelectAll(); return;
    case 'C': CopyToClipboard(); return;
    case 'V': PasteFromClipboard(); return;
    case 'X': CutToClipboard(); return;
    case 'Z': Undo(); return;
    default: return;
  }
}

void TSynEdit::KeyPress(char& key) {
  // The inherited call runs handlers that may free the editor, or set the key to 0 to drop it; the
  // test for control characters then stops it.
  const plat::TFreeWatch watch(this);
  TKRCustomScrollPanel::KeyPress(key);
  if (watch.Gone) return;
  const auto c = static_cast<unsigned char>(key);
  // Enter, Backspace and Tab also arrive as control characters; ExecuteKey has dealt with them, so
  // inserting them here would act twice.
  if (c < 0x20 || c == 0x7F || ReadOnly || IsBlocked()) return;
  // Only plain typing may join the previous undo entry; a character that replaces a selection gets
  // an entry of its own.
  EditText(BlockBegin(), BlockEnd(), std::string(1, key), !SelAvail());
}

void TSynEdit::WndProc(plat::TMessage& message) {
  switch (message.Msg) {
    case plat::WM_KEYDOWN: {
      // Editing and moving keys are the editor's: neither the form's navigation nor a shortcut
      // of a parent takes them first. Its OnKeyDown still hears them.
      auto key = static_cast<std::uint16_t>(message.WParam);
      const plat::TShiftState shift = plat::GetShiftState();
      if (!IsBlocked() && WantsKey(key, shift)) {
        const plat::TFreeWatch watch(this);
        plat::TWinControl::KeyDown(key, shift);
        if (watch.Gone) return;
        // A handler that set the key to 0 has used it up. The message still counts as handled.
        if (key != 0) ExecuteKey(key, shift);
        message.Result = 1;
        return;
      }
      break;
    }
    case plat::CM_FONTCHANGED:
    case plat::CM_PARENTFONTCHANGED:
      // The inherited handling comes first, since UpdateMetrics reads the font that it may update.
      TKRCustomScrollPanel::WndProc(message);
      UpdateMetrics();
      FTokenCache.clear();
      RequestRecalculate();
      InvalidateClient();
      UpdateCaret();
      return;
    default:
      break;
  }
  TKRCustomScrollPanel::WndProc(message);
}

void TSynEdit::MouseSelect(int x, int y, bool extend) {
  // The mouse position is relative to the editor, while text positions are measured inside the
  // client panel.
  const plat::TPoint p{x - ClientPanel()->Left(), y - ClientPanel()->Top()};
  MoveCaret(PixelsToRowColumn(p.X, p.Y), extend);
  FCaretDisplayX = BufferToDisplayX(FCaret);
}

void TSynEdit::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  const plat::TFreeWatch watch(this);
  TKRCustomScrollPanel::MouseDown(button, shift, x, y);
  if (watch.Gone || IsBlocked() || button != plat::TMouseButton::mbLeft) return;
  if (!Focused() && CanFocus()) {
    SetFocus();
    // Taking the focus can run handlers too, so the watch is asked again.
    if (watch.Gone) return;
  }
  const plat::TPoint p{x - ClientPanel()->Left(), y - ClientPanel()->Top()};
  if (shift & plat::ssDouble) {
    SelectWord(PixelsToRowColumn(p.X, p.Y));
    // A double click starts no drag; otherwise the next small mouse move would replace the
    // selected word.
    FMouseSelecting = false;
    return;
  }
  MouseSelect(x, y, (shift & plat::ssShift) != 0);
  FMouseSelecting = true;
  // With the capture, moves outside the editor still arrive, and dragging past an edge scrolls
  // through MoveCaret.
  plat::SetCapture(ClientPanel());
}

void TSynEdit::MouseMove(plat::TShiftState shift, int x, int y) {
  const plat::TFreeWatch watch(this);
  TKRCustomScrollPanel::MouseMove(shift, x, y);
  if (watch.Gone || !FMouseSelecting) return;
  MouseSelect(x, y, true);
}

void TSynEdit::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  const plat::TFreeWatch watch(this);
  TKRCustomScrollPanel::MouseUp(button, shift, x, y);
  if (watch.Gone) return;
  if (button == plat::TMouseButton::mbLeft && FMouseSelecting) {
    FMouseSelecting = false;
    // Released only while the client panel still holds it, so that a capture taken by another
    // control in the meantime is left alone.
    if (plat::GetCapture() == ClientPanel()) plat::ReleaseCapture();
  }
}

}  // namespace kr
