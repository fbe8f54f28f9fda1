/*
 * Builds the declaration records of the three kinds of functional and sets their default values.
 * CreateDecl makes the record of its kind and runs the virtual FillDecl on it, so an override in a
 * derived class shapes the record without replacing CreateDecl. The getters go the other way, from
 * a functional to the declaration attached to it, seen as its own kind.
 */
#include "functionals/func_kinds.h"

namespace kr {

// --- Incoming -------------------------------------------------------------------------------

std::unique_ptr<TFuncDecl> TIncomingFunc::CreateDecl() const {
  auto decl = std::make_unique<TInFuncDecl>();
  FillDecl(*decl);
  // Set after FillDecl, so no override can leave another class in the record.
  decl->FuncClass = &ClassType();
  return decl;
}

void TIncomingFunc::FillDecl(TInFuncDecl& decl) const {
  decl.Caption = "Custom входящий функционал";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.IconKey.clear();
  decl.FixedType = 0;
  decl.Shapes = shAnything;
  decl.DeletionHandler = 0;
}

bool TIncomingFunc::AcceptsSocketType(const TFuncPnt&) const { return false; }

const TInFuncDecl* TIncomingFunc::GetInDecl() const {
  // The cast gives nil both for a functional without a declaration and for one holding a record of
  // another kind, so callers must test the result.
  return dynamic_cast<const TInFuncDecl*>(Decl);
}

// --- Outgoing -------------------------------------------------------------------------------

std::unique_ptr<TFuncDecl> TOutgoingFunc::CreateDecl() const {
  auto decl = std::make_unique<TOutFuncDecl>();
  FillDecl(*decl);
  decl->FuncClass = &ClassType();
  return decl;
}

void TOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  decl.Caption = "Custom исходящий функционал";
  decl.Hint = decl.Caption;
  decl.ShortCaption = decl.Caption;
  decl.SourceType = 1;
  decl.IterativeMemory = 0;
  decl.ListTransport = 0;
  decl.WholeValue = 0;
  decl.Shapes = 0;
  decl.KeyedResult = 0;
  decl.ReverseAllowed = 0;
  decl.FarParamMode = 0;
  decl.NearParamMode = 0;
  decl.NearParam2Mode = 0;
  decl.ReverseAsState = 0;
}

const TOutFuncDecl* TOutgoingFunc::GetOutDecl() const {
  return dynamic_cast<const TOutFuncDecl*>(Decl);
}

void TAtomOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  // Must follow the parent call, which sets Shapes to 0; in the other order the mask would be
  // lost.
  decl.Shapes = shSingleAny;
}

void TListOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.Shapes = shListAny;
}

void TArrayAtomOutgoingFunc::FillDecl(TOutFuncDecl& decl) const {
  TOutgoingFunc::FillDecl(decl);
  decl.Shapes = shArrayElem;
}

// --- Source ---------------------------------------------------------------------------------

std::unique_ptr<TFuncDecl> TSourceFunc::CreateDecl() const {
  auto decl = std::make_unique<TSourceFuncDecl>();
  FillDecl(*decl);
  decl->FuncClass = &ClassType();
  return decl;
}

void TSourceFunc::FillDecl(TSourceFuncDecl& decl) const { decl.Caption = "Custom Source Function"; }

}  // namespace kr
