// The scenario conversion: every time a client session opens its data, old form material is
// brought into the current form store layout, then the stepwise corrections run.
//
//   step 1  the registry store (configuration root "Scenario" or "ScenarioUser"), converted when
//           the new store file is missing and the old store file exists; the new store is built
//           under a temporary name and moved into place when complete
//   step 2  structured-storage files "*.stg" of the forms folder whose first configuration has
//           version 0: converted into "<name>.tmp" (synced), then "<name>.stg" becomes
//           "<name>.old" and "<name>.tmp" becomes "<name>.stg". A ".tmp" found beside an ".old"
//           without its ".stg" is a run interrupted between the renames and is completed first;
//           any other ".tmp" is a half-made store and is deleted before converting again.
//   step 3  external form files "<UID>.fr" of the forms folder (the whole name the decimal
//           digits of a 32-bit number) of old forms the metadata knows: into the first
//           configuration of "extforms.stg", then renamed "<UID>.fr.old". Errors are swallowed.
//   then    corrections #2 and #3, and the conversion map written back.
//
// Addresses that cannot be converted are dropped from the records and logged on
// "ScenarioConvert1".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/cells/cell.h"

namespace kr {

class TDeclaration;

// The whole run over the current metadata, the base folder and the configured scenario folder.
void ConvertScenarios(bool designer);
// The same over the given metadata and folders.
void ConvertScenarios(bool designer, TDeclaration& declaration, const std::string& baseFolder,
                      const std::string& scenarioFolder);

// An old form resource record with its old form addresses converted through the conversion map
// of the run (see CorrectGlobalConf); `context` names the form in log lines. The input stays the
// caller's; a record that is not a sound cell tree raises.
PCell ConvertOldFormRecord(PConstCell record, std::string_view context);

// True when the file name (without folder) is an old external form file: the decimal digits of
// a 32-bit number followed by ".fr"; the number is given back.
bool ParseOldFormFileName(std::string_view name, std::int32_t& uid);

}  // namespace kr
