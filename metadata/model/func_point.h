// Functionals as the declaration sees them, and the binding point.
//
// An attribute owns up to three functionals (initialising, calculating, limiting) and a socket up
// to two (outgoing, source). The functional classes themselves live in the functional registry;
// the declaration only needs their common base, a way to copy one, and the binding point through
// which a functional learns where it is bound and reaches the metadata it computes with.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/containers/root_object.h"

namespace kr {

class TAttr;
class TDeclaration;
class TSocket;
class TType;

// Which functional of an attribute a binding point or handler concerns (0: none; "fkNone" is
// the form kind's name, storage/forms/form_declarations.h).
inline constexpr std::uint8_t fkInit = 1;
inline constexpr std::uint8_t fkCalc = 2;
inline constexpr std::uint8_t fkLimit = 3;

class TFunctional : public TObject {
 public:
  TFunctional() = default;
  ~TFunctional() override = default;

  // The plain constructor of this object's own class: a new, default functional of the same
  // class. Descendants get it from TFunctionalClass below.
  virtual std::unique_ptr<TFunctional> NewInstance() const = 0;
  // The functional's class name.
  virtual void GetText(std::string& text) const;
  // Copies the source's settings; nothing in the base.
  virtual void CopyFrom(const TFunctional& source);
  // Usage flags of the functional class; 0 in the base.
  virtual std::uint32_t GetUsageFlags() const { return 0; }
  // A hidden class is not offered for new bindings but stays valid where already bound.
  virtual bool IsHidden() const { return false; }
  // Whether the functional is of this object's class or of a class descending from it; the
  // exact class only in the base (TFunctionalClass knows its descendants).
  virtual bool ClassHolds(const TFunctional& functional) const;
};

// Gives a functional class its plain constructor: `class TMyFunc : public
// TFunctionalClass<TMyFunc> {...}` (or with another functional base as the second argument).
template <class Derived, class Base = TFunctional>
class TFunctionalClass : public Base {
 public:
  using Base::Base;
  std::unique_ptr<TFunctional> NewInstance() const override {
    return std::make_unique<Derived>();
  }
  bool ClassHolds(const TFunctional& functional) const override {
    return dynamic_cast<const Derived*>(&functional) != nullptr;
  }
};

// "[nil]" for no functional, otherwise its GetText.
std::string FunctionalText(const TFunctional* functional);
// Nil for nil; otherwise a new object of the functional's class with its settings copied.
std::unique_ptr<TFunctional> CloneFunctional(const TFunctional* functional);

// Stores `functional` into an owning slot: the old one is freed, unless it is the same object,
// which is then kept as it is.
void SetOwnedFunctional(std::unique_ptr<TFunctional>& slot, TFunctional* functional);

// Where a functional is bound: the type it works for (which may descend from the attribute's
// type), the attribute, which functional of the attribute, and the element (0 the whole
// attribute). It owns nothing; descendants add their own data.
class TFuncPnt : public TObject {
 public:
  TFuncPnt() = default;
  TFuncPnt(TType* owner, TAttr* attr, std::uint8_t funcKind, std::int32_t param);
  ~TFuncPnt() override = default;

  void Init(TType* owner, TAttr* attr, std::uint8_t funcKind, std::int32_t param);
  // Kind and element come from the socket's FuncKind and Element.
  void InitFromSocket(TType* owner, TAttr* attr, const TSocket& socket);
  void SetFuncKind(std::uint8_t kind) { FFuncKind = kind; }

  TType* Owner() const { return FOwner; }
  TAttr* GetAttr() const { return FAttr; }
  std::int32_t GetParam() const { return FParam; }
  std::uint8_t FuncKind() const { return FFuncKind; }
  // The attribute's declaration; nil without an attribute.
  TDeclaration* Declaration() const;
  // The attribute's functional of this point's kind; nil for kind 0 or 4 or without an
  // attribute; a kind above 4 raises "AInFuncKind".
  TFunctional* Functional() const;

  // Properties of the attribute. Without an attribute they raise "Точка привязки без атрибута".
  std::uint8_t ValPhys() const;
  std::uint8_t ValMethod() const;
  std::uint8_t ElementKind() const;
  bool IsInterval() const;
  std::uint16_t Exactness() const;
  std::uint8_t ExactnessUnit() const;
  std::uint8_t KeyPhys() const;
  TType* KeyType() const;
  TType* ValueType() const;
  TType* DeclaredType() const;
  std::int32_t ElementCount() const;
  std::string IOMask() const;

  // Standard types of the attribute's declaration.
  TType* RootType() const;
  TType* AtomicType() const;
  TType* EnumType() const;
  TType* LogicType() const;
  TType* OperationType() const;
  TType* UnboundedType() const;
  TType* StringType() const;
  TType* DateType() const;
  TType* TimeType() const;
  TType* EventType() const;
  TType* NumericType() const;
  TType* NumberType() const;
  TType* AttributeType() const;
  TType* YearsType() const;
  TType* MonthsType() const;
  TType* HoursType() const;
  TType* MinutesType() const;
  TType* SecondsType() const;
  TType* ClassRootType() const;
  TType* StandardClassType() const;

 private:
  const TAttr& AttrRef() const;

  TType* FOwner = nullptr;
  TAttr* FAttr = nullptr;
  std::uint8_t FFuncKind = 0;
  std::int32_t FParam = 0;
};

}  // namespace kr
