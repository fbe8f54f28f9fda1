#include "components/buttons/action_buttons.h"

#include <exception>
#include <string_view>
#include <utility>

#include "components/base/components_services.h"
#include "components/data/data_field.h"
#include "components/fields/ref_button.h"
#include "datasources/base/data_source.h"
#include "datasources/client/cl_data_source.h"
#include "foundation/containers/class_list.h"
#include "metadata/addr/om_addr.h"
#include "platform/engine_services.h"
#include "platform/format.h"
#include "platform/gui/free_watch.h"
#include "runtime/omui/entity_display.h"
#include "runtime/session/client_plugins.h"
#include "storage/base/component_saver.h"
#include "ui/controls/button.h"
#include "ui/controls/containers.h"
#include "ui/controls/panel.h"
#include "ui/dialogs/layout_builder.h"
#include "ui/extctrls/ext_ctrls.h"

namespace kr {

namespace {

// The control options of a button: selectable and aware in design mode, fully repainted.
constexpr TPanelOptions kButtonOptions = poDesignSelectable | poDesignAware | poFullRepaint;
// The image sits stretched in proportion.
constexpr TKRImageStyle kButtonImageStyle = isStretch | isProportional;

// The registered class of exactly that name; nil while the list holds none (the scenario
// designer's panels come with a folder above).
TClass RegisteredClassNamed(std::string_view name) {
  const TClassList& list = StoredClassList();
  for (int i = 0; i < list.Count(); ++i) {
    if (list.ClassAt(i)->ClassName() == name) return list.ClassAt(i);
  }
  return nullptr;
}

}  // namespace

// --- TDActionButton ------------------------------------------------------------------------------

TDActionButton::TDActionButton(plat::TComponent* owner)
    : TDPListEntity(owner), FNotifier(std::make_unique<TScenarioNotifier>()) {
  std::vector<std::unique_ptr<TDPProp>> props;
  for (const TDPPropDecl* decl : {&kDPPropCaption, &kDPPropVisible, &kDPPropUnlocked}) {
    props.push_back(std::make_unique<TDPProp>(*decl));
  }
  FCaptionProp = props[0].get();
  FVisibleProp = props[1].get();
  FUnlockedProp = props[2].get();
  GetPropList()->AddProps(std::move(props));
  FClickAction = TKRAction::CreateNamed(
      this, [this](TObject*) { ExecuteClick(); }, std::string(), std::string(),
      kButtonClickActionCaption, std::string(), kButtonClickActionName);
  EntityActions().AddAction(FClickAction);
}

TDActionButton::~TDActionButton() = default;

void TDActionButton::Notification(plat::TComponent* component, plat::TOperation operation) {
  TDPListEntity::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  if (component == FButton) FButton = nullptr;
  if (component == FClickAction) FClickAction = nullptr;
}

TClDataSource* TDActionButton::ClientDataSource() const {
  return dynamic_cast<TClDataSource*>(DataSource());
}

// --- The view ---

void TDActionButton::CreateView() {
  TDPListEntity::CreateView();
  FButton = new TKRButton(this);
  FButton->SetVisible(false);
  FButton->SetOptions(FButton->Options() | kButtonOptions);
  FButton->Image().SetStyle(kButtonImageStyle);
  if (!IsLoading()) FButton->SetBounds(0, 0, kNewButtonWidth, kNewButtonHeight);
  if (TKRCustomPanel* host = GetParentClientPanel()) FButton->SetParent(host);
  GetConnections()->Connect(FButton->ClickSignal(),
                            SignalHandler<&TDActionButton::ButtonClicked>(this));
  SetControl(FButton);
}

void TDActionButton::ResolveLinks() {
  TDPListEntity::ResolveLinks();
  UserHintChanged();
}

void TDActionButton::RefreshView() {
  TDPListEntity::RefreshView();
  if (!FButton) return;
  if (!IsRunMode()) {
    // The designed caption returns only where a bound value replaced it: a form opened in
    // design mode never stored one, and its caption must not be wiped.
    if (FCaptionProp->HasReceiver() && FCaptionOverridden) FButton->Text().SetText(FStoredCaption);
    FCaptionOverridden = false;
    FButton->SetVisible(true);
    FButton->SetEnabled(true);
  } else if (FCaptionProp->HasReceiver() && !FCaptionOverridden) {
    // Only the designed text is remembered, never a bound value shown already.
    FStoredCaption = FButton->Text().Text();
  }
  if (Options() & kEntityFollowDataSource) UpdateButtonEnabled();
  // The base took the control's hint away; the button's own hint (the user's, else the default
  // one of the new mode) goes back on, so that a mode change never loses it.
  UserHintChanged();
}

void TDActionButton::DataSourceChanged() {
  if (Options() & kEntityFollowDataSource) UpdateButtonEnabled();
}

std::string TDActionButton::GetDesignCaption() {
  std::string caption = TDPListEntity::GetDesignCaption();
  if (!FButton) return caption;
  return plat::Format(kButtonDesignCaption, {caption, FButton->Text().Text()});
}

TKRImage* TDActionButton::GetImage() { return FButton ? FButton->Image().Image() : nullptr; }

void TDActionButton::GetPropPanelClasses(std::vector<TClass>& classes) {
  const std::size_t first = classes.size();
  TDPListEntity::GetPropPanelClasses(classes);
  if (TClass panel = RegisteredClassNamed(kDSPropPanelClass)) {
    classes.insert(classes.begin() + static_cast<std::ptrdiff_t>(first), panel);
  }
  classes.push_back(&TABNotifyPropPanel::ClassInfo());
}

void TDActionButton::UserHintChanged() {
  TDPListEntity::UserHintChanged();
  if (!FButton || IsLoading()) return;
  const std::string hint = UserHint().empty() ? GetDefaultHint() : UserHint();
  FButton->SetHint(hint);
  FButton->SetShowHint(!hint.empty());
}

void TDActionButton::PropChanged(TDPProp* prop) {
  TDPListEntity::PropChanged(prop);
  if (!FButton || !prop) return;
  if (prop == FCaptionProp) {
    // The designed text is kept before the first bound value replaces it.
    if (IsRunMode() && !FCaptionOverridden) {
      FStoredCaption = FButton->Text().Text();
      FCaptionOverridden = true;
    }
    FButton->Text().SetText(prop->AsText());
  } else if (prop == FVisibleProp) {
    FButton->SetVisible(prop->AsBoolean(true));
  } else if (prop == FUnlockedProp) {
    FUnlocked = prop->AsBoolean(true);
    UpdateButtonEnabled();
  }
}

void TDActionButton::UpdateButtonEnabled() {
  if (FButton) FButton->SetEnabled(IsButtonEnabled());
}

bool TDActionButton::IsButtonEnabled() { return FUnlocked; }

void TDActionButton::PrepareNotifier() { FNotifier->Target = GetControl(); }

// --- Storage ---

void TDActionButton::LoadFromMaker(TObjMaker& maker) {
  TDPListEntity::LoadFromMaker(maker);
  if (PCell record = TComponentSaver(&maker).ReadValue(kButtonNotifierKey)) {
    FNotifier->LoadFromCell(record);
  }
}

void TDActionButton::SaveToMaker(TObjMaker& maker) {
  TDPListEntity::SaveToMaker(maker);
  if (FNotifier->IsEmpty()) return;
  TComponentSaver(&maker).WriteValue(kButtonNotifierKey, FNotifier->SaveToCell().release());
}

// --- The click road ---

void TDActionButton::ButtonClicked(TObject*, std::intptr_t parameter) {
  const auto* click = reinterpret_cast<const TKRClickRec*>(parameter);
  if (click) HandleClick(*click);
}

void TDActionButton::HandleClick(const TKRClickRec& click) {
  // The messages run modal loops and the action may close the form: either may free the button.
  // The after-message is then shown from a copy, next to no control.
  const plat::TFreeWatch watch(this);
  const bool run = IsRunMode();
  if (run) {
    PrepareNotifier();
    if (!FNotifier->ShowBefore() || watch.Gone) return;
  }
  TScenarioNotifier after;
  after.ContextText = FNotifier->ContextText;
  after.AfterMessage = FNotifier->AfterMessage;
  if (click.Button == plat::TMouseButton::mbLeft) DoClick();
  if (!run) return;
  if (watch.Gone) {
    after.ShowAfter();
    return;
  }
  FNotifier->ShowAfter();
}

void TDActionButton::ExecuteClick() {
  TKRClickRec click;
  click.Button = plat::TMouseButton::mbLeft;
  if (FButton) {
    click.Sender = FButton;
    click.Client = {FButton->Width() / 2, FButton->Height() / 2};
    click.Screen = FButton->ClientToScreen(click.Client);
  }
  HandleClick(click);
}

// --- TDModalFormButton ---------------------------------------------------------------------------

TDModalFormButton::TDModalFormButton(plat::TComponent* owner) : TDActionButton(owner) {
  FCaller = new TSCModalFormCaller(this);
  FCaller->SetCallerEntity(this);
  FCaller->OnFinished = [this](TSCModalFormCaller*, bool) {
    // Only a courtesy: a button that cannot take the focus now stays as it is.
    try {
      if (TKRButton* control = Button(); control && control->CanFocus()) control->SetFocus();
    } catch (const std::exception&) {
    }
  };
}

TDModalFormButton::~TDModalFormButton() = default;

void TDModalFormButton::SetFormOptions(std::unique_ptr<TFormLoadOptions> options) {
  FFormOptions = std::move(options);
  ++FOptionsGeneration;
}

TFormLoadOptions* TDModalFormButton::EnsureFormOptions() {
  if (FFormOptions) return FFormOptions.get();
  auto* source = dynamic_cast<TCustomDataSource*>(DataSource());
  const TOMTypeAddr* classAddr = source ? source->GetClassAddr() : nullptr;
  if (!classAddr) return nullptr;
  SetFormOptions(TFormLoadOptions::CreateForType(classAddr, FacadeFormLoadTypes()));
  return FFormOptions.get();
}

void TDModalFormButton::BindDataSource(TScenarioDataSource* oldSource) {
  TDActionButton::BindDataSource(oldSource);
  auto* source = dynamic_cast<TCustomDataSource*>(DataSource());
  FCaller->SetDataSource(source);
  if (!source || !FFormOptions) return;
  // Options made for another class choose nothing for this one.
  const TOMTypeAddr* classAddr = source->GetClassAddr();
  const TCustomValue* optionsClass = FFormOptions->ClassAddr();
  if (classAddr && optionsClass && !optionsClass->IsEqualTo(*classAddr)) SetFormOptions(nullptr);
}

void TDModalFormButton::LoadFromMaker(TObjMaker& maker) {
  TDActionButton::LoadFromMaker(maker);
  if (PCell record = TComponentSaver(&maker).ReadValue(kButtonFormOptionsKey)) {
    auto options = std::make_unique<TFormLoadOptions>(FacadeFormLoadTypes());
    options->LoadFromRecord(record);
    SetFormOptions(std::move(options));
  }
}

void TDModalFormButton::SaveToMaker(TObjMaker& maker) {
  TDActionButton::SaveToMaker(maker);
  if (!FFormOptions || FFormOptions->IsEmpty()) return;
  TComponentSaver(&maker).WriteValue(kButtonFormOptionsKey, FFormOptions->SaveToRecord());
}

std::string TDModalFormButton::GetDefaultHint() {
  std::string hint = TDActionButton::GetDefaultHint();
  if (!hint.empty() || !IsRunMode()) return hint;
  // Only a hint: a button whose form cannot be found shows none.
  try {
    FCaller->SetFormOptions(FFormOptions.get());
    FCaller->SetModal(FModal);
    if (std::unique_ptr<TOMFormAddr> form = FCaller->GetFormAddr()) return EntityCaption(form.get());
  } catch (const std::exception&) {
  }
  return std::string();
}

void TDModalFormButton::GetPropPanelClasses(std::vector<TClass>& classes) {
  const std::size_t first = classes.size();
  TDActionButton::GetPropPanelClasses(classes);
  classes.insert(classes.begin() + static_cast<std::ptrdiff_t>(first),
                 &TButtonsFormPanel::ClassInfo());
}

void TDModalFormButton::DoClick() {
  TDActionButton::DoClick();
  FCaller->SetFormOptions(FFormOptions.get());
  FCaller->SetModal(FModal);
  FCaller->SetRefreshAfterClose(FUpdateAfterClose);
  FCaller->Execute();
}

// --- TABNotifyPropPanel --------------------------------------------------------------------------

TABNotifyPropPanel::TABNotifyPropPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, 0, 0);
  FNotifierPanel = LayoutAddControl<TScenarioNotifierPropPanel>();
  SetCaption(FNotifierPanel->Caption());
  SetImageAddr(FNotifierPanel->ImageAddr());
}

void TABNotifyPropPanel::LoadValues() {
  auto* button = dynamic_cast<TDActionButton*>(Entity());
  FNotifierPanel->SetNotifier(button ? &button->Notifier() : nullptr);
  FNotifierPanel->LoadValues();
}

void TABNotifyPropPanel::ApplyValues() { FNotifierPanel->ApplyValues(); }

// --- TButtonsFormPanel ---------------------------------------------------------------------------

TButtonsFormPanel::TButtonsFormPanel(plat::TComponent* owner) : TSEPropPanel(owner) {
  SetCaption("Формы");
  SetImageAddr("forms");
  TLayoutSaver saver;
  LayoutBegin(this, loVertical, -1, -1);
  FOptionsHost = LayoutAddControl<TKRPanel>();
  FModalCheck = LayoutAddCheckBox("Показывать форму модально", nullptr);
  FUpdateCheck = LayoutAddCheckBox("Обновить исходную форму после закрытия", nullptr);
}

TButtonsFormPanel::~TButtonsFormPanel() = default;

TDModalFormButton* TButtonsFormPanel::FormButton() const {
  return dynamic_cast<TDModalFormButton*>(Entity());
}

void TButtonsFormPanel::LoadValues() {
  TDModalFormButton* button = FormButton();
  const auto& make = plat::ServicePart<TComponentsServices>().MakeFormOptionsPanel;
  TFormLoadOptions* options = button && make ? button->EnsureFormOptions() : nullptr;
  // The panel is made anew on every load: a former one may stand for options that were
  // dropped since (a new data source of another class) or belong to another button.
  delete FOptionsPanel;
  FOptionsPanel = nullptr;
  FShownGeneration = button ? button->FormOptionsGeneration() : 0;
  if (options) {
    // The designer's options panel chooses forms with creation when the create form is asked
    // for, and without it otherwise.
    const bool create = (button->GetFormPurposes() & FormPurposeBit(fpCreate)) != 0;
    FOptionsPanel = make(FOptionsHost, options, create ? 3 : 2);
    if (FOptionsPanel) {
      FOptionsPanel->SetParent(FOptionsHost);
      FOptionsPanel->SetAlignClient(true);
      FOptionsPanel->LoadValues();
    }
  }
  FOptionsHost->SetVisible(FOptionsPanel != nullptr);
  FModalCheck->SetChecked(button && button->Modal());
  FUpdateCheck->SetChecked(button && button->UpdateAfterClose());
}

void TButtonsFormPanel::ApplyValues() {
  TDModalFormButton* button = FormButton();
  if (!button) return;
  // Options dropped since the load are no longer the button's: the panel no longer edits them.
  if (FOptionsPanel && FShownGeneration == button->FormOptionsGeneration()) {
    FOptionsPanel->ApplyValues();
  }
  button->SetModal(FModalCheck->Checked());
  button->SetUpdateAfterClose(FUpdateCheck->Checked());
}

// --- Registration --------------------------------------------------------------------------------

void RegisterActionButtonClasses() {
  // Runs again harmlessly: a class already listed stays as it is.
  TClassList& panels = StoredClassList();
  for (TClass panel : {&TABNotifyPropPanel::ClassInfo(), &TButtonsFormPanel::ClassInfo()}) {
    if (!panels.Contains(panel)) panels.RegisterClass(panel);
  }
  for (TClass entity : {&TDActionButton::ClassInfo(), &TDModalFormButton::ClassInfo()}) {
    if (!ScenarioEntityClassList().Contains(entity)) RegisterScenarioEntityClasses({entity});
  }
}

}  // namespace kr
