// TEMPORARY stand-ins, removed at merge
#include "runtime/om_value.h"
#include "runtime/sc_var_list.h"

namespace kr {

TSCVarList::TSCVarList() = default;
TSCVarList::~TSCVarList() = default;

}  // namespace kr
