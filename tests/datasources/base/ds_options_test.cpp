/*
 * Checks the attribute options of a data source: how a list of them is stored as a record and read
 * back, how an option is looked up, and what happens to the list when the class changes or a
 * record is damaged. The first, second and last tests work on a bare TDSAttrOptions. The class
 * change test goes through a client data source instead, so that FlushAttrOptions and the server
 * half take part too.
 */
#include "datasources/base/ds_options.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "data/values/atom_values.h"
#include "ds_fixture.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/values.h"
#include "platform/exception.h"

namespace kr {
namespace {

using test::DsTest;
using test::TTestClDS;

std::unique_ptr<TDSAttrOption> Option(std::int32_t idt, std::int32_t ida) {
  auto option = std::make_unique<TDSAttrOption>();
  option->SetAttrAddr(std::make_unique<TOMAttrAddr>(idt, ida, 0));
  return option;
}

// Field 2 is written even when it is false, while an option with neither a default value nor
// NoLinkInit gets no cells 3 and 4. The second option sets all of these, so the round trip covers
// the optional fields as well.
TEST_F(DsTest, AnOptionsRecordAlwaysCarriesAddressAndRequired) {
  TDSAttrOptions options;
  options.Add(Option(Model.Client, Model.Name));
  TDSAttrOption* full = options.Add(Option(Model.Client, Model.Marks));
  full->SetRequired(true);
  full->SetNoLinkInit(true);
  full->SetDefValue(TAtomString::CreateStr("нет"));
  TCellHolder record(options.WriteToRecord());
  TObjMaker reader(TObjMaker::CreateOn, record.get(), false);
  {
    TMakerChildScope child(reader, 1);
    EXPECT_NE(nullptr, reader.CellAt(1));
    ASSERT_NE(nullptr, reader.CellAt(2));
    EXPECT_FALSE(reader.ReadBoolean(2));
    EXPECT_EQ(nullptr, reader.CellAt(3));
    EXPECT_EQ(nullptr, reader.CellAt(4));
  }
  TDSAttrOptions back;
  back.ReadFromRecord(record.get());
  // Reading a record must not count as a change of the list.
  EXPECT_FALSE(back.IsChanged());
  ASSERT_EQ(2, back.GetCount());
  const TDSAttrOption* read = back.GetOption(1);
  EXPECT_TRUE(read->Required());
  EXPECT_TRUE(read->NoLinkInit());
  ASSERT_NE(nullptr, read->DefValue());
  EXPECT_TEXT_EQ("нет", read->DefValue()->GetText());
  // Writing what was read must give an equal cell tree, so no field is lost or added on the way.
  TCellHolder again(back.WriteToRecord());
  EXPECT_TRUE(SameCell(record.get(), again.get()));
}

TEST_F(DsTest, OptionsAreFoundOnlyWithAClass) {
  TDSAttrOptions options;
  options.Add(Option(Model.Client, Model.Name));
  TOMAttrAddr name(Model.Client, Model.Name, 0);
  // Even an address that names its own class is not enough: until SetClass is called the search
  // throws, whereas afterwards a missing option just gives null.
  EXPECT_THROW_MSG(options.FindOption(&name), plat::Exception, "Класс не передан");
  TOMTypeAddr client(Model.Client);
  options.SetClass(&client);
  EXPECT_EQ(options.GetOption(0), options.LookupOption(&name));
  TOMAttrAddr marks(Model.Client, Model.Marks, 0);
  EXPECT_EQ(nullptr, options.FindOption(&marks));
}

// A new class keeps the options whose attributes exist there (moved onto it) and drops the rest.
TEST_F(DsTest, ChangingTheClassRetargetsTheOptions) {
  TTestClDS* source = NewOfClass(Model.Vip);
  source->AttrOptions().Add(Option(Model.Vip, Model.Name));
  source->AttrOptions().Add(Option(Model.Vip, Model.Discount));
  source->FlushAttrOptions();
  // Name exists in both classes and moves to Client; Discount is dropped, which leaves one option
  // of two.
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  ASSERT_EQ(1, source->AttrOptions().GetCount());
  const TOMAttrAddr* kept = source->AttrOptions().GetOption(0)->AttrAddr();
  EXPECT_EQ(Model.Client, kept->IDT);
  EXPECT_EQ(Model.Name, kept->IDA);
  EXPECT_TRUE(source->AttrOptions().IsChanged());
  // An address the metadata cannot follow at all stays as it is.
  source->AttrOptions().Add(Option(Model.Client, 999));
  source->AttrOptions().Add(Option(9999, Model.Name));
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Vip));
  // Name moves back to Vip at index 0, and the two unknown addresses keep their places at 1 and 2.
  ASSERT_EQ(3, source->AttrOptions().GetCount());
  EXPECT_EQ(Model.Vip, source->AttrOptions().GetOption(0)->AttrAddr()->IDT);
  EXPECT_EQ(999, source->AttrOptions().GetOption(1)->AttrAddr()->IDA);
  EXPECT_EQ(9999, source->AttrOptions().GetOption(2)->AttrAddr()->IDT);
  source->SetClassAddr(std::make_unique<TOMTypeAddr>(Model.Client));
  source->FlushAttrOptions();
  // The peer hears of the new class and re-targets its own copy the same way.
  auto* server = ServerOf(source);
  ASSERT_EQ(3, server->AttrOptions().GetCount());
  EXPECT_EQ(Model.Client, server->AttrOptions().GetOption(0)->AttrAddr()->IDT);
}

TEST_F(DsTest, DamagedOptionRecordsLeaveTheListAsItWas) {
  TDSAttrOptions options;
  options.Add(Option(Model.Client, Model.Name));
  using TFill = void (*)(TObjMaker&);
  struct Case {
    const char* name;
    TFill fill;
    const char* message;
  } cases[] = {
      {"required of the wrong kind", [](TObjMaker& r) { r.WriteInteger(2, 1); },
       "Неверная запись параметров атрибутов: поле неверного вида"},
      {"address of another class",
       [](TObjMaker& r) { r.WriteCell(1, ValueToCell(TOMDObjAddr::CreateByID(2).get())); },
       "Неверная запись параметров атрибутов: адрес неверного класса"},
      {"default value of an unknown code",
       [](TObjMaker& r) {
         const std::uint8_t bytes[] = {0x63, 0, 0, 0};
         r.WriteCell(3, MakeCell(kCellNone, bytes, 4));
       },
       "Неверная запись параметров атрибутов: Неизвестный код класса значения: 99"},
      {"option that is no node", [](TObjMaker& r) { r.LeaveChild(); r.WriteInteger(1, 5); r.EnterChild(1); },
       "Неверная запись параметров атрибутов: поле неверного вида"},
  };
  // Each case starts from an option with a valid field 2, then its fill does one kind of damage.
  // The last fill leaves the child to overwrite the node itself with an integer, and enters it
  // again so that the enclosing scope still closes evenly.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TObjMaker record(TObjMaker::CreateNew);
    {
      TMakerChildScope child(record, 1);
      record.WriteBoolean(2, false);
      c.fill(record);
    }
    TCellHolder cell(record.DetachTree(true));
    EXPECT_THROW_MSG(options.ReadFromRecord(cell.get()), plat::Exception, c.message);
    // A failed read must not empty or partly replace the list: the option added before the loop
    // survives each case.
    ASSERT_EQ(1, options.GetCount());
    EXPECT_EQ(Model.Name, options.GetOption(0)->AttrAddr()->IDA);
  }
}

}  // namespace
}  // namespace kr
