// Reading the log file that the logging library writes, for the system-log and debug-hook tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace kr::test {

// One line of the log file; the texts are UTF-8 as on disk.
struct TLogLine {
  bool WellFormed = false;
  std::time_t Time = 0;  // the stamp read as local time
  std::uint32_t Thread = 0;
  std::string Channel;
  std::string Text;
  std::string Raw;
};

// Reads "dd.mm.yyyy hh:nn:ss.zzz [thread] channel: text" (no regular expression: the texts may be
// long).
inline bool ParseLogLine(const std::string& raw, TLogLine& line) {
  auto digits = [&raw](size_t at, size_t count, int& value) {
    if (at + count > raw.size()) return false;
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
      if (raw[i] < '0' || raw[i] > '9') return false;
      value = value * 10 + (raw[i] - '0');
    }
    return true;
  };
  int day, month, year, hour, minute, second, msec;
  if (!digits(0, 2, day) || !digits(3, 2, month) || !digits(6, 4, year) || !digits(11, 2, hour) ||
      !digits(14, 2, minute) || !digits(17, 2, second) || !digits(20, 3, msec))
    return false;
  if (raw.compare(2, 1, ".") != 0 || raw.compare(5, 1, ".") != 0 || raw.compare(10, 1, " ") != 0 ||
      raw.compare(13, 1, ":") != 0 || raw.compare(16, 1, ":") != 0 ||
      raw.compare(19, 1, ".") != 0 || raw.compare(23, 2, " [") != 0)
    return false;
  const size_t close = raw.find("] ", 25);
  if (close == std::string::npos || close == 25) return false;
  int thread = 0;
  if (!digits(25, close - 25, thread)) return false;
  const size_t colon = raw.find(": ", close + 2);
  if (colon == std::string::npos) return false;
  std::tm stamp{};
  stamp.tm_mday = day;
  stamp.tm_mon = month - 1;
  stamp.tm_year = year - 1900;
  stamp.tm_hour = hour;
  stamp.tm_min = minute;
  stamp.tm_sec = second;
  stamp.tm_isdst = -1;
  line.Time = std::mktime(&stamp);
  line.Thread = static_cast<std::uint32_t>(thread);
  line.Channel = raw.substr(close + 2, colon - close - 2);
  line.Text = raw.substr(colon + 2);
  return true;
}

// The start line the logging library writes each time it opens the file.
inline bool IsLogStartLine(const std::string& raw) { return raw.rfind("== Log started ", 0) == 0; }

// The entries of the file, none when it does not exist; the start lines are left out. A final
// line without its line feed is a torn line and reads as not well formed.
inline std::vector<TLogLine> ReadLogLines(const std::filesystem::path& file) {
  std::vector<TLogLine> lines;
  std::ifstream in(file, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < content.size()) {
    const size_t end = content.find('\n', start);
    TLogLine line;
    line.Raw = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
    line.WellFormed = end != std::string::npos && ParseLogLine(line.Raw, line);
    if (!IsLogStartLine(line.Raw)) lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The lines of one channel.
inline std::vector<TLogLine> ChannelLines(const std::vector<TLogLine>& lines,
                                          const std::string& channel) {
  std::vector<TLogLine> out;
  for (const TLogLine& line : lines) {
    if (line.Channel == channel) out.push_back(line);
  }
  return out;
}

// UTF-8 text of a u8 literal (narrow literals are 1251 in this code base).
inline std::string U8(const char8_t* text) {
  return reinterpret_cast<const char*>(text);
}

// A fresh folder under the system's temporary folder, removed with its content.
class TTempFolder {
 public:
  TTempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kr_log_XXXXXX").string();
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~TTempFolder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace kr::test
