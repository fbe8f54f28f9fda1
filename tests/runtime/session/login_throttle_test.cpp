// The throttle of failed logins on a clock of the test's: the delays and lockouts it gives per
// user name and per address, what it forgets, and the bound on what it keeps.
#include "runtime/session/login_throttle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/server_listener.h"

namespace kr {
namespace {

struct LoginThrottleClock {
  double Now = 5000;
  TLoginThrottle Make(const TLoginThrottleLimits& limits = {}) {
    return TLoginThrottle(limits, [this] { return Now; });
  }
};

TEST(LoginThrottle, DelaysGrowToTheirCapThenTheKeyIsLockedAndEveryFurtherFailureLocksAgain) {
  LoginThrottleClock clock;
  TLoginThrottle throttle = clock.Make();
  std::vector<std::uint32_t> delays;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(0u, throttle.Locked("admin", "10.0.0.1").Seconds) << i;
    delays.push_back(throttle.Failed("admin", "10.0.0.1"));
    clock.Now += 1;
  }
  EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 250, 500, 1000, 2000, 2000, 2000, 2000, 2000}),
            delays);
  // Locked for 300 s from the tenth failure (1 s ago), by user name in any letter case.
  TLoginLockout lockout = throttle.Locked("ADMIN", "10.0.0.2");
  EXPECT_TRUE(lockout.Account);
  EXPECT_EQ(299u, lockout.Seconds);
  clock.Now += 299;
  EXPECT_EQ(0u, throttle.Locked("admin", "10.0.0.1").Seconds);
  // Not forgotten yet: one more failure locks again at once.
  throttle.Failed("admin", "10.0.0.3");
  EXPECT_EQ(300u, throttle.Locked("admin", "10.0.0.3").Seconds);
}

TEST(LoginThrottle, ASuccessOrAQuietPeriodStartsAKeyAfresh) {
  const struct {
    const char* Name;
    bool Succeed;
    double Quiet;  // seconds without failure
    std::uint32_t Next;  // the delay of the next failure
  } cases[] = {
      {"nothing between", false, 0, 500},
      {"a success", true, 0, 0},
      {"a short pause", false, 600, 500},
      {"a pause past the forgetting time", false, 901, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoginThrottleClock clock;
    TLoginThrottle throttle = clock.Make();
    for (int i = 0; i < 3; ++i) throttle.Failed("кассир", "10.0.0.1");
    if (c.Succeed) throttle.Succeeded("КАССИР", "10.0.0.1");
    clock.Now += c.Quiet;
    EXPECT_EQ(c.Next, throttle.Failed("кассир", "10.0.0.1"));
  }
}

TEST(LoginThrottle, AnAddressIsLockedForFailuresUnderManyNamesAndNamesAreCutToTheirKey) {
  LoginThrottleClock clock;
  TLoginThrottle throttle = clock.Make();
  for (int i = 0; i < 29; ++i) throttle.Failed("никто-" + std::to_string(i), "10.0.0.1");
  EXPECT_EQ(0u, throttle.Locked("кассир", "10.0.0.1").Seconds);
  throttle.Failed("никто-29", "10.0.0.1");
  const TLoginLockout lockout = throttle.Locked("кассир", "10.0.0.1");
  EXPECT_FALSE(lockout.Account);
  EXPECT_EQ(300u, lockout.Seconds);
  EXPECT_EQ(0u, throttle.Locked("кассир", "10.0.0.2").Seconds);

  // Names that differ only past the key's length are one user name to the throttle.
  const std::string base(TLoginThrottle::kAccountKeyBytes, 'x');
  for (int i = 0; i < 10; ++i) throttle.Failed(base + std::to_string(i), "10.0.0.9");
  EXPECT_TRUE(throttle.Locked(base + "другое", "10.0.0.8").Account);
}

TEST(LoginThrottle, TheTableStaysBoundedAndKeepsTheLockedKeys) {
  LoginThrottleClock clock;
  TLoginThrottleLimits limits;
  limits.MaxKeys = 8;
  TLoginThrottle throttle = clock.Make(limits);
  for (int i = 0; i < 30; ++i) throttle.Failed("admin", "10.0.0.1");
  ASSERT_NE(0u, throttle.Locked("admin", "").Seconds);
  ASSERT_NE(0u, throttle.Locked("", "10.0.0.1").Seconds);
  // A flood of names and addresses, each failing once.
  for (int i = 0; i < 1000; ++i) {
    clock.Now += 0.01;
    throttle.Failed("имя-" + std::to_string(i), "10.1." + std::to_string(i));
    ASSERT_LE(throttle.KeyCount(), 2 * limits.MaxKeys);
  }
  EXPECT_NE(0u, throttle.Locked("admin", "").Seconds);
  EXPECT_NE(0u, throttle.Locked("", "10.0.0.1").Seconds);
}

// The delay is waited without the server's shared lock, which the caller takes back afterwards.
TEST(LoginThrottle, TheDelayIsWaitedWithoutTheSharedLock) {
  std::vector<bool> heldWhileWaiting;
  TLoginThrottle throttle({}, {}, [&](std::uint32_t) {
    heldWhileWaiting.push_back(ServerSharedLock().HeldByCaller());
  });
  {
    TServerLockGuard outer(ServerSharedLock());
    TServerLockGuard inner(ServerSharedLock());
    throttle.Delay(250);
    EXPECT_TRUE(ServerSharedLock().HeldByCaller());
  }
  throttle.Delay(0);  // no delay: nothing waited
  EXPECT_EQ(std::vector<bool>{false}, heldWhileWaiting);
  EXPECT_FALSE(ServerSharedLock().HeldByCaller());
}

}  // namespace
}  // namespace kr
