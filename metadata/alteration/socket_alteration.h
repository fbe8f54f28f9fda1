// Socket alteration helpers: the place of a socket by identifiers, the source-socket test and the
// socket record comparison. The socket operations themselves are members of
// TMetaStructAlteration (struct_alteration.h) and live in socket_alteration.cpp.
//
// Activity: every incoming source socket has an inactive flag in its slot (bit 0 of the slot
// flags, the bit the socket iterators' mask 1 passes over); the data engine takes parameters
// only from active sockets. The alteration keeps the flags consistent, deferring the
// recalculation while the activity lock is held. Whether a source fits its parameter is asked of
// the functional declarations through the hook of struct_alteration_hook.h.
#pragma once

#include <cstdint>
#include <memory>

#include "metadata/model/decl_socket.h"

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

}  // namespace kr
