// The report text dump: a laid-out page report as the text file the report viewer reads.
//
// The tree mirrors the report: the root (TReportStream) holds one TRepStreamPage per printed page,
// a page holds one TRepStreamRect per item to print, and a rectangle holds the rectangles of the
// item's children. The file is lines of code page 1251 text, each ended by CR LF:
//
//   ; <report name>                        17 header lines (comments, then the report line)
//   ...
//   report name="<escaped name>" date="<date text>"
//                                          per page: an empty line,
//   ; страница <n>                         the page comment,
//   page size=W,H printrect=L,T,R,B align=O printdate=D
//     rect=L,T,R,B[ bkcolor=$BBGGRR][ frame=w,style,sides,$BBGGRR]
//         [ text="<escaped>",style,"<font>",size,fontstyle,$BBGGRR,(margins)][ image="<hex>",style]
//       rect=...                           children, two blanks deeper per level
//
// A rectangle is relative to its nearest written ancestor (or to the sheet). A rectangle whose
// item is transparent without frame, text or image is not written; its children move up one
// level, shifted by its corner. A page without any written item leaves no lines. Escaped texts
// have every code 0..31, the double quote and the backslash as a backslash and two lower-case hex
// digits. Compressed, the file is "KRZL" followed by the zlib stream (best level) of that text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/obj_list.h"
#include "platform/datetime.h"
#include "platform/gui/types.h"

namespace kr {

class TKRImage;
class TKRReportItem;
class TKRReportPageCustom;

// The lines a dump is written into.
using TRepLines = std::vector<std::string>;

class TRepStreamItem : public TObjList {
 public:
  // Owning mode 1: the node frees its child nodes.
  TRepStreamItem();
  ~TRepStreamItem() override;
  // A new node of the same class.
  virtual std::unique_ptr<TRepStreamItem> Create() const;

  // Writes the node's own lines at the depth; answers the depth for its children. Skipped tells
  // that the node wrote nothing and its children take its place. The base writes nothing.
  virtual int Write(TRepLines& lines, int depth, bool& skipped);
  // After `Item` was set; nothing in the base.
  virtual void ItemAssigned() {}

  // Index -1 appends and answers the new position; otherwise the list grows to index + 1 slots
  // and a taken slot raises "Уже есть !" (the tree stays as it was; the node is freed).
  int SetChild(int index, std::unique_ptr<TRepStreamItem> node);
  int InsertChild(std::unique_ptr<TRepStreamItem> node, int index) {
    return SetChild(index, std::move(node));
  }
  TRepStreamItem* GetChild(int index) const;

  TKRReportItem* Item() const { return FItem; }
  void SetItem(TKRReportItem* item);
  void BindItem(TKRReportItem* item) { SetItem(item); }

  // Page units; relative to the parent item (to the sheet for a top-level item).
  plat::TRect Rect{};

 private:
  TKRReportItem* FItem = nullptr;
};

class TRepStreamPage : public TRepStreamItem {
 public:
  std::unique_ptr<TRepStreamItem> Create() const override;
  int Write(TRepLines& lines, int depth, bool& skipped) override;

  TKRReportPageCustom* Page = nullptr;
  std::int32_t PageNumber = 0;
  bool PrintDate = false;
};

class TRepStreamRect : public TRepStreamItem {
 public:
  TRepStreamRect();
  ~TRepStreamRect() override;
  std::unique_ptr<TRepStreamItem> Create() const override;
  int Write(TRepLines& lines, int depth, bool& skipped) override;
  // Takes the item's colour and printable flag.
  void ItemAssigned() override;

  std::string Text;
  std::uint8_t SidesOut = 0;
  std::uint16_t TextStyle = 0;
  TKRImage* Image() const { return FImage.get(); }
  // Frees the held image and takes the given one.
  void SetImage(std::unique_ptr<TKRImage> image);
  plat::TColor Color = 0;
  // False until an item is set: a node without an item is left out.
  bool Printable = false;

  // Written at all (as opposed to passing its children up a level).
  bool IsBlank() const;

 private:
  std::unique_ptr<TKRImage> FImage;
};

class TReportStream : public TRepStreamItem {
 public:
  TReportStream();
  std::unique_ptr<TRepStreamItem> Create() const override;
  int Write(TRepLines& lines, int depth, bool& skipped) override;

  std::string ReportName;
  bool Compressed = true;
  plat::TDateTime Date = 0;

  // The whole text, each line followed by CR LF.
  std::string GetText();
  // Writes the file anew: the text, or "KRZL" and its zlib stream when Compressed.
  void SaveToFile(const std::string& fileName);
};

// The lines of a node and its subtree (what SaveToFile writes for the root).
void WriteTree(TRepStreamItem& node, TRepLines& lines, int depth, plat::TPoint offset);

}  // namespace kr
