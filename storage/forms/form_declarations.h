// Form declarations, class-level form declarations and form histories with their stored
// records, and the walk over the object-model values inside any stored form record.
//
// Every record is one packed cell tree (children 1-based, a missing child reads as its default):
//
//   "decl"        1 BOOL Deleted (true as -1)   2 GUID   3 STR Name   4 INT FormType ordinal
//                 5 INT FormKind ordinal        6 FLOAT Created (days since 30.12.1899)
//   "class_decl"  1 GUID new form   2 GUID modify form   3 GUID list form   4 GUID select form
//                 (a null GUID is not written)
//   "history"     1 NODE, one child per version, oldest first; a version is a NODE
//                 { 1 FLOAT Saved, 2 STR UserName, 3 INT Checksum }
//
// Readers check every child they use (cell kind, size, ordinal range) and raise
// "Повреждена запись формы (<record>): поле <n>" instead of reading a damaged field.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/cells/cell.h"
#include "foundation/containers/obj_list.h"
#include "foundation/containers/root_object.h"
#include "foundation/cells/values.h"

namespace kr {

enum TFormType : std::int32_t {
  ftNone = 0,
  ftClass = 1,
  ftReport = 2,
  ftDesktop = 3,
  ftConstructDesktop = 4,
  ftConstruct = 5,
  ftFolder = 6,
};

enum TFormKind : std::int32_t {
  fkNone = 0,
  fkObject = 1,
  fkList = 2,
};

// One form's declaration.
class TFormDecl : public TObject {
 public:
  TGUID GUID;
  std::string Name;
  TFormKind FormKind = fkNone;
  TFormType FormType = ftNone;
  // The declaration record stays when a form is deleted; its resource and history go.
  bool Deleted = false;
  double Created = 0;

  void Assign(const TFormDecl& other);
  // Reads a declaration record (the cell stays the caller's; nil reads as an empty record).
  // A missing GUID leaves this object's GUID as it was.
  void LoadFromRecord(PConstCell cell);
  // A new packed declaration record.
  PCell SaveToRecord() const;
};

// A type's class-level form declaration: its default forms for four purposes.
class TFormTypeDecl : public TObject {
 public:
  // Bits of Inherited: which GUIDs were taken from a parent configuration.
  static constexpr std::uint8_t kInheritedNew = 1;
  static constexpr std::uint8_t kInheritedModify = 2;
  static constexpr std::uint8_t kInheritedList = 4;
  static constexpr std::uint8_t kInheritedSelect = 8;

  TGUID ModifyFormGUID;
  TGUID ListFormGUID;
  TGUID SelectFormGUID;
  TGUID NewFormGUID;
  // Never stored.
  std::uint8_t Inherited = 0;

  void LoadFromRecord(PConstCell cell);
  PCell SaveToRecord() const;
  bool IsEmpty() const;
  // Each null GUID here takes the other's GUID when that one is not null, and its Inherited bit
  // is set. Nil changes nothing.
  void Complete(const TFormTypeDecl* other);
  // The same, freeing the other declaration afterwards (also when the step fails).
  void Complete(std::unique_ptr<TFormTypeDecl> other);
  // Takes the GUIDs whose Inherited bit is clear in the source (the source's own values, null
  // ones included); they are then this declaration's own, so their bits are cleared here.
  void AssignOwn(const TFormTypeDecl& source);
};

// One saved version of a form.
class TFormHistoryRec : public TObject {
 public:
  TFormHistoryRec() = default;
  TFormHistoryRec(std::string userName, std::int32_t checksum, double saved)
      : Saved(saved), UserName(std::move(userName)), Checksum(checksum) {}

  // Saved, UserName (byte for byte) and Checksum all equal.
  bool Same(const TFormHistoryRec& other) const;

  double Saved = 0;
  std::string UserName;
  std::int32_t Checksum = 0;
};

// The versions of a form, oldest first; owns them.
class TFormHistory : public TObjList {
 public:
  TFormHistory() : TObjList(omObject) {}

  int Add(std::unique_ptr<TFormHistoryRec> rec);
  // Index from 0; outside the list raises the list's index error.
  TFormHistoryRec* GetRec(int index) const;
  // Clears the list first.
  void LoadFromRecord(PConstCell cell);
  PCell SaveToRecord() const;
};

// Called for every object-model value stored in a form record. The value lives for the call
// only. A callback may put a new cell into `replacement`: in a conversion it takes the place of
// the value's cell (the conversion owns it from then on); in a visit it is freed unused.
using TRecordAddrCallback =
    std::function<void(const TCustomValue& value, void* userData, PCell& replacement)>;

// As TRecordAddrCallback, for conversions that may also leave a value out: setting `drop`
// empties the value's slot (a replacement given as well is freed unused).
using TRecordAddrDropCallback = std::function<void(const TCustomValue& value, void* userData,
                                                   PCell& replacement, bool& drop)>;

// A converted copy of a stored form record; the input is never changed. A compressed record
// (kind 17) gives a compressed result; a record where nothing was replaced gives a byte-equal
// copy. Nil gives nil.
//
// The walk goes through the root's children in order: a kind-10 cell that holds a value of a
// registered value class (read back to exactly the same bytes) goes to the callback; a kind-100
// child (a whole tree) is walked the same way and replaced by its converted form; a NODE is
// entered; anything else, ROUTE cells and unknown value codes included, is left alone. Each tree
// is checked as a whole before it is walked: one that is not sound raises "Повреждено дерево
// ячеек: ..." (or the decompression error, or "Запись формы не является деревом ячеек"), and
// nesting beyond the limits below raises "Повреждена запись формы: слишком глубокая
// вложенность". On any failure, a callback's included, nothing is kept and nothing leaks.
PCell ConvertRecordAddrs(PConstCell record, void* userData, const TRecordAddrCallback& callback);
PCell ConvertRecordAddrs(PConstCell record, void* userData, const TRecordAddrDropCallback& callback);
// The same walk without producing anything.
void VisitRecordAddrs(PConstCell record, void* userData, const TRecordAddrCallback& callback);

// Depth limits of the walk: trees stored inside trees, and NODE levels inside one tree.
inline constexpr int kMaxRecordNesting = 64;
inline constexpr int kMaxRecordNodeDepth = 4096;

}  // namespace kr
