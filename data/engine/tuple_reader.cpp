#include "data/engine/tuple_reader.h"

#include <random>
#include <typeinfo>
#include <string>
#include <utility>

#include "data/engine/data_engine.h"
#include "data/session/session_rights.h"
#include "data/values/atom_values.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"
#include "metadata/model/cache_sweeps.h"

namespace kr {

const TSysLog& DataReaderLog() {
  static const TSysLog log("omDataReader");
  return log;
}

namespace {

constexpr std::string_view kBadRouteIndex = "некорректный индекс для маршрута (для Route)";

int Draw() {
  if (const TReaderDraw& draw = plat::ServicePart<TDataReaderServices>().Draw) return draw();
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<int>(std::uniform_int_distribution<int>(0, 99)(generator));
}

std::string RouteText(const std::vector<std::uint32_t>& route) {
  std::string text;
  for (std::uint32_t step : route) {
    if (!text.empty()) text += '.';
    text += std::to_string(step);
  }
  return text;
}

}  // namespace

// --- column plans ---------------------------------------------------------------------------------

// What a query node reads of the objects of one class: found once per class and kept while the
// declaration's cache stays as it was.
struct TColumnPlan {
  const TType* Type = nullptr;
  TAttr* Attr = nullptr;
  // The attribute's child number in the object's node (StoreIndex).
  std::uint32_t Slot = 0;
  bool IsArray = false;
  // The stored node holds one atom value (an atom, or the address of a reference) that is read
  // straight from the cell: the standard store, no list, no nested object, no whole array.
  bool Plain = false;
  // The attribute refers to other objects (HasRefTarget's reference case), read the same way.
  bool Reference = false;
  // The shape MakeValueForNode gives the value.
  TType* ValueType = nullptr;
  TValMethod Method = vmInside;
  std::uint8_t Complex = 0;
  TClass AtomClass = nullptr;
  // The value of each column, kept between rows (nil until made, or after a functional kept it).
  std::vector<std::unique_ptr<TAtomVal>> Values;
  // The address the reference holds.
  std::unique_ptr<TAtomVal> Target;
};

class TColumnPlans {
 public:
  // The node's plan for the object's class; nil when no plan may be used (no class, no
  // declaration, or its cache not valid).
  TColumnPlan* For(const TStructVal& object, std::uint32_t ida);

 private:
  static void Make(TColumnPlan& plan, const TType& type, std::uint32_t ida);

  std::uint64_t FSweeps = 0;
  const TDeclaration* FDeclaration = nullptr;
  std::vector<std::unique_ptr<TColumnPlan>> FPlans;
};

namespace {

// A node reads objects of a few classes at most; past that the plans start afresh rather than
// grow without bound.
constexpr std::size_t kMaxColumnPlans = 16;

// The value MakeValueForNode makes for the plan's shape, empty.
std::unique_ptr<TAtomVal> NewPlannedValue(const TColumnPlan& plan) {
  if (plan.Method == vmOutside)
    return TAtomVal::CreateAtom(std::make_unique<TAtomDataAddr>(), plan.ValueType);
  return CreateAtomValForAttr(plan.ValueType, plan.Complex, nullptr, 0);
}

// The value kept for a column, made anew when a functional took it or changed its atom.
TAtomVal& PlannedValue(TColumnPlan& plan, std::unique_ptr<TAtomVal>& kept) {
  if (!kept || !kept->Atom || &kept->Atom->ClassType() != plan.AtomClass) kept = NewPlannedValue(plan);
  return *kept;
}

// The cell of the attribute's node of the object (its element in an array); nil when absent.
PConstCell PlannedAttrCell(TStructVal& object, const TColumnPlan& plan, std::uint32_t element) {
  PCellTree tree = object.Point->GetTree();
  const TCellTreeReader reader(tree);
  PConstCell cell = GetCellAtPath(static_cast<PConstCellTree>(tree), object.Point->Route());
  cell = reader.Child(cell, plan.Slot);
  if (plan.IsArray && element != 0) cell = reader.Child(cell, element);
  return cell;
}

// The flags a node reads with (a container reads as a value).
std::uint8_t PlannedCellFlags(PConstCell cell) {
  if (!cell) return 0;
  return CellKind(cell) == kCellNode ? kDataStateValue : CellKind(cell);
}

// What the value factory does with a stored node: the atom takes the node's bytes and state, the
// value the plan's shape (as TAtomVal::DoLoadFromPoint and MakeValueForNode do).
void LoadPlannedValue(const TColumnPlan& plan, TAtomVal& value, PConstCell cell) {
  const std::uint8_t state = PlannedCellFlags(cell) & 3;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
  if (cell && state != kDataStateNil && CellDataSize(cell) != 0) {
    data = CellData(cell);
    size = CellDataSize(cell);
  }
  // As the general read (value_tree.cpp): bytes that no longer fit the atom are no value.
  bool fits = true;
  try {
    value.Atom->SetData(data, size);
  } catch (const plat::Exception&) {
    fits = false;
  }
  if (!fits || state == kDataStateAbsent || state == kDataStateNil) {
    value.Atom->SetUnset(true);
  } else if (state == kDataStateValue) {
    value.Atom->MarkSet();
  }
  value.ValMethod = plan.Method;
  value.Complex = static_cast<TValComplex>(plan.Complex & 1);
  value.Type = plan.ValueType;
}

}  // namespace

TColumnPlan* TColumnPlans::For(const TStructVal& object, std::uint32_t ida) {
  const TType* type = object.Type;
  const TDeclaration* decl = type ? type->Declaration : nullptr;
  if (!decl || !decl->CacheValid || !object.Point) return nullptr;
  const std::uint64_t sweeps = DeclarationCacheSweeps();
  if (sweeps != FSweeps || decl != FDeclaration) {
    FPlans.clear();
    FSweeps = sweeps;
    FDeclaration = decl;
  }
  for (const auto& plan : FPlans)
    if (plan->Type == type) return plan.get();
  if (FPlans.size() >= kMaxColumnPlans) FPlans.clear();
  auto plan = std::make_unique<TColumnPlan>();
  Make(*plan, *type, ida);
  FPlans.push_back(std::move(plan));
  return FPlans.back().get();
}

void TColumnPlans::Make(TColumnPlan& plan, const TType& type, std::uint32_t ida) {
  plan.Type = &type;
  const auto a = static_cast<std::int32_t>(ida);
  if (!type.HasIDA(a) || type.Attrs->IsHole(a)) return;
  TAttr* attr = type.Attrs->AttrByIDA(a);
  if (!attr || attr->Store != 0) return;
  plan.Attr = attr;
  // StoreIndex of an object of the type.
  const std::int16_t position = type.Declaration->SpecialGUID ? 0 : type.Attrs->IDVByIDA(a);
  plan.Slot = position > 0 ? static_cast<std::uint32_t>(position) : ida;
  plan.IsArray = attr->IsArray();
  plan.ValueType = attr->ValueType();
  plan.Method = attr->ValMethod();
  plan.Complex = attr->ValComplex();
  if (attr->ElementKind() != 0) return;
  if (plan.Method == vmOutside) {
    plan.Plain = true;
    plan.Reference = TStructVal::IsRefAttr(attr);
  } else if (plan.Method == vmInside && !(plan.ValueType && plan.ValueType->isStruct())) {
    plan.Plain = true;
  }
  if (!plan.Plain) return;
  try {
    std::unique_ptr<TAtomVal> probe = NewPlannedValue(plan);
    plan.AtomClass = &probe->Atom->ClassType();
  } catch (const std::exception&) {
    // A type without a value class: every row raises its error the general way.
    plan.Plain = plan.Reference = false;
  }
}

// --- query ----------------------------------------------------------------------------------------

int TCFuncs::Find(std::int32_t func, std::int32_t tag) const {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (FItems[i]->Func == func && FItems[i]->Tag == tag) return static_cast<int>(i + 1);
  return 0;
}

TCFunc& TCFuncs::Add(std::unique_ptr<TCFunc> column) {
  FItems.push_back(std::move(column));
  return *FItems.back();
}

TCAttr* TCAttrs::Find(std::uint32_t ida) const {
  auto found = FItems.find(ida);
  return found == FItems.end() ? nullptr : found->second.get();
}

TCAttr& TCAttrs::FindOrCreate(std::uint32_t ida) {
  std::unique_ptr<TCAttr>& slot = FItems[ida];
  if (!slot) slot = std::make_unique<TCAttr>();
  return *slot;
}

TCElem::TCElem() : SubAttrs(std::make_unique<TCAttrs>()) {}
TCElem::~TCElem() = default;

TCElem* TCAttr::FindElem(std::uint32_t ide) const {
  if (ide == 0) return const_cast<TCAttr*>(this);
  auto found = FElems.find(ide);
  return found == FElems.end() ? nullptr : found->second.get();
}

TCElem& TCAttr::FindOrCreateElem(std::uint32_t ide) {
  if (ide == 0) return *this;
  std::unique_ptr<TCElem>& slot = FElems[ide];
  if (!slot) slot = std::make_unique<TCElem>();
  return *slot;
}

TCQuery::TCQuery() : FRoot(std::make_unique<TCAttrs>()) {}
TCQuery::~TCQuery() = default;

TCElem* TCQuery::FindNode(const TAtomCustomPath& path, bool create) {
  TCAttrs* attrs = FRoot.get();
  TCElem* node = nullptr;
  for (std::uint32_t s = 1; s <= path.GetCount(); ++s) {
    const TPathStep step = path.GetStep(s);
    if (create) {
      node = &attrs->FindOrCreate(step.IDA).FindOrCreateElem(step.IDE);
    } else {
      TCAttr* attr = attrs->Find(step.IDA);
      node = attr ? attr->FindElem(step.IDE) : nullptr;
      if (!node) return nullptr;
    }
    attrs = node->SubAttrs.get();
  }
  return node;
}

void TCQuery::AddColumn(const TAtomCustomPath& path, std::int32_t func,
                        std::unique_ptr<TAtomValue> a, std::unique_ptr<TAtomValue> b,
                        std::int32_t tag) {
  TCElem* node = FindNode(path, true);
  if (!node) return;  // a path of no steps names no node
  const int k = node->Funcs.Find(func, tag);
  if (k != 0) {
    TCFunc& column = node->Funcs.At(k);
    column.ParamA = std::move(a);
    column.ParamB = std::move(b);
    return;
  }
  auto column = std::make_unique<TCFunc>();
  column->Func = func;
  column->Tag = tag;
  column->ParamA = std::move(a);
  column->ParamB = std::move(b);
  node->Funcs.Add(std::move(column));
}

void TCQuery::SetPathFlag(const TAtomCustomPath& path, std::uint8_t flag) {
  if (TCElem* node = FindNode(path, false)) node->RowElemFlag = flag;
}

// --- reader ---------------------------------------------------------------------------------------

namespace {

// Restores the route's length when the scope ends, also on an error, so that a failed column or
// reference leaves the route where the row continues.
class TRowRouteDepth {
 public:
  explicit TRowRouteDepth(std::vector<std::uint32_t>& route) : FRoute(route), FDepth(route.size()) {}
  ~TRowRouteDepth() { FRoute.resize(FDepth); }
  TRowRouteDepth(const TRowRouteDepth&) = delete;
  TRowRouteDepth& operator=(const TRowRouteDepth&) = delete;

 private:
  std::vector<std::uint32_t>& FRoute;
  std::size_t FDepth;
};

// THDSPoint::Push: the non-zero steps.
void PushRowSteps(std::vector<std::uint32_t>& route, std::uint32_t a, std::uint32_t b = 0) {
  if (a != 0) route.push_back(a);
  if (b != 0) route.push_back(b);
}

}  // namespace

TCortegeReader::TCortegeReader() : FPoint(std::make_unique<HDSPPtr>(nullptr, false)) {}

TCortegeReader::~TCortegeReader() { FreeOwnedBuffer(); }

void TCortegeReader::FreeOwnedBuffer() {
  FPoint->SetTree(nullptr);
  if (FOwnsBuffer) FreeCellTree(FBuffer);
  FBuffer = nullptr;
  FOwnsBuffer = false;
}

void TCortegeReader::SetQuery(std::unique_ptr<TCQuery> query) { FQuery = std::move(query); }

void TCortegeReader::SetBuffer(PCellTree tree) {
  if (tree == FBuffer) return;
  FreeOwnedBuffer();
  FBuffer = tree;
  FPoint->SetTree(tree);
  FPoint->Reset();
}

PCellTree TCortegeReader::ReadRow(TStructVal& object) {
  FRow.Clear();
  FRoute.clear();
  if (FQuery) FillRow(FQuery->Root(), object);
  // The row would become the reader's own buffer and be handed over at once: the reader is left
  // with no buffer and the caller owns the tree.
  FreeOwnedBuffer();
  PCellTree row = FRow.Build();
  FRow.Clear();
  return row;
}

void TCortegeReader::FillRow(TCAttrs& attrs, TStructVal& object) {
  for (const auto& [ida, attr] : attrs.Items()) {
    FillElem(*attr, ida, 0, object);
    for (const auto& [ide, elem] : attr->Elems()) FillElem(*elem, ida, ide, object);
  }
}

void TCortegeReader::FillElem(TCElem& node, std::uint32_t ida, std::uint32_t element,
                              TStructVal& object) {
  const std::uint32_t e = node.RowElemFlag ? RowElement : element;
  if (node.Funcs.Count() == 0 && !node.HasSubAttrs()) return;
  TRowRouteDepth depth(FRoute);
  PushRowSteps(FRoute, ida, element);
  if (node.Funcs.Count() > 0) {
    TDataEngine& engine = CurrentDataEngine();
    TRowRouteDepth columns(FRoute);
    FRoute.push_back(1);
    for (int k = 1; k <= node.Funcs.Count(); ++k) FillColumn(node, k, ida, e, object, engine);
  }
  if (node.HasSubAttrs()) {
    TRowRouteDepth sub(FRoute);
    FRoute.push_back(2);
    try {
      FillReference(node, ida, e, object);
    } catch (const std::exception& error) {
      // A broken reference repeated over thousands of rows must not flood the log.
      if (Draw() >= 96) DataReaderLog().Write(std::string("Ошибка при выборке: ") + error.what());
    }
  }
}

void TCortegeReader::FillColumn(TCElem& node, int k, std::uint32_t ida, std::uint32_t e,
                                TStructVal& object, TDataEngine& engine) {
  TCFunc& column = node.Funcs.At(k);
  if (!node.Plans) node.Plans = std::make_unique<TColumnPlans>();
  TColumnPlan* plan = node.Plans->For(object, ida);
  const bool planned = plan && plan->Plain && !(plan->IsArray && e == 0);
  PConstCell cell = planned ? PlannedAttrCell(object, *plan, e) : nullptr;
  std::unique_ptr<TCustomVal> value;
  // The value kept by the plan, when the functional passed it on as the column's value.
  TAtomVal* passed = nullptr;
  try {
    if (!planned || (PlannedCellFlags(cell) & 3) == kDataStateModifier) {
      // The general read (a session modifier holds the value, or no plan fits).
      value = engine.ReadOutValue(object, static_cast<std::int32_t>(ida), column.ParamA.get(),
                                  column.ParamB.get(), column.Func, e);
    } else {
      // ReadOutValue with the stored value read through the plan.
      if (TSessionContext* ctx = CurrentSessionContext())
        CheckReadRights(*ctx, object, static_cast<std::int32_t>(ida));
      if (plan->Values.size() < static_cast<std::size_t>(node.Funcs.Count()))
        plan->Values.resize(static_cast<std::size_t>(node.Funcs.Count()));
      std::unique_ptr<TAtomVal>& slot = plan->Values[static_cast<std::size_t>(k - 1)];
      LoadPlannedValue(*plan, PlannedValue(*plan, slot), cell);
      TAtomVal* kept = slot.get();
      TOutCalcRecord record;
      record.Object = &object;
      record.Attr = plan->Attr;
      record.Element = e;
      record.Source = std::move(slot);
      record.P4 = column.ParamA.get();
      record.P1 = column.ParamB.get();
      try {
        value = EngineFunctionals().Calculate(column.Func, record);
      } catch (...) {
        if (record.Source.get() == kept) slot.reset(static_cast<TAtomVal*>(record.Source.release()));
        throw;
      }
      // The functional passed the value on or left it in the record: it is kept for the next row.
      if (value.get() == kept) {
        slot.reset(static_cast<TAtomVal*>(value.release()));
        passed = kept;
      } else if (record.Source.get() == kept) {
        slot.reset(static_cast<TAtomVal*>(record.Source.release()));
      }
    }
  } catch (const std::exception&) {
    DataReaderLog().Write("Ошибка при получении значения");
    return;
  }
  TRowRouteDepth depth(FRoute);
  FRoute.push_back(static_cast<std::uint32_t>(k));
  if (passed) {
    SaveAtom(passed->Atom.get());
    return;
  }
  SaveValue(value.get());
}

void TCortegeReader::FillReference(TCElem& node, std::uint32_t ida, std::uint32_t e,
                                   TStructVal& object) {
  if (!node.Plans) node.Plans = std::make_unique<TColumnPlans>();
  TColumnPlan* plan = node.Plans->For(object, ida);
  if (!plan || !plan->Reference) {
    if (object.HasRefTarget(ida, e, false)) {
      std::unique_ptr<TStructVal> target = object.StepCopy(ida, e);
      FillRow(*node.SubAttrs, *target);
    }
    return;
  }
  // HasRefTarget and StepCopy with the address read once, without a copy of the object: the
  // target is opened as StepInto opens it on a copy (which carries the object's class).
  // An array's element 0 reads as the whole array, which holds no address.
  if (plan->IsArray && e == 0) return;
  if (!plan->Target || !plan->Target->Atom || &plan->Target->Atom->ClassType() != plan->AtomClass)
    plan->Target = NewPlannedValue(*plan);
  LoadPlannedValue(*plan, *plan->Target, PlannedAttrCell(object, *plan, e));
  const auto* address = static_cast<const TAtomDataAddr*>(plan->Target->Atom.get());
  const TObjId id = address->GetObjectID();
  if (id == 0) return;
  auto target = std::make_unique<TStructVal>();
  target->Type = object.Type;
  target->ValMethod = object.ValMethod;
  target->Complex = object.Complex;
  target->Addr = TAtomDataAddr::CreateID(id);
  target->Point = HDSPService::CreateOnID(id);
  target->ResolveType();
  target->FollowAddr(*address);
  FillRow(*node.SubAttrs, *target);
}

void TCortegeReader::SaveAtom(const TAtomValue* atom) {
  // TAtomVal::DoSaveToPoint through THDSPoint::SetDataState: the state replaces the low bits of
  // the flags a data cell already there has.
  const void* data = atom ? atom->GetData() : nullptr;
  const std::size_t size = atom ? atom->GetDataSize() : 0;
  const std::uint8_t state = atom && !atom->IsUnset() ? kDataStateValue : kDataStateNil;
  std::uint8_t kind = 0;
  std::uint8_t flags = 0;
  if (FRow.KindAt(FRoute.data(), static_cast<int>(FRoute.size()), kind))
    flags = kind == kCellNode ? kDataStateValue : kind;
  FRow.SetData(FRoute.data(), static_cast<int>(FRoute.size()),
               static_cast<std::uint8_t>((flags & ~3u) | state), data,
               static_cast<std::uint32_t>(size));
}

void TCortegeReader::SaveValue(TCustomVal* value) {
  if (!value) return;
  if (typeid(*value) == typeid(TAtomVal)) {
    SaveAtom(static_cast<TAtomVal*>(value)->Atom.get());
    return;
  }
  // Any other value saves itself through a point: on a tree that starts as the row's node at the
  // route, which then takes the node's new content (also what was written before an error).
  const int count = static_cast<int>(FRoute.size());
  HDSPPtr scratch(FRow.CopyOut(FRoute.data(), count), true);
  try {
    value->DoSaveToPoint(scratch);
  } catch (...) {
    FRow.PutTree(FRoute.data(), count, scratch.GetTree());
    throw;
  }
  FRow.PutTree(FRoute.data(), count, scratch.GetTree());
}

void TCortegeReader::ReadInto(TCustomVal& target, std::int32_t tag, std::int32_t func,
                              const TAtomCustomPath& path) {
  std::vector<std::uint32_t> route;
  for (std::uint32_t s = 1; s <= path.GetCount(); ++s) {
    const TPathStep step = path.GetStep(s);
    if (step.IDA == 0) RaiseError(kBadRouteIndex);
    if (s > 1) route.push_back(2);
    route.push_back(step.IDA);
    if (step.IDE != 0) route.push_back(step.IDE);
  }
  TCElem* node = FQuery ? FQuery->FindNode(path, false) : nullptr;
  const int k = node ? node->Funcs.Find(func, tag) : 0;
  if (k == 0) RaiseError(kBadRouteIndex);
  route.push_back(1);
  route.push_back(static_cast<std::uint32_t>(k));

  // The buffer came from a peer: every step must lead to a container, and the last one to a
  // node of the kind the target reads, before anything is read from it.
  if (!FBuffer) RaiseErrorFmt("Строка не содержит значения: маршрут %s", {RouteText(route)});
  FPoint->Reset();
  for (std::size_t i = 0; i < route.size(); ++i) {
    FPoint->Push(route[i]);
    PCell cell = FPoint->Node();
    if (!cell) RaiseErrorFmt("Строка не содержит значения: маршрут %s", {RouteText(route)});
    const bool container = CellKind(cell) == kCellNode;
    if (i + 1 < route.size() ? !container : (container && dynamic_cast<TAtomVal*>(&target)))
      RaiseErrorFmt("Неверный узел строки: маршрут %s", {RouteText(route)});
  }
  if (dynamic_cast<TAtomVal*>(&target)) {
    const std::uint8_t state = FPoint->DataState();
    if (state != kDataStateValue && state != kDataStateNil)
      RaiseErrorFmt("Неверный узел строки: маршрут %s", {RouteText(route)});
  }
  TCustomVal::LoadFromPoint(&target, FPoint->Clone(), true);
  FPoint->Reset();
}

// --- single values --------------------------------------------------------------------------------

std::unique_ptr<TCustomVal> ReadPathValue(TStructVal& object, const TAtomCustomPath& path,
                                          std::int32_t func, TAtomValue* a, TAtomValue* b) {
  try {
    const std::uint32_t n = path.GetCount();
    if (n >= 2) {
      std::unique_ptr<TCustomVal> walk = TCustomVal::Copy(&object, false);
      auto* copy = static_cast<TStructVal*>(walk.get());
      for (std::uint32_t s = 1; s < n; ++s) {
        if (!copy->HasRefTarget(path.GetAttr(s), path.GetElement(s), false)) return nullptr;
        copy->StepInto(path.GetAttr(s), path.GetElement(s), false);
      }
    }
    TAttr* attr = nullptr;
    std::uint32_t element = 0;
    std::unique_ptr<TStructVal> walked = object.ResolvePathCopy(path, attr, element);
    if (!attr) RaiseError("Attr = nil");
    return CurrentDataEngine().ReadOutValue(*walked, attr->IDA, a, b, func, element);
  } catch (const std::exception&) {
    TSysLog::WriteAs(" ", "Obj=" + TCustomVal::DebugText(&object, true) +
                              " Path=" + TAtomValue::GetDebugText(&path));
    throw;
  }
}

TCachedReader::TCachedReader() = default;
TCachedReader::~TCachedReader() { Clear(); }

TSharedObj* TCachedReader::ReadPathValue(const TAtomDataAddr& address,
                                         const TAtomCustomPath& path, std::int32_t func,
                                         TAtomValue* a, TAtomValue* b) {
  std::unique_ptr<TStructVal> object = TStructVal::CreateByAddr(address);
  std::unique_ptr<TCustomVal> value = kr::ReadPathValue(*object, path, func, a, b);
  FValues.push_back(std::make_unique<TSharedObj>(value.release()));
  return FValues.back().get();
}

void TCachedReader::Clear() { FValues.clear(); }

}  // namespace kr
