// Every function of the text units as the designer's function help shows it: name, parameters
// with their types, result type and help text; and the roots that hold each unit.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "script/script_root.h"
#include "support/text_print.h"
#include "unit_declarations_support.h"

namespace kr {
namespace {

using test::kAny;
using test::kLogic;
using test::kStr;
using test::PhysText;
using test::TFunctionRow;

// Expected type texts in the form PhysText writes: the kind as a number, a colon, then the class
// name. They are compared as whole strings, so kind 1 with class TAtomFloat has to read exactly
// "1:TAtomFloat".
const char* const kNum = "1:TAtomFloat";
// PhysText writes the colon even when the class name is empty, so this stands for kind 2 with no
// class. A list that does name its class needs its own text, as the "2:TAtomString" result of
// SPLIT does.
const char* const kList = "2:";
const char* const kParser = "1:TStrParserAtomValue";
const char* const kNode = "1:XMLNODE";
// The case of the class name counts: it is "RegExp" here although the unit is called "REGEXP".
const char* const kRx = "1:RegExp";

// The expected declarations, one row per function. The order of rows does not matter, because
// ExpectDeclarations sorts the names of a unit before comparing them, but the order of parameters
// within a row does. A function listed twice would fail, since its name would stand twice in the
// expected list and once in the declared one.
const std::vector<TFunctionRow>& RegistryRows() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. Adjacent literals of a help text join with nothing between them, so the space at the
  // end of a piece belongs to the text. Odd spacing and spelling in the help are part of what is
  // compared and must change together with the unit's own text.
  static const std::vector<TFunctionRow> rows = {
      {"STR", "FORMAT", {{"STR", kStr}, {"LIST", kList}}, kStr,
       "Форматирование строки текста STR. Вместо символа \"%n\" подставляется n-тый элемент из "
       "списка LIST. Для ввода символа \"%\" используйте комбинацию \"%%\". Например: "
       "format(\"Hello, %1!\", [\"Vasja\"]) = \"Hello, Vasja!\""},
      {"STR", "JOIN", {{"LIST", kList}, {"DELIM", kStr}, {"COND", kLogic}}, kStr,
       "Объединение значений из списка LIST в строку с разделителем DELIM. Если условие COND "
       "возвращает true то значение включается в функцию. Текущее значение сидит в переменной "
       "$CUR. Функция BREAK может прервать исполнение цикла."},
      {"STR", "SPLIT", {{"STR", kStr}, {"DELIM", kStr}, {"ALLOWEMPTY", kLogic}},
       "2:TAtomString",
       "Разделение строки STR на список подстрок, используя разделитель DELIM. Логика ALLOWEMPTY "
       "разрешает пустые подстроки."},
      {"STR", "LINESPLIT", {{"STR", kStr}, {"ALLOWEMPTY", kLogic}}, "2:TAtomString",
       "Разделение строки STR на список строк, по символам перевода строки (распознается как "
       "CR/LF(dos,windows), так и LF(unix)). Логика ALLOWEMPTY разрешает пустые строки."},
      {"STR", "DOSTOWIN", {{"STR", kStr}}, kAny,
       "Преобразование строки STR из кодировки DOS в кодировку Windows."},
      {"STR", "NUM", {{"STR", kStr}}, kAny,
       "Преобразование строки STR в число. Если передана пустая строка то возвращает 0."},
      {"STR", "TEMPLATE", {{"TEMPL", kStr}, {"STR", kStr}}, kStr,
       "Применение шаблона TEMPL к строке STR. Пример допустимых шаблонов: |s|*...|, "
       "|n|@990.00|, |d|D.M.YC h:m:s|."},
      {"STR", "GUID", {}, kStr, "Создать GUID."},
      {"STR", "LOWER", {{"STR", kStr}}, kStr, "Возвращает строку STR в нижнем регистре."},
      {"STR", "UPPER", {{"STR", kStr}}, kStr, "Возвращает строку STR в верхнем регистре."},
      {"STR", "LEN", {{"STR", kStr}}, kNum, "Возвращает длину строки STR."},
      {"STR", "CHAR", {{"STR", kStr}, {"POS", kNum}}, kStr,
       "Получить символ с позицией POS из строки STR"},
      {"STR", "POS", {{"SUBSTR", kStr}, {"STR", kStr}}, kNum,
       "Поиск позиции строки SUBSTR в строке STR"},
      {"STR", "COPY", {{"STR", kStr}, {"POS", kNum}, {"COUNT", kNum}}, kStr,
       "Копирует COUNT символов из строки STR, начиная с позиции POS. COUNT может быть больше "
       "длины строки"},
      {"STR", "PAST", {{"STR", kStr}, {"PAST", kStr}, {"POS", kNum}, {"COUNT", kNum}}, kStr,
       "Копирует COUNT символов из строки PAST,  в строку STR в позицию POS с заменой."},
      {"STR", "EACHLINE", {{"STR", kStr}, {"FUNCTOR", kStr}}, kAny,
       "Запускает функтора для каждой строки."},
      {"STR", "TRIMQM", {{"STR", kStr}}, kAny,
       "Трим для кавычек. Убирает только симметричные кавычки следующих видов:  \", <, >, «, », "
       "'', [, ]."},
      {"STR", "TOREPORTVAL", {{"STR", kStr}}, kAny,
       "Преобразование строки STR в строку для Listavo."},
      {"STR", "REPLACE", {{"STR", kStr}, {"STR_FOR_DELETE", "0:"}, {"STR_FOR_INSERT", "0:"}},
       kStr, "Замена подстроки"},
      {"STR", "CHR", {{"ORDER", kNum}}, kStr, "CHR"},

      {"MATH", "ROUND", {{"VALUE", kNum}, {"EXACTNESS", kNum}}, kNum,
       "Округлить число до заданной точности."},

      {"STRPARSER", "MAKE", {{"TEXT", kStr}}, kParser, "Создать парсер. TEXT - текст для разбора."},
      {"STRPARSER", "SKIPCHARS", {{"PARSER", kParser}, {"CHARS", kStr}}, kNum, "SkipChars"},
      {"STRPARSER", "DOSTR", {{"PARSER", kParser}, {"STR", kStr}, {"CASESENS", kLogic}}, kLogic,
       "проверить строку STR, CASESENS - чуствительность к регистру символов)"},
      {"STRPARSER", "GETWORD", {{"PARSER", kParser}}, kStr, "получение слова (от A -...)"},
      {"STRPARSER", "DONUMBER", {{"PARSER", kParser}, {"ISINT", kLogic}}, kLogic,
       "получение числа, IsInt = true - целочисленное значение иначе с плавающей точкой. Само "
       "число в LastNumber"},
      {"STRPARSER", "LASTNUMBER", {{"PARSER", kParser}}, kNum,
       "Последнее число, выбранное функцией DONUMBER."},
      {"STRPARSER", "EOF", {{"PARSER", kParser}}, kLogic, "Завершен ли разбор."},
      {"STRPARSER", "DOSTRTERM", {{"PARSER", kParser}, {"TERM", kStr}}, kStr,
       "Взять строку от текущей позиции до терминального символа."},
      {"STRPARSER", "BLOCKBEGIN", {{"PARSER", kParser}}, kAny,
       "Начать блок разбора. Работа с блоками.Например, с текущей позиции допустимо несколько "
       "сложных конструкций,если при разборе первого варианта возникает ошибка, можно отменить "
       "блок,и попробовать разобрать следующий вариант }"},
      {"STRPARSER", "BLOCKEND", {{"PARSER", kParser}, {"APPLY", kLogic}}, kAny,
       "Закончить блок разбора."},

      {"XML", "LOAD_FROM_TEXT", {{"STR", kStr}}, kNode, "Загрузка XML документа из строки STR."},
      {"XML", "GET_NAME", {{"NODE", kNode}}, kStr, "Получить имя текущего элемента NODE"},
      {"XML", "GET_CHILD_COUNT", {{"NODE", kNode}}, kNum, "Количество дочерних элементов в NODE"},
      {"XML", "GET_CHILD", {{"NODE", kNode}, {"INDEX", kNum}}, kNode,
       "Получение дочернего элемента от переданного NODE по индексу INDEX"},
      {"XML", "GET_CHILD_BY_NAME", {{"NODE", kNode}, {"NAME", kStr}}, kNode,
       "Получение дочернего элемента NODE по имени NAME."},
      {"XML", "GET_ATTR_BY_NAME", {{"NODE", kNode}, {"NAME", kStr}}, kStr,
       "Получение значения атрибута по имени. Если запрошенного атрибута нет, то возвращается "
       "nil."},
      {"XML", "GET_ATTR_COUNT", {{"NODE", kNode}}, kNum,
       "Получение количества атрибутов в текущем элементе."},
      {"XML", "GET_ATTR_NAME", {{"NODE", kNode}, {"INDEX", kNum}}, kStr,
       "Получение имени атрибута по индексу."},
      {"XML", "GET_ATTR_VALUE", {{"NODE", kNode}, {"INDEX", kNum}}, kStr,
       "Получение значения атрибута по индексу."},
      {"XML", "IS_NODE", {{"ELEM", kNode}}, kLogic,
       "Переданный элемент является узлом? У узла есть имя, атрибуты и дочерние элементы. "
       "Функция возвращает BOOL."},
      {"XML", "HAS_TEXT", {{"ELEM", kNode}}, kLogic,
       "Переданный элемент является текстом? Над текстом допустима операция GET_TEXT. Функция "
       "возвращает BOOL."},
      {"XML", "GET_TEXT", {{"ELEM", kNode}}, kStr,
       "Получить текст текущего элемента. Возможность получения текста можно проверить функцией "
       "HAS_TEXT. Возвращает строку."},

      {"REGEXP", "NEW", {{"STR", kStr}}, kRx, "Создание нового рег. выражения из строки STR."},
      {"REGEXP", "EXEC", {{"REGEXP", kRx}, {"STR", kStr}}, kLogic,
       "Исполнить регулярное выражение REGEXP над строкой STR. Возвращает логику, true - если "
       "выражение подошло."},
      {"REGEXP", "MATCH", {{"REGEXP", kRx}, {"NUM", kNum}}, kStr,
       "Взять NUM-результат выборки из регулярного выражения REGEXP."},
  };
  return rows;
}

// ExpectDeclarations looks up the unit of each row in the manager, compares names, parameters,
// types and help, and then compares the sorted name lists. That last step catches a function that
// a unit declares but the table lacks.
TEST(TextUnitsRegistryTest, EveryFunctionHasItsParametersTypesAndHelp) {
  // Registration comes first because the units below are created by name. Each test of this file
  // does it itself, so it can also run alone.
  RegisterScriptUnits();
  TFuncUnitMan manager;
  // ExpectDeclarations uses the result of FindUnit directly, so a unit that has rows in the table
  // must also be named here.
  for (const char* unit : {"STR", "MATH", "STRPARSER", "XML", "REGEXP"})
    manager.AddUnit(CreateRegisteredFuncUnit(unit));

  // No function beyond the table: STR 20, MATH 1, STRPARSER 10 (EOF replaced once), XML 12,
  // REGEXP 3.
  std::map<std::string, std::size_t> counts = test::ExpectDeclarations(manager, RegistryRows());
  // The counts are numbers of table rows. They catch a function dropped from both the unit and the
  // table: without REPLACE on either side the names would still agree, but this count would be 19.
  EXPECT_EQ(20u, counts["STR"]);
  EXPECT_EQ(10u, counts["STRPARSER"]);
  EXPECT_EQ(12u, counts["XML"]);
}

// Types that a parameter list does not name: unchecked, except the node functions of one
// parameter, which answer the node for every name.
TEST(TextUnitsRegistryTest, UndeclaredParameterTypes) {
  // The cases ask for a parameter name that the functions do not declare. GET_NAME and IS_NODE
  // still answer the node type, GET_CHILD with its two parameters does not, and neither does
  // LOAD_FROM_TEXT, whose single parameter is a string.
  RegisterScriptUnits();
  TFuncUnitMan manager;
  for (const char* unit : {"STR", "STRPARSER", "XML"}) manager.AddUnit(CreateRegisteredFuncUnit(unit));
  // The unit has no field of its own; it is cut from the qualified function name in the loop, so
  // each name must start with a unit added above.
  const struct {
    const char* Function;
    const char* Type;
  } cases[] = {{"STR::GUID", "0:"},        {"STR::FORMAT", "0:"},   {"STRPARSER::EOF", "0:"},
               {"XML::GET_NAME", kNode},   {"XML::IS_NODE", kNode}, {"XML::GET_CHILD", "0:"},
               {"XML::LOAD_FROM_TEXT", "0:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Function);
    // Cuts at the first colon: in "STR::GUID" it is at index 3, which leaves "STR".
    const std::string unit = std::string(c.Function).substr(0, std::string(c.Function).find(':'));
    TContext* context = manager.FindUnit(unit)->GetContext();
    // A new value for each case, so an answer from the previous one cannot be mistaken for this
    // one's.
    TValuePhys phys;
    // "OTHER" is not a parameter in any row of the table; GET_CHILD, for example, declares NODE
    // and INDEX.
    FindScriptFunction(context, c.Function)->GetParamType(context, "OTHER", phys);
    EXPECT_EQ(c.Type, PhysText(phys));
  }
}

// The attribute-script root holds STR, MATH and STRPARSER but not XML and REGEXP; the client's
// root holds all five.
TEST(TextUnitsRegistryTest, TheRootsHoldTheirUnits) {
  RegisterScriptUnits();
  // The global root is shared by the whole process. Freeing it before the client units are
  // registered keeps the test from looking at a root that an earlier test left behind.
  FreeRootScriptContext();
  RegisterClientUnits();
  auto attr = CreateAttrScriptRoot();
  for (const char* unit : {"STR", "MATH", "STRPARSER", "XML", "REGEXP"}) {
    SCOPED_TRACE(unit);
    // The conversion to std::string makes this a comparison of contents; two plain character
    // pointers would be compared by address.
    const bool inAttr = std::string(unit) != "XML" && std::string(unit) != "REGEXP";
    EXPECT_NE(GetUnitManager(RootScriptContext())->FindUnit(unit), nullptr);
    // Checks absence as well as presence: for "XML" inAttr is false, so FindUnit has to answer
    // null, while for "STR" it must find the unit.
    EXPECT_EQ(GetUnitManager(attr.get())->FindUnit(unit) != nullptr, inAttr);
  }
  // Leaves no global root for later tests. The checks above are EXPECTs, which do not end the
  // test, so this line is reached even when one of them fails.
  FreeRootScriptContext();
}

}  // namespace
}  // namespace kr
