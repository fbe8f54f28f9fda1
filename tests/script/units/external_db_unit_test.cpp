// The EXTERNALDB unit over a second data folder: the order the handle's state machine enforces,
// data copied between the two databases, modify sessions applied and cancelled, and the handle
// shared by the copies of its value and freed once.
#include "script/units/external_db_unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "metadata/model/model_use.h"
#include "platform/handle_table.h"
#include "db_script_support.h"
#include "support/gate.h"
#include "support/text_print.h"

namespace kr {
namespace {

using test::DbScriptTest;

// Builds script text, not a value: ParamRef(1) gives "%{1}", the form in which the scripts below
// name an attribute.
std::string ParamRef(std::int32_t ida) { return "%{" + std::to_string(ida) + "}"; }
std::string AddrRef(TObjId id) { return "OBJADDR_MAKE(" + std::to_string(id) + ")"; }

// The shared start of the refusals the handle's state machine raises; a case appends only the
// reason. The "error: " part is how Run reports a script that failed.
const std::string kOrder = "error: Нарушение порядка работы с внешней базой данных: ";

class ExternalDbTest : public DbScriptTest {
 protected:
  // The base fixture comes first, since Path() and the program's own database are used right after
  // it. The other engine is stopped before a test body runs, so the scripts open the folder
  // themselves through EXTERNALDB::OPEN.
  void SetUp() override {
    DbScriptTest::SetUp();
    Goods = CreateGoods({"Хлеб"});
    MakeStart(Goods[0], Model.goods->IDT);
    // The other database: one client.
    std::unique_ptr<TTransactionEngine> other = test::MakeFolderEngine(OtherWork(), Other.Decl());
    // Needed for OPEN to succeed: a folder without stored metadata is refused, as
    // AFolderWithoutMetadataIsNotOpened shows.
    test::StoreMetadata(*other, Other.Decl());
    Client = test::TxEngineClient(*other, Other, "Иван");
    test::StopFolderEngine(other);
    // OPEN takes the path of a file inside the data folder, not the folder itself. The files exist
    // only once an engine has worked there, so the search comes after the stop.
    OtherFile = AnyFileIn(OtherWork());
    ASSERT_FALSE(OtherFile.empty());
  }

  std::string OtherWork() const { return Path("other/krs/WorkArea"); }
  // Expects a folder below Path(): the prefix and its slash are cut off to get the relative name
  // SystemPath takes. With Path() "/t", "/t/other/krs/WorkArea" becomes "other/krs/WorkArea". The
  // result keeps the caller's form of the folder. Directory order is unspecified, so callers must
  // not count on a particular file; an empty string means there was none.
  std::string AnyFileIn(const std::string& folder) const {
    for (const auto& entry :
         std::filesystem::directory_iterator(SystemPath(folder.substr(Path().size() + 1))))
      if (entry.is_regular_file()) return folder + "/" + entry.path().filename().string();
    return "";
  }
  // "$db := EXTERNALDB::OPEN(<the other folder's file>); " and the rest.
  std::string Open(const std::string& rest) const {
    return "$db := EXTERNALDB::OPEN(\"" + OtherFile + "\"); " + rest;
  }
  // A text of the other database, read by an engine of its own once the script let go of it.
  std::string OtherText(TObjId id) {
    std::unique_ptr<TTransactionEngine> other = test::MakeFolderEngine(OtherWork(), Other.Decl());
    std::string text;
    {
      // The inner braces end the read block before the engine it belongs to is stopped.
      TReadBlock block(*other);
      // Existence is checked first, so a missing object yields "<absent>" and can't be mistaken
      // for one with an empty text.
      text = RequireSession().GetOpenState()->ObjExists(id) ? ReadObjAttrStrByID(id, Other.name, 0)
                                                            : "<absent>";
    }
    test::StopFolderEngine(other);
    return text;
  }
  // ACCESS points the running script's records at the other database. This checks that the reader,
  // current object and type are the program's own again and that no session context is left on the
  // thread, whichever way the script ended.
  void ExpectRecordsRestored() {
    EXPECT_EQ(Params->Reader, &Reader);
    EXPECT_EQ(Params->CurrentObject, Current.get());
    EXPECT_EQ(Params->TypeNumber, Model.goods->IDT);
    EXPECT_EQ(CurrentSessionContext(), nullptr);
  }

  test::TTxModel Other;
  std::vector<TObjId> Goods;
  TObjId Client = 0;
  std::string OtherFile;
};

TEST_F(ExternalDbTest, CallsOutOfOrderAreRefused) {
  struct Case {
    const char* name;
    std::string script;
    std::string result;
  };
  // A refusal depends on the state the handle is in. ACCESS nested directly in ACCESS gets the
  // same message as ACCESS with no session at all, because the handle must be back in its open
  // session, or inside DEACCESS, to be entered. The last case reaches its final 1 only if the
  // refused OPENMODIFYSESSION left the read session usable and closable.
  const Case cases[] = {
      {"access without a session", Open("EXTERNALDB::ACCESS($db, 1)"),
       kOrder + "Попытка открыть доступ без контекста"},
      {"a second session", Open("OPENMODIFYSESSION($db); OPENREADSESSION($db)"),
       kOrder + "Попытка повторного открытия контекста доступа"},
      {"deaccess outside access", Open("OPENREADSESSION($db); DEACCESS($db, 1)"),
       kOrder + "неуместный вызов deaccess"},
      {"closing what is not open", Open("CLOSEREADSESSION($db)"),
       kOrder + "Попытка закрыть отсутствующий контекст"},
      {"a read session closed as a modify one",
       Open("OPENREADSESSION($db); CLOSEMODIFYSESSION($db, TRUE)"),
       kOrder + "Попытка закрыть отсутствующий контекст"},
      {"a modify session closed as a read one",
       Open("OPENMODIFYSESSION($db); CLOSEREADSESSION($db)"),
       kOrder + "Попытка закрыть отсутствующий контекст"},
      {"access inside access on the handle",
       Open("OPENREADSESSION($db); ACCESS($db, ACCESS($db, 1))"),
       kOrder + "Попытка открыть доступ без контекста"},
      {"no handle", "OPENREADSESSION()",
       "error: Выполнение скрипта. Функция OPENREADSESSION не получила указатель на внешнюю базу "
       "данных"},
      {"no file at the path", "EXTERNALDB::OPEN(\"" + Path("nothing/here") + "\")",
       "error: Внутренняя ошибка скрипта"},
      // A refusal changes nothing: the session opened first is still there to be closed.
      {"refused, then in order",
       Open("OPENREADSESSION($db); SKIP((OPENMODIFYSESSION($db))); ACCESS($db, DB::GET(" +
            ParamRef(Other.name) + ", " + AddrRef(Client) + ")); CLOSEREADSESSION($db); 1"),
       "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TEXT_EQ(c.result, Run("USE ERRORS; " + c.script));
    ExpectRecordsRestored();
  }
}

TEST_F(ExternalDbTest, AFolderWithoutMetadataIsNotOpened) {
  // Starting and stopping an engine creates the data files, but StoreMetadata is left out on
  // purpose: the path is valid and only the metadata is absent.
  std::unique_ptr<TTransactionEngine> bare =
      test::MakeFolderEngine(Path("bare/krs/WorkArea"), Other.Decl());
  test::StopFolderEngine(bare);
  const std::string file = AnyFileIn(Path("bare/krs/WorkArea"));
  ASSERT_FALSE(file.empty());
  EXPECT_TEXT_EQ("error: Подключение к внешнй базе: В сторонней базе данных отсутствую метаданные",
                 Run("EXTERNALDB::OPEN(\"" + file + "\")"));
  // Nothing stays open: the folder opens again.
  bare = test::MakeFolderEngine(Path("bare/krs/WorkArea"), Other.Decl());
  test::StopFolderEngine(bare);
}

TEST_F(ExternalDbTest, DataIsCopiedBetweenTheTwoDatabases) {
  // Inside ACCESS the DB functions reach the other database; inside DEACCESS the program's own.
  const std::string script = Open(
      "OPENMODIFYSESSION($db); $name := \"\"; "
      "$made := ACCESS($db, ("
      "  $name := DB::GET(" +
      ParamRef(Other.name) + ", " + AddrRef(Client) +
      ");"
      "  $new := DB::CREATE(" +
      std::to_string(Other.client->IDT) +
      ");"
      "  DB::SET(" +
      ParamRef(Other.name) + ", DEACCESS($db, TRANSREAD(DB::GET(" + ParamRef(Model.name) +
      "))), $new);"
      "  $new));"
      "CLOSEMODIFYSESSION($db, TRUE);"
      "TRANSWRITE(DB::SET(" +
      ParamRef(Model.name) +
      ", $name));"
      "$made");
  // The script reads "Иван" from the other client, creates a second client there, and fills its
  // name with "Хлеб" fetched through DEACCESS. ACCESS returns the new id, the session is applied,
  // and only then is "Иван" written to the program's own goods.
  const std::string made = Run(script);
  // A failed script returns an error text, which would make std::stoul throw; the assertion stops
  // here and prints that text instead.
  ASSERT_EQ(made.find_first_not_of("0123456789 "), std::string::npos) << made;
  ExpectRecordsRestored();
  EXPECT_TEXT_EQ("Иван", ReadText(Goods[0], Model.name));
  const TObjId id = static_cast<TObjId>(std::stoul(made));
  EXPECT_TEXT_EQ("Хлеб", OtherText(id));
  // The source client must keep its name: the write inside ACCESS was meant for $new only.
  EXPECT_TEXT_EQ("Иван", OtherText(Client));
}

TEST_F(ExternalDbTest, InsideAccessTheDefaultsAreTheSuperObjectAndItsType) {
  // The expected text names the super object explicitly in the program's database; inside ACCESS
  // the object is left out of DB::GET, so equal texts show that it is the default there.
  EXPECT_TEXT_EQ(Run("TRANSREAD(DB::GET(" + ParamRef(1) + ", DB::SUPEROBJ()))"),
                 Run(Open("OPENREADSESSION($db); ACCESS($db, (DB::SUPEROBJ(); DB::GET(" +
                          ParamRef(1) + ")))")));
  // CREATE gets no type here, and attribute 1 of the new object reads back as the superclass id.
  // The session is never closed, so the object is dropped with the handle.
  EXPECT_TEXT_EQ(std::to_string(kSuperclassIDT),
                 Run(Open("OPENMODIFYSESSION($db); $o := ACCESS($db, DB::CREATE()); "
                          "ACCESS($db, DB::GET(" +
                          ParamRef(1) + ", $o))")));
  ExpectRecordsRestored();
}

TEST_F(ExternalDbTest, ModifySessionsAreAppliedOrCancelled) {
  struct Case {
    const char* name;
    std::string close;  // how the script ends the session
    const char* stored;
  };
  // Only CLOSEMODIFYSESSION with TRUE stores the change. The failing case has no closing text
  // because its ERROR ends the script before that point could be reached.
  const Case cases[] = {
      {"cancelled", "CLOSEMODIFYSESSION($db);", "Иван"},
      {"left open when the handle goes", "", "Иван"},
      {"body failed, then cancelled", "", "Иван"},
      {"applied", "CLOSEMODIFYSESSION($db, TRUE);", "Петр"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The flag comes from the start of the case's name, so renaming that case changes what it
    // runs.
    const bool fails = std::string(c.name).rfind("body failed", 0) == 0;
    // ERROR stands after DB::SET, so the write has already happened in the session when the script
    // fails; finding "Иван" afterwards proves it was discarded.
    const std::string body = "DB::SET(" + ParamRef(Other.name) + ", \"Петр\", " + AddrRef(Client) +
                             ")" + (fails ? "; ERROR(\"стоп\")" : "");
    const std::string result =
        Run(Open("OPENMODIFYSESSION($db); ACCESS($db, (" + body + ")); " + c.close + " 1"));
    EXPECT_TEXT_EQ(fails ? "error: стоп" : "1", result);
    ExpectRecordsRestored();
    EXPECT_TEXT_EQ(c.stored, OtherText(Client));
  }
}

TEST_F(ExternalDbTest, ControlFlowLeavesAccessUnchanged) {
  // RETURN inside ACCESS ends the whole script with 5, so the 9 is not reached and the session
  // stays open until the handle goes.
  EXPECT_TEXT_EQ("5", Run(Open("OPENREADSESSION($db); ACCESS($db, RETURN(5)); 9")));
  ExpectRecordsRestored();
  // BREAK jumps out of ACCESS in the first round. CLOSEREADSESSION after the loop would be refused
  // if the handle were still inside the access, so a result without an error shows that it had
  // returned to its session.
  EXPECT_TEXT_EQ("nil", Run(Open("OPENREADSESSION($db); FOREACH [1, 2] DO ($RESULT := $CUR; "
                                 "ACCESS($db, (BREAK))); CLOSEREADSESSION($db); $RESULT")));
  ExpectRecordsRestored();
}

TEST_F(ExternalDbTest, TheHandleIsSharedByItsCopiesAndFreedOnce) {
  TValueRef value(new TValueAtom(TAtomObjectRefKRB::CreateFor(OpenExternalDB(OtherFile, false))));
  auto* atom = static_cast<TAtomObjectRefKRB*>(AsAtomValue(value.Get())->GetAtom());
  // The number is copied out because the atom belongs to value and is gone after value.Reset();
  // later lookups can use only this copy.
  const std::uint32_t handle = atom->GetObject();
  ASSERT_NE(plat::GlobalHandleTable().Lookup<TExternalDB>(handle), nullptr);
  TValueRef copy(value->Clone());
  EXPECT_EQ(static_cast<TAtomObjectRefKRB*>(AsAtomValue(copy.Get())->GetAtom())->DB(), atom->DB());
  // Left open on purpose, so that releasing the last copy has to end a running session as well as
  // free the handle.
  atom->DB()->OpenModifySession();
  value.Reset();
  // One of two owners is gone, so the table must still know the handle; it disappears only when
  // copy is released.
  EXPECT_NE(plat::GlobalHandleTable().Lookup<TExternalDB>(handle), nullptr);
  copy.Reset();
  EXPECT_EQ(plat::GlobalHandleTable().Lookup<TExternalDB>(handle), nullptr);
  // The data stack is down: the folder opens again.
  EXPECT_TEXT_EQ("Иван", OtherText(Client));
}

// A script function without parameters that runs a step of the test where the script stands.
class TStepDecl : public TFunctionDecl {
 public:
  // The step runs on whichever thread evaluates the script, so anything it captures must outlive
  // that run and be shared with care.
  TStepDecl(std::string_view name, std::function<void()> step)
      : TFunctionDecl(name, "", {}), FStep(std::move(step)) {}
  TValue* Execute(TContext*, TParams*) override {
    FStep();
    return nullptr;
  }
  void GetResultType(TContext*, TParams*, TValuePhys& phys) override { phys = {7, ""}; }
  void GetParamType(TContext*, std::string_view, TValuePhys& phys) override { phys = {0, ""}; }

 private:
  std::function<void()> FStep;
};

// A designer's change of the program's model, made on another thread while a script works in its
// session on the other database: the change waits until the script's access has ended, DEACCESS
// inside it included.
class ScriptThreadsExternalDbTest : public ExternalDbTest {};

TEST_F(ScriptThreadsExternalDbTest, AModelChangeWaitsForTheAccessOfAnotherThread) {
  struct TCase {
    const char* Name;
    const char* Access;  // where HOLD stands
  };
  const TCase cases[] = {
      {"inside ACCESS", "ACCESS($db, HOLD())"},
      {"inside DEACCESS within ACCESS", "ACCESS($db, DEACCESS($db, HOLD()))"},
  };
  std::unique_ptr<test::TGate> inside;
  std::atomic<bool> changed{false};
  // A plain bool is enough: the script thread writes it and the test reads it only after the join.
  // It starts as true, so a script that never reaches HOLD fails the check.
  bool changedWhileHeld = true;
  // Registered once for both cases. The step captures by reference and therefore sees the gate and
  // flags that the loop renews before it starts a thread.
  RegisterScriptFunction(Start.get(), std::make_unique<TStepDecl>("HOLD", [&] {
                           inside->Open();
                           // Until the change waits (the lock's own count says so), or is made.
                           while (ModelUseLock().WaitingChanges() == 0 && !changed.load())
                             std::this_thread::yield();
                           // False if the loop ended because the change was waiting for the lock,
                           // true if the change went through while the script was still in its
                           // access.
                           changedWhileHeld = changed.load();
                         }));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    inside = std::make_unique<test::TGate>();
    changed = false;
    changedWhileHeld = true;
    std::string result;
    std::thread script([&] {
      result = Run(Open("OPENREADSESSION($db); " + std::string(c.Access) +
                        "; CLOSEREADSESSION($db); 1"));
      // A script that failed before HOLD lets the test go on (and fail).
      inside->Open();
    });
    // The change may start only once the script stands in HOLD; otherwise it could finish before
    // the access began and prove nothing.
    inside->Wait();
    std::string error;
    try {
      // Expected to block until the script's access ends, so changed turns true only after the
      // lock has been granted.
      Model.mc->BeginAlteration();
      changed = true;
      Model.mc->EndAlteration(true);
    } catch (const std::exception& e) {
      // Set on failure too: HOLD spins until a change waits or this flag is true, and without it
      // the join below could hang.
      changed = true;
      error = e.what();
    }
    script.join();
    EXPECT_TEXT_EQ("", error);
    EXPECT_TEXT_EQ("1", result);
    EXPECT_FALSE(changedWhileHeld);
    ExpectRecordsRestored();
  }
}

}  // namespace
}  // namespace kr
