/*
 * Keeps class descriptors in a vector sorted by collation key and makes objects through their
 * factories. Registration asks the finder for both the duplicate answer and the insertion place,
 * then inserts there; lookup by name builds its key the same way and searches the same vector.
 * Registration and removal change that vector without a lock, so they must not overlap lookups.
 */
#include "foundation/containers/class_list.h"

#include <algorithm>

#include "foundation/base/errors.h"
#include "platform/collation.h"
#include "platform/list.h"

namespace kr {

bool TClassInfo::InheritsFrom(const TClassInfo* ancestor) const {
  if (!ancestor) return false;
  for (const TClassInfo* c = this; c; c = c->FParent) {
    if (c == ancestor) return true;
  }
  return false;
}

std::unique_ptr<TObject> TClassInfo::Create() const {
  if (!FFactory) RaiseErrorFmt("Невозможно создать объект класса \"%s\"", {FName});
  return std::unique_ptr<TObject>(FFactory());
}

void RaiseInvalidCast() { throw plat::Exception("Invalid class typecast"); }

int TClassFind::Compare(const void* key, int index) {
  // Plain string order of the two collation keys; insertion and lookup both rely on this one
  // comparison.
  const int c = static_cast<const std::string*>(key)->compare(
      FList.FClasses[static_cast<std::size_t>(index)].Key);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int TClassFind::Count() { return FList.Count(); }

TClassList::TClassList(TClass baseClass) : FBaseClass(baseClass) {}

TClassList::~TClassList() = default;

void TClassList::RegisterClasses(std::initializer_list<TClass> classes) {
  if (!FFinder) FFinder = std::make_unique<TClassFind>(*this);
  for (TClass c : classes) {
    if (!c) RaiseError("Класс не задан");
    if (FBaseClass && !c->InheritsFrom(FBaseClass)) {
      RaiseErrorFmt("Попытка зарегистрировать класс \"%s\" в списке, котором разрешены наследники \"%s\"",
                    {c->ClassName(), FBaseClass->ClassName()});
    }
    std::string key = plat::CollationKey(c->ClassName(), false);
    // This mode serves both needs: a hit means the name is taken, a miss leaves the sorted
    // position. With keys a and c, a new b gets place 1.
    FFinder->FindMode = TCustomBinaryFind::bfFirstPlace;
    int place = 0;
    if (FFinder->Find(&key, place)) RaiseErrorFmt("Класс \"%s\" уже зарегистрирован", {c->ClassName()});
    // The key is moved only now, since Find reads it through the pointer.
    FClasses.insert(FClasses.begin() + place, TEntry{c, std::move(key)});
  }
}

void TClassList::RegisterClass(TClass aClass) { RegisterClasses({aClass}); }

// Matches by descriptor address, not by name. The remaining entries keep their order, so no
// sorting is needed.
void TClassList::UnregisterClass(TClass aClass) {
  for (auto entry = FClasses.begin(); entry != FClasses.end(); ++entry) {
    if (entry->Class == aClass) {
      FClasses.erase(entry);
      return;
    }
  }
}

TClass TClassList::FindClass(std::string_view name) {
  // Without a finder no registration was ever attempted, so the name is refused straight away.
  if (FFinder) {
    // A finder of its own: lookups from several threads (device servers reading command lists)
    // share no state once the classes are registered.
    const std::string key = plat::CollationKey(name, false);
    TClassFind finder(*this);
    finder.FindMode = TCustomBinaryFind::bfExact;
    int index = 0;
    if (finder.Find(&key, index)) return FClasses[static_cast<std::size_t>(index)].Class;
  }
  RaiseErrorFmt("Класс \"%s\" не зарегистрирован", {name});
}

bool TClassList::Contains(TClass aClass) const {
  return std::any_of(FClasses.begin(), FClasses.end(),
                     [aClass](const TEntry& entry) { return entry.Class == aClass; });
}

TClass TClassList::ClassAt(int index) const {
  if (index < 0 || index >= Count()) plat::TList::Error(plat::TList::SListIndexError, index);
  return FClasses[static_cast<std::size_t>(index)].Class;
}

TClassList& StoredClassList() {
  static TClassList list;
  return list;
}

}  // namespace kr
