// The driver command layer: fiscal-register commands run in process, without a command server.
// TFRDriver first selects the kind of device (TFRDC_SelectKind), which makes the device driver,
// and then hands every further command to it. The one device driver is TShtrihMFRKDriver, over
// the register's driver control.
//
// A command is known by its code; besides its fields it reads and writes its parameters as
// attributes of an XML element. Attribute values are texts: integers in decimal, Booleans
// "True"/"False" (also "1"/"0", "-1" on reading), money and floats with "," (either separator on
// reading), "text" dates "dd.mm.yyyy" and times "hh:nn:ss", date-time values
// "dd.mm.yyyy hh:nn:ss". An attribute that is absent leaves its field as it is; one that does not
// read as its kind raises naming the attribute.
//
// These classes share their names with the Shtrih-M adapter's commands (devices/adapters/) and
// are other classes: they live in namespace kr::frdriver.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "devices/driver/drv_fr.h"
#include "foundation/containers/class_list.h"
#include "platform/object.h"
#include "platform/xml.h"

namespace kr::frdriver {

// The visitor of a command's fields by attribute name and kind.
class TDriverFields {
 public:
  virtual ~TDriverFields() = default;
  virtual void Byte(const char* name, std::uint8_t& value) = 0;
  virtual void Integer(const char* name, std::int32_t& value) = 0;
  virtual void Boolean(const char* name, bool& value) = 0;
  virtual void Money(const char* name, std::int64_t& value) = 0;
  virtual void Double(const char* name, double& value) = 0;
  virtual void Text(const char* name, std::string& value) = 0;
  // A date-time value as such ("dd.mm.yyyy hh:nn:ss").
  virtual void DateTime(const char* name, TDateTime& value) = 0;
  // The date part as "dd.mm.yyyy", the time part as "hh:nn:ss".
  virtual void DateText(const char* name, TDateTime& value) = 0;
  virtual void TimeText(const char* name, TDateTime& value) = 0;
};

class TFRDriverCommand : public plat::TObject {
 public:
  KR_ROOT_CLASS(TFRDriverCommand)

  // The command's fields with their attribute names, in order (none in the base).
  virtual void Fields(TDriverFields& fields);
  virtual void ReadParams(const plat::TXmlNode& element);
  virtual void WriteParams(plat::TXmlNode& element);
  virtual std::int32_t GetCode() const = 0;

  bool Succeeded() const { return ResultCode == 0; }

  // -1 until executed; then 0 or the register's error code.
  std::int32_t ResultCode = -1;
  std::string ResultText;
};

// The largest command code the layer knows; codes above it run as "any other code".
inline constexpr std::int32_t kMaxDriverCommandCode = 30;

#define KR_FRDRIVER_PLAIN(T, code)                                    \
  class T : public TFRDriverCommand {                                 \
   public:                                                            \
    KR_CLASS(T, TFRDriverCommand)                                     \
    std::int32_t GetCode() const override { return code; }            \
  };

KR_FRDRIVER_PLAIN(TFRDC_SmenaRep, 3)
KR_FRDRIVER_PLAIN(TFRDC_SMENAREPWITHGASHENIE, 4)
KR_FRDRIVER_PLAIN(TFRDC_CHEQUEOPEN, 8)
KR_FRDRIVER_PLAIN(TFRDC_CancelCheck, 14)
KR_FRDRIVER_PLAIN(TFRDC_SysAdminCancelCheck, 15)
KR_FRDRIVER_PLAIN(TFRDC_ContinuePrint, 19)
KR_FRDRIVER_PLAIN(TFRDC_WorkTest, 27)

#undef KR_FRDRIVER_PLAIN

class TFRDC_SelectKind : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_SelectKind, TFRDriverCommand)
  TFRDC_SelectKind() = default;
  explicit TFRDC_SelectKind(std::uint8_t kind) : Kind(kind) {}
  std::int32_t GetCode() const override { return 1; }
  void Fields(TDriverFields& f) override { f.Byte("kind", Kind); }
  // 0: the Shtrih-M register.
  std::uint8_t Kind = 0;
};

class TFRDC_PRINTSTRING : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_PRINTSTRING, TFRDriverCommand)
  TFRDC_PRINTSTRING() = default;
  TFRDC_PRINTSTRING(std::string text, bool useReceiptRibbon, bool useJournalRibbon)
      : Str(std::move(text)), UseReceiptRibbon(useReceiptRibbon),
        UseJournalRibbon(useJournalRibbon) {}
  std::int32_t GetCode() const override { return 7; }
  void Fields(TDriverFields& f) override {
    f.Text("str", Str);
    f.Boolean("UseReceiptRibbon", UseReceiptRibbon);
    f.Boolean("UseJournalRibbon", UseJournalRibbon);
  }
  std::string Str;
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
};

class TFRDC_CHEQUECLOSE : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_CHEQUECLOSE, TFRDriverCommand)
  std::int32_t GetCode() const override { return 9; }
  void Fields(TDriverFields& f) override {
    f.Integer("ResDocumentNumber", ResDocumentNumber);
    f.Integer("ResKPKNumber", ResKPKNumber);
    f.Money("ResKPKDocumentResult", ResKPKDocumentResult);
    f.DateText("ResKPKDate", ResKPKDate);
    f.TimeText("ResKPKTime", ResKPKTime);
    f.Text("ResEKLZNumber", ResEKLZNumber);
  }
  // All filled by the driver.
  std::int32_t ResDocumentNumber = 0;
  std::int32_t ResKPKNumber = 0;
  std::int64_t ResKPKDocumentResult = 0;
  TDateTime ResKPKDate = 0;
  TDateTime ResKPKTime = 0;
  std::string ResEKLZNumber;
};

class TFRDC_SALE : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_SALE, TFRDriverCommand)
  TFRDC_SALE() = default;
  TFRDC_SALE(std::int32_t department, std::int64_t price, double quantity, std::int64_t summ,
             std::string text, std::int32_t tax1, std::int32_t tax2, std::int32_t tax3,
             std::int32_t tax4)
      : Price(price), Quantity(quantity), Department(department), Str(std::move(text)),
        Summ(summ), Tax1(tax1), Tax2(tax2), Tax3(tax3), Tax4(tax4) {}
  std::int32_t GetCode() const override { return 10; }
  void Fields(TDriverFields& f) override {
    f.Money("Price", Price);
    f.Double("Quantity", Quantity);
    f.Integer("Department", Department);
    f.Text("Str", Str);
    f.Money("Summ", Summ);
    f.Integer("Tax1", Tax1);
    f.Integer("Tax2", Tax2);
    f.Integer("Tax3", Tax3);
    f.Integer("Tax4", Tax4);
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

class TFRDC_CashInCome : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_CashInCome, TFRDriverCommand)
  std::int32_t GetCode() const override { return 16; }
  void Fields(TDriverFields& f) override { f.Money("Summ", Summ); }
  std::int64_t Summ = 0;
};

class TFRDC_SetDate : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_SetDate, TFRDriverCommand)
  std::int32_t GetCode() const override { return 17; }
  void Fields(TDriverFields& f) override { f.DateTime("Date", Date); }
  TDateTime Date = 0;
};

class TFRDC_SetTime : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_SetTime, TFRDriverCommand)
  std::int32_t GetCode() const override { return 18; }
  void Fields(TDriverFields& f) override { f.DateTime("Time", Time); }
  TDateTime Time = 0;
};

class TFRDC_PrintDocumentTitle : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_PrintDocumentTitle, TFRDriverCommand)
  std::int32_t GetCode() const override { return 21; }
  void Fields(TDriverFields& f) override {
    f.Integer("DocumentNumber", DocumentNumber);
    f.Text("DocumentName", DocumentName);
  }
  std::int32_t DocumentNumber = 0;
  std::string DocumentName;
};

class TFRDC_FeedDocument : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_FeedDocument, TFRDriverCommand)
  std::int32_t GetCode() const override { return 22; }
  void Fields(TDriverFields& f) override {
    f.Integer("StringQuantity", StringQuantity);
    f.Boolean("UseReceiptRibbon", UseReceiptRibbon);
    f.Boolean("UseJournalRibbon", UseJournalRibbon);
  }
  std::int32_t StringQuantity = 0;
  bool UseReceiptRibbon = false;
  bool UseJournalRibbon = false;
};

class TFRDC_PrintBarcode : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_PrintBarcode, TFRDriverCommand)
  std::int32_t GetCode() const override { return 23; }
  void Fields(TDriverFields& f) override { f.Text("Barcode", Barcode); }
  std::string Barcode;
};

class TFRDC_SetPassword : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_SetPassword, TFRDriverCommand)
  TFRDC_SetPassword() = default;
  explicit TFRDC_SetPassword(std::int32_t password) : Password(password) {}
  std::int32_t GetCode() const override { return 25; }
  void Fields(TDriverFields& f) override { f.Integer("Password", Password); }
  std::int32_t Password = 0;
};

class TFRDC_GetEKLZResultCode : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_GetEKLZResultCode, TFRDriverCommand)
  std::int32_t GetCode() const override { return 26; }
  // Filled by the driver; it has no attribute.
  std::int32_t EKLZResultCode = 0;
};

class TFRDC_GetDateTime : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_GetDateTime, TFRDriverCommand)
  std::int32_t GetCode() const override { return 28; }
  void Fields(TDriverFields& f) override {
    f.DateText("Date", Date);
    f.TimeText("Time", Time);
  }
  // Both filled by the driver.
  TDateTime Date = 0;
  TDateTime Time = 0;
};

class TFRDC_Connect : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_Connect, TFRDriverCommand)
  TFRDC_Connect() = default;
  TFRDC_Connect(std::int32_t port, std::int32_t rate, std::int32_t timeOut, std::string host)
      : Port(port), Rate(rate), TimeOut(timeOut), Host(std::move(host)) {}
  std::int32_t GetCode() const override { return 29; }
  void Fields(TDriverFields& f) override {
    f.Integer("Port", Port);
    f.Integer("Rate", Rate);
    f.Integer("TimeOut", TimeOut);
  }
  std::int32_t Port = 0;
  std::int32_t Rate = 0;
  std::int32_t TimeOut = 0;
  // Kept from the constructor; no attribute, not used.
  std::string Host;
};

class TFRDC_ModeInfo : public TFRDriverCommand {
 public:
  KR_CLASS(TFRDC_ModeInfo, TFRDriverCommand)
  std::int32_t GetCode() const override { return 30; }
  void Fields(TDriverFields& f) override {
    f.Text("info", info);
    f.Text("infoFull", infoFull);
  }
  // Both filled by the driver.
  std::string info;
  std::string infoFull;
};

// A new command of a code that has a class here (1, 3, 4, 7-10, 14-19, 21-23, 25-30); nil for
// any other code.
std::unique_ptr<TFRDriverCommand> CreateDriverCommand(std::int32_t code);

// The base of device drivers.
class TFRAdapter : public plat::TObject {
 public:
  virtual std::int32_t ExecuteCommand(TFRDriverCommand& command) = 0;
};

// The Shtrih-M register's driver: runs a command by its code through the driver control. No
// connection is made before a command; only codes 27 and 29 connect. The command's result text
// is the control's, also when a step raises.
class TShtrihMFRKDriver : public TFRAdapter {
 public:
  // The control is made at first use, over the driver library in the program's folder.
  TShtrihMFRKDriver() = default;
  explicit TShtrihMFRKDriver(std::unique_ptr<TDrvFR> driver) : FDriver(std::move(driver)) {}

  // A code whose class is not the command's raises the checked cast's error.
  std::int32_t ExecuteCommand(TFRDriverCommand& command) override;
  TDrvFR& GetDriver();
  std::string GetStatusReport();

 private:
  std::int32_t RunCommand(TFRDriverCommand& command);

  std::unique_ptr<TDrvFR> FDriver;
};

// Makes the device driver of a kind; tests give drivers over controls of their own.
using TDeviceDriverFactory = std::function<std::unique_ptr<TFRAdapter>()>;

class TFRDriver : public plat::TObject {
 public:
  // Kind 0 makes a TShtrihMFRKDriver over the driver library of the program's folder.
  TFRDriver() = default;
  // Kind 0 makes what the factory gives.
  explicit TFRDriver(TDeviceDriverFactory factory) : FFactory(std::move(factory)) {}

  // LastResult := -1; ExecuteCommand; LastResult := its result.
  std::int32_t Execute(TFRDriverCommand& command);
  // Code 1: kind 0 makes a new device driver (r = 0), another kind raises
  // "CASE OUT OF RANGE: ACommand" and changes nothing. Any other code goes to the device driver;
  // before any kind was selected that raises "Тип фискального регистратора не выбран". The
  // command's result code := r.
  std::int32_t ExecuteCommand(TFRDriverCommand& command);
  // Replaces the device driver, freeing the previous one.
  void SetAdapter(std::unique_ptr<TFRAdapter> driver) { FAdapter = std::move(driver); }
  TFRAdapter* Adapter() const { return FAdapter.get(); }

  std::int32_t LastResult = -1;

 private:
  TDeviceDriverFactory FFactory;
  std::unique_ptr<TFRAdapter> FAdapter;
};

// The error of a command before any kind was selected.
inline constexpr const char* kNoDeviceKindText = "Тип фискального регистратора не выбран";

}  // namespace kr::frdriver
