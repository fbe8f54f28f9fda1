#include "ui/editor/syn_edit.h"
