/*
 * Checks who frees an object kept in a holder. TSharedObj holders share one counted cell and the
 * last of them frees the object, while TRefObj only points at it. A counter raised by the
 * destructor of the held object shows when that happens.
 */
#include "storage/service/object_holders.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "support/text_print.h"

namespace kr {
namespace {

// Counts its own destruction.
class Tracked : public TObject {
 public:
  // Keeps a reference, so the counter must outlive the object; the tests declare it first.
  explicit Tracked(int& destroyed) : destroyed_(destroyed) {}
  ~Tracked() override { ++destroyed_; }

 private:
  int& destroyed_;
};

TEST(SharedObjTest, LastHolderFreesTheObject) {
  int destroyed = 0;
  auto* object = new Tracked(destroyed);
  auto first = std::make_unique<TSharedObj>(object);
  std::unique_ptr<TSharedObj> second = TSharedObj::CreateShared(first.get());
  EXPECT_EQ(object, second->GetObject());
  EXPECT_EQ(2, second->Shared()->Count);
  first.reset();
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(object, second->GetObject());
  second.reset();
  EXPECT_EQ(1, destroyed);
}

TEST(SharedObjTest, HolderReceivesItsObjectOnce) {
  int destroyed = 0;
  TSharedObj holder(new Tracked(destroyed));
  Tracked other(destroyed);
  // The refusal must come before the holder takes the pointer: other lives on the stack and must
  // never be deleted by a holder.
  EXPECT_THROW_MSG(holder.SetObject(&other), plat::Exception,
                   "Нельзя присвоить новый объект т.к. старый еще используется");
}

TEST(SharedObjTest, SharingWithoutCellGivesNoCell) {
  TSharedObj empty;
  std::unique_ptr<TSharedObj> shared = TSharedObj::CreateShared(&empty);
  EXPECT_EQ(nullptr, shared->Shared());
  EXPECT_EQ(nullptr, shared->GetObject());
  EXPECT_EQ(nullptr, TSharedObj::CreateShared(nullptr)->GetObject());
}

TEST(SharedObjTest, ShareReleasesOwnObjectAndJoinsTheOther) {
  int destroyedA = 0, destroyedB = 0;
  auto* b = new Tracked(destroyedB);
  TSharedObj holderA(new Tracked(destroyedA));
  {
    TSharedObj holderB(b);
    // holderA was the only holder of its object, so that object is freed at once. The other one
    // then survives the end of holderB.
    holderA.Share(&holderB);
    EXPECT_EQ(1, destroyedA);
    EXPECT_EQ(b, holderA.GetObject());
  }
  EXPECT_EQ(0, destroyedB);
}

TEST(SharedObjTest, SharingWithItselfOrItsOwnCellKeepsTheObject) {
  int destroyed = 0;
  TSharedObj holder(new Tracked(destroyed));
  // Releasing first and joining afterwards would free the object here, as its count is 1.
  holder.Share(&holder);
  std::unique_ptr<TSharedObj> twin = TSharedObj::CreateShared(&holder);
  // Both are already on the same cell, so the count must stay at 2.
  twin->Share(&holder);
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(2, holder.Shared()->Count);
  ASSERT_NE(nullptr, holder.GetObject());
}

TEST(RefObjTest, NeverFreesItsObject) {
  int destroyed = 0;
  Tracked object(destroyed);
  {
    TRefObj holder(&object);
    EXPECT_EQ(&object, GetHeldObject(&holder));
  }
  EXPECT_EQ(0, destroyed);
  EXPECT_EQ(nullptr, GetHeldObject(nullptr));
}

}  // namespace
}  // namespace kr
