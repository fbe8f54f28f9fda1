// Script units whose functions only declare themselves, for the function help and the text
// panel's help command: "TEXTS" with LEFTPART(s, n) and NOW(), "MAIL" with SEND(to).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "script/core/script_context.h"
#include "script/core/script_units.h"

namespace kr::test {

// A function that only declares itself.
class THelpDecl : public TFunctionDecl {
 public:
  THelpDecl(std::string_view name, std::string_view help, std::vector<std::string> params) {
    Declare(name, help, params);
  }
  TValue* Execute(TContext*, TParams*) override { return nullptr; }
};

inline void Declare(TContext* context, const char* name, const char* help,
             std::vector<std::string> params) {
  RegisterScriptFunction(context, std::make_unique<THelpDecl>(name, help, std::move(params)));
}

// Units of two and one functions.
class TTextUnit : public TFuncUnitCustom {
 public:
  TTextUnit() : TFuncUnitCustom("TEXTS") {}
  void RegisterFunctions() override {
    Declare(OwnContext(), "LEFTPART", "Начало строки до позиции", {"s", "n"});
    Declare(OwnContext(), "NOW", "Текущее время суток", {});
  }
};
class TMailUnit : public TFuncUnitCustom {
 public:
  TMailUnit() : TFuncUnitCustom("MAIL") {}
  void RegisterFunctions() override {
    Declare(OwnContext(), "SEND", "Отправляет письмо адресату", {"to"});
  }
};

// A context whose unit manager holds the two units.
inline std::unique_ptr<TContext> MakeHelpUnitsContext() {
  auto context = std::make_unique<TContext>();
  auto* manager = new TFuncUnitMan();
  manager->AddUnit(std::make_unique<TTextUnit>());
  manager->AddUnit(std::make_unique<TMailUnit>());
  SetUnitManager(context.get(), manager, true);
  return context;
}

}  // namespace kr::test
