/*
 * Evaluates trees of conditions, turns them into text and copies them. Evaluate handles nil and
 * applies Negate; TCndList::Test calls it for each child it reaches, so a nested list is negated
 * there while its own Test returns the plain result. ToText goes down the tree in the same way
 * through CondText.
 */
#include "foundation/containers/condition_list.h"

#include "foundation/base/errors.h"

namespace kr {

TCndCustom::~TCndCustom() = default;

std::string TCndCustom::ToText() const { return "CUSTOM"; }

void TCndCustom::Assign(const TCndCustom& source) { Negate = source.Negate; }

bool TCndCustom::Evaluate(TCndCustom* condition, TObject* object, bool defaultResult) {
  if (!condition) return defaultResult;
  return condition->Test(object) != condition->Negate;
}

std::string CondText(const TCndCustom* condition) {
  if (!condition) return "nil";
  return condition->Negate ? "NOT " + condition->ToText() : condition->ToText();
}

TCndList::~TCndList() = default;

int TCndList::Add(std::unique_ptr<TCndCustom> condition, bool negate) {
  if (!FConditions) FConditions = std::make_unique<TIndexList>(omObject);
  if (condition) condition->Negate = negate;
  // The list frees its items as TObject, so it keeps the TObject part's address.
  const int position = FConditions->Add(static_cast<TObject*>(condition.get()));
  // Ownership passes only after the list's Add has returned; if that raises, the unique_ptr still
  // frees the condition.
  condition.release();
  return position;
}

TCndCustom* TCndList::GetCondition(int index) const {
  if (!FConditions) plat::TList::Error(plat::TList::SListIndexError, index);
  return static_cast<TCndCustom*>(static_cast<TObject*>(FConditions->GetItem(index)));
}

bool TCndList::Test(TObject* object) {
  // Decided before the operation is looked at, so an empty OR list is true too, although its
  // starting value below is false.
  if (Count() == 0) return true;
  bool result;
  switch (FOperation) {
    case opAnd: result = true; break;
    case opOr: result = false; break;
    default: RaiseCaseOutOfRangeProc("Operation");
  }
  // Count is read afresh: a condition's test may not shorten the list under our feet unnoticed.
  for (int i = LowIndex(); i <= Count(); ++i) {
    // A nil child counts as true: it changes nothing under AND but settles an OR at once.
    const bool value = Evaluate(GetCondition(i), object, true);
    if (FOperation == opAnd) {
      result = result && value;
      if (!result) break;
    } else {
      result = result || value;
      if (result) break;
    }
  }
  return result;
}

std::string TCndList::ToText() const {
  if (!FConditions) return "(nil)";
  std::string text;
  for (int i = LowIndex(); i <= Count(); ++i) {
    if (!text.empty()) text += FOperation == opOr ? " OR" : " AND";
    text += " [" + CondText(GetCondition(i)) + "]";
  }
  return "(" + text + ")";
}

void TCndList::Assign(const TCndCustom& source) {
  const auto* list = dynamic_cast<const TCndList*>(&source);
  if (!list) RaiseInvalidCast();
  TCndCustom::Assign(source);
  FOperation = list->FOperation;
  // The count is taken first, so assigning a list to itself copies each condition once.
  const int count = list->Count();
  for (int i = LowIndex(); i <= count; ++i) {
    const TCndCustom* from = list->GetCondition(i);
    std::unique_ptr<TCndCustom> copy;
    if (from) {
      copy = from->ClassType().CreateAs<TCndCustom>();
      copy->Assign(*from);
    }
    // Add overwrites Negate, so the source's value is passed again; the default would undo what
    // Assign has just copied.
    Add(std::move(copy), from && from->Negate);
  }
}

}  // namespace kr
