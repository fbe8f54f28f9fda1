/*
 * Holds two process-wide factory pointers in atomics, null until set. Each setter swaps in the new
 * pointer and returns the previous one, so a caller can put it back. The destructors of the
 * session service classes are defined here too.
 */
#include "data/session_services.h"

#include <atomic>

namespace kr {

namespace {
std::atomic<TScriptContextFactory> gScriptContextFactory{nullptr};
std::atomic<TLateFileFactory> gLateFileFactory{nullptr};
}  // namespace

TSessionDataEngine::~TSessionDataEngine() = default;
TSessionActionList::~TSessionActionList() = default;
TSessionTransaction::~TSessionTransaction() = default;
TSessionLateFile::~TSessionLateFile() = default;

TScriptContextFactory SetScriptContextFactory(TScriptContextFactory factory) {
  return gScriptContextFactory.exchange(factory);
}

TLateFileFactory SetLateFileFactory(TLateFileFactory factory) {
  return gLateFileFactory.exchange(factory);
}

TScriptContextFactory GetScriptContextFactory() { return gScriptContextFactory.load(); }
TLateFileFactory GetLateFileFactory() { return gLateFileFactory.load(); }

}  // namespace kr
