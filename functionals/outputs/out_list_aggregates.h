// The list aggregate readers: outgoing functionals that reduce a list attribute to one value
// (element counts, the smallest and greatest element, the first and last element or key, the
// position of a key), or read one element of an array attribute by number. They keep no state;
// every result is a new value owned by the result, or nothing for an absent or empty source.
#pragma once

#include <memory>

#include "functionals/core/func_kinds.h"

namespace kr {

// The shape of one key of the bound list: a single simple (8) or interval (4) value, with 128
// and 32.
std::uint8_t ListKeyShape(const TFuncPnt& point);
// The shape of one value of the bound attribute: a single simple (or interval) value.
std::uint8_t SingleElementShape(const TFuncPnt& point);
// The record's source as a list with elements; nil for an absent or empty one.
TListVal* FilledList(TOutCalcRecord& record);
// A result owning a reference to nothing.
std::unique_ptr<TOutResult> NothingOwned();
// One value of the type (the attribute's element or key type) from an atom of a list; nil for
// none (the key of an unkeyed list).
std::unique_ptr<TCustomVal> AtomCopy(const TAtomValue* atom, TType* type);

// The element count as a number (standard type 15); 0 for an absent list.
class TOutFunc_ListElementCount : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ListElementCount, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// Whether the list has elements, as a logic value (standard type 4).
class TOutFunc_ListElementCountMoreZero : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ListElementCountMoreZero, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint32_t GetUsageFlags() const override { return 4; }
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// A fold over the elements in list order: the accumulator step sees every element once, the
// finish step turns the accumulated value into the result (a value of the attribute's value
// type). An absent or empty list gives nothing.
class TOutFunc_CustomListScanning : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_CustomListScanning, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  // The single-element shape of the bound attribute.
  std::uint8_t GetResultKind(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;

  // The new accumulated value, given the one so far (nil before the first element) and the
  // current element's value.
  virtual std::unique_ptr<TAtomValue> Accumulate(std::unique_ptr<TAtomValue> accumulated,
                                                 TAtomValue* current) const;
  virtual std::unique_ptr<TAtomValue> Finish(std::unique_ptr<TAtomValue> accumulated,
                                             TListVal& list) const {
    return accumulated;
  }

 protected:
  // The first element starts the accumulator; afterwards the element replaces it when
  // Replaces says so (equal elements never do: the first of equal extremes stays).
  virtual bool Replaces(const TAtomValue& element, const TAtomValue& accumulated) const {
    return false;
  }
};

class TOutFunc_ListElementMax : public TOutFunc_CustomListScanning {
 public:
  KR_CLASS(TOutFunc_ListElementMax, TOutFunc_CustomListScanning)
  void FillDecl(TOutFuncDecl& decl) const override;

 protected:
  bool Replaces(const TAtomValue& element, const TAtomValue& accumulated) const override;
};

class TOutFunc_ListElementMin : public TOutFunc_CustomListScanning {
 public:
  KR_CLASS(TOutFunc_ListElementMin, TOutFunc_CustomListScanning)
  void FillDecl(TOutFuncDecl& decl) const override;

 protected:
  bool Replaces(const TAtomValue& element, const TAtomValue& accumulated) const override;
};

// The last element with its key (no key value for an unkeyed list).
class TOutFunc_ListLastElement : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ListLastElement, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint8_t GetResultKind(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The first element with its key.
class TOutFunc_ListFirstElement : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ListFirstElement, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint8_t GetResultKind(const TFuncPnt& point) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The key of the last element, of the list's key type.
class TOutFunc_LastListKey : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_LastListKey, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override { return point.KeyType(); }
  std::uint8_t GetResultKind(const TFuncPnt& point) const override { return ListKeyShape(point); }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The key of the first element.
class TOutFunc_FirtsListKey : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_FirtsListKey, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override { return point.KeyType(); }
  std::uint8_t GetResultKind(const TFuncPnt& point) const override { return ListKeyShape(point); }
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The position readers: the far parameter ("Ключ", required) is the key looked for; the result
// is the 1-based position of its element as a number.
class TOutFunc_ListElementPosCustom : public TListOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ListElementPosCustom, TListOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  TType* GetResultType(const TFuncPnt& point) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  // The list's key type (its value type for an unkeyed list), one simple value.
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;

 protected:
  // The position of the element whose key equals the far parameter exactly; nothing when the
  // list is absent or empty or holds no such key.
  static std::unique_ptr<TOutResult> ExactPosition(TOutCalcRecord& record);
};

class TOutFunc_ListElementPosByKey : public TOutFunc_ListElementPosCustom {
 public:
  KR_CLASS(TOutFunc_ListElementPosByKey, TOutFunc_ListElementPosCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override {
    return ExactPosition(record);
  }
};

// Keeps the exact locate: only a key present in the list yields a position.
class TOutFunc_ListElementPosByMoreEqualKey : public TOutFunc_ListElementPosCustom {
 public:
  KR_CLASS(TOutFunc_ListElementPosByMoreEqualKey, TOutFunc_ListElementPosCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override {
    return ExactPosition(record);
  }
};

// Yields nothing: its calculation never gives a position.
class TOutFunc_ListElementPosByMoreKey : public TOutFunc_ListElementPosCustom {
 public:
  KR_CLASS(TOutFunc_ListElementPosByMoreKey, TOutFunc_ListElementPosCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord&) override { return nullptr; }
};

// One element of an array attribute, chosen by the far parameter's number (rounded half to
// even), read from the object's stored data; nothing outside 1 .. element count.
class TOutFunc_ArrayGetValByIndex : public TArrayAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_ArrayGetValByIndex, TArrayAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::uint8_t GetResultKind(const TFuncPnt&) const override { return shSingleSimple; }
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override;
};

// The source value passes only for the object that stands first (last) in a list: the near
// parameter ("адрес объекта", one address) is the object, the far one ("список/сортировка") the
// list of addresses, read whole (TOutCalcRecord::FarVal).
class TOutFunc_SelByListCustom : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TOutFunc_SelByListCustom, TAtomOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
  // The class root (standard type 29): one address near, a list of them far.
  void NearParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;
  void GetFarParamInfo(const TFuncPnt& point, TOutParamInfo& info) const override;

 protected:
  // Kind 0 the last element, 1 the first; any other raises "CASE OUT OF RANGE: AKind". A copy
  // of the source when the element is the near address; nothing without a source, a set near
  // address or a far list with elements. A far parameter that is no list raises the invalid-cast
  // error.
  static std::unique_ptr<TOutResult> Select(TOutCalcRecord& record, int kind);
};

class TOutFunc_SelByListLast : public TOutFunc_SelByListCustom {
 public:
  KR_CLASS(TOutFunc_SelByListLast, TOutFunc_SelByListCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override {
    return Select(record, 0);
  }
};

class TOutFunc_SelByListFirst : public TOutFunc_SelByListCustom {
 public:
  KR_CLASS(TOutFunc_SelByListFirst, TOutFunc_SelByListCustom)
  void FillDecl(TOutFuncDecl& decl) const override;
  std::unique_ptr<TOutResult> Calculate(TOutCalcRecord& record) override {
    return Select(record, 1);
  }
};

}  // namespace kr
