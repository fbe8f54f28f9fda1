// Checks of a declaration's slot maps and the diagnostic search of an entity by UID.
//
// The slot maps (types by IDT, attributes by IDA, sockets by IDS, resources by IDF) must agree
// with the place numbers kept inside the entities, and an empty slot must be a hole. The
// metadata constructor verifies a declaration after every committed alteration and logs what it
// finds; nothing is repaired.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "metadata/model/declaration.h"

namespace kr {

// Receives the report lines one by one. An empty sink writes them to the declaration's log
// channel ("omDeclaration").
using TDeclReportSink = std::function<void(std::string_view line)>;

// Walks every type slot in IDT order (deleted types included); each mismatch counts as one error
// and, when report is set, is written as one line; with report the closing line
// "проверка завершена ... количество ошибок %d " follows. errorCount (when given) receives the
// number of mismatches.
void VerifyPlacementMaps(const TDeclaration& declaration, bool report,
                         std::int32_t* errorCount = nullptr, const TDeclReportSink& sink = {});

// Lists every place where an entity with the UID occurs (types, attribute slots, their socket
// slots, resource slots), one line each, joined by CR LF into text (when given). With report the
// header line "поиск uid=%d-----..." and then each line are also written.
void SearchUID(const TDeclaration& declaration, std::int32_t uid, bool report,
               std::string* text = nullptr, const TDeclReportSink& sink = {});

// The enumeration names of the slot states ("amrsBase" ...); "<?>" for a byte that is no state.
std::string AttrsRecStateName(std::uint8_t state);
std::string SocketsRecStateName(std::uint8_t state);
std::string ResRecStateName(std::uint8_t state);

}  // namespace kr
