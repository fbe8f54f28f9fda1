/*
 * Keeps the items of a script scope, finds names through the chain of parents, and builds variable
 * access and the file store lookup on that. Locate is the single search behind them; it also
 * reports which context holds the name, and a non-local SetItem uses this to replace an item in
 * the parent where it lives. Parents are plain pointers and must outlive the contexts that list
 * them.
 */
#include "script/script_context.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>

#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"

namespace kr {

// Nesting is counted per thread because a stack belongs to one thread.
thread_local int TScriptNesting::CallLevel = 0;
thread_local int TScriptNesting::ParseLevel = 0;

namespace {

// The class name of an object that does not describe itself, without its namespace.
std::string ObjectClassName(const TObject& object) {
  const char* raw = typeid(object).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : raw;
  // The demangler allocates its result with malloc, so it is released with free, which accepts the
  // null of a failed call.
  std::free(demangled);
  const std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

TContext::~TContext() = default;

std::unique_ptr<TContext> TContext::CreateChild(TContext* parent) {
  auto context = std::make_unique<TContext>();
  if (parent) context->AddParent(parent);
  return context;
}

void TContext::AddParent(TContext* parent) {
  FParents.push_back(parent);
  // Parents with depths 0 and 3 give 4, and null parents are skipped. Contexts that already have
  // this one as a parent keep the depth computed earlier.
  std::int32_t depth = 0;
  for (const TContext* each : FParents)
    if (each) depth = std::max(depth, each->Depth + 1);
  Depth = depth;
  if (Depth > kMaxContextDepth) RaiseError(kScriptNestingError);
}

TObject* TContext::FindOwnItem(std::string_view name) const {
  auto it = FItems.find(name);
  return it == FItems.end() ? nullptr : it->second.get();
}

TObject* TContext::Locate(std::string_view name, TContext** holder) {
  if (auto it = FItems.find(name); it != FItems.end()) {
    if (holder) *holder = this;
    return it->second.get();
  }
  // The last parent added wins, together with its own ancestors, before an earlier parent is
  // asked.
  for (auto parent = FParents.rbegin(); parent != FParents.rend(); ++parent) {
    if (!*parent) continue;
    if (TObject* found = (*parent)->Locate(name, holder)) return found;
  }
  if (holder) *holder = nullptr;
  return nullptr;
}

void TContext::SetItem(const std::string& name, TObject* object, bool local) {
  // Owned from the first line on, so the object is freed when the change is refused below.
  std::unique_ptr<TObject> taken(object);
  TContext* target = this;
  if (!local) {
    TContext* holder = nullptr;
    if (Locate(name, &holder) && holder) target = holder;
  }
  // The test is on the context that would be changed: a name held by a constant parent cannot be
  // replaced from a writable child unless the item is stored locally.
  if (target->Constant) RaiseScriptError("Изменение значения запрещено");
  auto it = target->FItems.find(name);
  if (it != target->FItems.end()) {
    // The new object is in place before the old one goes: freeing the old one may run code
    // (a value's release) that looks the name up again.
    std::unique_ptr<TObject> old = std::exchange(it->second, std::move(taken));
    old.reset();
  } else {
    target->FItems.emplace(name, std::move(taken));
  }
}

void TContext::RemoveItem(std::string_view name) {
  auto it = FItems.find(name);
  if (it == FItems.end()) return;
  // The entry is erased before the object dies at the end of the function, so code run by its
  // release no longer finds the name.
  std::unique_ptr<TObject> old = std::move(it->second);
  FItems.erase(it);
}

void TContext::ListNames(plat::TStringList& list) const {
  for (const auto& item : FItems) list.Add(item.first);
}

std::string TContext::GetInfoText() const {
  std::string text;
  for (const auto& [name, object] : FItems) {
    if (!text.empty()) text += ", ";
    const auto* info = dynamic_cast<const TObjectInfo*>(object.get());
    text += name + ":" +
            (info ? ValueInfoText(info) : object ? ObjectClassName(*object) : std::string("nil"));
  }
  return text;
}

// --- variables and well-known items ---------------------------------------------------------------

TValue* GetScriptVar(TContext* context, std::string_view name) {
  std::string key = "vars/";
  key += name;
  auto* holder = dynamic_cast<TVarValueHolder*>(context->FindItem(key));
  // Null stands both for a missing variable and for one that holds nil.
  return holder ? holder->Value.Get() : nullptr;
}

void SetScriptVar(TContext* context, std::string_view name, TValue* value, bool local) {
  // The holder owns the value before anything can fail. An existing holder is replaced whole, so a
  // value lent earlier by GetScriptVar may be released by this call.
  auto holder = std::make_unique<TVarValueHolder>(value);
  std::string key = "vars/";
  key += name;
  context->SetItem(key, std::move(holder), local);
}

TVFSCustom* GetFileStore(TContext* context) {
  auto* holder = dynamic_cast<TRefObjCustom*>(context->FindItem("filestore"));
  auto* store = dynamic_cast<TVFSCustom*>(GetHeldObject(holder));
  if (!store) RaiseScriptError("Не удалось получить хранилище файлов");
  return store;
}

}  // namespace kr
