// Typed values: small objects that can be compared, copied, shown as text and stored in a cell.
//
// Every value class has a one-byte type code (GetKind). A value is stored as a kind-10 cell:
//
//   data byte 0        the type code
//   data bytes 1 ..    DataSize bytes written by WriteBinary (the class's own binary form)
//
// A value with no bytes of its own is a cell of total size 5. Kind 10 is also the kind of route
// cells; a reader knows from the cell's place in its record which of the two it holds.
//
// The value-class registry maps type codes to classes so that a reader can turn a value cell
// back into an object of the right class without knowing it in advance (CellToValue). Modules
// register their value classes at start-up; the registry only grows, and the first class
// registered for a code is the one found.
//
// Codes in use: 1 TOMTypeAddr, 2 TOMAttrAddr, 3 TOMSocketAddr, 4 TOMFormAddrOld, 5 TOMDObjAddr,
// 6 TOMVarAddr, 8 TOMValue, 10 TOMFormAddr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/containers/class_list.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/root_object.h"

namespace kr {

class TCustomValue : public TObject {
 public:
  KR_ROOT_CLASS(TCustomValue)

  TCustomValue() = default;
  ~TCustomValue() override;

  // The text of the value; here the class name.
  virtual std::string ToText() const;
  // The type code of the class (the same for every object of it).
  virtual std::uint8_t GetKind() const = 0;
  virtual bool IsEmpty() const;
  // Content equality with another value of the same class; here true.
  virtual bool IsEqualTo(const TCustomValue& other) const;
  // The number of bytes WriteBinary writes; here 0.
  virtual std::size_t DataSize() const;
  // Writes exactly DataSize bytes at place and moves place past them.
  virtual void WriteBinary(std::uint8_t*& place) const = 0;
  // Reads the value's bytes from place and moves place past them; end is the end of the bytes
  // available. Reading past end must raise (ReadValueBytes does), never read on.
  virtual void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) = 0;
  // Takes over the content of a value of the same class.
  virtual void CopyFrom(const TCustomValue& source) = 0;

  // A new value of this class loaded from the cell (LoadValueFromCell).
  static std::unique_ptr<TCustomValue> CreateFromCell(TClass valueClass, PConstCell cell);
  // A new object of the same class holding a copy of this one.
  std::unique_ptr<TCustomValue> Clone() const;
  // Both nil: true; one nil: false; the same class: IsEqualTo; different classes: false.
  static bool SameAs(const TCustomValue* a, const TCustomValue* b);
};

// Helpers for WriteBinary and ReadBinary. ReadValueBytes raises "Несовпадение размера данных"
// when fewer than count bytes remain before end.
void WriteValueBytes(std::uint8_t*& place, const void* bytes, std::size_t count);
void ReadValueBytes(const std::uint8_t*& place, const std::uint8_t* end, void* bytes,
                    std::size_t count);

// Appends the classes to the registry in order. Each must descend from TCustomValue and be
// creatable (its code is asked of an object of it); otherwise "Класс \"%s\" не является
// классом значения" with the class name, the classes before it staying registered.
void RegisterValueClasses(std::initializer_list<TClass> classes);
// The first registered class with that type code; nil when none.
TClass FindValueClass(std::uint8_t code);

// Nil gives nil; else a new kind-10 cell: the type code, then the value's bytes.
PCell ValueToCell(const TCustomValue* value);
// Nil cell: nothing. A cell that is not a kind-10 cell starting with the value's type code
// raises "Несовпадение типов"; else ReadBinary from the second data byte (a cell too short for
// the value raises "Несовпадение размера данных").
void LoadValueFromCell(TCustomValue& value, PConstCell cell);
// Nil gives nil; else a new value of the class registered for the cell's type code, loaded from
// the cell. A code no class is registered for raises "Нет класса значения с кодом %d"; a cell
// without a type code (not kind 10, or without data) raises "Несовпадение типов".
std::unique_ptr<TCustomValue> CellToValue(PConstCell cell);

// True for nil, else IsEmpty.
bool ValueIsEmpty(const TCustomValue* value);
// "[nil]" for nil, else ToText.
std::string ValueToText(const TCustomValue* value);

// A 0-based list of values that owns them (ownership mode 1).
class TValueList : public TObjList {
 public:
  TValueList() : TObjList(omObject) {}

  // Appends the value (the list takes it over); returns its index.
  int AddValue(std::unique_ptr<TCustomValue> value);
  // The value at the index; outside 0..Count - 1 raises the list's index error.
  TCustomValue* GetValue(int index) const;
};

}  // namespace kr
