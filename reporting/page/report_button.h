// The report button: a form button bound to a report form and, optionally, to a relation
// attribute of its data class. Pressed in run mode it opens the report form unseen for the
// current object of its data source, generates the report and frees the form again; pressed in
// design mode it opens the report form for editing (or brings an open one to the front). Two
// wizards help the designer place report parts: the report button's (data source, class and
// report form) and the new report table's (list data source, header and footer).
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
class TKRAction;
class TKRButton;
class TKRMasterPage;
class TKRPopupMenu;
class TKRToolBar;
class TKRTree;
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

// The report button's wizard "Создание отчетной кнопки": the data source of the button (its own
// page only when there are several candidates), the class of the report form (the data source's
// class itself, or one of its relation attributes as the link) and the report form, which may be
// made on the spot ("Создать отчет"). Each page is a sorted tree; a double click acts as Next,
// on the last page as OK.
class TPlaceReportMaster : public TKRMasterDialog {
 public:
  explicit TPlaceReportMaster(plat::TComponent* owner = nullptr);
  ~TPlaceReportMaster() override;

  // The candidate data sources (not owned); set before the wizard is shown.
  void SetDataSources(const std::vector<TClDataSource*>& sources) { FDataSources = sources; }
  const std::vector<TClDataSource*>& DataSources() const { return FDataSources; }

  TKRMasterPage* SourcePage() const { return FSourcePage; }
  TKRMasterPage* ClassPage() const { return FClassPage; }
  TKRMasterPage* FormPage() const { return FFormPage; }
  TDSListTree* SourceTree() const { return FSourceTree; }
  TKRTree* ClassTree() const { return FClassTree; }
  TKRTree* FormTree() const { return FFormTree; }
  TKRAction* CreateReportAction() const { return FCreateReport; }
  TKRPopupMenu* FormMenu() const { return FFormMenu; }
  TKRToolBar* FormToolBar() const { return FFormBar; }
  TKRButton* CreateReportButton() const { return FCreateButton; }

  // The data source the class page was entered with; nil before.
  TClDataSource* ChosenDataSource() const { return FChosen; }
  // The relation attribute chosen as the link when the form page was entered; nil for the
  // class itself.
  const TOMAttrAddr* ChosenLink() const { return FLink.get(); }
  // The form selected on the last page; after OK a copy kept by the wizard. Nil when none.
  const TOMFormAddr* ChosenForm() const;
  // The class whose report forms the last page offers: the link's target when the link is a
  // valid attribute, else the chosen data source's class; nil when there is none.
  std::unique_ptr<TOMTypeAddr> FormClass() const;
  // The view kind a new report form gets: an object form for a link to a single object, or
  // without a link for a data source that shows one object; a list form otherwise.
  int NewFormKind() const;
  // "Создать отчет": a new report form of the class through the form creation dialog, added to
  // the last page's tree and selected.
  void CreateReport();

  // The source page first when there are several candidates, else the class page; then the
  // form page while an item is selected; the form page finishes.
  TKRMasterPage* NextPage() override;
  // Entering a page fills its tree from the choice of the page before.
  void ChangePage(TKRMasterPage* page) override;
  void ApplyValues() override;

 private:
  TClDataSource* SourceForClassPage() const;
  void FillClassTree();
  void FillFormTree();
  void UpdateNavigationState();

  std::vector<TClDataSource*> FDataSources;
  TClDataSource* FChosen = nullptr;
  std::unique_ptr<TOMAttrAddr> FLink;
  std::unique_ptr<TOMFormAddr> FResult;  // set by OK
  TKRMasterPage* FSourcePage = nullptr;  // owned by the dialog
  TKRMasterPage* FClassPage = nullptr;
  TKRMasterPage* FFormPage = nullptr;
  TDSListTree* FSourceTree = nullptr;  // children of the pages
  TKRTree* FClassTree = nullptr;
  TKRTree* FFormTree = nullptr;
  TKRToolBar* FFormBar = nullptr;
  TKRButton* FCreateButton = nullptr;
  TKRAction* FCreateReport = nullptr;  // owned by the dialog as components
  TKRPopupMenu* FFormMenu = nullptr;
};

// What the report button's wizard chose.
struct TReportButtonChoice {
  TClDataSource* DataSource = nullptr;
  std::unique_ptr<TOMAttrAddr> Link;
  std::unique_ptr<TOMFormAddr> Form;
};
// Runs the report button's wizard modally on the main working panel at the screen point, with
// the candidates; whether it was finished with OK, and then the choice.
bool RunPlaceReportMaster(const std::vector<TClDataSource*>& sources, plat::TPoint screenPoint,
                          TReportButtonChoice& choice);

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

// The list data sources of the table's data-source directory, in the directory's order (the
// wizard's tree sorts them by their captions).
std::vector<TClDataSource*> ReportTableSources(TReportTable& table);
// Runs the table wizard modally on the main working panel at the point of the session's
// selection; whether it was finished with OK.
bool RunReportTableWizard(TReportTable& table);

// The report button's class and panel in the entity class list (repeatable).
void RegisterReportButtonClasses();

}  // namespace kr
