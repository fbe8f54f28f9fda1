// Report rows: request 20 walks the list (or takes the one object) and posts each passing object
// as command 21, followed by the end mark; for every master row the slaves post their rows in
// between, so the client reads them interleaved.
#include <algorithm>
#include <atomic>
#include <utility>

#include "data/actions/om_actions.h"
#include "data/values/list_values.h"
#include "datasources/base/ds_links.h"
#include "datasources/base/cell_streams.h"
#include "datasources/protocol/ds_protocol.h"
#include "datasources/protocol/ds_streams.h"
#include "datasources/server/srv_data_source.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/sys_log.h"
#include "runtime/base/om_value.h"
#include "runtime/transport/transport.h"

namespace kr {

namespace {

// The nesting of report generations in the process (a master's report runs its slaves').
std::atomic<int> GSrvReportDepth{0};

const TSysLog& SrvReportLog() {
  static const TSysLog log("SC_ServerDS");
  return log;
}

// The object a value read from an attribute names; nil when it names none.
std::unique_ptr<TOMDObjAddr> SrvObjectOfValue(const TOMValue* value) {
  if (!value || value->IsEmpty()) return nullptr;
  TAtomValue* atom = AtomOf(value->GetVal());
  if (!atom || !dynamic_cast<TAtomDataAddr*>(atom)) return nullptr;
  std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::Create(TAtomValue::Copy(atom));
  return TOMAddr::IsValid(object.get()) ? std::move(object) : nullptr;
}

// The objects of a list value (a list of references), in order.
std::vector<std::unique_ptr<TOMDObjAddr>> SrvObjectsOfList(TCustomVal* value) {
  std::vector<std::unique_ptr<TOMDObjAddr>> objects;
  auto* list = dynamic_cast<TListVal*>(value);
  if (!list) return objects;
  for (int i = 0; i < list->Count(); ++i) {
    list->SetPosition(i);
    TAtomValue* element = list->CurrentValue();
    if (!element || !dynamic_cast<TAtomDataAddr*>(element)) continue;
    std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::Create(TAtomValue::Copy(element));
    if (TOMAddr::IsValid(object.get())) objects.push_back(std::move(object));
  }
  return objects;
}

class TSrvReportScope {
 public:
  explicit TSrvReportScope(bool& generating) : FGenerating(generating) {
    const int depth = GSrvReportDepth.fetch_add(1);
    SrvReportLog().WriteFmt("RepSelectionGenerate_deep: %d", {depth});
    FGenerating = true;
  }
  ~TSrvReportScope() {
    FGenerating = false;
    if (GSrvReportDepth.fetch_sub(1) == 1) SrvReportLog().Write(" !!!!!!!!!!! RepSelectionGenerate_deep: 0");
  }

 private:
  bool& FGenerating;
};

}  // namespace

int TSrvDataSource::ReportDepth() { return GSrvReportDepth.load(); }

void TSrvDataSource::PostReportRow(const TOMDObjAddr* object) {
  PCell cell = nullptr;
  if (object) {
    TDSSelection row;
    row.SetRowCount(1);
    row.CurrentIndex = 0;
    row.TotalCount = 1;
    row.CurrentPos = 0;
    row.Serial = 0;
    row.ModifyType = FModifyType;
    auto address = std::make_unique<TOMDObjAddr>();
    address->CopyFrom(*object);
    row.GetRow(0)->Object().Addr = std::move(address);
    RebuildReaders(false);
    bool loaded = false;
    row.GetRow(0)->Object().Values.reset(ReadRowTuple(*FCurRowReader, *object, loaded));
    ScriptValues(*object, ScriptReader(), *row.GetRow(0));
    TCellWriteStream stream;
    WriteSelection(stream, row);
    cell = stream.TakeCell();
  }
  if (!Connection()) {
    FreeCellAndNil(cell);
    return;
  }
  // A row that cannot go ends the generation: the client must hear of a failed report rather
  // than read a short one.
  try {
    if (cell) {
      Connection()->Post(dsc::ReportRow, {cell});
    } else {
      Connection()->Post(dsc::ReportRow, {});
    }
  } catch (const plat::Exception& error) {
    RaiseError("Отчет по источнику \"" + GetDisplayName() + "\" прерван: строка отчета не доставлена (" +
               error.Message + ")");
  }
}

std::unique_ptr<TOMDObjAddr> TSrvDataSource::ReportSingleObject() {
  for (int i = 0; i < MasterLinks().Count(); ++i) {
    TDSLink* link = MasterLinks().GetLink(i);
    auto* master = link ? dynamic_cast<TSrvDataSource*>(link->Master()) : nullptr;
    if (!master || link->GetBlocked()) continue;
    const TOMDObjAddr* current = master->GetCurrentAddr();
    if (!TOMAddr::IsValid(current)) return nullptr;
    if (const TOMAttrAddr* reference = link->GetMasterRefAddr()) {
      return SrvObjectOfValue(master->GetAttrValue(*reference, 0, current).get());
    }
    if (link->ClassesRelated()) {
      auto copy = std::make_unique<TOMDObjAddr>();
      copy->CopyFrom(*current);
      return copy;
    }
  }
  const TOMDObjAddr* own = GetCurrentAddr();
  if (!TOMAddr::IsValid(own)) return nullptr;
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->CopyFrom(*own);
  return copy;
}

void TSrvDataSource::ReportSlaves() {
  // Each slave hears that its master moved (its link takes the new object, a list slave reads
  // its list anew) and, while this data source generates, posts its rows at once.
  for (int i = 0; i < SlaveLinks().Count(); ++i) {
    TDSLink* link = SlaveLinks().GetLink(i);
    if (!link || link->GetBlocked() || link->Slave() == this) continue;
    link->NotifyMasterMoved();
  }
}

void TSrvDataSource::ReportObject(const TOMDObjAddr& object) {
  PostReportRow(&object);
  auto copy = std::make_unique<TOMDObjAddr>();
  copy->CopyFrom(object);
  ClearCurrent();
  SetCurrentObjAddr(std::move(copy));
  ReportSlaves();
}

void TSrvDataSource::ReportChildren(const TOMDObjAddr& object, std::vector<std::uint32_t>& path) {
  const TOMAttrAddr* recursive = GetRecursiveRef();
  if (!TOMAddr::IsValid(recursive)) return;
  std::unique_ptr<TOMValue> children = GetAttrValue(*recursive, 0, &object);
  if (!children) return;
  std::vector<std::unique_ptr<TOMDObjAddr>> objects = SrvObjectsOfList(children->GetVal());
  path.push_back(object.ObjectID());
  FReportLevel = static_cast<int>(path.size());
  for (const auto& child : objects) {
    // A cycle of the recursive reference: an object already on the path is not entered again.
    if (std::find(path.begin(), path.end(), child->ObjectID()) != path.end()) continue;
    ReportObject(*child);
    ReportChildren(*child, path);
    FReportLevel = static_cast<int>(path.size());
  }
  path.pop_back();
  FReportLevel = static_cast<int>(path.size());
}

void TSrvDataSource::RepSelectionGenerate() {
  TSrvReportScope scope(FReportGenerating);
  BindReferenceVariables();
  TReadBlock block(GlobalTransactionEngine(), UserNumber());
  FReportLevel = 0;
  // The slaves generate their rows here, for every row of this data source, and not again
  // through the current object's notification.
  const bool suppressed = SlavesSuppressed();
  SetSlavesSuppressed(true);
  try {
    if (GetIsList()) {
      OpenList(false);
      RebuildReaders(true);
      try {
        std::vector<std::unique_ptr<TOMDObjAddr>> objects;
        if (TListVal* list = List()) {
          const int count = list->Count();
          for (int step = 0; step < count; ++step) {
            const int position = Direction() == -1 ? count - 1 - step : step;
            if (step % 20 == 0)
              SrvReportLog().WriteFmt("deep: %d List: %d/%d", {ReportDepth(), step, count});
            list->SetPosition(position);
            TAtomValue* element = list->CurrentValue();
            if (!element) continue;
            std::unique_ptr<TOMDObjAddr> object = TOMDObjAddr::Create(TAtomValue::Copy(element));
            if (!TOMAddr::IsValid(object.get()) || !PassesFiltersAt(object.get())) continue;
            objects.push_back(std::move(object));
          }
        }
        CloseList();
        for (const auto& object : objects) {
          ReportObject(*object);
          std::vector<std::uint32_t> path;
          ReportChildren(*object, path);
        }
      } catch (...) {
        if (OpenCount() > 0) CloseList();
        throw;
      }
      PostReportRow(nullptr);
    } else {
      RebuildReaders(true);
      std::unique_ptr<TOMDObjAddr> object = ReportSingleObject();
      ClearCurrent();
      if (!object) {
        SetCurrentObjAddr(std::make_unique<TOMDObjAddr>());
        SetSlavesSuppressed(suppressed);
        UpdateSlaves();
        SetSlavesSuppressed(true);
        PostReportRow(nullptr);
      } else {
        ReportObject(*object);
      }
    }
  } catch (...) {
    SetSlavesSuppressed(suppressed);
    FReportLevel = 0;
    throw;
  }
  SetSlavesSuppressed(suppressed);
  FReportLevel = 0;
}

}  // namespace kr
