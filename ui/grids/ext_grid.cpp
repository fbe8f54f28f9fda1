// The older cell grid.
#include "ui/grids/ext_grid.h"
