// The socket operations of the structure alteration: creation and change, keeping socket ids
// aligned over a type family, inheritance and the marking of new sockets (TSocketAlteration);
// besides them the place of a socket by identifiers, the source-socket test and the socket record
// comparison. TMetaStructAlteration (struct_alteration.h) forwards its members of the same names
// here. The activity of sources is in socket_activity.h, the data-source chains in
// socket_chains.h.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "metadata/alteration/alteration_topic.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"

namespace kr {

// A socket addressed by identifiers (type, attribute, socket); stays valid while the alteration
// replaces entity objects.
struct TSocketPlace {
  std::int32_t IDT = 0;
  std::int32_t IDA = 0;
  std::int32_t IDS = 0;
  bool operator==(const TSocketPlace&) const = default;
};

// The slot-flag bit of an inactive source socket.
inline constexpr std::uint8_t SocketInactiveFlag = 0x01;

// Not nil, kind main or constant, vector in.
bool IsSourceSocket(const TSocket* socket);
// A detached copy of the socket's editable state (no slot, no UID change).
std::unique_ptr<TSocket> ReadSocketRecord(const TSocket& socket);
bool SocketPropsDiffer(const TSocket& record, const TSocket& socket);
// Writes the record's editable state into the socket, keeping its UID, CID and IDS.
void WriteSocketRecord(const TSocket& record, TSocket& socket);

// The sockets marked as new while marking is on (nested begin and end); kept by the alteration.
struct TSocketMarking {
  std::int32_t Depth = 0;
  std::vector<TSocket*> Marked;  // not owned
};

// Made for one call of the alteration, with the alteration's marking state.
class TSocketAlteration : public TAlterationTopic {
 public:
  TSocketAlteration(TMetaStructAlteration& alteration, TSocketMarking& marking)
      : TAlterationTopic(alteration), FMarking(marking) {}

  std::int32_t CreateSocket(std::int32_t idt, std::int32_t ida, const TSocket& record,
                            std::int32_t ids);
  void ChangeSocketProps(std::int32_t idt, std::int32_t ida, std::int32_t ids,
                         const TSocket& record);
  void DeleteSocket(TType* type, std::int32_t ida, std::int32_t ids, bool keepConglomerate);
  std::int32_t MaxSocketCount(const TType* type, std::int32_t ida) const;
  void EnsureSocketCapacity(TType* type, std::int32_t ida, std::int32_t count);
  bool InheritSocketSlot(TType* source, TType* descendant, std::int32_t ida, std::int32_t ids);
  void InheritSocket(TType* source, TType* descendant, std::int32_t ida, std::int32_t ids);
  void InheritSocketDown(TType* type, std::int32_t ida, std::int32_t ids);
  void InheritSocketFamily(TType* source, TType* descendant, std::int32_t ida, std::int32_t ids);
  void InheritSockets(TType* ancestor, TType* type, std::int32_t ida);
  void SocketOwnerGroup(TType* type, std::int32_t ida, std::int32_t ids, TTypeList& result) const;
  void RenumberSocketGroups(TTypeList& list, TType* type, std::int32_t ida, std::int32_t ids,
                            TType* other);
  void MoveSocket(TType* type, std::int32_t ida, std::int32_t oldIDS, std::int32_t newIDS);
  void HoleSocket(TType* type, std::int32_t ida, std::int32_t ids);
  void MoveAttrSockets(TType* type, std::int32_t from, std::int32_t to);
  void ExtractAncestorSocket(TType* type, TType* ancestor, std::int32_t ida, std::int32_t ids);
  void BeginSocketMarking();
  void EndSocketMarking();
  void MarkNewSocket(TSocket* socket);

 private:
  TSocketMarking& FMarking;
};

}  // namespace kr
