// The columns of a form grid: column entities that show one value of every row of the grid's data
// source, each through its own data part (normally an attribute part) and a header column of the
// grid control. TDGridColumn is the base (sort state and icons, header-click sorting, the caption
// switch, the copy and paste actions, the template); its kinds fill and edit the cells:
//   TDGridEdit   text; edited in place by a caption editor over the cell; value search and filter
//   TDGridCheck  logic value as a check box picture; toggled, Enter stops once before going on
//   TDGridImage  picture of an external attribute; viewed through the picture-view hook
//
// Column record, after the data field's: the published "Template" (all kinds), "HideZeroValue"
// and "DenyAutoSelect" (text), "ImageBorder" (picture), left out at their defaults; a text
// column also stores "TextOpts", the record of its text options (only the settings changed from
// the defaults).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/data/data_field.h"
#include "platform/handle_table.h"
#include "platform/published.h"

namespace kr {

class TDGrid;
class TGridCell;
class TGridColumn;
class TKRAction;
class TKRCaptionEditor;
class TKRTextContainer;
class TSignalConnections;

// Sort state of a column.
inline constexpr std::uint8_t gssNone = 0;      // the list is not sorted by this column
inline constexpr std::uint8_t gssAscending = 1;  // sorted by this column
inline constexpr std::uint8_t gssInverted = 2;   // sorted by this column, the list inverted

// The header column: control options, and the size of a column made (not loaded).
inline constexpr std::uint32_t kGridHeaderOptions = 0x28;
inline constexpr int kGridColumnWidth = 100;
inline constexpr int kGridColumnHeight = 21;
// The run-mode state bit of the header column's grid that a column sets in its RefreshView.
inline constexpr std::uint32_t kGridColumnRunBit = 0x800;

// Sort icons of the header.
inline constexpr const char* kGridSortAscendingImage = "res>ctl_scroll_down";
inline constexpr const char* kGridSortInvertedImage = "res>ctl_scroll_up";
// The filter icon (icon 1 of the header column) while a text column filters the list.
inline constexpr const char* kGridFilterImage = "filter";

// The caption switch: its text becomes the header text.
inline constexpr TDPPropDecl kGridColumnCaptionProp = kDPPropCaption;

// The column's copy and paste actions.
inline constexpr const char* kGridCopyCaption = "Скопировать";
inline constexpr const char* kGridCopyImage = "editcopy";
inline constexpr const char* kGridPasteCaption = "Вставить";
inline constexpr const char* kGridPasteImage = "editpaste";
// The notice after a copy: its title, and the longest text it shows ("..." in the middle).
inline constexpr const char* kGridCopiedTitle = "Скопировано в буфер обмена";
inline constexpr std::size_t kGridCopiedNoticeLength = 100;
// Copying when the current row lies beyond the rows.
inline constexpr const char* kGridNoCopyData = "Нет данных для копирование в буфер обмена";

// What a cell shows for a value its template cannot format, and the red weight (of 256) of its
// tint.
inline constexpr const char* kGridInvalidText = "###";
inline constexpr int kGridInvalidTint = 40;

// The check column's pictures.
inline constexpr const char* kGridCheckOnImage = "checkbox#1";
inline constexpr const char* kGridCheckOffImage = "checkbox#0";

// The text column's search.
inline constexpr const char* kGridSearchCaption = "Поиск значения";
inline constexpr const char* kGridCancelFilterCaption = "Отменить фильтр";
inline constexpr const char* kGridSearchTitle = "Поиск";
inline constexpr const char* kGridNothingFound = "Ничего не найдено";
inline constexpr const char* kGridSearchImage = "view";

// The check column's toggle and the picture column's view.
inline constexpr const char* kGridToggleCaption = "Изменить значение";
inline constexpr const char* kGridViewCaption = "Просмотр";

// A picture that cannot be loaded: the log channel and its line.
inline constexpr const char* kGridImageLogChannel = "TDGridImage";
inline constexpr const char* kGridImageLoadError = "Ошибка при загрузке изображения";

// The stored key of a text column's text options.
inline constexpr const char* kGridTextOptsKey = "TextOpts";

// --- The column base -------------------------------------------------------------------------------

class TDGridColumn : public TEditableDataFieldCustom {
 public:
  KR_CLASS(TDGridColumn, TEditableDataFieldCustom)
  KR_PUBLISHED(TDGridColumn, TEditableDataFieldCustom,
               plat::StringProp<&TDGridColumn::FTemplate, &TDGridColumn::SetTemplate>("Template"))

  // The copy and paste actions (owned as components of the column) and the caption switch.
  explicit TDGridColumn(plat::TComponent* owner = nullptr);
  ~TDGridColumn() override;

  // The column entity bound to a header column; nil when none (or not a grid column).
  static TDGridColumn* FromHeader(TGridColumn* header);

  // --- Published ---
  // The display template of the values; empty: the data part's.
  const std::string& Template() const { return FTemplate; }
  void SetTemplate(const std::string& value);

  // --- Operations ---
  // The grid that owns the header column's grid control; nil without a header column or when it
  // is not placed in a grid.
  TDGrid* Grid() const;
  // Template when not empty, else the data part's template.
  std::string TemplateText() const;
  std::uint8_t SortState() const { return FSortState; }
  // Stores the state and redraws the sort icon; a non-zero state first clears the state of every
  // other column of the same grid.
  void SetSortState(std::uint8_t state);
  // True while the data source modifies; else exactly when the grid modifies in place.
  bool IsEditableNow() const;
  // This column is the grid's current column.
  bool IsCurrentColumn() const;

  // --- Parts ---
  // The header column control (owned by the column, placed in the grid control's header).
  TGridColumn* HeaderColumn() const { return FHeader; }
  TKRAction* CopyAction() const { return FCopyAction; }
  TKRAction* PasteAction() const { return FPasteAction; }
  TDPProp* CaptionProp() const { return FCaptionProp; }
  // The header text kept while a run-mode caption switch overrides it.
  const std::string& SavedHeaderText() const { return FSavedHeaderText; }

  // --- Cell copy and paste (the actions' handlers) ---
  // GetCopyText to the clipboard with a notice; nothing for an empty text.
  void CopyCell();
  // BeginEdit (reason 1), then PasteText with the clipboard's text.
  void PasteCell();

  // --- Virtual operations introduced here, in slot order ---
  // A new cell for one row of this column (here: a plain text cell).
  virtual std::unique_ptr<TGridCell> CreateCell();
  // Shows the value of the cell's row in the cell.
  virtual void FillCell(TGridCell* cell) = 0;
  // Refreshes a cell of the current row after the current cell moved. Nothing here.
  virtual void UpdateRowCell(TGridCell* cell) {}
  // Visibility of the column's actions; the current column may claim the grid's default action.
  virtual void UpdateColumnActions();
  // Starts a value search because the user typed a character; false here.
  virtual bool StartSearch() { return false; }
  // The current row's cell text for the clipboard; empty here.
  virtual std::string GetCopyText() { return {}; }
  // Puts a text into the current row's cell; nothing here.
  virtual void PasteText(const std::string& text) {}

  // --- Overrides ---
  void CreateView() override;
  void DestroyView() override;
  void DataChanged() override;
  void RefreshView() override;
  void PropChanged(TDPProp* prop) override;
  void ApplyDataPart() override;
  void BindDataPart() override;
  void ShowValue() override;
  bool CanPlaceIn(TCustomScenarioEntity* container) const override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;

 protected:
  // The grid's default-action signal: UpdateColumnActions.
  void DefaultActionRequested(TObject* sender, std::intptr_t parameter);
  // Connections to the grid's and the data source's signals; freed with the view.
  TSignalConnections* Connections();
  // The value of the data part for the grid row (the part's row index set, the current-row flag
  // as given).
  void SelectRow(std::int32_t row, bool currentRow);

 private:
  void HeaderClick(TObject* sender);
  void HeaderKeyDown(TObject* sender, std::uint16_t& key, plat::TShiftState shift);
  // Sorts the list by this column: the first click makes the part the sort key, the next ones
  // invert the list.
  void SortByHeader();
  // The sort icon after the sort state.
  void UpdateSortIcon();
  // The header text and sortable look after the data part.
  void UpdateHeader();
  void CopyExecute(TObject* sender);
  void PasteExecute(TObject* sender);
  // The header as the column's control no more (it is being freed).
  void UnbindHeader(const TObject* header);
  // Frees the header column.
  void DropHeader();

  std::string FTemplate;
  std::uint8_t FSortState = gssNone;
  TGridColumn* FHeader = nullptr;  // owned as a component of the column
  TKRAction* FCopyAction = nullptr;  // owned as components of the column
  TKRAction* FPasteAction = nullptr;
  TDPProp* FCaptionProp = nullptr;  // owned by the property list
  std::string FSavedHeaderText;
  bool FHeaderTextSaved = false;
  std::unique_ptr<TSignalConnections> FConnections;

 protected:
  plat::TObjectHandle<TDGridColumn> FHandle{this};
};

// --- Text column -------------------------------------------------------------------------------------

class TDGridEdit : public TDGridColumn {
 public:
  KR_CLASS(TDGridEdit, TDGridColumn)
  KR_PUBLISHED(TDGridEdit, TDGridColumn,
               plat::BooleanProp<&TDGridEdit::FHideZeroValue, &TDGridEdit::SetHideZeroValue>(
                   "HideZeroValue", false),
               plat::BooleanProp<&TDGridEdit::FDenyAutoSelect, &TDGridEdit::SetDenyAutoSelect>(
                   "DenyAutoSelect", false))

  // The text options (margins 4, 0, 4, 0; centred vertically with an ellipsis) and the search
  // and cancel-filter actions.
  explicit TDGridEdit(plat::TComponent* owner = nullptr);
  ~TDGridEdit() override;

  // --- Published ---
  // An empty value shows an empty cell.
  bool HideZeroValue() const { return FHideZeroValue; }
  void SetHideZeroValue(bool value);
  // The text is not selected when the in-place editor opens.
  bool DenyAutoSelect() const { return FDenyAutoSelect; }
  void SetDenyAutoSelect(bool value);

  // --- State ---
  TKRTextContainer& TextOptions() const { return *FTextOptions; }
  // The open in-place or search editor; nil when none.
  TKRCaptionEditor* Editor() const { return FEditor; }
  // The open editor is the search editor.
  bool Searching() const { return FSearching; }
  const std::string& SearchText() const { return FSearchText; }
  // The current row's value failed to format.
  bool Unformattable() const { return FUnformattable; }
  TKRAction* SearchAction() const { return FSearchAction; }
  TKRAction* CancelFilterAction() const { return FCancelFilterAction; }

  // --- Search and filter ---
  // Opens the search editor (the part first becomes the sort key when it can sort).
  void Search();
  // Drops the part's filter and shows the search action again.
  void CancelFilter();

  // --- Column operations ---
  void FillCell(TGridCell* cell) override;
  void UpdateRowCell(TGridCell* cell) override;
  void UpdateColumnActions() override;
  bool StartSearch() override;
  std::string GetCopyText() override;
  void PasteText(const std::string& text) override;

  // --- Data field ---
  void StartEdit() override;
  bool AcceptsValueType(const TDPValueType& value) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  void CreateView() override;
  void DestroyView() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  // The column's panels and, while the grid designer has it, the text-look page.
  void GetPropPanelClasses(std::vector<TClass>& classes) override;
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // Opens a caption editor over the rectangle (client-panel coordinates of the grid).
  TKRCaptionEditor* OpenEditor(const plat::TRect& bounds);
  void EditorFinished(TObject* sender, std::uint8_t& flags);
  void SearchFinished(TObject* sender, std::uint8_t& flags);
  void UpdateFilterIcon();
  // The data source's before-move and modification-ending signals while an editor is open.
  void SourceBeforeMove(TObject* sender, std::intptr_t parameter);
  void SourceModifyEnding(TObject* sender, std::intptr_t parameter);
  void UnwatchSource();
  void GridBeforeCreate(TObject* sender, std::intptr_t parameter);
  void SearchExecute(TObject* sender);
  void CancelFilterExecute(TObject* sender);

  bool FHideZeroValue = false;
  bool FDenyAutoSelect = false;
  std::unique_ptr<TKRTextContainer> FTextOptions;
  TKRCaptionEditor* FEditor = nullptr;  // owned as a component of the column
  bool FSearching = false;
  std::string FSearchText;
  bool FUnformattable = false;
  TKRAction* FSearchAction = nullptr;  // owned as components of the column
  TKRAction* FCancelFilterAction = nullptr;
};

// --- Check column ------------------------------------------------------------------------------------

class TDGridCheck : public TDGridColumn {
 public:
  KR_CLASS(TDGridCheck, TDGridColumn)
  explicit TDGridCheck(plat::TComponent* owner = nullptr);
  ~TDGridCheck() override;

  // The first Enter stopped here: the next one goes on to the next column.
  bool Armed() const { return FArmed; }
  TKRAction* ToggleAction() const { return FToggleAction; }
  // Writes the opposite value into the current row.
  void Toggle();

  void FillCell(TGridCell* cell) override;
  void UpdateColumnActions() override;

  void StartEdit() override;
  bool AcceptsValueType(const TDPValueType& value) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  void CreateView() override;
  void DestroyView() override;

 private:
  void ToggleExecute(TObject* sender);

  bool FArmed = false;
  TKRAction* FToggleAction = nullptr;  // owned as a component of the column
};

// --- Picture column ----------------------------------------------------------------------------------

class TDGridImage : public TDGridColumn {
 public:
  KR_CLASS(TDGridImage, TDGridColumn)
  KR_PUBLISHED(TDGridImage, TDGridColumn,
               plat::IntegerProp<&TDGridImage::FImageBorder, &TDGridImage::SetImageBorder>(
                   "ImageBorder", 2))

  explicit TDGridImage(plat::TComponent* owner = nullptr);
  ~TDGridImage() override;

  // The border around a cell's picture, in pixels.
  std::int32_t ImageBorder() const { return FImageBorder; }
  void SetImageBorder(std::int32_t value);
  TKRAction* ViewAction() const { return FViewAction; }
  // Shows the current row's picture through the picture-view hook.
  void View();

  void FillCell(TGridCell* cell) override;
  void UpdateColumnActions() override;

  bool AcceptsValueType(const TDPValueType& value) const override;
  std::string ClassCaption() const override;
  std::string ClassImageName() const override;
  void CreateView() override;
  void DestroyView() override;

 private:
  void ViewExecute(TObject* sender);

  std::int32_t FImageBorder = 2;
  TKRAction* FViewAction = nullptr;  // owned as a component of the column
};

// Registers the three column kinds in the entity and data-field class lists (the module's start;
// repeatable).
void RegisterGridColumnClasses();

}  // namespace kr
