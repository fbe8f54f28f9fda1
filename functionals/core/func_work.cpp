/*
 * Forwards byte counts to the handlers in the service part; a null handler means no charge.
 */
#include "functionals/core/func_work.h"

#include "platform/engine_services.h"

namespace kr {

void FuncWorkWalk(std::int64_t bytes) {
  if (const auto walk = plat::ServicePart<TFuncWorkServices>().Walk) walk(bytes);
}

void FuncWorkCheckRoom(std::int64_t bytes) {
  if (const auto check = plat::ServicePart<TFuncWorkServices>().CheckRoom) check(bytes);
}

void FuncWorkAppend(std::string& text, std::string_view piece) {
  const auto size = static_cast<std::int64_t>(piece.size());
  FuncWorkWalk(size);
  // Both charges come before the append, so a handler that throws leaves the text unchanged.
  FuncWorkCheckRoom(static_cast<std::int64_t>(text.size()) + size);
  text.append(piece);
}

}  // namespace kr
