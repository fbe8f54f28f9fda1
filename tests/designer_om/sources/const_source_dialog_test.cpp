/*
 * Runs the constant source dialog the way a user would and checks both what it shows and what ends
 * up stored. A test makes a TVSourceFunc, unsaved or already stored, gives it to a dialog, queues
 * actions in Script and calls ShowModal, during which the queued steps are played. Steps that open
 * a modal run therefore have to end with a click that closes it. Stored values are read through a
 * second wrapper made from the socket address, so the edited wrapper is never its own witness. The
 * script editor fake has to be installed before the dialog is made, and Editor points at it only
 * after the dialog has asked for one.
 */
#include "designer_om/sources/const_source_dialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "designer_om/designer_om_services.h"
#include "foundation/cells/cell.h"
#include "functionals/registry/func_manager.h"
#include "metadata/addr/om_addr.h"
#include "metadata/decl_keeper_compare.h"
#include "metadata/model/func_point.h"
#include "platform/engine_services.h"
#include "platform/gui/keys.h"
#include "storage/base/vfs.h"
#include "ui/dialogs/image_selector.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_items.h"
#include "const_model.h"
#include "om_designer_fixture.h"
#include "support/text_print.h"

namespace kr::test {
namespace {

// The script editor the scenario designer gives, faked: a memo that shows the opened file and
// writes it back on apply. DropFileOnApply makes the apply delete the file instead.
class TFakeScriptPanel : public TKRPropPanelCustom {
 public:
  // The memo is created with the panel as its owner and is not deleted here; SetParent is the
  // separate step that places it inside the panel.
  explicit TFakeScriptPanel(plat::TComponent* owner) : TKRPropPanelCustom(owner) {
    Memo = new TKRMemo(this);
    Memo->SetParent(this);
    Memo->SetAlignClient(true);
  }
  // Root and Path must already be set, because neither is checked. With DropFileOnApply the method
  // returns after the delete, so nothing writes the file again and whoever reads it next finds it
  // gone.
  void ApplyValues() override {
    if (DropFileOnApply) return Root->Delete(Path);
    TCellHolder cell(StringToCell(Memo->Text().Text()));
    Root->WriteFile(Path, cell.get());
  }
  TKRMemo* Memo = nullptr;
  // Borrowed from the caller of SetScriptRoot, never freed here.
  TVFSRoot* Root = nullptr;
  std::string Path;
  bool DropFileOnApply = false;
};

// Hands out one panel and records what the dialog passed in, so a test can inspect both. The panel
// is held by a raw pointer and is not deleted by the editor; it was created for the owner
// component.
class TFakeScriptEditor : public TScriptTextEditor {
 public:
  explicit TFakeScriptEditor(plat::TComponent* owner) : Panel(new TFakeScriptPanel(owner)) {}
  TKRPropPanelCustom* Control() const override { return Panel; }
  // A null class address is recorded as -1, the same value ClassIDT starts with, so -1 means
  // either that no class was given or that this was not called.
  void SetScriptRoot(TVFSRoot* root, plat::TObject* context,
                     const TOMTypeAddr* classAddr) override {
    Panel->Root = root;
    Context = context;
    ClassIDT = classAddr ? classAddr->IDT : -1;
  }
  // Needs SetScriptRoot first, since the file is read through Panel->Root. The path is kept
  // because ApplyValues writes the edited text back to the same file.
  void OpenScriptFile(const std::string& path) override {
    Panel->Path = path;
    TCellHolder cell = Panel->Root->ReadFile(path);
    Panel->Memo->SetTextSilently(CellToString(cell.get()));
  }
  TFakeScriptPanel* Panel;
  plat::TObject* Context = nullptr;
  std::int32_t ClassIDT = -1;
};

// TConstModel is a base class so that its attribute ids are members of the test, which lets the
// table of shapes below pick an attribute by pointer to member.
class ConstSourceDialogTest : public OmDesignerTest, public TConstModel {
 protected:
  void ExtendModel(TMetaConstructor&) override { ExtendConstModel(Model, Cell, Goods); }
  void TearDown() override {
    // The faked services go first: they were installed over the fixture's.
    Installed.reset();
    OmDesignerTest::TearDown();
  }

  // The designer's services with the faked script editor, for the test's scope.
  void InstallScriptEditor() {
    TDesignerOMServices services;
    // Ownership goes to the dialog's side with the returned pointer, while Editor keeps a plain
    // view of the same object. Editor may be used only as long as that object lives.
    services.MakeScriptEditor = [this](plat::TComponent* owner) {
      auto editor = std::make_unique<TFakeScriptEditor>(owner);
      Editor = editor.get();
      return editor;
    };
    // The installation lasts as long as the optional holds it, which is why TearDown can end it
    // with a reset.
    Installed.emplace(plat::EngineServices().With(services));
  }

  // The functional is looked up by class name among the source functionals, so the tests don't
  // depend on its number in the registry.
  static int ConstFunc() {
    return FuncManager().IndexOfClassName("TAtomConstSourceFunc", fmkSource);
  }
  // The wrapper starts out new: a socket appears in the declaration only once it is saved. The
  // attribute is one of Model.Client's, and param is the number of the functional's parameter that
  // the source feeds.
  std::unique_ptr<TVSourceFunc> NewSource(std::int32_t ida, std::int32_t param = 1) {
    return TVSourceFunc::CreateNew(std::make_unique<TElemAddr>(Model.Client, ida, 0), param,
                                   fkCalc);
  }
  // A constant stored with the text, read back in a new wrapper.
  std::unique_ptr<TVSourceFunc> StoredSource(std::int32_t ida, const std::string& text,
                                             std::int32_t param = 1) {
    auto source = NewSource(ida, param);
    source->SetFunc(ConstFunc());
    source->FuncProps().SetParam(1, text);
    source->SaveSource();
    // Creating the wrapper from the address leaves behind the state of the one that saved it, so a
    // dialog opened on it starts from stored data.
    return TVSourceFunc::CreateFor(*source->SocketAddr());
  }
  static std::string StoredText(const TVSourceFunc& source) {
    auto loaded = TVSourceFunc::CreateFor(*source.SocketAddr());
    return loaded->FuncProps().ParamCount() ? loaded->FuncProps().ParamAt(1) : "<none>";
  }

  // The dialog receives a plain pointer to the source. Callers declare the source before the
  // dialog, so the dialog is destroyed first.
  std::unique_ptr<TOMConstSourceDialog> NewDialog(TVSourceFunc& source) {
    auto dialog = std::make_unique<TOMConstSourceDialog>();
    dialog->SetParent(Desktop.get());
    dialog->SetBounds(0, 0, 320, 240);
    dialog->SetSource(&source);
    return dialog;
  }
  // Joins the lines with "|", so two items read "Одиночный|Список". The separator depends on the
  // text gathered so far, so an empty first line would leave no trace.
  static std::string Items(TKRComboBox* combo) {
    std::vector<std::string> lines;
    combo->GetStrings(lines);
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : "|") + line;
    return text;
  }
  // Focus and typing are two steps, because typed text goes to the control that has the focus. The
  // text is captured by value since the step runs after this method has returned; the edit is
  // captured as a pointer and must still exist then.
  void Type(TKREdit* edit, const std::string& text) {
    Script.Steps.push_back([edit] { edit->SetFocus(); });
    Script.Steps.push_back([this, text] { Backend->TypeText(Utf8(text)); });
  }
  // A small picture of its own colour, as a bitmap cell.
  static TCellHolder Picture(std::uint32_t colour) {
    // The pixel function ignores its arguments, so all 4 x 3 = 12 pixels get the same colour.
    return MakeBitmapCell({.Width = 4, .Height = 3}, [colour](auto, auto, auto) { return colour; });
  }
  // Copies the cell from its very start, header included, so two results are equal only if the
  // cells match byte for byte. ShownPicture tests for a null cell before calling it.
  static std::string Bytes(PConstCell cell) {
    return std::string(reinterpret_cast<const char*>(cell), CellSize(cell));
  }
  // The bytes of the base picture the selector shows; empty when it shows none.
  static std::string ShownPicture(TOMConstSourceDialog& dialog) {
    std::unique_ptr<TKRImage> image = dialog.ImageSelector()->GetImage();
    if (!image || image->IsEmpty()) return std::string();
    // The shown frame is saved to a cell again so that it can be compared with the bytes of the
    // original picture.
    TCellHolder cell = image->GetFrame(0)->SaveBitmapToCell();
    return cell ? Bytes(cell.get()) : std::string();
  }
  // Compares with a freshly loaded declaration, not the one in memory. The depth of 0 also shows
  // that no alteration was left open, which matters after a cancel or an exception.
  void ExpectUnchanged(TDeclaration& before) {
    ExpectSameDeclaration(before, *Model.keeper.Load());
    EXPECT_EQ(0, MC().AlterationDepth());
  }

  std::optional<plat::TScopedEngineServices> Installed;
  // Not owned; null until the dialog calls the factory set by InstallScriptEditor.
  TFakeScriptEditor* Editor = nullptr;
};

// --- The kind and the shapes ---------------------------------------------------------------

TEST_F(ConstSourceDialogTest, TheParameterDecidesKindStoredBoundsAndShownShapes) {
  InstallScriptEditor();
  struct TCase {
    const char* What;
    // A pointer to member, because the ids are read from the test object when the case runs.
    std::int32_t TConstModel::*Attr;
    std::int32_t Param;
    int Kind;
    const char* Name;
    const char* Element;
    const char* Complex;
  };
  // The two Scenario rows differ only in the parameter number, 1 against 2, and expect different
  // kinds: the attribute alone does not decide the editor.
  const TCase cases[] = {
      {"a number", &TConstModel::Rating, 1, cskValue, "TOMConstSourceDialog", "Одиночный",
       "Простой"},
      {"an image", &TConstModel::Photo, 1, cskImage, "TOMConstSourceImageDialog", "Одиночный",
       "Простой"},
      {"the script text, a string", &TConstModel::Scenario, 1, cskScript,
       "TOMConstSourceScriptDialog", "Одиночный", "Простой"},
      {"another input of the script functional", &TConstModel::Scenario, 2, cskValue,
       "TOMConstSourceDialog", "Одиночный", "Простой"},
      {"single or list", &TConstModel::Scores, 1, cskValue, "TOMConstSourceDialog",
       "Одиночный|Список", "Простой"},
      {"lists only", &TConstModel::Picks, 1, cskValue, "TOMConstSourceDialog", "Список",
       "Простой"},
      {"an interval", &TConstModel::Span, 1, cskValue, "TOMConstSourceDialog", "Одиночный",
       "Интервальный"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // Cleared so that no case sees the editor made for an earlier dialog.
    Editor = nullptr;
    auto source = NewSource(this->*c.Attr, c.Param);
    auto dialog = NewDialog(*source);
    Show(dialog.get());
    EXPECT_EQ(c.Kind, dialog->Kind());
    EXPECT_TEXT_EQ(c.Name, dialog->Name());
    // One editor per kind. For the script row the selector and the memo are both hidden and a
    // script editor exists, which holds only because the fake is installed; without it the memo
    // takes over.
    EXPECT_EQ(c.Kind == cskImage, dialog->ImageSelector()->Visible());
    EXPECT_EQ(c.Kind == cskValue, dialog->ValueMemo()->Visible());
    EXPECT_EQ(c.Kind == cskScript, dialog->ScriptEditor() != nullptr);
    EXPECT_TEXT_EQ(c.Element, Items(dialog->ElementCombo()));
    EXPECT_TEXT_EQ(c.Complex, Items(dialog->ComplexCombo()));
    EXPECT_EQ(0, dialog->ElementCombo()->GetItemIndex());
    EXPECT_EQ(0, dialog->ComplexCombo()->GetItemIndex());
  }
}

// --- A value -------------------------------------------------------------------------------

TEST_F(ConstSourceDialogTest, ATypedValueIsStoredAsTypedAndReopensEqual) {
  // The blanks around the text must survive untrimmed, and values starting with "*" must be kept
  // literally.
  for (const std::string text : {"5", "  с пробелами  ", "*", "*uid", "Ёлка"}) {
    SCOPED_TRACE(Utf8(text));
    auto source = NewSource(Rating);
    auto dialog = NewDialog(*source);
    Type(dialog->ValueMemo(), text);
    Script.Steps.push_back(ClickStep(dialog->ButtonOk));
    ASSERT_EQ(mrOk, dialog->ShowModal());
    // Stops here if nothing was saved, since the lines below need the socket's address.
    ASSERT_FALSE(source->IsNew());
    EXPECT_TEXT_EQ(text, StoredText(*source));
    EXPECT_EQ(0, MC().AlterationDepth());

    // Dropping the state in memory makes the reopened dialog show what was really kept.
    MC().ReloadFromKeeper(false);
    auto loaded = TVSourceFunc::CreateFor(*source->SocketAddr());
    auto again = NewDialog(*loaded);
    Show(again.get());
    EXPECT_TEXT_EQ(text, again->ValueMemo()->Text().Text());
    // The next value starts again from an attribute without this constant.
    source->Delete();
  }
}

TEST_F(ConstSourceDialogTest, ACancelledDialogStoresNothing) {
  const std::unique_ptr<TVSourceFunc> stored = StoredSource(Rating, "7");
  auto fresh = NewSource(Rating);
  // Taken after the stored constant was saved, so "7" belongs to the state that both cancels must
  // preserve.
  const std::unique_ptr<TDeclaration> before = Model.keeper.Load();
  for (TVSourceFunc* source : {stored.get(), fresh.get()}) {
    auto dialog = NewDialog(*source);
    Type(dialog->ValueMemo(), "99");
    Script.Steps.push_back(ClickStep(dialog->ButtonCancel));
    EXPECT_NE(mrOk, dialog->ShowModal());
  }
  EXPECT_TRUE(fresh->IsNew());
  EXPECT_TEXT_EQ("7", StoredText(*stored));
  ExpectUnchanged(*before);
}

// --- A picture -----------------------------------------------------------------------------

TEST_F(ConstSourceDialogTest, APictureIsStoredAsItsWholeCellAndReopensTheSame) {
  const TCellHolder picture = Picture(0xFF3366CCu);
  auto source = NewSource(Photo);
  auto dialog = NewDialog(*source);
  // The step captures locals by reference; they stay valid because ShowModal returns before the
  // test body ends.
  Script.Steps.push_back([&] {
    TKRImage image;
    image.AddFrame()->LoadFromCell(picture.get());
    dialog->ImageSelector()->SetImage(&image);
  });
  Script.Steps.push_back(ClickStep(dialog->ButtonOk));
  ASSERT_EQ(mrOk, dialog->ShowModal());
  const std::string stored = StoredText(*source);
  EXPECT_EQ(Bytes(picture.get()), stored) << "the whole cell, header included";

  MC().ReloadFromKeeper(false);
  auto loaded = TVSourceFunc::CreateFor(*source->SocketAddr());
  auto again = NewDialog(*loaded);
  Show(again.get());
  // An empty notice means the stored cell was read as a picture without an error.
  EXPECT_TRUE(again->Notice().empty()) << Utf8(again->Notice());
  EXPECT_EQ(Bytes(picture.get()), ShownPicture(*again));
}

TEST_F(ConstSourceDialogTest, StoredBytesThatAreNoPictureOpenEmptyWithTheReadersErrorAndStayUntilOk) {
  TCellHolder text(StringToCell("не картинка"));
  std::string cut = Bytes(Picture(0xFF00FF00u).get());
  // CellSize works from the pointer alone, so a cell carries its own length; after the cut it is
  // shorter than it says.
  cut.resize(cut.size() / 2);
  // The reverse case: a complete cell with extra bytes after its end.
  std::string oversize = Bytes(text.get());
  oversize += "лишнее";
  struct TCase {
    const char* What;
    std::string Bytes;
  };
  const TCase cases[] = {
      {"plain text", "просто текст"},
      {"a cell of another kind", Bytes(text.get())},
      {"a cut picture", cut},
      {"a cell followed by more bytes", oversize},
      {"three bytes", std::string("\x01\x02\x03", 3)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    auto source = StoredSource(Photo, c.Bytes);
    // Taken anew for each case, after its bad bytes are stored, so the comparison covers opening
    // and cancelling only.
    const std::unique_ptr<TDeclaration> before = Model.keeper.Load();
    auto dialog = NewDialog(*source);
    Script.Steps.push_back([&] {
      EXPECT_FALSE(dialog->Notice().empty());
      EXPECT_EQ("", ShownPicture(*dialog));
    });
    Script.Steps.push_back(ClickStep(dialog->ButtonCancel));
    dialog->ShowModal();
    EXPECT_EQ(c.Bytes, StoredText(*source));
    ExpectUnchanged(*before);
    source->Delete();
  }
}

// --- A script ------------------------------------------------------------------------------

TEST_F(ConstSourceDialogTest, AScriptIsEditedAsTheFileOfTheEditorAndStoredBack) {
  InstallScriptEditor();
  auto source = StoredSource(Scenario, "результат := 1;");
  auto dialog = NewDialog(*source);
  Script.Steps.push_back([&] {
    // A failed ASSERT leaves only this step; the queued click on OK still closes the dialog.
    ASSERT_NE(nullptr, Editor);
    EXPECT_EQ(Model.Client, Editor->ClassIDT);
    EXPECT_NE(nullptr, Editor->Context);
    EXPECT_TEXT_EQ(kConstScriptFile, Editor->Panel->Path);
    EXPECT_TEXT_EQ("результат := 1;", Editor->Panel->Memo->Text().Text());
    EXPECT_FALSE(dialog->ValueMemo()->Visible());
    // Only the memo changes here. OK makes the panel write the file, and the dialog then stores
    // that file's text, line break included.
    Editor->Panel->Memo->SetTextSilently("результат := 2;\r\nвернуть результат;");
  });
  Script.Steps.push_back(ClickStep(dialog->ButtonOk));
  ASSERT_EQ(mrOk, dialog->ShowModal());
  EXPECT_TEXT_EQ("результат := 2;\r\nвернуть результат;", StoredText(*source));
}

TEST_F(ConstSourceDialogTest, WithoutAScriptEditorTheScriptIsPlainTextInTheMemo) {
  auto source = StoredSource(Scenario, "старый текст");
  auto dialog = NewDialog(*source);
  Script.Steps.push_back([&] {
    // The kind and the name stay those of a script; only the control that edits the text is
    // different.
    EXPECT_EQ(cskScript, dialog->Kind());
    EXPECT_TEXT_EQ("TOMConstSourceScriptDialog", dialog->Name());
    EXPECT_EQ(nullptr, dialog->ScriptEditor());
    EXPECT_TRUE(dialog->ValueMemo()->Visible());
    EXPECT_TEXT_EQ("старый текст", dialog->ValueMemo()->Text().Text());
    dialog->ValueMemo()->SetTextSilently("новый текст");
  });
  Script.Steps.push_back(ClickStep(dialog->ButtonOk));
  ASSERT_EQ(mrOk, dialog->ShowModal());
  EXPECT_TEXT_EQ("новый текст", StoredText(*source));
}

TEST_F(ConstSourceDialogTest, AScriptFileGoneAtApplyRefusesAndStoresNothing) {
  InstallScriptEditor();
  auto source = StoredSource(Scenario, "а := 1;");
  const std::unique_ptr<TDeclaration> before = Model.keeper.Load();
  auto dialog = NewDialog(*source);
  // Shown without a modal run, so that ApplyValues can be called directly and its exception
  // reaches the check.
  Show(dialog.get());
  ASSERT_NE(nullptr, Editor);
  // The panel now deletes the file during apply, so the dialog has no script text to take back and
  // must throw before storing.
  Editor->Panel->DropFileOnApply = true;
  EXPECT_ANY_THROW(dialog->ApplyValues());
  EXPECT_TEXT_EQ("а := 1;", StoredText(*source));
  ExpectUnchanged(*before);
}

}  // namespace
}  // namespace kr::test
