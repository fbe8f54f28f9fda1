/*
 * Carries out on the client what the server half of a setting asks for. A command enters through
 * HandleCommand, goes through the table to its handler, and ends in an opened form, a visibility
 * update or a fired result signal. FRecords ties each recorded data source to its form, and
 * FNewSources collects the sources opened since the last visibility update, which then refreshes
 * them. Both hold plain pointers, so Notification has to clear them when a form goes. SendSetup
 * raises unless the transport, the data source and the attribute are set first.
 */
#include "datasources/settings/cl_setting.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "datasources/settings/setting_exec.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "metadata/model/decl_type.h"
#include "platform/gui/application.h"
#include "platform/gui/control.h"
#include "platform/gui/input.h"
#include "runtime/base/common_types.h"
#include "runtime/omui/entity_display.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/scenario_entity.h"
#include "runtime/transport/command_table.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

// Nil both for an invalid address and for a type the model does not know, so callers test the
// result before using it.
TType* ModelTypeOf(const TOMTypeAddr* address) {
  if (!TOMAddr::IsValid(address)) return nullptr;
  TOMType* type = OMGlobal().TypeByAddr(*address);
  return type ? type->Type : nullptr;
}

// The first direct ancestor of the type (its priority one when set); nil at the top.
TType* FirstAncestor(TType* type) {
  if (!type) return nullptr;
  TOMType* facade = OMGlobal().TypeByIDT(type->IDT);
  TOMType* ancestor = facade ? facade->PriorAncestor() : nullptr;
  return ancestor ? ancestor->Type : nullptr;
}


// The client data sources of a form entity's directory.
std::vector<TClDataSource*> FormSources(plat::TComponent* entity) {
  // Directory order is kept and other kinds of data source are skipped. OpenSelectForm counts
  // positions in this list from 1 to match a form's DSNumber, so reordering it would pick another
  // source.
  std::vector<TClDataSource*> sources;
  auto* scenario = dynamic_cast<TCustomScenarioEntity*>(entity);
  TScenarioDSDirectory* directory = scenario ? scenario->GetDirectory() : nullptr;
  if (!directory) return sources;
  for (int i = 0; i < directory->DataSourceCount(); ++i) {
    if (auto* source = dynamic_cast<TClDataSource*>(directory->DataSourceAt(i)))
      sources.push_back(source);
  }
  return sources;
}

}  // namespace

// --- TCSDSList -----------------------------------------------------------------------------------

TCSDSRecord* TCSDSList::FindByClass(const TOMTypeAddr& classAddr) {
  // Only an equal IDT matches; an ancestor or descendant class does not. A class found here makes
  // OpenSelectForm reuse the form instead of opening a second one.
  for (TCSDSRecord& record : FItems) {
    const TOMTypeAddr* own = record.Source ? record.Source->GetClassAddr() : nullptr;
    if (own && own->IDT == classAddr.IDT) return &record;
  }
  return nullptr;
}

int TCSDSList::IndexOfSource(const TClDataSource* source) const {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    if (FItems[i].Source == source) return static_cast<int>(i);
  }
  return -1;
}

// The pointer leads into the vector, so it holds only until a record is added or removed.
TCSDSRecord* TCSDSList::FindBySource(const TClDataSource* source) {
  const int index = IndexOfSource(source);
  return index < 0 ? nullptr : &FItems[static_cast<std::size_t>(index)];
}

TCSDSRecord* TCSDSList::FindById(int id) {
  for (TCSDSRecord& record : FItems)
    if (record.Source && record.Source->Id() == id) return &record;
  return nullptr;
}

void TCSDSList::RemoveEntity(const plat::TComponent* entity) {
  std::erase_if(FItems, [entity](const TCSDSRecord& record) { return record.Entity == entity; });
}

// The answer is a copy, which lets CloseForms walk it while handlers and Notification take records
// out of the list.
std::vector<plat::TComponent*> TCSDSList::Entities() const {
  std::vector<plat::TComponent*> entities;
  for (const TCSDSRecord& record : FItems) {
    if (std::find(entities.begin(), entities.end(), record.Entity) == entities.end())
      entities.push_back(record.Entity);
  }
  return entities;
}

// --- TClientSetting ------------------------------------------------------------------------------

TClientSetting::TClientSetting(plat::TComponent* owner)
    : TCustomSetting(owner),
      FResultSignal(std::make_unique<TSignal>(this)),
      FSourceSignal(std::make_unique<TSignal>(this)),
      FFormSignal(std::make_unique<TSignal>(this)) {}

TClientSetting::~TClientSetting() {
  // Set before the forms close: a command that arrives while the signal handlers run is then
  // dropped by HandleCommand instead of working on a half-destroyed object.
  FDestroying = true;
  CloseForms();
  try {
    if (Connection()) Connection()->PostNoArgs(stc::Free);
  } catch (const std::exception&) {
    // A closed transport: the server half goes with its session.
  }
}

void TClientSetting::CloseForms() {
  for (plat::TComponent* form : FRecords.Entities()) {
    // A handler may have closed other forms meanwhile.
    const std::vector<plat::TComponent*> open = FRecords.Entities();
    // A form that is no longer listed may already be freed, so its pointer is only compared here,
    // not followed.
    if (std::find(open.begin(), open.end(), form) == open.end()) continue;
    TSettingFormState state{3, form};
    try {
      FFormSignal->Emit(reinterpret_cast<std::intptr_t>(&state));
    } catch (const std::exception&) {
    }
    // A form no handler closed is closed here.
    const std::vector<plat::TComponent*> left = FRecords.Entities();
    // Checked again after the signal, because a handler that freed the form took its records out
    // through Notification, and a second delete would follow otherwise.
    if (std::find(left.begin(), left.end(), form) == left.end()) continue;
    // The records and the free notification go before the delete, so the setting has already let
    // go of the form when its destructor runs.
    FRecords.RemoveEntity(form);
    form->RemoveFreeNotification(this);
    delete form;
  }
  FNewSources.clear();
  FCurrentSource = nullptr;
}

void TClientSetting::Notification(plat::TComponent* component, plat::TOperation operation) {
  TCustomSetting::Notification(component, operation);
  if (operation != plat::TOperation::opRemove) return;
  // A selection form closed by the user or by its plug-in: its data sources go with it.
  std::vector<TClDataSource*> gone;
  // The sources are gathered before RemoveEntity, since the records are the only link from the
  // form to them.
  for (int i = 0; i < FRecords.Count(); ++i) {
    if (FRecords.Get(i).Entity == component) gone.push_back(FRecords.Get(i).Source);
  }
  FRecords.RemoveEntity(component);
  for (TClDataSource* source : gone) {
    // These pointers would dangle once the form has taken its data sources with it. With no
    // current source left, the next visibility update has to name one again.
    std::erase(FNewSources, source);
    if (FCurrentSource == source) FCurrentSource = nullptr;
  }
}

// Number 7 gives "TServerSetting7". MakeClientSetting sets the number before the transport, so the
// name is complete by the time the transport is attached.
std::string TClientSetting::GetPeerName() const { return "TServerSetting" + std::to_string(Number()); }

// Nil when no group is set or the group is of another class; OnDropSource and ApplyVisibility both
// test for it.
TDSClGroup* TClientSetting::ClGroup() const { return dynamic_cast<TDSClGroup*>(DSGroup()); }

const TCommandTable& TClientSetting::ClientCommands() {
  constexpr auto access = TCommandAccess::BeforeLogin;
  // Built once, on the first call, and shared by all settings. The field numbers here must agree
  // with those the handlers read: OnOpenForm, for example, takes the class from field 1 and the
  // step from field 2.
  static const TCommandTable table(
      "TClientSetting",
      {TCommandRow{.Number = stc::Result,
                   .Request = {{1, cfkValue, "объект", true}, {2, cfkValue, "атрибут", true}},
                   .Handler = CommandMethod(&TClientSetting::OnResult),
                   .Access = access},
       TCommandRow{.Number = stc::OpenForm,
                   .Request = {{1, cfkValue, "класс"}, {2, cfkInteger, "шаг"}},
                   .Answer = {{1, cfkInteger, "источник данных"}},
                   .Handler = CommandMethod(&TClientSetting::OnOpenForm),
                   .Access = access},
       TCommandRow{.Number = stc::DropSource,
                   .Request = {{1, cfkInteger, "источник данных"}},
                   .Handler = CommandMethod(&TClientSetting::OnDropSource),
                   .Access = access},
       TCommandRow{.Number = stc::Visibility,
                   .Request = {{1, cfkRaw, "видимость"}, {2, cfkInteger, "текущий источник"}},
                   .Handler = CommandMethod(&TClientSetting::OnVisibility),
                   .Access = access}});
  return table;
}

void TClientSetting::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  if (FDestroying) return;
  try {
    ClientCommands().Dispatch(*this, command, request, answer, TCommandCaller{});
  } catch (const std::exception&) {
    // Nothing is left half-done: the server ends the setting without a choice.
    try {
      // No cancel is sent for a failed result, because the server has already ended the choice by
      // sending it. An error while posting is swallowed so that it cannot replace the first one.
      if (command != stc::Result) PostCancel();
    } catch (const std::exception&) {
    }
    // The inner handler is finished by now, so this rethrows the error of the command itself.
    throw;
  }
}

void TClientSetting::OnResult(TObjMaker& request, TObjMaker*) {
  std::unique_ptr<TOMDObjAddr> object;
  std::unique_ptr<TOMAttrAddr> attr;
  try {
    object = ReadExactAddr<TOMDObjAddr>(request, 1, "объект");
    attr = ReadExactAddr<TOMAttrAddr>(request, 2, "атрибут");
  } catch (const std::exception&) {
    // A result that does not read ends the setting without a choice, then the error is told.
    FResultSignal->Emit(0);
    throw;
  }
  // An absent object field and an invalid address both mean that nothing was chosen.
  if (!TOMAddr::IsValid(object.get())) {
    FResultSignal->Emit(0);
    return;
  }
  // The record points at the two local addresses, which are freed on return, so a handler that
  // needs them later must copy them. The attribute can be nil even when the object is valid.
  TSettingResult result{object.get(), attr.get()};
  FResultSignal->Emit(reinterpret_cast<std::intptr_t>(&result));
}

void TClientSetting::OnOpenForm(TObjMaker& request, TObjMaker* answer) {
  std::unique_ptr<TOMTypeAddr> classAddr = ReadExactAddr<TOMTypeAddr>(request, 1, "класс");
  if (!TOMAddr::IsValid(classAddr.get()) || !ModelTypeOf(classAddr.get()))
    RaiseError("Неверное поле настройки: класс");
  const std::int32_t step = request.ReadInteger(2);
  const int steps = FOptions ? FOptions->GetCount() : 1;
  // With three options steps 0 to 2 pass. Without options, or with an empty list, only step 0
  // does.
  if (step < 0 || step >= std::max(steps, 1))
    RaiseErrorFmt("Шаг настройки вне допустимого диапазона: %d", {step});
  const int id = OpenSelectForm(*classAddr, step);
  // There is no answer object when the command was sent without waiting for one; the form is
  // opened all the same.
  if (answer) answer->WriteInteger(1, id);
}

void TClientSetting::OnDropSource(TObjMaker& request, TObjMaker*) {
  const std::int32_t id = request.ReadInteger(1);
  TDSClGroup* group = ClGroup();
  // Group ids run from 1 to the count, and a slot in that range can be empty, hence the last test.
  if (!group || id < 1 || id > group->GetCount() || !group->GetClSource(id))
    RaiseErrorFmt("Нет источника данных с индексом %d", {id});
  // Nothing else: the form keeps its data source.
}

void TClientSetting::OnVisibility(TObjMaker& request, TObjMaker*) {
  ApplyVisibility(request.CellAt(1), request.ReadInteger(2));
}

std::unique_ptr<TOMFormAddr> TClientSetting::FindSelectForm(const TOMTypeAddr& classAddr,
                                                            std::int32_t& dsNumber) {
  // The order of preference is a form from the options that belongs to exactly this class, then
  // the class's default form, then an options form inherited from an ancestor. dsNumber stays 0
  // for the default form, which tells OpenSelectForm to choose the source by class.
  TType* wanted = ModelTypeOf(&classAddr);
  dsNumber = 0;
  std::unique_ptr<TOMFormAddr> fromOptions;
  std::int32_t optionsNumber = 0;
  // Up the hierarchy: the first option for the class or an ancestor, and in it the first form
  // choice whose class the wanted class is or inherits from.
  int guard = 0;
  // The guard ends the walk after 1024 levels, should the ancestors form a loop.
  for (TType* type = wanted; type && FOptions && !fromOptions && guard < 1024; ++guard) {
    TOMTypeAddr address(type->IDT);
    if (TSettingOption* option = FOptions->FindOption(address, true)) {
      for (int i = 0; i < option->GetFormCount(); ++i) {
        TSettingForm* form = option->GetForm(i);
        TType* formClass = ModelTypeOf(form->ClassAddr());
        if (!formClass || !wanted->ISA(formClass) || !TOMAddr::IsValid(form->FormAddr())) continue;
        fromOptions = CloneOMAddr(form->FormAddr());
        optionsNumber = form->DSNumber;
        // Leaves only the inner loop; the outer one stops because fromOptions is now set. An
        // option without a usable form lets the climb go on to the next ancestor.
        break;
      }
    }
    type = FirstAncestor(type);
  }
  if (fromOptions && fromOptions->IDT == classAddr.IDT) {
    dsNumber = optionsNumber;
    return fromOptions;
  }
  if (TOMForm* form = DefaultTypeForm(classAddr, 3)) {
    if (std::unique_ptr<TOMFormAddr> address = form->FormAddr()) return address;
  }
  if (fromOptions) {
    dsNumber = optionsNumber;
    return fromOptions;
  }
  RaiseError("Не удалось получить адрес формы для выбора");
}

int TClientSetting::OpenSelectForm(const TOMTypeAddr& classAddr, int stepIndex) {
  try {
    // The class is already on show, so its source is reused. FindByClass skips records without a
    // source, which makes the call on Source valid.
    if (TCSDSRecord* record = FRecords.FindByClass(classAddr)) return record->Source->Id();
    std::int32_t dsNumber = 0;
    std::unique_ptr<TOMFormAddr> formAddr = FindSelectForm(classAddr, dsNumber);
    if (!OpenForm) RaiseError("Не задано открытие формы");
    TFormLoadParams params;
    params.SetValue(std::move(formAddr));
    params.ClientSetting = this;
    plat::TPoint point{0, 0};
    // Without a control as anchor the mouse position is used, but only once the application is
    // initialized; otherwise the point stays 0,0.
    if (auto* control = dynamic_cast<plat::TControl*>(Anchor)) {
      point = control->ClientToScreen({0, 0});
    } else if (plat::Application().Initialized()) {
      point = plat::GetCursorPos();
    }
    // Each step shifts the form 20 further left and up, so that a chain of forms does not stack
    // exactly. Step 2 from the point 300,200 opens at 260,160.
    params.Position = {point.X - 20 * stepIndex, point.Y - 20 * stepIndex};
    // The callback has to open the form before it returns, because the entity is read from params
    // right after it.
    OpenForm(params);
    plat::TComponent* form = params.Entity;
    std::vector<TClDataSource*> sources = form ? FormSources(form) : std::vector<TClDataSource*>{};
    TType* wanted = ModelTypeOf(&classAddr);
    TType* formClass = ModelTypeOf(params.Value() ? dynamic_cast<const TOMTypeAddr*>(params.Value()) : nullptr);
    // The address is taken back from params, since formAddr was moved into it and is nil by now.
    // The form's class is the type its IDT names.
    if (auto* address = dynamic_cast<TOMFormAddr*>(params.Value())) {
      TOMTypeAddr owner(address->IDT);
      formClass = ModelTypeOf(&owner);
    }
    TClDataSource* chosen = nullptr;
    int number = 0;
    for (TClDataSource* source : sources) {
      // Counts every source of the form, also those passed over below, so that the number keeps
      // matching the DSNumber of the options.
      ++number;
      FNewSources.push_back(source);
      TType* sourceClass = ModelTypeOf(source->GetClassAddr());
      // A data source whose class has a form of its own in the options is left to that form.
      bool other = false;
      if (sourceClass && formClass && !formClass->ISA(sourceClass) && FOptions) {
        TOMTypeAddr sourceAddr(sourceClass->IDT);
        if (TSettingOption* option = FOptions->FindOption(sourceAddr, false))
          other = option->GetFormCount() > 0;
      }
      if (other) continue;
      FRecords.Add(TCSDSRecord{source, form});
      // The first match wins, but the loop goes on so that the remaining sources get their records
      // too.
      if (chosen) continue;
      // A DSNumber decides by position alone, whatever the class: 2 takes the second source. With
      // 0 the first source whose class is related to the wanted one is taken.
      if (dsNumber != 0 ? number == dsNumber
                        : sourceClass && wanted && TType::IsRelated(sourceClass, wanted))
        chosen = source;
    }
    // Asks to be told when the form is freed; Notification then drops its records.
    if (form) form->FreeNotification(this);
    // The numbered source may not exist or may have been left to another form. A recorded source
    // of a related class is taken instead.
    if (!chosen && dsNumber != 0) {
      for (TClDataSource* source : sources) {
        TType* sourceClass = ModelTypeOf(source->GetClassAddr());
        if (FRecords.FindBySource(source) && sourceClass && wanted &&
            TType::IsRelated(sourceClass, wanted)) {
          chosen = source;
          break;
        }
      }
    }
    // Also reached when the callback gave no form, as the list of sources is then empty.
    if (!chosen) RaiseError("Не удалось загрузить DS");
    const TOMTypeAddr* own = chosen->GetClassAddr();
    // The source may have been chosen by position or through a related class. Giving it exactly
    // the requested class lets FindByClass find it on the next request.
    if (!own || own->IDT != classAddr.IDT) chosen->SetClassAddr(std::make_unique<TOMTypeAddr>(classAddr.IDT));
    return chosen->Id();
  } catch (const std::exception&) {
    PostCancel();
    throw;
  }
}

void TClientSetting::ApplyVisibility(PConstCell cell, int currentId) {
  TDSVisibleArray array;
  array.FromCell(cell);
  // Everything is checked before anything is shown.
  TClDataSource* current = nullptr;
  std::vector<std::pair<TCSDSRecord*, bool>> shown;
  for (int i = 0; i < array.Count(); ++i) {
    const TDSVisibleRec entry = array.GetRec(i);
    // Id 0 stands for a step whose form is not open yet, so there is nothing to show or hide.
    if (entry.Id == 0) continue;
    TCSDSRecord* record = FRecords.FindById(entry.Id);
    if (!record) RaiseErrorFmt("Неверный массив видимости: нет источника данных %d", {entry.Id});
    shown.emplace_back(record, entry.Shown);
  }
  if (currentId != 0) {
    if (TCSDSRecord* record = FRecords.FindById(currentId)) current = record->Source;
    if (!current) RaiseErrorFmt("Нет источника данных с индексом %d", {currentId});
  }
  // Assigned only after all checks, so a rejected update leaves the previous current source in
  // place.
  FCurrentSource = current;
  // Per form, in array order: shown when any of its data sources is.
  std::vector<std::pair<plat::TComponent*, bool>> forms;
  // The record pointers are used up here, before the first signal, because a handler that closes a
  // form would shift the list they lead into.
  for (const auto& [record, isShown] : shown) {
    plat::TComponent* entity = record->Entity;
    auto it = std::find_if(forms.begin(), forms.end(),
                           [entity](const auto& form) { return form.first == entity; });
    if (it == forms.end()) {
      forms.emplace_back(record->Entity, isShown);
    } else {
      // A form with source 5 hidden and source 6 shown counts as shown, whichever comes first in
      // the array.
      it->second = it->second || isShown;
    }
  }
  plat::TComponent* currentForm = nullptr;
  if (TCSDSRecord* record = current ? FRecords.FindBySource(current) : nullptr) currentForm = record->Entity;
  for (const auto& [form, isShown] : forms) {
    // Hidden takes precedence: the form of the current source still gets state 2 when none of its
    // entries is shown.
    TSettingFormState state{isShown ? (form == currentForm ? 0 : 1) : 2, form};
    FFormSignal->Emit(reinterpret_cast<std::intptr_t>(&state));
  }
  // The count is read again on each turn, since a handler may remove records while the signals
  // run.
  for (int r = 0; r < FRecords.Count(); ++r) {
    TSettingSourceState state{FRecords.Get(r).Source, FRecords.Get(r).Source == FCurrentSource};
    FSourceSignal->Emit(reinterpret_cast<std::intptr_t>(&state));
  }
  if (!FNewSources.empty()) {
    // The list is emptied before the refresh, so sources opened meanwhile start a new batch. Newly
    // opened sources are refreshed together; when there are none, only the current source is.
    std::vector<TClDataSource*> fresh = std::move(FNewSources);
    FNewSources.clear();
    if (TDSClGroup* group = ClGroup()) group->RefreshSources(fresh, true, false);
  } else if (FCurrentSource) {
    FCurrentSource->PostRefresh(0);
  }
}

void TClientSetting::SendSetup(const TOMAttrAddr* startAttr, const TAtomValue* startValue) {
  // All preconditions are tested before the request is built, so nothing is sent for an incomplete
  // setting.
  if (!Connection()) RaiseError("Транспорт закрыт");
  if (!FDataSource) RaiseError("Не задан источник данных настройки");
  if (!TOMAddr::IsValid(FAttr.get())) RaiseError("Не задан атрибут настройки");
  TObjMaker request(TObjMaker::CreateNew);
  request.WriteInteger(1, FDataSource->Id());
  // Fields 2, 4 and 5 are simply left out when there is nothing to send; the others keep their
  // numbers.
  if (FOptions) request.WriteCell(2, FOptions->WriteToRecord());
  request.WriteCell(3, ValueToCell(FAttr.get()));
  if (TOMAddr::IsValid(startAttr)) request.WriteCell(4, ValueToCell(startAttr));
  if (startValue && !startValue->IsEmpty()) request.WriteCell(5, AtomValueToCell(*startValue));
  Connection()->Post(stc::Setup, {static_cast<plat::TObject*>(&request)});
}

void TClientSetting::PostAction(int kind) {
  // Without a connection the action is dropped silently, unlike SendSetup, which raises.
  if (Connection()) Connection()->Post(stc::Action, {kind});
}

void TClientSetting::Cancel() {
  // What the user began in a selection form is cancelled with the choice, each modification
  // putting back what it wrote; one that cannot be cancelled keeps the setting running and says
  // why.
  for (int i = 0; i < FRecords.Count(); ++i) {
    TClDataSource* source = FRecords.Get(i).Source;
    // An error here leaves the loop and skips PostCancel. Modifications cancelled earlier in the
    // loop stay cancelled.
    if (source && source->IsModifying()) source->EndModify(false, false);
  }
  PostCancel();
}

void TClientSetting::PostCancel() {
  // Changes nothing locally: the forms stay open after this call. Without a connection it does
  // nothing.
  if (Connection()) Connection()->PostNoArgs(stc::Cancel);
}

bool TClientSetting::TestStateBit(std::uint8_t bit) {
  // A closed transport reads as a cleared bit, while FState keeps the last byte received.
  if (!Connection()) return false;
  TObjMaker& answer = Connection()->CallNoArgs(stc::State);
  PConstCell cell = answer.CellAt(1);
  // A missing cell, or one of another kind or size, counts as 0, so every bit then reads as unset.
  // A state of 12 has bits 4 and 8 set: asking for 8 gives true, for 16 false.
  FState = cell && CellKind(cell) == kCellFlags && CellSize(cell) == 5 ? CellData(cell)[0] : 0;
  return (FState & bit) != 0;
}

TCustomSetting* MakeClientSetting(plat::TComponent* owner, int number, TCustomTransport* transport,
                                  TObject* group, std::function<void(TFormLoadParams&)> openForm) {
  auto* setting = new TClientSetting(owner);
  // The group, the callback and the number are in place before the transport is attached, so a
  // command that comes in through it finds them ready.
  setting->SetDSGroup(group);
  setting->OpenForm = std::move(openForm);
  setting->SetNumber(number);
  setting->SetTransport(transport);
  return setting;
}

}  // namespace kr
