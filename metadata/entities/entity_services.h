// The built-in editable-entity services: what the constructor's relation rules and structure
// upgrades ask of the editable entities (relation_ops.h, TMetaEntityServices), served by the
// entities of this library:
//   LoadConnection      a TConnection bound to the socket, seen as a TEditableConnection;
//   ConvertOldGrouping  an old-form grouping (TGroupingVersion_Zero) rewritten as a TGrouping;
//   RestoreTriggersFor  the editable attribute's trigger table (edit_entities.h);
//   CorrectAllFuncs     TMetaConstructor::CorrectFunc for every ListFuncCorrections place.
// RequireMetaEntityServices() falls back to these when no other services are installed.
#pragma once

#include <cstdint>
#include <memory>

#include "metadata/constructor/relation_ops.h"

namespace kr {

class TEntityServices : public TMetaEntityServices {
 public:
  // Nil when the socket has no source chain (nothing feeds it).
  std::unique_ptr<TEditableConnection> LoadConnection(TMetaConstructor& constructor,
                                                      const TSocketPlace& socket) override;
  // A socket that an earlier conversion already deleted (it shared that grouping's
  // conglomerate) is passed over. The old form may keep its back-flag, context and parameter-9
  // sockets in conglomerates of their own: those are deleted with it, so that the new grouping
  // does not feed those parameters twice.
  void ConvertOldGrouping(TMetaConstructor& constructor, const TSocketPlace& socket) override;
  void RestoreTriggersFor(std::uint8_t kind, std::uint8_t direction, std::uint8_t& deleteRestore,
                          std::uint8_t& lackRestore) const override;
  void CorrectAllFuncs(TMetaConstructor& constructor) override;
};

// The process-wide instance (a TEntityServices).
TMetaEntityServices& BuiltinEntityServices();

}  // namespace kr
