// The readers of a range (a value made of two bounds of one kind): its length in units of the
// read attribute's exactness and either bound, each with a reverse into the range; the
// intersection, covering union and difference with the ranges given as parameters; and new
// ranges assembled from a value and a second value or a length, moved, or with a bound or the
// length changed. They keep no state. An absent or unset source gives no result.
//
// The assembling, moving and changing members define no reverse: a write routed through them
// meets the base's abstract call and fails.
#pragma once

#include <memory>

#include "functionals/core/func_kinds.h"

namespace kr {

// Ranges read through these members: SourceType 2 (atomic types), interval sources.
class TOutFunc_RangeLen : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_RangeLen, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  // The numeric standard type; a single simple value.
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  // A length of exactly 0 gives a value that holds nothing.
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The second bound becomes the first moved by the written length in units of the source
  // attribute's exactness.
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
};

// A bound of the range, as a value of the range's own type.
class TOutFunc_RangeValCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_RangeValCustom, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The written value becomes the bound; the other bound is kept.
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;

 protected:
  virtual bool SecondBound() const { return false; }
};

class TOutFunc_RangeFirstVal : public TOutFunc_RangeValCustom {
 public:
  KR_CLASS(TOutFunc_RangeFirstVal, TOutFunc_RangeValCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
};

class TOutFunc_RangeSecondVal : public TOutFunc_RangeValCustom {
 public:
  KR_CLASS(TOutFunc_RangeSecondVal, TOutFunc_RangeValCustom)
  void FillDecl(TOutFuncDecl& decl) const override;

 protected:
  bool SecondBound() const override { return true; }
};

// The source range folded with the near parameter's range, then with the far one's.
class TOutFunc_AllRangesCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_AllRangesCustom, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  // Both parameters: ranges of the bound attribute's value type.
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // One fold step; abstract in the base.
  virtual void Step(TAtomRange& accumulated, const TAtomRange* range) const;
};

class TOutFunc_RangesIntersection : public TOutFunc_AllRangesCustom {
 public:
  KR_CLASS(TOutFunc_RangesIntersection, TOutFunc_AllRangesCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  // An empty source range is given back as it is.
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  void Step(TAtomRange& accumulated, const TAtomRange* range) const override;
};

class TOutFunc_RangesUnion : public TOutFunc_AllRangesCustom {
 public:
  KR_CLASS(TOutFunc_RangesUnion, TOutFunc_AllRangesCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  void Step(TAtomRange& accumulated, const TAtomRange* range) const override;
};

class TOutFunc_RangesSubtraction : public TOutFunc_AllRangesCustom {
 public:
  KR_CLASS(TOutFunc_RangesSubtraction, TOutFunc_AllRangesCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  void Step(TAtomRange& accumulated, const TAtomRange* range) const override;
};

// A new range of the bound attribute's type from a single source value and the far parameter.
class TOutFunc_RangesMakeCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_RangesMakeCustom, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleInterval; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // Fills the new range from the source atom, the far parameter (nil when absent) and the
  // exactness; false gives no result. Abstract in the base.
  virtual bool Make(TAtomRange& range, const TAtomValue& source, const TAtomValue* far,
                    std::int16_t exactness) const;
};

#define KR_RANGES_MAKE_FUNC(T)                                                        \
  class T : public TOutFunc_RangesMakeCustom {                                        \
   public:                                                                            \
    KR_CLASS(T, TOutFunc_RangesMakeCustom)                                            \
    void FillDecl(TOutFuncDecl& decl) const override;                                \
    void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override; \
    bool Make(TAtomRange& range, const TAtomValue& source, const TAtomValue* far,    \
              std::int16_t exactness) const override;                                \
  };

// First the source value, second the far one.
KR_RANGES_MAKE_FUNC(TOutFunc_RangesMake1)
// First the source value, second that moved by the far number.
KR_RANGES_MAKE_FUNC(TOutFunc_RangesMake2)
// Second the source value, first that moved back by the far number.
KR_RANGES_MAKE_FUNC(TOutFunc_RangesMake3)
// Both bounds of the source range moved by the far number (a range source).
KR_RANGES_MAKE_FUNC(TOutFunc_RangesOffset)

#undef KR_RANGES_MAKE_FUNC

// A copy of the source range with a bound or the length changed by the far parameter.
class TOutFunc_RangesChangeCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_RangesChangeCustom, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // Changes the copy; false gives no result. Abstract in the base.
  virtual bool Change(TAtomRange& range, const TAtomValue* far, std::int16_t exactness) const;
};

#define KR_RANGES_CHANGE_FUNC(T)                                                      \
  class T : public TOutFunc_RangesChangeCustom {                                      \
   public:                                                                            \
    KR_CLASS(T, TOutFunc_RangesChangeCustom)                                          \
    void FillDecl(TOutFuncDecl& decl) const override;                                \
    void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override; \
    bool Change(TAtomRange& range, const TAtomValue* far,                            \
                std::int16_t exactness) const override;                              \
  };

// The first bound, the second bound replaced by the far value; the second bound set from the
// first moved by the far number (the length), or moved by it.
KR_RANGES_CHANGE_FUNC(TOutFunc_RangesChangeV1)
KR_RANGES_CHANGE_FUNC(TOutFunc_RangesChangeV2)
KR_RANGES_CHANGE_FUNC(TOutFunc_RangesChangeLen)
KR_RANGES_CHANGE_FUNC(TOutFunc_RangesChangeAddLen)

#undef KR_RANGES_CHANGE_FUNC

}  // namespace kr
