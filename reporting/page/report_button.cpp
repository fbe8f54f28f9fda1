/*
 * Implements a button that opens a report form, its property panel, and two placing wizards, one
 * for the button and one for a report table. A press registers the form with the client session
 * and links its data sources; in run mode it then generates the report and frees the form,
 * otherwise the form stays open. The panel and the button wizard edit copies of the addresses. A
 * valid link attribute decides the class whose forms are offered, ahead of the data source. Each
 * wizard asks NextPage where to go and fills pages in ChangePage from the choices made so far.
 */
#include "reporting/page/report_button.h"

#include <algorithm>
#include <utility>

#include "components/base/form_entity.h"
#include "components/data/ds_pickers.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "designer_om/forms/form_dialogs.h"
#include "designer_om/forms/form_select.h"
#include "foundation/base/errors.h"
#include "foundation/containers/class_list.h"
#include "platform/gui/application.h"
#include "platform/gui/free_watch.h"
#include "reporting/page/report_form.h"
#include "reporting/page/report_sheet.h"
#include "reporting/quickprint/quick_print.h"
#include "runtime/base/common_types.h"
#include "runtime/client/client_application.h"
#include "runtime/client/main_form.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/om_dialogs.h"
#include "runtime/omui/om_tree_managers.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/session/client_session.h"
#include "storage/base/component_saver.h"
#include "ui/actions/kr_action.h"
#include "ui/actions/popup_menu.h"
#include "ui/controls/button.h"
#include "ui/controls/form.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"
#include "ui/extctrls/tool_bar.h"
#include "ui/trees/tree_items.h"
#include "ui/trees/tree_search.h"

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
  // An absent key gives nil, which matches WriteAddr: it leaves out an unset or empty address, so
  // such an address comes back as nil.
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
    // Once the watch reports the form gone, FForm points at freed memory and must be neither used
    // nor freed again.
    if (!FWatch.Gone) FreeEntity(FForm);
  }
  TReportFormRelease(const TReportFormRelease&) = delete;
  TReportFormRelease& operator=(const TReportFormRelease&) = delete;

 private:
  TReportForm* FForm;
  plat::TFreeWatch FWatch;
};

// The class whose report forms a button offers: the link's target when the link is a valid
// attribute address, else the class of the data source; nil when there is none.
std::unique_ptr<TOMTypeAddr> ReportFormClass(const TOMAttrAddr* link, TScenarioDataSource* source) {
  // A valid link wins even when its attribute is not found or has no value type: the result is
  // then nil, without falling back to the class of the source.
  if (TOMAddr::IsValid(link)) {
    TOMAttr* attr = OMGlobal().AttrByAddr(*link);
    return attr && attr->ValueType ? attr->ValueType->TypeAddr() : nullptr;
  }
  auto* data = dynamic_cast<TCustomDataSource*>(source);
  const TOMTypeAddr* classAddr = data ? data->GetClassAddr() : nullptr;
  return TOMAddr::IsValid(classAddr) ? CloneOMAddr(classAddr) : nullptr;
}

// A placing wizard on the client's main working panel (the main window without one) at the
// screen point, kept within it.
void PutWizardAt(TKRCustomForm& dialog, plat::TPoint screenPoint) {
  TClientApplication* client = ClientApplication();
  plat::TWinControl* host = client ? client->GetMainPanel() : nullptr;
  if (!host) host = plat::Application().MainForm;
  if (!host) return;
  dialog.SetParent(host);
  // The bounds of a dialog inside a host count from the host's client area, so the screen point is
  // converted first. With a client area starting at screen (200, 100), the point (250, 180)
  // becomes (50, 80).
  const plat::TPoint at = host->ScreenToClient(screenPoint);
  dialog.SetBounds(at.X, at.Y, dialog.Width(), dialog.Height());
  dialog.SetPositionMode(pmKeepInParent);
}

// The address the selected item of the tree holds; nil for none.
TOMAddr* SelectedAddr(TKRTree* tree) {
  TKRCustomTreeItem* item = tree ? tree->FirstSelected() : nullptr;
  return item ? ControlEntityAddr(item) : nullptr;
}

// Selects the item holding the address, when the tree has one.
void SelectAddr(TKRTree& tree, const TOMAddr* address) {
  if (!address) return;
  if (TKRCustomTreeItem* item = FindEntityTreeItem(tree, const_cast<TOMAddr*>(address))) {
    tree.SelectItem(item);
    tree.MakeItemVisible(item);
  }
}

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
  // Outside run mode the base answer stands, so the button can be pressed without any data. In run
  // mode it also needs a client data source whose current object has a valid address.
  if (!enabled || !IsRunMode()) return enabled;
  TClDataSource* source = ClientDataSource();
  return source && TOMAddr::IsValid(source->GetCurrentObjAddr());
}

void TDReportButton::CreateView() {
  TDActionButton::CreateView();
  SetOptions(Options() | kEntityFollowDataSource);
  if (TKRButton* button = Button()) {
    button->Image().SetImageAddr(kReportButtonImage);
    // Without a form address the text set up by the base view stays.
    if (FFormAddr) button->Text().SetText(EntityCaption(FFormAddr.get()));
  }
}

void TDReportButton::RefreshView() {
  TDActionButton::RefreshView();
  // In run mode the answer depends on the current object of the source, so it is worked out again
  // at each refresh.
  UpdateButtonEnabled();
}

void TDReportButton::DoClick() {
  TDActionButton::DoClick();
  if (!TOMAddr::IsValid(FFormAddr.get())) RaiseError(kNoReportForm);
  // The question runs a modal loop, which may free the button.
  const plat::TFreeWatch self(this);
  // Open edits are settled before any form is opened. Answering no abandons the whole press;
  // answering yes ends the modification and goes on. The watch is tested right after the question,
  // before another member is touched.
  if (TClDataSource* source = ClientDataSource(); source && source->IsModifying()) {
    if (!AskYesNo(kReportApplyCaption, kReportApplyQuestion, GetControl())) return;
    if (self.Gone) return;
    source->EndModify(true, false);
  }
  const bool run = IsRunMode();
  // Outside run mode a form stays open after the press, so a second press brings that one forward
  // instead of registering another. A run-mode press skips the search because it makes a form of
  // its own and frees it at the end.
  if (!run && BringOpenFormToFront(FFormAddr.get())) return;
  auto* session = dynamic_cast<TClientSession*>(GetSession());
  if (!session) return;

  TReportForm* form = nullptr;
  {
    // The request gets its own clone of the address, and the button keeps its original. The inner
    // block ends the request before linking and generating begin; only the form pointer leaves it.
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
  // Declared before the linking, so that an exception from LinkEntitySources frees the form just
  // as one from the generation does.
  const TReportFormRelease release(form);
  session->LinkEntitySources(form, DataSource(), FAttrAddr.get());
  form->QuickPrint = FQuickPrint;
  // Each push needs exactly one pop, on the normal path and on the exception path alike. Either
  // way the pop comes before the release object frees the form, since that happens only when the
  // function is left.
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
  // Nil when the panel's entity is missing or is not a report button, so the callers test the
  // result before using it.
  return dynamic_cast<TDReportButton*>(Entity());
}

std::unique_ptr<TOMTypeAddr> TReportButtonPropPanel::FormClass() const {
  TDReportButton* button = Button();
  // Works from the panel's own link, not the button's, so the class follows an edit that has not
  // been applied yet.
  return ReportFormClass(FLink.get(), button ? button->DataSource() : nullptr);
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
    // The picture tells what the next press in LinkButtonClicked will do: clear the link that is
    // set, or open the selection dialog when there is none.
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
  // FLink has to be loaded by now, because ShowLink derives the class of the offered forms from
  // it. The button's form is selected afterwards, since ShowLink puts back whatever the combo held
  // before.
  ShowLink();
  FFormCombo->SelectForm(button ? button->FormAddr() : nullptr);
}

void TReportButtonPropPanel::ApplyValues() {
  TDReportButton* button = Button();
  if (!button) return;
  // With no form selected the button keeps the form it had. The link below is treated differently:
  // an empty one clears the button's link.
  if (std::unique_ptr<TOMFormAddr> form = FFormCombo->GetSelectedForm()) {
    button->SetFormAddr(std::move(form));
  }
  button->SetAttrAddr(FLink ? CloneOMAddr(FLink.get()) : nullptr);
  button->SetQuickPrint(FQuickCheck->Checked());
}

void TReportButtonPropPanel::LinkButtonClicked() {
  // One button serves as a toggle: with a valid link the press only removes it, and a further
  // press is needed to choose another.
  if (TOMAddr::IsValid(FLink.get())) {
    FLink.reset();
    ShowLink();
    return;
  }
  TDReportButton* button = Button();
  auto* source = button ? dynamic_cast<TCustomDataSource*>(button->DataSource()) : nullptr;
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  // The relations to choose from belong to the class of the data source, so without a valid class
  // the press does nothing.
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
  // The address belongs to the dialog, which goes away at the end of this method, so the panel
  // keeps a copy. Cancelling, or choosing something that is not an attribute, leaves the link
  // unset. The button itself changes only in ApplyValues.
  if (auto* chosen = dynamic_cast<TOMAttrAddr*>(dialog->GetSelectedAddr())) {
    FLink = CloneOMAddr(chosen);
    ShowLink();
  }
}

// --- TPlaceReportMaster -------------------------------------------------------------------------

TPlaceReportMaster::TPlaceReportMaster(plat::TComponent* owner) : TKRMasterDialog(owner) {
  if (TKRTextContainer* caption = GetCaption()) caption->SetText("Создание отчетной кнопки");
  if (TKRImageContainer* icon = GetIcon()) icon->SetImageAddr("button:printer");
  // The tool bar button and the menu item both use this one action, so enabling or disabling it in
  // FillFormTree governs both.
  FCreateReport = TKRAction::Create(this, [this](TObject*) { CreateReport(); }, "list:new",
                                    "Создать отчет", "Создать отчет", "");
  TLayoutSaver saver;
  FSourcePage =
      AddPage("Укажите источник данных на текущей форме, с которым свяжется отчетная форма", "ds");
  LayoutBegin(FSourcePage, loVertical, -1, -1);
  FSourceTree = LayoutAddControl<TDSListTree>();
  FClassPage = AddPage("Укажите класс отчетной формы", "create_relation");
  LayoutBegin(FClassPage, loVertical, -1, -1);
  FClassTree = LayoutAddTree(true, "", ckTop);
  FFormPage = AddPage("Укажите или создайте новую отчетную форму", "list:printer");
  LayoutBegin(FFormPage, loVertical, -1, -1);
  FFormBar = LayoutAddToolBar(false, tbkSmall, -1);
  FCreateButton = FFormBar->AddActionButton(FCreateReport);
  FFormTree = LayoutAddTree(true, "", ckTop);
  FFormMenu = new TKRPopupMenu(this);
  TKRMenuItem::CreateForAction(FFormMenu, FCreateReport);
  FFormTree->SetPopupMenu(FFormMenu);

  for (TKRTree* tree : {static_cast<TKRTree*>(FSourceTree), FClassTree, FFormTree}) {
    tree->SetSorted(true);
    // Next on the first two pages, OK on the last; each runs only while it is enabled.
    tree->DblClickAction = NextAction();
  }
  FSourceTree->OnDSChange = [this](TDSListTree*, TCustomDataSource*) { UpdateNavigationState(); };
  FClassTree->OnChange = [this](TObject*) { UpdateNavigationState(); };
  FFormTree->OnChange = [this](TObject*) { UpdateNavigationState(); };
  // Reads the form page and the form tree, so it can run only after they are built. The form page
  // is not current yet, which leaves OK disabled at the start.
  UpdateNavigationState();
}

TPlaceReportMaster::~TPlaceReportMaster() {
  // The callbacks capture this wizard. They are dropped first, so that a tree reporting a change
  // during the rest of the destruction does not call into an object already partly destroyed.
  if (FSourceTree) FSourceTree->OnDSChange = nullptr;
  if (FClassTree) FClassTree->OnChange = nullptr;
  if (FFormTree) FFormTree->OnChange = nullptr;
}

const TOMFormAddr* TPlaceReportMaster::ChosenForm() const {
  // The copy made by ApplyValues comes first; until then the answer is the current selection in
  // the tree. The pointer belongs to the wizard or its tree, so a caller that outlives them has to
  // clone it.
  if (FResult) return FResult.get();
  return dynamic_cast<TOMFormAddr*>(SelectedAddr(FFormTree));
}

std::unique_ptr<TOMTypeAddr> TPlaceReportMaster::FormClass() const {
  return ReportFormClass(FLink.get(), FChosen);
}

int TPlaceReportMaster::NewFormKind() const {
  // With a link, the attribute decides: a single object gives an object form, while several
  // objects or an attribute that is not found give a list form. Without one, the source decides,
  // and a missing source also counts as a list.
  if (TOMAddr::IsValid(FLink.get())) {
    TOMAttr* attr = OMGlobal().AttrByAddr(*FLink);
    return attr && attr->IsSingleObjectAttr() ? fkObject : fkList;
  }
  return FChosen && !FChosen->GetIsList() ? fkObject : fkList;
}

TClDataSource* TPlaceReportMaster::SourceForClassPage() const {
  // With fewer than two sources the source page is skipped and its tree is never filled, so the
  // only source is taken straight from the list.
  if (FDataSources.size() < 2) return FDataSources.empty() ? nullptr : FDataSources.front();
  return dynamic_cast<TClDataSource*>(FSourceTree->GetSelectedDS());
}

TKRMasterPage* TPlaceReportMaster::NextPage() {
  TKRMasterPage* current = CurrentPage();
  // With three sources the wizard starts on the source page; with one, or none, it starts on the
  // class page. A nil result means there is no way forward yet, as when nothing is selected on the
  // current page.
  if (!current) return FDataSources.size() > 1 ? FSourcePage : FClassPage;
  if (current == FSourcePage) return FSourceTree->GetSelectedDS() ? FClassPage : nullptr;
  if (current == FClassPage) return FClassTree->FirstSelected() ? FFormPage : nullptr;
  return nullptr;
}

void TPlaceReportMaster::ChangePage(TKRMasterPage* page) {
  if (page == FSourcePage) {
    FSourceTree->SetDSList(TDSPickList(FDataSources.begin(), FDataSources.end()));
  } else if (page == FClassPage) {
    // The source is fixed here, on entering the class page, and FillClassTree, FormClass and
    // NewFormKind all rely on it. Going back and choosing another source takes effect when this
    // page is entered again.
    FChosen = SourceForClassPage();
    FillClassTree();
  } else if (page == FFormPage) {
    // The tree mixes the class itself with its relations. The item of the class is not an
    // attribute, so choosing it leaves FLink nil, and FormClass then returns the class of the
    // source.
    auto* link = dynamic_cast<TOMAttrAddr*>(SelectedAddr(FClassTree));
    FLink = link ? CloneOMAddr(link) : nullptr;
    FillFormTree();
  }
  TKRMasterDialog::ChangePage(page);
  // Comes after the base has changed the page, because the state of OK depends on the current one.
  UpdateNavigationState();
}

void TPlaceReportMaster::FillClassTree() {
  // Back on this page the choice made before stays while it is still offered.
  std::unique_ptr<TOMAddr> kept = CloneOMAddr(SelectedAddr(FClassTree));
  FClassTree->ClearSelection();
  FClassTree->Items()->Clear();
  const TOMTypeAddr* classAddr = FChosen ? FChosen->GetClassAddr() : nullptr;
  TOMType* type = TOMAddr::IsValid(classAddr) ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  if (!type) return;
  // The blank puts the class itself before its relations in the sorted tree.
  auto* own = new TKRTreeItem(FClassTree);
  ShowEntityOnControl(own, type, kShowIcon | kShowCaption | kShowAddr);
  own->GetTextContainer()->SetText(" " + EntityCaption(type));
  TOMAttr* attr = nullptr;
  while (type->NextAttr(attr)) {
    // As the link's selection dialog offers them: no relations to the superclass (the super
    // object) and no hidden ones.
    if (!attr || !attr->IsRelation() || attr->IsSystemAttr() || attr->IsDeclFlagSet()) continue;
    ShowEntityOnControl(new TKRTreeItem(FClassTree), attr, kShowIcon | kShowCaption | kShowAddr);
  }
  SelectAddr(*FClassTree, kept.get());
}

void TPlaceReportMaster::FillFormTree() {
  // Copied because the item that holds the address is removed by the Clear below.
  std::unique_ptr<TOMAddr> kept = CloneOMAddr(SelectedAddr(FFormTree));
  FFormTree->ClearSelection();
  FFormTree->Items()->Clear();
  std::unique_ptr<TOMTypeAddr> classAddr = FormClass();
  TOMType* type = classAddr ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  // Set before the early return, so that without a class nothing can be created and the action
  // does not stay enabled from an earlier class.
  FCreateReport->SetEnabled(type != nullptr);
  if (!type) return;
  TOMForm* form = nullptr;
  while (type->NextForm(form)) {
    if (!form || form->IsDeleted()) continue;
    TFormDecl* decl = form->GetFormDecl();
    // Forms without a declaration are passed over together with those of other kinds, so only
    // report forms can be chosen.
    if (!decl || decl->FormType != ftReport) continue;
    ShowEntityOnControl(new TKRTreeItem(FFormTree), form, kShowIcon | kShowCaption | kShowAddr);
  }
  SelectAddr(*FFormTree, kept.get());
}

void TPlaceReportMaster::CreateReport() {
  std::unique_ptr<TOMTypeAddr> classAddr = FormClass();
  TOMType* type = classAddr ? OMGlobal().TypeByAddr(*classAddr) : nullptr;
  if (!type) return;
  TObject* target = FCreateReport->SourceObject();
  std::unique_ptr<TOMFormAddr> made =
      CreateFormThroughDialog(*type, ftReport, NewFormKind(), target ? target : FFormTree);
  if (!made) return;
  FillFormTree();
  // FillFormTree selects the earlier choice again. It is cleared first, since FirstSelected could
  // otherwise still return the old form instead of the one just made.
  FFormTree->ClearSelection();
  SelectAddr(*FFormTree, made.get());
  UpdateNavigationState();
}

void TPlaceReportMaster::UpdateNavigationState() {
  UpdateNavigation();
  // Both parts are needed: a form can still be selected in the tree after the user has gone back
  // to an earlier page, and OK must not be enabled there.
  ActionOk->SetEnabled(CurrentPage() == FFormPage &&
                       dynamic_cast<TOMFormAddr*>(SelectedAddr(FFormTree)) != nullptr);
}

void TPlaceReportMaster::ApplyValues() {
  TKRMasterDialog::ApplyValues();
  auto* form = dynamic_cast<TOMFormAddr*>(SelectedAddr(FFormTree));
  FResult = form ? CloneOMAddr(form) : nullptr;
}

bool RunPlaceReportMaster(const std::vector<TClDataSource*>& sources, plat::TPoint screenPoint,
                          TReportButtonChoice& choice) {
  auto dialog = std::make_unique<TPlaceReportMaster>();
  // The sources have to be set before the dialog runs, because their number decides which page
  // comes first.
  dialog->SetDataSources(sources);
  PutWizardAt(*dialog, screenPoint);
  if (dialog->ShowModal() != mrOk || !dialog->ChosenForm()) return false;
  // The choice is written only after OK with a form chosen, so on false the caller's value is
  // untouched. Link and form are copied since the dialog is freed on return; the data source is
  // passed as a plain pointer and is not owned by the choice.
  choice.DataSource = dialog->ChosenDataSource();
  choice.Link = dialog->ChosenLink() ? CloneOMAddr(dialog->ChosenLink()) : nullptr;
  choice.Form = CloneOMAddr(dialog->ChosenForm());
  return true;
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
  // A header is made unless the user clears the box; a footer only when its box is ticked.
  FHeaderCheck->SetChecked(true);
  FSourceTree->SetSorted(true);
  // Next while a source is chosen; the first page never finishes.
  FSourceTree->DblClickAction = ForwardAction();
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
  // The list is read again each time the page is entered. Without a table the tree is left as it
  // is.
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
  // The table gets its source before the panels are made, so they are built under a table already
  // bound to it.
  FTable->SetDataSource(ChosenDataSource());
  for (const auto& [check, kind] :
       {std::pair{FHeaderCheck, rptHeader}, std::pair{FFooterCheck, rptFooter}}) {
    if (!check->Checked()) continue;
    auto* part = new TReportPanel(FTable);
    try {
      // The kind is set before the panel is placed and its view built, so both steps already find
      // it in place.
      part->SetPanelType(kind);
      part->SetParentEntity(FTable);
      part->BuildView();
      part->ShowView();
    } catch (...) {
      // Only the panel being made is freed. If the footer fails after the header succeeded, the
      // header and the table's new source stay.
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
    // Only client sources that hold a list are offered; single-object sources and other kinds are
    // left out. A table without a directory gives an empty list.
    if (source && source->GetIsList()) sources.push_back(source);
  }
  return sources;
}

bool RunReportTableWizard(TReportTable& table) {
  auto dialog = std::make_unique<TReportPlaceTableDialog>(&table);
  auto* session = dynamic_cast<TClientSession*>(table.GetSession());
  // Without a client session the wizard is aimed at screen point (0, 0), and PutWizardAt still
  // keeps it within its host.
  PutWizardAt(*dialog, session ? session->Selection()->Point : plat::TPoint{0, 0});
  return dialog->ShowModal() == mrOk;
}

// --- Registration --------------------------------------------------------------------------------

void RegisterReportButtonClasses() {
  // Each class is registered only when its list lacks it, so calling this function again adds
  // nothing twice.
  if (!ScenarioEntityClassList().Contains(&TDReportButton::ClassInfo())) {
    RegisterScenarioEntityClasses({&TDReportButton::ClassInfo()});
  }
  TClassList& panels = StoredClassList();
  if (!panels.Contains(&TReportButtonPropPanel::ClassInfo())) {
    panels.RegisterClass(&TReportButtonPropPanel::ClassInfo());
  }
}

}  // namespace kr
