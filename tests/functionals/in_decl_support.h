// The incoming declarations of the registry as the declaration tests read them.
#pragma once

#include <stdexcept>

#include "functionals/registry/func_manager.h"

namespace kr::test {

// The registered declaration of the incoming class; a class not registered raises.
inline const TInFuncDecl& InDeclOf(const char* className) {
  const int position = FuncManager().IndexOfClassName(className, fmkIncoming);
  const auto* decl = dynamic_cast<const TInFuncDecl*>(FuncManager().InFuncDecls().GetDecl(position));
  if (!decl) throw std::runtime_error(className);
  return *decl;
}

}  // namespace kr::test
