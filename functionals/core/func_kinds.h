// The three kinds of functional and their common bases: incoming (computed on write, with the
// limit functionals beside them), outgoing (computed on read) and source (a value from the
// context alone). Each kind base makes its kind's declaration record; FillDecl fills it, every
// override first calling its parent's.
//
// The generic bases TIncomingFunc, TOutgoingFunc and TSourceFunc are registered like any class
// and also serve as placeholders for stored bindings whose class is not registered.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "data/engine/change_waves.h"
#include "data/engine/impulses.h"
#include "data/values/list_values.h"
#include "data/engine/modifications.h"
#include "foundation/jobs/sys_log.h"
#include "functionals/core/func_ex.h"

namespace kr {

class TIncomingFunc;

// Execution modes of an incoming functional.
inline constexpr int imImpulse = 0;  // only for the impulse that arrived
inline constexpr int imFull = 1;     // recompute from every source

// One step of folding the values that arrive at one input: the point, the input number, the
// value folded so far (owned, handed to the caller at the end) and the arriving value (borrowed).
struct TParamAccumulateRec {
  TModifyCustom& Point;
  std::int32_t Param = 0;
  std::unique_ptr<TCustomVal> Accumulated;
  TCustomVal* Current = nullptr;
};

// A limit check of a value about to be written: the point (its modifier holds the value) and
// the text of the refusal (out).
struct TLimitValParams {
  TModifyCustom& Point;
  std::string ErrorText;
};

// A limit condition met by an impulse of function kind 3: the object, attribute and element,
// the attribute's current value (borrowed), the impulse and the text of the refusal (out).
struct TLimitCondParams {
  TStructVal& Object;
  TAttr& Attr;
  std::uint32_t Element = 0;
  TCustomVal* Current = nullptr;
  TIncomingImpulse* Impulse = nullptr;
  std::string ErrorText;
};

// A reverse through a computing functional: the point written, the input number and the
// point's modifier.
struct TInReverseRec {
  TModifyCustom& Point;
  std::int32_t Param = 0;
};

// One step of an element-by-element reverse: the point, the input, the value the source element
// brings (far) and its companion (near), the step's result (owned), the walk's state that
// BeginIterativeReverse made (kept by the engine for the walk) and the exactness of the source
// attribute at the far end of the socket chain.
struct TIterativeReverseParams {
  TModifyCustom& Point;
  std::int32_t Param = 0;
  TCustomVal* Far = nullptr;
  TCustomVal* Near = nullptr;
  std::unique_ptr<TCustomVal> Result;
  TIterateReverseSafe* State = nullptr;
  std::int16_t FarExactness = 0;
};

// An abstract slot reached at run time: the base's "вызов абстрактной функции".
[[noreturn]] void RaiseAbstractCall();

// The input whose impulse started the execution; 0 for an execution without one.
int ImpulseInput(const TFullInExec& exec);

// The incoming machinery's log channel, "omIncomingFuncs".
const TSysLog& IncomingFuncsLog();

// The standard type of the number (1 the root, 4 logic, 10 string, ...) in the point's
// declaration; nil without one.
TType* StandardTypeOf(const TFuncPnt& point, int idt);
// The same in the declaration of the attribute (nil without one).
TType* StandardTypeOf(const TAttr* attr, int idt);
// A new single value of the type (nil: a value of no type) holding the number.
std::unique_ptr<TCustomVal> NumberOfType(TType* type, long double number);

class TIncomingFunc : public TFuncEx {
 public:
  KR_CLASS(TIncomingFunc, TFuncEx)

  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom входящий функционал", hint and short caption the same, no icon, FixedType 0,
  // Shapes 252, DeletionHandler 0.
  virtual void FillDecl(TInFuncDecl& decl) const;
  // The class's own applicability test, asked when the declaration's FixedType does not decide;
  // false in the base.
  virtual bool AcceptsSocketType(const TFuncPnt& point) const;

  // --- Slots (abstract ones raise the abstract-call error) ---
  // 0; lists 2 (the socket check compares it with 1).
  virtual int GetResultShape(int n) const { return 0; }
  // The check made before an attribute of the object is modified.
  virtual void CheckModify(TModifyCustom& point);
  // The type input n must have at the point; the shape flags it accepts.
  virtual TType* GetParamType(int n, const TFuncPnt& point) const;
  virtual std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const;
  // The type handed to a source functional that feeds input n.
  virtual TType* GetTypeParamAttr(int n, const TFuncPnt& point) const {
    return GetParamType(n, point);
  }
  // One step of folding the values that arrive at one input.
  virtual void AccumulateParamValue(TParamAccumulateRec& record);
  virtual bool IsParamIgnored(const TFuncPnt& point, int n) const { return false; }
  // Whether input n may be reached through a path with a step of socket kind 3 or 4.
  virtual bool SupportsKind(int n) const { return false; }
  virtual bool WatchesParam(int n) const { return true; }
  virtual bool WatchesParamData(int n) const { return true; }
  virtual int MainParamIndex() const { return 1; }
  // Bit value 2: the functional wants BeforeAttrModify calls for its object's type.
  virtual int GetTypeEventMask() const { return 0; }
  virtual void BeforeAttrModify(TModifyCustom& point) { CheckModify(point); }
  // The result is a copy of one input: a reverse skips the exclusion step.
  virtual bool IsEqualityKind() const { return false; }
  // The input's IterativeReverse flag.
  virtual bool CanIterativeReverse(int n) const;

  // The incoming declaration of the functional; nil while it has none.
  const TInFuncDecl* GetInDecl() const;
  // Input n of the declaration; nil outside its inputs.
  const TInParam* GetParamDecl(int n) const;

  // Every value arriving at input n at the point, folded by AccumulateParamValue; the caller
  // owns the result (nil when nothing arrived).
  std::unique_ptr<TCustomVal> GetParamValue(TFullInExec& exec, int n);
  // The same for the point with function kind 2 (a reverse) or 3 (a limit) and no impulse; the
  // point's kind is restored afterwards, also on failure.
  std::unique_ptr<TCustomVal> GetParamValueAt(TModifyCustom& point, int n, std::uint8_t kind);
  std::unique_ptr<TCustomVal> GetParamValueForReverse(TInReverseRec& record, int n) {
    return GetParamValueAt(record.Point, n, 2);
  }
  std::unique_ptr<TCustomVal> GetParamValueForLimit(TLimitValParams& params, int n) {
    return GetParamValueAt(params.Point, n, 3);
  }
  // The same for a limit condition: function kind 3, with the condition's impulse as context.
  std::unique_ptr<TCustomVal> GetParamValueForCondition(TLimitCondParams& params, int n);
  // Every value arriving at input n at the point for the function kind (and the impulse, nil
  // for none), handed to the step with its companion; the point's kind is restored afterwards.
  // With impulseSocketOnly only what the impulse brings through its own socket.
  static void WalkParamValues(TModifyCustom& point, int n, std::uint8_t kind,
                              TFullIncomingImpulse* impulse,
                              const std::function<void(TCustomVal*, TCustomVal*)>& step,
                              bool impulseSocketOnly = false);
  // The same at the execution's point for its kind and impulse.
  static void WalkParamValues(TFullInExec& exec, int n,
                              const std::function<void(TCustomVal*, TCustomVal*)>& step);
  // The same, each value alone.
  static void WalkParamValues(TFullInExec& exec, int n,
                              const std::function<void(TCustomVal*)>& step) {
    WalkParamValues(exec, n, [&](TCustomVal* value, TCustomVal*) { step(value); });
  }
  // The same, each value with the socket that brought it.
  static void WalkParamSockets(TFullInExec& exec, int n,
                               const std::function<void(TCustomVal*, const TSocket*)>& step);

  // A new empty value in the point's attribute shape.
  static std::unique_ptr<TCustomVal> CreateResultVal(const TModifyCustom& point);
  static std::unique_ptr<TAtomVal> CreateResultAtom(const TModifyCustom& point);
  static std::unique_ptr<TCustomVal> ResultFromStr(const TModifyCustom& point,
                                                   std::string_view text);
  static std::unique_ptr<TCustomVal> ResultFromFloat(const TModifyCustom& point,
                                                     long double number);
  static std::unique_ptr<TCustomVal> ResultFromBool(const TModifyCustom& point, bool value);

 protected:
  // The last value wins: the accumulated value becomes a copy of the current one.
  static void KeepLastValue(TParamAccumulateRec& record);
};

class TCalcIncomingFunc : public TIncomingFunc {
 public:
  KR_CLASS(TCalcIncomingFunc, TIncomingFunc)

  // The value input n must take as a whole so that the functional yields the modifier's new
  // value (owned by the caller).
  virtual std::unique_ptr<TCustomVal> CalcReverse(TInReverseRec& record);
  // Removes one other value's contribution from the needed value, in place.
  virtual void ReverseExcludeValue(TInReverseRec& record, TCustomVal* needed, TCustomVal* other);
  // Starts an element-by-element reverse; the state it makes lives for the walk.
  virtual std::unique_ptr<TIterateReverseSafe> BeginIterativeReverse(
      TIterativeReverseParams& params);
  virtual void IterativeReverseStep(TIterativeReverseParams& params);
  // The dispatcher by mode and impulse data.
  virtual void Execute(TFullInExec& exec, int mode);
  // Asked once per socket feeding input n with the far end's exactness.
  virtual bool MarksSocket(const TFuncPnt& point, int n, std::uint16_t farExactness) const {
    return false;
  }
  // A value written back into the attribute, when the declaration handles deletions.
  virtual void HandleDeleted(TModifyCustom& point, TCustomVal* value) {}
  virtual bool CheckDetail(TStructVal& object, TAttr& attr, std::uint32_t element, int param) {
    return false;
  }
  // False skips the functional for an impulse the engine chose to run in full.
  virtual bool AcceptsImpulse(TIncomingImpulse& impulse) { return true; }
  virtual bool IsIncrementalParam(int n) const { return false; }

  // Execute inside a level of the session's trace log when the engine traces modifications; the
  // level is left also on failure.
  void ExecuteTraced(TFullInExec& exec, int mode);
};

// Computes one value.
class TAtomIncomingFunc : public TCalcIncomingFunc {
 public:
  KR_CLASS(TAtomIncomingFunc, TCalcIncomingFunc)

  virtual void CalcFull(TFullInExec& exec);
  virtual void OnDirect(TFullInExec& exec, TDirectIID& data);
  virtual void OnEvent(TFullInExec& exec, TUREventIID& data);
  virtual void OnData(TFullInExec& exec, TURDataIID& data);

  // 1 CalcFull; 0 by the impulse data: direct, data, event; other data "IF ... ELSE ...: Data is
  // ...", other modes "CASE OUT OF RANGE: mode".
  void Execute(TFullInExec& exec, int mode) override;
  void AccumulateParamValue(TParamAccumulateRec& record) override { KeepLastValue(record); }
  // 168, 164 for an interval attribute.
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;

 protected:
  // The execution's single modifier; any other kind raises.
  static TSingleModifier& SingleOf(TFullInExec& exec);
  // The execution's single modifier: the value before the write (borrowed), the result (taken
  // over; nil empties the attribute) and the result kept as it was.
  static TCustomVal* Current(TFullInExec& exec);
  static void SetNew(TFullInExec& exec, std::unique_ptr<TCustomVal> value);
  static void Keep(TFullInExec& exec);
};

// Computes a list attribute; its list upkeep changes the list one element at a time, each change
// applied and carried on by the engine (FinishInExec).
class TListIncomingFunc : public TCalcIncomingFunc {
 public:
  KR_CLASS(TListIncomingFunc, TCalcIncomingFunc)

  // Deletes the list's current element.
  virtual void DeleteCurrent(TFullInExec& exec);
  // Nothing when value and key are both unset; else inserts the element.
  virtual void InsertElement(TFullInExec& exec, TAtomValue* value, TAtomValue* key);
  virtual void CalcFull(TFullInExec& exec);
  virtual void OnDirect(TFullInExec& exec, TDirectIID& data);
  virtual void OnEvent(TFullInExec& exec, TUREventIID& data);
  virtual void OnData(TFullInExec& exec, TURDataIID& data);
  virtual void OnListInsert(TFullInExec& exec, TListInsertIID& data);
  virtual void OnListDelete(TFullInExec& exec, TListDeleteIID& data);

  void Execute(TFullInExec& exec, int mode) override;
  void AccumulateParamValue(TParamAccumulateRec& record) override { KeepLastValue(record); }
  // 184, 180 for an interval attribute.
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  int GetResultShape(int n) const override { return 2; }

  // Deletes every element, each deletion carried on; then the list's cleared notice.
  void ClearList(TFullInExec& exec);
  void AddValue(TFullInExec& exec, TAtomValue* value, bool checkPresence, TAtomValue* key);
  // A list value: AddValue for each element under its own key; an atom value: AddValue of the
  // atom under the key (nil: none).
  void AddValues(TFullInExec& exec, TCustomVal* key, bool checkPresence, TCustomVal* value);
  void RemoveValue(TFullInExec& exec, TAtomValue* value, bool reportMissing, TAtomValue* key);
  void RemoveValues(TFullInExec& exec, TCustomVal* key, bool reportMissing, TCustomVal* value);
  bool FindValue(TFullInExec& exec, TAtomValue* value, TAtomValue* key);

 protected:
  // The list of the execution's list modifier; raises when there is none.
  static TListVal& ListOf(TFullInExec& exec);
};

// Checks a write instead of computing one.
class TLimitIncomingFunc : public TIncomingFunc {
 public:
  KR_CLASS(TLimitIncomingFunc, TIncomingFunc)

  virtual bool CheckValue(TLimitValParams& params);
  virtual bool CheckCondition(TLimitCondParams& params);
  void AccumulateParamValue(TParamAccumulateRec& record) override { KeepLastValue(record); }
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override { return 168; }

  bool CheckLimit(TLimitValParams& params) { return CheckValue(params); }
  bool CheckCondLimit(TLimitCondParams& params) { return CheckCondition(params); }
};

// A limit whose input 1 is the text of its refusal.
class TStdLimitIncomingFunc : public TLimitIncomingFunc {
 public:
  KR_CLASS(TStdLimitIncomingFunc, TLimitIncomingFunc)

  virtual bool TestValue(TLimitValParams& params);
  virtual bool TestCondition(TLimitCondParams& params);

  // Adds input 1 "Текст ошибки".
  void FillDecl(TInFuncDecl& decl) const override;
  // Input 1 concatenates the texts; other inputs keep the last value.
  void AccumulateParamValue(TParamAccumulateRec& record) override;
  // Input 1 is the string type.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // The test, then the error text read from input 1.
  bool CheckValue(TLimitValParams& params) override;
  bool CheckCondition(TLimitCondParams& params) override;
};

// What an outgoing functional's calculation gives: a value and an optional key, each an owned or
// borrowed reference, owned by the result.
class TOutResult {
 public:
  TOutResult() = default;
  TOutResult(std::unique_ptr<TValRef> value, std::unique_ptr<TValRef> key)
      : ValueRef(std::move(value)), KeyRef(std::move(key)) {}
  // A result borrowing the value (and key); owning them.
  static std::unique_ptr<TOutResult> Borrowed(TCustomVal* value, TCustomVal* key = nullptr);
  static std::unique_ptr<TOutResult> Owned(std::unique_ptr<TCustomVal> value);

  // Hand the reference out; the result then holds none (nil result gives nil).
  static std::unique_ptr<TValRef> TakeValue(TOutResult* result);
  static std::unique_ptr<TValRef> TakeKey(TOutResult* result);

  std::unique_ptr<TValRef> ValueRef;
  std::unique_ptr<TValRef> KeyRef;
};

// The iteration state an outgoing functional with iterative memory keeps between BeginIterate and
// EndIterate.
class TMemIterateSafe : public TObject {};

// An iterated calculation of an outgoing functional: the results (owned; the functional puts its
// value into ResultVal), its state, the references to the source and parameter values (owned),
// the wave point (owned when OwnsPoint) and the current target. Every setter frees what it
// replaces.
class TMemIterateParams {
 public:
  TMemIterateParams() = default;
  TMemIterateParams(const TMemIterateParams&) = delete;
  TMemIterateParams& operator=(const TMemIterateParams&) = delete;
  ~TMemIterateParams() { SetPoint(nullptr, false); }

  void SetResultKey(std::unique_ptr<TCustomVal> key) { ResultKey = std::move(key); }
  void SetResultVal(std::unique_ptr<TCustomVal> value) { ResultVal = std::move(value); }
  void SetState(std::unique_ptr<TMemIterateSafe> state) { State = std::move(state); }
  void SetSourceRef(std::unique_ptr<TValRef> ref) { SourceRef = std::move(ref); }
  void SetNearRef(std::unique_ptr<TValRef> ref) { NearRef = std::move(ref); }
  void SetFarRef(std::unique_ptr<TValRef> ref) { FarRef = std::move(ref); }
  void SetNear2Ref(std::unique_ptr<TValRef> ref) { Near2Ref = std::move(ref); }
  // The point the iteration runs for; owned when owns is true.
  void SetPoint(TOutCalcRecord* point, bool owns) {
    if (OwnsPoint && Point != point) delete Point;
    Point = point;
    OwnsPoint = point && owns;
  }
  // Hand the results out; the params then hold none.
  std::unique_ptr<TCustomVal> TakeResultKey() { return std::move(ResultKey); }
  std::unique_ptr<TCustomVal> TakeResultVal() { return std::move(ResultVal); }

  std::unique_ptr<TCustomVal> ResultKey;
  std::unique_ptr<TCustomVal> ResultVal;
  std::unique_ptr<TMemIterateSafe> State;
  std::unique_ptr<TValRef> SourceRef, NearRef, FarRef, Near2Ref;
  TOutCalcRecord* Point = nullptr;
  bool OwnsPoint = false;
  TStructVal* TargetVal = nullptr;  // borrowed
  std::uint32_t TargetElem = 0;
  std::uint16_t TargetExactness = 0;
};

// The type and shape flags of a parameter, for the designer and the connection checks.
struct TOutParamInfo {
  TType* Type = nullptr;
  std::uint8_t Shapes = 0;
};

// Call flags of an outgoing functional: which parameter values the engine gives.
inline constexpr std::uint8_t cfNearParam = 1;
inline constexpr std::uint8_t cfFarParam = 4;

class TOutgoingFunc : public TFuncEx {
 public:
  KR_CLASS(TOutgoingFunc, TFuncEx)

  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom исходящий функционал", hint and short caption the same, SourceType 1, every
  // flag 0.
  virtual void FillDecl(TOutFuncDecl& decl) const;

  // --- Slots (abstract ones raise the abstract-call error) ---
  virtual TType* ResultTypeFor(const TFuncPnt& point) const { return GetResultType(point); }
  // Start and finish an iterated calculation; the result is left in the params. Abstract.
  virtual void BeginIterate(TMemIterateParams& params);
  virtual void EndIterate(TMemIterateParams& params);
  // Nothing in the base; equality functionals fill their context parameter.
  virtual void GetContextParamInfo(const TFuncPnt& point, TOutParamInfo& info) const {}
  // Raise "исходящий функционал не требует наличия ближнего параметра" ("...2") when the
  // declaration does not use the parameter; else nothing.
  virtual void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const;
  virtual void NearParam2Info(const TFuncPnt& point, TOutParamInfo& info) const;
  virtual bool CanReverse(const TSocket& socket) const { return false; }
  // The point's attribute value type; the shape flags of its value physics.
  virtual TType* GetResultType(const TFuncPnt& point) const;
  virtual std::uint8_t GetResultKind(const TFuncPnt& point) const;
  // The result computed from the record; nil for none.
  virtual std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record);
  // Writes a value arriving from the other side into the source's modifier.
  virtual void ExecuteReverse(TFullOutReverseExec& exec, TReverseImpulse& impulse);
  // Second: NearParam2Info; else NearParamInfo.
  void GetNearParamInfo(const TFuncPnt& point, TOutParamInfo& info, bool second) const;
  // "исходящий функционал не требует наличия дальнего параметра" when the declaration does not
  // use it; else nothing.
  virtual void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const;
  virtual std::uint16_t GetResultExactness(const TFuncPnt& point) const {
    return point.Exactness();
  }
  // Whether a change carried by the modifier passes this functional's socket: those of pass
  // marker 0.
  virtual bool AcceptsModifier(TModifier& modifier) { return modifier.PassMarker == 0; }
  virtual bool IsArrayFunc() const { return false; }

  const TOutFuncDecl* GetOutDecl() const;
  const TOutFuncDecl* GetDecl() const { return GetOutDecl(); }
  // The shape flags the metadata's socket check reads: GetResultKind.
  std::uint8_t PointFlags(const TFuncPnt& point) const { return GetResultKind(point); }
  bool HasNearParam() const { return (CallFlags & cfNearParam) != 0; }
  bool HasFarParam() const { return (CallFlags & cfFarParam) != 0; }

  // New values of the record's attribute (of the given type when set), set from a number, a
  // logic value or a text.
  static std::unique_ptr<TCustomVal> ResultFromFloat(const TOutCalcRecord& record, long double x);
  static std::unique_ptr<TCustomVal> ResultFromBool(TType* logicType, bool value);
  static std::unique_ptr<TCustomVal> ResultFromStr(const TOutCalcRecord& record,
                                                   std::string_view text);
  // A reverse of a single value: the point's modifier and the value the impulse writes. Another
  // modifier or impulse kind raises the unexpected-branch error.
  static TSingleModifier& SingleModifierOf(TFullOutReverseExec& exec);
  static TCustomVal* SingleReverseValue(TReverseImpulse& impulse);

  // Bit 1: a near parameter value is given for this calculation; bit 4: a far one.
  std::uint8_t CallFlags = 0;
};

// Reads a single value: Shapes 172.
class TAtomOutgoingFunc : public TOutgoingFunc {
 public:
  KR_CLASS(TAtomOutgoingFunc, TOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
};

// Reads a list: Shapes 156.
class TListOutgoingFunc : public TOutgoingFunc {
 public:
  KR_CLASS(TListOutgoingFunc, TOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  // 152 for a simple attribute, 148 for an interval.
  std::uint8_t GetResultKind(const TFuncPnt& point) const override;

  // The modifier's element change (1 insert, 2 delete) as impulse data; any other kind raises
  // "CASE OUT OF RANGE: Rec.ListModifier.Kind".
  static std::unique_ptr<TListInsDelIID> CreateListImpulse(TListModifier& modifier);
  // The list's current element is deleted through the modifier, then the engine finishes.
  static void ReverseDeleteCurrent(TFullOutReverseExec& exec);
  // The element is inserted through the modifier, then the engine finishes.
  static void ReverseInsert(TFullOutReverseExec& exec, TAtomValue* value, TAtomValue* key);
};

// Reads an array element: Shapes 104.
class TArrayAtomOutgoingFunc : public TOutgoingFunc {
 public:
  KR_CLASS(TArrayAtomOutgoingFunc, TOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  bool IsArrayFunc() const override { return true; }
};

class TSourceFunc : public TFuncEx {
 public:
  KR_CLASS(TSourceFunc, TFuncEx)

  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // A new value for the input fed by the source, of the given type where the class honours it;
  // abstract in the base.
  virtual std::unique_ptr<TCustomVal> GetSourceValue(TStructVal& object, TType* type);
  // Caption "Custom Source Function".
  virtual void FillDecl(TSourceFuncDecl& decl) const;
  // The type of the value the class produces; abstract in the base.
  virtual TType* GetResultType(const TDeclaration& decl) const;
  // A single simple value.
  virtual std::uint8_t GetValuePhys() const { return 0; }

  const TSourceFuncDecl* GetSourceDecl() const {
    return dynamic_cast<const TSourceFuncDecl*>(Decl);
  }
};

}  // namespace kr
