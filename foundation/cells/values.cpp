/*
 * Turns typed value objects into byte cells and back, using a registry that finds the class for a
 * type code. Writing asks the value for its size, makes the cell once and lets the value fill it;
 * reading checks the code byte first and then gives the value a bounded range of bytes. An unknown
 * cell goes through CellToValue, FindValueClass, CreateFromCell and LoadValueFromCell, so its
 * class must be registered before the cell is read that way. The registry is shared by all threads
 * and is touched only under its lock.
 */
#include "foundation/cells/values.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "foundation/base/byte_coding.h"
#include "foundation/base/errors.h"

namespace kr {

namespace {

constexpr const char* kTypeMismatch = "Несовпадение типов";

struct TRegisteredValueClass {
  TClass Class;
  std::uint8_t Kind;
};

// Filled by start-up code, read by any thread that reads values.
std::mutex& RegistryLock() {
  // A function-local static is built at the first call, so registration works even from another
  // module's static initialisers, whatever order they run in.
  static std::mutex lock;
  return lock;
}

std::vector<TRegisteredValueClass>& Registry() {
  static std::vector<TRegisteredValueClass> registry;
  return registry;
}

// The type code of a value cell; raises when the cell holds none.
std::uint8_t CellTypeCode(PConstCell cell) {
  // The size is tested before byte 0 is read, since a cell without data has no code byte.
  if (CellKind(cell) != kCellRoute || CellDataSize(cell) < 1) RaiseError(kTypeMismatch);
  return CellData(cell)[0];
}

}  // namespace

TCustomValue::~TCustomValue() = default;

std::string TCustomValue::ToText() const { return ClassType().ClassName(); }

bool TCustomValue::IsEmpty() const { return false; }

bool TCustomValue::IsEqualTo(const TCustomValue& other) const { return true; }

std::size_t TCustomValue::DataSize() const { return 0; }

std::unique_ptr<TCustomValue> TCustomValue::CreateFromCell(TClass valueClass, PConstCell cell) {
  std::unique_ptr<TCustomValue> value = valueClass->CreateAs<TCustomValue>();
  // A nil cell loads nothing, so the result is then a freshly created object, whereas CellToValue
  // answers nil.
  LoadValueFromCell(*value, cell);
  return value;
}

std::unique_ptr<TCustomValue> TCustomValue::Clone() const {
  std::unique_ptr<TCustomValue> copy = ClassType().CreateAs<TCustomValue>();
  copy->CopyFrom(*this);
  return copy;
}

bool TCustomValue::SameAs(const TCustomValue* a, const TCustomValue* b) {
  if (!a || !b) return !a && !b;
  // Class identity is compared by address, so a descendant never equals its ancestor, and an
  // IsEqualTo override may cast the other value to its own class.
  if (&a->ClassType() != &b->ClassType()) return false;
  return a->IsEqualTo(*b);
}

void WriteValueBytes(std::uint8_t*& place, const void* bytes, std::size_t count) {
  // memcpy must not be given a null pointer even for zero bytes, and an empty value may pass one.
  if (count) std::memcpy(place, bytes, count);
  place += count;
}

void ReadValueBytes(const std::uint8_t*& place, const std::uint8_t* end, void* bytes,
                    std::size_t count) {
  static constexpr const char* kMismatch = "Несовпадение размера данных";
  if (place > end) RaiseError(kMismatch);
  const std::uint8_t* from = TakeBytes(place, end, count, ByteFaultMessage(kMismatch));
  if (count) std::memcpy(bytes, from, count);
}

void RegisterValueClasses(std::initializer_list<TClass> classes) {
  for (TClass c : classes) {
    if (!c || !c->InheritsFrom(&TCustomValue::ClassInfo()) || !c->CanCreate()) {
      RaiseErrorFmt("Класс \"%s\" не является классом значения", {c ? c->ClassName() : "nil"});
    }
    // The code is asked of a temporary object before the lock is taken, so no value constructor
    // runs while the mutex is held.
    const std::uint8_t kind = c->CreateAs<TCustomValue>()->GetKind();
    std::lock_guard<std::mutex> guard(RegistryLock());
    Registry().push_back({c, kind});
  }
}

TClass FindValueClass(std::uint8_t code) {
  std::lock_guard<std::mutex> guard(RegistryLock());
  for (const TRegisteredValueClass& entry : Registry()) {
    if (entry.Kind == code) return entry.Class;
  }
  return nullptr;
}

PCell ValueToCell(const TCustomValue* value) {
  if (!value) return nullptr;
  const std::size_t size = value->DataSize();
  // The extra byte is the type code. With a DataSize of 4 the cell has 5 data bytes, writing
  // starts at data + 1 and must end at data + 5. The holder frees the cell if a later step raises.
  TCellHolder cell(MakeCell(kCellRoute, nullptr, 1 + size));
  std::uint8_t* data = CellData(cell.get());
  data[0] = value->GetKind();
  std::uint8_t* place = data + 1;
  value->WriteBinary(place);
  if (place != data + 1 + size) {
    RaiseAlgorithmErrorProc(value->ClassType().ClassName() + ".WriteBinary: размер не равен DataSize");
  }
  return cell.release();
}

void LoadValueFromCell(TCustomValue& value, PConstCell cell) {
  if (!cell) return;
  if (CellTypeCode(cell) != value.GetKind()) RaiseError(kTypeMismatch);
  const std::uint8_t* place = CellData(cell) + 1;
  value.ReadBinary(place, CellData(cell) + CellDataSize(cell));
}

std::unique_ptr<TCustomValue> CellToValue(PConstCell cell) {
  if (!cell) return nullptr;
  const std::uint8_t code = CellTypeCode(cell);
  TClass valueClass = FindValueClass(code);
  if (!valueClass) RaiseErrorFmt("Нет класса значения с кодом %d", {static_cast<int>(code)});
  // Loading checks the code again; it matches because the registry took the code from an object of
  // this same class.
  return TCustomValue::CreateFromCell(valueClass, cell);
}

bool ValueIsEmpty(const TCustomValue* value) { return !value || value->IsEmpty(); }

std::string ValueToText(const TCustomValue* value) {
  return value ? value->ToText() : std::string("[nil]");
}

int TValueList::AddValue(std::unique_ptr<TCustomValue> value) {
  // The list frees its items as TObject, so it keeps the TObject part's address.
  const int index = Add(static_cast<TObject*>(value.get()));
  // Ownership is given up only after Add has succeeded; if Add raises, the unique_ptr still frees
  // the value.
  value.release();
  return index;
}

TCustomValue* TValueList::GetValue(int index) const {
  // The casts undo those of AddValue step by step: the stored address is that of the TObject part,
  // so it must become a TObject pointer before it is cast down.
  return static_cast<TCustomValue*>(static_cast<TObject*>(Get(index)));
}

}  // namespace kr
