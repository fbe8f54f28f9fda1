// The data side of an export: every object of each class of a scheme, read in one read block of
// the program's transaction engine, posted as a class header (class number from 1, object count)
// and then one row per object (a packed cell tree whose root children 1..n are the texts of the
// class's attributes in record order, and the object's position in the class's list).
//
// The scheme arrives from a client: it is checked whole before the read block opens. Every class
// must be a live user class of the current declaration and every attribute address must start at
// its class and resolve there; otherwise nothing is posted.
#pragma once

#include <functional>

#include "exchange/export/export_scheme.h"
#include "foundation/cells/cell_tree.h"

namespace kr {

class TDeclaration;

struct TExportPosts {
  std::function<void(int classNumber, int objectCount)> ClassHeader;
  // The row tree is the callee's to keep or free.
  std::function<void(PCellTree row, int position)> Row;
};

// Raises a clear error naming the class or attribute record that is not fit for an export.
void CheckExportScheme(TExportDataScheme& scheme, const TDeclaration& declaration);

// The scheme as a packed cell tree (checked as a block, then as a scheme, then against the
// current declaration), exported through the posts.
void ExportSchemeObjects(PConstCellTree packedScheme, const TExportPosts& posts);

}  // namespace kr
