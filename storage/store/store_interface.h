// The object store as an object service drives it: objects read, written and deleted by id, a
// journal of committed transactions, the data-base version, check points and the optimiser.
//
// Object ids are 32-bit numbers (compared unsigned) of two kinds, told apart by value alone:
//
//   kind 1, object id: below 0x3FFFFFFF; the index of an id is the id itself (1, 2, 3, ...)
//   kind 0, list id:   0x3FFFFFFF and above; index n is the id 0x80000000 - n, so list ids count
//                      down from 0x7FFFFFFF (index 1)
//
// A stored object and a stored transaction is one packed cell tree whose user data begins with a
// 32-bit little-endian number: the object id, or the transaction number.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "platform/string_list.h"

namespace kr {

using TObjId = std::uint32_t;

inline constexpr std::uint8_t kListIdKind = 0;
inline constexpr std::uint8_t kObjectIdKind = 1;
// The first list id; every id from here on (and up to 0x80000000) is a list id.
inline constexpr TObjId kFirstListIdBound = 0x3FFFFFFF;
inline constexpr TObjId kFirstListId = 0x7FFFFFFF;

// 1 (object id) when id < 0x3FFFFFFF, else 0 (list id).
std::uint8_t IdKind(TObjId id);
// The id of index n of the kind; another kind raises "AType".
TObjId MakeId(std::uint8_t kind, std::uint32_t n);
// Kind 0: |id - 0x7FFFFFFF| + 1; kind 1: the id; another kind raises "IDO2_gType(AIDO)".
std::uint32_t IdIndexOfKind(TObjId id, std::uint8_t kind);
std::uint32_t IdIndex(TObjId id);
// The id of the next and of the previous index of the kind.
TObjId NextId(std::uint8_t kind, TObjId id);
TObjId PrevId(std::uint8_t kind, TObjId id);

// The first user-data number of a stored object or transaction tree; 0 for nil or for a tree
// whose user data is shorter than 4 bytes.
std::uint32_t TreeHeadNumber(PConstCellTree tree);
// Writes the first user-data number; a tree without 4 bytes of user data raises.
void SetTreeHeadNumber(PCellTree tree, std::uint32_t number);

// The store's parameters, copied into the store and into its communicator.
struct TKRSParams {
  std::string WorkPath;         // folder of the work area
  std::string RollbackPath;     // folder of the check points
  std::string FullJournalPath;  // folder of the backup check points, empty for none
  std::int32_t PointsLimit = 20;
  std::int32_t PointsLimit2 = 100;
  std::int32_t ClasterSize = 64;           // bytes per cluster
  std::int32_t ClastersByBank = 0x40000;   // clusters per bank file
  std::int32_t RollBackPointFrequency = 2000;  // transactions between check points, 0: none
  bool ReadOnly = false;
  bool NotArc = false;  // no archiving of the work area at shutdown
};

// The parameters from the configuration ([standart_store] and [common]), not read-only.
TKRSParams StoreParamsFromConfig();

// The abstract store. Callers use the non-virtual operations, which check the state first; the
// concrete stores implement the protected virtual ones.
class TCustomKRStore {
 public:
  // States.
  static constexpr std::uint8_t kClosed = 0;
  static constexpr std::uint8_t kInitialised = 1;
  static constexpr std::uint8_t kStarted = 2;
  static constexpr std::uint8_t kReexecuting = 3;

  explicit TCustomKRStore(const TKRSParams& params);
  virtual ~TCustomKRStore();
  TCustomKRStore(const TCustomKRStore&) = delete;
  TCustomKRStore& operator=(const TCustomKRStore&) = delete;

  void EraseAll();
  void InitStore(bool flag);
  void StartStore();
  // A failed shutdown of a store that has failed (Failure) leaves it initialised, its files let
  // go, so that it can still be closed; the error goes on to the caller.
  void ShutdownStore();
  void CloseStore();
  void CreateCheckPoint(const std::string& comment, std::int32_t n);

  // The stored object (a new tree the caller frees) or nil; one whose head is not the id raises.
  PCellTree ObjRead(TObjId id);
  // The tree's head must be the id; the tree stays the caller's.
  void ObjWrite(TObjId id, PConstCellTree tree);
  // Writes n as the tree's head, then appends the tree to the journal. When the append fails,
  // DBVersion stays as it was.
  void CommitTransaction(std::uint32_t n, PCellTree tree, bool flush);
  void SetDBVersionByStart(std::uint32_t v);
  bool ReexecStep();
  PCellTree LookupTransaction(std::uint32_t n);
  PCellTree LastTransaction();
  std::uint32_t LastTransactionNo();
  std::uint32_t HotPointTransactionNo();
  std::uint32_t HotPointLastNo();

  void SetNextIds(TObjId nextObjectId, TObjId nextListId);
  TObjId NewObjectId();
  TObjId NewListId();
  static bool IsObjectId(TObjId id) { return IdKind(id) == kObjectIdKind; }
  static bool IsListId(TObjId id) { return IdKind(id) == kListIdKind; }

  void EnableOptimizer();
  void DisableOptimizer();

  // Called without a state check.
  virtual bool ObjExists(TObjId id) = 0;
  virtual void ObjDelete(TObjId id) = 0;

  virtual void WriteReport(plat::TStringList& report) {}
  virtual std::uint32_t GetReexecLast() { return 0; }
  virtual std::uint32_t GetReexecFirst() { return 0; }
  virtual bool ReexecNext() = 0;
  virtual bool HotPointNext() = 0;
  virtual void ResetHotPoint() = 0;
  virtual void TruncateHotPoint(std::uint32_t n) = 0;
  virtual void ClearData() = 0;
  virtual void FlushHotPoint() = 0;

  // The error of a write that failed, after which the store takes no more changes until it is
  // closed and opened again; empty while none has (a store that keeps no files: always).
  virtual std::string Failure() const { return {}; }

  std::uint8_t State() const { return FState; }
  const TKRSParams& Params() const { return FParams; }
  std::uint32_t DBVersionByStart() const { return FDBVersionByStart; }
  std::uint32_t DBVersion() const { return FDBVersion; }
  std::uint32_t VersionAtStart() const { return FVersionAtStart; }
  bool OptimizerWanted() const { return FOptimizerWanted; }
  TObjId NextObjectId() const { return FNextObjectId; }
  TObjId NextListId() const { return FNextListId; }

 protected:
  virtual PCellTree DoObjRead(TObjId id) = 0;
  virtual void DoObjWrite(TObjId id, PConstCellTree tree) = 0;
  virtual void CommitVersion(std::uint32_t n, PConstCellTree tree, bool flush) = 0;
  virtual PCellTree GetLastTransaction() = 0;
  virtual std::uint32_t GetLastTransactionNo() = 0;
  virtual void Init(bool flag) = 0;
  virtual std::uint8_t Start() = 0;
  virtual void Shutdown() = 0;
  virtual void EraseFiles() = 0;
  virtual void Close() = 0;
  virtual void MakeCheckPoint(const std::string& comment, std::int32_t n) {}
  // The transaction at the cursor of ReexecNext, and the last one read by GetLastTransaction;
  // the store keeps both (nil for none).
  virtual PConstCellTree GetHotPointTransaction() = 0;
  virtual PConstCellTree GetHotPointLast() = 0;
  virtual PCellTree FindTransaction(std::uint32_t n) = 0;
  virtual void StartOptimizer() {}
  virtual void StopOptimizer() {}

  // Raises "ожидолось другое состояние хранилища данных" unless the state is one of the mask's
  // bits (bit s for state s).
  void CheckState(std::uint32_t allowedStates) const;

  TKRSParams FParams;
  bool FOptimizerWanted = false;
  std::uint32_t FDBVersionByStart = 0;
  std::uint32_t FDBVersion = 0;
  TObjId FNextObjectId = 1;
  TObjId FNextListId = kFirstListId;
  std::uint8_t FState = kClosed;
  std::uint32_t FVersionAtStart = 0;
};

}  // namespace kr
