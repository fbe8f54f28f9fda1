// The class the data benchmarks fill: "Объект" with eight attributes (two texts, two numbers, a
// date, a logic value, a moment and a reference to the object made before), made in the model of
// the data service the benchmark started, and its objects written in one transaction a batch.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/actions/om_actions.h"
#include "data/transactions/data_starter.h"
#include "data/transactions/transaction_engine.h"
#include "functionals/functionals_module.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/engine_modules.h"
#include "platform/engine_services.h"

namespace kr::bench {

// The engine's modules up to the functionals, as the programs compose them: their classes
// registered, their record built (the program's own functionals in the data part).
inline plat::TEngineServices ServicesUpToFunctionals() {
  const plat::TEngineComposition engine = plat::TEngineComposition::UpTo(FunctionalsModule());
  engine.RegisterClasses();
  return engine.BuildServices();
}

class TBenchObjects {
 public:
  // Makes the class and its attributes.
  void MakeClass() {
    TMetaConstructor& mc = *GetCurrentMetaConstructor();
    mc.BeginAlteration();
    type_ = mc.CreateType("Объект", tkClass, 31);
    const struct {
      const char* name;
      std::uint8_t phys;
      std::int32_t valueType;
    } attrs[] = {{"Имя", PhysSingle, 10},    {"Примечание", PhysSingle, 10},
                 {"Сумма", PhysSingle, 14},  {"Цена", PhysSingle, 14},
                 {"Дата", PhysSingle, 11},   {"Флаг", PhysSingle, 4},
                 {"Момент", PhysSingle, 13}, {"Ссылка", PhysSingleRef, type_->IDT}};
    for (const auto& a : attrs) {
      ida_.push_back(
          mc.CreateAttr(type_->IDT, a.name, 0, 0, {}, 0, 0, 0, "", a.phys, a.valueType)->IDA);
    }
    mc.EndAlteration(true);
  }

  // `count` more objects in one transaction.
  void CreateObjects(int count) {
    TWriteBlock block(*DataStarter().Engine());
    for (int n = 0; n < count; ++n) {
      const int i = static_cast<int>(ids_.size());
      TObjId id = 0;
      Check(QCreateObject(*type_, &id), "create");
      Check(QSetStrValue(ida_[0], 0, "объект " + std::to_string(i)), "text");
      Check(QSetStrValue(ida_[1], 0, "примечание"), "text");
      Check(QSetFloatValue(ida_[2], 0, i), "number");
      Check(QSetFloatValue(ida_[3], 0, i * 1.5L), "number");
      Check(QSetDayValue(ida_[4], 0, 738000 + i % 365), "date");
      Check(QSetLogicValue(ida_[5], 0, i % 2 == 0), "logic");
      Check(QSetEventValue(ida_[6], 0, 45000.25 + i), "moment");
      if (!ids_.empty()) Check(QSetRefValue(ida_[7], 0, ids_.back()), "reference");
      ids_.push_back(id);
    }
    block.End(true);
  }

 protected:
  static void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(what);
  }

  TType* type_ = nullptr;
  std::vector<std::int32_t> ida_;
  std::vector<TObjId> ids_;
};

}  // namespace kr::bench
