// What the object-model designer asks of the folders above it. The upper folder's module record
// fills an entry in AddServices; while an entry is empty the designer does without it.
#pragma once

#include <functional>
#include <memory>

#include "components/base/components_services.h"

namespace kr {

namespace plat {
class TComponent;
}

struct TDesignerOMServices {
  // The script editor (a panel over a file store, a class entity and a script context, which
  // opens a file and writes it back on apply), its control owned by the owner. Empty: a script
  // constant is shown and stored as plain text.
  std::function<std::unique_ptr<TScriptTextEditor>(plat::TComponent* owner)> MakeScriptEditor;
};

}  // namespace kr
