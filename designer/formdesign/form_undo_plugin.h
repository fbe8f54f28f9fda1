// Undo and redo of form edits in designer sessions. While a designer session is open the plug-in
// keeps the session's form histories (form_undo.h) in the undo file, takes a snapshot of the
// current form every five seconds, when a form opens, when the design mode changes and before
// every undo and redo (kept only when the form changed), and steps back and forth through them.
// The snapshot list dialog shows a form's snapshots by time and jumps to any of them.
//
// The current form is the most recently activated form of the form manager that is bound to a
// form entity with a valid form address (dialogs in front of it are passed over); with none
// every command does nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "designer/formdesign/form_undo.h"
#include "platform/handle_table.h"
#include "runtime/base/common_types.h"
#include "runtime/session/client_plugins.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

namespace plat {
class TTimer;
}

class TClientSession;
class TCustomFormEntity;
class TKRRadioItem;
class TSnapListDialog;

// Configuration of the undo file: section, key and default name (relative to the base folder).
inline constexpr const char* kUndoFileSection = "Common";
inline constexpr const char* kUndoFileKey = "UndoFile";
inline constexpr const char* kUndoFileDefault = "scenarioundo.stg";

// Timer intervals: snapshots, and the list dialog's refresh.
inline constexpr std::uint32_t kSnapshotInterval = 5000;
inline constexpr std::uint32_t kSnapListRefreshInterval = 1000;

// Long jobs.
inline constexpr const char* kUndoJobId = "409E3D1A72CC4BD19E81D2AB9634B70C";
inline constexpr const char* kRedoJobId = "9B809F6556B9414DB5F224D20AD499E3";
inline constexpr const char* kLoadSnapJobId = "9677F339667B4406BA3E6C43CEFBE511";
inline constexpr const char* kLoadSnapJobText = "Загрузка снимка";

// Indexes of the plug-in's actions.
enum TUndoActionIndex : int { uaUndo = 0, uaRedo, uaShowList, kUndoActionCount };

// The history address of a form entity: its class's type id, its form GUID and the GUID of the
// configuration it came from.
TFSFormAddr FormSnapAddr(const TCustomFormEntity& form);

// Reloads the form entity in place from a snapshot record: the form's entities leave the
// session's selection, its children are freed and the entity is loaded again from the record;
// errors of the load mark the form as loaded with errors. A missing or damaged record raises
// before anything changes.
void RestoreFormSnapshot(TClientSession& session, TCustomFormEntity& form, PConstCell record);

class TScenarioUndoPlugin : public TCoreClientPlugin {
 public:
  KR_CLASS(TScenarioUndoPlugin, TCoreClientPlugin)

  explicit TScenarioUndoPlugin(plat::TComponent* owner = nullptr);
  ~TScenarioUndoPlugin() override;

  // Makes the timer and the three actions (client applications only).
  void AfterConstruction() override;
  // Designer sessions: a fresh undo file, the histories, the session's signals and the timer.
  void SessionOpened() override;
  // The timer stops, the histories are written and freed, the undo file is deleted.
  void SessionClosing() override;

  TDesignAction* Action(int index) const;
  plat::TTimer* Timer() const { return FTimer; }
  // The histories of the open designer session; nil otherwise.
  TFormSnaps* Snaps() const { return FSnaps.get(); }

  // The current form (see above); nil when there is none.
  static TCustomFormEntity* CurrentForm();
  // A snapshot of the current form now, kept when it differs from the history's current one;
  // whether one was added. Nothing outside designer sessions and in run mode.
  bool TakeSnapshot();
  // The same for the given form.
  bool TakeSnapshotOf(TCustomFormEntity* form);

  // The actions' handlers: undo and redo are posted to run after the current message.
  void PostUndo();
  void PostRedo();
  // What the posted calls run: a long job, a snapshot of the present state, then one step back
  // or forward in the current form's history. Errors are swallowed.
  void Undo();
  void Redo();
  // Restores snapshot index (0-based) of the form's history and makes it the current one; no
  // snapshot is taken first. Whether the form was restored.
  bool GoToSnapshot(TCustomFormEntity* form, int index);
  // Opens the snapshot list of the current form beside it, without waiting; nil when none.
  TSnapListDialog* ShowUndoList();

  // Enabled exactly in a designer session outside run mode.
  void UpdateActions();

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TClientSession* CurrentSession() const;
  // The designer session the histories belong to, outside run mode; nil otherwise.
  TClientSession* EditingSession() const;
  void Step(int delta, const char* jobId, const char* jobText);
  // Reloads the form from the snapshot, whose digest becomes that of the form as restored.
  void Restore(TClientSession& session, TCustomFormEntity& form, TFormUndoSnap& snap);
  void FormOpened(TObject* sender, std::intptr_t parameter);
  void ModeChanged(TObject* sender, std::intptr_t parameter);
  static void DeferredUndo(void* handle);
  static void DeferredRedo(void* handle);

  std::array<TDesignAction*, kUndoActionCount> FActions{};  // owned as components
  plat::TTimer* FTimer = nullptr;                           // owned as a component
  std::unique_ptr<TFormSnaps> FSnaps;
  // The session whose signals are connected; followed by free notification (the application
  // frees the session before it announces the closing).
  TClientSession* FSession = nullptr;
  plat::TObjectHandle<TScenarioUndoPlugin> FHandle{this};
};

// Offers the three undo actions whatever is selected: a design action no mapper offers is hidden,
// and a hidden action neither runs by its shortcut nor shows in the design menus.
class TScenarioUndoActionMapper : public TCustomActionMapper {
 public:
  KR_CLASS(TScenarioUndoActionMapper, TCustomActionMapper)
  using TCustomActionMapper::TCustomActionMapper;

  void MapActions() override;
};

// The snapshot list of one form: a radio item per snapshot, showing its description and
// carrying its index as data, the current one checked. Checking an item, or "Перейти к снимку"
// on the selected one, loads that snapshot.
class TSnapListDialog : public TKRCustomListDialog {
 public:
  static constexpr const char* kGoCaption = "Перейти к снимку";

  explicit TSnapListDialog(plat::TComponent* owner = nullptr);
  ~TSnapListDialog() override;

  // The form the list shows (not owned; followed by free notification) and the plug-in whose
  // histories it reads.
  void SetForm(TCustomFormEntity* form, TScenarioUndoPlugin* plugin);
  TCustomFormEntity* Form() const { return FForm; }
  TKRAction* GoAction() const { return FGoAction; }
  plat::TTimer* RefreshTimer() const { return FTimer; }

  // Exactly one radio item per snapshot of the history, the current one checked.
  void Refresh();
  // The snapshot of the selected item.
  void GoToSelected();

  // First show: Refresh, the checked item selected and the tree focused.
  void LoadValues() override;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  TFormSnapList* History() const;
  TKRRadioItem* SelectedItem() const;
  void ItemChanged(TKRCustomLogicItem* item);
  void GoTo(int index);
  void UpdateActions();

  TCustomFormEntity* FForm = nullptr;
  TScenarioUndoPlugin* FPlugin = nullptr;
  TKRAction* FGoAction = nullptr;  // owned as components
  plat::TTimer* FTimer = nullptr;
  // Set while the list is rebuilt: checking the current item loads nothing.
  bool FRefreshing = false;
};

// The plug-in and the mapper in their class lists (the module's registration; repeatable).
void RegisterFormUndoClasses();

}  // namespace kr
