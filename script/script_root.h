// The contexts scripts start from and the one routine that runs a parsed script.
//
// Function units reach the roots through the unit registry: a unit is known by its name and a
// factory that makes a fresh instance. The global root (made once when the client starts) and
// the attribute-script root (made for each computation) take the units from the registry in
// their own fixed orders; a name without a factory is left out, so a root holds the units that
// exist in the program. A unit plugs in with one call made before the roots are built, at the
// same wiring point for the program's start and the test fixtures:
//   RegisterFuncUnit("LIST", [] { return std::make_unique<TFuncUnitList>(); });
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "script/core/script_context.h"
#include "script/core/script_units.h"

namespace kr {

using TFuncUnitFactory = std::function<std::unique_ptr<TFuncUnitCustom>()>;

// Registers the function units this library holds (SYSTEM, ERRORS, LIST, DB, EXTERNALDB, DATE,
// OMPARAMS, SHMEM, LONGJOB, OM, DBTRASH, DS, STR, MATH, STRPARSER, XML, REGEXP, DEBUG, MAIL, Ean13,
// CPMORION, FILE, DIALOGS); the wiring point of the program's start and of the test fixtures calls
// it before the roots are made.
void RegisterScriptUnits();

// The process-wide unit registry. Names are keyed upper-cased (ASCII); a second registration of
// a name replaces the first. Safe to use from several threads.
void RegisterFuncUnit(std::string_view name, TFuncUnitFactory factory);
// A new unit made by the name's factory, nil when the name has none.
std::unique_ptr<TFuncUnitCustom> CreateRegisteredFuncUnit(std::string_view name);
bool IsFuncUnitRegistered(std::string_view name);

// The units of the global root and of the attribute-script root, in the order the roots add them.
inline constexpr const char* kClientUnitNames[] = {
    "SYSTEM", "STR",    "DB",        "OM",    "LIST",       "DEBUG",    "REGEXP", "FILE",
    "DS",     "DIALOGS", "FR",       "SHTRIHMFRK", "MAIL",  "SHMEM",    "DATE",   "EXTERNALDB",
    "DBTRASH", "ERRORS", "LONGJOB",  "STRPARSER", "CPMORION", "MATH",  "XML",    "Ean13"};
inline constexpr const char* kAttrScriptUnitNames[] = {
    "SYSTEM", "DB",    "OM",     "LIST",      "DEBUG", "STR",  "OMPARAMS", "DATE",
    "FR",     "SHTRIHMFRK", "SHMEM", "ERRORS", "STRPARSER", "MATH", "Ean13"};

// The global root context, nil until it is set. Any thread may read it.
TContext* RootScriptContext();
inline TContext* GlobalScriptContext() { return RootScriptContext(); }
// Takes over the context as the global root; when one is set already raises EScript
// "Корневой контекст уже проинициализирован" (the given context is freed).
void SetRootScriptContext(std::unique_ptr<TContext> context);
// Frees the global root at shutdown, when no script runs any more; it may then be set again.
void FreeRootScriptContext();

// The client's unit registry: a context holding "unitman" (locking on) with the client's units,
// the SYSTEM unit's context as its parent, set as the global root. Raises when the registry has
// no SYSTEM unit; on any failure nothing is set and the error passes on.
void RegisterClientUnits();

// The root of attribute scripts, owned by the caller: "filestore" (an empty set of drives until
// the object store's file system is mounted), "unitman" (locking off) with the attribute units,
// the contexts of SYSTEM and, when it exists, OMPARAMS as parents; when the thread's session of
// data has a shared memory, the reference SHMEM finds it through.
std::unique_ptr<TContext> CreateAttrScriptRoot();

// Runs a parsed script in the context (storing "ctxstart" there when the chain has none) and
// returns its result, a new reference or nil. BREAK and CONTINUE end the run with nil, RETURN
// with its value. An EScript is logged under "Script" when a text is given and passes on; other
// errors pass on unlogged.
TValue* RunScriptFunction(TContext* context, TValue* script, std::string_view text);

// The two lines logged for a script error at a 1-based position of the text.
struct TScriptErrorLines {
  std::string Header;   // "Ошибка <col:C,row:R> message"
  std::string Excerpt;  // "..." + up to 100 characters around the position with "<!>" + "..."
};
TScriptErrorLines ScriptErrorLines(std::string_view text, std::int32_t position,
                                   std::string_view message);

}  // namespace kr
