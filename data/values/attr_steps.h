// Path steps of nested values: an attribute inside a nested object is named in the object's
// address either by its store index (IDV) in its type or by its attribute number (IDA); which of
// the two follows the nesting-path method chosen when the metadata is installed.
#pragma once

#include <cstdint>

namespace kr {

class TAttr;
class TType;

struct TAttrIndexes {
  std::int32_t StoreIndex = 0;  // IDV, 0 when the attribute has none
  TAttr* Attr = nullptr;
};

// With byStoreIndex the value is a store index and the attribute is looked up by it; otherwise
// the value is the attribute number and its store index is looked up. A missing attribute gives
// nil, or with mustExist raises "mep_GetIndexes: Индекс не получен".
TAttrIndexes GetAttrIndexes(const TType& type, std::int32_t value, bool byStoreIndex,
                            bool mustExist);

}  // namespace kr
