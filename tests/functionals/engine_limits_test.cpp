// The limit functionals refusing writes through the data engine: the refusal texts, the
// condition checks when a limit's own input changes, re-execution that only logs, and the object
// lock that watches every modification of its object.
#include <gtest/gtest.h>

#include "data/actions/transact_errors.h"
#include "functionals/inputs/in_limits.h"
#include "support/text_print.h"

#include "func_engine_fixture.h"

namespace kr {
namespace {

using test::FuncEngineTest;
using test::TFuncModel;

// The message of the refusal a write raises; "" when it passes.
template <class Write>
std::string Refusal(Write write) {
  try {
    write();
  } catch (const ETransactError& e) {
    return e.MessageText();
  }
  return "";
}

TEST_F(FuncEngineTest, ANumberNotBelowZero) {
  TFuncModel model;
  TAttr* sum = model.Attr("Сумма", 15);
  model.Close();
  model.Bind(sum, "TInLimit_NumMoreEqualZero");
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  struct {
    long double Value;
    const char* Refusal;
  } const cases[] = {
      {0, ""},
      {12.5, ""},
      {-0.5, "Нарушение ограничения значения: Значение должно быть > 0, текущее значение = -0,50"},
      {-1234.567, "Нарушение ограничения значения: Значение должно быть > 0, текущее значение = "
                  "-1234,57"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.Value));
    EXPECT_TEXT_EQ(c.Refusal, Refusal([&] { Num(doc, sum, c.Value); }));
  }
  EXPECT_TEXT_EQ("12,5", Read(doc, sum));
  // An empty value counts as 0.
  EXPECT_TEXT_EQ("", Refusal([&] { SetAtom(doc, sum, nullptr); }));
  // While stored transactions run again the refusal is only logged.
  test::TTestLog log;
  log.Open();
  Ctx->Reexecution = 1;
  EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, sum, -3); }));
  EXPECT_TEXT_EQ("-3", Read(doc, sum));
  const std::vector<std::string> lines = log.Lines("omDataEngine");
  ASSERT_FALSE(lines.empty());
  EXPECT_TEXT_EQ(
      "Нарушение ограничения значения: Значение должно быть > 0, текущее значение = -3,00",
      lines.back());
}

TEST_F(FuncEngineTest, ANumberInAnInterval) {
  TFuncModel model;
  TAttr* min = model.Attr("Мин", 14);
  TAttr* max = model.Attr("Макс", 14);
  TAttr* text = model.Attr("Текст", 10);
  TAttr* mark = model.Attr("Оценка", 15);
  TAttr* bare = model.Attr("Без границ", 15);
  model.Close();
  model.Bind(mark, "TInLimit_NumInterval");
  model.Feed(min, mark, 1, fkLimit);
  model.Feed(max, mark, 2, fkLimit);
  model.Feed(text, mark, 3, fkLimit);
  model.Bind(bare, "TInLimit_NumInterval");
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  Num(doc, min, 1);
  Num(doc, max, 5);
  // The user's text is no format: its "%" reaches the message as it stands.
  Set(doc, text, "Оценка 100%d:");
  const std::string tail = " Значение должно быть больше 1,00 и меньше 5,00, текущее значение = ";
  struct {
    long double Value;
    std::string Refusal;
  } const cases[] = {
      {1, ""},
      {5, ""},
      {3.3, ""},
      {5.01, "Нарушение ограничения значения: Оценка 100%d:" + tail + "5,01"},
      {0.99, "Нарушение ограничения значения: Оценка 100%d:" + tail + "0,99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<double>(c.Value));
    EXPECT_TEXT_EQ(c.Refusal, Refusal([&] { Num(doc, mark, c.Value); }));
  }
  // A change of a bound leaves the stored value alone: no rule is defined for it.
  EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, max, 2); }));
  EXPECT_TEXT_EQ("3,3", Read(doc, mark));
  // Without sources on the bounds only 0 passes.
  EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, bare, 0); }));
  EXPECT_TEXT_EQ(
      "Нарушение ограничения значения:  Значение должно быть больше 0,00 и меньше 0,00, текущее "
      "значение = 1,00",
      Refusal([&] { Num(doc, bare, 1); }));
}

TEST_F(FuncEngineTest, AChangeNeedsThePermission) {
  TFuncModel model;
  TAttr* allowed = model.Attr("Можно", 4);
  TAttr* text1 = model.Attr("Т1", 10);
  TAttr* text2 = model.Attr("Т2", 10);
  TAttr* field = model.Attr("Поле", 10);
  TAttr* free = model.Attr("Свободное", 10);
  model.Close();
  model.Bind(field, "TInLimit_ChangePermission");
  model.Feed(allowed, field, 1, fkLimit);
  model.Feed(text1, field, 2, fkLimit);
  model.Feed(text2, field, 2, fkLimit);
  model.Bind(free, "TInLimit_ChangePermission");
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  Set(doc, text1, "нельзя, ");
  Set(doc, text2, "поле закрыто");
  // No permission written: every write passes.
  EXPECT_TEXT_EQ("", Refusal([&] { Set(doc, field, "а"); }));
  Bool(doc, allowed, false);
  EXPECT_TEXT_EQ("", Refusal([&] { Set(doc, field, "а"); }));  // the same value again
  EXPECT_TEXT_EQ("Нарушение ограничения значения: нельзя, поле закрыто",
                 Refusal([&] { Set(doc, field, "б"); }));
  EXPECT_TEXT_EQ("а", Read(doc, field));
  Bool(doc, allowed, true);
  EXPECT_TEXT_EQ("", Refusal([&] { Set(doc, field, "б"); }));
  // Without any source the limit never refuses.
  EXPECT_TEXT_EQ("", Refusal([&] { Set(doc, free, "в"); }));
  EXPECT_TEXT_EQ("", Refusal([&] { Set(doc, free, "г"); }));
}

TEST_F(FuncEngineTest, AValueComparedWithASecondOne) {
  TFuncModel model;
  TAttr* text = model.Attr("Текст", 10);
  TAttr* op = model.Attr("Операция", 6);
  TAttr* second = model.Attr("Б", 14);
  TAttr* value = model.Attr("А", 14);
  model.Close();
  model.Bind(value, "TInLimit_RelativeControl");
  model.Feed(text, value, 1, fkLimit);
  model.Feed(op, value, 2, fkLimit);
  model.Feed(second, value, 3, fkLimit);
  model.Finish();
  Start(model);
  TStructVal& doc = New();
  Set(doc, text, "А вне границы");
  Num(doc, second, 3);
  const std::string refused = "Нарушение ограничения значения: А вне границы";
  // No operation: never refused.
  EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, value, 100); }));
  struct {
    std::uint8_t Op;
    long double A;
    bool Refused;
  } const cases[] = {
      {0, 3, false},      {0, 4, true},  // code 0 is equality
      {coMore, 5, false}, {coMore, 3, true},   {coMoreEqual, 3, false}, {coLess, 2, false},
      {coLess, 3, true},  {coLessEqual, 2, false}, {coNotEqual, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Op) + " " + std::to_string(static_cast<double>(c.A)));
    // A changed operation is checked against the stored value: only logged while replayed.
    Ctx->Reexecution = 1;
    Op(doc, op, c.Op);
    Ctx->Reexecution = 0;
    EXPECT_TEXT_EQ(c.Refused ? refused : "", Refusal([&] { Num(doc, value, c.A); }));
  }
  // An unset value always passes.
  EXPECT_TEXT_EQ("", Refusal([&] { SetAtom(doc, value, nullptr); }));
  // The condition: B changing under a stored A is checked against it.
  Ctx->Reexecution = 1;
  Op(doc, op, coMore);
  Ctx->Reexecution = 0;
  Num(doc, value, 5);
  EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, second, 4); }));
  // Refused inside the change of Б: the session's block is spoilt and this object is left.
  EXPECT_TEXT_EQ(refused, Refusal([&] { Num(doc, second, 6); }));
}

// The number of elements of a list fed by А, Б and В.
TEST_F(FuncEngineTest, TheCountOfAListsElements) {
  TFuncModel model;
  TAttr* text = model.Attr("Текст", 10);
  TAttr* active = model.Attr("Вкл", 4);
  TAttr* max = model.Attr("Макс", 14);
  std::vector<TAttr*> sources = {model.Attr("А", 14), model.Attr("Б", 14), model.Attr("В", 14)};
  TAttr* list = model.Attr("Список", 14, PhysOuterList);
  model.Close();
  model.Bind(list, "TInFunc_ListOfValues");
  for (TAttr* source : sources) model.Feed(source, list, 1);
  model.Bind(list, "TInLimit_ListCount");
  model.Feed(text, list, 1, fkLimit);
  model.Feed(active, list, 2, fkLimit);
  model.Feed(max, list, 3, fkLimit);
  model.Finish();
  Start(model);
  const std::string refused = "Нарушение ограничения значения: много";
  // A refusal raised inside the change of a source spoils the session's block for the object
  // written, so every case ends with its refusal on an object of its own.
  const auto fresh = [&]() -> TStructVal& {
    TStructVal& doc = New();
    Set(doc, text, "много");
    return doc;
  };
  {
    // Without a maximum only an empty list is allowed.
    TStructVal& doc = fresh();
    EXPECT_TEXT_EQ(refused, Refusal([&] { Num(doc, sources[0], 1); }));
  }
  {
    // 2.9 allows two elements.
    TStructVal& doc = fresh();
    EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, max, 2.9); }));
    EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, sources[0], 1); }));
    EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, sources[1], 2); }));
    EXPECT_TEXT_EQ(refused, Refusal([&] { Num(doc, sources[2], 3); }));
  }
  for (const bool raised : {false, true}) {
    // Switched off it allows any count; switched on again, the stored list is checked.
    TStructVal& doc = fresh();
    Num(doc, max, 2);
    Bool(doc, active, false);
    for (int n = 0; n < 3; ++n)
      EXPECT_TEXT_EQ("", Refusal([&] { Num(doc, sources[n], n + 1); }));
    if (raised) Num(doc, max, 3);
    EXPECT_TEXT_EQ(raised ? "" : refused, Refusal([&] { Bool(doc, active, true); }));
  }
}

// The lock of an object: Заперт is the bound flag, written here while stored transactions run
// again (a plain write into it is always refused).
class ObjectLockTest : public FuncEngineTest {
 protected:
  // Binds the lock with the given number of sources on input 2.
  void Build(int controls) {
    reason = model.Attr("Причина", 10);
    for (int n = 0; n < controls; ++n) control.push_back(model.Attr("Контроль" + std::to_string(n), 4));
    locked = model.Attr("Заперт", 4);
    name = model.Attr("Имя", 10);
    model.Close();
    model.Bind(locked, "TInLimit_FixObjectModify");
    model.Feed(reason, locked, 1, fkLimit);
    for (TAttr* source : control) model.Feed(source, locked, 2, fkLimit);
    model.Finish();
    Start(model);
    doc = &New();
  }
  // Writes while stored transactions run again, where refusals are only logged.
  template <class Write>
  void Replayed(Write write) {
    Ctx->Reexecution = 1;
    write();
    Ctx->Reexecution = 0;
  }

  TFuncModel model;
  TAttr *reason = nullptr, *locked = nullptr, *name = nullptr;
  std::vector<TAttr*> control;
  TStructVal* doc = nullptr;
};

TEST_F(ObjectLockTest, ALockedObjectRefusesEveryChange) {
  Build(2);
  EXPECT_TEXT_EQ("", Refusal([&] { Set(*doc, name, "до"); }));
  // A value written into the flag itself, or into an input of the lock, is always refused with
  // input 1's text.
  Replayed([&] { Set(*doc, reason, "Объект заперт"); });
  EXPECT_TEXT_EQ("Нарушение ограничения значения: Объект заперт",
                 Refusal([&] { Bool(*doc, control[0], true); }));
  EXPECT_TEXT_EQ("Нарушение ограничения значения: Объект заперт",
                 Refusal([&] { Bool(*doc, locked, true); }));
  Replayed([&] {
    Bool(*doc, locked, true);
    for (TAttr* source : control) Bool(*doc, source, true);
  });
  EXPECT_TEXT_EQ("Объект заперт", Refusal([&] { Set(*doc, name, "после"); }));
  EXPECT_TEXT_EQ("до", Read(*doc, name));
  // The type and the object itself stay changeable: asked for them, the lock passes.
  auto* lock = dynamic_cast<TInLimit_FixObjectModify*>(locked->LimitFunc.get());
  ASSERT_NE(nullptr, lock);
  TModify bound(*Engine, *doc, *locked, 0, false);
  for (TAttr* attr : {model.doc->TypeAttr(), model.doc->SelfAttr(), name}) {
    TModify modified(*Engine, *doc, *attr, 0, false);
    Ctx->CurrentModification = &modified;
    if (attr == name)
      EXPECT_THROW_MSG(lock->CheckModify(bound), ETransactError, "Объект заперт");
    else
      EXPECT_NO_THROW(lock->CheckModify(bound)) << attr->IDA;
    Ctx->CurrentModification = nullptr;
  }
  // Re-executed, the change only logs the lock and goes through.
  {
    test::TTestLog log;
    log.Open();
    Replayed([&] { Set(*doc, name, "повтор"); });
    const std::vector<std::string> lines = log.Lines("omInFuncSimplest");
    ASSERT_FALSE(lines.empty());
    EXPECT_TEXT_EQ("Ограничение обнаружено, но проигнорировано: Объект заперт", lines.back());
  }
  EXPECT_TEXT_EQ("повтор", Read(*doc, name));
  // One of the two controls false: no lock.
  Replayed([&] { Bool(*doc, control[1], false); });
  EXPECT_TEXT_EQ("", Refusal([&] { Set(*doc, name, "снова"); }));
  // The flag false: no lock.
  Replayed([&] {
    Bool(*doc, control[1], true);
    Bool(*doc, locked, false);
  });
  EXPECT_TEXT_EQ("", Refusal([&] { Set(*doc, name, "опять"); }));
}

TEST_F(ObjectLockTest, WithoutAControlSourceNothingIsLocked) {
  Build(0);
  Replayed([&] { Bool(*doc, locked, true); });
  EXPECT_TEXT_EQ("", Refusal([&] { Set(*doc, name, "можно"); }));
  EXPECT_TEXT_EQ("можно", Read(*doc, name));
}

TEST_F(ObjectLockTest, TheDefaultTextOfTheLock) {
  reason = nullptr;
  control.push_back(model.Attr("Контроль", 4));
  locked = model.Attr("Заперт", 4);
  name = model.Attr("Имя", 10);
  model.Close();
  model.Bind(locked, "TInLimit_FixObjectModify");
  model.Feed(control[0], locked, 2, fkLimit);
  model.Finish();
  Start(model);
  doc = &New();
  Replayed([&] {
    Bool(*doc, locked, true);
    Bool(*doc, control[0], true);
  });
  EXPECT_TEXT_EQ("Модификация запрещена", Refusal([&] { Set(*doc, name, "нет"); }));
}

}  // namespace
}  // namespace kr
