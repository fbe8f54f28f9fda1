// Takes arbitrary bytes as what the peer half of a data source writes: a field of the shared
// record (through the record's own receiving handler, so that ParamChanged sees it), a field of
// a link's record, a context list, attribute options or sorting settings as packed records, or
// wire bytes read through a cell read stream; and as the stored form of a data source in a form
// record. Each must end in the stored state or a clean error; whatever was taken must read,
// write and read again.
//
// Input: byte 0 chooses the road, byte 1 a field number where one is needed, byte 2 a cell kind;
// the rest is the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "data/facade/om_global.h"
#include "datasources/base/cell_streams.h"
#include "datasources/base/data_source.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_group.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/ds_options.h"
#include "datasources/base/ds_sorting.h"
#include "datasources/datasources_module.h"
#include "foundation/cells/cell_tree.h"
#include "foundation/cells/obj_maker.h"
#include "foundation/cells/route.h"
#include "platform/engine_services.h"
#include "support/engine_fixture.h"
#include "tests/datasources/ds_model.h"
#include "fuzz_support.h"

using namespace kr;

namespace {

struct TFuzzSetting {
  TFuzzSetting()
      : Services(test::ComposeEngineUpTo(DataSourcesModule())) {
    OMGlobal().OpenOn(Model.mc.get(), 2, "");
  }
  plat::TScopedEngineServices Services;
  test::TDsModel Model;
};

TFuzzSetting& Setting() {
  static TFuzzSetting* setting = new TFuzzSetting;  // lives for the process
  return *setting;
}

// The payload as a cell of the kind: its data is the payload.
TCellHolder PayloadCell(std::uint8_t kind, const std::uint8_t* data, std::size_t size) {
  if (size + 4 > kMaxCellSize) return nullptr;
  return TCellHolder(MakeCell(kind, data, size));
}

// The payload as a packed record: a tree block with the payload behind its header, which the
// readers check before they use it.
TCellHolder PayloadTree(const std::uint8_t* data, std::size_t size) {
  if (size + 4 > kMaxCellSize) return nullptr;
  PCell cell = MakeCell(kCellTree, data, size);
  return TCellHolder(cell);
}

// One peer command 1 to the record: the field at the path gets the cell.
void PeerWrites(TDistributedMaker& record, std::initializer_list<std::uint32_t> path, PCell cell) {
  TObjMaker request(TObjMaker::CreateNew);
  TRoute route = NewRoute(static_cast<int>(path.size()));
  for (std::uint32_t step : path) RouteAppend(route, step);
  request.WriteCell(1, RouteToCell(route));
  FreeRoute(route);
  request.WriteCell(2, cell);
  record.HandleCommand(1, request, nullptr);
}

// Every accessor reads without crashing; what reads must store and read again.
void ReadEverything(TCustomDataSource& source) {
  try {
    (void)source.GetName();
    (void)source.GetIsList();
    (void)source.GetPageSize();
    (void)source.GetDeferListRead();
    (void)source.GetDeclClass();
    (void)source.GetOMClass();
    (void)source.GetActiveMasterLink();
    (void)source.GetSortAttr();
    (void)source.GetDisplayName();
    (void)source.GetDebugName();
  } catch (const std::exception&) {
  }
  for (int i = 0; i < source.MasterLinks().Count(); ++i) {
    TDSLink* link = source.MasterLinks().GetLink(i);
    try {
      (void)link->GetMasterRefAddr();
      (void)link->GetSlaveRefAddr();
      (void)link->GetBlocked();
      (void)link->GetDynamicLevel();
      (void)link->IsMasterRefIncoming();
      (void)link->StateText();
    } catch (const std::exception&) {
    }
  }
  TObjMaker stored(TObjMaker::CreateNew);
  try {
    source.SaveToRecord(stored);
  } catch (const std::exception&) {
    return;
  }
  TCustomDataSource copy;
  copy.LoadFromRecord(stored);  // a form this side wrote must load
}

void FeedStream(const std::uint8_t* data, std::size_t size) {
  TCellHolder cell = PayloadCell(kCellNone, data, size);
  if (!cell) return;
  TCellReadStream in(cell.get());
  std::size_t step = 0;
  while (!in.AtEnd() && step < 4096) {
    const std::uint8_t what = data[step % size] % 5;
    ++step;
    try {
      switch (what) {
        case 0: (void)in.ReadByte(); break;
        case 1: (void)in.ReadInt(); break;
        case 2: (void)in.ReadString(); break;
        case 3: {
          TCellHolder read(in.ReadCell());
          if (read && CellSize(read.get()) < 4) std::abort();
          break;
        }
        default: (void)StreamReadWord(in); break;
      }
    } catch (const std::exception&) {
      if (in.Position() > in.Size()) std::abort();
      (void)in.ReadByte();  // move on past the bad place
    }
  }
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  kr::fuzz::UseDefaultFlags(argc, argv, {"-entropic=0"});
  Setting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  TFuzzSetting& setting = Setting();
  const test::TDsModel& m = setting.Model;
  const std::uint8_t road = data[0] % 7;
  const std::uint32_t field = data[1] % 24 + 1;
  const std::uint8_t kind = data[2];
  const std::uint8_t* payload = data + 3;
  const std::size_t length = size - 3;
  try {
    switch (road) {
      case 0: {  // a field of the shared record
        TCustomDataSource source;
        source.SetClassAddr(std::make_unique<TOMTypeAddr>(m.Client));
        TCellHolder cell = PayloadCell(kind, payload, length);
        if (!cell) return 0;
        try {
          PeerWrites(source.Record(), {field}, cell.release());
        } catch (const std::exception&) {
        }
        ReadEverything(source);
        break;
      }
      case 1: {  // a field of a link's record
        TDSGroup group;
        std::unique_ptr<TCustomDataSource> master(
            group.CreateDataSource(&TCustomDataSource::ClassInfo(), 0));
        std::unique_ptr<TCustomDataSource> slave(
            group.CreateDataSource(&TCustomDataSource::ClassInfo(), 0));
        master->SetClassAddr(std::make_unique<TOMTypeAddr>(m.Client));
        slave->SetClassAddr(std::make_unique<TOMTypeAddr>(m.Order));
        slave->AddMasterLink(master.get(), std::make_unique<TOMAttrAddr>(m.Client, m.Orders, 0).get(),
                             false);
        TCellHolder cell = PayloadCell(kind, payload, length);
        if (!cell) return 0;
        try {
          PeerWrites(slave->Record(), {dsf::Links, 1, field % 8 + 1}, cell.release());
        } catch (const std::exception&) {
        }
        ReadEverything(*slave);
        break;
      }
      case 2: {  // a context list
        TCellHolder cell = PayloadTree(payload, length);
        if (!cell) return 0;
        TASCList list;
        try {
          list.ReadFromRecord(cell.get());
        } catch (const std::exception&) {
          if (list.Count() != 0) std::abort();  // a refused list stays as it was
          break;
        }
        TCellHolder written(list.WriteToRecord());
        TASCList again;
        again.ReadFromRecord(written.get());
        break;
      }
      case 3: {  // attribute options
        TCellHolder cell = PayloadTree(payload, length);
        if (!cell) return 0;
        TDSAttrOptions options;
        TOMTypeAddr classAddr(kind % 2 ? m.Client : m.Vip);
        options.SetClass(&classAddr);
        try {
          options.ReadFromRecord(cell.get());
        } catch (const std::exception&) {
          if (options.GetCount() != 0) std::abort();
          break;
        }
        TCellHolder written(options.WriteToRecord());
        TDSAttrOptions again;
        again.ReadFromRecord(written.get());
        break;
      }
      case 4: {  // sorting settings
        TCellHolder cell = PayloadTree(payload, length);
        if (!cell) return 0;
        TDSSortingProps props;
        try {
          props.ReadFromRecord(cell.get());
        } catch (const std::exception&) {
          if (props.GetCount() != 0) std::abort();
          break;
        }
        TCellHolder written(props.WriteToRecord());
        TDSSortingProps again;
        again.ReadFromRecord(written.get());
        break;
      }
      case 5: {  // the stored form of a data source in its form's directory
        TCellHolder cell = PayloadTree(payload, length);
        if (!cell) return 0;
        CheckCellTreeBlock(cell.get(), CellSize(cell.get()));  // as the form store does
        TDSGroup group;
        TDSDirectory directory;
        std::unique_ptr<TCustomDataSource> master(
            group.CreateDataSource(&TCustomDataSource::ClassInfo(), 0));
        master->SetDirectoryIndex(1);
        master->SetDirectory(&directory);
        std::unique_ptr<TCustomDataSource> source(
            group.CreateDataSource(&TCustomDataSource::ClassInfo(), 0));
        source->SetDirectory(&directory);
        TObjMaker record(TObjMaker::CreateOn, cell.get(), false);
        try {
          source->LoadFromRecord(record);
        } catch (const std::exception&) {
        }
        source->RefreshLinks();
        ReadEverything(*source);
        break;
      }
      default:
        FeedStream(data + 1, size - 1);
        break;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
