// The accessors of the functionals' declarations: each question is answered by its installed
// interface or by the base, and the declarations count as installed when any interface is.
#include "metadata/alteration/struct_alteration_hook.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/exception.h"
#include "metadata_services_scope.h"
#include "support/text_print.h"

namespace kr {
namespace {

class TOneOutgoing : public TOutgoingDecls {
 public:
  std::string OutFuncKey(std::int32_t index) const override { return index == 3 ? "TOut" : ""; }
};

class TParam : public TFunctionalClass<TParam> {};

TEST(FunctionalDeclsAccess, WithoutDeclarationsTheWrappersAnswerAndTheRequireAccessorsRaise) {
  ASSERT_FALSE(HasFunctionalDecls());
  TParam functional;
  EXPECT_TEXT_EQ("", OutFuncKeyOf(3));
  EXPECT_TRUE(FunctionalApplicable(functional, TFuncPnt()));
  EXPECT_FALSE(InParamMarksOf(&functional, 1).Known);
  EXPECT_TRUE(IncomingDecls().HasParam(functional, 1));  // the base's answer
  const char* message = "не установлена служба метаданных: TFunctionalDecls";
  EXPECT_THROW_MSG(RequireIncomingDecls(), plat::Exception, message);
  EXPECT_THROW_MSG(RequireOutgoingDecls(), plat::Exception, message);
  EXPECT_THROW_MSG(RequireSourceDecls(), plat::Exception, message);
  EXPECT_THROW_MSG(RequireFuncCatalogue(), plat::Exception, message);
  EXPECT_THROW_MSG(RequireFuncBinder(), plat::Exception, message);
}

TEST(FunctionalDeclsAccess, OneInstalledInterfaceInstallsTheDeclarations) {
  TOneOutgoing outgoing;
  TParam functional;
  {
    plat::TScopedEngineServices installed(test::WithMetadata(
        [&](TMetadataServices& metadata) { metadata.OutgoingDecls = &outgoing; }));
    EXPECT_TRUE(HasFunctionalDecls());
    EXPECT_EQ(&outgoing, &RequireOutgoingDecls());
    EXPECT_TEXT_EQ("TOut", OutFuncKeyOf(3));
    // The other questions get the base's answers, which restrict nothing.
    EXPECT_NO_THROW(RequireIncomingDecls());
    EXPECT_TRUE(IncomingDecls().HasParam(functional, 1));
    EXPECT_TRUE(FuncBinder().IsApplicable(functional, TFuncPnt()));
    EXPECT_EQ(0, FuncCatalogue().InFuncDeclCount());
    EXPECT_TEXT_EQ("", SourceDecls().SourceFuncKey(1));
  }
  EXPECT_FALSE(HasFunctionalDecls());
  EXPECT_TEXT_EQ("", OutFuncKeyOf(3));
}

}  // namespace
}  // namespace kr
