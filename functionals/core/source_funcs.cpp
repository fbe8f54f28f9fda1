/*
 * Produces values for functional inputs without reading an attribute: from a typed constant, from
 * the session's user or from the super object. FillDecl and GetResultType describe a functional to
 * its users, and GetSourceValue makes the value for a given object and type. The constant lives in
 * parameter 1, so what SetParam accepts is what GetText and GetSourceValue later read. The address
 * classes look up their result type through the object's declaration and fall back on the
 * requested type.
 */
#include "functionals/core/source_funcs.h"

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/transactions/transactions.h"
#include "foundation/base/errors.h"
#include "foundation/base/utils.h"
#include "foundation/text/string_tools.h"
#include "metadata/constructor/standard_types.h"
#include "metadata/model/declaration.h"
#include "platform/codepage.h"
#include "platform/datetime.h"
#include "storage/base/packed_dates.h"

namespace kr {

namespace {

// The transaction's time inside a session that has one, else now.
plat::TDateTime Moment() {
  TSessionContext* ctx = CurrentSessionContext();
  // A session without a transaction, or with one that is not a TTransaction, also falls through to
  // the clock.
  if (ctx)
    if (auto* transaction = dynamic_cast<TTransaction*>(ctx->Transaction.get()))
      return transaction->GetTime();
  return plat::Now();
}

}  // namespace

// --- TAtomConstSourceFunc -------------------------------------------------------------------

void TAtomConstSourceFunc::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "Константное значение";
}

TType* TAtomConstSourceFunc::GetResultType(const TDeclaration& decl) const {
  return decl.Types->AtomicType();
}

std::string TAtomConstSourceFunc::GetText() const {
  // An unset parameter reads as an empty text, so GetSourceValue then works with an empty
  // constant.
  TAtomValue* value = GetParam(1);
  return value ? value->GetText() : std::string();
}

TAtomValue* TAtomConstSourceFunc::GetParam(int n) const {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  return TSourceFunc::GetParam(n);
}

void TAtomConstSourceFunc::SetParam(int n, std::unique_ptr<TAtomValue> value) {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  // Null passes on to the base; a value of another class is refused, because the constant is
  // handled as text throughout.
  if (value && !dynamic_cast<TAtomString*>(value.get())) RaiseUnexpectedBranch("Value is TAtomString");
  TSourceFunc::SetParam(n, std::move(value));
}

std::string TAtomConstSourceFunc::GetParamCaption(int n) const {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  return "значение";
}

std::unique_ptr<TAtomValue> TAtomConstSourceFunc::CreateParamValue(int n) const {
  if (n != 1) RaiseCaseOutOfRangeProc("index");
  return std::make_unique<TAtomString>();
}

std::unique_ptr<TCustomVal> TAtomConstSourceFunc::GetSourceValue(TStructVal& object, TType* type) {
  std::unique_ptr<TCustomVal> value = CreateValueForAttr(type, GetValuePhys());
  const std::string text = GetText();
  TAtomValue* atom = AtomOf(value.get());
  // Tested before the markers, so an external atom gets the bytes as typed: "*uid" is stored there
  // as four characters.
  if (auto* external = dynamic_cast<TAtomExternal*>(atom)) {
    external->SetBuffer(text.data(), text.size());
  } else if (atom && text == "*") {
    const TEventRec event = DateTimeToEvent(Moment());
    // For an atom of another class "*" is no marker, and the asterisk itself becomes the text.
    if (dynamic_cast<TAtomDate*>(atom) || dynamic_cast<TAtomTime*>(atom) ||
        dynamic_cast<TAtomEvent*>(atom))
      atom->DoSetEventRec(event);
    else
      atom->SetText(text);
  } else if (atom && text == "*uid") {
    // Compared exactly: "*UID", or a blank after the marker, is taken as plain text, unlike the
    // class name marker below.
    atom->SetText(NewGuidString());
  } else if (atom && plat::AnsiLowerCase(TrimBlanks(text)) == "*getclassname") {
    // An object without a type gives an empty name.
    atom->SetText(object.Type ? object.Type->Name : std::string());
  } else if (atom) {
    atom->SetText(text);
  } else {
    // The value holds no atom, so the text goes through the general TCustomVal routine.
    TCustomVal::SetText(value.get(), text);
  }
  return value;
}

// --- TAttrIDASourceFunc ---------------------------------------------------------------------

void TAttrIDASourceFunc::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "IDA атрибута (НЕ ИСПОЛЬЗОВАТЬ)";
}

// --- TSourceFunc_CurrentUserAddr ------------------------------------------------------------

void TSourceFunc_CurrentUserAddr::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "текущий пользователь";
}

TType* TSourceFunc_CurrentUserAddr::GetResultType(const TDeclaration& decl) const {
  return decl.Types->TypeByName(UserClassName);
}

std::unique_ptr<TCustomVal> TSourceFunc_CurrentUserAddr::GetSourceValue(TStructVal& object,
                                                                        TType* type) {
  TSessionContext* ctx = CurrentSessionContext();
  // Outside a session the user number is 0, and an address is still made from it.
  const std::uint32_t user = ctx ? ctx->User : 0;
  TDeclaration* decl = object.Type ? object.Type->Declaration : nullptr;
  // Without a type or declaration on the object the user class cannot be looked up, and the
  // caller's type is used instead.
  TType* resultType = decl ? GetResultType(*decl) : nullptr;
  return TAtomVal::CreateAtom(TAtomDataAddr::CreateID(user), resultType ? resultType : type);
}

// --- TSourceFunc_SuperObjectAddr ------------------------------------------------------------

void TSourceFunc_SuperObjectAddr::FillDecl(TSourceFuncDecl& decl) const {
  TSourceFunc::FillDecl(decl);
  decl.Caption = "Суперобъект";
}

TType* TSourceFunc_SuperObjectAddr::GetResultType(const TDeclaration& decl) const {
  return decl.Types->SuperclassType();
}

std::unique_ptr<TCustomVal> TSourceFunc_SuperObjectAddr::GetSourceValue(TStructVal& object,
                                                                         TType* type) {
  TDeclaration* decl = object.Type ? object.Type->Declaration : nullptr;
  TType* resultType = decl ? GetResultType(*decl) : nullptr;
  return TAtomVal::CreateAtom(TAtomDataAddr::CopyDataAddr(&SuperObjectAddr()),
                              resultType ? resultType : type);
}

}  // namespace kr
