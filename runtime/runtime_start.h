// Start-up of the runtime layer: what the program's start (and test fixtures) call once before
// the runtime's objects are used.
#pragma once

namespace kr {

// Registers the runtime's value classes (TOMValue under code 8), which every program has, the
// server's too. The registration happens once however often it is called.
void RegisterRuntimeValueClasses();

// The client's runtime classes (runtime_start_client.cpp): the value classes, the action classes
// (the action reference) and the login plug-in's client side. The registration happens once
// however often it is called. The application message hook (InstallAppSignals) is the client
// runtime module's start, and the client application's Initialize puts it back after a fresh
// platform Initialize.
void RegisterRuntimeClasses();

}  // namespace kr
