#include "functionals/engine_wiring.h"

#include "data/action_registry.h"
#include "data/atom_class_hook.h"
#include "data/atom_paths.h"
#include "data/late_file.h"
#include "data/list_editing.h"
#include "data/om_readers.h"
#include "data/period_lock.h"
#include "functionals/func_manager.h"
#include "functionals/func_registry_hook.h"
#include "functionals/out_equal.h"
#include "functionals/padeg.h"
#include "metadata/entities/entity_services.h"
#include "metadata/model/metadata_services.h"

namespace kr {

plat::TEngineServices BuildEngineServices() {
  // The stored actions' classes in their registry order, and the sessions' late files.
  RegisterTransactionActions();
  InstallLateFileFactory();
  // The closed-period lock reads its date along the configured path from object 1.
  SetLockPathDateReader(
      [](const TAtomValue& path) { return ReadLockPathDate(&path); });

  // The name declension library beside the program, loaded once at start.
  static const bool padegLoaded = (LoadPadegLibrary(), true);
  (void)padegLoaded;

  static const TFuncManagerRegistry registry(FuncManager());
  static const TFuncManagerDecls decls(FuncManager());

  TMetadataServices metadata;
  metadata.SetFunctionalDecls(&decls);
  metadata.Registry = &registry;
  metadata.AtomClassResolver = &AtomClassOfType;
  metadata.DataAddrClass = &TAtomDataAddr::ClassInfo();
  metadata.Entities = &BuiltinEntityServices();

  // The data engine reads and writes through the functional layer and changes lists through
  // the list values.
  TDataServices data;
  data.Functionals = &EngineFunctionalsImpl();
  data.Lists = &ListValEditing();

  plat::TEngineServices services;
  services.Set(std::move(metadata));
  services.Set(std::move(data));
  return services;
}

}  // namespace kr
