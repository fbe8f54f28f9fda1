/*
 * Lets a user action carry its own script and supplies the panel that edits it. The script text
 * lives in FStore; RunScript takes it from there, parses it in one child of the shared context and
 * runs it in another, while the panel's editor reaches the same store through the context's root.
 * GetContext makes that context on the first request, and it has to be released before the store
 * it is mounted on. Saving packs the store's tree into the action's record, and loading puts a
 * checked tree in its place.
 */
#include "designer/script/script_action.h"

#include <utility>

#include "components/buttons/script_button.h"
#include "data/facade/om_global.h"
#include "data/session/file_store_root.h"
#include "datasources/base/data_source.h"
#include "designer/script/script_editor.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/jobs/long_job.h"
#include "platform/gui/keys.h"
#include "script/core/script_context.h"
#include "script/core/script_values.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "script/units/om_units.h"
#include "storage/base/component_saver.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"
#include "ui/dialogs/layout_builder.h"

namespace kr {

namespace {

// The main file's name in the store's top folder.
constexpr const char* kMainEntryName = "main.krl";

}  // namespace

// --- TKRActionScript -----------------------------------------------------------------------------

TKRActionScript::TKRActionScript(plat::TComponent* owner)
    : TKRCustomAction(owner), FStore(std::make_unique<TVFSLocal>()) {
  EnsureMainFile();
  OnExecute = [this](TObject*) { RunScript(); };
}

TKRActionScript::~TKRActionScript() {
  // Going through the setters withdraws the free notifications, so neither component keeps a
  // reference to the dying action.
  SetDataSource(nullptr);
  SetEntity(nullptr);
  // The context's root mounts the store: the context goes first.
  FRoot = nullptr;
  FContext.reset();
  FStore.reset();
}

std::string TKRActionScript::ScriptText() const {
  // The holder returned by ReadFile lives until the end of the full expression, long enough for
  // the conversion to read the cell.
  return CellToString(FStore->ReadFile(kActionScriptFile).get());
}

void TKRActionScript::SetScriptText(const std::string& text) {
  const TCellHolder cell(StringToCell(text));
  FStore->WriteFile(kActionScriptFile, cell.get());
}

void TKRActionScript::EnsureMainFile() {
  // An existing file is left as it is, so this may be called after any change of the store.
  if (!FStore->FileExists(kActionScriptFile)) SetScriptText(std::string());
}

TContext* TKRActionScript::GetContext() {
  // FRoot is filled by the same call. If no context comes back, FContext stays empty and the next
  // request tries again.
  if (!FContext) FContext = CreateLocalScriptContext(*FStore, kActionScriptDrive, FRoot);
  return static_cast<TContext*>(FContext.get());
}

TVFSRoot* TKRActionScript::GetFileStoreRoot() {
  // Called for its effect on FRoot, which is null until the context exists.
  GetContext();
  return FRoot;
}

void TKRActionScript::SetDataSource(TScenarioDataSource* source) {
  // Setting the same source again must not touch its notification. For a new one the old source is
  // released first, so only the current source is watched.
  if (source == FDataSource) return;
  if (FDataSource) FDataSource->RemoveFreeNotification(this);
  FDataSource = source;
  if (FDataSource) FDataSource->FreeNotification(this);
}

void TKRActionScript::SetEntity(TCustomScenarioEntity* entity) {
  if (entity == FEntity) return;
  if (FEntity) FEntity->RemoveFreeNotification(this);
  FEntity = entity;
  // Watched as well, so that an action that outlives its entity never runs with a freed one.
  if (FEntity) FEntity->FreeNotification(this);
}

void TKRActionScript::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomAction::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // The pointers are cleared directly, not through the setters, as the component is already being
  // removed.
  if (component == FDataSource) FDataSource = nullptr;
  if (component == FEntity) FEntity = nullptr;
}

void TKRActionScript::RunScript() {
  const std::string text = ScriptText();
  // Lives until the function is left, by return or by exception, so the job spans both parsing and
  // running.
  const TLongJob job(kActionScriptJobId, kActionScriptJobCaption, 0, 0, 0);
  TContext* context = GetContext();
  if (!context) RaiseError("Контекст хранилища файлов не создан");
  TValueRef script;
  {
    // The parser's context ends with this block, before the run's context is made; only the parsed
    // script outlives it.
    const std::unique_ptr<TContext> parse = TContext::CreateChild(context);
    TFunctionParser parser;
    script.Reset(parser.Parse(parse.get(), text));
  }
  const std::unique_ptr<TContext> run = TContext::CreateChild(context);
  // The items go into this run's own child context, not the shared one. The data source item is
  // set even when FDataSource is null, whereas the entity item is left out without an entity.
  run->SetItem(kDataSourceKey, std::make_unique<TRefObj>(FDataSource), true);
  if (FEntity) run->SetItem(kActionEntityKey, std::make_unique<TRefObj>(FEntity), true);
  // Holds the script's result only to release it; declared last, it goes before the run's context
  // and the script.
  TValueRef result(RunScriptFunction(run.get(), script.Get(), text));
}

void TKRActionScript::SaveToMaker(TObjMaker& maker) {
  TKRCustomAction::SaveToMaker(maker);
  TComponentSaver saver(&maker);
  if (!Caption().empty()) saver.WriteValue("Caption", StringToCell(Caption()));
  if (ShortCut() != 0) saver.WriteValue("ShortCut", IntegerToCell(ShortCut()));
  saver.WriteValue(kActionScriptStoreKey, PackCellTree(FStore->Tree()));
}

void TKRActionScript::LoadFromMaker(TObjMaker& maker) {
  TKRCustomAction::LoadFromMaker(maker);
  TComponentSaver saver(&maker);
  // Caption and shortcut are assigned before the store is checked, so they are already replaced
  // when a broken store makes the load fail.
  SetCaption(CellToString(saver.ReadValue("Caption")));
  SetShortCut(static_cast<plat::TShortCut>(CellToInteger(saver.ReadValue("ShortCut"))));
  if (PCell record = saver.ReadValue(kActionScriptStoreKey)) {
    PCellTree tree = nullptr;
    try {
      tree = CheckedLocalFileTree(record, kMainEntryName);
    } catch (...) {
      // A broken store leaves the action with its main file alone, empty.
      FStore->Clear();
      EnsureMainFile();
      throw;
    }
    // Only the tree inside the store changes, not the store object, so a context made earlier
    // stays mounted on a living store.
    FStore->SetTree(tree);
  }
  // Also serves a record without a stored store, which leaves the current files in place.
  EnsureMainFile();
}

// --- TKRActionScriptPropPanel --------------------------------------------------------------------

TKRActionScriptPropPanel::TKRActionScriptPropPanel(plat::TComponent* owner)
    : TKRPropPanelCustom(owner) {
  SetCaption(kActionScriptPanelCaption);
  SetImageAddr("accessuser::::execution");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, -1);
  FCaptionEdit = LayoutAddEdit("Название", ckTop);
  FHotKeyEdit = LayoutAddEdit("Горячая клавиша", ckTop);
  FEditor = LayoutAddCaptioned<TScriptEditor>("Скрипт", ckTop);
  FEditor->SetHorzPolicy(spStretch);
  FEditor->SetVertPolicy(spStretch);
}

TKRActionScriptPropPanel::~TKRActionScriptPropPanel() = default;

void TKRActionScriptPropPanel::LoadValues() {
  if (!FAction) return;
  FCaptionEdit->SetTextSilently(FAction->Caption());
  // A shortcut of 0 means none and is shown as empty text; ApplyValues turns that back into none.
  FHotKeyEdit->SetTextSilently(FAction->ShortCut() ? plat::ShortCutToText(FAction->ShortCut())
                                                   : std::string());
  // The editor gets its root, context and class before LoadValues and before the file is opened by
  // its path on the "local" drive. GetFileStoreRoot makes the context if needed, and GetContext
  // then returns the same one.
  FEditor->FileStore = FAction->GetFileStoreRoot();
  FEditor->ScriptContext = FAction->GetContext();
  // The cast gives null both for a missing data source and for one of another kind; the editor
  // then works without a class.
  auto* source = dynamic_cast<TCustomDataSource*>(FAction->DataSource());
  TOMType* type = source ? source->GetOMClass() : nullptr;
  FEditor->ClassEntity = type ? type->Type : nullptr;
  FEditor->LoadValues();
  FEditor->OpenScriptFile(kActionScriptPath);
}

void TKRActionScriptPropPanel::ApplyValues() {
  if (!FAction) return;
  FAction->SetCaption(FCaptionEdit->Text().Text());
  FAction->SetShortCut(plat::TextToShortCut(FHotKeyEdit->Text().Text()));
  // Script changes reach the store through the editor, not through SetScriptText.
  FEditor->ApplyValues();
}

// --- Registration --------------------------------------------------------------------------------

void RegisterActionScriptClasses() {
  // Runs again harmlessly: a class already listed stays as it is.
  if (!ActionClassList().Contains(&TKRActionScript::ClassInfo())) {
    ActionClassList().RegisterClass(&TKRActionScript::ClassInfo());
  }
  // Checked separately from the action's list, so the panel is added even when the action was
  // already registered.
  TClassList& panels = StoredClassList();
  if (!panels.Contains(&TKRActionScriptPropPanel::ClassInfo())) {
    panels.RegisterClass(&TKRActionScriptPropPanel::ClassInfo());
  }
}

}  // namespace kr
