/*
 * Fills the drop-down trees of three combo boxes from the object model and turns the chosen item
 * back into a type address or a number. The hierarchy combo leaves the filling to a tree manager,
 * the types combo walks the subtypes itself, and the exactness combo takes its rows from fixed
 * tables. The constructors do not call Refill, so the code that uses a combo does so before it
 * chooses an item.
 */
#include "runtime/omui/om_combos.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "data/facade/om_global.h"
#include "metadata/model/decl_type.h"
#include "runtime/omui/entity_display.h"
#include "ui/controls/button.h"
#include "ui/controls/layout.h"
#include "ui/trees/tree.h"
#include "ui/trees/tree_items.h"

namespace kr {

namespace {

constexpr std::uint8_t kShowAll = kShowIcon | kShowCaption | kShowAddr;

// Gives nil for no item, an item without an address or an address of another kind; the kind test
// is what makes the static_cast valid.
TOMTypeAddr* ItemTypeAddr(TKRCustomTreeItem* item) {
  TOMAddr* address = item ? ControlEntityAddr(item) : nullptr;
  return address && address->GetKind() == TOMTypeAddr::kKind ? static_cast<TOMTypeAddr*>(address)
                                                            : nullptr;
}

// A drop-down tree shows its levels indented, all of them open.
void ShowAsHierarchy(TKRTree* list) {
  list->SetIndent(16);
}

// The type's subtypes below the item (or list owner), recursively; deleted types are left out.
void AddSubtypes(TObject* parent, TOMType* type, std::vector<TOMType*>& path) {
  // The path holds the chain of types above this one, so a type that comes up below itself gets an
  // item but no children, which ends the recursion: with path A, B and child A, the second A stays
  // a leaf. A type under two separate parents is still listed and expanded under both.
  if (std::find(path.begin(), path.end(), type) != path.end()) return;
  path.push_back(type);
  TOMType* child = nullptr;
  while (type->NextChildType(child)) {
    if (child->IsDeleted()) continue;
    auto* item = new TKRTreeItem(parent);
    ShowEntityOnControl(item, child, kShowAll);
    AddSubtypes(item, child, path);
  }
  path.pop_back();
}

}  // namespace

// --- TKRTypeHierarchyCombo -------------------------------------------------------------------------

TKRTypeHierarchyCombo::TKRTypeHierarchyCombo(plat::TComponent* owner) : TKRComboBox(owner) {
  ShowAsHierarchy(List());
  FManager = new TOMTypeHierarchyTreeManager(this);
  FManager->SetTree(List());
}

TOMTypeAddr* TKRTypeHierarchyCombo::GetSelectedType() const { return ItemTypeAddr(Selected()); }

void TKRTypeHierarchyCombo::SetSelectedType(const TOMTypeAddr* address) {
  TKRCustomTreeItem* item =
      address ? FindEntityTreeItem(*List(), const_cast<TOMTypeAddr*>(address)) : nullptr;
  SetSelected(dynamic_cast<TKRTreeItem*>(item));
}

void TKRTypeHierarchyCombo::Refill() {
  FManager->Refill();
  List()->FullExpand();
}

// --- TOMTypesCombo ---------------------------------------------------------------------------------

TOMTypesCombo::TOMTypesCombo(plat::TComponent* owner) : TKRComboBox(owner) {
  ShowAsHierarchy(List());
  FAllButton = new TKRButton(this);
  FAllButton->SetParent(Popup());
  FAllButton->Text().SetText(kShowAllTypesCaption);
  FAllButton->Sticky = true;
  // Under the tree, in the popup's layout.
  if (TKRLayout* layout = Popup()->OwnLayout()) {
    layout->AddItem(FAllButton);
    FAllButton->SetLayoutHint({75, 23});
  }
  FAllButton->OnChange = [this](TObject*) {
    Refill();
    SetSelected(nullptr);
  };
}

bool TOMTypesCombo::ShowAllTypes() const { return FAllButton->Down(); }

void TOMTypesCombo::SetShowAllTypes(bool value) {
  // Setting the state the button already has would bring no change event, so the refill and the
  // cleared choice are done here, with the same result as a real switch.
  if (value == ShowAllTypes()) {
    Refill();
    SetSelected(nullptr);
    return;
  }
  FAllButton->SetDown(value);  // its change refills
}

TOMTypeAddr* TOMTypesCombo::GetSelectedType() const { return ItemTypeAddr(Selected()); }

void TOMTypesCombo::SetSelectedType(const TOMTypeAddr* address) {
  TKRCustomTreeItem* item =
      address ? FindEntityTreeItem(*List(), const_cast<TOMTypeAddr*>(address)) : nullptr;
  SetSelected(dynamic_cast<TKRTreeItem*>(item));
}

void TOMTypesCombo::AddTypeTree(TKRTreeItemList* list, std::int32_t idt, bool withRoot) {
  TOMType* type = OMGlobal().TypeByIDT(idt);
  if (!type || !type->Type || type->IsDeleted()) return;
  std::vector<TOMType*> path;
  // Without the root, the subtypes hang from the list's owner and become top items; with it, they
  // go below the root's own item.
  TObject* parent = list->Owner();
  if (withRoot) {
    auto* item = new TKRTreeItem(parent);
    ShowEntityOnControl(item, type, kShowAll);
    parent = item;
  }
  AddSubtypes(parent, type, path);
}

void TOMTypesCombo::Refill() {
  Clear();
  List()->BeginUpdate();
  try {
    if (ShowAllTypes()) {
      for (const char* root : {"Атомарные", "Класс"})
        AddTypeTree(List()->Items(), StandardTypeIDT(root), false);
    } else {
      for (const char* basic : {"строка", "Логика", "Дата", "Число"})
        AddTypeTree(List()->Items(), StandardTypeIDT(basic), true);
    }
  } catch (...) {
    // BeginUpdate needs its EndUpdate also when a lookup or a new item raises, or the list would
    // stay in update mode.
    List()->EndUpdate();
    throw;
  }
  List()->EndUpdate();
  List()->FullExpand();
}

void TOMTypesCombo::GetDropDownSize(plat::TSize& size) {
  TKRComboBox::GetDropDownSize(size);
  size.cy = 200;
}

// --- TExactnessCombo -------------------------------------------------------------------------------

namespace {

struct TExactnessItem {
  const char* Text;
  std::int32_t Value;
};

// Except for 10, which means no limit, the value is the number of decimal places: 0,01 is 10 to
// the power -2 and has value 2, while 100 is 10 to the power 2 and has value -2.
const TExactnessItem kNumberItems[] = {
    {"Без ограничения", 10}, {"0,0001", 4}, {"0,001", 3}, {"0,01", 2}, {"0,1", 1},
    {"1", 0},                {"10", -1},    {"100", -2},  {"1000", -3}};
const TExactnessItem kDateItems[] = {
    {"До дня", 3}, {"До месяца", 2}, {"До года", 1}, {"До столетия", 0}};
const TExactnessItem kTimeItems[] = {{"До секунды", 6}, {"До минуты", 5}, {"До часа", 4}};
// Dates and times share one scale, so the event list joins both: 6 to 4 from the time items, 3 to
// 0 from the date items.
const TExactnessItem kEventItems[] = {{"До секунды", 6}, {"До минуты", 5}, {"До часа", 4},
                                      {"До дня", 3},     {"До месяца", 2}, {"До года", 1},
                                      {"До столетия", 0}};

struct TExactnessTable {
  const char* TypeName;
  const TExactnessItem* Items;
  std::size_t Count;
};

const TExactnessTable kExactnessTables[] = {
    {"Числовые типы", kNumberItems, std::size(kNumberItems)},
    {"Дата", kDateItems, std::size(kDateItems)},
    {"Время", kTimeItems, std::size(kTimeItems)},
    {"Событие", kEventItems, std::size(kEventItems)},
};

}  // namespace

TExactnessCombo::TExactnessCombo(plat::TComponent* owner) : TKRComboBox(owner) {}

void TExactnessCombo::Refill(std::int32_t idt) {
  Clear();
  TOMGlobal& global = OMGlobal();
  TOMType* type = global.TypeByIDT(idt);
  if (!type || !type->Type) return;
  for (const TExactnessTable& table : kExactnessTables) {
    TOMType* base = global.TypeByIDT(StandardTypeIDT(table.TypeName));
    // A base type the model lacks is passed over. The first match ends the search, so the rows
    // come from one table.
    if (!base || !base->Type || !type->Type->ISA(base->Type)) continue;
    for (std::size_t i = 0; i < table.Count; ++i)
      AddItem(table.Items[i].Text, std::string(), table.Items[i].Value);
    return;
  }
}

std::int32_t TExactnessCombo::GetExactness() const {
  return Selected() ? static_cast<std::int32_t>(Selected()->Data) : 0;
}

void TExactnessCombo::SetExactness(std::int32_t value) {
  if (!SelectByData(value)) SetSelected(nullptr);
}

}  // namespace kr
