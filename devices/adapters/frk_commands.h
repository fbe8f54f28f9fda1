// The Shtrih-M register's adapter commands: what each carries to the register and back. Money
// fields are counts of ten-thousandths, dates and times TDateTime values. Fields marked "out" are
// filled by the adapter.
#pragma once

#include <cstdint>
#include <string>

#include "devices/adapters/adapter_command.h"

namespace kr {

// A command without own fields.
#define KR_FRDC_PLAIN(T)                   \
  class T : public TKRAdapterCommand {     \
   public:                                 \
    KR_CLASS(T, TKRAdapterCommand)         \
  };

// Declares the register's commands as plain data objects: the caller sets the inputs, the adapter
// fills the results, and the base class moves both through a record by way of Fields. The numbers
// given there are the record's layout. Since a missing field is skipped when read, a field added
// under a new number still lets older records load, while renumbering makes them fail on the kind
// or land in the wrong member. The commands declared by the macro inherit the empty Fields and
// differ only in class, so their records carry just the result code and text.
KR_FRDC_PLAIN(TFRDC_Beep)
KR_FRDC_PLAIN(TFRDC_DocRepeat)
KR_FRDC_PLAIN(TFRDC_CUTCHEQUE)
KR_FRDC_PLAIN(TFRDC_CHEQUEOPEN)
KR_FRDC_PLAIN(TFRDC_SmenaRep)
KR_FRDC_PLAIN(TFRDC_SMENAREPWITHGASHENIE)
KR_FRDC_PLAIN(TFRDC_PrintDepartmentReport)
KR_FRDC_PLAIN(TFRDC_PrintTaxReport)
KR_FRDC_PLAIN(TFRDC_PrintOperationReg)
KR_FRDC_PLAIN(TFRDC_CancelCheck)
KR_FRDC_PLAIN(TFRDC_SysAdminCancelCheck)
KR_FRDC_PLAIN(TFRDC_ContinuePrint)
KR_FRDC_PLAIN(TFRDC_StopEKLZDocumentPrinting)
KR_FRDC_PLAIN(TFRDC_WorkTest)

#undef KR_FRDC_PLAIN

class TFRDC_PRINTSTRING : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_PRINTSTRING, TKRAdapterCommand)
  void Fields(TCommandFields& f) override {
    // Fields runs for writing and for reading, so it should only visit members: a side effect here
    // would happen in both directions and again on each copy.
    f.Text(1, Text);
    f.Boolean(2, UseReceiptRibbon);
    f.Boolean(3, UseJournalRibbon);
  }
  std::string Text;
  // Both flags start as false, so neither ribbon is chosen until the caller sets one.
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
};

class TFRDC_PrintWideString : public TFRDC_PRINTSTRING {
 public:
  // Inherits Fields and the members, so its record has the same layout as that of
  // TFRDC_PRINTSTRING. The class alone tells the two apart.
  KR_CLASS(TFRDC_PrintWideString, TFRDC_PRINTSTRING)
};

class TFRDC_CHEQUECLOSE : public TKRAdapterCommand {
 public:
  // Has no inputs. The record goes out with the defaults below and brings the results back under
  // the same numbers.
  KR_CLASS(TFRDC_CHEQUECLOSE, TKRAdapterCommand)
  void Fields(TCommandFields& f) override {
    f.Integer(1, ResDocumentNumber);
    f.Integer(2, ResKPKNumber);
    // A count of ten-thousandths: 1234500 stands for 123.45 and is stored as that float.
    f.Money(3, ResKPKDocumentResult);
    f.Date(4, ResKPKDate);
    f.Time(5, ResKPKTime);
    f.Text(6, ResEKLZNumber);
  }
  std::int32_t ResDocumentNumber = 0;     // out
  std::int32_t ResKPKNumber = 0;          // out
  std::int64_t ResKPKDocumentResult = 0;  // out
  TDateTime ResKPKDate = 0;               // out
  TDateTime ResKPKTime = 0;               // out
  std::string ResEKLZNumber;              // out
};

class TFRDC_SALE : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_SALE, TKRAdapterCommand)
  void Fields(TCommandFields& f) override {
    // Fields 1 to 5 have the same kinds as in TFRDC_Salecheque, but from 6 on the kinds differ, so
    // the two records are not interchangeable.
    f.Money(1, Price);
    f.Float(2, Quantity);
    f.Integer(3, Department);
    f.Text(4, Str);
    // Carried as given. Nothing here derives it from Price and Quantity: for 2.5 units at 40.00
    // the caller passes 400000, 2.5 and 1000000.
    f.Money(5, Summ);
    f.Integer(6, Tax1);
    f.Integer(7, Tax2);
    f.Integer(8, Tax3);
    f.Integer(9, Tax4);
  }
  std::int64_t Price = 0;
  double Quantity = 0;
  std::int32_t Department = 0;
  std::string Str;
  std::int64_t Summ = 0;
  std::int32_t Tax1 = 0;
  std::int32_t Tax2 = 0;
  std::int32_t Tax3 = 0;
  std::int32_t Tax4 = 0;
};

class TFRDC_CashInCome : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_CashInCome, TKRAdapterCommand)
  void Fields(TCommandFields& f) override { f.Money(1, Summ); }
  // An amount of 5000 roubles is the count 50000000.
  std::int64_t Summ = 0;
};

class TFRDC_SetDate : public TKRAdapterCommand {
 public:
  // The record keeps only the day. A time of day left in Date reaches an adapter called directly,
  // but is gone after a copy or a trip through a record.
  KR_CLASS(TFRDC_SetDate, TKRAdapterCommand)
  void Fields(TCommandFields& f) override { f.Date(1, Date); }
  TDateTime Date = 0;
};

class TFRDC_SetTime : public TKRAdapterCommand {
 public:
  // The counterpart of TFRDC_SetDate: the record keeps the time to the second and drops the day
  // part.
  KR_CLASS(TFRDC_SetTime, TKRAdapterCommand)
  void Fields(TCommandFields& f) override { f.Time(1, Time); }
  TDateTime Time = 0;
};

class TFRDC_PrintDocumentTitle : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_PrintDocumentTitle, TKRAdapterCommand)
  void Fields(TCommandFields& f) override {
    f.Integer(1, DocumentNumber);
    f.Text(2, DocumentName);
  }
  std::int32_t DocumentNumber = 0;
  std::string DocumentName;
};

class TFRDC_FeedDocument : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_FeedDocument, TKRAdapterCommand)
  void Fields(TCommandFields& f) override {
    // A count in field 1, where TFRDC_PRINTSTRING has its text; the two flags keep numbers 2 and
    // 3.
    f.Integer(1, StringQuantity);
    f.Boolean(2, UseReceiptRibbon);
    f.Boolean(3, UseJournalRibbon);
  }
  std::int32_t StringQuantity = 0;
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
};

class TFRDC_PrintBarcode : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_PrintBarcode, TKRAdapterCommand)
  void Fields(TCommandFields& f) override { f.Text(1, Barcode); }
  // Held as text, so leading zeros survive and the length is not bound by an integer's range.
  std::string Barcode;
};

class TFRDC_SetPassword : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_SetPassword, TKRAdapterCommand)
  TFRDC_SetPassword() = default;
  // Declaring this constructor suppresses the implicit default one, so that is declared above:
  // cloning and list reading create a command without arguments. Being explicit, it keeps a bare
  // integer from turning into a command.
  explicit TFRDC_SetPassword(std::int32_t password) : Password(password) {}
  void Fields(TCommandFields& f) override { f.Integer(1, Password); }
  std::int32_t Password = 0;
};

class TFRDC_GetEKLZResultCode : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_GetEKLZResultCode, TKRAdapterCommand)
  void Fields(TCommandFields& f) override { f.Integer(1, EKLZResultCode); }
  // Separate from the command's result code. Succeeded looks only at the latter, so this value
  // must be examined on its own.
  std::int32_t EKLZResultCode = 0;  // out
};

class TFRDC_GetDateTime : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_GetDateTime, TKRAdapterCommand)
  void Fields(TCommandFields& f) override {
    // One moment takes two fields, because the date text has no time and the time text has no
    // date.
    f.Date(1, Date);
    f.Time(2, Time);
  }
  TDateTime Date = 0;  // out
  TDateTime Time = 0;  // out
};

class TFRDC_Connect : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_Connect, TKRAdapterCommand)
  TFRDC_Connect() = default;
  TFRDC_Connect(std::int32_t port, std::int32_t rate, std::int32_t timeOut, std::string host)
      : Port(port), Rate(rate), TimeOut(timeOut), Host(std::move(host)) {}
  // Host is not visited, so a clone has it empty, and Assign leaves the target's own Host in
  // place.
  void Fields(TCommandFields& f) override {
    f.Integer(1, Port);
    f.Integer(2, Rate);
    f.Integer(3, TimeOut);
  }
  std::int32_t Port = 0;
  std::int32_t Rate = 0;
  std::int32_t TimeOut = 0;
  // Kept from the constructor; neither recorded nor used by the adapter.
  std::string Host;
};

class TFRDC_ModeInfo : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_ModeInfo, TKRAdapterCommand)
  void Fields(TCommandFields& f) override {
    f.Text(1, info);
    f.Text(2, infoFull);
  }
  std::string info;      // out
  std::string infoFull;  // out
};

class TFRDC_Salecheque : public TKRAdapterCommand {
 public:
  KR_CLASS(TFRDC_Salecheque, TKRAdapterCommand)
  TFRDC_Salecheque() = default;
  // The parameter order differs from the field order: department comes before price here. Both are
  // integers, so swapped arguments still compile. The results are not set and stay at zero or
  // empty until the adapter fills them.
  TFRDC_Salecheque(std::int32_t department, std::int64_t price, double quantity,
                   std::int64_t summ, std::string goods, std::string line1, std::string line2,
                   std::string line3, std::int32_t password)
      : Price(price), Quantity(quantity), Department(department), Goods(std::move(goods)),
        Summ(summ), Line1(std::move(line1)), Line2(std::move(line2)), Line3(std::move(line3)),
        Password(password) {}
  void Fields(TCommandFields& f) override {
    f.Money(1, Price);
    f.Float(2, Quantity);
    f.Integer(3, Department);
    f.Text(4, Goods);
    f.Money(5, Summ);
    f.Text(6, Line1);
    f.Text(7, Line2);
    f.Text(8, Line3);
    // Fields 9 to 14 repeat the six results of TFRDC_CHEQUECLOSE in the same order and kinds, with
    // each number raised by 8.
    f.Integer(9, ResDocumentNumber);
    f.Integer(10, ResKPKNumber);
    f.Money(11, ResKPKDocumentResult);
    f.Date(12, Date);
    f.Time(13, Time);
    f.Text(14, ResEKLZNumber);
    // An input placed after the results, so inputs are not one unbroken range of numbers: they are
    // 1 to 8 and 15.
    f.Integer(15, Password);
  }
  std::int64_t Price = 0;
  double Quantity = 0;
  std::int32_t Department = 0;
  std::string Goods;
  std::int64_t Summ = 0;
  std::string Line1;
  std::string Line2;
  std::string Line3;
  std::int32_t ResDocumentNumber = 0;     // out
  std::int32_t ResKPKNumber = 0;          // out
  std::int64_t ResKPKDocumentResult = 0;  // out
  TDateTime Date = 0;                     // out
  TDateTime Time = 0;                     // out
  std::string ResEKLZNumber;              // out
  std::int32_t Password = 0;
};

// Registers the adapter and the 30 commands in their registries (a second call does nothing).
void RegisterShtrihMFrkClasses();

}  // namespace kr
