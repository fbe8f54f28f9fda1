// Detalization: a list attribute L of a master object that, given a source list of object
// addresses, creates one detail object per source object. Each new object refers back to the
// master through the other end of L's relation (so that it becomes an element of L) and, when an
// auto-fill attribute is known, refers to its source object. The objects are made by derived
// actions run through the session's data engine; for a large source the first generation can
// defer them to the session's late transactions instead.
//
// Two generations stand side by side. The first reads its source list at input 1. The second
// keeps the list of values behaviour at input 1 (so that it can stand in for a relation's reverse
// list and keep L up to date) and reads its source list at input 2.
//
// While the session re-executes stored transactions, or suppresses detail creation, nothing is
// made: the stored transaction already holds the creations.
#pragma once

#include <cstdint>
#include <memory>

#include "functionals/core/func_kinds.h"
#include "functionals/inputs/in_func_lists.h"

namespace kr {

// The module's log channel, "omInFuncDetalization".
const TSysLog& InFuncDetalizationLog();

// The root of the first generation; adds nothing.
class TInFunc_CustomListRef : public TListIncomingFunc {
 public:
  KR_CLASS(TInFunc_CustomListRef, TListIncomingFunc)
};

// The root of the second generation; adds nothing.
class TInFunc_CustomListRef2 : public TInFunc_ListOfValues {
 public:
  KR_CLASS(TInFunc_CustomListRef2, TInFunc_ListOfValues)
};

// First generation. Inputs: 1 the source list, 2 and 3 by member, up to 4 fillers, 5 the late
// creation threshold.
class TInFunc_DetalizationCustom : public TInFunc_CustomListRef {
 public:
  KR_CLASS(TInFunc_DetalizationCustom, TInFunc_CustomListRef)

  // --- Slots of the family ---
  // The attribute of the detail type that is set to the source object, and the flag for its
  // path step; none in the base.
  virtual std::int32_t GetAutoFillAttr(TFullInExec& exec, TType* detailType, bool& pathFlag,
                                       TType* sourceType);
  // The attribute of the source object whose value type gives the created type; none in the
  // base.
  virtual std::int32_t GetTypeAttr(TFullInExec& exec) { return 0; }
  virtual bool UsesSortedList() const { return false; }
  // The list, keyed by source address, of the details made already; none in the base.
  virtual std::unique_ptr<TCustomVal> GetObjSortedList(TFullInExec& exec) { return nullptr; }

  // FixedType 29, Shapes 152; input 1 "исходный список". Each member adds its own inputs, then
  // the fillers up to four and 5 "Позднее создание объектов(false)".
  void FillDecl(TInFuncDecl& decl) const override;
  // Inputs 1 and 5; an input no member answers raises "CASE OUT OF RANGE: Param" / "... Index".
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  bool SupportsKind(int) const override { return true; }
  bool CheckDetail(TStructVal& object, TAttr& attr, std::uint32_t element, int param) override;

  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnListInsert(TFullInExec&, TListInsertIID&) override {}
  void OnListDelete(TFullInExec&, TListDeleteIID&) override {}

 private:
  void Detalize(TFullInExec& exec, TCustomVal* source);
  void DetalizeCurrent(TFullInExec& exec);
};

// Auto-fill with the first attribute of the detail type that refers to the source's type, when
// input 2 holds true.
class TInFunc_DetalizationSimple : public TInFunc_DetalizationCustom {
 public:
  KR_CLASS(TInFunc_DetalizationSimple, TInFunc_DetalizationCustom)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  std::int32_t GetAutoFillAttr(TFullInExec& exec, TType* detailType, bool& pathFlag,
                               TType* sourceType) override;
};

// Auto-fill with the attribute bound at input 2; the created type from the attribute bound at
// input 3.
class TInFunc_DetalizationEx : public TInFunc_DetalizationCustom {
 public:
  KR_CLASS(TInFunc_DetalizationEx, TInFunc_DetalizationCustom)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  std::int32_t GetAutoFillAttr(TFullInExec& exec, TType* detailType, bool& pathFlag,
                               TType* sourceType) override;
  std::int32_t GetTypeAttr(TFullInExec& exec) override;
};

// Skips the source objects that the sorted list at input 4 holds already. Its declaration keeps
// the stored sockets' numbers: inputs 6 (a sorted list nobody reads) and 7 (a second threshold)
// are appended to those of TInFunc_DetalizationEx.
class TInFunc_DetalizationExActive : public TInFunc_DetalizationEx {
 public:
  KR_CLASS(TInFunc_DetalizationExActive, TInFunc_DetalizationEx)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  bool UsesSortedList() const override { return true; }
  std::unique_ptr<TCustomVal> GetObjSortedList(TFullInExec& exec) override;
};

// Second generation. Inputs: 1 the list of values, 2 the source list, then by member.
class TInFunc_DetalizationCustom2 : public TInFunc_CustomListRef2 {
 public:
  KR_CLASS(TInFunc_DetalizationCustom2, TInFunc_CustomListRef2)

  virtual std::int32_t GetAutoFillAttr(TFullInExec& exec, TType* detailType, bool& pathFlag,
                                       TType* sourceType);
  virtual std::int32_t GetTypeAttr(TFullInExec& exec) { return 0; }
  virtual bool UsesSortedList() const { return false; }
  virtual std::unique_ptr<TCustomVal> GetObjSortedList(TFullInExec& exec) { return nullptr; }

  // FixedType 29, Shapes 152; input 1 of the list of values, 2 "Исходный список".
  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  bool SupportsKind(int) const override { return true; }
  bool CheckDetail(TStructVal& object, TAttr& attr, std::uint32_t element, int param) override;

  // An impulse at input 1 is the list of values' own; one through the source input, or a run
  // without an impulse, detalizes; one at another input does nothing.
  void CalcFull(TFullInExec& exec) override;
  void OnDirect(TFullInExec& exec, TDirectIID& data) override;
  void OnEvent(TFullInExec& exec, TUREventIID& data) override;
  void OnData(TFullInExec& exec, TURDataIID& data) override;
  void OnListInsert(TFullInExec& exec, TListInsertIID& data) override;
  void OnListDelete(TFullInExec& exec, TListDeleteIID& data) override;

 protected:
  // Source list and single element: either may be nil.
  void Detalize(TFullInExec& exec, TCustomVal* source, TAtomValue* single);
  // The impulse arrived at input 1.
  static bool AtValuesInput(TFullInExec& exec);

 private:
  void DetalizeCurrent(TFullInExec& exec);
};

// Auto-fill with the attribute bound at input 3; the created type from the one at input 4. Not
// registered: only its descendant is offered.
class TInFunc_DetalizationEx2 : public TInFunc_DetalizationCustom2 {
 public:
  KR_CLASS(TInFunc_DetalizationEx2, TInFunc_DetalizationCustom2)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  std::int32_t GetAutoFillAttr(TFullInExec& exec, TType* detailType, bool& pathFlag,
                               TType* sourceType) override;
  std::int32_t GetTypeAttr(TFullInExec& exec) override;
};

// Keeps L in step with its source: objects the sorted list at input 5 holds are skipped, and an
// element inserted into the source list gets its detail at once.
class TInFunc_DetalizationExActive2 : public TInFunc_DetalizationEx2 {
 public:
  KR_CLASS(TInFunc_DetalizationExActive2, TInFunc_DetalizationEx2)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  std::uint8_t GetParamShapes(int n, const TFuncPnt& point) const override;
  bool UsesSortedList() const override { return true; }
  std::unique_ptr<TCustomVal> GetObjSortedList(TFullInExec& exec) override;
  void OnListInsert(TFullInExec& exec, TListInsertIID& data) override;
};

}  // namespace kr
