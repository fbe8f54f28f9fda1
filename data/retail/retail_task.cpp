/*
 * Builds the upgrade steps of the retail configuration and does the work behind them. The
 * constructor turns a static table into steps, in table order. Most rows recalculate attributes
 * named by number pairs; the others call a method that fills a catalogue, prepares user accounts,
 * recalculates under a changed switch or sets pointers. The data methods share the engine's notion
 * of a current object: an object is created or made current first, and the setters that follow
 * write to it. Catalogue entries are matched by number, so the order of the text lists is part of
 * the data.
 */
#include "data/retail/retail_task.h"

#include <initializer_list>
#include <memory>

#include "data/session/builtin_users.h"
#include "data/engine/data_engine.h"
#include "data/engine/om_readers.h"
#include "data/retail/retail_model.h"
#include "foundation/base/errors.h"
#include "metadata/model/decl_attr.h"
#include "metadata/model/decl_type.h"
#include "metadata/model/declaration.h"

namespace kr {

using namespace retail;

// The log object is made on the first call and lives until the program ends, so callers may keep
// the reference.
const TSysLog& RetailLog() {
  static const TSysLog log("RetailMarketTaskDVAlt");
  return log;
}

// The position of a text fixes its number: the first is 1, so "Договор.Дата С", the fifth, is 5.
// Add new texts at the end only; one inserted in the middle renumbers those after it, and the next
// run would overwrite the texts of existing objects. Spaces count as well, such as the one ending
// "Арендатор.Адрес2( прописка ФЛ ) ", because texts are compared exactly.
const std::vector<std::string_view>& ContractVarTexts() {
  static const std::vector<std::string_view> texts = {
      "Договор.Номер",
      "Договор.Дата Заключения",
      "Договор.Оплата.Срок Заключения (год, месяц, день)",
      "Договор.Место Заключения",
      "Договор.Дата С",
      "Договор.Дата По",
      "Договор.Оплата.Периодичность Тарифа(в день, в месяц)",
      "Договор.Торговые Места",
      "Договор.Площадь Всего",
      "Договор.Оплата.Сумма Числом",
      "Договор.Оплата.Сумма прописью",
      "Договор.Специализация",
      "Договор.Номера Мест",
      "Договор.Оплата.Периодичность Выплат Тарифа",
      "Арендатор.Сторона Договора",
      "Арендатор.Наименование",
      "Арендатор.ИНН Наименование Номер",
      "Арендатор.ОГРН Наименование Номер",
      "Арендатор.ОГРН Серия Дата Кем",
      "Арендатор.ОГРН № Дата Кем Серия",
      "Арендатор.КПП Наименование Номер",
      "Арендатор.Адрес",
      "Арендатор.Телефон",
      "Арендатор.Все ОКВЭД",
      "Арендатор.Паспорт",
      "Арендатор.Справка Фермера и тому подобное",
      "Арендатор.ОГРН Серия Дата",
      "Арендатор.ОГРН Кем",
      "Арендатор.Основания действия",
      "Договор.Расчетный Счет.Номер",
      "Договор.Расчетный Счет.Банк",
      "Арендатор.Директор.ФамилияИО",
      "Договор.Расчетный Счет Кор Счет Банка",
      "Арендатор.Основания Действия Новые",
      "Арендатор.Окончание Действующ__",
      "Арендатор.Окончание Именуем__",
      "Договор.Количество Дней в Договоре",
      "Договор.Расчетный Счет БИК Банка",
      "Договор.Площадь Торговая",
      "Договор.Площадь Складская",
      "Дополнительное соглашение.Дата",
      "Дополнительное соглашение.Дата С",
      "Дополнительное соглашение.Дата По",
      "Дополнительное соглашение.Сумма",
      "Дополнительное соглашение.Сумма Прописью",
      "Дополнительное соглашение.Номер",
      "Дополнительное соглашение.Площадь общая",
      "Арендатор.Директор.Должность",
      "Договор.Примечание",
      "Договор.Предоплата.Количество Дней",
      "Договор.Предоплата.Тариф за день",
      "Договор.Предоплата.Тариф за день прописью",
      "Договор.Предоплата.Сумма",
      "Договор.Предоплата.Сумма прописью",
      "Договор.Предоплата.Когда платить",
      "Договор.Предоплата.Дни недели",
      "Арендатор.Банковские реквизиты",
      "Договор.Цена за м2",
      "Договор.Предоплата.Сумма 2",
      "Договор.Предоплата.Сумма 2 прописью",
      "Договор.Дата По пролонгированная",
      "Договор.Сумма прописью + рубли/копейки",
      "Договор.Предоплата.Тариф за день прописью + рубли/копейки",
      "Договор.Предоплата.Сумма прописью + рубли/копейки",
      "Договор.Предоплата.Сумма2 прописью + рубли/копейки",
      "Договор.Продавцы: ФИО, Паспорт, Адрес",
      "Арендатор.Основание действия 3",
      "Договор.Сумма НДС",
      "Арендатор.Адрес2( прописка ФЛ ) ",
      "Договор.Пользовательская характеристика места",
      "Дополнительное соглашение.Площадь торговая",
      "Дополнительное соглашение.Площадь складская",
      "Дополнительное соглашение.Специализация",
  };
  return texts;
}

// Numbering by position starts at 12 here: "мясо и птица" is 12 and "пиво", the eleventh text, is
// 22. As with the contract variables, the order must stay as it is and additions belong at the
// end.
const std::vector<std::string_view>& ProductGroupTexts() {
  static const std::vector<std::string_view> texts = {
      "мясо и птица",
      "в том числе мясо птицы",
      "изделия колбасные и копчености",
      "продукция рыбная (без рыбных консервов)",
      "консервы и пресервы рыбные, мясные, мясорастительные, молочные",
      "масло животное, сыры, маргариновая продукция",
      "молоко питьевое, молочные коктейли, кефир, йогурты, сливки, сметана, творог и другие цельномолочные продукты",
      "яйцо птицы",
      "бакалейные товары (масла растительные, мука, крупа, макаронные изделия, сахар, соль, кофе, чай, сухое молоко цельное, сухие сливки и сухие смеси)",
      "кондитерские изделия, хлеб и хлебобулочные изделия",
      "пиво",
      "картофель, овощи",
      "плоды, ягоды, виноград",
      "прочие продовольственные товары",
      "папиросы и сигареты, табак, спички",
      "средства моющие синтетические, мыло туалетное, хозяйственное",
      "парфюмерно-косметические товары",
      "изделия бельевые трикотажные",
      "изделия верхние (верхний трикотаж)",
      "изделия швейные",
      "изделия чулочно-носочные",
      "обувь",
      "ткани",
      "меха и изделия из меха",
      "ковры и ковровые изделия",
      "крупные бытовые приборы (холодильники, морозильники, стиральные машины, электропылесосы)",
      "телевизоры и видеомагнитофоны радиоприемные устройства, магнитофоны",
      "мотоциклы и мотороллеры, велосипеды, мотовелосипеды, мопеды и прицепы к мотоциклам и велосипедам",
      "телефоны (включая мобильные)",
      "компьютеры",
      "мебель",
      "книги, газеты, журналы, открытки",
      "строительные, отделочные и другие материалы для ремонта жилого помещения",
      "изделия ювелирные из золота и серебра",
      "корригирующие очки, аппараты для измерения артериального давления, медицинские термометры, бинты, лейкопластыри",
      "прочие непродовольственные товары",
  };
  return texts;
}

namespace {

// The class of the declaration with that number; raises when the declaration has none.
TType& RetailClass(const TDeclaration& decl, std::int32_t idt) {
  // The number is tested before the lookup, and a class marked as deleted counts as absent, so
  // callers get a live class or an error.
  TType* type = decl.Types->HasIDT(idt) ? decl.TypeByIDT(idt) : nullptr;
  if (!type || type->Deleted) RaiseErrorFmt("класс не найден: %d", {idt});
  return *type;
}

// The attribute of the class, nil when the declaration has no such class or attribute.
TAttr* FindRetailAttr(const TDeclaration& decl, std::int32_t idt, std::int32_t ida) {
  // Unlike RetailClass this does not raise: a missing or deleted class and a missing attribute all
  // give nil, which lets a caller treat the attribute as optional.
  TType* type = decl.Types->HasIDT(idt) ? decl.TypeByIDT(idt) : nullptr;
  if (!type || type->Deleted || !type->HasIDA(ida)) return nullptr;
  return type->Attrs->AttrByIDA(ida);
}

// Turns a failed search into 0, the value the methods below test for "not found".
TObjId TaskIDOf(const TStructVal* object) { return object ? object->Addr->GetObjectID() : 0; }

using TRecalcPairs = std::initializer_list<std::pair<std::int32_t, std::int32_t>>;

// One row of the step table: caption, data version, required metadata version, log flag, own
// write block, and what the step does.
struct TRetailStep {
  const char* Caption;
  std::int32_t Version;
  std::uint32_t Meta;
  bool Log;
  bool Own;
  // A plain function pointer, so a row can hold a Recalc instance or a lambda without captures,
  // but not a lambda that captures something.
  void (*Method)(TRetailMarketTaskDVAlt&);
};

// The numbers are template arguments, so each list gives a separate function without state that
// fits the step table. They are taken two at a time from left to right: Recalc<21, 69, 23, 50, 23,
// 44> calls RecalcSuperPath2 with (21, 69), then (23, 50), then (23, 44).
template <std::int32_t... Pairs>
void Recalc(TRetailMarketTaskDVAlt& task) {
  static constexpr std::int32_t kPairs[] = {Pairs...};
  // An odd count would make the loop read past the array for its last pair, so it is refused at
  // compile time.
  static_assert(sizeof...(Pairs) % 2 == 0);
  for (std::size_t i = 0; i < sizeof...(Pairs); i += 2) task.RecalcSuperPath2(kPairs[i], kPairs[i + 1]);
}

// Puts a noted switch value back when the scope ends.
struct TSwitchRestore {
  TAttr* Attr;
  std::uint8_t Noted;
  // Runs on an exception too, so a failed recalculation does not leave the changed switch behind.
  // With a nil attribute there is nothing to put back.
  ~TSwitchRestore() {
    if (Attr) Attr->IntervalSwitch = Noted;
  }
};

}  // namespace

TRetailMarketTaskDVAlt::TRetailMarketTaskDVAlt() {
  using T = TRetailMarketTaskDVAlt;
  // Versions do not fall from one row to the next, and several rows may share one: three rows
  // carry version 3. Rows that create objects or set values directly have their own write block,
  // while the recalculation rows do not. Only the users step asks for a metadata version above 0.
  static const TRetailStep kSteps[] = {
      {"Переменные договора", 0, 0, false, true, [](T& t) { t.EnsureContractVars(); }},
      {"Пересчет 1", 1, 0, true, false, Recalc<21, 69, 23, 50, 23, 44>},
      {"Подготовка к работе с пользователями", 2, 1, true, true, [](T& t) { t.PrepareUsers(); }},
      {"Пересчеты ноябрь 1", 3, 0, true, false, Recalc<21, 93>},
      {"Пересчеты ноябрь 1.1", 3, 0, true, false, Recalc<22, 43>},
      {"Пересчеты ноябрь 1.2", 3, 0, true, false, Recalc<22, 42>},
      {"Пересчеты ноябрь 2", 4, 0, true, false, Recalc<42, 19>},
      {"Пересчеты ноябрь 3", 5, 0, true, false, Recalc<42, 20>},
      {"Пересчеты ноябрь 4", 6, 0, true, false, Recalc<42, 21>},
      {"Пересчет: Год.Номер года", 7, 0, true, false, Recalc<167, 10>},
      {"Пересчет: Статистика", 7, 0, true, false, Recalc<34, 64, 34, 65, 34, 68, 34, 69>},
      {"Пересчет: Карт.продавца 1", 7, 0, true, false, Recalc<23, 75>},
      {"Пересчет: Карт.продавца 2", 7, 0, true, false, Recalc<23, 76>},
      {"Пересчет: Карт.продавца 3", 7, 0, true, false, Recalc<23, 20>},
      {"Пересчет: Договор", 7, 0, true, false, Recalc<21, 84, 21, 134, 21, 130>},
      {"Пересчет: Дог<>ТСМ<>Продавец", 7, 0, true, false, Recalc<42, 20>},
      {"Пересчет: Срочность договора", 7, 0, true, false, Recalc<193, 14>},
      {"Пересчет: Договор<>ТСМ", 7, 0, true, false, Recalc<22, 44>},
      {"Пересчет: Договор<>ТСМ 2", 7, 0, true, false,
       [](T& t) { t.RecalcWithIntervalsUnchecked(); }},
      {"Пересчет: Актуальность мест", 8, 0, true, false, Recalc<18, 50, 34, 137>},
      {"Группы товаров", 8, 0, true, true, [](T& t) { t.EnsureProductGroups(); }},
      {"Пересчет: ТСМ <> Месяц", 8, 0, true, false, Recalc<204, 9, 204, 13>},
      {"Пересчет: Арендатор", 8, 0, true, false, Recalc<34, 142, 34, 145>},
      {"Пересчет: Арендатор", 8, 0, true, false, Recalc<14, 106>},
      {"Пересчет: Месяц ТСМ<>Договора", 8, 0, true, false, Recalc<205, 15>},
      {"Пересчет: Месяц к-ки продавца", 8, 0, true, false, Recalc<198, 36, 198, 38>},
      {"Пересчет: Месяц договора", 8, 0, true, false, Recalc<197, 28>},
      {"Пересчет: Наименование рынка", 9, 0, true, false, Recalc<86, 6>},
      {"Пересчет: Актуальность По", 9, 0, true, false, Recalc<23, 76, 197, 12>},
      {"Пересчет: ТСМ <> Месяц.Исп-ий", 9, 0, true, false, Recalc<204, 19>},
      {"Пересчет: Мес<>Дог.Настройка", 9, 0, true, false, Recalc<197, 32>},
      {"Пересчет: Дог.SМесяца", 9, 0, true, false, Recalc<21, 148>},
      {"Пересчет: Настройка.Блоб ш-на", 10, 0, true, false, Recalc<34, 168>},
      {"Пересчет: МесяцТСМ<>Договора", 12, 0, true, false,
       Recalc<205, 17, 18, 53, 205, 18, 205, 19, 19, 33, 204, 21, 204, 23>},
      {"Пересчет: Договор.ID", 14, 0, true, false, Recalc<21, 156>},
      {"Пересчет: ФизЛицо.ID", 15, 0, true, false, Recalc<8, 56>},
      {"Пересчет: Справка", 16, 0, true, false, Recalc<38, 123>},
      {"Пересчет: UID к-ки продавца", 17, 0, true, false, Recalc<23, 115>},
      {"Пересчет: ТСМ-история тарифа", 18, 0, true, false, Recalc<18, 56>},
      {"Пересчет: 38-ой указатель", 20, 0, true, true, [](T& t) { t.FixPointer38(); }},
      {"Пересчет: Дата По пролонгации", 21, 0, true, false, Recalc<21, 160>},
      {"Пересчет: ТМС по площади", 22, 0, true, false, Recalc<18, 78>},
  };
  // Catches a row lost or added by accident; change the number together with the table.
  static_assert(std::size(kSteps) == 42);
  for (const TRetailStep& step : kSteps) {
    // The step keeps a copy of the function pointer and needs nothing else from the row.
    auto method = step.Method;
    // The metadata version goes before the data version here, the reverse of the order in the row;
    // both are integers, so a swap would still compile. The cast inside the lambda is unchecked,
    // so these steps must be run with a TRetailMarketTaskDVAlt.
    AddStep(std::make_unique<TTaskDVAltFunc>(
        step.Caption, step.Meta, step.Version,
        [method](TTaskDVAlt& task) { method(static_cast<TRetailMarketTaskDVAlt&>(task)); },
        step.Log, step.Own));
  }
}

std::string TRetailMarketTaskDVAlt::GetScope() const { return kRetailScope; }

// Raises when the class is missing, so the step stops before it reads or writes a catalogue entry.
TType& TRetailMarketTaskDVAlt::ContractVarClass() const {
  return RetailClass(Declaration(), kContractVarIDT);
}

TType& TRetailMarketTaskDVAlt::ProductGroupClass() const {
  return RetailClass(Declaration(), kProductGroupIDT);
}

// Brings a catalogue in line with the texts, giving them consecutive numbers from firstNumber. An
// entry is found by its number, created if absent, and rewritten only if its text differs. A
// repeated run over a matching catalogue therefore writes nothing, and objects with numbers
// outside the range are left alone.
void EnsureNumberedCatalogue(const TType& type, std::int32_t numberAttr, std::int32_t firstNumber,
                             const std::vector<std::string_view>& texts) {
  std::int32_t number = firstNumber;
  for (std::string_view text : texts) {
    // The list is read again for every entry: a creation adds to it.
    std::unique_ptr<TCustomVal> list = ReadClassList(type);
    std::unique_ptr<TStructVal> found = FindListObjByFloat(list.get(), numberAttr, 0, number);
    TObjId id = TaskIDOf(found.get());
    if (id == 0) {
      std::unique_ptr<TStructVal> created = QCreateObjectVal(type);
      id = TaskIDOf(created.get());
      // The setter names no object: it writes to the one just created. The number is the key of
      // the search above, so an entry without it would not be found again and the next run would
      // create a second one.
      if (!QSetFloatValue(numberAttr, 0, number)) RaiseError("номер не записан");
    }
    // Covers both cases: a new object has no matching text yet, and an existing one may hold an
    // older wording.
    if (ReadObjAttrStrByID(id, kTextIDA, 0) != text) {
      // An object found through the list has not been made current, so this must happen before the
      // text is set.
      if (!QMakeObjectCurrent(id) || !QSetStrValue(kTextIDA, 0, text))
        RaiseError("текст не записан");
    }
    // Advances for every text, whether or not something was written, which keeps number and
    // position in step.
    ++number;
  }
}

void TRetailMarketTaskDVAlt::EnsureContractVars() {
  EnsureNumberedCatalogue(ContractVarClass(), kContractVarNumber, 1, ContractVarTexts());
}

void TRetailMarketTaskDVAlt::EnsureProductGroups() {
  EnsureNumberedCatalogue(ProductGroupClass(), kProductGroupNumber, 12, ProductGroupTexts());
}

// Works in three stages: the two built-in logins, then the other accounts, then the
// "administrator" account if it does not exist. The attributes are resolved first, so incomplete
// metadata raises before any account is touched.
void TRetailMarketTaskDVAlt::PrepareUsers() {
  TDeclaration& decl = Declaration();
  const TUserEntities users = UserEntitiesOf(&decl);
  if (!users.UserClass || !users.LoginAttr || !users.PasswordAttr)
    RaiseError("в метаданных нет класса пользователей");
  std::int32_t flags[3] = {};
  for (int i = 0; i < 3; ++i) {
    // The cast gives nil when the UID names an entity that is not an attribute, so that case
    // raises as well. The positions in flags follow kUserFlagUIDs: flags[0] belongs to 7780,
    // flags[1] to 8927 and flags[2] to 8928.
    auto* attr = dynamic_cast<TAttr*>(decl.EntityByUID(kUserFlagUIDs[i]));
    if (!attr) RaiseErrorFmt("атрибут пользователя не найден: %d", {kUserFlagUIDs[i]});
    flags[i] = attr->IDA;
  }
  // Takes positions in flags, not attribute numbers. It only switches flags on; those not listed
  // keep their value.
  auto setFlags = [&](TObjId id, std::initializer_list<int> which) {
    if (!QMakeObjectCurrent(id)) RaiseError("пользователь не найден");
    for (int i : which) QSetLogicValue(flags[i], 0, true);
  };

  for (std::string_view login : {std::string_view("designer"), std::string_view("admin")}) {
    const TObjId id = FindUserByLogin(login);
    // A missing built-in login is logged and passed over, so it does not fail the step.
    if (id == 0) {
      Log().WriteFmt("Внимание! Пользователь \"%s\" не найден в базе.", {login});
      continue;
    }
    if (!QMakeObjectCurrent(id)) RaiseError("пользователь не найден");
    QSetStrByPath(kDefaultPassword, {users.PasswordAttr->IDA}, {0});
    setFlags(id, {0});
  }
  for (TObjId id : GetUserIDList()) {
    const std::string login = ReadObjAttrStrByID(id, users.LoginAttr->IDA, 0);
    // The built-in logins had their turn above and get only the first flag; each other account
    // gets the first two. The comparison is exact, including letter case.
    if (login != "designer" && login != "admin") setFlags(id, {0, 1});
  }
  // A second run (after a later step failed) finds the account made by the first one.
  if (FindUserByLogin("administrator") != 0) return;
  // Created after the loop over the users, so the new account is not part of that pass and
  // receives just the second and third flags. The setters below rely on it being the current
  // object.
  if (!QCreateObject(*users.UserClass)) RaiseError("not DoAction_CreateObject");
  QSetStrValue(users.LoginAttr->IDA, 0, "administrator");
  QSetLogicValue(flags[1], 0, true);
  QSetLogicValue(flags[2], 0, true);
}

// Recalculates three paths of 22 while the interval switch of the attribute is 1. If the
// declaration lacks the attribute, the recalculation runs all the same, with no switch to change.
void TRetailMarketTaskDVAlt::RecalcWithIntervalsUnchecked() {
  TAttr* attr = FindRetailAttr(Declaration(), kIntervalIDT, kIntervalIDA);
  // The old value must be noted before the next line overwrites it. The attribute belongs to the
  // declaration, which outlives this method, so a value left at 1 would also apply to later work.
  TSwitchRestore restore{attr, attr ? attr->IntervalSwitch : std::uint8_t(0)};
  if (attr) attr->IntervalSwitch = 1;
  Recalc<22, 46, 22, 48, 22, 49>(*this);
}

// Makes two independent repairs: it enters pointer 38 in the settings object and sets the flag of
// pointer 13. Missing objects do not raise.
void TRetailMarketTaskDVAlt::FixPointer38() {
  const TObjId settings = ReadObjAttrRefByID(kSuperObjectId, kSuper::Settings, 0);
  std::unique_ptr<TCustomVal> list = ReadObjAttrByID(kSuperObjectId, kSuper::Pointers, 0);
  // The found object is a temporary that is gone after this statement, so only its ID is kept.
  const TObjId pointer38 = TaskIDOf(FindListObjByFloat(list.get(), kPointer::Number, 0, 38).get());
  // Both objects are needed for the reference. If either is missing this is logged, and the method
  // still goes on to pointer 13.
  if (settings == 0 || pointer38 == 0) {
    Log().Write("Пересчет: 38-ой указатель: настройка или указатель 38 не найдены");
  } else {
    if (!QMakeObjectCurrent(settings)) RaiseError("настройка не найдена");
    // The array index equals the pointer's number: element 38 references the pointer numbered 38.
    QSetRefValue(kSettings::Pointers, 38, pointer38);
  }
  // The list read above can be used again because no pointer has been created since.
  const TObjId pointer13 = TaskIDOf(FindListObjByFloat(list.get(), kPointer::Number, 0, 13).get());
  // A missing pointer 13 ends the step quietly, without a log line.
  if (pointer13 == 0) return;
  if (!QMakeObjectCurrent(pointer13)) RaiseError("указатель не найден");
  QSetLogicValue(kPointer::Flag, 0, true);
}

}  // namespace kr
