// Incoming functionals that do more than compute a value from values: one makes a new object
// for a reference or a list when a control flag turns true and counts the objects it made, one
// makes the engine read its inputs in a fixed order, one picks one of two values by a condition
// and passes a written value back to the chosen input, and two fill a string from the system:
// an information text about the metadata and the data, and the login of the session's user.
#pragma once

#include "functionals/core/func_kinds.h"

namespace kr {

// The bound attribute is a number counting the objects made. Input 1 names the target (a
// reference or a list of references of this object), input 2 is the control flag, input 3
// blocks the work. A single reference is filled only once.
class TInFunc_RefAutoFill : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_RefAutoFill, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  // Changes of the target and of the flag always call for the whole calculation.
  bool MarksSocket(const TFuncPnt&, int n, std::uint16_t) const override { return n != 3; }
  // A change arriving at the blocking input keeps the counter; any other change, whatever its
  // impulse, runs the whole calculation (the engine does not force it for the marked inputs).
  void Execute(TFullInExec& exec, int mode) override;
  void CalcFull(TFullInExec& exec) override;
};

// Reads inputs 1 to 5 in this order, so that their sources are computed in that order; its own
// value never changes.
class TInFunc_Sequence : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_Sequence, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // The root type, for any input.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int, const TFuncPnt&) const override { return 188; }
  // In full the inputs are read; a change by impulse, of whatever kind, keeps the value.
  void Execute(TFullInExec& exec, int mode) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override { Keep(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { Keep(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { Keep(exec); }
};

// Input 1 when the condition of input 3 holds, else input 2. A value written into the
// attribute goes back to the chosen input; the other one cannot take it.
class TInFunc_OdnoIliDrugoe : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_OdnoIliDrugoe, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool SupportsKind(int) const override { return true; }
  // Every mode makes the whole choice.
  void Execute(TFullInExec& exec, int mode) override;
  // A copy of the written value for the chosen input; "Нет возможности ввести значение." for
  // the other one.
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
  // The other sources of the input take nothing away.
  void ReverseExcludeValue(TInReverseRec&, TCustomVal*, TCustomVal*) override {}
};

// Eight lines about the metadata and the data store, each ended by CR LF.
class TInFunc_Info : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_Info, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

// The login of the session's user; "system" without one.
class TInFunc_CurrentUserLogin : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_CurrentUserLogin, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

}  // namespace kr
