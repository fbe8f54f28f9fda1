#include "ui/trees/tree.h"
