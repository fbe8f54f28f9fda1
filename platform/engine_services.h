// The engine services record: how a lower layer reaches a higher one.
//
// A layer that must call a layer above it declares a small interface (or a set of functions) and
// a record of its part of the services: a plain struct whose members are pointers to those
// interfaces or hooks, empty meaning "not installed" (plat::TGuiHooks, TFoundationServices,
// TMetadataServices, ...). The layer reads its part through one accessor, ServicePart<TPart>(),
// which gives the installed part or an empty one. The record holds one value of each part type;
// it names no part, so it lives here, below every layer, and each layer's tests install their
// own part with the same installer as the program.
//
// The record is installed only for a scope, by TScopedEngineServices: it installs a whole record
// and puts the previous one back when it ends, so installers nest and no test leaves its hooks to
// the next. The engine's record is built at one wiring point (functionals/engine_wiring.h), and
// each layer above with hooks of its own adds its parts in an installer that starts from the one
// below; the highest (ui/ui_wiring.h) gives the full record. The program's start and the test
// fixtures install their layer's record, and a test that fakes a part installs a copy with that
// part replaced:
//
//   TMetadataServices metadata = plat::ServicePart<TMetadataServices>();
//   metadata.Registry = &fakeRegistry;
//   plat::TScopedEngineServices installed(plat::EngineServices().With(metadata));
//
// Adding a hook: declare its interface in the layer that calls it, add a member to that layer's
// part record (or declare a new part record there, read through ServicePart<TPart>()), and fill
// it in the wiring routine from the layer that implements it.
//
// Reading is safe from any thread: the installed record does not change while it is installed.
// Installing and uninstalling are done where no other thread reads the services (the program's
// start and end, a test's fixture); the record lives in its installer.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace kr::plat {

namespace services_detail {
// A new index for a part type, once per type.
std::size_t NextPartIndex();
template <class TPart>
std::size_t PartIndex() {
  static const std::size_t index = NextPartIndex();
  return index;
}
}  // namespace services_detail

class TEngineServices {
 public:
  // The part of this type; nil when the record has none.
  template <class TPart>
  const TPart* Find() const {
    const std::size_t index = services_detail::PartIndex<TPart>();
    return index < FParts.size() ? static_cast<const TPart*>(FParts[index].get()) : nullptr;
  }
  // A copy of the part, or an empty part when the record has none.
  template <class TPart>
  TPart Get() const {
    const TPart* part = Find<TPart>();
    return part ? *part : TPart{};
  }
  // Puts the part in place of the record's part of its type.
  template <class TPart>
  void Set(TPart part) {
    const std::size_t index = services_detail::PartIndex<TPart>();
    if (index >= FParts.size()) FParts.resize(index + 1);
    FParts[index] = std::make_shared<const TPart>(std::move(part));
  }
  // A copy of the record with the part in place of its part of that type.
  template <class TPart>
  TEngineServices With(TPart part) const {
    TEngineServices copy = *this;
    copy.Set(std::move(part));
    return copy;
  }

 private:
  // Parts are shared between copies of a record and never changed once set.
  std::vector<std::shared_ptr<const void>> FParts;
};

// The installed record; an empty one when none is installed.
const TEngineServices& EngineServices();

// The installed part of this type, or an empty part.
template <class TPart>
const TPart& ServicePart() {
  if (const TPart* part = EngineServices().Find<TPart>()) return *part;
  static const TPart empty{};
  return empty;
}

// Installs a record for its lifetime and puts the previous one back when it ends. Installers
// nest: the one made last ends first.
class TScopedEngineServices {
 public:
  explicit TScopedEngineServices(TEngineServices services);
  ~TScopedEngineServices();
  TScopedEngineServices(const TScopedEngineServices&) = delete;
  TScopedEngineServices& operator=(const TScopedEngineServices&) = delete;

 private:
  TEngineServices FServices;
  const TEngineServices* FPrevious;
};

}  // namespace kr::plat
