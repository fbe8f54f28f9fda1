/*
 * Runs the metadata constructor's type plug-ins over a fresh test model and checks when the image
 * type appears, what it derives from and that a repeated run adds nothing. The type count taken
 * before the first run is the baseline for every later count check.
 */
#include "runtime/omui/image_type.h"

#include <gtest/gtest.h>

#include "metadata/constructor/type_plugins.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_type.h"
#include "om_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

// The plug-in is registered when the module loads: running the type plug-ins of the metadata
// constructor gives every declaration its image type, once.
TEST(ImageTypeTest, TheRegisteredPluginAddsTheImageTypeUnderTheExternalDataTypeOnce) {
  test::TOmModel model;
  EXPECT_EQ(nullptr, RegisteredImageType(model.Decl()));
  const std::int32_t types = model.Decl().Types->Count();
  // With true as the second argument the run must leave the declaration as it was: no image type
  // and an unchanged count.
  RunTypePlugins(*model.mc, true);
  EXPECT_EQ(nullptr, RegisteredImageType(model.Decl()));
  EXPECT_EQ(types, model.Decl().Types->Count());

  RunTypePlugins(*model.mc, false);
  const TType* image = RegisteredImageType(model.Decl());
  ASSERT_NE(nullptr, image);
  EXPECT_TEXT_EQ("Изображение", image->Name);
  EXPECT_EQ(std::string(kImageTypeGUID), image->GUID);
  const TType* external = model.Decl().Types->TypeByGUID(ExternalDataTypeGUID);
  ASSERT_NE(nullptr, external);
  EXPECT_TRUE(image->ISA(external));
  EXPECT_EQ(external->Kind, image->Kind);
  EXPECT_EQ(types + 1, model.Decl().Types->Count());

  // The second run must find the type already there, so the total stays at one above the baseline
  // and the IDT does not change.
  RunTypePlugins(*model.mc, false);
  EXPECT_EQ(types + 1, model.Decl().Types->Count());
  EXPECT_EQ(image->IDT, RegisteredImageType(model.Decl())->IDT);
  EXPECT_TRUE(IsImageType(RegisteredImageType(model.Decl())));
  EXPECT_FALSE(IsImageType(external));
  EXPECT_FALSE(IsImageType(model.Decl().Types->StringType()));
  // A null type is a valid argument and simply gives false.
  EXPECT_FALSE(IsImageType(nullptr));
}

}  // namespace
}  // namespace kr
