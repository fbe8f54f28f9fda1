/*
 * Implements the tests that decide whether a candidate may be offered for a reference, and the
 * chain that joins them. ApplyPosition must run before candidates are tested: it stores the call
 * position and lets every filter work out from it whether it takes part. Accepts then hands the
 * candidate down the chain until one filter refuses. The chain passes itself along, because some
 * filters need its position and call path; the call path therefore has to be in place before
 * ApplyPosition.
 */
#include "datasources/selector/rvs_filters.h"

#include "data/values/list_values.h"
#include "foundation/base/errors.h"
#include "metadata/model/declaration.h"

namespace kr {

// The log is created on the first call and shared by later ones, so the returned reference stays
// valid between calls.
const TSysLog& RefValSelectorLog() {
  static const TSysLog log("omRefValSelector");
  return log;
}

namespace {

// "name(id)" or "nil".
std::string RvsTypeText(const TType* type) {
  if (!type) return "nil";
  return type->Name + "(" + std::to_string(type->IDT) + ")";
}

std::string RvsAtomText(const TAtomValue* value) { return value ? value->GetText() : "nil"; }

// The object id an attribute value holds; 0 for none.
std::uint32_t RvsRefId(TCustomVal* value) {
  // The cast gives null for anything but an object address, so such values end up as 0, like an
  // empty reference.
  auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value));
  return addr ? addr->GetObjectID() : 0;
}

// Whether the list holds the object (compared by object id).
bool RvsListHolds(TListVal& list, std::uint32_t ido) {
  const int count = list.Count();
  for (int i = 0; i < count; ++i) {
    // CurrentValue depends on the list's position, so this moves the caller's list; it is left on
    // the match or on the last element.
    list.SetPosition(i);
    auto* addr = dynamic_cast<TAtomDataAddr*>(list.CurrentValue());
    if (addr && addr->GetObjectID() == ido) return true;
  }
  return false;
}

// Position 1 is the level of the reference itself. Filters that use this test judge the object to
// be put into the reference, so they are off while owners further up are being chosen.
bool RvsFirstPosition(const TRVSFilters& chain) { return chain.CurCallPos == 1; }

}  // namespace

// --- base ------------------------------------------------------------------------------------

void TRVSFilterCustom::Assign(const TRVSFilterCustom& source) { Active = source.Active; }

std::string TRVSFilterCustom::GetDebugText() const {
  const std::string& name = ClassType().ClassName();
  return Active ? name : name + " (off)";
}

std::unique_ptr<TRVSFilterCustom> TRVSFilterCustom::Clone(const TRVSFilterCustom* source) {
  if (!source) return nullptr;
  // Creating the copy from the run-time class keeps the derived kind and guarantees that the
  // static_cast in each Assign meets a source of its own class.
  std::unique_ptr<TRVSFilterCustom> copy = source->ClassType().CreateAs<TRVSFilterCustom>();
  copy->Assign(*source);
  return copy;
}

// --- direct ----------------------------------------------------------------------------------

bool TRVSFilterDirect::Accepts(TStructVal& candidate, TRVSFilters& chain) {
  const std::uint32_t count = Path ? Path->GetCount() : 0;
  std::uint32_t reached = candidate.Addr ? candidate.Addr->GetObjectID() : 0;
  std::unique_ptr<TStructVal> holder;
  TStructVal* current = &candidate;
  // At position p the candidate already stands where the first p - 1 steps lead, so only the rest
  // is followed. With a two-step path, position 1 reads both steps, position 2 only the second,
  // and position 3 none, which compares the candidate itself.
  for (std::uint32_t i = chain.CurCallPos < 1 ? 1 : chain.CurCallPos; i <= count; ++i) {
    const TPathStep step = Path->GetStep(i);
    std::unique_ptr<TCustomVal> value = current->ReadAttr(step.IDA, step.IDE);
    reached = RvsRefId(value.get());
    // An empty reference on the way decides nothing against the candidate: it passes without being
    // compared with Value.
    if (reached == 0) return true;
    if (i < count) {
      // The holder owns the opened object and must outlive the next ReadAttr through current.
      // After the last step nothing is opened, since only the id is compared.
      holder = TStructVal::CreateByID(reached);
      current = holder.get();
    }
  }
  if (auto* expected = dynamic_cast<const TAtomDataAddr*>(Value.get()))
    return expected->GetObjectID() == reached;
  // Anything but an object address stands for no object.
  return reached == 0;
}

bool TRVSFilterDirect::IsApplicable(TRVSFilters& chain) {
  // Position 0 is logged and turns the filter off instead of raising.
  const std::int32_t p = chain.CurCallPos;
  if (p == 0) {
    RefValSelectorLog().Write("ERROR: AFilters.CurCallPos = 0, нет вылета только по доброте душевной");
    return false;
  }
  // No step has been taken yet, so there is nothing to compare with the call path, and even a
  // missing Path is fine.
  if (p == 1) return true;
  const std::int32_t steps = Path ? static_cast<std::int32_t>(Path->GetCount()) : 0;
  // One position past the end is still valid: a two-step path allows position 3, where the
  // candidate is compared directly with Value.
  if (p > steps + 1) return false;
  const std::int32_t callSteps = chain.CallPath ? static_cast<std::int32_t>(chain.CallPath->GetCount()) : 0;
  if (p - 1 > callSteps) return false;
  // The steps already taken must match in attribute and element; otherwise the candidate lies on
  // another branch and Path says nothing about it.
  for (std::int32_t i = 1; i <= p - 1; ++i) {
    const TPathStep a = chain.CallPath->GetStep(i);
    const TPathStep b = Path->GetStep(i);
    if (a.IDA != b.IDA || a.IDE != b.IDE) return false;
  }
  return true;
}

void TRVSFilterDirect::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  const auto& other = static_cast<const TRVSFilterDirect&>(source);
  Path = TAtomPath::CopyPath(other.Path.get());
  Value = TAtomValue::Copy(other.Value.get());
}

std::string TRVSFilterDirect::GetDebugText() const {
  return TRVSFilterCustom::GetDebugText() + ": Path=" + (Path ? Path->PathText() : "nil") +
         ", Value=" + RvsAtomText(Value.get());
}

// --- locker ----------------------------------------------------------------------------------

std::string TRVSFilterLocker::GetDebugText() const {
  return TRVSFilterCustom::GetDebugText() + ": false";
}

// --- list key restriction --------------------------------------------------------------------

bool TRVSFilterListKeyRestriction::Accepts(TStructVal& candidate, TRVSFilters&) {
  // The restriction concerns only objects of ObjType; candidates of other types or without a type
  // pass. A null ObjType applies it to all.
  if (ObjType && !(candidate.Type && candidate.Type->ISA(ObjType))) return true;
  std::unique_ptr<TCustomVal> read = candidate.ReadAttr(ListIDA, ListElem);
  auto* list = dynamic_cast<TListVal*>(read.get());
  if (!list || list->Count() == 0) return true;
  // The candidate's own list is searched for KeyVal, and a hit refuses the candidate because the
  // key would occur twice.
  return !list->Locate(0, KeyVal.get(), nullptr);
}

bool TRVSFilterListKeyRestriction::IsApplicable(TRVSFilters& chain) {
  return RvsFirstPosition(chain);
}

void TRVSFilterListKeyRestriction::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  const auto& other = static_cast<const TRVSFilterListKeyRestriction&>(source);
  ListIDA = other.ListIDA;
  ListElem = other.ListElem;
  KeyVal = TAtomValue::Copy(other.KeyVal.get());
  // Only the pointer is taken over: both filters refer to the same type description, which must
  // outlive them.
  ObjType = other.ObjType;
}

std::string TRVSFilterListKeyRestriction::GetDebugText() const {
  return TRVSFilterCustom::GetDebugText() + ": ListIDA=" + std::to_string(ListIDA) +
         ", ListElem=" + std::to_string(ListElem) + ", KeyVal=" + RvsAtomText(KeyVal.get()) +
         ", DObjType=" + RvsTypeText(ObjType);
}

// --- list key restriction by list object ------------------------------------------------------

bool TRVSFilterListKeyRestriction2::Accepts(TStructVal& candidate, TRVSFilters&) {
  // Here the list belongs to one fixed object, not to the candidate. Without that object, or
  // without an address to look for, there is nothing to restrict.
  if (!ListObj || ListObj->IsEmpty() || !candidate.Addr) return true;
  // The owner is opened and its list read again for each candidate, so cost grows with both the
  // number of candidates and the length of the list.
  std::unique_ptr<TStructVal> owner = TStructVal::CreateByAddr(*ListObj);
  std::unique_ptr<TCustomVal> read = owner->ReadAttr(ListIDA, ListElem);
  auto* list = dynamic_cast<TListVal*>(read.get());
  return !list || !RvsListHolds(*list, candidate.Addr->GetObjectID());
}

bool TRVSFilterListKeyRestriction2::IsApplicable(TRVSFilters& chain) {
  return RvsFirstPosition(chain);
}

void TRVSFilterListKeyRestriction2::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  const auto& other = static_cast<const TRVSFilterListKeyRestriction2&>(source);
  ListObj = TAtomDataAddr::CopyDataAddr(other.ListObj.get());
  ListIDA = other.ListIDA;
  ListElem = other.ListElem;
}

std::string TRVSFilterListKeyRestriction2::GetDebugText() const {
  return TRVSFilterCustom::GetDebugText() + ": ListObj=" + RvsAtomText(ListObj.get()) +
         ", ListIDA=" + std::to_string(ListIDA) + ", ListElem=" + std::to_string(ListElem);
}

// --- redefined reference ---------------------------------------------------------------------

bool TRVSFilterRedefinedReference::Accepts(TStructVal& candidate, TRVSFilters&) {
  // With a RedefinedType set, a candidate without a type is refused; with none set, everything
  // passes.
  return !RedefinedType || (candidate.Type && candidate.Type->ISA(RedefinedType));
}

bool TRVSFilterRedefinedReference::IsApplicable(TRVSFilters& chain) {
  return RvsFirstPosition(chain);
}

void TRVSFilterRedefinedReference::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  RedefinedType = static_cast<const TRVSFilterRedefinedReference&>(source).RedefinedType;
}

std::string TRVSFilterRedefinedReference::GetDebugText() const {
  return TRVSFilterCustom::GetDebugText() + ": RedefinedType=" + RvsTypeText(RedefinedType);
}

// --- concrete object -------------------------------------------------------------------------

bool TRVSFilterConcreteObject::Accepts(TStructVal& candidate, TRVSFilters&) {
  const std::uint32_t ido = candidate.Addr ? candidate.Addr->GetObjectID() : 0;
  // Id 0 never counts as the same object, nor does a missing Obj. A candidate without an id is
  // therefore refused when Equal is set and accepted when it is not.
  const bool same = Obj && ido != 0 && Obj->GetObjectID() == ido;
  return Equal ? same : !same;
}

void TRVSFilterConcreteObject::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  const auto& other = static_cast<const TRVSFilterConcreteObject&>(source);
  Obj = TAtomDataAddr::CopyDataAddr(other.Obj.get());
  Equal = other.Equal;
}

std::string TRVSFilterConcreteObject::GetDebugText() const {
  return TRVSFilterCustom::GetDebugText() + ": Obj " + (Equal ? "=" : "<>") + " " +
         RvsAtomText(Obj.get()) + " ";
}

// --- relation number -------------------------------------------------------------------------

bool TRVSFilterRelNum::Accepts(TStructVal& candidate, TRVSFilters&) {
  // The relation number is compared with the element part of the candidate's address; a candidate
  // without an address is refused.
  return candidate.Addr && candidate.Addr->GetIDE() == RelNum;
}

void TRVSFilterRelNum::Assign(const TRVSFilterCustom& source) {
  TRVSFilterCustom::Assign(source);
  RelNum = static_cast<const TRVSFilterRelNum&>(source).RelNum;
}

std::string TRVSFilterRelNum::GetDebugText() const {
  return TRVSFilterCustom::GetDebugText() + ": разрешена реляция=" + std::to_string(RelNum) + " ";
}

// --- the chain -------------------------------------------------------------------------------

void TRVSFilters::Add(std::unique_ptr<TRVSFilterCustom> filter) {
  // Null filters are dropped here, which lets the loops over the chain dereference entries
  // unchecked.
  if (filter) FFilters.push_back(std::move(filter));
}

TRVSFilterCustom* TRVSFilters::GetFilter(std::int32_t n) const {
  // Numbers are 1-based: in a chain of three, 1 to 3 are valid, while 0 and 4 raise.
  if (n < 1 || n > GetCount()) RaiseError("TRVSFilters: фильтр " + std::to_string(n) + " вне списка");
  return FFilters[static_cast<std::size_t>(n - 1)].get();
}

void TRVSFilters::Assign(const TRVSFilters& source) {
  // Without this check, assigning a chain to itself would clear the filters before they could be
  // cloned.
  if (&source == this) return;
  Clear();
  for (const auto& filter : source.FFilters) Add(TRVSFilterCustom::Clone(filter.get()));
  // The clones bring their Active flags along, so position and call path are copied too; the flags
  // then still fit the state they were worked out for.
  CurCallPos = source.CurCallPos;
  CallPath = TAtomPath::CopyPath(source.CallPath.get());
}

std::unique_ptr<TRVSFilters> TRVSFilters::Clone(const TRVSFilters* source) {
  if (!source) return nullptr;
  auto copy = std::make_unique<TRVSFilters>();
  copy->Assign(*source);
  return copy;
}

bool TRVSFilters::Accepts(TStructVal& candidate) {
  // The order affects only the cost, not the result, and an empty chain accepts every candidate.
  for (const auto& filter : FFilters)
    if (!filter->AcceptsIfActive(candidate, *this)) return false;
  return true;
}

void TRVSFilters::ApplyPosition(std::int32_t position) {
  // The position has to be stored first because IsApplicable reads it from the chain. Each call
  // overwrites Active, so a flag set by hand lasts only until the next one.
  CurCallPos = position;
  for (const auto& filter : FFilters) filter->Active = filter->IsApplicable(*this);
}

std::vector<std::string> TRVSFilters::DebugLines() const {
  std::vector<std::string> lines;
  // Switched-off filters are listed too, marked by their own text, in chain order.
  for (const auto& filter : FFilters) lines.push_back(filter->GetDebugText());
  return lines;
}

}  // namespace kr
