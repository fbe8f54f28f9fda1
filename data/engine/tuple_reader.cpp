#include "data/engine/tuple_reader.h"

#include <random>
#include <string>
#include <utility>

#include "data/engine/data_engine.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell_tree.h"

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

// Pops the point back to the stack depth it had when the guard was made, also on an error, so
// that a failed column or reference leaves the point where the row continues.
class TDepthGuard {
 public:
  explicit TDepthGuard(THDSPoint& point) : FPoint(point), FDepth(point.SavedCount()) {}
  ~TDepthGuard() {
    while (FPoint.SavedCount() > FDepth) FPoint.Pop();
  }

 private:
  THDSPoint& FPoint;
  int FDepth;
};

std::string RouteText(const std::vector<std::uint32_t>& route) {
  std::string text;
  for (std::uint32_t step : route) {
    if (!text.empty()) text += '.';
    text += std::to_string(step);
  }
  return text;
}

}  // namespace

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
  std::unique_ptr<HDSPPtr> row = HDSPPtr::CreateEmpty(true);
  if (FQuery) FillRow(FQuery->Root(), object, *row);
  // The row would become the reader's own buffer and be handed over at once: the reader is left
  // with no buffer and the caller owns the tree.
  FreeOwnedBuffer();
  return row->ExtractTree();
}

void TCortegeReader::FillRow(TCAttrs& attrs, TStructVal& object, THDSPoint& point) {
  for (const auto& [ida, attr] : attrs.Items()) {
    FillElem(*attr, ida, 0, object, point);
    for (const auto& [ide, elem] : attr->Elems()) FillElem(*elem, ida, ide, object, point);
  }
}

void TCortegeReader::FillElem(TCElem& node, std::uint32_t ida, std::uint32_t element,
                              TStructVal& object, THDSPoint& point) {
  const std::uint32_t e = node.RowElemFlag ? RowElement : element;
  if (node.Funcs.Count() == 0 && !node.HasSubAttrs()) return;
  TDepthGuard depth(point);
  point.Push(ida, element);
  if (node.Funcs.Count() > 0) {
    TDataEngine& engine = CurrentDataEngine();
    point.Push(1);
    for (int k = 1; k <= node.Funcs.Count(); ++k) {
      TCFunc& column = node.Funcs.At(k);
      std::unique_ptr<TCustomVal> value;
      try {
        value = engine.ReadOutValue(object, static_cast<std::int32_t>(ida), column.ParamA.get(),
                                    column.ParamB.get(), column.Func, e);
      } catch (const std::exception&) {
        DataReaderLog().Write("Ошибка при получении значения");
        continue;
      }
      point.Push(static_cast<std::uint32_t>(k));
      TCustomVal::SaveToPoint(value.get(), point);
      point.Pop();
    }
    point.Pop();
  }
  if (node.HasSubAttrs()) {
    TDepthGuard sub(point);
    point.Push(2);
    try {
      if (object.HasRefTarget(ida, e, false)) {
        std::unique_ptr<TStructVal> target = object.StepCopy(ida, e);
        FillRow(*node.SubAttrs, *target, point);
      }
    } catch (const std::exception& error) {
      // A broken reference repeated over thousands of rows must not flood the log.
      if (Draw() >= 96) DataReaderLog().Write(std::string("Ошибка при выборке: ") + error.what());
    }
  }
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
