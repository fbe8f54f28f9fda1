/*
 * Checks which calls and property accesses the Shtrih-M adapter makes on its driver control for
 * each command, and what it brings back. The fake control keeps a log in which "Name=value" is a
 * property set, "?Name" a property read and a bare name a method call. Execute connects first,
 * then takes the steps that belong to the command's class and finally reads the result text; the
 * code and text end up in the command. A failed connection or a failing step cuts the sequence
 * short, but the result text is still read.
 */
#include "devices/adapters/shtrihm_adapter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devices/adapters/frk_commands.h"
#include "devices_fixture.h"
#include "platform/ini_file.h"

namespace kr {
namespace {

using test::TFakeDrvFR;
using Log = std::vector<std::string>;

class ShtrihMAdapterTest : public test::DevicesTest {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<TFakeDrvFR>();
    // The plain pointer is taken before the move, because afterwards the adapter owns the fake. It
    // may be used only while Adapter lives.
    Fake = fake.get();
    Adapter = std::make_unique<TkrShtrihMFrkAdapter>(std::move(fake));
  }

  TFakeDrvFR* Fake = nullptr;
  std::unique_ptr<TkrShtrihMFrkAdapter> Adapter;
};

// What each command does on the control after the connection: the properties it sets and reads
// and the methods it calls, in order. Every run ends by reading the result text.
TEST_F(ShtrihMAdapterTest, EachCommandTouchesItsPropertiesAndMethodsInOrder) {
  struct Case {
    // A function and not a finished command, so that each case makes its own with its parameters
    // already set.
    std::function<std::unique_ptr<TKRAdapterCommand>()> make;
    Log steps;  // after "Connect", before "?ResultText"
  };
  // The argument serves only to name the type. The returned function creates a default command of
  // that type, for cases that need no parameters.
  auto plain = [](auto tag) {
    return [] { return std::unique_ptr<TKRAdapterCommand>(new decltype(tag)()); };
  };
  // TFRDC_Connect, TFRDC_Salecheque and TFRDC_ModeInfo are not in this table and have tests of
  // their own. An empty step list, as for TFRDC_WorkTest, means that the connection is the whole
  // command; TFRDC_SetPassword sets a property and calls no method.
  const std::vector<Case> cases = {
      {plain(TFRDC_WorkTest()), {}},
      {plain(TFRDC_Beep()), {"Beep"}},
      {plain(TFRDC_SmenaRep()), {"SmenaRep"}},
      {plain(TFRDC_SMENAREPWITHGASHENIE()), {"SmenaRepWithGashenie"}},
      {plain(TFRDC_PrintDepartmentReport()), {"PrintDepartmentReport"}},
      {plain(TFRDC_PrintTaxReport()), {"PrintTaxReport"}},
      {plain(TFRDC_PrintOperationReg()), {"PrintOperationReg"}},
      {plain(TFRDC_DocRepeat()), {"DocRepeat"}},
      {plain(TFRDC_CancelCheck()), {"CancelCheck"}},
      {plain(TFRDC_SysAdminCancelCheck()), {"SysAdminCancelCheck"}},
      {plain(TFRDC_CUTCHEQUE()), {"CutCheque"}},
      {plain(TFRDC_CHEQUEOPEN()), {"ChequeOpen"}},
      {plain(TFRDC_ContinuePrint()), {"ContinuePrint"}},
      {plain(TFRDC_StopEKLZDocumentPrinting()), {"StopEKLZDocumentPrinting"}},
      {[] {
         auto c = std::make_unique<TFRDC_CashInCome>();
         // The amount reaches the control as the same count of ten-thousandths, without any
         // division.
         c->Summ = 123456;
         return c;
       },
       {"Summ1=123456", "CashInCome"}},
      {[] {
         auto c = std::make_unique<TFRDC_PRINTSTRING>();
         c->Text = "Спасибо";
         // Only one ribbon is chosen, yet both properties are sent, because the control would
         // otherwise keep the setting of an earlier command. The text is emptied after the print
         // for the same reason.
         c->UseReceiptRibbon = true;
         return c;
       },
       {"UseReceiptRibbon=1", "UseJournalRibbon=0", "StringForPrinting=Спасибо", "PrintString",
        "StringForPrinting="}},
      {[] {
         auto c = std::make_unique<TFRDC_PrintWideString>();
         c->Text = "ИТОГ";
         c->UseJournalRibbon = true;
         return c;
       },
       {"UseReceiptRibbon=0", "UseJournalRibbon=1", "StringForPrinting=ИТОГ", "PrintWideString",
        "StringForPrinting="}},
      {plain(TFRDC_CHEQUECLOSE()),
       {"ChequeClose", "?Date", "?Time", "?KPKSequenceNumber", "?KPKValue",
        "?LastDocumentNumber", "?EKLZNumberText"}},
      {[] {
         auto c = std::make_unique<TFRDC_SALE>();
         // The sum is passed on as given and not worked out: 25.5 times 2.5 would be 63.75, but 70
         // is sent. All four taxes are set, those left at 0 too, so nothing from an earlier sale
         // remains on the control.
         c->Price = 255000;
         c->Quantity = 2.5;
         c->Department = 3;
         c->Str = "Хлеб";
         c->Summ = 700000;
         c->Tax1 = 1;
         c->Tax4 = 4;
         return c;
       },
       {"Summ1=700000", "Price=255000", "Quantity=2.500000", "Department=3", "Tax1=1", "Tax2=0",
        "Tax3=0", "Tax4=4", "StringForPrinting=Хлеб", "Sale", "StringForPrinting="}},
      {[] {
         auto c = std::make_unique<TFRDC_SetDate>();
         c->Date = 46000;
         return c;
       },
       {"Date=46000.000000", "SetDate"}},
      {[] {
         auto c = std::make_unique<TFRDC_SetTime>();
         c->Time = 0.5;
         return c;
       },
       {"Time=0.500000", "SetTime"}},
      {[] {
         auto c = std::make_unique<TFRDC_PrintDocumentTitle>();
         c->DocumentNumber = 12;
         c->DocumentName = "Накладная";
         return c;
       },
       {"DocumentNumber=12", "DocumentName=Накладная", "PrintDocumentTitle"}},
      {[] {
         auto c = std::make_unique<TFRDC_FeedDocument>();
         c->StringQuantity = 3;
         c->UseReceiptRibbon = true;
         c->UseJournalRibbon = true;
         return c;
       },
       {"StringQuantity=3", "UseReceiptRibbon=1", "UseJournalRibbon=1", "FeedDocument"}},
      {[] {
         auto c = std::make_unique<TFRDC_PrintBarcode>();
         c->Barcode = "4600000000001";
         return c;
       },
       {"BarCode=4600000000001", "PrintBarcode"}},
      {[] { return std::make_unique<TFRDC_SetPassword>(7); }, {"Password=7"}},
      {plain(TFRDC_GetEKLZResultCode()), {"?EKLZResultCode"}},
      {plain(TFRDC_GetDateTime()), {"?Date", "?Time"}},
  };
  for (const Case& c : cases) {
    // All cases share one fake, so the entries of the previous command have to go first.
    Fake->Log.clear();
    std::unique_ptr<TKRAdapterCommand> command = c.make();
    const std::string name = command->ClassType().ClassName();
    EXPECT_EQ(Adapter->Execute(*command), 0) << name;
    Log expected = {"Connect"};
    expected.insert(expected.end(), c.steps.begin(), c.steps.end());
    expected.push_back("?ResultText");
    EXPECT_EQ(Fake->Log, expected) << name;
    EXPECT_EQ(command->ResultCode(), 0) << name;
    EXPECT_EQ(command->ResultText(), "Ошибок нет") << name;
  }
}

TEST_F(ShtrihMAdapterTest, MethodCodeAndResultTextBecomeTheCommands) {
  // The fake words its error text in decimal, so the code 0x6B appears as 107.
  Fake->Codes[frdrv::kPrintString] = 0x6B;
  TFRDC_PRINTSTRING command;
  EXPECT_EQ(Adapter->Execute(command), 0x6B);
  EXPECT_EQ(command.ResultCode(), 0x6B);
  EXPECT_EQ(command.ResultText(), "Ошибка 107");
  EXPECT_EQ(Adapter->LastResult(), 0x6B);
  // The text for printing is cleared after a failed print too.
  EXPECT_EQ(Fake->Texts[frdrv::kStringForPrinting], "");
}

TEST_F(ShtrihMAdapterTest, ConnectSetsTheLinkPropertiesAndConnects) {
  TFRDC_Connect command(5, 2, 300, "касса-1");
  EXPECT_EQ(Adapter->Execute(command), 0);
  // The link properties must be set before Connect, which uses them, and there is no second
  // connection afterwards. The host name given to the command leaves no entry in the log.
  EXPECT_EQ(Fake->Log,
            (Log{"ComNumber=5", "BaudRate=2", "Timeout=300", "Connect", "?ResultText"}));
}

// A failed connection ends every command before its own steps, with the connection's code and
// text.
TEST_F(ShtrihMAdapterTest, ConnectionFailureEndsEveryCommand) {
  Fake->Codes[frdrv::kConnect] = -1;
  // The loop goes through the registry, so a newly registered command is covered without a change
  // here.
  for (int i = 0; i < TkraCommands().Count(); ++i) {
    const TClass commandClass = TkraCommands().ClassAt(i);
    // This command sets its link properties before it connects, so its log would not be the bare
    // pair expected below.
    if (commandClass == &TFRDC_Connect::ClassInfo()) continue;
    Fake->Log.clear();
    auto command = commandClass->CreateAs<TKRAdapterCommand>();
    EXPECT_EQ(Adapter->Execute(*command), -1) << commandClass->ClassName();
    EXPECT_EQ(Fake->Log, (Log{"Connect", "?ResultText"})) << commandClass->ClassName();
    EXPECT_EQ(command->ResultText(), "Ошибка -1") << commandClass->ClassName();
  }
}

TEST_F(ShtrihMAdapterTest, CommandOfAClassNotHandledAnswersMinusOneAfterConnecting) {
  class TStranger : public TKRAdapterCommand {
   public:
    KR_CLASS(TStranger, TKRAdapterCommand)
  };
  // The connection succeeds and the text read afterwards says there was no error, yet the code is
  // -1. For an unhandled class the code alone tells that nothing was done.
  TStranger command;
  EXPECT_EQ(Adapter->Execute(command), -1);
  EXPECT_EQ(Fake->Log, (Log{"Connect", "?ResultText"}));
  EXPECT_EQ(command.ResultText(), "Ошибок нет");
}

TEST_F(ShtrihMAdapterTest, RaisingControlPassesTheErrorOnWithItsResultText) {
  Fake->Throwing.insert(frdrv::kSale);
  // This text is replaced when the connection succeeds, so finding it in the command would mean
  // that the text was not taken after connecting.
  Fake->Texts[frdrv::kResultText] = "до сбоя";
  TFRDC_SALE command;
  EXPECT_THROW(Adapter->Execute(command), plat::Exception);
  // Although the call raised, the result text is still read before the error travels on; the
  // command's code stays at its initial -1.
  EXPECT_EQ(Fake->Log.back(), "?ResultText");
  EXPECT_EQ(command.ResultText(), "Ошибок нет");  // the connection's text, the last one set
  EXPECT_EQ(command.ResultCode(), -1);
}

// The sale cheque: its early returns, skipped empty lines, and the results read after the close
// whatever it answered.
TEST_F(ShtrihMAdapterTest, SaleChequeStepsAndEarlyReturns) {
  struct Case {
    const char* what;
    int failingSlot;  // 0: none
    int failingCall;  // which call of that slot fails (1-based)
    std::string line1, line2, line3;
    // Both the code the failing call answers with and the one Execute must return; 0 when nothing
    // fails.
    std::int32_t result;
    Log methods;
  };
  // With lines "a", "" and "c" there are two prints, since an empty line is skipped. A failure
  // ends the run at that call: when the second line fails, neither the third line nor ChequeClose
  // follows.
  const std::vector<Case> cases = {
      {"whole cheque", 0, 0, "a", "", "c", 0,
       {"Connect", "ChequeOpen", "Sale", "PrintString", "PrintString", "ChequeClose"}},
      {"no extra lines", 0, 0, "", "", "", 0, {"Connect", "ChequeOpen", "Sale", "ChequeClose"}},
      {"open fails", frdrv::kChequeOpen, 1, "a", "b", "c", 0x4A, {"Connect", "ChequeOpen"}},
      {"sale fails", frdrv::kSale, 1, "a", "b", "c", 0x33, {"Connect", "ChequeOpen", "Sale"}},
      {"second line fails", frdrv::kPrintString, 2, "a", "b", "c", 0x6B,
       {"Connect", "ChequeOpen", "Sale", "PrintString", "PrintString"}},
      {"close fails", frdrv::kChequeClose, 1, "", "b", "", 0x45,
       {"Connect", "ChequeOpen", "Sale", "PrintString", "ChequeClose"}},
  };
  for (const Case& c : cases) {
    // A fake that fails the n-th call of a slot.
    class TNthFails : public TFakeDrvFR {
     public:
      int Slot = 0, Call = 0, Code = 0, Seen = 0;
      std::int32_t Invoke(int slot) override {
        // The base goes first because it logs the call and sets its own result text, which would
        // otherwise overwrite the one set below.
        const std::int32_t r = TFakeDrvFR::Invoke(slot);
        // Seen grows only on calls of the chosen slot, because the left test is evaluated first.
        // With PrintString and Call 2, the first print gives 1 and passes, the second gives 2 and
        // fails.
        if (slot == Slot && ++Seen == Call) {
          Texts[frdrv::kResultText] = "сбой";
          return Code;
        }
        return r;
      }
    };
    auto fake = std::make_unique<TNthFails>();
    fake->Slot = c.failingSlot;
    fake->Call = c.failingCall;
    fake->Code = c.result;
    // The values differ from the command's defaults, so a result that was read can be told from
    // one left untouched.
    fake->Ints[frdrv::kKPKSequenceNumber] = 41;
    fake->Ints[frdrv::kKPKValue] = 123456;
    fake->Ints[frdrv::kLastDocumentNumber] = 17;
    fake->Floats[frdrv::kDate] = 46000;
    fake->Floats[frdrv::kTime] = 0.25;
    fake->Texts[frdrv::kEKLZNumberText] = "ЭКЛЗ 1";
    // The adapter owns the fake from the next line on and lives to the end of this pass, so the
    // pointer stays good for the checks.
    TNthFails* f = fake.get();
    TkrShtrihMFrkAdapter adapter(std::move(fake));
    TFRDC_Salecheque command(2, 100000, 1.5, 150000, "Молоко", c.line1, c.line2, c.line3, 0);
    EXPECT_EQ(adapter.Execute(command), c.result) << c.what;
    EXPECT_EQ(f->Methods(), c.methods) << c.what;
    // What counts is that the close was called, not that it succeeded: in the last case it answers
    // 0x45 and the results are still read.
    const bool closed = c.methods.back() == "ChequeClose";
    EXPECT_EQ(command.ResKPKNumber, closed ? 41 : 0) << c.what;
    EXPECT_EQ(command.ResKPKDocumentResult, closed ? 123456 : 0) << c.what;
    EXPECT_EQ(command.ResDocumentNumber, closed ? 17 : 0) << c.what;
    EXPECT_EQ(command.ResEKLZNumber, closed ? "ЭКЛЗ 1" : "") << c.what;
    EXPECT_DOUBLE_EQ(command.Time, closed ? 0.25 : 0) << c.what;
    EXPECT_EQ(command.ResultText(), c.result == 0 ? "Ошибок нет" : "сбой") << c.what;
    if (c.what == std::string("second line fails")) {
      // A failed extra line leaves its text on the control, unlike the separate print command,
      // which clears it after a failure too.
      EXPECT_EQ(f->Texts[frdrv::kStringForPrinting], "b");
    }
  }
}

TEST_F(ShtrihMAdapterTest, SaleChequeSetsTheSaleAndPasswordOnlyWhenGiven) {
  TFRDC_Salecheque command(2, 100000, 1.5, 150000, "Молоко", "", "", "", 0);
  ASSERT_EQ(Adapter->Execute(command), 0);
  // All three extra lines are empty here, yet both ribbons are switched on and the text is emptied
  // before the close. There is no Password entry, because 0 means that none was given.
  const Log full = {"Connect", "ChequeOpen", "Summ1=150000", "Price=100000", "Quantity=1.500000",
                    "Department=2", "Tax1=0", "Tax2=0", "Tax3=0", "Tax4=0",
                    "StringForPrinting=Молоко", "Sale", "StringForPrinting=",
                    "UseReceiptRibbon=1", "UseJournalRibbon=1", "StringForPrinting=",
                    "ChequeClose", "?Date", "?Time", "?KPKSequenceNumber", "?KPKValue",
                    "?LastDocumentNumber", "?EKLZNumberText", "?ResultText"};
  EXPECT_EQ(Fake->Log, full);

  Fake->Log.clear();
  TFRDC_Salecheque withPassword(2, 100000, 1.5, 150000, "Молоко", "", "", "", 7);
  ASSERT_EQ(Adapter->Execute(withPassword), 0);
  EXPECT_EQ(Fake->Log[0], "Connect");
  // The password has to be on the control before ChequeOpen, the first call of the cheque itself.
  EXPECT_EQ(Fake->Log[1], "Password=7");
  EXPECT_EQ(Fake->Log[2], "ChequeOpen");
}

TEST_F(ShtrihMAdapterTest, ChequeCloseReadsItsResultsAfterAFailedClose) {
  // The close answers with an error, but the control still has its numbers, and the command takes
  // them over together with the code.
  Fake->Codes[frdrv::kChequeClose] = 0x45;
  Fake->Ints[frdrv::kKPKSequenceNumber] = 9;
  Fake->Ints[frdrv::kKPKValue] = -5;
  Fake->Texts[frdrv::kEKLZNumberText] = "E";
  TFRDC_CHEQUECLOSE command;
  EXPECT_EQ(Adapter->Execute(command), 0x45);
  EXPECT_EQ(command.ResKPKNumber, 9);
  EXPECT_EQ(command.ResKPKDocumentResult, -5);
  EXPECT_EQ(command.ResEKLZNumber, "E");
}

TEST_F(ShtrihMAdapterTest, ConfigureConnectsWithTheSectionOrItsDefaults) {
  struct Case {
    const char* ini;
    Log link;
  };
  // A section without keys and a missing section give the same link: port 1, rate 6 and timeout
  // 100. Keys that are present replace these values.
  const std::vector<Case> cases = {
      {"[fr]\n", {"ComNumber=1", "BaudRate=6", "Timeout=100"}},
      {"[other]\nport=3\n", {"ComNumber=1", "BaudRate=6", "Timeout=100"}},
      {"[fr]\nport=3\nrate=2\ntimeout=50\n", {"ComNumber=3", "BaudRate=2", "Timeout=50"}},
  };
  for (const Case& c : cases) {
    Fake->Log.clear();
    // Configure leaves the same log as a TFRDC_Connect command and returns normally although the
    // connection fails. Whoever configures the adapter learns of the failure only from a later
    // command.
    Fake->Codes[frdrv::kConnect] = -1;  // its result is not looked at
    plat::TMemIniFile settings("");
    settings.SetText(c.ini);
    Adapter->Configure(settings, "fr");
    Log expected = c.link;
    expected.push_back("Connect");
    expected.push_back("?ResultText");
    EXPECT_EQ(Fake->Log, expected) << c.ini;
  }
  std::string kind;
  Adapter->GetKindName(kind);
  EXPECT_EQ(kind, "shtrih-m frk");
}

TEST_F(ShtrihMAdapterTest, ModeInfoFillsTheModeTextAndTheStatusReport) {
  Fake->Ints[frdrv::kModeNumber] = 2;
  Fake->Texts[frdrv::kModeText] = "Открытая смена";
  Fake->Ints[frdrv::kSubModeNumber] = 0;
  Fake->Texts[frdrv::kSubModeText] = "Бумага есть";
  // A non-zero code makes the status report empty, while the mode text is still built from the
  // properties.
  Fake->Codes[frdrv::kStatusRequest] = 1;
  TFRDC_ModeInfo command;
  // The failed status request does not become the command's code. The caller sees it only from the
  // empty infoFull and the result text.
  EXPECT_EQ(Adapter->Execute(command), 0);
  EXPECT_EQ(command.info, "2-Открытая смена; 0-Бумага есть");
  EXPECT_EQ(command.infoFull, "");
  // The result text is read after the status request: it describes that request.
  EXPECT_EQ(command.ResultText(), "Ошибка 1");
}

TEST(ShtrihMAdapterNoDriverTest, WithoutTheDriverLibraryEveryCommandSaysSo) {
  // With no library at that path the adapter still gets a usable control. Its calls answer with a
  // fixed code and text, so a command ends with an ordinary error result and does not raise.
  TkrShtrihMFrkAdapter adapter(CreateDrvFR("/nonexistent/libfrdrv.so"));
  TFRDC_Beep command;
  EXPECT_EQ(adapter.Execute(command), frdrv::kNoDriver);
  EXPECT_EQ(command.ResultText(), kNoDriverText);
}

}  // namespace
}  // namespace kr
