// The three kinds of functional and their common bases: incoming (computed on write, with the
// limit functionals beside them), outgoing (computed on read) and source (a value from the
// context alone). Each kind base makes its kind's declaration record; FillDecl fills it, every
// override first calling its parent's.
//
// The generic bases TIncomingFunc, TOutgoingFunc and TSourceFunc are registered like any class
// and also serve as placeholders for stored bindings whose class is not registered.
#pragma once

#include <memory>

#include "functionals/func_ex.h"

namespace kr {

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

  // The incoming declaration of the functional; nil while it has none.
  const TInFuncDecl* GetInDecl() const;
};

class TCalcIncomingFunc : public TIncomingFunc {
 public:
  KR_CLASS(TCalcIncomingFunc, TIncomingFunc)
};

// Computes one value.
class TAtomIncomingFunc : public TCalcIncomingFunc {
 public:
  KR_CLASS(TAtomIncomingFunc, TCalcIncomingFunc)
};

// Computes a list attribute.
class TListIncomingFunc : public TCalcIncomingFunc {
 public:
  KR_CLASS(TListIncomingFunc, TCalcIncomingFunc)
};

// Checks a write instead of computing one.
class TLimitIncomingFunc : public TIncomingFunc {
 public:
  KR_CLASS(TLimitIncomingFunc, TIncomingFunc)
};

class TStdLimitIncomingFunc : public TLimitIncomingFunc {
 public:
  KR_CLASS(TStdLimitIncomingFunc, TLimitIncomingFunc)
};

class TOutgoingFunc : public TFuncEx {
 public:
  KR_CLASS(TOutgoingFunc, TFuncEx)

  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom исходящий функционал", hint and short caption the same, SourceType 1, every
  // flag 0.
  virtual void FillDecl(TOutFuncDecl& decl) const;

  const TOutFuncDecl* GetOutDecl() const;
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
};

// Reads an array element: Shapes 104.
class TArrayAtomOutgoingFunc : public TOutgoingFunc {
 public:
  KR_CLASS(TArrayAtomOutgoingFunc, TOutgoingFunc)
  void FillDecl(TOutFuncDecl& decl) const override;
};

class TSourceFunc : public TFuncEx {
 public:
  KR_CLASS(TSourceFunc, TFuncEx)

  std::unique_ptr<TFuncDecl> CreateDecl() const override;
  // Caption "Custom Source Function".
  virtual void FillDecl(TSourceFuncDecl& decl) const;
};

}  // namespace kr
