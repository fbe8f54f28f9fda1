// The panel base: the base of every control of the engine's control library. A self-painted
// windowed control with a skinned frame and background, option and state sets, a draw state
// that the skins paint from, a place in the weighted layout and a layout of its own, size
// policies and minimum, preferred and maximum sizes, an emulated Enabled (a nested block counter
// that blocks its child panels too), signals, free notifications, and saving and loading of its
// settings as named values. Its second half (panel_input.cpp) turns window messages into clicks,
// hover and pressed looks, shortcuts and focus moves, and runs the interactive moving and sizing
// at run time and design time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/obj_maker.h"
#include "foundation/containers/signals.h"
#include "platform/gui/custom_control.h"
#include "platform/published.h"
#include "ui/controls/cursor.h"
#include "ui/controls/layout.h"
#include "ui/controls/properties.h"
#include "ui/controls/size_editor.h"
#include "ui/controls/visual_props.h"
#include "ui/skins/skin_tools.h"

namespace kr {

class TKRCustomForm;    // forms
class TKRActionList;    // actions
class TKRCustomAction;

// Options (a set of 32; elements 4, 13 and 24..31 have no meaning in the base).
using TPanelOptions = std::uint32_t;
constexpr TPanelOptions poTrackHover = 0x1;
constexpr TPanelOptions poTransparent = 0x2;
constexpr TPanelOptions poSizableEdges = 0x4;
constexpr TPanelOptions poDesignSelectable = 0x8;
constexpr TPanelOptions poDesignAware = 0x20;
constexpr TPanelOptions poDesignGrid = 0x40;
constexpr TPanelOptions poFullRepaint = 0x80;
constexpr TPanelOptions poNoBackground = 0x100;
constexpr TPanelOptions poNoFrame = 0x200;
constexpr TPanelOptions poAutoFit = 0x400;
constexpr TPanelOptions poFocusable = 0x800;
constexpr TPanelOptions poFocusWithin = 0x1000;
constexpr TPanelOptions poNoMinSizeShare = 0x4000;
constexpr TPanelOptions poGrowToPreferred = 0x8000;
constexpr TPanelOptions poReadOnly = 0x10000;
constexpr TPanelOptions poRadioButtons = 0x20000;
constexpr TPanelOptions poDesignFrameFrameless = 0x40000;
constexpr TPanelOptions poAlwaysFocused = 0x80000;
constexpr TPanelOptions poRelativeBounds = 0x100000;
constexpr TPanelOptions poNoStoredBounds = 0x200000;
constexpr TPanelOptions poOwnNavKeys = 0x400000;
constexpr TPanelOptions poFrameSelect = 0x800000;

// State (a set of 16), written only through SetState.
using TPanelState = std::uint16_t;
constexpr TPanelState psLeftDown = 0x1;
constexpr TPanelState psRightDown = 0x2;
constexpr TPanelState psMiddleDown = 0x4;
constexpr TPanelState psSizing = 0x8;
constexpr TPanelState psMoving = 0x10;
constexpr TPanelState psResized = 0x20;
constexpr TPanelState psDisabled = 0x40;
constexpr TPanelState psRepaintLocked = 0x100;
constexpr TPanelState psFocused = 0x200;
constexpr TPanelState psEntered = 0x400;
constexpr TPanelState psHiding = 0x800;
constexpr TPanelState psShowing = 0x1000;
constexpr TPanelState psClickSuppressed = 0x4000;
constexpr TPanelState psReleased = 0x8000;

// The library's own window messages.
constexpr std::uint32_t WM_KR_RELEASE = 0x0400 + 1;
constexpr std::uint32_t WM_KR_DRAGSTART = 0x0400 + 101;
constexpr std::uint32_t WM_KR_DRAGOVER = 0x0400 + 102;
constexpr std::uint32_t WM_KR_DROP = 0x0400 + 103;

// The design grid step, also the sizing frame's snapping.
constexpr std::int32_t kDesignGridStep = 5;

class TKRCustomPanel : public plat::TCustomControl, public plat::TFieldOwner {
 public:
  // The stored settings: named values of the control's record (saved in name order).
  //   "BoundsRect"  rectangle, unless poNoStoredBounds; with poRelativeBounds moved to (0, 0)
  //                 when saved, and only its size taken when loaded
  //   "Color", "FrameColor1", "FrameColor2", "FrameWidth"  INT
  //   "Frame", "Sides"  FLAGS, 1 byte
  //   "Cursor"  STR       "Transparent"  BOOL (-1 / 0)
  //   "SkinType"  INT, only when SkinTypeAssigned (loading it sets SkinTypeAssigned)
  //   "AlignClient"  BOOL -1, only when set; a record without it clears it
  //   "Anchors"  FLAGS, 1 byte, only when not left and top
  KR_FIELDS(TKRCustomPanel, plat::TFieldOwner,
            plat::RectField<&TKRCustomPanel::StoredBounds, &TKRCustomPanel::LoadStoredBounds>(
                "BoundsRect")
                .When<&TKRCustomPanel::BoundsStored>()
                .NotCopied(),
            plat::IntegerField<&TKRCustomPanel::Color, &TKRCustomPanel::SetColor>("Color")
                .Property(kPropBackColor),
            plat::ByteField<&TKRCustomPanel::Frame, &TKRCustomPanel::SetFrame>("Frame")
                .Property(kPropFrameStyle),
            plat::IntegerField<&TKRCustomPanel::FrameColor1, &TKRCustomPanel::SetFrameColor1>(
                "FrameColor1")
                .Property(kPropFrameColor),
            plat::IntegerField<&TKRCustomPanel::FrameColor2, &TKRCustomPanel::SetFrameColor2>(
                "FrameColor2"),
            plat::IntegerField<&TKRCustomPanel::FrameWidth, &TKRCustomPanel::SetFrameWidth>(
                "FrameWidth")
                .Property(kPropFrameWidth),
            plat::ByteField<&TKRCustomPanel::Sides, &TKRCustomPanel::SetSides>("Sides"),
            plat::TextField<&TKRCustomPanel::CursorName, &TKRCustomPanel::SetCursorName>(
                "Cursor"),
            plat::BooleanField<&TKRCustomPanel::Transparent, &TKRCustomPanel::SetTransparent>(
                "Transparent")
                .Property(kPropTransparent),
            plat::IntegerField<&TKRCustomPanel::SkinType, &TKRCustomPanel::LoadSkinType>(
                "SkinType")
                .When<&TKRCustomPanel::SkinTypeStored>(),
            plat::BooleanField<&TKRCustomPanel::AlignClient, &TKRCustomPanel::SetAlignClient>(
                "AlignClient")
                .OmitDefault()
                .ResetWhenMissing(),
            plat::ByteField<&TKRCustomPanel::Anchors, &TKRCustomPanel::SetAnchors>("Anchors")
                .Default(plat::akLeft | plat::akTop)
                .OmitDefault())

  // 40 x 40 at (0, 0), font "Tahoma" in colour 0, in the panel registry.
  explicit TKRCustomPanel(plat::TComponent* owner = nullptr);
  ~TKRCustomPanel() override;

  // --- Frame and looks ---
  TFrameStyle Frame() const { return FFrame; }
  void SetFrame(TFrameStyle value);
  std::int32_t FrameWidth() const { return FFrameWidth; }
  void SetFrameWidth(std::int32_t value);
  TSkinBoxSides Sides() const { return FSides; }
  void SetSides(TSkinBoxSides value);
  std::uint8_t SkinType() const { return FSkinType; }
  void SetSkinType(std::uint8_t value);
  bool SkinTypeAssigned = false;
  plat::TColor FrameColor1() const { return FFrameColor1; }
  void SetFrameColor1(plat::TColor value);
  plat::TColor FrameColor2() const { return FFrameColor2; }
  void SetFrameColor2(plat::TColor value);
  bool Transparent() const { return HasOption(1); }
  void SetTransparent(bool value) { SetOption(1, value); }
  TKRCursor& KRCursor() { return *FCursor; }
  // Total frame thickness as the skin computes it for a 1000 x 1000 box.
  plat::TSize GetFrameMargins();

  // --- Options, state, draw state ---
  TPanelOptions Options() const { return FOptions; }
  void SetOptions(TPanelOptions value);
  bool HasOption(int index) const { return index >= 0 && index < 32 && (FOptions >> index) & 1; }
  void SetOption(int index, bool value);
  bool HasOptions(TPanelOptions bits) const { return (FOptions & bits) == bits; }
  TPanelState State() const { return FState; }
  void SetState(TPanelState value);
  // With poAlwaysFocused elements 9 and 10 read as set; elements above 15 read as false.
  bool HasState(int index) const;
  TDrawState DrawState() const { return FDrawState; }
  virtual void SetDrawState(TDrawState value);

  // --- Layout ---
  TKRProperties* Properties() const { return FProperties.get(); }
  TKRLayout* Layout() const { return FLayout; }
  void SetLayout(TKRLayout* layout);
  TKRLayout* OwnLayout() const { return FOwnLayout; }
  // "Layout компоненту уже назначен" when another layout is hosted.
  void SetOwnLayout(TKRLayout* layout);
  int LayoutIndex() const;
  void SetLayoutIndex(int index);
  plat::TSize GetLayoutHint() const;
  void SetLayoutHint(plat::TSize hint);
  std::int32_t GetLayoutWidth() const { return GetLayoutHint().cx; }
  std::int32_t GetLayoutHeight() const { return GetLayoutHint().cy; }
  void SetLayoutWidth(std::int32_t value);
  void SetLayoutHeight(std::int32_t value);
  std::uint8_t HorzPolicy() const { return FHorzPolicy; }
  std::uint8_t VertPolicy() const { return FVertPolicy; }
  void SetHorzPolicy(std::uint8_t value);
  void SetVertPolicy(std::uint8_t value);
  bool AlignClient() const { return FAlignClient; }
  void SetAlignClient(bool value);
  bool AutoSizeOnChange = false;
  void SetLayoutVisible(bool value);

  // --- Sizing ---
  // Kept, once measured with a window, until the control's size, the measure epoch or the
  // skin changes, or InvalidateMeasure drops it (see MeasureEpoch in layout.h).
  plat::TSize GetPreferredSize();
  // Drops the kept preferred size of this control and of every control whose measure takes
  // it in: the layouts around it and their hosts, or the parent panel that counts it among its
  // children, up to the top. A class whose GetMinSize reads a state of its own calls it when
  // that state changes.
  void InvalidateMeasure();
  // How much narrower the control may get with its preferred size unchanged (kept with it): a
  // scrolled layout leaves a narrower or wider control out of view at its old width only while
  // that cannot change what it measures. 0: any new width may change it (a wrapped text).
  std::int32_t WidthSlack();
  plat::TSize GetMaxSizeLimited();
  plat::TSize ApplySizePolicy(plat::TSize size);
  void FitToPreferredSize();
  void FitToPreferredHeight();
  void SetBounds(std::int32_t left, std::int32_t top, std::int32_t width,
                 std::int32_t height) override;
  plat::TRect GetClientRect() const override;
  void AlignControls(plat::TControl* control, plat::TRect& rect) override;
  void ConstrainedResize() override;

  // --- Geometry ---
  plat::TRect GetScreenRect() const;
  void SetScreenBounds(const plat::TRect& rect);
  plat::TPoint MapPointFrom(plat::TWinControl* control, plat::TPoint point) const;
  // The box of the update region of the paint in progress.
  plat::TRect GetRegionBox() const;

  // --- Enabling and blocking ---
  bool GetEnabled() const override;
  void SetEnabled(bool value) override;
  bool IsBlocked() const { return FBlockCount > 0; }
  std::int32_t BlockCount() const { return FBlockCount; }
  void Block(bool unblock, std::int32_t count);
  void SetParent(plat::TWinControl* parent) override;

  // --- Painting ---
  void Invalidate() override;
  void InvalidateArea(const plat::TRect& rect);
  virtual void LockRepaint(bool lock, bool invalidateAfter);

  // --- Data, notifications, life cycle ---
  TObject* DataObject() const { return FDataObject.get(); }
  void SetDataObject(std::unique_ptr<TObject> object) { FDataObject = std::move(object); }
  using TFreeNotify = std::function<void(TKRCustomPanel* control)>;
  // A notification is found again by its key (the registering object); removing a key that is
  // not registered raises "Событие не зарегистрировано".
  void AddFreeNotification(const void* key, TFreeNotify method);
  void RemoveFreeNotification(const void* key);
  // A component's key: its keyed method when it has one, else the component's own free
  // notification (plat::TComponent::FreeNotification), which the keyed name would hide.
  void RemoveFreeNotification(plat::TComponent* component);
  // Frees the control later, from its own message.
  void Release();
  // Frees every child control of the child host, last first.
  void FreeChildren();
  void PostChar(char c);

  TSignal& ClickSignal() { return *FClickSignal; }
  TSignal& BoundsSignal() { return *FBoundsSignal; }
  TSignal& FontSignal() { return *FFontSignal; }
  plat::TNotifyEvent OnBoundsChange;
  plat::TNotifyEvent OnFocusChange;
  plat::TNotifyEvent OnDownButtonChange;
  std::function<void(TObject* sender, std::int32_t value)> OnDragSizeEnd;
  std::function<void(TObject* sender, std::int32_t value)> OnDragSizeStart;
  // Sees every window message first; a non-zero result consumes it.
  std::function<void(TObject* sender, plat::TMessage& message)> MessageHook;

  // --- Radio group of child buttons ---
  int DownButtonIndex();
  plat::TControl* DownButton();
  void SetDownButton(plat::TControl* button);
  void SetDownButtonIndex(int index);

  // --- Own action list (panel_actions.cpp): its shortcuts are run by DoShortCut ---
  // Made on first use, owned as a component of the control.
  TKRActionList* GetActionList();
  TKRActionList* ActionListIfAny() const { return FActionList; }
  void AddActions(const std::vector<TKRCustomAction*>& actions);

  // --- Storage: the fields of the object's field table, then what a class adds by hand ---
  virtual void SaveToMaker(TObjMaker& maker);
  virtual void LoadFromMaker(TObjMaker& maker);

  // --- Virtual operations of the panel base ---
  virtual void LayoutChanged() {}
  virtual void FocusChanged();
  virtual void DownButtonChanged();
  virtual void CursorChanged() {}
  virtual void ShowingChanged();
  virtual void OptionsChanged(TPanelOptions changed);
  virtual void StateChanged(TPanelState changed) {}
  virtual void DrawStateChanged(TDrawState changed) { Invalidate(); }
  virtual void PropertiesNotify(std::uint8_t kind);
  virtual void DragSizeEnded(std::int32_t value);
  virtual void DragSizeStarted(std::int32_t value);
  virtual void BoundsChanged();
  virtual plat::TPoint GetTargetPoint();
  virtual void AutoFit();
  virtual void DoClick(const TKRClickRec& click);
  virtual void DoDblClick(const TKRClickRec& click);
  virtual std::uint8_t HitTestEdges(plat::TPoint point);
  virtual plat::TRect GetContentRect();
  virtual void PaintFrame(plat::TCanvas& canvas);
  // A class that paints its background otherwise answers PaintsEveryPixel for itself.
  virtual void PaintBackground(plat::TCanvas& canvas);
  virtual plat::TSize GetMinSize();
  // WidthSlack as this class's GetMinSize sees it; the base answers its own layout's. A class
  // whose GetMinSize reads its width answers for that too (0 when it cannot tell).
  virtual std::int32_t MeasureWidthSlack();
  virtual plat::TSize GetMaxSize();
  virtual void DoShortCut(std::uint16_t& key, plat::TShiftState shift);
  virtual void DesignModeChanged();
  virtual void UpdateAutoSize();
  // The control that holds child controls and hosts layouts.
  virtual TKRCustomPanel* GetChildHost() { return this; }
  // The part of the content rectangle in or near view, when only that part is seen (a scrolled
  // panel): a layout hosted here places only the items that meet it. False: all is seen.
  virtual bool GetLayoutView(plat::TRect& view) { return false; }
  // Called after every change of the block counter.
  virtual void BlockedChanged(bool blocked);

  // --- Seams to later classes of the library: the base answers "none" ---
  // The form this panel is (forms override).
  virtual TKRCustomForm* AsForm() { return nullptr; }
  // Buttons of radio groups override these.
  virtual bool IsRadioButton() const { return false; }
  virtual bool ButtonDown() const { return false; }
  virtual void SetButtonDown(bool down) {}
  virtual void SetRadioMember(bool member) {}
  // The caption editor class overrides it (GetMinSize leaves such children out).
  virtual bool IsCaptionEditor() const { return false; }
  // Forms override these; a panel calls them on FindParentFormPanel's answer, so the base
  // versions run only on a form class that does not override them.
  // Re-check the remembered control after `changed` (nil: anything) was shown, hidden or freed.
  virtual void FormRefocusControl(TKRCustomPanel* changed) {}
  virtual void FormFocusChild(TKRCustomPanel* control) {}     // a child's SetFocus
  virtual bool FormChildGotFocus(TKRCustomPanel* control) { return true; }  // WM_SETFOCUS; false: passed on
  virtual void FormActivate() {}                              // make the form active
  virtual bool FormWantsChildKeys() const { return false; }
  virtual void FormSetModalResult(std::int32_t result) {}     // a button's modal result

  // --- Input half (panel_input.cpp) ---
  void WndProc(plat::TMessage& message) override;
  bool CanFocus() const override;
  bool Focused() const override;
  void SetFocus() override;
  void SetZOrder(bool topMost) override;
  void BeginDragSize(std::uint8_t edges, const plat::TRect& limit);
  void BeginDragSizeAt(std::uint8_t edges, plat::TPoint screen);
  bool EndDragSize();
  bool DragSizing() const { return FDragSize != nullptr; }
  void UpdateCursor(plat::TPoint point);
  void UpdateFocusLook();
  TSizeEditor* SizeEditor() const { return FSizeEditor; }
  std::uint8_t SizeEditorMoveEdges = 15;
  std::uint8_t SizeEditorSizeEdges = 15;

 protected:
  void Paint() override;
  // Whether this class's own background (PaintBackground as the panel base does it) sets every
  // pixel of the client area now: a skin background that sets every pixel (solid, or the form
  // header's gradient) over a content area that is the whole client. A class whose painting is
  // the base's answers PaintsEveryPixel with it.
  bool BackgroundFillsClient();
  void Resize() override;
  void VisibleChanging() override;
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void MouseUp(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  void KeyUp(std::uint16_t& key, plat::TShiftState shift) override;
  // A window changes what GetMinSize answers (nothing without one).
  void CreateHandle() override;
  void DestroyHandle() override;
  void DoEnter() override;
  void DoExit() override;
  // Makes the properties object (once, from the constructor).
  virtual std::unique_ptr<TKRProperties> CreateProperties();
  // Panels link to actions through TKRActionLink (panel_actions.cpp).
  std::unique_ptr<plat::TControlActionLink> CreateActionLink() override;

 private:
  friend class TSizeEditor;
  friend void AttachSizeEditor(TKRCustomPanel* control, bool clearSelection);
  friend void DetachSizeEditor(TKRCustomPanel* control);
  struct TDragSize;
  struct TFreeNotifyRec {
    const void* Key;
    TFreeNotify Method;
  };
  void DragSizeFollow();  // an interactive move or resize follows the mouse
  void DrawDragOutline(const plat::TRect& rect);
  void StartFrameSelect(plat::TPoint point);
  void MoveFrameSelect(plat::TPoint point);
  void EndFrameSelect(plat::TPoint point, plat::TShiftState shift);
  // Takes the rubber band off the screen and drops it without selecting.
  void CancelFrameSelect();
  void CallFreeNotifications();
  // The control's own messages other than the mouse's (the handlers of the input half).
  void PanelMessage(plat::TMessage& message);
  // WM_KR_RELEASE: frees the control unless it is already being destroyed.
  void ReleaseMessage();
  // The edges of the running interactive move or resize; 0 when none runs.
  std::uint8_t DragEdges() const;
  // Accessors of the stored fields that the field table names (panel.cpp).
  static bool BoundsStored(const TKRCustomPanel& panel);
  static plat::TRect StoredBounds(const TKRCustomPanel& panel);
  static void LoadStoredBounds(TKRCustomPanel& panel, plat::TRect bounds);
  static std::string CursorName(const TKRCustomPanel& panel);
  static void SetCursorName(TKRCustomPanel& panel, const std::string& name);
  static bool SkinTypeStored(const TKRCustomPanel& panel);
  static void LoadSkinType(TKRCustomPanel& panel, std::uint8_t kind);

  std::int32_t FBlockCount = 0;
  TFrameStyle FFrame = fsSolid;
  std::uint8_t FSkinType = 0;
  TSkinBoxSides FSides = fsAllSides;
  plat::TColor FFrameColor1 = 0x000000;
  plat::TColor FFrameColor2 = 0xFFFFFF;
  TDrawState FDrawState = 0;
  std::int32_t FFrameWidth = 0;
  plat::TRect FLastContentRect;
  std::unique_ptr<TDragSize> FDragSize;
  std::unique_ptr<TKRProperties> FProperties;
  std::unique_ptr<TKRCursor> FCursor;
  TPanelOptions FOptions = 0;
  TPanelState FState = 0;
  TKRLayout* FLayout = nullptr;
  TKRLayout* FOwnLayout = nullptr;  // owned: freed with the control
  std::uint8_t FHorzPolicy = spStretch;
  std::uint8_t FVertPolicy = spStretch;
  std::vector<TFreeNotifyRec> FFreeNotifications;
  // The list that CallFreeNotifications is calling; nullptr otherwise.
  std::vector<TFreeNotifyRec>* FCallingNotifications = nullptr;
  std::unique_ptr<TObject> FDataObject;
  TSizeEditor* FSizeEditor = nullptr;  // owned by the selection list
  plat::TPoint FPressPoint;
  bool FHasPressPoint = false;
  plat::TRegion FPaintRegion;
  bool FAligning = false;  // AlignControls' own resizing runs
  TSignal* FClickSignal = nullptr;   // owned as components of the control
  TSignal* FBoundsSignal = nullptr;
  TSignal* FFontSignal = nullptr;
  bool FAlignClient = false;
  // The kept preferred size (GetPreferredSize) and what it was measured for.
  plat::TSize FKeptPreferred;
  plat::TSize FKeptFor;
  std::uint64_t FKeptEpoch = 0;
  std::uint64_t FKeptSkin = 0;
  std::int32_t FKeptSlack = 0;
  bool FPreferredKept = false;
  bool FMeasureUnkept = false;  // the last GetMinSize read a child that tells no changes
  // The kept measure held across a width change by `narrower` pixels (negative: wider): the
  // kept slack and the slacks of the layouts and hosts around it follow.
  void KeptAcrossWidth(std::int64_t narrower);
  std::int32_t FRepaintLock = 0;
  std::unique_ptr<TFrameSelector> FFrameSelector;
  TKRActionList* FActionList = nullptr;  // owned as a component of the control
};

// An interactive move or resize in progress (present only while it runs).
struct TKRCustomPanel::TDragSize {
  std::uint8_t Edges = 0;        // edLeft | edTop | edRight | edBottom; edMove moves
  plat::TPoint StartCursor;      // screen
  plat::TPoint StartClient;      // the same in the control's client coordinates
  plat::TRect StartBounds;       // parent coordinates
  plat::TRect Outline;           // the XOR outline drawn with the outline-drag setting
  plat::TRect Limit;             // the control stays inside it; all zero: no limit
  bool UseOutline = false;       // the outline-drag setting when the drag began
};

// --- Globals of the library (GUI thread) ---
// Every live panel, in creation order.
const std::vector<TKRCustomPanel*>& PanelRegistry();
bool DesignMode();
// Sets the flag; when it changed, DesignModeChanged on every registered panel in order.
void SetDesignMode(bool value);
// Interactive moves and resizes draw an outline and apply the bounds at the end.
bool OutlineDrag();
void SetOutlineDrag(bool value);
// The caption editor being shown (nullptr when none); GetMinSize leaves it out.
plat::TControl* CurrentCaptionEditor();
void SetCurrentCaptionEditor(plat::TControl* editor);

// --- Free functions ---
// One step of a destructor: a destructor cannot pass an error on, so the application shows it
// and the next step runs.
void DestructorStep(const std::function<void()>& step);
TKRCustomForm* FindParentForm(plat::TControl* control);
// The panel that stands for FindParentForm (the same object), for calls of the panel base.
TKRCustomPanel* FindParentFormPanel(plat::TControl* control);
plat::TWinControl* FindFocusableParent(plat::TControl* control);
bool IsShowingChain(plat::TControl* control);
// A panel's target point, a window control's client centre or an item's target point, as a
// screen point; anything else raises "Неизвестный компонент target".
plat::TPoint GetTargetScreenPoint(TObject* component);
// The window under a screen point and, inside it, the child window at that point.
plat::TControl* ChildWindowAtScreenPoint(plat::TPoint point);
void AttachSizeEditor(TKRCustomPanel* control, bool clearSelection);
void DetachSizeEditor(TKRCustomPanel* control);
bool DesignSelectControl(TKRCustomPanel* control, bool left, bool add);
plat::TWinControl* FindNextControl(plat::TWinControl* container, plat::TControl* control,
                                   bool forward, bool directOnly, bool tabStopsOnly);
void SelectNextControl(plat::TWinControl* container, plat::TControl* control, bool forward,
                       bool tabStopsOnly);

}  // namespace kr
