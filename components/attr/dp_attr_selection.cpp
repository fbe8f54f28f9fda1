// The selection of a referenced object by the attribute data part: the selection settings in
// design mode, and in run mode a client setting whose result is written to the reference.
#include "components/attr/dp_attr.h"

#include <memory>

#include "components/attr/setting_panel.h"
#include "data/facade/om_global.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/settings/cl_setting.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "runtime/client/client_application.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/session/client_session.h"
#include "runtime/setting/setting_options.h"

namespace kr {

namespace {

// The control that ran the action (the action's source object), else the sender itself.
TObject* TargetControl(TObject* sender) {
  if (auto* action = dynamic_cast<TKRCustomAction*>(sender)) return action->SourceObject();
  return sender;
}

// The options a selection starts with: without a typed value the stored ones; with one the
// options for a typed value, else only the first stored step (nil: the setting's own).
std::unique_ptr<TSettingOptions> StartOptions(const TSettingOptions* select,
                                              const TSettingOptions* direct, bool typed) {
  if (!typed) return TSettingOptions::Clone(select);
  if (direct) return TSettingOptions::Clone(direct);
  if (!HoldsSelectionSteps(select)) return nullptr;
  auto options = std::make_unique<TSettingOptions>();
  options->Add(TSettingOption::Clone(select->GetOption(0)));
  return options;
}

// The attribute a typed value is searched by, as an attribute of the objects to choose from:
// the shown attribute with the reference's steps taken off its front (the server searches the
// reference's candidates by it). An attribute that does not lead over the reference stays as it
// is.
std::unique_ptr<TOMAttrAddr> SearchAttrAddr(const TOMAttrAddr* shown, const TOMAttrAddr& reference) {
  if (!TOMAddr::IsValid(shown)) return nullptr;
  const int prefix = reference.StepCount();
  TOMAttr* ref = nullptr;
  try {
    ref = OMGlobal().AttrByAddr(reference);
  } catch (const Exception&) {
    ref = nullptr;
  }
  if (!ref || !ref->ValueType || !ref->ValueType->Type || shown->IDT != reference.IDT ||
      shown->StepCount() <= prefix) {
    return CloneOMAddr(shown);
  }
  for (int n = 1; n <= prefix; ++n) {
    if (!(shown->StepAt(n) == reference.StepAt(n))) return CloneOMAddr(shown);
  }
  const TOMPathStep last = shown->StepAt(shown->StepCount());
  auto address = std::make_unique<TOMAttrAddr>(ref->ValueType->Type->IDT, last.IDA, last.Elem);
  for (int n = prefix + 1; n < shown->StepCount(); ++n) {
    const TOMPathStep step = shown->StepAt(n);
    address->AddStep(step.IDA, step.Elem);
  }
  return address;
}

}  // namespace

bool EditSelectOptions(TDPAttr& part) {
  const TOMAttrAddr* reference = part.GetEditRefAddr();
  if (!TOMAddr::IsValid(reference)) return false;
  TSettingOptions* stored = part.GetSelectOptions();
  std::unique_ptr<TSettingOptions> options =
      HoldsSelectionSteps(stored) && stored->IsValid() ? TSettingOptions::Clone(stored)
                                              : MakeAttrSettingOptions(*reference);
  TSettingPropPanel panel;
  panel.SetRefAddr(CloneOMAddr(reference));
  panel.SetOptions(std::move(options));
  TKRPropHostDialog dialog;
  dialog.SetName("TSettingDialog");
  dialog.SetPanel(&panel);
  const bool ok = dialog.Execute();
  // The panel goes before the dialog that hosts it.
  dialog.SetPanel(nullptr);
  if (ok) part.SetSelectOptions(TSettingOptions::Clone(panel.Options()));
  return ok;
}

void TDPAttr::SelectAction(TObject* sender) {
  TClientSession* session = Session();
  if (!session) return;
  if (!session->IsRunMode()) {
    EditSelectOptions(*this);
    return;
  }
  if (TOMAddr::IsValid(FEditRefAddr.get()))
    StartSelection(*FEditRefAddr, TargetControl(sender), nullptr);
}

void TDPAttr::StartSelection(const TOMAttrAddr& refAddr, TObject* control,
                             const TAtomValue* typed) {
  SettingStarted(FActSelect);
  // A selection already running is not this call's to release.
  if (FSetting) {
    SettingFinished(FActSelect, false);
    RaiseError(kSelectionRunning);
  }
  try {
    TClDataSource* source = DataSource();
    TClientSession* session = Session();
    if (!source || !session) RaiseError("Не задан источник данных настройки");
    if (!source->IsModifying()) source->BeginModify(dmtEdit, nullptr, false);
    auto* setting = dynamic_cast<TClientSetting*>(session->CreateSetting());
    if (!setting) RaiseError("Не удалось создать настройку");
    // From here the part holds the setting: a failure below releases it.
    FSetting = setting;
    setting->FreeNotification(this);
    setting->SetDataSource(source);
    setting->SetAttrAddr(CloneOMAddr(&refAddr));
    setting->Anchor = dynamic_cast<plat::TComponent*>(control);
    const bool withValue = typed && !typed->IsEmpty();
    setting->SetOptions(StartOptions(FSelectOptions.get(), FSelectDirectOptions.get(), withValue));
    setting->ResultSignal().Connect(SignalHandler<&TDPAttr::SelectionFinished>(this));
    std::unique_ptr<TOMAttrAddr> searchAttr =
        withValue ? SearchAttrAddr(GetAttrAddr(), refAddr) : nullptr;
    setting->SendSetup(searchAttr.get(), withValue ? typed : nullptr);
  } catch (...) {
    ReleaseSetting();
    SettingFinished(FActSelect, false);
    throw;
  }
}

void TDPAttr::SelectionFinished(TObject*, std::intptr_t parameter) {
  const auto* result = reinterpret_cast<const TSettingResult*>(parameter);
  try {
    TLongJob job(kSelectObjectJobId, kSelectObjectJobCaption, 0, 0, 0);
    TClDataSource* source = DataSource();
    if (FDirectEdit && source && !source->IsModifying()) RaiseError(kDirectSettingMissing);
    if (result && TOMAddr::IsValid(result->Object) && TOMAddr::IsValid(result->Attr) && source) {
      source->SetAttrValue(*result->Attr, AtomValueToCell(result->Object->DataAddr()), false, 0);
      if (FAutoApply && source->IsModifying()) {
        source->EndModify(true, false);
      } else {
        source->NotifyChanged(false);
      }
      if (OnValueApplied) OnValueApplied(this);
    }
  } catch (...) {
    // The selection is over either way: its forms close and the part may select again.
    ReleaseSetting();
    SettingFinished(FActSelect, false);
    throw;
  }
  ReleaseSetting();
  SettingFinished(FActSelect, true);
}

void TDPAttr::ReleaseSetting() {
  TClientSetting* setting = FSetting;
  if (!setting) return;
  FSetting = nullptr;
  setting->ResultSignal().DisconnectObject(this);
  setting->RemoveFreeNotification(this);
  // The setting may be the one firing: it is freed later, from the message loop.
  TClientSession* session = Session();
  TCustomApplication* application = session ? session->Application() : nullptr;
  if (TClientApplication* client = application ? application->AsClientApplication() : nullptr) {
    client->ReleaseForm(setting);
  } else {
    delete setting;
  }
}

}  // namespace kr
