/*
 * Describes the data layer to the engine as one static module record and supplies the function
 * that fills in its services. That function installs callbacks and class references into parts
 * owned by lower layers, which then reach data-layer code without including it.
 */
#include "data/data_module.h"

#include "data/actions/action_registry.h"
#include "data/values/atom_class_hook.h"
#include "data/values/atom_paths.h"
#include "data/session/data_session.h"
#include "data/session/engine_params.h"
#include "data/transactions/late_file.h"
#include "data/engine/list_editing.h"
#include "data/engine/modifications.h"
#include "data/engine/om_readers.h"
#include "data/engine/period_lock.h"
#include "data/session/session_services.h"
#include "metadata/metadata_module.h"
#include "metadata/model/metadata_services.h"

namespace kr {

namespace {

// The first three parts are read, changed in a field or two and set again, so fields filled in by
// other modules survive. The last two are built whole from this module's functions.
void AddDataServices(plat::TEngineServices& services) {
  TMetadataServices metadata = services.Get<TMetadataServices>();
  metadata.AtomClassResolver = &AtomClassOfType;
  metadata.DataAddrClass = &TAtomDataAddr::ClassInfo();
  services.Set(std::move(metadata));

  TDataServices data = services.Get<TDataServices>();
  data.Lists = &ListValEditing();
  services.Set(std::move(data));

  TSessionMakers makers = services.Get<TSessionMakers>();
  makers.LateFile = &MakeSessionLateFile;
  services.Set(std::move(makers));

  // The closed-period lock reads its date along the configured path from object 1.
  services.Set(TPeriodLockServices{
      [](const TAtomValue& path) { return ReadLockPathDate(&path); }});
  services.Set(TSessionTraceServices{&DumpCurrentTrace});
}

}  // namespace

const plat::TEngineModule& DataModule() {
  // A local static is built on the first call, so MetadataModule() is called then and not during
  // static initialization, whose order across source files is not fixed.
  static const plat::TEngineModule module{.Name = "data",
                                          .Needs = {&MetadataModule()},
                                          .Register = &RegisterTransactionActions,
                                          .AddServices = &AddDataServices,
                                          .Start = &StartSessionModule,
                                          .Stop = &StopSessionModule};
  return module;
}

}  // namespace kr
