/*
 * Reads the arguments of a device script call, runs the function body and builds the values it
 * answers. A reader fetches a parameter by name and converts it; a failed conversion becomes an
 * error carrying the function and parameter names. Int and Money both build on Num, so its checks
 * come before theirs. TDeviceFunction::Execute makes the reader for one call and hands it to
 * ExecuteOnDevice inside RunForScript.
 */
#include "devices/script/fr_script_base.h"

#include <cmath>
#include <utility>

#include "data/values/atom_dates.h"
#include "devices/adapters/adapter_command.h"
#include "devices/script/fr_device_parts.h"
#include "devices/script/fr_functions.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "storage/base/packed_dates.h"

namespace kr::frscript {

const TSysLog& FunctionUnitLog() {
  // Built on the first call and shared by later ones; the language makes that first construction
  // thread-safe.
  static const TSysLog log("FunctionUnitFR");
  return log;
}

void TFrParams::Fail(std::string_view name, std::string_view text) const {
  RaiseScriptError(plat::Format("%s: параметр %s: %s", {FFunction, name, text}));
}

long double TFrParams::Num(std::string_view name) const {
  TArgValue value = TParams::ReadParam(FArgs, name, FContext);
  long double number = 0;
  try {
    number = ValueNum(value.Get());
  } catch (const EScriptHidden&) {
    // Caught ahead of the general handler so that it keeps its type and message instead of being
    // reported as a wrong kind of value.
    throw;
  } catch (const std::exception&) {
    Fail(name, "ожидается число");
  }
  // A NaN would slip through the range test in Int, since both comparisons with it are false, and
  // the cast there would be undefined.
  if (!std::isfinite(number)) Fail(name, "ожидается число");
  return number;
}

std::int32_t TFrParams::Int(std::string_view name) const {
  // Truncation comes before the range test, so 2147483647.9 is accepted as 2147483647 and -0.5
  // becomes 0.
  const long double number = std::trunc(Num(name));
  if (number < -2147483648.0L || number > 2147483647.0L) Fail(name, "число вне диапазона целых");
  return static_cast<std::int32_t>(number);
}

std::string TFrParams::Str(std::string_view name) const {
  TArgValue value = TParams::ReadParam(FArgs, name, FContext);
  try {
    return ValueText(value.Get());
  } catch (const EScriptHidden&) {
    throw;
  } catch (const std::exception&) {
    Fail(name, "ожидается строка");
  }
}

std::int64_t TFrParams::Money(std::string_view name) const {
  const long double number = Num(name);
  try {
    return MoneyFromRecordFloat(number);
  } catch (const Exception& e) {
    Fail(name, e.Message);
  }
}

TValue* NewDateValue(plat::TDateTime value) {
  return NewAtomValue(TAtomDate::CreateDay(DateTimeToDayNum(value)));
}

TValue* NewTimeValue(plat::TDateTime value) {
  return NewAtomValue(TAtomTime::CreateNum(DateTimeToTimeNum(value)));
}

TValue* NewFastCheckResult(std::int32_t documentNumber, std::int32_t kpkNumber,
                           std::int64_t kpkResult, plat::TDateTime date, plat::TDateTime time,
                           const std::string& eklzNumber) {
  TValueRef list(new TValueListSimple());
  auto* items = static_cast<TValueListSimple*>(list.Get());
  items->Add(NewNumberValue(documentNumber));
  items->Add(NewNumberValue(kpkNumber));
  // The sum arrives in ten-thousandths: 255000 is listed as 25.5.
  items->Add(NewNumberValue(static_cast<long double>(kpkResult) / 10000.0L));
  items->Add(NewDateValue(date));
  items->Add(NewTimeValue(time));
  items->Add(NewStringValue(eklzNumber));
  return list.Detach();
}

std::string CommandFailedText(std::string_view operation, std::string_view resultText) {
  return "Не удалось выполнить команду: " + std::string(operation) + " (ФР: " +
         std::string(resultText) + ")";
}

TDeviceFunction::TDeviceFunction(
    const char* unit, std::string_view name, std::string_view help,
    std::initializer_list<std::pair<std::string_view, TValuePhys>> params, TValuePhys result)
    : TFD_Typed(name, help, params, std::move(result)), FUnit(unit) {
  // Derived functions leave DEVICE out of their own lists; it is put in front of them here.
  PrependParam("DEVICE", kPhysDevice);
}

TValue* TDeviceFunction::Execute(TContext* context, TParams* args) {
  return RunForScript([&] {
    // The reader is a temporary that ends with this call, so ExecuteOnDevice must not keep a
    // reference to it.
    return ExecuteOnDevice(TFrParams(args, context, std::string(FUnit) + "::" + Name()));
  });
}

}  // namespace kr::frscript
