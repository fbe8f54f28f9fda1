// The driver command layer: selecting the device kind, each code's steps on the control, the
// checked cast of a code against its class, and the XML attributes of the commands.
#include "devices/commands/fr_driver.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devices_fixture.h"
#include "platform/datetime.h"
#include "platform/xml.h"
#include "support/text_print.h"

namespace kr::frdriver {
namespace {

using test::TFakeDrvFR;
using Log = std::vector<std::string>;

// A command of a code without a class of its own here.
class TCodeOnly : public TFRDriverCommand {
 public:
  KR_CLASS(TCodeOnly, TFRDriverCommand)
  explicit TCodeOnly(std::int32_t code = 0) : FCode(code) {}
  // The driver picks its steps by this value, so one class can stand for a code whose steps need
  // no fields. For a code whose steps cast the command to its own class, the same object is a
  // mismatch, which the checked-cast test relies on.
  std::int32_t GetCode() const override { return FCode; }

 private:
  std::int32_t FCode;
};

// Code 20 prints as code 7 does, through the wide print.
class TWidePrint : public TFRDC_PRINTSTRING {
 public:
  // Deriving from the print class lets the cast in code 20's steps succeed; only the code differs,
  // and with it the method invoked, PrintWideString.
  KR_CLASS(TWidePrint, TFRDC_PRINTSTRING)
  std::int32_t GetCode() const override { return 20; }
};

// Codes is copied into the fake control when a kind is selected. A test that scripts an answer
// before that fills Codes first and then calls Select(); afterwards it must change Fake->Codes.
class FRDriverTest : public test::DevicesTest {
 protected:
  // A driver whose kind 0 makes a register driver over a fake control.
  void SetUp() override {
    // The factory runs at each accepted selection, not here, so after SetUp there is no device
    // driver and Fake is still null.
    Driver = std::make_unique<TFRDriver>([this] {
      auto fake = std::make_unique<TFakeDrvFR>();
      // The raw pointer is taken before the move hands ownership to the register driver. It is
      // valid only while that driver lives, and a new selection points Fake at the new control.
      Fake = fake.get();
      Fake->Codes = Codes;
      ++Made;
      return std::make_unique<TShtrihMFRKDriver>(std::move(fake));
    });
  }
  // A failed ASSERT leaves only this helper, not the calling test, which would then go on with a
  // null Fake.
  void Select() {
    TFRDC_SelectKind select(0);
    ASSERT_EQ(Driver->Execute(select), 0);
  }

  std::map<int, std::int32_t> Codes;
  // Not owned. Null means the factory has not run yet.
  TFakeDrvFR* Fake = nullptr;
  int Made = 0;
  // As the last member it is destroyed first, while the members its factory reaches through this
  // still exist.
  std::unique_ptr<TFRDriver> Driver;
};

TEST_F(FRDriverTest, SelectingTheKindMakesTheDeviceDriverWithoutTouchingTheControl) {
  TFRDC_SelectKind select(0);
  EXPECT_EQ(Driver->Execute(select), 0);
  EXPECT_EQ(select.ResultCode, 0);
  EXPECT_EQ(Driver->LastResult, 0);
  ASSERT_NE(Fake, nullptr);
  // Selection skips even the ResultText read that ends the other commands, so the new control's
  // log must be empty.
  EXPECT_TRUE(Fake->Log.empty());
  // A second selection replaces the driver by a new one.
  TFRDC_SelectKind again(0);
  Driver->Execute(again);
  // The same kind selected twice still runs the factory twice; the existing device driver is not
  // reused.
  EXPECT_EQ(Made, 2);
}

TEST_F(FRDriverTest, AnotherKindIsOutOfRangeAndChangesNothing) {
  Select();
  // Comparing the pointer as well as Made matters: Made alone would stay 1 even if the failed
  // selection had dropped the adapter.
  TFRAdapter* before = Driver->Adapter();
  TFRDC_SelectKind select(1);
  EXPECT_THROW_MSG(Driver->Execute(select), plat::Exception, "CASE OUT OF RANGE: ACommand");
  EXPECT_EQ(select.ResultCode, -1);
  // The successful Select() left 0 here, so -1 shows that the failed call recorded its own result
  // before the exception went out.
  EXPECT_EQ(Driver->LastResult, -1);
  EXPECT_EQ(Driver->Adapter(), before);
  EXPECT_EQ(Made, 1);
}

TEST_F(FRDriverTest, CommandBeforeAnyKindIsAClearError) {
  // No Select() here: the driver has nothing to pass the command to and must throw instead of
  // using a missing adapter.
  TFRDC_WorkTest test;
  EXPECT_THROW_MSG(Driver->Execute(test), plat::Exception, kNoDeviceKindText);
  EXPECT_EQ(test.ResultCode, -1);
}

// Each code's steps on the control, in order, after which the result text is read.
TEST_F(FRDriverTest, EachCodeTouchesItsPropertiesAndMethodsInOrder) {
  Select();
  struct Case {
    // A function makes the command because a unique_ptr cannot be copied out of the initializer
    // list below, while a std::function can.
    std::function<std::unique_ptr<TFRDriverCommand>()> make;
    Log steps;  // before "?ResultText"
  };
  auto code = [](int c) { return [c] { return std::unique_ptr<TFRDriverCommand>(new TCodeOnly(c)); }; };
  // The argument serves only to name a type: it is taken by value, so decltype(tag) is the plain
  // class, and each call makes a new default command of it.
  auto plain = [](auto tag) {
    return [] { return std::unique_ptr<TFRDriverCommand>(new decltype(tag)()); };
  };
  // Integers are logged as they are and doubles with six decimals, so a quantity of 2 reads
  // 2.000000. Order matters: properties are set before the method that uses them, and results are
  // read after it. The print and sale steps also set StringForPrinting again after printing. The
  // fourth argument of TFRDC_Connect does not reach the control.
  const std::vector<Case> cases = {
      {code(2), {"Beep"}},
      {plain(TFRDC_SmenaRep()), {"SmenaRep"}},
      {plain(TFRDC_SMENAREPWITHGASHENIE()), {"SmenaRepWithGashenie"}},
      {code(5), {"DocRepeat"}},
      {code(6), {"CutCheque"}},
      {[] { return std::make_unique<TFRDC_PRINTSTRING>("Спасибо", true, false); },
       {"UseReceiptRibbon=1", "UseJournalRibbon=0", "StringForPrinting=Спасибо", "PrintString",
        "StringForPrinting="}},
      {plain(TFRDC_CHEQUEOPEN()), {"ChequeOpen"}},
      {plain(TFRDC_CHEQUECLOSE()),
       {"ChequeClose", "?Date", "?Time", "?KPKSequenceNumber", "?KPKValue",
        "?LastDocumentNumber", "?EKLZNumberText"}},
      {[] { return std::make_unique<TFRDC_SALE>(3, 255000, 2, 600000, "Хлеб", 1, 2, 3, 4); },
       {"Summ1=600000", "Price=255000", "Quantity=2.000000", "Department=3", "Tax1=1", "Tax2=2",
        "Tax3=3", "Tax4=4", "StringForPrinting=Хлеб", "Sale", "StringForPrinting="}},
      {code(11), {"PrintDepartmentReport"}},
      {code(12), {"PrintTaxReport"}},
      {code(13), {"PrintOperationReg"}},
      {plain(TFRDC_CancelCheck()), {"CancelCheck"}},
      {plain(TFRDC_SysAdminCancelCheck()), {"SysAdminCancelCheck"}},
      {[] {
         // The concrete type is kept until the fields are set; std::function converts the returned
         // pointer to the base one.
         auto c = std::make_unique<TFRDC_CashInCome>();
         // Money is a whole number of ten-thousandths, so 123456 means 12.3456; the control gets
         // the unscaled integer.
         c->Summ = 123456;
         return c;
       },
       {"Summ1=123456", "CashInCome"}},
      {[] {
         auto c = std::make_unique<TFRDC_SetDate>();
         c->Date = 40000;
         return c;
       },
       {"Date=40000.000000", "SetDate"}},
      {[] {
         auto c = std::make_unique<TFRDC_SetTime>();
         // Times are fractions of a day: 0.5 is noon.
         c->Time = 0.5;
         return c;
       },
       {"Time=0.500000", "SetTime"}},
      {plain(TFRDC_ContinuePrint()), {"ContinuePrint"}},
      {plain(TWidePrint()), {"UseReceiptRibbon=0", "UseJournalRibbon=0", "StringForPrinting=",
                  "PrintWideString", "StringForPrinting="}},
      {[] {
         auto c = std::make_unique<TFRDC_PrintDocumentTitle>();
         c->DocumentNumber = 7;
         c->DocumentName = "Акт";
         return c;
       },
       {"DocumentNumber=7", "DocumentName=Акт", "PrintDocumentTitle"}},
      {[] {
         auto c = std::make_unique<TFRDC_FeedDocument>();
         c->StringQuantity = 3;
         // UseReceiptRibbon is left alone and still appears as 0 in the steps: both flags are sent
         // each time, so a value from an earlier command cannot linger in the control.
         c->UseJournalRibbon = true;
         return c;
       },
       {"StringQuantity=3", "UseReceiptRibbon=0", "UseJournalRibbon=1", "FeedDocument"}},
      {[] {
         auto c = std::make_unique<TFRDC_PrintBarcode>();
         c->Barcode = "4600000000001";
         return c;
       },
       {"BarCode=4600000000001", "PrintBarcode"}},
      {code(24), {"StopEKLZDocumentPrinting"}},
      {[] { return std::make_unique<TFRDC_SetPassword>(30); }, {"Password=30"}},
      {plain(TFRDC_GetEKLZResultCode()), {"?EKLZResultCode"}},
      {plain(TFRDC_WorkTest()), {"Connect", "WorkTestRequest"}},
      {plain(TFRDC_GetDateTime()), {"?Date", "?Time"}},
      {[] { return std::make_unique<TFRDC_Connect>(2, 6, 100, "ignored"); },
       {"ComNumber=2", "BaudRate=6", "Timeout=100", "Connect"}},
      {code(31), {}},
  };
  // All cases share one driver and one control. Property values carry over between them, but the
  // log shows calls only, so the cases stay independent once it is cleared.
  for (const Case& c : cases) {
    std::unique_ptr<TFRDriverCommand> command = c.make();
    // The code is part of the trace because several cases share the class TCodeOnly.
    SCOPED_TRACE(command->ClassType().ClassName() + " " + std::to_string(command->GetCode()));
    Fake->Log.clear();
    EXPECT_EQ(Driver->Execute(*command), 0);
    Log expected = c.steps;
    // Each command ends with this read. For code 31 it is the whole log: a code with no steps is
    // no error and answers 0.
    expected.push_back("?ResultText");
    EXPECT_EQ(Fake->Log, expected);
    EXPECT_EQ(command->ResultCode, 0);
  }
}

TEST_F(FRDriverTest, ResultsComeFromTheControl) {
  Select();
  // 0x4B is 75 in decimal, which is how the fake writes it into its result text, hence the text
  // expected below.
  Fake->Codes[frdrv::kChequeClose] = 0x4B;
  // The maps are filled directly, not through the setters, so the control holds these values as if
  // the register had produced them.
  Fake->Ints[frdrv::kLastDocumentNumber] = 12;
  Fake->Ints[frdrv::kKPKSequenceNumber] = 5;
  Fake->Ints[frdrv::kKPKValue] = 105000;
  Fake->Floats[frdrv::kDate] = 45000;
  Fake->Floats[frdrv::kTime] = 0.25;
  Fake->Texts[frdrv::kEKLZNumberText] = "ЭКЛЗ-1";
  TFRDC_CHEQUECLOSE close;
  // A failed close still has its results read.
  EXPECT_EQ(Driver->Execute(close), 0x4B);
  EXPECT_EQ(close.ResultCode, 0x4B);
  EXPECT_TEXT_EQ("Ошибка 75", close.ResultText);
  EXPECT_EQ(close.ResDocumentNumber, 12);
  EXPECT_EQ(close.ResKPKNumber, 5);
  EXPECT_EQ(close.ResKPKDocumentResult, 105000);
  EXPECT_EQ(close.ResKPKDate, 45000);
  EXPECT_EQ(close.ResKPKTime, 0.25);
  EXPECT_TEXT_EQ("ЭКЛЗ-1", close.ResEKLZNumber);
  Fake->Ints[frdrv::kEKLZResultCode] = 9;
  TFRDC_GetEKLZResultCode eklz;
  // This command invokes no method, so the close's failing code does not carry over into its
  // result.
  EXPECT_EQ(Driver->Execute(eklz), 0);
  EXPECT_EQ(eklz.EKLZResultCode, 9);
}

TEST_F(FRDriverTest, WorkTestAnswersAFailedConnectionWithoutTheRequest) {
  // Must come before Select(), which copies Codes into the new control.
  Codes[frdrv::kConnect] = -1;
  Select();
  TFRDC_WorkTest test;
  EXPECT_EQ(Driver->Execute(test), -1);
  // Methods() drops property entries, so the closing ResultText read does not count.
  // WorkTestRequest would show here if the failed connection did not stop the command.
  EXPECT_EQ(Fake->Methods(), Log({"Connect"}));
}

TEST_F(FRDriverTest, ReadingCommandsAnswerZeroWhateverTheControlSays) {
  // Set before Select() so that the new control gets the codes. By the step table, three of the
  // four commands below invoke no method, so the scripted 2 can matter only to TFRDC_ModeInfo,
  // which must not pass it on.
  for (int slot : {frdrv::kConnect, frdrv::kStatusRequest, frdrv::kWorkTestRequest}) Codes[slot] = 2;
  Select();
  std::vector<std::unique_ptr<TFRDriverCommand>> commands;
  commands.push_back(std::make_unique<TFRDC_SetPassword>(1));
  commands.push_back(std::make_unique<TFRDC_GetEKLZResultCode>());
  commands.push_back(std::make_unique<TFRDC_GetDateTime>());
  commands.push_back(std::make_unique<TFRDC_ModeInfo>());
  for (auto& command : commands) {
    SCOPED_TRACE(command->ClassType().ClassName());
    EXPECT_EQ(Driver->Execute(*command), 0);
  }
}

TEST_F(FRDriverTest, CodeThatDoesNotMatchItsClassIsTheCheckedCastError) {
  Select();
  // These codes work on fields of their own command class, so their steps cast the command first.
  // Codes such as 2 or 5, which only call a method, accept any class and are not listed.
  for (int code : {7, 9, 10, 16, 17, 18, 21, 22, 23, 25, 26, 28, 29, 30}) {
    SCOPED_TRACE(code);
    TCodeOnly wrong(code);
    EXPECT_THROW_MSG(Driver->Execute(wrong), plat::Exception, "Invalid class typecast");
    // The exception does not leave a success code behind in the command.
    EXPECT_EQ(wrong.ResultCode, -1);
    // The result text is the control's even so.
    EXPECT_TEXT_EQ(Fake->Texts[frdrv::kResultText], wrong.ResultText);
  }
}

TEST_F(FRDriverTest, ControlErrorsPassOnWithTheResultTextSet) {
  Select();
  // The fake throws before it writes its own result text, so this one survives and shows that the
  // text is read on the exception path too.
  Fake->Texts[frdrv::kResultText] = "до сбоя";
  Fake->Throwing.insert(frdrv::kChequeOpen);
  TFRDC_CHEQUEOPEN open;
  EXPECT_THROW_MSG(Driver->Execute(open), plat::Exception, "сбой драйвера");
  EXPECT_TEXT_EQ("до сбоя", open.ResultText);
  EXPECT_EQ(Driver->LastResult, -1);
}

TEST(FRDriverCommandTest, SaleConstructorSetsTheFieldsInOrder) {
  // The first four arguments differ from each other, as do the four taxes, so a swap within either
  // group would show up below.
  const TFRDC_SALE sale(4, 10, 1.5, 15, "Молоко", 1, 2, 3, 4);
  EXPECT_EQ(sale.Department, 4);
  EXPECT_EQ(sale.Price, 10);
  EXPECT_EQ(sale.Quantity, 1.5);
  EXPECT_EQ(sale.Summ, 15);
  EXPECT_TEXT_EQ("Молоко", sale.Str);
  EXPECT_EQ(std::vector<int>({sale.Tax1, sale.Tax2, sale.Tax3, sale.Tax4}),
            std::vector<int>({1, 2, 3, 4}));
  // A command that has not run holds -1, so it cannot be mistaken for one that succeeded with 0.
  EXPECT_EQ(TFRDC_SALE().ResultCode, -1);
}

// The document's one root element, made at first use.
plat::TXmlNode Root(plat::TXmlDocument& document) {
  // An XML document may have only one root, so a second call, such as the one for the "again"
  // element, must reuse the first.
  plat::TXmlNode root = document.DocumentElement();
  return root ? root : document.DocumentNode().AddElement("root");
}

// The attributes of an element: "name=value" in document order.
std::vector<std::string> Attributes(const plat::TXmlNode& element) {
  std::vector<std::string> list;
  // The comparison is by position, so the tests fix the order in which attributes are written, not
  // only their values.
  for (int i = 0; i < element.AttributeCount(); ++i)
    list.push_back(element.AttributeName(i) + "=" + element.AttributeValue(i));
  return list;
}

TEST(FRDriverCommandTest, ParametersTravelAsAttributesOfAnElement) {
  struct Case {
    std::function<std::unique_ptr<TFRDriverCommand>()> make;
    std::vector<std::string> attributes;
  };
  // Decimals use a comma, and money is divided by 10000: 123456 becomes 12,3456 and -50 becomes
  // -0,005, without trailing zeros. A command with no parameters, or whose only field is a result
  // such as EKLZResultCode, writes nothing.
  const std::vector<Case> cases = {
      {[] { return std::make_unique<TFRDC_SelectKind>(7); }, {"kind=7"}},
      {[] { return std::make_unique<TFRDC_PRINTSTRING>("Итог", true, false); },
       {"str=Итог", "UseReceiptRibbon=True", "UseJournalRibbon=False"}},
      {[] { return std::make_unique<TFRDC_SALE>(2, 123456, 1.5, -50, "Сыр", 1, 0, 0, 4); },
       {"Price=12,3456", "Quantity=1,5", "Department=2", "Str=Сыр", "Summ=-0,005", "Tax1=1",
        "Tax2=0", "Tax3=0", "Tax4=4"}},
      {[] {
         auto c = std::make_unique<TFRDC_CHEQUECLOSE>();
         c->ResDocumentNumber = 3;
         // 105000 / 10000 gives 10,5. ResKPKNumber is not set and is still written, as 0.
         c->ResKPKDocumentResult = 105000;
         c->ResKPKDate = plat::EncodeDate(2026, 12, 17);
         c->ResKPKTime = plat::EncodeTime(14, 5, 9, 0);
         c->ResEKLZNumber = "Э-1";
         return c;
       },
       {"ResDocumentNumber=3", "ResKPKNumber=0", "ResKPKDocumentResult=10,5",
        "ResKPKDate=17.12.2026", "ResKPKTime=14:05:09", "ResEKLZNumber=Э-1"}},
      {[] {
         auto c = std::make_unique<TFRDC_SetDate>();
         // Here one attribute carries both the day and the time, unlike the cheque's results,
         // which split them in two.
         c->Date = plat::EncodeDateTime(2026, 1, 2, 3, 4, 5, 0);
         return c;
       },
       {"Date=02.01.2026 03:04:05"}},
      {[] { return std::make_unique<TFRDC_Connect>(1, 6, 100, "host"); },
       {"Port=1", "Rate=6", "TimeOut=100"}},
      {[] { return std::make_unique<TFRDC_GetEKLZResultCode>(); }, {}},
      {[] { return std::make_unique<TFRDC_WorkTest>(); }, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<TFRDriverCommand> written = c.make();
    SCOPED_TRACE(written->ClassType().ClassName());
    plat::TXmlDocument document;
    plat::TXmlNode element = Root(document).AddElement("cmd");
    written->WriteParams(element);
    EXPECT_EQ(Attributes(element), c.attributes);
    // Read back into a fresh command, written again: the same attributes.
    std::unique_ptr<TFRDriverCommand> read = CreateDriverCommand(written->GetCode());
    ASSERT_NE(read, nullptr);
    read->ReadParams(element);
    plat::TXmlNode again = Root(document).AddElement("again");
    read->WriteParams(again);
    // Attributes are compared, not fields, so a field that is not written, like the host of
    // TFRDC_Connect, is lost in the round trip without failing here.
    EXPECT_EQ(Attributes(again), c.attributes);
  }
}

TEST(FRDriverCommandTest, DateAndTimeKeepTheDayAndTheSecond) {
  TFRDC_GetDateTime written;
  written.Date = plat::EncodeDateTime(2026, 12, 17, 23, 59, 0, 0);
  // Adds 678 milliseconds and three whole days, neither of which the hh:mm:ss attribute can carry.
  written.Time = plat::EncodeTime(13, 14, 15, 678) + 3;
  plat::TXmlDocument document;
  plat::TXmlNode element = Root(document).AddElement("cmd");
  written.WriteParams(element);
  TFRDC_GetDateTime read;
  read.ReadParams(element);
  EXPECT_EQ(read.Date, plat::EncodeDate(2026, 12, 17));
  EXPECT_EQ(plat::TimeToStr(read.Time), "13:14:15");
  // Below 1 means only the fraction of a day came back; the three days are gone.
  EXPECT_LT(read.Time, 1);
}

TEST(FRDriverCommandTest, DamagedAttributesAreRefusedByName) {
  struct Case {
    std::int32_t code;
    const char* name;
    const char* value;
    const char* message;
  };
  // The values sit just past a rule: 256 is one over the limit, 31.02.2026 is well formed but no
  // such day exists, and 99999999999 exceeds the 32-bit maximum of 2147483647. The text nan is
  // refused although common number parsers accept it. 9e30 does parse as a number, so it fails
  // later, with the range message that does not name the attribute.
  const std::vector<Case> cases = {
      {1, "kind", "256", "Атрибут \"kind\" команды ФР: ожидается целое 0..255"},
      {1, "kind", "x", "Атрибут \"kind\" команды ФР: ожидается целое 0..255"},
      {7, "UseReceiptRibbon", "yes", "Атрибут \"UseReceiptRibbon\" команды ФР: ожидается True или False"},
      {10, "Price", "12 руб", "Атрибут \"Price\" команды ФР: ожидается сумма"},
      {10, "Price", "9e30", "Сумма команды устройства вне допустимого диапазона"},
      {10, "Quantity", "nan", "Атрибут \"Quantity\" команды ФР: ожидается число"},
      {10, "Department", "99999999999", "Атрибут \"Department\" команды ФР: ожидается целое"},
      {17, "Date", "31.02.2026", "Атрибут \"Date\" команды ФР: ожидается дата и время"},
      {28, "Date", "вчера", "Атрибут \"Date\" команды ФР: ожидается дата дд.мм.гггг"},
      {28, "Time", "25:00:00", "Атрибут \"Time\" команды ФР: ожидается время чч:мм:сс"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    plat::TXmlDocument document;
    plat::TXmlNode element = Root(document).AddElement("cmd");
    // Only the damaged attribute is present. Absent ones are skipped, so the error can come from
    // this one alone.
    element.SetAttribute(c.name, c.value);
    std::unique_ptr<TFRDriverCommand> command = CreateDriverCommand(c.code);
    EXPECT_THROW_MSG(command->ReadParams(element), plat::Exception, c.message);
  }
  // Absent attributes leave the fields as they are.
  TFRDC_SALE sale(1, 2, 3, 4, "Хлеб", 5, 6, 7, 8);
  plat::TXmlDocument document;
  sale.ReadParams(Root(document).AddElement("empty"));
  EXPECT_EQ(sale.Tax4, 8);
  EXPECT_TEXT_EQ("Хлеб", sale.Str);
}

}  // namespace
}  // namespace kr::frdriver
