// Incoming functionals that build and test ranges (values of two bounds of one kind): the
// intersection, covering union and difference of fed ranges; a range assembled from bounds, a
// base range, a length and an offset, with a reverse that splits a written range back into its
// parts; whether values lie within ranges; and a list of ranges that refuses overlapping
// members. Bounds compare as numbers. They keep no state.
//
// The single-value members recompute in full on every change of their inputs. Emptying a result
// clears a copy of the attribute's current value (no value when it has none).
#pragma once

#include <memory>

#include "functionals/core/func_kinds.h"
#include "functionals/inputs/in_func_lists.h"

namespace kr {

// The members that fold the fed ranges into one range.
#define KR_RANGE_FOLD_FUNC(T)                                                               \
  class T : public TAtomIncomingFunc {                                                      \
   public:                                                                                  \
    KR_CLASS(T, TAtomIncomingFunc)                                                          \
    void FillDecl(TInFuncDecl& decl) const override;                                       \
    TType* GetParamType(int n, const TFuncPnt& point) const override;                      \
    std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;              \
    bool SupportsKind(int) const override { return true; }                                 \
    bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; } \
    void CalcFull(TFullInExec& exec) override;                                             \
    void Execute(TFullInExec& exec, int) override { CalcFull(exec); }                      \
  };

// The range that lies in every fed range: the first one taken as it is, each further one
// narrowing it. A reversed range, or a further one with an unset bound, empties the result; no
// range at all too.
KR_RANGE_FOLD_FUNC(TInFunc_RangeIntersection)

// The smallest range covering the fed ranges; reversed and unset ones are skipped, none at all
// empties the result.
KR_RANGE_FOLD_FUNC(TInFunc_RangeUnion)

// The range fed to input 1 minus the one fed to input 2. No first range gives no value; an
// absent or empty second one leaves the first as it is.
KR_RANGE_FOLD_FUNC(TInFunc_RangeSubtraction)

#undef KR_RANGE_FOLD_FUNC

// A range from the first value (1), the second value (2), a base range (3), a length (4) and an
// offset (5), counted in units of the attribute's exactness; input 6 allows the second bound to
// stay without a value. A range written into the attribute goes back into any of inputs 1..5.
class TInFunc_RangeAssembly : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_RangeAssembly, TAtomIncomingFunc)
  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  bool SupportsKind(int) const override { return true; }
  bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
  void Execute(TFullInExec& exec, int) override { CalcFull(exec); }
  // The value input n takes so that the assembly gives the written range: for 1 and 2 a bound,
  // 3 the range, 4 its length, each with the offset undone; for 5 the offset of the written
  // first bound from the base value (nil without one).
  std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record) override;
};

// True when every fed value (2) lies in every fed range (1, single ranges or lists of them, a
// list read between the positions of inputs 4 and 5); input 3 is the answer when no value was
// checked (true when absent). A range with an unset bound gives that answer too.
class TInFunc_RangeSubvalues : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_RangeSubvalues, TAtomIncomingFunc)
  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return true; }
  void CalcFull(TFullInExec& exec) override;
  void Execute(TFullInExec& exec, int) override { CalcFull(exec); }

 protected:
  // Some value in some range rather than every value in every range.
  virtual bool AnyValue() const { return false; }
};

// True when some fed value lies in some fed range; ranges with an unset bound are skipped.
class TInFunc_RangeAnySubvalues : public TInFunc_RangeSubvalues {
 public:
  KR_CLASS(TInFunc_RangeAnySubvalues, TInFunc_RangeSubvalues)
  void FillDecl(TInFuncDecl& decl) const override;

 protected:
  bool AnyValue() const override { return true; }
};

// The list of fed ranges, refusing a range that overlaps one already in it (ranges that touch
// overlap); input 2 gives the refusal's text, input 3 true suspends the control, as does the
// attribute's own switch. Changes of inputs 2 and 3 leave the list as it is.
class TInFunc_ListOfNonIntersectionRange : public TInFunc_ListOfValues {
 public:
  KR_CLASS(TInFunc_ListOfNonIntersectionRange, TInFunc_ListOfValues)
  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  void InsertElement(TFullInExec& exec, TAtomValue* value, TAtomValue* key) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnListInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnListDelete(TFullInExec& exec, TListDeleteIID& data) override;
};

}  // namespace kr
