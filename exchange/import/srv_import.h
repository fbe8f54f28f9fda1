// The data side of an import: command 4 re-executes one row's transaction as the session's user
// and commits it; command 5 finds the first object of a class whose attribute's text equals a
// key.
//
// A transaction arrives from a client and is checked whole before anything runs: it may hold
// only what the import builds, in its executed list and without sub-actions or session actions:
//   first   a new object of a live user class (no object number asked for), or making an
//           existing object of a live user class current;
//   then    values of attributes of that object's class: one-step paths, without element, to
//           single attributes (no array, no list) that are not the class's standard ones, the default outgoing functional, a value
//           that reads as the attribute's type, and a reference only to an existing object of
//           the attribute's type.
// Anything else refuses the whole transaction with a clear error and writes nothing. The user
// recorded in the transaction is not trusted: the write block is opened in the name of the
// caller's authorised user, and the data engine's rights checks run for that user.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/cells/cell_tree.h"
#include "storage/store/store_interface.h"

namespace kr {

class TDeclaration;
class TTransaction;

// The most actions a row's transaction may hold (one object and one value per column).
inline constexpr int kMaxImportActions = 4097;

// Raises naming what is not allowed. Runs inside a read block of the caller.
void CheckImportTransaction(TTransaction& transaction, const TDeclaration& declaration);

// The packed transaction (not taken), checked, re-executed and committed in the name of the
// user; answers the identifier of the object it ended on. Any refusal or failure raises with
// nothing written.
TObjId ApplyImportTransaction(PConstCellTree packed, TObjId user);

// The first object of the live user class whose attribute's text equals the key exactly, read in
// the name of the user; 0 when none. An unknown class or an attribute the class lacks raises.
TObjId FindObjectByUnique(std::int32_t classIDT, std::int32_t ida, std::int32_t elem,
                          const std::string& key, TObjId user);

}  // namespace kr
