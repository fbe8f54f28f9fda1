// Positioning on the first object of a list whose attribute matches a value: by seeking in a
// list whose keys are the searched values (a sorting keyed by the attribute), or by scanning.
//
// A string value is matched as a pattern: case-insensitively from the start of the text, "*"
// standing for any run of characters (MaskToRegExpr); so a value without "*" matches by prefix
// when scanning. A value with "*" always scans. Other values match when equal.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "data/values/atom_values.h"
#include "metadata/addr/om_addr.h"

namespace kr {

class TListVal;

struct TObjectSearch {
  // Optional: an object counts only when it answers true.
  std::function<bool(const TOMDObjAddr&)> Filter;
  // The list, read through the sorting when Keyed; not owned.
  TListVal* List = nullptr;
  // The list's keys are the searched attribute's values.
  bool Keyed = false;
  // For an unkeyed scan: the searched attribute's value on the object, nil when the object's
  // class does not have it (the object is passed over).
  std::function<std::unique_ptr<TAtomValue>(const TOMDObjAddr&)> ReadValue;
  const TAtomValue* Value = nullptr;
  bool ExactWanted = false;
  bool ExactFound = false;  // out
};

bool IsWildcardText(std::string_view text);
bool IsWildcardValue(const TAtomValue* value);
// The first matching object (caller owns) or nil.
std::unique_ptr<TOMDObjAddr> SearchObject(TObjectSearch& search);

}  // namespace kr
