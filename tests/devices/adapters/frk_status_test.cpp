/*
 * Checks the two texts built from the state of a fiscal printer: a one-line mode text and a full
 * status report. A fake control supplies the property values and method codes and logs what is
 * called. FrModeText only reads properties as they stand, while FrStatusReport first sends a
 * status request and gives an empty text if that fails. A caller who wants a fresh mode text must
 * therefore request the status beforehand.
 */
#include "devices/adapters/frk_status.h"

#include <gtest/gtest.h>

#include <string>

#include "devices_fixture.h"

namespace kr {
namespace {

using test::TFakeDrvFR;

// Fills the fake with one plausible state before each test. Flag properties are not set here, so
// each test switches on just the ones it needs.
class FrStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Fake.Texts[frdrv::kECRSoftVersion] = "A.4";
    Fake.Ints[frdrv::kECRSoftBuild] = 3263;
    // Dates are day numbers: 46000 is 09.12.2025, and 46009, nine days later, is 18.12.2025.
    Fake.Floats[frdrv::kECRSoftDate] = 46000;
    Fake.Texts[frdrv::kFMSoftVersion] = "B.1";
    Fake.Ints[frdrv::kFMSoftBuild] = 12;
    Fake.Floats[frdrv::kFMSoftDate] = 46009;
    // As bits this is 32768 + 16384 + 256 + 2, that is flags 15, 14, 8 and 1; the 32 below is flag
    // 5. The report only prints these two numbers. Its flag lines come from separate properties,
    // so a test has to set those as well.
    Fake.Ints[frdrv::kECRFlags] = 49410;
    Fake.Ints[frdrv::kFMFlags] = 32;
    Fake.Ints[frdrv::kHallNumber] = 1;
    Fake.Ints[frdrv::kLastDocumentNumber] = 57;
    Fake.Ints[frdrv::kPortNumber] = 2;
    Fake.Ints[frdrv::kModeNumber] = 2;
    Fake.Texts[frdrv::kModeText] = "Открытая смена";
    Fake.Ints[frdrv::kModeStatus] = 0;
    Fake.Ints[frdrv::kSubModeNumber] = 3;
    Fake.Texts[frdrv::kSubModeText] = "После активного отсутствия бумаги";
    Fake.Ints[frdrv::kRegistrationNumber] = 1;
    Fake.Ints[frdrv::kFreeRegistrations] = 15;
    Fake.Ints[frdrv::kSessionNumber] = 40;
    Fake.Ints[frdrv::kFreeFMRecords] = 2060;
    Fake.Floats[frdrv::kDate] = 46009;
    // Half a day plus one of the 1440 minutes of a day, which the report shows as 12:01:00.
    Fake.Floats[frdrv::kTime] = 0.5 + 1.0 / 1440;
    Fake.Texts[frdrv::kSerialNumber] = "00112233";
    Fake.Texts[frdrv::kINN] = "7700000000";
  }

  TFakeDrvFR Fake;
};

TEST_F(FrStatusTest, ModeTextIsBuiltFromThePropertiesWithoutAStatusRequest) {
  EXPECT_EQ(FrModeText(Fake), "2-Открытая смена; 3-После активного отсутствия бумаги");
  // No method may be called, since building a text for display must not start an exchange with the
  // device.
  EXPECT_TRUE(Fake.Methods().empty());
}

TEST_F(FrStatusTest, FailedStatusRequestGivesAnEmptyReport) {
  Fake.Codes[frdrv::kStatusRequest] = -1;
  EXPECT_EQ(FrStatusReport(Fake), "");
  // The log also holds property reads, so a single entry proves that nothing is read once the
  // request has failed.
  EXPECT_EQ(Fake.Log, (std::vector<std::string>{"StatusRequest"}));
  // The mode text is still built from the properties as they stand.
  EXPECT_EQ(FrModeText(Fake), "2-Открытая смена; 3-После активного отсутствия бумаги");
}

// Chosen flags: register flags 1, 8, 14 and 15 true, the rest false (flag 4 false gives
// "<0 знаков>"); fiscal-memory flag 5 true (no blank before its text), flag 4 false.
TEST_F(FrStatusTest, StatusReportGolden) {
  // The first five are the properties behind the set bits of the two flag numbers; the paper at
  // the exit belongs to neither number. A true lever flag means lowered, so the journal lever
  // reads "<опущен>" and the receipt lever, left at 0, "<поднят>".
  for (int id : {frdrv::kReceiptRibbonIsPresent, frdrv::kJournalRibbonLever,
                 frdrv::kIsEKLZOverflow, frdrv::kQuantityPointPosition,
                 frdrv::kIsLastFMRecordCorrupted, frdrv::kPaperAtExit}) {
    Fake.Ints[id] = 1;
  }
  // The comparison is exact, including the spelling, the blanks around the angle brackets and the
  // CR LF after each line, so any change to the report's wording has to be repeated here.
  const std::string expected =
      "ПО ФР:\r\n"
      "\tВерсия: A.4\r\n"
      "\tСборка: 3263\r\n"
      "\tДата: 09.12.2025\r\n"
      "ПО ФП:\r\n"
      "\tВерсия: B.1\r\n"
      "\tСборка: 12\r\n"
      "\tДата: 18.12.2025\r\n"
      "Флаги ФР:<49410>\r\n"
      "\tРулон операционного журнала <нет>\r\n"
      "\tРулон чековой ленты <есть>\r\n"
      "\tВерхний датчик подкладного документа <нет>\r\n"
      "\tНижний датчик подкаладного документа <нет>\r\n"
      "\tПоложение десятичной точки <0 знаков>\r\n"
      "\tЭКЛЗ <нет>\r\n"
      "\tОптический датчик операционного журнала <нет>\r\n"
      "\tОптический датчик чек. ленты <нет>\r\n"
      "\tРычаг термоголовки операционного журнала <опущен>\r\n"
      "\tРычаг термоголовки чек. ленты <поднят>\r\n"
      "\tКрышка корпуса ФР <опущена>\r\n"
      "\tДенежный ящик <закрыт>\r\n"
      "\tОтказ правого датчика принтера <нет>\r\n"
      "\tОтказ левого датчика принтера <нет>\r\n"
      "\tЭКЛЗ почти заполнена <да>\r\n"
      "\tПоложение точки в количестве <3 знака>\r\n"
      "\tБумага на входе в накопитель <нет>\r\n"
      "\tБумага на выходе из накопителя <есть>\r\n"
      "Флаги ФП:<32>\r\n"
      "\tФП1 <нет>\r\n"
      "\tФП2 <нет>\r\n"
      "\tЛицензия <не введена>\r\n"
      "\tПереполнение ФП <нет>\r\n"
      "\tБатарея ФП < <80% >\r\n"
      "\tПоследняя запись в ФП<повреждена>\r\n"
      "\tСмена в ФП <закрыта>\r\n"
      "\t24 часа в ФП <не кончились>\r\n"
      "Номер ККМ в зале: 1\r\n"
      "Номер документа: 57\r\n"
      "Порт ФР: 2\r\n"
      "Режим ФР: 2 Открытая смена\r\n"
      "Статус режима: 0\r\n"
      "Подрежим ФР: 3 После активного отсутствия бумаги\r\n"
      "Кол-во фискализаций: 1\r\n"
      "Кол-во оставшихся фискализаций: 15\r\n"
      "Последняя закрытая смена: 40\r\n"
      "Свободных записей в ФП: 2060\r\n"
      "Дата: 18.12.2025\r\n"
      "Время: 12:01:00\r\n"
      "Заводской номер: 00112233\r\n"
      "ИНН: 7700000000\r\n";
  EXPECT_EQ(FrStatusReport(Fake), expected);
  // One status request serves the whole report, so all its lines describe the same moment.
  EXPECT_EQ(Fake.Methods(), (std::vector<std::string>{"StatusRequest"}));
}

// Each flag line depends only on its flag's value: with every flag true, every line takes its
// "true" text.
TEST_F(FrStatusTest, EveryFlagTrueGivesEveryTrueText) {
  for (int id : {frdrv::kJournalRibbonIsPresent, frdrv::kReceiptRibbonIsPresent,
                 frdrv::kSlipDocumentIsMoving, frdrv::kSlipDocumentIsPresent,
                 frdrv::kPointPosition, frdrv::kEKLZIsPresent,
                 frdrv::kJournalRibbonOpticalSensor, frdrv::kReceiptRibbonOpticalSensor,
                 frdrv::kJournalRibbonLever, frdrv::kReceiptRibbonLever,
                 frdrv::kLidPositionSensor, frdrv::kIsDrawerOpen,
                 frdrv::kIsPrinterRightSensorFailure, frdrv::kIsPrinterLeftSensorFailure,
                 frdrv::kIsEKLZOverflow, frdrv::kQuantityPointPosition, frdrv::kFM1IsPresent,
                 frdrv::kFM2IsPresent, frdrv::kLicenseIsPresent, frdrv::kFMOverflow,
                 frdrv::kIsBatteryLow, frdrv::kIsLastFMRecordCorrupted, frdrv::kIsFMSessionOpen,
                 frdrv::kIsFM24HoursOver}) {
    Fake.Ints[id] = 5;  // any value but 0 reads as true
  }
  const std::string report = FrStatusReport(Fake);
  // These lines have wordings of their own for a true flag, such as the 2 and 3 decimal places, so
  // they are looked for one by one; the rest is covered by the count below.
  for (const char* line :
       {"\tПоложение десятичной точки <2 знака>\r\n", "\tКрышка корпуса ФР <поднята>\r\n",
        "\tДенежный ящик <открыт>\r\n", "\tРычаг термоголовки чек. ленты <опущен>\r\n",
        "\tЛицензия <введена>\r\n", "\tБатарея ФП < >80% >\r\n", "\tСмена в ФП <открыта>\r\n",
        "\t24 часа в ФП <кончились>\r\n", "\tПоложение точки в количестве <3 знака>\r\n"}) {
    EXPECT_NE(report.find(line), std::string::npos) << line;
  }
  // Only the two paper lines, which are not flags of the tables, still say "<нет>".
  int absent = 0;
  // The search goes on one byte after the last hit. The pattern cannot overlap itself, so each
  // occurrence is counted once.
  for (std::size_t at = report.find("<нет>"); at != std::string::npos;
       at = report.find("<нет>", at + 1)) {
    ++absent;
  }
  EXPECT_EQ(absent, 2);
}

}  // namespace
}  // namespace kr
