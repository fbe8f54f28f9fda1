// The subclass question: when a new object's class has several subclasses, the user picks the
// one to create from a flat list of the leaf classes below it (depth first), leaving out the
// excluded ones. The dialog has no buttons: its action "Выбрать" (Enter) is the tree's default
// action and its context-menu item, enabled while a class is selected. The last chosen class is
// kept in the dialog's stored state under "ClassAddr" and selected again when it is shown.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TConfigStore;
class TKRAction;
class TOMTypeAddr;
class TValueList;

// The stored-state key of the chosen class.
inline constexpr const char* kSuccessorClassKey = "ClassAddr";
// The choice action's caption.
inline constexpr const char* kSuccessorChoose = "Выбрать";

// What a caller may say about the classes to offer.
class TSuccessorOptions {
 public:
  TSuccessorOptions();
  ~TSuccessorOptions();
  TSuccessorOptions(const TSuccessorOptions&) = delete;
  TSuccessorOptions& operator=(const TSuccessorOptions&) = delete;

  // The dialog's title; empty: the base class caption.
  std::string Caption;
  // Offer every leaf class below the base class rather than Classes.
  bool AllSubclasses = true;
  // The classes offered when AllSubclasses is off.
  std::vector<std::unique_ptr<TOMTypeAddr>> Classes;
};

class TQuerySuccessorDialog : public TKRCustomListDialog {
 public:
  // 300 × 200, no buttons, "Выбрать" on Enter and in the tree's menu, the tree focused first.
  explicit TQuerySuccessorDialog(plat::TComponent* owner = nullptr);
  ~TQuerySuccessorDialog() override;

  // Not owned; nil: all leaf classes.
  const TSuccessorOptions* Options() const { return FOptions; }
  void SetOptions(const TSuccessorOptions* options) { FOptions = options; }
  const TOMTypeAddr* BaseClass() const { return FBaseClass.get(); }
  void SetBaseClass(const TOMTypeAddr& classAddr);
  // Type addresses left out (not owned; nil for none).
  void SetExcluded(const TValueList* excluded) { FExcluded = excluded; }
  // The class chosen on OK; nil before.
  const TOMTypeAddr* ChosenClass() const { return FChosenClass.get(); }
  // The class of the selected item; nil when none.
  const TOMTypeAddr* SelectedClass() const;
  // Selects the item of the class; false when the list does not hold it.
  bool SelectClass(const TOMTypeAddr& classAddr);

  TKRAction* ChooseAction() const { return FChooseAction; }

  // Title, image, the class list, the height; then the stored state selects the last class.
  void LoadValues() override;
  // The chosen class becomes the selected item's class.
  void ApplyValues() override;
  void SaveState(TConfigStore& store) override;
  void LoadState(TConfigStore& store) override;

 private:
  void Fill();
  void AddClassItem(const TOMTypeAddr& classAddr);
  bool IsExcluded(const TOMTypeAddr& classAddr) const;
  void FitHeight();
  void UpdateActions();

  const TSuccessorOptions* FOptions = nullptr;
  std::unique_ptr<TOMTypeAddr> FBaseClass;
  std::unique_ptr<TOMTypeAddr> FChosenClass;
  const TValueList* FExcluded = nullptr;
  TKRAction* FChooseAction = nullptr;         // owned as a component
  std::unique_ptr<TOMTypeAddr> FStoredClass;  // read from the stored state
};

}  // namespace kr
