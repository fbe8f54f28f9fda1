// The command tables' dispatcher: the login commands refused before their handler runs for each
// kind of fault (missing field, wrong kind, extra field, caller not allowed, unknown number), the
// callers each access admits, and the checks of a table's own rows.
#include "runtime/transport/command_table.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cells/cell.h"
#include "foundation/cells/obj_maker.h"
#include "platform/exception.h"
#include "runtime/base/common_types.h"
#include "runtime/session/login_plugin.h"
#include "support/text_print.h"

namespace kr {
namespace {

// A request as the transport hands it to a handler: the fields 1, 2, ... of one node.
struct TCmdTableRequest {
  // The maker starts empty, so a request built from an empty list has no fields, which the
  // commands without parameters rely on.
  TObjMaker Maker{TObjMaker::CreateNew};
  // The position in the list decides the field number, so a list cannot leave a gap. A missing
  // field is made by cutting the list short: three entries for the file part command fill fields 1
  // to 3 and leave field 4 absent.
  explicit TCmdTableRequest(const std::vector<std::function<void(TObjMaker&, int)>>& fields) {
    // The index counts from 0 and fields from 1, hence the + 1.
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i](Maker, static_cast<int>(i) + 1);
  }
};

using TCmdTableField = std::function<void(TObjMaker&, int)>;
// Returns a writer instead of writing at once, because the field number is known only when the
// request is built. The lambda keeps the pointer and not a copy of the text, so the text must
// outlive the writer; the string literals passed here do.
TCmdTableField Str(const char* text) {
  return [text](TObjMaker& m, int n) { m.WriteString(n, text); };
}
TCmdTableField Int(std::int32_t value) {
  return [value](TObjMaker& m, int n) { m.WriteInteger(n, value); };
}
TCmdTableField Bool(bool value) {
  return [value](TObjMaker& m, int n) { m.WriteBoolean(n, value); };
}
// Makes a field that is neither text, integer nor boolean, for the response that a command accepts
// as data in place of a string.
TCmdTableField Raw(std::size_t size) {
  // The cell gets a size but no source bytes, so a test using it may depend on the field's kind
  // and size, not on its content.
  return [size](TObjMaker& m, int n) { m.WriteCell(n, MakeCell(kCellNone, nullptr, size)); };
}

// With no member set this caller stands for a peer that has not logged in.
const TCommandCaller kPeerBeforeLogin{};
const TCommandCaller kPeerUser{.Authorised = true, .Kind = lkUser};
// Loopback is what sets this caller apart: the same kind of user without it is admitted to rows 1
// to 4 of the access test and refused row 5, while this one gets row 5 alone.
const TCommandCaller kOwnProcess{.Loopback = true, .Authorised = true, .Kind = lkSystem};

// Calls Check directly, so no handler or plugin object is needed. The cases pin the full message,
// the reason code and the command number of a refusal.
TEST(CommandTable, TheLoginCommandsRefuseABadCommandBeforeItsHandler) {
  const TCommandTable& table = TAppLoginPlugin::LoginCommands();
  const struct {
    const char* Name;
    int Command;
    std::vector<TCmdTableField> Fields;
    TCommandCaller Caller;
    TCommandRefusal Reason;
    const char* Error;
  } cases[] = {
      {"missing field",
       kLoginCmdFilePart,
       {Bool(false), Str("bin\\app.dll"), Int(0)},
       kPeerUser,
       crMissing,
       "Команда 8 обработчика TAppLoginPlugin: нет поля 4 (размер)"},
      {"missing first field",
       kLoginCmdMetadataCheck,
       {},
       kPeerUser,
       crMissing,
       "Команда 9 обработчика TAppLoginPlugin: нет поля 1 (версия метаданных клиента)"},
      {"missing response",
       kLoginCmdAuthorize,
       {Str("admin")},
       kPeerBeforeLogin,
       crMissing,
       "Команда 2 обработчика TAppLoginPlugin: нет поля 2 (ответ на вызов или пароль)"},
      {"wrong kind",
       kLoginCmdFilePart,
       {Bool(false), Str("bin\\app.dll"), Str("0"), Int(4)},
       kPeerUser,
       crKind,
       "Команда 8 обработчика TAppLoginPlugin: поле 3 (смещение) - строка вместо целое"},
      {"wrong kind where two are allowed",
       kLoginCmdAuthorize,
       {Str("admin"), Int(250963)},
       kPeerBeforeLogin,
       crKind,
       "Команда 2 обработчика TAppLoginPlugin: поле 2 (ответ на вызов или пароль) - целое "
       "вместо строка или данные"},
      {"wrong kind of an optional field",
       kLoginCmdAuthorize,
       {Str("admin"), Str("250963"), Str("12345")},
       kPeerBeforeLogin,
       crKind,
       "Команда 2 обработчика TAppLoginPlugin: поле 3 (сборка клиента) - строка вместо целое"},
      {"extra field",
       kLoginCmdMetadataCheck,
       {Str(""), Str(""), Str("")},
       kPeerUser,
       crExtra,
       "Команда 9 обработчика TAppLoginPlugin: лишнее поле 3"},
      {"extra field of a command without fields",
       kLoginCmdChallenge,
       {Int(1)},
       kPeerBeforeLogin,
       crExtra,
       "Команда 5 обработчика TAppLoginPlugin: лишнее поле 1"},
      {"caller not logged in",
       kLoginCmdFileList,
       {},
       kPeerBeforeLogin,
       crCaller,
       "Ошибка авторизации"},
      {"loopback command from a peer",
       kLoginCmdStopSession,
       {},
       kPeerUser,
       crLoopbackOnly,
       "Команда 1 обработчика TAppLoginPlugin принимается только от своего процесса"},
      {"peer command through the loopback",
       kLoginCmdAuthorize,
       {Str("admin"), Str("250963")},
       kOwnProcess,
       crCaller,
       "Команда 2 обработчика TAppLoginPlugin недоступна: вызывается до входа"},
      {"unknown number",
       42,
       {},
       kPeerUser,
       crUnknown,
       "Неизвестная команда 42 обработчика TAppLoginPlugin"},
      {"number 0",
       0,
       {},
       kPeerUser,
       crUnknown,
       "Неизвестная команда 0 обработчика TAppLoginPlugin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCmdTableRequest request(c.Fields);
    try {
      // Check reports a refusal by throwing, so the next line is reached only when a bad command
      // was accepted. That failure does not stop the loop, and the remaining cases still run. An
      // exception of another type is not caught here and ends the test as failed.
      table.Check(c.Command, request.Maker, c.Caller);
      ADD_FAILURE() << "not refused";
    } catch (const ECommandRefused& refused) {
      EXPECT_TEXT_EQ(c.Error, refused.Message);
      EXPECT_EQ(c.Reason, refused.Reason);
      // The refusal carries the number as it was asked for, also when the table has no such row,
      // as with 42 and 0.
      EXPECT_EQ(c.Command, refused.Command);
    }
  }
}

// The counterpart of the refusals: optional fields may be left out, a field with two allowed kinds
// takes either, and a command open before login stays open to a user who has logged in.
TEST(CommandTable, TheLoginCommandsAcceptTheShapesTheirPeersSend) {
  const TCommandTable& table = TAppLoginPlugin::LoginCommands();
  const struct {
    const char* Name;
    int Command;
    std::vector<TCmdTableField> Fields;
    TCommandCaller Caller;
  } cases[] = {
      {"challenge response",
       kLoginCmdAuthorize,
       {Str("admin"), Raw(32), Int(12345)},
       kPeerBeforeLogin},
      {"password text, no build",
       kLoginCmdAuthorize,
       {Str("admin"), Str("250963")},
       kPeerBeforeLogin},
      {"authorize again once logged in",
       kLoginCmdAuthorize,
       {Str("admin"), Str("250963")},
       kPeerUser},
      {"start session", kLoginCmdStartSession, {Str("admin"), Str(""), Int(3), Int(1)}, kPeerUser},
      {"file part", kLoginCmdFilePart, {Bool(true), Str("a"), Int(0), Int(1)}, kPeerUser},
      {"stop session", kLoginCmdStopSession, {}, kOwnProcess},
      {"login loop", kLoginCmdLoginLoop, {}, kOwnProcess},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TCmdTableRequest request(c.Fields);
    // Check returns the row it matched, so comparing its number also catches a lookup that accepts
    // the command but finds the wrong row.
    EXPECT_EQ(c.Command, table.Check(c.Command, request.Maker, c.Caller).Number);
  }
  // The server's gate lets exactly the challenge and the authorization through before login.
  std::vector<int> beforeLogin;
  // Walks the table's own rows instead of a fixed list, so a row later opened to callers before
  // login makes the comparison below fail until it is listed there.
  for (const TCommandRow& row : table.Rows()) {
    if (table.AdmitsBeforeLogin(row.Number)) beforeLogin.push_back(row.Number);
  }
  // The comparison depends on order: the numbers come in the order of Rows(), with authorization,
  // command 2, ahead of the challenge, command 5.
  EXPECT_EQ((std::vector<int>{kLoginCmdAuthorize, kLoginCmdChallenge}), beforeLogin);
  // A number without a row must give false, not an exception.
  EXPECT_FALSE(table.AdmitsBeforeLogin(42));
}

// A target whose handler counts its runs.
class TCmdTableTarget : public plat::TObject {
 public:
  void Serve(TObjMaker& request, TObjMaker* answer) {
    ++Runs;
    // Adding 1 makes the answer differ from the request, so 41 sent must come back as 42. This
    // shows that the handler read the request and wrote to the answer it was given.
    if (answer) answer->WriteInteger(1, request.ReadInteger(1) + 1);
  }
  int Runs = 0;
};

TEST(CommandTable, EachAccessAdmitsItsCallersAndARefusalRunsNothing) {
  // The rows differ in number and access alone, so a different outcome for the same request can
  // come only from the access check. The true in the request field marks it as optional.
  const auto row = [](int number, TCommandAccess access) {
    return TCommandRow{.Number = number,
                       .Request = {{1, cfkInteger, "число", true}},
                       .Answer = {{1, cfkInteger, "число"}},
                       .Handler = CommandMethod(&TCmdTableTarget::Serve),
                       .Access = access};
  };
  // The numbers 1 to 5 follow the order of the columns in Admitted below; a row moved or added
  // here needs the same change there.
  const TCommandTable table(
      "Проба", {row(1, TCommandAccess::BeforeLogin), row(2, TCommandAccess::AnyUser),
                row(3, TCommandAccess::Designer), row(4, TCommandAccess::Administrator),
                row(5, TCommandAccess::LoopbackOnly)});
  const TCommandCaller anonymous{};
  const TCommandCaller system{.Authorised = true, .Kind = lkSystem};
  const TCommandCaller user{.Authorised = true, .Kind = lkUser};
  const TCommandCaller designer{.Authorised = true, .Kind = lkDesigner};
  const TCommandCaller admin{.Authorised = true, .Kind = lkAdministrator};
  // Rows 1 to 5 for each caller: admitted or not.
  const struct {
    const char* Name;
    TCommandCaller Caller;
    std::vector<bool> Admitted;
  } cases[] = {
      {"anonymous peer", anonymous, {true, false, false, false, false}},
      {"user", user, {true, true, false, false, false}},
      {"designer", designer, {true, true, true, false, false}},
      {"administrator", admin, {true, true, true, true, false}},
      {"system user", system, {true, true, true, true, false}},
      {"own process", kOwnProcess, {false, false, false, false, true}},
  };
  for (const auto& c : cases) {
    for (int number = 1; number <= 5; ++number) {
      SCOPED_TRACE(std::string(c.Name) + ", command " + std::to_string(number));
      // Target, request and answer are made anew for every pair, so a run count or an answer left
      // by one command cannot hide a fault in the next.
      TCmdTableTarget target;
      TCmdTableRequest request({Int(41)});
      TObjMaker answer(TObjMaker::CreateNew);
      // Commands count from 1 and the vector from 0: command 5 reads Admitted[4].
      if (c.Admitted[number - 1]) {
        table.Dispatch(target, number, request.Maker, &answer, c.Caller);
        EXPECT_EQ(1, target.Runs);
        EXPECT_EQ(42, answer.ReadInteger(1));
      } else {
        EXPECT_THROW(table.Dispatch(target, number, request.Maker, &answer, c.Caller),
                     ECommandRefused);
        EXPECT_EQ(0, target.Runs);
        // Field 1 of the answer is still empty, so a refused command leaves no partial answer
        // behind.
        EXPECT_EQ(nullptr, answer.CellAt(1));
      }
    }
  }
  TCmdTableTarget target;
  TCmdTableRequest request({Int(1)});
  // The request is well formed and the answer may be null because the refusal comes before the
  // handler; what is tested is the wording for the access that was lacking.
  EXPECT_THROW_MSG(
      table.Dispatch(target, 3, request.Maker, nullptr, user), ECommandRefused,
      "Команда 3 обработчика Проба недоступна: только разработчику или администратору");
  EXPECT_THROW_MSG(table.Dispatch(target, 4, request.Maker, nullptr, designer), ECommandRefused,
                   "Команда 4 обработчика Проба недоступна: только администратору");
}

// The constructor checks the rows, so a faulty table fails when it is made and not at the first
// command. Each case has a single fault, and its message names the table and the command number.
TEST(CommandTable, ABadTableIsRefusedWhenItIsMade) {
  // A valid handler shared by the cases, so that a missing one is reported only in the case that
  // leaves it out.
  const TCommandHandler handler = CommandMethod(&TCmdTableTarget::Serve);
  const struct {
    const char* Name;
    std::vector<TCommandRow> Rows;
    const char* Error;
  } cases[] = {
      {"number 0",
       {{.Number = 0, .Handler = handler}},
       "Таблица команд Проба, команда 0: номер должен быть больше 0"},
      {"number twice",
       {{.Number = 2, .Handler = handler}, {.Number = 2, .Handler = handler}},
       "Таблица команд Проба, команда 2: номер повторяется"},
      {"no handler", {{.Number = 1}}, "Таблица команд Проба, команда 1: нет обработчика"},
      {"a gap in the fields",
       {{.Number = 1, .Request = {{1, cfkInteger, "а"}, {3, cfkInteger, "б"}}, .Handler = handler}},
       "Таблица команд Проба, команда 1: поля нумеруются подряд с 1"},
      {"a field without a kind",
       {{.Number = 1, .Answer = {{1, 0, "а"}}, .Handler = handler}},
       "Таблица команд Проба, команда 1: у поля 1 нет вида"},
      {"required after optional",
       {{.Number = 1,
         .Request = {{1, cfkInteger, "а", true}, {2, cfkInteger, "б"}},
         .Handler = handler}},
       "Таблица команд Проба, команда 1: обязательное поле 2 после необязательного"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Making the table is the whole test; no command is dispatched.
    EXPECT_THROW_MSG(TCommandTable("Проба", c.Rows), plat::Exception, c.Error);
  }
}

}  // namespace
}  // namespace kr
