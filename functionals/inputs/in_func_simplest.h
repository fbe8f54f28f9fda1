// The assignment family: an attribute takes the value fed to its single input. The four members
// differ in what happens when the fed value goes away (emptied or kept), in how many sources may
// feed the input and in whether the value is taken only to initialise the attribute.
// TInFunc_AnySimpleEqualWithoutUnset is the built-in computing functional of every single value
// that has none of its own.
#pragma once

#include "functionals/core/func_kinds.h"

namespace kr {

// The last value fed wins when it passes the attribute's domain test (object references only);
// otherwise nothing is kept.
void KeepLastValueInDomain(TParamAccumulateRec& record);

// Assignment that empties the attribute when the fed value goes away.
class TInFunc_AnySimpleEqual : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_AnySimpleEqual, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // The bound attribute's value type.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // The last value fed wins; a value failing the domain test leaves nothing.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  bool SupportsKind(int) const override { return true; }
  bool WatchesParamData(int) const override { return false; }
  bool IsEqualityKind() const override { return true; }
  bool CanIterativeReverse(int) const override { return false; }
  // A copy of the new result value.
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;

  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;

 protected:
  // Whether a fed value passes the attribute's domain test (object references only).
  static bool PassesDomain(TFullInExec& exec, TCustomVal* value);
};

// Keeps the previous value when no value is fed.
class TInFunc_AnySimpleEqualWithoutUnset : public TInFunc_AnySimpleEqual {
 public:
  KR_CLASS(TInFunc_AnySimpleEqualWithoutUnset, TInFunc_AnySimpleEqual)

  void FillDecl(TInFuncDecl& decl) const override;
  void CalcFull(TFullInExec& exec) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
};

// Initial assignment: takes a fed value only while the attribute is unset. Hidden.
class TInFunc_AtomBack : public TInFunc_AnySimpleEqualWithoutUnset {
 public:
  KR_CLASS(TInFunc_AtomBack, TInFunc_AnySimpleEqualWithoutUnset)

  void FillDecl(TInFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 2; }
  bool IsHidden() const override { return true; }
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
};

// Assignment from several sources, recomputed in full on every impulse: the last set value.
class TInFunc_AnyMultySimpleEqualWithClearing : public TInFunc_AnySimpleEqual {
 public:
  KR_CLASS(TInFunc_AnyMultySimpleEqualWithClearing, TInFunc_AnySimpleEqual)

  void FillDecl(TInFuncDecl& decl) const override;
  // A step with no value or an unset one is skipped.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override { TInFunc_AnySimpleEqual::CalcFull(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { TInFunc_AnySimpleEqual::CalcFull(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { TInFunc_AnySimpleEqual::CalcFull(exec); }
};

}  // namespace kr
