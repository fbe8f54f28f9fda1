// The adapter of the Shtrih-M fiscal register: runs one adapter command at a time through the
// register's driver control. It writes the command's parameters into the control's properties,
// calls the control's method, copies results back and answers the control's result code; the
// command's result text is the control's, also when a step raises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "devices/adapters/adapter_command.h"
#include "devices/driver/drv_fr.h"

namespace kr {

class TkrShtrihMFrkAdapter : public TKRAdapterCustom {
 public:
  KR_CLASS(TkrShtrihMFrkAdapter, TKRAdapterCustom)

  // The control is made at first use, over the driver library in the program's folder.
  TkrShtrihMFrkAdapter() = default;
  // Over a given control.
  explicit TkrShtrihMFrkAdapter(std::unique_ptr<TDrvFR> driver) : FDriver(std::move(driver)) {}

  std::int32_t ExecuteCommand(TKRAdapterCommand& command) override;
  void GetKindName(std::string& text) override;
  // Connects with the section's "port" (default 1), "rate" (6) and "timeout" (100); the result
  // of the connection is not looked at.
  void Configure(plat::TCustomIniFile& settings, std::string_view section) override;
  void GetDeviceInfo(std::string& text) override;
  void GetStatusReport(std::string& text) override;

  TDrvFR& GetDriver();

 private:
  std::int32_t RunCommand(TKRAdapterCommand& command);

  std::unique_ptr<TDrvFR> FDriver;
};

}  // namespace kr
