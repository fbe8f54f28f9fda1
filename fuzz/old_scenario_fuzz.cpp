// Takes arbitrary bytes as the old material the scenario conversion reads, over the small test
// model with old forms added:
//   first byte % 4 == 0  a "conv_map" record: read, written and read back to the same entries
//                    1  an old configuration record
//                    2  an old form resource record through the address conversion
//                    3  the whole run: the rest split into a "conv_map" record of the main store,
//                       an old configuration record and an old resource record of a ".stg" file
//                       in the forms folder, and an external form file
// Every input must either be read or be refused with the engine's error; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "foundation/base/utils.h"
#include "foundation/cells/cell.h"
#include "fuzz/fuzz_support.h"
#include "metadata/model/decl_type.h"
#include "platform/folder.h"
#include "runtime/convert/conv_map.h"
#include "runtime/convert/old_forms.h"
#include "runtime/convert/scenario_conversion.h"
#include "platform/file.h"
#include "storage/structured/structured_storage.h"
#include "tests/runtime/omui/om_model.h"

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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 65536) return 0;
  (void)fuzz::kDiskSyncOff;
  (void)FuzzModel();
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
