/*
 * Passes questions about functional declarations to one process-wide hook and answers them with
 * defaults when none is installed. Each query loads the atomic pointer once into a local, so the
 * null test and the call use the same object even if the hook is replaced in between. The hook is
 * not owned and must outlive the calls in progress.
 */
#include "metadata/virtual_meta_funcs.h"

#include <atomic>

namespace kr {

namespace {
std::atomic<const TFunctionalDeclInfo*> gInfo{nullptr};
}  // namespace

TFunctionalDeclInfo::~TFunctionalDeclInfo() = default;

void SetFunctionalDeclInfo(const TFunctionalDeclInfo* info) { gInfo.store(info); }
const TFunctionalDeclInfo* FunctionalDeclInfo() { return gInfo.load(); }

std::string OutFuncKeyOf(std::int32_t index) {
  const TFunctionalDeclInfo* info = FunctionalDeclInfo();
  // Indexes start at 1, so zero and negative ones give the empty key without asking the hook.
  return info && index > 0 ? info->OutFuncKey(index) : std::string();
}

std::int32_t OutFuncIndexOf(std::string_view key) {
  const TFunctionalDeclInfo* info = FunctionalDeclInfo();
  return info && !key.empty() ? info->OutFuncIndex(key) : 0;
}

TOutFuncMarks OutFuncMarksOf(std::string_view key) {
  const TFunctionalDeclInfo* info = FunctionalDeclInfo();
  return info && !key.empty() ? info->OutFuncMarks(key) : TOutFuncMarks{};
}

std::string EqualityOutFuncKeyOf(bool isList) {
  const TFunctionalDeclInfo* info = FunctionalDeclInfo();
  return info ? info->EqualityOutFuncKey(isList) : std::string();
}

TInParamMarks InParamMarksOf(const TFunctional* functional, std::int32_t paramNo) {
  const TFunctionalDeclInfo* info = FunctionalDeclInfo();
  return info && functional ? info->InParamMarks(*functional, paramNo) : TInParamMarks{};
}

bool FunctionalApplicable(const TFunctional& functional, const TFuncPnt& point) {
  const TFunctionalDeclInfo* info = FunctionalDeclInfo();
  // A missing hook means yes here, while the key lookups fall back to an empty key or 0.
  return !info || info->IsApplicable(functional, point);
}

bool TypeSupportsIntervals(const TDeclaration& declaration, std::int32_t idt) {
  const TFunctionalDeclInfo* info = FunctionalDeclInfo();
  return !info || info->SupportsIntervals(declaration, idt);
}

}  // namespace kr
