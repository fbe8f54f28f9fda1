// Menus of the window layer (the VCL's TMenu, TPopupMenu and TMenuItem with the menu handling of
// the system underneath): a tree of menu items with sub-menus, separators, enabled, visible,
// checked and greyed states, click routing and action links; owner-drawn items measure and paint
// themselves through two hooks. A popup menu is shown at a screen point as a topmost window of
// its own and tracked by a nested message loop: the mouse highlights and clicks items, Up, Down,
// Home and End move the highlight over the enabled items, Right and Enter open a sub-menu (Enter
// and Space click a command), Left and Esc close the innermost level, a press outside every level
// closes the menu. The chosen item is clicked after the menu has closed and the loop has ended:
// its click is posted, as the system's menus post their command, so it runs once the handler
// that opened the menu has returned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/actions.h"
#include "platform/gui/canvas.h"
#include "platform/gui/control.h"

namespace kr::plat {

class TMenu;
class TMenuItem;
class TMenuWindow;    // the window of one open menu level (menus.cpp)
struct TMenuTracker;  // one menu being tracked (menus.cpp)

// The owner-draw state of an item being painted (ODS_* of the system).
using TOwnerDrawState = std::uint16_t;
constexpr TOwnerDrawState odSelected = 0x1;
constexpr TOwnerDrawState odGrayed = 0x2;
constexpr TOwnerDrawState odDisabled = 0x4;
constexpr TOwnerDrawState odChecked = 0x8;
constexpr TOwnerDrawState odFocused = 0x10;
constexpr TOwnerDrawState odDefault = 0x20;

// The link of a menu item: caption, hint, enabled, visible, checked and shortcut go to the item.
class TMenuActionLink : public TActionLink {
 public:
  explicit TMenuActionLink(TMenuItem* client);
  TMenuItem* MenuClient() const;
  void SetCaption(const std::string& value) override;
  void SetHint(const std::string& value) override;
  void SetEnabled(bool value) override;
  void SetVisible(bool value) override;
  void SetChecked(bool value) override;
  void SetShortCut(TShortCut value) override;
};

class TMenuItem : public TComponent {
 public:
  explicit TMenuItem(TComponent* owner = nullptr);
  // Leaves its parent item and frees its own items.
  ~TMenuItem() override;

  // --- The item tree (an item owns the items under it) ---
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int index) const { return FItems.at(static_cast<std::size_t>(index)); }
  TMenuItem* Parent() const { return FParent; }
  int IndexOf(const TMenuItem* item) const;
  // Adds an item at the end / at a position; an item that already has a parent raises
  // "Menu inserted twice".
  void Add(TMenuItem* item);
  void Insert(int index, TMenuItem* item);
  // Takes the item out of the tree without freeing it.
  void Remove(TMenuItem* item);
  // Frees every item under this one.
  void Clear();
  // The menu whose tree holds the item (nullptr when none).
  TMenu* GetParentMenu() const;

  // --- Properties ---
  const std::string& Caption() const { return FCaption; }
  void SetCaption(const std::string& value);
  // A separator: the caption "-".
  bool IsLine() const { return FCaption == "-"; }
  const std::string& Hint() const { return FHint; }
  void SetHint(const std::string& value) { FHint = value; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool value);
  // The greyed look of the system menu item state (MFS_GRAYED); shown as disabled.
  bool Greyed() const { return FGreyed; }
  void SetGreyed(bool value);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut value);

  // --- Action ---
  TBasicAction* Action() const;
  void SetAction(TBasicAction* action);
  TMenuActionLink* ActionLink() const { return FActionLink.get(); }

  // Runs the item: OnClick when assigned, else the action link's Execute (with the item as the
  // action component).
  virtual void Click();
  TNotifyEvent OnClick;

  // --- Owner drawing (used when the parent menu is owner-drawn) ---
  // The item's size; the base measures the caption and a shortcut text on the canvas.
  virtual void MeasureItem(TCanvas& canvas, std::int32_t& width, std::int32_t& height);
  // Paints the item into its rectangle (menu-window coordinates) in the given state; the base
  // draws the system look (caption, shortcut, check mark, highlight).
  virtual void AdvancedDrawItem(TCanvas& canvas, const TRect& rect, TOwnerDrawState state,
                                bool topLevel);

 protected:
  // The link class of the item; the base makes a TMenuActionLink.
  virtual std::unique_ptr<TMenuActionLink> CreateActionLink();
  // Takes the properties of the linked action (a TCustomAction); called when the action is
  // set and after every change of it.
  virtual void ActionChange(TObject* sender, bool checkDefaults);
  // A property that changes the item's looks changed; the open menu repaints.
  void MenuChanged();

 private:
  std::vector<TMenuItem*> FItems;
  TMenuItem* FParent = nullptr;
  TMenu* FMenu = nullptr;  // set on the root item of a menu
  friend class TMenu;
  std::string FCaption;
  std::string FHint;
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  bool FGreyed = false;
  TShortCut FShortCut = 0;
  std::unique_ptr<TMenuActionLink> FActionLink;
  std::uint32_t FCommand = 0;  // the number under which a posted click finds the item
  friend struct TMenuTracker;
};

class TMenu : public TComponent {
 public:
  explicit TMenu(TComponent* owner = nullptr);
  ~TMenu() override;
  // The root item; the menu's entries are its items.
  TMenuItem* Items() const { return FItems.get(); }
  // Owner-drawn menus measure and paint every item through the item's hooks.
  bool OwnerDraw() const { return FOwnerDraw; }
  void SetOwnerDraw(bool value) { FOwnerDraw = value; }

 private:
  std::unique_ptr<TMenuItem> FItems;
  bool FOwnerDraw = false;
};

class TPopupMenu : public TMenu {
 public:
  explicit TPopupMenu(TComponent* owner = nullptr);
  ~TPopupMenu() override;

  // Fires OnPopup, shows the menu with its top-left corner at the screen point (moved inside the
  // screen's work area) and tracks it until an item is chosen or the menu is dismissed; the
  // chosen item's Click is posted and runs from the message loop after the menu has closed
  // (never for an item freed meanwhile). Returns once the menu has closed; at once when it has
  // no visible item or is open already. Application().Terminate and freeing the menu end the
  // tracking too.
  virtual void Popup(std::int32_t x, std::int32_t y);
  // The control whose context menu is being shown (set by the control before Popup).
  TComponent* PopupComponent() const { return FPopupComponent; }
  void SetPopupComponent(TComponent* component) { FPopupComponent = component; }
  // Whether the control's right click and context-menu keys open the menu.
  bool AutoPopup() const { return FAutoPopup; }
  void SetAutoPopup(bool value) { FAutoPopup = value; }
  // Closes a menu being tracked (as Esc on every level); nothing when none is open.
  void CloseMenu();
  // The menu being tracked (the innermost nested loop's), nullptr when none.
  static TPopupMenu* Tracking();

  TNotifyEvent OnPopup;

 private:
  TComponent* FPopupComponent = nullptr;
  bool FAutoPopup = true;
};

// The window of an open menu level, for tests and for the screen: the top-level windows of
// the menu being tracked, outermost first (empty when none).
std::vector<TWinControl*> OpenMenuWindows();

}  // namespace kr::plat
