/*
 * Registers script functions in contexts, finds them by name, runs calls to them and groups them
 * in units. A declaration is stored in a context under a prefixed upper-case name, and a call
 * value looks that name up when it is evaluated, then hands the declaration its unevaluated
 * arguments, which the argument readers evaluate on demand. Units build their context on first
 * request, and the manager owns the units and passes its locking setting to them. Registration
 * reads the "unit" item of the context, so that item has to be in place before a unit's functions
 * are registered.
 */
#include "script/core/script_units.h"

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "platform/codepage.h"
#include "platform/format.h"
#include "script/core/script_budget.h"
#include "script/core/script_call_guard.h"
#include "storage/service/object_holders.h"

namespace kr {

namespace {

// Registration, lookup and listing share this prefix, and TValueFunction's constructor builds its
// key with the same text, so the two must stay equal or calls would not find their declarations.
constexpr std::string_view kFuncsPrefix = "funcs/";

// Holds a critical section when there is one.
class TOptionalLock {
 public:
  // The section must outlive the guard, since the destructor leaves through the pointer kept here.
  // With nil both ends do nothing.
  explicit TOptionalLock(plat::TCriticalSection* section) : FSection(section) {
    if (FSection) FSection->Enter();
  }
  ~TOptionalLock() {
    if (FSection) FSection->Leave();
  }
  // A copy would leave the section a second time.
  TOptionalLock(const TOptionalLock&) = delete;
  TOptionalLock& operator=(const TOptionalLock&) = delete;

 private:
  plat::TCriticalSection* FSection;
};

}  // namespace

// Bytes outside a to z pass through unchanged, so national letters keep their case here, unlike
// with plat::AnsiUpperCase, which keys units and variables.
std::string ScriptUpperCase(std::string_view text) {
  std::string result(text);
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

// --- TFunctionDecl ---------------------------------------------------------------------------------

TFunctionDecl::TFunctionDecl(std::string_view name, std::string_view help,
                             std::initializer_list<std::string_view> params) {
  Declare(name, help, params);
}

void TFunctionDecl::Declare(std::string_view name, std::string_view help,
                            std::initializer_list<std::string_view> params) {
  FName.assign(name);
  FHelp.assign(help);
  // Dropping the old list keeps a repeated Declare from appending to the earlier parameters. With
  // no parameters it stays nil, which is what ParamNames reports.
  FParams.reset();
  for (std::string_view param : params) AddParamName(ScriptUpperCase(param));
}

void TFunctionDecl::Declare(std::string_view name, std::string_view help,
                            const std::vector<std::string>& params) {
  FName.assign(name);
  FHelp.assign(help);
  FParams.reset();
  for (const std::string& param : params) AddParamName(ScriptUpperCase(param));
}

void TFunctionDecl::AddParamName(std::string_view name) {
  if (!FParams) FParams = std::make_unique<std::vector<std::string>>();
  FParams->emplace_back(name);
}

// The comparison is exact. Declare stores upper-cased names, so the caller passes upper case too,
// while a name added through AddParamName matches only as it was given.
bool TFunctionDecl::HasParam(std::string_view name) const {
  if (!FParams) return false;
  for (const std::string& param : *FParams)
    if (param == name) return true;
  return false;
}

void TFunctionDecl::GetResultType(TContext*, TParams*, TValuePhys& phys) { SetPhysUnchecked(phys); }

void TFunctionDecl::GetParamType(TContext*, std::string_view, TValuePhys& phys) {
  SetPhysUnchecked(phys);
}

std::string TFunctionDecl::GetInfoText() const {
  std::string params;
  if (FParams) {
    for (const std::string& param : *FParams) {
      if (!params.empty()) params += ", ";
      params += param;
    }
  }
  return FName + "(" + params + ")";
}

std::string TFunctionDecl::GetParamStr(TParams* args, TContext* context, std::string_view name) {
  TArgValue value = TParams::ReadParam(args, name, context);
  return ValueText(value.Get());
}

TTextArg::TTextArg(TParams* args, TContext* context, std::string_view name)
    : FValue(TParams::ReadParam(args, name, context)) {
  // Only a value that owns its string atom is read in place: a view of object data could change
  // under the reader.
  if (auto* atom = dynamic_cast<TValueAtom*>(FValue.Get())) {
    const TAtomValue* held = atom->GetAtom();
    // The class must be exactly TAtomString; a derived atom takes the copying path below. FText
    // then points into the atom, which FValue holds for as long as the reader lives.
    if (held && &held->ClassType() == &TAtomString::ClassInfo()) {
      FText = static_cast<const TAtomString*>(held)->GetValue();
      return;
    }
  }
  FOwn = ValueText(FValue.Get());
  FHeld.Charge(static_cast<std::int64_t>(FOwn.size()));
  // The view points into this object's own FOwn, one reason the class cannot be copied.
  FText = FOwn;
}

long double TFunctionDecl::GetParamNum(TParams* args, TContext* context, std::string_view name) {
  TArgValue value = TParams::ReadParam(args, name, context);
  return ValueNum(value.Get());
}

std::int32_t TFunctionDecl::GetParamInt(TParams* args, TContext* context, std::string_view name) {
  return RoundToInt32(GetParamNum(args, context, name));
}

bool TFunctionDecl::GetParamBool(TParams* args, TContext* context, std::string_view name,
                                 bool defaultValue) {
  TArgValue value = TParams::ReadParam(args, name, context);
  // The default stands in only for a missing value; a value that is present is converted, even
  // when it reads as false.
  return value ? ValueBool(value.Get()) : defaultValue;
}

std::int32_t TFunctionDecl::GetParamDayNum(TParams* args, TContext* context,
                                           std::string_view name) {
  TValueRef value(TParams::EvalParam(args, name, context));
  // The cast relies on ValueAtomOf having checked the atom against the class passed to it. The
  // number is read before the reference in value is released.
  return TAtomDate::GetDayNum(
      static_cast<TAtomDate*>(ValueAtomOf(value.Get(), &TAtomDate::ClassInfo())));
}

std::unique_ptr<TAtomPath> TFunctionDecl::GetParamPath(TParams* args, TContext* context,
                                                       std::string_view name) {
  TValueRef value(TParams::EvalParam(args, name, context));
  // The result is a copy because the evaluated value is released on return. GetParamAddr does the
  // same.
  return TAtomPath::CopyPath(ValueAtomOf(value.Get(), &TAtomPath::ClassInfo()));
}

std::unique_ptr<TAtomDataAddr> TFunctionDecl::GetParamAddr(TParams* args, TContext* context,
                                                           std::string_view name) {
  TValueRef value(TParams::EvalParam(args, name, context));
  return TAtomDataAddr::CopyDataAddr(ValueAtomOf(value.Get(), &TAtomDataAddr::ClassInfo()));
}

std::uint32_t TFunctionDecl::GetParamObject(TParams* args, TContext* context,
                                            std::string_view name) {
  TValueRef value(TParams::EvalParam(args, name, context));
  return TAtomObjectRef::GetObject(
      static_cast<TAtomObjectRef*>(ValueAtomOf(value.Get(), &TAtomObjectRef::ClassInfo())));
}

// --- registration ------------------------------------------------------------------------------------

void RegisterScriptFunction(TContext* context, std::unique_ptr<TFunctionDecl> declaration) {
  std::string unitName;
  bool hasUnit = false;
  // The lookup goes through the chain, so a context below a unit's own also yields the qualified
  // name. For unit "Str" and function "Left" the keys are "funcs/LEFT" and "funcs/STR::LEFT".
  if (auto* unitRef = dynamic_cast<TRefObjCustom*>(context->FindItem("unit"))) {
    if (auto* unit = dynamic_cast<TFuncUnitCustom*>(GetHeldObject(unitRef))) {
      unitName = ScriptUpperCase(unit->Name);
      hasUnit = true;
    }
  }
  const std::string name = ScriptUpperCase(declaration->Name());
  TFunctionDecl* decl = declaration.get();
  decl->RegContext = context;
  auto holder = std::make_unique<TSharedObj>(declaration.release());
  // The second holder is made before the first is moved into the context, because holder is nil
  // after the move. Both share one declaration.
  std::unique_ptr<TSharedObj> second = hasUnit ? TSharedObj::CreateShared(holder.get()) : nullptr;
  context->SetItem(std::string(kFuncsPrefix) + name, std::move(holder), true);
  if (second)
    context->SetItem(std::string(kFuncsPrefix) + unitName + "::" + name, std::move(second), true);
}

// No case folding happens here, so a lower-case name is not found. A qualified name such as
// "STR::LEFT" works as well, since the prefix is simply put before it.
TFunctionDecl* FindScriptFunction(TContext* context, std::string_view name) {
  std::string key(kFuncsPrefix);
  key += name;
  return context->LocateFunction(TNameRef{key, HashScriptName(key)});
}

void ListScriptFunctions(TContext* context, plat::TStringList& list) {
  plat::TStringList names;
  context->ListNames(names);
  for (int i = 0; i < names.Count(); ++i) {
    const std::string& key = names.Strings(i);
    // A key that is only the prefix is skipped too, so no empty name is listed.
    if (key.size() <= kFuncsPrefix.size() || key.compare(0, kFuncsPrefix.size(), kFuncsPrefix) != 0)
      continue;
    std::string_view rest = std::string_view(key).substr(kFuncsPrefix.size());
    // The qualified key is a second entry for the same function; skipping it lists each name once,
    // "LEFT" but not "STR::LEFT".
    if (rest.find("::") == std::string_view::npos) list.Add(rest);
  }
}

// --- TValueFunction --------------------------------------------------------------------------------

TFunctionDecl* TValueFunction::FindDecl(TContext* context) const {
  // The name is resolved at evaluation, not when the call is made, so a function may be registered
  // after the call was parsed.
  TFunctionDecl* decl = context->LocateFunction(FKey.Ref(), FSite);
  if (!decl) RaiseErrorFmt("Использование не объявленной Функции \"%s\"", {FName});
  return decl;
}

bool TFunctionDecl::ExecuteNumber(TContext* context, TParams* args, long double& number,
                                  TValueRef& value) {
  value.Reset(Execute(context, args));
  if (!ExactNumberOf(value.Get(), number)) return false;
  // On true the value is emptied, so the caller gets either the number or the value, never both.
  // On false value may hold nil.
  value.Reset();
  return true;
}

TValue* TValueFunction::Evaluate(TContext* context) {
  if (FDirect != TDirectOp::None) {
    // Each outermost evaluation starts a frame with the current name epoch; operations nested in
    // it share that frame through EvaluateIn rather than coming back here.
    TDirectFrame frame(ScriptNameEpoch());
    return EvaluateIn(context, frame);
  }
  return EvaluateGeneric(context);
}

bool TValueFunction::EvaluateNumber(TContext* context, long double& number, TValueRef& value) {
  if (FDirect != TDirectOp::None) {
    TDirectFrame frame(ScriptNameEpoch());
    return EvaluateNumberIn(context, frame, number, value);
  }
  return EvaluateNumberGeneric(context, number, value);
}

TValue* TValueFunction::EvaluateGeneric(TContext* context) {
  return RunCall(context,
                 [&](TFunctionDecl* decl) { return decl->Execute(context, &Args); });
}

bool TValueFunction::EvaluateNumberGeneric(TContext* context, long double& number,
                                           TValueRef& value) {
  return RunCall(context, [&](TFunctionDecl* decl) {
    return decl->ExecuteNumber(context, &Args, number, value);
  });
}

TValue* TFunctionDecl::ExecuteOperands(TValue*, TValue*) {
  // Reached only if a declaration is run by its operands without overriding this.
  throw EScript(kScriptInternalError);
}

const TNameKey* WrittenVarKey(TParams* args) {
  return args->DerivedKey(1, "NAME", [](TValue* name) {
    // Variable names are folded over the whole code page, while function names are folded in ASCII
    // only; "x" gives "vars/X".
    return "vars/" + plat::AnsiUpperCase(ValueText(name));
  });
}

template <class Step>
auto TValueFunction::RunCall(TContext* context, Step&& step) -> decltype(step(nullptr)) {
  // The lookup is passed as a step so that it runs inside the guard: an undeclared function then
  // raises with this call's position, like an error from the function itself.
  return RunGuarded([&] { return FindDecl(context); }, std::forward<Step>(step));
}

void TValueFunction::GetPhys(TContext* context, TValuePhys& phys) {
  // This runs outside the guard, so an undeclared name raises here without the call's position
  // being added.
  FindDecl(context)->GetResultType(context, &Args, phys);
}

TValue* TValueFunction::Clone() const {
  // The constructor derives the key, site and direct operation again from the name, so only the
  // arguments need to be carried over.
  auto* copy = new TValueFunction(FName);
  copy->Args.Assign(Args);
  return copy;
}

std::string TValueFunction::GetInfoText() const {
  return FName + "(" + Args.GetInfoText() + ")";
}

// --- units -------------------------------------------------------------------------------------------

TFuncUnitCustom::~TFuncUnitCustom() = default;

TContext* TFuncUnitCustom::GetContext() {
  TOptionalLock lock(FLock.get());
  if (!FContext) {
    FContext = std::make_unique<TContext>();
    // The item goes in before RegisterFunctions, because RegisterScriptFunction reads it to form
    // the qualified names.
    FContext->SetItem("unit", std::make_unique<TRefObj>(this), true);
    // FContext is already set at this point since implementations register through OwnContext.
    // They may also swap it with ReplaceContext, so the code below reads the member again.
    RegisterFunctions();
  }
  // Marked once: readers on other threads only ever see it set.
  if (!FContext->Constant) FContext->Constant = true;
  return FContext.get();
}

void TFuncUnitCustom::SetLocking(bool on) {
  if (on == FLocking) return;
  FLocking = on;
  // The old section is destroyed here, so no thread may be inside GetContext when the setting
  // changes.
  FLock.reset();
  if (on) FLock = std::make_unique<plat::TCriticalSection>();
}

TFuncUnitMan::~TFuncUnitMan() = default;

void TFuncUnitMan::AddUnit(std::unique_ptr<TFuncUnitCustom> unit) {
  TOptionalLock lock(FLock.get());
  // The raw pointer and the key are taken first, because unit is empty once it has been moved into
  // the map.
  TFuncUnitCustom* added = unit.get();
  const std::string key = plat::AnsiUpperCase(unit->Name);
  auto it = FUnits.find(key);
  if (it != FUnits.end()) {
    // The slot holds the new unit before the old one is destroyed at the end of this block.
    // Pointers that FindUnit gave out for the old unit, and its context, end with it.
    std::unique_ptr<TFuncUnitCustom> old = std::exchange(it->second, std::move(unit));
  } else {
    FUnits.emplace(key, std::move(unit));
  }
  added->SetLocking(FLocking);
}

TFuncUnitCustom* TFuncUnitMan::FindUnit(std::string_view name) {
  TOptionalLock lock(FLock.get());
  auto it = FUnits.find(plat::AnsiUpperCase(name));
  // The manager keeps ownership, and the lock covers only the search, not later use of the unit.
  return it == FUnits.end() ? nullptr : it->second.get();
}

void TFuncUnitMan::ListUnitNames(plat::TStringList& list) {
  TOptionalLock lock(FLock.get());
  // Names come out upper-cased and in the map's sorted order, not in the order they were added.
  for (const auto& unit : FUnits) list.Add(unit.first);
}

void TFuncUnitMan::SetLocking(bool on) {
  if (on == FLocking) return;
  // Units already in the map keep their own setting; only later AddUnit calls pass this one on.
  FLocking = on;
  FLock.reset();
  if (on) FLock = std::make_unique<plat::TCriticalSection>();
}

// --- well-known items ---------------------------------------------------------------------------------

void SetUnitManager(TContext* context, TFuncUnitMan* manager, bool local) {
  context->SetItem("unitman", manager, local);
}

TFuncUnitMan* GetUnitManager(TContext* context) {
  // Gives nil both when the item is absent and when it is an object of another class.
  return dynamic_cast<TFuncUnitMan*>(context->FindItem("unitman"));
}

}  // namespace kr
