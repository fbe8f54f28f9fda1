// Hierarchical data points: the cursor through which the data layer reads and writes the cell
// tree of an object, of a stored transaction, of a tuple row or of a list kept in an object, and
// the base of the data objects bound to one stored object of the current session.
//
// HDS tree: a cell tree (kind 100) read as a tree of numbered nodes. Its user-data cell is the
// tree header: 32 bytes for an object (the object header of object_service.h), 20 for a stored
// transaction, none for a scratch tree. A node is addressed by a route of 1-based child numbers
// (the empty route is the root) and is
//   absent     no cell at the route                 reads as flags 0x00
//   container  a NODE cell; slot N is child N       reads as flags 0x01, whatever it holds
//   data node  a cell of any other kind: its bytes are the node's data, its kind byte the flags
// Flags byte of a data node:
//   bits 0-1  data state: 0 absent, 1 value, 2 nil (no bytes), 3 modifier reference (4 bytes)
//   bit 2     spare flag
//   bit 3     hidden
//   bit 4     recalculation needed
//   bits 5-7  zero (a flag write keeps them zero, so that no data node ever reads as a NODE)
// Writing below a data node replaces it by a container; missing containers on the way are made
// and narrow ones widened. A container has no flags byte of its own: a flag or data-state write
// aimed at a container leaves it as it is (its children are never lost), and it keeps reading
// 0x01. Writing data at a container's route replaces it by the data node.
//
// Storage lies below the data layer, so the current session is reached through an opener that
// the data layer's session installs for its thread (SetSessionObjOpener).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/route.h"
#include "storage/service/object_service.h"

namespace kr {

// --- The session's objects ----------------------------------------------------------------------

// What the data layer's session gives to storage: its current open state, and objects opened in
// it. Installed per thread by the session that becomes current.
class TSessionObjOpener {
 public:
  virtual ~TSessionObjOpener();
  // The session's current open state (read, write or temporary); nil when it has none.
  virtual TState2* OpenState() = 0;
  // The object with the id in the open state (the state's service's ObjGet). Without an open
  // state raises "Нет текущей сессии данных".
  virtual TObjAccess2Ptr ObjGet(TObjId id);
};

// Installs the calling thread's opener (nil: no session; not owned) and answers the previous one.
TSessionObjOpener* SetSessionObjOpener(TSessionObjOpener* opener);
// The calling thread's opener; nil when none is installed.
TSessionObjOpener* SessionObjOpener();

// Opens the object by id in the current session, checked: without an opener raises
// "Нет текущей сессии данных"; an access without an object tree "Объект по IDO=%d не получен.
// OA.Obj = nil"; an object whose header names another id "Объектная модель по ID получила
// объект с другим ID.".
TObjAccess2Ptr OpenSessionObject(TObjId id);
// Makes a new object in the current session's write state (any other state fails the type
// check): with an id the state's id counter is advanced to it, else the state hands out one; the
// state stores a new record with a zeroed 32-byte header holding the id and the IDT. Answers the
// id.
TObjId NewSessionObject(std::int32_t idt, TObjId id);

// --- Points -------------------------------------------------------------------------------------

// Data states and flag bits of a node.
inline constexpr std::uint8_t kDataStateAbsent = 0;
inline constexpr std::uint8_t kDataStateValue = 1;
inline constexpr std::uint8_t kDataStateNil = 2;
inline constexpr std::uint8_t kDataStateModifier = 3;
inline constexpr std::uint8_t kNodeSpareFlag = 0x04;
inline constexpr std::uint8_t kNodeHiddenFlag = 0x08;
inline constexpr std::uint8_t kNodeRecalcFlag = 0x10;
inline constexpr std::uint8_t kNodeFlagMask = 0x1F;

class THDSPoint {
 public:
  THDSPoint();
  virtual ~THDSPoint();
  THDSPoint(const THDSPoint&) = delete;
  THDSPoint& operator=(const THDSPoint&) = delete;

  // The tree header seen as the 32-byte object header / the 20-byte transaction header; nil
  // when the tree's header is shorter.
  virtual std::uint8_t* GetHeaderData();
  virtual std::uint8_t* GetShortHeaderData();
  virtual void SetTree(PCellTree tree) = 0;
  // The cell tree the point works on (nil when none).
  virtual PCellTree GetTree() = 0;
  // The value cache kept with the opened object; nil in the base.
  virtual TObject* GetObjectCache() { return nullptr; }
  // Takes the cache over; the base frees it and raises "не поддерживается".
  virtual void SetObjectCache(TObject* cache);
  // Makes the tree writable; answers the point.
  virtual THDSPoint* PrepareWrite() { return this; }
  // A new point of the same class with a copy of the route (not of the saved lengths).
  virtual std::unique_ptr<THDSPoint> Clone() = 0;
  // Clone, then step a (when not 0) and step b (when not 0).
  std::unique_ptr<THDSPoint> CloneAt(std::uint32_t a, std::uint32_t b = 0);

  // Node writes at the route (see the header comment for flags).
  virtual void SetData(const void* data, std::uint32_t size);
  virtual void SetDataState(const void* data, std::uint32_t size, std::uint8_t state);
  virtual void SetFlags(std::uint8_t flags);

  // --- route and stack ---
  TConstRoute Route() const { return FRoute; }
  int RouteLen() const { return RouteLength(FRoute); }
  void Push(std::uint32_t a = 0, std::uint32_t b = 0);
  // Without a matching Push raises "THDSPoint.Pop: стек маршрутов пуст".
  void Pop();
  // Takes the route over (nil: the empty route).
  void SetRoute(TRoute route);
  void Reset();
  // Reset, then takes the route out of the variable (which becomes nil).
  void ResetTo(TRoute& route);
  int SavedCount() const { return static_cast<int>(FSaved.size()); }

  // --- node reads (at a, b: a push of the non-zero steps around the read) ---
  PCell Node();
  PCell NodeAt(std::uint32_t a, std::uint32_t b = 0);
  std::uint8_t Flags();
  std::uint8_t FlagsAt(std::uint32_t a, std::uint32_t b = 0);
  std::uint8_t DataState() { return Flags() & 3; }
  std::uint8_t DataStateAt(std::uint32_t a, std::uint32_t b = 0) { return FlagsAt(a, b) & 3; }
  bool IsHidden(std::uint32_t a = 0, std::uint32_t b = 0) { return FlagsAt(a, b) & kNodeHiddenFlag; }
  bool NeedsRecalc(std::uint32_t a = 0, std::uint32_t b = 0) { return FlagsAt(a, b) & kNodeRecalcFlag; }
  bool SpareFlag(std::uint32_t a = 0, std::uint32_t b = 0) { return FlagsAt(a, b) & kNodeSpareFlag; }
  // The node's data and size; nil and 0 when the node is absent or nil (data state 2).
  const std::uint8_t* GetData(std::uint32_t* size);
  const std::uint8_t* GetDataAt(std::uint32_t a, std::uint32_t b, std::uint32_t* size);
  // Child slots of the container at the route; 0 for an absent or data node.
  int ChildCount();
  int ChildCountAt(std::uint32_t a, std::uint32_t b = 0);

  // --- node writes at a, b ---
  void SetDataAt(std::uint32_t a, std::uint32_t b, const void* data, std::uint32_t size);
  void SetDataStateAt(std::uint32_t a, std::uint32_t b, const void* data, std::uint32_t size,
                      std::uint8_t state);
  void SetFlagsAt(std::uint32_t a, std::uint32_t b, std::uint8_t flags);
  // Read the flags at (a, b), change one field, write them back.
  void SetStateAt(std::uint32_t a, std::uint32_t b, std::uint8_t state);
  void SetHidden(std::uint32_t a, std::uint32_t b, bool flag);
  void SetNeedsRecalc(std::uint32_t a, std::uint32_t b, bool flag);
  void SetSpareFlag(std::uint32_t a, std::uint32_t b, bool flag);
  // Removes the node from its parent container (later siblings move up); nothing when absent.
  void Delete();
  void DeleteAt(std::uint32_t a);
  // Empties the node's slot (later siblings stay).
  void Clear();

  // Prepares the target for writing, clears its node, copies the source's node and everything
  // below it there (containers appear only where some data node lies below).
  static void CopyTree(THDSPoint& source, THDSPoint& target);
  // The source's node at (a, b) into the target's node.
  static void CopyFromChild(THDSPoint& source, THDSPoint& target, std::uint32_t a, std::uint32_t b);
  // The source's node into the target's node at (a, b).
  static void CopyToChild(THDSPoint& source, THDSPoint& target, std::uint32_t a, std::uint32_t b);

  // Copy the header out (zeros where the tree's header is shorter).
  void ReadObjectHeader(std::uint8_t (&header)[32]);
  void ReadShortHeader(std::uint32_t (&header)[5]);

 protected:
  // The route copied from another point.
  void CopyRouteFrom(const THDSPoint& other);

 private:
  PCellTree WritableTree();
  static void CopyNodes(THDSPoint& source, THDSPoint& target, PCellTree into);

  TRoute FRoute;
  std::vector<int> FSaved;
};

// A point on a tree held in memory, owned or borrowed.
class HDSPPtr : public THDSPoint {
 public:
  HDSPPtr(PCellTree tree, bool owns);
  ~HDSPPtr() override;
  // A new tree without header bytes / with a zeroed 20-byte header.
  static std::unique_ptr<HDSPPtr> CreateEmpty(bool owns = true);
  static std::unique_ptr<HDSPPtr> CreateWithShortHeader(bool owns = true);

  void SetTree(PCellTree tree) override;
  PCellTree GetTree() override { return FTree; }
  // The clone shares the tree and does not own it.
  std::unique_ptr<THDSPoint> Clone() override;
  // Hands the tree out; the point keeps none.
  PCellTree ExtractTree();
  bool OwnsTree() const { return FOwns; }

 private:
  PCellTree FTree = nullptr;
  bool FOwns = false;
};

// A point on one object opened in the session's object service; every write first makes the
// object writable in the state (its own copy in a write state).
class HDSPService : public THDSPoint {
 public:
  // Over an access that the point owns.
  explicit HDSPService(TObjAccess2Ptr access);
  // Over an access that someone else keeps (not released by the point).
  explicit HDSPService(TObjAccess2* borrowed);
  ~HDSPService() override;

  // Opens the object by id in the current session (OpenSessionObject).
  static std::unique_ptr<HDSPService> CreateOnID(TObjId id);
  // Opens the object of the access again (an access of its own).
  static std::unique_ptr<HDSPService> CreateOnAccess(TObjAccess2* access);
  // A new object of the type in the session's write state (NewSessionObject), opened.
  static std::unique_ptr<HDSPService> CreateNewObject(std::int32_t idt, TObjId id);

  std::uint8_t* GetHeaderData() override;
  std::uint8_t* GetShortHeaderData() override;
  // Raises "нельзя менять указатель на объект".
  void SetTree(PCellTree tree) override;
  PCellTree GetTree() override;
  TObject* GetObjectCache() override;
  // The access's slot takes the cache over (a service without such a slot drops it).
  void SetObjectCache(TObject* cache) override;
  THDSPoint* PrepareWrite() override;
  // Opens the same object again.
  std::unique_ptr<THDSPoint> Clone() override;
  void SetData(const void* data, std::uint32_t size) override;
  void SetDataState(const void* data, std::uint32_t size, std::uint8_t state) override;
  void SetFlags(std::uint8_t flags) override;

  TObjAccess2* Access() const { return FAccess; }
  TObjId ObjectID() const { return FAccess ? FAccess->GetID() : 0; }

 private:
  void BeginModify();

  TObjAccess2Ptr FOwned;
  TObjAccess2* FAccess = nullptr;
};

// --- Data objects ---------------------------------------------------------------------------------

class TDObjCustom {
 public:
  TDObjCustom() = default;
  // Gives a kept object access back.
  virtual ~TDObjCustom();
  TDObjCustom(const TDObjCustom&) = delete;
  TDObjCustom& operator=(const TDObjCustom&) = delete;

  // Raises "AIDO = ni" for id 0, else attaches.
  virtual void Create(TObjId id);
  // Makes a new object of the type in the session's write state (NewSessionObject), attaches.
  virtual void CreateNew(std::int32_t idt, TObjId id);
  // Opens the object through the current session and keeps the access; nothing when attached.
  // Without a session raises "Нет текущей сессии данных".
  virtual void Attach(TObjId id);
  // Gives the access back to its service; nothing when not attached.
  virtual void Detach();
  // Detaches, then attaches to the object of the other's access (nothing more without one).
  virtual void Reattach(const TDObjCustom& other);

  TObjAccess2Ptr Access;  // nil while detached
};

}  // namespace kr
