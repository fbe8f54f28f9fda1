// What the two fiscal script units "FR" and "SHTRIHMFRK" share: their log channel, the declared
// types, the readers of named parameters that name the function and the parameter when a value
// is of the wrong kind, and the values the functions answer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/jobs/sys_log.h"
#include "platform/datetime.h"
#include "script/core/typed_decl.h"

namespace kr::frscript {

// The units' log channel, "FunctionUnitFR".
const TSysLog& FunctionUnitLog();

// The script type name of DEVICE parameters and of CREATE's result.
inline constexpr const char* kDeviceTypeName = "TAtomObjectRefFR";
inline const TValuePhys kPhysDevice{1, kDeviceTypeName};
inline const TValuePhys kPhysTime{1, "TAtomTime"};
// A list of any atoms.
inline const TValuePhys kPhysList{2, ""};

// The named parameters of one call, read for the function "UNIT::NAME". A number parameter that
// is absent counts as 0 and a string parameter as empty; a value of another kind raises EScript
// "UNIT::NAME: параметр P: ожидается число" (or "строка").
class TFrParams {
 public:
  TFrParams(TParams* args, TContext* context, std::string function)
      : FArgs(args), FContext(context), FFunction(std::move(function)) {}

  long double Num(std::string_view name) const;
  // The number cut to its integer part; outside the 32-bit range raises naming the parameter.
  std::int32_t Int(std::string_view name) const;
  std::string Str(std::string_view name) const;
  // Money of a number: the count of ten-thousandths nearest to it (ties to even).
  std::int64_t Money(std::string_view name) const;
  // The function's error about a parameter: "UNIT::NAME: параметр P: text".
  [[noreturn]] void Fail(std::string_view name, std::string_view text) const;

  const std::string& Function() const { return FFunction; }
  TParams* Args() const { return FArgs; }
  TContext* Context() const { return FContext; }

 private:
  TParams* FArgs;
  TContext* FContext;
  std::string FFunction;
};

// The date and the time of a date-time value as script values (day number, seconds of the day).
TValue* NewDateValue(plat::TDateTime value);
TValue* NewTimeValue(plat::TDateTime value);

// FASTCHECK's result: the document number, the KPK number, the KPK sum (money as a number), the
// date, the time and the EKLZ number.
TValue* NewFastCheckResult(std::int32_t documentNumber, std::int32_t kpkNumber,
                           std::int64_t kpkResult, plat::TDateTime date, plat::TDateTime time,
                           const std::string& eklzNumber);

// The password CREATE sets when PSWD is absent or 0: the register's factory administrator password.
inline constexpr std::int32_t kFrFactoryAdminPassword = 30;

// The help texts the two units share.
inline constexpr const char* kHelpCreate = "Создать объект доступа к регистратору.";
inline constexpr const char* kHelpFastCheck =
    "Пробить чек одной командой. При ошибке генерируется исключение. Результат - список: 0 - "
    "Сквозной номер документа1 - Порядковый номер КПК2 - КПК3 - Дата4 - Время5 - ResEKLZNumber";
inline constexpr const char* kHelpWorkTest =
    "Проверка работоспособности. Если устройство не готово, то генерируется исключение.";
inline constexpr const char* kHelpGetDate = "Дата";
inline constexpr const char* kHelpGetTime = "Время";
inline constexpr const char* kHelpContinue = "Продолжить печать. Иначе генерится исключение.";
inline constexpr const char* kHelpSmenaRep =
    "Сменный отчет без гашения. Если не выполнился, то генерится исключение.";
inline constexpr const char* kHelpSmenaRepGashenie =
    "Сменный отчет с гашением. Если не выполнился, то генерится исключение.";
inline constexpr const char* kHelpModeInfo = "Описание текущего состояния (режима).";
inline constexpr const char* kHelpModeInfoEx = "Полное описание текущего состояния (режима).";
inline constexpr const char* kHelpCancelCheck =
    "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - "
    "true/false, 1 - код результата, 2 - расшифровка кода результата.";
inline constexpr const char* kHelpOpenCheck = "Открыть чек.";
inline constexpr const char* kHelpAdminCancelCheck =
    "Аннулировать чек. Предназначено для отмены незакрытого чека.";

// The operation texts of the commands.
inline constexpr const char* kTextWorkTest = "Проверка связи с устройством.";
inline constexpr const char* kTextContinue = "Продолжить печать.";
inline constexpr const char* kTextSmenaRep = "Сменный отчет без гашения.";
inline constexpr const char* kTextSmenaRepGashenie = "Сменный отчет с гашением.";
inline constexpr const char* kTextModeInfoEx = "Получение полной информации о текущем состоянии.";
inline constexpr const char* kTextCancelCheck = "Аннулирование чека.";
inline constexpr const char* kTextOpenCheck = "Открыть чек.";
inline constexpr const char* kTextPassword = "Установка пароля доступа";
inline constexpr const char* kConnectPrefix = "Подключение к фискальному регистратору: ";

// "Не удалось выполнить команду: <text> (ФР: <result text>)".
std::string CommandFailedText(std::string_view operation, std::string_view resultText);

}  // namespace kr::frscript
