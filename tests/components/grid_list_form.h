// The client list with a grid, as a designer leaves it in the form store, for the tests that work
// with the grid as a user (a real window, a session over TCP, a reference selection): the list
// form "Список клиентов" with the grid the list form makes, holding one text column over "Имя";
// and clients enough for several pages.
//
// The added clients are named by two words of "ж" letters, "ж…ж ж…ж", whose lengths (1-6 and
// 1-10) tell them apart on screen, where the fixed-metric test face draws every letter as one
// block. By name they sort by those two lengths, after the fixture's "Иванов", "Петров" and
// "Сидоров" (names compare byte by byte, capitals first); they are made out of that order, so
// that a list not sorted by name is not sorted by chance.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/attr/dp_attr.h"
#include "components/design/design_forms.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components_fixture.h"
#include "data/transactions/transaction_engine.h"
#include "datasources/client/cl_data_source.h"
#include "datasources/client/cl_group.h"
#include "edit_field_card.h"
#include "metadata/entities/edit_sortings.h"
#include "runtime/session/client_session.h"

namespace kr::test {

// The clients added to the fixture's three.
inline constexpr int kListClients = 60;

// The name of the added client n (0 ... kListClients - 1).
inline std::string ListClientName(int n) {
  return std::string(static_cast<std::size_t>(n / 10 + 1), 'ж') + " " +
         std::string(static_cast<std::size_t>(n % 10 + 1), 'ж');
}

// The lengths of the words of a text (runs of letters between blanks).
inline std::vector<int> WordLengths(const std::string& text) {
  std::vector<int> words;
  bool inWord = false;
  for (char c : text) {
    if (c == ' ') {
      inWord = false;
    } else {
      if (!inWord) words.push_back(0);
      inWord = true;
      ++words.back();
    }
  }
  return words;
}

// Makes the added clients in the local data of the fixture's session; every client's name by
// its id, the fixture's three included.
inline std::map<TObjId, std::string> AddListClients(const TComponentsModel& model) {
  std::map<TObjId, std::string> names{
      {model.Ivanov, "Иванов"}, {model.Petrov, "Петров"}, {model.Sidorov, "Сидоров"}};
  TTransactionBlocks& engine = GlobalTransactionEngine();
  const TType& client = *engine.CurrentDeclaration()->TypeByIDT(model.Client);
  // A few clients a transaction: one transaction's new objects are few in a test's store.
  constexpr int kPerBlock = 10;
  for (int first = 0; first < kListClients; first += kPerBlock) {
    TWriteBlock block(engine);
    // 7 and kListClients share no divisor: every client once, out of name order.
    for (int i = first; i < std::min(first + kPerBlock, kListClients); ++i) {
      const int n = (i * 7) % kListClients;
      TObjId id = 0;
      EXPECT_TRUE(QCreateObject(client, &id));
      EXPECT_TRUE(QSetStrValue(model.ClientName, 0, ListClientName(n)));
      names[id] = ListClientName(n);
    }
    block.End(true);
  }
  return names;
}

// Gives the model a sorting of the clients by "Имя": the list the superclass keeps of the
// clients, keyed by the name, which a click on the name's header asks the server for. Runs inside
// the fixture's model alteration (its ExtendModel).
inline void AddClientNameSorting(TMetaConstructor& constructor, const TComponentsModel& model) {
  constexpr std::int32_t kSuperclass = 30, kSuperObjectLink = 4;
  const std::int32_t clients = constructor.OppositeIDAByIDT(model.Client, kSuperObjectLink);
  ASSERT_NE(0, clients) << "the clients have no list in the superclass";
  auto sorting = TSorting::CreateNew(&constructor, std::make_unique<TAttrAddr>(kSuperclass, clients));
  sorting->KeyRoute = std::make_unique<TMetaRoute>(model.ClientName, 0, 0, 0);
  sorting->Save();
}

// The grid of an open form; nil when it has none.
inline TDGrid* FormGrid(TCustomScenarioEntity& form) {
  for (int i = 0; i < form.GetChildCount(); ++i) {
    if (auto* grid = dynamic_cast<TDGrid*>(form.GetChild(i))) return grid;
  }
  return nullptr;
}

// The text columns of a grid, in child order.
inline std::vector<TDGridEdit*> GridTextColumns(TDGrid& grid) {
  std::vector<TDGridEdit*> columns;
  for (int i = 0; i < grid.GetChildCount(); ++i) {
    if (auto* column = dynamic_cast<TDGridEdit*>(grid.GetChild(i))) columns.push_back(column);
  }
  return columns;
}

// Opens the list form of the clients in the session; nil when no designer form came.
inline TDesignForm* OpenClientList(TClientSession& session, const TComponentsModel& model) {
  return OpenCard(session, *model.ClientList);
}

// Builds the list form's grid column over the client's name on the form the session opens,
// saves it to the form store and closes it again.
inline void SaveClientListWithGrid(TClientSession& session, const TComponentsModel& model) {
  TDesignForm* form = OpenClientList(session, model);
  ASSERT_NE(nullptr, form);
  TDGrid* grid = FormGrid(*form);
  if (!grid) {
    FreeEntity(form);
    FAIL() << "the new list form made no grid";
  }
  // Owned by the grid, as the loader makes a grid's columns.
  auto* column = new TDGridEdit(grid);
  column->SetParentEntity(grid);
  column->SetDataSource(grid->DataSource());
  column->SetDataPart(TDPAttr::CreateFor(TOMAttrAddr(model.Client, model.ClientName, 0)));
  column->BuildView();
  column->ShowView();
  form->SaveForm();
  FreeEntity(form);
}

// Reads the grid's list again, with every source of its group, as a form's refresh does.
inline void RefreshList(TDGrid& grid) {
  TClDataSource* source = grid.ClDataSource();
  if (TDSClGroup* group = source ? source->GetClGroup() : nullptr) group->RefreshAll();
}

// The grid's data source stands on this object now.
inline TObjId CurrentObject(TDGrid& grid) {
  TClDataSource* source = grid.ClDataSource();
  const TOMDObjAddr* current = source ? source->GetCurrentObjAddr() : nullptr;
  return current ? static_cast<TObjId>(current->ObjectID()) : 0;
}

// The objects of the rows the grid's data source holds, top to bottom.
inline std::vector<TObjId> PageObjects(TDGrid& grid) {
  std::vector<TObjId> objects;
  TClDataSource* source = grid.ClDataSource();
  if (!source) return objects;
  TDSSelection& selection = source->Selection();
  for (int i = 0; i < selection.GetRowCount(); ++i) {
    TDSSelectionRow* row = selection.GetRow(i);
    const TOMDObjAddr* address = row ? row->Object().Addr.get() : nullptr;
    objects.push_back(address ? static_cast<TObjId>(address->ObjectID()) : 0);
  }
  return objects;
}

}  // namespace kr::test
