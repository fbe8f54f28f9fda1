// The fields that turn a tree node's object into column texts, and the header columns of the
// data tree. A template's fields fill its nodes' columns by position (the first field column 0,
// beside the expand button); the entity's columns give the tree control its header and widths.
// Nothing here knows the tree templates or the tree entity.
//
// Field record (keyed):
//   "DataPart"       NODE: 1 STR the data part's class name (a class of the data-part class
//                    list), 2 the data part's own record as a packed cell tree; only with a part
// Text field, after the field's:
//   "Template"       STR, when not empty
//   "HideZeroValue"  BOOL, when true
//   "TextOpts"       the record of its text options (always)
// A stored list of fields names each field's class, a class of the global class list that
// descends from TDPItemField (CreateItemField).
//
// Column record (keyed): "Width" INT, "Text" the record of the text container (header text and
// look). Column list record: a NODE whose children 1, 2, ... are the column records in order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "foundation/containers/obj_list.h"
#include "runtime/base/bases.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClDataSource;
class TClientSession;
class TKRCheckBox;
class TKRCustomTreeItem;
class TKRGroupBox;
class TKRSpinEdit;
class TKRTextContainer;
class TObjMaker;
class TSelectDataPartPropPanel;
class TTemplateField;

// Stored keys.
inline constexpr const char* kItemFieldDataPartKey = "DataPart";
inline constexpr const char* kTextFieldTemplateKey = "Template";
inline constexpr const char* kTextFieldHideZeroKey = "HideZeroValue";
inline constexpr const char* kTextFieldTextOptsKey = "TextOpts";
inline constexpr const char* kTreeColumnWidthKey = "Width";
inline constexpr const char* kTreeColumnTextKey = "Text";

// Captions of the fields.
inline constexpr const char* kTextFieldCaption = "Текст \"%s\"";
inline constexpr const char* kTextFieldNoPartCaption = "Текстовое поле";
inline constexpr const char* kImageFieldCaption = "Картинка \"%s\"";
inline constexpr const char* kImageFieldNoPartCaption = "Картинка";

// A new column's width.
inline constexpr std::int32_t kTreeColumnWidth = 100;

class TDPFieldPropDialog;

// --- Fields ----------------------------------------------------------------------------------------

class TDPItemField : public TCoreComponent {
 public:
  KR_ROOT_CLASS(TDPItemField)

  explicit TDPItemField(plat::TComponent* owner = nullptr);
  // Frees the data part.
  ~TDPItemField() override;

  // Takes the part (or none): the old one is freed; the new one gets the field's data source and
  // session, is switched to list mode and updates its context.
  void SetDataPart(std::unique_ptr<TCustomDataPart> part);
  TCustomDataPart* DataPart() const { return FDataPart.get(); }
  TClDataSource* DataSource() const { return FDataSource; }
  // Passed on to the data part.
  void SetDataSource(TClDataSource* source);
  TClientSession* Session() const { return FSession; }
  // Passed on to the data part.
  void SetSession(TClientSession* session);

  // Replaces the data part by a copy of the source field's (nothing for another kind of object);
  // descendants copy their own settings after it.
  virtual void Assign(const TObject* source);

  // --- Virtual operations introduced here, in slot order ---
  // "DataPart" when the field has a part.
  virtual void SaveToMaker(TObjMaker& maker);
  // Reads "DataPart": the class must be one of the data-part class list (else that list's
  // error); a part read halfway does not stay.
  virtual void LoadFromMaker(TObjMaker& maker);
  // Empty here.
  virtual std::string GetCaption();
  // Shows the value of the row in the node's column; nothing here.
  virtual void ShowValue(int column, int row, TKRCustomTreeItem* node);
  // The field's property dialog owned by the owner; nil here (the field has none).
  virtual TDPFieldPropDialog* CreatePropDialog(plat::TComponent* owner);

  // The part's display name; empty without a part.
  std::string PartDisplayName() const;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  // The part follows the field's source and session.
  void BindPart();

  std::unique_ptr<TCustomDataPart> FDataPart;
  TClDataSource* FDataSource = nullptr;
  TClientSession* FSession = nullptr;
};

class TDPTextField : public TDPItemField {
 public:
  KR_CLASS(TDPTextField, TDPItemField)
  KR_PUBLISHED(TDPTextField, plat::TPersistent,
               plat::StringProp<&TDPTextField::FTemplate, &TDPTextField::SetTemplate>("Template"),
               plat::BooleanProp<&TDPTextField::FHideZeroValue, &TDPTextField::SetHideZeroValue>(
                   "HideZeroValue", false))

  // The text options: margins 4, 4, 4, 4, centred vertically with an ellipsis.
  explicit TDPTextField(plat::TComponent* owner = nullptr);
  ~TDPTextField() override;

  const std::string& Template() const { return FTemplate; }
  void SetTemplate(const std::string& value) { FTemplate = value; }
  // An empty value shows an empty cell.
  bool HideZeroValue() const { return FHideZeroValue; }
  void SetHideZeroValue(bool value) { FHideZeroValue = value; }
  TKRTextContainer& TextOptions() const { return *FTextOptions; }

  void Assign(const TObject* source) override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  // "Текст \"%s\"" with the part's display name; "Текстовое поле" without one.
  std::string GetCaption() override;
  // The node's value at the column (made when missing) takes the text look and the value text
  // of the row through Template; an empty value with HideZeroValue set clears the text.
  void ShowValue(int column, int row, TKRCustomTreeItem* node) override;
  // A TDPTextFieldPropDialog.
  TDPFieldPropDialog* CreatePropDialog(plat::TComponent* owner) override;

 private:
  std::string FTemplate;
  bool FHideZeroValue = false;
  std::unique_ptr<TKRTextContainer> FTextOptions;
};

class TDPImageField : public TDPItemField {
 public:
  KR_CLASS(TDPImageField, TDPItemField)
  using TDPItemField::TDPItemField;

  // "Картинка \"%s\"" with the part's display name; "Картинка" without one.
  std::string GetCaption() override;
};

// A new field of the registered class of that name: a class of the global class list that
// descends from TDPItemField. Another name or class raises the class list's error.
std::unique_ptr<TDPItemField> CreateItemField(const std::string& className);
// A new field of the same class assigned from the field; nil for nil.
std::unique_ptr<TDPItemField> CloneItemField(const TDPItemField* field);
// The field's record as a packed cell tree (the caller owns it), and a field read back from
// one.
PCell SaveItemFieldToCell(TDPItemField& field);
void LoadItemFieldFromCell(TDPItemField& field, PConstCell cell);

// --- Columns ---------------------------------------------------------------------------------------

class TDPTreeColumn : public TObject {
 public:
  // Width 100; the text centred vertically, left, with an ellipsis.
  TDPTreeColumn();
  ~TDPTreeColumn() override;

  std::int32_t Width() const { return FWidth; }
  void SetWidth(std::int32_t value) { FWidth = value; }
  // The header text and its look.
  TKRTextContainer& Text() const { return *FText; }

  void Assign(const TDPTreeColumn& source);
  // The keyed record in the maker's current node.
  void SaveToMaker(TObjMaker& maker);
  void LoadFromMaker(TObjMaker& maker);

 private:
  std::int32_t FWidth = kTreeColumnWidth;
  std::unique_ptr<TKRTextContainer> FText;
};

// The entity's columns, owned, in order.
class TDPTreeColumns : public TObjList {
 public:
  TDPTreeColumns();
  ~TDPTreeColumns() override;

  TDPTreeColumn* Column(int index) const { return static_cast<TDPTreeColumn*>(Get(index)); }
  // Appends the column (owned); answers it.
  TDPTreeColumn* AddColumn(std::unique_ptr<TDPTreeColumn> column);

  // The list's record: a node of the column records, as a packed cell tree (the caller owns
  // it).
  PCell SaveToCell();
  // Empties the list, then reads the columns of a record; a record that is no sound cell tree
  // raises before anything changes.
  void LoadFromCell(PConstCell cell);
  // The same in the maker's current node.
  void SaveToMaker(TObjMaker& maker);
  void LoadFromMaker(TObjMaker& maker);
};

// --- Dialogs ---------------------------------------------------------------------------------------

// "Свойства поля": the data-part page; confirming gives the field the part chosen there.
class TDPFieldPropDialog : public TKRTreePageDialog {
 public:
  TDPFieldPropDialog(plat::TComponent* owner, TDPItemField* field);
  ~TDPFieldPropDialog() override;

  TDPItemField* Field() const { return FField; }
  TSelectDataPartPropPanel* PartPage() const { return FPartPage; }

  void ApplyValues() override;

 protected:
  // The part chosen on the data-part page; nil when none.
  TCustomDataPart* ChosenPart() const;

 private:
  TDPItemField* FField;
  TSelectDataPartPropPanel* FPartPage = nullptr;  // a page of the page control
};

// "Отображение" of the text field: "Шаблон", "Скрыть нулевые значения" and the text look.
class TDPTextFieldViewPanel : public TKRPropPanelCustom {
 public:
  explicit TDPTextFieldViewPanel(plat::TComponent* owner = nullptr);
  ~TDPTextFieldViewPanel() override;

  TTemplateField* TemplateField() const { return FTemplate; }
  TKRCheckBox* HideZeroBox() const { return FHideZero; }
  // The working copy of the field's text options the look selectors change.
  TKRTextContainer& WorkText() const { return *FWorkText; }
  // The text-look group; nil without the designer's selectors.
  TKRGroupBox* LookGroup() const { return FLookGroup; }

 private:
  friend class TDPTextFieldPropDialog;
  TTemplateField* FTemplate = nullptr;  // children of the panel
  TKRCheckBox* FHideZero = nullptr;
  TKRGroupBox* FLookGroup = nullptr;
  std::unique_ptr<TKRTextContainer> FWorkText;
};

// "Свойства текстового поля": the field dialog with the page "Отображение"; confirming writes,
// after the data part, the template, the hide-zero switch and the text options.
class TDPTextFieldPropDialog : public TDPFieldPropDialog {
 public:
  TDPTextFieldPropDialog(plat::TComponent* owner, TDPTextField* field);
  ~TDPTextFieldPropDialog() override;

  TDPTextFieldViewPanel* ViewPage() const { return FViewPage; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TDPTextField* TextField() const;
  // The template field follows the chosen part's value kind and template.
  void UpdateTemplateKind();

  TDPTextFieldViewPanel* FViewPage = nullptr;  // a page of the page control
};

// Shows the field's dialog modally placed at the target; true when confirmed. False for a field
// without a dialog.
bool EditItemField(TDPItemField& field, TObject* target);

// "Свойства колонки": "Ширина колонки" and the group "Настройка текста" with the text-look
// selectors on a working copy of the column's text; confirming writes both.
class TDPColumnPropDialog : public TKRPropDialog {
 public:
  TDPColumnPropDialog(plat::TComponent* owner, TDPTreeColumn* column);
  ~TDPColumnPropDialog() override;

  TKRSpinEdit* WidthEdit() const { return FWidth; }
  TKRTextContainer& WorkText() const { return *FWorkText; }
  // Nil without the designer's selectors.
  TKRGroupBox* TextGroup() const { return FTextGroup; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TDPTreeColumn* FColumn;
  TKRSpinEdit* FWidth = nullptr;  // children of the client panel
  TKRGroupBox* FTextGroup = nullptr;
  std::unique_ptr<TKRTextContainer> FWorkText;
};

// Shows the column dialog modally placed at the target; true when confirmed.
bool EditTreeColumn(TDPTreeColumn& column, TObject* target);

// Registers the field classes in the global class list (the module's start).
void RegisterTreeFieldClasses();

}  // namespace kr
