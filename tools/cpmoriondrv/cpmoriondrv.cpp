// cpmoriondrv: the driver of the cash device "ЧПМ Орион 100", here an emulator of the device. The
// engine starts it once per operation as
//
//   cpmoriondrv <port> <command> <input file> <output file> <error file>
//
// where a file the command does not use is the word "none". The answer goes into the output file;
// when the command fails, the error file gets the reason and the output file is left alone. The
// exit code is 0 after an answer, 1 after an error written to the error file and 2 for a command
// line it cannot use (told on the standard error).
//
// Commands: GetLog (the operation log), PullDataBase (the goods database), PushDataBase (loads
// the goods database from the input file), GetFWVersion, GetSerial. Texts are code page 1251.
//
// The emulated devices keep their state in the folder CPMORION_STATE names (else "cpmorion" in
// the current folder), one set of files per port:
//
//   port<N>.goods.xml   the goods database as last loaded
//   port<N>.log         the operation log, one entry line per operation
//   port<N>.test        optional, set by tests to make the device misbehave:
//                         "error <text>"  every command fails with the text (kept as written)
//                         "empty <n>"     the next n answers are empty (n counts down)
//                         "hang"          the command never ends
//   port<N>.lock        held while one command runs, so that two runs on a port take turns
//
// A goods database is
//
//   <goods><item code="1" name="Хлеб" price="25,50"/>...</goods>
//
// with a whole code and a price with "," or "." before the kopecks; it is kept byte for byte.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/exception.h"
#include "platform/xml.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kNone = "none";
constexpr const char* kXmlHead = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n";
constexpr std::uintmax_t kMaxInputSize = 16 << 20;

// A failure of the command: its text goes into the error file.
struct TDeviceError {
  std::string Text;
};

// A name the system gave, as the device's texts are written (1251).
std::string Shown(const fs::path& path) { return kr::plat::Utf8ToAnsi(path.string()); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw TDeviceError{"Не удалось прочитать файл " + Shown(path)};
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw TDeviceError{"Не удалось записать файл " + Shown(path)};
}

// Replaces a state file in one step, so that a killed run leaves the old state or the new one.
void ReplaceFile(const fs::path& path, const std::string& bytes) {
  fs::path temp = path;
  temp += ".new";
  WriteFile(temp, bytes);
  std::error_code error;
  fs::rename(temp, path, error);
  if (error) throw TDeviceError{"Не удалось записать файл " + Shown(path)};
}

bool ParsePort(const char* text, int& port) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 || value > 255) return false;
  port = static_cast<int>(value);
  return true;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d.%m.%Y %H:%M:%S", &local);
  return text;
}

// Checks a goods database and answers its number of items.
int CheckGoods(const std::string& bytes) {
  kr::plat::TXmlDocument document;
  try {
    document.LoadFromBytes(bytes.data(), bytes.size());
  } catch (const kr::plat::Exception& e) {
    throw TDeviceError{"Неверный XML базы товаров: " + e.Message};
  }
  const kr::plat::TXmlNode root = document.DocumentElement();
  if (!root || root.NodeName() != "goods") {
    throw TDeviceError{"База товаров должна начинаться элементом goods"};
  }
  int count = 0;
  for (kr::plat::TXmlNode item = root.FirstChild(); item; item = item.NextSibling()) {
    if (item.NodeType() != kr::plat::TXmlNodeType::Element) continue;
    const std::string number = std::to_string(count + 1);
    if (item.NodeName() != "item") throw TDeviceError{"Неизвестный элемент " + item.NodeName()};
    const auto code = item.Attribute("code");
    const auto name = item.Attribute("name");
    const auto price = item.Attribute("price");
    if (!code || code->empty() || code->find_first_not_of("0123456789") != std::string::npos)
      throw TDeviceError{"Товар " + number + ": неверный код"};
    if (!name || name->empty()) throw TDeviceError{"Товар " + number + ": нет названия"};
    if (!price || price->empty() || price->find_first_not_of("0123456789,.") != std::string::npos)
      throw TDeviceError{"Товар " + number + ": неверная цена"};
    ++count;
  }
  return count;
}

class TDevice {
 public:
  TDevice(const fs::path& folder, int port)
      : FBase(folder / ("port" + std::to_string(port))), FPort(port) {}

  fs::path File(const char* suffix) const {
    fs::path path = FBase;
    path += suffix;
    return path;
  }

  // Holds the port's lock until the process ends.
  void Lock() const {
    const int fd = ::open(File(".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) throw TDeviceError{"Порт занят"};
  }

  // The misbehaviour a test asked for: an error text, an empty answer, or no end at all.
  // False when the command should run as usual.
  bool Misbehave(std::string& answer) const {
    const fs::path control = File(".test");
    if (!fs::exists(control)) return false;
    const std::string text = ReadFile(control);
    const std::string word = text.substr(0, text.find_first_of(" \r\n"));
    const std::string rest = word.size() < text.size() ? text.substr(word.size() + 1) : "";
    if (word == "error") throw TDeviceError{rest};
    if (word == "hang") {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
    if (word == "empty") {
      const int left = std::atoi(rest.c_str());
      if (left <= 0) return false;
      ReplaceFile(control, "empty " + std::to_string(left - 1));
      answer.clear();
      return true;
    }
    return false;
  }

  std::string Run(const std::string& command, const std::string& input) {
    if (command == "GetLog") {
      std::string log = fs::exists(File(".log")) ? ReadFile(File(".log")) : std::string();
      return kXmlHead + ("<log port=\"" + std::to_string(FPort) + "\">\r\n") + log + "</log>\r\n";
    }
    if (command == "PullDataBase") {
      if (!fs::exists(File(".goods.xml"))) return std::string(kXmlHead) + "<goods/>\r\n";
      return ReadFile(File(".goods.xml"));
    }
    if (command == "PushDataBase") {
      if (input.empty()) throw TDeviceError{"Нет базы товаров для загрузки"};
      const int count = CheckGoods(input);
      ReplaceFile(File(".goods.xml"), input);
      AddLogEntry("load", "items=\"" + std::to_string(count) + "\"");
      return {};
    }
    if (command == "GetFWVersion") return "Орион 100 эмулятор 1.0";
    if (command == "GetSerial") {
      char serial[16];
      std::snprintf(serial, sizeof serial, "OR%08d", 1000 + FPort);
      return serial;
    }
    throw TDeviceError{"Неизвестная команда " + command};
  }

 private:
  void AddLogEntry(const std::string& kind, const std::string& attributes) {
    std::string log = fs::exists(File(".log")) ? ReadFile(File(".log")) : std::string();
    log += "<op time=\"" + Escaped(Now()) + "\" kind=\"" + kind + "\" " + attributes + "/>\r\n";
    ReplaceFile(File(".log"), log);
  }

  fs::path FBase;
  int FPort;
};

fs::path StateFolder() {
  const char* named = std::getenv("CPMORION_STATE");
  return named && *named ? fs::path(named) : fs::current_path() / "cpmorion";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: cpmoriondrv <port> <command> <input> <output> <error>\n");
    return 2;
  }
  const std::string command = argv[2];
  const std::string inputName = argv[3];
  const std::string outputName = argv[4];
  const fs::path errorFile = argv[5];
  if (std::string(argv[5]) == kNone) {
    std::fprintf(stderr, "cpmoriondrv: no error file\n");
    return 2;
  }
  try {
    int port = 0;
    if (!ParsePort(argv[1], port)) {
      throw TDeviceError{"Неверный номер порта " + Shown(argv[1])};
    }
    const fs::path folder = StateFolder();
    std::error_code made;
    fs::create_directories(folder, made);
    TDevice device(folder, port);
    device.Lock();
    std::string answer;
    if (!device.Misbehave(answer)) {
      std::string input;
      if (inputName != kNone) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(inputName, error);
        if (error) throw TDeviceError{"Не найден входной файл " + Shown(inputName)};
        if (size > kMaxInputSize) throw TDeviceError{"Входной файл слишком велик"};
        input = ReadFile(inputName);
      }
      answer = device.Run(command, input);
    }
    if (outputName != kNone) {
      WriteFile(outputName, answer);
    } else if (!answer.empty()) {
      throw TDeviceError{"Не задан выходной файл"};
    }
    return 0;
  } catch (const TDeviceError& error) {
    try {
      WriteFile(errorFile, error.Text);
    } catch (...) {
      std::fprintf(stderr, "cpmoriondrv: %s\n", error.Text.c_str());
    }
    return 1;
  } catch (const std::exception& error) {
    try {
      WriteFile(errorFile, error.what());
    } catch (...) {
    }
    return 1;
  }
}
