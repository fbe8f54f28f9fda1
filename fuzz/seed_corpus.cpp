// Writes the seed corpora of the storage fuzz targets: small valid files made by the engine's own
// writers, so that the fuzzers start past the magic texts, checksums and chains of each format
// instead of guessing them. The output is the same at every run (fixed store identity, fixed
// contents), so the corpora are made again from this program rather than kept in the tree.
//
//   fuzz_seed_corpus <folder>
//
// makes <folder>/bank_file_fuzz, <folder>/structured_storage_fuzz,
// <folder>/unitary_data_file_fuzz, <folder>/decl_record_fuzz, <folder>/list_page_fuzz,
// <folder>/script_parse_fuzz, <folder>/value_template_fuzz, <folder>/picture_import_fuzz,
// <folder>/bitmap_cell_fuzz, <folder>/image_cell_fuzz, <folder>/picture_files_fuzz, <folder>/video_frame_fuzz,
// <folder>/transport_frame_fuzz, <folder>/form_exchange_fuzz, <folder>/form_resource_fuzz,
// <folder>/server_connection_fuzz, <folder>/files_lst_fuzz and <folder>/scheme_file_fuzz, one
// folder per target, each holding
// inputs laid out as that target reads them. The script seeds are the scripts of the script
// library's tests, read from the
// source tree this program was built from.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <set>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "charts/schemes/scheme_file.h"
#include "charts/schemes/scheme_model.h"
#include "components/attr/dp_attr.h"
#include "components/buttons/action_buttons.h"
#include "components/buttons/recalc_button.h"
#include "components/buttons/script_button.h"
#include "components/buttons/standard_buttons.h"
#include "designer/formdesign/construct_forms.h"
#include "designer/tools/user_help.h"
#include "reporting/page/report_button.h"
#include "reporting/text/calc_ext.h"
#include "reporting/text/number_parts.h"
#include "storage/base/vfs.h"
#include "components/data/data_field.h"
#include "components/data/dp_prop.h"
#include "components/data/scenario_notifier.h"
#include "components/fields/data_fields.h"
#include "components/fields/edit_field.h"
#include "components/fields/image_field.h"
#include "components/fields/ref_button.h"
#include "components/grid/grid.h"
#include "components/grid/grid_columns.h"
#include "components/grid/grid_multi_field.h"
#include "components/parts/calc_part.h"
#include "components/parts/print_attr_summ.h"
#include "components/parts/search_part.h"
#include "components/parts/var_parts.h"
#include "components/trees/data_tree.h"
#include "components/trees/tree_custom.h"
#include "components/trees/tree_fields.h"
#include "components/trees/tree_items.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/values/data_list.h"
#include "data/facade/om_forms.h"
#include "data/facade/om_global.h"
#include "datasources/base/cell_streams.h"
#include "foundation/base/byte_coding.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/registry/container_index_keeper.h"
#include "foundation/cells/route.h"
#include "foundation/cells/compressed_cell.h"
#include "foundation/cells/obj_maker.h"
#include "fuzz_support.h"
#include "om_fuzz_model.h"
#include "storage/base/component_saver.h"
#include "storage/forms/form_conf_manager.h"
#include "storage/forms/form_declarations.h"
#include "storage/forms/form_store.h"
#include "metadata/model/decl_attr.h"
#include "metadata/keeper/decl_keeper.h"
#include "metadata/model/decl_resource.h"
#include "metadata/model/decl_role.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/keeper/file_keeper.h"
#include "metadata/entities/prop_records.h"
#include "platform/codepage.h"
#include "platform/gui/picture_files.h"
#include "platform/stream.h"
#include "platform/video/fake_video.h"
#include "platform/video/frame_convert.h"
#include "runtime/omui/form_files.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/omui/portable_addr.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "storage/enterprise/enterprise_service.h"
#include "storage/store/bank_file.h"
#include "storage/personal/data_store.h"
#include "storage/structured/structured_storage.h"
#include "storage/personal/unitary_data_file.h"
#include "tests/metadata/decl_keeper_sample.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "ui/images/kr_bitmap.h"
#include "ui/controls/text_container.h"
#include "runtime/transport/distributed_maker.h"
#include "runtime/server/cmd_server.h"
#include "devices/adapters/frk_commands.h"
#include "runtime/scenario/entity_tree_record.h"
#include "runtime/scenario/xml_dump.h"
#include "runtime/setting/setting_options.h"
#include "tests/components/test_data_part.h"
#include "tests/components/test_field.h"
#include "runtime/base/error_snap.h"
#include "runtime/transport/file_list.h"
#include "runtime/transport/transport.h"
#include "runtime/session/client_plugins.h"
#include "runtime/client/toolbar_manager.h"
#include "ui/controls/desktop_painter.h"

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

// Compressed banks, as a check point keeps them: the object bank and a journal, each compressed
// by the bank copy from a plain bank made as above.
void CompressedBankSeeds(const fs::path& out, const fs::path& work) {
  fs::create_directories(out);
  struct TSeed {
    const char* Name;
    void (*Make)(const fs::path&);
    bool Objects;
  };
  const TSeed seeds[] = {
      {"object_records.krz", [](const fs::path& p) { ObjectBank(p, true); }, true},
      {"object_empty.krz", [](const fs::path& p) { MakeBank<TKRObjBank>(p.string(), &BankCommunicator())->Close(0); },
       true},
      {"journal.krz", [](const fs::path& p) { JournalBank(p, 10, 14, true, true); }, false},
  };
  for (const TSeed& seed : seeds) {
    const fs::path plain = work / (std::string(seed.Name) + ".plain");
    const fs::path packed = work / seed.Name;
    fs::remove(plain);
    fs::remove(packed);
    seed.Make(plain);
    if (seed.Objects) {
      TKRObjBank source(plain.string(), &BankCommunicator());
      TKRObjBank target(packed.string(), &BankCommunicator());
      target.CopyFrom(source, kCopyCompress);
    } else {
      TKRTransactBank source(plain.string(), &BankCommunicator());
      TKRTransactBank target(packed.string(), &BankCommunicator());
      target.CopyFrom(source, kCopyCompress);
    }
    WriteBytes(out / seed.Name, ReadBytes(packed));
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
  TBytes input;
  AppendLE<std::uint16_t>(input, static_cast<std::uint16_t>(data.size()));
  AppendLE<std::uint16_t>(input, static_cast<std::uint16_t>(objects.size()));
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

// --- metadata declarations -----------------------------------------------------------------

// Declaration seeds: the writer's own records of declarations of several sizes, and records of
// the older format versions (0 to 2) that only the reader still knows, each written as a metadata
// file. Every kind of slot (base, inherited, redefined, hole), linked sockets, functionals with
// parameters, resources, roles with access entries and the declaration's own cells take part.

// The keeper tests' sample declarations, with a class of two ancestors that stands before them;
// every other size takes the old-style declaration GUID, whose slot numbers are not checked.
std::unique_ptr<TDeclaration> SeedDeclaration(int families, int attrs, bool extras) {
  std::unique_ptr<TDeclaration> decl =
      test::MakeSampleDeclaration(families, attrs, extras, /*joint=*/true);
  decl->AlterationCount = families;
  if (families % 2) decl->GUID = "{7821EEAF-007A-4A01-910D-9E8843719B7D}";
  return decl;
}

// Writes a declaration in the layout of format version 0, 1 or 2 (see decl_format.h): version 2
// keeps the raw attribute and socket records with a 3-byte attribute header; versions 0 and 1
// keep attribute and socket slots as numbered items; version 0 does not compress entries.
class TOldRecordWriter {
 public:
  TOldRecordWriter(TContainerIndexKeeper& c, int version) : C_(c), V_(version) {}

  void Run(const TDeclaration& d) {
    Int(6, V_);
    C_.SetPackMode(V_ == 0 ? 0 : 1);
    Str(1, d.Version);
    Str(3, d.FacadeData ? CellToHex(d.FacadeData) : std::string());
    Str(4, d.GUID);
    Int(5, d.StructureVersion);
    Int(7, d.AlterationCount);
    Str(8, d.AlterationDate);
    if (d.ExtraData) {
      TCellHolder packed(PackCellTree(d.ExtraData));
      C_.WriteData(9, packed.get(), CellSize(packed.get()));
    }
    for (int idt = 1; idt <= d.Types->Count(); ++idt) {
      C_.BeginChild(1, idt);
      Type(*d.TypeByIDT(idt));
      C_.EndChild();
    }
    for (int k = 1; k <= d.Roles->Count(); ++k) {
      C_.BeginChild(3, k);
      Role(*d.Roles->RoleAt(k));
      C_.EndChild();
    }
  }

 private:
  void Int(int item, std::int64_t value) { C_.SetItemValue(item, TKeeperValue(static_cast<std::int32_t>(value))); }
  void Bool(int item, bool value) { C_.SetItemValue(item, TKeeperValue(value)); }
  void Str(int item, const std::string& value) { C_.SetItemValue(item, TKeeperValue(value)); }

  void Type(const TType& type) {
    Int(1, type.UID);
    Str(16, type.GUID);
    Str(2, type.Name);
    Int(3, type.Kind);
    Int(4, type.CID);
    Bool(5, type.Deleted);
    Str(8, type.Icon ? CellToHex(type.Icon) : std::string());
    Int(9, TDeclEntity::GetID(type.NameAttr));
    Int(17, TDeclEntity::GetID(type.PrimaryAttr));
    Int(10, TDeclEntity::GetID(type.FormCreate));
    Int(11, TDeclEntity::GetID(type.FormModify));
    Int(12, TDeclEntity::GetID(type.FormList));
    Int(13, TDeclEntity::GetID(type.FormSelect));
    Str(14, type.IOMask);
    Str(15, type.Task);
    Int(6, type.PriorAnc);
    Int(7, type.Exactness);
    TypeList(1, *type.Ancestors);
    for (std::int32_t idf = 1; idf <= type.Resources->Count(); ++idf) {
      C_.BeginChild(3, idf);
      const TResRecState state = type.Resources->StateByIDF(idf);
      Int(1, state);
      if (state != rrsInherited && state != rrsHole) {
        const TResource& resource = *type.Resources->ResourceByIDF(idf);
        Int(2, resource.UID);
        Bool(3, resource.Deleted);
        Str(4, resource.Name);
        Int(5, resource.Setting2);
        Int(6, resource.Setting1);
        Int(7, resource.Setting3);
      }
      C_.EndChild();
    }
    for (std::int32_t ida = 1; ida <= type.Attrs->Count(); ++ida) {
      C_.BeginChild(2, ida);
      AttrSlot(type, ida);
      C_.EndChild();
    }
  }

  void TypeList(int list, const TTypeList& types) {
    for (int j = 1; j <= types.Count(); ++j) {
      C_.BeginChild(list, j);
      Int(1, types.TypeAt(j)->UID);
      C_.EndChild();
    }
  }

  void Functional(int nameItem, int list, const TFunctional* functional) {
    if (!functional) return;
    Str(nameItem, FunctionalKey(functional));
    const std::vector<std::string> params = FunctionalParams(functional);
    for (std::size_t i = 0; i < params.size(); ++i) {
      C_.BeginChild(list, static_cast<int>(i + 1));
      Str(1, params[i]);
      C_.EndChild();
    }
  }

  void AttrSlot(const TType& type, std::int32_t ida) {
    TAttrsRec slot;
    type.Attrs->GetSlot(ida, slot);
    if (V_ >= 2) {
      std::uint8_t header[3] = {slot.State};
      StoreLE16(header + 1, static_cast<std::uint16_t>(slot.DefiningIDT));
      C_.WriteData(1, header, sizeof header);
    } else {
      Int(1, slot.State);
      Int(2, slot.DefiningIDT);
    }
    if (slot.State == amrsInherited || slot.State == amrsHole) return;
    const TAttr& attr = *slot.Attr;
    if (V_ >= 2) {
      std::uint8_t r[39] = {};
      const std::uint16_t options =
          static_cast<std::uint16_t>(attr.Options | (attr.Deleted ? 16 : 0) | (attr.Hidden ? 64 : 0));
      StoreLE16(r, static_cast<std::uint16_t>(options));
      StoreLE32(r + 2, static_cast<std::uint32_t>(attr.UID));
      r[6] = attr.Physic;
      StoreLE32(r + 7, static_cast<std::uint32_t>(EntityUIDOf(attr.AType)));
      StoreLE16(r + 11, static_cast<std::uint16_t>(attr.Exactness));
      StoreLE16(r + 13, static_cast<std::uint16_t>(attr.ElementCount));
      StoreLE32(r + 15, static_cast<std::uint32_t>(EntityUIDOf(attr.KeyType)));
      r[19] = attr.KeyComplex;
      StoreLE16(r + 20, static_cast<std::uint16_t>(attr.KeyEtn));
      StoreLE64(r + 22, attr.X1);
      StoreLE32(r + 30, static_cast<std::uint32_t>(attr.CID));
      r[34] = attr.DelTrigger;
      r[35] = attr.RstrDelTrgr;
      r[36] = attr.RstrLackTrgr;
      r[37] = attr.Store;
      r[38] = attr.EVisibility;
      C_.WriteData(2, r, sizeof r);
      Str(3, attr.Name);
      if (!attr.IOMask.empty()) Str(4, attr.IOMask);
      if (attr.ElementNames.Count() > 0) Str(11, ElementNames(attr));
      if (!attr.GUID.empty()) Str(14, attr.GUID);
      if (!attr.ExtraText.empty()) Str(15, attr.ExtraText);
    } else {
      Int(3, attr.UID);
      Str(4, attr.Name);
      Int(5, attr.Physic);
      Int(6, EntityUIDOf(attr.AType));
      Int(7, attr.Exactness);
      Bool(8, attr.HasOption(aoIsDynamic));
      Bool(9, attr.HasOption(aoIsAutoFill));
      Bool(10, attr.HasOption(aoIsLateFill));
      Int(17, attr.ElementCount);
      Str(18, ElementNames(attr));
      Int(19, EntityUIDOf(attr.KeyType));
      Int(20, attr.KeyComplex);
      Int(21, attr.KeyEtn);
      Bool(22, attr.HasOption(aoKeyUnique));
      Str(23, attr.ExtraText);
      // A link descriptor beyond 32 bits is kept as a float, as the old writer did.
      if (attr.X1 >> 32)
        C_.SetItemValue(24, TKeeperValue(static_cast<double>(attr.X1)));
      else
        Int(24, static_cast<std::uint32_t>(attr.X1));
      Int(25, attr.CID);
      Bool(26, attr.Deleted);
      Int(27, attr.DelTrigger);
      Int(28, attr.RstrDelTrgr);
      Int(29, attr.RstrLackTrgr);
      Str(30, attr.IOMask);
      Int(31, attr.Store);
      Int(32, attr.EVisibility);
      Bool(33, attr.HasOption(aoIsObjHEntry));
      Bool(34, attr.Hidden);
      Str(35, attr.GUID);
    }
    const int n = V_ >= 2 ? 5 : 11;
    Functional(n, n + 1, attr.InitFunc.get());
    Functional(n + 2, n + 3, attr.CalcFunc.get());
    Functional(n + 4, n + 5, attr.LimitFunc.get());
    TypeList(1, attr.VTL_LEGAL);
    TypeList(2, attr.VTL_TABOO);
    const bool links = !type.Deleted && !attr.Deleted;
    for (std::int32_t ids = 1; ids <= attr.Sockets->Count(); ++ids) {
      C_.BeginChild(3, ids);
      SocketSlot(attr, ids, links);
      C_.EndChild();
    }
  }

  void SocketSlot(const TAttr& attr, std::int32_t ids, bool links) {
    TSocketsRec slot;
    attr.Sockets->GetSlot(ids, slot);
    const TSocket* socket = slot.State == srsBase ? slot.Socket : nullptr;
    const bool removed = socket && (socket->Removed || socket->Deleted);
    std::int32_t id[8] = {};
    if (socket && links) {
      const TDeclEntity* ends[8] = {socket->GetA,    socket->GetS,    socket->SetA,    socket->SetS,
                                    socket->GetCtxA, socket->GetCtxS, socket->SetCtxA, socket->SetCtxS};
      for (int i = 0; i < 8; ++i) id[i] = TDeclEntity::GetID(ends[i]);
    }
    if (V_ >= 2) {
      std::uint8_t header[8] = {slot.State, slot.Flags};
      if (socket) {
        StoreLE16(header + 2, static_cast<std::uint16_t>(socket->Options | (removed ? 64 : 0)));
        StoreLE32(header + 4, static_cast<std::uint32_t>(socket->UID));
      }
      C_.WriteData(1, header, sizeof header);
      if (!socket || removed) return;
      std::uint8_t r[32] = {};
      r[0] = socket->Kind;
      StoreLE16(r + 1, static_cast<std::uint16_t>(socket->Element));
      for (int i = 0; i < 8; ++i) StoreLE16(r + 3 + 2 * i, static_cast<std::uint16_t>(id[i]));
      r[19] = socket->Vector;
      r[20] = socket->FuncKind;
      StoreLE16(r + 21, static_cast<std::uint16_t>(socket->ParamNo));
      r[23] = socket->ModeByte;
      StoreLE32(r + 24, static_cast<std::uint32_t>(EntityUIDOf(socket->ValueType)));
      StoreLE32(r + 28, static_cast<std::uint32_t>(socket->CID));
      C_.WriteData(2, r, sizeof r);
      Functional(3, 4, socket->OutFunc.get());
      Functional(5, 6, socket->SrcFunc.get());
      if (socket->Priority != 0) Int(7, socket->Priority);
      return;
    }
    Int(1, slot.State);
    Int(2, slot.Flags);
    if (!socket) return;
    Bool(28, removed);
    Int(3, socket->UID);
    if (removed) return;
    Int(4, socket->Kind);
    Int(5, socket->Element);
    Bool(6, socket->HasOption(0));
    Bool(7, socket->HasOption(1));
    const int items[8] = {8, 9, 10, 11, 12, 13, 30, 31};
    for (int i = 0; i < 8; ++i)
      if (id[i] != 0) Int(items[i], id[i]);
    Bool(14, socket->HasOption(3));
    Bool(15, socket->HasOption(4));
    Int(16, socket->Vector);
    Bool(17, socket->HasOption(2));
    Int(18, socket->FuncKind);
    Int(19, socket->ParamNo);
    Bool(20, socket->HasOption(5));
    Functional(21, 22, socket->OutFunc.get());
    Functional(23, 24, socket->SrcFunc.get());
    Int(25, socket->ModeByte);
    Int(26, EntityUIDOf(socket->ValueType));
    Int(27, socket->CID);
    Bool(29, socket->HasOption(7));
  }

  void Role(const TRoleEntity& role) {
    Int(1, 0);
    Int(2, role.UID);
    Bool(3, role.Deleted);
    Bool(4, role.Hidden);
    Int(5, role.CID);
    Str(6, role.Name);
    Str(7, role.GUID);
    for (int j = 1; j <= role.AccessCount(); ++j) {
      const TAccessInfo& info = *role.AccessAt(j);
      C_.BeginChild(1, j);
      Bool(1, info.Flag);
      C_.WriteData(2, &info.Kind, 1);
      Str(3, info.Subject ? info.SubjectGUID() : std::string());
      Int(4, info.Value);
      C_.EndChild();
    }
  }

  static std::string ElementNames(const TAttr& attr) {
    std::string names;
    for (int i = 0; i < attr.ElementNames.Count(); ++i) names += (i ? "\r\n" : "") + attr.ElementNames.Strings(i);
    return names;
  }

  TContainerIndexKeeper& C_;
  const int V_;
};

// The record as a metadata file: the file's bytes. The record must read back, or the seed would
// only teach the fuzzer an error path.
TBytes MetaFileOf(PCellTree record, const fs::path& work) {
  const fuzz::TTreeGuard guard(record);
  TomDeclarationKeeper::LoadFromRecord(record);
  const fs::path file = work / "MetaLocal.xml";
  fs::remove(file);
  WriteMetaFile(record, file.string());
  return ReadBytes(file);
}

TBytes OldFormatFile(const TDeclaration& decl, int version, const fs::path& work) {
  TContainerIndexKeeper container(TContainerIndexKeeper::CreateNew);
  TOldRecordWriter(container, version).Run(decl);
  return MetaFileOf(container.DetachTree(), work);
}

void DeclarationSeeds(const fs::path& out, const fs::path& work) {
  fs::create_directories(out);
  const struct {
    const char* Name;
    int Families, Attrs;
    bool Extras;
  } sizes[] = {{"atomic_only", 0, 0, false},
               {"one_family", 1, 4, true},
               {"two_families", 2, 8, true},
               {"four_families", 4, 12, true}};
  for (const auto& size : sizes) {
    const std::unique_ptr<TDeclaration> decl = SeedDeclaration(size.Families, size.Attrs, size.Extras);
    WriteBytes(out / (std::string(size.Name) + ".xml"),
               MetaFileOf(TomDeclarationKeeper::SaveToRecord(*decl), work));
  }
  const std::unique_ptr<TDeclaration> decl = SeedDeclaration(1, 6, true);
  for (int version = 0; version <= 2; ++version) {
    WriteBytes(out / ("one_family_v" + std::to_string(version) + ".xml"), OldFormatFile(*decl, version, work));
  }
  // Entries of version 0 are not compressed, so changes of the file's bytes reach every reader.
  WriteBytes(out / "two_families_v0.xml", OldFormatFile(*SeedDeclaration(2, 4, false), 0, work));
  fs::remove(work / "MetaLocal.xml");
}

// Lists made by the list cursor, their pages as list_page_fuzz reads them: frames of a u32 length
// and a packed page, the root first, then the other pages in the order a walk meets them.
void ListPageSeeds(const fs::path& out) {
  fs::create_directories(out);
  auto params = std::make_unique<TObjServParams>();
  params->UseMemoryStore = 1;
  params->CellTableSize = 4096;
  params->SessionCount = 4;
  params->CacheSize = 0x1000000;
  params->RollBackPointFrequency = 0;
  TEnterpriseObjectService service(std::move(params));
  service.Start();
  {
    std::unique_ptr<TState2> state = service.OpenState(false);
    const struct {
      const char* Name;
      int Count;
      int Keys;
    } lists[] = {{"empty", 0, 1}, {"one_leaf", 12, 5}, {"two_levels", 200, 40}, {"three_levels", 1200, 300}};
    for (const auto& seed : lists) {
      TDataList list(nullptr);
      list.New(state.get());
      for (int i = 0; i < seed.Count; ++i) {
        TCellHolder key(IntegerToCell((i * 37) % seed.Keys));
        list.Locate(kLocateInsertPos, key.get(), nullptr);
        list.Insert(std::move(key), TCellHolder(StringToCell("v" + std::to_string(i))));
      }
      TBytes bytes;
      std::vector<TObjId> pending{list.IDL()};
      for (std::size_t i = 0; i < pending.size(); ++i) {
        TObjAccess2Ptr access = state->ObjGet(pending[i]);
        TCellTreeHolder page(PackCellTree(access->GetObj()));
        if (!IsLeafPage(page.get())) {
          for (int e = 0; e < EntryCount(page.get()); ++e)
            pending.push_back(static_cast<TObjId>(CellToInteger(EntryData(page.get(), e))));
        }
        const std::size_t size = CellTreePackedSize(page.get());
        const std::size_t at = bytes.size();
        bytes.resize(at + 4 + size);
        StoreLE32(bytes.data() + at, static_cast<std::uint32_t>(size));
        std::memcpy(bytes.data() + at + 4, page.get(), size);
      }
      WriteBytes(out / seed.Name, bytes);
    }
    dynamic_cast<TCustomWriteState2&>(*state).Reset();
  }
  service.Shutdown(false);
}

// --- scripts -------------------------------------------------------------------------------

// The string literals of a C++ source, decoded, adjacent literals joined as the compiler joins
// them. Comments, character literals and #include lines are passed over.
std::vector<std::string> StringLiterals(const std::string& source) {
  std::vector<std::string> literals;
  const std::size_t size = source.size();
  std::size_t i = 0;
  bool joining = false;  // the last token was a literal: the next one continues it
  auto skipLine = [&] {
    while (i < size && source[i] != '\n') ++i;
  };
  while (i < size) {
    const char c = source[i];
    if (c == '/' && i + 1 < size && source[i + 1] == '/') {
      skipLine();
    } else if (c == '/' && i + 1 < size && source[i + 1] == '*') {
      const std::size_t end = source.find("*/", i + 2);
      i = end == std::string::npos ? size : end + 2;
    } else if (c == '#' && source.compare(i, 8, "#include") == 0) {
      skipLine();
    } else if (c == '\'') {
      for (++i; i < size && source[i] != '\''; ++i)
        if (source[i] == '\\') ++i;
      ++i;
      joining = false;
    } else if (c == '"') {
      std::string text;
      for (++i; i < size && source[i] != '"'; ++i) {
        if (source[i] != '\\' || i + 1 >= size) {
          text += source[i];
          continue;
        }
        const char e = source[++i];
        switch (e) {
          case 'n': text += '\n'; break;
          case 't': text += '\t'; break;
          case 'r': text += '\r'; break;
          case 'x': {
            unsigned value = 0;
            while (i + 1 < size && std::isxdigit(static_cast<unsigned char>(source[i + 1]))) {
              const char digit = static_cast<char>(std::tolower(static_cast<unsigned char>(source[++i])));
              value = value * 16 + static_cast<unsigned>(digit <= '9' ? digit - '0' : digit - 'a' + 10);
            }
            text += static_cast<char>(value);
            break;
          }
          case '0': text += '\0'; break;
          default: text += e; break;  // \\, \", \'
        }
      }
      ++i;
      if (joining)
        literals.back() += text;
      else
        literals.push_back(std::move(text));
      joining = true;
    } else {
      if (!std::isspace(static_cast<unsigned char>(c))) joining = false;
      ++i;
    }
  }
  return literals;
}

// The scripts of the script library's tests: every literal of tests/script/*_test.cpp that
// parses into a tree in the root the fuzz target uses, in the engine's code page as users type
// it. Named after the test source and the literal's rank in it.
void ScriptSeeds(const fs::path& out, const fs::path& tests) {
  fs::create_directories(out);
  RegisterScriptUnits();
  RegisterClientUnits();
  TContext* root = RootScriptContext();
  std::vector<fs::path> sources;
  for (const auto& entry : fs::directory_iterator(tests)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 9 && name.compare(name.size() - 9, 9, "_test.cpp") == 0)
      sources.push_back(entry.path());
  }
  if (sources.empty()) throw std::runtime_error("no script tests in " + tests.string());
  std::sort(sources.begin(), sources.end());
  std::set<std::string> seen;
  for (const fs::path& source : sources) {
    const TBytes bytes = ReadBytes(source);
    int rank = 0;
    for (const std::string& literal : StringLiterals(std::string(bytes.begin(), bytes.end()))) {
      const std::string text = plat::Utf8ToAnsi(literal);
      if (text.empty() || !seen.insert(text).second) continue;
      // The list tests run with LIST among the root's parents: their scripts call its functions
      // by the bare name, as a script does after USE LIST.
      std::string seed;
      for (const std::string& candidate : {text, "USE LIST; " + text}) {
        auto run = TContext::CreateChild(root);
        TFunctionParser parser;
        try {
          if (TValueRef(parser.Parse(run.get(), candidate))) {
            seed = candidate;
            break;
          }
        } catch (const Exception&) {
        }
      }
      if (seed.empty()) continue;
      char name[16];
      std::snprintf(name, sizeof name, "_%03d.krl", rank++);
      WriteBytes(out / (source.stem().string() + name),
                 reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
    }
  }
}

// Templates of each kind with a value, laid out as value_template_fuzz reads them: the template
// with each backslash doubled, a backslash and "x" to end it, the value, then the caret, the
// selection and the key, which the target takes from the end.
void ValueTemplateSeeds(const fs::path& out) {
  fs::create_directories(out);
  const std::pair<std::string_view, std::string_view> seeds[] = {
      {"|n|999 999.00|", "1234,5"},          {"|n2|@999*99|", "-12,5"},
      {"<|s|(000) 000-00|>", "(123) 456"},   {"|s|*|", "abc\r\nd"},
      {"|s|AAa#%9|", "Ab"},                  {"|d|D.M.CY h:m:s|", "15.03.2007 9:05:00"},
      {"|d|D MM CY|", "15.03.2007"},         {"|d|MM|", "01.12.2007"},
      {"|n|990.00|", "0,5"},                 {"|s|\\a\\|", "xa"}};
  const std::string_view tails[] = {{"\x05\x00\x35", 3}, {"\x02\x02\x08", 3},
                                    {"\x07\x00\x02", 3}, {"\x01\x03\x2c", 3}};
  int rank = 0;
  for (const auto& [templateText, value] : seeds) {
    std::string escaped;
    for (char c : templateText) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    for (std::string_view tail : tails) {
      const std::string seed = escaped + "\\x" + std::string(value) + std::string(tail);
      char name[16];
      std::snprintf(name, sizeof name, "seed_%02d", rank++);
      WriteBytes(out / name, reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size());
    }
  }
}

// --- pictures ------------------------------------------------------------------------------------

// One file of each kind the importer reads, behind the kind byte picture_import_fuzz takes first:
// bitmaps of 24 and 32 bits, PNG, JPEG, an icon with a mask and a saved bitmap cell.
void PictureSeeds(const fs::path& out) {
  fs::create_directories(out);
  auto picture = [](plat::TPixelFormat format) {
    auto bitmap = std::make_unique<plat::TBitmap>(9, 7, format);
    for (std::int32_t y = 0; y < 7; ++y)
      for (std::int32_t x = 0; x < 9; ++x) {
        std::uint8_t* p = bitmap->ScanLine(y) + x * (format == plat::pf24bit ? 3 : 4);
        p[0] = static_cast<std::uint8_t>(x * 28);
        p[1] = static_cast<std::uint8_t>(y * 36);
        p[2] = 90;
        if (format == plat::pf32bit) p[3] = static_cast<std::uint8_t>(x * y * 5);
      }
    return bitmap;
  };
  auto seed = [&](const char* name, std::uint8_t kind, const TBytes& file) {
    TBytes bytes{kind};
    bytes.insert(bytes.end(), file.begin(), file.end());
    WriteBytes(out / name, bytes);
  };
  const TBytes flat = plat::WriteBmp(*picture(plat::pf24bit));
  const TBytes deep = plat::WriteBmp(*picture(plat::pf32bit));
  seed("bmp24", 3, flat);
  seed("bmp32", 3, deep);
  seed("png24", 2, plat::WritePng(*picture(plat::pf24bit)));
  seed("png32", 2, plat::WritePng(*picture(plat::pf32bit)));
  seed("jpeg", 1, plat::WriteJpeg(*picture(plat::pf24bit), 85));
  // An icon: its directory, then the 32-bit bitmap without its file header, the height doubled
  // for the mask, then the mask rows (every other pixel set).
  TBytes dib(deep.begin() + 14, deep.end());
  StoreLE32(&dib[8], 14);
  for (int y = 0; y < 7; ++y) dib.insert(dib.end(), {0xAA, 0x80, 0, 0});
  TBytes ico{0, 0, 1, 0, 1, 0, 9, 7, 0, 0, 1, 0, 32, 0};
  ico.resize(22);
  StoreLE32(&ico[14], static_cast<std::uint32_t>(dib.size()));
  StoreLE32(&ico[18], 22);
  ico.insert(ico.end(), dib.begin(), dib.end());
  seed("ico", 4, ico);
  TKRBitmap bitmap;
  bitmap.SetSize(3, 2);
  bitmap.Info().Flags = kBitmapAlpha;
  TCellHolder cell = bitmap.SaveToCell();
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(cell.get());
  seed("kri", 5, TBytes(bytes, bytes + CellSize(cell.get())));
}

// Bitmap cells as bitmap_cell_fuzz reads them: a first byte 1 (the target writes the digest in),
// then the cell's data: zlib payloads of one and of several frames, and a JPEG payload.
void BitmapCellSeeds(const fs::path& out) {
  fs::create_directories(out);
  struct TSeed {
    std::int32_t Width, Height, Frames;
    std::uint8_t Flags;
  };
  const TSeed seeds[] = {{2, 2, 1, kBitmapAlpha}, {8, 6, 3, 0}, {5, 4, 2, kBitmapJpeg}, {16, 16, 1, kBitmapAlpha}};
  int rank = 0;
  for (const TSeed& seed : seeds) {
    TKRBitmap bitmap;
    bitmap.SetSize(seed.Width, seed.Height, seed.Frames);
    bitmap.Info().Flags = seed.Flags;
    for (std::int32_t f = 0; f < seed.Frames; ++f) {
      std::uint8_t* p = bitmap.FramePtr(f);
      for (std::int64_t i = 0; i < bitmap.FrameSize(); ++i) p[i] = static_cast<std::uint8_t>(i * 13 + f * 71);
    }
    TCellHolder cell = bitmap.SaveToCell();
    TBytes input{1};
    input.insert(input.end(), CellData(cell.get()), CellData(cell.get()) + CellDataSize(cell.get()));
    char name[16];
    std::snprintf(name, sizeof name, "seed_%02d", rank++);
    WriteBytes(out / name, input);
  }
}

// Stored pictures as an image field's attribute holds them, for image_cell_fuzz: whole bitmap
// cells of one frame with and without alpha (the latter with a JPEG payload), and one stored image.
void ImageCellSeeds(const fs::path& out) {
  fs::create_directories(out);
  int rank = 0;
  const auto write = [&](PConstCell cell) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cell);
    char name[16];
    std::snprintf(name, sizeof name, "seed_%02d", rank++);
    WriteBytes(out / name, TBytes(bytes, bytes + CellSize(cell)));
  };
  for (const bool alpha : {true, false}) {
    TKRBitmap bitmap;
    bitmap.SetSize(6, 4, 1);
    bitmap.Info().Flags = alpha ? kBitmapAlpha : 0;
    std::uint8_t* p = bitmap.FramePtr(0);
    for (std::int64_t i = 0; i < bitmap.FrameSize(); ++i) p[i] = static_cast<std::uint8_t>(i * 29);
    TCellHolder cell = bitmap.SaveToCell();
    write(cell.get());
    if (!alpha) {
      TKRImage image;
      image.AddFrame()->LoadFromCell(cell.get());
      TCellHolder stored = image.SaveToCell();
      write(stored.get());
    }
  }
}

// Small pictures of each kind picture_files_fuzz reads, each after its reader's selector byte:
// bitmaps of 24 and 32 bits, icons of 24 and 32 bits with masks and one holding a PNG, PNG with
// and without alpha, and a JPEG.
void PictureFileSeeds(const fs::path& out) {
  using namespace kr::plat;
  fs::create_directories(out);
  auto picture = [](TPixelFormat format) {
    auto b = std::make_unique<TBitmap>(5, 3, format);
    for (std::int32_t y = 0; y < 3; ++y)
      for (std::int32_t i = 0; i < b->RowBytes(); ++i)
        b->ScanLine(y)[i] = static_cast<std::uint8_t>(40 * y + 7 * i);
    return b;
  };
  // An icon of one picture (a PNG file or an icon bitmap).
  auto icon = [](const TBytes& bytes) {
    TBytes ico = {0, 0, 1, 0, 1, 0, 5, 3, 0, 0, 1, 0, 32, 0};
    for (std::uint32_t v : {static_cast<std::uint32_t>(bytes.size()), 22u})
      for (int shift = 0; shift < 32; shift += 8)
        ico.push_back(static_cast<std::uint8_t>(v >> shift));
    ico.insert(ico.end(), bytes.begin(), bytes.end());
    return ico;
  };
  // An icon bitmap from a bitmap file: its info header with the height doubled, its rows and a
  // mask with the first pixel of each row set.
  auto iconBitmap = [](const TBytes& file) {
    TBytes dib(file.begin() + 14, file.end());
    const std::uint32_t height = dib[8];
    dib[8] = static_cast<std::uint8_t>(2 * height);
    for (std::uint32_t y = 0; y < height; ++y) dib.insert(dib.end(), {0x80, 0, 0, 0});
    return dib;
  };
  const TBytes bmp24 = WriteBmp(*picture(pf24bit));
  const TBytes bmp32 = WriteBmp(*picture(pf32bit));
  const TBytes png24 = WritePng(*picture(pf24bit));
  const TBytes png32 = WritePng(*picture(pf32bit));
  TBytes bmp32Plain = bmp32;  // the 32-bit picture under a 40-byte header
  bmp32Plain.erase(bmp32Plain.begin() + 54, bmp32Plain.begin() + 138);
  bmp32Plain[10] = 54;
  bmp32Plain[14] = 40;
  bmp32Plain[30] = 0;
  const std::pair<std::uint8_t, TBytes> seeds[] = {{0, bmp24},
                                                   {0, bmp32},
                                                   {1, icon(iconBitmap(bmp24))},
                                                   {1, icon(iconBitmap(bmp32Plain))},
                                                   {1, icon(png32)},
                                                   {2, png24},
                                                   {2, png32},
                                                   {3, WriteJpeg(*picture(pf24bit), 75)}};
  int rank = 0;
  for (const auto& [selector, bytes] : seeds) {
    TBytes seed = {selector};
    seed.insert(seed.end(), bytes.begin(), bytes.end());
    WriteBytes(out / ("seed_" + std::to_string(rank++)), seed);
  }
}

// A frame of the fake cameras' picture in every format that converts, at a few small sizes,
// after video_frame_fuzz's header (format, width - 1, height - 1, row length 0).
void VideoFrameSeeds(const fs::path& out) {
  using namespace kr::plat;
  fs::create_directories(out);
  const auto formats = ConvertibleVideoFormats();
  int rank = 0;
  for (std::size_t i = 0; i < formats.size(); ++i) {
    for (const auto [width, height] : {std::pair{2, 2}, std::pair{16, 8}, std::pair{64, 48}}) {
      const auto frame = MakeFakeVideoFrame(formats[i], width, height);
      if (frame.empty()) continue;
      TBytes seed = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(width - 1),
                     static_cast<std::uint8_t>(height - 1), 0, 0};
      seed.insert(seed.end(), frame.begin(), frame.end());
      WriteBytes(out / ("seed_" + std::to_string(rank++)), seed);
    }
  }
}

// --- transport frames ----------------------------------------------------------------------

// Collects the framed blocks a transport sends, back to back as on the wire.
class TWireTransport : public TCustomTransport {
 public:
  TBytes Wire;
  void SendPacket(PCellTree& block, std::uint32_t /*callId*/) override {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(block);
    Wire.insert(Wire.end(), bytes, bytes + CellSize(block));
  }
  void KeepAlive() { Wire.insert(Wire.end(), 4, 0); }
};

// What a server sends to transport_frame_fuzz's receivers: posts, calls and answers for its
// handler "Fz", a shared record's field and batch for "Shared", a variable list's change list and
// slot value for "Vars", with keep-alive words between blocks.
// Replies of a device server: a command packet whose body carries the fiscal register's command
// list with results filled in.
void DeviceReplySeeds(const fs::path& out) {
  fs::create_directories(out);
  RegisterShtrihMFrkClasses();
  auto seed = [&](const std::string& name, TKRAdapterCommands& list) {
    const TCmd reply(kCmdToDevice, std::string(),
                     TCmdBodyTodevice::PackToDeviceBody("штрих-м фрк",
                                                        TCellHolder(list.WriteToRecord()).get()));
    const TCellHolder block(reply.AsRecord());
    WriteBytes(out / name, reinterpret_cast<const std::uint8_t*>(block.get()),
               CellSize(block.get()));
  };
  TKRAdapterCommands empty;
  seed("empty", empty);
  TKRAdapterCommands cheque;
  cheque.AddCommand(std::make_unique<TFRDC_Connect>(1, 6, 100, ""));
  auto sale = std::make_unique<TFRDC_Salecheque>(1, 255000, 2, 600000, "Хлеб", "Спасибо", "",
                                                 "", 30);
  sale->SetResultCode(0);
  sale->SetResultText("Ошибок нет");
  sale->ResKPKDocumentResult = 510000;
  sale->Date = 46000;
  sale->Time = 0.5;
  sale->ResEKLZNumber = "ЭКЛЗ 1";
  cheque.AddCommand(std::move(sale));
  seed("cheque", cheque);
  TKRAdapterCommands every;
  for (int i = 0; i < TkraCommands().Count(); ++i) {
    every.AddCommand(TkraCommands().ClassAt(i)->CreateAs<TKRAdapterCommand>());
  }
  seed("every_command", every);
}

void TransportFrameSeeds(const fs::path& out) {
  fs::create_directories(out);
  auto seed = [&](const std::string& name, const std::function<void(TWireTransport&)>& send) {
    TWireTransport wire;
    send(wire);
    WriteBytes(out / name, wire.Wire);
  };
  seed("post", [](TWireTransport& t) { t.Post("Fz", 1, {7, true, "text"}); });
  seed("call", [](TWireTransport& t) { t.SendCommand("Fz", 2, false, "", false, 5, {1, "x"}); });
  seed("call_refused", [](TWireTransport& t) { t.SendCommand("Fz", 13, false, "", false, 6, {}); });
  seed("answer", [](TWireTransport& t) { t.SendCommand("Fz", 2, true, "ошибка", true, 9, {3}); });
  seed("keep_alive", [](TWireTransport& t) {
    t.KeepAlive();
    t.Post("Fz", 3, {"a"});
    t.KeepAlive();
    t.KeepAlive();
    t.SendCommand("Fz", 4, false, "", false, 7, {8});
  });
  // A shared record whose peer copy is `peer`: what `fill` writes goes on the wire.
  auto record = [&](const std::string& name, const std::string& peer,
                    const std::function<void(TDistributedMaker&)>& fill) {
    seed(name, [&](TWireTransport& t) {
      TDistributedMaker shared;
      shared.PeerName = peer;
      shared.SetTransport(&t);
      fill(shared);
      shared.SetTransport(nullptr);
    });
  };
  record("shared_fields", "Shared", [](TDistributedMaker& r) {
    r.WriteInteger(1, 5);
    r.WriteString(2, "text");
    r.EnterChild(3);
    r.WriteBoolean(1, true);
    r.LeaveChild();
    r.WriteInteger(1, 0);
  });
  record("shared_batch", "Shared", [](TDistributedMaker& r) {
    r.BeginUpdate();
    r.WriteInteger(1, 5);
    r.WriteString(4, "text");
    r.ClearChild(1);
    r.EndUpdate();
  });
  record("vars", "Vars", [](TDistributedMaker& r) {
    r.BeginUpdate();
    const std::uint8_t slots[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    r.WriteCell(1, MakeCell(kCellNone, slots, sizeof slots));
    r.WriteInteger(3, 12);
    r.WriteString(5, "value");
    r.EndUpdate();
  });
}

// What a client sends to server_connection_fuzz: its first byte chooses the connection's state
// (0 before login, 1 authorised, 2 and 6 logged in as "admin" and "user"), then the greeting-less
// stream of blocks the server reads after the greeting: the login's challenge and authorization
// (with a response and with a password text), its other commands, the application's calls and
// posts, a session command, with keep-alive words; after a login, posts to the scenario
// variables' shared record (fields and batches), error snapshots and the session's commands.
void ServerConnectionSeeds(const fs::path& out) {
  fs::create_directories(out);
  auto seed = [&](const std::string& name, std::uint8_t authorised,
                  const std::function<void(TWireTransport&)>& send) {
    TWireTransport wire;
    wire.Wire.push_back(authorised);
    send(wire);
    WriteBytes(out / name, wire.Wire);
  };
  const std::uint8_t response[32] = {1, 2, 3};
  seed("login_challenge", 0, [&](TWireTransport& t) {
    t.SendCommand("TAppLoginPlugin", 5, false, "", false, 1, {});
    t.SendCommand("TAppLoginPlugin", 2, false, "", false, 2,
                  {"admin", MakeCell(kCellNone, response, sizeof response), 12345});
    t.SendCommand("TAppLoginPlugin", 3, false, "", false, 3, {"admin", "", 3, 1});
  });
  seed("login_password", 0, [](TWireTransport& t) {
    t.SendCommand("TAppLoginPlugin", 2, false, "", false, 1, {"admin", "250963", 12345});
    t.KeepAlive();
    t.SendCommand("SrvApp", 3, false, "", false, 2, {});
  });
  seed("gate_refuses", 0, [](TWireTransport& t) {
    t.SendCommand("SrvApp", 3, false, "", false, 1, {});
    t.Post("SrvSession", 3, {5});
    t.SendCommand("TAppLoginPlugin", 8, false, "", false, 2, {false, "../x", 0, 10});
  });
  seed("authorised_calls", 1, [](TWireTransport& t) {
    t.SendCommand("SrvApp", 3, false, "", false, 1, {});
    t.Post("SrvApp", 2, {"не запись"});
    t.SendCommand("TAppLoginPlugin", 7, false, "", false, 2, {});
    t.SendCommand("TAppLoginPlugin", 8, false, "", false, 3, {true, "a\\b.txt", 0, 4});
    t.SendCommand("TAppLoginPlugin", 9, false, "", false, 4, {"1", ""});
    t.SendCommand("TAppLoginPlugin", 6, false, "", false, 5, {});
    t.SendCommand("SrvSession", 3, false, "", false, 6, {5});
    t.SendCommand("Nobody", 1, false, "", false, 7, {});
    t.SendCommand("SrvApp", 3, true, "ошибка", true, 8, {});
  });
  // Logged in: what a session's client sends.
  const auto loggedIn = [&](const std::string& name, const std::function<void(TWireTransport&)>& send) {
    seed(name + "_admin", 2, send);
    seed(name + "_user", 6, send);
  };
  loggedIn("session_vars", [](TWireTransport& t) {
    TDistributedMaker shared;
    shared.PeerName = "SrvGlobalVars";
    shared.SetTransport(&t);
    shared.WriteInteger(3, 5);
    shared.WriteString(5, "значение");
    shared.BeginUpdate();
    const std::uint8_t slots[8] = {0, 0, 0, 0, 1, 0, 0, 0};
    shared.WriteCell(1, MakeCell(kCellNone, slots, sizeof slots));
    shared.WriteInteger(3, 12);
    shared.EnterChild(7);
    shared.WriteString(2, "узел");
    shared.LeaveChild();
    shared.ClearChild(5);
    shared.EndUpdate();
    shared.SetTransport(nullptr);
  });
  loggedIn("session_calls", [](TWireTransport& t) {
    TErrorSnap snap;
    snap.Message = "Деление на ноль";
    snap.LogExcerpt = "строка журнала";
    snap.SetScreenshot(MakeCell(kCellNone, "JPG", 3));
    t.Post("SrvApp", 2, {snap.WriteToRecord()});
    t.Post("SrvApp", 2, {snap.WriteToRecord()});
    t.SendCommand("SrvApp", 3, false, "", false, 1, {});
    t.SendCommand("SrvSession", 3, false, "", false, 2, {5});
    t.SendCommand("TAppLoginPlugin", 7, false, "", false, 3, {});
    t.SendCommand("TAppLoginPlugin", 8, false, "", false, 4, {false, "a.txt", 0, 4});
    t.SendCommand("TAppLoginPlugin", 3, false, "", false, 5, {"admin", "", 3, 1});
    t.KeepAlive();
    t.SendCommand("SrvGlobalVars", 9, false, "", false, 6, {});
  });
}

}  // namespace

// A form of the fuzz model whose resource holds addresses of every portable kind, exported; the
// same file as if from other metadata; the resource plain, compressed and portable; packed atom
// cells (their data: the code and the raw value).
void FormFileSeeds(const fs::path& exchangeOut, const fs::path& resourceOut, const fs::path& work) {
  fs::create_directories(exchangeOut);
  fs::create_directories(resourceOut);
  std::unique_ptr<test::TOmModel> made = fuzz::NewOmFuzzModel();
  test::TOmModel& model = *made;
  TOMGlobal global;
  global.OpenWithStore(model.mc.get(), 0, "", (work / "Scenario.stg").string(), (work / "Forms").string());
  TFormModifier modifier(global, model.Client);
  modifier.Decl->Name = "Карточка";
  modifier.Decl->FormType = ftClass;
  modifier.Decl->FormKind = fkObject;
  modifier.SaveDecl();
  TOMAttrAddr alongRelation(model.Order, model.Name, 0);
  alongRelation.AddStep(model.OrderClient, 0);
  TObjMaker maker(TObjMaker::CreateNew);
  maker.WriteString(1, "Карточка");
  maker.SetCellAt(2, ValueToCell(std::make_unique<TOMTypeAddr>(model.Order).get()));
  maker.EnterChild(3);
  maker.SetCellAt(1, ValueToCell(std::make_unique<TOMAttrAddr>(model.Client, model.Marks, 2).get()));
  maker.SetCellAt(2, ValueToCell(&alongRelation));
  maker.SetCellAt(3, ValueToCell(modifier.Addr.get()));
  maker.LeaveChild();
  TObjMaker inner(TObjMaker::CreateNew);
  inner.SetCellAt(1, ValueToCell(std::make_unique<TOMAttrAddr>(model.Order, model.OrderClient, 0).get()));
  maker.SetCellAt(4, inner.DetachTree(true));
  TCellHolder resource(maker.DetachTree(true));
  TCellHolder compressed(ZCompressCell(resource.get(), kCellZip));
  global.FormByAddr(*modifier.Addr)->WriteResources(compressed.get());

  const fs::path exported = exchangeOut / "card.krf";
  ExportFormToFile(global, *modifier.Addr, exported.string());
  TObjMaker other(TObjMaker::CreateOn, LoadCellFromFile(exported.string()), true);
  other.WriteString(5, "{00000000-0000-0000-0000-000000000001}");
  TCellHolder otherTree(other.DetachTree(true));
  SaveCellToFile(otherTree.get(), (exchangeOut / "other_metadata.krf").string());

  TCellHolder portable(ConvertFormAddrs(resource.get(), kFormAddrsToText, global));
  SaveCellToFile(resource.get(), (resourceOut / "resource").string());
  SaveCellToFile(compressed.get(), (resourceOut / "compressed").string());
  SaveCellToFile(portable.get(), (resourceOut / "portable").string());
  std::vector<std::unique_ptr<TAtomValue>> atoms;
  atoms.push_back(TAtomString::CreateStr("текст"));
  atoms.push_back(TAtomDate::CreateDay(738000));
  atoms.push_back(TAtomFloat::CreateNum(2.5L));
  atoms.push_back(TAtomPath::CreateFromArrays({5, 6}, {0, 2}));
  atoms.push_back(TAtomDataAddr::CreateID(42));
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    TCellHolder cell(AtomValueToCell(*atoms[i]));
    WriteBytes(resourceOut / ("atom" + std::to_string(i)), CellData(cell.get()), CellDataSize(cell.get()));
  }
  global.Close();
}

// Entity tree records of entity_tree_fuzz's classes: a mode byte, then the packed tree.
void EntityTreeSeeds(const fs::path& out) {
  fs::create_directories(out);
  auto packed = [](TObjMaker& maker) {
    TCellHolder tree(maker.DetachTree(true));
    return TCellHolder(CopyCell(tree.get()));
  };
  // A keyed record with the named values, as a packed tree.
  auto keyed = [&](const std::function<void(TObjMaker&)>& fill) {
    TObjMaker m(TObjMaker::CreateNew);
    fill(m);
    return packed(m);
  };
  auto entity = [&](TObjMaker& m, const char* className, const std::string& caption,
                    const std::function<void(TObjMaker&)>& extra) {
    m.WriteString(1, className);
    m.EnterChild(2);
    StoreKeyedValue(m, "Caption", StringToCell(caption));
    StoreKeyedValue(m, "EditOrder", IntegerToCell(1));
    extra(m);
    m.LeaveChild();
  };
  TObjMaker form(TObjMaker::CreateNew);
  entity(form, "TFuzzForm", "form", [&](TObjMaker& m) {
    TCellHolder sources = keyed([](TObjMaker& l) {
      l.EnterChild(1);
      l.WriteString(1, "Заказы");
      l.LeaveChild();
    });
    StoreKeyedValue(m, "OwnDSList", sources.release());
  });
  form.EnterPath({4, 1}, true);
  entity(form, "TFuzzGuidEntity", "a", [&](TObjMaker& m) {
    StoreKeyedValue(m, "DSIndex", IntegerToCell(1));
    StoreKeyedValue(m, "IdentName", StringToCell("Поле"));
    TGUID guid;
    guid.D1 = 0x12345678;
    StoreKeyedValue(m, "GUID", GuidToCell(guid));
    TCellHolder actions = keyed([](TObjMaker& l) {
      l.EnterChild(1);
      l.WriteString(1, "TFuzzAction");
      l.EnterChild(2);
      l.WriteString(1, "Пуск");
      l.LeaveChild();
      l.LeaveChild();
    });
    StoreKeyedValue(m, "UserActions", actions.release());
    TCellHolder link = keyed([](TObjMaker& l) { StoreKeyedValue(l, "MasterID", IntegerToCell(1)); });
    StoreKeyedValue(m, "Link", link.release());
  });
  form.LeaveChild();
  form.EnterPath({4, 2}, true);
  entity(form, "TFuzzEntity", "b", [&](TObjMaker& m) {
    TCellHolder link = keyed([](TObjMaker& l) { StoreKeyedValue(l, "SlaveID", IntegerToCell(1)); });
    StoreKeyedValue(m, "Link", link.release());
    TCellHolder reference = keyed([](TObjMaker& l) {
      l.WriteString(1, "Заказы");
      l.WriteString(2, "Заказы");
      l.WriteBoolean(3, false);
    });
    StoreKeyedValue(m, "CB_DataSource", reference.release());
  });
  form.EnterPath({4, 1}, true);
  entity(form, "TFuzzEntity", "c", [](TObjMaker&) {});
  form.LeaveChild();
  form.LeaveChild();
  TCellHolder tree = packed(form);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(tree.get());
  for (std::uint8_t mode : {0, 1, 2, 5}) {
    TBytes seed{mode};
    seed.insert(seed.end(), bytes, bytes + CellSize(tree.get()));
    WriteBytes(out / ("form_mode" + std::to_string(mode)), seed);
  }
}

// Form resources for form_tree_fuzz: a mode byte (bit 0 the store, bit 1 no views), then the
// resource cell whole for the override file, or its kind and data for the store; each form tree
// once compressed (kind 17) and once plain, in each of the four modes.
// Bit 2 of `model` (the model open for the input), bits 3 to 5 (the text pages' code page) and
// bits 6 and 7 (the number of report rows) join every mode.
void WriteFormTreeSeed(const fs::path& out, const std::string& name, PConstCell tree,
                       std::uint8_t model = 0) {
  TCellHolder zipped(ZCompressCell(tree, 17));
  for (PConstCell cell : {tree, static_cast<PConstCell>(zipped.get())}) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(cell);
    for (std::uint8_t mode : {0, 1, 2, 3}) {
      mode |= model;
      TBytes seed{mode};
      if (mode & 1) {
        seed.push_back(CellKind(cell));
        seed.insert(seed.end(), bytes + 4, bytes + CellSize(cell));
      } else {
        seed.insert(seed.end(), bytes, bytes + CellSize(cell));
      }
      WriteBytes(out / (name + "_" + std::to_string(CellKind(cell)) + "_mode" +
                        std::to_string(mode)),
                 seed);
    }
  }
}

// The form entity at the maker's current node, with its unique name and extra entries.
void FormEntityRecord(TObjMaker& m, const char* className, const std::string& name,
                      const std::function<void(TObjMaker&)>& extra) {
  m.WriteString(1, className);
  m.EnterChild(2);
  StoreKeyedValue(m, "EditOrder", IntegerToCell(1));
  StoreKeyedValue(m, "IdentName", StringToCell(name));
  extra(m);
  m.LeaveChild();
}

// An attribute part that only stores what it is given (as while a form is read).
std::unique_ptr<TDPAttr> StoringAttrPart(const TOMAttrAddr& address) {
  auto part = std::make_unique<TDPAttr>();
  part->SetLoading(true);
  part->SetAttrAddr(std::make_unique<TOMAttrAddr>(address));
  return part;
}

// Form options of the client with forms of its own for both slots and a child for the VIP client.
std::unique_ptr<TFormLoadOptions> SeedFormOptions(const test::TOmModel& model, const TGUID& formGUID) {
  auto options = std::make_unique<TFormLoadOptions>();
  options->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Client));
  options->Forms().SetSlot(0, std::make_unique<TOMFormAddr>(model.Client, formGUID));
  options->Forms().SetSlot(1, std::make_unique<TOMFormAddr>(model.Client, formGUID));
  auto child = std::make_unique<TFormLoadOptions>();
  child->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Vip));
  child->Forms().SetSlot(1, std::make_unique<TOMFormAddr>(model.Vip, formGUID));
  options->AddChild(std::move(child));
  return options;
}

// A selection chain over the model's order-to-client reference, one form choice on its step.
std::unique_ptr<TSettingOptions> SeedSettingOptions(const test::TOmModel& model, bool used) {
  auto options = std::make_unique<TSettingOptions>();
  auto option = std::make_unique<TSettingOption>();
  option->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Order));
  option->SetValue(std::make_unique<TOMAttrAddr>(model.Order, model.OrderClient, 0));
  option->Used = used;
  option->Second = !used;
  auto form = std::make_unique<TSettingForm>();
  form->SetClass(std::make_unique<TOMTypeAddr>(model.Client));
  form->DSNumber = 2;
  option->AddForm(std::move(form));
  options->Add(std::move(option));
  return options;
}

// The data fields of the form components: test fields carrying attribute parts, written by the
// field's own record writer (SaveEntity), the part's record with every stored entry, the old key
// "CanSelectRef" (true and false) put in by hand since no writer writes it any more, switches
// with receivers on the first and third property, and a notifier with both messages.
void DataFieldFormSeeds(const fs::path& out) {
  test::TOmModel model;
  const TOMAttrAddr clientName(model.Client, model.Name, 0);
  const TOMAttrAddr orderClient(model.Order, model.OrderClient, 0);
  const TOMAttrAddr discount(model.Vip, model.Discount, 0);

  // The field with everything its part stores.
  auto fullField = [&](test::TTestField& field) {
    std::unique_ptr<TDPAttr> part = StoringAttrPart(TOMAttrAddr(model.Order, model.Total, 0));
    part->SetEditRefAddr(std::make_unique<TOMAttrAddr>(orderClient));
    part->SetOutFunc(3);
    part->SetAutoApply(false);
    part->SetEditMethod(dpaeFindAndSelect);
    part->SetApplyUnchanged(true);
    part->SetTemplate("dd.mm.yyyy");
    part->SetOutFuncNearParam(std::make_unique<TOMAttrAddr>(clientName));
    part->SetOutFuncFarParam(std::make_unique<TOMTypeAddr>(model.Client));
    part->SetSelectOptions(SeedSettingOptions(model, true));
    part->SetSelectDirectOptions(SeedSettingOptions(model, false));
    part->SelectActionItem()->SetSelected(true);
    part->SelectActionItem()->SetCategory("Выбор");
    part->ClearAction()->Tag = 7;
    part->GoAction()->SetSelected(true);
    field.SetDataPart(std::move(part));
  };
  // Switches with receivers on the first and the third property; the notifier's two messages.
  auto switchedField = [&](test::TTestField& field) {
    field.SetDataPart(StoringAttrPart(clientName));
    field.VisibleProp()->SetReceiver(StoringAttrPart(discount));
    std::unique_ptr<TDPAttr> editable = StoringAttrPart(clientName);
    editable->SetOutFunc(1);
    field.EditableProp()->SetReceiver(std::move(editable));
    field.Notifier().BeforeMessage = {snkYesNo, "Вопрос", "Изменить #?"};
    field.Notifier().AfterMessage = {snkInfoNotice, "", "Готово: #"};
  };
  // A field whose part record holds the old key instead of the edit method.
  auto oldKeyField = [&](test::TTestField& field) {
    std::unique_ptr<TDPAttr> part = StoringAttrPart(orderClient);
    part->SetEditRefAddr(std::make_unique<TOMAttrAddr>(orderClient));
    field.SetDataPart(std::move(part));
  };

  struct TFieldSeed {
    const char* name;
    std::function<void(test::TTestField&)> fill;
    int oldKey;  // -1: none; else the "CanSelectRef" value put into the part record
  };
  const TFieldSeed seeds[] = {
      {"FieldAttr", fullField, -1},
      {"FieldSwitches", switchedField, -1},
      {"FieldOldKeyTrue", oldKeyField, 1},
      {"FieldOldKeyFalse", oldKeyField, 0},
  };
  for (const TFieldSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
    auto* field = new test::TTestField;
    seed.fill(*field);
    form.EnterPath({4, 1}, true);
    SaveEntity(form, field, 0);
    if (seed.oldKey >= 0) {
      // The part record as an older writer left it: the old key, no edit method.
      form.EnterChild(2);
      TCellHolder part(field->DataPart()->SaveToCell());
      TObjMaker record;
      record.SetTree(CopyCell(part.get()));
      record.SetOwnsTree(true);
      StoreKeyedValue(record, "CanSelectRef", BooleanToCell(seed.oldKey != 0));
      StoreKeyedValue(form, kDataPartKey, record.DetachTree(true));
      form.LeaveChild();
    }
    form.LeaveChild();
    FreeEntity(field);
    // A plain second field without a part after it: the edit chain has a next stop.
    form.EnterPath({4, 2}, true);
    FormEntityRecord(form, "TTestField", "Поле2", [](TObjMaker&) {});
    form.LeaveChild();
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
  }
}

// A formula record (ds_filter.h) by hand, as the formula writes it: "(Сумма * 2) + ${var}"
// with the first operand through an outgoing function, so that reading it needs no object model.
PCell CalcFormulaRecord(const TOMAttrAddr& attr, std::int32_t varID) {
  TObjMaker f(TObjMaker::CreateNew);
  const auto item = [&f](std::int32_t kind, bool brackets, const std::function<void()>& fill) {
    f.EnterChild(1);
    StoreKeyedValue(f, "AType", IntegerToCell(kind));
    StoreKeyedValue(f, "InBrackets", BooleanToCell(brackets ? -1 : 0));
    fill();
    f.LeaveChild();
  };
  item(1, false, [&] { StoreKeyedValue(f, "Operation", StringToCell("+")); });
  f.EnterPath({2, 1}, true);
  item(1, true, [&] { StoreKeyedValue(f, "Operation", StringToCell("*")); });
  // The operands of "*" under its links node (a path entered is left in one step).
  f.EnterPath({2, 1}, true);
  item(0, false, [&] {
    StoreKeyedValue(f, "Addr", ValueToCell(&attr));
    StoreKeyedValue(f, "OutFunc", IntegerToCell(3));
  });
  f.LeaveChild();
  f.EnterPath({2, 2}, true);
  item(0, false, [&] { StoreKeyedValue(f, "Value", AtomValueToCell(*TAtomFloat::CreateNum(2))); });
  f.LeaveChild();
  f.LeaveChild();
  // The second operand of "+".
  f.EnterPath({2, 2}, true);
  const TOMVarAddr var(varID);
  item(0, false, [&] { StoreKeyedValue(f, "Addr", ValueToCell(&var)); });
  f.LeaveChild();
  return f.DetachTree(true);
}

// The standard fields with the value parts: each field class of the form components written by
// its own writer (SaveEntity) with its stored properties set, carrying a search part (with its
// attribute), a variable part (a variable address), a calculated part (a "Formula" record put
// in by hand, since the part only writes what it parsed against an object model), a list-value
// part or an attribute part; the reference button and icon with their "FormOptions".
void StandardFieldFormSeeds(const fs::path& out) {
  test::TOmModel model;
  const TOMAttrAddr clientName(model.Client, model.Name, 0);
  const TOMAttrAddr orderClient(model.Order, model.OrderClient, 0);
  const TOMAttrAddr orderTotal(model.Order, model.Total, 0);
  TGUID formGUID{};
  formGUID.D1 = 0x46524D32;

  const auto searchPart = [&] {
    auto part = std::make_unique<TDPSearch>(std::make_unique<TOMAttrAddr>(clientName));
    part->SetTemplate("%s");
    part->SetEditMode(dpemAlwaysOff);
    return part;
  };
  const auto varPart = [] {
    auto part = std::make_unique<TDPVar>();
    part->SetLoading(true);
    part->SetVarAddr(std::make_unique<TOMVarAddr>(2));
    part->SetTemplate("0.00");
    return part;
  };
  const auto refOptions = [&] {
    auto options = std::make_unique<TFormLoadOptions>();
    options->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Client));
    options->Forms().SetSlot(1, std::make_unique<TOMFormAddr>(model.Client, formGUID));
    auto child = std::make_unique<TFormLoadOptions>();
    child->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Client));
    child->Forms().SetSlot(3, std::make_unique<TOMFormAddr>(model.Client, formGUID));
    options->AddChild(std::move(child));
    return options;
  };
  const auto refField = [&](TDCustomRefButton& field) {
    field.SetDataPart(StoringAttrPart(orderClient));
    field.SetSuccTypeAddr(std::make_unique<TOMTypeAddr>(model.Client));
    field.SetCanCreate(true);
    field.SetModalMode(true);
    field.SetFormOptions(refOptions());
  };

  struct TFieldSeed {
    const char* name;
    std::function<TEditableDataFieldCustom*()> make;
    bool calcRecord;  // the part record is replaced by a calculated part's with a formula
  };
  const TFieldSeed seeds[] = {
      {"EditSearch",
       [&] {
         auto* field = new TDEditField;
         field->SetTemplate("%s");
         field->SetHideZeroValue(true);
         field->SetDenyAutoSelect(true);
         field->SetShowPopupMenu(true);
         field->SetDataPart(searchPart());
         return field;
       },
       false},
      {"EditVar",
       [&] {
         auto* field = new TDEditField;
         field->SetDataPart(varPart());
         return field;
       },
       false},
      {"EditCalc",
       [] {
         auto* field = new TDEditField;
         field->SetDataPart(std::make_unique<TDPCalc>());
         return field;
       },
       true},
      {"ComboVar",
       [&] {
         auto* field = new TDComboField;
         field->SetDataPart(varPart());
         return field;
       },
       false},
      {"CheckCalc",
       [] {
         auto* field = new TDCheckField;
         field->SetDataPart(std::make_unique<TDPCalc>());
         return field;
       },
       true},
      {"ActionListValue",
       [] {
         auto* field = new TFieldActionButton;
         field->SetDataPart(std::make_unique<TDPListValue>());
         return field;
       },
       false},
      {"RefButton",
       [&] {
         auto* field = new TDRefButton;
         refField(*field);
         return field;
       },
       false},
      {"RefIcon",
       [&] {
         auto* field = new TDRefIcon;
         refField(*field);
         field->SetDataPart(searchPart());
         return field;
       },
       false},
  };
  for (const TFieldSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
    TEditableDataFieldCustom* field = seed.make();
    form.EnterPath({4, 1}, true);
    SaveEntity(form, field, 0);
    if (seed.calcRecord) {
      form.EnterChild(2);
      TCellHolder part(field->DataPart()->SaveToCell());
      TObjMaker record;
      record.SetTree(CopyCell(part.get()));
      record.SetOwnsTree(true);
      StoreKeyedValue(record, "Formula", CalcFormulaRecord(orderTotal, 2));
      StoreKeyedValue(form, kDataPartKey, record.DetachTree(true));
      form.LeaveChild();
    }
    form.LeaveChild();
    FreeEntity(field);
    // A search field after it, so that the edit chain has a next stop.
    form.EnterPath({4, 2}, true);
    auto* next = new TDEditField;
    next->SetDataPart(searchPart());
    SaveEntity(form, next, 0);
    FreeEntity(next);
    form.LeaveChild();
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
  }
}

// Object forms with an image field written by its own writer: one with every stored key off its
// default (folder capture, both limits, an attribute part, the forced refresh), one with one limit
// and no part.
void ImageFieldFormSeeds(const fs::path& out) {
  test::TOmModel model;
  struct TImageSeed {
    const char* name;
    std::function<TDImage*()> make;
  };
  const TImageSeed seeds[] = {
      {"ImageFull",
       [&] {
         auto* field = new TDImage;
         field->SetUseCapture(true);
         field->SetMaxWidth(160);
         field->SetMaxHeight(90);
         field->SetForceUpdateAfterEdit(true);
         field->SetDataPart(StoringAttrPart(TOMAttrAddr(model.Client, model.Name, 0)));
         return field;
       }},
      {"ImageOneLimit",
       [] {
         auto* field = new TDImage;
         field->SetMaxWidth(64);
         return field;
       }},
  };
  for (const TImageSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
    TDImage* field = seed.make();
    form.EnterPath({4, 1}, true);
    SaveEntity(form, field, 0);
    form.LeaveChild();
    FreeEntity(field);
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
  }
}

// List forms with a grid written by its own writer (SaveEntity): one with every stored property
// off its default (the modes, the modify path, the slave lists, "FormOptions") over a text
// column with its template, its switches and changed text options ("TextOpts"), a check column
// and a picture column with its border; one with the three kinds as a new grid makes them; one
// with a text column whose caption switch has a receiver, and a second grid after it.
void GridFormSeeds(const fs::path& out) {
  // A grid and its columns own actions and a timer: the window layer stands while they live.
  plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                 std::make_unique<plat::TManualClock>(1000));
  struct TFinalize {
    ~TFinalize() { plat::Application().Finalize(); }
  } finalize;
  test::TOmModel model;
  const TOMAttrAddr clientName(model.Client, model.Name, 0);
  const TOMAttrAddr orderClient(model.Order, model.OrderClient, 0);
  const TOMAttrAddr orderTotal(model.Order, model.Total, 0);
  const TOMAttrAddr discount(model.Vip, model.Discount, 0);
  const TOMAttrAddr dotted(model.Client, model.Dotted, 0);
  TGUID formGUID{};
  formGUID.D1 = 0x46524D33;

  const auto formOptions = [&] { return SeedFormOptions(model, formGUID); };
  const auto textColumn = [&](TDGrid& grid, const TOMAttrAddr& address, bool changed) {
    auto* column = new TDGridEdit(&grid);
    column->SetParentEntity(&grid);
    column->SetDataPart(StoringAttrPart(address));
    if (changed) {
      column->SetTemplate("0.00");
      column->SetHideZeroValue(true);
      column->SetDenyAutoSelect(true);
      TKRTextContainer& options = column->TextOptions();
      options.SetTextStyle(tsHorizAlignCenter | tsVertAlignTop | tsWordWrap);
      options.SetMargins(plat::TRect{1, 2, 3, 4});
      options.ModifyFlags |= tmfTextStyle | tmfMargins;
      column->VisibleProp()->SetReceiver(StoringAttrPart(discount));
    }
    return column;
  };
  const auto checkColumn = [&](TDGrid& grid) {
    auto* column = new TDGridCheck(&grid);
    column->SetParentEntity(&grid);
    column->SetDataPart(StoringAttrPart(discount));
    return column;
  };
  const auto imageColumn = [&](TDGrid& grid, std::int32_t border) {
    auto* column = new TDGridImage(&grid);
    column->SetParentEntity(&grid);
    column->SetDataPart(StoringAttrPart(dotted));
    column->SetImageBorder(border);
    return column;
  };

  struct TGridSeed {
    const char* name;
    std::function<void(TDGrid&)> fill;  // the grid's properties and columns
    bool secondGrid;                     // a plain second grid after the first
  };
  const TGridSeed seeds[] = {
      {"GridChanged",
       [&](TDGrid& grid) {
         grid.SetCreateMode(gmmForm);
         grid.SetModifyMode(gmmNone);
         grid.SetModifyPath(std::make_unique<TOMAttrAddr>(orderClient));
         grid.SetDeleteDisabled(true);
         grid.SetLastColumnAutoSize(false);
         grid.SetDefineSlaveList(true);
         grid.SetFormOptions(formOptions());
         textColumn(grid, orderTotal, true);
         checkColumn(grid);
         imageColumn(grid, 7);
       },
       false},
      {"GridPlain",
       [&](TDGrid& grid) {
         textColumn(grid, clientName, false);
         checkColumn(grid);
         imageColumn(grid, 2);
       },
       false},
      {"GridCaptionSwitch",
       [&](TDGrid& grid) {
         TDGridEdit* column = textColumn(grid, clientName, false);
         column->CaptionProp()->SetReceiver(StoringAttrPart(orderTotal));
         textColumn(grid, orderTotal, true);
       },
       true},
  };
  for (const TGridSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignListForm", "Список", [](TObjMaker&) {});
    auto* grid = new TDGrid;
    seed.fill(*grid);
    form.EnterPath({4, 1}, true);
    SaveEntity(form, grid, 0);
    form.LeaveChild();
    FreeEntity(grid);
    if (seed.secondGrid) {
      auto* second = new TDGrid;
      checkColumn(*second);
      form.EnterPath({4, 2}, true);
      SaveEntity(form, second, 0);
      form.LeaveChild();
      FreeEntity(second);
    }
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
  }
}

// Grids with multi-field columns, written by the column's own writer (SaveEntity): three sub-cells
// (attribute parts: one with a template, hidden zeros and a text look of its own, one with a
// template and a selected action of its own part), a column without sub-cells beside a text column, and a column that still
// holds a part of its own beside its sub-cells (as while a form is read).
void MultiFieldFormSeeds(const fs::path& out) {
  // A grid and its columns own actions and a timer: the window layer stands while they live.
  plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                 std::make_unique<plat::TManualClock>(1000));
  struct TFinalize {
    ~TFinalize() { plat::Application().Finalize(); }
  } finalize;
  test::TOmModel model;
  const TOMAttrAddr clientName(model.Client, model.Name, 0);
  const TOMAttrAddr orderTotal(model.Order, model.Total, 0);
  const TOMAttrAddr discount(model.Vip, model.Discount, 0);

  const auto value = [](std::unique_ptr<TCustomDataPart> part) {
    auto made = std::make_unique<TGMFValue>();
    made->SetDataPart(std::move(part));
    return made;
  };
  const auto multiColumn = [](TDGrid& grid) {
    auto* column = new TDGridMultiField(&grid);
    column->SetParentEntity(&grid);
    return column;
  };
  struct TMultiSeed {
    const char* name;
    std::function<void(TDGrid&)> fill;
  };
  const TMultiSeed seeds[] = {
      {"GridMultiField",
       [&](TDGrid& grid) {
         TDGridMultiField* column = multiColumn(grid);
         TGMFValue* shaped = column->AddValue(value(StoringAttrPart(orderTotal)));
         shaped->SetTemplate("|n|999|");
         shaped->SetHideZeroValue(true);
         TKRTextContainer& look = shaped->TextOptions();
         look.SetTextStyle(tsHorizAlignCenter | tsVertAlignTop);
         look.SetMargins(plat::TRect{1, 2, 3, 4});
         look.ModifyFlags |= tmfTextStyle | tmfMargins;
         column->AddValue(value(StoringAttrPart(clientName)));
         std::unique_ptr<TDPAttr> part = StoringAttrPart(orderTotal);
         part->SetTemplate("dd.mm.yyyy");
         part->GoAction()->SetSelected(true);
         column->AddValue(value(std::move(part)));
       }},
      {"GridMultiFieldEmpty",
       [&](TDGrid& grid) {
         auto* text = new TDGridEdit(&grid);
         text->SetParentEntity(&grid);
         text->SetDataPart(StoringAttrPart(clientName));
         multiColumn(grid);
       }},
      {"GridMultiFieldOwnPart",
       [&](TDGrid& grid) {
         TDGridMultiField* column = multiColumn(grid);
         column->AddValue(value(StoringAttrPart(discount)));
         // A column with sub-cells keeps a part it is given until its links are resolved.
         column->SetDataPart(StoringAttrPart(clientName));
       }},
  };
  for (const TMultiSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignListForm", "Список", [](TObjMaker&) {});
    auto* grid = new TDGrid;
    seed.fill(*grid);
    form.EnterPath({4, 1}, true);
    SaveEntity(form, grid, 0);
    form.LeaveChild();
    FreeEntity(grid);
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
  }
}

// The form buttons, each written by its own writer (SaveEntity) with every stored key off its
// default: the action button's hint, edit stop, bound switches and notifier; the form button's
// "Modal", "UpdateAfterClose" and "FormOptions" (and so the create and modify buttons'); the
// script button's "ShowJob" and a "Script" tree with a sub-folder; the recalculation button's
// "Options" (every kind, one option without attribute, one on a data source the form lacks);
// the delete button's own question and its switched-off one; the other standard buttons with a
// notifier. The last form holds every button at once.
void ButtonFormSeeds(const fs::path& out) {
  test::TOmModel model;
  const TOMAttrAddr clientName(model.Client, model.Name, 0);
  const TOMAttrAddr discount(model.Vip, model.Discount, 0);
  const TOMAttrAddr orderTotal(model.Order, model.Total, 0);
  TGUID formGUID{};
  formGUID.D1 = 0x46524D33;

  const auto formOptions = [&] {
    auto options = std::make_unique<TFormLoadOptions>();
    options->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Client));
    options->Forms().SetSlot(1, std::make_unique<TOMFormAddr>(model.Client, formGUID));
    auto child = std::make_unique<TFormLoadOptions>();
    child->SetClassAddr(std::make_unique<TOMTypeAddr>(model.Vip));
    child->Forms().SetSlot(2, std::make_unique<TOMFormAddr>(model.Client, formGUID));
    options->AddChild(std::move(child));
    return options;
  };
  // Hint, edit stop, a receiver on each switch and both messages.
  const auto dressed = [&](TDActionButton& button) {
    button.SetUserHint("Подсказка кнопки");
    button.SetEditStop(true);
    button.CaptionProp()->SetReceiver(StoringAttrPart(clientName));
    button.VisibleProp()->SetReceiver(StoringAttrPart(discount));
    std::unique_ptr<TDPAttr> unlocked = StoringAttrPart(orderTotal);
    unlocked->SetOutFunc(1);
    button.UnlockedProp()->SetReceiver(std::move(unlocked));
    button.Notifier().BeforeMessage = {snkYesNo, "Вопрос", "Нажать #?"};
    button.Notifier().AfterMessage = {snkInfoNotice, "", "Готово: #"};
  };
  const auto formButton = [&](TDModalFormButton& button) {
    dressed(button);
    button.SetModal(false);
    button.SetUpdateAfterClose(true);
    button.SetFormOptions(formOptions());
  };
  const auto recalcOptions = [&] {
    auto options = std::make_unique<TRecalcOptions>();
    const auto add = [&](std::uint8_t kind, std::int32_t index, const TOMAttrAddr* address) {
      auto option = std::make_unique<TRecalcOption>();
      option->Kind = kind;
      option->DataSourceIndex = index;
      if (address) option->SetAttrAddr(std::make_unique<TOMAttrAddr>(*address));
      options->Add(std::move(option));
    };
    add(rkSingleValue, 1, &clientName);
    add(rkValueList, 2, &orderTotal);
    add(rkReinit, 1, nullptr);
    add(rkSingleValue, 77, &discount);
    return options;
  };

  struct TButtonSeed {
    const char* name;
    std::function<TDActionButton*()> make;
  };
  const std::vector<TButtonSeed> seeds = {
      {"ActionButton",
       [&] {
         auto* button = new TDActionButton;
         dressed(*button);
         return button;
       }},
      {"ModalFormButton",
       [&] {
         auto* button = new TDModalFormButton;
         formButton(*button);
         return button;
       }},
      {"ScriptButton",
       [&] {
         auto* button = new TDScriptButton;
         dressed(*button);
         button->SetShowJob(false);
         button->SetScriptText("var x = datasource;\r\nreturn entity;");
         button->Files().CreateFolder("\\lib");
         TCellHolder text(StringToCell("return 1;"));
         button->Files().WriteFile("\\lib\\util.krl", text.get());
         return button;
       }},
      {"RecalcButton",
       [&] {
         auto* button = new TRecalcButton;
         dressed(*button);
         button->SetOptions(recalcOptions());
         return button;
       }},
      {"RecalcButtonEmpty",
       [&] {
         auto* button = new TRecalcButton;
         button->SetOptions(std::make_unique<TRecalcOptions>());
         return button;
       }},
      {"CreateButton",
       [&] {
         auto* button = new TDCreateButton;
         formButton(*button);
         return button;
       }},
      {"ModifyButton",
       [&] {
         auto* button = new TDModifyButton;
         formButton(*button);
         return button;
       }},
      {"DeleteButtonAsked",
       [&] {
         auto* button = new TDDeleteButton;
         dressed(*button);
         return button;
       }},
      {"DeleteButtonSilent",
       [&] {
         auto* button = new TDDeleteButton;
         button->Notifier().BeforeMessage = SwitchedOffDeleteQuestion();
         return button;
       }},
      {"GridCreateButton",
       [&] {
         auto* button = new TGridCreateButton;
         dressed(*button);
         return button;
       }},
      {"OkButton",
       [&] {
         auto* button = new TDOkButton;
         dressed(*button);
         return button;
       }},
      {"ApplyButton",
       [&] {
         auto* button = new TDApplyButton;
         dressed(*button);
         return button;
       }},
      {"CancelButton",
       [&] {
         auto* button = new TDCancelButton;
         dressed(*button);
         return button;
       }},
      {"ReportButton",
       [&] {
         auto* button = new TDReportButton;
         dressed(*button);
         button->SetFormAddr(std::make_unique<TOMFormAddr>(model.Client, formGUID));
         button->SetAttrAddr(std::make_unique<TOMAttrAddr>(model.Client, model.Orders, 0));
         button->SetQuickPrint(true);
         return button;
       }},
      {"ReportButtonBare", [&] { return new TDReportButton; }},
  };
  const auto save = [](TObjMaker& form, int n, TDActionButton* button) {
    form.EnterPath({4, static_cast<std::uint32_t>(n)}, true);
    SaveEntity(form, button, 0);
    form.LeaveChild();
    FreeEntity(button);
  };
  for (const TButtonSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
    save(form, 1, seed.make());
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
  }
  TObjMaker form(TObjMaker::CreateNew);
  FormEntityRecord(form, "TDesignListForm", "Форма", [](TObjMaker&) {});
  for (std::size_t i = 0; i < seeds.size(); ++i) save(form, static_cast<int>(i) + 1, seeds[i].make());
  TCellHolder tree(form.DetachTree(true));
  WriteFormTreeSeed(out, "Buttons", tree.get());
}

// Data trees of a list form, written by the tree's own record writer: one with every stored key
// off its default (visual options, a label over an object list with a recursive reference, form
// options and the delete switch, a text field with its template, hide-zero switch and text look,
// an image field, two header columns of their own width and look), and one as a new tree leaves
// them (a bare object list, no columns).
void TreeFormSeeds(const fs::path& out) {
  // The tree owns a timer, a popup menu and the templates' actions: the window layer stands.
  plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                 std::make_unique<plat::TManualClock>(1000));
  struct TFinalize {
    ~TFinalize() { plat::Application().Finalize(); }
  } finalize;
  test::TOmModel model;
  const TOMAttrAddr clientName(model.Client, model.Name, 0);
  const TOMAttrAddr orderClient(model.Order, model.OrderClient, 0);
  const TOMAttrAddr orderTotal(model.Order, model.Total, 0);
  TGUID formGUID{};
  formGUID.D1 = 0x46524D34;

  const auto textField = [&](const TOMAttrAddr& address, bool changed) {
    auto field = std::make_unique<TDPTextField>();
    field->SetDataPart(StoringAttrPart(address));
    if (changed) {
      field->SetTemplate("0.00");
      field->SetHideZeroValue(true);
      TKRTextContainer& options = field->TextOptions();
      options.SetTextStyle(tsHorizAlignRight | tsVertAlignBottom | tsWordWrap);
      options.SetMargins(plat::TRect{1, 2, 3, 4});
      options.ModifyFlags |= tmfTextStyle | tmfMargins;
    }
    return field;
  };
  const auto column = [](std::int32_t width, const std::string& text) {
    auto made = std::make_unique<TDPTreeColumn>();
    made->SetWidth(width);
    made->Text().SetText(text);
    made->Text().SetTextStyle(tsHorizAlignCenter | tsVertAlignTop);
    made->Text().ModifyFlags |= tmfText | tmfTextStyle;
    return made;
  };

  struct TTreeSeed {
    const char* name;
    std::function<void(TDPTree&)> fill;
  };
  const TTreeSeed seeds[] = {
      {"TreeChanged",
       [&](TDPTree& tree) {
         tree.SetColumnsHeight(31);
         tree.SetColumnsVisible(true);
         tree.SetItemHeight(17);
         tree.SetShowLines(false);
         tree.SetShowGrayRows(true);
         tree.SetIndent(13);
         tree.SetSelectLine(true);
         tree.SetCheckChilds(true);
         tree.Columns().AddColumn(column(150, "Заказ"));
         tree.Columns().AddColumn(column(70, ""));
         auto list = std::make_unique<TDPTreeItemDSList>();
         list->SetDSIndex(2);
         list->SetDeleteEnabled(true);
         list->SetFormLoadOptions(SeedFormOptions(model, formGUID));
         list->SetRecursiveRef(std::make_unique<TOMAttrAddr>(orderClient));
         list->AddField(textField(orderTotal, true));
         auto image = std::make_unique<TDPImageField>();
         image->SetDataPart(StoringAttrPart(clientName));
         list->AddField(std::move(image));
         list->AddField(std::make_unique<TDPTextField>());
         auto label = std::make_unique<TDPTreeItemLabel>();
         label->SetText("Заказы");
         label->AddChild(std::move(list));
         auto root = std::make_unique<TDPTreeItemRoot>();
         root->AddChild(std::move(label));
         auto second = std::make_unique<TDPTreeItemLabel>();
         second->AddChild(std::make_unique<TDPTreeItemDSList>());
         root->AddChild(std::move(second));
         tree.SetRootTemplate(std::move(root));
       }},
      {"TreePlain",
       [&](TDPTree& tree) {
         auto list = std::make_unique<TDPTreeItemDSList>();
         list->SetDSIndex(1);
         list->AddField(textField(clientName, false));
         auto root = std::make_unique<TDPTreeItemRoot>();
         root->AddChild(std::move(list));
         tree.SetRootTemplate(std::move(root));
       }},
  };
  for (const TTreeSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignListForm", "Дерево", [](TObjMaker&) {});
    auto* tree = new TDPTree;
    seed.fill(*tree);
    form.EnterPath({4, 1}, true);
    SaveEntity(form, tree, 0);
    form.LeaveChild();
    FreeEntity(tree);
    TCellHolder record(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, record.get());
  }
}

// Each form class of the form components at the root, a part below, a unique name, and an
// add-on's settings under "Plugins"; then the data-field forms, the grid forms, the button forms
// and the tree forms.
// Report fields with the page sum part: its attribute, with and without an outgoing functional
// and its two parameters, summed per page and over the whole list.
void PageSumFormSeeds(const fs::path& out) {
  test::TOmModel model;
  const TOMAttrAddr orderTotal(model.Order, model.Total, 0);
  struct TSumSeed {
    const char* name;
    std::int32_t outFunc;
    bool perPage;
  };
  const TSumSeed seeds[] = {
      {"PageSumList", 0, false},
      {"PageSumPerPage", 0, true},
      {"PageSumFunction", 3, true},
  };
  for (const TSumSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
    auto* field = new TDEditField;
    auto part = std::make_unique<TDPPrintAttrSumm>();
    part->SetLoading(true);
    part->SetAttrAddr(std::make_unique<TOMAttrAddr>(orderTotal));
    part->SetOutFunc(seed.outFunc);
    part->SetClearOnPageChange(seed.perPage);
    part->SetTemplate("0.00");
    if (seed.outFunc != 0) {
      part->SetOutFuncNearParam(std::make_unique<TOMAttrAddr>(orderTotal));
      part->SetOutFuncFarParam(std::make_unique<TOMTypeAddr>(model.Order));
    }
    field->SetDataPart(std::move(part));
    form.EnterPath({4, 1}, true);
    SaveEntity(form, field, 0);
    form.LeaveChild();
    FreeEntity(field);
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
  }
}

// Clipboard texts for entity_clipboard_fuzz: a target byte (bit 0 an entity on the form, bit 1
// the form shown as a form), then the text: copies of the tests' data field with its part, a
// whole form in form mode, and plain text for a label.
void EntityClipboardSeeds(const fs::path& out) {
  fs::create_directories(out);
  const auto clipText = [](int formMode, const char* entityClass, bool withPart) {
    TObjMaker writer(TObjMaker::CreateWithTree, true, true, kCellTree);
    writer.WriteString(1, "");
    writer.WriteInteger(2, formMode);
    writer.EnterPath({3, 1}, true);
    writer.WriteInteger(1, 2);
    writer.EnterChild(2);
    if (withPart) {
      auto* field = new test::TTestField;
      field->SetDataPart(std::make_unique<test::TTestDataPart>());
      SaveEntity(writer, field, kSaveClipboard);
      FreeEntity(field);
    } else {
      FormEntityRecord(writer, entityClass, "Форма", [](TObjMaker&) {});
    }
    writer.LeaveChild();
    writer.LeaveChild();
    TCellHolder tree(writer.DetachTree(true));
    return CellTreeToXML(tree.get());
  };
  struct TClipSeed {
    const char* name;
    std::uint8_t target;
    std::string text;
  };
  const TClipSeed seeds[] = {
      {"field_on_form", 2, clipText(0, "", true)},
      {"field_on_field", 3, clipText(0, "", true)},
      {"form_mode", 2, clipText(1, "TDesignObjectForm", false)},
      {"form_mode_on_field", 3, clipText(1, "TDesignObjectForm", false)},
      {"label_text", 2, "Итого"},
  };
  for (const TClipSeed& seed : seeds) {
    TBytes bytes{seed.target};
    bytes.insert(bytes.end(), seed.text.begin(), seed.text.end());
    WriteBytes(out / seed.name, bytes);
  }
}

// Decorations on a designer form, written by hand (their views are not built here): a label, a
// panel and a picture with a caption receiver, and shapes whose control records hold the shape's
// eight keys, one with defaults and one with every value changed (an ellipse in a vertical
// gradient), beside the control's bounds.
void DecorFormSeeds(const fs::path& out) {
  const auto shapeKeys = [](TObjMaker& m, bool changed) {
    StoreKeyedValue(m, "BoundsRect", RectToCell(kr::TRect{10, 10, 120, 60}));
    StoreKeyedValue(m, "ShapeColor", IntegerToCell(changed ? 0x123456 : 0x808080));
    StoreKeyedValue(m, "Transparency", IntegerToCell(changed ? 128 : 255));
    StoreKeyedValue(m, "RoundSize", IntegerToCell(changed ? 7 : 20));
    StoreKeyedValue(m, "ShapeType", IntegerToCell(changed ? 1 : 0));
    StoreKeyedValue(m, "Antialiased", BooleanToCell(changed ? 0 : -1));
    StoreKeyedValue(m, "Gradient", IntegerToCell(changed ? 2 : 0));
    StoreKeyedValue(m, "ShapeColor2", IntegerToCell(changed ? 0xff : 0));
    StoreKeyedValue(m, "Transparency2", IntegerToCell(changed ? 200 : 0));
  };
  TObjMaker form(TObjMaker::CreateNew);
  FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
  int n = 0;
  for (const char* decorClass : {"TDecorLabel", "TDecorPanel", "TDecorImage"}) {
    form.EnterPath({4, static_cast<std::uint32_t>(++n)}, true);
    FormEntityRecord(form, decorClass, std::string("Украшение") + std::to_string(n),
                     [](TObjMaker& m) {
                       TObjMaker props(TObjMaker::CreateNew);
                       props.EnterChild(1);
                       props.WriteString(1, "40AC46044E40470C911DDACE6E1AD190");
                       props.EnterChild(2);
                       StoreKeyedValue(props, "DataPartClass", StringToCell("TTestDataPart"));
                       props.LeaveChild();
                       props.LeaveChild();
                       StoreKeyedValue(m, "DPPropList", props.DetachTree(true));
                     });
    form.EnterChild(3);
    StoreKeyedValue(form, "BoundsRect", RectToCell(kr::TRect{10, 70, 110, 90}));
    form.LeaveChild();
    form.LeaveChild();
  }
  for (const bool changed : {false, true}) {
    form.EnterPath({4, static_cast<std::uint32_t>(++n)}, true);
    FormEntityRecord(form, "TDecorShape", std::string("Фигура") + std::to_string(n),
                     [](TObjMaker&) {});
    form.EnterChild(3);
    shapeKeys(form, changed);
    form.LeaveChild();
    form.LeaveChild();
  }
  TCellHolder tree(form.DetachTree(true));
  WriteFormTreeSeed(out, "Decorations", tree.get());
}

// The visual class constructor's forms with the model open: a class form, a task form and a
// desktop, each holding attribute fields, reference buttons, class buttons and class panels over
// attribute addresses of every shape (plain, with an element, with a path, in text form, of a
// deleted class, of an attribute the model lacks) and one field without an address.
void ConstructorFormSeeds(const fs::path& out) {
  test::TOmModel model;
  const auto address = [&](int shape) {
    const auto make = [](std::int32_t idt, std::int32_t ida, std::int32_t elem) {
      return std::make_unique<TOMAttrAddr>(idt, ida, elem);
    };
    switch (shape) {
      case 1: return make(model.Client, model.Marks, 2);
      case 2: {
        auto made = make(model.Order, model.Name, 0);
        made->AddStep(model.OrderClient, 0);
        return made;
      }
      case 3: {
        auto made = make(0, 0, 0);
        made->IsText = true;
        made->Text = "Клиент\\Имя";
        return made;
      }
      case 4: return make(model.Archive, 1, 0);
      case 5: return make(model.Client, 9999, 0);
      case 6: return make(model.Order, model.OrderClient, 0);
      case 7: return make(model.Client, model.Stores, 1);
      default: return make(model.Client, model.Name, 0);
    }
  };
  constexpr int kShapes = 8;
  const auto field = [&](int kind, int shape) -> TConstructCustomField* {
    TConstructCustomField* made = nullptr;
    switch (kind) {
      case 0: made = new TConstructAttr; break;
      case 1: made = new TConstructRef; break;
      case 2: made = new TConstructClass; break;
      default: made = new TConstructClassPanel; break;
    }
    if (shape < kShapes) made->SetAttrAddr(address(shape));
    return made;
  };
  for (const char* formClass : {"TConstructForm", "TConstructTask", "TConstructDesktop"}) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, formClass, "Конструктор", [](TObjMaker&) {});
    std::uint32_t n = 0;
    for (int kind = 0; kind < 4; ++kind) {
      for (int shape = 0; shape <= kShapes; ++shape) {
        form.EnterPath({4, ++n}, true);
        TConstructCustomField* made = field(kind, shape);
        SaveEntity(form, made, 0);
        FreeEntity(made);
        form.LeaveChild();
      }
    }
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, formClass, tree.get(), 4);
  }
  // One field of each kind alone on a class form, for short inputs.
  for (int kind = 0; kind < 4; ++kind) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TConstructForm", "Конструктор", [](TObjMaker&) {});
    form.EnterPath({4, 1}, true);
    TConstructCustomField* made = field(kind, kind);
    SaveEntity(form, made, 0);
    FreeEntity(made);
    form.LeaveChild();
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, "ConstructField" + std::to_string(kind), tree.get(), 4);
  }
}

// Forms with user help: the "UserHelp" keys among the form's extension settings (a file by
// number with an anchor in browser mode, a file name with blanks and quotes without browser
// mode, an anchor without a file, keys of other kinds), and a help button of each setting.
void UserHelpFormSeeds(const fs::path& out) {
  struct THelpSeed {
    const char* Name;
    std::function<void(TObjMaker&)> Keys;
    THelpSettings Button;
  };
  const std::vector<THelpSeed> seeds = {
      {"HelpByNumber",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "FileName", StringToCell("#1"));
         StoreKeyedValue(m, "Anchor", StringToCell("part2"));
         StoreKeyedValue(m, "BrowserMode", BooleanToCell(-1));
       },
       {"#1", "part2", true}},
      {"HelpQuoted",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "FileName", StringToCell("doc\\a \"b\".htm"));
         StoreKeyedValue(m, "BrowserMode", BooleanToCell(0));
       },
       {"doc\\a \"b\".htm", "p \"1\"", false}},
      {"HelpAnchorOnly",
       [](TObjMaker& m) { StoreKeyedValue(m, "Anchor", StringToCell("x")); },
       {"", "x", true}},
      {"HelpOtherKinds",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "FileName", IntegerToCell(12));
         StoreKeyedValue(m, "Anchor", MakeCell(kCellNode, nullptr, 0));
         StoreKeyedValue(m, "BrowserMode", StringToCell("нет"));
       },
       {"help.pdf", "", true}},
  };
  for (const THelpSeed& seed : seeds) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignObjectForm", "Форма", [&](TObjMaker& m) {
      TObjMaker help(TObjMaker::CreateNew);
      seed.Keys(help);
      TObjMaker settings(TObjMaker::CreateNew);
      StoreKeyedValue(settings, kUserHelpExtensionName, help.DetachTree(true));
      StoreKeyedValue(m, "Plugins", settings.DetachTree(true));
    });
    form.EnterPath({4, 1}, true);
    auto* button = new TUserHelpButton;
    button->SetSettings(seed.Button);
    SaveEntity(form, button, 0);
    FreeEntity(button);
    form.LeaveChild();
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.Name, tree.get());
  }
}

// A report sheet on a form, as the report designer leaves it: the sheet (its report date off, its
// paper and print space), a running title and a main panel, a table in the main panel with a
// header, a data row and a footer, and a frame and a text label; each entity's keyed record with
// its kind and each control's record with its stored keys.
void ReportSheetFormSeeds(const fs::path& out) {
  TObjMaker form(TObjMaker::CreateNew);
  FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
  int names = 0;
  const auto entity = [&](TObjMaker& m, const char* className,
                          const std::function<void(TObjMaker&)>& keys,
                          const std::function<void(TObjMaker&)>& control) {
    FormEntityRecord(m, className, std::string("Отчёт") + std::to_string(++names), keys);
    m.EnterChild(3);
    control(m);
    m.LeaveChild();
  };
  const auto panel = [&](TObjMaker& m, std::int32_t kind, const kr::TRect& bounds) {
    entity(
        m, "TReportPanel", [kind](TObjMaker& k) { StoreKeyedValue(k, "PanelType", IntegerToCell(kind)); },
        [&](TObjMaker& c) {
          StoreKeyedValue(c, "BoundsRect", RectToCell(bounds));
          StoreKeyedValue(c, "PanelType", IntegerToCell(kind));
          StoreKeyedValue(c, "MultiPrint", BooleanToCell(kind == 1 ? -1 : 0));
          StoreKeyedValue(c, "Align", IntegerToCell(kind == 3 ? 1 : kind == 6 ? 2 : 0));
        });
  };
  const auto decor = [&](TObjMaker& m, std::uint8_t type, const kr::TRect& bounds) {
    entity(
        m, "TReportDecor",
        [type](TObjMaker& k) { StoreKeyedValue(k, "DecorType", BytesToCell(&type, 1)); },
        [&](TObjMaker& c) {
          StoreKeyedValue(c, "BoundsRect", RectToCell(bounds));
          StoreKeyedValue(c, "FrameWidth", IntegerToCell(2));
          StoreKeyedValue(c, "Transparent", BooleanToCell(0));
        });
  };
  form.EnterPath({4, 1}, true);
  entity(
      form, "TReportPage", [](TObjMaker& k) { StoreKeyedValue(k, "PrintDate", BooleanToCell(0)); },
      [](TObjMaker& c) {
        StoreKeyedValue(c, "Orientation", IntegerToCell(0));
        StoreKeyedValue(c, "PageSize", PointToCell({2100, 2980}));
        StoreKeyedValue(c, "PrintSpace", RectToCell(kr::TRect{100, 100, 2000, 2880}));
      });
  form.EnterPath({4, 1}, true);
  panel(form, 1, {100, 100, 2000, 200});
  form.EnterPath({4, 1}, true);
  decor(form, 3, {10, 10, 300, 40});
  form.LeaveChild();
  form.LeaveChild();
  form.EnterPath({4, 2}, true);
  panel(form, 4, {100, 200, 2000, 900});
  form.EnterPath({4, 1}, true);
  entity(
      form, "TReportTable", [](TObjMaker&) {},
      [](TObjMaker& c) { StoreKeyedValue(c, "BoundsRect", RectToCell(kr::TRect{0, 0, 500, 300})); });
  int part = 0;
  for (const std::int32_t kind : {3, 6, 5}) {
    form.EnterPath({4, static_cast<std::uint32_t>(++part)}, true);
    panel(form, kind, {0, 0, 500, 50});
    if (kind == 6) {
      form.EnterPath({4, 1}, true);
      decor(form, 3, {0, 0, 200, 50});
      form.LeaveChild();
    }
    form.LeaveChild();
  }
  form.LeaveChild();
  form.EnterPath({4, 2}, true);
  decor(form, 1, {600, 10, 800, 210});
  form.LeaveChild();
  form.LeaveChild();
  form.LeaveChild();
  TCellHolder tree(form.DetachTree(true));
  WriteFormTreeSeed(out, "ReportSheet", tree.get());
}

// A report form as the report designer leaves it: a sheet whose main panel holds a table with a
// text field and a digit field in its data row and an image field beside the table, and a text
// page of lines holding labels and a list (one line without its line feed, the trailing empty
// line last). Variants give the digit label's count and fill text and a label's text other cell
// kinds and values; the text page is also printed in code page 866 (bit 3 of the mode byte).
// In the variant with rows the form has a list data source of its own (directory index 1) that
// the table and the list are bound to: they are laid out and printed over the scripted rows.
void ReportFormSeeds(const fs::path& out) {
  struct TVariant {
    const char* name;
    std::function<PCell()> digitCount;
    std::function<PCell()> fillChar;
    std::function<PCell()> labelText;
    bool rows = false;
  };
  const TVariant variants[] = {
      {"ReportForm", [] { return IntegerToCell(6); }, [] { return StringToCell("_"); },
       [] { return StringToCell("Итого: "); }},
      {"ReportFormZeroDigits", [] { return IntegerToCell(0); }, [] { return StringToCell(""); },
       [] { return StringToCell(""); }},
      {"ReportFormManyDigits", [] { return IntegerToCell(100000); },
       [] { return StringToCell("ab"); }, [] { return IntegerToCell(42); }},
      {"ReportFormOtherKinds", [] { return StringToCell("12"); }, [] { return IntegerToCell(7); },
       [] { return BooleanToCell(-1); }},
      {"ReportFormRows", [] { return IntegerToCell(6); }, [] { return StringToCell("_"); },
       [] { return StringToCell("Итого: "); }, true},
  };
  for (const TVariant& variant : variants) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TReportForm", "Отчёт", [&](TObjMaker& k) {
      if (!variant.rows) return;
      TObjMaker sources(TObjMaker::CreateNew);
      sources.EnterPath({1, 1}, true);
      StoreKeyedValue(sources, "DirectoryIndex", IntegerToCell(1));
      StoreKeyedValue(sources, "IsList", BooleanToCell(-1));
      StoreKeyedValue(sources, "Name", StringToCell("Товары"));
      sources.LeaveChild();
      StoreKeyedValue(k, "OwnDSList", sources.DetachTree(true));
    });
    // The table's and the list's keys: bound to the form's data source in the variant with rows.
    const auto bound = [&](TObjMaker& k) {
      if (variant.rows) StoreKeyedValue(k, "DSIndex", IntegerToCell(1));
    };
    int names = 0;
    const auto entity = [&](TObjMaker& m, const char* className,
                            const std::function<void(TObjMaker&)>& keys,
                            const std::function<void(TObjMaker&)>& control) {
      FormEntityRecord(m, className, std::string("Элемент") + std::to_string(++names), keys);
      m.EnterChild(3);
      control(m);
      m.LeaveChild();
    };
    const auto bounds = [](const kr::TRect& rect) {
      return [rect](TObjMaker& c) { StoreKeyedValue(c, "BoundsRect", RectToCell(rect)); };
    };
    const auto panel = [&](TObjMaker& m, std::int32_t kind, const kr::TRect& rect) {
      entity(
          m, "TReportPanel",
          [kind](TObjMaker& k) { StoreKeyedValue(k, "PanelType", IntegerToCell(kind)); },
          [&](TObjMaker& c) {
            StoreKeyedValue(c, "BoundsRect", RectToCell(rect));
            StoreKeyedValue(c, "PanelType", IntegerToCell(kind));
          });
    };
    // The sheet.
    form.EnterPath({4, 1}, true);
    entity(
        form, "TReportPage", [](TObjMaker&) {},
        [](TObjMaker& c) {
          StoreKeyedValue(c, "PageSize", PointToCell({2100, 2980}));
          StoreKeyedValue(c, "PrintSpace", RectToCell(kr::TRect{100, 100, 2000, 2880}));
        });
    form.EnterPath({4, 1}, true);
    panel(form, 4, {100, 100, 2000, 900});
    form.EnterPath({4, 1}, true);
    entity(form, "TReportTable", bound, bounds({0, 0, 900, 300}));
    form.EnterPath({4, 1}, true);
    panel(form, 6, {0, 0, 900, 60});
    form.EnterPath({4, 1}, true);
    entity(
        form, "TReportField",
        [](TObjMaker& k) {
          StoreKeyedValue(k, "Template", StringToCell("0.00"));
          StoreKeyedValue(k, "HideZeroValue", BooleanToCell(-1));
          StoreKeyedValue(k, "DataPartClass", StringToCell("TTestDataPart"));
        },
        [&](TObjMaker& c) {
          StoreKeyedValue(c, "BoundsRect", RectToCell(kr::TRect{0, 0, 300, 60}));
          StoreKeyedValue(c, "Text", variant.labelText());
        });
    form.LeaveChild();
    form.EnterPath({4, 2}, true);
    entity(
        form, "TReportDigitField",
        [](TObjMaker& k) { StoreKeyedValue(k, "Template", StringToCell("000000")); },
        [&](TObjMaker& c) {
          StoreKeyedValue(c, "BoundsRect", RectToCell(kr::TRect{300, 0, 900, 60}));
          StoreKeyedValue(c, "DigitCount", variant.digitCount());
          StoreKeyedValue(c, "FillChar", variant.fillChar());
        });
    form.LeaveChild();
    form.LeaveChild();
    form.LeaveChild();
    form.EnterPath({4, 2}, true);
    entity(form, "TReportImageField", [](TObjMaker&) {}, bounds({1000, 0, 1400, 400}));
    form.LeaveChild();
    form.LeaveChild();
    form.LeaveChild();
    // The text page.
    form.EnterPath({4, 2}, true);
    entity(form, "TRepTextPage", [](TObjMaker&) {}, [](TObjMaker&) {});
    std::uint32_t line = 0;
    const auto label = [&](TObjMaker& m, std::uint32_t index, const std::function<PCell()>& text) {
      m.EnterPath({4, index}, true);
      entity(m, "TRepTextLabel", [](TObjMaker&) {},
             [&](TObjMaker& c) { StoreKeyedValue(c, "Text", text()); });
      m.LeaveChild();
    };
    form.EnterPath({4, ++line}, true);
    entity(form, "TRepTextLine", [](TObjMaker&) {}, [](TObjMaker&) {});
    label(form, 1, [] { return StringToCell("Прайс-лист"); });
    label(form, 2, variant.labelText);
    form.LeaveChild();
    form.EnterPath({4, ++line}, true);
    entity(
        form, "TRepTextLine",
        [](TObjMaker& k) { StoreKeyedValue(k, "LineFeed", IntegerToCell(0)); },
        [](TObjMaker&) {});
    label(form, 1, [] { return StringToCell("без перевода строки"); });
    form.EnterPath({4, 2}, true);
    entity(form, "TRepTextList", bound, [](TObjMaker&) {});
    // The list's label has its text as the designer stores it (the text part of its control), so
    // that every row of the list prints it.
    label(form, 1, [] {
      TKRTextContainer text;
      text.ModifyFlags |= tmfText;
      text.SetText("строка списка");
      return text.SaveToCell().release();
    });
    form.LeaveChild();
    form.LeaveChild();
    form.EnterPath({4, ++line}, true);
    entity(form, "TRepTextLine", [](TObjMaker&) {}, [](TObjMaker&) {});
    form.LeaveChild();
    form.LeaveChild();
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, variant.name, tree.get());
    WriteFormTreeSeed(out, variant.name, tree.get(), 8);
    // Over one row and over three rows (bits 6 and 7 of the mode byte).
    if (variant.rows) {
      WriteFormTreeSeed(out, std::string(variant.name) + "One", tree.get(), 0x40);
      WriteFormTreeSeed(out, std::string(variant.name) + "Three", tree.get(), 0xC0 | 8);
    }
  }
}

// Report buttons written by hand: their addresses of any form and kind (a class or a form where
// an attribute belongs and the reverse, an element and a missing class, text, nothing) and quick
// print of another kind.
void ReportButtonRecordSeeds(const fs::path& out) {
  test::TOmModel model;
  TGUID formGUID{};
  formGUID.D1 = 0x46524D34;
  const TOMFormAddr form(model.Client, formGUID);
  const TOMFormAddr missingForm(9999, formGUID);
  const TOMTypeAddr type(model.Order);
  const TOMAttrAddr link(model.Order, model.OrderClient, 0);
  const TOMAttrAddr element(model.Client, model.Marks, 2);
  const TOMAttrAddr missingAttr(9999, 77, 0);
  struct TAddrSeed {
    const char* name;
    std::function<PCell()> formAddr, attrAddr, quickPrint;  // empty: left out
  };
  const auto value = [](const TCustomValue& address) {
    return [&address] { return ValueToCell(&address); };
  };
  const TAddrSeed seeds[] = {
      {"ReportButtonLinked", value(form), value(link), [] { return BooleanToCell(-1); }},
      {"ReportButtonSwapped", value(link), value(form), {}},
      {"ReportButtonClassAsForm", value(type), value(type), [] { return IntegerToCell(7); }},
      {"ReportButtonElementLink", value(missingForm), value(element), {}},
      {"ReportButtonMissingAttr", {}, value(missingAttr), [] { return StringToCell("да"); }},
      {"ReportButtonTexts", [] { return StringToCell("{форма}"); },
       [] { return StringToCell("Клиент.Заказы"); }, {}},
      {"ReportButtonRaw", [] { return MakeCell(kCellNone, nullptr, 0); },
       [] { return IntegerToCell(-1); }, [] { return BooleanToCell(0); }},
  };
  for (const TAddrSeed& seed : seeds) {
    TObjMaker record(TObjMaker::CreateNew);
    FormEntityRecord(record, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
    record.EnterPath({4, 1}, true);
    FormEntityRecord(record, "TDReportButton", "Кнопка", [&](TObjMaker& m) {
      if (seed.formAddr) StoreKeyedValue(m, "FormAddr", seed.formAddr());
      if (seed.attrAddr) StoreKeyedValue(m, "AttrAddr", seed.attrAddr());
      if (seed.quickPrint) StoreKeyedValue(m, "QuickPrint", seed.quickPrint());
    });
    record.LeaveChild();
    TCellHolder tree(record.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
    WriteFormTreeSeed(out, seed.name, tree.get(), 4);
  }
}

// The numbering parts and the script calculator part: fields of a data form holding them as
// their writers store them, parts written by hand with their keys off the usual (reset source
// indexes out of range and negative, start values of both signs, a script of another kind, an
// empty and a long one), and a report form whose sheet lays them out (a page number in the main
// panel, a line number and a computed value in a table's data row).
void NumberPartFormSeeds(const fs::path& out) {
  {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
    std::uint32_t n = 0;
    const auto save = [&](std::unique_ptr<TCustomDataPart> part) {
      part->SetLoading(true);
      auto* field = new TDEditField;
      field->SetDataPart(std::move(part));
      form.EnterPath({4, ++n}, true);
      SaveEntity(form, field, 0);
      form.LeaveChild();
      FreeEntity(field);
    };
    save(std::make_unique<TDPPrintPageNum>());
    auto line = std::make_unique<TDPPrintLineNum>();
    line->SetResetDSIndex(2);
    line->SetStartFrom(0);
    save(std::move(line));
    auto noReset = std::make_unique<TDPPrintLineNum>();
    noReset->SetResetDSIndex(TDPPrintLineNum::kNoReset);
    save(std::move(noReset));
    auto calc = std::make_unique<TDPCalcExt>();
    calc->SetScript("var n = entity;\r\nreturn n + 1;");
    save(std::move(calc));
    save(std::make_unique<TDPCalcExt>());
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, "NumberParts", tree.get());
  }
  struct TPartSeed {
    const char* name;
    const char* partClass;
    std::function<void(TObjMaker&)> keys;
  };
  const TPartSeed parts[] = {
      {"LineNumHugeReset", "TDPPrintLineNum",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "ResetDSIndex", IntegerToCell(1000000));
         StoreKeyedValue(m, "StartFrom", IntegerToCell(-5));
       }},
      {"LineNumNegative", "TDPPrintLineNum",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "ResetDSIndex", IntegerToCell(INT32_MIN));
         StoreKeyedValue(m, "StartFrom", IntegerToCell(INT32_MAX));
       }},
      {"LineNumOtherKinds", "TDPPrintLineNum",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "ResetDSIndex", StringToCell("1"));
         StoreKeyedValue(m, "StartFrom", BooleanToCell(-1));
       }},
      {"PageNumWithKeys", "TDPPrintPageNum",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "ResetDSIndex", IntegerToCell(3));
         StoreKeyedValue(m, "Script", StringToCell("return 0;"));
       }},
      {"CalcScriptInt", "TDPCalcExt",
       [](TObjMaker& m) { StoreKeyedValue(m, "Script", IntegerToCell(12)); }},
      {"CalcScriptEmpty", "TDPCalcExt",
       [](TObjMaker& m) { StoreKeyedValue(m, "Script", StringToCell("")); }},
      {"CalcScriptLong", "TDPCalcExt",
       [](TObjMaker& m) {
         StoreKeyedValue(m, "Script", StringToCell(std::string(5000, 'x') + "\r\n;"));
       }},
  };
  for (const TPartSeed& seed : parts) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, "TDesignObjectForm", "Форма", [](TObjMaker&) {});
    form.EnterPath({4, 1}, true);
    FormEntityRecord(form, "TDEditField", "Поле", [&](TObjMaker& m) {
      StoreKeyedValue(m, "DataPartClass", StringToCell(seed.partClass));
      TObjMaker part(TObjMaker::CreateNew);
      seed.keys(part);
      StoreKeyedValue(m, "DataPart", part.DetachTree(true));
    });
    form.LeaveChild();
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, seed.name, tree.get());
  }
  // The report form: sheet, main panel with a page number, a table whose data row numbers its
  // rows and computes a value.
  TObjMaker form(TObjMaker::CreateNew);
  FormEntityRecord(form, "TReportForm", "Отчёт", [](TObjMaker&) {});
  int names = 0;
  const auto entity = [&](const char* className, const std::function<void(TObjMaker&)>& keys,
                          const kr::TRect& bounds, std::int32_t panelKind) {
    FormEntityRecord(form, className, std::string("Элемент") + std::to_string(++names), keys);
    form.EnterChild(3);
    StoreKeyedValue(form, "BoundsRect", RectToCell(bounds));
    if (panelKind != 0) StoreKeyedValue(form, "PanelType", IntegerToCell(panelKind));
    form.LeaveChild();
  };
  const auto panelKeys = [](std::int32_t kind) {
    return [kind](TObjMaker& k) { StoreKeyedValue(k, "PanelType", IntegerToCell(kind)); };
  };
  const auto fieldKeys = [](const char* partClass, std::function<void(TObjMaker&)> partKeys) {
    return [partClass, partKeys](TObjMaker& k) {
      StoreKeyedValue(k, "DataPartClass", StringToCell(partClass));
      TObjMaker part(TObjMaker::CreateNew);
      partKeys(part);
      StoreKeyedValue(k, "DataPart", part.DetachTree(true));
    };
  };
  form.EnterPath({4, 1}, true);
  entity("TReportPage", [](TObjMaker&) {}, {0, 0, 2100, 2980}, 0);
  form.EnterPath({4, 1}, true);
  entity("TReportPanel", panelKeys(4), {100, 100, 2000, 900}, 4);
  form.EnterPath({4, 1}, true);
  entity("TReportField", fieldKeys("TDPPrintPageNum", [](TObjMaker&) {}), {0, 0, 300, 60}, 0);
  form.LeaveChild();
  form.EnterPath({4, 2}, true);
  entity("TReportTable", [](TObjMaker&) {}, {0, 100, 900, 400}, 0);
  form.EnterPath({4, 1}, true);
  entity("TReportPanel", panelKeys(6), {0, 0, 900, 60}, 6);
  form.EnterPath({4, 1}, true);
  entity("TReportField", fieldKeys("TDPPrintLineNum", [](TObjMaker& m) {
           StoreKeyedValue(m, "ResetDSIndex", IntegerToCell(1));
           StoreKeyedValue(m, "StartFrom", IntegerToCell(0));
         }), {0, 0, 300, 60}, 0);
  form.LeaveChild();
  form.EnterPath({4, 2}, true);
  entity("TReportField", fieldKeys("TDPCalcExt", [](TObjMaker& m) {
           StoreKeyedValue(m, "Script", StringToCell("return 2 * 2;"));
         }), {300, 0, 900, 60}, 0);
  form.LeaveChild();
  form.LeaveChild();
  form.LeaveChild();
  form.LeaveChild();
  form.LeaveChild();
  TCellHolder tree(form.DetachTree(true));
  WriteFormTreeSeed(out, "ReportNumbers", tree.get());
}

void FormTreeSeeds(const fs::path& out) {
  fs::create_directories(out);
  for (const char* formClass :
       {"TCustomFormEntity", "TDesignObjectForm", "TDesignListForm", "TDesignDesktop"}) {
    TObjMaker form(TObjMaker::CreateNew);
    FormEntityRecord(form, formClass, "Форма", [](TObjMaker& m) {
      TObjMaker settings(TObjMaker::CreateNew);
      TObjMaker help(TObjMaker::CreateNew);
      help.WriteString(1, "справка");
      StoreKeyedValue(settings, "Help", help.DetachTree(true));
      StoreKeyedValue(m, "Plugins", settings.DetachTree(true));
    });
    form.EnterPath({4, 1}, true);
    FormEntityRecord(form, "TCustomFormEntity", "Часть", [](TObjMaker&) {});
    form.LeaveChild();
    // The tests' data field with a part, a notifier and a receiver of its visibility switch.
    form.EnterPath({4, 2}, true);
    FormEntityRecord(form, "TTestField", "Поле", [](TObjMaker& m) {
      const auto part = [](const char* note) {
        TObjMaker record(TObjMaker::CreateNew);
        StoreKeyedValue(record, "EditMode", IntegerToCell(1));
        StoreKeyedValue(record, "Template", StringToCell("dd.mm.yyyy"));
        StoreKeyedValue(record, "Note", StringToCell(note));
        return record.DetachTree(true);
      };
      StoreKeyedValue(m, "EditStop", IntegerToCell(1));
      StoreKeyedValue(m, "ForceUpdateAfterEdit", IntegerToCell(1));
      StoreKeyedValue(m, "DataPartClass", StringToCell("TTestDataPart"));
      StoreKeyedValue(m, "DataPart", part("значение"));
      TObjMaker notifier(TObjMaker::CreateNew);
      notifier.EnterChild(1);
      notifier.WriteInteger(1, 8);
      notifier.WriteString(2, "Вопрос");
      notifier.WriteString(3, "Изменить #?");
      notifier.LeaveChild();
      notifier.EnterChild(2);
      notifier.WriteInteger(1, 1);
      notifier.LeaveChild();
      StoreKeyedValue(m, "ValueChangeNotifier", notifier.DetachTree(true));
      TObjMaker props(TObjMaker::CreateNew);
      props.EnterChild(1);
      props.WriteString(1, "5BEE8C83D7F44E1FAAE5F2473FE73DC9");
      props.EnterChild(2);
      StoreKeyedValue(props, "DataPartClass", StringToCell("TOtherTestDataPart"));
      StoreKeyedValue(props, "DataPart", part("видимость"));
      props.LeaveChild();
      props.LeaveChild();
      StoreKeyedValue(m, "DPPropList", props.DetachTree(true));
    });
    form.LeaveChild();
    TCellHolder tree(form.DetachTree(true));
    WriteFormTreeSeed(out, formClass, tree.get());
  }
  DataFieldFormSeeds(out);
  StandardFieldFormSeeds(out);
  GridFormSeeds(out);
  MultiFieldFormSeeds(out);
  ButtonFormSeeds(out);
  ReportButtonRecordSeeds(out);
  NumberPartFormSeeds(out);
  DecorFormSeeds(out);
  ReportSheetFormSeeds(out);
  ReportFormSeeds(out);
  TreeFormSeeds(out);
  PageSumFormSeeds(out);
  ImageFieldFormSeeds(out);
  ConstructorFormSeeds(out);
  UserHelpFormSeeds(out);
}

// Manifests for files_lst_fuzz: a mode byte, then a manifest record (0), a files.lst (1) or a
// file-part request (2).
void FilesLstSeeds(const fs::path& out) {
  fs::create_directories(out);
  TFileList list;
  const char* names[] = {"KorvalentaClient.exe", "Forms\\Главная форма.fr", "a b.txt"};
  std::int32_t size = 0;
  for (const char* name : names) {
    auto info = std::make_unique<TFileInfo>();
    info->Name = name;
    info->Size = size += 1000;
    MD5OfString(name, info->Digest);
    info->Init = size > 2000;
    list.AddItem(std::move(info));
  }
  TCellHolder tree(list.WriteToCell());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(tree.get());
  TBytes record{0};
  record.insert(record.end(), bytes, bytes + CellSize(tree.get()));
  WriteBytes(out / "record", record);
  std::string text = "\x01";
  for (int i = 0; i < list.Count(); ++i) {
    const TFileInfo* info = list.GetItem(i);
    text += info->Name + " " + std::to_string(info->Size) + " " + DigestToHex(info->Digest) + "\r\n";
  }
  WriteBytes(out / "text", TBytes(text.begin(), text.end()));
  for (const char* name : {"Forms\\main.fr", "..\\x"}) {
    TBytes request{2, 0, 0, 0, 0, 16, 0, 0, 0};
    request.insert(request.end(), name, name + std::strlen(name));
    WriteBytes(out / (std::string("request_") + (name[0] == '.' ? "up" : "ok")), request);
  }
}

// Layout store values of session_layout_fuzz: the key byte (0 menus, 1 toolbars, 2 painter), the
// cell's kind, then its data.
void SessionLayoutSeeds(const fs::path& out) {
  fs::create_directories(out);
  auto write = [&](const std::string& name, std::uint8_t key, PConstCell cell) {
    TBytes bytes{key, CellKind(cell)};
    bytes.insert(bytes.end(), CellData(cell), CellData(cell) + CellDataSize(cell));
    WriteBytes(out / name, bytes);
  };
  TDesignMenuConfig config;
  auto menu = std::make_unique<TDesignMenuItem>();
  TDesignMenuItem* group = menu->Add();
  group->Caption = "Группа";
  group->Icon = "res>help";
  group->Add()->ActionName = "actA";
  TDesignMenuItem* named = menu->Add();
  named->ActionName = "actB";
  named->Caption = "Своя";
  named->Add()->ActionName = "actC";
  config.SetMenu(2, std::move(menu));
  write("menus", 0, TCellHolder(config.AsCell()).get());

  TSCToolbarManager manager;
  TSpacerTool spacer;
  manager.AddTool(&spacer);
  auto toolbar = std::make_unique<TSCToolbar>();
  toolbar->SetCaption("Панель");
  toolbar->SetHideWhenEmpty(true);
  toolbar->SetFloatRect({10, 20, 110, 60});
  toolbar->SetButtonSize(25);
  TSCToolbar* added = manager.AddToolbar(std::move(toolbar));
  new TToolLink(&spacer, added);
  new TToolLink(&spacer, added);
  manager.AddToolbar(std::make_unique<TSCToolbar>())->SetHostName("4495EB45C90A43EBB03EF219661C0B03");
  write("toolbars", 1, TCellHolder(manager.SaveToRecord()).get());

  TDesktopPainterImage painter;
  painter.SetColor1(0x102030);
  painter.SetColor2(0x405060);
  write("painter", 2, painter.SaveToCell().get());
}

// Records for ds_records_fuzz: a road byte, a field byte and a cell kind, then the payload (a
// cell's data; for the packed records and the stored form the tree block behind its header).
void DSRecordsSeeds(const fs::path& out) {
  fs::create_directories(out);
  auto seed = [&](const std::string& name, std::uint8_t road, std::uint8_t field, std::uint8_t kind,
                  PConstCell cell) {
    TBytes bytes{road, field, kind};
    const auto* data = reinterpret_cast<const std::uint8_t*>(cell);
    bytes.insert(bytes.end(), data + 4, data + CellSize(cell));
    WriteBytes(out / name, bytes);
  };
  const TOMAttrAddr attr(32, 5, 1);
  const TOMTypeAddr type(33);
  TObjMaker contexts(TObjMaker::CreateNew);
  for (int n = 1; n <= 2; ++n) {
    contexts.EnterChild(n);
    contexts.WriteInteger(1, n - 1);
    contexts.WriteInteger(2, n);
    contexts.WriteInteger(3, 0);
    contexts.WriteCell(4, ValueToCell(&attr));
    contexts.WriteString(9, "1");
    contexts.LeaveChild();
  }
  TCellHolder contextTree(contexts.DetachTree(true));
  seed("contexts", 2, 0, 0, contextTree.get());
  TObjMaker options(TObjMaker::CreateNew);
  options.EnterChild(1);
  options.WriteCell(1, ValueToCell(&attr));
  options.WriteBoolean(2, true);
  options.WriteBoolean(4, true);
  options.LeaveChild();
  TCellHolder optionTree(options.DetachTree(true));
  seed("options", 3, 0, 1, optionTree.get());
  seed("options_field", 0, 14, kCellTree, optionTree.get());
  TObjMaker sorting(TObjMaker::CreateNew);
  sorting.WriteCell(1, ValueToCell(&attr));
  sorting.WriteBoolean(3, false);
  sorting.EnterPath({4, 1}, true);
  sorting.WriteCell(1, ValueToCell(&attr));
  sorting.WriteBoolean(2, true);
  sorting.LeaveChild();
  sorting.EnterChild(5);
  sorting.WriteCell(1, ValueToCell(&attr));
  sorting.LeaveChild();
  TCellHolder sortingTree(sorting.DetachTree(true));
  seed("sorting", 4, 0, 0, sortingTree.get());
  TCellHolder typeCell(ValueToCell(&type));
  seed("class_field", 0, 1, 10, typeCell.get());
  TCellHolder attrCell(ValueToCell(&attr));
  seed("link_reference", 1, 0, 10, attrCell.get());
  TCellHolder id(IntegerToCell(1));
  seed("link_master_id", 1, 4, kCellInt, id.get());
  // A stored form: keyed values in child 1, a static link in child 2.
  TObjMaker stored(TObjMaker::CreateNew);
  stored.EnterChild(1);
  StoreKeyedValue(stored, "ClassAddr", ValueToCell(&type));
  StoreKeyedValue(stored, "DirectoryIndex", IntegerToCell(2));
  StoreKeyedValue(stored, "IsList", BooleanToCell(-1));
  StoreKeyedValue(stored, "Name", StringToCell("Заказы"));
  StoreKeyedValue(stored, "AttrOptions", CopyCell(optionTree.get()));
  stored.LeaveChild();
  stored.EnterPath({2, 1}, true);
  StoreKeyedValue(stored, "StaticMasterIndex", IntegerToCell(1));
  StoreKeyedValue(stored, "MasterRefAddr", ValueToCell(&attr));
  StoreKeyedValue(stored, "Blocked", BooleanToCell(0));
  stored.LeaveChild();
  TCellHolder storedTree(stored.DetachTree(true));
  seed("stored_form", 5, 0, 0, storedTree.get());
  TCellWriteStream stream;
  StreamWriteInt(stream, 3);
  StreamWriteString(stream, "abc");
  StreamWriteCell(stream, attrCell.get());
  StreamWriteCell(stream, nullptr);
  TCellHolder wire(stream.TakeCell());
  seed("stream", 6, 0, 0, wire.get());
}

// Inputs for formula_insert_fuzz: the lengths of the attribute name, the variable name, the
// functional choice, the lengths of the text before and between the references; then the names
// and the texts. Plain names, names holding the reference and path signs, and typed operators.
void FormulaInsertSeeds(const fs::path& out) {
  fs::create_directories(out);
  struct TSeed {
    const char* file;
    std::string attr, var;
    std::uint8_t func;
    std::string before, middle, after;
  };
  const TSeed seeds[] = {
      {"plain", "Сумма", "Итог", 0, "", " + ", ""},
      {"functional", "Сумма", "Итог", 1, "1 + ", " * ", " - 2"},
      {"signs", "a}b|c\\d", "x{y}", 2, "(", ") + (", ")"},
      {"path_signs", "Код.Раздел(1):<2>", "$%{}", 0, "\"text\" + ", " = ", ""},
      {"blanks", " Сумма ", " Итог ", 0, "  ", "  +  ", "  "},
      {"unread", "Сумма", "Итог", 0, "%{", "${", "}"},
  };
  for (const TSeed& seed : seeds) {
    std::string bytes;
    bytes.push_back(static_cast<char>(seed.attr.size()));
    bytes.push_back(static_cast<char>(seed.var.size()));
    bytes.push_back(static_cast<char>(seed.func));
    bytes.push_back(static_cast<char>(seed.before.size()));
    bytes.push_back(static_cast<char>(seed.middle.size()));
    bytes += seed.attr + seed.var + seed.before + seed.middle + seed.after;
    WriteBytes(out / seed.file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
}

// --- The designer's dialogs: route_filter_fuzz and designer_state_fuzz ---------------------------

// route_filter_fuzz: a choice byte (type filter, mode, scan, expansion) and a typed text in code
// page 1251 (the fuzz build keeps literals in UTF-8, so the letters are written as bytes).
void RouteFilterSeeds(const fs::path& out) {
  fs::create_directories(out);
  const std::string texts[] = {"", "*", "\xD1\xF3\xEC*", "*\xE8\xEC\xFF", "<1>", "{A}",
                               "\xB8\xEC\xEA", "\xCA\xEE\xE4.", "([*?\\", "  \xF6\xE5  "};
  int n = 0;
  for (std::uint8_t choice : {0x00, 0x02, 0x03, 0x08, 0x09, 0x18, 0x29, 0x48, 0x5A, 0x31}) {
    for (const std::string& text : texts) {
      TBytes bytes{choice};
      bytes.insert(bytes.end(), text.begin(), text.end());
      WriteBytes(out / ("seed_" + std::to_string(n++)), bytes);
    }
  }
}

// designer_state_fuzz: the section byte, then records of name index, kind (0 cell, 1 string,
// 2 integer, 3 sub-key), 16-bit length and bytes; names in the order of the source selection
// dialog's: its seven settings ("Mode" is 6), "Maximized" (7), "Rect" (8), its splitters.
void DesignerStateSeeds(const fs::path& out) {
  fs::create_directories(out);
  const auto record = [](TBytes& bytes, std::uint8_t name, std::uint8_t kind, const TBytes& data) {
    bytes.insert(bytes.end(), {name, kind, static_cast<std::uint8_t>(data.size() & 0xFF),
                               static_cast<std::uint8_t>(data.size() >> 8)});
    bytes.insert(bytes.end(), data.begin(), data.end());
  };
  const TBytes on = {8, 0, 0, kCellBool, 0xFF, 0xFF, 0xFF, 0xFF};
  const TBytes modeB = {8, 0, 0, kCellInt, 1, 0, 0, 0};
  const TBytes rect = {20, 0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 200, 0, 0, 0, 150, 0, 0, 0};
  TBytes all{0};
  for (std::uint8_t name = 0; name < 6; ++name) record(all, name, 0, on);
  record(all, 6, 0, modeB);
  record(all, 7, 0, on);
  record(all, 8, 0, rect);
  record(all, 9, 2, {0x10, 0x27, 0, 0});
  WriteBytes(out / "seed_all", all);
  TBytes kinds{0};
  record(kinds, 6, 1, {'1'});
  record(kinds, 0, 2, {0xFF, 0xFF, 0xFF, 0xFF});
  record(kinds, 3, 3, {});
  record(kinds, 8, 0, {4, 0, 0, 0});
  WriteBytes(out / "seed_kinds", kinds);
  TBytes outside{0};
  record(outside, 6, 2, {7, 0, 0, 0});
  record(outside, 1, 0, {6, 0, 0, kCellBool, 1, 0});
  WriteBytes(out / "seed_outside", outside);
  // The attribute creation dialog (section 2): "Extended" (0), "Type" (1), "Maximized" (2),
  // "Rect" (3): the extended view with a type chosen last; a type id stored as another kind.
  TBytes attrCreate{2};
  record(attrCreate, 0, 0, on);
  record(attrCreate, 1, 0, {8, 0, 0, kCellInt, 5, 0, 0, 0});
  record(attrCreate, 3, 0, rect);
  WriteBytes(out / "seed_attr_create", attrCreate);
  TBytes attrCreateOdd{2};
  record(attrCreateOdd, 1, 2, {0x39, 0x30, 0, 0});
  record(attrCreateOdd, 0, 1, {'-', '1'});
  WriteBytes(out / "seed_attr_create_odd", attrCreateOdd);
  // The object-model browser (section 3): its grouping (0), class splitter (1) and attribute
  // splitter (2), in range and beyond it.
  TBytes browser{3};
  record(browser, 0, 0, {8, 0, 0, kCellInt, 2, 0, 0, 0});
  record(browser, 1, 0, {8, 0, 0, kCellInt, 0xC4, 0x09, 0, 0});
  record(browser, 2, 2, {0x70, 0x17, 0, 0});
  WriteBytes(out / "seed_browser", browser);
  TBytes browserOutside{3};
  record(browserOutside, 0, 0, {8, 0, 0, kCellInt, 9, 0, 0, 0});
  record(browserOutside, 1, 0, {8, 0, 0, kCellInt, 0xFF, 0xFF, 0xFF, 0x7F});
  record(browserOutside, 2, 1, {'5', '0'});
  WriteBytes(out / "seed_browser_outside", browserOutside);
}

// Stored constants for const_source_fuzz, each after the byte that chooses the attribute fed (in
// the target's order: the atomic types logic, weekday, string, date, time, event, number, days,
// then the interval 8, the list 9, the picture 10, the script text 11 and the script's second
// input 12): a text each type reads, two bitmap cells for the picture, a script.
void ConstSourceSeeds(const fs::path& out) {
  fs::create_directories(out);
  int rank = 0;
  const auto write = [&](std::uint8_t target, const std::string& text) {
    TBytes bytes{target};
    bytes.insert(bytes.end(), text.begin(), text.end());
    char name[16];
    std::snprintf(name, sizeof name, "seed_%02d", rank++);
    WriteBytes(out / name, bytes);
  };
  const char* texts[] = {"Да", "Понедельник", "строка", "01.02.2024", "12:30:00",
                         "01.02.2024 12:30:00", "12,5", "3", "1..5", "1;2", "", "", "*uid"};
  for (std::uint8_t target = 0; target < 13; ++target) write(target, texts[target]);
  write(6, "*");
  write(11, "результат := 1;\r\nвернуть результат;");
  for (const bool alpha : {true, false}) {
    TKRBitmap bitmap;
    bitmap.SetSize(4, 3, 1);
    bitmap.Info().Flags = alpha ? kBitmapAlpha : 0;
    std::uint8_t* p = bitmap.FramePtr(0);
    for (std::int64_t i = 0; i < bitmap.FrameSize(); ++i) p[i] = static_cast<std::uint8_t>(i * 37);
    TCellHolder cell = bitmap.SaveToCell();
    write(10, std::string(reinterpret_cast<const char*>(cell.get()), CellSize(cell.get())));
  }
}

// Scripts for script_text_fuzz, after its header (search options, the replace answers, the
// pattern's and the replacement's lengths, the selection) and its pattern and replacement:
// comments, strings and attribute paths over several lines, Cyrillic text in 1251 bytes.
void ScriptTextSeeds(const fs::path& out) {
  fs::create_directories(out);
  int rank = 0;
  const auto write = [&](std::uint8_t options, std::uint8_t answers, const std::string& pattern,
                         const std::string& replacement, const std::string& script) {
    TBytes bytes{options, answers, static_cast<std::uint8_t>(pattern.size()),
                 static_cast<std::uint8_t>(replacement.size()), 0, 255};
    bytes.insert(bytes.end(), pattern.begin(), pattern.end());
    bytes.insert(bytes.end(), replacement.begin(), replacement.end());
    bytes.insert(bytes.end(), script.begin(), script.end());
    char name[16];
    std::snprintf(name, sizeof name, "seed_%02d", rank++);
    WriteBytes(out / name, bytes);
  };
  // A block comment over two lines with a Cyrillic word, then replace all over the text.
  write(0x48, 0, "x", "y",
        "(* \xf1\xf7\xe5\xf2\xf7\xe8\xea\r\n  over lines *)\r\nvar x := 1;\r\nreturn x;");
  write(0x49, 0, "\"", "'",
        "var s := \"text\";\r\n// a line comment \"unclosed\r\ns := \"open\r\nreturn s;");
  write(0x88, 0x1b, "%{", "%{ ",
        "var v := %{Order.\r\nClient}; (* path *)\r\nif v = nil then return 0;\r\nreturn v;");
  write(0x4a, 0, "return", "RETURN",
        "function f(a)\r\nbegin\r\n  return a + 1; // end\r\nend;\r\nreturn f(2);");
  write(0x58, 0, "a", "a\r\nb", "(* open comment\r\n\r\na := \"b\r\n*) a := 2;\rreturn a;\n");
  write(0, 0, "", "", "return (* \x01\xff *) %{ \r\n } / ( % \"\";");
}

// Stored script stores for script_store_fuzz, after its header (the owner and paste bits, the
// length of the three names and the names): sound stores of an action and of a button (a main
// script, a folder with a file, an empty folder, a file that is no text), each as the stored
// cell's kind byte and data.
void ScriptStoreSeeds(const fs::path& out) {
  fs::create_directories(out);
  int rank = 0;
  const auto write = [&](std::uint8_t flags, const std::string& names, TVFSLocal& store) {
    TBytes bytes{flags, static_cast<std::uint8_t>(names.size() / 3)};
    bytes.insert(bytes.end(), names.begin(), names.end());
    TCellHolder tree(PackCellTree(store.Tree()));
    const auto* cell = reinterpret_cast<const std::uint8_t*>(tree.get());
    bytes.push_back(cell[3]);
    bytes.insert(bytes.end(), cell + 4, cell + CellSize(tree.get()));
    char name[16];
    std::snprintf(name, sizeof name, "seed_%02d", rank++);
    WriteBytes(out / name, bytes);
  };
  const auto text = [](TVFSLocal& store, const char* path, const std::string& value) {
    TCellHolder cell(StringToCell(value));
    store.WriteFile(path, cell.get());
  };
  TVFSLocal plain;
  text(plain, "\\main.krl", "$a := 1");
  TVFSLocal full;
  text(full, "\\main.krl", "USE DS; DS::UPDATE()");
  text(full, "\\lib\\util.krl", "$u := 2;\r\n$v := $u");
  full.CreateFolder("\\empty");
  {
    TCellHolder number(IntegerToCell(7));
    full.WriteFile("\\data.bin", number.get());
  }
  for (std::uint8_t owner : {0, 1}) {
    write(owner, "", plain);
    write(owner, "newfil", full);
    write(owner | 2, "dirfil", full);
    write(owner | 4, "ПапкаФайл.krlmain.krl", full);
  }
}

// Inputs of form_configuration_fuzz. An external configuration's store file (mode byte 0, and
// 2 with questions answered Yes) as the manager writes it: the configuration with forms of the
// model's classes, each with a declaration, resources and a history. And single records (mode
// byte 1 and 3): the selector byte names kind, form and configuration in the target's order
// (seven forms, the base, the external and the inner configuration), then the cell's kind byte
// and data: a declaration, resources naming a form, a history, and an empty cell of each kind.
void FormConfigurationSeeds(const fs::path& out, const fs::path& work) {
  fs::create_directories(out);
  test::TOmModel model;
  const auto guidOf = [](std::uint32_t n) {
    TGUID guid{};
    guid.D1 = 0x464F0000u + n;
    return guid;
  };
  const auto declCell = [](const TGUID& guid, const std::string& name, TFormType type) {
    TFormDecl decl;
    decl.GUID = guid;
    decl.Name = name;
    decl.FormType = type;
    decl.FormKind = type == ftClass ? fkObject : fkNone;
    decl.Created = 46000;
    return TCellHolder(decl.SaveToRecord());
  };
  const auto historyCell = [](const std::vector<std::int32_t>& checksums) {
    TFormHistory history;
    for (std::size_t i = 0; i < checksums.size(); ++i) {
      history.Add(std::make_unique<TFormHistoryRec>("designer", checksums[i], 46000.0 + i));
    }
    return TCellHolder(history.SaveToRecord());
  };
  const auto resourceCell = [&](const std::string& name) {
    TObjMaker maker(TObjMaker::CreateNew);
    maker.WriteString(1, name);
    const TOMFormAddr card(model.Client, guidOf(1));
    maker.SetCellAt(2, ValueToCell(&card));
    return TCellHolder(maker.DetachTree(true));
  };

  const fs::path folder = work / "form_configuration";
  fs::create_directories(folder / "confs");
  {
    TFRConfManager manager((folder / "Forms.stg").string(), (folder / "confs").string());
    auto external = std::make_unique<TFRConfiguration>();
    external->GUID = "E0000000000000000000000000000001";
    external->ParentGUID = manager.BaseConfiguration()->GUID;
    external->Name = "Внешняя";
    external->Type = 1;
    TFRConfiguration* made = manager.AddConfiguration(std::move(external));
    const struct {
      std::int32_t IDT;
      std::uint32_t N;
      const char* Name;
      TFormType Type;
      std::vector<std::int32_t> History;
    } forms[] = {{model.Client, 1, "Карточка", ftClass, {1, 2, 3}},
                 {model.Client, 2, "Список", ftClass, {9}},
                 {model.Store, 5, "Своя", ftClass, {7}},
                 {model.Order, 7, "Отчёт", ftReport, {}}};
    for (const auto& form : forms) {
      const TFormKey key = MakeFormKey(form.IDT, guidOf(form.N));
      manager.WriteFormRecord(kFormRecordDecl, key, made->GUID,
                              declCell(guidOf(form.N), form.Name, form.Type).get());
      manager.WriteFormRecord(kFormRecordRes, key, made->GUID, resourceCell(form.Name).get());
      if (!form.History.empty()) {
        manager.WriteFormRecord(kFormRecordHistory, key, made->GUID,
                                historyCell(form.History).get());
      }
    }
  }
  for (const auto& entry : fs::directory_iterator(folder / "confs")) {
    const TBytes file = ReadBytes(entry.path());
    for (std::uint8_t mode : {0, 2}) {
      TBytes seed{mode};
      seed.insert(seed.end(), file.begin(), file.end());
      WriteBytes(out / ("store_mode" + std::to_string(mode)), seed);
    }
  }
  fs::remove_all(folder);

  // Records: (form index, configuration index) pairs of the target's sound store, and cells.
  constexpr int kForms = 7;
  const auto selector = [](int kind, int form, int conf) {
    return static_cast<std::uint8_t>(kind + 3 * (form + kForms * conf));
  };
  const auto record = [&](const std::string& name, std::uint8_t mode, std::uint8_t select,
                          PConstCell cell) {
    TBytes seed{mode, select, CellKind(cell)};
    seed.insert(seed.end(), CellData(cell), CellData(cell) + CellDataSize(cell));
    WriteBytes(out / name, seed);
  };
  for (std::uint8_t mode : {1, 3}) {
    const std::string suffix = "_mode" + std::to_string(mode);
    // The base's card (form 0), the external list (form 1, configuration 1), the inner report
    // (form 6, configuration 2).
    record("decl_card" + suffix, mode, selector(0, 0, 0),
           declCell(guidOf(1), "Карточка", ftClass).get());
    record("decl_list_external" + suffix, mode, selector(0, 1, 1),
           declCell(guidOf(2), "Иной список", ftClass).get());
    record("res_report" + suffix, mode, selector(1, 2, 0), resourceCell("Отчёт").get());
    record("res_inner" + suffix, mode, selector(1, 6, 2), resourceCell("Внутр").get());
    record("history_card_external" + suffix, mode, selector(2, 0, 1),
           historyCell({1, 2, 3, 4}).get());
    record("history_desktop" + suffix, mode, selector(2, 4, 0), historyCell({}).get());
    for (int kind = 0; kind < 3; ++kind) {
      TCellHolder empty(MakeCell(kCellNode, nullptr, 0));
      record("empty" + std::to_string(kind) + suffix, mode, selector(kind, 3, 1), empty.get());
    }
  }
}

// Scheme files as the file store saves them: an empty scheme, and one with an element of every
// kind (a class holding an attribute, a text in it, a link, the two ends of a relation, an arrow)
// with a visual state.
void SchemeSeeds(const fs::path& out) {
  fs::create_directories(out);
  TKrschemeStdStore store;
  store.SetFolder(out.string());
  TKrschemeManager m;
  TKrschActionParams params;
  {
    std::unique_ptr<TKRSchemeElementCustom> root = m.NewScheme("empty.krs");
    auto keeper = store.NewKeeper();
    root->SaveTo(store, *keeper);
  }
  std::unique_ptr<TKRSchemeElementCustom> root = m.NewScheme("full.krs");
  params.Root = root.get();
  // Made by kind, as no declaration is open here to name them.
  auto classElement = [&m](std::int32_t idt, const char* name) {
    auto element = m.NewElement(skClass);
    static_cast<TKRSchemeEntityClass*>(element->Entity())->IDT = idt;
    element->SetName(name);
    return element;
  };
  TKRSchemeElementCustom* cls = m.Place(*root, classElement(32, "Клиент"), nullptr);
  TKRSchemeElementCustom* other = m.Place(*root, classElement(33, "Заказ"), nullptr);
  auto attr = m.NewElement(skAttr);
  auto* attrEntity = static_cast<TKRSchemeEntityAttr*>(attr->Entity());
  attrEntity->IDT = 32;
  attrEntity->IDA = 5;
  attrEntity->Element = 2;
  attr->SetName("Оценки.Вторая");
  m.Place(*root, std::move(attr), cls);
  m.Place(*root, m.NewText(params), cls);
  m.Place(*root, m.NewSchemeRef(params, "other.krs"), root.get());
  m.Place(*root, m.NewElement(skArrow), root.get());
  auto end1 = m.NewElement(skRelationPoint1);
  auto end2 = m.NewElement(skRelationPoint2);
  auto* p1 = static_cast<TKRSchemeEntityRelationPoint*>(end1->Entity());
  auto* p2 = static_cast<TKRSchemeEntityRelationPoint*>(end2->Entity());
  p1->PartnerId = end2->Id();
  p2->PartnerId = end1->Id();
  p1->IDT = 33;
  p1->IDA = 3;
  p2->IDT = 32;
  p2->IDA = 9;
  m.Place(*root, std::move(end1), other);
  m.Place(*root, std::move(end2), cls);
  cls->SetVisualState(std::string("\x01\x00\x00\x00\x04\x00\x00\x00", 8));
  auto keeper = store.NewKeeper();
  root->SaveTo(store, *keeper);
}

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
    CompressedBankSeeds(out / "compressed_bank_fuzz", work);
    StructuredStorageSeeds(out / "structured_storage_fuzz");
    UnitarySeeds(out / "unitary_data_file_fuzz", work);
    DeclarationSeeds(out / "decl_record_fuzz", work);
    ListPageSeeds(out / "list_page_fuzz");
    ScriptSeeds(out / "script_parse_fuzz", KR_SCRIPT_TESTS_DIR);
    ValueTemplateSeeds(out / "value_template_fuzz");
    PictureSeeds(out / "picture_import_fuzz");
    BitmapCellSeeds(out / "bitmap_cell_fuzz");
    ImageCellSeeds(out / "image_cell_fuzz");
    PictureFileSeeds(out / "picture_files_fuzz");
    VideoFrameSeeds(out / "video_frame_fuzz");
    TransportFrameSeeds(out / "transport_frame_fuzz");
    DeviceReplySeeds(out / "device_reply_fuzz");
    ServerConnectionSeeds(out / "server_connection_fuzz");
    FormFileSeeds(out / "form_exchange_fuzz", out / "form_resource_fuzz", work);
    EntityTreeSeeds(out / "entity_tree_fuzz");
    FormTreeSeeds(out / "form_tree_fuzz");
    EntityClipboardSeeds(out / "entity_clipboard_fuzz");
    FilesLstSeeds(out / "files_lst_fuzz");
    SessionLayoutSeeds(out / "session_layout_fuzz");
    DSRecordsSeeds(out / "ds_records_fuzz");
    FormulaInsertSeeds(out / "formula_insert_fuzz");
    RouteFilterSeeds(out / "route_filter_fuzz");
    DesignerStateSeeds(out / "designer_state_fuzz");
    ConstSourceSeeds(out / "const_source_fuzz");
    ScriptTextSeeds(out / "script_text_fuzz");
    ScriptStoreSeeds(out / "script_store_fuzz");
    FormConfigurationSeeds(out / "form_configuration_fuzz", work);
    SchemeSeeds(out / "scheme_file_fuzz");
    fs::remove_all(work);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "seed corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
