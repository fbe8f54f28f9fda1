/*
 * Checks how a type of the declaration is mapped to the class of atom that holds its values. The
 * fixture builds a standard declaration and adds user types to it, each in an alteration of its
 * own. One test asks the resolver directly, and the other two install it among the engine services
 * and run an empty alteration, whose sweep stores the answers in the types, before looking at the
 * cache or at a newly created value.
 */
#include "data/values/atom_class_hook.h"

#include <gtest/gtest.h>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/metadata_services.h"
#include "metadata/model/value_physics.h"

namespace kr {
namespace {

// The standard declaration with a user class and a type for each kind of question.
class AtomClassOfTypeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }
  std::int32_t NewType(const char* name, std::uint8_t kind, std::int32_t ancestor,
                       std::string_view guid = {}) {
    // Each type gets a complete alteration of its own, and its IDT is returned for later lookups.
    mc->BeginAlteration();
    // The two calls take their arguments in different orders: kind before ancestor without a GUID,
    // ancestor before kind with one.
    TType* type = guid.empty() ? mc->CreateType(name, kind, ancestor)
                               : mc->CreateTypeWithGUID(name, guid, ancestor, kind);
    mc->EndAlteration(true);
    return type->IDT;
  }
  std::unique_ptr<TMetaConstructor> mc;
};

TEST_F(AtomClassOfTypeTest, TheFirstStandardTypeAnAncestorMatchesDecides) {
  // Derived from type 4, so it must resolve to the logic atom through its ancestor.
  const std::int32_t userLogic = NewType("Да или нет", tkEnumeration, 4);
  const std::int32_t userClass = NewType("Клиент", tkClass, 31);
  // The external type is created here under its well-known GUID, so the table uses the IDT that
  // was returned and not a fixed number.
  const std::int32_t external = NewType("Внешние", tkExternalData, 2, ExternalDataTypeGUID);
  const TClass addr = &TAtomDataAddr::ClassInfo();
  struct TCase {
    std::int32_t idt;
    TClass expected;
    TClass valueClass;  // ValueClassOfType
  } cases[] = {
      {4, &TAtomLogic::ClassInfo(), nullptr},
      {userLogic, &TAtomLogic::ClassInfo(), nullptr},
      {5, &TAtomChar::ClassInfo(), nullptr},
      {6, &TAtomOperation::ClassInfo(), nullptr},
      {7, &TAtomDayOfWeek::ClassInfo(), nullptr},
      {8, &TAtomMonthOfYear::ClassInfo(), nullptr},
      {10, &TAtomString::ClassInfo(), nullptr},
      {11, &TAtomDate::ClassInfo(), nullptr},
      {12, &TAtomTime::ClassInfo(), nullptr},
      {13, &TAtomEvent::ClassInfo(), nullptr},
      {14, &TAtomFloat::ClassInfo(), nullptr},
      {15, &TAtomFloat::ClassInfo(), nullptr},
      {27, &TAtomFloat::ClassInfo(), nullptr},  // seconds: numeric
      {external, &TAtomExternal::ClassInfo(), nullptr},
      {2, nullptr, nullptr},
      {userClass, nullptr, addr},  // a class type names no atom class: its values are addresses
      {31, nullptr, addr},
      {0, nullptr, nullptr},
      {9999, nullptr, nullptr},
  };
  // An unknown IDT such as 0 or 9999 gives null from both functions and raises nothing.
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.idt);
    EXPECT_EQ(tc.expected, AtomClassOfType(Decl(), tc.idt));
    // The two functions differ for class types alone: for 31 the first gives null and the second
    // the address atom. Elsewhere they agree, including on null.
    EXPECT_EQ(tc.expected ? tc.expected : tc.valueClass, ValueClassOfType(Decl(), tc.idt));
  }
}

// Installed, the resolver fills the types' cached atom classes at every sweep.
TEST_F(AtomClassOfTypeTest, TheInstalledHookFillsTheCache) {
  {
    // A copy of the current services with one field replaced, so the others stay as they were.
    TMetadataServices metadata = MetadataServices();
    metadata.AtomClassResolver = &AtomClassOfType;
    plat::TScopedEngineServices installed(plat::EngineServices().With(metadata));
    // No type is changed: an empty alteration is enough to start the sweep.
    mc->BeginAlteration();
    mc->EndAlteration(true);
  }
  // Checked after the installed services have gone out of scope, since the cached class stays in
  // the type.
  EXPECT_EQ(&TAtomString::ClassInfo(), Decl().TypeByIDT(10)->Cached.AtomClass);
  EXPECT_EQ(nullptr, Decl().TypeByIDT(31)->Cached.AtomClass);
}

// An attribute of external data (a picture, a document) holds one atom of bytes: its empty value
// is made like an atomic one, for the external type and for a type derived from it.
TEST_F(AtomClassOfTypeTest, ExternalDataGetsAnEmptyAtomOfBytes) {
  const std::int32_t external = NewType("Внешние", tkExternalData, 2, ExternalDataTypeGUID);
  const std::int32_t picture = NewType("Изображение", tkExternalData, external);
  TMetadataServices metadata = MetadataServices();
  metadata.AtomClassResolver = &AtomClassOfType;
  plat::TScopedEngineServices installed(plat::EngineServices().With(metadata));
  // Both types were created before the resolver was installed, so this second sweep is what gives
  // them their atom class.
  mc->BeginAlteration();
  mc->EndAlteration(true);
  for (std::int32_t idt : {external, picture}) {
    SCOPED_TRACE(idt);
    std::unique_ptr<TCustomVal> value = CreateValueForAttr(Decl().TypeByIDT(idt), PhysSingle);
    auto* atom = dynamic_cast<TAtomVal*>(value.get());
    ASSERT_NE(nullptr, atom);
    ASSERT_NE(nullptr, atom->GetAtom());
    EXPECT_EQ(&TAtomExternal::ClassInfo(), &atom->GetAtom()->ClassType());
    // The value holds an atom and still counts as empty, so a non-null atom is no proof of
    // content.
    EXPECT_TRUE(TCustomVal::IsEmpty(value.get()));
  }
}

}  // namespace
}  // namespace kr
