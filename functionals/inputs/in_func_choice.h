// Choice, comparison and concatenation: three functionals that recompute their attribute in full
// on every execution, whatever impulse started it. The case picks the value of one of 75
// sources by a number, the comparison yields the logic value of "A operation B", the
// concatenation joins the texts of up to ten values. None can be reversed.
#pragma once

#include "functionals/core/func_kinds.h"

namespace kr {

// The value of the source whose number is fed to input 1.
class TInFunc_Case : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_Case, TAtomIncomingFunc)

  // The sources a case chooses from.
  static constexpr int kSourceCount = 75;

  void FillDecl(TInFuncDecl& decl) const override;
  // Input 1 the numeric types, the sources the attribute's value type.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // Number 0 empties the attribute (keeping its type); otherwise the number rounded to the
  // nearest whole number (halves to even) names the source; outside 1..75 no value.
  void Execute(TFullInExec& exec, int mode) override;
};

// The logic value of A compared with B under the operation of input 3.
class TInFunc_AnyComparison : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_AnyComparison, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // One value per input: a second raises "assigned(Rec.ParamValue): " with the first's text.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  void Execute(TFullInExec& exec, int mode) override;
};

// The texts of inputs 1 to 10 joined into a string; never unset.
class TInFunc_StrConcatenation : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_StrConcatenation, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // The unbounded type; a source functional is asked for a string.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  TType* GetTypeParamAttr(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int, const TFuncPnt&) const override { return 172; }
  bool SupportsKind(int) const override { return true; }
  void Execute(TFullInExec& exec, int mode) override;
};

}  // namespace kr
