// The image dialogs: the browser of the image stores (a tree of stores and folders, a grid of
// the folder's pictures, an animated preview and the folder and picture commands), the extended
// import dialog that cuts a picture strip into frames, and the statistics window of the image
// caches. The browser is a non-modal window for designers, or a modal picker that answers the
// selected picture.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gui/bitmap.h"
#include "platform/gui/timers.h"
#include "ui/controls/captioned_form.h"
#include "ui/dialogs/dialogs.h"
#include "ui/controls/scroll.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/images/image.h"

namespace kr {

class TKRImageList;
class TKREdit;
class TCustomCache;
class TKRTree;
class TKRCustomTreeItem;
class TKRPopupMenu;
class TKRMenuItem;
class TKRData;
class TKRCheckBox;
class TKRRadioButton;
class TKRComboBox;
class TKRScrollBox;
class TKRSpacer;
class TImageCustomStore;

// A panel painted by its owner (the preview and the import dialog's picture).
class TKRPaintBox : public TKRCustomPanel {
 public:
  explicit TKRPaintBox(plat::TComponent* owner = nullptr);
  std::function<void(plat::TCanvas& canvas)> OnPaint;
  void PaintFrame(plat::TCanvas& canvas) override;
};

// A picture of the grid: its name inside its folder and its store.
class TIconInfo : public TObject {
 public:
  TIconInfo(std::string name, std::int32_t storeIndex)
      : Name(std::move(name)), StoreIndex(storeIndex) {}
  std::string Name;
  std::int32_t StoreIndex = 0;
};

class TKRImageListItem : public TObject {
 public:
  TKRImageListItem(TKRImageList* owner, std::unique_ptr<TKRImage> image,
                   std::unique_ptr<TIconInfo> info);
  ~TKRImageListItem() override;
  TKRImageList* Owner() const { return FOwner; }
  TKRImage& Image() const { return *FImage; }
  TIconInfo& Info() const { return *FInfo; }

 private:
  TKRImageList* FOwner;
  std::unique_ptr<TKRImage> FImage;
  std::unique_ptr<TIconInfo> FInfo;
};

// Posted by the grid to itself after a resize.
constexpr std::uint32_t WM_KR_IMAGELIST_RESIZED = 0x0400 + 4;
// The image browser shows at most this many folder levels under a store, and this many folders
// of a store in all.
constexpr int kImageFolderDepth = 32;
constexpr int kImageFolderItems = 10000;

// The grid of pictures: 40 x 40 cells in rows of as many columns as the width holds, scrolled
// vertically, one selected cell moved by the arrow keys and the mouse.
class TKRImageList : public TKRCustomScrollPanel {
 public:
  static constexpr std::int32_t kCellSize = 40;

  explicit TKRImageList(plat::TComponent* owner = nullptr);
  ~TKRImageList() override;

  int Count() const { return static_cast<int>(FItems.size()); }
  TKRImageListItem* GetItem(int index) const;
  TKRImageListItem* AddItem(std::unique_ptr<TKRImage> image, std::unique_ptr<TIconInfo> info);
  // Frees the item; the selection moves to the same index or the new last item.
  void DeleteItem(int index);
  // Frees every item; the selection becomes -1.
  void Clear();

  int Selected() const { return FSelected; }
  TKRImageListItem* SelectedItem() const;
  // Outside -1..Count - 1 selects -1.
  void SetSelected(int index);

  // Range recomputation and repainting wait while an update is open.
  void BeginUpdate();
  void EndUpdate();
  bool Updating() const { return FUpdateLock > 0; }

  int Columns();
  // The cell of an item in client-panel coordinates (scroll position applied).
  plat::TRect CellRect(int index);
  // The item under a client-panel point; -1 for none.
  int ItemAt(plat::TPoint point);
  std::int32_t ScrollPos() const;
  void MakeVisible(int index);

  plat::TNotifyEvent OnSelectionChange;
  plat::TNotifyEvent OnItemDblClick;
  // Keys not taken by the grid's own moves.
  std::function<void(TObject* sender, std::uint16_t& key, plat::TShiftState shift)> OnItemKey;
  std::function<void(TObject* sender, char& key)> OnItemChar;

  void Recalculate() override;
  void Scrolled(TKRCustomScrollBar* scrollBar, std::int32_t& newPosition) override;
  void PaintContent(plat::TCanvas& canvas) override;
  void ClientResized() override;
  void DoDblClick(const TKRClickRec& click) override;
  void WndProc(plat::TMessage& message) override;

 protected:
  void MouseDown(plat::TMouseButton button, plat::TShiftState shift, int x, int y) override;
  void MouseMove(plat::TShiftState shift, int x, int y) override;
  void KeyDown(std::uint16_t& key, plat::TShiftState shift) override;
  void KeyPress(char& key) override;
  void DoEnter() override;

 private:
  plat::TPoint ToClient(int x, int y) const;
  void RepaintCell(int index);
  std::vector<std::unique_ptr<TKRImageListItem>> FItems;
  int FSelected = -1;
  int FUpdateLock = 0;
  int FPaintedColumns = 0;
};

// One cache's figures: objects, locked ones and memory, refreshed from outside.
class TCacheInfoPanel : public TKRGroupBox {
 public:
  TCacheInfoPanel(plat::TComponent* owner, const std::string& caption, TCustomCache* cache);
  void Refresh();
  TCustomCache* Cache() const { return FCache; }
  TKREdit* UsedField() const { return FUsed; }
  TKREdit* LockField() const { return FLocked; }
  TKREdit* SizeField() const { return FSize; }

 private:
  TCustomCache* FCache;
  TKREdit* FUsed = nullptr;
  TKREdit* FLocked = nullptr;
  TKREdit* FSize = nullptr;
};

// The statistics window of the image caches, refreshed every second.
class TKRImageStateDialog : public TKRForm {
 public:
  explicit TKRImageStateDialog(plat::TComponent* owner = nullptr);
  ~TKRImageStateDialog() override;
  TCacheInfoPanel* SourcePanel() const { return FSource; }
  TCacheInfoPanel* ModifyPanel() const { return FModify; }
  TKREdit* LiveField() const { return FLive; }
  plat::TTimer* Timer() const { return FTimer.get(); }
  void Refresh();

 private:
  TCacheInfoPanel* FSource = nullptr;
  TCacheInfoPanel* FModify = nullptr;
  TKREdit* FLive = nullptr;
  std::unique_ptr<plat::TTimer> FTimer;
};


// The browser of the image stores.
class TKRImageDialog : public TKRCustomDialog {
 public:
  explicit TKRImageDialog(plat::TComponent* owner = nullptr);
  ~TKRImageDialog() override;

  // Only the listed stores are shown, in the list's order (set before showing).
  void AddStoreIndex(std::int32_t storeIndex);
  const std::vector<std::int32_t>& StoreRestriction() const { return FStores; }
  // A copy of the selected grid item's picture; nullptr without a selection.
  std::unique_ptr<TKRImage> SelectedImage() const;

  // The tree item's store index (of its top item) and folder path ("" for a top item).
  static std::int32_t ItemStore(TKRCustomTreeItem* item);
  static std::string ItemPath(TKRCustomTreeItem* item);
  std::int32_t CurrentStore() const;
  std::string CurrentPath() const;
  TImageCustomStore* CurrentStoreObject() const;

  void FillTree();
  void FillGrid();
  void UpdateActions();
  // The tree item of the store and folder path; nullptr when none.
  TKRCustomTreeItem* FindFolderItem(std::int32_t storeIndex, const std::string& path) const;

  // The commands.
  void SimpleImport();
  void ExtendedImport();
  void Export();
  void CreateFolder();
  void DeleteFolder();
  void DeletePicture();
  void ShowStatistics();
  // Writes the selected picture into the store and folder of the tree item.
  void CopyPictureTo(TKRCustomTreeItem* item);
  // Rebuilds the "Скопировать" sub-menu, as the picture menu does when it opens.
  void RebuildCopyMenu();
  void PreviewTick();

  TKRTree* Tree() const { return FTree; }
  TKRImageList* Grid() const { return FGrid; }
  TKRImage* PreviewImage() const { return FPreview.get(); }
  std::int32_t PreviewFrame() const { return FPreviewFrame; }
  std::int32_t PreviewDirection() const { return FPreviewDirection; }
  plat::TTimer* PreviewTimer() const { return FPreviewTimer.get(); }
  TKRPaintBox* PreviewBox() const { return FPreviewBox; }
  TKREdit* InfoLine() const { return FInfoLine; }
  TKRPopupMenu* FolderMenu() const { return FFolderMenu; }
  TKRPopupMenu* PictureMenu() const { return FPictureMenu; }
  TKRMenuItem* CopyMenuItem() const { return FCopyItem; }
  TKRSpacer* TreeSplitter() const { return FTreeSplitter; }
  TKRSpacer* GridSplitter() const { return FGridSplitter; }
  // The statistics window last opened (watched: nullptr once it is freed).
  TKRImageStateDialog* StateDialog() const { return FStateDialog; }

  TKRAction* ActionSimpleImport = nullptr;
  TKRAction* ActionImport = nullptr;
  TKRAction* ActionExport = nullptr;
  TKRAction* ActionCreateFolder = nullptr;
  TKRAction* ActionDeleteFolder = nullptr;
  TKRAction* ActionDeletePicture = nullptr;
  TKRAction* ActionStatistics = nullptr;

  // The preview's target rectangle inside the picture box for a w x h picture.
  static plat::TRect PreviewRect(const plat::TRect& box, std::int32_t w, std::int32_t h);

  void LoadValues() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;
  void ShowingChanged() override;

 private:
  void TreeSelectionChanged();
  void GridSelectionChanged();
  void UpdateInfoLine();
  void PaintPreview(plat::TCanvas& canvas);
  // The folders under the path as items of the parent, at most kImageFolderDepth levels deep and
  // at most `room` of them (counted down).
  void AddFolders(TKRCustomTreeItem* parent, TImageCustomStore& store, const std::string& path,
                  int depth, int& room);
  void AddCopyItems(TObject* menuParent, TKRCustomTreeItem* item);

  std::vector<std::int32_t> FStores;
  TKRTree* FTree = nullptr;
  TKRImageList* FGrid = nullptr;
  TKRPaintBox* FPreviewBox = nullptr;
  TKREdit* FInfoLine = nullptr;
  TKRSpacer* FTreeSplitter = nullptr;
  TKRSpacer* FGridSplitter = nullptr;
  TKRPopupMenu* FFolderMenu = nullptr;
  TKRPopupMenu* FPictureMenu = nullptr;
  TKRMenuItem* FCopyItem = nullptr;
  std::unique_ptr<TKRImage> FPreview;
  std::int32_t FPreviewFrame = 0;
  std::int32_t FPreviewDirection = 1;
  std::unique_ptr<plat::TTimer> FPreviewTimer;
  TKRImageStateDialog* FStateDialog = nullptr;
  bool FShownOnce = false;
};

// The extended import: a picture strip cut into frames, with transparency and animation.
class TKRImageImportDialog : public TKRCustomDialog {
 public:
  explicit TKRImageImportDialog(plat::TComponent* owner = nullptr);
  ~TKRImageImportDialog() override;

  // Reads the picture of the file (the data field shows its title).
  void LoadFile(const std::string& fileName);
  // The file choice of the data field's button.
  void ChooseFile();
  // The number text of "Кол. кадров": a number above 0, else 1.
  void SetFrameCountText(const std::string& text);
  void SetHorizontal(bool horizontal);

  plat::TBitmap* Picture() const { return FPicture.get(); }
  std::int32_t FrameCount() const { return FFrameCount; }
  bool Horizontal() const { return FHorizontal; }
  // Filled on OK.
  PConstCell ResultCell() const { return FResultCell.get(); }
  TCellHolder TakeResultCell() { return std::move(FResultCell); }
  const std::string& ResultName() const { return FResultName; }

  TKRData* FileField() const { return FFileField; }
  TKRCheckBox* AlphaBox() const { return FAlpha; }
  TKRRadioButton* HorizontalButton() const { return FHorzButton; }
  TKRRadioButton* VerticalButton() const { return FVertButton; }
  TKREdit* FramesField() const { return FFramesField; }
  TKRComboBox* KindBox() const { return FKindBox; }
  TKREdit* FpsField() const { return FFpsField; }
  TKRPaintBox* PictureBox() const { return FPictureBox; }

  void ApplyValues() override;

 private:
  void SyncControls();
  void PaintPicture(plat::TCanvas& canvas);

  std::unique_ptr<plat::TBitmap> FPicture;
  std::int32_t FFrameCount = 3;
  bool FHorizontal = true;
  TCellHolder FResultCell;
  std::string FResultName;
  bool FSyncing = false;
  TKRData* FFileField = nullptr;
  TKRCheckBox* FAlpha = nullptr;
  TKRRadioButton* FHorzButton = nullptr;
  TKRRadioButton* FVertButton = nullptr;
  TKREdit* FFramesField = nullptr;
  TKRComboBox* FKindBox = nullptr;
  TKREdit* FFpsField = nullptr;
  TKRScrollBox* FScrollBox = nullptr;
  TKRPaintBox* FPictureBox = nullptr;
};

}  // namespace kr
