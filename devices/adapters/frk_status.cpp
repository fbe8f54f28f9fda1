/*
 * Turns the state held by a register's driver control into Russian text, with no state of its own
 * kept between calls. FrModeText only reads properties, so its line is as fresh as the last
 * exchange made by the caller. FrStatusReport makes a status request first and then reads the
 * refreshed properties one by one into a fixed sequence of lines. The two flag tables drive most
 * of the flag part: the order of their rows is the order of the printed lines, and each row
 * carries both wordings of its flag.
 */
#include "devices/adapters/frk_status.h"

#include <string>

#include "devices/driver/drv_fr.h"
#include "platform/datetime.h"

namespace kr {

namespace {

// One printed flag: the control's property id, the label with its leading tab, and the wording for
// each value. The strings are literals, so the plain pointers stay valid for the whole run.
struct TFlagLine {
  int DispId;
  const char* Label;
  const char* WhenFalse;
  const char* WhenTrue;
};

// Not every flag means presence, so the wording must be chosen per row: a set kPointPosition
// prints "<2 знака>", a clear one "<0 знаков>", and a set lever flag means lowered.
constexpr TFlagLine kRegisterFlags[] = {
    {frdrv::kJournalRibbonIsPresent, "\tРулон операционного журнала ", "<нет>", "<есть>"},
    {frdrv::kReceiptRibbonIsPresent, "\tРулон чековой ленты ", "<нет>", "<есть>"},
    {frdrv::kSlipDocumentIsMoving, "\tВерхний датчик подкладного документа ", "<нет>", "<есть>"},
    {frdrv::kSlipDocumentIsPresent, "\tНижний датчик подкаладного документа ", "<нет>", "<есть>"},
    {frdrv::kPointPosition, "\tПоложение десятичной точки ", "<0 знаков>", "<2 знака>"},
    {frdrv::kEKLZIsPresent, "\tЭКЛЗ ", "<нет>", "<есть>"},
    {frdrv::kJournalRibbonOpticalSensor, "\tОптический датчик операционного журнала ", "<нет>",
     "<есть>"},
    {frdrv::kReceiptRibbonOpticalSensor, "\tОптический датчик чек. ленты ", "<нет>", "<есть>"},
    {frdrv::kJournalRibbonLever, "\tРычаг термоголовки операционного журнала ", "<поднят>",
     "<опущен>"},
    {frdrv::kReceiptRibbonLever, "\tРычаг термоголовки чек. ленты ", "<поднят>", "<опущен>"},
    {frdrv::kLidPositionSensor, "\tКрышка корпуса ФР ", "<опущена>", "<поднята>"},
    {frdrv::kIsDrawerOpen, "\tДенежный ящик ", "<закрыт>", "<открыт>"},
    {frdrv::kIsPrinterRightSensorFailure, "\tОтказ правого датчика принтера ", "<нет>", "<есть>"},
    {frdrv::kIsPrinterLeftSensorFailure, "\tОтказ левого датчика принтера ", "<нет>", "<есть>"},
    {frdrv::kIsEKLZOverflow, "\tЭКЛЗ почти заполнена ", "<нет>", "<да>"},
    {frdrv::kQuantityPointPosition, "\tПоложение точки в количестве ", "<6 знаков>", "<3 знака>"},
};

constexpr TFlagLine kMemoryFlags[] = {
    {frdrv::kFM1IsPresent, "\tФП1 ", "<нет>", "<есть>"},
    {frdrv::kFM2IsPresent, "\tФП2 ", "<нет>", "<есть>"},
    {frdrv::kLicenseIsPresent, "\tЛицензия ", "<не введена>", "<введена>"},
    {frdrv::kFMOverflow, "\tПереполнение ФП ", "<нет>", "<есть>"},
    {frdrv::kIsBatteryLow, "\tБатарея ФП ", "< <80% >", "< >80% >"},
    {frdrv::kIsLastFMRecordCorrupted, "\tПоследняя запись в ФП", "<корректна>", "<повреждена>"},
    {frdrv::kIsFMSessionOpen, "\tСмена в ФП ", "<закрыта>", "<открыта>"},
    {frdrv::kIsFM24HoursOver, "\t24 часа в ФП ", "<не кончились>", "<кончились>"},
};

std::string Presence(bool value) { return value ? "<есть>" : "<нет>"; }

// Reads an integer property by its id and gives it in decimal; the calls that use it rely on the
// status request already made by FrStatusReport.
std::string Number(TDrvFR& driver, int dispId) {
  return std::to_string(driver.GetInteger(dispId));
}

}  // namespace

std::string FrModeText(TDrvFR& driver) {
  return std::to_string(driver.ModeNumber()) + "-" + driver.ModeText() + "; " +
         std::to_string(driver.SubModeNumber()) + "-" + driver.SubModeText();
}

std::string FrStatusReport(TDrvFR& driver) {
  // Any nonzero code ends the report before a property is read, so old values are not presented as
  // current. The caller sees only an empty string and not the code.
  if (driver.StatusRequest() != 0) return {};
  std::string report;
  auto line = [&report](const std::string& text) { report += text + "\r\n"; };
  line("ПО ФР:");
  line("\tВерсия: " + driver.GetText(frdrv::kECRSoftVersion));
  line("\tСборка: " + Number(driver, frdrv::kECRSoftBuild));
  line("\tДата: " + plat::DateToStr(driver.GetFloat(frdrv::kECRSoftDate)));
  line("ПО ФП:");
  line("\tВерсия: " + driver.GetText(frdrv::kFMSoftVersion));
  line("\tСборка: " + Number(driver, frdrv::kFMSoftBuild));
  line("\tДата: " + plat::DateToStr(driver.GetFloat(frdrv::kFMSoftDate)));
  // The whole flag word is printed as a number, but the lines below do not mask it: each flag is
  // read through its own property.
  line("Флаги ФР:<" + Number(driver, frdrv::kECRFlags) + ">");
  // The label is made a std::string first because two plain character pointers cannot be joined
  // with +. These 16 rows, the 8 memory rows and 26 single lines make up the 50 lines promised in
  // the header, so a new row changes that count.
  for (const TFlagLine& flag : kRegisterFlags) {
    line(std::string(flag.Label) + (driver.Flag(flag.DispId) ? flag.WhenTrue : flag.WhenFalse));
  }
  line("\tБумага на входе в накопитель " + Presence(driver.Flag(frdrv::kPaperAtEntry)));
  line("\tБумага на выходе из накопителя " + Presence(driver.Flag(frdrv::kPaperAtExit)));
  line("Флаги ФП:<" + Number(driver, frdrv::kFMFlags) + ">");
  for (const TFlagLine& flag : kMemoryFlags) {
    line(std::string(flag.Label) + (driver.Flag(flag.DispId) ? flag.WhenTrue : flag.WhenFalse));
  }
  // From here on the lines are plain counters, modes and clock values, all taken from the same
  // status request as the flags.
  line("Номер ККМ в зале: " + Number(driver, frdrv::kHallNumber));
  line("Номер документа: " + std::to_string(driver.LastDocumentNumber()));
  line("Порт ФР: " + Number(driver, frdrv::kPortNumber));
  line("Режим ФР: " + std::to_string(driver.ModeNumber()) + " " + driver.ModeText());
  line("Статус режима: " + Number(driver, frdrv::kModeStatus));
  line("Подрежим ФР: " + std::to_string(driver.SubModeNumber()) + " " + driver.SubModeText());
  line("Кол-во фискализаций: " + Number(driver, frdrv::kRegistrationNumber));
  line("Кол-во оставшихся фискализаций: " + Number(driver, frdrv::kFreeRegistrations));
  line("Последняя закрытая смена: " + Number(driver, frdrv::kSessionNumber));
  line("Свободных записей в ФП: " + Number(driver, frdrv::kFreeFMRecords));
  line("Дата: " + plat::DateToStr(driver.Date()));
  line("Время: " + plat::TimeToStr(driver.Time()));
  line("Заводской номер: " + driver.GetText(frdrv::kSerialNumber));
  line("ИНН: " + driver.GetText(frdrv::kINN));
  return report;
}

}  // namespace kr
