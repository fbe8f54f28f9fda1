/*
 * Prints a file by starting the program set for its extension, and keeps those settings in a file
 * the user can edit as text. The settings are a cell tree with one node per record, converted to
 * and from groups of three text lines for the dialog's memo. PrintFile reads the settings file
 * anew on every call, so a change saved in the dialog counts from the next print. A mode flag,
 * saved and restored through a stack, decides whether the records are consulted at all. The free
 * functions at the end forward to the plug-in of the running application.
 */
#include "reporting/quickprint/quick_print.h"

#include <cerrno>
#include <mutex>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/files/engine_paths.h"
#include "foundation/files/folders.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/format.h"
#include "platform/list.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "runtime/base/bases.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/session/client_session.h"
#include "script/units/file_dialogs_units.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/text_container.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/tool_bar.h"

namespace kr {

namespace {

// Changes the letters A to Z and passes other bytes through, so the result doesn't depend on the
// locale. Letters outside ASCII therefore stay case-sensitive when extensions are compared.
std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Doesn't return, so CheckShape can go on after a failed test without an else branch.
[[noreturn]] void RaiseBadSettings(const std::string& reason) {
  RaiseError("Файл настроек быстрой печати повреждён: " + reason);
}

// The kinds of files the desktop opens when no program is set for them.
bool IsKnownDocument(std::string_view extension) {
  // The whole extension, dot included, must match: ".doc" is accepted, while ".docx" and an empty
  // extension are not.
  const std::string upper = AsciiUpper(extension);
  return upper == ".DOC" || upper == ".HTML" || upper == ".XLS" || upper == ".TXT";
}

}  // namespace

// --- TDPQuickPrintSettings -----------------------------------------------------------------------

TDPQuickPrintSettings::TDPQuickPrintSettings()
    : FMaker(std::make_unique<TObjMaker>(TObjMaker::CreateNew)) {}

TDPQuickPrintSettings::~TDPQuickPrintSettings() = default;

void TDPQuickPrintSettings::AddRecord(const std::string& extension, const std::string& program,
                                      const std::string& parameters) {
  TDPQuickPrintRecord record;
  record.Extension = extension;
  record.Program = program;
  record.Parameters = parameters;
  // Records are numbered from 1. The count is taken before the scope below opens, because
  // ChildCount(0) refers to the node the maker is currently in.
  const int n = Count() + 1;
  // The node first, so that an empty string leaves a record all the same.
  FMaker->SetCellAt(n, MakeCell(kCellNode, nullptr, 0));
  // Inside this scope the maker's cell numbers mean fields of record n, no longer records.
  TMakerChildScope scope(*FMaker, n);
  // Writing and reading both go through the class's field list, so a field's number is its place
  // in the file. Changing a number would make stored settings read into the wrong fields.
  for (const plat::TFieldInfo* field : TDPQuickPrintRecord::ClassFields().All()) {
    FMaker->WriteString(static_cast<int>(field->Number), field->GetText(record));
  }
}

void TDPQuickPrintSettings::Clear() {
  FMaker = std::make_unique<TObjMaker>(TObjMaker::CreateNew);
}

int TDPQuickPrintSettings::Count() const { return FMaker->ChildCount(0); }

TDPQuickPrintRecord TDPQuickPrintSettings::Record(int n) const {
  // Valid numbers run from 1 to Count(). The check comes before the scope, so a bad number never
  // moves the maker.
  if (n < 1 || n > Count()) {
    plat::TList::Error(plat::TList::SListIndexError, n);
  }
  TDPQuickPrintRecord record;
  TMakerChildScope scope(*FMaker, n);
  for (const plat::TFieldInfo* field : TDPQuickPrintRecord::ClassFields().All()) {
    // A field without a cell reads as an empty string, so a record with fewer fields than the
    // class is still usable.
    PConstCell cell = FMaker->CellAt(static_cast<int>(field->Number));
    field->SetText(record, cell ? CellToString(cell) : std::string());
  }
  return record;
}

// Each getter reads the whole record and raises the index error for a number out of range, as
// Record does.
std::string TDPQuickPrintSettings::GetExtension(int n) const { return Record(n).Extension; }
std::string TDPQuickPrintSettings::GetProgram(int n) const { return Record(n).Program; }
std::string TDPQuickPrintSettings::GetParameters(int n) const { return Record(n).Parameters; }

// Answers the number of the first match, or 0 when there is none, so an earlier duplicate hides a
// later one. Whole strings are compared: ".TXT" finds ".txt", but "txt" does not.
int TDPQuickPrintSettings::FindExtension(std::string_view extension) const {
  const std::string wanted = AsciiLower(extension);
  const int count = Count();
  for (int i = 1; i <= count; ++i) {
    if (AsciiLower(GetExtension(i)) == wanted) return i;
  }
  return 0;
}

// Checks a freshly loaded tree before Record relies on it: the root and the records must be nodes,
// and the fields strings.
void TDPQuickPrintSettings::CheckShape() const {
  PConstCell root = FMaker->CellAt(0);
  // A missing root is accepted and means empty settings.
  if (root && CellKind(root) != kCellNode) RaiseBadSettings("корень не является узлом");
  const int count = Count();
  const std::size_t fields = TDPQuickPrintRecord::ClassFields().All().size();
  for (int i = 1; i <= count; ++i) {
    PConstCell node = FMaker->CellAt(i);
    if (CellKind(node) != kCellNode) {
      RaiseBadSettings(plat::Format("запись %d не является узлом", {i}));
    }
    TMakerChildScope scope(*FMaker, i);
    // Fewer fields than the class declares are allowed, since missing ones read as empty; extra
    // ones are rejected.
    if (static_cast<std::size_t>(FMaker->ChildCount(0)) > fields) {
      RaiseBadSettings(plat::Format("в записи %d больше %d полей",
                                    {i, static_cast<int>(fields)}));
    }
    for (const plat::TFieldInfo* field : TDPQuickPrintRecord::ClassFields().All()) {
      PConstCell cell = FMaker->CellAt(static_cast<int>(field->Number));
      if (cell && CellKind(cell) != kCellStr) {
        RaiseBadSettings(plat::Format("поле %d записи %d не является строкой",
                                      {static_cast<int>(field->Number), i}));
      }
    }
  }
}

void TDPQuickPrintSettings::LoadFromFile(const std::string& path) {
  // Clearing first makes a missing file mean empty settings, with nothing left over from an
  // earlier load.
  Clear();
  if (!plat::FileExists(path)) return;
  try {
    FMaker->LoadFromFile(path);
    CheckShape();
  } catch (...) {
    Clear();
    throw;
  }
}

// Writes a temporary file beside the target and then renames it over the target, so a failed write
// leaves the previous settings in place.
void TDPQuickPrintSettings::SaveToFile(const std::string& path) const {
  const std::string folder = ExtractFileDir(path);
  if (!folder.empty() && !plat::ForceDirectories(folder)) {
    // errno is copied at once, because formatting the message could change it. EIO stands in when
    // it is 0, so the exception carries an error code in any case.
    const int error = errno;
    throw plat::EInOutError(plat::Format("Не удалось создать папку %s", {folder}),
                            error != 0 ? error : EIO);
  }
  // Packing happens before the temporary file is created, so a failure here leaves nothing on
  // disk.
  TCellHolder packed(PackCellTree(FMaker->Tree()));
  const std::string tmp = path + ".tmp";
  try {
    {
      // The inner block closes the file before it is renamed, and the flush comes first so that
      // the new name doesn't point to unwritten data.
      plat::TFile file(tmp, plat::fmCreate);
      file.Write(packed.get(), CellSize(packed.get()));
      file.Flush();
    }
    if (!plat::RenameFileReplace(tmp, path)) {
      const int error = errno;
      throw plat::EInOutError(plat::Format("Не удалось заменить файл %s", {path}),
                              error != 0 ? error : EIO);
    }
  } catch (...) {
    // Reached after a failed write as well as a failed rename; the temporary file is removed and
    // the error passed on.
    plat::DeleteFile(tmp);
    throw;
  }
  // The rename is a change to the folder, so the folder is flushed too. A bare file name has no
  // folder part and skips this.
  if (!folder.empty()) plat::FlushFolder(folder);
}

// Splits the text into lines and takes them three at a time as extension, program and parameters.
// Blank lines count, so a stray one in the middle shifts everything after it.
void TDPQuickPrintSettings::FromText(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.emplace_back(text.substr(start, i - start));
    // A CR followed by LF is one break: "a\r\nb" gives two lines, not three with an empty one
    // between.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Adds a last line that has no break. Text ending in a break gains no extra empty line, which is
  // why the output of ToText reads back as the same number of records.
  if (start < text.size()) lines.emplace_back(text.substr(start));
  Clear();
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    // Lines past the end read as empty. Four lines thus make two records, the second with just its
    // extension.
    const auto line = [&lines](std::size_t n) { return n < lines.size() ? lines[n] : std::string(); };
    AddRecord(line(i), line(i + 1), line(i + 2));
  }
}

// Every string gets its own break, even an empty one, so a record takes three lines. FromText
// depends on that to find the next record. A string that itself held a line break would not
// survive the round trip.
std::string TDPQuickPrintSettings::ToText() const {
  std::string text;
  const int count = Count();
  for (int i = 1; i <= count; ++i) {
    const TDPQuickPrintRecord record = Record(i);
    text += record.Extension + "\r\n" + record.Program + "\r\n" + record.Parameters + "\r\n";
  }
  return text;
}

// --- TDPQuickPrintDialog -------------------------------------------------------------------------

TDPQuickPrintDialog::TDPQuickPrintDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  GetCaption()->SetText(kQuickPrintDialogCaption);
  GetIcon()->SetImageAddr(kQuickPrintImage);
  FSaveAction = TKRAction::Create(this, [this](TObject*) { SaveSettings(); }, "res>apply",
                                  kQuickPrintSave, kQuickPrintSave, kQuickPrintCategory);
  {
    // The saver is created before the current layout is switched, and the block ends its life
    // before the dialog's buttons are set up.
    TLayoutSaver saver;
    SetCurrentLayout(ContentLayout());
    TKRToolBar* bar = LayoutAddToolBar(false, tbkNormal, 0);
    bar->AddActionButton(FSaveAction);
    FMemo = LayoutAddMemo(true, "", ckHint);
    FMemo->SetHeight(240);
  }
  // The OK button is shown as the close button and Cancel is hidden. Writing the file is tied to
  // the toolbar action made above.
  SetButtons(dbOk);
  ActionCancel->SetVisible(false);
  ActionOk->SetCaption(kQuickPrintClose);
  ActionOk->SetHint(kQuickPrintClose);
  SetOptions(Options() | poSizableEdges);
  SetFirstFocused(FMemo);
  SetBounds(0, 0, 420, 360);
}

TDPQuickPrintDialog::~TDPQuickPrintDialog() = default;

// SettingsPath must be set before this call. A missing file gives an empty memo; a damaged one
// raises before the memo is touched.
void TDPQuickPrintDialog::LoadSettings() {
  std::string text;
  if (plat::FileExists(SettingsPath)) {
    TDPQuickPrintSettings settings;
    settings.LoadFromFile(SettingsPath);
    text = settings.ToText();
  }
  FMemo->SetTextSilently(text);
}

void TDPQuickPrintDialog::SaveSettings() {
  // Builds new settings from the memo alone, so records deleted from the text disappear from the
  // file as well.
  TDPQuickPrintSettings settings;
  settings.FromText(FMemo->Text().Text());
  settings.SaveToFile(SettingsPath);
}

// --- TDPQuickPrint -------------------------------------------------------------------------------

TDPQuickPrint::TDPQuickPrint(plat::TComponent* owner) : TCoreClientPlugin(owner) {
  Caption = kQuickPrintCaption;
  Description = kQuickPrintHint;
  Category = kQuickPrintCategory;
  ImageName = kQuickPrintImage;
}

TDPQuickPrint::~TDPQuickPrint() = default;

void TDPQuickPrint::AfterConstruction() {
  TCoreClientPlugin::AfterConstruction();
  FAction = TKRAction::CreateNamed(this, [this](TObject*) { ShowQuickPrintSettings(); },
                                   kQuickPrintImage, kQuickPrintHint, kQuickPrintCaption,
                                   kQuickPrintCategory, kQuickPrintActionName);
  TClientApplication* client = GetClientApplication();
  // The action is made in any case, but goes to the main panel just when there is a client
  // application with main actions.
  if (client && client->GetMainActions()) client->AddMainPanelActions({FAction});
}

void TDPQuickPrint::SessionOpened() {
  TCoreClientPlugin::SessionOpened();
  TClientSession* session = PluginClientSession(*this);
  // A session already being destroyed gets no toolbar action.
  if (FAction && session && !session->IsDestroying()) session->AddToolbarActions({FAction});
}

// An empty FFolder means the base folder. The settings file and the viewer are both looked for in
// the folder answered here.
std::string TDPQuickPrint::Folder() const { return FFolder.empty() ? BaseFolder() : FFolder; }

std::string TDPQuickPrint::SettingsPath() const {
  return JoinPath(Folder(), kQuickPrintSettingsFile);
}

std::string TDPQuickPrint::ViewerPath() const { return JoinPath(Folder(), kReportViewer); }

// Saves the current mode and sets the new one. Starting from true, PushSettings(false) then
// PushSettings(true) leaves true; the first pop brings back false, the second true.
void TDPQuickPrint::PushSettings(bool mode) {
  FModeStack.push_back(FMode);
  FMode = mode;
}

void TDPQuickPrint::PopSettings() {
  // A pop without a matching push raises and leaves the mode unchanged.
  if (FModeStack.empty()) {
    RaiseError("Режим быстрой печати восстанавливается без сохранения: стек режимов пуст");
  }
  FMode = FModeStack.back();
  FModeStack.pop_back();
}

bool TDPQuickPrint::PrintFile(const std::string& fileName) {
  const std::string extension = ExtractFileExt(fileName);
  TDPQuickPrintSettings settings;
  settings.LoadFromFile(SettingsPath());
  const std::string fullName = plat::ResolvePath(fileName);
  std::string program;
  std::string parameters;
  int index = 0;
  if (FMode && settings.FindExtension(extension, index)) {
    program = settings.GetProgram(index);
    parameters = plat::Format(settings.GetParameters(index), {fullName});
  }
  // Also reached when a record was found but names no program, so its parameters may already be
  // filled in at this point.
  if (program.empty()) {
    if (AsciiUpper(extension) == ".KRP") {
      // A page report goes to the report viewer beside the settings, with the file's name
      // unless the record gave parameters of its own.
      program = ViewerPath();
      // Quoting keeps a path with spaces together as one argument for the viewer.
      if (parameters.empty()) parameters = plat::QuoteCommandLineArg(fullName);
    } else if (IsKnownDocument(extension)) {
      program = fullName;
    }
  }
  // False tells the caller that no program was found and nothing was started.
  if (program.empty()) return false;
  TFileExecuter executer;
  executer.File = program;
  executer.Parameters = parameters;
  // The program starts in the folder of the printed file, taken from the resolved full path.
  executer.Folder = ExtractFileDir(fullName);
  executer.Execute();
  return true;
}

void TDPQuickPrint::ShowQuickPrintSettings() {
  auto dialog = std::make_unique<TDPQuickPrintDialog>();
  TClientApplication* client = GetClientApplication();
  if (client && client->GetMainPanel()) dialog->SetParent(client->GetMainPanel());
  // The path must be set before LoadSettings, which reads it, and the dialog later saves to the
  // same path.
  dialog->SettingsPath = SettingsPath();
  dialog->LoadSettings();
  dialog->ShowModal();
}

// --- The running application's plug-in -----------------------------------------------------------

TDPQuickPrint& QuickPrintPlugin() {
  TClientApplication* client = ClientApplication();
  auto* plugin = client ? dynamic_cast<TDPQuickPrint*>(
                              client->FindPluginByClass(&TDPQuickPrint::ClassInfo()))
                        : nullptr;
  // Raises when there is no client application or it has no such plug-in, so the reference is
  // valid on return. The three functions below raise in the same way.
  if (!plugin) RaiseError("Модуль быстрой печати не загружен");
  return *plugin;
}

bool QuickPrintFile(const std::string& fileName) { return QuickPrintPlugin().PrintFile(fileName); }

void QuickPrintPushSettings(bool mode) { QuickPrintPlugin().PushSettings(mode); }

void QuickPrintPopSettings() { QuickPrintPlugin().PopSettings(); }

void RegisterQuickPrintClasses() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterPluginClasses({&TDPQuickPrint::ClassInfo()}); });
}

}  // namespace kr
