#include "platform/thread_name.h"

#include <pthread.h>

#include "platform/codepage.h"

namespace kr::plat {

std::string CurrentThreadName() {
  // The system keeps 15 bytes and the terminating zero.
  char name[16] = {};
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
  return Utf8ToAnsi(name);
}

}  // namespace kr::plat
