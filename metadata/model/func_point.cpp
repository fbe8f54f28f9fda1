/*
 * Supplies the default behaviour of functionals, clones and stores them, and lets a binding point
 * answer questions about its attribute. A point holds bare pointers and caches nothing, so its
 * answers are read from the attribute at the time of the call, and the attribute must still exist
 * then. Attribute properties pass through one check that raises when no attribute is bound, while
 * the declaration and the standard types come back nil instead.
 */
#include "metadata/model/func_point.h"

#include <typeinfo>

#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_socket.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

// --- TFunctional ----------------------------------------------------------------------------

void TFunctional::GetText(std::string& text) const { text = ClassNameOf(this); }

// A class with settings must override this, or CloneFunctional returns a default object without
// them.
void TFunctional::CopyFrom(const TFunctional&) {}

bool TFunctional::ClassHolds(const TFunctional& functional) const {
  return typeid(*this) == typeid(functional);
}

std::string FunctionalText(const TFunctional* functional) {
  if (!functional) return "[nil]";
  std::string text;
  functional->GetText(text);
  return text;
}

std::unique_ptr<TFunctional> CloneFunctional(const TFunctional* functional) {
  if (!functional) return nullptr;
  // The virtual call picks the class, so the caller needs only the base pointer. A class that
  // inherits NewInstance unchanged is cloned as the ancestor that defined it.
  std::unique_ptr<TFunctional> copy = functional->NewInstance();
  copy->CopyFrom(*functional);
  return copy;
}

void SetOwnedFunctional(std::unique_ptr<TFunctional>& slot, TFunctional* functional) {
  // Resetting the slot to the pointer it already holds would free the object and leave the slot
  // dangling.
  if (slot.get() == functional) return;
  slot.reset(functional);
}

// --- TFuncPnt -------------------------------------------------------------------------------

TFuncPnt::TFuncPnt(TType* owner, TAttr* attr, std::uint8_t funcKind, std::int32_t param) {
  Init(owner, attr, funcKind, param);
}

// Nothing is checked here: a kind above 4 is stored and raises only when Functional is called.
void TFuncPnt::Init(TType* owner, TAttr* attr, std::uint8_t funcKind, std::int32_t param) {
  FOwner = owner;
  FAttr = attr;
  FFuncKind = funcKind;
  FParam = param;
}

// The two numbers are copied, so later changes to the socket do not reach the point.
void TFuncPnt::InitFromSocket(TType* owner, TAttr* attr, const TSocket& socket) {
  Init(owner, attr, socket.FuncKind, socket.Element);
}

TDeclaration* TFuncPnt::Declaration() const { return FAttr ? FAttr->Declaration : nullptr; }

TFunctional* TFuncPnt::Functional() const {
  if (!FAttr) {
    // The kind is still checked, so a bad kind is reported whether or not the point is bound.
    if (FFuncKind > 4) RaiseCaseOutOfRangeProc("AInFuncKind");
    return nullptr;
  }
  return FAttr->GetInFunc(FFuncKind);
}

const TAttr& TFuncPnt::AttrRef() const {
  if (!FAttr) RaiseError("Точка привязки без атрибута");
  return *FAttr;
}

std::uint8_t TFuncPnt::ValPhys() const { return AttrRef().Physic; }
std::uint8_t TFuncPnt::ValMethod() const { return AttrRef().ValMethod(); }
std::uint8_t TFuncPnt::ElementKind() const { return AttrRef().ElementKind(); }
bool TFuncPnt::IsInterval() const { return AttrRef().IsInterval(); }
std::uint16_t TFuncPnt::Exactness() const {
  return static_cast<std::uint16_t>(AttrRef().Exactness);
}
// Keeps the low byte of Exactness: 0x0203 gives 0x03.
std::uint8_t TFuncPnt::ExactnessUnit() const { return static_cast<std::uint8_t>(Exactness()); }
std::uint8_t TFuncPnt::KeyPhys() const { return AttrRef().KeyComplex; }
TType* TFuncPnt::KeyType() const { return AttrRef().KeyType; }
TType* TFuncPnt::ValueType() const { return AttrRef().ValueType(); }
TType* TFuncPnt::DeclaredType() const { return AttrRef().AType; }
std::int32_t TFuncPnt::ElementCount() const { return AttrRef().ElementCount; }
std::string TFuncPnt::IOMask() const { return AttrRef().IOMask; }

// Standard types: nil while the point has no attribute or the attribute no declaration.
#define KR_FUNCPNT_STD_TYPE(Name)                          \
  TType* TFuncPnt::Name() const {                          \
    TDeclaration* declaration = Declaration();             \
    return declaration ? declaration->Types->Name() : nullptr; \
  }
// Each name must exist both here and in TTypes. The last two are also nil when the declaration has
// fewer than 29 or 31 types.
KR_FUNCPNT_STD_TYPE(RootType)
KR_FUNCPNT_STD_TYPE(AtomicType)
KR_FUNCPNT_STD_TYPE(EnumType)
KR_FUNCPNT_STD_TYPE(LogicType)
KR_FUNCPNT_STD_TYPE(OperationType)
KR_FUNCPNT_STD_TYPE(UnboundedType)
KR_FUNCPNT_STD_TYPE(StringType)
KR_FUNCPNT_STD_TYPE(DateType)
KR_FUNCPNT_STD_TYPE(TimeType)
KR_FUNCPNT_STD_TYPE(EventType)
KR_FUNCPNT_STD_TYPE(NumericType)
KR_FUNCPNT_STD_TYPE(NumberType)
KR_FUNCPNT_STD_TYPE(AttributeType)
KR_FUNCPNT_STD_TYPE(YearsType)
KR_FUNCPNT_STD_TYPE(MonthsType)
KR_FUNCPNT_STD_TYPE(HoursType)
KR_FUNCPNT_STD_TYPE(MinutesType)
KR_FUNCPNT_STD_TYPE(SecondsType)
KR_FUNCPNT_STD_TYPE(ClassRootType)
KR_FUNCPNT_STD_TYPE(StandardClassType)
#undef KR_FUNCPNT_STD_TYPE

}  // namespace kr
