// The designer's canvas of text reports: a white sheet on which every line is a grey strip,
// every element a small box and every list or container a framed block with a header. The
// controls lay themselves out by content (the designer never positions or sizes them), and an
// element mover turns a drag into a new order of the entities. Sizes are page units.
//
// Container controls and element boxes store none of the report item's settings: their geometry
// and looks are rebuilt from the entities when a form loads; only a label's text part is stored.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/component.h"
#include "ui/reports/report_items.h"
#include "ui/reports/report_page.h"

namespace kr {

class TCustomScenarioEntity;

// A colour each channel of which is `amount` darker (never below 0).
plat::TColor DarkerColor(plat::TColor color, int amount);

// Small buttons inside strips and headers: pressed while the left button is held over them, a
// click when it is released over them.
class TRepButton : public TKRCustomReportLabel {
 public:
  TRepButton();
  std::unique_ptr<TKRReportItem> Create() const override;

  bool Pressed = false;
  bool Tracking = false;
  // Skin frame and skin fill: on at creation; the canvas's buttons show only their image.
  bool SkinFrame = true;
  bool SkinFill = true;
  plat::TNotifyEvent OnClick;

  void SetImage(const std::string& address);

  void Paint(plat::TCanvas& canvas, const plat::TRect& clip) override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, std::int32_t x,
                 std::int32_t y) override;
  void MouseMove(plat::TShiftState shift, std::int32_t x, std::int32_t y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, std::int32_t x,
               std::int32_t y) override;

 private:
  bool Over(std::int32_t x, std::int32_t y) const;
};

// Anything that lays out child items: side by side, or stacked when its first content child is
// a line strip. Internal items (buttons, the header label) are children but not content.
class TRepTextContainerCtlCustom : public TKRReportItem {
 public:
  TRepTextContainerCtlCustom();

  std::int32_t MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
  // The content size of a block without visible content.
  plat::TSize EmptySize{0, 0};
  // Set while the entity loads; cleared when its links are resolved.
  bool Loading = false;

  virtual bool IsVertical();
  bool IsInternal(const TKRReportItem* item) const;
  // Makes the item an internal child of the block.
  void AddInternal(TKRReportItem* item);
  // The children that are not internal and are visible, in order.
  std::vector<TKRReportItem*> ContentChildren() const;
  // The children that are not internal, in order, visible or not.
  std::vector<TKRReportItem*> ContentItems() const;
  // Lays the content out and takes the block's own content size, keeping its top-left corner;
  // the parents follow.
  void Relayout();

  void GetContentSize(plat::TSize& size) override;
  // Lays the content out; when a child changed (or Relayout asked), the block then takes its own
  // content size; then places its internal parts.
  void RealignItems(TKRReportItem* changed) override;
  void ItemsChanged() override;

 protected:
  plat::TSize ContentSize();
  // The header parts or the toggle button, in the block's own coordinates.
  virtual void PlaceInternals() {}
  // A child was added or removed: the content's visibility follows the block.
  virtual void ContentChanged() {}

  std::vector<TKRReportItem*> FInternal;

 private:
  bool FTakeSize = false;
  bool FLayingOut = false;
};

// A block with a header: the expand button at its left, the caption, and further buttons at its
// right end.
class TRepTextContainerCtl : public TRepTextContainerCtlCustom {
 public:
  TRepTextContainerCtl();

  TRepButton* ExpandButton() const { return FExpandButton; }
  TKRReportLabel* HeaderLabel() const { return FHeaderLabel; }
  const std::vector<TRepButton*>& HeaderButtons() const { return FHeaderButtons; }
  // A button at the right end of the header.
  TRepButton* AddHeaderButton();

  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  void SetCaption(const std::string& text);
  void SetHeaderImage(const std::string& address);
  // The header's rectangle in the block's own coordinates.
  plat::TRect HeaderRect() const;

  void GetContentSize(plat::TSize& size) override;

 protected:
  void PlaceInternals() override;
  void ContentChanged() override;

 private:
  TRepButton* FExpandButton = nullptr;  // children of the block
  TKRReportLabel* FHeaderLabel = nullptr;
  std::vector<TRepButton*> FHeaderButtons;
  bool FExpanded = true;
};

// The block of a list.
class TRepTextListCtl : public TRepTextContainerCtl {
 public:
  TRepTextListCtl();
};

// The block of an XML container: a second header button toggles the multiline state, in which
// the content is indented; the tag is edited in place over the header.
class TRepTextXMLContCtl : public TRepTextContainerCtl {
 public:
  TRepTextXMLContCtl();

  bool IsVertical() override;
  bool Multiline() const { return FMultiline; }
  void SetMultiline(bool value);
  TRepButton* MultilineButton() const { return FMultilineButton; }
  const std::string& TagText() const { return FTagText; }
  void SetTagText(const std::string& text);
  // The in-place editor over the header label, editing the tag text.
  void StartTagEdit();

  std::function<void(const std::string& tag)> OnTagEdited;
  std::function<void(bool multiline)> OnMultilineChanged;

  void KeyDown(plat::TMessage& message) override;

 private:
  TRepButton* FMultilineButton = nullptr;
  bool FMultiline = false;
  std::string FTagText;
  std::unique_ptr<TKRTextContainer> FTagEdit;  // what the tag editor writes back into
};

// A line strip: the line-feed toggle button against its right edge.
class TRepTextLineCtlCustom : public TRepTextContainerCtlCustom {
 public:
  TRepTextLineCtlCustom();
  TRepButton* ToggleButton() const { return FToggleButton; }

 protected:
  void PlaceInternals() override;

 private:
  TRepButton* FToggleButton = nullptr;
};

class TRepTextLineCtl : public TRepTextLineCtlCustom {};

// The box of a label, special symbol or field: its text centred with margins of 10, its image
// at the left; it takes its content size whenever its text changes.
class TRepTextElemCtl : public TKRReportLabel {
 public:
  TRepTextElemCtl();
  bool Loading = false;
  void SetText(const std::string& text);
  std::string Text() const;
  // Takes the content size, keeping the top-left corner; the parents follow.
  void FitToContent();
  void TextChanged() override;
};

// The sheet of a text page: white, not centred, without its level panel; it selects the
// clicked item itself.
class TRepTextPageCtl : public TKRReportPageCustom {
 public:
  explicit TRepTextPageCtl(plat::TComponent* owner = nullptr);
  bool Loading = false;
  // The lines one under another with a margin of 30 around them; the sheet fits them.
  void LayoutItems() override;
  void RealignItems(TKRReportItem* changed) override;

 private:
  bool FLayingOut = false;
};

// Asks the canvas to lay an item out again (a block or box takes its content size and the
// blocks above it follow).
void RelayoutTextItem(TKRReportItem* item);

// Turns a drop of a control into a new order of the entities: installed as the control's
// handler of a move by the user, it puts the control and its entity before the first sibling
// whose far edge lies beyond the centre of the drop. Owned by the entity.
class TRepElemMover : public plat::TComponent {
 public:
  static constexpr std::uint8_t kHorizontal = 0;
  static constexpr std::uint8_t kVertical = 1;

  TRepElemMover(TCustomScenarioEntity* entity, TKRReportItem* control, std::uint8_t ordering);
  ~TRepElemMover() override;

  TKRReportItem* Control() const { return FControl; }
  std::uint8_t Ordering() const { return FOrdering; }
  // The drop at the rectangle (the parent's coordinates).
  void Dropped(const plat::TRect& rect);

 private:
  TCustomScenarioEntity* FEntity;
  TKRReportItem* FControl;
  std::uint8_t FOrdering;
};

}  // namespace kr
