// Data actions and transaction actions: every change of object data is an action object; those
// that can be stored in a transaction also write their parameters under a node of a hierarchical
// data tree and read them back. The registry fixes the number under which each storable class is
// written.
//
// Stored parameters: the children of the action's node, numbered from 1, each a data node holding
// the raw data of one value (a sub-child where a parameter has parts):
//
//   an atom value   its raw bytes, read back with the atom class the action expects
//   a number        4 bytes, little-endian
//   a buffer        its bytes
//
// An action class declares its stored parameters as a field table (platform/published.h): each
// field with a child number (At) is one child, written and read in table order (Integer: 4
// bytes; Bytes: its bytes; Value: an atom value's raw data). The same table copies the fields.
// Parameters with another layout (the metadata actions' whole cells) stay hand-written beside it.
//
// A packed action (PackToCell) is a packed cell tree without header bytes whose root is that node.
// Stored transactions carry the registry position of the action's class beside it, so the
// registry order is part of the stored format: classes are only ever added at its end.
#pragma once

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "data/actions/action_lists.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/root_object.h"
#include "foundation/jobs/sys_log.h"
#include "platform/published.h"
#include "storage/base/atom_value_base.h"
#include "storage/store/store_interface.h"

namespace kr {

// The node under which an action keeps its parameters: the data of its numbered children, each
// reached as (child, sub-child), a sub-child of 0 meaning the child itself. The hierarchical data
// point is the full cursor over such trees; this is the part of it that actions use.
class TActionParamPoint {
 public:
  virtual ~TActionParamPoint() = default;
  // Stores a data node with the bytes at (child, sub-child), making the containers on the way;
  // the node keeps the flags it had (0 when absent, 1 when it was a container).
  virtual void SetDataAt(std::uint32_t child, std::uint32_t subchild, const void* bytes,
                         std::uint32_t size) = 0;
  // The data of the node at (child, sub-child) and its size; nil and 0 when the node is absent,
  // nil, or a container.
  virtual const std::uint8_t* GetDataAt(std::uint32_t child, std::uint32_t subchild,
                                        std::uint32_t& size) const = 0;
};

// The point over a cell tree in memory, at the tree's root. Made over a const tree it reads only
// (a write raises "Объект защищен от записи").
class TCellTreeParamPoint : public TActionParamPoint {
 public:
  explicit TCellTreeParamPoint(PCellTree tree) : FTree(tree), FConstTree(tree) {}
  explicit TCellTreeParamPoint(PConstCellTree tree) : FTree(nullptr), FConstTree(tree) {}

  void SetDataAt(std::uint32_t child, std::uint32_t subchild, const void* bytes,
                 std::uint32_t size) override;
  const std::uint8_t* GetDataAt(std::uint32_t child, std::uint32_t subchild,
                                std::uint32_t& size) const override;

 private:
  PCellTree FTree;
  PConstCellTree FConstTree;
};

// Parameter helpers for the action classes.
void WriteAtomParam(TActionParamPoint& point, std::uint32_t child, std::uint32_t subchild,
                    const TAtomValue* value);
void WriteIntParam(TActionParamPoint& point, std::uint32_t child, std::uint32_t subchild,
                   std::int32_t value);
// An absent child reads 0; any other size than 4 raises "Параметр действия %d.%d: %d байт вместо
// 4".
std::int32_t ReadIntParam(const TActionParamPoint& point, std::uint32_t child,
                          std::uint32_t subchild);
// The raw data of the child (sub-child 0 for none) made into a new value of the atom class; an
// absent child gives an unset value.
std::unique_ptr<TAtomValue> ReadAtomValue(const TActionParamPoint& point, TClass atomClass,
                                          std::uint32_t child, std::uint32_t subchild);

// The numbered fields of the table (those with a child number) written under the point, and
// read from it: an absent integer reads 0, absent bytes read empty, an absent value reads as a
// new unset value of its class; an integer of another size than 4 raises as ReadIntParam does
// unless the field is tolerant (it then reads the default). A field of another form raises
// "Параметр действия <n>: форма <form> не хранится".
void WriteFieldsToPoint(TActionParamPoint& point, const plat::TObject& object,
                        const plat::TFieldTable& table);
void ReadFieldsFromPoint(const TActionParamPoint& point, plat::TObject& object,
                         const plat::TFieldTable& table);

class TOMDataAction : public TObject {
 public:
  KR_ROOT_CLASS(TOMDataAction)

  TOMDataAction();
  ~TOMDataAction() override;
  TOMDataAction(const TOMDataAction&) = delete;
  TOMDataAction& operator=(const TOMDataAction&) = delete;

  // Performs the action through the data engine of the thread's session.
  virtual void Execute() = 0;
  // One line describing the action with its parameters; the base gives "нет описания".
  virtual void GetTraceText(std::string& text) const;
  // The caption of the action kind.
  virtual void GetCaption(std::string& text) const = 0;
  // A longer description of the kind, used by failure logs; the caption unless a kind says more.
  virtual void ClassCaption(std::string& text) const { GetCaption(text); }
  // Copies the flag; with allowed false then raises "данный тип клонирования не поддерживается".
  // Descendants copy their own parameters (copies of values, never shared) after calling it.
  virtual void CopyFrom(const TOMDataAction& source, bool allowed);
  // An optional action runs in a nested block that is dropped when it fails, and its failure
  // is not passed on.
  virtual bool IsOptional() const { return false; }
  // Clears the flag.
  virtual void Reset() { Flag = 0; }

  // Clears the flag, then Execute.
  void Run();
  std::string GetText() const;
  // A new action of the same class filled by CopyFrom.
  static std::unique_ptr<TOMDataAction> Clone(const TOMDataAction& action, bool allowed);

  // The actions that running this one produced, to be stored with it; made on first request.
  TOMDataActionList& SubActions();
  int SubActionCount() const { return TOMDataActionList::Count(FSubActions.get()); }
  // Hands the list out (nil when none) and keeps none.
  std::unique_ptr<TOMDataActionList> TakeSubActions() { return std::move(FSubActions); }
  // Frees the old list and takes the new one.
  void SetSubActions(std::unique_ptr<TOMDataActionList> list) { FSubActions = std::move(list); }

  // Cleared before every run and by Reset.
  std::uint8_t Flag = 0;

 private:
  std::unique_ptr<TOMDataActionList> FSubActions;
};

class TCustomTransactionAction : public TOMDataAction, public plat::TFieldOwner {
 public:
  KR_CLASS(TCustomTransactionAction, TOMDataAction)

  // No action class adds a constructor of its own, so the registry makes any class from its
  // number.
  TCustomTransactionAction() = default;
  ~TCustomTransactionAction() override;

  // A new action of the class made by a functional during a calculation (Derived set).
  template <class T>
  static std::unique_ptr<T> CreateDerived() {
    auto action = std::make_unique<T>();
    action->Derived = 1;
    return action;
  }

  // Writes the parameters under the point: the base writes the numbered fields of the class's
  // field table.
  virtual void WriteToPoint(TActionParamPoint& point) const;
  // Reads them back: the base reads the numbered fields.
  virtual void ReadFromPoint(const TActionParamPoint& point);
  // False for actions that work on no data object; when true the session stamps the target
  // object and stores the link.
  virtual bool UsesTransactObject() const { return true; }
  // The address of the object the action works on (still owned by the action); nil: the
  // session's current object.
  virtual const TAtomValue* GetTargetObject() const { return nullptr; }
  // Also copies the no-effect and derived flags (not the skip flag), then the copied fields of
  // the field table.
  void CopyFrom(const TOMDataAction& source, bool allowed) override;

  // The action written into a new scratch tree, packed into one cell (the caller frees it).
  PCell PackToCell() const;
  // Reads the parameters from a packed cell (not taken over); a cell that is no well-formed tree
  // raises "Повреждено дерево ячеек: <reason>".
  void LoadFromCell(PConstCell cell);

  // 1: the run changed nothing; such an action is neither numbered nor recorded.
  std::uint8_t NoEffect = 0;
  // 1: made by a functional during a calculation.
  std::uint8_t Derived = 0;
  // 1: the data engine skips Execute but does the rest of its processing.
  std::uint8_t SkipExecution = 0;
};

// The registry of storable action classes; an action's storage number is the 1-based position
// of its class.
class TTransactionActionList : public TObject {
 public:
  TTransactionActionList();
  ~TTransactionActionList() override;

  // Appends; a nil class or one that is no transaction action raises, and so does a class
  // already registered (a second position would make its number ambiguous).
  void Register(TClass actionClass);
  // The class at the position; outside 1..Count raises the list's index error.
  TClass ClassByIndex(int position) const;
  // The position, 0 when the class is not registered.
  int IndexOfClass(TClass actionClass) const;
  int Count() const { return static_cast<int>(FClasses.size()); }
  void Clear() { FClasses.clear(); }
  // A new action of the class at the position.
  std::unique_ptr<TCustomTransactionAction> CreateAction(int position) const;

 private:
  std::vector<TClass> FClasses;
};

// A new ordinary object id from the write state of the thread's session; a session whose state is
// not a write state raises the invalid-cast error, a thread without a session "Нет текущей сессии
// данных". (Made in the session's module, data_session.cpp.)
TObjId NewObjectID();

// The process-wide registry, made at the first call.
TTransactionActionList& TransactionActionList();
// The module's start-up: empties the registry and registers the classes in the order given, which
// is the stored numbering.
void FillTransactionActionList(std::initializer_list<TClass> classes);

// Counters of the object and list records held from the object service, counted in when a
// record is obtained and out when it is released; for debugging only.
std::atomic<std::int32_t>& CapturedObjectRecords();
std::atomic<std::int32_t>& CapturedListRecords();
// The channel of the capture counters, "omIDOCaptureTester".
const TSysLog& CaptureTesterLog();

}  // namespace kr
