// The script unit "FR": a cashier's script drives the fiscal register in process, through a local
// device access server over the driver command layer (devices/commands/fr_driver.h).
//
//   d := FR::CREATE(KIND: 0, PORT: 1, RATE: 6, TOUT: 100);
//   FR::FASTCHECK(DEVICE: d, TOVAR: "Хлеб", PRICE: 25.5, QUANTITY: 1, SUMM: 25.5);
//
// CREATE answers a device reference; every other function takes it as its first parameter
// DEVICE. A reference is shared by every copy of the script value that holds it, and its server
// (with the driver and the register's control) is freed with the last copy.
//
// The unit "SHTRIHMFRK" (shtrihmfrk_unit.h) offers the same functions over a device access server
// reached by TCP; its classes bear the same names in namespace kr::shtrihmfrk.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/values/atom_paths.h"
#include "devices/commands/fr_driver.h"
#include "devices/script/fr_device_parts.h"
#include "devices/script/fr_script_base.h"
#include "script/core/script_units.h"

namespace kr::frunit {

// The error raised when a device command fails; kept out of the exception log.
class EScriptFR : public EScript {
 public:
  using EScript::EScript;
  ~EScriptFR() override;
};

// The base of device access servers: runs driver commands and checks their results.
// Its handle, ExecuteAndFree and LiveCount (servers of this unit alive) come from the base.
class TKRDeviceAccessServerCustom
    : public frscript::TDeviceServerBase<TKRDeviceAccessServerCustom, frdriver::TFRDriverCommand> {
 public:
  // The name is not kept.
  explicit TKRDeviceAccessServerCustom(std::string_view name);

  virtual std::int32_t ExecuteCommand(frdriver::TFRDriverCommand& command) = 0;
  // Runs the command; errors pass on unchanged. A result other than 0 under a non-empty text
  // raises EScriptFR "Не удалось выполнить команду: <text> (ФР: <result text>)", also logged.
  std::int32_t ExecuteChecked(frdriver::TFRDriverCommand& command, std::string_view text);
};

class TKRDeviceAccessServerLocal : public TKRDeviceAccessServerCustom {
 public:
  TKRDeviceAccessServerLocal();
  std::int32_t ExecuteCommand(frdriver::TFRDriverCommand& command) override;
  frdriver::TFRDriver& Driver() { return FDriver; }

 private:
  frdriver::TFRDriver FDriver;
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
      : frscript::TDeviceFunction("FR", name, help, params, std::move(result)) {}

 protected:
  // The server of the DEVICE parameter, shared for the length of the call. None, or a device of
  // the other unit, raises EScript "FR::NAME: параметр DEVICE: ...".
  std::shared_ptr<TKRDeviceAccessServerCustom> GetDevice(const frscript::TFrParams& params) const;
};

class TFuncUnitFR : public TFuncUnitCustom {
 public:
  TFuncUnitFR() : TFuncUnitCustom("FR") {}
  void RegisterFunctions() override;
};

}  // namespace kr::frunit
