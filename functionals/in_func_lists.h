// List functionals: a list attribute that collects every value fed to its input (the built-in
// computing functional of lists), and a single value taken from the last element of a fed list.
#pragma once

#include "functionals/func_kinds.h"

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
