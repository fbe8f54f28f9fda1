// The property editing of designer sessions: the property window "Редактор свойств" (F11), which
// lists the common properties of the selected entities by category, and property tools, small
// editors of one property each that the designer puts on any tool bar.
//
// The plug-in keeps both in step with the session's selection: every selection change rebuilds
// the selection's properties (TSelectionProps over the selected entities); a timer re-reads the
// shown values once a second, so that changes made elsewhere (the mouse, scripts) show; an edit
// made in the window or with a tool is applied to every selected entity. Refreshing reads only
// what is shown: every property of the first entity while the window is open, else only the
// properties of tools that stand on a tool bar. Showing a value never writes it back.
//
// Tools: at a designer session's opening every registered adapter class gives one instance
// without entity; each of their properties (in UID order) becomes a tool registered with the
// session's tool-bar manager, whose GUID is the property's UID (so UIDs must be unique over the
// adapters: a second one makes the opening fail with "Повторный GUID"). A placed tool is
// enabled exactly when the first selected entity has its property.
//
// Tool placement state (the tool's own sub-record of a placement, a keyed record):
//   "ToolSize"  INT  the width of a resizable tool (one held in a tool sizer); a value outside
//                    1..kMaxPropToolWidth or of another kind is ignored on reading
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/class_list.h"
#include "foundation/containers/signals.h"
#include "runtime/client/toolbar_manager.h"
#include "runtime/session/client_plugins.h"

namespace kr {

class TClientSession;
class TKRAction;
class TKRPropHostDialog;
class TPropEditorPanelCustom;

namespace plat {
class TTimer;
}

namespace comprops {
class TComPropCustom;
class TPropList;
class TSelectionProps;
class TTBPropEditor;
}  // namespace comprops

// The window's action.
inline constexpr const char* kPropEditorCaption = "Редактор свойств";
inline constexpr const char* kPropEditorImage = "object::::view";
inline constexpr const char* kPropEditorActionName = "A637EC816C16E4FE58708C2B5BEEB31F4";
// The window's name, the section its bounds and state are kept under (named after its panel,
// as other hosted editors are; an unnamed host dialog would share its section with them).
inline constexpr const char* kPropEditorWindowName = "TPropEditorPanel";
// The refresh period of the shown values, in milliseconds.
inline constexpr std::uint32_t kPropRefreshInterval = 1000;
// The tool designer's category of property tools: this, then the property's category path.
inline constexpr const char* kPropToolCategoryRoot = "Свойства\\";
// The keyed value of a placement's state that holds a resizable tool's width.
inline constexpr const char* kPropToolSizeKey = "ToolSize";
// Wider stored widths are damage, not a wish.
inline constexpr std::int32_t kMaxPropToolWidth = 4000;

// A tool-bar tool for one property (a tool property of the plug-in, not owned).
class TPropTool : public TSCTBTool {
 public:
  // Without owner; the GUID is the property's UID, available as the property is enabled.
  explicit TPropTool(comprops::TComPropCustom* prop);
  ~TPropTool() override;

  comprops::TComPropCustom* Prop() const { return FProp; }

  // The property's display caption.
  std::string GetCaption() const override;
  // "Свойства\" followed by the property's category path.
  std::string GetCategory() const override;
  // The property's icon.
  std::string GetImageAddr() const override;
  // Base (each placement's tool bar re-checks its visibility), then the property's enabled
  // flag follows the tool's availability (its bound editors follow).
  void Changed() override;
  // The property's toolbar editor, owned by the placement, its control on the tool bar's panel
  // and sized; a property without a toolbar editor gets no control.
  void CreateLinkControl(TToolLink& link) override;
  // The control leaves the placement and the editor is freed with it.
  void FreeLinkControl(TToolLink& link) override;
  // Sizes the control again (the tool bar's button size changed).
  void UpdateLink(TToolLink& link) override;
  // "ToolSize" of a control held in a tool sizer.
  void SaveLinkState(TToolLink& link, TObjMaker& record) override;
  void LoadLinkState(TToolLink& link, TObjMaker& record) override;

  // The editor of a placement; nil when it has none.
  static comprops::TTBPropEditor* EditorOf(const TToolLink& link);

 private:
  comprops::TComPropCustom* FProp;
};

class TPropPluginDialogBind;

class TPropEditorPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TPropEditorPlugin, TCoreClientPlugin)
  // The action (disabled, on the main form's working panel in a client application), the two
  // signals and the stopped refresh timer; becomes the single instance.
  explicit TPropEditorPlugin(plat::TComponent* owner = nullptr);
  // Frees what a session left; stops being the single instance.
  ~TPropEditorPlugin() override;

  // The plug-in of the running program; nil when none.
  static TPropEditorPlugin* Instance();

  // In a designer session: the action on the session's tool bars and enabled, Refresh on every
  // selection change, and one disabled tool per property of the registered adapters.
  void SessionOpened() override;
  // Everything the opening made is undone: no refresh, the timer stopped, the window freed, the
  // action disabled, the selection's properties, the tools and their properties freed.
  void SessionClosing() override;

  // Rebuilds the selection's properties, reads what is shown, updates the placed tools, runs the
  // timer exactly while the first entity has properties, then fires the rebuilt signal.
  void Refresh();
  // Applies an edited property (a tool's or the window's) to every selected entity, fires the
  // refreshed signal and refreshes. A UID that the first entity lacks is ignored.
  void ApplyProp(comprops::TComPropCustom* prop);
  // The action: opens the property window, or brings the open one to the front. Nil outside a
  // designer session.
  TKRPropHostDialog* ShowWindow();
  // The properties of the first selected entity; nil without selection properties.
  comprops::TPropList* GetSelectionMap() const;

  TKRAction* Action() const { return FAction; }
  // The open window's binding; nil while the window is closed.
  TPropPluginDialogBind* DialogBind() const { return FDialogBind; }
  // The open window; nil while it is closed.
  TKRPropHostDialog* Window() const;
  comprops::TSelectionProps* SelectionProps() const { return FSelectionProps.get(); }
  // One property of every registered adapter class (no entity), keyed by UID.
  comprops::TPropList* ToolProps() const { return FToolProps.get(); }
  int ToolCount() const { return static_cast<int>(FTools.size()); }
  TPropTool* Tool(int index) const { return FTools.at(static_cast<std::size_t>(index)).get(); }
  // The tool of a UID; nil when none.
  TPropTool* FindTool(const std::string& uid) const;
  // Fired at the end of every refresh.
  TSignal& RebuiltSignal() { return *FRebuiltSignal; }
  // Fired after an applied edit and after every timer refresh.
  TSignal& RefreshedSignal() { return *FRefreshedSignal; }
  plat::TTimer* RefreshTimer() const { return FTimer; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TClientSession* DesignerSession() const;
  void SelectionChanged(TObject* sender, std::intptr_t parameter);
  void ToolPropEdited(TObject* sender, std::intptr_t parameter);
  void TimerTick();
  // Whether the selection's properties were built over the entities selected now.
  bool SelectionIsCurrent() const;
  // The selection's properties freed (an open window lets go of them first).
  void DropSelectionProps();
  // The selection's properties built again over the entities selected now (none without a
  // designer session or a property manager).
  void BuildSelectionProps();
  // What a designer session's opening made, freed; the window too.
  void FreeSessionParts();

  TKRAction* FAction = nullptr;          // owned as a component
  TSignal* FRebuiltSignal = nullptr;     // owned as components
  TSignal* FRefreshedSignal = nullptr;
  plat::TTimer* FTimer = nullptr;        // owned as a component
  TPropPluginDialogBind* FDialogBind = nullptr;  // owned by the window
  TClientSession* FSession = nullptr;    // the designer session the tools belong to
  std::unique_ptr<comprops::TSelectionProps> FSelectionProps;
  std::vector<std::unique_ptr<TPropTool>> FTools;
  std::unique_ptr<comprops::TPropList> FToolProps;
};

// Binds the property window to the plug-in: the window's panel shows the plug-in's selection
// properties (kept by the plug-in), rebuilds its rows at every refresh, re-shows the values
// after edits and timer ticks, and hands the panel's edits to the plug-in. Owned by the window.
class TPropPluginDialogBind : public plat::TComponent {
 public:
  TPropPluginDialogBind(TKRPropHostDialog* window, TPropEditorPlugin* plugin);
  ~TPropPluginDialogBind() override;

  TKRPropHostDialog* Window() const { return FWindow; }
  TPropEditorPanelCustom* Panel() const;

  // The panel shows the plug-in's selection properties and rebuilds its rows.
  void Reload();
  // The panel shows the plug-in's selection properties and their values (nothing written).
  void RefreshValues();
  // The panel lets go of the selection properties (the plug-in is about to free them).
  void ForgetSelection();

 private:
  void Rebuilt(TObject* sender, std::intptr_t parameter);
  void Refreshed(TObject* sender, std::intptr_t parameter);
  void PanelEdited(TObject* sender, std::intptr_t parameter);

  TKRPropHostDialog* FWindow;
  TPropEditorPlugin* FPlugin;
  std::unique_ptr<TSignalConnections> FConnections;
};

// The plug-in in the client plug-in class list (the module's registration; repeatable).
void RegisterPropEditorPluginClasses();

}  // namespace kr
