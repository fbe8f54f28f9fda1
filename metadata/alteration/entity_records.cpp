/*
 * Copies, compares and writes back the editable state of types and attributes, apart from the
 * slots they sit in. Two static row tables pair each property name with a comparison and a copy
 * function, so the difference tests and the attribute inheritance work from one list. Flags and
 * lists outside the tables, such as the mount point option and the ancestor list, are handled
 * beside them. The write functions save the entity's place before Assign and restore it after.
 */
#include "metadata/alteration/entity_records.h"

#include <typeinfo>

#include "metadata/entities/meta_props.h"

namespace kr {

// Two nulls are equal, and a null never equals an object. The exact classes are compared before
// the texts, so two classes that print the same settings still differ.
bool SameFunctional(const TFunctional* a, const TFunctional* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  if (typeid(*a) != typeid(*b)) return false;
  std::string ta, tb;
  a->GetText(ta);
  b->GetText(tb);
  return ta == tb;
}

// The IDT is set separately from Assign, so the record still tells which type it was read from;
// the UID and CID are not carried over explicitly.
std::unique_ptr<TType> ReadTypeRecord(const TType& type) {
  auto record = std::make_unique<TType>();
  record->Assign(type);
  record->IDT = type.IDT;
  return record;
}

// The mount point option is set on its own after Assign, as in WriteAttrRecord and MoveAttr, so
// that the record matches its attribute in AttrPropsDiffer.
std::unique_ptr<TAttr> ReadAttrRecord(const TAttr& attr) {
  auto record = std::make_unique<TAttr>();
  record->Assign(attr);
  record->SetOption(aoMountPoint, attr.HasOption(aoMountPoint));
  record->IDA = attr.IDA;
  return record;
}

bool TypePropsDiffer(const TType& record, const TType& type) {
  if (record.Deleted != type.Deleted || record.Hidden != type.Hidden) return true;
  for (const TTypeRow& row : TypeRows())
    if (!row.Same(record, type)) return true;
  // The ancestor list in order.
  if (record.Ancestors->Count() != type.Ancestors->Count()) return true;
  // Ancestors are numbered from 1 and compared by position, so the lists (A, B) and (B, A) count
  // as different.
  for (int i = 1; i <= record.Ancestors->Count(); ++i)
    if (record.Ancestors->TypeAt(i) != type.Ancestors->TypeAt(i)) return true;
  return false;
}

bool AttrPropsDiffer(const TAttr& record, const TAttr& attr) {
  if (record.Deleted != attr.Deleted || record.Hidden != attr.Hidden) return true;
  for (const TAttrRow& row : AttrRows())
    if (!row.Same(record, attr)) return true;
  // The mount point option has no row in AttrRows, so it counts as a difference here, yet
  // PropagateAttrProps does not carry it to own copies. The same holds for the Deleted flag tested
  // above.
  return record.HasOption(aoMountPoint) != attr.HasOption(aoMountPoint);
}

// --- Reduction table rows -------------------------------------------------------------------

bool SameNames(const plat::TStringList& a, const plat::TStringList& b) {
  // The order of the names matters as well as their number.
  if (a.Count() != b.Count()) return false;
  for (int i = 0; i < a.Count(); ++i)
    if (a.Strings(i) != b.Strings(i)) return false;
  return true;
}

void CopyNames(plat::TStringList& to, const plat::TStringList& from) {
  // Without this test, copying a list onto itself would clear it before it is read.
  if (&to == &from) return;
  to.Clear();
  for (int i = 0; i < from.Count(); ++i) to.Add(from.Strings(i));
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of a row.
// The field is compared with == and copied by assignment, so a field that is a pointer is compared
// by address and its target is shared.
#define KR_FIELD_ROW(name, field)                                            \
  TAttrRow {                                                                 \
    name, [](const TAttr& a, const TAttr& b) { return a.field == b.field; }, \
        [](TAttr& to, const TAttr& from) { to.field = from.field; }          \
  }
// Reads and writes a single option bit, so the other options of the target keep their values.
#define KR_OPTION_ROW(name, bit)                                                               \
  TAttrRow {                                                                                   \
    name, [](const TAttr& a, const TAttr& b) { return a.HasOption(bit) == b.HasOption(bit); }, \
        [](TAttr& to, const TAttr& from) { to.SetOption(bit, from.HasOption(bit)); }           \
  }
// Compares functionals by content and copies them by cloning, so that the two attributes don't
// share one object.
#define KR_FUNC_ROW(name, field)                                                           \
  TAttrRow {                                                                               \
    name,                                                                                  \
        [](const TAttr& a, const TAttr& b) {                                               \
          return SameFunctional(a.field.get(), b.field.get());                             \
        },                                                                                 \
        [](TAttr& to, const TAttr& from) { to.field = CloneFunctional(from.field.get()); } \
  }

// In the order of the attribute table.
const std::vector<TAttrRow>& AttrRows() {
  // Built on the first call and shared from then on; callers get a reference that stays valid.
  // PropagateAttrProps looks up the reduction level by a row's name, so renaming a row here
  // changes which table entry governs it. A field left out would be neither compared by
  // AttrPropsDiffer nor passed on to own copies.
  static const std::vector<TAttrRow> rows = {
      KR_FIELD_ROW("Name", Name),
      KR_FIELD_ROW("Physic", Physic),
      KR_FIELD_ROW("AType", AType),
      KR_FIELD_ROW("Exactness", Exactness),
      KR_OPTION_ROW("isDynamic", aoIsDynamic),
      KR_OPTION_ROW("isAutoFill", aoIsAutoFill),
      KR_OPTION_ROW("isLateFill", aoIsLateFill),
      KR_FUNC_ROW("InitFunc", InitFunc),
      KR_FUNC_ROW("CalcFunc", CalcFunc),
      KR_FUNC_ROW("LimitFunc", LimitFunc),
      KR_FIELD_ROW("ElementCount", ElementCount),
      TAttrRow{
          "ElementNames",
          [](const TAttr& a, const TAttr& b) { return SameNames(a.ElementNames, b.ElementNames); },
          [](TAttr& to, const TAttr& from) { CopyNames(to.ElementNames, from.ElementNames); }},
      KR_FIELD_ROW("KeyType", KeyType),
      KR_FIELD_ROW("KeyComplex", KeyComplex),
      KR_FIELD_ROW("KeyEtn", KeyEtn),
      KR_OPTION_ROW("KeyUnique", aoKeyUnique),
      KR_FIELD_ROW("X1", X1),
      TAttrRow{"VTL_LEGAL",
               [](const TAttr& a, const TAttr& b) { return a.VTL_LEGAL.SameSet(b.VTL_LEGAL); },
               [](TAttr& to, const TAttr& from) { to.VTL_LEGAL.Assign(from.VTL_LEGAL); }},
      TAttrRow{"VTL_TABOO",
               [](const TAttr& a, const TAttr& b) { return a.VTL_TABOO.SameSet(b.VTL_TABOO); },
               [](TAttr& to, const TAttr& from) { to.VTL_TABOO.Assign(from.VTL_TABOO); }},
      KR_FIELD_ROW("DelTrigger", DelTrigger),
      KR_FIELD_ROW("RstrDelTrgr", RstrDelTrgr),
      KR_FIELD_ROW("RstrLackTrgr", RstrLackTrgr),
      KR_FIELD_ROW("IOMask", IOMask),
      KR_FIELD_ROW("Store", Store),
      KR_FIELD_ROW("EVisibility", EVisibility),
      KR_OPTION_ROW("isObjHEntry", aoIsObjHEntry),
      KR_FIELD_ROW("isHidden", Hidden),
      KR_FIELD_ROW("GUID", GUID),
  };
  return rows;
}

// Works as the attribute field row does: NameAttr, PrimaryAttr and the four form fields are
// pointers, and copying a row copies the pointer alone.
#define KR_TYPE_ROW(name, field)                                             \
  TTypeRow {                                                                 \
    name, [](const TType& a, const TType& b) { return a.field == b.field; }, \
        [](TType& to, const TType& from) { to.field = from.field; }          \
  }

const std::vector<TTypeRow>& TypeRows() {
  static const std::vector<TTypeRow> rows = {
      KR_TYPE_ROW("name", Name),
      KR_TYPE_ROW("kind", Kind),
      KR_TYPE_ROW("Exactness", Exactness),
      KR_TYPE_ROW("PriorAnc", PriorAnc),
      TTypeRow{"Icon", [](const TType& a, const TType& b) { return SameCell(a.Icon, b.Icon); },
               [](TType& to, const TType& from) {
                 // Icons are compared by content but copied as separate cells, so each type has
                 // its own. Nothing is done if both already point at the same cell, and a null
                 // source clears the icon.
                 if (to.Icon != from.Icon) to.SetIcon(from.Icon ? CopyCell(from.Icon) : nullptr);
               }},
      KR_TYPE_ROW("NameAttr", NameAttr),
      KR_TYPE_ROW("PrimaryAttr", PrimaryAttr),
      KR_TYPE_ROW("FormCreate", FormCreate),
      KR_TYPE_ROW("FormModify", FormModify),
      KR_TYPE_ROW("FormList", FormList),
      KR_TYPE_ROW("FormSelect", FormSelect),
      KR_TYPE_ROW("IOMask", IOMask),
      KR_TYPE_ROW("Task", Task),
      KR_TYPE_ROW("GUID", GUID),
  };
  return rows;
}

#undef KR_FIELD_ROW
#undef KR_OPTION_ROW
#undef KR_FUNC_ROW
#undef KR_TYPE_ROW

// The record's own numbers must not reach the entity: a record with UID 0 written into a type with
// UID 40 leaves 40 in place. The values are therefore saved before Assign and put back after it.
void WriteTypeRecord(const TType& record, TType& type) {
  TDeclaration* decl = type.Declaration;
  std::int32_t uid = type.UID, cid = type.CID, idt = type.IDT;
  type.Assign(record);
  type.SetDeclaration(decl);
  type.UID = uid;
  type.CID = cid;
  type.IDT = idt;
}

// Follows the same save and restore as WriteTypeRecord, with the mount point option set
// separately. CreateAttr also uses it to fill a new attribute, whose initial place values are kept
// in the same way.
void WriteAttrRecord(const TAttr& record, TAttr& attr) {
  TDeclaration* decl = attr.Declaration;
  std::int32_t uid = attr.UID, cid = attr.CID, ida = attr.IDA;
  attr.Assign(record);
  attr.SetOption(aoMountPoint, record.HasOption(aoMountPoint));
  attr.SetDeclaration(decl);
  attr.UID = uid;
  attr.CID = cid;
  attr.IDA = ida;
}

}  // namespace kr
