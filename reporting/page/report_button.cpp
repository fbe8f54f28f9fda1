#include "reporting/page/report_button.h"

#include <algorithm>
#include <utility>

#include "components/base/form_entity.h"
#include "components/data/ds_pickers.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "designer_om/forms/form_select.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "reporting/page/report_form.h"
#include "reporting/page/report_sheet.h"
#include "reporting/quickprint/quick_print.h"
#include "runtime/base/common_types.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/controls/button.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

constexpr const char* kFormAddrKey = "FormAddr";
constexpr const char* kAttrAddrKey = "AttrAddr";
// The tree of the link's selection dialog: the relation attributes of the button's class.
constexpr std::uint32_t kLinkTreeOptions = 1581280;
// Report forms in the form choice.
constexpr std::uint8_t kReportFormType = 2;

template <class T>
std::unique_ptr<T> ReadAddr(TObjMaker& maker, const char* key) {
  PCell cell = FindKeyedValue(maker, key);
  if (!cell) return nullptr;
  auto address = std::make_unique<T>();
  LoadValueFromCell(*address, cell);
  return address;
}

void WriteAddr(TObjMaker& maker, const char* key, const TOMAddr* address) {
  if (!address || address->IsEmpty()) return;
  TComponentSaver(&maker).WriteValue(key, ValueToCell(address));
}

// Frees the report form a run-mode press opened, however the press ends, unless it went.
class TReportFormRelease {
 public:
  explicit TReportFormRelease(TReportForm* form) : FForm(form), FWatch(form) {}
  ~TReportFormRelease() {
    if (!FWatch.Gone) FreeEntity(FForm);
  }
  TReportFormRelease(const TReportFormRelease&) = delete;
  TReportFormRelease& operator=(const TReportFormRelease&) = delete;

 private:
  TReportForm* FForm;
  plat::TFreeWatch FWatch;
};

}  // namespace

std::unique_ptr<TOMFormAddr> CloneFieldValue(const TOMFormAddr* value) { return CloneOMAddr(value); }
std::unique_ptr<TOMAttrAddr> CloneFieldValue(const TOMAttrAddr* value) { return CloneOMAddr(value); }

// --- TDReportButton ------------------------------------------------------------------------------

TDReportButton::TDReportButton(plat::TComponent* owner) : TDActionButton(owner) {}

TDReportButton::~TDReportButton() = default;

void TDReportButton::SetFormAddr(std::unique_ptr<TOMFormAddr> address) {
  FFormAddr = std::move(address);
}

void TDReportButton::SetAttrAddr(std::unique_ptr<TOMAttrAddr> address) {
  FAttrAddr = std::move(address);
}

bool TDReportButton::IsButtonEnabled() {
  const bool enabled = TDActionButton::IsButtonEnabled();
  if (!enabled || !IsRunMode()) return enabled;
  TClDataSource* source = ClientDataSource();
  return source && TOMAddr::IsValid(source->GetCurrentObjAddr());
}

void TDReportButton::CreateView() {
  TDActionButton::CreateView();
  SetOptions(Options() | kEntityFollowDataSource);
  if (TKRButton* button = Button()) {
    button->Image().SetImageAddr(kReportButtonImage);
    if (FFormAddr) button->Text().SetText(EntityCaption(FFormAddr.get()));
  }
}

void TDReportButton::RefreshView() {
  TDActionButton::RefreshView();
  UpdateButtonEnabled();
}

void TDReportButton::DoClick() {
  TDActionButton::DoClick();
  if (!TOMAddr::IsValid(FFormAddr.get())) RaiseError(kNoReportForm);
  // The question runs a modal loop, which may free the button.
  const plat::TFreeWatch self(this);
  if (TClDataSource* source = ClientDataSource(); source && source->IsModifying()) {
    if (!AskYesNo(kReportApplyCaption, kReportApplyQuestion, GetControl())) return;
    if (self.Gone) return;
    source->EndModify(true, false);
  }
  const bool run = IsRunMode();
  if (!run && BringOpenFormToFront(FFormAddr.get())) return;
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  if (!session) return;

  TReportForm* form = nullptr;
  {
    TFormLoadParams request;
    request.SetValue(FFormAddr->Clone());
    request.Parent = this;
    request.OpeningControl = GetControl();
    session->RegisterForm(request);
    if (!request.Entity) return;  // closed again while it was registered
    form = dynamic_cast<TReportForm*>(request.Entity);
    if (!form) {
      // The address names a form that is no report: it is not kept open behind the user.
      if (auto* other = dynamic_cast<TCustomScenarioEntity*>(request.Entity)) FreeEntity(other);
      RaiseInvalidCast();
    }
  }
  if (!run) {
    session->LinkEntitySources(form, DataSource(), FAttrAddr.get());
    return;
  }
  const TReportFormRelease release(form);
  session->LinkEntitySources(form, DataSource(), FAttrAddr.get());
  form->QuickPrint = FQuickPrint;
  QuickPrintPushSettings(FQuickPrint);
  try {
    form->GenerateReport();
  } catch (...) {
    QuickPrintPopSettings();
    throw;
  }
  QuickPrintPopSettings();
}

void TDReportButton::LoadFromMaker(TObjMaker& maker) {
  // The addresses are read before the button changes: a damaged one raises with the button as
  // it was.
  std::unique_ptr<TOMFormAddr> form = ReadAddr<TOMFormAddr>(maker, kFormAddrKey);
  std::unique_ptr<TOMAttrAddr> link = ReadAddr<TOMAttrAddr>(maker, kAttrAddrKey);
  TDActionButton::LoadFromMaker(maker);
  TComponentSaver(&maker).LoadFields(*this, Fields());
  SetFormAddr(std::move(form));
  SetAttrAddr(std::move(link));
}

void TDReportButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  TComponentSaver(&maker).SaveFields(*this, Fields());
  WriteAddr(maker, kFormAddrKey, FFormAddr.get());
  WriteAddr(maker, kAttrAddrKey, FAttrAddr.get());
}

void TDReportButton::GetPropPanelClasses(std::vector<TClass>& classes) {
  TDActionButton::GetPropPanelClasses(classes);
  classes.push_back(&TReportButtonPropPanel::ClassInfo());
}

// --- TReportButtonPropPanel ----------------------------------------------------------------------

TReportButtonPropPanel::TReportButtonPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Свойства кнопки");
  SetImageAddr("button:printer");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FFormCombo = LayoutAddCaptioned<TFormSelectCombo>("Отчетная форма", ckTop);
  FLinkField = LayoutAddDataField("view", "Ссылка", ckTop,
                                  [this](TObject*) { LinkButtonClicked(); });
  FQuickCheck = LayoutAddCheckBox("Разрешить быструю печать без показа Listavo", nullptr);
  LayoutNewSubLayout();
}

TReportButtonPropPanel::~TReportButtonPropPanel() = default;

TDReportButton* TReportButtonPropPanel::Button() const {
  return dynamic_cast<TDReportButton*>(Entity());
}

std::unique_ptr<TOMTypeAddr> TReportButtonPropPanel::FormClass() const {
  if (TOMAddr::IsValid(FLink.get())) {
    TOMAttr* attr = OMGlobal().AttrByAddr(*FLink);
    return attr && attr->ValueType ? attr->ValueType->TypeAddr() : nullptr;
  }
  TDReportButton* button = Button();
  auto* source = button ? dynamic_cast<TCustomDataSource*>(button->DataSource()) : nullptr;
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  return TOMAddr::IsValid(classAddr) ? CloneOMAddr(classAddr) : nullptr;
}

void TReportButtonPropPanel::ShowLink() {
  const bool set = TOMAddr::IsValid(FLink.get());
  if (set) {
    ShowEntityOnControl(FLinkField, FLink.get(), kShowIcon | kShowCaption);
  } else {
    FLinkField->Image().SetImage(nullptr);
    FLinkField->SetTextSilently(std::string());
  }
  if (TKRButton* button = FLinkField->GetButton()) {
    button->Image().SetImageAddr(set ? "res>cancel" : "view");
  }
  // The forms offered follow the class the link leads to; the choice is kept when it is there.
  std::unique_ptr<TOMFormAddr> chosen = FFormCombo->GetSelectedForm();
  FFormCombo->SetTypeAddr(FormClass());
  FFormCombo->SelectForm(chosen.get());
}

void TReportButtonPropPanel::LoadValues() {
  TDReportButton* button = Button();
  FFormCombo->FormTypeFilter = kReportFormType;
  FFormCombo->SetDefaultOption(false);
  FQuickCheck->SetChecked(button && button->QuickPrint());
  FLink = button && button->AttrAddr() ? CloneOMAddr(button->AttrAddr()) : nullptr;
  ShowLink();
  FFormCombo->SelectForm(button ? button->FormAddr() : nullptr);
}

void TReportButtonPropPanel::ApplyValues() {
  TDReportButton* button = Button();
  if (!button) return;
  if (std::unique_ptr<TOMFormAddr> form = FFormCombo->GetSelectedForm()) {
    button->SetFormAddr(std::move(form));
  }
  button->SetAttrAddr(FLink ? CloneOMAddr(FLink.get()) : nullptr);
  button->SetQuickPrint(FQuickCheck->Checked());
}

void TReportButtonPropPanel::LinkButtonClicked() {
  if (TOMAddr::IsValid(FLink.get())) {
    FLink.reset();
    ShowLink();
    return;
  }
  TDReportButton* button = Button();
  auto* source = button ? dynamic_cast<TCustomDataSource*>(button->DataSource()) : nullptr;
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  if (!TOMAddr::IsValid(classAddr)) return;
  auto dialog = std::make_unique<TOMSelectEntityDialog>();
  dialog->SetParent(plat::Application().MainForm);
  dialog->Manager()->Options = kLinkTreeOptions;
  dialog->Manager()->SetRootAddr(std::make_unique<TOMTypeAddr>(classAddr->IDT));
  if (TKRButton* target = FLinkField->GetButton()) {
    dialog->SetTarget(target);
  } else {
    dialog->SetTarget(FLinkField);
  }
  if (dialog->ShowModal() != mrOk) return;
  if (auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr())) {
    FLink = CloneOMAddr(chosen);
    ShowLink();
  }
}

// --- TReportPlaceTableDialog --------------------------------------------------------------------

TReportPlaceTableDialog::TReportPlaceTableDialog(TReportTable* table, plat::TComponent* owner)
    : TKRMasterDialog(owner), FTable(table) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Размещение таблицы");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("grid");
  FSourcePage = AddPage("Укажите источник данных для таблицы", "classes");
  {
    TLayoutSaver saver;
    LayoutBegin(FSourcePage, loVertical, -1, -1);
    FSourceTree = LayoutAddControl<TDSListTree>();
  }
  FPartsPage = AddPage("Настройте создаваемую таблицу", "grid");
  {
    TLayoutSaver saver;
    LayoutBegin(FPartsPage, loVertical, -1, -1);
    FHeaderCheck = LayoutAddCheckBox("Создать заголовок", nullptr);
    FFooterCheck = LayoutAddCheckBox("Создать подвал", nullptr);
    LayoutNewSubLayout();
  }
  FHeaderCheck->SetChecked(true);
  FSourceTree->OnDSChange = [this](TDSListTree*, TCustomDataSource*) { UpdateNavigationState(); };
  SetFirstFocused(FSourceTree);
  UpdateNavigationState();
}

TReportPlaceTableDialog::~TReportPlaceTableDialog() {
  if (FSourceTree) FSourceTree->OnDSChange = nullptr;
}

TClDataSource* TReportPlaceTableDialog::ChosenDataSource() const {
  return FSourceTree ? dynamic_cast<TClDataSource*>(FSourceTree->GetSelectedDS()) : nullptr;
}

TKRMasterPage* TReportPlaceTableDialog::NextPage() {
  if (!CurrentPage()) return FSourcePage;
  if (CurrentPage() == FSourcePage && ChosenDataSource()) return FPartsPage;
  return nullptr;
}

void TReportPlaceTableDialog::ChangePage(TKRMasterPage* page) {
  if (page == FSourcePage && FTable) {
    std::vector<TClDataSource*> sources = ReportTableSources(*FTable);
    FSourceTree->SetDSList(TDSPickList(sources.begin(), sources.end()));
  }
  TKRMasterDialog::ChangePage(page);
  UpdateNavigationState();
}

void TReportPlaceTableDialog::UpdateNavigationState() {
  UpdateNavigation();
  // Finishing needs a source; from the first page it is reached through the second.
  ActionOk->SetEnabled(CurrentPage() == FPartsPage && ChosenDataSource() != nullptr);
}

void TReportPlaceTableDialog::ApplyValues() {
  TKRMasterDialog::ApplyValues();
  if (!FTable) return;
  FTable->SetDataSource(ChosenDataSource());
  for (const auto& [check, kind] :
       {std::pair{FHeaderCheck, rptHeader}, std::pair{FFooterCheck, rptFooter}}) {
    if (!check->Checked()) continue;
    auto* part = new TReportPanel(FTable);
    try {
      part->SetPanelType(kind);
      part->SetParentEntity(FTable);
      part->BuildView();
      part->ShowView();
    } catch (...) {
      FreeEntity(part);
      throw;
    }
  }
}

std::vector<TClDataSource*> ReportTableSources(TReportTable& table) {
  std::vector<TClDataSource*> sources;
  TScenarioDSDirectory* directory = table.GetDirectory();
  if (!directory) return sources;
  for (int i = 0; i < directory->DataSourceCount(); ++i) {
    auto* source = dynamic_cast<TClDataSource*>(directory->DataSourceAt(i));
    if (source && source->GetIsList()) sources.push_back(source);
  }
  std::stable_sort(sources.begin(), sources.end(), [](TClDataSource* a, TClDataSource* b) {
    return a->GetName() < b->GetName();
  });
  return sources;
}

bool RunReportTableWizard(TReportTable& table) {
  auto dialog = std::make_unique<TReportPlaceTableDialog>(&table);
  dialog->SetParent(plat::Application().MainForm);
  return dialog->ShowModal() == mrOk;
}

// --- Registration --------------------------------------------------------------------------------

void RegisterReportButtonClasses() {
  if (!ScenarioEntityClassList().Contains(&TDReportButton::ClassInfo())) {
    RegisterScenarioEntityClasses({&TDReportButton::ClassInfo()});
  }
  TClassList& panels = StoredClassList();
  if (!panels.Contains(&TReportButtonPropPanel::ClassInfo())) {
    panels.RegisterClass(&TReportButtonPropPanel::ClassInfo());
  }
}

}  // namespace kr
