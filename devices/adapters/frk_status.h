// The two texts on the state of a Shtrih-M register, built from its driver control's properties:
// the mode text (one line) and the status report (its software, flags, counters and clock).
#pragma once

#include <string>

namespace kr {

class TDrvFR;

// "<mode>-<mode text>; <sub-mode>-<sub-mode text>", from the properties as they stand.
std::string FrModeText(TDrvFR& driver);
// After a status request: the report's 50 lines, each ended by CR LF; empty when the request
// fails.
std::string FrStatusReport(TDrvFR& driver);

}  // namespace kr
