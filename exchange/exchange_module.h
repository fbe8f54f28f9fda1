// The data exchange's module record (platform/engine_modules.h).
//
// ExchangeModule (needs the reports' and the scenario designer's records):
//   Register: the table drivers in their registry, the text table's driver after the structured
//     one (once however often it runs); the export, import, document store and users plug-ins in the
//     plug-in list with their client sides (the actions and the dialogs); the document
//     attribute's data part in the data-part class list and its type plug-in with the type
//     plug-ins.
//   AddServices: the grids' "Экспорт данных" and "Импорт данных" (the dialogs in restricted mode
//     on the grid's source).
//
// ServerExchangeModule (exchange_module_server.cpp; needs the runtime's record): the server's
//   half alone, the table drivers and the export, document store and users plug-ins.
#pragma once

#include "platform/engine_modules.h"

namespace kr {

const plat::TEngineModule& ExchangeModule();
const plat::TEngineModule& ServerExchangeModule();

// The Register steps (each runs again harmlessly).
void RegisterServerExchangeClasses();

}  // namespace kr
