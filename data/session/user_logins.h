// Where the users are by login, so that a login reads the few user objects its login names
// rather than the whole users list.
//
// The index keeps, for each login (compared as SameLogin does), every user object that has held
// it: built once from the users list at one data version, and told by the data engine of every
// login a user object takes afterwards (in any session, committed or not). So for every version
// from the build on, each user with a login is among that login's candidates; a candidate may
// also hold another login by now, or be gone, so the reader checks each at its own version.
// Readers of an older version than the build's, and lookups after the user class's login
// attribute has changed, cannot use it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/containers/root_object.h"
#include "storage/store/store_interface.h"

namespace kr {

class TUserLoginIndex {
 public:
  // The candidates for the login, for a reader at `version` whose user class keeps logins in
  // attribute `loginAttr`; false (and nothing given) when the index cannot answer for them.
  bool Candidates(std::string_view login, std::uint32_t version, std::int32_t loginAttr,
                  std::vector<TObjId>& candidates) const;
  // A user object takes the login.
  void Note(std::string_view login, TObjId user);
  // The logins of the users list as read at `version` from attribute `loginAttr`.
  void Build(const std::vector<std::pair<std::string, TObjId>>& users, std::uint32_t version,
             std::int32_t loginAttr);
  // Forgets everything (new metadata): nothing is answered until the next build.
  void Reset();
  bool Built() const;

 private:
  void AddLocked(std::string_view login, TObjId user);

  mutable std::mutex FMutex;
  std::unordered_map<std::string, std::vector<TObjId>> FUsers;  // by 1251 upper-case login
  bool FBuilt = false;
  std::uint32_t FBuiltAt = 0;
  std::int32_t FLoginAttr = 0;
};

}  // namespace kr
