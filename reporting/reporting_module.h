// The reports' module record (platform/engine_modules.h).
//
// ReportingModule (needs the form components' and the scenario designer's records):
//   Register: the reports' plug-ins in the client plug-in class list (quick print), the
//   report sheet entities and fields in the entity class list (the fields also in the data-field
//   class list), the sheet, table and field property panels in the property-panel list, the
//   text reports' page, line, label, list, fields, special symbol and containers in the entity
//   class list (the fields and containers also in the data-field class list) and their panels
//   in the global class list, the text-report plug-in and its mapper, the page- and
//   row-number parts and the script calculator in the data-part class list, the reports
//   plug-in in the client plug-in list and its mapper in the action-mapper list.
//   AddServices: the page signal of the print manager; the report text fields get the
//   input/output template and hidden zeros (the text reports' output field too); the
//   place-entity wizard gets its report items and the text reports' vertical list.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ReportingModule();

}  // namespace kr
