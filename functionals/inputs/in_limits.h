// Limit functionals: bound in an attribute's limit place, they decide whether a value written
// into the attribute may stand (value check) and whether a change of one of their own inputs
// leaves the stored value acceptable (condition check). A refusal carries a text that the data
// engine turns into "Нарушение ограничения значения: " followed by it.
//
// The object-modify lock works differently: it watches every modification of the objects of the
// bound attribute's type and refuses it while the object's bound logic attribute is true.
#pragma once

#include "functionals/core/func_kinds.h"

namespace kr {

// A number not below zero (zero passes although the texts say "> 0").
class TInLimit_NumMoreEqualZero : public TLimitIncomingFunc {
 public:
  KR_CLASS(TInLimit_NumMoreEqualZero, TLimitIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  bool CheckValue(TLimitValParams& params) override;
};

// A number between inputs 1 and 2, both included; input 3 is put in front of the refusal.
class TInLimit_NumInterval : public TLimitIncomingFunc {
 public:
  KR_CLASS(TInLimit_NumInterval, TLimitIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool CheckValue(TLimitValParams& params) override;
  // No rule is defined for a change of the bounds: the stored value is not checked again.
  bool CheckCondition(TLimitCondParams&) override { return true; }
};

// A change of the value needs input 1 to be true (or absent); rewriting the same value always
// passes. Input 2 gives the text of the refusal.
class TInLimit_ChangePermission : public TLimitIncomingFunc {
 public:
  KR_CLASS(TInLimit_ChangePermission, TLimitIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // Input 1: the last value wins; input 2: the texts joined in source order.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  bool CheckValue(TLimitValParams& params) override;
  // No rule is defined for a change of the permission: it is not checked again.
  bool CheckCondition(TLimitCondParams&) override { return true; }
};

// The attribute's value A compared with input 3 (B) by the operation of input 2: "A op B" must
// hold.
class TInLimit_RelativeControl : public TStdLimitIncomingFunc {
 public:
  KR_CLASS(TInLimit_RelativeControl, TStdLimitIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool TestValue(TLimitValParams& params) override;
  bool TestCondition(TLimitCondParams& params) override;
};

// Locks every attribute of an object while the object's bound logic attribute is true and
// input 2 (all its sources) is true. The bound attribute itself takes no written value.
class TInLimit_FixObjectModify : public TStdLimitIncomingFunc {
 public:
  KR_CLASS(TInLimit_FixObjectModify, TStdLimitIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // The metadata lists a functional among its type's event handlers by this usage bit.
  std::uint32_t GetUsageFlags() const override { return 2; }
  int GetTypeEventMask() const override { return 2; }
  // Input 2: every source must be true; otherwise the standard limit's fold.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  // The point is the bound attribute of the object being modified; the session's current
  // modification names the attribute being changed.
  void CheckModify(TModifyCustom& point) override;
  bool TestValue(TLimitValParams&) override { return false; }
  bool TestCondition(TLimitCondParams&) override { return false; }
};

}  // namespace kr
