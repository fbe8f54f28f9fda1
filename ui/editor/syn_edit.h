// The code editor: a scrolling control that edits lines of text in a monospaced font and colours
// them through a highlighter (syn_highlighter.h).
//
// Text is engine text (1251), one std::string per line without its line break; the whole text
// joins the lines with CR LF, and character indexes into the whole text (CharIndexToRowCol)
// count that break as two characters. Positions in the buffer are 1-based character and line
// numbers (TBufferCoord); a tab character occupies the columns up to the next tab stop on the
// screen. The text is drawn in a monospaced face: a font whose face is not is drawn with
// fontconfig's monospaced family instead.
//
// Colouring is lazy. The editor keeps the highlighter's range state at the end of every line.
// A change marks its line for a new scan; only lines that come into view are scanned again,
// each in order from the first marked one, and the marking stops travelling down as soon as a
// scanned line ends in the state it had before.
//
// Every change of the text that can be undone enters the undo list and fires its OnAddedUndo
// (the owner's "text modified"); SetText does not, and starts a fresh undo list.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ui/controls/scroll.h"
#include "ui/editor/syn_highlighter.h"

namespace kr {

// A position in the text: 1-based character (byte) and line.
struct TBufferCoord {
  int Char = 1;
  int Line = 1;
  friend bool operator==(const TBufferCoord&, const TBufferCoord&) = default;
};
// Whether a lies before b in the text.
inline bool BufferBefore(const TBufferCoord& a, const TBufferCoord& b) {
  return a.Line < b.Line || (a.Line == b.Line && a.Char < b.Char);
}

// The search options, one bit each.
using TSynSearchOptions = std::uint8_t;
constexpr TSynSearchOptions ssoMatchCase = 1u << 0;
constexpr TSynSearchOptions ssoWholeWord = 1u << 1;
constexpr TSynSearchOptions ssoBackwards = 1u << 2;
constexpr TSynSearchOptions ssoEntireScope = 1u << 3;
constexpr TSynSearchOptions ssoSelectedOnly = 1u << 4;
constexpr TSynSearchOptions ssoReplace = 1u << 5;
constexpr TSynSearchOptions ssoReplaceAll = 1u << 6;
constexpr TSynSearchOptions ssoPrompt = 1u << 7;

// The owner's answer to one replacement asked about (ssoPrompt).
enum class TSynReplaceAction : std::uint8_t { raCancel, raSkip, raReplace, raReplaceAll };

// Asked before each replacement while ssoPrompt is set; the found text is selected and in view.
// `line` and `column` are 1-based. The action comes in as raReplace.
using TReplaceTextEvent = std::function<void(TObject* sender, const std::string& search,
                                             const std::string& replace, int line, int column,
                                             TSynReplaceAction& action)>;
// Asked for every painted line (1-based): set `special` to paint it in the given colours
// (clNone keeps that colour as it would be).
using TSpecialLineColorsEvent = std::function<void(TObject* sender, int line, bool& special,
                                                   plat::TColor& foreground,
                                                   plat::TColor& background)>;

// The plain search engine: finds a pattern in one line, with or without regard to letter case
// (1251 letters included) and, for whole words, bounded by characters that are no word
// characters.
class TSynEditSearch : public plat::TComponent {
 public:
  explicit TSynEditSearch(plat::TComponent* owner = nullptr);

  const std::string& Pattern() const { return FPattern; }
  void SetPattern(const std::string& pattern);
  // ssoMatchCase and ssoWholeWord count; the other bits are the editor's.
  void SetOptions(TSynSearchOptions options) { FOptions = options; }
  void SetIdentChars(const TSynIdentChars& chars) { FIdentChars = chars; }
  // Finds every occurrence in the line, left to right and not overlapping; answers how many.
  int FindAll(const std::string& line);
  // The 0-based start of the first occurrence that starts at or after `from`, and of the last
  // one that ends at or before `end`; -1 when there is none. Unlike the occurrences of FindAll,
  // these may overlap an occurrence before them, so a search from a position misses none.
  int FindFirst(const std::string& line, int from);
  int FindLast(const std::string& line, int end);
  // The 0-based start of the index-th occurrence of the last FindAll.
  int Result(int index) const { return FResults.at(static_cast<std::size_t>(index)); }
  int ResultCount() const { return static_cast<int>(FResults.size()); }
  int Length() const { return static_cast<int>(FPattern.size()); }

 private:
  std::string FPattern;
  std::string FFolded;  // the pattern in lower case, when case is ignored
  TSynSearchOptions FOptions = 0;
  TSynIdentChars FIdentChars;
  std::vector<int> FResults;

  // Whether the occurrence at `at` stands as a whole word when ssoWholeWord asks for one.
  bool WordBounded(const std::string& line, std::size_t at) const;
};

// The gutter left of the text: line numbers (1-based), on a plain face or a gradient.
struct TSynGutter {
  bool Visible = true;
  bool ShowLineNumbers = false;
  // Paints the face as a gradient from GradientStartColor to GradientEndColor, left to right.
  bool Gradient = false;
  // Grows to the digits of the line count (at least DigitCount digits).
  bool AutoSize = false;
  std::int32_t Width = 30;  // the width while AutoSize is off
  std::int32_t DigitCount = 4;
  std::int32_t LeftOffset = 16;
  std::int32_t RightOffset = 2;
  plat::TColor Color = plat::clBtnFace;
  plat::TColor GradientStartColor = plat::clWindow;
  plat::TColor GradientEndColor = plat::clBtnFace;
  plat::TColor NumberColor = plat::clBtnShadow;
};

// The undo list: one entry per change, consecutive typing joined into one entry.
class TSynEditUndoList {
 public:
  struct TEntry {
    TBufferCoord Start;           // where the change happened
    std::string Removed;          // the text it took out
    std::string Inserted;         // the text it put in (CR LF between lines)
    TBufferCoord CaretBefore;     // the caret and selection to restore
    TBufferCoord SelStartBefore;
    TBufferCoord SelEndBefore;
    bool Typed = false;           // one typed character: the next one may join it
    int Group = 0;                // entries of one group are undone together (0: none)
  };
  // At most this many entries are kept; the oldest go first.
  static constexpr int kMaxUndo = 1024;

  int Count() const { return static_cast<int>(FEntries.size()); }
  bool CanUndo() const { return !FEntries.empty(); }
  void Clear() { FEntries.clear(); }
  // Fired for every change that enters the list (also one joined to the last entry).
  plat::TNotifyEvent OnAddedUndo;

 private:
  friend class TSynEdit;
  std::vector<TEntry> FEntries;
};

enum class TSynBorderStyle : std::uint8_t { bsNone, bsSingle };

class TSynEdit : public TKRCustomScrollPanel {
 public:
  explicit TSynEdit(plat::TComponent* owner = nullptr);
  ~TSynEdit() override;

  // --- Text ---
  // The lines joined with CR LF.
  std::string GetText() const;
  // Splits at CR LF, LF or CR; the caret goes to the start, the selection is dropped, the undo
  // list is cleared and nothing enters it.
  void SetText(const std::string& text);
  void Clear() { SetText(std::string()); }
  // Always at least one line.
  int LineCount() const { return static_cast<int>(FLines.size()); }
  // The 0-based line; an empty text outside the lines.
  const std::string& Line(int index) const;
  // Fired after every change of the text (also SetText).
  plat::TNotifyEvent OnChange;
  // Set by every change that enters the undo list; SetText clears it.
  bool Modified = false;
  bool ReadOnly = false;

  // --- Caret and selection ---
  TBufferCoord CaretXY() const { return FCaret; }
  // Moves the caret (clamped to the text), drops the selection, brings it into view.
  void SetCaretXY(TBufferCoord position);
  int CaretX() const { return FCaret.Char; }
  int CaretY() const { return FCaret.Line; }
  // The selection, start before end; equal to the caret when nothing is selected.
  TBufferCoord BlockBegin() const;
  TBufferCoord BlockEnd() const;
  // Selects from `anchor` to `caret` (the caret goes to `caret`).
  void SetSelection(TBufferCoord anchor, TBufferCoord caret);
  bool SelAvail() const { return !(FAnchor == FCaret); }
  std::string SelText() const;
  // Replaces the selection (or inserts at the caret) with the text; enters the undo list.
  void SetSelText(const std::string& text);
  void SelectAll();
  // Selects the word at the position (nothing when no word character is there).
  void SelectWord(TBufferCoord position);

  // --- Clipboard ---
  void CutToClipboard();
  void CopyToClipboard();
  void PasteFromClipboard();

  // --- Undo ---
  bool CanUndo() const { return FUndoList.CanUndo(); }
  // Takes back the last entry, restoring the text, caret and selection before it.
  void Undo();
  void ClearUndo() { FUndoList.Clear(); }
  TSynEditUndoList& UndoList() { return FUndoList; }

  // --- Words and positions ---
  // The word characters: the highlighter's, else letters, digits and the underscore.
  bool IsIdentChar(char c) const;
  // The word that contains the position or ends right before it; empty when none does.
  std::string GetWordAtRowCol(TBufferCoord position) const;
  std::string WordAtCursor() const { return GetWordAtRowCol(FCaret); }
  // A 0-based index into GetText and the position it names; indexes past the end give the end.
  TBufferCoord CharIndexToRowCol(int index) const;
  int RowColToCharIndex(TBufferCoord position) const;

  // --- Search and replace ---
  // Searches from the caret (the whole text with ssoEntireScope; only inside the selection with
  // ssoSelectedOnly; towards the start with ssoBackwards) with the search engine. Without
  // ssoReplace the first occurrence is selected. With ssoReplace it is replaced (every one with
  // ssoReplaceAll), asking OnReplaceText before each while ssoPrompt is set. Answers how many
  // occurrences were found (selected or replaced); 0 with no engine or an empty pattern.
  int SearchReplace(const std::string& search, const std::string& replace,
                    TSynSearchOptions options);
  TSynEditSearch* SearchEngine() const { return FSearchEngine; }
  // Not owned; the editor forgets an engine that is freed.
  void SetSearchEngine(TSynEditSearch* engine);
  TReplaceTextEvent OnReplaceText;

  // --- Settings ---
  TSynCustomHighlighter* Highlighter() const { return FHighlighter; }
  // Not owned; the editor forgets a highlighter that is freed. All lines are scanned anew.
  void SetHighlighter(TSynCustomHighlighter* highlighter);
  // The face of the caret's line while nothing is selected on it; clNone: the editor's colour.
  plat::TColor ActiveLineColor() const { return FActiveLineColor; }
  void SetActiveLineColor(plat::TColor color);
  TSynGutter& Gutter() { return FGutter; }
  // Call after changing the gutter's fields.
  void GutterChanged();
  int TabWidth() const { return FTabWidth; }
  // Clamped to 1..256.
  void SetTabWidth(int width);
  // Tab and Shift+Tab edit the text instead of moving the focus.
  bool WantTabs = false;
  TSynBorderStyle BorderStyle() const { return FBorderStyle; }
  void SetBorderStyle(TSynBorderStyle style);
  TSpecialLineColorsEvent OnSpecialLineColors;

  // --- View ---
  int TopLine() const { return FTopLine; }
  void SetTopLine(int line);
  int LeftChar() const { return FLeftChar; }
  void SetLeftChar(int column);
  // Whole lines and columns that fit into the text area.
  int LinesInWindow() const;
  int CharsInWindow() const;
  int LineHeight() const { return FLineHeight; }
  int CharWidth() const { return FCharWidth; }
  // The left edge of the text area (the gutter's width).
  int GutterWidth() const;
  // Scrolls so that the caret is in view.
  void EnsureCursorPosVisible();
  // The buffer position under a client point of the text area, and the client point of a
  // position's top left corner.
  TBufferCoord PixelsToRowColumn(int x, int y) const;
  plat::TPoint RowColumnToPixels(TBufferCoord position) const;
  // Repaints one line (1-based) or all of them.
  void InvalidateLine(int line);
  // The screen column (1-based) of a position, tabs expanded, and back.
  int BufferToDisplayX(TBufferCoord position) const;
  int DisplayToBufferX(int line, int displayX) const;

  // The range state at the end of a 0-based line, when it is up to date; false when the line is
  // still marked for a new scan (or there is no highlighter).
  bool LineEndRange(int index, TSynRange& range) const;

  // --- Overrides of the scroll panel ---
  void PaintContent(plat::TCanvas& canvas) override;
  void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) override;
  void ClientResized() override;
  void Recalculate() override;
  void FocusChanged() override;
  void WndProc(plat::TMessage& message) override;

 protected:
  void KeyPress(char& key) override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  struct TToken {
    int Pos;
    int Len;
    TSynHighlighterAttributes* Attr;
  };
  // The tokens of a line scanned lately, kept while the line is near the view so that a line
  // painted again (a part of it scrolled back into view) is not scanned again.
  struct TCachedLine {
    TSynRange Start = 0;
    std::string Text;
    std::vector<TToken> Tokens;
  };

  // The keys the editor takes for itself before any parent or shortcut sees them.
  bool WantsKey(std::uint16_t key, plat::TShiftState shift) const;
  void ExecuteKey(std::uint16_t key, plat::TShiftState shift);
  // The 0-based band of lines whose tokens are kept.
  bool InCacheBand(int index) const;
  void PruneCache();

  // The one edit primitive: replaces the text between two positions; answers the end of the
  // inserted text. Keeps the line states, marks the changed line and repaints.
  TBufferCoord ReplaceRange(TBufferCoord from, TBufferCoord to, const std::string& text);
  std::string TextRange(TBufferCoord from, TBufferCoord to) const;
  // An edit that enters the undo list.
  void EditText(TBufferCoord from, TBufferCoord to, const std::string& text, bool typed);
  void AddUndo(TSynEditUndoList::TEntry entry);
  void TextChanged();
  TBufferCoord Clamp(TBufferCoord position) const;
  void MoveCaret(TBufferCoord position, bool extend);
  void DeleteBackward(bool word);
  void DeleteForward(bool word);
  TBufferCoord WordStart(TBufferCoord position) const;
  TBufferCoord WordEnd(TBufferCoord position) const;
  TBufferCoord NextWord(TBufferCoord position) const;
  TBufferCoord PrevWord(TBufferCoord position) const;

  // Colouring.
  void ResetStates();
  // Brings the states up to date above a 0-based line (scanning what is marked).
  void ValidateStatesUpTo(int index);
  // Scans a line from the state at the end of the line above, keeps its end state and the
  // marking below it; the tokens go to `tokens` when given.
  void ScanLine(int index, std::vector<TToken>* tokens);
  TSynRange StartRange(int index) const;

  void UpdateMetrics();
  void UpdateScrollBars();
  void UpdateCaret();
  void PaintLine(plat::TCanvas& canvas, int index, const plat::TRect& rect);
  void PaintGutter(plat::TCanvas& canvas, int first, int last, const plat::TRect& clip);
  void MouseSelect(int x, int y, bool extend);

  std::vector<std::string> FLines;
  // Per line: the state at its end and whether it waits for a new scan.
  std::vector<TSynRange> FRanges;
  std::vector<std::uint8_t> FDirty;
  std::unordered_map<int, TCachedLine> FTokenCache;
  int FMaxDisplayLen = 0;  // the widest line in columns, as the last recalculation found it
  int FFirstDirty = 0;  // the first line marked (LineCount() when none is)
  // The 0-based lines the paint under way draws, top down (none outside a paint): a line whose
  // start state changes there is drawn by it anyway and needs no second paint.
  int FPaintFirst = 0;
  int FPaintLast = -1;
  TBufferCoord FCaret;
  TBufferCoord FAnchor;
  int FCaretDisplayX = 1;  // the column up and down keys keep
  int FTopLine = 1;
  int FLeftChar = 1;
  // The family the text is drawn with: the font's own when monospaced, else a monospaced one.
  std::string FFaceName;
  int FLineHeight = 16;
  int FCharWidth = 8;
  int FTabWidth = 8;
  plat::TColor FActiveLineColor = plat::clNone;
  TSynBorderStyle FBorderStyle = TSynBorderStyle::bsSingle;
  TSynGutter FGutter;
  TSynEditUndoList FUndoList;
  TSynCustomHighlighter* FHighlighter = nullptr;
  std::uint32_t FHighlighterChanges = 0;
  TSynEditSearch* FSearchEngine = nullptr;
  bool FMouseSelecting = false;
  int FUndoGroup = 0;  // entries of one group (a replace of all) are undone together
  bool FGrouping = false;
};

}  // namespace kr
