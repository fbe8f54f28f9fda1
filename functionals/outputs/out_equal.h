// The equality, presence and logic readers. The default equalities: a plain read passes the
// stored value through, and a reverse write hands a copy of the written value (or one list
// element inserted or deleted) to the modification; every read and write without a functional of
// its own goes through them. The data engine reaches all functionals through its interface to
// the functional layer (data/engine/modifications.h), which TEngineFunctionalsImpl implements here and
// the engine wiring installs.
#pragma once

#include <memory>

#include "data/engine/modifications.h"
#include "functionals/core/func_kinds.h"
#include "metadata/model/value_shapes.h"

namespace kr {

// Position 1: single values. Reverse allowed, usage flags 2.
class TOutFunc_AtomEqual : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_AtomEqual, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 2; }

  // The source value itself (borrowed); a reference to nothing for an absent source.
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The modifier's new value becomes a copy of the impulse's value; another modifier or impulse
  // kind raises the unexpected-branch error.
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
};

// Position 2: lists. List transport, keyed result.
class TOutFunc_ListEqual : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ListEqual, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;

  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // Insert: the element goes into the modifier. Delete: the element must be found exactly, else
  // ETransactError "Элемент списка не найден Key=%s Val=%s".
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
};

// The source value keyed by the near parameter ("ключ", required).
class TOutFunc_AtomEqualContext : public TOutFunc_AtomEqual {
 public:
  KR_CLASS(TOutFunc_AtomEqualContext, TOutFunc_AtomEqual)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The key: the type the caller asks for (given in info), else the root type.
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// Passes the source value unless a given near (source side) or far (target side) logic
// parameter is not true; a blocked reverse raises.
class TOutFunc_EqualWithLogicLocker : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_EqualWithLogicLocker, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 2; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
  bool Blocked(TAtomValue* near, TAtomValue* far) const;
  // Both locks are logic values.
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// The source value keyed by the near parameter; blocked by a second near parameter that is not
// true.
class TOutFunc_EqualWithKeyAndLogicLocker : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_EqualWithKeyAndLogicLocker, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 2; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The key as TOutFunc_AtomEqualContext's; the lock (second near parameter) a logic value.
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void NearParam2Info(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// The list form of the logic locker: blocked, a class-typed list gives nothing, another an
// empty list.
class TListOutFunc_EqualWithLogicLocker : public TListOutgoingFunc {
 public:
  KR_CLASS(TListOutFunc_EqualWithLogicLocker, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 2; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
};

// Passes the value to one element of an array attribute, chosen by the near and far numbers.
class TOutFunc_AtomEqualByElem : public TOutFunc_AtomEqual {
 public:
  KR_CLASS(TOutFunc_AtomEqualByElem, TOutFunc_AtomEqual)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// Logic negation; the reverse negates the written value.
class TOutFunc_LogicNot : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_LogicNot, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
};

// Presence tests: a logic value (standard type 4, shape 168) telling whether the source holds
// data (a set value the kind does not count as empty; a list with elements).
class TOutFunc_PresenceCustom : public TOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_PresenceCustom, TOutgoingFunc)
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
  // The answer for the source.
  virtual bool Test(TCustomVal* source) const { return !HoldsNoData(source); }
  // Absent, unset, a value its kind counts as empty (zero, empty text, zero date), an empty list.
  static bool HoldsNoData(TCustomVal* source) {
    return !source || source->IsUnset() || source->DoIsEmpty();
  }
};

class TOutFunc_HaveData : public TOutFunc_PresenceCustom {
 public:
  KR_CLASS(TOutFunc_HaveData, TOutFunc_PresenceCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
};

class TOutFunc_NotHaveData : public TOutFunc_PresenceCustom {
 public:
  KR_CLASS(TOutFunc_NotHaveData, TOutFunc_PresenceCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  bool Test(TCustomVal* source) const override { return HoldsNoData(source); }
};

class TOutFunc_HaveDataInList : public TOutFunc_PresenceCustom {
 public:
  KR_CLASS(TOutFunc_HaveDataInList, TOutFunc_PresenceCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
};

class TOutFunc_NotHaveDataInList : public TOutFunc_PresenceCustom {
 public:
  KR_CLASS(TOutFunc_NotHaveDataInList, TOutFunc_PresenceCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  bool Test(TCustomVal* source) const override { return HoldsNoData(source); }
};

// True when the source single value exists and is not unset (zero counts as initialized).
class TOutFunc_AtomStoredValueInitialized : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_AtomStoredValueInitialized, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 4; }
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The source value when the far parameter ("Условие") is true, else the near parameter.
class TOutFunc_OdnoIliDrugoe : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_OdnoIliDrugoe, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The value at the top of the object hierarchy: the bound attribute read from the topmost
// ancestor of the wave point's object (the equality where the object's class has no hierarchy).
// A parent chain that comes back to an object already passed raises instead of climbing forever.
class TOutFunc_ObjHierTopVal : public TOutFunc_AtomEqual {
 public:
  KR_CLASS(TOutFunc_ObjHierTopVal, TOutFunc_AtomEqual)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The data engine's road to functionals: every hook is answered by the functional's class. A
// class registered before its behaviour is built (or a placeholder) is refused with "Функционал
// %s не исполняется движком данных" where it would compute; where it would only be asked a
// question the engine's permissive base answer stands, and a socket functional of such a class
// reads as the equality.
class TEngineFunctionalsImpl : public TEngineFunctionals {
 public:
  std::unique_ptr<TCustomVal> Calculate(int position, TOutCalcRecord& record) override;
  std::unique_ptr<TCustomVal> CalculateSocket(TSocket& socket, TOutCalcRecord& record) override;
  std::unique_ptr<TCustomVal> CalculateSocketKeyed(TSocket& socket, TOutCalcRecord& record,
                                                   std::unique_ptr<TCustomVal>& key) override;
  bool AcceptsModifier(TSocket& socket, TModifier& modifier) override;
  // The socket functional's BeginIterate and EndIterate over one iteration params record each.
  bool IsIterated(TSocket& socket) override;
  std::unique_ptr<TOutIteration> BeginIterate(TSocket& socket,
                                              std::unique_ptr<TOutCalcRecord> record,
                                              TCustomVal* near, TCustomVal* near2) override;
  void EndIterate(TOutIteration& iteration, TStructVal& target, std::uint32_t element,
                  std::uint16_t exactness, TCustomVal* far, std::unique_ptr<TCustomVal>& value,
                  std::unique_ptr<TCustomVal>& key) override;
  void ExecuteReverse(int position, TFullOutReverseExec& exec, TReverseImpulse& impulse) override;
  void ExecuteIncoming(TFunctional& functional, TFullInExec& exec) override;
  // The computing functional in full mode on a point that writes into the reader's modifier.
  void ExecuteRecalc(TFunctional& functional, TRecalcInExec& exec) override;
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
  std::unique_ptr<TIterateReverseSafe> BeginIterativeReverse(TFunctional& functional,
                                                             TModifyCustom& point,
                                                             std::int32_t param) override;
  std::unique_ptr<TCustomVal> IterativeReverseStep(TFunctional& functional, TModifyCustom& point,
                                                   std::int32_t param, TIterateReverseSafe* state,
                                                   std::int16_t farExactness, TCustomVal* far,
                                                   TCustomVal* near) override;
  bool IsAssignmentFunc(const TFunctional& functional) override;
  // The value of the constant socket's source functional, typed as the receiving functional
  // wants its input.
  std::unique_ptr<TCustomVal> SourceValue(TSocket& socket, TStructVal& object,
                                          TAttr* attr) override;
};

// The process's instance (installed by the engine wiring).
TEngineFunctionalsImpl& EngineFunctionalsImpl();

}  // namespace kr
