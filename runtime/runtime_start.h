// Start-up of the runtime layer: what the program's start (and test fixtures) call once before
// the runtime's objects are used.
#pragma once

namespace kr {

// Registers the runtime's value classes (TOMValue under code 8) and action classes (the action
// reference) and installs the application message hook (InstallAppSignals). The registration happens once however often it is called;
// the hook is re-installed after a fresh platform Initialize.
void RegisterRuntimeClasses();

}  // namespace kr
