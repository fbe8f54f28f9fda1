/*
 * Binds a topic to its constructor and to that constructor's alteration, through which TypeOf
 * looks up types.
 */
#include "metadata/constructor/constructor_topic.h"

#include "metadata/constructor/meta_constructor.h"

namespace kr {

TConstructorTopic::TConstructorTopic(TMetaConstructor& constructor)
    : FConstructor(constructor), FAlteration(&constructor.Alteration()) {}

TType* TConstructorTopic::TypeOf(std::int32_t idt) const { return FAlteration->TypeOf(idt); }

}  // namespace kr
