// Script contexts: the scopes in which a script's names live. A context owns its items and has
// any number of parents (not owned); a name is looked up in the context's own items, then in the
// parents from the last added to the first, each of them depth first.
//
// Item keys (exact, case-sensitive; variables and functions are stored upper-cased):
//   "vars/" + NAME               TVarValueHolder
//   "funcs/" + NAME              TSharedObj over a TFunctionDecl (script_units.h)
//   "funcs/" + UNIT + "::" + NAME  a second TSharedObj sharing that declaration
//   "unit"                       TRefObj over the TFuncUnitCustom whose context this is
//   "unitman"                    the TFuncUnitMan itself
//   "localunitman"               a TFuncUnitMan for units loaded from files
//   "ctxstart"                   TRefObj over the context a script run started in
//   "filestore"                  TSharedObj over a TVFSCustom
// Function units keep further items of their own under keys beginning with "funcs/".
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/string_list.h"
#include "script/core/script_values.h"

namespace kr {

class TFuncUnitMan;
class TVFSCustom;

// The nesting text of contexts, of nested calls and of the parser's recursion.
inline constexpr const char* kScriptNestingError =
    "Превышен максимальный уровень вложенности контекстов исполнения";
inline constexpr std::int32_t kMaxContextDepth = 10000;

class TFunctionDecl;
class TSharedObj;
class TVarValueHolder;

// A new id, never given out before in the process (contexts and call sites).
std::uint64_t NewScriptObjectId();
// The site id of a key looked up ("funcs/NAME", "vars/NAME"): the same for every call that looks
// the key up, so that what one call found serves the others from the same anchor. Past a bound
// on the keys kept, a new id each time.
std::uint64_t ScriptSiteOf(std::string_view key);

// Changes whenever what a function name resolves to may change in a chain of contexts that
// already exists: a "funcs/" item stored or removed, a parent added to a context that had one
// or more before. A context just made (its first parent, the parameters of a call stored before
// its body runs) changes nothing that was ever looked up, so it leaves the count alone. What was
// computed from function lookups alone holds while the count stays.
inline std::atomic<std::uint64_t> gScriptNameEpoch{0};
inline std::uint64_t ScriptNameEpoch() { return gScriptNameEpoch.load(std::memory_order_acquire); }
inline void ScriptNamesChanged() { gScriptNameEpoch.fetch_add(1, std::memory_order_acq_rel); }
// The same for variables: a "vars/" item made, replaced or removed, or a parent added. A value
// put into an existing cell changes nothing here: a site that keeps the cell reads it anew.
inline std::atomic<std::uint64_t> gScriptVarEpoch{0};
inline std::uint64_t ScriptVarEpoch() { return gScriptVarEpoch.load(std::memory_order_acquire); }
inline void ScriptVarsChanged() { gScriptVarEpoch.fetch_add(1, std::memory_order_acq_rel); }

class TContext : public TObjectInfo {
 public:
  TContext() = default;
  // A child of parent (when given).
  explicit TContext(TContext* parent) : TContext() {
    if (parent) AddFirstParent(parent);
  }
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;
  ~TContext() override;
  const char* ClassName() const override { return "TContext"; }

  // A new context with the parent added (when given).
  static std::unique_ptr<TContext> CreateChild(TContext* parent);

  // Appends the parent and recomputes the depth (0 without parents, else the deepest parent's
  // plus one); above kMaxContextDepth raises the nesting error, the parent staying in the list.
  void AddParent(TContext* parent);
  int ParentCount() const { return FParentCount; }
  TContext* GetParent(int index) const;
  // Without the index check, for the lookups.
  TContext* ParentAt(int index) const {
    return index < kInlineParents ? FInlineParents[static_cast<std::size_t>(index)]
                                  : FMoreParents[static_cast<std::size_t>(index - kInlineParents)];
  }

  // The object stored under the name here or in the parents; holder is the context holding it.
  TObject* Locate(std::string_view name, TContext** holder);
  TObject* Locate(const TNameRef& name, TContext** holder);
  TObject* FindItem(std::string_view name) { return Locate(name, nullptr); }
  // The own item, nil when absent.
  TObject* FindOwnItem(std::string_view name) const;
  // Takes over the object. Not local: an existing name is replaced where it is found; else it is
  // stored here. A constant target refuses with EScript "Изменение значения запрещено" (the
  // object is freed).
  void SetItem(const std::string& name, TObject* object, bool local);
  void SetItem(const std::string& name, std::unique_ptr<TObject> object, bool local) {
    SetItem(name, object.release(), local);
  }
  // SetItem(local) of a holder (a TRefObjCustom) over a declaration under a "funcs/" key, the
  // declaration given. fresh: the context is being filled before anything was looked up through
  // it (a call's parameters), so no lookup made so far can change.
  void SetFunctionItem(const TNameRef& key, std::unique_ptr<TObject> holder,
                       TFunctionDecl* declaration, bool fresh = false);
  // For a context that holds a few items (a call's parameters, made on every call): its items
  // are kept in one chain, searched in order, with no table made for them.
  void HoldFewItems() { FItems.max_load_factor(8.0f); }
  // Removes (and frees) an own item; absent names change nothing. A constant context refuses
  // as SetItem does.
  void RemoveItem(std::string_view name);
  // The own item names in sorted order.
  void ListNames(plat::TStringList& list) const;

  // The declaration under a "funcs/" key found as Locate finds it (nil when the first item of
  // that name holds none); contexts whose key mask lacks the key are passed without a probe.
  TFunctionDecl* LocateFunction(const TNameRef& key);
  // The same for a call site with an id of its own (NewScriptObjectId): what the site finds in a
  // constant context (a unit's, whose items never change) is kept per thread, so that the next
  // lookup from the site passes that context without probing its items.
  TFunctionDecl* LocateFunction(const TNameRef& key, std::uint64_t site);
  // The variable cell under a "vars/" key found as Locate finds it, likewise; holder is the
  // context holding the item (nil when absent).
  TVarValueHolder* LocateVar(const TNameRef& key, TContext** holder);
  // The same for a site with an id of its own: what the site found is kept per thread with the
  // first context of the chain that holds variables (or has several parents) and the variable
  // epoch, and used again while both are the same.
  TVarValueHolder* LocateVar(const TNameRef& key, TContext** holder, std::uint64_t site);
  // The own variable cell under the key, nil when there is none.
  TVarValueHolder* OwnVar(const TNameRef& key);

  // "NAME:info, NAME:info" over the own items, in sorted order.
  std::string GetInfoText() const override;

  std::int32_t Depth = 0;
  bool Constant = false;

 private:
  enum class TItemKind : std::uint8_t { Other, Function, Variable };
  struct TItem {
    std::unique_ptr<TObject> Object;
    // Function: the declaration the shared holder holds (holders stored in contexts are never
    // pointed elsewhere); Variable: the object is a TVarValueHolder.
    TItemKind Kind = TItemKind::Other;
    TFunctionDecl* Function = nullptr;
  };
  struct THash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return HashScriptName(text); }
    std::size_t operator()(const std::string& text) const { return HashScriptName(text); }
    std::size_t operator()(const TNameRef& key) const { return key.Hash; }
  };
  struct TEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return SameName(a, b); }
    bool operator()(const TNameRef& a, std::string_view b) const { return SameName(a.Text, b); }
    bool operator()(std::string_view a, const TNameRef& b) const { return SameName(a, b.Text); }
  };
  using TItems = std::unordered_map<std::string, TItem, THash, TEqual>;

  // The parent of a context being made: nothing has been looked up through it yet.
  void AddFirstParent(TContext* parent);
  static void Classify(const std::string& name, TItem& item);
  // Sets the key's mask bit of a "funcs/" or "vars/" key.
  void MarkKey(const std::string& name);
  static std::uint64_t MaskBit(std::size_t hash) { return std::uint64_t{1} << (hash >> 58); }
  template <class Key>
  TObject* LocateIn(const Key& key, TContext** holder);
  // The item of a "funcs/" (functions) or "vars/" key, found as Locate finds it.
  template <bool Functions>
  const TItem* LocateKind(const TNameRef& key, TContext** holder, std::uint64_t site);
  // The first context from this one up a chain of single parents that holds items of the kind
  // or has several parents: a lookup from here finds what a lookup from there finds. epoch is
  // the kind's epoch now.
  template <bool Functions>
  TContext* Anchor(std::uint64_t epoch);
  // The same passing also the contexts whose mask lacks the key's bit: none of them holds it.
  template <bool Functions>
  TContext* KeyAnchor(std::uint64_t bit, std::uint64_t epoch);
  // The own items sorted by name.
  std::vector<const TItems::value_type*> SortedItems() const;

  // Never reused: what a call site keeps is known by it. Given on first use (most contexts of a
  // run, blocks and loops, are never asked), atomically: shared contexts are asked by threads.
  std::uint64_t Id() const {
    const std::uint64_t id = FId.load(std::memory_order_acquire);
    return id != 0 ? id : NewId();
  }
  std::uint64_t NewId() const;
  mutable std::atomic<std::uint64_t> FId{0};
  static constexpr int kInlineParents = 2;
  std::array<TContext*, kInlineParents> FInlineParents{};
  std::vector<TContext*> FMoreParents;  // the parents after the first two
  int FParentCount = 0;
  TItems FItems;
  // One bit per own "funcs/" and "vars/" key, chosen by its hash: a lookup passes a context whose
  // mask lacks the key's bit without probing its items. Bits are never cleared.
  std::uint64_t FFunctionMask = 0;
  std::uint64_t FVariableMask = 0;
  // The anchor of each kind as it was under an epoch of that kind: set when the context is made
  // (contexts of blocks, loops and calls are made on every step and asked at once) and when it
  // comes to hold an item of the kind; any later change of the chain moves the epoch on.
  struct TAnchorHint {
    TContext* Context = nullptr;
    std::uint64_t Epoch = ~std::uint64_t{0};
  };
  TAnchorHint FFunctionHint;
  TAnchorHint FVariableHint;
};

// The cell of one variable; owns one reference to its value (nil allowed).
class TVarValueHolder : public TObjectInfo {
 public:
  explicit TVarValueHolder(TValue* value) : Value(value) {}
  const char* ClassName() const override { return "TVarValueHolder"; }
  std::string GetInfoText() const override { return ValueInfoText(Value.Get()); }
  TValueRef Value;
};

// The value of "vars/" + name found through the chain (lent), nil when absent.
TValue* GetScriptVar(TContext* context, std::string_view name);
// The same for a whole key ("vars/" + NAME) kept by the caller; site as for LocateVar (0: none).
TValue* GetScriptVarByKey(TContext* context, const TNameRef& key, std::uint64_t site = 0);
// Takes over value: stores it under "vars/" + name as SetItem(local) would store a new holder
// (an existing cell where SetItem would replace it takes the value in place).
void SetScriptVar(TContext* context, std::string_view name, TValue* value, bool local);
// The same for a whole key ("vars/" + NAME) kept by the caller; site as for LocateVar (0: none).
void SetScriptVarByKey(TContext* context, const TNameRef& key, TValue* value, bool local,
                       std::uint64_t site = 0);
// The context owns the manager from then on.
void SetUnitManager(TContext* context, TFuncUnitMan* manager, bool local);
TFuncUnitMan* GetUnitManager(TContext* context);
// Raises EScript "Не удалось получить хранилище файлов" when the chain holds none.
TVFSCustom* GetFileStore(TContext* context);

// The per-thread bounds on nested call evaluation and on the parser's recursion, kept well below
// what the thread's stack holds. Construct one per nesting step; over the bound the constructor
// raises through the given raiser (EScript at run time, EParse while parsing) with the nesting
// text.
enum class TNestingKind { Call, Parse };

class TScriptNesting {
 public:
  static constexpr int kCallLimit = 2000;
  static constexpr int kParseLimit = 1000;

  template <class Raise>
  TScriptNesting(TNestingKind kind, Raise&& raise)
      : FLevel(kind == TNestingKind::Call ? CallLevel : ParseLevel) {
    if (FLevel >= (kind == TNestingKind::Call ? kCallLimit : kParseLimit)) raise();
    ++FLevel;
  }
  ~TScriptNesting() { --FLevel; }
  TScriptNesting(const TScriptNesting&) = delete;
  TScriptNesting& operator=(const TScriptNesting&) = delete;

  // Defined here with their constant start, so that using them calls no initialisation.
  static inline thread_local int CallLevel = 0;
  static inline thread_local int ParseLevel = 0;

 private:
  int& FLevel;
};

}  // namespace kr
