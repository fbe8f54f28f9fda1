// The engine's wiring: the record it builds installs the metadata's hooks from the functional
// registry, the data layer and the metadata's own entities, and only while it is installed.
#include "functionals/engine_wiring.h"

#include <gtest/gtest.h>

#include <string>

#include "data/values/atom_class_hook.h"
#include "data/session/data_session.h"
#include "data/session/engine_params.h"
#include "data/transactions/late_file.h"
#include "data/engine/period_lock.h"
#include "data/session/session_services.h"
#include "functionals/registry/func_manager.h"
#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/relation_ops.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/entities/entity_services.h"
#include "metadata/entities/prop_records.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/metadata_services.h"
#include "support/text_print.h"

namespace kr {
namespace {

TEST(EngineWiring, InstallsTheRegistryOfTheFunctionalManager) {
  const plat::TEngineServices services = BuildEngineServices();
  // Built again, the record names the same implementations.
  EXPECT_EQ(services.Get<TMetadataServices>().Registry,
            BuildEngineServices().Get<TMetadataServices>().Registry);
  {
    plat::TScopedEngineServices installed(services);
    ASSERT_TRUE(FunctionalRegistry());
    EXPECT_FALSE(FunctionalRegistry()->CreateFunctional("TInFunc_NoSuchClass", flkIncoming));
  }
  EXPECT_EQ(nullptr, FunctionalRegistry());
}

TEST(EngineWiring, InstallsTheDeclarationsToo) {
  {
    plat::TScopedEngineServices installed(BuildEngineServices());
    EXPECT_TRUE(HasFunctionalDecls());
    // The metadata's wrappers now answer from the registry: the single equality's key and index.
    const std::string equality = EqualityOutFuncKeyOf(false);
    EXPECT_FALSE(equality.empty());
    EXPECT_EQ(TFuncManager::FuncOrDefault(0, false), OutFuncIndexOf(equality));
    EXPECT_TEXT_EQ(equality, OutFuncKeyOf(OutFuncIndexOf(equality)));
  }
  EXPECT_FALSE(HasFunctionalDecls());
  EXPECT_TEXT_EQ("", EqualityOutFuncKeyOf(false));
}

TEST(EngineWiring, GivesTheDataLayerItsMakersAndReaders) {
  const plat::TEngineServices services = BuildEngineServices();
  EXPECT_NE(nullptr, services.Get<TPeriodLockServices>().PathDateReader);
  EXPECT_EQ(&MakeSessionLateFile, services.Get<TSessionMakers>().LateFile);
  EXPECT_EQ(&DumpCurrentTrace, services.Get<TSessionTraceServices>().Dumper);
  // The script layer's maker is not the functional layer's to give.
  EXPECT_EQ(nullptr, services.Get<TSessionMakers>().ScriptContext);
}

TEST(EngineWiring, InstallsTheAtomClassResolverAndTheBuiltInEntities) {
  {
    plat::TScopedEngineServices installed(BuildEngineServices());
    EXPECT_EQ(&AtomClassOfType, AtomClassResolver());
    EXPECT_EQ(&BuiltinEntityServices(), MetaEntityServices());
    // The relation maker and the address display are left to their defaults.
    EXPECT_FALSE(MetadataServices().RelationMaker);
    EXPECT_EQ(nullptr, MetadataServices().AddrDisplay);
  }
  EXPECT_EQ(nullptr, AtomClassResolver());
  EXPECT_EQ(nullptr, MetaEntityServices());
}

// With the real registry a bootstrapped data base gets its system classes and user classes with
// their full relations: the superclass's list of a class is fed through the default list
// functional, whose class does not describe its parameters yet, so the structure decides.
TEST(EngineWiring, ClassesAreCreatedWithTheirRelationsUnderTheRealRegistry) {
  plat::TScopedEngineServices installed(BuildEngineServices());
  TMetaConstructor mc(false, false);
  mc.SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
  mc.CreateSystemClasses();
  mc.BeginAlteration();
  TType* a = mc.CreateType("Заказ", tkClass, 31);
  TType* b = mc.CreateType("Срочный заказ", tkClass, a->IDT);
  mc.EndAlteration(true);

  TType* super = mc.GetDeclaration()->Types->SuperclassType();
  TType* opposite = nullptr;
  TAttr* list = mc.OppositeAttr(a, IDA_SUPEROBJECT, &opposite);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(super, opposite);
  EXPECT_EQ(a, list->AType);
  EXPECT_EQ(list, a->Attrs->AttrByIDA(IDA_SUPEROBJECT)->Cached.OppositeAttr);
  EXPECT_EQ(amrsInherited, b->Attrs->StateByIDA(IDA_SUPEROBJECT));
}

}  // namespace
}  // namespace kr
