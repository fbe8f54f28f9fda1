/*
 * Turns action objects into entries of a hierarchical data tree and recreates them from it. A
 * transaction owns the tree's point and works through two lists, one on root child 1 and one on
 * root child 2. Writing checks an action with all its sub-actions, appends an entry, lets the
 * action write its own parameters below it and then recurses into the nested list. Reading goes
 * the other way: the entry's class index picks the class in the registry, and the new object reads
 * its parameters back. Once the tree has been handed out, the transaction can only be freed.
 */
#include "data/transactions/transactions.h"

#include <cstring>

#include "data/actions/action_lists.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/containers/class_list.h"

namespace kr {

namespace {

const TCustomTransactionAction& AsTransactionAction(const TOMDataAction& action) {
  auto* stored = dynamic_cast<const TCustomTransactionAction*>(&action);
  if (!stored) RaiseInvalidCast();
  return *stored;
}

}  // namespace

// Recurses through the whole sub-action tree without writing, so a caller that checks first knows
// every class below the action is registered before the stored tree is touched.
int CheckStorableAction(const TOMDataAction& action) {
  const TCustomTransactionAction& stored = AsTransactionAction(action);
  const int index = TransactionActionList().IndexOfClass(&stored.ClassType());
  // Registry positions start at 1, which leaves 0 to mean that the class was not found.
  if (index == 0)
    RaiseErrorFmt("Класс действия \"%s\" не зарегистрирован", {stored.ClassType().ClassName()});
  // Sub-actions are checked through a const view of the list.
  auto& mutableAction = const_cast<TOMDataAction&>(action);
  if (mutableAction.SubActionCount() > 0) {
    TOMDataActionList& subs = mutableAction.SubActions();
    for (int i = 1; i <= subs.Count(); ++i) CheckStorableAction(*subs.Item(i));
  }
  return index;
}

// ---- THDSActionParamPoint

void THDSActionParamPoint::SetDataAt(std::uint32_t child, std::uint32_t subchild,
                                     const void* bytes, std::uint32_t size) {
  FPoint.SetDataAt(child, subchild, bytes, size);
}

const std::uint8_t* THDSActionParamPoint::GetDataAt(std::uint32_t child, std::uint32_t subchild,
                                                    std::uint32_t& size) const {
  // Zeroed first, so the caller reads a length of 0 if the point leaves the size untouched.
  size = 0;
  return FPoint.GetDataAt(child, subchild, &size);
}

// ---- TActionList

TActionList::TActionList(THDSPoint* point, bool owned, int depth)
    : FPoint(point), FOwned(owned), FDepth(depth) {}

TActionList::~TActionList() {
  if (FOwned) delete FPoint;
}

int TActionList::Count() { return FPoint->ChildCount(); }

// Positions are 1-based: in a list of 3 entries, 0 and 4 both raise.
void TActionList::CheckPosition(int position) {
  if (position < 1 || position > Count())
    RaiseErrorFmt("Список действий транзакции: нет действия %d (всего %d)", {position, Count()});
}

// Writing the record is what makes the entry exist, so the returned position is valid for
// DataPoint and NestedListOf at once. Class index 3 with link 258 is stored as the bytes 03 00 00
// 00 02 01 00 00.
int TActionList::AddEntry(std::uint32_t classIndex, std::uint32_t link) {
  const int position = Count() + 1;
  std::uint8_t record[8];
  StoreLE32(record, classIndex);
  StoreLE32(record + 4, link);
  FPoint->SetDataAt(static_cast<std::uint32_t>(position), 1, record, sizeof record);
  return position;
}

TActionEntry TActionList::GetEntry(int position) {
  CheckPosition(position);
  std::uint32_t size = 0;
  const std::uint8_t* record = FPoint->GetDataAt(static_cast<std::uint32_t>(position), 1, &size);
  if (!record || size != 8)
    RaiseErrorFmt("Список действий транзакции: запись действия %d длиной %d байт вместо 8",
                  {position, static_cast<std::int64_t>(size)});
  return TActionEntry{LoadLE32(record), LoadLE32(record + 4)};
}

std::unique_ptr<THDSPoint> TActionList::DataPoint(int position) {
  return FPoint->CloneAt(static_cast<std::uint32_t>(position), 2);
}

std::unique_ptr<TCustomTransactionAction> TActionList::GetAction(int position) {
  const TActionEntry entry = GetEntry(position);
  const TTransactionActionList& registry = TransactionActionList();
  // The range is tested on the unsigned value, before the cast to int, so a damaged index such as
  // 0xFFFFFFFF is refused instead of turning negative. Because the index is a registry position,
  // changing the order of registration changes which class a stored entry recreates.
  if (entry.ClassIndex < 1 || entry.ClassIndex > static_cast<std::uint32_t>(registry.Count()))
    RaiseErrorFmt("Список действий транзакции: действие %d неизвестного класса %d",
                  {position, static_cast<std::int64_t>(entry.ClassIndex)});
  std::unique_ptr<TCustomTransactionAction> action =
      registry.CreateAction(static_cast<int>(entry.ClassIndex));
  // The parameter point keeps only a reference to this data point, so the data point must be
  // declared first and outlive it.
  std::unique_ptr<THDSPoint> data = DataPoint(position);
  THDSActionParamPoint point(*data);
  action->ReadFromPoint(point);
  return action;
}

bool TActionList::HasNested(int position) {
  return FPoint->ChildCountAt(static_cast<std::uint32_t>(position), 3) > 0;
}

std::unique_ptr<TActionList> TActionList::NestedListOf(int position) {
  CheckPosition(position);
  // A top list has depth 0, so lists of depth 1 to 256 can be opened and the next one raises.
  // AddAction opens nested lists through here too, so the limit holds for writing as well as
  // reading, and it bounds the recursion.
  if (FDepth + 1 > kMaxActionNesting)
    RaiseErrorFmt("Список действий транзакции: вложенность больше %d", {kMaxActionNesting});
  std::unique_ptr<THDSPoint> point = FPoint->CloneAt(static_cast<std::uint32_t>(position), 3);
  // The point is released only after the list exists; if the allocation throws, the unique_ptr
  // still frees it.
  auto list = std::make_unique<TActionList>(point.get(), true, FDepth + 1);
  point.release();
  return list;
}

std::unique_ptr<TSessionActionList> TActionList::NestedList(int position) {
  if (!HasNested(position)) return nullptr;
  return NestedListOf(position);
}

void TActionList::DeleteEntry(int position) {
  FPoint->DeleteAt(static_cast<std::uint32_t>(position));
}

// ---- TTransaction

TTransaction::TTransaction(std::unique_ptr<HDSPPtr> point) : FPoint(std::move(point)) {
  // These lists write into the transaction's own tree through points of their own, each freed with
  // its list.
  std::unique_ptr<THDSPoint> executed = FPoint->CloneAt(1);
  FExecuted = std::make_unique<TActionList>(executed.get(), true);
  executed.release();
  std::unique_ptr<THDSPoint> session = FPoint->CloneAt(2);
  FSession = std::make_unique<TActionList>(session.get(), true);
  session.release();
}

TTransaction::~TTransaction() {
  FExecuted.reset();
  FSession.reset();
}

std::unique_ptr<TTransaction> TTransaction::CreateNew(std::uint32_t id, plat::TDateTime time) {
  std::unique_ptr<HDSPPtr> point = HDSPPtr::CreateWithShortHeader(true);
  std::uint8_t* header = point->GetShortHeaderData();
  if (!header) RaiseError("Транзакция: нет заголовка");
  // Version and user therefore read as 0 until they are set. The time starts at offset 12, which
  // is not a multiple of 8, so it is copied with memcpy rather than through a pointer.
  std::memset(header, 0, kTransactionHeaderSize);
  StoreLE32(header + 4, id);
  std::memcpy(header + 12, &time, sizeof time);
  return std::unique_ptr<TTransaction>(new TTransaction(std::move(point)));
}

std::unique_ptr<TTransaction> TTransaction::CreateFromData(PCellTree data, bool owned) {
  if (!data) RaiseError("Транзакция: нет данных");
  // The point takes the tree before the checks run, so an owned tree that turns out to be damaged
  // is freed when they raise.
  auto point = std::make_unique<HDSPPtr>(data, owned);
  CheckCellTreeBlock(data, CellSize(data));
  if (CellKind(data) != kCellTree)
    RaiseErrorFmt("Повреждено дерево ячеек: ячейка вида %d не является деревом",
                  {static_cast<int>(CellKind(data))});
  if (!point->GetShortHeaderData())
    RaiseError("Повреждена транзакция: заголовок короче 20 байт");
  return std::unique_ptr<TTransaction>(new TTransaction(std::move(point)));
}

// After TakeTree this raises instead of following a null pointer.
HDSPPtr& TTransaction::Point() {
  if (!FPoint) RaiseError("Транзакция уже отдала своё дерево");
  return *FPoint;
}

void TTransaction::SetUser(std::uint32_t user) {
  std::uint8_t* header = Point().GetShortHeaderData();
  StoreLE32(header + 8, user);
}

TTransactionHeader TTransaction::GetHeader() {
  const std::uint8_t* header = Point().GetShortHeaderData();
  TTransactionHeader result;
  result.Version = LoadLE32(header);
  result.ID = LoadLE32(header + 4);
  result.User = LoadLE32(header + 8);
  std::memcpy(&result.Time, header + 12, sizeof result.Time);
  return result;
}

void TTransaction::AddExecuted(TOMDataAction& action, std::uint32_t link) {
  // Called for its check alone: after TakeTree the executed list is gone and Executed() would
  // dereference null.
  Point();
  AddAction(Executed(), action, link);
}

void TTransaction::AddAction(TActionList& list, TOMDataAction& action, std::uint32_t link) {
  Point();
  // Must come before AddEntry: an unregistered class anywhere below the action is then refused
  // with the list unchanged.
  const int index = CheckStorableAction(action);
  const auto& stored = AsTransactionAction(action);
  const int position = list.AddEntry(static_cast<std::uint32_t>(index), link);
  try {
    std::unique_ptr<THDSPoint> data = list.DataPoint(position);
    THDSActionParamPoint point(*data);
    stored.WriteToPoint(point);
    // Nested entries get link 0 from AddList, whatever link the outer action carries.
    if (action.SubActionCount() > 0) {
      std::unique_ptr<TActionList> nested = list.NestedListOf(position);
      AddList(action.SubActions(), *nested);
    }
  } catch (...) {
    // The failed entry is the last one, so deleting it moves no other. A failure deep inside
    // unwinds level by level: each AddAction removes its own entry and rethrows, until the
    // outermost entry is gone too.
    list.DeleteEntry(position);
    throw;
  }
}

void TTransaction::AddList(TOMDataActionList& actions, TActionList& list) {
  // All or nothing: every action is checked before the first is appended.
  for (int i = 1; i <= actions.Count(); ++i) CheckStorableAction(*actions.Item(i));
  for (int i = 1; i <= actions.Count(); ++i) AddAction(list, *actions.Item(i), 0);
}

void TTransaction::AddList(TOMDataActionList& actions) {
  Point();
  AddList(actions, Session());
}

std::unique_ptr<HDSPPtr> TTransaction::TakeTree() {
  // Both lists go before the tree leaves, so no list of this transaction can still write into a
  // tree that another owner holds.
  FExecuted.reset();
  FSession.reset();
  return std::move(FPoint);
}

std::unique_ptr<TSessionActionList> TTransaction::ExecutedActions() {
  // Builds a separate list on its own point for the caller, independent of the one Executed()
  // returns; an empty list is answered as null, so callers must test for it.
  std::unique_ptr<THDSPoint> point = Point().CloneAt(1);
  if (point->ChildCount() == 0) return nullptr;
  auto list = std::make_unique<TActionList>(point.get(), true);
  point.release();
  return list;
}

std::unique_ptr<TSessionActionList> TTransaction::SessionActions() {
  std::unique_ptr<THDSPoint> point = Point().CloneAt(2);
  if (point->ChildCount() == 0) return nullptr;
  auto list = std::make_unique<TActionList>(point.get(), true);
  point.release();
  return list;
}

}  // namespace kr
