// Takes arbitrary bytes as the old material the scenario conversion reads, over the small test
// model with old forms added:
//   first byte % 4 == 0  a "conv_map" record: read, written and read back to the same entries
//                    1  an old configuration record
//                    2  an old form resource record through the address conversion
//                    3  the whole run: the rest split into a "conv_map" record of the main store,
//                       an old configuration record and an old resource record of a ".stg" file
//                       in the forms folder, and an external form file
//   4..7  the same four, with the records built from the bytes by the engine's record writers
//         (fields of chosen kinds, nested nodes, old and new form addresses) and then one byte
//         changed, so that the readers see mostly well-formed records
// Every input must either be read or be refused with the engine's error; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "metadata/addr/om_addr.h"
#include "storage/base/component_saver.h"
#include "fuzz/fuzz_support.h"
#include "metadata/model/decl_type.h"
#include "platform/folder.h"
#include "runtime/convert/conv_map.h"
#include "runtime/convert/old_forms.h"
#include "runtime/convert/scenario_conversion.h"
#include "platform/file.h"
#include "storage/structured/structured_storage.h"
#include "tests/runtime/omui/om_model.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

struct TFuzzModel {
  TFuzzModel() {
    TType* client = Model.Decl().TypeByIDT(Model.Client);
    TType* vip = Model.Decl().TypeByIDT(Model.Vip);
    for (const char* name : {"Карточка", "Список"}) {
      auto* resource = new TResource();
      resource->Name = name;
      resource->Setting1 = 1;
      resource->Setting2 = 1;
      client->Resources->AddSlot(rrsBase, resource);
    }
    client->Resources->ResourceByIDF(2)->Deleted = true;
    vip->Resources->AddSlot(rrsInherited, client->Resources->ResourceByIDF(1));
    vip->Resources->AddSlot(rrsRedefined,
                            CloneResourceFresh(client->Resources->ResourceByIDF(2)).release());
  }
  test::TOmModel Model;
};

TFuzzModel& FuzzModel() {
  static TFuzzModel* model = new TFuzzModel;  // lives for the process
  return *model;
}

// Reads the input byte by byte; past the end everything reads as 0.
struct TBytes {
  const std::uint8_t* Data;
  std::size_t Size;
  std::uint8_t Take() {
    if (Size == 0) return 0;
    --Size;
    return *Data++;
  }
  std::int32_t TakeInt() { return static_cast<std::int8_t>(Take()); }
};

void PutField(TObjMaker& maker, int n, TBytes& in, int depth) {
  switch (in.Take() % 7) {
    case 0:
      maker.WriteInteger(n, in.TakeInt());
      break;
    case 1:
      maker.WriteString(n, std::string(in.Take() % 4, 'a'));
      break;
    case 2:
      maker.SetCellAt(n, GuidToCell(NewGuid()));
      break;
    case 3: {
      if (depth > 3) break;
      maker.SetCellAt(n, MakeCell(kCellNode, nullptr, 0));
      maker.EnterChild(n);
      const int count = in.Take() % 5;
      for (int i = 1; i <= count; ++i) PutField(maker, i, in, depth + 1);
      maker.LeaveChild();
      break;
    }
    case 4: {
      TOMFormAddrOld address(in.TakeInt(), in.TakeInt());
      if (in.Take() & 1) address.IsText = true, address.Text = "x";
      maker.SetCellAt(n, ValueToCell(&address));
      break;
    }
    case 5: {
      TOMFormAddr address(in.TakeInt(), NewGuid());
      maker.SetCellAt(n, ValueToCell(&address));
      break;
    }
    default:
      maker.WriteFloat(n, in.TakeInt());
  }
}

// A record built from the bytes, packed, with one byte then changed (or none).
std::vector<std::uint8_t> BuiltRecord(TBytes& in, int kind) {
  TObjMaker maker(TObjMaker::CreateNew);
  if (kind == 1) {
    for (const char* name : {"Name", "GUID", "ParentGUID", "Type", "Version"}) {
      const std::uint8_t pick = in.Take() % 4;
      if (pick == 0) continue;
      StoreKeyedValue(maker, name,
                      pick == 1 ? StringToCell(std::string(1, 'A' + in.Take() % 3))
                                : pick == 2 ? IntegerToCell(in.TakeInt() % 3) : GuidToCell(NewGuid()));
    }
  } else if (kind == 0) {
    // Entries of the conversion map, now and then with a field of another kind or missing.
    maker.SetCellAt(1, MakeCell(kCellNode, nullptr, 0));
    maker.EnterChild(1);
    const int count = in.Take() % 6;
    for (int i = 1; i <= count; ++i) {
      maker.EnterChild(i);
      for (int field = 1; field <= 3; ++field)
        if (in.Take() % 8 == 0) PutField(maker, field, in, 3); else maker.WriteInteger(field, in.TakeInt());
      if (in.Take() % 8 != 0) maker.SetCellAt(4, GuidToCell(NewGuid()));
      maker.LeaveChild();
    }
    maker.LeaveChild();
  } else {
    const int count = 1 + in.Take() % 6;
    for (int i = 1; i <= count; ++i) PutField(maker, i, in, kind == 0 ? 1 : 0);
  }
  TCellHolder cell(maker.DetachTree(true));
  std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(cell.get()),
                                  reinterpret_cast<const std::uint8_t*>(cell.get()) +
                                      CellSize(cell.get()));
  const std::size_t at = in.Take() | (in.Take() << 8);
  if (at < bytes.size()) bytes[at] ^= static_cast<std::uint8_t>(in.Take() | 1);
  return bytes;
}

// The bytes as a cell: those that are not one are refused before any reader sees them.
TCellHolder CellOf(const std::uint8_t* data, std::size_t size) {
  try {
    return TCellHolder(ReadCellFromBytes(data, size));
  } catch (const std::exception&) {
    return nullptr;
  }
}

void ReadConvMap(const std::uint8_t* data, std::size_t size) {
  TCellHolder cell = CellOf(data, size);
  if (!cell) return;
  TConvertMap map;
  try {
    map.LoadFromRecord(cell.get());
  } catch (const std::exception&) {
    return;
  }
  TCellHolder saved(map.SaveToRecord());
  TConvertMap again;
  again.LoadFromRecord(saved.get());
  if (again.Count() != map.Count()) std::abort();
  for (int i = 0; i < map.Count(); ++i)
    if (again.At(i)->OldFormUID != map.At(i)->OldFormUID ||
        !SameGuid(again.At(i)->FormGUID, map.At(i)->FormGUID))
      std::abort();
}

void ReadOldConfiguration(const std::uint8_t* data, std::size_t size) {
  TCellHolder cell = CellOf(data, size);
  if (!cell) return;
  TFROldConfiguration configuration;
  try {
    configuration.LoadFromRecord(cell.get());
  } catch (const std::exception&) {
  }
}

void ConvertRecord(const std::uint8_t* data, std::size_t size) {
  TCellHolder cell = CellOf(data, size);
  if (!cell) return;
  TCorrectGlobalConf& context = CorrectGlobalConf();
  if (!ConvertMapLoaded()) {
    const test::TOmModel& m = FuzzModel().Model;
    context.Fill(false, fuzz::ProcessPath("oldscen"), fuzz::ProcessPath("oldscen"),
                 &FuzzModel().Model.Decl());
    plat::ForceDirectories(fuzz::ProcessPath("oldscen"));
    TConvertMap& map = GetConvertMap();  // stays loaded for the process
    map.Add(m.Client, 1, FuzzModel().Model.Decl().TypeByIDT(m.Client)->Resources->ResourceByIDF(1)->UID,
            NewGuid());
  }
  context.Declaration = &FuzzModel().Model.Decl();
  try {
    TCellHolder converted(ConvertOldFormRecord(cell.get(), "fuzz"));
  } catch (const std::exception&) {
  }
}

// Splits the rest into parts by their first bytes (a length each).
bool TakePart(const std::uint8_t*& data, std::size_t& size, TCellHolder& cell) {
  if (size < 2) return false;
  const std::size_t length = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
  cell = CellOf(data + 2, length);
  data += 2 + length;
  size -= 2 + length;
  return true;
}

void WholeRun(const std::uint8_t* data, std::size_t size) {
  TCellHolder convMap, configuration, resource;
  if (!TakePart(data, size, convMap) || !TakePart(data, size, configuration) ||
      !TakePart(data, size, resource))
    return;
  FreeConvertMap();
  const std::string folder = fuzz::ProcessPath("oldscen_run");
  plat::DeleteTree(folder);
  plat::ForceDirectories(folder + "/Forms");
  const test::TOmModel& m = FuzzModel().Model;
  try {
    if (convMap) {
      TFRStoreZQSS main(folder + "/Scenario.stg");
      main.WriteConvMap(convMap.get());
    }
    const std::string oldFile = folder + "/Forms/old.stg";
    const std::int32_t uid =
        FuzzModel().Model.Decl().TypeByIDT(m.Client)->Resources->ResourceByIDF(1)->UID;
    {
      TFROldStoreZQSS old(oldFile);
      TFROldConfiguration placeholder;
      placeholder.GUID = "A";
      old.WriteConfiguration(placeholder);
      if (resource) {
        old.WriteRes(m.Client, 1, "A", resource.get());
        old.WriteRes(m.Vip, 2, "A", resource.get());
      }
    }
    if (configuration) {
      // The configuration record as it came, in place of the placeholder.
      plat::TFileStream stream(oldFile, plat::fmOpenReadWrite | plat::fmShareDenyWrite);
      std::shared_ptr<IZqStructuredStorage> storage = CreateStructuredStorage();
      storage->InitializeStream(stream);
      std::unique_ptr<plat::TStream> file = storage->OpenFile("\\A_conf.kro", plat::fmCreate);
      WriteCellToStream(configuration.get(), *file);
    }
    if (resource) SaveCellToFile(resource.get(), folder + "/Forms/" + std::to_string(uid) + ".fr");
  } catch (const std::exception&) {
    return;
  }
  try {
    ConvertScenarios(false, FuzzModel().Model.Decl(), folder, folder);
  } catch (const std::exception&) {
  }
  FreeConvertMap();
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  FuzzModel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  (void)fuzz::kDiskSyncOff;
  (void)FuzzModel();
  if (data[0] & 4) {
    // Built records: for the whole run three of them, each with its length in front.
    TBytes in{data + 1, size - 1};
    const int mode = data[0] % 4;
    std::vector<std::uint8_t> input;
    for (int kind : mode == 3 ? std::vector<int>{0, 1, 2} : std::vector<int>{mode}) {
      std::vector<std::uint8_t> record = BuiltRecord(in, kind);
      if (mode == 3) {
        input.push_back(static_cast<std::uint8_t>(record.size() & 0xFF));
        input.push_back(static_cast<std::uint8_t>(record.size() >> 8));
      }
      input.insert(input.end(), record.begin(), record.end());
    }
    data = input.data();
    size = input.size();
    switch (mode) {
      case 0: ReadConvMap(data, size); break;
      case 1: ReadOldConfiguration(data, size); break;
      case 2: ConvertRecord(data, size); break;
      default: WholeRun(data, size);
    }
    return 0;
  }
  switch (data[0] % 4) {
    case 0:
      ReadConvMap(data + 1, size - 1);
      break;
    case 1:
      ReadOldConfiguration(data + 1, size - 1);
      break;
    case 2:
      ConvertRecord(data + 1, size - 1);
      break;
    default:
      WholeRun(data + 1, size - 1);
  }
  return 0;
}
