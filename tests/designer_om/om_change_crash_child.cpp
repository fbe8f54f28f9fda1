// The object-model change crash test's child: a designer's local start over a data folder, whose
// model is changed through the attribute creation dialog while the objects' values of each new
// attribute are recalculated, until the parent kills it. It writes one line to its standard
// output per step, which the parent reads:
//
//   S            started: the data is open and the model is read
//   M <name>     the dialog's OK returned: the attribute <name> of "Изделие" is in the model
//   R <name>     the write block that gave every object its value of <name> committed
//   F <text>     (verify) a fault found in the folder
//   V <n>        (verify) the folder checked: n attributes made by the dialogs are in the model
//
// Usage: om_change_crash_child <folder> setup|work|verify <seed>. "setup" makes the class
// "Изделие" and its objects (ids to "objects.txt") and ends; "work" changes the model in steps
// until killed; "verify" starts the data again and checks it: the declaration's slot maps agree,
// every object opens, every value of an attribute made here is empty (not yet recalculated) or
// the one its recalculation writes, and every attribute whose recalculation committed is still
// in the model (values written under a model change must not outlive the change).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "data/actions/action_registry.h"
#include "data/actions/om_actions.h"
#include "data/data_starter_config.h"
#include "data/engine/om_readers.h"
#include "data/facade/om_global.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "data/values/value_tree.h"
#include "designer_om/attributes/attr_create_dialog.h"
#include "designer_om/designer_om_module.h"
#include "foundation/base/foundation_services.h"
#include "foundation/config/app_config.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/decl_verify.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/codepage.h"
#include "platform/engine_services.h"
#include "platform/exception.h"
#include "platform/gui/application.h"
#include "platform/gui/clock.h"
#include "platform/gui/headless.h"
#include "platform/gui/test_font.h"
#include "runtime/omui/om_combos.h"
#include "ui/controls/edit.h"
#include "tests/support/crash_line.h"
#include "tests/support/engine_fixture.h"

namespace {

using namespace kr;
using namespace kr::test;

constexpr const char* kClassName = "Изделие";
constexpr const char* kAttrPrefix = "Итог ";
// Few enough that one write block touches them all within the service's small access table.
constexpr int kObjects = 12;

void Emit(const std::string& line) { EmitCrashLine(line); }
void Fault(const std::string& text) { Emit("F " + plat::AnsiToUtf8(text)); }

TTransactionEngine& Engine() { return *DataStarter().Engine(); }
TMetaConstructor& MC() { return *DataStarter().MetaConstructor(); }

TType* ProductClass() {
  TDeclaration* decl = MC().GetDeclaration();
  return decl ? decl->Types->TypeByName(kClassName) : nullptr;
}

// The value a recalculation gives object number n of the attribute.
std::string ValueOf(const std::string& attrName, int n) {
  return attrName + "/" + std::to_string(n);
}

std::vector<TObjId> ReadObjects() {
  std::vector<TObjId> ids;
  std::ifstream in("objects.txt");
  TObjId id = 0;
  while (in >> id) ids.push_back(id);
  return ids;
}

int Setup() {
  MC().BeginAlteration();
  TType* product = nullptr;
  try {
    product = MC().CreateType(kClassName, tkClass, 31);
    MC().CreateAttr(product->IDT, "Название", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10);
  } catch (...) {
    MC().EndAlteration(false);
    throw;
  }
  MC().EndAlteration(true);
  MC().WaitForSave();
  std::ostringstream ids;
  for (int n = 0; n < kObjects; ++n) {
    TWriteBlock block(Engine());
    TObjId id = 0;
    if (!QCreateObject(*ProductClass(), &id)) RaiseError("объект не создан");
    block.End(true);
    ids << id << "\n";
  }
  std::ofstream out("objects.txt.new", std::ios::trunc);
  out << ids.str();
  out.close();
  if (!out || std::rename("objects.txt.new", "objects.txt") != 0) RaiseError("objects.txt");
  DataStarter().Stop();
  Emit("C");
  return 0;
}

// One attribute through the creation dialog, as its OK makes it; its name.
std::string CreateThroughDialog(std::uint32_t seed, int step) {
  auto dialog = std::make_unique<TOMAttrCreateDialog>();
  dialog->SetOwnerType(std::make_unique<TOMTypeAddr>(ProductClass()->IDT));
  dialog->LoadValues();
  const std::string name = kAttrPrefix + std::to_string(seed % 100000) + "-" + std::to_string(step);
  dialog->NameEdit()->SetTextSilently(name);
  const TOMTypeAddr text(10);
  dialog->TypeCombo()->SetSelectedType(&text);
  dialog->ApplyValues();
  if (!dialog->CreatedAttr()) RaiseError("атрибут не создан");
  return name;
}

// Every object's value of the attribute, in one write block, as a recalculation of the list of
// the class's objects writes them.
void Recalculate(const std::string& name, const std::vector<TObjId>& objects) {
  TAttr* attr = ProductClass()->AttrByName(name);
  if (!attr) RaiseError("нет атрибута " + name);
  TWriteBlock block(Engine());
  for (std::size_t n = 0; n < objects.size(); ++n) {
    if (!QSetCurrentObject(objects[n])) RaiseError("объект не открыт");
    if (!QSetStrValue(attr->IDA, 0, ValueOf(name, static_cast<int>(n)))) RaiseError("не записано");
  }
  block.End(true);
}

int Work(std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::vector<TObjId> objects = ReadObjects();
  if (objects.empty()) RaiseError("нет объектов");
  Emit("S");
  for (int step = 0;; ++step) {
    const std::string name = CreateThroughDialog(seed, step);
    Emit("M " + plat::AnsiToUtf8(name));
    // Now and then the recalculation is left for a later step.
    if (random() % 4 != 0) {
      Recalculate(name, objects);
      Emit("R " + plat::AnsiToUtf8(name));
    }
  }
}

int Verify(const std::set<std::string>& recalculated) {
  const std::vector<TObjId> objects = ReadObjects();
  TDeclaration* decl = MC().GetDeclaration();
  std::int32_t errors = 0;
  VerifyPlacementMaps(*decl, false, &errors);
  if (errors != 0) Fault("ошибок в картах размещений: " + std::to_string(errors));
  TType* product = ProductClass();
  if (!product) {
    Fault("нет класса");
    return 0;
  }
  std::vector<TAttr*> made;
  for (std::int32_t ida = 1; ida <= product->AttrCount(); ++ida) {
    TAttr* attr = product->AttrByIDAOrNil(ida);
    if (attr && attr->Name.rfind(kAttrPrefix, 0) == 0) made.push_back(attr);
  }
  std::set<std::string> names;
  for (TAttr* attr : made) names.insert(attr->Name);
  for (const std::string& name : recalculated) {
    if (!names.count(name)) Fault("пропал атрибут с пересчитанными значениями: " + name);
  }
  TReadBlock block(Engine());
  for (std::size_t n = 0; n < objects.size(); ++n) {
    if (!QSetCurrentObject(objects[n])) {
      Fault("объект не открывается: " + std::to_string(objects[n]));
      continue;
    }
    for (TAttr* attr : made) {
      std::unique_ptr<TCustomVal> value = ReadObjAttrByID(objects[n], attr->IDA, 0);
      std::string text;
      if (value && !(dynamic_cast<TAtomVal*>(value.get()) &&
                     TAtomValue::IsEmptyOrDefault(AtomOf(value.get()))))
        text = TCustomVal::GetText(value.get());
      if (!text.empty() && text != ValueOf(attr->Name, static_cast<int>(n)))
        Fault(attr->Name + " объекта " + std::to_string(n) + ": " + text);
    }
  }
  Emit("V " + std::to_string(made.size()));
  return 0;
}

int Run(const std::string& folder, const std::string& mode, std::uint32_t seed,
        const std::set<std::string>& recalculated) {
  plat::TScopedEngineServices designer(ComposeEngineUpTo(DesignerOMModule()));
  RegisterTransactionActions();
  std::shared_ptr<TAppConfig> config = MakeAppConfig(folder);
  config->Load();
  TFoundationServices foundation = FoundationServices();
  foundation.Config = std::move(config);
  plat::TScopedEngineServices configured(plat::EngineServices().With(std::move(foundation)));
  DataStarter().BaseFolder = folder;
  DataStarter().StartInMode(kStartModeLocal, kDesignerUserKind, 3);
  if (mode == "setup") return Setup();
  plat::UseTestFont(true);
  plat::Application().Initialize(std::make_unique<plat::THeadlessBackend>(plat::TSize{640, 480}),
                                 std::make_unique<plat::TManualClock>(1000));
  OMGlobal().OpenWithStore(&MC(), 0, "", folder + "/Scenario.stg", folder + "/Forms");
  if (mode == "verify") {
    Verify(recalculated);
    // Nothing is written: the process ends without the stop, as the work does.
    std::_Exit(0);
  }
  return Work(seed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: om_change_crash_child <folder> setup|work|verify <seed> "
                         "[recalculated names...]\n");
    return 2;
  }
  std::set<std::string> recalculated;
  for (int i = 4; i < argc; ++i) recalculated.insert(plat::Utf8ToAnsi(argv[i]));
  try {
    if (::chdir(argv[1]) != 0) {
      std::perror("om_change_crash_child: chdir");
      return 2;
    }
    return Run(argv[1], argv[2], static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
               recalculated);
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "om_change_crash_child: %s\n", plat::AnsiToUtf8(e.Message).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "om_change_crash_child: %s\n", plat::AnsiToUtf8(e.what()).c_str());
  }
  return 1;
}
