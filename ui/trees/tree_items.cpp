#include "ui/trees/tree_items.h"

#include <algorithm>
#include <functional>

#include "foundation/base/errors.h"
#include "ui/trees/tree.h"

namespace kr {

namespace {

// The tree at the top of a list's chain of owners; nil when the chain does not end at a tree.
TKRCustomTree* TreeOfList(TKRTreeItemList* list) {
  while (list) {
    TObject* owner = list->Owner();
    if (auto* tree = dynamic_cast<TKRCustomTree*>(owner)) return tree;
    auto* item = dynamic_cast<TKRCustomTreeItem*>(owner);
    if (!item) return nullptr;
    list = item->SiblingList();
  }
  return nullptr;
}

// Whether the owner of a list (a tree or an item) is the item or one of its descendants: the
// item would then hang inside its own subtree, a cycle that no walk up the lists ever leaves.
bool InSubtreeOf(const TKRCustomTreeItem* item, const TObject* owner) {
  // An item without children has no subtree but itself: no walk up the owner's chain (a new
  // item joins its list through here, once per item of a fill).
  if (item->ChildCount() == 0) return owner == item;
  for (auto* p = dynamic_cast<const TKRCustomTreeItem*>(owner); p; p = p->GetParentItem()) {
    if (p == item) return true;
  }
  return false;
}

void CheckNotInOwnSubtree(const TKRCustomTreeItem* item, const TObject* owner) {
  if (InSubtreeOf(item, owner)) RaiseError("Итем нельзя поместить в его собственное поддерево");
}

}  // namespace

// --- TKRTreeItemList ---

TKRTreeItemList::TKRTreeItemList(TObject* owner) : TObjList(omObject), FOwner(owner) {}

TKRTreeItemList::~TKRTreeItemList() { Clear(); }

void TKRTreeItemList::Clear() {
  // Each item takes itself out of the list while it is destroyed.
  while (Count() > 0) delete static_cast<TKRCustomTreeItem*>(Last());
  plat::TList::Clear();
}

void TKRTreeItemList::Notify(void* ptr, TListNotification action) {
  TObjList::Notify(ptr, action);
  if (action != lnAdded || !ptr || IsAllOnesPointer(ptr)) return;
  auto* item = static_cast<TKRCustomTreeItem*>(ptr);
  const int at = IndexOf(item);
  if (item->FSiblingList == this) {
    // An item the list holds already, added once more: the last of its two slots goes (the
    // added one, for an Add), so that it is never freed twice.
    for (int i = Count() - 1; i > at; --i) {
      if (Get(i) == ptr) {
        ExtractAt(i);
        break;
      }
    }
    return;
  }
  // A plain Add or Insert of the list: the item joins as through its own change of lists, so
  // that it knows its list and tree and the tree knows it.
  ExtractAt(at);
  item->ChangeList(this, at);
}

void TKRTreeItemList::Delete(int index) {
  // The item leaves through its own destructor, where it still knows its place.
  if (TKRCustomTreeItem* item = GetItem(index)) {
    delete item;
  } else {
    TObjList::Delete(index);
  }
}

int TKRTreeItemList::Remove(void* item) {
  const int index = IndexOf(item);
  if (index >= 0) Delete(index);
  return index;
}

TKRCustomTreeItem* TKRTreeItemList::GetItem(int index) const {
  return static_cast<TKRCustomTreeItem*>(Get(index));
}

TKRCustomTreeItem* TKRTreeItemList::FindByData(std::intptr_t data) const {
  for (int i = 0; i < Count(); ++i) {
    if (GetItem(i)->Data == data) return GetItem(i);
  }
  return nullptr;
}

void TKRTreeItemList::SetGroups(TObject* groups) {
  if (groups != FGroups.get()) FGroups.reset(groups);
}

// --- TKRCustomTreeItem ---

TKRCustomTreeItem::TKRCustomTreeItem() { InitProperties(); }

TKRCustomTreeItem::~TKRCustomTreeItem() {
  FLife.reset();
  // The item leaves first, taking its subtree out of the tree in one step: the descendants are
  // then freed outside any tree, so the cursor never passes through the dying item and the tree
  // reports the removal once.
  ChangeList(nullptr, 0);
  FChildList.reset();
  FValues.Clear();
}

std::weak_ptr<const void> TKRCustomTreeItem::LifeToken() {
  if (!FLife) FLife = std::make_shared<const char>(0);
  return FLife;
}

void TKRCustomTreeItem::SetTreeDeep(TKRCustomTree* tree) {
  // A size measured for another tree (or for none) does not hold in this one.
  if (tree != FTree) FFlags &= ~kItemSizeValid;
  FTree = tree;
  if (!FChildList) return;
  for (int i = 0; i < FChildList->Count(); ++i) FChildList->GetItem(i)->SetTreeDeep(tree);
}

void TKRCustomTreeItem::ChangeList(TKRTreeItemList* list, int index) {
  if (list) CheckNotInOwnSubtree(this, list->Owner());
  TKRTreeItemList* old = FSiblingList;
  if (old) {
    // A list is emptied from its end (TKRTreeItemList::Clear): the last slot is looked at
    // first, so that a clear does not search the whole list once per item.
    const int count = old->Count();
    int at = count > 0 && old->Get(count - 1) == this ? count - 1 : old->IndexOf(this);
    if (at >= 0) {
      old->ExtractAt(at);
    } else {
      // An operation of the list itself (a lower count, a delete through the plain list) took
      // the item out before freeing it; it is taken as having stood last, where a lower count
      // cuts.
      at = old->Count();
    }
    FSiblingList = nullptr;
    if (FTree) {
      FTree->FRemovedFrom = old;
      FTree->FRemovedIndex = at;
      FTree->FRemovedLeavesTree = TreeOfList(list) != FTree;
      FTree->ItemRemoved(this);
      FTree->FRemovedFrom = nullptr;
      FTree->FRemovedLeavesTree = true;
    }
  }
  FSiblingList = list;
  TKRCustomTree* former = FTree;
  // The whole subtree follows the item into its new tree, so that no descendant keeps a tree
  // it has left.
  if (list != old) SetTreeDeep(TreeOfList(list));
  if (list) {
    list->Insert(std::clamp(index, 0, list->Count()), this);
    if (FTree) FTree->ItemInserted(this);
    if (FTree && FTree != former) JoinSelection();
  }
}

void TKRCustomTreeItem::JoinSelection() {
  // Items selected while in no tree stored only their state: joining, they enter the tree's
  // selection list, reported once, so that the selection and the state agree again.
  TKRCustomTree* tree = FTree;
  tree->LockSelectionEvent();
  try {
    std::function<void(TKRCustomTreeItem*)> join = [&](TKRCustomTreeItem* item) {
      if (item->FSelected) tree->ItemSelectionChanged(item);
      for (int i = 0; i < item->ChildCount(); ++i) join(item->FChildList->GetItem(i));
    };
    join(this);
  } catch (...) {
    tree->UnlockSelectionEvent();
    throw;
  }
  tree->UnlockSelectionEvent();
}

void TKRCustomTreeItem::SetParentList(TKRTreeItemList* list) {
  if (list != FSiblingList) ChangeList(list, list ? list->Count() : 0);
}

void TKRCustomTreeItem::SetParentItem(TObject* parent) {
  CheckNotInOwnSubtree(this, parent);
  bool wasSelected = FSelected;
  SetSelected(false);
  TKRTreeItemList* target = nullptr;
  if (auto* tree = dynamic_cast<TKRCustomTree*>(parent)) {
    target = tree->Items();
  } else if (auto* item = dynamic_cast<TKRCustomTreeItem*>(parent)) {
    target = item->EnsureChildList();
  } else if (parent) {
    RaiseError("Указанный родитель не является деревом или итемом");
  }
  SetParentList(target);
  if (wasSelected) SetSelected(true);
}

void TKRCustomTreeItem::MoveTo(TKRTreeItemList* list, int index) {
  if (list == FSiblingList && index == GetIndex()) return;
  if (list) CheckNotInOwnSubtree(this, list->Owner());
  TKRCustomTree* tree = FTree;
  if (!tree) {
    SetSelected(false);
    ChangeList(list, index);
    return;
  }
  bool wasFirst = tree->FirstSelected() == this;
  tree->LockSelectionEvent();
  try {
    SetSelected(false);
    ChangeList(list, index);
    if (wasFirst && FTree) {
      ExpandParents();
      FTree->SelectItem(this);
    }
  } catch (...) {
    tree->UnlockSelectionEvent();
    throw;
  }
  tree->UnlockSelectionEvent();
}

int TKRCustomTreeItem::GetIndex() const {
  return FSiblingList ? FSiblingList->IndexOf(this) : -1;
}

void TKRCustomTreeItem::SetIndex(int index) {
  if (FSiblingList && index != GetIndex()) MoveTo(FSiblingList, index);
}

TObject* TKRCustomTreeItem::GetParent() const {
  return FSiblingList ? FSiblingList->Owner() : nullptr;
}

TKRCustomTreeItem* TKRCustomTreeItem::GetParentItem() const {
  return dynamic_cast<TKRCustomTreeItem*>(GetParent());
}

int TKRCustomTreeItem::Level() const {
  int level = 0;
  for (auto* p = GetParentItem(); p; p = p->GetParentItem()) ++level;
  return level;
}

int TKRCustomTreeItem::ChildCount() const { return FChildList ? FChildList->Count() : 0; }

TKRTreeItemList* TKRCustomTreeItem::EnsureChildList() {
  if (!FChildList) FChildList = std::make_unique<TKRTreeItemList>(this);
  return FChildList.get();
}

TKRCustomTreeItem* TKRCustomTreeItem::Child(int index) const {
  if (!FChildList) plat::TList::Error(plat::TList::SListIndexError, index);
  return FChildList->GetItem(index);
}

bool TKRCustomTreeItem::IsLast() const {
  return FSiblingList && FSiblingList->Last() == this;
}

TKRCustomTreeItem* TKRCustomTreeItem::NextSibling() const {
  int i = GetIndex();
  if (i < 0 || i + 1 >= FSiblingList->Count()) return nullptr;
  return FSiblingList->GetItem(i + 1);
}

TKRCustomTreeItem* TKRCustomTreeItem::PrevSibling() const {
  int i = GetIndex();
  if (i <= 0) return nullptr;
  return FSiblingList->GetItem(i - 1);
}

TKRCustomTreeItem* TKRCustomTreeItem::NextItem() const {
  if (ChildCount() > 0) return FChildList->GetItem(0);
  for (const TKRCustomTreeItem* p = this; p; p = p->GetParentItem()) {
    if (auto* next = p->NextSibling()) return next;
  }
  return nullptr;
}

TKRCustomTreeItem* TKRCustomTreeItem::PrevItem() const {
  TKRCustomTreeItem* prev = PrevSibling();
  if (!prev) return GetParentItem();
  while (prev->ChildCount() > 0) prev = prev->FChildList->GetItem(prev->ChildCount() - 1);
  return prev;
}

void TKRCustomTreeItem::SetExpanded(bool value) {
  if (!FTree) {
    FExpanded = value;
    return;
  }
  if (value == FExpanded) return;
  // The handler may free the item.
  const std::weak_ptr<const void> life = LifeToken();
  FTree->DoExpanding(this, value);
  if (life.expired()) return;
  FExpanded = value;
  FTree->ItemExpandedChanged(this);
}

void TKRCustomTreeItem::ExpandParents() {
  for (auto* p = GetParentItem(); p; p = p->GetParentItem()) p->SetExpanded(true);
}

void TKRCustomTreeItem::SetSelected(bool value) {
  if (value == FSelected || IsUnselectable()) return;
  if (!FTree) {
    FSelected = value;
    return;
  }
  const std::weak_ptr<const void> life = LifeToken();
  FTree->DoSelecting(this, value);
  if (life.expired() || value == FSelected) return;
  FSelected = value;
  FTree->ItemSelectionChanged(this);
}

void TKRCustomTreeItem::SetUnselectable(bool value) {
  if (value == IsUnselectable()) return;
  if (value && FSelected) {
    // Deselected at once, without asking OnSelecting.
    FSelected = false;
    if (FTree) FTree->ItemSelectionChanged(this);
  }
  SetFlag(kItemUnselectable, value);
}

void TKRCustomTreeItem::SetVisible(bool value) {
  if (value == IsVisible()) return;
  SetFlag(kItemHidden, !value);
  if (FTree) FTree->ItemChanged(this, true);
}

void TKRCustomTreeItem::SetHasChildren(bool value) {
  if (value == HasChildrenMark()) return;
  SetFlag(kItemHasChildrenMark, value);
  Changed();
}

bool TKRCustomTreeItem::AllParentsExpanded() const {
  for (auto* p = GetParentItem(); p; p = p->GetParentItem()) {
    if (!p->Expanded()) return false;
  }
  return true;
}

std::int32_t TKRCustomTreeItem::DescendantsHeight() {
  std::int32_t height = 0;
  for (int i = 0; i < ChildCount(); ++i) {
    TKRCustomTreeItem* child = FChildList->GetItem(i);
    height += child->GetSize().cy;
    if (child->Expanded() && child->ChildCount() > 0) height += child->DescendantsHeight();
  }
  return height;
}

plat::TSize TKRCustomTreeItem::GetSize() {
  if (!(FFlags & kItemSizeValid)) {
    Measure(FSize);
    FFlags |= kItemSizeValid;
  }
  return FSize;
}

void TKRCustomTreeItem::Measure(plat::TSize& size) {
  size = {0, 0};
  if (!FTree) return;
  plat::TCanvas& canvas = FTree->ClientPanel()->Canvas();
  const plat::TFont* previous = canvas.SelectFont(&FTree->ClientPanel()->Font());
  try {
    if (FTree->ColumnCount() == 0) {
      for (int i = 0; i < ValueCount(); ++i) {
        auto* value = GetValueAt(i);
        if (!value) continue;
        plat::TSize s{0, 0};
        value->Measure(canvas, s);
        size.cx += s.cx;
        size.cy = std::max(size.cy, s.cy);
      }
    } else if (auto* value = GetValueAt(0)) {
      value->Measure(canvas, size);
    }
  } catch (...) {
    canvas.SelectFont(previous);
    throw;
  }
  canvas.SelectFont(previous);
}

plat::TRect TKRCustomTreeItem::ValueRect(int index) {
  plat::TRect row = FRowRect;
  if (!FTree) return {row.Left, row.Top, row.Left, row.Bottom};
  if (FTree->ColumnCount() == 0) {
    std::int32_t x = row.Left + (FTree->ShowButtons() ? FTree->Indent() : 0);
    plat::TRect cell{x, row.Top, x, row.Bottom};
    int last = std::min(index, ValueCount() - 1);
    for (int i = 0; i <= last; ++i) {
      auto* value = GetValueAt(i);
      if (!value) continue;
      plat::TSize s{0, 0};
      plat::TCanvas& canvas = FTree->ClientPanel()->Canvas();
      value->Measure(canvas, s);
      cell = {x, row.Top, x + s.cx, row.Bottom};
      x += s.cx;
    }
    return cell;
  }
  if (index >= FTree->ColumnCount()) return {0, 0, 0, 0};
  plat::TRect rect = FTree->GetColumn(index)->Rect();
  std::int32_t horz = FTree->HorzScrollBar()->Position();
  rect.Left -= horz;
  rect.Right -= horz;
  if (index == 0) rect.Left += (Level() + 1) * FTree->Indent();
  return {rect.Left, row.Top, rect.Right, row.Bottom};
}

int TKRCustomTreeItem::HitZone(plat::TPoint point) const {
  if (!FRowRect.Contains(point)) return 0;
  if (FTree && (FTree->ShowButtons() || FTree->ShowLines()) &&
      point.X < FRowRect.Left + FTree->Indent()) {
    return 1;
  }
  return 2;
}

TKRCustomItemValue* TKRCustomTreeItem::GetValueAt(int index) const {
  if (index < 0) return nullptr;
  return static_cast<TKRCustomItemValue*>(FValues.ItemOrNil(index));
}

void TKRCustomTreeItem::SetValue(int index, TKRCustomItemValue* value) {
  if (index < 0) plat::TList::Error(plat::TList::SListIndexError, index);
  if (value) value->FItem = this;
  FValues.PutExtending(index, value);  // a different value held there is freed
  ValueChanged();
}

void TKRCustomTreeItem::ValueChanged() {
  FFlags &= ~kItemSizeValid;
  Changed();
}

plat::TPoint TKRCustomTreeItem::GetTargetPoint() const {
  plat::TPoint centre{(FRowRect.Left + FRowRect.Right) / 2, (FRowRect.Top + FRowRect.Bottom) / 2};
  if (!FTree) return centre;
  return FTree->ClientPanel()->ClientToScreen(centre);
}

void TKRCustomTreeItem::PaintButton(plat::TCanvas& canvas, const plat::TRect& rect) {
  if (!FTree || !HasChildren()) return;
  TKRImageContainer& status = FTree->StatusImage();
  status.SetFrameIndex(FExpanded ? 1 : 0);
  status.Paint(canvas, rect);
}

void TKRCustomTreeItem::Changed() {
  FFlags &= ~kItemSizeValid;
  if (FTree) FTree->ItemChanged(this);
}

void TKRCustomTreeItem::ToggleExpanded(const TKRClickRec&) { SetExpanded(!FExpanded); }

void TKRCustomTreeItem::Click(const TKRClickRec& click) {
  for (int i = 0; i < std::max(ValueCount(), FTree ? FTree->ColumnCount() : 0); ++i) {
    plat::TRect rect = ValueRect(i);
    if (!rect.Contains(click.Client)) continue;
    if (auto* value = GetValueAt(i)) {
      TKRClickRec local = click;
      local.Screen = {click.Client.X - rect.Left, click.Client.Y - rect.Top};
      value->Click(local);
    }
    return;
  }
}

// --- Values ---

TKRCustomItemValue::~TKRCustomItemValue() { delete FObject; }

void TKRCustomItemValue::SetObject(TObject* object) {
  if (object == FObject) return;
  delete FObject;
  FObject = object;
}

void TKRCustomItemValue::Changed() {
  if (FItem) FItem->ValueChanged();
}

TKRItemValue::~TKRItemValue() {
  if (FText) FText->OnChange = nullptr;
  FText.reset();
  for (auto& image : FImages) {
    if (image) image->OnChange = nullptr;
  }
}

TKRTextContainer* TKRItemValue::GetTextContainer() {
  if (!FText) {
    FText = std::make_unique<TKRTextContainer>();
    FText->SetTextStyle(tsVertAlignCenter | tsHorizAlignLeft | tsEllipsis);
    FText->SetMargins({4, 4, 4, 4});
    FText->OnChange = [this](TKRCustomContainer*) { Changed(); };
  }
  return FText.get();
}

TKRImageContainer* TKRItemValue::GetImageContainer(int index) {
  if (index < 0) plat::TList::Error(plat::TList::SListIndexError, index);
  if (static_cast<int>(FImages.size()) <= index) FImages.resize(index + 1);
  auto& slot = FImages[index];
  if (!slot) {
    slot = std::make_unique<TKRImageContainer>();
    slot->SetStyle(9);
    slot->SetBorder(2);
    slot->OnChange = [this](TKRCustomContainer*) { Changed(); };
    slot->OnImageChanged = [this](TKRCustomContainer*) { Changed(); };
  }
  return slot.get();
}

TKRImageContainer* TKRItemValue::ImageContainer(int index) const {
  if (index < 0 || index >= ImageCount()) return nullptr;
  return FImages[index].get();
}

std::int32_t TKRItemValue::ImageWidth(TKRImageContainer* image) {
  std::int32_t height = (Item() && Item()->Tree()) ? Item()->Tree()->ItemHeight() : 24;
  return image->GetSize(0, height).cx;
}

void TKRItemValue::Measure(plat::TCanvas& canvas, plat::TSize& size) {
  size = {0, 0};
  if (FText) {
    plat::TSize text = FText->GetTextSize(canvas);
    const plat::TRect& m = FText->Margins();
    size = {text.cx + m.Left + m.Right, text.cy + m.Top + m.Bottom};
  }
  for (auto& image : FImages) {
    if (image && !image->IsEmpty()) size.cx += ImageWidth(image.get());
  }
  std::int32_t itemHeight = (Item() && Item()->Tree()) ? Item()->Tree()->ItemHeight() : 24;
  size.cy = std::max(size.cy, itemHeight);
}

void TKRItemValue::Paint(plat::TCanvas& canvas, const plat::TRect& rect) {
  std::int32_t x = rect.Left;
  for (auto& image : FImages) {
    if (!image || image->IsEmpty()) continue;
    std::int32_t w = ImageWidth(image.get());
    image->Paint(canvas, {x, rect.Top, x + w, rect.Bottom});
    x += w;
  }
  if (!FText || FText->Text().empty()) return;
  TKRCustomTree* tree = Item() ? Item()->Tree() : nullptr;
  bool overrideColour = RowSelected;
  if (overrideColour && tree && tree->ColumnCount() > 0 && !tree->SelectLine()) {
    overrideColour = Item()->GetValueAt(0) == this;
  }
  canvas.Brush.Style = plat::bsClear;
  FText->UseTextColor = overrideColour;
  FText->TextColor = 0xFFFFFF;
  try {
    FText->Paint(canvas, {x, rect.Top, rect.Right, rect.Bottom});
  } catch (...) {
    FText->UseTextColor = false;
    throw;
  }
  FText->UseTextColor = false;
}

// --- TKRTreeItem and the check and radio items ---

TKRTreeItem::TKRTreeItem(TObject* parent, const std::string& imageAddr, const std::string& text) {
  Join(parent, imageAddr, text);
}

void TKRTreeItem::Join(TObject* parent, const std::string& imageAddr, const std::string& text) {
  if (parent) SetParentItem(parent);
  if (!text.empty()) GetTextContainer()->SetText(text);
  if (!imageAddr.empty()) GetImageContainer()->SetImageAddr(imageAddr);
}

TKRItemValue* TKRTreeItem::GetValue(int index) {
  auto* value = dynamic_cast<TKRItemValue*>(GetValueAt(index));
  if (value) return value;
  value = new TKRItemValue();
  SetValue(index, value);
  return value;
}

TKRItemValue* TKRTreeItem::ValueAt(int index) const {
  return dynamic_cast<TKRItemValue*>(GetValueAt(index));
}

std::string TKRTreeItem::Text() const {
  TKRItemValue* value = ValueAt(0);
  return value && value->TextContainer() ? value->TextContainer()->Text() : std::string();
}

TKRCustomLogicItem::TKRCustomLogicItem(TObject* parent, const std::string& imageAddr,
                                       const std::string& text)
    : TKRTreeItem(TNoJoin{}) {
  Join(parent, imageAddr, text);
}

void TKRCustomLogicItem::SetChecked(bool value) {
  if (value == FChecked) return;
  FChecked = value;
  CheckedChanged();
}

void TKRCustomLogicItem::CheckedChanged() {
  GetImageContainer()->SetFrameIndex(FChecked ? 1 : 0);
  if (OnChange) OnChange(this);
}

void TKRCustomLogicItem::Click(const TKRClickRec& click) {
  // A value's click handler may free the item.
  const std::weak_ptr<const void> life = LifeToken();
  TKRTreeItem::Click(click);
  if (life.expired()) return;
  plat::TRect rect = ValueRect(0);
  std::int32_t side = std::max(0, rect.Bottom - rect.Top);
  plat::TRect square{rect.Left, rect.Top, rect.Left + side, rect.Bottom};
  if (square.Contains(click.Client)) StateClicked();
}

TKRRadioItem::TKRRadioItem(TObject* parent, const std::string& text, std::int32_t groupIndex)
    : TKRCustomLogicItem(TNoJoin{}) {
  GroupIndex = groupIndex;
  TKRImageContainer* image = GetImageContainer();
  image->SetStyle(0);
  image->SetImageAddr("radio");
  Join(parent, std::string(), text);
}

void TKRRadioItem::CheckedChanged() {
  if (Checked() && SiblingList()) {
    // A sibling's handler may free this item.
    const std::weak_ptr<const void> life = LifeToken();
    for (int i = 0; i < SiblingList()->Count(); ++i) {
      auto* other = dynamic_cast<TKRRadioItem*>(SiblingList()->GetItem(i));
      if (other && other != this && other->GroupIndex == GroupIndex) other->SetChecked(false);
      if (life.expired()) return;
    }
  }
  TKRCustomLogicItem::CheckedChanged();
}

// --- Lookups ---

TKRCustomTree* TreeOfObject(TObject* object) {
  if (auto* item = dynamic_cast<TKRCustomTreeItem*>(object)) return item->Tree();
  if (auto* tree = dynamic_cast<TKRCustomTree*>(object)) return tree;
  if (auto* list = dynamic_cast<TKRTreeItemList*>(object)) {
    if (list->Owner()) return TreeOfObject(list->Owner());
  }
  RaiseError("Из переданного объекта нельзя получить дерево");
}

TKRTreeItemList* ChildItemList(TObject* object) {
  if (auto* tree = dynamic_cast<TKRCustomTree*>(object)) return tree->Items();
  if (auto* item = dynamic_cast<TKRCustomTreeItem*>(object)) return item->ChildList();
  return nullptr;
}

}  // namespace kr
