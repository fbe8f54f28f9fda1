// The date loop, kept for older bindings: it rebuilds a list of objects of its object, deleting
// the objects the list holds and creating one object per step from a first date up to (not
// including) a last date, each linked into the list and, when asked, given its date.
#pragma once

#include "functionals/core/func_kinds.h"

namespace kr {

class TInFunc_DateLoop : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_DateLoop, TAtomIncomingFunc)

  bool IsHidden() const override { return true; }
  void FillDecl(TInFuncDecl& decl) const override;
  // 1, 2 the bound attribute's declared type; 3 .. 8 the steps (years .. seconds); 9 and 11
  // attributes; 10 and 12 numbers. Any other input raises "CASE OUT OF RANGE: Param".
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // The bound attribute keeps its value. A list attribute that is missing or holds no objects, a
  // loop attribute of another type than the bound one, and a step that does not move the date
  // forward are logged and end the run; objects made before stay. Nothing is deleted or made
  // while the session runs stored transactions again or suppresses creation.
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override { CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { CalcFull(exec); }
};

}  // namespace kr
