/*
 * Offers short calls that build one action, run it in the current session and report whether it
 * was done, together with the blocks that open and close transactions around such calls. The value
 * setters give their action no object address, so an object has to be made current first, by
 * creating or selecting it. Recalculation along a longer path works in two phases: a read block
 * collects the attribute elements at the path's end, then write blocks recalculate them in
 * batches. Those phases need the global transaction engine, which has to be set beforehand.
 */
#include "data/actions/om_actions.h"

#include <utility>

#include "data/values/atom_dates.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/meta_actions.h"
#include "data/actions/object_actions.h"
#include "data/engine/om_readers.h"
#include "data/actions/value_actions.h"
#include "foundation/base/errors.h"
#include "foundation/jobs/long_job.h"
#include "foundation/jobs/sys_log.h"
#include "metadata/model/declaration.h"
#include "storage/base/calendar_text.h"

namespace kr {

namespace {

// The procedures' log lines go under this source name.
constexpr std::string_view kQActionsSource = "omQActions";

// Borrowed: nothing here deletes it, so whoever sets an engine must replace or clear it before
// destroying that engine.
TTransactionBlocks* GGlobalEngine = nullptr;

bool Execute(TCustomTransactionAction& action) { return RequireSession().ExecuteAction(action); }

// Builds a path of a single step. Element 0 stands for a plain attribute; array elements count
// from 1.
std::unique_ptr<TAtomPath> OneStep(std::int32_t attr, std::uint32_t element) {
  return BuildAttrPath({attr}, {element});
}

std::unique_ptr<TAtomDataAddr> AddrOfID(TObjId id) { return TAtomDataAddr::CreateID(id); }

// Only the value's bytes and size reach the action, not its atom class, so the caller must choose
// an atom whose bytes suit the attribute at the end of the path.
bool SetByPath(const TAtomValue& value, std::unique_ptr<TAtomPath> path) {
  TActionSetAtomValue action;
  action.SetAttrPath(std::move(path));
  action.SetRawValue(value.GetData(), static_cast<std::uint32_t>(value.GetDataSize()));
  return Execute(action);
}

}  // namespace

// --- the transaction engine ----------------------------------------------------------------------

TTransactionBlocks::~TTransactionBlocks() = default;

// Raises when no engine is set; HasGlobalTransactionEngine asks the same question without raising.
TTransactionBlocks& GlobalTransactionEngine() {
  if (!GGlobalEngine) RaiseError("Транзакционный движок не задан");
  return *GGlobalEngine;
}

bool HasGlobalTransactionEngine() { return GGlobalEngine != nullptr; }

// Returns the engine set before, so a caller can put it back afterwards; null leaves no engine
// set.
TTransactionBlocks* SetGlobalTransactionEngine(TTransactionBlocks* engine) {
  return std::exchange(GGlobalEngine, engine);
}

TReadBlock::TReadBlock(TTransactionBlocks& engine, std::uint32_t user, std::int32_t readKey)
    : FEngine(engine) {
  // If this raises, the object was never constructed and its destructor does not run, so EndRead
  // is not called for a read that did not begin.
  FEngine.BeginRead(user, readKey);
}

TReadBlock::~TReadBlock() {
  // A destructor must not let an exception out, as that would end the program; the error is logged
  // instead.
  try {
    FEngine.EndRead();
  } catch (const plat::Exception& e) {
    TSysLog::WriteAs(kQActionsSource, e.Message);
  }
}

TWriteBlock::TWriteBlock(TTransactionBlocks& engine, std::uint32_t user) : FEngine(engine) {
  FEngine.BeginWrite(user, false, 0);
}

TWriteBlock::~TWriteBlock() {
  // A block still open here was left by an early return or an exception, so its work is dropped.
  // Committing takes an explicit End(true).
  if (!FOpen) return;
  try {
    End(false);
  } catch (const plat::Exception& e) {
    TSysLog::WriteAs(kQActionsSource, e.Message);
  }
}

void TWriteBlock::End(bool commit) {
  if (!FOpen) RaiseError("блок записи уже закрыт");
  // Cleared before the engine is called: if EndWrite raises, the destructor sees a closed block
  // and does not end the same write twice.
  FOpen = false;
  FEngine.EndWrite(commit);
}

// Having no session, no transaction or no list of actions all count as nothing executed.
bool SessionHasExecutedActions() {
  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx || !ctx->Transaction) return false;
  std::unique_ptr<TSessionActionList> executed = ctx->Transaction->ExecutedActions();
  return executed && executed->Count() > 0;
}

// --- paths ---------------------------------------------------------------------------------------

std::unique_ptr<TAtomPath> BuildAttrPath(const TAttrList& attrs, const TElementList& elements) {
  std::vector<std::uint16_t> idas;
  idas.reserve(attrs.size());
  for (std::int32_t attr : attrs) {
    // The path holds attribute numbers in 16 bits. Without this test 65537 would be cut down to 1
    // and silently address another attribute.
    if (attr < 1 || attr > 0xFFFF) RaiseErrorFmt("неверный номер атрибута: %d", {attr});
    idas.push_back(static_cast<std::uint16_t>(attr));
  }
  return TAtomPath::CreateFromArrays(idas, elements);
}

// --- objects -------------------------------------------------------------------------------------

bool QCreateObject(const TType& type, TObjId* id) {
  TActionCreateNewObject action;
  action.SetObjClass(type.IDT);
  // An action that ran but left no id counts as failed too. The caller's id is written only on
  // success and otherwise keeps its old value; a null pointer means the caller does not want it.
  const bool done = Execute(action) && action.ObjID != 0;
  if (done && id) *id = action.ObjID;
  return done;
}

std::unique_ptr<TStructVal> QCreateObjectVal(const TType& type) {
  TObjId id = 0;
  // Raises on refusal, where QCreateObject returns false, so the caller need not test for a
  // missing object.
  if (!QCreateObject(type, &id)) RaiseError("not DoAction_CreateObject");
  return TStructVal::CreateByID(id);
}

TObjId QCreateObjectByIDT(std::int32_t idt) {
  TDeclaration* decl = RequireSession().GetDeclaration();
  // The number is looked up only after HasIDT confirms it. A missing declaration, an unknown type
  // and a refused creation all end as 0.
  TType* type = decl && decl->Types->HasIDT(idt) ? decl->Types->TypeByIDT(idt) : nullptr;
  if (!type) return 0;
  TObjId id = 0;
  return QCreateObject(*type, &id) ? id : 0;
}

bool QDeleteObject(TObjId id) {
  TActionDObjDelete action;
  action.SetObjAddr(AddrOfID(id));
  return Execute(action);
}

bool QSetCurrentObject(TObjId id) {
  TActionDObjSetCurrent action;
  action.SetObjAddr(AddrOfID(id));
  return Execute(action);
}

bool QMakeObjectCurrent(TObjId id) { return QSetCurrentObject(id); }

// --- values --------------------------------------------------------------------------------------

bool QSetAtomValueByPath(const TAtomValue& value, const TAttrList& attrs,
                         const TElementList& elements) {
  return SetByPath(value, BuildAttrPath(attrs, elements));
}

bool QSetAtomValue(std::int32_t attr, std::uint32_t element, const TAtomValue& value) {
  return SetByPath(value, OneStep(attr, element));
}

bool QSetFloatValue(std::int32_t attr, std::uint32_t element, long double number) {
  // The temporary atom lives until the end of the full expression, so the reference stays valid
  // during the whole call. The setters below rely on the same.
  return QSetAtomValue(attr, element, *TAtomFloat::CreateNum(number));
}

bool QSetLogicValue(std::int32_t attr, std::uint32_t element, bool value) {
  return QSetAtomValue(attr, element, *TAtomLogic::CreateBool(value));
}

bool QSetDayValue(std::int32_t attr, std::uint32_t element, std::int32_t dayNum) {
  return QSetAtomValue(attr, element, *TAtomDate::CreateDay(dayNum));
}

bool QSetDateText(std::int32_t attr, std::string_view text, std::uint32_t element) {
  std::unique_ptr<TAtomDate> date;
  // Only the conversion of the text is guarded. An error raised while the value is being set still
  // reaches the caller, whereas false means bad text or a refused action.
  try {
    date = TAtomDate::CreatePacked(StrToPackedDate(text));
  } catch (const plat::Exception&) {
    return false;  // not a date (or one outside the calendar)
  }
  return QSetAtomValue(attr, element, *date);
}

bool QSetEventValue(std::int32_t attr, std::uint32_t element, plat::TDateTime value) {
  return QSetAtomValue(attr, element, *TAtomEvent::CreateDateTime(value));
}

bool QSetStrValue(std::int32_t attr, std::uint32_t element, std::string_view text) {
  return QSetAtomValue(attr, element, *TAtomString::CreateStr(text));
}

bool QSetStrByPath(std::string_view text, const TAttrList& attrs, const TElementList& elements) {
  return QSetAtomValueByPath(*TAtomString::CreateStr(text), attrs, elements);
}

// Year 25599 gives century 255 and passes; 25600 gives 256 and raises before anything is encoded
// or set.
bool QSetDateByPath(std::uint16_t year, std::uint16_t month, std::uint16_t day,
                    const TAttrList& attrs, const TElementList& elements) {
  // The century is a byte: a later year would wrap into an early one.
  if (year / 100 > 255) RaiseTimeLimit("Year > 25599");
  const TPackedDate date = EncodePackedDate(year, month, day);
  return QSetAtomValueByPath(*TAtomDate::CreateDay(PackedDateToDayNum(date)), attrs, elements);
}

bool QSetRefByPath(TObjId target, const TAttrList& attrs, const TElementList& elements) {
  return QSetAtomValueByPath(*TAtomDataAddr::CreateID(target), attrs, elements);
}

bool QSetRefValue(std::int32_t attr, std::uint32_t element, TObjId target) {
  return QSetRefByPath(target, {attr}, {element});
}

bool QListInsertByPath(const TAtomValue* key, const TAtomValue& value, const TAttrList& attrs,
                       const TElementList& elements) {
  TActionListInsert action;
  action.SetAttrPath(BuildAttrPath(attrs, elements));
  // Copies the atom's bytes into the action, which then does not depend on the caller's atoms. An
  // atom without data becomes an empty vector, avoiding a range built from a null pointer.
  auto bytes = [](const TAtomValue& atom) {
    const auto* data = static_cast<const std::uint8_t*>(atom.GetData());
    return data ? std::vector<std::uint8_t>(data, data + atom.GetDataSize())
                : std::vector<std::uint8_t>{};
  };
  // Without a key the action's Key stays as constructed.
  if (key) action.Key = bytes(*key);
  action.Data = bytes(value);
  return Execute(action);
}

// --- recalculation -------------------------------------------------------------------------------

bool QRecalcCurrent(const TAtomPath& path) {
  // No address is set, so this recalculates on the current object. The path is copied because the
  // action takes ownership of the one it is given.
  TActionRecalc action;
  action.SetAttrPath(TAtomPath::CopyPath(&path));
  return Execute(action);
}

bool QRecalcAttr(std::int32_t attr, std::uint32_t element) {
  return QRecalcCurrent(*OneStep(attr, element));
}

// Names its object by address, so callers such as the batch loop need not make it current first.
bool QRecalcValue(const TAtomDataAddr& address, const TAtomPath& path) {
  TActionRecalc2 action;
  action.SetObjAddr(TAtomDataAddr::CopyDataAddr(&address));
  action.SetAttrPath(TAtomPath::CopyPath(&path));
  return Execute(action);
}

bool QRecalcPath(const TAtomDataAddr& address, const TAtomPath& path) {
  TActionRecalcPath action;
  action.SetObjAddr(TAtomDataAddr::CopyDataAddr(&address));
  action.SetAttrPath(TAtomPath::CopyPath(&path));
  return Execute(action);
}

namespace {

// Walks one object at the depth (1-based step of the path). An error ends the walk below this
// object; the objects beside it are still walked.
void WalkTargets(TStructVal& object, const TAtomPath& path, std::uint32_t depth,
                 std::vector<TRecalcElem>& targets) {
  const std::uint32_t count = path.GetCount();
  const std::int32_t ida = path.GetAttr(depth);
  const std::uint32_t element = path.GetElement(depth);
  // The last step is recorded without being read, so an attribute that is empty now is still
  // recalculated. For a path of three steps, depths 1 and 2 are followed and depth 3 gives the
  // target.
  if (depth == count) {
    // The address is copied because the object belongs to the caller's level and is gone once the
    // walk returns.
    targets.push_back({TAtomDataAddr::CopyDataAddr(object.Addr.get()), element, ida});
    return;
  }
  try {
    TAttr* attr = object.FindAttr(ida);
    if (TStructVal::IsNestedAttr(attr)) {
      // A nested object without a value has nothing below it to recalculate.
      if (object.GetAttrState(ida, element) != kDataStateValue) return;
      std::unique_ptr<TStructVal> nested = object.StepCopy(ida, element);
      WalkTargets(*nested, path, depth + 1, targets);
      return;
    }
    std::unique_ptr<TCustomVal> value = object.ReadAttr(ida, element);
    if (!value) return;
    auto walkAddr = [&](const TAtomValue* atom) {
      // The cast below rests on this test: only an atom that yields an object id is treated as an
      // address. An empty reference gives 0 and adds no target.
      const TObjId id = AddrObjectID(atom);
      if (id == 0) return;
      std::unique_ptr<TStructVal> next =
          TStructVal::CreateByAddr(*static_cast<const TAtomDataAddr*>(atom));
      WalkTargets(*next, path, depth + 1, targets);
    };
    // A list branches the walk: 3 references that each lead to a list of 4 give 12 targets.
    // Duplicates are kept, so an object reached by two ways is listed twice.
    if (dynamic_cast<TListVal*>(value.get())) {
      const int n = ListCount(*value);
      for (int i = 0; i < n; ++i) walkAddr(ListElement(*value, i).Value.get());
    } else {
      walkAddr(AtomOf(value.get()));
    }
  } catch (const plat::Exception&) {
    // this level ends; the walk goes on beside it
  }
}

}  // namespace

std::vector<TRecalcElem> CollectRecalcTargets(const TAtomDataAddr& address, const TAtomPath& path) {
  std::vector<TRecalcElem> targets;
  // An empty path has no last step: depth 1 would never equal a count of 0, and the walk would ask
  // for a step that does not exist.
  if (path.GetCount() == 0) return targets;
  // Opened outside the walk's own error handling, so failing to open the starting object reaches
  // the caller instead of giving an empty list.
  std::unique_ptr<TStructVal> start = TStructVal::CreateByAddr(address);
  WalkTargets(*start, path, 1, targets);
  return targets;
}

// Recalculates the targets in order, one write block per batch. With a batch of 100 and 250
// targets the blocks cover 1-100, 101-200 and 201-250. After the first error the failed batch is
// dropped and repeated one target at a time, and that mode stays to the end, so a bad target then
// costs only its own block.
void RecalcTargetsInBatches(TTransactionBlocks& engine, std::vector<TRecalcElem>& targets,
                            std::string_view pathText) {
  const int count = static_cast<int>(targets.size());
  TLongJob job("{A97C02D5-2168-4945-8F3A-02C4B7226234}" + std::string(pathText),
               "Обработка списка", 0, 0, count);
  int batch = kRecalcBatchSize;
  std::unique_ptr<TWriteBlock> block;
  int done = 0;  // targets done in the current block
  for (int i = 1; i <= count; ++i) {
    // Opens a block at the first target of a batch. The second test is needed since i % 1 is 0,
    // never 1.
    if (i % batch == 1 || batch == 1) {
      block = std::make_unique<TWriteBlock>(engine);
      done = 0;
    }
    const TRecalcElem& target = targets[static_cast<std::size_t>(i - 1)];
    // The commit is decided inside the try but made after it, so an error while committing goes to
    // the caller and is not taken for a failed recalculation to be retried.
    bool commitNow = false;
    try {
      TActionRecalc2 action;
      action.SetObjAddr(TAtomDataAddr::CopyDataAddr(target.Addr.get()));
      action.SetAttrPath(OneStep(target.Attr, target.Element));
      Execute(action);  // a refused recalculation is no failure here
      commitNow = i % batch == 0 || i == count;
      job.SetProgress(i, "");
    } catch (const plat::Exception&) {
      TSysLog::WriteAs(kQActionsSource, "Внимание! При пересчете произошла ошибка.");
      if (batch > 1) {
        batch = 1;
        // Example with a batch of 100: target 130 fails with done at 29, so i becomes 100 and the
        // loop goes on at 101. The 29 finished targets must be repeated because their block is
        // dropped too.
        i -= done + 1;  // the loop's step brings it to the first target of the failed batch
        TSysLog::WriteAs(kQActionsSource, "Изменен режим пересчета. Теперь по-одному объекту.");
      }
      // Drops the block with everything done in it. In single mode i is not moved back, so the
      // failed target is skipped and the next one gets a new block.
      block->End(false);
      block.reset();
      continue;
    }
    ++done;
    if (commitNow) {
      block->End(true);
      block.reset();
    }
  }
}

bool QRecalcPathList(const TAtomDataAddr& address, const TAtomPath& path) {
  TTransactionBlocks& engine = GlobalTransactionEngine();
  // With at most one step there are no references to follow, so the given object is recalculated
  // directly in one block.
  if (path.GetCount() <= 1) {
    TWriteBlock block(engine);
    bool result = false;
    try {
      // A refusal only makes the result false and the block is still committed; an exception drops
      // it.
      result = QRecalcPath(address, path);
    } catch (const plat::Exception& e) {
      TSysLog::WriteAs(kQActionsSource, e.Message);
      return false;  // the block closes without commit
    }
    block.End(true);
    return result;
  }
  const std::string pathText = path.GetText();
  std::vector<TRecalcElem> targets;
  {
    TLongJob job("{5925CDEC-70D2-45C3-803F-56EC918D3FEC}" + pathText, "Формирование списка", 0, 1,
                 0);
    // The braces end the read before the first write block opens. The targets are declared outside
    // them and hold copied addresses, so they outlast the objects read here.
    TReadBlock block(engine);
    targets = CollectRecalcTargets(address, path);
  }
  RecalcTargetsInBatches(engine, targets, pathText);
  // True means the walk and the batches ran to their end. Targets that failed on their own show
  // only in the log.
  return true;
}

void QApplyNewMeta(TTransactionBlocks& engine, PConstCellTree metaRecord) {
  TWriteBlock block(engine);
  TActionNewMeta action;
  action.SetMetaRecord(metaRecord);
  // Raising while the block is open makes its destructor drop the work, so new metadata is
  // committed only when the action was carried out.
  if (!Execute(action)) RaiseError("действие не выполнено");
  block.End(true);
}

}  // namespace kr
