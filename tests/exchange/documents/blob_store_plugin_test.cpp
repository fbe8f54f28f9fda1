// The document store plug-in with local data: its own instance answers the client's operations
// against the store of the process, acting as the user of the in-process server session. Two
// users ("admin" and "user") take turns: check-out rules of the open command, working copies
// (the user's own and the shared read-only one), rollback, take-over, renames, the lists, the
// opener, and the command table's refusals of faulty requests.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "documents_fixture.h"
#include "foundation/base/errors.h"
#include "foundation/cells/cell.h"
#include "runtime/base/common_types.h"
#include "runtime/transport/transport.h"

namespace kr::test {
namespace {

using DocumentStoreTest = DocumentsTest;

// Two separate rules refuse a fetch for writing: somebody else's hold, and a version that is not
// the latest. The arguments of Blob_Fetch are the id, the version and the mode, where version 0
// means the current one. Both refusals must leave the holder as it was.
TEST_F(DocumentStoreTest, WritingIsRefusedForAnotherUsersHoldAndForAnOldVersion) {
  const std::int32_t id = AddDocument("Паспорт.txt", "первая");
  // Fetching for writing does two things: it records the current user as holder and returns the
  // path of a writable copy under the document's own name.
  const std::string copy = Plugin->Blob_Fetch(id, 0, kBlobOpenWrite);
  EXPECT_EQ(UserId("admin"), Info(id).CheckOutUser);
  EXPECT_FALSE(IsReadOnly(copy));
  EXPECT_EQ("Паспорт.txt", ExtractFileName(copy));

  ActAs("user");
  EXPECT_THROW_MSG(Plugin->Blob_Fetch(id, 0, kBlobOpenWrite), EKRException,
                   "Объект захвачен другим пользователем");
  EXPECT_EQ(UserId("admin"), Info(id).CheckOutUser) << "the first hold stays";

  ActAs("admin");
  // Blob_CheckIn is given no path and no content, only the id. The edit therefore has to go into
  // the very file the fetch returned.
  WriteFile(copy, "вторая");
  Plugin->Blob_CheckIn(id);
  TBlobInfo info = Info(id);
  // The check-in adds a version, from 1 to 2, and releases the hold in the same operation.
  EXPECT_EQ(2, info.VersionCount);
  EXPECT_EQ(0, info.CheckOutUser);
  EXPECT_TEXT_EQ("admin", info.VersionUserName);

  // An old version is never opened for writing, even while the document is free.
  for (const char* login : {"user", "admin"}) {
    // With two versions stored, version 1 is old for both logins. The holder is checked after each
    // attempt, since a refused fetch must not leave the document checked out.
    ActAs(login);
    EXPECT_THROW_MSG(Plugin->Blob_Fetch(id, 1, kBlobOpenWrite), EKRException,
                     "Недопустимо открытие старой версии объекта на запись");
    EXPECT_EQ(0, Info(id).CheckOutUser) << login;
  }
  // Read, it is there, in the shared folder and read-only.
  const std::string old = Plugin->Blob_Fetch(id, 1, kBlobOpenRead);
  EXPECT_EQ("первая", ReadFile(old));
  EXPECT_TRUE(IsReadOnly(old));
}

// The holder and other users work on different files. The holder's copy survives a repeated fetch,
// while the shared copy is written anew from the store.
TEST_F(DocumentStoreTest, ASecondModifyKeepsTheEditsAndOthersViewASharedReadOnlyCopy) {
  const std::int32_t id = AddDocument("Отчёт.txt", "исходный");
  const std::string mine = Plugin->Blob_Fetch(id, 0, kBlobOpenWrite);
  WriteFile(mine, "правка");
  EXPECT_EQ(mine, Plugin->Blob_Fetch(id, 0, kBlobOpenWrite));
  EXPECT_EQ("правка", ReadFile(mine)) << "unapplied edits are kept";

  ActAs("user");
  const std::string view = Plugin->Blob_Fetch(id, 0, kBlobOpenRead);
  EXPECT_NE(mine, view);
  EXPECT_NE(std::string::npos, view.find("/0000000000/")) << Utf8(view);
  // "user" sees the stored text; the edit of "admin" exists only in the working copy until it is
  // checked in.
  EXPECT_EQ("исходный", ReadFile(view));
  EXPECT_TRUE(IsReadOnly(view));
  // A view of a document the user does not hold overwrites the shared copy each time.
  ActAs("admin");
  Plugin->Blob_CheckIn(id);
  ActAs("user");
  // The path is the same as before but the content is now the checked-in one. The earlier file was
  // read-only, so the fetch has to be able to replace a read-only file.
  EXPECT_EQ(view, Plugin->Blob_Fetch(id, 0, kBlobOpenRead));
  EXPECT_EQ("правка", ReadFile(view));
}

TEST_F(DocumentStoreTest, UnknownAndNamelessDocuments) {
  TBlobInfo info;
  // For id 0 the last argument decides between a plain false and an exception.
  EXPECT_FALSE(Plugin->Blob_GetInfo(0, info, false));
  EXPECT_THROW_MSG(Plugin->Blob_GetInfo(0, info, true), EKRException, "not Blob_GetInfo");
  // An unknown id other than 0 still returns true, even with the last argument set. Callers have
  // to look at Exists to learn whether the document is there.
  ASSERT_TRUE(Plugin->Blob_GetInfo(9999, info, true));
  EXPECT_FALSE(info.Exists);
  EXPECT_TEXT_EQ("Нет файла!", info.Caption);
  EXPECT_EQ(0, info.VersionCount);
  EXPECT_EQ(0, info.CheckOutUser);
  EXPECT_THROW_MSG(Plugin->Blob_Fetch(9999, 0, kBlobOpenRead), EKRException, "Объект не найден.");

  const std::int32_t id = AddDocument("a.txt", "текст");
  // The caption is cleared in the store itself, because the rename command refuses an empty name.
  Store()->SetCaption(id, "");
  const std::string copy = Plugin->Blob_Fetch(id, 0, kBlobOpenRead);
  // The id takes the place of the missing name: a document with id 7 would be fetched as "7.txt".
  EXPECT_EQ(std::to_string(id) + ".txt", ExtractFileName(copy));
}

TEST_F(DocumentStoreTest, RollbackWhileFreeAndRefusedWhileHeldTakeOverFrees) {
  const std::int32_t id = AddDocument("r.txt", "v1");
  Plugin->Blob_Fetch(id, 0, kBlobOpenWrite);
  // The second fetch by the holder returns the same copy, so it serves here as a way to get the
  // path.
  WriteFile(Plugin->Blob_Fetch(id, 0, kBlobOpenWrite), "v2");
  Plugin->Blob_CheckIn(id);
  ASSERT_EQ(2, Info(id).VersionCount);

  // A rollback needs a definite version. Here 0 is refused and does not stand for the current one,
  // unlike in Blob_Fetch.
  EXPECT_THROW_MSG(Plugin->Blob_Rollback(id, 0), EKRException, "параметры не заданы");
  Plugin->Blob_Rollback(id, 1);
  // Rolling back to version 1 removes nothing. It adds version 3 with the content of version 1, so
  // the count goes from 2 to 3 and version 2 stays in the history.
  EXPECT_EQ(3, Info(id).VersionCount);
  EXPECT_EQ("v1", ReadFile(Plugin->Blob_Fetch(id, 0, kBlobOpenRead)));

  // Held by "user": the rollback is the store's refusal, and "admin" takes the document over.
  ActAs("user");
  Plugin->Blob_Fetch(id, 0, kBlobOpenWrite);
  ActAs("admin");
  EXPECT_THROW(Plugin->Blob_Rollback(id, 2), EKRException);
  EXPECT_EQ(3, Info(id).VersionCount);
  // The refused rollback changes neither the number of versions nor the holder.
  EXPECT_EQ(UserId("user"), Info(id).CheckOutUser);
  Plugin->Blob_TakeOver(id);
  EXPECT_EQ(0, Info(id).CheckOutUser);
  Plugin->Blob_TakeOver(id);  // a free document stays free
  EXPECT_EQ(0, Info(id).CheckOutUser);
}

TEST_F(DocumentStoreTest, TheClaimedUserOfARollbackIsIgnored) {
  const std::int32_t id = AddDocument("c.txt", "v1");
  WriteFile(Plugin->Blob_Fetch(id, 0, kBlobOpenWrite), "v2");
  Plugin->Blob_CheckIn(id);
  ActAs("user");
  // The request is sent straight through the channel, because Blob_Rollback has no parameter for a
  // user. The third field names "designer" while the session belongs to "user".
  Plugin->Connection()->Call(kBlobCmdRollback, {id, 1, UserId("designer")});
  TBlobVersionInfo version;
  // Version 3 is the rollback's: adding made version 1 and the check-in version 2. Its user is
  // taken from the session.
  ASSERT_TRUE(Plugin->Blob_GetVersionInfo(id, 3, version));
  EXPECT_EQ(UserId("user"), version.User);
  EXPECT_TEXT_EQ("user", version.UserName);
}

TEST_F(DocumentStoreTest, RenamesTakeOnlyPlainNames) {
  const std::int32_t id = AddDocument("n.txt", "x");
  // Blanks are trimmed before the test for emptiness, so a name of three spaces counts as none.
  EXPECT_THROW_MSG(Plugin->Blob_Rename(id, "   "), EKRException, "Имя не задано.");
  Plugin->Blob_Rename(id, "  Новое имя.doc ");
  EXPECT_TEXT_EQ("Новое имя.doc", Info(id).Caption);
  // Names with a separator, a drive or a parent step are refused, and so is "Caption.ini", which
  // has none of these. Adding is tried with the same names, since both commands must keep the
  // rule.
  for (const char* bad : {"../x", "a/b", "c:\\d", "..", "Caption.ini"}) {
    EXPECT_THROW(Plugin->Blob_Rename(id, bad), EKRException) << bad;
    EXPECT_THROW(Plugin->Connection()->Call(kBlobCmdAdd, {bad, MakeCell(0, "x", 1)}), EKRException)
        << bad;
  }
  EXPECT_TEXT_EQ("Новое имя.doc", Info(id).Caption);
  EXPECT_EQ(std::vector<std::int32_t>{id}, Plugin->Blob_ListAll()) << "nothing was added";
  // A stored name that is no plain name (put there past the commands) opens nothing.
  Store()->SetCaption(id, "../вне.txt");
  EXPECT_THROW(Plugin->Blob_Open(id, kBlobOpenRead, 0), EKRException);
  // The name is checked before the launch, so a refused open leaves the log empty.
  EXPECT_TRUE(ReadFakeLaunches(LaunchLog).empty());
}

// One document is held by "admin", one by "user", and b.txt stays free, so the lists by user and
// for everybody all differ.
TEST_F(DocumentStoreTest, CheckedOutListsByUserAndForEverybody) {
  const std::int32_t a = AddDocument("a.txt", "a");
  const std::int32_t b = AddDocument("b.txt", "b");
  const std::int32_t c = AddDocument("c.txt", "c");
  Plugin->Blob_Fetch(a, 0, kBlobOpenWrite);
  ActAs("user");
  Plugin->Blob_Fetch(c, 0, kBlobOpenWrite);
  EXPECT_EQ((std::vector<std::int32_t>{a, b, c}), Plugin->Blob_ListAll());
  // User 0 asks for the documents held by anyone; the free b.txt is left out.
  EXPECT_EQ((std::vector<std::int32_t>{a, c}), Plugin->Blob_ListCheckedOut(0));
  EXPECT_EQ(std::vector<std::int32_t>{c}, Plugin->Blob_ListCheckedOut(UserId("user")));
  EXPECT_EQ(std::vector<std::int32_t>{a}, Plugin->Blob_ListCheckedOut(UserId("admin")));
  EXPECT_TRUE(Plugin->Blob_ListCheckedOut(UserId("designer")).empty());
  EXPECT_EQ(UserId("user"), Plugin->Blob_CurrentUser());
  EXPECT_EQ(UserId("user"), Plugin->Connection()->Call(kBlobCmdCurrentUser, {}).ReadInteger(1));
  // The flags: 0 for no document, 0x13, and 0x0C more while checked out.
  const auto flags = [this](std::int32_t id) {
    PCell cell = Plugin->Connection()->Call(kBlobCmdFlags, {id}).CellAt(1);
    // The flags are the first byte of the cell in reply field 1. A missing cell gives -1, which no
    // expected value equals.
    return cell ? static_cast<int>(static_cast<const std::uint8_t*>(CellData(cell))[0]) : -1;
  };
  EXPECT_EQ(0, flags(0));
  EXPECT_EQ(0x13, flags(b));
  // 0x13 and 0x0C share no bits, so together they make 0x1F.
  EXPECT_EQ(0x1F, flags(c));
}

TEST_F(DocumentStoreTest, OpenStartsTheDesktopsProgramOnTheWorkingCopyAndAFailedOpenNothing) {
  const std::int32_t id = AddDocument("Паспорт.txt", "текст");
  Plugin->Blob_Open(id, kBlobOpenWrite, 0);
  const std::vector<TFakeLaunch> launches = WaitForFakeLaunches(LaunchLog, 1);
  ASSERT_EQ(1u, launches.size());
  ASSERT_EQ(1u, launches[0].Args.size());
  // "admin" already holds the document, so this fetch returns the existing working copy and
  // changes nothing. Both paths are brought to the system's form before they are compared.
  EXPECT_EQ(plat::ToSystemPath(plat::ResolvePath(Plugin->Blob_Fetch(id, 0, kBlobOpenWrite))),
            launches[0].Args[0]);
  ActAs("user");
  EXPECT_THROW(Plugin->Blob_Open(id, kBlobOpenWrite, 0), EKRException);
  EXPECT_THROW(Plugin->Blob_Open(id + 1, kBlobOpenRead, 0), EKRException);
  // Neither the refused write nor the unknown id started a program; the log still has the one
  // launch from above.
  EXPECT_EQ(1u, ReadFakeLaunches(LaunchLog).size());
}

// --- The command table -------------------------------------------------------------------------

using TBlobField = std::function<void(TObjMaker&, int)>;
// These helpers build a request field by field: each returns a function that writes its value at
// the position it is given. This one keeps a copy of the number.
TBlobField FieldInt(std::int32_t value) {
  return [value](TObjMaker& m, int n) { m.WriteInteger(n, value); };
}
// Only the pointer is kept, so the text must outlive the field; the string literals used below do.
TBlobField FieldStr(const char* text) {
  return [text](TObjMaker& m, int n) { m.WriteString(n, text); };
}
// The field is a one-byte cell, for positions where binary content is expected.
TBlobField FieldRaw() {
  return [](TObjMaker& m, int n) { m.WriteCell(n, MakeCell(0, "x", 1)); };
}

// The table is tested without a fixture or a store: Check only judges a request and runs no
// handler. The cases cover the caller, the number of fields, their kinds and the command number.
TEST(BlobStoreCommands, FaultyRequestsAndCallersAreRefusedBeforeTheHandler) {
  const TCommandTable& table = TBlobStorePlugin::BlobCommands();
  // A caller with default values is one who has not logged in.
  const TCommandCaller beforeLogin{};
  const TCommandCaller user{.Authorised = true, .Kind = lkUser};
  // The requests sent before login are well formed, so that the caller is the only reason left to
  // refuse them. The cases with faulty fields use a logged-in user for the same purpose.
  const struct {
    const char* Name;
    int Command;
    std::vector<TBlobField> Fields;
    TCommandCaller Caller;
    TCommandRefusal Reason;
  } cases[] = {
      {"describe before login", 1, {FieldInt(1)}, beforeLogin, crCaller},
      {"add before login", 2, {FieldStr("a.txt"), FieldRaw()}, beforeLogin, crCaller},
      {"current user before login", 10, {}, beforeLogin, crCaller},
      {"describe without an id", 1, {}, user, crMissing},
      {"describe with a text id", 1, {FieldStr("1")}, user, crKind},
      {"add with a numeric name", 2, {FieldInt(1), FieldRaw()}, user, crKind},
      {"add with a text content", 2, {FieldStr("a.txt"), FieldStr("x")}, user, crKind},
      {"open without a mode", 3, {FieldInt(1), FieldInt(0)}, user, crMissing},
      {"check-in with an extra field", 5, {FieldInt(1), FieldRaw(), FieldInt(0)}, user, crExtra},
      {"rollback without its user", 7, {FieldInt(1), FieldInt(1)}, user, crMissing},
      {"list all with a field", 9, {FieldInt(0)}, user, crExtra},
      {"rename with a numeric name", 12, {FieldInt(1), FieldInt(2)}, user, crKind},
      {"unknown number", 14, {}, user, crUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TObjMaker request(TObjMaker::CreateNew);
    // Request fields are numbered from 1, while the vector starts at 0.
    for (std::size_t i = 0; i < c.Fields.size(); ++i) c.Fields[i](request, static_cast<int>(i) + 1);
    try {
      // Check reports a refusal by throwing, so reaching the next line means the request was
      // admitted. ADD_FAILURE records that without throwing, and the loop goes on to the next
      // case.
      table.Check(c.Command, request, c.Caller);
      ADD_FAILURE() << "admitted";
    } catch (const ECommandRefused& refused) {
      EXPECT_EQ(refused.Reason, c.Reason) << Utf8(refused.Message);
    }
  }
  // Commands 1 to 13 are the known ones, as 14 is refused above as unknown. None may be open
  // before login.
  for (int command = 1; command <= 13; ++command) EXPECT_FALSE(table.AdmitsBeforeLogin(command));
}

// These requests have the right number and kinds of fields, so the table lets them through and the
// handlers must judge the values.
TEST_F(DocumentStoreTest, ValuesOutOfRangeAreRefusedByTheHandlers) {
  const std::int32_t id = AddDocument("v.txt", "x");
  TTransportConnection& channel = *Plugin->Connection();
  // The fields are id, version and mode. The calls fail in turn on mode 3, version -1, version 2
  // of a document with one version, and a negative id.
  EXPECT_THROW(channel.Call(kBlobCmdOpen, {id, 0, 3}), EKRException);
  EXPECT_THROW(channel.Call(kBlobCmdOpen, {id, -1, 0}), EKRException);
  EXPECT_THROW(channel.Call(kBlobCmdOpen, {id, 2, 0}), EKRException);
  EXPECT_THROW(channel.Call(kBlobCmdOpen, {-5, 0, 0}), EKRException);
  // Version information needs a definite version; 0 is not read as the current one here.
  EXPECT_THROW(channel.Call(kBlobCmdVersionInfo, {id, 0}), EKRException);
  EXPECT_THROW(channel.Call(kBlobCmdCheckIn, {id, MakeCell(0, "x", 1)}), EKRException)
      << "a free document is not checked in";
  EXPECT_THROW(channel.Call(kBlobCmdCancelCheckOut, {id}), EKRException);
  // After all the refusals the document is still free and has its single version.
  EXPECT_EQ(0, Info(id).CheckOutUser);
  EXPECT_EQ(1, Info(id).VersionCount);
}

}  // namespace
}  // namespace kr::test
