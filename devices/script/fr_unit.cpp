/*
 * Runs the fiscal register from a script through a driver that lives in the same process. CREATE
 * builds a local server, sets it up with three commands and wraps it in an atom; later functions
 * get that server back from DEVICE through GetDevice. Commands pass through ExecuteChecked, where
 * a nonzero result under a non-empty text is logged and raised as EScriptFR. FASTCHECK is a
 * sequence of such commands on one server, and their order matters. TTraits hands this unit's
 * types to the templates that supply the remaining functions.
 */
#include "devices/script/fr_unit.h"

#include <utility>

#include "devices/script/fr_functions.h"
#include "platform/format.h"
#include "platform/handle_table.h"

namespace kr::frunit {

// The driver layer's commands, not the adapter's of the same names.
using frdriver::TFRDriverCommand;
using frdriver::TFRDC_WorkTest;
using frdriver::TFRDC_GetDateTime;
using frdriver::TFRDC_ContinuePrint;
using frdriver::TFRDC_SmenaRep;
using frdriver::TFRDC_SMENAREPWITHGASHENIE;
using frdriver::TFRDC_ModeInfo;
using frdriver::TFRDC_CancelCheck;
using frdriver::TFRDC_CHEQUEOPEN;
using frdriver::TFRDC_SysAdminCancelCheck;
using frdriver::TFRDC_SelectKind;
using frdriver::TFRDC_Connect;
using frdriver::TFRDC_SetPassword;
using frdriver::TFRDC_SALE;
using frdriver::TFRDC_PRINTSTRING;
using frdriver::TFRDC_CHEQUECLOSE;

EScriptFR::~EScriptFR() = default;

namespace {

// The shared templates DeviceOf and RegisterUnitFunctions are instantiated with this type. Code
// and Text give them one way to read a result, whether a command keeps it in fields, as here, or
// behind methods.
struct TTraits {
  static constexpr const char* Unit = "FR";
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
  static std::int32_t Code(const TFRDriverCommand& c) { return c.ResultCode; }
  // A reference into the command, so it must not be used after the command is freed.
  static const std::string& Text(const TFRDriverCommand& c) { return c.ResultText; }
};

// CREATE has no DEVICE to work on and so does not go through TDeviceFunction::Execute. It
// therefore calls RunForScript itself and spells out its function name for parameter errors.
class TFD_CreateFRObjectName : public frscript::TCreateFunction {
 public:
  TValue* Execute(TContext* context, TParams* args) override {
    return frscript::RunForScript([&]() -> TValue* {
      const frscript::TFrParams params(args, context, "FR::CREATE");
      // The parameters are read before the server exists, so a wrong value raises without any
      // command being run.
      const std::int32_t kind = params.Int("KIND");
      const std::int32_t port = params.Int("PORT");
      const std::int32_t rate = params.Int("RATE");
      const std::int32_t timeout = params.Int("TOUT");
      const std::string host = params.Str("HOST");
      std::int32_t password = params.Int("PSWD");
      // An absent PSWD also reads as 0, so a script cannot ask for password 0.
      if (password == 0) password = frscript::kFrFactoryAdminPassword;

      std::shared_ptr<TKRDeviceAccessServerCustom> server;
      try {
        server = std::make_shared<TKRDeviceAccessServerLocal>();
      } catch (const Exception& e) {
        throw EScript(frscript::kConnectPrefix + e.Message);
      }
      // The kind is a byte: 256 selects what 0 does. A kind the layer does not know is the
      // script's mistake, named so.
      try {
        server->ExecuteAndFree(std::make_unique<TFRDC_SelectKind>(static_cast<std::uint8_t>(kind)),
                               "Выбор типа фискального аппарата.");
      } catch (const EScript&) {
        // A nonzero result from the driver is already an EScriptFR with a full message and passes
        // unchanged. Other exceptions are blamed on KIND by the handler below.
        throw;
      } catch (const Exception& e) {
        params.Fail("KIND", e.Message);
      }
      // The kind is chosen first, then the link is set up, and the password goes last. The texts
      // are non-empty, so a nonzero result at any step ends CREATE, and the local shared pointer
      // then releases the server before a script could hold a reference to it.
      server->ExecuteAndFree(
          std::make_unique<TFRDC_Connect>(port, rate, timeout, host),
          plat::Format("Установка параметров связи с фискальным регистратором: port=%d, "
                       "rate=%d, timeout=%d",
                       {port, rate, timeout}));
      server->ExecuteAndFree(std::make_unique<TFRDC_SetPassword>(password),
                             frscript::kTextPassword);
      return NewAtomValue(TAtomObjectRefFR::CreateFor(std::move(server)));
    });
  }
};

// Prints a cheque in separate steps: open, sell, print up to three lines, close. Only the closing
// command supplies the values of the answer.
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
                                  {"STR3", kPhysString}},
                                 frscript::kPhysList) {}
  const char* ClassName() const override { return "TFD_FastCheck"; }
  TValue* ExecuteOnDevice(const frscript::TFrParams& params) override {
    // Arguments are read and DEVICE is resolved before the first command, so a bad parameter
    // cannot interrupt a cheque that is already open.
    const std::string goods = params.Str("TOVAR");
    const std::string lines[] = {params.Str("STR1"), params.Str("STR2"), params.Str("STR3")};
    // Money travels as whole ten-thousandths: a PRICE of 25.5 reaches the sale as 255000. QUANTITY
    // stays a floating-point number.
    const std::int64_t price = params.Money("PRICE");
    const double quantity = static_cast<double>(params.Num("QUANTITY"));
    const std::int64_t summ = params.Money("SUMM");
    const std::int32_t department = params.Int("DEPARTMENT");
    auto server = GetDevice(params);

    server->ExecuteAndFree(std::make_unique<TFRDC_CHEQUEOPEN>(), "Открыть чек.");
    server->ExecuteAndFree(
        std::make_unique<TFRDC_SALE>(department, price, quantity, summ, goods, 0, 0, 0, 0),
        "Продажа.");
    for (const std::string& line : lines) {
      // Empty lines are skipped, so with only STR1 and STR3 given two lines are printed and no gap
      // is left. Under an empty text ExecuteChecked returns a nonzero code rather than raising it.
      if (!line.empty())
        server->ExecuteAndFree(std::make_unique<TFRDC_PRINTSTRING>(line, true, true), "");
    }
    // Held in a local variable and run by ExecuteChecked, because the result fields are read after
    // the command has finished. ExecuteAndFree would take the command over.
    auto close = std::make_unique<TFRDC_CHEQUECLOSE>();
    server->ExecuteChecked(*close, "Закрытие чека.");
    return frscript::NewFastCheckResult(close->ResDocumentNumber, close->ResKPKNumber,
                                        close->ResKPKDocumentResult, close->ResKPKDate,
                                        close->ResKPKTime, close->ResEKLZNumber);
  }
};

}  // namespace

// --- servers --------------------------------------------------------------------------------------

TKRDeviceAccessServerCustom::TKRDeviceAccessServerCustom(std::string_view)
    : TDeviceServerBase(plat::GlobalHandleTable().Register(this)) {}

std::int32_t TKRDeviceAccessServerCustom::ExecuteChecked(TFRDriverCommand& command,
                                                         std::string_view text) {
  const std::int32_t r = ExecuteCommand(command);
  // With an empty text a nonzero code goes back to the caller, who must look at it; with a text, a
  // return means the code was 0.
  if (r == 0 || text.empty()) return r;
  const std::string message = frscript::CommandFailedText(text, command.ResultText);
  // Written here because EScriptFR is kept out of the exception log.
  frscript::FunctionUnitLog().Write(message);
  throw EScriptFR(message);
}

TKRDeviceAccessServerLocal::TKRDeviceAccessServerLocal()
    : TKRDeviceAccessServerCustom("TKRDeviceAccessServerLocal") {}

std::int32_t TKRDeviceAccessServerLocal::ExecuteCommand(TFRDriverCommand& command) {
  // One driver object serves the commands of this server, so what CREATE set up on it is there for
  // later calls.
  return FDriver.Execute(command);
}

// --- functions ------------------------------------------------------------------------------------

std::shared_ptr<TKRDeviceAccessServerCustom> TFR_CustomDeviceFunction::GetDevice(
    const frscript::TFrParams& params) const {
  return frscript::DeviceOf<TTraits>(params);
}

void TFuncUnitFR::RegisterFunctions() {
  // Only the two functions whose bodies belong to this unit are passed in; the template makes the
  // others from the command types in TTraits.
  frscript::RegisterUnitFunctions<TTraits>(OwnContext(), std::make_unique<TFD_FastCheck>(),
                                           std::make_unique<TFD_CreateFRObjectName>());
}

}  // namespace kr::frunit
