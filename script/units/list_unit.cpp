/*
 * Implements the list functions that scripts call, each as a small declaration object whose
 * Execute evaluates its arguments, works on the list and hands the caller a reference. Arguments
 * pass through a few shared helpers: one accepts nothing but a list, one turns a number into an
 * int index, and one evaluates a stored item in a context. Functions that change a list work on
 * the very object its argument evaluated to, and those that store a value first walk it so that no
 * list ends up inside itself. The registration routine at the end puts the declarations into the
 * unit's own context, where scripts find them.
 */
#include "script/units/list_unit.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "data/values/atom_values.h"
#include "foundation/containers/class_list.h"
#include "script/core/script_budget.h"

namespace kr {

namespace {

// These descriptions are what GetResultType and GetParamType below hand out; the two atom types
// also carry the class name of the atom that is expected.
TValuePhys ListType() { return {2, ""}; }
TValuePhys AnyType() { return {7, ""}; }
TValuePhys IndexType() { return {1, "TAtomFloat"}; }
TValuePhys LogicType() { return {1, "TAtomLogic"}; }

// Counts and positions leave as float atoms as well, so a found index and the -1 of INDEXOF have
// the same type.
TValue* NewFloatAtom(long double x) { return new TValueAtom(TAtomFloat::CreateNum(x)); }

// The empty value: neither an atom nor a list.
class TValueEmpty : public TValue {
 public:
  TValue* Clone() const override { return new TValueEmpty(); }
  // There is no state to compute, so the object itself is the result; the added reference is the
  // one the caller will release.
  TValue* Evaluate(TContext*) override { return AddRef(this); }
  void GetPhys(TContext*, TValuePhys& phys) override { SetPhys(phys, 1, ""); }
};

// The LIST argument: a list value (a new reference) or nil when absent.
TValueListCustom* EvalList(TParams* args, TContext* context, const char* name = "LIST") {
  // The holder owns the evaluated value from here on, so the cast error below releases it on the
  // way out.
  TValueRef value(TParams::EvalParam(args, name, context));
  if (!value) return nullptr;
  // Lists are known by their kind: no cast is asked on every call.
  auto* list = value->Kind() == TValue::TKind::List
                   ? static_cast<TValueListCustom*>(value.Get())
                   : nullptr;
  if (!list) RaiseInvalidCast();
  // Ownership moves from the holder to the caller, which must put the pointer into a TValueRef or
  // release it.
  value.Detach();
  return list;
}

// The list argument that must be given.
TValueListCustom* RequireList(TParams* args, TContext* context) {
  // A value that is not a list has already raised the cast error inside EvalList, so nil here
  // means that the argument was absent or evaluated to nil.
  TValueListCustom* list = EvalList(args, context);
  if (!list) RaiseError("Не передан список LIST");
  return list;
}

// An index argument truncated toward zero; 0 when absent.
int EvalIndex(TParams* args, TContext* context, const char* name = "NUM") {
  TValueRef value(TParams::EvalParam(args, name, context));
  const long double raw = ValueNum(value.Get());
  // Both bounds are exclusive. A value such as 2147483647.5 still belongs here, as it truncates to
  // the largest int, while -2147483648 itself takes the slower path below and comes out unchanged.
  if (raw > -2147483648.0L && raw < 2147483648.0L) {
    // Truncated through a double, which needs no switch of the x87 rounding mode (slow on every
    // index read); the double may round across an integer, so the result is corrected by one.
    std::int64_t index = static_cast<std::int64_t>(static_cast<double>(raw));
    // Example: 3 - 2^-62 fits an 80-bit long double but becomes 3.0 as a double; index 3 is
    // greater than raw and is lowered to 2. Just below zero nothing needs correcting: -0.5 gives
    // 0, the first item.
    if (raw >= 0 && static_cast<long double>(index) > raw) --index;
    // The mirror case: -3 + 2^-62 rounds to -3.0, and index -3 is less than raw, so it is raised
    // to -2.
    if (raw < 0 && static_cast<long double>(index) < raw) ++index;
    // The narrowing has to follow the correction: a value just under 2147483648 may round up to it
    // as a double, which the 64-bit index can hold and an int cannot. The step down to 2147483647
    // makes it fit.
    return static_cast<int>(index);
  }
  const long double number = std::trunc(raw);
  // Indexes beyond the int range lie outside every list: clamp so the list reports its index
  // error instead of an undefined conversion.
  if (number < -2147483648.0L) return -2147483647 - 1;
  // Example: 3000000000 becomes 2147483647, a position that the list then rejects like any other
  // bad index.
  if (number > 2147483647.0L) return 2147483647;
  return static_cast<int>(number);
}

// The item evaluated in the context (a new reference); nil for a nil item.
TValue* EvalItem(TValueListCustom* list, int index, TContext* context) {
  // The holder keeps the stored item alive while it evaluates; what leaves is the reference that
  // Evaluate returns, not the one to the stored item.
  TValueRef item(list->GetItem(index));
  return item ? item->Evaluate(context) : nullptr;
}

// A list may not come to hold itself: the reference cycle would never be freed and every walk
// over it (copies, listings) would not end. Walks the lists nested in value without recursion.
void CheckNoCycle(TValueListCustom* target, TValue* value) {
  // Only a list can hold the target; an atom (the usual value) is passed without a cast.
  if (!value || value->Kind() != TValue::TKind::List) return;
  // The walk needs Items() of TValueListSimple, so a list of another class is not entered.
  auto* root = dynamic_cast<TValueListSimple*>(value);
  if (!root) return;
  // An explicit stack takes the place of recursion, so deep nesting uses heap memory and not the
  // call stack.
  std::vector<TValueListSimple*> pending{root};
  while (!pending.empty()) {
    TValueListSimple* list = pending.back();
    pending.pop_back();
    // The first round compares the value itself, which catches a list pushed into itself. If A
    // holds B and A is pushed into B, the first round passes A and stacks B, and the second finds
    // the target and raises.
    if (list == target) RaiseError("Список не может содержать сам себя");
    // The walk grows with the nested lists: each item is a step of the run.
    ScriptSteps(static_cast<std::int64_t>(list->Items().size()) + 1);
    // No record of visited lists is kept: the walk ends because the nesting is already free of
    // cycles, and a list reached by two paths is walked twice. Nil items and atoms fail the cast
    // and are skipped.
    for (TValue* item : list->Items())
      if (auto* nested = dynamic_cast<TValueListSimple*>(item)) pending.push_back(nested);
  }
}

// Base of the list functions. It derives a parameter's type from its name alone, so a new function
// that reuses a name such as NUM or LIST gets the matching type without an override.
class TListDecl : public TFunctionDecl {
 public:
  TListDecl(std::string_view name, std::string_view help,
            std::initializer_list<std::string_view> params)
      : TFunctionDecl(name, help, params) {}
  // Items can be of any type, so the result type stays open; NEW overrides this, as it returns a
  // list in every case.
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { phys = AnyType(); }
  void GetParamType(TContext*, std::string_view param, TValuePhys& phys) override {
    if (param == "LIST" || param == "SRCLIST") {
      phys = ListType();
    } else if (param == "NUM" || param == "POS") {
      phys = IndexType();
    } else if (param == "COND") {
      phys = LogicType();
    } else if (param == "KEY") {
      SetPhysUnchecked(phys);
    } else {
      // VALUE ends up here, since a list accepts items of any type.
      phys = AnyType();
    }
  }
};

class TFD_ListCount : public TListDecl {
 public:
  TFD_ListCount()
      : TListDecl("COUNT", "Возвращает количество элементов списка LIST.", {"LIST"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // A missing list counts as empty and gives 0, unlike in the functions that use RequireList.
    TValueRef list(EvalList(args, context));
    return NewFloatAtom(list ? static_cast<TValueListCustom*>(list.Get())->Count() : 0);
  }
};

class TFD_ListDelete : public TListDecl {
 public:
  TFD_ListDelete()
      : TListDecl("DELETE",
                  "Удаление NUM-элемента списка LIST. Нумерация элементов списка начинается с "
                  "нуля. Возвращает сам список.",
                  {"LIST", "NUM"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef list(RequireList(args, context));
    // The index is not checked here; the list itself reports one that is out of range.
    static_cast<TValueListCustom*>(list.Get())->Delete(EvalIndex(args, context));
    return list.Detach();
  }
};

class TFD_ListGet : public TListDecl {
 public:
  TFD_ListGet()
      : TListDecl("GET",
                  "Получение NUM-элемента списка LIST. Нумерация элементов списка начинается с "
                  "нуля.",
                  {"LIST", "NUM"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // The holder keeps the list alive while the index expression and the item are evaluated, both
    // of which may run script code.
    TValueRef list(RequireList(args, context));
    return EvalItem(static_cast<TValueListCustom*>(list.Get()), EvalIndex(args, context), context);
  }
};

class TFD_ListGet2 : public TListDecl {
 public:
  TFD_ListGet2()
      : TListDecl("GET2",
                  "БЕЗОПАСНОЕ получение NUM-элемента списка LIST. Нумерация элементов списка "
                  "начинается с нуля.",
                  {"LIST", "NUM"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(RequireList(args, context));
    auto* list = static_cast<TValueListCustom*>(value.Get());
    const int index = EvalIndex(args, context);
    // With three items, 0 to 2 are read, while -1 and 3 give the empty value. A nil item inside
    // the range still comes back as nil, so the two cases stay distinct. The count is taken after
    // NUM is evaluated, so a change made by that expression is seen.
    if (index < 0 || index > list->Count() - 1) return new TValueEmpty();
    return EvalItem(list, index, context);
  }
};

class TFD_ListInsert : public TListDecl {
 public:
  TFD_ListInsert()
      : TListDecl("INSERT",
                  "Вставка значения VALUE в список LIST в позицию POS. Возвращается список LIST.",
                  {"LIST", "POS", "VALUE"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef list(EvalList(args, context));
    // Without a list a new one is started, and the returned reference is then the way for the
    // script to keep it.
    if (!list) list.Reset(new TValueListSimple());
    auto* target = static_cast<TValueListCustom*>(list.Get());
    const int index = EvalIndex(args, context, "POS");
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    // This must come before the insertion: when it raises, the list is unchanged and the holder
    // releases the value.
    CheckNoCycle(target, value.Get());
    // Detach gives the list the reference, so the holder no longer releases it.
    target->Insert(index, value.Detach());
    return list.Detach();
  }
};

class TFD_ListPop : public TListDecl {
 public:
  TFD_ListPop() : TListDecl("POP", "Извлечение последнего значения из списка LIST.", {"LIST"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(RequireList(args, context));
    auto* list = static_cast<TValueListCustom*>(value.Get());
    // An empty list gives -1, which is passed on as it is; LAST, by contrast, tests for this and
    // returns nil.
    const int index = list->Count() - 1;
    // The result is taken before the deletion, which may free the stored item. If evaluating it
    // raises, the item stays in the list.
    TValueRef item(EvalItem(list, index, context));
    list->Delete(index);
    return item.Detach();
  }
};

class TFD_ListPush : public TListDecl {
 public:
  TFD_ListPush()
      : TListDecl("PUSH",
                  "Добавление значения VALUE в конец списка LIST. Возвращается список LIST.",
                  {"LIST", "VALUE"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef list(EvalList(args, context));
    // As in INSERT, a missing list starts a new one, so the first PUSH of a script needs no NEW
    // before it.
    if (!list) list.Reset(new TValueListSimple());
    auto* target = static_cast<TValueListCustom*>(list.Get());
    TValueRef value(TParams::EvalParam(args, "VALUE", context));
    // The check goes before Add, so a refused value leaves the list as it was.
    CheckNoCycle(target, value.Get());
    target->Add(value.Detach());
    return list.Detach();
  }
};

class TFD_ListExtract : public TListDecl {
 public:
  TFD_ListExtract()
      : TListDecl("EXTRACT",
                  "Извлечение NUM-элемента из списка LIST. Нумерация с нуля. Возвращается "
                  "извлеченный элемент.",
                  {"LIST", "NUM"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(RequireList(args, context));
    auto* list = static_cast<TValueListCustom*>(value.Get());
    // NUM is evaluated once and kept, so the item that is read and the item that is deleted have
    // the same index even if the expression has side effects.
    const int index = EvalIndex(args, context);
    TValueRef item(EvalItem(list, index, context));
    list->Delete(index);
    return item.Detach();
  }
};

class TFD_ListIndexOf : public TListDecl {
 public:
  TFD_ListIndexOf()
      : TListDecl("INDEXOF",
                  "Определение позиции значения в списке LIST, соответствующего условию COND. = "
                  "-1, если не найдено.",
                  {"LIST", "COND"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    // CUR is set in a child context, so a variable of that name in the caller's context is left
    // alone, while COND can still see the caller's names.
    auto child = TContext::CreateChild(context);
    TValueRef value(EvalList(args, context));
    if (!value) return NewFloatAtom(-1);
    auto iterator = static_cast<TValueListCustom*>(value.Get())->CreateIterator();
    // Returns the first match: for 5, 8, 8 with a condition that CUR equals 8, i = 0 fails, i = 1
    // succeeds and the result is 1, with the third item left untested.
    for (int i = 0; iterator->Next(); ++i) {
      TValue* item = iterator->Current();
      SetScriptVar(child.get(), "CUR", item ? item->Evaluate(child.get()) : nullptr, true);
      bool found;
      {
        // The argument is evaluated anew for each item, in the child context where CUR now holds
        // that item. The inner block releases the condition's value before CUR is cleared.
        TValueRef cond(TParams::EvalParam(args, "COND", child.get()));
        found = ValueBool(cond.Get());
      }
      // CUR is cleared before the result is acted on, so neither a return nor the next round
      // leaves the variable holding this item.
      SetScriptVar(child.get(), "CUR", nullptr, true);
      if (found) return NewFloatAtom(i);
    }
    return NewFloatAtom(-1);
  }
};

class TFD_ListNew : public TListDecl {
 public:
  TFD_ListNew()
      : TListDecl("NEW",
                  "Создание нового переменного списка, если передан список SRCLIST, то "
                  "возвращается его копия.",
                  {"SRCLIST"}) {}
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { phys = ListType(); }
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef source(EvalList(args, context, "SRCLIST"));
    if (!source) return new TValueListSimple();
    // The clone is a separate object with its own reference; the holder then releases the source.
    return source->Clone();
  }
};

class TFD_ListLast : public TListDecl {
 public:
  TFD_ListLast() : TListDecl("LAST", "Последний элемент списка LIST.", {"LIST"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(RequireList(args, context));
    auto* list = static_cast<TValueListCustom*>(value.Get());
    const int index = list->Count() - 1;
    // An empty list is a normal case here and gives nil, with no index error.
    if (index < 0) return nullptr;
    return EvalItem(list, index, context);
  }
};

class TFD_ListGetKey : public TListDecl {
 public:
  TFD_ListGetKey()
      : TListDecl("GETKEY",
                  "БЕЗОПАСНОЕ получение КЛЮЧА по NUM-элемента списка LIST. Нумерация элементов "
                  "списка начинается с нуля.",
                  {"LIST", "NUM"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(RequireList(args, context));
    auto* list = static_cast<TValueListCustom*>(value.Get());
    const int index = EvalIndex(args, context);
    // The same range rule as in GET2; an item that is in range but has no key gives nil and not
    // the empty value.
    if (index < 0 || index > list->Count() - 1) return new TValueEmpty();
    TValueRef key(list->GetKey(index));
    return key ? key->Evaluate(context) : nullptr;
  }
};

class TFD_ListValByKey : public TListDecl {
 public:
  TFD_ListValByKey() : TListDecl("VALBYKEY", "значение по ключу", {"LIST", "Key"}) {}
  TValue* Execute(TContext* context, TParams* args) override {
    TValueRef value(RequireList(args, context));
    TValueRef key(TParams::EvalParam(args, "KEY", context));
    // Unlike GET, the value found is not evaluated here: whatever ValueByKey returns is the
    // result. Both holders outlive the call, so the list and key stay valid during the search.
    return static_cast<TValueListCustom*>(value.Get())->ValueByKey(key.Get());
  }
};

}  // namespace

// Each declaration is handed over to the registration call, so a new list function needs its class
// above and one more line here.
void TFuncUnitList::RegisterFunctions() {
  TContext* context = OwnContext();
  RegisterScriptFunction(context, std::make_unique<TFD_ListCount>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListDelete>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListGet>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListGet2>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListInsert>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListPop>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListPush>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListExtract>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListIndexOf>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListNew>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListLast>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListGetKey>());
  RegisterScriptFunction(context, std::make_unique<TFD_ListValByKey>());
}

void RegisterListUnit(TFuncUnitMan* manager) {
  manager->AddUnit(std::make_unique<TFuncUnitList>());
}

}  // namespace kr
