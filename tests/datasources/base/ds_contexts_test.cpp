/*
 * Follows the contexts that a data source keeps in numbered slots, through creation, destruction,
 * moves, records and the query built from them. A context enters the list of the source given to
 * its constructor and leaves it when destroyed, so the lifetimes of the local objects drive the
 * slot tests. Numbers count from 1 while GetContext takes an index from 0. A list can also stand
 * alone and be filled from a record; a failed read must then leave it as it was.
 */
#include "datasources/base/ds_contexts.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "data/engine/tuple_reader.h"
#include "data/values/atom_paths.h"
#include "ds_fixture.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "platform/exception.h"
#include "runtime/base/om_value.h"

namespace kr {
namespace {

using test::DsTest;
using test::TTestClDS;

using test::Attr;

// The numbers of the list's slots, 0 for an empty one.
std::vector<int> Numbers(const TASCList& list) {
  std::vector<int> numbers;
  for (int i = 0; i < list.Count(); ++i) {
    numbers.push_back(list.GetContext(i) ? list.GetContext(i)->Number() : 0);
  }
  return numbers;
}

TEST_F(DsTest, ContextsTakeTheFirstEmptySlot) {
  TTestClDS* source = NewOfClass(Model.Client);
  TAttrSelectionContext first(source, Attr(Model.Client, Model.Name));
  // Held on the heap so that it can be destroyed in the middle of the test while its neighbours
  // stay.
  auto second = std::make_unique<TAttrSelectionContext>(source, Attr(Model.Client, Model.Marks, 1));
  TAttrSelectionContext third(source, Attr(Model.Client, Model.Marks, 2));
  EXPECT_EQ((std::vector<int>{1, 2, 3}), Numbers(source->Contexts()));
  second.reset();  // leaves its slot
  EXPECT_EQ((std::vector<int>{1, 0, 3}), Numbers(source->Contexts()));
  TAttrSelectionContext fourth(source, Attr(Model.Client, Model.Marks, 3));
  EXPECT_EQ(2, fourth.Number());
  // Number 2 sits at index 1.
  EXPECT_EQ(&fourth, source->Contexts().GetContext(1));
  // Moving a context to another data source empties its slot here.
  TTestClDS* other = NewOfClass(Model.Client);
  third.SetDataSource(other);
  // Numbers belong to the list, not to the context: number 3 here becomes 1 in the other source,
  // whose list was empty.
  EXPECT_EQ(1, third.Number());
  // The last slot is now empty but still counted, so code that walks the list has to expect nil at
  // its end too.
  EXPECT_EQ((std::vector<int>{1, 2, 0}), Numbers(source->Contexts()));
  // A freed data source leaves its contexts without one.
  FreePair(other);
  EXPECT_EQ(nullptr, third.DataSource());
  EXPECT_EQ(0, third.Number());
}

TEST_F(DsTest, ContextColumnNumberAndChangedMarks) {
  TTestClDS* source = NewOfClass(Model.Client);
  TAttrSelectionContext context(source, Attr(Model.Client, Model.Name));
  TAttrSelectionContext plain(source, Attr(Model.Client, Model.Name));
  EXPECT_EQ(2, plain.Number());
  EXPECT_EQ(0, plain.GetColumnNumber());
  // Starts with the mark cleared, so that it can only come from the setters below.
  source->Contexts().SetChanged(false);
  plain.SetMode(0);
  // Attr makes a new address object, so the setter has to compare addresses by content; comparing
  // pointers would mark the list here.
  plain.SetAttrAddr(Attr(Model.Client, Model.Name));
  EXPECT_FALSE(source->Contexts().IsChanged());  // the values it already held
  plain.SetFuncID(3);
  EXPECT_TRUE(plain.IsChanged());
  // A change in one context marks its list as well.
  EXPECT_TRUE(source->Contexts().IsChanged());
  // Neither value set: column 0 whatever the number.
  EXPECT_EQ(0, plain.GetColumnNumber());
  EXPECT_EQ(0, context.GetColumnNumber());
}

// The record form round-trips every field; a list with children 1 and 3 only reads as three
// slots with the second empty.
TEST_F(DsTest, ContextListRecordsRoundTrip) {
  TTestClDS* source = NewOfClass(Model.Client);
  auto first = std::make_unique<TAttrSelectionContext>(source, Attr(Model.Client, Model.Name));
  first->SetMode(1);
  first->SetFuncID(4);
  first->SetEditAddr(Attr(Model.Client, Model.Name));
  first->SetObjAddr(TOMDObjAddr::CreateByID(9));
  first->SetScript("Имя + 1");
  auto gap = std::make_unique<TAttrSelectionContext>(source, Attr(Model.Client, Model.Marks, 1));
  auto third = std::make_unique<TAttrSelectionContext>(source, Attr(Model.Client, Model.Marks, 2));
  gap.reset();
  TCellHolder record(source->Contexts().WriteToRecord());

  TASCList read;
  read.ReadFromRecord(record.get());
  // The numbers come from the children's positions in the record, so they are set although these
  // contexts have no data source.
  EXPECT_EQ((std::vector<int>{1, 0, 3}), Numbers(read));
  const TAttrSelectionContext* back = read.GetContext(0);
  EXPECT_EQ(1, back->Mode());
  EXPECT_EQ(4, back->FuncID());
  EXPECT_EQ(Model.Name, back->AttrAddr()->IDA);
  EXPECT_EQ(Model.Name, back->EditAddr()->IDA);
  EXPECT_EQ(9u, back->ObjAddr()->ObjectID());
  EXPECT_TEXT_EQ("Имя + 1", back->Script());
  EXPECT_EQ(nullptr, back->DataSource());
  EXPECT_EQ(2, read.GetContext(2)->AttrAddr()->Elem);
  TCellHolder again(read.WriteToRecord());
  // Writing the list again gives an equal cell, so the empty slot and the fields that were not set
  // also keep their form.
  EXPECT_TRUE(SameCell(record.get(), again.get()));
}

// A context list from the peer is read whole before the list changes.
TEST_F(DsTest, DamagedContextListsLeaveTheListAsItWas) {
  TASCList list;
  TObjMaker good(TObjMaker::CreateNew);
  {
    // In a context's child, field 1 is the mode and field 4 the attribute address.
    TMakerChildScope child(good, 1);
    good.WriteInteger(1, 0);
    good.WriteCell(4, ValueToCell(Attr(Model.Client, Model.Name).get()));
  }
  TCellHolder goodCell(good.DetachTree(true));
  list.ReadFromRecord(goodCell.get());
  ASSERT_EQ(1, list.Count());

  using TFill = void (*)(TObjMaker&);
  struct Case {
    const char* name;
    TFill fill;
    const char* message;
  } cases[] = {
      {"mode of the wrong kind", [](TObjMaker& r) { r.WriteString(1, "0"); },
       "Неверная запись контекста 2: поле неверного вида"},
      {"mode beyond a byte", [](TObjMaker& r) { r.WriteInteger(1, 256); },
       "Неверная запись контекста 2: неверный режим"},
      {"address of another class", [](TObjMaker& r) { r.WriteCell(4, ValueToCell(TOMDObjAddr::CreateByID(1).get())); },
       "Неверная запись контекста 2: значение неверного класса"},
      {"script of the wrong kind", [](TObjMaker& r) { r.WriteInteger(9, 1); },
       "Неверная запись контекста 2: поле неверного вида"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TObjMaker record(TObjMaker::CreateNew);
    {
      // This child is valid but has no attribute address. If it were taken over before child 2
      // fails, the context already in the list would lose its address, and the last check of the
      // loop would show it.
      TMakerChildScope child(record, 1);
      record.WriteInteger(1, 0);
    }
    {
      TMakerChildScope child(record, 2);
      c.fill(record);
    }
    TCellHolder cell(record.DetachTree(true));
    EXPECT_THROW_MSG(list.ReadFromRecord(cell.get()), plat::Exception, c.message);
    ASSERT_EQ(1, list.Count());
    EXPECT_EQ(Model.Name, list.GetContext(0)->AttrAddr()->IDA);
  }
  // A slot beyond the bound: refused before anything is made.
  TObjMaker wide(TObjMaker::CreateNew);
  // The bound is 65536 slots, so 65537 is the first number refused. One field with that number is
  // enough, since the number alone decides.
  wide.WriteInteger(kMaxDSSlots + 1, 0);
  TCellHolder wideCell(wide.DetachTree(true));
  EXPECT_THROW_MSG(list.ReadFromRecord(wideCell.get()), plat::Exception,
                   "Неверная запись контекста 65537: слишком много контекстов");
  TCellHolder notTree(IntegerToCell(1));
  EXPECT_THROW(list.ReadFromRecord(notTree.get()), plat::Exception);
  EXPECT_EQ(1, list.Count());
}

// The link query reads the contexts of the chosen modes that name no object.
TEST_F(DsTest, BuildLinkQueryTakesTheContextsOfTheModes) {
  TTestClDS* source = NewOfClass(Model.Order);
  TAttrSelectionContext current(source, Attr(Model.Order, Model.Total));
  TAttrSelectionContext rows(source, Attr(Model.Order, Model.OrderClient));
  rows.SetMode(1);
  TAttrSelectionContext fixed(source, Attr(Model.Order, Model.Total));
  fixed.SetObjAddr(TOMDObjAddr::CreateByID(4));
  TAttrSelectionContext other(source, Attr(Model.Order, Model.Total));
  other.SetMode(2);
  // Its mode is among those asked for below, but it has no attribute, so building the query has to
  // cope with a missing address.
  TAttrSelectionContext none(source, nullptr);
  // An attribute without a node in the query counts as zero columns.
  auto countColumns = [](TCQuery& query, std::int32_t ida) {
    TCAttr* node = query.Root().Find(static_cast<std::uint32_t>(ida));
    return node ? node->Funcs.Count() : 0;
  };
  // The mask has one bit for each mode: 0x03 takes modes 0 and 1, 0x02 only mode 1. Of the three
  // contexts on Total only the first qualifies here, since one names an object and the other has
  // mode 2, which would need bit 0x04.
  std::unique_ptr<TCQuery> both = source->BuildLinkQuery(0x03, nullptr);
  EXPECT_EQ(1, countColumns(*both, Model.Total));
  EXPECT_EQ(1, countColumns(*both, Model.OrderClient));
  std::unique_ptr<TCQuery> everyRow = source->BuildLinkQuery(0x02, nullptr);
  EXPECT_EQ(0, countColumns(*everyRow, Model.Total));
  EXPECT_EQ(1, countColumns(*everyRow, Model.OrderClient));
  // A link whose slave reference is a transfer without element flags the reference's node.
  TTestClDS* master = NewOfClass(Model.Shipment);
  TDSLink* link = source->AddMasterLink(master, Attr(Model.Shipment, Model.ShipmentOrder).get(), false);
  ASSERT_NE(nullptr, link->GetSlaveRefAddr());
  TAttrSelectionContext shipment(source, Attr(Model.Order, Model.OrderShipment));
  // Mode 0 is the default, so mask 0x01 takes in the shipment context. It brings the reference's
  // node into the query, where the link can flag it.
  std::unique_ptr<TCQuery> flagged = source->BuildLinkQuery(0x01, link);
  TCAttr* node = flagged->Root().Find(static_cast<std::uint32_t>(Model.OrderShipment));
  ASSERT_NE(nullptr, node);
  EXPECT_EQ(1, node->RowElemFlag);
}

}  // namespace
}  // namespace kr
