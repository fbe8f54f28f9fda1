// What the layers below reach of scripts through their hooks, and the engine services record
// with the script layer's parts: the record composed up to ScriptModule() (script/
// script_module.h), which adds to the functional layer's record (functionals/engine_wiring.h)
// the runner of script-computed attributes, the runner of the start-up scripts of the folder
// "AUTORUN", the maker of the file store's script context and the sessions' shared memory for
// SHMEM. Building the record registers and sets nothing.
#pragma once

#include <string_view>

#include "data/transactions/data_starter.h"
#include "data/session/file_store_root.h"
#include "functionals/inputs/in_func_script.h"
#include "platform/engine_services.h"

namespace kr {

plat::TEngineServices BuildScriptEngineServices();

// An attribute script's run: a new attribute-script root holding the access record (a new
// cached reader, the object as current object, its type), the record of the functional's inputs
// and "__CUROBJECT"; the parse from the cache of parsed scripts; the run in a fresh child.
class TAttrScriptRunnerImpl : public TAttrScriptRunner {
 public:
  bool Run(TFullInExec& exec, TInFunc_Script& func, std::string_view text,
           std::unique_ptr<TAtomValue>& atom) override;
};

// The file store's script context: a child of the global root holding the root of drives as
// "filestore"; without the global root raises EScript.
class TFileStoreContextFactoryImpl : public TFileStoreContextFactory {
 public:
  std::unique_ptr<TObject> MakeFileStoreContext(std::unique_ptr<TSharedObj> root) override;
};

// A start-up script's run: the file store's context (CreateFileStoreContext) with the access
// record (a new cached reader, the superobject, the user object) and "__CUROBJECT" (the
// superobject's address); the text parsed in a temporary child and run in a fresh one, the
// result released. Errors pass on; without the global root raises EScript.
class TStartupScriptRunnerImpl : public TStartupScriptRunner {
 public:
  void RunStartupScript(TTransactionEngine& engine, std::string_view fileName,
                        std::string_view text, TObjId userObject) override;
};

}  // namespace kr
