// The fiscal script units: their declarations, and scripts that print cheques with FR (in
// process) and SHTRIHMFRK (through a device access server in process) on the emulator's tape,
// their refusals and the device references' life.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devices/script/fr_unit.h"
#include "devices/script/shtrihmfrk_unit.h"
#include "fr_script_fixture.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::FrScriptTest;

const char* const kCreateFR = "$d := FR::CREATE(KIND: 0, PORT: 1, RATE: 6, TOUT: 100); ";

std::vector<std::string> Names(const std::vector<std::string>* names) {
  return names ? *names : std::vector<std::string>();
}

// Both units declare the same 13 functions, in the same order, with the same parameters, types
// and help texts; SHTRIHMFRK's FASTCHECK takes PASSW, HOST and PORT besides.
TEST_F(FrScriptTest, UnitsDeclareTheirFunctions) {
  const std::vector<std::string> order = {
      "FASTCHECK", "WORKTEST", "CREATE", "GETDATE", "GETTIME", "CONTINUE", "SMENAREP",
      "SMENAREPWITHGASHENIE", "MODEINFO", "MODEINFOEX", "CANCELCHECK", "OPENCHECK",
      "ADMINCANCELCHECK"};
  const std::vector<std::string> check = {"DEVICE", "PRICE", "QUANTITY", "SUMM", "DEPARTMENT",
                                          "TOVAR",  "STR1",  "STR2",     "STR3"};
  for (const char* unitName : {"FR", "SHTRIHMFRK"}) {
    SCOPED_TRACE(unitName);
    std::unique_ptr<TFuncUnitCustom> unit = CreateRegisteredFuncUnit(unitName);
    ASSERT_NE(unit, nullptr);
    TContext* context = unit->GetContext();
    plat::TStringList listed;
    ListScriptFunctions(context, listed);
    std::vector<std::string> names;
    for (int i = 0; i < listed.Count(); ++i) names.push_back(listed.Strings(i));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
              std::set<std::string>(order.begin(), order.end()));

    TFunctionDecl* create = FindScriptFunction(context, "CREATE");
    EXPECT_EQ(Names(create->ParamNames()),
              std::vector<std::string>({"KIND", "PORT", "RATE", "TOUT", "HOST", "PSWD"}));
    EXPECT_TEXT_EQ("Создать объект доступа к регистратору.", create->Help());
    TValuePhys phys;
    create->GetParamType(context, "KIND", phys);
    EXPECT_EQ(phys.Kind, 1);
    EXPECT_EQ(phys.ClassName, "TAtomFloat");
    create->GetParamType(context, "HOST", phys);
    EXPECT_EQ(phys.Kind, 0);
    create->GetResultType(context, nullptr, phys);
    EXPECT_EQ(phys.ClassName, "TAtomObjectRefFR");

    TFunctionDecl* fast = FindScriptFunction(context, "FASTCHECK");
    std::vector<std::string> params = check;
    if (std::string(unitName) == "SHTRIHMFRK") params.insert(params.end(), {"PASSW", "HOST", "PORT"});
    EXPECT_EQ(Names(fast->ParamNames()), params);
    fast->GetResultType(context, nullptr, phys);
    EXPECT_EQ(phys.Kind, 2);
    fast->GetParamType(context, "TOVAR", phys);
    EXPECT_EQ(phys.ClassName, "TAtomString");
    fast->GetParamType(context, "SUMM", phys);
    EXPECT_EQ(phys.ClassName, "TAtomFloat");

    struct Row {
      const char* name;
      const char* type;  // the result's atom class; "" for a list
      const char* help;
    };
    const Row rows[] = {
        {"WORKTEST", "TAtomLogic",
         "Проверка работоспособности. Если устройство не готово, то генерируется исключение."},
        {"GETDATE", "TAtomDate", "Дата"},
        {"GETTIME", "TAtomTime", "Время"},
        {"CONTINUE", "TAtomLogic", "Продолжить печать. Иначе генерится исключение."},
        {"SMENAREP", "TAtomLogic",
         "Сменный отчет без гашения. Если не выполнился, то генерится исключение."},
        {"SMENAREPWITHGASHENIE", "TAtomLogic",
         "Сменный отчет с гашением. Если не выполнился, то генерится исключение."},
        {"MODEINFO", "TAtomString", "Описание текущего состояния (режима)."},
        {"MODEINFOEX", "TAtomString", "Полное описание текущего состояния (режима)."},
        {"CANCELCHECK", "",
         "Аннулировать чек. Предназначено для отмены незакрытого чека.Результат - список: 0 - "
         "true/false, 1 - код результата, 2 - расшифровка кода результата."},
        {"OPENCHECK", "TAtomLogic", "Открыть чек."},
        {"ADMINCANCELCHECK", "TAtomLogic",
         "Аннулировать чек. Предназначено для отмены незакрытого чека."},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      TFunctionDecl* decl = FindScriptFunction(context, row.name);
      ASSERT_NE(decl, nullptr);
      EXPECT_EQ(Names(decl->ParamNames()), std::vector<std::string>({"DEVICE"}));
      EXPECT_TEXT_EQ(row.help, decl->Help());
      decl->GetResultType(context, nullptr, phys);
      EXPECT_EQ(phys.ClassName, row.type);
      decl->GetParamType(context, "DEVICE", phys);
      EXPECT_EQ(phys.Kind, 1);
      EXPECT_EQ(phys.ClassName, "TAtomObjectRefFR");
    }
  }
}

// A cheque of one sale through FR on the emulator: the result list, and the tape with the goods,
// the two extra lines that are not empty, and the sum.
TEST_F(FrScriptTest, FRPrintsACheckOnTheTape) {
  const std::vector<std::string> result =
      Items(std::string(kCreateFR) +
            "FR::FASTCHECK(DEVICE: $d, TOVAR: \"Хлеб белый\", PRICE: 25.5, QUANTITY: 2, "
            "SUMM: 60, DEPARTMENT: 1, STR1: \"Спасибо\", STR2: \"\", STR3: \"Приходите ещё\")");
  ASSERT_EQ(result.size(), 6u);
  EXPECT_EQ(result[0], "1");
  EXPECT_EQ(result[1], "1");
  EXPECT_EQ(result[2], "51");
  EXPECT_TEXT_EQ(plat::DateToStr(plat::Date()), result[3]);
  EXPECT_TEXT_EQ("ЭМУЛЯТОР-1000001", result[5]);
  const std::string tape = Tape();
  EXPECT_NE(tape.find("Хлеб белый\n2.000 X 25.50  ОТД 1  =51.00\nСпасибо\nПриходите ещё\nИТОГ =51.00\n"
                      "НАЛИЧНЫМИ =60.00"),
            std::string::npos)
      << plat::AnsiToUtf8(tape);
  // The empty STR2 is not printed: two lines, each one call of PrintString (73).
  EXPECT_EQ(Count(EmulatorLog(), "метод 73 "), 2) << plat::AnsiToUtf8(EmulatorLog());
}

TEST_F(FrScriptTest, SumOfTenAndAHalfIsSentAsTenThousandths) {
  EXPECT_EQ(Items(std::string(kCreateFR) +
                  "FR::FASTCHECK(DEVICE: $d, TOVAR: \"Вода\", PRICE: 10.5, QUANTITY: 1, "
                  "SUMM: 10.5)")[2],
            "10,5");
  EXPECT_NE(Tape().find("НАЛИЧНЫМИ =10.50"), std::string::npos) << plat::AnsiToUtf8(Tape());
}

// CREATE sets the factory administrator password when PSWD is absent or 0: the register takes
// commands; another password is refused by the register at the first command that needs it.
TEST_F(FrScriptTest, CreateSetsTheFactoryPasswordUnlessGiven) {
  struct Case {
    const char* pswd;
    std::string result;
  };
  const std::string refused =
      "error: Не удалось выполнить команду: Открыть чек. (ФР: Неверный пароль)";
  const Case cases[] = {{"", "true"}, {", PSWD: 0", "true"}, {", PSWD: 30", "true"},
                        {", PSWD: 5", refused}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pswd);
    EXPECT_TEXT_EQ(c.result,
                   Run(std::string("$d := FR::CREATE(KIND: 0, PORT: 1") + c.pswd +
                       "); $r := FR::OPENCHECK(DEVICE: $d); FR::CANCELCHECK(DEVICE: $d); $r"));
  }
}

// KIND is a byte: 256 is the Shtrih-M register as 0 is; 1 fails naming the parameter, its server
// freed and nothing sent to the register.
TEST_F(FrScriptTest, CreateKindIsAByteAndAnUnknownKindFails) {
  const int live = frunit::TKRDeviceAccessServerCustom::LiveCount();
  EXPECT_EQ(Run("$d := FR::CREATE(KIND: 256, PORT: 1); FR::WORKTEST(DEVICE: $d)"), "true");
  EXPECT_TEXT_EQ("error: FR::CREATE: параметр KIND: CASE OUT OF RANGE: ACommand",
                 Run("FR::CREATE(KIND: 1, PORT: 2)"));
  EXPECT_FALSE(OnDisk("port2.log"));
  EXPECT_EQ(frunit::TKRDeviceAccessServerCustom::LiveCount(), live);
}

TEST_F(FrScriptTest, FunctionsAnswerWhatTheRegisterSays) {
  const std::string create = kCreateFR;
  EXPECT_EQ(Run(create + "FR::WORKTEST(DEVICE: $d)"), "true");
  EXPECT_EQ(Items(create + "FR::OPENCHECK(DEVICE: $d); FR::CANCELCHECK(DEVICE: $d)"),
            std::vector<std::string>({"true", "0", "Ошибок нет"}));
  EXPECT_TEXT_EQ("error: Не удалось выполнить команду: Аннулирование чека. (ФР: Чек не открыт - операция невозможна)",
                 Run(create + "FR::CANCELCHECK(DEVICE: $d)"));
  EXPECT_TEXT_EQ(plat::DateToStr(plat::Date()), Run(create + "FR::GETDATE(DEVICE: $d)"));
  EXPECT_NE(Run(create + "FR::GETTIME(DEVICE: $d)").find(':'), std::string::npos);
  EXPECT_NE(Run(create + "FR::MODEINFO(DEVICE: $d)").find("; 0-Бумага есть (эмулятор)"),
            std::string::npos);
  EXPECT_NE(Run(create + "FR::MODEINFOEX(DEVICE: $d)").find("Заводской номер: ЭМУЛЯТОР 1"),
            std::string::npos);
  EXPECT_EQ(Run(create + "FR::SMENAREP(DEVICE: $d)"), "true");
  EXPECT_EQ(Run(create + "FR::OPENCHECK(DEVICE: $d); FR::ADMINCANCELCHECK(DEVICE: $d)"), "true");
}

// A function called on a device value made here: its result's text or "error: message".
std::string CallOn(const char* unitName, const char* function, TValue* device) {
  std::unique_ptr<TFuncUnitCustom> unit = CreateRegisteredFuncUnit(unitName);
  TParams args;
  args.SetParam("DEVICE", TValue::AddRef(device));
  auto run = TContext::CreateChild(RootScriptContext());
  try {
    TValueRef result(FindScriptFunction(unit->GetContext(), function)->Execute(run.get(), &args));
    return result ? ValueText(result.Get()) : "nil";
  } catch (const EScript& e) {
    return "error: " + e.Message;
  }
}

// WORKTEST answers true or raises: a register without a link is an error, never false. The
// functions of an empty operation text give what the command holds instead of an error.
TEST_F(FrScriptTest, WorkTestRaisesAndEmptyTextsGiveNoError) {
  // FR: a local server on port 9, where no register answers.
  auto local = std::make_shared<frunit::TKRDeviceAccessServerLocal>();
  frdriver::TFRDC_SelectKind select(0);
  local->ExecuteChecked(select, "");
  frdriver::TFRDC_Connect connect(9, 6, 100, "");
  EXPECT_NE(local->ExecuteChecked(connect, ""), 0);
  TValueRef fr(NewAtomValue(frunit::TAtomObjectRefFR::CreateFor(local)));
  EXPECT_TEXT_EQ("error: Не удалось выполнить команду: Проверка связи с устройством. (ФР: Нет связи)",
                 CallOn("FR", "WORKTEST", fr.Get()));
  EXPECT_TEXT_EQ("30.12.1899", CallOn("FR", "GETDATE", fr.Get()));
  EXPECT_EQ(CallOn("FR", "MODEINFO", fr.Get()).rfind("error", 0), std::string::npos);

  // SHTRIHMFRK: a server whose register is port 9; each command connects first and fails.
  TDeviceAccessServer& server = StartServer({{kDefaultDeviceKind, 9}});
  TValueRef remote(NewAtomValue(shtrihmfrk::TAtomObjectRefFR::CreateFor(
      std::make_shared<shtrihmfrk::TKRDeviceAccessServerCommands>(HostOf(server), 0))));
  EXPECT_TEXT_EQ("error: Не удалось выполнить команду: Проверка связи с устройством. (ФР: Нет связи)",
                 CallOn("SHTRIHMFRK", "WORKTEST", remote.Get()));
  EXPECT_TEXT_EQ("", CallOn("SHTRIHMFRK", "MODEINFO", remote.Get()));
  EXPECT_TEXT_EQ("30.12.1899", CallOn("SHTRIHMFRK", "GETDATE", remote.Get()));
  EXPECT_TEXT_EQ("0:0:0", CallOn("SHTRIHMFRK", "GETTIME", remote.Get()));
  EXPECT_TEXT_EQ("error: Не удалось выполнить команду: Получение полной информации о текущем "
                 "состоянии. (ФР: Нет связи)",
                 CallOn("SHTRIHMFRK", "MODEINFOEX", remote.Get()));
}

// Bad input from a script names the function and the parameter.
TEST_F(FrScriptTest, BadInputNamesTheFunctionAndTheParameter) {
  struct Case {
    std::string script;
    std::string error;
  };
  const std::string create = kCreateFR;
  const Case cases[] = {
      {"FR::WORKTEST()", "FR::WORKTEST: параметр DEVICE: устройство не задано (результат FR::CREATE)"},
      {"$x := 5; FR::WORKTEST(DEVICE: $x)",
       "FR::WORKTEST: параметр DEVICE: ожидается устройство, созданное FR::CREATE"},
      {"$s := SHTRIHMFRK::CREATE(HOST: \"127.0.0.1\", PORT: 1); 1", ""},
      {create + "$s := \"много\"; FR::FASTCHECK(DEVICE: $d, TOVAR: \"Хлеб\", PRICE: 1, SUMM: $s)",
       "FR::FASTCHECK: параметр SUMM: ожидается число"},
      {create + "$k := \"ноль\"; FR::CREATE(KIND: $k)", "FR::CREATE: параметр KIND: ожидается число"},
      {create + "FR::FASTCHECK(DEVICE: $d, PRICE: 1000000000000000000000, SUMM: 1)",
       "FR::FASTCHECK: параметр PRICE: Сумма команды устройства вне допустимого диапазона"},
      {"FR::CREATE(PORT: 1000000000000)", "FR::CREATE: параметр PORT: число вне диапазона целых"},
  };
  for (const Case& c : cases) {
    if (c.error.empty()) continue;
    SCOPED_TRACE(c.script);
    EXPECT_TEXT_EQ("error: " + c.error, Run(c.script));
  }
}

// A device reference of the other unit is refused by name.
TEST_F(FrScriptTest, DeviceOfTheOtherUnitIsRefused) {
  test::FrScriptTest::StartServer();
  const std::string host = HostOf(*Servers.back());
  EXPECT_TEXT_EQ("error: FR::WORKTEST: параметр DEVICE: устройство другого модуля, ожидается "
                 "созданное FR::CREATE",
                 Run("$s := SHTRIHMFRK::CREATE(HOST: \"" + host +
                     "\"); FR::WORKTEST(DEVICE: $s)"));
  EXPECT_TEXT_EQ("error: SHTRIHMFRK::WORKTEST: параметр DEVICE: устройство другого модуля, "
                 "ожидается созданное SHTRIHMFRK::CREATE",
                 Run(std::string(kCreateFR) + "SHTRIHMFRK::WORKTEST(DEVICE: $d)"));
}

// A copy of a device value keeps the server after the original is gone; the server goes with
// the last copy.
TEST_F(FrScriptTest, CopiedDeviceOutlivesTheOriginal) {
  const int live = frunit::TKRDeviceAccessServerCustom::LiveCount();
  {
    TValueRef original = RunValue("FR::CREATE(KIND: 0, PORT: 1)");
    ASSERT_EQ(frunit::TKRDeviceAccessServerCustom::LiveCount(), live + 1);
    TValueRef copy(original->Clone());
    auto* atom = static_cast<frunit::TAtomObjectRefFR*>(AsAtomValue(copy.Get())->GetAtom());
    const std::uint32_t handle = atom->GetObject();
    original = TValueRef();
    ASSERT_NE(atom->Server(), nullptr);
    EXPECT_EQ(atom->Server()->Handle(), handle);
    frdriver::TFRDC_WorkTest test;
    EXPECT_EQ(atom->Server()->ExecuteChecked(test, "проверка"), 0);
  }
  EXPECT_EQ(frunit::TKRDeviceAccessServerCustom::LiveCount(), live);
  // In a script: the variable's copy goes on working after the original is overwritten.
  EXPECT_EQ(Run(std::string(kCreateFR) + "$e := $d; $d := 0; FR::WORKTEST(DEVICE: $e)"), "true");
  EXPECT_EQ(frunit::TKRDeviceAccessServerCustom::LiveCount(), live);
}

// A refused close leaves the register's state and tape as they were; the open cheque is then
// cancelled and the next cheque prints.
TEST_F(FrScriptTest, RefusedCommandLeavesTheChequeToBeCancelled) {
  EXPECT_TEXT_EQ(
      "error: Не удалось выполнить команду: Закрытие чека. (ФР: Сумма оплаты меньше итога чека)",
      Run(std::string(kCreateFR) +
          "FR::FASTCHECK(DEVICE: $d, TOVAR: \"Сыр\", PRICE: 100, QUANTITY: 1, SUMM: 50)"));
  const std::string tape = Tape();
  EXPECT_EQ(tape.find("ИТОГ"), std::string::npos) << plat::AnsiToUtf8(tape);
  EXPECT_EQ(Items(std::string(kCreateFR) + "FR::CANCELCHECK(DEVICE: $d)")[0], "true");
  EXPECT_EQ(Items(std::string(kCreateFR) +
                  "FR::FASTCHECK(DEVICE: $d, TOVAR: \"Сыр\", PRICE: 100, QUANTITY: 1, "
                  "SUMM: 100)")[2],
            "100");
}

// The README's two scripts of a one-sale cheque, as they stand there.
TEST_F(FrScriptTest, ReadmeScriptsPrintACheque) {
  EXPECT_EQ(Run("USE FR, LIST;\n"
                "$d := FR::CREATE(KIND: 0, PORT: 1, RATE: 6, TOUT: 100);\n"
                "$r := FR::FASTCHECK(DEVICE: $d, TOVAR: \"Хлеб белый\", PRICE: 25.5, QUANTITY: 1, "
                "SUMM: 25.5);\n"
                "LIST::GET($r, 0)"),
            "1");
  TDeviceAccessServer& server = StartServer();
  EXPECT_EQ(Run("USE SHTRIHMFRK, LIST;\n"
                "$d := SHTRIHMFRK::CREATE(HOST: \"127.0.0.1\", PORT: " +
                std::to_string(server.Port()) +
                ");\n"
                "$r := SHTRIHMFRK::FASTCHECK(DEVICE: $d, TOVAR: \"Хлеб белый\", PRICE: 25.5, "
                "QUANTITY: 1,\n                            SUMM: 25.5);\n"
                "LIST::GET($r, 0)"),
            "2");
  EXPECT_EQ(Count(Tape(), "Хлеб белый\n1.000 X 25.50  ОТД 0  =25.50\n"), 2)
      << plat::AnsiToUtf8(Tape());
}

// --- SHTRIHMFRK through a device access server in process -------------------------------------------

TEST_F(FrScriptTest, ShtrihMFrkCreateIsTwoCallsAndPrintsACheque) {
  TDeviceAccessServer& server = StartServer();
  const std::string host = HostOf(server);
  EXPECT_EQ(Run("SHTRIHMFRK::CREATE(HOST: \"" + host + "\"); 1"), "1");
  EXPECT_EQ(server.RequestCount(), 2u);
  const std::vector<std::string> result =
      Items("$d := SHTRIHMFRK::CREATE(HOST: \"127.0.0.1\", PORT: " +
            std::to_string(server.Port()) +
            "); SHTRIHMFRK::FASTCHECK(DEVICE: $d, TOVAR: \"Молоко\", PRICE: 80, QUANTITY: 1, "
            "SUMM: 100, STR2: \"Спасибо\")");
  ASSERT_EQ(result.size(), 6u);
  EXPECT_EQ(result[0], "1");
  EXPECT_EQ(result[2], "80");
  EXPECT_EQ(server.RequestCount(), 5u);
  EXPECT_NE(Tape().find("Молоко\n1.000 X 80.00  ОТД 0  =80.00\nСпасибо\nИТОГ =80.00\n"),
            std::string::npos)
      << plat::AnsiToUtf8(Tape());
}

// FASTCHECK with HOST uses that server, with DEVICE absent or not, and leaves the DEVICE's
// server untouched.
TEST_F(FrScriptTest, ShtrihMFrkFastCheckWithHostUsesThatServer) {
  TDeviceAccessServer& first = StartServer();
  TDeviceAccessServer& second = StartServer({{kDefaultDeviceKind, 2}});
  const std::string cheque = "TOVAR: \"Чай\", PRICE: 3, QUANTITY: 1, SUMM: 3, HOST: \"" +
                             HostOf(second) + "\"";
  EXPECT_EQ(Items("SHTRIHMFRK::FASTCHECK(" + cheque + ")")[0], "1");
  EXPECT_EQ(Items("$d := SHTRIHMFRK::CREATE(HOST: \"" + HostOf(first) +
                  "\"); SHTRIHMFRK::FASTCHECK(DEVICE: $d, " + cheque + ")")[0],
            "2");
  EXPECT_EQ(first.RequestCount(), 2u);
  EXPECT_EQ(second.RequestCount(), 2u);
  EXPECT_EQ(Tape(1), "");
  EXPECT_EQ(Count(Tape(2), "Чай\n"), 2);
}

TEST_F(FrScriptTest, ShtrihMFrkFailuresReachTheScript) {
  // No server at the address: the device call's own error, under the operation's text.
  const std::string refused = Run("SHTRIHMFRK::CREATE(HOST: \"127.0.0.1\", PORT: 1)");
  EXPECT_EQ(refused.rfind("error: Проверка связи с фискальным регистратором 127.0.0.1/1 : "
                          "ошибка при выполнении команды: ",
                          0),
            0u)
      << plat::AnsiToUtf8(refused);
  // A register without a link: CREATE's work test is refused with the register's text.
  TDeviceAccessServer& server = StartServer();
  Put("port1.test", "nolink");
  EXPECT_TEXT_EQ("error: Не удалось выполнить команду: Проверка связи с фискальным регистратором " +
                     HostOf(server) + "/0  (ФР: Нет связи)",
                 Run("SHTRIHMFRK::CREATE(HOST: \"" + HostOf(server) + "\")"));
}

}  // namespace
}  // namespace kr
