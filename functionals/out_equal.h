// The default equality outgoing functionals: a plain read passes the stored value through, and a
// reverse write hands a copy of the written value (or one list element inserted or deleted) to
// the modification. Every read and write without a functional of its own goes through them, by
// the data engine's interface to the functional layer (data/modifications.h), which
// TEngineFunctionalsImpl implements here and the engine wiring installs.
#pragma once

#include <memory>

#include "data/modifications.h"
#include "functionals/func_kinds.h"

namespace kr {

// Position 1: single values.
class TOutFunc_AtomEqual : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_AtomEqual, TAtomOutgoingFunc)
  bool KeepsStoredParams() const override { return true; }

  // The source value itself (a copy for the caller); nil for an absent source.
  virtual std::unique_ptr<TCustomVal> Calculate(TOutCalcRecord& record);
  // The modifier's new value becomes a copy of the impulse's value; another modifier or impulse
  // kind raises the unexpected-branch error.
  virtual void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse);
};

// Position 2: lists.
class TOutFunc_ListEqual : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ListEqual, TListOutgoingFunc)
  bool KeepsStoredParams() const override { return true; }

  std::unique_ptr<TCustomVal> Calculate(TOutCalcRecord& record);
  // Insert: the element goes into the modifier. Delete: the element must be found exactly, else
  // ETransactError "Элемент списка не найден Key=%s Val=%s".
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse);
};

// The data engine's road to functionals. Outgoing functionals other than the equality ones,
// incoming and limit functionals are run as their classes are built; until then they raise
// "Функционал %s не исполняется движком данных".
class TEngineFunctionalsImpl : public TEngineFunctionals {
 public:
  std::unique_ptr<TCustomVal> Calculate(int position, TOutCalcRecord& record) override;
  void ExecuteReverse(int position, TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
  void ExecuteIncoming(TFunctional& functional, TFullInExec& exec) override;
  bool CheckLimit(TFunctional& functional, TModifyCustom& point, std::string& text) override;
  bool CheckCondition(TFunctional& functional, TStructVal& object, TAttr& attr,
                      std::uint32_t element, TIncomingImpulse& impulse,
                      std::string& text) override;
  void HandleDeleted(TFunctional& functional, TStructVal& object, TAttr& attr,
                     std::uint32_t element, TCustomVal* newValue) override;
  void BeforeAttrModify(TFunctional& functional, TStructVal& object, TAttr& attr,
                        std::uint32_t element) override;
  bool AcceptsImpulse(TFunctional& functional, TIncomingImpulse& impulse) override;
  bool WatchesParam(TFunctional& functional, std::int32_t param) override;
  bool CheckDetail(TFunctional& functional, TStructVal& object, TAttr& attr,
                   std::uint32_t element, std::int32_t param) override;
  bool IsEqualityKind(TFunctional& functional) override;
  bool IsParamOptional(TFunctional& functional, std::int32_t param) override;
  std::unique_ptr<TCustomVal> ReverseValue(TFunctional& functional, TModifyCustom& point,
                                           std::int32_t param,
                                           const std::vector<TCustomVal*>& others) override;
  std::unique_ptr<TCustomVal> IterativeReverseStep(TFunctional& functional, TModifyCustom& point,
                                                   std::int32_t param, TCustomVal* far,
                                                   TCustomVal* near) override;
  bool IsAssignmentFunc(const TFunctional& functional) override;
};

// The process's instance (installed by the engine wiring).
TEngineFunctionalsImpl& EngineFunctionalsImpl();

}  // namespace kr
