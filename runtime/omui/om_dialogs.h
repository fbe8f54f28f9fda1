// Modal dialogs for choosing object-model entities: the place dialog (attributes and elements of
// a data source's class to put on a form, as buttons or panels), the select-entity dialog (one
// type or attribute path), the flat select dialog (one of a given list), the class-hierarchy
// dialog and the ancestor dialog. Each keeps its OK action enabled only while a choice exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/cells/values.h"
#include "metadata/addr/om_addr.h"
#include "runtime/omui/om_tree_managers.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRComboBox;
class TKRRadioButton;
class TKRButton;
class TDataSourceDisplay;

// The place dialog's choice of button or panel, in its configuration store.
constexpr const char* kAsButtonValue = "AsButton";

class TOMPlaceEntityDialog : public TKRPropDialog {
 public:
  explicit TOMPlaceEntityDialog(plat::TComponent* owner = nullptr);
  ~TOMPlaceEntityDialog() override;

  // Root-class-only mode; passed on to the tree manager.
  void SetClassOnly(bool value);
  bool ClassOnly() const { return FClassOnly; }
  // The class whose attributes are offered in root-class-only mode (copied).
  void SetClassAddr(const TOMTypeAddr* address);
  // Addresses already placed on the target (not owned): disabled in the tree.
  void SetPlacedAddrs(const TValueList* addresses) { FPlacedAddrs = addresses; }
  // Attribute addresses whose elements are not offered (not owned).
  void SetNoElementAddrs(const TValueList* addresses) { FNoElementAddrs = addresses; }
  // The data sources to choose from (not owned, each a TDataSourceDisplay), in order, shown
  // through the entity display. The first is chosen when the dialog is shown.
  void SetDataSources(const std::vector<TObject*>& sources) { FDataSources = sources; }

  TKRComboBox* SourceCombo() const { return FSourceCombo; }
  TKRTree* Tree() const { return FTree; }
  TOMTreeManager* Manager() const { return FManager; }
  TKRButton* AsButtonRadio() const { return FAsButton; }
  TKRButton* AsPanelRadio() const { return FAsPanel; }

  // The data source chosen in the combo; nil when none.
  TDataSourceDisplay* SelectedDataSource() const;
  const TValueList& GetSelectedAddrs() { return FManager->GetSelectedAddrs(); }
  bool IsAsButton() const;
  void SetAsButton(bool value);

  void LoadValues() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

 private:
  void SourceChanged();
  void RefillTree();
  void UpdateOK();

  bool FClassOnly = false;
  std::unique_ptr<TOMTypeAddr> FClassAddr;
  const TValueList* FPlacedAddrs = nullptr;
  const TValueList* FNoElementAddrs = nullptr;
  std::vector<TObject*> FDataSources;
  TKRComboBox* FSourceCombo = nullptr;
  TKRTree* FTree = nullptr;
  TOMTreeManager* FManager = nullptr;  // owned as a component
  TKRButton* FAsButton = nullptr;
  TKRButton* FAsPanel = nullptr;
};

class TOMSelectEntityDialog : public TKRCustomListDialog {
 public:
  // Options 0x85F8; the item-selectable test lets types and attributes other than whole arrays
  // be chosen.
  explicit TOMSelectEntityDialog(plat::TComponent* owner = nullptr);
  ~TOMSelectEntityDialog() override;

  // Set the root address, options, lists and filter here before showing the dialog.
  TOMTreeManager* Manager() const { return FManager; }
  // The selected address (owned by the manager's cache); nil when none.
  TOMAddr* GetSelectedAddr() { return FManager->GetSelectedAddr(); }

  // The test the dialog gives its manager.
  static bool IsSelectableAddr(const TOMAddr* address);

  void LoadValues() override;

 private:
  void UpdateOK();

  TOMTreeManager* FManager = nullptr;  // owned as a component
};

class TOMSelectDialog : public TKRCustomListDialog {
 public:
  explicit TOMSelectDialog(plat::TComponent* owner = nullptr);

  // The entities to offer (not owned), shown when the dialog is shown.
  void SetEntities(const std::vector<TObject*>& entities) { FEntities = entities; }
  // The entity address of the selected item (held by the item); nil when none.
  TOMAddr* GetSelectedAddr() const;

  void LoadValues() override;

 private:
  void UpdateOK();

  std::vector<TObject*> FEntities;
};

// A class chosen from a tree its manager fills (owned as a component); OK is enabled while an
// item is selected.
class TClassChoiceDialog : public TKRCustomListDialog {
 public:
  void LoadValues() override;

 protected:
  using TKRCustomListDialog::TKRCustomListDialog;
  // Binds the manager (made by the derived dialog, owned by it as a component) to the tree.
  void Bind(TCustomTreeManager* manager);

 private:
  void UpdateOK();

  TCustomTreeManager* FTreeManager = nullptr;
};

class TKRTypeHierarchySelectDialog : public TClassChoiceDialog {
 public:
  explicit TKRTypeHierarchySelectDialog(plat::TComponent* owner = nullptr);

  TOMTypeHierarchyTreeManager* Manager() const { return FManager; }
  TOMTypeAddr* GetSelectedType() { return FManager->GetSelectedType(); }

 private:
  TOMTypeHierarchyTreeManager* FManager;
};

class TOMTypeAncestorSelectDialog : public TClassChoiceDialog {
 public:
  explicit TOMTypeAncestorSelectDialog(plat::TComponent* owner = nullptr);

  TOMAncestorsTreeManager* Manager() const { return FManager; }
  void SetType(std::unique_ptr<TOMTypeAddr> address) { FManager->SetType(std::move(address)); }
  TOMTypeAddr* GetSelectedType() const;

 private:
  TOMAncestorsTreeManager* FManager;
};

}  // namespace kr
