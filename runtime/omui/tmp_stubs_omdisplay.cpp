// TEMPORARY stand-ins, removed at merge
#include "runtime/omui/attr_path.h"

namespace kr {

std::unique_ptr<TOMAttrAddr> PortableAttrAddr(const TOMAttrAddr& address) {
  std::unique_ptr<TOMAttrAddr> copy = CloneOMAddr(&address);
  copy->Text = AttrPathText(&address);
  copy->IsText = true;
  return copy;
}

}  // namespace kr
