// The engine's list layer over list values: what a list modifier and the clearing of one element
// do to a list attribute (TListEditing, modifications.h). The engine wiring installs the
// process's instance in the engine services record.
#pragma once

#include <cstdint>
#include <memory>

#include "data/engine/modifications.h"

namespace kr {

class TListValEditing : public TListEditing {
 public:
  // lmkInsert inserts the element (the list's uniqueness check applies); lmkDelete deletes the
  // element that the exact locate finds, and answers false when there is none; lmkNone changes
  // nothing. Another kind raises "CASE OUT OF RANGE: Kind".
  bool Apply(TCustomVal& list, std::uint8_t kind, TAtomValue* key, TAtomValue* data) override;
  // The element that locate mode 0 finds for key and data, deleted; false when there is none.
  bool RemoveExact(TCustomVal& list, TAtomValue* key, TAtomValue* data) override;
  bool ContainsExact(TCustomVal& list, TAtomValue* key, TAtomValue* data) override;
  // What the value iterators walk lists with: the number of elements (0 for a value that is no
  // list), and copies of the value and key of the element at the 1-based position (false
  // outside 1..count).
  int ElementCount(TCustomVal& list) override;
  bool ElementAt(TCustomVal& list, int position, std::unique_ptr<TAtomValue>& data,
                 std::unique_ptr<TAtomValue>& key) override;
};

TListValEditing& ListValEditing();

}  // namespace kr
