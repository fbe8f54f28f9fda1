// Actions a functional adds on an attribute's element of an object: derived, so they are recorded
// as following from the action being executed.
#pragma once

#include <cstdint>
#include <memory>

#include "data/values/atom_paths.h"
#include "data/actions/transact_actions.h"
#include "data/actions/value_actions.h"
#include "metadata/model/decl_attr.h"

namespace kr {

// A new derived action of the class on the attribute's element of the object at the address.
template <class TAction>
std::unique_ptr<TAction> ElementAction(const TAtomDataAddr* addr, const TAttr& attr,
                                       std::uint32_t element) {
  auto action = TCustomTransactionAction::CreateDerived<TAction>();
  action->SetObjAddr(TAtomDataAddr::CopyDataAddr(addr));
  auto path = std::make_unique<TAtomPath>();
  path->AddStepParts(static_cast<std::uint16_t>(attr.IDA), element, 0);
  action->SetAttrPath(std::move(path));
  return action;
}

// A derived write of the atom's bytes into the attribute's element of the object (nil: empties it).
inline std::unique_ptr<TActionSetAtomValue2> ElementSetAction(const TAtomDataAddr& addr,
                                                              const TAttr& attr,
                                                              std::uint32_t element,
                                                              const TAtomValue* value) {
  auto action = ElementAction<TActionSetAtomValue2>(&addr, attr, element);
  if (value)
    action->SetRawValue(value->GetData(), static_cast<std::uint32_t>(value->GetDataSize()));
  else
    action->SetRawValue(nullptr, 0);
  return action;
}

}  // namespace kr
