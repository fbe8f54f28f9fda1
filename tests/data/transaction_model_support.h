// The small object model of the transaction engine's tests and its crash child, pass-through
// functionals, and actions built as a caller builds them.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/modifications.h"
#include "data/actions/object_actions.h"
#include "data/actions/value_actions.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/constructor/standard_types.h"
#include "storage/service/object_service.h"

namespace kr::test {

// A class "Клиент" with a text "Имя" and a number "Сумма".
struct TTxModel {
  TTxModel() {
    mc = std::make_unique<TMetaConstructor>(false, false);
    mc->SetMetaObject(CreateStandardDeclaration(nullptr).release(), true);
    mc->BeginAlteration();
    mc->CreateSystemClasses();
    client = mc->CreateType("Клиент", tkClass, 31);
    name = mc->CreateAttr(client->IDT, "Имя", 0, 0, {}, 0, 0, 0, "", PhysSingle, 10)->IDA;
    sum = mc->CreateAttr(client->IDT, "Сумма", 0, 2, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    mc->EndAlteration(true);
  }
  TDeclaration& Decl() { return *mc->GetDeclaration(); }

  std::unique_ptr<TMetaConstructor> mc;
  TType* client = nullptr;
  std::int32_t name = 0, sum = 0;
};

// Reads pass the stored value through; reverse writes copy the new value in; computed attributes
// (the waves reach the system classes' ones) keep their values.
class TPassFunctionals : public TEngineFunctionals {
 public:
  std::unique_ptr<TCustomVal> Calculate(int, TOutCalcRecord& record) override {
    return std::move(record.Source);
  }
  void ExecuteReverse(int, TFullOutReverseExec& exec, TReverseImpulse& impulse) override {
    // Lists keep their elements (the tests change single values only).
    auto* modifier = dynamic_cast<TSingleModifier*>(&exec.GetModifier());
    auto* single = dynamic_cast<TSingleReverseImpulse*>(&impulse);
    if (modifier && single) modifier->NewVal = TCustomVal::Copy(single->Value, true);
  }
  void ExecuteIncoming(TFunctional&, TFullInExec&) override {}
  bool CheckLimit(TFunctional&, TModifyCustom&, std::string&) override { return true; }
};

// Actions built as a caller builds them.
inline std::unique_ptr<TAtomPath> PathTo(std::int32_t ida) {
  auto path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(ida), 0, 0);
  return path;
}
inline std::unique_ptr<TActionCreateNewObject> CreateAction(std::int32_t idt) {
  auto action = std::make_unique<TActionCreateNewObject>();
  action->SetObjClass(idt);
  return action;
}
inline std::unique_ptr<TActionSetAtomValue> SetTextAction(std::int32_t ida, std::string_view text) {
  auto action = std::make_unique<TActionSetAtomValue>();
  action->SetAttrPath(PathTo(ida));
  std::unique_ptr<TAtomString> value = TAtomString::CreateStr(text);
  action->SetRawValue(value->GetData(), static_cast<std::uint32_t>(value->GetDataSize()));
  return action;
}
inline std::unique_ptr<TActionDObjSetCurrent> SetCurrentAction(TObjId id) {
  auto action = std::make_unique<TActionDObjSetCurrent>();
  action->SetObjAddr(TAtomDataAddr::CreateID(id));
  return action;
}

// A data folder's service: the standard store in "WorkArea" and "RollBack" under the folder,
// small tables and short retries. As in a real folder, a start makes a check point once enough
// transactions came after the last one, so that a restart re-executes only the journal since.
inline std::unique_ptr<TObjServParams> FolderServiceParams(const std::string& folder) {
  auto p = std::make_unique<TObjServParams>();
  p->WaitGetObject = 20;
  p->WaitOpenSession = 20;
  p->WaitCloseTS = 20;
  p->CacheSize = 0x10000;
  p->CacheStaticObjMaxSize = 0x2000;
  p->CellTableSize = 64;
  p->SessionCount = 5;
  p->CellTryCount = 3;
  p->CellTryPause = 1;
  p->OpenTryCount = 3;
  p->WorkPath = folder + "/WorkArea";
  p->RollbackPath = folder + "/RollBack";
  p->ClasterSize = 64;
  p->ClastersByBank = 24;
  p->RollBackPointFrequency = 100;
  p->PointsLimit = 1;
  p->UseMemoryStore = 0;
  return p;
}

}  // namespace kr::test
