/*
 * Runs register commands that are identified by a number and whose parameters can be stored as XML
 * attributes. A command lists its fields once, and the same list serves TXmlReader and TXmlWriter,
 * so both directions stay in step. CreateDriverCommand turns a code into an empty command,
 * TFRDriver passes it to the chosen device driver, and TShtrihMFRKDriver turns it into calls on
 * the driver control. The select command, code 1, has to run before any other, because it creates
 * the device driver that the rest are sent to.
 */
#include "devices/commands/fr_driver.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "devices/adapters/adapter_command.h"
#include "devices/adapters/frk_status.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "platform/datetime.h"
#include "platform/numconv.h"

namespace kr::frdriver {

namespace {

// The log object is made at the first call and then shared, which avoids any dependence on the
// order in which static objects are set up.
const TSysLog& DriverLog() {
  static const TSysLog log("uFRDriver");
  return log;
}

// Never returns, so the readers below can assign their value right after the check without an else
// branch.
[[noreturn]] void RaiseAttribute(const char* name, std::string_view kind) {
  RaiseErrorFmt("Атрибут \"%s\" команды ФР: ожидается %s", {std::string(name), std::string(kind)});
}

// Money as "12,3456": the integer part and up to four decimals, no float on the way.
std::string MoneyText(std::int64_t count) {
  // The count is in ten-thousandths: 123456 gives "12,3456", 125000 gives "12,5", and -20000 gives
  // "-2" with no comma.
  const bool negative = count < 0;
  // Negated as an unsigned number because the lowest 64-bit value has no positive signed
  // counterpart; negating it while signed would overflow.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  std::string text = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  std::string fraction = std::to_string(magnitude % 10000);
  // Leading zeros must be restored before trailing ones are cut: 500 leaves "500", padded to
  // "0500" and cut to "05", so the text is "0,05" and not "0,5".
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "," + fraction;
  return text;
}

// Writes each visited field as an attribute of one element. The fields arrive as non-const
// references because the interface is shared with the reader; nothing here changes them. The
// element is held by reference and must outlive the writer.
class TXmlWriter : public TDriverFields {
 public:
  explicit TXmlWriter(plat::TXmlNode& element) : FElement(element) {}
  void Byte(const char* name, std::uint8_t& value) override {
    FElement.SetAttribute(name, std::to_string(value));
  }
  void Integer(const char* name, std::int32_t& value) override {
    FElement.SetAttribute(name, std::to_string(value));
  }
  // The spelling must be one of those TXmlReader::Boolean accepts, which compares case exactly.
  void Boolean(const char* name, bool& value) override {
    FElement.SetAttribute(name, value ? "True" : "False");
  }
  void Money(const char* name, std::int64_t& value) override {
    FElement.SetAttribute(name, MoneyText(value));
  }
  void Double(const char* name, double& value) override {
    FElement.SetAttribute(name, plat::FloatToStr(value));
  }
  void Text(const char* name, std::string& value) override { FElement.SetAttribute(name, value); }
  // Date and time are joined by one space, and the reader parses the pair back as a single value.
  void DateTime(const char* name, TDateTime& value) override {
    FElement.SetAttribute(name, plat::DateToStr(value) + " " + plat::TimeToStr(value));
  }
  void DateText(const char* name, TDateTime& value) override {
    FElement.SetAttribute(name, plat::DateToStr(value));
  }
  void TimeText(const char* name, TDateTime& value) override {
    FElement.SetAttribute(name, plat::TimeToStr(value));
  }

 private:
  plat::TXmlNode& FElement;
};

// Reads each attribute present with its kind checked; an absent one leaves the field.
class TXmlReader : public TDriverFields {
 public:
  explicit TXmlReader(const plat::TXmlNode& element) : FElement(element) {}
  void Byte(const char* name, std::uint8_t& value) override {
    std::int32_t read = 0;
    // Parsed as a 32-bit integer first, so that 256 is refused rather than wrapping to 0. An
    // absent attribute returns here and keeps the field's current value.
    if (!Read(name, read, "целое 0..255")) return;
    if (read < 0 || read > 255) RaiseAttribute(name, "целое 0..255");
    value = static_cast<std::uint8_t>(read);
  }
  void Integer(const char* name, std::int32_t& value) override { Read(name, value, "целое"); }
  void Boolean(const char* name, bool& value) override {
    const auto text = FElement.Attribute(name);
    if (!text) return;
    // Besides the written "True", the numeric forms 1 and -1 count as true. Any other spelling,
    // such as "TRUE" or an empty value, raises.
    if (*text == "True" || *text == "true" || *text == "1" || *text == "-1") {
      value = true;
    } else if (*text == "False" || *text == "false" || *text == "0") {
      value = false;
    } else {
      RaiseAttribute(name, "True или False");
    }
  }
  void Money(const char* name, std::int64_t& value) override {
    const auto text = FElement.Attribute(name);
    if (!text) return;
    long double read = 0;
    // Infinity and not-a-number parse as floats but have no fixed-point form, so they are refused
    // before the conversion to an integer count.
    if (!plat::TryStrToFloatEither(*text, read) || !std::isfinite(read)) {
      RaiseAttribute(name, "сумма");
    }
    value = MoneyFromRecordFloat(read);
  }
  void Double(const char* name, double& value) override {
    const auto text = FElement.Attribute(name);
    if (!text) return;
    long double read = 0;
    // A long double can hold values beyond the range of double, and converting such a value is
    // undefined. The limit of 1e300 stays well below the largest double, about 1.8e308.
    if (!plat::TryStrToFloatEither(*text, read) || !std::isfinite(read) ||
        std::fabs(read) > 1e300L) {
      RaiseAttribute(name, "число");
    }
    value = static_cast<double>(read);
  }
  void Text(const char* name, std::string& value) override {
    // Any text is accepted, including an empty one, which replaces the field; only a missing
    // attribute keeps it.
    if (auto text = FElement.Attribute(name)) value = std::move(*text);
  }
  void DateTime(const char* name, TDateTime& value) override {
    const auto text = FElement.Attribute(name);
    if (!text) return;
    // Parsed into a local first, so a malformed value raises with the field still unchanged. The
    // date and time readers below work the same way.
    TDateTime read = 0;
    if (!plat::TryStrToDateTime(*text, read)) RaiseAttribute(name, "дата и время");
    value = read;
  }
  void DateText(const char* name, TDateTime& value) override {
    const auto text = FElement.Attribute(name);
    if (!text) return;
    TDateTime read = 0;
    if (!plat::TryStrToDate(*text, read)) RaiseAttribute(name, "дата дд.мм.гггг");
    value = read;
  }
  void TimeText(const char* name, TDateTime& value) override {
    const auto text = FElement.Attribute(name);
    if (!text) return;
    TDateTime read = 0;
    if (!plat::TryStrToTime(*text, read)) RaiseAttribute(name, "время чч:мм:сс");
    value = read;
  }

 private:
  // Tells three cases apart: false for an absent attribute, true after storing a value, and an
  // error for text that is not an integer. The caller supplies the kind, so the message names the
  // range it expects.
  bool Read(const char* name, std::int32_t& value, std::string_view kind) {
    const auto text = FElement.Attribute(name);
    if (!text) return false;
    std::int32_t read = 0;
    if (!plat::TryStrToInt(*text, read)) RaiseAttribute(name, kind);
    value = read;
    return true;
  }

  const plat::TXmlNode& FElement;
};

// The command as the class its code expects; another class raises the checked cast's error.
template <class T>
T& As(TFRDriverCommand& command) {
  // Derived classes pass as well, which lets codes 7 and 20 share one parameter class.
  if (!command.ClassType().InheritsFrom(&T::ClassInfo())) RaiseInvalidCast();
  return static_cast<T&>(command);
}

}  // namespace

// --- TFRDriverCommand -----------------------------------------------------------------------------

void TFRDriverCommand::Fields(TDriverFields&) {}

// Attributes are applied one at a time in the order of Fields. If one raises, the fields before it
// already hold their new values, so a command that failed to load should not be run.
void TFRDriverCommand::ReadParams(const plat::TXmlNode& element) {
  TXmlReader reader(element);
  Fields(reader);
}

// Writes every field the command lists, whatever its value, so the element needs no knowledge of
// defaults. It is not const because Fields hands out changeable references.
void TFRDriverCommand::WriteParams(plat::TXmlNode& element) {
  TXmlWriter writer(element);
  Fields(writer);
}

// Makes an empty command with its default parameters, ready for ReadParams. The caller must check
// for null, which is the answer for any code without a case here, such as 0 or 2. The numbers have
// to agree with the cases in RunCommand, since stored commands are recognised by them.
std::unique_ptr<TFRDriverCommand> CreateDriverCommand(std::int32_t code) {
  switch (code) {
    case 1: return std::make_unique<TFRDC_SelectKind>();
    case 3: return std::make_unique<TFRDC_SmenaRep>();
    case 4: return std::make_unique<TFRDC_SMENAREPWITHGASHENIE>();
    case 7: return std::make_unique<TFRDC_PRINTSTRING>();
    case 8: return std::make_unique<TFRDC_CHEQUEOPEN>();
    case 9: return std::make_unique<TFRDC_CHEQUECLOSE>();
    case 10: return std::make_unique<TFRDC_SALE>();
    case 14: return std::make_unique<TFRDC_CancelCheck>();
    case 15: return std::make_unique<TFRDC_SysAdminCancelCheck>();
    case 16: return std::make_unique<TFRDC_CashInCome>();
    case 17: return std::make_unique<TFRDC_SetDate>();
    case 18: return std::make_unique<TFRDC_SetTime>();
    case 19: return std::make_unique<TFRDC_ContinuePrint>();
    case 21: return std::make_unique<TFRDC_PrintDocumentTitle>();
    case 22: return std::make_unique<TFRDC_FeedDocument>();
    case 23: return std::make_unique<TFRDC_PrintBarcode>();
    case 25: return std::make_unique<TFRDC_SetPassword>();
    case 26: return std::make_unique<TFRDC_GetEKLZResultCode>();
    case 27: return std::make_unique<TFRDC_WorkTest>();
    case 28: return std::make_unique<TFRDC_GetDateTime>();
    case 29: return std::make_unique<TFRDC_Connect>();
    case 30: return std::make_unique<TFRDC_ModeInfo>();
    default: return nullptr;
  }
}

// --- TShtrihMFRKDriver ----------------------------------------------------------------------------

TDrvFR& TShtrihMFRKDriver::GetDriver() {
  // The control is created at first use and then kept, so selecting this driver does not yet need
  // a working control.
  if (!FDriver) FDriver = CreateDrvFR();
  return *FDriver;
}

std::string TShtrihMFRKDriver::GetStatusReport() { return FrStatusReport(GetDriver()); }

// Leaves the control's text in the command whether RunCommand returns or raises, so the caller can
// show it in both cases.
std::int32_t TShtrihMFRKDriver::ExecuteCommand(TFRDriverCommand& command) {
  TDrvFR& driver = GetDriver();
  std::int32_t result = 0;
  try {
    result = RunCommand(command);
  } catch (...) {
    // A failure while fetching the text is swallowed here; otherwise it would replace the error
    // that is being passed on.
    try {
      command.ResultText = driver.ResultText();
    } catch (...) {
    }
    throw;
  }
  command.ResultText = driver.ResultText();
  return result;
}

// Chooses by code and then checks the class through As, before any property is set, so a command
// whose class does not fit its code leaves the control as it was. No connection is made on the way
// in: only codes 27 and 29 connect, so a caller must have sent one of them before the others.
std::int32_t TShtrihMFRKDriver::RunCommand(TFRDriverCommand& command) {
  TDrvFR& d = GetDriver();
  switch (command.GetCode()) {
    case 2: return d.Beep();
    case 3: return d.SmenaRep();
    case 4: return d.SmenaRepWithGashenie();
    case 5: return d.DocRepeat();
    case 6: return d.CutCheque();
    case 7:
    case 20: {
      auto& c = As<TFRDC_PRINTSTRING>(command);
      d.SetUseReceiptRibbon(c.UseReceiptRibbon);
      d.SetUseJournalRibbon(c.UseJournalRibbon);
      d.SetStringForPrinting(c.Str);
      // The two codes differ only in the method called; the ribbon choice and the text are set the
      // same way.
      const std::int32_t r = command.GetCode() == 7 ? d.PrintString() : d.PrintWideString();
      // The text is a property that outlives the call, so it is emptied on success and failure
      // alike, as after the sale below.
      d.SetStringForPrinting("");
      return r;
    }
    case 8: return d.ChequeOpen();
    case 9: {
      auto& c = As<TFRDC_CHEQUECLOSE>(command);
      const std::int32_t r = d.ChequeClose();
      // Filled in even after a failed closing; only a result of 0 tells the caller that they
      // belong to this cheque.
      c.ResKPKDate = d.Date();
      c.ResKPKTime = d.Time();
      c.ResKPKNumber = d.KPKSequenceNumber();
      c.ResKPKDocumentResult = d.KPKValue();
      c.ResDocumentNumber = d.LastDocumentNumber();
      c.ResEKLZNumber = d.EKLZNumberText();
      return r;
    }
    case 10: {
      auto& c = As<TFRDC_SALE>(command);
      d.SetSumm1(c.Summ);
      d.SetPrice(c.Price);
      d.SetQuantity(c.Quantity);
      d.SetDepartment(c.Department);
      d.SetTax1(c.Tax1);
      d.SetTax2(c.Tax2);
      d.SetTax3(c.Tax3);
      d.SetTax4(c.Tax4);
      d.SetStringForPrinting(c.Str);
      const std::int32_t r = d.Sale();
      d.SetStringForPrinting("");
      return r;
    }
    case 11: return d.PrintDepartmentReport();
    case 12: return d.PrintTaxReport();
    case 13: return d.PrintOperationReg();
    case 14: return d.CancelCheck();
    case 15: return d.SysAdminCancelCheck();
    case 16:
      d.SetSumm1(As<TFRDC_CashInCome>(command).Summ);
      return d.CashInCome();
    case 17:
      // The call with a value stores it in the control, and the call without one passes it to the
      // register. Both are needed, in this order; the time works likewise.
      d.SetDate(As<TFRDC_SetDate>(command).Date);
      return d.SetDate();
    case 18:
      d.SetTime(As<TFRDC_SetTime>(command).Time);
      return d.SetTime();
    case 19: return d.ContinuePrint();
    case 21: {
      auto& c = As<TFRDC_PrintDocumentTitle>(command);
      d.SetDocumentNumber(c.DocumentNumber);
      d.SetDocumentName(c.DocumentName);
      return d.PrintDocumentTitle();
    }
    case 22: {
      auto& c = As<TFRDC_FeedDocument>(command);
      d.SetStringQuantity(c.StringQuantity);
      d.SetUseReceiptRibbon(c.UseReceiptRibbon);
      d.SetUseJournalRibbon(c.UseJournalRibbon);
      return d.FeedDocument();
    }
    case 23:
      d.SetBarCode(As<TFRDC_PrintBarcode>(command).Barcode);
      return d.PrintBarcode();
    case 24: return d.StopEKLZDocumentPrinting();
    case 25:
      d.SetPassword(As<TFRDC_SetPassword>(command).Password);
      return 0;
    case 26:
      As<TFRDC_GetEKLZResultCode>(command).EKLZResultCode = d.EKLZResultCode();
      return 0;
    case 27: {
      // The test request is made only over a successful connection. Either step can fail, and the
      // first nonzero code is the answer.
      const std::int32_t r = d.Connect();
      return r != 0 ? r : d.WorkTestRequest();
    }
    case 28: {
      // Returns the date and time the control holds at this moment; no request to the register is
      // made in this case.
      auto& c = As<TFRDC_GetDateTime>(command);
      c.Date = d.Date();
      c.Time = d.Time();
      return 0;
    }
    case 29: {
      auto& c = As<TFRDC_Connect>(command);
      // The settings must be in place before the connection is opened, as it takes them from the
      // control's properties.
      d.SetComNumber(c.Port);
      d.SetBaudRate(c.Rate);
      d.SetTimeout(c.TimeOut);
      return d.Connect();
    }
    case 30: {
      auto& c = As<TFRDC_ModeInfo>(command);
      // Always answers 0. A failed status request shows only as an empty infoFull, while info
      // comes from the properties as they stood before that request.
      c.info = FrModeText(d);
      c.infoFull = FrStatusReport(d);
      return 0;
    }
    // A code with no case touches nothing in the control and counts as done.
    default: return 0;
  }
}

// --- TFRDriver --------------------------------------------------------------------------------------

std::int32_t TFRDriver::Execute(TFRDriverCommand& command) {
  // Set before the call so that a command that raises leaves -1 behind and not the result of the
  // one before it. After a normal return it equals the returned code.
  LastResult = -1;
  const std::int32_t r = ExecuteCommand(command);
  LastResult = r;
  return r;
}

std::int32_t TFRDriver::ExecuteCommand(TFRDriverCommand& command) {
  std::int32_t r = 0;
  if (command.GetCode() == 1) {
    // Only kind 0 is known. Another kind raises before FAdapter is touched, so the driver selected
    // earlier stays in use.
    if (As<TFRDC_SelectKind>(command).Kind != 0) RaiseCaseOutOfRange("ACommand");
    // Selecting again replaces the driver, and with it any control and settings the old one held,
    // so a new connection is needed afterwards. A factory, when set, takes the place of the
    // built-in driver.
    FAdapter = FFactory ? FFactory() : std::make_unique<TShtrihMFRKDriver>();
  } else {
    // Without a selected kind there is nothing to send the command to. The text goes to the log as
    // well as into the error, so a trace remains even if the caller handles the error quietly.
    if (!FAdapter) {
      DriverLog().Write(kNoDeviceKindText);
      RaiseError(kNoDeviceKindText);
    }
    r = FAdapter->ExecuteCommand(command);
  }
  // Reached only when nothing raised; after an error the command's ResultCode keeps its former
  // value, while LastResult in Execute shows -1.
  command.ResultCode = r;
  return r;
}

}  // namespace kr::frdriver
