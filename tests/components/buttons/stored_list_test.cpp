// Stored lists: items written as numbered child records come back in order and of their class,
// copies are deep and keep each item's class, and damaged records are refused or read harmlessly
// without touching the list they were read into.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/buttons/stored_list.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/values.h"
#include "metadata/addr/om_addr.h"
#include "platform/exception.h"
#include "support/text_print.h"

namespace kr {
namespace {

// An item of a class of its own, with a text, so that copies can show whose class they took.
class TNoteItem : public TStoredListItem {
 public:
  KR_CLASS(TNoteItem, TStoredListItem)
  std::string Text;
  void SaveToMaker(TObjMaker& maker) override { maker.WriteString(1, Text); }
  void LoadFromMaker(TObjMaker& maker) override { Text = maker.ReadString(1); }
  void Assign(const TStoredListItem& source) override {
    if (const auto* note = dynamic_cast<const TNoteItem*>(&source)) Text = note->Text;
  }
};

std::unique_ptr<TRecalcOption> Option(std::uint8_t kind, std::int32_t index,
                                      std::unique_ptr<TOMAttrAddr> address) {
  auto option = std::make_unique<TRecalcOption>();
  option->Kind = kind;
  option->DataSourceIndex = index;
  option->SetAttrAddr(std::move(address));
  return option;
}

// A short text of every option: kind/index/attribute ("-" without one).
std::vector<std::string> Describe(const TStoredList& list) {
  std::vector<std::string> lines;
  for (int i = 0; i < list.Count(); ++i) {
    const auto* option = dynamic_cast<const TRecalcOption*>(list.Item(i));
    if (!option) {
      lines.push_back(list.Item(i)->ClassType().ClassName());
      continue;
    }
    const TOMAttrAddr* address = option->AttrAddr();
    lines.push_back(std::to_string(option->Kind) + "/" + std::to_string(option->DataSourceIndex) +
                    "/" +
                    (address ? std::to_string(address->IDT) + "." + std::to_string(address->IDA)
                             : std::string("-")));
  }
  return lines;
}

TEST(StoredListTest, OptionsRoundTripInOrderAndAnUnsetAttributeIsNotWritten) {
  TRecalcOptions options;
  options.Add(Option(rkSingleValue, 2, std::make_unique<TOMAttrAddr>(31, 5, 0)));
  options.Add(Option(rkValueList, 7, nullptr));
  options.Add(Option(rkReinit, 1, std::make_unique<TOMAttrAddr>(32, 9, 0)));
  TCellHolder cell = options.SaveToCell();

  // The record: three NODEs; the one without attribute has no field 3.
  TObjMaker maker;
  maker.SetTree(cell.get());
  maker.SetOwnsTree(false);
  ASSERT_EQ(3, maker.ChildCount(0));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(maker.IsNode(n));
    TMakerChildScope child(maker, n);
    EXPECT_EQ(n != 2, maker.CellAt(3) != nullptr);
  }

  TRecalcOptions read;
  read.Add(Option(rkReinit, 99, nullptr));  // loading replaces what the list held
  read.LoadFromCell(cell.get());
  ASSERT_EQ(3, read.Count());
  for (int i = 0; i < read.Count(); ++i) {
    EXPECT_EQ(&TRecalcOption::ClassInfo(), &read.Item(i)->ClassType());
  }
  EXPECT_EQ(Describe(options), Describe(read));
  EXPECT_EQ(nullptr, read.Option(1)->AttrAddr());

  // An empty list writes an empty record and reads back empty.
  TRecalcOptions empty;
  TCellHolder emptyCell = empty.SaveToCell();
  read.LoadFromCell(emptyCell.get());
  EXPECT_EQ(0, read.Count());
}

// Items whose record is empty still count; copies are deep and keep each item's own class.
TEST(StoredListTest, CopiesKeepEveryItemsClassAndOwnTheirAddresses) {
  TRecalcOptions options;
  options.Add(Option(rkSingleValue, 3, std::make_unique<TOMAttrAddr>(31, 5, 0)));
  auto note = std::make_unique<TNoteItem>();
  note->Text = "заметка";
  options.Add(std::move(note));
  options.Add(std::make_unique<TStoredListItem>());

  std::unique_ptr<TStoredList> copy = options.Clone();
  ASSERT_EQ(&TRecalcOptions::ClassInfo(), &copy->ClassType());
  ASSERT_EQ(3, copy->Count());
  EXPECT_EQ(&TRecalcOption::ClassInfo(), &copy->Item(0)->ClassType());
  EXPECT_EQ(&TNoteItem::ClassInfo(), &copy->Item(1)->ClassType());
  EXPECT_EQ(&TStoredListItem::ClassInfo(), &copy->Item(2)->ClassType());
  EXPECT_TEXT_EQ("заметка", static_cast<TNoteItem*>(copy->Item(1))->Text);
  // The copy's address is its own.
  auto* copied = static_cast<TRecalcOption*>(copy->Item(0));
  ASSERT_NE(nullptr, copied->AttrAddr());
  EXPECT_NE(options.Option(0)->AttrAddr(), copied->AttrAddr());
  options.Option(0)->SetAttrAddr(nullptr);
  EXPECT_EQ(5, copied->AttrAddr()->IDA);

  // Assigning a list to itself keeps it.
  copy->Assign(*copy);
  EXPECT_EQ(3, copy->Count());

  // Saved and read back through the options' item class: the empty record is an item too.
  copy->Remove(copy->Item(1));
  TCellHolder cell = copy->SaveToCell();
  TRecalcOptions read;
  read.LoadFromCell(cell.get());
  EXPECT_EQ((std::vector<std::string>{"1/3/31.5", "0/0/-"}), Describe(read));

  // An item not in the list is left alone.
  TRecalcOption stranger;
  read.Remove(&stranger);
  EXPECT_EQ(2, read.Count());
}

// Damaged records: refused with the list as it was, or read with the stated defaults.
TEST(StoredListTest, DamagedRecordsAreRefusedOrReadHarmlessly) {
  using TBuild = std::function<void(TObjMaker&)>;
  struct TCase {
    const char* Name;
    TBuild Build;
    const char* Error;                   // nil: reads
    std::vector<std::string> Expected;   // what a read gives
  };
  const TOMAttrAddr address(31, 5, 0);
  const TCase cases[] = {
      {"an attribute cell of another value kind",
       [](TObjMaker& m) {
         TMakerChildScope child(m, 1);
         m.WriteInteger(1, 1);
         m.SetCellAt(3, ValueToCell(std::make_unique<TOMTypeAddr>(31).get()));
       },
       "Несовпадение типов", {}},
      {"an attribute cell that is no value",
       [](TObjMaker& m) {
         TMakerChildScope child(m, 1);
         m.WriteInteger(3, 5);
       },
       "Несовпадение типов", {}},
      {"a kind that is no integer",
       [](TObjMaker& m) {
         TMakerChildScope child(m, 1);
         m.WriteString(1, "1");
       },
       "Ячейка не является целым числом", {}},
      {"a kind beyond a byte reads as reinitialisation",
       [](TObjMaker& m) {
         TMakerChildScope child(m, 1);
         m.WriteInteger(1, 257);
         m.WriteInteger(2, 4);
       },
       nullptr, {"0/4/-"}},
      {"slots that are empty or no record give default items",
       [&](TObjMaker& m) {
         m.WriteInteger(1, 12);
         TMakerChildScope child(m, 3);
         m.WriteInteger(1, 2);
         m.SetCellAt(3, ValueToCell(&address));
       },
       nullptr, {"0/0/-", "0/0/-", "2/0/31.5"}},
  };
  for (const TCase& item : cases) {
    SCOPED_TRACE(item.Name);
    TObjMaker maker(TObjMaker::CreateNew);
    item.Build(maker);
    TCellHolder cell(maker.DetachTree(true));
    TRecalcOptions list;
    list.Add(Option(rkValueList, 8, nullptr));
    if (item.Error) {
      EXPECT_THROW_MSG(list.LoadFromCell(cell.get()), plat::Exception, item.Error);
      EXPECT_EQ(std::vector<std::string>{"2/8/-"}, Describe(list))
          << "a failed read changed the list";
    } else {
      list.LoadFromCell(cell.get());
      EXPECT_EQ(item.Expected, Describe(list));
    }
  }
  // A cell that is no cell tree at all.
  TCellHolder integer(IntegerToCell(3));
  TRecalcOptions list;
  list.Add(Option(rkValueList, 8, nullptr));
  EXPECT_THROW(list.LoadFromCell(integer.get()), plat::Exception);
  EXPECT_EQ(1, list.Count());
  list.LoadFromCell(nullptr);
  EXPECT_EQ(0, list.Count());
}

}  // namespace
}  // namespace kr
