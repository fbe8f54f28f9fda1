// The base of the metadata constructor's topic classes (class, attribute and socket changes,
// relations, sources and sortings, functional lists, diagnostics, standard types, structure
// upgrades, the cached properties). TMetaConstructor (meta_constructor.h) is the facade: it owns
// the session state and hands each call to the topic that owns its logic, made on the spot for
// that call. A topic reaches the rest of the constructor through the facade, and the declaration
// under change through the constructor's alteration.
#pragma once

#include <cstdint>

namespace kr {

class TMetaConstructor;
class TMetaStructAlteration;
class TType;

class TConstructorTopic {
 public:
  explicit TConstructorTopic(TMetaConstructor& constructor);

 protected:
  // The type with that IDT in the declaration under alteration (raises for a bad IDT).
  TType* TypeOf(std::int32_t idt) const;

  TMetaConstructor& FConstructor;
  TMetaStructAlteration* const FAlteration;
};

}  // namespace kr
