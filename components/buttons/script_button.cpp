/*
 * Keeps a script in an in-memory file tree and either runs it or edits it, both through one
 * file-store context that the button makes on first need and then keeps. That context's root
 * reaches the tree through a mounted drive, so the tree has to outlive the context, and the
 * context has to outlive any editor working on it. A run reads the text straight from the tree and
 * works in short-lived child contexts, while the editors get the root and open the script by its
 * path. The property panel goes through the same accessors as the button's own editor dialog, so
 * both work on the same tree.
 */
#include "components/buttons/script_button.h"

#include <exception>
#include <optional>
#include <utility>

#include "components/base/components_services.h"
#include "components/data/data_part.h"
#include "data/session/file_store_root.h"
#include "datasources/base/data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/jobs/long_job.h"
#include "metadata/addr/om_addr.h"
#include "platform/collation.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "script/core/script_context.h"
#include "script/core/script_values.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "script/units/om_units.h"
#include "storage/base/component_saver.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"
#include "ui/controls/button.h"
#include "ui/controls/containers.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

// The context item that holds the file-system root of a file-store context.
constexpr const char* kFileStoreKey = "filestore";
// The script's name inside the tree's top folder.
constexpr const char* kScriptEntryName = "main.krl";

}  // namespace

// --- TDScriptButton ------------------------------------------------------------------------------

TDScriptButton::TDScriptButton(plat::TComponent* owner)
    : TDActionButton(owner), FFiles(std::make_unique<TVFSLocal>()) {}

TDScriptButton::~TDScriptButton() {
  // The editor works on the root and the tree: it goes first, then the context, then the tree.
  delete FEditorDialog;
  FEditorDialog = nullptr;
  FEditor.reset();
  FRoot = nullptr;
  FContext.reset();
  FFiles.reset();
}

// Covers a dialog that goes away without the button deleting it. Clearing the pointer here keeps
// OpenEditor and the destructor from deleting it a second time, and the editor made for that
// dialog goes with it.
void TDScriptButton::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDActionButton::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FEditorDialog) {
    FEditorDialog = nullptr;
    FEditor.reset();
  }
}

// A missing file and a file whose cell is not a string both give empty text, so a caller cannot
// tell them from an empty script.
std::string TDScriptButton::ScriptText() const {
  if (!FFiles->FileExists(kScriptFileName)) return std::string();
  TCellHolder cell = FFiles->ReadFile(kScriptFileName);
  return CellKind(cell.get()) == kCellStr ? CellToString(cell.get()) : std::string();
}

void TDScriptButton::SetScriptText(const std::string& text) {
  TCellHolder cell(StringToCell(text));
  FFiles->WriteFile(kScriptFileName, cell.get());
}

void TDScriptButton::EnsureScriptFile() {
  if (!FFiles->FileExists(kScriptFileName)) SetScriptText(std::string());
}

// A failed cast gives nil, so each step's failure ends in a nil result. The root is assigned only
// after the drive is mounted, which leaves the caller's pointer alone on failure. The drive is
// given the store's address, not ownership of it.
std::unique_ptr<TObject> CreateLocalScriptContext(TVFSLocal& store, const std::string& drive,
                                                  TVFSRoot*& root) {
  std::unique_ptr<TObject> made = CreateFileStoreContext();
  auto* context = dynamic_cast<TContext*>(made.get());
  if (!context) return nullptr;
  auto* holder = dynamic_cast<TRefObjCustom*>(context->FindOwnItem(kFileStoreKey));
  auto* found = holder ? dynamic_cast<TVFSRoot*>(holder->GetObject()) : nullptr;
  if (!found) return nullptr;
  found->AddDrive(drive, &store);
  root = found;
  return made;
}

// A failed creation leaves FContext empty, so the next call tries again. The static_cast relies on
// CreateLocalScriptContext returning only objects that have passed its dynamic_cast to TContext.
TContext* TDScriptButton::ScriptContext() {
  if (!FContext) FContext = CreateLocalScriptContext(*FFiles, kScriptDriveName, FRoot);
  return static_cast<TContext*>(FContext.get());
}

// FRoot is filled only as a by-product of making the context, hence the call before it is read.
TVFSRoot* TDScriptButton::FileRoot() {
  ScriptContext();
  return FRoot;
}

void TDScriptButton::CreateView() {
  TDActionButton::CreateView();
  if (TKRButton* control = Button()) {
    control->Image().SetImageAddr("execution");
    control->Text().SetText("Скрипт");
  }
  // While loading, the tree may still be replaced by the stored one, so the check waits for
  // ResolveLinks.
  if (!IsLoading()) EnsureScriptFile();
}

void TDScriptButton::ResolveLinks() {
  TDActionButton::ResolveLinks();
  // Also covers a record without a stored tree, where LoadFromMaker returns early.
  EnsureScriptFile();
}

void TDScriptButton::LoadFromMaker(TObjMaker& maker) {
  TDActionButton::LoadFromMaker(maker);
  PCell record = TComponentSaver(&maker).ReadValue(kScriptButtonScriptKey);
  if (!record) return;
  // Checked whole before it replaces anything: a broken record fails the load and the tree
  // stays as it was.
  PCellTree tree = CheckedLocalFileTree(record, kScriptEntryName);
  // The tree is swapped inside the same TVFSLocal object. Replacing FFiles itself would leave an
  // already made context with a drive pointing at a freed store.
  FFiles->SetTree(tree);
}

void TDScriptButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  TComponentSaver(&maker).WriteValue(kScriptButtonScriptKey, PackCellTree(FFiles->Tree()));
}

void TDScriptButton::GetPropPanelClasses(std::vector<TClass>& classes) {
  const std::size_t first = classes.size();
  TDActionButton::GetPropPanelClasses(classes);
  // Puts the script panel ahead of the base class's panels but after whatever the caller had
  // already listed: with 2 classes on entry and 3 added by the base, it goes in at index 2.
  classes.insert(classes.begin() + static_cast<std::ptrdiff_t>(first),
                 &TScriptPropPanel::ClassInfo());
}

bool TDScriptButton::TakesDesignClick(const TKRClickRec& click) {
  return click.Button == plat::TMouseButton::mbLeft;
}

void TDScriptButton::DoClick() {
  TDActionButton::DoClick();
  if (IsRunMode()) {
    RunScript();
  } else {
    OpenEditor();
  }
}

void TDScriptButton::RunScript() {
  const std::string text = ScriptText();
  // Being local to the function, the job ends on return and also when an error below leaves it.
  std::optional<TLongJob> job;
  if (FShowJob) job.emplace(kScriptJobGUID, kScriptJobCaption + UserHint(), 0, 2, 0);
  TContext* store = ScriptContext();
  if (!store) RaiseError("Контекст хранилища файлов не создан");
  TValueRef script;
  {
    // The parsing context is freed at the end of this block; the parsed function is held by the
    // script reference outside it and is run in a second child.
    const std::unique_ptr<TContext> parse = TContext::CreateChild(store);
    TFunctionParser parser;
    script.Reset(parser.Parse(parse.get(), text));
  }
  const std::unique_ptr<TContext> run = TContext::CreateChild(store);
  // The items go into the child made for this run, so the shared context, which lives on between
  // clicks, does not collect them.
  run->SetItem(kDataSourceKey, std::make_unique<TRefObj>(DataSource()), true);
  run->SetItem(kScriptEntityKey, std::make_unique<TRefObj>(this), true);
  TValueRef result(RunScriptFunction(run.get(), script.Get(), text));
}

void TDScriptButton::OpenEditor() {
  const auto& make = plat::ServicePart<TComponentsServices>().MakeScriptEditor;
  if (!make) return;
  // One editor per button: a former one goes.
  delete FEditorDialog;
  FEditorDialog = nullptr;
  FEditor.reset();
  auto dialog = std::make_unique<TKRPropHostDialog>(this);
  dialog->SetName(kScriptEditorDialogName);
  dialog->KeepState = true;
  TClientApplication* client = ClientApplication();
  if (TMainPanel* panel = client ? client->GetMainPanel() : nullptr) dialog->SetParent(panel);
  std::unique_ptr<TScriptTextEditor> editor = make(dialog.get());
  // Returning here frees the new dialog through its unique_ptr; the former editor is already gone,
  // so none stays open.
  if (!editor || !editor->Control()) return;
  auto* source = dynamic_cast<TCustomDataSource*>(DataSource());
  // The root must be set before the script is opened, since the path names a drive in it. The two
  // calls may be evaluated in either order, because FileRoot makes the context itself when needed.
  // Without a data source of the expected type the class address is nil.
  editor->SetScriptRoot(FileRoot(), ScriptContext(), source ? source->GetClassAddr() : nullptr);
  dialog->SetPanel(editor->Control());
  editor->Control()->LoadValues();
  editor->OpenScriptFile(kScriptFilePath);
  FEditor = std::move(editor);
  FEditorDialog = dialog.release();
  FEditorDialog->FreeNotification(this);
  FEditorDialog->Show();
}

// --- TScriptPropPanel ----------------------------------------------------------------------------

TScriptPropPanel::TScriptPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Скрипт");
  SetImageAddr("execution");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  if (const auto& make = plat::ServicePart<TComponentsServices>().MakeScriptEditor) {
    FEditor = make(this);
    if (FEditor && FEditor->Control()) {
      auto* host = LayoutAddControl<TKRPanel>();
      FEditor->Control()->SetParent(host);
      FEditor->Control()->SetAlignClient(true);
    } else {
      // An editor without a control is dropped, so the other methods need to test only FEditor
      // before using the control. The panel then shows just the check box.
      FEditor.reset();
    }
  }
  FShowJobCheck = LayoutAddCheckBox("Отображать длительную работу", nullptr);
}

TScriptPropPanel::~TScriptPropPanel() = default;

TDScriptButton* TScriptPropPanel::ScriptButton() const {
  return dynamic_cast<TDScriptButton*>(Entity());
}

void TScriptPropPanel::LoadValues() {
  TDScriptButton* button = ScriptButton();
  // Without a button the box is cleared, and the editor keeps what it had.
  FShowJobCheck->SetChecked(button && button->ShowJob());
  if (!FEditor || !button) return;
  auto* source = dynamic_cast<TCustomDataSource*>(button->DataSource());
  FEditor->SetScriptRoot(button->FileRoot(), button->ScriptContext(),
                         source ? source->GetClassAddr() : nullptr);
  FEditor->Control()->LoadValues();
  FEditor->OpenScriptFile(kScriptFilePath);
}

void TScriptPropPanel::ApplyValues() {
  TDScriptButton* button = ScriptButton();
  if (!button) return;
  // The panel writes no script text itself: that is left to the editor's control, and only the
  // check box is copied to the button here.
  if (FEditor) FEditor->Control()->ApplyValues();
  button->SetShowJob(FShowJobCheck->Checked());
}

// --- Registration --------------------------------------------------------------------------------

void RegisterScriptButtonClasses() {
  // Runs again harmlessly: a class already listed stays as it is.
  if (!ScenarioEntityClassList().Contains(&TDScriptButton::ClassInfo())) {
    RegisterScenarioEntityClasses({&TDScriptButton::ClassInfo()});
  }
  TClassList& panels = StoredClassList();
  if (!panels.Contains(&TScriptPropPanel::ClassInfo())) {
    panels.RegisterClass(&TScriptPropPanel::ClassInfo());
  }
}

}  // namespace kr
