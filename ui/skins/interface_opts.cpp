/*
 * Carries the interface options between their settings section and the live state: the skin
 * manager's current skin and the global outline-drag setting.
 */
#include "ui/skins/interface_opts.h"

#include <string>

#include "foundation/cells/cell.h"
#include "foundation/registry/config_store.h"
#include "ui/controls/panel.h"
#include "ui/skins/skin_tools.h"

namespace kr {

void ReadInterfaceOpts() {
  TConfigStore store{std::string(kInterfaceOptsSection)};
  // A value of another kind is left alone rather than stopping the start.
  PConstCell skin = store.ReadCell(kInterfaceOptsSkin);
  // The kind is checked before conversion, so a stored number never reaches SelectSkin as a name.
  if (skin && CellKind(skin) == kCellStr) SkinManager().SelectSkin(CellToString(skin));
  PConstCell drag = store.ReadCell(kInterfaceOptsSimpleDrag);
  if (drag && CellKind(drag) == kCellBool) SetOutlineDrag(CellToBoolean(drag, false));
}

void WriteInterfaceOpts() {
  TConfigStore store{std::string(kInterfaceOptsSection)};
  store.WriteCell(kInterfaceOptsSkin, StringToCell(SkinManager().GetCurrentName()));
  // True is stored as -1, false as 0.
  store.WriteCell(kInterfaceOptsSimpleDrag, BooleanToCell(OutlineDrag() ? -1 : 0));
}

}  // namespace kr
