// What the forms of a class give the form components: the form properties and export dialogs,
// the form chooser of the reference-selection settings, the form-options panel and the form list
// of a class. The module record fills them into the components' part.
#pragma once

#include <cstdint>

namespace kr {

struct TComponentsServices;

// The purposes whose rows the form-options panel shows in a mode of the form components: 2 (a
// single reference without creation) all but creation, 3 (with creation) and 4 (an incoming
// relation) all four.
std::uint8_t FormOptionsPurposes(int mode);

// Fills the entries of the part that the forms of a class answer.
void AddFormComponentsServices(TComponentsServices& part);

}  // namespace kr
