/*
 * Makes a uniquely named folder under /tmp before each test and deletes it with its contents
 * afterwards. The helpers build on SystemPath, which turns engine names into UTF-8 below that
 * folder, while Path gives the same place in engine text.
 */
#include "support/temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace kr::test {

namespace fs = std::filesystem;

void TempFolderTest::SetUp() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string suite = info ? info->test_suite_name() : "test";
  for (char& c : suite) {
    if (c == '/') c = '_';  // parameterised suites are named "Prefix/Suite"
  }
  // mkdtemp overwrites the six X's in place, so the string then holds the real folder name.
  std::string pattern = "/tmp/kr_" + suite + "_XXXXXX";
  ASSERT_NE(nullptr, ::mkdtemp(pattern.data()));
  dir_ = pattern;
}

void TempFolderTest::TearDown() {
  // Empty when SetUp could not make the folder, so there is nothing to remove.
  if (dir_.empty()) return;
  std::error_code ec;
  // Read-only entries and folders must not keep the clean-up from working.
  for (auto it = fs::recursive_directory_iterator(dir_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    // Changing permissions follows links, so links are skipped to spare their targets. A folder
    // gets its rights before the iterator steps into it.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(dir_, ec);
}

std::string TempFolderTest::Path(const std::string& name) const {
  return plat::FromSystemPath(dir_) + (name.empty() ? "" : "/" + name);
}

fs::path TempFolderTest::SystemPath(const std::string& name) const {
  return name.empty() ? fs::path(dir_) : fs::path(dir_) / plat::AnsiToUtf8(name);
}

void TempFolderTest::Put(const std::string& name, std::string_view content) const {
  fs::create_directories(SystemPath(name).parent_path());
  // The temporary stream closes at the end of the statement, so the content is written out before
  // Put returns.
  std::ofstream(SystemPath(name), std::ios::binary | std::ios::trunc)
      .write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string TempFolderTest::Get(const std::string& name) const {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(SystemPath(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempFolderTest::OnDisk(const std::string& name) const {
  std::error_code ec;
  // symlink_status looks at the link itself, not its target.
  return fs::exists(fs::symlink_status(SystemPath(name), ec));
}

void TempFolderTest::MakeFolder(const std::string& name) const {
  fs::create_directories(SystemPath(name));
}

}  // namespace kr::test
