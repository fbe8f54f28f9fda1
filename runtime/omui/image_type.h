// The image type: the standard attribute type "Изображение" ({B6F54013-2306-41F4-BE61-
// 3C22E4DEB694}), an atomic type under the external-data type, added to every declaration by a
// type plug-in. Entity icons and captions test value types against it.
#pragma once

#include "metadata/constructor/type_plugins.h"

namespace kr {

class TDeclaration;
class TType;

inline constexpr const char* kImageTypeName = "Изображение";

class TImageTypePlugin : public TCustomTypePlugin {
 public:
  // Gets or creates the image type under the external-data type (nothing to do with onlyLook
  // when it is missing).
  void Run(TMetaConstructor& constructor, bool onlyLook) override;
};

// Registers the plug-in with the metadata constructor's type plug-ins; once however often it is
// called. Loading this module calls it.
void RegisterImageTypePlugin();

// The declaration's image type: the not deleted type with the image type's GUID; nil when the
// declaration has none. Looked up each time, so that it follows a reloaded declaration.
const TType* RegisteredImageType(const TDeclaration& declaration);
// The type is the image type or derives from it.
bool IsImageType(const TType* type);

}  // namespace kr
