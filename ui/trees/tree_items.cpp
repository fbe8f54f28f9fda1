#include "ui/trees/tree_items.h"

#include "ui/trees/tree.h"
