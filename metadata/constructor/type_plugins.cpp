/*
 * Keeps a mutex-guarded list of plug-in factories and runs them in the order they were added. Each
 * run makes a fresh plug-in from its factory, calls it once and destroys it. The helper for
 * plug-ins looks a type up by GUID and, when it may create, writes a missing one in an alteration
 * session.
 */
#include "metadata/constructor/type_plugins.h"

#include <mutex>
#include <vector>

#include "foundation/base/errors.h"
#include "metadata/model/decl_type.h"
#include "metadata/constructor/meta_constructor.h"

namespace kr {

namespace {

std::mutex gPluginsMutex;
// A function-local static is built on first use, so registration from another file's static
// initialiser works whatever the initialisation order.
std::vector<TTypePluginFactory>& Plugins() {
  static std::vector<TTypePluginFactory> plugins;
  return plugins;
}

}  // namespace

TType* TCustomTypePlugin::GetOrCreateType(TMetaConstructor& constructor, bool onlyLook,
                                          TType* ancestor, std::string_view guidText,
                                          std::string_view name) {
  TDeclaration* decl = constructor.GetDeclaration();
  if (!decl) RaiseError("нет метаданных");
  if (TType* found = decl->Types->TypeByGUID(guidText)) return found;
  if (onlyLook) return nullptr;
  if (!ancestor) RaiseError("не удалось получить предка");
  if (!decl->Types->HasIDT(2) || !ancestor->ISA(decl->TypeByIDT(2)))
    RaiseError("передок не атомарный тип");
  // Only the number is carried into the session; the ancestor is resolved again from the
  // declaration current there.
  const std::int32_t ancestorIDT = ancestor->IDT;
  constructor.Alter([&] {
    TType record;
    record.Name = std::string(name);
    record.GUID = std::string(guidText);
    record.Kind = constructor.GetDeclaration()->TypeByIDT(ancestorIDT)->Kind;
    record.Ancestors->Add(constructor.GetDeclaration()->TypeByIDT(ancestorIDT));
    constructor.WriteNewType(record);
  });
  // The session may have replaced the declaration object: look the type up again.
  return constructor.GetDeclaration()->Types->TypeByGUID(guidText);
}

void RegisterTypePlugin(TTypePluginFactory factory) {
  std::lock_guard<std::mutex> lock(gPluginsMutex);
  Plugins().push_back(std::move(factory));
}

void ClearTypePlugins() {
  std::lock_guard<std::mutex> lock(gPluginsMutex);
  Plugins().clear();
}

void RunTypePlugins(TMetaConstructor& constructor, bool onlyLook) {
  std::vector<TTypePluginFactory> plugins;
  {
    // Copied under the lock and run without it: a plug-in that registers another while running
    // would otherwise lock this non-recursive mutex twice.
    std::lock_guard<std::mutex> lock(gPluginsMutex);
    plugins = Plugins();
  }
  for (const TTypePluginFactory& factory : plugins)
    if (std::unique_ptr<TCustomTypePlugin> plugin = factory()) plugin->Run(constructor, onlyLook);
}

}  // namespace kr
