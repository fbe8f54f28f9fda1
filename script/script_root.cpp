/*
 * Keeps the process-wide table of unit factories, builds the two kinds of root context from it,
 * and runs parsed scripts in contexts derived from those roots. Factories have to be registered
 * before a root is built, because a name without one is skipped at that moment and a finished root
 * is not revisited. The global root is built completely, then published through an atomic pointer
 * that readers load without a lock. RunScriptFunction turns the control-flow exceptions of a
 * script into plain results and logs script errors through ScriptErrorLines before passing them
 * on.
 */
#include "script/script_root.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>

#include "data/session/data_session.h"
#include "data/actions/transact_actions.h"
#include "foundation/jobs/sys_log.h"
#include "foundation/text/string_tools.h"
#include "platform/format.h"
#include "script/core/script_budget.h"
#include "script/units/cpmorion_unit.h"
#include "script/units/db_unit.h"
#include "script/units/date_unit.h"
#include "script/units/debug_mail_units.h"
#include "script/units/errors_unit.h"
#include "script/units/external_db_unit.h"
#include "script/units/file_dialogs_units.h"
#include "script/units/list_unit.h"
#include "script/units/math_units.h"
#include "script/units/om_units.h"
#include "script/units/shmem_unit.h"
#include "script/units/str_unit.h"
#include "script/units/system_unit.h"
#include "script/units/xml_regexp_units.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

// --- the unit registry ---------------------------------------------------------------------------

struct TUnitRegistry {
  std::mutex Lock;
  std::map<std::string, TFuncUnitFactory, std::less<>> Factories;
};

// The static is built on first use, so a unit may register itself from another static initialiser
// without depending on the order of initialisation.
TUnitRegistry& UnitRegistry() {
  static TUnitRegistry registry;
  return registry;
}

// --- the global root -----------------------------------------------------------------------------

struct TGlobalRoot {
  std::mutex Lock;  // serialises setting and freeing
  // Owner holds the lifetime, Context the same pointer for readers that take no lock; both change
  // together under Lock.
  std::unique_ptr<TContext> Owner;
  std::atomic<TContext*> Context{nullptr};
};

TGlobalRoot& GlobalRoot() {
  static TGlobalRoot root;
  return root;
}

const TSysLog& ScriptLog() {
  static const TSysLog log("Script");
  return log;
}

// Makes the units of the list that the registry knows, in the list's order, into the manager.
template <std::size_t N>
void AddRegisteredUnits(TFuncUnitMan& manager, const char* const (&names)[N]) {
  // A name without a factory yields null and is passed over silently. "FR" and "SHTRIHMFRK" stand
  // in both lists but are not among the names RegisterScriptUnits adds.
  for (const char* name : names)
    if (std::unique_ptr<TFuncUnitCustom> unit = CreateRegisteredFuncUnit(name))
      manager.AddUnit(std::move(unit));
}

TFuncUnitMan& AddUnitManager(TContext& context, bool locking) {
  auto manager = std::make_unique<TFuncUnitMan>();
  manager->SetLocking(locking);
  // The reference is taken before release() empties the pointer; it serves the caller only while
  // the context keeps the manager.
  TFuncUnitMan& result = *manager;
  SetUnitManager(&context, manager.release(), true);
  return result;
}

// Turns a missing unit into a script error, since the callers go straight on to the unit's
// context.
TFuncUnitCustom& RequireUnit(TFuncUnitMan& manager, std::string_view name) {
  TFuncUnitCustom* unit = manager.FindUnit(name);
  if (!unit) RaiseScriptError(plat::Format("Не зарегистрирован модуль \"%s\"", {std::string(name)}));
  return *unit;
}

}  // namespace

// Stores factories only; no unit is constructed here. Calling it again just replaces the entries
// with equal ones.
void RegisterScriptUnits() {
  RegisterFuncUnit("SYSTEM", [] { return std::make_unique<TFuncUnitSystem>(); });
  RegisterFuncUnit("ERRORS", [] { return std::make_unique<TFuncUnitErrors>(); });
  RegisterFuncUnit("LIST", [] { return std::make_unique<TFuncUnitList>(); });
  RegisterFuncUnit("DB", [] { return std::make_unique<TFuncUnitDB>(); });
  RegisterFuncUnit("EXTERNALDB", [] { return std::make_unique<TFuncUnitExternalDB>(); });
  RegisterFuncUnit("DATE", [] { return std::make_unique<TFuncUnitDate>(); });
  RegisterFuncUnit("OMPARAMS", [] { return std::make_unique<TFuncUnitOMParamsString>(); });
  RegisterFuncUnit("SHMEM", [] { return std::make_unique<TFuncUnitShMem>(); });
  RegisterFuncUnit("LONGJOB", [] { return std::make_unique<TFuncUnitLongJobs>(); });
  RegisterFuncUnit("OM", [] { return std::make_unique<TFuncUnitOM>(); });
  RegisterFuncUnit("DBTRASH", [] { return std::make_unique<TFuncUnitDBTrash>(); });
  RegisterFuncUnit("DS", [] { return std::make_unique<TFuncUnitDS>(); });
  RegisterFuncUnit("STR", [] { return std::make_unique<TFuncUnitString>(); });
  RegisterFuncUnit("MATH", [] { return std::make_unique<TFuncUnitMath>(); });
  RegisterFuncUnit("STRPARSER", [] { return std::make_unique<TFuncUnitStrParser>(); });
  RegisterFuncUnit("XML", [] { return std::make_unique<TFuncUnitXML>(); });
  RegisterFuncUnit("REGEXP", [] { return std::make_unique<TFuncUnitRegExp>(); });
  RegisterFuncUnit("DEBUG", [] { return std::make_unique<TFuncUnitDebug>(); });
  RegisterFuncUnit("MAIL", [] { return std::make_unique<TFuncUnitMail>(); });
  RegisterFuncUnit("Ean13", [] { return std::make_unique<TFuncUnitEan13>(); });
  RegisterFuncUnit("CPMORION", [] { return std::make_unique<TFuncUnitCPMOrion>(); });
  RegisterFuncUnit("FILE", [] { return std::make_unique<TFuncUnitFile>(); });
  RegisterFuncUnit("DIALOGS", [] { return std::make_unique<TFuncUnitDialogs>(); });
}

void RegisterFuncUnit(std::string_view name, TFuncUnitFactory factory) {
  TUnitRegistry& registry = UnitRegistry();
  std::lock_guard lock(registry.Lock);
  // Upper-casing here must match the lookups below: "Ean13" is stored as "EAN13" and found under
  // either spelling.
  registry.Factories.insert_or_assign(ScriptUpperCase(name), std::move(factory));
}

std::unique_ptr<TFuncUnitCustom> CreateRegisteredFuncUnit(std::string_view name) {
  TFuncUnitFactory factory;
  {
    TUnitRegistry& registry = UnitRegistry();
    std::lock_guard lock(registry.Lock);
    auto it = registry.Factories.find(ScriptUpperCase(name));
    if (it == registry.Factories.end()) return nullptr;
    // The factory is copied under the lock and called after it is released. It may therefore use
    // the registry itself without deadlocking on the non-recursive mutex, and a registration that
    // replaces it meanwhile cannot destroy it during the call.
    factory = it->second;
  }
  // An empty factory gives null instead of throwing std::bad_function_call, although
  // IsFuncUnitRegistered still reports its name.
  return factory ? factory() : nullptr;
}

bool IsFuncUnitRegistered(std::string_view name) {
  TUnitRegistry& registry = UnitRegistry();
  std::lock_guard lock(registry.Lock);
  return registry.Factories.count(ScriptUpperCase(name)) != 0;
}

// The acquire pairs with the release store in SetRootScriptContext, so a thread that sees the
// pointer also sees the finished context. The pointer does not keep the context alive past
// FreeRootScriptContext.
TContext* RootScriptContext() { return GlobalRoot().Context.load(std::memory_order_acquire); }

void SetRootScriptContext(std::unique_ptr<TContext> context) {
  TGlobalRoot& root = GlobalRoot();
  std::lock_guard lock(root.Lock);
  // A relaxed load is enough, as the pointer is written only under this lock.
  if (root.Context.load(std::memory_order_relaxed))
    RaiseScriptError("Корневой контекст уже проинициализирован");
  root.Owner = std::move(context);
  root.Context.store(root.Owner.get(), std::memory_order_release);
}

void FreeRootScriptContext() {
  TGlobalRoot& root = GlobalRoot();
  // Declared outside the locked block, so the context is destroyed after the lock is released and
  // its destructors run without holding it.
  std::unique_ptr<TContext> freed;
  {
    std::lock_guard lock(root.Lock);
    root.Context.store(nullptr, std::memory_order_release);
    freed = std::move(root.Owner);
  }
}

void RegisterClientUnits() {
  auto context = std::make_unique<TContext>();
  TFuncUnitMan& manager = AddUnitManager(*context, true);
  AddRegisteredUnits(manager, kClientUnitNames);
  // The units must already be in the manager, since SYSTEM is looked up there. Publishing comes
  // last, so an error up to that point destroys only the local context.
  context->AddParent(RequireUnit(manager, "SYSTEM").GetContext());
  SetRootScriptContext(std::move(context));
}

std::unique_ptr<TContext> CreateAttrScriptRoot() {
  auto context = std::make_unique<TContext>();
  context->SetItem("filestore", std::make_unique<TSharedObj>(new TVFSRoot()), true);
  TFuncUnitMan& manager = AddUnitManager(*context, false);
  AddRegisteredUnits(manager, kAttrScriptUnitNames);
  context->AddParent(RequireUnit(manager, "SYSTEM").GetContext());
  // OMPARAMS is optional, unlike SYSTEM, whose absence raises an error one line earlier.
  if (TFuncUnitCustom* params = manager.FindUnit("OMPARAMS")) context->AddParent(params->GetContext());
  if (TContext* memory = SessionShMem(CurrentSessionContext())) SetShMemContext(context.get(), memory);
  return context;
}

TValue* RunScriptFunction(TContext* context, TValue* script, std::string_view text) {
  // A nested run finds the entry through the chain and keeps the outermost starting context. The
  // entry is stored even when there is no script to run.
  if (!context->FindItem("ctxstart"))
    context->SetItem("ctxstart", std::make_unique<TRefObj>(context), true);
  if (!script) return nullptr;
  // Stands outside the try block, so the budget also covers the handlers and ends on every way
  // out.
  TScriptRunBudget budget;
  try {
    return script->Evaluate(context);
  } catch (EScriptReturn& e) {
    // Caught by non-const reference because the value is taken out of the exception and handed to
    // the caller. The control-flow handlers come before the one for EScript, so RETURN, BREAK and
    // CONTINUE are not logged as errors.
    return e.TakeValue();
  } catch (const EScriptBreak&) {
    return nullptr;
  } catch (const EScriptContinue&) {
    return nullptr;
  } catch (const EScript& e) {
    // Without the text the position cannot be turned into a column, a row or an excerpt, so
    // nothing is logged.
    if (!text.empty()) {
      const TScriptErrorLines lines = ScriptErrorLines(text, e.Position, e.Message);
      ScriptLog().Write(lines.Header);
      ScriptLog().Write(lines.Excerpt);
    }
    throw;
  }
}

TScriptErrorLines ScriptErrorLines(std::string_view text, std::int32_t position,
                                   std::string_view message) {
  TScriptErrorLines lines;
  int column = 0;
  int row = 1;
  TextPosToColRow(text, position, column, row);
  lines.Header = plat::Format("Ошибка <col:%d,row:%d> %s", {column, row, std::string(message)});

  // 1-based: from = p - 50 (at least 1), up to 100 characters; a position outside the text
  // marks the nearest end.
  const std::int64_t length = static_cast<std::int64_t>(text.size());
  const std::int64_t p = position;
  // For position 120 in 300 characters, from is 70, count 100 and mark 50: characters 70 to 169
  // with "<!>" just before the 120th. For position 200 in 20 characters, from is capped at 21,
  // which substr still accepts as offset 20, and the excerpt is the marker alone.
  const std::int64_t from = std::clamp<std::int64_t>(p >= 51 ? p - 50 : 1, 1, length + 1);
  const std::int64_t count = std::clamp<std::int64_t>(length - from + 1, 0, 100);
  std::string excerpt(text.substr(static_cast<std::size_t>(from - 1), static_cast<std::size_t>(count)));
  const std::int64_t mark = std::clamp<std::int64_t>(p - from, 0, count);
  excerpt.insert(static_cast<std::size_t>(mark), "<!>");
  std::string joined;
  // The six extra bytes are the dots at both ends.
  joined.reserve(excerpt.size() + 6);
  joined += "...";
  for (std::size_t i = 0; i < excerpt.size(); ++i) {
    // A CR LF pair becomes one blank, and the extra step skips its second half; a lone '\r' or
    // '\n' is copied unchanged.
    if (excerpt[i] == '\r' && i + 1 < excerpt.size() && excerpt[i + 1] == '\n') {
      joined += ' ';
      ++i;
    } else {
      joined += excerpt[i];
    }
  }
  joined += "...";
  // The excerpt goes in as an argument, not as the format, so percent signs in the script's text
  // are printed as they stand.
  lines.Excerpt = plat::Format("%s", {joined});
  return lines;
}

}  // namespace kr
