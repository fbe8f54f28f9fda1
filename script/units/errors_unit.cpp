#include "script/units/errors_unit.h"

#include "foundation/jobs/sys_log.h"

namespace kr {

namespace {

const TSysLog& ErrorsLog() {
  static const TSysLog log("FunctionUnitErrors");
  return log;
}

class TFD_SkipWrite : public TFunctionDecl {
 public:
  TFD_SkipWrite() : TFunctionDecl("SKIP", "Игнорировать ошибке в скриптовом блоке", {"BODY"}) {}
  const char* ClassName() const override { return "TFD_SkipWrite"; }
  TValue* Execute(TContext* context, TParams* args) override {
    try {
      return TParams::EvalParam(args, "BODY", context);
    } catch (EScriptHidden&) {
      throw;
    } catch (Exception& e) {
      ErrorsLog().Write("Ошибка в блоке игнорировани ошибок: " + e.Message);
      return nullptr;
    }
  }
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { SetPhysAny(phys); }
  void GetParamType(TContext*, std::string_view param, TValuePhys& phys) override {
    if (param == "BODY")
      SetPhysAny(phys);
    else
      SetPhysUnchecked(phys);
  }
};

}  // namespace

void TFuncUnitErrors::RegisterFunctions() {
  RegisterScriptFunction(OwnContext(), std::make_unique<TFD_SkipWrite>());
}

void RegisterErrorsUnit(TFuncUnitMan& manager) {
  manager.AddUnit(std::make_unique<TFuncUnitErrors>());
}

}  // namespace kr
