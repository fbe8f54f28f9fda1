// Action procedures: one step of a change of object data without building the transaction action
// by hand. Each procedure builds exactly one action, executes it in the calling thread's current
// session of data (which must have a write block open) and frees it; the answer is what the
// execution answered (false when the action failed and a tolerant session rolled it back; an error
// that the session passes on propagates). Write procedures change the session's current object,
// which QSetCurrentObject/QMakeObjectCurrent set and a creation moves to the new object.
// Attributes are named by IDA and element (0 for a plain attribute, 1..N in an array).
//
// QRecalcPathList and QApplyNewMeta open write blocks of their own on a transaction engine; a
// block opened inside an outer block of the same thread joins it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "foundation/cells/cell_tree.h"
#include "platform/datetime.h"

namespace kr {

class TDeclaration;
class TType;

// --- the transaction engine as these procedures use it -----------------------------------------

// The block protocol of a transaction engine: the thread's session of the engine is found or
// opened, blocks nest per thread, the outermost EndWrite applies or cancels the session. The data
// starter installs the engine it makes as the global one.
class TTransactionBlocks {
 public:
  virtual ~TTransactionBlocks();
  virtual void BeginRead(std::uint32_t user, std::int32_t readKey) = 0;
  virtual void EndRead() = 0;
  // Time 0: now.
  virtual void BeginWrite(std::uint32_t user, bool tolerant, plat::TDateTime time) = 0;
  virtual void EndWrite(bool commit) = 0;
  // The declaration of the engine's metadata; nil without metadata.
  virtual TDeclaration* CurrentDeclaration() = 0;
};

// The program's transaction engine; raises "Транзакционный движок не задан" without one.
TTransactionBlocks& GlobalTransactionEngine();
bool HasGlobalTransactionEngine();
// Installs the engine (nil: none); answers the previous one.
TTransactionBlocks* SetGlobalTransactionEngine(TTransactionBlocks* engine);

// A read block for the length of a scope.
class TReadBlock {
 public:
  explicit TReadBlock(TTransactionBlocks& engine, std::uint32_t user = 0, std::int32_t readKey = 0);
  ~TReadBlock();
  TReadBlock(const TReadBlock&) = delete;
  TReadBlock& operator=(const TReadBlock&) = delete;

 private:
  TTransactionBlocks& FEngine;
};

// A write block for the length of a scope: End closes it (with or without commit); a block left
// without End (an error passing through) is closed without commit.
class TWriteBlock {
 public:
  explicit TWriteBlock(TTransactionBlocks& engine, std::uint32_t user = 0);
  ~TWriteBlock();
  TWriteBlock(const TWriteBlock&) = delete;
  TWriteBlock& operator=(const TWriteBlock&) = delete;

  void End(bool commit);
  bool IsOpen() const { return FOpen; }

 private:
  TTransactionBlocks& FEngine;
  bool FOpen = true;
};

// Whether the transaction of the thread's session holds an executed action (false without a
// session or a transaction): a block that changed nothing is closed without commit.
bool SessionHasExecutedActions();

// --- paths ---------------------------------------------------------------------------------------

using TAttrList = std::vector<std::int32_t>;
using TElementList = std::vector<std::uint32_t>;

// One step (attribute, element) per attribute in list order; an attribute without an element of
// the same position gets element 0. An IDA outside 1..65535 raises "неверный номер атрибута".
std::unique_ptr<TAtomPath> BuildAttrPath(const TAttrList& attrs, const TElementList& elements);

// --- action procedures ---------------------------------------------------------------------------

// Creates an object of the class; on success the new object is current and its id is written to
// `id` (when given).
bool QCreateObject(const TType& type, TObjId* id = nullptr);
// The new object's value (caller frees); a refused creation raises "not DoAction_CreateObject".
std::unique_ptr<TStructVal> QCreateObjectVal(const TType& type);
// The new object's id, 0 when the creation was refused or the declaration has no such class.
TObjId QCreateObjectByIDT(std::int32_t idt);
bool QDeleteObject(TObjId id);
// Two entry points, one effect.
bool QSetCurrentObject(TObjId id);
bool QMakeObjectCurrent(TObjId id);

bool QSetAtomValueByPath(const TAtomValue& value, const TAttrList& attrs,
                         const TElementList& elements);
bool QSetAtomValue(std::int32_t attr, std::uint32_t element, const TAtomValue& value);
bool QSetFloatValue(std::int32_t attr, std::uint32_t element, long double number);
bool QSetLogicValue(std::int32_t attr, std::uint32_t element, bool value);
bool QSetDayValue(std::int32_t attr, std::uint32_t element, std::int32_t dayNum);
// False, executing nothing, when the text is no date.
bool QSetDateText(std::int32_t attr, std::string_view text, std::uint32_t element);
bool QSetEventValue(std::int32_t attr, std::uint32_t element, plat::TDateTime value);
bool QSetStrValue(std::int32_t attr, std::uint32_t element, std::string_view text);
bool QSetStrByPath(std::string_view text, const TAttrList& attrs, const TElementList& elements);
// Year 2007, month 3, day 9 is 9 March 2007 (century 20, year of the century 7); a year past
// 25599 raises the calendar's limit error.
bool QSetDateByPath(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                    const TAttrList& attrs, const TElementList& elements);
bool QSetRefByPath(TObjId target, const TAttrList& attrs, const TElementList& elements);
bool QSetRefValue(std::int32_t attr, std::uint32_t element, TObjId target);
// Inserts an element (the key nil for an unkeyed list) into the list at the path.
bool QListInsertByPath(const TAtomValue* key, const TAtomValue& value, const TAttrList& attrs,
                       const TElementList& elements);

// Recalculations: of the current object's element at the path, of an element of another object,
// and of the path's last attribute in every object reached along the path.
bool QRecalcCurrent(const TAtomPath& path);
bool QRecalcAttr(std::int32_t attr, std::uint32_t element);
bool QRecalcValue(const TAtomDataAddr& address, const TAtomPath& path);
bool QRecalcPath(const TAtomDataAddr& address, const TAtomPath& path);

// One recalculation target: an object and the element of its attribute.
struct TRecalcElem {
  std::unique_ptr<TAtomDataAddr> Addr;
  std::uint32_t Element = 0;
  std::int32_t Attr = 0;
};

// The targets of a recalculation along the path from the object at the address: one per object
// reached by the last step, walking every object that each earlier step holds (a reference, a
// nested object, each element of a list of references). An error while walking one object ends
// the walk below that object only. Needs an open block.
std::vector<TRecalcElem> CollectRecalcTargets(const TAtomDataAddr& address, const TAtomPath& path);

// The number of targets recalculated in one write block until the first failure; from then on one
// target per block.
inline constexpr int kRecalcBatchSize = 10;

// Recalculates the targets on the engine in write blocks of kRecalcBatchSize. A target whose
// recalculation raises is logged ("omQActions"), its block closed without commit, and from then on
// every target gets a block of its own: the targets of the failed batch are done again one by
// one, a failing one skipped after its log line. `pathText` names the long job.
void RecalcTargetsInBatches(TTransactionBlocks& engine, std::vector<TRecalcElem>& targets,
                            std::string_view pathText);

// A one-step path: QRecalcPath in a write block of the global engine; an error closes the block
// without commit and answers false. Longer paths: the targets are collected in a read block and
// recalculated by RecalcTargetsInBatches; the answer is true.
bool QRecalcPathList(const TAtomDataAddr& address, const TAtomPath& path);

// Executes the new-metadata action with the record (the action keeps a copy) in a write block of
// the engine; a refused action raises "действие не выполнено"; an error closes the block without
// commit and propagates.
void QApplyNewMeta(TTransactionBlocks& engine, PConstCellTree metaRecord);

}  // namespace kr
