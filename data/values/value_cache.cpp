/*
 * Holds the log channel and the process-wide counters that the cache template raises on hits and
 * stores.
 */
#include "data/values/value_cache.h"

namespace kr {

const TSysLog& ValueCacheLog() {
  static const TSysLog log("omValueCache");
  return log;
}

std::atomic<std::int64_t>& ValueCacheHits() {
  static std::atomic<std::int64_t> count{0};
  return count;
}

std::atomic<std::int64_t>& ValueCacheStores() {
  static std::atomic<std::int64_t> count{0};
  return count;
}

}  // namespace kr
