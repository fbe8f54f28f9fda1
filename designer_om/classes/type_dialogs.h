// Value types in the designer: the list of the atomic types derived from the standard ones (a
// hierarchy under the standard atomic type) with create, properties and delete, and the dialog
// that creates or edits one value type (name, icon, exactness, input/output template).
#pragma once

#include <memory>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TExactnessCombo;
class TKRData;
class TKRImageSelector;
class TKRPopupMenu;
class TOMType;
class TOMTypeHierarchyTreeManager;
class TTemplateField;

class TOMTypeDialog : public TKRPropDialog {
 public:
  explicit TOMTypeDialog(plat::TComponent* owner = nullptr);
  ~TOMTypeDialog() override;

  // Taken over. The ancestor before creating; the type before editing. After creating, the
  // type address is the new type's.
  void SetAncestor(std::unique_ptr<TOMTypeAddr> address) { FAncestorAddr = std::move(address); }
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address) { FTypeAddr = std::move(address); }
  const TOMTypeAddr* TypeAddr() const { return FTypeAddr.get(); }
  const TOMTypeAddr* AncestorAddr() const { return FAncestorAddr.get(); }

  TKREdit* NameEdit() const { return FName; }
  TKRImageSelector* IconSelector() const { return FIcon; }
  TExactnessCombo* ExactnessCombo() const { return FExactness; }
  TKRData* AncestorField() const { return FAncestor; }
  TTemplateField* TemplateField() const { return FTemplate; }
  // Whether the "Точность" row is shown.
  bool ExactnessShown() const;

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TOMType* EditedType() const;
  TOMType* AncestorType() const;

  std::unique_ptr<TOMTypeAddr> FTypeAddr;
  std::unique_ptr<TOMTypeAddr> FAncestorAddr;
  TKREdit* FName = nullptr;  // children of the dialog's client panel
  TKRImageSelector* FIcon = nullptr;
  TExactnessCombo* FExactness = nullptr;
  TKRData* FAncestor = nullptr;
  TTemplateField* FTemplate = nullptr;
  bool FExactnessShown = false;
};

class TOMTypeListPanel : public TKRListPropPanel {
 public:
  explicit TOMTypeListPanel(plat::TComponent* owner = nullptr);
  ~TOMTypeListPanel() override;

  TOMTypeHierarchyTreeManager* Manager() const { return FManager; }
  TKRAction* CreateAction() const { return FCreate; }
  TKRAction* PropsAction() const { return FProps; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }

  void LoadValues() override;
  void UpdateActions();

 private:
  void CreateType();
  void EditType();
  void DeleteType();
  // Refills the tree and selects the type with its parents expanded.
  void ShowType(const TOMTypeAddr* address);

  TOMTypeHierarchyTreeManager* FManager = nullptr;  // owned as a component
  TKRAction* FCreate = nullptr;  // owned by the panel as components
  TKRAction* FProps = nullptr;
  TKRAction* FDelete = nullptr;
  TKRPopupMenu* FMenu = nullptr;
};

}  // namespace kr
