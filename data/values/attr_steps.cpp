/*
 * Resolves a store index or an attribute number into the attribute together with its store index;
 * a number that the type lacks or marks as a hole leaves nil and 0, unless mustExist.
 */
#include "data/values/attr_steps.h"

#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"

namespace kr {

TAttrIndexes GetAttrIndexes(const TType& type, std::int32_t value, bool byStoreIndex,
                            bool mustExist) {
  TAttrIndexes result;
  const std::int32_t ida = byStoreIndex ? type.IDAByIDV(value) : value;
  if (type.HasIDA(ida) && !type.Attrs->IsHole(ida)) {
    result.Attr = type.AttrByIDAOrNil(ida);
    if (result.Attr) result.StoreIndex = byStoreIndex ? value : type.Attrs->IDVByIDA(ida);
  }
  if (!result.Attr && mustExist) RaiseError("mep_GetIndexes: Индекс не получен");
  return result;
}

}  // namespace kr
