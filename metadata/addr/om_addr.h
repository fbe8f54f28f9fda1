// Object-model addresses: small comparable values that name a type (reached along a path of
// attributes), an attribute, a socket of an attribute, a form of a type, a variable or an object
// of the data. Forms, data sources, the wire and the designers keep these rather than facade
// objects, which are dropped whenever the metadata changes.
//
// Each class is a typed value (foundation/cells/values.h) with its kind code:
//
//   1 TOMTypeAddr   2 TOMAttrAddr   3 TOMSocketAddr   4 TOMFormAddrOld
//   5 TOMDObjAddr   6 TOMVarAddr    10 TOMFormAddr
//
// Stored form: a kind-10 cell whose data is the kind code, then the body. The body is written
// base class first; every number is a little-endian 32-bit integer unless said otherwise:
//
//   TOMAddr        u32 L, then L bytes of Text (no terminator); IsText reads back as L > 0
//   TOMPathAddr    u8 C, then C steps of 8 bytes {IDA, Elem}
//   TOMTypeAddr    IDT
//   TOMAttrAddr    IDA, Elem
//   TOMSocketAddr  IDS
//   TOMFormAddrOld IDT, Index
//   TOMFormAddr    IDT, then the 16 GUID bytes in memory order (D1, D2, D3 little-endian, D4)
//   TOMDObjAddr    Extra, u32 S, then S bytes: the raw value of the object address
//   TOMVarAddr     VarID
//
// Example: TOMAttrAddr IDT 7, IDA 4, Elem 0, no path, no text: kind 02, then the 17 body bytes
// 00000000 00 07000000 04000000 00000000.
//
// Reading checks every length against the bytes there are and requires the body to end exactly
// where the cell's data ends ("Несовпадение размера данных"); a failed read leaves the address
// as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "storage/base/atom_value_base.h"

namespace kr {

class TTypeAddr;
class TAttrAddr;
class TSocketAddr;
class TOMTypeAddr;
class TOMAttrAddr;

// One step of an address path: the attribute passed through and the element of a list or array
// attribute (0 = none). The element is carried along; it does not change the type reached.
struct TOMPathStep {
  std::int32_t IDA = 0;
  std::int32_t Elem = 0;

  friend bool operator==(const TOMPathStep&, const TOMPathStep&) = default;
};

class TOMAddr : public TCustomValue {
 public:
  KR_CLASS(TOMAddr, TCustomValue)

  // The address is held in portable text form (made and resolved by the runtime's address
  // converter); it then names nothing until resolved. Neither field takes part in equality.
  bool IsText = false;
  std::string Text;

  // Nil-safe: the address exists, is not in text form and IsKindValid.
  static bool IsValid(const TOMAddr* address);
  virtual bool IsKindValid() const = 0;

  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  // Reads a whole body into a fresh object of this class, checks that it ends at end, then
  // takes it over; a damaged body raises and changes nothing.
  void ReadBinary(const std::uint8_t*& place, const std::uint8_t* end) final;
  // Each level copies its own fields when the source is of its class or a descendant; a source
  // that is no address raises "Invalid class typecast".
  void CopyFrom(const TCustomValue& source) override;

 protected:
  // Reads this level's fields after those of its base.
  virtual void ReadFields(const std::uint8_t*& place, const std::uint8_t* end);
};

// Nil for nil; else a new object of the same class holding a copy.
template <class T>
std::unique_ptr<T> CloneOMAddr(const T* address) {
  if (!address) return nullptr;
  std::unique_ptr<TCustomValue> copy = address->Clone();
  return std::unique_ptr<T>(static_cast<T*>(copy.release()));
}

class TOMPathAddr : public TOMAddr {
 public:
  KR_CLASS(TOMPathAddr, TOMAddr)

  // The stored step count is one byte, so no path grows beyond it.
  static constexpr int kMaxPathSteps = 255;

  int PathCount() const { return static_cast<int>(FPath.size()); }
  // Step N (1-based), changeable in place; outside 1..PathCount raises the list index error.
  TOMPathStep& PathItem(int n);
  const TOMPathStep& PathItem(int n) const;
  const std::vector<TOMPathStep>& Path() const { return FPath; }
  // Appending beyond kMaxPathSteps, or a count outside 0..kMaxPathSteps, raises
  // "Путь адреса не может быть длиннее 255 шагов"; new steps are zero.
  void AddStep(std::int32_t ida, std::int32_t elem);
  void SetPathCount(int count);

  // The paths have the same length and the same steps.
  bool IsEqualTo(const TCustomValue& other) const override;
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  void CopyFrom(const TCustomValue& source) override;

 protected:
  void ReadFields(const std::uint8_t*& place, const std::uint8_t* end) override;
  // "" for an empty path, else ", [A=3, A=5:2]" (the element only when not 0).
  std::string PathText() const;

 private:
  std::vector<TOMPathStep> FPath;
};

class TOMTypeAddr : public TOMPathAddr {
 public:
  KR_CLASS(TOMTypeAddr, TOMPathAddr)

  static constexpr std::uint8_t kKind = 1;

  TOMTypeAddr() = default;
  explicit TOMTypeAddr(std::int32_t idt) : IDT(idt) {}
  // IDT and one step per attribute step of the metadata path (element 0). A type jump in the
  // metadata path starts the walk again at the jump's type, so the address restarts there.
  static std::unique_ptr<TOMTypeAddr> CreateFromMetaAddr(const TTypeAddr& address);

  // The start type; the address names the type reached from it along the path.
  std::int32_t IDT = 0;

  // A new metadata type address: IDT and the attribute id of each step (elements dropped).
  std::unique_ptr<TTypeAddr> ToTypeAddr() const;

  // "TypeAddr: IDT=%d%s (%s)" with the path text and the display text of the type; an address
  // in text form raises "TA.IsText !".
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  bool IsEqualTo(const TCustomValue& other) const override;
  bool IsKindValid() const override { return IDT != 0; }
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  void CopyFrom(const TCustomValue& source) override;

 protected:
  void ReadFields(const std::uint8_t*& place, const std::uint8_t* end) override;
  void AssignTypePart(const TTypeAddr& address);
  // The display text of what the address names, "[nil]" when it names nothing.
  virtual std::string DisplayText() const;
};

class TOMAttrAddr : public TOMTypeAddr {
 public:
  KR_CLASS(TOMAttrAddr, TOMTypeAddr)

  static constexpr std::uint8_t kKind = 2;

  TOMAttrAddr() = default;
  TOMAttrAddr(std::int32_t idt, std::int32_t ida, std::int32_t elem)
      : TOMTypeAddr(idt), IDA(ida), Elem(elem) {}
  // The type part as for a type address, then the IDA; element 0.
  static std::unique_ptr<TOMAttrAddr> CreateFromMetaAddr(const TAttrAddr& address);

  std::int32_t IDA = 0;
  std::int32_t Elem = 0;  // 0 = none

  void SetElem(std::int32_t elem) { Elem = elem; }
  // The path steps followed by {IDA, Elem}.
  int StepCount() const { return PathCount() + 1; }
  // N from 1 to StepCount; outside raises the list index error.
  TOMPathStep StepAt(int n) const;
  std::unique_ptr<TAttrAddr> ToAttrAddr() const;

  // "AttrAddr: IDT=%d%s, IDA=%d, Elem=%d (%s)"; an address in text form raises "AA.IsText !".
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  bool IsEqualTo(const TCustomValue& other) const override;
  bool IsKindValid() const override { return IDT != 0 && IDA != 0; }
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  void CopyFrom(const TCustomValue& source) override;

 protected:
  void ReadFields(const std::uint8_t*& place, const std::uint8_t* end) override;
  std::string DisplayText() const override;
};

// A socket of an attribute. Unlike the attribute address it extends, it stores, compares and
// shows its IDS.
class TOMSocketAddr : public TOMAttrAddr {
 public:
  KR_CLASS(TOMSocketAddr, TOMAttrAddr)

  static constexpr std::uint8_t kKind = 3;

  TOMSocketAddr() = default;
  TOMSocketAddr(std::int32_t idt, std::int32_t ida, std::int32_t ids) : TOMAttrAddr(idt, ida, 0), IDS(ids) {}
  static std::unique_ptr<TOMSocketAddr> CreateFromMetaAddr(const TSocketAddr& address);

  std::int32_t IDS = 0;

  std::unique_ptr<TSocketAddr> ToSocketAddr() const;

  // "SocketAddr: IDT=%d%s, IDA=%d, Elem=%d, IDS=%d (%s)" with the display text of the
  // attribute; an address in text form raises "AA.IsText !".
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  bool IsEqualTo(const TCustomValue& other) const override;
  bool IsKindValid() const override { return IDT != 0 && IDA != 0 && IDS != 0; }
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  void CopyFrom(const TCustomValue& source) override;

 protected:
  void ReadFields(const std::uint8_t*& place, const std::uint8_t* end) override;
};

// A form of a type by number, as old records named forms; kept so that they can be converted.
class TOMFormAddrOld : public TOMAddr {
 public:
  KR_CLASS(TOMFormAddrOld, TOMAddr)

  static constexpr std::uint8_t kKind = 4;

  TOMFormAddrOld() = default;
  TOMFormAddrOld(std::int32_t idt, std::int32_t index) : IDT(idt), Index(index) {}

  std::int32_t IDT = 0;
  std::int32_t Index = 0;

  // "Formddr: IDT=%d, Index=%d".
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  bool IsEqualTo(const TCustomValue& other) const override;
  bool IsKindValid() const override { return IDT != 0 && Index != 0; }
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  void CopyFrom(const TCustomValue& source) override;

 protected:
  void ReadFields(const std::uint8_t*& place, const std::uint8_t* end) override;
};

// An object of the data, named by an object address: an atom value of the data layer's
// object-address class (TMetadataServices::DataAddrClass, installed at start), made unset on
// first use. Its raw value is nothing (unset) or an 8-byte header {IDO u32, IDE u32} followed by
// 8-byte steps {IDA u16, flag u8, 0 u8, IDE u32}. Without an installed class the raw value is
// held in an external atom and its text is made here from the raw bytes.
class TOMDObjAddr : public TOMAddr {
 public:
  KR_CLASS(TOMDObjAddr, TOMAddr)

  static constexpr std::uint8_t kKind = 5;

  TOMDObjAddr();
  ~TOMDObjAddr() override;
  // Takes over the object address (an atom of the object-address class).
  static std::unique_ptr<TOMDObjAddr> Create(std::unique_ptr<TAtomValue> dataAddr);
  // An address of the object with that id (header IDE 0, no steps).
  static std::unique_ptr<TOMDObjAddr> CreateByID(std::uint32_t ido);

  // Copied and stored with the address; neither compared nor shown.
  std::int32_t Extra = 0;

  // The object address, made unset on first use.
  TAtomValue& DataAddr() const;
  // Frees the held address and takes the given one (nil: a new unset one on next use).
  void SetDataAddr(std::unique_ptr<TAtomValue> dataAddr);

  // The raw value of the object address; empty while it is unset.
  std::vector<std::uint8_t> DataAddrBytes() const;
  // Size 0: the object address becomes unset. Otherwise the size must be 8 plus a multiple of
  // 8, else "Неверный размер адреса объекта: %d" and nothing changes.
  void SetDataAddrBytes(const void* bytes, std::size_t size);
  // The IDO of the object address; 0 while it is unset.
  std::uint32_t ObjectID() const;
  // Stores the IDO; an unset object address first becomes a zero header.
  void SetObjectID(std::uint32_t ido);

  // "DObjAddr: %s": the object address's text ("15 3/5.2", "15  [3]"), "NIL" while unset.
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  // The object addresses are equal atom values (unset equals unset only).
  bool IsEqualTo(const TCustomValue& other) const override;
  bool IsKindValid() const override { return ObjectID() != 0; }
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  void CopyFrom(const TCustomValue& source) override;

 protected:
  void ReadFields(const std::uint8_t*& place, const std::uint8_t* end) override;

 private:
  mutable std::unique_ptr<TAtomValue> FDataAddr;
};

class TOMVarAddr : public TOMAddr {
 public:
  KR_CLASS(TOMVarAddr, TOMAddr)

  static constexpr std::uint8_t kKind = 6;

  TOMVarAddr() = default;
  explicit TOMVarAddr(std::int32_t varID) : VarID(varID) {}

  std::int32_t VarID = 0;

  // "TOMVarAddr: " then "0" for VarID 0, else the variable's name in double quotes, a blank and
  // VarID in parentheses; "[nil]" stands for the name when the variable is not known.
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  bool IsEmpty() const override { return VarID == 0; }
  bool IsEqualTo(const TCustomValue& other) const override;
  bool IsKindValid() const override { return VarID != 0; }
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  void CopyFrom(const TCustomValue& source) override;

 protected:
  void ReadFields(const std::uint8_t*& place, const std::uint8_t* end) override;
};

class TOMFormAddr : public TOMAddr {
 public:
  KR_CLASS(TOMFormAddr, TOMAddr)

  static constexpr std::uint8_t kKind = 10;

  TOMFormAddr() = default;
  TOMFormAddr(std::int32_t idt, const TGUID& formGUID) : IDT(idt), FormGUID(formGUID) {}

  std::int32_t IDT = 0;
  TGUID FormGUID;

  // "Formddr: IDT=%d, UIDF=%s ()" with the braced upper-case GUID.
  std::string ToText() const override;
  std::uint8_t GetKind() const override { return kKind; }
  bool IsEqualTo(const TCustomValue& other) const override;
  bool IsKindValid() const override;
  std::size_t DataSize() const override;
  void WriteBinary(std::uint8_t*& place) const override;
  void CopyFrom(const TCustomValue& source) override;

 protected:
  void ReadFields(const std::uint8_t*& place, const std::uint8_t* end) override;
};

// What the text forms need of the object-model facade: the information text of the type or
// attribute an address resolves to ("Type=%s(%d)", "Attr=%s(%d).%s(%d), ValT=%s(%d), [%s]") and
// the name of a variable. The facade is installed while it is open; without it every address
// reads as naming nothing. Each answer is false when the address names nothing.
class TOMAddrDisplay {
 public:
  virtual ~TOMAddrDisplay();
  virtual bool TypeInfoText(const TOMTypeAddr& address, std::string& text) = 0;
  virtual bool AttrInfoText(const TOMAttrAddr& address, std::string& text) = 0;
  virtual bool VarName(std::int32_t varID, std::string& name) = 0;
};

// The installed display (TMetadataServices::AddrDisplay); nil when none is installed.
TOMAddrDisplay* OMAddrDisplay();

// Appends the seven address classes to the value-class registry in the order TOMAttrAddr,
// TOMFormAddrOld, TOMSocketAddr, TOMTypeAddr, TOMVarAddr, TOMDObjAddr, TOMFormAddr; once however
// often it is called. Loading this module calls it.
void RegisterOMAddrClasses();

// A record maker that keeps one live address object per field: the object read from, or last
// written to, field N of the current record. Objects are kept per record, so entering a child
// record does not mix its fields with those of its parent.
class TObjAddrMaker : public TObjMaker {
 public:
  using TObjMaker::TObjMaker;
  TObjAddrMaker(TObjMaker* other, int n, int m) : TObjMaker(other, n, m) {}
  ~TObjAddrMaker() override;

  // The cached address of field N; when none, the field's cell is read through the value
  // registry, required to be an address (another value class raises "Invalid class
  // typecast"), cached and returned. Nil when the field has no cell; N below 1 raises the list
  // index error. The maker owns the object; callers must not free it.
  TOMAddr* AddrField(int n);
  // Frees the cached object of field N, if any.
  void ForgetAddr(int n);
  // With an address: the cached object of field N (made anew when missing or of another class)
  // copies it and is stored as field N through SetCellAt. Nil clears the field and frees the
  // cached object.
  virtual void SetAddrField(int n, const TOMAddr* address);

  // Writing a field by any other way drops its cached object.
  void SetCellAt(int n, PCell cell) override;
  // Also frees every cached object (the tree they came from is gone or repacked).
  void ResetChildRecords() override;
  // Clearing a field drops its object; deleting or inserting slots, which renumbers the fields
  // after them, drops every object.
  void ClearChild(int n);
  void DeleteChild(int n, bool remove);
  void InsertCell(int pos, PCell cell);

 private:
  using TFieldKey = std::pair<std::vector<std::uint32_t>, int>;
  TFieldKey KeyOf(int n) const;

  std::map<TFieldKey, std::unique_ptr<TOMAddr>> FAddrs;
};

}  // namespace kr
