// The metadata's part of the engine services record (platform/engine_services.h): what the
// metadata asks of the layers above it. Each member is a small interface (or a function) that the
// metadata declares where it asks the question; nil (empty) means not installed, and each reader
// says what it does then. The wiring (functionals/engine_wiring.h) fills the part for the program
// and the tests that use the whole engine; a metadata test installs a part with its fakes.
//
//   IncomingDecls .. FuncBinder  the functionals' declarations, one interface per question
//                                (struct_alteration_hook.h)
//   Registry          the functional registry: makes and stores bindings (prop_records.h)
//   AtomClassResolver the data layer's atom value class of a type (cached_props.h)
//   DataAddrClass     the data layer's object-address atom class, which object-model object
//                     addresses hold (addr/om_addr.h)
//   Entities          the editable entities' services (constructor/relation_ops.h)
//   RelationMaker     a replacement of the relation the class changes make (class_changes.h)
//   AddrDisplay       the object-model facade's texts of addresses (addr/om_addr.h)
//   IconMaker         the image library's type icons from image addresses (icon_maker.h)
#pragma once

#include <cstdint>
#include <functional>

#include "platform/engine_services.h"

namespace kr {

class TAttr;
class TClassInfo;
class TDeclaration;
class TFuncBinder;
class TFuncCatalogue;
class TFunctionalDecls;
class TFunctionalRegistry;
class TIconMaker;
class TIncomingDecls;
class TMetaConstructor;
class TMetaEntityServices;
class TOMAddrDisplay;
class TOutgoingDecls;
class TSourceDecls;
struct TRelationRequest;

// Names the class of a type's atom values (nil for a type without one).
using TAtomClassResolver = const TClassInfo* (*)(const TDeclaration& declaration,
                                                 std::int32_t idt);
// Creates a relation in place of the full relation of the class changes (MakeRelation).
using TRelationMaker = std::function<TAttr*(TMetaConstructor&, const TRelationRequest&)>;

struct TMetadataServices {
  const TIncomingDecls* IncomingDecls = nullptr;
  const TOutgoingDecls* OutgoingDecls = nullptr;
  const TSourceDecls* SourceDecls = nullptr;
  const TFuncCatalogue* FuncCatalogue = nullptr;
  const TFuncBinder* FuncBinder = nullptr;
  const TFunctionalRegistry* Registry = nullptr;
  TAtomClassResolver AtomClassResolver = nullptr;
  const TClassInfo* DataAddrClass = nullptr;
  TMetaEntityServices* Entities = nullptr;
  TRelationMaker RelationMaker;
  TOMAddrDisplay* AddrDisplay = nullptr;
  const TIconMaker* IconMaker = nullptr;

  // Sets the five declaration interfaces to one object that answers them all (nil clears them);
  // defined beside TFunctionalDecls.
  void SetFunctionalDecls(const TFunctionalDecls* decls);
};

// The installed part; every member empty when none is installed.
inline const TMetadataServices& MetadataServices() {
  return plat::ServicePart<TMetadataServices>();
}

}  // namespace kr
