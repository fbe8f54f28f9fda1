// The CPMORION unit: scripts reach the cash device "ЧПМ Орион 100" on a COM port through its
// driver program, which is started once per operation and speaks only through files:
//
//   "<driver>" <port> <command> "<input file>" "<output file>" "<error file>"
//
// The input file holds the XML the command sends (PushDataBase), the output file gets the
// driver's answer, and the error file exists after the run only when the command failed; a file
// the command does not use is passed as the word "none". The three files lie in a folder of
// their own made for each run, so calls never share them. Texts pass as bytes (code page 1251)
// both ways; the driver's exit code is not read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/core/script_units.h"

namespace kr {

class TFuncUnitCPMOrion : public TFuncUnitCustom {
 public:
  TFuncUnitCPMOrion() : TFuncUnitCustom("CPMORION") {}
  void RegisterFunctions() override;
};

// A device: only the port it is reached on; nothing is opened or held.
class TValueCPMOrion : public TValue {
 public:
  explicit TValueCPMOrion(std::int32_t port) : Port(port) {}
  const char* ClassName() const override { return "TValueCPMOrion"; }
  TValue* Clone() const override { return new TValueCPMOrion(Port); }
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  // Kind 1, class "CPMOrion100".
  void GetPhys(TContext* context, TValuePhys& phys) override;

  std::int32_t Port = 0;
};

// The error of OPEN; kept out of the exception log.
class EScriptCPM : public EScript {
 public:
  using EScript::EScript;
  ~EScriptCPM() override;
};

// The driver program's name under the base folder, and the longest a run may take.
inline constexpr const char* kCPMDriverName = "cpmoriondrv";
inline constexpr std::uint32_t kCPMDriverWaitMs = 600000;

// Where the driver is and how long one run may take. An empty program is the driver under the
// base folder. Tests point it at a driver of their own and shorten the wait.
struct TCPMDriverSetup {
  std::string Program;
  std::uint32_t WaitMs = kCPMDriverWaitMs;
};
void SetCPMDriverSetup(TCPMDriverSetup setup);
TCPMDriverSetup CPMDriverSetup();

// Runs the driver for one command of the device on `port`. `input` (when not empty) is handed
// over in the input file. With `answerWanted` the answer is the output file's bytes; an empty
// answer makes the driver run again, at most 11 runs in all, and an answer still empty then is
// returned as it is. Without it the output file is "none" and the result is empty. A missing
// driver raises EScript "Не найден драйвер: <path>", a driver that wrote an error file raises
// EScript with its trimmed text; a run that outlasts the wait is ended before its files are read.
std::string RunCPMDriver(std::int32_t port, std::string_view command, std::string_view input,
                         bool answerWanted);

}  // namespace kr
