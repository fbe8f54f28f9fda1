// The cached properties of a declaration: marks and references derived from the declared model
// (internal relations, mount points, embedding, volatile dependence, chain marks of sockets,
// socket order, value slot numbers) that the data engine reads while it works. The sweep is
// TMetaConstructor::RecalcCache; it runs after every committed alteration and every reload and is
// skipped while the declaration's cache-valid flag is set.
#pragma once

#include <string_view>

namespace kr {

// The identity text of old-style declarations: their value slot numbers are neither issued nor
// checked.
inline constexpr std::string_view SpecialDeclGUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
// The GUID of the external data type.
inline constexpr std::string_view ExternalDataTypeGUID = "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}";

}  // namespace kr
