// TEMPORARY stand-ins, removed at merge
#include "ui/controls/panel.h"

namespace kr {

namespace {
bool gOutlineDrag = false;
}  // namespace

bool OutlineDrag() { return gOutlineDrag; }
void SetOutlineDrag(bool value) { gOutlineDrag = value; }

}  // namespace kr
