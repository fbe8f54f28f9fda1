/*
 * Collects the first old value of each changed element and later writes the differing ones back
 * through ordinary set actions. Note copies address and atom into a list kept in order of first
 * change, with a key set beside it that turns away repeats. PutBack compares that list with the
 * store through Differing and StillDiffers, which read the store afresh, and executes an action
 * where a difference remains. A thread-local pointer names the notes in use; TModifyNotesScope
 * swaps it and puts the previous one back, so scopes can nest.
 */
#include "data/engine/modify_notes.h"

#include "data/actions/value_actions.h"
#include "data/engine/data_engine.h"
#include "data/engine/wave_phases.h"
#include "foundation/base/errors.h"

namespace kr {

namespace {

// Not owned: whoever installs the notes must keep them alive until the scope ends.
thread_local TModifyNotes* tNotes = nullptr;

// The address is taken as raw bytes with an explicit length, since it may contain zero bytes. For
// attribute 7, element 2 the key ends in ":7:2".
std::string NoteKey(const TAtomDataAddr& object, std::int32_t ida, std::uint32_t element) {
  std::string key(static_cast<const char*>(object.GetData()), object.GetDataSize());
  key += ':' + std::to_string(ida) + ':' + std::to_string(element);
  return key;
}

// The element as the store holds it now; gone when its object no longer exists.
std::unique_ptr<TCustomVal> ReadNoted(const TModifyNotes::TNote& note, bool& gone) {
  // Assumed gone until every check has passed, because a null result alone could also mean an
  // element that exists but is empty.
  gone = true;
  TState2* state = RequireSession().GetOpenState();
  if (!state || !state->ObjExists(note.Object->GetObjectID())) return nullptr;
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(*note.Object);
  if (!object || !object->Type || object->IsDeleted() || !object->Type->HasIDA(note.IDA))
    return nullptr;
  gone = false;
  return object->ReadAttr(note.IDA, note.Element);
}

bool StillDiffers(const TModifyNotes::TNote& note) {
  bool gone = false;
  std::unique_ptr<TCustomVal> now = ReadNoted(note, gone);
  return !gone && AtomValuesDiffer(note.Old.get(), AtomOf(now.get()));
}

}  // namespace

void TModifyNotes::Note(TStructVal& object, std::int32_t ida, std::uint32_t element,
                        TCustomVal* old) {
  if (!object.Addr || object.Addr->IsEmpty()) return;
  TAtomValue* atom = AtomOf(old);
  if (old && !atom) return;
  std::string key = NoteKey(*object.Addr, ida, element);
  // Tested before the limit, so that elements already noted can still change when the notes are
  // full.
  if (FKeys.count(key)) return;
  if (FNotes.size() >= FLimit) RaiseError("Слишком много изменений в одной модификации");
  TNote note;
  note.Object = TAtomDataAddr::CopyDataAddr(object.Addr.get());
  note.IDA = ida;
  note.Element = element;
  // An empty atom is kept as no value at all, so both cases are put back in the same way.
  if (atom && !atom->IsEmpty()) note.Old = TAtomValue::Copy(atom);
  FNotes.push_back(std::move(note));
  FKeys.insert(std::move(key));
}

void TModifyNotes::Clear() {
  FNotes.clear();
  FKeys.clear();
  FCreated.clear();
}

std::vector<const TModifyNotes::TNote*> TModifyNotes::Differing(TObjId skip) {
  // The pointers lead into FNotes and hold only until the next Note or Clear.
  std::vector<const TNote*> differing;
  for (const TNote& note : FNotes) {
    const TObjId id = note.Object->GetObjectID();
    if (id == skip || Created(id)) continue;
    if (StillDiffers(note)) differing.push_back(&note);
  }
  return differing;
}

void TModifyNotes::PutBack(TObjId skip) {
  // If these notes stayed installed, the actions below could add to FNotes and move the very
  // elements that `differing` points to.
  TModifyNotesScope off(nullptr);
  // An element put back runs its waves again, which usually brings back the elements its first
  // change reached; those are passed over. One that a later element's wave changes again is
  // tried once more in a second round.
  for (int round = 0; round < 2; ++round) {
    const std::vector<const TNote*> differing = Differing(skip);
    if (differing.empty()) return;
    for (const TNote* note : differing) {
      if (!StillDiffers(*note)) continue;
      TActionSetAtomValue2 action;
      action.SetObjAddr(TAtomDataAddr::CopyDataAddr(note->Object.get()));
      action.SetAttrPath(TAtomPath::CreateFromArrays({static_cast<std::uint16_t>(note->IDA)},
                                                     {note->Element}));
      // Without an old value the action is executed with none set, which empties the element.
      if (note->Old)
        action.SetRawValue(note->Old->GetData(), static_cast<std::uint32_t>(note->Old->GetDataSize()));
      RequireSession().ExecuteAction(action);
    }
  }
  // The loop compares only before each round, so the outcome of the second round is checked here.
  const std::vector<const TNote*> left = Differing(skip);
  if (left.empty()) return;
  const TNote& first = *left.front();
  RaiseErrorFmt("Не удалось отменить изменения: объект %d, атрибут %d, элемент %d",
                {static_cast<std::int32_t>(first.Object->GetObjectID()), first.IDA,
                 static_cast<std::int32_t>(first.Element)});
}

TModifyNotes* CurrentModifyNotes() { return tNotes; }

TModifyNotesScope::TModifyNotesScope(TModifyNotes* notes) : FPrevious(tNotes) { tNotes = notes; }

TModifyNotesScope::~TModifyNotesScope() { tNotes = FPrevious; }

}  // namespace kr
