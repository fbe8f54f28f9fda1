// Small self-contained incoming functionals: a checksum of a string, the upkeep of a chain of
// objects in a list, a limit on the number of list elements, a filter that lets a burst of
// changes through once per transaction action, the user and the moment of an object's last
// modification, an assignment that fires on any event, and the first set value of ten inputs.
#pragma once

#include "functionals/core/func_kinds.h"
#include "functionals/inputs/in_func_lists.h"
#include "functionals/inputs/in_func_simplest.h"

namespace kr {

// The store's 32-bit checksum of a string as a number; 0 for the empty string.
class TInFunc_CRC : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_CRC, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

// A list of objects in which every object's Prev attribute (the one fed to input 2) points to
// the object before it: an object appended gets the last one as its Prev, and an object taken
// out of the middle has its neighbours joined. The links are set by actions queued in the
// session, so that they run after the list change.
class TInFunc_ListChainMaker : public TInFunc_ListOfValues {
 public:
  KR_CLASS(TInFunc_ListChainMaker, TInFunc_ListOfValues)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  void InsertElement(TFullInExec& exec, TAtomValue* value, TAtomValue* key) override;
  void DeleteCurrent(TFullInExec& exec) override;
  // Input 2 only names the Prev attribute: a change arriving there adds nothing to the list.
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnListInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnListDelete(TFullInExec& exec, TListDeleteIID& data) override;
};

// Refuses a list with more elements than input 3 allows, while input 2 is not false.
class TInLimit_ListCount : public TStdLimitIncomingFunc {
 public:
  KR_CLASS(TInLimit_ListCount, TStdLimitIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool TestValue(TLimitValParams& params) override;
  bool TestCondition(TLimitCondParams& params) override;
};

// A noise filter: every change of its input only queues a recalculation of the attribute; the
// recalculations run after the transaction action and each copies the input as it then stands.
class TInFunc_BlinkLocker : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_BlinkLocker, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool SupportsKind(int) const override { return true; }
  bool WatchesParamData(int) const override { return false; }
  bool MarksSocket(const TFuncPnt&, int, std::uint16_t) const override { return false; }
  // The last value wins when it passes the domain test; otherwise nothing is kept.
  void AccumulateParamValue(TParamAccumulateRec& record) override;

  // Inside a recalculation action: the value of input 1; otherwise the recalculation is queued.
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID&) override { Queue(exec); }
  void OnEvent(TFullInExec& exec, TUREventIID&) override { Queue(exec); }
  void OnData(TFullInExec& exec, TURDataIID&) override { Queue(exec); }

 private:
  // Queues the recalculation of the execution's element; the attribute keeps its value until
  // the recalculation runs, so the burst does not pass through it.
  static void Queue(TFullInExec& exec);
};

// The user recorded in the object's header as its last modifier.
class TInFunc_LastModifyUser : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_LastModifyUser, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // The attribute's value type descends from the declaration's user class.
  bool AcceptsSocketType(const TFuncPnt& point) const override;
  void Execute(TFullInExec& exec, int mode) override;
};

// The date and time recorded in the object's header as its last modification. It has no
// inputs, so only a full calculation reaches it.
class TInFunc_LastModifyEvent : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_LastModifyEvent, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  void CalcFull(TFullInExec& exec) override;
};

// An assignment that input 2 triggers: any change arriving there copies input 1 again.
class TInFunc_SignalEqual : public TInFunc_AnySimpleEqual {
 public:
  KR_CLASS(TInFunc_SignalEqual, TInFunc_AnySimpleEqual)

  void FillDecl(TInFuncDecl& decl) const override;
  bool AcceptsSocketType(const TFuncPnt&) const override { return true; }
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  bool MarksSocket(const TFuncPnt&, int n, std::uint16_t) const override { return n == 2; }
  void Execute(TFullInExec& exec, int mode) override;
};

// The first of inputs 1 to 10 that holds a set value.
class TInFunc_FirstActualValue : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_FirstActualValue, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool SupportsKind(int) const override { return true; }
  void Execute(TFullInExec& exec, int mode) override;
};

}  // namespace kr
