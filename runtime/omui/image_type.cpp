/*
 * Adds one standard type, known by a fixed GUID, to the metadata through a type plug-in that
 * registers itself at load, and tests other types against it.
 */
#include "runtime/omui/image_type.h"

#include <mutex>

#include "metadata/constructor/meta_constructor.h"
#include "metadata/model/cached_props.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

void TImageTypePlugin::Run(TMetaConstructor& constructor, bool onlyLook) {
  TDeclaration* decl = constructor.GetDeclaration();
  if (!decl) return;
  TType* ancestor = decl->Types->TypeByGUID(ExternalDataTypeGUID);
  GetOrCreateType(constructor, onlyLook, ancestor, kImageTypeGUID, kImageTypeName);
}

void RegisterImageTypePlugin() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterTypePlugin([] { return std::make_unique<TImageTypePlugin>(); }); });
}

namespace {
// The comma expression registers during static initialisation and yields true; call_once makes a
// later explicit call do nothing.
[[maybe_unused]] const bool gRegistered = (RegisterImageTypePlugin(), true);
}  // namespace

const TType* RegisteredImageType(const TDeclaration& declaration) {
  return declaration.Types ? declaration.Types->TypeByGUID(kImageTypeGUID) : nullptr;
}

bool IsImageType(const TType* type) {
  // The lookup goes through the type's own declaration, so a type without one is no image type.
  if (!type || !type->Declaration) return false;
  const TType* image = RegisteredImageType(*type->Declaration);
  return image && type->ISA(image);
}

}  // namespace kr
