// The script unit "SHTRIHMFRK": the same functions as the unit "FR" (fr_unit.h), the commands
// travelling as adapter commands (devices/adapters/frk_commands.h) to a device access server
// reached by TCP, one device call per command; no connection is held between calls.
//
//   d := SHTRIHMFRK::CREATE(HOST: "127.0.0.1", PORT: 11020);
//   SHTRIHMFRK::FASTCHECK(DEVICE: d, TOVAR: "Хлеб", PRICE: 25.5, QUANTITY: 1, SUMM: 25.5);
//
// FASTCHECK sends the whole cheque as one command; given HOST it goes to that server instead of
// the DEVICE's. A call blocks until the server answers (at most kDeviceReplyLimitMs).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/values/atom_paths.h"
#include "devices/adapters/adapter_command.h"
#include "devices/script/fr_device_parts.h"
#include "devices/script/fr_script_base.h"
#include "script/core/script_units.h"

namespace kr::shtrihmfrk {

// The error raised when a device command fails; kept out of the exception log.
class EScriptFR : public EScript {
 public:
  using EScript::EScript;
  ~EScriptFR() override;
};

// The base of device access servers: runs driver commands and checks their results.
// Its handle, ExecuteAndFree and LiveCount (servers of this unit alive) come from the base.
class TKRDeviceAccessServerCustom
    : public frscript::TDeviceServerBase<TKRDeviceAccessServerCustom, TKRAdapterCommand> {
 public:
  TKRDeviceAccessServerCustom();

  virtual std::int32_t ExecuteCommand(TKRAdapterCommand& command) = 0;
  // Runs the command; an error of the device call raises EScriptFR "<text>: ошибка при выполнении
  // команды: <message>". A result other than 0 under a non-empty text raises EScriptFR
  // "Не удалось выполнить команду: <text> (ФР: <result text>)", also logged.
  std::int32_t ExecuteChecked(TKRAdapterCommand& command, std::string_view text);
};

// The device kind the commands are sent for.
inline constexpr const char* kShtrihMFrkDeviceKind = "штрих-м фрк";

// Sends each command to the device access server at host ("host" or "host:port") and port.
class TKRDeviceAccessServerCommands : public TKRDeviceAccessServerCustom {
 public:
  TKRDeviceAccessServerCommands(std::string host, std::int32_t port)
      : Host(std::move(host)), Port(port) {}
  // The single-command device call; the command takes over the server's result.
  std::int32_t ExecuteCommand(TKRAdapterCommand& command) override;

  std::string Host;
  std::int32_t Port;
};

// The atom of a device reference. It shares its server with every copy (assignment copies the
// share), and the server is freed with the last one.
// CreateFor, SetOwnedObject and Server come from the base.
class TAtomObjectRefFR
    : public frscript::TDeviceRefAtom<TAtomObjectRefFR, TKRDeviceAccessServerCustom> {
 public:
  KR_CLASS(TAtomObjectRefFR, TAtomObjectRef)
};

// The base of the unit's functions other than CREATE: DEVICE comes first among the parameters,
// and every error of the function reaches the script as an EScript with its own message.
class TFR_CustomDeviceFunction : public frscript::TDeviceFunction {
 public:
  TFR_CustomDeviceFunction(std::string_view name, std::string_view help,
                           std::initializer_list<std::pair<std::string_view, TValuePhys>> params,
                           TValuePhys result)
      : frscript::TDeviceFunction("SHTRIHMFRK", name, help, params, std::move(result)) {}

 protected:
  // The server of the DEVICE parameter, shared for the length of the call. None, or a device of
  // the other unit, raises EScript "SHTRIHMFRK::NAME: параметр DEVICE: ...".
  std::shared_ptr<TKRDeviceAccessServerCustom> GetDevice(const frscript::TFrParams& params) const;
};

class TFuncUnitShtrihMFRK : public TFuncUnitCustom {
 public:
  TFuncUnitShtrihMFRK() : TFuncUnitCustom("SHTRIHMFRK") {}
  void RegisterFunctions() override;
};

}  // namespace kr::shtrihmfrk
