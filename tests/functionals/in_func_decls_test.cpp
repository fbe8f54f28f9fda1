// The declarations of the small, choice, limit and string functionals as the registry holds
// them: what the designer shows and what the socket checks read.
#include <gtest/gtest.h>

#include <string>

#include "functionals/registry/func_classes.h"
#include "functionals/registry/func_manager.h"
#include "functionals/in_decl_support.h"
#include "support/text_print.h"
#include "test_funcs.h"

namespace kr {
namespace {

using test::FlagsOf;

// Compares the incoming functionals' declarations, as the functional manager holds them, with
// tables of expected values, then creates the functionals and checks what they answer about
// themselves. Declarations are looked up by class name, and a name that is not registered raises,
// so a missing class fails its test at once. Functionals come from CreateByClassName and are
// viewed as TIncomingFunc to ask for event masks and input types. The tests share no state of
// their own besides the manager.
const TInFuncDecl& DeclOf(const char* className) { return test::InDeclOf(className); }

TEST(InFuncDecls, CaptionsTypesShapesAndInputs) {
  // Inputs is the full count and Input the one looked at, which is the last one except for
  // TInFunc_IniValue. The 76 inputs of TInFunc_Case are one selector and 75 sources, so input 76
  // must read "Источник № 75"; TInFunc_StrFormat has a format and 30 values, so input 31 reads
  // "#30".
  struct {
    const char* Class;
    const char* Caption;
    const char* ShortCaption;
    const char* Icon;
    int FixedType;
    int Shapes;
    int Inputs;
    // Counted from 1; 0 marks a class without inputs.
    int Input;  // an input to look at
    const char* InputCaption;
    const char* InputFlags;
  } const cases[] = {
      {"TInFunc_CRC", "CRC от строки", "CRC от строки", "filter", 14, 168, 1, 1, "Исходная строка",
       "3LR"},
      {"TInFunc_ListChainMaker", "Создатель цепочки объектов.", "L=", "scroll", 29, 156, 2, 2,
       "Атриубт Prev в цепочке", "S34L"},
      {"TInLimit_ListCount", "Ограничение на количество элементов в списке",
       "Ограничение на количество элементов в списке", "", 1, 156, 3, 3,
       "Максимальное количество элементов", "34L"},
      {"TInFunc_BlinkLocker", "Шумовой фильтр", "Фильтр", "filter", 1, 172, 1, 1, "=", "LR"},
      {"TInFunc_LastModifyUser", "Пользователь последней модификации объекта",
       "Пользователь последней модификации объекта", "accessuser", 0, 168, 0, 0, "", ""},
      {"TInFunc_LastModifyEvent", "Дата и время (событие) последней модификации объекта",
       "Дата и время (событие) последней модификации объекта", "accessuser", 13, 168, 0, 0, "",
       ""},
      {"TInFunc_SignalEqual", "Равно по событию", "Равно по событию", "func_equal", 2, 172, 2, 2,
       "События", "SL"},
      {"TInFunc_FirstActualValue", "Первое актуальное значение", "Первое актуальное значение",
       "func_case", 2, 172, 10, 10, "Значение №10", "L"},
      {"TInFunc_Case", "Выбор по числу (Case)", "Сase", "func_case", 2, 172, 76, 76,
       "Источник № 75", "L"},
      {"TInFunc_AnyComparison", "Сравнение (A операция B)", "cmp", "func_compare", 4, 168, 3, 3,
       "операция", "L"},
      {"TInFunc_StrConcatenation", "Конкатенация строк", "s+", "caption", 10, 168, 10, 10,
       "Конкатенируемая строка №10", "L"},
      {"TInLimit_NumMoreEqualZero", "Число > 0", "Число > 0", "", 15, 168, 0, 0, "", ""},
      {"TInLimit_NumInterval", "Число в интервале", "Число в интервале", "", 15, 168, 3, 3,
       "Строка ошибки", "34L"},
      {"TInLimit_ChangePermission", "Ограничение модификации значения", "Can Modify", "", 1, 188,
       2, 2, "Строка для генерации ошибки", "S34L"},
      {"TInLimit_RelativeControl", "контроль относительно другого значения",
       "контроль относительно другого значения", "", 1, 188, 3, 3, "Второе значение", "3L"},
      {"TInLimit_FixObjectModify", "Запрет модификации объекта", "Запрет модификации объекта", "",
       1, 168, 2, 2, "Активен ли контроль (false)", "S34L"},
      {"TInFunc_StrFormat", "Форматирование строки", "str_format", "caption", 10, 168, 31, 31,
       "#30", "SL"},
      {"TInFunc_StringUnion", "Объединение строк с использованием разделителя", "SU", "caption",
       10, 168, 11, 11, "Набор строк №10", "SL"},
      {"TInFunc_StringReduction", "Сведение строк", "Сведение строк", "caption", 10, 168, 2, 2,
       "Сводимая строка №2", "L"},
      {"TInFunc_StringAutoInc", "Строковый автоинкремент", "Строковый автоинкремент", "add", 10,
       168, 2, 2, "Количество позиций", "L"},
      {"TInFunc_StrCopy", "Извлечение части строки", "Copy", "view", 10, 168, 3, 3,
       "Количество символов", "S3L"},
      {"TInFunc_StrCopyByDelim", "Извлечение части строки по разделителю", "DelimCopy", "view",
       10, 168, 4, 4, "взять последний разделитель(false)", "S3L"},
      {"TInFunc_RegExpr", "Разбор строки по регулярному выражению", "RegExpr", "view", 10, 168, 3,
       3, "Номер результата (def=1)", "S3L"},
      {"TInFunc_TextFromFile", "Текст из файла", "File Text", "fileopen", 10, 168, 2, 2,
       "При отсутствии файла", ""},
      {"TInFunc_IniValue", "Значение из ini-файла", "Значение из ini-файла", "fileopen", 2, 168, 3,
       1, "Файл(можно не указывать)", "S34L"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class);
    const TInFuncDecl& decl = DeclOf(c.Class);
    EXPECT_TEXT_EQ(c.Caption, decl.Caption);
    EXPECT_TEXT_EQ(c.ShortCaption, decl.ShortCaption);
    EXPECT_TEXT_EQ(c.Icon, decl.IconKey);
    EXPECT_EQ(c.FixedType, decl.FixedType);
    EXPECT_EQ(c.Shapes, decl.Shapes);
    // The count is asserted and not merely expected, because the input fetched below exists only
    // if the count is right.
    ASSERT_EQ(c.Inputs, decl.Params->Count());
    if (c.Input == 0) continue;
    const TInParam& param = *decl.Params->GetParam(c.Input);
    // An input must know the number it was fetched by, and those numbers start at 1.
    EXPECT_EQ(c.Input, param.Index);
    EXPECT_TEXT_EQ(c.InputCaption, param.Caption);
    // FlagsOf turns the input's flags into one text, so a missing or extra letter shows in a
    // single comparison.
    EXPECT_EQ(std::string(c.InputFlags), FlagsOf(param));
  }
}

TEST(InFuncDecls, TheTextsThatAreSpelledOut) {
  // By this hint "##" stands for a plain "#", so "Параметр ##1=#1" with a first value of 5 would
  // read "Параметр #1=5".
  EXPECT_TEXT_EQ(
      "Вместо идентификатора параметра (#1, #2, ...) вставляет его значение.Для вставки символа "
      "\"#\" пишите \"##\". Например, \"Параметр ##1=#1\".",
      DeclOf("TInFunc_StrFormat").Hint);
  // The standard limit's error text comes first, with its own hint.
  const TInParam& text = *DeclOf("TInLimit_RelativeControl").Params->GetParam(1);
  EXPECT_TEXT_EQ("Текст ошибки", text.Caption);
  EXPECT_TEXT_EQ("Текст ошибки, который будет сгенерирован при нарушении ограничения", text.Hint);
  // The limit's own values start at input 2, after the error text, so its second value is input 3.
  EXPECT_TEXT_EQ("Значение В", DeclOf("TInLimit_RelativeControl").Params->GetParam(3)->Hint);
  EXPECT_TEXT_EQ("По-умолчанию модификация разрешена",
                 DeclOf("TInLimit_ChangePermission").Params->GetParam(1)->Hint);
  EXPECT_TEXT_EQ("Берет первое не nil значение", DeclOf("TInFunc_FirstActualValue").Hint);
  EXPECT_TEXT_EQ("Новый объект получает указатель на предыдущий.",
                 DeclOf("TInFunc_ListChainMaker").Hint);
  // The first input of the chain maker is the list of values' own.
  EXPECT_TEXT_EQ("=", DeclOf("TInFunc_ListChainMaker").Params->GetParam(1)->Caption);
  // Input captions made from a format.
  EXPECT_TEXT_EQ("#1", DeclOf("TInFunc_StrFormat").Params->GetParam(2)->Caption);
  // The selector takes input 1, so source k is input k + 1: source 1 is fetched as input 2.
  EXPECT_TEXT_EQ("Источник № 1", DeclOf("TInFunc_Case").Params->GetParam(2)->Caption);
  EXPECT_TEXT_EQ("Номер активного источника", DeclOf("TInFunc_Case").Params->GetParam(1)->Caption);
}

// The classes are built: none keeps stored texts as a class waiting for its behaviour does, and
// the event mask of the object lock asks for its type's modifications.
TEST(InFuncDecls, TheClassesAreBuilt) {
  for (const char* name :
       {"TInFunc_CRC", "TInFunc_ListChainMaker", "TInLimit_ListCount", "TInFunc_BlinkLocker",
        "TInFunc_LastModifyUser", "TInFunc_LastModifyEvent", "TInFunc_SignalEqual",
        "TInFunc_FirstActualValue", "TInFunc_Case", "TInFunc_AnyComparison",
        "TInFunc_StrConcatenation", "TInLimit_NumMoreEqualZero", "TInLimit_NumInterval",
        "TInLimit_ChangePermission", "TInLimit_RelativeControl", "TInLimit_FixObjectModify",
        "TInFunc_StrFormat", "TInFunc_StringUnion", "TInFunc_StringReduction",
        "TInFunc_StringAutoInc", "TInFunc_StrCopy", "TInFunc_StrCopyByDelim", "TInFunc_RegExpr",
        "TInFunc_TextFromFile", "TInFunc_IniValue"}) {
    std::unique_ptr<TFuncEx> functional = FuncManager().CreateByClassName(fmkIncoming, name);
    // A null stops the whole test, so the names after it in the list go unchecked.
    ASSERT_NE(nullptr, functional) << name;
    auto* in = dynamic_cast<TIncomingFunc*>(functional.get());
    ASSERT_NE(nullptr, in);
    // The name is wrapped in a std::string so that texts are compared and not pointers. The
    // comparison binds tighter than the choice: the expected mask is 2 for
    // TInLimit_FixObjectModify and 0 for the rest.
    EXPECT_EQ(std::string(name) == "TInLimit_FixObjectModify" ? 2 : 0, in->GetTypeEventMask())
        << name;
  }
  // Both descend from members of the assignment family.
  EXPECT_TRUE(TFuncManager::IsAssignmentFunc(
      FuncManager().CreateByClassName(fmkIncoming, "TInFunc_SignalEqual").get()));
  // The temporary functional lives until the end of the full expression, so the pointer from get()
  // is still good inside the call.
  EXPECT_TRUE(TFuncManager::IsAssignmentFunc(
      FuncManager().CreateByClassName(fmkIncoming, "TInFunc_ListChainMaker").get()));
}

// Input types by number; a number outside the declaration is the case error "Param".
TEST(InFuncDecls, InputTypesOutsideTheDeclarationRaise) {
  // The point is left empty: the number must be refused even with no model or attribute to look
  // at.
  TFuncPnt point;
  for (const char* name : {"TInFunc_AnyComparison", "TInLimit_NumInterval",
                           "TInLimit_ChangePermission", "TInLimit_RelativeControl",
                           "TInLimit_FixObjectModify", "TInLimit_ListCount", "TInFunc_StrCopy",
                           "TInFunc_StrFormat", "TInFunc_IniValue"}) {
    // The unique_ptr owns the object and the pointer below is a view of it, so neither may be
    // carried out of the loop body.
    std::unique_ptr<TFuncEx> functional = FuncManager().CreateByClassName(fmkIncoming, name);
    auto* in = dynamic_cast<TIncomingFunc*>(functional.get());
    ASSERT_NE(nullptr, in) << name;
    SCOPED_TRACE(name);
    // Inputs count from 1, so Count() + 1 is the first number past the end: 4 for the three inputs
    // of TInLimit_NumInterval, 32 for the 31 of TInFunc_StrFormat.
    const int past = in->GetInDecl()->Params->Count() + 1;
    // The message does not name the class, so one text holds for the whole list and the trace
    // tells which class failed.
    EXPECT_THROW_MSG(in->GetParamType(past, point), EKRException, "CASE OUT OF RANGE: Param");
  }
}

}  // namespace
}  // namespace kr
