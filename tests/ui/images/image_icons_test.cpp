// The metadata's type icons made by the image library through the control library's wiring: an
// icon cell is the stored image of the address, and the standard types get theirs at the
// bootstrap; without the wiring the metadata makes none.
#include <gtest/gtest.h>

#include "metadata/constructor/standard_types.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_services.h"
#include "support/engine_fixture.h"
#include "support/text_print.h"
#include "ui/images/image.h"
#include "ui/ui_module.h"

namespace kr {
namespace {

TEST(ImageIconsTest, IconCellsComeFromTheImageLibraryOnceWired) {
  EXPECT_EQ(IconCellFromAddress("res>help"), nullptr);

  plat::TScopedEngineServices services(test::ComposeEngineUpTo(UiModule()));
  TCellHolder icon(IconCellFromAddress("res>help"));
  ASSERT_EQ(CellKind(icon.get()), kCellImage);
  auto image = TKRImage::CreateFromCell(icon.get());
  ASSERT_EQ(image->FrameCount(), 1);
  EXPECT_TRUE(image->GetFrame(0)->GetSource().Embedded);
  EXPECT_GT(image->GetSize().cx, 0);
  EXPECT_EQ(IconCellFromAddress(""), nullptr);
  EXPECT_THROW_MSG(IconCellFromAddress("bad>x"), EKRImage,
                   "Неверный префикс хранилища в имени \"bad>x\"");
}

TEST(ImageIconsTest, StandardTypesGetTheirIconsAtTheBootstrap) {
  {
    auto plain = CreateStandardDeclaration(nullptr);
    EXPECT_EQ(plain->TypeByIDT(1)->Icon, nullptr);
  }
  plat::TScopedEngineServices services(test::ComposeEngineUpTo(UiModule()));
  auto declaration = CreateStandardDeclaration(nullptr);
  for (const TStandardTypeRow& row : StandardTypeRows()) {
    const TType* type = declaration->TypeByIDT(row.IDT);
    ASSERT_NE(type, nullptr) << row.IDT;
    if (row.Icon.empty()) continue;
    ASSERT_EQ(CellKind(type->Icon), kCellImage) << row.IDT;
    EXPECT_EQ(TKRImage::CreateFromCell(type->Icon)->FrameCount(), 1) << row.IDT;
  }
}

}  // namespace
}  // namespace kr
