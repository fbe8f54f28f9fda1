// Arbitrary bytes as a script action's stored "ScriptStore" or a script button's stored "Script"
// (designer/script/script_action.h, components/buttons/script_button.h), then worked on in the
// script editor over the engine composed up to the scenario designer, on the headless back end.
//
// Input: byte 0 chooses the owner (bit 0: the button) and the paste source (bit 1: a file of the
// store, picked by the bits above; else the raw paste text below); byte 1 gives the length L
// (0..15) of three texts that follow: the new folder's name, the new file's name and the raw
// paste text; then the stored cell: a kind byte and the cell's data.
//
// Every input ends one of two ways: the load fails with a clear error, and the action is left
// with an empty "\main.krl" alone (the button with no script); or the store loads, and then the
// editor lists every entry of the drive "local" once, opens every text file (a file that is no
// text fails to open with an error and opens nothing), checks each opened file's syntax, creates
// a folder and a file under the names given and pastes a file (each refused with an error or
// done), saves the main file with a line added, and the owner, saved and loaded again, holds
// exactly the files it held.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/buttons/script_button.h"
#include "designer/designer_module.h"
#include "designer/script/script_action.h"
#include "designer/script/script_editor.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/registry.h"
#include "fuzz_support.h"
#include "platform/engine_services.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "platform/string_list.h"
#include "runtime/runtime_start.h"
#include "script/core/script_context.h"
#include "script/script_root.h"
#include "storage/base/component_saver.h"
#include "storage/base/vfs.h"
#include "support/engine_fixture.h"
#include "ui/controls/desktop.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

using namespace kr;

namespace {

// Opening a panel per file is the slow part: a store of more files opens its first ones.
constexpr std::size_t kMaxOpened = 24;

struct TSetting {
  TSetting() : Services(test::ComposeEngineUpTo(DesignerModule())) {
    plat::UseTestFont(true);
    plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{800, 600}),
                                   std::make_unique<plat::TManualClock>(1000));
    RegisterRuntimeClasses();
    const std::string folder = fuzz::ProcessPath("script_store");
    std::filesystem::create_directories(folder);
    if (!OpenRegistryFile(folder + "/kr.krr", 0)) std::abort();
    RegisterScriptUnits();
    if (!RootScriptContext()) RegisterClientUnits();
    Desktop = new TKRDesktopPanel();
    Desktop->SetBounds(0, 0, 800, 600);
    Desktop->SetLayoutVisible(true);
    Desktop->ShowOnScreen();
    plat::Application().MainForm = Desktop;
    // The editor's questions: the input dialog gets the name the input gives (Cancel for an
    // empty one); anything else is cancelled.
    plat::Application().OnIdle = [this] {
      for (TKRCustomPanel* panel : PanelRegistry()) {
        TKRCustomForm* form = panel->AsForm();
        if (!form || !form->IsModal()) continue;
        auto* input = dynamic_cast<TKRInputDialog*>(form);
        if (input && !NextName.empty()) {
          input->Edit()->Text().SetText(NextName);
          form->SetModalResult(mrOk);
        } else {
          form->SetModalResult(mrCancel);
        }
      }
      plat::PostMessage(plat::Application().Handle(), plat::WM_NULL);
    };
  }

  plat::TScopedEngineServices Services;
  TKRDesktopPanel* Desktop = nullptr;  // lives for the process
  std::string NextName;
};

TSetting& Setting() {
  static TSetting* setting = new TSetting;  // lives for the process
  return *setting;
}

void CheckAt(bool holds, int line) {
  if (holds) return;
  std::fprintf(stderr, "script_store_fuzz: the check of line %d does not hold\n", line);
  std::abort();
}
#define Check(holds) CheckAt((holds), __LINE__)

void Run() { plat::Application().ProcessMessages(); }

std::string CellBytes(PConstCell cell) {
  return cell ? std::string(reinterpret_cast<const char*>(cell), CellSize(cell)) : std::string();
}

// Every entry below the folder, depth first in store order: its path, and for a file "=" and
// the cell's bytes; the paths of the files and of every entry go to the lists given.
struct TListing {
  std::vector<std::string> Contents, Files, Paths;
};
void ListStore(TVFSCustom& store, const std::string& folder, TListing& out) {
  plat::TStringList names;
  store.List(folder, names);
  for (int i = 0; i < names.Count(); ++i) {
    const std::string path = folder + "\\" + names.Strings(i);
    out.Paths.push_back(path);
    if (store.FolderExists(path)) {
      out.Contents.push_back(path);
      ListStore(store, path, out);
    } else {
      out.Contents.push_back(path + "=" + CellBytes(store.ReadFile(path).get()));
      out.Files.push_back(path);
    }
  }
}
TListing Listing(TVFSCustom& store) {
  TListing out;
  ListStore(store, "", out);
  return out;
}
std::vector<std::string> Contents(TVFSCustom& store) { return Listing(store).Contents; }

// Expands every row below the row; answers how many rows lie below it.
int ExpandAll(TKRCustomTreeItem* row) {
  if (row->HasChildren()) row->SetExpanded(true);
  int count = 0;
  for (int i = 0; i < row->ChildCount(); ++i) count += 1 + ExpandAll(row->Child(i));
  return count;
}

// The folder rows at and below the row (every row loaded).
void CollectFolders(TKRCustomTreeItem* row, TVFSCustom& root,
                    std::vector<TKRCustomTreeItem*>& out) {
  if (root.FolderExists(TScriptEditor::RowPath(row))) out.push_back(row);
  for (int i = 0; i < row->ChildCount(); ++i) CollectFolders(row->Child(i), root, out);
}

// Runs a store command; an error must say why.
template <class F>
void Attempt(F command) {
  try {
    command();
  } catch (const std::exception& error) {
    Check(*error.what() != 0);
  }
  Run();
}

// The file-store root and its context of the owner.
struct TOwner {
  std::unique_ptr<TKRActionScript> Action;
  std::unique_ptr<TDScriptButton> Button;

  TVFSLocal& Store() const { return Action ? Action->ScriptStore() : Button->Files(); }
  TVFSRoot* Root() const { return Action ? Action->GetFileStoreRoot() : Button->FileRoot(); }
  TContext* Context() const { return Action ? Action->GetContext() : Button->ScriptContext(); }
  void Load(TObjMaker& record) const {
    if (Action) {
      Action->LoadFromMaker(record);
    } else {
      Button->LoadFromMaker(record);
    }
  }
  void Save(TObjMaker& record) const {
    if (Action) {
      Action->SaveToMaker(record);
    } else {
      Button->SaveToMaker(record);
    }
  }
};

TOwner MakeOwner(bool button) {
  TOwner owner;
  if (button) {
    owner.Button = std::make_unique<TDScriptButton>();
  } else {
    owner.Action = std::make_unique<TKRActionScript>();
  }
  return owner;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Setting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  TSetting& setting = Setting();
  const bool button = (data[0] & 1) != 0;
  const bool pasteListed = (data[0] & 2) != 0;
  const std::size_t pick = data[0] >> 2;
  const std::size_t length = data[1] % 16;
  if (size < 3 + 3 * length) return 0;
  const char* texts = reinterpret_cast<const char*>(data + 2);
  const std::string folderName(texts, length);
  const std::string fileName(texts + length, length);
  const std::string pasteText(texts + 2 * length, length);
  const std::uint8_t* stored = data + 2 + 3 * length;
  const std::size_t storedSize = size - 2 - 3 * length;

  TOwner owner = MakeOwner(button);
  TObjMaker record(TObjMaker::CreateNew);
  try {
    TComponentSaver(&record).WriteValue(button ? kScriptButtonScriptKey : kActionScriptStoreKey,
                                        MakeCell(stored[0], stored + 1, storedSize - 1));
  } catch (const std::exception&) {
    return 0;  // no stored record holds such a cell
  }
  try {
    owner.Load(record);
  } catch (const std::exception& error) {
    Check(*error.what() != 0);
    const std::vector<std::string> left = Contents(owner.Store());
    if (button) {
      Check(left.empty());
    } else {
      const TCellHolder empty(StringToCell(""));
      Check(left.size() == 1 && left[0] == "\\main.krl=" + CellBytes(empty.get()));
    }
    return 0;
  }
  if (button) owner.Button->EnsureScriptFile();

  const TListing loaded = Listing(owner.Store());
  const std::vector<std::string>& files = loaded.Files;
  Check(owner.Root() != nullptr);
  {
    auto* editor = new TScriptEditor(setting.Desktop);
    std::unique_ptr<TScriptEditor> holder(editor);
    editor->SetParent(setting.Desktop);
    editor->SetBounds(0, 0, 700, 500);
    editor->FileStore = owner.Root();
    editor->ScriptContext = owner.Context();
    editor->LoadValues();
    Run();
    // The drive "local" lists every entry once.
    TKRTreeItem* local = editor->FindStoreRow("local:");
    Check(local != nullptr);
    Check(ExpandAll(local) == static_cast<int>(loaded.Paths.size()));
    for (const std::string& path : loaded.Paths) {
      Check(editor->FindStoreRow("local:" + path) != nullptr);
    }

    // Every text file opens (up to the bound), coloured as it is shown, and its syntax checked.
    for (std::size_t i = 0; i < files.size() && i < kMaxOpened; ++i) {
      const std::string path = "local:" + files[i];
      const bool text = CellKind(owner.Store().ReadFile(files[i]).get()) == kCellStr;
      bool opened = true;
      try {
        editor->OpenScriptFile(path);
      } catch (const std::exception& error) {
        Check(*error.what() != 0);
        opened = false;
      }
      Check(opened == text);
      TScriptTextPanel* panel = editor->FilePanel(path);
      Check((panel != nullptr) == text);
      if (!panel) continue;
      Check(editor->ShownPanel() == panel);
      Run();
      Attempt([panel] { panel->CheckSyntax(); });
    }

    // A folder and a file under the names given, made in a folder row the input picks.
    std::vector<TKRCustomTreeItem*> folders;
    CollectFolders(local, *owner.Root(), folders);
    TKRCustomTreeItem* target = folders[pick % folders.size()];
    const std::string targetPath = TScriptEditor::RowPath(target);
    editor->StoreTree()->SelectItem(target);
    Run();
    setting.NextName = folderName;
    Attempt([editor] { editor->CreateFolder(); });
    editor->StoreTree()->SelectItem(editor->FindStoreRow(targetPath));
    Run();
    setting.NextName = fileName;
    Attempt([editor] { editor->CreateFile(); });
    setting.NextName.clear();

    // A paste of a file of the store, or of the raw text when it names no other drive.
    std::string source = pasteText;
    if (pasteListed && !files.empty()) source = "local:" + files[pick % files.size()];
    const std::size_t colon = source.find(':');
    const bool otherDrive = colon != std::string::npos && source.compare(0, colon, "local") != 0 &&
                            source.compare(0, colon, "LOCAL") != 0;
    if (!otherDrive) {
      CopyTextToClipboard(source);
      editor->StoreTree()->SelectItem(editor->FindStoreRow(targetPath));
      Run();
      Attempt([editor] { editor->PasteFile(); });
    }

    // The main file saved with a line added.
    const std::string mainPath = "local:\\main.krl";
    editor->OpenScriptFile(mainPath);
    TScriptTextPanel* main = editor->FilePanel(mainPath);
    Check(main != nullptr);
    const std::string text = main->GetText() + "\n$x := 1";
    main->SetText(text);
    main->Save();
    Check(CellToString(owner.Root()->ReadFile(mainPath).get()) == main->GetText());
  }
  Run();

  // Saved and loaded again, the owner holds the same files.
  const std::vector<std::string> now = Contents(owner.Store());
  TObjMaker saved(TObjMaker::CreateNew);
  owner.Save(saved);
  TOwner again = MakeOwner(button);
  again.Load(saved);
  Check(Contents(again.Store()) == now);
  return 0;
}
