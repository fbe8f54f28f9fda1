/*
 * Makes and links objects under a control flag, reads inputs purely for the effect of reading
 * them, routes a value by a condition in both directions, and writes out facts about the session
 * and the metadata. The first of these is the heavy one: its calculation runs create and set
 * actions through the engine, gives the session its former current object back and queues a record
 * of its own counter. A thread-local list of the counters at work stops the changes sent back by
 * those actions from starting the same work again. The other functionals need no such state: they
 * store a result with SetNew or leave the old value with Keep.
 */
#include "functionals/inputs/in_func_system.h"

#include <algorithm>
#include <string>
#include <vector>

#include "data/session/builtin_users.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/actions/transact_errors.h"
#include "data/actions/value_actions.h"
#include "data/engine/value_iterators.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

namespace {

// A set-value action for the element of the attribute of the object at the address, carrying
// the atom's raw bytes; made as derived when a functional only queues it.
std::unique_ptr<TActionSetAtomValue2> SetValueAction(const TAtomDataAddr* addr, std::int32_t ida,
                                                     std::uint32_t element,
                                                     const TAtomValue* value, bool derived) {
  auto action = derived ? TCustomTransactionAction::CreateDerived<TActionSetAtomValue2>()
                        : std::make_unique<TActionSetAtomValue2>();
  // The address is copied, so a queued action does not hang on the object value it was made from.
  action->SetObjAddr(TAtomDataAddr::CopyDataAddr(addr));
  auto path = std::make_unique<TAtomPath>();
  // The path has a single step, the attribute id narrowed to 16 bits plus the element, so the
  // action reaches an attribute of the addressed object itself and nothing deeper.
  path->AddStepParts(static_cast<std::uint16_t>(ida), element, 0);
  action->SetAttrPath(std::move(path));
  // A null value travels as a null pointer with size 0.
  action->SetRawValue(value ? value->GetData() : nullptr,
                      value ? static_cast<std::uint32_t>(value->GetDataSize()) : 0);
  return action;
}

[[noreturn]] void RaiseUnforeseen() {
  RaiseError("TInFunc_RefAutofill.Calc_Again: Непредусмотренная ситуация");
}

// The counters of this thread that are making and linking an object. A wave that the new
// object or its link sends back to the same counter keeps it, so that one run makes one object
// however the declaration routes the change back.
struct TFillingCounter {
  // Together with the two fields below this identifies one counter, so the same attribute of
  // another object, or another element of it, can still fill while this one is at work.
  TObjId Object;
  std::int32_t IDA;
  std::uint32_t Element;
  bool operator==(const TFillingCounter&) const = default;
};
// Each thread has its own list, so a returning change is recognised only on the thread that
// started the run. It works as a stack: the last entry belongs to the innermost run.
thread_local std::vector<TFillingCounter> tFilling;

// Keeps a counter listed for the lifetime of the scope. The destructor removes it also when
// creating or linking throws; otherwise that counter would stay blocked on this thread. Removal
// takes the last entry, so scopes have to end in the reverse order of their start, as nested
// locals do, and a copy would remove an entry twice.
class TFillingScope {
 public:
  explicit TFillingScope(const TFillingCounter& counter) { tFilling.push_back(counter); }
  ~TFillingScope() { tFilling.pop_back(); }
  TFillingScope(const TFillingScope&) = delete;
  TFillingScope& operator=(const TFillingScope&) = delete;
};

}  // namespace

// --- TInFunc_RefAutoFill --------------------------------------------------------------------

void TInFunc_RefAutoFill::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Заполнение ссылочного значения по флагу", "[ ] -> Val", "list:new",
                 "Когда значение управляющей логики становится равным True, то создается новый "
                 "объект и ссылка на енго помещается в целевой атрибут.",
                 15, 168);
  // Inputs are numbered by the order of these calls, and GetParamType, Execute and CalcFull
  // address them by number, so the order cannot change alone.
  AddInput(*decl.Params, "Целевой атрибут", "Целевой атрибут", ipChain3 | ipChain4 | ipLink)
      ->ExtraFlag = 1;
  AddInput(*decl.Params, "Флаг управления", "Флаг управления", 0);
  AddInput(*decl.Params, "Блокировать отработку", "Блокировать отработку", 0);
}

TType* TInFunc_RefAutoFill::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
      return StandardTypeOf(point, 31);
    case 2:
    case 3:
      return StandardTypeOf(point, 4);
    default:
      return RaiseCaseOutOfRange("Param");
  }
}

std::uint8_t TInFunc_RefAutoFill::GetParamShapes(int n, const TFuncPnt& point) const {
  return n == 1 ? 184 : TAtomIncomingFunc::GetParamShapes(n, point);
}

// The impulse's input is asked for only outside a full calculation; a full one goes on to
// CalcFull, which reads the blocking input itself.
void TInFunc_RefAutoFill::Execute(TFullInExec& exec, int mode) {
  if (mode != imFull && ImpulseInput(exec) == 3)
    Keep(exec);
  else
    CalcFull(exec);
}

// Goes through the reasons to do nothing first, each ending in Keep, and reads the flag only when
// the target can still take an object. Then it creates the object, links it and raises the counter
// by one.
void TInFunc_RefAutoFill::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> blocked = GetParamValue(exec, 3);
  TSessionContext* ctx = CurrentSessionContext();
  if (ValToBool(blocked.get()) || !ctx || !ctx->MakesOwnObjects())
    return Keep(exec);
  TStructVal& object = exec.ObjectValue();
  std::uint32_t element = 0;
  TAttr* target = object.MapAttr(
      FindParamFarAttr(exec.Attr(), exec.FuncKind, 1, exec.Element(), element));
  if (!target) return Keep(exec);
  // A target that already carries a modifier is left alone, whether single or a list. A stored
  // value stops only a single reference; a list may grow with every run.
  const std::uint8_t state = object.GetAttrState(target->IDA, element);
  if (state == kDataStateModifier || (target->IsSingle() && state == kDataStateValue))
    return Keep(exec);
  std::unique_ptr<TCustomVal> flag = GetParamValue(exec, 2);
  if (!ValToBool(flag.get())) return Keep(exec);
  TCustomVal* counter = Current(exec);
  // For a single reference a counter with a value means it was filled before, so clearing the
  // reference later does not bring a second object.
  if (target->IsSingle() && !TCustomVal::IsEmpty(counter)) return Keep(exec);
  const long double count = ValToFloat(counter);
  const TFillingCounter running{object.Addr ? object.Addr->GetObjectID() : 0, exec.Attr().IDA,
                                exec.Element()};
  // This test has to precede the scope below: once listed, the counter would find itself and never
  // do the work.
  if (std::find(tFilling.begin(), tFilling.end(), running) != tFilling.end()) return Keep(exec);
  TFillingScope filling(running);

  // The new object becomes the session's current one; the current object is given back even
  // when the creation fails.
  TDataEngine& engine = exec.Point.Engine;
  TSessionBlock* block = ctx->CurrentBlock();
  std::unique_ptr<TStructVal> saved = block ? block->CurObject.CopyValue() : nullptr;
  TActionCreateNewObject create;
  create.SetObjClass(target->ValueType() ? target->ValueType()->IDT : 0);
  try {
    engine.ExecuteAction(create, 1);
  } catch (...) {
    // The saved object goes back only while the block it was taken from is still the current one;
    // otherwise it would land in a different block.
    if (ctx->CurrentBlock() == block) ctx->SetCurObject(std::move(saved));
    throw;
  }
  if (ctx->CurrentBlock() == block) ctx->SetCurObject(std::move(saved));
  std::unique_ptr<TAtomDataAddr> created = TAtomDataAddr::CreateID(create.ObjID);

  // The link: a single reference takes the new object; a list gets it through the relation, the
  // new object's reverse reference naming this one.
  TAttr* back = target->Cached.OppositeAttr;
  if (target->IsSingle()) {
    // The linking actions run while the counter is still listed in tFilling, so a change they send
    // back to it ends in Keep.
    engine.ExecuteAction(*SetValueAction(object.Addr.get(), target->IDA, element, created.get(),
                                         false),
                         1);
  } else if (target->IsList() && back) {
    engine.ExecuteAction(*SetValueAction(created.get(), back->IDA, 0, object.Addr.get(), false),
                         1);
  } else {
    // A target that is neither single nor a list with a reverse reference cannot be linked; the
    // counter keeps its value and the exception ends the calculation.
    Keep(exec);
    RaiseUnforeseen();
  }

  // The count was read before any action ran, so nothing the actions set off alters it: a counter
  // of 4 becomes 5.
  std::unique_ptr<TCustomVal> result = ResultFromFloat(exec.Point, count + 1);
  // The counter's new value is also recorded as a derived action after the running one; a
  // failure to queue it leaves the calculation as it is.
  try {
    engine.QueueAction(SetValueAction(object.Addr.get(), exec.Attr().IDA, exec.Element(),
                                      AtomOf(result.get()), true));
  } catch (const std::exception&) {
  }
  // Comes last because it moves the result away, while the queued action above still takes its
  // atom from it.
  SetNew(exec, std::move(result));
}

// --- TInFunc_Sequence -----------------------------------------------------------------------

void TInFunc_Sequence::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "Последовательный вызов источников", "Sequence", "create_peer_to_peer",
                 "Последовательно опрашиваются входные параметры", 15, 168);
  // The captions are the input numbers themselves; the bound of this loop has to match the one in
  // CalcFull.
  for (int n = 1; n <= 5; ++n)
    AddInput(*decl.Params, std::to_string(n), "", ipSeveral | ipChain3 | ipChain4 | ipLink);
}

TType* TInFunc_Sequence::GetParamType(int, const TFuncPnt& point) const {
  return StandardTypeOf(point, 1);
}

void TInFunc_Sequence::Execute(TFullInExec& exec, int mode) {
  if (mode == imFull)
    CalcFull(exec);
  else
    Keep(exec);
}

void TInFunc_Sequence::CalcFull(TFullInExec& exec) {
  // The value is settled before any input is read. The values returned by the loop below are
  // dropped, since asking for them is the whole effect.
  Keep(exec);
  for (int n = 1; n <= 5; ++n) GetParamValue(exec, n);
}

// --- TInFunc_OdnoIliDrugoe ------------------------------------------------------------------

void TInFunc_OdnoIliDrugoe::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const char* caption = "Выбор по логике (Одно или другое)";
  SetInDeclTexts(decl, caption, "Или", "func_case", caption, 1, 168);
  AddInput(*decl.Params, "Значение, если ДА", "если ДА", ipChain3 | ipLink | ipReverse);
  AddInput(*decl.Params, "Значение, если НЕТ", "если НЕТ", ipChain3 | ipLink | ipReverse);
  AddInput(*decl.Params, "Условие", "Да - брать первое значение, Нет - второе",
           ipChain3 | ipLink);
}

// Both choices have the attribute's own value type, so Execute can store the chosen value as it
// comes.
TType* TInFunc_OdnoIliDrugoe::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2:
      return point.ValueType();
    case 3:
      return StandardTypeOf(point, 4);
    default:
      return RaiseCaseOutOfRange("Param");
  }
}

void TInFunc_OdnoIliDrugoe::Execute(TFullInExec& exec, int) {
  // The condition is read first and then just the chosen input; the other one is not asked for its
  // value.
  std::unique_ptr<TCustomVal> condition = GetParamValue(exec, 3);
  SetNew(exec, GetParamValue(exec, ValToBool(condition.get()) ? 1 : 2));
}

std::unique_ptr<TCustomVal> TInFunc_OdnoIliDrugoe::CalcReverse(TInReverseRec& record) {
  std::unique_ptr<TCustomVal> condition = GetParamValueForReverse(record, 3);
  const bool first = ValToBool(condition.get());
  // Decides as Execute does: with a true condition a write through input 1 passes and one through
  // input 2 is refused, the error naming the element, the attribute and the object.
  if (record.Param != (first ? 1 : 2)) {
    TModifyCustom& point = record.Point;
    throw ETransactError("Нет возможности ввести значение.", false,
                         static_cast<std::int32_t>(point.Element), &point.Attr,
                         TAtomValue::Copy(point.Object.Addr.get()));
  }
  return TCustomVal::Copy(record.Point.GetModifier().CurrentValue(), true);
}

// --- TInFunc_Info ---------------------------------------------------------------------------

void TInFunc_Info::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const char* caption = "Информация о системе";
  SetInDeclTexts(decl, caption, caption, "res>info", caption, 10, 168);
}

void TInFunc_Info::Execute(TFullInExec& exec, int) {
  std::string text;
  const auto line = [&](const char* label, const std::string& value) {
    text += label + value + "\r\n";
  };
  // Without a declaration, a session or an open state the affected lines remain, with an empty
  // text or 0, so the number of lines stays the same.
  TDeclaration* decl = exec.Attr().Declaration;
  line("UID задачи: ", decl ? decl->GUID : std::string());
  line("Номер метаданных в задаче: ", std::to_string(decl ? decl->AlterationCount : 0));
  line("Последнее изменение: ", decl ? decl->AlterationDate : std::string());
  line("UID метаданных: ", decl ? decl->Version : std::string());
  line("Конструктор: ", std::to_string(decl ? decl->StructureVersion : 0));
  TSessionContext* ctx = CurrentSessionContext();
  TState2* state = ctx ? ctx->GetOpenState() : nullptr;
  line("Объектов данных: ", std::to_string(state ? state->GetObjIdBound() : 0));
  line("Состояние данных: ", std::to_string(state ? state->GetDBVersion() : 0));
  line("Версия данных в задаче: ", std::to_string(exec.Point.Engine.ReadDataVersion()));
  SetNew(exec, ResultFromStr(exec.Point, text));
}

// --- TInFunc_CurrentUserLogin ---------------------------------------------------------------

void TInFunc_CurrentUserLogin::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  const char* caption = "Login текущего пользователя";
  SetInDeclTexts(decl, caption, caption, "accessuser", caption, 10, 168);
}

void TInFunc_CurrentUserLogin::Execute(TFullInExec& exec, int) {
  TSessionContext* ctx = CurrentSessionContext();
  // Without a session the user id 0 is looked up.
  SetNew(exec, ResultFromStr(exec.Point, UserLoginByID(ctx ? ctx->User : 0)));
}

}  // namespace kr
