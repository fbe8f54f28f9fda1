// The variable part and the list-value placeholder part.
//
// TDPVar shows and edits a scenario variable of its data source (or a global variable): it reads
// the variable lazily, once per change of the variable or of the source, and writes an applied
// value back to the variable, after which the source refreshes itself so that every other part
// bound to the variable shows the new value. TDPListValue is an inert placeholder part.
//
// Stored record of TDPVar, after the text part's (data_part.h):
//   "VarAddr"  value cell: the variable's address; absent without one
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TOMCustomVar;
class TKRComboBox;
class TKRTree;

// The stored record key of the variable's address.
inline constexpr const char* kVarAddrKey = "VarAddr";

class TDPVar : public TDPCustomText {
 public:
  KR_CLASS(TDPVar, TDPCustomText)
  explicit TDPVar(plat::TComponent* owner = nullptr);
  // A part without owner on the variable (copied).
  explicit TDPVar(const TOMVarAddr& address);
  ~TDPVar() override;

  // Nil when none.
  const TOMVarAddr* VarAddr() const { return FVarAddr.get(); }
  // Takes the address over: the template becomes the variable type's, the value is read again
  // on the next request and the caption changes.
  void SetVarAddr(std::unique_ptr<TOMVarAddr> address);
  // Whether the holder holds the variable's value already.
  bool ValueRead() const { return FValueRead; }

  std::unique_ptr<TCustomVal> CreateVal() override;
  bool IsEditable() override;
  // Typing edits the variable: a text field over it takes the text (the base's answer would
  // leave the field read-only, as there is no action to run instead).
  bool IsDirectEdit() override { return true; }
  void Recalculate() override;
  // The base's (which modifies the current object), then the value goes to the variable and the
  // source posts a refresh of itself. Without a current object no modification begins.
  void ApplyValue() override;
  std::string GetDisplayName() override;
  void ListModeChanged() override {}
  void BindDataSource(TClDataSource* oldSource) override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  TClass GetPropPanelClass() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  void UpdateContext() override;
  std::string GetTemplate() override;

 private:
  // A variable of the source's lists changed; the parameter is its address.
  void VarChangedHandler(TObject* sender, std::intptr_t parameter);
  // The source's first change after binding.
  void FirstChangeHandler(TObject* sender, std::intptr_t parameter);
  void ModeChangedHandler(TObject* sender, std::intptr_t parameter);
  // The text template of the variable's type; empty without one.
  std::string TypeTemplate() const;

  std::unique_ptr<TOMVarAddr> FVarAddr;
  bool FValueRead = false;
};

// "Значение из списка": a placeholder without a value.
class TDPListValue : public TCustomDataPart {
 public:
  KR_CLASS(TDPListValue, TCustomDataPart)
  using TCustomDataPart::TCustomDataPart;

  std::unique_ptr<TCustomVal> CreateVal() override { return nullptr; }
  bool IsEditable() override { return false; }
  std::string GetDisplayName() override { return {}; }
  std::string GetValueText() override { return {}; }
  void Recalculate() override {}
  void DataSourceChanged() override { NotifyValueChanged(); }
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  TClass GetPropPanelClass() override { return nullptr; }
};

// "Переменная": the variable chosen among the scenario variables of the part's data source.
class TDPVarPropPanel : public TDataPartPropPanel {
 public:
  KR_CLASS(TDPVarPropPanel, TDataPartPropPanel)
  explicit TDPVarPropPanel(plat::TComponent* owner = nullptr);
  ~TDPVarPropPanel() override;

  TDPVar* VarPart() const;
  TKRComboBox* VarCombo() const { return FVarCombo; }

  // Lists the source's variables and selects the part's.
  void LoadValues() override;
  // The part takes a copy of the chosen variable's address (none chosen: the address stays).
  void ApplyValues() override;

 private:
  TKRComboBox* FVarCombo = nullptr;  // child of the panel
};

// Fills a list (or a combo box's list) with the scenario variables of the source, each shown with
// icon, caption and address (the item keeps a copy of it); the item's data is the variable's id.
void FillVarItems(TKRTree& list, TClDataSource* source);

// The variable's facade; nil without a valid address or open metadata, or when the model does not
// know the variable.
TOMCustomVar* VarOf(const TOMVarAddr* address);

void RegisterVarPartClasses();

}  // namespace kr
