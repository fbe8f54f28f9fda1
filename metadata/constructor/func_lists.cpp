#include "metadata/constructor/func_lists.h"

#include <cstdint>
#include <vector>

#include "metadata/alteration/struct_alteration_hook.h"
#include "metadata/constructor/meta_constructor.h"
#include "metadata/entities/virtual_meta_funcs.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_physics.h"
#include "platform/list.h"

namespace kr {

namespace {

// Usage flags that keep an incoming class out of the offers when flagged ones are excluded.
constexpr std::uint32_t kExcludedUsageFlags = 1 | 4;

// The list's own index error for a position outside 1..count.
void CheckPosition(std::int32_t index, std::int32_t count) {
  if (index < 1 || index > count) plat::TList::Error(plat::TList::SListIndexError, index);
}

}  // namespace

std::vector<std::int32_t> TFuncLists::ListInFuncs(const TFuncPnt& point, bool limiting) const {
  std::vector<std::int32_t> list;
  const bool decls = HasFunctionalDecls();
  if (!decls) return list;
  const std::int32_t count = FuncCatalogue().InFuncDeclCount();
  for (std::int32_t index = 1; index <= count; ++index) {
    const TFuncCatalogue::TInFuncDeclInfo info = FuncCatalogue().InFuncDeclInfo(index);
    if (!info.Known || info.Limiting != limiting) continue;
    if (IsInFuncApplicable(point, index, false, true)) list.push_back(index);
  }
  return list;
}

bool TFuncLists::IsInFuncApplicable(const TFuncPnt& point, std::int32_t index, bool allowExcluded,
                                    bool excludeFlagged) const {
  const bool decls = HasFunctionalDecls();
  // Without a registry the list is empty and every position is outside it.
  CheckPosition(index, decls ? FuncCatalogue().InFuncDeclCount() : 0);
  const TFuncCatalogue::TInFuncDeclInfo info = FuncCatalogue().InFuncDeclInfo(index);
  // A reserved position has no declaration to apply.
  if (!info.Known) return false;
  if (info.Hidden && !allowExcluded) return false;
  if (excludeFlagged && (info.UsageFlags & kExcludedUsageFlags) != 0) return false;
  return FuncCatalogue().InFuncDeclApplicable(index, point) &&
         TMetaStructAlteration::PhysFitsFuncFlags(point.ValPhys(), info.Shapes);
}

std::vector<std::int32_t> TFuncLists::ListOutFuncs(std::uint8_t physics, const TType* type) const {
  std::vector<std::int32_t> list;
  const bool decls = HasFunctionalDecls();
  if (!decls || !type) return list;
  const std::int32_t count = FuncCatalogue().OutFuncDeclCount();
  for (std::int32_t index = 1; index <= count; ++index) {
    if (IsOutFuncApplicable(physics, type, index)) list.push_back(index);
  }
  return list;
}

bool TFuncLists::IsOutFuncApplicable(std::uint8_t physics, const TType* type,
                                     std::int32_t index) const {
  const bool decls = HasFunctionalDecls();
  // Without a registry the list is empty and every position is outside it.
  CheckPosition(index, decls ? FuncCatalogue().OutFuncDeclCount() : 0);
  const TFuncCatalogue::TOutFuncDeclInfo info = FuncCatalogue().OutFuncDeclInfo(index);
  if (!info.Known || !type) return false;
  // The declaration's type is a standard type of the declaration the given type belongs to.
  const TDeclaration* declaration =
      type->Declaration ? type->Declaration : FConstructor.GetDeclaration();
  if (!declaration || !declaration->Types->HasIDT(info.SourceType)) return false;
  const TType* declType = declaration->TypeByIDT(info.SourceType);
  return declType && type->ISA(declType) &&
         TMetaStructAlteration::PhysFitsFuncFlags(physics, info.Shapes);
}

std::int32_t TFuncLists::DirectParamNumber(std::int32_t funcIndex, std::uint8_t relKind) {
  const bool decls = HasFunctionalDecls();
  if (!decls || funcIndex == 0 || FuncCatalogue().InFuncKey(funcIndex) != kKeyInFuncDirect) return 3;
  switch (relKind) {
    case rkSingle:
    case rkChain:
      return 1;
    case rkEmbedding:
      return 8;
    case rkAccordance:
    case rkEnumeration:
    case rkTransfer:
      return 0;
    case rkChaotic:
      return 4;
    default:
      return 3;
  }
}

std::uint8_t TFuncLists::AllowedSourceKinds(std::int32_t funcIndex, std::int32_t paramNo) {
  constexpr std::uint8_t kRouteOrConstant = kSourceKindRoute | kSourceKindConstant;
  const bool decls = HasFunctionalDecls();
  if (!decls || funcIndex == 0 || FuncCatalogue().InFuncKey(funcIndex) != kKeyInFuncDirect)
    return kRouteOrConstant;
  // The direct functional's parameters each take their own kind of source; the ones the
  // relations fill themselves take none from the designer.
  switch (paramNo) {
    case 1:
    case 4:
      return kSourceKindRoute;
    case 2:
      return kSourceKindDirect;
    case 5:
      return kSourceKindGrouping;
    case 3:
    case 6:
    case 8:
      return 0;
    default:
      return kRouteOrConstant;
  }
}

}  // namespace kr
