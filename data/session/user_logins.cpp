/*
 * Keeps logins in a map from upper-cased login to the user objects that have held it. Note and
 * Build both add through AddLocked, and Candidates reads the map. The mutex guards all the state,
 * and the upper-casing is done before it is taken.
 */
#include "data/session/user_logins.h"

#include <algorithm>

#include "platform/codepage.h"

namespace kr {

bool TUserLoginIndex::Candidates(std::string_view login, std::uint32_t version,
                                 std::int32_t loginAttr, std::vector<TObjId>& candidates) const {
  candidates.clear();
  const std::string key = plat::AnsiUpperCase(login);
  std::lock_guard lock(FMutex);
  if (!FBuilt || version < FBuiltAt || loginAttr != FLoginAttr) return false;
  if (const auto found = FUsers.find(key); found != FUsers.end()) candidates = found->second;
  // True with an empty list means no noted user has held the login; false means the index cannot
  // tell.
  return true;
}

void TUserLoginIndex::Note(std::string_view login, TObjId user) {
  const std::string key = plat::AnsiUpperCase(login);
  std::lock_guard lock(FMutex);
  AddLocked(key, user);
}

void TUserLoginIndex::Build(const std::vector<std::pair<std::string, TObjId>>& users,
                            std::uint32_t version, std::int32_t loginAttr) {
  std::vector<std::pair<std::string, TObjId>> keyed;
  keyed.reserve(users.size());
  for (const auto& [login, user] : users) keyed.emplace_back(plat::AnsiUpperCase(login), user);
  std::lock_guard lock(FMutex);
  // Entries are added without clearing the map, so logins noted while the caller was reading the
  // users list are kept.
  for (const auto& [key, user] : keyed) AddLocked(key, user);
  // Two builds of one attribute cover every version from the earlier one's on.
  FBuiltAt = FBuilt && loginAttr == FLoginAttr ? std::min(FBuiltAt, version) : version;
  FLoginAttr = loginAttr;
  FBuilt = true;
}

void TUserLoginIndex::Reset() {
  std::lock_guard lock(FMutex);
  FUsers.clear();
  FBuilt = false;
  FBuiltAt = 0;
  FLoginAttr = 0;
}

bool TUserLoginIndex::Built() const {
  std::lock_guard lock(FMutex);
  return FBuilt;
}

void TUserLoginIndex::AddLocked(std::string_view key, TObjId user) {
  std::vector<TObjId>& users = FUsers[std::string(key)];
  // A user taking a login again is not listed twice.
  if (std::find(users.begin(), users.end(), user) == users.end()) users.push_back(user);
}

}  // namespace kr
