// The text of a control: its caption, the value of an edit field, a column title, a tree cell, a
// menu item's caption, a report label. The text container keeps the text with its style flags,
// font and margins, breaks it into lines for a width, measures it, paints it with alignment,
// ellipsis, shadow and a highlighted selection, saves the settings changed from the owner's
// defaults, and edits the text in place with a caret (text_edit.cpp). SetText is the one call by
// which text is put into controls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/canvas.h"
#include "platform/gui/font.h"
#include "platform/gui/messages.h"
#include "ui/controls/containers.h"

namespace kr::plat {
class TWinControl;
}

namespace kr {

// Text style flags (bits of TKRTextContainer::TextStyle).
using TTextStyle = std::uint16_t;
constexpr TTextStyle tsVertAlignTop = 1 << 0;
constexpr TTextStyle tsVertAlignCenter = 1 << 1;
constexpr TTextStyle tsVertAlignBottom = 1 << 2;
constexpr TTextStyle tsHorizAlignLeft = 1 << 3;
constexpr TTextStyle tsHorizAlignCenter = 1 << 4;
constexpr TTextStyle tsHorizAlignRight = 1 << 5;
constexpr TTextStyle tsWordWrap = 1 << 6;
constexpr TTextStyle tsEllipsis = 1 << 7;
constexpr TTextStyle tsActive = 1 << 8;
constexpr TTextStyle tsIgnoreSize = 1 << 9;
constexpr TTextStyle tsSemiMultiline = 1 << 10;
constexpr TTextStyle tsShadow = 1 << 11;
constexpr TTextStyle tsMultiline = 1 << 12;
constexpr TTextStyle tsVertical = 1 << 13;

// ModifyFlags bits of the text container.
constexpr std::uint8_t tmfText = 1;
constexpr std::uint8_t tmfTextStyle = 2;
constexpr std::uint8_t tmfFont = 4;
constexpr std::uint8_t tmfMargins = 8;

// End flags of an in-place edit.
constexpr std::uint8_t efCancel = 0;
constexpr std::uint8_t efAccepted = 1;  // the user confirmed the edit
constexpr std::uint8_t efKeepText = 2;  // the edited text stays (cleared when it did not change)
constexpr std::uint8_t efEnterKey = 4;  // ended by the Enter key
constexpr std::uint8_t efAccept = 3;
constexpr std::uint8_t efAcceptEnter = 7;

// One displayed line: 1-based start in the text, characters, pixels.
struct TKRLineRec {
  std::int32_t Start = 1;
  std::int32_t Length = 0;
  std::int32_t Width = 0;
  friend bool operator==(const TKRLineRec&, const TKRLineRec&) = default;
};

// The line layout of a text for one width and style.
struct TKRLinesInfo {
  std::vector<TKRLineRec> Lines;
  std::int32_t BuiltWidth = 0;  // the width it was built for
  std::int32_t MaxWidth = 0;    // the widest line
  std::int32_t LineHeight = 0;  // the height of "A"
};

// Present while the container draws or measures (nesting brackets).
struct TTextDrawContext {
  plat::TCanvas* Canvas = nullptr;
  std::int32_t Nesting = 0;
  plat::TRect TextRect;  // the area of the text when no paint rectangle is given
  const plat::TFont* PrevFont = nullptr;
  bool FontSelected = false;
  plat::TColor PrevTextColor = plat::clNone;
};

class TKRTextContainer;

// What the owner gives for editing: the canvas to measure on, the window of the caret and the
// rectangle in which the text lies.
struct TTextOwnerInfo {
  plat::TCanvas* Canvas = nullptr;
  plat::TWinControl* Window = nullptr;  // receives the caret
  std::function<void(TKRTextContainer* container, plat::TRect& rect)> OnGetTextRect;
};

// Present while an edit runs.
struct TTextEditContext {
  std::int32_t CaretX = 0;  // column in the caret's line
  std::int32_t CaretY = 0;  // line index
  std::int32_t CaretPixelX = 0;
  std::int32_t SelAnchor = 0;  // 1-based positions; equal: no selection
  std::int32_t SelEnd = 0;
  bool MouseDown = false;
  std::string SavedText;
  TTextStyle SavedStyle = 0;
};

class TKRTextContainer : public TKRCustomContainer {
 public:
  // Margins (2, 0, 2, 0), DisplayTemplate "*".
  TKRTextContainer();
  // Ends an edit without restoring or announcing, lets go of the font (freed when owned).
  ~TKRTextContainer() override;

  // --- Content and settings ---
  const std::string& Text() const { return FText; }
  void SetText(const std::string& text);
  TTextStyle TextStyle() const { return FTextStyle; }
  void SetTextStyle(TTextStyle value);
  plat::TFont* Font() const { return FFont; }
  // Takes the font without owning it and listens to its changes; announces nothing.
  void SetFont(plat::TFont* font);
  bool OwnsFont = false;
  bool Modified = false;
  const plat::TRect& Margins() const { return FMargins; }
  void SetMargins(const plat::TRect& value);
  std::uint8_t ModifyFlags = 0;
  std::string DisplayTemplate = "*";
  bool WholeTextMode = false;
  bool UseTextColor = false;
  plat::TColor TextColor = 0;
  char SkipChar = 0;
  char PasswordChar = 0;

  // Drops the line layout and announces a change even when nothing else changed.
  void DropLayout();
  // SetText with the text shaped by DisplayTemplate / Text with the template taken off.
  void SetFormattedText(const std::string& text);
  std::string GetUnformattedText() const;
  // The text as DisplayTemplate shapes it (what SetFormattedText would show); raises for a text
  // the template refuses.
  std::string FormattedText(const std::string& text) const;
  TTextOwnerInfo& GetOwnerInfo();
  bool HasOwnerInfo() const { return FOwnerInfo != nullptr; }

  // --- Measuring and painting ---
  // The unwrapped text's size; an empty text is 0 wide and one "A" high.
  plat::TSize GetTextSize(plat::TCanvas& canvas);
  // The size the owner must give the text in its content rectangle, margins included.
  plat::TSize MeasureText(plat::TCanvas& canvas, const plat::TRect& rect);
  // Whether the point lies in the text rectangle computed for the rectangle.
  bool HitTest(plat::TCanvas& canvas, const plat::TRect& rect, plat::TPoint point);
  void Paint(plat::TCanvas& canvas, const plat::TRect& rect) override;
  void Clear() override { SetText(std::string()); }
  bool IsEmpty() const override { return FText.empty(); }
  // Text, font properties, style, margins and ModifyFlags of another text container, announced
  // once.
  void Assign(const TObject* source) override;
  void SaveToSaver(TComponentSaver& saver) override;
  void LoadFromSaver(TComponentSaver& saver) override;

  // --- Drawing brackets and layout (also used by the editing half) ---
  void BeginDraw(plat::TCanvas& canvas);
  void EndDraw();
  TTextDrawContext* DrawContext() const { return FDrawContext.get(); }
  // The text rectangle inside R: margins off, vertical alignment, tsActive.
  plat::TRect GetTextRect(const plat::TRect& rect);
  // The text block's size for a rectangle and style.
  plat::TSize MeasureLines(const plat::TRect& rect, TTextStyle style);
  // Builds (or reuses) the layout for a width and style; needs an open drawing bracket.
  TKRLinesInfo& BuildLines(std::int32_t width, TTextStyle style);
  const TKRLinesInfo* Lines() const { return FLines.get(); }
  // Line i's rectangle inside the text rectangle T.
  plat::TRect LineRect(int index, const plat::TRect& textRect) const;
  void DrawLines(const plat::TRect& textRect);
  void DrawLine(const plat::TRect& rect, std::int32_t start, std::int32_t length,
                std::uint32_t flags);
  // The text as displayed: every character replaced by PasswordChar when it is set.
  std::string MaskText(std::string_view text) const;
  std::string MaskText() const { return MaskText(FText); }
  // DT_ flags for the system text drawing.
  std::uint32_t TextStyleToDrawFlags(TTextStyle style) const;

  // --- Editing in place (text_edit.cpp) ---
  // "Для редакции необходима панель-владелец" without owner information.
  void StartEdit();
  // False when no edit runs; the flags may be changed (bit 1 cleared for an unchanged text).
  bool EndEdit(std::uint8_t& flags);
  bool AcceptEdit();
  bool CancelEdit();
  bool IsEditing() const { return FEditContext != nullptr; }
  const TTextEditContext* EditContext() const { return FEditContext.get(); }
  void SelectAll();
  std::string GetSelectedText() const;
  void InsertText(std::string_view text);
  // False when a change handler freed the container (nothing of it may be touched then).
  bool DeleteSelection();
  // The owner's entry for keyboard and mouse messages while editing; Result 1 where handled.
  void HandleMessage(plat::TMessage& message);
  void SetCaret(std::int32_t x, std::int32_t y);
  void SetCaretToPos(std::int32_t pos);
  std::int32_t CaretPos() const;
  void PointToCaret(plat::TPoint point);
  std::int32_t NearestEditablePos(std::int32_t pos, std::int32_t fallback) const;
  bool IsEditablePos(std::int32_t pos) const;
  // One edit step at the caret (moved); answers whether it was accepted.
  bool EditText(std::string& text, char key, std::int32_t count, std::int32_t& caret);

  std::function<void(TKRTextContainer* container)> OnTextChanged;
  std::function<void(TKRTextContainer* container, std::uint8_t& flags)> OnEditEnd;

 protected:
  void DoChange() override;

 private:
  void FontChanged();
  void DoTextChanged();
  // False when a handler of the change freed the container (with its control).
  bool MarkModified();
  void UpdateSelection(std::int32_t oldPos, bool shift);
  void StopEdit();  // the destructor's end of an edit: nothing restored or announced
  // Editing helpers; the layout ones need an open drawing bracket.
  plat::TRect EditTextRect();
  TKRLinesInfo& EditLines();
  std::int32_t EditCaretPos();
  void ShowCaretAtPos(std::int32_t pos);
  // False when a handler of the change freed the container.
  bool StoreEditedText(const std::string& text, std::int32_t caret);
  void EditKeyDown(plat::TMessage& message, std::uint16_t key, std::uint16_t shift);

  // What a line layout depends on besides the text, style and width: the font that measured it,
  // the password character and whether it was wrapped.
  struct TLayoutKey {
    std::string FontName;
    std::int32_t FontHeight = 0;
    std::uint8_t FontStyle = 0;
    char PasswordChar = 0;
    bool Wrapped = false;
    friend bool operator==(const TLayoutKey&, const TLayoutKey&) = default;
  };
  TLayoutKey CurrentLayoutKey(bool wrapped) const;
  // The canvas of the open drawing bracket (raises without one).
  plat::TCanvas& DrawCanvas() const;
  void ListenToFont();
  void ReleaseFont();   // stops listening, frees an owned font
  void MakeOwnFont();   // a font of the container's own when it has none
  void DropLines();     // forgets the line layout and the widest word
  // Expires when the container is freed (made on first request): an edit step that runs the
  // change handlers, which may free the control and the container with it, keeps a weak copy
  // and touches the container no more once it has expired.
  std::weak_ptr<const void> LifeToken();
  std::shared_ptr<const void> FLife;

  std::string FText;
  TTextStyle FTextStyle = 0;
  plat::TFont* FFont = nullptr;
  plat::TRect FMargins{2, 0, 2, 0};
  std::unique_ptr<TTextOwnerInfo> FOwnerInfo;
  std::unique_ptr<TKRLinesInfo> FLines;
  // The dropped layout, refilled by the next BuildLines: a text changed for every frame (a grid
  // cell's) is laid out again without new allocations.
  std::unique_ptr<TKRLinesInfo> FSpareLines;
  TLayoutKey FLayoutKey;
  // The widest word of a wrapped text (its widest line when wrapped to one pixel), measured for
  // FWidestWordKey: kept apart from the lines, so that measuring a wrapped text's minimum size
  // does not throw away the lines laid out for its real width on every call. -1: not measured.
  std::int32_t FWidestWord = -1;
  TLayoutKey FWidestWordKey;
  std::unique_ptr<TTextDrawContext> FDrawContext;
  std::unique_ptr<TTextEditContext> FEditContext;
};

}  // namespace kr
