// Drop-down controls: the popup panel (a borderless topmost window that shows one content panel
// under or above a control, keeps the mouse while open, routes mouse and keys to its content and
// closes on a click outside); combo boxes, data fields whose drop-down holds a flat list of
// items with a text, an image and a data value, with free typing or type-ahead search, and one
// that keeps the texts entered into it in the configuration; and the combo button, a button that
// opens a popup whose content its user supplies.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/custom_control.h"
#include "ui/controls/button.h"
#include "ui/controls/panel.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/tree_search.h"

namespace kr {

class TKRCtlPopupPanel;
using TPopupSizeEvent = std::function<void(TKRCtlPopupPanel* sender, plat::TSize& size)>;

class TKRCtlPopupPanel : public TKRCustomPanel {
 public:
  explicit TKRCtlPopupPanel(plat::TComponent* owner = nullptr);
  ~TKRCtlPopupPanel() override;

  plat::TNotifyEvent OnClose;
  TPopupSizeEvent OnGetSize;

  // Opens the popup at a control: below it, or above it when the work area ends first.
  void ShowAt(plat::TControl* control);
  // Hides the popup, releases the mouse and fires OnClose.
  void CloseUp();
  bool IsOpen() const { return FOpen; }
  // The first child panel, found when the popup opens (nullptr before or without one).
  TKRCustomPanel* ContentPanel() const { return FContent; }
  plat::TWinControl* MouseTarget() const { return FMouseTarget; }

  void WndProc(plat::TMessage& message) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Mouse messages go to the child under the point (or the one that took the press).
  void RouteMouse(plat::TMessage& message);
  void SetMouseTarget(plat::TWinControl* target);

  // Stands for the system's drop shadow: a dark window offset below and right of the popup.
  void PlaceShadow();

  TKRCustomPanel* FContent = nullptr;
  plat::TWinControl* FMouseTarget = nullptr;
  std::unique_ptr<plat::TCustomControl> FShadow;
  bool FOpen = false;
  bool FClosing = false;
  // A button press reached the popup since it opened.
  bool FPressSeen = false;
};

// A data field with a drop-down button and a popup panel.
class TKRCustomComboBox : public TKRCustomData {
 public:
  explicit TKRCustomComboBox(plat::TComponent* owner = nullptr);
  ~TKRCustomComboBox() override;

  TKRCtlPopupPanel* Popup() const { return FPopup; }
  bool DropOnClick() const { return FDropOnClick; }
  void SetDropOnClick(bool value);
  plat::TNotifyEvent OnDropDown;
  void CloseUp();
  bool DroppedDown() const { return FPopup && FPopup->IsOpen(); }

  // --- Virtual operations introduced here ---
  virtual void DropDown();
  virtual void ClosedUp() {}
  // Width 0, half the work area's height.
  virtual void GetDropDownSize(plat::TSize& size);

  // --- Overrides ---
  void ButtonClick() override;
  // F4 and Alt+Down or Alt+Up open and close the list; with the list open, Enter picks its
  // item also while the text is being typed.
  void WndProc(plat::TMessage& message) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void DoExit() override;

 private:
  void PopupClosed();
  void UpdateCursorKind();

  TKRCtlPopupPanel* FPopup = nullptr;  // owned as a component
  bool FDropOnClick = true;
};

// The combo box: the drop-down holds a list-style tree whose root items are the combo's items.
class TKRComboBox : public TKRCustomComboBox {
 public:
  explicit TKRComboBox(plat::TComponent* owner = nullptr);
  ~TKRComboBox() override;

  TKRTree* List() const { return FList; }
  plat::TNotifyEvent OnChange;

  TKRTreeItem* AddItem(const std::string& text, const std::string& imageAddr = std::string(),
                       std::intptr_t data = 0);
  void AddStrings(const std::vector<std::string>& lines);
  void GetStrings(std::vector<std::string>& lines) const;
  TKRTreeItemList* GetItems() const { return FList->Items(); }
  TKRTreeItem* FindByText(const std::string& text) const;
  TKRTreeItem* SelectByData(std::intptr_t data);
  std::intptr_t GetSelectedData() const;
  TKRTreeItem* Selected() const { return FSelected; }
  void SetSelected(TKRTreeItem* item);
  int GetItemIndex() const;
  // A negative index selects nothing; an index beyond the list raises the list's index error.
  void SetItemIndex(int index);
  void SelectFirst();
  void Clear();
  std::string GetText() const;
  bool Editable() const { return FEditable; }
  void SetEditable(bool value);
  bool ShowDropButton() const { return FShowDropButton; }
  void SetShowButton(bool value);
  // The type-ahead editor while the user types to search the list.
  TKRCaptionEditor* TypeAheadEditor() const { return FTypeAhead; }

  // --- Virtual operations introduced here ---
  // Picks the list's hot item (OnChange fires even for the same item) and closes the popup.
  virtual void ItemClicked();
  virtual void SelectionChanged();
  virtual TKRTreeItem* SelectByText(const std::string& text);

  // --- Overrides ---
  void DropDown() override;
  void GetDropDownSize(plat::TSize& size) override;
  void WndProc(plat::TMessage& message) override;

 protected:
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void ApplyEditable();
  // An item left the list: the selection does not keep it.
  void ItemLeft(TKRCustomTreeItem* item);
  void ListClicked(const TKRClickRec& click);
  void ListMouseMove(plat::TObject* sender, plat::TShiftState shift, int x, int y);
  // A printable key starts the type-ahead editor; true when it was taken.
  bool StartTypeAhead(plat::TMessage& message);
  void TypeAheadEdited(std::uint8_t& flags);
  // Forgets the type-ahead editor; it calls nothing back any more.
  void DetachTypeAhead();

  TKRTree* FList = nullptr;  // owned as a component
  TKRTreeItem* FSelected = nullptr;
  TKRCaptionEditor* FTypeAhead = nullptr;
  bool FEditable = false;
  bool FShowDropButton = true;
};

// A combo box that keeps the texts entered into it in the configuration store
// "Combo_" + StoreName, value "Items".
class TKRStoredTextComboBox : public TKRComboBox {
 public:
  // The most texts written (the items at positions 0 to 10).
  static constexpr int kHistorySize = 11;

  explicit TKRStoredTextComboBox(plat::TComponent* owner = nullptr);

  std::string StoreName;
  void LoadHistory();
  void SaveHistory();

  void TextEdited(std::uint8_t& flags) override;
};

// A button that opens a popup panel whose content its user places into Popup().
class TKRCustomComboButton : public TKRButton {
 public:
  explicit TKRCustomComboButton(plat::TComponent* owner = nullptr);
  ~TKRCustomComboButton() override;

  TKRCtlPopupPanel* Popup() const { return FPopup; }
  void CloseUp();

  // --- Virtual operations introduced here ---
  virtual void ClosedUp() {}
  virtual void DropDown();

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;

 private:
  void PopupClosed();
  TKRCtlPopupPanel* FPopup = nullptr;  // owned as a component
};

class TKRComboButton : public TKRCustomComboButton {
 public:
  using TKRCustomComboButton::TKRCustomComboButton;
};

}  // namespace kr
