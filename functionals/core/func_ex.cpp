/*
 * Builds the records that describe functionals and manages the parameter values each functional
 * object holds. A declaration gets its number when it is added to a list, and that number later
 * serves as the key by which functionals of one kind are compared. Parameter values sit in slots
 * that grow on demand: construction fills them through SetParamValue, and copying assigns into
 * held values or replaces empty slots. Methods that every concrete class with parameters has to
 * supply raise an error in the base.
 */
#include "functionals/core/func_ex.h"

#include "foundation/base/errors.h"
#include "functionals/core/func_kinds.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

// --- Inputs ---------------------------------------------------------------------------------

int TInParamList::Add(std::unique_ptr<TInParam> param) {
  // The plain pointer is taken first because release leaves param empty, while Index can be set
  // only once the list has given the position.
  TInParam* item = param.get();
  int position = FItems.Add(param.release());
  item->Index = position;
  return position;
}

TInParam* AddParam(TInParamList& list, std::string_view caption, std::string_view hint,
                   bool severalSources, bool listParam, int* index) {
  auto param = std::make_unique<TInParam>();
  param->Caption = caption;
  param->Hint = hint;
  param->SeveralSources = severalSources ? 1 : 0;
  param->ListParam = listParam ? 1 : 0;
  TInParam* item = param.get();
  int position = list.Add(std::move(param));
  if (index) *index = position;
  return item;
}

TInParam* AddInput(TInParamList& list, std::string_view caption, std::string_view hint,
                   unsigned flags) {
  // ListParam is always 0 here. Flags 9 (ipSeveral + ipLink) set SeveralSources and ActiveLink to
  // 1 and the other three to 0.
  TInParam* param = AddParam(list, caption, hint, (flags & ipSeveral) != 0, false);
  param->ChainOption3 = (flags & ipChain3) ? 1 : 0;
  param->ChainOption4 = (flags & ipChain4) ? 1 : 0;
  param->ActiveLink = (flags & ipLink) ? 1 : 0;
  param->ReverseAllowed = (flags & ipReverse) ? 1 : 0;
  return param;
}

void SetInDeclTexts(TInFuncDecl& decl, std::string_view caption, std::string_view shortCaption,
                    std::string_view icon, std::string_view hint, std::uint8_t fixedType,
                    std::uint8_t shapes) {
  decl.Caption = caption;
  decl.ShortCaption = shortCaption;
  decl.IconKey = icon;
  decl.Hint = hint;
  decl.FixedType = fixedType;
  decl.Shapes = shapes;
}

// --- Declarations ---------------------------------------------------------------------------

TFuncDecl::TFuncDecl() = default;
TFuncDecl::~TFuncDecl() = default;

void TFuncDecl::SetPrototype(std::unique_ptr<TFuncEx> prototype) {
  FPrototype = std::move(prototype);
}

TInFuncDecl::TInFuncDecl() : Params(std::make_unique<TInParamList>()) {}
TInFuncDecl::~TInFuncDecl() = default;

// A failed fixed-type test is not final: the prototype is still asked. Without a prototype, or
// with one that is not an incoming functional, the answer is then false.
bool TInFuncDecl::IsApplicable(const TFuncPnt& point) const {
  if (FixedType != 0) {
    TDeclaration* declaration = point.Declaration();
    TType* valueType = point.GetAttr() ? point.ValueType() : nullptr;
    TType* fixed = declaration && declaration->Types->HasIDT(FixedType)
                       ? declaration->TypeByIDT(FixedType)
                       : nullptr;
    if (valueType && fixed && valueType->ISA(fixed)) return true;
  }
  const auto* incoming = dynamic_cast<const TIncomingFunc*>(Prototype());
  return incoming && incoming->AcceptsSocketType(point);
}

int TFuncDelcList::Add(std::unique_ptr<TFuncDecl> decl) {
  TFuncDecl* item = decl.get();
  int position = FItems.Add(decl.release());
  // A reserved position uses up a number too: after a record at 1 and an empty slot at 2, the next
  // record gets Index 3.
  if (item) item->Index = position;
  return position;
}

// --- TFuncEx --------------------------------------------------------------------------------

TFuncEx::TFuncEx() = default;
TFuncEx::~TFuncEx() = default;

std::string TFuncEx::KeptParamText() const {
  std::string text;
  for (std::size_t i = 0; i < KeptParams.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += KeptParams[i];
  }
  return text;
}

// Decl stays null in the new object; CopyFrom brings it over, or the caller sets it.
std::unique_ptr<TFunctional> TFuncEx::NewInstance() const {
  std::unique_ptr<TFuncEx> copy = ClassType().CreateAs<TFuncEx>();
  copy->AfterConstruction();
  return copy;
}

void TFuncEx::CopyFrom(const TFunctional& source) {
  TFunctional::CopyFrom(source);
  const auto* from = dynamic_cast<const TFuncEx*>(&source);
  if (!from) RaiseInvalidCast();
  if (from == this) return;
  Decl = from->Decl;
  // The count is this object's own. If it has 3 parameters and the source has 2, the third is
  // handled as having no source value.
  const int count = GetParamCount();
  for (int n = 1; n <= count; ++n) {
    const TAtomValue* value = n <= from->GetParamCount() ? from->GetParam(n) : nullptr;
    TAtomValue* own = GetParam(n);
    if (own && value) {
      // Assigning keeps the held object, so pointers obtained from GetParam stay valid; the other
      // branch replaces the object in the slot.
      own->Assign(*value);
    } else {
      SetParam(n, TAtomValue::Copy(value));
    }
  }
  KeptClassName = from->KeptClassName;
  KeptParams = from->KeptParams;
}

TAtomValue* TFuncEx::GetParam(int n) const {
  if (n < 1 || n > GetParamCount()) RaiseCaseOutOfRange("Param");
  // The slots may be fewer than the parameters, since SetParam adds them as needed; a valid n
  // without a slot gives null.
  return static_cast<std::size_t>(n) <= FParams.size() ? FParams[n - 1].get() : nullptr;
}

void TFuncEx::SetParam(int n, std::unique_ptr<TAtomValue> value) {
  if (n < 1 || n > GetParamCount()) RaiseCaseOutOfRange("Param");
  // Setting parameter 3 first makes three slots, with 1 and 2 null.
  if (FParams.size() < static_cast<std::size_t>(n)) FParams.resize(n);
  FParams[n - 1] = std::move(value);
}

std::string TFuncEx::GetParamCaption(int) const { RaiseError("вызов абстрактной функции"); }

std::string TFuncEx::GetParamDomainText(int) const {
  return "Разработчик не утрудился написанием ОДЗ";
}

bool TFuncEx::CanSetParam(int, const TAtomValue*) const { return true; }

std::unique_ptr<TAtomValue> TFuncEx::CreateParamValue(int) const {
  RaiseError("вызов абстрактной функции");
}

void TFuncEx::Prepare(const TFuncPnt&) {}

void TFuncEx::SetParamValue(int n, std::unique_ptr<TAtomValue> value) {
  // The value is freed on every path that does not store it, errors included.
  if (!CanSetParam(n, value.get())) RaiseError("значение не может быть установлено свойтсву");
  TAtomValue* own = GetParam(n);
  if (own && value) {
    own->Assign(*value);
  } else if (own) {
    // No value offered for a held one: the held value becomes unset.
    own->Clear();
  } else {
    SetParam(n, std::move(value));
  }
}

// This cannot be done in the constructor: GetParamCount and CreateParamValue are virtual, and
// during base construction the calls would not reach the derived class.
void TFuncEx::AfterConstruction() {
  const int count = GetParamCount();
  for (int n = 1; n <= count; ++n) SetParamValue(n, CreateParamValue(n));
}

std::string TFuncEx::StoredClassName() const {
  return IsPlaceholder() ? KeptClassName : ClassType().ClassName();
}

// --- Declaration keys -----------------------------------------------------------------------

std::int32_t TFuncEx::FunctionalDeclKey(const TFunctional* functional) {
  const auto* func = dynamic_cast<const TFuncEx*>(functional);
  return func && func->Decl ? func->Decl->Index : 0;
}

bool TFuncEx::FunctionalHasDeclKey(std::int32_t key, const TFunctional* functional) {
  if (key == 0 && !functional) return true;
  if (key == 0 || !functional) return false;
  // A functional without a declaration gives 0 here, which never equals the key, as key 0 has
  // already been answered above.
  return FunctionalDeclKey(functional) == key;
}

bool TFuncEx::SameFunctional(const TFunctional* a, const TFunctional* b) {
  if (!a && !b) return true;
  if (!a || !b) return false;
  return FunctionalDeclKey(a) == FunctionalDeclKey(b);
}

}  // namespace kr
