// The devices' test helpers: the classes composed up to the devices' module (the registries
// filled), and a scriptable driver control that logs every method and property it is asked for.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/devices_module.h"
#include "devices/driver/drv_fr.h"
#include "platform/exception.h"
#include "support/engine_fixture.h"

namespace kr::test {

// The name a log entry gives a method slot or a property id (slots and ids do not overlap in
// what the engine uses).
inline std::string DrvFRName(int id) {
  static const std::map<int, std::string> names = {
      {frdrv::kBeep, "Beep"}, {frdrv::kCancelCheck, "CancelCheck"},
      {frdrv::kCashInCome, "CashInCome"}, {frdrv::kChequeClose, "ChequeClose"},
      {frdrv::kConnect, "Connect"}, {frdrv::kContinuePrint, "ContinuePrint"},
      {frdrv::kCutCheque, "CutCheque"}, {frdrv::kWorkTestRequest, "WorkTestRequest"},
      {frdrv::kFeedDocument, "FeedDocument"}, {frdrv::kStatusRequest, "StatusRequest"},
      {frdrv::kChequeOpen, "ChequeOpen"}, {frdrv::kPrintBarcode, "PrintBarcode"},
      {frdrv::kPrintDepartmentReport, "PrintDepartmentReport"},
      {frdrv::kPrintDocumentTitle, "PrintDocumentTitle"},
      {frdrv::kPrintOperationReg, "PrintOperationReg"},
      {frdrv::kSmenaRepWithGashenie, "SmenaRepWithGashenie"}, {frdrv::kSmenaRep, "SmenaRep"},
      {frdrv::kPrintString, "PrintString"}, {frdrv::kPrintWideString, "PrintWideString"},
      {frdrv::kDocRepeat, "DocRepeat"}, {frdrv::kSale, "Sale"}, {frdrv::kSetDate, "SetDate"},
      {frdrv::kSetTime, "SetTime"}, {frdrv::kStopEKLZDocumentPrinting, "StopEKLZDocumentPrinting"},
      {frdrv::kSysAdminCancelCheck, "SysAdminCancelCheck"},
      {frdrv::kPrintTaxReport, "PrintTaxReport"},
      {frdrv::kComNumber, "ComNumber"}, {frdrv::kBaudRate, "BaudRate"},
      {frdrv::kTimeout, "Timeout"}, {frdrv::kPassword, "Password"},
      {frdrv::kDepartment, "Department"}, {frdrv::kTax1, "Tax1"}, {frdrv::kTax2, "Tax2"},
      {frdrv::kTax3, "Tax3"}, {frdrv::kTax4, "Tax4"}, {frdrv::kDocumentNumber, "DocumentNumber"},
      {frdrv::kStringQuantity, "StringQuantity"}, {frdrv::kEKLZResultCode, "EKLZResultCode"},
      {frdrv::kLastDocumentNumber, "LastDocumentNumber"},
      {frdrv::kKPKSequenceNumber, "KPKSequenceNumber"}, {frdrv::kModeNumber, "ModeNumber"},
      {frdrv::kSubModeNumber, "SubModeNumber"}, {frdrv::kStringForPrinting, "StringForPrinting"},
      {frdrv::kDocumentName, "DocumentName"}, {frdrv::kBarCode, "BarCode"},
      {frdrv::kResultText, "ResultText"}, {frdrv::kEKLZNumberText, "EKLZNumberText"},
      {frdrv::kModeText, "ModeText"}, {frdrv::kSubModeText, "SubModeText"},
      {frdrv::kUseReceiptRibbon, "UseReceiptRibbon"},
      {frdrv::kUseJournalRibbon, "UseJournalRibbon"}, {frdrv::kSumm1, "Summ1"},
      {frdrv::kPrice, "Price"}, {frdrv::kKPKValue, "KPKValue"}, {frdrv::kQuantity, "Quantity"},
      {frdrv::kDate, "Date"}, {frdrv::kTime, "Time"}};
  auto it = names.find(id);
  return it == names.end() ? "#" + std::to_string(id) : it->second;
}

// A driver control whose methods answer scripted codes (0 unless told) and whose properties hold
// what was set or scripted. Each call adds to the log: "Connect", "ComNumber=1", "?ResultText".
class TFakeDrvFR : public TDrvFR {
 public:
  std::int32_t Invoke(int slot) override {
    Log.push_back(DrvFRName(slot));
    if (Throwing.count(slot)) throw plat::Exception("сбой драйвера");
    auto it = Codes.find(slot);
    const std::int32_t code = it == Codes.end() ? 0 : it->second;
    Texts[frdrv::kResultText] = code == 0 ? "Ошибок нет" : "Ошибка " + std::to_string(code);
    return code;
  }
  std::int64_t GetInteger(int id) override {
    Log.push_back("?" + DrvFRName(id));
    return Ints[id];
  }
  void SetInteger(int id, std::int64_t value) override {
    Log.push_back(DrvFRName(id) + "=" + std::to_string(value));
    Ints[id] = value;
  }
  double GetFloat(int id) override {
    Log.push_back("?" + DrvFRName(id));
    return Floats[id];
  }
  void SetFloat(int id, double value) override {
    Log.push_back(DrvFRName(id) + "=" + std::to_string(value));
    Floats[id] = value;
  }
  std::string GetText(int id) override {
    Log.push_back("?" + DrvFRName(id));
    return Texts[id];
  }
  void SetText(int id, std::string_view value) override {
    Log.push_back(DrvFRName(id) + "=" + std::string(value));
    Texts[id] = std::string(value);
  }

  // The log's method calls alone, in order.
  std::vector<std::string> Methods() const {
    std::vector<std::string> methods;
    for (const std::string& entry : Log) {
      if (entry[0] != '?' && entry.find('=') == std::string::npos) methods.push_back(entry);
    }
    return methods;
  }

  std::vector<std::string> Log;
  std::map<int, std::int32_t> Codes;
  std::set<int> Throwing;
  std::map<int, std::int64_t> Ints;
  std::map<int, double> Floats;
  std::map<int, std::string> Texts;
};

class DevicesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { (void)ComposeEngineUpTo(DevicesModule()); }
};

}  // namespace kr::test
