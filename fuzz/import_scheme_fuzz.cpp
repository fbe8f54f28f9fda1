// Import schemes from any bytes: the bytes as an ".sdi" file over a small data folder (two text
// tables). A file that is no scheme is refused with an engine error and the scheme keeps what it
// held. A loaded scheme answers every table and column it counts, synchronises against a fake
// search (command 5), applies its first table into a recorder of transactions (command 4), and
// saves and loads again to the same records; once the schemes are gone, no index list is left
// in the registry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "exchange/exchange_module.h"
#include "exchange/import/import_scheme.h"
#include "exchange/tables/index_list.h"
#include "foundation/cells/cell_tree.h"
#include "fuzz_support.h"
#include "platform/engine_modules.h"
#include "platform/exception.h"

namespace {

// Finds an object for every key that starts with "a"; keeps the transactions it is given.
struct TRecorder : kr::TImportLink {
  kr::TObjId FindObjectByUnique(std::int32_t, std::int32_t, std::int32_t, const std::string& key) override {
    return !key.empty() && key[0] == 'a' ? 100 : 0;
  }
  kr::TObjId ApplyTransaction(kr::PCellTree packed, std::string& error) override {
    kr::CheckCellTreeBlock(packed, kr::CellSize(packed));
    kr::FreeCellTree(packed);
    ++Applied;
    error.clear();
    return 200;
  }
  int Applied = 0;
};

std::vector<std::string> Describe(kr::TImportDataScheme& scheme) {
  std::vector<std::string> lines;
  for (int t = 1; t <= scheme.TableCount(); ++t) {
    const kr::TOMTypeAddr* cls = scheme.TableClass(t);
    lines.push_back(scheme.TableName(t) + "|" + scheme.FormatName(t) + "|" + scheme.FileName(t) + "|" +
                    scheme.FilePath(t) + "|" + (scheme.Deleted(t) ? "d" : "") + "|" +
                    (cls ? std::to_string(cls->IDT) : "-"));
    for (int c = 1; c <= scheme.ColumnCount(t); ++c) {
      const kr::TOMAttrAddr* attr = scheme.ColumnAttr(t, c);
      lines.push_back(scheme.ColumnName(t, c) + "|" + std::to_string(scheme.FileColumn(t, c)) + "|" +
                      std::to_string(scheme.RefTable(t, c)) + "." + std::to_string(scheme.RefColumn(t, c)) +
                      "|" + (attr ? std::to_string(attr->IDT) + "." + std::to_string(attr->IDA) : "-") +
                      "|" + std::to_string(scheme.AssignedKind(t, c)) + (scheme.Unique(t, c) ? "u" : ""));
    }
  }
  return lines;
}

std::string Folder;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kr::plat::TEngineComposition::UpTo(kr::ExchangeModule()).RegisterClasses();
  Folder = kr::fuzz::ProcessPath("import_scheme_data");
  std::filesystem::create_directories(Folder);
  const std::string a = "k\tv\tr\r\na\t1\tx\r\nb\t2\ty\r\na\t3\tz\r\n";
  const std::string b = "n\r\nx\r\nq\r\n";
  kr::fuzz::WriteFile(Folder + "/a.txt", reinterpret_cast<const std::uint8_t*>(a.data()), a.size());
  kr::fuzz::WriteFile(Folder + "/b.txt", reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
  return 0;
}

namespace {

int TestOne(const uint8_t* data, size_t size) {
  const std::string path = kr::fuzz::ProcessPath("import_scheme", ".sdi");
  kr::fuzz::WriteFile(path, data, size);
  TRecorder recorder;
  kr::TImportDataScheme scheme;
  scheme.Link = &recorder;
  scheme.AddTable(Folder + "/b.txt");
  const std::vector<std::string> before = Describe(scheme);
  try {
    scheme.Load(path);
  } catch (const kr::plat::Exception&) {
    if (Describe(scheme) != before) std::abort();
    return 0;
  }
  const std::vector<std::string> loaded = Describe(scheme);
  // The data: every shown row's cells and states, the conflicts, then the engine.
  scheme.SetDataPath(Folder);
  try {
    scheme.Synchronize();
    for (int t : scheme.Tables()) {
      const int rows = scheme.RowCount(t);
      for (int r = 0; r < rows; ++r) {
        for (int c = 1; c <= scheme.ColumnCount(t); ++c) scheme.CellText(t, r, c);
        scheme.ConflictText(t, r);
      }
      scheme.HasConflicts(t, true);
    }
    const std::vector<int> tables = scheme.Tables();
    if (!tables.empty() && scheme.TableClass(tables[0])) scheme.ApplyTable(tables[0]);
    scheme.DependencyOrder();
  } catch (const kr::plat::Exception&) {
  }
  if (Describe(scheme) != loaded) std::abort();
  scheme.Save(path);
  kr::TImportDataScheme again;
  again.Load(path);
  if (Describe(again) != loaded) std::abort();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TestOne(data, size);
  // The schemes are gone: every index list they took went back to the registry.
  if (kr::IndexRegistryCount() != 0) std::abort();
  return 0;
}
