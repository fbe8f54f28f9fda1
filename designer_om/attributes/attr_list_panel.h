// The attribute list of one class: the starting point for working on its attributes. It lists
// the plain attributes, the relation ends or both (by its option flags), keeps the items of
// attributes still listed across refills so that the selection and the scroll position survive,
// and offers creating, deleting, the properties of an attribute or a relation, creating a
// relation, merging two attributes into one and raising an attribute into an ancestor class.
// Every metadata change runs in one object-model update; a refused one changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TKRCustomForm;
class TKRCustomPanel;
class TKRCustomTreeItem;
class TKRPopupMenu;
class TOMAttr;
class TOMAttrPropDialog;
class TOMType;

// The option flags of the list, set by its owner before it is shown.
inline constexpr std::uint8_t kAttrListCreate = 1;     // the create actions may be shown
inline constexpr std::uint8_t kAttrListModify = 2;     // delete and properties may be shown
inline constexpr std::uint8_t kAttrListPlain = 4;      // plain attributes, "Создать атрибут"
inline constexpr std::uint8_t kAttrListRelations = 8;  // relation ends, the relation actions
inline constexpr std::uint8_t kAttrListDetails = 16;   // a second column with relation details

// The question asked before an attribute is deleted, and its caption.
inline constexpr const char* kAttrDeleteQuestion = "Вы уверены ?";
inline constexpr const char* kAttrDeleteCaption = "Удаление атрибута";
// The captions of the merge and raise choices.
inline constexpr const char* kAttrMergeChoiceCaption = "Укажите второй атрибут для слияния";
inline constexpr const char* kAttrRaiseChoiceCaption = "Укажите класс в котороый поднять атрибут";
// The relation details shown in the second column: the relation kind's name and the
// multiplicity.
inline constexpr const char* kRelationDetailsFormat = "<%s-[кратн:%d]>";

class TOMAttrListPanel : public TKRListPropPanel {
 public:
  explicit TOMAttrListPanel(plat::TComponent* owner = nullptr);
  ~TOMAttrListPanel() override;

  // The option flags (kAttrList...); set directly by the owner before the panel is shown.
  std::uint8_t OptionFlags = 0;

  const TOMTypeAddr* TypeAddr() const { return FTypeAddr.get(); }
  // Takes the class address over (the one held before is freed unless it is the same) and
  // refills the list.
  void SetTypeAddr(std::unique_ptr<TOMTypeAddr> address);

  // The columns by the details flag, then the list again and the actions.
  void LoadValues() override;
  // The list again: items of attributes still listed are kept, others go, new ones come.
  void Refill();
  // The actions' visibility and enabled state for the option flags and the selection.
  void UpdateActions();

  // The attribute of the selected item; nil for none or one that no longer exists.
  TOMAttr* SelectedAttr() const;
  // The item that shows the attribute of this id; nil when it is not listed.
  TKRCustomTreeItem* AttrItem(std::int32_t ida) const;
  // The attribute an item shows; nil for none.
  static TOMAttr* ItemAttr(TKRCustomTreeItem* item);

  // The actions, in tool-bar order.
  TKRAction* CreateAttrAction() const { return FCreateAttr; }
  TKRAction* AttrPropsAction() const { return FAttrProps; }
  TKRAction* CreateRelationAction() const { return FCreateRelation; }
  TKRAction* RelationPropsAction() const { return FRelationProps; }
  TKRAction* MergeAction() const { return FMerge; }
  TKRAction* RaiseAction() const { return FRaise; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRPopupMenu* PopupMenu() const { return FMenu; }

  // What the actions run (the modal ones return when their dialog closes).
  void CreateAttribute();
  void DeleteAttribute();
  void ShowAttrProps();
  void CreateRelation();
  void ShowRelationProps();
  void MergeAttribute();
  void RaiseAttribute();

  // The modeless dialogs open now (owned by the panel; each refills the list when it closes).
  TOMAttrPropDialog* OpenAttrPropDialog() const { return FAttrPropDialog; }
  TKRPropHostDialog* OpenRelationDialog() const { return FRelationDialog; }

 private:
  TOMType* ListedType() const;
  bool IsListed(const TOMAttr& attr) const;
  void ShowAttr(TKRCustomTreeItem* item, TOMAttr& attr);
  void ShowColumns();
  void SelectAttr(std::int32_t ida);
  // Parented to the parent of the panel's form, placed next to the action's source.
  void PlaceDialog(TKRCustomForm& dialog, TKRAction* action);
  // A modeless dialog of the panel refills the list when it closes.
  void WatchDialog(TKRCustomPanel* dialog);

  std::unique_ptr<TOMTypeAddr> FTypeAddr;
  TKRAction* FCreateAttr = nullptr;  // owned by the panel as components
  TKRAction* FAttrProps = nullptr;
  TKRAction* FCreateRelation = nullptr;
  TKRAction* FRelationProps = nullptr;
  TKRAction* FMerge = nullptr;
  TKRAction* FRaise = nullptr;
  TKRAction* FDelete = nullptr;
  TKRPopupMenu* FMenu = nullptr;
  TOMAttrPropDialog* FAttrPropDialog = nullptr;  // owned by the panel while open
  TKRPropHostDialog* FRelationDialog = nullptr;
  std::vector<TKRCustomPanel*> FOpenDialogs;  // every modeless dialog open now
};

}  // namespace kr
