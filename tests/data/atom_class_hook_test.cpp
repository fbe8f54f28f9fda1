/*
 * Checks which atomic value class the resolver picks for a type of the declaration, and that the
 * metadata code uses it once installed. The fixture builds a standard declaration and adds user
 * types to it, so both standard types and their descendants can be asked about. The second test
 * installs the resolver as a service and reads the answers from the types' cache.
 */
#include "data/atom_class_hook.h"

#include <gtest/gtest.h>

#include "data/atom_values.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/metadata_services.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"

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
  // Creates the type inside an alteration of its own and returns its identifier. A GUID is passed
  // on only when given; otherwise the ordinary creation call is used.
  std::int32_t NewType(const char* name, std::uint8_t kind, std::int32_t ancestor,
                       std::string_view guid = {}) {
    mc->BeginAlteration();
    TType* type = guid.empty() ? mc->CreateType(name, kind, ancestor)
                               : mc->CreateTypeWithGUID(name, guid, ancestor, kind);
    mc->EndAlteration(true);
    return type->IDT;
  }
  std::unique_ptr<TMetaConstructor> mc;
};

TEST_F(AtomClassOfTypeTest, TheFirstStandardTypeAnAncestorMatchesDecides) {
  const std::int32_t userLogic = NewType("Да или нет", tkEnumeration, 4);
  const std::int32_t userClass = NewType("Клиент", tkClass, 31);
  // Its ancestor, type 2, resolves to null in the table below, so the class expected here has to
  // come from the type itself.
  const std::int32_t external = NewType("Внешние", tkExternalData, 2, ExternalDataTypeGUID);
  struct TCase {
    std::int32_t idt;
    TClass expected;
  } cases[] = {
      {4, &TAtomLogic::ClassInfo()},      {userLogic, &TAtomLogic::ClassInfo()},
      {10, &TAtomString::ClassInfo()},    {14, &TAtomFloat::ClassInfo()},
      {15, &TAtomFloat::ClassInfo()},     {27, &TAtomFloat::ClassInfo()},  // seconds: numeric
      {external, &TAtomExternal::ClassInfo()},
      {11, nullptr},  // date: its value class is not there yet
      {5, nullptr},   {2, nullptr},  {userClass, nullptr},
      {0, nullptr},   {9999, nullptr},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.idt);
    // Types without an atomic class, and the identifiers 0 and 9999, must give null rather than
    // raise.
    EXPECT_EQ(tc.expected, AtomClassOfType(Decl(), tc.idt));
  }
}

// Installed, the resolver fills the types' cached atom classes at every sweep.
TEST_F(AtomClassOfTypeTest, TheInstalledHookFillsTheCache) {
  {
    // Starts from the current services and changes one entry, so the others stay as they were
    // while the scope lasts.
    TMetadataServices metadata = MetadataServices();
    metadata.AtomClassResolver = &AtomClassOfType;
    plat::TScopedEngineServices installed(plat::EngineServices().With(metadata));
    // The alteration changes nothing; ending it triggers the sweep that fills the cache, so it
    // must happen while the resolver is still installed.
    mc->BeginAlteration();
    mc->EndAlteration(true);
  }
  // The scope has ended and the service is no longer installed, so this reads what the sweep
  // stored.
  EXPECT_EQ(&TAtomString::ClassInfo(), Decl().TypeByIDT(10)->Cached.AtomClass);
  EXPECT_EQ(nullptr, Decl().TypeByIDT(31)->Cached.AtomClass);
}

}  // namespace
}  // namespace kr
