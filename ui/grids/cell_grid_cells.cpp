// The cell grid's rows of cell objects: cells with stacked values, colours and buttons bound to
// actions, their painting and mouse handling, and the hint for cut texts.
#include <algorithm>
#include <cmath>

#include "foundation/base/utils.h"
#include "platform/gui/application.h"
#include "ui/actions/kr_action.h"
#include "ui/grids/cell_grid.h"

namespace kr {

// --- Rows ---

TGridCell* GridRowCell(TGridRow* row, int column) { return row->CellOrNil(column); }

// The row's list holds the cell from here on, growing with nil slots when the column lies past its
// end. The cell must not be nil. Its position is set before its grid, because SetGrid hands fonts
// to the texts and a repaint that follows goes to the cell at FPosition.
void GridRowSetCell(TGridRow* row, int column, TGridCell* cell) {
  row->PutExtending(column, cell);
  cell->SetPosition({column, row->Index});
  cell->SetGrid(row->Grid);
}

// Works greedily from the left; the rest that fits the width is appended without a line break.
// With width 10, "one two-three four" is cut after the hyphen at 8, and "three four" is exactly 10
// long, so the result is "one two-", CR LF, "three four". Widths count bytes of the string, not
// characters.
std::string WrapHintText(const std::string& text, std::size_t width) {
  std::string result;
  std::size_t start = 0;
  while (text.size() - start > width) {
    // The last break (after a blank or a hyphen) inside the line; none: cut at the width.
    std::size_t cut = start + width;
    // Searches backwards so that the longest line wins. The break character itself belongs to the
    // line, which keeps a hyphen at the line end; blanks there are stripped below.
    for (std::size_t i = start + width; i > start; --i) {
      if (text[i - 1] == ' ' || text[i - 1] == '-') {
        cut = i;
        break;
      }
    }
    std::string line = text.substr(start, cut - start);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    result += line + "\r\n";
    // Blanks after the cut are skipped, so the next line starts with text. When a word ends
    // exactly at the width, the blank behind it disappears here.
    start = cut;
    while (start < text.size() && text[start] == ' ') ++start;
  }
  return result + text.substr(start);
}

// --- TGridCellValue ---

TGridCellValue::~TGridCellValue() {
  // The containers are destroyed after this body, and their handlers capture this value; cutting
  // them first means no late change reaches the cell.
  if (FText) FText->OnChange = nullptr;
  if (FImage) FImage->OnChange = nullptr;
}

// The change handler is attached last, so the initial font, margins and style cause no repaint. A
// value made before its cell has a grid gets no font here; SetGrid supplies it later.
TKRTextContainer* TGridCellValue::GetTextContainer() {
  if (!FText) {
    FText = std::make_unique<TKRTextContainer>();
    if (FCell && FCell->Grid()) FText->SetFont(&FCell->Grid()->Font());
    FText->SetMargins({4, 0, 4, 0});
    FText->SetTextStyle(tsVertAlignCenter | tsEllipsis);
    FText->OnChange = [this](TKRCustomContainer*) {
      if (FCell) FCell->Invalidate();
    };
  }
  return FText.get();
}

TKRImageContainer* TGridCellValue::GetImageContainer() {
  if (!FImage) {
    FImage = std::make_unique<TKRImageContainer>();
    FImage->SetBorder(2);
    FImage->SetStyle(isStretch | isProportional);
    FImage->OnChange = [this](TKRCustomContainer*) {
      if (FCell) FCell->Invalidate();
    };
  }
  return FImage.get();
}

// --- TGridCell ---

TGridCell::TGridCell() { FConnections = std::make_unique<TSignalConnections>(this); }

// A freed cell must not stay behind as the grid's hinted cell, since UpdateHint compares and keeps
// that pointer. The font connection goes before the buttons and values, so no font signal can
// arrive while they are being torn down.
TGridCell::~TGridCell() {
  if (FGrid && FGrid->FHintedCell == this) FGrid->FHintedCell = nullptr;
  FConnections.reset();
  FButtons.reset();
  FValues.reset();
}

// The old grid's signal is disconnected while FGrid still points to it, so that grid must be alive
// when a cell is moved away from it. Setting the same grid again does nothing, which lets
// BuildRows and GridRowSetCell both call this.
void TGridCell::SetGrid(TKRCellGrid* grid) {
  if (grid == FGrid) return;
  if (FGrid) FConnections->Disconnect(FGrid->FontSignal());
  FGrid = grid;
  if (FGrid) FConnections->Connect(FGrid->FontSignal(), SignalHandler<&TGridCell::FontChanged>(this));
  // The texts take the new grid's font: a cell filled before it was put into a row has none,
  // and one moved from another grid must not keep that grid's font.
  for (int i = 0; i < ValueCount(); ++i) {
    if (TKRTextContainer* text = GetValue(i)->TextIfAny()) text->SetFont(FGrid ? &FGrid->Font() : nullptr);
  }
}

// The font is not assigned again; only the line layouts measured with its former look are dropped,
// and the next painting measures anew. Slots still nil are filled by GetValue on the way.
void TGridCell::FontChanged(TObject*, std::intptr_t) {
  for (int i = 0; i < ValueCount(); ++i) {
    if (TKRTextContainer* text = GetValue(i)->TextIfAny()) text->DropLayout();
  }
  Invalidate();
}

void TGridCell::SetColor(plat::TColor color) {
  if (color == FColor) return;
  FColor = color;
  Invalidate();
}

// Only shrinks: a count at or above the present one changes nothing, and a negative count empties
// the list. Because Paint divides the height by the number of values, the remaining ones become
// taller.
void TGridCell::TrimValues(int count) {
  if (!FValues || FValues->Count() <= count) return;
  FValues->SetCount(std::max(count, 0));
  Invalidate();
}

// Values are made on demand and a negative index raises the list's index error. Asking for index 2
// in an empty cell makes the count 3 with the first two slots nil, so the cell is already painted
// in three bands.
TGridCellValue* TGridCell::GetValue(int index) {
  // A value asked for again (every text set by an owner) is found without growing the list.
  if (FValues && index >= 0 && index < FValues->Count()) {
    if (auto* value = static_cast<TGridCellValue*>(FValues->Get(index))) return value;
  }
  if (index < 0) plat::TList::Error(plat::TList::SListIndexError, index);
  if (!FValues) FValues = std::make_unique<TObjList>(omObject);
  FValues->EnsureCount(index + 1);
  if (!FValues->Get(index)) FValues->Put(index, new TGridCellValue(this));
  return static_cast<TGridCellValue*>(FValues->Get(index));
}

// Only the number of slots is set; GetButton makes each button when it is first needed. A button's
// place depends on the total count, so changing it moves the buttons that stay.
void TGridCell::SetButtonCount(int count) {
  if (count == ButtonCount()) return;
  if (count > 0 && !FButtons) FButtons = std::make_unique<TObjList>(omObject);
  if (FButtons) FButtons->SetCount(std::max(count, 0));
  Invalidate();
}

// Unlike GetValue, this never extends the list: SetButtonCount must have made room, otherwise the
// index error is raised.
TGCButton* TGridCell::GetButton(int index) {
  if (!FButtons || index < 0 || index >= FButtons->Count()) {
    plat::TList::Error(plat::TList::SListIndexError, index);
  }
  if (!FButtons->Get(index)) FButtons->Put(index, new TGCButton(this, index));
  return static_cast<TGCButton*>(FButtons->Get(index));
}

plat::TRect TGridCell::GetRect() const {
  return FGrid ? FGrid->CellRect(FPosition) : plat::TRect{0, 0, 0, 0};
}

// In client-panel coordinates, like GetRect. Each button takes a square of the cell height from
// the right: a cell of 100 x 20 with two buttons leaves a text area 60 wide.
plat::TRect TGridCell::GetTextRect() const {
  plat::TRect r = GetRect();
  r.Right -= ButtonCount() * r.Height();
  return r;
}

bool TGridCell::IsInCurrentColumn() const {
  return FGrid && FGrid->CurrentCell().X == FPosition.X;
}

bool TGridCell::IsInCurrentRow() const { return FGrid && FGrid->CurrentCell().Y == FPosition.Y; }

// Goes through the client panel because cell rectangles are relative to it. Without a grid the
// point comes back unchanged, here and in ScreenToCell.
plat::TPoint TGridCell::CellToScreen(plat::TPoint point) const {
  const plat::TRect r = GetRect();
  if (!FGrid) return point;
  return FGrid->ClientPanel()->ClientToScreen({point.X + r.Left, point.Y + r.Top});
}

plat::TPoint TGridCell::ScreenToCell(plat::TPoint point) const {
  const plat::TRect r = GetRect();
  if (!FGrid) return point;
  const plat::TPoint p = FGrid->ClientPanel()->ScreenToClient(point);
  return {p.X - r.Left, p.Y - r.Top};
}

plat::TPoint TGridCell::GetTargetPoint() const {
  const plat::TRect r = GetRect();
  return CellToScreen({r.Width() / 2, r.Height() / 2});
}

// The grid's destruction frees the cells, and their changes must then no longer ask it for a
// repaint.
void TGridCell::Invalidate() {
  if (FGrid && !FGrid->IsDestroying()) FGrid->InvalidateCell(FPosition);
}

// A handler in OnPaint replaces the whole painting, and FTextCut then keeps its former value.
// Otherwise the values share the height as bands from top to bottom, each with background, image,
// buttons and text in that order.
void TGridCell::Paint(const TCellPaintRec& paint) {
  if (OnPaint) {
    OnPaint(this, paint);
    return;
  }
  plat::TCanvas& canvas = *paint.Canvas;
  const int count = ValueCount();
  const double band = count > 0 ? static_cast<double>(paint.Rect.Height()) / count : 0.0;
  const bool focused = FGrid && (FGrid->Focused() || FGrid->HasState(9));
  FTextCut = false;
  for (int k = 0; k < count; ++k) {
    // Both edges are truncated from the same fractional band height, so neighbouring bands meet
    // without gap or overlap. Two values in a height of 25 give a band of 12.5 and the ranges 0 to
    // 12 and 12 to 25.
    const plat::TRect r{paint.Rect.Left, paint.Rect.Top + static_cast<std::int32_t>(std::trunc(k * band)),
                        paint.Rect.Right,
                        paint.Rect.Top + static_cast<std::int32_t>(std::trunc((k + 1) * band))};
    auto* value = static_cast<TGridCellValue*>(FValues->Get(k));
    if (!value) value = GetValue(k);
    // Colour 0 means that the cell has no colour of its own and the grid's background stays. The
    // current cell does not get the plain fill but a skin background made from its colour blended
    // with black.
    if (FColor != 0) {
      if (paint.Current) {
        if (TSkinToolCustom* tool = SkinToolOf(skItem)) {
          PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
            t.BackColor = BlendColors(0x000000, FColor, 128);
            t.PaintBackground(r, dsFocused);
          });
        }
      } else {
        canvas.Brush = plat::TBrush{FColor, plat::bsSolid};
        canvas.FillRect(r);
      }
    }
    std::int32_t imageRight = r.Left;
    if (value->HasImage()) {
      plat::TRect imageRect = r;
      // An image without text may use the whole band. Beside a text it gets only the width it
      // needs at the band height, and the text starts at its right edge.
      if (value->HasText()) {
        imageRect.Right = r.Left + value->ImageIfAny()->GetSize(0, r.Height()).cx;
      }
      value->ImageIfAny()->Paint(canvas, imageRect);
      imageRight = imageRect.Right;
    }
    PaintButtons(canvas, r);
    if (value->HasText()) {
      TKRTextContainer* text = value->TextIfAny();
      plat::TRect textRect{imageRight, r.Top, r.Right - ButtonCount() * r.Height(), r.Bottom};
      canvas.Brush.Style = plat::bsClear;
      const bool white = paint.Current && focused;
      // White is a passing state of this painting, not a property of the text, so it is set and
      // undone inside one update. The catch branch does the same undoing, so a failed painting
      // leaves neither the white colour nor an open update behind.
      text->BeginUpdate();
      try {
        if (white) {
          text->UseTextColor = true;
          text->TextColor = 0xFFFFFF;
        }
        text->Paint(canvas, textRect);
      } catch (...) {
        text->UseTextColor = false;
        text->EndUpdate(false);
        throw;
      }
      text->UseTextColor = false;
      text->EndUpdate(false);
      // The line layout of the painting holds the whole text's width.
      std::int32_t width = 0;
      if (const TKRLinesInfo* lines = text->Lines()) {
        width = lines->MaxWidth;
      } else {
        // Without a line layout the text is measured directly, which needs its own font on the
        // canvas; the previous font is put back afterwards.
        const plat::TFont* previous = canvas.SelectFont(text->Font());
        width = canvas.TextWidth(text->Text());
        canvas.SelectFont(previous);
      }
      // One cut value is enough to mark the cell, as the flag is reset only before the loop. With
      // margins of 4 on both sides, a text area of 60 cuts any text wider than 52. UpdateHint
      // reads the flag, so a hint reflects the last painting.
      if (width > textRect.Width() - text->Margins().Left - text->Margins().Right) FTextCut = true;
    }
  }
}

void TGridCell::PaintButtons(plat::TCanvas& canvas, const plat::TRect& band) {
  const int count = ButtonCount();
  if (count == 0) return;
  TSkinToolCustom* tool = SkinToolOf(skButton);
  const std::int32_t size = band.Height();
  for (int i = 0; i < count; ++i) {
    TGCButton* button = GetButton(i);
    // Counts from the right edge, so the last button touches it. With a right edge of 200, a
    // height of 20 and two buttons, they start at 160 and 180.
    const std::int32_t left = band.Right - (count - i) * size;
    const plat::TRect r{left, band.Top, left + size, band.Bottom};
    plat::TRect inner = r;
    if (tool) {
      PaintWithTool(*tool, canvas, [&](TSkinToolCustom& t) {
        t.ParentColor = FColor != 0 ? FColor : plat::ColorToRGB(FGrid->ClientPanel()->Color());
        t.BackColor = kGridButtonColor;
        const TDrawState state = button->Pressed() ? dsPressed : 0;
        t.PaintFrame(r, fsRaised, 1, fsLeft, state);
        t.GetInnerRect(r, fsRaised, inner, 1, fsLeft);
        t.PaintBackground(inner, state);
      });
    }
    TKRImageContainer& image = button->Image();
    auto saved = image.OnChange;
    image.OnChange = nullptr;  // the style follows the pressed look without repainting again
    image.SetStyle(button->Pressed() ? image.Style() | isPressed : image.Style() & ~isPressed);
    image.OnChange = saved;
    if (!image.IsEmpty()) image.Paint(canvas, inner);
  }
}

// On a hit, local receives the point relative to the button; on a miss it is left as it was. The
// rectangle's bounds are cell-local, matching the point that the grid passes in.
TGCButton* TGridCell::ButtonAt(plat::TPoint point, plat::TPoint& local) {
  for (int i = 0; i < ButtonCount(); ++i) {
    TGCButton* button = GetButton(i);
    const plat::TRect r = button->GetRect();
    if (r.Contains(point)) {
      local = {point.X - r.Left, point.Y - r.Top};
      return button;
    }
  }
  return nullptr;
}

void TGridCell::MouseDown(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point) {
  plat::TPoint local;
  if (TGCButton* b = ButtonAt(point, local)) b->MouseDown(button, shift, local);
}

void TGridCell::MouseMove(plat::TShiftState shift, plat::TPoint point) {
  plat::TPoint local;
  if (TGCButton* b = ButtonAt(point, local)) b->MouseMove(shift, local);
}

void TGridCell::MouseUp(plat::TMouseButton button, plat::TShiftState shift, plat::TPoint point) {
  plat::TPoint local;
  if (TGCButton* b = ButtonAt(point, local)) b->MouseUp(button, shift, local);
}

// --- TGCButton ---

TGCButton::TGCButton(TGridCell* cell, int index) : FCell(cell), FIndex(index) {
  FImage = std::make_unique<TKRImageContainer>();
  FImage->SetBorder(1);
  FImage->SetStyle(isStretch | isProportional);
  FImage->OnChange = [this](TKRCustomContainer*) { FCell->Invalidate(); };
  FActionLink = std::make_unique<TGCButtonActionLink>(this);
}

TGCButton::~TGCButton() {
  *FAlive = false;
  // The link goes first because it writes the action's image into FImage, which must still exist
  // as long as the link does.
  FActionLink.reset();
  FImage->OnChange = nullptr;
}

void TGCButton::SetPressed(bool value) {
  if (value == FPressed) return;
  FPressed = value;
  FCell->Invalidate();
}

TKRCustomAction* TGCButton::Action() const {
  return static_cast<TKRCustomAction*>(FActionLink->Action());
}

// Later changes of the action's image arrive through the link. Passing nil unbinds the action but
// leaves the image shown so far.
void TGCButton::SetAction(TKRCustomAction* action) {
  if (action == Action()) return;
  FActionLink->SetAction(action);
  if (!action) return;
  if (action->Image()) {
    // The button gets a clone, so the action's own image object is not shared. An image at hand
    // takes precedence over the image address.
    FImage->SetImage(action->Image()->Clone());
  } else {
    FImage->SetImageAddr(action->ImageAddr());
  }
}

plat::TRect TGCButton::GetRect() const {
  const plat::TRect cell = FCell->GetRect();
  const std::int32_t h = cell.Height();
  // Same packing as in the painting: in a cell 100 wide and 20 high with two buttons, index 0
  // starts at 60 and index 1 at 80.
  const std::int32_t left = cell.Width() - (FCell->ButtonCount() - FIndex) * h;
  return {left, 0, left + h, h};
}

plat::TPoint TGCButton::GetTargetPoint() const {
  const plat::TRect r = GetRect();
  return FCell->CellToScreen({(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
}

void TGCButton::MouseDown(plat::TMouseButton, plat::TShiftState, plat::TPoint) { SetPressed(true); }

void TGCButton::MouseUp(plat::TMouseButton, plat::TShiftState, plat::TPoint) {
  const bool wasPressed = FPressed;
  // The released look is set before the click, because the click handler may free this button;
  // after Click no member may be touched. Only a button that was pressed clicks, so a release
  // after a press elsewhere does nothing.
  SetPressed(false);
  if (wasPressed) Click();
}

// OnClick runs first, then the bound action. The local copy of the flag outlives the button, which
// makes it possible to tell afterwards whether the handler freed it; in that case the action is
// not run, as reading it would use freed memory.
void TGCButton::Click() {
  const std::shared_ptr<bool> alive = FAlive;
  if (OnClick) {
    // A copy runs: the handler may free the button and this event with it.
    const plat::TNotifyEvent handler = OnClick;
    handler(this);
  }
  if (!*alive) return;
  if (TKRCustomAction* action = Action()) action->ExecuteWith(this);
}

void TGCButtonActionLink::SetImageAddr(const std::string& value) {
  FButton->Image().SetImageAddr(value);
}

void TGCButtonActionLink::SetImage(const TKRImage* image) {
  FButton->Image().SetImage(image ? image->Clone() : nullptr);
}

// --- TKRCellGrid ---

TKRCellGrid::TKRCellGrid(plat::TComponent* owner) : TKRCustomGrid2(owner) {
  ClientPanel()->SetShowHint(true);
}

// The rows are freed here, while the base grid still exists, because each cell's destructor reads
// the hinted cell and disconnects from the grid's font signal.
TKRCellGrid::~TKRCellGrid() {
  FHintedCell = nullptr;
  FRows.reset();
}

TGridRow* TKRCellGrid::GetRow(int index) {
  if (!FRows) plat::TList::Error(plat::TList::SListIndexError, index);
  return static_cast<TGridRow*>(FRows->Get(index));
}

// Returns nil for the header row, for positions outside the grid and for empty slots. The row list
// is checked besides RowCount because it matches that count only after BuildRows has run.
TGridCell* TKRCellGrid::GetCell(TGridCoord cell) const {
  if (cell.X < 0 || cell.X >= ColumnCount() || cell.Y < 0 || cell.Y >= RowCount()) return nullptr;
  if (!FRows || cell.Y >= FRows->Count()) return nullptr;
  auto* row = static_cast<TGridRow*>(FRows->Get(cell.Y));
  return row ? row->CellOrNil(cell.X) : nullptr;
}

// Brings the row list in line with the present row and column counts without losing contents.
// Surplus rows are freed, missing ones are made, and cells that exist are only renumbered. Empty
// slots get a cell only when MakeCells is set; otherwise the owner fills them through
// GridRowSetCell.
void TKRCellGrid::BuildRows() {
  if (!FRows) FRows = std::make_unique<TObjList>(omObject);
  FRows->SetCount(std::max(RowCount(), 0));
  for (int index = 0; index < FRows->Count(); ++index) {
    if (!FRows->Get(index)) FRows->Put(index, new TGridRow());
    auto* row = static_cast<TGridRow*>(FRows->Get(index));
    row->Index = index;
    row->Grid = this;
    for (int column = 0; column < ColumnCount(); ++column) {
      if (TGridCell* cell = row->CellOrNil(column)) {
        cell->SetPosition({column, index});
      } else if (MakeCells) {
        auto* made = new TGridCell();
        made->SetGrid(this);
        GridRowSetCell(row, column, made);
      }
    }
  }
}

// BuildRows cannot tell which column has left, so the slot is taken out here. Removing column 1 of
// four moves the cells of columns 2 and 3 to 1 and 2, and their positions must follow, since
// rectangles and repaints are derived from them.
void TKRCellGrid::ColumnRemovedAt(int index) {
  if (!FRows) return;
  for (int i = 0; i < FRows->Count(); ++i) {
    auto* row = static_cast<TGridRow*>(FRows->Get(i));
    if (!row || index >= row->Count()) continue;
    if (FHintedCell && row->Get(index) == FHintedCell) FHintedCell = nullptr;
    row->Delete(index);
    for (int column = index; column < row->Count(); ++column) {
      if (TGridCell* cell = row->CellOrNil(column)) cell->SetPosition({column, row->Index});
    }
  }
}

// Unlike BuildRows, this discards all cells with their contents.
void TKRCellGrid::ResetRows() {
  FHintedCell = nullptr;
  if (FRows) FRows->Clear();
  BuildRows();
}

void TKRCellGrid::PaintCell(const TCellPaintRec& paint) {
  TKRCustomGrid2::PaintCell(paint);
  if (TGridCell* cell = GetCell({paint.Column, paint.Row})) cell->Paint(paint);
}

// Moves whole row objects so that cells keep their contents while the data scrolls. Deleting two
// rows at index 3 of 20 brings row 5 to index 3 and leaves rows 18 and 19 to be made anew.
void TKRCellGrid::ShiftRows(std::int32_t index, std::int32_t delta) {
  if (delta == 0) return;
  if (!FRows) FRows = std::make_unique<TObjList>(omObject);
  if (delta < 0) {
    const int count = std::min(-delta, FRows->Count() - index);
    for (int i = 0; i < count; ++i) {
      auto* row = static_cast<TGridRow*>(FRows->Get(index));
      for (int c = 0; c < row->Count(); ++c) {
        if (row->CellOrNil(c) == FHintedCell) FHintedCell = nullptr;
      }
      FRows->Delete(index);
    }
  } else {
    // Rows pushed below the last one go at the rebuild: never more are inserted than fit.
    const int inserted = std::min(delta, std::max(RowCount() - index, 0));
    // Inserts empty slots, which BuildRows turns into rows. With 20 rows, an insertion of 5 at
    // index 18 is limited to 2; the former rows 18 and 19 land on 20 and 21 and are cut off there.
    for (int i = 0; i < inserted; ++i) FRows->Insert(std::min(index, FRows->Count()), nullptr);
  }
  // Must precede the base class call, so that the rows are complete and renumbered when it runs.
  BuildRows();
  TKRCustomGrid2::ShiftRows(index, delta);
}

TGridCell* TKRCellGrid::CellUnder(plat::TPoint client, plat::TPoint& local) const {
  const TGridCoord at = CellAtPoint(client);
  TGridCell* cell = GetCell(at);
  if (cell) {
    const plat::TRect r = CellRect(at);
    local = {client.X - r.Left, client.Y - r.Top};
  }
  return cell;
}

// The cell's button sees the press before the base grid handles it.
void TKRCellGrid::MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  plat::TPoint local;
  if (TGridCell* cell = CellUnder(ToClient(x, y), local)) cell->MouseDown(button, shift, local);
  TKRCustomGrid2::MouseDown(button, shift, x, y);
}

void TKRCellGrid::MouseMove(plat::TShiftState shift, int x, int y) {
  plat::TPoint local;
  if (TGridCell* cell = CellUnder(ToClient(x, y), local)) cell->MouseMove(shift, local);
  TKRCustomGrid2::MouseMove(shift, x, y);
  // Looked up again: the current cell may have moved, and its owner refilled the rows.
  UpdateHint(CellUnder(ToClient(x, y), local));
}

// The reverse order of MouseDown: the base grid goes first and the cell is looked up afterwards.
// The release may run a click handler that frees the cell or its row, so nothing follows it.
void TKRCellGrid::MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) {
  TKRCustomGrid2::MouseUp(button, shift, x, y);
  plat::TPoint local;
  if (TGridCell* cell = CellUnder(ToClient(x, y), local)) cell->MouseUp(button, shift, local);
}

// Called on every mouse move, so the hint is activated only on entering another cut cell and
// cancelled once on leaving. FHintedCell is a plain pointer without ownership, which is why code
// that frees cells has to clear it.
void TKRCellGrid::UpdateHint(TGridCell* cell) {
  if (cell && cell->TextCut()) {
    if (cell == FHintedCell) return;
    ClientPanel()->SetHint(WrapHintText(cell->GetTextContainer()->Text(), 100));
    FHintedCell = cell;
    plat::Application().ActivateHint(ClientPanel());
  } else if (FHintedCell) {
    ClientPanel()->SetHint(std::string());
    plat::Application().CancelHint();
    FHintedCell = nullptr;
  }
}

}  // namespace kr
