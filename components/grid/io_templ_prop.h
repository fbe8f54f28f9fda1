// The input/output template property: the mask by which a field that shows its value through a
// data part (edit fields, grid columns, report text fields) shows and takes its value, offered to
// the designer as the common property "Шаблон ввода/вывода" (components/base/com_props.h).
//
// Value cell (GetValueCell / SetValueCell): a record (cell tree) with
//   field 1  STR  the template, in the template field's form ("|" kind letter [length] "|" mask
//                 "|"), empty when the field has none
//   field 2  INT  the value kind: 1 string, 2 number, 3 date or time, 0 other
// The default template is not part of the cell. A cell that is no record, or whose fields are of
// other kinds, is refused and the value stays.
//
// The module's start registers TIOTemplPropAdapter with the global property manager.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/base/com_props.h"

namespace kr {

class TTemplateField;

namespace comprops {

// The UID of the property.
inline constexpr const char* kIOTemplPropUid = "8449A4A7577B4F7BACBF09C729A70921";

class TCIOTemplValue : public TObject {
 public:
  TCIOTemplValue() = default;
  TCIOTemplValue(std::string templ, std::string defaultTemplate, int valueKind)
      : Template(std::move(templ)), DefaultTemplate(std::move(defaultTemplate)),
        ValueKind(valueKind) {}

  // The field's own template; empty when it has none.
  std::string Template;
  // The data part's template, shown as the inherited one.
  std::string DefaultTemplate;
  // 1 string, 2 number, 3 date or time, 0 other.
  int ValueKind = 0;

  // Template and value kind equal (the default template is not compared).
  bool Equals(const TCIOTemplValue& other) const {
    return Template == other.Template && ValueKind == other.ValueKind;
  }
  // Copies all three.
  void Assign(const TCIOTemplValue& other) {
    Template = other.Template;
    DefaultTemplate = other.DefaultTemplate;
    ValueKind = other.ValueKind;
  }
};

class TCPropIOTempl : public TComPropCustom {
 public:
  KR_CLASS(TCPropIOTempl, TComPropCustom)
  using TComPropCustom::TComPropCustom;

  const TCIOTemplValue& Value() const { return FValue; }
  // When not equal to the held value, the held one takes it and Changed re-shows it.
  void SetValue(const TCIOTemplValue& value);

  TListPropEditor* CreateListEditor(plat::TComponent* owner) override;
  TTBPropEditor* CreateBarEditor(plat::TComponent* owner) override;
  // SetValue(other's value); a property of another class raises.
  void AssignValue(const TComPropCustom& other) override;
  TCellHolder GetValueCell() const override;
  void SetValueCell(PConstCell cell) override;

 private:
  TCIOTemplValue FValue;
};

// The property list's row editor: a template field 21 pixels high.
class TIOTemplListEditor : public TListPropEditor {
 public:
  KR_CLASS(TIOTemplListEditor, TListPropEditor)
  explicit TIOTemplListEditor(plat::TComponent* owner = nullptr);
  ~TIOTemplListEditor() override;

  // The editor's own field (owned by the editor as its component owner).
  TTemplateField* Field() const { return FField; }
  // Kind, default template and template into the field, its change event detached meanwhile.
  void ShowValue() override;
  plat::TControl* GetControl() override;

 private:
  void FieldChanged(plat::TObject* sender);
  TTemplateField* FField = nullptr;
};

// The toolbar editor: a template field at least 200 by 25 pixels, hint "Шаблон ввода/вывода".
class TIOTemplTBEditor : public TTBPropEditor {
 public:
  KR_CLASS(TIOTemplTBEditor, TTBPropEditor)
  explicit TIOTemplTBEditor(plat::TComponent* owner = nullptr);
  ~TIOTemplTBEditor() override;

  // The editor's own field (owned by the editor as its component owner).
  TTemplateField* Field() const { return FField; }
  void ShowValue() override;
  // The field is enabled exactly when the property is; a disabled property clears the field's
  // default and own templates.
  void UpdateState() override;
  plat::TControl* GetControl() override;

 private:
  void FieldChanged(plat::TObject* sender);
  TTemplateField* FField = nullptr;
};

// Offers "Шаблон ввода/вывода" (category "Общие") for edit fields, grid columns and the classes
// the components' services list, when they are editable data fields with a data part.
class TIOTemplPropAdapter : public TComPropAdapter {
 public:
  KR_CLASS(TIOTemplPropAdapter, TComPropAdapter)
  TIOTemplPropAdapter();

  // Its property while it still has it; nil after the property is gone.
  TCPropIOTempl* Prop() const;
  // Default template and value kind from the data part, template from the object's published
  // "Template".
  void ReadProp(TComPropCustom* prop) override;
  // The template into the object's published "Template", only while the data part's value kind
  // is still the property's.
  void WriteProp(TComPropCustom* prop) override;
  bool Accepts(TObject* object) const override;

 private:
  TCPropIOTempl* FProp = nullptr;  // kept by the adapter, then by the list that takes it
};

// The value kind of the object's data part (1 string, 2 number, 3 date or time, 0 other); -1
// when the object is no editable data field with a data part.
int IOTemplValueKind(TObject* object);

}  // namespace comprops
}  // namespace kr
