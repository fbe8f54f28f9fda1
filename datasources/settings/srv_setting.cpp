/*
 * Walks a user through a chain of references, one selection form per step, until an object is
 * chosen or the walk ends without one. A command enters through HandleCommand, which dispatches it
 * by table to a handler; set-up must come first, because it builds the step records and the
 * selector that the actions use. The selector's position and owner object are copied into a step
 * record, and OpenLevel turns that record into a form, a linked data source and a visibility
 * message. Actions then take the current row of that source to apply it, step down or step up.
 * FCurrent ties these together: it is set only when a level has opened completely. Reads of the
 * store are kept in short blocks that end before the client is called.
 */
#include "datasources/settings/srv_setting.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "data/actions/om_actions.h"
#include "data/engine/tuple_reader.h"
#include "data/facade/om_global.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/list_values.h"
#include "datasources/base/ds_links.h"
#include "datasources/server/object_search.h"
#include "datasources/server/srv_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/cells/values.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/transport/command_table.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

// An object number of 0 counts as no object, so callers get null and never an address of nothing.
// The result is a copy that the caller owns.
std::unique_ptr<TOMDObjAddr> OMAddrOf(const TAtomDataAddr* address) {
  if (!address || address->GetObjectID() == 0) return nullptr;
  return TOMDObjAddr::Create(TAtomValue::Copy(address));
}

// The reverse of OMAddrOf, also giving an owned copy. Null covers a missing or invalid address as
// well as one that holds no TAtomDataAddr, so callers need a single test. The static_cast relies
// on Copy keeping the dynamic type.
std::unique_ptr<TAtomDataAddr> DataAddrOf(const TOMDObjAddr* address) {
  if (!TOMAddr::IsValid(address)) return nullptr;
  auto* data = dynamic_cast<TAtomDataAddr*>(&address->DataAddr());
  if (!data) return nullptr;
  return std::unique_ptr<TAtomDataAddr>(static_cast<TAtomDataAddr*>(TAtomValue::Copy(data).release()));
}

// The one-step path of an attribute address; one that holds a path raises.
std::unique_ptr<TAtomPath> StepPathOf(const TOMAttrAddr& attr) {
  if (attr.PathCount() > 0) RaiseError("Недопустимый адрес с путями");
  // The path stores the attribute number in 16 bits, so 1 to 65535 is accepted; 65536 would be cut
  // to 0 by the cast below and name another attribute.
  if (attr.IDA <= 0 || attr.IDA > 0xFFFF) RaiseErrorFmt("Неверный атрибут настройки: %d", {attr.IDA});
  return TAtomPath::CreateFromArrays({static_cast<std::uint16_t>(attr.IDA)},
                                     {static_cast<std::uint32_t>(attr.Elem)});
}

// Null for a type number the model doesn't know; callers test for it.
TType* ModelType(std::int32_t idt) {
  TOMType* type = OMGlobal().TypeByIDT(idt);
  return type ? type->Type : nullptr;
}


// Counts a command of the setting while it runs.
struct TBusyScope {
  int& Count;
  explicit TBusyScope(int& count) : Count(count) { ++Count; }
  // Runs on an exception as well, so a failed command doesn't leave the setting busy.
  ~TBusyScope() { --Count; }
};

}  // namespace

// The row check of a step's data source: the candidates its filters accept.
struct TServerSetting::TFilterHook {
  TSettingExecRec* Record = nullptr;  // nil: off (the record changed its filters or is gone)
  int SourceId = 0;
  const TSrvDataSource* Source = nullptr;  // compared only, never reached through
};

TServerSetting::TServerSetting(plat::TComponent* owner) : TCustomSetting(owner) {}

TServerSetting::~TServerSetting() {
  // The lambdas in the data sources share these hooks and can outlive this object, while Record
  // points at a step record that is destroyed with it. Clearing Record stops them from reading it.
  for (auto& hook : FHooks) hook->Record = nullptr;
}

std::string TServerSetting::GetPeerName() const { return "TClientSetting" + std::to_string(Number()); }

TDSSrvGroup* TServerSetting::SrvGroup() const { return dynamic_cast<TDSSrvGroup*>(DSGroup()); }

// Source ids are 1-based positions in the group, so the count itself is a valid id and 0 means
// none. The source is looked up on each call instead of being kept, so a closed one is noticed.
TSrvDataSource* TServerSetting::DataSource() const {
  TDSSrvGroup* group = SrvGroup();
  return group && FDataSourceId > 0 && FDataSourceId <= group->GetCount()
             ? group->GetSrvSource(FDataSourceId)
             : nullptr;
}

TSrvDataSource* TServerSetting::SourceOf(const TSettingExecRec& record) const {
  TDSSrvGroup* group = SrvGroup();
  return group && record.DataSourceId > 0 && record.DataSourceId <= group->GetCount()
             ? group->GetSrvSource(record.DataSourceId)
             : nullptr;
}

// Passed to each TReadBlock; 0 stands in when there is no group.
std::uint32_t TServerSetting::UserNumber() const {
  TDSSrvGroup* group = SrvGroup();
  return group ? group->UserNumber() : 0;
}

// --- commands ------------------------------------------------------------------------------------

const TCommandTable& TServerSetting::ServerCommands() {
  // The halves reach each other only on a connection whose user the server has let in.
  constexpr auto access = TCommandAccess::BeforeLogin;
  static const TCommandTable table(
      "TServerSetting",
      {TCommandRow{.Number = stc::Setup,
                   .Request = {{1, cfkInteger, "источник данных"},
                               {2, cfkRecord, "шаги", true},
                               {3, cfkValue, "атрибут", true},
                               {4, cfkValue, "атрибут начального значения", true},
                               {5, cfkRaw, "начальное значение", true}},
                   .Handler = CommandMethod(&TServerSetting::OnSetup),
                   .Access = access},
       TCommandRow{.Number = stc::Free,
                   .Handler = CommandMethod(&TServerSetting::OnFree),
                   .Access = access},
       TCommandRow{.Number = stc::Action,
                   .Request = {{1, cfkInteger, "действие"}},
                   .Handler = CommandMethod(&TServerSetting::OnAction),
                   .Access = access},
       TCommandRow{.Number = stc::Cancel,
                   .Handler = CommandMethod(&TServerSetting::OnCancel),
                   .Access = access},
       TCommandRow{.Number = stc::State,
                   .Answer = {{1, cfkRaw, "состояние"}},
                   .Handler = CommandMethod(&TServerSetting::OnState),
                   .Access = access}});
  return table;
}

// FBusy counts nested commands. Say an action waits for the client (FBusy 1) and a free arrives:
// it runs at 2, sets FFreePending and returns at 1, so nothing is deleted. When the action
// returns, FBusy drops to 0 and the object is deleted there. Callers must not use the setting
// after this call if a free was asked for.
void TServerSetting::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  if (FBusy > 0 && command != stc::State && command != stc::Free)
    RaiseError("Настройка занята");
  std::exception_ptr failure;
  {
    TBusyScope busy(FBusy);
    try {
      ServerCommands().Dispatch(*this, command, request, answer, TCommandCaller{});
    } catch (const std::exception&) {
      failure = std::current_exception();
      // Nothing is left half-done: the client hears that the setting ended without a choice.
      try {
        // A failed free posts nothing. An error while posting is swallowed so that the first error
        // is the one passed on.
        if (command != stc::Free) EndWithoutChoice();
      } catch (const std::exception&) {
      }
      // Rethrowing here would skip the delete below, so the outermost command with a free pending
      // keeps its error in failure. A nested command (FBusy above 1) can rethrow at once, since
      // the deletion isn't its job.
      if (!FFreePending || FBusy > 1) throw;
    }
  }
  // A free asked for meanwhile is carried out by the outermost command, last: nothing of the
  // setting is touched after it.
  if (FFreePending && FBusy == 0) {
    delete this;
    // Outside the handler: the error is kept, then passed on.
    if (failure) std::rethrow_exception(failure);
  }
}

// Checks and converts all fields before Start changes any state. An error raised here leaves
// FStarted false, whereas one raised inside Start leaves it true and a second set-up is then
// refused.
void TServerSetting::OnSetup(TObjMaker& request, TObjMaker*) {
  if (FStarted) RaiseError("Настройка уже запущена");
  const std::int32_t id = request.ReadInteger(1);
  TDSSrvGroup* group = SrvGroup();
  if (!group || id < 1 || id > group->GetCount() || !group->GetSrvSource(id))
    RaiseErrorFmt("Нет источника данных с индексом %d", {id});
  std::unique_ptr<TSettingOptions> options;
  if (PConstCell cell = request.CellAt(2)) {
    options = std::make_unique<TSettingOptions>();
    options->ReadFromRecord(cell);
  }
  // The table lets this field be absent, so the validity test is what makes the attribute
  // mandatory. The start attribute and start value below may stay null.
  std::unique_ptr<TOMAttrAddr> attr = ReadExactAddr<TOMAttrAddr>(request, 3, "атрибут");
  if (!TOMAddr::IsValid(attr.get())) RaiseError("Неверное поле настройки: атрибут");
  std::unique_ptr<TOMAttrAddr> startAttr =
      ReadExactAddr<TOMAttrAddr>(request, 4, "атрибут начального значения");
  std::unique_ptr<TAtomValue> startValue;
  if (PConstCell cell = request.CellAt(5)) startValue = CellToAtomValue(cell);
  Start(id, std::move(options), std::move(attr), std::move(startAttr), std::move(startValue));
}

// Only sets the flag: the dispatcher is still working on this object, so HandleCommand deletes it
// after the dispatch has returned.
void TServerSetting::OnFree(TObjMaker&, TObjMaker*) { FFreePending = true; }

void TServerSetting::OnAction(TObjMaker& request, TObjMaker*) {
  if (!FStarted) RaiseError("Настройка не запущена");
  RunAction(request.ReadInteger(1));
}

// Tells the client that there is no choice but keeps the object and its steps; a separate free
// removes them.
void TServerSetting::OnCancel(TObjMaker&, TObjMaker*) { EndWithoutChoice(); }

void TServerSetting::OnState(TObjMaker&, TObjMaker* answer) {
  const std::uint8_t bits = StateBits();
  if (answer) answer->SetCellAt(1, MakeCell(kCellFlags, &bits, 1));
}

// Both parts are needed for a choice: if either is null, the message goes out without fields. With
// no connection nothing is sent and no error is raised.
void TServerSetting::PostResult(const TOMDObjAddr* object, const TOMAttrAddr* attr) {
  if (!Connection()) return;
  if (object && attr) {
    Connection()->Post(stc::Result, {ValueToCell(object), ValueToCell(attr)});
  } else {
    Connection()->PostNoArgs(stc::Result);
  }
}

// --- the walk ------------------------------------------------------------------------------------

void TServerSetting::Start(int dataSourceId, std::unique_ptr<TSettingOptions> options,
                           std::unique_ptr<TOMAttrAddr> attr,
                           std::unique_ptr<TOMAttrAddr> startAttr,
                           std::unique_ptr<TAtomValue> startValue) {
  // Set before anything can fail, so a set-up that breaks off halfway can't be run again over
  // partly filled records.
  FStarted = true;
  FDataSourceId = dataSourceId;
  FAttr = std::move(attr);
  TSrvDataSource* source = DataSource();
  if (!source) RaiseErrorFmt("Нет источника данных с индексом %d", {dataSourceId});
  // An empty list counts as no options. The fallback gives FRecs steps derived from the attribute
  // itself.
  if (!options || options->GetCount() == 0 || !options->IsValid())
    options = MakeAttrSettingOptions(*FAttr);
  FRecs.FromOptions(*options);
  {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    // The acting object of the field's data source is the root from which the selector follows the
    // path.
    std::unique_ptr<TAtomDataAddr> prime = DataAddrOf(source->ActingAddr());
    if (!prime) RaiseError("Текущий объект не определен");
    const TOMAttrAddr* first = FRecs.First()->Option()->Value();
    if (!first) RaiseError("Нет атрибута шага настройки 1");
    FSelector = std::make_unique<TRefValSelector>(std::move(prime), 1, FRecs.BuildPath(),
                                                  StepPathOf(*first));
    FSelector->ObjHierAvail = true;
    FSelector->Exec_Begin();
    // Positions are 1-based: a selector that begins at 1 gives false, one that begins at 3 gives
    // true. The value is not changed afterwards and decides which neighbour Back opens and which
    // forms stay shown.
    FDirection = FSelector->CurPos() > 1;
  }
  // A start value is used only together with a valid start attribute; if either is missing or the
  // value is empty, the first form opens directly.
  if (!TOMAddr::IsValid(startAttr.get()) || !startValue || startValue->IsEmpty()) {
    OpenCurrentLevel();
  } else {
    StartFromValue(*startAttr, *startValue);
  }
}

// Copies the selector's present state into the record of its level. The record keeps its own
// filters and addresses, so Back can reopen the level later without moving the selector.
TSettingExecRec* TServerSetting::CurrentLevelRec() {
  if (!FSelector) RaiseError("Настройка не запущена");
  // Selector positions start at 1 and records at 0, so position 2 is record 1.
  TSettingExecRec* record = FRecs.Get(FSelector->CurPos() - 1);
  if (!record) RaiseErrorFmt("Уровень настройки вне шагов: %d", {FSelector->CurPos()});
  record->SetFilters(TRVSFilters::Clone(FSelector->Filters()));
  record->SetOwnerObject(OMAddrOf(FSelector->CurObjAddr()));
  std::unique_ptr<TOMAttrAddr> ownerAttr;
  const TAtomPath* list = FSelector->ListPath();
  // The last step of the list path names the attribute of the owner object that holds the list.
  // Without an owner or a path the record gets a null owner attribute, which replaces the one from
  // an earlier visit.
  if (record->OwnerObject() && list && list->GetCount() > 0) {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    const std::int32_t ownerType = OMGlobal().TypeIDOfValue(*FSelector->CurObjAddr());
    const TPathStep step = list->GetLastStep();
    ownerAttr = std::make_unique<TOMAttrAddr>(ownerType, step.IDA, static_cast<std::int32_t>(step.IDE));
  }
  record->SetOwnerAttr(std::move(ownerAttr));
  record->SetChosenObject(OMAddrOf(FSelector->PreselObjAddr()));
  return record;
}

// Tries to settle the choice without a form by searching the owner's list for objects whose start
// attribute matches the start value. Exactly one match is posted as the result, several preselect
// the first one found, and none opens the level as the selector left it.
void TServerSetting::StartFromValue(const TOMAttrAddr& startAttr, const TAtomValue& startValue) {
  TSettingExecRec* record = CurrentLevelRec();
  if (IsWildcardValue(&startValue)) {
    OpenLevel(*record);
    return;
  }
  std::unique_ptr<TOMDObjAddr> found;
  bool single = false;
  {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    // Without an owner object or owner attribute there is no list to search; list stays null and
    // the level is simply opened.
    std::unique_ptr<TAtomDataAddr> owner = DataAddrOf(record->OwnerObject());
    std::unique_ptr<TListVal> list;
    if (owner && record->OwnerAttr()) {
      std::unique_ptr<TStructVal> holder = TStructVal::CreateByAddr(*owner);
      std::unique_ptr<TAtomPath> path = StepPathOf(*record->OwnerAttr());
      std::unique_ptr<TCustomVal> value =
          holder ? ReadPathValue(*holder, *path, 0, nullptr, nullptr) : nullptr;
      // Ownership moves to list only after the cast has succeeded; a value of another type stays
      // with value and is freed there.
      if (auto* read = dynamic_cast<TListVal*>(value.get())) {
        value.release();
        list.reset(read);
      }
    }
    if (list) {
      std::unique_ptr<TAtomPath> attrPath = StepPathOf(startAttr);
      TRVSFilters* filters = record->Filters();
      TObjectSearch search;
      search.List = list.get();
      search.Value = &startValue;
      search.ReadValue = [&](const TOMDObjAddr& object) -> std::unique_ptr<TAtomValue> {
        std::unique_ptr<TAtomDataAddr> address = DataAddrOf(&object);
        std::unique_ptr<TStructVal> value = address ? TStructVal::CreateByAddr(*address) : nullptr;
        // List members can differ in type, so one that lacks the start attribute yields null
        // instead of being read.
        if (!value || !value->Type || !value->Type->HasIDA(startAttr.IDA)) return nullptr;
        std::unique_ptr<TCustomVal> read = ReadPathValue(*value, *attrPath, 0, nullptr, nullptr);
        auto* atom = dynamic_cast<TAtomVal*>(read.get());
        return atom ? atom->ExtractAtom() : nullptr;
      };
      // Captured by reference: null during the first search, then set to the first match, so the
      // same search object passes that one over on its second run.
      const TOMDObjAddr* skip = nullptr;
      search.Filter = [&](const TOMDObjAddr& object) {
        if (skip && skip->IsEqualTo(object)) return false;
        if (!TRVSFilters::HasFilters(filters)) return true;
        std::unique_ptr<TAtomDataAddr> address = DataAddrOf(&object);
        std::unique_ptr<TStructVal> value = address ? TStructVal::CreateByAddr(*address) : nullptr;
        return value && filters->Accepts(*value);
      };
      found = SearchObject(search);
      if (found) {
        // Exactly one: a second search that passes the first one over finds nothing.
        skip = found.get();
        single = SearchObject(search) == nullptr;
      }
    }
  }
  // The posted attribute is the one of the step, not the start attribute that was searched. No
  // level is opened on this way out, so FCurrent stays null.
  if (found && single) {
    const TOMAttrAddr* attr = record->Option()->Value();
    record->SetChosenObject(std::move(found));
    PostResult(record->ChosenObject(), attr);
    return;
  }
  if (found) record->SetChosenObject(std::move(found));
  OpenLevel(*record);
}

// Picks the narrowest class that fits between the step's option class and the attribute's value
// type. If the value type descends from the option class, the value type wins; if the option class
// lies below the value type, the relation's opposite end decides; otherwise the option class
// stands. Types missing from the model also lead to the option class.
std::unique_ptr<TOMTypeAddr> TServerSetting::StepClass(const TSettingExecRec& record) {
  const TOMTypeAddr* optionClass = record.Option()->ClassAddr();
  if (!TOMAddr::IsValid(optionClass)) RaiseErrorFmt("Нет класса шага настройки %d", {record.Index() + 1});
  TType* step = ModelType(optionClass->IDT);
  const TOMAttrAddr* attrAddr = record.Option()->Value();
  TOMAttr* attr = TOMAddr::IsValid(attrAddr) ? OMGlobal().AttrByAddr(*attrAddr) : nullptr;
  TType* target = attr && attr->ValueType ? attr->ValueType->Type : nullptr;
  if (!step || !target || target == step) return std::make_unique<TOMTypeAddr>(optionClass->IDT);
  if (target->ISA(step)) return std::make_unique<TOMTypeAddr>(target->IDT);
  if (step->HasDirectAncestor(target) && attr->Attr && attr->Attr->Cached.OppositeAttr) {
    // Down from the target class to the class whose end of the relation points back to the
    // owner's class: one matching child is followed, several stop at their parent.
    const std::int32_t oppositeIDA = attr->Attr->Cached.OppositeAttr->IDA;
    TType* owner = ModelType(attrAddr->IDT);
    // True if the type has the opposite attribute and the owner's class is, or descends from, that
    // attribute's value type.
    const auto pointsBack = [&](TType* type) {
      TAttr* opposite = type->HasIDA(oppositeIDA) ? type->AttrByIDAOrNil(oppositeIDA) : nullptr;
      TType* value = opposite ? opposite->ValueType() : nullptr;
      return value && owner && owner->ISA(value);
    };
    TType* found = nullptr;
    std::vector<TType*> visited;
    // Example: target T has children A and B. If only A points back, the walk moves to A; if no
    // child of A does, found is A. If both A and B point back, found is T. The visited list keeps
    // a type reached twice from looping the walk.
    for (TType* type = target; type;) {
      visited.push_back(type);
      TType* next = nullptr;
      int matching = 0;
      for (TType* child : type->ChildTypes()) {
        if (std::find(visited.begin(), visited.end(), child) != visited.end()) continue;
        if (pointsBack(child)) {
          ++matching;
          next = child;
        }
      }
      if (matching == 1) {
        type = next;
        continue;
      }
      // With no matching child the type must point back itself. That can fail only at the target,
      // since each later type was entered because it matched.
      if (matching > 1 || pointsBack(type)) found = type;
      break;
    }
    TType* own = FAttr ? ModelType(FAttr->IDT) : nullptr;
    TOMAttr* ownAttr = FAttr ? OMGlobal().AttrByAddr(*FAttr) : nullptr;
    TType* ownTarget = ownAttr && ownAttr->ValueType ? ownAttr->ValueType->Type : own;
    // The class found is used only if it is the value type of the setting's own attribute or
    // descends from it; otherwise the option class is returned.
    if (found && ownTarget && found->ISA(ownTarget)) return std::make_unique<TOMTypeAddr>(found->IDT);
  }
  return std::make_unique<TOMTypeAddr>(optionClass->IDT);
}

void TServerSetting::ConnectFilters(TSettingExecRec& record, TSrvDataSource& source) {
  // One row check per data source, taken over by the step that uses the data source now.
  std::shared_ptr<TFilterHook> hook;
  for (auto& each : FHooks) {
    // Id and pointer must both match, so a different source that has come to hold the same id gets
    // a hook of its own.
    if (each->SourceId == source.Id() && each->Source == &source) hook = each;
  }
  if (!TRVSFilters::HasFilters(record.Filters())) {
    // The installed lambda is never taken out of the source; a null Record switches it off, and a
    // later step with filters can switch it on again.
    if (hook) hook->Record = nullptr;
    return;
  }
  if (hook) {
    hook->Record = &record;
    return;
  }
  hook = std::make_shared<TFilterHook>();
  hook->Record = &record;
  hook->SourceId = source.Id();
  hook->Source = &source;
  FHooks.push_back(hook);
  // Can only narrow the result: a row already rejected stays rejected. Filters are read through
  // the record on each call, so a new set given to the record applies without reconnecting. A row
  // whose object can't be loaded is rejected.
  source.ExternalFilter.push_back([hook](const TOMDObjAddr* object, bool& passes) {
    if (!passes || !hook->Record || !object || !hook->Record->Filters()) return;
    std::unique_ptr<TAtomDataAddr> address = DataAddrOf(object);
    std::unique_ptr<TStructVal> value = address ? TStructVal::CreateByAddr(*address) : nullptr;
    passes = value && hook->Record->Filters()->Accepts(*value);
  });
}

// Reuses the step's open form if it lists the right class, otherwise drops it and asks the client
// for a new one. Then it links the form's source to the owner object, moves to the preselected
// object and makes the step current.
void TServerSetting::OpenLevel(TSettingExecRec& record) {
  TSrvDataSource* source = nullptr;
  std::unique_ptr<TOMTypeAddr> stepClass;
  {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    stepClass = StepClass(record);
    source = SourceOf(record);
  }
  // The client is called with no read of the store open: it waits for the user, who picks a
  // form for as long as he likes, and a read held meanwhile would hold back the clean-up of
  // every commit.
  if (source && !(source->GetClassAddr() && source->GetClassAddr()->IDT == stepClass->IDT)) {
    // The record forgets its source before the call, because a state request may be served while
    // the call waits and would otherwise still find the dropped source through this record.
    const int id = record.DataSourceId;
    record.DataSourceId = 0;
    record.LinkNumber = -1;
    record.Shown = false;
    Connection()->Call(stc::DropSource, {id});
    source = nullptr;
  } else if (!source) {
    record.DataSourceId = 0;
  }
  if (!source) {
    TObjMaker& answer =
        Connection()->Call(stc::OpenForm, {ValueToCell(stepClass.get()), record.Index()});
    // The client answers with the id of the new form's data source. The id is checked against the
    // group before use, since it comes from the other side.
    PConstCell cell = answer.CellAt(1);
    if (!cell || CellKind(cell) != kCellInt) RaiseError("Неверный ответ на открытие формы выбора");
    const std::int32_t id = answer.ReadInteger(1);
    TDSSrvGroup* group = SrvGroup();
    source = group && id > 0 && id <= group->GetCount() ? group->GetSrvSource(id) : nullptr;
    if (!source) RaiseErrorFmt("Нет источника данных с индексом %d", {id});
    // A source carries one filter hook with a single record, so two steps sharing it would take
    // each other's filters away.
    if (FRecs.FindByDataSource(id) && FRecs.FindByDataSource(id) != &record)
      RaiseErrorFmt("Источник данных %d уже занят шагом настройки", {id});
    record.DataSourceId = id;
    source->CreateLink();
    // The new link is the last one, so its 0-based number is the count less one: with two links
    // present, the third gets number 2.
    record.LinkNumber = source->MasterLinks().Count() - 1;
  }
  // Connected before the link gets its new owner, so rows read from then on are checked against
  // this step's filters.
  ConnectFilters(record, *source);
  TDSLink* link = record.LinkNumber >= 0 && record.LinkNumber < source->MasterLinks().Count()
                      ? source->MasterLinks().GetLink(record.LinkNumber)
                      : nullptr;
  // A reused source may no longer have the link the record remembers; a fresh one takes its place.
  if (!link) {
    source->CreateLink();
    record.LinkNumber = source->MasterLinks().Count() - 1;
    link = source->MasterLinks().GetLink(record.LinkNumber);
  }
  {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    source->BeginUpdate();
    // Pairs EndUpdate with BeginUpdate even when a call below raises. Errors are swallowed because
    // one leaving a destructor during unwinding would end the process. Being declared after the
    // read block, the guard is destroyed first, so EndUpdate still runs inside the read.
    struct TEndUpdate {
      TSrvDataSource* Source;
      ~TEndUpdate() {
        try {
          Source->EndUpdate();
        } catch (...) {
        }
      }
    } endUpdate{source};
    // The link is given clones; the record keeps its own addresses for a later return to this
    // level.
    link->SetMasterObject(CloneOMAddr(record.OwnerObject()));
    link->SetMasterRefAddr(CloneOMAddr(record.OwnerAttr()));
    std::unique_ptr<TOMAttrAddr> slaveRef;
    // The slave side is the opposite end of the owner's attribute, narrowed by the record's
    // relation number. If the relation has no opposite end, the link gets a null slave reference.
    if (TOMAttr* ownerAttr = record.OwnerAttr() ? OMGlobal().AttrByAddr(*record.OwnerAttr()) : nullptr) {
      if (TOMAttr* opposite = ownerAttr->OppositeAttr()) {
        slaveRef = opposite->AttrAddr();
        slaveRef->SetElem(static_cast<std::int32_t>(record.RelNumFilter()));
      }
    }
    link->SetSlaveRefAddr(std::move(slaveRef));
    source->SetActiveMasterLink(link);
    source->LinkChanged(link);
    if (TOMAddr::IsValid(record.ChosenObject())) source->GoToObject(*record.ChosenObject());
    source->CheckChanged();
  }
  SendVisibility(record);
  // Set last: if opening fails earlier, FCurrent still names the previous step.
  FCurrent = &record;
}

// With three steps and the middle one opening, a walk that began at level 1 shows steps 0 and 1
// and hides 2; one that began higher shows 1 and 2 and hides 0.
void TServerSetting::SendVisibility(TSettingExecRec& record) {
  TDSVisibleArray array;
  for (int i = 0; i < FRecs.Count(); ++i) {
    TSettingExecRec* each = FRecs.Get(i);
    if (each == &record) {
      each->Shown = true;
    } else if (each->Index() < record.Index()) {
      each->Shown = !FDirection;
    } else {
      each->Shown = FDirection;
    }
    // A step without an open form still adds an entry, with id 0, so the array has one entry for
    // each step in step order.
    array.AddRec(TDSVisibleRec{SourceOf(*each) ? each->DataSourceId : 0, each->Shown});
  }
  Connection()->Post(stc::Visibility, {array.ToCell(), record.DataSourceId});
}

void TServerSetting::RunAction(int kind) {
  switch (kind) {
    case 0:
      Apply();
      break;
    case 1:
      // Action 1 goes deeper while it can and applies the current row once no step down is left.
      if (StepDownAvail()) {
        StepDown();
      } else {
        Apply();
      }
      break;
    case 2:
      Back();
      break;
    case 3:
      // Unlike action 1, actions 3 and 4 do nothing when the step isn't available. Unknown numbers
      // are ignored without an error.
      if (StepDownAvail()) StepDown();
      break;
    case 4:
      if (StepUpAvail()) StepUp();
      break;
    default:
      break;
  }
}

void TServerSetting::Apply() {
  if (!FCurrent) RaiseError("Нет текущего шага настройки");
  TSrvDataSource* source = SourceOf(*FCurrent);
  if (!source) RaiseError("Форма шага настройки закрыта");
  FCurrent->SetChosenObject(CloneOMAddr(source->GetCurrentAddr()));
  // With no valid current row nothing is posted, so the setting goes on and the user can still
  // choose.
  if (TOMAddr::IsValid(FCurrent->ChosenObject()))
    PostResult(FCurrent->ChosenObject(), FCurrent->Option()->Value());
}

// Done before each query or move, because the acting object may have changed since the last one.
// Both callers hold a read block around it.
bool TServerSetting::RootSelector() {
  TSrvDataSource* own = DataSource();
  std::unique_ptr<TAtomDataAddr> prime = own ? DataAddrOf(own->ActingAddr()) : nullptr;
  if (!prime || !FSelector) return false;
  FSelector->SetPrimeObjAddr(std::move(prime));
  return true;
}

bool TServerSetting::StepDownAvail() { return StepAvail(true); }
void TServerSetting::StepDown() { Step(true); }
bool TServerSetting::StepUpAvail() { return StepAvail(false); }
void TServerSetting::StepUp() { Step(false); }

// Asks the selector about the source's current row without making the step. No open level, no row
// or no root object simply means unavailable, not an error.
bool TServerSetting::StepAvail(bool down) {
  if (!FCurrent) return false;
  TSrvDataSource* source = SourceOf(*FCurrent);
  std::unique_ptr<TAtomDataAddr> object = source ? DataAddrOf(source->GetCurrentAddr()) : nullptr;
  if (!object) return false;
  TReadBlock block(GlobalTransactionEngine(), UserNumber());
  if (!RootSelector()) return false;
  // The selector counts steps from 1 and records count from 0, so record 0 is step 1.
  const int step = FCurrent->Index() + 1;
  return down ? FSelector->Select_Avail(*object, step) : FSelector->Up_Avail(*object, step);
}

void TServerSetting::Step(bool down) {
  TSrvDataSource* source = FCurrent ? SourceOf(*FCurrent) : nullptr;
  if (!source) RaiseError("Форма шага настройки закрыта");
  // Stored before the move, so that reopening this level through Back returns to the row from
  // which the user stepped.
  FCurrent->SetChosenObject(CloneOMAddr(source->GetCurrentAddr()));
  std::unique_ptr<TAtomDataAddr> object = DataAddrOf(FCurrent->ChosenObject());
  if (!object) RaiseError("Текущий объект не определен");
  {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    if (!RootSelector()) return;
    const int step = FCurrent->Index() + 1;
    // If the selector refuses the move, the present level stays open and no form changes.
    if (!(down ? FSelector->Select_Exec(*object, step) : FSelector->Up_Exec(*object, step))) return;
  }
  // The read block has ended by now, as opening a level may wait for the client.
  OpenCurrentLevel();
}

void TServerSetting::Back() {
  TSettingExecRec* other = nullptr;
  // Back means towards the level where the walk began: the previous record for a walk begun at
  // level 1, the next one for a walk begun higher.
  if (FCurrent) other = FDirection ? FCurrent->Next() : FCurrent->Prev();
  // A record has an owner object only after CurrentLevelRec has filled it, so a step not visited
  // yet can't be reopened and the setting ends instead.
  if (other && TOMAddr::IsValid(other->OwnerObject())) {
    OpenLevel(*other);
  } else {
    EndWithoutChoice();
  }
}

std::uint8_t TServerSetting::StateBits() {
  std::uint8_t bits = kSettingAlways;
  // Set only while the current step is the first one and its form still has a data source.
  if (FCurrent && FCurrent->Index() == 0 && SourceOf(*FCurrent)) bits |= kSettingFirstOpen;
  try {
    if (StepDownAvail()) bits |= kSettingCanDown;
    if (StepUpAvail()) bits |= kSettingCanUp;
  } catch (const std::exception&) {
    // A state that cannot be told offers no step.
  }
  return bits;
}

TCustomSetting* MakeServerSetting(plat::TComponent* owner, int number, TCustomTransport* transport,
                                  TObject* group) {
  if (number < 1) RaiseErrorFmt("Неверный номер настройки: %d", {number});
  if (!transport) RaiseError("Не задан транспорт");
  const std::string name = "TServerSetting" + std::to_string(number);
  // Settings are registered with the transport by this name, so a number can't be used twice on
  // one transport.
  if (transport->FindHandler(name)) RaiseErrorFmt("Настройка с номером %d уже есть", {number});
  // The limit is counted among the owner's components, so it doesn't apply when there is no owner.
  if (owner) {
    int count = 0;
    for (int i = 0; i < owner->ComponentCount(); ++i) {
      if (dynamic_cast<TServerSetting*>(owner->Components(i))) ++count;
    }
    if (count >= kMaxSessionSettings)
      RaiseErrorFmt("Слишком много настроек сессии (%d)", {kMaxSessionSettings});
  }
  // Created without an owner and held by the smart pointer, so an error in one of the setters
  // frees it. Only the finished setting is inserted into the owner; without an owner the caller
  // must free it.
  auto setting = std::make_unique<TServerSetting>(nullptr);
  setting->SetDSGroup(group);
  setting->SetNumber(number);
  setting->SetTransport(transport);
  TServerSetting* made = setting.release();
  if (owner) owner->InsertComponent(made);
  return made;
}

}  // namespace kr
