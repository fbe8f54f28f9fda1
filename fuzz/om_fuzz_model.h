// The object-model UI tests' small model (tests/runtime/omui/om_model.h) with a fixed metadata
// identity, for the form-file fuzz targets and their seeds: seeds exported from it count as
// coming from the same metadata in every run.
#pragma once

#include <memory>

#include "data/facade/om_global.h"
#include "tests/runtime/omui/om_model.h"

namespace kr::fuzz {

inline constexpr const char* kOmFuzzIdentity = "{6B0D2C51-3A7E-4F1B-9E52-0C8D4A1F7E33}";

// The model with the fixed identity (stored, so that a reload keeps it).
inline std::unique_ptr<test::TOmModel> NewOmFuzzModel() {
  auto model = std::make_unique<test::TOmModel>();
  model->Decl().GUID = kOmFuzzIdentity;
  model->keeper.Save(model->Decl());
  return model;
}

// A facade open on one such model for the whole run (mode 2: no form store).
inline TOMGlobal& OmFuzzFacade() {
  static TOMGlobal* global = [] {
    static std::unique_ptr<test::TOmModel> model = NewOmFuzzModel();
    auto* made = new TOMGlobal;
    made->OpenWithStore(model->mc.get(), 2, {}, {}, {});
    return made;
  }();
  return *global;
}

}  // namespace kr::fuzz
