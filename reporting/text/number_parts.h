// The numbering data parts of reports: the page-number part gives the number of the report page
// being laid out, the line-number part counts the rows of its data source and starts again
// whenever a controlling (master) data source moves on. Either can feed any field that shows
// text; they only supply a number and never write to the data.
//
// Stored record, after the text part's: "ResetDSIndex" INT (0 left out), "StartFrom" INT (1 left
// out). The bound reset source is not stored: it is found again after loading.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "platform/published.h"

namespace kr {

class TClDataSource;
class TKRComboBox;
class TKRSpinEdit;

// The number of the report page: the report page signal (fired at the start of a generation with
// the page counter at 0 and at the start of every printed page with the counter raised) first
// shows the held value, then holds counter + 1, so page n is laid out showing n.
class TDPPrintPageNum : public TDPCustomText {
 public:
  KR_CLASS(TDPPrintPageNum, TDPCustomText)

  // Follows the report page signal.
  explicit TDPPrintPageNum(plat::TComponent* owner = nullptr);
  ~TDPPrintPageNum() override;

  // A number holder with 1.
  std::unique_ptr<TCustomVal> CreateVal() override;
  // The base (the field takes the held value), then the next page's number.
  void NotifyValueChanged() override;
  std::string GetDisplayName() override;
  std::string GetCaption() override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;

 private:
  void PageSignalled(TObject* sender, std::intptr_t parameter);
};

// The number of a row of the part's data source, counted from StartFrom and started again when
// the reset source moves to its next object.
class TDPPrintLineNum : public TDPCustomText {
 public:
  KR_CLASS(TDPPrintLineNum, TDPCustomText)
  KR_PUBLISHED(TDPPrintLineNum, TDPCustomText,
               plat::IntegerProp<&TDPPrintLineNum::FResetDSIndex,
                                 &TDPPrintLineNum::FResetDSIndex>("ResetDSIndex", 0),
               plat::IntegerProp<&TDPPrintLineNum::FStartFrom, &TDPPrintLineNum::FStartFrom>(
                   "StartFrom", 1))

  // No reset: -1; automatic (the nearest master): 0; else a 1-based directory index.
  static constexpr std::int32_t kNoReset = -1;
  static constexpr std::int32_t kAutoReset = 0;

  explicit TDPPrintLineNum(plat::TComponent* owner = nullptr);
  ~TDPPrintLineNum() override;

  std::int32_t ResetDSIndex() const { return FResetDSIndex; }
  void SetResetDSIndex(std::int32_t value) { FResetDSIndex = value; }
  std::int32_t StartFrom() const { return FStartFrom; }
  void SetStartFrom(std::int32_t value) { FStartFrom = value; }
  TClDataSource* ResetSource() const { return FResetSource; }
  bool BoundAutomatically() const { return FBoundAutomatically; }
  // Binds the source (nil: none) as the reset source: its directory index becomes ResetDSIndex
  // (0 for nil). The automatic flag is cleared.
  void SetResetSource(TClDataSource* source);

  // A number holder with StartFrom.
  std::unique_ptr<TCustomVal> CreateVal() override;
  // The base (the field takes the held value), then the held value + 1.
  void NotifyValueChanged() override;
  // The base, then the step handler follows the new source's selection signal.
  void BindDataSource(TClDataSource* oldSource) override;
  // With a positive ResetDSIndex and no reset source, binds the source at that index of the
  // owning entity's directory.
  void OutFuncChanged() override;
  // The base; in run mode the automatic rule, in design mode an automatically bound reset source
  // is dropped again.
  void RefreshState() override;
  std::string GetDisplayName() override;
  std::string GetCaption() override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  TClass GetPropPanelClass() override;

  // The data source at the 1-based index of the owning entity's directory; nil without one.
  TClDataSource* DirectorySource(std::int32_t index) const;

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void BindResetSource(TClDataSource* source);
  void ApplyAutoReset();
  void Step(TObject* sender, std::intptr_t parameter);
  void Reset(TObject* sender, std::intptr_t parameter);

  std::int32_t FResetDSIndex = kAutoReset;
  std::int32_t FStartFrom = 1;
  TClDataSource* FResetSource = nullptr;
  bool FBoundAutomatically = false;
};

// The reset source chooser and the first number; the edit check box is hidden.
class TDPPrintLineNumPropPanel : public TDataPartPropPanel {
 public:
  KR_CLASS(TDPPrintLineNumPropPanel, TDataPartPropPanel)

  explicit TDPPrintLineNumPropPanel(plat::TComponent* owner = nullptr);
  ~TDPPrintLineNumPropPanel() override;

  TDPPrintLineNum* LinePart() const;
  TKRComboBox* ResetCombo() const { return FResetCombo; }
  TKRSpinEdit* StartEdit() const { return FStartEdit; }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  TKRComboBox* FResetCombo = nullptr;  // children of the panel
  TKRSpinEdit* FStartEdit = nullptr;
};

// Registers both parts in the data-part class list and the panel in the stored class list
// (repeatable).
void RegisterNumberPartClasses();

}  // namespace kr
