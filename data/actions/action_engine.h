// The data engine's object operations as the transaction actions call them. Each action's Execute
// reaches the engine of the thread's session and calls one of these; the engine does the work and
// propagates it. The engine implements this beside the session's view of it
// (TSessionDataEngine), so an action finds it by a cross-cast of the session's engine.
#pragma once

#include <cstdint>

#include "foundation/cells/cell.h"

namespace kr {

class TAtomValue;
class TAtomPath;
class TAtomDataAddr;
class TAtomEvent;
class TStructVal;
class TOMDataAction;

class TActionEngine {
 public:
  virtual ~TActionEngine();

  // False when the current object already has this address (nothing changes); otherwise the
  // object at the address becomes current, true.
  virtual bool SetCurrentObject(const TAtomDataAddr& address) = 0;
  // A new object of the type (ido 0: a new id, else that id) becomes current; answers its id.
  virtual std::uint32_t CreateObjectOfType(std::int32_t idt, std::uint32_t ido) = 0;

  // Writes the raw value into the element the path reaches from the current object (func 0: the
  // default outgoing functional); changed tells whether the stored value changed.
  virtual void SetValueByPath(const TAtomPath& path, const void* data, std::uint32_t size,
                              std::int32_t func, bool& changed) = 0;
  // The same from the object of the address.
  virtual void SetObjAttrValue(const TAtomDataAddr& address, const TAtomPath& path,
                               std::int32_t func, std::uint32_t size, const void* data,
                               bool& changed) = 0;
  virtual void ListInsertByPath(const TAtomPath& path, const void* key, std::uint32_t keySize,
                                const void* data, std::uint32_t dataSize, std::int32_t func) = 0;
  virtual void ListDeleteByPath(const TAtomPath& path, const void* key, std::uint32_t keySize,
                                const void* data, std::uint32_t dataSize, std::int32_t func) = 0;

  // The answers below: true when something was done (the action has an effect).
  virtual bool RecalcByPath(const TAtomPath& path) = 0;
  virtual bool RecalcByAddr(const TAtomDataAddr& address, const TAtomPath& path) = 0;
  // Every object reached along the path (of the type idt or a descendant; 0 any).
  virtual void RecalcOnPath(const TAtomDataAddr& address, const TAtomPath& path,
                            std::int32_t idt) = 0;
  virtual void ClearOnPath(const TAtomDataAddr& address, const TAtomPath& path,
                           std::int32_t idt) = 0;
  // Mode 2 plain clearing, 0 the relaxed clearing of a form.
  virtual bool ClearByPath(const TAtomPath& path, std::int32_t mode) = 0;
  virtual bool BlinkValue(const TAtomDataAddr& address, const TAtomPath& path) = 0;
  virtual bool FillEmpty(const TAtomDataAddr& address, const TAtomPath& path) = 0;

  virtual void DeleteObject(const TAtomDataAddr& address, bool optional) = 0;
  virtual void RestoreObject(const TAtomDataAddr& address) = 0;
  virtual void DestroyObject(const TAtomDataAddr& address) = 0;
  // Runs the triggers of deletion (deleted true) or restore.
  virtual void ApplyObjectState(const TAtomDataAddr& address, bool deleted) = 0;
  virtual void LateFillObject(const TAtomDataAddr& address) = 0;
  // Initialises every attribute of the object value (not taken over).
  virtual void InitObject(TStructVal* object) = 0;
  // Final release of the object's records; the action is the one asking.
  virtual void DisappearObject(std::uint32_t ido, TOMDataAction& action) = 0;

  // On the current object, without a modification.
  virtual void SetValueStateCur(std::int32_t ida, std::int32_t element, std::uint8_t state) = 0;
  virtual void ClearElement(std::int32_t ida, std::int32_t element, const TAtomValue* key,
                            const TAtomValue* data) = 0;

  // The compressed metadata image (not taken over) written into the data.
  virtual void InitMetaData(PConstCell image, std::uint32_t size) = 0;
  virtual void InitSuperObject() = 0;
  // The operation without implementation: raises "пусто". Period closing calls it.
  virtual void EmptyOperation() = 0;
};

// The engine of the thread's session. No session raises "Нет текущей сессии данных", a session
// whose engine runs no actions "Сессия данных не связана с движком данных".
TActionEngine& CurrentActionEngine();

}  // namespace kr
