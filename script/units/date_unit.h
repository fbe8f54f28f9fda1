// The DATE unit (texts to dates, times and events; parts of a date; day of the week; days of a
// month; shifting and assembling a date) and the OMPARAMS unit, whose twenty functions hand a
// script-computed attribute's script the values at its functional's inputs 2 to 21.
#pragma once

#include <cstdint>

#include "script/core/script_units.h"

namespace kr {

class TFuncUnitDate : public TFuncUnitCustom {
 public:
  TFuncUnitDate() : TFuncUnitCustom("DATE") {}
  void RegisterFunctions() override;
};

class TFuncUnitOMParamsString : public TFuncUnitCustom {
 public:
  TFuncUnitOMParamsString() : TFuncUnitCustom("OMPARAMS") {}
  void RegisterFunctions() override;
};

// Function N (1..20) of OMPARAMS: "ParamStr1".."ParamStr5", "ParamNum6".."ParamNum10",
// "ParamDate11".."ParamDate15", "ParamLogic16".."ParamLogic20", registered upper-cased; it reads
// input N + 1 of the script functional. Another N raises the case-out-of-range error "AFuncNum".
class TFD_OMParamsParam : public TFunctionDecl {
 public:
  explicit TFD_OMParamsParam(std::int32_t number);
  const char* ClassName() const override { return "TFD_OMParamsParam"; }
  // The input's value as a new atom value; nil when the input has no value. Outside an
  // attribute script raises EScript.
  TValue* Execute(TContext* context, TParams* args) override;
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { SetPhysAny(phys); }

  std::int32_t Number() const { return FNumber; }

 private:
  std::int32_t FNumber;
};

}  // namespace kr
