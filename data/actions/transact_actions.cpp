/*
 * Turns action objects into numbered children of a cell tree and back, and keeps the registry that
 * gives each storable class its number. Packing walks the class's field table, writes each stored
 * field through a parameter point into a scratch tree, and packs that tree into one cell. Loading
 * checks the cell first, then runs the same table over a read-only point. Both directions share
 * the table, so child numbers and forms must agree between them. The registry is one process-wide
 * list that has to be filled before classes are looked up or created by position.
 */
#include "data/actions/transact_actions.h"

#include <cstring>
#include <span>
#include <typeinfo>
#include <utility>

#include "data/values/atom_values.h"
#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/route.h"
#include "storage/service/data_object_base.h"

namespace kr {

namespace {

// A route owned for one call.
class TScopedRoute {
 public:
  // Zero steps are dropped rather than stored: (3, 0) gives the route [3], (3, 2) gives [3, 2],
  // and (0, 0) gives a route without steps.
  TScopedRoute(std::uint32_t child, std::uint32_t subchild) {
    std::uint32_t steps[2];
    int count = 0;
    if (child != 0) steps[count++] = child;
    if (subchild != 0) steps[count++] = subchild;
    FRoute = RouteFromArray(std::span<const std::uint32_t>(steps, count));
  }
  ~TScopedRoute() { FreeRoute(FRoute); }
  TScopedRoute(const TScopedRoute&) = delete;
  TScopedRoute& operator=(const TScopedRoute&) = delete;
  TConstRoute Get() const { return FRoute; }

 private:
  TRoute FRoute = nullptr;
};

// The low two bits of a data cell's kind hold its state; GetDataAt masks out the rest before
// comparing with the nil state.
constexpr std::uint8_t kDataStateMask = 0x03;
constexpr std::uint8_t kContainerFlags = 0x01;

}  // namespace

void TCellTreeParamPoint::SetDataAt(std::uint32_t child, std::uint32_t subchild,
                                    const void* bytes, std::uint32_t size) {
  // A point made over a const tree leaves FTree null, so this test must come before anything
  // touches the tree.
  if (!FTree) RaiseError("Объект защищен от записи");
  CheckCellTreeWritable(FTree);
  TScopedRoute route(child, subchild);
  std::uint8_t flags = 0;
  // The kind is taken from the old cell before it is replaced, so rewriting a parameter keeps its
  // flags. A container has no data flags to keep and gets the fixed value instead.
  if (PConstCell old = GetCellAtPath(static_cast<PConstCellTree>(FTree), route.Get()))
    flags = CellKind(old) == kCellNode ? kContainerFlags : CellKind(old);
  SetCellAtPath(FTree, route.Get(), MakeCell(flags, bytes, size));
}

// The size is zeroed first so that every early return leaves it 0. A node with zero bytes also
// answers null, so readers can't tell an empty parameter from an absent one. The pointer leads
// into the cell itself and must not be used after that cell is replaced or freed.
const std::uint8_t* TCellTreeParamPoint::GetDataAt(std::uint32_t child, std::uint32_t subchild,
                                                   std::uint32_t& size) const {
  size = 0;
  TScopedRoute route(child, subchild);
  PConstCell cell = GetCellAtPath(FConstTree, route.Get());
  if (!cell || CellKind(cell) == kCellNode) return nullptr;
  if ((CellKind(cell) & kDataStateMask) == kDataStateNil) return nullptr;
  size = CellDataSize(cell);
  return size ? CellData(cell) : nullptr;
}

// A null value, or one without data, still writes a node, but an empty one; ReadAtomValue turns it
// back into an unset value.
void WriteAtomParam(TActionParamPoint& point, std::uint32_t child, std::uint32_t subchild,
                    const TAtomValue* value) {
  const void* bytes = value ? value->GetData() : nullptr;
  const std::size_t size = bytes ? value->GetDataSize() : 0;
  point.SetDataAt(child, subchild, bytes, static_cast<std::uint32_t>(size));
}

void WriteIntParam(TActionParamPoint& point, std::uint32_t child, std::uint32_t subchild,
                   std::int32_t value) {
  std::uint8_t bytes[4];
  // The cast keeps the bit pattern, so -2 is stored as FE FF FF FF and ReadIntParam's cast back
  // restores the sign.
  StoreLE32(bytes, static_cast<std::uint32_t>(value));
  point.SetDataAt(child, subchild, bytes, 4);
}

std::int32_t ReadIntParam(const TActionParamPoint& point, std::uint32_t child,
                          std::uint32_t subchild) {
  std::uint32_t size = 0;
  const std::uint8_t* bytes = point.GetDataAt(child, subchild, size);
  if (!bytes) return 0;
  if (size != 4)
    RaiseErrorFmt("Параметр действия %d.%d: %d байт вместо 4",
                  {static_cast<int>(child), static_cast<int>(subchild), static_cast<int>(size)});
  return static_cast<std::int32_t>(LoadLE32(bytes));
}

std::unique_ptr<TAtomValue> ReadAtomValue(const TActionParamPoint& point, TClass atomClass,
                                          std::uint32_t child, std::uint32_t subchild) {
  std::uint32_t size = 0;
  const std::uint8_t* bytes = point.GetDataAt(child, subchild, size);
  if (!bytes) return TAtomValue::Create(atomClass);
  return TAtomValue::CreateData(atomClass, bytes, size);
}

namespace {

[[noreturn]] void RaiseUnstoredFieldForm(const plat::TFieldInfo& field) {
  RaiseErrorFmt("Параметр действия %d: форма %s не хранится",
                {static_cast<std::int64_t>(field.Number), std::string(FieldFormName(field.Form))});
}

// The class of the atom values a Value field holds, from its declared class reference.
TClass FieldAtomClass(const plat::TFieldInfo& field) {
  // The class reference is cast without a check below, so its declared type is compared first.
  const std::type_info* type = field.ClassReferenceType();
  if (!type || *type != typeid(TClassInfo)) RaiseUnstoredFieldForm(field);
  return static_cast<TClass>(field.ClassReference());
}

}  // namespace

void WriteFieldsToPoint(TActionParamPoint& point, const plat::TObject& object,
                        const plat::TFieldTable& table) {
  for (const plat::TFieldInfo* field : table.All()) {
    // A field that declares itself not stored leaves no child, so in a fresh tree the reader meets
    // it as absent.
    if (field->Number == plat::kNoFieldNumber || !field->Stored(object)) continue;
    switch (field->Form) {
      case plat::TFieldForm::Integer:
        WriteIntParam(point, field->Number, 0, static_cast<std::int32_t>(field->GetOrd(object)));
        break;
      case plat::TFieldForm::Bytes: {
        const std::span<const std::uint8_t> bytes = field->GetBytes(object);
        point.SetDataAt(field->Number, 0, bytes.empty() ? nullptr : bytes.data(),
                        static_cast<std::uint32_t>(bytes.size()));
        break;
      }
      case plat::TFieldForm::Value: {
        const plat::TObject* value = field->GetValue(object);
        const auto* atom = dynamic_cast<const TAtomValue*>(value);
        // A null value passes and is written as an empty node; only an existing object that is no
        // atom value is refused.
        if (value && !atom) RaiseUnstoredFieldForm(*field);
        WriteAtomParam(point, field->Number, 0, atom);
        break;
      }
      default:
        RaiseUnstoredFieldForm(*field);
    }
  }
}

void ReadFieldsFromPoint(const TActionParamPoint& point, plat::TObject& object,
                         const plat::TFieldTable& table) {
  for (const plat::TFieldInfo* field : table.All()) {
    if (field->Number == plat::kNoFieldNumber) continue;
    switch (field->Form) {
      case plat::TFieldForm::Integer: {
        std::int64_t value = 0;
        // A tolerant field takes its default when the node is absent, empty or not 4 bytes long.
        // The strict branch reads 0 for an absent node and raises on a wrong size.
        if (field->IsTolerant) {
          std::uint32_t size = 0;
          const std::uint8_t* bytes = point.GetDataAt(field->Number, 0, size);
          value = bytes && size == 4 ? static_cast<std::int32_t>(LoadLE32(bytes))
                                     : field->DefaultOrd;
        } else {
          value = ReadIntParam(point, field->Number, 0);
        }
        // The range check follows both branches: if an absent strict field reads 0 and its range
        // is 1 to 5 with default 3, the object gets 3.
        field->SetOrd(object, field->InRange(value) ? value : field->DefaultOrd);
        break;
      }
      case plat::TFieldForm::Bytes: {
        std::uint32_t size = 0;
        const std::uint8_t* bytes = point.GetDataAt(field->Number, 0, size);
        field->SetBytes(object, bytes ? std::span<const std::uint8_t>(bytes, size)
                                      : std::span<const std::uint8_t>());
        break;
      }
      case plat::TFieldForm::Value:
        field->SetValue(object, ReadAtomValue(point, FieldAtomClass(*field), field->Number, 0));
        break;
      default:
        RaiseUnstoredFieldForm(*field);
    }
  }
}

// ---- TOMDataAction

TOMDataAction::TOMDataAction() = default;
TOMDataAction::~TOMDataAction() = default;

void TOMDataAction::GetTraceText(std::string& text) const { text = "нет описания"; }

// Only the flag is copied here; the sub-action list stays with the source.
void TOMDataAction::CopyFrom(const TOMDataAction& source, bool allowed) {
  Flag = source.Flag;
  if (!allowed) RaiseError("данный тип клонирования не поддерживается");
}

void TOMDataAction::Run() {
  Flag = 0;
  Execute();
}

std::string TOMDataAction::GetText() const {
  std::string text;
  GetTraceText(text);
  return text;
}

// The new object is made from the runtime class of the source, so a base reference still yields
// the full descendant. If CopyFrom raises, the half-filled clone is freed.
std::unique_ptr<TOMDataAction> TOMDataAction::Clone(const TOMDataAction& action, bool allowed) {
  std::unique_ptr<TOMDataAction> clone = action.ClassType().CreateAs<TOMDataAction>();
  clone->CopyFrom(action, allowed);
  return clone;
}

// SubActionCount works on the null pointer, so counting does not create a list.
TOMDataActionList& TOMDataAction::SubActions() {
  if (!FSubActions) FSubActions = std::make_unique<TOMDataActionList>();
  return *FSubActions;
}

// ---- TCustomTransactionAction

TCustomTransactionAction::~TCustomTransactionAction() = default;

void TCustomTransactionAction::WriteToPoint(TActionParamPoint& point) const {
  WriteFieldsToPoint(point, *this, Fields());
}

void TCustomTransactionAction::ReadFromPoint(const TActionParamPoint& point) {
  ReadFieldsFromPoint(point, *this, Fields());
}

void TCustomTransactionAction::CopyFrom(const TOMDataAction& source, bool allowed) {
  // The base call goes first because it raises when cloning is not allowed, before any parameter
  // is copied.
  TOMDataAction::CopyFrom(source, allowed);
  if (auto* action = dynamic_cast<const TCustomTransactionAction*>(&source)) {
    NoEffect = action->NoEffect;
    Derived = action->Derived;
  }
  plat::CopyFields(*this, source, Fields());
}

PCell TCustomTransactionAction::PackToCell() const {
  PCellTree tree = NewCellTree(0);
  try {
    TCellTreeParamPoint point(tree);
    WriteToPoint(point);
    PCell packed = PackCellTree(tree);
    FreeCellTree(tree);
    return packed;
  } catch (...) {
    // The scratch tree is a raw pointer, so a failure while writing or packing has to free it here
    // before the error goes on.
    FreeCellTree(tree);
    throw;
  }
}

void TCustomTransactionAction::LoadFromCell(PConstCell cell) {
  // The structure is checked before the kind, and both before the cast to a tree, so ReadFromPoint
  // never walks a malformed cell.
  CheckCellTreeBlock(cell, CellSize(cell));
  if (CellKind(cell) != kCellTree)
    RaiseErrorFmt("Повреждено дерево ячеек: ячейка вида %d не является деревом",
                  {static_cast<int>(CellKind(cell))});
  TCellTreeParamPoint point(static_cast<PConstCellTree>(cell));
  ReadFromPoint(point);
}

// ---- TTransactionActionList

TTransactionActionList::TTransactionActionList() = default;
TTransactionActionList::~TTransactionActionList() = default;

void TTransactionActionList::Register(TClass actionClass) {
  if (!actionClass) RaiseError("Класс не задан");
  if (!actionClass->InheritsFrom(&TCustomTransactionAction::ClassInfo()))
    RaiseErrorFmt("Попытка зарегистрировать класс \"%s\" в списке, котором разрешены наследники \"%s\"",
                  {actionClass->ClassName(), TCustomTransactionAction::ClassInfo().ClassName()});
  if (IndexOfClass(actionClass) != 0)
    RaiseErrorFmt("Класс \"%s\" уже зарегистрирован", {actionClass->ClassName()});
  FClasses.push_back(actionClass);
}

TClass TTransactionActionList::ClassByIndex(int position) const {
  // Positions start at 1, so position 1 is FClasses[0], and the 0 that IndexOfClass gives for an
  // unknown class is refused.
  if (position < 1 || position > Count()) RaiseError("TIndexList.CheckIndex: неверный индекс");
  return FClasses[position - 1];
}

int TTransactionActionList::IndexOfClass(TClass actionClass) const {
  // The match is on the exact class: a descendant of a registered class is not found.
  for (int i = 0; i < Count(); ++i)
    if (FClasses[i] == actionClass) return i + 1;
  return 0;
}

std::unique_ptr<TCustomTransactionAction> TTransactionActionList::CreateAction(int position) const {
  return ClassByIndex(position)->CreateAs<TCustomTransactionAction>();
}

TTransactionActionList& TransactionActionList() {
  // The language guards only the construction of the list; its contents have no lock, so filling
  // must be finished before other threads read it.
  static TTransactionActionList list;
  return list;
}

void FillTransactionActionList(std::initializer_list<TClass> classes) {
  TTransactionActionList& list = TransactionActionList();
  // Clearing first makes a repeated fill give the same numbers instead of raising on duplicates:
  // {A, B} always gives A 1 and B 2. If a class is refused, those before it stay registered.
  list.Clear();
  for (TClass actionClass : classes) list.Register(actionClass);
}

std::atomic<std::int32_t>& CapturedObjectRecords() {
  static std::atomic<std::int32_t> count{0};
  return count;
}

std::atomic<std::int32_t>& CapturedListRecords() {
  static std::atomic<std::int32_t> count{0};
  return count;
}

const TSysLog& CaptureTesterLog() {
  static const TSysLog log("omIDOCaptureTester");
  return log;
}

}  // namespace kr
