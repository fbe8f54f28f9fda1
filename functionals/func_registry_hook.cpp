/*
 * Answers the metadata's questions about functionals from their stored bindings. Creation goes to
 * the manager by stored class name, and the readers build the binding of the given functional anew
 * on each call. Parameter numbers start at 1.
 */
#include "functionals/func_registry_hook.h"

#include "functionals/func_binding.h"

namespace kr {

std::unique_ptr<TFunctional> TFuncManagerRegistry::CreateFunctional(std::string_view key,
                                                                    std::uint8_t listKind) const {
  return CreateForStoredName(listKind, key, FManager);
}

std::string TFuncManagerRegistry::KeyOf(const TFunctional& functional) const {
  return FuncBindingOf(functional).ClassName;
}

int TFuncManagerRegistry::ParamCount(const TFunctional& functional) const {
  return static_cast<int>(FuncBindingOf(functional).ParamTexts.size());
}

std::string TFuncManagerRegistry::ParamText(const TFunctional& functional, int index) const {
  const TFuncBinding binding = FuncBindingOf(functional);
  // With two texts, indexes 1 and 2 read entries 0 and 1; 0 and 3 give an empty string.
  if (index < 1 || static_cast<std::size_t>(index) > binding.ParamTexts.size()) return std::string();
  return binding.ParamTexts[index - 1];
}

void TFuncManagerRegistry::SetParamText(TFunctional& functional, int index, std::string_view text) const {
  // A functional that is not a TFuncEx is left unchanged, without an error.
  if (auto* func = dynamic_cast<TFuncEx*>(&functional)) SetStoredParamText(*func, index, text);
}

void InstallFunctionalRegistry() {
  static const TFuncManagerRegistry registry(FuncManager());
  SetFunctionalRegistry(&registry);
}

}  // namespace kr
