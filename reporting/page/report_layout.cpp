/*
 * Lays a report sheet out into a tree of stream nodes, page after page, until a page ends without
 * overflow. Each page first refreshes the stretch marks and then places the top-level panels; an
 * item places its children in its own node's coordinates, and a table fetches rows from its data
 * source while they fit. What did not fit is remembered in the sheet's own items (done flags,
 * continued state, placed and remaining height), so the next page resumes from there and one sheet
 * cannot take part in two layouts at once.
 */
#include "reporting/page/report_layout.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "datasources/client/cl_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "platform/published.h"
#include "reporting/page/report_base.h"
#include "reporting/page/report_sheet.h"
#include "runtime/scenario/control_interface.h"
#include "ui/images/image.h"
#include "ui/reports/report_dump.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_mover.h"
#include "ui/reports/report_page.h"

namespace kr {

namespace {

const TSysLog& ReportFormLog() {
  static const TSysLog log("ReportForm");
  return log;
}

// Marks a band edge that is not set; GrownBottom is tested against it before it is used as a
// coordinate.
constexpr std::int32_t kNone = TExpander::kNone;

// One item being laid out: where its node goes and how far down it may reach.
struct TLayoutContext {
  TKRReportItem* Item = nullptr;
  // The place of the item's node among its parent node's children; -1 appends.
  int Index = -1;
  TRepStreamItem* Parent = nullptr;
  plat::TPoint Pos{0, 0};
  // The lowest y (the parent's coordinates) the item may reach on this page.
  std::int32_t Limit = 0;
  // Nil when nothing was placed or the item was taken back; the caller then gives it no height.
  TRepStreamItem* Result = nullptr;
  // Where the result was put in the parent node.
  int ResultIndex = -1;
  // Set when something is left for another page. It stays set even when Result is nil, and that is
  // what makes Run start the next page.
  bool Overflow = false;
};

TObject* EntityOf(TKRReportItem* item) {
  TControlInterface control(item);
  return control.GetEntity();
}

// Accepts nil, as TableSource does, so Reset can chain the two on the parent of an item without
// testing each step.
TReportTable* TableOf(TKRReportItem* item) {
  return item ? dynamic_cast<TReportTable*>(EntityOf(item)) : nullptr;
}

TClDataSource* TableSource(TReportTable* table) {
  return table ? dynamic_cast<TClDataSource*>(table->DataSource()) : nullptr;
}

TPrintPartCustom* PrintPartOf(TKRReportItem* item) {
  auto* asked = dynamic_cast<IReportPrintPart*>(EntityOf(item));
  return asked ? asked->GetPrintPart() : nullptr;
}

bool HasBand(const TExpander& expander) { return expander.BandChanged != 0; }

std::int32_t DesignHeight(const TKRReportItem* item) {
  return std::max<std::int32_t>(0, item->Bounds().Height());
}

// The design rectangle with the bands of the item and of its parent taken out.
plat::TRect CollapsedRect(TKRReportItem* item) {
  plat::TRect rect;
  item->GetExpander()->GetShiftedBounds(rect);
  return rect;
}

std::int32_t CollapsedHeight(TKRReportItem* item) {
  return std::max<std::int32_t>(0, CollapsedRect(item).Height());
}

bool IsPanel(const TKRReportItem* item) { return dynamic_cast<const TKRReportPanel*>(item); }

// An item that is no panel answers rptNone, so callers can compare kinds without a separate panel
// test.
TReportPanelType KindOf(const TKRReportItem* item) {
  const auto* panel = dynamic_cast<const TKRReportPanel*>(item);
  return panel ? panel->PanelType() : rptNone;
}

// What a page changed of the generation's lasting state: the marks of every item and, per data
// source, how far its rows have gone since its selection was asked for. The layout of a page
// depends on nothing else, so a state seen before means the pages would repeat for ever.
class TProgressWatch {
 public:
  // Fetching adds one and holding takes one back, so a page that fetches a row and returns it
  // counts as no progress.
  void RowFetched(TClDataSource* source) { ++FRows[source]; }
  void RowHeld(TClDataSource* source) { --FRows[source]; }
  // A table that asks for its selection anew on every page without keeping a row must show the
  // same state each time, so its count restarts here.
  void SelectionRequested(TClDataSource* source) { FRows[source] = 0; }

  // True when the state after a page is one already seen.
  bool Repeats(TKRReportPageCustom& sheet) {
    std::size_t hash = 0;
    auto mix = [&hash](std::size_t value) {
      hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
    };
    std::function<void(TKRReportItem*)> walk = [&](TKRReportItem* item) {
      const TExpander& e = *item->GetExpander();
      mix(item->PrintDone ? 1 : 0);
      mix(e.Continued);
      mix(static_cast<std::size_t>(static_cast<std::uint32_t>(e.RestHeight)));
      // Only the part of the printed height below the band's top changes a later page.
      const std::int32_t placed =
          HasBand(e) ? std::clamp<std::int32_t>(e.PlacedHeight, 0, std::max(0, e.BandTop)) : 0;
      // With BandTop 80, placed heights of 300 and 700 both count as 80; otherwise the growing
      // height alone would make every page look new.
      mix(static_cast<std::size_t>(placed));
      for (int i = 0; i < item->GetChildCount(); ++i) {
        if (TKRReportItem* child = item->GetChild(i)) walk(child);
      }
    };
    for (int i = 0; i < sheet.GetItemCount(); ++i) walk(sheet.GetItem(i));
    for (const auto& [source, rows] : FRows) {
      mix(std::hash<const void*>()(source));
      mix(static_cast<std::size_t>(rows));
    }
    // Tests and stores the state in one step, so it must be called exactly once per page.
    return !FSeen.insert(hash).second;
  }

 private:
  std::map<TClDataSource*, std::int64_t> FRows;
  std::unordered_set<std::size_t> FSeen;
};

class TPageLayout {
 public:
  TPageLayout(TKRReportPageCustom& sheet, bool printDate, TRepStreamItem& root)
      : FSheet(sheet), FPrintDate(printDate), FRoot(root) {}

  void Run();

 private:
  bool LayoutPage();
  static void ClearMarks(TKRReportItem* item);
  bool Mark(TKRReportItem* item);
  void LayoutItem(TLayoutContext& ctx);
  void LayoutItemBody(TLayoutContext& ctx, TRepStreamItem* node, plat::TRect rect);
  void LayoutTable(TLayoutContext& ctx, TReportTable* table);
  void LayoutPart(TKRReportItem* part, TRepStreamItem* tableNode, plat::TPoint& partPos,
                  std::int32_t room, bool& overflow);
  void PlaceChild(TKRReportItem* item, TKRReportItem* child, int index, TRepStreamItem* node,
                  plat::TPoint pos, std::int32_t room, bool& overflow, bool& produced);
  void Abort(TLayoutContext& ctx);
  void Reset(TKRReportItem* item, std::int32_t rowNumber);
  static std::vector<TItemSortPair> ChildOrder(TKRReportItem* item);
  static std::int32_t SiblingShift(TRepStreamItem* node, TKRReportItem* child);
  static std::int32_t EnclosedGrowth(TRepStreamItem* parent, TRepStreamItem* own,
                                     TKRReportItem* item);

  TKRReportPageCustom& FSheet;
  bool FPrintDate;
  TRepStreamItem& FRoot;
  TProgressWatch FProgress;
};

// Refuses sheets that cannot be laid out, clears the old marks, then adds pages until one reports
// no overflow.
void TPageLayout::Run() {
  // Every top-level item is a report panel; anything else stops the generation before a page.
  for (int i = 0; i < FSheet.GetItemCount(); ++i) {
    if (!IsPanel(FSheet.GetItem(i))) plat::RaiseInvalidClassCast();
  }
  const plat::TRect& print = FSheet.PrintRect();
  if (print.Width() <= 0 || print.Height() <= 0) {
    RaiseError("Элемент отчёта не помещается на странице");
  }
  // The marks of an earlier generation over the same sheet go; only tables stretch by
  // themselves, the rest is marked anew.
  for (int i = 0; i < FSheet.GetItemCount(); ++i) ClearMarks(FSheet.GetItem(i));
  // Reset compares row numbers within one layout only, so they may restart here. The page count is
  // left alone, and page numbers go on from its value at the call.
  ReportRowCount() = 0;
  while (!LayoutPage()) {
    // A panel too tall for any page is taken back on page 1 and again on page 2; both leave the
    // same state, so the error comes after the second page instead of an endless loop.
    if (FProgress.Repeats(FSheet)) RaiseError("Элемент отчёта не помещается на странице");
  }
}

// Returns the item and everything below it to the state before any page. Bands must go too, since
// Mark only widens them.
void TPageLayout::ClearMarks(TKRReportItem* item) {
  item->PrintDone = false;
  item->RowNumber = 0;
  item->Stretch = TableOf(item) != nullptr;
  TExpander& e = *item->GetExpander();
  e.BandTop = e.BandBottom = e.GrownTop = e.GrownBottom = kNone;
  e.PlacedHeight = e.RestHeight = 0;
  e.Continued = 0;
  e.BandChanged = 0;
  for (int i = 0; i < item->GetChildCount(); ++i) {
    if (TKRReportItem* child = item->GetChild(i)) ClearMarks(child);
  }
}

// Answers whether the item or anything below it stretches, and makes every ancestor of a table
// stretch as well. Along the way the item's band is widened to hold its stretching children:
// tables at 50..150 and 200..260 give a band of 50..260. It has to run before the layout, which
// reads Stretch and the bands.
bool TPageLayout::Mark(TKRReportItem* item) {
  bool result = item->Stretch;
  TExpander& expander = *item->GetExpander();
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TKRReportItem* child = item->GetChild(i);
    if (!child || !Mark(child)) continue;
    expander.ExtendBandUp(child->Bounds().Top);
    expander.ExtendBandDown(child->Bounds().Bottom);
    item->Stretch = true;
    result = true;
  }
  return result;
}

// Lays out one page and answers true when nothing is left over. Top-level panels of a kind not
// named here get no node and do not cause another page.
bool TPageLayout::LayoutPage() {
  for (int i = 0; i < FSheet.GetItemCount(); ++i) Mark(FSheet.GetItem(i));
  if (TReportPrintManager* manager = ReportPrintManager()) manager->NotifyPageStarted();

  auto ownPage = std::make_unique<TRepStreamPage>();
  TRepStreamPage* page = ownPage.get();
  page->Page = &FSheet;
  // The root owns the page from here on; the plain pointer is kept to fill it.
  FRoot.InsertChild(std::move(ownPage), -1);
  ++ReportPageCount();
  ReportPageSignal().Fire(&FSheet, nullptr, ReportPageCount());
  page->PageNumber = ReportPageCount();
  page->PrintDate = FPrintDate;

  const plat::TRect print = FSheet.PrintRect();
  const std::int32_t x = print.Left;
  bool overflow = false;
  auto layOut = [&](int index, std::int32_t y, std::int32_t limit) {
    TLayoutContext ctx;
    ctx.Item = FSheet.GetItem(index);
    // Nodes go to the place of their item in the sheet, although the bottom titles are laid out
    // before the rest.
    ctx.Index = index;
    ctx.Parent = page;
    ctx.Pos = {x, y};
    ctx.Limit = limit;
    LayoutItem(ctx);
    overflow = overflow || ctx.Overflow;
    return ctx.Result;
  };

  // Bottom running titles stack upwards from the bottom of the print rectangle.
  std::int32_t y = print.Bottom;
  for (int i = 0; i < FSheet.GetItemCount(); ++i) {
    if (KindOf(FSheet.GetItem(i)) != rptBottomRunTitle) continue;
    // With a print bottom of 1000 and titles 50 and 30 high, the first starts at 950 and the
    // second at 920. This y then bounds the other panels.
    y -= DesignHeight(FSheet.GetItem(i));
    layOut(i, y, print.Bottom);
  }
  // The first-page footers keep their room until they are printed.
  std::int32_t reserve = 0;
  for (int i = 0; i < FSheet.GetItemCount(); ++i) {
    TKRReportItem* item = FSheet.GetItem(i);
    if (KindOf(item) == rptFirstFooter && !item->PrintDone) reserve += CollapsedHeight(item);
  }
  // With y at 950 and an unprinted first-page footer 100 high, the main panels must end at 850;
  // the footers afterwards may use the space down to 950.
  std::int32_t limit = y - reserve;
  y = print.Top;
  auto layOutKinds = [&](std::initializer_list<TReportPanelType> kinds) {
    for (TReportPanelType kind : kinds) {
      for (int i = 0; i < FSheet.GetItemCount(); ++i) {
        if (KindOf(FSheet.GetItem(i)) != kind) continue;
        // A finished or taken-back panel has no result, so the next one starts at the same y.
        if (TRepStreamItem* node = layOut(i, y, limit)) y += node->Rect.Height();
      }
    }
  };
  layOutKinds({rptTopRunTitle, rptHeader, rptMain});
  limit += reserve;
  layOutKinds({rptFirstFooter, rptFooter});
  return !overflow;
}

// Places one item at the context's position. Finished items leave a placeholder, tables go their
// own way, and anything else gets a node whose children and final size LayoutItemBody works out.
void TPageLayout::LayoutItem(TLayoutContext& ctx) {
  TKRReportItem* item = ctx.Item;
  ctx.Result = nullptr;
  ctx.ResultIndex = -1;
  ctx.Overflow = false;
  TExpander& e = *item->GetExpander();
  // Such an item starts afresh each time, so an earlier page's done flag or remainder does not
  // hold it back.
  if (item->MultiPrint) {
    item->ClearDoneFlags();
    e.PlacedHeight = 0;
    e.RestHeight = 0;
  }
  // Result stays nil here, so the placeholder adds no height; its empty rectangle still matters to
  // SiblingShift and EnclosedGrowth.
  if (item->PrintDone) {
    // A placeholder keeps the item's place in the node list; the file leaves it out.
    auto placeholder = std::make_unique<TRepStreamRect>();
    placeholder->BindItem(item);
    placeholder->Rect = {0, 0, 0, 0};
    placeholder->Color = item->Color();
    ctx.Parent->InsertChild(std::move(placeholder), ctx.Index);
    return;
  }
  // Both grown edges start at the band's top, and placed children then push the lower one down.
  // Without a band both stay kNone.
  e.GrownTop = e.BandTop;
  e.GrownBottom = e.BandTop;
  if (TReportTable* table = TableOf(item)) {
    LayoutTable(ctx, table);
    return;
  }

  if (e.Continued && HasBand(e)) {
    // Part of the space above the band may still be due: with BandTop 100 and 60 already placed,
    // the band starts at 40 on this page; once 100 or more is placed it starts at 0.
    const std::int32_t start = e.PlacedHeight < e.BandTop ? e.BandTop - e.PlacedHeight : 0;
    e.GrownTop = start;
    e.GrownBottom = start;
  }
  plat::TRect rect = CollapsedRect(item);
  // A continued item shows only its remainder: with RestHeight 200 it is 200 high, starting at the
  // given position.
  if (e.Continued) {
    rect.Top = 0;
    rect.Bottom = e.RestHeight;
  }
  rect = rect.Offset(ctx.Pos.X - rect.Left, ctx.Pos.Y - rect.Top);
  if (rect.Top < 0) return;

  // An entity with a print part writes its own node; without one (or a part that makes no
  // node) the item gets the standard element node.
  std::unique_ptr<TRepStreamItem> own;
  if (TPrintPartCustom* part = PrintPartOf(item)) own = part->CreateStreamItem(rect);
  if (own) {
    own->BindItem(item);
  } else {
    auto element = std::make_unique<TRepStreamRect>();
    element->BindItem(item);
    if (auto* label = dynamic_cast<TKRCustomReportLabel*>(item)) {
      element->Text = label->TextContainer()->Text();
      element->TextStyle = label->TextContainer()->TextStyle();
      if (const TKRImage* image = label->ImageContainer()->Image()) {
        element->SetImage(image->Clone());
      }
    }
    element->SidesOut = item->FrameSides();
    element->Rect = rect;
    element->Color = item->Color();
    own = std::move(element);
  }
  TRepStreamItem* node = own.get();
  // The node joins the parent before its children are laid out, so the context owns nothing and a
  // failure must clear the slot.
  const int at = ctx.Parent->InsertChild(std::move(own), ctx.Index);
  ctx.Result = node;
  ctx.ResultIndex = at;
  try {
    LayoutItemBody(ctx, node, rect);
  } catch (...) {
    // Abort may already have cleared the slot and set Result to nil.
    if (ctx.Result) ctx.Parent->PutExtending(at, nullptr);
    ctx.Result = nullptr;
    throw;
  }
}

// Places the stretching children first, because their growth decides where the others go and where
// the page breaks. It then fixes the rectangle and either splits the item at the limit, takes it
// back, or marks it done.
void TPageLayout::LayoutItemBody(TLayoutContext& ctx, TRepStreamItem* node, plat::TRect rect) {
  TKRReportItem* item = ctx.Item;
  TExpander& e = *item->GetExpander();
  std::int32_t limit = ctx.Limit;
  std::int32_t room = limit - rect.Top;

  if (item->GetChildCount() > 0) {
    const std::vector<TItemSortPair> order = ChildOrder(item);
    bool stretchProduced = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
      TKRReportItem* child = order[k].Item;
      if (!child->Stretch) continue;
      const plat::TPoint pos{child->Bounds().Left,
                             child->Bounds().Top + SiblingShift(node, child)};
      // The child's position in the sorted order is its node index. The order depends on design
      // bounds only, so it is the same on every page.
      PlaceChild(item, child, static_cast<int>(k), node, pos, room, ctx.Overflow,
                 stretchProduced);
    }
    // The panel would show only its fixed parts with none of its stretching content, so it moves
    // to the next page whole. Overflow remains set.
    if (IsPanel(item) && ctx.Overflow && !stretchProduced) {
      Abort(ctx);
      return;
    }
    // Pulls the break up to where the grown content really ended. With a limit of 500, the item's
    // top at 100 and GrownBottom 300, room falls from 400 to 300 and the limit to 400, so the
    // fixed children break at the same height.
    if (ctx.Overflow && e.GrownBottom != kNone && e.GrownBottom < room) {
      limit -= room - e.GrownBottom;
      room = e.GrownBottom;
    }
    for (std::size_t k = 0; k < order.size(); ++k) {
      TKRReportItem* child = order[k].Item;
      if (child->Stretch) continue;
      // The remainder of a continued child starts at the parent's top instead of its design place.
      const std::int32_t top = child->GetExpander()->Continued ? 0 : child->Bounds().Top;
      const plat::TPoint pos{child->Bounds().Left, top + SiblingShift(node, child)};
      bool produced = false;
      PlaceChild(item, child, static_cast<int>(k), node, pos, room, ctx.Overflow, produced);
    }
  }

  // The final rectangle.
  if (item->Stretch) {
    if (e.HasGrowth()) rect.Bottom += e.GetGrownHeight();
  } else {
    // A fixed item keeps its design size but lengthens with the stretching siblings it encloses,
    // as a frame around a table must.
    rect.Right = rect.Left + item->Bounds().Width();
    rect.Bottom = rect.Top + item->Bounds().Height() + EnclosedGrowth(ctx.Parent, node, item);
  }

  // The page break.
  const TExpander* parent = e.GetParentExpander();
  // An item ending exactly at the limit is finished, unless it crosses the parent's band; then it
  // has to go on beside the band's content on the next page.
  const bool spansParentBand = parent && HasBand(*parent) && e.CrossesParentBand();
  if (limit < rect.Bottom || (limit == rect.Bottom && spansParentBand) || ctx.Overflow) {
    ctx.Overflow = true;
    e.Continued = 1;
    if (limit > rect.Top) {
      // A panel in which nothing grew is not cut in two; it is taken back and tried whole on the
      // next page.
      if (IsPanel(item) && !e.HasGrowth()) {
        Abort(ctx);
        return;
      }
      // An item from 100 to 700 with a limit of 500 adds 400 to PlacedHeight, leaves RestHeight
      // 200 and ends at 500 here.
      e.PlacedHeight += limit - rect.Top;
      e.RestHeight = rect.Bottom - limit;
      rect.Bottom = limit;
    } else {
      // No room even for the top edge. Returning is required, as the node has been taken out of
      // the parent.
      Abort(ctx);
      return;
    }
  } else {
    e.PlacedHeight = 0;
    e.RestHeight = 0;
    e.Continued = 0;
    item->PrintDone = true;
  }
  node->Rect = rect;
}

// Lays a child out in the item's node and passes its overflow on. Only children whose design
// bottom lies within the band push the grown edge down; content below the band is moved by
// SiblingShift instead.
void TPageLayout::PlaceChild(TKRReportItem* item, TKRReportItem* child, int index,
                             TRepStreamItem* node, plat::TPoint pos, std::int32_t room,
                             bool& overflow, bool& produced) {
  TLayoutContext ctx;
  ctx.Item = child;
  ctx.Index = index;
  ctx.Parent = node;
  ctx.Pos = pos;
  ctx.Limit = room;
  LayoutItem(ctx);
  if (ctx.Result) {
    produced = true;
    TExpander& e = *item->GetExpander();
    if (child->Bounds().Bottom <= e.BandBottom) e.RaiseGrownBottom(ctx.Result->Rect.Bottom);
  }
  overflow = overflow || ctx.Overflow;
}

// Lays out one page's portion of a table: the header, as many rows as fit, then the footer. A
// table without a data source or without a row panel places nothing and asks for no further page.
void TPageLayout::LayoutTable(TLayoutContext& ctx, TReportTable* table) {
  TKRReportItem* item = ctx.Item;
  TExpander& e = *item->GetExpander();
  TClDataSource* source = TableSource(table);
  if (!source) return;
  // A continued table must not ask again, or its rows would start over on each page.
  if (source->HasOnlyDynamicLinks() && !e.Continued) {
    source->RequestReportSelection();
    FProgress.SelectionRequested(source);
  }
  plat::TRect rect = item->Bounds();
  rect = rect.Offset(ctx.Pos.X - rect.Left, ctx.Pos.Y - rect.Top);
  // The continued portion starts at the parent's top edge, whatever the design place.
  if (e.Continued) rect = rect.Offset(0, -rect.Top);

  TKRReportItem* header = nullptr;
  TKRReportItem* row = nullptr;
  TKRReportItem* footer = nullptr;
  for (int i = 0; i < item->GetChildCount(); ++i) {
    TKRReportItem* child = item->GetChild(i);
    // A child that is no panel is logged and skipped; a second header, row or footer stops the
    // generation.
    if (!IsPanel(child)) {
      ReportFormLog().Write(
          "На отчетной таблице обнаружен недопустимый компонент. Допустимы только шапка, строка "
          "и подвал.");
      continue;
    }
    switch (KindOf(child)) {
      case rptHeader:
        if (header) RaiseError("Повтор заголовка");
        header = child;
        break;
      case rptLine:
        if (row) RaiseError("Повтор строки");
        row = child;
        break;
      case rptFooter:
        if (footer) RaiseError("Повтор подвала");
        footer = child;
        break;
      default:
        break;
    }
  }
  if (!row) return;

  const std::int32_t headerHeight = header ? DesignHeight(header) : 0;
  const std::int32_t footerHeight = footer ? DesignHeight(footer) : 0;
  const std::int32_t rowHeight = CollapsedHeight(row);
  std::int32_t room = ctx.Limit - rect.Top;
  // At least one collapsed row must fit between header and footer: heights of 40, 25 and 30 need
  // 95, so room of 90 sends the table on without a node. Continued is left as it was, so a table
  // not yet begun asks for its selection again. The sum is 64-bit so that large heights cannot
  // overflow it.
  if (static_cast<std::int64_t>(headerHeight) + footerHeight + rowHeight > room) {
    ctx.Overflow = true;
    return;
  }

  auto element = std::make_unique<TRepStreamRect>();
  element->BindItem(item);
  element->SidesOut = item->FrameSides();
  element->Rect = rect;
  element->Color = item->Color();
  TRepStreamItem* node = element.get();
  const int at = ctx.Parent->InsertChild(std::move(element), ctx.Index);
  ctx.Result = node;
  ctx.ResultIndex = at;
  try {
    plat::TPoint partPos{0, 0};
    if (header) {
      // Clearing the flags prints the header again on each page of the table; the footer is
      // treated the same way below.
      header->ClearDoneFlags();
      LayoutPart(header, node, partPos, room, ctx.Overflow);
    }
    // The footer's height is kept back while rows are placed, so it still fits after the last one.
    room -= footerHeight;
    while (!ctx.Overflow) {
      // A row cut by the last page break is finished first; fetching now would lose its remainder.
      if (!row->GetExpander()->Continued) {
        const bool fetched = source->NextReportRow();
        FProgress.RowFetched(source);
        // Numbers only rise, so a nested row always has a higher number than the outer row it was
        // fetched under. Reset relies on this.
        row->RowNumber = ++ReportRowCount();
        if (!fetched) {
          item->PrintDone = true;
          break;
        }
        // The same row panel serves every record; with its done flag still set it would yield only
        // a placeholder.
        row->ClearDoneFlags();
      }
      LayoutPart(row, node, partPos, room, ctx.Overflow);
    }
    room += footerHeight;
    if (footer) {
      footer->ClearDoneFlags();
      LayoutPart(footer, node, partPos, room, ctx.Overflow);
    }
    // The table is as high as the parts placed on this page, not its design height.
    node->Rect.Bottom = node->Rect.Top + partPos.Y;
    e.Continued = ctx.Overflow ? 1 : 0;
  } catch (...) {
    ctx.Parent->PutExtending(at, nullptr);
    ctx.Result = nullptr;
    throw;
  }
}

// Appends a header, row or footer below the parts already placed. A part that was taken back has
// no result and moves nothing.
void TPageLayout::LayoutPart(TKRReportItem* part, TRepStreamItem* tableNode,
                             plat::TPoint& partPos, std::int32_t room, bool& overflow) {
  TLayoutContext ctx;
  ctx.Item = part;
  ctx.Index = -1;
  ctx.Parent = tableNode;
  ctx.Pos = partPos;
  ctx.Limit = room;
  LayoutItem(ctx);
  overflow = overflow || ctx.Overflow;
  if (ctx.Result) partPos.Y += ctx.Result->Rect.Height();
}

// Takes an item back from the page: its progress is cleared and its slot emptied, so the next page
// lays it out from the start. The highest row number among the item and its enclosing panels tells
// Reset which rows were fetched for this attempt.
void TPageLayout::Abort(TLayoutContext& ctx) {
  std::int32_t rowNumber = 0;
  for (TKRReportItem* up = ctx.Item; up; up = up->GetParentItem()) {
    if (IsPanel(up)) rowNumber = std::max(rowNumber, up->RowNumber);
  }
  Reset(ctx.Item, rowNumber);
  if (ctx.Result) ctx.Parent->PutExtending(ctx.ResultIndex, nullptr);
  ctx.Result = nullptr;
  ctx.ResultIndex = -1;
}

void TPageLayout::Reset(TKRReportItem* item, std::int32_t rowNumber) {
  if (KindOf(item) == rptLine) {
    const std::int32_t own = item->RowNumber;
    TClDataSource* source = TableSource(TableOf(item->GetParentItem()));
    // Only rows at least as new as the enclosing row are given back. If outer row 7 is taken back
    // while the nested panel still carries number 5 from an earlier outer row, 5 is below 7 and
    // nothing is held. Zero means no enclosing row, so that level holds nothing.
    if (source && rowNumber != 0 && own >= rowNumber) {
      // The row that did not fit is fetched again on the next page.
      source->HoldReportRow();
      FProgress.RowHeld(source);
    }
    // Deeper tables are measured against this row, not the one further out.
    rowNumber = own;
  }
  TExpander& e = *item->GetExpander();
  e.PlacedHeight = 0;
  e.RestHeight = 0;
  e.Continued = 0;
  item->PrintDone = false;
  for (int i = 0; i < item->GetChildCount(); ++i) {
    if (TKRReportItem* child = item->GetChild(i)) Reset(child, rowNumber);
  }
}

// Sorts the children by their design bottoms, so whatever ends above a child has its node before
// the child asks for its shift. Nil children are left out.
std::vector<TItemSortPair> TPageLayout::ChildOrder(TKRReportItem* item) {
  std::vector<TItemSortPair> pairs;
  const int count = item->GetChildCount();
  for (int i = 0; i < count; ++i) {
    TKRReportItem* child = item->GetChild(i);
    if (!child) continue;
    TItemSortPair pair{child, 0};
    for (int j = 0; j < count; ++j) {
      TKRReportItem* sibling = item->GetChild(j);
      // Bottoms of 30, 80 and 80 give keys 0, 2 and 2.
      if (j != i && sibling && sibling->Bounds().Bottom <= child->Bounds().Bottom) ++pair.Key;
    }
    pairs.push_back(pair);
  }
  // Ties keep the order of the child list.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const TItemSortPair& a, const TItemSortPair& b) { return a.Key < b.Key; });
  return pairs;
}

// How far a child moves because stretching siblings above it changed height. A table with design
// bottom 100 that ended at 340 moves a child from 110 to 350. If the table was finished on an
// earlier page, its empty placeholder gives 0 - 100, and the child moves up to 10. Slots can be
// empty, hence the nil test.
std::int32_t TPageLayout::SiblingShift(TRepStreamItem* node, TKRReportItem* child) {
  std::int32_t nodeBottom = 0;
  std::int32_t designBottom = 0;
  for (int i = 0; i < node->Count(); ++i) {
    TRepStreamItem* sibling = node->GetChild(i);
    TKRReportItem* item = sibling ? sibling->Item() : nullptr;
    if (!item || !item->Stretch || item->Bounds().Bottom > child->Bounds().Top) continue;
    nodeBottom = std::max(nodeBottom, sibling->Rect.Bottom);
    designBottom = std::max(designBottom, item->Bounds().Bottom);
  }
  return nodeBottom - designBottom;
}

// Works like SiblingShift, but for stretching siblings that end inside the item's own design span.
// A frame from 0 to 120 around a table with design bottom 100 that ended at 340 grows by 240, to
// 360.
std::int32_t TPageLayout::EnclosedGrowth(TRepStreamItem* parent, TRepStreamItem* own,
                                         TKRReportItem* item) {
  std::int32_t nodeBottom = 0;
  std::int32_t designBottom = 0;
  const plat::TRect design = item->Bounds();
  for (int i = 0; i < parent->Count(); ++i) {
    TRepStreamItem* sibling = parent->GetChild(i);
    TKRReportItem* other = sibling && sibling != own ? sibling->Item() : nullptr;
    if (!other || !other->Stretch) continue;
    const std::int32_t bottom = other->Bounds().Bottom;
    if (bottom <= design.Top || bottom > design.Bottom) continue;
    nodeBottom = std::max(nodeBottom, sibling->Rect.Bottom);
    designBottom = std::max(designBottom, bottom);
  }
  return nodeBottom - designBottom;
}

}  // namespace

// Shared by every table of a layout, nested ones included, so row numbers show the order of
// fetching. Run sets it back to zero.
std::int32_t& ReportRowCount() {
  static std::int32_t count = 0;
  return count;
}

// Adds the sheet's pages after those already in the root, so several sheets can share one report.
void LayoutReportPage(TKRReportPageCustom& sheet, bool printDate, TRepStreamItem& root) {
  TPageLayout(sheet, printDate, root).Run();
}

// Raises when the page is nil or has no sheet, before the root is touched.
void LayoutReportPage(TReportPage* page, TRepStreamItem& root) {
  if (!page) RaiseError("Передан nil");
  TKRReportPageCustom* sheet = page->Sheet();
  if (!sheet) RaiseError("Отчётная страница без листа");
  LayoutReportPage(*sheet, page->PrintDate(), root);
}

}  // namespace kr
