// Failed remote logins, counted under three keys: a user name from one address (the pair), the
// name from any address, and the address under any name. Each key's failures slow its next ones:
// a few are answered at once, each further one after a delay that doubles up to a cap (a
// failure waits the delay of its most-failed key). Only the pair is ever locked: a run of failures
// of one name from one address refuses that name there for a time, the right password included,
// and every further failure there locks it again until the pair is forgotten. The name from other
// addresses, and other names from the address, are slowed, never refused: whoever reaches the
// port cannot lock an account out for the others, and the right password from an address that has
// not failed is taken at once.
//
// A success forgets the pair and the name (the account's owner has shown the password); the
// address keeps its count, which a peer could otherwise clear with an account of its own. A key
// without a failure for a while starts afresh. The tables are bounded: when one is full, the keys
// that are not locked and failed longest ago give way.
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
  int FreeFailures = 2;              // failures of a key answered without delay
  std::uint32_t FirstDelayMs = 250;  // the delay after the first failure past those
  std::uint32_t MaxDelayMs = 2000;   // the delay doubles up to this
  int LockoutAfter = 10;             // failures of a name from one address that lock the pair
  double LockoutSeconds = 300;       // how long a lockout lasts
  double ForgetSeconds = 900;        // a key that has not failed this long starts afresh
  std::size_t MaxKeys = 4096;        // keys kept per kind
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

  // Seconds until the name is taken again from the address (0: not locked).
  std::uint32_t Locked(std::string_view account, std::string_view address);
  // Counts a failed login; the delay (ms) before it may be answered.
  std::uint32_t Failed(std::string_view account, std::string_view address);
  // Forgets the failures of the pair and of the name.
  void Succeeded(std::string_view account, std::string_view address);
  // Waits a delay that Failed gave, with the server's shared lock given up when the calling
  // thread holds it.
  void Delay(std::uint32_t ms) const;

  // Keys kept, of all kinds (tests).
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
  // The pair's key: the account's key, then the address (which holds no NUL byte).
  static std::string PairKey(std::string_view account, std::string_view address);

  const TLoginThrottleLimits FLimits;
  const TClock FClock;
  const TSleep FSleep;
  mutable std::mutex FLock;
  TTable FPairs;
  TTable FAccounts;
  TTable FAddresses;
};

// The throttle of the server process's connections (the login plug-in takes it when its server
// application names none).
TLoginThrottle& ServerLoginThrottle();

}  // namespace kr
