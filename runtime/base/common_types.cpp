/*
 * Creates and frees the shared parameter objects, and hands a form request its owned value.
 */
#include "runtime/base/common_types.h"

namespace kr {

TFormLoadParams::TFormLoadParams() = default;
TFormLoadParams::~TFormLoadParams() = default;

void TFormLoadParams::SetValue(std::unique_ptr<TCustomValue> value) { FValue = std::move(value); }

TUserDataStore::~TUserDataStore() = default;

}  // namespace kr
