// The Shtrih-M fiscal register's driver control: its methods (each answering the result code, 0
// for success) and its properties. Arguments go into properties before a call and results are
// read from properties after it.
//
// TDrvFR is the interface; the engine's control works over the driver library loaded by name
// from the program's folder (platform/fr_driver_abi.h). Without the library every method answers
// kNoDriver and the result text says that no register driver is installed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/fr_driver_abi.h"

namespace kr {

namespace frdrv = plat::frdrv;
using TDateTime = plat::TDateTime;

// "Драйвер фискального регистратора не установлен (нет libfrdrv.so)"
extern const char* const kNoDriverText;

class TDrvFR {
 public:
  virtual ~TDrvFR() = default;

  // --- What a control does: a method by its slot and a property by its dispatch id.
  virtual std::int32_t Invoke(int slot) = 0;
  virtual std::int64_t GetInteger(int dispId) = 0;
  virtual void SetInteger(int dispId, std::int64_t value) = 0;
  virtual double GetFloat(int dispId) = 0;
  virtual void SetFloat(int dispId, double value) = 0;
  virtual std::string GetText(int dispId) = 0;
  virtual void SetText(int dispId, std::string_view value) = 0;

  // --- Methods.
  std::int32_t Beep() { return Invoke(frdrv::kBeep); }
  std::int32_t CancelCheck() { return Invoke(frdrv::kCancelCheck); }
  std::int32_t CashInCome() { return Invoke(frdrv::kCashInCome); }
  std::int32_t ChequeClose() { return Invoke(frdrv::kChequeClose); }
  std::int32_t Connect() { return Invoke(frdrv::kConnect); }
  std::int32_t ContinuePrint() { return Invoke(frdrv::kContinuePrint); }
  std::int32_t CutCheque() { return Invoke(frdrv::kCutCheque); }
  std::int32_t WorkTestRequest() { return Invoke(frdrv::kWorkTestRequest); }
  std::int32_t FeedDocument() { return Invoke(frdrv::kFeedDocument); }
  std::int32_t StatusRequest() { return Invoke(frdrv::kStatusRequest); }
  std::int32_t ChequeOpen() { return Invoke(frdrv::kChequeOpen); }
  std::int32_t PrintBarcode() { return Invoke(frdrv::kPrintBarcode); }
  std::int32_t PrintDepartmentReport() { return Invoke(frdrv::kPrintDepartmentReport); }
  std::int32_t PrintDocumentTitle() { return Invoke(frdrv::kPrintDocumentTitle); }
  std::int32_t PrintOperationReg() { return Invoke(frdrv::kPrintOperationReg); }
  std::int32_t SmenaRepWithGashenie() { return Invoke(frdrv::kSmenaRepWithGashenie); }
  std::int32_t SmenaRep() { return Invoke(frdrv::kSmenaRep); }
  std::int32_t PrintString() { return Invoke(frdrv::kPrintString); }
  std::int32_t PrintWideString() { return Invoke(frdrv::kPrintWideString); }
  std::int32_t DocRepeat() { return Invoke(frdrv::kDocRepeat); }
  std::int32_t Sale() { return Invoke(frdrv::kSale); }
  std::int32_t SetDate() { return Invoke(frdrv::kSetDate); }
  std::int32_t SetTime() { return Invoke(frdrv::kSetTime); }
  std::int32_t StopEKLZDocumentPrinting() { return Invoke(frdrv::kStopEKLZDocumentPrinting); }
  std::int32_t SysAdminCancelCheck() { return Invoke(frdrv::kSysAdminCancelCheck); }
  std::int32_t PrintTaxReport() { return Invoke(frdrv::kPrintTaxReport); }

  // --- Properties written.
  void SetComNumber(std::int32_t v) { SetInteger(frdrv::kComNumber, v); }
  void SetBaudRate(std::int32_t v) { SetInteger(frdrv::kBaudRate, v); }
  void SetTimeout(std::int32_t v) { SetInteger(frdrv::kTimeout, v); }
  void SetPassword(std::int32_t v) { SetInteger(frdrv::kPassword, v); }
  void SetDepartment(std::int32_t v) { SetInteger(frdrv::kDepartment, v); }
  void SetTax1(std::int32_t v) { SetInteger(frdrv::kTax1, v); }
  void SetTax2(std::int32_t v) { SetInteger(frdrv::kTax2, v); }
  void SetTax3(std::int32_t v) { SetInteger(frdrv::kTax3, v); }
  void SetTax4(std::int32_t v) { SetInteger(frdrv::kTax4, v); }
  void SetDocumentNumber(std::int32_t v) { SetInteger(frdrv::kDocumentNumber, v); }
  void SetStringQuantity(std::int32_t v) { SetInteger(frdrv::kStringQuantity, v); }
  void SetStringForPrinting(std::string_view v) { SetText(frdrv::kStringForPrinting, v); }
  void SetDocumentName(std::string_view v) { SetText(frdrv::kDocumentName, v); }
  void SetBarCode(std::string_view v) { SetText(frdrv::kBarCode, v); }
  void SetUseReceiptRibbon(bool v) { SetInteger(frdrv::kUseReceiptRibbon, v ? 1 : 0); }
  void SetUseJournalRibbon(bool v) { SetInteger(frdrv::kUseJournalRibbon, v ? 1 : 0); }
  // Money: counts of ten-thousandths.
  void SetSumm1(std::int64_t v) { SetInteger(frdrv::kSumm1, v); }
  void SetPrice(std::int64_t v) { SetInteger(frdrv::kPrice, v); }
  void SetQuantity(double v) { SetFloat(frdrv::kQuantity, v); }
  void SetDate(TDateTime v) { SetFloat(frdrv::kDate, v); }
  void SetTime(TDateTime v) { SetFloat(frdrv::kTime, v); }

  // --- Properties read.
  std::string ResultText() { return GetText(frdrv::kResultText); }
  TDateTime Date() { return GetFloat(frdrv::kDate); }
  TDateTime Time() { return GetFloat(frdrv::kTime); }
  std::int32_t EKLZResultCode() { return Int32(frdrv::kEKLZResultCode); }
  std::int32_t LastDocumentNumber() { return Int32(frdrv::kLastDocumentNumber); }
  std::int32_t KPKSequenceNumber() { return Int32(frdrv::kKPKSequenceNumber); }
  std::int64_t KPKValue() { return GetInteger(frdrv::kKPKValue); }
  std::string EKLZNumberText() { return GetText(frdrv::kEKLZNumberText); }
  std::int32_t ModeNumber() { return Int32(frdrv::kModeNumber); }
  std::string ModeText() { return GetText(frdrv::kModeText); }
  std::int32_t SubModeNumber() { return Int32(frdrv::kSubModeNumber); }
  std::string SubModeText() { return GetText(frdrv::kSubModeText); }
  // A Boolean property (the flags of the status report).
  bool Flag(int dispId) { return GetInteger(dispId) != 0; }
  // An integer property seen as 32 bits (a larger value is cut as a 32-bit cell would cut it).
  std::int32_t Int32(int dispId) { return static_cast<std::int32_t>(GetInteger(dispId)); }
};

// The control over the driver library at `libraryPath` (a system path; empty: libfrdrv.so in the
// program's folder). A missing or unusable library gives the control without a driver.
std::unique_ptr<TDrvFR> CreateDrvFR(std::string_view libraryPath = {});

}  // namespace kr
