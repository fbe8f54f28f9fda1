// The base of the data objects that are bound to one stored object of the current session's
// object service, and the cursor over an opened object's cell tree.
//
// Storage lies below the data layer, so the current session is reached through an opener that
// the data layer's session installs for its thread: it opens an object by id through the
// session's object service and state.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/cells/cell.h"
#include "storage/service/object_service.h"

namespace kr {

// Opens the object with the id in the calling thread's current session.
using TSessionObjOpener = std::function<TObjAccess2Ptr(TObjId)>;
// Installs the calling thread's opener (an empty one: no session) and answers the previous one.
TSessionObjOpener SetSessionObjOpener(TSessionObjOpener opener);

class TDObjCustom {
 public:
  TDObjCustom() = default;
  // Gives a kept object access back.
  virtual ~TDObjCustom();
  TDObjCustom(const TDObjCustom&) = delete;
  TDObjCustom& operator=(const TDObjCustom&) = delete;

  // Opens the object through the current session and keeps the access; nothing when attached.
  // Without a session raises "Нет текущей сессии данных".
  virtual void Attach(TObjId id);
  // Gives the access back to its service; nothing when not attached.
  virtual void Detach();

  TObjAccess2Ptr Access;  // nil while detached
};

// A cursor over the cell tree of one opened object access (not owned). The current node is the
// tree's root.
class THDSPoint {
 public:
  explicit THDSPoint(TObjAccess2* access) : Access(access) {}
  virtual ~THDSPoint() = default;
  THDSPoint(const THDSPoint&) = delete;
  THDSPoint& operator=(const THDSPoint&) = delete;

  // The current node's cell, or nil.
  PCell CurrentCell() const;
  // The data of the current node's cell and its size; nil and 0 without a node or for an empty
  // one.
  const std::uint8_t* GetData(std::uint32_t* size = nullptr) const;

  TObjAccess2* Access;
};

class HDSPService : public THDSPoint {
 public:
  using THDSPoint::THDSPoint;

  // Marks the access modified (BeginModify), then replaces the current node's cell with a new
  // cell of the same kind (raw without a node) holding the bytes; the old cell is freed.
  virtual void SetData(const void* bytes, std::uint32_t size);
};

}  // namespace kr
