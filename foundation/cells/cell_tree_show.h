// Debugging aid for cell trees: shows a tree with the desktop's own program. Kept apart from the
// trees themselves because it starts a program and, when it does not wait, a thread.
#pragma once

#include "foundation/cells/cell_tree.h"

namespace kr {

// Saves the tree into the temporary folder (TMPDIR, else /tmp) and opens it with the program the
// desktop associates with the file (xdg-open); with wait set waits for that program and deletes
// the file. Every error is swallowed.
void ShowCellTree(PConstCellTree tree, bool wait);

}  // namespace kr
