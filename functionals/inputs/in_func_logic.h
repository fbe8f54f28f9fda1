// Logic and integer functionals: NOT, AND and OR of logic inputs (updated from the single
// impulse where it decides the result, recomputed otherwise), the integer quotient and
// remainder of two rounded numbers, and the not-less rule Result := Max(Result, Source + Delta)
// over numbers, dates, times and events, whose write goes back into the source.
#pragma once

#include <memory>

#include "functionals/core/func_kinds.h"

namespace kr {

// The base of the logic functionals: a logic result from logic inputs.
class TInFunc_LogicResultANDParams : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_LogicResultANDParams, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // Logic for every input.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int, const TFuncPnt&) const override { return 168; }

 protected:
  // The fold of input n as a logic value; false without a value.
  bool InputValue(TFullInExec& exec, int n);
  // The accumulated value as a new logic value.
  static void SetLogic(TParamAccumulateRec& record, bool value);
  void SetResult(TFullInExec& exec, bool value);
  static bool CurrentIsTrue(TFullInExec& exec);
  // The impulse must have come through input 1.
  static void CheckDirectParam(TFullInExec& exec);
};

class TInFunc_LogicNot : public TInFunc_LogicResultANDParams {
 public:
  KR_CLASS(TInFunc_LogicNot, TInFunc_LogicResultANDParams)
  void FillDecl(TInFuncDecl& decl) const override;
  // The last value wins, as a logic value.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
};

class TInFunc_LogicAND : public TInFunc_LogicResultANDParams {
 public:
  KR_CLASS(TInFunc_LogicAND, TInFunc_LogicResultANDParams)
  void FillDecl(TInFuncDecl& decl) const override;
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
};

class TInFunc_LogicOR : public TInFunc_LogicResultANDParams {
 public:
  KR_CLASS(TInFunc_LogicOR, TInFunc_LogicResultANDParams)
  void FillDecl(TInFuncDecl& decl) const override;
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
};

// A and B rounded to whole numbers; Mod the remainder with the sign of A, Div the quotient
// truncated toward zero; 0 for B = 0. Every impulse recomputes in full.
#define KR_INT_DIVISION_FUNC(T)                                                   \
  class T : public TAtomIncomingFunc {                                           \
   public:                                                                       \
    KR_CLASS(T, TAtomIncomingFunc)                                               \
    void FillDecl(TInFuncDecl& decl) const override;                            \
    TType* GetParamType(int n, const TFuncPnt& point) const override;           \
    std::uint8_t GetParamShapes(int, const TFuncPnt&) const override { return 168; } \
    bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; } \
    void CalcFull(TFullInExec& exec) override;                                  \
    void Execute(TFullInExec& exec, int) override { CalcFull(exec); }           \
  };

KR_INT_DIVISION_FUNC(TInFunc_Mod)
KR_INT_DIVISION_FUNC(TInFunc_Div)

#undef KR_INT_DIVISION_FUNC

// Result := Max(Result, Source + Delta); a write goes back into the source as
// min(R − Delta, Source).
class TInFunc_NotSmalle : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_NotSmalle, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // Input 1 the bound attribute's value type, input 2 the numeric types; others "Param".
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool AcceptsSocketType(const TFuncPnt& point) const override;
  bool WatchesParamData(int) const override { return false; }
  bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; }
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
  void ReverseExcludeValue(TInReverseRec& record, TCustomVal* needed, TCustomVal* other) override;
  void CalcFull(TFullInExec& exec) override;
  void Execute(TFullInExec& exec, int) override { CalcFull(exec); }
};

}  // namespace kr
