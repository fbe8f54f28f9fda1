/*
 * Lets the user pick one class from a list of subclasses and remembers the pick for the next time.
 * LoadValues sets the title and icon, fills the tree, restores the stored selection and then fits
 * the height, in that order. The tree's selection is the working state: the choose action is
 * enabled from it, and ApplyValues copies it into FChosenClass. The base class, options and
 * exclusions have to be set before LoadValues, which reads them.
 */
#include "components/data/successor_dialog.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "data/facade/om_global.h"
#include "datasources/base/ds_facade.h"
#include "foundation/registry/config_store.h"
#include "metadata/addr/om_addr.h"
#include "platform/gui/application.h"
#include "platform/gui/screen.h"
#include "runtime/omui/entity_display.h"
#include "ui/actions/popup_menu.h"
#include "ui/images/image.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

// Bounds the recursion: the base is scanned at depth 0, and a type reached beyond depth 256 is not
// scanned.
constexpr int kMaxLeafDepth = 256;

// Every class without subclasses below the type, depth first; each once.
void CollectLeaves(TOMType& type, std::vector<TOMType*>& leaves, std::set<TOMType*>& seen,
                   int depth) {
  if (depth > kMaxLeafDepth) return;
  TOMType* child = nullptr;
  while (type.NextChildType(child)) {
    // A class reachable over two parents is listed once, and a cycle cannot recurse forever. A
    // deleted class is skipped together with everything below it.
    if (!child || child->IsDeleted() || !seen.insert(child).second) continue;
    if (child->HasChildTypes()) {
      CollectLeaves(*child, leaves, seen, depth + 1);
    } else {
      leaves.push_back(child);
    }
  }
}

// The type address an item holds; nil for none.
const TOMTypeAddr* ItemClass(TKRCustomTreeItem* item) {
  return item ? dynamic_cast<const TOMTypeAddr*>(ControlEntityAddr(item)) : nullptr;
}

}  // namespace

TSuccessorOptions::TSuccessorOptions() = default;
TSuccessorOptions::~TSuccessorOptions() = default;

TQuerySuccessorDialog::TQuerySuccessorDialog(plat::TComponent* owner) : TKRCustomListDialog(owner) {
  SetButtons(0);
  KeepState = true;
  ToolBar()->SetVisible(false);
  FChooseAction = TKRAction::CreateWithShortCut(
      this,
      [this](TObject*) {
        // The shortcut, the menu, a double click and Enter share this action, and none of them
        // closes the dialog without a class selected.
        if (SelectedClass()) SetModalResult(mrOk);
      },
      plat::VK_RETURN, "ok", kSuccessorChoose);
  auto* menu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(menu, FChooseAction);
  Tree()->SetPopupMenu(menu);
  Tree()->SetListStyle();
  Tree()->DblClickAction = FChooseAction;
  Tree()->EnterAction = FChooseAction;
  Tree()->OnChange = [this](TObject*) { UpdateActions(); };
  SetFirstFocused(Tree());
  SetBounds(Left(), Top(), 300, 200);
  UpdateActions();
}

TQuerySuccessorDialog::~TQuerySuccessorDialog() {
  // The state is written while the tree still stands.
  BeforeDestruction();
  // The handler captures this dialog, so it must not fire while the rest of the object is being
  // torn down.
  Tree()->OnChange = nullptr;
}

// Keeps a copy, so the caller's address need not outlive the call.
void TQuerySuccessorDialog::SetBaseClass(const TOMTypeAddr& classAddr) {
  FBaseClass = CloneOMAddr(&classAddr);
}

const TOMTypeAddr* TQuerySuccessorDialog::SelectedClass() const {
  return ItemClass(Tree()->FirstSelected());
}

// Returns false and leaves the selection alone when the class is not listed, for instance because
// it is excluded.
bool TQuerySuccessorDialog::SelectClass(const TOMTypeAddr& classAddr) {
  TKRTreeItemList* items = Tree()->Items();
  for (int i = 0; items && i < items->Count(); ++i) {
    TKRCustomTreeItem* item = items->GetItem(i);
    if (TCustomValue::SameAs(ItemClass(item), &classAddr)) {
      Tree()->SelectItem(item);
      item->ExpandParents();
      Tree()->MakeItemVisible(item);
      return true;
    }
  }
  return false;
}

bool TQuerySuccessorDialog::IsExcluded(const TOMTypeAddr& classAddr) const {
  if (!FExcluded) return false;
  for (int i = 0; i < FExcluded->Count(); ++i) {
    // Addresses are compared by value, since the list holds different objects from the ones being
    // tested.
    if (TCustomValue::SameAs(FExcluded->GetValue(i), &classAddr)) return true;
  }
  return false;
}

void TQuerySuccessorDialog::AddClassItem(const TOMTypeAddr& classAddr) {
  // Tested before the item is created, because the item appears in the tree as soon as it is made.
  if (IsExcluded(classAddr)) return;
  ShowEntityOnControl(new TKRTreeItem(Tree()), const_cast<TOMTypeAddr*>(&classAddr),
                      kShowIcon | kShowCaption | kShowAddr);
}

void TQuerySuccessorDialog::Fill() {
  TKRCustomTree* tree = Tree();
  tree->BeginUpdate();
  try {
    tree->ClearSelection();
    tree->Items()->Clear();
    // Missing options mean the same as AllSubclasses. Otherwise the listed classes are shown in
    // their given order, without looking for their subclasses.
    if (!FOptions || FOptions->AllSubclasses) {
      TOMType* base = FBaseClass && OMGlobal().IsOpen() ? DSTypeOf(FBaseClass.get()) : nullptr;
      if (base) {
        std::vector<TOMType*> leaves;
        // The base counts as seen from the start, so it never appears among its own subclasses.
        std::set<TOMType*> seen{base};
        CollectLeaves(*base, leaves, seen, 0);
        for (TOMType* leaf : leaves) AddClassItem(*leaf->TypeAddr());
      }
    } else {
      for (const auto& classAddr : FOptions->Classes) {
        if (classAddr) AddClassItem(*classAddr);
      }
    }
  } catch (...) {
    // BeginUpdate must be matched on the failing path too, or the tree would stay in its updating
    // state.
    tree->EndUpdate();
    throw;
  }
  tree->EndUpdate();
}

void TQuerySuccessorDialog::FitHeight() {
  TKRCustomTree* tree = Tree();
  const std::int32_t content = tree->MeasureContent().cy;
  // Everything in the dialog except the item area. With height 200 and an item area of 160 the
  // frame is 40, so content of 90 gives 90 + 40 + 3 = 133. On a work area 1000 high the limit is
  // 800, so content of 900 is cut to 800.
  const std::int32_t frame = Height() - tree->ItemsRect().Height();
  const std::int32_t most = static_cast<std::int32_t>(
      std::lround(plat::Application().Screen().WorkAreaRect().Height() * 0.8));
  SetBounds(Left(), Top(), Width(), std::min(content + frame + 3, most));
}

void TQuerySuccessorDialog::LoadValues() {
  if (TKRTextContainer* text = GetCaption()) {
    std::string title = FOptions ? FOptions->Caption : std::string();
    if (title.empty() && FBaseClass) title = EntityCaption(FBaseClass.get());
    text->SetText(title);
  }
  if (TKRImageContainer* icon = GetIcon()) {
    std::unique_ptr<TKRImage> image = FBaseClass ? EntityIcon(FBaseClass.get()) : nullptr;
    // The overlay frames need an image to be added to, even when the class has no icon.
    if (!image) image = std::make_unique<TKRImage>();
    if (std::unique_ptr<TKRImage> overlay = ImageFromAddr("::::new")) {
      for (int i = 0; i < overlay->FrameCount(); ++i)
        image->AddFrame()->Assign(*overlay->GetFrame(i));
    }
    icon->SetImage(std::move(image));
  }
  // The tree is filled before the inherited call, because LoadState can select only a class that
  // is already listed.
  Fill();
  // The stored state is read once, at the first showing; it selects the class chosen last.
  TKRCustomListDialog::LoadValues();
  // On a later showing Fill has cleared the selection and the state is not read again, so the
  // class remembered from the first reading is used.
  if (!Tree()->FirstSelected() && FStoredClass) SelectClass(*FStoredClass);
  if (TKRCustomTreeItem* selected = Tree()->FirstSelected()) selected->ExpandParents();
  FitHeight();
  UpdateActions();
}

void TQuerySuccessorDialog::ApplyValues() { FChosenClass = CloneOMAddr(SelectedClass()); }

void TQuerySuccessorDialog::SaveState(TConfigStore& store) {
  TKRCustomListDialog::SaveState(store);
  // An applied choice takes precedence over the current selection. With neither, the method
  // returns without writing, so the class stored earlier remains.
  const TOMTypeAddr* classAddr = FChosenClass ? FChosenClass.get() : SelectedClass();
  if (!classAddr) return;
  store.WriteCell(kSuccessorClassKey, ValueToCell(classAddr));
}

void TQuerySuccessorDialog::LoadState(TConfigStore& store) {
  TKRCustomListDialog::LoadState(store);
  // Cleared first, so a missing or unreadable value does not leave a class from an earlier
  // reading.
  FStoredClass.reset();
  try {
    if (PConstCell cell = store.ReadCell(kSuccessorClassKey)) {
      std::unique_ptr<TCustomValue> value = CellToValue(cell);
      auto* classAddr = dynamic_cast<TOMTypeAddr*>(value.get());
      // The cast alone would also accept a derived address type; the kind test admits plain type
      // addresses only.
      if (classAddr && classAddr->GetKind() == TOMTypeAddr::kKind) {
        FStoredClass = CloneOMAddr(classAddr);
      }
    }
  } catch (...) {
    // A damaged or foreign value selects nothing.
  }
  if (FStoredClass) SelectClass(*FStoredClass);
}

// Has to run after each change of selection: the tree's OnChange does this, and LoadValues calls
// it once more at its end.
void TQuerySuccessorDialog::UpdateActions() {
  FChooseAction->SetEnabled(SelectedClass() != nullptr);
}

}  // namespace kr
