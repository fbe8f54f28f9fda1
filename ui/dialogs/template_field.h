// The template field: the editor of a value template with which designers choose the mask that
// formats and checks the values of an attribute or a field. A check box ("Переопределить") and
// an editable combo box that offers the built-in masks of the value kind: unchecked, the field
// shows the inherited (default) mask, greyed; checked, it holds a mask of its own, typed or
// picked.
//
// Template texts read and written here have the form "|" kind-letter [length] "|" mask "|"
// (letters s, n, d for kinds 1 string, 2 number, 3 date). The mask is everything between the
// second bar and the last one, so it may hold bars itself. The field interprets no mask character
// except that a number template without a length gets length 1 and its first "." becomes "*".
// A text not of this form, or with a length too large for an integer, counts as no template:
// it never raises out of the field.
#pragma once

#include <cstdint>
#include <string>

#include "ui/controls/panel.h"

namespace kr {

class TKRCheckBox;
class TKRComboBox;

class TTemplateField : public TKRCustomPanel {
 public:
  // No frame, minimum height; the check box and the combo box side by side; unchecked.
  explicit TTemplateField(plat::TComponent* owner = nullptr);

  TKRCheckBox* CheckBox() const { return FCheckBox; }
  TKRComboBox* ComboBox() const { return FComboBox; }

  // 1 string, 2 number, 3 date; any other kind offers no masks and composes no template.
  std::uint8_t Kind() const { return FKind; }
  // A changed kind refills the list with its built-in masks.
  void SetKind(std::uint8_t kind);
  // The length part of the template; 0 = none. Each parse sets it.
  std::int32_t Length = 0;

  // The default mask becomes the template's mask; the check box and combo box follow.
  void SetDefaultTemplate(const std::string& text);
  // The own mask and the edited text become the template's mask; the controls follow.
  void SetTemplate(const std::string& text);
  // The template of Kind, Length and the own mask; empty without an own mask.
  std::string GetTemplate();

  const std::string& DefaultMask() const { return FDefaultMask; }
  const std::string& OwnMask() const { return FOwnMask; }
  const std::string& EditedText() const { return FEditedText; }

  // The template changed: by the user, or by SetTemplate / SetDefaultTemplate when they change
  // the check box.
  plat::TNotifyEvent OnChange;

  // The mask of a template text; sets Length. A text that does not parse gives an empty mask
  // and Length 0.
  std::string ParseTemplate(const std::string& text);

 private:
  void CheckChanged();
  void ComboChanged();
  void UpdateCheck();
  void UpdateState();
  void FillMasks();
  void Changed();

  TKRCheckBox* FCheckBox = nullptr;  // child controls of the field
  TKRComboBox* FComboBox = nullptr;
  std::string FDefaultMask;
  std::string FOwnMask;
  std::string FEditedText;
  std::uint8_t FKind = 0;
};

}  // namespace kr
