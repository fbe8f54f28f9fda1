// The scripts of the server half (the script values of the rows, request 26), the editability
// marks of a selection and the binding of the reference variables.
//
// Scripts from the client run under the server session's root for client scripts, with the
// user's rights and the server's budget; a script context holds the data source as "datasource",
// the data access record, the object as "__CUROBJECT" and the session's shared memory.
#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "data/actions/om_actions.h"
#include "data/engine/data_engine.h"
#include "data/engine/om_readers.h"
#include "data/engine/tuple_reader.h"
#include "data/facade/om_global.h"
#include "data/session/data_session.h"
#include "data/session/session_rights.h"
#include "data/values/atom_paths.h"
#include "data/values/value_tree.h"
#include "datasources/base/ds_contexts.h"
#include "datasources/base/ds_facade.h"
#include "datasources/base/ds_links.h"
#include "datasources/selector/ref_val_selector.h"
#include "datasources/server/srv_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/text/md5.h"
#include "functionals/core/func_ex.h"
#include "functionals/registry/func_manager.h"
#include "metadata/model/declaration.h"
#include "runtime/base/om_value.h"
#include "runtime/omui/attr_path.h"
#include "runtime/omui/packed_atom.h"
#include "runtime/scenario/sc_var_list.h"
#include "runtime/server/server_script.h"
#include "runtime/session/server_session.h"
#include "script/core/func_get_params.h"
#include "script/core/typed_decl.h"
#include "script/core/script_budget.h"
#include "script/core/script_context.h"
#include "script/core/script_values.h"
#include "script/parser/script_parser.h"
#include "script/script_root.h"
#include "script/units/om_units.h"
#include "script/units/shmem_unit.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

constexpr const char* kSrvScriptFailed = "### ошибка вычисления";

std::unique_ptr<TAtomDataAddr> SrvScrDataAddr(const TOMDObjAddr& address) {
  std::unique_ptr<TAtomValue> copy = TAtomValue::Copy(&address.DataAddr());
  if (auto* data = dynamic_cast<TAtomDataAddr*>(copy.get())) {
    copy.release();
    return std::unique_ptr<TAtomDataAddr>(data);
  }
  return TAtomDataAddr::CreateID(address.ObjectID());
}

// The value a script value cell holds: the atom of an atom result; nil for any other result.
PCell SrvScrResultCell(TValue* result) {
  TValueAtomCustom* atom = AsAtomValue(result);
  if (!atom || !atom->GetAtom()) return nullptr;
  return AtomValueToCell(*atom->GetAtom());
}

PCell SrvScrFailedCell() { return AtomValueToCell(*TAtomString::CreateStr(kSrvScriptFailed)); }

// The variable the facade knows by the address; nil when the facade is closed or knows none.
TOMCustomVar* SrvScrVar(const TOMVarAddr& address) {
  return OMGlobal().IsOpen() ? OMGlobal().VarByAddr(address) : nullptr;
}

}  // namespace

// The parsed script of one script-valued context and the digest of the text it came from.
struct TScriptRecord {
  TMD5Digest Digest{};
  // The context the script was parsed in, kept while the script is.
  std::unique_ptr<TContext> Parse;
  TValueRef Script;
  // The text did not parse: every row gets the error text until the text changes.
  bool Failed = false;
};

struct TSrvDataSource::TScriptState {
  // Declared first: the contexts' access records point at it.
  TCachedReader Reader;
  std::unique_ptr<TContext> Base;
  TContext* BaseRoot = nullptr;
  // Slot i for context number i + 1.
  std::vector<std::unique_ptr<TScriptRecord>> Records;
};

void TSrvDataSource::TScriptStateFree::operator()(TScriptState* state) const { delete state; }

TSrvDataSource::TScriptState& TSrvDataSource::Scripts() {
  if (!FScriptState) FScriptState.reset(new TScriptState);
  return *FScriptState;
}

TCachedReader& TSrvDataSource::ScriptReader() { return Scripts().Reader; }

TContext* TSrvDataSource::ScriptBase() {
  // Without a server session (a list read inside the client's own process) the global root is
  // the one client scripts run under.
  TServerSession* session = GetCurrentServerSession();
  TContext* root = session ? session->ClientScriptRoot() : RootScriptContext();
  if (!root) RaiseError("Нет контекста для скрипта источника данных");
  TScriptState& state = Scripts();
  if (!state.Base || state.BaseRoot != root) {
    // Scripts parsed under another root go with it.
    state.Records.clear();
    state.Base = TContext::CreateChild(root);
    state.Base->SetItem(kDataSourceKey, std::make_unique<TRefObj>(this), true);
    state.BaseRoot = root;
  }
  return state.Base.get();
}

std::unique_ptr<TContext> TSrvDataSource::CreateScriptContext(const TOMDObjAddr* object,
                                                              TCachedReader* reader) {
  std::unique_ptr<TContext> context = TContext::CreateChild(ScriptBase());
  auto access = std::make_unique<TFuncGetParams>();
  access->Reader = reader;
  access->CurrentObject = object ? dynamic_cast<TAtomDataAddr*>(&object->DataAddr()) : nullptr;
  if (TServerSession* session = GetCurrentServerSession()) {
    access->User = std::to_string(session->GetUserRef());
  } else if (SrvGroup() && SrvGroup()->Seance()) {
    access->User = std::to_string(SrvGroup()->Seance()->UserRef);
  }
  context->SetItem(kFuncGetParamsKey, std::move(access), true);
  std::unique_ptr<TAtomValue> current;
  if (object) current = TAtomValue::Copy(&object->DataAddr());
  SetScriptVar(context.get(), "__CUROBJECT", current ? NewAtomValue(std::move(current)) : nullptr, true);
  if (TSessionContext* session = CurrentSessionContext()) {
    if (TContext* shared = SessionShMem(session)) SetShMemContext(context.get(), shared);
  }
  return context;
}

void TSrvDataSource::ScriptValues(const TOMDObjAddr& object, TCachedReader& reader,
                                  TDSSelectionRow& row) {
  for (int n = 1; n <= row.ScriptCount(); ++n) row.SetScriptValue(n, nullptr);
  bool any = false;
  for (int i = 0; i < Contexts().Count() && !any; ++i) {
    TAttrSelectionContext* context = Contexts().GetContext(i);
    any = context && !context->Script().empty();
  }
  if (!any) return;
  // The scripts of one request share its rights and its budget.
  const TClientScriptScope scripts;
  std::unique_ptr<TContext> objectContext;
  try {
    reader.Clear();
    objectContext = CreateScriptContext(&object, &reader);
  } catch (const std::exception&) {
    objectContext.reset();
  }
  TScriptState& state = Scripts();
  for (int i = 0; i < Contexts().Count(); ++i) {
    TAttrSelectionContext* context = Contexts().GetContext(i);
    if (!context || context->Script().empty()) continue;
    const std::string& text = context->Script();
    PCell cell = nullptr;
    try {
      if (!objectContext) RaiseError(kSrvScriptFailed);
      const auto slot = static_cast<std::size_t>(i);
      if (state.Records.size() <= slot) state.Records.resize(slot + 1);
      std::unique_ptr<TScriptRecord>& record = state.Records[slot];
      TMD5Digest digest{};
      MD5OfString(text, digest);
      if (!record || !SameDigest(record->Digest, digest)) {
        auto parsed = std::make_unique<TScriptRecord>();
        parsed->Digest = digest;
        ++FScriptParses;
        try {
          parsed->Parse = TContext::CreateChild(ScriptBase());
          TFunctionParser parser;
          parsed->Script.Reset(parser.Parse(parsed->Parse.get(), text));
        } catch (const std::exception&) {
          parsed->Script.Reset(nullptr);
          parsed->Failed = true;
        }
        record = std::move(parsed);
      }
      if (record->Failed) RaiseError(kSrvScriptFailed);
      std::unique_ptr<TContext> run = TContext::CreateChild(objectContext.get());
      TValueRef result(RunScriptFunction(run.get(), record->Script.Get(), text));
      cell = SrvScrResultCell(result.Get());
    } catch (const std::exception&) {
      FreeCellAndNil(cell);
      cell = SrvScrFailedCell();
    }
    row.SetScriptValue(i + 1, cell);
  }
}

TValue* TSrvDataSource::Evaluate(std::string_view text, TValue* param) {
  // The scripts of one request share its rights and its budget.
  const TClientScriptScope scripts;
  // The reader outlives the contexts whose access record points at it; the result is copied
  // before it goes.
  TCachedReader reader;
  std::unique_ptr<TContext> context = CreateScriptContext(GetCurrentAddr(), &reader);
  SetScriptVar(context.get(), "PARAM", TValue::AddRef(param), true);
  TValueRef script;
  std::unique_ptr<TContext> parse = TContext::CreateChild(context.get());
  {
    TFunctionParser parser;
    script.Reset(parser.Parse(parse.get(), text));
  }
  std::unique_ptr<TContext> run = TContext::CreateChild(context.get());
  TValueRef result(RunScriptFunction(run.get(), script.Get(), text));
  return TValue::SafeClone(result.Get());
}

// --- editability marks -----------------------------------------------------------------------

void TSrvDataSource::ComputeMarks(const TOMDObjAddr* object) {
  TDSSelection& selection = Selection();
  selection.ClearMarks();
  if (!TOMAddr::IsValid(object)) return;
  TDSLink* listLink = GetActiveMasterLink();
  for (int c = 0; c < Contexts().Count(); ++c) {
    TAttrSelectionContext* context = Contexts().GetContext(c);
    if (!context || !context->EditAddr()) continue;
    std::unique_ptr<TOMAttrAddr> adapted;
    try {
      adapted = AdaptToLink(listLink, context->EditAddr());
    } catch (const std::exception&) {
      adapted.reset();
    }
    if (!TOMAddr::IsValid(adapted.get())) continue;
    selection.SetMark(*context, EditMark(*object, *adapted, context->FuncID()));
  }
}

bool TSrvDataSource::EditMark(const TOMDObjAddr& object, const TOMAttrAddr& address,
                              std::int32_t funcID) {
  try {
    if (!TOMAddr::IsValid(&object) || !TOMAddr::IsValid(&address)) return false;
    TReadBlock block(GlobalTransactionEngine(), UserNumber());
    TOMAttr* facade = DSAttrOf(&address);
    if (facade && facade->IsRelationOut()) {
      // A relation is set by choosing its object: the selector knows whether the user may.
      if (funcID != 0) return false;
      std::unique_ptr<TAtomPath> path = PathAddrToAtomPath(address);
      if (!path) return false;
      TRefValSelector selector(SrvScrDataAddr(object), 0, TAtomPath::CreateFromArrays({}, {}),
                               std::move(path));
      return selector.CanSelect();
    }
    // Every step of the path exists on the object, entering the object each step names.
    std::unique_ptr<TStructVal> value = TStructVal::CreateByID(object.ObjectID());
    if (!value || !value->Type || value->IsDeleted()) return false;
    TAttr* attr = nullptr;
    std::uint32_t element = 0;
    const int steps = address.StepCount();
    for (int n = 1; n <= steps; ++n) {
      const TOMPathStep step = address.StepAt(n);
      if (step.Elem < 0 || !value->Type->HasIDA(step.IDA)) return false;
      attr = value->Type->AttrByIDAOrNil(step.IDA);
      if (!attr) return false;
      element = static_cast<std::uint32_t>(step.Elem);
      if (n == steps) break;
      const TObjId next = ReadObjAttrRef(*value, step.IDA, element);
      if (next == 0) return false;
      value = TStructVal::CreateByID(next);
      if (!value || !value->Type || value->IsDeleted()) return false;
    }
    if (!attr) return false;
    if (funcID != 0) {
      // Through a functional a value is written only where the functional writes back.
      TFuncDelcList& decls = FuncManager().OutFuncDecls();
      if (funcID < 1 || funcID > decls.Count()) return false;
      auto* decl = dynamic_cast<TOutFuncDecl*>(decls.GetDecl(funcID));
      if (!decl || !decl->ReverseAllowed) return false;
    }
    return CurrentDataEngine().ClearAllowed(value.get(), *attr, 2, element);
  } catch (const std::exception&) {
    return false;
  }
}

// --- reference variables ---------------------------------------------------------------------

namespace {

// The value the list holds for the global variable: under its own address, or under a reference
// variable of the list that refers to it; nil when the list holds neither.
TOMValue* SrvScrHeldValue(TSCVarList& list, const TOMVarAddr& global) {
  if (list.Contains(&global)) return list.GetValue(&global);
  if (TOMVarAddr* ref = list.FindRefToGlobal(&global)) return list.GetValue(ref);
  return nullptr;
}

// The first master, depth first through the master links, whose own variables hold the global
// variable; its value, or nil when no master holds it. `seen` keeps the walk off link cycles.
TOMValue* SrvScrMasterValue(TCustomDataSource& source, const TOMVarAddr& global,
                            std::vector<const TCustomDataSource*>& seen) {
  for (int i = 0; i < source.MasterLinks().Count(); ++i) {
    TDSLink* link = source.MasterLinks().GetLink(i);
    TCustomDataSource* master = link ? link->Master() : nullptr;
    if (!master || std::find(seen.begin(), seen.end(), master) != seen.end()) continue;
    seen.push_back(master);
    if (TOMValue* value = SrvScrHeldValue(master->Vars(), global)) return value;
    if (TOMValue* value = SrvScrMasterValue(*master, global, seen)) return value;
  }
  return nullptr;
}

}  // namespace

void TSrvDataSource::BindReferenceVariables() {
  if (FVarsBound) return;
  FVarsBound = true;
  TSCVarList* globals = GlobalVars();
  if (!globals) {
    if (TServerSession* session = GetCurrentServerSession()) globals = session->VarList();
  }
  TSCVarList& own = Vars();
  for (int slot = 0; slot < own.GetCount(); ++slot) {
    TOMVarAddr* address = own.GetVar(slot);
    auto* ref = address ? dynamic_cast<TOMRefVar*>(SrvScrVar(*address)) : nullptr;
    if (!ref || !ref->Target) continue;
    const TOMVarAddr global(ref->Target->ID);
    TOMValue* source = nullptr;
    if (ref->InitMode == 1) {
      std::vector<const TCustomDataSource*> seen{this};
      source = SrvScrMasterValue(*this, global, seen);
    }
    if (!source && globals) source = SrvScrHeldValue(*globals, global);
    if (!source) continue;
    TOMValue* value = own.GetValue(address);
    if (!value || value == source) continue;
    value->CopyFrom(*source);
    own.VarChanged(address);
  }
  own.FlushChanges();
}

}  // namespace kr
