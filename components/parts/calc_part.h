// The calculated part: shows the result of a formula over the attributes of its data source's
// current row (or of one row of the list) and the source's variables. The formula is the data
// value formula evaluated on the client: each attribute operand reads through an attribute
// selection context of its own, each variable operand takes the source's value of the variable.
// The part is never editable.
//
// Stored record, after the part base's (data_part.h):
//   "Formula"  the formula's record form (ds_filter.h); absent for an empty formula
#pragma once

#include <memory>
#include <string>

#include "components/data/data_part.h"
#include "components/data/data_part_panels.h"
#include "datasources/filters/ds_filter.h"

namespace kr {

class TAttrSelectionContext;
class TClDataSource;
class TFormulaTextEditor;

// The stored record key of the formula.
inline constexpr const char* kCalcFormulaKey = "Formula";

// An operand or operation of a client formula: an attribute operand reads through its own
// context into its own value holder.
class TClientValueItem : public TDataFormulaItem {
 public:
  KR_CLASS(TClientValueItem, TDataFormulaItem)
  TClientValueItem();
  ~TClientValueItem() override;

  // Nil for items that read no attribute.
  TAttrSelectionContext* Context() const { return FContext.get(); }
  void SetContext(std::unique_ptr<TAttrSelectionContext> context);
  // Made once, for the item's value class; nil before the first read.
  TCustomVal* Holder() const { return FHolder.get(); }
  void SetHolder(std::unique_ptr<TCustomVal> holder);

 private:
  std::unique_ptr<TAttrSelectionContext> FContext;
  std::unique_ptr<TCustomVal> FHolder;
};

// The data value formula evaluated on the client over a client data source.
class TClientValueFormula : public TDataValueFormula {
 public:
  TClientValueFormula();
  ~TClientValueFormula() override;

  TClDataSource* DataSource() const { return FDataSource; }
  // When it changes: the source's variables and class become the formula's, and every context
  // moves to the new source (none without one).
  void SetDataSource(TClDataSource* source);
  bool ListMode() const { return FListMode; }
  // When it changes, every context reads for every row of the page (list) or the current row.
  void SetListMode(bool value);
  // Set by the part before each evaluation: read the current row, else the row at RowIndex.
  bool ReadCurrentRow = true;
  std::int32_t RowIndex = 0;

  // The source is going: every context forgets it without touching its list, which goes with it.
  void ForgetDataSource();
  // Re-parses the text against the current source; on error the previous text stays and the
  // error passes on.
  void SetFormulaText(const std::string& text);

  TClass ItemClass() const override { return &TClientValueItem::ClassInfo(); }
  // The data formula's preparing; an attribute operand then gets a context of its own.
  void PrepareItem(TCustomFormulaItem& item) override;
  // Every item prepared, then every context joins the formula's source.
  void Prepare() override;
  // Operations as the atom formula evaluates them; operands with an address read their value.
  void EvalOperation(TCustomFormulaItem& item) override;

 private:
  // Calls visit for every item that has a context.
  template <class Visit>
  void ForEachContext(Visit&& visit);
  void MoveContexts();

  TClDataSource* FDataSource = nullptr;
  bool FListMode = false;
};

class TDPCalc : public TCustomDataPart {
 public:
  KR_CLASS(TDPCalc, TCustomDataPart)
  explicit TDPCalc(plat::TComponent* owner = nullptr);
  ~TDPCalc() override;

  TClientValueFormula& Formula() const { return *FFormula; }
  // The formula's text; on a parse error the old text stays and the error passes on. Then the
  // template becomes the result's template and, unless loading, the caption changes.
  void SetFormula(const std::string& text);
  const std::string& ResultTemplate() const { return FTemplate; }

  std::unique_ptr<TCustomVal> CreateVal() override;
  bool IsEditable() override { return false; }
  void Recalculate() override;
  std::string GetValueText() override;
  std::string GetDisplayName() override;
  void ListModeChanged() override;
  void BindDataSource(TClDataSource* oldSource) override;
  void DataSourceChanged() override;
  std::string ClassCaption() const override;
  std::string GetDescription() override;
  TClass GetPropPanelClass() override;
  void SaveToMaker(TObjMaker& maker) override;
  void LoadFromMaker(TObjMaker& maker) override;
  std::string GetTemplate() override { return FTemplate; }

 protected:
  void Notification(plat::TComponent* component, plat::TOperation operation) override;

 private:
  void UpdateTemplate();

  std::unique_ptr<TClientValueFormula> FFormula;
  std::string FTemplate;
};

// "Вычислитель": the formula text, through the formula text editor of the upper layer (its hook
// in TComponentsServices); without that hook the panel shows no editor and applies nothing. The
// edit switch is hidden: the part is never editable.
class TDPCalcPropPanel : public TDataPartPropPanel {
 public:
  KR_CLASS(TDPCalcPropPanel, TDataPartPropPanel)
  explicit TDPCalcPropPanel(plat::TComponent* owner = nullptr);
  ~TDPCalcPropPanel() override;

  TDPCalc* CalcPart() const;
  // Nil without the hook.
  TFormulaTextEditor* Editor() const { return FEditor.get(); }

  void LoadValues() override;
  void ApplyValues() override;

 private:
  std::unique_ptr<TFormulaTextEditor> FEditor;
};

void RegisterCalcPartClasses();

}  // namespace kr
