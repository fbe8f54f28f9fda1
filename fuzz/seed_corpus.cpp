// Writes the seed corpora of the storage fuzz targets: small valid files made by the engine's own
// writers, so that the fuzzers start past the magic texts, checksums and chains of each format
// instead of guessing them. The output is the same at every run (fixed store identity, fixed
// contents), so the corpora are made again from this program rather than kept in the tree.
//
//   fuzz_seed_corpus <folder>
//
// makes <folder>/bank_file_fuzz, <folder>/structured_storage_fuzz and
// <folder>/unitary_data_file_fuzz, one folder per target, each holding inputs laid out as that
// target reads them.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/cell.h"
#include "foundation/cell_tree.h"
#include "foundation/route.h"
#include "fuzz_support.h"
#include "platform/stream.h"
#include "storage/bank_file.h"
#include "storage/data_store.h"
#include "storage/structured_storage.h"
#include "storage/unitary_data_file.h"

namespace fs = std::filesystem;
using namespace kr;

namespace {

using TBytes = std::vector<std::uint8_t>;

TBytes ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteBytes(const fs::path& path, const TBytes& bytes) {
  WriteBytes(path, bytes.data(), bytes.size());
}

void SetAt(PCellTree tree, std::initializer_list<std::uint32_t> steps, PCell cell) {
  TRoute route = RouteFromArray(steps);
  try {
    SetCellAtPath(tree, route, cell);
  } catch (...) {
    FreeRoute(route);
    throw;
  }
  FreeRoute(route);
}

// An unpacked stored tree: user data of userDataSize bytes beginning with the number; with
// `cells` set, a root NODE with a text, an integer, a nested NODE and some bytes (the cell kinds
// a reader meets most), sized by the text's length.
PCellTree MakeTree(std::uint32_t number, std::size_t textLength, bool cells,
                   std::uint32_t userDataSize = 16) {
  PCellTree tree = NewCellTree(userDataSize);
  SetTreeHeadNumber(tree, number);
  if (cells) {
    SetAt(tree, {1}, StringToCell(std::string(textLength, static_cast<char>('a' + number % 26))));
    SetAt(tree, {2}, IntegerToCell(static_cast<std::int32_t>(number * 7)));
    SetAt(tree, {3, 1}, BooleanToCell(1));
    SetAt(tree, {3, 2}, PairToCell(3, -4));
    const std::uint8_t bytes[5] = {1, 2, 3, 4, 5};
    SetAt(tree, {4}, BytesToCell(bytes, sizeof bytes));
  }
  return tree;
}

PCellTree MakePackedTree(std::uint32_t number, std::size_t textLength, bool cells) {
  PCellTree tree = MakeTree(number, textLength, cells);
  PackCellTreeInPlace(tree);
  return tree;
}

// --- banks ---------------------------------------------------------------------------------

// The communicator of the bank target (same geometry), with a fixed identity so that the header
// bytes do not change from run to run.
TKrsCommunicator& BankCommunicator() {
  TKrsCommunicator& communicator = kr::fuzz::SmallBankCommunicator();
  communicator.SetIdentity("{0F0F0F0F-1111-2222-3333-444444444444}");
  return communicator;
}

// An object bank: records of one, two and many clusters, a free run between them, a record with
// a nested tree; closed cleanly.
void ObjectBank(const fs::path& path, bool withFreeRun) {
  auto bank = MakeBank<TKRObjBank>(path.string(), &BankCommunicator());
  std::uint32_t cluster = 1;
  const struct {
    std::uint32_t Id;
    std::size_t Text;
    bool Cells;
  } records[] = {{1, 0, false}, {2, 30, true}, {0x3FFFFFFE, 200, true}, {0x7FFFFFFF, 5, true}};
  for (const auto& record : records) {
    TCellHolder tree(MakePackedTree(record.Id, record.Text, record.Cells));
    bank->WriteRecord(cluster, tree.get(), 0, record.Id);
    cluster += ClustersOf(tree.get(), 64);
    if (withFreeRun && record.Id == 2) {
      bank->WriteRecordHeader(cluster, FreeRunHeader(2));
      cluster += 2;
    }
  }
  bank->Close(4);
}

// A journal: transactions first .. last of growing size; `flushLast` false leaves the last one
// past the recorded last position, and `closed` false leaves the bank marked as not closed (-1),
// as after a crash (the repair's input).
void JournalBank(const fs::path& path, std::uint32_t first, std::uint32_t last, bool flushLast,
                 bool closed) {
  auto bank = MakeBank<TKRTransactBank>(path.string(), &BankCommunicator());
  for (std::uint32_t n = first; n <= last; ++n) {
    TCellHolder tree(MakePackedTree(n, (n - first) * 9, n % 2 == 0));
    bank->Append(n, tree.get(), flushLast || n != last);
  }
  if (closed) bank->Close(last);
  bank->Flush();
}

void BankSeeds(const fs::path& out, const fs::path& work) {
  fs::create_directories(out);
  struct TSeed {
    const char* Name;
    void (*Make)(const fs::path&);
  };
  const TSeed seeds[] = {
      {"object_records.kro", [](const fs::path& p) { ObjectBank(p, false); }},
      {"object_records_free_run.kro", [](const fs::path& p) { ObjectBank(p, true); }},
      {"object_empty.kro",
       [](const fs::path& p) { MakeBank<TKRObjBank>(p.string(), &BankCommunicator())->Close(0); }},
      {"journal.krj", [](const fs::path& p) { JournalBank(p, 10, 14, true, true); }},
      {"journal_unflushed.krj", [](const fs::path& p) { JournalBank(p, 1, 3, false, false); }},
  };
  for (const TSeed& seed : seeds) {
    const fs::path file = work / seed.Name;
    fs::remove(file);
    seed.Make(file);
    WriteBytes(out / seed.Name, ReadBytes(file));
  }
}

// --- structured storage --------------------------------------------------------------------

void WriteFile(IZqStructuredStorage& storage, std::string_view path, std::size_t size) {
  auto file = storage.OpenFile(path, plat::fmCreate);
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + i % 23);
  if (size > 0) file->WriteBuffer(bytes.data(), static_cast<std::int64_t>(size));
}

// A storage in memory; the bytes are taken once it is closed.
template <class F>
TBytes MakeStorage(F&& fill) {
  plat::TMemoryStream stream;
  {
    auto storage = CreateStructuredStorage();
    storage->InitializeStream(stream);
    fill(*storage);
  }
  return TBytes(stream.Memory(), stream.Memory() + stream.Size());
}

void StructuredStorageSeeds(const fs::path& out) {
  fs::create_directories(out);
  WriteBytes(out / "empty.stg", MakeStorage([](IZqStructuredStorage&) {}));
  WriteBytes(out / "nested.stg", MakeStorage([](IZqStructuredStorage& s) {
               s.FileInfo("\\")->SetAttribute("Version", "3");
               WriteFile(s, "\\readme", 10);
               WriteFile(s, "\\forms\\main.frm", 1500);  // two blocks
               WriteFile(s, "\\forms\\empty", 0);
               WriteFile(s, "\\forms\\dialogs\\about.frm", 40);
               s.CreateFolder("\\reports\\");
               s.FileInfo("\\forms\\main.frm")->SetAttribute("Caption", "Main form");
               s.FileInfo("\\forms\\main.frm")->SetAttribute("Kind", "frm");
               s.FileInfo("\\forms\\")->SetAttribute("Order", "1");
             }));
  // Deleted entries leave free blocks in a chain; a compacted copy has none.
  const auto withFreeBlocks = [](IZqStructuredStorage& s) {
    WriteFile(s, "\\a\\one", 3000);
    WriteFile(s, "\\a\\two", 20);
    WriteFile(s, "\\b\\three", 1024);
    s.FileInfo("\\a\\two")->SetAttribute("x", "y");
    s.Delete("\\a\\one");
    s.Move("\\b\\three", "\\a\\moved");
  };
  WriteBytes(out / "free_blocks.stg", MakeStorage(withFreeBlocks));
  WriteBytes(out / "compacted.stg", MakeStorage([&](IZqStructuredStorage& s) {
               withFreeBlocks(s);
               s.Compact();
             }));
}

// --- unitary data file ---------------------------------------------------------------------

// The unitary target's input: u16 data length, u16 objects-index length, data, objects index,
// lists index.
TBytes UnitaryInput(const TBytes& data, const TBytes& objects, const TBytes& lists) {
  if (data.size() > 0xFFFF || objects.size() > 0xFFFF)
    throw std::runtime_error("unitary seed part too long");
  TBytes input = {static_cast<std::uint8_t>(data.size()),
                  static_cast<std::uint8_t>(data.size() >> 8),
                  static_cast<std::uint8_t>(objects.size()),
                  static_cast<std::uint8_t>(objects.size() >> 8)};
  for (const TBytes* part : {&data, &objects, &lists})
    input.insert(input.end(), part->begin(), part->end());
  return input;
}

struct TUnitaryCommit {
  std::vector<std::uint32_t> Ids;
  bool Commit = true;
};

// A store written with the commits, closed as the store closes itself; the three files' bytes.
void MakeUnitaryStore(const fs::path& folder, const std::vector<TUnitaryCommit>& commits,
                      TBytes& data, TBytes& objects, TBytes& lists) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    TUnitaryStore store((folder / "SDataStore.krb").string(), false);
    std::size_t text = 0;
    for (const TUnitaryCommit& commit : commits) {
      store.BeginCommit();
      for (std::uint32_t id : commit.Ids) {
        TCellHolder tree(MakeTree(id, text, id % 3 != 1));
        text = (text + 11) % 60;
        store.WriteAtNextVersion(id, tree.get());
      }
      if (commit.Commit) store.Commit();
    }
  }
  data = ReadBytes(folder / "SDataStore.krb");
  objects = ReadBytes(folder / "Objs.dat");
  lists = ReadBytes(folder / "Lists.dat");
}

void UnitarySeeds(const fs::path& out, const fs::path& work) {
  fs::create_directories(out);
  const fs::path folder = work / "unitary";
  const TObjId list1 = MakeId(kListIdKind, 1);
  const TObjId list2 = MakeId(kListIdKind, 2);
  TBytes data, objects, lists;

  // Objects and lists over two commits, index closed cleanly.
  MakeUnitaryStore(folder, {{{1, 2, 3, list1}}, {{4, list2}}}, data, objects, lists);
  WriteBytes(out / "objects_and_lists", UnitaryInput(data, objects, lists));
  // The same data without index files: the index is rebuilt from the records.
  WriteBytes(out / "no_index", UnitaryInput(data, {}, {}));
  // Few objects written many times: the compaction rewrites the file.
  MakeUnitaryStore(folder, {{{1, 2}}, {{1, 2}}, {{1, list1}}, {{2, 1}}, {{1}}}, data, objects,
                   lists);
  WriteBytes(out / "rewritten", UnitaryInput(data, objects, lists));
  // A tail that was never committed: cut at the next open.
  MakeUnitaryStore(folder, {{{1, list1}}, {{2, 1}, false}}, data, objects, lists);
  WriteBytes(out / "uncommitted_tail", UnitaryInput(data, objects, lists));
  // A fresh store: headers only.
  MakeUnitaryStore(folder, {}, data, objects, lists);
  WriteBytes(out / "empty", UnitaryInput(data, objects, lists));
  fs::remove_all(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path work = out / "work";
  try {
    fs::remove_all(work);
    fs::create_directories(work);
    BankSeeds(out / "bank_file_fuzz", work);
    StructuredStorageSeeds(out / "structured_storage_fuzz");
    UnitarySeeds(out / "unitary_data_file_fuzz", work);
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seed corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
