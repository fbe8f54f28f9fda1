// Combo boxes over object-model types: the class hierarchy, the attribute types (basic or all)
// and the exactness values of one atom type. Their drop-down is the combo's tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/trees/combo_box.h"

namespace kr {

class TKRButton;

class TKRTypeHierarchyCombo : public TKRComboBox {
 public:
  explicit TKRTypeHierarchyCombo(plat::TComponent* owner = nullptr);

  TOMTypeHierarchyTreeManager* Manager() const { return FManager; }
  // The class address of the chosen item (held by the item); nil when none.
  TOMTypeAddr* GetSelectedType() const;
  // Chooses the item of the class; nil or an unknown class chooses nothing.
  void SetSelectedType(const TOMTypeAddr* address);
  void Refill();

 private:
  TOMTypeHierarchyTreeManager* FManager = nullptr;  // owned as a component
};

// The caption of the types combo's mode button.
constexpr const char* kShowAllTypesCaption = "Показать все типы";

class TOMTypesCombo : public TKRComboBox {
 public:
  explicit TOMTypesCombo(plat::TComponent* owner = nullptr);

  TKRButton* AllTypesButton() const { return FAllButton; }
  bool ShowAllTypes() const;
  // Switches the mode, refills and clears the choice.
  void SetShowAllTypes(bool value);

  TOMTypeAddr* GetSelectedType() const;
  // Chooses the item of the type; nil or a type not listed chooses nothing.
  void SetSelectedType(const TOMTypeAddr* address);
  void Refill();

  // Height 200.
  void GetDropDownSize(plat::TSize& size) override;

 private:
  void AddTypeTree(TKRTreeItemList* list, std::int32_t idt, bool withRoot);

  TKRButton* FAllButton = nullptr;
};

class TExactnessCombo : public TKRComboBox {
 public:
  explicit TExactnessCombo(plat::TComponent* owner = nullptr);

  // The items of the atom type: by the first of "Числовые типы", "Дата", "Время", "Событие" that
  // it is or inherits from; none for any other type.
  void Refill(std::int32_t idt);
  // The value of the chosen item; 0 when none is chosen.
  std::int32_t GetExactness() const;
  // Chooses the item of the value; a value not listed chooses nothing.
  void SetExactness(std::int32_t value);
};

}  // namespace kr
