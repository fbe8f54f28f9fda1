/*
 * Keeps one process-wide pointer to the installed record: each installer swaps in its own record
 * and restores the earlier pointer on destruction.
 */
#include "platform/engine_services.h"

namespace kr::plat {

namespace {

std::atomic<const TEngineServices*> gInstalled{nullptr};

}  // namespace

std::size_t services_detail::NextPartIndex() {
  static std::atomic<std::size_t> next{0};
  return next.fetch_add(1);
}

const TEngineServices& EngineServices() {
  static const TEngineServices empty;
  const TEngineServices* installed = gInstalled.load(std::memory_order_acquire);
  return installed ? *installed : empty;
}

// FServices is declared before FPrevious, so the record is complete before its address is
// published.
TScopedEngineServices::TScopedEngineServices(TEngineServices services)
    : FServices(std::move(services)),
      FPrevious(gInstalled.exchange(&FServices, std::memory_order_acq_rel)) {}

TScopedEngineServices::~TScopedEngineServices() {
  gInstalled.store(FPrevious, std::memory_order_release);
}

}  // namespace kr::plat
