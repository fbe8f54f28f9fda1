/*
 * Turns a tree of report nodes into the lines of the text dump and stores them, plain or
 * compressed. SaveToFile asks GetText, which starts WriteTree at the root; WriteTree calls each
 * node's virtual Write and uses the depth and the `skipped` flag it gets back to indent and shift
 * the children. A node that wrote nothing hands its corner down, so coordinates stay relative to
 * the nearest written ancestor. Rectangle nodes read their frame, font and margins from the report
 * items during the writing, so the items must still exist then.
 */
#include "ui/reports/report_dump.h"

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/text/string_tools.h"
#include "platform/file.h"
#include "platform/format.h"
#include "platform/published.h"
#include "platform/stream.h"
#include "ui/images/image.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

std::string RectText(const plat::TRect& r) {
  return plat::Format("%d,%d,%d,%d", {r.Left, r.Top, r.Right, r.Bottom});
}

// "$" and the low six hex digits of the colour as stored (blue first); a system-colour mark in
// the high byte is dropped.
std::string ColorText(plat::TColor color) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto value = static_cast<std::uint32_t>(color) & 0xFFFFFF;
  std::string text = "$";
  // Goes from the highest digit down: 0x80FF8000 is masked to 0xFF8000, and the shifts 20, 16, 12,
  // 8, 4 and 0 give "$FF8000".
  for (int shift = 20; shift >= 0; shift -= 4) text += kDigits[(value >> shift) & 15];
  return text;
}

// A text written without escaping (a comment, a font name) keeps every character except those
// that would end its line or, with `quoted`, its quotes early: they take the escaped form, so no
// name can add a line or a field of its own to the file.
std::string KeepOnLine(std::string_view text, bool quoted) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string result;
  result.reserve(text.size());
  for (char c : text) {
    // Without the cast, letters above 127 would be negative where char is signed: they would pass
    // for control codes and index outside kDigits.
    const auto code = static_cast<unsigned char>(c);
    // A tab becomes "\09"; a double quote becomes "\22", but only inside a quoted field.
    if (code < 32 || (quoted && c == '"')) {
      result += '\\';
      result += kDigits[code >> 4];
      result += kDigits[code & 15];
    } else {
      result += c;
    }
  }
  return result;
}

void WriteLine(TRepLines& lines, int depth, std::string_view text) {
  std::string line = depth > 0 ? RepeatString("  ", depth) : std::string();
  line += text;
  lines.push_back(std::move(line));
}

}  // namespace

// --- TRepStreamItem ---

TRepStreamItem::TRepStreamItem() : TObjList(omObject) {}

TRepStreamItem::~TRepStreamItem() = default;

std::unique_ptr<TRepStreamItem> TRepStreamItem::Create() const {
  return std::make_unique<TRepStreamItem>();
}

// `skipped` stays false, so children of such a node still go one level deeper although it has no
// line of its own.
int TRepStreamItem::Write(TRepLines& /*lines*/, int depth, bool& /*skipped*/) { return depth; }

int TRepStreamItem::SetChild(int index, std::unique_ptr<TRepStreamItem> node) {
  auto* object = static_cast<TObject*>(node.get());
  if (index == -1) {
    // The node is released only once the list holds it; if Add raises, `node` still owns it and
    // frees it.
    const int position = Add(object);
    node.release();
    return position;
  }
  if (index < 0) plat::TList::Error(plat::TList::SListIndexError, index);
  if (ItemOrNil(index)) RaiseError("Уже есть !");
  // Growing the list can leave empty slots before the index, which is why WriteTree tests each
  // child for null.
  PutExtending(index, object);
  node.release();
  return index;
}

TRepStreamItem* TRepStreamItem::GetChild(int index) const {
  // The pointer was stored as TObject*, so it is read back as TObject* before the cast down.
  return static_cast<TRepStreamItem*>(static_cast<TObject*>(ItemOrNil(index)));
}

void TRepStreamItem::SetItem(TKRReportItem* item) {
  // Set before the hook runs, because overrides of ItemAssigned read the item through Item().
  FItem = item;
  ItemAssigned();
}

// --- Writing the tree ---

void WriteTree(TRepStreamItem& node, TRepLines& lines, int depth, plat::TPoint offset) {
  auto* rect = dynamic_cast<TRepStreamRect*>(&node);
  // An unprintable rectangle drops its whole subtree, unlike a blank one, whose children are still
  // written.
  if (rect && !rect->Printable) return;
  const bool isPage = dynamic_cast<TRepStreamPage*>(&node) != nullptr;
  const std::size_t before = lines.size();
  // The shift is for this writing only: the tree can be written again with the same result.
  const plat::TRect stored = node.Rect;
  node.Rect = stored.Offset(offset.X, offset.Y);
  bool skipped = false;
  int childDepth = 0;
  try {
    childDepth = node.Write(lines, depth, skipped);
  } catch (...) {
    // The stored rectangle is put back on failure too, or a second writing would shift the node
    // twice.
    node.Rect = stored;
    throw;
  }
  // The root answers -1 for depth 0, so pages land at 0 and their rectangles at 1; below a skipped
  // node the depth stays the same.
  if (!skipped) ++childDepth;
  // Taken before the rectangle is restored, so the shifts of nested skipped nodes add up: a blank
  // node at 100,200 inside another blank one at 10,20 passes on 110,220.
  const plat::TPoint childOffset = skipped ? node.Rect.TopLeft() : plat::TPoint{0, 0};
  node.Rect = stored;
  // Marks the end of the node's own lines; if the count is unchanged after the children, none of
  // them wrote anything.
  const std::size_t own = lines.size();
  for (int i = 0; i < node.Count(); ++i) {
    if (TRepStreamItem* child = node.GetChild(i)) WriteTree(*child, lines, childDepth, childOffset);
  }
  // A page none of whose items was written leaves no lines (its number stays used up).
  if (isPage && lines.size() == own) lines.resize(before);
}

// --- TRepStreamPage ---

std::unique_ptr<TRepStreamItem> TRepStreamPage::Create() const {
  return std::make_unique<TRepStreamPage>();
}

int TRepStreamPage::Write(TRepLines& lines, int depth, bool& /*skipped*/) {
  WriteLine(lines, depth, "");
  WriteLine(lines, depth, plat::Format("; страница %d", {PageNumber}));
  plat::TSize size{kReportPageWidth, kReportPageHeight};
  plat::TRect print = kReportPrintRect;
  int orientation = 0;
  // A node without a page object is written with the default sheet, the default print area and
  // orientation 0, portrait.
  if (Page) {
    size = Page->PageSize();
    print = Page->PrintRect();
    orientation = Page->Orientation();
  }
  WriteLine(lines, depth,
            plat::Format("page size=%d,%d printrect=%s align=%d printdate=%d",
                         {size.cx, size.cy, RectText(print), orientation, PrintDate ? 1 : 0}));
  return depth;
}

// --- TRepStreamRect ---

TRepStreamRect::TRepStreamRect() = default;

// Defined here, where image.h makes TKRImage complete; the header only declares it, and the
// unique_ptr needs the full type to delete it.
TRepStreamRect::~TRepStreamRect() = default;

std::unique_ptr<TRepStreamItem> TRepStreamRect::Create() const {
  return std::make_unique<TRepStreamRect>();
}

void TRepStreamRect::ItemAssigned() {
  if (TKRReportItem* item = Item()) {
    // The colour is copied at this moment, while Write asks the item itself for transparency and
    // frame.
    Color = item->Color();
    Printable = item->Printable();
  } else {
    Printable = false;
  }
}

void TRepStreamRect::SetImage(std::unique_ptr<TKRImage> image) { FImage = std::move(image); }

// True means that the node gets no line of its own; Write then sets `skipped` and WriteTree moves
// the children up.
bool TRepStreamRect::IsBlank() const {
  const TKRReportItem* item = Item();
  if (!item) return true;
  const auto* label = dynamic_cast<const TKRCustomReportLabel*>(item);
  const bool labelImage = label && !label->ImageContainer()->IsEmpty();
  // A frame narrower than 1 is not drawn nor written: no frame either.
  const bool bare =
      item->Transparent() && (item->FrameWidth() < 1 || SidesOut == 0) && Text.empty() && !FImage;
  if (bare && !labelImage) return true;
  // A bare text item whose own image container holds a picture is written whatever its size.
  if (bare && labelImage) return false;
  // Both sides must be empty: a line of 500 by 0 is written, a rectangle of 0 by 0 is not.
  return Rect.Width() <= 0 && Rect.Height() <= 0;
}

int TRepStreamRect::Write(TRepLines& lines, int depth, bool& skipped) {
  if (IsBlank()) {
    skipped = true;
    return depth;
  }
  // Not null here, since IsBlank answers true for a node without an item.
  TKRReportItem* item = Item();
  std::string line = "rect=" + RectText(Rect);
  if (!item->Transparent()) line += " bkcolor=" + ColorText(Color);
  if (item->FrameWidth() >= 1) {
    line += plat::Format(" frame=%d,%d,%d,%s",
                         {item->FrameWidth(), static_cast<int>(item->FrameStyle()),
                          static_cast<int>(SidesOut), ColorText(item->FrameColor())});
  }
  auto* label = dynamic_cast<TKRCustomReportLabel*>(item);
  if (!Text.empty()) {
    // Only text items carry a text.
    if (!label) plat::RaiseInvalidClassCast();
    const plat::TFont& font = *label->TextContainer()->Font();
    line += plat::Format(" text=\"%s\",%d,\"%s\",%d,%d,%s,(%s)",
                         {EscapeControlChars(Text), static_cast<int>(TextStyle), KeepOnLine(font.Name(), true),
                          font.Size(), static_cast<int>(font.Style().Bits()),
                          ColorText(font.Color()), RectText(label->TextContainer()->Margins())});
  }
  if (label && FImage && !FImage->IsEmpty()) {
    TCellHolder cell = FImage->SaveToCell();
    // The picture comes from the node, its style from the label's own container.
    line += plat::Format(" image=\"%s\",%d", {CellToHex(cell.get()),
                                              static_cast<int>(label->ImageContainer()->Style())});
  }
  WriteLine(lines, depth, line);
  return depth;
}

// --- TReportStream ---

TReportStream::TReportStream() = default;

std::unique_ptr<TRepStreamItem> TReportStream::Create() const {
  return std::make_unique<TReportStream>();
}

int TReportStream::Write(TRepLines& lines, int depth, bool& /*skipped*/) {
  const std::string date = plat::DateTimeToStr(Date);
  // Fourteen entries, as the two literals of the page line join into one; with the two lines
  // before them and the report line after, the header has 17 lines.
  const char* const fixed[] = {
      ";",
      "; Синтаксис файла отчета:",
      ";",
      ";   - описание отчета",
      ";     report name=\"имя отчёта\" date=\"дата формирования отчета\"",
      ";   - описание страницы",
      ";     page size=[размеры страницы] printrect=[размеры области печати] "
      "align=[0 - портрет,1 - альбом]",
      ";   - элемент отчета",
      ";     rect=[координаты] bkcolor=[цвет фона]",
      ";       frame=ширина,стиль,стороны,цвет",
      ";       text=\"Текст\",расположение,\"шрифт...\",размер,стиль,цвет",
      ";       image=\"тело\",стиль",
      ";",
      "; Родительские отношения между элементами выражены отступом.",
  };
  // Quotes may stay in this comment line; the report line below holds the same name between quotes
  // and escapes it fully.
  WriteLine(lines, depth, "; " + KeepOnLine(ReportName, false));
  WriteLine(lines, depth, "; Отчет сформирован: " + date);
  for (const char* text : fixed) WriteLine(lines, depth, text);
  WriteLine(lines, depth,
            "report name=\"" + EscapeControlChars(ReportName) + "\" date=\"" + date + "\"");
  // WriteTree adds one for the children, so this keeps the pages at the root's own depth.
  return depth - 1;
}

std::string TReportStream::GetText() {
  TRepLines lines;
  WriteTree(*this, lines, 0, {0, 0});
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

void TReportStream::SaveToFile(const std::string& fileName) {
  // Built before the file is opened, so an error while writing the tree leaves an existing file
  // untouched.
  const std::string text = GetText();
  if (Compressed) {
    std::unique_ptr<TZCompressionStream> stream = TZCompressionStream::CreateFile(fileName, 3);
    stream->Write(text.data(), static_cast<std::int64_t>(text.size()));
    // Ends the zlib stream; the compressor may hold back data until then, and the file would be
    // cut short.
    stream->Finish();
    return;
  }
  plat::TFileStream file(fileName, plat::fmCreate);
  file.WriteBuffer(text.data(), static_cast<std::int64_t>(text.size()));
}

}  // namespace kr
