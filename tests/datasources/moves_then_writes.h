// One table of moves of a client list's current row, each followed by a write, run over any road
// between the client half and its server half (a transport pair here, TCP there). Before each
// move another session renames the good the form shows; after it the current row shows the good
// as it is now, and a write lands on the good the form shows.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "runtime/omui/packed_atom.h"
#include "support/text_print.h"

namespace kr::test {

// What the table needs of a road: a client list of goods with at least 16 goods, the goods'
// name attribute, and the store as another session sees it.
struct TMoveRoad {
  TClDataSource* List = nullptr;
  TDSClGroup* Group = nullptr;
  std::int32_t Goods = 0, Name = 0;
  std::vector<TObjId> Ids;  // the goods the searches and seeks go to
  std::function<std::string(TObjId)> StoredName;
  std::function<void(TObjId, const std::string&)> RenameElsewhere;
  // Checks of the rows after each move, where the road has them (nil: none).
  std::function<void()> CheckRows;
};

inline void RunMovesThenWrites(TMoveRoad& road) {
  TClDataSource& list = *road.List;
  const TOMAttrAddr nameAttr(road.Goods, road.Name, 0);
  // The name is read in the current row only.
  TAttrSelectionContext nameCtx(&list, std::make_unique<TOMAttrAddr>(road.Goods, road.Name, 0));
  nameCtx.SetMode(0);
  road.Group->RefreshAll();
  const auto setName = [&](const std::string& text) {
    list.SetAttrValue(nameAttr, AtomValueToCell(*TAtomString::CreateStr(text)), false, 0);
  };
  const auto currentName = [&] {
    TAtomVal holder;
    holder.Atom = TAtomString::CreateStr("");
    list.ReadCurrentValue(nameCtx, holder);
    return TCustomVal::GetText(&holder);
  };
  const auto good = [&](int n) { return TOMDObjAddr::CreateByID(road.Ids.at(static_cast<std::size_t>(n))); };
  // The good's name as it is when the search runs.
  const auto search = [&](int n) {
    ASSERT_TRUE(list.Locate(nameAttr, road.StoredName(road.Ids.at(static_cast<std::size_t>(n)))));
  };
  struct TMove {
    const char* Name;
    bool Modifying;  // an edit of the current row runs when the move comes
    std::function<void()> Run;
  };
  const TMove moves[] = {
      {"search", false, [&] { search(9); }},
      {"search while modifying", true, [&] { search(14); }},
      {"seek", false, [&] { list.GoToObject(good(5).get()); }},
      {"seek while modifying", true, [&] { list.GoToObject(good(11).get()); }},
      {"row down", false, [&] { list.Move(0, 3); }},
      {"row past the page", false, [&] { list.Move(0, 12); }},
      {"row while modifying", true, [&] { list.Move(0, -2); }},
      {"scroll down", false, [&] { list.Move(3, 4); }},
      {"scroll up", false, [&] { list.Move(3, -6); }},
      {"scroll while modifying", true, [&] { list.Move(3, 2); }},
      {"page down", false, [&] { list.Move(1, 1); }},
      {"page up", false, [&] { list.Move(1, -1); }},
      {"to the end", false, [&] { list.Move(2, 1); }},
      {"scroll past the end", false, [&] { list.Move(3, 9); }},
      {"to the start", false, [&] { list.Move(2, -1); }},
      {"sort change", false, [&] {
         list.SetSortAttr(std::make_unique<TOMAttrAddr>(road.Goods, road.Name, 0));
         road.Group->RefreshAll();
       }},
      {"refresh", false, [&] { road.Group->RefreshAll(); }},
  };
  int round = 0;
  for (const TMove& move : moves) {
    SCOPED_TRACE(move.Name);
    ++round;
    const TOMDObjAddr* before = list.GetCurrentObjAddr();
    ASSERT_NE(nullptr, before);
    road.RenameElsewhere(before->ObjectID(), "Чужое имя " + std::to_string(round));
    if (move.Modifying) {
      list.BeginModify(dmtEdit, nullptr, false);
      setName("Правка " + std::to_string(round));
    }
    move.Run();
    ASSERT_FALSE(list.IsModifying());
    const TOMDObjAddr* current = list.GetCurrentObjAddr();
    ASSERT_NE(nullptr, current);
    const TObjId shown = current->ObjectID();
    EXPECT_TEXT_EQ(road.StoredName(shown), currentName());
    if (road.CheckRows) road.CheckRows();

    const std::string text = "Запись " + std::to_string(round);
    list.BeginModify(dmtEdit, nullptr, false);
    setName(text);
    list.EndModify(true, false);
    road.Group->RefreshAll();
    EXPECT_TEXT_EQ(text, road.StoredName(shown));
    ASSERT_NE(nullptr, list.GetCurrentObjAddr());
    EXPECT_EQ(shown, list.GetCurrentObjAddr()->ObjectID());
    EXPECT_TEXT_EQ(text, currentName());
  }
}

}  // namespace kr::test
