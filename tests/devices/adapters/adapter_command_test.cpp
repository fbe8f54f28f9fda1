/*
 * Checks that adapter commands, and lists of them, come back whole from their cell records, and
 * that a record with a wrong or damaged field raises an error. A command's record holds the result
 * code in field 1, the result text in field 2 and a child node with the class's own fields in
 * field 3. A list's record is a row of pairs, a class name followed by that command's record, and
 * the reader finds each class by name in the command registry. The last tests cover what the
 * registries accept and how the base adapter passes result codes to a command.
 */
#include "devices/adapters/adapter_command.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "devices/adapters/frk_commands.h"
#include "devices_fixture.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"

namespace kr {
namespace {

using test::DevicesTest;

// The command record of a command, read back into a fresh command of the class named.
std::unique_ptr<TKRAdapterCommand> ThroughRecord(TKRAdapterCommand& command) {
  const TCellHolder record(command.WriteToRecord());
  // The class is looked up by name, as the list reader does it, so this helper works only for
  // registered commands; for any other class the lookup raises.
  auto copy = TkraCommands().FindClass(command.ClassType().ClassName())
                  ->CreateAs<TKRAdapterCommand>();
  copy->ReadFromRecord(record.get());
  return copy;
}

// The bytes of a command record, to compare two commands whole.
std::string RecordBytes(TKRAdapterCommand& command) {
  const TCellHolder record(command.WriteToRecord());
  // Equal hex texts mean that every recorded field agrees in place, kind and value, and a mismatch
  // can be read in the test output.
  return CellToHex(record.get());
}

using AdapterCommandTest = DevicesTest;

// A command that was never executed has the code -1, so it does not count as succeeded; only an
// execution brings it to 0. TFRDC_Beep has no parameters, hence the zero count in field 3.
TEST_F(AdapterCommandTest, NewCommandWritesMinusOneEmptyTextAndNoOwnFields) {
  TFRDC_Beep command;
  EXPECT_EQ(command.ResultCode(), -1);
  EXPECT_FALSE(command.Succeeded());
  const TCellHolder record(command.WriteToRecord());
  // The maker is laid over the existing record only to read it. The holder still owns the record,
  // so the last argument is false; tests that alter a record pass a copy and true.
  TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
  EXPECT_EQ(maker.ReadInteger(1), -1);
  EXPECT_EQ(maker.ReadString(2), "");
  EXPECT_EQ(maker.ChildCount(3), 0);
}

TEST_F(AdapterCommandTest, CloneOfExecutedCommandCarriesResultAndFields) {
  // The arguments are department, price, quantity, sum, goods name, three extra lines and
  // password. Money is counted in ten-thousandths: 123456 is 12.3456 and 500000 is 50.
  TFRDC_Salecheque command(3, 123456, 2.5, 500000, "Хлеб", "a", "", "c", 7);
  command.SetResultCode(0x4A);
  command.SetResultText("Открыт чек");
  // This field and the two below are results of an execution, not constructor arguments. They are
  // set by hand to show that a clone takes them along with the parameters.
  command.ResKPKDocumentResult = -98765;
  command.Date = plat::EncodeDate(2026, 12, 17);
  command.Time = plat::EncodeTime(9, 5, 7, 0);
  const std::unique_ptr<TKRAdapterCommand> clone = command.CloneCommand();
  ASSERT_EQ(&clone->ClassType(), &TFRDC_Salecheque::ClassInfo());
  EXPECT_EQ(clone->ResultCode(), 0x4A);
  EXPECT_EQ(clone->ResultText(), "Открыт чек");
  EXPECT_EQ(RecordBytes(*clone), RecordBytes(command));
  const auto& typed = static_cast<const TFRDC_Salecheque&>(*clone);
  EXPECT_EQ(typed.Goods, "Хлеб");
  EXPECT_EQ(typed.Password, 7);
  EXPECT_DOUBLE_EQ(typed.Time, command.Time);
}

// Assign takes the general device command type, so the compiler lets through a command of an
// unrelated family. TOther implements just the interface, and the adapter command has to refuse it
// at run time.
TEST_F(AdapterCommandTest, AssignFromAnotherKindOfDeviceCommandRaises) {
  class TOther : public TDeviceCommand {
   public:
    std::int32_t ResultCode() const override { return 0; }
    std::string ResultText() const override { return {}; }
    std::unique_ptr<TDeviceCommand> Clone() const override { return nullptr; }
    void Assign(const TDeviceCommand&) override {}
    std::unique_ptr<TDeviceCommandList> NewList() const override { return nullptr; }
  };
  TFRDC_Beep command;
  // Binding the temporary to a const reference keeps it alive until the end of the test, so Assign
  // gets a living object.
  const TDeviceCommand& other = TOther();
  EXPECT_THROW(command.Assign(other), std::exception);
}

// Money: written as count / 10000, read as the nearest count, ties to even.
TEST_F(AdapterCommandTest, MoneyRoundTripsAtTheEdgesOfTheCount) {
  // 2^53 + 1 is the first whole number that a double cannot hold, so it shows that counts beyond
  // double precision come back exact. The values next to the two limits show that the last
  // permitted counts are neither refused nor rounded to a neighbour.
  const std::int64_t counts[] = {0,
                                 1,
                                 -1,
                                 123456,  // 12.3456
                                 -123456,
                                 9999,
                                 (std::int64_t{1} << 53) + 1,
                                 kMaxMoneyCount,
                                 kMaxMoneyCount - 1,
                                 kMaxMoneyCount - 2,
                                 -kMaxMoneyCount,
                                 -kMaxMoneyCount + 1};
  for (const std::int64_t count : counts) {
    TFRDC_CashInCome command;
    command.Summ = count;
    const auto copy = ThroughRecord(command);
    EXPECT_EQ(static_cast<TFRDC_CashInCome&>(*copy).Summ, count) << count;
  }
  // Beyond the range a count would not come back whole: the record is not written.
  for (const std::int64_t count :
       {kMaxMoneyCount + 1, -kMaxMoneyCount - 1, std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min()}) {
    TFRDC_CashInCome command;
    command.Summ = count;
    // The smallest 64-bit integer has no positive counterpart, so a range check that negates the
    // count would overflow on it. The write must raise for it as for the other three values.
    EXPECT_THROW(TCellHolder(command.WriteToRecord()), std::exception) << count;
  }
}

TEST_F(AdapterCommandTest, MoneyReadsTheNearestCountWithTiesToEven) {
  struct Case {
    long double stored;
    std::int64_t count;
  };
  // The ties are real ones: 0.03125 and 0.09375 are sums of powers of two, so the stored value is
  // exact and times 10000 gives exactly 312.5 and 937.5. The last two cases are 0.4 and 0.6 of a
  // count, which round to 0 and 1.
  const Case cases[] = {
      {12.3456L, 123456},
      {0.03125L, 312},    // 312.5: down to even
      {0.09375L, 938},    // 937.5: up to even
      {-0.03125L, -312},
      {-0.09375L, -938},
      {0.00004L, 0},
      {0.00006L, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MoneyFromRecordFloat(c.stored), c.count) << static_cast<double>(c.stored);
  }
}

TEST_F(AdapterCommandTest, MoneyThatIsNoNumberOrOutsideTheCountIsAReadError) {
  // A NaN compares false with everything, so a test of the form "greater than the limit" would let
  // it pass. The values from 2^63 / 10000 upward matter because converting a floating number that
  // does not fit the integer type is undefined in C++; the range has to be checked before the
  // conversion.
  const long double bad[] = {std::numeric_limits<long double>::quiet_NaN(),
                             std::numeric_limits<long double>::infinity(),
                             -std::numeric_limits<long double>::infinity(),
                             461168601842738.7904L,  // 2^62 / 10000
                             -461168601842738.7904L,
                             922337203685477.5808L,  // 2^63 / 10000
                             -922337203685477.5809L, 1e30L};
  for (const long double value : bad) {
    EXPECT_THROW(MoneyFromRecordFloat(value), std::exception) << static_cast<double>(value);
    // And in a record: the command's field is refused.
    TObjMaker maker(TObjMaker::CreateNew);
    // The result code is valid, so that the amount in the child node is what the reader stumbles
    // over.
    maker.WriteInteger(1, 0);
    maker.EnterChild(3);
    maker.SetCellAt(1, FloatToCell(0xFF, value));
    maker.LeaveChild();
    const TCellHolder record(maker.DetachTree(true));
    TFRDC_CashInCome command;
    EXPECT_THROW(command.ReadFromRecord(record.get()), std::exception);
  }
}

// Every class of the registry, filled with values unlike the defaults, survives a record write
// and read; an equal record is the proof that every field came back.
TEST_F(AdapterCommandTest, EveryCommandClassRoundTripsThroughItsRecord) {
  // A new command class changes this number, and the same number is expected in the registry tests
  // further down.
  ASSERT_EQ(TkraCommands().Count(), 30);
  // Sets every field the visitor shows to a value of its number.
  class TFiller : public TCommandFields {
   public:
    void Integer(int n, std::int32_t& v) override { v = -1000 * n - 7; }
    void Boolean(int n, bool& v) override { v = n % 2 == 1; }
    void Money(int n, std::int64_t& v) override { v = 123456 * n - 1; }
    // Multiples of one eighth are exact in binary, so no rounding can hide or cause a difference.
    void Float(int n, double& v) override { v = 0.125 * n; }
    void Text(int n, std::string& v) override { v = "строка " + std::to_string(n); }
    // Day 28 exists in every month, so each month number gives a valid date; field 12 wraps round
    // to January.
    void Date(int n, TDateTime& v) override { v = plat::EncodeDate(2026, 1 + n % 12, 28); }
    // Whole seconds only, because the record keeps a time as hours, minutes and seconds and would
    // drop a finer part.
    void Time(int n, TDateTime& v) override { v = plat::EncodeTime(n % 24, 59, 58, 0); }
    int Count = 0;
  };
  for (int i = 0; i < TkraCommands().Count(); ++i) {
    const TClass commandClass = TkraCommands().ClassAt(i);
    auto command = commandClass->CreateAs<TKRAdapterCommand>();
    TFiller filler;
    // Fields hands the visitor references to the command's own members, so the filler changes the
    // command in place.
    command->Fields(filler);
    command->SetResultCode(i);
    command->SetResultText("текст " + std::to_string(i));
    auto copy = ThroughRecord(*command);
    EXPECT_EQ(RecordBytes(*copy), RecordBytes(*command)) << commandClass->ClassName();
    EXPECT_EQ(copy->ResultCode(), i);
  }
}

TEST_F(AdapterCommandTest, FieldsOfAnotherKindAreRefused) {
  struct Case {
    const char* what;
    std::function<void(TObjMaker&)> write;  // into the parameter node of a TFRDC_SALE
  };
  // Inside the parameter node the price is field 1, the quantity 2, the department 3, the text 4,
  // and field 6 is a tax. The reader does not convert between kinds, even where nothing would be
  // lost, as with the float 1 for a department.
  const std::vector<Case> cases = {
      {"price as an integer", [](TObjMaker& m) { m.WriteInteger(1, 5); }},
      {"quantity as a text", [](TObjMaker& m) { m.WriteString(2, "1"); }},
      {"department as a float", [](TObjMaker& m) { m.WriteFloat(3, 1); }},
      {"text as an integer", [](TObjMaker& m) { m.WriteInteger(4, 1); }},
      {"quantity not a number",
       [](TObjMaker& m) {
         // Here the kind is right and only the value is wrong: a float field checks for NaN as
         // well as for its kind.
         m.SetCellAt(2, FloatToCell(0xFF, std::numeric_limits<long double>::quiet_NaN()));
       }},
      {"tax as a Boolean", [](TObjMaker& m) { m.WriteBoolean(6, true); }},
  };
  for (const Case& c : cases) {
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteInteger(1, 0);
    maker.EnterChild(3);
    c.write(maker);
    maker.LeaveChild();
    const TCellHolder record(maker.DetachTree(true));
    TFRDC_SALE command;
    EXPECT_THROW(command.ReadFromRecord(record.get()), std::exception) << c.what;
  }
}

TEST_F(AdapterCommandTest, DatesAndTimesTravelInFixedFormats) {
  TFRDC_GetDateTime command;
  // Day, month, hour, minute and second are all below ten, so the expected texts also prove the
  // leading zeros.
  command.Date = plat::EncodeDate(2026, 3, 5);
  command.Time = plat::EncodeTime(7, 8, 9, 0);
  const TCellHolder record(command.WriteToRecord());
  TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
  maker.EnterChild(3);
  EXPECT_EQ(maker.ReadString(1), "05.03.2026");
  EXPECT_EQ(maker.ReadString(2), "07:08:09");
  maker.LeaveChild();

  // A text that is no date in that format is a read error.
  for (const char* text : {"2026-03-05", "32.01.2026", "дата", ""}) {
    TObjMaker bad(TObjMaker::CreateNew);
    bad.EnterChild(3);
    // The first text is a real date in another order and the second has the right shape but an
    // impossible day, so both the format and the calendar are checked.
    bad.WriteString(1, text);
    bad.LeaveChild();
    const TCellHolder badRecord(bad.DetachTree(true));
    TFRDC_SetDate setDate;
    EXPECT_THROW(setDate.ReadFromRecord(badRecord.get()), std::exception) << text;
  }
}

// --- The command list -------------------------------------------------------------------------

using AdapterCommandsTest = DevicesTest;

TEST_F(AdapterCommandsTest, EmptyListWritesNoFieldsAndReadsBackEmpty) {
  TKRAdapterCommands list;
  EXPECT_EQ(list.GetCount(), 0);
  const TCellHolder record(list.WriteToRecord());
  TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
  EXPECT_EQ(maker.ChildCount(0), 0);
  TKRAdapterCommands back;
  // The receiving list starts with one command, so the count of 0 after reading shows that the old
  // contents are replaced and not added to.
  back.AddCommand(std::make_unique<TFRDC_Beep>());
  back.ReadFromRecord(record.get());
  EXPECT_EQ(back.GetCount(), 0);
}

TEST_F(AdapterCommandsTest, ListRecordHoldsClassNamesAndCommandRecordsInPairs) {
  TKRAdapterCommands list;
  list.AddCommand(std::make_unique<TFRDC_Connect>(2, 6, 100, "host"));
  list.AddCommand(std::make_unique<TFRDC_Salecheque>(1, 10000, 1, 10000, "Хлеб", "", "", "", 0));
  list.AddCommand(std::make_unique<TFRDC_PrintWideString>());
  const TCellHolder record(list.WriteToRecord());
  TObjMaker maker(TObjMaker::CreateOn, record.get(), false);
  // Three commands take six fields: command k has its class name in field 2k - 1 and its record in
  // field 2k, so the third one sits in fields 5 and 6.
  ASSERT_EQ(maker.ChildCount(0), 6);
  EXPECT_EQ(maker.ReadString(1), "TFRDC_Connect");
  EXPECT_EQ(maker.ReadString(3), "TFRDC_Salecheque");
  EXPECT_EQ(maker.ReadString(5), "TFRDC_PrintWideString");
  EXPECT_EQ(CellKind(maker.CellAt(2)), kCellTree);

  TKRAdapterCommands back;
  back.ReadFromRecord(record.get());
  ASSERT_EQ(back.GetCount(), 3);
  // Commands are counted from 1. Comparing the addresses of the class descriptions proves the
  // exact class, which a successful cast to a base would not.
  EXPECT_EQ(&back.GetCommandAt(3)->ClassType(), &TFRDC_PrintWideString::ClassInfo());
  EXPECT_EQ(static_cast<TFRDC_Connect*>(back.GetCommandAt(1))->Port, 2);
  // The host text is not part of the record.
  EXPECT_EQ(static_cast<TFRDC_Connect*>(back.GetCommandAt(1))->Host, "");
}

TEST_F(AdapterCommandsTest, TrailingOddFieldIsIgnored) {
  TKRAdapterCommands list;
  list.AddCommand(std::make_unique<TFRDC_Beep>());
  list.AddCommand(std::make_unique<TFRDC_CUTCHEQUE>());
  const TCellHolder record(list.WriteToRecord());
  // The maker changes and owns a copy, while the holder above goes on owning the original record.
  TObjMaker maker(TObjMaker::CreateOn, CopyCell(record.get()), true);
  // Field 5 is a class name with no record in field 6 after it. Five fields make two whole pairs,
  // and the name left over is not even an error.
  maker.WriteString(5, "TFRDC_Beep");
  const TCellHolder odd(maker.DetachTree(true));
  TKRAdapterCommands back;
  back.ReadFromRecord(odd.get());
  EXPECT_EQ(back.GetCount(), 2);
}

// A damaged list record raises; the commands before the damage stay, the failing one is freed
// (the address sanitizer watches the freeing).
TEST_F(AdapterCommandsTest, DamagedListRecordsRaiseAndKeepTheCommandsBefore) {
  // Each case spoils fields 3 or 4, the second pair, and leaves the first pair sound, so exactly
  // one command should have been read when the error comes.
  struct Case {
    const char* what;
    std::function<void(TObjMaker&)> damage;  // the second pair of a two-command record
    const char* message;                     // a part of the error's text
  };
  const std::vector<Case> cases = {
      {"unknown class", [](TObjMaker& m) { m.WriteString(3, "TFRDC_Unknown"); },
       "TFRDC_Unknown"},
      {"class outside the registry",
       [](TObjMaker& m) { m.WriteString(3, "TKRAdapterCommand"); }, "TKRAdapterCommand"},
      {"class name not a text", [](TObjMaker& m) { m.WriteInteger(3, 1); }, "строка"},
      {"command record not a record", [](TObjMaker& m) { m.WriteString(4, "x"); },
       "запись команды"},
      {"result code not an integer",
       [](TObjMaker& m) {
         // A new record replaces the second command's whole record; its result code is a text
         // although it looks like a number.
         TObjMaker inner(TObjMaker::CreateNew);
         inner.WriteString(1, "0");
         m.SetCellAt(4, inner.DetachTree(true));
       },
       "целое"},
      {"own fields not a node",
       [](TObjMaker& m) {
         // The result code is valid here, so the reader gets as far as field 3, where it finds a
         // text instead of a child node.
         TObjMaker inner(TObjMaker::CreateNew);
         inner.WriteInteger(1, 0);
         inner.WriteString(3, "поля");
         m.SetCellAt(4, inner.DetachTree(true));
       },
       "узел"},
  };
  for (const Case& c : cases) {
    TKRAdapterCommands list;
    list.AddCommand(std::make_unique<TFRDC_Beep>());
    list.AddCommand(std::make_unique<TFRDC_SALE>());
    const TCellHolder record(list.WriteToRecord());
    TObjMaker maker(TObjMaker::CreateOn, CopyCell(record.get()), true);
    c.damage(maker);
    const TCellHolder damaged(maker.DetachTree(true));
    TKRAdapterCommands back;
    try {
      back.ReadFromRecord(damaged.get());
      // This records the failure without leaving the loop, so the remaining cases still run.
      ADD_FAILURE() << c.what << ": no error";
    } catch (const plat::Exception& e) {
      EXPECT_NE(e.Message.find(c.message), std::string::npos) << c.what << ": " << e.Message;
    }
    // The second command must not be in the list even when its object was already made and only
    // its fields failed to read.
    EXPECT_EQ(back.GetCount(), 1) << c.what;
  }
}

TEST_F(AdapterCommandsTest, UnknownClassGivesTheRegistrysError) {
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(1, "TFRDC_Nothing");
  maker.SetCellAt(2, TFRDC_Beep().WriteToRecord());
  const TCellHolder record(maker.DetachTree(true));
  TKRAdapterCommands list;
  try {
    list.ReadFromRecord(record.get());
    ADD_FAILURE() << "no error";
  } catch (const plat::Exception& e) {
    // The whole text is compared here, while the damage cases look for a fragment: the registry's
    // message reaches the caller of the list unchanged.
    EXPECT_EQ(e.Message, "Класс \"TFRDC_Nothing\" не зарегистрирован");
  }
}

TEST_F(AdapterCommandsTest, TooManyCommandsAreRefusedBeforeAnyIsMade) {
  // Every pair in this record is valid by itself, and there is one more than permitted, so only
  // the number of commands can cause the refusal. The empty list at the end shows that the check
  // comes before the first command is added.
  TObjMaker maker(TObjMaker::CreateNew);
  const TCellHolder beep(TFRDC_Beep().WriteToRecord());
  for (int i = 1; i <= kMaxAdapterCommands + 1; ++i) {
    maker.WriteString(2 * i - 1, "TFRDC_Beep");
    // Each field needs a record of its own, so the single Beep record is copied for every pair.
    maker.SetCellAt(2 * i, CopyCell(beep.get()));
  }
  const TCellHolder record(maker.DetachTree(true));
  TKRAdapterCommands list;
  EXPECT_THROW(list.ReadFromRecord(record.get()), std::exception);
  EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(AdapterCommandsTest, DeviceExchangeCarriesTheListThroughItsInterfaces) {
  TKRAdapterCommands list;
  list.AddCommand(std::make_unique<TFRDC_SetPassword>(30));
  list.AddCommand(std::make_unique<TFRDC_CashInCome>());
  const TCellHolder record(DeviceCommandsToRecord(list));
  // The caller need not know the concrete list class: any command can create an empty list of the
  // kind it belongs to, and the record is read into that.
  std::unique_ptr<TDeviceCommandList> back = list.GetCommand(1)->NewList();
  DeviceCommandsFromRecord(*back, record.get());
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_EQ(static_cast<TFRDC_SetPassword*>(back->GetCommand(1))->Password, 30);
  // A command of another kind cannot join the list.
  EXPECT_THROW(back->Add(std::unique_ptr<TDeviceCommand>()), std::exception);
}

// --- Registries and the base adapter ----------------------------------------------------------

using AdapterRegistryTest = DevicesTest;

TEST_F(AdapterRegistryTest, RegistriesHoldTheAdapterAndTheThirtyCommands) {
  EXPECT_EQ(TkrAdapters().Count(), 1);
  EXPECT_EQ(TkrAdapters().FindClass("TkrShtrihMFrkAdapter")->ClassName(), "TkrShtrihMFrkAdapter");
  EXPECT_EQ(TkraCommands().Count(), 30);
  for (const char* name : {"TFRDC_Beep", "TFRDC_Salecheque", "TFRDC_SMENAREPWITHGASHENIE",
                           "TFRDC_PrintWideString", "TFRDC_ModeInfo", "TFRDC_Connect"}) {
    EXPECT_EQ(TkraCommands().FindClass(name)->ClassName(), name);
  }
}

TEST_F(AdapterRegistryTest, RegistriesRefuseClassesOutsideTheirBase) {
  // Each registry accepts descendants of its own base class only. The third attempt has the right
  // base but is a duplicate, which is refused too, and the unchanged count shows that a refused
  // class leaves nothing behind.
  EXPECT_THROW(TkraCommands().RegisterClass(&TKRAdapterCustom::ClassInfo()), std::exception);
  EXPECT_THROW(TkrAdapters().RegisterClass(&TFRDC_Beep::ClassInfo()), std::exception);
  EXPECT_THROW(TkraCommands().RegisterClass(&TFRDC_Beep::ClassInfo()), std::exception);
  EXPECT_EQ(TkraCommands().Count(), 30);
}

TEST_F(AdapterRegistryTest, BaseAdapterExecutesEveryCommandWithZero) {
  TKRAdapterCustom adapter;
  // Until a command has been executed the adapter's last result is -1, the same mark a new command
  // carries. Execute then stores one code in both places.
  EXPECT_EQ(adapter.LastResult(), -1);
  TFRDC_Salecheque command;
  EXPECT_EQ(adapter.Execute(command), 0);
  EXPECT_EQ(command.ResultCode(), 0);
  EXPECT_TRUE(command.Succeeded());
  EXPECT_EQ(adapter.LastResult(), 0);
  std::string kind;
  adapter.GetKindName(kind);
  EXPECT_EQ(kind, "Custom");
  // The text is filled beforehand to show that the base adapter leaves the caller's string alone
  // here, whereas GetKindName overwrites its argument.
  std::string info = "как было";
  adapter.GetDeviceInfo(info);
  EXPECT_EQ(info, "как было");
}

TEST_F(AdapterRegistryTest, FailingExecuteKeepsTheCommandsCodeAndFreesOnExecuteAndFree) {
  // ExecuteCommand is the step a concrete adapter overrides; Execute surrounds it and stores the
  // code. Raising from the inner step shows what Execute leaves untouched.
  class TFailing : public TKRAdapterCustom {
   public:
    std::int32_t ExecuteCommand(TKRAdapterCommand&) override {
      throw plat::Exception("сбой");
    }
  };
  TFailing adapter;
  TFRDC_Beep command;
  // 5 is neither the initial -1 nor the success code 0, so both a reset and an overwrite would be
  // seen.
  command.SetResultCode(5);
  EXPECT_THROW(adapter.Execute(command), plat::Exception);
  EXPECT_EQ(command.ResultCode(), 5);
  EXPECT_EQ(adapter.LastResult(), -1);
  // The command is freed whatever happened (the leak checker would see it otherwise).
  EXPECT_THROW(adapter.ExecuteAndFree(std::make_unique<TFRDC_Beep>()), plat::Exception);
}

}  // namespace
}  // namespace kr
