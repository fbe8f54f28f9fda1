/*
 * Runs two declaration schemes: published properties found by name, and stored fields found by
 * name, number or UID. A declaration fills only the accessor pointers that fit its kind or form,
 * so typed access tests its pointer first and raises EConvertError when it is null. A class table
 * starts from its parent's finished list and adds its own entries. Property tables copy entries
 * and let a class replace an inherited one; field tables keep pointers to rows and refuse
 * duplicates.
 */
#include "platform/published.h"

#include <cstdint>
#include <string>

#include "platform/collation.h"
#include "platform/exception.h"

namespace kr::plat {

std::string_view PropKindName(TPropKind kind) {
  switch (kind) {
    case TPropKind::Integer: return "Integer";
    case TPropKind::Int64: return "Int64";
    case TPropKind::Float: return "Float";
    case TPropKind::Enumeration: return "Enumeration";
    case TPropKind::Set: return "Set";
    case TPropKind::String: return "String";
    case TPropKind::Class: return "Class";
  }
  return "Unknown";
}

// --- Enumeration types ---------------------------------------------------------------------

TEnumType::TEnumType(std::string name, std::initializer_list<std::string_view> members)
    : FName(std::move(name)) {
  FMembers.reserve(members.size());
  for (std::string_view member : members) FMembers.emplace_back(member);
}

// TPropInfo::SetOrd calls this just for the exception and drops the result, so the range check
// must stay.
const std::string& TEnumType::MemberName(int ordinal) const {
  if (ordinal < 0 || ordinal >= Count()) {
    throw EConvertError("Out of range value " + std::to_string(ordinal) + " for " + FName);
  }
  return FMembers[static_cast<std::size_t>(ordinal)];
}

int TEnumType::MemberOrdinal(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (FMembers[static_cast<std::size_t>(i)] == name) return i;
  }
  return -1;
}

// The order matters: false and true convert to ordinals 0 and 1. Properties keep the address of
// this static.
const TEnumType& BooleanType() {
  static const TEnumType type("Boolean", {"False", "True"});
  return type;
}

// With members A, B, C the mask 5 (bits 0 and 2) gives "A,C"; 0 gives an empty text. Bits without
// a member are left out silently.
std::string SetToString(const TEnumType& type, std::uint64_t members) {
  std::string text;
  for (int i = 0; i < type.Count() && i < 64; ++i) {
    if ((members >> i & 1) == 0) continue;
    if (!text.empty()) text += ',';
    text += type.MemberName(i);
  }
  return text;
}

namespace {

// Strips spaces only, not tabs, and returns a view into the caller's text.
std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

// For members A, B, C the text " [A, C] " loses its outer spaces and brackets, then gives 1 | 4 =
// 5.
std::uint64_t StringToSet(const TEnumType& type, std::string_view text) {
  text = Trimmed(text);
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = Trimmed(text.substr(1, text.size() - 2));
  }
  std::uint64_t members = 0;
  // Without this exit "" and "[]" would reach the loop and be looked up as an empty member name.
  if (text.empty()) return members;
  while (true) {
    const std::size_t comma = text.find(',');
    // Without a comma the count is npos and substr takes the rest. A trailing comma, as in "A,",
    // leaves an empty name for the next round, which is looked up like any other.
    const std::string_view name = Trimmed(text.substr(0, comma));
    const int ordinal = type.MemberOrdinal(name);
    // A member from ordinal 64 on has no bit in the mask, and shifting by 64 or more is undefined.
    if (ordinal < 0 || ordinal >= 64) {
      throw EConvertError("Invalid property element: " + std::string(name));
    }
    members |= std::uint64_t{1} << ordinal;
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return members;
}

// --- Property access -----------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseKindMismatch(const TPropInfo& prop) {
  throw EConvertError("Invalid property type: " + prop.Name + " is of kind " +
                      std::string(PropKindName(prop.Kind)));
}

}  // namespace

void RaiseInvalidClassCast() { throw Exception("Invalid class typecast"); }

std::int64_t TPropInfo::GetOrd(const TPersistent& object) const {
  if (!FGetOrd) RaiseKindMismatch(*this);
  return FGetOrd(object);
}

// The checks run before the setter, so a refused value leaves the object untouched. They are
// needed because the declared setter casts to the property's own type and would cut a larger value
// silently.
void TPropInfo::SetOrd(TPersistent& object, std::int64_t value) const {
  if (!FSetOrd) RaiseKindMismatch(*this);
  switch (Kind) {
    case TPropKind::Integer:
      if (value < INT32_MIN || value > INT32_MAX) {
        throw EConvertError("Out of range value " + std::to_string(value) + " for " + Name);
      }
      break;
    case TPropKind::Enumeration:
      // Values outside int become -1, which MemberName refuses; a plain cast could turn 4294967297
      // into the valid ordinal 1.
      EnumType->MemberName(value < 0 || value > INT32_MAX ? -1 : static_cast<int>(value));
      break;
    case TPropKind::Set:
      // The count is tested first because a 64-bit value must not be shifted by 64. With 3
      // members, 7 >> 3 is 0 and passes, while 8 >> 3 is 1 and raises.
      if (EnumType->Count() < 64 && (static_cast<std::uint64_t>(value) >> EnumType->Count()) != 0) {
        throw EConvertError("Out of range set value for " + Name);
      }
      break;
    default:
      break;
  }
  FSetOrd(object, value);
}

long double TPropInfo::GetFloat(const TPersistent& object) const {
  if (!FGetFloat) RaiseKindMismatch(*this);
  return FGetFloat(object);
}

void TPropInfo::SetFloat(TPersistent& object, long double value) const {
  if (!FSetFloat) RaiseKindMismatch(*this);
  FSetFloat(object, value);
}

std::string TPropInfo::GetStr(const TPersistent& object) const {
  if (!FGetStr) RaiseKindMismatch(*this);
  return FGetStr(object);
}

void TPropInfo::SetStr(TPersistent& object, const std::string& value) const {
  if (!FSetStr) RaiseKindMismatch(*this);
  FSetStr(object, value);
}

TObject* TPropInfo::GetObject(const TPersistent& object) const {
  if (!FGetObj) RaiseKindMismatch(*this);
  return FGetObj(object);
}

void TPropInfo::SetObject(TPersistent& object, TObject* value) const {
  if (!FSetObj) RaiseKindMismatch(*this);
  FSetObj(object, value);
}

// --- Classes -------------------------------------------------------------------------------

TPublishedClass::TPublishedClass(std::string className, const TPublishedClass* parent,
                                 std::initializer_list<TPropInfo> own)
    : FClassName(std::move(className)), FParent(parent) {
  // The parent's list is copied as it stands, so the parent must be complete by now; KR_PUBLISHED
  // ensures this by calling Parent::PublishedInfo() first.
  if (FParent) FProps = FParent->FProps;
  for (const TPropInfo& prop : own) {
    bool replaced = false;
    for (TPropInfo& known : FProps) {
      // Letter case is ignored, so "width" replaces an inherited "Width" at its old index,
      // spelling included. A name repeated within `own` is replaced the same way, and the last one
      // stays.
      if (CompareText(known.Name, prop.Name) == 0) {
        known = prop;
        replaced = true;
        break;
      }
    }
    if (!replaced) FProps.push_back(prop);
  }
}

// The pointer goes into this class's own copy of the list and stays valid as long as the table,
// which does not change after construction.
const TPropInfo* TPublishedClass::Find(std::string_view name) const {
  for (const TPropInfo& prop : FProps) {
    if (CompareText(prop.Name, name) == 0) return &prop;
  }
  return nullptr;
}

TPersistent::~TPersistent() = default;

const TPublishedClass& TPersistent::PublishedInfo() {
  static const TPublishedClass info("TPersistent", nullptr, {});
  return info;
}

// --- Field tables ------------------------------------------------------------------------------

std::string_view FieldFormName(TFieldForm form) {
  switch (form) {
    case TFieldForm::Integer: return "Integer";
    case TFieldForm::Boolean: return "Boolean";
    case TFieldForm::Byte: return "Byte";
    case TFieldForm::Text: return "Text";
    case TFieldForm::Rect: return "Rect";
    case TFieldForm::Bytes: return "Bytes";
    case TFieldForm::Value: return "Value";
  }
  return "Unknown";
}

namespace {

// How a field is named in messages: its stored name, else its child number, else its UID.
std::string FieldTableLabel(const TFieldInfo& field) {
  if (!field.Name.empty()) return std::string(field.Name);
  if (field.Number != kNoFieldNumber) return "#" + std::to_string(field.Number);
  return std::string(field.Identity.Uid);
}

[[noreturn]] void RaiseFieldFormMismatch(const TFieldInfo& field) {
  throw EConvertError("Invalid field form: " + FieldTableLabel(field) + " is of form " +
                      std::string(FieldFormName(field.Form)));
}

// Hands the tested pointer back so that the check and the call fit in one expression for every
// accessor type.
template <class F>
F CheckedFieldAccess(const TFieldInfo& field, F access) {
  if (!access) RaiseFieldFormMismatch(field);
  return access;
}

}  // namespace

std::int64_t TFieldInfo::GetOrd(const TObject& object) const {
  return CheckedFieldAccess(*this, FGetOrd)(object);
}

// Applies no Range: a caller that needs it asks InRange first.
void TFieldInfo::SetOrd(TObject& object, std::int64_t value) const {
  CheckedFieldAccess(*this, FSetOrd)(object, value);
}

std::string TFieldInfo::GetText(const TObject& object) const {
  return CheckedFieldAccess(*this, FGetText)(object);
}

void TFieldInfo::SetText(TObject& object, const std::string& value) const {
  CheckedFieldAccess(*this, FSetText)(object, value);
}

TFieldRect TFieldInfo::GetRect(const TObject& object) const {
  return CheckedFieldAccess(*this, FGetRect)(object);
}

void TFieldInfo::SetRect(TObject& object, const TFieldRect& value) const {
  CheckedFieldAccess(*this, FSetRect)(object, value);
}

// The span views the vector inside the object, so it is valid only until that vector changes or is
// destroyed.
std::span<const std::uint8_t> TFieldInfo::GetBytes(const TObject& object) const {
  return CheckedFieldAccess(*this, FGetBytes)(object);
}

void TFieldInfo::SetBytes(TObject& object, std::span<const std::uint8_t> value) const {
  CheckedFieldAccess(*this, FSetBytes)(object, value);
}

const TObject* TFieldInfo::GetValue(const TObject& object) const {
  return CheckedFieldAccess(*this, FGetValue)(object);
}

// The value is owned by this call from the start, so it is destroyed if the form or class does not
// match.
void TFieldInfo::SetValue(TObject& object, std::unique_ptr<TObject> value) const {
  CheckedFieldAccess(*this, FSetValue)(object, std::move(value));
}

// FAll points into FOwn of this table and of its parents, so FOwn must not change later and
// parents must outlive the table. The class name is kept as a view; KR_FIELDS passes a literal.
TFieldTable::TFieldTable(std::string_view className, const TFieldTable* parent, THolds holds,
                         std::span<const TFieldInfo> own)
    : FClassName(className), FParent(parent), FHolds(holds), FOwn(own.begin(), own.end()) {
  if (FParent) FAll = FParent->FAll;
  for (const TFieldInfo& field : FOwn) {
    // FAll grows with each row, so this finds clashes with inherited fields and with earlier rows
    // of the same class.
    for (const TFieldInfo* known : FAll) {
      // Missing names, numbers and UIDs are not compared, so several fields may lack the same one.
      const bool sameName = !field.Name.empty() && known->Name == field.Name;
      const bool sameNumber = field.Number != kNoFieldNumber && known->Number == field.Number;
      const bool sameUid = !field.Identity.Empty() && known->Identity.Uid == field.Identity.Uid;
      if (sameName || sameNumber || sameUid) {
        throw Exception("Поле " + FieldTableLabel(field) + " класса " + std::string(className) +
                        " объявлено дважды");
      }
    }
    FAll.push_back(&field);
  }
}

// The comparison is exact, unlike TPublishedClass::Find. Skipping unnamed fields keeps an empty
// name from matching the first of them.
const TFieldInfo* TFieldTable::FindName(std::string_view name) const {
  for (const TFieldInfo* field : FAll) {
    if (!field->Name.empty() && field->Name == name) return field;
  }
  return nullptr;
}

const TFieldInfo* TFieldTable::FindNumber(std::uint32_t number) const {
  for (const TFieldInfo* field : FAll) {
    if (field->Number != kNoFieldNumber && field->Number == number) return field;
  }
  return nullptr;
}

const TFieldInfo* TFieldTable::FindUid(std::string_view uid) const {
  for (const TFieldInfo* field : FAll) {
    if (!field->Identity.Empty() && field->Identity.Uid == uid) return field;
  }
  return nullptr;
}

TFieldOwner::~TFieldOwner() = default;

// Its null THolds makes Holds false, so CopyFields stops here without copying.
const TFieldTable& TFieldOwner::ClassFields() {
  static const TFieldTable table("TFieldOwner", nullptr, nullptr, {});
  return table;
}

// The target is not checked and must be of the table's class, since the accessors cast it
// statically. Given a source of the parent class only, the parent's fields are copied and the
// class's own are skipped.
void CopyFields(TObject& target, const TObject& source, const TFieldTable& table) {
  if (table.Parent()) CopyFields(target, source, *table.Parent());
  if (!table.Holds(source)) return;
  // Walks Own, not All: the recursive call has already copied the inherited fields.
  for (const TFieldInfo& field : table.Own()) {
    if (field.Copied) field.Copy(target, source);
  }
}

// Keeps pointers to the table's rows, so the table must outlive the adapter.
TFieldPropAdapter::TFieldPropAdapter(const TFieldTable& table) {
  for (const TFieldInfo* field : table.All()) {
    if (!field->Identity.Empty()) FProperties.push_back(field);
  }
}

const TFieldInfo* TFieldPropAdapter::Find(std::string_view uid) const {
  for (const TFieldInfo* field : FProperties) {
    if (field->Identity.Uid == uid) return field;
  }
  return nullptr;
}

// Turns a failed search into an exception, so the accessors below can use the result directly; a
// form mismatch is raised afterwards by the field itself.
const TFieldInfo& TFieldPropAdapter::Require(std::string_view uid) const {
  const TFieldInfo* field = Find(uid);
  if (!field) throw EConvertError("Unknown property: " + std::string(uid));
  return *field;
}

std::int64_t TFieldPropAdapter::GetOrd(const TObject& object, std::string_view uid) const {
  return Require(uid).GetOrd(object);
}

void TFieldPropAdapter::SetOrd(TObject& object, std::string_view uid, std::int64_t value) const {
  Require(uid).SetOrd(object, value);
}

std::string TFieldPropAdapter::GetText(const TObject& object, std::string_view uid) const {
  return Require(uid).GetText(object);
}

void TFieldPropAdapter::SetText(TObject& object, std::string_view uid,
                                const std::string& value) const {
  Require(uid).SetText(object, value);
}

}  // namespace kr::plat
