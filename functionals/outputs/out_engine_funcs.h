// The readers that do more than transform a value: the auto-increment pair (the stored number
// read, and raised by one inside a write session), the layer triple (a number split by the layer
// number of the object's address) and the recalculation on read.
#pragma once

#include <memory>

#include "functionals/outputs/out_date_number.h"
#include "functionals/core/func_kinds.h"

namespace kr {

class TAtomFloat;

// Deferred: the increment runs after the data action now executing has finished.
class TOutFunc_NumberAutoInc : public TOutFunc_CustomNumber {
 public:
  KR_CLASS(TOutFunc_NumberAutoInc, TOutFunc_CustomNumber)
  void FillDecl(TOutFuncDecl& decl) const override;
  // The stored number, borrowed; in a write session the increment is set going.
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;

 protected:
  // Sets the object's attribute element to the number.
  virtual void Increment(TSessionContext& session, TOutCalcRecord& record,
                         const TAtomFloat& number);
};

// Immediate: the increment is executed at once.
class TOutFunc_NumberAutoInc2 : public TOutFunc_NumberAutoInc {
 public:
  KR_CLASS(TOutFunc_NumberAutoInc2, TOutFunc_NumberAutoInc)
  void FillDecl(TOutFuncDecl& decl) const override;

 protected:
  void Increment(TSessionContext& session, TOutCalcRecord& record,
                 const TAtomFloat& number) override;
};

// The number by the layer of the object's address: layer 1 is coming, layer 2 expense; any
// other layer passes the number unchanged.
class TOutFunc_InterleavingCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_InterleavingCustom, TAtomOutgoingFunc)
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The result for the number in layer 1 and in layer 2.
  virtual long double Coming(long double x) const { return x; }
  virtual long double Expense(long double x) const { return x; }
};

class TOutFunc_InterleavingSignum : public TOutFunc_InterleavingCustom {
 public:
  KR_CLASS(TOutFunc_InterleavingSignum, TOutFunc_InterleavingCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  long double Expense(long double x) const override { return -x; }
};

class TOutFunc_InterleavingOnlyComing : public TOutFunc_InterleavingCustom {
 public:
  KR_CLASS(TOutFunc_InterleavingOnlyComing, TOutFunc_InterleavingCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  long double Expense(long double) const override { return 0; }
};

class TOutFunc_InterleavingOnlyExpense : public TOutFunc_InterleavingCustom {
 public:
  KR_CLASS(TOutFunc_InterleavingOnlyExpense, TOutFunc_InterleavingCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  long double Coming(long double) const override { return 0; }
};

// Reading the attribute recalculates it; the reader sees no value.
class TOutFunc_Recalc : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_Recalc, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override { return point.RootType(); }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

}  // namespace kr
