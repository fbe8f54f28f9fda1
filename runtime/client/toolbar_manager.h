// The toolbar manager: a session's toolbars, user-arranged lists of tools shown on dockable
// toolbar panels (TDockToolbar).
//
// A tool (TSCTBTool) is something that can stand on a toolbar: an action (TActionTool), the
// separator (TSpacerTool) or a tool of another plug-in. The manager (TSCToolbarManager) keeps the
// registered tools in a tool list that does not own them and owns the toolbars (TSCToolbar); a
// toolbar owns its placements (TToolLink) of tools.
//
// Records (numbered fields; absent fields read as empty, false or 0):
//
//   manager   1  node: sub-record n holds toolbar n (from 1)
//             2  the next toolbar number (INT)
//   toolbar   1  caption (STR)
//             2  node: sub-record n holds link n (from 1)
//             3  name of the dock host it was last docked in (STR; absent while floating)
//             4  hide when empty (BOOL)
//             5  float rectangle: a raw cell of 16 bytes (left, top, right, bottom), written only
//                when not all zero
//             6  button size (INT); when missing on reading, 30 stays
//   link      1  the tool's GUID (STR)
//             2  the link's flag (BOOL)
//             3  node: the tool's own link state (SaveLinkState / LoadLinkState)
//             4  the link's data record (tool-specific, copied as it stands)
//
// Records come back from the registry file, so they are read as unsafe input: a link that names
// an unknown tool or fails to read is dropped and reading goes on; slots of the toolbar and link
// lists that are not records are skipped; a float rectangle of another kind or size and a button
// size outside 1..kMaxToolButtonSize are ignored; any other field of the wrong kind raises the
// cell layer's clear error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "platform/gui/types.h"
#include "platform/handle_table.h"
#include "runtime/base/bases.h"

namespace kr {

class TKRAction;
class TDockToolbar;
class TSCToolbar;
class TToolLink;
class TToolList;

constexpr int kDefaultToolButtonSize = 30;
// Larger stored button sizes are damage, not a wish: they are ignored on reading.
constexpr int kMaxToolButtonSize = 1000;

// Something that can be put on a toolbar.
class TSCTBTool : public TCoreComponent {
 public:
  explicit TSCTBTool(plat::TComponent* owner = nullptr);
  // Frees its placements (they leave their toolbars) and leaves the tool list.
  ~TSCTBTool() override;

  // 32 hexadecimal digits, or such digits followed by a name; unique within a manager.
  const std::string& GUID() const { return FGUID; }
  // The tool may stand on toolbars any number of times; otherwise the toolbar designer offers
  // it only while it is not placed.
  bool MultiplePlacements() const { return FMultiplePlacements; }
  // Usable now (a toolbar that hides when empty counts only available tools); true at creation.
  bool Available() const { return FAvailable; }
  // When it changes: stores it and runs Changed.
  void SetAvailable(bool value);

  int GetLinkCount() const { return static_cast<int>(FLinks.size()); }
  TToolLink* GetLink(int index) const { return FLinks.at(static_cast<std::size_t>(index)); }
  // The list the tool is registered in; nil when none.
  TToolList* ToolList() const { return FToolList; }

  virtual std::string GetCaption() const = 0;
  // Groups tools in the toolbar designer.
  virtual std::string GetCategory() const = 0;
  virtual std::string GetImageAddr() const { return {}; }
  virtual void UpdateLink(TToolLink& link) {}
  // Makes the control that shows the tool on the link's toolbar panel and sets it as the link's
  // component.
  virtual void CreateLinkControl(TToolLink& link) = 0;
  // Takes the link's component away from the link and frees it.
  virtual void FreeLinkControl(TToolLink& link);
  // Posts (once per toolbar until it runs) an UpdateVisibility of every placement's toolbar.
  virtual void Changed();
  virtual void SaveLinkState(TToolLink& link, TObjMaker& record) {}
  virtual void LoadLinkState(TToolLink& link, TObjMaker& record) {}
  // Called after the link's control is made, with the link's data record.
  virtual void ApplyLinkData(TToolLink& link, TObjMaker& record) {}
  // Fills the link's data record before the control goes or the link is saved.
  virtual void StoreLinkData(TToolLink& link, TObjMaker& record) {}

 protected:
  std::string FGUID;
  bool FMultiplePlacements = false;

 private:
  friend class TToolLink;
  friend class TToolList;
  bool FAvailable = true;
  std::vector<TToolLink*> FLinks;
  TToolList* FToolList = nullptr;
};

// An action on a toolbar: its button shows the action's image.
class TActionTool : public TSCTBTool {
 public:
  static constexpr const char* kGUIDPrefix = "419E5C2842AE44D8903B531D21C5DFCB";

  explicit TActionTool(plat::TComponent* owner = nullptr, TKRAction* action = nullptr);
  ~TActionTool() override;

  TKRAction* Action() const { return FAction; }
  // The GUID becomes kGUIDPrefix followed by the action's component name.
  void SetAction(TKRAction* action);

  std::string GetCaption() const override;
  std::string GetCategory() const override;
  std::string GetImageAddr() const override;
  // An action button on the toolbar panel, sized to the toolbar's button size.
  void CreateLinkControl(TToolLink& link) override;
  void UpdateLink(TToolLink& link) override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TKRAction* FAction = nullptr;
};

// The separator: may stand on a toolbar any number of times.
class TSpacerTool : public TSCTBTool {
 public:
  static constexpr const char* kGUID = "D4CC50316BCB497B89480ED2A8731EC1";

  explicit TSpacerTool(plat::TComponent* owner = nullptr);

  std::string GetCaption() const override;
  std::string GetCategory() const override { return {}; }
  void CreateLinkControl(TToolLink& link) override;
};

// The manager's registered tools; the list does not own them.
class TToolList {
 public:
  TToolList() = default;
  TToolList(const TToolList&) = delete;
  TToolList& operator=(const TToolList&) = delete;
  // The tools forget the list.
  ~TToolList();

  int Count() const { return static_cast<int>(FTools.size()); }
  TSCTBTool* Items(int index) const { return FTools.at(static_cast<std::size_t>(index)); }
  // The tool whose GUID equals the text exactly; nil when none.
  TSCTBTool* FindByGUID(const std::string& guid) const;
  // Raises "Повторный GUID" when a tool with the same GUID is registered, else appends it. A
  // tool stands in one list at a time.
  void Add(TSCTBTool* tool);
  void Remove(TSCTBTool* tool);

 private:
  std::vector<TSCTBTool*> FTools;
};

// One placement of a tool on a toolbar.
class TToolLink : public plat::TComponent {
 public:
  // Placed: the link registers itself in the tool's and the toolbar's links (appended).
  TToolLink(TSCTBTool* tool, TSCToolbar* toolbar);
  // Unplaced, for reading a record: the tool is found by GUID in the list.
  explicit TToolLink(TToolList* toolList);
  // With a control: StoreLinkData and FreeLinkControl; then it leaves tool and toolbar and
  // frees attachment, component and data.
  ~TToolLink() override;

  TSCTBTool* Tool() const { return FTool; }
  TSCToolbar* Toolbar() const { return FToolbar; }
  TToolList* GetToolList() const { return FToolList; }

  // The control showing the tool; the link is told when it is freed and then forgets it.
  plat::TComponent* Component() const { return FComponent; }
  void SetComponent(plat::TComponent* component);
  // Makes the control when there is none: the tool's CreateLinkControl, then ApplyLinkData.
  void EnsureControl();

  // An object a tool may attach to the link; owned by the link.
  plat::TObject* Attachment() const { return FAttachment.get(); }
  void SetAttachment(std::unique_ptr<plat::TObject> attachment) {
    FAttachment = std::move(attachment);
  }

  // Kept with the link, saved and loaded unchanged.
  bool Flag = false;

  // The tool-specific data record: the maker's current node is the record.
  TObjMaker& Data();

  // Writing: GUID, flag, the tool's link state, the data (refreshed by the tool's StoreLinkData
  // first when a control exists). The maker's current node is the link record.
  void SaveToMaker(TObjMaker& record);
  // Reading: finds the tool by GUID (none when unknown), the flag, the tool's link state (only
  // with a tool), the data.
  void LoadFromMaker(TObjMaker& record);

  // Attaches a link that has a tool to the toolbar (after reading).
  void AttachTo(TSCToolbar* toolbar);

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  friend class TSCTBTool;
  void AttachToToolbar(TSCToolbar* toolbar);
  void Detach();

  TSCTBTool* FTool = nullptr;
  TSCToolbar* FToolbar = nullptr;
  TToolList* FToolList = nullptr;
  plat::TComponent* FComponent = nullptr;
  std::unique_ptr<plat::TObject> FAttachment;
  std::unique_ptr<TObjMaker> FData;  // the data record is its root's child 1
};

// A user-arranged list of tool placements, shown on a TDockToolbar.
class TSCToolbar : public TCoreComponent {
 public:
  explicit TSCToolbar(plat::TComponent* owner = nullptr);
  // Frees the links first, then records the panel's screen rectangle as the float rectangle and
  // frees the panel.
  ~TSCToolbar() override;

  int GetLinkCount() const { return static_cast<int>(FLinks.size()); }
  TToolLink* GetLink(int index) const { return FLinks.at(static_cast<std::size_t>(index)); }

  const std::string& Caption() const { return FCaption; }
  // Also shown on the panel when there is one.
  void SetCaption(const std::string& caption);
  // The dock host it was last docked in; empty while floating.
  const std::string& HostName() const { return FHostName; }
  void SetHostName(const std::string& name) { FHostName = name; }
  // The panel is shown only while at least one placed tool is available.
  bool HideWhenEmpty() const { return FHideWhenEmpty; }
  void SetHideWhenEmpty(bool value);
  // Screen rectangle of the floating panel; all zero when none is known.
  const plat::TRect& FloatRect() const { return FFloatRect; }
  void SetFloatRect(const plat::TRect& rect) { FFloatRect = rect; }
  // Given by the manager when the toolbar is added.
  int Number() const { return FNumber; }
  // Layout width and height of the action buttons in pixels.
  int ButtonSize() const { return FButtonSize; }
  // When it changes: stores it, updates every link and realigns a floating panel.
  void SetButtonSize(int size);
  TToolList* GetToolList() const { return FToolList; }

  TDockToolbar* Panel() const { return FPanel; }
  // Makes the panel when there is none (docked in the host named by the host name, else the
  // first registered host; floating without a host name), makes every link's control, and
  // updates the visibility.
  void EnsurePanel();
  // Shows or hides the panel as hide-when-empty wants; a shown panel gives the input focus back
  // to the window that had it.
  void UpdateVisibility();
  // UpdateVisibility from the message loop, posted once until it runs (tools call it when their
  // availability changes).
  void PostUpdateVisibility();

  void SaveToMaker(TObjMaker& record);
  void LoadFromMaker(TObjMaker& record);

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  friend class TToolLink;
  friend class TSCToolbarManager;
  static void DeferredUpdateVisibility(void* handle);
  bool WantsVisible() const;
  void RemoveLink(TToolLink* link);

  std::string FCaption;
  std::vector<TToolLink*> FLinks;  // owned, in order
  TDockToolbar* FPanel = nullptr;  // owned by the toolbar
  std::string FHostName;
  TToolList* FToolList = nullptr;
  bool FHideWhenEmpty = false;
  plat::TRect FFloatRect;
  int FNumber = 0;
  int FButtonSize = kDefaultToolButtonSize;
  plat::TObjectHandle<TSCToolbar> FHandle{this};  // the argument of the posted update
};

// A session's toolbars and registered tools.
class TSCToolbarManager : public TCoreComponent {
 public:
  explicit TSCToolbarManager(plat::TComponent* owner = nullptr);
  // Frees the toolbars, then the tool list (the tools stay).
  ~TSCToolbarManager() override;

  int GetToolbarCount() const { return static_cast<int>(FToolbars.size()); }
  TSCToolbar* GetToolbar(int index) const { return FToolbars.at(static_cast<std::size_t>(index)); }
  int GetToolCount() const { return FToolList->Count(); }
  TSCTBTool* GetTool(int index) const { return FToolList->Items(index); }
  TToolList& ToolList() { return *FToolList; }
  int NextToolbarNumber() const { return FNextNumber; }

  // Raises "Повторный GUID" when a tool with the same GUID (exact text) is registered.
  void AddTool(TSCTBTool* tool);
  // Takes the toolbar over (appended), gives it the tool list and the next number.
  TSCToolbar* AddToolbar(std::unique_ptr<TSCToolbar> toolbar);
  // Frees it.
  void RemoveToolbar(TSCToolbar* toolbar);

  // A new tree holding the manager record; the caller owns it.
  PCellTree SaveToRecord();
  // Replaces the toolbars by those of the record (see the format above). The record comes from
  // outside: this is the one entry point for reading it, panels are not made (ShowToolbars).
  void LoadFromRecord(PConstCellTree record);
  // EnsurePanel of every toolbar in order.
  void ShowToolbars();

 private:
  void FreeToolbars();

  std::vector<TSCToolbar*> FToolbars;  // owned
  std::unique_ptr<TToolList> FToolList;
  int FNextNumber = 1;
};

}  // namespace kr
