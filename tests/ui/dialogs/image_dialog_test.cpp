// The image browser on a temporary registry store: the store restriction and the dialog's name,
// the tree of folders and the grid of pictures, the folder and picture commands, simple and
// extended import, ".kri" export, the animated preview on the manual clock, the picture grid's
// keyboard moves and hit test, and the extended import's frame count.
#include "ui/dialogs/image_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "image_dialog_fixture.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"
#include "platform/engine_services.h"
#include "support/text_print.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/images/image_cache.h"
#include "ui/images/image_import.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree_search.h"

namespace kr {
namespace {

using test::TBitmapSpec;

// The names of a store folder's entries, folders marked with a trailing "\".
std::vector<std::string> Entries(TImageCustomStore& store, const std::string& folder) {
  // One record carries the enumeration through FindFirst, FindNext and FindClose, so these calls
  // keep this order on the same object.
  std::vector<std::string> names;
  TImageItemEnumRec rec;
  store.FindFirst(folder, rec);
  while (store.FindNext(rec)) names.push_back(rec.Name + (rec.IsFolder ? "\\" : ""));
  store.FindClose(rec);
  // Sorted because the tests compare with literal lists and should not depend on the order in
  // which the store lists its entries. The folder mark is part of the string and takes part in the
  // sort.
  std::sort(names.begin(), names.end());
  return names;
}

// The text of a tree item, or an empty string when the item is null or of another class. A wrong
// item then shows up as a failed comparison instead of a crash.
std::string ItemText(TKRCustomTreeItem* item) {
  auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
  return treeItem ? treeItem->Text() : std::string();
}

// Installs chooser hooks for one test and puts the previous services back.
class TChooserHooks {
 public:
  // The hooks of the tests capture locals by reference. Those locals have to be declared before
  // this object, so that they are destroyed after the previous services are back.
  explicit TChooserHooks(plat::TGuiHooks hooks)
      : FScope(plat::EngineServices().With(std::move(hooks))) {}

 private:
  // The replaced services last exactly as long as this member, so leaving the test early through a
  // failed ASSERT also restores them.
  plat::TScopedEngineServices FScope;
};

// Text typed into an edit: the text, then the edit's change.
void Type(TKREdit* edit, const std::string& text) {
  // The text is in place before the change is raised, so whatever reacts to the change reads the
  // complete new text and not the old one.
  edit->SetTextSilently(text);
  edit->Changed();
}

class ImageBrowserTest : public test::ImageDialogTest {
 protected:
  // A first-level folder of "col" with pictures, shown in a browser restricted to "col".
  std::unique_ptr<TKRImageDialog> BrowseFolder(const std::string& folder,
                                               const std::vector<std::string>& pictures) {
    // The folder and its pictures are written before the browser opens, so its first filling of
    // the tree already finds them and no refill is needed.
    Col().CreateFolder(folder);
    for (const std::string& name : pictures) PutPicture(folder + "\\" + name);
    auto dialog = OpenBrowser({kCol});
    TKRCustomTreeItem* item = dialog->FindFolderItem(kCol, folder);
    // EXPECT and not ASSERT: the fatal gtest macros contain a bare return and do not compile in a
    // function that returns a value.
    EXPECT_NE(item, nullptr);
    dialog->Tree()->SelectItem(item);
    // The queue is drained after the selection, so callers get a browser whose grid already
    // belongs to the chosen folder.
    Run();
    return dialog;
  }
};

// --- Store restriction, tree and grid -----------------------------------------------------------

TEST_F(ImageBrowserTest, RestrictionNamesTheDialogAndShowsOnlyThoseStoresInItsOrder) {
  auto dialog = OpenBrowser({kCol, 9, 2});  // 9 has no store
  // The name is built from the requested indices in the order they were added, including 9. The
  // tree below has just two top items, because an index without a store adds none.
  EXPECT_EQ(dialog->Name(), "TKRImageDialog_3_9_2");
  ASSERT_EQ(dialog->Tree()->Items()->Count(), 2);
  EXPECT_EQ(ItemText(dialog->Tree()->Items()->GetItem(0)), Col().GetName());
  // The Data of a top item holds its store's index, which is how the order 3, 2 is checked here
  // without comparing captions.
  EXPECT_EQ(dialog->Tree()->Items()->GetItem(0)->Data, kCol);
  EXPECT_EQ(dialog->Tree()->Items()->GetItem(1)->Data, 2);
  // The first store is selected when nothing is; a browser that is not modal only closes.
  EXPECT_EQ(dialog->Tree()->FirstSelected(), dialog->Tree()->Items()->GetItem(0));
  EXPECT_FALSE(dialog->ActionOk->Visible());
  EXPECT_FALSE(dialog->ActionOk->Enabled());
  EXPECT_EQ(dialog->ActionCancel->Caption(), "Закрыть");
}

TEST_F(ImageBrowserTest, TreeHoldsNestedFoldersAndTheGridTheFolderPictures) {
  const std::string top = Unique("Tree");
  // One call makes the whole path: the top folder, "inner" and "deep" are all looked up further
  // down.
  Col().CreateFolder(top + "\\inner\\deep");
  PutPicture(top + "\\a");
  // The address has two parts joined by ":::::", both naming the picture written just above.
  // Saving the image gives a cell that describes a composite of two frames rather than a plain
  // bitmap.
  TCellHolder layered = TKRImage::CreateFromAddr("col>" + top + "\\a:::::col>" + top + "\\a",
                                                 kCol)->SaveToCell();
  Col().WriteImage(layered.get(), top + "\\layered");
  // An integer cell is a valid store entry that is no picture. It still gets a place in the grid,
  // but with an empty image.
  TCellHolder number(IntegerToCell(5));
  Col().WriteImage(number.get(), top + "\\number");

  auto dialog = OpenBrowser({kCol});
  TKRCustomTreeItem* inner = dialog->FindFolderItem(kCol, top + "\\inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(TKRImageDialog::ItemPath(inner), top + "\\inner");
  ASSERT_EQ(inner->ChildCount(), 1);
  EXPECT_EQ(TKRImageDialog::ItemPath(inner->Child(0)), top + "\\inner\\deep");
  EXPECT_EQ(TKRImageDialog::ItemStore(inner->Child(0)), kCol);
  EXPECT_EQ(TKRImageDialog::ItemPath(dialog->Tree()->Items()->GetItem(0)), "");

  dialog->Tree()->SelectItem(dialog->FindFolderItem(kCol, top));
  Run();
  TKRImageList* grid = dialog->Grid();
  ASSERT_EQ(grid->Count(), 3);  // the folder "inner" is not a picture
  // Looked up by name, so the test does not depend on the order of the pictures in the grid.
  std::map<std::string, TKRImageListItem*> byName;
  for (int i = 0; i < grid->Count(); ++i) byName[grid->GetItem(i)->Info().Name] = grid->GetItem(i);
  // Fatal on purpose: operator[] would insert a null pointer for a missing name, and the next line
  // dereferences it.
  ASSERT_EQ(byName.count("a"), 1u);
  // A bitmap cell becomes the address of the picture, a stored image its parts, another kind
  // nothing.
  TKRImage& plain = byName["a"]->Image();
  ASSERT_EQ(plain.FrameCount(), 1);
  EXPECT_EQ(plain.GetFrame(0)->GetSource().StoreIndex, kCol);
  EXPECT_EQ(plain.GetFrame(0)->GetSource().Name, top + "\\a");
  EXPECT_EQ(byName["layered"]->Image().FrameCount(), 2);
  EXPECT_TRUE(byName["number"]->Image().IsEmpty());
  EXPECT_EQ(byName["a"]->Info().StoreIndex, kCol);
}

// A store whose every folder lists itself under an empty name and `Below` folders under it (a
// damaged file, a link back up): the browser's tree stops instead of nesting without end.
class TLoopingImageStore : public TImageCustomStore {
 public:
  // Below is the number of named folders listed in addition to the empty name, so it sets how fast
  // the tree branches.
  explicit TLoopingImageStore(int below) : TImageCustomStore("Петля", "loop"), Below(below) {}
  // The tree is built from the enumeration alone, so reading raises an error, and writing or
  // creating does nothing.
  TCellHolder ReadImage(std::string_view) override { RaiseError("Нет изображения"); }
  void WriteImage(PConstCell, std::string_view) override {}
  void CreateFolder(std::string_view) override {}
  // The listing ignores which folder was asked for, and that is what makes the nesting endless.
  // Counting the cursor from 0 with Below = 2, the calls yield "", "f1" and "f2", and the next one
  // returns false.
  bool FindNext(TImageItemEnumRec& rec) override {
    if (rec.Cursor > Below) return false;
    rec.Name = rec.Cursor == 0 ? std::string() : "f" + std::to_string(rec.Cursor);
    rec.IsFolder = true;
    ++rec.Cursor;
    return true;
  }
  void FindClose(TImageItemEnumRec&) override {}
  const int Below;
};

// Opens a browser on stores whose folders never end and checks that filling the tree finishes at a
// known size, once stopped by the depth limit and once by the limit on the number of folders.
TEST_F(ImageBrowserTest, FoldersThatListThemselvesStopTheTreeAtItsLimits) {
  struct TCase {
    const char* Name;
    std::int32_t Index;
    int Below;
    std::size_t Items;  // the store's top item and its folders
  };
  // With one folder below each, the tree is a single chain, so its length is the depth limit. With
  // two, the levels hold 2, 4, 8 and so on, and the total reaches the size limit first. The added
  // 1 is the store's own top item.
  const TCase cases[] = {
      {"one folder below each: the depth limit", 61, 1, 1 + kImageFolderDepth},
      {"two below each: the size limit", 62, 2, 1 + kImageFolderItems},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A registered store outlives the test, so a repeated run in the same process finds the index
    // taken and must not register it twice. The count is compared first, so GetStore is not asked
    // for an index above it.
    if (ImageMan().StoreCount() < c.Index || !ImageMan().GetStore(c.Index)) {
      ImageMan().RegisterStore(std::make_unique<TLoopingImageStore>(c.Below), c.Index);
    }
    auto dialog = OpenBrowser({c.Index});
    const TKRTreeItems& items = dialog->Tree()->AllItems();
    EXPECT_EQ(items.size(), c.Items);
    int deepest = 0;
    for (TKRCustomTreeItem* item : items) {
      deepest = std::max(deepest, item->Level());
      // An entry with an empty name would give a path that ends in the separator. No such path
      // means the self-listing entries were left out of the tree.
      EXPECT_FALSE(TKRImageDialog::ItemPath(item).ends_with("\\"));
    }
    // An upper bound and not an equality, because the second case is stopped by the number of
    // folders and need not reach the full depth.
    EXPECT_LE(deepest, kImageFolderDepth);
  }
}

TEST_F(ImageBrowserTest, EnabledStatesFollowTheSelections) {
  auto dialog = BrowseFolder(Unique("States"), {"p"});
  EXPECT_TRUE(dialog->ActionCreateFolder->Enabled());
  EXPECT_TRUE(dialog->ActionDeleteFolder->Enabled());
  EXPECT_FALSE(dialog->ActionDeletePicture->Enabled());
  // Opening a folder selects no picture. Deleting a picture becomes possible with a selection in
  // the grid, independently of the folder selected in the tree.
  dialog->Grid()->SetSelected(0);
  EXPECT_TRUE(dialog->ActionDeletePicture->Enabled());
  // A store's top item is refused for deleting.
  dialog->Tree()->SelectItem(dialog->Tree()->Items()->GetItem(0));
  Run();
  EXPECT_FALSE(dialog->ActionDeleteFolder->Enabled());
  EXPECT_TRUE(dialog->ActionSimpleImport->Enabled());
  // With no folder selected there is no place to import into, export from or create in, so the
  // picture and folder commands all have to be off.
  dialog->Tree()->ClearSelection();
  Run();
  for (TKRAction* action : {dialog->ActionSimpleImport, dialog->ActionImport,
                            dialog->ActionExport, dialog->ActionCreateFolder,
                            dialog->ActionDeleteFolder, dialog->ActionDeletePicture}) {
    EXPECT_FALSE(action->Enabled()) << action->Caption();
  }
}

// --- Folder and picture commands ----------------------------------------------------------------

TEST_F(ImageBrowserTest, CreateFolderAsksForTheNameAndSelectsTheNewItem) {
  const std::string top = Unique("Make");
  auto dialog = BrowseFolder(top, {});
  TKRCustomTreeItem* parent = dialog->Tree()->FirstSelected();
  // The answer is queued before the command runs, because Execute does not return until the modal
  // question is closed.
  Script.Steps.push_back([] {
    auto* input = ModalForm<TKRInputDialog>();
    // A failed ASSERT inside a step leaves the lambda and not the test, so the checks after
    // Execute still run.
    ASSERT_NE(input, nullptr);
    Type(input->Edit(), "Новая");  // typed: the OK of a non-empty answer follows the text
    input->ActionOk->Execute();
  });
  dialog->ActionCreateFolder->Execute();
  Run();
  EXPECT_FALSE(Script.Stalled);
  EXPECT_EQ(Entries(Col(), top), (std::vector<std::string>{"Новая\\"}));
  TKRCustomTreeItem* made = dialog->Tree()->FirstSelected();
  ASSERT_NE(made, nullptr);
  // The new item must hang under the folder that was selected before the command. That folder is
  // expanded, so the newly selected item can be seen.
  EXPECT_EQ(made->GetParentItem(), parent);
  EXPECT_TRUE(parent->Expanded());
  EXPECT_EQ(TKRImageDialog::ItemPath(made), top + "\\Новая");

  // A cancelled question makes nothing.
  Script.Steps.push_back([] { ModalForm<TKRInputDialog>()->ActionCancel->Execute(); });
  dialog->ActionCreateFolder->Execute();
  Run();
  EXPECT_EQ(Entries(Col(), top), (std::vector<std::string>{"Новая\\"}));
}

TEST_F(ImageBrowserTest, FolderNamesWithASeparatorAreRefused) {
  // Each would make a tree item whose path is another folder: deleting the item made from "\"
  // deleted the selected folder with its pictures.
  const std::string top = Unique("Sep");
  auto dialog = BrowseFolder(top, {"keep"});
  TKRCustomTreeItem* selected = dialog->Tree()->FirstSelected();
  // The separator is tried alone, at the end, at the start and in the middle, since a check of one
  // position would let the others through.
  for (const char* name : {"\\", "x\\", "\\x", "a\\b"}) {
    SCOPED_TRACE(name);
    // The name is captured by value: it is a pointer to a literal and stays valid when the step
    // runs inside CreateFolder.
    Script.Steps.push_back([name] {
      auto* input = ModalForm<TKRInputDialog>();
      ASSERT_NE(input, nullptr);
      Type(input->Edit(), name);
      input->ActionOk->Execute();
    });
    // The method is called directly and not through the action, so the exception and its text
    // reach the check.
    EXPECT_THROW_MSG(dialog->CreateFolder(), EKRException,
                     std::string("Недопустимое имя папки \"") + name + "\"");
    // A refusal leaves no trace: the selection, the tree and the store are the same as before the
    // question.
    EXPECT_EQ(dialog->Tree()->FirstSelected(), selected);
    EXPECT_EQ(selected->ChildCount(), 0);
    EXPECT_EQ(Entries(Col(), top), (std::vector<std::string>{"keep"}));
  }
}

TEST_F(ImageBrowserTest, DeleteFolderRemovesTheFolderButNeverAStore) {
  const std::string top = Unique("Gone");
  auto dialog = BrowseFolder(top, {"p"});
  // Selecting the picture puts it into the preview, so the folder is deleted while the browser
  // itself is using one of its pictures. The browser has to let go of them first, and afterwards
  // both grid and preview are empty.
  dialog->Grid()->SetSelected(0);  // shown pictures of the folder must not keep it alive
  dialog->ActionDeleteFolder->Execute();
  Run();
  EXPECT_EQ(dialog->FindFolderItem(kCol, top), nullptr);
  // The folder is looked for in the store itself as well, with the folder mark that Entries adds.
  // A vanished tree item alone would not prove the deletion.
  const std::vector<std::string> left = Entries(Col(), "");
  EXPECT_EQ(std::count(left.begin(), left.end(), top + "\\"), 0);
  EXPECT_EQ(dialog->Grid()->Count(), 0);
  EXPECT_EQ(dialog->PreviewImage(), nullptr);

  const std::string kept = Unique("Kept");
  Col().CreateFolder(kept);
  // The folder was made directly in the store, behind the browser's back, so the tree has to be
  // filled again before it can be found.
  dialog->FillTree();
  dialog->Tree()->SelectItem(dialog->Tree()->Items()->GetItem(0));
  dialog->DeleteFolder();  // refused on a store's top item
  EXPECT_EQ(dialog->Tree()->Items()->Count(), 1);
  EXPECT_NE(dialog->FindFolderItem(kCol, kept), nullptr);
}

TEST_F(ImageBrowserTest, DeletePictureKeepsTheIndexOrTakesTheNewLast) {
  const std::string top = Unique("Del");
  auto dialog = BrowseFolder(top, {"a", "b", "c"});
  TKRImageList* grid = dialog->Grid();
  ASSERT_EQ(grid->Count(), 3);
  auto nameAt = [grid](int i) { return grid->GetItem(i)->Info().Name; };
  // The names are read from the grid, so the test does not assume that the pictures come in the
  // order they were written.
  const std::string last = nameAt(2);
  grid->SetSelected(2);
  dialog->ActionDeletePicture->Execute();
  // Index 2 was the last of three. After the deletion the last index is 1, so the selection moves
  // there and the preview follows it.
  EXPECT_EQ(grid->Count(), 2);
  EXPECT_EQ(grid->Selected(), 1);
  ASSERT_NE(dialog->PreviewImage(), nullptr);
  EXPECT_EQ(dialog->PreviewImage()->GetFrame(0)->GetSource().Name, top + "\\" + nameAt(1));
  const std::vector<std::string> kept = Entries(Col(), top);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), last), 0);

  // The Delete key of the grid does the same; the selection stays at index 0.
  grid->SetSelected(0);
  // Taken before the key is sent: once index 0 is deleted, this picture moves from index 1 to
  // index 0.
  const std::string second = nameAt(1);
  // The key goes through the back end and not to a given control, so the grid must have the focus
  // to receive it.
  grid->SetFocus();
  Backend->Key(plat::VK_DELETE);
  Run();
  ASSERT_EQ(grid->Count(), 1);
  EXPECT_EQ(grid->Selected(), 0);
  EXPECT_EQ(nameAt(0), second);
  EXPECT_EQ(Entries(Col(), top), (std::vector<std::string>{second}));
}

TEST_F(ImageBrowserTest, RefusedDeletesKeepThePictureShown) {
  // A picture shown by another control is not deleted; the browser goes on showing what the
  // store still holds.
  struct {
    const char* What;
    bool Folder;
    const char* Message;
  } cases[] = {
      {"picture", false, "Данное изображение открыто - удаление невозможно"},
      {"folder", true, "Данная папка открыта - удаление невозможно"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string top = Unique("Open");
    auto dialog = BrowseFolder(top, {"a", "b"});
    TKRCustomTreeItem* folder = dialog->Tree()->FirstSelected();
    dialog->Grid()->SetSelected(1);
    const std::string name = dialog->Grid()->GetItem(1)->Info().Name;
    // A second image on the same stored picture plays the other control. It lives until the end of
    // the loop body, so the picture is still in use while the deletion is tried.
    std::unique_ptr<TKRImage> elsewhere = TKRImage::CreateFromAddr("col>" + top + "\\" + name, kCol);
    // The picture counts as open once its source has been opened, so this call is what makes the
    // deletions below fail.
    elsewhere->GetFrame(0)->OpenSource();
    if (c.Folder) {
      EXPECT_THROW_MSG(dialog->DeleteFolder(), EKRImage, c.Message);
    } else {
      EXPECT_THROW_MSG(dialog->DeletePicture(), EKRImage, c.Message);
    }
    EXPECT_EQ(Entries(Col(), top), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(dialog->Tree()->FirstSelected(), folder);
    EXPECT_EQ(dialog->Grid()->Count(), 2);
    // The count is tested again because the EXPECT above does not stop the test, and SelectedItem
    // is dereferenced below. The kept selection is checked just for the refused picture, not for
    // the refused folder.
    if (!c.Folder && dialog->Grid()->Count() == 2) {
      EXPECT_EQ(dialog->Grid()->Selected(), 1);
      EXPECT_EQ(dialog->Grid()->SelectedItem()->Info().Name, name);
      EXPECT_NE(dialog->PreviewImage(), nullptr);
    }
  }
}

TEST_F(ImageBrowserTest, CopyMenuListsEveryFolderAndCopiesIntoTheChosenOne) {
  const std::string from = Unique("From");
  const std::string to = Unique("To");
  Col().CreateFolder(to + "\\sub");
  auto dialog = BrowseFolder(from, {"pic"});
  dialog->RebuildCopyMenu();
  // With no picture selected there is nothing to copy, so the first rebuild leaves the entry
  // disabled. The rebuild after the selection enables it.
  EXPECT_FALSE(dialog->CopyMenuItem()->Enabled());
  dialog->Grid()->SetSelected(0);
  dialog->RebuildCopyMenu();
  EXPECT_TRUE(dialog->CopyMenuItem()->Enabled());
  ASSERT_EQ(dialog->CopyMenuItem()->Count(), 1);  // the one store
  plat::TMenuItem* store = dialog->CopyMenuItem()->Items(0);
  EXPECT_EQ(static_cast<TKRMenuItem*>(store)->CaptionContainer().Text(), Col().GetName());
  EXPECT_EQ(static_cast<TKRMenuItem*>(store->Items(0))->CaptionContainer().Text(),
            "Копировать сюда");
  // Find "To\sub" below the store's entry and run its "Копировать сюда".
  plat::TMenuItem* target = nullptr;
  // Starts at 1, because entry 0 of a submenu is the command that copies into that very folder.
  // The subfolders follow it, so "sub", the one subfolder of the target, is entry 1 there.
  for (int i = 1; i < store->Count(); ++i) {
    auto* entry = static_cast<TKRMenuItem*>(store->Items(i));
    if (entry->CaptionContainer().Text() == to) target = entry->Items(1);
  }
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(static_cast<TKRMenuItem*>(target)->CaptionContainer().Text(), "sub");
  target->Items(0)->Click();
  // The copy keeps the name of the picture, and its cell is compared with the original's content
  // and not merely found to exist.
  EXPECT_TRUE(SameCell(Col().ReadImage(to + "\\sub\\pic").get(),
                       Col().ReadImage(from + "\\pic").get()));
}

// --- Import and export ------------------------------------------------------------------------

TEST_F(ImageBrowserTest, SimpleImportWritesEachFileUnderItsTitleAndSkipsBadOnes) {
  const std::string top = Unique("Imp");
  auto dialog = BrowseFolder(top, {});
  // A ".png" made by the exporter, a saved cell, and a file that is no picture.
  std::unique_ptr<TKRImage> source = std::make_unique<TKRImage>();
  // An 8 x 6 picture of one frame. Unequal sides reveal a swap of width and height after the
  // import.
  TCellHolder cell = test::MakeSolidCell({8, 6, 1}, test::Bgra(0, 0, 255, 255));
  source->AddFrame()->LoadFromCell(cell.get());
  ExportImageFile(*source, Path("red.png"), 90);
  SaveCellToFile(cell.get(), Path("saved.kri"));
  Put("broken.png", "not a picture");

  plat::TGuiHooks hooks;
  plat::TFileDialogOptions asked;
  hooks.OpenFiles = [&](const plat::TFileDialogOptions& options, std::vector<std::string>& names) {
    asked = options;
    // The broken file stands between the two good ones. That "saved" arrives as well shows that a
    // failure does not end the loop over the files.
    names = {Path("red.png"), Path("broken.png"), Path("saved.kri")};
    return true;
  };
  TChooserHooks installed(hooks);
  dialog->ActionSimpleImport->Execute();
  Run();
  EXPECT_EQ(asked.Title, "Импорт изображения");
  EXPECT_EQ(Entries(Col(), top), (std::vector<std::string>{"red", "saved"}));
  // A saved cell must come back with equal content. The ".png" was encoded and decoded on the way,
  // so for that one the test compares the size instead.
  EXPECT_TRUE(SameCell(Col().ReadImage(top + "\\saved").get(), cell.get()));
  TKRBitmap red;
  red.LoadFromCell(Col().ReadImage(top + "\\red").get());
  EXPECT_EQ(red.Width(), 8);
  EXPECT_EQ(red.Height(), 6);
  EXPECT_EQ(dialog->Grid()->Count(), 2);  // filled again
}

TEST_F(ImageBrowserTest, ExtendedImportCutsTheStripIntoFrames) {
  const std::string top = Unique("Ext");
  auto dialog = BrowseFolder(top, {});
  auto strip = std::make_unique<TKRImage>();
  TCellHolder cell = test::MakeSolidCell({30, 10, 1}, test::Bgra(0, 255, 0, 255));
  strip->AddFrame()->LoadFromCell(cell.get());
  ExportImageFile(*strip, Path("strip.png"), 90);

  // The step works inside the modal run started by ActionImport. It loads the file, asks for three
  // frames, picks the third kind and confirms, and the import then writes the result under the
  // file's title.
  Script.Steps.push_back([this] {
    auto* import = ModalForm<TKRImageImportDialog>();
    ASSERT_NE(import, nullptr);
    import->LoadFile(Path("strip.png"));
    EXPECT_EQ(import->FileField()->Text().Text(), "strip");
    import->SetFrameCountText("3");
    import->KindBox()->SetItemIndex(2);
    import->ActionOk->Execute();
  });
  dialog->ActionImport->Execute();
  Run();
  EXPECT_FALSE(Script.Stalled);
  TKRBitmap result;
  result.LoadFromCell(Col().ReadImage(top + "\\strip").get());
  // The 30 x 10 strip cut into three frames gives 10 x 10 each. The width is that of one frame,
  // not of the strip.
  EXPECT_EQ(result.Width(), 10);
  EXPECT_EQ(result.Height(), 10);
  EXPECT_EQ(result.FrameCount(), 3);
  // The rate was not typed in, so 5 is what the dialog offers by itself. The animation mode equals
  // the index chosen in the kind box.
  EXPECT_EQ(std::int32_t{result.Info().FrameRate}, 5);  // a copy: the record is packed
  EXPECT_EQ(int{result.Info().AnimationMode}, 2);
  EXPECT_EQ(dialog->Grid()->Count(), 1);
}

TEST_F(ImageBrowserTest, ExportWritesEachPictureAsAKriFile) {
  const std::string top = Unique("Exp");
  // A stored composite icon is written whole: its first part is a layer kept inside it.
  Col().CreateFolder(top);
  // Written before the composite is made, because the address below refers to it. BrowseFolder
  // later writes "one" again with the same content.
  PutPicture(top + "\\one");
  TCellHolder composite = TKRImage::CreateFromAddr("col>" + top + "\\one:::::col>" + top +
                                                   "\\one", kCol)->SaveToCell();
  Col().WriteImage(composite.get(), top + "\\both");
  auto dialog = BrowseFolder(top, {"one", "two"});
  MakeFolder("out");
  plat::TGuiHooks hooks;
  std::string title;
  hooks.SelectFolder = [&](const std::string& asked, std::string& folder) {
    title = asked;
    folder = Path("out");
    return true;
  };
  TChooserHooks installed(hooks);
  dialog->ActionExport->Execute();
  EXPECT_EQ(title, "Укажите папку для выгрузки икон");
  for (const char* name : {"one", "two", "both"}) {
    TCellHolder stored = Col().ReadImage(top + "\\" + name);
    // The exported file must equal the stored cell byte for byte, over the length CellSize gives,
    // with no header added and nothing converted.
    EXPECT_EQ(Get(std::string("out/") + name + ".kri"),
              std::string(reinterpret_cast<const char*>(stored.get()), CellSize(stored.get())))
        << name;
  }
}

TEST_F(ImageBrowserTest, StatisticsWindowShowsTheCachesAndRefreshesEverySecond) {
  auto dialog = BrowseFolder(Unique("Stat"), {"p"});
  dialog->ActionStatistics->Execute();
  Run();
  TKRImageStateDialog* stats = dialog->StateDialog();
  ASSERT_NE(stats, nullptr);
  EXPECT_TRUE(stats->Visible());
  // The owner is the desktop and not the browser that opened the window.
  EXPECT_EQ(stats->Owner(), Desktop.get());
  EXPECT_EQ(stats->GetCaption()->Text(), "Статистика изображений");
  EXPECT_EQ(stats->SourcePanel()->Caption().Text(), "КЭШ источников");
  EXPECT_EQ(stats->ModifyPanel()->Caption().Text(), "КЭШ модификаций");
  EXPECT_EQ(stats->SourcePanel()->UsedField()->Text().Text(),
            std::to_string(ImageMan().SourceCache().UsedCount()));
  const std::string shown = stats->LiveField()->Text().Text();
  EXPECT_EQ(shown, std::to_string(ImageMan().LiveImages));
  // One more live image makes the shown number out of date. It stays alive to the end of the test,
  // so the next refresh has to show a different value.
  auto extra = std::make_unique<TKRImage>();
  // The manual clock stops one millisecond short of the refresh, and the text must still be the
  // old one. The further millisecond completes the 1000.
  Advance(999);
  EXPECT_EQ(stats->LiveField()->Text().Text(), shown);
  Advance(1);
  EXPECT_EQ(stats->LiveField()->Text().Text(), std::to_string(ImageMan().LiveImages));
  EXPECT_NE(stats->LiveField()->Text().Text(), shown);
  // The window is deleted directly and not through the browser, which must then answer null
  // instead of keeping a dangling pointer.
  delete stats;
  EXPECT_EQ(dialog->StateDialog(), nullptr);
}

// --- Preview ----------------------------------------------------------------------------------

struct TPreviewCase {
  const char* Name;
  TBitmapSpec Spec;
  bool Runs;
  // The expected timer interval in milliseconds. For animated pictures it is 1000 divided by the
  // frame rate: 4 gives 250 and 10 gives 100. Without animation it is 1000, whatever the rate.
  std::uint32_t Interval;
  std::vector<std::int32_t> Frames;  // shown after each tick
};

TEST_F(ImageBrowserTest, PreviewStepsTheFramesOnTheClock) {
  // The last two numbers of a spec are the frame rate and the animation mode. Mode 1 wraps from
  // the last frame to 0. Mode 2 turns round at both ends without showing the end frame twice, so
  // four frames run 1, 2, 3, 2, 1, 0, 1.
  const TPreviewCase cases[] = {
      {"two frames without animation", {16, 16, 2, false, 5, 0}, true, 1000, {1, 0, 1}},
      {"loop at 4 fps", {8, 8, 3, false, 4, 1}, true, 250, {1, 2, 0, 1}},
      {"back and forth", {8, 8, 4, false, 10, 2}, true, 100, {1, 2, 3, 2, 1, 0, 1}},
      {"single frame", {8, 8, 1, false, 5, 1}, false, 0, {}},
  };
  for (const TPreviewCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string top = Unique("Anim");
    Col().CreateFolder(top);
    TCellHolder cell = test::MakeSolidCell(c.Spec, test::Bgra(1, 2, 3, 255));
    Col().WriteImage(cell.get(), top + "\\pic");
    auto dialog = OpenBrowser({kCol});
    dialog->Tree()->SelectItem(dialog->FindFolderItem(kCol, top));
    Run();
    dialog->Grid()->SetSelected(0);
    // The line gives the store and the picture's own name without its folder, followed by the size
    // of one frame.
    EXPECT_EQ(dialog->InfoLine()->Text().Text(),
              "col>pic, " + std::to_string(c.Spec.Width) + "x" + std::to_string(c.Spec.Height));
    EXPECT_EQ(dialog->PreviewTimer()->Enabled(), c.Runs);
    EXPECT_EQ(dialog->PreviewFrame(), 0);
    if (!c.Runs) continue;
    EXPECT_EQ(dialog->PreviewTimer()->Interval(), c.Interval);
    std::vector<std::int32_t> shown;
    // The clock moves by exactly one interval at a time, so each pass adds one step of the preview
    // to the list.
    for (std::size_t i = 0; i < c.Frames.size(); ++i) {
      Advance(c.Interval);
      shown.push_back(dialog->PreviewFrame());
    }
    EXPECT_EQ(shown, c.Frames);
    // No selection: no preview, no timer, an empty info line.
    dialog->Grid()->SetSelected(-1);
    EXPECT_EQ(dialog->PreviewImage(), nullptr);
    EXPECT_FALSE(dialog->PreviewTimer()->Enabled());
    EXPECT_EQ(dialog->InfoLine()->Text().Text(), "");
  }
}

TEST(ImagePreviewRect, FitsThePictureCentredInsideAFiveMarginBox) {
  // The margin of 5 turns the 110 x 60 box into 100 x 50, so a 16 x 16 picture becomes 50 x 50 and
  // starts at x = (110 - 50) / 2 = 30. In the second case 20 x 10 becomes 50 x 25, and its top,
  // 42.5, is rounded to 43. A missing side leaves an empty rectangle at the centre.
  struct {
    plat::TRect Box;
    std::int32_t W, H;
    plat::TRect Expected;
  } cases[] = {
      {{0, 0, 110, 60}, 16, 16, {30, 5, 80, 55}},   // height limits: factor 50/16
      {{0, 0, 60, 110}, 20, 10, {5, 43, 55, 68}},   // width limits: factor 2.5
      {{0, 0, 110, 110}, 0, 16, {55, 55, 55, 55}},  // no width: factor 0
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TKRImageDialog::PreviewRect(c.Box, c.W, c.H), c.Expected);
  }
}

// --- Modal picking ----------------------------------------------------------------------------

TEST_F(ImageBrowserTest, ModalBrowserAnswersThePictureOnACharacterTypedInTheGrid) {
  const std::string top = Unique("Pick");
  Col().CreateFolder(top);
  PutPicture(top + "\\x");
  // Built by hand and not by OpenBrowser, which would already show the dialog without a modal run.
  auto dialog = std::make_unique<TKRImageDialog>();
  dialog->AddStoreIndex(kCol);
  dialog->SetParent(Desktop.get());
  // The steps capture the dialog by reference, which is valid because they run inside ShowModal
  // further down, while the local still exists.
  Script.Steps.push_back([&] {
    EXPECT_TRUE(dialog->ActionOk->Visible());
    EXPECT_FALSE(dialog->ActionOk->Enabled());  // nothing selected yet
    EXPECT_TRUE(dialog->Grid()->Focused());
    dialog->Tree()->SelectItem(dialog->FindFolderItem(kCol, top));
  });
  // A step of its own, so that the grid has been filled after the folder was selected in the step
  // before. With nothing selected, the right arrow takes index 0.
  Script.Steps.push_back([&] { Backend->Key(plat::VK_RIGHT); });
  Script.Steps.push_back([&] {
    EXPECT_EQ(dialog->Grid()->Selected(), 0);
    EXPECT_TRUE(dialog->ActionOk->Enabled());
    // A character typed in the grid confirms the choice, which ends the modal run with mrOk.
    Backend->TypeText("a");
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  // Read after the modal run, so the selection has to survive the closing. The caller owns the
  // returned image.
  std::unique_ptr<TKRImage> picked = dialog->SelectedImage();
  ASSERT_NE(picked, nullptr);
  EXPECT_EQ(picked->GetFrame(0)->GetSource().Name, top + "\\x");
}

TEST_F(ImageBrowserTest, RemembersStorePathAndPicturePerRestriction) {
  const std::string top = Unique("Mem");
  Col().CreateFolder(top + "\\inner");
  for (const char* name : {"a", "b", "c"}) PutPicture(top + "\\inner\\" + name);
  {
    // The inner scope destroys this browser before the next one opens, so the selection can reach
    // the new browser through the saved settings alone.
    auto dialog = OpenBrowser({kCol});
    dialog->Tree()->SelectItem(dialog->FindFolderItem(kCol, top + "\\inner"));
    Run();
    dialog->Grid()->SetSelected(2);
  }
  auto again = OpenBrowser({kCol});
  EXPECT_EQ(TKRImageDialog::ItemPath(again->Tree()->FirstSelected()), top + "\\inner");
  EXPECT_EQ(again->Grid()->Selected(), 2);
  // Another restriction keeps settings of its own.
  auto other = OpenBrowser({kCol, 2});
  // An empty path is the top item of a store, the selection of a browser that has nothing
  // remembered.
  EXPECT_EQ(TKRImageDialog::ItemPath(other->Tree()->FirstSelected()), "");
}

// --- The picture grid -------------------------------------------------------------------------

class ImageListTest : public test::ImageDialogTest {
 protected:
  // A grid whose client is 5 cells (and 10 pixels) wide and `rows` cells high, with `count`
  // empty pictures.
  TKRImageList* MakeGrid(int count, int rows = 4) {
    // The desktop is both owner and parent. The key test deletes its grid itself, and the other
    // tests leave it to the desktop.
    auto* grid = new TKRImageList(Desktop.get());
    grid->SetParent(Desktop.get());
    // A provisional size, used just to measure. The difference between the outer size and the
    // content rectangle is what the frame takes, and it is added to the wanted client size below.
    grid->SetBounds(10, 10, 300, 300);
    const plat::TRect content = grid->ClientPanel()->GetContentRect();
    std::int32_t frameW = grid->Width() - (content.Right - content.Left);
    const std::int32_t frameH = grid->Height() - (content.Bottom - content.Top);
    // (count + 4) / 5 is the number of rows rounded up: 12 items give 3. When they do not fit, the
    // scroll bar takes part of the width, and without this addition the grid would lose its fifth
    // column.
    if ((count + 4) / 5 > rows) frameW += grid->VertScrollBar()->Thickness();
    // The 10 spare pixels leave a strip to the right of the fifth column that belongs to no cell,
    // which the hit test uses.
    grid->SetBounds(10, 10, 5 * 40 + 10 + frameW, rows * 40 + frameH);
    grid->SetLayoutVisible(true);
    for (int i = 0; i < count; ++i) {
      // The items have no image, and the name is the index.
      grid->AddItem(nullptr, std::make_unique<TIconInfo>(std::to_string(i), 0));
    }
    Run();
    return grid;
  }
};

TEST_F(ImageListTest, ArrowKeysMoveByCellsAndRowsWithinTheItems) {
  // Thirteen items in five columns make the rows 0-4, 5-9 and 10-12. Up and down move by 5 and are
  // held within the items: from 7 down is 12, but with ten items it ends at 9, and from 3 up ends
  // at 0. From no selection, -1, the right arrow goes to 0.
  struct {
    int Count;
    int From;
    std::uint16_t Key;
    int To;
  } cases[] = {
      {13, 7, plat::VK_UP, 2},     {13, 7, plat::VK_DOWN, 12},  {10, 7, plat::VK_DOWN, 9},
      {13, 7, plat::VK_LEFT, 6},   {13, 7, plat::VK_RIGHT, 8},  {13, 0, plat::VK_LEFT, 0},
      {13, 3, plat::VK_UP, 0},     {13, 12, plat::VK_RIGHT, 12}, {13, -1, plat::VK_RIGHT, 0},
  };
  for (const auto& c : cases) {
    TKRImageList* grid = MakeGrid(c.Count);
    ASSERT_EQ(grid->Columns(), 5);
    grid->SetSelected(c.From);
    std::uint16_t key = c.Key;
    // The message is sent straight to the grid, so this test needs no focus.
    grid->Perform(plat::WM_KEYDOWN, key, 0);
    EXPECT_EQ(grid->Selected(), c.To) << c.Count << " items, from " << c.From << " key " << key;
    delete grid;
  }
}

TEST_F(ImageListTest, HitTestScrollRangeAndSelectionEvents) {
  TKRImageList* grid = MakeGrid(12, 2);
  const plat::TRect content = grid->ClientPanel()->GetContentRect();
  // Points are given relative to the content's corner, so the expected cells do not depend on the
  // width of the frame.
  auto at = [&](int x, int y) { return grid->ItemAt({content.Left + x, content.Top + y}); };
  EXPECT_EQ(at(0, 0), 0);
  // 45 / 40 is column 1 and 41 / 40 is row 1, which gives 1 * 5 + 1 = 6.
  EXPECT_EQ(at(45, 41), 6);
  EXPECT_EQ(at(205, 5), -1);  // beyond the fifth column
  EXPECT_EQ(at(100, 85), -1);  // index 12 is no item
  // 3 rows of 40 do not fit 80 pixels: the bar shows and scrolls by 10 pixels a line.
  EXPECT_TRUE(grid->VertScrollBar()->Visible());
  EXPECT_EQ(grid->VertScrollBar()->Total(), 120);
  EXPECT_EQ(grid->VertScrollBar()->LineStep, 10);
  // Selecting a cell below the view scrolls it in.
  int changes = 0;
  grid->OnSelectionChange = [&](TObject*) { ++changes; };
  grid->SetSelected(11);
  // Item 11 lies in the third row, from 80 to 120. The view is 80 high, so 40 is the smallest
  // position that shows the row whole.
  EXPECT_EQ(grid->VertScrollBar()->Position(), 40);
  // The same point as before the scrolling: 41 + 40 = 81 now falls in row 2, hence 2 * 5 + 1 = 11.
  EXPECT_EQ(at(45, 41), 11);
  grid->SetSelected(11);
  // Selecting the item that is already selected raises no event.
  EXPECT_EQ(changes, 1);
  // An update holds the range until its end.
  grid->BeginUpdate();
  grid->Clear();
  // Even an explicit recalculation inside the update must leave the old total of 120. The emptied
  // list takes effect at EndUpdate.
  grid->Recalculate();
  EXPECT_EQ(grid->VertScrollBar()->Total(), 120);
  grid->EndUpdate();
  EXPECT_EQ(grid->VertScrollBar()->Total(), 0);
  EXPECT_FALSE(grid->VertScrollBar()->Visible());
  EXPECT_EQ(grid->Selected(), -1);
}

TEST_F(ImageListTest, MouseDownSelectsTheCellUnderThePointer) {
  TKRImageList* grid = MakeGrid(7);
  const plat::TRect cell = grid->CellRect(6);
  // The back end takes screen points while CellRect gives client ones, so the point is converted.
  // The 5 pixels put it well inside the cell.
  const plat::TPoint p = grid->ClientPanel()->ClientToScreen({cell.Left + 5, cell.Top + 5});
  Backend->MouseDown(p, 1);  // any button
  Backend->MouseUp(p, 1);
  Run();
  EXPECT_EQ(grid->Selected(), 6);
}

// --- The extended import's controls -------------------------------------------------------------

TEST_F(ImageBrowserTest, ImportFrameCountAndDirectionStayInStepWithTheControls) {
  auto dialog = std::make_unique<TKRImageImportDialog>();
  dialog->SetParent(Desktop.get());
  // The values a new dialog offers before anything is loaded or typed: three frames side by side,
  // 5 frames a second and the first kind.
  EXPECT_EQ(dialog->FrameCount(), 3);
  EXPECT_TRUE(dialog->Horizontal());
  EXPECT_TRUE(dialog->HorizontalButton()->Checked());
  EXPECT_EQ(dialog->FpsField()->Text().Text(), "5");
  EXPECT_EQ(dialog->KindBox()->GetItemIndex(), 0);
  struct {
    const char* Text;
    // Zero, a negative number, letters and an empty text all become 1, and the field is rewritten
    // with the count in use. The valid 7 at the end shows that the field still accepts input after
    // bad values.
    std::int32_t Count;
  } counts[] = {{"4", 4}, {"0", 1}, {"-2", 1}, {"abc", 1}, {"", 1}, {"7", 7}};
  for (const auto& c : counts) {
    Type(dialog->FramesField(), c.Text);
    EXPECT_EQ(dialog->FrameCount(), c.Count) << c.Text;
    EXPECT_EQ(dialog->FramesField()->Text().Text(), std::to_string(c.Count)) << c.Text;
  }
  // The two buttons exclude each other, and the direction follows the one that is checked.
  dialog->VerticalButton()->SetChecked(true);
  EXPECT_FALSE(dialog->Horizontal());
  EXPECT_FALSE(dialog->HorizontalButton()->Checked());

  // Confirming without a picture, or with a rate that is no number, keeps the dialog open.
  EXPECT_THROW(dialog->ApplyValues(), EKRException);
  auto strip = std::make_unique<TKRImage>();
  // A picture 4 wide and 8 high. Cut top to bottom into two, it gives frames 4 high, whereas a cut
  // left to right would keep the height at 8.
  TCellHolder cell = test::MakeSolidCell({4, 8, 1}, test::Bgra(9, 9, 9, 255));
  strip->AddFrame()->LoadFromCell(cell.get());
  ExportImageFile(*strip, Path("s.bmp"), 90);
  dialog->LoadFile(Path("s.bmp"));
  Type(dialog->FpsField(), "fast");
  EXPECT_ANY_THROW(dialog->ApplyValues());
  // The failed attempts leave no result behind. The same dialog then succeeds once the rate is a
  // number.
  EXPECT_EQ(dialog->ResultCell(), nullptr);
  Type(dialog->FpsField(), "12");
  dialog->SetFrameCountText("2");
  dialog->ApplyValues();
  TKRBitmap result;
  result.LoadFromCell(dialog->ResultCell());
  EXPECT_EQ(result.FrameCount(), 2);
  EXPECT_EQ(result.Height(), 4);  // cut top to bottom
  EXPECT_EQ(std::int32_t{result.Info().FrameRate}, 12);
  EXPECT_EQ(dialog->ResultName(), "s");
}

TEST_F(ImageBrowserTest, ImportRefusesFramesOfNoPixelsAndPaintsAnyCountAtOnce) {
  auto dialog = std::make_unique<TKRImageImportDialog>();
  dialog->SetParent(Desktop.get());
  dialog->SetLayoutVisible(true);
  auto strip = std::make_unique<TKRImage>();
  TCellHolder cell = test::MakeSolidCell({6, 4, 1}, test::Bgra(9, 9, 9, 255));
  strip->AddFrame()->LoadFromCell(cell.get());
  ExportImageFile(*strip, Path("s.bmp"), 90);
  dialog->LoadFile(Path("s.bmp"));
  // For the 6 x 4 picture the largest allowed count is the side being cut: 6 across and 4 down,
  // both giving frames of one pixel. One more would leave frames of no pixels and is refused. Two
  // thousand million still fits the 32-bit count, so it arrives as typed and is not turned into 1.
  struct {
    const char* Count;
    bool Horizontal;
    bool Refused;
  } cases[] = {
      {"6", true, false},  {"7", true, true},  {"4", false, false},
      {"5", false, true},  {"2000000000", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    dialog->SetHorizontal(c.Horizontal);
    Type(dialog->FramesField(), c.Count);
    // The split lines of a count above the picture's side all fall on its edge: drawn once.
    dialog->PictureBox()->Repaint();
    if (c.Refused) {
      // The message repeats the typed count, which also shows that the field did not change it on
      // the way.
      EXPECT_THROW_MSG(dialog->ApplyValues(), EKRException,
                       std::string("Недопустимое число кадров: ") + c.Count);
    } else {
      dialog->ApplyValues();
      TKRBitmap result;
      result.LoadFromCell(dialog->ResultCell());
      EXPECT_EQ(result.Width(), c.Horizontal ? 1 : 6);  // frames of one pixel
      EXPECT_EQ(result.Height(), c.Horizontal ? 4 : 1);
    }
  }
}

}  // namespace
}  // namespace kr
