/*
 * Implements the services through which lower layers run scripts or obtain a script context.
 * Attribute scripts get a root of their own for each run, while start-up scripts and file store
 * contexts hang below the global root, which must be set first. Both runners put the data access
 * record into their base context and then call RunScriptFunction in a fresh child, so variables
 * set in the child do not outlast the run. The access record holds plain pointers, which makes the
 * order of the local variables matter.
 */
#include "script/script_wiring.h"

#include <memory>
#include <string>

#include "data/values/atom_paths.h"
#include "data/engine/data_engine.h"
#include "data/session/file_store_root.h"
#include "data/transactions/transaction_engine.h"
#include "data/engine/tuple_reader.h"
#include "platform/engine_modules.h"
#include "script/core/func_get_params.h"
#include "script/parser/script_cache.h"
#include "script/parser/script_parser.h"
#include "script/script_module.h"
#include "script/script_root.h"
#include "script/units/shmem_unit.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

constexpr const char* kCurObjectVar = "__CUROBJECT";

// Stores the access record over the reader and the object, and "__CUROBJECT" with a copy of the
// object's address, in the context itself.
void PutDataAccess(TContext& context, TCachedReader& reader, TAtomDataAddr* object,
                   std::int32_t typeNumber, std::string user) {
  // The record borrows the reader and the object, so both must outlive the context; "__CUROBJECT"
  // below gets its own copy of the address, or a null atom when there is no object.
  auto params = std::make_unique<TFuncGetParams>();
  params->Reader = &reader;
  params->CurrentObject = object;
  params->TypeNumber = typeNumber;
  params->User = std::move(user);
  context.SetItem(kFuncGetParamsKey, std::move(params), true);
  SetScriptVar(&context, kCurObjectVar,
               new TValueAtom(object ? TAtomDataAddr::CopyDataAddr(object) : nullptr), true);
}

}  // namespace

// Returns false and leaves atom untouched when the script yields no value.
bool TAttrScriptRunnerImpl::Run(TFullInExec& exec, TInFunc_Script& func, std::string_view text,
                                std::unique_ptr<TAtomValue>& atom) {
  // The reader outlives the contexts whose access record points at it.
  TCachedReader reader;
  std::unique_ptr<TContext> root = CreateAttrScriptRoot();
  TStructVal& object = exec.ObjectValue();
  PutDataAccess(*root, reader, object.Addr.get(), object.Type ? object.Type->IDT : 0, "");
  root->SetItem(kOMGetParamsKey, std::make_unique<TScriptGetParamRec>(exec, func), true);

  TCompiledScriptRec* compiled = GetCompiledScript(root.get(), text);
  // Declared outside the block, so the value outlives the child context, and after root, so it is
  // released before the root is destroyed.
  TValueRef result;
  {
    std::unique_ptr<TContext> run = TContext::CreateChild(root.get());
    result.Reset(RunScriptFunction(run.get(), compiled->Value.Get(), text));
  }
  if (!result) return false;
  // A result that is not an atom value, such as a list, raises an invalid cast instead of counting
  // as empty.
  TValueAtomCustom* value = AsAtomValue(result.Get());
  if (!value) RaiseInvalidCast();
  // Copied because the reference to the script's value is dropped on return.
  atom = TAtomValue::Copy(value->GetAtom());
  return true;
}

std::unique_ptr<TObject> TFileStoreContextFactoryImpl::MakeFileStoreContext(
    std::unique_ptr<TSharedObj> root) {
  TContext* global = RootScriptContext();
  if (!global) RaiseScriptError("Необходимо проинициализировать корневой контекст");
  std::unique_ptr<TContext> context = TContext::CreateChild(global);
  // Set in the child, so the shared global root stays unchanged and different file stores do not
  // see each other's drives.
  context->SetItem("filestore", std::move(root), true);
  return context;
}

void TStartupScriptRunnerImpl::RunStartupScript(TTransactionEngine&, std::string_view,
                                                std::string_view text, TObjId userObject) {
  // The reader and the address outlive the context whose access record points at them.
  TCachedReader reader;
  std::unique_ptr<TAtomDataAddr> super = TAtomDataAddr::CopyDataAddr(&SuperObjectAddr());
  std::unique_ptr<TObject> made = CreateFileStoreContext();
  // Until release() below, made still owns the object, so a failed cast leaves it to be freed when
  // the error is raised. Nothing that can throw may come between a successful cast and the
  // release, or both pointers would delete it.
  std::unique_ptr<TContext> context(dynamic_cast<TContext*>(made.get()));
  if (!context) RaiseScriptError("Контекст файлового хранилища не создан");
  made.release();
  // A user object of 42 is recorded as "42", and 0 as an empty user.
  PutDataAccess(*context, reader, super.get(), 0,
                userObject ? std::to_string(userObject) : std::string());

  // Kept outside the block because the parsed script is needed after its parsing context is gone.
  TValueRef script;
  {
    std::unique_ptr<TContext> parse = TContext::CreateChild(context.get());
    TFunctionParser parser;
    script.Reset(parser.Parse(parse.get(), text));
  }
  std::unique_ptr<TContext> run = TContext::CreateChild(context.get());
  // The value is not used; holding it in a TValueRef releases the reference, and does so before
  // the run context is destroyed.
  TValueRef result(RunScriptFunction(run.get(), script.Get(), text));
}

plat::TEngineServices BuildScriptEngineServices() {
  return plat::TEngineComposition::UpTo(ScriptModule()).BuildServices();
}

}  // namespace kr
