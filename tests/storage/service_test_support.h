// Object records for the object service tests: a 32-byte object header beginning with the id,
// and one text at the root.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"
#include "foundation/cells/cell_tree.h"
#include "storage/service/object_service.h"
#include "storage/store/store_interface.h"

namespace kr::servicetest {

inline TCellTreeHolder Record(std::uint32_t id, std::string_view text) {
  PCellTree tree = NewObjHeaderCell();
  SetTreeHeadNumber(tree, id);
  SetCellAtPath(tree, nullptr, StringToCell(text));
  PackCellTreeInPlace(tree);
  return TCellTreeHolder(tree);
}

// The text at the root of a record; "<nil>" for no record.
inline std::string TextOf(PConstCellTree tree) {
  return tree ? CellToString(GetCellAtPath(tree, nullptr)) : "<nil>";
}

}  // namespace kr::servicetest
