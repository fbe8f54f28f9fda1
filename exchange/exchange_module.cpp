#include "exchange/exchange_module.h"

#include "designer/designer_module.h"
#include "exchange/tables/table_driver.h"
#include "reporting/reporting_module.h"

namespace kr {

namespace {

void RegisterExchangeClasses() { RegisterTableDriverClasses(); }

}  // namespace

const plat::TEngineModule& ExchangeModule() {
  static const plat::TEngineModule module{.Name = "exchange",
                                          .Needs = {&ReportingModule(), &DesignerModule()},
                                          .Register = &RegisterExchangeClasses};
  return module;
}

}  // namespace kr
