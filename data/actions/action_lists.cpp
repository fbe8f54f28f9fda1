/*
 * Keeps owned actions in a vector addressed from 1, and a stack that pairs each running action
 * with a list for its sub-actions. Push and Pop change the stack's two vectors together, so equal
 * indexes belong to one level. Owned actions travel as unique_ptr, while the stack's running
 * actions are plain borrowed pointers.
 */
#include "data/actions/action_lists.h"

#include "data/actions/transact_actions.h"
#include "foundation/base/errors.h"

namespace kr {

TOMDataActionList::TOMDataActionList() = default;
TOMDataActionList::~TOMDataActionList() = default;

void TOMDataActionList::CheckIndex(int index) const {
  if (index < 1 || index > Count()) RaiseError("TIndexList.CheckIndex: неверный индекс");
}

int TOMDataActionList::Add(std::unique_ptr<TOMDataAction> action) {
  FItems.push_back(std::move(action));
  return Count();
}

TOMDataAction* TOMDataActionList::Item(int index) const {
  CheckIndex(index);
  return FItems[index - 1].get();
}

std::unique_ptr<TOMDataAction> TOMDataActionList::ExtractAt(int index) {
  CheckIndex(index);
  // Moved out before the erase, which would otherwise destroy the action. Later positions drop by
  // one: after ExtractAt(1) on three actions, the old 2 is 1.
  std::unique_ptr<TOMDataAction> action = std::move(FItems[index - 1]);
  FItems.erase(FItems.begin() + (index - 1));
  return action;
}

void TOMDataActionList::Delete(int index) { ExtractAt(index).reset(); }

void TOMDataActionList::Clear() {
  // Taken out first, so that an action freeing others through this list finds it consistent.
  std::vector<std::unique_ptr<TOMDataAction>> items = std::move(FItems);
  FItems.clear();
}

void TOMDataActionList::MoveAll(TOMDataActionList& target,
                                std::unique_ptr<TOMDataActionList> source) {
  if (!source || source.get() == &target) {
    source.release();  // the target itself: nothing to move, and it stays with its owner
    return;
  }
  target.FItems.reserve(target.FItems.size() + source->FItems.size());
  for (auto& action : source->FItems) target.FItems.push_back(std::move(action));
  source->FItems.clear();
}

TDataActionStack::TDataActionStack() = default;

TDataActionStack::~TDataActionStack() { Clear(); }

void TDataActionStack::Push(TOMDataAction* action) {
  FLists.push_back(std::make_unique<TOMDataActionList>());
  FActions.push_back(action);
}

TOMDataAction* TDataActionStack::Pop() {
  if (FActions.empty()) return nullptr;
  TOMDataAction* action = FActions.back();
  FActions.pop_back();
  // Sub-actions still in the level's list are freed here, so a caller that wants them must take
  // them from TopList before popping.
  FLists.pop_back();
  return action;
}

TOMDataAction* TDataActionStack::Top() const {
  return FActions.empty() ? nullptr : FActions.back();
}

TOMDataActionList* TDataActionStack::TopList() const {
  return FLists.empty() ? nullptr : FLists.back().get();
}

void TDataActionStack::AddToTop(std::unique_ptr<TOMDataAction> action) {
  if (FLists.empty()) RaiseError("TIndexList.CheckIndex: неверный индекс");
  FLists.back()->Add(std::move(action));
}

// Frees the lists from the top level down; the running actions themselves are not deleted.
void TDataActionStack::Clear() {
  while (!FActions.empty()) Pop();
}

}  // namespace kr
