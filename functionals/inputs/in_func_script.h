// Script-computed attributes: TInFunc_Script runs a script of the script language whenever one of
// its inputs changes and writes the script's result into the attribute; TInFunc_ScriptSource
// passes a script text on as a string.
//
// The script runtime lives in the layer above. It installs an attribute-script runner (a part of
// the engine services record) that builds the script's root context, takes the parse from the
// cache of parsed scripts and runs it; without one a write through TInFunc_Script fails with a
// clear error.
#pragma once

#include <memory>
#include <string_view>

#include "functionals/core/func_kinds.h"

namespace kr {

class TInFunc_Script;

// The record through which a running attribute script reaches its functional's inputs: the
// execution the script runs for and the functional that runs it (neither owned).
class TScriptGetParamRec : public TObject {
 public:
  TScriptGetParamRec(TFullInExec& exec, TInFunc_Script& func) : Exec(&exec), Func(&func) {}
  TFullInExec* Exec;
  TInFunc_Script* Func;
};

// The context key under which the script finds the record.
inline constexpr const char* kOMGetParamsKey = "funcs/omgetparams";

// What the script layer does for an attribute script.
class TAttrScriptRunner {
 public:
  virtual ~TAttrScriptRunner();
  // Runs the script text for the execution. False when the script returned no value; else
  // atom holds a copy of the returned value's atom (nil for an atom value without one). A value
  // that is not an atom value raises; so do parse and run errors.
  virtual bool Run(TFullInExec& exec, TInFunc_Script& func, std::string_view text,
                   std::unique_ptr<TAtomValue>& atom) = 0;
};

// The functionals' part of the engine services record.
struct TAttrScriptServices {
  TAttrScriptRunner* Runner = nullptr;  // nil: attribute scripts cannot run
};

inline constexpr const char* kNoAttrScriptRunner =
    "Исполнение скриптов атрибутов не подключено: скрипт не может быть вычислен";

class TInFunc_Script : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_Script, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  // Inputs 7-11 numbers, 12-16 dates, 17-21 logic values, every other input a string.
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  // The same work in full and in impulse mode: the script runs and its result is written.
  void Execute(TFullInExec& exec, int mode) override;
};

class TInFunc_ScriptSource : public TAtomIncomingFunc {
 public:
  KR_CLASS(TInFunc_ScriptSource, TAtomIncomingFunc)

  void FillDecl(TInFuncDecl& decl) const override;
  TType* GetParamType(int n, const TFuncPnt& point) const override;
  bool IsHidden() const override { return true; }
  // The text at input 1 becomes the attribute's value.
  void Execute(TFullInExec& exec, int mode) override;
};

}  // namespace kr
