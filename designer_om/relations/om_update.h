// Helpers the attribute panels share: the facade attribute of an address and one metadata update
// around a change.
#pragma once

#include "data/facade/om_global.h"
#include "metadata/addr/om_addr.h"

namespace kr {

// The facade attribute an address names; nil when it names none.
inline TOMAttr* AttrOfAddr(const TOMAttrAddr* address) {
  if (!TOMAddr::IsValid(address)) return nullptr;
  return OMGlobal().AttrByAddr(*address);
}

// Runs the change inside one metadata update: committed when it returns, cancelled and raised
// again when it throws.
template <class F>
void RunInOMUpdate(F&& change) {
  TOMGlobal& global = OMGlobal();
  global.BeginUpdate();
  try {
    change();
  } catch (...) {
    global.CancelUpdate();
    throw;
  }
  global.EndUpdate();
}

}  // namespace kr
