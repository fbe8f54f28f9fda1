// Sets designer properties from arbitrary value cells: the input/output template property and the
// tests' typed properties (integer, byte with a range, Boolean, text) that the field-table adapter
// makes for an object's identified fields. Byte 0 picks the property, byte 1 is the cell's kind,
// the rest its data. A cell must be taken or refused with an error, never read outside its block;
// a taken value gives a cell that a fresh property of the same class takes to the same cell, and a
// value the adapter wrote into the object reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>

#include "components/base/com_props.h"
#include "components/base/components_services.h"
#include "components/grid/io_templ_prop.h"
#include "foundation/cells/cell.h"
#include "platform/engine_services.h"
#include "components/props/test_props.h"

using namespace kr;

namespace {

class TFuzzPropThing : public TObject, public plat::TFieldOwner {
 public:
  KR_FIELDS(TFuzzPropThing, plat::TFieldOwner,
            plat::IntegerField<&TFuzzPropThing::Width>("Width")
                .Property({"2222222222222222222222222222222A", "Размер", "%01 Ширина"}),
            plat::ByteField<&TFuzzPropThing::Style>("Style")
                .Range(0, 6)
                .Property({"2222222222222222222222222222222B", "Рамка", "Стиль"}),
            plat::BooleanField<&TFuzzPropThing::Visible>("Visible")
                .Property({"2222222222222222222222222222222C", "Общие", "Видимый"}),
            plat::TextField<&TFuzzPropThing::Title>("Title")
                .Property({"2222222222222222222222222222222D", "Общие", "Заголовок"}))

  std::int32_t Width = 0;
  std::uint8_t Style = 0;
  bool Visible = false;
  std::string Title;
};

// The services with the tests' typed properties, installed for the whole run.
const bool kServicesInstalled = [] {
  static plat::TScopedEngineServices installed(
      plat::EngineServices().With(test::TestTypedPropServices()));
  return true;
}();

TClassList& FuzzAdapterClasses() {
  static TClassList* classes = [] {
    auto* list = new TClassList(&comprops::TComPropAdapter::ClassInfo());
    list->RegisterClass(&comprops::TFieldTablePropAdapter::ClassInfo());
    return list;
  }();
  return *classes;
}

bool TrySetCell(comprops::TComPropCustom& prop, PConstCell cell) {
  try {
    prop.SetValueCell(cell);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// What the property took gives a cell that a fresh property of its class takes to the same cell.
void CheckRoundTrip(const comprops::TComPropCustom& prop) {
  const TCellHolder first = prop.GetValueCell();
  std::unique_ptr<comprops::TComPropCustom> fresh = comprops::TComPropCustom::CreateLike(prop);
  if (!TrySetCell(*fresh, first.get())) std::abort();
  const TCellHolder second = fresh->GetValueCell();
  if (!SameCell(first.get(), second.get())) std::abort();
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FuzzAdapterClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size - 2 > kMaxCellSize - 4) return 0;
  (void)kServicesInstalled;
  const int target = data[0] % 5;
  const TCellHolder cell(MakeCell(data[1], data + 2, size - 2));

  if (target == 0) {
    comprops::TCPropIOTempl prop(comprops::kIOTemplPropUid, "Общие");
    if (TrySetCell(prop, cell.get())) CheckRoundTrip(prop);
    return 0;
  }

  TFuzzPropThing thing;
  comprops::TAdapterKeeper keeper;
  std::unique_ptr<comprops::TPropList> list =
      comprops::BuildEntityProps(&thing, FuzzAdapterClasses(), keeper);
  if (list->Count() != 4) std::abort();
  comprops::TComPropCustom& prop = *list->GetPropAt(target - 1);
  if (!TrySetCell(prop, cell.get())) return 0;
  CheckRoundTrip(prop);
  // Written into the object (or refused), then read back: a written value comes back as it was.
  bool written = true;
  try {
    prop.NotifyEdited();
  } catch (const std::exception&) {
    written = false;
  }
  const TCellHolder before = prop.GetValueCell();
  prop.ReadValue();
  const TCellHolder after = prop.GetValueCell();
  if (written && !SameCell(before.get(), after.get())) std::abort();
  return 0;
}
