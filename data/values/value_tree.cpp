/*
 * Builds typed values over the nodes of an object's tree, moves an object value along paths, and
 * turns values into text or back into nodes. The factory picks the value class from the element
 * kind, method and type: atoms read their bytes out of the node, while nested objects, arrays and
 * inner lists hold a point on it. TStructVal passes attribute access to the storage strategies,
 * which call the factory for stored values. An object opened by id takes its declaration from the
 * thread's session, so SetValueSession has to come first for its type to be found.
 */
#include "data/values/value_tree.h"

#include <cmath>

#include "data/values/atom_class_hook.h"
#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/values/storage_strategies.h"
#include "data/actions/transact_errors.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"

namespace kr {

namespace {

// Each thread has its own current session. The pointer is not owned here, so the session must
// outlive its time as the current one.
thread_local TValueSession* CurrentSession = nullptr;

// Nesting of object texts and dumps: data nests only as deep as its tree, but a tree read from
// damaged bytes may be very deep.
constexpr int kMaxNesting = 64;
thread_local int TextNesting = 0;

// Counts one level for as long as it lives, so an exception leaves the count right as well. A copy
// would count down twice, hence no copying. Levels 1 to 64 pass and level 65 is too deep.
class TNestingGuard {
 public:
  TNestingGuard() { ++TextNesting; }
  ~TNestingGuard() { --TextNesting; }
  TNestingGuard(const TNestingGuard&) = delete;
  TNestingGuard& operator=(const TNestingGuard&) = delete;
  bool TooDeep() const { return TextNesting > kMaxNesting; }
};

// Both are errors of data rules: a walk that reaches no object.
[[noreturn]] void RaiseNoDataObject() { throw ETransactError("нет объекта данных"); }
[[noreturn]] void RaiseAbsentObject() { throw ETransactError("обращение к отсутствующему объекту"); }

// A value's point loaded from another: none, the same one taken over, or a copy.
void AdoptPoint(std::unique_ptr<THDSPoint>& target, std::unique_ptr<THDSPoint>& point, bool take) {
  if (!point) {
    target.reset();
  } else if (take) {
    target = std::move(point);
  } else {
    target = point->Clone();
  }
}

// A missing address becomes one with object id 0, so the values set up with it can use Addr
// without a null test.
std::unique_ptr<TAtomDataAddr> CopyAddr(const TAtomDataAddr* addr) {
  if (!addr) return TAtomDataAddr::CreateID(0);
  return TAtomDataAddr::CopyDataAddr(addr);
}

TDeclaration* SessionDeclaration() { return CurrentSession ? CurrentSession->Declaration() : nullptr; }

// Takes 64 bits so that an id read from data is checked before it is narrowed. With 50 types, 1
// and 50 give a type, 0 and 51 give null.
TType* TypeOfIDT(TDeclaration* decl, std::int64_t idt) {
  if (!decl || idt < 1 || idt > decl->Types->Count()) return nullptr;
  return decl->Types->TypeByIDT(static_cast<std::int32_t>(idt));
}

const char* MethodName(TValMethod method) { return method == vmOutside ? "vmOutside" : "vmInside"; }
const char* ComplexName(TValComplex complex) { return complex == vcInterval ? "vcInterval" : "vcSimple"; }

}  // namespace

const TSysLog& ValueEngineLog() {
  static const TSysLog log("ValueEngine");
  return log;
}

// --- The session ----------------------------------------------------------------------------------

TValueSession::~TValueSession() = default;

// The defaults from here to CacheStamps describe a session without modifiers, context values or
// computing; one that has them overrides these methods.
std::unique_ptr<THDSPoint> TValueSession::ModifierValuePoint(std::uint32_t) {
  return RaiseAlgorithmError("not (Modifier is TSingleModifier)");
}

std::unique_ptr<TCustomVal> TValueSession::ContextValue(const TAttr&) { return nullptr; }

std::unique_ptr<TCustomVal> TValueSession::ComputeValue(TStructVal&, TAttr& attr, std::uint32_t) {
  RaiseErrorFmt("Вычисление атрибута %s недоступно: нет сессии данных", {attr.GetDisplayName()});
}

// Stamps that do not change mean that the session itself never makes a cached computed value out
// of date.
void TValueSession::CacheStamps(std::uint32_t (&stamps)[3]) { stamps[0] = stamps[1] = stamps[2] = 0; }

// Returns the former session so that a caller can put it back when done, which lets sessions be
// nested on one thread.
TValueSession* SetValueSession(TValueSession* session) {
  TValueSession* previous = CurrentSession;
  CurrentSession = session;
  return previous;
}

TValueSession* CurrentValueSession() { return CurrentSession; }

// --- TCustomVal -------------------------------------------------------------------------------------

TCustomVal::~TCustomVal() = default;

void TCustomVal::DoGetText(std::string& text) { text = "[не реализовано]"; }

void TCustomVal::DoGetSortText(std::string& text) { text = "[не реализовано]"; }

void TCustomVal::DoSetText(std::string_view) { RaiseError("нет реализации"); }

// Copies the description of the value, not its content. Classes with content extend this and call
// it first, as TAtomVal and TStructVal do.
void TCustomVal::Assign(TCustomVal& source, bool) { CopyAttributes(source); }

void TCustomVal::CopyAttributes(const TCustomVal& source) {
  Type = source.Type;
  ValMethod = source.ValMethod;
  Complex = source.Complex;
}

std::unique_ptr<TCustomVal> TCustomVal::Copy(TCustomVal* value, bool deep) {
  if (!value) return nullptr;
  // The copy gets the run-time class of the source, and the virtual Assign then fills it, so that
  // class decides what a deep copy is.
  std::unique_ptr<TCustomVal> copy = value->ClassType().CreateAs<TCustomVal>();
  copy->Assign(*value, deep);
  return copy;
}

std::unique_ptr<TSingleVal> CopySingleVal(TCustomVal* value, bool deep) {
  std::unique_ptr<TCustomVal> copy = TCustomVal::Copy(value, deep);
  // Checked while the smart pointer still owns the copy, so a raise frees it. A null value passes
  // through as null.
  if (copy && !dynamic_cast<TSingleVal*>(copy.get())) RaiseInvalidCast();
  return std::unique_ptr<TSingleVal>(static_cast<TSingleVal*>(copy.release()));
}

// This and the static helpers below accept null and then do nothing or give an empty result; the
// virtual Do methods behind them need a real object.
std::string TCustomVal::GetText(TCustomVal* value) {
  std::string text;
  if (value) value->DoGetText(text);
  return text;
}

std::string TCustomVal::GetSortText(TCustomVal* value) {
  std::string text;
  if (value) value->DoGetSortText(text);
  return text;
}

void TCustomVal::SetText(TCustomVal* value, std::string_view text) {
  if (value) value->DoSetText(text);
}

void TCustomVal::Clear(TCustomVal* value) {
  if (value) value->DoClear();
}

// Asks IsUnset, whereas IsAttrEmpty asks DoIsEmpty. DumpLines shows the two answers separately.
bool TCustomVal::IsEmpty(TCustomVal* value) { return !value || value->IsUnset(); }

void TCustomVal::SaveToPoint(TCustomVal* value, THDSPoint& point) {
  if (value) value->DoSaveToPoint(point);
}

// The point comes in by value, so whatever the value does not take over is freed on return, also
// when the value is null.
void TCustomVal::LoadFromPoint(TCustomVal* value, std::unique_ptr<THDSPoint> point, bool take) {
  if (value) value->DoLoadFromPoint(point, take);
}

std::unique_ptr<TValRef> TCustomVal::MakeRef(TCustomVal* value, bool owned) {
  return std::make_unique<TValRef>(value, owned);
}

std::string TCustomVal::DebugText(TCustomVal* value, bool shortForm) {
  if (!value) return "[nil]";
  std::string text;
  value->DoGetText(text);
  if (shortForm) return text;
  return value->ClassType().ClassName() + "/" + (value->Type ? value->Type->Name : std::string("Type=nil")) +
         "/" + MethodName(value->ValMethod) + "/" + ComplexName(value->Complex) + "/val ... " + text;
}

// --- TAtomVal ---------------------------------------------------------------------------------------

std::unique_ptr<TAtomVal> TAtomVal::CreateAtom(const TAtomValue* atom, TType* type) {
  // This overload copies the atom and leaves the original with the caller; the one below takes the
  // atom over.
  return CreateAtom(TAtomValue::Copy(atom), type);
}

std::unique_ptr<TAtomVal> TAtomVal::CreateAtom(std::unique_ptr<TAtomValue> atom, TType* type) {
  auto value = std::make_unique<TAtomVal>();
  value->Atom = std::move(atom);
  value->Type = type;
  return value;
}

namespace {

// The bytes are set first and the state then has the last word. Ten bytes in the nil state give an
// unset atom, no bytes in the value state give a set one, and another state leaves the atom as
// SetData made it.
void LoadAtomData(TAtomValue& atom, const std::uint8_t* data, std::uint32_t size,
                  std::uint8_t state) {
  // Bytes stored before the attribute's value physics changed may not fit the atom it reads now:
  // the element then holds no value, instead of failing every reader of the object.
  try {
    atom.SetData(data, size);
  } catch (const plat::Exception&) {
    atom.SetUnset(true);
    return;
  }
  if (state == kDataStateAbsent || state == kDataStateNil) {
    atom.SetUnset(true);
  } else if (state == kDataStateValue) {
    atom.MarkSet();  // a value even with zero bytes
  }
}

}  // namespace

// The atom must exist beforehand, as its class decides how the bytes are read. A null point leaves
// it unchanged. An atom keeps no point, so taking one over means freeing it, after the bytes
// obtained from it have been used.
void TAtomVal::DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  if (!point) return;
  if (Atom) {
    std::uint32_t size = 0;
    const std::uint8_t* data = point->GetData(&size);
    LoadAtomData(*Atom, data, size, point->DataState());
  }
  if (take) point.reset();
}

// Does the same for a child of the point without a clone of that child, which MakeValueForChild
// uses to read atoms cheaply.
void TAtomVal::LoadFromChild(THDSPoint& point, std::uint32_t a, std::uint32_t b) {
  if (!Atom) return;
  std::uint32_t size = 0;
  const std::uint8_t* data = point.GetDataAt(a, b, &size);
  LoadAtomData(*Atom, data, size, point.DataStateAt(a, b));
}

void TAtomVal::DoSaveToPoint(THDSPoint& point) {
  const void* data = Atom ? Atom->GetData() : nullptr;
  const std::size_t size = Atom ? Atom->GetDataSize() : 0;
  const bool set = Atom && !Atom->IsUnset();
  // The state is written along with the bytes, so a set atom with no bytes differs from an unset
  // one and LoadAtomData restores the difference. A value without an atom is saved as nil.
  point.SetDataState(data, static_cast<std::uint32_t>(size), set ? kDataStateValue : kDataStateNil);
}

void TAtomVal::DoGetText(std::string& text) { text = Atom ? Atom->GetText() : std::string(); }

void TAtomVal::DoGetSortText(std::string& text) { text = Atom ? Atom->GetSortText() : std::string(); }

void TAtomVal::DoClear() {
  if (Atom) Atom->Clear();
}

void TAtomVal::DoSetText(std::string_view text) {
  if (Atom) Atom->SetText(text);
}

void TAtomVal::Assign(TCustomVal& source, bool deep) {
  TCustomVal::Assign(source, deep);
  auto* atomSource = dynamic_cast<TAtomVal*>(&source);
  // The atom is copied whatever the deep flag says. A source that is no atom value leaves this one
  // without an atom.
  Atom = atomSource ? TAtomValue::Copy(atomSource->Atom.get()) : nullptr;
}

std::uint8_t TAtomVal::Compare(const TAtomVal* a, const TAtomVal* b) {
  // A missing value and a value without an atom count as the same thing here: both hand a null
  // atom to the comparison.
  return TAtomValue::Compare(a ? a->Atom.get() : nullptr, b ? b->Atom.get() : nullptr);
}

bool TAtomVal::CompareOp(const TAtomVal* a, std::uint8_t op, const TAtomVal* b) {
  return TAtomValue::CompareOp(a ? a->Atom.get() : nullptr, op, b ? b->Atom.get() : nullptr);
}

bool TAtomVal::IsEmptyAtom(const TAtomVal* value) {
  return !value || !value->Atom || value->Atom->IsUnset();
}

// The atom stays owned by the value and must not be used after it. Null comes back for a null
// value, an object, an array or a list as well as for an atom value without an atom.
TAtomValue* AtomOf(TCustomVal* value) {
  auto* atom = dynamic_cast<TAtomVal*>(value);
  return atom ? atom->Atom.get() : nullptr;
}

namespace {

// Raises for a missing atom as well as for one of another class. The setters below need exactly
// that, since they have nowhere to put their argument otherwise.
template <class T>
T& AtomAs(TCustomVal* value) {
  auto* atom = dynamic_cast<T*>(AtomOf(value));
  if (!atom) RaiseInvalidCast();
  return *atom;
}

}  // namespace

long double ValToFloat(TCustomVal* value) {
  return value ? TAtomFloat::AsFloat(AtomOf(value)) : 0;
}

void SetValFloat(TCustomVal* value, long double x) { AtomAs<TAtomFloat>(value).SetValue(x); }

// A missing value or atom reads as empty text, but an atom of another class raises: there is no
// conversion here. The logic, time, event and operation getters follow the same pattern.
std::string ValToStr(TCustomVal* value) {
  return value && AtomOf(value) ? AtomAs<TAtomString>(value).GetValue() : std::string();
}

void SetValStr(TCustomVal* value, std::string_view text) { AtomAs<TAtomString>(value).SetValue(text); }

bool ValToBool(TCustomVal* value) { return value && AtomOf(value) && AtomAs<TAtomLogic>(value).GetValue(); }

void SetValBool(TCustomVal* value, bool flag) { AtomAs<TAtomLogic>(value).SetValue(flag); }

std::int32_t ValToDayNum(TCustomVal* value) { return value ? AsDayNum(AtomOf(value)) : 0; }

void SetValDayNum(TCustomVal* value, std::int32_t day) { AtomAs<TAtomDate>(value).SetDayNum(day); }

std::int32_t ValToTimeNum(TCustomVal* value) {
  return value && AtomOf(value) ? AtomAs<TAtomTime>(value).GetValue() : 0;
}

void SetValTimeNum(TCustomVal* value, std::int32_t time) { AtomAs<TAtomTime>(value).SetValue(time); }

std::int64_t ValToEventNum(TCustomVal* value) {
  return value && AtomOf(value) ? AtomAs<TAtomEvent>(value).GetValue() : 0;
}

void SetValEventNum(TCustomVal* value, std::int64_t event) { AtomAs<TAtomEvent>(value).SetValue(event); }

std::uint8_t ValToOperation(TCustomVal* value) {
  return value && AtomOf(value) ? AtomAs<TAtomOperation>(value).GetCode() : 0;
}

bool RefValToBool(const TValRef* ref) { return ValToBool(TValRef::GetVal(ref)); }

long double RefValToFloat(const TValRef* ref) { return ValToFloat(TValRef::GetVal(ref)); }

void ApplyAtomPrecision(TCustomVal* value, std::int16_t n) {
  if (TAtomValue* atom = AtomOf(value)) atom->ApplyExactness(n);
}

// --- TArrayVal --------------------------------------------------------------------------------------

TArrayVal::TArrayVal() : Addr(TAtomDataAddr::CreateID(0)) {}

TArrayVal::~TArrayVal() = default;

int TArrayVal::Count() { return Point ? Point->ChildCount() : 0; }

// Element numbers start at 1. The element gets its own point and takes its description from the
// array's fields, since the attribute is not at hand here. A nested object without data gives
// null.
std::unique_ptr<TCustomVal> TArrayVal::Element(std::uint32_t i) {
  if (!Point) RaiseNoDataObject();
  TValueShape shape;
  shape.ValueType = Type;
  shape.Method = ValMethod;
  shape.Complex = Complex;
  shape.ElementKind = ElementKind;
  shape.KeyType = KeyType;
  shape.KeyComplex = KeyComplex;
  shape.Unique = Unique;
  shape.IDA = 0;  // the address's last step names the array: its element is set
  shape.Element = i;
  return MakeValueForNode(Addr.get(), Point->CloneAt(i), shape);
}

void TArrayVal::DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  AdoptPoint(Point, point, take);
}

void TArrayVal::DoSaveToPoint(THDSPoint& point) {
  const int count = Count();
  for (int i = 1; i <= count; ++i) {
    std::unique_ptr<TCustomVal> element = Element(static_cast<std::uint32_t>(i));
    point.Push(static_cast<std::uint32_t>(i));
    try {
      if (element) {
        element->DoSaveToPoint(point);
      } else {
        // A null element still gets a node, so the ones after it keep their numbers: with the
        // second of three missing, nodes 1, 2 and 3 are written and node 2 is nil.
        point.SetDataState(nullptr, 0, kDataStateNil);
      }
    } catch (...) {
      point.Pop();
      throw;
    }
    point.Pop();
  }
}

// Copies the description and the address, not the point. A source that is no array supplies just
// the common fields.
void TArrayVal::CopyAttributes(const TCustomVal& source) {
  TCustomVal::CopyAttributes(source);
  if (auto* array = dynamic_cast<const TArrayVal*>(&source)) {
    ElementKind = array->ElementKind;
    KeyType = array->KeyType;
    KeyComplex = array->KeyComplex;
    Unique = array->Unique;
    IDA = array->IDA;
    Addr = CopyAddr(array->Addr.get());
  }
}

// --- TValRef ----------------------------------------------------------------------------------------

TValRef::~TValRef() {
  if (Owns) delete Val;
}

void TValRef::SetVal(TCustomVal* value, bool owns) {
  // Setting the same value again changes the ownership alone; without the comparison it would be
  // freed and then kept.
  if (Owns && Val != value) delete Val;
  Val = value;
  Owns = owns;
}

// The reference forgets whether it owned the value, so a caller that needs to know who frees it
// must look before this call.
TCustomVal* TValRef::ExtractVal() {
  TCustomVal* value = Val;
  Val = nullptr;
  Owns = false;
  return value;
}

void TValRef::MakeOwned() {
  if (Owns) return;
  // A borrowed value is replaced by a deep copy, which frees the reference from the lifetime of
  // the original. A null value stays null, and deleting that later is harmless.
  Val = TCustomVal::Copy(Val, true).release();
  Owns = true;
}

std::unique_ptr<TValRef> TValRef::Borrow(const TValRef* ref) {
  if (!ref) return nullptr;
  // The new reference points at the same value without owning it, so it must not outlive whoever
  // does.
  return std::make_unique<TValRef>(ref->Val, false);
}

std::string TValRef::DebugText(const TValRef* ref) {
  if (!ref) return "[nil]";
  return std::string(ref->Owns ? "/owned/ ref: " : "/not owned/ref: ") + TCustomVal::DebugText(ref->Val, true);
}

// --- Empty values and the factory -------------------------------------------------------------------

TClass ValueClassOf(const TType* type) {
  if (!type || !type->Declaration) return nullptr;
  // The declaration's cache sweep resolved the atom class of every type once; a type without
  // one (a class, whose values are addresses) is resolved here.
  if (type->Declaration->CacheValid && type->Cached.AtomClass) return type->Cached.AtomClass;
  return ValueClassOfType(*type->Declaration, type->IDT);
}

std::unique_ptr<TAtomValue> CreateAtomForAttr(TType* type, std::uint8_t complex, const void* data,
                                              std::size_t size) {
  const TClass cls = ValueClassOf(type);
  if (!cls) RaiseErrorFmt("Тип %s не имеет класса значений", {TypeNameOf(type)});
  if (complex == vcInterval) {
    std::unique_ptr<TAtomRange> range = TAtomRange::CreateOf(cls);
    // Without bytes the range stays as CreateOf made it.
    if (data && size) range->SetData(data, size);
    return range;
  }
  if (complex != vcSimple) return RaiseCaseOutOfRange("AComplex");
  return TAtomValue::CreateData(cls, data, size);
}

std::unique_ptr<TAtomVal> CreateAtomValForAttr(TType* type, std::uint8_t complex, const void* data,
                                               std::size_t size) {
  return WrapAtomVal(type, CreateAtomForAttr(type, complex, data, size), complex);
}

std::unique_ptr<TAtomVal> WrapAtomVal(TType* type, std::unique_ptr<TAtomValue> atom, std::uint8_t complex) {
  std::unique_ptr<TAtomVal> value = TAtomVal::CreateAtom(std::move(atom), type);
  value->Complex = static_cast<TValComplex>(complex & 1);
  return value;
}

std::unique_ptr<TAtomRange> CreateAttrRange(const TAttr& attr) {
  const TClass cls = ValueClassOf(attr.ValueType());
  if (!cls) RaiseErrorFmt("Тип %s не имеет класса значений", {TypeNameOf(attr.ValueType())});
  return TAtomRange::CreateOf(cls);
}

std::unique_ptr<TCustomVal> CreateValueForAttr(TType* type, std::uint8_t physics) {
  // One byte packs the array flag, element kind, complexity and method. It is unpacked here so
  // that both entry points share the case analysis below.
  return CreateValueForKind(type, Phys_Get_Array(physics), Phys_Get_Element(physics),
                            Phys_Get_Complex(physics), Phys_Get_Method(physics));
}

// Makes an empty value with no node behind it. The tests go from the outside in: the array flag
// wins over the element kind, a list kind wins over the type, and what remains is either an atom
// or the address of an object.
std::unique_ptr<TCustomVal> CreateValueForKind(TType* type, std::uint8_t isArray, std::uint8_t elementKind,
                                               std::uint8_t complex, std::uint8_t method) {
  std::unique_ptr<TCustomVal> value;
  if (isArray == 1) {
    auto array = std::make_unique<TArrayVal>();
    array->ElementKind = elementKind;
    value = std::move(array);
  } else if (isArray != 0) {
    return RaiseCaseOutOfRange("Struct");
  } else if (elementKind == 1) {
    value = std::make_unique<TInnerListVal>();
  } else if (elementKind == 2) {
    value = std::make_unique<TOuterListVal>();
  } else if (elementKind != 0) {
    return RaiseCaseOutOfRange("AElem");
  } else if (type && (type->isAtom() || type->Kind == tkExternalData)) {
    // External data (pictures, documents) is kept as one atom of bytes like any atomic value.
    if (complex > 1) return RaiseCaseOutOfRange("AComplex");
    value = CreateAtomValForAttr(type, complex, nullptr, 0);
  } else {
    if (!type || !type->isStruct()) RaiseUnexpectedBranch("AAType.isAtom, AAType.isStruct, ... ");
    // A nested object lives on a node of its holder, which is not at hand here. MakeValueForNode
    // builds such values.
    if (method == vmInside) {
      RaiseUnexpectedBranch("vmInside: точка не реализована. М.б. и не должна быть реализована");
    }
    if (method != vmOutside) return RaiseCaseOutOfRange("AMethod");
    value = TAtomVal::CreateAtom(std::make_unique<TAtomDataAddr>(), type);
  }
  value->Type = type;
  value->ValMethod = static_cast<TValMethod>(method & 1);
  value->Complex = static_cast<TValComplex>(complex & 1);
  return value;
}

// Gathers what the factory needs, so that it does not depend on an attribute: TArrayVal::Element
// fills the same structure from its own fields.
TValueShape TValueShape::Of(const TAttr& attr, std::uint32_t element) {
  TValueShape shape;
  shape.ValueType = attr.ValueType();
  shape.Method = attr.ValMethod();
  shape.Complex = attr.ValComplex();
  shape.ElementKind = attr.ElementKind();
  shape.KeyType = attr.KeyType;
  shape.KeyComplex = attr.KeyComplex;
  shape.Unique = attr.HasOption(aoKeyUnique) ? 1 : 0;
  shape.IDA = attr.IDA;
  shape.Element = element;
  return shape;
}

// A short cut for atoms: their bytes are read straight from child (a, b), with no clone of the
// point. Other shapes, wrong ones included, go to MakeValueForNode. The two must agree on what is
// an atom, or a value would depend on the way it was read.
std::unique_ptr<TCustomVal> MakeValueForChild(const TAtomDataAddr* holder, THDSPoint& parent,
                                              std::uint32_t a, std::uint32_t b,
                                              const TValueShape& shape) {
  // The atom cases of MakeValueForNode, in its order.
  std::unique_ptr<TAtomVal> atom;
  // An outside value is stored as an address whatever its type, so the type is not examined.
  if (shape.ElementKind == 0 && shape.Method == vmOutside) {
    atom = TAtomVal::CreateAtom(std::make_unique<TAtomDataAddr>(), shape.ValueType);
  } else if (shape.ElementKind == 0 && shape.Method == vmInside &&
             !(shape.ValueType && shape.ValueType->isStruct())) {
    atom = CreateAtomValForAttr(shape.ValueType, shape.Complex, nullptr, 0);
  } else {
    return MakeValueForNode(holder, parent.CloneAt(a, b), shape);
  }
  atom->LoadFromChild(parent, a, b);
  atom->ValMethod = shape.Method;
  atom->Complex = static_cast<TValComplex>(shape.Complex & 1);
  atom->Type = shape.ValueType;
  return atom;
}

// Takes the point over: atoms read it and let it go, a nested object keeps it. Null comes back for
// a nested object whose node is absent or nil, so callers must test the result.
std::unique_ptr<TCustomVal> MakeValueForNode(const TAtomDataAddr* holder, std::unique_ptr<THDSPoint> point,
                                             const TValueShape& shape) {
  std::unique_ptr<TCustomVal> value;
  if (shape.ElementKind == 1) {
    value = std::make_unique<TInnerListVal>();
    value->DoLoadFromPoint(point, true);
  } else if (shape.ElementKind == 2) {
    value = std::make_unique<TOuterListVal>();
    value->DoLoadFromPoint(point, true);
  } else if (shape.ElementKind != 0) {
    return RaiseCaseOutOfRange("AElem");
  } else if (shape.Method == vmOutside) {
    value = TAtomVal::CreateAtom(std::make_unique<TAtomDataAddr>(), shape.ValueType);
    value->DoLoadFromPoint(point, true);
  } else if (shape.Method != vmInside) {
    return RaiseCaseOutOfRange("AMethod");
  } else if (shape.ValueType && shape.ValueType->isStruct()) {
    const std::uint8_t state = point->DataState();
    if (state == kDataStateAbsent || state == kDataStateNil) return nullptr;
    std::unique_ptr<TAtomDataAddr> addr = CopyAddr(holder);
    // A shape with an attribute id adds a step to the holder's address. Id 0 comes from an array,
    // whose address already ends in its own step, so just the element is filled in: object 5 with
    // step (7, 0) and element 2 gives (7, 2).
    if (shape.IDA != 0) {
      addr->AddStepParts(static_cast<std::uint16_t>(shape.IDA), shape.Element, 0);
    } else if (addr->GetCount() > 0) {
      addr->SetLastElement(shape.Element);
    }
    // Leaves before the common lines at the end. CreateOnPoint may find a more exact type in the
    // node, and setting the declared type there would overwrite it.
    return TStructVal::CreateOnPoint(addr.get(), shape.ValueType, std::move(point));
  } else {
    value = CreateAtomValForAttr(shape.ValueType, shape.Complex, nullptr, 0);
    value->DoLoadFromPoint(point, true);
  }
  value->ValMethod = shape.Method;
  value->Complex = static_cast<TValComplex>(shape.Complex & 1);
  value->Type = shape.ValueType;
  // Only the list kinds above make list values: an atom is not asked.
  if (auto* list = shape.ElementKind != 0 ? dynamic_cast<TListVal*>(value.get()) : nullptr) {
    list->KeyType = shape.KeyType;
    list->KeyComplex = shape.KeyComplex;
    list->Unique = shape.Unique;
  }
  return value;
}

// --- TStructVal -------------------------------------------------------------------------------------

TStructVal::TStructVal() : Addr(TAtomDataAddr::CreateID(0)) {}

TStructVal::~TStructVal() = default;

TDeclaration* TStructVal::Declaration() const {
  if (Type && Type->Declaration) return Type->Declaration;
  return SessionDeclaration();
}

void TStructVal::RequirePoint() const {
  if (!Point) RaiseNoDataObject();
}

std::unique_ptr<TStructVal> TStructVal::CreateOnPoint(const TAtomDataAddr* addr, TType* type,
                                                      std::unique_ptr<THDSPoint> point) {
  auto value = std::make_unique<TStructVal>();
  value->Addr = CopyAddr(addr);
  value->Type = type;
  value->Point = std::move(point);
  // UpdateType sets the type to null when the node records none, so the given type is kept aside
  // and put back in that case.
  TType* given = type;
  value->UpdateType();
  if (!value->Type) value->Type = given;
  return value;
}

std::unique_ptr<TStructVal> TStructVal::CreateInMemory(const TAtomDataAddr* addr, TType* type) {
  auto value = std::make_unique<TStructVal>();
  value->Addr = CopyAddr(addr);
  value->Type = type;
  // A fresh empty tree records no type, so the given one is kept without asking the node.
  value->Point = HDSPPtr::CreateEmpty();
  return value;
}

std::unique_ptr<TStructVal> TStructVal::CreateByID(TObjId id) {
  auto value = std::make_unique<TStructVal>();
  value->Addr = TAtomDataAddr::CreateID(id);
  value->Point = HDSPService::CreateOnID(id);
  // Reads the type from the point, so the point has to be set before. As the value has no type
  // yet, the declaration comes from the session.
  value->ResolveType();
  return value;
}

// Opens the object named by the address and walks its steps. A step through a reference leads on
// into another object, so the result may have another object id than the address.
std::unique_ptr<TStructVal> TStructVal::CreateByAddr(const TAtomDataAddr& addr) {
  std::unique_ptr<TStructVal> value = CreateByID(addr.GetObjectID());
  value->FollowAddr(addr);
  return value;
}

std::unique_ptr<TStructVal> TStructVal::CreateByVal(TCustomVal* value) {
  auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value));
  if (!addr) RaiseInvalidCast();
  return CreateByAddr(*addr);
}

std::unique_ptr<TStructVal> TStructVal::CreateNew(TType* type, TObjId id) {
  if (!type) RaiseError("TStructVal.CreateNew: тип не задан");
  auto value = std::make_unique<TStructVal>();
  auto point = HDSPService::CreateNewObject(type->IDT, id);
  // The id is read back from the new object and not taken from the argument, and that has to
  // happen before the point is moved away.
  value->Addr = TAtomDataAddr::CreateID(point->ObjectID());
  value->Point = std::move(point);
  value->Type = type;
  return value;
}

// Raises for an unknown id and does not return null, which is why the strategies and the accessors
// below use the result unchecked.
TAttr* TStructVal::FindAttr(std::int32_t ida) {
  TAttr* attr = Type && Type->HasIDA(ida) ? Type->Attrs->AttrByIDA(ida) : nullptr;
  if (!attr) RaiseError("mep_GetIndexes: Индекс не получен");
  return attr;
}

// Finds the attribute with the same id in this object's own type, which may hold another attribute
// object for it. Unlike FindAttr it answers null when there is none.
TAttr* TStructVal::MapAttr(const TAttr* attr) {
  if (!attr || !Type || !Type->HasIDA(attr->IDA)) return nullptr;
  return Type->Attrs->AttrByIDA(attr->IDA);
}

std::unique_ptr<TCustomVal> TStructVal::ReadAttr(std::int32_t ida, std::uint32_t element) {
  return StrategyOfAttr(*FindAttr(ida)).ReadValue(*this, ida, element);
}

void TStructVal::WriteAttr(std::int32_t ida, std::uint32_t element, TCustomVal* value) {
  TAttr* attr = FindAttr(ida);
  TType* valueType = attr->ValueType();
  TAttr* reverse = attr->Cached.OppositeAttr;
  // A single reference whose opposite attribute is a list must name the bare object, so a nonzero
  // IDE in the address is logged and cleared before the write. This alters the value the caller
  // passed in, not a copy.
  if (valueType && valueType->IsClass() && attr->IsSingle() && !attr->IsArray() &&
      attr->ValMethod() == vmOutside && reverse && reverse->IsList()) {
    auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(value));
    if (addr && addr->GetIDE() != 0) {
      ValueEngineLog().Write("Значение содержит лишнюю реляцию !!! " + TypeNameOf(Type) + " " +
                             attr->GetDisplayName() + ": " + TCustomVal::GetText(value));
      addr->SetIDE(0);
    }
  }
  StrategyOfAttr(*attr).WriteValue(*this, ida, value, element);
}

std::uint8_t TStructVal::GetAttrState(std::int32_t ida, std::uint32_t element) {
  return StrategyOfAttr(*FindAttr(ida)).GetState(*this, ida, element);
}

void TStructVal::SetAttrState(std::int32_t ida, std::uint32_t element, std::uint8_t state) {
  StrategyOfAttr(*FindAttr(ida)).SetState(*this, ida, state, element);
}

bool TStructVal::IsAttrHidden(std::int32_t ida, std::uint32_t element) {
  return StrategyOfAttr(*FindAttr(ida)).IsHidden(*this, ida, element);
}

void TStructVal::SetAttrHidden(std::int32_t ida, std::uint32_t element, bool flag) {
  StrategyOfAttr(*FindAttr(ida)).SetHidden(*this, ida, flag, element);
}

bool TStructVal::NeedsRecalc(std::int32_t ida, std::uint32_t element) {
  return StrategyOfAttr(*FindAttr(ida)).NeedsRecalc(*this, ida, element);
}

void TStructVal::SetNeedsRecalc(std::int32_t ida, std::uint32_t element, bool flag) {
  StrategyOfAttr(*FindAttr(ida)).SetNeedsRecalc(*this, ida, flag, element);
}

std::uint32_t TStructVal::GetAttrModifier(std::int32_t ida, std::uint32_t element) {
  return StrategyOfAttr(*FindAttr(ida)).GetModifier(*this, ida, element);
}

void TStructVal::SetAttrModifier(std::int32_t ida, std::uint32_t element, std::uint32_t handle) {
  StrategyOfAttr(*FindAttr(ida)).SetModifier(*this, ida, handle, element);
}

bool TStructVal::IsAttrEmpty(std::int32_t ida, std::uint32_t element) {
  // The value is really read, so for a computed attribute this question may run the computation.
  std::unique_ptr<TCustomVal> value = ReadAttr(ida, element);
  return !value || value->DoIsEmpty();
}

bool TStructVal::IsDeleted() {
  const std::uint8_t state = GetAttrState(IDA_DELETED, 0);
  // An object without stored data for the mark counts as not deleted, and so does an unset value
  // further down. The type must have the attribute, or FindAttr raises.
  if (state == kDataStateAbsent || state == kDataStateNil) return false;
  std::unique_ptr<TCustomVal> value = ReadAttr(IDA_DELETED, 0);
  if (TAtomVal::IsEmptyAtom(dynamic_cast<TAtomVal*>(value.get()))) return false;
  return ValToBool(value.get());
}

void TStructVal::GetHeader(std::uint8_t (&header)[32]) {
  RequirePoint();
  Point->ReadObjectHeader(header);
}

std::uint8_t* TStructVal::GetHeaderPtr() {
  RequirePoint();
  // The pointer lasts no longer than the current point, which StepInto and SetAddr may replace.
  return Point->GetHeaderData();
}

std::string TStructVal::GetCaptionText() {
  TAttr* caption = Type ? Type->NameAttribute() : nullptr;
  if (!caption) return std::string();
  // A caption is meant for display, so a failing read gives a marker text and does not stop the
  // caller. A type without a name attribute gives an empty caption.
  try {
    std::unique_ptr<TCustomVal> value = ReadAttr(caption->IDA, 0);
    return TCustomVal::GetText(value.get());
  } catch (const std::exception&) {
    return "<error>";
  }
}

bool TStructVal::IsHierarchical() const { return Type && Type->HierarchyParentAttr(); }

bool TStructVal::IsHierarchyTop() {
  if (!IsHierarchical()) return false;
  std::unique_ptr<TCustomVal> parent = ReadAttr(Type->HierarchyParentAttr()->IDA, 0);
  auto* addr = dynamic_cast<TAtomDataAddr*>(AtomOf(parent.get()));
  // An unset parent, a value that is no address and an address with object id 0 all mean the top.
  // A type without a hierarchy has already answered false.
  return TCustomVal::IsEmpty(parent.get()) || !addr || addr->GetObjectID() == 0;
}

bool TStructVal::HierarchyListEmpty() {
  // False here means that the question does not apply, so a false answer alone does not prove that
  // there are children.
  if (!IsHierarchical()) return false;
  std::unique_ptr<TCustomVal> children = ReadAttr(Type->HierarchyStepDownAttr()->IDA, 0);
  // An outer list without id has never held an element; one with an id counts as holding some
  // (its store, not the object, knows how many).
  if (TCustomVal::IsEmpty(children.get())) return true;
  if (auto* inner = dynamic_cast<TInnerListVal*>(children.get())) return inner->Count() == 0;
  return false;
}

// Looks for the type id recorded in the node itself and leaves Type null if it finds no usable
// one. The fallback is up to the caller: CreateOnPoint puts the given type back, ResolveType tries
// further, DoLoadFromPoint leaves null.
void TStructVal::UpdateType() {
  TType* found = nullptr;
  TDeclaration* decl = Declaration();
  // The type attribute can be found only with some type's layout: the present type's or, without
  // one, the root class's.
  TType* reader = Type ? Type : (decl ? decl->Types->ClassRootType() : nullptr);
  TAttr* typeAttr = reader && reader->HasIDA(IDA_TYPE) ? reader->Attrs->AttrByIDA(IDA_TYPE) : nullptr;
  // The node is read directly below, which is right only for an attribute of store kind 0.
  if (Point && typeAttr && typeAttr->Store == 0) {
    TType* saved = Type;
    // StoreIndex takes the layout from the value's Type, so the reader type stands in for that one
    // call.
    Type = reader;
    const std::uint32_t n = StoreIndex(*this, IDA_TYPE);
    Type = saved;
    if (Point->DataStateAt(n) == kDataStateValue) {
      std::uint32_t size = 0;
      const std::uint8_t* data = Point->GetDataAt(n, 0, &size);
      if (data && size == 10) {
        TAtomFloat number;
        number.SetData(data, size);
        const long double idt = std::trunc(number.GetValue());
        // The range is tested before the cast, because converting a floating number outside the
        // integer's range is undefined; NaN fails the test too. 12.7 becomes type 12, and
        // TypeOfIDT then checks it against the number of types.
        if (idt >= 1 && idt <= 0x7FFFFFFF) found = TypeOfIDT(decl, static_cast<std::int64_t>(idt));
      }
    }
  }
  Type = found;
}

void TStructVal::ResolveType() {
  TDeclaration* decl = Declaration();
  TType* root = decl ? decl->Types->ClassRootType() : nullptr;
  // Set before UpdateType, so that the node is read with the root class's layout and not with that
  // of a type left from an earlier position.
  Type = root;
  UpdateType();
  if (Type) return;
  if (HasAddr()) {
    Type = root;
    return;
  }
  // For an opened object the header is the second source of the type. It starts zeroed, so without
  // a point the id is 0, no type is found and the root class is used.
  std::uint8_t header[32] = {};
  if (Point) Point->ReadObjectHeader(header);
  TType* byHeader = TypeOfIDT(decl, LoadLE32(header + kObjHeaderTypeOffset));
  Type = byHeader ? byHeader : root;
}

bool TStructVal::IsRefAttr(const TAttr* attr) {
  TType* type = attr ? attr->ValueType() : nullptr;
  return type && type->IsClass() && attr->ValMethod() == vmOutside;
}

bool TStructVal::IsNestedAttr(const TAttr* attr) {
  TType* type = attr ? attr->ValueType() : nullptr;
  // Together with IsRefAttr this splits the attributes a path can pass through: outside ones lead
  // to another object, inside ones stay in this tree.
  return type && type->isStruct() && attr->ValMethod() == vmInside;
}

// Moves this value itself one step on, to the object an attribute refers to or holds. Address,
// point and type change together. There is no way back from the new position, so callers that need
// the old one step on a copy.
void TStructVal::StepInto(std::uint32_t a, std::uint32_t element, bool byPosition) {
  RequirePoint();
  std::int32_t ida = static_cast<std::int32_t>(a);
  if (byPosition && Type && !Declaration()->SpecialGUID) {
    // A position the type does not know is taken as an attribute id. With SpecialGUID on, numbers
    // are ids already and this is skipped.
    const std::int32_t byIDV = Type->IDAByIDV(static_cast<std::int32_t>(a));
    if (byIDV != 0) ida = byIDV;
  }
  TAttr* attr = Type && Type->HasIDA(ida) ? Type->Attrs->AttrByIDA(ida) : nullptr;
  if (!attr) RaiseError("mep_GetIndexes: Индекс не получен");
  if (IsRefAttr(attr)) {
    std::unique_ptr<TCustomVal> value = ReadAttr(ida, element);
    std::unique_ptr<TAtomDataAddr> target = TAtomDataAddr::CopyDataAddr(AtomOf(value.get()));
    if (!target) RaiseAbsentObject();
    // A reference starts afresh at the target object. Its address may have steps of its own, which
    // FollowAddr walks by calling back here. ResolveType has to come first, since those steps are
    // looked up in the new type.
    Addr = TAtomDataAddr::CreateID(target->GetObjectID());
    Point = HDSPService::CreateOnID(target->GetObjectID());
    ResolveType();
    FollowAddr(*target);
    return;
  }
  if (!IsNestedAttr(attr)) RaiseUnexpectedBranch("IsRefAttr(Attr), IsNestedAttr(Attr)");
  const std::uint8_t state = GetAttrState(ida, element);
  if (state == kDataStateAbsent || state == kDataStateNil) RaiseAbsentObject();
  if (state == kDataStateModifier) {
    const std::uint32_t handle = GetAttrModifier(ida, element);
    if (!CurrentSession) RaiseAlgorithmError("not (Modifier is TSingleModifier)");
    // While a modifier holds the attribute, its node contains a handle and not the nested object,
    // so the point comes from the session.
    Point = CurrentSession->ModifierValuePoint(handle);
  } else {
    // The child number must be worked out while Type is still the holder's. The push is not
    // undone: the value now stands on the nested node.
    Point->Push(StoreIndex(*this, ida), element);
  }
  Addr->AddStepParts(static_cast<std::uint16_t>(ida), element, 0);
  // Comes last, because it reads the new point and looks at the address just extended.
  ResolveType();
}

void TStructVal::FollowSteps(const TAtomCustomPath& path, std::uint32_t n) {
  // Tested before the first step, so a path that is too short leaves the value where it was. A
  // step that fails later leaves it part of the way along.
  if (path.GetCount() < n) RaiseError("Path.Len < CrossLen");
  for (std::uint32_t i = 1; i <= n; ++i) StepInto(path.GetAttr(i), path.GetElement(i), false);
}

void TStructVal::ResolvePath(const TAtomCustomPath& path, TAttr*& attr, std::uint32_t& element) {
  attr = nullptr;
  element = 0;
  const std::uint32_t count = path.GetCount();
  if (count == 0) return;
  // The last step is not taken but returned as attribute and element. For the path (3, 0), (7, 2)
  // the value moves into attribute 3, and the caller gets attribute 7 with element 2. An empty
  // path leaves the value in place with a null attribute.
  FollowSteps(path, count - 1);
  const std::int32_t ida = path.GetLastAttr();
  attr = Type && Type->HasIDA(ida) ? Type->Attrs->AttrByIDA(ida) : nullptr;
  element = path.GetLastElement();
}

std::unique_ptr<TStructVal> TStructVal::ResolvePathCopy(const TAtomCustomPath& path, TAttr*& attr,
                                                        std::uint32_t& element) {
  // The shallow copy has its own clone of the point, so the walk does not move this value. The
  // cast holds because Copy creates the source's own class.
  std::unique_ptr<TStructVal> copy(static_cast<TStructVal*>(TCustomVal::Copy(this, false).release()));
  copy->ResolvePath(path, attr, element);
  return copy;
}

std::unique_ptr<TStructVal> TStructVal::StepCopy(std::uint32_t ida, std::uint32_t element) {
  std::unique_ptr<TStructVal> copy(static_cast<TStructVal*>(TCustomVal::Copy(this, false).release()));
  copy->StepInto(ida, element, false);
  return copy;
}

// Walks the steps alone and does not compare object ids: the value must already stand on the
// object the address names. The IDE is set first, as a step through a reference replaces the whole
// address.
void TStructVal::FollowAddr(const TAtomDataAddr& addr) {
  Addr->SetIDE(addr.GetIDE());
  for (std::uint32_t i = 1; i <= addr.GetCount(); ++i) StepInto(addr.GetAttr(i), addr.GetElement(i), false);
}

void TStructVal::SetAddr(const TAtomDataAddr& addr) {
  Addr = TAtomDataAddr::CreateID(addr.GetObjectID());
  // Id 0 means no object: the point is dropped, further steps of the address are ignored and the
  // type stays as it was.
  if (addr.GetObjectID() == 0) {
    Point.reset();
    return;
  }
  Point = HDSPService::CreateOnID(addr.GetObjectID());
  ResolveType();
  FollowAddr(addr);
}

std::unique_ptr<TStructVal> TStructVal::GetHolder() {
  if (!HasAddr()) return nullptr;
  std::unique_ptr<TStructVal> holder = CreateByID(Addr->GetObjectID());
  // Takes the steps except the last, starting from a newly opened object, since a step cannot be
  // undone on this value. For object 5 with steps (3, 0), (7, 2) the holder is attribute 3 of
  // object 5.
  for (std::uint32_t i = 1; i < Addr->GetCount(); ++i) holder->StepInto(Addr->GetAttr(i), Addr->GetElement(i), false);
  return holder;
}

// Asks beforehand whether StepInto would find something. An unknown attribute, which makes
// StepInto raise, answers false here, but an attribute that is neither a reference nor a nested
// object raises in both. For a reference a nonzero id is enough; the target is not opened.
bool TStructVal::HasRefTarget(std::uint32_t a, std::uint32_t element, bool byPosition) {
  RequirePoint();
  std::int32_t ida = static_cast<std::int32_t>(a);
  if (byPosition && Type && !Declaration()->SpecialGUID) {
    const std::int32_t byIDV = Type->IDAByIDV(static_cast<std::int32_t>(a));
    if (byIDV != 0) ida = byIDV;
  }
  if (!Type || !Type->HasIDA(ida) || Type->Attrs->IsHole(ida)) return false;
  TAttr* attr = Type->Attrs->AttrByIDA(ida);
  if (!attr) return false;
  if (IsRefAttr(attr)) {
    std::unique_ptr<TCustomVal> value = ReadAttr(ida, element);
    auto* target = dynamic_cast<TAtomDataAddr*>(AtomOf(value.get()));
    return target && target->GetObjectID() != 0;
  }
  if (IsNestedAttr(attr)) {
    const std::uint8_t state = GetAttrState(ida, element);
    return state != kDataStateAbsent && state != kDataStateNil;
  }
  RaiseUnexpectedBranch("NewVal is ...");
}

bool TStructVal::FollowPath(const TAtomDataAddr& addr, std::uint32_t n) {
  // The walk is made on a copy, so this value stays in place and just the answer comes back. A
  // count of 0 means the whole address, and one beyond its length is cut: 5 with three steps walks
  // three.
  std::unique_ptr<TStructVal> copy(static_cast<TStructVal*>(TCustomVal::Copy(this, false).release()));
  const std::uint32_t count = n == 0 ? addr.GetCount() : std::min(n, addr.GetCount());
  for (std::uint32_t i = 1; i <= count; ++i) {
    if (!copy->HasRefTarget(addr.GetAttr(i), addr.GetElement(i), false)) return false;
    copy->StepInto(addr.GetAttr(i), addr.GetElement(i), false);
  }
  return true;
}

bool TStructVal::OpenObjectByAddr(const TAtomDataAddr& addr, std::unique_ptr<TStructVal>& value) {
  value.reset();
  std::unique_ptr<TStructVal> opened = CreateByID(addr.GetObjectID());
  // Errors of the walk turn into false, with the result left null. CreateByID stands outside the
  // try, so what it raises reaches the caller. FollowPath has only tested the way, so FollowAddr
  // then makes the move.
  try {
    if (!opened->FollowPath(addr, 0)) return false;
    opened->FollowAddr(addr);
  } catch (const std::exception&) {
    return false;
  }
  value = std::move(opened);
  return true;
}

void TStructVal::DoLoadFromPoint(std::unique_ptr<THDSPoint>& point, bool take) {
  AdoptPoint(Point, point, take);
  // Must follow the change of point, because the type is read from the new node.
  UpdateType();
}

void TStructVal::DoSaveToPoint(THDSPoint& point) { SaveStructToPoint(*this, point); }

void TStructVal::DoGetText(std::string& text) {
  text.clear();
  // Nested objects come back to this method through GetText, so the guard bounds the recursion.
  // Beyond the limit the text is empty.
  TNestingGuard nesting;
  if (!Type || nesting.TooDeep()) return;
  TAttr* attr = nullptr;
  while (Type->NextAttr(attr)) {
    try {
      // Asked before reading, because the node then holds a handle and not the attribute's value.
      if (GetAttrState(attr->IDA, 0) == kDataStateModifier) {
        text += "/МОДИФИКАТОР";
      } else if (attr->IsArray()) {
        text += "/ массив: ";
        for (std::int32_t i = 1; i <= attr->ElementCount; ++i) {
          std::unique_ptr<TCustomVal> element = ReadAttr(attr->IDA, static_cast<std::uint32_t>(i));
          text += "; " + TCustomVal::GetText(element.get());
        }
      } else {
        std::unique_ptr<TCustomVal> value = ReadAttr(attr->IDA, 0);
        text += "/" + TCustomVal::GetText(value.get());
      }
    } catch (const std::exception&) {
      // The first attribute that fails ends the text: what was gathered stays, and the attributes
      // after it are left out.
      text += "||| Произошла ошибка при получении значения атрибута " + attr->GetDisplayName();
      return;
    }
  }
}

bool TStructVal::DoIsEmpty() {
  // Judged by the state of the object's own node; its attributes are not looked at.
  if (!Point) return true;
  const std::uint8_t state = Point->DataState();
  return state == kDataStateAbsent || state == kDataStateNil;
}

void TStructVal::Assign(TCustomVal& source, bool deep) {
  TCustomVal::Assign(source, deep);
  auto* object = dynamic_cast<TStructVal*>(&source);
  // A source of another class has no object to offer, so this value ends up without a point and
  // with object id 0.
  if (!object) {
    Point.reset();
    Addr = TAtomDataAddr::CreateID(0);
    return;
  }
  if (!object->Point) {
    Point.reset();
  } else if (deep) {
    // A deep copy gets its own tree in memory, filled from the source. A shallow one gets a clone
    // of the point, which is what the path methods use to step without moving the original.
    Point = HDSPPtr::CreateEmpty();
    THDSPoint::CopyFromChild(*object->Point, *Point, 0, 0);
  } else {
    Point = object->Point->Clone();
  }
  Addr = CopyAddr(object->Addr.get());
}

void TStructVal::DumpToLog(const std::string& indent) {
  std::vector<std::string> lines;
  // The lines are gathered before the first is written, so a dump that raises on the way logs
  // nothing.
  DumpLines(indent, lines);
  for (const std::string& line : lines) ValueEngineLog().Write(line);
}

void TStructVal::DumpLines(const std::string& indent, std::vector<std::string>& lines, int depth) {
  lines.push_back(indent + "тип = " + TypeNameOf(Type));
  lines.push_back(indent + "адрес = " + Addr->GetText());
  // From depth 64 on an object shows its type and address but not its attributes, which bounds the
  // recursion below.
  if (!Type || depth >= kMaxNesting) return;
  TAttr* attr = nullptr;
  while (Type->NextAttr(attr)) {
    const std::int32_t count = attr->IsArray() ? attr->ElementCount : 1;
    // One loop serves both cases: an array of 3 runs through elements 1, 2 and 3, another
    // attribute runs once with element 0.
    for (std::int32_t e = attr->IsArray() ? 1 : 0; e <= (attr->IsArray() ? count : 0); ++e) {
      std::string line = indent + std::to_string(attr->IDA) + " " + attr->GetDisplayName() + ": ";
      if (attr->IsArray()) line += "элемент №" + std::to_string(e) + " ";
      // Errors are caught per element: the failing one gets a line with the message and the dump
      // goes on, whereas DoGetText stops at the first.
      try {
        const auto element = static_cast<std::uint32_t>(e);
        std::unique_ptr<TCustomVal> value = ReadAttr(attr->IDA, element);
        if (value && value->IsUnset()) line += " /Nil ";
        if (value && value->DoIsEmpty()) line += " /Empty ";
        if (IsAttrHidden(attr->IDA, element)) line += "[H]";
        if (!value) {
          lines.push_back(line + "[nil]");
        } else if (auto* nested = dynamic_cast<TStructVal*>(value.get())) {
          lines.push_back(line + "вложенное значение ");
          nested->DumpLines(indent + "   ", lines, depth + 1);
        } else if (auto* list = dynamic_cast<TListVal*>(value.get())) {
          lines.push_back(line + "список: " + std::to_string(list->Count()) + " элементов");
        } else {
          lines.push_back(line + "Val=" + TCustomVal::GetText(value.get()));
        }
      } catch (const std::exception& error) {
        lines.push_back(line + "||| " + error.what());
      }
    }
  }
}

}  // namespace kr
