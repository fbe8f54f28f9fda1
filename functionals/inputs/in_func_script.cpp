/*
 * Computes an attribute by running the script text fed to input 1, or passes that text on as a
 * string. The script path reads the text, hands it to the installed runner together with the
 * execution and the functional, and assigns the atom it gets back to a new value of the
 * attribute's type. The order in which the inputs are declared and the numbers by which their
 * types are chosen have to agree.
 */
#include "functionals/inputs/in_func_script.h"

#include "foundation/base/errors.h"
#include "metadata/model/declaration.h"
#include "platform/engine_services.h"
#include "platform/format.h"

namespace kr {

TAttrScriptRunner::~TAttrScriptRunner() = default;

namespace {

constexpr std::int32_t kStringIDT = 10;
constexpr std::int32_t kDateIDT = 11;
constexpr std::int32_t kNumberIDT = 14;
constexpr std::int32_t kLogicIDT = 4;

TInParam* AddScriptTextParam(TInParamList& params) {
  TInParam* param = AddParam(params, "Текст скрипта", "", false, false);
  param->ChainOption3 = 1;
  param->ActiveLink = 1;
  return param;
}

TType* StandardType(const TFuncPnt& point, std::int32_t idt) {
  TDeclaration* decl = point.Declaration();
  return decl ? decl->TypeByIDT(idt) : nullptr;
}

// The text at input 1, empty when no value arrives.
std::string ScriptText(TIncomingFunc& func, TFullInExec& exec) {
  std::unique_ptr<TCustomVal> value = func.GetParamValue(exec, 1);
  return ValToStr(value.get());
}

// Both Execute methods write a single value, so a modifier of another kind raises here, before the
// input is read.
TSingleModifier& SingleModifierOf(TFullInExec& exec) {
  TSingleModifier* modifier = exec.SingleModifier();
  if (!modifier) RaiseInvalidCast();
  return *modifier;
}

// A modifier without a new value would empty the attribute: one left untouched keeps the value
// the attribute holds.
void KeepCurrent(TSingleModifier& modifier) {
  if (!modifier.NewVal) modifier.NewVal = TCustomVal::Copy(modifier.OldVal.get(), true);
}

}  // namespace

// --- TInFunc_Script ----------------------------------------------------------------------------

void TInFunc_Script::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Вычисление скриптом";
  decl.ShortCaption = "Скрипт";
  decl.IconKey = "calc::::apply";
  decl.Hint =
      "Первый параметр принимает текст скрипта. На сотальные можно подавать любые значения, "
      "необходимые при вычислении в скрипте.";
  decl.FixedType = 2;
  decl.Shapes = 172;
  // Clearing first makes the text parameter number 1, the number ScriptText reads.
  decl.Params->Clear();
  AddScriptTextParam(*decl.Params);
  // Four groups of five follow the text, so the number is 2 + 5 * group + (i - 1), groups counted
  // from 0. ParamDate3 is 2 + 10 + 2 = 14, inside the 12-16 that GetParamType gives to dates.
  for (const char* kind : {"Str", "Num", "Date", "Logic"})
    for (int i = 1; i <= 5; ++i)
      AddParam(*decl.Params, plat::Format("Param%s%d", {std::string(kind), i}), "", false, false)
          ->ActiveLink = 1;
}

TType* TInFunc_Script::GetParamType(int n, const TFuncPnt& point) const {
  if (n >= 7 && n <= 11) return StandardType(point, kNumberIDT);
  if (n >= 12 && n <= 16) return StandardType(point, kDateIDT);
  if (n >= 17 && n <= 21) return StandardType(point, kLogicIDT);
  return StandardType(point, kStringIDT);
}

void TInFunc_Script::Execute(TFullInExec& exec, int) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  const std::string text = ScriptText(*this, exec);
  // Tested before the runner is looked up, so an empty script keeps the value even where no runner
  // is installed.
  if (text.empty()) return KeepCurrent(modifier);
  TAttrScriptRunner* runner = plat::ServicePart<TAttrScriptServices>().Runner;
  if (!runner) RaiseError(kNoAttrScriptRunner);

  std::unique_ptr<TAtomValue> atom;
  // False means no returned value and keeps the old one. True with a nil atom goes on and replaces
  // it with an empty result.
  if (!runner->Run(exec, *this, text, atom)) return KeepCurrent(modifier);
  std::unique_ptr<TCustomVal> result = CreateResultVal(exec.Point);
  auto* target = dynamic_cast<TAtomVal*>(result.get());
  if (!target) RaiseInvalidCast();
  TAtomValue* targetAtom = target->GetAtom();
  // An external-value attribute stays empty when the script's atom is of another class; any
  // other class mismatch is the assignment's type error and fails the write.
  if (atom && targetAtom &&
      (&atom->ClassType() == &targetAtom->ClassType() ||
       !dynamic_cast<TAtomExternal*>(targetAtom)))
    targetAtom->Assign(*atom);
  modifier.NewVal = std::move(result);
}

// --- TInFunc_ScriptSource ----------------------------------------------------------------------

void TInFunc_ScriptSource::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  decl.Caption = "Источник скрипта";
  decl.ShortCaption = "Источник скрипта";
  decl.Hint = "Источник скрипта";
  decl.IconKey.clear();
  decl.FixedType = 2;
  decl.Shapes = 172;
  decl.Params->Clear();
  AddScriptTextParam(*decl.Params);
}

TType* TInFunc_ScriptSource::GetParamType(int, const TFuncPnt& point) const {
  return StandardType(point, kStringIDT);
}

void TInFunc_ScriptSource::Execute(TFullInExec& exec, int) {
  TSingleModifier& modifier = SingleModifierOf(exec);
  // No KeepCurrent here: an empty text is converted and written like another text.
  modifier.NewVal = ResultFromStr(exec.Point, ScriptText(*this, exec));
}

}  // namespace kr
