// The report button: a form button bound to a report form and, optionally, to a relation
// attribute of its data class. Pressed in run mode it opens the report form unseen for the
// current object of its data source, generates the report and frees the form again; pressed in
// design mode it opens the report form for editing (or brings an open one to the front).
//
// Button record, after the action button's (action_buttons.h):
//   "FormAddr"    value cell (form address), only when set
//   "AttrAddr"    value cell (attribute address), only when set
//   "QuickPrint"  BOOL, only when set
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "components/buttons/action_buttons.h"
#include "ui/dialogs/prop_dialogs.h"
#include "metadata/addr/om_addr.h"
#include "platform/published.h"

namespace kr {

class TClDataSource;
class TDSListTree;
class TFormSelectCombo;
class TKRCheckBox;
class TKRMasterPage;
class TReportTable;
class TKRData;
class TOMType;

inline constexpr const char* kReportButtonImage = "printer";
inline constexpr const char* kNoReportForm = "Отчётная форма не назначена";
inline constexpr const char* kReportApplyCaption = "Печать отчета";
inline constexpr const char* kReportApplyQuestion = "Необходимо применение изменений.\nПродолжить?";

// The copies a field table makes of the button's addresses.
std::unique_ptr<TOMFormAddr> CloneFieldValue(const TOMFormAddr* value);
std::unique_ptr<TOMAttrAddr> CloneFieldValue(const TOMAttrAddr* value);

class TDReportButton : public TDActionButton, public plat::TFieldOwner {
 public:
  KR_CLASS(TDReportButton, TDActionButton)
  KR_FIELDS(TDReportButton, plat::TFieldOwner,
            plat::ValueField<&TDReportButton::FormAddr, &TDReportButton::SetFormAddr>(),
            plat::ValueField<&TDReportButton::AttrAddr, &TDReportButton::SetAttrAddr>(),
            plat::BooleanField<&TDReportButton::FQuickPrint>("QuickPrint").OmitDefault())
  std::string GetKindCaption() override { return "Кнопка отчета"; }

  explicit TDReportButton(plat::TComponent* owner = nullptr);
  ~TDReportButton() override;

  // The report form to open; nil when none. The setter takes the address over.
  const TOMFormAddr* FormAddr() const { return FFormAddr.get(); }
  void SetFormAddr(std::unique_ptr<TOMFormAddr> address);
  // The relation attribute over which the report form's data sources are bound; nil: the
  // button's object itself. The setter takes the address over.
  const TOMAttrAddr* AttrAddr() const { return FAttrAddr.get(); }
  void SetAttrAddr(std::unique_ptr<TOMAttrAddr> address);
  // The viewer prints the report without showing it.
  bool QuickPrint() const { return FQuickPrint; }
  void SetQuickPrint(bool value) { FQuickPrint = value; }

  // The base's answer; in run mode the data source must also stand on an object.
  bool IsButtonEnabled() override;
  // Opens, links and (in run mode) generates the report form; see the file comment.
  void DoClick() override;

  void CreateView() override;
  void RefreshView() override;
  void LoadFromMaker(TObjMaker& maker) override;
  void SaveToMaker(TObjMaker& maker) override;
  void GetPropPanelClasses(std::vector<TClass>& classes) override;

 private:
  std::unique_ptr<TOMFormAddr> FFormAddr;
  std::unique_ptr<TOMAttrAddr> FAttrAddr;
  bool FQuickPrint = false;
};

// "Свойства кнопки": the report form (of the class the link leads to), the link and quick print.
class TReportButtonPropPanel : public TSEPropPanel {
 public:
  KR_ROOT_CLASS(TReportButtonPropPanel)
  explicit TReportButtonPropPanel(plat::TComponent* owner = nullptr);
  ~TReportButtonPropPanel() override;

  TFormSelectCombo* FormCombo() const { return FFormCombo; }
  TKRData* LinkField() const { return FLinkField; }
  TKRCheckBox* QuickPrintCheck() const { return FQuickCheck; }
  // The link being edited; nil when none.
  const TOMAttrAddr* Link() const { return FLink.get(); }

  void LoadValues() override;
  void ApplyValues() override;
  void EntityChanged() override { LoadValues(); }

  // The link button: clears a set link, else asks for a relation attribute of the button's
  // data class.
  void LinkButtonClicked();

 private:
  TDReportButton* Button() const;
  // The class whose report forms are offered: the link's target, else the data source's class.
  std::unique_ptr<TOMTypeAddr> FormClass() const;
  void ShowLink();

  TFormSelectCombo* FFormCombo = nullptr;  // children of the panel
  TKRData* FLinkField = nullptr;
  TKRCheckBox* FQuickCheck = nullptr;
  std::unique_ptr<TOMAttrAddr> FLink;
};

// "Размещение таблицы": the wizard of a new report table. Its first page offers the list data
// sources of the table's directory, its second whether a header and a footer are made; finishing
// gives the table the chosen data source and builds the chosen parts under it at once.
class TReportPlaceTableDialog : public TKRMasterDialog {
 public:
  // The table (not owned) is the one configured.
  explicit TReportPlaceTableDialog(TReportTable* table, plat::TComponent* owner = nullptr);
  ~TReportPlaceTableDialog() override;

  TReportTable* Table() const { return FTable; }
  TKRMasterPage* SourcePage() const { return FSourcePage; }
  TKRMasterPage* PartsPage() const { return FPartsPage; }
  TDSListTree* SourceTree() const { return FSourceTree; }
  TKRCheckBox* HeaderCheck() const { return FHeaderCheck; }
  TKRCheckBox* FooterCheck() const { return FFooterCheck; }
  // The source chosen on the first page; nil when none.
  TClDataSource* ChosenDataSource() const;

  // The source page first, the parts page once a source is chosen, then none.
  TKRMasterPage* NextPage() override;
  void ChangePage(TKRMasterPage* page) override;
  void ApplyValues() override;

 private:
  void UpdateNavigationState();

  TReportTable* FTable;
  TKRMasterPage* FSourcePage = nullptr;  // owned by the dialog
  TKRMasterPage* FPartsPage = nullptr;
  TDSListTree* FSourceTree = nullptr;  // children of the pages
  TKRCheckBox* FHeaderCheck = nullptr;
  TKRCheckBox* FFooterCheck = nullptr;
};

// The list data sources of the table's data-source directory, sorted by their names.
std::vector<TClDataSource*> ReportTableSources(TReportTable& table);
// Runs the table wizard modally on the main form; whether it was finished with OK.
bool RunReportTableWizard(TReportTable& table);

// The report button's class and panel in the entity class list (repeatable).
void RegisterReportButtonClasses();

}  // namespace kr
