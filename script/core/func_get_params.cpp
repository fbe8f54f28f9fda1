/*
 * Copies and looks up access records. A copy shares the source's reader and current object,
 * neither of them owned, so both must outlive it.
 */
#include "script/core/func_get_params.h"

#include "script/core/script_context.h"

namespace kr {

void TFuncGetParams::CopyFrom(TFuncGetParams* target, const TFuncGetParams* source) {
  if (!target || !source) return;
  target->Reader = source->Reader;
  target->CurrentObject = source->CurrentObject;
  target->User = source->User;
  target->TypeNumber = source->TypeNumber;
}

std::unique_ptr<TFuncGetParams> TFuncGetParams::Clone(const TFuncGetParams* source) {
  if (!source) return nullptr;
  auto copy = std::make_unique<TFuncGetParams>();
  CopyFrom(copy.get(), source);
  return copy;
}

TFuncGetParams* FindFuncGetParams(TContext* context) {
  if (!context) return nullptr;
  // An item of another class under the key gives nil, just as no item does.
  return dynamic_cast<TFuncGetParams*>(context->FindItem(kFuncGetParamsKey));
}

}  // namespace kr
