// The cached properties of a declaration: marks and references derived from the declared model
// (internal relations, mount points, embedding, volatile dependence, chain marks of sockets,
// socket order, value slot numbers, opposite ends, functional bindings, the system classes) that
// the data engine reads while it works. The sweep is TCacheRecalc::RecalcCache (below;
// TMetaConstructor::RecalcCache forwards to it); it runs after every committed alteration and
// every reload and is skipped while the declaration's cache-valid flag is set.
#pragma once

#include <cstdint>
#include <string_view>

#include "metadata/constructor/constructor_topic.h"
#include "metadata/model/metadata_services.h"

namespace kr {

class TClassInfo;
class TDeclaration;

// The identity text of old-style declarations: their value slot numbers are neither issued nor
// checked.
inline constexpr std::string_view SpecialDeclGUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
// The GUID of the external data type.
inline constexpr std::string_view ExternalDataTypeGUID = "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}";

// The atom value classes belong to the data layer above; it installs a resolver
// (TMetadataServices::AtomClassResolver) that names the class of a type's values (nil for a type
// without one). Without a resolver every type's cached atom class stays nil.
TAtomClassResolver AtomClassResolver();

// The event under which the sweep lists the functionals that handle events of a type's objects.
inline constexpr std::int32_t FuncEventOfObject = 1;
// The usage flag by which an incoming functional asks for the events of its type's objects.
inline constexpr std::uint32_t FuncUsageEventFlag = 2;

// The input of the direct reference functional fed by a grouping.
inline constexpr std::int32_t DirectGroupingParam = 5;

// The sweep over the declaration of one constructor.
class TCacheRecalc : public TConstructorTopic {
 public:
  using TConstructorTopic::TConstructorTopic;

  void RecalcCache(bool final);
};

}  // namespace kr
