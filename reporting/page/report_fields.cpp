/*
 * Puts data values on a report page as text, as one character per cell, or as a picture. A field
 * creates its label in CreateView and hands it to TakeLabel; later ShowValue reads the data part
 * and passes the result to that label, text going through SetDisplayText and ShowFormatted.
 * Template and caption are refreshed whenever the part, the links or the template change. The
 * digit label draws its cells on screen in Paint, while the print part builds the same cells as
 * stream rectangles; both take their texts from CellTexts. The print part refers to the field's
 * label, so it must be detached before the label is freed.
 */
#include "reporting/page/report_fields.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "components/fields/image_field.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "foundation/containers/class_list.h"
#include "foundation/jobs/sys_log.h"
#include "platform/format.h"
#include "reporting/page/report_field_panels.h"
#include "runtime/omui/image_type.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/base/atom_value_base.h"
#include "storage/base/component_saver.h"
#include "ui/controls/text_container.h"
#include "ui/images/image.h"
#include "ui/reports/report_dump.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

// The bounds of a new text field, a new image field and the height of a new digit field; a
// digit cell is as wide as the label is high.
constexpr plat::TRect kTextFieldBounds{0, 0, 250, 50};
constexpr plat::TRect kImageFieldBounds{0, 0, 250, 250};
constexpr std::int32_t kDigitFieldHeight = 50;
constexpr std::int32_t kFieldFrameWidth = 1;

constexpr TTextStyle kHorizAlignBits = tsHorizAlignLeft | tsHorizAlignCenter | tsHorizAlignRight;

// Clamps in 64 bits before narrowing. The lower bound also matters to the callers that divide a
// width by the count.
std::int32_t HeldDigitCount(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, kMinDigitCount, kMaxDigitCount));
}

// Dash patterns of a frame style, in multiples of the line width (on, off, ...).
std::vector<int> DashPattern(TFrameStyle style) {
  // Even positions are drawn and odd ones are gaps. Each pattern has an even length, so that
  // parity survives the wrap to the start; an empty pattern means a continuous line.
  switch (style) {
    case fsDot:
      return {1, 1};
    case fsDash:
      return {3, 1};
    case fsLongDash:
      return {3, 1, 1, 1, 1, 1};
    case fsDashDot:
      return {3, 1, 1, 1};
    default:
      return {};
  }
}

// A vertical frame line at column x from top to bottom (exclusive), `width` pixels thick and
// centred on the column, dashed by the style; only what meets the clip is filled.
void VerticalFrameLine(plat::TCanvas& canvas, std::int32_t x, std::int32_t top,
                       std::int32_t bottom, std::int32_t width, TFrameStyle style,
                       plat::TColor color, const plat::TRect& clip) {
  // Half the thickness goes left of the column: x 100 with width 3 covers pixels 99 to 101, the
  // right edge 102 being exclusive. A width below 1 is drawn as 1.
  const std::int64_t w = std::max(1, width);
  const std::int64_t left = std::max<std::int64_t>(std::int64_t{x} - w / 2, clip.Left);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{x} - w / 2 + w, clip.Right);
  if (left >= right) return;
  canvas.Brush.Style = plat::bsSolid;
  canvas.Brush.Color = color;
  // Fills one stretch of the line after cutting it to the clip vertically; a stretch outside the
  // clip draws nothing.
  const auto band = [&](std::int64_t from, std::int64_t to) {
    from = std::max<std::int64_t>(from, clip.Top);
    to = std::min<std::int64_t>(to, clip.Bottom);
    if (from >= to) return;
    canvas.FillRect({static_cast<std::int32_t>(left), static_cast<std::int32_t>(from),
                     static_cast<std::int32_t>(right), static_cast<std::int32_t>(to)});
  };
  const std::vector<int> pattern = DashPattern(style);
  if (pattern.empty()) {
    band(top, bottom);
    return;
  }
  // Dashes before the clip are skipped whole periods at a time.
  std::int64_t period = 0;
  for (int part : pattern) period += part * w;
  std::int64_t y = top;
  // Whole periods keep the dash phase. With dash pattern 3, 1 and width 2 the period is 8; for top
  // 10 and clip top 45, 35 / 8 gives 4 periods, so y starts at 42, at the beginning of a dash.
  if (clip.Top > top) y += (clip.Top - top) / period * period;
  const std::int64_t end = std::min<std::int64_t>(bottom, clip.Bottom);
  for (std::size_t i = 0; y < end; i = (i + 1) % pattern.size()) {
    const std::int64_t length = pattern[i] * w;
    // The last dash is cut at the line's bottom, so the pattern may end in the middle of a dash.
    if (i % 2 == 0) band(y, std::min<std::int64_t>(y + length, bottom));
    y += length;
  }
}

// Pixels per inch for drawing at the pixels per page unit; at least 1.
std::int32_t FontResolution(double pixelsPerUnit) {
  const double ppi = pixelsPerUnit * kPageUnitsPerInch;
  // Written as a negation so that a NaN scale also ends up at 1. The upper cap on the next line
  // keeps the value within the range of the 32-bit cast.
  if (!(ppi >= 1.0)) return 1;
  return ppi > 1e6 ? 1000000 : static_cast<std::int32_t>(std::lrint(ppi));
}

std::int32_t ScaledMargin(std::int32_t value, double scale) {
  return RoundToCoord(value * scale);
}

// An entity without a session, or with one of another class, counts as not being in the designer.
bool InDesignerSession(const TScenarioEntity& entity) {
  auto* session = dynamic_cast<TClientSession*>(entity.GetSession());
  return session && session->IsDesignerSession();
}

}  // namespace

// Spreads the text over exactly count cells, one character each, and puts the fill text into the
// cells that get none. Characters that don't fit are dropped: at the end when aligned left, at the
// start when aligned right. A count of zero or less gives no cells.
std::vector<std::string> DigitCellTexts(const std::string& text, std::int32_t count,
                                        const std::string& fillChar, bool alignRight) {
  std::vector<std::string> cells;
  if (count <= 0) return cells;
  cells.reserve(static_cast<std::size_t>(count));
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  for (std::int64_t i = 0; i < count; ++i) {
    // Maps a cell to a text position. For "123" in 5 cells aligned right the positions are -2, -1,
    // 0, 1, 2, so two fill cells come before the digits; for "12345" in 3 cells they are 2, 3, 4,
    // which shows "345".
    const std::int64_t at = alignRight ? i + length - count : i;
    if (at >= 0 && at < length) {
      cells.emplace_back(1, text[static_cast<std::size_t>(at)]);
    } else {
      cells.push_back(fillChar);
    }
  }
  return cells;
}

// --- TKRRepDigitLabel ----------------------------------------------------------------------------

TKRRepDigitLabel::TKRRepDigitLabel() = default;

std::unique_ptr<TKRReportItem> TKRRepDigitLabel::Create() const {
  return std::make_unique<TKRRepDigitLabel>();
}

const plat::TFieldTable& TKRRepDigitLabel::DigitFields() {
  static const plat::TFieldInfo own[] = {
      plat::IntegerField<&TKRRepDigitLabel::FDigitCount, &TKRRepDigitLabel::SetDigitCount>(
          "DigitCount"),
      plat::TextField<&TKRRepDigitLabel::FFillChar, &TKRRepDigitLabel::SetFillChar>("FillChar"),
  };
  static const plat::TFieldTable table(
      "TKRRepDigitLabel", &plat::TFieldOwner::ClassFields(),
      [](const TObject& object) {
        return dynamic_cast<const TKRRepDigitLabel*>(&object) != nullptr;
      },
      own);
  return table;
}

// Keeps the cells square by making the label as wide as its height times the count: height 50 with
// 12 digits gives width 600. The left edge stays in place.
void TKRRepDigitLabel::SetDigitCount(std::int32_t value) {
  value = HeldDigitCount(value);
  if (value == FDigitCount) return;
  FDigitCount = value;
  // Inside an update block the count changes but the bounds are left alone, so whoever opened the
  // block is responsible for the width.
  if (UpdateCount() == 0) {
    plat::TRect bounds = Bounds();
    const std::int64_t height = std::max(0, bounds.Height());
    bounds.Right = ClampToCoord(std::int64_t{bounds.Left} + height * value);
    SetBoundsRect(bounds);
  }
  Invalidate();
}

void TKRRepDigitLabel::SetFillChar(const std::string& value) {
  if (value == FFillChar) return;
  FFillChar = value;
  Invalidate();
}

// Decides which end of the cell row the text sits against. Centred text is treated like
// left-aligned text here, since just the right bit is tested.
bool TKRRepDigitLabel::AlignedRight() const {
  return (TextContainer()->TextStyle() & tsHorizAlignRight) != 0;
}

std::vector<std::string> TKRRepDigitLabel::CellTexts() const {
  return DigitCellTexts(TextContainer()->Text(), FDigitCount, FFillChar, AlignedRight());
}

void TKRRepDigitLabel::Paint(plat::TCanvas& canvas, const plat::TRect& clip) {
  // Background and frame as any report item; the cells instead of the label's text.
  TKRReportItem::Paint(canvas, clip);
  // A label that is not on a page is drawn at scale 1.
  TKRReportPageCustom* page = GetPage();
  const double zoom = page ? page->GetZoom() : 1.0;
  const double scaleX = page ? page->UnitScaleX() : 1.0;
  const double scaleY = page ? page->UnitScaleY() : 1.0;
  const plat::TRect inner = PixelRect();
  // The width stays fractional and each edge is rounded from the left side, so rounding errors
  // don't add up: 100 pixels in 3 cells give edges at 0, 33, 67 and 100, leaving no gap at the
  // right.
  const double cellWidth = static_cast<double>(inner.Width()) / FDigitCount;
  const auto cellLeft = [&](std::int32_t i) {
    return inner.Left + static_cast<std::int32_t>(std::lrint(i * cellWidth));
  };
  if (FrameWidth() > 0) {
    const std::int32_t width = GetFramePixelWidth();
    // Draws one separator fewer than there are cells, none of them on the outer edges.
    for (std::int32_t i = 0; i + 1 < FDigitCount; ++i) {
      VerticalFrameLine(canvas, cellLeft(i + 1) - 1, inner.Top, inner.Bottom, width, FrameStyle(),
                        FrameColor(), clip);
    }
  }
  const std::vector<std::string> cells = CellTexts();
  TKRTextContainer& text = *TextContainer();
  plat::TFont font = *text.Font();
  // Works on a copy, so the label's own font keeps its settings while the resolution follows the
  // zoom and the vertical page scale.
  font.SetPixelsPerInch(FontResolution(zoom * scaleY));
  font.SetSize(FontSize());
  const plat::TRect& margins = text.Margins();
  const double marginScale = scaleX * zoom;
  const plat::TFont saved = canvas.Font;
  canvas.Font = font;
  // A clear brush keeps the text from painting over the background and the separators drawn before
  // it.
  canvas.Brush.Style = plat::bsClear;
  const TTextStyle style = text.TextStyle();
  for (std::int32_t i = 0; i < FDigitCount; ++i) {
    const std::string& cell = cells[static_cast<std::size_t>(i)];
    if (cell.empty()) continue;
    // The margins are applied inside each cell, not once around the whole row.
    const plat::TRect box{cellLeft(i) + ScaledMargin(margins.Left, marginScale),
                          inner.Top + ScaledMargin(margins.Top, marginScale),
                          cellLeft(i + 1) - ScaledMargin(margins.Right, marginScale),
                          inner.Bottom - ScaledMargin(margins.Bottom, marginScale)};
    const plat::TSize extent = canvas.TextExtent(cell);
    // Each character is centred horizontally in its cell whatever the alignment, which has already
    // been used to choose the cells. Vertically it is centred unless a top or bottom bit is set;
    // with both set, bottom wins.
    const std::int32_t x = box.Left + (box.Width() - extent.cx) / 2;
    std::int32_t y = box.Top + (box.Height() - extent.cy) / 2;
    if (style & tsVertAlignTop) y = box.Top;
    if (style & tsVertAlignBottom) y = box.Bottom - extent.cy;
    canvas.TextRect(box, x, y, cell);
  }
  // The canvas is shared with whatever is painted next, so its font is put back.
  canvas.Font = saved;
}

void TKRRepDigitLabel::SaveToMaker(TObjMaker& maker) {
  TKRCustomReportLabel::SaveToMaker(maker);
  TComponentSaver(&maker).SaveFields(*this, DigitFields());
}

void TKRRepDigitLabel::LoadFromMaker(TObjMaker& maker) {
  // The digit fields are read before the base part, the reverse of saving. Setting the count can
  // resize the label, and in this order such a resize cannot override anything the base restores
  // afterwards.
  TComponentSaver(&maker).LoadFields(*this, DigitFields());
  TKRCustomReportLabel::LoadFromMaker(maker);
}

// --- TReportDigitFieldPrint ----------------------------------------------------------------------

std::unique_ptr<TRepStreamItem> TReportDigitFieldPrint::CreateStreamItem(const plat::TRect& rect) {
  // Builds one parent rectangle for the field with a child rectangle for each digit cell. Without
  // a label the parent is returned bare, with just its position.
  auto parent = std::make_unique<TRepStreamRect>();
  parent->Rect = rect;
  if (!FLabel) return parent;
  parent->SetItem(FLabel);
  parent->Color = FLabel->Color();
  const std::int32_t count = FLabel->DigitCount();
  const double width = static_cast<double>(std::max(0, rect.Width())) / count;
  const std::vector<std::string> cells = FLabel->CellTexts();
  // CellTexts has already applied the horizontal alignment, so inside a cell it is replaced by
  // centring; the other style bits are kept.
  const TTextStyle style =
      (FLabel->TextContainer()->TextStyle() & ~kHorizAlignBits) | tsHorizAlignCenter;
  for (std::int32_t i = 0; i < count; ++i) {
    auto cell = std::make_unique<TRepStreamRect>();
    cell->SetItem(FLabel);
    // Cell positions count from the parent's corner, not from the page. With width 600 and 12
    // cells, cell 3 spans 150 to 200. Neighbours round the same product, so they share an edge
    // exactly.
    cell->Rect = {RoundToCoord(i * width), 0, RoundToCoord((i + 1) * width), rect.Height()};
    cell->Color = FLabel->Color();
    // Each cell carries the label's frame sides itself, which is how the dividing lines get into
    // the printed form.
    cell->SidesOut = FLabel->FrameSides();
    cell->TextStyle = style;
    cell->Text = cells[static_cast<std::size_t>(i)];
    parent->SetChild(i, std::move(cell));
  }
  return parent;
}

// --- TReportFieldCustom --------------------------------------------------------------------------

TReportFieldCustom::TReportFieldCustom(plat::TComponent* owner) : TEditableDataFieldCustom(owner) {}

TReportFieldCustom::~TReportFieldCustom() {
  // The print part goes first because a digit field's part still points to the label that the item
  // holder frees next.
  FPrintPart.reset();
  FItem.Free();
}

// The cast is unchecked: it relies on the item having been put there by TakeLabel. The result is
// null before the view is created and after it is destroyed.
TKRCustomReportLabel* TReportFieldCustom::Label() const {
  return static_cast<TKRCustomReportLabel*>(FItem.Item());
}

void TReportFieldCustom::SetPrintPart(std::unique_ptr<TPrintPartCustom> part) {
  FPrintPart = std::move(part);
}

// Accepts a report container whose items are placed on a sheet or in a line; a missing container
// is refused.
bool TReportFieldCustom::CanPlaceIn(TCustomScenarioEntity* container) const {
  if (!container || container->GetDesignMenuKind() != kReportContainerKind) return false;
  const int kind = container->GetItemKind();
  return kind == kReportSheetItemKind || kind == kReportLineItemKind;
}

// Common last step of the CreateView methods: the item holder takes the new label over, then the
// label gets its host, starting bounds and frame. It becomes the field's control at the end, once
// it is set up.
void TReportFieldCustom::TakeLabel(TKRCustomReportLabel* label, const plat::TRect& bounds) {
  FItem.Take(label, this);
  if (TObject* host = ReportItemHost(*this)) label->SetOwnerObject(host);
  label->SetBoundsRect(bounds);
  label->SetFrameWidth(kFieldFrameWidth);
  SetControl(label);
}

// Frees the label before the base tears down its view; after this Label returns null, which the
// display methods check for.
void TReportFieldCustom::DestroyView() {
  FItem.Free();
  TEditableDataFieldCustom::DestroyView();
}

// Puts the data's name on the label as plain text, bypassing the display template, which is meant
// for values. A later ShowValue in run mode replaces it.
void TReportFieldCustom::ShowDataName() {
  TKRCustomReportLabel* label = Label();
  if (!label) return;
  TCustomDataPart* part = DataPart();
  label->Caption = part ? part->GetCaption() : std::string();
  label->TextContainer()->SetText(GetDisplayName());
  label->Invalidate();
}

// --- TReportTextFieldCustom ----------------------------------------------------------------------

TReportTextFieldCustom::TReportTextFieldCustom(plat::TComponent* owner)
    : TReportFieldCustom(owner) {}

void TReportTextFieldCustom::SetTemplate(const std::string& value) {
  // Setting the same text again does not call TemplateChanged, so the label's template isn't
  // reapplied needlessly.
  if (value == FTemplate) return;
  FTemplate = value;
  TemplateChanged();
}

// Takes a value whose atom class is one of the listed ones or derives from one. A type without an
// atom class is refused.
bool TReportTextFieldCustom::AcceptsValueType(const TDPValueType& value) const {
  if (!value.AtomClass) return false;
  for (TClass accepted : {&TAtomString::ClassInfo(), &TAtomTime::ClassInfo(),
                          &TAtomDate::ClassInfo(), &TAtomLogic::ClassInfo(),
                          &TAtomFloat::ClassInfo(), &TAtomEvent::ClassInfo()}) {
    if (value.AtomClass->InheritsFrom(accepted)) return true;
  }
  return false;
}

void TReportTextFieldCustom::ShowValue() {
  TReportFieldCustom::ShowValue();
  TCustomDataPart* part = DataPart();
  // In design mode the label keeps the data name put there by ShowDataName.
  if (!part || !IsRunMode()) return;
  if (FHideZeroValue) {
    TAtomValue* atom = part->GetAtomValue();
    // The atom itself decides whether it is empty; the text is consulted just when the part has no
    // atom.
    const bool empty = atom ? atom->IsUnset() || atom->IsEmpty() : part->GetValueText().empty();
    if (empty) {
      // No text at all clears the label, whereas an empty string would still be run through the
      // template.
      SetDisplayText(std::nullopt);
      return;
    }
  }
  SetDisplayText(part->GetValueText());
}

// Chooses the display template in order: the field's own, then the data part's, then "*". It must
// run again after the part changes, as the second choice depends on it.
void TReportTextFieldCustom::ApplyTemplate() {
  TKRCustomReportLabel* label = Label();
  if (!label) return;
  std::string text = FTemplate;
  if (text.empty() && DataPart()) text = DataPart()->GetTemplate();
  label->TextContainer()->DisplayTemplate = text.empty() ? std::string("*") : text;
}

// Formats the text by the label's display template. A text the template rejects must not stop the
// report, so the exception ends here and the label shows either the invalid mark or the raw text,
// as the caller asks.
void TReportTextFieldCustom::ShowFormatted(const std::optional<std::string>& text,
                                           bool invalidMark) {
  TKRCustomReportLabel* label = Label();
  if (!label) return;
  TKRTextContainer& container = *label->TextContainer();
  if (!text) {
    container.Clear();
    return;
  }
  try {
    container.SetFormattedText(*text);
  } catch (const std::exception&) {
    container.SetText(invalidMark ? std::string(kReportFieldInvalidText) : *text);
  }
}

// --- TReportField --------------------------------------------------------------------------------

TReportField::TReportField(plat::TComponent* owner) : TReportTextFieldCustom(owner) {
  std::vector<std::unique_ptr<TDPProp>> props;
  for (const TDPPropDecl* decl : {&kReportPropLeft, &kReportPropTop, &kReportPropRight,
                                  &kReportPropBottom}) {
    props.push_back(std::make_unique<TDPProp>(*decl));
  }
  // The indexes follow the order of the declarations in the loop above. The pointers stay valid
  // after the move, because moving the list transfers the owning pointers and not the objects.
  FLeftProp = props[0].get();
  FTopProp = props[1].get();
  FRightProp = props[2].get();
  FBottomProp = props[3].get();
  GetPropList()->AddProps(std::move(props));
}

TKRReportLabel* TReportField::ReportLabel() const {
  return static_cast<TKRReportLabel*>(Label());
}

void TReportField::CreateView() {
  TReportTextFieldCustom::CreateView();
  TakeLabel(new TKRReportLabel(), kTextFieldBounds);
  ShowDataName();
  // During loading the links are not resolved yet, so the template and the placement check wait
  // for ResolveLinks.
  if (!IsLoading()) {
    ApplyTemplate();
    CheckPlacement();
  }
}

void TReportField::ResolveLinks() {
  TReportTextFieldCustom::ResolveLinks();
  ApplyTemplate();
  CheckPlacement();
}

void TReportField::BindDataPart() {
  TReportTextFieldCustom::BindDataPart();
  // A new part can bring another fallback template and another name, so both are refreshed.
  ApplyTemplate();
  ShowDataName();
}

void TReportField::UpdateLabel() {
  TReportTextFieldCustom::UpdateLabel();
  ApplyTemplate();
  ShowDataName();
}

void TReportField::TemplateChanged() { ApplyTemplate(); }

void TReportField::SetDisplayText(const std::optional<std::string>& text) {
  // A designer session sees the invalid mark for a text that doesn't fit its template; other
  // sessions get the text unformatted.
  ShowFormatted(text, InDesignerSession(*this));
}

// Checks that a field on a list source stands in a line panel of a table on the same source.
// Otherwise it writes a log entry and returns false; the callers here ignore the result, so a
// misplaced field is still created. Fields without a source or on a source that is not a list
// pass.
bool TReportField::CheckPlacement() {
  TScenarioDataSource* source = DataSource();
  if (!source || !source->IsListSource()) return true;
  bool inRow = false;
  for (TCustomScenarioEntity* up = ParentEntity(); up; up = up->ParentEntity()) {
    // The walk goes outwards, so the line panel has to be met before the table, meaning it lies
    // inside that table.
    if (auto* panel = dynamic_cast<TReportPanel*>(up); panel && panel->PanelType() == rptLine) {
      inRow = true;
    }
    auto* table = dynamic_cast<TReportTable*>(up);
    // Tables without a data source are passed over. The first one that has a source settles the
    // matter: a field on source A inside a table on B fails even if a table on A encloses both.
    if (table && table->DataSource()) {
      if (table->DataSource() == source && inRow) return true;
      break;
    }
  }
  TSysLog::WriteAs(kReportFieldsLogChannel, plat::Format(kReportFieldOffGrid, {GetDisplayName()}));
  return false;
}

void TReportField::PropChanged(TDPProp* prop) {
  TReportTextFieldCustom::PropChanged(prop);
  // Before the view exists there is no label to switch, so the change has no effect on the display
  // yet.
  if (TKRReportLabel* label = ReportLabel()) {
    ApplyReportSwitch(*label, {VisibleProp(), FLeftProp, FTopProp, FRightProp, FBottomProp}, prop);
  }
}

void TReportField::GetPropPanelClasses(std::vector<TClass>& classes) {
  TReportTextFieldCustom::GetPropPanelClasses(classes);
  classes.push_back(&TRepFieldPropPanel::ClassInfo());
}

// --- TReportDigitField ---------------------------------------------------------------------------

TReportDigitField::TReportDigitField(plat::TComponent* owner) : TReportTextFieldCustom(owner) {
  // The print part exists from construction on, before there is a label. DigitPrint casts without
  // a check and relies on this.
  SetPrintPart(std::make_unique<TReportDigitFieldPrint>());
}

TKRRepDigitLabel* TReportDigitField::DigitLabel() const {
  return static_cast<TKRRepDigitLabel*>(Label());
}

TReportDigitFieldPrint* TReportDigitField::DigitPrint() const {
  return static_cast<TReportDigitFieldPrint*>(
      const_cast<TReportDigitField*>(this)->GetPrintPart());
}

void TReportDigitField::CreateView() {
  TReportTextFieldCustom::CreateView();
  auto* label = new TKRRepDigitLabel();
  // The starting width follows from square cells: the label's initial digit count times 50, at
  // height 50.
  TakeLabel(label, {0, 0, label->DigitCount() * kDigitFieldHeight, kDigitFieldHeight});
  // The print part borrows the label while the item holder owns it; DestroyView undoes this link.
  DigitPrint()->SetLabel(label);
  ShowDataName();
  if (!IsLoading()) ApplyTemplate();
}

void TReportDigitField::DestroyView() {
  // Detached before the base frees the label, so that the print part isn't left with a dangling
  // pointer. CreateStreamItem then returns a bare rectangle.
  DigitPrint()->SetLabel(nullptr);
  TReportTextFieldCustom::DestroyView();
}

void TReportDigitField::ResolveLinks() {
  TReportTextFieldCustom::ResolveLinks();
  // Catches up on the template that CreateView skipped during loading. Unlike the text field, no
  // placement check is made here.
  ApplyTemplate();
}

void TReportDigitField::BindDataPart() {
  TReportTextFieldCustom::BindDataPart();
  ApplyTemplate();
  ShowDataName();
}

void TReportDigitField::UpdateLabel() {
  TReportTextFieldCustom::UpdateLabel();
  ApplyTemplate();
  ShowDataName();
}

void TReportDigitField::TemplateChanged() { ApplyTemplate(); }

void TReportDigitField::SetDisplayText(const std::optional<std::string>& text) {
  // Asks for the invalid mark in every session, so a text that breaks the template is not spread
  // over the cells unformatted.
  ShowFormatted(text, true);
}

void TReportDigitField::GetPropPanelClasses(std::vector<TClass>& classes) {
  TReportTextFieldCustom::GetPropPanelClasses(classes);
  classes.push_back(&TRepDigitFieldPropPanel::ClassInfo());
}

// --- TReportImageField ---------------------------------------------------------------------------

TReportImageField::TReportImageField(plat::TComponent* owner) : TReportFieldCustom(owner) {}

TKRReportLabel* TReportImageField::ReportLabel() const {
  return static_cast<TKRReportLabel*>(Label());
}

// Both conditions are needed: the atom must hold external data and the declared type must be an
// image type.
bool TReportImageField::AcceptsValueType(const TDPValueType& value) const {
  return value.AtomClass && value.AtomClass->InheritsFrom(&TAtomExternal::ClassInfo()) &&
         IsImageType(value.Type);
}

void TReportImageField::CreateView() {
  TReportFieldCustom::CreateView();
  TKRReportLabel* label = new TKRReportLabel();
  TakeLabel(label, kImageFieldBounds);
  // In run mode the label starts blank, so a field that never gets a picture doesn't print its
  // data name.
  if (IsRunMode()) {
    label->Caption.clear();
    label->TextContainer()->Clear();
  } else {
    ShowDataName();
  }
}

void TReportImageField::ShowValue() {
  TReportFieldCustom::ShowValue();
  TCustomDataPart* part = DataPart();
  TKRCustomReportLabel* label = Label();
  if (!part || !label) return;
  auto* external = dynamic_cast<TAtomExternal*>(part->GetAtomValue());
  // A value without stored bytes clears the picture, so one shown for an earlier value doesn't
  // remain.
  if (!external || !external->GetBuffer()) {
    label->ImageContainer()->Clear();
    return;
  }
  try {
    std::unique_ptr<TKRImage> image =
        ImageFromStoredBytes(external->GetBuffer(), external->GetSize());
    // Bytes can fail to give an image in two ways, a null result or an exception; both end with an
    // empty label.
    if (image) {
      label->ImageContainer()->SetImage(std::move(image));
    } else {
      label->ImageContainer()->Clear();
    }
  } catch (const std::exception&) {
    // Bytes that are no picture print no picture rather than stopping the report.
    label->ImageContainer()->Clear();
  }
}

// --- Registration --------------------------------------------------------------------------------

void RegisterReportFieldClasses() {
  for (TClass field : {&TReportField::ClassInfo(), &TReportDigitField::ClassInfo(),
                       &TReportImageField::ClassInfo()}) {
    // The check keeps a repeated call from entering the class a second time.
    if (!ScenarioEntityClassList().Contains(field)) RegisterScenarioEntityClasses({field});
    RegisterDataFieldClasses({field});
  }
  TClassList& panels = StoredClassList();
  // The panels are entered in the stored class list under the same check.
  for (TClass panel : {&TRepFieldPropPanel::ClassInfo(), &TRepDigitFieldPropPanel::ClassInfo()}) {
    if (!panels.Contains(panel)) panels.RegisterClass(panel);
  }
}

}  // namespace kr
