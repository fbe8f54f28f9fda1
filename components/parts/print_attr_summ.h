// The page sum part of report fields: sums a numeric attribute over the rows of a list data
// source. With the whole selection loaded it sums every row; while a report streams its rows one
// at a time it adds each current row to a running sum, which starts again on every new page when
// ClearOnPageChange is set (the report print manager's page signal comes through the components'
// services; without it the sum runs on over the whole printed list).
//
// Stored record, after the part base's (data_part.h):
//   "OutFunc" INT, "ClearOnPageChange" BOOL   the published properties, left out at defaults
//   "AttrAddr"                                 value cell (attribute address), only when set
//   "OutFuncNearParam", "OutFuncFarParam"      value cells, only when set
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "metadata/addr/om_addr.h"
#include "platform/published.h"

namespace kr {

class TAttrSelectionContext;
class TCustomValue;
class TKRCheckBox;
class TKRComboBox;
class TKREdit;
class TKRGroupBox;
class TKRImagePanel;
class TOMAttr;
class TSignal;

class TDPPrintAttrSumm : public TDPCustomText {
 public:
  KR_CLASS(TDPPrintAttrSumm, TDPCustomText)
  KR_PUBLISHED(TDPPrintAttrSumm, TDPCustomText,
               plat::IntegerProp<&TDPPrintAttrSumm::GetOutFunc, &TDPPrintAttrSumm::SetOutFunc>(
                   "OutFunc", 0),
               plat::BooleanProp<&TDPPrintAttrSumm::FClearOnPageChange,
                                 &TDPPrintAttrSumm::FClearOnPageChange>("ClearOnPageChange",
                                                                         false))

  // Makes the context (reading every row).
  explicit TDPPrintAttrSumm(plat::TComponent* owner = nullptr);
  ~TDPPrintAttrSumm() override;

  // --- Published properties ---
  // The summed attribute (kept in the context); nil when none.
  const TOMAttrAddr* GetAttrAddr() const;
  // Takes the address over; unless loading the template is renewed and the caption changes.
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  // The outgoing functional's index applied to the attribute (0: none); unless loading the
  // template is renewed.
  std::int32_t GetOutFunc() const;
  void SetOutFunc(std::int32_t index);
  bool ClearOnPageChange() const { return FClearOnPageChange; }
  void SetClearOnPageChange(bool value) { FClearOnPageChange = value; }
  // The functional's near and far parameter values (nil: none); setters take them over.
  const TCustomValue* GetOutFuncNearParam() const { return FNearParam.get(); }
  void SetOutFuncNearParam(std::unique_ptr<TCustomValue> value);
  const TCustomValue* GetOutFuncFarParam() const { return FFarParam.get(); }
  void SetOutFuncFarParam(std::unique_ptr<TCustomValue> value);

  TAttrSelectionContext& Context() const { return *FContext; }
  // Whether the part follows the report print manager's page signal.
  bool FollowsPageSignal() const;

  // --- Overrides of the part base ---
  std::unique_ptr<TCustomVal> CreateVal() override;
  // Recomputes the sum, then the base.
  void NotifyValueChanged() override;
  // The base, then the source's change signal leads to NotifyValueChanged.
  void BindDataSource(TClDataSource* oldSource) override;
  void UpdateContext() override;
  std::string GetDisplayName() override;
  std::string GetCaption() override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  TClass GetPropPanelClass() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;

 private:
  // The attribute's facade; nil without a valid address or open metadata.
  TOMAttr* AttrFacade() const;
  // The template of the functional's result type or of the attribute's type.
  void UpdateTemplate();
  // The sum of the list state or the running sum of the report-row state.
  void RecalcSum();
  void FollowPageSignal();
  void SourceChanged(TObject* sender, std::intptr_t parameter);
  void PageChanged(TObject* sender, std::intptr_t parameter);

  std::unique_ptr<TAttrSelectionContext> FContext;
  bool FClearOnPageChange = false;
  std::unique_ptr<TCustomValue> FNearParam;
  std::unique_ptr<TCustomValue> FFarParam;
  // The source's data version whose report row the running sum holds; -1: none.
  std::int64_t FAddedVersion = -1;
};

// "Сумма по листу", the attribute with its picker and the outgoing functional with its two
// parameters. The panel works on a copy of the attribute and writes it back on apply.
class TDPPrintAttrSummPropPanel : public TDataPartPropPanel {
 public:
  KR_CLASS(TDPPrintAttrSummPropPanel, TDataPartPropPanel)

  explicit TDPPrintAttrSummPropPanel(plat::TComponent* owner = nullptr);
  ~TDPPrintAttrSummPropPanel() override;

  // The edited part as a page sum part; nil when it is none.
  TDPPrintAttrSumm* SummPart() const;

  void LoadValues() override;
  // A parameter text its type does not take refuses before anything changes.
  void ApplyValues() override;

  // The picker: the object-model entity dialog on the source's class ("В источнике данных не
  // назначен класс" without one).
  void ChooseAttr();
  // Takes the address as the panel's attribute (as a choice in the dialog does): the function
  // list is rebuilt with its first item chosen.
  void SetAttr(std::unique_ptr<TOMAttrAddr> address);
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }

  TKRCheckBox* PageBox() const { return FPageBox; }
  TKREdit* AttrEdit() const { return FAttrEdit; }
  TKRGroupBox* FuncGroup() const { return FFuncGroup; }
  TKRComboBox* FuncCombo() const { return FFuncCombo; }
  TKREdit* NearParamEdit() const { return FNearEdit; }
  TKREdit* FarParamEdit() const { return FFarEdit; }
  TKRImagePanel* NearParamLabel() const;
  TKRImagePanel* FarParamLabel() const;

 private:
  void FillFunctions(std::int32_t selected);
  // Shows the chosen functional's parameter fields and clears both texts.
  void FunctionChanged();
  void ShowParams();

  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  TKRCheckBox* FPageBox = nullptr;  // children of the panel
  TKREdit* FAttrEdit = nullptr;
  TKRGroupBox* FFuncGroup = nullptr;
  TKRComboBox* FFuncCombo = nullptr;
  TKREdit* FNearEdit = nullptr;
  TKREdit* FFarEdit = nullptr;
};

// Registers the part in the data-part class list and its panel in the stored class list (the
// module's start; repeatable).
void RegisterPrintAttrSummClasses();

}  // namespace kr
