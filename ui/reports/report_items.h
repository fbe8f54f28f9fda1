// Report items: the elements drawn on report pages. They are not windows: the page paints them,
// hit-tests them and routes mouse and key input to them. Items form a tree; an item owns its
// children, whose bounds are relative to it (a top-level item's bounds are relative to the sheet).
// All geometry is in page units of a tenth of a millimetre; `PixelRect` and the grips are the
// page's client pixels, cached by the page at each paint.
//
// Stored settings: named values through the component saver, declared by the field tables of
// the item classes (each written only when its bit of `StoredProps` is set):
//   1 "BoundsRect" rectangle   2 "Color" INT      4 "FrameStyle" FLAGS(1)  8 "FrameColor" INT
//  16 "FrameWidth" INT        32 "FrameSides" FLAGS(1)  64 "Transparent" BOOL
// 128 "Order" INT            256 "Align" INT    512 "MultiPrint" BOOL
// 1024 "Anchors" FLAGS(1), only when the anchors are not left and top.
// Loading takes every value present, whatever the bits. Bounds whose width or height does not fit
// in 32 bits are not taken, a frame style above fsSunken loads as fsSolid.
// A text item adds "Text" and "Image" (cell trees of its containers, written by hand); a panel
// adds "HideFirstHeader" and "HideLastFooter" (only when true) and "PanelType" (always; outside
// the panel types it loads as rptNone).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/obj_list.h"
#include "foundation/containers/signals.h"
#include "platform/gui/canvas.h"
#include "platform/gui/messages.h"
#include "platform/published.h"
#include "ui/controls/containers.h"
#include "ui/controls/properties.h"
#include "ui/controls/text_container.h"
#include "ui/controls/visual_props.h"
#include "ui/reports/report_panel_type.h"
#include "ui/skins/skin_tools.h"

namespace kr {

class TKRReportItem;
class TKRReportPageCustom;
class TExpander;

// The list type of child and top-level items (owning mode 1 where an item or page holds it).
class TRepItemList : public TObjList {
 public:
  using TObjList::TObjList;
  TKRReportItem* GetItem(int index) const;
};

// Frees an item's expander where its class is complete.
struct TExpanderDeleter {
  void operator()(TExpander* expander) const;
};

// The click record of report items and pages: the point is in page units.
using TKRReportClickRec = TKRClickRec;

// Bits of `TKRReportItem::StoredProps`.
constexpr std::uint16_t rspBounds = 1;
constexpr std::uint16_t rspColor = 2;
constexpr std::uint16_t rspFrameStyle = 4;
constexpr std::uint16_t rspFrameColor = 8;
constexpr std::uint16_t rspFrameWidth = 16;
constexpr std::uint16_t rspFrameSides = 32;
constexpr std::uint16_t rspTransparent = 64;
constexpr std::uint16_t rspOrder = 128;
constexpr std::uint16_t rspAlign = 256;
constexpr std::uint16_t rspMultiPrint = 512;
constexpr std::uint16_t rspAnchors = 1024;
constexpr std::uint16_t rspAll = 2047;

// The layout properties of report items: saving and loading forward to a report item owner.
class TKRReportProps : public TKRProperties {
 public:
  using TKRProperties::TKRProperties;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
};

class TKRReportItem : public TKRObject, public plat::TFieldOwner {
 public:
  KR_FIELDS(TKRReportItem, plat::TFieldOwner,
            plat::RectField<&TKRReportItem::FBounds, &TKRReportItem::LoadBounds>("BoundsRect")
                .When<&TKRReportItem::StoredBit<rspBounds>>(),
            plat::IntegerField<&TKRReportItem::FColor, &TKRReportItem::SetColor>("Color")
                .When<&TKRReportItem::StoredBit<rspColor>>()
                .Property(kPropBackColor),
            plat::ByteField<&TKRReportItem::FFrameStyle, &TKRReportItem::SetFrameStyle>(
                "FrameStyle")
                .Range(0, fsSunken)
                .Default(fsSolid)
                .When<&TKRReportItem::StoredBit<rspFrameStyle>>()
                .Property(kPropFrameStyle),
            plat::IntegerField<&TKRReportItem::FFrameColor, &TKRReportItem::SetFrameColor>(
                "FrameColor")
                .When<&TKRReportItem::StoredBit<rspFrameColor>>()
                .Property(kPropFrameColor),
            plat::IntegerField<&TKRReportItem::FFrameWidth, &TKRReportItem::SetFrameWidth>(
                "FrameWidth")
                .When<&TKRReportItem::StoredBit<rspFrameWidth>>()
                .Property(kPropFrameWidth),
            plat::ByteField<&TKRReportItem::FFrameSides, &TKRReportItem::SetFrameSides>(
                "FrameSides")
                .When<&TKRReportItem::StoredBit<rspFrameSides>>(),
            plat::BooleanField<&TKRReportItem::FTransparent, &TKRReportItem::SetTransparent>(
                "Transparent")
                .When<&TKRReportItem::StoredBit<rspTransparent>>()
                .Property(kPropTransparent),
            plat::IntegerField<&TKRReportItem::FOrder, &TKRReportItem::SetOrder>("Order")
                .When<&TKRReportItem::StoredBit<rspOrder>>(),
            plat::IntegerField<&TKRReportItem::FAlign, &TKRReportItem::SetAlign>("Align")
                .When<&TKRReportItem::StoredBit<rspAlign>>(),
            plat::BooleanField<&TKRReportItem::MultiPrint>("MultiPrint")
                .When<&TKRReportItem::StoredBit<rspMultiPrint>>(),
            plat::ByteField<&TKRReportItem::Anchors>("Anchors")
                .Default(plat::akLeft | plat::akTop)
                .OmitDefault()
                .When<&TKRReportItem::StoredBit<rspAnchors>>())

  TKRReportItem();
  ~TKRReportItem() override;
  // The virtual constructor of loading and of the reports subsystem.
  virtual std::unique_ptr<TKRReportItem> Create() const;

  // --- The parent (a page or another item), through the layout properties.
  TObject* ParentObject() const { return Properties()->ParentObject(); }
  // An item cannot go under itself or one of its own children ("... вложен сам в себя").
  void SetParentObject(TObject* parent);
  void SetOwnerObject(TObject* parent) { SetParentObject(parent); }

  // --- Tree and order.
  // Called from a child's PropertiesChanged / PropertiesChanging only.
  void AddChild(TKRReportItem* child);
  void RemoveChild(TKRReportItem* child);
  int GetChildCount() const;
  TKRReportItem* GetChild(int index) const;
  TRepItemList* Children() const { return FChildren.get(); }
  TKRReportItem* GetParentItem() const;
  TKRReportPageCustom* GetPage();
  // The parent item's children, or the page's items, or nothing.
  TRepItemList* GetSiblingList();
  TRepItemList* GetSiblings() { return GetSiblingList(); }
  int GetIndex();
  int IndexInParent() { return GetIndex(); }
  void SetIndex(int index);
  void MoveFirst() { SetIndex(0); }
  void MoveLast();

  // --- Geometry (page units).
  const plat::TRect& Bounds() const { return FBounds; }
  const plat::TRect& PrevBounds() const { return FPrevBounds; }
  plat::TRect GetLocalRect() const;
  plat::TRect GetAbsoluteRect() const;
  plat::TPoint ItemToPage(plat::TPoint point) const;
  plat::TPoint PageToItem(plat::TPoint point) const;
  void SetBoundsRect(const plat::TRect& rect);
  void SetBoundsInPage(plat::TRect rect);
  const plat::TRect& PixelRect() const { return FPixelRect; }
  // Called only by the page.
  void SetPixelRect(const plat::TRect& rect);
  std::int32_t GetFramePixelWidth();
  plat::TRect GetPaintRect();
  plat::TRect GetInvalidRect();
  const std::vector<plat::TRect>& Grips() const { return FGrips; }

  // --- Stored settings.
  std::int32_t FrameWidth() const { return FFrameWidth; }
  void SetFrameWidth(std::int32_t value);
  plat::TColor Color() const { return FColor; }
  void SetColor(plat::TColor value);
  TFrameStyle FrameStyle() const { return FFrameStyle; }
  void SetFrameStyle(TFrameStyle value);
  TSkinBoxSides FrameSides() const { return FFrameSides; }
  void SetFrameSides(TSkinBoxSides value);
  plat::TColor FrameColor() const { return FFrameColor; }
  void SetFrameColor(plat::TColor value);
  bool Transparent() const { return FTransparent; }
  void SetTransparent(bool value);
  std::int32_t Order() const { return FOrder; }
  void SetOrder(std::int32_t value);
  std::uint8_t Align() const { return FAlign; }
  void SetAlign(std::uint8_t value);
  bool Printable() const { return FPrintable; }
  void SetPrintable(bool value);
  std::uint8_t CursorKind() const { return FCursorKind; }
  void SetCursorKind(std::uint8_t value);
  std::uint8_t SizableSides() const { return FSizableSides; }
  void SetSizableSides(std::uint8_t value);
  void SetSizingEdges(std::uint8_t value) { SetSizableSides(value); }
  bool Selected() const { return FSelected; }
  // The item must lie on a page.
  void SetSelected(bool value);
  TKRReportItem* FindSelectedAncestor();
  // The side mask of the grip under a client-pixel point, limited to `SizableSides`; 0 for none.
  std::uint8_t HitTestGrips(plat::TPoint point) const;

  bool MultiPrint = false;
  // The window layer's anchor bits (plat::akLeft 1, akTop 2, akRight 4, akBottom 8).
  std::uint8_t Anchors = plat::akLeft | plat::akTop;
  std::string Caption;
  bool LayoutDone = false;
  std::int32_t ContentHeight = 0;
  std::uint16_t StoredProps = rspAll;
  bool Movable = true;
  bool Selectable = true;
  bool AlignDisabled = false;
  bool TakesMouse = false;
  // Run-time marks of the report layout.
  bool PrintDone = false;
  bool Stretch = false;
  std::int32_t RowNumber = 0;

  plat::TNotifyEvent OnSelectedChanged;
  plat::TNotifyEvent OnItemsChanged;
  std::function<void(TObject* sender, plat::TRect& rect)> OnBoundsChanging;
  TSignal* ClickSignal() const { return FClickSignal.get(); }
  TSignal* BoundsSignal() const { return FBoundsSignal.get(); }
  TSignal* BoundsChangingSignal() const { return FBoundsChangingSignal.get(); }

  // --- Realignment.
  void BeginUpdate();
  void EndUpdate();
  std::int32_t UpdateCount() const { return FUpdateCount; }
  bool RealignPending() const { return FRealignPending; }
  void SetRealignPending(bool value) { FRealignPending = value; }
  bool IsAlignSuspended();
  void RequestRealign(TKRReportItem* child);
  void NotifyParent();
  void RealignSelf();

  // --- Repainting (nothing while the page has no window).
  void Invalidate();
  void InvalidateWithGrips();

  // --- Other.
  void CaptureMouse(bool value);
  TExpander* GetExpander();
  void ClearLayoutMarks();
  void ClearDoneFlags();

  // --- Virtual operations.
  virtual void RealignItems(TKRReportItem* changed);
  virtual void Paint(plat::TCanvas& canvas, const plat::TRect& clip);
  virtual void GetMinSize(plat::TSize& size);
  virtual void DoClick(const TKRReportClickRec& click);
  virtual void DoDblClick(const TKRReportClickRec& click);
  // Coordinates are page units relative to the item's top-left corner.
  virtual void MouseDown(plat::TMouseButton button, plat::TShiftState shift, std::int32_t x,
                         std::int32_t y);
  virtual void MouseMove(plat::TShiftState shift, std::int32_t x, std::int32_t y);
  virtual void MouseUp(plat::TMouseButton button, plat::TShiftState shift, std::int32_t x,
                       std::int32_t y);
  virtual void SelectedChanged();
  virtual void ItemsChanged();
  virtual void BoundsChanged();
  virtual void KeyDown(plat::TMessage& message);
  virtual void GetContentSize(plat::TSize& size);

  void PropertiesChanging(std::uint8_t kind) override;
  void PropertiesChanged(std::uint8_t kind) override;
  plat::TPoint GetTargetPoint() const override;
  // The fields of the object's field table.
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 protected:
  std::unique_ptr<TKRProperties> CreateProperties() override;
  // Selection marks of a selected item: the dotted outline and the grips meeting the clip.
  friend class TKRReportPageCustom;
  void PaintSelectionMarks(plat::TCanvas& canvas, const plat::TRect& clip);
  void RebuildGrips();
  bool PageDestroying();

  plat::TRect FBounds{0, 0, 100, 100};
  plat::TRect FPrevBounds{0, 0, 100, 100};

 private:
  TKRReportPageCustom* FPage = nullptr;
  std::unique_ptr<TRepItemList> FChildren;
  std::int32_t FFrameWidth = 2;
  plat::TColor FColor = 0xFFFFFF;
  TFrameStyle FFrameStyle = fsSolid;
  TSkinBoxSides FFrameSides = 15;
  plat::TRect FPixelRect{};
  plat::TColor FFrameColor = 0;
  std::vector<plat::TRect> FGrips;
  bool FTransparent = false;
  std::int32_t FOrder = 0;
  std::uint8_t FAlign = 0;
  std::int32_t FUpdateCount = 0;
  bool FRealignPending = false;
  std::unique_ptr<TExpander, TExpanderDeleter> FExpander;
  std::uint8_t FSizableSides = 15;
  std::uint8_t FCursorKind = 0;
  bool FPrintable = true;
  bool FSelected = false;
  bool FDestroying = false;
  std::unique_ptr<TSignal> FClickSignal;
  std::unique_ptr<TSignal> FBoundsSignal;
  std::unique_ptr<TSignal> FBoundsChangingSignal;
  // Cleared when the item is freed: a handler may free the item it was called for.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);

  // Accessors of the stored fields that the field table names.
  template <std::uint16_t Bit>
  static bool StoredBit(const TKRReportItem& item) {
    return (item.StoredProps & Bit) != 0;
  }
  static void LoadBounds(TKRReportItem& item, plat::TRect bounds);
};

// A text item: a text and an image.
class TKRCustomReportLabel : public TKRReportItem {
 public:
  TKRCustomReportLabel();
  ~TKRCustomReportLabel() override;
  std::unique_ptr<TKRReportItem> Create() const override;

  TKRTextContainer* TextContainer() const { return FTextContainer.get(); }
  TKRImageContainer* ImageContainer() const { return FImageContainer.get(); }
  // 0 the image behind the text, 1 at the left, 3 at the right; 2 and 4 stack image and text
  // when measured but draw like 0.
  std::uint8_t ImagePlacement() const { return FImagePlacement; }
  void SetImagePlacement(std::uint8_t value);
  std::int32_t FontSize() const { return FFontSize; }
  bool Measuring() const { return FMeasuring; }

  // After the text container changed; nothing in the base.
  virtual void TextChanged() {}

  void Paint(plat::TCanvas& canvas, const plat::TRect& clip) override;
  // In page units at every zoom: measured at the resolution of zoom 1.
  void GetContentSize(plat::TSize& size) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 protected:
  void ContainerChanged(TKRCustomContainer* container);

 private:
  std::unique_ptr<TKRImageContainer> FImageContainer;
  std::unique_ptr<TKRTextContainer> FTextContainer;
  std::uint8_t FImagePlacement = 0;
  std::int32_t FFontSize = 10;
  bool FMeasuring = false;
};

// The plain label: Enter opens the in-place caption editor.
class TKRReportLabel : public TKRCustomReportLabel {
 public:
  TKRReportLabel();
  std::unique_ptr<TKRReportItem> Create() const override;

  bool EditOnEnter = true;
  void EditCaption();
  void KeyDown(plat::TMessage& message) override;
};

// A band of a page report that holds other items.
class TKRReportPanel : public TKRReportItem {
 public:
  TKRReportPanel();
  std::unique_ptr<TKRReportItem> Create() const override;

  std::uint8_t PanelSides() const { return FPanelSides; }
  void SetPanelSides(std::uint8_t value);
  void SetGuideFlags(std::uint8_t value) { SetPanelSides(value); }
  TReportPanelType PanelType() const { return FPanelType; }
  void SetPanelType(TReportPanelType value);
  void SetKind(TReportPanelType value) { SetPanelType(value); }
  bool HideLastFooter = false;
  bool HideFirstHeader = false;
  std::string PanelCaption;

  void Paint(plat::TCanvas& canvas, const plat::TRect& clip) override;

  KR_FIELDS(TKRReportPanel, TKRReportItem,
            plat::BooleanField<&TKRReportPanel::HideFirstHeader>("HideFirstHeader").OmitDefault(),
            plat::BooleanField<&TKRReportPanel::HideLastFooter>("HideLastFooter").OmitDefault(),
            plat::IntegerField<&TKRReportPanel::FPanelType, &TKRReportPanel::SetPanelType>(
                "PanelType")
                .Range(rptNone, rptFirstFooter))

 private:
  std::uint8_t FPanelSides = 10;
  TReportPanelType FPanelType = rptNone;
};

// Places a child inside a lock; when its bounds changed, the child lays out its own children
// (its own request during the lock is replaced by that call).
void PlaceReportChild(TKRReportItem* child, const plat::TRect& rect);

}  // namespace kr
