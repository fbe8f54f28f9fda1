// Tree items and their values: the rows of the tree control.
//
// An item lives in one sibling list (a tree's root list or another item's child list), keeps its
// expanded, selected and hidden state, a lazily made child list and one value per column (without
// columns: the pieces of its row from left to right). Every change is told to the item's tree,
// which keeps its caches, selection and sorting in step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/obj_list.h"
#include "ui/controls/containers.h"
#include "ui/controls/properties.h"
#include "ui/controls/text_container.h"

namespace kr {

class TKRCustomTree;
class TKRCustomTreeItem;
class TKRCustomItemValue;

// A sibling list; it owns (and frees) its items. The owner is a tree or an item.
class TKRTreeItemList : public TObjList {
 public:
  explicit TKRTreeItemList(TObject* owner);
  // Frees the items last first; each leaves the list through its own destructor.
  ~TKRTreeItemList() override;
  void Clear() override;
  // Free the item as its own destruction does, so that its tree learns where it stood (the
  // cursor moves on to its neighbour).
  void Delete(int index);
  int Remove(void* item);

  TObject* Owner() const { return FOwner; }
  // Raises the list's index error outside the list.
  TKRCustomTreeItem* GetItem(int index) const;
  TKRCustomTreeItem* operator[](int index) const { return GetItem(index); }
  TKRCustomTreeItem* FindByData(std::intptr_t data) const;
  // Grouping data of the list's users; the tree never reads it. Owned; replaced ones are freed.
  TObject* Groups() const { return FGroups.get(); }
  void SetGroups(TObject* groups);

 protected:
  // An item put in by the list's plain Add or Insert joins as through its own change of lists
  // (leaving its former list); one already held is not held twice.
  void Notify(void* ptr, TListNotification action) override;

 private:
  TObject* FOwner;
  std::unique_ptr<TObject> FGroups;
};

// Item flags.
constexpr std::uint8_t kItemSizeValid = 1;
constexpr std::uint8_t kItemHidden = 2;
constexpr std::uint8_t kItemHasChildrenMark = 4;
constexpr std::uint8_t kItemUnselectable = 8;

class TKRCustomTreeItem : public TKRObject {
 public:
  // An item in no list.
  TKRCustomTreeItem();
  // The child list goes first (descendants leave one by one), then the item leaves its list.
  ~TKRCustomTreeItem() override;

  // --- Lists and position ---
  TKRTreeItemList* SiblingList() const { return FSiblingList; }
  TKRTreeItemList* ChildList() const { return FChildList.get(); }
  TKRCustomTree* Tree() const { return FTree; }
  // Appends the item to a tree's root list or an item's child list; nil takes it out of any list.
  // Another kind of parent raises "Указанный родитель не является деревом или итемом"; the item
  // itself or one of its descendants raises "Итем нельзя поместить в его собственное поддерево"
  // (so does MoveTo into such a list), and nothing changes.
  void SetParentItem(TObject* parent);
  // Moves the item into a list at an index; the tree's first selected item stays selected.
  void MoveTo(TKRTreeItemList* list, int index);
  int GetIndex() const;
  void SetIndex(int index);
  // The owner of the sibling list (tree or item); nil in no list.
  TObject* GetParent() const;
  TKRCustomTreeItem* GetParentItem() const;
  int Level() const;
  int ChildCount() const;
  TKRTreeItemList* EnsureChildList();
  TKRCustomTreeItem* Child(int index) const;
  bool IsLast() const;
  TKRCustomTreeItem* NextSibling() const;
  TKRCustomTreeItem* PrevSibling() const;
  // Depth-first order, hidden and collapsed items included.
  TKRCustomTreeItem* NextItem() const;
  TKRCustomTreeItem* PrevItem() const;

  // --- State ---
  bool Expanded() const { return FExpanded; }
  void SetExpanded(bool value);
  void ExpandParents();
  bool Selected() const { return FSelected; }
  void SetSelected(bool value);
  bool IsUnselectable() const { return FFlags & kItemUnselectable; }
  void SetUnselectable(bool value);
  bool IsVisible() const { return !(FFlags & kItemHidden); }
  void SetVisible(bool value);
  bool HasChildrenMark() const { return FFlags & kItemHasChildrenMark; }
  void SetHasChildren(bool value);
  // Children present or announced by the mark.
  bool HasChildren() const { return ChildCount() > 0 || HasChildrenMark(); }
  bool AllParentsExpanded() const;
  // Heights of the children and of the descendants of expanded children (hidden ones too).
  std::int32_t DescendantsHeight();

  // --- Size and geometry ---
  // The cached measured size.
  plat::TSize GetSize();
  // The row rectangle the tree stored when the item entered its in-view list.
  const plat::TRect& RowRect() const { return FRowRect; }
  void SetRowRect(const plat::TRect& rect) { FRowRect = rect; }
  // The cell of value i in client-panel coordinates.
  plat::TRect ValueRect(int index);
  // 1 the button cell, 2 the rest of the row, 0 outside.
  int HitZone(plat::TPoint point) const;

  // --- Values ---
  int ValueCount() const { return FValues.Count(); }
  TKRCustomItemValue* GetValueAt(int index) const;
  // Stores the value (owned) at the index, freeing a different one held there.
  void SetValue(int index, TKRCustomItemValue* value);
  void SetValueAt(int index, TKRCustomItemValue* value) { SetValue(index, value); }
  // A value's change: the size becomes invalid and Changed runs.
  void ValueChanged();

  // --- Virtual operations ---
  plat::TPoint GetTargetPoint() const override;
  virtual void Measure(plat::TSize& size);
  virtual void PaintButton(plat::TCanvas& canvas, const plat::TRect& rect);
  // Tells the tree.
  virtual void Changed();
  virtual void ToggleExpanded(const TKRClickRec& click);
  // Forwards the click to the value under the point.
  virtual void Click(const TKRClickRec& click);
  virtual void NotifyHook(int value) {}

  // A token that expires when the item is freed (made on first request): code that runs a
  // handler which may free the item keeps a weak copy and touches the item no more once it has
  // expired.
  std::weak_ptr<const void> LifeToken();

 protected:
  std::unique_ptr<TKRProperties> CreateProperties() override { return nullptr; }

 private:
  friend class TKRCustomTree;
  friend class TKRTreeItemList;
  // The one way into and out of sibling lists.
  void ChangeList(TKRTreeItemList* list, int index);
  void SetParentList(TKRTreeItemList* list);
  void SetTreeDeep(TKRCustomTree* tree);
  // The selected items of the subtree, just joined to a tree, enter its selection list.
  void JoinSelection();
  void SetFlag(std::uint8_t flag, bool value) {
    FFlags = value ? (FFlags | flag) : (FFlags & ~flag);
  }

  bool FExpanded = false;
  bool FSelected = false;
  std::uint8_t FFlags = 0;
  std::unique_ptr<TKRTreeItemList> FChildList;
  TKRTreeItemList* FSiblingList = nullptr;
  TKRCustomTree* FTree = nullptr;
  plat::TSize FSize{0, 0};
  plat::TRect FRowRect{0, 0, 0, 0};
  TObjList FValues{omObject};
  std::shared_ptr<const void> FLife;
};

class TKRCustomItemValue : public TObject {
 public:
  TKRCustomItemValue() = default;
  ~TKRCustomItemValue() override;

  TKRCustomTreeItem* Item() const { return FItem; }
  TObject* Object() const { return FObject; }
  // Frees the object held so far when it differs, and keeps the new one.
  void SetObject(TObject* object);
  // Set by the row painter before the value paints.
  bool RowSelected = false;

  virtual void Changed();
  virtual void Click(const TKRClickRec& click) {}
  virtual void Paint(plat::TCanvas& canvas, const plat::TRect& rect) = 0;
  virtual void Measure(plat::TCanvas& canvas, plat::TSize& size) = 0;

 private:
  friend class TKRCustomTreeItem;
  TKRCustomTreeItem* FItem = nullptr;
  TObject* FObject = nullptr;  // owned
};

// Images followed by a text.
class TKRItemValue : public TKRCustomItemValue {
 public:
  TKRItemValue() = default;
  ~TKRItemValue() override;

  // Made on first use: centred vertically, left, ellipsis, margins 4.
  TKRTextContainer* GetTextContainer();
  TKRTextContainer* TextContainer() const { return FText.get(); }
  // The image list grows to the index; a missing container is made (fitted, border 2).
  TKRImageContainer* GetImageContainer(int index);
  int ImageCount() const { return static_cast<int>(FImages.size()); }
  TKRImageContainer* ImageContainer(int index) const;

  void Paint(plat::TCanvas& canvas, const plat::TRect& rect) override;
  void Measure(plat::TCanvas& canvas, plat::TSize& size) override;

 private:
  std::int32_t ImageWidth(TKRImageContainer* image);

  std::unique_ptr<TKRTextContainer> FText;
  std::vector<std::unique_ptr<TKRImageContainer>> FImages;
};

class TKRTreeItem : public TKRCustomTreeItem {
 public:
  // Joins the parent (tree, item or nil), then takes the text and the image address.
  explicit TKRTreeItem(TObject* parent = nullptr, const std::string& imageAddr = std::string(),
                       const std::string& text = std::string());

  // The value at the index, made when missing.
  TKRItemValue* GetValue(int index);
  TKRItemValue* FirstValue() { return GetValue(0); }
  // Without making one.
  TKRItemValue* ValueAt(int index) const;
  TKRTextContainer* GetTextContainer() { return FirstValue()->GetTextContainer(); }
  TKRImageContainer* GetImageContainer() { return FirstValue()->GetImageContainer(0); }
  // The first value's text; empty without one.
  std::string Text() const;

 protected:
  struct TNoJoin {};
  explicit TKRTreeItem(TNoJoin) {}
  void Join(TObject* parent, const std::string& imageAddr, const std::string& text);
};

// An item with an on/off state shown through the frame of its first image.
class TKRCustomLogicItem : public TKRTreeItem {
 public:
  explicit TKRCustomLogicItem(TObject* parent = nullptr,
                              const std::string& imageAddr = std::string(),
                              const std::string& text = std::string());

  bool Checked() const { return FChecked; }
  void SetChecked(bool value);
  std::function<void(TKRCustomLogicItem* item)> OnChange;

  virtual void CheckedChanged();
  // A click in the state square at the left of value 0.
  virtual void StateClicked() {}
  void Click(const TKRClickRec& click) override;

 protected:
  explicit TKRCustomLogicItem(TNoJoin tag) : TKRTreeItem(tag) {}

 private:
  bool FChecked = false;
};

// Radio items among the same siblings with the same group index exclude each other.
class TKRRadioItem : public TKRCustomLogicItem {
 public:
  explicit TKRRadioItem(TObject* parent = nullptr, const std::string& text = std::string(),
                        std::int32_t groupIndex = 0);

  std::int32_t GroupIndex = 0;

  void CheckedChanged() override;
  void StateClicked() override { SetChecked(true); }
};

// An item gives its tree, a tree itself, an item list its owner's tree; anything else raises
// "Из переданного объекта нельзя получить дерево".
TKRCustomTree* TreeOfObject(TObject* object);
// A tree's root list, an item's child list (nil when none); nil for anything else.
TKRTreeItemList* ChildItemList(TObject* object);

}  // namespace kr
