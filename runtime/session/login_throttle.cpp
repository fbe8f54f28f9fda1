#include "runtime/session/login_throttle.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>

#include "platform/codepage.h"
#include "runtime/server_listener.h"

namespace kr {

TLoginThrottle::TLoginThrottle(TLoginThrottleLimits limits, TClock clock, TSleep sleep)
    : FLimits(limits), FClock(std::move(clock)), FSleep(std::move(sleep)) {}

double TLoginThrottle::Now() const {
  if (FClock) return FClock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string TLoginThrottle::AccountKey(std::string_view account) {
  return plat::AnsiUpperCase(account.substr(0, kAccountKeyBytes));
}

std::string TLoginThrottle::PairKey(std::string_view account, std::string_view address) {
  std::string key = AccountKey(account);
  key += '\0';
  key += address;
  return key;
}

std::uint32_t TLoginThrottle::Locked(std::string_view account, std::string_view address) {
  const std::string pairKey = PairKey(account, address);
  std::lock_guard<std::mutex> guard(FLock);
  const double now = Now();
  const auto found = FPairs.find(pairKey);
  if (found == FPairs.end() || found->second.LockedUntil <= now) return 0;
  return static_cast<std::uint32_t>(std::ceil(found->second.LockedUntil - now));
}

TLoginThrottle::TEntry& TLoginThrottle::Touch(TTable& table, const std::string& key, double now) {
  const auto found = table.find(key);
  if (found != table.end()) {
    TEntry& entry = found->second;
    if (entry.LockedUntil <= now && now - entry.LastFailure > FLimits.ForgetSeconds) entry = {};
    return entry;
  }
  if (table.size() >= FLimits.MaxKeys) {
    // Room for the new key: the stale keys go first, then the unlocked key that failed longest
    // ago, then the key whose lockout ends first.
    for (auto it = table.begin(); it != table.end();) {
      const TEntry& entry = it->second;
      if (entry.LockedUntil <= now && now - entry.LastFailure > FLimits.ForgetSeconds) {
        it = table.erase(it);
      } else {
        ++it;
      }
    }
    if (table.size() >= FLimits.MaxKeys && !table.empty()) {
      auto victim = table.begin();
      for (auto it = table.begin(); it != table.end(); ++it) {
        const bool locked = it->second.LockedUntil > now;
        const bool victimLocked = victim->second.LockedUntil > now;
        if (locked != victimLocked) {
          if (!locked) victim = it;
        } else if (locked ? it->second.LockedUntil < victim->second.LockedUntil
                          : it->second.LastFailure < victim->second.LastFailure) {
          victim = it;
        }
      }
      table.erase(victim);
    }
  }
  return table[key];
}

std::uint32_t TLoginThrottle::DelayAfter(int failures) const {
  const int past = failures - FLimits.FreeFailures;
  if (past <= 0) return 0;
  std::uint64_t delay = FLimits.FirstDelayMs;
  for (int i = 1; i < past && delay < FLimits.MaxDelayMs; ++i) delay *= 2;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(delay, FLimits.MaxDelayMs));
}

std::uint32_t TLoginThrottle::Failed(std::string_view account, std::string_view address) {
  const std::string pairKey = PairKey(account, address);
  const std::string accountKey = AccountKey(account);
  const std::string addressKey(address);
  std::lock_guard<std::mutex> guard(FLock);
  const double now = Now();
  int most = 0;
  const struct {
    TTable& Table;
    const std::string& Key;
    bool Locks;
  } kinds[] = {{FPairs, pairKey, true},
               {FAccounts, accountKey, false},
               {FAddresses, addressKey, false}};
  for (const auto& kind : kinds) {
    TEntry& entry = Touch(kind.Table, kind.Key, now);
    ++entry.Failures;
    entry.LastFailure = now;
    // Once past the limit, every further failure locks again until the pair is forgotten.
    if (kind.Locks && entry.Failures >= FLimits.LockoutAfter) {
      entry.LockedUntil = now + FLimits.LockoutSeconds;
    }
    most = std::max(most, entry.Failures);
  }
  return DelayAfter(most);
}

void TLoginThrottle::Succeeded(std::string_view account, std::string_view address) {
  const std::string pairKey = PairKey(account, address);
  const std::string accountKey = AccountKey(account);
  std::lock_guard<std::mutex> guard(FLock);
  FPairs.erase(pairKey);
  FAccounts.erase(accountKey);
}

void TLoginThrottle::Delay(std::uint32_t ms) const {
  if (ms == 0) return;
  TServerLockRelease released(ServerSharedLock());
  if (FSleep) {
    FSleep(ms);
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
}

std::size_t TLoginThrottle::KeyCount() const {
  std::lock_guard<std::mutex> guard(FLock);
  return FPairs.size() + FAccounts.size() + FAddresses.size();
}

TLoginThrottle& ServerLoginThrottle() {
  static TLoginThrottle throttle;
  return throttle;
}

}  // namespace kr
