// The incoming declarations of the registry as the declaration tests read them.
#pragma once

#include <stdexcept>
#include <string>

#include "functionals/func_manager.h"

namespace kr::test {

// The registered declaration of the incoming class; a class not registered raises.
inline const TInFuncDecl& InDeclOf(const char* className) {
  const int position = FuncManager().IndexOfClassName(className, fmkIncoming);
  const auto* decl = dynamic_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(position));
  if (!decl) throw std::runtime_error(className);
  return *decl;
}

// Flags of an input as letters: S several sources, 3 and 4 the chain options, L active link,
// R reverse allowed.
inline std::string InputFlagsOf(const TInParam& param) {
  std::string flags;
  if (param.SeveralSources) flags += 'S';
  if (param.ChainOption3) flags += '3';
  if (param.ChainOption4) flags += '4';
  if (param.ActiveLink) flags += 'L';
  if (param.ReverseAllowed) flags += 'R';
  return flags;
}

}  // namespace kr::test
