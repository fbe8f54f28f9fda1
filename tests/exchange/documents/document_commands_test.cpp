// Arbitrary requests on the document store's and the users' channels, made from a fixed seed:
// each command of the tables (and numbers beside them) with fields of every kind the requests
// may carry, bounded names among them. Each is answered or refused with a clean error, and no
// file appears outside the document store's folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "documents_fixture.h"
#include "foundation/cells/cell.h"
#include "runtime/transport/transport.h"

namespace kr::test {
namespace {

// Every file under the folder, as paths relative to it, leaving out the folders of the stores.
std::set<std::string> FilesOutsideStores(const std::filesystem::path& root) {
  std::set<std::string> files;
  for (auto it = std::filesystem::recursive_directory_iterator(root);
       it != std::filesystem::recursive_directory_iterator(); ++it) {
    const std::string relative = std::filesystem::relative(it->path(), root).string();
    if (relative.rfind("blobs", 0) == 0 || relative.find(".log") != std::string::npos) continue;
    if (it->is_regular_file()) files.insert(relative);
  }
  return files;
}

TEST_F(DocumentsTest, ArbitraryRequestsAreAnsweredOrRefusedAndWriteNothingOutsideTheStore) {
  const std::int32_t id = AddDocument("a.txt", "a");
  const std::set<std::string> before = FilesOutsideStores(SystemPath());
  const char* names[] = {"", ".", "..", "../../x.txt", "/etc/x", "c:\\x", "a\\..\\b",
                         "Caption.ini", "ok.txt", "имя.doc", "a\nb", "   "};
  std::mt19937 random(146);
  const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  int answered = 0, refused = 0;
  for (int round = 0; round < 400; ++round) {
    const bool users = pick(5) == 0;
    const int command = users ? pick(4) : pick(16);
    const int fields = pick(4);
    TObjMaker request(TObjMaker::CreateNew);
    for (int n = 1; n <= fields; ++n) {
      switch (pick(5)) {
        case 0: request.WriteInteger(n, id + pick(5) - 2); break;
        case 1: request.WriteInteger(n, static_cast<std::int32_t>(random())); break;
        case 2: request.WriteString(n, names[pick(static_cast<int>(std::size(names)))]); break;
        case 3: request.WriteBoolean(n, pick(2) == 1); break;
        default: request.WriteCell(n, MakeCell(0, "содержимое", 10)); break;
      }
    }
    TTransportConnection& channel = users ? *Users->Channel() : *Plugin->Connection();
    try {
      channel.Call(command, {static_cast<plat::TObject*>(&request)});
      ++answered;
    } catch (const plat::Exception&) {
      ++refused;
    }
  }
  EXPECT_GT(answered, 0);
  EXPECT_GT(refused, 0);
  EXPECT_EQ(before, FilesOutsideStores(SystemPath()));
  // The store still answers.
  EXPECT_FALSE(Plugin->Blob_ListAll().empty());
}

}  // namespace
}  // namespace kr::test
