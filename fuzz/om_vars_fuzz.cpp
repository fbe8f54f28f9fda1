// Arbitrary bytes as the variables record of a fixture declaration, loaded by the object-model
// facade as it does when it opens; a record that loads is stored and loaded again. A damaged
// record raises an error, which is the answer; nothing may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "data/facade/om_global.h"
#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"

namespace {

using namespace kr;

TMetaConstructor& Fixture() {
  static TMetaConstructor* mc = [] {
    auto* made = new TMetaConstructor(false, false);
    made->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    made->BeginAlteration();
    made->CreateSystemClasses();
    const std::int32_t idt = made->CreateType("Документ", tkClass, 31)->IDT;
    made->CreateAttr(idt, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
    made->EndAlteration(true);
    return made;
  }();
  return *mc;
}

}  // namespace

// The fixed state is made before the first input, so that no input's time includes it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fixture();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TMetaConstructor& mc = Fixture();
  // The metadata reader hands the record over only when it is a sound cell tree.
  std::vector<std::uint64_t> block((size + 7) / 8 + 1, 0);
  std::memcpy(block.data(), data, size);
  try {
    CheckCellTreeBlock(block.data(), size);
  } catch (const std::exception&) {
    return 0;
  }
  mc.GetDeclaration()->SetFacadeData(PackCellTree(reinterpret_cast<PConstCellTree>(block.data())));
  TOMGlobal global;
  try {
    global.OpenWithStore(&mc, 2, {}, {}, {});
    for (TOMCustomVar* var = nullptr; global.NextVar(var);) (void)var->GetInfoText();
    global.SaveVars();
    global.LoadVars();
  } catch (const std::exception&) {
  }
  global.Close();
  mc.GetDeclaration()->SetFacadeData(nullptr);
  return 0;
}
