// The image browser: store tree, picture grid, preview and the folder and picture commands.
#include "ui/dialogs/image_dialog.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/files/engine_paths.h"
#include "foundation/registry/config_store.h"
#include "foundation/text/string_tools.h"
#include "platform/format.h"
#include "platform/gui/application.h"
#include "platform/gui/hooks.h"
#include "platform/gui/keys.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/edit.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/dialogs/prop_dialogs.h"
#include "ui/extctrls/splitter.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/images/image_import.h"
#include "ui/images/image_stores.h"
#include "ui/trees/tree_search.h"

namespace kr {

namespace {

constexpr const char* kImportFilter =
    "Все изображения (*.ico; *.bmp; *.jpg; *.png; *.kri)|*.ICO;*.BMP;*.JPG;*.JPEG;*.PNG;*.KRI|"
    "Все файлы (*.*)|*.*";

// The registered store of the index; nullptr for none.
TImageCustomStore* StoreOf(std::int32_t index) {
  // Store indexes count from 1. The 0 that ItemStore gives for no item therefore ends as nullptr,
  // which the callers test for.
  return index >= 1 && index <= ImageMan().StoreCount() ? ImageMan().GetStore(index) : nullptr;
}

// The last part of a store name (the name without its folders).
std::string StoreItemName(std::string_view name) {
  // "icons\add" gives "add"; a name without a separator comes back whole.
  const std::size_t at = name.find_last_of('\\');
  return std::string(at == std::string_view::npos ? name : name.substr(at + 1));
}

// Runs the store enumeration of a folder, closed also when it fails. A folder the store cannot
// list (a store never written has no root yet) shows as empty rather than failing the window.
template <class Visit>
void EnumerateFolder(TImageCustomStore& store, const std::string& folder, Visit visit) {
  // One record carries the position from FindFirst through FindNext to FindClose. The visitor runs
  // inside the try as well, so a plat::Exception it lets out also ends the listing, and the
  // entries visited before it stay.
  TImageItemEnumRec rec;
  try {
    store.FindFirst(folder, rec);
    while (store.FindNext(rec)) visit(rec);
  } catch (const plat::Exception&) {
  }
  store.FindClose(rec);
}

}  // namespace

// --- TKRPaintBox ---

TKRPaintBox::TKRPaintBox(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetOptions(Options() | poFullRepaint);
}

void TKRPaintBox::PaintFrame(plat::TCanvas& canvas) {
  // The base frame goes first so that the handler's drawing lands on top of it.
  TKRCustomPanel::PaintFrame(canvas);
  if (OnPaint) OnPaint(canvas);
}

// --- TKRImageDialog ---

TKRImageDialog::TKRImageDialog(plat::TComponent* owner) : TKRCustomDialog(owner) {
  // SaveState and LoadState test this flag before they touch the store, folder and picture values.
  KeepState = true;
  GetCaption()->SetText("Изображения");
  GetIcon()->SetImageAddr("image");
  SetBounds(Left(), Top(), 640, 480);

  ActionSimpleImport = TKRAction::Create(this, [this](TObject*) { SimpleImport(); }, "image",
                                         "Простой импорт", "Простой импорт", "Импорт");
  ActionImport = TKRAction::Create(this, [this](TObject*) { ExtendedImport(); },
                                   "image:::::idea", "Импорт", "Импорт", "Импорт");
  ActionExport = TKRAction::Create(this, [this](TObject*) { Export(); }, "image:::::place",
                                   "Экспорт", "Экспорт", "Экспорт");
  ActionCreateFolder = TKRAction::Create(this, [this](TObject*) { CreateFolder(); },
                                         "folder:::::add", "Создать папку", "Создать папку",
                                         "Папки");
  ActionDeleteFolder = TKRAction::Create(this, [this](TObject*) { DeleteFolder(); },
                                         "folder:::::delete", "Удалить папку", "Удалить папку",
                                         "Папки");
  ActionDeletePicture = TKRAction::Create(this, [this](TObject*) { DeletePicture(); },
                                          "image:::::delete", "Удалить изображение",
                                          "Удалить изображение", "Изображения");
  ActionStatistics = TKRAction::Create(this, [this](TObject*) { ShowStatistics(); }, "res>help",
                                       "Статистика", "Показать статистику", "Статистика");

  // The content: the info line at the very top, the tool bar, then the tree and preview column
  // beside the grid.
  {
    TLayoutSaver saved;
    FInfoLine = LayoutAddEdit("", ckLeft);
    FInfoLine->SetOptions(FInfoLine->Options() | poReadOnly);
    TKRToolBar* toolBar = LayoutAddToolBar(false, bskSmallFlat, -1);
    for (TKRAction* action : {ActionSimpleImport, ActionImport, ActionExport, ActionCreateFolder,
                              ActionDeleteFolder, ActionDeletePicture, ActionStatistics}) {
      toolBar->AddActionButton(action);
    }
    // The row is kept because the nested layouts below each become the current one. Going back to
    // it after the preview panel puts the splitter and the grid beside the tree column instead of
    // inside the panel.
    TKRLayout* row = LayoutBeginNested(loHorizontal, 0, -1);
    LayoutBeginNested(loVertical, 0, -1);
    FTree = LayoutAddTree(false, "", ckLeft);
    FTree->SetShowGrayRows(true);
    FTreeSplitter = LayoutAddSpacer(true);
    TKRPanel* sunken = LayoutAddControl<TKRPanel>();
    sunken->SetFrame(fsSunken);
    sunken->SetColor(0xFFFFFF);
    LayoutBegin(sunken, loVertical, 0, 0);
    FPreviewBox = LayoutAddControl<TKRPaintBox>();
    FPreviewBox->SetColor(0xFFFFFF);
    FPreviewBox->SetFrameWidth(0);
    FPreviewBox->OnPaint = [this](plat::TCanvas& canvas) { PaintPreview(canvas); };
    SetCurrentLayout(row);
    FGridSplitter = LayoutAddSpacer(true);
    FGrid = LayoutAddControl<TKRImageList>();
  }
  StoredControls.push_back(FTreeSplitter);
  StoredControls.push_back(FGridSplitter);

  // A chain starts here: a new tree selection refills the grid, and the refill ends in
  // GridSelectionChanged, which renews the preview, the enabled actions and the info line.
  FTree->OnChange = [this](TObject*) { TreeSelectionChanged(); };
  FGrid->OnSelectionChange = [this](TObject*) { GridSelectionChanged(); };
  FGrid->OnItemDblClick = [this](TObject*) { ActionOk->Execute(); };
  FGrid->OnItemChar = [this](TObject*, char& key) {
    if (key == 27) return;  // Escape stays the dialog's cancel
    // The key is cleared to mark it as used up; any character other than Escape that arrives here
    // acts as OK.
    key = 0;
    ActionOk->Execute();
  };
  FGrid->OnItemKey = [this](TObject*, std::uint16_t& key, plat::TShiftState shift) {
    // Delete with a modifier key held is left alone. The action's enabled state is tested because
    // this path calls the method directly instead of executing the action.
    if (key == plat::VK_DELETE && shift == 0) {
      key = 0;
      if (ActionDeletePicture->Enabled()) DeletePicture();
    }
  };

  // The menus are built on the same action objects as the tool bar, so UpdateActions governs both
  // with one call.
  FFolderMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateHeader(FFolderMenu, "Папка");
  TKRMenuItem::CreateForAction(FFolderMenu, ActionCreateFolder);
  TKRMenuItem::CreateForAction(FFolderMenu, ActionDeleteFolder);
  TKRMenuItem::CreateSeparator(FFolderMenu);
  TKRMenuItem::CreateForAction(FFolderMenu, ActionSimpleImport);
  TKRMenuItem::CreateForAction(FFolderMenu, ActionImport);
  TKRMenuItem::CreateForAction(FFolderMenu, ActionExport);
  FTree->SetPopupMenu(FFolderMenu);

  FPictureMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateHeader(FPictureMenu, "Изображение");
  TKRMenuItem::CreateForAction(FPictureMenu, ActionDeletePicture);
  FCopyItem = TKRMenuItem::CreateWithImage(FPictureMenu, nullptr, "Скопировать", ":::image::image");
  // The copy entries mirror the folder tree and hold pointers to its items, so they are made anew
  // each time the menu opens.
  FPictureMenu->OnPopup = [this](TObject*) { RebuildCopyMenu(); };
  FGrid->SetPopupMenu(FPictureMenu);

  FPreviewTimer = std::make_unique<plat::TTimer>();
  // The timer stays off until GridSelectionChanged finds a picture with at least two frames.
  FPreviewTimer->SetEnabled(false);
  FPreviewTimer->OnTimer = [this](TObject*) { PreviewTick(); };
  UpdateActions();
}

TKRImageDialog::~TKRImageDialog() {
  // The timer goes first so that no tick reaches a preview that is being taken down.
  FPreviewTimer.reset();
  // The statistics window may belong to the main form and outlive this dialog; its notification
  // holds a pointer to this object and has to be withdrawn.
  if (FStateDialog) FStateDialog->RemoveFreeNotification(this);
  // Saved while the controls still stand (the base would save after they are gone).
  BeforeDestruction();
  // Both handlers call into this object, so they are detached before the controls go and can no
  // longer report a selection change to it.
  if (FTree) FTree->OnChange = nullptr;
  if (FGrid) FGrid->OnSelectionChange = nullptr;
}

// When no index is added, FillTree shows all registered stores.
void TKRImageDialog::AddStoreIndex(std::int32_t storeIndex) { FStores.push_back(storeIndex); }

std::unique_ptr<TKRImage> TKRImageDialog::SelectedImage() const {
  TKRImageListItem* item = FGrid->SelectedItem();
  // The caller owns the clone, so it stays valid after the grid is refilled or the dialog closed.
  return item ? item->Image().Clone() : nullptr;
}

std::int32_t TKRImageDialog::ItemStore(TKRCustomTreeItem* item) {
  // Zero means no store. Otherwise the climb ends at the top item, whose Data holds the index that
  // FillTree put there.
  if (!item) return 0;
  while (item->GetParentItem()) item = item->GetParentItem();
  return static_cast<std::int32_t>(item->Data);
}

std::string TKRImageDialog::ItemPath(TKRCustomTreeItem* item) {
  std::string path;
  // The path grows from the leaf upwards: for "small" inside "icons", "small" is taken first and
  // "icons" is then put before it. The loop stops below the top item, as that one stands for the
  // store and is no part of the path.
  for (; item && item->GetParentItem(); item = item->GetParentItem()) {
    auto* treeItem = dynamic_cast<TKRTreeItem*>(item);
    path = JoinKeyPath(treeItem ? treeItem->Text() : std::string(), path);
  }
  return path;
}

std::int32_t TKRImageDialog::CurrentStore() const { return ItemStore(FTree->FirstSelected()); }

std::string TKRImageDialog::CurrentPath() const { return ItemPath(FTree->FirstSelected()); }

TImageCustomStore* TKRImageDialog::CurrentStoreObject() const {
  return StoreOf(CurrentStore());
}

// --- Tree and grid ---

void TKRImageDialog::AddFolders(TKRCustomTreeItem* parent, TImageCustomStore& store,
                                const std::string& path, int depth, int& room) {
  // A store whose folders list themselves (an empty key name in a damaged file, a link back up)
  // would nest without end: the tree stops at a depth and a size no real collection reaches.
  if (depth >= kImageFolderDepth) return;
  // The names are gathered first and descended into afterwards, so one enumeration is closed
  // before the next level opens its own.
  std::vector<std::string> folders;
  EnumerateFolder(store, path, [&](const TImageItemEnumRec& rec) {
    // A name that is empty or holds the separator names another folder (or this one) again.
    if (rec.IsFolder && !rec.Name.empty() && rec.Name.find('\\') == std::string::npos) {
      folders.push_back(rec.Name);
    }
  });
  for (const std::string& name : folders) {
    if (room <= 0) return;
    // The counter is shared by reference through the whole recursion, so it limits the items of a
    // store in total, not those of one level.
    --room;
    auto* item = new TKRTreeItem(parent, "", name);
    AddFolders(item, store, path + "\\" + name, depth + 1, room);
  }
}

void TKRImageDialog::FillTree() {
  FTree->BeginUpdate();
  try {
    FTree->Items()->Clear();
    std::vector<std::int32_t> stores = FStores;
    // An empty list means every registered store, numbered from 1. The local copy leaves FStores
    // empty, so stores registered later appear at the next fill.
    if (stores.empty()) {
      for (std::int32_t i = 1; i <= ImageMan().StoreCount(); ++i) stores.push_back(i);
    }
    for (std::int32_t index : stores) {
      TImageCustomStore* store = StoreOf(index);
      if (!store) continue;
      auto* top = new TKRTreeItem(FTree, "", store->GetName());
      // ItemStore reads this index back for every item below, which is why folder items need no
      // Data of their own.
      top->Data = index;
      // Each store gets the full allowance, so a very large one does not crowd out those after it.
      int room = kImageFolderItems;
      AddFolders(top, *store, "", 0, room);
    }
  } catch (...) {
    // The update bracket has to be closed on the failing path too, before the error travels on.
    FTree->EndUpdate();
    throw;
  }
  FTree->EndUpdate();
}

void TKRImageDialog::FillGrid() {
  UpdateActions();
  FGrid->BeginUpdate();
  try {
    FGrid->Clear();
    const std::int32_t storeIndex = CurrentStore();
    TImageCustomStore* store = CurrentStoreObject();
    if (store) {
      const std::string path = CurrentPath();
      EnumerateFolder(*store, path, [&](const TImageItemEnumRec& rec) {
        if (rec.IsFolder) return;
        auto image = std::make_unique<TKRImage>();
        const std::string name = JoinKeyPath(path, rec.Name);
        TCellHolder cell;
        try {
          cell = store->ReadImage(name);
        } catch (const plat::Exception&) {
          // A picture that cannot be read shows as an empty cell.
        }
        switch (CellKind(cell.get())) {
          case kCellBitmap:
            // A plain bitmap is shown through its address, made of store index and full name,
            // while a composite image is unpacked from the cell just read.
            image->AddFrame()->SetAddress(MakeImageAddress(storeIndex, name));
            break;
          case kCellImage:
            try {
              image->LoadFromCell(cell.get());
            } catch (const plat::Exception&) {
              image->Clear();  // a damaged stored image shows nothing
            }
            break;
          default:
            break;  // an unknown kind shows nothing
        }
        // The item is added even when nothing could be loaded, so a broken picture still takes a
        // cell and can be selected and deleted. Its info keeps the bare name; the commands join it
        // with the current folder path when they go back to the store.
        FGrid->AddItem(std::move(image), std::make_unique<TIconInfo>(rec.Name, storeIndex));
      });
    }
  } catch (...) {
    FGrid->EndUpdate();
    // This runs after a failure as well, so that the preview and the info line do not go on
    // showing a picture of the previous folder.
    GridSelectionChanged();
    throw;
  }
  FGrid->EndUpdate();
  GridSelectionChanged();
}

TKRCustomTreeItem* TKRImageDialog::FindFolderItem(std::int32_t storeIndex,
                                                  const std::string& path) const {
  // The wanted path passes through the same joining function that ItemPath uses, so that both
  // sides of the comparison have one form.
  const std::string wanted = JoinKeyPath("", path);
  for (int i = 0; i < FTree->Items()->Count(); ++i) {
    TKRCustomTreeItem* top = FTree->Items()->GetItem(i);
    if (top->Data != storeIndex) continue;
    // The walk starts at the store's top item and follows the tree's item order, which runs on
    // into the next store; the check below ends it there.
    for (TKRCustomTreeItem* item = top; item; item = item->NextItem()) {
      if (item != top && ItemStore(item) != storeIndex) break;  // past this store's items
      if (ItemPath(item) == wanted) return item;
    }
  }
  return nullptr;
}

void TKRImageDialog::UpdateActions() {
  TKRCustomTreeItem* folder = FTree ? FTree->FirstSelected() : nullptr;
  const bool hasFolder = folder != nullptr;
  const bool hasPicture = FGrid && FGrid->SelectedItem() != nullptr;
  ActionSimpleImport->SetEnabled(hasFolder);
  ActionImport->SetEnabled(hasFolder);
  ActionExport->SetEnabled(hasFolder);
  ActionCreateFolder->SetEnabled(hasFolder);
  // A store's top item is refused: deleting its empty path would delete the whole store.
  ActionDeleteFolder->SetEnabled(hasFolder && folder->GetParentItem() != nullptr);
  ActionDeletePicture->SetEnabled(hasPicture);
  // OK needs both a selected picture and a modal run, since a browser opened without one has no
  // caller waiting for a choice.
  if (ActionOk) ActionOk->SetEnabled(hasPicture && IsModal());
}

void TKRImageDialog::TreeSelectionChanged() { FillGrid(); }

void TKRImageDialog::GridSelectionChanged() {
  TKRImageListItem* item = FGrid->SelectedItem();
  // The timer stops before the preview is exchanged and starts again below if the new picture has
  // frames to step through.
  FPreviewTimer->SetEnabled(false);
  if (item) {
    // The preview works on a clone because PaintPreview switches its frame; the grid's own picture
    // is not moved along with it.
    FPreview = item->Image().Clone();
    FPreviewFrame = 0;
    FPreviewDirection = 1;
    TImagePart* first = FPreview->IsEmpty() ? nullptr : FPreview->GetFrame(0);
    const TKRBitmapInfo info = first ? first->BitmapInfo() : TKRBitmapInfo{};
    if (info.FrameCount >= 2) {
      const bool timed = info.FrameRate > 0 && info.AnimationMode != 0;
      // The interval is in milliseconds: a rate of 25 gives 1000 / 25 = 40. A picture with several
      // frames but no rate, or with mode 0, steps once a second.
      FPreviewTimer->SetInterval(timed ? 1000 / static_cast<std::uint32_t>(info.FrameRate) : 1000);
      FPreviewTimer->SetEnabled(true);
    }
  } else {
    FPreview.reset();
  }
  FPreviewBox->Invalidate();
  UpdateActions();
  UpdateInfoLine();
}

void TKRImageDialog::UpdateInfoLine() {
  std::string text;
  TKRImageListItem* item = FGrid->SelectedItem();
  if (FPreview && item) {
    TImageCustomStore* store = StoreOf(item->Info().StoreIndex);
    TImagePart* first = FPreview->IsEmpty() ? nullptr : FPreview->GetFrame(0);
    const TKRBitmapInfo info = first ? first->BitmapInfo() : TKRBitmapInfo{};
    // A 32 by 16 picture "add" in a store with the prefix "res" reads "res>add, 32x16". If the
    // store is not found, the part before ">" stays empty.
    text = plat::Format("%s>%s, %dx%d", {store ? store->Prefix : std::string(),
                                          item->Info().Name, info.Width, info.Height});
  }
  FInfoLine->SetTextSilently(text);
}

// --- Preview ---

plat::TRect TKRImageDialog::PreviewRect(const plat::TRect& box, std::int32_t w, std::int32_t h) {
  // Five pixels stay free on each side. A box of 110 by 60 leaves 100 by 50; a 100 by 100 picture
  // then gets the factor min(1, 0.5) = 0.5 and lands at 30, 5, 80, 55.
  const plat::TRect inner{box.Left + 5, box.Top + 5, box.Right - 5, box.Bottom - 5};
  double factor = 0;
  if (w >= 1 && h >= 1) {
    // The smaller ratio lets the whole picture fit with its proportions kept. It has no upper
    // limit, so small pictures are enlarged.
    factor = std::min(static_cast<double>(inner.Right - inner.Left) / w,
                      static_cast<double>(inner.Bottom - inner.Top) / h);
    // A box narrower than the two margins gives a negative ratio, which becomes 0 and so an empty
    // rectangle instead of a mirrored one.
    factor = std::max(0.0, factor);
  }
  const auto tw = static_cast<std::int32_t>(std::trunc(w * factor));
  const auto th = static_cast<std::int32_t>(std::trunc(h * factor));
  const std::int32_t cx = (inner.Left + inner.Right) / 2;
  const std::int32_t cy = (inner.Top + inner.Bottom) / 2;
  // The far edges are counted from the near ones, not from the centre, so an odd size keeps its
  // last pixel: a width of 51 runs from cx - 25 to cx + 26.
  return {cx - tw / 2, cy - th / 2, cx - tw / 2 + tw, cy - th / 2 + th};
}

void TKRImageDialog::PaintPreview(plat::TCanvas& canvas) {
  if (!FPreview || FPreview->IsEmpty()) return;
  TImagePart* first = FPreview->GetFrame(0);
  const TKRBitmapInfo info = first->BitmapInfo();
  const plat::TRect target = PreviewRect(FPreviewBox->GetClientRect(), info.Width, info.Height);
  try {
    if (FPreviewFrame < info.FrameCount) first->SetFrame(FPreviewFrame);
  } catch (const plat::Exception&) {
    // A frame the picture does not hold leaves the current one.
  }
  FPreview->Draw(canvas, target);
  // The frame number is written without a filled background so that it does not cover the picture;
  // the brush is set back to solid for whatever draws next.
  canvas.Brush.Style = plat::bsClear;
  canvas.TextOut(5, 5, std::to_string(FPreviewFrame));
  canvas.Brush.Style = plat::bsSolid;
}

void TKRImageDialog::PreviewTick() {
  if (!FPreview || FPreview->IsEmpty()) return;
  const TKRBitmapInfo info = FPreview->GetFrame(0)->BitmapInfo();
  const std::int32_t frames = info.FrameCount;  // a copy: std::max binds references
  const std::int32_t count = std::max(1, frames);
  // Modes below 2 run in a circle: three frames show as 0, 1, 2, 0, 1.
  if (info.AnimationMode < 2) {
    FPreviewFrame = FPreviewFrame + 1 >= count ? 0 : FPreviewFrame + 1;
  } else {
    // The other modes run back and forth: three frames show as 0, 1, 2, 1, 0, 1. The direction
    // turns on reaching an end, so an end frame is shown for one tick and not two.
    FPreviewFrame += FPreviewDirection;
    if (FPreviewFrame <= 0) {
      FPreviewFrame = 0;
      FPreviewDirection = -FPreviewDirection;
    } else if (FPreviewFrame >= count - 1) {
      FPreviewFrame = count - 1;
      FPreviewDirection = -FPreviewDirection;
    }
  }
  FPreviewBox->Invalidate();
}

// --- Showing and the remembered values ---

void TKRImageDialog::LoadValues() {
  std::string stores;
  for (std::int32_t index : FStores) AddWithSeparator(stores, std::to_string(index), "_");
  // The name carries the store indexes, so browsers over different stores are named apart: stores
  // 1 and 3 give "TKRImageDialog_1_3".
  SetName(plat::Format("%s_%s", {std::string("TKRImageDialog"), stores}));
  if (!IsModal()) {
    // Without a modal run there is no choice to hand back, so OK disappears and the cancel button
    // reads as a close button.
    ActionOk->SetVisible(false);
    ActionOk->SetEnabled(false);
    ActionCancel->SetCaption("Закрыть");
  }
  FillTree();
  UpdateActions();
  FillGrid();
  // Selecting the first store fires the tree's change handler, which fills the grid again, this
  // time with that store's pictures.
  if (!FTree->FirstSelected() && FTree->Items()->Count() > 0) {
    FTree->SelectItem(FTree->Items()->GetItem(0));
  }
  TKRCustomDialog::LoadValues();
}

void TKRImageDialog::ShowingChanged() {
  TKRCustomDialog::ShowingChanged();
  if (Showing() && !IsDestroying() && FGrid->CanFocus()) FGrid->SetFocus();
}

void TKRImageDialog::SaveState(TConfigStore& store) {
  TKRCustomDialog::SaveState(store);
  if (!KeepState) return;
  store.WriteCell("Store", IntegerToCell(CurrentStore()));
  store.WriteCell("Path", StringToCell(CurrentPath()));
  // The picture is remembered by its position in the grid, not by its name.
  store.WriteCell("Image", IntegerToCell(FGrid->Selected()));
}

void TKRImageDialog::LoadState(TConfigStore& store) {
  TKRCustomDialog::LoadState(store);
  if (!KeepState) return;
  PConstCell storeCell = store.ReadCell("Store");
  if (!storeCell) return;
  const std::int32_t storeIndex = CellToInteger(storeCell);
  PConstCell pathCell = store.ReadCell("Path");
  if (!pathCell) return;
  const std::string path = CellToString(pathCell);
  // The search needs the tree already filled. A folder that is gone since the state was saved is
  // not found, and the selection stays as it is.
  if (TKRCustomTreeItem* item = FindFolderItem(storeIndex, path)) {
    item->ExpandParents();
    FTree->SelectItem(item);
  }
  // This comes after the folder is selected: the selection refills the grid, and the saved
  // position counts within that new content.
  if (PConstCell imageCell = store.ReadCell("Image")) FGrid->SetSelected(CellToInteger(imageCell));
}

// --- Commands ---

void TKRImageDialog::SimpleImport() {
  TImageCustomStore* store = CurrentStoreObject();
  if (!store) return;
  plat::TFileDialogOptions options;
  options.Title = "Импорт изображения";
  options.Filter = kImportFilter;
  std::vector<std::string> files;
  if (!plat::ExecuteOpenFilesDialog(options, files)) return;
  const std::string path = CurrentPath();
  std::unique_ptr<TKRProgressDialog> progress(TKRProgressDialog::CreateShown("Подождите..."));
  progress->SetTotal(static_cast<std::int32_t>(files.size()));
  for (std::size_t i = 0; i < files.size(); ++i) {
    try {
      TCellHolder cell = TKRImageImport::LoadImageFile(files[i]);
      store->WriteImage(cell.get(), JoinKeyPath(path, ExtractFileTitle(files[i])));
    } catch (const plat::Exception&) {
      // A file that cannot be read or written is skipped.
    }
    // Skipped files count as done too, so the bar reaches its total whatever happens to single
    // files.
    progress->SetDone(static_cast<std::int32_t>(i + 1));
  }
  progress.reset();
  FillGrid();
}

void TKRImageDialog::ExtendedImport() {
  TImageCustomStore* store = CurrentStoreObject();
  if (!store) return;
  auto dialog = std::make_unique<TKRImageImportDialog>();
  dialog->SetParent(Parent());
  dialog->SetTarget(ActionImport->SourceObject());
  if (dialog->ShowModal() != mrOk) return;
  // The cell and the name are read from the dialog, so the write has to come before the dialog is
  // released. A failing write raises to the caller, unlike in SimpleImport, where one bad file
  // must not stop the rest.
  store->WriteImage(dialog->ResultCell(), JoinKeyPath(CurrentPath(), dialog->ResultName()));
  dialog.reset();
  FillGrid();
}

void TKRImageDialog::Export() {
  std::string folder;
  if (!plat::ExecuteSelectFolder("Укажите папку для выгрузки икон", folder)) return;
  const std::string path = CurrentPath();
  // The loop goes over the grid's items, so it covers the pictures of the selected folder without
  // its sub-folders. An error ends the export, and the files written up to then remain.
  for (int i = 0; i < FGrid->Count(); ++i) {
    TKRImageListItem* item = FGrid->GetItem(i);
    if (item->Image().IsEmpty()) continue;  // nothing stored to write
    // The picture's own stored cell: for a stored picture it is its first part's; a stored
    // composite icon's first part is only one of its layers, kept inside it without a store.
    TImageCustomStore* store = StoreOf(item->Info().StoreIndex);
    if (!store) RaiseErrorFmt("Некорректный ID=%d", {item->Info().StoreIndex});
    TCellHolder cell = store->ReadImage(JoinKeyPath(path, item->Info().Name));
    SaveCellToFile(cell.get(), plat::Format("%s\\%s.kri",
                                            {folder, ExtractFileTitle(item->Info().Name)}));
  }
}

void TKRImageDialog::CreateFolder() {
  TImageCustomStore* store = CurrentStoreObject();
  TKRCustomTreeItem* parent = FTree->FirstSelected();
  if (!store || !parent) return;
  std::string text;
  if (!ShowInputDialog("Введите название папки", "", text, ActionCreateFolder->SourceObject(),
                       idoNonEmpty)) {
    return;
  }
  // One tree item stands for one folder: a "\" in the name would make or, later, delete another
  // folder than the item shows (a name of "\" alone names the selected folder itself).
  if (text.find('\\') != std::string::npos) RaiseErrorFmt("Недопустимое имя папки \"%s\"", {text});
  // The store goes first: if it refuses, the error leaves before the tree has gained an item for a
  // folder that does not exist.
  store->CreateFolder(JoinKeyPath(CurrentPath(), text));
  auto* item = new TKRTreeItem(parent, "", text);
  parent->SetExpanded(true);
  FTree->SelectItem(item);
}

void TKRImageDialog::DeleteFolder() {
  TKRCustomTreeItem* item = FTree->FirstSelected();
  // A store's top item stands for the whole store: never deleted from here.
  if (!item || !item->GetParentItem()) return;
  // The path is worked out while the item still stands in the tree, and from the item itself, as
  // CurrentPath would have nothing to go by once the selection is cleared.
  const std::string path = ItemPath(item);
  TImageCustomStore* store = StoreOf(ItemStore(item));
  // Clearing the selection empties the grid and the preview through the change handler, which lets
  // go of the folder's pictures; the store refuses to delete those still shown.
  FTree->ClearSelection();
  try {
    if (store) store->DeleteFolder(path);
  } catch (...) {
    // Refused (a picture of it is shown elsewhere): the folder stays selected with its pictures.
    FTree->SelectItem(item);
    throw;
  }
  // The tree item goes last, after the store has accepted, so that the catch above still has an
  // item to select.
  delete item;
  UpdateActions();
}

void TKRImageDialog::DeletePicture() {
  const int index = FGrid->Selected();
  TKRImageListItem* item = FGrid->SelectedItem();
  if (!item) return;
  // Store index and name are copied out here because the item they come from is removed before the
  // store is asked.
  const std::int32_t storeIndex = item->Info().StoreIndex;
  const std::string name = JoinKeyPath(CurrentPath(), item->Info().Name);
  // The grid's own reference goes first: the store refuses deleting a picture that is shown.
  FGrid->DeleteItem(index);
  TImageCustomStore* store = StoreOf(storeIndex);
  if (!store) return;
  try {
    store->DeleteImage(name);
  } catch (...) {
    // Refused (shown elsewhere): the picture is still stored, so the grid shows it again.
    FillGrid();
    // Refilling the grid makes new items, so the selection is put back by position.
    FGrid->SetSelected(index);
    throw;
  }
}

void TKRImageDialog::ShowStatistics() {
  plat::TWinControl* mainForm = plat::Application().MainForm;
  // An earlier statistics window must no longer report here: its notification would clear
  // FStateDialog after the field already points to the new window.
  if (FStateDialog) FStateDialog->RemoveFreeNotification(this);
  FStateDialog = new TKRImageStateDialog(mainForm ? static_cast<plat::TComponent*>(mainForm)
                                                  : static_cast<plat::TComponent*>(this));
  FStateDialog->AddFreeNotification(this, [this](TKRCustomPanel*) { FStateDialog = nullptr; });
  FStateDialog->SetParent(mainForm ? mainForm : Parent());
  FStateDialog->SetTarget(ActionStatistics->SourceObject());
  FStateDialog->SetLayoutVisible(true);
}

void TKRImageDialog::CopyPictureTo(TKRCustomTreeItem* item) {
  TKRImageListItem* picture = FGrid->SelectedItem();
  TImageCustomStore* from = CurrentStoreObject();
  TImageCustomStore* to = item ? StoreOf(ItemStore(item)) : nullptr;
  if (!picture || !from || !to) return;
  // The copy keeps the picture's name and takes its folder from the target item, which may belong
  // to another store.
  const std::string name = StoreItemName(picture->Info().Name);
  TCellHolder cell = from->ReadImage(JoinKeyPath(CurrentPath(), name));
  to->WriteImage(cell.get(), JoinKeyPath(ItemPath(item), name));
}

void TKRImageDialog::AddCopyItems(TObject* menuParent, TKRCustomTreeItem* item) {
  // The cast relies on this file creating its tree items as TKRTreeItem, in FillTree, AddFolders
  // and CreateFolder.
  auto* entry = TKRMenuItem::CreateWithImage(menuParent, nullptr,
                                             static_cast<TKRTreeItem*>(item)->Text(), "folder");
  // The folder's entry serves as a sub-menu, so copying into the folder itself needs a line of its
  // own, placed before the sub-folders.
  TKRMenuItem::CreateWithImage(entry, [this, item](TObject*) { CopyPictureTo(item); },
                               "Копировать сюда", "ok");
  for (int i = 0; i < item->ChildCount(); ++i) AddCopyItems(entry, item->Child(i));
}

void TKRImageDialog::RebuildCopyMenu() {
  // The entries of the last opening go first, as their handlers may point to tree items deleted
  // since.
  FCopyItem->Clear();
  const bool enabled = FGrid->SelectedItem() != nullptr;
  FCopyItem->SetEnabled(enabled);
  if (!enabled) return;
  for (int i = 0; i < FTree->Items()->Count(); ++i) AddCopyItems(FCopyItem, FTree->Items()->GetItem(i));
}

}  // namespace kr
