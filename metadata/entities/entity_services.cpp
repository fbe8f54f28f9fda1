/*
 * Connects the constructor's rules to the editable entities. A socket named by its three ids is
 * looked up in the constructor's alteration, then either wrapped as an owned, editable connection
 * or, for an old grouping, read, deleted and saved again in the new form. The service object keeps
 * no state of its own, so everything it changes lies in the constructor it is handed.
 */
#include "metadata/entities/entity_services.h"

#include <vector>

#include "foundation/base/errors.h"
#include "metadata/entities/edit_entities.h"
#include "metadata/entities/edit_sortings.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/source_connections.h"

namespace kr {

namespace {

// A loaded connection entity, owned, seen through what the constructor's rules read and change.
class TConnectionEditor : public TConnectionView {
 public:
  // The base is initialised before the member, so *connection is still valid here and the pointer
  // is moved only afterwards.
  explicit TConnectionEditor(std::unique_ptr<TConnection> connection)
      : TConnectionView(*connection), FConnection(std::move(connection)) {}

 private:
  std::unique_ptr<TConnection> FConnection;
};

std::unique_ptr<TSocketAddr> AddrOf(const TSocketPlace& place) {
  return std::make_unique<TSocketAddr>(place.IDT, place.IDA, place.IDS);
}

// The IDS under which the attribute keeps the socket; 0 when it does not.
std::int32_t IDSOf(const TAttr* attr, const TSocket* socket) {
  // Compared by address, so a socket of another attribute gives 0; a null attribute or socket
  // stops the loop before its first pass.
  for (std::int32_t ids = 1; attr && socket && ids <= attr->SocketCount(); ++ids)
    if (attr->Sockets->SocketByIDS(ids) == socket) return ids;
  return 0;
}

}  // namespace

std::unique_ptr<TEditableConnection> TEntityServices::LoadConnection(TMetaConstructor& constructor,
                                                                     const TSocketPlace& socket) {
  const TSocket* start = constructor.Alteration().SocketByIDs(socket.IDT, socket.IDA, socket.IDS);
  if (!start) RaiseError("сокет не найден");
  // An unknown socket raises, but one with either half of its Get link missing is a normal case
  // and gives null.
  if (!start->GetA || !start->GetS) return nullptr;
  return std::make_unique<TConnectionEditor>(
      std::make_unique<TConnection>(&constructor, true, AddrOf(socket)));
}

void TEntityServices::ConvertOldGrouping(TMetaConstructor& constructor,
                                         const TSocketPlace& socket) {
  TMetaStructAlteration& alt = constructor.Alteration();
  const TSocket* start = alt.SocketByIDs(socket.IDT, socket.IDA, socket.IDS);
  if (!start || start->Deleted) return;
  TGroupingVersion_Zero old(&constructor, true, AddrOf(socket));

  auto grouping = std::make_unique<TGrouping>(&constructor, false, nullptr);
  grouping->SetElemAddr(
      std::make_unique<TElemAddr>(old.Target->IDT, old.Target->IDA, old.Target->Element));
  grouping->FuncKind = old.FuncKind;
  // The routes are cloned because the old grouping owns its own through unique_ptr and is deleted
  // before the new one is saved.
  grouping->ContextRoute = TMetaRoute::Clone(old.ContextRoute.get());
  grouping->Route = TMetaRoute::Clone(old.Route.get());
  grouping->BackRoute = TMetaRoute::Clone(old.BackRoute.get());
  grouping->BackIsConstant = old.BackIsConstant;
  grouping->BackConstant = old.BackConstant;
  grouping->ConstTrueParam9 = old.ConstTrueParam9;

  TType* type = old.GetType();
  TAttr* attr = old.TargetAttr();
  // Gathered as ids before the deletion, since ParamSocket searches the target's sockets while
  // they are still in place.
  std::vector<std::int32_t> companions;
  for (std::int32_t paramNo : {6, 7, 9})
    if (std::int32_t ids = IDSOf(attr, old.ParamSocket(paramNo))) companions.push_back(ids);

  old.Delete();
  // Looked up again by id, not reused from before the deletion.
  attr = type->Attrs->AttrByIDA(socket.IDA);
  for (std::int32_t ids : companions) {
    const TSocket* companion = attr->Sockets->SocketByIDS(ids);
    // A companion that shared the old grouping's conglomerate is already deleted by now and is
    // skipped.
    if (companion && !companion->Deleted) alt.DeleteSocket(type, attr->IDA, ids, false);
  }
  grouping->Save();
}

void TEntityServices::RestoreTriggersFor(std::uint8_t kind, std::uint8_t direction,
                                         std::uint8_t& deleteRestore,
                                         std::uint8_t& lackRestore) const {
  deleteRestore = DeleteRestoreTriggerFor(kind, direction);
  lackRestore = LackRestoreTriggerFor(kind, direction);
}

void TEntityServices::CorrectAllFuncs(TMetaConstructor& constructor) {
  // The list is requested once, before the first correction runs.
  for (const TSocketPlace& place : constructor.ListFuncCorrections())
    constructor.CorrectFunc(place.IDT, place.IDA, place.IDS);
}

TMetaEntityServices& BuiltinEntityServices() {
  static TEntityServices services;
  return services;
}

}  // namespace kr
