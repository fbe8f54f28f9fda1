// The functional registry as the metadata sees it: the metadata reads and writes the bindings of
// its sockets and attributes through this hook, because it lies below the functionals.
#pragma once

#include "functionals/func_manager.h"
#include "metadata/prop_records.h"

namespace kr {

class TFuncManagerRegistry final : public TFunctionalRegistry {
 public:
  explicit TFuncManagerRegistry(const TFuncManager& manager) : FManager(manager) {}

  std::unique_ptr<TFunctional> CreateFunctional(std::string_view key, std::uint8_t listKind) const override;
  std::string KeyOf(const TFunctional& functional) const override;
  int ParamCount(const TFunctional& functional) const override;
  std::string ParamText(const TFunctional& functional, int index) const override;
  void SetParamText(TFunctional& functional, int index, std::string_view text) const override;

 private:
  const TFuncManager& FManager;
};

// Installs the registry of FuncManager() for the metadata; called at start, before any metadata
// is read. Calling it again changes nothing.
void InstallFunctionalRegistry();

}  // namespace kr
