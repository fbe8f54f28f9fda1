// Lists of data actions and the stack of actions being executed, each level with the sub-actions
// it produced.
#pragma once

#include <memory>
#include <vector>

#include "foundation/containers/root_object.h"

namespace kr {

class TOMDataAction;

// An owning list of data actions, positions 1-based. A position outside 1..Count raises the
// list's index error.
class TOMDataActionList : public TObject {
 public:
  TOMDataActionList();
  ~TOMDataActionList() override;
  TOMDataActionList(const TOMDataActionList&) = delete;
  TOMDataActionList& operator=(const TOMDataActionList&) = delete;

  // Appends (taking the action over); the new position.
  int Add(std::unique_ptr<TOMDataAction> action);
  int Count() const { return static_cast<int>(FItems.size()); }
  // 0 for no list.
  static int Count(const TOMDataActionList* list) { return list ? list->Count() : 0; }
  TOMDataAction* Item(int index) const;
  // Removes the action and hands it out.
  std::unique_ptr<TOMDataAction> ExtractAt(int index);
  // Remove and free.
  void Delete(int index);
  void DeleteFirst() { Delete(1); }
  void Clear();
  // Moves every action of the source to the end of the target, in order, and frees the source.
  // A nil source moves nothing.
  static void MoveAll(TOMDataActionList& target, std::unique_ptr<TOMDataActionList> source);

 private:
  void CheckIndex(int index) const;
  std::vector<std::unique_ptr<TOMDataAction>> FItems;
};

// The actions being executed (not owned), and for each level the sub-actions produced there
// (owned).
class TDataActionStack : public TObject {
 public:
  TDataActionStack();
  ~TDataActionStack() override;
  TDataActionStack(const TDataActionStack&) = delete;
  TDataActionStack& operator=(const TDataActionStack&) = delete;

  // Adds the action and a new empty sub-action list.
  void Push(TOMDataAction* action);
  // Removes the top action and frees its sub-action list; the action, or nil when empty.
  TOMDataAction* Pop();
  // Nil when empty.
  TOMDataAction* Top() const;
  TOMDataActionList* TopList() const;
  int Depth() const { return static_cast<int>(FActions.size()); }
  // Appends to the top level's list; an empty stack raises (the action is freed).
  void AddToTop(std::unique_ptr<TOMDataAction> action);
  // Pops every level.
  void Clear();

 private:
  std::vector<TOMDataAction*> FActions;
  std::vector<std::unique_ptr<TOMDataActionList>> FLists;
};

}  // namespace kr
