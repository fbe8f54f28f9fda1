/*
 * Keeps user-arranged toolbars, turns them into dockable panels with one control per placed tool,
 * and saves and loads them as numbered records. A link ties one tool to one toolbar and stands in
 * the lists of both, so destroying any of the three takes it out of the other two. Panels and
 * controls come late: loading only builds toolbars and links, and EnsurePanel later makes the
 * panel first and then each link's control. A change of a tool's availability reaches the panel
 * through a posted call that carries a handle instead of a pointer. Tools must be registered
 * before a record is loaded, because links find them by GUID.
 */
#include "runtime/client/toolbar_manager.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <utility>

#include "foundation/base/errors.h"
#include "platform/gui/input.h"
#include "platform/gui/win_control.h"
#include "runtime/client/app_signals.h"
#include "runtime/client/docking.h"
#include "ui/actions/kr_action.h"

namespace kr {

// --- TSCTBTool -------------------------------------------------------------------------------

TSCTBTool::TSCTBTool(plat::TComponent* owner) : TCoreComponent(owner) {}

// Each deleted link erases itself from FLinks in Detach, which is what ends the loop. The derived
// part of the tool is gone by now, so the virtual calls the links make here run this class's
// versions.
TSCTBTool::~TSCTBTool() {
  Destroying();
  while (!FLinks.empty()) delete FLinks.back();
  if (FToolList) FToolList->Remove(this);
}

void TSCTBTool::SetAvailable(bool value) {
  if (FAvailable == value) return;
  FAvailable = value;
  Changed();
}

void TSCTBTool::FreeLinkControl(TToolLink& link) {
  plat::TComponent* control = link.Component();
  // The link forgets the control before the delete, so no free notification comes back to it.
  link.SetComponent(nullptr);
  delete control;
}

void TSCTBTool::Changed() {
  for (TToolLink* link : FLinks) {
    if (link->Toolbar()) link->Toolbar()->PostUpdateVisibility();
  }
}

// --- TActionTool -----------------------------------------------------------------------------

TActionTool::TActionTool(plat::TComponent* owner, TKRAction* action) : TSCTBTool(owner) {
  SetAction(action);
}

TActionTool::~TActionTool() {
  Destroying();
  // The action may outlive the tool and must not notify a freed object.
  if (FAction) FAction->RemoveFreeNotification(this);
}

// Moves the free notification from the old action to the new one. Saved links are matched by this
// GUID, so the action's name becomes part of the stored format: an action named "acOpen" gives the
// prefix followed by "acOpen". The name is read at this moment.
void TActionTool::SetAction(TKRAction* action) {
  if (FAction) FAction->RemoveFreeNotification(this);
  FAction = action;
  if (FAction) FAction->FreeNotification(this);
  FGUID = std::string(kGUIDPrefix) + (FAction ? FAction->Name() : std::string());
}

void TActionTool::Notification(plat::TComponent* component, plat::TOperation operation) {
  TSCTBTool::Notification(component, operation);
  // The tool outlives its action: caption, category and image read as empty from here on, while
  // the GUID stays.
  if (operation == plat::TOperation::opRemove && component == FAction) FAction = nullptr;
}

std::string TActionTool::GetCaption() const { return FAction ? FAction->Caption() : std::string(); }

std::string TActionTool::GetCategory() const { return FAction ? FAction->Category() : std::string(); }

std::string TActionTool::GetImageAddr() const {
  return FAction ? FAction->ImageAddr() : std::string();
}

void TActionTool::CreateLinkControl(TToolLink& link) {
  TDockToolbar* panel = link.Toolbar() ? link.Toolbar()->Panel() : nullptr;
  if (!panel) return;
  link.SetComponent(panel->AddActionButton(FAction));
  // Gives the new button the toolbar's present size, since SetButtonSize reaches only controls
  // that exist when it runs.
  UpdateLink(link);
}

void TActionTool::UpdateLink(TToolLink& link) {
  // A link without a control, or with one that is not a panel, is left alone.
  auto* button = dynamic_cast<TKRCustomPanel*>(link.Component());
  if (!button || !link.Toolbar()) return;
  button->SetLayoutWidth(link.Toolbar()->ButtonSize());
  button->SetLayoutHeight(link.Toolbar()->ButtonSize());
}

// --- TSpacerTool -----------------------------------------------------------------------------

TSpacerTool::TSpacerTool(plat::TComponent* owner) : TSCTBTool(owner) {
  // All separators share this GUID, so a tool list takes one TSpacerTool; repeated separators are
  // several links to that one tool.
  FGUID = kGUID;
  FMultiplePlacements = true;
}

std::string TSpacerTool::GetCaption() const { return "——— Разделитель ———"; }

void TSpacerTool::CreateLinkControl(TToolLink& link) {
  TDockToolbar* panel = link.Toolbar() ? link.Toolbar()->Panel() : nullptr;
  if (panel) link.SetComponent(panel->AddSpacer());
}

// --- TToolList -------------------------------------------------------------------------------

TToolList::~TToolList() {
  // Otherwise a tool freed later would call Remove on a list that is gone.
  for (TSCTBTool* tool : FTools) tool->FToolList = nullptr;
}

TSCTBTool* TToolList::FindByGUID(const std::string& guid) const {
  for (TSCTBTool* tool : FTools) {
    if (tool->GUID() == guid) return tool;
  }
  return nullptr;
}

void TToolList::Add(TSCTBTool* tool) {
  if (!tool) return;
  // Checked before the tool leaves its old list, so a refused tool stays registered where it was.
  // Adding a tool again to the same list raises too, as it finds itself.
  if (FindByGUID(tool->GUID())) RaiseError("Повторный GUID");
  if (tool->FToolList) tool->FToolList->Remove(tool);
  FTools.push_back(tool);
  tool->FToolList = this;
}

void TToolList::Remove(TSCTBTool* tool) {
  // The back pointer is cleared only when the tool really stood here; a tool of another list keeps
  // its own.
  if (std::erase(FTools, tool) > 0) tool->FToolList = nullptr;
}

// --- TToolLink -------------------------------------------------------------------------------

TToolLink::TToolLink(TSCTBTool* tool, TSCToolbar* toolbar)
    : FToolList(toolbar ? toolbar->GetToolList() : nullptr) {
  FTool = tool;
  if (FTool) FTool->FLinks.push_back(this);
  if (toolbar) AttachToToolbar(toolbar);
}

TToolLink::TToolLink(TToolList* toolList) : FToolList(toolList) {}

// Storing the data and freeing the control need the tool, so both come before Detach clears it.
// The second check of the component covers a link that has a control but no tool.
TToolLink::~TToolLink() {
  Destroying();
  if (FComponent && FTool) {
    FTool->StoreLinkData(*this, Data());
    FTool->FreeLinkControl(*this);
  }
  Detach();
  FAttachment.reset();
  if (FComponent) {
    plat::TComponent* control = FComponent;
    SetComponent(nullptr);
    delete control;
  }
  FData.reset();
}

// Keeps the free notification on exactly the current component. The previous one is released from
// the link but not freed.
void TToolLink::SetComponent(plat::TComponent* component) {
  if (FComponent == component) return;
  if (FComponent) FComponent->RemoveFreeNotification(this);
  FComponent = component;
  if (FComponent) FComponent->FreeNotification(this);
}

void TToolLink::Notification(plat::TComponent* component, plat::TOperation operation) {
  plat::TComponent::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FComponent) FComponent = nullptr;
}

void TToolLink::EnsureControl() {
  if (FComponent || !FTool) return;
  FTool->CreateLinkControl(*this);
  // The data can only be applied to a control that exists; a link without stored data passes an
  // empty record.
  FTool->ApplyLinkData(*this, Data());
}

TObjMaker& TToolLink::Data() {
  if (!FData) {
    FData = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
    // The maker is left standing inside child 1, and all users of Data() count on that. Code that
    // steps out has to step back in.
    FData->EnterChild(1);
  }
  return *FData;
}

void TToolLink::SaveToMaker(TObjMaker& record) {
  if (FTool) record.WriteString(1, FTool->GUID());
  if (Flag) record.WriteBoolean(2, true);
  if (FTool) {
    {
      TMakerChildScope state(record, 3);
      FTool->SaveLinkState(*this, record);
    }
    // Without a control the data read earlier is written back as it is, so a toolbar that was
    // never shown loses nothing.
    if (FComponent) FTool->StoreLinkData(*this, Data());
  }
  if (FData && FData->CellAt(0)) {
    // Steps out to the root, because the whole record is copied as its child 1, then returns to
    // where Data() left the maker.
    FData->LeaveChild();
    FData->CopyInto(1, &record, 4);
    FData->EnterChild(1);
  }
}

void TToolLink::LoadFromMaker(TObjMaker& record) {
  const std::string guid = record.ReadString(1);
  // Only the pointer is set here; the link enters the tool's list in AttachTo. A link dropped
  // before that leaves no trace in the tool.
  FTool = FToolList ? FToolList->FindByGUID(guid) : nullptr;
  Flag = record.ReadBoolean(2);
  if (FTool && record.IsNode(3)) {
    TMakerChildScope state(record, 3);
    FTool->LoadLinkState(*this, record);
  }
  if (record.CellAt(4)) {
    TObjMaker& data = Data();
    data.LeaveChild();
    try {
      record.CopyInto(4, &data, 1);
    } catch (...) {
      // Puts the maker back inside the record before the error goes on, so Data() stays usable.
      data.EnterChild(1);
      throw;
    }
    data.EnterChild(1);
  }
}

void TToolLink::AttachToToolbar(TSCToolbar* toolbar) {
  FToolbar = toolbar;
  FToolbar->FLinks.push_back(this);
}

void TToolLink::AttachTo(TSCToolbar* toolbar) {
  // The search prevents a double entry when the link was already registered by its constructor. A
  // link that has a toolbar keeps it.
  if (FTool && std::find(FTool->FLinks.begin(), FTool->FLinks.end(), this) == FTool->FLinks.end()) {
    FTool->FLinks.push_back(this);
  }
  if (toolbar && !FToolbar) AttachToToolbar(toolbar);
}

void TToolLink::Detach() {
  if (FTool) std::erase(FTool->FLinks, this);
  if (FToolbar) std::erase(FToolbar->FLinks, this);
  FTool = nullptr;
  FToolbar = nullptr;
}

// --- TSCToolbar ------------------------------------------------------------------------------

TSCToolbar::TSCToolbar(plat::TComponent* owner) : TCoreComponent(owner) {}

// Links go first, while the panel still holds their controls, so StoreLinkData can read them.
// FPanel is cleared and its notification removed before the delete, so the panel's end does not
// call back into this object.
TSCToolbar::~TSCToolbar() {
  Destroying();
  FHandle.Reset();  // an update posted before reads as nothing from now on
  while (!FLinks.empty()) delete FLinks.back();
  if (FPanel) {
    FFloatRect = FPanel->GetScreenRect();
    TDockToolbar* panel = FPanel;
    FPanel = nullptr;
    static_cast<plat::TComponent*>(panel)->RemoveFreeNotification(this);
    delete panel;
  }
}

void TSCToolbar::SetCaption(const std::string& caption) {
  FCaption = caption;
  if (FPanel) FPanel->SetCaption(caption);
}

void TSCToolbar::SetHideWhenEmpty(bool value) {
  if (FHideWhenEmpty == value) return;
  FHideWhenEmpty = value;
  UpdateVisibility();
}

void TSCToolbar::SetButtonSize(int size) {
  if (FButtonSize == size) return;
  FButtonSize = size;
  for (TToolLink* link : FLinks) {
    if (link->Tool()) link->Tool()->UpdateLink(*link);
  }
  // A docked panel is not resized here. A floating one is fitted through its dock window, or
  // directly when it has none.
  if (FPanel && !FPanel->IsDocked()) {
    if (TDockWindow* window = FPanel->Window()) {
      window->FitToPreferredSize();
    } else {
      FPanel->FitToPreferredSize();
    }
  }
}

void TSCToolbar::EnsurePanel() {
  if (!FPanel) {
    TDockHostPanel* host = nullptr;
    if (!FHostName.empty()) {
      // The host is looked up before the panel exists, because the panel's dock handler below
      // rewrites FHostName. An unknown name falls back to the first host; with no host at all the
      // panel floats.
      host = DockMan().FindHostByName(FHostName);
      if (!host && DockMan().HostCount() > 0) host = DockMan().GetHost(0);
    }
    FPanel = new TDockToolbar(this);
    FPanel->FreeNotification(this);
    FPanel->Hide();
    // Set before DockTo or Float, so a change these two report is recorded as well.
    FPanel->OnDockChanged = [this](TDockingPanel* sender, bool docked) {
      TDockHostPanel* dockHost = docked ? sender->GetHost() : nullptr;
      FHostName = dockHost ? dockHost->HostName() : std::string();
    };
    FPanel->SetCaption(FCaption);
    if (host) {
      FPanel->DockTo(host);
    } else {
      FPanel->Float();
      if (FFloatRect != plat::TRect{}) FPanel->SetFloatBounds(FFloatRect);
    }
    // A control of a link may go away with the panel; each link makes its own again.
    for (std::size_t i = 0; i < FLinks.size(); ++i) FLinks[i]->EnsureControl();
  }
  UpdateVisibility();
}

// With hide-when-empty on, a toolbar without links counts as empty and is hidden.
bool TSCToolbar::WantsVisible() const {
  if (!FHideWhenEmpty) return true;
  return std::any_of(FLinks.begin(), FLinks.end(), [](const TToolLink* link) {
    return link->Tool() && link->Tool()->Available();
  });
}

void TSCToolbar::UpdateVisibility() {
  if (!FPanel) return;
  const bool wanted = WantsVisible();
  // Returning when nothing changes also avoids needless showing and moving of the focus.
  if (wanted == FPanel->Visible()) return;
  if (!wanted) {
    FPanel->Hide();
    return;
  }
  // The focused window is kept by handle: showing the panel may free or refocus controls.
  plat::TWinControl* focused = plat::GetFocus();
  const plat::HWND focusedHandle = focused ? focused->Handle() : 0;
  FPanel->Show();
  if (!focusedHandle) return;
  // The lookup finds nothing when the control is gone, and the focus then stays where Show left
  // it.
  plat::TWinControl* again = plat::FindControl(focusedHandle);
  if (again && plat::GetFocus() != again && again->CanFocus()) again->SetFocus();
}

// The handle value itself travels in the pointer argument and must never be dereferenced. A
// toolbar freed before the call runs is simply not found by the lookup.
void TSCToolbar::PostUpdateVisibility() {
  const std::uint32_t handle = FHandle.Value();
  if (handle == 0) return;
  AppSignals().PostCallOnce(&TSCToolbar::DeferredUpdateVisibility,
                            reinterpret_cast<void*>(static_cast<std::uintptr_t>(handle)));
}

void TSCToolbar::DeferredUpdateVisibility(void* handle) {
  const auto value = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
  if (TSCToolbar* toolbar = plat::GlobalHandleTable().Lookup<TSCToolbar>(value)) {
    toolbar->UpdateVisibility();
  }
}

void TSCToolbar::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreComponent::Notification(component, operation);
  // A panel freed from elsewhere is forgotten, and the next EnsurePanel makes a new one.
  if (operation == plat::TOperation::opRemove && component == FPanel) FPanel = nullptr;
}

void TSCToolbar::RemoveLink(TToolLink* link) { std::erase(FLinks, link); }

void TSCToolbar::SaveToMaker(TObjMaker& record) {
  if (!FCaption.empty()) record.WriteString(1, FCaption);
  if (!FLinks.empty()) {
    TMakerChildScope links(record, 2);
    for (std::size_t i = 0; i < FLinks.size(); ++i) {
      // Sub-records count from 1, so the link at index 0 goes into sub-record 1 and the order of
      // the links survives.
      TMakerChildScope link(record, static_cast<int>(i) + 1);
      FLinks[i]->SaveToMaker(record);
    }
  }
  if (!FHostName.empty()) record.WriteString(3, FHostName);
  if (FHideWhenEmpty) record.WriteBoolean(4, true);
  // A live panel's rectangle wins over the remembered one, which is used when the panel was never
  // made.
  const plat::TRect rect = FPanel ? FPanel->GetScreenRect() : FFloatRect;
  if (rect != plat::TRect{}) record.WriteCell(5, RectToCell(TRect{rect.Left, rect.Top, rect.Right, rect.Bottom}));
  record.WriteInteger(6, FButtonSize);
}

// Meant for a fresh toolbar without a panel: links are appended to those present, and most fields
// are set directly, without updating any control.
void TSCToolbar::LoadFromMaker(TObjMaker& record) {
  SetCaption(record.ReadString(1));
  if (record.CellAt(6)) {
    const std::int32_t size = record.ReadInteger(6);
    // A stored 0 or 1001 is ignored and a new toolbar keeps 30.
    if (size >= 1 && size <= kMaxToolButtonSize) FButtonSize = size;
  }
  if (record.IsNode(2)) {
    TMakerChildScope links(record, 2);
    const int count = record.ChildCount(0);
    for (int i = 1; i <= count; ++i) {
      if (!record.IsNode(i)) continue;
      auto link = std::make_unique<TToolLink>(FToolList);
      try {
        // The scope leaves the sub-record even when reading throws, so the maker stands on the
        // link list again for the next one. The half-read link is freed by its unique_ptr.
        TMakerChildScope scope(record, i);
        link->LoadFromMaker(record);
      } catch (const std::exception&) {
        continue;  // a placement that does not read is dropped like one of an unknown tool
      }
      // Ownership passes to the toolbar's link list; a link whose tool is unknown is freed here
      // instead.
      if (link->Tool()) link.release()->AttachTo(this);
    }
  }
  FHostName = record.ReadString(3);
  FHideWhenEmpty = record.ReadBoolean(4);
  PConstCell rect = record.CellAt(5);
  // Kind and size are checked before the conversion, which expects four 32-bit values.
  if (rect && CellKind(rect) == kCellNone && CellDataSize(rect) == 16) {
    const TRect r = CellToRect(rect);
    FFloatRect = {r.Left, r.Top, r.Right, r.Bottom};
  }
}

// --- TSCToolbarManager -----------------------------------------------------------------------

TSCToolbarManager::TSCToolbarManager(plat::TComponent* owner)
    : TCoreComponent(owner), FToolList(std::make_unique<TToolList>()) {}

// The toolbars' links hold pointers to the tools and the tool list, so they go while the list
// still exists.
TSCToolbarManager::~TSCToolbarManager() {
  Destroying();
  FreeToolbars();
  FToolList.reset();
}

void TSCToolbarManager::AddTool(TSCTBTool* tool) { FToolList->Add(tool); }

TSCToolbar* TSCToolbarManager::AddToolbar(std::unique_ptr<TSCToolbar> toolbar) {
  TSCToolbar* added = toolbar.get();
  added->FToolList = FToolList.get();
  added->FNumber = FNextNumber;
  // The count comes from a file and may stand at the top of the range: it stops there.
  if (FNextNumber < std::numeric_limits<int>::max()) ++FNextNumber;
  FToolbars.push_back(toolbar.release());
  return added;
}

void TSCToolbarManager::RemoveToolbar(TSCToolbar* toolbar) {
  // A toolbar this manager does not hold is not freed.
  if (std::erase(FToolbars, toolbar) > 0) delete toolbar;
}

void TSCToolbarManager::FreeToolbars() {
  while (!FToolbars.empty()) {
    TSCToolbar* toolbar = FToolbars.back();
    // Taken out before the delete, so the list never holds a toolbar being destroyed.
    FToolbars.pop_back();
    delete toolbar;
  }
}

PCellTree TSCToolbarManager::SaveToRecord() {
  TObjMaker maker(TObjMaker::CreateNew);
  if (!FToolbars.empty()) {
    TMakerChildScope toolbars(maker, 1);
    for (std::size_t i = 0; i < FToolbars.size(); ++i) {
      TMakerChildScope toolbar(maker, static_cast<int>(i) + 1);
      FToolbars[i]->SaveToMaker(maker);
    }
  }
  maker.WriteInteger(2, FNextNumber);
  return maker.DetachTree(true);
}

void TSCToolbarManager::LoadFromRecord(PConstCellTree record) {
  // Runs before the null check: loading a null record leaves the manager without toolbars.
  FreeToolbars();
  if (!record) return;
  TObjMaker maker(TObjMaker::CreateOn, const_cast<PCellTree>(record), false);
  if (maker.IsNode(1)) {
    TMakerChildScope toolbars(maker, 1);
    const int count = maker.ChildCount(0);
    for (int i = 1; i <= count; ++i) {
      if (!maker.IsNode(i)) continue;
      // Added before reading, because the toolbar needs the tool list to resolve its links. Its
      // number is given anew, as the toolbar record holds none.
      TSCToolbar* toolbar = AddToolbar(std::make_unique<TSCToolbar>());
      try {
        TMakerChildScope scope(maker, i);
        toolbar->LoadFromMaker(maker);
      } catch (...) {
        // Only the failing toolbar is removed; those read before it stay when the error goes on.
        RemoveToolbar(toolbar);
        throw;
      }
    }
  }
  // A number below 1 is damage: the count the loading reached stays.
  const std::int32_t next = maker.ReadInteger(2);
  // Overrides the count AddToolbar has just raised: three toolbars loaded into a new manager get 1
  // to 3 and leave 4, and a stored 7 makes the next one 7.
  if (next >= 1) FNextNumber = next;
}

void TSCToolbarManager::ShowToolbars() {
  for (std::size_t i = 0; i < FToolbars.size(); ++i) FToolbars[i]->EnsurePanel();
}

}  // namespace kr
