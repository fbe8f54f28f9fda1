// Type plug-ins: modules (images, maps, documents) that make sure their own data type exists in
// the declaration, creating it under a given ancestor when it is missing. Plug-in classes
// register themselves; the metadata constructor runs every registered one.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "foundation/containers/root_object.h"

namespace kr {

class TMetaConstructor;
class TType;

// GUID texts of the types the standard plug-ins look after.
inline constexpr std::string_view kExternalDataTypeGUID = "{C5EC180E-A956-44DC-B9FE-FF3EDA9DEF60}";
inline constexpr std::string_view kImageTypeGUID = "{B6F54013-2306-41F4-BE61-3C22E4DEB694}";
inline constexpr std::string_view kDocumentTypeGUID = "{01ABAA11-41B5-430C-AEA1-13144F426DA1}";

class TCustomTypePlugin : public TObject {
 public:
  // Make sure the plug-in's type exists (creating it unless onlyLook) and keep it where the
  // program looks for it.
  virtual void Run(TMetaConstructor& constructor, bool onlyLook) = 0;

  // The type with that GUID; missing: nil with onlyLook, else created with the name, the
  // ancestor as its only ancestor and the ancestor's kind, in an alteration session of its own
  // (committed; an error ends it without commit and passes on). The ancestor must descend from
  // the atomic standard type.
  static TType* GetOrCreateType(TMetaConstructor& constructor, bool onlyLook, TType* ancestor,
                                std::string_view guidText, std::string_view name);
};

using TTypePluginFactory = std::function<std::unique_ptr<TCustomTypePlugin>()>;
// Registers a plug-in class; the order of registration is the order of running.
void RegisterTypePlugin(TTypePluginFactory factory);
void ClearTypePlugins();
// Runs every registered plug-in.
void RunTypePlugins(TMetaConstructor& constructor, bool onlyLook);

}  // namespace kr
