// The entity tree record: how a tree of scenario entities is stored (form stores, files, the
// clipboard) and rebuilt. One NODE per entity:
//
//   field 1  STR   the entity's class name (a class of the entity class list)
//   field 2  NODE  keyed record: the published properties, then the named values the entity
//                  writes itself (SaveToMaker)
//   field 3  NODE  the bound control's own state record; only when the entity has a control
//   field 4  NODE  the children's entity tree records 1..n in child order; only with children
//
// Records come from outside (files, the clipboard), so the loader checks the kinds and counts of
// what it reads. A child that fails to load is left out of the tree and marks the load as
// failed; the rest of the tree is kept.
#pragma once

#include <cstdint>

#include "foundation/cells/obj_maker.h"
#include "runtime/scenario/scenario_entity.h"

namespace kr {

// Load flags.
constexpr std::uint8_t kLoadClipboard = 0x01;  // the entities are clipboard copies while loading
constexpr std::uint8_t kLoadNoViews = 0x02;    // build no views, read no field 3
// Error flag: some entity or child list failed to load.
constexpr std::uint8_t kLoadChildFailed = 0x01;
// Save flag.
constexpr std::uint8_t kSaveClipboard = 0x01;

// Deeper trees are refused (a record from outside must not exhaust the stack).
constexpr int kMaxEntityTreeDepth = 200;

// Builds an entity tree from the record at the maker's current node. The root is the existing
// one when given (its class must be exactly the stored class: "Не совпадают классы загружаемой
// сущности с существующей"), else a new entity owned by the parent, else the owner, else the
// session's entity owner. When the root itself fails the error passes on and nothing is left;
// failing descendants set kLoadChildFailed in errorFlags and the session shows "В процессе
// загрузки произошла ошибка" once.
TCustomScenarioEntity* LoadEntity(TObjMaker& maker, TCustomScenarioEntity* existingRoot,
                                  std::uint8_t& errorFlags, std::uint8_t loadFlags,
                                  plat::TComponent* owner, TCustomScenarioEntity* parent,
                                  IEntitySession* session);

// Writes the entity's tree record at the maker's current node.
void SaveEntity(TObjMaker& maker, TCustomScenarioEntity* entity, std::uint8_t flags);

}  // namespace kr
