// The name the system keeps for the calling thread, for messages that must say which thread holds
// something.
#pragma once

#include <string>

namespace kr::plat {

// The calling thread's system name (as TThread::NameThreadForDebugging set it, else the one it
// inherited) as 1251 text; empty when the system gives none.
std::string CurrentThreadName();

}  // namespace kr::plat
