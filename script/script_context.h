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

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/string_list.h"
#include "script/script_values.h"

namespace kr {

class TFuncUnitMan;
class TVFSCustom;

// The nesting text of contexts, of nested calls and of the parser's recursion.
inline constexpr const char* kScriptNestingError =
    "Превышен максимальный уровень вложенности контекстов исполнения";
inline constexpr std::int32_t kMaxContextDepth = 10000;

class TContext : public TObjectInfo {
 public:
  TContext() = default;
  TContext(const TContext&) = delete;
  TContext& operator=(const TContext&) = delete;
  ~TContext() override;
  const char* ClassName() const override { return "TContext"; }

  // A new context with the parent added (when given).
  static std::unique_ptr<TContext> CreateChild(TContext* parent);

  // Appends the parent and recomputes the depth (0 without parents, else the deepest parent's
  // plus one); above kMaxContextDepth raises the nesting error, the parent staying in the list.
  void AddParent(TContext* parent);
  int ParentCount() const { return static_cast<int>(FParents.size()); }
  TContext* GetParent(int index) const { return FParents.at(static_cast<std::size_t>(index)); }

  // The object stored under the name here or in the parents; holder is the context holding it.
  TObject* Locate(std::string_view name, TContext** holder);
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
  // Removes (and frees) an own item; absent names change nothing.
  void RemoveItem(std::string_view name);
  // The own item names in sorted order.
  void ListNames(plat::TStringList& list) const;
  const std::map<std::string, std::unique_ptr<TObject>, std::less<>>& Items() const {
    return FItems;
  }

  // "NAME:info, NAME:info" over the own items.
  std::string GetInfoText() const override;

  std::int32_t Depth = 0;
  bool Constant = false;

 private:
  std::vector<TContext*> FParents;
  std::map<std::string, std::unique_ptr<TObject>, std::less<>> FItems;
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
// Takes over value: a new holder under "vars/" + name stored with SetItem(local).
void SetScriptVar(TContext* context, std::string_view name, TValue* value, bool local);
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

  static thread_local int CallLevel;
  static thread_local int ParseLevel;

 private:
  int& FLevel;
};

}  // namespace kr
