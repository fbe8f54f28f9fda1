// What a client data source reads without asking: the values of its rows through the columns of
// the contexts it sent, the script values, its filters in the shared record, and the class of an
// object asked of the server half.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cl_fixture.h"
#include "data/engine/tuple_reader.h"
#include "data/values/atom_values.h"
#include "data/values/value_tree.h"
#include "data/facade/om_global.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_facade.h"
#include "datasources/filters/ds_filter.h"
#include "metadata/model/decl_type.h"
#include "foundation/cells/cell_tree.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/packed_atom.h"
#include "storage/service/data_object_base.h"
#include "support/text_print.h"
#include "ds_model.h"

namespace kr::test {
namespace {

using TLog = std::vector<std::string>;

// A packed values tree with one value per (attribute, column 1) of the row's object.
PCell ClRowValues(const std::vector<std::pair<std::uint32_t, std::unique_ptr<TAtomValue>>>& values) {
  std::unique_ptr<HDSPPtr> point = HDSPPtr::CreateEmpty(true);
  for (const auto& [ida, atom] : values) {
    // Each value's route starts again from the root: attribute 4 is stored at 4.1.1 and attribute
    // 5 at 5.1.1. Without the reset the second route would be nested under the first.
    point->Reset();
    point->Push(ida);
    point->Push(1);
    point->Push(1);
    // The atom is passed by get(), so the vector keeps it and the same values can be packed again
    // for a later row.
    std::unique_ptr<TAtomVal> value = TAtomVal::CreateAtom(atom.get(), nullptr);
    TCustomVal::SaveToPoint(value.get(), *point);
  }
  point->Reset();
  // The extracted tree has to be freed here once it is packed. The packed cell outlives it and
  // belongs to the caller, which in these tests hands it to SendRow.
  PCellTree tree = point->ExtractTree();
  PCell packed = PackCellTree(tree);
  FreeCellTree(tree);
  return packed;
}

class ClRowsTest : public ClDsTest {
 protected:
  // Sends command 3 with one row of object 100 holding the values, and the script value of
  // context 1.
  void SendRow(PCell values, PCell script) {
    TDSSelection selection;
    selection.SetRowCount(1);
    TDSSelectionRow* row = selection.GetRow(0);
    row->Object().Addr = TOMDObjAddr::CreateByID(100);
    // The row takes over the values cell. Null gives a row that carries just its object and its
    // script value.
    row->Object().Values.reset(values);
    row->SetScriptValue(1, script);
    TCellWriteStream stream;
    WriteSelection(stream, selection);
    // The message is addressed by name, so the test's source must be the one called
    // TClDataSource1. Pump then runs before returning, so that callers can read the row at once.
    Core.Post("TClDataSource1", dsc::Selection, {stream.TakeCell()});
    Pump();
  }
  // A missing atom gives "<nil>", so a check for "" proves that the holder still has an atom and
  // that its text is empty.
  static std::string Text(TAtomVal& holder) { return holder.Atom ? holder.Atom->GetText() : "<nil>"; }
};

TEST_F(ClRowsTest, ContextsAreSentOnlyWhenChangedAndRowsAreReadByTheirColumns) {
  TClDataSource* source = NewSource();
  TAttrSelectionContext name(source, std::make_unique<TOMAttrAddr>(3, 4, 0));
  // Drops what creating the source and the context logged, so that the next comparison sees just
  // the refresh.
  TakeLog();
  Group.RefreshAll();
  EXPECT_EQ((TLog{"1:2 c", "G102 1 FF"}), TakeLog());
  Group.RefreshAll();
  EXPECT_EQ(TLog{"G102 1 FF"}, TakeLog()) << "unchanged contexts are not sent again";
  source->SetContextValue(name, nullptr, false, false);
  EXPECT_EQ(TLog{"1:4 1 - F F"}, TakeLog());

  // A context added later has no column until the contexts are sent again.
  TAttrSelectionContext price(source, std::make_unique<TOMAttrAddr>(3, 5, 0));
  price.SetFuncID(2);
  std::vector<std::pair<std::uint32_t, std::unique_ptr<TAtomValue>>> values;
  values.emplace_back(4, TAtomString::CreateStr("Иванов"));
  values.emplace_back(5, TAtomFloat::CreateNum(7));
  // The row already holds a value for attribute 5, so the failed read of price below comes from
  // its missing column and not from missing data.
  SendRow(ClRowValues(values), AtomValueToCell(*TAtomString::CreateStr("скрипт")));
  TAtomVal holder;
  // Old text in the holder shows that a read replaces it and does not merely leave it alone.
  holder.Atom = TAtomString::CreateStr("старое");
  source->ReadCurrentValue(name, holder);
  EXPECT_TEXT_EQ("Иванов", Text(holder));
  TAtomVal number;
  number.Atom = TAtomFloat::CreateNum(0);
  EXPECT_THROW(source->ReadCurrentValue(price, number), std::exception);
  // The contexts go out again because price was added since the last sending, which gives price
  // its column.
  source->NotifyChanged(false);
  EXPECT_EQ((TLog{"1:2 c", "G102 1 FF"}), TakeLog());
  // The values are packed afresh for this second row, and this time no script value is sent.
  SendRow(ClRowValues(values), nullptr);
  source->ReadRowValue(price, 0, number);
  EXPECT_TEXT_EQ("7", Text(number));
  source->ReadCurrentValue(name, holder);
  EXPECT_TEXT_EQ("Иванов", Text(holder));

  // Rows without a value: outside the page, and the entry of a context's own object (added empty
  // on first use) clear the holder.
  source->ReadRowValue(name, 5, holder);
  EXPECT_TEXT_EQ("", Text(holder));
  holder.Atom = TAtomString::CreateStr("старое");
  // Same attribute as name but with its own object 555, so "Иванов" from the row's object 100 must
  // not be returned for it.
  TAttrSelectionContext other(source, std::make_unique<TOMAttrAddr>(3, 4, 0));
  other.SetObjAddr(TOMDObjAddr::CreateByID(555));
  source->ReadCurrentValue(other, holder);
  EXPECT_TEXT_EQ("", Text(holder));
  // The single linked entry is the one for object 555. Reads through name and price, which have no
  // object of their own, added none.
  EXPECT_EQ(1, source->Selection().GetRow(0)->LinkedCount());
}

TEST_F(ClRowsTest, ScriptValuesOfTheRowsAreUnpackedIntoTheHolder) {
  TClDataSource* source = NewSource();
  TAttrSelectionContext first(source, std::make_unique<TOMAttrAddr>(3, 4, 0));
  TAttrSelectionContext second(source, std::make_unique<TOMAttrAddr>(3, 5, 0));
  // With null values the texts read below can come from the script value alone.
  SendRow(nullptr, AtomValueToCell(*TAtomString::CreateStr("скрипт")));

  struct Case {
    const char* what;
    TAttrSelectionContext* context;
    int row;
    std::unique_ptr<TAtomValue> before;
    const char* text;
  };
  std::vector<Case> cases;
  cases.push_back({"into an empty holder", &first, 0, nullptr, "скрипт"});
  cases.push_back({"into a holder of the same kind", &first, 0, TAtomString::CreateStr("x"), "скрипт"});
  // The number atom cannot hold this text, so the holder's atom has to change its kind.
  cases.push_back({"into a holder of another kind", &first, 0, TAtomFloat::CreateNum(3), "скрипт"});
  // SendRow sets the script value for context 1 only, which is first, so second finds nothing.
  cases.push_back({"no script value", &second, 0, TAtomString::CreateStr("x"), ""});
  cases.push_back({"a row outside the page", &first, 3, TAtomString::CreateStr("x"), ""});
  // The cases are not const because each one's starting atom is moved into the holder.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAtomVal holder;
    holder.Atom = std::move(c.before);
    source->ReadRowAtomValue(*c.context, c.row, holder);
    // A missing atom counts as empty text here, so the table does not tell a cleared holder from
    // one without an atom.
    EXPECT_TEXT_EQ(c.text, holder.Atom ? holder.Atom->GetText() : "");
  }
  // The page has one row, at index 0, so index 1 points past it.
  source->Selection().CurrentIndex = 1;  // no current object
  TAtomVal holder;
  holder.Atom = TAtomString::CreateStr("x");
  source->ReadCurrentAtomValue(first, holder);
  // The atom is dereferenced without a check: the read must empty it and leave it in place.
  EXPECT_TEXT_EQ("", holder.Atom->GetText());
}

TEST_F(ClRowsTest, FiltersAreKeptInTheSharedRecord) {
  TClDataSource* source = NewSource();
  EXPECT_TEXT_EQ("", source->GetUserFilterText());
  source->SetUserFilterText("1 = 1");
  ASSERT_NE(nullptr, source->Record().CellAt(dsf::UserFilter));
  const std::string text = source->GetUserFilterText();
  // Looks for the sign alone, so the test does not depend on how the stored filter is spaced when
  // turned back into text.
  EXPECT_NE(std::string::npos, text.find('=')) << Utf8(text);
  // A text that does not parse, or gives no logic, changes nothing.
  EXPECT_THROW(source->SetUserFilterText("(1 = 1"), std::exception);
  EXPECT_THROW(source->SetUserFilterText("1 + 1"), std::exception);
  EXPECT_TEXT_EQ(text, source->GetUserFilterText());
  // Empty text removes the field's cell altogether; no empty filter is stored.
  source->SetUserFilterText("");
  EXPECT_EQ(nullptr, source->Record().CellAt(dsf::UserFilter));

  // Extra filters: slot i is child i + 1 of field 13; a freed slot is taken again first.
  TDSFilter a, b, c;
  a.SetText("1 = 1");
  b.SetText("2 = 2");
  c.SetText("3 = 3");
  // Cell numbers are relative to the record's current place, so the scope enters the extra filters
  // for this one lookup and leaves them on return.
  auto childOf = [source](int n) {
    TMakerChildScope filters(source->Record(), dsf::ExtraFilters);
    return source->Record().CellAt(n) != nullptr;
  };
  source->AddFilter(&a);
  source->AddFilter(&b);
  EXPECT_TRUE(childOf(1) && childOf(2));
  // Removing a empties child 1 and leaves b in child 2: the remaining filters are not moved down.
  source->RemoveFilter(&a);
  EXPECT_FALSE(childOf(1));
  EXPECT_TRUE(childOf(2));
  source->AddFilter(&c);
  // c took slot 0, freed by a, so the count is 2 (c and b) and child 1 now holds c's content.
  EXPECT_EQ(&c, source->ExtraFilter(0));
  EXPECT_EQ(2, source->ExtraFilterCount());
  TDSFilter read;
  {
    TMakerChildScope filters(source->Record(), dsf::ExtraFilters);
    read.ReadFromRecord(source->Record().CellAt(1));
  }
  EXPECT_TEXT_EQ(c.ItemsText(), read.ItemsText());
  // Storing a changed filter rewrites its child; a filter not in the list is ignored.
  c.SetRoot(nullptr);
  // With no root there is nothing to store, so child 1 disappears from the record.
  source->StoreFilter(&c);
  EXPECT_FALSE(childOf(1));
  // a left the list earlier and its old slot now belongs to c. Neither call may disturb b in child
  // 2.
  source->StoreFilter(&a);
  source->RemoveFilter(&a);
  EXPECT_TRUE(childOf(2));
}

TEST_F(ClRowsTest, QueryObjectClassAsksForTheTypeAttribute) {
  TClDataSource* source = NewSource();
  std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::CreateByID(100);
  struct Case {
    const char* what;
    std::unique_ptr<TOMAttrAddr> address;
    std::int32_t idt;
    std::vector<TOMPathStep> path;
  };
  std::vector<Case> cases;
  cases.push_back({"the object's own class", nullptr, 29, {}});
  // The reference attribute 4 becomes a path step, and the type attribute takes its place at the
  // end of the address.
  cases.push_back({"through a reference", std::make_unique<TOMAttrAddr>(3, 4, 0), 3, {{4, 0}}});
  // The added step 5 comes before the final attribute, so the expected path is {5, 0}, {7, 2}.
  // Element 2 moves into the path with attribute 7, leaving element 0 for the type attribute.
  auto deep = std::make_unique<TOMAttrAddr>(3, 7, 2);
  deep->AddStep(5, 0);
  cases.push_back({"through a path and an element", std::move(deep), 3, {{5, 0}, {7, 2}}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, so a request left from the previous one cannot pass for this one's.
    AskedAttr.reset();
    EXPECT_EQ(nullptr, source->QueryObjectClass(c.address.get(), object.get()))
        << "no answer names no class";
    ASSERT_NE(nullptr, AskedAttr);
    EXPECT_EQ(c.idt, AskedAttr->IDT);
    EXPECT_EQ(IDA_TYPE, AskedAttr->IDA);
    EXPECT_EQ(0, AskedAttr->Elem);
    EXPECT_EQ(c.path, AskedAttr->Path());
  }
  if (auto* address = dynamic_cast<TOMAttrAddr*>(cases[1].address.get())) {
    EXPECT_EQ(4, address->IDA) << "the caller's address stays as it was";
  }
}

// The declaration through which the answered value is made, as a session of data gives it.
class TClDeclSession : public TValueSession {
 public:
  explicit TClDeclSession(TDeclaration* declaration) : FDeclaration(declaration) {}
  TDeclaration* Declaration() override { return FDeclaration; }
  TObjId CurrentUserObject() override { return 0; }

 private:
  // Not owned: the model must outlive the session.
  TDeclaration* FDeclaration;
};

TEST_F(ClRowsTest, QueryObjectClassNamesTheTypeOfTheNumberRead) {
  TDsModel model;
  OMGlobal().OpenOn(model.mc.get(), 2, {});
  TClDeclSession session(&model.Decl());
  // The session lives on the stack, so the previous one is kept and put back before the test ends.
  TValueSession* previous = SetValueSession(&session);
  TClDataSource* source = NewSource();
  std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::CreateByID(100);
  struct Case {
    const char* what;
    bool answered;
    long double number;
    TOMType* type;
  };
  // The fractions tell rounding from truncation: Client - 0.4 must give Client, where cutting off
  // the fraction would give Client - 1. 1e12 is above 2147483647, the largest 32-bit type number,
  // so it must not be narrowed into some valid type.
  const Case cases[] = {
      {"a type number", true, static_cast<long double>(model.Vip), DSTypeByID(model.Vip)},
      {"rounded up", true, model.Client - 0.4L, DSTypeByID(model.Client)},
      {"rounded down", true, model.Order + 0.3L, DSTypeByID(model.Order)},
      {"no type", true, 0, nullptr},
      {"beyond every type", true, 1e12L, nullptr},
      {"no answer", false, 0, nullptr},
  };
  // If the lookup gave null, the first case would expect null and pass without proving anything.
  ASSERT_NE(nullptr, DSTypeByID(model.Vip));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without this the "no answer" case would still see the answer of the case before it.
    AttrValueAnswer.reset();
    if (c.answered) {
      TOMValue answer(15, 0);
      answer.SetVal(TAtomVal::CreateAtom(TAtomFloat::CreateNum(c.number), nullptr));
      AttrValueAnswer.reset(ValueToCell(&answer));
    }
    EXPECT_EQ(c.type, source->QueryObjectClass(nullptr, object.get()));
  }
  SetValueSession(previous);
  OMGlobal().Close();
}

// A new class re-targets the user filter's attributes to it, and the field is written back.
TEST_F(ClRowsTest, ANewClassRetargetsTheUserFilter) {
  TDsModel model;
  OMGlobal().OpenOn(model.mc.get(), 2, {});
  TClDataSource* source = NewSource();
  // The class comes first because the attribute name in the filter text is looked up in it.
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Client));
  source->SetUserFilterText("%{Имя} = \"x\"");
  // Reads the filter back from the record and not from the source, so it shows what was really
  // written. -1 means that no attribute operand was found.
  auto operandClass = [source]() -> std::int32_t {
    TDSFilter filter;
    filter.ReadFromRecord(source->Record().CellAt(dsf::UserFilter));
    auto* item = filter.Root() ? static_cast<TDataFormulaItem*>(filter.Root()->First()) : nullptr;
    auto* address = item ? dynamic_cast<TOMAttrAddr*>(item->Addr()) : nullptr;
    return address ? address->IDT : -1;
  };
  EXPECT_EQ(model.Client, operandClass());
  // Vip derives from Client and so has the attribute too: the operand's class changes while the
  // filter text still names "Имя".
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Vip));
  EXPECT_EQ(model.Vip, operandClass());
  EXPECT_NE(std::string::npos, source->GetUserFilterText().find("Имя"));
  OMGlobal().Close();
}

}  // namespace
}  // namespace kr::test
