// Failed remote logins slowed per account and per address: a few failures are answered at once,
// each further one after a delay that doubles up to a cap, and a run of them locks the account
// (or the address) for a time, during which even the right password is refused. A success
// forgets both; a key without a failure for a while starts afresh. The table is bounded: when it
// is full, the keys that are not locked and failed longest ago give way.
//
// The throttle only counts and answers; the caller waits the delay it gives, without the
// server's shared lock (Delay), so that one client's delay stalls no other client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kr {

struct TLoginThrottleLimits {
  int FreeFailures = 2;                // failures in a row answered without delay
  std::uint32_t FirstDelayMs = 250;    // the delay after the first failure past those
  std::uint32_t MaxDelayMs = 2000;     // the delay doubles up to this
  int AccountLockoutAfter = 10;        // failures in a row that lock an account
  int AddressLockoutAfter = 30;        // ... an address (several users may share one)
  double LockoutSeconds = 300;         // how long a lockout lasts
  double ForgetSeconds = 900;          // a key that has not failed this long starts afresh
  std::size_t MaxKeys = 4096;          // keys kept per kind
};

// Why a login is refused before its password is looked at.
struct TLoginLockout {
  bool Account = false;  // else the address
  std::uint32_t Seconds = 0;  // until the next try is taken; 0: not locked
};

class TLoginThrottle {
 public:
  // Seconds on a monotonic clock.
  using TClock = std::function<double()>;
  // Waits the delay of a failure, in milliseconds.
  using TSleep = std::function<void(std::uint32_t ms)>;

  // Nil clock and sleep: the steady clock and a plain sleep of the thread.
  explicit TLoginThrottle(TLoginThrottleLimits limits = {}, TClock clock = {},
                          TSleep sleep = {});

  // Whether the account or the address is locked, and for how long (the longer one).
  TLoginLockout Locked(std::string_view account, std::string_view address);
  // Counts a failed login; the delay (ms) before it may be answered.
  std::uint32_t Failed(std::string_view account, std::string_view address);
  // Forgets the failures of both.
  void Succeeded(std::string_view account, std::string_view address);
  // Waits a delay that Failed gave, with the server's shared lock given up when the calling
  // thread holds it.
  void Delay(std::uint32_t ms) const;

  // Keys kept, of both kinds (tests).
  std::size_t KeyCount() const;

  // Account names compare without regard to letter case, on their first bytes only (a longer
  // name is no other account to the throttle).
  static std::string AccountKey(std::string_view account);
  static constexpr std::size_t kAccountKeyBytes = 64;

 private:
  struct TEntry {
    int Failures = 0;
    double LastFailure = 0;
    double LockedUntil = 0;
  };
  using TTable = std::unordered_map<std::string, TEntry>;

  double Now() const;
  // The entry of a key, made when missing; a stale one starts afresh. Under FLock.
  TEntry& Touch(TTable& table, const std::string& key, double now);
  std::uint32_t DelayAfter(int failures) const;
  // Seconds left of a key's lockout (0: none). Under FLock.
  static double LockLeft(const TTable& table, const std::string& key, double now);

  const TLoginThrottleLimits FLimits;
  const TClock FClock;
  const TSleep FSleep;
  mutable std::mutex FLock;
  TTable FAccounts;
  TTable FAddresses;
};

// The throttle of the server process's connections (the login plug-in takes it when its server
// application names none).
TLoginThrottle& ServerLoginThrottle();

}  // namespace kr
