// The script editor on the headless back end over a store of two drives: opening files, the
// store tree loaded folder by folder, the store commands with their questions, checks and
// messages, saving one file by Ctrl+S or all by Apply, and the question on closing. Every
// dialog is answered by synthetic input.
#include "designer/script/script_editor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "platform/gui/keys.h"
#include "platform/string_list.h"
#include "prop_host_fixture.h"
#include "script/core/script_context.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"
#include "support/text_print.h"
#include "ui/actions/kr_action.h"
#include "ui/dialogs/dialogs.h"
#include "ui/trees/tree_search.h"

namespace kr::test {
namespace {

// A store whose writes or deletes of one path fail, as a full disk or a locked file would.
class TRefusingStore : public TVFSLocal {
 public:
  std::string RefusedPath;
  void WriteFile(std::string_view path, PConstCell cell) override {
    if (path == RefusedPath) RaiseError("Отказано в доступе");
    TVFSLocal::WriteFile(path, cell);
  }
  void Delete(std::string_view path) override {
    if (path == RefusedPath) RaiseError("Отказано в доступе");
    TVFSLocal::Delete(path);
  }
};

std::string ReadText(TVFSCustom& store, const std::string& path) {
  return CellToString(store.ReadFile(path).get());
}

void WriteText(TVFSCustom& store, const std::string& path, const std::string& text) {
  const TCellHolder cell(StringToCell(text));
  store.WriteFile(path, cell.get());
}

std::vector<std::string> ChildTexts(const TKRCustomTreeItem* row) {
  std::vector<std::string> texts;
  for (int i = 0; i < row->ChildCount(); ++i) {
    texts.push_back(static_cast<TKRTreeItem*>(row->Child(i))->Text());
  }
  return texts;
}

class ScriptEditorTest : public PropHostTest {
 protected:
  void SetUp() override {
    PropHostTest::SetUp();
    if (HasFatalFailure()) return;
    Root.AddDrive("local", &Files);
    Root.AddDrive("work", &Work);
    WriteText(Root, "local:\\main.krl", "$a := 1");
    WriteText(Root, "local:\\lib\\util.krl", "$u := 2");
    Root.CreateFolder("local:\\empty");
    WriteText(Root, "work:\\other.krl", "$o := 3");
    EditorHost = std::make_unique<TKRPropHostDialog>();
    EditorHost->SetParent(App->MainForm());
    Editor = new TScriptEditor(EditorHost.get());
    EditorHost->SetPanel(Editor);
    EditorHost->SetBounds(0, 0, 700, 500);
    // A stray Enter or Esc must not close the dialog under the test.
    EditorHost->OnCloseQuery = [](TKRCustomForm*, bool& canClose) { canClose = false; };
    Editor->FileStore = &Root;
    EditorHost->Show();
    Run();
    Editor->LoadValues();
    Run();
  }
  void TearDown() override {
    EditorHost.reset();
    PropHostTest::TearDown();
  }

  // Expands the rows of the path one by one from its drive and selects the last.
  TKRTreeItem* SelectStoreRow(const std::string& path) {
    std::string prefix;
    TKRTreeItem* row = nullptr;
    size_t start = 0;
    while (start <= path.size()) {
      const size_t cut = path.find('\\', start);
      prefix = path.substr(0, cut);
      if (row) row->SetExpanded(true);
      row = Editor->FindStoreRow(prefix);
      if (!row) break;
      if (cut == std::string::npos) break;
      start = cut + 1;
    }
    EXPECT_NE(nullptr, row) << Utf8(path);
    Editor->StoreTree()->SelectItem(row);
    Run();
    return row;
  }
  // Answers the next input dialog with the text (or Cancel for none), checking its caption.
  void AnswerInput(const std::string& caption, const char* text) {
    Step([this, caption, text] {
      auto* dialog = ModalFormOf<TKRInputDialog>();
      ASSERT_NE(nullptr, dialog);
      EXPECT_TEXT_EQ(caption, dialog->GetCaption()->Text());
      if (!text) {
        Click(dialog->ButtonCancel);
        return;
      }
      TypeInto(dialog->Edit(), text, plat::VK_END);
      Click(dialog->ButtonOk);
    });
  }
  // Answers the next question, keeping its caption and text.
  void AnswerQuestion(bool yes) {
    Step([this, yes] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      Questions.push_back(box->GetCaption()->Text() + "|" + box->TextPanel->Text().Text());
      Click(yes ? box->ButtonYes : box->ButtonNo);
    });
  }
  // Types at the end of the open file's text.
  void TypeInFile(const std::string& path, const std::string& text) {
    Editor->OpenScriptFile(path);
    Run();
    TScriptTextPanel* panel = Editor->FilePanel(path);
    ASSERT_NE(nullptr, panel);
    panel->Editor()->SetFocus();
    Run();
    Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(plat::VK_END);
    Backend->KeyUp(plat::VK_CONTROL);
    Backend->TypeText(Utf8(text));
    Run();
  }
  std::string MarkOf(const std::string& path) {
    for (int i = 0; i < Editor->OpenList()->Items()->Count(); ++i) {
      auto* row = static_cast<TKRTreeItem*>(Editor->OpenList()->Items()->GetItem(i));
      if (row->Text() != path) continue;
      TKRImageContainer* mark = row->FirstValue()->ImageContainer(1);
      return mark ? mark->ImageAddr() : std::string();
    }
    return "<not open>";
  }

  TRefusingStore Files;
  TVFSLocal Work;
  TVFSRoot Root;
  std::unique_ptr<TKRPropHostDialog> EditorHost;
  TScriptEditor* Editor = nullptr;  // owned by the host
  std::vector<std::string> Questions;
};

// Opening a path twice gives one row and one panel, shown with its text; paths the store lacks
// (a missing file, no drive, a drive not mounted) change nothing and raise nothing, and a folder
// is no file to open.
TEST_F(ScriptEditorTest, OpensEachPathOnceAndIgnoresMissingOnes) {
  EXPECT_EQ(nullptr, Editor->ShownPanel());
  Editor->OpenScriptFile("local:\\main.krl");
  Editor->OpenScriptFile("work:\\other.krl");
  Editor->OpenScriptFile("local:\\main.krl");
  Run();
  EXPECT_EQ(2, Editor->OpenFileCount());
  EXPECT_EQ(3, Editor->Pages()->PageCount()) << "the label and one panel per file";
  ASSERT_NE(nullptr, Editor->ShownPanel());
  EXPECT_EQ(Editor->FilePanel("local:\\main.krl"), Editor->ShownPanel());
  EXPECT_TEXT_EQ("$a := 1", Editor->ShownPanel()->GetText());
  EXPECT_EQ(0, Editor->Tabs()->TabIndex());
  EXPECT_EQ("", MarkOf("local:\\main.krl"));

  for (const char* missing : {"local:\\nothing.krl", "main.krl", "ftp:\\main.krl",
                              "local:\\lib", "local:\\lib\\util.krl\\more", ""}) {
    SCOPED_TRACE(missing);
    EXPECT_NO_THROW(Editor->OpenScriptFile(missing));
    EXPECT_EQ(2, Editor->OpenFileCount());
    EXPECT_EQ(Editor->FilePanel("local:\\main.krl"), Editor->ShownPanel());
  }

  // Deselecting the row shows the label again.
  Editor->OpenList()->SelectItem(nullptr);
  Run();
  EXPECT_EQ(Editor->EmptyLabel(), Editor->Pages()->ActivePage());
}

// The store is FileStore when set, else the one held under "filestore" by the context or one of
// its parents; without either the tree stays empty.
TEST_F(ScriptEditorTest, StoreComesFromFileStoreOrTheContext) {
  auto* held = new TVFSLocal();
  WriteText(*held, "held.krl", "$h := 1");
  TContext root;
  root.SetItem("filestore", std::make_unique<TSharedObj>(held), true);
  const std::unique_ptr<TContext> child = TContext::CreateChild(&root);

  Editor->ScriptContext = child.get();
  EXPECT_EQ(&Root, Editor->GetFileStore()) << "FileStore goes first";
  Editor->FileStore = nullptr;
  EXPECT_EQ(held, Editor->GetFileStore());
  Editor->LoadValues();
  Run();
  ASSERT_EQ(1, Editor->StoreTree()->Items()->Count());
  EXPECT_EQ(Editor->FindStoreRow("held.krl"), Editor->StoreTree()->Items()->GetItem(0));
  Editor->OpenScriptFile("held.krl");
  ASSERT_NE(nullptr, Editor->ShownPanel());
  EXPECT_EQ(child.get(), Editor->ShownPanel()->ScriptContext);

  Editor->ScriptContext = nullptr;
  EXPECT_EQ(nullptr, Editor->GetFileStore());
  Editor->LoadValues();
  EXPECT_EQ(0, Editor->StoreTree()->Items()->Count());
  Editor->OpenScriptFile("held.krl");
  EXPECT_EQ(1, Editor->OpenFileCount()) << "the open file stays; no store opens nothing";
  TContext bare;
  bare.SetItem("filestore", std::make_unique<TSharedObj>(new TContext()), true);
  Editor->ScriptContext = &bare;
  EXPECT_EQ(nullptr, Editor->GetFileStore()) << "an object that is no store";
}

// The top rows are the drives; a folder with entries carries the mark until it is expanded,
// which loads its level once; an empty folder has no mark. Loading again keeps the open files.
TEST_F(ScriptEditorTest, TreeLoadsEachFolderWhenExpanded) {
  TKRTreeItemList* top = Editor->StoreTree()->Items();
  ASSERT_EQ(2, top->Count());
  TKRCustomTreeItem* local = Editor->FindStoreRow("local:");
  ASSERT_NE(nullptr, local);
  EXPECT_TRUE(local->HasChildrenMark());
  EXPECT_EQ(0, local->ChildCount());
  local->SetExpanded(true);
  Run();
  EXPECT_EQ((std::vector<std::string>{"main.krl", "lib", "empty"}), ChildTexts(local))
      << "in the store's order";
  TKRCustomTreeItem* lib = Editor->FindStoreRow("local:\\lib");
  ASSERT_NE(nullptr, lib);
  EXPECT_TRUE(lib->HasChildrenMark());
  EXPECT_EQ(0, lib->ChildCount());
  EXPECT_FALSE(Editor->FindStoreRow("local:\\empty")->HasChildren());
  local->SetExpanded(false);
  local->SetExpanded(true);
  EXPECT_EQ(3, local->ChildCount()) << "a loaded level is not loaded again";

  // The open command: only for a file below the top level; Enter on its row opens it.
  struct Case {
    const char* Path;
    bool Open, Delete;
  };
  for (const Case& c : {Case{"local:", false, false}, Case{"local:\\lib", false, true},
                        Case{"local:\\main.krl", true, true}}) {
    SCOPED_TRACE(c.Path);
    SelectStoreRow(c.Path);
    EXPECT_EQ(c.Open, Editor->OpenAction()->Enabled());
    EXPECT_EQ(c.Delete, Editor->DeleteAction()->Enabled());
    EXPECT_TRUE(Editor->NewFileAction()->Enabled());
  }
  Editor->Tabs()->SetTabIndex(1);
  Editor->StoreTree()->SetFocus();
  Run();
  Key(plat::VK_RETURN);
  EXPECT_EQ(0, Editor->Tabs()->TabIndex()) << "the open file's tab";
  EXPECT_EQ(1, Editor->OpenFileCount());
  ASSERT_NE(nullptr, Editor->FilePanel("local:\\main.krl"));

  Editor->LoadValues();
  Run();
  EXPECT_EQ(1, Editor->OpenFileCount());
  EXPECT_EQ(0, Editor->FindStoreRow("local:")->ChildCount()) << "the top reloaded";
}

// A new file or folder in a folder never expanded (marked, or empty and unmarked) or already
// loaded is listed exactly once, selected, with its parents expanded; Cancel creates nothing.
TEST_F(ScriptEditorTest, NewEntriesAreListedOnce) {
  struct Case {
    const char* Folder;
    bool MakeFolder;
    const char* Name;
    std::vector<std::string> Listed;
  };
  const Case cases[] = {
      {"local:\\lib", false, "new.krl", {"util.krl", "new.krl"}},
      {"local:\\empty", true, "sub", {"sub"}},
      {"local:\\lib", true, "deeper", {"util.krl", "new.krl", "deeper"}},
      {"work:", false, "two.krl", {"other.krl", "two.krl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKRTreeItem* folder = SelectStoreRow(c.Folder);
    ASSERT_NE(nullptr, folder);
    AnswerInput(c.MakeFolder ? kNewFolderPrompt : kNewFilePrompt, c.Name);
    if (c.MakeFolder) {
      Editor->CreateFolder();
    } else {
      Editor->CreateFile();
    }
    Run();
    const std::string path = std::string(c.Folder) + "\\" + c.Name;
    EXPECT_EQ(c.Listed, ChildTexts(folder));
    EXPECT_TRUE(folder->Expanded());
    EXPECT_EQ(Editor->FindStoreRow(path), Editor->StoreTree()->FirstSelected());
    EXPECT_EQ(c.MakeFolder, Root.FolderExists(path));
    if (!c.MakeFolder) EXPECT_TEXT_EQ("", ReadText(Root, path));
  }

  // Cancel stops before the store changes.
  TKRTreeItem* lib = SelectStoreRow("local:\\lib");
  AnswerInput(kNewFilePrompt, nullptr);
  Editor->CreateFile();
  Run();
  EXPECT_EQ(3, lib->ChildCount());
  plat::TStringList names;
  Root.List("local:\\lib", names);
  EXPECT_EQ(3, names.Count());
  EXPECT_FALSE(Script.Stalled);
}

// The paste checks in their order, each with its message, and the store unchanged; then a
// paste that passes copies the file under the selected folder with its own name.
TEST_F(ScriptEditorTest, PasteChecksRunInOrder) {
  struct Case {
    const char* Clipboard;
    const char* Selected;  // nullptr: no store row selected
    std::string Message;
  };
  const Case cases[] = {
      {"main.krl", "local:\\lib", kBadClipboardPath},
      {"\\main.krl", "local:\\lib", kBadClipboardPath},
      {" local:\\main.krl", "local:\\lib", kBadClipboardPath},
      {"local:\\gone.krl", "local:\\main.krl", "Файл не найден \"local:\\gone.krl\""},
      {"ftp:\\main.krl", "local:\\lib", "Файл не найден \"ftp:\\main.krl\""},
      {"local:\\lib", "local:\\main.krl", kPasteFolder},
      {"local:\\main.krl", "local:\\main.krl", kPasteNeedsFolder},
      {"local:\\main.krl", nullptr, kPasteNeedsFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Clipboard);
    if (c.Selected) {
      SelectStoreRow(c.Selected);
    } else {
      Editor->StoreTree()->SelectItem(nullptr);
    }
    CopyTextToClipboard(c.Clipboard);
    EXPECT_TRUE(Editor->PasteAction()->Enabled());
    EXPECT_THROW_MSG(Editor->PasteFile(), EKRException, c.Message);
    EXPECT_TEXT_EQ("$u := 2", ReadText(Root, "local:\\lib\\util.krl"));
  }

  TKRTreeItem* work = SelectStoreRow("work:");
  CopyTextToClipboard("local:\\lib\\util.krl");
  Editor->PasteFile();
  Run();
  EXPECT_TEXT_EQ("$u := 2", ReadText(Root, "work:\\util.krl"));
  EXPECT_EQ((std::vector<std::string>{"other.krl", "util.krl"}), ChildTexts(work));
  EXPECT_EQ(Editor->FindStoreRow("work:\\util.krl"), Editor->StoreTree()->FirstSelected());

  // A drive name is the drive whatever the case it is written in.
  SelectStoreRow("work:");
  CopyTextToClipboard("LOCAL:\\main.krl");
  Editor->PasteFile();
  Run();
  EXPECT_TEXT_EQ(ReadText(Root, "local:\\main.krl"), ReadText(Root, "work:\\main.krl"));
  EXPECT_EQ((std::vector<std::string>{"other.krl", "util.krl", "main.krl"}), ChildTexts(work));
}

// Copy puts the selected row's path on the clipboard and tells so, a long path shortened in the
// middle; with nothing selected the clipboard stays.
TEST_F(ScriptEditorTest, CopyPutsThePathOnTheClipboard) {
  const std::string longName(120, 'x');
  WriteText(Root, "local:\\" + longName, "");
  Editor->LoadValues();
  for (const std::string& path : {std::string("local:\\lib"), "local:\\" + longName}) {
    SCOPED_TRACE(path.size());
    SelectStoreRow(path);
    Editor->CopySelectedPath();
    EXPECT_TEXT_EQ(path, ClipboardText());
    TKRPopupWindow* notice = TKRPopupWindow::Instance();
    ASSERT_NE(nullptr, notice);
    const std::string shown = notice->TextPanel()->Text().Text();
    if (path.size() <= 100) {
      EXPECT_TEXT_EQ(path, shown);
    } else {
      EXPECT_EQ(100u, shown.size());
      EXPECT_NE(std::string::npos, shown.find("..."));
    }
    EXPECT_TEXT_EQ(kCopiedNotice, notice->TitlePanel()->Text().Text());
    delete notice;
  }
  Editor->StoreTree()->SelectItem(nullptr);
  CopyTextToClipboard("before");
  Editor->CopySelectedPath();
  EXPECT_TEXT_EQ("before", ClipboardText());
}

// Delete asks first; Yes deletes the path and its row and closes the file open under that
// exact path, not the files open inside a deleted folder; No and a refused delete keep all.
TEST_F(ScriptEditorTest, DeleteClosesOnlyTheFileItself) {
  Editor->OpenScriptFile("local:\\main.krl");
  Editor->OpenScriptFile("local:\\lib\\util.krl");
  TypeInFile("local:\\main.krl", " + 1");

  struct Case {
    const char* Path;
    bool Yes;
    bool Refused;
    bool Gone;
    int OpenAfter;
  };
  const Case cases[] = {
      {"local:\\main.krl", false, false, false, 2},
      {"local:\\main.krl", true, true, false, 2},
      {"local:\\lib", true, false, true, 2},
      {"local:\\main.krl", true, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    Files.RefusedPath = c.Refused ? "\\main.krl" : "";
    SelectStoreRow(c.Path);
    Questions.clear();
    AnswerQuestion(c.Yes);
    if (c.Refused) {
      EXPECT_THROW(Editor->DeleteSelected(), EKRException);
    } else {
      Editor->DeleteSelected();
    }
    Run();
    ASSERT_EQ(1u, Questions.size());
    EXPECT_TEXT_EQ(std::string(kDeleteCaption) + "|Удалить файл \"" + c.Path + "\" ?",
                   Questions[0]);
    EXPECT_EQ(!c.Gone, Root.FileExists(c.Path));
    EXPECT_EQ(!c.Gone, Editor->FindStoreRow(c.Path) != nullptr);
    EXPECT_EQ(c.OpenAfter, Editor->OpenFileCount());
  }
  EXPECT_EQ(nullptr, Editor->FilePanel("local:\\main.krl"));
  ASSERT_NE(nullptr, Editor->FilePanel("local:\\lib\\util.krl"));
  EXPECT_EQ(2, Editor->Pages()->PageCount());
  EXPECT_FALSE(Script.Stalled);
}

// Ctrl+S saves its file and clears its mark; Apply writes every open file and keeps the marks;
// closing then asks once, and No leaves the store as it was.
TEST_F(ScriptEditorTest, SaveApplyAndTheClosingQuestion) {
  TypeInFile("local:\\main.krl", " + 1");
  TypeInFile("work:\\other.krl", " + 3");
  EXPECT_EQ("filesave", MarkOf("local:\\main.krl"));
  EXPECT_EQ("filesave", MarkOf("work:\\other.krl"));

  // Ctrl+S in the shown file (work:\other.krl) saves that one only.
  Backend->KeyDown(plat::VK_CONTROL);
  Backend->Key('S');
  Backend->KeyUp(plat::VK_CONTROL);
  Run();
  EXPECT_TEXT_EQ("$o := 3 + 3", ReadText(Root, "work:\\other.krl"));
  EXPECT_TEXT_EQ("$a := 1", ReadText(Root, "local:\\main.krl"));
  EXPECT_EQ("", MarkOf("work:\\other.krl"));
  EXPECT_EQ("filesave", MarkOf("local:\\main.krl"));

  // Apply through the host writes every file and keeps the mark; loading again keeps the files.
  EXPECT_TRUE(Editor->ExecuteApply());
  Run();
  EXPECT_TEXT_EQ("$a := 1 + 1", ReadText(Root, "local:\\main.krl"));
  EXPECT_EQ("filesave", MarkOf("local:\\main.krl"));
  Editor->LoadValues();
  EXPECT_EQ(2, Editor->OpenFileCount());

  // Both files modified again: one question; No writes nothing.
  TypeInFile("local:\\main.krl", "2");
  TypeInFile("work:\\other.krl", "4");
  AnswerQuestion(false);
  Editor->CancelValues();
  Run();
  EXPECT_EQ((std::vector<std::string>{std::string(kCloseCaption) + "|" + kCloseQuestion}),
            Questions);
  EXPECT_TEXT_EQ("$a := 1 + 1", ReadText(Root, "local:\\main.krl"));
  EXPECT_TEXT_EQ("$o := 3 + 3", ReadText(Root, "work:\\other.krl"));
  // Yes writes them all.
  AnswerQuestion(true);
  Editor->CancelValues();
  Run();
  EXPECT_EQ(2u, Questions.size());
  EXPECT_TEXT_EQ("$a := 1 + 12", ReadText(Root, "local:\\main.krl"));
  EXPECT_TEXT_EQ("$o := 3 + 34", ReadText(Root, "work:\\other.krl"));

  // Every file saved on its own: closing asks nothing.
  for (const char* path : {"local:\\main.krl", "work:\\other.krl"}) {
    Editor->FilePanel(path)->Save();
  }
  Editor->CancelValues();
  Run();
  EXPECT_EQ(2u, Questions.size());
  EXPECT_FALSE(Script.Stalled);
}

// A refused write shows the error box with the path; the file keeps its mark and Apply goes on
// with the next file.
TEST_F(ScriptEditorTest, FailedWriteIsReportedAndApplyGoesOn) {
  TypeInFile("local:\\main.krl", " + 1");
  TypeInFile("work:\\other.krl", " + 3");
  Files.RefusedPath = "\\main.krl";
  std::vector<std::string> errors;
  const auto answerError = [&] {
    Step([&] {
      auto* box = ModalFormOf<TKRMessageBox>();
      ASSERT_NE(nullptr, box);
      errors.push_back(box->TextPanel->Text().Text());
      Key(plat::VK_ESCAPE);
    });
  };
  answerError();
  Editor->FilePanel("local:\\main.krl")->Save();
  Run();
  EXPECT_EQ("filesave", MarkOf("local:\\main.krl"));
  answerError();
  Editor->ApplyValues();
  Run();
  EXPECT_TEXT_EQ("$o := 3 + 3", ReadText(Root, "work:\\other.krl"));
  EXPECT_TEXT_EQ("$a := 1", ReadText(Root, "local:\\main.krl"));
  const std::string expected = "Не удалось сохранить \"local:\\main.krl\"";
  EXPECT_EQ((std::vector<std::string>{expected, expected}), errors);
  EXPECT_FALSE(Script.Stalled);
}

// In a host dialog shown on the main window: its Apply button writes the file and keeps the
// mark; its Cancel button then asks once, No keeps the store, and the dialog goes.
TEST_F(ScriptEditorTest, HostDialogAppliesAndAsksOnCancel) {
  auto* host = new TKRPropHostDialog();  // released by its own close
  host->SetParent(App->MainForm());
  auto* editor = new TScriptEditor(host);
  host->SetPanel(editor);
  host->SetButtons(dbOk | dbApply | dbCancel);
  host->SetBounds(0, 0, 700, 500);
  editor->FileStore = &Root;
  host->Show();
  Run();
  editor->LoadValues();
  editor->OpenScriptFile("local:\\main.krl");
  TScriptTextPanel* text = editor->FilePanel("local:\\main.krl");
  ASSERT_NE(nullptr, text);
  const auto type = [&](const char* typed) {
    text->Editor()->SetFocus();
    Run();
    Backend->KeyDown(plat::VK_CONTROL);
    Backend->Key(plat::VK_END);
    Backend->KeyUp(plat::VK_CONTROL);
    Backend->TypeText(typed);
    Run();
  };
  type(" + 1");
  Click(host->ButtonApply);
  EXPECT_TEXT_EQ("$a := 1 + 1", ReadText(Root, "local:\\main.krl"));
  EXPECT_TRUE(text->Modified());
  EXPECT_TRUE(Questions.empty());

  type("0");
  AnswerQuestion(false);
  Click(host->ButtonCancel);
  Run();
  EXPECT_EQ((std::vector<std::string>{std::string(kCloseCaption) + "|" + kCloseQuestion}),
            Questions);
  EXPECT_TEXT_EQ("$a := 1 + 1", ReadText(Root, "local:\\main.krl"));
  EXPECT_FALSE(Script.Stalled);
}

}  // namespace
}  // namespace kr::test
