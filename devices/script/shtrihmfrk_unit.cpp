/*
 * Runs the fiscal register from a script by sending each command to a device access server at a
 * host and port. The server object here holds just that address, and ExecuteCommand makes one
 * complete device call from it. CREATE tests the link, sets the password and wraps the server in
 * an atom that later functions receive as DEVICE. ExecuteChecked turns both a failed device call
 * and a nonzero result into EScriptFR. FASTCHECK sends a single command and may use a server made
 * for that call alone.
 */
#include "devices/script/shtrihmfrk_unit.h"

#include <utility>

#include "devices/adapters/frk_commands.h"
#include "devices/script/fr_functions.h"
#include "platform/format.h"
#include "platform/handle_table.h"
#include "runtime/server/cmd_server.h"

namespace kr::shtrihmfrk {

EScriptFR::~EScriptFR() = default;

namespace {

// Has the same member names as the FR unit's traits, so the shared templates compile for either
// unit. Here the result is read through methods, and Text returns a copy that outlives the
// command.
struct TTraits {
  static constexpr const char* Unit = "SHTRIHMFRK";
  using Function = TFR_CustomDeviceFunction;
  using Server = TKRDeviceAccessServerCustom;
  using Atom = TAtomObjectRefFR;
  using WorkTest = TFRDC_WorkTest;
  using GetDateTime = TFRDC_GetDateTime;
  using ContinuePrint = TFRDC_ContinuePrint;
  using SmenaRep = TFRDC_SmenaRep;
  using SmenaRepWithGashenie = TFRDC_SMENAREPWITHGASHENIE;
  using ModeInfo = TFRDC_ModeInfo;
  using CancelCheck = TFRDC_CancelCheck;
  using ChequeOpen = TFRDC_CHEQUEOPEN;
  using SysAdminCancelCheck = TFRDC_SysAdminCancelCheck;
  static std::int32_t Code(const TKRAdapterCommand& c) { return c.ResultCode(); }
  static std::string Text(const TKRAdapterCommand& c) { return c.ResultText(); }
};

// Shared by CREATE and FASTCHECK. Making the server stores the address and registers a handle but
// contacts nobody, so an unreachable host shows only when the first command is run.
std::shared_ptr<TKRDeviceAccessServerCustom> NewServer(std::string host, std::int32_t port) {
  try {
    return std::make_shared<TKRDeviceAccessServerCommands>(std::move(host), port);
  } catch (const Exception& e) {
    throw EScript(frscript::kConnectPrefix + e.Message);
  }
}

class TFD_CreateFRObjectName : public frscript::TCreateFunction {
 public:
  TValue* Execute(TContext* context, TParams* args) override {
    return frscript::RunForScript([&]() -> TValue* {
      const frscript::TFrParams params(args, context, "SHTRIHMFRK::CREATE");
      // KIND, RATE and TOUT are not read here: the address and the password are what this unit
      // sets up.
      const std::int32_t port = params.Int("PORT");
      const std::string host = params.Str("HOST");
      std::int32_t password = params.Int("PSWD");
      if (password == 0) password = frscript::kFrFactoryAdminPassword;

      std::shared_ptr<TKRDeviceAccessServerCustom> server = NewServer(host, port);
      server->ExecuteAndFree(
          std::make_unique<TFRDC_WorkTest>(),
          plat::Format("Проверка связи с фискальным регистратором %s/%d ", {host, port}));
      server->ExecuteAndFree(std::make_unique<TFRDC_SetPassword>(password),
                             frscript::kTextPassword);
      return NewAtomValue(TAtomObjectRefFR::CreateFor(std::move(server)));
    });
  }
};

// The sale and its three text lines travel in one command, so there is one result to check and no
// step between opening and closing on this side.
class TFD_FastCheck : public TFR_CustomDeviceFunction {
 public:
  TFD_FastCheck()
      : TFR_CustomDeviceFunction("FASTCHECK", frscript::kHelpFastCheck,
                                 {{"PRICE", kPhysNumber},
                                  {"QUANTITY", kPhysNumber},
                                  {"SUMM", kPhysNumber},
                                  {"DEPARTMENT", kPhysNumber},
                                  {"TOVAR", kPhysString},
                                  {"STR1", kPhysString},
                                  {"STR2", kPhysString},
                                  {"STR3", kPhysString},
                                  {"PASSW", kPhysNumber},
                                  {"HOST", kPhysString},
                                  {"PORT", kPhysNumber}},
                                 frscript::kPhysList) {}
  const char* ClassName() const override { return "TFD_FastCheck"; }
  TValue* ExecuteOnDevice(const frscript::TFrParams& params) override {
    const std::string goods = params.Str("TOVAR");
    // Not const, so that the strings can be moved into the command below.
    std::string lines[] = {params.Str("STR1"), params.Str("STR2"), params.Str("STR3")};
    const std::int64_t price = params.Money("PRICE");
    const double quantity = static_cast<double>(params.Num("QUANTITY"));
    const std::int64_t summ = params.Money("SUMM");
    const std::int32_t department = params.Int("DEPARTMENT");
    // An absent PASSW is passed on as 0; the default password that CREATE puts in place of 0 is
    // not applied here.
    const std::int32_t password = params.Int("PASSW");
    const std::string host = params.Str("HOST");
    // PORT counts only together with HOST. When HOST is given, GetDevice is not called, so DEVICE
    // is not examined here, and the temporary server is freed when the call returns because no
    // atom holds it.
    const std::int32_t port = params.Int("PORT");
    // A server of its own for this call when HOST is given; the DEVICE's stays untouched.
    std::shared_ptr<TKRDeviceAccessServerCustom> server =
        host.empty() ? GetDevice(params) : NewServer(host, port);

    // Stays in a local variable because the answer is read from its fields after the call. A SUMM
    // of 25.5 is sent as 255000 ten-thousandths.
    auto cheque = std::make_unique<TFRDC_Salecheque>(department, price, quantity, summ, goods,
                                                     std::move(lines[0]), std::move(lines[1]),
                                                     std::move(lines[2]), password);
    // The text is non-empty, so reaching the next line means the result code was 0 and the fields
    // can be used.
    server->ExecuteChecked(*cheque, "Чек с одной продажей.");
    return frscript::NewFastCheckResult(cheque->ResDocumentNumber, cheque->ResKPKNumber,
                                        cheque->ResKPKDocumentResult, cheque->Date, cheque->Time,
                                        cheque->ResEKLZNumber);
  }
};

}  // namespace

// --- servers --------------------------------------------------------------------------------------

TKRDeviceAccessServerCustom::TKRDeviceAccessServerCustom()
    : TDeviceServerBase(plat::GlobalHandleTable().Register(this)) {}

std::int32_t TKRDeviceAccessServerCustom::ExecuteChecked(TKRAdapterCommand& command,
                                                         std::string_view text) {
  std::int32_t r = 0;
  try {
    r = ExecuteCommand(command);
  } catch (const EScriptHidden&) {
    // Must come before the wider handlers, which would replace its type and message with the
    // wrapped form.
    throw;
  } catch (const Exception& e) {
    // A failed call raises even under an empty text, unlike a nonzero result, and this function
    // does not write it to the unit's log.
    throw EScriptFR(plat::Format("%s: ошибка при выполнении команды: %s", {text, e.Message}));
  } catch (const std::exception& e) {
    throw EScriptFR(
        plat::Format("%s: ошибка при выполнении команды: %s", {text, std::string(e.what())}));
  }
  // Code 0 returns 0 under any text. A nonzero code returns to the caller under an empty text and
  // otherwise is logged and raised.
  if (r == 0 || text.empty()) return r;
  const std::string message = frscript::CommandFailedText(text, command.ResultText());
  frscript::FunctionUnitLog().Write(message);
  throw EScriptFR(message);
}

std::int32_t TKRDeviceAccessServerCommands::ExecuteCommand(TKRAdapterCommand& command) {
  // The address is read anew for each command, so a change to Host or Port takes effect with the
  // next one.
  ExecuteDeviceCommand(Host, Port, kShtrihMFrkDeviceKind, command);
  return command.ResultCode();
}

// --- functions ------------------------------------------------------------------------------------

std::shared_ptr<TKRDeviceAccessServerCustom> TFR_CustomDeviceFunction::GetDevice(
    const frscript::TFrParams& params) const {
  return frscript::DeviceOf<TTraits>(params);
}

void TFuncUnitShtrihMFRK::RegisterFunctions() {
  // FASTCHECK and CREATE are passed in because their parameters and steps differ from the FR
  // unit's; the other functions come from the shared template through TTraits.
  frscript::RegisterUnitFunctions<TTraits>(OwnContext(), std::make_unique<TFD_FastCheck>(),
                                           std::make_unique<TFD_CreateFRObjectName>());
}

}  // namespace kr::shtrihmfrk
