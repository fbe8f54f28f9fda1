/*
 * Makes, copies, measures and frees the reference-counted values that scripts compute with. New
 * values charge their data to the thread's script budget, record the charge in themselves and give
 * it back when destroyed, so a value must be owned by a holder before a charge that may raise.
 * Atoms evaluate to themselves and hand numbers straight to arithmetic. Plain lists own their
 * items, while views of object data read through a holder and copy each element out. Call
 * arguments sit in a sorted vector beside one derived key, which threads publish atomically.
 */
#include "script/core/script_values.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/values/atom_values.h"
#include "data/values/list_values.h"
#include "data/values/value_tree.h"
#include "platform/format.h"
#include "platform/numconv.h"
#include "script/core/script_budget.h"
#include "script/core/script_context.h"
#include "storage/service/object_holders.h"

namespace kr {

// The standard guarantees equal std::hash results for equal text only within one run of the
// program, so the hash must not be stored or sent elsewhere.
std::size_t HashScriptName(std::string_view text) { return std::hash<std::string_view>{}(text); }

void SetPhys(TValuePhys& phys, std::uint8_t kind, std::string_view className) {
  phys.Kind = kind;
  phys.ClassName.assign(className);
}

// Declared 7 takes actual 1 or 2, since each shares a bit with it; declared 1 against actual 2
// gives 0 and is refused. An actual kind of 0 shares no bit with anything, so it passes only where
// the declared kind is 0 too. An empty class name on either side skips the name test.
bool IsPhysCompatible(const TValuePhys& declared, const TValuePhys& actual) {
  if (declared.Kind == 0) return true;
  if ((actual.Kind & declared.Kind) == 0) return false;
  if (!declared.ClassName.empty() && !actual.ClassName.empty())
    return declared.ClassName == actual.ClassName;
  return true;
}

// --- TValue ----------------------------------------------------------------------------------------

TValue::~TValue() {
  if (FBudgetBytes == 0) return;
  TScriptBudget* budget = CurrentScriptBudget();
  // A value can outlive the budget it was charged to or be freed on a thread running another one;
  // the id test keeps the credit from reaching a budget that never took the charge.
  if (budget && budget->Id() == FBudgetId) budget->Credit(FBudgetBytes);
}

void ChargeScriptMemory(TValue* value, std::int64_t bytes) {
  TScriptBudget* budget = CurrentScriptBudget();
  if (!budget || bytes <= 0) return;
  // A value charged under another budget keeps that record: this charge is not given back.
  if (value->FBudgetId == 0 || value->FBudgetId == budget->Id()) {
    // The record is written before Charge, which may raise: the value's destructor then still
    // knows how much to give back.
    value->FBudgetId = budget->Id();
    // Added in 64 bits and then capped, because the 32-bit field would wrap: 4294967000 recorded
    // plus 1000 more is kept as 4294967295, not as 704.
    const std::int64_t total = std::int64_t{value->FBudgetBytes} + bytes;
    value->FBudgetBytes = static_cast<std::uint32_t>(
        std::min<std::int64_t>(total, std::numeric_limits<std::uint32_t>::max()));
  }
  budget->Charge(bytes);
}

void CreditScriptMemory(TValue* value, std::int64_t bytes) {
  TScriptBudget* budget = CurrentScriptBudget();
  if (!budget || bytes <= 0 || value->FBudgetId != budget->Id()) return;
  // Never more than is recorded: a request for 16 with 10 recorded credits 10 and leaves 0, so the
  // unsigned field cannot wrap below zero.
  const std::int64_t given = std::min<std::int64_t>(bytes, value->FBudgetBytes);
  value->FBudgetBytes -= static_cast<std::uint32_t>(given);
  budget->Credit(given);
}

bool TValue::EvaluateNumber(TContext* context, long double& number, TValueRef& value) {
  value.Reset(Evaluate(context));
  if (!ExactNumberOf(value.Get(), number)) return false;
  // The number is already copied out, so the value that held it can go. On failure the result
  // stays in value, where the caller finds it.
  value.Reset();
  return true;
}

bool ExactNumberOf(TValue* value, long double& number) {
  TValueAtomCustom* atom = AsAtomValue(value);
  const TAtomValue* held = atom ? atom->GetAtom() : nullptr;
  // An unset number is no number here: its text is empty, not "0".
  if (!held || &held->ClassType() != &TAtomFloat::ClassInfo() || held->IsUnset()) return false;
  // The static cast holds because the class was compared by address just above, which also turns
  // away classes derived from TAtomFloat.
  number = static_cast<const TAtomFloat*>(held)->GetValue();
  return true;
}

TValue* TValue::AddRef(TValue* value) {
  // Relaxed order is enough: the caller already reaches the value through a live reference, and
  // the increment publishes no other data.
  if (value) value->FRefCount.fetch_add(1, std::memory_order_relaxed);
  return value;
}

// When two threads release a value of count 2, their decrements return 2 and 1, and only the one
// that sees 1 deletes. The acquire and release orders make the other thread's earlier writes
// visible before the destructor runs.
void TValue::Release(TValue* value) {
  if (!value) return;
  // The last reference is the caller's: no other thread can reach the value to add one, so it
  // goes without the atomic step.
  if (value->FRefCount.load(std::memory_order_acquire) <= 1 ||
      value->FRefCount.fetch_sub(1, std::memory_order_acq_rel) <= 1)
    delete value;
}

void TValue::CheckWritable(const TValue* value) {
  if (value && value->Constant) RaiseError("Недопустимо изменение константного значения");
}

// --- atoms -----------------------------------------------------------------------------------------

std::string TValueAtomCustom::GetInfoText() const {
  const TAtomValue* atom = GetAtom();
  return atom ? TAtomValue::GetDebugText(atom) : std::string("OMVal=nil");
}

// On true, value keeps whatever it held before, unlike the base method, which empties it; callers
// should look at value only after false.
bool TValueAtomCustom::EvaluateNumber(TContext*, long double& number, TValueRef& value) {
  if (ExactNumberOf(this, number)) return true;
  value.Reset(AddRef(this));
  return false;
}

void TValueAtomCustom::GetPhys(TContext*, TValuePhys& phys) {
  const TAtomValue* atom = GetAtom();
  SetPhys(phys, 1, atom ? atom->ClassType().ClassName() : std::string());
}

TValue* TValueAtom::Clone() const {
  // A copy the budget has no room for is not made.
  if (const TAtomValue* atom = GetAtom())
    ScriptCheckRoom(static_cast<std::int64_t>(atom->GetDataSize()));
  // The charge for the copy is made by the constructor of the new value.
  return new TValueAtom(TAtomValue::Copy(GetAtom()));
}

template <class TAtom>
TValue* TValueAtomInline<TAtom>::Clone() const {
  // The base constructor gets a null atom and so charges nothing; data of the inline atom has to
  // be charged here.
  auto* copy = new TValueAtomInline<TAtom>();
  // Frees the copy if the charge or the assignment raises; Detach later passes its single
  // reference to the caller.
  TValueRef owner(copy);
  // A string's copy is charged as a new string is, before it is made.
  if constexpr (std::is_same_v<TAtom, TAtomString>)
    ChargeScriptMemory(copy, static_cast<std::int64_t>(FInline.GetDataSize()));
  copy->FInline.Assign(FInline);
  return owner.Detach();
}

namespace {

// Freed blocks of one size kept by a thread for the next values it makes.
template <std::size_t Size>
class TBlockCache {
 public:
  ~TBlockCache() {
    for (std::size_t i = 0; i < FCount; ++i) ::operator delete(FBlocks[i]);
  }
  // The block freed last is reused first; with nothing kept, a new one comes from the heap.
  void* Take() { return FCount > 0 ? FBlocks[--FCount] : ::operator new(Size); }
  // A block may come back on another thread than the one that took it. That works because every
  // block comes from the global operator new with the same Size, whichever cache hands it out.
  void Give(void* block) {
    if (FCount < kKept)
      FBlocks[FCount++] = block;
    else
      ::operator delete(block);
  }

 private:
  // Bounds what an idle thread holds to 64 blocks for each block size; further blocks go back to
  // the heap.
  static constexpr std::size_t kKept = 64;
  void* FBlocks[kKept];
  std::size_t FCount = 0;
};

// One cache per thread and size, hence no locking. Atom classes whose values have equal sizes
// share a cache.
template <std::size_t Size>
TBlockCache<Size>& BlockCache() {
  thread_local TBlockCache<Size> cache;
  return cache;
}

}  // namespace

template <class TAtom>
void* TValueAtomInline<TAtom>::operator new(std::size_t size) {
  // A derived class inherits this operator with its own larger size and must bypass the cache,
  // whose blocks all have one size.
  if (size != sizeof(TValueAtomInline<TAtom>)) return ::operator new(size);
  return BlockCache<sizeof(TValueAtomInline<TAtom>)>().Take();
}

template <class TAtom>
void TValueAtomInline<TAtom>::operator delete(void* block, std::size_t size) {
  // Must mirror the test in operator new: a block of another size put into the cache would later
  // be handed out for a value it does not fit.
  if (size != sizeof(TValueAtomInline<TAtom>)) return ::operator delete(block);
  BlockCache<sizeof(TValueAtomInline<TAtom>)>().Give(block);
}

// The template's Clone, new and delete are defined in this source file, so only the classes
// instantiated here can be linked; another atom class needs its own line.
template class TValueAtomInline<TAtomFloat>;
template class TValueAtomInline<TAtomLogic>;
template class TValueAtomInline<TAtomString>;

// Numbers are not charged to the budget: the atom lies inside the value and the base constructor
// was given none.
TValue* NewNumberValue(long double value) {
  auto* made = new TValueAtomInline<TAtomFloat>();
  made->Atom().SetValue(value);
  return made;
}

TValue* NewStringValue(std::string_view text) {
  auto* made = new TValueAtomInline<TAtomString>();
  TValueRef owner(made);
  // Charged before the copy is made: a text the budget has no room for is never copied.
  ChargeScriptMemory(made, static_cast<std::int64_t>(text.size()));
  made->Atom().SetValue(text);
  return owner.Detach();
}

// The text is moved only after the charge succeeds, so when the charge raises the caller's string
// is still intact.
TValue* NewStringValueFrom(std::string&& text) {
  auto* made = new TValueAtomInline<TAtomString>();
  TValueRef owner(made);
  ChargeScriptMemory(made, static_cast<std::int64_t>(text.size()));
  made->Atom().TakeValue(std::move(text));
  return owner.Detach();
}

TValue* NewLogicValue(bool value) {
  auto* made = new TValueAtomInline<TAtomLogic>();
  made->Atom().SetValue(value);
  return made;
}

// If the charge raises, FAtom frees the atom and the base destructor credits what was recorded, as
// both are already constructed.
TValueAtom::TValueAtom(std::unique_ptr<TAtomValue> atom) : FAtom(std::move(atom)) {
  if (FAtom) ChargeScriptMemory(this, static_cast<std::int64_t>(FAtom->GetDataSize()));
}

TValueAtomOM::TValueAtomOM(std::unique_ptr<TSharedObj> holder) : FHolder(std::move(holder)) {}

TValueAtomOM::~TValueAtomOM() = default;

// Looked up through the holder on each call, so the result follows the node; a pointer kept across
// changes to the object data may go stale.
TAtomValue* TValueAtomOM::GetAtom() const {
  auto* node = dynamic_cast<TAtomVal*>(GetHeldObject(FHolder.get()));
  return node ? node->GetAtom() : nullptr;
}

TValue* TValueAtomOM::Clone() const { return new TValueAtom(TAtomValue::Copy(GetAtom())); }

// --- lists -----------------------------------------------------------------------------------------

namespace {

// Lists nest without limit, so freeing one must not recurse once per level: the outermost list
// being freed on a thread drains the items of the lists freed inside it.
thread_local std::vector<TValue*>* tPendingRelease = nullptr;

// Copies of nested lists recurse once per level; deeper than this a copy is refused.
constexpr int kMaxCloneNesting = 5000;
// Counted per thread, so copies running on other threads do not use up this one's depth.
thread_local int tCloneNesting = 0;
thread_local int tInfoNesting = 0;

}  // namespace

std::string TValueListCustom::GetInfoText() const {
  // Deeply nested lists are listed down to the depth a copy may reach, then cut short.
  if (tInfoNesting >= kMaxCloneNesting) return "<...>";
  ++tInfoNesting;
  // Lowers the depth on every way out, also when reading an item raises; otherwise the thread
  // would reach the limit too early later on.
  struct TLeave {
    ~TLeave() { --tInfoNesting; }
  } leave;
  auto* self = const_cast<TValueListCustom*>(this);
  std::string items;
  // A list of two nil items reads "<TValueListSimple: <nil>; <nil>>". Nested lists come back here
  // through ValueInfoText, which is what the depth counter bounds.
  for (int i = 0; i < Count(); ++i) {
    TValueRef item(self->GetItem(i));
    if (i > 0) items += "; ";
    items += ValueInfoText(item.Get());
  }
  return "<" + std::string(ClassName()) + ": " + items + ">";
}


// With A holding B and B holding C, freeing A puts B in pending; releasing B runs this destructor
// again, which finds tPendingRelease set, appends C and returns. The loop in A's destructor then
// releases C, so the stack stays flat however deep the nesting.
TValueListSimple::~TValueListSimple() {
  if (tPendingRelease) {
    tPendingRelease->insert(tPendingRelease->end(), FItems.begin(), FItems.end());
    return;
  }
  std::vector<TValue*> pending(FItems.begin(), FItems.end());
  tPendingRelease = &pending;
  while (!pending.empty()) {
    // Taken off before the release, because Release may append to pending and move its storage.
    TValue* item = pending.back();
    pending.pop_back();
    Release(item);
  }
  // pending is a local of this call, so the pointer must be cleared before returning; the next
  // list freed on the thread then starts its own drain.
  tPendingRelease = nullptr;
}

// Readers pass Count() - 1 as highest, which is -1 for an empty list and refuses every index;
// Insert passes Count() to allow the place after the last item.
void TValueListSimple::CheckIndex(int index, int highest) const {
  if (index < 0 || index > highest)
    throw Exception(plat::Format("List index out of bounds (%d)", {index}));
}

TValue* TValueListSimple::GetItem(int index) {
  CheckIndex(index, Count() - 1);
  return AddRef(FItems[static_cast<std::size_t>(index)]);
}

// The iterator keeps a reference to FItems, not a copy, so the list must outlive it.
std::unique_ptr<TValueListIteratorCustom> TValueListSimple::CreateIterator() {
  return std::make_unique<TValueListIteratorSimple>(FItems);
}

void TValueListSimple::Add(TValue* value) {
  // Owned from the first line, so a refused or failed add still releases the value the caller gave
  // up.
  TValueRef taken(value);
  CheckWritable(this);
  ChargeScriptMemory(this, kScriptListSlotBytes);
  FItems.push_back(taken.Detach());
  // The new item may change the common element class, so GetPhys has to work it out again.
  FTypeKnown = false;
  FHadItem = true;
}

void TValueListSimple::Delete(int index) {
  CheckWritable(this);
  CheckIndex(index, Count() - 1);
  TValue* item = FItems[static_cast<std::size_t>(index)];
  FItems.erase(FItems.begin() + index);
  CreditScriptMemory(this, kScriptListSlotBytes);
  // Released last, when the list no longer refers to the item, since this may destroy it.
  Release(item);
}

void TValueListSimple::Insert(int index, TValue* value) {
  TValueRef taken(value);
  CheckWritable(this);
  if (!FHadItem) {
    Add(taken.Detach());
    return;
  }
  CheckIndex(index, Count());
  ChargeScriptMemory(this, kScriptListSlotBytes);
  FItems.insert(FItems.begin() + index, taken.Detach());
  FTypeKnown = false;
}

TValue* TValueListSimple::Clone() const {
  if (tCloneNesting >= kMaxCloneNesting) RaiseError(kScriptNestingError);
  ++tCloneNesting;
  struct TLeave {
    ~TLeave() { --tCloneNesting; }
  } leave;
  auto* copy = new TValueListSimple();
  TValueRef owner(copy);
  // All slots are charged in one sum before any storage is reserved, so a list too large for the
  // budget fails before its items are cloned.
  ChargeScriptMemory(copy, kScriptListSlotBytes * static_cast<std::int64_t>(FItems.size()));
  copy->FItems.reserve(FItems.size());
  for (const TValue* item : FItems) {
    ScriptStep();
    // If cloning an item raises, owner frees the partial copy together with the items already in
    // it.
    copy->FItems.push_back(SafeClone(item));
  }
  return owner.Detach();
}

void TValueListSimple::GetPhys(TContext* context, TValuePhys& phys) {
  // A constant list belongs to a parsed tree that threads may share: its type is computed each
  // time rather than kept.
  if (Constant) {
    SetPhys(phys, 2, ElementTypeName());
    return;
  }
  if (!FTypeKnown) {
    FTypeName = ElementTypeName();
    FTypeKnown = true;
  }
  SetPhys(phys, 2, FTypeName);
}

// Nil items are skipped. A list of numbers gives the number atom's class name, a number next to a
// string gives "var" at the first difference, and an empty or all-nil list gives an empty name,
// which IsPhysCompatible matches with any class.
std::string TValueListSimple::ElementTypeName() const {
  std::string result;
  bool taken = false;
  for (TValue* item : FItems) {
    if (!item) continue;
    std::string name = item->ClassName();
    if (auto* atom = AsAtomValue(item); atom && atom->GetAtom())
      name = atom->GetAtom()->ClassType().ClassName();
    if (!taken) {
      result = std::move(name);
      taken = true;
    } else if (result != name) {
      return "var";
    }
  }
  return result;
}

// FIndex starts at -1, so Next must be called once before the first Current.
TValue* TValueListIteratorSimple::Current() {
  if (FIndex < 0 || FIndex >= static_cast<int>(FItems.size()))
    RaiseError("Список пуст или достигнут его конец");
  return FItems[static_cast<std::size_t>(FIndex)];
}

// For two items the calls return true, true, false. The size is read on each call, so items
// appended during the walk are reached.
bool TValueListIteratorSimple::Next() {
  ++FIndex;
  return FIndex < static_cast<int>(FItems.size());
}

// --- views of object data -----------------------------------------------------------------------

namespace {

[[noreturn]] void RaiseListIndex(int index) {
  throw Exception(plat::Format("List index out of bounds (%d)", {index}));
}

}  // namespace

TValueListOM::TValueListOM(std::unique_ptr<TSharedObj> holder) : FHolder(std::move(holder)) {
  TListVal* list = List();
  // The class name is read once from a value atom of the list; a type without a value class leaves
  // it empty, which matches any class in type checks.
  if (list && ValueClassOf(list->Type))
    FElementClass = list->NewValueAtom(false)->ClassType().ClassName();
}

TValueListOM::~TValueListOM() = default;

TListVal* TValueListOM::List() const {
  return dynamic_cast<TListVal*>(GetHeldObject(FHolder.get()));
}

int TValueListOM::Count() const {
  TListVal* list = List();
  return list ? list->Count() : 0;
}

// The position belongs to the stored list and is shared by everyone who reads it, so callers copy
// the current element at once, before anything else can move it.
TListVal& TValueListOM::PositionOn(int index) const {
  TListVal* list = List();
  if (!list || index < 0 || index >= list->Count()) RaiseListIndex(index);
  list->SetPosition(index);
  return *list;
}

TValue* TValueListOM::GetItem(int index) {
  return new TValueAtom(TAtomValue::Copy(PositionOn(index).CurrentValue()));
}

TValue* TValueListOM::GetKey(int index) {
  TListVal& list = PositionOn(index);
  // Tested after positioning, so a bad index raises even for a list without keys.
  if (!list.KeyType) return nullptr;
  return new TValueAtom(TAtomValue::Copy(list.CurrentKey()));
}

TValue* TValueListOM::ValueByKey(TValue* value) {
  TValueAtomCustom* given = AsAtomValue(value);
  TAtomValue* key = given ? given->GetAtom() : nullptr;
  TListVal* list = List();
  if (!key || !list || !list->KeyType) return nullptr;
  // Keys of another class never equal the list's keys; comparing them would raise.
  if (&key->ClassType() != &list->NewKeyAtom(false)->ClassType()) return nullptr;
  if (!list->LocateKey(key)) return nullptr;
  // CurrentValue reads the element LocateKey has just found; nothing that moves the position may
  // come between the two.
  return new TValueAtom(TAtomValue::Copy(list->CurrentValue()));
}

std::unique_ptr<TValueListIteratorCustom> TValueListOM::CreateIterator() {
  return std::make_unique<TValueListIteratorOM>(*this);
}

void TValueListOM::Add(TValue* value) {
  // Holds the refused value so that the error's unwinding releases it.
  TValueRef taken(value);
  RaiseError("Запрещено добавление в списки OM");
}

void TValueListOM::Insert(int, TValue* value) {
  TValueRef taken(value);
  RaiseError("Запрещено добавление в списки OM");
}

void TValueListOM::Delete(int) { RaiseError("Запрещено удаление из списков OM напрямую"); }

// The copy is a plain list that can be changed and no longer follows the stored one. Although
// const, this moves the stored list's position as it reads each element.
TValue* TValueListOM::Clone() const {
  auto* copy = new TValueListSimple();
  TValueRef owner(copy);
  auto* self = const_cast<TValueListOM*>(this);
  const int count = Count();
  for (int i = 0; i < count; ++i) copy->Add(self->GetItem(i));
  return owner.Detach();
}

void TValueListOM::GetPhys(TContext*, TValuePhys& phys) { SetPhys(phys, 2, FElementClass); }

TValue* TValueListIteratorOM::Current() {
  if (!FCurrent) {
    if (FIndex < 0 || FIndex >= FList.Count()) RaiseError("Список пуст или достигнут его конец");
    // Made on the first request at this position and then reused, so repeated calls copy once. The
    // lent pointer dies at the next step.
    FCurrent.Reset(FList.GetItem(FIndex));
  }
  return FCurrent.Get();
}

bool TValueListIteratorOM::Next() {
  FCurrent.Reset();
  // Stops at Count(): with two items the index goes 0, 1, 2 and stays at 2, so further calls keep
  // returning false.
  if (FIndex < FList.Count()) ++FIndex;
  return FIndex < FList.Count();
}

// --- TParams ---------------------------------------------------------------------------------------

TParams::~TParams() { ForgetDerived(); }

// The exchange empties the slot before the delete, so the record is freed once. Key pointers given
// out earlier become invalid here, so arguments must not change while a caller still uses one.
void TParams::ForgetDerived() { delete FDerived.exchange(nullptr, std::memory_order_acq_rel); }

const TNameKey* TParams::PublishDerived(std::uint8_t tag, std::string key) const {
  // Computed before the key's text is moved into the record.
  const std::uint64_t site = ScriptSiteOf(key);
  auto* made = new TDerived{tag, TNameKey(std::move(key)), site};
  TDerived* expected = nullptr;
  // Succeeds only while the slot is empty; otherwise expected receives the record already there.
  // The release order lets a thread that loads the pointer see a fully built record.
  if (!FDerived.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) {
    // Another thread published first: the same key, or another function's.
    delete made;
    // There is one slot for all deriving functions: a second one with another tag gets nil and
    // never the first one's key.
    return expected->Tag == tag ? &expected->Key : nullptr;
  }
  return &made->Key;
}

void TParams::SetParam(const std::string& name, TValue* value) {
  TValueRef taken(value);
  // The derived key was built from an argument that this call may replace.
  ForgetDerived();
  // Keeps the entries sorted with one per name: with A and C present, B is placed before C, while
  // a second C replaces the first one's value.
  auto it = std::lower_bound(
      FItems.begin(), FItems.end(), name,
      [](const TEntry& entry, const std::string& key) { return entry.first < key; });
  if (it != FItems.end() && it->first == name) {
    it->second = std::move(taken);
  } else {
    FItems.emplace(it, name, std::move(taken));
  }
}

void TParams::Clear() {
  ForgetDerived();
  FItems.clear();
}

TValue* TParams::EvalParam(const TParams* params, std::string_view name, TContext* context) {
  TValue* expression = FindParam(params, name);
  return expression ? expression->Evaluate(context) : nullptr;
}

bool TParams::EvalParamNumber(const TParams* params, std::string_view name, TContext* context,
                              long double& number, TValueRef& value) {
  TValue* expression = FindParam(params, name);
  if (!expression) {
    value.Reset();
    return false;
  }
  return expression->EvaluateNumber(context, number, value);
}


void TParams::Assign(const TParams& other) {
  // Without this test, Clear would empty the very entries about to be shared.
  if (&other == this) return;
  Clear();
  FItems.reserve(other.FItems.size());
  // other is already sorted, so appending keeps the order; each entry needs its own reference
  // because both maps release theirs.
  for (const auto& [name, value] : other.FItems)
    FItems.emplace_back(name, TValueRef(TValue::AddRef(value.Get())));
}

std::string TParams::GetInfoText() const {
  std::string text;
  for (const auto& [name, value] : FItems) {
    if (!text.empty()) text += ", ";
    text += name + ":" + ValueInfoText(value.Get());
  }
  return text;
}

// --- reading values --------------------------------------------------------------------------------

TAtomValue* ValueAtomOf(TValue* value, const TClassInfo* atomClass) {
  if (!value) return nullptr;
  auto* atomValue = AsAtomValue(value);
  if (!atomValue) RaiseInvalidCast();
  TAtomValue* atom = atomValue->GetAtom();
  // With a class asked for, an atom value that holds no atom raises too; without one it returns
  // nil. So for such a value ValueText gives an empty string while ValueNum and ValueBool raise.
  if (atomClass && (!atom || !atom->ClassType().InheritsFrom(atomClass))) RaiseInvalidCast();
  return atom;
}

std::string ValueText(TValue* value) {
  TAtomValue* atom = ValueAtomOf(value, nullptr);
  return atom ? atom->GetText() : std::string();
}

long double ValueNum(TValue* value) {
  auto* atom = static_cast<TAtomFloat*>(ValueAtomOf(value, &TAtomFloat::ClassInfo()));
  return atom ? atom->GetValue() : 0;
}

bool ValueBool(TValue* value) {
  auto* atom = static_cast<TAtomLogic*>(ValueAtomOf(value, &TAtomLogic::ClassInfo()));
  return atom ? atom->GetValue() : false;
}

std::string ValueInfoText(const TObjectInfo* value) {
  if (!value) return "<nil>";
  std::string text = value->GetInfoText();
  return text.empty() ? std::string(value->ClassName()) : text;
}

std::int32_t RoundToInt32(long double value) {
  const long double rounded = std::nearbyint(value);  // the default mode: halves to even
  // Written as a negated test so that NaN, for which every comparison is false, raises as well.
  // The rounded number is what is tested: 2147483647.4 becomes 2147483647 and passes, 2147483647.5
  // goes to the even 2147483648 and raises.
  if (!(rounded >= -2147483648.0L && rounded <= 2147483647.0L))
    throw EConvertError("Число вне диапазона целых: " + plat::FloatToStr(value));
  return static_cast<std::int32_t>(rounded);
}

// --- exceptions ------------------------------------------------------------------------------------

EScript::~EScript() = default;
EScriptHidden::~EScriptHidden() = default;
EScriptReturn::~EScriptReturn() = default;
EScriptContinue::~EScriptContinue() = default;
EScriptBreak::~EScriptBreak() = default;

// Leaves the position at 0, which marks an error not yet placed at a call.
void RaiseScriptError(std::string_view message) { throw EScript(std::string(message)); }

void RaiseScriptErrorAt(std::string_view message, std::int32_t position) {
  throw EScript(std::string(message), position);
}

}  // namespace kr
