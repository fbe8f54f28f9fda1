// libfrdrv.so: the driver of the Shtrih-M fiscal register (platform/fr_driver_abi.h), here an
// emulator of the register. Nothing it prints is a fiscal document, and its tape, log and texts
// say so.
//
// One emulated register stands on each of the ports 1 to 4; another port has no register and
// answers "no link". A register keeps its state in the folder FRDRV_STATE names (else "frdrv" in
// the current folder), one set of files per port:
//
//   port<N>.state   the register's state (key=value lines), replaced whole after each call
//   port<N>.tape    the receipt tape: every printed line, appended
//   port<N>.log     one line per call: method, result code and text
//   port<N>.lock    held during one call, so that processes sharing a register take turns
//   port<N>.test    optional, set by tests to make the register misbehave:
//                     "nopaper"            printing calls answer "no paper"
//                     "nolink"             every call answers "no link"
//                     "fail <code> <text>" the next call answers the code and text, then the
//                                          file is removed
//
// Money is a count of ten-thousandths; a cheque sums price x quantity of its sales and is closed
// with the cash paid in Summ1 (not less than the sum). The register starts with a closed shift
// and the operator password 30; the first cheque or cash entry opens the shift and the Z report
// closes it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/fr_driver_abi.h"

// Exported names keep C linkage, so a program that loads the library at run time finds them
// unmangled.
#define KR_FRDRV_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace fs = std::filesystem;
using namespace kr::plat::frdrv;

constexpr int kFirstPort = 1;
constexpr int kLastPort = 4;
// The longest wait for another process that holds the port; after it the call answers "no link"
// and does not hang.
constexpr int kLockWaitMs = 3000;
// Counted in ten-thousandths, 10^15 of them make 10^11 roubles. The bound lies below 2^53, so a
// double holds each such count exactly, and two of them add up far inside the range of int64.
constexpr std::int64_t kMaxMoney = 1'000'000'000'000'000LL;  // 10^14 roubles
constexpr int kMaxFeedLines = 255;
// Counted in bytes; Text() cuts longer properties down to this before they are printed or checked.
constexpr std::size_t kMaxText = 4096;

// Error codes of the register (and of the emulator's own troubles).
constexpr int kErrParameters = 0x33;
constexpr int kErrPaymentLess = 0x45;
constexpr int kErrChequeOpen = 0x4A;
constexpr int kErrNoCheque = 0x4B;
constexpr int kErrPassword = 0x4F;
constexpr int kErrNoPaper = 0x6B;
constexpr int kErrOverflow = 0x4E;
constexpr int kErrState = 0x7E;
constexpr int kErrUnknown = 0x37;

constexpr const char* kTapeMark = "*** ЭМУЛЯТОР ФР - НЕ ФИСКАЛЬНЫЙ ДОКУМЕНТ ***";

// A code without its own case, kErrState among them, gets the general text. Places that know more
// throw a TFail with their own wording instead.
std::string ErrorText(int code) {
  switch (code) {
    case 0: return "Ошибок нет";
    case kNoLink: return "Нет связи";
    case kErrParameters: return "Некорректные параметры в команде";
    case kErrPaymentLess: return "Сумма оплаты меньше итога чека";
    case kErrChequeOpen: return "Открыт чек - операция невозможна";
    case kErrNoCheque: return "Чек не открыт - операция невозможна";
    case kErrPassword: return "Неверный пароль";
    case kErrNoPaper: return "Нет чековой ленты";
    case kErrOverflow: return "Переполнение денежного счетчика";
    case kErrUnknown: return "Команда не поддерживается эмулятором ФР";
    default: return "Ошибка эмулятора ФР";
  }
}

// A failure of a call: its code and text become the result.
struct TFail {
  int Code;
  std::string Text;
};

// Being noreturn, it lets Method end a case, or its default branch, without returning a value.
[[noreturn]] void Fail(int code) { throw TFail{code, ErrorText(code)}; }

// A file that cannot be opened reads as empty text, the same as an empty file, so callers that
// care about the difference test for existence first.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Append(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out << text;
  // Closing before the test flushes the buffer, so a write that fails only at that point, as on a
  // full disk, still shows in the stream's state.
  out.close();
  if (!out) throw TFail{kErrState, "Эмулятор ФР: не удалось записать " + path.filename().string()};
}

// The local time now as days since 30.12.1899.
double LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // 25569 is the day number of 01.01.1970 in this count. With noon UTC of that day and an offset
  // of three hours the sum is (43200 + 10800) / 86400 + 25569 = 25569.625, which is 15:00 local
  // time.
  return (static_cast<double>(now) + static_cast<double>(local.tm_gmtoff)) / 86400.0 + 25569.0;
}

std::string DateText(double days) {
  // The day count is already local time, so it is broken down with gmtime_r; localtime_r would add
  // the zone a second time. Rounding to the nearest second keeps a fraction that a double holds
  // slightly low from showing the minute before.
  const std::time_t seconds = static_cast<std::time_t>(std::llround((days - 25569.0) * 86400.0));
  std::tm t{};
  gmtime_r(&seconds, &t);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M", &t);
  return text;
}

// Gives roubles with two digits of kopecks, rounding half a kopeck away from zero: 123450 becomes
// (123450 + 50) / 100 = 1235 and prints as 12.35.
std::string MoneyText(std::int64_t count) {
  const bool negative = count < 0;
  // Negating in unsigned arithmetic is defined for the lowest int64 too, where negating the signed
  // value would overflow.
  const std::uint64_t magnitude =
      negative ? 0 - static_cast<std::uint64_t>(count) : static_cast<std::uint64_t>(count);
  const std::uint64_t kopecks = (magnitude + 50) / 100;
  char text[48];
  std::snprintf(text, sizeof text, "%s%llu.%02llu", negative ? "-" : "",
                static_cast<unsigned long long>(kopecks / 100),
                static_cast<unsigned long long>(kopecks % 100));
  return text;
}

// The state of one register, kept between calls in its state file.
struct TRegisterState {
  bool ShiftOpen = false;
  bool ChequeOpen = false;
  // The running sum of the open cheque in ten-thousandths; closing or cancelling the cheque sets
  // it back to 0.
  std::int64_t ChequeSum = 0;
  // Grows by the sum of each closed cheque and is cleared by the Z report; cash entries do not
  // touch it.
  std::int64_t DayTotal = 0;
  // Cash entries and closed cheques add to it. The Z report leaves it as it is, so it carries over
  // into the next shift.
  std::int64_t Cash = 0;
  std::int64_t SessionNumber = 0;  // the last closed shift
  // Raised by BeginDocument alone, so lines printed outside a document, such as a cut or a plain
  // string, take no number.
  std::int64_t DocumentNumber = 0;
  // Counts closed cheques; a cancelled cheque does not raise it.
  std::int64_t KPKNumber = 0;
  std::int64_t KPKValue = 0;
  // Must match the default of the kPassword property set in the TDriver constructor, or a new
  // register would refuse its first call after connecting.
  std::int64_t Password = 30;
  std::int64_t ClockOffset = 0;  // seconds added to the host's clock
  // What the last printing call put on the tape. It spans several lines, so it does not fit the
  // key=value form: Text() leaves it out and SaveState writes it to a .last file.
  std::string LastDocument;

  // Writes the keys that Parse requires; a key added or renamed here must change there too. The
  // two flags go out as 0 or 1, which Parse reads as numbers.
  std::string Text() const {
    std::ostringstream out;
    out << "shift=" << ShiftOpen << "\ncheque=" << ChequeOpen << "\nchequesum=" << ChequeSum
        << "\ndaytotal=" << DayTotal << "\ncash=" << Cash << "\nsession=" << SessionNumber
        << "\ndocument=" << DocumentNumber << "\nkpk=" << KPKNumber << "\nkpkvalue=" << KPKValue
        << "\npassword=" << Password << "\nclock=" << ClockOffset << "\n";
    return out.str();
  }

  // False for a file that is not a state of ours.
  bool Parse(const std::string& text) {
    // Order of lines does not matter, unknown keys are ignored, and of a repeated key the last
    // line counts.
    std::map<std::string, std::int64_t> values;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) return false;
      const std::string value = line.substr(eq + 1);
      char* end = nullptr;
      errno = 0;
      const long long number = std::strtoll(value.c_str(), &end, 10);
      // The whole value must be one number in range. The test for an empty value is needed because
      // strtoll stops at the terminating zero there and would pass it as 0.
      if (errno != 0 || value.empty() || *end != '\0') return false;
      values[line.substr(0, eq)] = number;
    }
    // Leaves the field alone and answers false when the key is absent.
    auto take = [&](const char* key, std::int64_t& field) {
      auto it = values.find(key);
      if (it == values.end()) return false;
      field = it->second;
      return true;
    };
    std::int64_t shift = 0, cheque = 0;
    // Every key is required, and the chain stops at the first one missing, with the earlier fields
    // already overwritten. That does no harm: LoadState throws on false, and the next call starts
    // from a fresh TRegisterState.
    const bool whole = take("shift", shift) && take("cheque", cheque) &&
                       take("chequesum", ChequeSum) && take("daytotal", DayTotal) &&
                       take("cash", Cash) && take("session", SessionNumber) &&
                       take("document", DocumentNumber) && take("kpk", KPKNumber) &&
                       take("kpkvalue", KPKValue) && take("password", Password) &&
                       take("clock", ClockOffset);
    ShiftOpen = shift != 0;
    ChequeOpen = cheque != 0;
    return whole;
  }
};

// One driver control: the properties its caller sets and reads, and the register it reaches.
class TDriver {
 public:
  TDriver() {
    const char* folder = std::getenv("FRDRV_STATE");
    // An empty variable counts as unset. The folder is fixed when the driver is created; changing
    // the variable later has no effect on it.
    Folder = folder && *folder ? fs::path(folder) : fs::path("frdrv");
    // Without any setting the driver talks to port 1 with the password of a new register and
    // prints on both ribbons. Properties not listed here read as 0 or empty text, since the maps
    // create them on first access.
    Ints[kComNumber] = 1;
    Ints[kBaudRate] = 6;
    Ints[kTimeout] = 100;
    Ints[kPassword] = 30;
    Ints[kUseReceiptRibbon] = 1;
    Ints[kUseJournalRibbon] = 1;
    Texts[kResultText] = ErrorText(0);
  }

  // Runs one method and turns each failure derived from std::exception or thrown as TFail into a
  // code and text. The result text is set after success as well, so it describes the latest call
  // and not an older failure.
  int Call(int slot) {
    int code = 0;
    std::string text;
    try {
      code = Run(slot);
      text = ErrorText(code);
    } catch (const TFail& failure) {
      code = failure.Code;
      text = failure.Text;
    } catch (const std::exception& e) {
      code = kErrState;
      text = std::string("Ошибка эмулятора ФР: ") + e.what();
    }
    Texts[kResultText] = text;
    // The port lock lives inside Run, so it has already been released when the log line is
    // written.
    Log(slot, code, text);
    return code;
  }

  // The property storage, open to the C functions below. They check the kind of an id with KindOf
  // first, so each property stays in one of the three maps.
  std::map<int, std::int64_t> Ints;
  std::map<int, double> Floats;
  std::map<int, std::string> Texts;

 private:
  // Depends on Port, so Run must have set it: port 2 with ".tape" gives port2.tape in the state
  // folder.
  fs::path File(const char* suffix) const {
    return Folder / ("port" + std::to_string(Port) + suffix);
  }

  void Log(int slot, int code, const std::string& text) {
    // A port outside the range has no files, so calls to it leave no log line.
    if (Port < kFirstPort || Port > kLastPort) return;
    try {
      Append(File(".log"), DateText(LocalNow()) + " эмулятор ФР, порт " + std::to_string(Port) +
                               ": метод " + std::to_string(slot) + " -> " +
                               std::to_string(code) + " " + text + "\n");
    } catch (const TFail&) {
    }
  }

  // The port's lock for the length of one call, waited for a bounded time.
  class TPortLock {
   public:
    explicit TPortLock(const fs::path& path) {
      // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and with it the
      // lock.
      Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      // Run ignores a failure to create the folder, so a folder that could not be made comes to
      // light here.
      if (Fd < 0) throw TFail{kErrState, "Эмулятор ФР: нет папки состояния"};
      const auto deadline =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
      // A blocking flock has no time limit, so the lock is tried without waiting every 10 ms until
      // the deadline.
      while (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
          ::close(Fd);
          // The destructor does not run when a constructor throws, so the descriptor is closed by
          // hand before the exception leaves.
          Fd = -1;
          throw TFail{kNoLink, "Нет связи: порт занят другим процессом (эмулятор ФР)"};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ~TPortLock() {
      if (Fd >= 0) ::close(Fd);
    }
    TPortLock(const TPortLock&) = delete;
    TPortLock& operator=(const TPortLock&) = delete;

   private:
    int Fd = -1;
  };

  // One call from start to end: lock the port, load the state, run the method, refresh the
  // properties, write the tape, save the state. A failure at any step skips the rest; changes that
  // Method made to State before throwing are then dropped, because the next call loads the file
  // again.
  int Run(int slot) {
    Port = static_cast<int>(Ints[kComNumber]);
    // Refused before the folder or any file is touched.
    if (Port < kFirstPort || Port > kLastPort) throw TFail{kNoLink, ErrorText(kNoLink)};
    std::error_code error;
    fs::create_directories(Folder, error);
    // Held until Run returns or throws, so loading, changing and saving the state form one step
    // for other users of the port.
    TPortLock lock(File(".lock"));
    NoPaper = false;
    // Runs under the lock, so of several processes only one consumes a "fail" order, and before
    // the state is read, so "nolink" and "fail" leave the register unchanged.
    Misbehave();
    LoadState();
    // Connecting needs no password; every other method compares the property with the one kept in
    // the state file.
    if (slot != kConnect && Ints[kPassword] != State.Password) Fail(kErrPassword);
    Printed.clear();
    const int code = Method(slot);
    // Comes after the method, so the status properties show its effect. After a failed call they
    // keep the values of an earlier one, apart from the result text.
    Refresh();
    // The text reaches the tape only once the method has succeeded, so a call refused half way
    // prints nothing.
    if (!Printed.empty()) {
      Append(File(".tape"), Printed);
      State.LastDocument = Printed;
    }
    SaveState();
    return code;
  }

  void Misbehave() {
    const fs::path control = File(".test");
    if (!fs::exists(control)) return;
    const std::string text = ReadWhole(control);
    // The first word ends at a space or a line break; without either the whole text is the word.
    const std::string word = text.substr(0, text.find_first_of(" \r\n"));
    if (word == "nolink") throw TFail{kNoLink, ErrorText(kNoLink)};
    // The call goes on: methods that print refuse by themselves, while status calls succeed and
    // report the missing paper.
    if (word == "nopaper") NoPaper = true;
    if (word == "fail") {
      std::error_code error;
      // Removed before the failure is thrown, so it strikes one call. The other two orders stay in
      // force until the file is changed or deleted.
      fs::remove(control, error);
      // For "fail 107 Нет ленты" the rest is "107 Нет ленты": strtol takes 107 and stops at the
      // space, and what follows it becomes the reason.
      std::string rest = word.size() < text.size() ? text.substr(word.size() + 1) : "";
      while (!rest.empty() && (rest.back() == '\n' || rest.back() == '\r')) rest.pop_back();
      char* end = nullptr;
      const long code = std::strtol(rest.c_str(), &end, 10);
      std::string reason = *end == ' ' ? std::string(end + 1) : std::string();
      if (reason.empty()) reason = "Ошибка, заданная тестом эмулятора ФР";
      throw TFail{static_cast<int>(code), reason};
    }
  }

  void LoadState() {
    // Starting from the defaults makes a port without a state file a new register: closed shift,
    // no cheque, password 30. It also clears whatever a failed call left in memory.
    State = TRegisterState();
    const fs::path path = File(".state");
    if (!fs::exists(path)) return;
    if (!State.Parse(ReadWhole(path))) {
      throw TFail{kErrState, "Эмулятор ФР: повреждён файл состояния порта " +
                                 std::to_string(Port)};
    }
    // A missing .last file reads as empty, and kDocRepeat then refuses.
    const std::string last = ReadWhole(File(".last"));
    State.LastDocument = last;
  }

  // The state file is replaced whole, so that a killed call leaves the old state or the new one.
  void SaveState() {
    const fs::path path = File(".state");
    // The temporary file lies in the same folder as the state, so the rename stays within one file
    // system and replaces the old file in one step. A leftover from a killed call is simply
    // truncated.
    fs::path temp = path;
    temp += ".new";
    {
      std::ofstream out(temp, std::ios::binary | std::ios::trunc);
      out << State.Text();
      out.close();
      if (!out) throw TFail{kErrState, "Эмулятор ФР: не удалось записать состояние"};
    }
    std::error_code error;
    fs::rename(temp, path, error);
    if (error) throw TFail{kErrState, "Эмулятор ФР: не удалось записать состояние"};
    // A call that printed nothing leaves the earlier text in place, so a status request between a
    // cheque and its repeat does not lose it.
    if (!Printed.empty()) {
      std::ofstream last(File(".last"), std::ios::binary | std::ios::trunc);
      last << Printed;
    }
  }

  // The register's own time in days: setting the date or time changes ClockOffset and never the
  // host's clock.
  double Clock() const { return LocalNow() + static_cast<double>(State.ClockOffset) / 86400.0; }

  // Collects the text in memory; Run decides whether it goes to the tape.
  void Print(const std::string& line) { Printed += line + "\n"; }

  // A new document on the tape: its heading and number.
  void BeginDocument(const std::string& title) {
    if (NoPaper) Fail(kErrNoPaper);
    // Raised before the heading is printed, so the number on the tape is the one that Refresh
    // later reports as the last document.
    ++State.DocumentNumber;
    Print(kTapeMark);
    Print(title + "  ДОК " + std::to_string(State.DocumentNumber) + "  " + DateText(Clock()));
  }

  // Guards operations that must not fall between the opening and the closing of a cheque.
  void NeedNoCheque() {
    if (State.ChequeOpen) Fail(kErrChequeOpen);
  }

  // Limits the size but lets zero and negative values through; a caller that needs a positive sum
  // tests for it. Bounded values keep the additions to the counters from overflowing.
  std::int64_t Money(int id) {
    const std::int64_t value = Ints[id];
    if (value < -kMaxMoney || value > kMaxMoney) Fail(kErrParameters);
    return value;
  }

  std::string Text(int id) {
    std::string text = Texts[id];
    if (text.size() > kMaxText) text.resize(kMaxText);
    return text;
  }

  // The common body of all reports. SessionNumber is the last closed shift, so the current one is
  // a number higher: with 4 stored, the report says shift 5.
  void Report(const std::string& title) {
    NeedNoCheque();
    BeginDocument(title);
    Print("СМЕНА " + std::to_string(State.SessionNumber + 1) +
          (State.ShiftOpen ? " ОТКРЫТА" : " ЗАКРЫТА"));
    Print("ПРОДАЖИ ЗА СМЕНУ =" + MoneyText(State.DayTotal));
    Print("НАЛИЧНЫХ В КАССЕ =" + MoneyText(State.Cash));
  }

  // Carries out one method on State and Printed. It returns 0 or throws; it does not touch files,
  // which is left to Run.
  int Method(int slot) {
    switch (slot) {
      // Nothing to do in the register itself, yet the call is useful: Run has loaded the state and
      // will refresh the status properties from it.
      case kConnect:
      case kStatusRequest:
      case kWorkTestRequest:
      case kContinuePrint:
      case kStopEKLZDocumentPrinting:
        return 0;
      case kBeep:
        return 0;
      case kChequeOpen:
        NeedNoCheque();
        BeginDocument("ЧЕК ПРОДАЖИ");
        // The shift opens together with its first cheque; for one already open this changes
        // nothing.
        State.ShiftOpen = true;
        State.ChequeOpen = true;
        State.ChequeSum = 0;
        return 0;
      case kSale: {
        if (!State.ChequeOpen) Fail(kErrNoCheque);
        if (NoPaper) Fail(kErrNoPaper);
        const std::int64_t price = Money(kPrice);
        const double quantity = Floats[kQuantity];
        // Rounds the line to a whole count, halves going to the even neighbour in the default
        // rounding mode: 333 x 0.5 = 166.5 gives 166.
        const double amount = std::nearbyint(static_cast<double>(price) * quantity);
        // Must stand before the cast to int64, which is undefined for a value out of range. A NaN
        // passes all the size comparisons, so the quantity is tested for being finite first. The
        // last condition bounds the cheque's sum with this line added.
        if (!std::isfinite(quantity) || quantity <= 0 || std::fabs(amount) > kMaxMoney ||
            std::llabs(State.ChequeSum) + std::fabs(amount) > kMaxMoney) {
          Fail(kErrParameters);
        }
        const std::int64_t line = static_cast<std::int64_t>(amount);
        State.ChequeSum += line;
        // The name of the goods is optional and gets a line of its own.
        if (!Text(kStringForPrinting).empty()) Print(Text(kStringForPrinting));
        char quantityText[64];
        std::snprintf(quantityText, sizeof quantityText, "%.3f", quantity);
        // A price of 125000 and a quantity of 2 in department 1 print as "2.000 X 12.50  ОТД 1
        // =25.00".
        Print(std::string(quantityText) + " X " + MoneyText(price) + "  ОТД " +
              std::to_string(Ints[kDepartment]) + "  =" + MoneyText(line));
        return 0;
      }
      case kChequeClose: {
        if (!State.ChequeOpen) Fail(kErrNoCheque);
        if (NoPaper) Fail(kErrNoPaper);
        const std::int64_t paid = Money(kSumm1);
        // Paying the exact sum is enough and gives change of 0.00.
        if (paid < State.ChequeSum) Fail(kErrPaymentLess);
        // Checked before anything is counted, so a day total at its limit leaves the cheque open
        // and the counters as they were.
        if (State.DayTotal + State.ChequeSum > kMaxMoney) Fail(kErrOverflow);
        Print("ИТОГ =" + MoneyText(State.ChequeSum));
        Print("НАЛИЧНЫМИ =" + MoneyText(paid));
        // For a cheque of 250000 paid with 300000 the change is 50000, printed as 5.00.
        Print("СДАЧА =" + MoneyText(paid - State.ChequeSum));
        ++State.KPKNumber;
        Print("ЭКЛЗ ЭМУЛЯТОР  КПК " + std::to_string(State.KPKNumber));
        // The sum goes into the three counters before it is cleared below. Cash grows by the
        // cheque's sum and not by the amount paid, since the change goes back to the buyer.
        State.KPKValue = State.ChequeSum;
        State.DayTotal += State.ChequeSum;
        State.Cash += State.ChequeSum;
        State.ChequeOpen = false;
        State.ChequeSum = 0;
        return 0;
      }
      // Both cancel methods act alike. The day total and the cash stay untouched, because sales
      // enter them only on closing; the shift stays open and the document number stays used.
      case kCancelCheck:
      case kSysAdminCancelCheck:
        if (!State.ChequeOpen) Fail(kErrNoCheque);
        if (NoPaper) Fail(kErrNoPaper);
        Print("ЧЕК АННУЛИРОВАН");
        State.ChequeOpen = false;
        State.ChequeSum = 0;
        return 0;
      case kCashInCome: {
        NeedNoCheque();
        const std::int64_t sum = Money(kSumm1);
        // Only a positive sum is accepted, so a Summ1 that was never set, which reads as 0, is
        // refused.
        if (sum <= 0 || State.Cash + sum > kMaxMoney) Fail(kErrParameters);
        BeginDocument("ВНЕСЕНИЕ");
        State.ShiftOpen = true;
        State.Cash += sum;
        Print("ВНЕСЕНИЕ =" + MoneyText(sum));
        return 0;
      }
      // Allowed inside an open cheque too, and prints without heading or number.
      case kCutCheque:
        if (NoPaper) Fail(kErrNoPaper);
        Print("- - - - - - отрез - - - - - -");
        return 0;
      case kPrintString:
      case kPrintWideString: {
        if (NoPaper) Fail(kErrNoPaper);
        // With both ribbons off there is nowhere to print. With the journal alone the call
        // succeeds, but the line does not appear on the receipt tape.
        if (Ints[kUseReceiptRibbon] == 0 && Ints[kUseJournalRibbon] == 0) Fail(kErrParameters);
        std::string line = Text(kStringForPrinting);
        if (slot == kPrintWideString) {
          std::string wide;
          // Imitates wide type by a space after each char: "AB" becomes "A B ".
          for (char c : line) (wide += c) += ' ';
          line = wide;
        }
        if (Ints[kUseReceiptRibbon] != 0) Print(line);
        return 0;
      }
      case kFeedDocument: {
        if (NoPaper) Fail(kErrNoPaper);
        const std::int64_t lines = Ints[kStringQuantity];
        // From 1 to 255 lines; a quantity never set reads as 0 and is refused.
        if (lines < 1 || lines > kMaxFeedLines) Fail(kErrParameters);
        if (Ints[kUseReceiptRibbon] != 0) {
          for (std::int64_t i = 0; i < lines; ++i) Print("");
        }
        return 0;
      }
      case kSmenaRep:
        Report("СУТОЧНЫЙ ОТЧЕТ БЕЗ ГАШЕНИЯ");
        return 0;
      case kSmenaRepWithGashenie:
        // The report must print before the counters change, as it shows the totals of the shift
        // being closed and takes its number as SessionNumber + 1.
        Report("СУТОЧНЫЙ ОТЧЕТ С ГАШЕНИЕМ");
        ++State.SessionNumber;
        State.ShiftOpen = false;
        State.DayTotal = 0;
        Print("СМЕНА ЗАКРЫТА");
        return 0;
      // This report and the next two print the same counters as the X report, each under its own
      // title.
      case kPrintDepartmentReport:
        Report("ОТЧЕТ ПО ОТДЕЛАМ");
        return 0;
      case kPrintTaxReport:
        Report("ОТЧЕТ ПО НАЛОГАМ");
        return 0;
      case kPrintOperationReg:
        Report("ОПЕРАЦИОННЫЕ РЕГИСТРЫ");
        return 0;
      case kDocRepeat: {
        if (NoPaper) Fail(kErrNoPaper);
        if (State.LastDocument.empty()) Fail(kErrParameters);
        const std::string copy = State.LastDocument;
        Print("КОПИЯ");
        // The stored text already ends with a line break, so it is appended as it is and not
        // through Print, which would add another.
        Printed += copy;
        return 0;
      }
      case kSetDate:
      case kSetTime: {
        // Each of the two methods reads its own property and keeps the other half of the clock:
        // kSetDate the time of day, kSetTime the date.
        const double value = Floats[slot == kSetDate ? kDate : kTime];
        if (!std::isfinite(value) || value < 0 || value > 2958466.0) Fail(kErrParameters);
        const double now = Clock();
        const double day = std::floor(now);
        const double target = slot == kSetDate ? std::floor(value) + (now - day)
                                               : day + (value - std::floor(value));
        // Added to the old offset, because now already includes it. At 46000.25 a new date of
        // 46010 gives the target 46010.25 and adds 864000 seconds; a new time of 0.5 gives 46000.5
        // and adds 21600.
        State.ClockOffset += static_cast<std::int64_t>(std::llround((target - now) * 86400.0));
        return 0;
      }
      case kPrintDocumentTitle:
        if (NoPaper) Fail(kErrNoPaper);
        // Name and number come from the caller's properties; the register's own document counter
        // is not raised.
        Print(Text(kDocumentName) + " N " + std::to_string(Ints[kDocumentNumber]));
        return 0;
      case kPrintBarcode: {
        if (NoPaper) Fail(kErrNoPaper);
        const std::string code = Text(kBarCode);
        // One to thirteen digits; no check digit is computed or verified.
        if (code.empty() || code.size() > 13 ||
            code.find_first_not_of("0123456789") != std::string::npos) {
          Fail(kErrParameters);
        }
        Print("||| ШТРИХ-КОД " + code + " |||");
        return 0;
      }
      default:
        Fail(kErrUnknown);
    }
  }

  // The status properties as the register now stands.
  void Refresh() {
    // An open cheque takes precedence over the shift, which is open as well at that time.
    const int mode = State.ChequeOpen ? 8 : State.ShiftOpen ? 2 : 4;
    Ints[kModeNumber] = mode;
    Texts[kModeText] = mode == 8   ? "Открытый документ (эмулятор)"
                       : mode == 2 ? "Открытая смена (эмулятор)"
                                   : "Закрытая смена (эмулятор)";
    Ints[kSubModeNumber] = NoPaper ? 2 : 0;
    Texts[kSubModeText] = NoPaper ? "Нет бумаги (эмулятор)" : "Бумага есть (эмулятор)";
    Ints[kModeStatus] = 0;
    // The register's clock to the whole second.
    const double clock = std::floor(Clock() * 86400.0) / 86400.0;
    // One reading of the clock is split into whole days and the fraction of a day, 46000.5 into
    // 46000 and 0.5, so that date and time agree even around midnight.
    Floats[kDate] = std::floor(clock);
    Floats[kTime] = clock - std::floor(clock);
    Ints[kLastDocumentNumber] = State.DocumentNumber;
    Ints[kKPKSequenceNumber] = State.KPKNumber;
    Ints[kKPKValue] = State.KPKValue;
    Ints[kEKLZResultCode] = 0;
    Texts[kEKLZNumberText] = "ЭМУЛЯТОР-" + std::to_string(1000000 + Port);
    Texts[kECRSoftVersion] = "эмулятор 1.0";
    Ints[kECRSoftBuild] = 1;
    Floats[kECRSoftDate] = 46000;
    Texts[kFMSoftVersion] = "эмулятор 1.0";
    Ints[kFMSoftBuild] = 1;
    Floats[kFMSoftDate] = 46000;
    const bool paper = !NoPaper;
    // The row number is also the bit number in kECRFlags, so rows must not be reordered. With
    // paper the word is 0x83F3; without it bits 0, 1, 6 and 7 fall away and 0x8330 is left.
    const int flags[16][2] = {{kJournalRibbonIsPresent, paper}, {kReceiptRibbonIsPresent, paper},
                              {kSlipDocumentIsMoving, 0},        {kSlipDocumentIsPresent, 0},
                              {kPointPosition, 1},               {kEKLZIsPresent, 1},
                              {kJournalRibbonOpticalSensor, paper},
                              {kReceiptRibbonOpticalSensor, paper},
                              {kJournalRibbonLever, 1},          {kReceiptRibbonLever, 1},
                              {kLidPositionSensor, 0},           {kIsDrawerOpen, 0},
                              {kIsPrinterRightSensorFailure, 0}, {kIsPrinterLeftSensorFailure, 0},
                              {kIsEKLZOverflow, 0},              {kQuantityPointPosition, 1}};
    std::int64_t word = 0;
    for (int i = 0; i < 16; ++i) {
      Ints[flags[i][0]] = flags[i][1];
      if (flags[i][1]) word |= std::int64_t{1} << i;
    }
    Ints[kECRFlags] = word;
    Ints[kPaperAtEntry] = 0;
    Ints[kPaperAtExit] = 0;
    // Built in the same way: the row gives the bit in kFMFlags. The word is 21 with the shift
    // closed and 85 with it open, the difference being bit 6.
    const int fmFlags[8][2] = {{kFM1IsPresent, 1},   {kFM2IsPresent, 0},
                               {kLicenseIsPresent, 1}, {kFMOverflow, 0},
                               {kIsBatteryLow, 1},   {kIsLastFMRecordCorrupted, 0},
                               {kIsFMSessionOpen, State.ShiftOpen}, {kIsFM24HoursOver, 0}};
    word = 0;
    for (int i = 0; i < 8; ++i) {
      Ints[fmFlags[i][0]] = fmFlags[i][1];
      if (fmFlags[i][1]) word |= std::int64_t{1} << i;
    }
    Ints[kFMFlags] = word;
    Ints[kHallNumber] = 1;
    Ints[kPortNumber] = Port;
    Ints[kRegistrationNumber] = 0;
    Ints[kFreeRegistrations] = 16;
    Ints[kSessionNumber] = State.SessionNumber;
    // Goes down by one with each closed shift.
    Ints[kFreeFMRecords] = 2100 - State.SessionNumber;
    Texts[kSerialNumber] = "ЭМУЛЯТОР " + std::to_string(Port);
    Texts[kINN] = "000000000000";
  }

  fs::path Folder;
  // Taken from kComNumber at the start of each call; File, Log and Refresh rely on it.
  int Port = 0;
  // Holds for the current call only; Run clears it and Misbehave may set it.
  bool NoPaper = false;
  TRegisterState State;
  // What the current call has printed so far; Run empties it before each method.
  std::string Printed;
};

// The kind each property holds; a property outside these is not known.
enum class TKind { None, Int, Float, Text };

// Decides which map an id belongs to. A new property must be listed here, or the get and set
// functions answer -1 for it.
TKind KindOf(int id) {
  switch (id) {
    case kQuantity: case kDate: case kTime: case kECRSoftDate: case kFMSoftDate:
      return TKind::Float;
    case kStringForPrinting: case kDocumentName: case kBarCode: case kResultText:
    case kEKLZNumberText: case kModeText: case kSubModeText: case kECRSoftVersion:
    case kFMSoftVersion: case kSerialNumber: case kINN:
      return TKind::Text;
    case kComNumber: case kBaudRate: case kTimeout: case kPassword: case kDepartment:
    case kTax1: case kTax2: case kTax3: case kTax4: case kDocumentNumber: case kStringQuantity:
    case kEKLZResultCode: case kLastDocumentNumber: case kKPKSequenceNumber: case kModeNumber:
    case kSubModeNumber: case kUseReceiptRibbon: case kUseJournalRibbon: case kSumm1:
    case kPrice: case kKPKValue: case kJournalRibbonIsPresent: case kReceiptRibbonIsPresent:
    case kSlipDocumentIsMoving: case kSlipDocumentIsPresent: case kPointPosition:
    case kEKLZIsPresent: case kJournalRibbonOpticalSensor: case kReceiptRibbonOpticalSensor:
    case kJournalRibbonLever: case kReceiptRibbonLever: case kLidPositionSensor:
    case kIsDrawerOpen: case kIsPrinterRightSensorFailure: case kIsPrinterLeftSensorFailure:
    case kIsEKLZOverflow: case kQuantityPointPosition: case kFM1IsPresent: case kFM2IsPresent:
    case kLicenseIsPresent: case kFMOverflow: case kIsBatteryLow: case kIsLastFMRecordCorrupted:
    case kIsFMSessionOpen: case kIsFM24HoursOver: case kECRSoftBuild: case kFMSoftBuild:
    case kECRFlags: case kPaperAtEntry: case kPaperAtExit: case kFMFlags: case kHallNumber:
    case kPortNumber: case kModeStatus: case kRegistrationNumber: case kFreeRegistrations:
    case kSessionNumber: case kFreeFMRecords:
      return TKind::Int;
    default:
      return TKind::None;
  }
}

}  // namespace

// The handle given to the caller, who sees only a pointer. Nothing locks it, so one handle must
// not be used by two threads at once.
struct KrFrDriver {
  TDriver Driver;
};

KR_FRDRV_EXPORT KrFrDriver* FrDriverCreate() {
  // No exception may cross the C boundary, so a failed creation gives a null pointer.
  try {
    return new KrFrDriver();
  } catch (...) {
    return nullptr;
  }
}

// Takes null as well; a handle must be freed once and not used afterwards.
KR_FRDRV_EXPORT void FrDriverFree(KrFrDriver* driver) { delete driver; }

KR_FRDRV_EXPORT int FrDriverCall(KrFrDriver* driver, int slot) {
  // Without a driver there is nowhere to store a result text, so only the code comes back.
  if (!driver) return kErrState;
  return driver->Driver.Call(slot);
}

// Answers 0, or -1 for a null pointer or an id that is not an integer property, leaving the value
// untouched. A property never set reads as 0.
KR_FRDRV_EXPORT int FrDriverGetInt(KrFrDriver* driver, int id, std::int64_t* value) {
  if (!driver || !value || KindOf(id) != TKind::Int) return -1;
  *value = driver->Driver.Ints[id];
  return 0;
}

// Stores without checking the range; the methods check their inputs when called. A status property
// set this way is overwritten by the next successful call.
KR_FRDRV_EXPORT int FrDriverSetInt(KrFrDriver* driver, int id, std::int64_t value) {
  if (!driver || KindOf(id) != TKind::Int) return -1;
  driver->Driver.Ints[id] = value;
  return 0;
}

KR_FRDRV_EXPORT int FrDriverGetFloat(KrFrDriver* driver, int id, double* value) {
  if (!driver || !value || KindOf(id) != TKind::Float) return -1;
  *value = driver->Driver.Floats[id];
  return 0;
}

// NaN and infinity are stored too; the sale and the clock methods refuse them.
KR_FRDRV_EXPORT int FrDriverSetFloat(KrFrDriver* driver, int id, double value) {
  if (!driver || KindOf(id) != TKind::Float) return -1;
  driver->Driver.Floats[id] = value;
  return 0;
}

// Copies at most capacity bytes, adds no terminating zero and reports the full length. For a text
// of 20 bytes and a capacity of 8 the caller gets 8 bytes and the length 20; a capacity of 0 with
// a null buffer just asks for the length.
KR_FRDRV_EXPORT int FrDriverGetText(KrFrDriver* driver, int id, char* buffer, int capacity,
                                    int* length) {
  if (!driver || !length || capacity < 0 || (capacity > 0 && !buffer) ||
      KindOf(id) != TKind::Text) {
    return -1;
  }
  const std::string& text = driver->Driver.Texts[id];
  *length = static_cast<int>(text.size());
  if (capacity > 0) {
    std::memcpy(buffer, text.data(), std::min(text.size(), static_cast<std::size_t>(capacity)));
  }
  return 0;
}

KR_FRDRV_EXPORT int FrDriverSetText(KrFrDriver* driver, int id, const char* text, int length) {
  if (!driver || length < 0 || (length > 0 && !text) || KindOf(id) != TKind::Text) return -1;
  // A null text is allowed with length 0 and clears the property; the empty literal stands in
  // because assign needs a valid pointer. The length decides the size, so zero bytes inside the
  // text are kept.
  driver->Driver.Texts[id].assign(text ? text : "", static_cast<std::size_t>(length));
  return 0;
}
