// The script root of the server program for script texts that come from a client.
//
// A client may hand the server a script text (a data source's formula, filter or script request).
// In the server program such a text runs on the server's machine with the server's rights, so its
// root holds only the units that work on the object model and on values: no unit that reaches the
// server's files (FILE, and SYSTEM's USEFILEUNIT), its screen (DIALOGS), other databases
// (EXTERNALDB), mail (MAIL), the debugger (DEBUG), the CP Morion exchange (CPMORION) or devices
// (the fiscal registers FR and SHTRIHMFRK), and no SCRIPTEXEC, which would run a text beside these
// checks. The units are named by an allow-list, so a unit added to the program later stays out
// until it is put here. A script from a client runs with a budget (ClientScriptLimits) and acts
// with its user's rights (data/session/session_rights.h): see TServerSession::RunClientScript.
#pragma once

#include <cstdint>
#include <memory>

#include "script/core/script_budget.h"
#include "script/core/script_context.h"

namespace kr {

// The units of the server's root for client scripts, in the order the root adds them.
inline constexpr const char* kServerScriptUnitNames[] = {
    "SYSTEM", "STR",  "DB",       "OM",        "LIST", "REGEXP", "DS",  "SHMEM",
    "DATE",   "DBTRASH", "ERRORS", "LONGJOB", "STRPARSER", "MATH", "XML", "Ean13"};

// The functions of SYSTEM that the server's root leaves out.
inline constexpr const char* kServerWithheldSystemFunctions[] = {"USEFILEUNIT", "SCRIPTEXEC"};

// A new root for client scripts, owned by the caller: "unitman" (locking off) with this
// library's SYSTEM less the withheld functions and those other units of kServerScriptUnitNames
// that the unit registry knows; the SYSTEM unit's context is its parent.
std::unique_ptr<TContext> CreateServerScriptRoot();

// The budget of one client script on the server, which runs it holding the lock of the shared
// objects: [common] ScriptSteps (default kClientScriptSteps), ScriptMemoryMB (default
// kClientScriptMemoryMB) and ScriptSeconds (default kClientScriptSeconds); 0 lifts a limit.
inline constexpr std::int32_t kClientScriptSteps = 20'000'000;
inline constexpr std::int32_t kClientScriptMemoryMB = 256;
inline constexpr std::int32_t kClientScriptSeconds = 30;
TScriptLimits ClientScriptLimits();

}  // namespace kr
