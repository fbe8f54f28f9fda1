// The Gantt item template's property dialog and its elements page, and the dialogs of one band
// and one graph template. The elements page edits an element on a copy and takes the copy's
// values over only on OK; a new element joins the template only on OK.
#pragma once

#include <memory>
#include <string>

#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TDPDSListPropPanel;
class TDPFieldsPropPanel;
class TDPTreeItemGantt;
class TGanttBand;
class TGanttGraphic;
class TGanttItemElem;
class TKRCheckBox;
class TKRGroupBox;
class TKRPopupMenu;
class TKRSpinEdit;
class TKRTree;
class TPropEditorSimplePanel;
class TSelectDataPartPropPanel;

inline constexpr const char* kGanttBandsPageCaption = "Диапазоны";
inline constexpr const char* kGanttAddBandCaption = "Добавить полоску";
inline constexpr const char* kGanttAddGraphicCaption = "Добавить график";
inline constexpr const char* kGanttEditCaption = "Изменить";
inline constexpr const char* kGanttDeleteCaption = "Удалить";
inline constexpr const char* kGanttUpCaption = "Вверх";
inline constexpr const char* kGanttDownCaption = "Вниз";
inline constexpr const char* kGanttBandDialogCaption = "Свойства диапазона";
inline constexpr const char* kGanttGraphicDialogCaption = "Свойства графика";
inline constexpr const char* kGanttUpperBorderCaption = "Верхняя граница в %";
inline constexpr const char* kGanttLowerBorderCaption = "Нижняя граница в %";
// The refusal of a border whose text is no number.
inline constexpr const char* kGanttBorderUnreadable = "Поле \"%s\": \"%s\" не является числом";

// "Диапазоны": the template's elements with a colour dot, the name and the parts' display
// names; adding, editing, deleting and moving act on the template at once.
class TDPGanttItemBandsPropPanel : public TKRPropPanelCustom {
 public:
  TDPGanttItemBandsPropPanel(plat::TComponent* owner, TDPTreeItemGantt* item);

  TKRTree* List() const { return FList; }
  TKRAction* AddBandAction() const { return FAddBand; }
  TKRAction* AddGraphicAction() const { return FAddGraphic; }
  TKRAction* EditAction() const { return FEdit; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRAction* UpAction() const { return FUp; }
  TKRAction* DownAction() const { return FDown; }
  TKRPopupMenu* Menu() const { return FMenu; }
  TGanttItemElem* SelectedElement() const;

  // The list rebuilt from the template's elements, then the action states.
  void LoadValues() override;

  // A new band (graph) with attribute parts, added when its dialog ends with OK.
  void AddBand(TObject* target);
  void AddGraphic(TObject* target);
  // The selected element edited on a copy; OK takes the copy's values over.
  void EditSelected(TObject* target);
  // After the question, the selected element leaves the template.
  void DeleteSelected();
  // The selected element one place up or down, then the list reloaded; nothing without one.
  void MoveSelected(bool up);

  // The texts of an element's row: its name (or "Диапазон n" / "График n") and the display
  // names of its parts.
  static std::string RowName(const TGanttItemElem& element);
  static std::string RowDescription(const TGanttItemElem& element);

 private:
  void AddElement(std::unique_ptr<TGanttItemElem> element, TObject* target);
  void AddRow(TGanttItemElem* element);
  void ShowRow(TKRCustomTreeItem* row);
  void UpdateActionStates();

  TDPTreeItemGantt* FItem;
  TKRTree* FList = nullptr;  // children of the panel
  TKRAction* FAddBand = nullptr;  // owned as components of the panel
  TKRAction* FAddGraphic = nullptr;
  TKRAction* FEdit = nullptr;
  TKRAction* FDelete = nullptr;
  TKRAction* FUp = nullptr;
  TKRAction* FDown = nullptr;
  TKRPopupMenu* FMenu = nullptr;
};

// "Свойства списка объектов": the list's settings, its fields and its elements.
class TDPGanttItemPropDialog : public TKRTreePageDialog {
 public:
  TDPGanttItemPropDialog(plat::TComponent* owner, TDPTreeItemGantt* item);

  TDPDSListPropPanel* ListPage() const { return FListPage; }
  TDPFieldsPropPanel* FieldsPage() const { return FFieldsPage; }
  TDPGanttItemBandsPropPanel* BandsPage() const { return FBandsPage; }

 private:
  TDPDSListPropPanel* FListPage = nullptr;
  TDPFieldsPropPanel* FFieldsPage = nullptr;
  TDPGanttItemBandsPropPanel* FBandsPage = nullptr;
};

// "Свойства диапазона": one band template.
class TDPGanttBandPropDialog : public TKRTreePageDialog {
 public:
  TDPGanttBandPropDialog(plat::TComponent* owner, TGanttBand* band);

  TGanttBand* Band() const { return FBand; }
  TKREdit* NameEdit() const { return FName; }
  TKRCheckBox* AddOneDayBox() const { return FAddOneDay; }
  TKRCheckBox* MoveLeftBox() const { return FMoveLeft; }
  TKRCheckBox* MoveRightBox() const { return FMoveRight; }
  TKRCheckBox* MouseTransparentBox() const { return FMouseTransparent; }
  TKRCheckBox* AutoPlaceBox() const { return FAutoPlace; }
  TKRSpinEdit* UpperSpin() const { return FUpper; }
  TKRSpinEdit* LowerSpin() const { return FLower; }
  TPropEditorSimplePanel* PropsPage() const { return FProps; }
  // "Начало", "Конец", "Подпись", "Цвет", "Разрешить перемещение", in the order of PartKeys.
  TSelectDataPartPropPanel* PartPage(int index) const { return FPartPages[index]; }
  static const char* const* PartKeys(int& count);

  void LoadValues() override;
  // Refuses a border that does not read, naming it, before anything is written.
  void ApplyValues() override;

 private:
  void UpdateSpinStates();

  TGanttBand* FBand;
  TKREdit* FName = nullptr;  // children of the main page
  TKRCheckBox* FAddOneDay = nullptr;
  TKRCheckBox* FMoveLeft = nullptr;
  TKRCheckBox* FMoveRight = nullptr;
  TKRCheckBox* FMouseTransparent = nullptr;
  TKRCheckBox* FAutoPlace = nullptr;
  TKRSpinEdit* FUpper = nullptr;
  TKRSpinEdit* FLower = nullptr;
  TPropEditorSimplePanel* FProps = nullptr;  // pages of the page control
  TSelectDataPartPropPanel* FPartPages[5] = {};
};

// "Свойства графика": one graph template.
class TDPGanttGraphicPropDialog : public TKRTreePageDialog {
 public:
  TDPGanttGraphicPropDialog(plat::TComponent* owner, TGanttGraphic* graphic);

  TKREdit* NameEdit() const { return FName; }
  TPropEditorSimplePanel* PropsPage() const { return FProps; }
  TSelectDataPartPropPanel* DataPage() const { return FData; }
  TSelectDataPartPropPanel* MaximumPage() const { return FMaximum; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TGanttGraphic* FGraphic;
  TKREdit* FName = nullptr;
  TPropEditorSimplePanel* FProps = nullptr;
  TSelectDataPartPropPanel* FData = nullptr;
  TSelectDataPartPropPanel* FMaximum = nullptr;
};

// The template's dialog shown modally at the target; true when confirmed.
bool EditGanttItemProps(TDPTreeItemGantt& item, TObject* target);

}  // namespace kr
