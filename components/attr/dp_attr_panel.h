// The attribute part's property panel: how the value is edited (typing, selecting an object for
// the edit reference, or both), the apply and direct-edit switches, the attribute and the edit
// reference chosen from the object model of the source's class, and the outgoing function with
// its near and far parameter values. The panel works on copies and writes them back on apply.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/data/data_part_panels.h"

namespace kr {

class TKRCheckBox;
class TKRComboBox;
class TKREdit;
class TKRGroupBox;
class TKRImagePanel;
class TOMAttrAddr;

// The refusal of the pickers when the part's source has no class.
inline constexpr const char* kNoSourceClass = "В источнике данных не назначен класс";
// The first choice of the function list.
inline constexpr const char* kNoFunction = "[Нет функции]";

class TDPAttrPropPanel : public TDataPartPropPanel {
 public:
  KR_CLASS(TDPAttrPropPanel, TDataPartPropPanel)

  explicit TDPAttrPropPanel(plat::TComponent* owner = nullptr);
  ~TDPAttrPropPanel() override;

  // The edited part as an attribute part; nil when it is none.
  TDPAttr* AttrPart() const;

  // Copies the part's settings into the controls.
  void LoadValues() override;
  // Writes the controls into the part: the edit mode and method from the two boxes, then the
  // other switches, the attribute, the function with its parameters, the edit reference and
  // DirectEdit. A parameter text that its type does not take refuses before anything changes.
  void ApplyValues() override;

  // The pickers: the object-model entity dialog on the source's class (kNoSourceClass without
  // one). Choosing an attribute also takes its default edit reference and drops the function.
  void ChooseAttr();
  void ChooseEditRef();
  // The working attribute and edit reference (nil: none).
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  const TOMAttrAddr* EditRefAddr() const { return FEditRefAddr.get(); }
  // Takes the address as the panel's attribute (as a choice in the dialog does).
  void SetAttr(std::unique_ptr<TOMAttrAddr> address);
  void SetEditRef(std::unique_ptr<TOMAttrAddr> address);

  TKRCheckBox* EditValueBox() const { return FEditValueBox; }
  TKRCheckBox* SelectBox() const { return FSelectBox; }
  TKRCheckBox* AutoApplyBox() const { return FAutoApplyBox; }
  TKRCheckBox* DirectEditBox() const { return FDirectEditBox; }
  TKRCheckBox* ApplyUnchangedBox() const { return FApplyUnchangedBox; }
  TKREdit* AttrEdit() const { return FAttrEdit; }
  TKREdit* EditRefEdit() const { return FEditRefEdit; }
  TKRGroupBox* FuncGroup() const { return FFuncGroup; }
  TKRComboBox* FuncCombo() const { return FFuncCombo; }
  TKREdit* NearParamEdit() const { return FNearEdit; }
  TKREdit* FarParamEdit() const { return FFarEdit; }
  // The labels of the two parameter pickers ("%s (%s)": caption and type of the parameter).
  TKRImagePanel* NearParamLabel() const;
  TKRImagePanel* FarParamLabel() const;

 private:
  // The class of the part's source; kNoSourceClass when it has none.
  std::int32_t SourceClass() const;
  // The dialog on the class; the chosen attribute address, nil when cancelled or none chosen.
  std::unique_ptr<TOMAttrAddr> PickAttr();
  // The texts of the two pickers and the selecting box's visibility.
  void ShowAddresses();
  // The function list for the working attribute, with the function selected.
  void FillFunctions(std::int32_t selected);
  // The parameter pickers of the chosen function.
  void FunctionChanged();

  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  std::unique_ptr<TOMAttrAddr> FEditRefAddr;
  TKRCheckBox* FEditValueBox = nullptr;  // children of the panel
  TKRCheckBox* FSelectBox = nullptr;
  TKRCheckBox* FAutoApplyBox = nullptr;
  TKRCheckBox* FDirectEditBox = nullptr;
  TKRCheckBox* FApplyUnchangedBox = nullptr;
  TKREdit* FAttrEdit = nullptr;
  TKREdit* FEditRefEdit = nullptr;
  TKRGroupBox* FFuncGroup = nullptr;
  TKRComboBox* FFuncCombo = nullptr;
  TKREdit* FNearEdit = nullptr;
  TKREdit* FFarEdit = nullptr;
};

// Registers the panel in the stored class list.
void RegisterDPAttrPanelClasses();

}  // namespace kr
