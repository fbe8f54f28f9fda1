/*
 * Finds the first object of a list that matches a wanted value. SearchObject picks the route: a
 * keyed list and a value without "*" are answered by a key seek, the rest by visiting the
 * positions from the start. Both routes move the cursor of the caller's list and leave it where
 * the search stopped. The caller's Filter is asked with the cursor on the entry in question.
 */
#include "datasources/server/object_search.h"

#include "data/values/list_values.h"
#include "foundation/base/utils.h"
#include "platform/collation.h"
#include "platform/regex.h"

namespace kr {

namespace {

std::unique_ptr<TOMDObjAddr> SearchAddrAtCursor(TListVal& list) {
  TAtomValue* value = list.CurrentValue();
  return value ? TOMDObjAddr::Create(TAtomValue::Copy(value)) : nullptr;
}

bool SearchEqual(const TAtomValue* a, const TAtomValue* b) { return TAtomValue::Compare(a, b) == 1; }

bool SearchExact(const TAtomValue* found, const TAtomValue* wanted) {
  if (dynamic_cast<const TAtomString*>(wanted) && found)
    return plat::AnsiSameText(found->GetText(), wanted->GetText());
  return SearchEqual(found, wanted);
}

std::unique_ptr<TOMDObjAddr> SearchScan(TObjectSearch& search) {
  TListVal& list = *search.List;
  std::unique_ptr<plat::TRegExpr> pattern;
  if (dynamic_cast<const TAtomString*>(search.Value)) {
    pattern = std::make_unique<plat::TRegExpr>(MaskToRegExpr(search.Value->GetText()),
                                               plat::rmDefault | plat::rmIgnoreCase);
    pattern->Compile();
  }
  const int count = list.Count();
  for (int pos = 0; pos < count; ++pos) {
    list.SetPosition(pos);
    std::unique_ptr<TOMDObjAddr> address = SearchAddrAtCursor(list);
    if (!address) continue;
    std::unique_ptr<TAtomValue> read;
    const TAtomValue* value = nullptr;
    if (search.Keyed) {
      value = list.CurrentKey();
    } else {
      if (search.ReadValue) read = search.ReadValue(*address);
      value = read.get();
    }
    // An object without the attribute, or with an empty value, does not match, not even when the
    // pattern is "*" alone.
    if (!value || value->IsEmpty()) continue;
    const bool matches = pattern ? pattern->Exec(value->GetText()) : SearchEqual(value, search.Value);
    if (!matches) continue;
    if (search.Filter && !search.Filter(*address)) continue;
    // A pattern match is not yet an exact one: for "ab" the text "abc" matches but is passed over,
    // and the scan goes on until it meets "AB" or ends with nil.
    if (!search.ExactWanted) return address;
    if (SearchExact(value, search.Value)) {
      search.ExactFound = true;
      return address;
    }
  }
  return nullptr;
}

std::unique_ptr<TOMDObjAddr> SearchSeek(TObjectSearch& search) {
  TListVal& list = *search.List;
  const int count = list.Count();
  if (count == 0) return nullptr;
  // Mode 0 stops at the first key not below the value; a position equal to the count means that
  // every key is below it.
  list.Locate(0, search.Value, nullptr);
  if (list.Position() >= count) return nullptr;
  std::unique_ptr<TOMDObjAddr> remembered = SearchAddrAtCursor(list);
  if (search.ExactWanted || search.Filter) {
    for (int pos = list.Position(); pos < count; ++pos) {
      list.SetPosition(pos);
      // Keys ascend from the first one not below the value: once above it no key is equal.
      if (search.ExactWanted && !SearchEqual(list.CurrentKey(), search.Value)) break;
      std::unique_ptr<TOMDObjAddr> address = SearchAddrAtCursor(list);
      if (!address || (search.Filter && !search.Filter(*address))) continue;
      if (!search.ExactWanted) return address;
      if (SearchEqual(list.CurrentKey(), search.Value)) {
        search.ExactFound = true;
        return address;
      }
    }
  }
  return remembered;
}

}  // namespace

bool IsWildcardText(std::string_view text) { return text.find('*') != std::string_view::npos; }

bool IsWildcardValue(const TAtomValue* value) {
  return dynamic_cast<const TAtomString*>(value) && IsWildcardText(value->GetText());
}

std::unique_ptr<TOMDObjAddr> SearchObject(TObjectSearch& search) {
  // Cleared before the early exits, so a search structure used twice does not show the result of
  // its previous run.
  search.ExactFound = false;
  if (!search.List || !search.Value) return nullptr;
  if (search.Keyed && !IsWildcardValue(search.Value)) return SearchSeek(search);
  return SearchScan(search);
}

}  // namespace kr
