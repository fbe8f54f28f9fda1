/*
 * Checks that a design action carries its constructor arguments and offers itself by a bit mask of
 * kinds, and that load parameters and the user data store free the objects they own. Ownership is
 * observed through a counter raised in the destructors.
 */
#include "runtime/base/common_types.h"

#include <gtest/gtest.h>

#include <memory>

#include "support/text_print.h"

namespace kr {
namespace {

TEST(DesignAction, IsBuiltFromItsArgumentsAndOwnedByThePlugin) {
  plat::TComponent plugin;
  int runs = 0;
  // Never deleted here, because the owner passed first frees it. In the last argument bits 1 and 2
  // are set, so the action is offered for kinds 1 and 2 alone.
  auto* action = new TDesignAction(&plugin, 0x4074, [&](TObject*) { ++runs; }, "images\\grid",
                                   "Подсказка", "Сетка", "actGrid", 0b00000110);
  EXPECT_EQ(&plugin, action->Owner());
  EXPECT_EQ("actGrid", action->Name());
  EXPECT_TEXT_EQ("Сетка", action->Caption());
  EXPECT_TEXT_EQ("Подсказка", action->Hint());
  EXPECT_EQ("images\\grid", action->ImageAddr());
  EXPECT_EQ(0x4074, action->ShortCut());
  EXPECT_TRUE(action->Execute());
  EXPECT_EQ(1, runs);

  struct Case {
    int kind;
    bool offered;
  };
  // Kinds outside 0 to 7 have no bit in the mask and must be refused, not shifted by: hence -1 and
  // 8.
  const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {7, false}, {-1, false}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(c.offered, action->OffersKind(c.kind));
  }
  TDesignAction all(&plugin, 0, nullptr, "", "", "Все", "actAll", 0xFF);
  EXPECT_TRUE(all.OffersKind(7));
  EXPECT_EQ("", all.Hint());
  EXPECT_EQ(0, all.ShortCut());
}

// A value that counts its frees.
int gFreed = 0;
class TCountedValue : public TCustomValue {
 public:
  ~TCountedValue() override { ++gFreed; }
  std::uint8_t GetKind() const override { return 251; }
  void WriteBinary(std::uint8_t*&) const override {}
  void ReadBinary(const std::uint8_t*&, const std::uint8_t*) override {}
  void CopyFrom(const TCustomValue&) override {}
};

TEST(FormLoadParams, StartEmptyAndOwnTheirValue) {
  gFreed = 0;
  {
    TFormLoadParams params;
    EXPECT_EQ(nullptr, params.Value());
    EXPECT_EQ(nullptr, params.Entity);
    EXPECT_EQ(nullptr, params.Parent);
    EXPECT_EQ((plat::TPoint{-1, -1}), params.Position);
    EXPECT_FALSE(params.NoView);
    params.SetValue(std::make_unique<TCountedValue>());
    params.SetValue(std::make_unique<TCountedValue>());
    EXPECT_EQ(1, gFreed);  // the first went when the second came
  }
  EXPECT_EQ(2, gFreed);
}

TEST(UserDataStore, FreesItsAuxiliaryObject) {
  struct TAux : TObject {
    ~TAux() override { ++gFreed; }
  };
  gFreed = 0;
  TUserDataStore store;
  store.SetAux(std::make_unique<TAux>());
  store.SetAux(std::make_unique<TAux>());
  EXPECT_EQ(1, gFreed);
  // Despite its name this frees the object and does not hand it over: the count rises to 2 and Aux
  // becomes null.
  store.ReleaseAux();
  EXPECT_EQ(2, gFreed);
  EXPECT_EQ(nullptr, store.Aux());
}

}  // namespace
}  // namespace kr
