// The functional of the standard DELETED attribute that every object carries: it deletes an
// object when all its auto-delete sources say so or when the object holding it is deleted, and it
// guards writes into DELETED: a deletion is refused while something still binds the object (a
// forbidding source, or a non-empty attribute whose deletion trigger restricts deletion), and a
// restoration is refused while the auto-delete sources still want the object gone.
#pragma once

#include "functionals/core/func_kinds.h"

namespace kr {

class TInFunc_Deleted : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_Deleted, TAtomIncomingFunc)

  // Input 1 the auto-delete sources, input 2 the forbidding ones; both logic, several sources.
  void FillDecl(TInFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 1; }
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // Every mode: true under a deleted holder; unchanged when input 2 started the execution (a
  // change of the forbidding sources never recomputes DELETED); otherwise auto-delete and not
  // forbidden.
  void Execute(TFullInExec& exec, int mode) override;
  // The check of a value written into DELETED: a deletion of a bound object fails, a restoration
  // against the auto-delete sources fails at the session's top level and is turned back into a
  // deletion inside a nested action.
  void HandleDeleted(TModifyCustom& point, TCustomVal* value) override;
};

}  // namespace kr
