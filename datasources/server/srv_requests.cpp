// The server half's requests: the dispatcher over the protocol table, the handlers, and the
// modification lifecycle. Requests come from the peer and are untrusted: the table checks the
// kinds of their fields before a handler runs, the handlers check numbers, classes, attributes
// and rights before anything changes.
#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_errors.h"
#include "data/actions/value_actions.h"
#include "data/engine/data_engine.h"
#include "data/engine/modify_notes.h"
#include "data/engine/tuple_reader.h"
#include "data/facade/om_global.h"
#include "data/session/data_session.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "data/values/list_values.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_facade.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/ds_options.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "datasources/server/srv_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/config/global_info.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/declaration.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/session/server_session.h"
#include "runtime/transport/command_table.h"
#include "runtime/transport/transport.h"
#include "script/core/script_values.h"
#include "storage/service/object_service.h"

namespace kr {

namespace {

// The log is a function-local static: it is built at the first call and shared by all data sources
// of the process, so it does not depend on the order in which static objects start up.
const TSysLog& SrvDSLog() {
  static const TSysLog log("SC_ServerDS");
  return log;
}

// Gives the declaration of the running engine by reference. Raising when there is none lets the
// callers use the result without a test of their own.
TDeclaration& SrvDecl() {
  TDeclaration* decl = GlobalTransactionEngine().CurrentDeclaration();
  if (!decl) RaiseError("Нет метаданных");
  return *decl;
}

// The caller owns the copy. Nil gives nil, but an address that exists and names no object is
// copied as it stands, so the result still needs TOMAddr::IsValid before it is used as an object.
std::unique_ptr<TOMDObjAddr> SrvReqCopy(const TOMDObjAddr* address) {
  if (!address) return nullptr;
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->CopyFrom(*address);
  return copy;
}

// Actions want a TAtomDataAddr that they own. When the address already holds one, a copy of that
// atom goes out whole; for any other atom a new address is made from the object number alone.
std::unique_ptr<TAtomDataAddr> SrvDataAddrOf(const TOMDObjAddr& address) {
  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(&address.DataAddr());
  if (auto* data = dynamic_cast<TAtomDataAddr*>(copy.get())) {
    // The cast has succeeded before the first pointer lets go, so the atom has exactly one owner
    // afterwards. If the cast fails, copy keeps the atom and frees it.
    copy.release();
    return std::unique_ptr<TAtomDataAddr>(data);
  }
  return TAtomDataAddr::CreateID(address.ObjectID());
}

// A value of the class from a request field; nil for an absent field. A cell of another value
// class raises.
template <class T>
std::unique_ptr<T> SrvReadAddr(const TObjMaker& request, int n, const char* what) {
  PConstCell cell = request.CellAt(n);
  if (!cell) return nullptr;
  std::unique_ptr<TCustomValue> value = CellToValue(cell);
  auto* typed = dynamic_cast<T*>(value.get());
  // The raise comes before value.release(), so a cell of the wrong class is still freed by its
  // first owner while the error leaves.
  if (!typed) RaiseErrorFmt("Неверный адрес в запросе: %s", {what});
  value.release();
  return std::unique_ptr<T>(typed);
}

// The attribute the address names, walking its path from its class; nil when a step names no
// attribute of the class it is in.
TAttr* SrvResolveAttr(const TOMAttrAddr& address) {
  // Each step is looked up in the class the step before led to. For a path of two steps the first
  // attribute is sought in address.IDT and the second in the first attribute's AType. A path
  // without steps gives nil, so a non-nil answer also tells the callers that there is at least one
  // step.
  TDeclaration& decl = SrvDecl();
  if (!decl.Types->HasIDT(address.IDT)) return nullptr;
  TType* type = decl.TypeByIDT(address.IDT);
  TAttr* attr = nullptr;
  for (int n = 1; n <= address.StepCount(); ++n) {
    // An attribute without a type can only end a path: a further step after it finds type nil here
    // and the whole address counts as unresolved.
    if (!type) return nullptr;
    const TOMPathStep step = address.StepAt(n);
    attr = type->HasIDA(step.IDA) ? type->AttrByIDAOrNil(step.IDA) : nullptr;
    if (!attr) return nullptr;
    type = attr->AType;
  }
  return attr;
}

// The path of the address as the data engine walks it; the last element is set as values are
// written: 1 for an array attribute named without element, 0 for any other attribute.
std::unique_ptr<TAtomPath> SrvWritePath(const TOMAttrAddr& address, const TAttr& attr) {
  // The address must have been resolved by SrvResolveAttr first: that guarantees one step or more,
  // and elems.back() below relies on it. Elements of the steps before the last are kept, with
  // negative ones turned into 0.
  std::vector<std::uint16_t> idas;
  std::vector<std::uint32_t> elems;
  for (int n = 1; n <= address.StepCount(); ++n) {
    const TOMPathStep step = address.StepAt(n);
    // Path numbers are held in 16 bits. Without this test the cast below would wrap, and 65537
    // would quietly name attribute 1.
    if (step.IDA < 1 || step.IDA > 0xFFFF) RaiseErrorFmt("неверный номер атрибута: %d", {step.IDA});
    idas.push_back(static_cast<std::uint16_t>(step.IDA));
    elems.push_back(static_cast<std::uint32_t>(std::max(step.Elem, 0)));
  }
  if (attr.IsArray()) {
    // With an ElementCount of 5, element 0 is written as 1, element 5 passes and element 6 raises.
    if (elems.back() == 0) elems.back() = 1;
    if (static_cast<std::int32_t>(elems.back()) > attr.ElementCount)
      RaiseErrorFmt("Номер элемента вне массива: %d", {static_cast<std::int32_t>(elems.back())});
  } else {
    elems.back() = 0;
  }
  return TAtomPath::CreateFromArrays(idas, elems);
}

// Closes whatever the thread's session of data still holds open.
void SrvEmergencyClose() {
  // Ends the open blocks from the innermost outwards, one per turn, until no context is left or
  // the context neither reads nor modifies. Writes are ended with false, where a finished write in
  // this code passes true. The limit of 1024 turns keeps a context that does not unwind from
  // holding the thread here.
  if (!HasGlobalTransactionEngine()) return;
  TTransactionBlocks& engine = GlobalTransactionEngine();
  for (int guard = 0; guard < 1024; ++guard) {
    TSessionContext* ctx = CurrentSessionContext();
    if (!ctx) return;
    if (ctx->IsReading()) {
      engine.EndRead();
    } else if (ctx->IsModifying()) {
      engine.EndWrite(false);
    } else {
      return;
    }
  }
}

// Fields the table marks optional only because an optional one stands before them.
void SrvRequireFields(const TObjMaker& request, std::initializer_list<int> numbers) {
  for (int n : numbers) {
    if (!request.CellAt(n)) RaiseErrorFmt("Нет обязательного поля запроса: %d", {n});
  }
}

}  // namespace

// FRaised records exactly the data sources whose count went up, and the destructor lowers those
// and no others. An inactive scope leaves it empty, so its destructor has nothing to lower.
TSrvBatchScope::TSrvBatchScope(TSrvDataSource& source, bool active, TReach reach) {
  if (!active) return;
  if (reach == kWithSlaves) {
    FRaised = source.BeginBatchAll();
  } else {
    source.BeginBatch();
    FRaised.push_back(&source);
  }
}

// An exception leaving a destructor would end the process, so a failure while lowering the counts
// is only logged. EndBatchAll has by then tried every data source in the list.
TSrvBatchScope::~TSrvBatchScope() {
  try {
    TSrvDataSource::EndBatchAll(FRaised);
  } catch (const std::exception& error) {
    SrvDSLog().Write(error.what());
  }
}

// --- identity --------------------------------------------------------------------------------------

TClass TSrvDataSource::GetPeerClass() const { return StoredClassList().FindClass("TClDataSource"); }

// Must stay the same name that GetPeerClass looks up in the stored class list.
std::string TSrvDataSource::PeerClassName() const { return "TClDataSource"; }

// Nil when the data source is in no group or in a group of another kind; callers test for it.
TDSSrvGroup* TSrvDataSource::SrvGroup() const { return dynamic_cast<TDSSrvGroup*>(Group()); }

std::uint32_t TSrvDataSource::UserNumber() const {
  TDSSrvGroup* group = SrvGroup();
  return group ? group->UserNumber() : 0;
}

// The object that reads and writes without an explicit object work on. While a new object is being
// made FModifyType is already set but FModifyObject is still nil, and the current object is given.
// The pointer is borrowed: it lasts only until the modification ends or the current object is
// replaced.
TOMDObjAddr* TSrvDataSource::ActingAddr() const {
  if (FModifyType != dmtNone && FModifyObject) return FModifyObject.get();
  return GetCurrentAddr();
}

void TSrvDataSource::EndBatch() {
  // One call too many puts the count back to 0 before it raises. A count left at -1 would make the
  // next BeginBatch reach only 0, and BuildSelection would not be held back.
  if (--FBatch < 0) {
    FBatch = 0;
    RaiseError("Лишний вызов");
  }
}

std::vector<TSrvDataSource*> TSrvDataSource::BeginBatchAll() {
  // Breadth first; the list is also the set of the data sources walked, so that a slave reached
  // through two masters is raised once (links never close a cycle, but the walk does not rely on
  // it).
  std::vector<TSrvDataSource*> raised{this};
  // The loop goes by index because raised grows while it is walked, which would invalidate
  // iterators. If this source has slaves A and B and both have slave C, the list becomes this, A,
  // B, C, with C in it once.
  for (std::size_t i = 0; i < raised.size(); ++i) {
    TDSSlaveLinkList& links = raised[i]->SlaveLinks();
    for (int l = 0; l < links.Count(); ++l) {
      TDSLink* link = links.GetLink(l);
      auto* slave = link ? dynamic_cast<TSrvDataSource*>(link->Slave()) : nullptr;
      if (slave && std::find(raised.begin(), raised.end(), slave) == raised.end())
        raised.push_back(slave);
    }
  }
  // Counts go up only after the walk is complete. The list returned must be handed to EndBatchAll
  // as it is: the links may have changed by then, and a second walk could lower other data sources
  // than were raised.
  for (TSrvDataSource* source : raised) source->BeginBatch();
  return raised;
}

// Every data source in the list is lowered even when one of them fails; otherwise those after it
// would stay in batch mode and send no selections. The first failure is raised again at the end
// and later ones are dropped.
void TSrvDataSource::EndBatchAll(const std::vector<TSrvDataSource*>& raised) {
  std::exception_ptr failure;
  for (TSrvDataSource* source : raised) {
    try {
      source->EndBatch();
    } catch (...) {
      if (!failure) failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
}

// The raised count is not lowered again here, so BuildSelection gives false from this point on. An
// error of the cancel is logged and does not stop the destruction.
void TSrvDataSource::CancelOnDestroy() {
  // No selection is built any more; a running modification is cancelled while the engine is
  // there, so that a new object that was never applied leaves the store.
  ++FBatch;
  if (FModifyType != dmtNone && HasGlobalTransactionEngine()) {
    try {
      EndModify(false, false);
    } catch (const std::exception& error) {
      SrvDSLog().Write(error.what());
    }
  }
  FRecalcs.clear();
}

// --- the dispatcher --------------------------------------------------------------------------------

const TCommandTable& TSrvDataSource::ServerCommands() {
  // The table is built at the first call and shared by all data sources of this class. It ties
  // command numbers to member functions, and RunRequest supplies the instance. The fields and the
  // lock of a command come from DSRequestRows, so a new handler needs its row there as well.
  static const std::unique_ptr<TCommandTable> table = MakeDSCommandTable(
      "TSrvDataSource", DSRequestRows(),
      {{dsc::Contexts, CommandMethod(&TSrvDataSource::ReqContexts)},
       {dsc::SetContextValue, CommandMethod(&TSrvDataSource::ReqSetContextValue)},
       {dsc::CreateLink, CommandMethod(&TSrvDataSource::ReqCreateLink)},
       {dsc::DeleteMasterLink, CommandMethod(&TSrvDataSource::ReqDeleteMasterLink)},
       {dsc::Move, CommandMethod(&TSrvDataSource::ReqMove)},
       {dsc::BeginModify, CommandMethod(&TSrvDataSource::ReqBeginModify)},
       {dsc::EndModify, CommandMethod(&TSrvDataSource::ReqEndModify)},
       {dsc::GoToObject, CommandMethod(&TSrvDataSource::ReqGoToObject)},
       {dsc::DeleteCurrent, CommandMethod(&TSrvDataSource::ReqDeleteCurrent)},
       {dsc::Ping, CommandMethod(&TSrvDataSource::ReqPing)},
       {dsc::Locate, CommandMethod(&TSrvDataSource::ReqLocate)},
       {dsc::SetAttrValue, CommandMethod(&TSrvDataSource::ReqSetAttrValue)},
       {dsc::RequiredAttr, CommandMethod(&TSrvDataSource::ReqRequiredAttr)},
       {dsc::ClearAttr, CommandMethod(&TSrvDataSource::ReqClearAttr)},
       {dsc::Recalculate, CommandMethod(&TSrvDataSource::ReqRecalculate)},
       {dsc::ReportSelection, CommandMethod(&TSrvDataSource::ReqReportSelection)},
       {dsc::GetAttrValue, CommandMethod(&TSrvDataSource::ReqGetAttrValue)},
       {dsc::StateTree, CommandMethod(&TSrvDataSource::ReqStateTree)},
       {dsc::SetLinkMaster, CommandMethod(&TSrvDataSource::ReqSetLinkMaster)},
       {dsc::QueryPending, CommandMethod(&TSrvDataSource::ReqQueryPending)},
       {dsc::Evaluate, CommandMethod(&TSrvDataSource::ReqEvaluate)},
       {dsc::SetPending, CommandMethod(&TSrvDataSource::ReqSetPending)},
       {dsc::SetObjectAttrValue, CommandMethod(&TSrvDataSource::ReqSetObjectAttrValue)},
       {dsc::HasRows, CommandMethod(&TSrvDataSource::ReqHasRows)}},
      {}, TCommandAccess::AnyUser);
  return *table;
}

// Runs one request from start to end: base class, lock, fresh objects, batch, handler, then a
// check for blocks left open. A call, which has an answer, passes its error to the caller; a post
// has nobody waiting, so its error is sent to the client as a message of its own.
void TSrvDataSource::HandleCommand(int command, TObjMaker& request, TObjMaker* answer) {
  TCustomDataSource::HandleCommand(command, request, answer);
  // Numbers that are not requests do nothing; a call gets an empty answer.
  if (!ServerCommands().Find(command)) return;
  // The group is asked, not just this data source, because a request can reach masters and slaves
  // too: one member that needs the server lock makes the request take it. The scope stands before
  // the other guards and so is destroyed last, after the loaded objects are dropped and the batch
  // is closed.
  const TSrvCallScope scope(ServerCommands().LockOf(command), [this] {
    TDSSrvGroup* group = SrvGroup();
    return group ? group->NeedsServerLock() : NeedsServerLock();
  });
  // Objects read by an earlier request show the data as they were then.
  DropLoaded();
  // Drops the loaded objects again on every way out, also when an error leaves, so that nothing
  // read under this request's lock is used after it.
  struct TDropLoaded {
    TSrvDataSource& Source;
    ~TDropLoaded() { Source.DropLoaded(); }
  } dropLoaded{*this};
  try {
    // While the batch is up, BuildSelection gives nothing for this data source. The scope lives
    // inside the try, so it is closed before a catch body runs and before the check for open
    // sessions.
    TSrvBatchScope batch(*this, command != 1 && GetDeferListRead());
    RunRequest(command, request, answer);
  } catch (const std::exception& error) {
    if (answer) {
      // The check must run before the throw, as the one at the end of the method is not reached on
      // this way. CreateLink is left out in both places.
      if (command != dsc::CreateLink) SrvEmergencyCloseAfter(command);
      throw;
    }
    // A post's error goes back to the client half as command 14.
    try {
      // The engine's exceptions carry their text in Message; for any other standard exception
      // what() is sent.
      const auto* engineError = dynamic_cast<const plat::Exception*>(&error);
      const std::string message = engineError ? engineError->Message : std::string(error.what());
      if (Connection()) Connection()->Post(dsc::ServerError, {message});
    } catch (const std::exception& lost) {
      // A failure to deliver the error is only logged: there is no further way to reach the
      // client.
      SrvDSLog().Write(lost.what());
    }
  }
  if (command != dsc::CreateLink) SrvEmergencyCloseAfter(command);
}

// Normally there is no context and nothing happens. When a handler left a block open, the command
// number is logged first, so that the handler can be found, and the blocks are closed before the
// next request on this thread would run inside them.
void TSrvDataSource::SrvEmergencyCloseAfter(int command) {
  if (!CurrentSessionContext()) return;
  SrvDSLog().Write("Сессия осталась открыта");
  SrvDSLog().WriteFmt("ProcessQuery Command=%d", {command});
  SrvEmergencyClose();
}

void TSrvDataSource::RunRequest(int command, TObjMaker& request, TObjMaker* answer) {
  // The protocol row tells whether the modifications of the slaves have to be applied first. If
  // one of them cannot be applied, for example because a required field is empty, ApplySlaves
  // raises and the request itself is not dispatched.
  const TDSProtocolRow* row = FindDSRow(DSRequestRows(), command);
  if (row && row->ApplySlaves) ApplySlaves();
  ServerCommands().Dispatch(*this, command, request, answer, kSrvDSCaller);
}

// --- request handlers ------------------------------------------------------------------------------

void TSrvDataSource::ReqContexts(TObjMaker& request, TObjMaker*) {
  PConstCell cell = request.CellAt(1);
  // The contexts the client sends are made here and belong to this half.
  Contexts().SetOwnsContexts(true);
  Contexts().ReadFromRecord(cell);
  // Contexts made from the record belong to this data source. They stay in the slots the
  // client numbered them by: joining the list again would add each a second time under another
  // number, and the next record would free it twice.
  for (int i = 0; i < Contexts().Count(); ++i) {
    if (TAttrSelectionContext* context = Contexts().GetContext(i)) context->SetListOwner(this);
  }
  // The readers' queries were built from the contexts held before. Marking them stale makes
  // RebuildReaders build new ones even though the list link is unchanged.
  FReadersStale = true;
}

void TSrvDataSource::ReqSetContextValue(TObjMaker& request, TObjMaker*) {
  SrvRequireFields(request, {3, 4});
  const std::int32_t number = request.ReadInteger(1);
  // The client counts contexts from 1 and the slots start at 0: number 3 means GetContext(2).
  // Numbers out of range give nil and raise below.
  TAttrSelectionContext* context =
      number >= 1 && number <= Contexts().Count() ? Contexts().GetContext(number - 1) : nullptr;
  if (!context || !context->AttrAddr()) RaiseErrorFmt("Нет контекста с номером %d", {number});
  const bool direct = request.ReadBoolean(3);
  const bool raw = request.ReadBoolean(4);
  // Without the direct flag a value may be set only inside a modification. With it the write goes
  // on to SetAttr, where CheckWritable asks for the edit right when no modification is running.
  if (!direct && FModifyType == dmtNone) RaiseError("Не активен режим модификации");
  const std::int32_t funcID = raw ? 0 : context->FuncID();
  TAttr* attr = SrvResolveAttr(*context->AttrAddr());
  if (!attr) RaiseError("Атрибут контекста не найден");
  // The value is converted for the attribute's own type before anything is written, so a cell that
  // does not fit fails with the data unchanged.
  std::unique_ptr<TAtomValue> value = AttrRangeFromCell(*attr, request.CellAt(2));
  SetAttr(*context->AttrAddr(), value.get(), true, funcID);
}

// The client made a link at the end of its master-link list: the same link at the end of this
// half's list, on the same child of the record's links.
void TSrvDataSource::ReqCreateLink(TObjMaker&, TObjMaker*) {
  // The super link is this half's own and the client does not count it, so it does not count
  // against the limit either.
  if (MasterLinks().Count() - (FSuperLink ? 1 : 0) >= kMaxDSMasterLinks) {
    RaiseErrorFmt("Слишком много связей источника данных: не более %d", {kMaxDSMasterLinks});
  }
  // The super link stands behind the client's links. It has to go first, or the new link would
  // land one place further than in the client's list and later requests would address the wrong
  // link.
  DropSuperLink();
  auto link = std::make_unique<TDSLink>();
  link->AttachForPeer(this);  // the master-link list owns it from now on
  link.release();
}

// Finds a link by the client's number, which starts at 0. With two client links and a super link
// Count() is 3, but only 0 and 1 are accepted, so a request cannot reach the super link.
TDSLink* TSrvDataSource::ClientMasterLink(std::int32_t index) {
  const int count = MasterLinks().Count() - (FSuperLink ? 1 : 0);
  if (index < 0 || index >= count) RaiseErrorFmt("Нет связи с мастером с номером %d", {index});
  return MasterLinks().GetLink(index);
}

void TSrvDataSource::ReqDeleteMasterLink(TObjMaker& request, TObjMaker*) {
  TDSLink* link = ClientMasterLink(request.ReadInteger(1));
  // The list and the readers may stand on the link; the active one keeps its link.
  TDSLink* active = GetActiveMasterLink();
  // The list is dropped only when nobody has it open; resetting it under an open count would take
  // it away from its user.
  if (GetIsList() && FOpenCount == 0) ResetList();
  // Marked before the removal: FReaderLink would otherwise keep pointing at a link that is gone,
  // and RebuildReaders compares it with the active link to decide whether its readers still fit.
  if (FReaderLink == link) FReadersStale = true;
  MasterLinks().Remove(link);
  // After Remove the pointer only serves for this comparison and is not followed. The active link
  // was read before the removal for the same reason.
  SetActiveMasterLink(active == link ? nullptr : active);
}

void TSrvDataSource::ReqMove(TObjMaker& request, TObjMaker*) {
  const std::int32_t kind = request.ReadInteger(1);
  if (kind < 0 || kind > 3) RaiseErrorFmt("Неверный вид перемещения: %d", {kind});
  TReadBlock block(GlobalTransactionEngine(), UserNumber());
  Move(kind, request.ReadInteger(2), request.ReadBoolean(3));
}

void TSrvDataSource::ReqBeginModify(TObjMaker& request, TObjMaker*) {
  const std::int32_t kind = request.ReadInteger(1);
  if (kind != dmtEdit && kind != dmtNew) RaiseErrorFmt("Неверный вид модификации: %d", {kind});
  std::unique_ptr<TOMTypeAddr> requested = SrvReadAddr<TOMTypeAddr>(request, 2, "класс");
  // Only the existence of the class is tested here. Whether this data source may create it is
  // decided in CreateObject, against the list from CreatableClasses.
  if (requested && !SrvDecl().Types->HasIDT(requested->IDT))
    RaiseErrorFmt("Класс не найден: %d", {requested->IDT});
  // BeginModify makes the same test, but it has to come before the rights: during a modification
  // ComputeRights gives nothing, or the delete right alone, and the errors below would name the
  // wrong reason.
  if (FModifyType != dmtNone) RaiseError("Модификация уже идет");
  // Without a valid current object ComputeRights leaves at most the right to create.
  const std::uint8_t rights = ComputeRights(TOMAddr::IsValid(GetCurrentAddr()));
  if (kind == dmtNew && !(rights & kDSCanCreate)) RaiseError("Добавление объектов запрещено");
  if (kind == dmtEdit) {
    if (!(rights & kDSCanEdit)) RaiseError("Изменение объектов запрещено");
    if (!TOMAddr::IsValid(GetCurrentAddr())) RaiseError("Текущий объект не определен");
  }
  // The third field is optional. When it is absent the new object is linked to its masters.
  PConstCell unlinked = request.CellAt(3);
  BeginModify(static_cast<TDSModifyType>(kind), requested.get(), unlinked && request.ReadBoolean(3));
}

void TSrvDataSource::ReqEndModify(TObjMaker& request, TObjMaker*) {
  const bool keep = request.CellAt(2) && request.ReadBoolean(2);
  // The last argument is false so that a cancel whose changes cannot be put back raises and leaves
  // the modification running, as long as its object stays; the client can then try again.
  EndModify(request.ReadBoolean(1), keep, false);
}

void TSrvDataSource::ReqGoToObject(TObjMaker& request, TObjMaker*) {
  std::unique_ptr<TOMDObjAddr> object = SrvReadAddr<TOMDObjAddr>(request, 1, "объект");
  if (!TOMAddr::IsValid(object.get())) RaiseError("Объект не задан");
  const TOMTypeAddr* own = GetClassAddr();
  // The object must exist and be of the data source's class or a descendant. The read block ends
  // with this scope, before GoToObject starts its own work. A data source without a class skips
  // the test.
  if (own) {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object->ObjectID());
    TDeclaration& decl = SrvDecl();
    TType* mine = decl.Types->HasIDT(own->IDT) ? decl.TypeByIDT(own->IDT) : nullptr;
    if (!value || !value->Type || !mine || !value->Type->ISA(mine))
      RaiseError("Объект не относится к классу источника данных");
  }
  GoToObject(*object);
}

void TSrvDataSource::ReqDeleteCurrent(TObjMaker&, TObjMaker*) {
  if (!TOMAddr::IsValid(GetCurrentAddr())) RaiseError("Текущий объект не определен");
  // During the making of a new object ComputeRights gives 0, so the request is refused; during an
  // edit the delete right remains and the object may be deleted.
  if (!(ComputeRights(TOMAddr::IsValid(GetCurrentAddr())) & kDSCanDelete))
    RaiseError("Удаление объектов запрещено");
  DeleteCurrent(true);
}

void TSrvDataSource::ReqPing(TObjMaker&, TObjMaker* answer) {
  // The answer is false whatever the state of the data source; the request touches no data.
  if (answer) answer->WriteBoolean(1, false);
}

void TSrvDataSource::ReqLocate(TObjMaker& request, TObjMaker* answer) {
  std::unique_ptr<TOMAttrAddr> attr = SrvReadAddr<TOMAttrAddr>(request, 1, "атрибут");
  if (!attr || !SrvResolveAttr(*attr)) RaiseError("Атрибут поиска не найден");
  bool found = false;
  {
    // The block covers only the search and is closed before the answer is written.
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    found = Locate(*attr, request.ReadString(2));
  }
  if (answer) answer->WriteBoolean(1, found);
}

void TSrvDataSource::ReqSetAttrValue(TObjMaker& request, TObjMaker*) {
  SrvRequireFields(request, {3, 4});
  std::unique_ptr<TOMAttrAddr> address = SrvReadAddr<TOMAttrAddr>(request, 1, "атрибут");
  if (!address) RaiseError("Атрибут не задан");
  TAttr* attr = SrvResolveAttr(*address);
  if (!attr) RaiseError("Атрибут не найден");
  std::unique_ptr<TAtomValue> value = AttrRangeFromCell(*attr, request.CellAt(2));
  // The true makes the write count in FValuesSet while a new object is being made. For a data
  // source that is not a list, EndModify keeps an applied new object only if something was
  // counted, unless it is told to keep it.
  SetAttr(*address, value.get(), true, request.ReadInteger(4));
}

void TSrvDataSource::ReqRequiredAttr(TObjMaker&, TObjMaker* answer) {
  std::unique_ptr<TOMAttrAddr> found = FirstEmptyRequired();
  // The field stays unset when no required attribute is empty, and also when there is no object to
  // look at.
  if (answer && found) answer->SetCellAt(1, ValueToCell(found.get()));
}

void TSrvDataSource::ReqClearAttr(TObjMaker& request, TObjMaker*) {
  std::unique_ptr<TOMAttrAddr> address = SrvReadAddr<TOMAttrAddr>(request, 1, "атрибут");
  if (!address) RaiseError("Атрибут не задан");
  TAttr* attr = SrvResolveAttr(*address);
  if (!attr) RaiseError("Атрибут не найден");
  // ClearValue does not test anything itself, so the check has to stand here. Clearing does not
  // count in FValuesSet.
  CheckWritable(*address, 0);
  ClearValue(*address, *attr, nullptr);
}

void TSrvDataSource::ReqRecalculate(TObjMaker& request, TObjMaker*) {
  std::unique_ptr<TOMAttrAddr> address = SrvReadAddr<TOMAttrAddr>(request, 2, "атрибут");
  if (!address) RaiseError("Атрибут не задан");
  // The kind and the attribute are checked in Recalculate, before any action runs.
  Recalculate(request.ReadInteger(1), *address);
}

void TSrvDataSource::ReqReportSelection(TObjMaker&, TObjMaker*) { RepSelectionGenerate(); }

void TSrvDataSource::ReqGetAttrValue(TObjMaker& request, TObjMaker* answer) {
  std::unique_ptr<TOMAttrAddr> address = SrvReadAddr<TOMAttrAddr>(request, 1, "атрибут");
  if (!address || !SrvResolveAttr(*address)) RaiseError("Атрибут не найден");
  std::unique_ptr<TOMDObjAddr> object = SrvReadAddr<TOMDObjAddr>(request, 3, "объект");
  // The value is packed while its declaration is at hand.
  TReadBlock block(GlobalTransactionEngine(), UserNumber());
  // Without a valid object in the request nil is passed, and GetAttrValue takes the acting object.
  std::unique_ptr<TOMValue> value =
      GetAttrValue(*address, request.ReadInteger(2), TOMAddr::IsValid(object.get()) ? object.get() : nullptr);
  if (answer && value) answer->SetCellAt(1, ValueToCell(value.get()));
}

void TSrvDataSource::ReqStateTree(TObjMaker&, TObjMaker* answer) {
  // The cell belongs to this method until the answer takes it; without an answer it has to be
  // freed here.
  PCell tree = GetStateTree();
  if (answer) {
    answer->SetCellAt(1, tree);
  } else {
    FreeCellAndNil(tree);
  }
}

void TSrvDataSource::ReqSetLinkMaster(TObjMaker& request, TObjMaker*) {
  // A false first field makes the request do nothing, before the link number is even looked at.
  if (!request.ReadBoolean(1)) return;
  ClientMasterLink(request.ReadInteger(2))
      ->SetMasterObject(SrvReadAddr<TOMDObjAddr>(request, 3, "объект"));
}

void TSrvDataSource::ReqQueryPending(TObjMaker&, TObjMaker* answer) {
  // Reports on the object kept in FCreatedObject by BeginModify, not on FPending, which
  // ReqSetPending fills.
  if (answer) answer->WriteBoolean(1, FCreatedObject != nullptr);
}

void TSrvDataSource::ReqEvaluate(TObjMaker& request, TObjMaker* answer) {
  TValue* param = CellToScriptValue(request.CellAt(2));
  TValue* result = nullptr;
  // param and result have to be released on each way out, so every call that may raise stands in a
  // try of its own. param is released before the result is packed, as it is no longer needed.
  try {
    result = Evaluate(request.ReadString(1), param);
  } catch (...) {
    TValue::Release(param);
    throw;
  }
  TValue::Release(param);
  PCell cell = nullptr;
  try {
    cell = ScriptValueToCell(result);
  } catch (...) {
    TValue::Release(result);
    throw;
  }
  TValue::Release(result);
  if (answer) {
    answer->SetCellAt(1, cell);
  } else {
    FreeCellAndNil(cell);
  }
}

void TSrvDataSource::ReqSetPending(TObjMaker& request, TObjMaker*) {
  std::unique_ptr<TOMDObjAddr> object = SrvReadAddr<TOMDObjAddr>(request, 1, "объект");
  if (TOMAddr::IsValid(object.get())) {
    const TOMTypeAddr* own = GetClassAddr();
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object->ObjectID());
    TDeclaration& decl = SrvDecl();
    TType* mine = own && decl.Types->HasIDT(own->IDT) ? decl.TypeByIDT(own->IDT) : nullptr;
    if (!value || !value->Type || (mine && !value->Type->ISA(mine)))
      RaiseError("Объект не относится к классу источника данных");
  }
  // An absent address is stored as an empty one, so FPending is not nil once FHasPending is set.
  // BuildSelection then puts a valid object in place of the current row, while an empty one takes
  // that row out of the window.
  FPending = object ? std::move(object) : std::make_unique<TOMDObjAddr>();
  FHasPending = true;
}

void TSrvDataSource::ReqSetObjectAttrValue(TObjMaker& request, TObjMaker*) {
  SrvRequireFields(request, {4});
  std::unique_ptr<TOMDObjAddr> object = SrvReadAddr<TOMDObjAddr>(request, 1, "объект");
  if (!TOMAddr::IsValid(object.get())) RaiseError("Объект не задан");
  std::unique_ptr<TOMAttrAddr> address = SrvReadAddr<TOMAttrAddr>(request, 2, "атрибут");
  if (!address) RaiseError("Атрибут не задан");
  TAttr* attr = SrvResolveAttr(*address);
  if (!attr) RaiseError("Атрибут не найден");
  std::unique_ptr<TAtomValue> value = AttrRangeFromCell(*attr, request.CellAt(3));
  // Writes to the object named in the request, which may differ from the current one and from the
  // one being modified.
  SetObjAttr(*object, *address, value.get(), request.ReadInteger(4));
}

void TSrvDataSource::ReqHasRows(TObjMaker&, TObjMaker* answer) {
  if (!GetIsList()) RaiseError("not IsList");
  bool rows = false;
  {
    // The read block is closed before the answer is written. The request makes sense only for a
    // list, hence the raise above.
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    rows = HasRows();
  }
  if (answer) answer->WriteBoolean(1, rows);
}

// --- values ----------------------------------------------------------------------------------------

void TSrvDataSource::RunActionOnObject(TCustomTransactionAction& action, const TOMDObjAddr* object) {
  // Runs an action on the given object or, for nil, on the acting one. The action itself carries
  // only the attribute path; its object is made the session's current object by a first action in
  // the same write block, so the order of the two must not change.
  const TOMDObjAddr* target = object ? object : ActingAddr();
  if (!TOMAddr::IsValid(target)) RaiseError("Текущий объект не определен");
  try {
    // A write of a running modification, wherever it lands, is noted for its cancel.
    if (FNotes) FNotes->SetLimit(MaxEditUndo);
    // Outside a modification nil is passed and nothing is noted. The scope is opened before the
    // write block and so outlives it, which keeps the notes in place until the block has ended.
    TModifyNotesScope notes(FModifyType != dmtNone ? FNotes.get() : nullptr);
    TWriteBlock block(GlobalTransactionEngine(), UserNumber());
    TActionDObjSetCurrent current;
    current.SetObjAddr(SrvDataAddrOf(*target));
    RequireSession().ExecuteAction(current);
    RequireSession().ExecuteAction(action);
    // Reached only when both actions ran without raising; on an error the block is left without
    // End(true).
    block.End(true);
  } catch (const ETransactError& error) {
    // The text is logged here and the error goes on unchanged, so the request still fails.
    SrvDSLog().Write(std::string("SC_ServerDS: транзакционная ошибка: ") + error.Message);
    throw;
  }
}

// Answers with a plain yes or no and turns every standard exception into no; the callers raise
// their own error with the attribute's text. List attributes, deleted objects and objects of a
// foreign class are refused before EditMark is asked.
bool TSrvDataSource::AttrWritable(const TOMDObjAddr& object, const TOMAttrAddr& address,
                                  std::int32_t funcID) {
  try {
    TAttr* attr = SrvResolveAttr(address);
    if (!attr || attr->IsList()) return false;
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object.ObjectID());
    TDeclaration& decl = SrvDecl();
    if (!value || !value->Type || !decl.Types->HasIDT(address.IDT)) return false;
    // An attribute number has a meaning only inside its class, so the object has to be of the
    // address's class or of a descendant.
    if (!value->Type->ISA(decl.TypeByIDT(address.IDT))) return false;
    return !value->IsDeleted() && EditMark(object, address, funcID);
  } catch (const std::exception&) {
    return false;
  }
}

void TSrvDataSource::CheckWritable(const TOMAttrAddr& address, std::int32_t funcID) {
  const TOMDObjAddr* target = ActingAddr();
  if (!TOMAddr::IsValid(target)) RaiseError("Текущий объект не определен");
  // The edit right is asked only when no modification is running. Inside one it was checked at the
  // start, and ComputeRights would now refuse every write: it gives 0 for a new object and only
  // the delete right for an edit.
  if (FModifyType == dmtNone && !(ComputeRights(true) & kDSCanEdit))
    RaiseError("Изменение объектов запрещено");
  if (!AttrWritable(*target, address, funcID))
    RaiseErrorFmt("Атрибут не может быть изменен: %s", {address.ToText()});
}

// Does not ask whether the attribute may be written: SetAttr and SetObjAttr do so first, while
// CreateObject and LinkNewToMasters write links and defaults without it. A nil value leaves the
// action without a raw value, and a nil object means the acting one.
void TSrvDataSource::WriteValue(const TOMAttrAddr& address, const TAtomValue* value,
                                std::int32_t funcID, const TOMDObjAddr* object) {
  TAttr* attr = SrvResolveAttr(address);
  if (!attr) RaiseError("Атрибут не найден");
  TActionSetAtomValue action;
  action.SetAttrPath(SrvWritePath(address, *attr));
  if (value) action.SetRawValue(value->GetData(), static_cast<std::uint32_t>(value->GetDataSize()));
  action.OutFunc = funcID;
  RunActionOnObject(action, object);
}

void TSrvDataSource::SetAttr(const TOMAttrAddr& address, const TAtomValue* value, bool counted,
                             std::int32_t funcID) {
  CheckWritable(address, funcID);
  WriteValue(address, value, funcID, nullptr);
  // Counted only after the write has succeeded, so a refused value does not make an otherwise
  // empty new object worth keeping.
  if (counted && FModifyType == dmtNew) ++FValuesSet;
}

// The attribute must already be resolved and tested by the caller, since SrvWritePath needs it to
// set the element.
void TSrvDataSource::ClearValue(const TOMAttrAddr& address, TAttr& attr, const TOMDObjAddr* object) {
  TActionScenarioClear action;
  action.SetAttrPath(SrvWritePath(address, attr));
  RunActionOnObject(action, object);
}

// Undoes what the notes of the modification recorded, in one write block. skip is the number of an
// object that is already gone and must be passed over; 0 leaves none out. Without notes no write
// block is opened at all.
void TSrvDataSource::PutBackChanges(TObjId skip) {
  if (!FNotes || FNotes->Count() == 0) return;
  TWriteBlock block(GlobalTransactionEngine(), UserNumber());
  FNotes->PutBack(skip);
  block.End(true);
}

void TSrvDataSource::SetObjAttr(const TOMDObjAddr& object, const TOMAttrAddr& address,
                                const TAtomValue* value, std::int32_t funcID) {
  // The test is made on the object given, not on the acting one as in CheckWritable, because that
  // is where the value goes.
  if (!AttrWritable(object, address, funcID))
    RaiseErrorFmt("Атрибут не может быть изменен: %s", {address.ToText()});
  WriteValue(address, value, funcID, &object);
}

// Nil means that nothing could be read: no object, an unresolved attribute, or an object without a
// known class. Elements are passed as the address names them, so an array named without an element
// is read with 0, whereas SrvWritePath would turn it into 1.
std::unique_ptr<TOMValue> TSrvDataSource::GetAttrValue(const TOMAttrAddr& address, std::int32_t funcID,
                                                       const TOMDObjAddr* object) {
  const TOMDObjAddr* target = object ? object : ActingAddr();
  if (!TOMAddr::IsValid(target)) return nullptr;
  TAttr* attr = SrvResolveAttr(address);
  if (!attr) return nullptr;
  TReadBlock block(GlobalTransactionEngine(), UserNumber());
  std::unique_ptr<TStructVal> value = TStructVal::CreateByID(target->ObjectID());
  if (!value || !value->Type) return nullptr;
  std::vector<std::uint16_t> idas;
  std::vector<std::uint32_t> elems;
  for (int n = 1; n <= address.StepCount(); ++n) {
    const TOMPathStep step = address.StepAt(n);
    idas.push_back(static_cast<std::uint16_t>(step.IDA));
    elems.push_back(static_cast<std::uint32_t>(std::max(step.Elem, 0)));
  }
  std::unique_ptr<TAtomPath> path = TAtomPath::CreateFromArrays(idas, elems);
  std::unique_ptr<TCustomVal> read = ReadPathValue(*value, *path, funcID, nullptr, nullptr);
  if (!read) return nullptr;
  // The value is labelled with the attribute's own type and physics, not with the class of the
  // object read; an attribute without a type gives type number 0.
  auto result = std::make_unique<TOMValue>(attr->AType ? attr->AType->IDT : 0, attr->Physic);
  result->SetVal(std::move(read));
  return result;
}

// Goes through the options in order and gives a copy of the first required address whose value is
// empty; the caller owns it. EndModify refuses to apply while there is one.
std::unique_ptr<TOMAttrAddr> TSrvDataSource::FirstEmptyRequired() {
  const TOMDObjAddr* target = ActingAddr();
  if (!TOMAddr::IsValid(target)) return nullptr;
  const auto firstIDA = [](const TOMAttrAddr* address) {
    return address ? address->StepAt(1).IDA : 0;
  };
  for (int i = 0; i < AttrOptions().GetCount(); ++i) {
    TDSAttrOption* option = AttrOptions().GetOption(i);
    if (!option || !option->Required() || !option->AttrAddr()) continue;
    // Only the first step is compared. A required path 7.3 counts as shown when a context reads 7
    // or 7.5, or when a master link refers through 7.
    const std::int32_t ida = firstIDA(option->AttrAddr());
    bool shown = false;
    for (int c = 0; c < Contexts().Count() && !shown; ++c) {
      TAttrSelectionContext* context = Contexts().GetContext(c);
      shown = context && firstIDA(context->AttrAddr()) == ida;
    }
    for (int l = 0; l < MasterLinks().Count() && !shown; ++l) {
      TDSLink* link = MasterLinks().GetLink(l);
      shown = link && firstIDA(link->GetSlaveRefAddr()) == ida;
    }
    // A required attribute that no context shows and no link uses is not demanded, so it does not
    // block the apply.
    if (!shown) continue;
    std::unique_ptr<TOMValue> value = GetAttrValue(*option->AttrAddr(), 0, target);
    if (!value || value->IsEmpty()) return CloneOMAddr(option->AttrAddr());
  }
  return nullptr;
}

// --- modifications ---------------------------------------------------------------------------------

void TSrvDataSource::ApplySlaves() {
  // The list starts with this data source, so a chain of links leading back to it stops there.
  std::vector<const TCustomDataSource*> walked{this};
  ApplySlaves(walked);
}

void TSrvDataSource::ApplySlaves(std::vector<const TCustomDataSource*>& walked) {
  for (int i = 0; i < SlaveLinks().Count(); ++i) {
    TDSLink* link = SlaveLinks().GetLink(i);
    if (!link || link->GetBlocked()) continue;
    auto* slave = dynamic_cast<TSrvDataSource*>(link->Slave());
    // A slave reached twice (two of its masters lie below this one) is applied once.
    if (!slave || std::find(walked.begin(), walked.end(), slave) != walked.end()) continue;
    walked.push_back(slave);
    // The slave's own slaves come first. With this above A and A above B, B is ended before A, and
    // the modification of the data source that was asked is not touched. An error stops the walk,
    // and slaves applied before it stay applied.
    slave->ApplySlaves(walked);
    if (slave->FModifyType != dmtNone) slave->EndModify(true, false);
  }
}

// Lists the class numbers a new object may have: the data source's class first, then its
// descendants in order of number. CreateObject takes the first one when the client names none, so
// this order matters. The caller holds the read block.
std::vector<std::int32_t> TSrvDataSource::CreatableClasses() {
  std::vector<std::int32_t> classes;
  const TOMTypeAddr* own = GetClassAddr();
  TDeclaration& decl = SrvDecl();
  if (!own || !decl.Types->HasIDT(own->IDT)) return classes;
  TType* root = decl.TypeByIDT(own->IDT);
  classes.push_back(root->IDT);
  for (std::int32_t idt = 1; idt <= decl.Types->Count(); ++idt) {
    TType* type = decl.TypeByIDT(idt);
    if (type && type != root && type->Kind == tkClass && type->ISA(root)) classes.push_back(idt);
  }
  for (int i = 0; i < MasterLinks().Count(); ++i) {
    TDSLink* link = MasterLinks().GetLink(i);
    if (!link || !link->GetMasterObject() || link->ClassesRelated()) continue;
    const TOMAttrAddr* reference = link->GetMasterRefAddr();
    TAttr* attr = reference ? SrvResolveAttr(*reference) : nullptr;
    if (!attr || !attr->AType) continue;
    std::vector<std::int32_t> kept;
    for (std::int32_t idt : classes) {
      // A master's reference accepts only objects of its own value type. With classes 10, 12 and
      // 15, where 12 and 15 descend from 10, a reference to 12 leaves only 12.
      if (decl.TypeByIDT(idt)->ISA(attr->AType)) kept.push_back(idt);
    }
    // A link that would leave no class ends the narrowing, and the classes kept so far stand. The
    // result is therefore empty only when the data source has no known class.
    if (kept.empty()) break;
    classes = std::move(kept);
  }
  return classes;
}

void TSrvDataSource::CreateObject(const TOMTypeAddr* requested, bool unlinked) {
  std::vector<std::int32_t> classes;
  {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    classes = CreatableClasses();
  }
  std::int32_t chosen = 0;
  // A requested class outside the list leaves chosen at 0 and raises below, before anything is
  // created; it is not replaced by the first class.
  if (requested) {
    if (std::find(classes.begin(), classes.end(), requested->IDT) != classes.end())
      chosen = requested->IDT;
  } else if (!classes.empty()) {
    chosen = classes.front();
  }
  if (chosen == 0) RaiseError("Невозможно создать объект из-за ссылочного конфликта");
  TActionCreateNewObject action;
  action.SetObjClass(chosen);
  // The filling put off here is made up for in EndModify, which runs TActionObjReLateFill when the
  // new object is applied.
  action.PostponeFill = 1;
  {
    // The creation is recorded in the notes of the modification, like the writes that follow it.
    TModifyNotesScope notes(FNotes.get());
    TWriteBlock block(GlobalTransactionEngine(), UserNumber());
    if (!RequireSession().ExecuteAction(action) || action.ObjID == 0)
      RaiseError("Транзакция не исполнена");
    block.End(true);
  }
  // From here on ActingAddr gives the new object, which is why the WriteValue calls below can pass
  // nil and still reach it.
  FModifyObject = TOMDObjAddr::CreateByID(action.ObjID);
  FModifyClass = chosen;
  if (!unlinked) {
    for (int i = 0; i < MasterLinks().Count(); ++i) {
      TDSLink* link = MasterLinks().GetLink(i);
      const TOMAttrAddr* reference = link ? link->GetSlaveRefAddr() : nullptr;
      TOMDObjAddr* master = link ? link->GetMasterObject() : nullptr;
      if (!reference || !TOMAddr::IsValid(master)) continue;
      TAttr* attr = SrvResolveAttr(*reference);
      // A list end is not written here; LinkNewToMasters sets the master's end instead when the
      // object is applied.
      if (!attr || attr->IsList()) continue;
      if (TDSAttrOption* option = AttrOptions().FindOption(reference); option && option->NoLinkInit())
        continue;
      // A value already there is kept. When two links use the same reference, the first one
      // therefore decides.
      std::unique_ptr<TOMValue> held = GetAttrValue(*reference, 0, FModifyObject.get());
      if (held && !held->IsEmpty()) continue;
      // Links are not counted in FValuesSet: an object that holds only its links still counts as
      // empty.
      WriteValue(*reference, &master->DataAddr(), 0, nullptr);
    }
  }
  for (int i = 0; i < AttrOptions().GetCount(); ++i) {
    TDSAttrOption* option = AttrOptions().GetOption(i);
    if (!option || !option->AttrAddr() || !option->DefValue() || option->DefValue()->IsEmpty()) continue;
    TAttr* attr = SrvResolveAttr(*option->AttrAddr());
    // Defaults are written only for attributes that do not refer to a class.
    if (!attr || attr->AType == nullptr || attr->AType->Kind == tkClass) continue;
    WriteValue(*option->AttrAddr(), option->DefValue(), 0, nullptr);
    // Defaults do count, so a new object holding nothing else is kept when it is applied.
    ++FValuesSet;
  }
}

void TSrvDataSource::BeginModify(TDSModifyType kind, const TOMTypeAddr* requested, bool unlinked) {
  if (FModifyType != dmtNone) RaiseError("Модификация уже идет");
  // The type and the notes are set before any work is done: RunActionOnObject records writes only
  // while a modification is running, and the cancel in the catch below needs something to end.
  FModifyType = kind;
  FModifyObject.reset();
  FNotes = std::make_unique<TModifyNotes>(MaxEditUndo);
  FModifyUnlinked = unlinked;
  try {
    if (kind == dmtNew) {
      // Must be cleared before CreateObject, which already counts the defaults it writes.
      FValuesSet = 0;
      CreateObject(requested, unlinked);
      UpdateSlaves();
      FCreatedObject = SrvReqCopy(FModifyObject.get());
    } else {
      if (!TOMAddr::IsValid(GetCurrentAddr())) RaiseError("Текущий объект не определен");
      FModifyObject = SrvReqCopy(GetCurrentAddr());
      if (FCreatedObject && FCreatedObject->ObjectID() != FModifyObject->ObjectID())
        FCreatedObject.reset();
    }
  } catch (...) {
    try {
      // A start that fails halfway is cancelled, so that a half-made object does not stay. A
      // failure of the cancel is only logged, and the caller gets the error that began it.
      EndModify(false, false);
    } catch (const std::exception& error) {
      SrvDSLog().Write(error.what());
    }
    throw;
  }
}

// Ends the modification in a fixed order: checks, the decision whether the object is dropped,
// putting back or deleting, linking and filling a new object, then the current object, the other
// data sources and the slaves. FModifyObject is needed through all these steps and is cleared
// last.
void TSrvDataSource::EndModify(bool apply, bool keep, bool closeOnFailure) {
  const TDSModifyType kind = FModifyType;
  if (kind == dmtNone) {
    SrvDSLog().Write("ModifyStop: Модификации не было");
    return;
  }
  if (apply) {
    // A refusal here raises before any state has changed, so the modification goes on and the user
    // can fill the field and apply again. The filter test below works the same way.
    if (std::unique_ptr<TOMAttrAddr> empty = FirstEmptyRequired()) {
      // The caption the user sees on the form, as the client half names it.
      RaiseErrorFmt("Применение невозможно:\rПоле \"%s\" не заполнено", {AttrPathCaption(empty.get())});
    }
    if (kind == dmtNew && FModifyObject && GetIsList()) {
      TReadBlock block(GlobalTransactionEngine(), UserNumber());
      // The address is completed with its array element first, because the filters are to see the
      // object as the list would hold it.
      std::unique_ptr<TOMDObjAddr> placed = WithElement(*FModifyObject);
      if (!PassesFilters(placed.get()))
        RaiseError("Применяемая модификация не проходит по условиям фильтра");
    }
    FCreatedObject.reset();
  }
  bool discard = false;
  // A new object of a data source that is not a list stays only when it is applied with at least
  // one counted value: apply with FValuesSet at 0 drops it, with 1 it stays. In a list every
  // applied object stays, filled or not.
  if (kind == dmtNew && !GetIsList()) discard = !(apply && FValuesSet > 0);
  if (kind == dmtNew && GetIsList()) discard = !apply;
  if (kind == dmtEdit && FCreatedObject && !apply) discard = true;
  // keep overrules the rule above, so an applied object stays even when nothing was counted. It
  // has no effect on a cancel.
  if (apply && keep) discard = false;
  // A cancel puts back everything the modification changed. When its object stays, first: a
  // failure then leaves the store and the modification as they were.
  std::exception_ptr putBackFailed;
  if (!apply && !discard) {
    try {
      PutBackChanges(0);
    } catch (const std::exception&) {
      // Without closeOnFailure the error leaves at once, with the modification still running. With
      // it the error is remembered, the closing is carried through, and the error is raised as the
      // last step.
      if (!closeOnFailure) throw;
      putBackFailed = std::current_exception();
    }
  }
  if (discard && TOMAddr::IsValid(FModifyObject.get())) {
    // DeleteCurrent deletes whatever object is current, so the modified one is made current first.
    SetCurrentObjAddr(SrvReqCopy(FModifyObject.get()));
    FModifyType = dmtNone;
    try {
      // The false leaves out the change test of the other data sources. A failed deletion is
      // logged and the modification is closed all the same.
      DeleteCurrent(false);
    } catch (const std::exception& error) {
      SrvDSLog().Write(error.what());
    }
    FCreatedObject.reset();
  }
  // A dropped object takes its own values with it; what the modification changed on other
  // objects is put back after it is gone, as its going changes some of them back already.
  if (!apply && discard) {
    try {
      PutBackChanges(FModifyObject ? FModifyObject->ObjectID() : 0);
    } catch (const std::exception&) {
      // Here the error is kept whatever closeOnFailure says: the deletion has already been tried,
      // so the modification cannot simply go on and must be closed.
      putBackFailed = std::current_exception();
    }
  }
  // The notes go before the linking and filling below. FModifyType is still dmtNew there, and with
  // notes present RunActionOnObject would record these writes as well.
  FNotes.reset();
  if (kind == dmtNew && apply && !discard && FModifyObject) {
    // The links have to be in place before the late filling runs on the object.
    LinkNewToMasters();
    TActionObjReLateFill fill;
    fill.SetObjAddr(SrvDataAddrOf(*FModifyObject));
    TWriteBlock block(GlobalTransactionEngine(), UserNumber());
    TActionDObjSetCurrent current;
    current.SetObjAddr(SrvDataAddrOf(*FModifyObject));
    RequireSession().ExecuteAction(current);
    if (!RequireSession().ExecuteAction(fill)) RaiseError("Транзакция не исполнена");
    block.End(true);
  }
  if (apply && kind == dmtNew && !GetIsList()) FNewSingleKept = true;
  FModifyType = dmtNone;
  bool currentSet = false;
  if (apply && !discard && FModifyObject) {
    const TOMDObjAddr* current = GetCurrentAddr();
    // The current object is set only when it really changes. currentSet then tells the end of the
    // method that the slaves need no second notice.
    if (!current || current->ObjectID() != FModifyObject->ObjectID()) {
      std::unique_ptr<TOMDObjAddr> placed;
      if (kind == dmtNew) {
        // Only a new object needs its array element looked up; an edited one already carries the
        // address it was opened with.
        TReadBlock block(GlobalTransactionEngine(), UserNumber());
        placed = WithElement(*FModifyObject);
      } else {
        placed = SrvReqCopy(FModifyObject.get());
      }
      SetCurrentObjAddr(std::move(placed));
      currentSet = true;
    }
  } else if (discard) {
    ClearCurrent();
  }
  if (apply) {
    if (TDSGroup* group = Group()) {
      for (int id = 1; id <= group->GetCount(); ++id) {
        auto* other = dynamic_cast<TSrvDataSource*>(group->GetSource(id));
        if (!other || other == this) continue;
        try {
          other->CheckChanged();
        } catch (const std::exception&) {
          // The others' change test decides nothing here.
        }
      }
    }
  }
  // Done on apply and on cancel: in both cases rows may have come, gone or changed their place.
  if (GetIsList()) ResetList();
  // After a cancel the slaves are told in any case, as the values they depend on may have been put
  // back. After an apply they are told here only if the current object did not change above.
  if (!apply || !currentSet) {
    for (int i = 0; i < SlaveLinks().Count(); ++i) {
      if (TDSLink* link = SlaveLinks().GetLink(i)) link->NotifyMasterMoved();
    }
  }
  FModifyObject.reset();
  // Raised only now, when the data source is out of the modification and the slaves know about it.
  if (putBackFailed) std::rethrow_exception(putBackFailed);
}

// Runs on apply, for the links CreateObject had to pass over. A modification started unlinked
// writes none.
void TSrvDataSource::LinkNewToMasters() {
  if (FModifyUnlinked || !TOMAddr::IsValid(FModifyObject.get())) return;
  // A new object whose end of the relation is a list cannot name its master object itself (the
  // list end is not written): the master's own end of the relation, when it holds one object and
  // is still empty, is set to the new object instead. A single end was written at the start.
  for (int i = 0; i < MasterLinks().Count(); ++i) {
    TDSLink* link = MasterLinks().GetLink(i);
    if (!link) continue;
    const TOMAttrAddr* back = link->GetSlaveRefAddr();
    const TOMAttrAddr* reference = link->GetMasterRefAddr();
    TOMDObjAddr* master = link->GetMasterObject();
    if (!back || !reference || !TOMAddr::IsValid(master)) continue;
    TAttr* side = SrvResolveAttr(*back);
    if (!side || !side->IsList()) continue;
    if (TDSAttrOption* option = AttrOptions().FindOption(back); option && option->NoLinkInit())
      continue;
    TOMAttr* own = DSAttrOf(reference);
    TOMAttr* other = DSAttrOf(back);
    // Both references must be the two ends of one relation, and the master's end must hold a
    // single object; otherwise the write would change an attribute unrelated to this link.
    if (!own || !other || !own->IsRelationOut() || !own->IsSingleObjectAttr() ||
        own->OppositeAttr() != other)
      continue;
    std::unique_ptr<TOMValue> held = GetAttrValue(*reference, 0, master);
    // A master that already names an object keeps it; the new object does not push it out.
    if (held && !held->IsEmpty()) continue;
    // The object written to is the master, while the value is the address of the new object.
    WriteValue(*reference, &FModifyObject->DataAddr(), 0, master);
  }
}

// Gives a copy of the address with the number of the array element that holds the object in its
// owner, or the unchanged copy when that cannot be found. The callers open a read block around it,
// since the object is read.
std::unique_ptr<TOMDObjAddr> TSrvDataSource::WithElement(const TOMDObjAddr& object) {
  std::unique_ptr<TOMDObjAddr> result = SrvReqCopy(&object);
  auto* data = dynamic_cast<TAtomDataAddr*>(&result->DataAddr());
  if (!data || data->GetIDE() != 0) return result;
  // The link the list was built on comes first; the active master link stands in only when there
  // is none.
  TDSLink* link = FListLink ? FListLink : GetActiveMasterLink();
  const TOMAttrAddr* reference = link ? link->GetMasterRefAddr() : nullptr;
  const TOMAttrAddr* back = link ? link->GetSlaveRefAddr() : nullptr;
  const TOMDObjAddr* owner = link ? link->GetMasterObject() : nullptr;
  if (!reference || !back || !TOMAddr::IsValid(owner)) return result;
  TAttr* array = SrvResolveAttr(*reference);
  TAttr* side = SrvResolveAttr(*back);
  // An element exists only when the owner's reference is an array, and only a one-step reference
  // back can be read straight from the object.
  if (!array || !array->IsArray() || !side || back->StepCount() != 1) return result;
  std::unique_ptr<TStructVal> made = TStructVal::CreateByID(object.ObjectID());
  if (!made || !made->Type || !made->Type->HasIDA(side->IDA)) return result;
  // The element of the owner's array whose reference, seen from the new object, is the owner:
  // an array on the new object's side holds it at that element, a single one carries the
  // element in the address it holds.
  for (std::int32_t element = 1; element <= array->ElementCount; ++element) {
    std::unique_ptr<TCustomVal> value;
    try {
      value = made->ReadAttr(side->IDA, side->IsArray() ? static_cast<std::uint32_t>(element) : 0);
    } catch (const std::exception&) {
      continue;
    }
    auto* held = dynamic_cast<TAtomDataAddr*>(AtomOf(value.get()));
    // With three elements and an array on the new object's side, an owner found at element 2 gives
    // 2. A single reference is read with element 0 each time, and the element stored in its
    // address must equal the number being tried.
    if (!held || held->GetObjectID() != owner->ObjectID()) continue;
    if (!side->IsArray() && held->GetIDE() != static_cast<std::uint32_t>(element)) continue;
    data->SetIDE(static_cast<std::uint32_t>(element));
    break;
  }
  return result;
}

void TSrvDataSource::DeleteCurrent(bool checkOthers) {
  const TOMDObjAddr* current = GetCurrentAddr();
  if (!TOMAddr::IsValid(current)) RaiseError("Текущий объект не определен");
  // Copied before anything is deleted: the current address is borrowed and is replaced further
  // down.
  std::unique_ptr<TOMDObjAddr> deleted = SrvReqCopy(current);
  {
    TWriteBlock block(GlobalTransactionEngine(), UserNumber());
    TActionDObjDelete action;
    action.SetObjAddr(SrvDataAddrOf(*deleted));
    bool done = false;
    try {
      done = RequireSession().ExecuteAction(action);
    } catch (const ETransactError& error) {
      SrvDSLog().Write(std::string("SC_ServerDS: транзакционная ошибка: ") + error.Message);
      throw;
    }
    // Leaving by an error here skips End(true), and the current object, the list and the slaves
    // stay as they were.
    if (!done) RaiseError("Объект не может быть удален");
    block.End(true);
  }
  std::unique_ptr<TOMDObjAddr> next;
  const auto& window = LastWindow();
  const int rows = static_cast<int>(window.size());
  const int index = Selection().CurrentIndex;
  // Picks the neighbour from the window sent last. With five rows and index 2 the row at 3 becomes
  // current; with index 4 it is the row at 3 again, before the deleted one. A window of one row,
  // or a data source that is not a list, leaves no current object.
  if (GetIsList() && rows >= 2 && index >= 0 && index < rows) {
    if (index + 1 < rows) {
      next = SrvReqCopy(window[static_cast<std::size_t>(index + 1)].get());
    } else {
      next = SrvReqCopy(window[static_cast<std::size_t>(index - 1)].get());
    }
  }
  if (next) {
    // The neighbour was copied out of the window above, so it does not depend on the list that is
    // reset below.
    SetCurrentObjAddr(std::move(next));
  } else {
    ClearCurrent();
    UpdateSlaves();
  }
  if (GetIsList()) ResetList();
  if (checkOthers) {
    if (TDSGroup* group = Group()) {
      for (int id = 1; id <= group->GetCount(); ++id) {
        auto* other = dynamic_cast<TSrvDataSource*>(group->GetSource(id));
        if (other && other != this) other->CheckChanged();
      }
    }
  }
}

// Reads the version kept in the header of a stored object, in the state the session has open.
// Outside a block, for number 0 and for an object that no longer exists the answer is 0, so a
// deletion shows as a change against any version kept before.
std::uint32_t TSrvDataSource::RecordVersion(std::uint32_t id) {
  TSessionContext* ctx = CurrentSessionContext();
  TState2* state = ctx ? ctx->GetOpenState() : nullptr;
  if (!state || id == 0 || !state->ObjExists(id)) return 0;
  TObjAccess2Ptr access = state->ObjGet(id);
  return access ? ObjHeaderDBV(access->GetObj()) : 0;
}

// A list with a record of its own changes its own version. Any other list is taken to change with
// its owner, whose version is given instead; with neither the answer is 0.
std::uint32_t TSrvDataSource::ListVersion() {
  if (auto* outer = dynamic_cast<TOuterListVal*>(FList.get()); outer && outer->IDL != 0)
    return RecordVersion(outer->IDL);
  return FOwner ? RecordVersion(FOwner->ObjectID()) : 0;
}

// Remembers what CheckChanged will compare with. FWindowVersions runs parallel to FLastWindow: the
// version at place i belongs to the row at place i, so both have to be filled together.
void TSrvDataSource::KeepVersions() {
  FWindowVersions.clear();
  if (GetIsList()) {
    // Called while the window is built: the list is open in the window's read block.
    FListVersion = FList ? ListVersion() : 0;
    for (const auto& row : FLastWindow) FWindowVersions.push_back(RecordVersion(row->ObjectID()));
    return;
  }
  // A data source with a single object is watched as a window of one row. Without a valid object
  // both lists stay empty, and CheckChanged finds nothing to compare.
  FLastWindow.clear();
  const TOMDObjAddr* current = GetCurrentAddr();
  if (!TOMAddr::IsValid(current) || !HasGlobalTransactionEngine()) return;
  TReadBlock block(GlobalTransactionEngine(), UserNumber());
  FLastWindow.push_back(SrvReqCopy(current));
  FWindowVersions.push_back(RecordVersion(current->ObjectID()));
}

void TSrvDataSource::CheckChanged() {
  // While a modification runs the data source is not put in the queue; EndModify resets its list
  // at the end.
  if (FModifyType != dmtNone) return;
  TDSSrvGroup* group = SrvGroup();
  if (!group) return;
  bool changed = false;
  try {
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    if (FilterFlags() != 0) {
      // A filtered list cannot tell cheaply whether other rows now pass: it is built again,
      // unless its builds have been too slow to repeat on every change elsewhere.
      const std::uint64_t average =
          (std::uint64_t{FRingMs[0]} + FRingMs[1] + FRingMs[2]) / 3;
      // Builds of 30, 40 and 50 ms average 40, so a limit of 50 allows another build and a limit
      // of 30 does not. A negative setting counts as 0. The sum is taken in 64 bits so that three
      // large values cannot overflow.
      changed = average <= static_cast<std::uint64_t>(std::max(GlobalInfo().DSSyncFilterMaxTime(), 0));
    } else if (GetIsList()) {
      // The list is opened only to read its version and is closed on both ways out, as an open
      // count left behind would keep it from being reset later.
      OpenList(false);
      std::uint32_t version = 0;
      try {
        version = ListVersion();
      } catch (...) {
        CloseList();
        throw;
      }
      CloseList();
      changed = version != FListVersion;
    } else {
      // Stops at the first row whose version differs. A row without a kept version is compared
      // with 0.
      for (std::size_t i = 0; i < FLastWindow.size() && !changed; ++i) {
        const std::uint32_t kept = i < FWindowVersions.size() ? FWindowVersions[i] : 0;
        changed = RecordVersion(FLastWindow[i]->ObjectID()) != kept;
      }
    }
  } catch (const std::exception& error) {
    // What cannot be compared is read again: the client then sees the list as it now is, or
    // the error.
    SrvDSLog().Write(error.what());
    changed = true;
  }
  // Only queues the data source; its selection is built when the group goes through its changed
  // ones in BuildChanged.
  if (changed) group->AddChanged(this);
}

// --- recalculation ---------------------------------------------------------------------------------

void TSrvDataSource::Recalculate(std::int32_t kind, const TOMAttrAddr& address) {
  if (FModifyType != dmtNone) RaiseError("При модификации недопустимо исполнение");
  // Kind 2 recalculates the attribute for the objects of the list. Without a list it becomes kind
  // 1, which works on the current object, while kind 0 runs TActionBlinkValue on it.
  if (kind == 2 && !GetIsList()) kind = 1;
  if (kind < 0 || kind > 2) RaiseError("Неподдерживаемый тип пересчета");
  TAttr* attr = SrvResolveAttr(address);
  if (!attr) RaiseError("Атрибут не найден");
  std::unique_ptr<TActionAttrOfObjectCustom> action;
  if (kind == 2) {
    std::unique_ptr<TOMDObjAddr> owner;
    std::vector<std::uint16_t> idas;
    std::vector<std::uint32_t> elems;
    std::int32_t narrowTo = 0;
    {
      TReadBlock block(GlobalTransactionEngine(), UserNumber());
      TDSLink* link = ChooseListLink();
      const TOMAttrAddr* reference = link ? link->GetMasterRefAddr() : nullptr;
      if (!reference || reference->StepCount() < 1) RaiseError("Не удалось получить список объектов");
      // Without a list owner there is nothing to recalculate.
      if (!TOMAddr::IsValid(link->GetMasterObject())) return;
      // Copied because it is used after the read block has closed.
      owner = SrvReqCopy(link->GetMasterObject());
      // From the owner through the reference (with its element) to the attribute.
      for (const TOMAttrAddr* part : {reference, &address}) {
        // Joins the two paths into one. A reference through attribute 5, element 2, and an address
        // of attribute 9 give the numbers 5, 9 with the elements 2, 0.
        for (int n = 1; n <= part->StepCount(); ++n) {
          const TOMPathStep step = part->StepAt(n);
          if (step.IDA < 1 || step.IDA > 0xFFFF) RaiseErrorFmt("неверный номер атрибута: %d", {step.IDA});
          idas.push_back(static_cast<std::uint16_t>(step.IDA));
          elems.push_back(static_cast<std::uint32_t>(std::max(step.Elem, 0)));
        }
      }
      // Two steps mean one for the reference and one for the attribute, since each part has at
      // least one. Longer paths are not narrowed.
      if (idas.size() == 2) {
        // The reference leads to an ancestor of the data source's class: only objects of the
        // data source's class are recalculated.
        TDeclaration& decl = SrvDecl();
        TType* refClass = decl.Types->HasIDT(reference->IDT) ? decl.TypeByIDT(reference->IDT) : nullptr;
        TAttr* first = refClass && refClass->HasIDA(idas[0]) ? refClass->AttrByIDAOrNil(idas[0]) : nullptr;
        TType* valueType = first ? first->ValueType() : nullptr;
        const TOMTypeAddr* own = GetClassAddr();
        TType* mine = own && decl.Types->HasIDT(own->IDT) ? decl.TypeByIDT(own->IDT) : nullptr;
        // Set only for a true descendant: when both classes are the same, narrowTo stays 0 and no
        // narrowing is asked for.
        if (valueType && mine && mine != valueType && mine->ISA(valueType)) narrowTo = mine->IDT;
      }
    }
    auto recalc = std::make_unique<TActionRecalcPath>();
    recalc->SetObjAddr(SrvDataAddrOf(*owner));
    recalc->SetAttrPath(TAtomPath::CreateFromArrays(idas, elems));
    recalc->Mode = narrowTo;
    action = std::move(recalc);
  } else {
    const TOMDObjAddr* current = GetCurrentAddr();
    // As in the list case, nothing to work on is not an error.
    if (!TOMAddr::IsValid(current)) return;
    if (kind == 0) {
      action = std::make_unique<TActionBlinkValue>();
    } else {
      action = std::make_unique<TActionRecalc2>();
    }
    action->SetObjAddr(SrvDataAddrOf(*current));
    action->SetAttrPath(SrvWritePath(address, *attr));
  }
  // The read block of the list case is closed by now, so the write block is not opened inside it.
  TWriteBlock block(GlobalTransactionEngine(), UserNumber());
  bool done = false;
  try {
    done = RequireSession().ExecuteAction(*action);
  } catch (const ETransactError& error) {
    SrvDSLog().Write(std::string("SC_ServerDS: транзакционная ошибка: ") + error.Message);
    throw;
  }
  if (!done) RaiseError("Транзакция не исполнена");
  block.End(true);
}

// --- the state tree --------------------------------------------------------------------------------

namespace {

// Writes a level and closes it also when what is inside fails: the tree stays readable and the
// failure is logged.
template <class F>
void SrvStateLevel(TStrTreeWrite& tree, std::string_view name, std::string_view value, F&& body) {
  tree.WritePair(name, value);
  tree.BeginLevel();
  try {
    body();
  } catch (const std::exception& error) {
    SrvDSLog().Write(error.what());
  }
  // Reached after a failing body too, so each BeginLevel has its EndLevel and the levels that
  // follow keep their depth.
  tree.EndLevel();
}

// The text the state tree shows for an attribute's value.
std::string SrvStateValueText(TCustomVal* value) {
  // The tests go from the special to the general: a list shows only its length, a reference its
  // object, anything else its text. A reference whose object number is 0 is shown like no value at
  // all.
  if (!value) return "nil";
  if (auto* list = dynamic_cast<TListVal*>(value)) return plat::Format("List of %d elem", {list->Count()});
  if (auto* address = dynamic_cast<TAtomDataAddr*>(AtomOf(value))) {
    if (address->GetObjectID() == 0) return "nil";
    std::string className, caption;
    try {
      std::unique_ptr<TStructVal> target = TStructVal::CreateByAddr(*address);
      // The class name is stored before the caption is read, so a failure in the caption still
      // leaves the class in the text.
      if (target && target->Type) className = target->Type->Name;
      if (target) caption = target->GetCaptionText();
    } catch (const std::exception&) {
      // A referenced object that cannot be read shows its number only.
    }
    return plat::Format("IDO: %d, Class: %s, Name: %s",
                        {static_cast<std::int32_t>(address->GetObjectID()), className, caption});
  }
  std::string text = TCustomVal::GetText(value);
  // An empty text is written as one blank, which keeps it apart from "nil".
  return text.empty() ? std::string(" ") : text;
}

}  // namespace

void TSrvDataSource::WriteCurObject(TStrTreeWrite& tree) {
  // Needs the read block that GetStateTree holds. The returns inside leave only the body of the
  // level, so an object that cannot be read gives a short level and the rest of the tree follows.
  SrvStateLevel(tree, "CurObject", "", [&] {
    const TOMDObjAddr* acting = ActingAddr();
    if (!TOMAddr::IsValid(acting)) return;
    tree.WritePair("Addr", acting->ToText());
    std::unique_ptr<TStructVal> object = TStructVal::CreateByID(acting->ObjectID());
    if (!object || !object->Type) return;
    TType* type = object->Type;
    tree.WritePair("Type", plat::Format("%s(%d)", {type->Name, type->IDT}));
    SrvStateLevel(tree, "Attrs", "", [&] {
      for (std::int32_t ida = 1; ida <= type->AttrCount(); ++ida) {
        // Attribute numbers may have gaps; these are passed over, and the numbers shown remain the
        // real ones.
        if (type->Attrs->IsHole(ida)) continue;
        TAttr* attr = type->AttrByIDAOrNil(ida);
        if (!attr) continue;
        const std::string name = plat::Format("%d. %s", {ida, attr->GetDisplayName()});
        TOMAttrAddr address(type->IDT, ida, 0);
        if (DSIsRelationOfKind(DSAttrOf(&address), rkEmbedding)) {
          tree.WritePair(name, "[embedding]");
          continue;
        }
        std::unique_ptr<TCustomVal> value;
        // An attribute that cannot be read appears as "nil" and does not cost the attributes after
        // it.
        try {
          value = object->ReadAttr(ida, 0);
        } catch (const std::exception&) {
          value.reset();
        }
        tree.WritePair(name, SrvStateValueText(value.get()));
      }
    });
  });
}

void TSrvDataSource::WriteListState(TStrTreeWrite& tree) {
  // Shows what is held at the moment, so it also works after a failed opening: missing parts are
  // left out and a missing list counts 0.
  SrvStateLevel(tree, "List", "", [&] {
    if (FOwner) tree.WritePair("Object", FOwner->ToText());
    if (FListLink && FListLink->GetMasterRefAddr())
      tree.WritePair("RefAttrAddr", FListLink->GetMasterRefAddr()->ToText());
    if (FListPath) {
      // The list path in the owner's own class, which may descend from the reference's class.
      std::unique_ptr<TOMAttrAddr> real = CloneOMAddr(FListPath.get());
      // The change is made on a clone; the path the data source works with keeps its class.
      if (FOwner) {
        if (TType* ownerClass = ReadObjectClass(*FOwner)) real->IDT = ownerClass->IDT;
      }
      tree.WritePair("RealListAttrAddr", real->ToText());
    }
    tree.WritePair("Count", std::to_string(FList ? FList->Count() : 0));
    SrvStateLevel(tree, "Filters", "", [&] {
      const std::uint8_t flags = FilterFlags();
      if ((flags & kDSFilterClass) && FNarrowClass)
        tree.WritePair("Class", TOMTypeAddr(FNarrowClass->IDT).ToText());
      if (flags & kDSFilterUser) tree.WritePair("User", UserFilter()->Text());
      for (int slot = 0; slot < static_cast<int>(FExtraFilters.size()); ++slot) {
        if (TDSFilter* filter = ExtraFilter(slot)) tree.WritePair("Dynamic", filter->Text());
      }
      // Each outside describer may add several lines, or none; every line becomes an entry of its
      // own.
      std::vector<std::string> lines;
      for (const auto& describe : ExternalFilterDescription) {
        if (describe) describe(lines);
      }
      for (const std::string& line : lines) tree.WritePair("External", line);
    });
  });
}

PCell TSrvDataSource::GetStateTree() {
  TStrTreeWrite tree;
  static const char* const kinds[] = {"dmtNone", "dmtEdit", "dmtNew"};
  const int kind = static_cast<int>(FModifyType);
  // A value outside the table is shown as the first name instead of reading past the array.
  tree.WritePair("ModifyType", kind >= 0 && kind <= 2 ? kinds[kind] : kinds[0]);
  TReadBlock block(GlobalTransactionEngine(), UserNumber());
  // Remembers whether OpenList succeeded: CloseList may run only then, or the open count would be
  // lowered once too often.
  bool opened = false;
  if (GetIsList()) {
    try {
      OpenList(false);
      opened = true;
    } catch (const std::exception& error) {
      // The tree still tells what is known.
      SrvDSLog().Write(error.what());
    }
  }
  WriteCurObject(tree);
  if (GetIsList()) WriteListState(tree);
  if (opened) CloseList();
  return tree.TakeCell();
}

}  // namespace kr
