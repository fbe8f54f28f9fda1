/*
 * Builds the items of context menus, keeps them in step with their actions and paints them. An
 * item's look lives in three containers for picture, caption and shortcut text. The factories and
 * ActionChange fill these, and the change handlers of the two texts bring the kind bits, the
 * enabled state and the window layer's caption into line. MeasureItem sizes a row from the same
 * containers, and AdvancedDrawItem paints them. Setting a text can enable an ordinary item again,
 * so a wanted disabled state has to be set after the texts.
 */
#include "ui/actions/popup_menu.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/gui/bitmap.h"
#include "ui/skins/skin_tools.h"

namespace kr {

namespace {

constexpr plat::TColor kIconColumnColor = 0xE0E0E0;
constexpr plat::TColor kSelectionColor = 0xE06828;
constexpr plat::TColor kSeparatorColor = 0xC0C0C0;
constexpr plat::TColor kHeaderBackColor = 0xE0E0E0;

constexpr TKRImageStyle kIconStyle = isStretch | isProportional;
constexpr TTextStyle kCaptionStyle = tsVertAlignCenter | tsHorizAlignLeft;
// As margins, the four numbers are distances from the left, top, right and bottom edges, not
// corners.
constexpr plat::TRect kCaptionMargins{8, 0, 8, 0};
constexpr plat::TRect kHeaderMargins{8, 4, 8, 8};

// Counts the visible, enabled items with an action or a click handler anywhere in the tree
// (also under hidden or disabled parents); `found` keeps the last one.
int CountCommands(const plat::TMenuItem* parent, plat::TMenuItem*& found) {
  int count = 0;
  for (int i = 0; i < parent->Count(); ++i) {
    plat::TMenuItem* item = parent->Items(i);
    if (item->Visible() && item->Enabled() && (item->Action() || item->OnClick)) {
      ++count;
      found = item;
    }
    // The descent does not depend on the test above, so a parent with its own handler counts in
    // addition to its children.
    count += CountCommands(item, found);
  }
  return count;
}

// The menu that owns items put under a parent: the menu itself or a menu item's menu.
plat::TComponent* OwnerForParent(TObject* parent) {
  if (auto* menu = dynamic_cast<plat::TMenu*>(parent)) return menu;
  if (auto* item = dynamic_cast<plat::TMenuItem*>(parent)) return item->GetParentMenu();
  throw plat::EAbort("Передан неверный родитель");
}

void AppendToParent(TObject* parent, plat::TMenuItem* item) {
  if (auto* menu = dynamic_cast<plat::TMenu*>(parent)) {
    menu->Items()->Add(item);
  } else {
    // The unchecked cast relies on OwnerForParent having rejected every other kind of parent
    // first, as CreateUnder does.
    static_cast<plat::TMenuItem*>(parent)->Add(item);
  }
}

}  // namespace

// --- TKRPopupMenu ---

TKRPopupMenu::TKRPopupMenu(plat::TComponent* owner) : plat::TPopupMenu(owner) {
  SetOwnerDraw(true);
}

plat::TMenuItem* TKRPopupMenu::SingleItem() const {
  plat::TMenuItem* found = nullptr;
  // With two or more hits `found` holds merely the last one, so it is handed out for a count of
  // exactly 1.
  return CountCommands(Items(), found) == 1 ? found : nullptr;
}

// --- TKRMenuActionLink ---

void TKRMenuActionLink::SetCaption(const std::string& value) {
  TKRCustomMenuActionLink::SetCaption(value);
  // The container comes after the inherited call because its change handler, CaptionChanged,
  // resets the window layer's caption.
  if (auto* item = dynamic_cast<TKRMenuItem*>(MenuClient())) item->CaptionContainer().SetText(value);
}

void TKRMenuActionLink::SetImageAddr(const std::string& value) {
  if (auto* item = dynamic_cast<TKRMenuItem*>(MenuClient())) {
    item->ImageContainer().SetImageAddr(value);
  }
}

// --- TKRMenuItem ---

TKRMenuItem::TKRMenuItem(plat::TComponent* owner)
    : plat::TMenuItem(owner),
      FImage(std::make_unique<TKRImageContainer>()),
      FCaption(std::make_unique<TKRTextContainer>()),
      FShortCut(std::make_unique<TKRTextContainer>()) {
  FImage->SetStyle(kIconStyle);
  FImage->SetBorder(3);
  FCaption->SetTextStyle(kCaptionStyle);
  FCaption->SetMargins(kCaptionMargins);
  auto font = std::make_unique<plat::TFont>();
  font->SetName("Tahoma");
  font->SetColor(plat::clBlack);
  FCaption->SetFont(font.release());
  FCaption->OwnsFont = true;
  FShortCut->SetTextStyle(tsVertAlignCenter | tsHorizAlignRight);
  FShortCut->SetMargins(kCaptionMargins);
  // Both containers use one font, owned by the caption container. FShortCut is declared after
  // FCaption and so destroyed before it, which keeps the font alive for its second user. Making a
  // header bold changes this same font.
  FShortCut->SetFont(FCaption->Font());
  // The handlers are attached after the set-up above, so that set-up does not run CaptionChanged
  // on a half-built item.
  FCaption->OnChange = [this](TKRCustomContainer*) { CaptionChanged(); };
  FShortCut->OnChange = [this](TKRCustomContainer*) { CaptionChanged(); };
  // A new picture shows on an open menu at once.
  FImage->OnChange = [this](TKRCustomContainer*) { MenuChanged(); };
}

TKRMenuItem::~TKRMenuItem() {
  // Nothing is announced while the parts go.
  FImage->OnChange = nullptr;
  FCaption->OnChange = nullptr;
  FShortCut->OnChange = nullptr;
}

TKRMenuItem* TKRMenuItem::CreateUnder(TObject* parent, plat::TNotifyEvent onClick,
                                      const std::string& caption,
                                      std::unique_ptr<TKRImage> image) {
  // Resolved first, so that a wrong parent raises before an item exists.
  plat::TComponent* owner = OwnerForParent(parent);
  auto item = std::make_unique<TKRMenuItem>(owner);
  if (image) item->FImage->SetImage(std::move(image));
  if (!caption.empty()) item->FCaption->SetText(caption);
  item->OnClick = std::move(onClick);
  AppendToParent(parent, item.get());
  return item.release();  // the parent's tree (and the menu as owner) holds it now
}

TKRMenuItem* TKRMenuItem::CreateWithImage(TObject* parent, plat::TNotifyEvent onClick,
                                          const std::string& caption,
                                          const std::string& imageAddr) {
  TKRMenuItem* item = CreateUnder(parent, std::move(onClick), caption);
  item->FImage->SetImageAddr(imageAddr);
  return item;
}

TKRMenuItem* TKRMenuItem::CreateForAction(TObject* parent, TKRCustomAction* action) {
  TKRMenuItem* item = CreateUnder(parent, nullptr, std::string());
  // The item starts with no texts of its own; ActionChange copies them from the action together
  // with image address, hint and state.
  item->SetAction(action);
  return item;
}

TKRMenuItem* TKRMenuItem::CreateHeader(TObject* parent, const std::string& caption) {
  TKRMenuItem* item = CreateUnder(parent, nullptr, caption);
  item->SetHeader(true);
  return item;
}

TKRMenuItem* TKRMenuItem::CreateSeparator(TObject* parent) {
  // The dash is all that marks a separator: setting it runs CaptionChanged, which sets the kind
  // bit and disables the item.
  return CreateUnder(parent, nullptr, "-");
}

void TKRMenuItem::SetHeader(bool value) {
  if (value == FHeader) return;
  FHeader = value;
  // Only the way into a header is described; clearing the flag keeps the header's looks.
  if (!value) return;
  FImage->SetImageAddr("menuheader");
  // Dropping isProportional lets the picture fill the whole row, whatever its shape.
  FImage->SetStyle(isStretch);
  FImage->SetBorder(0);
  SetGreyed(true);
  plat::TFontStyles style = FCaption->Font()->Style();
  FCaption->Font()->SetStyle(style.Include(plat::fsBold));
  FBackColor = kHeaderBackColor;
  FCaption->SetTextStyle(kCaptionStyle);
  FCaption->SetMargins(kHeaderMargins);
  // Without an icon column the text area starts at the left edge, and the column no longer sets a
  // minimum height in MeasureItem.
  FIconWidth = 0;
  FKind = mkHeader;
  SetEnabled(false);
}

void TKRMenuItem::CaptionChanged() {
  const bool separator = FCaption->Text() == "-";
  // Only the separator bit moves. A header (1) given the text "-" becomes 3 and returns to 1 with
  // the next ordinary caption.
  FKind = separator ? static_cast<std::uint8_t>(FKind | mkSeparator)
                    : static_cast<std::uint8_t>(FKind & ~mkSeparator);
  SetEnabled(!FHeader && !separator);
  // The caption shown lives in the container; the window layer's caption only tells a separator.
  SetCaption(separator ? "-" : "");
  MenuChanged();
}

std::unique_ptr<plat::TMenuActionLink> TKRMenuItem::CreateActionLink() {
  return std::make_unique<TKRMenuActionLink>(this);
}

void TKRMenuItem::ActionChange(TObject* sender, bool checkDefaults) {
  auto* action = dynamic_cast<TKRCustomAction*>(sender);
  if (!action) return;
  FCaption->SetText(action->Caption());
  // Only the main shortcut is shown, not the action's extra ones; 0 empties the text.
  FShortCut->SetText(action->ShortCut() != 0 ? plat::ShortCutToText(action->ShortCut())
                                             : std::string());
  SetHint(action->Hint());
  FImage->SetImageAddr(action->ImageAddr());
  // Must follow the two SetText calls: their handler enables an ordinary item, which would undo
  // the state of a disabled action.
  SetEnabled(action->Enabled());
  SetVisible(action->Visible());
}

void TKRMenuItem::MeasureItem(plat::TCanvas& canvas, std::int32_t& width, std::int32_t& height) {
  plat::TMenuItem::MeasureItem(canvas, width, height);
  if (IsSeparator()) {
    width = 0;
    height = 3;
    return;
  }
  const plat::TRect empty{0, 0, 0, 0};
  const plat::TSize caption = FCaption->MeasureText(canvas, empty);
  plat::TSize shortCut{0, 0};
  if (!FShortCut->IsEmpty()) shortCut = FShortCut->MeasureText(canvas, empty);
  width = caption.cx + shortCut.cx + FIconWidth;
  // FIconWidth is also the minimum height, which makes the icon cell at least square. A caption of
  // 120 by 18 and a shortcut of 40 by 18 with the column of 30 give a row of 190 by 30.
  height = std::max({caption.cy, FIconWidth, shortCut.cy});
  if (FHeader) {
    const std::int32_t pictureHeight = FImage->GetImageInfo().Height;
    height = std::max(height, pictureHeight);
  }
}

void TKRMenuItem::AdvancedDrawItem(plat::TCanvas& canvas, const plat::TRect& rect,
                                   plat::TOwnerDrawState state, bool topLevel) {
  const std::int32_t w = rect.Width();
  const std::int32_t h = rect.Height();
  if (w <= 0 || h <= 0) return;
  // Drawn off the screen and copied in one piece.
  plat::TBitmap bitmap(w, h);
  plat::TCanvas& c = bitmap.Canvas();
  const plat::TRect r{0, 0, w, h};
  // The column is cut to the row: in a row 20 wide the icon takes 0 to 20 and the text area is
  // empty.
  const plat::TRect icon{0, 0, std::min(FIconWidth, w), h};
  plat::TRect text{icon.Right, 0, w, h};
  const bool disabled = !Enabled() || (state & (plat::odDisabled | plat::odGrayed)) != 0;
  const bool selected = (state & plat::odSelected) != 0;
  plat::TColor captionColor = plat::clBlack;
  // Only an enabled, selected, ordinary item gets the highlight; the rest keep the two-colour
  // background and black text.
  if (disabled || !selected || FHeader || IsSeparator()) {
    c.Brush = plat::TBrush{kIconColumnColor, plat::bsSolid};
    c.FillRect(icon);
    c.Brush.Color = FBackColor;
    c.FillRect(text);
  } else if (TSkinToolCustom* tool = SkinManager().GetTool(skItem)) {
    tool->BeginPaint(c);
    // Calls EndPaint when this branch is left, even by an exception, and so before any text or
    // picture is drawn.
    struct TEnd {
      TSkinToolCustom* Tool;
      ~TEnd() { Tool->EndPaint(); }
    } end{tool};
    tool->FrameColor = kSelectionColor;
    tool->BackColor = kSelectionColor;
    tool->PaintFrame(r, fsSolid, 0, fsAllSides, dsFocused);
    plat::TRect inner;
    tool->GetInnerRect(r, fsSolid, inner, 0, fsAllSides);
    tool->PaintBackground(inner, dsFocused);
    captionColor = plat::clWhite;
  }
  if (IsSeparator()) {
    c.Pen = plat::TPen{};
    c.Pen.Color = kSeparatorColor;
    // Row 1 is the middle of the 3 pixels MeasureItem gives a separator.
    c.MoveTo(text.Left + 2, r.Top + 1);
    c.LineTo(text.Right, r.Top + 1);
  } else {
    c.Brush.Style = plat::bsClear;
    FCaption->UseTextColor = true;
    if (FHeader) {
      FImage->Paint(c, r);
      // White letters outlined in the caption colour.
      FCaption->TextColor = captionColor;
      for (const plat::TPoint d : {plat::TPoint{-1, 0}, plat::TPoint{0, -1}, plat::TPoint{1, 0},
                                   plat::TPoint{0, 1}}) {
        FCaption->Paint(c, text.Offset(d.X, d.Y));
      }
      // Painted last, over the four copies shifted by one pixel, so that only their rim stays
      // visible.
      FCaption->TextColor = plat::clWhite;
      FCaption->Paint(c, text);
    } else {
      // This container's OnChange announces a menu change, so the style switch made during
      // painting is bracketed as an update. The disabled bit is worked out anew at each paint and
      // the other style bits stay.
      FImage->BeginUpdate();
      const TKRImageStyle style = FImage->Style();
      FImage->SetStyle(disabled ? static_cast<TKRImageStyle>(style | isDisabled)
                                : static_cast<TKRImageStyle>(style & ~isDisabled));
      FImage->EndUpdate(false);
      FImage->Paint(c, icon);
      if (!FShortCut->IsEmpty()) {
        const std::int32_t shortCutWidth = FShortCut->MeasureText(c, text).cx;
        FShortCut->UseTextColor = true;
        FShortCut->TextColor = captionColor;
        FShortCut->Paint(c, {text.Right - shortCutWidth, text.Top, text.Right, text.Bottom});
        // The caption gets what the shortcut leaves. In a row 200 wide with a shortcut of 50, the
        // shortcut takes 150 to 200 and the caption 30 to 150.
        text.Right -= shortCutWidth;
      }
      FCaption->TextColor = captionColor;
      FCaption->Paint(c, text);
    }
  }
  // Everything above was drawn from 0, 0; the row's place in the menu enters only here.
  canvas.BitBlt(rect.Left, rect.Top, w, h, c, 0, 0);
}

}  // namespace kr
