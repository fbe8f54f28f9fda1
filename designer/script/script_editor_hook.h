// The script editor as the layers below the scenario designer ask for it (the script button's
// panel and editor window, the constant-source dialog): a TScriptEditor made on the owner,
// working on the root and context it is given, with the declaration of the class named by the
// address as the class its text panels start from.
#pragma once

#include <memory>

#include "components/base/components_services.h"

namespace kr {

namespace plat {
class TComponent;
}

// A script editor whose control (a TScriptEditor) is owned by the owner.
std::unique_ptr<TScriptTextEditor> MakeScriptTextEditor(plat::TComponent* owner);

}  // namespace kr
