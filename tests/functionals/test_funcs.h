// Functional classes with parameter values, for the framework and stored-form tests, and a
// registry of them; the flags of a declared input as letters.
#pragma once

#include <memory>
#include <string>

#include "functionals/core/func_kinds.h"
#include "functionals/registry/func_manager.h"

namespace kr::test {

// Two parameters: 1 a text ("Имя"), 2 a number ("Число"). Refuses the text "запрещено".
class TTestCalcFunc : public TAtomIncomingFunc {
 public:
  KR_CLASS(TTestCalcFunc, TAtomIncomingFunc)

  int GetParamCount() const override { return 2; }
  std::string GetParamCaption(int n) const override { return n == 1 ? "Имя" : "Число"; }
  std::unique_ptr<TAtomValue> CreateParamValue(int n) const override {
    if (n == 1) return std::make_unique<TAtomString>();
    return std::make_unique<TAtomFloat>();
  }
  bool CanSetParam(int n, const TAtomValue* value) const override {
    return !(n == 1 && value && value->GetText() == "запрещено");
  }
  void FillDecl(TInFuncDecl& decl) const override {
    TAtomIncomingFunc::FillDecl(decl);
    decl.Caption = "Тестовый";
    decl.FixedType = 15;
    decl.Shapes = 172;
    AddParam(*decl.Params, "Вход", "первый вход", false, false)->ReverseAllowed = 1;
  }
  bool AcceptsSocketType(const TFuncPnt&) const override { return Accepts; }

  static inline bool Accepts = false;
};

// One logic parameter.
class TTestOutFunc : public TAtomOutgoingFunc {
 public:
  KR_CLASS(TTestOutFunc, TAtomOutgoingFunc)

  int GetParamCount() const override { return 1; }
  std::string GetParamCaption(int) const override { return "Флаг"; }
  std::unique_ptr<TAtomValue> CreateParamValue(int) const override {
    return std::make_unique<TAtomLogic>();
  }
};

// One text parameter.
class TTestSourceFunc : public TSourceFunc {
 public:
  KR_CLASS(TTestSourceFunc, TSourceFunc)

  int GetParamCount() const override { return 1; }
  std::string GetParamCaption(int) const override { return "значение"; }
  std::unique_ptr<TAtomValue> CreateParamValue(int) const override {
    return std::make_unique<TAtomString>();
  }
};

// Declares a parameter but does not say what value it takes.
class TNoValueFunc : public TAtomIncomingFunc {
 public:
  KR_CLASS(TNoValueFunc, TAtomIncomingFunc)
  int GetParamCount() const override { return 1; }
};

// Incoming: 1 TIncomingFunc, 2 TTestCalcFunc; outgoing: 1 TOutgoingFunc, 2 TTestOutFunc;
// source: 1 TSourceFunc, 2 TTestSourceFunc.
inline const TFuncManager& TestFuncManager() {
  static const TFuncManager manager({&TIncomingFunc::ClassInfo(), &TTestCalcFunc::ClassInfo()},
                                    {&TOutgoingFunc::ClassInfo(), &TTestOutFunc::ClassInfo()},
                                    {&TSourceFunc::ClassInfo(), &TTestSourceFunc::ClassInfo()});
  return manager;
}

// Flags of an input as letters: S several sources, 3 and 4 the chain options, L active link,
// R reverse allowed.
inline std::string FlagsOf(const TInParam& param) {
  std::string flags;
  if (param.SeveralSources) flags += 'S';
  if (param.ChainOption3) flags += '3';
  if (param.ChainOption4) flags += '4';
  if (param.ActiveLink) flags += 'L';
  if (param.ReverseAllowed) flags += 'R';
  return flags;
}

}  // namespace kr::test
