/*
 * Orders tree items by their text and runs a search that steps from item to item. A typed
 * character or the quick-search action leads to StartQuickSearch, which opens an editor over the
 * current row; once its text is accepted, SearchEdited stores it in FSearchText and calls
 * FindNext. FindNext continues from the first selected item, so the selection and FSearchText
 * together hold the state of a search. FSearchEditor is a plain pointer that Notification clears
 * when the editor goes.
 */
#include "ui/trees/tree_search.h"

#include <algorithm>

#include "foundation/base/utils.h"
#include "foundation/containers/class_list.h"
#include "platform/collation.h"
#include "platform/gui/keys.h"
#include "platform/regex.h"
#include "ui/actions/kr_action.h"
#include "ui/controls/edit.h"

namespace kr {
namespace {

// Function key codes run in sequence, so two past F1 is F3.
constexpr std::uint16_t kF3 = plat::VK_F1 + 2;

// The text of a value, empty for an empty slot or a value without text.
std::string ValueText(const TKRTreeItem& item, int index) {
  const TKRItemValue* value = item.ValueAt(index);
  const TKRTextContainer* text = value ? value->TextContainer() : nullptr;
  return text ? text->Text() : std::string();
}

const TKRTreeItem& AsTextItem(const TKRCustomTreeItem* item) {
  // A null item gives a null cast result too, so it raises just as an item of another class does.
  const auto* textItem = dynamic_cast<const TKRTreeItem*>(item);
  if (!textItem) RaiseInvalidCast();
  return *textItem;
}

}  // namespace

TKRTree::TKRTree(plat::TComponent* owner) : TKRCustomTree(owner) {
  FQuickSearchAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { StartQuickSearch(); },
      plat::ShortCut('F', plat::ssCtrl), "view", "Быстрый поиск");
  FSearchNextAction = TKRAction::CreateWithShortCut(
      this, [this](TObject*) { SearchNext(); }, plat::ShortCut(kF3, 0), "view",
      "Искать дальше");
  GetActionList()->AddActions({FQuickSearchAction, FSearchNextAction});
}

TKRTree::~TKRTree() {
  // The editor is a component of the tree and goes with it; it must not call back meanwhile.
  if (FSearchEditor) {
    FSearchEditor->OnTextEdited = nullptr;
    FSearchEditor->plat::TComponent::RemoveFreeNotification(this);
    FSearchEditor = nullptr;
  }
}

void TKRTree::SetSorted(bool value) {
  FSorted = value;
  if (value) {
    OnCompare = &TKRTree::CompareItems;
  } else {
    OnCompare = nullptr;
  }
}

int TKRTree::CompareItems(TKRCustomTreeItem* a, TKRCustomTreeItem* b) {
  const TKRTreeItem& first = AsTextItem(a);
  const TKRTreeItem& second = AsTextItem(b);
  const int order = plat::AnsiCompareText(ValueText(first, 0), ValueText(second, 0));
  // Reduces the collation result to its sign: 5 gives 1 - 0 = 1, and -3 gives 0 - 1 = -1.
  return (order > 0) - (order < 0);
}

void TKRTree::QuickSearch(const std::string& text) {
  // The star makes the stored mask non-empty even for an empty text, so a later SearchNext goes on
  // to FindNext instead of opening the editor.
  FSearchText = "*" + text;
  SelectItem(FindByMask(FSearchText, nullptr));
}

TKRTreeItem* TKRTree::FindByMask(const std::string& mask, const TKRCustomTreeItem* start) {
  plat::TRegExpr expr(MaskToRegExpr("*" + mask));
  // A search sees the branches not yet filled too.
  FillAllBranches();
  const auto& items = AllItems();
  const auto from = std::find(items.begin(), items.end(), start);
  // When `start` is the last item, from + 1 is already the end and the result is nullptr: the
  // search does not wrap around.
  for (auto it = from == items.end() ? items.begin() : from + 1; it != items.end(); ++it) {
    auto* item = dynamic_cast<TKRTreeItem*>(*it);
    if (!item) continue;
    for (int i = 0; i < item->ValueCount(); ++i) {
      if (expr.Exec(ValueText(*item, i))) return item;
    }
  }
  return nullptr;
}

TKRTreeItem* TKRTree::FindNextByText(const std::string& text, const TKRCustomTreeItem* start) {
  // Branches are filled before AllItems is read, so the position of `start` is looked up in the
  // complete list.
  FillAllBranches();
  const auto& items = AllItems();
  const auto from = std::find(items.begin(), items.end(), start);
  for (auto it = from == items.end() ? items.begin() : from + 1; it != items.end(); ++it) {
    auto* item = dynamic_cast<TKRTreeItem*>(*it);
    if (item && ValueText(*item, 0) == text) return item;
  }
  return nullptr;
}

void TKRTree::FindNext() {
  TKRCustomTreeItem* selected = FirstSelected();
  TKRTreeItem* found = FindByMask(FSearchText, selected);
  if (found) {
    found->ExpandParents();
  } else if (const TNoticeHandler& notice = NoticeHandler()) {
    // With a selection the search covered just the items after it, so the notice says that the
    // search is finished, not that nothing matches.
    notice("", selected ? kSearchFinished : kNothingFound);
  }
  SelectItem(found);
}

void TKRTree::StartQuickSearch() {
  if (FSearchEditor) {
    // The field is emptied and both links are cut before Close, so closing the former editor can
    // neither start a search through SearchEdited nor touch the field that will hold the new one.
    TKRCaptionEditor* former = std::exchange(FSearchEditor, nullptr);
    former->plat::TComponent::RemoveFreeNotification(this);
    former->OnTextEdited = nullptr;
    former->Close();
  }
  auto* editor = new TKRCaptionEditor(this);
  // Must be set before PlaceSearchEditor, which returns at once while the field is null.
  FSearchEditor = editor;
  editor->SetFrameWidth(1);
  editor->Image().SetImageAddr("view");
  editor->Image().SetStyle(isStretch | isProportional);
  editor->SelectAllOnEdit = false;
  editor->WriteBack = false;
  editor->FreeNotification(this);
  editor->OnTextEdited = [this](TObject*, std::uint8_t& flags) { SearchEdited(flags); };
  editor->SetParent(this);
  PlaceSearchEditor();
  editor->SetFocus();
  editor->BeginTextEdit(1);
}

void TKRTree::SearchNext() {
  if (FSearchText.empty()) {
    StartQuickSearch();
  } else {
    FindNext();
  }
}

void TKRTree::PlaceSearchEditor() {
  if (!FSearchEditor) return;
  TKRCustomPanel& client = *ClientPanel();
  const plat::TRect content = client.GetContentRect();
  plat::TRect row = ItemsRect();
  row.Bottom = row.Top + ItemHeight();
  if (TKRCustomTreeItem* selected = FirstSelected()) {
    const plat::TRect shown = ItemDisplayRect(selected);
    row.Top = shown.Top;
    row.Bottom = shown.Bottom;
  }
  const plat::TPoint topLeft = client.ClientToScreen({content.Left, row.Top});
  FSearchEditor->SetScreenBounds(
      plat::Bounds(topLeft.X, topLeft.Y, content.Width(), std::max(row.Height(), 0)));
}

void TKRTree::SearchEdited(std::uint8_t& flags) {
  if (!(flags & efAccepted) || !FSearchEditor) return;
  // The text is copied before Close, so the search does not depend on the editor surviving it.
  FSearchText = FSearchEditor->Text().Text();
  FSearchEditor->Close();
  FindNext();
}

void TKRTree::KeyPress(char& key) {
  TKRCustomTree::KeyPress(key);
  // Compared as unsigned: where char is signed, a letter above 127 is negative and would pass for
  // a control character.
  if (static_cast<unsigned char>(key) < 32) return;
  if (!FQuickSearchAction->Enabled()) return;
  FQuickSearchAction->Execute();
  // The letter goes to the new editor at once: letters typed right after it may be waiting in
  // the queue already, and a posted one would come after them.
  if (FSearchEditor) FSearchEditor->Perform(plat::WM_CHAR, static_cast<unsigned char>(key));
  // Cleared because the character has been handed on; the early returns above leave the key as the
  // base class left it.
  key = 0;
}

void TKRTree::Notification(plat::TComponent* component, plat::TOperation operation) {
  TKRCustomTree::Notification(component, operation);
  if (operation == plat::TOperation::opRemove && component == FSearchEditor) {
    FSearchEditor = nullptr;
  }
}

}  // namespace kr
