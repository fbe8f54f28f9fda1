/*
 * Carries out adapter commands by finding the exact class of each and translating it into property
 * writes and one or more method calls on a single driver control. ExecuteCommand wraps RunCommand
 * to add the result text, and RunCommand connects before anything else it does. The control is
 * shared by all commands and keeps its properties between them, so branches set what they depend
 * on and clear the print text after use. RegisterShtrihMFrkClasses makes the adapter and its
 * commands known to the registries.
 */
#include "devices/adapters/shtrihm_adapter.h"

#include "devices/adapters/frk_commands.h"
#include "devices/adapters/frk_status.h"
#include "platform/ini_file.h"

namespace kr {

namespace {

// Gives the command as T only when its class is exactly T, and null otherwise. Class records are
// compared by address, so a class derived from T does not match and the order of the tests in
// RunCommand does not matter for related classes.
template <class T>
T* As(TKRAdapterCommand& command) {
  return &command.ClassType() == &T::ClassInfo() ? static_cast<T*>(&command) : nullptr;
}

}  // namespace

TDrvFR& TkrShtrihMFrkAdapter::GetDriver() {
  if (!FDriver) FDriver = CreateDrvFR();
  return *FDriver;
}

// Runs the command and then stores the control's text for it, on success and on failure alike. The
// control is obtained before the try block, so an error in creating it goes straight to the caller
// with no result text set.
std::int32_t TkrShtrihMFrkAdapter::ExecuteCommand(TKRAdapterCommand& command) {
  TDrvFR& driver = GetDriver();
  std::int32_t result = 0;
  try {
    result = RunCommand(command);
  } catch (...) {
    // Reading the text may itself raise, for instance when the control is what failed. That second
    // error is dropped so that the throw below passes on the first one.
    try {
      command.SetResultText(driver.ResultText());
    } catch (...) {
    }
    throw;
  }
  command.SetResultText(driver.ResultText());
  return result;
}

std::int32_t TkrShtrihMFrkAdapter::RunCommand(TKRAdapterCommand& command) {
  TDrvFR& d = GetDriver();
  // Connect comes before the common connection step because the port, rate and timeout must be in
  // the control before it connects.
  if (auto* c = As<TFRDC_Connect>(command)) {
    d.SetComNumber(c->Port);
    d.SetBaudRate(c->Rate);
    d.SetTimeout(c->TimeOut);
    return d.Connect();
  }
  // Every other command connects first, including those that only read or store a property. A
  // nonzero code is the command's result, and its own branch is not reached.
  std::int32_t r = d.Connect();
  if (r != 0) return r;

  // The test is the connection just made, so nothing more is left to do.
  if (As<TFRDC_WorkTest>(command)) return 0;
  if (auto* c = As<TFRDC_Salecheque>(command)) {
    // A zero password means that none was given; the one already held by the control stays in
    // force.
    if (c->Password != 0) d.SetPassword(c->Password);
    r = d.ChequeOpen();
    if (r != 0) return r;
    d.SetSumm1(c->Summ);
    d.SetPrice(c->Price);
    d.SetQuantity(c->Quantity);
    d.SetDepartment(c->Department);
    // The taxes are written even though they are zero, because an earlier TFRDC_SALE may have left
    // other values in the same control.
    d.SetTax1(0);
    d.SetTax2(0);
    d.SetTax3(0);
    d.SetTax4(0);
    d.SetStringForPrinting(c->Goods);
    r = d.Sale();
    // Cleared before the result is checked, so the goods name does not stay in the control after a
    // failed sale either.
    d.SetStringForPrinting("");
    if (r != 0) return r;
    d.SetUseReceiptRibbon(true);
    d.SetUseJournalRibbon(true);
    // Prints up to three extra lines inside the open cheque. Empty ones are skipped and leave no
    // gap: "A", "" and "C" print two lines. The first failure stops the sequence before the cheque
    // is closed.
    for (const std::string* line : {&c->Line1, &c->Line2, &c->Line3}) {
      if (line->empty()) continue;
      d.SetStringForPrinting(*line);
      r = d.PrintString();
      if (r != 0) return r;
    }
    d.SetStringForPrinting("");
    r = d.ChequeClose();
    // The results are copied whatever the closing answered, so the caller must check the returned
    // code before using them.
    c->Date = d.Date();
    c->Time = d.Time();
    c->ResKPKNumber = d.KPKSequenceNumber();
    c->ResKPKDocumentResult = d.KPKValue();
    c->ResDocumentNumber = d.LastDocumentNumber();
    c->ResEKLZNumber = d.EKLZNumberText();
    return r;
  }
  if (As<TFRDC_Beep>(command)) return d.Beep();
  if (As<TFRDC_SmenaRep>(command)) return d.SmenaRep();
  if (As<TFRDC_SMENAREPWITHGASHENIE>(command)) return d.SmenaRepWithGashenie();
  if (As<TFRDC_PrintDepartmentReport>(command)) return d.PrintDepartmentReport();
  if (As<TFRDC_PrintTaxReport>(command)) return d.PrintTaxReport();
  if (As<TFRDC_PrintOperationReg>(command)) return d.PrintOperationReg();
  if (As<TFRDC_DocRepeat>(command)) return d.DocRepeat();
  if (As<TFRDC_CancelCheck>(command)) return d.CancelCheck();
  if (As<TFRDC_SysAdminCancelCheck>(command)) return d.SysAdminCancelCheck();
  if (auto* c = As<TFRDC_CashInCome>(command)) {
    d.SetSumm1(c->Summ);
    return d.CashInCome();
  }
  if (As<TFRDC_CUTCHEQUE>(command)) return d.CutCheque();
  // Both print commands share one branch. The exact test for TFRDC_PRINTSTRING does not match a
  // wide command, so both classes are tested, and the cast below relies on the wide one deriving
  // from it.
  const bool wide = As<TFRDC_PrintWideString>(command) != nullptr;
  if (wide || As<TFRDC_PRINTSTRING>(command)) {
    auto& c = static_cast<TFRDC_PRINTSTRING&>(command);
    d.SetUseReceiptRibbon(c.UseReceiptRibbon);
    d.SetUseJournalRibbon(c.UseJournalRibbon);
    d.SetStringForPrinting(c.Text);
    r = wide ? d.PrintWideString() : d.PrintString();
    d.SetStringForPrinting("");
    return r;
  }
  if (As<TFRDC_CHEQUEOPEN>(command)) return d.ChequeOpen();
  if (auto* c = As<TFRDC_CHEQUECLOSE>(command)) {
    r = d.ChequeClose();
    c->ResKPKDate = d.Date();
    c->ResKPKTime = d.Time();
    c->ResKPKNumber = d.KPKSequenceNumber();
    c->ResKPKDocumentResult = d.KPKValue();
    c->ResDocumentNumber = d.LastDocumentNumber();
    c->ResEKLZNumber = d.EKLZNumberText();
    return r;
  }
  // A single sale line with the taxes given by the command. Unlike TFRDC_Salecheque it neither
  // opens nor closes the cheque; the caller sends those commands around it.
  if (auto* c = As<TFRDC_SALE>(command)) {
    d.SetSumm1(c->Summ);
    d.SetPrice(c->Price);
    d.SetQuantity(c->Quantity);
    d.SetDepartment(c->Department);
    d.SetTax1(c->Tax1);
    d.SetTax2(c->Tax2);
    d.SetTax3(c->Tax3);
    d.SetTax4(c->Tax4);
    d.SetStringForPrinting(c->Str);
    r = d.Sale();
    d.SetStringForPrinting("");
    return r;
  }
  if (auto* c = As<TFRDC_SetDate>(command)) {
    // The overload with an argument only fills the control's property; the one without it sends
    // the value to the register. The same holds for the time below.
    d.SetDate(c->Date);
    return d.SetDate();
  }
  if (auto* c = As<TFRDC_SetTime>(command)) {
    d.SetTime(c->Time);
    return d.SetTime();
  }
  if (As<TFRDC_ContinuePrint>(command)) return d.ContinuePrint();
  if (auto* c = As<TFRDC_PrintDocumentTitle>(command)) {
    d.SetDocumentNumber(c->DocumentNumber);
    d.SetDocumentName(c->DocumentName);
    return d.PrintDocumentTitle();
  }
  if (auto* c = As<TFRDC_FeedDocument>(command)) {
    d.SetStringQuantity(c->StringQuantity);
    d.SetUseReceiptRibbon(c->UseReceiptRibbon);
    d.SetUseJournalRibbon(c->UseJournalRibbon);
    return d.FeedDocument();
  }
  if (auto* c = As<TFRDC_PrintBarcode>(command)) {
    d.SetBarCode(c->Barcode);
    return d.PrintBarcode();
  }
  if (As<TFRDC_StopEKLZDocumentPrinting>(command)) return d.StopEKLZDocumentPrinting();
  // Only stores the password in the control for later operations; 0 is stored too, unlike in
  // TFRDC_Salecheque.
  if (auto* c = As<TFRDC_SetPassword>(command)) {
    d.SetPassword(c->Password);
    return 0;
  }
  if (auto* c = As<TFRDC_GetEKLZResultCode>(command)) {
    c->EKLZResultCode = d.EKLZResultCode();
    return 0;
  }
  if (auto* c = As<TFRDC_GetDateTime>(command)) {
    c->Date = d.Date();
    c->Time = d.Time();
    return 0;
  }
  if (auto* c = As<TFRDC_ModeInfo>(command)) {
    // The mode text is built before FrStatusReport makes its status request. The command answers 0
    // even when that request fails; infoFull is then empty.
    c->info = FrModeText(d);
    c->infoFull = FrStatusReport(d);
    return 0;
  }
  // Reached only by a class with no branch above, and only after a successful connection.
  return -1;
}

void TkrShtrihMFrkAdapter::GetKindName(std::string& text) { text = "shtrih-m frk"; }

void TkrShtrihMFrkAdapter::Configure(plat::TCustomIniFile& settings, std::string_view section) {
  const int port = settings.ReadInteger(section, "port", 1);
  const int rate = settings.ReadInteger(section, "rate", 6);
  const int timeout = settings.ReadInteger(section, "timeout", 100);
  (void)ExecuteAndFree(std::make_unique<TFRDC_Connect>(port, rate, timeout, std::string()));
}

// Reads the mode properties without connecting or asking for status, though it creates the control
// if there is none yet.
void TkrShtrihMFrkAdapter::GetDeviceInfo(std::string& text) { text = FrModeText(GetDriver()); }

void TkrShtrihMFrkAdapter::GetStatusReport(std::string& text) {
  text = FrStatusReport(GetDriver());
}

// May be called repeatedly, since each registry is asked before it is added to. TFRDC_Beep stands
// for the whole command list: if it is there, the rest is taken as registered. A new command needs
// both an entry here and a branch in RunCommand, or it will answer -1.
void RegisterShtrihMFrkClasses() {
  if (!TkrAdapters().Contains(&TkrShtrihMFrkAdapter::ClassInfo())) {
    TkrAdapters().RegisterClass(&TkrShtrihMFrkAdapter::ClassInfo());
  }
  if (TkraCommands().Contains(&TFRDC_Beep::ClassInfo())) return;
  TkraCommands().RegisterClasses(
      {&TFRDC_Beep::ClassInfo(), &TFRDC_DocRepeat::ClassInfo(), &TFRDC_CUTCHEQUE::ClassInfo(),
       &TFRDC_PRINTSTRING::ClassInfo(), &TFRDC_CHEQUEOPEN::ClassInfo(),
       &TFRDC_CHEQUECLOSE::ClassInfo(), &TFRDC_SALE::ClassInfo(), &TFRDC_SmenaRep::ClassInfo(),
       &TFRDC_SMENAREPWITHGASHENIE::ClassInfo(), &TFRDC_PrintDepartmentReport::ClassInfo(),
       &TFRDC_PrintTaxReport::ClassInfo(), &TFRDC_PrintOperationReg::ClassInfo(),
       &TFRDC_CancelCheck::ClassInfo(), &TFRDC_SysAdminCancelCheck::ClassInfo(),
       &TFRDC_CashInCome::ClassInfo(), &TFRDC_SetDate::ClassInfo(), &TFRDC_SetTime::ClassInfo(),
       &TFRDC_ContinuePrint::ClassInfo(), &TFRDC_PrintWideString::ClassInfo(),
       &TFRDC_PrintDocumentTitle::ClassInfo(), &TFRDC_FeedDocument::ClassInfo(),
       &TFRDC_PrintBarcode::ClassInfo(), &TFRDC_StopEKLZDocumentPrinting::ClassInfo(),
       &TFRDC_SetPassword::ClassInfo(), &TFRDC_GetEKLZResultCode::ClassInfo(),
       &TFRDC_WorkTest::ClassInfo(), &TFRDC_GetDateTime::ClassInfo(),
       &TFRDC_Connect::ClassInfo(), &TFRDC_ModeInfo::ClassInfo(),
       &TFRDC_Salecheque::ClassInfo()});
}

}  // namespace kr
