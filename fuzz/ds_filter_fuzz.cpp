// Takes arbitrary bytes as a list filter: either as the text a user types (parsed and prepared
// against a class of the test model and a variable list) or as the packed record the peer
// writes. Each must end in a filter or a clean error; a filter that reads must answer for an
// object, and its record must read back to the same text.
//
// Input: byte 0 chooses the road (even: text, odd: record), byte 1 the context class; the rest
// is the payload.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "data/facade/om_global.h"
#include "data/values/atom_values.h"
#include "datasources/datasources_module.h"
#include "datasources/filters/ds_filter.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "platform/engine_services.h"
#include "runtime/scenario/sc_var_list.h"
#include "support/engine_fixture.h"
#include "tests/datasources/ds_model.h"

using namespace kr;

namespace {

struct TFilterFuzzSetting {
  TFilterFuzzSetting() : Services(test::ComposeEngineUpTo(DataSourcesModule())) {
    OMGlobal().OpenOn(Model.mc.get(), 2, "");
    auto sum = std::make_unique<TOMLocalVar>();
    sum->Name = "Сумма";
    sum->VarTypeID = 14;
    Vars.AddVar(std::make_unique<TOMVarAddr>(OMGlobal().AddVar(std::move(sum))->ID));
  }
  plat::TScopedEngineServices Services;
  test::TDsModel Model;
  TSCVarList Vars;
};

TFilterFuzzSetting& Setting() {
  static TFilterFuzzSetting* setting = new TFilterFuzzSetting;  // lives for the process
  return *setting;
}

std::unique_ptr<TDSFilter> NewFuzzFilter(std::int32_t idt) {
  auto filter = std::make_unique<TDSFilter>();
  filter->SetContextClass(std::make_unique<TOMTypeAddr>(idt));
  filter->SetVarList(&Setting().Vars);
  filter->ValueReader = [](TDataFormulaItem&) -> std::unique_ptr<TAtomValue> {
    return TAtomFloat::CreateNum(7);
  };
  return filter;
}

// A filter that holds items answers, writes and reads back to the same text.
void Check(TDSFilter& filter, std::int32_t idt) {
  (void)filter.IsTrue();
  const std::string text = filter.ItemsText();
  PCellTree record = filter.WriteToRecord();
  if (!record) return;
  std::unique_ptr<TDSFilter> copy = NewFuzzFilter(idt);
  copy->ReadFromRecord(record);
  FreeCellTree(record);
  if (copy->Root() && copy->ItemsText() != text) std::abort();
  (void)copy->IsTrue();
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Setting();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 4096) return 0;
  TFilterFuzzSetting& setting = Setting();
  const std::int32_t classes[] = {setting.Model.Client, setting.Model.Order, setting.Model.Goods};
  const std::int32_t idt = classes[data[1] % 3];
  const std::uint8_t* payload = data + 2;
  const std::size_t length = size - 2;
  std::unique_ptr<TDSFilter> filter = NewFuzzFilter(idt);
  if (data[0] % 2 == 0) {
    try {
      filter->SetText(std::string(reinterpret_cast<const char*>(payload), length));
    } catch (const std::exception&) {
      return 0;
    }
  } else {
    if (length + 4 > kMaxCellSize) return 0;
    PCell cell = MakeCell(kCellTree, payload, length);
    filter->ReadFromRecord(cell);
    FreeCellAndNil(cell);
  }
  Check(*filter, idt);
  return 0;
}
