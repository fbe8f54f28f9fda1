// The arithmetic family: a number kept equal to a sum, a difference of sums, a product, a
// quotient of products, or the smallest or largest of the values fed. The sums follow each
// change by the change alone (an impulse adds or takes away one value) instead of reading every
// source again, and the sums and products pass a value written into the result back to their
// sources; the total spreads it over the elements of a list in proportion to what they hold.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>

#include "functionals/core/func_kinds.h"

namespace kr {

// Sum of input 1 ("+") minus sum of input 2 ("-"); no value when neither input has a set value.
class TInFunc_NumAdditive : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_NumAdditive, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // Unset values are skipped; the first set one starts the sum.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  bool MarksSocket(const TFuncPnt& point, int n, std::uint16_t farExactness) const override;
  bool IsIncrementalParam(int n) const override { return n == 1 || n == 2; }
  // Input 1 takes R + P2, input 2 P1 − R.
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
  // needed − other.
  void ReverseExcludeValue(TInReverseRec& record, TCustomVal* needed, TCustomVal* other) override;

  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;

 private:
  // The current result moved by delta; a sum that a leaving value brought to zero is counted
  // again, since no set value left at all means no value rather than 0.
  void Shift(TFullInExec& exec, long double delta, bool valueLeft);
};

// Sum of every value of its one input; 0 without values.
class TInFunc_NumTotalize : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_NumTotalize, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  bool MarksSocket(const TFuncPnt& point, int n, std::uint16_t farExactness) const override;
  bool IsIncrementalParam(int n) const override { return n == 1; }
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
  void ReverseExcludeValue(TInReverseRec& record, TCustomVal* needed, TCustomVal* other) override;
  // The new total spread over the elements in proportion to their values, each share rounded
  // to the source's exactness and taken of what remains, so the last element takes the rest.
  std::unique_ptr<TIterateReverseSafe> BeginIterativeReverse(
      TIterativeReverseParams& params) override;
  void IterativeReverseStep(TIterativeReverseParams& params) override;

  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
};

// Product of every value of its one input, recomputed on every impulse; no value when one of
// them is unset, 0 without values.
class TInFunc_NumMultiplicative : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_NumMultiplicative, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool SupportsKind(int) const override { return true; }
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
  // needed ÷ other; 0 when other is 0.
  void ReverseExcludeValue(TInReverseRec& record, TCustomVal* needed, TCustomVal* other) override;
  void Execute(TFullInExec& exec, int mode) override;
};

// Product of input 1 divided by product of input 2, recomputed on every impulse; a divisor
// within 1e-10 of zero gives 0.
class TInFunc_NumDivision : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_NumDivision, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // A set value multiplies (the first one starts the product); an unset one makes a started
  // product 0.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  // Input 1 takes R × P2, input 2 P1 ÷ R; through a zero factor the write fails.
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
  void ReverseExcludeValue(TInReverseRec& record, TCustomVal* needed, TCustomVal* other) override;
  void Execute(TFullInExec& exec, int mode) override;
};

// The common base of the minimum and the maximum: numbers, dates, times, events and the
// enumerations other than logic, ordered by the atom comparison.
class TInFunc_AtomMinMaxCustom : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_AtomMinMaxCustom, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  bool AcceptsSocketType(const TFuncPnt& point) const override;
  // Notes whether the bound attribute holds dates, times or events.
  void Prepare(const TFuncPnt& point) override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool MarksSocket(const TFuncPnt& point, int n, std::uint16_t farExactness) const override;

  void CalcFull(TFullInExec& exec) override { Scan(exec); }
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID&) override { Scan(exec); }

 protected:
  // Whether a value replaces the one kept: smaller for the minimum, larger for the maximum.
  virtual bool Beats(TCustomVal* value, TCustomVal* kept) const = 0;
  // Whether an arriving value w may be taken over the current result without a scan.
  virtual bool TakesArriving(TCustomVal* current, TCustomVal* w, bool direct) const = 0;

 private:
  void Scan(TFullInExec& exec);
  bool DateLike(TFullInExec& exec);
  // The arriving value, or the current one when the arriving one does not count.
  void TakeOrKeep(TFullInExec& exec, TCustomVal* w);

  bool FPrepared = false;
  bool FDateLike = false;
};

class TInFunc_AtomMinimum : public TInFunc_AtomMinMaxCustom {
 public:
  KR_CLASS(TInFunc_AtomMinimum, TInFunc_AtomMinMaxCustom)
  void FillDecl(TInFuncDecl& decl) const override;

 protected:
  bool Beats(TCustomVal* value, TCustomVal* kept) const override;
  bool TakesArriving(TCustomVal* current, TCustomVal* w, bool direct) const override;
};

class TInFunc_AtomMaximum : public TInFunc_AtomMinMaxCustom {
 public:
  KR_CLASS(TInFunc_AtomMaximum, TInFunc_AtomMinMaxCustom)
  void FillDecl(TInFuncDecl& decl) const override;

 protected:
  bool Beats(TCustomVal* value, TCustomVal* kept) const override;
  bool TakesArriving(TCustomVal* current, TCustomVal* w, bool direct) const override;
};

// The number of the input an impulse came through; 0 without an impulse.
int ImpulseParam(TFullInExec& exec);
// Every value that the execution's impulse brings to input n (the walk through the impulse's
// own socket), handed to the step.
void ForEachImpulseValue(TFullInExec& exec, int n, const std::function<void(TCustomVal*)>& step);
// Whether the attribute at the point holds a value type that is or descends from one of the
// standard types given by number.
bool PointTypeIsA(const TFuncPnt& point, std::initializer_list<int> standardTypes);
// Numbers, dates, times, events, or enumerations other than logic: what the min/max and the
// not-less functionals accept.
bool IsOrderedAtomType(const TFuncPnt& point);
// The binding point of an execution's attribute.
TFuncPnt PointOf(TModifyCustom& point);

}  // namespace kr
