// Source functionals: a value for an input of an incoming functional from a socket that has no
// source attribute, made from the context alone: a constant typed into the binding, the current
// user, or the super object.
#pragma once

#include <memory>
#include <string>

#include "functionals/core/func_kinds.h"

namespace kr {

// The constant: parameter 1 "значение" holds its text. "*" gives the moment (the transaction's
// time inside one, else now) to a date, time or event; "*uid" a new GUID text; "*getclassname"
// (in any case, blanks around) the name of the object's type; anything else is parsed as the
// value's own text.
class TAtomConstSourceFunc : public TSourceFunc {
 public:
  KR_CLASS(TAtomConstSourceFunc, TSourceFunc)

  void FillDecl(TSourceFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> GetSourceValue(TStructVal& object, TType* type) override;
  // The atomic types (standard type 2).
  TType* GetResultType(const TDeclaration& decl) const override;
  // The constant's text; it is also the functional's text in the designer.
  std::string GetText() const;
  void GetText(std::string& text) const override { text = GetText(); }

  // One parameter; any other number raises "CASE OUT OF RANGE: index".
  int GetParamCount() const override { return 1; }
  TAtomValue* GetParam(int n) const override;
  void SetParam(int n, std::unique_ptr<TAtomValue> value) override;
  std::string GetParamCaption(int n) const override;
  std::unique_ptr<TAtomValue> CreateParamValue(int n) const override;
};

// The attribute number: never offered, and asking it for a value is an abstract call.
class TAttrIDASourceFunc : public TSourceFunc {
 public:
  KR_CLASS(TAttrIDASourceFunc, TSourceFunc)
  void FillDecl(TSourceFuncDecl& decl) const override;
  bool IsHidden() const override { return true; }
};

// The object address of the session's current user.
class TSourceFunc_CurrentUserAddr : public TSourceFunc {
 public:
  KR_CLASS(TSourceFunc_CurrentUserAddr, TSourceFunc)
  void FillDecl(TSourceFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> GetSourceValue(TStructVal& object, TType* type) override;
  // The user class.
  TType* GetResultType(const TDeclaration& decl) const override;
  std::string GetText() const { return "текущий пользователь"; }
  void GetText(std::string& text) const override { text = GetText(); }
};

// The super object's address.
class TSourceFunc_SuperObjectAddr : public TSourceFunc {
 public:
  KR_CLASS(TSourceFunc_SuperObjectAddr, TSourceFunc)
  void FillDecl(TSourceFuncDecl& decl) const override;
  std::unique_ptr<TCustomVal> GetSourceValue(TStructVal& object, TType* type) override;
  // The superclass (standard type 30).
  TType* GetResultType(const TDeclaration& decl) const override;
  std::string GetText() const { return "суперобъект"; }
  void GetText(std::string& text) const override { text = GetText(); }
};

}  // namespace kr
