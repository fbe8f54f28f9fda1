/*
 * Checks the registry returned by FuncManager() against a hand-written table of 88 incoming, 109
 * outgoing and 5 source positions, with the class name and caption of each. Two tests walk the
 * whole table and compare it with the declaration lists, the lookups by name and class, and the
 * functionals created from the positions. The other tests check single rules: old names, bounds,
 * defaults, placeholders, class families and the kind bases. Their literal numbers are positions
 * from the same table, so a class that moves needs both places changed. The tests reach the
 * registry through const references and do not depend on the order they run in.
 */
#include "functionals/registry/func_manager.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <typeinfo>

#include "foundation/base/errors.h"
#include "functionals/registry/func_classes.h"
#include "functionals/core/func_kinds.h"
#include "support/text_print.h"

namespace kr {
namespace {

// One expected position of one list. The pair of Kind and Position identifies a row; ClassName
// alone does not, since TOutFunc_IntegralWeightUntil stands at both 99 and 100 of the outgoing
// list.
struct TRegistryRow {
  // 0 is incoming, 1 outgoing, 2 source. The value goes to DeclList and CreateFunctional as the
  // kind and also indexes the three-element arrays below, so a row with another number would read
  // outside them.
  int Kind;
  // Counted from 1 within the list of its kind. 0 is never a position: the lookups return it for
  // "not found" and CreateFunctional takes it as "no functional".
  int Position;
  const char* ClassName;  // "" for a reserved position
  const char* Caption;    // the declaration's caption
};

// Every position of the three lists with the caption of its class. Stored metadata and forms
// hold these positions and names, so a change here breaks stored data; the captions are what the
// designer offers.
const TRegistryRow kRegistry[] = {
    {0, 1, "TInFunc_AnySimpleEqualWithoutUnset", "Присвоение"},
    {0, 2, "TInFunc_ListOfValues", "Список значений"},
    {0, 3, "TInFunc_AnySimpleEqual", "Присвоение (с опустошением)"},
    {0, 4, "TInFunc_AnyMultySimpleEqualWithClearing",
     "Присвоение (c опустошением, из множества источников)"},
    {0, 5, "TInFunc_NumAdditive", "Сложение чисел"},
    {0, 6, "TInFunc_NumTotalize", "Тотализация чисел"},
    {0, 7, "TInFunc_NumMultiplicative", "Умножение чисел"},
    {0, 8, "TInFunc_NumDivision", "Деление чисел"},
    {0, 9, "TInFunc_Case", "Выбор по числу (Case)"},
    {0, 10, "TInFunc_OdnoIliDrugoe", "Выбор по логике (Одно или другое)"},
    {0, 11, "TInFunc_FirstActualValue", "Первое актуальное значение"},
    {0, 12, "TInFunc_AtomMinimum", "Минимум"},
    {0, 13, "TInFunc_AtomMaximum", "Максимум"},
    {0, 14, "TInFunc_Div", "A Div B (Целочисленное деления)"},
    {0, 15, "TInFunc_Mod", "A Mod B (Остаток от целочисленного деление)"},
    {0, 16, "TInFunc_AnyComparison", "Сравнение (A операция B)"},
    {0, 17, "TInFunc_ListIntersection", "Пересечение списков"},
    {0, 18, "TInFunc_ListUnion", "Объединение списков"},
    {0, 19, "TInFunc_Deleted", "Инициирование и запрет удаления"},
    {0, 20, "TInFunc_Direct", "Ссылка"},
    {0, 21, "TInFunc_AtomBack", "Back [=* без опустошения инициализационное]"},
    {0, 22, "TInLimit_NumMoreEqualZero", "Число > 0"},
    {0, 23, "TInLimit_NumInterval", "Число в интервале"},
    {0, 24, "TInFunc_DetalizationSimple", "Детализация простая"},
    {0, 25, "TInFunc_DetalizationEx", "Детализация расширенная"},
    {0, 26, "TInFunc_LogicNot", "NOT"},
    {0, 27, "TInFunc_LogicAND", "AND"},
    {0, 28, "TInFunc_LogicOR", "OR"},
    {0, 29, "TInLimit_TextFormula", "Текстовая формула"},
    {0, 30, "TInFunc_DataShift", "Смещение значения (дата, время, событие, числа)"},
    {0, 31, "TInFunc_DataAssembly", "Сборка значения (дата, время, событие)"},
    {0, 32, "TInFunc_DataRange", "Расстояние меджу датами"},
    {0, 33, "TInFunc_TimeShift", "Смещение значения (дата, время, событие, числа)"},
    {0, 34, "TInFunc_TimeAssembly", "Сборка значения (дата, время, событие)"},
    {0, 35, "TInFunc_TimeRange", "Расстояние меджу временами"},
    {0, 36, "TInFunc_EventShift", "Смещение значения (дата, время, событие, числа)"},
    {0, 37, "TInFunc_EventAssembly", "Сборка значения (дата, время, событие)"},
    {0, 38, "TInFunc_EventRange", "Расстояние меджу событиями"},
    {0, 39, "TInFunc_AdditiveAnalytic", "Аддитивная аналитика"},
    {0, 40, "TInFunc_ListMaxValue", "Взятие значения при максимальном ключе"},
    {0, 41, "TInFunc_DateLoop", "цикл по дате"},
    {0, 42, "TInFunc_Sequence", "Последовательный вызов источников"},
    {0, 43, "TInFunc_StrConcatenation", "Конкатенация строк"},
    {0, 44, "TInFunc_StrFormat", "Форматирование строки"},
    {0, 45, "TInFunc_StringReduction", "Сведение строк"},
    {0, 46, "TInFunc_StringUnion", "Объединение строк с использованием разделителя"},
    {0, 47, "TInFunc_StrCopy", "Извлечение части строки"},
    {0, 48, "TInFunc_StrCopyByDelim", "Извлечение части строки по разделителю"},
    {0, 49, "TInFunc_RegExpr", "Разбор строки по регулярному выражению"},
    {0, 50, "TInFunc_RangeAssembly", "Сборка интервала"},
    {0, 51, "TInFunc_RangeIntersection", "Пересечение интервалов"},
    {0, 52, "TInFunc_RangeUnion", "Объединение интервалов"},
    {0, 53, "TInFunc_RangeSubtraction", "Вычетание интервалов"},
    {0, 54, "TInFunc_EventShiftCustom", "Смещение значения (дата, время, событие, числа)"},
    {0, 55, "TInFunc_EventAssemblyCustom", "Сборка значения (дата, время, событие)"},
    {0, 56, "TInFunc_DateDiscreteLimitLow", "Нижний предел дискрета даты"},
    {0, 57, "TInFunc_DateDiscreteLimitHigh", "Верхний предел дискрета даты"},
    {0, 58, "TInFunc_TimeDiscreteLimitLow", "взятие нижнего предела дискрета времени"},
    {0, 59, "TInFunc_TimeDiscreteLimitHigh", "взятие верхнего предела дискрета времени"},
    {0, 60, "TInFunc_EventDiscreteLimitLow", "взятие нижнего предела дискрета события"},
    {0, 61, "TInFunc_EventDiscreteLimitHigh", "взятие верхнего предела дискрета события"},
    {0, 62, "TInFunc_RangeSubvalues", "Вхождение всех значений во все интервалы"},
    {0, 63, "TInFunc_RefAutoFill", "Заполнение ссылочного значения по флагу"},
    {0, 64, "TInFunc_ListOfNonIntersectionRange", "Список непересекающихся интервалов"},
    {0, 65, "TInFunc_RangeAnySubvalues", "Вхождение любого из значений в любой интервал"},
    {0, 66, "TInLimit_ChangePermission", "Ограничение модификации значения"},
    {0, 67, "TInLimit_RelativeControl", "контроль относительно другого значения"},
    {0, 68, "TInFunc_NotSmalle", "Не меньше, чем другое значение."},
    {0, 69, "TInFunc_DetalizationExActive", "НЕ Использовать (просто свободный индекс)"},
    {0, 70, "TInFunc_DetalizationExActive2", "Детализация активная 2"},
    {0, 71, "TInFunc_Blob_Make", "Создание блоба"},
    {0, 72, "TInLimit_FixObjectModify", "Запрет модификации объекта"},
    {0, 73, "TInFunc_IniValue", "Значение из ini-файла"},
    {0, 74, "TInFunc_TextFromFile", "Текст из файла"},
    {0, 75, "TIncomingFunc", "Custom входящий функционал"},
    {0, 76, "TInFunc_ListChainMaker", "Создатель цепочки объектов."},
    {0, 77, "TInLimit_ListCount", "Ограничение на количество элементов в списке"},
    {0, 78, "", ""},
    {0, 79, "TInFunc_CRC", "CRC от строки"},
    {0, 80, "TInFunc_Script", "Вычисление скриптом"},
    {0, 81, "TInFunc_ScriptSource", "Источник скрипта"},
    {0, 82, "TInFunc_BlinkLocker", "Шумовой фильтр"},
    {0, 83, "TInFunc_Info", "Информация о системе"},
    {0, 84, "TInFunc_StringAutoInc", "Строковый автоинкремент"},
    {0, 85, "TInFunc_CurrentUserLogin", "Login текущего пользователя"},
    {0, 86, "TInFunc_LastModifyUser", "Пользователь последней модификации объекта"},
    {0, 87, "TInFunc_LastModifyEvent", "Дата и время (событие) последней модификации объекта"},
    {0, 88, "TInFunc_SignalEqual", "Равно по событию"},
    {1, 1, "TOutFunc_AtomEqual", "Равно"},
    {1, 2, "TOutFunc_ListEqual", "Равно"},
    {1, 3, "TOutFunc_AtomEqualContext", "Равно с ключом"},
    {1, 4, "TOutFunc_HaveData", "Наличие данных"},
    {1, 5, "TOutFunc_NotHaveData", "Отсутствие данных"},
    {1, 6, "TOutFunc_EqualWithLogicLocker", "Передача значения с логической блокировкой"},
    {1, 7, "TOutFunc_LogicNot", "Логическое отрицание"},
    {1, 8, "TOutFunc_ListElementCount", "Количество элементов в списке"},
    {1, 9, "TOutFunc_NumDistribution", "распределение"},
    {1, 10, "TOutFunc_NumberEqualZero", "Равно ли число нулю?"},
    {1, 11, "TOutFunc_ListElementCountMoreZero", "Количество элементов в списке больше нуля"},
    {1, 12, "TOutFunc_NumberInc", "+1"},
    {1, 13, "TOutFunc_NumberDec", "-1"},
    {1, 14, "TOutFunc_NumberAutoInc", "Автоинкремент отсроченный"},
    {1, 15, "TOutFunc_ValBySmalleKey", "значение с меньшим ключом"},
    {1, 16, "TOutFunc_ValByEqualOrSmalleKey", "значение с равным или меньшим ключом"},
    {1, 17, "TOutFunc_EqualWithKeyAndLogicLocker",
     "Передача значения с логической блокировкой и ключом"},
    {1, 18, "TOutFunc_HaveDataInList", "Наличие данных"},
    {1, 19, "TOutFunc_NotHaveDataInList", "Отсутствие данных"},
    {1, 20, "TOutFunc_AtomStoredValueInitialized", "Инициализированность хранимого значения"},
    {1, 21, "TOutFunc_ValBySmalleKey_LastByNil",
     "значение с равным ключом, при пустом ключе берется последний элемент списка"},
    {1, 22, "TOutFunc_ValByEqualOrSmalleKey_LastByNil",
     "значение с равным или меньшим ключом, при пустом ключе берется последний элемент списка"},
    {1, 23, "TOutFunc_SelByListLast", "[НЕ ИСПОЛЬЗОВАТЬ] взятие последнего элемента по списку"},
    {1, 24, "TOutFunc_SelByListFirst", "[НЕ ИСПОЛЬЗОВАТЬ] взятие первого элемента по списку"},
    {1, 25, "TOutFunc_LastListKey", "Значение последнего ключа"},
    {1, 26, "TOutFunc_ValByEqualKey", "значение с равным ключом"},
    {1, 27, "TOutFunc_FAR", "FAR (значение с равным ключом)"},
    {1, 28, "TOutFunc_ListLastElement", "Последний элемент списка"},
    {1, 29, "TOutFunc_ListFirstElement", "Первый элемент списка"},
    {1, 30, "TOutFunc_Recalc", "Пересчет"},
    {1, 31, "TOutFunc_RangeLen", "Длина интервала."},
    {1, 32, "TOutFunc_RangeFirstVal", "Первое значение интервала"},
    {1, 33, "TOutFunc_RangeSecondVal", "Второе значение интервала"},
    {1, 34, "TOutFunc_DataMonthFirstDate", "Начало месяца"},
    {1, 35, "TOutFunc_DataMonthLastDate", "Конец месяца"},
    {1, 36, "TOutFunc_DataYearFirstDate", "Начало года"},
    {1, 37, "TOutFunc_DataYearLastDate", "Конец года"},
    {1, 38, "TOutFunc_InterleavingSignum", "расслоение: +/-"},
    {1, 39, "TOutFunc_InterleavingOnlyComing", "расслоение: только приход"},
    {1, 40, "TOutFunc_InterleavingOnlyExpense", "расслоение: только расход"},
    {1, 41, "TOutFunc_ValBySmalleKeyMonth", "текущее значение предыдущего месяца"},
    {1, 42, "TOutFunc_ValBySmalleEqualKeyMonth", "текущее значение месяца"},
    {1, 43, "TOutFunc_ValBySmalleKeyYear", "текущее значение предыдущего года"},
    {1, 44, "TOutFunc_ValBySmalleEqualKeyYear", "текущее значение года"},
    {1, 45, "TOutFunc_AdditiveAnalytic", "аддитивная аналитика"},
    {1, 46, "TOutFunc_DataMonth", "Номер месяца"},
    {1, 47, "TOutFunc_DataYear", "Номер года"},
    {1, 48, "TOutFunc_DataDay", "Номер дня"},
    {1, 49, "TOutFunc_ObjHierTopVal", "значение из вершины объектной иерархии"},
    {1, 50, "TOutFunc_StrTemplate", "По шаблону"},
    {1, 51, "TOutFunc_NumInWords", "Прописью"},
    {1, 52, "TOutFunc_NumInWordsValuta", "Прописью + рубли/копейки"},
    {1, 53, "TOutFunc_DateInWords", "Прописью / именительный падеж"},
    {1, 54, "TOutFunc_DateInWordsGenitive", "Прописью / родительный падеж"},
    {1, 55, "TSessionNumInc", "Сессионный инкремент"},
    {1, 56, "TSessionNumIncRelative", "Сессионный инкремент относительный"},
    {1, 57, "TOutFunc_ListElementPosByKey", "Позиция элемента в списке с заданым ключом"},
    {1, 58, "TOutFunc_ListElementPosByMoreEqualKey",
     "Позиция элемента в списке с большим или равным ключом"},
    {1, 59, "TOutFunc_ListElementPosByMoreKey", "Позиция элемента в списке с большим ключом"},
    {1, 60, "TSessionNumIncInWords", "Сессионный инкремент прописью"},
    {1, 61, "TOutFunc_EventDate", "Дата"},
    {1, 62, "TOutFunc_TimeHour", "Час"},
    {1, 63, "TOutFunc_TimeMinute", "Минута"},
    {1, 64, "TOutFunc_TimeSecond", "Секунда"},
    {1, 65, "TOutFunc_TimeIsAfterNoon", "После полудня"},
    {1, 66, "TOutFunc_FirtsListKey", "Значение первого ключа"},
    {1, 67, "TOutFunc_BlobCaption", "Имя большого объекта"},
    {1, 68, "TOutFunc_BlobLastVersionValue", "Сожержимое последней версии блоба"},
    {1, 69, "TOutFunc_EventTime", "Время"},
    {1, 70, "TListOutFunc_EqualWithLogicLocker", "Передача значения с логической блокировкой"},
    {1, 71, "TOutFunc_AtomEqualByElem", "Равно с блокировкой по номеру элемента массива"},
    {1, 72, "TOutFunc_StrPadegFIOGenitive", "ФИО в родительном падеже (Кого? Чего?)"},
    {1, 73, "TOutFunc_StrPadegFIODative", "ФИО в дательном падеже (Кому? Чему?)"},
    {1, 74, "TOutFunc_StrPadegFIOAblative", "ФИО в творительном падеже (Кем? Чем?)"},
    {1, 75, "TOutFunc_StrFIOGetSex", "ФИО или Отчество мужское?"},
    {1, 76, "TOutFunc_StrUpperCase", "Верхний регистр (аБв->АБВ)"},
    {1, 77, "TOutFunc_StrLowerCase", "Нижний регистр (аБв->абв)"},
    {1, 78, "TOutFunc_NumberAutoInc2", "Автоинкремент"},
    {1, 79, "TOutFunc_StrPadegFIOAccusative", "ФИО в винительном падеже (Кого? Что?)"},
    {1, 80, "TOutgoingFunc", "Custom исходящий функционал"},
    {1, 81, "TOutFunc_IntegralWeightByInterval", "Интеграл за период (по дням)"},
    {1, 82, "TOutFunc_IntegralGetSecondDate",
     "Вычисление второго предела интеграла от начала функции"},
    {1, 83, "TOutFunc_ToStr", "В строку (только для отладки)"},
    {1, 84, "TOutFunc_OdnoIliDrugoe", "Или (одно или другое значение)"},
    {1, 85, "TOutFunc_RangesIntersection", "Пересечение интервалов"},
    {1, 86, "TOutFunc_RangesUnion", "Объединение интервалов"},
    {1, 87, "TOutFunc_RangesSubtraction", "Вычетание интервалов"},
    {1, 88, "TOutFunc_RangesMake1", "Сборка интервала из Значения1 и Значения2"},
    {1, 89, "TOutFunc_RangesMake2", "Сборка интервала из Значения1 и длины"},
    {1, 90, "TOutFunc_RangesMake3", "Сборка интервала из Значения2 и длины"},
    {1, 91, "TOutFunc_RangesOffset", "Смещение интервала."},
    {1, 92, "TOutFunc_StrFileNameWOExt", "Имя файла без расширения"},
    {1, 93, "TOutFunc_StrFileNameExt", "Расширение имени файла"},
    {1, 94, "TOutFunc_RangesChangeV1", "Замена ПЕРВОГО значения в интервале."},
    {1, 95, "TOutFunc_RangesChangeV2", "Замена ВТОРОГО значения в интервале."},
    {1, 96, "TOutFunc_RangesChangeLen", "Замена значения длины в интервале."},
    {1, 97, "TOutFunc_RangesChangeAddLen", "Изменить длину интервала на дельту."},
    {1, 98, "TOutFunc_IntegralWeightByDates", "Интеграл между датами (даты в днях)"},
    {1, 99, "TOutFunc_IntegralWeightUntil", "Интеграл до даты (по дням)"},
    {1, 100, "TOutFunc_IntegralWeightUntil", "Интеграл до даты (по дням)"},
    {1, 101, "TOutFunc_IntegralGetSecondDate2",
     "Вычисление второго предела интеграла от первого предела"},
    {1, 102, "TOutFunc_IntegralGetDays", "Вычисление дельты по оси Х от первого предела и веса."},
    {1, 103, "TOutFunc_ArrayGetValByIndex", "Значение элемента массива по номеру"},
    {1, 104, "TOutFunc_DataKvartal", "Номер квартала"},
    {1, 105, "TOutFunc_ListElementMax", "Максимальный элемент списка"},
    {1, 106, "TOutFunc_ListElementMin", "Минимальный элемент списка"},
    {1, 107, "TOutFunc_StrAnsiToUtf8", "AnsiToUtf8"},
    {1, 108, "TOutFunc_StrUtf8ToAnsi", "Utf8ToAnsi"},
    {1, 109, "TOutFunc_ToSortingStr", "В строку для сортировки"},
    {2, 1, "TAtomConstSourceFunc", "Константное значение"},
    {2, 2, "TAttrIDASourceFunc", "IDA атрибута (НЕ ИСПОЛЬЗОВАТЬ)"},
    {2, 3, "TSourceFunc_CurrentUserAddr", "текущий пользователь"},
    {2, 4, "TSourceFunc_SuperObjectAddr", "Суперобъект"},
    {2, 5, "TSourceFunc", "Custom Source Function"},
};

// Walks the table and checks that position, class, name and created functional agree in both
// directions: from a position to its class, and from the class or its name back to a position. The
// way back is ambiguous for a class listed twice, so it is compared with the first position of
// that class, not with the position of the row.
TEST(FuncRegistry, EveryPositionHoldsItsClass) {
  const TFuncManager& manager = FuncManager();
  // Count() includes reserved positions: the incoming list has 87 classes and the empty position
  // 78, which makes 88. ASSERT ends the test when a length differs, so the walk below asks only
  // for positions inside the lists.
  ASSERT_EQ(manager.InFuncDecls().Count(), 88);
  ASSERT_EQ(manager.OutFuncDecls().Count(), 109);
  ASSERT_EQ(manager.SourceFuncDecls().Count(), 5);

  // First position seen for a kind and class name. The kind is part of the key because lookups
  // work within one list, so equal names in two lists would be separate entries.
  std::map<std::pair<int, std::string>, int> firstPosition;
  for (const TRegistryRow& row : kRegistry) {
    // Names the row in a failure message. Without it a failed check in the loop would show only
    // the source line, which is the same for all 202 rows.
    SCOPED_TRACE(std::to_string(row.Kind) + ":" + std::to_string(row.Position) + " " +
                 row.ClassName);
    const TFuncDecl* decl = manager.DeclList(row.Kind).GetDecl(row.Position);
    const std::string name = row.ClassName;
    if (name.empty()) {
      // A reserved position is inside the list but holds no declaration. Creating from it gives
      // null and does not throw, unlike a position past the end, which CreateFunctionalBounds
      // expects to throw.
      EXPECT_EQ(decl, nullptr);
      EXPECT_EQ(manager.CreateFunctional(row.Kind, row.Position), nullptr);
      continue;
    }
    // try_emplace stores the position only when the key is new and otherwise returns the entry
    // already there. Row 99 stores 99 for TOutFunc_IntegralWeightUntil; row 100 then gets 99 back,
    // which is what the lookups must return. This relies on the rows standing in ascending
    // position.
    const int first = firstPosition.try_emplace({row.Kind, name}, row.Position).first->second;
    ASSERT_NE(decl, nullptr);
    ASSERT_NE(decl->FuncClass, nullptr);
    EXPECT_EQ(decl->FuncClass->ClassName(), name);
    // Index is the declaration's own position, even for a repeated class: at row 100 it must be
    // 100 while the two lookups below it give 99.
    EXPECT_EQ(decl->Index, row.Position);
    EXPECT_EQ(manager.IndexOfClassName(name, row.Kind), first);
    EXPECT_EQ(manager.IndexOfClass(decl->FuncClass, row.Kind), first);

    // The caller owns the functional created here; it is destroyed at the end of each round, while
    // the declaration it points to stays with the registry.
    std::unique_ptr<TFuncEx> made = manager.CreateFunctional(row.Kind, row.Position);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->ClassType().ClassName(), name);
    // A functional's text is its class name, except where the class shows its own text (the
    // source functionals).
    if (row.Kind != fmkSource) {
      EXPECT_EQ(FunctionalText(made.get()), name);
    }
    // Compares pointers: the functional must refer to the registry's own declaration, not to an
    // equal copy. For a class listed twice this pointer is what tells the two positions apart.
    EXPECT_EQ(made->Decl, decl);
    EXPECT_FALSE(made->IsPlaceholder());
  }
}

// Every declaration is made by a class with a behaviour of its own: not a family base, not a
// placeholder, and with its own caption rather than its kind base's. The kind's generic base
// stands at one position of each list, for stored names that are not registered.
TEST(FuncRegistry, EveryDeclarationIsOfABuiltClassWithItsCaption) {
  // The first loop finds the generic declaration of each kind, the second measures the other rows
  // against it. The generic row itself is checked only up to the point where the comparison would
  // be with itself.
  const TFuncManager& manager = FuncManager();
  const TClass generics[] = {&TIncomingFunc::ClassInfo(), &TOutgoingFunc::ClassInfo(),
                             &TSourceFunc::ClassInfo()};
  // Indexed by kind, like generics above, so the order of both arrays must follow the values 0, 1
  // and 2 of the kinds. The entries start as null, and the loop fills all three before the walk
  // reads them.
  const TFuncDecl* genericDecls[3] = {};
  for (int kind = fmkIncoming; kind <= fmkSource; ++kind) {
    // The generic position is looked up by class and not written as a number here;
    // GenericFunctionals pins the numbers 75, 80 and 5.
    genericDecls[kind] =
        manager.DeclList(kind).GetDecl(manager.IndexOfClass(generics[kind], kind));
    ASSERT_NE(genericDecls[kind], nullptr);
  }
  // The positions the walk covers, so that none of the lists is left out.
  int walked[3] = {};
  // Unlike the test above, this walk looks at the declaration and its prototype and creates no
  // functionals of its own.
  for (const TRegistryRow& row : kRegistry) {
    SCOPED_TRACE(std::to_string(row.Kind) + ":" + std::to_string(row.Position) + " " +
                 row.ClassName);
    // Counted before the check for a reserved position, because Count() includes those too. If
    // this stood after the continue, the incoming list would give 87 against 88.
    ++walked[row.Kind];
    const TFuncDecl* decl = manager.DeclList(row.Kind).GetDecl(row.Position);
    if (*row.ClassName == 0) {
      EXPECT_EQ(decl, nullptr);
      continue;
    }
    ASSERT_NE(decl, nullptr);
    ASSERT_NE(decl->FuncClass, nullptr);
    EXPECT_TEXT_EQ(row.Caption, decl->Caption);
    // The prototype is a functional reached through the declaration. It must be of exactly the
    // declared class, compared by the address of the class information, and must not be a
    // placeholder, which stands in for a name the registry does not hold.
    ASSERT_NE(decl->Prototype(), nullptr);
    EXPECT_FALSE(decl->Prototype()->IsPlaceholder());
    EXPECT_EQ(&decl->Prototype()->ClassType(), decl->FuncClass);
    // The generic declaration has to leave here: it is of a generic class and its caption equals
    // itself, so the checks below would fail for it. They apply to the other rows only, while the
    // checks above cover the generic row as well.
    if (decl == genericDecls[row.Kind]) continue;
    // Being a descendant of the generic class is required, being the generic class itself is not
    // allowed. Both lines are needed, since the first would also pass for a class of another kind.
    EXPECT_FALSE(TFuncManager::IsGenericClass(decl->FuncClass));
    EXPECT_TRUE(decl->FuncClass->InheritsFrom(generics[row.Kind]));
    // A class that did not set a caption and showed the one of its kind base would be caught here,
    // even if the table had been filled in with that same caption.
    EXPECT_NE(decl->Caption, genericDecls[row.Kind]->Caption);
    // Its declaration record is its kind's.
    EXPECT_EQ(typeid(*decl), typeid(*genericDecls[row.Kind]));
  }
  // The walk goes by the table, so a class registered without a row would go unseen in it.
  // Comparing the number of rows with Count() reveals that case, and a row left without a registry
  // position as well.
  for (int kind = fmkIncoming; kind <= fmkSource; ++kind)
    EXPECT_EQ(walked[kind], manager.DeclList(kind).Count()) << kind;
}

// Positions 99 and 100 hold the same class. A lookup by class can only give the first one, so the
// position of an existing functional has to be taken from its declaration.
TEST(FuncRegistry, SameClassTwiceKeepsBothPositions) {
  const TFuncManager& manager = FuncManager();
  EXPECT_EQ(manager.IndexOfClass(&TOutFunc_IntegralWeightUntil::ClassInfo(), fmkOutgoing), 99);
  std::unique_ptr<TFuncEx> stored100 = manager.CreateFunctional(fmkOutgoing, 100);
  ASSERT_NE(stored100, nullptr);
  EXPECT_EQ(&stored100->ClassType(), &TOutFunc_IntegralWeightUntil::ClassInfo());
  // The key is 100 although IndexOfClass gives 99 for the same class. Replacing the key by a class
  // lookup would silently turn a functional at 100 into one at 99.
  EXPECT_EQ(TFuncEx::FunctionalDeclKey(stored100.get()), 100);
}

// Two names that no row of the table contains are still found, and lead to the positions of the
// present classes: 82 is TOutFunc_IntegralGetSecondDate and 81 is
// TOutFunc_IntegralWeightByInterval.
TEST(FuncRegistry, OldClassNamesMapToTheirClasses) {
  const TFuncManager& manager = FuncManager();
  EXPECT_EQ(manager.IndexOfClassName("TOutFunc_GetDateByWeight", fmkOutgoing), 82);
  EXPECT_EQ(manager.IndexOfClassName("TOutFunc_WeightByInterval", fmkOutgoing), 81);
  // Names are looked up in the kind's own list only, exactly as written.
  EXPECT_EQ(manager.IndexOfClassName("TOutFunc_GetDateByWeight", fmkIncoming), 0);
  // The old names are bound to their kind just as registered names are. TOutFunc_AtomEqual is at
  // position 1 of the outgoing list, yet asking for it among the incoming ones gives 0.
  EXPECT_EQ(manager.IndexOfClassName("TOutFunc_AtomEqual", fmkIncoming), 0);
  // Differs from the registered name only in letter case, which is enough to miss it. The empty
  // name gives 0 too and does not match the reserved incoming position 78.
  EXPECT_EQ(manager.IndexOfClassName("toutfunc_atomequal", fmkOutgoing), 0);
  EXPECT_EQ(manager.IndexOfClassName("", fmkOutgoing), 0);
  // An unknown name gives null here, not a placeholder. A caller that wants to keep the name has
  // to ask CreateGenericFunctional for one.
  EXPECT_EQ(manager.CreateByClassName(fmkIncoming, "TInFunc_Unknown"), nullptr);
  std::unique_ptr<TFuncEx> byName = manager.CreateByClassName(fmkIncoming, "TInFunc_Script");
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(TFuncEx::FunctionalDeclKey(byName.get()), 80);
}

// IndexOfClass compares the class itself and never falls back to an ancestor. A fallback would
// give an unregistered descendant the position of another class, and its functional would come
// back as that class.
TEST(FuncRegistry, ClassLookupIsExact) {
  const TFuncManager& manager = FuncManager();
  // An unregistered descendant of a registered class, and a family base that is never registered.
  EXPECT_EQ(manager.IndexOfClass(&TInFunc_CustomListRef::ClassInfo(), fmkIncoming), 0);
  EXPECT_EQ(manager.IndexOfClass(&TCalcIncomingFunc::ClassInfo(), fmkIncoming), 0);
  // A null class is accepted and counts as not found.
  EXPECT_EQ(manager.IndexOfClass(nullptr, fmkIncoming), 0);
  EXPECT_EQ(manager.IndexOfClass(&TOutFunc_AtomEqual::ClassInfo(), fmkIncoming), 0);
  // The result is a position without its kind. Here 1 means the outgoing list, but the incoming
  // and source lists have a position 1 as well, so a caller who needs the list must find the kind
  // in another way.
  EXPECT_EQ(manager.IndexOfClassAnyKind(&TOutFunc_AtomEqual::ClassInfo()), 1);
  EXPECT_EQ(manager.IndexOfClassAnyKind(&TInFunc_Deleted::ClassInfo()), 19);
  EXPECT_EQ(manager.IndexOfClassAnyKind(&TSourceFunc_SuperObjectAddr::ClassInfo()), 4);
  EXPECT_EQ(manager.IndexOfClassAnyKind(&TInFunc_CustomListRef::ClassInfo()), 0);
}

// These functions answer with fixed positions or judge them by number. They hold only as long as
// the first rows of the incoming and outgoing lists keep their places.
TEST(FuncRegistry, BuiltinPositions) {
  const TFuncManager& manager = FuncManager();
  // The results are outgoing positions: 2 is TOutFunc_ListEqual, 3 is TOutFunc_AtomEqualContext
  // and 1 is TOutFunc_AtomEqual.
  EXPECT_EQ(TFuncManager::EqualityFunc(true, true), 2);
  EXPECT_EQ(TFuncManager::EqualityFunc(false, true), 3);
  EXPECT_EQ(TFuncManager::EqualityFunc(false, false), 1);
  // Only position 0 is replaced by a default, and the flag chooses between 2 and 1. A position
  // that is already set, such as 45, comes back unchanged whatever the flag would have chosen.
  EXPECT_EQ(TFuncManager::FuncOrDefault(0, true), 2);
  EXPECT_EQ(TFuncManager::FuncOrDefault(0, false), 1);
  EXPECT_EQ(TFuncManager::FuncOrDefault(45, true), 45);

  // The two predicates do not cover the same positions. 0 and 4 to 7 are builtin without being
  // equality, 1 and 2 are both, and 3 is neither, although EqualityFunc can return it. 257 equals
  // 1 modulo 256, so a check that kept only the low byte would wrongly accept it.
  struct {
    int Position;
    bool Equality;
    bool Builtin;
  } const cases[] = {{0, false, true},  {1, true, true},   {2, true, true},  {3, false, false},
                     {4, false, true},  {5, false, true},  {6, false, true}, {7, false, true},
                     {8, false, false}, {257, false, false}, {-1, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TFuncManager::IsEqualityFunc(c.Position), c.Equality) << c.Position;
    EXPECT_EQ(TFuncManager::IsBuiltinOutFunc(c.Position), c.Builtin) << c.Position;
  }

  // 17 is TOutFunc_EqualWithKeyAndLogicLocker in the outgoing list, while 19 on the next line is
  // TInFunc_Deleted in the incoming one.
  EXPECT_EQ(manager.KeyLockerEqualityFunc(), 17);
  EXPECT_EQ(manager.DeletedFuncIndex(), 19);
  // Incoming positions this time: 1 is TInFunc_AnySimpleEqualWithoutUnset and 2 is
  // TInFunc_ListOfValues. The declarations below must be of the same two classes, which ties the
  // fixed numbers to the actual list.
  EXPECT_EQ(TFuncManager::DefaultInFunc(false), 1);
  EXPECT_EQ(TFuncManager::DefaultInFunc(true), 2);
  ASSERT_NE(manager.DefaultInFuncDecl(true), nullptr);
  EXPECT_EQ(manager.DefaultInFuncDecl(true)->FuncClass, &TInFunc_ListOfValues::ClassInfo());
  EXPECT_EQ(manager.DefaultInFuncDecl(false)->FuncClass,
            &TInFunc_AnySimpleEqualWithoutUnset::ClassInfo());
}

TEST(FuncRegistry, CreateFunctionalBounds) {
  const TFuncManager& manager = FuncManager();
  // Position 0 is no functional, whatever the kind.
  EXPECT_EQ(manager.CreateFunctional(fmkOutgoing, 0), nullptr);
  // Kind 7 does not exist, yet nothing is thrown: position 0 is answered before the kind is looked
  // at. Checking the kind first would break callers that pass 0 along with no valid kind.
  EXPECT_EQ(manager.CreateFunctional(7, 0), nullptr);
  // 110 is the first position past the 109 of the list. EXPECT_THROW also accepts types derived
  // from Exception.
  EXPECT_THROW(manager.CreateFunctional(fmkOutgoing, 110), Exception);
  EXPECT_THROW(manager.CreateFunctional(fmkSource, -1), Exception);
  // 3 is the first number after the source kind. The position would be valid in any of the lists,
  // so the error can only come from the kind; DeclList below rejects a kind under the range with
  // the same text.
  EXPECT_THROW_MSG(manager.CreateFunctional(3, 1), EKRException, "CASE OUT OF RANGE: AKind");
  EXPECT_THROW_MSG(manager.DeclList(-1), EKRException, "CASE OUT OF RANGE: AKind");
}

// A placeholder is a functional of the kind's generic class that carries a class name the registry
// does not know. CreateFunctional at 75, 80 or 5 makes the same class, but there IsPlaceholder()
// is false, so the class alone does not tell the two apart.
TEST(FuncRegistry, GenericFunctionals) {
  const TFuncManager& manager = FuncManager();
  struct {
    int Kind;
    TClass Generic;
    int Position;
  } const cases[] = {{fmkIncoming, &TIncomingFunc::ClassInfo(), 75},
                     {fmkOutgoing, &TOutgoingFunc::ClassInfo(), 80},
                     {fmkSource, &TSourceFunc::ClassInfo(), 5}};
  for (const auto& c : cases) {
    std::unique_ptr<TFuncEx> placeholder = manager.CreateGenericFunctional("TSomething", c.Kind);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(&placeholder->ClassType(), c.Generic);
    EXPECT_EQ(placeholder->KeptClassName, "TSomething");
    EXPECT_TRUE(placeholder->IsPlaceholder());
    // A placeholder has the position of the generic class, not 0, so code that goes by the key
    // treats it as a registered functional. The name it stands for is found only in KeptClassName.
    EXPECT_EQ(TFuncEx::FunctionalDeclKey(placeholder.get()), c.Position);
    EXPECT_TRUE(TFuncManager::IsGenericClass(c.Generic));
    EXPECT_TRUE(TFuncManager::IsGenericFunctional(placeholder.get()));
  }
  EXPECT_THROW_MSG(manager.CreateGenericFunctional("TX", 3), EKRException,
                   "CASE OUT OF RANGE: AKind");
  // TAtomOutgoingFunc is a family base and not the generic class of its kind, so it does not count
  // as generic.
  EXPECT_FALSE(TFuncManager::IsGenericClass(&TAtomOutgoingFunc::ClassInfo()));
  EXPECT_FALSE(TFuncManager::IsGenericFunctional(nullptr));
  // The functional is a temporary that lives until the end of the full expression, long enough for
  // the call that receives its raw pointer.
  EXPECT_FALSE(TFuncManager::IsGenericFunctional(manager.CreateFunctional(fmkOutgoing, 1).get()));
}

// Names are a poor guide to this family: TInFunc_DetalizationExActive2 belongs to it,
// TInFunc_DetalizationSimple does not. The generic TIncomingFunc is outside it as well, and so is
// a null functional.
TEST(FuncRegistry, AssignmentFamily) {
  const TFuncManager& manager = FuncManager();
  struct {
    const char* Name;
    bool Assignment;
  } const cases[] = {{"TInFunc_AnySimpleEqual", true},
                     {"TInFunc_AnySimpleEqualWithoutUnset", true},
                     {"TInFunc_AnyMultySimpleEqualWithClearing", true},
                     {"TInFunc_ListOfValues", true},
                     {"TInFunc_AtomBack", true},
                     {"TInFunc_SignalEqual", true},
                     {"TInFunc_ListChainMaker", true},
                     {"TInFunc_DetalizationSimple", false},
                     {"TInFunc_DetalizationExActive2", true},
                     {"TInFunc_NumAdditive", false},
                     {"TInFunc_ListUnion", false},
                     {"TIncomingFunc", false}};
  for (const auto& c : cases) {
    std::unique_ptr<TFuncEx> functional = manager.CreateByClassName(fmkIncoming, c.Name);
    // ASSERT, because a misspelt or unregistered name gives null, and IsAssignmentFunc answers
    // false for null. The rows that expect false would then pass without testing their class.
    ASSERT_NE(functional, nullptr) << c.Name;
    EXPECT_EQ(TFuncManager::IsAssignmentFunc(functional.get()), c.Assignment) << c.Name;
  }
  EXPECT_FALSE(TFuncManager::IsAssignmentFunc(nullptr));
}

// Compares the name prefix with the ancestry for the whole incoming list, in both directions: a
// TInLimit_ class outside TLimitIncomingFunc fails, and so does a descendant of it under another
// prefix.
TEST(FuncRegistry, LimitFunctionalsAreLimits) {
  const TFuncManager& manager = FuncManager();
  const TFuncDelcList& list = manager.InFuncDecls();
  int limits = 0;
  for (int n = 1; n <= list.Count(); ++n) {
    const TFuncDecl* decl = list.GetDecl(n);
    // Position 78 is reserved and has no declaration to look at.
    if (!decl) continue;
    const bool named = decl->FuncClass->ClassName().starts_with("TInLimit_");
    EXPECT_EQ(decl->FuncClass->InheritsFrom(&TLimitIncomingFunc::ClassInfo()), named)
        << decl->FuncClass->ClassName();
    limits += named ? 1 : 0;
  }
  // Positions 22, 23, 29, 66, 67, 72 and 77. The comparison in the loop would also hold if no
  // limit were registered at all, so the number is checked separately.
  EXPECT_EQ(limits, 7);
}

// Pins the values in the declaration records of the generic classes, and of three outgoing family
// bases that are filled in directly because they have no position in the registry.
TEST(FuncRegistry, KindBaseDeclarations) {
  const TFuncManager& manager = FuncManager();
  // GetDecl returns the common base record, while fields such as Shapes are read through the
  // record type of the kind. A wrong record type gives null and ends the test at the next line.
  const auto* in = dynamic_cast<const TInFuncDecl*>(manager.InFuncDecls().GetDecl(75));
  ASSERT_NE(in, nullptr);
  EXPECT_TEXT_EQ("Custom входящий функционал", in->Caption);
  EXPECT_TEXT_EQ(in->Caption, in->Hint);
  EXPECT_TEXT_EQ(in->Caption, in->ShortCaption);
  EXPECT_EQ(in->IconKey, "");
  EXPECT_EQ(in->FixedType, 0);
  EXPECT_EQ(in->Shapes, 252);
  EXPECT_EQ(in->DeletionHandler, 0);
  EXPECT_EQ(in->Params->Count(), 0);

  const auto* out = dynamic_cast<const TOutFuncDecl*>(manager.OutFuncDecls().GetDecl(80));
  ASSERT_NE(out, nullptr);
  EXPECT_TEXT_EQ("Custom исходящий функционал", out->Caption);
  EXPECT_EQ(out->SourceType, 1);
  EXPECT_EQ(out->Shapes, 0);
  // Adding the four fields lets one comparison cover them: a single one that is set makes the sum
  // nonzero. A failure therefore does not say which of them it was.
  EXPECT_EQ(out->WholeValue + out->IterativeMemory + out->ReverseAllowed + out->ReverseAsState, 0);

  // The single value, list and array element bases (every registered reader of those kinds has
  // a declaration of its own or of a family base).
  TListOutgoingFunc listBase;
  TOutFuncDecl list;
  // FillDecl writes into a record supplied by the caller, so a declaration can be examined without
  // registering the class.
  listBase.FillDecl(list);
  EXPECT_TEXT_EQ("Custom исходящий функционал", list.Caption);
  EXPECT_EQ(list.SourceType, 1);
  // Caption and SourceType are the same as for TOutgoingFunc; Shapes is what sets the bases apart:
  // 0 there, 156 for the list base, 172 for the single value base and 104 for the array element
  // base.
  EXPECT_EQ(list.Shapes, 156);
  TAtomOutgoingFunc atomBase;
  TOutFuncDecl atom;
  atomBase.FillDecl(atom);
  EXPECT_TEXT_EQ("Custom исходящий функционал", atom.Caption);
  EXPECT_EQ(atom.SourceType, 1);
  EXPECT_EQ(atom.Shapes, 172);
  TArrayAtomOutgoingFunc arrayBase;
  TOutFuncDecl array;
  arrayBase.FillDecl(array);
  EXPECT_TEXT_EQ("Custom исходящий функционал", array.Caption);
  EXPECT_EQ(array.Shapes, 104);

  const TFuncDecl* source = manager.SourceFuncDecls().GetDecl(5);
  // The cast only checks the record type, and it also gives null for a null declaration, so the
  // caption below is read from an existing record.
  ASSERT_NE(dynamic_cast<const TSourceFuncDecl*>(source), nullptr);
  EXPECT_EQ(source->Caption, "Custom Source Function");
}

}  // namespace
}  // namespace kr
