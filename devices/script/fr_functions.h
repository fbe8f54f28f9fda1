// The functions the units "FR" and "SHTRIHMFRK" have alike, written once over the unit's traits:
// its device base function, its server, its device atom and its command classes. Included by the
// two units' sources only.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "devices/script/fr_script_base.h"
#include "platform/exception.h"

namespace kr::frscript {

// Runs a step of a fiscal function: control flow and script errors pass, any other error reaches
// the script as an EScript with its own message.
template <class TStep>
auto RunForScript(TStep&& step) -> decltype(step()) {
  // Handlers are tried from top to bottom, so the two that let errors pass must stay ahead of the
  // broader ones. The bare rethrow keeps the error's own class, which a newly made EScript would
  // lose.
  try {
    return step();
  } catch (const EScriptHidden&) {
    throw;
  } catch (const EScript&) {
    throw;
  } catch (const Exception& e) {
    throw EScript(e.Message);
  } catch (const std::exception& e) {
    // Anything that is neither an Exception nor a std::exception is not caught and leaves
    // unchanged.
    throw EScript(e.what());
  }
}

// The server of DEVICE: its atom must be the unit's own device reference.
template <class TTraits>
std::shared_ptr<typename TTraits::Server> DeviceOf(const TFrParams& params) {
  // The atom is used through a raw pointer, so the value it was read from is held until the
  // return. The result is a share of the server, which stays alive even if the script lets go of
  // its device meanwhile.
  TValueRef value(TParams::EvalParam(params.Args(), "DEVICE", params.Context()));
  TAtomValue* atom = nullptr;
  try {
    // Asks only for the object reference kind that the device atoms of both units derive from;
    // which unit the atom belongs to is settled by the cast further down.
    atom = ValueAtomOf(value.Get(), &TAtomObjectRef::ClassInfo());
  } catch (const EScriptHidden&) {
    // Control flow must pass before the next handler, which would report it as a wrong DEVICE
    // argument.
    throw;
  } catch (const std::exception&) {
    params.Fail("DEVICE", std::string("ожидается устройство, созданное ") + TTraits::Unit +
                              "::CREATE");
  }
  if (!atom) {
    params.Fail("DEVICE", std::string("устройство не задано (результат ") + TTraits::Unit +
                              "::CREATE)");
  }
  // Each unit derives its own atom class, so a device made by SHTRIHMFRK::CREATE gets through the
  // kind check above but gives null here when an FR function receives it.
  auto* own = dynamic_cast<typename TTraits::Atom*>(atom);
  if (!own) {
    // This function relies on Fail not returning: the next step dereferences own.
    params.Fail("DEVICE", std::string("устройство другого модуля, ожидается созданное ") +
                              TTraits::Unit + "::CREATE");
  }
  // An atom of the right class can still be without a server: SetOwnedObject(nullptr) clears the
  // share, and so does assigning from an atom of another class.
  if (!own->Server()) {
    params.Fail("DEVICE", std::string("устройство не задано (результат ") + TTraits::Unit +
                              "::CREATE)");
  }
  return own->Server();
}

// A function of one command made without arguments: what it answers is read from the command
// after it ran (its result code too).
template <class TTraits, class TCommand>
class TFD_OneCommand : public TTraits::Function {
 public:
  using TAnswer = TValue* (*)(TCommand& command);
  TFD_OneCommand(const char* className, std::string_view name, std::string_view help,
                 TValuePhys result, const char* text, TAnswer answer)
      : TTraits::Function(name, help, {}, std::move(result)), FClassName(className), FText(text),
        FAnswer(answer) {}
  const char* ClassName() const override { return FClassName; }
  TValue* ExecuteOnDevice(const TFrParams& params) override {
    // The local share keeps the server alive while the command runs.
    auto server = DeviceOf<TTraits>(params);
    auto command = std::make_unique<TCommand>();
    // The command stays owned here because the answer is read from it afterwards; ExecuteAndFree
    // would take it over and destroy it before FAnswer could look. The returned code is not
    // needed, as the answer function finds it in the command.
    server->ExecuteChecked(*command, FText);
    return FAnswer(*command);
  }

 private:
  // Both texts are kept as bare pointers, not copies, so they must outlive the function object, as
  // string literals do.
  const char* FClassName;
  const char* FText;
  // A plain function pointer, so an answer cannot capture anything; it works from the command
  // alone.
  TAnswer FAnswer;
};

// Registers the eleven functions of one command in the unit's order, around FASTCHECK and CREATE
// (which the unit makes itself).
template <class TTraits>
void RegisterUnitFunctions(TContext* context, std::unique_ptr<TFunctionDecl> fastCheck,
                           std::unique_ptr<TFunctionDecl> create) {
  using T = TTraits;
  // One generic lambda serves several command classes: having no captures, it converts to the
  // TAnswer of each. A result code of 0 answers true and any other code, say 5, answers false.
  const auto logic = [](auto& c) -> TValue* { return NewLogicValue(T::Code(c) == 0); };
  RegisterScriptFunction(context, std::move(fastCheck));
  RegisterScriptFunction(context, std::make_unique<TFD_OneCommand<T, typename T::WorkTest>>(
                                      "TFD_WORKTEST", "WORKTEST", kHelpWorkTest, kPhysLogic,
                                      kTextWorkTest, logic));
  RegisterScriptFunction(context, std::move(create));
  // GETDATE and GETTIME each run the whole GetDateTime command and use one of its fields, so a
  // script calling both gets values from two separate readings.
  RegisterScriptFunction(
      context, std::make_unique<TFD_OneCommand<T, typename T::GetDateTime>>(
                   "TFD_GetDate", "GETDATE", kHelpGetDate, kPhysDate, "",
                   +[](typename T::GetDateTime& c) { return NewDateValue(c.Date); }));
  RegisterScriptFunction(
      context, std::make_unique<TFD_OneCommand<T, typename T::GetDateTime>>(
                   "TFD_GetTime", "GETTIME", kHelpGetTime, kPhysTime, "",
                   +[](typename T::GetDateTime& c) { return NewTimeValue(c.Time); }));
  RegisterScriptFunction(context, std::make_unique<TFD_OneCommand<T, typename T::ContinuePrint>>(
                                      "TFD_ContinuePrint", "CONTINUE", kHelpContinue, kPhysLogic,
                                      kTextContinue, logic));
  RegisterScriptFunction(context, std::make_unique<TFD_OneCommand<T, typename T::SmenaRep>>(
                                      "TFD_SMENAREP", "SMENAREP", kHelpSmenaRep, kPhysLogic,
                                      kTextSmenaRep, logic));
  RegisterScriptFunction(
      context, std::make_unique<TFD_OneCommand<T, typename T::SmenaRepWithGashenie>>(
                   "TFD_SMENAREPWITHGASHENIE", "SMENAREPWITHGASHENIE", kHelpSmenaRepGashenie,
                   kPhysLogic, kTextSmenaRepGashenie, logic));
  // MODEINFO and MODEINFOEX likewise share a command and differ in the field they answer with.
  RegisterScriptFunction(
      context, std::make_unique<TFD_OneCommand<T, typename T::ModeInfo>>(
                   "TFD_ModeInfo", "MODEINFO", kHelpModeInfo, kPhysString, "",
                   +[](typename T::ModeInfo& c) { return NewStringValue(c.info); }));
  RegisterScriptFunction(
      context, std::make_unique<TFD_OneCommand<T, typename T::ModeInfo>>(
                   "TFD_ModeInfoEx", "MODEINFOEX", kHelpModeInfoEx, kPhysString, kTextModeInfoEx,
                   +[](typename T::ModeInfo& c) { return NewStringValue(c.infoFull); }));
  RegisterScriptFunction(
      context, std::make_unique<TFD_OneCommand<T, typename T::CancelCheck>>(
                   "TFD_CancelCheck", "CANCELCHECK", kHelpCancelCheck, kPhysList,
                   kTextCancelCheck, +[](typename T::CancelCheck& c) -> TValue* {
                     // The reference owns the list while it is filled, so an error in making an
                     // item does not leak it. Scripts read the items by position: success, result
                     // code, result text. A code of 0 gives true, 0 and the text.
                     TValueRef list(new TValueListSimple());
                     auto* items = static_cast<TValueListSimple*>(list.Get());
                     items->Add(NewLogicValue(T::Code(c) == 0));
                     items->Add(NewNumberValue(T::Code(c)));
                     items->Add(NewStringValue(T::Text(c)));
                     // Hands the list to the caller; otherwise the reference would release it on
                     // leaving the lambda.
                     return list.Detach();
                   }));
  RegisterScriptFunction(context, std::make_unique<TFD_OneCommand<T, typename T::ChequeOpen>>(
                                      "TFD_OpenCheck", "OPENCHECK", kHelpOpenCheck, kPhysLogic,
                                      kTextOpenCheck, logic));
  // Shares its text with CANCELCHECK but runs a different command, and answers a single logic
  // value where CANCELCHECK answers a list.
  RegisterScriptFunction(
      context, std::make_unique<TFD_OneCommand<T, typename T::SysAdminCancelCheck>>(
                   "TFD_AdminCancelCheck", "ADMINCANCELCHECK", kHelpAdminCancelCheck, kPhysLogic,
                   kTextCancelCheck, logic));
}

}  // namespace kr::frscript
