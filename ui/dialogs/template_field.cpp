/*
 * Works with three masks: the inherited one, the text last edited and the field's own mask now in
 * force. The setters parse a template text, tick the check box when an own mask exists, and let
 * UpdateState recompute the own mask from the check box and refresh the combo box. User actions
 * come in through CheckChanged and ComboChanged and end in OnChange. GetTemplate composes the text
 * again from the kind, the length and the own mask.
 */
#include "ui/dialogs/template_field.h"

#include <exception>
#include <string_view>
#include <vector>

#include "foundation/base/errors.h"
#include "platform/numconv.h"
#include "platform/regex.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/trees/combo_box.h"
#include "ui/trees/tree.h"

namespace kr {

namespace {

// The letter, the optional length and the mask between the second bar and the last one.
const plat::TRegExpr& TemplatePattern() {
  // The mask group is greedy and runs to the last bar: |s5|a|b| gives letter s, length 5 and mask
  // a|b.
  static const plat::TRegExpr pattern("^\\|([snd])([0-9]+)?\\|(.*)\\|$");
  return pattern;
}

const std::vector<const char*>& BuiltInMasks(std::uint8_t kind) {
  static const std::vector<const char*> none;
  static const std::vector<const char*> strings = {"*", "###-######", "000\\.000\\.000\\.000"};
  static const std::vector<const char*> numbers = {
      "@999999999990*999999", "@999 999 999 990*00", "@999999999990.00", "@999 999 999 990",
      "999 999 999 990"};
  static const std::vector<const char*> dates = {"D.M.CY", "D MM CY", "D.M.CY h:m:s", "h:m:s"};
  switch (kind) {
    case 1: return strings;
    case 2: return numbers;
    case 3: return dates;
    default: return none;
  }
}

}  // namespace

TTemplateField::TTemplateField(plat::TComponent* owner) : TKRCustomPanel(owner) {
  SetFrameWidth(0);
  {
    TLayoutSaver saver;
    LayoutBegin(this, loHorizontal, 0, 0);
    FCheckBox = LayoutAddCheckBox(std::string(), [this](TObject*) { CheckChanged(); });
    FCheckBox->SetHint("Переопределить");
    FCheckBox->SetShowHint(true);
    FCheckBox->SetHorzPolicy(spMinimum);
    FComboBox = LayoutAddComboBox(std::string(), ckLeft, [this](TObject*) { ComboChanged(); });
    FComboBox->SetEditable(true);
    FComboBox->OnTextEdited = [this](TObject*, std::uint8_t& flags) {
      if (flags & efKeepText) ComboChanged();
    };
  }
  SetVertPolicy(spMinimum);
  UpdateState();
}

void TTemplateField::SetKind(std::uint8_t kind) {
  if (kind == FKind) return;
  FKind = kind;
  FillMasks();
}

void TTemplateField::FillMasks() {
  FComboBox->List()->ClearSelection();
  // Clearing a picked item empties the text, and the combo box's change then empties the own
  // mask: a mask of the old kind does not carry over.
  FComboBox->SetSelected(nullptr);
  FComboBox->GetItems()->Clear();
  for (const char* mask : BuiltInMasks(FKind)) FComboBox->AddItem(mask);
}

void TTemplateField::SetDefaultTemplate(const std::string& text) {
  FDefaultMask = ParseTemplate(text);
  UpdateCheck();
  UpdateState();
}

void TTemplateField::SetTemplate(const std::string& text) {
  FOwnMask = ParseTemplate(text);
  FEditedText = FOwnMask;
  UpdateCheck();
  // Still needed after UpdateCheck: when the check box keeps its state, its handler does not
  // refresh the combo box.
  UpdateState();
}

std::string TTemplateField::ParseTemplate(const std::string& text) {
  Length = 0;
  if (text.empty()) return std::string();
  try {
    // The match results live in this local copy, so the shared static pattern stays as it was.
    plat::TRegExpr pattern = TemplatePattern();
    if (!pattern.Exec(text)) RaiseError("Ошибка в синтаксисе шаблона");
    std::string mask = pattern.Match(3);
    std::int32_t length = 0;
    // An absent length group leaves the length at 0; digits too large for an integer fail here and
    // end in the catch below.
    if (pattern.MatchPos(2) >= 0 && !plat::TryStrToInt(pattern.Match(2), length)) {
      RaiseError("Ошибка в синтаксисе шаблона");
    }
    Length = length;
    // For example, |n|990.00| gives Length 1 and the mask 990*00.
    if (pattern.Match(1) == "n" && Length == 0) {
      Length = 1;
      if (const auto dot = mask.find('.'); dot != std::string::npos) mask[dot] = '*';
    }
    return mask;
  } catch (const std::exception&) {
    // A bad template leaves the field without that mask and shows no message.
    Length = 0;
    return std::string();
  }
}

std::string TTemplateField::GetTemplate() {
  if (FOwnMask.empty()) return std::string();
  std::string_view letter;
  switch (FKind) {
    case 1: letter = "s"; break;
    case 2: letter = "n"; break;
    case 3: letter = "d"; break;
    default: return std::string();
  }
  // The length is stored back too: kind 2, Length 0 and own mask 990 give |n1|990|, and Length
  // reads 1 afterwards.
  if (FKind == 2 && Length == 0) Length = 1;
  std::string result = "|";
  result += letter;
  if (Length != 0) result += std::to_string(Length);
  result += "|";
  result += FOwnMask;
  result += "|";
  return result;
}

void TTemplateField::UpdateCheck() {
  // A change of the check box runs its handler as a user's click would.
  FCheckBox->SetChecked(!FOwnMask.empty());
}

void TTemplateField::UpdateState() {
  if (FCheckBox->Checked()) {
    // Ticking the box with nothing edited yet starts from the inherited mask, which becomes the
    // own one.
    FOwnMask = FEditedText.empty() ? FDefaultMask : FEditedText;
    FComboBox->SetTextSilently(FOwnMask);
    FComboBox->SetEnabled(true);
  } else {
    // Only the own mask is dropped; FEditedText stays, so ticking the box again brings the edited
    // text back.
    FOwnMask.clear();
    // Set silently, because ComboChanged would take the inherited mask shown here for one the user
    // had typed.
    FComboBox->SetTextSilently(FDefaultMask);
    FComboBox->SetEnabled(false);
  }
}

void TTemplateField::CheckChanged() {
  UpdateState();
  Changed();
}

void TTemplateField::ComboChanged() {
  FEditedText = FComboBox->GetText();
  FOwnMask = FEditedText;
  Changed();
}

void TTemplateField::Changed() {
  if (OnChange) OnChange(this);
}

}  // namespace kr
