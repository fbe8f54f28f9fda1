// The declarations of the date and time functionals as the registry holds them: what the designer
// shows, which classes it no longer offers, and the inputs the socket checks read.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "functionals/registry/func_classes.h"
#include "functionals/registry/func_manager.h"
#include "functionals/in_decl_support.h"
#include "support/text_print.h"
#include "test_funcs.h"

namespace kr {
namespace {

using test::FlagsOf;

// Finds the declaration by class name in text form, so the tables below can name a class by a
// string and need no C++ type for each row.
const TInFuncDecl& TimeDeclOf(const char* className) { return test::InDeclOf(className); }

// Shared by two checks: one class holds this hint as it is, another holds it after a prefix. The
// neighbouring literals join into one string, so the blank at the end of a piece is part of the
// hint and must stay.
constexpr const char* kShiftHint =
    "Умеет смещать дату, время, событие, число и их интервалы. Доступен реверс в любой из "
    "параметров. Если смещается число, то секундам соответствуют единицы, минутам - десятки, "
    "часам - сотни и т.д.";

// Each row states what holds for the whole declaration and then looks at one chosen input. A class
// may stand in several rows to look at more of its inputs: TInFunc_DateLoop appears three times,
// for inputs 2, 10 and 12.
TEST(TimeFuncDecls, CaptionsTypesShapesAndInputs) {
  struct {
    const char* Class;
    const char* Caption;
    const char* ShortCaption;
    const char* Icon;
    int FixedType;
    int Shapes;
    // Compared with the prototype's IsHidden(), not with a field of the declaration.
    bool Hidden;
    int Inputs;
    // Counted from 1 and at most Inputs: the first row has 7 inputs and looks at number 7, the
    // last one.
    int Input;  // an input to look at
    const char* InputCaption;
    // Kept apart from the caption because the two can differ: the distance rows expect an empty
    // hint, and input 10 of the date loop a sentence of its own.
    const char* InputHint;
    // The letters in the order FlagsOf appends them, S 3 4 L R. "3L" therefore means ChainOption3
    // and ActiveLink set and the other three clear; "L3" could not match.
    const char* InputFlags;
  } const cases[] = {
      {"TInFunc_EventShiftCustom", "Смещение значения (дата, время, событие, числа)", "Shift",
       "right", 0, 172, false, 7, 7, "смещение на секунды", "смещение на секунды", "R"},
      {"TInFunc_DataShift", "Смещение значения (дата, время, событие, числа)", "Shift", "right", 0,
       172, true, 7, 1, "Смещаемое значение", "Смещаемое значение", "R"},
      {"TInFunc_TimeShift", "Смещение значения (дата, время, событие, числа)", "Shift", "right", 0,
       172, true, 7, 2, "смещение на года", "смещение на года", "R"},
      {"TInFunc_EventShift", "Смещение значения (дата, время, событие, числа)", "Shift", "right",
       0, 172, true, 7, 4, "смещение на дни", "смещение на дни", "R"},
      {"TInFunc_EventAssemblyCustom", "Сборка значения (дата, время, событие)", "E<=", "new", 13,
       168, false, 9, 9, "секунда", "секунда", "R"},
      {"TInFunc_TimeAssembly", "Сборка значения (дата, время, событие)", "E<=", "new", 13, 168,
       true, 9, 1, "событие", "событие", "R"},
      {"TInFunc_EventAssembly", "Сборка значения (дата, время, событие)", "E<=", "new", 13, 168,
       true, 9, 3, "время", "время", "R"},
      {"TInFunc_DataAssembly", "Сборка значения (дата, время, событие)", "E<=", "new", 13, 168,
       true, 4, 4, "дни", "дни", "R"},
      {"TInFunc_DataRange", "Расстояние меджу датами", "|-E-| ", "create_peer_to_peer", 20, 168,
       false, 2, 1, "Первое значение", "", "R"},
      {"TInFunc_TimeRange", "Расстояние меджу временами", "|-E-| ", "create_peer_to_peer", 20,
       168, false, 2, 2, "Второе значение", "", "R"},
      {"TInFunc_EventRange", "Расстояние меджу событиями", "|-E-| ", "create_peer_to_peer", 20,
       168, false, 2, 2, "Второе значение", "", "R"},
      {"TInFunc_DateDiscreteLimitLow", "Нижний предел дискрета даты", "LowDiscrete", "down", 11,
       168, false, 1, 1, "Дата", "Дата", "3L"},
      {"TInFunc_DateDiscreteLimitHigh", "Верхний предел дискрета даты", "HighDiscrete", "up", 11,
       168, false, 1, 1, "Дата", "Дата", "3L"},
      {"TInFunc_TimeDiscreteLimitLow", "взятие нижнего предела дискрета времени",
       "LowTimeDiscrete", "down", 12, 168, false, 1, 1, "Время", "Время", "3L"},
      {"TInFunc_TimeDiscreteLimitHigh", "взятие верхнего предела дискрета времени",
       "HighTimeDiscrete", "up", 12, 168, false, 1, 1, "Время", "Время", "3L"},
      {"TInFunc_EventDiscreteLimitLow", "взятие нижнего предела дискрета события",
       "LowEventDiscrete", "down", 13, 168, false, 1, 1, "Событие", "Событие", "3L"},
      {"TInFunc_EventDiscreteLimitHigh", "взятие верхнего предела дискрета события",
       "HighEventDiscrete", "up", 13, 168, false, 1, 1, "Событие", "Событие", "3L"},
      {"TInFunc_DateLoop", "цикл по дате", "Date Loop ", "", 11, 168, true, 12, 2,
       "Песледняя Дата", "Песледняя Дата", "3L"},
      {"TInFunc_DateLoop", "цикл по дате", "Date Loop ", "", 11, 168, true, 12, 10,
       "Номер реляции ссылки", "Если целевой атрибут не массив, то нет необходимости указывать",
       "3L"},
      {"TInFunc_DateLoop", "цикл по дате", "Date Loop ", "", 11, 168, true, 12, 12,
       "Элемент атрибута цикла", "", "3L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class);
    const TInFuncDecl& decl = TimeDeclOf(c.Class);
    EXPECT_TEXT_EQ(c.Caption, decl.Caption);
    EXPECT_TEXT_EQ(c.ShortCaption, decl.ShortCaption);
    EXPECT_TEXT_EQ(c.Icon, decl.IconKey);
    EXPECT_EQ(c.FixedType, decl.FixedType);
    EXPECT_EQ(c.Shapes, decl.Shapes);
    // An ASSERT, since the next line dereferences the prototype. A failure here ends the whole
    // test, so the rows after it are not checked.
    ASSERT_NE(nullptr, decl.Prototype());
    EXPECT_EQ(c.Hidden, decl.Prototype()->IsHidden());
    // The count is settled before GetParam, so a declaration with fewer inputs than expected stops
    // here and is not asked for an input it lacks.
    ASSERT_EQ(c.Inputs, decl.Params->Count());
    const TInParam& param = *decl.Params->GetParam(c.Input);
    EXPECT_TEXT_EQ(c.InputCaption, param.Caption);
    EXPECT_TEXT_EQ(c.InputHint, param.Hint);
    // Compares the whole string, so a flag set in excess fails just as a missing one does.
    EXPECT_EQ(std::string(c.InputFlags), FlagsOf(param));
  }
}

// Compares the hints letter by letter, unusual wording included; a corrected text in a declaration
// needs the same change here.
TEST(TimeFuncDecls, TheHintsAsStored) {
  EXPECT_TEXT_EQ(kShiftHint, TimeDeclOf("TInFunc_EventShiftCustom").Hint);
  // The prefix is made a std::string first because two character pointers cannot be joined with +.
  // The table above expects this class to be hidden, while the class with the plain hint is shown.
  EXPECT_TEXT_EQ(std::string("Устарел, но работает! ") + kShiftHint, TimeDeclOf("TInFunc_TimeShift").Hint);
  EXPECT_TEXT_EQ("сборка значения: время, дата, событие", TimeDeclOf("TInFunc_DataAssembly").Hint);
  EXPECT_TEXT_EQ("Вычисляет разницу между двумя значениями в точности значения атрибута. Ранее "
                 "назывался Интервал дат, событий, времени",
                 TimeDeclOf("TInFunc_EventRange").Hint);
  // The lower time discrete's hint says "верхнего"; it is stored so.
  EXPECT_TEXT_EQ("взятие верхнего предела дискрета времени. Например 22:15:03 -> 22:15:00",
                 TimeDeclOf("TInFunc_TimeDiscreteLimitLow").Hint);
  EXPECT_TEXT_EQ("взятие верхнего предела дискрета даты. Например 15.03.2006 -> 31.03.2006",
                 TimeDeclOf("TInFunc_DateDiscreteLimitHigh").Hint);
  // The same text as the caption the table expects for this class.
  EXPECT_TEXT_EQ("цикл по дате", TimeDeclOf("TInFunc_DateLoop").Hint);
  // The base of the distances is no registered class.
  EXPECT_EQ(0, FuncManager().IndexOfClassName("TInFunc_ValsRangeLenCustom", fmkIncoming));
}

}  // namespace
}  // namespace kr
