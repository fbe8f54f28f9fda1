// Editing in place, the second half of the text container: the caret in the owner's window, its
// movement by keys and mouse, the selection, insertion and deletion (CR LF counts as one
// character), acceptance and cancelling, and the value mask that decides where the caret may
// stand and how typed characters land when a display template is set.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/base/errors.h"
#include "functionals/core/value_templates.h"
#include "platform/gui/application.h"
#include "platform/gui/input.h"
#include "platform/gui/keys.h"
#include "platform/gui/win_control.h"
#include "ui/controls/text_container.h"

namespace kr {

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';
// The key code of the edit step that removes characters without inserting any.
constexpr char kKeyDelete = kMaskKeyDelete;
constexpr char kKeyBackspace = kMaskKeyBackspace;

// Digits and every character above 64 (Latin and Cyrillic letters, brackets, the underscore).
bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || u > 64;
}

bool IsAnyTemplate(const std::string& templateText) { return templateText == "*"; }

// The character at a 1-based position; 0 outside the text.
char CharAt(std::string_view text, std::int32_t pos) {
  return pos >= 1 && pos <= static_cast<std::int32_t>(text.size()) ? text[pos - 1] : '\0';
}

// One caret step over the text; answers the position itself when the step cannot move. A CR LF
// pair is passed in one step.
std::int32_t StepLeft(std::string_view text, std::int32_t p) {
  if (p <= 1) return p;
  --p;
  if (CharAt(text, p) == kLF && CharAt(text, p - 1) == kCR) --p;
  return p;
}

std::int32_t StepRight(std::string_view text, std::int32_t p) {
  if (p > static_cast<std::int32_t>(text.size())) return p;
  ++p;
  if (CharAt(text, p - 1) == kCR && CharAt(text, p) == kLF) ++p;
  return p;
}

// To the start of the previous word: at least one step, over the separators, then over the word.
std::int32_t WordLeft(std::string_view text, std::int32_t p) {
  if (p <= 1) return p;
  --p;
  while (p > 1 && !IsWordChar(CharAt(text, p))) --p;
  while (p > 1 && IsWordChar(CharAt(text, p - 1))) --p;
  return p;
}

// To the start of the next word: over the rest of this word, then over the separators.
std::int32_t WordRight(std::string_view text, std::int32_t p) {
  const auto length = static_cast<std::int32_t>(text.size());
  while (p <= length && IsWordChar(CharAt(text, p))) ++p;
  while (p <= length && !IsWordChar(CharAt(text, p))) ++p;
  return p;
}

plat::TInput& Input() { return plat::Application().Input(); }

// A drawing bracket on the owner's canvas for the length of a block.
class TOwnerDraw {
 public:
  explicit TOwnerDraw(TKRTextContainer& container) : FContainer(container) {
    container.BeginDraw(*container.GetOwnerInfo().Canvas);
  }
  ~TOwnerDraw() { FContainer.EndDraw(); }
  TOwnerDraw(const TOwnerDraw&) = delete;
  TOwnerDraw& operator=(const TOwnerDraw&) = delete;

 private:
  TKRTextContainer& FContainer;
};

}  // namespace

// --- Start and end ---

void TKRTextContainer::StartEdit() {
  // The caret needs a window and measuring needs a canvas: an owner without them cannot edit.
  if (!FOwnerInfo || !FOwnerInfo->Canvas || !FOwnerInfo->Window) {
    RaiseError("Для редакции необходима панель-владелец");
  }
  if (IsEditing()) return;
  Modified = false;
  TOwnerDraw draw(*this);
  auto context = std::make_unique<TTextEditContext>();
  context->SavedText = FText;
  context->SavedStyle = FTextStyle;
  FEditContext = std::move(context);
  try {
    SetTextStyle(FTextStyle & ~tsEllipsis);
    const TKRLinesInfo& lines = EditLines();
    Input().CreateCaret(FOwnerInfo->Window, 1, std::max(lines.LineHeight, 1));
    Input().ShowCaret();
    SetCaret(0, 0);
  } catch (...) {
    // An owner whose change handler or text rectangle fails leaves no half-started edit.
    StopEdit();
    throw;
  }
}

bool TKRTextContainer::EndEdit(std::uint8_t& flags) {
  if (!IsEditing()) return false;
  if (FText == FEditContext->SavedText) flags &= ~efKeepText;
  if (!(flags & efKeepText)) {
    BeginUpdate();
    SetText(FEditContext->SavedText);
    EndUpdate(false);
    Modified = false;
    DoTextChanged();
  }
  StopEdit();
  Change();
  if (OnEditEnd) OnEditEnd(this, flags);
  return true;
}

bool TKRTextContainer::AcceptEdit() {
  std::uint8_t flags = efAccept;
  return EndEdit(flags);
}

bool TKRTextContainer::CancelEdit() {
  std::uint8_t flags = efCancel;
  return EndEdit(flags);
}

void TKRTextContainer::StopEdit() {
  if (!FEditContext) return;
  auto& app = plat::Application();
  if (app.Initialized()) app.Input().DestroyCaret();
  FTextStyle = FEditContext->SavedStyle;
  FEditContext.reset();
}

// --- Layout and caret ---

plat::TRect TKRTextContainer::EditTextRect() { return GetTextRect(FDrawContext->TextRect); }

TKRLinesInfo& TKRTextContainer::EditLines() {
  return BuildLines(std::max(0, EditTextRect().Width()), FTextStyle);
}

std::int32_t TKRTextContainer::EditCaretPos() {
  if (!FEditContext) return 1;
  TOwnerDraw draw(*this);
  const auto& lines = EditLines().Lines;
  if (lines.empty()) return 1;
  const auto last = static_cast<std::int32_t>(lines.size()) - 1;
  const TKRLineRec& line = lines[static_cast<std::size_t>(std::clamp(FEditContext->CaretY, 0, last))];
  const std::int32_t pos = line.Start + std::clamp(FEditContext->CaretX, 0, line.Length);
  return std::clamp(pos, 1, static_cast<std::int32_t>(FText.size()) + 1);
}

std::int32_t TKRTextContainer::CaretPos() const {
  // The layout is a cache that every announced change drops; it is built again here.
  return const_cast<TKRTextContainer*>(this)->EditCaretPos();
}

void TKRTextContainer::SetCaret(std::int32_t x, std::int32_t y) {
  if (!FEditContext) return;
  TOwnerDraw draw(*this);
  TTextEditContext& edit = *FEditContext;
  const plat::TRect textRect = EditTextRect();
  const TKRLinesInfo& layout = EditLines();
  const auto count = static_cast<std::int32_t>(layout.Lines.size());
  plat::TCanvas& canvas = *FDrawContext->Canvas;
  const auto lineText = [&](std::int32_t index) {
    const TKRLineRec& line = layout.Lines[static_cast<std::size_t>(index)];
    return MaskText(std::string_view(FText).substr(static_cast<std::size_t>(line.Start - 1),
                                                    static_cast<std::size_t>(line.Length)));
  };
  if (x != edit.CaretX) {
    if (count > 0) {
      const std::int32_t index = std::clamp(y, 0, count - 1);
      const std::string text = lineText(index);
      x = std::clamp(x, 0, static_cast<std::int32_t>(text.size()));
      edit.CaretPixelX = canvas.TextWidth(std::string_view(text).substr(0, static_cast<std::size_t>(x)));
    } else {
      x = 0;
      edit.CaretPixelX = 0;
    }
  }
  if (y != edit.CaretY && count > 0) {
    y = std::clamp(y, 0, count - 1);
    const std::string text = lineText(y);
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t fit = 0;
    canvas.TextExtentEx(text, edit.CaretPixelX, &fit);
    fit = std::clamp(fit, 0, length);
    x = fit;
    if (fit < length - 1) {
      const std::string_view view(text);
      const std::int32_t e0 = canvas.TextWidth(view.substr(0, static_cast<std::size_t>(fit)));
      const std::int32_t e1 = canvas.TextWidth(view.substr(0, static_cast<std::size_t>(fit) + 1));
      if (edit.CaretPixelX >= (e0 + e1) / 2) x = fit + 1;
    }
  }
  if (count == 0) {
    x = 0;
    y = 0;
  }
  // The caret stands at the left edge of its line plus its pixel offset; an empty text has no
  // line, so its place is where a line of no width would stand.
  plat::TPoint at;
  if (count > 0) {
    y = std::clamp(y, 0, count - 1);
    const plat::TRect line = LineRect(y, textRect);
    at = {line.Left + edit.CaretPixelX, line.Top};
  } else {
    std::int32_t left = textRect.Left;
    if (FTextStyle & tsHorizAlignCenter) {
      left += std::max(0, textRect.Width()) / 2;
    } else if (FTextStyle & tsHorizAlignRight) {
      left = textRect.Right;
    }
    at = {left, textRect.Top};
  }
  Input().SetCaretPos(at);
  edit.CaretX = x;
  edit.CaretY = y;
}

void TKRTextContainer::SetCaretToPos(std::int32_t pos) {
  if (!FEditContext) return;
  TOwnerDraw draw(*this);
  const auto& lines = EditLines().Lines;
  if (lines.empty()) {
    SetCaret(0, 0);
    return;
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].Start + lines[i].Length >= pos) {
      SetCaret(pos - lines[i].Start, static_cast<std::int32_t>(i));
      return;
    }
  }
  SetCaret(lines.back().Length, static_cast<std::int32_t>(lines.size()) - 1);
}

// After an edit or a jump the column is measured anew on the target line, so the remembered
// pixel place is that of the new position.
void TKRTextContainer::ShowCaretAtPos(std::int32_t pos) {
  if (!FEditContext) return;
  FEditContext->CaretX = -1;
  SetCaretToPos(pos);
}

void TKRTextContainer::PointToCaret(plat::TPoint point) {
  if (!FEditContext) return;
  TOwnerDraw draw(*this);
  const plat::TRect textRect = EditTextRect();
  const TKRLinesInfo& layout = EditLines();
  const auto count = static_cast<std::int32_t>(layout.Lines.size());
  if (count == 0) {
    SetCaret(0, 0);
    return;
  }
  const std::int32_t height = std::max(layout.LineHeight, 1);
  const std::int32_t index = std::clamp((point.Y - textRect.Top) / height, 0, count - 1);
  const TKRLineRec& line = layout.Lines[static_cast<std::size_t>(index)];
  const std::int32_t distance = point.X - LineRect(index, textRect).Left;
  std::int32_t column = 0;
  if (distance > 0) {
    const std::string text =
        MaskText(std::string_view(FText).substr(static_cast<std::size_t>(line.Start - 1),
                                                static_cast<std::size_t>(line.Length)));
    FDrawContext->Canvas->TextExtentEx(text, distance, &column);
  }
  FEditContext->CaretX = -1;
  SetCaret(column, index);
}

bool TKRTextContainer::IsEditablePos(std::int32_t pos) const {
  if (IsAnyTemplate(DisplayTemplate)) return true;
  return IsMaskEditablePos(DisplayTemplate, FText, pos);
}

std::int32_t TKRTextContainer::NearestEditablePos(std::int32_t pos, std::int32_t fallback) const {
  const auto length = static_cast<std::int32_t>(FText.size());
  pos = std::clamp(pos, 1, length + 1);
  if (IsAnyTemplate(DisplayTemplate)) return pos;
  for (std::int32_t step = 0; pos - step >= 1 || pos + step <= length; ++step) {
    if (pos - step >= 1 && IsEditablePos(pos - step)) return pos - step;
    if (step > 0 && pos + step <= length && IsEditablePos(pos + step)) return pos + step;
  }
  return fallback;
}

// --- Selection ---

void TKRTextContainer::UpdateSelection(std::int32_t oldPos, bool shift) {
  TTextEditContext& edit = *FEditContext;
  if (shift) {
    if (oldPos != edit.SelEnd) edit.SelAnchor = oldPos;
    edit.SelEnd = EditCaretPos();
    Change();
  } else if (edit.SelAnchor != edit.SelEnd) {
    edit.SelAnchor = edit.SelEnd = 0;
    Change();
  }
}

void TKRTextContainer::SelectAll() {
  if (!FEditContext) return;
  FEditContext->SelAnchor = 1;
  FEditContext->SelEnd = static_cast<std::int32_t>(FText.size()) + 1;
  Change();
  ShowCaretAtPos(static_cast<std::int32_t>(FText.size()) + 1);
}

std::string TKRTextContainer::GetSelectedText() const {
  if (!FEditContext) return {};
  const auto end = static_cast<std::int32_t>(FText.size()) + 1;
  const std::int32_t from = std::clamp(std::min(FEditContext->SelAnchor, FEditContext->SelEnd), 1, end);
  const std::int32_t to = std::clamp(std::max(FEditContext->SelAnchor, FEditContext->SelEnd), 1, end);
  return FText.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(to - from));
}

// --- Edit steps ---

bool TKRTextContainer::EditText(std::string& text, char key, std::int32_t count,
                                std::int32_t& caret) {
  if (!IsAnyTemplate(DisplayTemplate)) {
    // The value mask answers true only for some kinds even when it changed the text, so a step
    // that changed the text or moved the caret counts as accepted too.
    const std::string before = text;
    int at = caret;
    const bool accepted = EditByMask(DisplayTemplate, text, key, count, at);
    const bool moved = at != caret;
    caret = at;
    return accepted || moved || text != before;
  }
  const auto length = [&] { return static_cast<std::int32_t>(text.size()); };
  caret = std::clamp(caret, 1, length() + 1);
  if (count > 0) {
    text.erase(static_cast<std::size_t>(caret - 1),
               static_cast<std::size_t>(std::min(count, length() - caret + 1)));
  }
  const auto code = static_cast<unsigned char>(key);
  if (code >= 32 || key == kCR || key == kLF) {
    text.insert(static_cast<std::size_t>(caret - 1), 1, key);
    ++caret;
  } else if (key == kKeyDelete && count == 0) {
    if (caret <= length()) {
      const bool pair = CharAt(text, caret) == kCR && CharAt(text, caret + 1) == kLF;
      text.erase(static_cast<std::size_t>(caret - 1), pair ? 2 : 1);
    }
  } else if (key == kKeyBackspace) {
    if (caret > 1) {
      const char removed = CharAt(text, caret - 1);
      text.erase(static_cast<std::size_t>(caret - 2), 1);
      --caret;
      if (removed == kLF && CharAt(text, caret - 1) == kCR) {
        text.erase(static_cast<std::size_t>(caret - 2), 1);
        --caret;
      }
    }
  }
  return true;
}

std::weak_ptr<const void> TKRTextContainer::LifeToken() {
  if (!FLife) FLife = std::make_shared<const char>(0);
  return FLife;
}

bool TKRTextContainer::MarkModified() {
  ModifyFlags |= tmfText;
  Modified = true;
  const std::weak_ptr<const void> life = LifeToken();
  DoTextChanged();
  if (life.expired()) return false;
  Change();
  return !life.expired();
}

// The text of an accepted step becomes the container's own (announced as an edit, not as a new
// text from outside) and the caret goes to where the step left it.
bool TKRTextContainer::StoreEditedText(const std::string& text, std::int32_t caret) {
  FText = text;
  if (!MarkModified()) return false;
  if (FEditContext) ShowCaretAtPos(caret);
  return true;
}

void TKRTextContainer::InsertText(std::string_view text) {
  if (!FEditContext) return;
  if (!DeleteSelection()) return;
  std::string edited = FText;
  std::int32_t caret = EditCaretPos();
  bool accepted = false;
  for (const char c : text) accepted = EditText(edited, c, 0, caret) || accepted;
  if (accepted) {
    StoreEditedText(edited, caret);
  } else {
    ShowCaretAtPos(caret);
  }
}

bool TKRTextContainer::DeleteSelection() {
  if (!FEditContext) return true;
  TTextEditContext& edit = *FEditContext;
  const auto end = static_cast<std::int32_t>(FText.size()) + 1;
  const std::int32_t from = std::clamp(std::min(edit.SelAnchor, edit.SelEnd), 1, end);
  const std::int32_t to = std::clamp(std::max(edit.SelAnchor, edit.SelEnd), 1, end);
  if (from >= to) return true;
  std::string edited = FText;
  std::int32_t caret = from;
  EditText(edited, kKeyDelete, to - from, caret);
  edit.SelAnchor = edit.SelEnd = caret;
  return StoreEditedText(edited, caret);
}

// --- Messages ---

// The window layer sends no separate key-down notification ahead of WM_KEYDOWN: the keys that
// the notification takes (Ctrl+A, Esc, Enter) are taken first from WM_KEYDOWN itself, and a key
// marked handled makes no character message.
void TKRTextContainer::HandleMessage(plat::TMessage& message) {
  if (!FEditContext) return;
  switch (message.Msg) {
    case plat::WM_KEYDOWN:
    case plat::WM_SYSKEYDOWN: {
      plat::TShiftState shift = plat::GetShiftState() & (plat::ssShift | plat::ssCtrl);
      if (message.LParam & (plat::LPARAM{1} << 29)) shift |= plat::ssAlt;
      EditKeyDown(message, static_cast<std::uint16_t>(message.WParam), shift);
      return;
    }
    case plat::WM_CHAR: {
      const char c = static_cast<char>(message.WParam);
      if (SkipChar != 0 && c == SkipChar) {
        SkipChar = 0;
        return;
      }
      if (c == kCR) {
        if (FTextStyle & (tsSemiMultiline | tsMultiline)) InsertText("\r\n");
        return;
      }
      if (static_cast<unsigned char>(c) < 32) return;
      InsertText(std::string_view(&c, 1));
      return;
    }
    case plat::WM_LBUTTONDOWN:
    case plat::WM_LBUTTONDBLCLK: {
      TTextEditContext& edit = *FEditContext;
      edit.MouseDown = true;
      const std::int32_t before = EditCaretPos();
      PointToCaret(plat::LParamToPoint(message.LParam));
      const std::int32_t pressed = EditCaretPos();
      const std::int32_t pos = NearestEditablePos(pressed, before);
      if (pos != pressed) ShowCaretAtPos(pos);
      edit.SelAnchor = edit.SelEnd = EditCaretPos();
      Change();
      return;
    }
    case plat::WM_MOUSEMOVE: {
      TTextEditContext& edit = *FEditContext;
      if (!edit.MouseDown) return;
      // A release that went elsewhere (another window took the mouse) ends the drag too.
      if (!(message.WParam & plat::MK_LBUTTON)) {
        edit.MouseDown = false;
        return;
      }
      PointToCaret(plat::LParamToPoint(message.LParam));
      edit.SelEnd = EditCaretPos();
      Change();
      message.Result = 1;
      return;
    }
    case plat::WM_LBUTTONUP:
      FEditContext->MouseDown = false;
      return;
    default:
      return;
  }
}

void TKRTextContainer::EditKeyDown(plat::TMessage& message, std::uint16_t key,
                                   std::uint16_t shift) {
  const plat::TShiftState modifiers = shift & (plat::ssShift | plat::ssCtrl | plat::ssAlt);
  // What the key-down notification takes before the owner's own key handling.
  if (key == 'A' && modifiers == plat::ssCtrl) {
    SelectAll();
    message.Result = 1;
    return;
  }
  if (key == plat::VK_ESCAPE && modifiers == 0) {
    if (CancelEdit()) message.Result = 1;
    return;
  }
  if (key == plat::VK_RETURN) {
    message.Result = 1;
    const bool ctrlAlone = modifiers == plat::ssCtrl;
    std::uint8_t flags = efAcceptEnter;
    if (FTextStyle & tsMultiline) {
      // Plain Enter goes on to make its character, which inserts the line break.
      if (ctrlAlone) {
        EndEdit(flags);
      } else {
        message.Result = 0;
      }
    } else if (FTextStyle & tsSemiMultiline) {
      if (ctrlAlone) {
        InsertText("\r\n");
      } else {
        EndEdit(flags);
      }
    } else if (modifiers != 0) {
      message.Result = 0;
    } else {
      EndEdit(flags);
    }
    return;
  }

  TTextEditContext& edit = *FEditContext;
  const bool extend = (modifiers & plat::ssShift) != 0;
  const auto length = static_cast<std::int32_t>(FText.size());
  switch (key) {
    case plat::VK_BACK:
    case plat::VK_DELETE: {
      message.Result = 1;
      if (edit.SelAnchor != edit.SelEnd && !GetSelectedText().empty()) {
        DeleteSelection();
        return;
      }
      std::int32_t caret = EditCaretPos();
      const bool back = key == plat::VK_BACK;
      if (back ? caret <= 1 : caret > length) return;
      std::string edited = FText;
      if (EditText(edited, back ? kKeyBackspace : kKeyDelete, 0, caret)) {
        StoreEditedText(edited, caret);
      }
      return;
    }
    case plat::VK_HOME:
    case plat::VK_END:
    case plat::VK_UP:
    case plat::VK_DOWN: {
      message.Result = 1;
      TOwnerDraw draw(*this);
      const std::int32_t before = EditCaretPos();
      const auto& lines = EditLines().Lines;
      const auto last = std::max<std::int32_t>(0, static_cast<std::int32_t>(lines.size()) - 1);
      const std::int32_t y = std::clamp(edit.CaretY, 0, last);
      if (key == plat::VK_HOME) {
        SetCaret(0, y);
      } else if (key == plat::VK_END) {
        SetCaret(lines.empty() ? 0 : lines[static_cast<std::size_t>(y)].Length, y);
      } else {
        SetCaret(edit.CaretX, std::clamp(y + (key == plat::VK_UP ? -1 : 1), 0, last));
      }
      // A position the template refuses is corrected; an accepted one stays as the keys left
      // it (the end of a wrapped line and the start of the next are the same position).
      const std::int32_t reached = EditCaretPos();
      const std::int32_t pos = NearestEditablePos(reached, before);
      if (pos != reached) ShowCaretAtPos(pos);
      UpdateSelection(before, extend);
      return;
    }
    case plat::VK_LEFT:
    case plat::VK_RIGHT: {
      message.Result = 1;
      TOwnerDraw draw(*this);
      const bool word = (modifiers & plat::ssCtrl) != 0;
      const bool right = key == plat::VK_RIGHT;
      const std::int32_t before = EditCaretPos();
      std::int32_t pos = before;
      while (true) {
        const std::int32_t next = word ? (right ? WordRight(FText, pos) : WordLeft(FText, pos))
                                       : (right ? StepRight(FText, pos) : StepLeft(FText, pos));
        if (next == pos || next < 1 || next > length + 1) {
          pos = before;
          break;
        }
        pos = next;
        if (IsEditablePos(pos)) break;
      }
      if (pos != before) ShowCaretAtPos(pos);
      UpdateSelection(before, extend);
      return;
    }
    default:
      return;
  }
}

}  // namespace kr
