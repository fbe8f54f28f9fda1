// The process-wide cache of parsed scripts, shared by every thread that runs them.
//
// Records form a singly linked list that only grows: appended under a lock, read without one.
// A record is complete before it is published (release store of the link, acquire load by the
// readers) and lives until shutdown, so a lookup never sees a half-built record or a freed one.
// Two threads that compile the same text at once both append; lookups find the first.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "script/core/script_context.h"
#include "script/core/script_values.h"

namespace kr {

class TCompiledScriptRec {
 public:
  // Takes over the reference to the value.
  TCompiledScriptRec(std::string text, TValue* value) : Text(std::move(text)), Value(value) {}
  TCompiledScriptRec(const TCompiledScriptRec&) = delete;
  TCompiledScriptRec& operator=(const TCompiledScriptRec&) = delete;

  const std::string Text;
  const TValueRef Value;
  std::atomic<TCompiledScriptRec*> Next{nullptr};
};

// The first record whose text equals text exactly (case-sensitive), nil when none; takes no lock.
TCompiledScriptRec* FindCompiledScript(std::string_view text);
// Appends a record holding the text and the value (the record takes the reference).
TCompiledScriptRec* AddCompiledScript(std::string_view text, TValue* value);

// The cached parse of the text: looked up, else parsed in a temporary child of root (freed
// afterwards) and added. Parse errors pass on and nothing is added.
TCompiledScriptRec* GetCompiledScript(TContext* root, std::string_view text);

}  // namespace kr
