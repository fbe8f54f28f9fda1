#include "platform/component.h"

#include <gtest/gtest.h>

#include <string>

namespace kr::plat {
namespace {

struct TWatcher : TComponent {
  using TComponent::TComponent;
  TComponent* Gone = nullptr;
  void Notification(TComponent* c, TOperation op) override {
    if (op == TOperation::opRemove) Gone = c;
  }
};

TEST(ComponentTest, OwnerFreesOwnedAndFreeNotificationTells) {
  TWatcher watcher;
  auto* owner = new TComponent;
  auto* owned = new TComponent(owner);
  EXPECT_EQ(owner->ComponentCount(), 1);
  watcher.FreeNotification(owned);
  delete owner;  // frees the owned one, which tells the watcher
  EXPECT_EQ(watcher.Gone, owned);
}

TEST(ComponentTest, LinkGoesBothWaysAndEndsWithEitherSide) {
  // The watcher goes first: the watched one must not call it later.
  auto* watched = new TWatcher;
  auto* watcher = new TWatcher;
  watcher->FreeNotification(watched);
  delete watcher;
  delete watched;  // would touch the freed watcher if the link were one-sided
  TWatcher survivor;
  {
    TComponent gone;
    survivor.FreeNotification(&gone);
    survivor.RemoveFreeNotification(&gone);
  }
  EXPECT_EQ(survivor.Gone, nullptr);
}

// A component with published properties, as controls and signals have.
class TNamedThing : public TComponent {
 public:
  using TComponent::TComponent;
  KR_PUBLISHED(TNamedThing, TComponent, IntegerProp<&TNamedThing::FSize, &TNamedThing::FSize>("Size", 3),
               StringProp<&TNamedThing::FCaption, &TNamedThing::FCaption>("Caption"))
  std::int32_t FSize = 3;
  std::string FCaption;
};

TEST(ComponentTest, PublishesPropertiesThroughItsClass) {
  TComponent owner;
  TPersistent* thing = new TNamedThing(&owner);
  const TPublishedClass& type = thing->PublishedType();
  EXPECT_EQ(type.ClassName(), "TNamedThing");
  EXPECT_EQ(type.Parent(), &TComponent::PublishedInfo());
  ASSERT_EQ(type.Count(), 2);
  type.Find("caption")->SetStr(*thing, "Итого");
  type.Find("Size")->SetOrd(*thing, 7);
  EXPECT_EQ(static_cast<TNamedThing*>(thing)->FCaption, "Итого");
  EXPECT_EQ(type.Find("Size")->GetOrd(*thing), 7);
  EXPECT_EQ(owner.Components(0), thing);
}

}  // namespace
}  // namespace kr::plat
