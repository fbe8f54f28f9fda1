#include "script/core/script_context.h"

#include <cxxabi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "script/core/script_units.h"
#include "storage/base/vfs.h"
#include "storage/service/object_holders.h"

namespace kr {


namespace {

// The class name of an object that does not describe itself, without its namespace.
std::string ObjectClassName(const TObject& object) {
  const char* raw = typeid(object).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : raw;
  std::free(demangled);
  const std::size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

namespace {

constexpr std::string_view kFunctionPrefix = "funcs/";
constexpr std::string_view kVariablePrefix = "vars/";

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::uint64_t NewScriptObjectId() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::uint64_t ScriptSiteOf(std::string_view key) {
  // Asked when a call is parsed or a variable's key derived, not on every step.
  constexpr std::size_t kMaxKeys = 65536;
  static std::mutex lock;
  static std::unordered_map<std::string, std::uint64_t> sites;
  std::lock_guard<std::mutex> guard(lock);
  if (auto it = sites.find(std::string(key)); it != sites.end()) return it->second;
  const std::uint64_t site = NewScriptObjectId();
  if (sites.size() < kMaxKeys) sites.emplace(std::string(key), site);
  return site;
}

namespace {

// What call sites found in constant contexts, per thread: a site and a context are known by
// ids that are never reused, so an entry can only ever match the lookup that made it.
struct TSiteCacheEntry {
  std::uint64_t Site;
  std::uint64_t Context;
  const void* Item;
};
constexpr std::size_t kSiteCacheSize = 1024;
thread_local std::array<TSiteCacheEntry, kSiteCacheSize> tSiteCache{};

// What a site found from an anchor context (TContext::Anchor), per thread: valid while the
// epoch of its kind is the one it was found under. Sites and contexts are known by ids that
// are never reused; a context's parents outlive it, so the holder of a kept item lives while
// the anchor does.
struct TBindingEntry {
  std::uint64_t Site;
  std::uint64_t Anchor;
  std::uint64_t Epoch;
  const void* Item;
  TContext* Holder;
};
constexpr std::size_t kBindingCacheSize = 2048;
thread_local std::array<TBindingEntry, kBindingCacheSize> tBindings{};

}  // namespace

TContext::~TContext() = default;

std::uint64_t TContext::NewId() const {
  std::uint64_t expected = 0;
  const std::uint64_t made = NewScriptObjectId();
  return FId.compare_exchange_strong(expected, made, std::memory_order_acq_rel) ? made : expected;
}

std::unique_ptr<TContext> TContext::CreateChild(TContext* parent) {
  return std::make_unique<TContext>(parent);
}

TContext* TContext::GetParent(int index) const {
  if (index < 0 || index >= FParentCount) throw std::out_of_range("TContext::GetParent");
  return index < kInlineParents ? FInlineParents[static_cast<std::size_t>(index)]
                                : FMoreParents[static_cast<std::size_t>(index - kInlineParents)];
}

void TContext::AddParent(TContext* parent) {
  ScriptNamesChanged();
  ScriptVarsChanged();
  AddFirstParent(parent);
}

void TContext::AddFirstParent(TContext* parent) {
  if (FParentCount < kInlineParents)
    FInlineParents[static_cast<std::size_t>(FParentCount)] = parent;
  else
    FMoreParents.push_back(parent);
  ++FParentCount;
  std::int32_t depth = 0;
  for (int i = 0; i < FParentCount; ++i)
    if (const TContext* each = GetParent(i)) depth = std::max(depth, each->Depth + 1);
  Depth = depth;
  if (Depth > kMaxContextDepth) RaiseError(kScriptNestingError);
  const std::uint64_t names = ScriptNameEpoch();
  FFunctionHint = {Anchor<true>(names), names};
  const std::uint64_t vars = ScriptVarEpoch();
  FVariableHint = {Anchor<false>(vars), vars};
}

TObject* TContext::FindOwnItem(std::string_view name) const {
  auto it = FItems.find(name);
  return it == FItems.end() ? nullptr : it->second.Object.get();
}

template <class Key>
TObject* TContext::LocateIn(const Key& key, TContext** holder) {
  if (!FItems.empty()) {
    if (auto it = FItems.find(key); it != FItems.end()) {
      if (holder) *holder = this;
      return it->second.Object.get();
    }
  }
  for (int i = FParentCount - 1; i >= 0; --i) {
    TContext* parent = GetParent(i);
    if (!parent) continue;
    if (TObject* found = parent->LocateIn(key, holder)) return found;
  }
  if (holder) *holder = nullptr;
  return nullptr;
}

TObject* TContext::Locate(std::string_view name, TContext** holder) {
  return LocateIn(TNameRef{name, HashScriptName(name)}, holder);
}

TObject* TContext::Locate(const TNameRef& name, TContext** holder) { return LocateIn(name, holder); }

template <bool Functions>
const TContext::TItem* TContext::LocateKind(const TNameRef& key, TContext** holder,
                                            std::uint64_t site) {
  const std::uint64_t bit = MaskBit(key.Hash);
  // A chain of single parents is walked in a loop; a context with several parents searches
  // each of them, the last added first.
  for (TContext* context = this;;) {
    if (((Functions ? context->FFunctionMask : context->FVariableMask) & bit) != 0) {
      TSiteCacheEntry* kept = nullptr;
      if (site != 0 && context->Constant) {
        kept = &tSiteCache[site % kSiteCacheSize];
        if (kept->Site == site && kept->Context == context->Id()) {
          if (holder) *holder = context;
          return static_cast<const TItem*>(kept->Item);
        }
      }
      if (auto it = context->FItems.find(key); it != context->FItems.end()) {
        if (holder) *holder = context;
        if (kept) *kept = {site, context->Id(), &it->second};
        return &it->second;
      }
    }
    if (context->FParentCount == 1 && context->FInlineParents[0]) {
      context = context->FInlineParents[0];
      continue;
    }
    for (int i = context->FParentCount - 1; i >= 0; --i) {
      TContext* parent = context->ParentAt(i);
      if (!parent) continue;
      if (const TItem* found = parent->LocateKind<Functions>(key, holder, site)) return found;
    }
    break;
  }
  if (holder) *holder = nullptr;
  return nullptr;
}

TVarValueHolder* TContext::OwnVar(const TNameRef& key) {
  if ((FVariableMask & MaskBit(key.Hash)) == 0) return nullptr;
  auto it = FItems.find(key);
  return it != FItems.end() && it->second.Kind == TItemKind::Variable
             ? static_cast<TVarValueHolder*>(it->second.Object.get())
             : nullptr;
}

template <bool Functions>
TContext* TContext::Anchor(std::uint64_t epoch) {
  TContext* context = this;
  for (;;) {
    const TAnchorHint& hint = Functions ? context->FFunctionHint : context->FVariableHint;
    if (hint.Epoch == epoch) return hint.Context;
    if ((Functions ? context->FFunctionMask : context->FVariableMask) != 0 ||
        context->FParentCount != 1 || !context->FInlineParents[0])
      return context;
    context = context->FInlineParents[0];
  }
}

template <bool Functions>
TContext* TContext::KeyAnchor(std::uint64_t bit, std::uint64_t epoch) {
  TContext* context = Anchor<Functions>(epoch);
  while (((Functions ? context->FFunctionMask : context->FVariableMask) & bit) == 0 &&
         context->FParentCount == 1 && context->FInlineParents[0])
    context = context->FInlineParents[0]->Anchor<Functions>(epoch);
  return context;
}

TFunctionDecl* TContext::LocateFunction(const TNameRef& key) { return LocateFunction(key, 0); }

TFunctionDecl* TContext::LocateFunction(const TNameRef& key, std::uint64_t site) {
  TContext* anchor = this;
  TBindingEntry* kept = nullptr;
  std::uint64_t epoch = 0;
  if (site != 0) {
    epoch = ScriptNameEpoch();
    const std::uint64_t bit = MaskBit(key.Hash);
    anchor = KeyAnchor<true>(bit, epoch);
    // An anchor that never had an id can have nothing kept; what it holds itself is found with
    // one probe and is not kept, so that a call's own context (its parameters, made on every
    // call) takes no id and no entry. When it does not hold the key and has one parent, the
    // lookup is the parent's: the search goes on from there, where what was found is kept.
    while (anchor->FId.load(std::memory_order_acquire) == 0) {
      if (auto it = anchor->FItems.find(key); it != anchor->FItems.end()) {
        if (it->second.Kind == TItemKind::Function) return it->second.Function;
        break;
      }
      if (anchor->FParentCount != 1 || !anchor->FInlineParents[0]) break;
      anchor = anchor->FInlineParents[0]->KeyAnchor<true>(bit, epoch);
    }
    kept = &tBindings[site % kBindingCacheSize];
    if (kept->Site == site && kept->Anchor == anchor->Id() && kept->Epoch == epoch)
      return static_cast<TFunctionDecl*>(const_cast<void*>(kept->Item));
  }
  const TItem* item = anchor->LocateKind<true>(key, nullptr, site);
  if (!item) return nullptr;
  TFunctionDecl* decl =
      item->Kind == TItemKind::Function
          ? item->Function
          : dynamic_cast<TFunctionDecl*>(
                GetHeldObject(dynamic_cast<TRefObjCustom*>(item->Object.get())));
  if (kept && decl) *kept = {site, anchor->Id(), epoch, decl, nullptr};
  return decl;
}

TVarValueHolder* TContext::LocateVar(const TNameRef& key, TContext** holder) {
  return LocateVar(key, holder, 0);
}

TVarValueHolder* TContext::LocateVar(const TNameRef& key, TContext** holder, std::uint64_t site) {
  TContext* anchor = this;
  TBindingEntry* kept = nullptr;
  std::uint64_t epoch = 0;
  if (site != 0) {
    epoch = ScriptVarEpoch();
    anchor = KeyAnchor<false>(MaskBit(key.Hash), epoch);
    kept = &tBindings[site % kBindingCacheSize];
    if (kept->Site == site && kept->Anchor == anchor->Id() && kept->Epoch == epoch) {
      if (holder) *holder = kept->Holder;
      return static_cast<TVarValueHolder*>(const_cast<void*>(kept->Item));
    }
  }
  TContext* found = nullptr;
  const TItem* item = anchor->LocateKind<false>(key, &found, 0);
  if (holder) *holder = found;
  if (!item || item->Kind != TItemKind::Variable) return nullptr;
  auto* cell = static_cast<TVarValueHolder*>(item->Object.get());
  if (kept) *kept = {site, anchor->Id(), epoch, cell, found};
  return cell;
}

void TContext::Classify(const std::string& name, TItem& item) {
  item.Kind = TItemKind::Other;
  item.Function = nullptr;
  if (StartsWith(name, kFunctionPrefix)) {
    // A shared holder receives its object once, so the declaration it holds can be kept.
    if (auto* shared = dynamic_cast<TSharedObj*>(item.Object.get())) {
      if (auto* decl = dynamic_cast<TFunctionDecl*>(shared->GetObject())) {
        item.Kind = TItemKind::Function;
        item.Function = decl;
      }
    }
  } else if (StartsWith(name, kVariablePrefix)) {
    if (dynamic_cast<TVarValueHolder*>(item.Object.get())) item.Kind = TItemKind::Variable;
  }
}

void TContext::MarkKey(const std::string& name) {
  // Bits are never cleared: a mask may claim too much, never too little. A context holding an
  // item of a kind is its own anchor for that kind.
  if (StartsWith(name, kFunctionPrefix)) {
    FFunctionMask |= MaskBit(HashScriptName(name));
    FFunctionHint = {this, ScriptNameEpoch()};
  } else if (StartsWith(name, kVariablePrefix)) {
    FVariableMask |= MaskBit(HashScriptName(name));
    FVariableHint = {this, ScriptVarEpoch()};
  }
}

void TContext::SetItem(const std::string& name, TObject* object, bool local) {
  std::unique_ptr<TObject> taken(object);
  if (StartsWith(name, kFunctionPrefix))
    ScriptNamesChanged();
  else if (StartsWith(name, kVariablePrefix))
    ScriptVarsChanged();
  TContext* target = this;
  if (!local) {
    TContext* holder = nullptr;
    if (Locate(name, &holder) && holder) target = holder;
  }
  if (target->Constant) RaiseScriptError("Изменение значения запрещено");
  auto it = target->FItems.find(name);
  if (it != target->FItems.end()) {
    // The new object is in place before the old one goes: freeing the old one may run code
    // (a value's release) that looks the name up again.
    std::unique_ptr<TObject> old = std::exchange(it->second.Object, std::move(taken));
    Classify(name, it->second);
    old.reset();
  } else {
    TItem item;
    item.Object = std::move(taken);
    Classify(name, item);
    target->FItems.emplace(name, std::move(item));
    target->MarkKey(name);
  }
}

void TContext::SetFunctionItem(const TNameRef& key, std::unique_ptr<TObject> holder,
                               TFunctionDecl* declaration, bool fresh) {
  if (Constant) RaiseScriptError("Изменение значения запрещено");
  if (!fresh) ScriptNamesChanged();
  auto it = FItems.find(key);
  if (it == FItems.end()) {
    TItem item;
    item.Object = std::move(holder);
    item.Kind = TItemKind::Function;
    item.Function = declaration;
    FItems.emplace(std::string(key.Text), std::move(item));
    // As MarkKey, with the key's hash known.
    FFunctionMask |= MaskBit(key.Hash);
    FFunctionHint = {this, ScriptNameEpoch()};
    return;
  }
  std::unique_ptr<TObject> old = std::exchange(it->second.Object, std::move(holder));
  it->second.Kind = TItemKind::Function;
  it->second.Function = declaration;
  old.reset();
}

void TContext::RemoveItem(std::string_view name) {
  auto it = FItems.find(name);
  if (it == FItems.end()) return;
  if (Constant) RaiseScriptError("Изменение значения запрещено");
  if (StartsWith(name, kFunctionPrefix))
    ScriptNamesChanged();
  else if (StartsWith(name, kVariablePrefix))
    ScriptVarsChanged();
  std::unique_ptr<TObject> old = std::move(it->second.Object);
  FItems.erase(it);
}

std::vector<const TContext::TItems::value_type*> TContext::SortedItems() const {
  std::vector<const TItems::value_type*> items;
  items.reserve(FItems.size());
  for (const auto& item : FItems) items.push_back(&item);
  std::sort(items.begin(), items.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return items;
}

void TContext::ListNames(plat::TStringList& list) const {
  for (const auto* item : SortedItems()) list.Add(item->first);
}

std::string TContext::GetInfoText() const {
  std::string text;
  for (const auto* item : SortedItems()) {
    if (!text.empty()) text += ", ";
    const TObject* object = item->second.Object.get();
    const auto* info = dynamic_cast<const TObjectInfo*>(object);
    text += item->first + ":" +
            (info ? ValueInfoText(info) : object ? ObjectClassName(*object) : std::string("nil"));
  }
  return text;
}

// --- variables and well-known items ---------------------------------------------------------------

TValue* GetScriptVar(TContext* context, std::string_view name) {
  std::string key(kVariablePrefix);
  key += name;
  return GetScriptVarByKey(context, TNameRef{key, HashScriptName(key)});
}

TValue* GetScriptVarByKey(TContext* context, const TNameRef& key, std::uint64_t site) {
  TVarValueHolder* holder = context->LocateVar(key, nullptr, site);
  return holder ? holder->Value.Get() : nullptr;
}

void SetScriptVar(TContext* context, std::string_view name, TValue* value, bool local) {
  std::string key(kVariablePrefix);
  key += name;
  SetScriptVarByKey(context, TNameRef{key, HashScriptName(key)}, value, local);
}

void SetScriptVarByKey(TContext* context, const TNameRef& key, TValue* value, bool local,
                       std::uint64_t site) {
  TValueRef taken(value);
  // Where SetItem would replace a cell, the cell takes the value (the old value is released
  // after the new one is in place, as when the cell is replaced).
  TContext* target = context;
  TVarValueHolder* cell = nullptr;
  if (local)
    cell = context->OwnVar(key);
  else
    cell = context->LocateVar(key, &target, site);
  if (cell) {
    if (target->Constant) RaiseScriptError("Изменение значения запрещено");
    cell->Value.Reset(taken.Detach());
    return;
  }
  context->SetItem(std::string(key.Text), std::make_unique<TVarValueHolder>(taken.Detach()),
                   local);
}

TVFSCustom* GetFileStore(TContext* context) {
  auto* holder = dynamic_cast<TRefObjCustom*>(context->FindItem("filestore"));
  auto* store = dynamic_cast<TVFSCustom*>(GetHeldObject(holder));
  if (!store) RaiseScriptError("Не удалось получить хранилище файлов");
  return store;
}

}  // namespace kr
