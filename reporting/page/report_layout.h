// The page layout of page reports: one sheet of a report form, with its running titles, header,
// body, tables over data sources and footers, laid out on as many printed pages as its content
// needs. Every printed page becomes a page node of the report text with an element node per item
// printed on it; a row that does not fit goes first on the next page, a growing panel is cut at
// the page's end and goes on at the top of the next one.
//
// The layout works on the vertical axis only. The run-time marks it keeps on the items
// (PrintDone, Stretch, RowNumber and the expander) live for one generation.
#pragma once

#include <cstdint>

namespace kr {

class TKRReportItem;
class TKRReportPageCustom;
class TRepStreamItem;
class TReportPage;

// The data rows fetched so far for the sheet being laid out (0 at the start of every sheet); a
// data row panel keeps the number of the row it printed last.
std::int32_t& ReportRowCount();

// A child of an item with the key that orders it among its siblings.
struct TItemSortPair {
  TKRReportItem* Item = nullptr;
  std::int32_t Key = 0;
};

// Lays the page entity's sheet out and appends one page node per printed page to the root.
// Raises "Элемент отчёта не помещается на странице" when a page brings the report no further
// while something on it did not fit (an item taller than any page), and on a sheet whose print
// rectangle is empty.
void LayoutReportPage(TReportPage* page, TRepStreamItem& root);
// The same for a sheet control; printDate goes to every page node.
void LayoutReportPage(TKRReportPageCustom& sheet, bool printDate, TRepStreamItem& root);

}  // namespace kr
