// The throttle of failed logins on a clock of the test's: the delays it gives per user name, per
// address and per the two together, the lockout of the pair alone, what it forgets, and the bound
// on what it keeps.
#include "runtime/session/login_throttle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

TEST(LoginThrottle, DelaysGrowToTheirCapThenThePairIsLockedAndEveryFurtherFailureLocksAgain) {
  LoginThrottleClock clock;
  TLoginThrottle throttle = clock.Make();
  std::vector<std::uint32_t> delays;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(0u, throttle.Locked("admin", "10.0.0.1")) << i;
    delays.push_back(throttle.Failed("admin", "10.0.0.1"));
    clock.Now += 1;
  }
  EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 250, 500, 1000, 2000, 2000, 2000, 2000, 2000}),
            delays);
  // Locked for 300 s from the tenth failure (1 s ago), by user name in any letter case, from
  // that address only.
  EXPECT_EQ(299u, throttle.Locked("ADMIN", "10.0.0.1"));
  EXPECT_EQ(0u, throttle.Locked("admin", "10.0.0.2"));
  clock.Now += 299;
  EXPECT_EQ(0u, throttle.Locked("admin", "10.0.0.1"));
  // Not forgotten yet: one more failure there locks again at once.
  throttle.Failed("admin", "10.0.0.1");
  EXPECT_EQ(300u, throttle.Locked("admin", "10.0.0.1"));
}

// Runs of failures spread over names and addresses: only a name failing from one address is ever
// locked, and only there; the name from other addresses and the address under other names are
// slowed to the cap.
TEST(LoginThrottle, OnlyANameFromOneAddressIsLockedAndTheRestIsSlowed) {
  const struct {
    const char* Name;
    std::function<std::string(int)> User;
    std::function<std::string(int)> Address;
  } cases[] = {
      {"one name from one address", [](int) { return std::string("admin"); },
       [](int) { return std::string("10.0.0.1"); }},
      {"one name from a new address each time", [](int) { return std::string("admin"); },
       [](int i) { return "10.1.0." + std::to_string(i); }},
      {"a new name each time from one address", [](int i) { return "никто-" + std::to_string(i); },
       [](int) { return std::string("10.0.0.1"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    LoginThrottleClock clock;
    TLoginThrottle throttle = clock.Make();
    std::uint32_t last = 0;
    for (int i = 0; i < 1000; ++i) last = throttle.Failed(c.User(i), c.Address(i));
    EXPECT_EQ(2000u, last);
    const bool pairFailed = c.User(0) == c.User(1) && c.Address(0) == c.Address(1);
    EXPECT_EQ(pairFailed ? 300u : 0u, throttle.Locked(c.User(0), c.Address(0)));
    // The name from another address, another name from the address: never locked; their
    // failures wait the cap of the key that has failed.
    EXPECT_EQ(0u, throttle.Locked("admin", "10.9.9.9"));
    EXPECT_EQ(0u, throttle.Locked("кассир", "10.0.0.1"));
    const bool nameFailed = c.User(0) == c.User(1);
    EXPECT_EQ(nameFailed ? 2000u : 0u, throttle.Failed("admin", "10.9.9.9"));
    EXPECT_EQ(0u, throttle.Failed("кассир", "10.2.2.2"));  // neither has failed
    EXPECT_EQ(c.Address(0) == c.Address(1) ? 2000u : 0u, throttle.Failed("кассир", "10.0.0.1"));
  }
}

// Three failures of "кассир" from A, then something happens: the delay of the next failure for
// the pair, for the name from B and for another name from A. A success forgets the pair and the
// name, not the address; a quiet period past the forgetting time forgets them all.
TEST(LoginThrottle, ASuccessOrAQuietPeriodStartsKeysAfresh) {
  const struct {
    const char* Name;
    bool Succeed;
    double Quiet;  // seconds without failure
    std::uint32_t Pair, NameElsewhere, AddressOtherName;
  } cases[] = {
      {"nothing between", false, 0, 500, 500, 500},
      {"a success", true, 0, 500, 0, 500},
      {"a short pause", false, 600, 500, 500, 500},
      {"a pause past the forgetting time", false, 901, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto next = [&](const std::string& user, const std::string& address) {
      LoginThrottleClock clock;
      TLoginThrottle throttle = clock.Make();
      for (int i = 0; i < 3; ++i) throttle.Failed("кассир", "10.0.0.1");
      if (c.Succeed) throttle.Succeeded("КАССИР", "10.0.0.1");
      clock.Now += c.Quiet;
      return throttle.Failed(user, address);
    };
    EXPECT_EQ(c.Pair, next("кассир", "10.0.0.1"));
    EXPECT_EQ(c.NameElsewhere, next("кассир", "10.0.0.2"));
    EXPECT_EQ(c.AddressOtherName, next("кладовщик", "10.0.0.1"));
  }
}

TEST(LoginThrottle, NamesAreCutToTheirKey) {
  LoginThrottleClock clock;
  TLoginThrottle throttle = clock.Make();
  // Names that differ only past the key's length are one user name to the throttle.
  const std::string base(TLoginThrottle::kAccountKeyBytes, 'x');
  for (int i = 0; i < 10; ++i) throttle.Failed(base + std::to_string(i), "10.0.0.9");
  EXPECT_EQ(300u, throttle.Locked(base + "другое", "10.0.0.9"));
  EXPECT_EQ(0u, throttle.Locked(base.substr(1), "10.0.0.9"));
}

TEST(LoginThrottle, TheTableStaysBoundedAndKeepsTheLockedKeys) {
  LoginThrottleClock clock;
  TLoginThrottleLimits limits;
  limits.MaxKeys = 8;
  TLoginThrottle throttle = clock.Make(limits);
  for (int i = 0; i < 10; ++i) throttle.Failed("admin", "10.0.0.1");
  ASSERT_NE(0u, throttle.Locked("admin", "10.0.0.1"));
  // A flood of names and addresses, each failing once.
  for (int i = 0; i < 1000; ++i) {
    clock.Now += 0.01;
    throttle.Failed("имя-" + std::to_string(i), "10.1." + std::to_string(i));
    ASSERT_LE(throttle.KeyCount(), 3 * limits.MaxKeys);
  }
  EXPECT_NE(0u, throttle.Locked("admin", "10.0.0.1"));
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
