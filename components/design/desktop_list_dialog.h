// The designer's list of desktops: the user desktops (form type 3) and the designer desktops of
// the visual class constructor (form type 4) among the forms of the superclass, each a radio item
// under a group item of its type. Checking an item chooses that desktop: the dialog keeps a copy
// of its address and fires its desktop-chosen signal (the scenario control plug-in switches the
// session to it). The dialog also adds and deletes desktops.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/containers/signals.h"
#include "storage/forms/form_declarations.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TCustomValue;
class TKRRadioItem;

// The group items' captions, by form type.
inline constexpr const char* kUserDesktopsGroup = "Пользовательские";
inline constexpr const char* kConstructDesktopsGroup = "Конструкторские";

class TOMDesktopListDialog : public TKRCustomListDialog {
 public:
  // Caption "Список рабочих столов", width 200, position and size kept; the four actions on the
  // tool bar and in the tree's popup menu.
  explicit TOMDesktopListDialog(plat::TComponent* owner = nullptr);
  ~TOMDesktopListDialog() override;

  // The address of the current desktop, then of the chosen one (owned); nil for none.
  TCustomValue* Address() const { return FAddress.get(); }
  void SetAddress(std::unique_ptr<TCustomValue> address);
  // Fired by Choose with the chosen address (a TCustomValue*, the dialog's own) as parameter.
  TSignal& DesktopChosenSignal() { return *FDesktopChosen; }

  TKRAction* AddConstructDesktopAction() const { return FAddConstructAction; }
  TKRAction* AddUserDesktopAction() const { return FAddUserAction; }
  TKRAction* DeleteDesktopAction() const { return FDeleteAction; }
  TKRAction* SwitchDesktopAction() const { return FSwitchAction; }

  // The group item of a desktop form type (3 or 4); nil while it has not been made.
  TKRCustomTreeItem* GroupItem(TFormType formType) const;
  // The radio item whose address equals the given one; nil when none.
  TKRRadioItem* FindDesktopItem(const TCustomValue* address) const;
  // The selected desktop's radio item; nil when nothing or a group item is selected.
  TKRRadioItem* SelectedDesktopItem() const;

  // Rebuilds the tree from the superclass's forms; the current desktop's item is checked.
  void LoadValues() override;
  // The item's desktop becomes the chosen one: the other radio items are unchecked, the address
  // kept and desktop-chosen fired; the dialog takes the focus.
  void Choose(TKRRadioItem* item);
  // Asks for a name and makes a new desktop form of the type (3 or 4) with its item selected.
  void AddDesktop(TFormType formType);
  // Deletes the selected desktop's form inside one metadata update; on failure the update is
  // cancelled, the item stays and the error passes on.
  void DeleteDesktop();

 private:
  // The group item of the type, made on first need.
  TKRCustomTreeItem* EnsureGroup(TFormType formType);
  TKRRadioItem* AddDesktopItem(TFormType formType, const TCustomValue& address);
  void ItemCheckedChanged(TKRCustomLogicItem* item);
  void SwitchToSelected();
  void UpdateActions();

  std::unique_ptr<TCustomValue> FAddress;
  TSignal* FDesktopChosen = nullptr;  // owned as a component
  TKRAction* FAddConstructAction = nullptr;  // owned as components
  TKRAction* FAddUserAction = nullptr;
  TKRAction* FDeleteAction = nullptr;
  TKRAction* FSwitchAction = nullptr;
  TKRCustomTreeItem* FUserGroup = nullptr;  // items of the tree
  TKRCustomTreeItem* FConstructGroup = nullptr;
  // Set while the tree is rebuilt: checking the current desktop's item chooses nothing.
  bool FLoading = false;
};

}  // namespace kr
