// The call contract of the fiscal register driver library (libfrdrv.so, loaded by name from the
// program's folder; tools/frdrv is the emulator built with the programs). The engine drives the
// register through the control's methods, each without arguments and answering the result code
// (0 = success), and its properties: arguments are set before a call, results read after it.
//
// Methods are named by their slot numbers, properties by their dispatch ids. A property holds one
// of three kinds: an integer (integers, Booleans as 0 or 1, money as a signed count of
// ten-thousandths), a float (quantities; dates and times as days since 30.12.1899) or a text
// (code page 1251). The entries answer 0 when done and -1 for a property the driver does not
// know or a value of another kind; a call of a slot the driver does not know answers an error
// code with a result text that says so.
#pragma once

#include <cstdint>

extern "C" {

struct KrFrDriver;

using KrFrDriverCreate = KrFrDriver* (*)();
using KrFrDriverFree = void (*)(KrFrDriver*);
using KrFrDriverCall = int (*)(KrFrDriver*, int slot);
using KrFrDriverGetInt = int (*)(KrFrDriver*, int dispId, std::int64_t* value);
using KrFrDriverSetInt = int (*)(KrFrDriver*, int dispId, std::int64_t value);
using KrFrDriverGetFloat = int (*)(KrFrDriver*, int dispId, double* value);
using KrFrDriverSetFloat = int (*)(KrFrDriver*, int dispId, double value);
// `capacity` bytes at `buffer`; `*length` gets the text's whole length, which may exceed the
// capacity (the text is then cut and the caller asks again with a larger buffer).
using KrFrDriverGetText = int (*)(KrFrDriver*, int dispId, char* buffer, int capacity,
                                  int* length);
using KrFrDriverSetText = int (*)(KrFrDriver*, int dispId, const char* text, int length);

}  // extern "C"

namespace kr::plat::frdrv {

// The library's file name and its entries.
inline constexpr const char* kLibraryName = "libfrdrv.so";
inline constexpr const char* kEntryCreate = "FrDriverCreate";
inline constexpr const char* kEntryFree = "FrDriverFree";
inline constexpr const char* kEntryCall = "FrDriverCall";
inline constexpr const char* kEntryGetInt = "FrDriverGetInt";
inline constexpr const char* kEntrySetInt = "FrDriverSetInt";
inline constexpr const char* kEntryGetFloat = "FrDriverGetFloat";
inline constexpr const char* kEntrySetFloat = "FrDriverSetFloat";
inline constexpr const char* kEntryGetText = "FrDriverGetText";
inline constexpr const char* kEntrySetText = "FrDriverSetText";

// Method slots.
enum TSlot : int {
  kBeep = 8,
  kCancelCheck = 11,
  kCashInCome = 12,
  kChequeClose = 16,
  kConnect = 18,
  kContinuePrint = 19,
  kCutCheque = 21,
  kWorkTestRequest = 24,
  kFeedDocument = 34,
  kStatusRequest = 44,
  kChequeOpen = 65,
  kPrintBarcode = 67,
  kPrintDepartmentReport = 68,
  kPrintDocumentTitle = 69,
  kPrintOperationReg = 70,
  kSmenaRepWithGashenie = 71,
  kSmenaRep = 72,
  kPrintString = 73,
  kPrintWideString = 74,
  kDocRepeat = 79,
  kSale = 88,
  kSetDate = 91,
  kSetTime = 99,
  kStopEKLZDocumentPrinting = 101,
  kSysAdminCancelCheck = 108,
  kPrintTaxReport = 709,
};

// Property dispatch ids.
enum TDispId : int {
  // Integers.
  kComNumber = 114,
  kBaudRate = 110,
  kTimeout = 229,
  kPassword = 188,
  kDepartment = 123,
  kTax1 = 224,
  kTax2 = 225,
  kTax3 = 226,
  kTax4 = 227,
  kDocumentNumber = 128,
  kStringQuantity = 217,
  kEKLZResultCode = 286,
  kLastDocumentNumber = 186,
  kKPKSequenceNumber = 267,
  kModeNumber = 137,
  kSubModeNumber = 132,
  // Texts.
  kStringForPrinting = 216,
  kDocumentName = 127,
  kBarCode = 103,
  kResultText = 202,
  kEKLZNumberText = 261,
  kModeText = 139,
  kSubModeText = 133,
  // Booleans (integers 0 or 1).
  kUseReceiptRibbon = 243,
  kUseJournalRibbon = 242,
  // Money (integer counts of ten-thousandths).
  kSumm1 = 218,
  kPrice = 192,
  kKPKValue = 264,
  // Floats.
  kQuantity = 193,
  kDate = 122,
  kTime = 228,
  // Register flags (Booleans).
  kJournalRibbonIsPresent = 166,
  kReceiptRibbonIsPresent = 195,
  kSlipDocumentIsMoving = 210,
  kSlipDocumentIsPresent = 211,
  kPointPosition = 190,
  kEKLZIsPresent = 143,
  kJournalRibbonOpticalSensor = 168,
  kReceiptRibbonOpticalSensor = 197,
  kJournalRibbonLever = 167,
  kReceiptRibbonLever = 196,
  kLidPositionSensor = 176,
  kIsDrawerOpen = 165,
  kIsPrinterRightSensorFailure = 256,
  kIsPrinterLeftSensorFailure = 255,
  kIsEKLZOverflow = 289,
  kQuantityPointPosition = 470,
  // Fiscal memory flags (Booleans).
  kFM1IsPresent = 153,
  kFM2IsPresent = 154,
  kLicenseIsPresent = 175,
  kFMOverflow = 157,
  kIsBatteryLow = 476,
  kIsLastFMRecordCorrupted = 477,
  kIsFMSessionOpen = 478,
  kIsFM24HoursOver = 479,
  // The rest of the status, ours (the vendor's ids are not needed by the engine).
  kECRSoftVersion = 1001,      // text
  kECRSoftBuild = 1002,        // integer
  kECRSoftDate = 1003,         // float (date)
  kFMSoftVersion = 1004,       // text
  kFMSoftBuild = 1005,         // integer
  kFMSoftDate = 1006,          // float (date)
  kECRFlags = 1007,            // integer
  kPaperAtEntry = 1008,        // Boolean
  kPaperAtExit = 1009,         // Boolean
  kFMFlags = 1010,             // integer
  kHallNumber = 1011,          // integer
  kPortNumber = 1012,          // integer
  kModeStatus = 1013,          // integer
  kRegistrationNumber = 1014,  // integer
  kFreeRegistrations = 1015,   // integer
  kSessionNumber = 1016,       // integer
  kFreeFMRecords = 1017,       // integer
  kSerialNumber = 1018,        // text
  kINN = 1019,                 // text
};

// Result codes the engine's side gives itself (the driver's own codes are the register's).
inline constexpr int kNoLink = -1;        // no link with the register
inline constexpr int kNoDriver = -100;    // no driver library installed

}  // namespace kr::plat::frdrv
