// Value iterators of the data engine: how the engine finds the values and objects a change
// reaches.
//   chain iterators      TGetIterator walks a socket chain toward the sources of an in-socket
//                        and yields the source values, computed by the socket functionals;
//                        TSetIterator walks toward the targets of an out-socket. Each link of a
//                        chain is one iterator; it hops from object to object through the values
//                        of reference attributes (one reference, or each element of a list of
//                        references) and hands the next link to a nested iterator.
//   parameter values     TGetParamDataRec turns the in-sockets of one functional parameter into
//                        the sequence of values the functional reads (NextParamValue).
//   stored values        TAttrElmValsIterator (the elements of one attribute),
//                        TValueValsIterator (one value, or each element of a list),
//                        TAllAttrValsIterator (both together) and TDObjIterator (the objects
//                        those values refer to).
// Every iterator is made, stepped and freed by its user; values handed out stay valid until the
// next step (borrowed) or until the iterator is freed (owned).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "data/engine/modifications.h"
#include "data/values/value_tree.h"
#include "metadata/model/decl_attr.h"

namespace kr {

class TDataEngine;
class TFullIncomingImpulse;

// The values a pending change shows: what readers see after it (new) and before it (old); a
// list change shows its list both ways. A value-state change is invisible through transport
// sockets while its value is hidden.
TCustomVal* ModifierNewValue(TModifier& modifier, bool transport);
TCustomVal* ModifierOldValue(TModifier& modifier, bool transport);

// --- Chain iterators ----------------------------------------------------------------------------

// One link of a chain walk.
class TCustomIterator : public TObject {
 public:
  // start: the object this link starts on (not owned); socket and attr: the link socket and the
  // link attribute as the start object's type has it.
  TCustomIterator(TDataEngine& engine, TStructVal* start, std::uint32_t element, TSocket* socket,
                  TAttr* attr);
  ~TCustomIterator() override;

  // The next result; false when the walk is done.
  bool Step();
  // The socket's element for this link: the link element when the socket has option 0, else
  // the socket's own.
  std::uint32_t LinkElement() const;
  // The IDE of the link object's address; 0 without a link object.
  std::uint32_t LinkIDE() const;

  // The result of the last step.
  TAttr* CurAttr = nullptr;
  TStructVal* CurObject = nullptr;
  TSocket* CurSocket = nullptr;
  bool NotReady = false;
  // When set, the link's value is this instead of being read (not owned).
  TCustomVal* GivenValue = nullptr;

 protected:
  // The socket of the next link; nil at the chain's end.
  virtual TSocket* NextLink() = 0;
  virtual std::unique_ptr<TCustomIterator> MakeNested() = 0;
  // Fills the result; clearing accept rejects the step.
  virtual void TakeCurrent(bool& accept);
  virtual bool IsFiltered(TStructVal& object) { return false; }
  // The attribute of the link object's type with the IDA of attr (nil when it has none).
  TAttr* MapOnLinkObject(const TAttr* attr) const;

  TDataEngine& Engine;
  TStructVal* Start;
  std::uint32_t Element;
  TSocket* LinkSocket;
  TAttr* LinkAttr;
  std::unique_ptr<TValRef> LinkValue;
  std::uint8_t State = 0;  // 0 not started, 1 inside a list, 2 done
  std::unique_ptr<TStructVal> LinkObject;
  std::unique_ptr<TCustomIterator> Nested;
  // The number of links before this one.
  int Depth = 0;

 private:
  bool Advance();
  bool NextObject();
  bool Filtered(TStructVal& object);
  // Makes the object of the list element at the position the link object (none for an element
  // whose address names no object).
  void TakeListElement(TCustomVal& list);

  int FListPosition = 0;
  int FListCount = 0;
};

// Walks toward the targets of an out-socket.
class TSetIterator : public TCustomIterator {
 public:
  using TCustomIterator::TCustomIterator;

  // The element handed on along the chain.
  std::uint32_t PassedElement = 0;
  // The value at the reached socket's chain end 0 (owned, or borrowed from the nested link).
  std::unique_ptr<TValRef> Value;

 protected:
  TSocket* NextLink() override;
  std::unique_ptr<TCustomIterator> MakeNested() override;
  void TakeCurrent(bool& accept) override;
};

// Walks toward the sources of an in-socket and yields their values.
class TGetIterator : public TCustomIterator {
 public:
  // impulse: its source object is never yielded; given: the link's value instead of the stored
  // one; target: the object that receives the values.
  TGetIterator(TDataEngine& engine, TStructVal* start, TFullIncomingImpulse* impulse,
               TCustomVal* given, TStructVal* target, std::uint32_t element, TSocket* socket,
               TAttr* attr);

  // The source value and its companion, computed at the chain's end (owned).
  std::unique_ptr<TValRef> Value;
  std::unique_ptr<TValRef> OtherValue;
  // The values at the chain ends 0 and 1 of the source's socket (owned).
  std::unique_ptr<TValRef> Side0;
  std::unique_ptr<TValRef> Side1;
  TStructVal* Target = nullptr;
  TCustomVal* TargetGiven = nullptr;
  TFullIncomingImpulse* Impulse = nullptr;
  // Set: sources are found but their values are not computed.
  bool NoCalculation = false;

 protected:
  TSocket* NextLink() override;
  std::unique_ptr<TCustomIterator> MakeNested() override;
  bool IsFiltered(TStructVal& object) override;
  void TakeCurrent(bool& accept) override;
};

// --- Parameter values ---------------------------------------------------------------------------

// One walk over the values of one parameter of the point's incoming functional.
class TGetParamDataRec : public TObject {
 public:
  TGetParamDataRec(TModifyCustom& point, std::int32_t param)
      : Point(point), ParamNo(param) {}
  ~TGetParamDataRec() override;

  // The current socket's data flag (every main socket carries data).
  bool IsDataSocket() const { return CurSocket && CurSocket->IsMain(); }
  std::int32_t GetIndex() const { return Index; }

  TModifyCustom& Point;
  // The value handed out, and its companion (owned or borrowed).
  std::unique_ptr<TValRef> Value;
  std::unique_ptr<TValRef> OtherValue;
  std::unique_ptr<TGetIterator> Iterator;
  const std::int32_t ParamNo;
  TSocket* CurSocket = nullptr;
  std::uint8_t State = 0;  // 0 start, 1 values of the current socket, 2 next socket, 3 done
  bool ImpulseSocketOnly = false;
  std::unique_ptr<TValRef> StartValue;
  std::unique_ptr<TCustomVal> ConstantValue;
  std::int32_t Index = 1;
  TFullIncomingImpulse* Impulse = nullptr;
  std::int32_t SkippedIDS = 0;
  bool ElementWise = false;
  std::uint32_t CurElement = 0;
  bool ImpulseUsed = false;
  bool ImpulseHasValue = false;
};

std::unique_ptr<TGetParamDataRec> NewParamData(TModifyCustom& point, std::int32_t param,
                                               bool impulseSocketOnly,
                                               TFullIncomingImpulse* impulse);
// Steps the record to the next value of the parameter; false when there are no more.
bool NextParamValue(TDataEngine& engine, TGetParamDataRec& record);
inline void FreeParamData(std::unique_ptr<TGetParamDataRec>& record) { record.reset(); }
// Hands every value of the parameter, in order, to the step (value, other value).
void ForEachParamValue(TDataEngine& engine, TModifyCustom& point, std::int32_t param,
                       TFullIncomingImpulse* impulse,
                       const std::function<void(TCustomVal*, TCustomVal*)>& step);
// Steps the socket variable to the next in-socket of the point's attribute, in IDS order after
// the given one, that feeds the point's function kind, applies to its element, has the
// parameter number and is a main or constant socket.
bool FindParamSocket(TModifyCustom& point, std::int32_t param, TSocket*& socket);

// The attribute and element at the far end of the chain that feeds the in-socket: its get side
// followed to the last link (the element is that link's socket element). Nil when the socket has
// no get side.
TAttr* ChainFarEnd(const TSocket& socket, std::uint32_t& element);
// The far end of the chain of the first main in-socket of the attribute that feeds the function
// kind's parameter for the element; nil when there is none.
TAttr* FindParamFarAttr(TAttr& attr, std::uint8_t kind, std::int32_t param, std::uint32_t element,
                        std::uint32_t& farElement);

// --- Stored values ------------------------------------------------------------------------------

// The elements of one attribute of an object: element 0 of a single attribute, elements
// 1..count of an array.
class TAttrElmValsIterator : public TObject {
 public:
  TAttrElmValsIterator(TDataEngine& engine, TStructVal& object, std::int32_t ida);
  bool Next();
  TCustomVal* GetList() const { return Current.get(); }
  TAttr* GetAttr() const { return FAttr; }
  std::uint32_t GetElement() const { return Element; }

  std::unique_ptr<TCustomVal> Current;
  std::uint32_t Element = 0;

 private:
  TDataEngine& FEngine;
  TStructVal& FObject;
  TAttr* FAttr;
  bool FStarted = false;
};

class TValsIteratorCustom : public TObject {
 public:
  ~TValsIteratorCustom() override;
  // The current value (nil before the first step and after the end).
  virtual TCustomVal* CurrentRef() = 0;
  virtual bool Next() = 0;

 protected:
  bool Started = false;
};

// One value: a list yields each element's data, anything else itself once.
class TValueValsIterator : public TValsIteratorCustom {
 public:
  explicit TValueValsIterator(TCustomVal* value) : FValue(value) {}
  TCustomVal* CurrentRef() override { return TValRef::GetVal(FCurrent.get()); }
  bool Next() override;

 private:
  TCustomVal* FValue;  // not owned
  std::unique_ptr<TValRef> FCurrent;
  int FPosition = 0;
};

// Every value of every element of an attribute.
class TAllAttrValsIterator : public TValsIteratorCustom {
 public:
  TAllAttrValsIterator(TDataEngine& engine, TStructVal& object, std::int32_t ida)
      : FElements(engine, object, ida) {}
  TCustomVal* CurrentRef() override { return FValues ? FValues->CurrentRef() : nullptr; }
  bool Next() override;

 private:
  TAttrElmValsIterator FElements;
  std::unique_ptr<TValueValsIterator> FValues;
};

// The objects the values of a values iterator refer to (object values and object addresses;
// addresses of object 0 are passed over).
class TDObjIterator : public TObject {
 public:
  explicit TDObjIterator(std::unique_ptr<TValsIteratorCustom> values)
      : FValues(std::move(values)) {}
  ~TDObjIterator() override;
  bool Next();
  TStructVal* Current() const { return FCurrent; }
  std::int32_t Count() const { return FCount; }

 private:
  std::unique_ptr<TValsIteratorCustom> FValues;
  TStructVal* FCurrent = nullptr;
  std::unique_ptr<TStructVal> FOwned;  // the object the iterator opened
  std::int32_t FCount = 0;
};

}  // namespace kr
