#include "foundation/jobs/named_thread.h"

#include <typeinfo>

#include "foundation/base/utils.h"

namespace kr {

// Debuggers on this system show the name the system keeps for each thread, so naming the thread
// there is all it takes; no exception is raised for a debugger to catch.
void TNamedThread::Execute() {
  TThread::NameThreadForDebugging(ThreadName.empty() ? ClassNameOf(typeid(*this)) : ThreadName);
}

}  // namespace kr
