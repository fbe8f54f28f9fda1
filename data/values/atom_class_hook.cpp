/*
 * Maps a declared type to the class of the atom that holds its values. AtomClassOfType walks a
 * fixed table of standard types, then tries the external data type; ValueClassOfType asks it first
 * and adds the object address for class types. The table is constant, so a result depends on the
 * declaration passed in, whose Types must be set.
 */
#include "data/values/atom_class_hook.h"

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_type.h"

namespace kr {

namespace {

// The standard types in the order they are tested, with the class of their values.
struct TAtomClassRow {
  std::int32_t IDT;
  TClass Class;
};

const TAtomClassRow* AtomClassRows(int& count) {
  // Built on the first call and shared by later ones.
  static const TAtomClassRow rows[] = {
      {4, &TAtomLogic::ClassInfo()},        // logic
      {5, &TAtomChar::ClassInfo()},         // char
      {6, &TAtomOperation::ClassInfo()},    // operation
      {7, &TAtomDayOfWeek::ClassInfo()},    // day of week
      {8, &TAtomMonthOfYear::ClassInfo()},  // month of year
      {10, &TAtomString::ClassInfo()},      // string
      {11, &TAtomDate::ClassInfo()},        // date
      {12, &TAtomTime::ClassInfo()},        // time
      {13, &TAtomEvent::ClassInfo()},       // event
      {14, &TAtomFloat::ClassInfo()},       // numeric types
  };
  count = static_cast<int>(sizeof(rows) / sizeof(rows[0]));
  return rows;
}

}  // namespace

TClass AtomClassOfType(const TDeclaration& declaration, std::int32_t idt) {
  const TTypes& types = *declaration.Types;
  if (!types.HasIDT(idt)) return nullptr;
  const TType* type = types.TypeByIDT(idt);
  if (!type) return nullptr;
  int count = 0;
  const TAtomClassRow* rows = AtomClassRows(count);
  // HasIDT skips rows the declaration lacks. Row order settles ties: a type descending from both
  // 10 and 11 gets TAtomString.
  for (int i = 0; i < count; ++i)
    if (types.HasIDT(rows[i].IDT) && type->ISA(types.TypeByIDT(rows[i].IDT))) return rows[i].Class;
  // The declaration's own reference wins; the GUID lookup serves when it is nil.
  const TType* external = declaration.ExternalDataType
                              ? declaration.ExternalDataType
                              : types.TypeByGUID(ExternalDataTypeGUID);
  if (external && type->ISA(external)) return &TAtomExternal::ClassInfo();
  return nullptr;
}

TClass ValueClassOfType(const TDeclaration& declaration, std::int32_t idt) {
  // A class type descending from a listed type keeps that type's atom class.
  if (TClass named = AtomClassOfType(declaration, idt)) return named;
  const TTypes& types = *declaration.Types;
  const TType* type = types.HasIDT(idt) ? types.TypeByIDT(idt) : nullptr;
  return type && type->IsClass() ? &TAtomDataAddr::ClassInfo() : nullptr;
}

}  // namespace kr
