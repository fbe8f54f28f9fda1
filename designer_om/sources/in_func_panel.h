// The incoming functional panel: one of an attribute's three functional bindings (kind 1
// initialisation, 2 calculation, 3 limit). It chooses which incoming functional the attribute
// uses for that kind and edits the value sources (sockets) that feed each of the functional's
// parameters, element by element for an array attribute; it also marks sockets as reverse.
//
// The parameters tree holds element items (array attributes only), parameter items and socket
// items. Socket items are shown only while the tree shows the functional stored in the metadata:
// another choice in the combo shows its parameters bare until it is stored, on Apply or before a
// source is added or edited, so that sources always go to the stored functional.
//
// Every change to the metadata runs in one object-model update: an error cancels it (the
// metadata as it was, the tree as it was) and reaches the caller.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/addr/om_addr.h"
#include "metadata/model/func_point.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TInFuncDecl;
class TInParam;
class TKRComboBox;
class TKRCustomDialog;
class TKRCustomTreeItem;
class TKRMemo;
class TKRTree;
class TKRTreeItem;
class TOMAttr;
class TOMSocket;

inline constexpr const char* kInFuncPanelCaption = "Функционал";
inline constexpr const char* kNoInFuncItem = "[Нет функции]";
inline constexpr const char* kInheritedSocketEditCaption = "Изменение соединение";
inline constexpr const char* kInheritedSocketEditText =
    "Изменение унаследованного соединения невозможно.\rДоступно только в атрибуте базового класса";
inline constexpr const char* kInheritedSocketDeleteCaption = "Удаление источника";
inline constexpr const char* kInheritedSocketDeleteText =
    "Унаследованый источник - удаление невозможно.\r Деактивировать ?";
// Told when a functional is first given to an attribute whose sources were made without one:
// they stay switched off, and nothing else would show it (the item still reads the activity the
// source was built with). One line per source, "%s" its route or value.
inline constexpr const char* kInactiveSourceCaption = "Неактивное соединение";
inline constexpr const char* kInactiveSourceText =
    "Соединение \"%s\" неактивно: оно создано без функционала";
// The second image of a reverse socket's item.
inline constexpr const char* kReverseImage = "arrows\\move_right";

class TOMInFuncPropPanel : public TKRPropPanelCustom {
 public:
  explicit TOMInFuncPropPanel(plat::TComponent* owner = nullptr);
  ~TOMInFuncPropPanel() override;

  // The edited attribute; taken over, the one held before freed.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* AttrAddr() const { return FAttr.get(); }
  // The functional kind edited (fkInit, fkCalc or fkLimit); set by the owner right after
  // creation.
  std::uint8_t Kind = fkCalc;

  // Shows the stored functional and its sockets.
  void LoadValues() override;
  // Stores the chosen functional when the choice was changed.
  void ApplyValues() override;
  // The same store step; run also by each add and properties action before its dialog opens.
  void StoreFunctional();

  // The actions' work on the selected item. sourceKind is one kSourceKind* bit.
  void AddSource(std::uint8_t sourceKind);
  void EditSource();
  void DeleteSource();
  void SetReverse(bool reverse);

  TKRComboBox* FunctionCombo() const { return FFunction; }
  TKRMemo* DescriptionMemo() const { return FDescription; }
  TKRTree* ParamsTree() const { return FTree; }
  // True while the tree shows the functional stored in the metadata.
  bool ShowsStoredFunctional() const { return FStoredShown; }
  // The declaration chosen in the combo; nil for "[Нет функции]" or no choice.
  const TInFuncDecl* SelectedDecl() const;

  // "Добавить источник значения", "Добавить константу", "Добавить ссылочную зависимость",
  // "Добавить группировку".
  TKRAction* AddRouteAction() const { return FAddRoute; }
  TKRAction* AddConstantAction() const { return FAddConstant; }
  TKRAction* AddDirectAction() const { return FAddDirect; }
  TKRAction* AddGroupingAction() const { return FAddGrouping; }
  TKRAction* SetReverseAction() const { return FSetReverse; }      // "Установить реверс"
  TKRAction* ClearReverseAction() const { return FClearReverse; }  // "Отменить реверс"
  TKRAction* PropertiesAction() const { return FProperties; }      // "Свойства"
  TKRAction* DeleteAction() const { return FDelete; }              // "Удалить"

  // What a tree item stands for: the parameter of a parameter item (nil for others), the
  // element of an element item or of the element item above a parameter item (0 without one),
  // the socket address of a socket item (nil for others).
  static const TInParam* ItemParam(TKRCustomTreeItem* item);
  static std::int32_t ItemElement(TKRCustomTreeItem* item);
  static const TOMSocketAddr* ItemSocket(TKRCustomTreeItem* item);

 private:
  TOMAttr* FacadeAttr() const;
  static TOMSocket* FacadeSocket(const TOMSocketAddr& address);
  static TOMSocket* FacadeSocket(std::int32_t idt, std::int32_t ida, std::int32_t ids);
  // The attribute's functional of the panel's kind; nil for none or one without a declaration.
  const TInFuncDecl* StoredDecl() const;
  bool IsFixedCase(TOMAttr& attr) const;
  void FillFunctions();
  void FunctionChanged();
  void RefreshDescription();
  void FillParams();
  void AddParamItems(TObject* parent, TOMAttr& attr, const TInFuncDecl& decl,
                     std::int32_t element);
  TKRTreeItem* AddSocketItem(TKRCustomTreeItem* parent, TOMSocket& socket);
  void ShowSocketItem(TKRTreeItem* item, TOMSocket& socket);
  void RefreshSocketItems();
  void UpdateActions();
  // Tells the user of the attribute's own sources of the panel's kind that are switched off.
  void TellInactiveSources();
  // Parents the dialog as the panel's form is parented and places it next to the selection.
  void PlaceDialog(TKRCustomDialog& dialog);

  std::unique_ptr<TOMAttrAddr> FAttr;
  TKRComboBox* FFunction = nullptr;
  TKRMemo* FDescription = nullptr;
  TKRTree* FTree = nullptr;
  TKRAction* FAddRoute = nullptr;
  TKRAction* FAddConstant = nullptr;
  TKRAction* FAddDirect = nullptr;
  TKRAction* FAddGrouping = nullptr;
  TKRAction* FSetReverse = nullptr;
  TKRAction* FClearReverse = nullptr;
  TKRAction* FProperties = nullptr;
  TKRAction* FDelete = nullptr;
  bool FStoredShown = true;
  bool FLoading = false;  // the combo's change handler held back
};

}  // namespace kr
