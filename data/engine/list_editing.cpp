/*
 * Carries out list modifications on TListVal values by casting each value and handing the work to
 * the list's own methods. ListOf raises for a value of another type, while ElementCount answers 0
 * for it.
 */
#include "data/engine/list_editing.h"

#include "data/values/list_values.h"
#include "foundation/base/errors.h"

namespace kr {

namespace {

TListVal& ListOf(TCustomVal& value) {
  auto* list = dynamic_cast<TListVal*>(&value);
  if (!list) RaiseError("Значение не является списком: " + value.ClassType().ClassName());
  return *list;
}

}  // namespace

bool TListValEditing::Apply(TCustomVal& list, std::uint8_t kind, TAtomValue* key, TAtomValue* data) {
  switch (kind) {
    case lmkNone: return false;
    case lmkInsert: ListOf(list).Insert(key, data); return true;
    case lmkDelete: return ListOf(list).LocateAndDelete(key, data, false);
    default: return RaiseCaseOutOfRange("Kind");
  }
}

bool TListValEditing::RemoveExact(TCustomVal& list, TAtomValue* key, TAtomValue* data) {
  return ListOf(list).LocateAndDelete(key, data, false);
}

bool TListValEditing::ContainsExact(TCustomVal& list, TAtomValue* key, TAtomValue* data) {
  return ListOf(list).Locate(0, key, data);
}

int TListValEditing::ElementCount(TCustomVal& list) {
  auto* value = dynamic_cast<TListVal*>(&list);
  return value ? value->Count() : 0;
}

bool TListValEditing::ElementAt(TCustomVal& list, int position, std::unique_ptr<TAtomValue>& data,
                                std::unique_ptr<TAtomValue>& key) {
  TListVal& value = ListOf(list);
  // Positions are 1-based here and 0-based in the list: with 3 elements, 1 selects index 0 and 3
  // selects index 2, while 0 or 4 answers false and leaves data and key untouched.
  if (position < 1 || position > value.Count()) return false;
  // This moves the list's own current position, which is not put back afterwards.
  value.SetPosition(position - 1);
  data = TAtomValue::Copy(value.CurrentValue());
  key = TAtomValue::Copy(value.CurrentKey());
  return true;
}

TListValEditing& ListValEditing() {
  static TListValEditing editing;
  return editing;
}

}  // namespace kr
