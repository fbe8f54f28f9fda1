#include "designer/properties/prop_editor_plugin.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "components/base/com_props.h"
#include "components/base/prop_editor_panel.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "platform/gui/keys.h"
#include "platform/gui/timers.h"
#include "runtime/client/client_application.h"
#include "runtime/client/docking.h"
#include "runtime/client/main_form.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/button.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

using comprops::TComPropCustom;
using comprops::TPropList;
using comprops::TSelectionProps;
using comprops::TTBPropEditor;

namespace {

TPropEditorPlugin* GInstance = nullptr;

constexpr std::uint16_t kF11 = plat::VK_F1 + 10;

// What a property tool keeps with one placement: the editor whose control stands on the tool
// bar, and a width read with the placement before its control was made.
class TPropToolPlacement : public TObject {
 public:
  std::unique_ptr<TTBPropEditor> Editor;
  std::int32_t PendingWidth = 0;
};

TPropToolPlacement* PlacementOf(const TToolLink& link) {
  return dynamic_cast<TPropToolPlacement*>(link.Attachment());
}

TPropToolPlacement& ProvidePlacement(TToolLink& link) {
  if (TPropToolPlacement* placement = PlacementOf(link)) return *placement;
  auto made = std::make_unique<TPropToolPlacement>();
  TPropToolPlacement& placement = *made;
  link.SetAttachment(std::move(made));
  return placement;
}

// The control gets the minimum-size vertical policy and at least the tool bar's button size in
// height (not more than its own maximum); a button is as wide as high at least.
void SizeToolControl(TToolLink& link, TKRCustomPanel* control) {
  control->SetVertPolicy(spMinimum);
  std::int32_t size = link.Toolbar() ? link.Toolbar()->ButtonSize() : kDefaultToolButtonSize;
  plat::TSizeConstraints limits = control->Constraints();
  if (limits.MaxHeight > 0) size = std::min(size, limits.MaxHeight);
  limits.MinHeight = size;
  const bool button = dynamic_cast<TKRCustomButton*>(control) != nullptr;
  if (button) limits.MinWidth = size;
  control->SetConstraints(limits);
  if (button) control->SetHorzPolicy(spMinimum);
}

// Two property classes hold values of one kind only when they are the same class.
bool SameKind(const TComPropCustom& a, const TComPropCustom& b) {
  return &a.ClassType() == &b.ClassType();
}

// Runs the step with the property's change signal held, the pending firing dropped after it:
// the property takes a value without anyone writing it anywhere.
template <class TStep>
void Silently(TComPropCustom& prop, TStep step) {
  TSignal& signal = prop.ChangeSignal();
  signal.Lock();
  try {
    step();
  } catch (...) {
    signal.Unlock(true);
    throw;
  }
  signal.Unlock(true);
}

}  // namespace

// --- TPropTool -----------------------------------------------------------------------------------

TPropTool::TPropTool(TComPropCustom* prop) : TSCTBTool(nullptr), FProp(prop) {
  if (!FProp) return;
  FGUID = FProp->Uid();
  SetAvailable(FProp->Enabled());
}

TPropTool::~TPropTool() {
  // The placements go first, while this tool can still free their editors.
  Destroying();
  while (GetLinkCount() > 0) delete GetLink(GetLinkCount() - 1);
}

std::string TPropTool::GetCaption() const { return FProp ? FProp->GetCaption() : std::string(); }

std::string TPropTool::GetCategory() const {
  return std::string(kPropToolCategoryRoot) + (FProp ? FProp->Category() : std::string());
}

std::string TPropTool::GetImageAddr() const { return FProp ? FProp->Icon() : std::string(); }

void TPropTool::Changed() {
  TSCTBTool::Changed();
  if (FProp) FProp->SetEnabled(Available());
}

TTBPropEditor* TPropTool::EditorOf(const TToolLink& link) {
  TPropToolPlacement* placement = PlacementOf(link);
  return placement ? placement->Editor.get() : nullptr;
}

void TPropTool::CreateLinkControl(TToolLink& link) {
  TDockToolbar* panel = link.Toolbar() ? link.Toolbar()->Panel() : nullptr;
  if (!panel || !FProp) return;
  std::unique_ptr<TTBPropEditor> editor(FProp->NewBarEditor(nullptr));
  if (!editor) return;  // an image, for one, is not edited on a tool bar
  auto* control = dynamic_cast<TKRCustomPanel*>(editor->GetControl());
  if (!control) return;
  TPropToolPlacement& placement = ProvidePlacement(link);
  placement.Editor = std::move(editor);
  link.SetComponent(control);
  panel->AddPanel(control);
  SizeToolControl(link, control);
  if (placement.PendingWidth > 0) {
    if (auto* sizer = dynamic_cast<TKRToolSizer*>(control)) {
      sizer->SetLayoutWidth(placement.PendingWidth);
    }
    placement.PendingWidth = 0;
  }
}

void TPropTool::FreeLinkControl(TToolLink& link) {
  link.SetComponent(nullptr);
  // The editor owns its control.
  if (TPropToolPlacement* placement = PlacementOf(link)) placement->Editor.reset();
}

void TPropTool::UpdateLink(TToolLink& link) {
  TSCTBTool::UpdateLink(link);
  if (auto* control = dynamic_cast<TKRCustomPanel*>(link.Component())) {
    SizeToolControl(link, control);
  }
}

void TPropTool::SaveLinkState(TToolLink& link, TObjMaker& record) {
  TSCTBTool::SaveLinkState(link, record);
  auto* sizer = dynamic_cast<TKRToolSizer*>(link.Component());
  if (!sizer) return;
  const std::int32_t width = sizer->GetLayoutWidth() > 0 ? sizer->GetLayoutWidth() : sizer->Width();
  StoreKeyedValue(record, kPropToolSizeKey, IntegerToCell(width));
}

void TPropTool::LoadLinkState(TToolLink& link, TObjMaker& record) {
  TSCTBTool::LoadLinkState(link, record);
  PCell cell = FindKeyedValue(record, kPropToolSizeKey);
  if (!cell || CellKind(cell) != kCellInt || CellDataSize(cell) < 4) return;
  const std::int64_t width = CellToInteger(cell);
  if (width < 1 || width > kMaxPropToolWidth) return;
  if (auto* sizer = dynamic_cast<TKRToolSizer*>(link.Component())) {
    sizer->SetLayoutWidth(static_cast<std::int32_t>(width));
    return;
  }
  // Read before the control is made: it takes the width when it is.
  ProvidePlacement(link).PendingWidth = static_cast<std::int32_t>(width);
}

// --- TPropEditorPlugin ---------------------------------------------------------------------------

TPropEditorPlugin::TPropEditorPlugin(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  FRebuiltSignal = new TSignal(this);
  FRefreshedSignal = new TSignal(this);
  FTimer = new plat::TTimer(this);
  FTimer->SetEnabled(false);
  FTimer->SetInterval(kPropRefreshInterval);
  FTimer->OnTimer = [this](TObject*) { TimerTick(); };
  if (TClientApplication* client = GetClientApplication()) {
    FAction = TKRAction::CreateWithShortCutNamed(
        this, [this](TObject*) { ShowWindow(); }, plat::ShortCut(kF11, 0), kPropEditorImage,
        kPropEditorCaption, kPropEditorActionName);
    FAction->SetEnabled(false);
    if (client->GetMainActions()) client->AddMainPanelActions({FAction});
  }
  GInstance = this;
}

TPropEditorPlugin::~TPropEditorPlugin() {
  if (GInstance == this) GInstance = nullptr;
  FreeSessionParts();
}

TPropEditorPlugin* TPropEditorPlugin::Instance() { return GInstance; }

void TPropEditorPlugin::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCoreClientPlugin::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FDialogBind) FDialogBind = nullptr;
  if (component == FAction) FAction = nullptr;
  if (component == FTimer) FTimer = nullptr;
}

TClientSession* TPropEditorPlugin::DesignerSession() const {
  TClientSession* session = PluginClientSession(*this);
  return session && session == FSession ? session : nullptr;
}

void TPropEditorPlugin::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  // A session whose opening failed after this plug-in's part was never closed: what it left
  // goes now.
  FreeSessionParts();
  TClientSession* session = PluginClientSession(*this);
  if (!session || !session->IsDesignerSession()) return;
  FSession = session;
  try {
    if (FAction) session->AddToolbarActions({FAction});
    GetConnections()->Connect(session->Selection()->ChangeSignal(),
                              SignalHandler<&TPropEditorPlugin::SelectionChanged>(this));
    if (FAction) FAction->SetEnabled(true);
    comprops::TPropMan* manager = comprops::GlobalPropMan();
    if (!manager) return;
    // A UID in two adapters raises "Повторный GUID" here: tools are known by it.
    FToolProps = manager->GetAllProps();
    for (int i = 0; i < FToolProps->Count(); ++i) {
      TComPropCustom* prop = FToolProps->GetPropAt(i);
      FTools.push_back(std::make_unique<TPropTool>(prop));
      TPropTool* tool = FTools.back().get();
      session->ToolbarManager()->AddTool(tool);
      GetConnections()->Connect(prop->ChangeSignal(),
                                SignalHandler<&TPropEditorPlugin::ToolPropEdited>(this));
      tool->SetAvailable(false);
    }
  } catch (...) {
    // The opening fails: nothing of it stays for the next session.
    FreeSessionParts();
    throw;
  }
}

void TPropEditorPlugin::SessionClosing() {
  TCoreClientPlugin::SessionClosing();
  FreeSessionParts();
}

void TPropEditorPlugin::FreeSessionParts() {
  GetConnections()->DisconnectMethod(SignalHandler<&TPropEditorPlugin::SelectionChanged>(this));
  GetConnections()->DisconnectMethod(SignalHandler<&TPropEditorPlugin::ToolPropEdited>(this));
  if (FTimer) FTimer->SetEnabled(false);
  if (FDialogBind) {
    TKRPropHostDialog* window = FDialogBind->Window();
    FDialogBind->ForgetSelection();
    FDialogBind = nullptr;
    delete window;
  }
  if (FAction) FAction->SetEnabled(false);
  FSelectionProps.reset();
  // The tools free their placements' editors, which are bound to the tool properties.
  FTools.clear();
  FToolProps.reset();
  FSession = nullptr;
}

TPropList* TPropEditorPlugin::GetSelectionMap() const {
  return FSelectionProps ? FSelectionProps->GetFirstProps() : nullptr;
}

TKRPropHostDialog* TPropEditorPlugin::Window() const {
  return FDialogBind ? FDialogBind->Window() : nullptr;
}

TPropTool* TPropEditorPlugin::FindTool(const std::string& uid) const {
  for (const auto& tool : FTools) {
    if (tool->GUID() == uid) return tool.get();
  }
  return nullptr;
}

void TPropEditorPlugin::DropSelectionProps() {
  if (FDialogBind) FDialogBind->ForgetSelection();
  FSelectionProps.reset();
}

bool TPropEditorPlugin::SelectionIsCurrent() const {
  TClientSession* session = DesignerSession();
  if (!session || !FSelectionProps) return false;
  TScenarioSelection* selection = session->Selection();
  const std::vector<TObject*>& built = FSelectionProps->Objects();
  if (static_cast<int>(built.size()) != selection->GetCount()) return false;
  for (int i = 0; i < selection->GetCount(); ++i) {
    if (built[static_cast<std::size_t>(i)] != static_cast<TObject*>(selection->GetItem(i))) {
      return false;
    }
  }
  return true;
}

void TPropEditorPlugin::BuildSelectionProps() {
  DropSelectionProps();
  TClientSession* session = DesignerSession();
  comprops::TPropMan* manager = comprops::GlobalPropMan();
  if (!session || !manager) return;
  TScenarioSelection* selection = session->Selection();
  std::vector<TObject*> entities;
  for (int i = 0; i < selection->GetCount(); ++i) entities.push_back(selection->GetItem(i));
  FSelectionProps = manager->GetSelectionProps(entities);
}

void TPropEditorPlugin::Refresh() {
  // 1. The selection's properties over the entities selected now.
  BuildSelectionProps();
  TPropList* first = GetSelectionMap();
  // 2. An open window shows every property of the first entity.
  bool read = false;
  if (FSelectionProps && FRebuiltSignal->HasConnections()) {
    FSelectionProps->ReadAll();
    read = true;
  }
  // 3. The placed tools show the first entity's values; tools nobody placed are left alone.
  for (const auto& tool : FTools) {
    if (tool->GetLinkCount() == 0) continue;
    TComPropCustom* own = tool->Prop();
    TComPropCustom* shown = first && own ? first->FindProp(own->Uid()) : nullptr;
    if (!shown || !SameKind(*shown, *own)) {
      tool->SetAvailable(false);
      continue;
    }
    tool->SetAvailable(true);
    Silently(*own, [&] {
      if (!read) shown->ReadValue();
      own->ApplyFrom(*shown);
    });
  }
  // 4. The values are followed while there is something to follow.
  if (FTimer) FTimer->SetEnabled(first && first->Count() > 0);
  // 5.
  FRebuiltSignal->Emit();
}

void TPropEditorPlugin::ApplyProp(TComPropCustom* prop) {
  if (!prop || !FSelectionProps) return;
  // An entity may have left the selection (freed, say) since the last refresh: the edit goes to
  // the entities selected now.
  if (!SelectionIsCurrent()) BuildSelectionProps();
  TPropList* first = GetSelectionMap();
  TComPropCustom* target = first ? first->FindProp(prop->Uid()) : nullptr;
  if (!target || target == prop || !SameKind(*target, *prop)) return;
  // The first entity's adapter writes it, the selection copies it to every other entity.
  target->ApplyFrom(*prop);
  FRefreshedSignal->Emit();
  Refresh();
}

TKRPropHostDialog* TPropEditorPlugin::ShowWindow() {
  if (!DesignerSession()) return nullptr;
  if (TKRPropHostDialog* open = Window()) {
    open->SetVisible(true);
    open->BringToFront();
    return open;
  }
  auto* window = new TKRPropHostDialog(this);
  try {
    TClientApplication* client = GetClientApplication();
    if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) window->SetParent(panel);
    window->SetTarget(FAction);
    window->SetSplitterVisible(false);
    window->SetButtons(0);
    window->ContentLayout()->SetMargin(0);
    auto* panel = new TPropEditorPanel(window);
    window->SetPanel(panel);
    panel->ShowSharedSelection(FSelectionProps.get());
    window->SetName(kPropEditorWindowName);
    window->KeepState = true;
    window->SetVisible(true);
    window->BringToFront();
    FDialogBind = new TPropPluginDialogBind(window, this);
    FDialogBind->FreeNotification(this);
  } catch (...) {
    FDialogBind = nullptr;
    delete window;
    throw;
  }
  // The window shows the values of now, not those of the last refresh.
  Refresh();
  return window;
}

void TPropEditorPlugin::SelectionChanged(TObject*, std::intptr_t) { Refresh(); }

void TPropEditorPlugin::ToolPropEdited(TObject* sender, std::intptr_t) {
  ApplyProp(dynamic_cast<TComPropCustom*>(sender));
}

void TPropEditorPlugin::TimerTick() {
  if (!DesignerSession()) return;
  Refresh();
  FRefreshedSignal->Emit();
}

// --- TPropPluginDialogBind -----------------------------------------------------------------------

TPropPluginDialogBind::TPropPluginDialogBind(TKRPropHostDialog* window, TPropEditorPlugin* plugin)
    : plat::TComponent(window),
      FWindow(window),
      FPlugin(plugin),
      FConnections(std::make_unique<TSignalConnections>(this)) {
  FConnections->Connect(FPlugin->RebuiltSignal(),
                        SignalHandler<&TPropPluginDialogBind::Rebuilt>(this));
  FConnections->Connect(FPlugin->RefreshedSignal(),
                        SignalHandler<&TPropPluginDialogBind::Refreshed>(this));
  if (TPropEditorPanelCustom* panel = Panel()) {
    FConnections->Connect(panel->ChangeSignal(),
                          SignalHandler<&TPropPluginDialogBind::PanelEdited>(this));
  }
}

// Freed with the window, whose panel may be gone already: only the connections go.
TPropPluginDialogBind::~TPropPluginDialogBind() { FConnections.reset(); }

TPropEditorPanelCustom* TPropPluginDialogBind::Panel() const {
  return FWindow ? dynamic_cast<TPropEditorPanelCustom*>(FWindow->Panel()) : nullptr;
}

void TPropPluginDialogBind::ForgetSelection() {
  if (TPropEditorPanelCustom* panel = Panel()) panel->ShowSharedSelection(nullptr);
}

void TPropPluginDialogBind::Reload() {
  TPropEditorPanelCustom* panel = Panel();
  if (!panel) return;
  panel->ShowSharedSelection(FPlugin->SelectionProps());
  panel->ReloadValues();
}

void TPropPluginDialogBind::RefreshValues() {
  TPropEditorPanelCustom* panel = Panel();
  if (!panel) return;
  panel->ShowSharedSelection(FPlugin->SelectionProps());
  panel->SyncValues();
}

void TPropPluginDialogBind::Rebuilt(TObject*, std::intptr_t) { Reload(); }

void TPropPluginDialogBind::Refreshed(TObject*, std::intptr_t) { RefreshValues(); }

void TPropPluginDialogBind::PanelEdited(TObject* sender, std::intptr_t) {
  FPlugin->ApplyProp(dynamic_cast<TComPropCustom*>(sender));
}

// --- Registration --------------------------------------------------------------------------------

void RegisterPropEditorPluginClasses() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterPluginClasses({&TPropEditorPlugin::ClassInfo()}); });
}

}  // namespace kr
