// The notes of a modification that spans several write blocks (a data source's edit): the value
// each stored element held before the modification first changed it, in the order the changes
// began, whether the element was written directly or reached by a wave, a reverse socket or a
// reference. The engine adds to the notes installed on the calling thread (TModifyNotesScope) as
// it makes each modifier; a cancel puts back every noted element that differs, so that it also
// undoes what the writes' computed attributes and relations changed elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "data/values/value_tree.h"

namespace kr {

class TModifyNotes {
 public:
  // Past `limit` elements a new one is refused ("Слишком много изменений в одной модификации"),
  // so that a peer writing to ever new places cannot grow the notes without end.
  explicit TModifyNotes(std::size_t limit) : FLimit(limit) {}

  struct TNote {
    std::unique_ptr<TAtomDataAddr> Object;
    std::int32_t IDA = 0;
    std::uint32_t Element = 0;
    std::unique_ptr<TAtomValue> Old;  // nil: the element was empty
  };

  // The element's old value, unless the element is noted already. A value that is not an atom
  // (a list, a nested object) is not noted: it changes through the atoms that lead to it.
  void Note(TStructVal& object, std::int32_t ida, std::uint32_t element, TCustomVal* old);
  // An object the modification made: its elements are not put back (it is dropped as a whole).
  void NoteCreated(TObjId id) { FCreated.insert(id); }
  bool Created(TObjId id) const { return FCreated.count(id) != 0; }
  const std::vector<TNote>& Notes() const { return FNotes; }
  std::size_t Count() const { return FNotes.size(); }
  void SetLimit(std::size_t limit) { FLimit = limit; }
  void Clear();

  // Puts back every noted element that holds another value now, in the order the changes began,
  // each written with the default functional so that its own waves run again. Runs in the
  // caller's write block and commits nothing; the objects the modification made and `skip` are
  // left alone, and so is an object that no longer exists. An element that still differs after
  // that raises "Не удалось отменить изменения: ..." naming it, and the caller's block must not
  // be committed.
  void PutBack(TObjId skip);

 private:
  // The noted elements that differ from their old values now.
  std::vector<const TNote*> Differing(TObjId skip);

  std::size_t FLimit;
  std::vector<TNote> FNotes;
  std::set<std::string> FKeys;
  std::set<TObjId> FCreated;
};

// The notes the engine adds to on this thread (nil: none).
TModifyNotes* CurrentModifyNotes();

// Installs notes on the calling thread for the length of a scope (nil: none, e.g. while the notes
// are put back); the previous ones come back at its end.
class TModifyNotesScope {
 public:
  explicit TModifyNotesScope(TModifyNotes* notes);
  ~TModifyNotesScope();
  TModifyNotesScope(const TModifyNotesScope&) = delete;
  TModifyNotesScope& operator=(const TModifyNotesScope&) = delete;

 private:
  TModifyNotes* FPrevious;
};

}  // namespace kr
