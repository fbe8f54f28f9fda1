/*
 * Numeric readers that look past the value to the object it came from, plus a recalculation on
 * read. The auto-increment pair shares one Calculate: it gives back the stored number and, in a
 * write session, passes the number plus one to the virtual Increment, which either queues two
 * actions or runs one at once through the data engine. The layer readers share another Calculate,
 * which chooses Coming or Expense by the address's layer. The recalculation has the engine
 * recompute the attribute and returns an empty result.
 */
#include "functionals/outputs/out_engine_funcs.h"

#include "data/actions/action_lists.h"
#include "data/values/atom_paths.h"
#include "data/values/atom_values.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/actions/transact_actions.h"
#include "data/actions/value_actions.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"

namespace kr {

namespace {

// The set-atom-value action of the class for the record's attribute element and the number.
template <class T>
std::unique_ptr<T> SetNumberAction(const TOutCalcRecord& record, const TAtomFloat& number) {
  std::unique_ptr<T> action = TCustomTransactionAction::CreateDerived<T>();
  action->SetAttrPath(BuildAttrPath({record.Attr->IDA}, {record.Element}));
  action->SetRawValue(number.GetData(), static_cast<std::uint32_t>(number.GetDataSize()));
  return action;
}

std::unique_ptr<TAtomDataAddr> AddressCopy(const TOutCalcRecord& record) {
  return TAtomDataAddr::CopyDataAddr(record.Object->Addr.get());
}

}  // namespace

// --- Auto-increment ------------------------------------------------------------------------------

void TOutFunc_NumberAutoInc::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_CustomNumber::FillDecl(decl);
  decl.Caption = "Автоинкремент отсроченный";
  decl.Hint = "Выполняется после того, как действие завершено.";
  decl.SourceType = 15;
  decl.Shapes = 168;
}

// With 7 stored, the result refers to the 7 and a write session hands 8 to Increment. The result
// stands whether or not the increment can be made.
std::unique_ptr<TOutResult> TOutFunc_NumberAutoInc::Calculate(TOutCalcRecord& record) {
  std::unique_ptr<TOutResult> result = TOutResult::Borrowed(record.Source.get());
  TSessionContext* session = CurrentSessionContext();
  // Outside a write session the read has no side effect, and the number conversion below is not
  // reached.
  if (!session || !session->IsWriteSession()) return result;
  // Raises the class-check error for a source that is not a number.
  std::unique_ptr<TAtomFloat> next = TAtomFloat::CreateNum(ValToFloat(record.Source.get()) + 1);
  // The set action needs the object's address and the attribute's number, so without them the read
  // succeeds and nothing is incremented.
  if (!record.Object || !record.Object->Addr || !record.Attr) return result;
  Increment(*session, record, *next);
  return result;
}

void TOutFunc_NumberAutoInc::Increment(TSessionContext& session, TOutCalcRecord& record,
                                       const TAtomFloat& number) {
  // The set action built below carries a path but no object address. The address travels in this
  // action instead, so it has to be queued ahead of the set.
  auto current = TCustomTransactionAction::CreateDerived<TActionDObjSetCurrent>();
  current->SetObjAddr(AddressCopy(record));
  std::unique_ptr<TActionSetAtomValue> set = SetNumberAction<TActionSetAtomValue>(record, number);
  TSessionBlock* block = session.CurrentBlock();
  // Without a block there is no queue to join: both actions are destroyed here and the stored
  // number stays as it was.
  if (!block) return;
  // The follow-up actions of the action now executing; a read outside any action leaves the
  // increment to the block's pending actions, so that it still comes after the current work.
  if (block->ActionStack.TopList()) {
    block->ActionStack.AddToTop(std::move(current));
    block->ActionStack.AddToTop(std::move(set));
  } else {
    session.AddPendingAction(std::move(current));
    session.AddPendingAction(std::move(set));
  }
}

void TOutFunc_NumberAutoInc2::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_NumberAutoInc::FillDecl(decl);
  decl.Caption = "Автоинкремент";
  decl.Hint = "Выполняется сразу";
}

void TOutFunc_NumberAutoInc2::Increment(TSessionContext& session, TOutCalcRecord& record,
                                        const TAtomFloat& number) {
  if (!session.DataEngine) return;
  std::unique_ptr<TActionSetAtomValue2> set = SetNumberAction<TActionSetAtomValue2>(record, number);
  // This action class takes the object address itself, so no set-current action is needed before
  // it.
  set->SetObjAddr(AddressCopy(record));
  // The action is lent by reference and destroyed when this method returns; nothing is left in a
  // queue.
  session.DataEngine->ExecuteAction(*set, 1);
}

// --- Layers --------------------------------------------------------------------------------------

std::unique_ptr<TOutResult> TOutFunc_InterleavingCustom::Calculate(TOutCalcRecord& record) {
  const long double x = ValToFloat(record.Source.get());
  // An object without an address counts as layer 0, which passes the number unchanged.
  const std::uint32_t layer =
      record.Object && record.Object->Addr ? record.Object->Addr->GetIDE() : 0;
  // For 5, the signum reader gives 5 in layer 1 and -5 in layer 2, the coming reader 5 and 0, the
  // expense reader 0 and 5. In layer 3 each of them gives 5.
  const long double y = layer == 1 ? Coming(x) : layer == 2 ? Expense(x) : x;
  return TOutResult::Owned(ResultFromFloat(record, y));
}

namespace {

// Called after the base has filled the declaration, so these settings win over the inherited ones.
void FillLayerDecl(TOutFuncDecl& decl, std::string_view caption) {
  decl.Caption = caption;
  decl.Hint = caption;
  decl.SourceType = 15;
  decl.Shapes = 168;
  decl.WholeValue = 1;
}

}  // namespace

void TOutFunc_InterleavingSignum::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_InterleavingCustom::FillDecl(decl);
  FillLayerDecl(decl, "расслоение: +/-");
}

void TOutFunc_InterleavingOnlyComing::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_InterleavingCustom::FillDecl(decl);
  FillLayerDecl(decl, "расслоение: только приход");
}

void TOutFunc_InterleavingOnlyExpense::FillDecl(TOutFuncDecl& decl) const {
  TOutFunc_InterleavingCustom::FillDecl(decl);
  FillLayerDecl(decl, "расслоение: только расход");
}

// --- Recalculation -------------------------------------------------------------------------------

void TOutFunc_Recalc::FillDecl(TOutFuncDecl& decl) const {
  TAtomOutgoingFunc::FillDecl(decl);
  decl.Caption = "Пересчет";
  decl.Hint = "Исполняет пересчет значения атрибута";
  decl.SourceType = 1;
  decl.Shapes = 188;
  decl.WholeValue = 1;
}

std::unique_ptr<TOutResult> TOutFunc_Recalc::Calculate(TOutCalcRecord& record) {
  TSessionContext* session = CurrentSessionContext();
  // The session holds its engine under a more general type. If it is not a TDataEngine, the
  // recalculation is skipped and the reader still gets the same empty result.
  auto* engine = session ? dynamic_cast<TDataEngine*>(session->DataEngine) : nullptr;
  if (engine && record.Object && record.Attr)
    engine->RecalcAttr(*record.Object, *record.Attr, record.Element);
  return std::make_unique<TOutResult>();
}

}  // namespace kr
