// List functionals: a list attribute that collects every value fed to its input (the built-in
// computing functional of lists), and a single value taken from the last element of a fed list.
#pragma once

#include "functionals/core/func_kinds.h"

namespace kr {

// One element per fed value, duplicates kept; kept in step element by element.
class TInFunc_ListOfValues : public TListIncomingFunc {
 public:
  KR_CLASS(TInFunc_ListOfValues, TListIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // The bound attribute's value type.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool IsIncrementalParam(int n) const override { return n == 1; }

  // Clears the list and inserts every fed (value, key) pair, with the list's uniqueness check
  // off; a progress line every 500 pairs.
  void CalcFull(TFullInExec& exec) override;
  // The old value's elements are deleted strictly, the new value's inserted.
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnListInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnListDelete(TFullInExec& exec, TListDeleteIID& data) override;
};

// The base of the two-list functionals: inputs 1 "Первый список" and 2 "Второй список", one value
// each (a second value is logged and replaces the first); an absent list counts as empty.
class TInFunc_TwoListsCustom : public TListIncomingFunc {
 public:
  KR_CLASS(TInFunc_TwoListsCustom, TListIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 4; }
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void AccumulateParamValue(TParamAccumulateRec& record) override;

  void CalcFull(TFullInExec& exec) override;
  // The result for the two lists (either may be nil).
  virtual void CalcWith(TFullInExec& exec, TCustomVal* first, TCustomVal* second);

 protected:
  // The input the impulse arrived at, and the value of the other one.
  static int ImpulseParam(TFullInExec& exec);
  std::unique_ptr<TCustomVal> OtherList(TFullInExec& exec);
  // The full calculation with the value in the place of the impulse's input.
  void CalcReplacing(TFullInExec& exec, TCustomVal* value);
};

// The union of the two lists.
class TInFunc_ListUnion : public TInFunc_TwoListsCustom {
 public:
  KR_CLASS(TInFunc_ListUnion, TInFunc_TwoListsCustom)

  void FillDecl(TInFuncDecl& decl) const override;
  void CalcWith(TFullInExec& exec, TCustomVal* first, TCustomVal* second) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnListInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnListDelete(TFullInExec& exec, TListDeleteIID& data) override;
};

// The intersection of the two lists.
class TInFunc_ListIntersection : public TInFunc_TwoListsCustom {
 public:
  KR_CLASS(TInFunc_ListIntersection, TInFunc_TwoListsCustom)

  void FillDecl(TInFuncDecl& decl) const override;
  void CalcWith(TFullInExec& exec, TCustomVal* first, TCustomVal* second) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnListInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnListDelete(TFullInExec& exec, TListDeleteIID& data) override;
};

// The value of the fed list's last element (in a list ordered by key, the greatest key). Hidden.
class TInFunc_ListMaxValue : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_ListMaxValue, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  bool IsHidden() const override { return true; }
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // 1: the list of input 1; 0: the new value of a direct change; another mode "CASE OUT OF
  // RANGE: mode".
  void Execute(TFullInExec& exec, int mode) override;
};

// The functionals' log channel of the simplest families, "omInFuncSimplest".
const TSysLog& InFuncSimplestLog();

}  // namespace kr
