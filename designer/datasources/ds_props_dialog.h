// The properties of one data source of a form: name, class and list mode, modification and
// auto-apply, the recursive reference for reports, per-attribute defaults, the master links, the
// variables, the user filter and the script filter, each on its page of one tree page dialog.
// With it come the two dialogs of a master link and the one-file store through which the script
// editor edits the script filter as "ds:\script".
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "metadata/addr/om_addr.h"
#include "storage/base/vfs.h"
#include "ui/dialogs/prop_dialogs.h"

namespace kr {

class TClDataSource;
class TContext;
class TCustomDataSource;
class TDSAttrOption;
class TDSAttrOptions;
class TDSLink;
class TDSObjectListPropPanel;
class TFormulaTextPanel;
class TKRButton;
class TKRCheckBox;
class TKRComboBox;
class TKRData;
class TKREdit;
class TKRTreeItem;
class TScriptEditor;
class TVarListPanel;

inline constexpr const char* kDSPropsCaption = "Свойства источника данных";
inline constexpr const char* kNoClassGiven = "Класс не задан";
inline constexpr const char* kBadVFSOperation = "Недопустимая операция";
// The one file of the filter store, and its path as the script editor opens it.
inline constexpr const char* kScriptFilterFile = "\\script";
inline constexpr const char* kScriptFilterPath = "ds:\\script";
// The master links' state words.
inline constexpr const char* kLinkDynamic = "динамическая";
inline constexpr const char* kLinkOwning = "владеющая";
inline constexpr const char* kLinkActive = "активная";

// The script filter of a data source as the single file "\script".
class TDSScriptFilterStore : public TVFSCustom {
 public:
  explicit TDSScriptFilterStore(TCustomDataSource* source = nullptr) : FDataSource(source) {}

  TCustomDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TCustomDataSource* source) { FDataSource = source; }

  void List(std::string_view path, plat::TStringList& strings) override;
  bool FolderExists(std::string_view path) override;
  void CreateFolder(std::string_view path) override;
  void Delete(std::string_view path) override;
  bool FileExists(std::string_view path) override;
  void WriteFile(std::string_view path, PConstCell cell) override;
  TCellHolder ReadFile(std::string_view path) override;

 private:
  TCustomDataSource* FDataSource = nullptr;  // not owned
};

// "Создание связи": the master of a new link of the slave and the reference it follows. The
// caller adds the link from Master and LinkAttr after OK.
class TDSLinkCreateDialog : public TKRPropDialog {
 public:
  explicit TDSLinkCreateDialog(plat::TComponent* owner = nullptr);
  ~TDSLinkCreateDialog() override;

  TCustomDataSource* Slave() const { return FSlave; }
  void SetSlave(TCustomDataSource* slave) { FSlave = slave; }
  TCustomDataSource* Master() const { return FMaster; }
  // Shows the master and takes the first link attribute between it and the slave (none when
  // there is none or the master is nil).
  void SetMaster(TCustomDataSource* master);
  // The chosen attribute address; nil when none.
  const TOMAttrAddr* LinkAttr() const { return FLinkAttr.get(); }
  // A copy of the address becomes the link attribute (nil: none).
  void SetLinkAttr(const TOMAttrAddr* address);
  // The data sources offered as masters, computed on the first show.
  const std::vector<TCustomDataSource*>& Candidates() const { return FCandidates; }

  TKRData* MasterField() const { return FMasterField; }
  TKRData* LinkField() const { return FLinkField; }

  void LoadValues() override;
  void PickMaster();
  void PickLink();

 private:
  TCustomDataSource* FSlave = nullptr;
  TCustomDataSource* FMaster = nullptr;
  std::unique_ptr<TOMAttrAddr> FLinkAttr;
  std::vector<TCustomDataSource*> FCandidates;
  TKRData* FMasterField = nullptr;  // children of the client panel
  TKRData* FLinkField = nullptr;
  bool FPresetMaster = false;
};

// "Свойства связи": the reference a master link follows; OK writes it into the link.
class TDSLinkPropDialog : public TKRPropDialog {
 public:
  explicit TDSLinkPropDialog(plat::TComponent* owner = nullptr);
  ~TDSLinkPropDialog() override;

  TDSLink* Link() const { return FLink; }
  void SetLink(TDSLink* link) { FLink = link; }
  // The attribute shown now; nil when none.
  const TOMAttrAddr* ShownAttr() const { return FShown.get(); }
  void SetShownAttr(const TOMAttrAddr* address);
  TKRData* LinkField() const { return FLinkField; }

  void LoadValues() override;
  void ApplyValues() override;
  void PickLink();

 private:
  TDSLink* FLink = nullptr;
  std::unique_ptr<TOMAttrAddr> FShown;
  TKRData* FLinkField = nullptr;  // child of the client panel
};

class TDSPropsDialog : public TKRTreePageDialog {
 public:
  explicit TDSPropsDialog(plat::TComponent* owner = nullptr);
  ~TDSPropsDialog() override;

  // The edited data source (not owned).
  TCustomDataSource* DataSource() const { return FDataSource; }
  void SetDataSource(TCustomDataSource* source) { FDataSource = source; }

  // --- Pages and controls, for the owner and for tests ---
  TKRPanel* MainPage() const { return FMainPage; }
  TKRPanel* ExtraPage() const { return FExtraPage; }
  TDSObjectListPropPanel* ObjectListPage() const { return FObjectListPage; }
  TKRPanel* OptionsPage() const { return FOptionsPage; }
  TKRPanel* LinksPage() const { return FLinksPage; }
  TVarListPanel* VarsPage() const { return FVarsPage; }
  TKRPanel* FilterPage() const { return FFilterPage; }
  TKRPanel* ScriptPage() const { return FScriptPage; }

  TKREdit* NameEdit() const { return FName; }
  TKRData* ClassField() const { return FClass; }
  TKRCheckBox* ListCheck() const { return FIsList; }
  TKREdit* CreateStringEdit() const { return FCreateString; }
  TKRCheckBox* DependModifyCheck() const { return FDependModify; }
  TKRCheckBox* ForceApplyCheck() const { return FForceApply; }
  TKRComboBox* AutoApplyCombo() const { return FAutoApply; }
  TKRCheckBox* CreateAutoApplyCheck() const { return FCreateAutoApply; }
  TKRData* RecursiveRefField() const { return FRecursiveRef; }
  TKRTree* OptionList() const { return FOptionList; }
  TKREdit* DefaultEdit() const { return FDefault; }
  TKRCheckBox* RequiredCheck() const { return FRequired; }
  TKRCheckBox* NoLinkInitCheck() const { return FNoLinkInit; }
  TKRAction* AddOptionAction() const { return FAddOption; }
  TKRAction* DeleteOptionAction() const { return FDeleteOption; }
  TKRTree* LinkList() const { return FLinkList; }
  TKRAction* AddLinkAction() const { return FAddLink; }
  TKRAction* DeleteLinkAction() const { return FDeleteLink; }
  TKRAction* LinkPropsAction() const { return FLinkProps; }
  TKRButton* AddLinkButton() const { return FAddLinkButton; }
  TKRCheckBox* FilterUsedCheck() const { return FFilterUsed; }
  TFormulaTextPanel* FilterPanel() const { return FFilterPanel; }
  TScriptEditor* ScriptEditor() const { return FScriptEditor; }
  TDSScriptFilterStore* FilterStore() const { return FStore.get(); }
  TContext* FilterContext() const { return FContext.get(); }

  // The edited copy of the attribute options.
  TDSAttrOptions* EditedOptions() const { return FOptions.get(); }
  // The class shown in "Класс"; nil when none.
  const TOMTypeAddr* ShownClass() const;
  void ShowClass(const TOMTypeAddr* address);
  // The recursive reference shown; nil when none.
  const TOMAttrAddr* ShownRecursiveRef() const;
  void ShowRecursiveRef(const TOMAttrAddr* address);
  // The option and the link a row holds; nil for none.
  static TDSAttrOption* RowOption(TKRCustomTreeItem* row);
  static TDSLink* RowLink(TKRCustomTreeItem* row);
  // The row of the link; nil when none.
  TKRTreeItem* LinkRow(TDSLink* link) const;

  void LoadValues() override;
  void ApplyValues() override;

  // --- Commands ---
  void PickClass();
  void RecursiveRefClicked();
  // Adds an option for a copy of the address unless the copy has one; its row is selected.
  void AddOption(const TOMAttrAddr& address);
  void AddOption();
  void DeleteOption();
  void AddLink();
  void DeleteLink();
  void EditLink();

 private:
  TClDataSource* ClSource() const;
  void BuildMainPages();
  void BuildOptionsPage();
  void BuildLinksPage();
  void BuildFilterPages();
  void EnsureScriptContext();
  // The checks that precede every write: a class is shown and the filter text parses.
  void CheckBeforeWrite();
  void FillLinks();
  void FillLinkRow(TKRTreeItem* row, TDSLink* link);
  void UpdateLinkActions();
  void FillOptions();
  void ShowOptionDetail();
  void DefaultTextChanged();
  void RequiredChanged();
  void NoLinkInitChanged();
  void UpdateOptionActions();

  TCustomDataSource* FDataSource = nullptr;
  std::unique_ptr<TDSAttrOptions> FOptions;
  // The root of the filter context's drives is held inside the context; the store must outlive
  // it.
  std::unique_ptr<TDSScriptFilterStore> FStore;
  std::unique_ptr<TContext> FContext;
  std::unique_ptr<TOMTypeAddr> FShownClass;
  std::unique_ptr<TOMAttrAddr> FShownRecursiveRef;
  bool FFillingDetail = false;

  TKRPanel* FMainPage = nullptr;  // pages of the page control
  TKRPanel* FExtraPage = nullptr;
  TDSObjectListPropPanel* FObjectListPage = nullptr;
  TKRPanel* FOptionsPage = nullptr;
  TKRPanel* FLinksPage = nullptr;
  TVarListPanel* FVarsPage = nullptr;
  TKRPanel* FFilterPage = nullptr;
  TKRPanel* FScriptPage = nullptr;
  TKREdit* FName = nullptr;  // controls on the pages
  TKRData* FClass = nullptr;
  TKRCheckBox* FIsList = nullptr;
  TKREdit* FCreateString = nullptr;
  TKRCheckBox* FDependModify = nullptr;
  TKRCheckBox* FForceApply = nullptr;
  TKRComboBox* FAutoApply = nullptr;
  TKRCheckBox* FCreateAutoApply = nullptr;
  TKRData* FRecursiveRef = nullptr;
  TKRTree* FOptionList = nullptr;
  TKREdit* FDefault = nullptr;
  TKRCheckBox* FRequired = nullptr;
  TKRCheckBox* FNoLinkInit = nullptr;
  TKRTree* FLinkList = nullptr;
  TKRButton* FAddLinkButton = nullptr;
  TKRCheckBox* FFilterUsed = nullptr;
  TFormulaTextPanel* FFilterPanel = nullptr;
  TScriptEditor* FScriptEditor = nullptr;
  TKRAction* FAddOption = nullptr;  // owned by the dialog as components
  TKRAction* FDeleteOption = nullptr;
  TKRAction* FAddLink = nullptr;
  TKRAction* FDeleteLink = nullptr;
  TKRAction* FLinkProps = nullptr;
};

// The properties dialog of the data source, modal, placed next to the target; true on OK.
bool ShowDSPropsDialog(TCustomDataSource* source, plat::TObject* target);

}  // namespace kr
