/*
 * Turns the launcher's log back into records by splitting each line at its tabs and undoing the
 * escapes; waiting for starts simply rereads the whole file until it holds enough.
 */
#include "support/fake_launch_log.h"

#include <fstream>

#include "support/wait_until.h"

namespace kr::test {
namespace {

// A raw tab separates fields, while a backslash followed by t is a tab inside one. There is always
// at least one field, even for an empty line, and a lone backslash at the end is kept.
std::vector<std::string> SplitRecord(const std::string& line) {
  std::vector<std::string> fields(1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '\t') {
      fields.emplace_back();
    } else if (c == '\\' && i + 1 < line.size()) {
      const char e = line[++i];
      fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

}  // namespace

std::vector<TFakeLaunch> ReadFakeLaunches(const std::string& logFile) {
  std::vector<TFakeLaunch> launches;
  std::ifstream in(logFile);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields = SplitRecord(line);
    if (fields.size() < 2) continue;  // a line still being written
    TFakeLaunch launch{std::move(fields[0]), std::move(fields[1]), {}};
    launch.Args.assign(std::make_move_iterator(fields.begin() + 2),
                       std::make_move_iterator(fields.end()));
    launches.push_back(std::move(launch));
  }
  return launches;
}

// The result can hold more than `count` launches, since each reading replaces the one before.
std::vector<TFakeLaunch> WaitForFakeLaunches(const std::string& logFile, std::size_t count) {
  std::vector<TFakeLaunch> launches;
  WaitUntil([&] {
    launches = ReadFakeLaunches(logFile);
    return launches.size() >= count;
  });
  return launches;
}

}  // namespace kr::test
