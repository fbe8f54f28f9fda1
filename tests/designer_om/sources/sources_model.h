// What the value-source dialogs' tests add to the designer's test model (metadata only), inside
// the fixture's extension session:
//   "Клиент"."Период"        number stored as an open parameter (storage kind 4);
//   "Клиент"."Лимит"         a plain number, a value that may close the open parameter;
//   "Клиент"."Итог"          number computed by plain assignment from "Период" (a stored route
//                            source, parameter 1): it depends on the open parameter;
//   "Клиент"."Распределено"  number computed by plain assignment, no source yet;
//   "Заказ"."Товар"          the plain reference of the designer model, computed by the reference
//                            functional (TInFunc_Direct, several parameters) for direct and
//                            grouping sources.
#pragma once

#include <cstdint>

#include "functionals/registry/func_manager.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/meta_route.h"
#include "metadata/model/value_physics.h"
#include "om_designer_model.h"

namespace kr::test {

struct TSourcesModel {
  std::int32_t Period = 0, Limit = 0, Result = 0, Spread = 0;
  // The socket at which "Итог"'s stored source starts.
  TSocketPlace ResultSource{};

  void ExtendSources(TMetaConstructor& mc, TOmModel& model, TOmDesignerModel& designer) {
    Period = mc.CreateAttr(model.Client, "Период", 4, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    Limit = mc.CreateAttr(model.Client, "Лимит", 0, 0, {}, 0, 0, 0, "", PhysSingle, 14)->IDA;
    Result = mc.CreateAttr(model.Client, "Итог", 1, 0, {}, 0, 0, 0, "TInFunc_AnySimpleEqual",
                           PhysSingle, 14)->IDA;
    Spread = mc.CreateAttr(model.Client, "Распределено", 1, 0, {}, 0, 0, 0,
                           "TInFunc_AnySimpleEqual", PhysSingle, 14)->IDA;
    mc.RecalcCache(false);
    ResultSource = mc.CreateConnection(0, model.Client, 2, nullptr, nullptr, 0,
                                       ofAtomEqual, 0, Period, 0, 1, 0, Result);
    mc.SetAttrFunc(model.Order, designer.OrderGoods, 2, "TInFunc_Direct");
  }
};

}  // namespace kr::test
