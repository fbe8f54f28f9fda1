// The access record through which a script reaches object data. The caller of a script that may
// read or write data (start-up scripts, computed attributes, data-source scripts, the body of an
// access to another database) stores one in the script's context under kFuncGetParamsKey; the
// data functions find it through the context chain. A script without one (a form script on the
// client) has no access to the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "script/core/script_values.h"

namespace kr {

class TCachedReader;
class TAtomDataAddr;
class TContext;

inline constexpr const char* kFuncGetParamsKey = "funcs/get/params";

class TFuncGetParams : public TObjectInfo {
 public:
  const char* ClassName() const override { return "TFuncGetParams"; }

  // The reader through which values are read; every value read stays in its list until it is
  // cleared. Not owned.
  TCachedReader* Reader = nullptr;
  // The object addressed when a function is given none. Not owned.
  TAtomDataAddr* CurrentObject = nullptr;
  // The user on whose behalf a data block opens a session when the thread has none.
  std::string User;
  // The type of the object made when none is named.
  std::int32_t TypeNumber = 0;

  // Copies the four fields; nothing when either side is missing.
  static void CopyFrom(TFuncGetParams* target, const TFuncGetParams* source);
  // A new record with the four fields copied; none for none.
  static std::unique_ptr<TFuncGetParams> Clone(const TFuncGetParams* source);
};

// The access record visible from the context (through its parents), or none.
TFuncGetParams* FindFuncGetParams(TContext* context);

}  // namespace kr
