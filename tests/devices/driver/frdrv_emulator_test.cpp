// The register adapter over the emulator library: whole documents on the emulator's tape, the
// register's refusals, and the test file's misbehaviour.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

#include <memory>
#include <string>

#include "devices/adapters/frk_commands.h"
#include "devices/adapters/shtrihm_adapter.h"
#include "devices/driver/drv_fr.h"
#include "devices_fixture.h"
#include "platform/codepage.h"
#include "support/build_paths.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace kr {
namespace {

// Result codes of the register as Execute returns them. 0x4A and 0x4B are opposites: a cheque is
// open where none may be, and no cheque is open where one is needed.
constexpr int kErrChequeOpen = 0x4A;
constexpr int kErrNoCheque = 0x4B;
constexpr int kErrPassword = 0x4F;
constexpr int kErrNoPaper = 0x6B;
constexpr int kErrPaymentLess = 0x45;

// Each test gets its own folder for the emulator's files and an adapter already connected to port
// 1, so shifts, cheques and document numbers start afresh.
class FrEmulatorTest : public test::TempFolderTest {
 protected:
  // The base is the temporary folder fixture, not DevicesTest, so the engine has to be composed
  // here as well.
  static void SetUpTestSuite() { (void)test::ComposeEngineUpTo(DevicesModule()); }

  void SetUp() override {
    TempFolderTest::SetUp();
    // The folder comes from the base SetUp, and the variable must be in place before the adapter
    // connects, or the emulator would not find its state folder.
    State = std::make_unique<test::TScopedEnv>("FRDRV_STATE", dir_);
    Adapter = NewAdapter();
  }
  void TearDown() override {
    // Reverse order of SetUp: the control goes first, while its folder and the variable still
    // exist.
    Adapter.reset();
    State.reset();
    TempFolderTest::TearDown();
  }

  static std::unique_ptr<TkrShtrihMFrkAdapter> NewAdapter(int port = 1) {
    auto adapter = std::make_unique<TkrShtrihMFrkAdapter>(CreateDrvFR(test::kFrDriverLibrary));
    TFRDC_Connect connect(port, 6, 100, "");
    // The connection's result is not checked, so an adapter can also be made for a port without a
    // register and its later commands tested.
    adapter->Execute(connect);
    return adapter;
  }

  std::int32_t Run(TKRAdapterCommand& command) { return Adapter->Execute(command); }
  template <class T>
  std::int32_t Run() {
    // For commands whose default fields will do and of which only the code matters; the command,
    // with its result text, is gone on return.
    T command;
    return Run(command);
  }

  // The port's tape as engine text.
  std::string Tape(int port = 1) const {
    const std::string name = "port" + std::to_string(port) + ".tape";
    // A port that has printed nothing may have no tape file; that reads as an empty tape, not as a
    // failure.
    return OnDisk(name) ? Get(name) : std::string();
  }

  std::unique_ptr<test::TScopedEnv> State;
  std::unique_ptr<TkrShtrihMFrkAdapter> Adapter;
};

TEST_F(FrEmulatorTest, SaleChequeStandsWholeOnTheTape) {
  // In ten-thousandths: 25.50 x 2 = 51.00, stored as 510000. Paid 600000, or 60.00, the change is
  // 9.00.
  TFRDC_Salecheque cheque(1, 255000, 2, 600000, "Хлеб белый", "Спасибо за покупку", "",
                          "Приходите ещё", 0);
  ASSERT_EQ(Run(cheque), 0) << cheque.ResultText();
  EXPECT_EQ(cheque.ResultText(), "Ошибок нет");
  EXPECT_EQ(cheque.ResKPKNumber, 1);
  EXPECT_EQ(cheque.ResKPKDocumentResult, 510000);
  EXPECT_EQ(cheque.ResDocumentNumber, 1);
  EXPECT_EQ(cheque.ResEKLZNumber, "ЭМУЛЯТОР-1000001");
  // The date comes from a running clock, so only a lower bound in days can be checked.
  EXPECT_GT(cheque.Date, 40000);

  const std::string tape = Tape();
  const std::string lines[] = {"*** ЭМУЛЯТОР ФР - НЕ ФИСКАЛЬНЫЙ ДОКУМЕНТ ***\n",
                               "ЧЕК ПРОДАЖИ  ДОК 1",
                               "Хлеб белый\n2.000 X 25.50  ОТД 1  =51.00\n",
                               "Спасибо за покупку\nПриходите ещё\n",
                               "ИТОГ =51.00\nНАЛИЧНЫМИ =60.00\nСДАЧА =9.00\n",
                               "ЭКЛЗ ЭМУЛЯТОР  КПК 1\n"};
  std::size_t at = 0;
  for (const std::string& line : lines) {
    // Each search starts where the previous match ended, so the pieces must stand in this order.
    // Text between them is allowed, such as the rest of the heading line.
    const std::size_t found = tape.find(line, at);
    ASSERT_NE(found, std::string::npos) << line << "\n--- tape:\n" << plat::AnsiToUtf8(tape);
    at = found + line.size();
  }
  // The last piece must end the tape: nothing may be printed after the cheque's closing line.
  EXPECT_EQ(at, tape.size());

  // The register's mode after the cheque: an open shift.
  TFRDC_ModeInfo mode;
  ASSERT_EQ(Run(mode), 0);
  EXPECT_EQ(mode.info, "2-Открытая смена (эмулятор); 0-Бумага есть (эмулятор)");
  EXPECT_NE(mode.infoFull.find("Заводской номер: ЭМУЛЯТОР 1\r\n"), std::string::npos);
  EXPECT_NE(mode.infoFull.find("\tСмена в ФП <открыта>\r\n"), std::string::npos);
}

TEST_F(FrEmulatorTest, RegisterRefusesWhatARegisterRefuses) {
  // The same command serves twice: refused now for want of a cheque, accepted below once one is
  // open.
  TFRDC_SALE sale;
  sale.Price = 10000;
  sale.Quantity = 1;
  EXPECT_EQ(Run(sale), kErrNoCheque);
  EXPECT_EQ(sale.ResultText(), "Чек не открыт - операция невозможна");
  EXPECT_EQ(Run<TFRDC_CHEQUECLOSE>(), kErrNoCheque);
  EXPECT_EQ(Run<TFRDC_CancelCheck>(), kErrNoCheque);

  ASSERT_EQ(Run<TFRDC_CHEQUEOPEN>(), 0);
  TFRDC_CHEQUEOPEN second;
  EXPECT_EQ(Run(second), kErrChequeOpen);
  EXPECT_EQ(second.ResultText(), "Открыт чек - операция невозможна");
  // The shift cannot be closed while a cheque is open.
  EXPECT_EQ(Run<TFRDC_SMENAREPWITHGASHENIE>(), kErrChequeOpen);

  // Paid less than the cheque's sum: the cheque stays open.
  sale.Summ = 5000;
  ASSERT_EQ(Run(sale), 0);
  TFRDC_CHEQUECLOSE close;
  EXPECT_EQ(Run(close), kErrPaymentLess);
  // Success here proves that the refused close left the cheque open; without one the answer would
  // be kErrNoCheque, as above.
  EXPECT_EQ(Run<TFRDC_CancelCheck>(), 0);
  EXPECT_NE(Tape().find("ЧЕК АННУЛИРОВАН"), std::string::npos);

  // A wrong password: every command but the connection refuses.
  TFRDC_SetPassword password(1);
  EXPECT_EQ(Run(password), 0);  // the adapter sets the property only
  TFRDC_Beep beep;
  // The wrong password shows only now, at the first command that makes the register do something.
  EXPECT_EQ(Run(beep), kErrPassword);
  EXPECT_EQ(beep.ResultText(), "Неверный пароль");
  TFRDC_SetPassword right(30);
  EXPECT_EQ(Run(right), 0);
  EXPECT_EQ(Run<TFRDC_Beep>(), 0);
}

TEST_F(FrEmulatorTest, ZReportClosesTheShiftAndCountsIt) {
  TFRDC_CashInCome cash;
  // 100.00 put in the till plus a sale of 3 x 1.00 paid exactly gives the 103.00 in the report.
  // The cash-in is document 1, the cheque 2 and the report 3.
  cash.Summ = 1000000;
  ASSERT_EQ(Run(cash), 0) << cash.ResultText();
  TFRDC_Salecheque cheque(1, 10000, 3, 30000, "Спички", "", "", "", 0);
  ASSERT_EQ(Run(cheque), 0) << cheque.ResultText();
  ASSERT_EQ(Run<TFRDC_SMENAREPWITHGASHENIE>(), 0);

  const std::string tape = Tape();
  EXPECT_NE(tape.find("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ  ДОК 3"), std::string::npos);
  EXPECT_NE(tape.find("ПРОДАЖИ ЗА СМЕНУ =3.00\nНАЛИЧНЫХ В КАССЕ =103.00\nСМЕНА ЗАКРЫТА\n"),
            std::string::npos)
      << plat::AnsiToUtf8(tape);

  TFRDC_ModeInfo mode;
  ASSERT_EQ(Run(mode), 0);
  // Only the mode number is compared: 4 after the report, where an open shift gives 2.
  EXPECT_EQ(mode.info.substr(0, 2), "4-");
  EXPECT_NE(mode.infoFull.find("Последняя закрытая смена: 1\r\n"), std::string::npos);
  EXPECT_NE(mode.infoFull.find("Номер документа: 3\r\n"), std::string::npos);
}

// The state is kept between controls and processes: a second control on the port sees the
// cheque the first one opened.
TEST_F(FrEmulatorTest, StateIsKeptPerPortBetweenControls) {
  ASSERT_EQ(Run<TFRDC_CHEQUEOPEN>(), 0);
  // The first adapter is still alive, so both controls work on the port at once and must meet in
  // the stored state, not in memory.
  auto other = NewAdapter(1);
  TFRDC_CHEQUEOPEN again;
  EXPECT_EQ(other->Execute(again), kErrChequeOpen);
  auto port2 = NewAdapter(2);
  TFRDC_CHEQUEOPEN onPort2;
  // Port 2 has a state of its own, so the cheque open on port 1 does not block it.
  EXPECT_EQ(port2->Execute(onPort2), 0);
  EXPECT_TRUE(OnDisk("port1.state"));
  EXPECT_TRUE(OnDisk("port2.state"));
  EXPECT_NE(Get("port1.log").find("эмулятор ФР, порт 1"), std::string::npos);
}

TEST_F(FrEmulatorTest, TestFileMakesTheRegisterMisbehave) {
  struct Case {
    const char* control;
    std::int32_t code;
    const char* text;
    bool stays;  // the test file is still there afterwards
  };
  // A "fail" line works once and the file is then removed; "nopaper" and "nolink" last until the
  // file is deleted. "fail 17" gives no text, so the emulator supplies its own.
  const Case cases[] = {
      {"nopaper", kErrNoPaper, "Нет чековой ленты", true},
      {"nolink", -1, "Нет связи", true},
      {"fail 88 Сбой питания", 88, "Сбой питания", false},
      {"fail 17", 17, "Ошибка, заданная тестом эмулятора ФР", false},
  };
  for (const Case& c : cases) {
    Put("port1.test", c.control);
    TFRDC_PRINTSTRING print;
    print.Text = "строка";
    print.UseReceiptRibbon = true;
    EXPECT_EQ(Run(print), c.code) << c.control;
    EXPECT_EQ(print.ResultText(), c.text) << c.control;
    EXPECT_EQ(OnDisk("port1.test"), c.stays) << c.control;
    // A lasting condition would otherwise outlive its case.
    if (c.stays) std::filesystem::remove(SystemPath("port1.test"));
  }
  EXPECT_EQ(Tape().find("строка"), std::string::npos);
  // The register answers again once the file is gone.
  TFRDC_PRINTSTRING print;
  print.Text = "строка";
  print.UseReceiptRibbon = true;
  EXPECT_EQ(Run(print), 0);
  // The whole tape is compared, so a refused line printed late would be noticed too.
  EXPECT_EQ(Tape(), "строка\n");
}

TEST_F(FrEmulatorTest, PortWithoutARegisterHasNoLink) {
  auto adapter = NewAdapter(9);
  TFRDC_Beep beep;
  EXPECT_EQ(adapter->Execute(beep), -1);
  EXPECT_EQ(beep.ResultText(), "Нет связи");
  TFRDC_WorkTest test;
  // This command connects again by itself before its request, and that fails as well.
  EXPECT_EQ(adapter->Execute(test), -1);
}

// Another process holding the port: the call waits a bounded time, then answers no link.
TEST_F(FrEmulatorTest, BusyPortAnswersNoLinkAfterABoundedWait) {
  // flock locks belong to the open file, not to the process, so this separate descriptor blocks
  // the emulator just as another process would.
  const int fd = ::open(SystemPath("port1.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  TFRDC_Beep beep;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Run(beep), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  ::close(fd);
  // The code is the same -1 as for a missing register; only the text tells a busy port apart.
  EXPECT_NE(beep.ResultText().find("порт занят"), std::string::npos)
      << plat::AnsiToUtf8(beep.ResultText());
  // A generous upper limit: it catches an endless wait without tying the test to the exact
  // timeout.
  EXPECT_LT(waited, std::chrono::seconds(30));
  // Free again, the register answers.
  EXPECT_EQ(Run<TFRDC_Beep>(), 0);
}

TEST_F(FrEmulatorTest, DamagedStateFileIsAClearError) {
  // Written after SetUp has connected, so the error also shows that the state is read again for a
  // command, not kept from the connection.
  Put("port1.state", "shift=1\ncheque=zz\n");
  TFRDC_Beep beep;
  // Only failure is required; the exact code is left open and the text carries the cause.
  EXPECT_NE(Run(beep), 0);
  EXPECT_NE(beep.ResultText().find("повреждён файл состояния"), std::string::npos)
      << plat::AnsiToUtf8(beep.ResultText());
}

TEST_F(FrEmulatorTest, DateAndTimeAreSetOnTheRegistersClock) {
  TFRDC_SetDate setDate;
  setDate.Date = plat::EncodeDate(2030, 1, 15);
  ASSERT_EQ(Run(setDate), 0);
  TFRDC_SetTime setTime;
  // 10:20:30 is 37230 seconds, or about 0.4309 of a day. The tolerance of 5.0 / 86400 below is
  // therefore five seconds.
  setTime.Time = plat::EncodeTime(10, 20, 30, 0);
  ASSERT_EQ(Run(setTime), 0);
  TFRDC_GetDateTime now;
  ASSERT_EQ(Run(now), 0);
  EXPECT_EQ(plat::DateToStr(now.Date), "15.01.2030");
  // A second or two may pass between the calls.
  EXPECT_NEAR(now.Time, plat::EncodeTime(10, 20, 30, 0), 5.0 / 86400);
}

}  // namespace
}  // namespace kr
