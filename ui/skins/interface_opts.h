// The interface options: the chosen skin and the outline-drag setting, kept in the settings
// section named after the interface-options plug-in:
//
//   "Skin"        STR   name of the current skin
//   "SimpleDrag"  BOOL  windows and splitters are dragged as an outline and placed on release
//
// The plug-in reads the section when it is created and its option page writes it on apply.
#pragma once

#include <string_view>

namespace kr {

inline constexpr std::string_view kInterfaceOptsSection = "TInterfaceOptsPlugin";
inline constexpr std::string_view kInterfaceOptsSkin = "Skin";
inline constexpr std::string_view kInterfaceOptsSimpleDrag = "SimpleDrag";

// Selects the stored skin (a name that is not registered keeps the current one) and takes the
// stored outline-drag setting; absent values, and values of another kind, change nothing.
void ReadInterfaceOpts();
// Stores the current skin's name and the outline-drag setting.
void WriteInterfaceOpts();

}  // namespace kr
