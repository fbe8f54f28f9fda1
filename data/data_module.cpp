#include "data/data_module.h"

#include "data/action_registry.h"
#include "data/atom_class_hook.h"
#include "data/atom_paths.h"
#include "data/data_session.h"
#include "data/engine_params.h"
#include "data/late_file.h"
#include "data/list_editing.h"
#include "data/modifications.h"
#include "data/om_readers.h"
#include "data/period_lock.h"
#include "data/session_services.h"
#include "metadata/metadata_module.h"
#include "metadata/model/metadata_services.h"

namespace kr {

namespace {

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
  static const plat::TEngineModule module{.Name = "data",
                                          .Needs = {&MetadataModule()},
                                          .Register = &RegisterTransactionActions,
                                          .AddServices = &AddDataServices,
                                          .Start = &StartSessionModule,
                                          .Stop = &StopSessionModule};
  return module;
}

}  // namespace kr
