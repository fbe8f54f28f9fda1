/*
 * The whole job runs inside CalcFull in a fixed order: read the twelve inputs, check the
 * attributes they name, delete the listed objects, then create one object per step. A failed
 * attribute check returns before the first deletion, so the list then stays as it was. All changes
 * go through actions executed on the engine one at a time. The writes that follow a creation go to
 * the session's current object, so each pass saves that object and puts it back afterwards.
 */
#include "functionals/inputs/in_func_date_loop.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "data/values/atom_dates.h"
#include "data/values/atom_paths.h"
#include "data/engine/data_engine.h"
#include "data/session/data_session.h"
#include "data/actions/object_actions.h"
#include "data/actions/om_actions.h"
#include "data/engine/om_readers.h"
#include "data/actions/value_actions.h"
#include "data/values/value_tree.h"
#include "foundation/base/errors.h"
#include "functionals/inputs/in_func_time.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"
#include "metadata/model/value_shapes.h"
#include "storage/base/exactness.h"

namespace kr {

namespace {

void Log(const char* text) {
  IncomingTimeFunctionalsLog().Write(std::string("TInFunc_DateLoop.Calc_Again: ") + text);
}

// The number an input holds; 0 when it holds none.
long double NumberOf(TCustomVal* value) {
  // Null, unset and atomless values all count as 0, so a blank step input is a step of 0 and a
  // blank UID names no attribute.
  TAtomValue* atom = value && !value->IsUnset() ? AtomOf(value) : nullptr;
  return atom ? atom->DoAsFloat() : 0;
}

// A number taken as a count, an element or a UID: its whole part, kept within 0 .. 2^31 - 1.
std::int32_t WholeOf(TCustomVal* value) {
  const long double x = std::trunc(NumberOf(value));
  // The negated test also catches NaN, which x <= 0 would let through. A value of 0.9 has already
  // been cut to 0 and ends here, while 3.9 goes on as 3.
  if (!(x > 0)) return 0;
  // The limit is applied before the cast because converting a floating value that does not fit the
  // integer type is undefined.
  return x >= std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max()
                                                       : static_cast<std::int32_t>(x);
}

// The attribute of the declaration whose UID is given; nil for 0, an unknown UID or an entity
// that is no attribute.
TAttr* AttrByUID(const TDeclaration* decl, std::int32_t uid) {
  // UIDs count from 1, so the last valid one equals the entity count.
  if (!decl || !decl->Entities || uid < 1 || uid > decl->Entities->GetCount()) return nullptr;
  return dynamic_cast<TAttr*>(decl->EntityByUID(uid));
}

// A derived action writing the atom into the current object's attribute element.
std::unique_ptr<TActionSetAtomValue> SetValueAction(const TAttr& attr, std::uint32_t element,
                                                    const TAtomValue& value) {
  // Only the atom's bytes and their size go into the action, not its type, so the caller must pass
  // an atom that fits the attribute.
  auto action = TCustomTransactionAction::CreateDerived<TActionSetAtomValue>();
  action->SetAttrPath(BuildAttrPath({attr.IDA}, {element}));
  action->SetRawValue(value.GetData(), static_cast<std::uint32_t>(value.GetDataSize()));
  return action;
}

}  // namespace

// The order of the AddInput calls gives the inputs their numbers 1 to 12. GetParamType and
// CalcFull use these numbers, so a new input may only go at the end.
void TInFunc_DateLoop::FillDecl(TInFuncDecl& decl) const {
  TAtomIncomingFunc::FillDecl(decl);
  SetInDeclTexts(decl, "цикл по дате", "Date Loop ", "", "цикл по дате", 11, shSingleSimple);
  const unsigned flags = ipChain3 | ipLink;
  for (const char* caption : {"Первая Дата", "Песледняя Дата", "шаг_лет", "шаг_месяцев",
                              "шаг_дней", "шаг_часов", "шаг_минут", "шаг_секунд"})
    AddInput(*decl.Params, caption, caption, flags);
  AddInput(*decl.Params, "UID атрибута ссылки (список)",
           "уникальный идентификатор атрибута, который будет заполнятся значениями в "
           "соответствии с циклом",
           flags);
  AddInput(*decl.Params, "Номер реляции ссылки",
           "Если целевой атрибут не массив, то нет необходимости указывать", flags);
  AddInput(*decl.Params, "UID атрибута цикла",
           "уникальный идентификатор атрибута в подмножестве, который будет заполнен значением "
           "переменной цикла",
           flags);
  AddInput(*decl.Params, "Элемент атрибута цикла", "", flags);
}

TType* TInFunc_DateLoop::GetParamType(int n, const TFuncPnt& point) const {
  switch (n) {
    case 1:
    case 2: return point.DeclaredType();
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8: return StandardTypeOf(point, 19 + n);  // "Годы" (22) .. "Секунды" (27)
    case 9:
    case 11: return StandardTypeOf(point, 18);
    case 10:
    case 12: return StandardTypeOf(point, 15);
    default: break;
  }
  return RaiseCaseOutOfRange("Param");
}

void TInFunc_DateLoop::CalcFull(TFullInExec& exec) {
  std::unique_ptr<TCustomVal> in[13];
  // Slot 0 stays empty so that subscripts equal input numbers.
  for (int n = 1; n <= 12; ++n) in[n] = GetParamValue(exec, n);
  const auto given = [&](int n) { return in[n] && !in[n]->IsUnset(); };
  const std::int32_t first = given(1) ? ValToDayNum(in[1].get()) : 0;
  const std::int32_t last = given(2) ? ValToDayNum(in[2].get()) : 0;
  const TDeclaration* decl = exec.Attr().Declaration;
  TStructVal& object = exec.ObjectValue();
  // The list is read and filled by its number in the object's own type.
  TAttr* list = object.MapAttr(AttrByUID(decl, WholeOf(in[9].get())));
  const auto relation = static_cast<std::uint32_t>(WholeOf(in[10].get()));
  TAttr* loopAttr = AttrByUID(decl, WholeOf(in[11].get()));
  const auto loopElement = static_cast<std::uint32_t>(WholeOf(in[12].get()));

  constexpr const char* kNoList = "необходим списковый атрибут, функционал не отрабатывает";
  if (!list || !list->IsList()) return Log(kNoList);
  TType* listed = list->ValueType();
  if (!listed || !listed->IsClass()) return Log("ожидался список класса");
  TType* loopType = loopAttr ? loopAttr->ValueType() : nullptr;
  // The loop attribute is optional: a UID that names none lets the run go on without writing
  // dates, and only a given attribute of an unfit type stops it.
  if (loopAttr && (!loopType || !loopType->ISA(exec.Attr().AType)))
    return Log("атрибут цикла несоответствующего типа");
  // The list's reverse attribute links a new object into the list; a list without one cannot be
  // filled.
  TAttr* back = list->Cached.OppositeAttr;
  if (!back) return Log(kNoList);

  TSessionContext* ctx = CurrentSessionContext();
  if (!ctx || !ctx->MakesOwnObjects()) return;
  TDataEngine& engine = exec.Point.Engine;

  // Every listed object is deleted, the actions all made first: deleting changes the list.
  std::vector<std::unique_ptr<TActionDObjDelete>> deletions;
  if (std::unique_ptr<TCustomVal> held = object.ReadAttr(list->IDA, relation)) {
    const int count = ListCount(*held);
    for (int i = 0; i < count; ++i) {
      TListItem item = ListElement(*held, i);
      auto* addr = dynamic_cast<TAtomDataAddr*>(item.Value.get());
      if (!addr || addr->IsUnset() || addr->GetObjectID() == 0) continue;
      auto deletion = TCustomTransactionAction::CreateDerived<TActionDObjDelete>();
      // The item owns its address and is gone after this pass, so the action gets a copy.
      deletion->SetObjAddr(TAtomDataAddr::CopyDataAddr(addr));
      deletions.push_back(std::move(deletion));
    }
  }
  for (auto& deletion : deletions) engine.ExecuteAction(*deletion, 1);

  // This test comes after the deletions: with a date missing, the old objects are gone and none
  // replace them.
  if (!given(1) || !given(2)) return;
  std::int64_t cur = DaySecondsToEventNum(first, 0);
  const std::int64_t end = DaySecondsToEventNum(last, 0);
  if (cur == 0 || end == 0) return;
  // Slot 0 is unused so that the index equals the exactness unit: unit 1 reads input 3 (years),
  // unit 6 reads input 8 (seconds).
  long double steps[7] = {};
  for (int unit = 1; unit <= 6; ++unit) steps[unit] = NumberOf(in[unit + 2].get());
  const std::unique_ptr<TAtomDataAddr> owner = TAtomDataAddr::CopyDataAddr(object.Addr.get());
  // From 1 January to 4 January with a step of one day, objects are made for the 1st, 2nd and 3rd.
  while (cur < end) {
    TEventRec event = SecondsToEventRec(cur);
    // Each unit shifts the result of the one before, years first: with steps of one month and one
    // day, 10 January becomes 10 February and then 11 February.
    for (int unit = 1; unit <= 6; ++unit)
      event = EventShiftReal(event, static_cast<TEventExactness>(unit), false, nullptr, steps[unit]);
    // The next date is known before anything is created, so a zero step makes no object at all.
    const std::int64_t next = EventToSeconds(event);
    // A step of zero, or one that moves back, would make objects without end.
    if (next <= cur) return Log("шаг цикла = 0, поэтому функционал не отрабатывает");

    TSessionBlock* block = ctx->CurrentBlock();
    std::unique_ptr<TStructVal> saved = block ? block->CurObject.CopyValue() : nullptr;
    try {
      // The creation must come first, since both writes below go to the object it makes current.
      auto create = TCustomTransactionAction::CreateDerived<TActionCreateNewObject>();
      create->SetObjClass(listed->IDT);
      engine.ExecuteAction(*create, 1);
      engine.ExecuteAction(*SetValueAction(*back, relation, *owner), 1);
      // Only the day is stored. With a step of 12 hours from 1 to 2 January, two objects are made
      // and both get 1 January.
      if (loopAttr)
        engine.ExecuteAction(
            *SetValueAction(*loopAttr, loopElement, *TAtomDate::CreateDay(EventNumToDayNum(cur))),
            1);
    } catch (...) {
      // The saved object belongs to the block it was read from, so it is not put into another one.
      if (ctx->CurrentBlock() == block) ctx->SetCurObject(std::move(saved));
      throw;
    }
    if (ctx->CurrentBlock() == block) ctx->SetCurObject(std::move(saved));
    cur = next;
  }
}

}  // namespace kr
