// The DB function unit: scripts read and write object data through it. GET and SET read and write
// an attribute along a path, TRANSREAD and TRANSWRITE run a body inside a read or write block of
// the program's transaction engine, CREATE and DELETE make and remove objects, RECALC recalculates
// computed attributes, and a few functions answer facts of the session of data. Five functions
// start the text-file imports of the retail-market configuration (data/retail/retail_imports.h).
//
// The data functions work through the access record (script/core/func_get_params.h) that the caller of
// the script put into the context, and inside the thread's current session of data: a script
// without the record (a form script on the client) has no access to the database, and one
// running on a thread without a session gets a clear error instead of reaching data.
#pragma once

#include <cstdint>

#include "script/core/func_get_params.h"
#include "script/core/script_units.h"

namespace kr {

class TFuncUnitDB : public TFuncUnitCustom {
 public:
  TFuncUnitDB() : TFuncUnitCustom("DB") {}
  void RegisterFunctions() override;
};

// The access record visible from the context; EScript "Отсутствует доступ к базе, возможно идет
// исполнение на клиентской стороне?" without one.
TFuncGetParams& RequireFuncGetParams(TContext* context);

// The user on whose behalf the record's blocks open a session: the user object's id written as
// decimal text; 0 (no user) for an empty text or one that is no such number.
std::uint32_t AccessUserId(const TFuncGetParams& params);

}  // namespace kr
