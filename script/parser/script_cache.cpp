/*
 * Finds a script's parsed value by its full text in one process-wide list, parsing and appending
 * it on a miss. The free functions all share a single list object. A search compares texts from
 * the oldest record on, so its cost grows with the list.
 */
#include "script/parser/script_cache.h"

#include <memory>
#include <mutex>

#include "script/parser/script_parser.h"

namespace kr {

namespace {

class TCompiledScripts {
 public:
  TCompiledScripts() = default;
  TCompiledScripts(const TCompiledScripts&) = delete;
  TCompiledScripts& operator=(const TCompiledScripts&) = delete;
  // At shutdown: frees the records one after the other (a long list must not recurse).
  ~TCompiledScripts() {
    TCompiledScriptRec* rec = FHead.load(std::memory_order_acquire);
    while (rec) {
      std::unique_ptr<TCompiledScriptRec> freed(rec);
      // The link is read while freed still owns the record; the delete comes at the end of this
      // pass.
      rec = rec->Next.load(std::memory_order_acquire);
    }
  }

  TCompiledScriptRec* Find(std::string_view text) const {
    for (TCompiledScriptRec* rec = FHead.load(std::memory_order_acquire); rec;
         rec = rec->Next.load(std::memory_order_acquire))
      if (rec->Text == text) return rec;
    return nullptr;
  }

  TCompiledScriptRec* Add(std::string_view text, TValue* value) {
    // Built before locking, so copying the text does not hold up other appenders.
    auto rec = std::make_unique<TCompiledScriptRec>(std::string(text), value);
    std::lock_guard lock(FLock);
    TCompiledScriptRec* added = rec.release();
    // The record is complete here; the release store publishes it to the lock-free readers.
    if (FTail)
      FTail->Next.store(added, std::memory_order_release);
    else
      FHead.store(added, std::memory_order_release);
    // With only A listed, adding B links A to B and moves the tail; FHead stays at A.
    FTail = added;
    return added;
  }

 private:
  std::mutex FLock;
  std::atomic<TCompiledScriptRec*> FHead{nullptr};
  TCompiledScriptRec* FTail = nullptr;  // under FLock
};

TCompiledScripts& CompiledScripts() {
  // Built on first use; the language makes concurrent first calls wait for it.
  static TCompiledScripts scripts;
  return scripts;
}

}  // namespace

TCompiledScriptRec* FindCompiledScript(std::string_view text) {
  return CompiledScripts().Find(text);
}

TCompiledScriptRec* AddCompiledScript(std::string_view text, TValue* value) {
  return CompiledScripts().Add(text, value);
}

TCompiledScriptRec* GetCompiledScript(TContext* root, std::string_view text) {
  if (TCompiledScriptRec* rec = FindCompiledScript(text)) return rec;
  auto scope = TContext::CreateChild(root);
  TFunctionParser parser;
  // No list lock is held during parsing, so lookups and appends by other threads go on.
  return AddCompiledScript(text, parser.Parse(scope.get(), text));
}

}  // namespace kr
