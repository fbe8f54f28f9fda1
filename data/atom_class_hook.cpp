#include "data/atom_class_hook.h"

#include "data/atom_values.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_type.h"

namespace kr {

namespace {

// The standard types in the order they are tested, with the class of their values (nil: the
// class is not built yet; a type of that kind still stops the search).
struct TAtomClassRow {
  std::int32_t IDT;
  TClass Class;
};

const TAtomClassRow* AtomClassRows(int& count) {
  static const TAtomClassRow rows[] = {
      {4, &TAtomLogic::ClassInfo()},    // logic
      {5, nullptr},                     // char
      {6, nullptr},                     // operation
      {7, nullptr},                     // day of week
      {8, nullptr},                     // month of year
      {10, &TAtomString::ClassInfo()},  // string
      {11, nullptr},                    // date
      {12, nullptr},                    // time
      {13, nullptr},                    // event
      {14, &TAtomFloat::ClassInfo()},   // numeric types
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
  for (int i = 0; i < count; ++i)
    if (types.HasIDT(rows[i].IDT) && type->ISA(types.TypeByIDT(rows[i].IDT))) return rows[i].Class;
  const TType* external = declaration.ExternalDataType
                              ? declaration.ExternalDataType
                              : types.TypeByGUID(ExternalDataTypeGUID);
  if (external && type->ISA(external)) return &TAtomExternal::ClassInfo();
  return nullptr;
}

}  // namespace kr
