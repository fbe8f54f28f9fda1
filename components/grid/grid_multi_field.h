// The multi-field column of a form grid: one cell shows several values one under another, in
// equal bands. Each band is a sub-cell (TGMFValue) with its own data part, template, hide-zero
// switch and text look. The column is for display only: no in-place editing, search or copy
// text. The column keeps no data part of its own: the part it is given when placed becomes its
// first sub-cell.
//
// Column record, after the column's (keyed):
//   "Values"      only with at least one sub-cell: a NODE whose children 1, 2, ... are the
//                 sub-cell records in display order
// Sub-cell record (keyed):
//   "DataPart"       NODE: 1 STR the data part's class name (a class of the data-part class
//                    list), 2 the part's own record as a packed cell tree; only with a part
//   "Template"       STR, when not empty
//   "HideZeroValue"  BOOL, when true
//   "TextOpts"       the record of the text options (always; empty when nothing was set)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/grid/grid_columns.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TDGridMultiField;
class TKRCheckBox;
class TKRGroupBox;
class TKRPopupMenu;
class TKRTextContainer;
class TKRTree;
class TKRCustomTreeItem;
class TObjMaker;
class TSelectDataPartPropPanel;
class TTemplateField;

// Stored keys.
inline constexpr const char* kGMFValuesKey = "Values";
inline constexpr const char* kGMFDataPartKey = "DataPart";
inline constexpr const char* kGMFTextOptsKey = "TextOpts";

// The column's captions and picture.
inline constexpr const char* kGMFCaption = "Мультиполе";
inline constexpr const char* kGMFImageName = "attr_store_mode#1";

// The sub-cells panel and its rows.
inline constexpr const char* kGMFPanelCaption = "Список под-ячеек";
inline constexpr const char* kGMFPanelImage = "list:apply";
inline constexpr const char* kGMFRowCaption = "Ячейка \"%s\"";
inline constexpr const char* kGMFRowNoNameCaption = "Ячейка";
inline constexpr const char* kGMFDeleteQuestion = "Продолжить ?";

// --- Sub-cell ----------------------------------------------------------------------------------------

class TGMFValue : public plat::TPersistent {
 public:
  KR_PUBLISHED(TGMFValue, plat::TPersistent,
               plat::BooleanProp<&TGMFValue::FHideZeroValue, &TGMFValue::SetHideZeroValue>(
                   "HideZeroValue", false),
               plat::StringProp<&TGMFValue::FTemplate, &TGMFValue::SetTemplate>("Template"))

  // The text options: margins 4, 0, 4, 0, centred vertically with an ellipsis.
  TGMFValue();
  // Frees the data part.
  ~TGMFValue() override;
  TGMFValue(const TGMFValue&) = delete;
  TGMFValue& operator=(const TGMFValue&) = delete;

  // The column the sub-cell belongs to (not stored, not owned); nil when none. A part the
  // sub-cell has already is bound to the new owner.
  TDGridMultiField* Owner() const { return FOwner; }
  void SetOwner(TDGridMultiField* column);

  TCustomDataPart* DataPart() const { return FDataPart.get(); }
  // Takes the part (or none); the old one is freed. The new one reads values for any row, takes
  // the owner column's data source and session, the column as its owning entity and the
  // column's value-type test as its filter; it updates its context when the column shows.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);

  // An empty value shows nothing.
  bool HideZeroValue() const { return FHideZeroValue; }
  void SetHideZeroValue(bool value) { FHideZeroValue = value; }
  // The display template; empty: the data part's.
  const std::string& Template() const { return FTemplate; }
  void SetTemplate(const std::string& value) { FTemplate = value; }
  // Template when not empty, else the data part's template.
  std::string TemplateText() const;
  // Only the parts the user set (ModifyFlags) override the cell's look.
  TKRTextContainer& TextOptions() const { return *FTextOptions; }

  // The data part's display name; empty without a part.
  std::string DisplayName() const;

  // The keyed record in the maker's current node.
  void SaveToMaker(TObjMaker& maker);
  // Reads "DataPart" (the class must be one of the data-part class list, else that list's
  // error), the published properties and "TextOpts". The part keeps its loading flag until the
  // column resolves its links.
  void LoadFromMaker(TObjMaker& maker);

 private:
  // The part follows the owner column (see SetDataPart).
  void BindPart();

  TDGridMultiField* FOwner = nullptr;
  std::unique_ptr<TCustomDataPart> FDataPart;
  bool FHideZeroValue = false;
  std::string FTemplate;
  std::unique_ptr<TKRTextContainer> FTextOptions;
};

// --- The column ----------------------------------------------------------------------------------------

class TDGridMultiField : public TDGridColumn {
 public:
  KR_CLASS(TDGridMultiField, TDGridColumn)
  explicit TDGridMultiField(plat::TComponent* owner = nullptr);
  // Frees the sub-cells.
  ~TDGridMultiField() override;

  // --- Sub-cells, in display order ---
  int ValueCount() const { return static_cast<int>(FValues.size()); }
  TGMFValue* Value(int index) const { return FValues.at(static_cast<std::size_t>(index)).get(); }
  // Appends the sub-cell and makes the column its owner; answers it.
  TGMFValue* AddValue(std::unique_ptr<TGMFValue> value);
  // Removes the sub-cell and frees it; nothing for one the column does not hold.
  void RemoveValue(TGMFValue* value);
  // The column's data source as the client data source it is; nil when none.
  TClDataSource* ColumnDataSource() const;
  // The column's session as the client session it is; nil when none.
  TClientSession* ColumnSession() const;

  // --- Column operations ---
  // Every sub-cell fills its band of the cell; a value its template cannot format shows "###"
  // in its band.
  void FillCell(TGridCell* cell) override;
  // A current multi-field column makes the grid's edit action the default one.
  void UpdateColumnActions() override;

  // --- Data field ---
  // The values of the text column.
  bool AcceptsValueType(const TDPValueType& value) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  int GetCaptionMode() const override { return 3; }
  // The sub-cells' display names joined with ", " (empty ones left out).
  std::string GetDisplayName() override;
  std::string GetDesignCaption() override;
  TKRImage* GetImage() override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void ViewCreated() override;
  // The sub-cells' parts end loading and re-read their out-functions; a data part of the
  // column's own is dropped.
  void ResolveLinks() override;
  // A part given to a column without sub-cells becomes (as a copy) its first sub-cell.
  void BindDataPart() override;
  void BindDataSource(TScenarioDataSource* oldSource) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;

 private:
  // Drops the column's own data part without making a sub-cell of it.
  void DropOwnDataPart();

  std::vector<std::unique_ptr<TGMFValue>> FValues;
  bool FDroppingOwnPart = false;
  // Set while the column's own record is read.
  bool FReadingRecord = false;
};

// --- Designer panels -----------------------------------------------------------------------------------

// "Свойства под-ячейки": the page "Основные" (template, hide-zero switch, the text look through
// the designer's selectors) and the data-part page. Confirming gives the sub-cell the chosen
// part, then writes the template, the switch and the text options.
class TGMFValuePropDialog : public TKRTreePageDialog {
 public:
  TGMFValuePropDialog(plat::TComponent* owner, TGMFValue* value);
  ~TGMFValuePropDialog() override;

  TGMFValue* Value() const { return FValue; }
  TKRPropPanelCustom* MainPage() const { return FMainPage; }
  TSelectDataPartPropPanel* PartPage() const { return FPartPage; }
  TTemplateField* TemplateField() const { return FTemplate; }
  TKRCheckBox* HideZeroBox() const { return FHideZero; }
  // The working copy of the sub-cell's text options the look selectors change.
  TKRTextContainer& WorkText() const { return *FWorkText; }
  // The text-look group; nil without the designer's selectors.
  TKRGroupBox* LookGroup() const { return FLookGroup; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  // The template field follows the chosen part's value kind and template.
  void UpdateTemplateKind();

  TGMFValue* FValue;
  TKRPropPanelCustom* FMainPage = nullptr;  // pages of the page control
  TSelectDataPartPropPanel* FPartPage = nullptr;
  TTemplateField* FTemplate = nullptr;  // children of the main page
  TKRCheckBox* FHideZero = nullptr;
  TKRGroupBox* FLookGroup = nullptr;
  std::unique_ptr<TKRTextContainer> FWorkText;
};

// Shows the sub-cell's dialog modally placed at the target; true when confirmed.
bool EditGMFValue(TGMFValue& value, TObject* target);

// "Список под-ячеек": the column's sub-cells; changes act on the column at once.
class TGMFSubCellsPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TGMFSubCellsPanel)
  explicit TGMFSubCellsPanel(plat::TComponent* owner = nullptr);

  TKRTree* List() const { return FList; }
  TKRAction* AddAction() const { return FAdd; }
  TKRAction* PropsAction() const { return FProps; }
  TKRAction* DeleteAction() const { return FDelete; }
  TKRPopupMenu* Menu() const { return FMenu; }
  TDGridMultiField* Column() const;
  TGMFValue* SelectedValue() const;

  void LoadValues() override;
  void EntityChanged() override { LoadValues(); }

  // A new sub-cell with an attribute part, appended when its dialog is confirmed.
  void AddValue(TObject* target);
  void EditSelected(TObject* target);
  // After the question, the selected sub-cell is removed from the column and freed.
  void DeleteSelected();

 private:
  void ShowRow(TKRCustomTreeItem* row, TGMFValue* value);
  void UpdateActionStates();

  TKRTree* FList = nullptr;  // children of the panel
  TKRAction* FAdd = nullptr;  // owned as components of the panel
  TKRAction* FProps = nullptr;
  TKRAction* FDelete = nullptr;
  TKRPopupMenu* FMenu = nullptr;
};

// Registers the column in the entity and data-field class lists and its panel in the global
// class list (the module's start; repeatable).
void RegisterGridMultiFieldClasses();

}  // namespace kr
